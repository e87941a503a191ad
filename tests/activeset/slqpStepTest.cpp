/*
 * slqpStepTest.cpp -- the pieces of an iteration on the l1 penalty model,
 * on small fixtures worked by hand or by a dense solve: the model values,
 * the Cauchy search (first trial accepted, halving, no decrease at all,
 * decrease that only needs q0, and the cases without a search), the
 * minimum-norm normal step with its radius and bound cuts, the clipped
 * combination, and the second-order correction on the AUG path, the KKT
 * path and the reduced mixed-integer form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "activeset/slqpStep.h"
#include "slqpHandSystem.h"
#include "state/slqpState.h"

using namespace slqphand;

TEST(ActiveSetSteps, PenaltyModelValues)
{
    HandSystem h(2, 1, {{1, 1}, {1, -1}}, {0.5, -0.2}, {0, 0}, {-kInf, -kInf}, {kInf, kInf}, {{2, 1}, {1, 4}});
    h.grad = {1, -2};
    h.ctx->stepRadius = 3.0;
    const Vec d = {0.3, -0.1};
    double lin = 0, quad = 0, theta = 0;
    ASSERT_EQ(slqpPenaltyModel(h.ctx, d.data(), &lin, &quad, &theta), 0);
    /* r = (0.7, 0.2): theta 0.7; g.d = 0.5; d'Hd = 0.16. */
    EXPECT_NEAR(theta, 0.7, 1e-15);
    EXPECT_NEAR(lin, 0.5 + 3 * 0.7, 1e-14);
    EXPECT_NEAR(quad, 0.5 + 3 * 0.7 + 0.08, 1e-14);
}

namespace {

/* One variable, one equality row x = 0 at c = 1 (or -1), nu = 2, the LP
 * step d and the Hessian h: q(a) = h a^2 d^2 / 2 + g a d + 2 |c + a d|. */
struct Line {
    HandSystem h;
    Line(double g, double hess, double c, double d)
        : h(1, 1, {{1}}, {c}, {0}, {-kInf}, {kInf}, {{hess}})
    {
        h.grad = {g};
        h.lpX[0] = d;
        h.ctx->stepRadius = 2.0;
        ZLV_slqp_state &s = h.ctx->slqp;
        s.slqpInfeasCurrent = std::fabs(c);
        s.slqpLpStepScale = 1.0;
        s.slqpLpStepNorm = std::fabs(d);
    }
};

} // namespace

