/*
 * zlvSparse.h -- the sparse matrix forms every subsystem hands around, and
 * the products built on them: A x, A^T x, H x for a symmetric H stored as
 * one triangle, the pattern and values of A + B, the upper triangle of
 * A^T D A, the least-squares gradient J^T r, the upper triangle of A A^T,
 * the upper parts of stored matrices, and debug printing.
 *
 * Index base: the products take a base flag; with base 1 every row, column
 * and row start of the matrix counts from 1. Vectors are always indexed
 * from 0. Unless said otherwise the output vector is cleared over its full
 * length first. Column indices are trusted by the products (callers check
 * them on input); only the coordinate A x and A^T x skip rows out of range,
 * so that extra rows may share the arrays.
 *
 * With option debug = 1 each product times itself in its wall slot (34 A x,
 * 35 A^T x, 36 H x, 40 A^T D A and A A^T, 41 the pattern counts of A^T A
 * and A A^T and the A A^T pattern) and counts itself in numAvProducts,
 * numATvProducts, numHvProducts or numATAProducts.
 */
#ifndef ZLV_SPARSE_H
#define ZLV_SPARSE_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Coordinate form; the dimensions travel beside it. Entries may come in any
 * order and a position may repeat (each occurrence contributes). */
struct ZLV_coo_matrix {
    int64_t nnz;
    int32_t *rowIndex;
    int32_t *colIndex;
    double *values;
};

/* The wide coordinate form (64-bit indices), e.g. the residual Jacobian. */
struct ZLV_coo64_matrix {
    int64_t nnz;
    int64_t *rowIndex;
    int64_t *colIndex;
    double *values;
};

/* Compressed rows with 32-bit columns: row i occupies positions
 * rowStart[i] .. rowStart[i+1] - 1 (each one lower under base 1). */
struct ZLV_csr_matrix {
    int32_t nRows;
    int32_t nCols;
    int64_t *rowStart; /* nRows + 1 */
    int32_t *colIndex;
    double *values;
};

/* Compressed rows with 64-bit indices throughout. handle is kept for a
 * prepared product that a caller builds once over these arrays; our own
 * loops need no preparation, so the products never read it. */
struct ZLV_csr64_matrix {
    int32_t nRows;
    int32_t nCols;
    int64_t nnz;
    int64_t *rowStart; /* nRows + 1 */
    int64_t *colIndex;
    double *values;
    void *handle;
};

/* ---- Compressed-row products -------------------------------------------- */

/* y[m] = A x[n]. */
void multiplyCsrVec(ZLV_context *ctx, int base, const ZLV_csr_matrix *A, const double *x,
                    double *y);
/* y[n] = A^T x[m]. */
void multiplyCsrTransVec(ZLV_context *ctx, int base, const ZLV_csr_matrix *A, const double *x,
                         double *y);
/* y[n] = H x[n], H square with one triangle stored (either one). */
void multiplyCsrSymVec(ZLV_context *ctx, int base, const ZLV_csr_matrix *H, const double *x,
                       double *y);
/* The same on the 64-bit form. makeHandle asks for a one-call preparation;
 * our loops need none, so it changes nothing. */
void multiplyCsrVec64(ZLV_context *ctx, int base, int makeHandle, const ZLV_csr64_matrix *A,
                      const double *x, double *y);
void multiplyCsrTransVec64(ZLV_context *ctx, int base, int makeHandle,
                           const ZLV_csr64_matrix *A, const double *x, double *y);
void multiplyCsrSymVec64(ZLV_context *ctx, int base, int makeHandle, const ZLV_csr64_matrix *H,
                         const double *x, double *y);

/* ---- Coordinate products ------------------------------------------------ */

/* y[m] = A x over the entries whose row lies in range. */
void multiplyCooVec(ZLV_context *ctx, int base, int32_t m, const ZLV_coo_matrix *A,
                    const double *x, double *y);
/* y[n] = A^T x[m] over the entries whose row lies in range. */
void multiplyCooTransVec(ZLV_context *ctx, int base, int32_t n, int32_t m,
                         const ZLV_coo_matrix *A, const double *x, double *y);
void multiplyCooTransVec64(ZLV_context *ctx, int base, int32_t n, int32_t m,
                           const ZLV_coo64_matrix *A, const double *x, double *y);
/* y[n] = H x, one triangle stored; no range test. */
void multiplyCooSymVec(ZLV_context *ctx, int base, int32_t n, const ZLV_coo_matrix *H,
                       const double *x, double *y);
/* y += H x; y is not cleared. */
void addCooSymVec(ZLV_context *ctx, int base, const ZLV_coo_matrix *H, const double *x,
                  double *y);

/* ---- Sums of square matrices -------------------------------------------- */
/* A and B: 0-based, n x n, entries grouped by row in increasing row order
 * (any order within a row). mode 0 writes the pattern, 1 the values, 2
 * both; the pattern lists each row's columns in order of first appearance
 * (A's entries, then B's), so values written later with mode 1 line up
 * with a pattern written earlier with mode 0. All return 0. */

