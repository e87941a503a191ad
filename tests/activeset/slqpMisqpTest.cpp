/*
 * slqpMisqpTest.cpp -- the mixed-integer SQP mode of the SQP loop, called
 * directly: the rounding table, the code mappings, the Hessian rescale,
 * and on a small instance (x0 integer in [0, 5], x1 continuous in [0, 5],
 * minimise (x0 - 1.4)^2 + (x1 - 2.6)^2 subject to 1 <= x0 + x1 <= 3.5,
 * start (0, 0) infeasible) the incumbent store, the iteration line, the
 * end-of-run rules and the restore at the end of a run.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "activeset/slqpMisqp.h"
#include "presolve/presolveDriver.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

/* ---- Rounding ----------------------------------------------------------------- */

struct RoundCase {
    const char *what;
    int type;
    double lo, up, x;
    double expect;
    // Return value expected from roundIntegerVars: 1 when x had to move, and 1 as well in the call
    // that only reports the move.
    int changed;
};

TEST(SlqpMisqpRound, Table)
{
    // Each expected value follows from two steps: clamp x into [lo, up], then take the nearer of
    // floor and ceiling, with ties going down and a neighbour outside the bounds ruled out. For
    // 7.6 in [0, 7.5] the clamp gives 7.5 and the rounding 7. For 2.5 in [2.2, 10] the floor 2 is
    // below the bound, so the result is 3. The tie at -2.5 gives -3, so "down" means towards minus
    // infinity, not towards zero.
    const RoundCase cases[] = {
        {"tie goes down", 1, 0, 10, 2.5, 2, 1},
        {"clamped to the lower bound first", 1, 3, 10, 2.5, 3, 1},
        {"ceiling nearer", 1, 0, 10, 2.6, 3, 1},
        {"floor nearer", 1, 0, 10, 2.4, 2, 1},
        {"floor below the bound: ceiling", 1, 2.2, 10, 2.5, 3, 1},
        {"ceiling above the bound: floor", 1, 0, 2.9, 2.8, 2, 1},
        {"clamped to a fractional upper bound, then rounded", 1, 0, 7.5, 7.6, 7, 1},
        {"binary", 2, 0, 1, 0.5, 0, 1},
        {"integral value", 1, 0, 10, 3.0, 3, 0},
        {"negative tie goes down", 1, -10, 10, -2.5, -3, 1},
        {"continuous left alone", 0, 0, 10, 2.5, 2.5, 0},
        {"continuous below its bound", 0, 0, 10, -1.0, 0, 1},
        {"continuous above its bound", 0, 0, 10, 12.0, 10, 1},
    };
    for (const RoundCase &c : cases) {
        double x = c.x;
        EXPECT_EQ(roundIntegerVars(nullptr, 1, 1, &c.type, &c.lo, &c.up, &x), c.changed) << c.what;
        // Exact comparison is right here: every expected value is an integer, a bound or the
        // untouched input, so no rounding error enters.
        EXPECT_EQ(x, c.expect) << c.what;
        /* apply 0 reports the same and leaves the value. */
        double y = c.x;
        EXPECT_EQ(roundIntegerVars(nullptr, 0, 1, &c.type, &c.lo, &c.up, &y), c.changed) << c.what;
        EXPECT_EQ(y, c.x) << c.what;
    }
    /* A vector: one change anywhere flags the whole call; no types means
     * every variable is continuous. */
    const int types[3] = {0, 1, 2};
    const double lo[3] = {0, 0, 0}, up[3] = {5, 5, 1};
    // Already consistent with its types: 1.5 is continuous, 2.0 and 1.0 are integral. The call
    // must therefore report 0, and only the later 0.7 in the binary entry turns the result to 1.
    double x[3] = {1.5, 2.0, 1.0};
    EXPECT_EQ(roundIntegerVars(nullptr, 1, 3, types, lo, up, x), 0);
    x[2] = 0.7;
    EXPECT_EQ(roundIntegerVars(nullptr, 1, 3, types, lo, up, x), 1);
    EXPECT_EQ(x[2], 1.0);
    // The last two entries would be rounded under the types above. With a null type array they
    // only have to respect their bounds, which they do.
    double z[3] = {1.5, 2.5, 0.5};
    EXPECT_EQ(roundIntegerVars(nullptr, 1, 3, nullptr, lo, up, z), 0);
}

