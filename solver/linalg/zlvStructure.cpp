/* zlvStructure.cpp -- sparse structure assembly, the cut hash, index and
 * pointer array edits, debug dumps and the bounded integer stack. */
#include "linalg/zlvStructure.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvSort.h"
#include "linalg/zlvVector.h"

namespace {

/* Work arrays freed on every way out, the out-of-memory unwind included. */
struct IntWork {
    // Starting at null gives the destructor a defined pointer even when the allocation unwinds
    // before setting it. Keep these holders as plain locals: a copy would hand the same array to
    // two destructors.
    int32_t *p = nullptr;
    ~IntWork() { freeIntArray(&p); }
};
struct LongWork {
    int64_t *p = nullptr;
    ~LongWork() { freeLongArray(&p); }
};

inline int64_t larger(int64_t a, int64_t b) { return a > b ? a : b; }

/* Compresses triplets along the major index (rows for compressed rows,
 * columns for compressed columns); the minor index goes to minorOut. */
void compressTriplets(ZLV_context *ctx, int32_t sortFlag, int32_t dupCheck, int32_t nMajor,
                      int32_t nMinor, int64_t nnz, const int64_t *majorIdx,
                      const int64_t *minorIdx, int64_t *nnzOut, int64_t *starts,
                      int32_t *minorOut, int64_t *srcPos)
{
    // Negative dimensions are treated as zero, so the sizes cast to unsigned below cannot wrap
    // into huge requests.
    const int32_t nMajorUsed = nMajor > 0 ? nMajor : 0;
    const int32_t nMinorUsed = nMinor > 0 ? nMinor : 0;
    IntWork count;
    // One array serves as line counter, fill cursor and later as the sort's buckets, hence the
    // larger of the two dimensions.
    allocIntArray(ctx, &count.p, static_cast<uint64_t>(larger(nMajorUsed, nMinorUsed)));

    // No clearing pass comes first, so this tally relies on allocIntArray handing out zeroed
    // memory. Major indices must lie in 0 .. nMajor - 1, since they index the array directly.
    for (int64_t k = 0; k < nnz; k++) count.p[static_cast<int32_t>(majorIdx[k])]++;
    starts[0] = 0;
    for (int32_t r = 0; r < nMajorUsed; r++) starts[r + 1] = starts[r] + count.p[r];
    // From here count[r] is the number of entries already placed in line r, so it has to restart
    // from zero.
    zeroIntVector(ctx, nMajorUsed, count.p);

    // Entries are appended to their lines in input order. Rows {1, 0, 1} with columns {2, 0, 1}
    // give starts {0, 1, 3}, columns {0, 2, 1} and srcPos {1, 0, 2}.
    for (int64_t k = 0; k < nnz; k++) {
        const int32_t r = static_cast<int32_t>(majorIdx[k]);
        const int64_t p = starts[r] + count.p[r];
        minorOut[p] = static_cast<int32_t>(minorIdx[k]);
        srcPos[p] = k;
        count.p[r]++;
    }

    if (sortFlag != 0) {
        /* The per-row work arrays hold one row at a time. A row normally
         * holds each column at most once, but repeated pairs can make it
         * longer than nMinor, so they are sized for the longest row too. */
        int64_t longest = 0;
        for (int32_t r = 0; r < nMajorUsed; r++) longest = larger(longest, starts[r + 1] - starts[r]);
        const uint64_t workSize = static_cast<uint64_t>(larger(nMinorUsed, longest));
        IntWork keys, perm;
        LongWork positions;
        allocIntArray(ctx, &keys.p, workSize);
        allocIntArray(ctx, &perm.p, workSize);
        allocLongArray(ctx, &positions.p, workSize);
        for (int32_t r = 0; r < nMajorUsed; r++) {
            const int64_t first = starts[r];
            const int64_t len = starts[r + 1] - first;
            if (len < 2) continue;
            int32_t *row = minorOut + first;
            bool ordered = true;
            // Equal neighbours count as ordered. This scan spares lines that are already sorted
            // the copy and the counting sort.
            for (int64_t t = 1; t < len && ordered; t++) ordered = row[t - 1] <= row[t];
            if (ordered) continue;
            /* The counting sort's bucket starts reuse the count array,
             * which has at least nMinor entries and is no longer needed. */
            copyIntVector64(ctx, len, row, 1, keys.p, 1);
            // The sort reads the copy in keys and writes the ordered indices back over the line,
            // while perm[t] tells which old slot of the line landed in slot t.
            countingSortInt(keys.p, row, perm.p, count.p, nMinorUsed, static_cast<int32_t>(len));
            // The old source positions are saved first because the next loop overwrites them in
            // permuted order. Columns {2, 1} from inputs {0, 2} get perm {1, 0}, so srcPos becomes
            // {2, 0}.
            copyLongVector(ctx, len, srcPos + first, 1, positions.p, 1);
            for (int64_t t = 0; t < len; t++) srcPos[first + t] = positions.p[perm.p[t]];
        }
    }

    // Only neighbours are compared, so repeats that are apart in an unsorted line go unreported.
    // Three equal neighbours give two messages.
    if (dupCheck != 0 && nMajor > 0) {
        for (int32_t r = 0; r < nMajor; r++)
            for (int64_t p = starts[r] + 1; p < starts[r + 1]; p++)
                if (minorOut[p] == minorOut[p - 1]) printMessage(ctx, "TBD: Handle Duplicate entry!\n");
    }
    *nnzOut = nnz;
}

/* Compresses triplets along the major index with the minor indices of each
 * major line increasing: one counting sort by the minor index, then a
 * stable placement into the lines. */
void compressTripletsSorted(ZLV_context *ctx, int32_t dupFatal, int32_t nMajor, int32_t nMinor,
                            int64_t nnz, const int32_t *majorIdx, const int32_t *minorIdx,
                            int64_t *nnzOut, int64_t *starts, int32_t *minorOut, int64_t *dstPos)
{
    const int32_t nMajorUsed = nMajor > 0 ? nMajor : 0;
    const int32_t nMinorUsed = nMinor > 0 ? nMinor : 0;
    IntWork sortedKeys;
    LongWork perm, buckets, count;
    // Clamping at zero matters because a negative nnz would turn into an enormous unsigned size.
    allocIntArray(ctx, &sortedKeys.p, static_cast<uint64_t>(larger(nnz, 0)));
    allocLongArray(ctx, &perm.p, static_cast<uint64_t>(larger(nnz, 0)));
    allocLongArray(ctx, &buckets.p, static_cast<uint64_t>(nMinorUsed));
    allocLongArray(ctx, &count.p, static_cast<uint64_t>(nMajorUsed));

    // After this, sortedKeys holds the minor indices in increasing order and perm[t] the input
    // position of the t-th of them. Minor indices must lie in 0 .. nMinor - 1 to hit a bucket.
    countingSortIntLong(minorIdx, sortedKeys.p, perm.p, buckets.p, nMinorUsed, nnz);
    zeroLongVector64(ctx, nMajorUsed, count.p);
    for (int64_t k = 0; k < nnz; k++) count.p[majorIdx[k]]++;
    // With no major lines, starts is left untouched, not even starts[0] is written.
    if (nMajor >= 1) {
        starts[0] = 0;
        for (int32_t r = 0; r < nMajor; r++) starts[r + 1] = starts[r] + count.p[r];
    }
    zeroLongVector64(ctx, nMajorUsed, count.p);

    // Visiting entries by increasing minor index and appending each to its line leaves every line
    // sorted without a sort per line. Input pairs (1,0), (0,2), (0,1) are visited as 0, 2, 1 and
    // end with minorOut {1, 2, 0} and dstPos {2, 1, 0}.
    for (int64_t t = 0; t < nnz; t++) {
        const int64_t k = perm.p[t];
        const int32_t r = majorIdx[k];
        const int64_t p = starts[r] + count.p[r];
        // The map runs from input to compressed position, the opposite direction to srcPos in
        // compressTriplets.
        dstPos[k] = p;
        minorOut[p] = sortedKeys.p[t];
        count.p[r]++;
    }
    *nnzOut = nnz;

    /* Repeated pairs are reported once; the structure keeps them. */
    if (dupFatal != 0) {
        for (int32_t r = 0; r < nMajor; r++) {
            for (int64_t p = starts[r] + 1; p < starts[r + 1]; p++) {
                // The lines are sorted here, so equal minor indices are always adjacent and
                // comparing neighbours finds any repeat.
                if (minorOut[p] == minorOut[p - 1]) {
                    printMessage(ctx, "TBD: Add handling for duplicate entries (%lld/%lld)\n",
                                 static_cast<long long>(p - 1), static_cast<long long>(p));
                    return;
                }
            }
        }
    }
}

/* Exchanges two adjacent blocks by cyclic moves: the range of d entries is
 * walked in gcd(s, d) cycles of stride s. */
template <class T>
void rotateRange(T *values, int32_t a, int32_t b, int32_t c, int32_t start)
{
    // Past this test s >= 1 and d > s, which the subtraction loop below needs to terminate. Only
    // the differences of a, b and c matter; the block's location comes from start.
    if (b < a || c <= b) return;
    const int32_t d = c - a + 1;
    const int32_t s = b - a + 1;
    int32_t x = s, y = d;
    while (x != y) {
        if (x > y)
            x -= y;
        else
            y -= x;
    }
    // Stepping by s modulo d splits the range into gcd(s, d) separate cycles, and the slots 0 ..
    // gcd - 1 each lie in a different one, so they serve as leaders.
    const int32_t cycles = x;
    T *range = values + start;
    for (int32_t leader = 0; leader < cycles; leader++) {
        // The leader's value is overwritten by the first move, so it is held back and stored in
        // the last slot of its cycle. With s = 2 and d = 5, A B C D E becomes C D E A B in a
        // single cycle.
        T saved = range[leader];
        int32_t j = leader;
        for (;;) {
            int32_t next = j + s;
            if (next >= d) next -= d;
            if (next == leader) break;
            range[j] = range[next];
            j = next;
        }
        range[j] = saved;
    }
}

FILE *openDump(const char *path)
{
    // A null path is handled like a failed open: the writers get a null handle and return without
    // output.
    return path != nullptr ? fopen(path, "w") : nullptr;
}

/* One compressed matrix: per line a header, then its entries. */
void writeCompressed(const char *label, int32_t nLines, const double *values,
                     const int32_t *other, const int64_t *starts, const char *path,
                     int32_t oneBased)
{
    FILE *f = openDump(path);
    if (f == nullptr) return;
    // The file is already open and truncated here, so any other oneBased value leaves it empty.
    if (oneBased == 0 || oneBased == 1) {
        const int64_t off = oneBased;
        for (int32_t c = 0; c < nLines; c++) {
            // Both bounds are shifted to 0-based, so p indexes values and other directly whichever
            // base the data uses. An empty line prints just its header.
            const int64_t first = starts[c] - off;
            const int64_t end = starts[c + 1] - off;
            fprintf(f, "%s %d, (%lld, %lld), \n", label, c, static_cast<long long>(first),
                    static_cast<long long>(end));
            for (int64_t p = first; p < end; p++) {
                const int32_t idx = static_cast<int32_t>(other[p] - off);
                if (p < end - 1)
                    fprintf(f, " (%d, %1.12f) ; ", idx, values[p]);
                else
                    fprintf(f, "(%d, %1.12f)\n", idx, values[p]);
            }
        }
    }
    fclose(f);
}

} // namespace

