/* barrierAlg.h -- the interior-point method (algorithms 1 and 2) on the internal problem. */
#ifndef BARRIER_ALG_H
#define BARRIER_ALG_H

#include "context/zlvContext.h"

/* Runs until solveState is 5 or a restart is requested; the result is in returnCode. */
void barrierAlg(ZLV_context *ctx);

/* New-point handling after an accepted iteration: 1 ends the run, 0 continues. */
int barrierNewPoint(ZLV_context *ctx);
/* End of a run: the best point back into the internal problem, the debug
 * files closed unless the method runs again, solveState 5. */
void barrierFinish(ZLV_context *ctx);

/* Internal multipliers (pre_m constraints, then pre_n bounds) from the
 * barrier multipliers lambda (barNumRows entries). */
void barrierLambdaToInternal(ZLV_context *ctx, const double *lambda, double *out);

#endif /* BARRIER_ALG_H */
