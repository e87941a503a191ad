/* slqpAlg.h -- the active-set method (algorithm 3, also crossover) and SQP (algorithm 4). */
#ifndef SLQP_ALG_H
#define SLQP_ALG_H

#include "context/zlvContext.h"

/* Runs until solveState is 5; the result is in returnCode. */
void slqpAlg(ZLV_context *ctx);

#endif /* SLQP_ALG_H */
