/*
 * barrierIterateTest.cpp -- trial points (slacks in ratio form, kept off
 * zero) and the shift of a trial point's slacks and multipliers into the
 * interior in the first iterates.
 */
#include <gtest/gtest.h>

#include <vector>

#include "barrier/barrierIterate.h"
#include "barrierTestSupport.h"

namespace {

using bartest::Instance;

/* HS71 with its barrier layout: 4 variables, one inequality slack (entry
 * 4), 8 bound slacks (entries 5 to 12); rows: equality 0, inequality 1,
 * bound rows 2 to 9. */
struct Hs71Barrier {
    Instance inst{bartest::hs71()};
    ZLV_context *ctx = nullptr;
    Hs71Barrier()
    {
        inst.intOption("algorithm", 1);
        inst.prepare();
        EXPECT_EQ(inst.init(), 0) << inst.out.text;
        ctx = inst.ctx;
        EXPECT_EQ(ctx->barNumPrimal, 13);
        EXPECT_EQ(ctx->bar.barNumRows, 10);
    }
};

TEST(BarrierIterate, TrialPointMovesSlacksByRatioAndKeepsThemPositive)
{
    Hs71Barrier h;
    ZLV_context *ctx = h.ctx;
    ctx->debug = 1;
    std::vector<double> x(13, 2.0), step(13, 0.0);
    step[0] = 0.5;
    step[4] = -0.25;
    step[5] = -1.0;
    step[6] = -1.5;
    step[12] = 0.5;
    h.inst.out.text.clear();
    h.inst.guarded([&] {
        barrierTrialIterate(ctx, 4, 13, step.data(), x.data());
        return 0;
    });
    EXPECT_DOUBLE_EQ(x[0], 2.5);
    EXPECT_DOUBLE_EQ(x[4], 1.5);
    EXPECT_DOUBLE_EQ(x[5], ctx->bar.slackFloor);
    EXPECT_DOUBLE_EQ(x[6], ctx->bar.slackFloor);
    EXPECT_DOUBLE_EQ(x[12], 3.0);
    EXPECT_NE(h.inst.out.text.find("ERROR: non-positive slack! xTrial[5]=0\n"), std::string::npos) << h.inst.out.text;
    EXPECT_NE(h.inst.out.text.find("ERROR: non-positive slack! xTrial[6]=-1\n"), std::string::npos);
    ctx->debug = 0;
}

TEST(BarrierIterate, ShiftMovesSlacksAndMultipliersIntoTheInterior)
{
    Hs71Barrier h;
    ZLV_context *ctx = h.ctx;
    ZLV_barrier_state &b = ctx->bar;
    const std::vector<double> x(13, 1.0);
    std::vector<double> d(13, 0.0), lambdaStep(10, 0.0), work(10, 99.0), lambdaOut(10, 0.0), xOut(13, 0.0);
    for (int r = 0; r < 10; ++r) b.barLambda[r] = 0.2;
    d[4] = -2.5;      /* trial slack -1.5: the shift is 2 * 1.5 + 1 = 4 */
    d[5] = 0.5;       /* trial slack 1.5 becomes 5.5 */
    lambdaStep[1] = -0.7; /* trial multiplier -0.5: the shift is 2 */
    lambdaStep[2] = 1.0;  /* trial multiplier 1.2 becomes 3.2 */
    lambdaStep[0] = 0.3;  /* the equality row takes its trial multiplier */
    auto shift = [&] {
        h.inst.guarded([&] {
            barrierShiftSlacks(ctx, 4, b.barFirstFixedRow, 13, 10, b.barNumSlacks, b.barNumEqRows, b.barNumFixedRows,
                               b.barNumBoundRows, xOut.data(), d.data(), lambdaStep.data(), work.data(),
                               lambdaOut.data(), x.data(), 3);
            return 0;
        });
    };
    shift();
    EXPECT_DOUBLE_EQ(xOut[0], 1.0);
    EXPECT_DOUBLE_EQ(xOut[4], 2.5);
    EXPECT_DOUBLE_EQ(xOut[5], 5.5);
    EXPECT_DOUBLE_EQ(xOut[6], 5.0);
    /* The shifted multiplier starts from the trial multiplier: -0.5 + 2. */
    EXPECT_DOUBLE_EQ(lambdaOut[1], 1.5);
    EXPECT_DOUBLE_EQ(lambdaOut[2], 3.2);
    EXPECT_DOUBLE_EQ(lambdaOut[3], 2.2);
    EXPECT_DOUBLE_EQ(lambdaOut[0], 0.5);
    /* The caller's work vector holds the trial multipliers. */
    EXPECT_DOUBLE_EQ(work[1], -0.5);
    EXPECT_DOUBLE_EQ(work[2], 1.2);

    /* Without negative trial values both shifts are 1. */
    d[4] = 0.0;
    lambdaStep[1] = 0.0;
    shift();
    EXPECT_DOUBLE_EQ(xOut[4], 2.0);
    EXPECT_DOUBLE_EQ(lambdaOut[1], 1.2);

    /* In feasible mode every slack stays where it is. */
    d[4] = -2.5;
    b.barFeasModeAllowed = 1;
    b.barFeasModeOn = 1;
    shift();
    for (int i = 4; i < 13; ++i) EXPECT_DOUBLE_EQ(xOut[static_cast<size_t>(i)], 1.0) << i;
}

} // namespace
