/* zlvErrorMeasures.cpp -- feasibility and optimality errors, multiplier
 * projection, the per-item feasibility test, sums by index, the best-point
 * store and the interpolation steps of the line searches.
 *
 * Every measure is one pass over its bounds or Jacobian entries without
 * allocation: they run at every iteration of every algorithm. */
#include "linalg/zlvErrorMeasures.h"

#include <climits>
#include <cmath>

#include "context/zlvMemory.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVector.h"

namespace {

/* A violation larger than the current maximum replaces it; a NaN
 * violation compares false and leaves the maximum alone. */
inline void raiseTo(double &current, double candidate)
{
    if (candidate > current) current = candidate;
}

/* Largest violation of one block of bounded values. */
double maxViolation(int32_t count, const double *v, const double *lo, const double *up, double B)
{
    double err = 0.0;
    for (int32_t j = 0; j < count; j++) {
        if (up[j] < B) raiseTo(err, v[j] - up[j]);
        if (lo[j] > -B) raiseTo(err, lo[j] - v[j]);
    }
    return err;
}

/* Summed violations of one block of bounded values. */
double sumViolation(int32_t count, const double *v, const double *lo, const double *up, double B)
{
    double sum = 0.0;
    for (int32_t j = 0; j < count; j++) {
        if (up[j] < B && v[j] - up[j] > 0.0) sum += v[j] - up[j];
        if (lo[j] > -B && lo[j] - v[j] > 0.0) sum += lo[j] - v[j];
    }
    return sum;
}

/* The bound-multiplier rule for one active-side bound: s is the sign a
 * multiplier of this bound should not take against the gradient h (-1 for
 * a lower bound, +1 for an upper bound under minimization), d the distance
 * of x from the bound. A multiplier of the wrong sign is dropped; one that
 * overshoots, or whose bound is (nearly) active, takes over the gradient
 * entry, and one at a bound too far away to be active is damped. */
double adjustBoundMultiplier(double s, double h, double lambda, double d)
{
    if (s * h > 0.0) {
        if (s * lambda > 0.0) return 0.0;
        return lambda;
    }
    const double absLambda = std::fabs(lambda);
    if (absLambda > std::fabs(h)) return -h;
    if (absLambda < d) return lambda;
    if (absLambda * d >= d) return -h;
    if (std::fabs(lambda + h) > absLambda * d) return -h / (d + 1.0);
    return lambda;
}

/* Complementarity term of one bounded value: min(|lambda| d, d, |lambda|)
 * with d the distance to the bound the multiplier belongs to by its sign
 * (lower bound: negative under minimization, positive under maximization),
 * small when either the multiplier or the distance vanishes. Taking the
 * nearer bound instead would let a value at its lower bound carry an
 * upper-bound multiplier that cancels a gradient pointing into the
 * interior, and a non-optimal point would pass; a multiplier whose bound is
 * infinite has an infinite distance, so its whole size counts. -1 when the
 * value has no finite bound and thus no term. */
double boundTerm(double v, double lo, double up, double lambda, double B, bool maximize)
{
    const bool loFinite = lo > -B;
    const bool upFinite = up < B;
    if (!loFinite && !upFinite) return -1.0;
    const double absLambda = std::fabs(lambda);
    if (absLambda == 0.0) return 0.0;
    const bool lowerSide = (lambda < 0.0) != maximize;
    if (lowerSide ? !loFinite : !upFinite) return absLambda;
    const double dist = lowerSide ? std::fabs(v - lo) : std::fabs(up - v);
    return std::fmin(std::fmin(absLambda * dist, dist), absLambda);
}

/* Sign projection of one multiplier by its bound class. */
double projectOne(int32_t cls, double lambda, double v, double lo, double up)
{
    switch (cls) {
    case 0:
        return 0.0;
    case 1:
        return std::fmin(lambda, 0.0);
    case 2:
        return std::fmax(lambda, 0.0);
    case 3:
        return std::fabs(up - v) >= std::fabs(v - lo) ? std::fmin(lambda, 0.0)
                                                       : std::fmax(lambda, 0.0);
    default:
        return lambda;
    }
}

/* Applies the Jacobian terms of one cone list to the gradient. */
void subtractConeTerms(const ZLV_cone_terms &terms, int32_t n, int32_t m, bool onlyVariables,
                       const double *lambda, double *g)
{
    if (terms.vars == nullptr || terms.coefs == nullptr || terms.multPos == nullptr) return;
    const int64_t base = int64_t(n) + int64_t(m);
    for (int64_t t = 0; t < terms.count; t++) {
        const int32_t v = terms.vars[t];
        if (onlyVariables && v >= n) continue;
        g[v] -= terms.coefs[t] * lambda[base + terms.multPos[t]];
    }
}

/* Copy of one array of the best-point store: the BLAS facade's copy when
 * the count fits its 32-bit size, the 64-bit profiled copy otherwise. */
void copyStoreArray(ZLV_context *ctx, int64_t count, const double *from, double *to)
{
    if (from == nullptr || to == nullptr || count <= 0) return;
    if (count <= INT32_MAX)
        zlvDcopy(ctx, static_cast<int32_t>(count), from, 1, to, 1);
    else
        copyDoubleVector64(ctx, count, from, 1, to, 1);
}

/* The safeguard shared by both interpolation steps. */
double safeguardStep(double candidate, double a1)
{
    if (candidate > 0.0 && candidate >= 0.01 * a1 && candidate <= 0.9 * a1) return candidate;
    return 0.5 * a1;
}

} // namespace

