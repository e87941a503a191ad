/* zlvSparseProducts.cpp -- matrix-vector products on the compressed-row and
 * coordinate forms, sums of square matrices, and the least-squares gradient. */
#include "linalg/zlvSparse.h"

#include <type_traits>

#include "linalg/zlvSparseSupport.h"
#include "linalg/zlvVector.h"

namespace {

/* The index base becomes a template argument, so that the shift folds into
 * the addressing and the 0-based loops pay nothing for the 1-based form;
 * fn receives it as an integral constant. */
template <class Fn>
inline void withBase(int base, Fn fn)
{
    if (base != 0)
        fn(std::integral_constant<int, 1>());
    else
        fn(std::integral_constant<int, 0>());
}

/* ---- Loops over compressed rows (32- or 64-bit columns) ------------------ */

template <int B, class Col>
void csrVec(int32_t m, const int64_t *rowStart, const Col *colIndex, const double *values,
            const double *x, double *y)
{
    for (int32_t i = 0; i < m; i++) {
        const int64_t end = rowStart[i + 1] - B;
        double s = 0.0;
        for (int64_t p = rowStart[i] - B; p < end; p++) s += values[p] * x[colIndex[p] - B];
        y[i] = s;
    }
}

template <int B, class Col>
void csrTransVec(int32_t m, const int64_t *rowStart, const Col *colIndex, const double *values,
                 const double *x, double *y)
{
    for (int32_t i = 0; i < m; i++) {
        const int64_t end = rowStart[i + 1] - B;
        const double xi = x[i];
        for (int64_t p = rowStart[i] - B; p < end; p++) y[colIndex[p] - B] += values[p] * xi;
    }
}

/* y[i] gathers its row in a register: within row i only entries of other
 * rows are scattered, so the sums keep their order. */
template <int B, class Col>
void csrSymVec(int32_t n, const int64_t *rowStart, const Col *colIndex, const double *values,
               const double *x, double *y)
{
    for (int32_t i = 0; i < n; i++) {
        const int64_t end = rowStart[i + 1] - B;
        const double xi = x[i];
        double s = y[i];
        for (int64_t p = rowStart[i] - B; p < end; p++) {
            const int64_t j = static_cast<int64_t>(colIndex[p]) - B;
            const double v = values[p];
            s += v * x[j];
            if (j != i) y[j] += v * xi;
        }
        y[i] = s;
    }
}

/* ---- Loops over coordinates (32- or 64-bit indices) ---------------------- */

/* A x (Trans false) or A^T x (Trans true) over the entries whose row lies
 * in range; one unsigned comparison tests both ends. */
template <int B, bool Trans, class Idx>
void cooGeneralVec(int32_t m, int64_t nnz, const Idx *rows, const Idx *cols, const double *values,
                   const double *x, double *y)
{
    for (int64_t k = 0; k < nnz; k++) {
        const int64_t r = static_cast<int64_t>(rows[k]) - B;
        if (static_cast<uint64_t>(r) >= static_cast<uint64_t>(m)) continue;
        const int64_t c = static_cast<int64_t>(cols[k]) - B;
        if (Trans)
            y[c] += values[k] * x[r];
        else
            y[r] += values[k] * x[c];
    }
}

template <int B>
void cooSymVec(int64_t nnz, const int32_t *rows, const int32_t *cols, const double *values,
               const double *x, double *y)
{
    for (int64_t k = 0; k < nnz; k++) {
        const int32_t r = rows[k] - B, c = cols[k] - B;
        const double v = values[k];
        y[r] += v * x[c];
        if (c != r) y[c] += v * x[r];
    }
}

/* ---- One product on either record of a form ----------------------------- */

/* Whether a compressed-row matrix may hold entries: the 64-bit form
 * carries its count, the 32-bit one leaves it to its row starts. */
inline bool mayHoldEntries(const ZLV_csr_matrix *) { return true; }
inline bool mayHoldEntries(const ZLV_csr64_matrix *A) { return A->nnz > 0; }

template <class Csr>
void csrProduct(ZLV_context *ctx, int base, const Csr *A, const double *x, double *y)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_AV, &ctx->numAvProducts);
    const int32_t m = A->nRows;
    if (m <= 0) return;
    if (A->nCols <= 0 || !mayHoldEntries(A)) {
        fillDoubleVector(ctx, m, 0.0, y, 1);
        return;
    }
    withBase(base, [&](auto B) {
        csrVec<decltype(B)::value>(m, A->rowStart, A->colIndex, A->values, x, y);
    });
}

