/*
 * barrierDirectStepTest.cpp -- the direct primal-dual step: the growth of
 * the Hessian perturbation while the KKT inertia is wrong, the Newton step
 * of an equality-constrained QP, the correctors of the barrier-parameter
 * rules on HS71, the retry, the right-hand sides of the correctors and the
 * usability verdict.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/barrierDirectStep.h"
#include "barrier/barrierHessian.h"
#include "barrierStepFixture.h"
#include "barrierTestSupport.h"

namespace {

using bartest::Instance;
using bartest::kInf;
using bartest::Problem;
using steptest::HandState;

/* min -5e-6 x^2: the KKT matrix (H alone, -1e-5) has one negative
 * eigenvalue until the perturbation exceeds 1e-5, the size a discretised
 * control problem's Hessian needed where three tries from 5e-8 stopped at
 * 3.2e-6. */
Problem concave()
{
    Problem p;
    p.name = "concave";
    p.n = 1;
    p.xLo = {-kInf};
    p.xUp = {kInf};
    p.x0 = {0.5};
    p.hess1 = {0};
    p.hess2 = {0};
    p.f = [](const double *x) { return -5e-6 * x[0] * x[0]; };
    p.c = [](const double *, double *) {};
    p.grad = [](const double *x, double *g) { g[0] = -1e-5 * x[0]; };
    p.jac = [](const double *, double *) {};
    p.hess = [](const double *, double s, const double *, double *H) { H[0] = -1e-5 * s; };
    return p;
}

/* min (x0 - 1)^2 + (x1 - 2)^2 subject to x0 + x1 = 1: solution (0, 1)
 * with multiplier -2 (grad f = J' lambda). */
Problem equalityQp()
{
    Problem p;
    p.name = "eqqp";
    p.n = 2;
    p.m = 1;
    p.xLo = {-kInf, -kInf};
    p.xUp = {kInf, kInf};
    p.cLo = {1.0};
    p.cUp = {1.0};
    p.x0 = {0.0, 0.0};
    p.jacCons = {0, 0};
    p.jacVars = {0, 1};
    p.hess1 = {0, 1};
    p.hess2 = {0, 1};
    p.f = [](const double *x) { return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0); };
    p.c = [](const double *x, double *c) { c[0] = x[0] + x[1]; };
    p.grad = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0);
        g[1] = 2.0 * (x[1] - 2.0);
    };
    p.jac = [](const double *, double *J) { J[0] = J[1] = 1.0; };
    p.hess = [](const double *, double s, const double *, double *H) { H[0] = H[1] = 2.0 * s; };
    return p;
}

int hessianAtIterate(Instance &inst)
{
    ZLV_context *ctx = inst.ctx;
    return inst.guarded(
        [&] { return barrierHessEval(ctx, 3, ctx->barPrimalWork, ctx->bar.barLambda, ctx->bar.barSlackHessDiag); });
}

