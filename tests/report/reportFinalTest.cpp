/* The final report of a continuous solve and the hints. */
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "context/zlvTimers.h"
#include "report/zlvFinalReport.h"
#include "testSupport.h"

namespace {

// Checks the text that printFinal and printHints produce for states set by hand; no problem is
// solved. reportFor makes a context, lets a setup function change it, prints one report and
// returns the captured text, which the table of return codes compares whole, from the leading
// blank line to the closing rule. The tests of statistics, vectors and hints keep one context over
// several calls and clear the capture between them, so a field set in an earlier step stays in
// force until it is changed.
const std::string kRule = std::string(79, '=');
const std::string kClosing = "\n" + kRule + "\n\n";
const std::string kNotify = std::string("      Please notify ") + ZLV_SUPPORT_ADDRESS + ".\n";

/* The report without statistics, hints and vectors: the leading blank
 * line, the multistart and EXIT lines, and the closing rule. */
std::string reportFor(int rc, const std::function<void(ZLV_context *)> &setup)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    // Set before setup runs, so that a setup can switch the hints on again, as the last test does.
    ctx->out_hints = 0;
    setup(ctx);
    // Zero variables, zero constraints, null vectors and a last argument of 0 leave just the
    // messages. The error scales are 1.0 and not 0 because the relative errors are quotients.
    printFinal(ctx, 0, rc, 0, 0, nullptr, 0.0, 0.0, 1.0, 0.0, 1.0, nullptr, nullptr, 0);
    ZLV_free(&ctx);
    return out.text;
}

// One row of the table: a return code, the state that goes with it, and the text expected. setup
// runs on a new context, so a row sets just the fields in which it departs from the defaults.
struct ExitCase {
    int rc;
    std::function<void(ZLV_context *)> setup;
    std::string lines; /* everything between the leading blank line and the rule */
};

// For rows whose message depends on the code alone or on the default state.
void nothing(ZLV_context *) {}

