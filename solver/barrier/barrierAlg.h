/* barrierAlg.h -- the interior-point method (algorithms 1 and 2) on the internal problem. */
#ifndef BARRIER_ALG_H
#define BARRIER_ALG_H

#include "barrier/barrierMultipliers.h"
#include "context/zlvContext.h"

/* One barrier run, from its initialisation to its end: the result is in
 * returnCode, solveState is 5 afterwards (unless a new run is requested). */
void barrierAlg(ZLV_context *ctx);

/* New-point handling after an accepted iteration: 1 ends the run, 0 continues. */
int barrierNewPoint(ZLV_context *ctx);
/* End of a run: the best point back into the internal problem, the debug
 * files closed unless the method runs again, solveState 5. */
void barrierFinish(ZLV_context *ctx);

#endif /* BARRIER_ALG_H */
