/* zlvFinalReport.cpp -- termination report and hints of a continuous solve. */
#include "report/zlvFinalReport.h"

#include <cmath>
#include <cstring>

#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "report/zlvCsv.h"

namespace {

// Turns a finished solve into its closing report, with printFinal driving the sequence. The CSV
// row goes out first, even in silent runs; then come the multistart line, the EXIT text chosen
// from the return code, hints, statistics and vectors. Mixed-integer runs leave that path right
// after the multistart line, and their common endings can be worded through printSharedExit, which
// the continuous path uses too. The functions compute no results: they read flags, counters and
// timers from the shared ZLV_context, so those must be final before the report starts.
void printMultistartLine(ZLV_context *ctx, int returnCode)
{
    if (returnCode == 0) {
        // A stop value counts as a real target only while its magnitude is below objrange. With
        // objrange 1e20, an fstopval of 5 selects the "or satisfactory" wording, and one of 1e20
        // or more selects the plain one.
        if (ctx->objrange > std::fabs(ctx->fstopval))
            printMessage(ctx, "MULTISTART: Best optimal or satisfactory solution is returned.\n");
        else
            printMessage(ctx, "MULTISTART: Best locally optimal solution is returned.\n");
    } else if (ctx->msFeasibleFound) {
        printMessage(ctx, "MULTISTART: Best feasible solution estimate is returned.\n");
    } else {
        printMessage(ctx, "MULTISTART: Least infeasible point is returned.\n");
    }
}

void printOptimalExit(ZLV_context *ctx)
{
    // The multistart test comes first because its wording covers both outcomes. In the remaining
    // branches satisfactorySolution must be tested before isConvex, or a convex run that ended at
    // its target value would be reported as optimal.
    if (ctx->ms_enable == 1 && ctx->objrange > std::fabs(ctx->fstopval)) {
        printMessage(ctx, "EXIT: Optimal or satisfactory solution found.\n");
    } else if (ctx->satisfactorySolution) {
        printMessage(ctx, "EXIT: Satisfactory solution found.\n");
        // Maximization (objGoal 1) reaches the target from below, so the bound reads >=; otherwise
        // it reads <=.
        if (ctx->objGoal == 1)
            printMessage(ctx, "      The solution estimate is feasible with objective >= %e\n", ctx->fstopval);
        else
            printMessage(ctx, "      The solution estimate is feasible with objective <= %e\n", ctx->fstopval);
    } else if (ctx->isConvex == 1) {
        printMessage(ctx, "EXIT: Optimal solution found.\n");
    } else {
        printMessage(ctx, "EXIT: Locally optimal solution found.\n");
    }
}

/* Second line of the xtol messages; `prefix` is "solution estimate" or
 * "estimate", depending on where the first line broke. */
void printXtolTail(ZLV_context *ctx, const char *prefix)
{
    // The count is dropped when it is one. An xtol_iters of 3 ends the sentence with "for 3
    // consecutive iterations".
    if (ctx->xtol_iters == 1) printMessage(ctx, "      %s < xtol.\n", prefix);
    else printMessage(ctx, "      %s < xtol for %d consecutive iterations.\n", prefix, ctx->xtol_iters);
}

} // namespace

