/*
 * slqpHessVecTest.cpp -- products with the Hessian of the active-set
 * Lagrangian f - sum lambda_r r(x) in each Hessian mode, checked against
 * central differences of that Lagrangian's gradient formed from the
 * problem's own routines: the exact Hessian (with the curvature of a
 * complementarity row), the user's product, the finite-difference product;
 * for the quasi-Newton modes the secant property B s = y after an update
 * with the step s and the change y of the Lagrangian gradient.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "activeset/slqpEval.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

/* An instance of a test problem with the Hessian mode given, the internal
 * problem equal to the user's, initialised for the active-set method, and
 * row multipliers of both signs. */
struct HessVecInstance {
    Instance inst;
    std::vector<double> x, rowLambda;

    HessVecInstance(zvproblems::Problem p, int hessopt, std::vector<int> cc1 = {}, std::vector<int> cc2 = {})
        : inst(std::move(p), std::move(cc1), std::move(cc2))
    {
        inst.intOption("hessopt", hessopt);
        inst.intOption("presolve", 0);
        inst.intOption("scale", 0);
        inst.prepare();
        EXPECT_EQ(inst.init(), 1) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        EXPECT_EQ(ctx->hessoptInUse, hessopt);
        const ZLV_slqp_state &s = ctx->slqp;
        x.assign(s.slqpX, s.slqpX + ctx->pre_n);
        for (int32_t r = 0; r < s.slqpNumRows; ++r) rowLambda.push_back(0.75 - 0.6 * r);
        setMultipliers(rowLambda);
        /* No push of the one-sided multipliers away from 0. */
        ctx->noLambdaInit = 0;
    }

    void setMultipliers(const std::vector<double> &rows)
    {
        ZLV_context *ctx = inst.ctx;
        std::copy(rows.begin(), rows.end(), ctx->slqp.slqpLambda);
        const std::vector<double> internal = internalMultipliers(ctx, rows);
        std::copy(internal.begin(), internal.end(), ctx->pre_lambda);
    }

    /* slqpHessVec with the stored internal Hessian, by rows or (rowStart
     * false) in coordinate form. */
    std::vector<double> product(const std::vector<double> &at, const std::vector<double> &v, bool rowStart = true)
    {
        ZLV_context *ctx = inst.ctx;
        std::vector<double> Hv(v.size(), NAN);
        const int rc = inst.guarded([&] {
            return slqpHessVec(ctx, 7, ctx->pre_n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows,
                               rowStart ? ctx->pre_hessRowStart : nullptr, ctx->pre_hessIndexCols, at.data(),
                               ctx->slqp.slqpLambda, v.data(), Hv.data());
        });
        EXPECT_EQ(rc, 0) << inst.out.text;
        return Hv;
    }

    int evalHessian(const std::vector<double> &at)
    {
        return inst.guarded([&] { return slqpEvalHessian(inst.ctx, 1, 3, at.data(), inst.ctx->slqp.slqpLambda); });
    }
};

void expectClose(const std::vector<double> &a, const std::vector<double> &b, double tol)
{
    ASSERT_EQ(a.size(), b.size());
    double scale = 1.0;
    for (double v : b) scale = std::fmax(scale, std::fabs(v));
    for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], b[j], tol * scale) << j;
}

const std::vector<double> kDirection{0.3, -1.1, 0.7, 0.45};

} // namespace

/* Modes 1 (exact Hessian), 5 (the user's product) and 4 (differences of
 * the gradients along v) on a problem with an equality, a lower, an upper
 * and a range row, all nonlinear but one. */
