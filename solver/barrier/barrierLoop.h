/*
 * barrierLoop.h -- the steps of the barrier main loop (internal to the
 * loop's files).
 *
 * The loop is a state machine: each step does its work, writes the phase
 * it stands for into barPhase and names the step that follows. The loop
 * re-reads the instance after every call, since the operations it calls
 * set flags and counters the next step acts on.
 */
#ifndef BARRIER_LOOP_H
#define BARRIER_LOOP_H

#include <stdint.h>

#include "context/zlvContext.h"

enum class BarrierStep {
    Factor,       /* F: factor the augmented system (phase 1) */
    Multipliers,  /* L: multiplier estimate (2) */
    Test,         /* T: termination test, refresh, iteration log (3) */
    NewPoint,     /* N: new-point handling and the decision (18) */
    MuUpdate,     /* M: barrier-parameter update */
    Iteration,    /* I: start of an iteration */
    Direct,       /* D: direct step (11) */
    Cg,           /* C: CG step (4 to 7) */
    Setup,        /* P: step set-up (17) */
    LineSearch,   /* S: line search (9) */
    Shift,        /* H: slack shift of the first iterates (10) */
    Bookkeeping,  /* B: step bookkeeping (12) */
    Rejected,     /* R: rejected step (15) */
    Accepted,     /* A: accepted step (16) */
    ConeFallback, /* K: a CG step with cones */
    EndRun,       /* X: end of the run */
    Done          /* the run has ended (barrierFinish ran) */
};

/* What the loop keeps from the last accepted iteration for the final line
 * of the iteration log. */
struct BarrierLoopMemo {
    double stepLenX;
    int32_t cgIters;
};

BarrierStep barrierStepFactor(ZLV_context *ctx);
BarrierStep barrierStepMultipliers(ZLV_context *ctx);
BarrierStep barrierStepTest(ZLV_context *ctx);
BarrierStep barrierStepNewPoint(ZLV_context *ctx);
BarrierStep barrierStepMuUpdate(ZLV_context *ctx);
BarrierStep barrierStepIteration(ZLV_context *ctx);
BarrierStep barrierStepDirect(ZLV_context *ctx);
BarrierStep barrierStepCg(ZLV_context *ctx);
BarrierStep barrierStepSetup(ZLV_context *ctx);
BarrierStep barrierStepLineSearch(ZLV_context *ctx);
BarrierStep barrierStepShift(ZLV_context *ctx);
BarrierStep barrierStepBookkeeping(ZLV_context *ctx);
BarrierStep barrierStepRejected(ZLV_context *ctx);
BarrierStep barrierStepAccepted(ZLV_context *ctx, BarrierLoopMemo *memo);
BarrierStep barrierStepConeFallback(ZLV_context *ctx);
void barrierStepEndRun(ZLV_context *ctx, const BarrierLoopMemo *memo);

/* Bookkeeping after each barrier-parameter update. */
void barrierStartSubproblem(ZLV_context *ctx);

/* Factors the augmented system of the iterate (or the KKT system in its
 * augmented use). false when the run cannot go on: returnCode is then
 * negative. */
bool barrierFactorAugmented(ZLV_context *ctx);

/* The values of the current iteration for the debug tables (option debug
 * 1), then the tables themselves. */
void barrierWriteDebugIteration(ZLV_context *ctx);

/* A formatted line in the barrier summary debug file (option debug 1). */
void barrierSummaryLine(ZLV_context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif /* BARRIER_LOOP_H */
