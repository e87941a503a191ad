/*
 * minlpMir.h -- MIR cuts of a separation pass through the Cgl bridge, and
 * the row screening and buffer building that the clique rounds share.
 */
#ifndef MINLP_MIR_H
#define MINLP_MIR_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "minlp/minlpSeparate.h"

/* One MIR round at x (mip_mir 1) into pool, cut type 6. */
void CUTSaddMir(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *lambda, void *extra,
                MINLP_cut_pool *pool, MINLP_candidate_rows *rows, int32_t pass);

/* The frequency gate of a family's round: 1 when the round runs (the skip
 * counter then restarts), 0 when it only counted a skip. Counters are
 * written atomically: passes of several tree-search workers share them. */
int CUTSfamilyRoundRuns(MINLP_cut_stats *st, int32_t pass);
void CUTSsetFamilyFrequency(MINLP_cut_stats *st, int32_t frequency);

/* Marks (mark[r] = 1) the rows with a finite upper bound that pass the
 * position rule (with more than 2000 rows past app_m, the rows from app_m
 * up to R - 2001 are out) and the driver's row test at x. */
void CUTSscreenRows(ZLV_context *ctx, const MINLP_candidate_rows *rows, const double *x, int32_t *mark);

/* The marked rows as a generator input buffer (sense 'L', upper bound as
 * right-hand side, exact zeros left out, the columns' bounds of ctx),
 * allocated through nodeCtx. Returns the number of rows. */
int32_t CUTSbuildInputBuffer(ZLV_context *ctx, ZLV_context *nodeCtx, const MINLP_candidate_rows *rows,
                             const int32_t *mark, MINLP_cut_buffer *in);

#endif /* MINLP_MIR_H */
