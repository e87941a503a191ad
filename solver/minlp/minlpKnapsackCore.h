/*
 * minlpKnapsackCore.h -- the search behind KNAPsolve, for the solver's own
 * files and its tests.
 */
#ifndef MINLP_KNAPSACK_CORE_H
#define MINLP_KNAPSACK_CORE_H

#include <stdint.h>

#include "minlp/minlpKnapsack.h"

/* Runs the combined algorithm on the n items (each with a positive profit
 * and weight) for capacity c. Starts from the value lower and stops when the
 * state set is empty or the value reaches upper (0: the Dantzig bound).
 * Returns the best value found, lower when nothing beats it; with
 * wantSolution and a value above lower, sets every item's flag. */
double KNAPcombo(ZLV_context *ctx, KNAP_item *items, int32_t n, int wantSolution, int relaxed, double c,
                 double lower, double upper);

#endif /* MINLP_KNAPSACK_CORE_H */
