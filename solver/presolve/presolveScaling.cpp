/*
 * presolveScaling.cpp -- scale factors of the internal problem and the
 * scaling of its data.
 *
 * With variable factor s_j and centre c_j the algorithms see
 * y_j = (x_j - c_j) / s_j; each internal row i is multiplied by its factor
 * w_i, the objective by w_obj (the last entry of the factor array). The
 * multipliers that make the scaled problem stationary are then
 * lambda_i * w_obj / w_i for a row and mu_j * w_obj * s_j for a bound: the
 * bound multipliers take the variable factor too, so that the user gets
 * back the multipliers of the unscaled problem. For the same reason a
 * Hessian-vector product goes out to the user along S v and comes back
 * multiplied by S. Infinite bounds are never scaled or shifted.
 *
 * The factors are chosen once per solve at the first applyPresolve; the
 * stored bounds are scaled once after presolve has built them (the flags
 * pre_xBndsScaled and pre_cBndsScaled say whether that happened), so a
 * solve that reuses the factors of an earlier one still finds its freshly
 * built bounds scaled exactly once.
 *
 * Termination measures the optimality error in the user's units too
 * (userUnitsOptError): the factors are chosen once, and a scaled error says
 * nothing about the user's problem once the gradient has moved far from
 * the size it had where they were chosen.
 */
#include <algorithm>
#include <cmath>

#include "linalg/zlvErrorMeasures.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveSupport.h"

namespace {

/* Largest entries below this give factor 1; user factors below it are
 * ignored. */
constexpr double kNegligible = 4.440892098500626e-16;

/* A row whose largest entry exceeds 100 is scaled down until that entry is
 * 100, but by no more than 1e-8. */
double factorFromLargest(double largest)
{
    if (largest < kNegligible) return 1.0;
    return std::max(1e-8, std::min(1.0, 100.0 / largest));
}

bool differsFromOne(double w)
{
    return std::fabs(w - 1.0) >= kPresolveUnitTol;
}

void chooseFactors(ZLV_context *ctx, double *w, int32_t m, int32_t n, int64_t nnzJ, const double *jac,
                   const int32_t *jacIndexCons, const double *grad)
{
    const int32_t mode = ctx->scale;
    const bool computed = mode == 1 || mode == 3;
    const bool userGiven = mode == 1 || mode == 2;
    std::fill(w, w + m + 1, mode == 2 ? 1.0 : 0.0);
    if (computed) {
        for (int64_t e = 0; e < nnzJ; ++e) {
            double &largest = w[jacIndexCons[e]];
            largest = std::max(largest, std::fabs(jac[e]));
        }
        for (int32_t i = 0; i < m; ++i) w[i] = factorFromLargest(w[i]);
    }
    if (userGiven && ctx->pre_cUserScaleFactors != nullptr) {
        for (int32_t i = 0; i < m; ++i)
            if (ctx->pre_cUserScaleFactors[i] >= kNegligible) w[i] = ctx->pre_cUserScaleFactors[i];
    }
    if (computed) {
        double largest = w[m];
        for (int32_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(grad[j]));
        w[m] = factorFromLargest(largest);
    }
    if (userGiven && ctx->objScalingSet && ctx->objScaleFactor >= kNegligible) w[m] = ctx->objScaleFactor;
    if (ctx->hessoptInUse == 7) w[m] = 1.0;
}

bool finite(const ZLV_context *ctx, double v)
{
    return presolveFiniteLower(ctx, v) && presolveFiniteUpper(ctx, v);
}

void scaleRowBounds(ZLV_context *ctx, const double *w, int32_t m, double *cLo, double *cUp)
{
    for (int32_t i = 0; i < m; ++i) {
        if (finite(ctx, cLo[i])) cLo[i] *= w[i];
        if (finite(ctx, cUp[i])) cUp[i] *= w[i];
    }
}

} // namespace

