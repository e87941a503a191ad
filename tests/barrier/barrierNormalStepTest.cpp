/*
 * barrierNormalStepTest.cpp -- the normal step v of the CG step on small
 * fixed (J, c, radius) fixtures: every kind of step the dogleg can end
 * with, each against a value worked out by hand from J and c (the
 * minimum-norm Newton step -J'(JJ')^-1 c, the Cauchy step -sigma J'c), and
 * the invariants every kind keeps: inside the radius 0.8 barDelta, slack
 * entries at or above -tau/2, and a predicted decrease equal to
 * ||c|| - ||c + J v|| taken densely here.
 *
 * The minimum-norm solves come from the dense QR of J' (linsolver 3), so
 * that a rank-deficient J is solved the way that solver does it: over the
 * independent rows the pivoting picks, the others ignored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "barrier/barrierNormalStep.h"
#include "context/zlvMemory.h"
#include "linalg/zlvQR.h"
#include "testSupport.h"

namespace {

constexpr double kTau = 0.995;

/* A barrier state with only what the normal step reads: R rows, P primal
 * entries of which the last S are slacks, J dense (row-major) as a
 * coordinate matrix, c, the radius and the QR factors of J'. */
class NormalStepState {
public:
    NormalStepState(int32_t R, int32_t P, int32_t S, const std::vector<double> &J, const std::vector<double> &c,
                    double radius)
        : R_(R), P_(P), J_(J), c_(c)
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        ctx->putsCallback = &CapturedOutput::callback;
        ctx->putsUserData = &out;
        ZLV_barrier_state &b = ctx->bar;
        ctx->barNumPrimal = P;
        ctx->algorithmInUse = 2;
        ctx->linsolverInUse = 3;
        ctx->honorbndsInUse = 0;
        ctx->barPenaltyActive = 0;
        ctx->numCompCons = 0;
        b.barNumRows = R;
        b.barNumEqRows = R;
        b.barFirstFixedRow = R;
        b.barNumSlacks = S;
        b.barNumVars = P - S;
        b.barPenaltyVarsEnd = P - S;
        b.barDelta = radius / 0.8;
        b.barTau = kTau;

        auto doubles = [&](double **p, int64_t n) {
            allocDoubleArray(ctx, p, static_cast<uint64_t>(std::max<int64_t>(n, 1)));
        };
        for (double **p : {&b.barNormalStep, &b.barNewtonStep, &b.barNewtonStepSaved, &b.barCauchyStep,
                           &b.barDoglegPoint})
            doubles(p, P);
        for (double *&w : b.barWork) doubles(&w, P);
        for (double *&w : b.barRowWork) doubles(&w, R);
        for (double *&w : b.barFullWork) doubles(&w, P + R);
        doubles(&b.barC, R);
        std::copy(c.begin(), c.end(), b.barC);

        b.barNnzBudget = static_cast<int64_t>(R) * P;
        doubles(&b.barJac, b.barNnzBudget);
        allocIntArray(ctx, &b.barJacRow, static_cast<uint64_t>(b.barNnzBudget));
        allocIntArray(ctx, &b.barJacCol, static_cast<uint64_t>(b.barNnzBudget));
        for (int32_t i = 0; i < R; ++i)
            for (int32_t j = 0; j < P; ++j) {
                const int64_t k = static_cast<int64_t>(i) * P + j;
                b.barJacRow[k] = i;
                b.barJacCol[k] = j;
                b.barJac[k] = J[static_cast<size_t>(k)];
            }

        /* QR of M = J' (P x R, by columns), as the barrier forms it. */
        b.qrFactors = newQRFactors(ctx);
        ZLV_qr_factors *qr = b.qrFactors;
        const int64_t m = std::max(P, R);
        allocIntArray(ctx, &qr->jpvt, static_cast<uint64_t>(m));
        allocIntArray(ctx, &qr->invPerm, static_cast<uint64_t>(m));
        qr->lwork = static_cast<int32_t>(66 * m + 64);
        doubles(&qr->work, qr->lwork);
        doubles(&qr->tau, m);
        doubles(&qr->factor, static_cast<int64_t>(R) * P);
        doubles(&qr->q, static_cast<int64_t>(P) * P);
        for (int32_t i = 0; i < R; ++i)
            for (int32_t j = 0; j < P; ++j)
                qr->factor[j + static_cast<int64_t>(P) * i] = J[static_cast<size_t>(i * P + j)];
        qr->rankTol = 1e-10;
        EXPECT_EQ(factorJacobianQR(ctx, P, R, qr->factor, qr->q, P, qr->rankTol, qr->jpvt, qr->invPerm, qr->tau,
                                   &qr->rank, qr->work, qr->lwork),
                  0);
    }
    ~NormalStepState()
    {
        ctx->solving = 0;
        ZV_free(&ctx);
    }
    NormalStepState(const NormalStepState &) = delete;
    NormalStepState &operator=(const NormalStepState &) = delete;

    std::vector<double> step() const
    {
        return std::vector<double>(ctx->bar.barNormalStep, ctx->bar.barNormalStep + P_);
    }
    /* ||c + J v||, densely. */
    double residual(const std::vector<double> &v) const
    {
        double s = 0.0;
        for (int32_t i = 0; i < R_; ++i) {
            double r = c_[static_cast<size_t>(i)];
            for (int32_t j = 0; j < P_; ++j) r += J_[static_cast<size_t>(i * P_ + j)] * v[static_cast<size_t>(j)];
            s += r * r;
        }
        return std::sqrt(s);
    }

    ZLV_context *ctx = nullptr;
    CapturedOutput out;

