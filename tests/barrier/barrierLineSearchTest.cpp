/*
 * barrierLineSearchTest.cpp -- the line search on one-variable merit
 * functions (no rows: phi is the objective): halving and safeguarded cubic
 * interpolation, the first backtrack after a CG step, the single trial of
 * a CG step, the null step after a watchdog restore, and the weak Wolfe
 * variant, which must end on a trial it accepted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "barrier/barrierLineSearch.h"
#include "barrierStepFixture.h"
#include "linalg/zlvErrorMeasures.h"

namespace {

using bartest::Instance;
using bartest::kInf;
using bartest::Problem;

Problem oneVariable(const char *name, double x0, double (*f)(double), double (*g)(double), double (*h)(double))
{
    Problem p;
    p.name = name;
    p.n = 1;
    p.xLo = {-kInf};
    p.xUp = {kInf};
    p.x0 = {x0};
    p.hess1 = {0};
    p.hess2 = {0};
    p.f = [f](const double *x) { return f(x[0]); };
    p.c = [](const double *, double *) {};
    p.grad = [g](const double *x, double *out) { out[0] = g(x[0]); };
    p.jac = [](const double *, double *) {};
    p.hess = [h](const double *x, double s, const double *, double *H) { H[0] = s * h(x[0]); };
    return p;
}

double quartic(double x)
{
    return x * x * x * x;
}
double quarticSlope(double x)
{
    return 4.0 * x * x * x;
}
double quarticCurvature(double x)
{
    return 12.0 * x * x;
}

/* A direct step d from the start point, with the model's curvature term
 * H d left at 0 so that the prediction is -alpha g'd. */
void directStep(ZLV_context *ctx, double d)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barStep[0] = d;
    b.barHessStep[0] = 0.0;
    b.barDirectStep = 1;
    b.barAlphaP = 1.0;
    b.barAlphaLS = 1.0;
    b.barNumBacktracks = 0;
    b.barMeritFlag = 1;
    b.barLsIterFlag = 0;
    b.barSocUsed = 0;
    b.barStepAccepted = 0;
    b.barStepType = 2;
    b.stepNorm2 = std::fabs(d);
    b.barIterOutcome = 2;
    b.barPhase = 9;
}

TEST(BarrierLineSearch, BacktrackingWithHalvingAndCubicInterpolation)
{
    /* phi = x^4 from x = 1 along d = -4: slope -16; phi(1 - 4a) is 81 at
     * a = 1 and 1 (no decrease) at a = 0.5. */
    const double cubic = cubicInterpolationStep(-16.0, 1.0, 1.0, 0.5, 81.0, 1.0);
    struct Case {
        const char *label;
        int variant, stepType, direct;
        double delta;
        double alpha;
        int backtracks, evals, accepted;
    };
    const Case cases[] = {
        {"halving", 1, 2, 1, 1.0, 0.25, 2, 3, 1},
        {"cubic interpolation from the second backtrack", 2, 2, 1, 1.0, cubic, 2, 3, 1},
        /* After a CG step the first backtrack goes to the trust radius:
         * min(0.5, 0.4 / ||d||). */
        {"first backtrack after a CG step", 2, 1, 1, 0.4, 0.1, 1, 2, 1},
        {"a CG step has one trial", 2, 1, 0, 0.4, 1.0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Instance inst(oneVariable("quartic", 1.0, quartic, quarticSlope, quarticCurvature));
        inst.intOption("linesearch", c.variant);
        steptest::startAt(inst, {1.0});
        ZLV_context *ctx = inst.ctx;
        ZLV_barrier_state &b = ctx->bar;
        ASSERT_EQ(ctx->linesearchInUse, c.variant);
        ASSERT_EQ(b.barNumRows, 0);
        directStep(ctx, -4.0);
        b.barDirectStep = c.direct;
        b.barStepType = c.stepType;
        b.barDelta = c.delta;
        const int32_t evals = ctx->numFCevals;
        int rc = -9;
        ASSERT_EQ(inst.guarded([&] {
            rc = barrierLineSearch(ctx);
            return 0;
        }),
                  0);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ctx->numFCevals - evals, c.evals);
        EXPECT_EQ(b.barNumBacktracks, c.backtracks);
        EXPECT_EQ(b.barIterOutcome, c.accepted ? 1 : 2);
        if (c.accepted) {
            EXPECT_EQ(b.barPhase, 12);
            EXPECT_DOUBLE_EQ(b.barAlphaLS, c.alpha);
            EXPECT_DOUBLE_EQ(b.xTrial[0], 1.0 - 4.0 * c.alpha);
            EXPECT_GE(b.barRatio, 1e-8);
        }
    }
}

