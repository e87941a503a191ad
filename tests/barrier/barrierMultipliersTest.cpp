/*
 * barrierMultipliersTest.cpp -- the safeguards of the slack multipliers,
 * the first least-squares estimate, the bound-row improvement and the
 * small measures over the slack rows, on HS71's barrier layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/barrierLinsys.h"
#include "barrier/barrierMultipliers.h"
#include "barrierTestSupport.h"

namespace {

using bartest::Instance;

/* HS71 initialised for the direct algorithm: 4 variables, one inequality
 * slack (entry 4), 8 bound slacks (entries 5 to 12); rows: equality 0,
 * inequality 1, bound rows 2 to 9 (lower, upper of each variable). */
struct Hs71Barrier {
    Instance inst;
    ZLV_context *ctx = nullptr;
    explicit Hs71Barrier(bartest::Problem p = bartest::hs71(), int scale = 1) : inst(std::move(p))
    {
        inst.intOption("algorithm", 1);
        inst.intOption("scale", scale);
        inst.prepare();
        EXPECT_EQ(inst.init(), 0) << inst.out.text;
        ctx = inst.ctx;
    }
    std::vector<double> lambda(double v) const { return std::vector<double>(10, v); }
};

TEST(BarrierMultipliers, SlackMultipliersBelowTheirThresholdBecomeMuOverS)
{
    Hs71Barrier h;
    ZLV_context *ctx = h.ctx;
    ASSERT_EQ(ctx->bar.barNumRows, 10);
    std::vector<double> x(13, 2.0);
    const double mu = 0.1, w = mu / 2.0, threshold = 1e-5 * w;
    std::vector<double> lambda = h.lambda(1.0);
    lambda[0] = -3.0;                     /* equality row: no slack, untouched */
    lambda[1] = threshold;                /* at the threshold: stays */
    lambda[2] = std::nextafter(threshold, 0.0); /* just below: mu/s */
    lambda[3] = -1.0;                     /* negative: mu/s */
    replaceNegByPrimal(ctx, mu, x.data(), lambda.data());
    EXPECT_EQ(lambda[0], -3.0);
    EXPECT_EQ(lambda[1], threshold);
    EXPECT_EQ(lambda[2], w);
    EXPECT_EQ(lambda[3], w);
    EXPECT_EQ(lambda[4], 1.0);

    /* The other algorithms keep everything from 1e-15 up. */
    ctx->algorithmInUse = 2;
    lambda = h.lambda(2e-15);
    lambda[5] = 5e-16;
    replaceNegByPrimal(ctx, mu, x.data(), lambda.data());
    EXPECT_EQ(lambda[4], 2e-15);
    EXPECT_EQ(lambda[5], w);

    lambda = h.lambda(-1.0);
    replaceNegByZero(ctx, lambda.data());
    EXPECT_EQ(lambda[0], -1.0);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(lambda[i], 0.0);
}

/* The first estimate puts every slack multiplier within [push, 1e10], also
 * when least squares asks for far more (an objective of slope 1e14 held by
 * a bound). */
TEST(BarrierMultipliers, FirstEstimateStaysWithinItsRange)
{
    bartest::Problem p = bartest::hs71();
    p.f = [](const double *x) { return 1e14 * x[0]; };
    p.grad = [](const double *, double *g) {
        g[0] = 1e14;
        g[1] = g[2] = g[3] = 0.0;
    };
    p.hess = [](const double *x, double, const double *l, double *H) {
        std::fill(H, H + 10, 0.0);
        H[0] = H[4] = H[7] = H[9] = 2.0 * l[1];
        H[1] = l[0] * x[2] * x[3];
        H[2] = l[0] * x[1] * x[3];
        H[3] = l[0] * x[1] * x[2];
        H[5] = l[0] * x[0] * x[3];
        H[6] = l[0] * x[0] * x[2];
        H[8] = l[0] * x[0] * x[1];
    };
    Hs71Barrier h(p, 0);
    ZLV_context *ctx = h.ctx;
    ASSERT_EQ(ctx->numMinorIters, 0);
    ASSERT_EQ(h.inst.guarded([&] { return factoraug(ctx); }), 0);
    ASSERT_EQ(h.inst.guarded([&] {
        barrierLambdaEstimate(ctx);
        return 0;
    }),
              0);
    const double push = ctx->barSlackboundpushInUse;
    double largest = 0.0;
    for (int i = 1; i < 10; ++i) {
        EXPECT_GE(ctx->bar.barLambdaTrial[i], push) << i;
        EXPECT_LE(ctx->bar.barLambdaTrial[i], 1e10) << i;
        largest = std::max(largest, ctx->bar.barLambdaTrial[i]);
    }
    EXPECT_EQ(largest, 1e10); /* the lower bound of x0 carries the slope */
    EXPECT_GE(ctx->bar.barLambdaLS[2], 1e13);
}

