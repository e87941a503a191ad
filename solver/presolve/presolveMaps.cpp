/*
 * presolveMaps.cpp -- single quantities between the user problem and the
 * internal one, and the sign change of a maximization.
 */
#include <algorithm>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveSupport.h"

namespace {

bool scaled(const ZLV_context *ctx)
{
    // When present, the factors hold one entry per internal row and one more, at index pre_m, for
    // the objective.
    return ctx->scale != 0 && ctx->pre_cScaleFactors != nullptr;
}

bool splitRow(const ZLV_context *ctx, int32_t i)
{
    // Class 3 alone is not enough: conIsRange must also still be 1 for the row to have a second
    // internal copy.
    return ctx->app_cBndClass != nullptr && ctx->app_cBndClass[i] == 3 && ctx->conIsRange[i] == 1;
}

} // namespace

double mapObjToUser(ZLV_context *ctx, double obj)
{
    // With objGoal 1 and factor 2, a user value of 5 is -10 internally, and -10 comes back here as
    // -5 and then 5. pre_m must be the row count the factors were made for.
    if (scaled(ctx)) obj /= ctx->pre_cScaleFactors[ctx->pre_m];
    if (ctx->objGoal == 1) obj = -obj;
    return obj;
}

double mapObjToInternal(ZLV_context *ctx, double obj)
{
    if (ctx->objGoal == 1) obj = -obj;
    if (scaled(ctx)) obj *= ctx->pre_cScaleFactors[ctx->pre_m];
    return obj;
}

void mapXToUser(ZLV_context *ctx, const double *y, double *x)
{
    ZlvScopedDoubles work;
    // Unscaling works on a copy, so the caller's y keeps its internal units.
    allocDoubleArray(ctx, &work.p, presolveCount(ctx->pre_n));
    std::memcpy(work.p, y, sizeof(double) * static_cast<size_t>(std::max(ctx->pre_n, 0)));
    if (ctx->scale != 0) unscaleVector(ctx, ctx->pre_n, ctx->pre_xScaleFactors, ctx->pre_xScaleCenters, work.p);
    int32_t k = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (ctx->varRemoved[j] == 0) {
            x[j] = work.p[k++];
            continue;
        }
        const int32_t reason = ctx->varRemovedReason[j];
        // A removed variable takes its presolved lower bound, which pushFixedVar sets to the fixed
        // value. For reasons 5 and 6 x[j] is left alone, because repairEliminatedVars computes it
        // from the constraint.
        if (reason != 5 && reason != 6) x[j] = ctx->app_xLoPresolve[j];
    }
}

void mapXToInternal(ZLV_context *ctx, const double *x, double *y)
{
    int32_t k = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j)
        if (ctx->varRemoved[j] == 0) y[k++] = x[j];
    // Scaling comes after gathering because the factors are indexed by internal variable.
    if (ctx->scale != 0) scaleVector(ctx, ctx->pre_n, ctx->pre_xScaleFactors, ctx->pre_xScaleCenters, y);
}

void mapConsToUser(ZLV_context *ctx, const double *ci, double *cu)
{
    const int32_t m = ctx->pre_m;
    ZlvScopedDoubles work;
    allocDoubleArray(ctx, &work.p, presolveCount(m));
    std::memcpy(work.p, ci, sizeof(double) * static_cast<size_t>(std::max(m, 0)));
    if (scaled(ctx))
        for (int32_t k = 0; k < m; ++k) work.p[k] /= ctx->pre_cScaleFactors[k];
    int32_t k = 0;
    // Split copies sit behind the kept rows and are never reached by k, so a range row takes the
    // value of its first copy. A removed row has no internal value and keeps the one in app_c.
    for (int32_t i = 0; i < ctx->app_m; ++i) cu[i] = ctx->conRemoved[i] == 0 ? work.p[k++] : ctx->app_c[i];
}

void mapConsToInternal(ZLV_context *ctx, const double *cu, double *ci)
{
    // Two write positions: kept rows from 0, second copies of range rows from pre_splitConStart.
    // Three kept rows with the middle one a range give c0, c1, c2, c1.
    int32_t k = 0, q = ctx->pre_splitConStart;
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (ctx->conRemoved[i] != 0) continue;
        ci[k++] = cu[i];
        if (splitRow(ctx, i)) ci[q++] = cu[i];
    }
    // pre_m counts the split rows too, so each copy is scaled by its own factor.
    if (scaled(ctx))
        for (int32_t r = 0; r < ctx->pre_m; ++r) ci[r] *= ctx->pre_cScaleFactors[r];
}

void mapHessianToInternal(ZLV_context *ctx)
{
    const int32_t mode = ctx->hessoptInUse;
    if (ctx->app_hess == nullptr || ctx->pre_hess == nullptr || ctx->pre_hessRowStart == nullptr) return;
    // In other modes pre_hess is left untouched.
    if (mode != 1 && mode != 7 && mode != 2 && mode != 3) return;
    const int32_t n = ctx->pre_n;
    const int32_t *vrb = ctx->varRemovedBefore;
    const int64_t *start = ctx->pre_hessRowStart;
    ZlvScopedInts fill;
    allocIntArray(ctx, &fill.p, presolveCount(n));
    for (int64_t k = 0; k < ctx->app_nnzH; ++k) {
        const int32_t r = ctx->app_hessIndexRows[k], c = ctx->app_hessIndexCols[k];
        if (ctx->varRemoved[r] != 0 || ctx->varRemoved[c] != 0) continue;
        const int32_t ri = r - vrb[r];
        /* A user pattern that does not match the internal row layout (the
         * dense quasi-Newton modes keep no user pattern) must not write
         * past its row. */
        if (start[ri] + fill.p[ri] >= start[ri + 1]) continue;
        // Kept entries fill their row in user order and the column is not looked up, so the
        // internal pattern must list each row's entries in that same order.
        ctx->pre_hess[start[ri] + fill.p[ri]++] = ctx->app_hess[k];
    }
}

void maximizeToMinimize(ZLV_context *ctx, int32_t m, int32_t n, double *obj, double *grad, int64_t nnzH,
                        double *hess, double *lambda, int32_t hessMode, double *hessVector)
{
    *obj = -*obj;
    // Derivatives are negated only when reported fresh, since negating the same array twice would
    // bring back the sign of the maximization.
    if (presolveGradientFresh(ctx))
        for (int32_t j = 0; j < n; ++j) grad[j] = -grad[j];
    if (presolveHessianFresh(ctx, hessMode) && hess != nullptr) {
        for (int64_t k = 0; k < nnzH; ++k) hess[k] = -hess[k];
    } else if (presolveHessVectorFresh(ctx, hessMode) && hessVector != nullptr) {
        for (int32_t j = 0; j < n; ++j) hessVector[j] = -hessVector[j];
    }
    for (int64_t k = 0; k < static_cast<int64_t>(m) + n; ++k) lambda[k] = -lambda[k];
}

void minimizeToMaximize(ZLV_context *, int32_t m, int32_t n, double *, double *, int64_t, double *, double *lambda,
                        int32_t)
{
    // Negation undoes itself, so the multipliers need the same step as on the way in. The
    // objective and derivatives passed here are not changed.
    for (int64_t k = 0; k < static_cast<int64_t>(m) + n; ++k) lambda[k] = -lambda[k];
}
