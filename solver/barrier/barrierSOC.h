/*
 * barrierSOC.h -- the second-order correction of the line search: when a
 * trial step d fails the merit test, a short step s that removes the
 * violation the curvature of the constraints caused at x + d, so that the
 * corrected step d + s may pass where d failed (option soc: 0 never, 1 when
 * the test below asks, 2 always). Serves the CG step and the direct step.
 *
 * The line search calls barrierSOCneeded once per iteration; when it sets
 * barSocUsed, cTrial holds the rows of the failed trial point (before its
 * slack reset) and barrierSOCstep writes the corrected and cut step into
 * barSocStep and the new trial point into xTrial (with barLambdaTrial for a
 * direct step). barSocRejected tells that the correction must not be used.
 */
#ifndef BARRIER_SOC_H
#define BARRIER_SOC_H

#include "context/zlvContext.h"

/* barSocUsed = 1 when a correction is worth trying for this trial. */
void barrierSOCneeded(ZLV_context *ctx);
/* The corrected step, its cut to the boundary and the new trial point; a
 * correction longer than twice d, one that breaks the bounds that must hold
 * at every iterate, and one whose linear solve failed are rejected. */
void barrierSOCstep(ZLV_context *ctx);

/* Whether the bounds that must hold at every iterate apply: honoured bounds
 * (every bound in feasible mode), and the penalty variables and
 * complementarity pairs that need a positive point. */
bool barrierBoundsMustHold(const ZLV_context *ctx);
/* Whether x meets those bounds strictly (fixed variables aside) and the
 * penalty variables are positive. */
bool barrierStrictlyInside(const ZLV_context *ctx, const double *x);

#endif /* BARRIER_SOC_H */
