/*
 * barrierLoopTest.cpp -- the steps of the main loop between two
 * iterations: the termination test with the refresh of the iterate and the
 * iteration log, the new-point handling and the decision what comes next,
 * and the barrier-parameter update.
 */
#include <algorithm>
#include <cmath>

#include "api/zlvComplementarity.h"
#include "barrier/barrierAlg.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierLoop.h"
#include "barrier/barrierMu.h"
#include "barrier/barrierPenalty.h"
#include "barrier/barrierRestart.h"
#include "barrier/barrierSwitch.h"
#include "barrier/barrierTermination.h"
#include "context/zlvOutput.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvVector.h"
#include "report/zlvReport.h"

namespace {

/* The barrier objective and its gradient at the iterate for the current
 * barrier parameter. */
void refreshBarrierObjective(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t nVars = b.barNumVars, nPrimal = ctx->barNumPrimal, nRows = b.barNumRows, nSlacks = b.barNumSlacks;
    updatefg(ctx, &nVars, &nPrimal, &nRows, &nSlacks, &b.barMu, &b.barObjValue, &b.barFval, &b.barObj, b.barGrad,
             ctx->barPrimalWork);
}

/* One refinement pass under the monotone rule, for a direct-step run that
 * converged with a KKT error that more iterations may still reduce. */
void startRefinement(ZLV_context *ctx)
{
    // The caller has already seen barConverged set, so clearing it here keeps barrierStepNewPoint
    // from ending the run, and barMuUpdate then routes it to barrierStepMuUpdate.
    ZLV_barrier_state &b = ctx->bar;
    saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac, ctx->absFeasError,
                  ctx->absOptError, ctx->app_obj);
    // A positive count does two jobs: barrierStepTest asks for 0 and so grants a single pass, and
    // barrierMuUpdate drops the barrier parameter to its lowest value.
    b.barRefineCount++;
    b.barConverged = 0;
    b.barMuUpdate = 1;
    ctx->barMuruleInUse = 1;
}

// Prints the pending line, if there is one. At level 2 an iteration such as 7 returns early with
// barLinePending and cgItersThisLine untouched, so the CG count keeps growing until iteration 10
// prints it; clearing them before that return would lose those iterations.
void iterationLog(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (ctx->outlev < 2 || ctx->numMinorIters < 1 || !b.barLinePending) return;
    if (ctx->outlev == 2 && closeRelative(std::fmod(static_cast<double>(ctx->numIters), 10.0), 0.0, 1e-15) == 0)
        return;
    const uint32_t counters[2] = {static_cast<uint32_t>(ctx->numIters), static_cast<uint32_t>(ctx->numFCevals)};
    printIterationLine(ctx, ctx->outlev, counters, b.cgItersThisLine, b.barIterOutcome, b.barObjValue,
                       ctx->absFeasError, ctx->absOptError, b.stepLenXNorm2);
    if (ctx->debug == 1) barrierWriteDebugIteration(ctx);
    b.barNumCorrectionsShown = 0;
    b.barLinePending = 0;
    b.cgItersThisLine = 0;
}

} // namespace

