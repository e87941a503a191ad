/*
 * presolveDoubletons.cpp -- linear equations with two active variables of
 * which one appears in no other kept row.
 *
 * When that variable belongs to a complementarity pair and its partner in
 * the row enters with coefficient 1, the row decides its range; a range
 * that closes fixes it (kind 7, first pass only; the row stays). Otherwise
 * the variable is eliminated with the row (kind 5 with a doubleton record):
 * its bounds pass through the row onto the other variable, and its
 * objective term is substituted onto that variable.
 */
#include <algorithm>
#include <cmath>

#include "linalg/zlvVector.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

namespace {

struct Doubleton {
    int32_t row;
    int32_t w, v;     /* the column singleton and the other variable */
    double aw, av;
    double rhs;       /* the row's value less its constant and fixed terms */
};

/* The two active entries of an equality row, the column singleton first;
 * false when the row is no doubleton of this kind. */
bool findDoubleton(const ZLV_context *ctx, int32_t i, const int32_t *specialVars, const double *conConstant,
                   const int32_t *colRow, Doubleton *d)
{
    int64_t at[2] = {-1, -1};
    int found = 0;
    double fixed = 0.0;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const int32_t k = ctx->csrJacVars[p];
        const double a = ctx->csrJacValues[p];
        if (specialVars != nullptr && specialVars[k] != 0) return false;
        if (a == 0.0) continue;
        if (ctx->varRemoved[k] != 0) {
            fixed += a * ctx->app_xLoPresolve[k];
            continue;
        }
        if (found == 2) return false;
        at[found++] = p;
    }
    if (found != 2) return false;
    int first = -1;
    for (int t = 0; t < 2 && first < 0; ++t) {
        const int32_t k = ctx->csrJacVars[at[t]];
        if (presolveLinearOnly(ctx, k) && colRow[k] == i) first = t;
    }
    if (first < 0) return false;
    d->row = i;
    d->w = ctx->csrJacVars[at[first]];
    d->aw = ctx->csrJacValues[at[first]];
    d->v = ctx->csrJacVars[at[1 - first]];
    d->av = ctx->csrJacValues[at[1 - first]];
    d->rhs = ctx->app_cLoBnds[i] - conConstant[i] - fixed;
    return true;
}

/* Complementarity doubleton: w = (rhs - x_v) / a_w over v's user bounds. */
int complementarityDoubleton(ZLV_context *ctx, ZLV_presolve_record *rec, const Doubleton &d)
{
    const double inf = presolveInfinity(ctx), tol = ctx->presolve_tol;
    const int32_t w = d.w, v = d.v;
    const double loV = ctx->app_xLoBnds[v], upV = ctx->app_xUpBnds[v];
    const bool hasLoV = presolveFiniteLower(ctx, loV), hasUpV = presolveFiniteUpper(ctx, upV);
    double L, U;
    if (d.aw > 0.0) {
        L = hasUpV ? (d.rhs - upV) / d.aw : -inf;
        U = hasLoV ? (d.rhs - loV) / d.aw : inf;
    } else {
        L = hasLoV ? (d.rhs - loV) / d.aw : -inf;
        U = hasUpV ? (d.rhs - upV) / d.aw : inf;
    }
    L = std::max(L, ctx->app_xLoBnds[w]);
    U = std::min(U, ctx->app_xUpBnds[w]);
    if (presolveRoundsVar(ctx, w)) {
        L = std::ceil(L - tol);
        U = std::floor(U + tol);
    }
    if (closeRelative(L, U, presolveFixTolerance(ctx)) != 0) {
        if (ctx->app_xLoBnds[w] - tol > std::max(L, U) || L > ctx->app_xUpBnds[w] + tol)
            return reportFixedOutsideBounds(ctx, rec, w, L, U);
        if (ctx->pre_n > 1) {
            ctx->varRemoved[w] = 1;
            ctx->pre_n--;
        }
        ctx->app_xLoPresolve[w] = L;
        ctx->app_xUpPresolve[w] = std::max(L, U);
        if (L > presolveComplementarityThreshold(ctx)) {
            const int32_t k = ctx->app_ccPartner[w];
            ctx->app_xLoPresolve[k] = ctx->app_xUpPresolve[k] = 0.0;
        }
    }
    ctx->varRemovedReason[w] = 7;
    ctx->conRemovedReason[d.row] = 8;
    const int32_t index = rec->numColElims++;
    rec->colElims[index] = ZLV_presolve_colelim{d.row, w, rec->objCoefs[w], d.aw, -1, 0, nullptr};
    pushPresolveOp(rec->ops, ZLV_PRESOLVE_COMP_DOUBLETON, index, &rec->colElims[index]);
    return 1;
}

