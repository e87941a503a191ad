/*
 * barrierSlacksTest.cpp -- the slack reset of a trial point on a hand-made
 * state: up to the row's distance, down to it in the aggressive pass, the
 * enlargement of a slack that stopped the last direct step, the exact
 * reset of feasible mode, the two passes of trySlackReset, and the largest
 * and smallest slack.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/barrierSlacks.h"
#include "barrierStepFixture.h"

namespace {

using steptest::HandState;

/* One variable, two inequality rows measured from a lower bound of 0
 * (slacks x[1], x[2], rows 0, 1) and one lower bound row of the variable
 * (slack x[3], row 2). The trial point is xTrial with rows cTrial. */
struct Rows {
    HandState h{1, 2, 1};
    ZLV_barrier_state &b = *h.b;
    Rows()
    {
        b.barRowLo[0] = b.barRowLo[1] = 0.0;
        b.barRowUp[0] = b.barRowUp[1] = 1e20;
        b.barBoundVar[0] = 0;
        b.barBoundSide[0] = 1;
        b.barBoundValue[0] = 0.0;
        b.barDirectStep = 1;
        b.barTau = 0.995;
    }
    /* Slack s and distance d of inequality row r in the trial point (and s
     * at the iterate); residual d - s. */
    void row(int r, double s, double d)
    {
        b.xTrial[1 + r] = s;
        h.x[1 + r] = s;
        b.barRowDist[r] = d;
        b.cTrial[r] = d - s;
    }
    void boundRow(double x, double s)
    {
        b.xTrial[0] = x;
        b.xTrial[3] = s;
        h.x[3] = s;
        b.barRowDist[2] = x;
        b.cTrial[2] = x - s;
    }
    void squares()
    {
        b.residualNormSq = 0.0;
        for (int r = 0; r < 3; ++r) {
            b.residualSquares[r] = b.cTrial[r] * b.cTrial[r];
            b.residualNormSq += b.residualSquares[r];
        }
    }
    void reset(double mu, int pass)
    {
        squares();
        resetSlacks(h.ctx, mu, b.xTrial, &b.objTrial, b.cTrial, b.barRowDist, b.barFeasModeAllowed, b.barFeasModeOn,
                    pass);
    }
};

TEST(BarrierSlacks, ResetMovesASlackUpToItsDistance)
{
    Rows t;
    t.b.barNu = 1.0;
    t.row(0, 1.0, 2.0);
    t.row(1, 3.0, 2.0);
    t.boundRow(1.0, 1.0);
    t.b.objTrial = 7.0;
    t.reset(0.1, 0);
    EXPECT_DOUBLE_EQ(t.b.xTrial[1], 2.0);
    EXPECT_EQ(t.b.cTrial[0], 0.0);
    EXPECT_DOUBLE_EQ(t.b.objTrial, 7.0 + 0.1 * std::log(1.0) - 0.1 * std::log(2.0));
    EXPECT_DOUBLE_EQ(t.b.residualNormSq, 1.0); /* row 1 is left */
    /* A slack above its distance stays outside the aggressive pass. */
    EXPECT_DOUBLE_EQ(t.b.xTrial[2], 3.0);
    EXPECT_DOUBLE_EQ(t.b.cTrial[1], -1.0);
}