TEST(SlqpMisqpCodes, Mapping)
{
    // The two mappings are applied one after the other in a run, so a code changed by the first
    // must survive the second: -410 becomes -400 in the end-of-run rules and slqpFinish leaves
    // -400 alone. Codes such as -413 pass the first stage unchanged and become -403 only in the
    // second.
    const int rule[][3] = {
        /* code, mapped in the end-of-run rules, mapped by slqpFinish */
        {-412, -402, -402}, {-411, -401, -401}, {-410, -400, -400}, {-202, -102, -102}, {-201, -101, -101},
        {-413, -413, -403}, {-415, -415, -403}, {-416, -416, -403}, {-200, -200, -403}, {-205, -205, -403},
        {-299, -299, -403}, {-300, -300, -300}, {-400, -400, -400}, {-404, -404, -404}, {0, 0, 0},
        {-102, -102, -102}, {-502, -502, -502}, {-198, -198, -198},
    };
    for (const auto &r : rule) {
        EXPECT_EQ(misqpMapCode(r[0], 0), r[1]) << r[0];
        EXPECT_EQ(misqpMapCode(r[0], 1), r[2]) << r[0];
    }
}

TEST(SlqpMisqpHessian, RescaleOnlyADenseQuasiNewtonHessianLargerThanTheGradient)
{
    // Value-initialised rather than created through the API; the loop sets just the Hessian option
    // on it.
    ZLV_context ctx{};
    struct Case {
        int hessopt;
        double g;
        int changed;
        double factor;
    } cases[] = {
        {2, 4.0, 1, 0.2},  /* b = 10 > t = 2: scaled by t/b */
        {3, 4.0, 1, 0.2},  /* SR1 alike */
        {1, 4.0, 0, 1.0},  /* exact Hessian: never */
        {6, 4.0, 0, 1.0},  /* limited memory: no dense matrix */
        {2, 40.0, 0, 1.0}, /* b <= t */
        {2, 1e-9, 0, 1.0}, /* t too small */
    };
    for (const Case &c : cases) {
        ctx.hessoptInUse = c.hessopt;
        // The three stored entries of a symmetric 2x2 matrix. It is rebuilt for each case because
        // the call scales it in place.
        double H[3] = {10.0, -1.0, 4.0};
        // An impossible start value, so the check below proves that the factor is written as 1
        // even when nothing is scaled.
        double factor = -1.0;
        EXPECT_EQ(slqpRescaleHessian(&ctx, 2, H, c.g, &factor), c.changed) << c.hessopt << " " << c.g;
        EXPECT_DOUBLE_EQ(factor, c.factor);
        EXPECT_DOUBLE_EQ(H[0], 10.0 * c.factor);
        EXPECT_DOUBLE_EQ(H[1], -1.0 * c.factor);
    }
}

/* ---- The instance --------------------------------------------------------------- */