void tripletsToCompressed(ZLV_context *ctx, int32_t sortFlag, int32_t dupCheck, int32_t nRows,
                          int32_t nCols, int64_t nnz, const int64_t *rowIdx,
                          const int64_t *colIdx, int64_t *nnzOut, int64_t *rowStarts,
                          int32_t *colsOut, int64_t *srcPos)
{
    compressTriplets(ctx, sortFlag, dupCheck, nRows, nCols, nnz, rowIdx, colIdx, nnzOut,
                     rowStarts, colsOut, srcPos);
}

void tripletsToCompressedByCols(ZLV_context *ctx, int32_t sortFlag, int32_t dupCheck,
                                int32_t nRows, int32_t nCols, int64_t nnz, const int64_t *rowIdx,
                                const int64_t *colIdx, int64_t *nnzOut, int32_t *rowsOut,
                                int64_t *colStarts, int64_t *srcPos)
{
    // Columns take the major role: dimensions and index arrays are swapped, so colStarts gets
    // nCols + 1 entries and rowsOut the row indices.
    compressTriplets(ctx, sortFlag, dupCheck, nCols, nRows, nnz, colIdx, rowIdx, nnzOut,
                     colStarts, rowsOut, srcPos);
}

void tripletsToCompressedSorted(ZLV_context *ctx, int32_t, int32_t dupFatal, int32_t nRows,
                                int32_t nCols, int64_t nnz, const int32_t *rowIdx,
                                const int32_t *colIdx, int64_t *nnzOut, int64_t *rowStarts,
                                int32_t *colsOut, int64_t *dstPos)
{
    compressTripletsSorted(ctx, dupFatal, nRows, nCols, nnz, rowIdx, colIdx, nnzOut, rowStarts,
                           colsOut, dstPos);
}

