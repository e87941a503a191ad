/* zlvQuasiNewton.cpp -- the per-iteration quasi-Newton update: the gradient
 * change, dense BFGS and SR1 on the packed matrix, and the hand-over to the
 * limited-memory code (zlvLbfgs.cpp). */
#include "linalg/zlvQuasiNewton.h"

#include <cmath>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvVector.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr int kLower = 2;

/* Sets the packed matrix of order n to delta I. */
void setScaledIdentity(double *B, int32_t n, double delta)
{
    int64_t pos = 0;
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i; j < n; j++) B[pos++] = (i == j) ? delta : 0.0;
}

/* B(i, j) += a_i a_j / denom - b_i b_j / bDenom over the stored triangle
 * (bDenom = 0 drops the second term); an entry whose new value would not
 * be finite keeps its old one. */
void packedRankUpdate(double *B, int32_t n, const double *a, double aDenom, const double *b,
                      double bDenom)
{
    int64_t pos = 0;
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i; j < n; j++, pos++) {
            double t = B[pos];
            if (b != nullptr) t -= b[i] * b[j] / bDenom;
            t += a[i] * a[j] / aDenom;
            if (std::isfinite(t)) B[pos] = t;
        }
}

/* Bs = B s with the packed lower-triangle product. */
void packedProduct(ZLV_context *ctx, int32_t n, const double *B, const double *s, double *Bs)
{
    const double one = 1.0, zero = 0.0;
    const int32_t inc = 1;
    zlvDspmv(ctx, kLower, &n, &one, B, s, &inc, &zero, Bs, &inc);
}

void updateDenseBfgs(ZLV_context *ctx, int32_t n, const double *s, const double *y, double *B,
                     double *Bs, int32_t counter, double sty, double yty, double sts)
{
    const double sNorm = zlvDnrm2(ctx, n, s, 1);
    const double yNorm = zlvDnrm2(ctx, n, y, 1);
    /* The first update after a reset starts from a scaled identity that
     * matches the curvature seen along s. */
    if (counter == 1 && sty > 1e-8 * sNorm * yNorm) {
        const double ratio = (ctx->bfgs_scaling == 0 || ctx->bfgs_scaling == 2) ? sty / sts : yty / sty;
        setScaledIdentity(B, n, std::fmin(1.0, ratio));
    }
    packedProduct(ctx, n, B, s, Bs);
    double sBs = zlvDdot(ctx, n, s, 1, Bs, 1);
    if (!(sBs >= kEps)) sBs = kEps;
    if (yNorm == 0.0 || sNorm == 0.0) return;
    /* Without enough positive curvature along s, y y^T / y^T y keeps B
     * positive semi-definite where y y^T / s^T y would not. */
    const double denom = sty > kEps * yNorm * sNorm ? sty : yty;
    packedRankUpdate(B, n, y, denom, Bs, sBs);
}

void updateDenseSr1(ZLV_context *ctx, int32_t n, const double *s, const double *y, double *B,
                    double *Bs, double *r)
{
    packedProduct(ctx, n, B, s, Bs);
    for (int32_t i = 0; i < n; i++) r[i] = y[i] - Bs[i];
    const double rs = zlvDdot(ctx, n, r, 1, s, 1);
    const double rNorm = zlvDnrm2(ctx, n, r, 1);
    const double sNorm = zlvDnrm2(ctx, n, s, 1);
    /* The classical SR1 safeguard: a denominator small against |r| |s|
     * would make the correction arbitrarily large. */
    if (std::fabs(rs) < 1e-4 * rNorm * sNorm || std::fabs(rs) < 1e-15) return;
    packedRankUpdate(B, n, r, rs, nullptr, 0.0);
}

bool lbfgsSizesFit(int32_t lmsize, int32_t ldm)
{
    return lmsize >= 1 && lmsize <= ZLV_LBFGS_MAX_MEMORY && ldm >= 2 * lmsize;
}

/* The Lagrangian gradient of the internal problem with objective weight w
 * and the current multipliers; the objective part is scaled into g first
 * so that the Jacobian terms are added to it exactly as for w = 1. */
void weightedLagrangianGradient(ZLV_context *ctx, int32_t n, double w, const double *objGrad,
                                const double *jac, double *g)
{
    const double *start = objGrad;
    if (w != 1.0) {
        for (int32_t i = 0; i < n; i++) g[i] = w * objGrad[i];
        start = g;
    }
    lagrangianGradient(ctx, n, ctx->pre_m, ctx->pre_nnzJ, ctx->pre_jacIndexCons,
                       ctx->pre_jacIndexVars, jac, start, ctx->pre_lambda, ctx->pre_conType, g);
}

} // namespace