double computeFeasError(ZLV_context *ctx, int32_t n, int32_t m, const double *x,
                        const double *xLo, const double *xUp, const double *c, const double *cLo,
                        const double *cUp, double *xErr, double *cErr)
{
    const double B = ctx->bndrange;
    *cErr = m > 0 ? maxViolation(m, c, cLo, cUp, B) : 0.0;
    *xErr = n > 0 ? maxViolation(n, x, xLo, xUp, B) : 0.0;
    return std::fmax(*xErr, *cErr);
}

double computeFeasErrorSum(ZLV_context *ctx, int32_t n, int32_t m, const double *x,
                           const double *xLo, const double *xUp, const double *c,
                           const double *cLo, const double *cUp, double *xErr, double *cErr)
{
    const double B = ctx->bndrange;
    *cErr = m > 0 ? sumViolation(m, c, cLo, cUp, B) : 0.0;
    *xErr = n > 0 ? sumViolation(n, x, xLo, xUp, B) : 0.0;
    return *xErr + *cErr;
}

double lagrangianGradient(ZLV_context *, int32_t n, int32_t m, int64_t nnzJ,
                          const int32_t *jacIndexCons, const int32_t *jacIndexVars,
                          const double *jac, const double *objGrad, const double *lambda,
                          const int32_t *, double *g)
{
    if (n < 1) return 0.0;
    for (int32_t i = 0; i < n; i++) g[i] = objGrad[i];
    for (int64_t k = 0; k < nnzJ; k++) g[jacIndexVars[k]] += jac[k] * lambda[jacIndexCons[k]];
    double largest = 0.0;
    for (int32_t i = 0; i < n; i++) {
        g[i] += lambda[m + i];
        raiseTo(largest, std::fabs(g[i]));
    }
    return largest;
}

double computeOptError(ZLV_context *ctx, int32_t goal, int32_t n, int32_t m, int64_t nnzJ,
                       double *lambda, const double *jac, const int32_t *jacIndexVars,
                       const int32_t *jacIndexCons, const double *objGrad,
                       const int32_t *conType, const double *cLo, const double *cUp,
                       const int32_t *varClass, const double *xLo, const double *xUp,
                       const double *x, const double *c, double *g, double *optErr,
                       double *complErr)
{
    double stationarity = 0.0;
    if (n > 0) zlvDcopy(ctx, n, objGrad, 1, g, 1);

    /* Cone rows enter through their own term lists below, not through the
     * ordinary Jacobian entries. */
    for (int64_t k = 0; k < nnzJ; k++) {
        const int32_t row = jacIndexCons[k];
        const int32_t type = conType[row];
        if (type == 5 || type == 6) continue;
        g[jacIndexVars[k]] += lambda[row] * jac[k];
    }
    if (ctx->algorithmInUse == 1 && ctx->numCones > 0)
        subtractConeTerms(ctx->coneTerms, n, m, false, lambda, g);
    if ((ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2) && ctx->numConesReformulated > 0)
        subtractConeTerms(ctx->reformConeTerms, n, m, true, lambda, g);

    const double sLower = goal == 0 ? -1.0 : 1.0;
    const double sUpper = -sLower;
    for (int32_t i = 0; i < n; i++) {
        const double h = g[i];
        double lam = lambda[m + i];
        switch (varClass[i]) {
        case 1:
            lam = adjustBoundMultiplier(sLower, h, lam, std::fabs(x[i] - xLo[i]));
            break;
        case 2:
            lam = adjustBoundMultiplier(sUpper, h, lam, std::fabs(xUp[i] - x[i]));
            break;
        case 3: {
            const double dLo = std::fabs(x[i] - xLo[i]);
            const double dUp = std::fabs(xUp[i] - x[i]);
            if (dUp > dLo && lam <= 0.0)
                lam = adjustBoundMultiplier(sLower, h, lam, dLo);
            else if (dLo > dUp && lam >= 0.0)
                lam = adjustBoundMultiplier(sUpper, h, lam, dUp);
            break;
        }
        default:
            break;
        }
        lambda[m + i] = lam;
        g[i] = h + lam;
        raiseTo(stationarity, std::fabs(g[i]));
    }

    *optErr = stationarity;
    *complErr = boundComplementarityError(ctx, goal, n, m, lambda, conType, cLo, cUp, varClass, xLo,
                                          xUp, x, c);
    return std::fmax(*complErr, stationarity);
}