void tripletsToCompressedSortedByCols(ZLV_context *ctx, int32_t, int32_t dupFatal,
                                      int32_t nRows, int32_t nCols, int64_t nnz,
                                      const int32_t *rowIdx, const int32_t *colIdx,
                                      int64_t *nnzOut, int32_t *rowsOut, int64_t *colStarts,
                                      int64_t *dstPos)
{
    // The same swap as in the unsorted variant; rows come out increasing within each column.
    compressTripletsSorted(ctx, dupFatal, nCols, nRows, nnz, colIdx, rowIdx, nnzOut, colStarts,
                           rowsOut, dstPos);
}

void expandSymmetricStructure(ZLV_context *ctx, int32_t n, const int32_t *rowCount,
                              const int64_t *rowStarts, const int32_t *colIdx,
                              int32_t *fullCount, int64_t *fullRowStarts, int32_t *fullCols)
{
    if (n < 1) {
        if (n == 0) fullRowStarts[0] = 0;
        return;
    }
    /* Each off-diagonal entry (i, j) also appears as (j, i). Counting the
     * mirrored entries directly equals "column count minus the diagonal"
     * when every row holds its diagonal once, and stays exact when one
     * does not, so the full rows never spill into each other. */
    IntWork mirrored;
    // The counting below increments without clearing, so it depends on zeroed memory from the
    // allocator.
    allocIntArray(ctx, &mirrored.p, static_cast<uint64_t>(n));
    for (int32_t i = 0; i < n; i++)
        for (int64_t k = rowStarts[i]; k < rowStarts[i] + rowCount[i]; k++)
            if (colIdx[k] != i) mirrored.p[colIdx[k]]++;
    // Sizes come before placement because a row's start depends on the full length of all rows
    // before it. Upper rows {0, 1} and {1} have mirrored counts {0, 1}, full counts {2, 2} and
    // starts {0, 2, 4}.
    fullRowStarts[0] = 0;
    for (int32_t i = 0; i < n; i++) {
        fullCount[i] = rowCount[i] + mirrored.p[i];
        fullRowStarts[i + 1] = fullRowStarts[i] + fullCount[i];
    }

    // fullCount is reused as the fill cursor and climbs back to the same totals by the end of the
    // loop.
    zeroIntVector(ctx, n, fullCount);
    for (int32_t i = 0; i < n; i++) {
        for (int64_t k = rowStarts[i]; k < rowStarts[i] + rowCount[i]; k++) {
            const int32_t j = colIdx[k];
            // In the example above this pass produces fullCols {0, 1, 0, 1}. If the input rows of
            // one triangle are sorted, the full rows come out sorted too.
            fullCols[fullRowStarts[i] + fullCount[i]++] = j;
            if (j != i) fullCols[fullRowStarts[j] + fullCount[j]++] = i;
        }
    }
}