void buildSmall(ZLV_context *ctx)
{
    // ASSERT_EQ returns from the enclosing function, which must therefore be void; a failure here
    // leaves the builder but does not by itself stop its caller.
    ASSERT_EQ(ZV_add_vars(ctx, 2, nullptr), 0);
    const double lo[2] = {0, 0}, up[2] = {5, 5}, x0[2] = {0, 0};
    ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
    ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
    ASSERT_EQ(ZV_add_cons(ctx, 1, nullptr), 0);
    // The unconstrained minimum (1.4, 2.6) has row value 4 and is cut off by the upper limit. With
    // x0 integer the best point is (1, 2.5), on that limit, with objective 0.16 + 0.01 = 0.17.
    const double cl = 1.0, cu = 3.5;
    ASSERT_EQ(ZV_set_con_lobnds_all(ctx, &cl), 0);
    ASSERT_EQ(ZV_set_con_upbnds_all(ctx, &cu), 0);
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 0, 1, 1.0), 0);
    // The square is entered expanded: x0^2 + x1^2 - 2.8 x0 - 5.2 x1 + 8.72, where 8.72 = 1.4^2 +
    // 2.6^2. It must stay equal to objective() below, which the tests use for their expected
    // values.
    ASSERT_EQ(ZV_add_obj_quadratic_term(ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(ZV_add_obj_quadratic_term(ctx, 1, 1, 1.0), 0);
    ASSERT_EQ(ZV_add_obj_linear_term(ctx, 0, -2.8), 0);
    ASSERT_EQ(ZV_add_obj_linear_term(ctx, 1, -5.2), 0);
    ASSERT_EQ(ZV_add_obj_constant(ctx, 8.72), 0);
    ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, x0), 0);
}

double objective(double x0, double x1)
{
    return (x0 - 1.4) * (x0 - 1.4) + (x1 - 2.6) * (x1 - 2.6);
}

/* The small instance in MISQP mode after slqpInitialize, x0 integer. */
class Misqp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With presolve and scaling off, the user form and the internal form of a point have the
        // same numbers; iterate() relies on this when it writes one pair into both.
        inst.intOption("presolve", 0);
        inst.intOption("scale", 0);
        inst.prepare();
        ctx = inst.ctx;
        // Set by hand between prepare and init, because buildSmall declares no integer variable
        // and init has to find the mixed-integer mode already chosen.
        ctx->isMip = 1;
        ctx->algorithmInUse = 4;
        ASSERT_EQ(inst.init(), 1) << inst.out.text;
        ASSERT_EQ(ctx->slqp.slqpMisqpMode, 1);
        ASSERT_NE(ctx->slqp.slqpBestXMisqp, nullptr);
        // Guards the two writes to pre_xType that follow.
        ASSERT_EQ(ctx->pre_n, 2);
        ctx->pre_xType[0] = 1;
        ctx->pre_xType[1] = 0;
        // Drops what the initialisation printed, so that tests can compare the whole captured text
        // with their own lines.
        inst.out.text.clear();
    }
    /* Offers (x0, x1) in user form. */
    void offer(double x0, double x1)
    {
        // The row value is computed here and handed over with the point, so the store judges
        // feasibility without an evaluation of the model.
        const double x[2] = {x0, x1}, c = x0 + x1;
        inst.guarded([&] {
            misqpUpdateIncumbent(ctx, x, &c, objective(x0, x1));
            return 0;
        });
    }
    /* The iterate of the run becomes (x0, x1), evaluated, in both forms. */
    void iterate(double x0, double x1)
    {
        // Feasibility flag, error measures and counters are not touched; a test that depends on
        // them sets them after this call.
        ZLV_slqp_state &s = ctx->slqp;
        s.slqpX[0] = x0;
        s.slqpX[1] = x1;
        s.slqpObjIterate = objective(x0, x1);
        ctx->app_x[0] = x0;
        ctx->app_x[1] = x1;
        ctx->app_c[0] = x0 + x1;
        ctx->app_obj = s.slqpObjIterate;
    }

    Instance inst{buildSmall};
    ZLV_context *ctx = nullptr;
};

TEST_F(Misqp, StartPointInfeasibleLeavesNoIncumbent)
{
    EXPECT_EQ(ctx->mipHaveIncumbent, 0);
    // DBL_MAX makes the first feasible point win when minimising, whatever its objective.
    EXPECT_EQ(ctx->slqp.slqpBestObjMisqp, DBL_MAX);
}