template <class Csr>
void csrTransProduct(ZLV_context *ctx, int base, const Csr *A, const double *x, double *y)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_ATV, &ctx->numATvProducts);
    const int32_t n = A->nCols;
    if (n <= 0) return;
    fillDoubleVector(ctx, n, 0.0, y, 1);
    if (A->nRows <= 0 || !mayHoldEntries(A)) return;
    withBase(base, [&](auto B) {
        csrTransVec<decltype(B)::value>(A->nRows, A->rowStart, A->colIndex, A->values, x, y);
    });
}

template <class Csr>
void csrSymProduct(ZLV_context *ctx, int base, const Csr *H, const double *x, double *y)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_HV, &ctx->numHvProducts);
    const int32_t n = H->nRows;
    if (n <= 0) return;
    fillDoubleVector(ctx, n, 0.0, y, 1);
    withBase(base, [&](auto B) {
        csrSymVec<decltype(B)::value>(n, H->rowStart, H->colIndex, H->values, x, y);
    });
}

template <class Coo>
void cooTransProduct(ZLV_context *ctx, int base, int32_t n, int32_t m, const Coo *A,
                     const double *x, double *y)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_ATV, &ctx->numATvProducts);
    if (n <= 0) return;
    fillDoubleVector(ctx, n, 0.0, y, 1);
    if (m <= 0) return;
    withBase(base, [&](auto B) {
        cooGeneralVec<decltype(B)::value, true>(m, A->nnz, A->rowIndex, A->colIndex, A->values, x, y);
    });
}

/* y += H x, the loop of both symmetric coordinate products. */
void cooSymAccumulate(int base, const ZLV_coo_matrix *H, const double *x, double *y)
{
    withBase(base, [&](auto B) {
        cooSymVec<decltype(B)::value>(H->nnz, H->rowIndex, H->colIndex, H->values, x, y);
    });
}

/* ---- Sums ------------------------------------------------------------- */

/* Row starts of a row-grouped 0-based coordinate matrix: row i is
 * positions start[i] .. start[i+1] - 1 of its own arrays. */
void groupedRowStarts(int32_t n, const ZLV_coo_matrix *A, int64_t *start)
{
    for (int64_t k = 0; k < A->nnz; k++) start[A->rowIndex[k] + 1]++;
    for (int32_t i = 0; i < n; i++) start[i + 1] += start[i];
}

/* The walk shared by the sum operations. For each row in increasing order,
 * onNew(i, c) is called for each column met for the first time in the row
 * (A's entries first, then B's) and onEntry(c, p, M) for every entry p of M; after
 * the row, onRowEnd(i). */
template <class NewFn, class EntryFn, class RowEndFn>
void walkUnion(ZLV_context *ctx, int32_t n, const ZLV_coo_matrix *A, const ZLV_coo_matrix *B,
               NewFn onNew, EntryFn onEntry, RowEndFn onRowEnd)
{
    const uint64_t size = static_cast<uint64_t>(n > 0 ? n : 0);
    ZlvWorkInts marker(ctx, size);
    ZlvWorkLongs startA(ctx, size + 1), startB(ctx, size + 1);
    groupedRowStarts(n, A, startA.p);
    groupedRowStarts(n, B, startB.p);
    for (int32_t i = 0; i < n; i++) {
        const ZLV_coo_matrix *mats[2] = {A, B};
        const int64_t *starts[2] = {startA.p, startB.p};
        for (int s = 0; s < 2; s++) {
            const ZLV_coo_matrix *M = mats[s];
            const int64_t *start = starts[s];
            for (int64_t p = start[i]; p < start[i + 1]; p++) {
                const int32_t c = M->colIndex[p];
                if (marker.p[c] <= i) {
                    marker.p[c] = i + 1;
                    onNew(i, c);
                }
                onEntry(c, p, M);
            }
        }
        onRowEnd(i);
    }
}