void expandSymmetricValues(ZLV_context *ctx, int32_t n, const int64_t *rowStarts,
                           const int32_t *colIdx, const void *values,
                           const int64_t *fullRowStarts, void *fullValues)
{
    if (n < 1) return;
    const unsigned char *from = static_cast<const unsigned char *>(values);
    unsigned char *to = static_cast<unsigned char *>(fullValues);
    IntWork fill;
    allocIntArray(ctx, &fill.p, static_cast<uint64_t>(n));
    // This walk must visit entries in the same order as expandSymmetricStructure, since matching
    // cursors are all that ties a value to its column index. It takes row ends from rowStarts[i +
    // 1], so the two agree only when rowCount[i] spans the whole row.
    for (int32_t i = 0; i < n; i++) {
        for (int64_t k = rowStarts[i]; k < rowStarts[i + 1]; k++) {
            const int32_t j = colIdx[k];
            // Copying raw bytes lets the same routine move doubles or pointers unchanged.
            memcpy(to + 8 * (fullRowStarts[i] + fill.p[i]++), from + 8 * k, 8);
            if (j != i) memcpy(to + 8 * (fullRowStarts[j] + fill.p[j]++), from + 8 * k, 8);
        }
    }
}

uint32_t quantizeCutValue(double v)
{
    int e = 0;
    int32_t t = 0;
    // Converting an infinity or NaN to an integer is undefined, so non-finite values skip that
    // path and all share one code.
    if (std::isfinite(v)) {
        const double mantissa = std::frexp(v, &e);
        // The mantissa's magnitude is 0 or in [0.5, 1), so t stays within 16 signed bits. For 1.0,
        // frexp gives 0.5 and exponent 1, hence t = 16384 and the code 0x40000001.
        t = static_cast<int32_t>(std::trunc(mantissa * 32768.0));
    } else {
        /* No exponent of a finite double comes near this one. */
        e = 0x7fff;
    }
    // Going through unsigned keeps the shift defined for negative t, and the mask stops a negative
    // exponent from spilling into the mantissa half. 0.25 has exponent -1 and gives 0x4000ffff.
    return (static_cast<uint32_t>(t) << 16) + (static_cast<uint32_t>(e) & 0xffffu);
}

