/*
 * slqpPending.h -- operations of the active-set method that this build
 * calls but does not have yet (termination tests, multiplier conversion,
 * the crossover working-set guess and warm start, the AUG and KKT solver
 * set-up, the nested QP step). Each lives in slqpPending.cpp as a
 * stand-in with a documented neutral effect until its own module
 * replaces it; the callers are final.
 */
#ifndef SLQP_PENDING_H
#define SLQP_PENDING_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Termination test number `call` of the current termination step; sets
 * returnCode and, for the optimal outcomes, slqp.slqpTerminated.
 * Stand-in: finds nothing (the start point is never taken as stationary). */
void slqpTerminationTest(ZLV_context *ctx, int call);

/* Active-set multipliers (rows, then bounds) into the internal layout:
 * lambdaInternal (with the penalty rules when usePenalty), lambdaPlain and
 * lambdaLp from the LP duals. Stand-in: writes nothing. */
void slqpExportMultipliers(ZLV_context *ctx, const double *x, int usePenalty, double nu, const double *lambdaAS,
                           const int32_t *violated, const int32_t *boundWork, const double *rowDuals,
                           const double *redCosts, double *lambdaInternal, double *lambdaPlain, double *lambdaLp);

/* l1 infeasibility of mAS row values: sum |v| over the equality rows plus
 * sum max(0, -v) over the inequality rows. */
double slqpInfeasibility(ZLV_context *ctx, const double *v);

/* Starting statuses of the first LP of a crossover run from the guessed
 * working set. Stand-in: leaves slqpBasisStatus as it is. */
void slqpWarmStartBasis(ZLV_context *ctx);

/* Controls of the sparse solver of the AUG and KKT systems (slqpLinsolver)
 * and their arrays. Stand-in: nothing to set up. */
void slqpLinearSystemControls(ZLV_context *ctx);

/* The inequality-QP step of the SQP variant (nested QP) with its descent
 * test: 1 when the QP step is the step of the iteration, 0 to fall back to
 * the LP. Stand-in: always falls back. */
int slqpSolveIqpStep(ZLV_context *ctx, int kind);

/* The crossover start: guesses the working set from the interior-point
 * point and multipliers and returns 1 with the first LP radius in *radius,
 * or 0 when no guess is available. Stand-in: no guess. */
int slqpGuessCrossoverStart(ZLV_context *ctx, double *radius);

#endif /* SLQP_PENDING_H */
