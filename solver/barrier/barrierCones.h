/*
 * barrierCones.h -- the second-order cone data that the interior-point
 * linear systems keep for the error measures.
 *
 * Each cone contributes Jacobian terms to the Lagrangian gradient that the
 * ordinary Jacobian does not hold: variable index, coefficient and the
 * position of the cone multiplier, counted after the n + m ordinary
 * multipliers. Natively handled cones and reformulated cones keep one list
 * each. The cone set-up fills and frees the lists; until it runs they stay
 * empty (count 0, NULL arrays).
 */
#ifndef BARRIER_CONES_H
#define BARRIER_CONES_H

#include <stdint.h>

struct ZLV_cone_terms {
    int64_t count;    /* number of terms */
    int32_t *vars;    /* variable index of each term */
    double *coefs;    /* coefficient of each term */
    int64_t *multPos; /* cone multiplier position after the n + m ordinary ones */
};

#endif /* BARRIER_CONES_H */
