/*
 * slqpLpStepTest.cpp -- the trust-region LP step on real instances: an LP
 * takes one solve and no steering, a step without elastic columns that
 * leaves rows violated is solved again in the elastic form within the same
 * call, the penalty stops at its cap, and the parametric search's start
 * rules (the model test, the radius limits) as a table, and a failed LP
 * solve that never moves the iterate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "activeset/slqpLp.h"
#include "activeset/slqpLoop.h"
#include "activeset/slqpLpStep.h"
#include "state/slqpState.h"
#include "slqpTestSupport.h"

using namespace slqptest;

TEST(ActiveSetLpStep, ModelTest)
{
    struct Case {
        double q0, lin, quad;
        bool passes;
    };
    /* q <= q0 - 0.1 max(0, q0 - l). */
    const Case cases[] = {
        {2.0, 0.0, 1.8, true},  /* exactly a tenth of the linear decrease */
        {2.0, 0.0, 1.81, false},
        {2.0, 3.0, 2.0, true},  /* the linear model rises: q <= q0 is enough */
        {2.0, 3.0, 2.01, false},
    };
    for (const Case &c : cases) EXPECT_EQ(slqpLpModelTest(c.q0, c.lin, c.quad), c.passes) << c.quad;
}

TEST(ActiveSetLpStep, LpProblemTakesOneSolve)
{
    Instance inst([](ZLV_context *ctx) {
        ASSERT_EQ(ZV_load_mps_file(ctx, (std::string(zvproblems::sampleDataDir()) + "/afiro.mps").c_str()), 0);
    });
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    ASSERT_TRUE(ctx->isLP);
    ASSERT_EQ(inst.guarded([&] {
                  slqpBuildLp(ctx, s.slqpLpPenaltyMode);
                  return slqpLpStep(ctx);
              }),
              0);
    EXPECT_EQ(s.slqpLpPenaltyMode, 0);
    EXPECT_EQ(s.slqpSteerSolves, 1);
    EXPECT_EQ(s.numLpSubproblems, 1);
    EXPECT_EQ(s.slqpLpLinFeasible, 1);
    EXPECT_EQ(s.slqpLpInfeas, 0.0);
    EXPECT_EQ(s.slqpLpStatus, SLQP_LP_OPTIMAL);
}

TEST(ActiveSetLpStep, HardRowsLeftViolatedGoElasticInTheSameCall)
{
    /* HS71 starts away from its equality row; a small box cannot reach it,
     * so the step of the LP without elastic columns (infeasible) is solved
     * again with them. */
    Instance inst(collectionProblem("hs071"));
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpLpTrustRadius = 1e-3;
    ASSERT_EQ(inst.guarded([&] {
                  slqpBuildLp(ctx, 0);
                  return slqpLpStep(ctx);
              }),
              0);
    EXPECT_EQ(s.slqpLpPenaltyMode, 1);
    EXPECT_GE(s.numLpSubproblems, 2);
    EXPECT_EQ(s.slqpLpLinFeasible, 0);
    EXPECT_GT(s.slqpLpInfeas, 0.0);
    EXPECT_LE(s.slqpLpStepNorm, 1e-3 * (1 + 1e-12));
}

TEST(ActiveSetLpStep, PenaltyNeverPassesItsCap)
{
    for (double nu : {1e19, 1e20}) {
        SCOPED_TRACE(nu);
        Instance inst(collectionProblem("hs071"));
        inst.prepare();
        ASSERT_EQ(inst.init(), 1) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        ZLV_slqp_state &s = ctx->slqp;
        s.slqpLpTrustRadius = 1e-3;
        ctx->stepRadius = nu;
        ASSERT_EQ(inst.guarded([&] {
                      slqpBuildLp(ctx, 1);
                      return slqpLpStep(ctx);
                  }),
                  0);
        EXPECT_LE(ctx->stepRadius, 1e20);
        if (nu == 1e20) {
            /* At the cap the first pass stops. */
            EXPECT_EQ(s.slqpSteerCase, 5);
            EXPECT_EQ(s.slqpSteerSolves, 1);
        }
    }
}

TEST(ActiveSetLpStep, ParametricSearchStart)
{
    struct Case {
        const char *what;
        double q0, lin, quad, r, Delta;
        bool active;
        int direction;
        double radius;
    };
    const Case cases[] = {
        {"passes inside Delta: doubles", 2.0, 0.0, 1.0, 0.5, 4.0, true, 1, 1.0},
        {"passes, doubling capped at Delta", 2.0, 0.0, 1.0, 3.0, 4.0, true, 1, 4.0},
        {"passes at Delta: no search", 2.0, 0.0, 1.0, 4.0, 4.0, false, -1, 4.0},
        {"fails: halves", 2.0, 0.0, 1.9, 0.5, 4.0, true, -1, 0.25},
        {"fails at the smallest radius: no search", 2.0, 0.0, 1.9, 1e-6, 4.0, false, -1, 1e-6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst(collectionProblem("hs071"));
        inst.prepare();
        ASSERT_EQ(inst.init(), 1) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        ZLV_slqp_state &s = ctx->slqp;
        ASSERT_EQ(inst.guarded([&] {
                      slqpBuildLp(ctx, 1);
                      return 0;
                  }),
                  0);
        s.slqpParametric = s.slqpParamActive = 1;
        s.slqpModelAtZero = c.q0;
        s.slqpLinModelLp = c.lin;
        s.slqpQuadModelLp = c.quad;
        s.slqpLpTrustRadius = c.r;
        s.slqpTrustRadius = c.Delta;
        ASSERT_EQ(inst.guarded([&] {
                      slqpAdjustLpRadius(ctx);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(s.slqpParamActive != 0, c.active);
        EXPECT_DOUBLE_EQ(s.slqpLpTrustRadius, c.radius);
        if (c.active) {
            EXPECT_EQ(s.slqpParamDirection, c.direction);
            EXPECT_EQ(s.slqpLpSolveInIter, 2);
            EXPECT_DOUBLE_EQ(s.slqpTauPlp, c.radius / c.r);
            /* The box of the step columns follows the new radius. */
            for (int32_t j = 0; j < ctx->pre_n; ++j)
                EXPECT_LE(s.slqpLpColUp[j] - s.slqpLpColLo[j], 2 * c.radius * (1 + 1e-12));
        }
    }
}

/* An LP solve that stops at its iteration limit gives no step: the run
 * ends by the LP rule of the termination test at the start point, never at
 * a point the unfinished simplex left behind. */
TEST(ActiveSetLpStep, FailedLpSolveNeverMovesTheIterate)
{
    Instance inst([](ZLV_context *ctx) {
        ASSERT_EQ(ZV_load_mps_file(ctx, (std::string(zvproblems::sampleDataDir()) + "/afiro.mps").c_str()), 0);
    });
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    const std::vector<double> x0(s.slqpX, s.slqpX + ctx->pre_n);
    s.lpMaxIters = 1;
    EXPECT_EQ(inst.guarded([&] {
                  slqpMainLoop(ctx);
                  return 0;
              }),
              0);
    EXPECT_EQ(s.slqpLpStatus, SLQP_LP_LIMIT);
    EXPECT_LT(ctx->returnCode, 0);
    EXPECT_EQ(std::vector<double>(s.slqpX, s.slqpX + ctx->pre_n), x0);
    EXPECT_EQ(std::vector<double>(ctx->pre_x, ctx->pre_x + ctx->pre_n), x0);
}
