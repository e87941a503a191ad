/* zlvSparseATDA.cpp -- the upper triangle of A^T D A and its pattern count.
 *
 * Row k of the lower triangle of C = A^T D A is the sum, over the rows i of
 * A that hold column k, of a_ik d_i (row i of A) cut to the columns j <= k.
 * The rows of the lower triangle are gathered one by one from the column
 * lists of A (its transposed pattern) into a dense accumulator with a
 * per-row stamp, unordered. Transposing that lower triangle once gives the
 * upper triangle row by row with its columns ascending, with no sort: row j
 * receives its columns k in the increasing order the lower rows are
 * visited. Pattern and value runs walk exactly the same way, so a pattern
 * written once lines up with every later value refresh.
 *
 * When the columns of every row of A ascend (the usual case), the part of
 * row i left of or at column k ends where the run of column k ends, and the
 * scan stops there instead of testing every column of the row.
 *
 * The gather dominates on large matrices; it runs on the OpenMP team when
 * there is enough work, each thread on a block of lower rows of about equal
 * scanning work. Every row is gathered by exactly the loop of the serial
 * run, so the results do not depend on the number of threads. */
#include "linalg/zlvSparse.h"

#include <omp.h>
#include <stdint.h>

#include <type_traits>

#include "context/zlvOutput.h"
#include "linalg/zlvSparseSupport.h"

