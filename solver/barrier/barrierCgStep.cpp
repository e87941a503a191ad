/*
 * barrierCgStep.cpp -- the CG step of the main loop (phases 4 to 7): the
 * augmented system at the iterate, the normal step, the model gradient and
 * the preconditioner, the tangential step, and the composed step d = v + t.
 *
 * Algorithm 2 takes this step at every iteration; the direct algorithm
 * takes it at the same point when its direct step failed, or when the line
 * search rejected a step.
 */
#include <algorithm>
#include <cmath>

#include "barrier/barrierAlg.h"
#include "barrier/barrierHessian.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierLoop.h"
#include "barrier/barrierNormalStep.h"
#include "barrier/barrierPrecond.h"
#include "barrier/barrierTangentialStep.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"

namespace {

/* The end of a run whose CG step could not be made: a failed solve left
 * returnCode negative and nothing of it may become a step. */
BarrierStep cgStepFailed(ZLV_context *ctx)
{
    if (ctx->returnCode >= 0) ctx->returnCode = ZLV_RC_LINSOLVER_FATAL;
    return BarrierStep::EndRun;
}

/* The normal step (phase 4): kept from the rejected attempt when it still
 * fits the smaller region, else computed. 0, or 1 when a solve failed. */
int normalStepOfIteration(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    if (b.barNumRows < 1) {
        std::fill(b.barNormalStep, b.barNormalStep + P, 0.0);
        b.barNormalStepNormSq = 0.0;
        return 0;
    }
    const double r = 0.8 * b.barDelta;
    if (b.barAltNormalStep) return barrierAltNormalStep(ctx);
    if (!b.barLastRejected || b.barStepType != 1 || b.barRejectCount == 0 || b.barNormalStepNormSq > r * r)
        return barrierNormalStep(ctx, 0);
    b.barReuseNormalStep = 1;
    return 0;
}

} // namespace

BarrierStep barrierStepCg(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    b.barPhase = 4;
    b.barCgSolveFailed = 0;
    if (!b.barAugFactored) {
        if (!barrierFactorAugmented(ctx)) {
            b.barIterOutcome = 3;
            return BarrierStep::Test;
        }
        b.barAugFactored = 1;
    }
    if (!b.barCgArraysReady) {
        barrierAllocCgArrays(ctx);
        b.barCgArraysReady = 1;
    }
    b.barReuseNormalStep = 0;

    const bool timed = ctx->debug == 1 && ctx->timers != nullptr;
    if (timed) startTimer(ctx->timers, 11);
    int rc = normalStepOfIteration(ctx);
    if (rc == 0 && ctx->numCompCons > 0 && b.switchEnabled && !ctx->barObjDropped && !b.barReuseNormalStep)
        rc = barrierNormalStep(ctx, 1);
    if (timed) stopTimer(ctx->timers, 11);
    if (rc != 0) return cgStepFailed(ctx);

    b.barPhase = b.barReuseNormalStep ? 6 : 5;
    if (ctx->algorithmInUse != 1 && b.barLastOutcome == 1) {
        const int32_t kind = (ctx->barObjDropped && ctx->hessian_no_f != 0) ? 8 : 3;
        ctx->solveState = kind;
        if (barrierHessEval(ctx, kind, ctx->barPrimalWork, b.barLambda, b.barSlackHessDiag) != 0)
            return BarrierStep::EndRun;
    }

    if (b.barPhase == 5) {
        /* The model gradient at the normal step: g + H v. */
        double *Hv = b.barWork[0];
        if (barrierHessVec(ctx, ctx->pre_n, b.barNumSlacks, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows,
                           ctx->pre_hessIndexCols, b.barSlackHessDiag, ctx->barPrimalWork, b.barLambda,
                           b.barNormalStep, Hv) != 0)
            return BarrierStep::EndRun;
        const bool shifting = ctx->barStartPointStep && ctx->barInitptInUse == 1;
        for (int32_t i = 0; i < P; ++i)
            b.barModelGrad[i] = (shifting && i >= b.barNumVars) ? Hv[i] : b.barGrad[i] + Hv[i];
        if (ctx->cg_precond == 1 && !b.barPrecondFactored && !ctx->barObjDropped && preconditionerActive(ctx))
            preconditionerFactor(ctx);
        b.barPhase = 6;
    }

    if (barrierTangentialStep(ctx) != 0) {
        if (b.barCgSolveFailed) return cgStepFailed(ctx);
        return BarrierStep::EndRun;
    }

    /* d = v + t. */
    b.barPhase = 7;
    for (int32_t i = 0; i < P; ++i) {
        const double d = b.barNormalStep[i] + b.barTangentialStep[i];
        if (std::isfinite(d)) {
            b.barStep[i] = d;
        } else {
            b.barStep[i] = 0.0;
            if (ctx->debug == 1) printMessage(ctx, "WARNING: d[%d] undefined\n", i);
        }
    }
    for (int32_t k = 0; k < b.barNumFixedRows; ++k) {
        const int32_t v = b.barFixedVar[k];
        if (v < ctx->pre_n && ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[v] == 1) b.barStep[v] = 0.0;
    }
    if (ctx->barStartPointStep && ctx->barInitptInUse == 1) {
        b.barDelta = b.barDeltaUsed;
        return BarrierStep::Shift;
    }
    if (b.barAltNormalStep) barrierAltStepCut(ctx);
    return BarrierStep::Setup;
}
