/*
 * minlpZeroHalf.h -- zero-half cuts: the root derivation that halves single
 * linear constraints into the store, and the separation round that hands
 * the pure-integer candidate rows to the 0-1/2 separator and puts the cuts
 * the point violates into the pass's pool (cut type 3).
 */
#ifndef MINLP_ZERO_HALF_H
#define MINLP_ZERO_HALF_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpSeparate.h"

/* One zero-half pass at x. useLibrary nonzero asks for the Cgl generator,
 * which the bridge of this version does not carry: the pass then finds
 * nothing. forced nonzero runs regardless of the frequency. Returns 0. */
int CUTSaddZeroHalf(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *lambda, void *extra,
                    MINLP_cut_pool *pool, int32_t useLibrary, MINLP_candidate_rows *rows, int32_t forced);

/* The separation driver's form: the own separator, forced on pass 1. */
void CUTSzeroHalfRound(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *lambda, void *extra,
                       MINLP_cut_pool *pool, MINLP_candidate_rows *rows, int32_t pass);

/* Root derivation (mip_zerohalf 1 or 3). */
void CUTSderiveZeroHalf(ZLV_context *ctx, const double *jacValues, int32_t debug, FILE *debugFile,
                        MINLP_linear_store *store, int32_t *examined, int32_t *derived);

/* One side of one constraint: side 1 the lower bound (the row is negated
 * into <= form), else the upper bound; bound is the constraint's bound with
 * its constant already taken off. Adds sum (a/2) x <= floor(t/2) to the
 * store when halving strengthens the row. */
void CUTSderiveHalfRow(ZLV_context *ctx, MINLP_linear_store *store, const int32_t *cols, const double *vals,
                       int32_t length, double bound, int32_t side, int32_t constraint);

#endif /* MINLP_ZERO_HALF_H */
