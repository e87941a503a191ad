/* nlpbb_report.cpp -- return code, JSON block and final report of the NLP
 * branch and bound. */
#include "treesearch/nlpbb_report.h"

#include <cJSON.h>
#include <cfloat>
#include <cmath>

#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "report/zlvFinalReport.h"

namespace zelvio {
namespace {

// Turns the figures left in the context and in the last time stamp's record into a return code, a
// JSON block and a printed report. The return code is picked by nlpbb_return_code, and
// print_nlpbb_report takes a code as an argument for its closing message, so the code has to be
// known before anything is printed. The rows tallied by count_root_cuts are added to the record's
// own cut counts in both the JSON block and the printed cut table. Timer figures, such as the slot
// total read here, come out as zero when the context has no timer block.
float wall_total(const ZLV_context &ctx, int slot) { return ctx.timers != nullptr ? ctx.timers->wallTotal[slot] : 0.0f; }

// Reaching the limit is enough: with mip_maxnodes at 100, 99 processed nodes give false and 100
// give true. A limit of zero or less switches the test off.
bool node_limit(const ZLV_context &ctx, const MachineGlobalData::TimeStampData &last)
{
    return ctx.mip_maxnodes > 0 && ctx.mip_maxnodes <= last.number_of_processed_nodes;
}

// Either clock alone is enough to report the limit. Without a timer block both times stay 0.0, so
// the test then holds only for a limit of zero or less.
bool time_limit(const ZLV_context &ctx)
{
    ZLV_timer_block *t = ctx.timers;
    const double cpu = t != nullptr ? elapsedCpuTime(t, kMipCpuTimerSlot) : 0.0;
    const double wall = t != nullptr ? elapsedRealTime(t, kMipWallTimerSlot) : 0.0;
    return cpu >= ctx.mip_maxtimecpu || wall >= ctx.mip_maxtimereal;
}

// Codes come in pairs ten apart: -406, -403 and -401 tell that an integer feasible point exists,
// -416, -413 and -411 that none was found. Only code 0 depends on the context, since isConvex
// decides how strong a claim of optimality is printed. The codes -300, -301 and -514 are not named
// in nlpbb_return_code, which can only pass them on from search_end_code.
void exit_text(ZLV_context &ctx, int code)
{
    switch (code) {
    case 0:
        if (ctx.isConvex == 1) {
            printMessage(&ctx, "EXIT: Optimal solution found.\n");
        } else if (ctx.isConvex == 0) {
            printMessage(&ctx, "EXIT: Optimal solution found (assuming convexity).\n");
        } else {
            printMessage(&ctx, "EXIT: Satisfactory solution found.\n");
            printMessage(&ctx, "      The solution estimate is feasible and satisfies the optimality gap\n");
            printMessage(&ctx, "      tolerance. Optimality not verified since model is non-convex.\n");
        }
        break;
    case -504: printMessage(&ctx, "EXIT: Termination by user.\n"); break;
    case -503: printMessage(&ctx, "EXIT: Not enough memory available to solve problem.\n"); break;
    case -416: printMessage(&ctx, "EXIT: Node limit reached. No integer feasible point found.\n"); break;
    case -413: printMessage(&ctx, "EXIT: All nodes have been explored. No integer feasible point found.\n"); break;
    case -411: printMessage(&ctx, "EXIT: Time limit reached. No integer feasible point found.\n"); break;
    case -406: printMessage(&ctx, "EXIT: Node limit reached. Integer feasible point found.\n"); break;
    case -404: printMessage(&ctx, "EXIT: Terminating at first integer feasible point.\n"); break;
    case -403: printMessage(&ctx, "EXIT: All nodes have been explored. Integer feasible point found.\n"); break;
    case -401: printMessage(&ctx, "EXIT: Time limit reached. Integer feasible point found.\n"); break;
    case -200: printMessage(&ctx, "EXIT: Problem appears to be infeasible.\n"); break;
    case -300: printMessage(&ctx, "EXIT: Problem appears to be unbounded.\n"); break;
    case -301: printMessage(&ctx, "EXIT: Problem is unbounded or infeasible.\n"); break;
    case -514:
        printMessage(&ctx, "EXIT: An integer variable left the range of integer values the branch and bound\n");
        printMessage(&ctx, "      handles.\n");
        break;
    // A code without a text of its own is printed as a number, so it still shows up in the log.
    default: printMessage(&ctx, "EXIT: The branch and bound failed with an internal error (%d).\n", code); break;
    }
}

// The levels are matched exactly: outlev 5 prints only the solution, 6 prints constraints and
// solution, and a higher value prints neither. app_c and app_x are read without a null test and
// must hold app_m and app_n values.
void print_vectors(ZLV_context &ctx)
{
    if (ctx.outlev == 6 && ctx.app_m > 0) {
        printMessage(&ctx, "Constraint Vector\n");
        printMessage(&ctx, "-----------------\n");
        for (int32_t i = 0; i < ctx.app_m; ++i) {
            // A name table may be absent or have gaps, so both the table and the entry are tested.
            // An unnamed row falls back to its zero-based index.
            if (ctx.conNames != nullptr && ctx.conNames[i] != nullptr)
                printMessage(&ctx, "%25s = %19.11e\n", ctx.conNames[i], ctx.app_c[i]);
            else
                printMessage(&ctx, "c[%8d] = %19.11e\n", i, ctx.app_c[i]);
        }
        printMessage(&ctx, "\n");
    }
    if (ctx.outlev == 5 || ctx.outlev == 6) {
        printMessage(&ctx, "Solution Vector\n");
        printMessage(&ctx, "---------------\n");
        for (int32_t j = 0; j < ctx.app_n; ++j) {
            // Without a type array each variable counts as type 0 and gets no suffix.
            const int32_t type = ctx.app_xType != nullptr ? ctx.app_xType[j] : 0;
            const char *suffix = type == 1 ? "  (integer variable)" : type == 2 ? "  (binary variable)" : "";
            if (ctx.varNames != nullptr && ctx.varNames[j] != nullptr)
                printMessage(&ctx, "%25s = %19.11e%s\n", ctx.varNames[j], ctx.app_x[j], suffix);
            else
                printMessage(&ctx, "x[%8d] = %19.11e%s\n", j, ctx.app_x[j], suffix);
        }
        printMessage(&ctx, "\n");
    }
}

} // namespace

// A null store gives all zeros. Each descriptor adds at most one to one family: rows of types 2,
// 2, 6 and 1 give two knapsack cuts and one MIR cut, and the row of type 1 is passed over.
RootCutCounts count_root_cuts(const MINLP_linear_store *store)
{
    RootCutCounts counts;
    if (store == nullptr) return counts;
    const int32_t total = LINCONSgetNumDescriptors(store);
    for (int32_t i = 0; i < total; ++i) {
        switch (LINCONSgetRow(store, i)->type) {
        case 2: counts.knapsack += 1; break;
        case 3: counts.zero_half += 1; break;
        case 5: counts.clique += 1; break;
        case 6: counts.mir += 1; break;
        case 7: counts.lift_project += 1; break;
        default: break;
        }
    }
    return counts;
}

// The first test that matches decides, so the order is a ranking: a user stop comes before lack of
// memory, that before the search's own end code, and all of them before the gaps and limits. A
// search stopped by the user thus returns -504 even when its gap is already closed.
int nlpbb_return_code(const ZLV_context &ctx, const MachineGlobalData::TimeStampData &last, int32_t status,
                      bool interrupted)
{
    if (interrupted) return -504;
    if (status == -504) return -504;
    if (last.out_of_memory) return -503;
    /* An unbounded relaxation makes the problem unbounded (or infeasible):
     * whatever the tree found besides is no optimum. */
    if (last.search_end_code != 0) return last.search_end_code;
    const bool incumbent = ctx.mipHaveIncumbent == 1;
    // The bound is missing when it sits at the far end for the objective's sense, DBL_MAX for
    // objGoal 0 and -DBL_MAX for objGoal 1. The comparison is exact, so a bound of 1e300 still
    // counts as one.
    const bool no_bound = (ctx.objGoal == 0 && ctx.mipRelaxBound == DBL_MAX) ||
                          (ctx.objGoal == 1 && ctx.mipRelaxBound == -DBL_MAX);
    /* Every leaf closed without a bound: infeasible only when no point was
     * found. With an incumbent (found at leaves whose relaxation stopped at
     * a limit) the tree is explored, but the gaps measure nothing. */
    if (no_bound && !incumbent) return -200;
    // One closed gap is enough: a relative gap of 5e-5 under a tolerance of 1e-4 returns 0 however
    // large the absolute gap is. The incumbent flag is not consulted here, so a search without an
    // incumbent reaches the tests below only if its stored gaps exceed both tolerances.
    if (!no_bound) {
        if (ctx.mip_opt_gap_rel >= ctx.mipRelGap) return 0;
        if (ctx.mip_opt_gap_abs >= ctx.mipAbsGap) return 0;
    }
    // The node limit is tested before the time limit, so a search that has hit both returns -406.
    if (incumbent) {
        if (node_limit(ctx, last)) return -406;
        if (time_limit(ctx)) return -401;
        if (no_bound) return -403;
        // With a bound, an open gap and no limit reached, the convex field picks the code. This is
        // not the isConvex field that exit_text reads.
        return ctx.convex == 0 ? -403 : -404;
    }
    // The same order as above without an incumbent; -413 is left for a search that has reached
    // neither limit.
    if (node_limit(ctx, last)) return -416;
    if (time_limit(ctx)) return -411;
    return -413;
}

// Adds nothing unless JSON output is on and a root object exists. The block is built on its own
// and attached to the root only at the end.
void add_nlpbb_json(ZLV_context &ctx, const MachineGlobalData::TimeStampData &last, const RootCutCounts &root)
{
    if (ctx.out_jsoninfo != 1 || ctx.jsonRoot == nullptr) return;
    cJSON *block = cJSON_CreateObject();
    if (block == nullptr) return;
    cJSON_AddNumberToObject(block, "NumberOfNodes", ctx.mipNumNodes);
    cJSON_AddNumberToObject(block, "HighestNodeDepth", static_cast<double>(last.max_depth));
    if (ctx.mip_restart == 1) cJSON_AddNumberToObject(block, "HasRestarted", last.tree_index == 1 ? 1 : 0);
    cJSON *cuts = cJSON_AddObjectToObject(block, "Cuts");
    // "Computed" joins the root rows with the record's count, while "Added" takes the hits alone:
    // 3 root rows, a count of 10 and 4 hits give 13 and 4. If cJSON can't create an object, the
    // family is left out and the rest of the block is still written.
    auto family = [&](const char *name, int64_t computed, const ActivityCounter &counter) {
        if (cuts == nullptr) return;
        cJSON *entry = cJSON_AddObjectToObject(cuts, name);
        if (entry == nullptr) return;
        cJSON_AddNumberToObject(entry, "Computed", static_cast<double>(computed + counter.count));
        cJSON_AddNumberToObject(entry, "Added", static_cast<double>(counter.hits));
    };
    if (ctx.mip_knapsack != 0) family("Knapsack", root.knapsack, last.cuts[kCutRecordKnapsack]);
    if (ctx.mip_mir != 0) family("MIR", root.mir, last.cuts[kCutRecordMir]);
    if (ctx.mip_zerohalf != 0) family("ZeroHalf", root.zero_half, last.cuts[kCutRecordZeroHalf]);
    if (ctx.mip_liftproject != 0) family("LiftAndProject", root.lift_project, last.cuts[kCutRecordLiftProject]);
    // From here jsonRoot owns the block, which must not be deleted separately.
    cJSON_AddItemToObject(ctx.jsonRoot, "NLPBB", block);
}

// The code steers only the exit text. The statistics below are printed for every outcome, and
// lines tied to an option appear only when that option is on.
void print_nlpbb_report(ZLV_context &ctx, int code, const MachineGlobalData::TimeStampData &last,
                        const RootCutCounts &root)
{
    printMessage(&ctx, "\n");
    exit_text(ctx, code);
    if (ctx.out_hints == 1) printHints(&ctx);

    printMessage(&ctx, "\n");
    printMessage(&ctx, "Final Statistics for MIP\n");
    printMessage(&ctx, "------------------------\n");
    printMessage(&ctx, "Final objective value               =");
    // The label above has left the line open, so both branches must end it. Without an incumbent
    // the value stays blank and app_obj is not shown.
    if (ctx.mipHaveIncumbent != 0) printMessage(&ctx, "  %.14e\n", ctx.app_obj);
    else printMessage(&ctx, "\n");
    printMessage(&ctx, "Final bound value                   =  %.14e\n", ctx.mipRelaxBound);
    printMessage(&ctx, "Final optimality gap (abs / rel)    =");
    if (ctx.mipHaveIncumbent != 0) {
        printMessage(&ctx, "  %.2e / %.2e", ctx.mipAbsGap, ctx.mipRelGap);
        // Percentages of huge gaps switch to exponent form to keep the line short: a gap of 0.0123
        // prints as 1.23%, one of 2000000 as 2.00e+08%.
        if (std::fabs(ctx.mipRelGap) <= 1000000.0) printMessage(&ctx, " (%.2f%%)\n", 100.0 * ctx.mipRelGap);
        else printMessage(&ctx, " (%.2e%%)\n", 100.0 * ctx.mipRelGap);
    } else {
        printMessage(&ctx, "  Infinity\n");
    }
    printMessage(&ctx, "# of nodes processed                =  %d (%.3fs)\n", ctx.mipNumNodes, last.node_solve_time);
    // Rules 2 and 3 are the ones that select_branching hands to reliability_branching, so other
    // rules get no line.
    if (ctx.mip_branchrule == 2 || ctx.mip_branchrule == 3)
        printMessage(&ctx, "# of strong branching evaluations   =  %d (%.3fs)\n",
                     static_cast<int>(last.strong_branching_evaluations), last.strong_branching_time);
    printMessage(&ctx, "# of function evaluations           =  %d (%.3fs)\n", ctx.numFCevals, wall_total(ctx, 2));
    printMessage(&ctx, "# of gradient evaluations           =  %d (%.3fs)\n", ctx.numGAevals, wall_total(ctx, 3));
    printMessage(&ctx, "# of hessian evaluations            =  %d (%.3fs)\n", ctx.numHevals, wall_total(ctx, 4));
    printMessage(&ctx, "# of hessian-vector evaluations     =  %d\n", ctx.numHVevals);
    // NLP and LP solves are summed into one figure, which therefore need not equal the number of
    // nodes.
    printMessage(&ctx, "# of subproblems processed          =  %d (%.3fs)\n", ctx.mipNumSolves + ctx.lpNumSolves,
                 wall_total(ctx, kSubSolveTimerSlot));
    // Both clocks are read anew here, so the times include the work done since the return code was
    // chosen.
    const double wall = ctx.timers != nullptr ? elapsedRealTime(ctx.timers, kMipWallTimerSlot) : 0.0;
    const double cpu = ctx.timers != nullptr ? elapsedCpuTime(ctx.timers, kMipCpuTimerSlot) : 0.0;
    printMessage(&ctx, "Total program time (secs)           =  %.5f (%.3f CPU time)\n", wall, cpu);
    printMessage(&ctx, "Time spent in evaluations (secs)    =  %.5f\n", wall_total(ctx, kEvalTotalTimerSlot));

    printMessage(&ctx, "\n");
    printMessage(&ctx, "Cuts statistics (computed / added)\n");
    printMessage(&ctx, "----------------------------------\n");
    // The sum is the one used for the JSON block. The labels are padded to one width so that the
    // equals signs line up, and the counts are cast because %i takes an int.
    auto cut_line = [&](const char *label, int64_t root_rows, const ActivityCounter &c) {
        printMessage(&ctx, "%s=  %i / %i\n", label, static_cast<int>(root_rows + c.count), static_cast<int>(c.hits));
    };
    if (ctx.mip_knapsack != 0) cut_line("Knapsack cuts                       ", root.knapsack, last.cuts[kCutRecordKnapsack]);
    if (ctx.mip_clique != 0) cut_line("Clique cuts                         ", root.clique, last.cuts[kCutRecordClique]);
    if (ctx.mip_mir != 0) cut_line("Mixed-Integer Rounding cuts         ", root.mir, last.cuts[kCutRecordMir]);
    if (ctx.mip_zerohalf != 0) cut_line("Zero-Half cuts                      ", root.zero_half, last.cuts[kCutRecordZeroHalf]);
    if (ctx.mip_liftproject != 0)
        cut_line("Lift-And-Project cuts               ", root.lift_project, last.cuts[kCutRecordLiftProject]);

    printMessage(&ctx, "\n");
    printMessage(&ctx, "Heuristics statistics (calls / successes / time)\n");
    printMessage(&ctx, "------------------------------------------------\n");
    // The record argument indexes last.heuristics, so each label below has to be paired with the
    // constant of its own heuristic. An enabled heuristic that never ran still gets its line, with
    // zeros.
    auto heuristic = [&](const char *label, int record) {
        const ActivityCounter &c = last.heuristics[record];
        printMessage(&ctx, "%s=  %i / %i / %.3fs\n", label, static_cast<int>(c.count), static_cast<int>(c.hits), c.time);
    };
    const int32_t diving = ctx.mip_heuristic_diving, lns = ctx.mip_heuristic_lns;
    if (ctx.mip_heuristic_feaspump == 1) heuristic("Feasibility pump                    ", kHeurFeasibilityPump);
    if (ctx.mip_rounding != 0) heuristic("Rounding heuristic                  ", kHeurRounding);
    if (ctx.mip_heuristic_mpec == 1) heuristic("MPEC heuristic                      ", kHeurMpec);
    if (ctx.mip_heuristic_misqp == 1) heuristic("MISQP heuristic                     ", kHeurMisqp);
    // Diving and LNS options are bit masks, one bit per heuristic: a diving value of 5 is 1 + 4
    // and prints the fractional and the coefficient lines.
    if (diving & 1) heuristic("Fractional diving heuristic         ", kHeurFractionalDiving);
    if (diving & 2) heuristic("Vectorlength diving heuristic       ", kHeurVectorLengthDiving);
    if (diving & 4) heuristic("Coefficient diving heuristic        ", kHeurCoefficientDiving);
    if (diving & 8) heuristic("Guided diving heuristic             ", kHeurGuidedDiving);
    if (diving & 16) heuristic("Line search diving heuristic        ", kHeurLineSearchDiving);
    if (lns & 1) heuristic("RENS heuristic                      ", kHeurRens);
    if (lns & 2) heuristic("RINS heuristic                      ", kHeurRins);
    if (lns & 4) heuristic("Local Branching heuristic           ", kHeurLocalBranching);
    if (lns & 8) heuristic("Mutation heuristic                  ", kHeurMutation);
    if (lns & 16) heuristic("Crossover heuristic                 ", kHeurCrossover);

    printMessage(&ctx, "\n");
    print_vectors(ctx);
    printMessage(&ctx, "===========================================================================\n");
    printMessage(&ctx, "\n");
}

} // namespace zelvio