TEST_F(Misqp, IncumbentStoreKeepsTheBestFeasiblePoint)
{
    // The steps build on each other, since the store carries over from one to the next. The
    // objectives are 0 for the infeasible first point, then 0.52, 2.92 and 0.17, so the stored
    // value goes 0.52, 0.52, 0.17 and stays there.
    struct Step {
        double x0, x1;
        bool have;
        double obj;
    } steps[] = {
        {1.4, 2.6, false, DBL_MAX},                 /* better but infeasible (row 4 > 3.5) */
        {1.0, 2.0, true, objective(1.0, 2.0)},      /* first feasible point */
        {2.0, 1.0, true, objective(1.0, 2.0)},      /* feasible but worse */
        {1.0, 2.5, true, objective(1.0, 2.5)},      /* feasible and better */
        {6.0, 0.0, true, objective(1.0, 2.5)},      /* outside a variable bound */
    };
    for (const Step &st : steps) {
        offer(st.x0, st.x1);
        EXPECT_EQ(ctx->mipHaveIncumbent != 0, st.have) << st.x0 << "," << st.x1;
        if (st.have) {
            EXPECT_DOUBLE_EQ(ctx->mipIncumbentObj, st.obj);
        }
    }
    ASSERT_NE(ctx->mipIncumbentX, nullptr);
    EXPECT_EQ(ctx->mipIncumbentX[0], 1.0);
    EXPECT_EQ(ctx->mipIncumbentX[1], 2.5);
    // 1 + 2.5 lies exactly on the row's upper limit, which still counts as feasible.
    EXPECT_EQ(ctx->slqp.slqpBestCMisqp[0], 3.5);

    /* Maximising: larger is better. */
    ctx->objGoal = 1;
    // The start value has to change sign with the goal, or no point could beat it. The two offers
    // have objectives 0.52 and 4.52, and the larger one must remain.
    ctx->slqp.slqpBestObjMisqp = -DBL_MAX;
    offer(1.0, 2.0);
    offer(0.0, 1.0);
    EXPECT_DOUBLE_EQ(ctx->mipIncumbentObj, objective(0.0, 1.0));
    ctx->objGoal = 0;
}

TEST_F(Misqp, IterationLine)
{
    // Iteration 0 is a multiple of the interval 10, so the first line is printed although the
    // point is infeasible.
    ctx->mip_outlevel = 1;
    ctx->mip_outinterval = 10;
    ZLV_slqp_state &s = ctx->slqp;
    iterate(0.0, 0.0);
    ctx->absFeasError = 1.0;
    ctx->solFeasible = 0;
    ctx->numIters = 0;
    ctx->numFCevals = 1;
    s.slqpStepAccepted = 1;
    inst.guarded([&] {
        misqpPrintIteration(ctx);
        return 0;
    });
    char want[200];
    // Without an incumbent its column is filled with 12 blanks and the step norms are left out.
    std::snprintf(want, sizeof want, "%8u  %8u  %10.2e  %9.2e%12s\n", 0u, 1u, objective(0, 0), 1.0, "");
    EXPECT_EQ(inst.out.text, want);

    /* Not a multiple of the interval, infeasible: nothing. A rejected
     * step: nothing either. */
    inst.out.text.clear();
    ctx->numIters = 3;
    inst.guarded([&] {
        misqpPrintIteration(ctx);
        // 20 is a multiple of the interval, so here the rejected step alone must suppress the
        // line.
        ctx->numIters = 20;
        s.slqpStepAccepted = 0;
        misqpPrintIteration(ctx);
        return 0;
    });
    EXPECT_EQ(inst.out.text, "");

    /* With an incumbent and the step norms; a feasible point prints off
     * the interval. */
    offer(1.0, 2.0);
    iterate(1.0, 2.0);
    ctx->absFeasError = 0.0;
    ctx->solFeasible = 1;
    ctx->numIters = 7;
    ctx->numFCevals = 9;
    s.slqpStepAccepted = 1;
    s.slqpStepNorm = 1.5;
    s.slqpIntStepNorm = 1.0;
    inst.guarded([&] {
        misqpPrintIteration(ctx);
        // At output level 0 the second call adds nothing; the exact comparison below would show a
        // repeated line.
        ctx->mip_outlevel = 0;
        misqpPrintIteration(ctx);
        return 0;
    });
    std::snprintf(want, sizeof want, "%8u  %8u  %10.2e  %9.2e  %10.2e %9.1e %9.1e\n", 7u, 9u, objective(1, 2), 0.0,
                  objective(1, 2), 1.5, 1.0);
    EXPECT_EQ(inst.out.text, want);
}

