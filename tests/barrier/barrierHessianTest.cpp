/*
 * barrierHessianTest.cpp -- products of the barrier Hessian in every
 * Hessian mode. The exact, user-product, finite-difference-product and
 * Gauss-Newton modes must agree with central differences of the barrier
 * Lagrangian gradient grad phi - J^T lambda (slacks in ratio form, their
 * multipliers on the central path z s = mu, so that the primal-dual
 * diagonal equals the curvature of the logarithms); the quasi-Newton
 * modes must satisfy the secant equation B s = y after an update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/barrierAlg.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierHessian.h"
#include "barrierTestSupport.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvVector.h"

namespace {

using bartest::Instance;
using bartest::Problem;

// The tolerance is relative once a magnitude exceeds 1 and absolute below that. At tol 1e-6, 200
// and 200.0001 agree because the bound is 2e-4, while 0.001 and 0.00101 do not. A NaN on either
// side makes the comparison false and so fails the check.
bool close(double a, double b, double tol)
{
    return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

/* Multipliers: mu / s on every slack row, fixed values elsewhere. */
std::vector<double> centralMultipliers(const ZLV_context *ctx, const std::vector<double> &x)
{
    const ZLV_barrier_state &b = ctx->bar;
    std::vector<double> lambda(static_cast<size_t>(b.barNumRows));
    // Each row first gets 0.3, 0.13, -0.04 or -0.21 by its index modulo 4, so rows without a slack
    // can carry multipliers of either sign. The two loops below overwrite the rows that own a
    // slack.
    for (int32_t r = 0; r < b.barNumRows; ++r) lambda[static_cast<size_t>(r)] = 0.3 - 0.17 * (r % 4);
    const int32_t firstBound = b.barFirstFixedRow + b.barNumFixedRows;
    // Inequality row barNumEqRows + k owns the slack at barNumVars + k. With barMu 0.1 and a slack
    // of 0.5 the multiplier becomes 0.2; the slack must be positive for the division to give a
    // point on the central path.
    for (int32_t k = 0; k < b.barNumIneqRows; ++k)
        lambda[static_cast<size_t>(b.barNumEqRows + k)] = b.barMu / x[static_cast<size_t>(b.barNumVars + k)];
    // Bound rows follow the fixed rows, but their slacks follow the inequality slacks and the
    // conesTotalDim entries. The row offset and the slack offset therefore have to be computed
    // separately.
    for (int32_t k = 0; k < b.barNumBoundRows; ++k)
        lambda[static_cast<size_t>(firstBound + k)] =
            b.barMu / x[static_cast<size_t>(b.barNumVars + b.barNumIneqRows + b.conesTotalDim + k)];
    return lambda;
}

/* grad phi - J^T lambda at x, in the ratio coordinates of the slacks of base. */
std::vector<double> lagrangianGradient(Instance &inst, const std::vector<double> &x, const std::vector<double> &base,
                                       const std::vector<double> &lambda)
{
    ZLV_context *ctx = inst.ctx;
    const ZLV_barrier_state &b = ctx->bar;
    const size_t P = static_cast<size_t>(ctx->barNumPrimal);
    std::vector<double> grad(P), jac(static_cast<size_t>(b.barNnzBudget)), norms(static_cast<size_t>(b.barNumRows));
    double gradNorm = 0.0, phi = 0.0;
    std::vector<double> r(static_cast<size_t>(b.barNumRows));
    /* Values first, as the method has them before the derivatives (a
     * least-squares gradient is J^T r with the residuals of that point). */
    EXPECT_EQ(inst.guarded([&] { return formfc(ctx, x.data(), &phi, r.data()); }), 0);
    EXPECT_EQ(inst.guarded([&] { return formga(ctx, x.data(), grad.data(), &gradNorm, jac.data(), norms.data()); }),
              0);
    // Works directly on the triplets, so a position listed twice subtracts both of its parts. The
    // barrier rows take the minus sign here, in contrast to the plus in internalLagrangian.
    for (int64_t k = 0; k < b.barNnzBudget; ++k)
        grad[static_cast<size_t>(b.barJacCol[k])] -= jac[static_cast<size_t>(k)] * lambda[static_cast<size_t>(b.barJacRow[k])];
    // Slack entries of the gradient are taken with respect to the ratio to the slack at x itself.
    // The factor base / x re-expresses them as ratios to the slack at base, which makes gradients
    // from two different points comparable. When base equals x the factor is 1.
    for (size_t i = static_cast<size_t>(b.barNumVars); i < P; ++i) grad[i] *= base[i] / x[i];
    return grad;
}