namespace {

/* Below this many scanned entries the team costs more than it saves. */
constexpr int64_t kParallelScanWork = 1 << 21;
/* Column-list entries the gather looks ahead to prefetch: the row parts it
 * scans lie scattered over A, and their misses dominate large products. */
constexpr int64_t kPrefetchAhead = 16;

/* The transposed pattern of A: the list of column k holds, rows ascending,
 * each entry (i, k) as the part of row i that the gather of lower row k
 * scans (its first scanLength positions) and, for value runs, a_ik d_i.
 * row has kPrefetchAhead spare entries so the look-ahead never leaves the
 * array. */
struct AtaColumns {
    ZlvWorkLongs start;      /* n + 1 */
    ZlvWorkInts row;         /* nnz + kPrefetchAhead */
    ZlvWorkInts scanLength;  /* nnz */
    ZlvWorkDoubles scaled;   /* nnz, value runs only */
    bool rowsAscending = true;
};

/* True when A is a structure the walk can trust: row starts
 * non-decreasing (rows of fewer than 2^31 entries) and every column in
 * [0, n). The products trust columns,
 * but here a bad one would write outside C. */
bool validStructure(const ZLV_csr64_matrix *A)
{
    const int32_t m = A->nRows;
    const int64_t n = A->nCols;
    if (m < 0 || n < 0 || A->rowStart == nullptr || A->rowStart[0] < 0) return false;
    for (int32_t i = 0; i < m; i++) {
        const int64_t length = A->rowStart[i + 1] - A->rowStart[i];
        if (length < 0 || length > INT32_MAX) return false;
    }
    if (A->rowStart[m] > A->rowStart[0] && A->colIndex == nullptr) return false;
    for (int64_t p = A->rowStart[0]; p < A->rowStart[m]; p++)
        if (A->colIndex[p] < 0 || A->colIndex[p] >= n) return false;
    return true;
}

void buildColumns(ZLV_context *ctx, const ZLV_csr64_matrix *A, const double *D, bool withValues,
                  AtaColumns *cols)
{
    const int32_t m = A->nRows, n = A->nCols;
    const int64_t *rs = A->rowStart;
    const int64_t *ci = A->colIndex;
    const uint64_t nnz = static_cast<uint64_t>(rs[m] - rs[0]);
    allocInt64Array(ctx, &cols->start.p, static_cast<uint64_t>(n) + 1);
    allocIntArray(ctx, &cols->row.p, nnz + kPrefetchAhead);
    allocIntArray(ctx, &cols->scanLength.p, nnz);
    if (withValues) allocDoubleArray(ctx, &cols->scaled.p, nnz);

    for (int32_t i = 0; i < m && cols->rowsAscending; i++)
        for (int64_t p = rs[i] + 1; p < rs[i + 1]; p++)
            if (ci[p] < ci[p - 1]) {
                cols->rowsAscending = false;
                break;
            }
    int64_t *start = cols->start.p;
    for (int64_t p = rs[0]; p < rs[m]; p++) start[ci[p] + 1]++;
    for (int32_t j = 0; j < n; j++) start[j + 1] += start[j];

    /* Filling moves each column's start to its end; shifted back after. */
    const bool ascending = cols->rowsAscending;
    for (int32_t i = 0; i < m; i++) {
        const double di = D != nullptr ? D[i] : 1.0;
        const int64_t end = rs[i + 1];
        for (int64_t p = rs[i]; p < end; p++) {
            /* Repeats of a column stand together in an ascending row; the
             * scan for that column covers all of them. */
            int64_t runEnd = end;
            if (ascending) {
                runEnd = p + 1;
                while (runEnd < end && ci[runEnd] == ci[p]) runEnd++;
            }
            const int64_t t = start[ci[p]]++;
            cols->row.p[t] = i;
            cols->scanLength.p[t] = static_cast<int32_t>(runEnd - rs[i]);
            if (withValues) cols->scaled.p[t] = A->values[p] * di;
        }
    }
    for (int32_t j = n; j > 0; j--) start[j] = start[j - 1];
    start[0] = 0;
}

/* Accumulation state of one thread. */
struct RowSlice {
    int32_t *stamp; /* n: the mark of the last lower row that met the column */
    int32_t *list;  /* n + 1: the columns met, in order of discovery, and a
                     * spare slot for the idle store */
    double *acc;    /* n: their sums (value runs), zero between rows */
};

/* The slices of every thread, taken before the team starts so that running
 * out of memory takes the ordinary path on the calling thread. */
struct RowWork {
    ZlvWorkInts stamp, list;
    ZlvWorkDoubles acc;
    int64_t n = 0;
    RowSlice slice(int r) const
    {
        return {stamp.p + r * n, list.p + r * (n + 1), acc.p != nullptr ? acc.p + r * n : nullptr};
    }
};

void allocRowWork(ZLV_context *ctx, int32_t n, int threads, bool withValues, RowWork *w)
{
    w->n = n;
    const uint64_t t = static_cast<uint64_t>(threads);
    allocIntArray(ctx, &w->stamp.p, t * static_cast<uint64_t>(n));
    allocIntArray(ctx, &w->list.p, t * (static_cast<uint64_t>(n) + 1));
    if (withValues) allocDoubleArray(ctx, &w->acc.p, t * static_cast<uint64_t>(n));
}

/* Gathers lower row k of C: its columns into list (unordered) and, for
 * value runs, their sums into acc, which emitRow clears again. Returns the
 * count. mark tags the columns met in this row: k + 1, or -(k + 1) when
 * the same slice gathers the row a second time. The membership test feeds a count instead of a branch: whether a
 * column is new in the row is close to a coin toss, and mispredicted
 * branches cost more than the idle stores. */
template <bool Ascending, bool Values>
int32_t gatherLowerRow(const ZLV_csr64_matrix *A, const AtaColumns &cols, int32_t k, int32_t mark,
                       RowSlice w)
{
    const int64_t *rs = A->rowStart;
    const int64_t *ci = A->colIndex;
    const double *av = A->values;
    int32_t len = 0;
    const int64_t last = cols.start.p[k + 1];
    for (int64_t t = cols.start.p[k]; t < last; t++) {
        const int64_t ahead = rs[cols.row.p[t + kPrefetchAhead]];
        __builtin_prefetch(ci + ahead);
        if (Values) __builtin_prefetch(av + ahead);
        const int64_t from = rs[cols.row.p[t]];
        const int64_t end = from + cols.scanLength.p[t];
        const double s = Values ? cols.scaled.p[t] : 0.0;
        for (int64_t q = from; q < end; q++) {
            const int32_t j = static_cast<int32_t>(ci[q]);
            if (!Ascending && j > k) continue;
            const int32_t isNew = w.stamp[j] != mark;
            w.stamp[j] = mark;
            w.list[len] = j;
            len += isNew;
            if (Values) w.acc[j] += s * av[q];
        }
    }
    return len;
}

/* Copies a gathered row out and clears its sums. */
template <bool Values>
void emitRow(RowSlice w, int32_t len, int32_t *outCol, double *outVal)
{
    for (int32_t t = 0; t < len; t++) outCol[t] = w.list[t];
    if (Values) {
        for (int32_t t = 0; t < len; t++) {
            outVal[t] = w.acc[w.list[t]];
            w.acc[w.list[t]] = 0.0;
        }
    }
}

/* How the lower rows are shared out: threads blocks, block r holding rows
 * bound[r] .. bound[r + 1] - 1 with about equal scanning work. */
struct GatherPlan {
    int threads = 1;
    ZlvWorkInts bound; /* threads + 1 */
};

void planGather(ZLV_context *ctx, const ZLV_csr64_matrix *A, const AtaColumns &cols, bool mayShare,
                GatherPlan *plan)
{
    const int32_t n = A->nCols;
    const int64_t nnz = cols.start.p[n];
    /* Scanning work of each lower row, as a running sum. */
    ZlvWorkLongs work(ctx, static_cast<uint64_t>(n) + 1);
    for (int32_t k = 0; k < n; k++) {
        int64_t s = 0;
        for (int64_t t = cols.start.p[k]; t < cols.start.p[k + 1]; t++) s += cols.scanLength.p[t];
        work.p[k + 1] = work.p[k] + s;
    }
    int threads = !mayShare || omp_in_parallel() ? 1 : omp_get_max_threads();
    /* Each thread needs accumulators as long as a row of C: no more of
     * them than A has entries per column. */
    const int64_t perColumn = nnz / n;
    if (threads > perColumn) threads = static_cast<int>(perColumn > 1 ? perColumn : 1);
    if (threads > n) threads = n;
    if (work.p[n] < kParallelScanWork || threads < 1) threads = 1;
    plan->threads = threads;
    allocIntArray(ctx, &plan->bound.p, static_cast<uint64_t>(threads) + 1);
    int32_t k = 0;
    for (int r = 1; r < threads; r++) {
        const int64_t target = work.p[n] / threads * r;
        while (k < n && work.p[k] < target) k++;
        plan->bound.p[r] = k;
    }
    plan->bound.p[threads] = n;
}

/* The lower triangle by rows, unordered within a row. */
struct LowerRows {
    ZlvWorkLongs start; /* n + 1 */
    ZlvWorkInts col;
    ZlvWorkDoubles value;
};

template <bool Ascending>
int64_t countLower(const ZLV_csr64_matrix *A, const AtaColumns &cols, const RowWork &w,
                   const GatherPlan &plan, int64_t *rowCounts)
{
    int64_t total = 0;
#pragma omp parallel for schedule(static, 1) num_threads(plan.threads) reduction(+ : total) if (plan.threads > 1)
    for (int r = 0; r < plan.threads; r++) {
        const RowSlice slice = w.slice(r);
        for (int32_t k = plan.bound.p[r]; k < plan.bound.p[r + 1]; k++) {
            const int32_t len = gatherLowerRow<Ascending, false>(A, cols, k, k + 1, slice);
            if (rowCounts != nullptr) rowCounts[k + 1] = len;
            total += len;
        }
    }
    return total;
}

/* Serial gather straight into a buffer that grows as needed; expected (the
 * caller's entry count) sizes it first. */
template <bool Ascending, bool Values>
void gatherLowerSerial(ZLV_context *ctx, const ZLV_csr64_matrix *A, const AtaColumns &cols,
                       const RowWork &w, int64_t expected, LowerRows *lower)
{
    const int32_t n = A->nCols;
    uint64_t capacity = 0;
    auto reserve = [&](uint64_t need) {
        if (need <= capacity) return;
        uint64_t cap = capacity > 0 ? capacity : 1024;
        while (cap < need) cap *= 2;
        allocIntArray(ctx, &lower->col.p, cap);
        if (Values) allocDoubleArray(ctx, &lower->value.p, cap);
        capacity = cap;
    };
    reserve(static_cast<uint64_t>(expected > 0 ? expected : 0));
    const RowSlice slice = w.slice(0);
    int64_t pos = 0;
    for (int32_t k = 0; k < n; k++) {
        lower->start.p[k] = pos;
        const int32_t len = gatherLowerRow<Ascending, Values>(A, cols, k, k + 1, slice);
        reserve(static_cast<uint64_t>(pos + len));
        emitRow<Values>(slice, len, lower->col.p + pos, Values ? lower->value.p + pos : nullptr);
        pos += len;
    }
    lower->start.p[n] = pos;
}

/* Parallel gather: the row lengths first, then every block fills its rows
 * at known places. */
template <bool Ascending, bool Values>
void gatherLowerParallel(ZLV_context *ctx, const ZLV_csr64_matrix *A, const AtaColumns &cols,
                         const RowWork &w, const GatherPlan &plan, LowerRows *lower)
{
    const int32_t n = A->nCols;
    int64_t *start = lower->start.p;
    const int64_t total = countLower<Ascending>(A, cols, w, plan, start);
    for (int32_t k = 0; k < n; k++) start[k + 1] += start[k];
    allocIntArray(ctx, &lower->col.p, static_cast<uint64_t>(total));
    if (Values) allocDoubleArray(ctx, &lower->value.p, static_cast<uint64_t>(total));
    int32_t *col = lower->col.p;
    double *value = lower->value.p;
#pragma omp parallel for schedule(static, 1) num_threads(plan.threads)
    for (int r = 0; r < plan.threads; r++) {
        const RowSlice slice = w.slice(r);
        for (int32_t k = plan.bound.p[r]; k < plan.bound.p[r + 1]; k++) {
            const int32_t len = gatherLowerRow<Ascending, Values>(A, cols, k, -(k + 1), slice);
            emitRow<Values>(slice, len, col + start[k], Values ? value + start[k] : nullptr);
        }
    }
}

template <bool Ascending, bool Values>
void gatherLower(ZLV_context *ctx, const ZLV_csr64_matrix *A, const AtaColumns &cols, const RowWork &w,
                 const GatherPlan &plan, int64_t expected, LowerRows *lower)
{
    allocInt64Array(ctx, &lower->start.p, static_cast<uint64_t>(A->nCols) + 1);
    if (plan.threads > 1)
        gatherLowerParallel<Ascending, Values>(ctx, A, cols, w, plan, lower);
    else
        gatherLowerSerial<Ascending, Values>(ctx, A, cols, w, expected, lower);
}

/* Writes the transpose of the lower rows as C's upper triangle: row j
 * receives its columns k in increasing order. */
void writeUpper(ZLV_context *ctx, int mode, int32_t n, const LowerRows &lower, ZLV_coo_matrix *C)
{
    const int64_t total = lower.start.p[n];
    const int64_t *lowerStart = lower.start.p;
    const int32_t *lowerCol = lower.col.p;
    ZlvWorkLongs nextWork(ctx, static_cast<uint64_t>(n) + 1);
    int64_t *next = nextWork.p;
    for (int64_t p = 0; p < total; p++) next[lowerCol[p] + 1]++;
    for (int32_t j = 0; j < n; j++) next[j + 1] += next[j];
    if (mode == 1) {
        const double *lowerValue = lower.value.p;
        double *values = C->values;
        for (int64_t p = 0; p < total; p++) values[next[lowerCol[p]]++] = lowerValue[p];
        return;
    }
    /* Rows are whole blocks of C: written in one sweep, only the columns
     * need the scatter. */
    int32_t *rows = C->rowIndex, *cols = C->colIndex;
    for (int32_t j = 0; j < n; j++)
        for (int64_t at = next[j]; at < next[j + 1]; at++) rows[at] = j;
    for (int32_t k = 0; k < n; k++)
        for (int64_t p = lowerStart[k]; p < lowerStart[k + 1]; p++) cols[next[lowerCol[p]]++] = k;
}

bool emptyProduct(const ZLV_csr64_matrix *A)
{
    return A->nRows == 0 || A->nCols == 0 || A->nnz == 0;
}

/* Calls fn with flag as a compile-time constant. */
template <class Fn>
inline void withFlag(bool flag, Fn fn)
{
    if (flag)
        fn(std::true_type());
    else
        fn(std::false_type());
}

/* What the count and the product both build before gathering. */
struct AtaSetup {
    AtaColumns cols;
    GatherPlan plan;
    RowWork w;
};

/* The common start of the count and the product: 0 for an empty product
 * (nothing to do), -1 for a structure the walk cannot trust (with
 * createError under debug 1), 1 when s is ready for the gather. */
int setUpAta(ZLV_context *ctx, const ZLV_csr64_matrix *A, const double *D, bool values,
             bool mayShare, const char *createError, AtaSetup *s)
{
    if (emptyProduct(A)) return 0;
    if (!validStructure(A)) {
        if (ctx->debug == 1) printMessage(ctx, "%s", createError);
        return -1;
    }
    buildColumns(ctx, A, D, values, &s->cols);
    planGather(ctx, A, s->cols, mayShare, &s->plan);
    allocRowWork(ctx, A->nCols, s->plan.threads, values, &s->w);
    return 1;
}

} // namespace

