/*
 * presolvePostsolve.cpp -- after the last algorithm run, the multipliers of
 * everything presolve removed, by replaying its operations backwards.
 *
 * undoPresolve has already given the user the full primal point and the
 * multipliers of what was kept. Replaying the operation stack from the top
 * gives each removed row and column the multiplier that makes the
 * Lagrangian gradient of the whole user problem vanish where the reduction
 * allows it: a fixed variable's bound multiplier absorbs what is left of
 * its gradient, a removed row's multiplier is rebuilt from the variables it
 * decided. The removal marks are only borrowed during the replay.
 */
#include <algorithm>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvErrorMeasures.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

namespace {

void computeGradient(ZLV_context *ctx, const double *objGrad, double *g)
{
    lagrangianGradient(ctx, ctx->app_n, ctx->app_m, ctx->app_nnzJ, ctx->app_jacIndexCons, ctx->app_jacIndexVars,
                       ctx->app_jac, objGrad, ctx->app_lambda, ctx->app_conType, g);
}

/* A variable fixed during the passes: its bound multiplier takes what is
 * left of its Lagrangian gradient. */
void undoFixedVar(ZLV_context *ctx, const ZLV_presolve_fixvar *fix, double *g, double *lambda)
{
    const int32_t j = fix->var;
    if (ctx->varRemoved[j] <= 0) return;
    ctx->varRemoved[j] = 0;
    lambda[ctx->app_m + j] -= g[j];
    g[j] = 0.0;
}

/* A variable eliminated with its row: the row's multiplier makes the
 * variable's column stationary (c + a lambda_i = 0). */
void undoEliminatedColumn(ZLV_context *ctx, ZLV_presolve_record *rec, const ZLV_presolve_colelim *elim, double *g,
                          double *lambda)
{
    const int32_t i = elim->con, j = elim->var, m = ctx->app_m;
    if (ctx->varRemoved[j] == 0 || ctx->varRemovedReason[j] != 5) return;
    g[j] -= lambda[m + j];
    lambda[m + j] = 0.0;
    const double value = -(elim->objCoef / elim->conCoef);
    const double delta = value - lambda[i];
    lambda[i] = value;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p)
        g[ctx->csrJacVars[p]] += delta * ctx->csrJacValues[p];
    if (elim->doubleton >= 0 && rec->doubletons != nullptr)
        undoDoubletonMultipliers(ctx, &rec->doubletons[elim->doubleton], g, lambda);
}

} // namespace

void postsolve(ZLV_context *ctx, ZLV_presolve_record *record)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    double *lambda = ctx->app_lambda;
    if (n <= 0 || lambda == nullptr || ctx->varRemoved == nullptr || ctx->conRemoved == nullptr) return;

    ZlvScopedInts savedVars, savedCons;
    ZlvScopedDoubles g, zeroGrad;
    allocIntArray(ctx, &savedVars.p, presolveCount(n));
    allocIntArray(ctx, &savedCons.p, presolveCount(m));
    std::memcpy(savedVars.p, ctx->varRemoved, sizeof(int32_t) * static_cast<size_t>(n));
    if (m > 0) std::memcpy(savedCons.p, ctx->conRemoved, sizeof(int32_t) * static_cast<size_t>(m));
    allocDoubleArray(ctx, &g.p, presolveCount(n));
    /* A model without an objective gradient array (least squares) counts
     * as one whose gradient is zero here. */
    const double *objGrad = ctx->app_objGrad;
    if (objGrad == nullptr) {
        allocDoubleArray(ctx, &zeroGrad.p, presolveCount(n));
        objGrad = zeroGrad.p;
    }
    computeGradient(ctx, objGrad, g.p);

    int32_t popped = 0;
    if (record != nullptr) {
        while (ZLV_presolve_op *op = popPresolveOp(record->ops)) {
            ++popped;
            switch (op->kind) {
            case ZLV_PRESOLVE_FIX_VAR:
                undoFixedVar(ctx, static_cast<const ZLV_presolve_fixvar *>(op->record), g.p, lambda);
                break;
            case ZLV_PRESOLVE_SINGLETON_ROW:
                undoSingletonRow(ctx, static_cast<const ZLV_presolve_singleton *>(op->record), g.p, lambda);
                break;
            case ZLV_PRESOLVE_FORCING_ROW:
                undoForcingRow(ctx, static_cast<const ZLV_presolve_forcing *>(op->record), g.p, lambda);
                break;
            case ZLV_PRESOLVE_ELIM_COL:
                undoEliminatedColumn(ctx, record, static_cast<const ZLV_presolve_colelim *>(op->record), g.p,
                                     lambda);
                break;
            case ZLV_PRESOLVE_RELAX_BOUND:
                undoBoundRelax(ctx, static_cast<const ZLV_presolve_bndrelax *>(op->record), g.p, lambda);
                break;
            default: /* complementarity doubletons and the rest need nothing */
                break;
            }
        }
    }
    if (popped > 0) computeGradient(ctx, objGrad, g.p);

    /* Variables fixed before the passes and not restored by the replay. */
    for (int32_t j = 0; j < n; ++j) {
        if (ctx->varRemoved[j] != -1) continue;
        ctx->varRemoved[j] = 0;
        lambda[m + j] -= g.p[j];
        g.p[j] = 0.0;
    }

    std::memcpy(ctx->varRemoved, savedVars.p, sizeof(int32_t) * static_cast<size_t>(n));
    if (m > 0) std::memcpy(ctx->conRemoved, savedCons.p, sizeof(int32_t) * static_cast<size_t>(m));
}
