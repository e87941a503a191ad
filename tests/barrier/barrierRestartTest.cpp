/* barrierRestartTest.cpp -- restarts of the interior-point method (none
 * with restarts 0, the infeasible-end rule, the iteration rule, the
 * complementarity heuristic) and the watchdog's save and restore. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barrier/barrierRestart.h"
#include "barrierTestSupport.h"

using bartest::Instance;
using bartest::kInf;
using bartest::Problem;
using bartest::diskAndLine;

namespace {

/* Whole solves and the restarts they made: restarts 0 makes none of any
 * kind; left automatic, an infeasible end of a problem with a nonlinear
 * constraint restarts up to twice; restarts_maxit restarts every run after
 * that many iterations until the allowed number is used, and the last run
 * still reaches HS71's published optimum 17.0140173. */
TEST(BarrierRestart, RestartsMadeBySolves)
{
    struct Case {
        const char *name;
        Problem (*make)();
        std::vector<std::pair<const char *, int>> options;
        int restarts;       /* restarts made */
        bool optimal;       /* ends at the optimum, else infeasible */
    };
    const Case cases[] = {
        {"restarts 0, infeasible", diskAndLine, {{"restarts", 0}}, 0, false},
        {"restarts 0, restarts_maxit 3", bartest::hs71, {{"restarts", 0}, {"restarts_maxit", 3}}, 0, true},
        {"automatic, infeasible", diskAndLine, {}, 2, false},
        {"restarts 2, restarts_maxit 3", bartest::hs71, {{"restarts", 2}, {"restarts_maxit", 3}}, 2, true},
        {"restarts 5, restarts_maxit 3", bartest::hs71, {{"restarts", 5}, {"restarts_maxit", 3}}, 5, true},
    };
    for (const Case &c : cases) {
        /* What is printed must not change the solve: the same restarts and
         * iterations silent as at the default output level. */
        int iterations[2] = {-1, -1};
        for (int outlev : {0, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", outlev " + std::to_string(outlev));
            Instance inst(c.make());
            for (const auto &[name, value] : c.options) inst.intOption(name, value);
            inst.intOption("outlev", outlev);
            const int rc = ZV_solve(inst.ctx);
            double obj = NAN;
            ZV_get_obj_value(inst.ctx, &obj);
            if (c.optimal) {
                EXPECT_EQ(rc, 0) << inst.out.text;
                EXPECT_NEAR(obj, 17.0140173, 1e-6);
            } else {
                EXPECT_GE(rc, -205) << inst.out.text;
                EXPECT_LE(rc, -200) << inst.out.text;
            }
            printf("%s, outlev %d: code %d, %d restarts\n", c.name, outlev, rc, inst.ctx->bar.restartCount);
            EXPECT_EQ(inst.ctx->bar.restartCount, c.restarts);
            ZV_get_number_iters(inst.ctx, &iterations[outlev == 0 ? 0 : 1]);
        }
        EXPECT_EQ(iterations[0], iterations[1]) << c.name;
    }
}

/* The complementarity heuristic fixes the smaller variable of each pair
 * (on a tie the second) and drops the pairs; it needs more than 10
 * iterations and a point feasible within 1e-4. */