TEST_F(Misqp, StartRunRoundsAndStopsAtTheFirstFeasiblePointWhenAsked)
{
    ZLV_slqp_state &s = ctx->slqp;
    // Only the internal iterate is moved; 1.6 must be rounded to 2 before the run begins.
    s.slqpX[0] = 1.6;
    inst.guarded([&] { return misqpStartRun(ctx); });
    EXPECT_EQ(s.slqpX[0], 2.0);
    EXPECT_EQ(ctx->returnCode, 0);

    // A feasible point with row value 3, already integral in x0, so the start itself can end the
    // run.
    iterate(1.0, 2.0);
    ctx->mip_terminate = 1;
    EXPECT_EQ(inst.guarded([&] { return misqpStartRun(ctx); }), 1);
    EXPECT_EQ(ctx->returnCode, SLQP_MISQP_FIRST_FEASIBLE);
    EXPECT_EQ(ctx->mipHaveIncumbent, 1);

    /* The same after an iteration: the run ends. */
    ctx->returnCode = 0;
    // Set to running so that the finished state checked below can only come from
    // misqpAfterTermination.
    ctx->solveState = ZLV_STATE_RUNNING;
    EXPECT_EQ(inst.guarded([&] { return misqpAfterTermination(ctx); }), 1);
    EXPECT_EQ(ctx->returnCode, SLQP_MISQP_FIRST_FEASIBLE);
    EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
}

TEST_F(Misqp, TrialPointsAreRoundedAndTheIntegerStepMeasured)
{
    // The integer step is measured after rounding: 2.5 becomes 2 and |2 - 5| = 3, where the
    // unrounded trial would give 2.5.
    ctx->slqp.slqpX[0] = 5.0;
    double trial[2] = {2.5, 2.5};
    misqpRoundTrial(ctx, trial);
    EXPECT_EQ(trial[0], 2.0);
    EXPECT_EQ(trial[1], 2.5);
    EXPECT_EQ(ctx->slqp.slqpIntStepNorm, 3.0);
    // The larger entry belongs to the continuous variable and must not enter the integer norm.
    const double d[2] = {-3.0, 7.0};
    EXPECT_EQ(misqpIntStepNorm(ctx, d), 3.0);
}

/* ---- End-of-run rules --------------------------------------------------------------- */

struct RuleCase {
    const char *what;
    int code;
    int terminated;
    int relaxable;
    int restarts, relaxRounds;
    double x0, x1;          /* the iterate */
    int feasible;
    /* expected */
    int code_;
    // At most one of the two is set in a case; both go with a return code of 0, since the run
    // continues.
    int restartFlag, relaxFlag;
    bool restored;
};