private:
    int32_t R_, P_;
    std::vector<double> J_, c_;
};

double norm(const std::vector<double> &v)
{
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

struct NormalCase {
    const char *what;
    int32_t R, P, S;
    std::vector<double> J, c;
    double radius; /* 0.8 barDelta */
    int32_t kind;
    std::vector<double> v; /* the step, worked out by hand */
};

/* J = [1 0 0; 0 10 0], c = (1, 1): g = J'c = (1, 10, 0), ||g||^2 = 101,
 * ||J g||^2 = 10001, so the Cauchy step is -(101/10001) g (length 0.1015);
 * the Newton step is -(1, 0.1, 0) (length 1.005). */
const std::vector<double> kJ10 = {1, 0, 0, 0, 10, 0};

const NormalCase kCases[] = {
    {"c = 0: no descent direction", 2, 3, 0, {1, 0, 0, 0, 2, 0}, {0, 0}, 1.0, ZLV_NORMAL_ZERO, {0, 0, 0}},
    {"Newton step inside the radius", 2, 3, 0, kJ10, {1, 1}, 2.0, ZLV_NORMAL_NEWTON, {-1, -0.1, 0}},
    /* Radius 0.05 below the Cauchy length: -(0.05/sqrt(101)) g; the Newton
     * step cut to 0.05 leaves 2 (1 - 0.05/1.005)^2 = 1.81 of ||c||^2, the
     * Cauchy step 1.24. */
    {"Cauchy step on the radius", 2, 3, 0, kJ10, {1, 1}, 0.05, ZLV_NORMAL_CAUCHY,
     {-0.05 / std::sqrt(101.0), -0.5 / std::sqrt(101.0), 0}},
    /* Radius 0.5 between the two lengths: the point of the segment from the
     * Cauchy to the Newton step at distance 0.5 (checked below as such). */
    {"dogleg point between Cauchy and Newton", 2, 3, 0, kJ10, {1, 1}, 0.5, ZLV_NORMAL_DOGLEG,
     {-0.4897935262889986, -0.100510206473711, 0}},
    /* J = [1 0 0; 0 2 0], c = (1, 1), radius 0.5: the Cauchy step on the
     * radius leaves 0.614 of ||c||^2, the Newton step -(1, 0.5, 0) scaled
     * to the radius 2 (1 - 0.5/sqrt(1.25))^2 = 0.612: the scaled Newton
     * step wins. */
    {"Newton step scaled to the radius", 2, 3, 0, {1, 0, 0, 0, 2, 0}, {1, 1}, 0.5, ZLV_NORMAL_NEWTON_SCALED,
     {-0.5 / std::sqrt(1.25), -0.25 / std::sqrt(1.25), 0}},
    /* J = [2 0 1; 0 1 1] (last entry a slack), c = (2, 1): the Cauchy step
     * -(26/137)(4, 1, 3) has slack entry -0.569 < -tau/2 and the segment to
     * the Newton step -(2/3, 1/3, 2/3) does not raise it: the Cauchy step
     * cut to slack entry -tau/2, -(tau/6)(4, 1, 3). */
    {"Cauchy step cut by the slack rule", 2, 3, 1, {2, 0, 1, 0, 1, 1}, {2, 1}, 3.0, ZLV_NORMAL_CAUCHY_CUT,
     {-kTau / 6 * 4, -kTau / 6, -kTau / 2}},
    /* J = [10 0 0; 0 0 1] (slack last), c = (1, 1): the Newton step
     * -(0.1, 0, 1) would take the slack to -1; along the dogleg from the
     * Cauchy step -(101/10001)(10, 0, 1) the slack entry reaches -tau/2 at
     * fraction (tau/2 - 101/10001)/(1 - 101/10001). */
    {"dogleg point moved back by the slack rule", 2, 3, 1, {10, 0, 0, 0, 0, 1}, {1, 1}, 2.0,
     ZLV_NORMAL_DOGLEG_CUT, {-0.1005025, 0, -kTau / 2}},
    /* J = [2 0 1; 0 1 1], c = (1, 1): the Newton step -(2, 4, 5)/9 scaled
     * so that its slack entry is -tau/2. */
    {"Newton step scaled by the slack rule", 2, 3, 1, {2, 0, 1, 0, 1, 1}, {1, 1}, 3.0, ZLV_NORMAL_NEWTON_SCALED,
     {-kTau / 2 * 2 / 5, -kTau / 2 * 4 / 5, -kTau / 2}},
    /* Rank-deficient J = [2 0; -1 0], c = (1, 3): the dense QR solves only
     * the pivot row 2 x = -1, a Newton step (-0.5, 0) that raises ||c + J v||
     * (3.2 > sqrt(10)); the Cauchy step -(1/5)(-1, 0) takes its place. */
    {"Newton step without decrease: the Cauchy step", 2, 2, 0, {2, 0, -1, 0}, {1, 3}, 10.0,
     ZLV_NORMAL_CAUCHY_BACK, {0.2, 0}},
    /* The same with radius 0.1: the Cauchy step lies on the radius, the
     * Newton step scaled to it looks better to the model and is not: no
     * step. */
    {"no candidate decreases the violation", 2, 2, 0, {2, 0, -1, 0}, {1, 3}, 0.1, ZLV_NORMAL_NO_DECREASE, {0, 0}},
};

TEST(BarrierNormalStep, KindsOnHandFixtures)
{
    for (const NormalCase &t : kCases) {
        SCOPED_TRACE(t.what);
        NormalStepState st(t.R, t.P, t.S, t.J, t.c, t.radius);
        ZLV_context *ctx = st.ctx;
        const ZLV_barrier_state &b = ctx->bar;
        ASSERT_EQ(barrierNormalStep(ctx, 0), 0) << st.out.text;
        EXPECT_EQ(b.barNormalStepKind, t.kind) << barrierNormalStepLabel(b.barNormalStepKind);
        const std::vector<double> v = st.step();
        for (size_t j = 0; j < v.size(); ++j) EXPECT_NEAR(v[j], t.v[j], 1e-12) << "entry " << j;

        /* What every kind keeps. */
        const double vNorm = norm(v), cNorm = norm(t.c), res = st.residual(v);
        EXPECT_LE(vNorm, t.radius * (1 + 1e-12));
        for (int32_t j = t.P - t.S; j < t.P; ++j) EXPECT_GE(v[static_cast<size_t>(j)], -kTau / 2 - 1e-15);
        EXPECT_NEAR(b.barNormalStepNormSq, vNorm * vNorm, 1e-12);
        EXPECT_NEAR(b.barLinResNorm, res, 1e-12);
        EXPECT_NEAR(b.barPredConRed, cNorm - res, 1e-12);
        if (t.kind == ZLV_NORMAL_ZERO || t.kind == ZLV_NORMAL_NO_DECREASE)
            EXPECT_EQ(b.barPredConRed, 0.0);
        else
            EXPECT_GT(b.barPredConRed, 0.0);
    }
}

/* The dogleg point of the fixture above lies on the radius and on the
 * segment between the Cauchy and the Newton step, which the step routine
 * leaves in barCauchyStep and barNewtonStep. */
TEST(BarrierNormalStep, DoglegPointLiesOnTheSegmentAtTheRadius)
{
    NormalStepState st(2, 3, 0, kJ10, {1, 1}, 0.5);
    ZLV_context *ctx = st.ctx;
    const ZLV_barrier_state &b = ctx->bar;
    ASSERT_EQ(barrierNormalStep(ctx, 0), 0);
    ASSERT_EQ(b.barNormalStepKind, ZLV_NORMAL_DOGLEG);
    const double s = 101.0 / 10001.0;
    const double vC[3] = {-s, -10 * s, 0}, vN[3] = {-1, -0.1, 0};
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(b.barCauchyStep[j], vC[j], 1e-14);
        EXPECT_NEAR(b.barNewtonStep[j], vN[j], 1e-14);
    }
    const std::vector<double> v = st.step();
    EXPECT_NEAR(norm(v), 0.5, 1e-14);
    const double theta = (v[0] - vC[0]) / (vN[0] - vC[0]);
    EXPECT_GT(theta, 0.0);
    EXPECT_LT(theta, 1.0);
    EXPECT_NEAR(v[1], vC[1] + theta * (vN[1] - vC[1]), 1e-14);
}

/* After a rejected step at the same point the saved Newton step is used
 * again, not a fresh solve: a saved step that differs from the true one
 * shows which was taken. */
TEST(BarrierNormalStep, RejectedStepReusesTheSavedNewtonStep)
{
    NormalStepState st(2, 3, 0, kJ10, {1, 1}, 2.0);
    ZLV_context *ctx = st.ctx;
    ZLV_barrier_state &b = ctx->bar;
    ASSERT_EQ(barrierNormalStep(ctx, 0), 0);
    EXPECT_EQ(b.barNewtonStepSaved[0], -1.0);
    b.barNewtonStepSaved[0] = -0.5;
    b.barLastRejected = 1;
    ASSERT_EQ(barrierNormalStep(ctx, 0), 0);
    EXPECT_EQ(b.barNewtonStep[0], -0.5);
    b.barLastRejected = 0;
    ASSERT_EQ(barrierNormalStep(ctx, 0), 0);
    EXPECT_EQ(b.barNewtonStep[0], -1.0);
    EXPECT_EQ(b.barNormalStepKind, ZLV_NORMAL_NEWTON);
}

} // namespace
