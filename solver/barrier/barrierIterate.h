/*
 * barrierIterate.h -- trial points of the barrier iterate, and the shift
 * of the slacks and multipliers of a trial point into the interior during
 * the first iterates.
 */
#ifndef BARRIER_ITERATE_H
#define BARRIER_ITERATE_H

#include <stdint.h>

#include "context/zlvContext.h"

/* xTrial holds the current iterate on entry and the trial point on exit;
 * step is already multiplied by the step length. */
void barrierTrialIterate(ZLV_context *ctx, int32_t nVars, int32_t nPrimal, const double *step,
                         double *xTrial);
/* mode 1 slacks, 2 multipliers, 3 both: xOut and lambdaOut receive the
 * shifted trial point x (1 + d) and multipliers lambda + lambdaStep.
 * lambdaWork (barNumRows) receives the unshifted trial multipliers. */
void barrierShiftSlacks(ZLV_context *ctx, int32_t nVars, int32_t firstFixedRow, int32_t nPrimal,
                        int32_t nRows, int32_t nSlacks, int32_t nEqRows, int32_t nFixedRows,
                        int32_t nBoundRows, double *xOut, const double *d, const double *lambdaStep,
                        double *lambdaWork, double *lambdaOut, const double *x, int32_t mode);

#endif /* BARRIER_ITERATE_H */