/* Eliminated column: v = (a_w w - rhs) / (-a_v) takes w's bounds. */
int eliminatedDoubleton(ZLV_context *ctx, ZLV_presolve_record *rec, const Doubleton &d, const double *colObj,
                        const double *colCoef)
{
    const double inf = presolveInfinity(ctx), tol = ctx->presolve_tol;
    const int32_t w = d.w, v = d.v;
    const double loW = ctx->app_xLoPresolve[w], upW = ctx->app_xUpPresolve[w];
    const bool sameSign = d.aw * d.av > 0.0;
    const double e = presolveFiniteLower(ctx, loW) ? (d.aw * loW - d.rhs) / (-d.av) : (sameSign ? inf : -inf);
    const double f = presolveFiniteUpper(ctx, upW) ? (d.aw * upW - d.rhs) / (-d.av) : (sameSign ? -inf : inf);
    double newLo = sameSign ? f : e, newUp = sameSign ? e : f;
    if (presolveRoundsVar(ctx, v)) {
        newLo = std::ceil(newLo - tol);
        newUp = std::floor(newUp + tol);
    }
    double &lo = ctx->app_xLoPresolve[v];
    double &up = ctx->app_xUpPresolve[v];
    int32_t bits = 0;
    if (newLo > lo) {
        lo = newLo;
        bits |= 1;
    }
    if (newUp < up) {
        up = newUp;
        bits |= 2;
    }
    if (up < lo - tol) return reportCrossingBounds(ctx, rec, v, lo, up);
    if (up < lo) lo = up = std::max(ctx->app_xLoBnds[v], std::min(ctx->app_xUpBnds[v], up));
    /* w leaves as well, and one variable must stay. */
    if (closeRelative(lo, up, presolveFixTolerance(ctx)) != 0 && ctx->pre_n > 2 && ctx->varRemoved[v] == 0) {
        ctx->varRemoved[v] = 1;
        ctx->pre_n--;
        ctx->varRemovedReason[v] = 2;
    }
    ctx->app_xLoPresolve[w] = -inf;
    ctx->app_xUpPresolve[w] = inf;
    const int32_t dIndex = rec->numDoubletons++;
    rec->doubletons[dIndex] = ZLV_presolve_doubleton{d.row, w, v, bits, lo, up};
    ctx->varRemoved[w] = 1;
    ctx->pre_n--;
    ctx->varRemovedReason[w] = 5;
    ctx->conRemoved[d.row] = 1;
    ctx->conRemovedReason[d.row] = 6;
    const double cw = colObj[w];
    const int32_t index = rec->numColElims++;
    rec->colElims[index] = ZLV_presolve_colelim{d.row, w, cw, colCoef[w], dIndex, 0, nullptr};
    if (cw != 0.0) rec->objCoefs[v] -= d.av * (cw / d.aw);
    pushPresolveOp(rec->ops, ZLV_PRESOLVE_ELIM_COL, index, &rec->colElims[index]);
    return 1;
}

} // namespace

int presolveDoubletons(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t pass, const int32_t *specialVars,
                       const double *conConstant, const int32_t *colRow, const double *colObj, const double *colCoef,
                       double *effLo, double *effUp, int32_t *)
{
    if (ctx->numConsLinear <= 0 || rec->doubletons == nullptr || rec->colElims == nullptr) return 0;
    int changed = 0;
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (ctx->app_conType[i] != 1 || ctx->app_cBndClass[i] != 4 || ctx->conRemoved[i] != 0) continue;
        if (closeRelative(effLo[i], effUp[i], kPresolveEqualTol) == 0) continue;
        Doubleton d{};
        if (!findDoubleton(ctx, i, specialVars, conConstant, colRow, &d)) continue;
        int code = 0;
        if (presolveHasPartner(ctx, d.w)) {
            if (pass <= 1 && d.av == 1.0 && ctx->varRemovedReason[d.v] == 0)
                code = complementarityDoubleton(ctx, rec, d);
        } else if (ctx->presolve != 0 && ctx->pre_n >= 2 &&
                   (presolveFiniteLower(ctx, ctx->app_xLoPresolve[d.w]) ||
                    presolveFiniteUpper(ctx, ctx->app_xUpPresolve[d.w]))) {
            code = eliminatedDoubleton(ctx, rec, d, colObj, colCoef);
        }
        if (code < 0) return code;
        changed += code;
    }
    presolveMarkRemovedPairs(ctx);
    return changed;
}