TEST(ActiveSetSteps, CauchySearch)
{
    struct Case {
        const char *what;
        double g, hess, c, d;
        double alpha, q;
    };
    const Case cases[] = {
        /* q(1) = 0 <= 2 - 0.1 * 0.5: the first trial stands. */
        {"first trial accepted", 0.5, 1.0, 1.0, -1.0, 1.0, 0.0},
        /* q(1) = 4.5, q(1/2) = 2.0 > 1.975, q(1/4) = 1.6875 <= 1.9875. */
        {"two halvings", 0.5, 10.0, 1.0, -1.0, 0.25, 1.6875},
        /* Uphill in every term: no trial ever decreases the model. */
        {"no decrease along the step", 0.5, 1.0, 1.0, 1.0, 0.0, 2.0},
        /* The objective rises (g.E = 1 >= 0) but q(1) = 1.5 <= q0 = 2. */
        {"only infeasibility decreases", 1.0, 1.0, -1.0, 1.0, 1.0, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Line l(c.g, c.hess, c.c, c.d);
        ZLV_slqp_state &s = l.h.ctx->slqp;
        ASSERT_EQ(slqpComputeCauchyStep(l.h.ctx), 0);
        EXPECT_DOUBLE_EQ(s.slqpAlphaLp, c.alpha);
        EXPECT_DOUBLE_EQ(s.slqpQuadModelLp, c.q);
        EXPECT_DOUBLE_EQ(s.slqpModelAtZero, 2.0);
        EXPECT_DOUBLE_EQ(s.slqpLsDecreaseFactor, 0.1);
        EXPECT_DOUBLE_EQ(l.h.cauchy[0], c.alpha * c.d);
        EXPECT_DOUBLE_EQ(s.slqpCauchyStepNorm, c.alpha * std::fabs(c.d));
    }
}

TEST(ActiveSetSteps, CauchyStepWithoutSearch)
{
    {
        Line l(0.5, 1.0, 1.0, -1.0);
        l.h.ctx->isUnconstrained = 1;
        l.h.ctx->slqp.slqpAlphaLp = 0.7;
        ASSERT_EQ(slqpComputeCauchyStep(l.h.ctx), 0);
        EXPECT_EQ(l.h.ctx->slqp.slqpAlphaLp, 0.0);
        EXPECT_EQ(l.h.ctx->slqp.slqpModelAtZero, 0.0);
        EXPECT_EQ(l.h.ctx->slqp.slqpQuadModelLp, 0.0);
        EXPECT_EQ(l.h.cauchy[0], 0.0);
    }
    {
        Line l(0.5, 1.0, 1.0, -1.0);
        l.h.ctx->slqp.slqpSkipLp = 1;
        ASSERT_EQ(slqpComputeCauchyStep(l.h.ctx), 0);
        EXPECT_EQ(l.h.ctx->slqp.slqpAlphaLp, 0.0);
        EXPECT_EQ(l.h.ctx->slqp.slqpModelAtZero, 2.0);
        EXPECT_EQ(l.h.ctx->slqp.slqpQuadModelLp, 2.0);
    }
    {
        /* The SQP variant's QP step is taken whole. */
        Line l(0.5, 10.0, 1.0, -1.0);
        l.h.ctx->algorithmInUse = 4;
        l.h.ctx->slqp.slqpIqpActive = 1;
        ASSERT_EQ(slqpComputeCauchyStep(l.h.ctx), 0);
        EXPECT_EQ(l.h.ctx->slqp.slqpAlphaLp, 1.0);
        EXPECT_EQ(l.h.cauchy[0], -1.0);
    }
    {
        /* First solve of a parametric search: the models at the full step,
         * alpha kept. */
        Line l(0.5, 10.0, 1.0, -1.0);
        ZLV_slqp_state &s = l.h.ctx->slqp;
        s.slqpParametric = s.slqpParamActive = 1;
        s.slqpLpSolveInIter = 1;
        s.slqpAlphaLp = 0.5;
        ASSERT_EQ(slqpComputeCauchyStep(l.h.ctx), 0);
        EXPECT_EQ(s.slqpAlphaLp, 0.5);
        EXPECT_DOUBLE_EQ(s.slqpLinModelLp, -0.5);
        EXPECT_DOUBLE_EQ(s.slqpQuadModelLp, 4.5);
        EXPECT_EQ(l.h.cauchy[0], -0.5);
    }
}

namespace {

/* Three variables; working rows x0 + x1 = -c0 and x1 - x2 >= -c1 (c1 =
 * -0.3) and the lower bound -0.5 of x0, all at the point 0. */
struct Normal {
    HandSystem h{3, 1, {{1, 1, 0}, {0, 1, -1}}, {0.6, -0.3}, {0, 0, 0}, {-0.5, -kInf, -kInf}, {kInf, kInf, kInf}};
    Normal() { h.setWorkingSet({0, 1}, {-1, 0, 0}); }
    Vec reference() const { return minNormSolve(h.workingMatrix(), {-0.6, 0.3, -0.5}); }
};

} // namespace

TEST(ActiveSetSteps, NormalStep)
{
    {
        Normal t;
        t.h.factorAug();
        Vec v(3);
        double norm = 0;
        ASSERT_EQ(t.h.guarded([&] {
                      slqpComputeNormalStep(t.h.ctx, 0.8, 100.0, v.data(), &norm, 0);
                      return 0;
                  }),
                  0);
        const Vec ref = t.reference();
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(v[j], ref[j], 1e-12);
        EXPECT_NEAR(norm, norm2(ref), 1e-12);
        /* It reaches every working row and bound to first order. */
        EXPECT_NEAR(v[0], -0.5, 1e-12);
        EXPECT_NEAR(v[0] + v[1], -0.6, 1e-12);
        EXPECT_NEAR(v[1] - v[2], 0.3, 1e-12);

        /* Longer than 0.8 Delta: scaled to exactly that length. */
        ASSERT_EQ(t.h.guarded([&] {
                      slqpComputeNormalStep(t.h.ctx, 0.8, 0.5, v.data(), &norm, 0);
                      return 0;
                  }),
                  0);
        EXPECT_NEAR(norm, 0.4, 1e-15);
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(v[j], ref[j] * 0.4 / norm2(ref), 1e-12);
    }
    {
        /* With the bounds cut, a step that would cross x2 >= -0.1 ends on
         * it (the step is (-0.5, -0.1, -0.4)). */
        Normal t;
        t.h.lo[2] = -0.1;
        t.h.factorAug();
        Vec v(3);
        double norm = 0;
        ASSERT_EQ(t.h.guarded([&] {
                      slqpComputeNormalStep(t.h.ctx, 0.8, 100.0, v.data(), &norm, 1);
                      return 0;
                  }),
                  0);
        const Vec ref = t.reference();
        EXPECT_NEAR(ref[2], -0.4, 1e-12);
        EXPECT_NEAR(v[2], -0.1, 1e-14);
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(v[j], ref[j] * 0.25, 1e-12);
    }
    {
        /* An empty working set: a zero step. */
        Normal t;
        t.h.setWorkingSet({}, {});
        t.h.factorAug();
        Vec v = {1, 1, 1};
        double norm = -1;
        ASSERT_EQ(t.h.guarded([&] {
                      slqpComputeNormalStep(t.h.ctx, 0.8, 1.0, v.data(), &norm, 1);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(v, (Vec{0, 0, 0}));
        EXPECT_EQ(norm, 0.0);
    }
}

TEST(ActiveSetSteps, CombinationClipsEachComponent)
{
    HandSystem h(3, 0, {}, {}, {0, 0.5, 0}, {-1, 0, -kInf}, {1, 1, kInf});
    h.cauchy = {0.5, 0.25, -1.0};
    h.eqpDir = {2.0, -2.0, 3.0};
    h.eqpStep = {1.0, 2.0, 3.0};
    h.normalStep = {0.5, 0.5, 0.5};
    Vec s(3);
    slqpCombineSteps(h.ctx, 0.5, s.data(), 0);
    /* x0: 0.5 + clip(1, [-1.5, 0.5]) = 1; x1: 0.25 + clip(-1, [-0.75, 0.25]);
     * x2 has no bounds. */
    EXPECT_EQ(s, (Vec{1.0, -0.5, 0.5}));
    slqpCombineSteps(h.ctx, 0.5, s.data(), 1);
    EXPECT_EQ(s, (Vec{0.75, 1.25, 1.75}));
}

TEST(ActiveSetSteps, SecondOrderCorrection)
{
    const Vec xTrial = {0.1, 0.2, -0.1};
    const Vec cTrial = {0.05, -0.02};
    {
        /* AUG path: the minimum-norm correction onto the linearised
         * working set at the trial point. */
        Normal t;
        t.h.factorAug();
        Vec s(3);
        ASSERT_EQ(t.h.guarded([&] { return slqpSecondOrderCorrection(t.h.ctx, xTrial.data(), cTrial.data(), s.data()); }),
                  0);
        const Vec ref = minNormSolve(t.h.workingMatrix(), {-0.05, 0.02, -0.5 - 0.1});
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(s[j], ref[j], 1e-12);
    }
    {
        /* Its full length would cross x1 <= 0.2 + 0.01: shortened onto it. */
        Normal t;
        t.h.up[1] = 0.21;
        t.h.factorAug();
        Vec s(3);
        ASSERT_EQ(t.h.guarded([&] { return slqpSecondOrderCorrection(t.h.ctx, xTrial.data(), cTrial.data(), s.data()); }),
                  0);
        const Vec ref = minNormSolve(t.h.workingMatrix(), {-0.05, 0.02, -0.6});
        ASSERT_GT(ref[1], 0.01);
        EXPECT_NEAR(xTrial[1] + s[1], 0.21, 1e-14);
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(s[j], ref[j] * 0.01 / ref[1], 1e-12);
    }
    {
        /* KKT path of the QP step: [H J^T; J 0] (s, y) = (-(gN + H d), b). */
        const Dense H = {{2, 0, 0}, {0, 1, 0}, {0, 0, 3}};
        HandSystem h(3, 1, {{1, 1, 0}, {0, 1, -1}}, {0.6, -0.3}, {0, 0, 0}, {-kInf, -kInf, -kInf},
                     {kInf, kInf, kInf}, H);
        h.setWorkingSet({0, 1}, {});
        h.modelGradNormal = {0.5, -1, 0.25};
        h.eqpStep = {0.1, 0.0, -0.2};
        ZLV_slqp_state &st = h.ctx->slqp;
        st.slqpIqpActive = st.slqpEqpComputed = 1;
        ASSERT_EQ(h.guarded([&] {
                      slqpKKTassemble(h.ctx, 0, 0, 0.0);
                      slqpKKTfactor(h.ctx);
                      return 0;
                  }),
                  0);
        Vec s(3);
        ASSERT_EQ(h.guarded([&] { return slqpSecondOrderCorrection(h.ctx, xTrial.data(), cTrial.data(), s.data()); }),
                  0);
        const Dense W = h.workingMatrix();
        Dense K(5, Vec(5, 0.0));
        for (size_t i = 0; i < 3; ++i) K[i][i] = H[i][i];
        for (size_t r = 0; r < 2; ++r)
            for (size_t j = 0; j < 3; ++j) K[3 + r][j] = K[j][3 + r] = W[r][j];
        const Vec Hd = {0.2, 0.0, -0.6};
        const Vec rhs = {-(0.5 + Hd[0]), -(-1 + Hd[1]), -(0.25 + Hd[2]), -0.05, 0.02};
        const Vec ref = denseSolve(K, rhs);
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(s[j], ref[j], 1e-12);
    }
    {
        /* Reduced mixed-integer form: x1 is integer; the correction moves
         * the continuous variables only (x0 = -0.05 and -x2 = 0.02 on the
         * two working rows) and the full AUG is restored. */
        Normal t;
        Ints types = {0, 1, 0};
        t.h.ctx->pre_xType = types.data();
        t.h.ctx->pre_numIntVars = 1;
        t.h.ctx->pre_numContVars = 2;
        t.h.ctx->slqp.slqpMisqpMode = 1;
        t.h.setWorkingSet({0, 1}, {});
        t.h.factorAug();
        Vec s(3);
        ASSERT_EQ(t.h.guarded([&] { return slqpSecondOrderCorrection(t.h.ctx, xTrial.data(), cTrial.data(), s.data()); }),
                  0);
        Dense Wc;
        for (const Vec &row : t.h.workingMatrix()) Wc.push_back({row[0], row[2]});
        const Vec ref = minNormSolve(Wc, {-0.05, 0.02});
        EXPECT_EQ(s[1], 0.0);
        EXPECT_NEAR(s[0], ref[0], 1e-12);
        EXPECT_NEAR(s[2], ref[1], 1e-12);
        EXPECT_NEAR(s[0], -0.05, 1e-12);
        EXPECT_NEAR(s[2], -0.02, 1e-12);
        EXPECT_EQ(t.h.ctx->slqp.slqpSysDim, 3 + 2);
        EXPECT_EQ(t.h.ctx->slqp.slqpAugReduced, 0);
    }
}