/* The sum in either output form: pattern(i, c, pos) stores one new
 * position, rowDone(i, first) is told where each row began. */
template <class PatternFn, class RowDoneFn>
void addSparse(ZLV_context *ctx, int mode, int32_t n, const ZLV_coo_matrix *A,
               const ZLV_coo_matrix *B, int64_t nnzC, double *valuesC, PatternFn pattern,
               RowDoneFn rowDone)
{
    const bool wantPattern = mode == 0 || mode == 2;
    const bool wantValues = mode == 1 || mode == 2;
    const uint64_t size = static_cast<uint64_t>(n > 0 ? n : 0);
    ZlvWorkInts list;
    ZlvWorkDoubles acc;
    if (wantValues) {
        allocIntArray(ctx, &list.p, size);
        allocDoubleArray(ctx, &acc.p, size);
        fillDoubleVector64(ctx, nnzC, 0.0, valuesC, 1);
    }
    int64_t pos = 0, rowFirst = 0;
    int32_t listLen = 0;
    walkUnion(
        ctx, n, A, B,
        [&](int32_t i, int32_t c) {
            if (wantPattern) pattern(i, c, pos);
            pos++;
            if (wantValues) list.p[listLen++] = c;
        },
        [&](int32_t c, int64_t p, const ZLV_coo_matrix *M) {
            if (wantValues) acc.p[c] += M->values[p];
        },
        [&](int32_t i) {
            if (wantValues) {
                for (int32_t t = 0; t < listLen; t++) {
                    const int32_t c = list.p[t];
                    valuesC[rowFirst + t] = acc.p[c];
                    acc.p[c] = 0.0;
                }
                listLen = 0;
            }
            if (wantPattern) rowDone(i, rowFirst);
            rowFirst = pos;
        });
    if (wantPattern) rowDone(n, pos);
}

} // namespace

/* ---- Compressed rows ----------------------------------------------------- */

void multiplyCsrVec(ZLV_context *ctx, int base, const ZLV_csr_matrix *A, const double *x,
                    double *y)
{
    csrProduct(ctx, base, A, x, y);
}

void multiplyCsrTransVec(ZLV_context *ctx, int base, const ZLV_csr_matrix *A, const double *x,
                         double *y)
{
    csrTransProduct(ctx, base, A, x, y);
}

void multiplyCsrSymVec(ZLV_context *ctx, int base, const ZLV_csr_matrix *H, const double *x,
                       double *y)
{
    csrSymProduct(ctx, base, H, x, y);
}

void multiplyCsrVec64(ZLV_context *ctx, int base, int, const ZLV_csr64_matrix *A,
                      const double *x, double *y)
{
    csrProduct(ctx, base, A, x, y);
}

void multiplyCsrTransVec64(ZLV_context *ctx, int base, int, const ZLV_csr64_matrix *A,
                           const double *x, double *y)
{
    csrTransProduct(ctx, base, A, x, y);
}

void multiplyCsrSymVec64(ZLV_context *ctx, int base, int, const ZLV_csr64_matrix *H,
                         const double *x, double *y)
{
    csrSymProduct(ctx, base, H, x, y);
}

/* ---- Coordinates --------------------------------------------------------- */