int64_t hashCut(ZLV_context *ctx, int32_t n, const int32_t *idx, const double *coef)
{
    if (n <= 0) return n;
    // The maximum is signed, not by magnitude: {-4, 2} is divided by 2, not by 4. The start value
    // is the most negative finite double.
    double largest = -1.7976931348623157e308;
    for (int32_t k = 0; k < n; k++)
        if (coef[k] > largest) largest = coef[k];
    if (std::fabs(largest) == 0.0) {
        printMessage(ctx, "ERROR : Max value in cut data is 0.\n");
        return -1;
    }
    // Dividing by the largest coefficient removes a common positive factor: {2, 4} and {1, 2} both
    // become {0.5, 1}. A tiny subnormal divisor can make scale infinite, which quantizeCutValue
    // accepts.
    const double scale = 1.0 / largest;
    uint64_t h = static_cast<uint64_t>(n);
    for (int32_t k = 0; k < n; k++) {
        const uint64_t code = quantizeCutValue(coef[k] * scale);
        const uint64_t term = (static_cast<uint64_t>(static_cast<int64_t>(idx[k])) +
                               0xe5fcc163aef32782ull) *
                              (code + 0xd37e9a1ce2148403ull);
        // Adding the terms makes the order of entries irrelevant. Each is below 2^32, so for n > 0
        // the total stays positive as int64_t and cannot be mistaken for the -1 error.
        h += term >> 32;
    }
    return static_cast<int64_t>(h);
}

void decrementIndicesAbove(int32_t from, int32_t to, int32_t c, int32_t *values)
{
    for (int32_t i = from; i < to; i++)
        if (values[i] > c) values[i] -= 1;
}

void rotateIntRange(int32_t *values, int32_t a, int32_t b, int32_t c, int32_t start)
{
    rotateRange(values, a, b, c, start);
}

void rotatePtrRange(void **values, int32_t a, int32_t b, int32_t c, int32_t start)
{
    rotateRange(values, a, b, c, start);
}

