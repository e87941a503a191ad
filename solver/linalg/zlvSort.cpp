/* zlvSort.cpp -- quicksorts, counting sorts and coordinate-matrix sorts. */
#include "linalg/zlvSort.h"

#include <algorithm>
#include <utility>

#include "context/zlvMemory.h"

namespace {

/* Hoare partition around the key at lo. The scan from the right stops at a
 * key not above the pivot, the scan from the left at a key not below it, so
 * runs of equal keys are swapped pairwise from both ends inwards. */
template <class Key>
int32_t hoarePartition(Key *keys, int32_t *carried, int32_t lo, int32_t hi)
{
    const Key pivot = keys[lo];
    int64_t i = static_cast<int64_t>(hi) + 1;
    int64_t j = static_cast<int64_t>(lo) - 1;
    for (;;) {
        do i--; while (keys[i] > pivot);
        do j++; while (keys[j] < pivot);
        if (j >= i) return static_cast<int32_t>(i);
        std::swap(keys[i], keys[j]);
        if (carried != nullptr) std::swap(carried[i], carried[j]);
    }
}

/* The two parts of a partition are disjoint, so their order does not change
 * the result; recursing into the smaller one bounds the stack depth by log n. */
template <class Key>
void hoareSort(Key *keys, int32_t *carried, int32_t lo, int32_t hi)
{
    while (lo < hi) {
        const int32_t split = hoarePartition(keys, carried, lo, hi);
        if (split - lo < hi - split) {
            hoareSort(keys, carried, lo, split);
            lo = split + 1;
        } else {
            hoareSort(keys, carried, split + 1, hi);
            hi = split;
        }
    }
}

/* Stable counting sort of keys first .. first + numValues - 1. Buckets are
 * filled from their ends while the keys are taken last to first, which keeps
 * equal keys in input order and leaves each bucket entry at its start. */
template <class Key, class Perm, class Bucket, class Count>
void countingSortCore(const Key *keys, Key *sortedKeys, Perm *perm, Bucket *buckets,
                      int32_t numValues, Count count, Key first)
{
    for (int32_t v = 0; v < numValues; v++) buckets[v] = 0;
    for (Count t = 0; t < count; t++) buckets[keys[t] - first]++;
    for (int32_t v = 1; v < numValues; v++) buckets[v] += buckets[v - 1];
    for (Count t = count - 1; t >= 0; t--) {
        Bucket &entry = buckets[keys[t] - first];
        const Bucket e = entry;
        sortedKeys[e - 1] = keys[t];
        if (perm != nullptr) perm[e - 1] = static_cast<Perm>(t);
        entry = e - 1;
    }
}

/* Work arrays of one coordinate sort; released however the sort ends. */
struct TripletWork {
    int32_t *keys = nullptr;
    int64_t *firstPerm = nullptr;
    int64_t *buckets = nullptr;
    int64_t *starts = nullptr;
    double *values = nullptr;
    ~TripletWork()
    {
        freeIntArray(&keys);
        freeLongArray(&firstPerm);
        freeLongArray(&buckets);
        freeLongArray(&starts);
        freeDoubleArray(&values);
    }
};

/* Sorts by `primary`, then `secondary`, both stable. */
void sortTriplets(ZLV_context *ctx, int mergeDuplicates, int32_t numPrimary, int32_t numSecondary,
                  int64_t *nnzInOut, int32_t *primary, int32_t *secondary, double *values,
                  int64_t *newPosition)
{
    const int64_t nnz = *nnzInOut;
    if (nnz < 2) return;

    TripletWork work;
    allocIntArray(ctx, &work.keys, static_cast<uint64_t>(nnz));
    allocLongArray(ctx, &work.firstPerm, static_cast<uint64_t>(nnz));
    allocLongArray(ctx, &work.buckets,
                   static_cast<uint64_t>(std::max(std::max(numPrimary, numSecondary), 1)));
    allocLongArray(ctx, &work.starts, static_cast<uint64_t>(numPrimary) + 1);
    /* Taken before anything moves, so a failure leaves the triplets intact. */
    if (values != nullptr) allocDoubleArray(ctx, &work.values, static_cast<uint64_t>(nnz));

    /* First pass: by the secondary key. */
    countingSortIntLong(secondary, work.keys, work.firstPerm, work.buckets, numSecondary, nnz);

    /* Second pass: primary keys in first-pass order, dealt into their buckets
     * from the front so the secondary order survives inside each bucket. */
    int32_t *keys = work.keys;
    int64_t *starts = work.starts;
    for (int64_t s = 0; s < nnz; s++) keys[s] = primary[work.firstPerm[s]];
    for (int32_t r = 0; r <= numPrimary; r++) starts[r] = 0;
    for (int64_t s = 0; s < nnz; s++) starts[keys[s] + 1]++;
    for (int32_t r = 0; r < numPrimary; r++) starts[r + 1] += starts[r];
    for (int64_t s = 0; s < nnz; s++) newPosition[work.firstPerm[s]] = starts[keys[s]]++;

    /* Move every entry to its slot. */
    for (int64_t k = 0; k < nnz; k++) keys[newPosition[k]] = primary[k];
    std::copy(keys, keys + nnz, primary);
    for (int64_t k = 0; k < nnz; k++) keys[newPosition[k]] = secondary[k];
    std::copy(keys, keys + nnz, secondary);
    if (values != nullptr) {
        for (int64_t k = 0; k < nnz; k++) work.values[newPosition[k]] = values[k];
        std::copy(work.values, work.values + nnz, values);
    }

    if (mergeDuplicates && values != nullptr) {
        int64_t last = 0;
        for (int64_t s = 1; s < nnz; s++) {
            if (primary[s] == primary[last] && secondary[s] == secondary[last]) {
                values[last] += values[s];
            } else {
                last++;
                primary[last] = primary[s];
                secondary[last] = secondary[s];
                values[last] = values[s];
            }
        }
        *nnzInOut = last + 1;
    }
}

} // namespace

