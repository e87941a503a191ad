/*
 * barrierLoopStep.cpp -- the steps of the main loop that make a step:
 * factorisation and multipliers of the iterate, the start of an iteration,
 * the direct step, the step set-up, the line search and the
 * slack shift of the first iterates.
 */
#include <cmath>

#include "barrier/barrierAlg.h"
#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierDirectStep.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierHessian.h"
#include "barrier/barrierIterate.h"
#include "barrier/barrierLineSearch.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierLoop.h"
#include "barrier/barrierMultipliers.h"
#include "barrier/barrierRestart.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVector.h"

namespace {

/* Non-finite entries of v become 0; returns how many there were. */
int32_t zeroUndefined(double *v, int32_t n)
{
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (std::isfinite(v[i])) continue;
        v[i] = 0.0;
        ++count;
    }
    return count;
}

} // namespace

bool barrierFactorAugmented(ZLV_context *ctx)
{
    int status;
    if (ctx->kktServesAsAug == 0) {
        status = factoraug(ctx);
    } else {
        /* The KKT system in its augmented use: no inertia is imposed. */
        ctx->lsys.kktAssembledForAug = 1;
        barrierKKTassemble(ctx, 1);
        status = barrierKKTfactor(ctx, ctx->lsys.kkt.dim + 1);
    }
    if (ctx->returnCode < 0) return false;
    if (status < 0) {
        /* No factors of the current matrix exist: nothing may be solved
         * with stale ones, so the run ends as a linear-solver failure. */
        ctx->returnCode = ZLV_RC_LINSOLVER_FATAL;
        return false;
    }
    return true;
}

BarrierStep barrierStepFactor(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 1;
    if (!barrierFactorAugmented(ctx)) {
        b.barIterOutcome = 3;
        return BarrierStep::Test;
    }
    b.barAugFactored = 1;
    return BarrierStep::Multipliers;
}

BarrierStep barrierStepMultipliers(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 2;
    if (b.barNumRows > 0) {
        barrierLambdaEstimate(ctx);
        zlvDcopy(ctx, b.barNumRows, b.barLambdaTrial, 1, b.barLambda, 1);
        /* The cone multipliers start as the inverses of the cone slacks. */
        if (ctx->numCones > 0) {
            SOConeInv(ctx, b.cone.coneSlack, b.cone.coneDual);
            SOConeScalingPoint(ctx);
        }
    }
    if (ctx->returnCode < 0) b.barIterOutcome = 3;
    return BarrierStep::Test;
}

BarrierStep barrierStepIteration(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    /* At output level 2 only every tenth iteration is printed: its CG
     * column counts every CG iteration since the line before. */
    if (ctx->outlev != 2) b.cgItersThisLine = 0;
    ctx->lsys.factorPeakStorage = 0;
    b.barRestartNow = 0;
    b.barMeritRatio = 0.0;
    b.barTangentialUsesKkt = 0;
    b.barTangentialKktUsed = 0;
    b.barReuseNormalStep = 0;
    if (ctx->algorithmInUse != 1) return BarrierStep::Cg;
    b.barPhase = 11;
    if (b.barLastOutcome == 1) {
        /* The point changed: its Hessian. */
        const int32_t kind = (ctx->barObjDropped && ctx->hessian_no_f != 0) ? 8 : 3;
        ctx->solveState = kind;
        if (barrierHessEval(ctx, kind, ctx->barPrimalWork, b.barLambda, b.barSlackHessDiag) != 0)
            return BarrierStep::EndRun;
    }
    return BarrierStep::Direct;
}

BarrierStep barrierStepDirect(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 11;
    const int32_t retry = b.barDirectRetry;
    barrierDirectStep(ctx, retry);
    if (!b.barDirectStep && b.barNumCorrections > 0 && retry == 0) {
        b.barDirectRetry = 1;
        barrierDirectStep(ctx, 1);
    }

    const bool shifting = ctx->barStartPointStep && ctx->barInitptInUse == 1;
    if (b.barDirectStep || shifting) {
        const int32_t primal = zeroUndefined(b.barStep, ctx->barNumPrimal);
        if (primal > 0) {
            b.barDirectStep = 0;
            if (ctx->barStartPointStep) ctx->barInitptInUse = 2;
            if (ctx->debug == 1) printMessage(ctx, "WARNING: primal step undefined (%d components)\n", primal);
        }
        const int32_t dual = zeroUndefined(b.barLambdaStep, b.barNumRows);
        if (dual > 0 && ctx->debug == 1) printMessage(ctx, "WARNING: dual step undefined (%d components)\n", dual);
        if (ctx->barStartPointStep && ctx->barInitptInUse == 1) return BarrierStep::Shift;
    }
    if (b.barDirectStep) return BarrierStep::Setup;
    if (b.barWatchdog == 2) {
        /* No step from the watchdog's point: back to the saved one. */
        watchdogRestore(ctx);
        b.barDirectStep = 1;
        b.barWatchdog = 0;
        b.barStepAccepted = 1;
        b.barPhase = 9;
        return BarrierStep::LineSearch;
    }
    if (ctx->numCones > 0) return BarrierStep::ConeFallback;
    return BarrierStep::Cg;
}