TEST(BarrierDirectStep, PerturbationGrowsUntilTheInertiaIsRight)
{
    Instance inst(concave());
    steptest::startAt(inst, {0.5});
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    ASSERT_NE(ctx->isConvex, 1);
    ctx->barDirectintervalInUse = 10;
    ASSERT_EQ(hessianAtIterate(inst), 0);

    struct Case {
        const char *label;
        double pertHPrev;
        int inertiaOk, maxRefactor, hessopt;
        double kktError;
        int ok;
        double pertH;
        int refactors;
    };
    const Case cases[] = {
        /* Near a solution with a small history: 5e-8 (the KKT error), then
         * x8 per try past the three tries of the written count (3.2e-6 is
         * still too small) up to 2.56e-5, the first right inertia. */
        {"grows past three tries", 1.25e-6, 1, -1, 1, 5e-8, 1, 2.56e-5, 4},
        /* The next step starts from 0.4 of it: 1.024e-5, right at once. */
        {"starts from the last perturbation", 2.56e-5, 1, -1, 1, 1.0, 1, 1.024e-5, 1},
        /* No history: 1e-4 is right. */
        {"no history", 0.0, 0, -1, 1, 1.0, 1, 1e-4, 1},
        /* A count the user set is the limit: 4e-8, 3.2e-7, wrong. */
        {"user's count", 1e-7, 0, 2, 1, 1.0, 0, 3.2e-7, 2},
        /* So is the written count with a quasi-Newton Hessian: 4e-8, 3.2e-7,
         * 2.56e-6, wrong. */
        {"quasi-Newton Hessian", 1e-7, 0, -1, 3, 1.0, 0, 2.56e-6, 3},
        {"history beyond 1e6: one try", 2e6, 0, -1, 1, 1.0, 0, 0.0, 0},
    };
    int32_t total = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        b.barPertHPrev = c.pertHPrev;
        b.barInertiaOk = c.inertiaOk;
        ctx->bar_maxrefactor = c.maxRefactor;
        ctx->hessoptInUse = c.hessopt;
        b.barCgStepRun = 0;
        b.kktErrorMeasure = c.kktError;
        int32_t ok = -1;
        ASSERT_EQ(inst.guarded([&] {
            ok = barrierFactorWithInertia(ctx);
            return 0;
        }),
                  0);
        total += c.refactors;
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(b.barInertiaOk, c.ok);
        EXPECT_NEAR(b.barPertHPrev, c.pertH, 1e-9 * c.pertH);
        EXPECT_EQ(b.barRefactorCount, total);
    }
    ctx->hessoptInUse = 1;

    /* The direct step refuses a factorisation with the wrong inertia. */
    b.barPertHPrev = 2e6;
    ctx->bar_maxrefactor = -1;
    b.barCgStepRun = 0;
    b.barDirectStep = 1;
    ASSERT_EQ(inst.guarded([&] {
        barrierDirectStep(ctx, 0);
        return 0;
    }),
              0);
    EXPECT_EQ(b.barDirectStep, 0);
    EXPECT_EQ(b.barTangentialUsesKkt, 0);
}

TEST(BarrierDirectStep, NewtonStepOfAnEqualityConstrainedQp)
{
    Instance inst(equalityQp());
    steptest::startAt(inst, {0.0, 0.0});
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    ASSERT_EQ(ctx->barNumPrimal, 2);
    ASSERT_EQ(b.barNumRows, 1);
    ASSERT_EQ(hessianAtIterate(inst), 0);
    ASSERT_EQ(inst.guarded([&] {
        barrierDirectStep(ctx, 0);
        return 0;
    }),
              0);
    EXPECT_EQ(b.barDirectStep, 1);
    EXPECT_EQ(b.barNumCorrections, 0);
    EXPECT_DOUBLE_EQ(b.barAlphaP, 1.0);
    EXPECT_DOUBLE_EQ(b.barAlphaD, 1.0);
    EXPECT_NEAR(ctx->barPrimalWork[0] + b.barStep[0], 0.0, 1e-12);
    EXPECT_NEAR(ctx->barPrimalWork[1] + b.barStep[1], 1.0, 1e-12);
    EXPECT_NEAR(b.barLambda[0] + b.barLambdaStep[0], -2.0, 1e-12);
    /* The factorisation serves the tangential step of a CG fallback. */
    EXPECT_EQ(b.barTangentialUsesKkt, ctx->cg_maxit < 0 && !ctx->kktServesAsAug ? 1 : 0);
}