/* The bound-row improvement never lowers a multiplier and brings the
 * gradient of the Lagrangian in the bounded variables closer to zero. */
TEST(BarrierMultipliers, BoundRowsMoveTowardStationarity)
{
    Hs71Barrier h;
    ZLV_context *ctx = h.ctx;
    ZLV_barrier_state &b = ctx->bar;
    ctx->numIters = 3;
    b.barMu = 0.1;
    auto stationarity = [&](const std::vector<double> &lambda) {
        std::vector<double> r(13);
        barrierJacTransTimes(ctx, lambda.data(), r.data());
        double largest = 0.0;
        for (int j = 0; j < 4; ++j) largest = std::max(largest, std::fabs(b.barGrad[j] - r[j]));
        return largest;
    };
    std::vector<double> lambda = h.lambda(1e-3);
    const std::vector<double> before = lambda;
    const double error = stationarity(lambda);
    barrierBoundMultipliers(ctx, lambda.data());
    for (int i = 0; i < 10; ++i) EXPECT_GE(lambda[i], before[i]) << i;
    EXPECT_NE(lambda, before);
    EXPECT_LT(stationarity(lambda), error);
}

/* The blend toward mu/s lifts negative slack multipliers to zero or above
 * and leaves a set that already has lambda >= mu/s as it is. */
TEST(BarrierMultipliers, BlendTowardThePrimalEstimate)
{
    Hs71Barrier h;
    ZLV_context *ctx = h.ctx;
    std::vector<double> x(13, 2.0), out(10);
    const double mu = 0.1;
    std::vector<double> lambda = h.lambda(0.5);
    lambda[0] = -7.0;
    barrierAlphaL(ctx, mu, x.data(), lambda.data(), out.data());
    EXPECT_EQ(out, lambda);

    lambda[3] = -0.2;
    lambda[6] = 0.01;
    barrierAlphaL(ctx, mu, x.data(), lambda.data(), out.data());
    EXPECT_EQ(out[0], -7.0);
    /* alpha = w / (w - lambda_3) = 0.05 / 0.25 takes row 3 to exactly 0. */
    EXPECT_NEAR(out[3], 0.0, 1e-17);
    EXPECT_NEAR(out[6], 0.05 + 0.2 * (0.01 - 0.05), 1e-17);
    for (int i = 1; i < 10; ++i) EXPECT_GE(out[i], 0.0);
}

TEST(BarrierMultipliers, MeasuresOverTheSlackRows)
{
    Hs71Barrier h;
    ZLV_context *ctx = h.ctx;
    std::vector<double> v = h.lambda(3.0);
    v[0] = -9.0; /* the equality row counts for the norm only */
    v[7] = 0.5;
    EXPECT_EQ(conNormInf(ctx, v.data()), 9.0);
    EXPECT_EQ(minSlackBlockEntry(ctx, v.data()), 0.5);
    EXPECT_EQ(negSlackMultiplierMax(ctx, v.data()), 0.0);
    v[2] = -4.0;
    EXPECT_EQ(negSlackMultiplierMax(ctx, v.data()), 4.0);
}

} // namespace
