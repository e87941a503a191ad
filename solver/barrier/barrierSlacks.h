/*
 * barrierSlacks.h -- the slacks outside the Newton step: the reset of the
 * slacks of an evaluated trial point towards the actual row values (when
 * that does not worsen the merit function), the exact reset when feasible
 * mode starts, and the largest and smallest slack. The start values are
 * made by initSlacks (barrierPenalty.h).
 *
 * A row residual is the row's distance in the direction of its bound minus
 * its slack, d - s: d = barRowDist for a row measured from its lower bound
 * (and a lower bound row), d = -barRowDist for a row with only an upper
 * bound (and an upper bound row).
 */
#ifndef BARRIER_SLACKS_H
#define BARRIER_SLACKS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Resets the slacks of x (barNumPrimal entries) and keeps *objective (the
 * barrier value, with -mu ln s per slack) and residual (barNumRows) in step
 * with them. rowDist is the point's barRowDist (bound rows rewritten by an
 * exact reset). With feasModeAllowed and feasModeOn both set every reset is
 * exact (slack = distance, residual 0); otherwise a slack moves up to its
 * distance, and with pass 1 (the aggressive pass) also down to it, or is
 * enlarged when it stopped the last direct step, as long as the merit
 * terms barNu R - mu ln s do not grow. Reads and updates residualSquares
 * and residualNormSq of the barrier state. */
void resetSlacks(ZLV_context *ctx, double mu, double *x, double *objective, double *residual, double *rowDist,
                 int32_t feasModeAllowed, int32_t feasModeOn, int32_t pass);

/* The slack reset of the evaluated trial point (xTrial, objTrial, cTrial)
 * followed by barrierMeritActual: pass 0, and unless the problem is an LP
 * or pass 0 already gives enough actual reduction, pass 1 from the trial
 * point as it was before pass 0. The line search must have saved the trial
 * rows in barRowWork[ZLV_BAR_SAVED_TRIAL_ROWS] before the call. */
void trySlackReset(ZLV_context *ctx);

/* The row work vector that holds the trial rows saved by the line search
 * before the slack reset (restored by the aggressive pass and by the
 * second-order correction). */
#define ZLV_BAR_SAVED_TRIAL_ROWS 4

/* v: the slack part of a primal vector (its first entry the first
 * inequality slack). The largest of its barNumSlacks + conesTotalDim
 * entries and 0; 0 when there are none. */
double maxSlackEntry(const ZLV_context *ctx, const double *v);
/* The smallest among the inequality slacks, the bound slacks and the head
 * entry of each cone block; 0 when there are no slack entries. */
double minSlackEntry(const ZLV_context *ctx, const double *v);

#endif /* BARRIER_SLACKS_H */