TEST(ActiveSetHessVec, ExactUserAndDifferenceProductsMatchTheLagrangian)
{
    struct Case {
        const char *what;
        int hessopt;
        double tol;
    } cases[] = {{"exact", 1, 1e-7}, {"user product", 5, 1e-7}, {"finite differences", 4, 1e-5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HessVecInstance t(mixedRows(), c.hessopt);
        ZLV_context *ctx = t.inst.ctx;
        ASSERT_EQ(ctx->slqp.slqpNumRows, 5); /* the range constraint gives two rows */
        if (c.hessopt == 1) {
            ASSERT_EQ(t.evalHessian(t.x), 0) << t.inst.out.text;
        }
        const std::vector<double> expected = lagrangianHessVecByDifferences(t.inst.problem, ctx, t.x, t.rowLambda,
                                                                            kDirection);
        expectClose(t.product(t.x, kDirection), expected, c.tol);
        if (c.hessopt == 1) expectClose(t.product(t.x, kDirection, false), expected, c.tol);
        if (c.hessopt == 4) {
            EXPECT_GT(ctx->slqp.fdHessVecStep, 0.0);
        }
        if (c.hessopt == 5) {
            EXPECT_GT(ctx->numHVevals, 0);
        }
    }
}

/* The row -x0 x1 >= 0 of a complementarity pair adds mu v1 to entry 0 and
 * mu v0 to entry 1 of the exact product. */
TEST(ActiveSetHessVec, ComplementarityRowCurvatureInTheExactProduct)
{
    HessVecInstance t(complementarityPair(), 1, {0}, {1});
    ZLV_context *ctx = t.inst.ctx;
    ASSERT_EQ(ctx->numCompCons, 1);
    ASSERT_EQ(ctx->slqp.slqpNumRows, 2);
    ASSERT_EQ(ctx->slqp.slqpRowCon[1], -1);
    ASSERT_EQ(t.evalHessian(t.x), 0) << t.inst.out.text;
    const std::vector<double> v{0.3, -1.1, 0.7};
    expectClose(t.product(t.x, v), lagrangianHessVecByDifferences(t.inst.problem, ctx, t.x, t.rowLambda, v), 1e-7);
}

/* BFGS (2), SR1 (3) and limited-memory BFGS (6): after the update with
 * the step s from x and y = grad L(x + s) - grad L(x), the product with s
 * gives y back. */
TEST(ActiveSetHessVec, QuasiNewtonModesHoldTheSecantProperty)
{
    for (int hessopt : {2, 3, 6}) {
        SCOPED_TRACE(hessopt);
        HessVecInstance t(mixedRows(), hessopt);
        ZLV_context *ctx = t.inst.ctx;
        ZLV_slqp_state &s = ctx->slqp;
        const int32_t n = ctx->pre_n;
        /* The first call of a run starts the approximation afresh. */
        ctx->numIters = 0;
        ASSERT_EQ(t.evalHessian(t.x), 0);

        const std::vector<double> step{0.2, -0.15, 0.1, 0.25};
        std::vector<double> next(t.x);
        for (int32_t j = 0; j < n; ++j) next[static_cast<size_t>(j)] += step[static_cast<size_t>(j)];
        std::copy(step.begin(), step.end(), s.slqpStep);
        double gradMax = 0.0;
        ASSERT_EQ(t.inst.guarded([&] { return slqpEvalGA(ctx, next.data(), s.slqpGrad, &gradMax, s.slqpJacValues); }),
                  0);
        ctx->numIters = 1;
        ASSERT_EQ(t.evalHessian(next), 0);

        const std::vector<double> gNew = lagrangianGradientOfRows(t.inst.problem, ctx, next, t.rowLambda);
        const std::vector<double> gOld = lagrangianGradientOfRows(t.inst.problem, ctx, t.x, t.rowLambda);
        std::vector<double> y(static_cast<size_t>(n));
        for (size_t j = 0; j < y.size(); ++j) y[j] = gNew[j] - gOld[j];
        expectClose(t.product(next, step), y, 1e-10);
    }
}

/* Gauss-Newton (7) on the linear residuals r = A x + b, where the
 * Gauss-Newton matrix is the Hessian: the product form A^T (A v) of the
 * active-set algorithm equals the difference of the gradients the method
 * evaluates at x + h v and x - h v, and equals A^T A v worked out by hand. */
TEST(ActiveSetHessVec, GaussNewtonProductOfLinearResiduals)
{
    /* A (4 x 3) by entries, b. */
    const int rsd[] = {0, 0, 1, 1, 2, 3, 3};
    const int var[] = {0, 2, 0, 1, 1, 0, 2};
    const double a[] = {1.0, 2.0, -1.0, 3.0, 0.5, 2.0, -1.5};
    const double b[] = {1.0, -2.0, 0.5, 0.0};
    Instance inst([&](ZLV_context *ctx) {
        const double lo[] = {-10.0, -10.0, -10.0}, up[] = {10.0, 10.0, 10.0}, x0[] = {0.4, -0.3, 1.2};
        ASSERT_EQ(ZV_add_vars(ctx, 3, nullptr), 0);
        ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
        ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
        ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, x0), 0);
        ASSERT_EQ(ZV_add_rsds(ctx, 4, nullptr), 0);
        ASSERT_EQ(ZV_add_rsd_linear_struct(ctx, 7, rsd, var, a), 0);
        ASSERT_EQ(ZV_add_rsd_constants_all(ctx, b), 0);
    });
    inst.intOption("hessopt", 7);
    inst.intOption("presolve", 0);
    inst.intOption("scale", 0);
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    ASSERT_EQ(ctx->hessoptInUse, 7);
    ASSERT_EQ(ctx->gnByProducts, 1);
    const int32_t n = ctx->pre_n;
    ASSERT_EQ(n, 3);
    const std::vector<double> x(s.slqpX, s.slqpX + n), v{0.3, -1.1, 0.7};

    std::vector<double> Hv(3, NAN);
    ASSERT_EQ(inst.guarded([&] {
        return slqpHessVec(ctx, 7, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows, ctx->pre_hessRowStart,
                           ctx->pre_hessIndexCols, x.data(), s.slqpLambda, v.data(), Hv.data());
    }),
              0);

    std::vector<double> byHand(3, 0.0), Av(4, 0.0);
    for (int k = 0; k < 7; ++k) Av[static_cast<size_t>(rsd[k])] += a[k] * v[static_cast<size_t>(var[k])];
    for (int k = 0; k < 7; ++k) byHand[static_cast<size_t>(var[k])] += a[k] * Av[static_cast<size_t>(rsd[k])];
    expectClose(Hv, byHand, 1e-12);

    /* The gradients the method itself evaluates, around x along v. */
    auto gradientAt = [&](double t) {
        std::vector<double> at(x), g(3);
        for (size_t j = 0; j < at.size(); ++j) at[j] += t * v[j];
        double gradMax = 0.0, obj = 0.0;
        /* As the method does: the values at the point first (the gradient
         * of a least-squares model is formed from its residuals). */
        EXPECT_EQ(inst.guarded([&] {
            return slqpEvalFC(ctx, at.data(), &obj, s.slqpConValuesTrial) +
                   slqpEvalGA(ctx, at.data(), g.data(), &gradMax, s.slqpJacValues);
        }),
                  0);
        return g;
    };
    const double h = 1e-3;
    const std::vector<double> gp = gradientAt(h), gm = gradientAt(-h);
    std::vector<double> differences(3);
    for (size_t j = 0; j < 3; ++j) differences[j] = (gp[j] - gm[j]) / (2.0 * h);
    expectClose(Hv, differences, 1e-9);
}