/* The CG step (barrierStepCg) is in barrierCgStep.cpp. */

BarrierStep barrierStepSetup(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    b.barPhase = 17;
    b.barAlphaLS = 1.0;
    b.barNumBacktracks = 0;
    b.barMeritFlag = 1;
    b.barLsIterFlag = 0;
    b.barSocUsed = 0;
    b.stepNorm2 = zlvDnrm2(ctx, P, b.barStep, 1);
    if (ctx->keepPrevDerivs && b.barLastOutcome == 1) {
        /* The derivatives of the iterate, for the quasi-Newton update at
         * the next one. */
        if (ctx->pre_n > 0) zlvDcopy(ctx, ctx->pre_n, ctx->pre_objGrad, 1, ctx->prevObjGrad, 1);
        if (ctx->pre_nnzJ > 0) copyDoubleVector64(ctx, ctx->pre_nnzJ, ctx->pre_jac, 1, ctx->prevJac, 1);
        if (ctx->numCompCons > 0 && b.compPenaltyGradPrev != nullptr)
            zlvDcopy(ctx, ctx->pre_n, ctx->ccPenaltyGrad, 1, b.compPenaltyGradPrev, 1);
    }
    if (barrierHessVec(ctx, ctx->pre_n, b.barNumSlacks, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows,
                       ctx->pre_hessIndexCols, b.barSlackHessDiag, ctx->barPrimalWork, b.barLambda, b.barStep,
                       b.barHessStep) != 0)
        return BarrierStep::EndRun;
    b.barPhase = 9;
    return BarrierStep::LineSearch;
}

BarrierStep barrierStepLineSearch(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 9;
    if (barrierLineSearch(ctx) < 0) return BarrierStep::EndRun;
    if (b.barPhase == 12 && b.barIterOutcome == 1) return BarrierStep::Bookkeeping;
    /* A step with correctors that the merit function refused is tried once
     * more without them. */
    const bool coneRetry = ctx->numConesIdentified >= 1 && ctx->bar_conic_enable == 1;
    if (b.barDirectStep && b.barNumCorrections > 0 && (!b.barMeritFlag || coneRetry)) {
        b.barDirectRetry = 1;
        b.barPhase = 11;
        return BarrierStep::Direct;
    }
    if (b.barWatchdog != 0) {
        /* The step after the watchdog's did not bring the merit function
         * down: the saved point and step come back and are backtracked. */
        watchdogRestore(ctx);
        b.barWatchdog = 0;
        b.barStepAccepted = 1;
        b.barPhase = 9;
        return BarrierStep::LineSearch;
    }
    b.barPhase = 12;
    b.barIterOutcome = b.barStepAccepted ? 1 : 2;
    return BarrierStep::Bookkeeping;
}

BarrierStep barrierStepShift(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 10;
    barrierShiftSlacks(ctx, b.barNumVars, b.barFirstFixedRow, ctx->barNumPrimal, b.barNumRows, b.barNumSlacks,
                       b.barNumEqRows, b.barNumFixedRows, b.barNumBoundRows, b.xTrial, b.barStep, b.barLambdaStep,
                       b.barRowWork[3], b.barLambdaTrial, ctx->barPrimalWork, 3);
    barrierSummaryLine(ctx, "Zelvio barrier algorithm shifted slacks.\n");
    ctx->solveState = 1;
    b.barPhase = 12;
    b.barIterOutcome = 1;
    if (formfc(ctx, b.xTrial, &b.objTrial, b.cTrial) != 0) return BarrierStep::EndRun;
    return BarrierStep::Bookkeeping;
}
