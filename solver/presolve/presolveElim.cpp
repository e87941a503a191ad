/*
 * presolveElim.cpp -- values of variables that presolve eliminated through
 * a constraint, and of variables that a complementarity constraint
 * determines.
 */
#include <algorithm>

#include "presolve/presolveDriver.h"
#include "presolve/presolveElim.h"
#include "presolve/presolveSupport.h"

// Walking backwards lets a variable eliminated early be computed after the later ones, whose moves
// have already been carried into app_c of its row. On entry app_c must hold the row values that
// belong to x, because the new value comes from correcting them and not from summing the row
// again.
int repairEliminatedVars(ZLV_context *ctx, const ZLV_presolve_record *record, double *x, double *w)
{
    int moved = 0;
    for (int32_t r = record->numColElims - 1; r >= 0; --r) {
        const ZLV_presolve_colelim &elim = record->colElims[r];
        const int32_t i = elim.con, v = elim.var;
        const int32_t reason = ctx->varRemovedReason[v];
        if (ctx->varRemoved[v] == 0 || (reason != 5 && reason != 6)) continue;
        const double a = elim.conCoef;
        // For a row 2v + r = 12 with app_c 11 and x[v] = 1, rest is 9 and value is (12 - 9) / 2 =
        // 1.5.
        const double rest = ctx->app_c[i] - a * x[v];
        const double side = ctx->app_cBndClass[i] == 2 ? ctx->app_cUpBnds[i] : ctx->app_cLoBnds[i];
        const double value = (side - rest) / a;
        if (value != x[v]) {
            const double delta = value - x[v];
            // One gradient term gives the full change only as long as the objective is linear in
            // v.
            ctx->app_obj += delta * ctx->app_objGrad[v];
            for (int32_t k = 0; k < elim.numElems; ++k) {
                const int64_t p = elim.elems[k];
                // The variable's own row is left out here because it is set from rest below;
                // adding delta to it as well would count the move twice.
                if (ctx->app_jacIndexCons[p] == i || ctx->app_jacIndexVars[p] != v) continue;
                ctx->app_c[ctx->app_jacIndexCons[p]] += delta * ctx->app_jac[p];
            }
            x[v] = value;
            ctx->app_c[i] = value * a + rest;
            ++moved;
        }
        if (reason == 6 && w != nullptr) w[i] = rest;
    }
    return moved;
}

namespace {

/* The value of a variable that a complementarity doubleton determines:
 * what the row's lower side leaves for it. */
double complementarityValue(const ZLV_context *ctx, const ZLV_presolve_colelim &elim, int32_t reason)
{
    const int32_t i = elim.con, v = elim.var;
    // With lower side 10, constant 1, another variable at 2 with coefficient 3 and conCoef 1.5, t
    // goes 9, 3 and the result is 2. The other variables are read from app_x, not from the
    // caller's array.
    double t = ctx->app_cLoBnds[i] - ctx->conConstant[i];
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const int32_t u = ctx->csrJacVars[p];
        if (u == v) continue;
        const double coef = reason == 7 ? 1.0 : ctx->csrJacValues[p];
        t -= ctx->app_x[u] * coef;
    }
    return t / elim.conCoef;
}

int reinitializeComplementarity(ZLV_context *ctx, const ZLV_presolve_record *record, int project, double margin,
                                double *x)
{
    int changed = 0;
    const double range = ctx->bndrange;
    for (int32_t r = record->numColElims - 1; r >= 0; --r) {
        const ZLV_presolve_colelim &elim = record->colElims[r];
        const int32_t v = elim.var;
        const int32_t reason = ctx->varRemovedReason[v];
        const bool marked = ctx->app_xMarks != nullptr && ctx->app_xMarks[v] == 1;
        // Reason 9 qualifies whatever varRemoved says; reason 7 needs a variable that is still
        // kept and is marked.
        if (!(reason == 9 || (ctx->varRemoved[v] == 0 && reason == 7 && marked))) continue;
        const double t = complementarityValue(ctx, elim, reason);
        if (x[v] == t) continue;
        ++changed;
        x[v] = t;
        if (!project) continue;
        const double lo = ctx->app_xLoBnds[v], up = ctx->app_xUpBnds[v];
        // With margin 0.1, bounds 0 and 0.1 give the midpoint 0.05, while bounds 0 and 10 turn t =
        // -3 into 0.1. For a width between one and two margins the upper limit wins, which still
        // lies inside the bounds.
        if (up < range && lo > -range && up - lo <= margin) x[v] = 0.5 * (lo + up);
        else x[v] = std::min(std::max(t, lo + margin), up - margin);
    }
    return changed;
}

} // namespace

int computeEliminatedVarValues(ZLV_context *ctx, ZLV_presolve_record *record, int mode, int project, double margin,
                               double *x)
{
    const bool complementarityWork = ctx->app_numCompCons > 0 && ctx->numConsLinear > 0;
    if (!(ctx->presolve != 0 || complementarityWork)) return 0;
    if (record == nullptr || record->colElims == nullptr || record->numColElims <= 0 || x == nullptr) return 0;
    // Mode 1 recomputes from the stored rows; every other mode corrects from app_c.
    if (mode == 1) return reinitializeComplementarity(ctx, record, project, margin, x);
    return repairEliminatedVars(ctx, record, x, nullptr);
}
