/* barrierWatchdog.cpp -- the watchdog: one direct step that failed the
 * merit test is taken anyway; if the step after it does not bring the
 * merit function below the value before, the saved iterate and step come
 * back and the step is backtracked as usual. */
#include "barrier/barrierRestart.h"

#include "linalg/zlvBlas.h"

int32_t watchdogSave(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (ctx->allConsLinear || !b.barDirectStep || b.barWatchdogRun <= 4 || b.watchdogCount >= 10 ||
        ctx->numIters <= 0 || b.watchdogX == nullptr)
        return 0;
    b.watchdogCount++;
    b.barWatchdogRun = 0;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    zlvDcopy(ctx, P, ctx->barPrimalWork, 1, b.watchdogX, 1);
    zlvDcopy(ctx, P, b.barGrad, 1, b.watchdogGrad, 1);
    zlvDcopy(ctx, P, b.barHessStep, 1, b.watchdogHessStep, 1);
    zlvDcopy(ctx, P, b.barStep, 1, b.barSocStep, 1);
    if (R > 0) {
        zlvDcopy(ctx, R, b.barLambda, 1, b.watchdogLambda, 1);
        zlvDcopy(ctx, R, b.barC, 1, b.watchdogC, 1);
        zlvDcopy(ctx, R, b.barLambdaStep, 1, b.barSocLambdaStep, 1);
    }
    b.watchdogObj = b.barObj;
    b.watchdogCNorm = b.barCNorm;
    b.watchdogAlphaP = b.barAlphaP;
    b.watchdogDelta = b.barDelta;
    b.watchdogNu = b.barNu;
    b.watchdogPertHPrev = b.barPertHPrev;
    b.watchdogStepNorm = b.stepNorm2;
    b.watchdogStepType = b.barStepType;
    return 1;
}

void watchdogRestore(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    zlvDcopy(ctx, P, b.watchdogX, 1, ctx->barPrimalWork, 1);
    zlvDcopy(ctx, P, b.watchdogGrad, 1, b.barGrad, 1);
    zlvDcopy(ctx, P, b.watchdogHessStep, 1, b.barHessStep, 1);
    zlvDcopy(ctx, P, b.barSocStep, 1, b.barStep, 1);
    if (R > 0) {
        zlvDcopy(ctx, R, b.watchdogLambda, 1, b.barLambda, 1);
        zlvDcopy(ctx, R, b.watchdogC, 1, b.barC, 1);
        zlvDcopy(ctx, R, b.barSocLambdaStep, 1, b.barLambdaStep, 1);
    }
    /* The internal problem's copy of the point follows the iterate. */
    if (ctx->pre_n > 0) zlvDcopy(ctx, ctx->pre_n, ctx->barPrimalWork, 1, ctx->pre_x, 1);
    b.barObj = b.watchdogObj;
    b.barCNorm = b.watchdogCNorm;
    b.barAlphaP = b.watchdogAlphaP;
    b.barDelta = b.watchdogDelta;
    b.barNu = b.watchdogNu;
    b.barPertHPrev = b.watchdogPertHPrev;
    b.stepNorm2 = b.watchdogStepNorm;
    b.barStepType = b.watchdogStepType;
    b.barDirectStep = 1;
    b.barAlphaLS = 1.0;
}
