/*
 * presolveRows.cpp -- linear rows that presolve settles by themselves:
 * singleton rows become bounds of their variable, empty rows are checked
 * and dropped (kind 2); rows whose activity range touches a side force
 * every variable onto a bound, rows whose activity lies inside both sides
 * are redundant (kind 3).
 *
 * Only linear rows take part. A row with a special variable (one of an
 * L2-norm structure) is never a singleton or forcing row, and neither is a
 * row with a complementarity variable forcing.
 */
#include <algorithm>
#include <cmath>

#include "linalg/zlvVector.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

namespace {

bool linearKeptRow(const ZLV_context *ctx, int32_t i)
{
    return ctx->app_conType[i] == 1 && ctx->conRemoved[i] == 0;
}

bool rowHasSpecial(const ZLV_context *ctx, int32_t i, const int32_t *specialVars)
{
    if (specialVars == nullptr) return false;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p)
        if (specialVars[ctx->csrJacVars[p]] != 0) return true;
    return false;
}

bool rowMayForce(const ZLV_context *ctx, int32_t i, const int32_t *specialVars)
{
    if (rowHasSpecial(ctx, i, specialVars)) return false;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p)
        if (presolveHasPartner(ctx, ctx->csrJacVars[p])) return false;
    return true;
}

/* The value of a row whose variables are all fixed (at their presolved
 * lower bounds), skipping position `skip`. */
double fixedPart(const ZLV_context *ctx, int32_t i, int64_t skip)
{
    double sum = 0.0;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const double a = ctx->csrJacValues[p];
        if (p == skip || a == 0.0) continue;
        sum += a * ctx->app_xLoPresolve[ctx->csrJacVars[p]];
    }
    return sum;
}

bool outsideRowBounds(const ZLV_context *ctx, int32_t i, double value)
{
    return value < ctx->app_cLoBnds[i] - ctx->presolve_tol || value > ctx->app_cUpBnds[i] + ctx->presolve_tol;
}

void recordSingletonRow(ZLV_context *ctx, ZLV_presolve_record *rec, const ZLV_presolve_singleton &row)
{
    const int32_t i = row.con, x = row.var;
    ctx->conRemoved[i] = 1;
    ctx->conRemovedReason[i] = 1;
    if (x >= 0) {
        double &lo = ctx->app_xLoPresolve[x];
        double &up = ctx->app_xUpPresolve[x];
        if (row.loChanged) lo = row.newLo;
        if (row.upChanged) up = row.newUp;
        if (up < lo) lo = up = std::max(ctx->app_xLoBnds[x], std::min(ctx->app_xUpBnds[x], up));
        const bool fixedHere = closeMixed(lo, up, presolveFixTolerance(ctx)) != 0 &&
                               (row.startMayMove || closeRelative(lo, ctx->app_x[x], kPresolveEqualTol) != 0);
        if (fixedHere) {
            if (ctx->pre_n > 1 && ctx->varRemoved[x] == 0) {
                ctx->varRemoved[x] = 1;
                ctx->pre_n--;
                ctx->varRemovedReason[x] = 2;
            }
            if (presolveHasPartner(ctx, x) && lo > presolveComplementarityThreshold(ctx)) {
                const int32_t k = ctx->app_ccPartner[x];
                ctx->app_xLoTight[k] = ctx->app_xUpTight[k] = 0.0;
                ctx->app_xLoPresolve[k] = ctx->app_xUpPresolve[k] = 0.0;
            }
        }
    }
    const int32_t index = rec->numRowSingletons++;
    rec->rowSingletons[index] = row;
    pushPresolveOp(rec->ops, ZLV_PRESOLVE_SINGLETON_ROW, index, &rec->rowSingletons[index]);
}

/* Bounds of the singleton's variable from the row's sides; a side without
 * a finite row bound keeps the variable's presolved bound. */
