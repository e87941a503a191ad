/*
 * barrierFeasible.h -- feasible mode: once a point lies strictly inside
 * every variable bound and inequality constraint by bar_feasmodetol, all
 * bounds are honoured from then on and every later iterate must stay
 * strictly feasible with respect to the inequalities.
 */
#ifndef BARRIER_FEASIBLE_H
#define BARRIER_FEASIBLE_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Tests the barrier point x (internal variables, then penalty variables)
 * and the internal constraint values c. *out: every variable strictly
 * inside its bounds by marginX, every penalty variable positive, every
 * inequality inside by marginC; *out2: the variable part alone. Sets
 * barInBoundsStrict (every honoured bound strictly inside). With
 * constraintsOnly only the constraint part runs (on *out). */
void feasibleModeTest(ZLV_context *ctx, const double *x, const double *xLo, const double *xUp, const double *c,
                      const double *cLo, const double *cUp, double marginX, double marginC, int32_t constraintsOnly,
                      int32_t *out, int32_t *out2);

/* The test of an evaluated point (formfc): margin 0 once feasible mode is
 * on, bar_feasmodetol before; updates barFeasPointFound. */
void feasibleModeEvalTest(ZLV_context *ctx, const double *x);

/* After an accepted step (and at the start point with atStart): starts
 * feasible mode when the point is strictly feasible by bar_feasmodetol.
 * Outside the start the trial's slacks are reset to the row values. */
void feasibleModeTryStart(ZLV_context *ctx, int32_t atStart);

#endif /* BARRIER_FEASIBLE_H */