void applyScaling(ZLV_context *ctx, double *w, int32_t m, int32_t n, double *obj, double *x, double *c,
                  double *cLo, double *cUp, int64_t nnzJ, double *jac, const int32_t *jacIndexCons, int64_t nnzH,
                  double *hess, double *lambda, double *hessVector, int32_t hessMode, double *grad)
{
    if (ctx->scale == 0 || w == nullptr) return;
    const double *s = ctx->pre_xScaleFactors;
    const double *centres = ctx->pre_xScaleCenters;
    /* A warm restart of an unchanged model keeps the factors it was solved
     * with. Kept or chosen, they are this solve's factors from here on: the
     * bounds scaled once and the derivatives of a linear model, which are
     * not evaluated again, hold them, even when the algorithm later turns
     * its warm start down. */
    const bool reuse = ctx->scaleFactorsReady || (ctx->firstSolveState == 2 && ctx->modelState <= 0);
    if (!reuse) chooseFactors(ctx, w, m, n, nnzJ, jac, jacIndexCons, grad);
    ctx->scaleFactorsReady = 1;
    if (!ctx->pre_cBndsScaled) {
        scaleRowBounds(ctx, w, m, cLo, cUp);
        ctx->pre_cBndsScaled = 1;
    }
    if (!ctx->pre_xBndsScaled) {
        scaleBounds(ctx, n, s, centres, ctx->pre_xLoBnds, ctx->pre_xUpBnds);
        ctx->pre_xBndsScaled = 1;
    }

    const double wObj = w[m];
    scaleVector(ctx, n, s, centres, x);
    *obj *= wObj;
    for (int32_t i = 0; i < m; ++i) c[i] *= w[i];
    if (presolveGradientFresh(ctx)) {
        for (int32_t j = 0; j < n; ++j) grad[j] = (s != nullptr ? grad[j] * s[j] : grad[j]) * wObj;
        const int32_t *vars = ctx->pre_jacIndexVars;
        for (int64_t e = 0; e < nnzJ; ++e) {
            const double v = s != nullptr ? jac[e] * s[vars[e]] : jac[e];
            jac[e] = v * w[jacIndexCons[e]];
        }
    }
    if (presolveHessianFresh(ctx, hessMode) && hess != nullptr) {
        if (s != nullptr) {
            for (int64_t k = 0; k < nnzH; ++k) hess[k] *= s[ctx->pre_hessIndexRows[k]] * s[ctx->pre_hessIndexCols[k]];
        }
        if (differsFromOne(wObj))
            for (int64_t k = 0; k < nnzH; ++k) hess[k] *= wObj;
    } else if (presolveHessVectorFresh(ctx, hessMode) && hessVector != nullptr) {
        if (s != nullptr)
            for (int32_t j = 0; j < n; ++j) hessVector[j] *= s[j];
        if (differsFromOne(wObj))
            for (int32_t j = 0; j < n; ++j) hessVector[j] *= wObj;
    }
    for (int32_t i = 0; i < m; ++i) lambda[i] /= w[i];
    if (s != nullptr)
        for (int32_t j = 0; j < n; ++j) lambda[m + j] *= s[j];
    if (differsFromOne(wObj))
        for (int64_t k = 0; k < static_cast<int64_t>(m) + n; ++k) lambda[k] *= wObj;

    if (ctx->isLsq && ctx->hessoptInUse == 7 && presolveGradientFresh(ctx) && ctx->pre_rsdJac != nullptr &&
        ctx->pre_rsdJacRowStart != nullptr && s != nullptr) {
        const int64_t entries = ctx->pre_rsdJacRowStart[ctx->pre_numRsds];
        for (int64_t p = 0; p < entries; ++p) ctx->pre_rsdJac[p] *= s[ctx->pre_rsdJacVars[p]];
    }
}