double boundComplementarityError(ZLV_context *ctx, int32_t goal, int32_t n, int32_t m,
                                 const double *lambda, const int32_t *conType, const double *cLo,
                                 const double *cUp, const int32_t *varClass, const double *xLo,
                                 const double *xUp, const double *x, const double *c)
{
    const double B = ctx->bndrange;
    double largest = 0.0;
    for (int32_t j = 0; j < m; j++) {
        if (conType[j] == 4) continue;
        raiseTo(largest, boundTerm(c[j], cLo[j], cUp[j], lambda[j], B, goal == 1));
    }
    for (int32_t i = 0; i < n; i++) {
        if (varClass[i] == 4) continue;
        raiseTo(largest, boundTerm(x[i], xLo[i], xUp[i], lambda[m + i], B, goal == 1));
    }
    return largest;
}

double unscaledOptError(ZLV_context *ctx, int32_t goal, int32_t n, int32_t m, const double *w,
                        const double *s, const double *lambda, const double *g, const int32_t *conType,
                        const double *cLo, const double *cUp, const int32_t *varClass, const double *xLo,
                        const double *xUp, const double *x, const double *c, double extraCompl,
                        double *optErr, double *complErr)
{
    const double B = ctx->bndrange;
    const double wObj = w[m];
    /* Distances scale with the factor of their value; an infinite bound
     * stays infinite whatever the factor. */
    auto bound = [B](double v, double f) { return (v > -B && v < B) ? v * f : v; };
    double stationarity = 0.0, compl_ = 0.0;
    for (int32_t j = 0; j < m; j++) {
        if (conType[j] == 4) continue;
        const double f = 1.0 / w[j];
        raiseTo(compl_, boundTerm(c[j] * f, bound(cLo[j], f), bound(cUp[j], f), lambda[j] * w[j] / wObj, B,
                                  goal == 1));
    }
    for (int32_t i = 0; i < n; i++) {
        const double f = s != nullptr ? s[i] : 1.0;
        raiseTo(stationarity, std::fabs(g[i]) / (wObj * f));
        if (varClass[i] == 4) continue;
        raiseTo(compl_, boundTerm(x[i] * f, bound(xLo[i], f), bound(xUp[i], f), lambda[m + i] / (wObj * f), B,
                                  goal == 1));
    }
    raiseTo(compl_, extraCompl / wObj);
    *optErr = stationarity;
    *complErr = compl_;
    return std::fmax(stationarity, compl_);
}

void projectMultipliers(ZLV_context *, int32_t m, const int32_t *conType, const double *cLo,
                        const double *cUp, const double *c, int32_t n, const int32_t *varClass,
                        const double *xLo, const double *xUp, const double *x, double *lambda)
{
    for (int32_t j = 0; j < m; j++)
        lambda[j] = projectOne(conType[j], lambda[j], c[j], cLo[j], cUp[j]);
    for (int32_t i = 0; i < n; i++)
        lambda[m + i] = projectOne(varClass[i], lambda[m + i], x[i], xLo[i], xUp[i]);
}

int32_t isFeasibleWithinTols(ZLV_context *ctx, int32_t n, int32_t m, const double *x,
                             const double *xLo, const double *xUp, double feasErr, double tol,
                             const double *c, const double *cLo, const double *cUp)
{
    if (ctx->feasTolsSet == 0) return feasErr <= tol ? 1 : 0;

    const double B = ctx->bndrange;
    /* A tolerance of zero or below, or no array at all, falls back to tol. */
    auto itemTol = [tol](const double *tols, int64_t k) {
        return (tols != nullptr && tols[k] > 0.0) ? tols[k] : tol;
    };
    for (int32_t j = 0; j < m; j++) {
        const double t = itemTol(ctx->app_cFeasTols, j);
        if (cUp[j] < B && c[j] - cUp[j] > t) return 0;
        if (cLo[j] > -B && cLo[j] - c[j] > t) return 0;
    }
    for (int32_t i = 0; i < n; i++) {
        const double t = itemTol(ctx->app_xFeasTols, i);
        if (xUp[i] < B && x[i] - xUp[i] > t) return 0;
        if (xLo[i] > -B && xLo[i] - x[i] > t) return 0;
    }
    for (int32_t k = 0; k < ctx->app_numCompCons; k++) {
        const double t = itemTol(ctx->app_ccFeasTols, k);
        const double v1 = x[ctx->app_ccIndexList1[k]];
        const double v2 = x[ctx->app_ccIndexList2[k]];
        if (std::fmin(v1, v2) > t) return 0;
    }
    return 1;
}