TEST_F(Misqp, EndOfRunRules)
{
    // The incumbent is (1, 2) with objective 0.52 throughout; the iterate (0, 1) is feasible with
    // 4.52, and (3, 3) is infeasible with row value 6. The code -202 stays as it is here, although
    // misqpMapCode would turn it into -102: that change is seen only in misqpFinish. The limit
    // codes -410 and -411 are mapped already at this point, together with the restore.
    const RuleCase cases[] = {
        {"better incumbent, non-relaxable: restart from it", -102, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, false},
        {"optimal stop counts too", 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, false},
        {"restarts used up: relax and round", -102, 0, 0, 5, 0, 0, 1, 1, 0, 0, 1, false},
        {"relaxable: the incumbent never counts as better", -101, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, false},
        {"second relax-and-round needs feasible progress", -202, 0, 1, 0, 1, 3, 3, 0, -202, 0, 0, false},
        {"relax-and-round only for a negative code", 0, 1, 1, 0, 0, 1, 2, 1, 0, 0, 0, false},
        {"relax-and-round rounds used up", -102, 0, 1, 0, 5, 1, 2, 1, -102, 0, 0, false},
        {"limit at an infeasible point: incumbent restored", -410, 0, 1, 0, 0, 3, 3, 0, -400, 0, 0, true},
        {"limit at a worse feasible point: incumbent restored", -402, 0, 1, 0, 0, 0, 1, 1, -402, 0, 0, true},
        {"limit at a feasible point as good: kept", -400, 0, 1, 0, 0, 1, 2, 1, -400, 0, 0, false},
        {"time limit infeasible", -411, 0, 1, 0, 0, 3, 3, 0, -401, 0, 0, true},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.what);
        ZLV_slqp_state &s = ctx->slqp;
        // The context is shared by all cases, so everything the rules read or change is set again
        // in each round. Offering the same point again leaves the incumbent at (1, 2).
        offer(1.0, 2.0);
        iterate(c.x0, c.x1);
        ctx->mip_relaxable = c.relaxable;
        ctx->solFeasible = c.feasible;
        ctx->returnCode = c.code;
        ctx->solveState = ZLV_STATE_RUNNING;
        s.slqpTerminated = c.terminated;
        s.slqpNumRestarts = c.restarts;
        s.slqpNumRelaxRounds = c.relaxRounds;
        s.slqpRestartFromBetterX = s.slqpRelaxAndRound = 0;
        ctx->keepPrevDerivs = 0;
        // Far below the reset value, so that a reset of the radii is visible.
        s.slqpTrustRadius = 1e-3;
        inst.out.text.clear();
        const double f = objective(c.x0, c.x1);
        inst.guarded([&] {
            // Has to come first: its result tells the rules whether the incumbent counts as better
            // than the iterate.
            const int better = misqpBeforeTests(ctx, f);
            misqpEndOfRunRules(ctx, f, better);
            return 0;
        });
        EXPECT_EQ(ctx->returnCode, c.code_);
        EXPECT_EQ(s.slqpRestartFromBetterX, c.restartFlag);
        EXPECT_EQ(s.slqpRelaxAndRound, c.relaxFlag);
        if (c.restartFlag) {
            // The termination is taken back, otherwise the loop would stop instead of restarting;
            // the counter limits how often this can happen.
            EXPECT_EQ(s.slqpTerminated, 0);
            EXPECT_EQ(ctx->solveState, 1);
            EXPECT_EQ(s.slqpNumRestarts, c.restarts + 1);
        }
        if (c.relaxFlag) {
            EXPECT_EQ(s.slqpNumRelaxRounds, c.relaxRounds + 1);
            // The reference is the incumbent's objective 0.52, not the 4.52 of the current
            // iterate.
            EXPECT_DOUBLE_EQ(s.slqpRelaxRefObj, objective(1.0, 2.0));
            EXPECT_DOUBLE_EQ(s.slqpTrustRadius, std::sqrt(2.0) * ctx->delta) << "radii reset";
        }
        EXPECT_EQ(inst.out.text.find("MISQP restoring best incumbent point.\n") != std::string::npos, c.restored);
        // The restore has to reach both forms of the point, its objective and the feasibility
        // flag, which was 0 for the iterate (3, 3).
        if (c.restored) {
            EXPECT_EQ(ctx->app_x[0], 1.0);
            EXPECT_EQ(ctx->app_x[1], 2.0);
            EXPECT_EQ(s.slqpX[0], 1.0);
            EXPECT_EQ(s.slqpX[1], 2.0);
            EXPECT_DOUBLE_EQ(s.slqpObjIterate, objective(1.0, 2.0));
            EXPECT_EQ(ctx->solFeasible, 1);
        }
    }
}

