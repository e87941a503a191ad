/*
 * zlvLinpack.h -- small dense kernels in the manner of LINPACK: Cholesky
 * factorization, triangular solve, LU factorization with partial pivoting
 * and the solve with its factors.
 *
 * Matrices are stored by rows: entry (i, j) is at a[i*lda + j]. Pivot
 * indices and info codes count from 1. The vector steps run through the
 * BLAS facade, so they follow the back-end chosen by blasoption. With
 * debug = 1 every call is timed in wall slot 9 and counted in
 * numLinpackCalls.
 */
#ifndef ZLV_LINPACK_H
#define ZLV_LINPACK_H

#include <stdint.h>

#include "context/zlvContext.h"

/* A = R^T R; R overwrites the upper triangle. info = 0, or the order of the
 * first leading minor that is not positive definite. */
void zlvDpofa(ZLV_context *ctx, double *a, int32_t lda, int32_t n, int32_t *info);

/* Solves T x = b or T^T x = b in place. job: units digit upper (nonzero) or
 * lower (0), tens digit transpose (nonzero). info = 0, or the 1-based index
 * of the first zero on the diagonal (b untouched). */
void zlvDtrsl(ZLV_context *ctx, const double *t, int32_t ldt, int32_t n, double *b, int32_t job,
              int32_t *info);

/* P A = L U with the negated multipliers below the diagonal; ipvt[k] = l + 1
 * when row l was exchanged with row k. info = 0, or k + 1 for the last zero
 * pivot found (the elimination still completes). */
void zlvDgefa(ZLV_context *ctx, double *a, int32_t lda, int32_t n, int32_t *ipvt, int32_t *info);

/* Solves A x = b (job 0) or A^T x = b (job nonzero) with zlvDgefa's factors. */
void zlvDgesl(ZLV_context *ctx, const double *a, int32_t lda, int32_t n, const int32_t *ipvt,
              double *b, int32_t job);

#endif /* ZLV_LINPACK_H */