// Returns false without printing for a code it does not own, so a caller can try it first and go
// on to its own messages. Any new code added here must also print its full text before returning
// true.
bool printSharedExit(ZLV_context *ctx, int rc)
{
    // Only the two "completed" endings, -403 and -413, depend on this: method 3 explores no node
    // tree to report, so the text names the algorithm. The node limit texts are the same for all
    // methods.
    const bool misqp = ctx->mip_method == 3;
    switch (rc) {
    case -403:
        if (misqp) printMessage(ctx, "EXIT: MISQP algorithm completed. Integer feasible point found.\n");
        else printMessage(ctx, "EXIT: All nodes have been explored. Integer feasible point found.\n");
        return true;
    case -413:
        if (misqp) printMessage(ctx, "EXIT: MISQP algorithm completed. No integer feasible point found.\n");
        else printMessage(ctx, "EXIT: All nodes have been explored. No integer feasible point found.\n");
        return true;
    case -406: printMessage(ctx, "EXIT: Node limit reached. Integer feasible point found.\n"); return true;
    case -416: printMessage(ctx, "EXIT: Node limit reached. No integer feasible point found.\n"); return true;
    case -500: printMessage(ctx, "EXIT: Callback function error.\n"); return true;
    case -501: printMessage(ctx, "EXIT: LP solver error.\n"); return true;
    case -502: printMessage(ctx, "EXIT: Evaluation error.\n"); return true;
    case -503: printMessage(ctx, "EXIT: Not enough memory available to solve problem.\n"); return true;
    case -504: printMessage(ctx, "EXIT: Termination by user.\n"); return true;
    default: return false;
    }
}

