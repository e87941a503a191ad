/*
 * barrierLoopAccept.cpp -- the steps of the main loop after a line search:
 * the bookkeeping of every iteration, a rejected step, an accepted step,
 * and the end of a CG step on a problem with cones.
 */
#include <cmath>

#include "barrier/barrierAlg.h"
#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierFeasible.h"
#include "barrier/barrierSwitch.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierLoop.h"
#include "barrier/barrierMultipliers.h"
#include "barrier/barrierTangentialStep.h"
#include "linalg/zlvErrorMeasures.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"

// Runs after each line search: it classifies the step, measures its length, advances the counters
// and then branches on barIterOutcome, where 1 leads to the accepted step, 2 to the rejected step
// and any other value straight to the termination test.
BarrierStep barrierStepBookkeeping(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    b.barLastOutcome = b.barIterOutcome;
    int32_t cgIters = 0;
    // Type 2 is a direct step, 1 a CG step and 3 a CG step with the alternative normal step. The
    // type outlives barDirectStep, which barrierStepRejected clears before it resizes the radius.
    if (!b.barDirectStep) {
        b.barStepType = b.barAltNormalStep ? 3 : 1;
        cgIters = b.barCgIters;
    } else {
        b.barStepType = 2;
        b.barCgIters = 0;
    }
    b.cgItersThisLine += cgIters;
    ctx->numCGiters += cgIters;
    b.lastCgIters = cgIters;

    /* A null step accepted after a watchdog restore counts as the full
     * step back. */
    if (b.barStepAccepted && b.barAlphaLS <= 0.0) {
        // This has to come before the norms below: with a step norm of 2.5, a length of 0 would
        // record a step of 0 instead of 2.5.
        b.barAlphaLS = 1.0;
        zlvDscal(ctx, P, -1.0, b.barStep, 1);
        zlvDscal(ctx, R, -1.0, b.barLambdaStep, 1);
    }
    b.stepNorm2 = zlvDnrm2(ctx, P, b.barStep, 1);
    b.barStepLen = b.stepNorm2 * b.barAlphaLS;
    // Only the leading barNumVars entries count here, whereas stepNorm2 covers the slacks as well.
    b.stepLenXNorm2 = zlvDnrm2(ctx, b.barNumVars, b.barStep, 1) * b.barAlphaLS;
    // The switch is tested before the counters move, so an iteration that ends the run here is not
    // added to numIters or numMinorIters.
    if (b.switchEnabled && b.barWatchdog == 0 && !b.barStepAccepted && switchToFeasibilityTest(ctx)) {
        b.barNewPointDone = 1;
        switchToFeasibility(ctx);
        barrierFinish(ctx);
        return BarrierStep::Done;
    }

    // Only accepted steps count as iterations, while the minor counters below advance for rejected
    // ones too. Three accepted and two rejected steps add 3 to numIters and 5 to numMinorIters.
    if (b.barIterOutcome == 1) {
        ctx->numIters++;
        b.barRunIters++;
        b.barAcceptedSinceMu++;
        if (ctx->barStalled) b.stalledIters++;
        if (ctx->barSwitchState == 3) {
            ctx->barItersInState3++;
            b.feasPhaseItersStat++;
        } else if (ctx->barSwitchState == 2) {
            ctx->barItersInState2++;
        }
    }
    ctx->numMinorIters++;
    if (ctx->barStalled) b.stalledMinorIters++;
    b.barItersSinceMu++;
    // Keeps the radius this step was computed with, because the accepted and rejected steps
    // overwrite barDelta afterwards.
    b.barDeltaUsed = b.barDelta;
    b.barLinePending = 1;
    b.barNewPointDone = 0;
    b.barDirectRetry = 0;
    b.barAdaptiveMuStep = 0;
    // The count is reset for the next iteration, so a copy is kept for the debug table.
    b.barNumCorrectionsShown = b.barNumCorrections;
    b.barNumCorrections = 0;

    if (b.barIterOutcome == 1) return BarrierStep::Accepted;
    if (b.barIterOutcome == 2) return BarrierStep::Rejected;
    b.barPhase = 3;
    return BarrierStep::Test;
}

BarrierStep barrierStepRejected(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 15;
    if (b.barRefineCount > 0) {
        /* A refinement pass ends at its first rejected step; the point saved
         * when it began is returned. */
        b.barConverged = 1;
        ctx->returnCode = 0;
        barrierFinish(ctx);
        return BarrierStep::Done;
    }
    b.barLastRejected = 1;
    // Only CG steps raise the count, and an accepted step clears it. The third rejection turns the
    // alternative normal step off.
    if (!b.barDirectStep) {
        b.barRejectCount++;
        if (b.barRejectCount > 2) b.barAltNormalStep = 0;
    }
    b.barDirectStep = 0;
    barrierTRreduce(b.barDeltaUsed, b.barStepLen, &b.barDelta, b.barStepType, b.barRejectCount);
    b.barPhase = 3;
    return BarrierStep::Test;
}

