/*
 * barrierMeritTest.cpp -- the merit function's predicted and actual
 * reductions and their ratio on a hand-made state: the penalty chosen by
 * the prediction, the path without constraint rows, the negligible-ratio
 * allowance, the flexible penalty interval and the raise for a step that
 * makes feasibility much worse.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "barrier/barrierMerit.h"
#include "barrierStepFixture.h"

namespace {

using steptest::HandState;
constexpr double kEps = 2.220446049250313e-16;

TEST(BarrierMerit, PredictionWithoutConstraintRows)
{
    /* phi is the barrier objective: g'd = G, d'Hd = w along d = (-1, 0). */
    struct Case {
        const char *label;
        int direct;
        double grad, hess, pred;
    };
    const Case cases[] = {
        {"CG step: -G - w/2", 0, 1.0, 0.5, 1.0 - 0.25},
        {"CG step, zero prediction becomes -eps", 0, 1.0, 2.0, -kEps},
        {"direct step, descent", 1, 1.0, 0.5, 1.0 - 0.25},
        {"direct step, negative curvature: -G", 1, 1.0, -3.0, 1.0},
        {"direct step, ascent: -G - min(w/2, 1000 G)", 1, -1.0, 0.5, -1.0 - 0.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        HandState h(2, 0, 0);
        ZLV_barrier_state &b = *h.b;
        b.barDirectStep = c.direct;
        b.barAlphaLS = 1.0;
        b.barAlphaP = 1.0;
        b.barGrad[0] = c.grad;
        b.barStep[0] = -1.0;
        b.barHessStep[0] = -c.hess;
        b.barMeritFlag = 1;
        h.ctx->stepRadius = 5.0;
        barrierMeritPredict(h.ctx);
        EXPECT_EQ(b.barNu, 0.0);
        EXPECT_DOUBLE_EQ(b.barPredRed, c.pred);
        EXPECT_DOUBLE_EQ(b.barMeritRatio, -c.grad);
        EXPECT_EQ(b.barMeritFlag, 1); /* never cleared without rows */
    }
}

