/* zlvSparseUpper.cpp -- upper triangles: of the product A A^T (its size,
 * its sorted pattern, and the product itself), the upper parts of stored
 * matrices, and the debug printing of sparse and dense matrices.
 *
 * Row i of the upper triangle of A A^T is found through the transposed
 * pattern of A: the rows j >= i listed under the columns of row i. Rows
 * are visited in increasing order, so each column keeps a cursor past the
 * rows already done, and the rows above i are never scanned again. The
 * count, the pattern and the values all take this one walk, so a pattern
 * written once lines up with every later value refresh. */
#include "linalg/zlvSparse.h"

#include <algorithm>

#include "context/zlvOutput.h"
#include "linalg/zlvSparseSupport.h"

namespace {

const char kRule[] = "========================================\n";

/* The walk over the rows of the upper triangle of A A^T. The transposed
 * pattern of A: column c lists, rows ascending, the row and the position
 * in A of each of its entries; next[c] is the first of them whose row the
 * walk has not left behind. The marks: stamp[j] == i + 1 once row j has
 * been met while gathering row i, and then slot[j] is its place there. */
struct AatWalk {
    const ZLV_csr_matrix *A = nullptr;
    bool hasEntries = false; /* a matrix without columns has none to walk */
    ZlvWorkLongs start;      /* n + 1 */
    ZlvWorkLongs next;       /* n */
    ZlvWorkInts row;         /* nnz */
    ZlvWorkLongs pos;        /* nnz */
    ZlvWorkInts stamp;       /* m */
    ZlvWorkInts slot;        /* m */
};

void startAatWalk(ZLV_context *ctx, const ZLV_csr_matrix *A, AatWalk *w)
{
    const int32_t m = A->nRows, n = A->nCols;
    w->A = A;
    if (m <= 0) return;
    allocIntArray(ctx, &w->stamp.p, static_cast<uint64_t>(m));
    allocIntArray(ctx, &w->slot.p, static_cast<uint64_t>(m));
    w->hasEntries = n > 0;
    if (!w->hasEntries) return;
    const int64_t *rs = A->rowStart;
    const int32_t *ci = A->colIndex;
    const uint64_t nnz = static_cast<uint64_t>(rs[m] - rs[0]);
    allocInt64Array(ctx, &w->start.p, static_cast<uint64_t>(n) + 1);
    allocInt64Array(ctx, &w->next.p, static_cast<uint64_t>(n));
    allocIntArray(ctx, &w->row.p, nnz);
    allocInt64Array(ctx, &w->pos.p, nnz);
    int64_t *start = w->start.p, *next = w->next.p;
    for (int64_t p = rs[0]; p < rs[m]; p++) start[ci[p] + 1]++;
    for (int32_t c = 0; c < n; c++) start[c + 1] += start[c];
    std::copy(start, start + n, next);
    for (int32_t i = 0; i < m; i++)
        for (int64_t p = rs[i]; p < rs[i + 1]; p++) {
            const int64_t s = next[ci[p]]++;
            w->row.p[s] = i;
            w->pos.p[s] = p;
        }
    std::copy(start, start + n, next);
}

/* Gathers row i of the upper triangle: the diagonal first (also for an
 * empty row), then each row j > i sharing a column with row i, in the
 * order the walk over row i's entries meets them. onNew(place, j) is told
 * each of them; onPair(place of j, p, q) each pair of entries p of row i
 * and q of row j in one column. Returns the row's length. */
template <class NewFn, class PairFn>
int32_t gatherAatRow(AatWalk *w, int32_t i, NewFn onNew, PairFn onPair)
{
    const ZLV_csr_matrix *A = w->A;
    int32_t *stamp = w->stamp.p, *slot = w->slot.p;
    const int32_t mark = i + 1;
    int32_t len = 0;
    stamp[i] = mark;
    slot[i] = len;
    onNew(len++, i);
    if (!w->hasEntries) return len;
    for (int64_t p = A->rowStart[i]; p < A->rowStart[i + 1]; p++) {
        const int32_t c = A->colIndex[p];
        const int64_t end = w->start.p[c + 1];
        int64_t from = w->next.p[c];
        while (from < end && w->row.p[from] < i) from++;
        w->next.p[c] = from;
        for (int64_t s = from; s < end; s++) {
            const int32_t j = w->row.p[s];
            if (stamp[j] != mark) {
                stamp[j] = mark;
                slot[j] = len;
                onNew(len++, j);
            }
            onPair(slot[j], p, w->pos.p[s]);
        }
    }
    return len;
}

/* Gathers the rows in increasing order: onRow(w, i, first) gathers row i,
 * whose entries start at position first, and returns its length. Returns
 * the total. */
template <class RowFn>
int64_t walkAat(ZLV_context *ctx, const ZLV_csr_matrix *A, RowFn onRow)
{
    AatWalk w;
    startAatWalk(ctx, A, &w);
    int64_t first = 0;
    for (int32_t i = 0; i < A->nRows; i++) first += onRow(&w, i, first);
    return first;
}

const auto kNoNew = [](int32_t, int32_t) {};
const auto kNoPair = [](int32_t, int64_t, int64_t) {};

} // namespace

