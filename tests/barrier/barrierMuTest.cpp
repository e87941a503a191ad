/*
 * barrierMuTest.cpp -- the barrier-parameter rules on hand-made iterates:
 * complementarity measures, the floor, tau, the adaptive and probing
 * formulas with their safeguard, the start values and the main loop's
 * update.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "barrier/barrierMu.h"
#include "barrierStepFixture.h"
#include "context/zlvMemory.h"

namespace {

using steptest::HandState;

/* Sets the slacks and their row multipliers of the hand state. */
void setPairs(HandState &h, const std::vector<double> &s, const std::vector<double> &z)
{
    // Only the leading s.size() pairs are written, so z must be at least as long as s. The
    // slackPos and slackRow lookups keep slack k and its multiplier matched although the two sit
    // at different offsets.
    for (size_t k = 0; k < s.size(); ++k) {
        h.x[h.slackPos(static_cast<int32_t>(k))] = s[k];
        h.b->barLambda[h.slackRow(static_cast<int32_t>(k))] = z[k];
    }
}

TEST(BarrierMu, ComplementarityMeasuresCappedAndUncapped)
{
    HandState h(1, 2, 1);
    // The products are 2, 2 and -3. The negative one counts as zero, which makes the minimum 0,
    // but its row still counts in the divisor, so the average is 4/3 and not 2.
    setPairs(h, {2.0, 0.5, 3.0}, {1.0, 4.0, -1.0});
    double lo = -1, hi = -1, avg = -1;
    EXPECT_DOUBLE_EQ(complementarityMeasures(h.ctx, h.x, h.b->barLambda, 1, &lo, &hi, &avg), 4.0);
    EXPECT_DOUBLE_EQ(lo, 0.0);
    EXPECT_DOUBLE_EQ(hi, 2.0);
    EXPECT_DOUBLE_EQ(avg, 4.0 / 3.0);
    /* Capped by the slack: min(2, 2) + min(2, 0.5) + 0. */
    EXPECT_DOUBLE_EQ(complementarityMeasures(h.ctx, h.x, h.b->barLambda, 0, &lo, &hi, &avg), 2.5);
    EXPECT_DOUBLE_EQ(hi, 2.0);

    // Without slacks there is nothing to divide by, so every measure must come back as zero. The
    // outputs still hold values from the calls above, which shows that they are really written.
    HandState none(2, 0, 0);
    EXPECT_DOUBLE_EQ(complementarityStats(none.ctx, none.x, none.b->barLambda, &lo, &hi, &avg), 0.0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);
    EXPECT_EQ(avg, 0.0);
}

