/*
 * barrierConeAlgebraTest.cpp -- the second-order cone algebra on stacked
 * cone vectors laid out by hand: the scaling point's defining identity
 * Q(w) z = s, the scaling products as inverses of each other, the step
 * length to the cone boundary against the root of det(x + a dx) = 0, the
 * repairs and the centrality cut on small cases worked by hand, and the
 * parallel cone loops giving bit-identical results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "barrier/barrierConeAlgebra.h"
#include "context/zlvContext.h"
#include "testSupport.h"

namespace {

/* An instance with cones of the given dimensions; the layout arrays are
 * the fixture's own and are detached before the instance is released. */
struct Cones {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    std::vector<int32_t> start, dim;
    std::vector<double> s, z, sqrtS, w, wDet, wSqrt;
    int32_t total = 0;

    explicit Cones(const std::vector<int32_t> &dims) : dim(dims)
    {
        ctx = newCapturingContext(&out);
        start.assign(dims.size() + 1, 0);
        for (size_t i = 0; i < dims.size(); ++i) start[i + 1] = start[i] + dims[i];
        total = start.back();
        s.assign(total, 0.0);
        z.assign(total, 0.0);
        sqrtS.assign(total, 0.0);
        w.assign(total, 0.0);
        wSqrt.assign(total, 0.0);
        wDet.assign(dims.size(), 0.0);
        ctx->numCones = static_cast<int32_t>(dims.size());
        ZLV_barrier_state &b = ctx->bar;
        b.conesTotalDim = total;
        b.barTau = 1.0;
        ZLV_cone_data &cd = b.cone;
        cd.coneStart = start.data();
        cd.coneDim = dim.data();
        cd.coneSlack = s.data();
        cd.coneDual = z.data();
        cd.coneSlackSqrt = sqrtS.data();
        cd.coneScaling = w.data();
        cd.coneScalingDet = wDet.data();
        cd.coneScalingSqrt = wSqrt.data();
        cd.coneThreads = 1;
    }
    ~Cones()
    {
        ctx->numCones = 0;
        ctx->bar.conesTotalDim = 0;
        ctx->bar.cone = ZLV_cone_data{};
        ZLV_free(&ctx);
    }
    Cones(const Cones &) = delete;
    Cones &operator=(const Cones &) = delete;

    void threads(int t)
    {
        ctx->bar.cone.coneParallel = t > 1 ? 1 : 0;
        ctx->bar.cone.coneThreads = t;
    }
    std::vector<double> vec() const { return std::vector<double>(static_cast<size_t>(total), 0.0); }
};

/* A random interior vector of each cone: tail direction random, head
 * above the tail norm by a random margin. */
void randomInterior(const Cones &c, std::mt19937 &rng, std::vector<double> &x)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), margin(0.05, 2.0);
    for (size_t i = 0; i < c.dim.size(); ++i) {
        double t = 0.0;
        for (int32_t k = 1; k < c.dim[i]; ++k) {
            x[c.start[i] + k] = 3.0 * u(rng);
            t += x[c.start[i] + k] * x[c.start[i] + k];
        }
        x[c.start[i]] = std::sqrt(t) + margin(rng);
    }
}

double det(const std::vector<double> &x, int32_t s, int32_t d)
{
    double t = 0.0;
    for (int32_t k = 1; k < d; ++k) t += x[s + k] * x[s + k];
    return x[s] * x[s] - t;
}