TEST(BarrierDirectStep, CorrectorsOfTheAdaptiveRulesOnHs71)
{
    struct Case {
        int rule;
        int corrections;
    };
    /* Probing counts its centering corrector from -1; rules 4 and 5 take
     * one corrector (bar_maxcorrectors automatic, nonconvex problem); rule
     * 6 one centering solve and the search. */
    const Case cases[] = {{3, 0}, {4, 1}, {5, 1}, {6, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << c.rule);
        Instance inst(bartest::hs71());
        steptest::startAt(inst, {1.0, 5.0, 5.0, 1.0});
        ZLV_context *ctx = inst.ctx;
        ZLV_barrier_state &b = ctx->bar;
        ctx->barMuruleInUse = c.rule;
        const int32_t P = ctx->barNumPrimal, R = b.barNumRows, nV = b.barNumVars;
        /* Central multipliers: z s = mu on every slack row. */
        const double *x = ctx->barPrimalWork;
        for (int32_t r = 0; r < b.barNumEqRows; ++r) b.barLambda[r] = 0.0;
        for (int32_t k = 0; k < b.barNumIneqRows; ++k) b.barLambda[b.barNumEqRows + k] = b.barMu / x[nV + k];
        const int32_t firstRow = b.barFirstFixedRow + b.barNumFixedRows;
        for (int32_t j = 0; j < b.barNumBoundRows; ++j)
            b.barLambda[firstRow + j] = b.barMu / x[nV + b.barNumIneqRows + b.conesTotalDim + j];
        const std::vector<double> lambda(b.barLambda, b.barLambda + R);
        ASSERT_EQ(hessianAtIterate(inst), 0);
        ASSERT_EQ(inst.guarded([&] {
            barrierDirectStep(ctx, 0);
            return 0;
        }),
                  0);
        ASSERT_EQ(b.barDirectStep, 1);
        EXPECT_EQ(b.barAdaptiveMuStep, 1);
        EXPECT_EQ(b.barNumCorrections, c.corrections);
        EXPECT_GT(b.barMu, 0.0);
        EXPECT_EQ(b.barMu, b.barMuTarget);
        EXPECT_EQ(b.barMuStep, b.barMu);
        EXPECT_EQ(b.barItersSinceMu, 0);

        /* Correctors leave the linearised rows alone: J d = -alphaP c. */
        const std::vector<double> J = bartest::denseJacobian(ctx, b.barJac);
        for (int32_t r = 0; r < R; ++r) {
            double Jd = 0.0;
            for (int32_t i = 0; i < P; ++i) Jd += J[static_cast<size_t>(r) * P + i] * b.barStep[i];
            EXPECT_NEAR(Jd, -b.barAlphaP * b.barC[r], 1e-8 * (1.0 + std::fabs(b.barC[r]))) << "row " << r;
        }
        /* The cut keeps slacks and slack multipliers off their boundary. */
        for (int32_t i = nV; i < P; ++i) EXPECT_GE(1.0 + b.barStep[i], 1.0 - b.barTau - 1e-12) << "slack " << i;
        for (int32_t r = b.barNumEqRows; r < R; ++r)
            if (r < b.barNumEqRows + b.barNumIneqRows || r >= firstRow) {
                EXPECT_GE(b.barLambda[r] + b.barLambdaStep[r], (1.0 - b.barTau) * lambda[r] - 1e-12) << "row " << r;
            }

        /* The retry reuses the factorisation and keeps mu. */
        const double mu = b.barMu, pert = b.barPertHPrev;
        const int32_t refactors = b.barRefactorCount;
        ASSERT_EQ(inst.guarded([&] {
            barrierDirectStep(ctx, 1);
            return 0;
        }),
                  0);
        EXPECT_EQ(b.barAdaptiveMuStep, 0);
        EXPECT_EQ(b.barNumCorrections, 0);
        EXPECT_EQ(b.barMu, mu);
        EXPECT_EQ(b.barPertHPrev, pert);
        EXPECT_EQ(b.barRefactorCount, refactors);
    }
}