TEST(BarrierRestart, ComplementarityHeuristicFixesTheSmallerVariable)
{
    for (double x0 : {0.8, 0.6, 0.4}) {
        Instance inst(bartest::complementarityPair());
        ZLV_context *ctx = inst.ctx;
        inst.intOption("bar_mpec_heuristic", 1);
        inst.intOption("restarts", 1);
        inst.prepare();
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        ASSERT_EQ(ctx->numCompCons, 1);
        const int32_t a = ctx->ccIndexList1[0], b = ctx->ccIndexList2[0];
        ctx->pre_x[a] = x0;
        ctx->pre_x[b] = 0.6;
        ctx->numIters = 10;
        ctx->absFeasError = 0.0;
        ctx->returnCode = 0;
        EXPECT_EQ(barrierRestartTest(ctx), 0) << "10 iterations are not enough";
        ctx->numIters = 11;
        EXPECT_EQ(barrierRestartTest(ctx), 1);
        const int32_t fixed = x0 >= 0.6 ? b : a;
        EXPECT_EQ(ctx->pre_xLoBnds[fixed], 0.0);
        EXPECT_EQ(ctx->pre_xUpBnds[fixed], 0.0);
        EXPECT_EQ(ctx->pre_x[fixed], 0.0);
        EXPECT_EQ(ctx->numCompCons, 0);
        EXPECT_EQ(ctx->barSwitchState, 1);
        EXPECT_EQ(ctx->strat_warm_start, 1);
        EXPECT_EQ(ctx->bar.restartCount, 1);
        /* The one allowed restart is used. */
        EXPECT_EQ(barrierRestartTest(ctx), 0);
        ctx->restartRequested = 0;
    }
}

/* The watchdog saves the iterate and step of a failed direct trial and puts
 * them back exactly, with the step marked direct at full length; it does
 * not start before five consecutive CG-or-backtracked steps. */
TEST(BarrierRestart, WatchdogSavesAndRestoresExactly)
{
    Instance inst(bartest::hs71());
    ZLV_context *ctx = inst.ctx;
    inst.intOption("bar_watchdog", 1);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    for (int32_t i = 0; i < P; ++i) b.barStep[i] = 0.01 * (i + 1);
    for (int32_t r = 0; r < R; ++r) b.barLambdaStep[r] = -0.02 * (r + 1);
    b.barDirectStep = 1;
    ctx->numIters = 3;
    b.barWatchdogRun = 4;
    EXPECT_EQ(watchdogSave(ctx), 0);
    b.barWatchdogRun = 5;
    const std::vector<double> x(ctx->barPrimalWork, ctx->barPrimalWork + P), lambda(b.barLambda, b.barLambda + R);
    const std::vector<double> c(b.barC, b.barC + R), step(b.barStep, b.barStep + P);
    const std::vector<double> lambdaStep(b.barLambdaStep, b.barLambdaStep + R), grad(b.barGrad, b.barGrad + P);
    const double obj = b.barObj, delta = b.barDelta;
    ASSERT_EQ(watchdogSave(ctx), 1);
    EXPECT_EQ(b.watchdogCount, 1);
    EXPECT_EQ(b.barWatchdogRun, 0);
    /* The watchdog's step moves everything. */
    for (int32_t i = 0; i < P; ++i) {
        ctx->barPrimalWork[i] += 1.0;
        b.barStep[i] = 7.0;
        b.barGrad[i] = -3.0;
    }
    for (int32_t r = 0; r < R; ++r) b.barLambda[r] = b.barC[r] = b.barLambdaStep[r] = 5.0;
    b.barObj = 1e9;
    b.barDelta = 1e-3;
    b.barDirectStep = 0;
    b.barAlphaLS = 0.25;
    watchdogRestore(ctx);
    EXPECT_EQ(std::vector<double>(ctx->barPrimalWork, ctx->barPrimalWork + P), x);
    EXPECT_EQ(std::vector<double>(b.barStep, b.barStep + P), step);
    EXPECT_EQ(std::vector<double>(b.barGrad, b.barGrad + P), grad);
    EXPECT_EQ(std::vector<double>(b.barLambda, b.barLambda + R), lambda);
    EXPECT_EQ(std::vector<double>(b.barC, b.barC + R), c);
    EXPECT_EQ(std::vector<double>(b.barLambdaStep, b.barLambdaStep + R), lambdaStep);
    EXPECT_EQ(b.barObj, obj);
    EXPECT_EQ(b.barDelta, delta);
    EXPECT_EQ(b.barDirectStep, 1);
    EXPECT_EQ(b.barAlphaLS, 1.0);
    /* Never for a problem whose constraints are all linear. */
    b.barWatchdogRun = 5;
    ctx->allConsLinear = 1;
    EXPECT_EQ(watchdogSave(ctx), 0);
}

} // namespace
