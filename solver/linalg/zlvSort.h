/*
 * zlvSort.h -- quicksorts of key arrays (optionally carrying a second array),
 * stable counting sorts that return the permutation and bucket starts, and
 * the two-pass sorts of coordinate matrices.
 *
 * Quicksort ranges lo..hi are inclusive. Counting-sort outputs: sortedKeys[t]
 * is the t-th key in ascending order, sortPerm[t] its input position, and
 * bucketStarts[v] the number of keys below value v. Keys must lie in range;
 * the counting sorts neither allocate nor check.
 */
#ifndef ZLV_SORT_H
#define ZLV_SORT_H

#include <stdint.h>

#include "context/zlvContext.h"

void quickSortDoubleInt(double *sortKeys, int32_t *carried, int32_t lo, int32_t hi);
void quickSortIntInt(int32_t *sortKeys, int32_t *carried, int32_t lo, int32_t hi);
void quickSortDouble(double *sortKeys, int32_t lo, int32_t hi);
void quickSortInt(int32_t *sortKeys, int32_t lo, int32_t hi);

/* One Hoare partition step around the key at lo; returns the split index. */
int32_t partitionDoubleInt(double *sortKeys, int32_t *carried, int32_t lo, int32_t hi);
int32_t partitionIntInt(int32_t *sortKeys, int32_t *carried, int32_t lo, int32_t hi);
int32_t partitionDouble(double *sortKeys, int32_t lo, int32_t hi);
int32_t partitionInt(int32_t *sortKeys, int32_t lo, int32_t hi);

/* Keys 1 .. numValues (bucketStarts[v - 1] belongs to value v). */
void countingSortLong(ZLV_context *ctx, const int64_t *sortKeys, int64_t *sortedKeys,
                      int64_t *sortPerm, int64_t *bucketStarts, int32_t numValues, int64_t count);
void countingSortIntOneBased(ZLV_context *ctx, const int32_t *sortKeys, int32_t *sortedKeys,
                             int32_t *sortPerm, int32_t *bucketStarts, int32_t numValues,
                             int32_t count);
/* Keys 0 .. numValues - 1. */
void countingSortInt(const int32_t *sortKeys, int32_t *sortedKeys, int32_t *sortPerm,
                     int32_t *bucketStarts, int32_t numValues, int32_t count);
/* sortPerm may be NULL. */
void countingSortIntLong(const int32_t *sortKeys, int32_t *sortedKeys, int64_t *sortPerm,
                         int64_t *bucketStarts, int32_t numValues, int64_t count);

/* Stable sort of a 0-based coordinate matrix by rows then columns (or by
 * columns then rows). newPosition[k] receives the slot of input entry k.
 * With mergeDuplicates and values, equal (row, column) runs are summed into
 * their first entry and *nnz shrinks; newPosition keeps the unmerged slots.
 * values may be NULL. Nothing happens when *nnz < 2. */
void sortTripletsByRow(ZLV_context *ctx, int mergeDuplicates, int32_t numRows, int32_t numCols,
                       int64_t *nnz, int32_t *rowIndices, int32_t *colIndices, double *values,
                       int64_t *newPosition);
void sortTripletsByColumn(ZLV_context *ctx, int mergeDuplicates, int32_t numRows, int32_t numCols,
                          int64_t *nnz, int32_t *rowIndices, int32_t *colIndices, double *values,
                          int64_t *newPosition);

#endif /* ZLV_SORT_H */
