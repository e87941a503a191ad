/* multistart_task.cpp -- the continuous relaxation solved from several
 * drawn start points, and the collector that starts one main-tree subtree
 * per distinct local solution. */
#include <stdexcept>

#include "api/zelvio.h"
#include "driver/zlvMultistart.h"
#include "treesearch/heuristic_tasks.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {

MultiStartEvaluationTask::MultiStartEvaluationTask(const ZelvioTask &father, long index, const double *start_point,
                                                   MultiStartTask *collector)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), index_(index),
      multi_start_task_(collector)
{
    const int32_t n = get_machine_global_data().get_main_context().app_n;
    // The point is copied because the caller draws every start into one shared buffer and
    // overwrites it on the next draw. A negative variable count gives an empty point.
    start_point_.assign(start_point, start_point + std::max(n, 0));
}

void MultiStartEvaluationTask::run()
{
    MachineGlobalData &global = get_machine_global_data();
    const int32_t n = global.get_main_context().app_n;
    BuildContextUserParams params;
    params.global_data = &global;
    params.task = this;
    ZLV_context *child = build_context(params, nullptr);
    try {
        // Every variable becomes continuous in the child alone, so the solve treats the relaxation
        // and the main problem keeps its types.
        for (int32_t j = 0; j < n && j < child->app_n; ++j) child->app_xType[j] = 0;
        ZV_set_var_primal_init_values_all(child, start_point_.data());
        const int rc = ZV_solve(child);
        /* Only this evaluation writes this slot; the collector reads it
         * after every evaluation has ended. */
        MultiStartEvaluationResult &result = multi_start_task_->result(index_);
        // The code is stored whatever its value; choosing which results to keep is left to the
        // collector.
        result.return_code = rc;
        ZV_get_obj_value(child, &result.objective);
        result.x.assign(static_cast<size_t>(std::max(n, 0)), 0.0);
        if (n > 0) ZV_get_var_primal_values_all(child, result.x.data());
        // Only the solve's statistics are published. The point is not offered as a solution, since
        // integer variables may hold fractional values in it.
        HeuristicOutcome outcome;
        outcome.statistics = ZelvioNlpStatistics(*child);
        publish_heuristic(*this, outcome);
    } catch (...) {
        ZV_free(&child);
        throw;
    }
    // This call stands outside the try block, so a failure here throws without freeing the child a
    // second time.
    if (ZV_free(&child) != 0) throw std::runtime_error("Failed in multi-start evaluation (ZV_free)");
}

// One slot per start is made up front, so evaluations can write by index without growing the
// vector. A negative number gives no slots.
MultiStartTask::MultiStartTask(const ZelvioTask &father, long number_of_starts)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father),
      results_(static_cast<size_t>(std::max(number_of_starts, 0L)))
{
}

void MultiStartTask::run()
{
    MachineGlobalData &global = get_machine_global_data();
    const ZLV_context &main = global.get_main_context();
    for (size_t k : distinct_multistart_results(results_, main.app_n, main.ms_savetol)) {
        const MultiStartEvaluationResult &r = results_[k];
        std::shared_ptr<NodeNLPBB> root = global.create_root_node(1);
        root->bound_ = r.objective;
        // For a goal other than 0 the sign is flipped, which reverses the order: objectives 12 and
        // 10 become -12 and -10.
        root->priority_bound_ = main.objGoal == 0 ? r.objective : -r.objective;
        auto task = std::make_unique<SubtreeTaskNLPBB>(*this, global.create_local_node_manager(root), r.x);
        task->set_tree_index(1);
        add_task(std::move(task));
    }
    // Tree 1 is made active through the targeted time stamp, even when no result was kept and no
    // subtree was added.
    global.update_targeted_time_stamp_data(*this, [](treesearch::AbstractMachineGlobalData::AbstractTimeStampData &data) {
        static_cast<MachineGlobalData::TimeStampData &>(data).tree_index = 1;
    });
}

void add_multistart_tasks(ZelvioTask &father, long k)
{
    ZLV_context &main = father.get_machine_global_data().get_main_context();
    const int32_t n = main.app_n;
    ZLV_ms_state *state = nullptr;
    msCreateState(&main, &state);
    try {
        // The collector is built first because each evaluation keeps its address, but it is handed
        // over last, once every evaluation is registered as its predecessor. Moving the unique_ptr
        // leaves that address unchanged.
        auto collector = std::make_unique<MultiStartTask>(father, k);
        std::vector<double> point(static_cast<size_t>(std::max(n, 1)));
        for (long i = 0; i < k; ++i) {
            // Points are drawn one after another here, before the tasks run, so the random
            // sequence does not depend on thread timing.
            msGenerateStartPoint(&main, state, 0, &main.randomState, point.data());
            auto evaluation = std::make_unique<MultiStartEvaluationTask>(father, i, point.data(), collector.get());
            collector->add_predecessor(*evaluation);
            father.add_task(std::move(evaluation));
        }
        father.add_task(std::move(collector));
    } catch (...) {
        msFreeState(&main, &state);
        throw;
    }
    msFreeState(&main, &state);
}

} // namespace zelvio
