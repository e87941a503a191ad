/* solve_nlpbb.cpp -- the entry of the parallel NLP branch and bound. */
#include "treesearch/solve_nlpbb.h"

#include <algorithm>
#include <cfloat>
#include <exception>
#include <omp.h>

#include "context/zlvOutput.h"
#include "treesearch/machine_global_data.h"
#include "treesearch/nlpbb_report.h"

namespace {

/* Names what ended the search, so that an internal error is not silent. */
void print_failure(ZLV_context *ctx, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        printMessage(ctx, "ERROR: The branch and bound stopped on an internal error: %s\n", e.what());
    } catch (...) {
        printMessage(ctx, "%s", "ERROR: The branch and bound stopped on an internal error.\n");
    }
}

} // namespace

int solve_nlpbb(ZLV_context *ctx, MINLP_linear_store *root_store)
{
    using zelvio::MachineGlobalData;
    /* The knapsack-cover separation keeps its lifted-knapsack work in a
     * record of its own, so there are no work arrays to prepare here. */
    MachineGlobalData::Settings settings;
    if (ctx->mip_debug == 1) settings.gantt_base_name = "zdbg_mip_gantt";
    int64_t threads;
    if (ctx->mip_numthreads >= 1) threads = ctx->mip_numthreads;
    else if (ctx->numthreads >= 1) threads = ctx->numthreads;
    else threads = std::min(std::max(omp_get_num_procs(), 1), 4);
    settings.number_of_threads = threads;
    settings.number_of_tasks_per_time_stamp = threads == 1 ? 1 : 2 * threads;
    if (threads == 1) printMessage(ctx, "Zelvio using Branch and Bound method with 1 thread.\n");
    else printMessage(ctx, "Zelvio using Branch and Bound method with %i threads.\n", static_cast<int>(threads));

    /* Nothing is known until the first log line: no bound yet, and the
     * gaps are open. */
    ctx->mipRelaxBound = ctx->objGoal == 1 ? DBL_MAX : -DBL_MAX;
    ctx->mipAbsGap = DBL_MAX;
    ctx->mipRelGap = DBL_MAX;
    ctx->mipHaveIncumbent = 0;

    int code = 0;
    try {
        MachineGlobalData global(*ctx, settings);
        global.import_root_cuts(root_store);
        global.make_problem_copy();
        const zelvio::RootCutCounts root = zelvio::count_root_cuts(root_store);
        std::exception_ptr failure;
        try {
            global.run();
        } catch (...) {
            failure = std::current_exception();
        }
        MachineGlobalData::TimeStampData &last = global.get_result_data();
        /* The incumbent goes out first: the code must not say that no
         * integer point was found while one is handed to the caller (a
         * search stopped before its first log line has one in its pool
         * only). */
        auto best = std::static_pointer_cast<zelvio::Solution>(last.solution_pool->get_best_solution());
        if (best) best->copy_to_context(*ctx, true);
        if (failure) {
            /* A task failed: the search ended with it. What was found
             * stays in the context; the status says why it ended. */
            code = treesearch::failure_status(failure);
            if (code == 0) code = -600;
            print_failure(ctx, failure);
        } else {
            code = zelvio::nlpbb_return_code(*ctx, last, global.get_status(), global.is_interrupted());
        }
        zelvio::add_nlpbb_json(*ctx, last, root);
        zelvio::print_nlpbb_report(*ctx, code, last, root);
    } catch (const std::bad_alloc &) {
        code = -503;
    } catch (...) {
        code = treesearch::failure_status(std::current_exception());
        if (code == 0) code = -600;
    }
    return code;
}