void removeScaling(ZLV_context *ctx, double *w, int32_t m, int32_t n, double *, double *x, double *, double *,
                   double *, int64_t, double *, const int32_t *, int64_t, double *, double *lambda, int32_t hessMode,
                   double *)
{
    if (ctx->scale == 0 || w == nullptr) return;
    const double *s = ctx->pre_xScaleFactors;
    unscaleVector(ctx, n, s, ctx->pre_xScaleCenters, x);
    for (int32_t i = 0; i < m; ++i) lambda[i] *= w[i];
    if (s != nullptr)
        for (int32_t j = 0; j < n; ++j) lambda[m + j] /= s[j];
    if (differsFromOne(w[m]))
        for (int64_t k = 0; k < static_cast<int64_t>(m) + n; ++k) lambda[k] /= w[m];
    /* The direction of a product request, in the user's variables. */
    if (s != nullptr && presolveHessVectorFresh(ctx, hessMode) && ctx->pre_hessVector != nullptr)
        for (int32_t j = 0; j < n; ++j) ctx->pre_hessVector[j] *= s[j];
}

void scaleBounds(ZLV_context *ctx, int32_t n, const double *factors, const double *centres, double *lo, double *up)
{
    for (int32_t j = 0; j < n; ++j) {
        const double c = centres != nullptr ? centres[j] : 0.0;
        const double s = factors != nullptr ? factors[j] : 1.0;
        if (finite(ctx, lo[j])) lo[j] = (lo[j] - c) / s;
        if (finite(ctx, up[j])) up[j] = (up[j] - c) / s;
    }
}

void scaleVector(ZLV_context *, int32_t n, const double *factors, const double *centres, double *x)
{
    if (n < 1 || x == nullptr) return;
    if (centres != nullptr)
        for (int32_t j = 0; j < n; ++j) x[j] -= centres[j];
    if (factors != nullptr)
        for (int32_t j = 0; j < n; ++j) x[j] /= factors[j];
}

void unscaleVector(ZLV_context *, int32_t n, const double *factors, const double *centres, double *x)
{
    if (n < 1 || x == nullptr) return;
    if (factors != nullptr)
        for (int32_t j = 0; j < n; ++j) x[j] *= factors[j];
    if (centres != nullptr)
        for (int32_t j = 0; j < n; ++j) x[j] += centres[j];
}

void scaleHessianValues(ZLV_context *, const double *varFactors, int32_t m, const double *w, int64_t nnzH,
                        double *hess, const int32_t *rows, const int32_t *cols)
{
    if (varFactors != nullptr)
        for (int64_t k = 0; k < nnzH; ++k) hess[k] *= varFactors[rows[k]] * varFactors[cols[k]];
    if (w != nullptr && differsFromOne(w[m]))
        for (int64_t k = 0; k < nnzH; ++k) hess[k] *= w[m];
}

double userUnitsOptError(ZLV_context *ctx, const double *x, const double *c, const double *lambda,
                         const double *g, double coneCompl, double internalErr)
{
    if (ctx->scale == 0 || ctx->pre_cScaleFactors == nullptr) return internalErr;
    double stat = 0.0, compl_ = 0.0;
    return unscaledOptError(ctx, 0, ctx->pre_n, ctx->pre_m, ctx->pre_cScaleFactors, ctx->pre_xScaleFactors, lambda,
                            g, ctx->conType, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_xBndClass, ctx->pre_xLoBnds,
                            ctx->pre_xUpBnds, x, c, coneCompl, &stat, &compl_);
}

double userUnitsStationarity(const ZLV_context *ctx, const double *g, int32_t n, double internalMax)
{
    if (ctx->scale == 0 || ctx->pre_cScaleFactors == nullptr) return internalMax;
    const double wObj = ctx->pre_cScaleFactors[ctx->pre_m];
    const double *s = ctx->pre_xScaleFactors;
    double largest = 0.0;
    for (int32_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(g[j]) / (wObj * (s != nullptr ? s[j] : 1.0)));
    return largest;
}

int32_t userOptTestPasses(const ZLV_context *ctx, double internalScale)
{
    if (ctx->scale == 0 || ctx->pre_cScaleFactors == nullptr) return 1;
    const double scale = std::max(1.0, internalScale / ctx->pre_cScaleFactors[ctx->pre_m]);
    return ctx->userOptError <= std::min(scale * ctx->opttol, ctx->opttolabs) ? 1 : 0;
}
