/*
 * barrierCgStepTest.cpp -- the parts of the CG step on real barrier
 * layouts: the preconditioned projection stays in the null space of the
 * barrier Jacobian (also with fixed-variable rows and bound rows), the
 * preconditioner leaves barrier problems whose rows it cannot map to the
 * plain projection, and failed solves never become a step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "barrier/barrierHessian.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierLoop.h"
#include "barrier/barrierNormalStep.h"
#include "barrier/barrierPrecond.h"
#include "barrier/barrierTangentialStep.h"
#include "barrierTestSupport.h"
#include "linalg/zlvProjectedCG.h"

namespace {

using bartest::Instance;
using bartest::kInf;

/* Hock-Schittkowski 52: three linear equalities in five free variables,
 * (4 x0 - x1)^2 + (x1 + x2 - 2)^2 + (x3 - 1)^2 + (x4 - 1)^2, start 2. */
bartest::Problem hs52()
{
    bartest::Problem p;
    p.name = "hs52";
    p.n = 5;
    p.m = 3;
    p.xLo.assign(5, -kInf);
    p.xUp.assign(5, kInf);
    p.cLo = {0, 0, 0};
    p.cUp = {0, 0, 0};
    p.x0.assign(5, 2.0);
    p.jacCons = {0, 0, 1, 1, 1, 2, 2};
    p.jacVars = {0, 1, 2, 3, 4, 1, 4};
    p.hess1 = {0, 0, 1, 1, 2, 3, 4};
    p.hess2 = {0, 1, 1, 2, 2, 3, 4};
    p.f = [](const double *x) {
        const double a = 4 * x[0] - x[1], b = x[1] + x[2] - 2, c = x[3] - 1, d = x[4] - 1;
        return a * a + b * b + c * c + d * d;
    };
    p.c = [](const double *x, double *c) {
        c[0] = x[0] + 3 * x[1];
        c[1] = x[2] + x[3] - 2 * x[4];
        c[2] = x[1] - x[4];
    };
    p.grad = [](const double *x, double *g) {
        const double a = 4 * x[0] - x[1], b = x[1] + x[2] - 2;
        g[0] = 8 * a;
        g[1] = -2 * a + 2 * b;
        g[2] = 2 * b;
        g[3] = 2 * (x[3] - 1);
        g[4] = 2 * (x[4] - 1);
    };
    p.jac = [](const double *, double *J) {
        const double v[] = {1, 3, 1, 1, -2, 1, -1};
        std::copy(v, v + 7, J);
    };
    p.hess = [](const double *, double s, const double *, double *H) {
        const double v[] = {32, -8, 4, 2, 2, 2, 2};
        for (int k = 0; k < 7; ++k) H[k] = s * v[k];
    };
    return p;
}

/* A barrier run of the instance's problem set up for a CG step at the
 * start point: the augmented system factored, the CG arrays made, the
 * Hessian evaluated. */
void readyForCgStep(Instance &inst, int algorithm, int precond)
{
    inst.intOption("algorithm", algorithm);
    inst.intOption("cg_precond", precond);
    inst.intOption("presolve", 0);
    inst.intOption("scale", 0);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    const int rc = inst.guarded([&] {
        if (!barrierFactorAugmented(ctx)) return 1;
        b.barAugFactored = 1;
        barrierAllocCgArrays(ctx);
        b.barCgArraysReady = 1;
        for (int32_t i = 0; i < b.barNumRows; ++i) b.barLambda[i] = 0.5 + 0.1 * i;
        return barrierHessEval(ctx, 3, ctx->barPrimalWork, b.barLambda, b.barSlackHessDiag);
    });
    ASSERT_EQ(rc, 0) << inst.out.text;
}

/* z = the preconditioned projection of r (the operator projected CG
 * applies on its preconditioned path). */
std::vector<double> precondProject(Instance &inst, const std::vector<double> &r)
{
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const size_t NP = static_cast<size_t>(P), NR = static_cast<size_t>(std::max(R, 1));
    ZLV_cg_preconditioner prec{};
    EXPECT_EQ(preconditionerRecord(ctx, &prec), 1);
    ZLV_cg_hooks hooks{};
    hooks.precondQRsolve = [](ZLV_context *c, void *, double *v) { preconditionerQRsolve(c, v); };
    hooks.barX = ctx->barPrimalWork;
    hooks.barNumVars = b.barNumVars;
    hooks.prec = &prec;
    std::vector<double> in(r), z(NP), trial(NP), corr(NP), copy(NP + NR), multCorr(NR), rowRes(NR), mult(NR),
        zeros(NR), aug(NP + NR);
    int32_t raise = 0;
    int64_t nnz = b.barNnzBudget;
    projectAndPrecondition(ctx, &P, &R, in.data(), z.data(), &nnz, b.barJac, b.barJacRow, b.barJacCol, nullptr,
                           trial.data(), corr.data(), multCorr.data(), rowRes.data(), mult.data(), copy.data(),
                           zeros.data(), aug.data(), &raise, &hooks);
    return z;
}