TEST(BarrierConeAlgebra, ScalingPointSatisfiesQwzEqualsS)
{
    Cones c({2, 3, 5, 8, 3});
    std::mt19937 rng(20);
    for (int trial = 0; trial < 50; ++trial) {
        randomInterior(c, rng, c.s);
        randomInterior(c, rng, c.z);
        SOConeScalingPoint(c.ctx);
        std::vector<double> qz = c.vec(), back = c.vec(), half = c.vec(), full = c.vec();
        SOConeMultiplyToP2Inv(c.ctx, c.z.data(), qz.data());
        for (int32_t k = 0; k < c.total; ++k) ASSERT_NEAR(qz[k], c.s[k], 1e-9 * (1.0 + std::fabs(c.s[k]))) << trial;
        /* Q(w^-1) undoes Q(w); P^-1 = Q(w^(1/2)) applied twice is Q(w), and
         * P = Q(w^(-1/2)) undoes P^-1. */
        SOConeMultiplyToP2(c.ctx, qz.data(), back.data());
        SOConeMultiplyToPInv(c.ctx, c.z.data(), half.data());
        SOConeMultiplyToPInv(c.ctx, half.data(), full.data());
        std::vector<double> undo = c.vec();
        SOConeMultiplyToP(c.ctx, half.data(), undo.data());
        for (int32_t k = 0; k < c.total; ++k) {
            EXPECT_NEAR(back[k], c.z[k], 1e-9 * (1.0 + std::fabs(c.z[k])));
            EXPECT_NEAR(full[k], c.s[k], 1e-9 * (1.0 + std::fabs(c.s[k])));
            EXPECT_NEAR(undo[k], c.z[k], 1e-9 * (1.0 + std::fabs(c.z[k])));
        }
        /* The square roots square back: sqrt(s) o sqrt(s) = s, and w's
         * determinant is stored. */
        std::vector<double> sq = c.vec();
        SOConeProduct(c.ctx, c.sqrtS.data(), c.sqrtS.data(), sq.data());
        for (int32_t k = 0; k < c.total; ++k) EXPECT_NEAR(sq[k], c.s[k], 1e-9 * (1.0 + std::fabs(c.s[k])));
        for (size_t i = 0; i < c.dim.size(); ++i) EXPECT_NEAR(c.wDet[i], det(c.w, c.start[i], c.dim[i]), 1e-9);
    }
}

TEST(BarrierConeAlgebra, StepLengthMatchesRootOfDeterminant)
{
    /* One cone at a time, so that each length is that cone's. */
    for (int32_t d : {2, 3, 6}) {
        Cones c({d});
        std::mt19937 rng(static_cast<unsigned>(100 + d));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> x = c.vec(), dx = c.vec();
        for (int trial = 0; trial < 200; ++trial) {
            randomInterior(c, rng, x);
            for (int32_t k = 0; k < d; ++k) dx[k] = 4.0 * u(rng);
            /* det(x + a dx) = A a^2 + B a + C; the first positive root where
             * it turns negative is the boundary. */
            double A = dx[0] * dx[0], B = x[0] * dx[0];
            for (int32_t k = 1; k < d; ++k) {
                A -= dx[k] * dx[k];
                B -= x[k] * dx[k];
            }
            B *= 2.0;
            const double C = det(x, 0, d);
            double boundary = INFINITY;
            const double disc = B * B - 4.0 * A * C;
            if (A == 0.0) {
                if (B < 0.0) boundary = -C / B;
            } else if (disc >= 0.0) {
                const double r1 = (-B - std::sqrt(disc)) / (2.0 * A), r2 = (-B + std::sqrt(disc)) / (2.0 * A);
                for (double r : {std::min(r1, r2), std::max(r1, r2)})
                    if (r > 0.0 && boundary == INFINITY) boundary = r;
            }
            /* Beyond a positive root the vector may sit in the negative cone
             * (det > 0, head < 0): the head's own root counts too. */
            if (dx[0] < 0.0) boundary = std::min(boundary, -x[0] / dx[0]);
            double alpha = 0.0;
            c.ctx->bar.barTau = 1.0;
            SOConeMaxSteplength(c.ctx, x.data(), dx.data(), &alpha);
            EXPECT_NEAR(alpha, std::min(1.0, boundary), 1e-9) << "d=" << d << " trial " << trial;
            c.ctx->bar.barTau = 0.99;
            SOConeMaxSteplength(c.ctx, x.data(), dx.data(), &alpha);
            EXPECT_NEAR(alpha, std::min(1.0, 0.99 * boundary), 1e-9);
        }
    }
}

