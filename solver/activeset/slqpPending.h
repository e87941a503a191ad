/*
 * slqpPending.h -- operations of the active-set method that this build
 * calls through this header: the l1 infeasibility here, the nested QP
 * step and the crossover start from their own modules.
 */
#ifndef SLQP_PENDING_H
#define SLQP_PENDING_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The termination test lives in its own module now. */
#include "activeset/slqpTermination.h"

/* l1 infeasibility of mAS row values: sum |v| over the equality rows plus
 * sum max(0, -v) over the inequality rows. */
double slqpInfeasibility(ZLV_context *ctx, const double *v);

/* The nested QP step of the SQP variant and the crossover start live in
 * their own modules; their callers reach them through this header. */
#include "activeset/slqpCrossover.h"
#include "activeset/slqpQp.h"

#endif /* SLQP_PENDING_H */
