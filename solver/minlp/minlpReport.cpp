/* minlpReport.cpp -- the final report of the classic mixed-integer methods
 * and of the mixed-integer SQP method. */
#include "minlp/minlpReport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "api/zelvio.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "minlp/minlpIncumbent.h"
#include "report/zlvCsv.h"
#include "report/zlvFinalReport.h"

namespace {

// Indices into ctx->timers. The first two supply the total program time in the report and the
// timing block, the third the time spent in evaluations.
constexpr int kMipCpuTimer = 2;
constexpr int kMipWallTimer = 23;
constexpr int kEvalTimeSlot = 5;

// Method 3 is the mixed-integer SQP method. It has no gap, node or cut figures, so the report
// branches on this test throughout.
bool misqp(const ZLV_context *ctx) { return ctx->mip_method == 3; }

// Prints up to three fixed lines, stopping short at null arguments. The text goes through "%s\n",
// so a percent sign in it would not be read as a format.
void exitLines(ZLV_context *ctx, const char *first, const char *second = nullptr, const char *third = nullptr)
{
    printMessage(ctx, "%s\n", first);
    if (second != nullptr) printMessage(ctx, "%s\n", second);
    if (third != nullptr) printMessage(ctx, "%s\n", third);
}

// Without timers every slot reads as 0, so the report can still be printed.
float wallTotal(const ZLV_context *ctx, int slot) { return ctx->timers != nullptr ? ctx->timers->wallTotal[slot] : 0.0f; }

// Prints the absolute and relative gap, or Infinity while there is no incumbent to measure
// against. The label is printed first without a line end, so each path has to finish the line.
void printGapLine(ZLV_context *ctx, const MINLP_solver_record *rec, double obj)
{
    printMessage(ctx, "%s", "Final optimality gap (abs / rel)   =");
    if (rec == nullptr || !rec->haveIncumbent) {
        printMessage(ctx, "%s", "   Infinity\n");
        return;
    }
    const double absGap = MINLPgetAbsGap(rec);
    // The divisor is at least 1, which keeps the relative gap meaningful near a zero objective. An
    // absolute gap of 1 at objective 200 gives 0.005, printed as 0.50%; a gap of 0.01 at objective
    // 0.5 stays 0.01.
    const double relGap = absGap / std::max(1.0, std::fabs(obj));
    printMessage(ctx, "%10.2e / %10.2e", absGap, relGap);
    const double percent = 100.0 * relGap;
    // Very large percentages switch to exponent form, as the fixed form would print a long run of
    // digits.
    if (std::fabs(percent) <= 1e6) printMessage(ctx, " (%5.2f%%)\n", percent);
    else printMessage(ctx, " (%10.2e%%)\n", percent);
}

// Prints the total and one line for each cut family whose option turns it on, and nothing when all
// five are off. Knapsack, zerohalf and clique cuts count those derived at the root plus those
// added later; the other two families count added cuts only.
void printCutLines(ZLV_context *ctx)
{
    const MINLP_cut_stats *s = ctx->cutStats;
    auto both = [&](int f) { return s[f].derivedAtRoot + s[f].cutsAdded; };
    // The option values that enable a family differ: 2 or 3 for knapsack, zerohalf and clique, 1
    // or 2 for mixed integer rounding, and 1 alone for lift and project.
    const bool knapsack = ctx->mip_knapsack == 2 || ctx->mip_knapsack == 3;
    const bool zerohalf = ctx->mip_zerohalf == 2 || ctx->mip_zerohalf == 3;
    const bool clique = ctx->mip_clique == 2 || ctx->mip_clique == 3;
    const bool mir = ctx->mip_mir == 1 || ctx->mip_mir == 2;
    const bool liftProject = ctx->mip_liftproject == 1;
    if (!(knapsack || zerohalf || clique || mir || liftProject)) return;
    // Sums all five families whatever their options, so the total does not depend on which single
    // lines are printed below.
    const int total = both(MINLP_FAMILY_KNAPSACK) + both(MINLP_FAMILY_ZEROHALF) + both(MINLP_FAMILY_CLIQUE) +
                      s[MINLP_FAMILY_MIR].cutsAdded + s[MINLP_FAMILY_LIFTPROJECT].cutsAdded;
    printMessage(ctx, "# of cuts                           = %8d\n", total);
    if (knapsack) printMessage(ctx, "  # of knapsack cuts                = %8d\n", both(MINLP_FAMILY_KNAPSACK));
    if (zerohalf) printMessage(ctx, "  # of zerohalf cuts                = %8d\n", both(MINLP_FAMILY_ZEROHALF));
    if (clique) printMessage(ctx, "  # of clique cuts                  = %8d\n", both(MINLP_FAMILY_CLIQUE));
    if (mir) printMessage(ctx, "  # of mixed integer rounding cuts  = %8d\n", s[MINLP_FAMILY_MIR].cutsAdded);
    if (liftProject)
        printMessage(ctx, "  # of lift and project cuts        = %8d\n", s[MINLP_FAMILY_LIFTPROJECT].cutsAdded);
}

// Output level 5 prints the solution only, level 6 the constraint values as well. A null x or c
// leaves out its section.
void printVectors(ZLV_context *ctx, const double *x, const double *c)
{
    if (ctx->outlev != 5 && ctx->outlev != 6) return;
    printMessage(ctx, "\n");
    const bool named = ctx->namesSet != 0;
    if (ctx->outlev == 6 && ctx->app_m > 0 && c != nullptr) {
        printMessage(ctx, "Constraint Vector\n");
        printMessage(ctx, "-----------------\n");
        for (int32_t i = 0; i < ctx->app_m; ++i) {
            // Names are checked entry by entry, so an unnamed constraint or variable falls back to
            // its index even when others have names.
            if (named && ctx->conNames != nullptr && ctx->conNames[i] != nullptr)
                printMessage(ctx, "%25s = %19.11e\n", ctx->conNames[i], c[i]);
            else
                printMessage(ctx, "c[%8d] = %19.11e\n", i, c[i]);
        }
        printMessage(ctx, "\n");
    }
    if (x == nullptr) return;
    printMessage(ctx, "Solution Vector\n");
    printMessage(ctx, "---------------\n");
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const int32_t t = ctx->app_xType != nullptr ? ctx->app_xType[j] : 0;
        const char *kind = t == 1 ? "  (integer variable)" : t == 2 ? "  (binary variable)" : "";
        if (named && ctx->varNames != nullptr && ctx->varNames[j] != nullptr)
            printMessage(ctx, "%25s = %19.11e%s\n", ctx->varNames[j], x[j], kind);
        else
            printMessage(ctx, "x[%8d] = %19.11e%s\n", j, x[j], kind);
    }
}

