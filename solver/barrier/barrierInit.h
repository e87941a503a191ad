/*
 * barrierInit.h -- the start of every interior-point run: the barrier
 * problem's sizes, layout, bounds and arrays built from the internal
 * problem, the loop state's start values and the first iterate; and the
 * release of all of it (freeBarrierMemory, called by the solve driver's
 * releaseBarrierWorkspace between runs and after the solve).
 */
#ifndef BARRIER_INIT_H
#define BARRIER_INIT_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The whole initialisation of a run. 0 when the run can start; -1 with
 * returnCode and solveState set when it cannot. */
int barrierInitialize(ZLV_context *ctx);

/* Formulations of the two linear systems (1 slacks, 2 bounds, 3 ineqs) for
 * the sizes and choices already in the instance: ctx->barLinsysInUse and
 * the formulation of each system. */
void barrierChooseFormulations(ZLV_context *ctx);
/* 1 when the KKT system is to answer the augmented-system requests. */
int32_t barrierKktServesAsAug(const ZLV_context *ctx);

/* Start values of the loop state (first run, or kept across a rerun). */
void barrierResetState(ZLV_context *ctx);
/* Bounds of the barrier variables and rows, row numbering, fixed-variable
 * and bound rows, row sides. */
void barrierSetupBounds(ZLV_context *ctx, const double *xLo, const double *xUp, const double *cLo,
                        const double *cUp);
/* The barrier arrays for the current sizes; lbfgsSquare and lbfgsRect are
 * the sizes of the limited-memory blocks of the KKT solve. */
void barrierAllocArrays(ZLV_context *ctx, int64_t lbfgsSquare, int64_t lbfgsRect);
/* The arrays of the CG step, on its first use in a run. */
void barrierAllocCgArrays(ZLV_context *ctx);

/* Moves the switch state on at the end of a run's set-up (1 and 5 become
 * 2, 4 becomes 3) and clears the per-phase counters. */
void advanceSwitchState(ZLV_context *ctx);

/* Releases every array of the barrier problem and the linear systems; the
 * instance is left ready for a new run. Never fails. */
void freeBarrierMemory(ZLV_context *ctx);

/* Bound class of internal variable j from its bounds: 0 free, 1 lower,
 * 2 upper, 3 both, 4 fixed (a bound at or beyond bndrange is absent). */
int32_t barrierVarBoundClass(const ZLV_context *ctx, int32_t j);

#endif /* BARRIER_INIT_H */
