/* zelvio_task.cpp -- the task base of the branch and bound and the initial
 * task. */
#include "treesearch/zelvio_task.h"

#include <vector>

#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvErrorMeasures.h"
#include "treesearch/heuristic_tasks.h"
#include "treesearch/machine_global_data.h"
#include "treesearch/rounding.h"
#include "treesearch/solution.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {

// Sets up the tree search: it gives each task its bookkeeping record and runs the task that seeds
// the search. Constructing a task creates its TaskInfo, and a task built from a father also takes
// over the father's tree index. The initial task rounds the available start points, keeps those
// that pass the feasibility test, and queues the follow-up tasks. Only at the end does it hand the
// solutions and the starting tree index to the shared time-stamped data, in a single update.
std::unique_ptr<treesearch::AbstractTask::AbstractTaskInfo> ZelvioTask::make_task_info() const
{
    return std::make_unique<TaskInfo>();
}

ZelvioTask::ZelvioTask(MachineGlobalData &global_data) : treesearch::AbstractTask(global_data)
{
    // The record must be a TaskInfo, because get_zelvio_task_info() casts to it unchecked; the
    // qualified call picks this class's version explicitly.
    task_info_ = ZelvioTask::make_task_info();
}

// This signature is also the copy constructor, yet only the tree index carries over: the slot
// flags start at false in a fresh record.
ZelvioTask::ZelvioTask(const ZelvioTask &father) : treesearch::AbstractTask(father.get_global_data())
{
    task_info_ = ZelvioTask::make_task_info();
    set_tree_index(father.get_tree_index());
}

MachineGlobalData &ZelvioTask::get_machine_global_data() const
{
    return static_cast<MachineGlobalData &>(global_data_);
}

InitialTask::InitialTask(MachineGlobalData &global_data) : treesearch::AbstractTask(global_data), ZelvioTask(global_data)
{
}

namespace {

/* The rounded point as a solution when it is feasible within 1e-8. */
std::shared_ptr<Solution> candidate(ZLV_context &ctx, const double *point, std::vector<double> &c,
                                    std::vector<double> &gradient, std::vector<double> &jac)
{
    std::vector<double> y = round_nearest(ctx, point);
    double obj = 0.0;
    callbackForFC(&ctx, 1, y.data(), nullptr, &obj, c.data(), gradient.data(), jac.data(), nullptr, nullptr,
                  ctx.userParams);
    double x_error = 0.0, c_error = 0.0;
    const double error = computeFeasError(&ctx, ctx.app_n, ctx.app_m, y.data(), ctx.app_xLoBnds, ctx.app_xUpBnds,
                                          c.data(), ctx.app_cLoBnds, ctx.app_cUpBnds, &x_error, &c_error);
    // Written as a negated comparison so that a NaN error is rejected too; error > 1e-8 would let
    // it through.
    if (!(error <= 1e-8)) return nullptr;
    return std::make_shared<Solution>(ctx, y.data(), c.data(), "INIT", obj, error, 0.0);
}

} // namespace

void InitialTask::run()
{
    MachineGlobalData &global = get_machine_global_data();
    ZLV_context &ctx = global.get_main_context();
    const size_t n = static_cast<size_t>(std::max(ctx.app_n, 0));
    const size_t m = static_cast<size_t>(std::max(ctx.app_m, 0));
    // At least one element each, so data() is not null even for a model without rows, variables or
    // Jacobian entries. Both candidate() calls overwrite these buffers.
    std::vector<double> c(std::max<size_t>(m, 1)), gradient(std::max<size_t>(n, 1));
    std::vector<double> jac(static_cast<size_t>(std::max<int64_t>(ctx.app_nnzJ, 1)));

    std::shared_ptr<Solution> first = candidate(ctx, ctx.app_x, c, gradient, jac);
    std::shared_ptr<Solution> second;
    if (ctx.app_xInitial != nullptr) {
        second = candidate(ctx, ctx.app_xInitial, c, gradient, jac);
        // The repair task gets the user's point unrounded, and is queued whether or not the
        // rounded point was feasible.
        add_task(std::make_unique<RepairTask>(*this, ctx.app_xInitial));
    }
    if (ctx.mip_heuristic_misqp == 1) add_task(std::make_unique<MisqpTask>(*this, nullptr, nullptr));
    if (ctx.mip_multistart != 0 && ctx.ms_maxsolves > 1) {
        /* The collector starts the main-tree roots from the distinct
         * relaxation solutions. */
        add_multistart_tasks(*this, ctx.ms_maxsolves);
    } else {
        if (ctx.mip_restart == 1) {
            std::shared_ptr<NodeNLPBB> root = global.create_root_node(0);
            auto task = std::make_unique<SubtreeTaskNLPBB>(*this, global.create_local_node_manager(root),
                                                           std::vector<double>());
            // Set before the move below, which leaves task null; this task itself still has the
            // default index -1.
            task->set_tree_index(0);
            add_task(std::move(task));
        }
        std::shared_ptr<NodeNLPBB> root = global.create_root_node(1);
        auto task =
            std::make_unique<SubtreeTaskNLPBB>(*this, global.create_local_node_manager(root), std::vector<double>());
        task->set_tree_index(1);
        add_task(std::move(task));
    }

    const int32_t restart = ctx.mip_restart;
    const bool multistart = ctx.mip_multistart == 1 && ctx.ms_maxsolves >= 2;
    // Captured by value, so the update does not rely on locals of run().
    global.update_targeted_time_stamp_data(*this, [first, second, restart, multistart](treesearch::AbstractMachineGlobalData::AbstractTimeStampData &data) {
        auto &d = static_cast<MachineGlobalData::TimeStampData &>(data);
        if (first) d.solution_pool->add_solution(first);
        if (second) d.solution_pool->add_solution(second);
        // With restart 0 only the tree 1 root was queued, so tree 1 is active at once; with
        // restart 1 both were, and tree 0 goes first.
        if (!multistart) d.tree_index = restart == 0 ? 1 : 0;
    });
}

} // namespace zelvio