// Writes to the solver's debug file, and only with mip_debug set to 1 and that file open. The file
// is flushed but left open here, as it belongs to the solver record.
void writeTimingBlock(ZLV_context *ctx, const MINLP_solver_record *rec)
{
    if (ctx->mip_debug != 1 || rec == nullptr || rec->debugFile == nullptr) return;
    FILE *f = rec->debugFile;
    const double total = ctx->timers != nullptr ? elapsedRealTime(ctx->timers, kMipWallTimer) : 0.0;
    const double cpu = ctx->timers != nullptr ? elapsedCpuTime(ctx->timers, kMipCpuTimer) : 0.0;
    // Shows a timer slot in seconds and as a share of the total wall time: 3 of 12 seconds give
    // 25.0%. A total of 0 gives a share of 0 instead of a division by zero.
    auto line = [&](const char *label, int slot) {
        const double v = wallTotal(ctx, slot);
        fprintf(f, "%s=  %12.5f ( %4.1f%% )\n", label, v, total > 0.0 ? 100.0 * v / total : 0.0);
    };
    fputs("\nTiming information for MINLP\n", f);
    fputs("----------------------------\n", f);
    fprintf(f, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", total, cpu);
    line("Time spent in all node subproblems  ", 24);
    line("  Root node subproblem              ", 25);
    // The subproblem lines depend on the method: 4 splits the time into relaxed and fixed-integer
    // solves, 2 into master, fixed-integer and feasibility solves. Slot 27 serves the
    // fixed-integer solves of both.
    if (ctx->mip_method == 4) {
        line("  Relaxed subproblems               ", 26);
        line("  Fixed int subproblems             ", 27);
    } else if (ctx->mip_method == 2) {
        line("  HQG master subproblems            ", 28);
        line("  HQG fixed int subproblems         ", 27);
        line("  HQG feasibility subproblems       ", 29);
    }
    line("Time spent in heuristic search      ", 30);
    line("Time spent in rounding              ", 31);
    line("Time spent in strong branching      ", 32);
    fputc('\n', f);
    fflush(f);
}

} // namespace