void quickSortDoubleInt(double *sortKeys, int32_t *carried, int32_t lo, int32_t hi)
{
    hoareSort(sortKeys, carried, lo, hi);
}

void quickSortIntInt(int32_t *sortKeys, int32_t *carried, int32_t lo, int32_t hi)
{
    hoareSort(sortKeys, carried, lo, hi);
}

void quickSortDouble(double *sortKeys, int32_t lo, int32_t hi)
{
    hoareSort<double>(sortKeys, nullptr, lo, hi);
}

void quickSortInt(int32_t *sortKeys, int32_t lo, int32_t hi)
{
    hoareSort<int32_t>(sortKeys, nullptr, lo, hi);
}

int32_t partitionDoubleInt(double *sortKeys, int32_t *carried, int32_t lo, int32_t hi)
{
    return hoarePartition(sortKeys, carried, lo, hi);
}

int32_t partitionIntInt(int32_t *sortKeys, int32_t *carried, int32_t lo, int32_t hi)
{
    return hoarePartition(sortKeys, carried, lo, hi);
}

int32_t partitionDouble(double *sortKeys, int32_t lo, int32_t hi)
{
    return hoarePartition<double>(sortKeys, nullptr, lo, hi);
}

int32_t partitionInt(int32_t *sortKeys, int32_t lo, int32_t hi)
{
    return hoarePartition<int32_t>(sortKeys, nullptr, lo, hi);
}

void countingSortLong(ZLV_context *, const int64_t *sortKeys, int64_t *sortedKeys,
                      int64_t *sortPerm, int64_t *bucketStarts, int32_t numValues, int64_t count)
{
    countingSortCore<int64_t, int64_t, int64_t, int64_t>(sortKeys, sortedKeys, sortPerm,
                                                         bucketStarts, numValues, count, 1);
}

void countingSortIntOneBased(ZLV_context *, const int32_t *sortKeys, int32_t *sortedKeys,
                             int32_t *sortPerm, int32_t *bucketStarts, int32_t numValues,
                             int32_t count)
{
    countingSortCore<int32_t, int32_t, int32_t, int32_t>(sortKeys, sortedKeys, sortPerm,
                                                         bucketStarts, numValues, count, 1);
}

void countingSortInt(const int32_t *sortKeys, int32_t *sortedKeys, int32_t *sortPerm,
                     int32_t *bucketStarts, int32_t numValues, int32_t count)
{
    countingSortCore<int32_t, int32_t, int32_t, int32_t>(sortKeys, sortedKeys, sortPerm,
                                                         bucketStarts, numValues, count, 0);
}

void countingSortIntLong(const int32_t *sortKeys, int32_t *sortedKeys, int64_t *sortPerm,
                         int64_t *bucketStarts, int32_t numValues, int64_t count)
{
    countingSortCore<int32_t, int64_t, int64_t, int64_t>(sortKeys, sortedKeys, sortPerm,
                                                         bucketStarts, numValues, count, 0);
}

void sortTripletsByRow(ZLV_context *ctx, int mergeDuplicates, int32_t numRows, int32_t numCols,
                       int64_t *nnz, int32_t *rowIndices, int32_t *colIndices, double *values,
                       int64_t *newPosition)
{
    sortTriplets(ctx, mergeDuplicates, numRows, numCols, nnz, rowIndices, colIndices, values,
                 newPosition);
}

void sortTripletsByColumn(ZLV_context *ctx, int mergeDuplicates, int32_t numRows, int32_t numCols,
                          int64_t *nnz, int32_t *rowIndices, int32_t *colIndices, double *values,
                          int64_t *newPosition)
{
    sortTriplets(ctx, mergeDuplicates, numCols, numRows, nnz, colIndices, rowIndices, values,
                 newPosition);
}
