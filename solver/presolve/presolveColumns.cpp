/*
 * presolveColumns.cpp -- columns presolve settles: a variable in no kept
 * row sits at the bound its objective term prefers (or proves the problem
 * unbounded), and a free variable that appears in one row only leaves
 * together with that row when the row's side it must sit on is clear
 * (operation kind 5). Doubleton equations run first.
 *
 * Only variables that appear only linearly, have no complementarity
 * partner and are not special take part. An eliminated variable's linear
 * objective term is substituted onto the other variables of its row.
 */
#include <algorithm>
#include <cmath>

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

namespace {

bool anyLinearOnly(const ZLV_context *ctx)
{
    for (int32_t j = 0; j < ctx->app_n; ++j)
        if (presolveLinearOnly(ctx, j)) return true;
    return false;
}

bool columnCandidate(const ZLV_context *ctx, int32_t j, const int32_t *specialVars)
{
    return ctx->varRemoved[j] == 0 && (specialVars == nullptr || specialVars[j] == 0) && presolveLinearOnly(ctx, j) &&
           !presolveHasPartner(ctx, j);
}

/* Dual fixing of a variable in no kept row; -301 when its objective term
 * is unbounded. */
int fixEmptyColumn(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j)
{
    const double c = rec->objCoefs[j];
    if (presolveObjectiveRunsOff(ctx, c, ctx->app_xLoTight[j], ctx->app_xUpTight[j]))
        return reportUnboundedVar(ctx, rec, j, true);
    if (c == 0.0) return 0;
    const bool atLower = (c > 0.0) == (ctx->objGoal != 1);
    const double value = atLower ? ctx->app_xLoTight[j] : ctx->app_xUpTight[j];
    ctx->app_xLoTight[j] = ctx->app_xUpTight[j] = value;
    ctx->app_xLoPresolve[j] = ctx->app_xUpPresolve[j] = value;
    return 1;
}

/* Bounds of j that row w implies are dropped from the presolved bounds
 * (unless the bounds must be honoured) and kept as tight bounds; true when
 * no presolved bound is left that the row does not imply. */
bool impliedFree(ZLV_context *ctx, int32_t j, int32_t w, double a)
{
    double &lo = ctx->app_xLoPresolve[j];
    double &up = ctx->app_xUpPresolve[j];
    if (ctx->app_conType[w] != 1) return !presolveFiniteLower(ctx, lo) && !presolveFiniteUpper(ctx, up);
    const double inf = presolveInfinity(ctx);
    const bool honour = ctx->honorBnds != nullptr && ctx->honorBnds[j] == 1;
    bool loFree = !presolveFiniteLower(ctx, lo), upFree = !presolveFiniteUpper(ctx, up);
    if (!loFree) {
        double t = 0.0;
        impliedLowerFromRow(ctx, j, w, a, &t);
        if (t >= lo) {
            if (!honour) lo = -inf;
            ctx->app_xLoTight[j] = std::max(t, ctx->app_xLoTight[j]);
            loFree = true;
        }
    }
    if (!upFree) {
        double t = 0.0;
        impliedUpperFromRow(ctx, j, w, a, &t);
        if (t <= up) {
            if (!honour) up = inf;
            ctx->app_xUpTight[j] = std::min(t, ctx->app_xUpTight[j]);
            upFree = true;
        }
    }
    return loFree && upFree;
}

/* The row's side the variable must sit on is known: the row is an
 * equality, or its only side is the one the objective drives it onto. */
bool sideIsClear(const ZLV_context *ctx, int32_t w, double c, double a)
{
    const int32_t cls = ctx->app_cBndClass[w];
    if (cls == 4) return true;
    const double s = ctx->objGoal == 1 ? -c : c;
    return (cls == 1 && s * a > 0.0) || (cls == 2 && s * a < 0.0);
}

void eliminateColumn(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j, int32_t w, double c, double a)
{
    ctx->varRemoved[j] = 1;
    ctx->pre_n--;
    ctx->varRemovedReason[j] = 5;
    ctx->conRemoved[w] = 1;
    ctx->conRemovedReason[w] = 6;
    if (ctx->app_conType[w] == 2 && ctx->pre_objType == 1) ctx->pre_objType = 2;
    else if (ctx->app_conType[w] == 0) ctx->pre_objType = 0;
    const int32_t index = rec->numColElims++;
    rec->colElims[index] = ZLV_presolve_colelim{w, j, c, a, -1, 0, nullptr};
    if (c != 0.0) {
        for (int64_t p = ctx->csrJacRowStart[w]; p < ctx->csrJacRowStart[w + 1]; ++p) {
            const int32_t k = ctx->csrJacVars[p];
            if (k != j) rec->objCoefs[k] -= ctx->csrJacValues[p] * (c / a);
        }
    }
    pushPresolveOp(rec->ops, ZLV_PRESOLVE_ELIM_COL, index, &rec->colElims[index]);
}

/* The sum over the row's other entries of the term each contributes at the
 * bound `high` asks for (the largest term when true); false when one of
 * those bounds is infinite or the sum leaves the finite range. */
bool otherTerms(const ZLV_context *ctx, int32_t j, int32_t w, bool high, double side, double *rest)
{
    const double range = ctx->bndrange;
    double r = side - ctx->conConstant[w];
    for (int64_t p = ctx->csrJacRowStart[w]; p < ctx->csrJacRowStart[w + 1]; ++p) {
        const int32_t k = ctx->csrJacVars[p];
        const double ak = ctx->csrJacValues[p];
        if (k == j || ak == 0.0) continue;
        const bool useUpper = (ak > 0.0) == high;
        const double bound = useUpper ? ctx->app_xUpPresolve[k] : ctx->app_xLoPresolve[k];
        if (useUpper ? !presolveFiniteUpper(ctx, bound) : !presolveFiniteLower(ctx, bound)) return false;
        r -= ak * bound;
        if (!(std::fabs(r) < range)) return false;
    }
    *rest = r;
    return true;
}

} // namespace

