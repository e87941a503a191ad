/*
 * zlvLinsolverCallback.h -- the one way the library calls an application's
 * own sparse symmetric solver (registered with ZV_set_linsolver_callback).
 *
 * The linear systems of the interior-point method send every set-up (phase
 * 0), analysis (1), factorization (2), solve (3) and release (4) of a system
 * here instead of to a built-in solver. The matrix is the upper triangle in
 * compressed rows, which the caller keeps 1-based; the routine sees it
 * 0-based for the call, and the caller gets its arrays back as they were on
 * every way out.
 */
#ifndef ZLV_LINSOLVER_CALLBACK_H
#define ZLV_LINSOLVER_CALLBACK_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Returns 0, -522 (phase 1 only: the routine declines this system, use the
 * internal solver) or -500 (failure). indexCols and rowStarts (n + 1
 * entries) hold the matrix 1-based; values (phases 2, 3) and rhs (phase 3)
 * as the phase needs them. Phase 2 writes the number of negative
 * eigenvalues to *negeigOut, phase 3 the solution (n values) to
 * solutionOut. Arguments without meaning for the phase are 0 or NULL. */
int callbackForLinsolver(ZLV_context *ctx, int linsysID, int phase, int n, int nLeading,
                         int *indexCols, int64_t *rowStarts, const double *values,
                         const double *rhs, int *negeigOut, double *solutionOut);

#endif /* ZLV_LINSOLVER_CALLBACK_H */
