/* barrierAlg.h -- the interior-point method (algorithms 1 and 2) on the internal problem. */
#ifndef BARRIER_ALG_H
#define BARRIER_ALG_H

#include "context/zlvContext.h"

/* Runs until solveState is 5 or a restart is requested; the result is in returnCode. */
void barrierAlg(ZLV_context *ctx);

#endif /* BARRIER_ALG_H */