void absSumsByIndex(ZLV_context *ctx, int32_t n, int64_t nnz, const double *a,
                    const int32_t *idx, const void *, double *out)
{
    if (n > 0) fillDoubleVector(ctx, n, 0.0, out, 1);
    for (int64_t k = 0; k < nnz; k++) out[idx[k] - 1] += std::fabs(a[k]);
}

void squareSumsByIndex(ZLV_context *ctx, int32_t oneBased, int32_t n, int64_t nnz,
                       const double *a, const int32_t *idx, const void *, double *out)
{
    if (n > 0) fillDoubleVector(ctx, n, 0.0, out, 1);
    const int32_t shift = oneBased != 0 ? 1 : 0;
    for (int64_t k = 0; k < nnz; k++) out[idx[k] - shift] += a[k] * a[k];
    for (int32_t i = 0; i < n; i++) out[i] = std::sqrt(out[i]);
}

void saveBestPoint(ZLV_context *ctx, const double *x, const double *lambda, const double *c,
                   const double *objGrad, const double *jac, double feasErr, double optErr,
                   double obj)
{
    const int64_t n = ctx->app_n;
    const int64_t m = ctx->app_m;
    ctx->bestObj = obj;
    copyStoreArray(ctx, n, x, ctx->bestX);
    copyStoreArray(ctx, m + n, lambda, ctx->bestLambda);
    copyStoreArray(ctx, m, c, ctx->bestC);
    copyStoreArray(ctx, n, objGrad, ctx->bestObjGrad);
    if (jac != nullptr && ctx->bestJac != nullptr && ctx->app_nnzJ > 0)
        copyDoubleVector64(ctx, ctx->app_nnzJ, jac, 1, ctx->bestJac, 1);
    ctx->bestFeasError = feasErr;
    ctx->bestOptError = optErr;
    ctx->bestPointSaved = 1;
}

void restoreBestPoint(ZLV_context *ctx, double *feasErr, double *optErr, double *obj, double *x,
                      double *lambda, double *c, double *objGrad, double *jac)
{
    const int64_t n = ctx->app_n;
    const int64_t m = ctx->app_m;
    *feasErr = ctx->bestFeasError;
    *optErr = ctx->bestOptError;
    *obj = ctx->bestObj;
    copyStoreArray(ctx, n, ctx->bestX, x);
    copyStoreArray(ctx, m + n, ctx->bestLambda, lambda);
    copyStoreArray(ctx, m, ctx->bestC, c);
    copyStoreArray(ctx, n, ctx->bestObjGrad, objGrad);
    if (jac != nullptr && ctx->bestJac != nullptr && ctx->app_nnzJ > 0)
        copyDoubleVector64(ctx, ctx->app_nnzJ, ctx->bestJac, 1, jac, 1);
}

void releaseBestPointStore(ZLV_context *ctx)
{
    freeDoubleArray(&ctx->bestX);
    freeDoubleArray(&ctx->bestLambda);
    freeDoubleArray(&ctx->bestC);
    freeDoubleArray(&ctx->bestObjGrad);
    freeDoubleArray(&ctx->bestJac);
}

double cubicInterpolationStep(double g0, double f0, double f1, double a1, double f2, double a0)
{
    const double l = (a1 - a0) * a1 * a1 * a0 * a0;
    if (l == 0.0) return 0.5 * a1;
    const double r1 = f1 - f0 - a1 * g0;
    const double r0 = f2 - f0 - a0 * g0;
    const double invL = 1.0 / l;
    const double A = (a0 * a0 * r1 - a1 * a1 * r0) * invL;
    const double Bc = (-a0 * a0 * a0 * r1 + a1 * a1 * a1 * r0) * invL;
    const double D = Bc * Bc - 3.0 * A * g0;
    if (A == 0.0 || !(D >= 0.0)) return 0.5 * a1;
    return safeguardStep((std::sqrt(D) - Bc) / (3.0 * A), a1);
}

double quadraticInterpolationStep(double g0, double f0, double f1, double a1)
{
    const double q = 2.0 * (f1 - f0 - g0 * a1);
    if (!(q > 0.0)) return 0.5 * a1;
    return safeguardStep(-g0 * a1 * a1 / q, a1);
}
