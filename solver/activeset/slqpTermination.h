/*
 * slqpTermination.h -- the termination tests of the active-set method:
 * error measures with three candidate multiplier sets, the ordered
 * decision list of return codes, the two final-multiplier retries and the
 * crossover fallback.
 */
#ifndef SLQP_TERMINATION_H
#define SLQP_TERMINATION_H

#include "context/zlvContext.h"

/* One test (call counts the tests of this termination step, from 1): sets
 * returnCode and, for the optimal outcomes, slqpTerminated. */
void slqpTerminationTest(ZLV_context *ctx, int call);

/* The termination step of the main loop; solveState 5 when the run stops. */
void slqpTerminate(ZLV_context *ctx);

#endif /* SLQP_TERMINATION_H */