TEST(BarrierConeAlgebra, WorkedCases)
{
    Cones c({3});
    std::vector<double> out = c.vec();
    /* e: its own square root, inverse square root and inverse. */
    const std::vector<double> e = {1, 0, 0};
    for (int inverse : {0, 1}) {
        SOConeSqrt(c.ctx, e.data(), out.data(), inverse);
        EXPECT_EQ(out, e);
    }
    SOConeInv(c.ctx, e.data(), out.data());
    EXPECT_EQ(out, e);
    /* A zero tail: (4, 0, 0) has root (2, 0, 0) and inverse root (1/2, 0, 0). */
    const std::vector<double> four = {4, 0, 0};
    SOConeSqrt(c.ctx, four.data(), out.data(), 0);
    EXPECT_EQ(out, (std::vector<double>{2, 0, 0}));
    SOConeSqrt(c.ctx, four.data(), out.data(), 1);
    EXPECT_EQ(out, (std::vector<double>{0.5, 0, 0}));
    /* s = z = e: the scaling point is e and every product is the identity. */
    c.s = e;
    c.z = e;
    SOConeScalingPoint(c.ctx);
    EXPECT_EQ(c.w, e);
    EXPECT_EQ(c.wDet[0], 1.0);
    const std::vector<double> v = {0.3, -2, 5};
    for (auto op : {SOConeMultiplyToP2Inv, SOConeMultiplyToP2, SOConeMultiplyToPInv, SOConeMultiplyToP}) {
        op(c.ctx, v.data(), out.data());
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], v[k], 1e-15);
    }
    /* Step lengths from e: (0, -2, 0) reaches the boundary at 1/2, zero
     * moves the full step, (-1, 0, 0) reaches it at 1. */
    double a = 0;
    c.ctx->bar.barTau = 0.995;
    const std::vector<double> d1 = {0, -2, 0}, d0 = {0, 0, 0}, dh = {-1, 0, 0};
    SOConeMaxSteplength(c.ctx, e.data(), d1.data(), &a);
    EXPECT_DOUBLE_EQ(a, 0.995 / 2);
    SOConeMaxSteplength(c.ctx, e.data(), d0.data(), &a);
    EXPECT_EQ(a, 1.0);
    SOConeMaxSteplength(c.ctx, e.data(), dh.data(), &a);
    EXPECT_DOUBLE_EQ(a, 0.995);
    /* Complementarity of s = z = e is 1 per cone. */
    double err = 0.0;
    updateSOConeCompErr(c.ctx, c.z.data(), &err);
    EXPECT_EQ(err, 1.0);
}

