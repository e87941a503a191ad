/*
 * barrierStepLengthTest.cpp -- the fraction-to-the-boundary rule on a
 * hand-made iterate: slacks in ratio form, multipliers of slack rows, and
 * the honoured-bound ratio that lowers only the iteration's recorded
 * lengths.
 */
#include <gtest/gtest.h>

#include <vector>

#include "barrier/barrierStepLength.h"
#include "barrierStepFixture.h"

namespace {

using steptest::HandState;

/* Two variables, slack 0 of an inequality row (x[2], row 0) and slack 1 of
 * a bound row (x[3], row 1). */
struct Lengths {
    double aMin = 0, aP = 0, aD = 0;
    std::vector<double> primal = std::vector<double>(2, 0.0), dual = std::vector<double>(2, 0.0);
};

Lengths run(HandState &h, double tau)
{
    Lengths l;
    barrierStepLengths(h.ctx, h.x, h.b->barStep, h.b->barLambda, h.b->barLambdaStep, &l.aMin, tau, &l.aP, &l.aD,
                       l.primal.data(), l.dual.data());
    return l;
}

TEST(BarrierStepLength, SlacksAndMultipliersOfSlackRows)
{
    HandState h(2, 1, 1);
    ZLV_barrier_state &b = *h.b;
    h.x[2] = 1.0;
    h.x[3] = 4.0;
    b.barLambda[0] = 2.0;
    b.barLambda[1] = -3.0;
    b.barAlphaS = 0.7;
    b.barAlphaP = 0.7;

    /* Nothing decreases: full lengths, the recorded lengths untouched. */
    b.barStep[2] = 0.5;
    b.barLambdaStep[1] = 5.0; /* a growing multiplier never limits, whatever its sign */
    Lengths l = run(h, 0.995);
    EXPECT_EQ(l.aP, 1.0);
    EXPECT_EQ(l.aD, 1.0);
    EXPECT_EQ(l.aMin, 1.0);
    EXPECT_EQ(l.primal, std::vector<double>({1.0, 1.0}));
    EXPECT_EQ(b.barAlphaS, 0.7);
    EXPECT_EQ(b.barAlphaP, 0.7);

    /* A relative slack step of -1 reaches the boundary at length 1 (tau 1),
     * 0.995 with tau 0.995; the bound slack's -4 gives 1/4 of tau. */
    b.barStep[2] = -1.0;
    b.barStep[3] = -4.0;
    l = run(h, 1.0);
    EXPECT_DOUBLE_EQ(l.aP, 0.25);
    EXPECT_EQ(l.primal, std::vector<double>({1.0, 0.25}));
    l = run(h, 0.995);
    EXPECT_DOUBLE_EQ(l.aP, 0.995 / 4.0);
    EXPECT_DOUBLE_EQ(l.primal[0], 0.995);

    /* Multiplier 2 with step -4: tau 2 / 4. */
    b.barLambdaStep[0] = -4.0;
    l = run(h, 0.995);
    EXPECT_DOUBLE_EQ(l.aD, 0.995 * 0.5);
    EXPECT_DOUBLE_EQ(l.dual[0], 0.995 * 0.5);
    EXPECT_EQ(l.dual[1], 1.0);
    EXPECT_DOUBLE_EQ(l.aMin, 0.995 / 4.0);
}

TEST(BarrierStepLength, HonouredBoundsLowerOnlyTheRecordedLengths)
{
    HandState h(2, 1, 0);
    ZLV_barrier_state &b = *h.b;
    std::vector<int32_t> honour = {1, 0};
    h.ctx->pre_n = 2;
    h.ctx->pre_honorBnds = honour.data();
    h.x[0] = 1.0;
    h.x[1] = 1.0;
    b.barVarLo[0] = 0.0;
    b.barVarLo[1] = 0.0;
    b.barVarUp[0] = 1.5;
    b.barStep[0] = -2.0; /* honoured: at most tau * 1/2 */
    b.barStep[1] = -4.0; /* not honoured: no limit */

    struct Case {
        const char *label;
        double d0, lo0, up0;
        int feasibleMode;
        double beta;
    };
    const Case cases[] = {
        {"lower bound", -2.0, 0.0, 1.5, 0, 0.995 * 0.5},
        {"upper bound", 2.0, 0.0, 1.5, 0, 0.995 * 0.25},
        {"bound beyond bndrange", -2.0, -1e20, 1e20, 0, 1.0},
        /* Feasible mode honours every variable: x1 with step -4 gives 1/4. */
        {"feasible mode", -2.0, 0.0, 1.5, 1, 0.995 * 0.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        b.barStep[0] = c.d0;
        b.barVarLo[0] = c.lo0;
        b.barVarUp[0] = c.up0;
        b.barFeasModeAllowed = c.feasibleMode;
        b.barFeasModeOn = c.feasibleMode;
        b.barAlphaS = 1.0;
        b.barAlphaP = 0.9;
        const Lengths l = run(h, 0.995);
        EXPECT_EQ(l.aP, 1.0);
        EXPECT_EQ(l.aMin, 1.0);
        EXPECT_DOUBLE_EQ(b.barAlphaS, c.beta);
        EXPECT_DOUBLE_EQ(b.barAlphaP, std::min(0.9, c.beta));
    }

    /* The recorded lengths as outputs end as min(result, beta). */
    b.barFeasModeAllowed = b.barFeasModeOn = 0;
    b.barStep[0] = -2.0;
    b.barVarLo[0] = 0.0;
    h.x[2] = 1.0;
    b.barStep[2] = -0.2;
    double aD = 0.0;
    barrierStepLengths(h.ctx, h.x, b.barStep, b.barLambda, b.barLambdaStep, &b.barAlphaS, 1.0, &b.barAlphaP, &aD,
                       nullptr, nullptr);
    EXPECT_DOUBLE_EQ(b.barAlphaS, 0.5);
    EXPECT_DOUBLE_EQ(b.barAlphaP, 0.5);

    h.ctx->pre_honorBnds = nullptr;
    h.ctx->pre_n = 0;
}

} // namespace