TEST(FinalReport, ExitMessageOfEveryReturnCode)
{
    // A code can have several rows, since fields of the context choose the wording. For -300 the
    // sentence about the objective needs a value beyond objrange in the direction of optimisation:
    // with objrange 1e20, -2e20 qualifies when minimising and 2e20 when objGoal is 1, while -1e15,
    // or -2e20 with objGoal 1, gets the short text. An xtol_iters of 1 drops the count from the
    // message, but 0 and 3 are printed. The unknown codes -599 and -601 lie on either side of the
    // known -600, to catch a range test that is too wide.
    std::vector<ExitCase> table = {
        {0, [](ZLV_context *c) { c->ms_enable = 1; c->objrange = 1e20; c->fstopval = 1e10; },
         "MULTISTART: Best optimal or satisfactory solution is returned.\n"
         "EXIT: Optimal or satisfactory solution found.\n"},
        {0, [](ZLV_context *c) { c->satisfactorySolution = 1; c->fstopval = 2.5; },
         "EXIT: Satisfactory solution found.\n"
         "      The solution estimate is feasible with objective <= 2.500000e+00\n"},
        {0, [](ZLV_context *c) { c->satisfactorySolution = 1; c->fstopval = 2.5; c->objGoal = 1; },
         "EXIT: Satisfactory solution found.\n"
         "      The solution estimate is feasible with objective >= 2.500000e+00\n"},
        {0, [](ZLV_context *c) { c->isConvex = 1; }, "EXIT: Optimal solution found.\n"},
        {0, nothing, "EXIT: Locally optimal solution found.\n"},
        {-100, nothing,
         "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n"
         "      optimal, but desired accuracy in dual feasibility could not be achieved.\n"},
        {-101, [](ZLV_context *c) { c->xtol_iters = 1; },
         "EXIT: Primal feasible solution; terminate because the relative change in\n"
         "      solution estimate < xtol.\n"},
        {-101, [](ZLV_context *c) { c->xtol_iters = 0; },
         "EXIT: Primal feasible solution; terminate because the relative change in\n"
         "      solution estimate < xtol for 0 consecutive iterations.\n"},
        {-102, nothing,
         "EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n"
         "      in dual feasibility could not be achieved.\n"},
        {-103, [](ZLV_context *c) { c->ftol = 1e-15; c->ftol_iters = 5; },
         "EXIT: Primal feasible solution; terminate because the relative change in\n"
         "      the objective function < 1.000000e-15 for 5 consecutive feasible iterations.\n"
         "      Decrease ftol or increase ftol_iters to try for more accuracy.\n"},
        {-200, [](ZLV_context *c) { c->iteratedToInfeasible = 1; c->isConvex = 1; },
         "EXIT: Convergence to an infeasible point. The problem is determined\n"
         "      to be infeasible.\n"},
        {-200, [](ZLV_context *c) { c->iteratedToInfeasible = 1; },
         "EXIT: Convergence to an infeasible point. Problem appears to be locally\n"
         "      infeasible. If problem is believed to be feasible, try multistart \n"
         "      to search for feasible points, or decrease infeastol.\n"},
        {-200, nothing, "EXIT: The problem is determined to be infeasible.\n"},
        {-201, [](ZLV_context *c) { c->xtol_iters = 3; },
         "EXIT: Terminate at infeasible point because the relative change in solution\n"
         "      estimate < xtol for 3 consecutive iterations.\n"},
        {-201, [](ZLV_context *c) { c->xtol_iters = 1; },
         "EXIT: Terminate at infeasible point because the relative change in solution\n"
         "      estimate < xtol.\n"},
        {-202, [](ZLV_context *c) { c->isConvex = 1; },
         "EXIT: Current infeasible solution estimate cannot be improved.\n"},
        {-202, nothing,
         "EXIT: Current infeasible solution estimate cannot be improved. Problem may\n"
         "      be locally infeasible. If problem is believed to be feasible, try\n"
         "      multistart to search for feasible points.\n"},
        {-203, nothing, "MULTISTART: No primal feasible point found.\n"},
        {-204, nothing, "EXIT: Problem determined to be infeasible with respect to constraint bounds.\n"},
        {-205, nothing, "EXIT: Problem determined to be infeasible with respect to variable bounds.\n"},
        {-300, [](ZLV_context *c) { c->isLP = 1; c->algorithmInUse = 3; },
         "EXIT: Problem appears to be unbounded.\n"},
        {-300, [](ZLV_context *c) { c->isLP = 1; c->algorithmInUse = 1; c->objrange = 1e20; c->app_obj = -2e20; },
         "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
         "      magnitude > objrange.\n"},
        {-300, [](ZLV_context *c) { c->objGoal = 1; c->objrange = 1e20; c->app_obj = 2e20; },
         "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
         "      magnitude > objrange.\n"},
        /* A ray found by its evidence, the iterate within objrange: no
         * claim about the iterate's objective. */
        {-300, [](ZLV_context *c) { c->objrange = 1e20; c->app_obj = -1e15; },
         "EXIT: Problem appears to be unbounded.\n"},
        {-300, [](ZLV_context *c) { c->objGoal = 1; c->objrange = 1e20; c->app_obj = -2e20; },
         "EXIT: Problem appears to be unbounded.\n"},
        {-301, nothing, "EXIT: Problem is unbounded or infeasible.\n"},
        {-400, nothing, "EXIT: Iteration limit reached. Current point is feasible.\n"},
        {-401, nothing, "EXIT: Time limit reached. Current point is feasible.\n"},
        {-402, nothing, "EXIT: Function evaluation limit reached. Current point is feasible.\n"},
        {-410, nothing, "EXIT: Iteration limit reached. Current point is infeasible.\n"},
        {-411, nothing, "EXIT: Time limit reached. Current point is infeasible.\n"},
        {-412, nothing, "EXIT: Function evaluation limit reached. Current point is infeasible.\n"},
        {-403, nothing, "EXIT: All nodes have been explored. Integer feasible point found.\n"},
        {-403, [](ZLV_context *c) { c->mip_method = 3; },
         "EXIT: MISQP algorithm completed. Integer feasible point found.\n"},
        {-413, nothing, "EXIT: All nodes have been explored. No integer feasible point found.\n"},
        {-413, [](ZLV_context *c) { c->mip_method = 3; },
         "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
        {-406, nothing, "EXIT: Node limit reached. Integer feasible point found.\n"},
        {-416, nothing, "EXIT: Node limit reached. No integer feasible point found.\n"},
        {-500, nothing, "EXIT: Callback function error.\n"},
        {-501, nothing, "EXIT: LP solver error.\n"},
        {-502, nothing, "EXIT: Evaluation error.\n"},
        {-503, nothing, "EXIT: Not enough memory available to solve problem.\n"},
        {-504, nothing, "EXIT: Termination by user.\n"},
        {-505, nothing, "EXIT: Fatal Error, ZLV_RC = -505.  Please check the User Manual.\n"},
        {-515, nothing, "EXIT: Fatal Error, ZLV_RC = -515.  Please check the User Manual.\n"},
        {-521, nothing, "EXIT: Fatal Error, ZLV_RC = -521.  Please check the User Manual.\n"},
        {-523, nothing, "EXIT: Derivative check failed.\n"},
        {-524, nothing, "EXIT: Derivative check finished.\n"},
        {-600, nothing, std::string("EXIT: Internal Error.  Please notify ") + ZLV_SUPPORT_ADDRESS + ".\n"},
        {-522, nothing, "EXIT: Unknown termination code -522.\n" + kNotify},
        {-599, nothing, "EXIT: Unknown termination code -599.\n" + kNotify},
        {-601, nothing, "EXIT: Unknown termination code -601.\n" + kNotify},
        {3, nothing, "EXIT: Unknown termination code 3.\n" + kNotify},
    };
    // The whole text is compared, so an extra or missing line fails as well; the return code is
    // added because the loop would otherwise hide which row failed.
    for (const ExitCase &c : table)
        EXPECT_EQ(reportFor(c.rc, c.setup), "\n" + c.lines + kClosing) << "return code " << c.rc;
}

TEST(FinalReport, MultistartLines)
{
    // fstopval DBL_MAX lies beyond objrange, and the line speaks of the best locally optimal
    // solution; in the first row of the table 1e10, which lies within it, gives "optimal or
    // satisfactory" instead. isConvex shows in the EXIT line, not in the multistart line.
    EXPECT_EQ(reportFor(0, [](ZLV_context *c) { c->ms_enable = 1; c->objrange = 1e20; c->fstopval = DBL_MAX; c->isConvex = 1; }),
              "\nMULTISTART: Best locally optimal solution is returned.\n"
              "EXIT: Optimal solution found.\n" + kClosing);
    EXPECT_EQ(reportFor(-400, [](ZLV_context *c) { c->ms_enable = 1; c->msFeasibleFound = 1; }),
              "\nMULTISTART: Best feasible solution estimate is returned.\n"
              "EXIT: Iteration limit reached. Current point is feasible.\n" + kClosing);
    EXPECT_EQ(reportFor(-410, [](ZLV_context *c) { c->ms_enable = 1; }),
              "\nMULTISTART: Least infeasible point is returned.\n"
              "EXIT: Iteration limit reached. Current point is infeasible.\n" + kClosing);
}

TEST(FinalReport, MixedIntegerAndSilentInstancesPrintAlmostNothing)
{
    // For a mixed-integer instance the EXIT line and the closing rule are left out; the blank line
    // remains, and so does the multistart line in the next case. With outlev 0 even the blank line
    // goes.
    EXPECT_EQ(reportFor(0, [](ZLV_context *c) { c->isMip = 1; }), "\n");
    EXPECT_EQ(reportFor(-406, [](ZLV_context *c) { c->isMip = 1; c->ms_enable = 1; c->msFeasibleFound = 1; }),
              "\nMULTISTART: Best feasible solution estimate is returned.\n");
    EXPECT_EQ(reportFor(-502, [](ZLV_context *c) { c->outlev = 0; }), "");
}

TEST(FinalReport, StatisticsAndVectors)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    ctx->out_hints = 0;
    ctx->numIters = 12;
    ctx->numCGiters = 3;
    ctx->numFCevals = 14;
    ctx->numGAevals = 13;
    ctx->numHevals = 12;
    ctx->hessoptInUse = 1;
    ctx->isConvex = 1;
    ctx->outlev = 5;
    const double x[] = {1.5, -2.0};
    // The absolute errors and their scales give the relative errors expected below: 1e-8 / 2.0 =
    // 5e-9 for feasibility and 4e-7 / 4.0 = 1e-7 for optimality. The last argument, 1, asks for
    // the statistics.
    printFinal(ctx, 0, 0, 2, 0, x, 3.25, 1e-8, 2.0, 4e-7, 4.0, nullptr, nullptr, 1);
    const std::string &t = out.text;
    // One long fragment rather than many short ones, so that the order of the lines is checked and
    // nothing can slip in between them. It stops before the first time value, which differs from
    // run to run.
    EXPECT_NE(t.find("EXIT: Optimal solution found.\n"
                     "\n"
                     "Final Statistics\n"
                     "----------------\n"
                     "Final objective value               =   3.25000000000000e+00\n"
                     "Final feasibility error (abs / rel) =   1.00e-08 / 5.00e-09\n"
                     "Final optimality error  (abs / rel) =   4.00e-07 / 1.00e-07\n"
                     "# of iterations                     =         12 \n"
                     "# of CG iterations                  =          3 \n"
                     "# of function evaluations           =         14\n"
                     "# of gradient evaluations           =         13\n"
                     "# of Hessian evaluations            =         12\n"
                     "Total program time (secs)           =  "),
              std::string::npos);
    EXPECT_NE(t.find("Time spent in evaluations (secs)    =  "), std::string::npos);
    EXPECT_NE(t.find("\nSolution Vector\n---------------\n"
                     "x[       0] =   1.50000000000e+00\n"
                     "x[       1] =  -2.00000000000e+00\n"
                     "\n" + kRule + "\n\n"),
              std::string::npos);

    /* Level 6 with m = 0: variables with their bound multipliers only. */
    out.text.clear();
    ctx->outlev = 6;
    // With m = 0 the bound multipliers start at index 0, so x[0] is printed beside lambda[0].
    const double lambda[] = {0.5, 0.0};
    printFinal(ctx, 0, 0, 2, 0, x, 3.25, 0.0, 1.0, 0.0, 1.0, nullptr, lambda, 0);
    EXPECT_EQ(out.text.find("Constraint Vector"), std::string::npos);
    EXPECT_NE(out.text.find("x[       0] =   1.50000000000e+00,   lambda[       0] =   5.00000000000e-01\n"),
              std::string::npos);

    /* Level 6 with constraints and names. */
    out.text.clear();
    const double c[] = {7.0};
    // Multipliers of the constraints come first, then those of the variables: with m = 1, entry 0
    // belongs to the constraint and variable i has entry 1 + i, so alpha is printed with lambda[1]
    // = 0.5.
    const double lambda2[] = {-1.0, 0.5, 0.0};
    // Writable arrays, because the name tables hold plain char pointers, to which C++ does not
    // convert a string literal.
    char n0[] = "alpha", n1[] = "beta", c0[] = "budget";
    char *varNames[] = {n0, n1};
    char *conNames[] = {c0};
    ctx->varNames = varNames;
    ctx->conNames = conNames;
    printFinal(ctx, 0, 0, 2, 1, x, 3.25, 0.0, 1.0, 0.0, 1.0, c, lambda2, 0);
    // The names live on this test's stack and were only lent to the context; the pointers are
    // taken back so that neither later reports nor ZLV_free can reach them.
    ctx->varNames = nullptr;
    ctx->conNames = nullptr;
    // Names are right-aligned in 15 columns: nine blanks before the six letters of budget, ten
    // before the five of alpha below.
    EXPECT_NE(out.text.find("\nConstraint Vector \t\t     Lagrange Multipliers\n"
                            "----------------- \t\t     ---------------------\n"
                            "         budget =   7.00000000000e+00,  lambda[       0] =  -1.00000000000e+00\n"),
              std::string::npos);
    EXPECT_NE(out.text.find("          alpha =   1.50000000000e+00,  lambda[       1] =   5.00000000000e-01\n"),
              std::string::npos);

    /* A least-squares model counts residuals and Jacobians; Hessian-vector
     * products replace the Hessian count in mode 5. */
    out.text.clear();
    ctx->outlev = 2;
    // The counts 14 and 13 still stand from the first report of this test; isLsq changes their
    // labels. numHevals is still 12 as well, but in mode 5 the line that follows must show
    // numHVevals, 21.
    ctx->isLsq = 1;
    ctx->hessoptInUse = 5;
    ctx->numHVevals = 21;
    printFinal(ctx, 0, 0, 0, 0, nullptr, 0.0, 0.0, 1.0, 0.0, 1.0, nullptr, nullptr, 1);
    EXPECT_NE(out.text.find("# of residual evaluations           =         14\n"
                            "# of Jacobian evaluations           =         13\n"
                            "# of Hessian-vector product evals   =         21\n"),
              std::string::npos);
    ZLV_free(&ctx);
}

