/*
 * barrierTermination.h -- whether a barrier run ends, and with which return
 * code: the error measures of the iterate (user problem, internal problem,
 * barrier subproblem), the optimality test, the best point kept over the
 * run, the subproblem test that drives the barrier parameter, and the
 * stopping tests (finite-difference noise, infeasibility, unboundedness,
 * iteration and evaluation limits, small steps and objective changes, time).
 *
 * The verdict is left in barConverged (the run ends successfully) and in
 * returnCode (negative: the run ends); barMuUpdate asks the main loop for a
 * barrier-parameter update, barForceErrorEval for a fresh factorisation and
 * error evaluation before the next step.
 */
#ifndef BARRIER_TERMINATION_H
#define BARRIER_TERMINATION_H

#include "context/zlvContext.h"

/* Clears the counters, the progress filter and the history of the test:
 * the start of a solve (not of a rerun within it). */
void barrierTerminationReset(ZLV_context *ctx);

/* The test after each iteration and after the first evaluation. */
void barrierTerminationTest(ZLV_context *ctx);

/* Error measures, optimality test, best point and barrier-parameter flags
 * of the current iterate with the absolute tolerances feasTol and optTol. */
void computeTerminationErrors(ZLV_context *ctx, double feasTol, double optTol);

/* Complementarity error of the barrier subproblem at (x, z) with r the
 * gradient of the barrier Lagrangian over the primal unknowns; 0 without
 * slacks. */
double barrierComplementarityError(ZLV_context *ctx, const double *x, const double *z, const double *r,
                                   double mu);

/* The progress monitor of the adaptive barrier-parameter rules: keeps the
 * non-dominated (objective, infeasibility) pairs and sets barStalled after
 * too many evaluations without progress. */
void updateProgressFilter(ZLV_context *ctx);

#endif /* BARRIER_TERMINATION_H */