TEST(BarrierSlacks, AggressivePassLowersOnlyWhenEveryConditionHolds)
{
    /* Slack 3 above distance 2 (residual -1, the only one): lowering trades
     * nu ||c|| = nu against mu ln(3/2). */
    struct Case {
        const char *label;
        int pass;
        double nu, alpha, x0, d;
        bool lowered;
    };
    const Case cases[] = {
        {"aggressive pass", 1, 1.0, 1.0, 3.0, 2.0, true},
        {"ordinary pass", 0, 1.0, 1.0, 3.0, 2.0, false},
        {"merit terms would grow", 1, 0.01, 1.0, 3.0, 2.0, false},
        {"the last direct step shortened this slack", 1, 1.0, 0.5, 3.0, 2.0, false},
        {"below (1 - tau) of the iterate's slack", 1, 1.0, 1.0, 1000.0, 2.0, false},
        {"distance below 5e-16", 1, 1e20, 1.0, 1e-14, 4e-16, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Rows t;
        t.b.barNu = c.nu;
        t.row(0, 3.0, c.d);
        t.row(1, 1.0, 1.0);
        t.boundRow(1.0, 1.0);
        t.h.x[1] = c.x0;
        t.b.barSlackAlphas[0] = c.alpha;
        t.reset(0.1, c.pass);
        EXPECT_DOUBLE_EQ(t.b.xTrial[1], c.lowered ? c.d : 3.0);
        EXPECT_DOUBLE_EQ(t.b.cTrial[0], c.lowered ? 0.0 : c.d - 3.0);
    }
}

TEST(BarrierSlacks, EnlargementTriesFactorsDownFromTheStepRatio)
{
    /* Slack 1e-3 above distance 1e-4 stopped the last direct step. With nu
     * 1 and mu 0.1 the factor 2000 grows ||c|| too much and 200 is the
     * first one taken; with a negligible nu the first factor tried is. */
    struct Case {
        const char *label;
        double alpha, nu;
        double slack;
    };
    const Case cases[] = {
        {"ratio 0.0005", 0.0005, 1.0, 0.2},
        {"ratio 1e-9, first try", 1e-9, 1e-9, 1e3},
        {"ratio 0.0005, first try", 0.0005, 1e-9, 2.0},
        {"ratio 0.01: no enlargement", 0.01, 1e-9, 1e-3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Rows t;
        t.b.barNu = c.nu;
        t.row(0, 1e-3, 1e-4);
        t.row(1, 1.0, 1.0);
        t.boundRow(1.0, 1.0);
        t.b.barSlackAlphas[0] = c.alpha;
        t.b.objTrial = 0.0;
        t.reset(0.1, 0);
        EXPECT_NEAR(t.b.xTrial[1], c.slack, 1e-12 * c.slack);
        EXPECT_NEAR(t.b.cTrial[0], 1e-4 - c.slack, 1e-12 * c.slack);
        EXPECT_NEAR(t.b.residualNormSq, (1e-4 - c.slack) * (1e-4 - c.slack), 1e-12);
        EXPECT_NEAR(t.b.objTrial, 0.1 * std::log(1e-3) - 0.1 * std::log(c.slack), 1e-12);
    }

    /* No enlargement once the solve knows a feasible point. */
    Rows t;
    t.h.ctx->solFeasible = 1;
    t.b.barNu = 1e-9;
    t.row(0, 1e-3, 1e-4);
    t.row(1, 1.0, 1.0);
    t.boundRow(1.0, 1.0);
    t.b.barSlackAlphas[0] = 0.0005;
    t.reset(0.1, 0);
    EXPECT_DOUBLE_EQ(t.b.xTrial[1], 1e-3);
}

TEST(BarrierSlacks, FeasibleModeResetsExactly)
{
    Rows t;
    t.b.barFeasModeAllowed = 1;
    t.b.barFeasModeOn = 1;
    t.h.ctx->debug = 1;
    t.row(0, 3.0, 2.0);
    t.row(1, 1.0, -0.5); /* violated row: no barrier term for its slack */
    t.boundRow(0.75, 2.0);
    t.b.barRowDist[2] = 99.0; /* recomputed from the variable */
    t.b.objTrial = 0.0;
    t.reset(0.1, 0);
    EXPECT_DOUBLE_EQ(t.b.xTrial[1], 2.0);
    EXPECT_DOUBLE_EQ(t.b.xTrial[2], -0.5);
    EXPECT_DOUBLE_EQ(t.b.xTrial[3], 0.75);
    EXPECT_DOUBLE_EQ(t.b.barRowDist[2], 0.75);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(t.b.cTrial[r], 0.0) << r;
    const double expected =
        0.1 * (std::log(3.0) - std::log(2.0)) + 0.1 * std::log(1.0) + 0.1 * (std::log(2.0) - std::log(0.75));
    EXPECT_NEAR(t.b.objTrial, expected, 1e-15);
    EXPECT_NE(t.h.out.text.find("ERROR: non-positive slack! -5.000000e-01 <resetSlacks>\n"), std::string::npos)
        << t.h.out.text;
}

TEST(BarrierSlacks, TrialResetPassesAndTheirResidualSquares)
{
    /* Row 0: slack 3 above distance 2 (residual -1); row 1: slack 1 below
     * distance 11 (residual 10), reset up in every pass. Pass 0 is followed
     * by the aggressive pass when its actual reduction is poor and the
     * problem is no LP. The aggressive pass starts from the restored rows:
     * with their residual squares ||c|| = sqrt(101), lowering row 0 gains
     * nu (sqrt(101) - 10) = 0.05 nu against mu ln(3/2) = 0.41 mu; with the
     * squares pass 0 left (row 1's zeroed) it would seem to gain nu. */
    struct Case {
        const char *label;
        int isLP;
        double nu, objectiveGap;
        double slack0;
    };
    const Case cases[] = {
        {"aggressive pass lowers the slack", 0, 100.0, -1000.0, 2.0},
        {"an LP never gets the aggressive pass", 1, 100.0, -1000.0, 3.0},
        {"pass 0 reduced enough", 0, 100.0, 1000.0, 3.0},
        {"aggressive pass sees the restored rows' norm", 0, 1.0, -1000.0, 3.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Rows t;
        t.h.ctx->isLP = c.isLP;
        t.b.barMu = 1.0;
        t.b.barNu = c.nu;
        t.h.ctx->stepRadius = c.nu;
        t.row(0, 3.0, 2.0);
        t.row(1, 1.0, 11.0);
        t.boundRow(1.0, 1.0);
        std::copy(t.b.cTrial, t.b.cTrial + 3, t.b.barRowWork[ZLV_BAR_SAVED_TRIAL_ROWS]);
        t.b.objTrial = 5.0;
        t.b.barObj = 5.0 + c.objectiveGap;
        t.b.barCNorm = 0.0;
        t.b.barPredRed = 1.0;
        trySlackReset(t.h.ctx);
        EXPECT_DOUBLE_EQ(t.b.xTrial[1], c.slack0);
        EXPECT_DOUBLE_EQ(t.b.xTrial[2], 11.0);
        EXPECT_DOUBLE_EQ(t.b.cTrial[0], 2.0 - c.slack0);
        EXPECT_EQ(t.b.cTrial[1], 0.0);
        EXPECT_DOUBLE_EQ(t.b.residualNormSq, (2.0 - c.slack0) * (2.0 - c.slack0));
        /* The objective of the reset point: pass 1 starts again from 5. */
        const double expected = 5.0 + std::log(3.0) - std::log(c.slack0) + std::log(1.0) - std::log(11.0);
        EXPECT_NEAR(t.b.objTrial, expected, 1e-12);
        EXPECT_DOUBLE_EQ(t.b.barNu, c.nu);
    }
}

TEST(BarrierSlacks, LargestAndSmallestSlack)
{
    HandState h(1, 2, 2);
    const std::vector<double> slacks = {4.0, 0.5, 7.0, 2.0};
    EXPECT_DOUBLE_EQ(maxSlackEntry(h.ctx, slacks.data()), 7.0);
    EXPECT_DOUBLE_EQ(minSlackEntry(h.ctx, slacks.data()), 0.5);
    const std::vector<double> negative = {-4.0, -0.5, -7.0, -2.0};
    EXPECT_DOUBLE_EQ(maxSlackEntry(h.ctx, negative.data()), 0.0);
    HandState none(3, 0, 0);
    EXPECT_EQ(maxSlackEntry(none.ctx, slacks.data()), 0.0);
    EXPECT_EQ(minSlackEntry(none.ctx, slacks.data()), 0.0);
}

} // namespace