TEST(FinalReport, HintsFollowTheirConditions)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);

    // A new context meets none of the conditions, which shows that the hints below come from the
    // fields set for them.
    printHints(ctx);
    EXPECT_EQ(out.text, "");

    ctx->stoppedOnFinDiffError = 1;
    ctx->numConesIdentified = 2;
    ctx->bar_conic_enable = 0;
    printHints(ctx);
    EXPECT_EQ(out.text,
              "\nHINT: Stopped because error in finite-difference gradient approximation exceeds\n"
              "      optimality tolerance.  Use findiff_terminate option to control\n"
              "      termination when using finite-differencing.\n"
              "\nHINT: Cone constraints were identified, but option bar_conic_enable=0.\n"
              "      Setting bar_conic_enable=1 may improve performance.\n");

    /* Least-squares shape: constant objective and only equalities. */
    out.text.clear();
    ctx->stoppedOnFinDiffError = 0;
    ctx->numConesIdentified = 0;
    ctx->pre_objType = -1;
    ctx->numEqCons = 3;
    printHints(ctx);
    EXPECT_NE(out.text.find("HINT: The problem seems to be a least-squares model"), std::string::npos);
    out.text.clear();
    // Complementarity constraints alone silence the hint: the objective type and the equalities
    // still have the least-squares shape.
    ctx->hasComplementarity = 1;
    printHints(ctx);
    EXPECT_EQ(out.text, "");
    ctx->pre_objType = 1;

    /* A non-convex QP that did not end optimally, with a convexity check
     * that took most of the run. */
    ctx->isQP = 1;
    ctx->convex = -1;
    ctx->returnCode = -400;
    // So large a time for the convexity check that its share of the run is high however long the
    // test itself has taken.
    ctx->timers->wallTotal[47] = 1e12f;
    printHints(ctx);
    EXPECT_NE(out.text.find("HINT: Zelvio spent "), std::string::npos);
    EXPECT_NE(out.text.find("HINT: The problem appears to be a non-convex QP or QCQP."), std::string::npos);
    out.text.clear();
    ctx->timers->wallTotal[47] = 0.0f;
    // Two hints go at once, the first through the zero time above and the second through this
    // field, while the problem is still a non-convex QP that ended with -400.
    ctx->ncvxQcqpInitInUse = 1;
    printHints(ctx);
    EXPECT_EQ(out.text, "");
    ctx->isQP = 0;

    /* Mixed-integer paragraphs. */
    ctx->isMip = 1;
    // Method 1 without multistart gives the hint on non-convexity; method 3 further down gives the
    // one on MISQP.
    ctx->mip_method = 1;
    ctx->mip_multistart = 0;
    printHints(ctx);
    EXPECT_NE(out.text.find("HINT: The problem may be a non-convex mixed-integer problem.  Set\n"), std::string::npos);
    out.text.clear();
    ctx->mip_method = 3;
    printHints(ctx);
    EXPECT_NE(out.text.find("HINT: The MISQP algorithm is just a heuristic for mixed-integer problems.\n"),
              std::string::npos);
    ZLV_free(&ctx);
}

TEST(FinalReport, HintsInTheReportOnlyWhenAskedFor)
{
    // The finite-difference condition is met in both calls, so out_hints alone decides whether the
    // hint appears.
    auto withHint = [](int hints) {
        return reportFor(0, [hints](ZLV_context *c) { c->out_hints = hints; c->stoppedOnFinDiffError = 1; });
    };
    EXPECT_NE(withHint(1).find("HINT: Stopped because"), std::string::npos);
    EXPECT_EQ(withHint(0).find("HINT"), std::string::npos);
}

} // namespace
