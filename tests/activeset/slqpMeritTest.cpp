/*
 * slqpMeritTest.cpp -- the l1 merit function and its radii, as tables of
 * hand-worked cases: actual and predicted reductions, the one-sided slope,
 * the penalty parameter's increases and (at most three) decreases, and the
 * trust-region and LP-radius rules.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "activeset/slqpMerit.h"
#include "slqpHandSystem.h"
#include "state/slqpState.h"

using namespace slqphand;

TEST(ActiveSetMerit, ActualReduction)
{
    /* One equality row, two inequality rows: h(v) = 0.5 + 0.2, h(w) = 0.1 +
     * 0.4; a satisfied inequality (0.3, 0.1) counts nothing. */
    const double v[] = {0.5, -0.2, 0.3}, w[] = {-0.1, 0.1, -0.4};
    double dh = 0;
    EXPECT_NEAR(slqpActualReduction(1, 2, v, w, 2.0, 1.0, 0.8, &dh), 2 * 0.2 + 0.2, 1e-15);
    EXPECT_NEAR(dh, 0.2, 1e-15);
}

TEST(ActiveSetMerit, PredictedReduction)
{
    /* Rows x0 + x1 = 0 at c = 0.5 and x0 - x1 >= 0 at c = -0.2; H = 2I,
     * g = (1, -1), d = (-0.25, -0.25): J d = (-0.5, 0), r = (0, -0.2),
     * dh = 0.5, q = -g.d - d'Hd/2 = -0.125. */
    struct Case {
        const char *what;
        double nu;
        int skipLp;
        double pred;
    };
    const double eps = std::ldexp(1.0, -52);
    const Case cases[] = {
        {"q + nu dh", 1.0, 0, 0.375},
        {"never below 2^-52", 0.1, 0, eps},
        {"skipped LP: may be negative", 0.1, 1, -0.075},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(2, 1, {{1, 1}, {1, -1}}, {0.5, -0.2}, {0, 0}, {-kInf, -kInf}, {kInf, kInf}, {{2, 0}, {0, 2}});
        h.grad = {1, -1};
        h.ctx->slqp.slqpSkipLp = c.skipLp;
        const Vec d = {-0.25, -0.25};
        Vec Hd(2), Jd(2);
        double pred = 0;
        ASSERT_EQ(h.guarded([&] {
                      return slqpPredictedReduction(h.ctx, c.nu, d.data(), h.c.data(), &pred, Hd.data(), Jd.data());
                  }),
                  0);
        EXPECT_NEAR(pred, c.pred, 1e-15);
        EXPECT_EQ(h.ctx->slqp.slqpStepLinFeasible, 0); /* the inequality stays at -0.2 */
    }
}

TEST(ActiveSetMerit, SlopeIsOneSided)
{
    /* One variable, J = 1 on every row, d = -2, g = 0.5, nu = 1. Equality
     * rows at c = 1, -1, 0 give -2, +2, |-2|; inequality rows at c = -1, 0,
     * 1 give 2, max(0, 2), 0 (a satisfied row never counts). */
    HandSystem h(1, 3, {{1}, {1}, {1}, {1}, {1}, {1}}, {1, -1, 0, -1, 0, 1}, {0}, {-kInf}, {kInf});
    h.grad = {0.5};
    const Vec d = {-2.0};
    Vec Jd(6);
    EXPECT_DOUBLE_EQ(slqpMeritSlope(h.ctx, d.data(), Jd.data(), 1.0), -1.0 + 6.0);
    EXPECT_DOUBLE_EQ(slqpMeritSlope(h.ctx, d.data(), Jd.data(), 3.0), -1.0 + 18.0);
}

