/*
 * slqpLpStep.h -- the trust-region LP step of an iteration: the plain LP
 * solve with the penalty steering loop (nu raised tenfold, or the
 * feasibility form, until the step reduces the linearised infeasibility in
 * proportion), the elastic fallback of an LP without elastic columns, and
 * the parametric search over the LP radius.
 */
#ifndef SLQP_LP_STEP_H
#define SLQP_LP_STEP_H

#include "context/zlvContext.h"

/* 0 to go on, 1 to end the run (time limit with returnCode -401/-411, or a
 * failed model evaluation). */
int slqpLpStep(ZLV_context *ctx);

/* Starts the parametric search after the Cauchy step of the first LP of a
 * build, or ends it. */
void slqpAdjustLpRadius(ZLV_context *ctx);

/* slqpSkipLp for the next iteration. */
void slqpEndIterationLp(ZLV_context *ctx);

/* The model test of the parametric search: q <= q0 - 0.1 max(0, q0 - l). */
bool slqpLpModelTest(double q0, double lin, double quad);

#endif /* SLQP_LP_STEP_H */
