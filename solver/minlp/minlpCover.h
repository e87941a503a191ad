/*
 * minlpCover.h -- knapsack cover cuts: the knapsack form of a linear row,
 * the root derivation of fixings and dependent covers into the store, and
 * the lifted cover separation of every pass.
 */
#ifndef MINLP_COVER_H
#define MINLP_COVER_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpLifting.h"
#include "minlp/minlpSeparate.h"

/* Rewrites the row rowLower <= sum coefs x <= rowUpper (constant already
 * taken off) as a knapsack over its binaries: items sorted by ascending
 * weight, complemented (flag 1, standing for 1 - x) where the coefficient
 * has the wrong sign. Returns 1 when a knapsack was formed (capacity -1.0:
 * no assignment satisfies the row), 0 when the row is not a knapsack. The
 * work arrays and item arrays hold at least n entries. */
int CUTSknapsackFromRow(ZLV_context *ctx, int32_t n, const int32_t *vars, const double *coefs,
                        const int32_t *types, const double *lowers, double rowLower, double rowUpper,
                        const double *uppers, double *capacity, int32_t *count, int32_t *itemVars,
                        double *itemWeights, int32_t *itemFlags, int32_t *classWork, double *valueWork,
                        int32_t *flagWork);

/* Adds the extended dependent set cover and the chain of dependent set
 * covers of one sorted knapsack to the store. */
void CUTSaddDependentCovers(ZLV_context *ctx, int32_t count, const double *weights, const int32_t *vars,
                            const int32_t *flags, int32_t trace, double capacity, FILE *traceFile, int32_t *rowWork,
                            int32_t *varWork, double *coefWork, MINLP_linear_store *store);

/* Root derivation (mip_knapsack 1 or 3): fixings and covers of every
 * linear constraint over binaries, as rows of cut type 2. */
void CUTSaddKnapsack(ZLV_context *ctx, const double *jacValues, int32_t trace, FILE *traceFile,
                     MINLP_linear_store *store, int32_t *examined, int32_t *added);

/* One lifted cover pass at x (mip_knapsack 2 or 3) into pool. The work
 * space is the pass's own, allocated through nodeCtx. */
void CUTSaddLiftedKnapsack(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *lambda,
                           void *extra, MINLP_cut_pool *pool, MINLP_candidate_rows *rows, int32_t pass);

/* The pass's steps for constraint r alone with the caller's work space
 * (sized for ctx->app_n). -1 when the row is not a knapsack or no term was
 * left to fix, else 0. */
int CUTSaddLiftedKnapsackRow(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_knapsack_work *work, int32_t r,
                             const double *x, MINLP_cut_pool *pool);

#endif /* MINLP_COVER_H */
