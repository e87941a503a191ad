/*
 * barrierAlg.cpp -- one run of the interior-point method: initialisation,
 * the state machine of the main loop, and the end of the run.
 */
#include "barrier/barrierAlg.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>

#include "barrier/barrierDirectStep.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierLoop.h"
#include "barrier/barrierRestart.h"
#include "barrier/barrierSwitch.h"
#include "barrier/barrierTermination.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "report/zlvReport.h"

// Drives one run of the interior-point method as a state machine. barrierAlg initialises the run
// and then calls one step function after another, each returning the step to run next, until
// EndRun or Done leaves the loop. The steps communicate through the context; only the step length
// and CG count for the closing log line travel in a separate memo, from the accepted step to the
// end of the run. The summary line is written only in debug mode, with output on and its file
// open.
void barrierSummaryLine(ZLV_context *ctx, const char *format, ...)
{
    if (ctx->debug != 1 || ctx->outlev < 1 || ctx->debugIP == nullptr || ctx->debugIP->summ == nullptr) return;
    va_list args;
    va_start(args, format);
    vfprintf(ctx->debugIP->summ, format, args);
    va_end(args);
}

void barrierStartSubproblem(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barItersSinceMu = 0;
    b.barAcceptedSinceMu = 0;
    b.barStepType = ctx->algorithmInUse == 1 ? 2 : 1;
    b.barRowNormRef = 100.0 * zlvDnrm2(ctx, b.barNumRows, b.barC, 1);
    if (ctx->barMuruleInUse == 1 || (ctx->barStalled && b.barStalledCount > 1)) {
        // Enlarges the radius fivefold, to at least 1: 0.1 becomes 1 and 3 becomes 15. Where five
        // times the value would overflow, as for 4e307, it stays as it is.
        if (5.0 * b.barDelta < DBL_MAX) b.barDelta = std::max(5.0 * b.barDelta, 1.0);
    }
}

void barrierStepEndRun(ZLV_context *ctx, const BarrierLoopMemo *memo)
{
    ZLV_barrier_state &b = ctx->bar;
    ctx->solveState = ZLV_STATE_FINISHED;
    /* At output level 2 the log shows every tenth iteration; the last one
     * is shown here unless it was, or crossover or a new run follows. */
    if (ctx->outlev == 2 && ctx->numIters % 10 != 0 && ctx->numIters > 0 && ctx->bar_maxcrossit <= 0 &&
        !b.barRestartNow && !b.barSwitchNow) {
        // Reached for a last iteration such as 37; iteration 40 is already in the log.
        const uint32_t counters[2] = {static_cast<uint32_t>(ctx->numIters), static_cast<uint32_t>(ctx->numFCevals)};
        printIterationLine(ctx, ctx->outlev, counters, memo->cgIters, 1, b.barObjValue, ctx->absFeasError,
                           ctx->absOptError, memo->stepLenX);
    }
    barrierFinish(ctx);
}

void barrierAlg(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    // A negative result leaves at once, without passing through barrierStepEndRun.
    if (barrierInitialize(ctx) < 0) return;
    const int32_t firstRun = b.isRerun ? 0 : 1;
    // A rerun skips this reset and so carries the termination state of the earlier run forward.
    if (firstRun) barrierTerminationReset(ctx);
    barrierStepStartRun(ctx, firstRun);
    barrierRestartRunStart(ctx, firstRun);
    barrierSwitchRunStart(ctx, firstRun);

    // Starts at zero, so a run that ends before any step is accepted still has defined values to
    // print.
    BarrierLoopMemo memo{0.0, 0};
    b.barPhase = 1;
    BarrierStep step = BarrierStep::Factor;
    for (;;) {
        switch (step) {
        case BarrierStep::Factor: step = barrierStepFactor(ctx); break;
        case BarrierStep::Multipliers: step = barrierStepMultipliers(ctx); break;
        case BarrierStep::Test: step = barrierStepTest(ctx); break;
        case BarrierStep::NewPoint: step = barrierStepNewPoint(ctx); break;
        case BarrierStep::MuUpdate: step = barrierStepMuUpdate(ctx); break;
        case BarrierStep::Iteration: step = barrierStepIteration(ctx); break;
        case BarrierStep::Direct: step = barrierStepDirect(ctx); break;
        case BarrierStep::Cg: step = barrierStepCg(ctx); break;
        case BarrierStep::Setup: step = barrierStepSetup(ctx); break;
        case BarrierStep::LineSearch: step = barrierStepLineSearch(ctx); break;
        case BarrierStep::Shift: step = barrierStepShift(ctx); break;
        case BarrierStep::Bookkeeping: step = barrierStepBookkeeping(ctx); break;
        case BarrierStep::Rejected: step = barrierStepRejected(ctx); break;
        case BarrierStep::Accepted: step = barrierStepAccepted(ctx, &memo); break;
        case BarrierStep::ConeFallback: step = barrierStepConeFallback(ctx); break;
        case BarrierStep::EndRun: barrierStepEndRun(ctx, &memo); return;
        // Unlike EndRun, Done returns without setting solveState or calling barrierFinish here.
        case BarrierStep::Done: return;
        }
    }
}