void multiplyCooVec(ZLV_context *ctx, int base, int32_t m, const ZLV_coo_matrix *A,
                    const double *x, double *y)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_AV, &ctx->numAvProducts);
    if (m <= 0) return;
    fillDoubleVector(ctx, m, 0.0, y, 1);
    withBase(base, [&](auto B) {
        cooGeneralVec<decltype(B)::value, false>(m, A->nnz, A->rowIndex, A->colIndex, A->values, x, y);
    });
}

void multiplyCooTransVec(ZLV_context *ctx, int base, int32_t n, int32_t m,
                         const ZLV_coo_matrix *A, const double *x, double *y)
{
    cooTransProduct(ctx, base, n, m, A, x, y);
}

void multiplyCooTransVec64(ZLV_context *ctx, int base, int32_t n, int32_t m,
                           const ZLV_coo64_matrix *A, const double *x, double *y)
{
    cooTransProduct(ctx, base, n, m, A, x, y);
}

void multiplyCooSymVec(ZLV_context *ctx, int base, int32_t n, const ZLV_coo_matrix *H,
                       const double *x, double *y)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_HV, &ctx->numHvProducts);
    if (n <= 0) return;
    fillDoubleVector(ctx, n, 0.0, y, 1);
    cooSymAccumulate(base, H, x, y);
}

void addCooSymVec(ZLV_context *ctx, int base, const ZLV_coo_matrix *H, const double *x,
                  double *y)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_HV, &ctx->numHvProducts);
    cooSymAccumulate(base, H, x, y);
}

/* ---- Sums ---------------------------------------------------------------- */

int countUnionNonzeros(ZLV_context *ctx, int32_t n, const ZLV_coo_matrix *A,
                       const ZLV_coo_matrix *B, int64_t *nnzC)
{
    int64_t count = 0;
    walkUnion(
        ctx, n, A, B, [&](int32_t, int32_t) { count++; },
        [](int32_t, int64_t, const ZLV_coo_matrix *) {}, [](int32_t) {});
    *nnzC = count;
    return 0;
}

int addSparseMatrices(ZLV_context *ctx, int mode, int32_t n, const ZLV_coo_matrix *A,
                      const ZLV_coo_matrix *B, int64_t nnzC, ZLV_coo_matrix *C)
{
    addSparse(
        ctx, mode, n, A, B, nnzC, C->values,
        [&](int32_t i, int32_t c, int64_t pos) {
            C->rowIndex[pos] = i;
            C->colIndex[pos] = c;
        },
        [](int32_t, int64_t) {});
    return 0;
}

int addSparseMatrices64(ZLV_context *ctx, int mode, int32_t n, const ZLV_coo_matrix *A,
                        const ZLV_coo_matrix *B, int64_t nnzC, ZLV_csr64_matrix *C)
{
    addSparse(
        ctx, mode, n, A, B, nnzC, C->values,
        [&](int32_t, int32_t c, int64_t pos) { C->colIndex[pos] = c; },
        [&](int32_t i, int64_t first) { C->rowStart[i] = first; });
    return 0;
}

/* ---- Least squares ------------------------------------------------------- */

void computeLsqGradient(ZLV_context *ctx, double *g)
{
    ZlvSparseProfile profile(ctx, ZLV_SLOT_ATV, &ctx->numATvProducts);
    fillDoubleVector(ctx, ctx->lsq_n, 0.0, g, 1);
    const int64_t *rsds = ctx->rsdJacIndexRsds;
    const int64_t *vars = ctx->rsdJacIndexVars;
    const double *jac = ctx->rsdJac;
    const double *r = ctx->rsdValues;
    const uint64_t numRsds = static_cast<uint64_t>(ctx->numRsds > 0 ? ctx->numRsds : 0);
    for (int64_t k = 0; k < ctx->nnzRsdJac; k++) {
        const int64_t i = rsds[k];
        if (static_cast<uint64_t>(i) < numRsds) g[vars[k]] += jac[k] * r[i];
    }
}