int singletonRow(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t i, int64_t at)
{
    const int32_t x = ctx->csrJacVars[at];
    const double a = ctx->csrJacValues[at];
    const double rest = ctx->conConstant[i] + fixedPart(ctx, i, at);
    const double cLo = ctx->app_cLoBnds[i], cUp = ctx->app_cUpBnds[i];
    const bool hasLo = presolveFiniteLower(ctx, cLo), hasUp = presolveFiniteUpper(ctx, cUp);
    const bool rounds = presolveRoundsVar(ctx, x);
    const double tol = ctx->presolve_tol;
    double L = ctx->app_xLoPresolve[x], U = ctx->app_xUpPresolve[x];
    if (a > 0.0 ? hasLo : hasUp) {
        L = ((a > 0.0 ? cLo : cUp) - rest) / a;
        if (rounds) L = std::ceil(L - tol);
    }
    if (a > 0.0 ? hasUp : hasLo) {
        U = ((a > 0.0 ? cUp : cLo) - rest) / a;
        if (rounds) U = std::floor(U + tol);
    }
    const double lo = std::max(ctx->app_xLoPresolve[x], L), up = std::min(ctx->app_xUpPresolve[x], U);
    if (lo - tol > up) return reportCrossingBounds(ctx, rec, x, lo, up);
    const ZLV_presolve_singleton row{i,  x, a, L > ctx->app_xLoPresolve[x] ? 1 : 0, U < ctx->app_xUpPresolve[x] ? 1 : 0,
                                     L,  U, presolveStartMayMove(ctx, i) ? 1 : 0};
    recordSingletonRow(ctx, rec, row);
    return 0;
}

void recordForcingRow(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t i, int32_t type)
{
    const int32_t index = rec->numForcingRows++;
    rec->forcingRows[index] = ZLV_presolve_forcing{i, type};
    pushPresolveOp(rec->ops, ZLV_PRESOLVE_FORCING_ROW, index, &rec->forcingRows[index]);
    ctx->conRemoved[i] = 1;
    ctx->conRemovedReason[i] = type;
    if (type != 2 && type != 3) return;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const double a = ctx->csrJacValues[p];
        if (a == 0.0) continue;
        const int32_t k = ctx->csrJacVars[p];
        /* Type 2 puts each term at its largest value, type 3 at its smallest. */
        if ((type == 2) == (a > 0.0)) ctx->app_xLoPresolve[k] = ctx->app_xUpPresolve[k];
        else ctx->app_xUpPresolve[k] = ctx->app_xLoPresolve[k];
        if (ctx->varRemoved[k] == 0 && ctx->pre_n > 1) {
            ctx->varRemoved[k] = 1;
            ctx->pre_n--;
            ctx->varRemovedReason[k] = 3;
        }
    }
}

/* Smallest and largest activity of row i over the presolved bounds; a term
 * that would use an infinite bound makes its side infinite. */
void rowActivity(const ZLV_context *ctx, int32_t i, double inf, double *minAct, double *maxAct)
{
    double mn = ctx->conConstant[i], mx = mn;
    bool mnInf = false, mxInf = false;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const double a = ctx->csrJacValues[p];
        if (a == 0.0) continue;
        const int32_t k = ctx->csrJacVars[p];
        const double lo = ctx->app_xLoPresolve[k], up = ctx->app_xUpPresolve[k];
        const double low = a > 0.0 ? lo : up, high = a > 0.0 ? up : lo;
        if (a > 0.0 ? !presolveFiniteLower(ctx, low) : !presolveFiniteUpper(ctx, low)) mnInf = true;
        else mn += a * low;
        if (a > 0.0 ? !presolveFiniteUpper(ctx, high) : !presolveFiniteLower(ctx, high)) mxInf = true;
        else mx += a * high;
    }
    *minAct = mnInf ? -inf : mn;
    *maxAct = mxInf ? inf : mx;
}

} // namespace