void impliedLowerFromRow(ZLV_context *ctx, int32_t j, int32_t w, double a, double *result)
{
    /* a x >= side - (largest rest) for a > 0; a x <= side - (smallest rest)
     * for a < 0. */
    const double side = a > 0.0 ? ctx->app_cLoBnds[w] : ctx->app_cUpBnds[w];
    double rest = 0.0;
    *result = -ctx->bndrange;
    if (a > 0.0 ? !presolveFiniteLower(ctx, side) : !presolveFiniteUpper(ctx, side)) return;
    if (!otherTerms(ctx, j, w, a > 0.0, side, &rest)) return;
    double t = rest / a;
    if (presolveRoundsVar(ctx, j)) t = std::ceil(t - ctx->presolve_tol);
    *result = t;
}

void impliedUpperFromRow(ZLV_context *ctx, int32_t j, int32_t w, double a, double *result)
{
    const double side = a > 0.0 ? ctx->app_cUpBnds[w] : ctx->app_cLoBnds[w];
    double rest = 0.0;
    *result = ctx->bndrange;
    if (a > 0.0 ? !presolveFiniteUpper(ctx, side) : !presolveFiniteLower(ctx, side)) return;
    if (!otherTerms(ctx, j, w, a < 0.0, side, &rest)) return;
    double t = rest / a;
    if (presolveRoundsVar(ctx, j)) t = std::floor(t + ctx->presolve_tol);
    *result = t;
}

int presolveColumnSingletons(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t pass, const int32_t *specialVars,
                             int32_t *colCount, double *effLo, double *effUp)
{
    const int32_t n = ctx->app_n;
    if (n <= 0 || rec == nullptr || rec->colElims == nullptr || !anyLinearOnly(ctx)) return 0;
    ZlvScopedInts colRow;
    ZlvScopedDoubles colObj, colCoef;
    allocIntArray(ctx, &colRow.p, presolveCount(n));
    allocDoubleArray(ctx, &colObj.p, presolveCount(n));
    allocDoubleArray(ctx, &colCoef.p, presolveCount(n));
    presolveCountColumns(ctx, rec, colCount, colRow.p, colObj.p, colCoef.p);

    const int doubletons = presolveDoubletons(ctx, rec, pass, specialVars, ctx->conConstant, colRow.p, colObj.p,
                                              colCoef.p, effLo, effUp, colCount);
    if (doubletons < 0) return doubletons;
    if (doubletons > 0) presolveCountColumns(ctx, rec, colCount, colRow.p, colObj.p, colCoef.p);

    int changed = doubletons;
    for (int32_t j = 0; j < n; ++j) {
        if (!columnCandidate(ctx, j, specialVars)) continue;
        if (colCount[j] == 0) {
            const int code = fixEmptyColumn(ctx, rec, j);
            if (code < 0) return code;
            changed += code;
            continue;
        }
        const int32_t w = colRow.p[j];
        const double a = colCoef.p[j];
        if (colCount[j] != 1 || w < 0 || ctx->conRemoved[w] != 0 || a == 0.0) continue;
        const double c = rec->objCoefs[j];
        if (!impliedFree(ctx, j, w, a) || !sideIsClear(ctx, w, c, a) || ctx->pre_n < 2) continue;
        eliminateColumn(ctx, rec, j, w, c, a);
        ++changed;
    }
    return changed;
}