void shiftPtrRangeUp(int32_t a, int32_t b, void **p)
{
    if (a >= b) return;
    void *moving = p[b];
    // Runs from the top down so each pointer is read before its slot is overwritten. With a = 1
    // and b = 3, A B C D becomes A D B C.
    for (int32_t i = b; i > a; i--) p[i] = p[i - 1];
    p[a] = moving;
}

void shiftPtrRangeDown(int32_t a, int32_t b, void **p)
{
    if (a >= b) return;
    // Here the moved block starts at a - 1, so a must be at least 1, and p[b] is not touched. With
    // a = 1 and b = 3, A B C D becomes B C A D. shiftPtrRangeDown(a + 1, b + 1) undoes
    // shiftPtrRangeUp(a, b).
    void *moving = p[a - 1];
    for (int32_t i = a; i < b; i++) p[i - 1] = p[i];
    p[b - 1] = moving;
}

void writeCscMatrix(ZLV_context *, int32_t, int64_t, int32_t nCols, const double *values,
                    const int32_t *rowIdx, const int64_t *colStarts, const char *path,
                    int32_t oneBased)
{
    writeCompressed("Column", nCols, values, rowIdx, colStarts, path, oneBased);
}

void writeCsrMatrix(ZLV_context *, int32_t, int32_t nRows, int64_t, const double *values,
                    const int64_t *rowStarts, const int32_t *colIdx, const char *path,
                    int32_t oneBased)
{
    writeCompressed("Row", nRows, values, colIdx, rowStarts, path, oneBased);
}

void writeTriplets(ZLV_context *, int64_t nnz, int32_t, int32_t, const double *values,
                   const int32_t *rowIdx, const int32_t *colIdx, const char *path,
                   int32_t oneBased)
{
    FILE *f = openDump(path);
    if (f == nullptr) return;
    if (oneBased == 0 || oneBased == 1) {
        for (int64_t k = 0; k < nnz; k++)
            fprintf(f, "%d ; %d ; %1.12f\n", rowIdx[k] - oneBased, colIdx[k] - oneBased,
                    values[k]);
    }
    fclose(f);
}

void writeVector(ZLV_context *, int32_t n, const double *values, const char *path)
{
    FILE *f = openDump(path);
    if (f == nullptr) return;
    for (int32_t i = 0; i < n; i++) fprintf(f, "%d ; %1.12f\n", i, values[i]);
    fclose(f);
}

ZLV_int_stack *newIntStack(ZLV_context *ctx, int32_t capacity)
{
    ZLV_int_stack *stack = nullptr;
    allocRecord(ctx, &stack);
    /* A negative capacity is an empty stack that is always full. */
    const int32_t cap = capacity > 0 ? capacity : 0;
    // The record has no owning holder yet, so a failed items allocation must release it before the
    // exception travels on.
    try {
        allocIntArray(ctx, &stack->items, static_cast<uint64_t>(cap));
    } catch (...) {
        freeRecord(&stack);
        throw;
    }
    stack->context = ctx;
    stack->capacity = cap;
    // top is the index of the last item, so empty has to be -1; zero would claim one stored item.
    stack->top = -1;
    return stack;
}

void freeIntStack(ZLV_int_stack *stack)
{
    if (stack == nullptr) return;
    // The items pointer lives in the record, so it goes first. The caller's own pointer is passed
    // by value and still holds the old address afterwards.
    freeIntArray(&stack->items);
    freeRecord(&stack);
}

int32_t pushIntStack(int32_t value, ZLV_int_stack *stack)
{
    if (stack == nullptr) return -2;
    // With capacity 0 this reads -1 >= -1, so such a stack refuses every push and items is never
    // accessed.
    if (stack->top >= stack->capacity - 1) return -1;
    stack->items[++stack->top] = value;
    return 0;
}

int32_t popIntStack(ZLV_int_stack *stack)
{
    if (stack == nullptr) return -2;
    // Stored values of -1 or -2 look the same as the status codes; intStackSize tells beforehand
    // whether there is an item to pop.
    if (stack->top < 0) return -1;
    return stack->items[stack->top--];
}

int32_t intStackSize(const ZLV_int_stack *stack)
{
    return stack != nullptr ? stack->top + 1 : 0;
}
