/*
 * minlpKnapsack.h -- exact 0-1 knapsack solver of the knapsack cut code.
 *
 * KNAPsolve maximises the profit of a subset of items whose weights fit the
 * capacity. Profits and weights are doubles; the cover search and the
 * lifting hand it whole-number profits. The solver reorders the caller's
 * records; flags and tags are read back in the array's final order.
 */
#ifndef MINLP_KNAPSACK_H
#define MINLP_KNAPSACK_H

#include <stdint.h>

#include "context/zlvContext.h"

struct KNAP_item {
    double profit;
    double weight;
    int32_t flag;   /* -1 from the caller; 1 in the solution, 0 out */
    int32_t var;    /* the caller's tag, carried along */
};

/* States of one solve (and of each of its nested solves), allocated at once. */
enum { KNAP_MAX_STATES = 1500000 };

/* Returns the optimum (truncated to an integer), or -1 when the capacity is
 * not positive, a profit or weight is negative, or the chosen items do not
 * fit. lower: a known lower bound, returned when nothing beats it (flags are
 * defined only when the optimum exceeds it); upper: stop once the optimum
 * reaches it (0: use the Dantzig bound). relaxed nonzero skips the surrogate
 * relaxation, which this solver does not carry: every caller sets it. A
 * failure inside the solver ends the running public entry with -600
 * through ctx. */
int64_t KNAPsolve(ZLV_context *ctx, KNAP_item *items, int32_t n, int wantSolution, int relaxed,
                  double capacity, double lower, double upper);

/* The solver's failure exit: marks the solve finished and raises the
 * internal-error failure on the calling thread (zlvRecovery.h), so it ends
 * whichever entry or task boundary armed that thread. Never returns. */
[[noreturn]] void KNAPerror(ZLV_context *ctx, const char *message);

#endif /* MINLP_KNAPSACK_H */
