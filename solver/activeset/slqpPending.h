/*
 * slqpPending.h -- operations of the active-set method that this build
 * calls but does not have yet (the crossover
 * working-set guess, the nested QP step). Each lives in slqpPending.cpp as a
 * stand-in with a documented neutral effect until its own module
 * replaces it; the callers are final.
 */
#ifndef SLQP_PENDING_H
#define SLQP_PENDING_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The termination test lives in its own module now. */
#include "activeset/slqpTermination.h"

/* l1 infeasibility of mAS row values: sum |v| over the equality rows plus
 * sum max(0, -v) over the inequality rows. */
double slqpInfeasibility(ZLV_context *ctx, const double *v);

/* The inequality-QP step of the SQP variant (nested QP) with its descent
 * test: 1 when the QP step is the step of the iteration, 0 to fall back to
 * the LP. Stand-in: always falls back. */
int slqpSolveIqpStep(ZLV_context *ctx, int kind);

/* The crossover start: guesses the working set from the interior-point
 * point and multipliers and returns 1 with the first LP radius in *radius,
 * or 0 when no guess is available. Stand-in: no guess. */
int slqpGuessCrossoverStart(ZLV_context *ctx, double *radius);

#endif /* SLQP_PENDING_H */