int countUnionNonzeros(ZLV_context *ctx, int32_t n, const ZLV_coo_matrix *A,
                       const ZLV_coo_matrix *B, int64_t *nnzC);
/* C in coordinate form; nnzC from countUnionNonzeros. */
int addSparseMatrices(ZLV_context *ctx, int mode, int32_t n, const ZLV_coo_matrix *A,
                      const ZLV_coo_matrix *B, int64_t nnzC, ZLV_coo_matrix *C);
/* C in compressed rows: rowStart (n + 1), colIndex and values. */
int addSparseMatrices64(ZLV_context *ctx, int mode, int32_t n, const ZLV_coo_matrix *A,
                        const ZLV_coo_matrix *B, int64_t nnzC, ZLV_csr64_matrix *C);

/* ---- A^T D A ------------------------------------------------------------ */
/* A: 0-based m x n compressed rows (values not read by the count). The
 * result is the upper triangle (row <= column) of the n x n product in
 * coordinate form, row by row with the columns of each row ascending; the
 * pattern (mode 0) and the values (mode 1) land at identical positions.
 * Status 0, or -1 when A's structure is not valid (row starts decreasing,
 * a column outside [0, n)); nothing is written then. */

int countATANonzeros(ZLV_context *ctx, const ZLV_csr64_matrix *A, int64_t *nnzC);
/* D holds m weights, or is NULL for A^T A. C needs room for the count. */
int multiplyATDA(ZLV_context *ctx, int mode, const ZLV_csr64_matrix *A, const double *D,
                 ZLV_coo_matrix *C);

/* ---- A A^T ---------------------------------------------------------------- */
/* A: 0-based m x n compressed rows, every column in [0, n). The upper
 * triangle of the m x m product holds every diagonal position, also of an
 * empty row, and each pair i < j of rows that share a column. */

/* The number of positions of that upper triangle; the columns of each row
 * must ascend (repeats allowed). */
int64_t countAATNonzeros(ZLV_context *ctx, const ZLV_csr_matrix *A);
/* Writes those positions (row i, column j) into rows and cols, i
 * increasing and, within a row, j increasing from i; returns their
 * number. */
int64_t formAATPattern(ZLV_context *ctx, const ZLV_csr_matrix *A, int32_t *rows, int32_t *cols);
/* The upper triangle of A A^T in coordinate form, rows increasing; within
 * row i the diagonal first, then the rows j > i in the order the walk over
 * row i's entries (and each column's rows, ascending) meets them. mode 1
 * writes the values sum_c A(i,c) A(j,c), any other mode the pattern; the
 * two line up position by position. C needs room for countAATNonzeros. */
void multiplyAAT(ZLV_context *ctx, int mode, const ZLV_csr_matrix *A, ZLV_coo_matrix *C);

/* ---- Upper parts of stored matrices -------------------------------------- */

/* Copies the entries with column >= row of a wide coordinate matrix, in
 * their order, into C's 32-bit row and column arrays and its values;
 * returns their number. */
int64_t selectUpperCoo(ZLV_context *ctx, const ZLV_coo64_matrix *A, ZLV_coo_matrix *C);
/* For a 0-based square matrix in compressed rows: the pattern of its
 * entries with column > row, row by row in stored order, in the 1-based
 * storage the incomplete Cholesky factorization reads (upperStart[0] = 1,
 * nRows + 1 starts; columns counted from 1). Returns the count plus one,
 * that is upperStart[nRows]. */
int64_t buildStrictUpperPattern(ZLV_context *ctx, const ZLV_csr_matrix *A, int64_t *upperStart,
                                int32_t *upperCol);
/* The values of those entries, at the positions of that pattern. */
void copyStrictUpperValues(ZLV_context *ctx, const ZLV_csr_matrix *A, double *upperValues);

/* ---- Debug printing ------------------------------------------------------ */

/* A rule line, one line "row=.., col=.., val=.." per entry, the rule again. */
void printCooMatrix(ZLV_context *ctx, const ZLV_coo_matrix *A);
/* A rule line, the values "%1.6f " in lines of lineLength (all on one line
 * when lineLength < 1), the rule again. */
void printDenseMatrix(ZLV_context *ctx, int64_t count, const double *values, int32_t lineLength);

/* Two reserved entry points of the sparse layer: one does nothing, the
 * other returns 0. */
void sparseReservedNoop(ZLV_context *ctx);
int sparseReservedStatus(ZLV_context *ctx);

/* ---- Least squares ------------------------------------------------------ */

/* g[lsq_n] = J^T r for the instance's residual Jacobian and residuals;
 * entries whose residual lies outside [0, numRsds) are skipped. */
void computeLsqGradient(ZLV_context *ctx, double *g);

#endif /* ZLV_SPARSE_H */