// Moves variables by addition and slacks by a factor, matching the ratio coordinates. A slack of 2
// with v = 0.7 and t = 1e-5 becomes 2.000014. Slacks stay positive as long as 1 + t v is positive,
// which the small steps used here ensure.
std::vector<double> moved(const ZLV_context *ctx, const std::vector<double> &x, const std::vector<double> &v, double t)
{
    std::vector<double> y = x;
    for (size_t i = 0; i < y.size(); ++i) {
        if (static_cast<int32_t>(i) < ctx->bar.barNumVars) y[i] += t * v[i];
        else y[i] *= 1.0 + t * v[i];
    }
    return y;
}

// Multiplies the barrier Hessian by v. The callers run barrierHessEval at the same x and lambda
// first, since the product reads the internal Hessian values and the slack diagonal held in the
// context. A failing call is recorded without stopping the test, and the returned vector may then
// still hold its initial zeros.
std::vector<double> product(Instance &inst, const std::vector<double> &x, const std::vector<double> &lambda,
                            const std::vector<double> &v)
{
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    std::vector<double> Hv(static_cast<size_t>(ctx->barNumPrimal), 0.0);
    EXPECT_EQ(inst.guarded([&] {
        return barrierHessVec(ctx, ctx->pre_n, b.barNumSlacks, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows,
                              ctx->pre_hessIndexCols, b.barSlackHessDiag, x.data(), lambda.data(), v.data(), Hv.data());
    }),
              0)
        << inst.out.text;
    return Hv;
}

// One problem with one Hessian mode. The label is more than a trace text: the loop searches it for
// the word "maximised" to set the goal, so renaming a label can change what its row tests.
struct Case {
    const char *label;
    Problem (*make)();
    int hessopt;
    int algorithm;
    // Applied by name after algorithm and hessopt and before prepare, so an entry here can also
    // override those two.
    std::vector<std::pair<const char *, int>> options;
    // Rows with hessopt 4 use 1e-4 instead of 1e-6, because their product is itself a finite
    // difference and brings its own error into the comparison.
    double tol;
};

Problem hs71() { return bartest::hs71(); }
Problem ranges() { return bartest::rangesAndSides(); }
Problem mpec() { return bartest::complementarityPair(); }
Problem lsq() { return bartest::linearResiduals(); }