namespace {

// Maps one return code to one message. Handled cases return directly; just the default breaks out
// of the switch, so the code below it sees unlisted codes alone.
void printExitMessage(ZLV_context *ctx, int rc)
{
    switch (rc) {
    case 0:
        printOptimalExit(ctx);
        return;
    case -100:
        printMessage(ctx, "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n");
        printMessage(ctx, "      optimal, but desired accuracy in dual feasibility could not be achieved.\n");
        return;
    case -101:
        // The sentence is left open here and finished by printXtolTail, so the two calls must stay
        // together and in this order. Case -201 breaks its line one word later and therefore
        // passes the shorter prefix.
        printMessage(ctx, "EXIT: Primal feasible solution; terminate because the relative change in\n");
        printXtolTail(ctx, "solution estimate");
        return;
    case -102:
        printMessage(ctx, "EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n");
        printMessage(ctx, "      in dual feasibility could not be achieved.\n");
        return;
    case -103:
        printMessage(ctx, "EXIT: Primal feasible solution; terminate because the relative change in\n");
        printMessage(ctx, "      the objective function < %e for %d consecutive feasible iterations.\n",
                     ctx->ftol, ctx->ftol_iters);
        printMessage(ctx, "      Decrease ftol or increase ftol_iters to try for more accuracy.\n");
        return;
    case -200:
        // The narrower test has to come first, since the next branch checks iteratedToInfeasible
        // alone and would catch convex problems too. Convexity is what allows the firm claim: a
        // stationary point of infeasibility is then global, while for other problems it may be
        // merely local.
        if (ctx->iteratedToInfeasible && ctx->isConvex == 1) {
            printMessage(ctx, "EXIT: Convergence to an infeasible point. The problem is determined\n");
            printMessage(ctx, "      to be infeasible.\n");
        } else if (ctx->iteratedToInfeasible) {
            printMessage(ctx, "EXIT: Convergence to an infeasible point. Problem appears to be locally\n");
            printMessage(ctx, "      infeasible. If problem is believed to be feasible, try multistart \n");
            printMessage(ctx, "      to search for feasible points, or decrease infeastol.\n");
        } else {
            printMessage(ctx, "EXIT: The problem is determined to be infeasible.\n");
        }
        return;
    case -201:
        printMessage(ctx, "EXIT: Terminate at infeasible point because the relative change in solution\n");
        printXtolTail(ctx, "estimate");
        return;
    case -202:
        // The same distinction as in -200: the advice to try multistart is given only when the
        // problem is not known to be convex, as other starting points could then lead to a
        // feasible one.
        if (ctx->isConvex == 1) {
            printMessage(ctx, "EXIT: Current infeasible solution estimate cannot be improved.\n");
        } else {
            printMessage(ctx, "EXIT: Current infeasible solution estimate cannot be improved. Problem may\n");
            printMessage(ctx, "      be locally infeasible. If problem is believed to be feasible, try\n");
            printMessage(ctx, "      multistart to search for feasible points.\n");
        }
        return;
    case -203:
        printMessage(ctx, "MULTISTART: No primal feasible point found.\n");
        return;
    case -204:
        printMessage(ctx, "EXIT: Problem determined to be infeasible with respect to constraint bounds.\n");
        return;
    case -205:
        printMessage(ctx, "EXIT: Problem determined to be infeasible with respect to variable bounds.\n");
        return;
    case -300: {
        /* An LP's ray, or the evidence of a ray along the iterates (a probe,
         * a linear problem's recession cone): the iterate itself may lie
         * well within objrange, and the second text claims only what the
         * reported objective shows. */
        const bool beyond = ctx->objGoal == 1 ? ctx->app_obj > ctx->objrange : ctx->app_obj < -ctx->objrange;
        // Any one of the three conditions selects the short text: an LP under algorithm 3 or 4, a
        // ray found along the way, or an objective still within objrange. The longer text thus
        // needs all three to fail.
        if ((ctx->isLP && (ctx->algorithmInUse == 3 || ctx->algorithmInUse == 4)) || ctx->rayFoundUnbounded ||
            !beyond) {
            printMessage(ctx, "EXIT: Problem appears to be unbounded.\n");
        } else {
            printMessage(ctx, "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n");
            printMessage(ctx, "      magnitude > objrange.\n");
        }
        return;
    }
    case -301: printMessage(ctx, "EXIT: Problem is unbounded or infeasible.\n"); return;
    case -400: printMessage(ctx, "EXIT: Iteration limit reached. Current point is feasible.\n"); return;
    case -401: printMessage(ctx, "EXIT: Time limit reached. Current point is feasible.\n"); return;
    case -402: printMessage(ctx, "EXIT: Function evaluation limit reached. Current point is feasible.\n"); return;
    case -410: printMessage(ctx, "EXIT: Iteration limit reached. Current point is infeasible.\n"); return;
    case -411: printMessage(ctx, "EXIT: Time limit reached. Current point is infeasible.\n"); return;
    case -412: printMessage(ctx, "EXIT: Function evaluation limit reached. Current point is infeasible.\n"); return;
    /* The mixed-integer limits normally get their report from the
     * mixed-integer driver; a continuous report that meets them still says
     * what happened instead of calling them unknown. */
    case -403:
    case -413:
    case -406:
    case -416:
    case -500:
    case -501:
    case -502:
    case -503:
    // The result is ignored because each label listed above has a case in printSharedExit. A label
    // added here without its counterpart there would end the report with no EXIT line.
    case -504: printSharedExit(ctx, rc); return;
    /* A derivative check that ends the solve is a normal outcome. */
    case -523: printMessage(ctx, "EXIT: Derivative check failed.\n"); return;
    case -524: printMessage(ctx, "EXIT: Derivative check finished.\n"); return;
    case -600:
        printMessage(ctx, "EXIT: Internal Error.  Please notify %s.\n", ZLV_SUPPORT_ADDRESS);
        return;
    default:
        break;
    }
    // The codes from -521 to -505 share one text that shows the number. A code just outside, such
    // as -522, has no case above and falls through to the unknown-code message.
    if (rc <= -505 && rc >= -521) {
        printMessage(ctx, "EXIT: Fatal Error, ZLV_RC = %d.  Please check the User Manual.\n", rc);
        return;
    }
    printMessage(ctx, "EXIT: Unknown termination code %d.\n", rc);
    printMessage(ctx, "      Please notify %s.\n", ZLV_SUPPORT_ADDRESS);
}

// Without timers the elapsed time is reported as zero, so the report can still be printed for a
// context that has none. The CPU variant below follows the same rule.
float wallElapsed(ZLV_context *ctx, int slot)
{
    return ctx->timers != nullptr ? elapsedRealTime(ctx->timers, slot) : 0.0f;
}

float cpuElapsed(ZLV_context *ctx, int slot)
{
    return ctx->timers != nullptr ? elapsedCpuTime(ctx->timers, slot) : 0.0f;
}

// Reads the stored total of a slot, unlike the two functions above, which ask the timer module for
// an elapsed time. Use it for work that is summed over many intervals, such as evaluations.
float wallAccumulated(ZLV_context *ctx, int slot)
{
    return ctx->timers != nullptr ? ctx->timers->wallTotal[slot] : 0.0f;
}

// The relative figures are the absolute errors divided by the scales passed in: a feasError of
// 2e-6 with a feasScale of 100 prints as 2.00e-06 / 2.00e-08. printFinal forms the CSV values with
// the same divisions, so the two outputs agree.
void printFinalStatistics(ZLV_context *ctx, double objective, double feasError, double feasScale,
                          double optError, double optScale)
{
    printMessage(ctx, "\n");
    printMessage(ctx, "Final Statistics\n");
    printMessage(ctx, "----------------\n");
    printMessage(ctx, "Final objective value               = %22.14e\n", objective);
    printMessage(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", feasError, feasError / feasScale);
    printMessage(ctx, "Final optimality error  (abs / rel) =   %8.2e / %8.2e\n", optError, optError / optScale);
    printMessage(ctx, "# of iterations                     = %10d \n", ctx->numIters);
    printMessage(ctx, "# of CG iterations                  = %10d \n", ctx->numCGiters);
    // Least-squares runs use the same two counters; just the labels change, to residuals and
    // Jacobians.
    if (ctx->isLsq == 1) {
        printMessage(ctx, "# of residual evaluations           = %10d\n", ctx->numFCevals);
        printMessage(ctx, "# of Jacobian evaluations           = %10d\n", ctx->numGAevals);
    } else {
        printMessage(ctx, "# of function evaluations           = %10d\n", ctx->numFCevals);
        printMessage(ctx, "# of gradient evaluations           = %10d\n", ctx->numGAevals);
    }
    // Second-order counts appear only for modes 1 and 5; with another hessoptInUse no line is
    // printed, rather than a zero.
    if (ctx->hessoptInUse == 1)
        printMessage(ctx, "# of Hessian evaluations            = %10d\n", ctx->numHevals);
    else if (ctx->hessoptInUse == 5)
        printMessage(ctx, "# of Hessian-vector product evals   = %10d\n", ctx->numHVevals);

    /* A multistart or multi-algorithm run is timed in its own slots. */
    int wallSlot = 0, cpuSlot = 0;
    // Wall and CPU slots are numbered separately, so both must be chosen together: a run with
    // algorithm 5 reads wall slot 33 but CPU slot 3. Multistart takes precedence when both
    // conditions hold.
    if (ctx->ms_enable == 1) { wallSlot = 1; cpuSlot = 1; }
    else if (ctx->algorithmInUse == 5) { wallSlot = 33; cpuSlot = 3; }
    printMessage(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n",
                 wallElapsed(ctx, wallSlot), cpuElapsed(ctx, cpuSlot));
    // Printed just for a plain solve, whose total was read from slot 0; the other two kinds of run
    // skip it.
    if (wallSlot == 0)
        printMessage(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", wallAccumulated(ctx, 5));
}

// Output level 5 prints the variables alone, level 6 and above adds constraints and multipliers,
// and lower levels print nothing. The arrays c and lambda are not touched below level 6.
void printVectors(ZLV_context *ctx, int n, int m, const double *x, const double *c,
                  const double *lambda)
{
    if (ctx->outlev == 5) {
        printMessage(ctx, "\n");
        printMessage(ctx, "Solution Vector\n");
        printMessage(ctx, "---------------\n");
        for (int i = 0; i < n; ++i) {
            // Both the name table and the single entry may be null; either way the line falls back
            // to the zero-based index.
            if (ctx->varNames != nullptr && ctx->varNames[i] != nullptr) printMessage(ctx, "%15s = %19.11e\n", ctx->varNames[i], x[i]);
            else printMessage(ctx, "x[%8d] = %19.11e\n", i, x[i]);
        }
        return;
    }
    if (ctx->outlev < 6) return;
    if (m > 0) {
        printMessage(ctx, "\n");
        printMessage(ctx, "Constraint Vector \t\t     Lagrange Multipliers\n");
        printMessage(ctx, "----------------- \t\t     ---------------------\n");
        for (int j = 0; j < m; ++j) {
            if (ctx->conNames != nullptr && ctx->conNames[j] != nullptr)
                printMessage(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", ctx->conNames[j], c[j], j, lambda[j]);
            else
                printMessage(ctx, "c[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", j, c[j], j, lambda[j]);
        }
    }
    printMessage(ctx, "\n");
    printMessage(ctx, "Solution Vector\n");
    printMessage(ctx, "---------------\n");
    for (int i = 0; i < n; ++i) {
        // The multipliers of the constraints come first in lambda and those of the variable bounds
        // follow. With m = 2 and n = 3, x[0] is paired with lambda[2] and x[2] with lambda[4].
        if (ctx->varNames != nullptr && ctx->varNames[i] != nullptr)
            printMessage(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", ctx->varNames[i], x[i], m + i, lambda[m + i]);
        else
            printMessage(ctx, "x[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", i, x[i], m + i, lambda[m + i]);
    }
}

/* A child of a multistart, multi-algorithm or tuner run reports into its
 * parent's file; the parent is the first word of the child's user data. */
ZLV_context *csvInstance(ZLV_context *ctx)
{
    // The cast holds only for these three kinds of child, whose user data begins with a parent
    // pointer. For another context userParams may point to anything, so the flags must be tested
    // before it is read.
    if ((ctx->isMsSolve || ctx->isMaSolve || ctx->isTunerSolve) && ctx->userParams != nullptr) {
        ZLV_context *parent = *static_cast<ZLV_context **>(ctx->userParams);
        if (parent != nullptr) return parent;
    }
    return ctx;
}

} // namespace

// The EXIT text follows the returnCode argument, but printHints reads ctx->returnCode, so the
// caller must have stored the code in the context as well.
void printFinal(ZLV_context *ctx, int writeCsv, int returnCode, int n, int m, const double *x,
                double objective, double feasError, double feasScale, double optError,
                double optScale, const double *c, const double *lambda, int printStats)
{
    if (writeCsv) {
        // The switch and the file belong to the parent, while the row describes the child:
        // writeCsvRow receives both contexts. A child's own out_csvinfo is not consulted when it
        // has a parent.
        ZLV_context *csv = csvInstance(ctx);
        if (csv->out_csvinfo != 0) {
            /* One section for every instance, so rows of parallel children
             * never interleave in the parent's file. */
#pragma omp critical
            writeCsvRow(csv, ctx, returnCode, objective, feasError, feasError / feasScale, optError,
                        optError / optScale);
        }
    }
    // This test must stay below the CSV block, since output level 0 silences the printed report
    // and not the summary file.
    if (ctx->outlev == 0) return;

    printMessage(ctx, "\n");
    if (ctx->ms_enable == 1) printMultistartLine(ctx, returnCode);
    // Placed after the multistart line so that a mixed-integer multistart still says which point
    // it returns. Everything below, including the closing rule, is skipped for such runs.
    if (ctx->isMip) return;

    printExitMessage(ctx, returnCode);
    if (ctx->out_hints == 1) printHints(ctx);
    if (printStats) printFinalStatistics(ctx, objective, feasError, feasScale, optError, optScale);
    printVectors(ctx, n, m, x, c, lambda);

    // Holds 79 characters and the terminator that the %s below needs.
    char rule[80];
    memset(rule, '=', 79);
    rule[79] = '\0';
    printMessage(ctx, "\n");
    printMessage(ctx, "%s\n", rule);
    printMessage(ctx, "\n");
}

// The conditions are independent, so several hints can appear in one report. Nothing here checks
// out_hints; a caller has to do that, as printFinal does.
void printHints(ZLV_context *ctx)
{
    if (ctx->stoppedOnFinDiffError) {
        printMessage(ctx, "\nHINT: Stopped because error in finite-difference gradient approximation exceeds\n");
        printMessage(ctx, "      optimality tolerance.  Use findiff_terminate option to control\n");
        printMessage(ctx, "      termination when using finite-differencing.\n");
    }
    if (ctx->numConesIdentified > 0 && ctx->bar_conic_enable == 0) {
        printMessage(ctx, "\nHINT: Cone constraints were identified, but option bar_conic_enable=0.\n");
        printMessage(ctx, "      Setting bar_conic_enable=1 may improve performance.\n");
    }
    // A constant objective with equalities alone asks just for a point where all residuals vanish,
    // which is a least-squares model. Complementarities and cones are excluded because they are
    // conditions beyond such equations.
    if (ctx->pre_objType == -1 && ctx->numIneqCons == 0 && ctx->numEqCons > 0 &&
        ctx->hasComplementarity == 0 && ctx->numConesIdentified == 0) {
        printMessage(ctx, "\nHINT: The problem seems to be a least-squares model (i.e. the objective\n");
        printMessage(ctx, "      function is constant and there are no general inequality constraints).\n");
        printMessage(ctx, "      Using the Zelvio least-squares interface may improve performance.\n");
    }
    const bool quadratic = ctx->isQP || ctx->isQCQP;
    // A value of -1 leaves the convexity check to the solver; with 0 or 1 set there was no
    // automatic check to save time on.
    if (quadratic && ctx->convex == -1) {
        const float checkTime = wallAccumulated(ctx, 47);
        // If no time was recorded, as without timers, this is 0/0 and gives NaN; the comparison
        // below is then false and the hint is left out.
        const float share = 100.0f * checkTime / wallElapsed(ctx, 0);
        // Shares under one percent are not worth a hint: 0.5 of 20 seconds is 2.5% and is
        // reported, 0.1 of 20 seconds is 0.5% and is not.
        if (share >= 1.0f) {
            printMessage(ctx, "\nHINT: Zelvio spent %5.1f%% of solution time (%f secs) checking model\n",
                         share, checkTime);
            printMessage(ctx, "      convexity. To skip the automatic convexity checker for QPs and QCQPs,\n");
            printMessage(ctx, "      explicity set the user option convex=0 or convex=1.\n");
        }
    }
    // Shown only after a solve that did not end with code 0, and only while no special
    // initialization was in use.
    if (quadratic && ctx->isConvex != 1 && ctx->ncvxQcqpInitInUse == 0 && ctx->returnCode != 0) {
        printMessage(ctx, "\nHINT: The problem appears to be a non-convex QP or QCQP.  It is advised to\n");
        printMessage(ctx, "      experiment with different initialization strategies via the user option\n");
        printMessage(ctx, "      ncvx_qcqp_init to try to improve performance or the solution quality.\n");
    }
    // This hint and the next require isMip, and printFinal returns before its hints for such runs.
    // They therefore appear only when printHints is called from elsewhere.
    if (ctx->mip_method == 1 && ctx->mip_multistart <= 0 && ctx->isConvex != 1 && ctx->isMip) {
        printMessage(ctx, "\nHINT: The problem may be a non-convex mixed-integer problem.  Set\n");
        printMessage(ctx, "      mip_multistart=1 to enable a mixed-integer multistart heuristic,\n");
        printMessage(ctx, "      which may improve the chances of finding the global solution.\n");
    }
    // Unlike the hint above, this one ignores convexity, because the method is a heuristic either
    // way. It is also dropped when ordinary multistart is on.
    if (ctx->mip_method == 3 && ctx->mip_multistart <= 0 && ctx->ms_enable <= 0 && ctx->isMip) {
        printMessage(ctx, "\nHINT: The MISQP algorithm is just a heuristic for mixed-integer problems.\n");
        printMessage(ctx, "      Use mip_multistart=1 to enable a mixed-integer multistart heuristic,\n");
        printMessage(ctx, "      which may improve the chances of finding the global solution.\n");
    }
}