/* max |(J z)_i| / (||row i|| ||z||). */
double nullSpaceError(const ZLV_context *ctx, const std::vector<double> &z)
{
    const ZLV_barrier_state &b = ctx->bar;
    const size_t P = static_cast<size_t>(ctx->barNumPrimal);
    const std::vector<double> J = bartest::denseJacobian(ctx, b.barJac);
    double zNorm = 0.0;
    for (double v : z) zNorm += v * v;
    zNorm = std::sqrt(zNorm);
    double worst = 0.0;
    for (int32_t i = 0; i < b.barNumRows; ++i) {
        double dot = 0.0, row = 0.0;
        for (size_t j = 0; j < P; ++j) {
            dot += J[i * P + j] * z[j];
            row += J[i * P + j] * J[i * P + j];
        }
        if (row > 0.0) worst = std::max(worst, std::fabs(dot) / (std::sqrt(row) * zNorm));
    }
    return worst;
}

/* On HS71 (an equality row, an inequality row, eight bound rows) and on a
 * problem with ranges, free, one-sided, boxed and fixed variables (fixed-
 * variable rows), the preconditioned projection of random vectors lies in
 * the null space of the whole barrier Jacobian and is a descent direction
 * for the vector it projects (r'z > 0). */
TEST(BarrierPreconditioner, ProjectionStaysInTheNullSpaceOfTheBarrierRows)
{
    struct Case {
        const char *name;
        bartest::Problem problem;
        int algorithm;
    };
    const Case cases[] = {{"hs71 cg", bartest::hs71(), 2},
                          {"hs71 direct", bartest::hs71(), 1},
                          {"ranges and sides", bartest::rangesAndSides(), 2},
                          {"hs52", hs52(), 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Instance inst(c.problem);
        readyForCgStep(inst, c.algorithm, 1);
        ZLV_context *ctx = inst.ctx;
        ASSERT_EQ(preconditionerActive(ctx), 1);
        ASSERT_EQ(inst.guarded([&] {
            preconditionerFactor(ctx);
            return 0;
        }), 0) << inst.out.text;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> U(-1.0, 1.0);
        for (int trial = 0; trial < 3; ++trial) {
            std::vector<double> r(static_cast<size_t>(ctx->barNumPrimal));
            for (double &v : r) v = U(rng);
            std::vector<double> z;
            ASSERT_EQ(inst.guarded([&] {
                z = precondProject(inst, r);
                return 0;
            }), 0);
            EXPECT_LE(nullSpaceError(ctx, z), 1e-10);
            double rz = 0.0;
            for (size_t j = 0; j < r.size(); ++j) rz += r[j] * z[j];
            EXPECT_GT(rz, 0.0);
        }
    }
}

} // namespace

namespace {

/* The radius rules: growth after an accepted step by the merit ratio (a
 * direct step resets the radius to twice its length), shrinking after a
 * rejected CG step with the faster decay from the seventh rejection on. */
TEST(BarrierTrustRegion, EnlargeAndReduceRules)
{
    struct Enlarge {
        double stepLen, ratio, radius;
        int direct;
        double expected;
    };
    const Enlarge grow[] = {
        {1.0, 0.95, 2.0, 0, 7.0},  /* very good model: 7 s */
        {1.0, 0.9, 2.0, 0, 7.0},   /* the 0.9 edge belongs to 7 s */
        {1.0, 0.5, 1.0, 0, 2.0},   /* good model: 2 s */
        {1.0, 0.3, 1.0, 0, 2.0},   /* the 0.3 edge belongs to 2 s */
        {1.0, 0.2, 1.5, 0, 1.5},   /* poor model: unchanged */
        {1.0, NAN, 1.5, 0, 1.5},   /* no ratio: unchanged */
        {1.0, 0.95, 7.0, 0, 7.0},  /* a candidate equal to the radius keeps it */
        {1.0, 0.95, 10.0, 0, 10.0}, /* never shrinks */
        {0.25, 0.1, 10.0, 1, 0.5}, /* direct step: 2 s, also downward */
    };
    for (const Enlarge &c : grow) {
        double radius = c.radius;
        barrierTRenlarge(c.stepLen, c.ratio, &radius, c.direct);
        EXPECT_DOUBLE_EQ(radius, c.expected) << c.ratio << " " << c.radius;
    }
    struct Reduce {
        double used, stepLen;
        int stepType, rejects;
        double expected;
    };
    const Reduce shrink[] = {
        {4.0, 1.0, 1, 1, 0.5},     /* half of min(used, s) */
        {1.0, 4.0, 3, 6, 0.5},     /* the sixth rejection still halves */
        {1.0, 4.0, 1, 7, 0.25},    /* the seventh quarters */
        {1.0, 4.0, 1, 8, 0.125},
        {1.0, 4.0, 2, 9, 99.0},    /* a rejected direct step leaves it */
    };
    for (const Reduce &c : shrink) {
        double radius = 99.0;
        barrierTRreduce(c.used, c.stepLen, &radius, c.stepType, c.rejects);
        EXPECT_DOUBLE_EQ(radius, c.expected) << c.stepType << " " << c.rejects;
    }
}

} // namespace