TEST(BarrierHessian, ProductsMatchDifferencesOfTheLagrangianGradient)
{
    const std::vector<Case> cases = {
        {"hs71 exact", hs71, 1, 1, {}, 1e-6},
        {"hs71 exact, penalised and relaxed", hs71, 1, 1, {{"bar_penaltycons", 2}, {"bar_relaxcons", 3}}, 1e-6},
        {"hs71 exact, maximised", hs71, 1, 1, {{"scale", 0}}, 1e-6},
        {"ranges exact, fixed variable kept", ranges, 1, 1, {{"presolve", 0}}, 1e-6},
        {"complementarity pair exact", mpec, 1, 1, {}, 1e-6},
        {"hs71 user products", hs71, 5, 2, {}, 1e-6},
        {"ranges user products", ranges, 5, 2, {{"presolve", 0}, {"bar_penaltycons", 2}}, 1e-6},
        {"hs71 difference products", hs71, 4, 2, {}, 1e-4},
        {"ranges difference products", ranges, 4, 2, {{"presolve", 0}}, 1e-4},
        {"least squares Gauss-Newton formed", lsq, 7, 1, {}, 1e-6},
        {"least squares Gauss-Newton products", lsq, 7, 2, {}, 1e-6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Problem p = c.make();
        if (std::string(c.label).find("maximised") != std::string::npos) p.goal = 1;
        Instance inst(p);
        inst.intOption("algorithm", c.algorithm);
        inst.intOption("hessopt", c.hessopt);
        for (const auto &[name, value] : c.options) inst.intOption(name, value);
        inst.prepare();
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        // Confirms that the requested mode and algorithm are really in use. Without these two
        // checks a silent switch to another mode could pass while the row's own mode went
        // untested.
        ASSERT_EQ(ctx->hessoptInUse, c.hessopt);
        ASSERT_EQ(ctx->algorithmInUse, c.algorithm);
        ZLV_barrier_state &b = ctx->bar;

        const std::vector<double> x = bartest::nearbyPoint(ctx, 11);
        const std::vector<double> lambda = centralMultipliers(ctx, x);
        std::vector<double> v(x.size());
        // The direction cycles through 0.7, 0.39, 0.08, -0.23 and -0.54. With no zero among them,
        // every column of the Hessian takes part in the product.
        for (size_t i = 0; i < v.size(); ++i) v[i] = 0.7 - 0.31 * static_cast<double>(i % 5);

        /* The iterate's gradient and Jacobian (read by the difference
         * products), then the Hessian at the iterate. */
        double gradNorm = 0.0;
        ASSERT_EQ(inst.guarded([&] { return formfc(ctx, x.data(), &b.objTrial, b.cTrial); }), 0);
        ASSERT_EQ(inst.guarded([&] {
            return formga(ctx, x.data(), b.barGrad, &gradNorm, b.barJac, b.jacRowSqNorms);
        }),
                  0);
        // The point stored in the context must be the one at which the gradient and Jacobian above
        // were formed, so that the Hessian code sees a consistent iterate.
        zlvDcopy(ctx, ctx->barNumPrimal, x.data(), 1, ctx->barPrimalWork, 1);
        ASSERT_EQ(inst.guarded([&] {
            return barrierHessEval(ctx, 3, x.data(), lambda.data(), b.barSlackHessDiag);
        }),
                  0);
        // Taken before the two shifted gradients: those run formfc and formga on the same context
        // and leave the internal gradient and Jacobian at a shifted point.
        const std::vector<double> Hv = product(inst, x, lambda, v);

        // The central difference has a truncation error of order h^2, about 1e-10, and a rounding
        // error of order 1e-16 / h, about 1e-11, for values near 1. Both lie well below the
        // tolerances. Lambda stays fixed in both gradients, and both use x as base.
        const double h = 1e-5;
        const std::vector<double> gp = lagrangianGradient(inst, moved(ctx, x, v, h), x, lambda);
        const std::vector<double> gm = lagrangianGradient(inst, moved(ctx, x, v, -h), x, lambda);
        for (size_t i = 0; i < x.size(); ++i) {
            const double fd = (gp[i] - gm[i]) / (2.0 * h);
            EXPECT_TRUE(close(Hv[i], fd, c.tol)) << "entry " << i << ": product " << Hv[i] << ", difference " << fd;
        }
    }
}

/* grad f + J^T lambda of the internal problem from gradient and Jacobian values. */
std::vector<double> internalLagrangian(const ZLV_context *ctx, const double *grad, const double *jac)
{
    // The multipliers come from ctx->pre_lambda at the time of the call. Two results may be
    // subtracted only if pre_lambda did not change between the calls.
    std::vector<double> g(grad, grad + ctx->pre_n);
    for (int64_t k = 0; k < ctx->pre_nnzJ; ++k)
        g[static_cast<size_t>(ctx->pre_jacIndexVars[k])] += jac[k] * ctx->pre_lambda[ctx->pre_jacIndexCons[k]];
    return g;
}

TEST(BarrierHessian, QuasiNewtonUpdatesSatisfyTheSecantEquation)
{
    for (const int mode : {2, 3, 6}) {
        SCOPED_TRACE(mode);
        Instance inst(bartest::hs71());
        inst.intOption("algorithm", 1);
        inst.intOption("hessopt", mode);
        inst.prepare();
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        ZLV_barrier_state &b = ctx->bar;
        ASSERT_EQ(ctx->hessoptInUse, mode);
        const int32_t n = ctx->pre_n;

        const std::vector<double> xOld = bartest::nearbyPoint(ctx, 3);
        const std::vector<double> lambda = centralMultipliers(ctx, xOld);
        /* A reset first (iteration count 0), as at the start of a run. */
        ctx->numIters = 0;
        ASSERT_EQ(inst.guarded([&] { return barrierHessEval(ctx, 3, xOld.data(), lambda.data(), b.barSlackHessDiag); }),
                  0);

        // Called for its side effect; the result is dropped. It leaves the internal gradient and
        // Jacobian at xOld in pre_objGrad and pre_jac, and these are copied at once because the
        // evaluation at xNew overwrites them.
        lagrangianGradient(inst, xOld, xOld, lambda);
        std::vector<double> prevGrad(ctx->pre_objGrad, ctx->pre_objGrad + n);
        std::vector<double> prevJac(ctx->pre_jac, ctx->pre_jac + ctx->pre_nnzJ);
        // The previous derivatives are put in place by hand, as no iteration loop runs here. They
        // must belong to xOld, the point from which qnStep starts.
        zlvDcopy(ctx, n, prevGrad.data(), 1, ctx->prevObjGrad, 1);
        copyDoubleVector64(ctx, ctx->pre_nnzJ, prevJac.data(), 1, ctx->prevJac, 1);

        // Four entries, one for each variable of the problem; the loops over n index this array,
        // so n may not exceed 4.
        const double step[4] = {0.05, 0.02, -0.03, 0.04};
        std::vector<double> xNew = xOld;
        // barNumVars can exceed n when the barrier adds variables of its own, so the whole step is
        // cleared before the first n entries are set.
        for (int32_t j = 0; j < b.barNumVars; ++j) b.qnStep[j] = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            xNew[static_cast<size_t>(j)] += step[j];
            b.qnStep[j] = step[j];
        }
        lagrangianGradient(inst, xNew, xNew, lambda);
        // A count of 0 made the first call a reset; with 1 the second call updates the matrix from
        // the step and the two sets of derivatives.
        ctx->numIters = 1;
        ctx->barItersInState2 = 1;
        ASSERT_EQ(inst.guarded([&] { return barrierHessEval(ctx, 3, xNew.data(), lambda.data(), b.barSlackHessDiag); }),
                  0);

        // Both gradients are formed after the update and with the same pre_lambda, so their
        // difference y reflects the move from xOld to xNew and no change of multipliers.
        const std::vector<double> gNew = internalLagrangian(ctx, ctx->pre_objGrad, ctx->pre_jac);
        const std::vector<double> gOld = internalLagrangian(ctx, prevGrad.data(), prevJac.data());
        double sy = 0.0;
        for (int32_t j = 0; j < n; ++j) sy += step[j] * (gNew[static_cast<size_t>(j)] - gOld[static_cast<size_t>(j)]);
        // If s^T y were not positive, no positive definite matrix could map s to y, and a BFGS
        // update could not meet the equation tested below.
        ASSERT_GT(sy, 0.0);
        // Entries beyond n stay zero, so slacks and added variables contribute nothing and the
        // first n entries of the product are B s alone.
        std::vector<double> v(static_cast<size_t>(ctx->barNumPrimal), 0.0);
        for (int32_t j = 0; j < n; ++j) v[static_cast<size_t>(j)] = step[j];
        const std::vector<double> Bs = product(inst, xNew, lambda, v);
        for (int32_t j = 0; j < n; ++j) {
            const double y = gNew[static_cast<size_t>(j)] - gOld[static_cast<size_t>(j)];
            EXPECT_TRUE(close(Bs[static_cast<size_t>(j)], y, 1e-9)) << j << ": B s " << Bs[static_cast<size_t>(j)] << ", y " << y;
        }
    }
}

} // namespace