TEST(BarrierDirectStep, CorrectorRightHandSides)
{
    /* Slack 2 (row 0) and slack 1 (bound row 1), multipliers 0.5 and 3;
     * affine step d = (-0.5, 0.2) (relative), dz = (0.25, -1). */
    HandState h(1, 1, 1);
    ZLV_barrier_state &b = *h.b;
    h.x[1] = 2.0;
    h.x[2] = 1.0;
    b.barLambda[0] = 0.5;
    b.barLambda[1] = 3.0;
    b.barStep[1] = -0.5;
    b.barStep[2] = 0.2;
    b.barLambdaStep[0] = 0.25;
    b.barLambdaStep[1] = -1.0;
    struct Case {
        const char *label;
        int rule, k, forced;
        double mu;
        double r0, r1;
        int stop;
    };
    /* First corrector: p = dz s d = (-0.25, -0.2). Later ones: p at the
     * enlarged point (lengths min(1, 1.5 a + 0.3) = 1): (0.75, 2.4). */
    const Case cases[] = {
        {"rule 4: mu - aP aD p", 4, 1, 0, 0.4, 0.4 + 0.48 * 0.25, 0.4 + 0.48 * 0.2, 0},
        {"rule 5: mu - p", 5, 1, 0, 0.4, 0.65, 0.6, 0},
        {"rule 3: mu", 3, 1, 0, 0.4, 0.4, 0.4, 0},
        {"rule 6: mu", 6, 2, 0, 0.4, 0.4, 0.4, 0},
        {"Gondzio: products inside [0.1 mu, 10 mu]", 4, 2, 0, 0.4, 0.0, 0.0, 1},
        {"Gondzio: products above 10 mu", 5, 2, 0, 0.05, 0.5 - 0.75, 0.5 - 2.4, 0},
        {"Gondzio: product below 0.1 mu", 4, 3, 0, 10.0, 1.0 - 0.75, 0.0, 0},
        {"forced, rule 2: p", 2, 1, 1, 0.4, 0.75, 2.4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        int32_t stop = -1;
        double *rhs = b.barFullWork[0];
        std::fill(rhs, rhs + h.P + h.R, 9.0);
        rhs2ndsystem(h.ctx, c.mu, 0.6, 0.8, c.k, c.forced, h.x, b.barLambda, b.barStep, b.barLambdaStep, rhs, c.rule,
                     &stop);
        EXPECT_NEAR(rhs[1], c.r0, 1e-15);
        EXPECT_NEAR(rhs[2], c.r1, 1e-15);
        EXPECT_EQ(rhs[0], 0.0);
        for (int32_t r = 0; r < h.R; ++r) EXPECT_EQ(rhs[h.P + r], 0.0);
        EXPECT_EQ(stop, c.stop);
    }
}

TEST(BarrierDirectStep, UsabilityVerdict)
{
    HandState h(1, 1, 0);
    ZLV_barrier_state &b = *h.b;
    struct Case {
        const char *label;
        int maxRefactor, interval, cgRun;
        double pertHPrev, a, aP, aD;
        int code;
    };
    const Case cases[] = {
        {"full step", -1, 10, 0, 1e-7, 1.0, 1.0, 1.0, ZLV_DIRECT_TRY_FULL},
        {"cut by the primal length", -1, 10, 0, 1e-7, 0.005, 0.005, 1.0, ZLV_DIRECT_TRY_CUT_S},
        {"cut by the dual length", -1, 10, 0, 1e-7, 0.005, 1.0, 0.005, ZLV_DIRECT_TRY_CUT_L},
        {"cut by honoured bounds", -1, 10, 0, 1e-7, 0.005, 0.5, 0.5, ZLV_DIRECT_TRY_FULL},
        {"perturbed: 0.005 is too short", -1, 10, 0, 1e-5, 0.005, 0.005, 1.0, ZLV_DIRECT_REJ_CUT_S},
        {"perturbed, dual", -1, 10, 0, 1e-5, 0.005, 1.0, 0.005, ZLV_DIRECT_REJ_CUT_L},
        {"perturbed, bounds", -1, 10, 0, 1e-5, 0.005, 0.5, 0.5, ZLV_DIRECT_REJ_CUT},
        {"perturbed: 0.01 is enough", -1, 10, 0, 1e-5, 0.01, 0.01, 1.0, ZLV_DIRECT_TRY_CUT_S},
        {"fixed refactorisations", 0, 10, 0, 1e-5, 0.005, 0.005, 1.0, ZLV_DIRECT_TRY_CUT_S},
        {"after a long CG run", -1, 3, 3, 1e-5, 0.005, 0.005, 1.0, ZLV_DIRECT_TRY_CUT_S},
        {"below 1e-10", 0, 0, 5, 0.0, 1e-11, 1e-11, 1.0, ZLV_DIRECT_REJ_CUT_S},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        h.ctx->bar_maxrefactor = c.maxRefactor;
        h.ctx->barDirectintervalInUse = c.interval;
        b.barCgStepRun = c.cgRun;
        b.barPertHPrev = c.pertHPrev;
        b.barAlphaP = c.aP;
        b.barAlphaD = c.aD;
        EXPECT_EQ(barrierDirectStepVerdict(h.ctx, c.a), c.code);
    }
}

} // namespace