// Moves the trial point, its constraint values and objective into the iterate, then updates the
// run counters and the trust region, and finally evaluates derivatives at the new point. The
// copies come first because the norms, the feasibility error and formga all read the new iterate.
BarrierStep barrierStepAccepted(ZLV_context *ctx, BarrierLoopMemo *memo)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n, m = ctx->pre_m, P = ctx->barNumPrimal, R = b.barNumRows, V = b.barNumVars;
    double *x = ctx->barPrimalWork;
    b.barPhase = 16;
    if (b.barWatchdog != 1) feasibleModeTryStart(ctx, 0);
    if (b.switchEnabled && ctx->barObjDropped && b.trueResidual != nullptr) trueLinearizedResidualNorm(ctx, b.barStep);

    if (ctx->keepPrevDerivs && b.qnStep != nullptr) {
        // barStep is stored unscaled, so the line-search length is applied here: an entry of 4
        // with length 0.5 is kept as 2.
        for (int32_t j = 0; j < V; ++j) b.qnStep[j] = b.barAlphaLS * b.barStep[j];
    }

    /* The trial point becomes the iterate. */
    zlvDcopy(ctx, P, b.xTrial, 1, x, 1);
    if (n > 0) zlvDcopy(ctx, n, x, 1, ctx->pre_x, 1);
    if (R > 0) zlvDcopy(ctx, R, b.cTrial, 1, b.barC, 1);
    if (m > 0) zlvDcopy(ctx, m, ctx->pre_c, 1, ctx->pre_cIterate, 1);
    b.barObj = b.objTrial;
    b.barFval = b.fvalTrial;
    b.barObjValue = ctx->pre_obj;
    if (ctx->numCompCons > 0) ctx->ccSum = b.compSum;
    // Trial multipliers are taken over only when the KKT system took part in the step; otherwise
    // barLambda stays as it is. The cone scaling point follows once both the iterate and the
    // multipliers are new.
    if ((b.barDirectStep || b.barTangentialUsesKkt) && R > 0) {
        zlvDcopy(ctx, R, b.barLambdaTrial, 1, b.barLambda, 1);
        SOConeScalingPoint(ctx);
    }

    b.barMuPrev = b.barMu;
    b.barXNorm2 = zlvDnrm2(ctx, V, x, 1);
    // The old norm must be saved before the next line replaces it.
    b.barCNormPrev = b.barCNorm;
    b.barCNorm = zlvDnrm2(ctx, R, b.barC, 1);
    double xSum = 0.0, cSum = 0.0;
    b.feasErrorSum = computeFeasErrorSum(ctx, n, m, x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_cIterate,
                                         ctx->pre_cLoBnds, ctx->pre_cUpBnds, &xSum, &cSum);
    memo->stepLenX = b.stepLenXNorm2;
    memo->cgIters = b.cgItersThisLine;

    b.barLastRejected = 0;
    b.barRejectCount = 0;
    if (!b.barDirectStep) {
        b.lastStepKind = 1;
        b.barCgStepRun++;
    } else {
        b.lastStepKind = 2;
        b.barCgStepRun = 0;
    }
    // A direct step without backtracking resets this run; a CG step or a direct step that had to
    // backtrack extends it.
    b.barWatchdogRun = (!b.barDirectStep || b.barNumBacktracks > 0) ? b.barWatchdogRun + 1 : 0;
    b.barStepAccepted = 0;
    // Counts successive accepted steps with barAlphaS under 0.01; a value of exactly 0.01 resets
    // the run.
    b.barSmallAlphaRun = b.barAlphaS >= 0.01 ? 0 : b.barSmallAlphaRun + 1;
    if (ctx->algorithmInUse == 2) {
        // An accepted step can bring back the alternative normal step that repeated rejections
        // turned off, but not in feasible mode, with the penalty active or with complementarity
        // constraints.
        const bool feasibleMode = (b.barFeasPointFound && b.barFeasModeAllowed) || ctx->honorbndsInUse == 1;
        if (!feasibleMode && !ctx->barPenaltyActive && ctx->numCompCons == 0) b.barAltNormalStep = 1;
    }
    // An active watchdog passes through state 2 for one accepted step and then returns to 0.
    b.barWatchdog = b.barWatchdog == 1 ? 2 : 0;
    if (!(ctx->barStartPointStep && ctx->barInitptInUse == 1)) {
        ctx->stepRadius = b.barNu;
        barrierTRenlarge(b.barStepLen, b.barRatio, &b.barDelta, b.barDirectStep);
    }

    ctx->solveState = 2;
    // The iterate has moved, so both factorizations are marked as not current.
    b.barAugFactored = 0;
    b.barPrecondFactored = 0;
    if (!b.barDirectStep) {
        if (ctx->lsys.aug.needsAnalysis && !ctx->isUnconstrained) {
            ctx->lsys.regularize_aug++;
            barrierSummaryLine(ctx, "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n", ctx->lsys.aug.pivotTol,
                               static_cast<int>(ctx->lsys.regularize_aug));
        }
    }
    // A step that made no use of the KKT system goes back to factoring the augmented system; the
    // others go straight to the termination test. The return at the end reads this value.
    b.barPhase = (!b.barDirectStep && !b.barTangentialUsesKkt) ? 1 : 3;

    // A failed derivative evaluation ends the run before any multiplier update uses the new
    // gradients.
    if (formga(ctx, x, b.barGrad, &b.objGradNorm, b.barJac, b.jacRowSqNorms) != 0) return BarrierStep::EndRun;
    if (b.barDirectStep && !ctx->isLP && !ctx->isQP && ctx->numCones == 0) barrierBoundMultipliers(ctx, b.barLambda);
    return b.barPhase == 1 ? BarrierStep::Factor : BarrierStep::Test;
}

// Both branches finish this run. A problem that is not an SOCP requests a restart without cone
// identification, while an SOCP stops with a no-progress code chosen by whether the point is
// feasible.
BarrierStep barrierStepConeFallback(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (!b.isSOCP) {
        printMessage(ctx, "WARNING: CG invoked when conic_enable=yes.\n         Restarting (without cone identification).\n");
        b.barRestartNow = 1;
        ctx->restartRequested = 1;
    } else {
        ctx->returnCode = ctx->solFeasible ? ZLV_RC_FEAS_NO_PROGRESS : ZLV_RC_INFEAS_NO_PROGRESS;
        ctx->solveState = ZLV_STATE_FINISHED;
    }
    barrierFinish(ctx);
    return BarrierStep::Done;
}