namespace {

/* The dense QR solver: the Jacobian's transpose is factored with every
 * gradient evaluation, the trailing columns of Q span the null space of
 * the Jacobian, and the reduced Hessian is Z^T H Z of the barrier Hessian. */
TEST(BarrierHessian, DenseQrNullSpaceAndReducedHessian)
{
    Instance inst(bartest::hs71());
    inst.intOption("algorithm", 1);
    inst.intOption("linsolver", 3);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    ASSERT_NE(b.qrFactors, nullptr);
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;

    const std::vector<double> x = bartest::nearbyPoint(ctx, 5);
    const std::vector<double> lambda = centralMultipliers(ctx, x);
    double norm = 0.0, phi = 0.0;
    std::vector<double> r(static_cast<size_t>(R));
    ASSERT_EQ(inst.guarded([&] { return formfc(ctx, x.data(), &phi, r.data()); }), 0);
    ASSERT_EQ(inst.guarded([&] { return formga(ctx, x.data(), b.barGrad, &norm, b.barJac, b.jacRowSqNorms); }), 0);
    ASSERT_EQ(inst.guarded([&] { return barrierHessEval(ctx, 3, x.data(), lambda.data(), b.barSlackHessDiag); }), 0);
    // The rank is known only after formga, which factors the transposed Jacobian. Full row rank is
    // required below, since otherwise the trailing columns would number more than P - R.
    const int32_t rank = b.qrFactors->rank;
    ASSERT_EQ(rank, R);
    const int32_t k = P - rank;
    // Q is stored by columns of length P, so the null space basis starts P * rank entries in. With
    // P = 13 and rank 10 the offset is 130 and k is 3 columns. The cast keeps the product in 64
    // bits.
    const double *Z = b.qrFactors->q + static_cast<int64_t>(P) * rank;

    /* J Z = 0 and Z^T Z = I. */
    const std::vector<double> J = bartest::denseJacobian(ctx, b.barJac);
    // J is stored by rows and Z by columns, hence the two index forms: entry i of row r is J[r * P
    // + i], and entry i of column c is Z[c * P + i].
    for (int32_t row = 0; row < R; ++row)
        for (int32_t c = 0; c < k; ++c) {
            double s = 0.0;
            for (int32_t i = 0; i < P; ++i)
                s += J[static_cast<size_t>(row) * static_cast<size_t>(P) + static_cast<size_t>(i)] * Z[c * P + i];
            EXPECT_NEAR(s, 0.0, 1e-10) << row << ", " << c;
        }
    for (int32_t c1 = 0; c1 < k; ++c1)
        for (int32_t c2 = 0; c2 < k; ++c2) {
            double s = 0.0;
            for (int32_t i = 0; i < P; ++i) s += Z[c1 * P + i] * Z[c2 * P + i];
            EXPECT_NEAR(s, c1 == c2 ? 1.0 : 0.0, 1e-12);
        }

    /* Z^T H Z against the products with each basis column. */
    std::vector<double> reduced(static_cast<size_t>(k * k));
    ASSERT_EQ(inst.guarded([&] { return barrierReducedHessian(ctx, Z, reduced.data()); }), 0);
    // Each column is rebuilt independently as Z^T (H z_c) through product. Entry (c1, c) lies at
    // c1 + k * c, so the reduced matrix is read by columns.
    for (int32_t c = 0; c < k; ++c) {
        const std::vector<double> Hz = product(inst, x, lambda, std::vector<double>(Z + c * P, Z + (c + 1) * P));
        for (int32_t c1 = 0; c1 < k; ++c1) {
            double s = 0.0;
            for (int32_t i = 0; i < P; ++i) s += Z[c1 * P + i] * Hz[static_cast<size_t>(i)];
            EXPECT_NEAR(reduced[static_cast<size_t>(c1 + k * c)], s, 1e-9 * std::max(1.0, std::fabs(s)));
        }
    }

    /* Cholesky answers 0 once the diagonal shift makes it positive definite. */
    std::vector<double> shifted = reduced;
    addToDenseDiagonal(ctx, k, shifted.data(), 1e4);
    EXPECT_EQ(factorReducedHessian(ctx, k, shifted.data()), 0);
    // Starts again from the unshifted matrix, because the shift changes its argument in place. The
    // shift of -1e4 outweighs the matrix's own diagonal, so the factorization must report a
    // positive value instead of 0.
    shifted = reduced;
    addToDenseDiagonal(ctx, k, shifted.data(), -1e4);
    EXPECT_GT(factorReducedHessian(ctx, k, shifted.data()), 0);
}

} // namespace
