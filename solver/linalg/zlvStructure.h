/*
 * zlvStructure.h -- sparse structure assembly (triplets to compressed rows
 * or columns, symmetric expansion), the cut hash, in-place edits of index
 * and pointer arrays, debug dumps of matrices and vectors, and a small
 * bounded integer stack.
 *
 * Compressed forms: starts are 64-bit and 0-based (one per row or column
 * plus one), the other index of each entry is 32-bit, and a 64-bit position
 * map relates compressed positions to the input order.
 */
#ifndef ZLV_STRUCTURE_H
#define ZLV_STRUCTURE_H

#include <stdint.h>

#include "context/zlvContext.h"

/* ---- Triplet conversions ---------------------------------------------- */

/* Compressed rows; srcPos[p] is the input position of the entry placed at
 * p. Rows keep their entries in input order unless sortFlag is set, which
 * sorts each row by column (stably). dupCheck reports neighbouring equal
 * columns without changing the structure. */
void tripletsToCompressed(ZLV_context *ctx, int32_t sortFlag, int32_t dupCheck, int32_t nRows,
                          int32_t nCols, int64_t nnz, const int64_t *rowIdx,
                          const int64_t *colIdx, int64_t *nnzOut, int64_t *rowStarts,
                          int32_t *colsOut, int64_t *srcPos);
/* The same compressed by columns. */
void tripletsToCompressedByCols(ZLV_context *ctx, int32_t sortFlag, int32_t dupCheck,
                                int32_t nRows, int32_t nCols, int64_t nnz, const int64_t *rowIdx,
                                const int64_t *colIdx, int64_t *nnzOut, int32_t *rowsOut,
                                int64_t *colStarts, int64_t *srcPos);
/* Compressed rows with columns increasing in every row; dstPos[k] is the
 * compressed position of input entry k. spare is not read. */
void tripletsToCompressedSorted(ZLV_context *ctx, int32_t spare, int32_t dupFatal, int32_t nRows,
                                int32_t nCols, int64_t nnz, const int32_t *rowIdx,
                                const int32_t *colIdx, int64_t *nnzOut, int64_t *rowStarts,
                                int32_t *colsOut, int64_t *dstPos);
void tripletsToCompressedSortedByCols(ZLV_context *ctx, int32_t spare, int32_t dupFatal,
                                      int32_t nRows, int32_t nCols, int64_t nnz,
                                      const int32_t *rowIdx, const int32_t *colIdx,
                                      int64_t *nnzOut, int32_t *rowsOut, int64_t *colStarts,
                                      int64_t *dstPos);

/* ---- Symmetric expansion ---------------------------------------------- */

/* From the compressed rows of one triangle (row i: rowCount[i] entries from
 * rowStarts[i], its diagonal once) the rows of the whole matrix:
 * fullCount[i] entries each from fullRowStarts[i] (n + 1 starts). */
void expandSymmetricStructure(ZLV_context *ctx, int32_t n, const int32_t *rowCount,
                              const int64_t *rowStarts, const int32_t *colIdx,
                              int32_t *fullCount, int64_t *fullRowStarts, int32_t *fullCols);
/* Places the 8-byte values (doubles or pointers) of the triangle (rows
 * rowStarts[i] .. rowStarts[i + 1] - 1) where expandSymmetricStructure
 * places their entries. */
void expandSymmetricValues(ZLV_context *ctx, int32_t n, const int64_t *rowStarts,
                           const int32_t *colIdx, const void *values,
                           const int64_t *fullRowStarts, void *fullValues);

/* ---- Cut hashing ------------------------------------------------------ */

/* Order-independent hash of a cut, invariant under a common positive
 * scaling; n itself when n <= 0; -1 (after a message) when the largest
 * coefficient is 0. */
int64_t hashCut(ZLV_context *ctx, int32_t n, const int32_t *idx, const double *coef);
/* 16 bits of truncated mantissa above 16 bits of binary exponent. */
uint32_t quantizeCutValue(double v);

/* ---- Array editing ---------------------------------------------------- */

/* values[i] -= 1 for i in [from, to) with values[i] > c. */
void decrementIndicesAbove(int32_t from, int32_t to, int32_t c, int32_t *values);
/* Exchanges the adjacent blocks values[start .. start + b - a] and the
 * c - b entries after it, in place; nothing when b < a or c <= b. */
void rotateIntRange(int32_t *values, int32_t a, int32_t b, int32_t c, int32_t start);
void rotatePtrRange(void **values, int32_t a, int32_t b, int32_t c, int32_t start);
/* p[b] moves to p[a], p[a .. b-1] up by one; nothing when a >= b. */
void shiftPtrRangeUp(int32_t a, int32_t b, void **p);
/* p[a-1] moves to p[b-1], p[a .. b-1] down by one; nothing when a >= b. */
void shiftPtrRangeDown(int32_t a, int32_t b, void **p);

/* ---- Debug dumps ------------------------------------------------------ */
/* Each creates or truncates path, writes, closes. oneBased 1: indices and
 * starts are 1-based (printed 0-based); 0: 0-based; else the file stays
 * empty. A file that cannot be opened is skipped silently. Arguments named
 * unused* are not read. */
void writeCscMatrix(ZLV_context *unusedCtx, int32_t unusedRows, int64_t unusedNnz, int32_t nCols,
                    const double *values, const int32_t *rowIdx, const int64_t *colStarts,
                    const char *path, int32_t oneBased);
void writeCsrMatrix(ZLV_context *unusedCtx, int32_t unusedCols, int32_t nRows, int64_t unusedNnz,
                    const double *values, const int64_t *rowStarts, const int32_t *colIdx,
                    const char *path, int32_t oneBased);
void writeTriplets(ZLV_context *unusedCtx, int64_t nnz, int32_t unusedRows, int32_t unusedCols,
                   const double *values, const int32_t *rowIdx, const int32_t *colIdx,
                   const char *path, int32_t oneBased);
void writeVector(ZLV_context *unusedCtx, int32_t n, const double *values, const char *path);

/* ---- Bounded integer stack -------------------------------------------- */

struct ZLV_int_stack {
    ZLV_context *context; /* for allocation */
    int32_t *items;       /* capacity entries */
    int32_t capacity;
    int32_t top;          /* index of the top item, -1 when empty */
};

ZLV_int_stack *newIntStack(ZLV_context *ctx, int32_t capacity);
void freeIntStack(ZLV_int_stack *stack);
/* 0, or -1 when full, -2 for a NULL stack. */
int32_t pushIntStack(int32_t value, ZLV_int_stack *stack);
/* The top value, or -1 when empty, -2 for a NULL stack. */
int32_t popIntStack(ZLV_int_stack *stack);
int32_t intStackSize(const ZLV_int_stack *stack);

#endif /* ZLV_STRUCTURE_H */