int presolveSingletonRows(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t *rowCount, const int32_t *specialVars)
{
    if (ctx->app_m == 0) return 0;
    presolveCountRows(ctx, rowCount);
    int recorded = 0;
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (!linearKeptRow(ctx, i) || rowCount[i] > 1 || rowHasSpecial(ctx, i, specialVars)) continue;
        const int64_t begin = ctx->csrJacRowStart[i], end = ctx->csrJacRowStart[i + 1];
        /* An earlier row of this sweep may have fixed the variable. */
        int64_t at = begin;
        while (at < end && (ctx->varRemoved[ctx->csrJacVars[at]] != 0 || ctx->csrJacValues[at] == 0.0)) ++at;
        rowCount[i] = at < end ? 1 : 0;
        if (rowCount[i] == 0) {
            const double value = ctx->conConstant[i] + fixedPart(ctx, i, -1);
            if (outsideRowBounds(ctx, i, value)) return reportInfeasibleRowValue(ctx, rec, i, value);
            /* A row without any entry is the forcing step's to drop. */
            if (begin == end) continue;
            recordSingletonRow(ctx, rec, ZLV_presolve_singleton{i, -1, 0.0, 0, 0, 0.0, 0.0,
                                                                presolveStartMayMove(ctx, i) ? 1 : 0});
            ++recorded;
            continue;
        }
        const int code = singletonRow(ctx, rec, i, at);
        if (code < 0) return code;
        ++recorded;
    }
    return recorded;
}

int presolveForcingRows(ZLV_context *ctx, ZLV_presolve_record *rec, const int32_t *specialVars, int32_t *rowCount,
                        double *minAct, double *maxAct, double *effLo, double *effUp)
{
    const int32_t m = ctx->app_m;
    if (m == 0) return 0;
    const double inf = presolveInfinity(ctx), tol = ctx->presolve_tol, tolFix = presolveFixTolerance(ctx);
    int recorded = 0, forced = 0;
    for (int32_t i = 0; i < m; ++i) {
        if (!linearKeptRow(ctx, i)) {
            minAct[i] = -inf;
            maxAct[i] = inf;
            continue;
        }
        rowActivity(ctx, i, inf, &minAct[i], &maxAct[i]);
        const double mn = minAct[i], mx = maxAct[i];
        const double cLo = ctx->app_cLoBnds[i], cUp = ctx->app_cUpBnds[i];
        if (mx < cLo - tol) return reportUnsatisfiableRow(ctx, rec, i, cLo - mx);
        if (mn > cUp + tol) return reportUnsatisfiableRow(ctx, rec, i, mn - cUp);
        const bool mayForce = rowMayForce(ctx, i, specialVars);
        if (presolveFiniteLower(ctx, cLo) && closeRelative(mx, cLo, tolFix) != 0 && mayForce) {
            effLo[i] = effUp[i] = cLo;
            recordForcingRow(ctx, rec, i, 2);
            ++forced;
            ++recorded;
        } else if (presolveFiniteUpper(ctx, cUp) && closeRelative(mn, cUp, tolFix) != 0 && mayForce) {
            effLo[i] = effUp[i] = cUp;
            recordForcingRow(ctx, rec, i, 3);
            ++forced;
            ++recorded;
        } else {
            if (cUp >= mx) effUp[i] = inf;
            if (mn >= cLo) effLo[i] = -inf;
            if (!presolveFiniteLower(ctx, effLo[i]) && !presolveFiniteUpper(ctx, effUp[i])) {
                recordForcingRow(ctx, rec, i, 4);
                ++recorded;
            }
        }
    }
    if (forced == 0) return recorded;

    /* Forcing fixed variables: rows left without an active entry are
     * constant now and must hold. */
    presolveCountRows(ctx, rowCount);
    for (int32_t i = 0; i < m; ++i) {
        if (!linearKeptRow(ctx, i) || rowCount[i] != 0) continue;
        const double value = ctx->conConstant[i] + fixedPart(ctx, i, -1);
        if (outsideRowBounds(ctx, i, value)) return reportInfeasibleRowValue(ctx, rec, i, value);
        recordForcingRow(ctx, rec, i, 5);
        ++recorded;
    }
    return recorded;
}
