/*
 * barrierFinish.cpp -- the end of a run, the new-point handling after an
 * accepted iteration, and the barrier multipliers turned into multipliers
 * of the internal problem.
 */
#include <algorithm>

#include "barrier/barrierAlg.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierInit.h"
#include "context/zlvDebugFiles.h"
#include "context/zlvErrorMeasures.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvBlas.h"
#include "presolve/presolveDriver.h"

void barrierLambdaToInternal(ZLV_context *ctx, const double *lambda, double *out)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t m = ctx->pre_m;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t row = b.barRowOfCon[i];
        const int32_t type = ctx->conType[i];
        if (type == 4) out[i] = -lambda[row];
        else if (type == 5) out[i] = 0.0;
        else out[i] = b.barRowSide[row] == 1 ? lambda[row] : -lambda[row];
    }
    /* Bound rows of the internal variables come first among the bound
     * rows, lower before upper, in variable order; fixed rows likewise. */
    int32_t boundRow = b.barFirstFixedRow + b.barNumFixedRows;
    int32_t fixedRow = b.barFirstFixedRow;
    for (int32_t j = 0; j < ctx->pre_n; ++j) {
        double v = 0.0;
        switch (barrierVarBoundClass(ctx, j)) {
        case 1: v = -lambda[boundRow++]; break;
        case 2: v = lambda[boundRow++]; break;
        case 3:
            v = lambda[boundRow + 1] - lambda[boundRow];
            boundRow += 2;
            break;
        case 4: v = -lambda[fixedRow++]; break;
        default: break;
        }
        out[m + j] = v;
    }
}

void barrierFinish(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                     ctx->app_c, ctx->app_objGrad, ctx->app_jac);
    applyPresolve(ctx, ctx->presolveRecord);
    const int32_t n = ctx->pre_n;
    const int32_t m = ctx->pre_m;
    if (n + m > 0 && ctx->pre_lambdaIterate != nullptr)
        zlvDcopy(ctx, n + m, ctx->pre_lambdaIterate, 1, ctx->pre_lambda, 1);
    if (n > 0 && ctx->barPrimalWork != nullptr) zlvDcopy(ctx, n, ctx->barPrimalWork, 1, ctx->pre_x, 1);
    if (ctx->restartRequested) b.rerunPending = 1;
    else closeBarrierDebugFiles(ctx);
    ctx->solveState = ZLV_STATE_FINISHED;
}

int barrierNewPoint(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    int result = 1;
    if (ctx->numIters > 0) {
        barrierLambdaToInternal(ctx, b.barLambda, ctx->pre_lambda);
        if (ctx->barPenaltyActive && !ctx->barObjDropped) {
            const int32_t len = ctx->pre_n + ctx->pre_m;
            if (len > 0) zlvDscal(ctx, len, 1.0 / ctx->barObjWeight, ctx->pre_lambda, 1);
        }
    }
    undoPresolve(ctx, ctx->presolveRecord);
    if (ctx->newpoint == 3 || (ctx->isNewApi && ctx->newptCallback != nullptr)) {
        const int go = callbackForNewPoint(ctx, ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad,
                                           ctx->app_obj, ctx->app_jac, ctx->userParams);
        result = go == 1 ? 0 : 1;
    }
    if (ctx->newpoint == 0) {
        result = 0;
    } else if (ctx->newpoint == 1 || ctx->newpoint == 2) {
        writeNewPoint(ctx);
        result = 0;
    }
    applyPresolve(ctx, ctx->presolveRecord);
    if (ctx->isQpSubSolve) {
        const int32_t nVars = b.barNumVars, nPrimal = ctx->barNumPrimal, nRows = b.barNumRows;
        const int32_t nSlacks = b.barNumSlacks;
        updatefg(ctx, &nVars, &nPrimal, &nRows, &nSlacks, &b.barMu, &ctx->pre_obj, &b.barFval, &b.barObj, b.barGrad,
                 ctx->barPrimalWork);
    }
    return result;
}