void allocLbfgsMemory(ZLV_context *ctx, int32_t n, int32_t lmsize, int32_t ldm)
{
    ZLV_lbfgs_memory *mem = ctx->lbfgs;
    if (mem != nullptr && mem->capacity == lmsize && mem->n == n && mem->ldm == ldm) return;
    releaseLbfgsMemory(ctx);
    allocRecord(ctx, &ctx->lbfgs);
    mem = ctx->lbfgs;
    mem->capacity = lmsize;
    mem->n = n;
    mem->ldm = ldm;
    mem->sigma = 1.0;
    const uint64_t cap = static_cast<uint64_t>(lmsize > 0 ? lmsize : 1);
    const uint64_t len = static_cast<uint64_t>(n > 0 ? n : 1);
    const uint64_t factorLen = static_cast<uint64_t>(ldm > 0 ? ldm : 1) * static_cast<uint64_t>(ldm > 0 ? ldm : 1);
    allocDoubleArray(ctx, &mem->D, cap);
    allocDoubleArray(ctx, &mem->SS, cap * cap);
    allocDoubleArray(ctx, &mem->L, cap * cap);
    allocDoubleArray(ctx, &mem->savedFactor, factorLen);
    allocDoubleArray(ctx, &mem->savedD, cap);
    allocDoubleArray(ctx, &mem->savedSS, cap * cap);
    allocDoubleArray(ctx, &mem->savedL, cap * cap);
    allocDoubleArray(ctx, &mem->savedS, len);
    allocDoubleArray(ctx, &mem->savedY, len);
}

void releaseLbfgsMemory(ZLV_context *ctx)
{
    ZLV_lbfgs_memory *mem = ctx->lbfgs;
    if (mem == nullptr) return;
    freeDoubleArray(&mem->D);
    freeDoubleArray(&mem->SS);
    freeDoubleArray(&mem->L);
    freeDoubleArray(&mem->savedFactor);
    freeDoubleArray(&mem->savedD);
    freeDoubleArray(&mem->savedSS);
    freeDoubleArray(&mem->savedL);
    freeDoubleArray(&mem->savedS);
    freeDoubleArray(&mem->savedY);
    freeRecord(&ctx->lbfgs);
}

void updateQuasiNewton(ZLV_context *ctx, int32_t n, double *gradNew, double *gradOld,
                       const double *s, double *B, int32_t counter, double *y, double *Bs,
                       double *r, int32_t lmsize, double *S, double *Y, double *middleFactor,
                       int32_t numRows, int32_t ldm, int32_t mode)
{
    (void)numRows;
    if (counter > 0) {
        double w = 1.0;
        if (ctx->barPenaltyActive) w = ctx->barObjDropped ? 0.0 : ctx->barObjWeight;
        weightedLagrangianGradient(ctx, n, w, ctx->pre_objGrad, ctx->pre_jac, gradNew);
        weightedLagrangianGradient(ctx, n, w, ctx->prevObjGrad, ctx->prevJac, gradOld);
    }

    /* A new switching state of the interior-point method changes the
     * problem it solves, so the curvature gathered so far no longer fits. */
    const bool reset = counter == 0 || (ctx->barSwitchState == 2 && ctx->barItersInState2 == 0) ||
                       (ctx->barSwitchState == 3 && ctx->barItersInState3 == 0);
    if (reset) {
        if (mode == 6) {
            if (!lbfgsSizesFit(lmsize, ldm)) return;
            allocLbfgsMemory(ctx, n, lmsize, ldm);
            ZLV_lbfgs_memory *mem = ctx->lbfgs;
            mem->numUpdates = 0;
            mem->numPairs = 0;
            mem->sigma = 1.0;
            const int64_t len = static_cast<int64_t>(n) * lmsize;
            fillDoubleVector64(ctx, len, 0.0, S, 1);
            fillDoubleVector64(ctx, len, 0.0, Y, 1);
        } else if (mode == 2 || mode == 3) {
            setScaledIdentity(B, n, 1.0);
        }
        return;
    }

    for (int32_t i = 0; i < n; i++) y[i] = gradNew[i] - gradOld[i];
    const double sty = zlvDdot(ctx, n, s, 1, y, 1);
    const double yty = zlvDdot(ctx, n, y, 1, y, 1);
    const double sts = zlvDdot(ctx, n, s, 1, s, 1);

    switch (mode) {
    case 2:
        updateDenseBfgs(ctx, n, s, y, B, Bs, counter, sty, yty, sts);
        break;
    case 3:
        updateDenseSr1(ctx, n, s, y, B, Bs, r);
        break;
    case 6: {
        if (!(zlvDnrm2(ctx, n, y, 1) > 0.0) || !(zlvDnrm2(ctx, n, s, 1) > 0.0)) break;
        if (!lbfgsSizesFit(lmsize, ldm)) break;
        allocLbfgsMemory(ctx, n, lmsize, ldm);
        const int code = updateLbfgsMemory(ctx, n, lmsize, ldm, s, sty, yty, sts, y, S, Y,
                                           middleFactor, counter, ctx->lbfgs);
        if (code != 0 && ctx->debug == 1) printMessage(ctx, "Skipping L-BFGS update: Cholesky=%d\n", code);
        break;
    }
    default:
        if (ctx->debug == 1) printMessage(ctx, "ERROR: undefined Quasi-Newton method!\n");
        break;
    }
}