TEST(BarrierLineSearch, NullStepAfterEveryBacktrackWhenTheWatchdogRestored)
{
    /* An uphill step fails at every length. */
    for (int restored = 0; restored <= 1; ++restored) {
        SCOPED_TRACE(restored ? "after a watchdog restore" : "plain");
        Instance inst(oneVariable("quartic", 1.0, quartic, quarticSlope, quarticCurvature));
        inst.intOption("linesearch", 1);
        steptest::startAt(inst, {1.0});
        ZLV_context *ctx = inst.ctx;
        ZLV_barrier_state &b = ctx->bar;
        directStep(ctx, 1.0);
        b.barStepAccepted = restored;
        const int32_t evals = ctx->numFCevals;
        ASSERT_EQ(inst.guarded([&] { return barrierLineSearch(ctx); }), 0);
        EXPECT_GE(b.barNumBacktracks, ctx->linesearch_maxtrials);
        EXPECT_EQ(ctx->numFCevals - evals, b.barNumBacktracks + 1 + restored);
        if (restored) {
            EXPECT_EQ(b.barIterOutcome, 1);
            EXPECT_EQ(b.barAlphaLS, 0.0);
            EXPECT_EQ(b.barRatio, 1.0);
            EXPECT_EQ(b.xTrial[0], 1.0);
        } else {
            EXPECT_EQ(b.barIterOutcome, 2);
            EXPECT_DOUBLE_EQ(b.barAlphaLS, std::ldexp(1.0, -b.barNumBacktracks));
        }
    }
}

double wall(double x)
{
    return -x + std::pow(x / 1.5, 20.0);
}
double wallSlope(double x)
{
    return -1.0 + 20.0 / 1.5 * std::pow(x / 1.5, 19.0);
}
double wallCurvature(double x)
{
    return 20.0 * 19.0 / 2.25 * std::pow(x / 1.5, 18.0);
}

TEST(BarrierLineSearch, WolfeSearchEndsOnAnAcceptedTrial)
{
    /* phi = -x + (x/1.5)^20 from 0 along d = 1: length 1 is accepted but
     * still steep (curvature test fails), so the search doubles; length 2
     * hits the wall and fails, and the trials run out. The search goes
     * back to length 1 instead of leaving the failed trial as the new
     * point, and the derivatives of the iterate stay as they were. */
    Instance inst(oneVariable("wall", 0.0, wall, wallSlope, wallCurvature));
    inst.intOption("linesearch", 3);
    inst.intOption("linesearch_maxtrials", 1);
    steptest::startAt(inst, {0.0});
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    ASSERT_EQ(ctx->linesearchInUse, 3);
    directStep(ctx, 1.0);
    const int32_t evals = ctx->numFCevals;
    ASSERT_EQ(inst.guarded([&] { return barrierLineSearch(ctx); }), 0);
    EXPECT_EQ(ctx->numFCevals - evals, 3);
    EXPECT_EQ(b.barIterOutcome, 1);
    EXPECT_EQ(b.barPhase, 12);
    EXPECT_DOUBLE_EQ(b.barAlphaLS, 1.0);
    EXPECT_DOUBLE_EQ(b.xTrial[0], 1.0);
    EXPECT_DOUBLE_EQ(b.objTrial, wall(1.0));
    EXPECT_DOUBLE_EQ(ctx->pre_objGrad[0], -1.0);
    EXPECT_DOUBLE_EQ(ctx->app_objGrad[0], -1.0);
}

} // namespace
