/*
 * presolveUndo.cpp -- multipliers of rows presolve removed and of bounds it
 * moved, recovered after the solve.
 *
 * Each step changes multipliers only through the two helpers below, which
 * keep the Lagrangian gradient g = grad f + J^T lambda_c + lambda_x of the
 * user problem current: a row multiplier's change reaches g over the row's
 * entries, a bound multiplier that absorbs g_j leaves g_j at zero.
 */
#include <cfloat>
#include <cmath>

#include "linalg/zlvVector.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

namespace {

/* Gives row i the multiplier `value`, keeping g current. */
void setRowMultiplier(const ZLV_context *ctx, int32_t i, double value, double *g, double *lambda)
{
    const double delta = value - lambda[i];
    lambda[i] = value;
    if (delta == 0.0) return;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p)
        g[ctx->csrJacVars[p]] += delta * ctx->csrJacValues[p];
}

/* The bound multiplier of j takes what is left of g_j. */
void absorbIntoBound(const ZLV_context *ctx, int32_t j, double *g, double *lambda)
{
    lambda[ctx->app_m + j] -= g[j];
    g[j] = 0.0;
}

/* Removes the bound multiplier of j from g and sets it to 0. */
void clearBoundMultiplier(const ZLV_context *ctx, int32_t j, double *g, double *lambda)
{
    g[j] -= lambda[ctx->app_m + j];
    lambda[ctx->app_m + j] = 0.0;
}

bool inside(const ZLV_context *ctx, int32_t i, double value, double margin)
{
    const double lo = ctx->app_cLoBnds[i], up = ctx->app_cUpBnds[i];
    return (!presolveFiniteLower(ctx, lo) || value - lo > margin) && (!presolveFiniteUpper(ctx, up) || up - value > margin);
}

} // namespace

void undoSingletonRow(ZLV_context *ctx, const ZLV_presolve_singleton *rec, double *g, double *lambda)
{
    const int32_t x = rec->var, i = rec->con;
    if (x < 0) return;
    if (ctx->varRemoved[x] == 1 && ctx->varRemovedReason[x] == 2) {
        ctx->varRemoved[x] = 0;
        absorbIntoBound(ctx, x, g, lambda);
    }
    const double L = rec->newLo, U = rec->newUp, value = ctx->app_x[x];
    const bool hasL = presolveFiniteLower(ctx, L), hasU = presolveFiniteUpper(ctx, U);
    bool lower = false, upper = false;
    if (hasL && hasU && closeRelative(L, U, kPresolveEqualTol) != 0) {
        /* A fixed variable sits on both sides; its multiplier's sign tells
         * which one holds it. Handing a lower side's multiplier to a row
         * that only gave the upper side would give that row a multiplier
         * of the wrong sign. */
        const double z = (ctx->objGoal == 1 ? -1.0 : 1.0) * lambda[ctx->app_m + x];
        lower = z < 0.0;
        upper = z > 0.0;
    } else if (hasL && hasU) (value - L < U - value ? lower : upper) = true;
    else if (hasL) lower = true;
    else if (hasU) upper = true;
    if (!((lower && rec->loChanged) || (upper && rec->upChanged))) {
        setRowMultiplier(ctx, i, 0.0, g, lambda);
        return;
    }
    /* The variable sits on a bound only the row gave it: the row carries
     * the multiplier. */
    const double mu = lambda[ctx->app_m + x];
    setRowMultiplier(ctx, i, rec->coef != 0.0 ? mu / rec->coef : mu, g, lambda);
    clearBoundMultiplier(ctx, x, g, lambda);
}

void undoForcingRow(ZLV_context *ctx, const ZLV_presolve_forcing *rec, double *g, double *lambda)
{
    const int32_t i = rec->con;
    if (ctx->conRemoved[i] != 1) return;
    setRowMultiplier(ctx, i, 0.0, g, lambda);
    if (rec->type == 2 || rec->type == 3) {
        const double s = ctx->objGoal == 1 ? -1.0 : 1.0;
        /* Forcing at the lower side needs a multiplier of the lower side's
         * sign, the smallest that keeps every term's bound multiplier on its
         * sign; at the upper side the largest. */
        const bool takeMin = (rec->type == 2) == (ctx->objGoal != 1);
        const bool equality = ctx->app_cBndClass[i] == 4;
        double value = equality ? (rec->type == 2 ? s : -s) * DBL_MAX : 0.0;
        bool any = false;
        for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
            const double a = ctx->csrJacValues[p];
            if (a == 0.0) continue;
            const int32_t k = ctx->csrJacVars[p];
            clearBoundMultiplier(ctx, k, g, lambda);
            const double candidate = -g[k] / a;
            value = takeMin ? std::fmin(value, candidate) : std::fmax(value, candidate);
            any = true;
        }
        setRowMultiplier(ctx, i, any ? value : 0.0, g, lambda);
        for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
            const int32_t k = ctx->csrJacVars[p];
            ctx->varRemoved[k] = 0;
            absorbIntoBound(ctx, k, g, lambda);
        }
    }
    ctx->conRemoved[i] = 0;
}