TEST(ActiveSetMerit, PenaltyRules)
{
    struct Case {
        const char *what;
        int accepted, feasible, request, streak;
        double nu;
        int changed;
        double newNu;
        int decreases;
    };
    const double multNorm = 0.5;
    const Case cases[] = {
        {"rejected, requested: times 10", 0, 0, 1, 0, 2.0, 1, 20.0, 0},
        {"rejected, five low iterations: 1.2 (|lambda| + 1e-8)", 0, 0, 0, 5, 200.0, 1, 1.2 * (0.5 + 1e-8), 1},
        {"accepted feasible, five low iterations", 1, 1, 0, 5, 200.0, 1, 1.2 * (0.5 + 1e-8), 1},
        {"accepted infeasible: the streak does not act", 1, 0, 0, 5, 200.0, 0, 200.0, 0},
        {"accepted infeasible, requested", 1, 0, 1, 5, 200.0, 1, 2000.0, 0},
        {"capped at 1e20", 0, 0, 1, 0, 5e19, 1, 1e20, 0},
        {"nothing asked", 1, 1, 0, 4, 200.0, 0, 200.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(1, 0, {}, {}, {0}, {-1}, {1});
        ZLV_slqp_state &s = h.ctx->slqp;
        s.slqpPenaltyMax = 1e20;
        s.slqpMaxPenaltyDecreases = 3;
        s.slqpMultNorm = multNorm;
        s.slqpStepAccepted = c.accepted;
        h.ctx->solFeasible = c.feasible;
        s.slqpPenaltyIncrease = c.request;
        s.slqpPenaltyLowStreak = c.streak;
        h.ctx->stepRadius = c.nu;
        EXPECT_EQ(slqpUpdatePenalty(h.ctx), c.changed);
        EXPECT_DOUBLE_EQ(h.ctx->stepRadius, c.newNu);
        EXPECT_EQ(s.slqpPenaltyDecreases, c.decreases);
        if (c.changed) {
            EXPECT_EQ(s.slqpPenaltyIncrease, 0);
            EXPECT_EQ(s.slqpPenaltyLowStreak, 0);
        }
    }
}

TEST(ActiveSetMerit, AtMostThreeDecreasesPerRun)
{
    /* nu = 1000 against |lambda| = 1: every accepted feasible iteration
     * counts towards the streak until three decreases were made. */
    HandSystem h(1, 0, {}, {}, {0}, {-1}, {1});
    ZLV_slqp_state &s = h.ctx->slqp;
    s.slqpPenaltyMax = 1e20;
    s.slqpMaxPenaltyDecreases = 3;
    s.slqpMultNorm = 1.0;
    s.slqpStepAccepted = 1;
    h.ctx->solFeasible = 1;
    int decreases = 0;
    for (int it = 0; it < 60; ++it) {
        /* Something outside keeps raising nu far above the multipliers. */
        h.ctx->stepRadius = 1000.0;
        s.slqpPenaltyAtIterStart = h.ctx->stepRadius;
        slqpPenaltyStreak(h.ctx);
        if (slqpUpdatePenalty(h.ctx)) {
            ++decreases;
            EXPECT_EQ(it % 5, 4) << "after five low iterations";
        }
    }
    EXPECT_EQ(decreases, 3);
    EXPECT_EQ(s.slqpPenaltyDecreases, 3);
    /* A rise of nu during the iteration restarts the streak. */
    s.slqpPenaltyDecreases = 0;
    s.slqpPenaltyLowStreak = 4;
    s.slqpPenaltyIncrease = 1;
    s.slqpPenaltyAtIterStart = 10.0;
    h.ctx->stepRadius = 1000.0;
    slqpPenaltyStreak(h.ctx);
    EXPECT_EQ(s.slqpPenaltyLowStreak, 1);
    EXPECT_EQ(s.slqpPenaltyIncrease, 0);
}

TEST(ActiveSetMerit, TrustRegionRules)
{
    struct Case {
        const char *what;
        int accepted, skipLp;
        double ratio, d2, dInf, dC, r0, Delta0, alphaLp;
        double Delta, r;
    };
    const Case cases[] = {
        /* Rejected: Delta = min(Delta, |d|)/2, r = max(min(r0, |d|inf/2), r0/10). */
        {"rejected, short step cuts far below Delta/2", 0, 0, -1, 0.1, 0.1, 0, 1.0, 10.0, 1, 0.05, 0.1},
        {"rejected, long step: Delta/2", 0, 0, -1, 30, 4.0, 0, 1.0, 10.0, 1, 5.0, 1.0},
        {"rejected, r never below r0/10", 0, 0, -1, 0.001, 0.001, 0, 1.0, 10.0, 1, 0.0005, 0.1},
        /* Accepted, ratio >= 0.9: Delta = max(Delta, 7|d|). */
        {"very good, |d| = Delta/10: unchanged", 1, 0, 0.95, 1.0, 1.0, 0, 1.0, 10.0, 1, 10.0, 1.2},
        {"very good, |d| = Delta: seven times", 1, 0, 0.95, 10.0, 5.0, 0, 1.0, 10.0, 1, 70.0, 6.0},
        {"good (0.3 <= ratio < 0.9): max(Delta, 2|d|)", 1, 0, 0.5, 10.0, 0.5, 0, 1.0, 10.0, 1, 20.0, 0.6},
        {"poor: Delta unchanged", 1, 0, 0.1, 10.0, 0.5, 2.0, 1.0, 10.0, 1, 10.0, 2.4},
        /* LP radius: never more than 7 r0 ... */
        {"r grows by at most 7", 1, 0, 0.95, 10.0, 10.0, 0, 1.0, 10.0, 1, 70.0, 7.0},
        /* ... and never above r0 when the Cauchy step was cut. */
        {"alphaLP < 1 caps r at r0", 1, 0, 0.95, 10.0, 10.0, 0, 1.0, 10.0, 0.5, 70.0, 1.0},
        {"alphaLP < 1 but LP skipped: 7 r0", 1, 1, 0.95, 10.0, 10.0, 0, 1.0, 10.0, 0.5, 70.0, 7.0},
        {"r at least r0/10 when accepted", 1, 0, 0.95, 0.0, 0.0, 0, 1.0, 10.0, 1, 10.0, 0.1},
        {"Delta capped at DBL_MAX", 1, 0, 0.95, DBL_MAX, 1, 0, 1.0, 10.0, 1, DBL_MAX, 1.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(1, 0, {}, {}, {0}, {-1}, {1});
        h.ctx->algorithmInUse = 3;
        double r = c.r0, Delta = c.Delta0, intR = 3;
        slqpUpdateTrustRegion(h.ctx, c.accepted, c.skipLp, c.ratio, c.d2, c.dInf, c.dC, &r, &Delta, c.alphaLp, 0,
                              &intR);
        EXPECT_DOUBLE_EQ(Delta, c.Delta);
        EXPECT_DOUBLE_EQ(r, c.r);
        EXPECT_EQ(intR, 3); /* only MISQP moves it */
    }
    /* The SQP variant's accepted QP step: Delta = 2 |d| whatever the ratio. */
    HandSystem h(1, 0, {}, {}, {0}, {-1}, {1});
    h.ctx->algorithmInUse = 4;
    h.ctx->slqp.slqpIqpActive = 1;
    double r = 1, Delta = 100, intR = 0;
    slqpUpdateTrustRegion(h.ctx, 1, 0, -1, 3.0, 3.0, 0, &r, &Delta, 1, 0, &intR);
    EXPECT_DOUBLE_EQ(Delta, 6.0);
}

TEST(ActiveSetMerit, ResetRadii)
{
    HandSystem h(4, 0, {}, {}, {0, 0, 0, 0}, {-1, -1, -1, -1}, {1, 1, 1, 1});
    h.ctx->delta = 1.5;
    ZLV_slqp_state &s = h.ctx->slqp;
    s.slqpLpRadiusRatio = 0.8;
    slqpResetRadii(h.ctx);
    EXPECT_DOUBLE_EQ(s.slqpTrustRadius, 3.0);
    EXPECT_DOUBLE_EQ(s.slqpIntTrustRadius, 3.0);
    EXPECT_DOUBLE_EQ(s.slqpIntTrustRadiusUsed, 3.0);
    EXPECT_DOUBLE_EQ(s.slqpLpTrustRadius, 0.8 * 3.0 / 2.0);
}