TEST(BarrierMu, FloorAndFractionToBoundary)
{
    HandState h(1, 1, 0);
    struct Case {
        const char *label;
        int rule, forced, pairs, hessopt;
        double error, floor;
    };
    // The first four cases share the error 1.0, which alone would give 1e-8. The 3e-16 results
    // therefore come from the rule, the forced decreases or the BFGS setting, and not from small
    // errors.
    const Case cases[] = {
        {"monotone rule", 1, 0, 0, 1, 1.0, 3e-16},
        {"forced decreases", 4, 2, 0, 1, 1.0, 3e-16},
        {"pairs with BFGS", 4, 0, 1, 2, 1.0, 3e-16},
        {"pairs with exact Hessian", 4, 0, 1, 1, 1.0, 1e-8},
        {"large errors", 4, 0, 0, 1, 0.5, 1e-8},
        {"moderate errors", 2, 0, 0, 1, 1e-4, 1e-10},
        {"tiny errors", 6, 0, 0, 1, 1e-12, 3e-16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        h.ctx->barMuruleInUse = c.rule;
        h.b->forcedMuDecreaseCount = c.forced;
        h.ctx->numCompCons = c.pairs;
        h.ctx->hessoptInUse = c.hessopt;
        h.b->barStationarityError = c.error;
        h.b->barResidualNorm = 0.5 * c.error;
        // 1e-30 lies below each floor in the table and so returns the floor itself, while 0.25
        // lies above them all and must pass through unchanged.
        EXPECT_DOUBLE_EQ(barrierMuFloor(h.ctx, 1e-30), c.floor);
        EXPECT_DOUBLE_EQ(barrierMuFloor(h.ctx, 0.25), 0.25);
    }
    // The context is shared by all the cases, so the pair count is put back to zero before tau is
    // checked.
    h.ctx->numCompCons = 0;

    // The expected values follow max(0.995, 1 - max(mu, error)). With error 0 and mu 0.1, 1 - mu
    // is only 0.9, so 0.995 wins. With error 1e-6, mu = 1e-4 decides the first result, but for mu
    // = 1e-9 the error takes over and keeps tau at 1 - 1e-6.
    h.b->kktErrorMeasure = 0.0;
    EXPECT_DOUBLE_EQ(barrierFractionToBoundary(h.ctx, 0.1), 0.995);
    h.b->kktErrorMeasure = 1e-6;
    EXPECT_DOUBLE_EQ(barrierFractionToBoundary(h.ctx, 1e-4), 1.0 - 1e-4);
    EXPECT_DOUBLE_EQ(barrierFractionToBoundary(h.ctx, 1e-9), 1.0 - 1e-6);
}

TEST(BarrierMu, AdaptiveFormulaAndItsSafeguard)
{
    HandState h(1, 2, 0);
    h.ctx->barMuruleInUse = 2;
    struct Case {
        const char *label;
        std::vector<double> products;
        double muPrev, expected;
    };
    /* xi = min/avg; sigma = min(2, 0.05 (1 - xi)/xi); mu = 0.1 sigma^3 avg. */
    const Case cases[] = {
        /* Centred: sigma 0, mu 0, raised to max(3e-16, min(1e-8 m0, m0^2)). */
        {"centred", {0.3, 0.3}, 0.1, 1e-9},
        {"centred, small previous value", {0.3, 0.3}, 1e-5, 1e-13},
        /* xi = 0.5: sigma 0.05. */
        {"half centred", {1.0, 1.0 / 3.0}, 0.1, 0.1 * 0.05 * 0.05 * 0.05 * (2.0 / 3.0)},
        /* Far from centred: sigma 2, mu 0.8 avg, within the safeguard. */
        {"off centre", {1.0, 0.001}, 0.1, 0.8 * 0.5005},
        /* ... but never above max(sqrt(m0), 1e8 m0). */
        {"capped above", {1.0, 0.001}, 1e-12, 1e-4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Unit multipliers make each product equal to its slack, so the table can list the
        // products directly.
        setPairs(h, c.products, {1.0, 1.0});
        double mu = -1.0;
        barrierMuAdaptive(h.ctx, h.x, h.b->barLambda, &mu, c.muPrev);
        EXPECT_NEAR(mu, c.expected, 1e-12 * std::max(1.0, c.expected));
    }
}

TEST(BarrierMu, ProbingTargetFromTheAffineStep)
{
    HandState h(1, 2, 0);
    setPairs(h, {1.0, 1.0}, {1.0, 1.0});
    h.b->barMuMin = 3e-16;
    /* Slacks and multipliers halve along the full affine step: the
     * products fall from 1 to 0.25, target = avg (S_aff/S)^3. */
    for (int32_t k = 0; k < 2; ++k) {
        h.b->barStep[h.slackPos(k)] = -0.5;
        h.b->barLambdaStep[h.slackRow(k)] = -0.5;
    }
    double target = 0.0, aP = 0.0, aD = 0.0;
    // The 2.0 passed in equals the sum of the current products, 1 + 1. After the full step the sum
    // is 0.25 + 0.25 = 0.5, a ratio of 0.25, and the average 1 times its cube gives 0.015625.
    barrierMuProbe(h.ctx, 2.0, h.x, h.b->barLambda, h.b->barStep, h.b->barLambdaStep, &target, h.b->barWork[3],
                   h.b->barRowWork[2], 0.1, &aP, &aD);
    EXPECT_DOUBLE_EQ(aP, 1.0);
    EXPECT_DOUBLE_EQ(aD, 1.0);
    EXPECT_DOUBLE_EQ(target, 1.0 * 0.25 * 0.25 * 0.25);
    EXPECT_DOUBLE_EQ(h.b->barMuTarget, target);

    /* A step that crosses the boundary is cut at it (tau 1): the affine
     * products vanish and the safeguard's lower end is the target. */
    for (int32_t k = 0; k < 2; ++k) h.b->barStep[h.slackPos(k)] = -2.0;
    barrierMuProbe(h.ctx, 2.0, h.x, h.b->barLambda, h.b->barStep, h.b->barLambdaStep, &target, h.b->barWork[3],
                   h.b->barRowWork[2], 0.1, &aP, &aD);
    // A slack of 1 with step -2 reaches zero at length 0.5. The target then falls to min(1e-8 *
    // 0.1, 0.1^2) = 1e-9, the same lower end as in the adaptive rule.
    EXPECT_DOUBLE_EQ(aP, 0.5);
    EXPECT_DOUBLE_EQ(target, 1e-9);
}

TEST(BarrierMu, StartValuesOfARun)
{
    HandState none(2, 0, 0);
    none.ctx->opttol = 1e-5;
    none.ctx->feastol = 1e-7;
    barrierMuInit(none.ctx);
    // With no slacks the barrier parameter is zero, yet barMuStep stays positive, here equal to
    // the smaller of the two tolerances.
    EXPECT_EQ(none.b->barMu, 0.0);
    EXPECT_DOUBLE_EQ(none.b->barMuStep, 1e-7);

    HandState h(1, 1, 0);
    h.ctx->barInitmuInUse = 0.1;
    h.b->savedBarMu = 0.02;
    h.b->savedBarMuBack = 0.003;
    struct Case {
        int rerun, state, switches;
        double mu;
    };
    // The saved values count only in a rerun: state 5 takes savedBarMuBack, and state 4 takes
    // savedBarMu provided a switch has been counted. The other combinations start from
    // barInitmuInUse, even a rerun in state 2 with three switches.
    const Case cases[] = {{0, 5, 1, 0.1}, {1, 5, 0, 0.003}, {1, 4, 1, 0.02}, {1, 4, 0, 0.1}, {1, 2, 3, 0.1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rerun " << c.rerun << " state " << c.state);
        h.b->isRerun = c.rerun;
        h.ctx->barSwitchState = c.state;
        h.b->switchesToFeas = c.switches;
        barrierMuInit(h.ctx);
        EXPECT_DOUBLE_EQ(h.b->barMu, c.mu);
        EXPECT_DOUBLE_EQ(h.b->barMuStep, c.mu);
        EXPECT_DOUBLE_EQ(h.b->barMuPrev, c.mu);
        EXPECT_DOUBLE_EQ(h.ctx->barMuPow04, std::pow(c.mu, 0.4));
    }

    /* Entering the feasibility problem: max(saved, ||c||_inf) within [3e-16, 1e16]. */
    h.ctx->barMuruleInUse = 1;
    barrierMuInitSwitch(h.ctx, 0.5);
    EXPECT_DOUBLE_EQ(h.b->barMu, 0.5);
    EXPECT_DOUBLE_EQ(h.b->barMuPrev, 0.5);
    barrierMuInitSwitch(h.ctx, 1e20);
    EXPECT_DOUBLE_EQ(h.b->barMuStep, 1e16);
}

TEST(BarrierMu, MainLoopUpdate)
{
    HandState h(1, 2, 0);
    // The products are 0.5 and 1, which gives the average 0.75 used in the first-stall case.
    setPairs(h, {1.0, 2.0}, {0.5, 0.5});
    struct Case {
        const char *label;
        int rule, stalled, stalledCount, forced, refine, itersSinceMu;
        double optCompl, mu, muPrev;
    };
    // From mu = 0.1, three iterations in the subproblem divide by 5 and two divide by 100. A
    // repeated stall also divides by 100, whereas the first one resets mu from the iterate and may
    // raise it, here to 0.8 * 0.25 = 0.2.
    const Case cases[] = {
        {"monotone, slow subproblem", 1, 0, 0, 0, 0, 3, 0.0, 0.02, 0.1},
        {"monotone, fast subproblem", 1, 0, 0, 0, 0, 2, 0.0, 0.001, 0.1},
        {"stalled again", 4, 1, 2, 0, 0, 1, 0.0, 0.001, 0.1},
        /* 0.8 min(avg 0.75, 0.25); barMuPrev kept. */
        {"stalled first time", 4, 1, 1, 0, 0, 1, 0.25, 0.2, 0.07},
        {"forced decreases", 4, 0, 0, 2, 0, 1, 0.0, 3e-16, 0.1},
        {"refinement", 1, 0, 0, 0, 1, 9, 0.0, 3e-16, 0.1},
        {"probing rule leaves it to the direct step", 4, 0, 0, 0, 0, 9, 0.0, 0.1, 0.07},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        h.ctx->barMuruleInUse = c.rule;
        h.ctx->barStalled = c.stalled;
        h.b->barStalledCount = c.stalledCount;
        h.b->forcedMuDecreaseCount = c.forced;
        h.b->barRefineCount = c.refine;
        h.b->barItersSinceMu = c.itersSinceMu;
        h.b->optComplError = c.optCompl;
        // Both values are reset on each pass because the update overwrites them. They differ so
        // that the check can tell a barMuPrev that took over the old mu (0.1) from one that was
        // kept (0.07).
        h.b->barMu = 0.1;
        h.b->barMuPrev = 0.07;
        h.b->kktErrorMeasure = 0.0;
        barrierMuUpdate(h.ctx);
        EXPECT_DOUBLE_EQ(h.b->barMu, c.mu);
        EXPECT_DOUBLE_EQ(h.b->barMuStep, c.mu);
        EXPECT_DOUBLE_EQ(h.b->barMuPrev, c.muPrev);
        EXPECT_DOUBLE_EQ(h.ctx->barMuPow04, std::pow(c.mu, 0.4));
        // The error measure is zero here, so tau depends on mu alone: 0.02 gives 0.995 and 0.001
        // gives 0.999.
        EXPECT_DOUBLE_EQ(h.b->barTau, std::max(0.995, 1.0 - c.mu));
    }
}

TEST(BarrierMu, FirstUpdateAfterTheSlackShift)
{
    /* One variable, one inequality row c(x) - s with J = (2, -s). */
    HandState h(1, 1, 0);
    ZLV_barrier_state &b = *h.b;
    // The state gets its own two-entry Jacobian as row, column and value triplets, which the
    // update needs to form the gradient of the Lagrangian. Column 1 is the slack, and its entry -2
    // is minus the slack value set below.
    b.barNnzBudget = 2;
    allocDoubleArray(h.ctx, &b.barJac, 2);
    allocIntArray(h.ctx, &b.barJacRow, 2);
    allocIntArray(h.ctx, &b.barJacCol, 2);
    h.x[1] = 2.0;
    b.barJacRow[0] = 0;
    b.barJacCol[0] = 0;
    b.barJac[0] = 2.0;
    b.barJacRow[1] = 0;
    b.barJacCol[1] = 1;
    b.barJac[1] = -2.0;
    b.barLambda[0] = 3.0;
    b.barGrad[0] = 5.0;
    // This is -mu, the barrier term's part of the gradient. The expected residual has 0 in its
    // place, so the slack entry is 0 + 2 * 3 = 6, the product of slack and multiplier.
    b.barGrad[1] = -0.1;
    b.barResidualNorm = 0.5;
    b.barMu = 0.1;
    h.ctx->barMuruleInUse = 4;
    h.ctx->barInitptInUse = 1;
    h.ctx->barStartPointStep = 1;
    /* r = (5 - 6, 0 + 6): g = 1, a = 6, mu = max(6, 1, 0.5). */
    barrierMuUpdate(h.ctx);
    EXPECT_DOUBLE_EQ(b.barMu, 6.0);
    // The step gets a tenth of the new mu, while barMu and barMuPrev both take the full value.
    EXPECT_DOUBLE_EQ(b.barMuStep, 0.6);
    EXPECT_DOUBLE_EQ(b.barMuPrev, 6.0);
    // The flag works once: the update clears it, so it has to be set again before the second call.
    EXPECT_EQ(h.ctx->barStartPointStep, 0);

    /* Another start strategy keeps mu and only sets the step's copy. */
    b.barMu = 0.1;
    h.ctx->barInitptInUse = 2;
    h.ctx->barStartPointStep = 1;
    barrierMuUpdate(h.ctx);
    EXPECT_DOUBLE_EQ(b.barMu, 0.1);
    EXPECT_DOUBLE_EQ(b.barMuStep, 0.01);
}

} // namespace
