/*
 * minlpLifting.h -- lifting of cover inequalities, and the work space of the
 * lifted knapsack cover separation.
 *
 * Inequalities are term lists (variable, coefficient) with a right-hand
 * side: sum coef * xt <= rhs in the complemented variables xt of a
 * knapsack. Every coefficient comes from an exact knapsack solve.
 *
 * The work space belongs to one separation pass: passes of the parallel
 * tree search run at the same time on one driver instance, so each pass
 * allocates its own through its node instance instead of sharing one in the
 * driver instance.
 */
#ifndef MINLP_LIFTING_H
#define MINLP_LIFTING_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "minlp/minlpKnapsack.h"

struct MINLP_knapsack_work {
    int32_t n;               /* entries of every array below */
    /* the row and its knapsack */
    int32_t *rowVars;
    double *rowCoefs;
    int32_t *itemVars;
    double *itemWeights;
    int32_t *itemFlags;
    int32_t *classWork;
    double *valueWork;
    int32_t *flagWork;
    double *xTilde;          /* complemented copy of the point */
    /* the cover and its lifted forms */
    int32_t *coverVars;
    double *coverCoefs;
    int32_t *upVars;
    double *upCoefs;
    int32_t *downVars;
    double *downCoefs;
    int32_t *cutVars;
    double *cutCoefs;
    /* lifting */
    int32_t *candVars;
    int32_t *candActive;
    double *candCoefs;
    int32_t *fixedVar;       /* one entry */
    int32_t *redItemVars;
    double *redItemWeights;
    int32_t *redTermVars;
    double *redTermCoefs;
    KNAP_item *items;
};

/* Allocates every array for n variables through ctx; KNAPfreeWork releases
 * them (safe on a partly allocated record). */
void KNAPallocWork(ZLV_context *ctx, MINLP_knapsack_work *work, int32_t n);
void KNAPfreeWork(MINLP_knapsack_work *work);

/* Sequential up-lifting of the knapsack items not among the terms; the
 * given terms come first in the output, then the lifted ones in the order
 * they entered. The right-hand side is unchanged. */
void LIFTupLift(MINLP_knapsack_work *work, ZLV_context *nodeCtx, int32_t itemCount, const int32_t *itemVars,
                const double *itemWeights, int32_t termCount, double capacity, double rhs, const int32_t *termVars,
                const double *termCoefs, const double *x, double *outRhs, int32_t *outCount, int32_t *outVars,
                double *outCoefs);

/* One down-lifting step: fixes the term with the largest x * weight at 1,
 * up-lifts the rest over the reduced knapsack and lifts the fixed term
 * back. Returns -1 when no term can be fixed (outputs untouched), else 0. */
int LIFTdownLift(MINLP_knapsack_work *work, ZLV_context *nodeCtx, int32_t itemCount, const int32_t *itemVars,
                 const double *itemWeights, int32_t termCount, double capacity, double rhs, const int32_t *termVars,
                 const double *termCoefs, const double *x, double *outRhs, int32_t *outCount, int32_t *outVars,
                 double *outCoefs);

/* Position of value in a[0..n-1], -1 when absent. */
int32_t LIFTfindIndex(const int32_t *a, int32_t n, int32_t value);

/* The up-lifting coefficient of an item of weight a over the terms:
 * rhs - max{sum coef xt : sum weight xt <= capacity - a}, or -1 when that
 * knapsack has no solution. */
double LIFTupCoefficient(MINLP_knapsack_work *work, ZLV_context *nodeCtx, int32_t itemCount,
                         const int32_t *itemVars, const double *itemWeights, int32_t termCount,
                         const int32_t *termVars, const double *termCoefs, double capacity, double rhs,
                         double weight);

#endif /* MINLP_LIFTING_H */
