/*
 * presolveFix.cpp -- variables whose bounds meet leave the problem at that
 * value (operation kind 1).
 *
 * Before the passes only bounds equal to the last bits fix a variable;
 * during and after the passes bounds that presolve pulled together within
 * the fixing tolerance do too. A variable fixed above the complementarity
 * threshold before the passes takes its pair partner down to 0 with it.
 */
#include "linalg/zlvVector.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

namespace {

/* Why the value is what it is, from the bounds before the fix: the user's
 * equal bounds, the user's lower or upper bound, or another value. */
int32_t fixReason(const ZLV_context *ctx, int32_t j, double value, double upValue)
{
    const int32_t cls = ctx->app_xBndClass[j];
    if (cls == 4) return 4;
    if ((cls == 1 || cls == 3) && closeMixed(value, ctx->app_xLoPresolve[j], 1e-06) != 0) return 1;
    if ((cls == 2 || cls == 3) && closeMixed(upValue, ctx->app_xUpPresolve[j], 1e-06) != 0) return 2;
    return 0;
}

bool candidate(const ZLV_context *ctx, int32_t j, int32_t pass, const int32_t *specialVars)
{
    const double lo = ctx->app_xLoTight[j], up = ctx->app_xUpTight[j];
    if (!presolveFiniteLower(ctx, lo) || !presolveFiniteUpper(ctx, up) || ctx->varRemoved[j] != 0) return false;
    const bool meet = pass == -1 ? closeRelative(lo, up, kPresolveEqualTol) != 0
                                 : closeMixed(lo, up, presolveFixTolerance(ctx)) != 0;
    if (!meet || (specialVars != nullptr && specialVars[j] != 0)) return false;
    /* The start value must be free to move onto the fixed value. */
    if (ctx->presolveInitptInUse == 2) return true;
    if (ctx->presolveInitptInUse == 1 && (ctx->app_xMaxConType[j] == -1 || ctx->app_xMaxConType[j] == 1)) return true;
    if (ctx->app_xInitFlags == nullptr || ctx->app_xInitFlags[j] != 1) return true;
    return closeRelative(lo, ctx->app_x[j], kPresolveEqualTol) != 0;
}

} // namespace

void pushFixedVar(ZLV_context *ctx, ZLV_presolve_record *rec, const ZLV_presolve_fixvar *fix)
{
    const int32_t j = fix->var;
    ctx->app_xLoTight[j] = ctx->app_xUpTight[j] = fix->value;
    ctx->app_xLoPresolve[j] = ctx->app_xUpPresolve[j] = fix->value;
    if (ctx->pre_n <= 1) return;
    ctx->varRemoved[j] = fix->pass == -1 ? -1 : 1;
    ctx->pre_n--;
    ctx->varRemovedReason[j] = 1;
    const int32_t index = rec->numFixedVars++;
    rec->fixedVars[index] = *fix;
    pushPresolveOp(rec->ops, ZLV_PRESOLVE_FIX_VAR, index, &rec->fixedVars[index]);
}

int fixEqualBoundVars(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t pass, const int32_t *specialVars)
{
    int fixed = 0;
    const double threshold = presolveComplementarityThreshold(ctx);
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (!candidate(ctx, j, pass, specialVars)) continue;
        const double value = ctx->app_xLoTight[j];
        const ZLV_presolve_fixvar fix{j, value, fixReason(ctx, j, value, ctx->app_xUpTight[j]), pass};
        pushFixedVar(ctx, rec, &fix);
        ++fixed;
        if (pass != -1 || !presolveHasPartner(ctx, j) || value <= threshold) continue;
        const int32_t k = ctx->app_ccPartner[j];
        if (ctx->varRemoved[k] != 0) continue;
        const ZLV_presolve_fixvar partner{k, 0.0, fixReason(ctx, k, 0.0, 0.0), -1};
        pushFixedVar(ctx, rec, &partner);
    }
    presolveMarkRemovedPairs(ctx);
    return fixed;
}