/* ---- A A^T ----------------------------------------------------------------- */

int64_t countAATNonzeros(ZLV_context *ctx, const ZLV_csr_matrix *A)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_ATA_COUNT, nullptr);
    return walkAat(ctx, A,
                   [](AatWalk *w, int32_t i, int64_t) { return gatherAatRow(w, i, kNoNew, kNoPair); });
}

int64_t formAATPattern(ZLV_context *ctx, const ZLV_csr_matrix *A, int32_t *rows, int32_t *cols)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_ATA_COUNT, nullptr);
    return walkAat(ctx, A, [&](AatWalk *w, int32_t i, int64_t first) {
        int32_t *rowCols = cols + first;
        const int32_t len =
            gatherAatRow(w, i, [&](int32_t place, int32_t j) { rowCols[place] = j; }, kNoPair);
        /* The diagonal, met first, is also the smallest column. */
        std::sort(rowCols + 1, rowCols + len);
        std::fill(rows + first, rows + first + len, i);
        return len;
    });
}

void multiplyAAT(ZLV_context *ctx, int mode, const ZLV_csr_matrix *A, ZLV_coo_matrix *C)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_ATA, &ctx->numATAProducts);
    const double *a = A->values;
    if (mode == 1) {
        walkAat(ctx, A, [&](AatWalk *w, int32_t i, int64_t first) {
            double *rowValues = C->values + first;
            return gatherAatRow(
                w, i, [&](int32_t place, int32_t) { rowValues[place] = 0.0; },
                [&](int32_t place, int64_t p, int64_t q) { rowValues[place] += a[p] * a[q]; });
        });
        return;
    }
    walkAat(ctx, A, [&](AatWalk *w, int32_t i, int64_t first) {
        int32_t *rowRows = C->rowIndex + first, *rowCols = C->colIndex + first;
        return gatherAatRow(
            w, i,
            [&](int32_t place, int32_t j) {
                rowRows[place] = i;
                rowCols[place] = j;
            },
            kNoPair);
    });
}

/* ---- Upper parts ----------------------------------------------------------- */

int64_t selectUpperCoo(ZLV_context *, const ZLV_coo64_matrix *A, ZLV_coo_matrix *C)
{
    int64_t count = 0;
    for (int64_t k = 0; k < A->nnz; k++) {
        if (A->colIndex[k] < A->rowIndex[k]) continue;
        C->rowIndex[count] = static_cast<int32_t>(A->rowIndex[k]);
        C->colIndex[count] = static_cast<int32_t>(A->colIndex[k]);
        C->values[count] = A->values[k];
        count++;
    }
    return count;
}

int64_t buildStrictUpperPattern(ZLV_context *, const ZLV_csr_matrix *A, int64_t *upperStart,
                                int32_t *upperCol)
{
    const int32_t n = A->nRows > 0 ? A->nRows : 0;
    int64_t next = 1;
    for (int32_t i = 0; i < n; i++) {
        upperStart[i] = next;
        for (int64_t p = A->rowStart[i]; p < A->rowStart[i + 1]; p++)
            if (A->colIndex[p] > i) upperCol[next++ - 1] = A->colIndex[p] + 1;
    }
    upperStart[n] = next;
    return next;
}

void copyStrictUpperValues(ZLV_context *, const ZLV_csr_matrix *A, double *upperValues)
{
    int64_t next = 0;
    for (int32_t i = 0; i < A->nRows; i++)
        for (int64_t p = A->rowStart[i]; p < A->rowStart[i + 1]; p++)
            if (A->colIndex[p] > i) upperValues[next++] = A->values[p];
}

/* ---- Printing -------------------------------------------------------------- */

void printCooMatrix(ZLV_context *ctx, const ZLV_coo_matrix *A)
{
    printMessage(ctx, "%s", kRule);
    for (int64_t k = 0; k < A->nnz; k++)
        printMessage(ctx, "row=%d, col=%d, val=%1.6f\n", A->rowIndex[k], A->colIndex[k], A->values[k]);
    printMessage(ctx, "%s", kRule);
}

void printDenseMatrix(ZLV_context *ctx, int64_t count, const double *values, int32_t lineLength)
{
    printMessage(ctx, "%s", kRule);
    const int64_t perLine = lineLength > 0 ? lineLength : count;
    for (int64_t k = 0; k < count; k++) {
        printMessage(ctx, "%1.6f ", values[k]);
        if ((k + 1) % perLine == 0 || k + 1 == count) printMessage(ctx, "\n");
    }
    printMessage(ctx, "%s", kRule);
}

/* ---- Reserved -------------------------------------------------------------- */

void sparseReservedNoop(ZLV_context *) {}

int sparseReservedStatus(ZLV_context *) { return 0; }
