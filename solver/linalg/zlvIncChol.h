/*
 * zlvIncChol.h -- limited-memory incomplete Cholesky factorization of a
 * sparse symmetric matrix (the method of Lin and More), and the triangular
 * solves with its factor.
 *
 * dicfs finds L with L L^T ~ A + alpha D, D the diagonal of the Euclidean
 * norms of A's columns and alpha >= 0 a shift it searches itself. Column j
 * of L keeps at most p entries more than column j of A has, those of
 * largest magnitude.
 *
 * Storage, all 1-based: the strict lower triangle by columns (column
 * starts, n + 1 of them, start(1) = 1; ascending row indices > column; the
 * values) with the diagonal held apart. L's row index and value arrays need
 * room for nnz + n p entries. Work: 3n ints and two n-vectors of doubles.
 * Every argument is passed by reference; nothing is allocated or printed.
 */
#ifndef ZLV_INC_CHOL_H
#define ZLV_INC_CHOL_H

#include <stdint.h>

/* Results of dicfs besides 0. The search ends with a failure, instead of
 * running on, when an entry of A or the lower bound of the shift is not
 * finite, when the shift overflows, or when it has not given a factor
 * within the attempt bound. */
#define ZLV_ICF_NONFINITE (-1)
#define ZLV_ICF_NO_SHIFT (-2)
/* Each failed attempt doubles the shift of a matrix scaled to columns of
 * unit norm, which is diagonally dominant once the shift passes its order;
 * so the bound is far beyond what any finite matrix needs. */
#define ZLV_ICF_MAX_ATTEMPTS 200

/* Factors A + alpha D into (factorValues, factorDiag, lColStarts,
 * lRowIndices). On entry shift > 0 is the lower bound of the shift (else
 * 1e-3 is used); on exit it holds the shift of the factor. Returns 0, or a
 * ZLV_ICF_ failure. When the input is not finite nothing is written; after
 * a failure of the search L is not usable and shift holds the last one
 * tried. */
int dicfs(const int32_t *n, const int64_t *nnz, const double *lowerValues,
          const double *diagValues, const int64_t *lowerColStarts, const int32_t *lowerRowIndices,
          double *factorValues, double *factorDiag, int64_t *lColStarts, int32_t *lRowIndices,
          const int32_t *extraPerColumn, double *shift, int32_t *intWork, double *work1,
          double *work2);

/* Factors in place the matrix held in (values, diag, colStarts, rowIndices)
 * with at most p extra entries per column. *pivotInfo is 0, or -j when the
 * j-th pivot is not positive. rowList, marks and links: n ints each;
 * work: n doubles. Returns 0. */
int dicf(const int32_t *n, const int64_t *nnz, double *values, double *diag, int64_t *colStarts,
         int32_t *rowIndices, const int32_t *p, int32_t *pivotInfo, int32_t *rowList,
         int32_t *marks, int32_t *links, double *work);

/* Permutes keys(1..count) so that |x(keys(i))| <= |x(keys(k))| for i <= k
 * and >= for i >= k (x is indexed by the key values). Returns 0. */
int dsel2(const int32_t *count, const double *x, int32_t *keys, const int32_t *k);

/* Sort keys(1..count) ascending: by insertion, and by heap sort. Return 0. */
int insort(const int32_t *count, int32_t *keys);
int ihsort(const int32_t *count, int32_t *keys);

/* r = L^-1 r (solveTask 1) or L^-T r (solveTask 2); any other task leaves r
 * alone. r is indexed from 1 like everything here (r(1) = r[0]). Returns 0. */
int dstrsol(const int32_t *n, const double *factorValues, const double *factorDiag,
            const int64_t *lColStarts, const int32_t *lRowIndices, double *r,
            const int32_t *solveTask);

#endif /* ZLV_INC_CHOL_H */