TEST(BarrierMerit, PredictionChoosesThePenalty)
{
    /* One row with c = 2; a direct step cut to alphaP 0.5 predicts
     * ||c|| down by 1; the objective model predicts -3 (G = 3, w < 0), so
     * the penalty must be at least Q = 1.5 * 3 / 1 = 4.5. */
    struct Case {
        const char *label;
        double c, radius, rowNormRef;
        int itersSinceMu, corrections, rule;
        double nu, pred;
        int flag;
    };
    const Case cases[] = {
        {"raised to Q", 2.0, 1.0, 10.0, 1, 0, 1, 4.5, 1.5, 1},
        {"kept when larger", 2.0, 8.0, 10.0, 1, 0, 1, 8.0, 5.0, 1},
        {"new subproblem: down to the reference", 2.0, 100.0, 10.0, 0, 0, 1, 10.0, 7.0, 1},
        /* No ||c|| decrease predicted: the objective model alone, which
         * increases phi here. */
        {"no row decrease", 0.0, 3.0, 10.0, 1, 0, 1, 3.0, -3.0, 0},
        {"huge penalty after correctors", 2.0, 1.0, 10.0, 1, 1, 1, 4.5, 1.5, 1},
        /* Rule 2 predicts with barNuHigh = max(barNuLow, Q). */
        {"flexible interval", 2.0, 1.0, 10.0, 1, 0, 2, 4.5, 6.0 - 3.0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        HandState h(1, 1, 0);
        ZLV_barrier_state &b = *h.b;
        h.ctx->barPenaltyruleInUse = c.rule;
        b.barDirectStep = 1;
        b.barAlphaLS = 1.0;
        b.barAlphaP = 0.5;
        b.barC[0] = c.c;
        b.barGrad[0] = -3.0;
        b.barStep[0] = -1.0;
        b.barHessStep[0] = 1.0; /* w = -1 */
        b.barItersSinceMu = c.itersSinceMu;
        b.barNumCorrections = c.corrections;
        b.barRowNormRef = c.rowNormRef;
        b.barNuLow = 6.0;
        b.barMeritFlag = 1;
        h.ctx->stepRadius = c.radius;
        barrierMeritPredict(h.ctx);
        EXPECT_DOUBLE_EQ(b.barNu, c.nu);
        EXPECT_DOUBLE_EQ(b.barPredRed, c.pred);
        EXPECT_EQ(b.barMeritFlag, c.flag);
        EXPECT_DOUBLE_EQ(b.barMeritRatio, 3.0 / 0.5 - c.nu * c.c);
        if (c.rule == 2) EXPECT_DOUBLE_EQ(b.barNuHigh, 6.0);
        else EXPECT_DOUBLE_EQ(b.barNuLow, c.nu);
    }

    /* Correctors with a required penalty beyond 1e10: the step is unusable. */
    HandState h(1, 1, 0);
    ZLV_barrier_state &b = *h.b;
    b.barDirectStep = 1;
    b.barAlphaLS = 1.0;
    b.barAlphaP = 1e-12;
    b.barC[0] = 1.0;
    b.barGrad[0] = -3.0;
    b.barStep[0] = -1.0;
    b.barHessStep[0] = 1.0;
    b.barItersSinceMu = 1;
    b.barNumCorrections = 2;
    b.barMeritFlag = 1;
    h.ctx->stepRadius = 1.0;
    barrierMeritPredict(h.ctx);
    EXPECT_EQ(b.barMeritFlag, 0);
}

TEST(BarrierMerit, NegligibleReductionsCountAsSuccessFiveTimes)
{
    HandState h(1, 0, 0);
    ZLV_barrier_state &b = *h.b;
    b.barObj = 1.0;
    b.objTrial = 1.0;
    b.barPredRed = kEps;
    for (int k = 1; k <= 6; ++k) {
        barrierMeritActual(h.ctx);
        barrierMeritRatio(h.ctx);
        EXPECT_EQ(b.barActRed, 0.0);
        EXPECT_EQ(b.barRatio, k <= 5 ? 1.0 : 0.0) << "time " << k;
    }
    /* The null step after a watchdog restore is always fine. */
    b.barStepAccepted = 1;
    b.barAlphaLS = 0.0;
    barrierMeritRatio(h.ctx);
    EXPECT_EQ(b.barRatio, 1.0);
}

TEST(BarrierMerit, FlexibleLowerPenaltyMovesAtLeastALittleAndStaysBelowNu)
{
    /* A trial good under barNu, not under barNuLow. */
    struct Case {
        const char *label;
        double nuLow, nu, expected;
    };
    /* The trial passes from nt = (t - actObj)/actCon = 1 + 1e-8 on;
     * barNuLow = min(nu, max(low + 1e-4, b^(ln L + 0.2 ln(nt/L)))) with
     * the base b = 2.7182812. */
    const double nt = 1.0 + 1e-8;
    const Case cases[] = {
        {"geometric step", 1e-3, 5.0, std::pow(2.7182812, std::log(1e-3) + 0.2 * std::log(nt / 1e-3))},
        {"at least 1e-4", 0.999999, 5.0, 0.999999 + 1e-4},
        {"never above nu", 0.99995, 0.99999, 0.99999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        HandState h(1, 1, 0);
        ZLV_barrier_state &b = *h.b;
        h.ctx->barPenaltyruleInUse = 2;
        b.barNu = c.nu;
        b.barNuLow = c.nuLow;
        b.barPredRed = 1.0;
        b.barActObjRed = -1.0;
        b.barActConRed = 1.0;
        b.barActRedHigh = 3.0;
        b.barRatio = 0.5;
        b.barRatioRaw = 0.5;
        b.barRatioHigh = 3.0;
        b.barRatioLow = 1e-9;
        barrierFlexPenaltyUpdate(h.ctx);
        EXPECT_NEAR(b.barNuLow, c.expected, 1e-12);
        EXPECT_DOUBLE_EQ(b.barActRed, 3.0);
        EXPECT_DOUBLE_EQ(b.barRatio, 3.0);
    }
}

TEST(BarrierMerit, FeasibilityProblemRaisesThePenaltyForAStepThatWorsensFeasibility)
{
    HandState h(1, 1, 0);
    ZLV_barrier_state &b = *h.b;
    h.ctx->barPenaltyruleInUse = 2;
    h.ctx->barObjDropped = 1;
    b.barNu = b.barNuLow = b.barNuHigh = 1.0;
    h.ctx->stepRadius = 1.0;
    b.barObj = 5.0;
    b.objTrial = 3.0;
    b.barCNorm = 0.01;
    b.cTrial[0] = 1.0;
    b.barPredRed = 1.0;
    barrierMeritActual(h.ctx);
    /* ||c|| grew a hundredfold: nu rises until the reduction is 1.1 times
     * the required 1e-8 short of zero, and the trial fails. */
    const double q = 1.1 * (1e-8 - 2.0) / (0.01 - 1.0);
    EXPECT_DOUBLE_EQ(b.barNuLow, q);
    EXPECT_DOUBLE_EQ(b.barNu, q);
    EXPECT_DOUBLE_EQ(h.ctx->stepRadius, q);
    EXPECT_DOUBLE_EQ(b.barActRed, 2.0 + q * (0.01 - 1.0));
    EXPECT_LT(b.barActRed, 0.0);

    /* The same step of the optimality problem from a feasible enough start
     * keeps the penalty. */
    h.ctx->barObjDropped = 0;
    b.initFeasError = 1.0;
    h.ctx->absFeasError = 1.0;
    b.barNu = b.barNuLow = b.barNuHigh = 1.0;
    h.ctx->stepRadius = 1.0;
    barrierMeritActual(h.ctx);
    EXPECT_DOUBLE_EQ(b.barNu, 1.0);
    EXPECT_DOUBLE_EQ(b.barActRed, 2.0 - 0.99);
}

} // namespace
