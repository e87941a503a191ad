/*
 * slqpEqpTest.cpp -- the EQP step and the searches after it, on hand-made
 * systems checked against dense KKT solves: the shift sequence of the
 * direct path (fresh and carried over), the direct step with an accepted
 * shift and with no admissible shift, the projected-CG step with its
 * multipliers, tauEQP, the two model searches and the merit backtracking
 * rule.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "activeset/slqpEqp.h"
#include "context/zlvMemory.h"
#include "slqpHandSystem.h"
#include "state/slqpState.h"

using namespace slqphand;

namespace {

/* What the EQP code allocates in the fixture's state. */
void freeEqpArrays(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    freeDoubleArray(&s.slqpEqpWorkMult);
    freeDoubleArray(&s.slqpEqpMult);
    freeDoubleArray(&s.slqpEqpRhs);
    freeDoubleArray(&s.slqpCgWork);
}

/* The solution (d, mu) of [H + sigma I, W^T; W, 0] (d, mu) = (-g, 0). */
Vec kktReference(const Dense &H, const Dense &W, const Vec &g, double sigma)
{
    const size_t n = g.size(), m = W.size();
    Dense K(n + m, Vec(n + m, 0.0));
    Vec b(n + m, 0.0);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) K[i][j] = H[i][j] + (i == j ? sigma : 0.0);
        b[i] = -g[i];
    }
    for (size_t r = 0; r < m; ++r)
        for (size_t j = 0; j < n; ++j) K[n + r][j] = K[j][n + r] = W[r][j];
    return denseSolve(K, b);
}

} // namespace