BarrierStep barrierStepTest(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 3;
    barrierTerminationTest(ctx);
    if (ctx->numIters == 0 && b.barConverged && !ctx->isLP) {
        printMessage(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
        printMessage(ctx, "         optimality conditions have been verified.\n");
    }
    // Only errors strictly between 1e-14 and 1e-4 qualify: below that there is nothing left to
    // gain. Since startRefinement clears barConverged, the refresh block below can still run in
    // this same call.
    if (b.barConverged && b.barRefineCount == 0 && b.barNumSlacks + b.conesTotalDim > 0 &&
        b.kktErrorMeasure > 1e-14 && b.kktErrorMeasure < 1e-4 && b.lastStepKind == 2 && ctx->bar_refinement == 1)
        startRefinement(ctx);

    const int32_t outcome = b.barIterOutcome;
    // A refused step (outcome 2) leaves the iterate as it was, so it needs no refresh unless a
    // penalty increase was requested. While a watchdog is active the block is skipped as well, and
    // barrierMeritActual then measures against the saved watchdogObj and watchdogCNorm instead of
    // barObj.
    if (!b.barConverged && ctx->returnCode >= 0 && b.barWatchdog == 0 &&
        (outcome == 1 || outcome == 4 || b.penaltyIncreaseRequest)) {
        if (ctx->numCompCons > 0 && !ctx->barObjDropped) updateComplementarityPenalty(ctx, ctx->barPrimalWork);
        if (ctx->barPenaltyActive && outcome != 4)
            updatePenaltyParameter(ctx, ctx->barPrimalWork, &b.penaltyParam, &ctx->barObjWeight);
        // Must follow both penalty updates and precede iterationLog, which prints the barObjValue
        // passed to this refresh.
        refreshBarrierObjective(ctx);
        if (b.switchEnabled && ctx->barObjDropped && outcome == 1 && b.trueResidual != nullptr) {
            // The request is only noted here; barrierStepNewPoint acts on it after the callback,
            // the convergence check and the restart test have had their turn.
            if (switchBackTest(ctx)) b.barSwitchNow = 1;
            trueConstraintResidual(ctx, b.barC, ctx->barPrimalWork, b.trueResidual);
        }
    }
    iterationLog(ctx);
    return BarrierStep::NewPoint;
}

BarrierStep barrierStepNewPoint(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 18;
    const bool wanted = ctx->newpoint != 0 || (ctx->isNewApi && ctx->newptCallback != nullptr);
    // barNewPointDone keeps the callback from being repeated when this step is entered again for
    // the same point.
    if (wanted && ctx->numIters > 0 && !b.barNewPointDone && (b.barLastOutcome == 1 || b.barLastOutcome == 4)) {
        b.barNewPointDone = 1;
        ctx->solveState = 6;
        if (barrierNewPoint(ctx) == 1) return BarrierStep::EndRun;
    }
    b.barRestartNow = 0;
    if (b.barConverged) return BarrierStep::EndRun;
    const int32_t restarted = barrierRestartTest(ctx);
    if (b.barConverged || ctx->returnCode < 0 || restarted) {
        b.barRestartNow = restarted;
        return BarrierStep::EndRun;
    }
    if (b.barSwitchNow) {
        switchToOptimality(ctx);
        barrierFinish(ctx);
        return BarrierStep::Done;
    }
    if (b.barForceErrorEval) return BarrierStep::Factor;
    // Order matters: a refused step asks for another step from the same point before a change of
    // barMu is considered.
    if (b.barIterOutcome == 2) return ctx->numCones > 0 ? BarrierStep::ConeFallback : BarrierStep::Cg;
    if (b.barMuUpdate) return ctx->solveState == ZLV_STATE_FINISHED ? BarrierStep::EndRun : BarrierStep::MuUpdate;
    return BarrierStep::Iteration;
}

BarrierStep barrierStepMuUpdate(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    barrierMuUpdate(ctx);
    // For barMu = 1e-6 and pre_n = 100 the weight is 0.001 / 100 = 1e-5; above barMu = 1e-4 the
    // cap 0.01 takes over.
    if (ctx->bar_switchobj != 0 && ctx->barObjDropped && ctx->barSwitchState == 3)
        b.switchProxWeight = b.proximalTermActive ? std::min(std::sqrt(b.barMu), 0.01) / ctx->pre_n : 0.0;
    // barObj and barGrad depend on barMu, so they are recomputed before the next step is predicted
    // or judged with them.
    refreshBarrierObjective(ctx);
    barrierStartSubproblem(ctx);
    if (b.barRefineCount > 0 && ctx->outlev > 1) printMessage(ctx, "Attempting refinement of barrier solution...\n");
    // The monotone rule tests the same point against the new barMu first, so the parameter can
    // fall several times without a step. After outcome 4 or in a refinement the run goes straight
    // to an iteration.
    if (ctx->barMuruleInUse == 1 && b.barIterOutcome != 4 && b.barRefineCount <= 0) return BarrierStep::Test;
    return BarrierStep::Iteration;
}
