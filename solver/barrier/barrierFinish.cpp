/*
 * barrierFinish.cpp -- the end of a run, and the new-point handling after
 * an accepted iteration.
 */
#include <algorithm>

#include "barrier/barrierAlg.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierSwitch.h"
#include "report/zlvDebugFiles.h"
#include "linalg/zlvErrorMeasures.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "presolve/presolveNewPoint.h"
#include "linalg/zlvBlas.h"
#include "presolve/presolveDriver.h"

void barrierFinish(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    // The best point goes back into the app_ arrays first, because applyPresolve then carries the
    // user-side values over to the internal ones.
    restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                     ctx->app_c, ctx->app_objGrad, ctx->app_jac);
    applyPresolve(ctx, ctx->presolveRecord);
    const int32_t n = ctx->pre_n;
    const int32_t m = ctx->pre_m;
    // These copies come after applyPresolve so that pre_lambda and pre_x end up holding the
    // iterate's own values, whatever was put there before.
    if (n + m > 0 && ctx->pre_lambdaIterate != nullptr)
        zlvDcopy(ctx, n + m, ctx->pre_lambdaIterate, 1, ctx->pre_lambda, 1);
    if (n > 0 && ctx->barPrimalWork != nullptr) zlvDcopy(ctx, n, ctx->barPrimalWork, 1, ctx->pre_x, 1);
    // A requested restart only marks the rerun. The profile counters, barrierSwitchSolveEnd and
    // the closing of the debug files are left to a finish without one.
    if (ctx->restartRequested) {
        b.rerunPending = 1;
    } else {
        /* The run's counters for the profile the debug files end with. */
        ctx->barDebug.majorFixedIters = b.stalledIters;
        ctx->barDebug.minorFixedIters = b.stalledMinorIters;
        ctx->barDebug.restorationIters = b.feasPhaseItersStat;
        ctx->barDebug.hessianPerturbations = b.barRefactorCount;
        barrierSwitchSolveEnd(ctx);
        closeBarrierDebugFiles(ctx);
    }
    ctx->solveState = ZLV_STATE_FINISHED;
}

int barrierNewPoint(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (ctx->numIters > 0) {
        barrierLambdaToInternal(ctx, b.barLambda, ctx->pre_lambda);
        // The barrier multipliers belong to the weighted objective, so dividing by the weight
        // gives those of the unweighted one: weight 0.1 turns 0.5 into 5. With the objective
        // dropped there is no weight to take out.
        if (ctx->barPenaltyActive && !ctx->barObjDropped) {
            const int32_t len = ctx->pre_n + ctx->pre_m;
            if (len > 0) zlvDscal(ctx, len, 1.0 / ctx->barObjWeight, ctx->pre_lambda, 1);
        }
    }
    const int result = zlvHandNewPoint(ctx);
    // In a QP subproblem solve the barrier value and gradient are formed again from pre_obj as it
    // stands after the hand-over, so this must follow zlvHandNewPoint.
    if (ctx->isQpSubSolve) {
        const int32_t nVars = b.barNumVars, nPrimal = ctx->barNumPrimal, nRows = b.barNumRows;
        const int32_t nSlacks = b.barNumSlacks;
        updatefg(ctx, &nVars, &nPrimal, &nRows, &nSlacks, &b.barMu, &ctx->pre_obj, &b.barFval, &b.barObj, b.barGrad,
                 ctx->barPrimalWork);
    }
    return result;
}