TEST_F(Misqp, RestartFromTheIncumbentBecomesTheTrialPointAndIsSavedAfterwards)
{
    ZLV_slqp_state &s = ctx->slqp;
    offer(1.0, 2.0);
    // Chosen so that the step to the incumbent, (1 - 3, 2 - 0.25) = (-2, 1.75), is exact in binary
    // and can be compared with EXPECT_EQ.
    iterate(3.0, 0.25);
    s.slqpRestartFromBetterX = 1;
    s.slqpTrustRadius = 1e-3;
    ASSERT_EQ(inst.guarded([&] { return misqpPrepareRestart(ctx); }), 1);
    EXPECT_EQ(s.slqpXTrial[0], 1.0);
    EXPECT_EQ(s.slqpXTrial[1], 2.0);
    EXPECT_EQ(s.slqpStep[0], -2.0);
    EXPECT_EQ(s.slqpStep[1], 1.75);
    EXPECT_DOUBLE_EQ(s.slqpStepNorm, std::sqrt(4.0 + 1.75 * 1.75));
    EXPECT_EQ(s.slqpStepNormInf, 2.0);
    EXPECT_EQ(s.slqpIntStepNorm, 2.0);
    EXPECT_DOUBLE_EQ(s.slqpTrustRadius, std::sqrt(2.0) * ctx->delta);
    // The integer radius is rounded down from the trust radius that has just been reset, so the
    // order of the two updates matters.
    EXPECT_DOUBLE_EQ(s.slqpIntTrustRadius, std::floor(s.slqpTrustRadius));

    /* The next termination test clears the flag; without it nothing is
     * prepared. */
    inst.guarded([&] { return misqpBeforeTests(ctx, objective(1.0, 2.0)); });
    EXPECT_EQ(s.slqpRestartFromBetterX, 0);
    EXPECT_EQ(inst.guarded([&] { return misqpPrepareRestart(ctx); }), 0);
}

TEST_F(Misqp, FinishRestoresTheIncumbentAndMapsTheCode)
{
    struct Case {
        int code;
        double x0, x1;
        int feasible;
        int mapped;
        bool message;
    } cases[] = {
        {-202, 3, 3, 0, -102, true},  /* infeasible */
        {-413, 3, 3, 0, -403, true},
        {-205, 3, 3, 0, -403, true},
        {-502, 3, 3, 0, -502, true},  /* failures keep their code */
        {0, 1, 2, 1, 0, false},       /* the incumbent itself */
        {-100, 0, 1, 1, -100, true},  /* feasible, incumbent better by more than the margin */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The incumbent must be (1, 2) in every case, as the point checks at the end of the loop
        // are the same for all of them, including the one where nothing is restored.
        offer(1.0, 2.0);
        iterate(c.x0, c.x1);
        ctx->solFeasible = c.feasible;
        ctx->returnCode = c.code;
        inst.out.text.clear();
        inst.guarded([&] {
            misqpFinish(ctx);
            return 0;
        });
        EXPECT_EQ(ctx->returnCode, c.mapped);
        // A message is expected exactly when the final point is replaced; with the iterate already
        // at the incumbent the run ends silently.
        EXPECT_EQ(!inst.out.text.empty(), c.message) << inst.out.text;
        EXPECT_EQ(ctx->app_x[0], 1.0);
        EXPECT_EQ(ctx->app_x[1], 2.0);
        EXPECT_DOUBLE_EQ(ctx->app_obj, objective(1.0, 2.0));
    }
    /* Without an incumbent nothing changes. */
    ctx->mipHaveIncumbent = 0;
    ctx->returnCode = -202;
    misqpFinish(ctx);
    EXPECT_EQ(ctx->returnCode, -202);
}

} // namespace
