/* mpec_misqp_task.cpp -- two heuristics that hand the node problem to other
 * methods of the library: as a program with complementarity constraints
 * (binaries turned into complementarity pairs, interior point), and to the
 * mixed-integer SQP method. */
#include <chrono>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "treesearch/heuristic_tasks.h"
#include "treesearch/return_code.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {
namespace {

enum OptionId { kAlgorithm = 1003, kMipMethod = 2001, kMipIntvarStrategy = 2030, kMipHeurMisqp = 2049 };

struct ChildGuard {
    ZLV_context *ctx = nullptr;
    ~ChildGuard()
    {
        if (ctx != nullptr) ZV_free(&ctx);
    }
};

/* The task's child instance of the node problem, held by child, marked
 * for a first solve. */
ZLV_context *build_child(ZelvioTask &task, NodeNLPBB *node, ChildGuard &child)
{
    BuildContextUserParams params;
    params.global_data = &task.get_machine_global_data();
    params.task = &task;
    child.ctx = build_context(params, node);
    child.ctx->firstSolveState = 1;
    return child.ctx;
}

} // namespace

MpecTask::MpecTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context &node_context)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(std::move(node))
{
    const int32_t n = get_machine_global_data().get_main_context().app_n;
    point_.assign(node_context.app_x, node_context.app_x + std::max(n, 0));
}

void MpecTask::run()
{
    const auto start_time = std::chrono::system_clock::now();
    MachineGlobalData &global = get_machine_global_data();
    const ZLV_context &main = global.get_main_context();
    ChildGuard child;
    ZLV_context *K = build_child(*this, search_node_.get(), child);
    ZV_set_var_primal_init_values_all(K, point_.data());
    /* The child keeps its binary types: the conversion turns them into
     * complementarity pairs. A general integer reaches this task only fixed
     * by its node bounds; it is handed over as continuous, held at its value
     * by those bounds, so that the converted problem has no integer left to
     * branch on. */
    if (K->mipVarTypes != nullptr) freeIntArray(&K->mipVarTypes);
    for (int32_t j = 0; j < K->app_n; ++j) {
        if (K->app_xType[j] == 1 && K->app_xUpBnds[j] - K->app_xLoBnds[j] < 0.5) K->app_xType[j] = 0;
    }
    ZV_set_int_param(K, kMipIntvarStrategy, 2);
    ZV_set_int_param(K, kAlgorithm, 1);
    const int rc = ZV_solve(K);
    HeuristicOutcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - start_time).count();
    outcome.record = kHeurMpec;
    if (is_feasible_return_code(rc)) {
        outcome.solution = std::make_shared<Solution>(main, *K, "MPEC");
        outcome.improved = offer_improvement(*this, outcome.solution);
    }
    outcome.statistics = ZelvioNlpStatistics(*K);
    publish_heuristic(*this, outcome);
}

MisqpTask::MisqpTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context *context)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(std::move(node))
{
    if (context != nullptr) {
        const int32_t n = get_machine_global_data().get_main_context().app_n;
        point_.assign(context->app_x, context->app_x + std::max(n, 0));
    }
}

void MisqpTask::run()
{
    const auto start_time = std::chrono::system_clock::now();
    MachineGlobalData &global = get_machine_global_data();
    const ZLV_context &main = global.get_main_context();
    /* The best of the starting pool is taken before the solve. */
    const std::shared_ptr<treesearch::AbstractSolution> best =
        global.get_starting_time_stamp_data(*this).solution_pool->get_best_solution();
    ChildGuard child;
    ZLV_context *K = build_child(*this, search_node_.get(), child);
    if (!point_.empty()) ZV_set_var_primal_init_values_all(K, point_.data());
    ZV_set_int_param(K, kMipMethod, 3);
    ZV_set_int_param(K, kMipHeurMisqp, 0);
    ZV_solve(K);
    HeuristicOutcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - start_time).count();
    outcome.record = kHeurMisqp;
    if (K->mipHaveIncumbent != 0) {
        outcome.solution = std::make_shared<Solution>(main, *K, "MISQ");
        if (!best || outcome.solution->is_better_than(*best)) {
            for (std::unique_ptr<treesearch::AbstractTask> &t : run_improvement_heuristics(*this, outcome.solution))
                add_task(std::move(t));
            outcome.improved = true;
        }
    }
    outcome.statistics = ZelvioNlpStatistics(*K);
    publish_heuristic(*this, outcome);
}

} // namespace zelvio
