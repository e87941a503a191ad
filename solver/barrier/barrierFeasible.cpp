/* barrierFeasible.cpp -- the feasible-mode test and the start of feasible
 * mode. */
#include "barrier/barrierFeasible.h"

#include "barrier/barrierInit.h"
#include "barrier/barrierSlacks.h"
#include "context/zlvOutput.h"

void feasibleModeTest(ZLV_context *ctx, const double *x, const double *xLo, const double *xUp, const double *c,
                      const double *cLo, const double *cUp, double marginX, double marginC, int32_t constraintsOnly,
                      int32_t *out, int32_t *out2)
{
    // Both results start at 1 and tests only clear them, so with constraintsOnly *out2 stays 1 and
    // barInBoundsStrict keeps its old value.
    ZLV_barrier_state &b = ctx->bar;
    *out = 1;
    *out2 = 1;
    if (!constraintsOnly) {
        b.barInBoundsStrict = 1;
        const bool all = b.barFeasModeAllowed && b.barFeasModeOn;
        for (int32_t i = 0; i < ctx->pre_n; ++i) {
            if (barrierVarBoundClass(ctx, i) == 4) continue;
            // The comparison includes equality, so even with margin 0 a variable exactly on its
            // bound fails.
            if (x[i] - xLo[i] <= marginX || xUp[i] - x[i] <= marginX) {
                *out = 0;
                *out2 = 0;
                // A variable whose bounds are not honoured fails the test but leaves
                // barInBoundsStrict at 1, so the two answers can differ.
                if (all || (ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[i] == 1)) b.barInBoundsStrict = 0;
            }
        }
        for (int32_t j = ctx->pre_n; j < b.barPenaltyVarsEnd; ++j) {
            if (x[j] > 0.0) continue;
            *out = 0;
            *out2 = 0;
            b.barInBoundsStrict = 0;
        }
    }
    const double range = ctx->bndrange;
    // The loop runs only while *out is still 1 and stops at the first constraint too close to a
    // bound. Types 1 and 3 check the lower side, types 2 and 3 the upper, and a bound at or beyond
    // bndrange counts as absent.
    for (int32_t j = 0; j < ctx->pre_m && *out; ++j) {
        const int32_t type = ctx->conType[j];
        if ((type == 1 || type == 3) && cLo[j] > -range && c[j] - cLo[j] <= marginC) *out = 0;
        else if ((type == 2 || type == 3) && cUp[j] < range && cUp[j] - c[j] <= marginC) *out = 0;
    }
}

void feasibleModeEvalTest(ZLV_context *ctx, const double *x)
{
    ZLV_barrier_state &b = ctx->bar;
    if (!b.barFeasModeAllowed) return;
    const double margin = b.barFeasModeOn ? 0.0 : ctx->bar_feasmodetol;
    int32_t out = 0, out2 = 0;
    feasibleModeTest(ctx, x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds,
                     margin, margin, 0, &out, &out2);
    b.barFeasPointFound = out;
    b.barFeasVarsInside = out2;
}

void feasibleModeTryStart(ZLV_context *ctx, int32_t atStart)
{
    ZLV_barrier_state &b = ctx->bar;
    if (!b.barFeasModeAllowed || b.barFeasModeOn) return;
    // The constraints are not evaluated here: pre_c must already hold the values at the point
    // chosen on this line.
    const double *x = atStart ? ctx->barPrimalWork : b.xTrial;
    const double margin = ctx->bar_feasmodetol;
    int32_t out = 0, out2 = 0;
    feasibleModeTest(ctx, x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds,
                     margin, margin, 0, &out, &out2);
    b.barFeasPointFound = out;
    b.barFeasVarsInside = out2;
    if (!out) return;
    // From here on the early return above makes further calls do nothing while the mode is on.
    b.barFeasModeOn = 1;
    ctx->honorbndsInUse = 1;
    if (ctx->pre_honorBnds != nullptr)
        for (int32_t i = 0; i < ctx->pre_n; ++i) ctx->pre_honorBnds[i] = 1;
    b.barAltNormalStep = 0;
    if (ctx->outlev > 1 && !b.barFeasModeMsgShown) printMessage(ctx, "Starting feasible mode...\n");
    // Set even when outlev kept the message back, so a later start of the mode does not print it
    // either.
    b.barFeasModeMsgShown = 1;
    /* At the start the slacks are made from the row values anyway. */
    if (!atStart)
        resetSlacks(ctx, b.barMu, b.xTrial, &b.objTrial, b.cTrial, b.barRowDist, 1, 1, 0);
}