void undoBoundRelax(ZLV_context *ctx, const ZLV_presolve_bndrelax *rec, double *g, double *lambda)
{
    const int32_t j = rec->var, i = rec->con, m = ctx->app_m;
    const double a = rec->coef, x = ctx->app_x[j];
    double &mu = lambda[m + j];
    const double lo = ctx->app_xLoPresolve[j], up = ctx->app_xUpPresolve[j];
    const bool hasLo = presolveFiniteLower(ctx, lo), hasUp = presolveFiniteUpper(ctx, up);
    const bool fixed = hasLo && hasUp && closeRelative(lo, up, kPresolveEqualTol) != 0;
    bool lower = false, upper = false;
    if (fixed) {
        lower = mu < -kPresolveTightenMargin && rec->side < 0;
        upper = mu > kPresolveTightenMargin && rec->side > 0;
    } else if (hasLo && hasUp) {
        (x - lo < up - x ? lower : upper) = true;
    } else if (hasLo) {
        lower = rec->side < 0;
    } else if (hasUp) {
        upper = true;
    }
    const bool moved = std::fabs(mu) > kPresolveTightenMargin;
    const bool acts = (lower && x - ctx->app_xLoBnds[j] > kPresolveTightenMargin && moved) ||
                      (upper && rec->side > 0 && ctx->app_xUpBnds[j] - x > kPresolveTightenMargin && moved);
    if (!acts || a == 0.0) return;
    /* Either the row gives up its multiplier to the bound, or the bound's
     * multiplier goes to the row; delta is the row multiplier's change. */
    double delta;
    if (fixed && inside(ctx, i, ctx->app_c[i], kPresolveTightenMargin)) {
        delta = -lambda[i];
        mu += lambda[i] * a;
        lambda[i] = 0.0;
    } else {
        delta = mu / a;
        lambda[i] += delta;
        mu = 0.0;
    }
    /* The other variables of the row: a removed one carries the change in
     * g until its own undo gives it a bound multiplier, a kept one's bound
     * multiplier compensates it. */
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const int32_t k = ctx->csrJacVars[p];
        if (k == j) continue;
        if (ctx->varRemoved[k] != 0) g[k] += delta * ctx->csrJacValues[p];
        else lambda[m + k] -= delta * ctx->csrJacValues[p];
    }
}

void undoDoubletonMultipliers(ZLV_context *ctx, const ZLV_presolve_doubleton *rec, double *g, double *lambda)
{
    const int32_t i = rec->con, e = rec->elimVar, v = rec->keptVar, m = ctx->app_m;
    if (v < 0) return;
    double ae = 0.0, av = 0.0;
    bool foundE = false, foundV = false;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1] && !(foundE && foundV); ++p) {
        const int32_t k = ctx->csrJacVars[p];
        if (k == e && !foundE) {
            ae = ctx->csrJacValues[p];
            foundE = true;
        } else if (k == v && !foundV) {
            av = ctx->csrJacValues[p];
            foundV = true;
        }
    }
    if (av == 0.0) return;
    const double L = rec->newLo, U = rec->newUp, xv = ctx->app_x[v];
    bool atLower = false, atUpper = false, fixed = false;
    if (!presolveFiniteLower(ctx, L)) atUpper = presolveFiniteUpper(ctx, U);
    else if (!presolveFiniteUpper(ctx, U)) atLower = true;
    else if (closeRelative(L, U, kPresolveEqualTol) != 0) fixed = true;
    else (U - xv <= xv - L ? atUpper : atLower) = true;
    if (ctx->varRemoved[v] == 1 && ctx->varRemovedReason[v] == 2) {
        /* The doubleton fixed v: its bound multiplier first takes what is
         * left of its gradient (nothing else restores v), and its sign can
         * then tell the side. */
        ctx->varRemoved[v] = 0;
        absorbIntoBound(ctx, v, g, lambda);
    }
    const double z = (ctx->objGoal == 1 ? -1.0 : 1.0) * lambda[m + v];
    /* A fixed v sits on both sides; only the side its multiplier belongs
     * to may move to the row and e, or e's bound multiplier would get the
     * wrong sign when v rests on a bound of its own. */
    const bool lowerMoves =
        (atLower || (fixed && z < 0.0) || (z < 0.0 && !presolveFiniteLower(ctx, ctx->app_xLoBnds[v]))) &&
        (rec->boundsChanged & 1) != 0;
    const bool upperMoves =
        ((fixed && z > 0.0) || atUpper || (z > 0.0 && !presolveFiniteUpper(ctx, ctx->app_xUpBnds[v]))) &&
        (rec->boundsChanged & 2) != 0;
    if (!lowerMoves && !upperMoves) return;
    /* v sits on a bound it only has through e: the row and e's bound
     * multiplier take over from v's. */
    setRowMultiplier(ctx, i, 0.0, g, lambda);
    clearBoundMultiplier(ctx, v, g, lambda);
    clearBoundMultiplier(ctx, e, g, lambda);
    const double row = -g[v] / av;
    lambda[m + e] = -g[e] - row * ae;
    g[e] += lambda[m + e];
    setRowMultiplier(ctx, i, row, g, lambda);
}