TEST(BarrierConeAlgebra, RepairsAndCentralityCut)
{
    Cones c({2, 2, 2});
    /* Outside the cone onto its boundary; inside untouched. */
    std::vector<double> x = {-1, 0.5, 0.5, 1, 2, 1};
    SOConeSetInfeasibleToZero(c.ctx, x.data());
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.5, 1, 1, 2, 1}));
    /* Heads raised to a determinant of margin^2 = 0.01. */
    x = {1, 1, 2, 1, 0.5, 0.5};
    SOConeShiftByMargin(c.ctx, x.data(), 0.1);
    EXPECT_DOUBLE_EQ(x[0], std::sqrt(1.01));
    EXPECT_EQ(x[2], 2.0);
    EXPECT_DOUBLE_EQ(x[4], std::sqrt(0.26));

    /* The cut: full steps are never cut (its margin is 0); a pair whose
     * trial is too close to the boundary is halved, then quartered. */
    Cones one({2});
    one.ctx->bar.barMu = 1.0;
    std::vector<double> s = {1, 0}, z = {1, 0}, ds = {0, -1}, dz = {0, 0};
    double aP = 1.0, aD = 1.0;
    SOConeSteplengthCenterCut(one.ctx, s.data(), ds.data(), &aP, z.data(), dz.data(), &aD);
    EXPECT_EQ(aP, 1.0);
    EXPECT_EQ(aD, 1.0);
    /* aP = aD = 0.5: margin 0.005. The trial s = (1, -0.5) has det 0.75,
     * z det 1: no cut. */
    aP = aD = 0.5;
    SOConeSteplengthCenterCut(one.ctx, s.data(), ds.data(), &aP, z.data(), dz.data(), &aD);
    EXPECT_EQ(aP, 0.5);
    /* ds = (0, -1.999999) with aP = 0.5 gives det ~ 1e-6: sqrt < margin, so
     * halve; the half step has det 0.75: it stays at a half. */
    ds = {0, -1.999999};
    aP = aD = 0.5;
    SOConeSteplengthCenterCut(one.ctx, s.data(), ds.data(), &aP, z.data(), dz.data(), &aD);
    EXPECT_EQ(aP, 0.25);
    EXPECT_EQ(aD, 0.25);
    /* Both trials too close: with mu 100 the margin is 0.5, and the head
     * step (-2.5, 0) leaves sqrt(det s' det z') at 0.25, then 0.375. */
    one.ctx->bar.barMu = 100.0;
    ds = {-2.5, 0};
    aP = aD = 0.5;
    SOConeSteplengthCenterCut(one.ctx, s.data(), ds.data(), &aP, z.data(), dz.data(), &aD);
    EXPECT_EQ(aP, 0.125);
}

TEST(BarrierConeAlgebra, ParallelLoopsAreBitIdentical)
{
    std::vector<int32_t> dims;
    for (int i = 0; i < 3000; ++i) dims.push_back(2 + i % 5);
    Cones c(dims);
    std::mt19937 rng(4);
    randomInterior(c, rng, c.s);
    randomInterior(c, rng, c.z);
    std::vector<double> ds = c.vec(), dz = c.vec();
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double &v : ds) v = u(rng);
    for (double &v : dz) v = u(rng);
    c.ctx->bar.barMu = 0.1;
    c.ctx->bar.barTau = 0.995;

    struct Results {
        std::vector<double> w, wDet, wSqrt, p2, p, inv;
        double aP = 0, aD = 0;
    };
    auto run = [&](int threads) {
        c.threads(threads);
        Results r;
        SOConeScalingPoint(c.ctx);
        r.w = c.w;
        r.wDet = c.wDet;
        r.wSqrt = c.wSqrt;
        r.p2 = c.vec();
        r.p = c.vec();
        r.inv = c.vec();
        SOConeMultiplyToP2(c.ctx, ds.data(), r.p2.data());
        SOConeMultiplyToP(c.ctx, dz.data(), r.p.data());
        SOConeInv(c.ctx, c.s.data(), r.inv.data());
        SOConeMaxSteplength(c.ctx, c.s.data(), ds.data(), &r.aP);
        SOConeMaxSteplength(c.ctx, c.z.data(), dz.data(), &r.aD);
        SOConeSteplengthCenterCut(c.ctx, c.s.data(), ds.data(), &r.aP, c.z.data(), dz.data(), &r.aD);
        return r;
    };
    const Results serial = run(1), parallel = run(4);
    EXPECT_EQ(serial.w, parallel.w);
    EXPECT_EQ(serial.wDet, parallel.wDet);
    EXPECT_EQ(serial.wSqrt, parallel.wSqrt);
    EXPECT_EQ(serial.p2, parallel.p2);
    EXPECT_EQ(serial.p, parallel.p);
    EXPECT_EQ(serial.inv, parallel.inv);
    EXPECT_EQ(serial.aP, parallel.aP);
    EXPECT_EQ(serial.aD, parallel.aD);
}

} // namespace