TEST(ActiveSetEqp, ShiftSequence)
{
    struct Case {
        const char *what;
        double last;
        double shifts[6];
    };
    const Case cases[] = {
        {"fresh: 1e-4 growing by 100", 0.0, {0, 1e-4, 1e-2, 1, 100, 1e4}},
        {"at most 1e-15 counts as fresh", 1e-15, {0, 1e-4, 1e-2, 1, 100, 1e4}},
        {"carried over 8e-3: 0.4 sigma growing by 8", 8e-3, {0, 3.2e-3, 2.56e-2, 0.2048, 1.6384, 13.1072}},
        {"carried over tiny: floor 1e-15", 2e-15, {0, 1e-15, 8e-15, 6.4e-14, 5.12e-13, 4.096e-12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(slqpEqpShift(k, c.last), c.shifts[k], 1e-12 * c.shifts[k]) << k;
    }
}

TEST(ActiveSetEqp, DirectStepPicksTheSmallestAdmissibleShift)
{
    struct Case {
        const char *what;
        Dense H;
        double last, sigma;
        bool failed;
    };
    /* One working row x0 + x1 + x2 = 0: the KKT matrix has one negative
     * eigenvalue from the row plus those of H on the null space. */
    const Case cases[] = {
        {"positive definite: no shift", {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}, 0.0, 0.0, false},
        /* Reduced Hessian with eigenvalues near -1.5: 1e-4, 1e-2, 1 fail,
         * 100 is the first that works. */
        {"indefinite: fourth shift", {{-2, 0, 0}, {0, -1, 0}, {0, 0, 1}}, 0.0, 100.0, false},
        /* After a sequence that ended at 5 the first shift is 2, which
         * already makes H + 2I = diag(0, 1, 3) positive on the null space. */
        {"carried over: starts at 0.4 last", {{-2, 0, 0}, {0, -1, 0}, {0, 0, 1}}, 5.0, 2.0, false},
        {"carried over, then times 8", {{-3, 0, 0}, {0, -2, 0}, {0, 0, 1}}, 5.0, 16.0, false},
        /* -1e6 defeats 0 .. 1e4: no step, the last shift is kept. */
        {"no admissible shift", {{-1e6, 0, 0}, {0, -1e6, 0}, {0, 0, 1}}, 0.0, 1e4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(3, 1, {{1, 1, 1}}, {0.0}, {0, 0, 0}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, c.H);
        h.setWorkingSet({0}, {});
        h.modelGradNormal = {1.0, -2.0, 0.5};
        h.eqpStep = {7, 7, 7};
        ZLV_slqp_state &s = h.ctx->slqp;
        s.slqpIqpActive = 1;
        s.slqpHessShiftLast = c.last;
        double norm = -1.0;
        ASSERT_EQ(h.guarded([&] { return slqpSolveEQP(h.ctx, &norm); }), 0);
        EXPECT_EQ(s.slqpEqpFailed, c.failed ? 1 : 0);
        EXPECT_NEAR(s.slqpHessShiftLast, c.sigma, 1e-12 * c.sigma);
        if (c.failed) {
            EXPECT_EQ(h.eqpStep, (Vec{7, 7, 7}));
            EXPECT_EQ(norm, -1.0);
        } else {
            const Vec ref = kktReference(c.H, h.workingMatrix(), h.modelGradNormal, c.sigma);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(h.eqpStep[j], ref[j], 1e-10);
            EXPECT_NEAR(norm, norm2(Vec(ref.begin(), ref.begin() + 3)), 1e-10);
            /* Equality-row multiplier: -mu, any sign. */
            EXPECT_NEAR(s.slqpEqpMult[0], -ref[3], 1e-10);
            EXPECT_EQ(s.numEqpSubproblems, 1);
        }
        freeEqpArrays(h.ctx);
    }
}

TEST(ActiveSetEqp, ProjectedCgStepAndMultiplierSigns)
{
    /* Rows: x0 + x1 = 0 (equality), x1 - x2 >= 0 (inequality); x2 at its
     * lower bound in the working set. H positive definite, a wide radius:
     * CG reaches the null-space minimiser, which the dense KKT solve gives. */
    const Dense H = {{4, 1, 0, 0}, {1, 3, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 5}};
    struct Case {
        const char *what;
        Vec g;
    };
    const Case cases[] = {{"inequality multiplier kept", {1.0, 2.0, -3.0, 1.0}},
                          {"wrong-signed inequality and bound multipliers dropped", {-1.0, -2.0, 3.0, 1.0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(4, 1, {{1, 1, 0, 0}, {0, 1, -1, 0}}, {0.0, 0.0}, {0, 0, 0, 0}, {-kInf, -kInf, 0, -kInf},
                     {kInf, kInf, kInf, kInf}, H);
        h.ctx->algorithmInUse = 3;
        h.setWorkingSet({0, 1}, {0, 0, -1, 0});
        h.factorAug();
        h.modelGradNormal = c.g;
        ZLV_slqp_state &s = h.ctx->slqp;
        s.slqpEqpTrustRadius = 100.0;
        double norm = 0.0;
        ASSERT_EQ(h.guarded([&] { return slqpSolveEQP(h.ctx, &norm); }), 0);
        const Vec ref = kktReference(H, h.workingMatrix(), c.g, 0.0);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(h.eqpStep[j], ref[j], 1e-8) << j;
        EXPECT_GE(s.slqpCgItersIter, 1);
        /* Rows then bounds: -mu, with the inequality row and the (not fixed)
         * bound cut to 0 when below -opttol. */
        const double eq = -ref[4], ineq = -ref[5], bnd = -ref[6];
        EXPECT_NEAR(s.slqpEqpMult[0], eq, 1e-6);
        EXPECT_NEAR(s.slqpEqpMult[1], ineq < -h.ctx->opttol ? 0.0 : ineq, 1e-6);
        EXPECT_NEAR(s.slqpEqpMult[2 + 2], bnd < -h.ctx->opttol ? 0.0 : bnd, 1e-6);
        EXPECT_EQ(s.slqpEqpMult[2 + 0], 0.0);
        freeEqpArrays(h.ctx);
    }
}

TEST(ActiveSetEqp, TauEqp)
{
    struct Case {
        const char *what;
        Vec dC, dir;
        Ints boundWork;
        int computed;
        double tau;
    };
    /* x = (0, 0), box [-1, 1] x [-1, 2]. */
    const Case cases[] = {
        {"inside: 1", {0.1, 0.1}, {0.5, 0.5}, {0, 0}, 1, 1.0},
        {"upper bound blocks halfway", {0.0, 0.0}, {2.0, 0.0}, {0, 0}, 1, 0.5},
        {"lower bound blocks, smallest wins", {0.5, 0.0}, {-3.0, 4.0}, {0, 0}, 1, 0.5},
        {"blocking variable in the working set never limits", {0.0, 0.0}, {2.0, 0.0}, {1, 0}, 1, 1.0},
        {"Cauchy point on the bound the direction crosses: 0", {1.0, 0.0}, {0.5, 0.0}, {0, 0}, 1, 0.0},
        {"no EQP step this iteration: 1", {0.0, 0.0}, {5.0, 5.0}, {0, 0}, 0, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(2, 0, {}, {}, {0, 0}, {-1, -1}, {1, 2});
        double tau = -1;
        slqpComputeTauEQP(h.ctx, c.dC.data(), c.dir.data(), h.x.data(), h.lo.data(), h.up.data(), &tau,
                          c.boundWork.data(), c.computed);
        EXPECT_DOUBLE_EQ(tau, c.tau);
        EXPECT_DOUBLE_EQ(h.ctx->slqp.slqpTauEqp, c.tau);
    }
}

TEST(ActiveSetEqp, LineSearches)
{
    /* One variable, no rows, H = 1, g = -1 at x = 0: q(d) = -d + d^2/2,
     * smallest at d = 1. The Cauchy point is 0, qCauchy = 0. */
    struct Case {
        const char *what;
        double dir, up, tau, fraction;
        double alpha;
    };
    const Case cases[] = {
        /* tau 1: the model search; q(1) = -1.5 + 1.125 < 0. */
        {"model search keeps the first trial", 1.5, 10.0, 1.0, 1.0, 1.0},
        /* q(1) = 1.5 > 0, q(1/2) = -0.375. */
        {"model search halves once", 3.0, 10.0, 1.0, 1.0, 0.5},
        /* tau < 1 and a decrease at the first trial: enlarge to 1 while the
         * model keeps falling (the box clips at 0.8). */
        {"projected search enlarges up to 1", 1.0, 0.8, 0.25, 0.25, 1.0},
        /* dir -1 (uphill): never below q0: alpha 0. */
        {"projected search without decrease gives 0", -1.0, 10.0, 0.5, 0.5, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(1, 0, {}, {}, {0}, {-10}, {c.up}, {{1.0}});
        h.grad = {-1.0};
        h.eqpDir = {c.dir};
        h.cauchy = {0.0};
        ZLV_slqp_state &s = h.ctx->slqp;
        s.slqpQuadModelLp = 0.0;
        s.slqpTauEqp = c.tau;
        s.slqpEqpFraction = c.fraction;
        double alpha = -1;
        ASSERT_EQ(h.guarded([&] { return slqpEQPlineSearch(h.ctx, &alpha); }), 0);
        EXPECT_DOUBLE_EQ(alpha, c.alpha);
        EXPECT_EQ(s.slqpLsDecreaseFactor, 0.0);
        EXPECT_LE(s.slqpQuadModelEqp, s.slqpQuadModelLp);
        freeEqpArrays(h.ctx);
    }
}

TEST(ActiveSetEqp, MeritBacktracking)
{
    struct Case {
        const char *what;
        int rule, lastKind;
        int32_t count;
        double alpha, Delta, dNorm;
        double next, factor;
    };
    const Case cases[] = {
        {"first after an LP/EQP step: min(0.5, Delta/|d|)", 1, 1, 0, 1.0, 0.2, 1.0, 0.2, 0.2},
        {"first, Delta beyond |d|: 0.5", 1, 1, 0, 1.0, 4.0, 1.0, 0.5, 0.5},
        {"first after a QP step: 0.5", 1, 2, 0, 1.0, 0.2, 1.0, 0.5, 0.5},
        {"later: halving", 1, 1, 1, 0.4, 0.2, 1.0, 0.2, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(1, 0, {}, {}, {0}, {-1}, {1});
        double phiPrev = 0, alphaCur = c.alpha, alphaPrev = 0, factor = -1.0, alpha = 0;
        int32_t count = c.count;
        slqpBacktrackAlpha(h.ctx, c.rule, c.lastKind, &phiPrev, &alphaCur, &alphaPrev, c.Delta, c.dNorm, 1.0, -1.0,
                           3.0, &count, &factor, &alpha);
        EXPECT_DOUBLE_EQ(alpha, c.next);
        EXPECT_DOUBLE_EQ(alphaCur, c.next);
        EXPECT_DOUBLE_EQ(alphaPrev, c.alpha);
        EXPECT_DOUBLE_EQ(phiPrev, 3.0);
        EXPECT_EQ(count, c.count + 1);
        if (c.factor > 0) {
            EXPECT_DOUBLE_EQ(factor, c.factor);
        }
    }
    /* Cubic rule on phi(a) = 1 - a + 8 a^3 (phi(1) = 8, phi(0.5) = 1.5):
     * the interpolant is phi itself, smallest at 1/sqrt(24), inside the
     * safeguard [0.01, 0.9] x 0.5. */
    HandSystem h(1, 0, {}, {}, {0}, {-1}, {1});
    double phiPrev = 8.0, alphaCur = 0.5, alphaPrev = 1.0, factor = 0, alpha = 0;
    int32_t count = 1;
    slqpBacktrackAlpha(h.ctx, 2, 1, &phiPrev, &alphaCur, &alphaPrev, 1.0, 1.0, 1.0, -1.0, 1.5, &count, &factor,
                       &alpha);
    EXPECT_NEAR(alpha, 1.0 / std::sqrt(24.0), 1e-12);
}
