/* repair_task.cpp -- the user's start point made integer: its integer and
 * binary variables are rounded and fixed, the continuous rest is solved
 * from the point. When that fails the point goes on to the feasibility pump
 * and to local branching, as their options allow. */
#include "api/zelvio.h"
#include "treesearch/heuristic_tasks.h"
#include "treesearch/return_code.h"
#include "treesearch/rounding.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {

RepairTask::RepairTask(const ZelvioTask &father, const double *point)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father)
{
    const int32_t n = get_machine_global_data().get_main_context().app_n;
    point_.assign(point, point + std::max(n, 0));
}

void RepairTask::run()
{
    MachineGlobalData &global = get_machine_global_data();
    const ZLV_context &main = global.get_main_context();
    BuildContextUserParams params;
    params.global_data = &global;
    params.task = this;
    ZLV_context *K = build_context(params, nullptr);
    HeuristicOutcome outcome;
    try {
        const std::vector<double> R = round_nearest(*K, point_.data());
        for (int32_t i = 0; i < main.app_n && i < K->app_n; ++i) {
            const bool integer = main.app_xType[i] == 1 || main.app_xType[i] == 2;
            K->app_xType[i] = 0;
            if (integer) {
                ZV_set_var_lobnd(K, i, R[static_cast<size_t>(i)]);
                ZV_set_var_upbnd(K, i, R[static_cast<size_t>(i)]);
                ZV_set_var_primal_init_value(K, i, R[static_cast<size_t>(i)]);
            } else {
                ZV_set_var_primal_init_value(K, i, point_[static_cast<size_t>(i)]);
            }
        }
        const int rc = ZV_solve(K);
        if (is_feasible_return_code(rc)) {
            outcome.solution = std::make_shared<Solution>(main, *K, "IRRD");
            outcome.improved = offer_improvement(*this, outcome.solution);
        } else {
            if (main.mip_heuristic_feaspump == 1)
                add_task(std::make_unique<FeasibilityPumpTask>(*this, nullptr, point_.data()));
            if (main.mip_heuristic_lns > 0 && (main.mip_heuristic_lns & 4) != 0)
                add_task(std::make_unique<LocalBranchingTask>(*this, nullptr, point_.data()));
        }
        outcome.statistics = ZelvioNlpStatistics(*K);
    } catch (...) {
        ZV_free(&K);
        throw;
    }
    /* The repair has no heuristic record of its own: only its solution and
     * its statistics are published. */
    outcome.record = -1;
    publish_heuristic(*this, outcome);
    ZV_free(&K);
}

} // namespace zelvio
