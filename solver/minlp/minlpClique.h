/*
 * minlpClique.h -- clique cuts through the Cgl bridge: the root derivation
 * into the store and the separation round of a pass.
 */
#ifndef MINLP_CLIQUE_H
#define MINLP_CLIQUE_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "minlp/minlpSeparate.h"

/* Type code handed to the generator: 1 for a binary-like variable (binary,
 * or integer within [0, 1]), else app_xType - 1. */
int32_t CUTScliqueColumnType(const ZLV_context *ctx, int32_t j);

/* One clique round at x (mip_clique 2 or 3): at most ten cuts offered to
 * pool with cut type 5. */
void CUTSaddClique(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *lambda, void *extra,
                   MINLP_cut_pool *pool, MINLP_candidate_rows *rows, int32_t pass);

/* Root derivation (mip_clique 1 or 3): every clique among the linear
 * constraints over integer and binary variables, found at the point where
 * every binary-like variable is 0.5, as rows of cut type 5. */
void CUTSderiveClique(ZLV_context *ctx, const double *jacValues, int32_t debug, FILE *debugFile,
                      MINLP_linear_store *store, int32_t *examined, int32_t *derived);

#endif /* MINLP_CLIQUE_H */