int countATANonzeros(ZLV_context *ctx, const ZLV_csr64_matrix *A, int64_t *nnzC)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_ATA_COUNT, nullptr);
    AtaSetup s;
    const int ready =
        setUpAta(ctx, A, nullptr, false, true, " ERROR: mkl_sparse_d_create_csr A (nnz)\n", &s);
    if (ready <= 0) {
        if (ready == 0) *nnzC = 0;
        return ready;
    }
    withFlag(s.cols.rowsAscending, [&](auto ascending) {
        *nnzC = countLower<decltype(ascending)::value>(A, s.cols, s.w, s.plan, nullptr);
    });
    return 0;
}

int multiplyATDA(ZLV_context *ctx, int mode, const ZLV_csr64_matrix *A, const double *D,
                 ZLV_coo_matrix *C)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_ATA, &ctx->numATAProducts);
    const bool values = mode == 1;
    /* In parallel the rows are gathered twice (lengths, then contents),
     * which only pays when the contents carry values. */
    AtaSetup s;
    const int ready =
        setUpAta(ctx, A, D, values, values, " ERROR: mkl_sparse_d_create_csr A (multiply)\n", &s);
    if (ready <= 0) return ready;
    LowerRows lower;
    const int64_t expected = C->nnz;
    withFlag(s.cols.rowsAscending, [&](auto ascending) {
        withFlag(values, [&](auto withValues) {
            gatherLower<decltype(ascending)::value, decltype(withValues)::value>(
                ctx, A, s.cols, s.w, s.plan, expected, &lower);
        });
    });
    writeUpper(ctx, mode, A->nCols, lower, C);
    return 0;
}