// Maps a termination code to its message. printSharedExit gets the first look, and a true result
// means the message is already out. Codes that neither it nor the switch knows go through the
// range tests and then to the generic text.
void printMipExitMessage(ZLV_context *ctx, int code)
{
    const bool sqp = misqp(ctx);
    if (printSharedExit(ctx, code)) return;
    switch (code) {
    case 0:
        if (sqp) {
            printMessage(ctx, "EXIT: Satisfactory solution found.\n");
            // The direction of the comparison follows the objective goal: a goal of 1 reports the
            // objective as at least fstopval, any other goal as at most fstopval.
            if (ctx->objGoal == 1)
                printMessage(ctx, "      The solution estimate is feasible with objective >= %e\n", ctx->fstopval);
            else
                printMessage(ctx, "      The solution estimate is feasible with objective <= %e\n", ctx->fstopval);
        } else if (ctx->isConvex == 1) {
            // For the classic methods the wording depends on what is known about convexity: 1
            // claims optimality, 0 claims it under the assumption of convexity, and any other
            // value claims only a feasible point within the gap tolerance.
            exitLines(ctx, "EXIT: Optimal solution found.");
        } else if (ctx->isConvex == 0) {
            exitLines(ctx, "EXIT: Optimal solution found (assuming convexity).");
        } else {
            exitLines(ctx, "EXIT: Satisfactory solution found.",
                      "      The solution estimate is feasible and satisfies the optimality gap",
                      "      tolerance. Optimality not verified since model is non-convex.");
        }
        return;
    case -415: exitLines(ctx, "EXIT: Subproblem solve limit reached. No integer feasible point found."); return;
    case -412: exitLines(ctx, "EXIT: Function evaluation limit reached. No integer feasible point found."); return;
    case -411: exitLines(ctx, "EXIT: Time limit reached. No integer feasible point found."); return;
    case -410: exitLines(ctx, "EXIT: Iteration limit reached. No integer feasible point found."); return;
    case -405: exitLines(ctx, "EXIT: Subproblem solve limit reached. Integer feasible point found."); return;
    case -404: exitLines(ctx, "EXIT: Terminating at first integer feasible point."); return;
    case -402: exitLines(ctx, "EXIT: Function evaluation limit reached. Integer feasible point found."); return;
    case -401: exitLines(ctx, "EXIT: Time limit reached. Integer feasible point found."); return;
    case -400: exitLines(ctx, "EXIT: Iteration limit reached. Integer feasible point found."); return;
    case -300: exitLines(ctx, "EXIT: Problem appears to be unbounded."); return;
    case -301: exitLines(ctx, "EXIT: Problem is unbounded or infeasible."); return;
    case -103:
        printMessage(ctx, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n");
        printMessage(ctx, "      relative change in the objective function < %e for %d consecutive\n", ctx->ftol,
                     ctx->ftol_iters);
        printMessage(ctx, "      feasible iterations.\n");
        return;
    case -102: exitLines(ctx, "EXIT: MISQP feasible solution estimate cannot be improved."); return;
    case -101:
        printMessage(ctx, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n");
        // A limit of one iteration gets the short wording without a count.
        if (ctx->xtol_iters == 1) printMessage(ctx, "      relative change in solution estimate < xtol.\n");
        else
            printMessage(ctx, "      relative change in solution estimate < xtol for %d consecutive iterations.\n",
                         ctx->xtol_iters);
        return;
    default: break;
    }
    // Has to come before the wider infeasibility test, which also covers -200 to -202. Under the
    // SQP method these three codes mean that no integer feasible point was found, while -203 to
    // -205 still fall through to the infeasible message.
    if (sqp && code <= -200 && code >= -202) {
        exitLines(ctx, "EXIT: MISQP algorithm completed. No integer feasible point found.");
        return;
    }
    if (code <= -200 && code >= -205) {
        exitLines(ctx, "EXIT: Problem appears to be infeasible.");
        return;
    }
    printMessage(ctx, "EXIT: Termination code %d.\n", code);
    printMessage(ctx, "      Zelvio could not solve the problem.\n");
}

// Writes the whole closing report: exit message, optional hints, statistics, vectors, the timing
// block for the debug file and last the CSV row. x and c may be null, and a missing solver record
// is tolerated.
void printFinalStats(ZLV_context *ctx, int code, const double *x, const double *lambda, const double *c, double obj)
{
    (void)lambda;
    const MINLP_solver_record *rec = ctx->minlpSolver;
    printMessage(ctx, "\n");
    printMipExitMessage(ctx, code);
    if (ctx->out_hints == 1) printHints(ctx);

    printMessage(ctx, "\n");
    printMessage(ctx, "Final Statistics for MIP\n");
    printMessage(ctx, "------------------------\n");
    printMessage(ctx, "Final objective value               = %22.14e\n", obj);
    // The SQP method reports feasibility error, iterations and evaluations, where the tree methods
    // report gap, nodes, subproblems and cuts.
    if (misqp(ctx)) {
        printMessage(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", ctx->absFeasError,
                     ZLV_get_rel_feas_error(ctx));
        printMessage(ctx, "# of iterations                     = %10d\n", ZLV_get_number_iters(ctx));
        printMessage(ctx, "# of function evaluations           = %10d\n", ZLV_get_number_FC_evals(ctx));
    } else {
        printGapLine(ctx, rec, obj);
        // Without a solver record the counts come from the copies kept in the context.
        printMessage(ctx, "# of nodes processed                = %8d\n", rec != nullptr ? rec->numNodes : ctx->mipNumNodes);
        printMessage(ctx, "# of subproblems processed          = %8d\n",
                     rec != nullptr ? rec->numSolves : ctx->mipNumSolves);
        // LP iterations are shown only for problems the solver record marks as linear.
        if (rec != nullptr && rec->isLinear)
            printMessage(ctx, "# of LP iterations                  = %8d\n", rec->numLpIters);
        printCutLines(ctx);
    }
    // Both totals are read while the report is being written and are 0 without timers.
    // writeTimingBlock reads the clocks again, so its totals can be slightly larger than the ones
    // printed here.
    const double total = ctx->timers != nullptr ? elapsedRealTime(ctx->timers, kMipWallTimer) : 0.0;
    const double cpu = ctx->timers != nullptr ? elapsedCpuTime(ctx->timers, kMipCpuTimer) : 0.0;
    printMessage(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", total, cpu);
    printMessage(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", static_cast<double>(wallTotal(ctx, kEvalTimeSlot)));
    printVectors(ctx, x, c);
    printMessage(ctx, "\n");
    printMessage(ctx, "===========================================================================\n");
    printMessage(ctx, "\n");
    writeTimingBlock(ctx, rec);
    writeMipCsvRow(ctx, code, obj);
}

// Appends one row to the CSV file unless out_csvinfo is 0. The file is opened and closed around
// each row inside the critical section.
void writeMipCsvRow(ZLV_context *ctx, int code, double obj)
{
    if (ctx->out_csvinfo == 0) return;
    /* The gaps as the getters give them; the SQP method has none. */
    const bool gaps = !misqp(ctx) && ctx->mipHaveIncumbent != 0;
    const double absGap = gaps ? ctx->mipAbsGap : DBL_MAX;
    const double relGap = gaps ? ctx->mipRelGap : DBL_MAX;
    /* The same section as the continuous report's rows: child solves that
     * finish together never interleave their rows. */
#pragma omp critical
    {
        // Must be read before openCsvInfoFile, since afterwards it no longer shows whether the
        // file was closed on entry. The header is written only in that case. An unnamed critical
        // section is one lock for the whole program, so this function must not be called from
        // within another unnamed one.
        const bool opened = ctx->csvFile == nullptr;
        openCsvInfoFile(ctx);
        if (opened) writeCsvHeader(ctx);
        writeCsvRow(ctx, ctx, code, obj, DBL_MAX, DBL_MAX, absGap, relGap);
        closeCsvInfoFile(ctx);
    }
}
