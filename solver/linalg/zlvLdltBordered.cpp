/* zlvLdltBordered.cpp -- the LDL^T layer's back-end for a matrix with a few
 * dense rows (a budget, mass balance or normalisation constraint over all
 * variables). With the dense rows D last the matrix is
 *
 *     K = [ A   B ]      A: the rest, sparse;  B: the border;  C: the corner,
 *         [ B'  C ]
 *
 * and K = [I 0; B'A^-1 I] [A 0; 0 S] [I A^-1 B; 0 I] with the Schur
 * complement S = C - B' A^-1 B, so by Sylvester's law the inertia of K is
 * that of A plus that of S. A is factored by its own record (for a
 * diagonal bordered by one row, the diagonal back-end: no tree, no
 * ordering), W = A^-1 B by k solves, and S (k x k) densely. A solve then
 * costs one solve with A: x_D = S^-1 (b_D - B' A^-1 b_A) and
 * x_A = A^-1 b_A - W x_D.
 *
 * The split needs A to be nonsingular. When A's factorization finds null
 * pivots or a singular matrix (a variable that only the dense row holds in
 * place), the whole matrix goes to MUMPS, analysed on first need with the
 * dense rows ordered last, and that factorization serves until the next. */
#include <algorithm>

#include "context/zlvMemory.h"
#include "linalg/zlvLdltBackend.h"

struct ZLV_ldlt_border {
    int32_t k;                     /* dense rows */
    int32_t r;                     /* order of the rest A */
    int32_t dense[ZLV_LDLT_MAX_BORDER];
    int32_t *restOf;               /* n: position in A, or -1 - d for dense row d */
    int32_t *restRow;              /* r: the row of K of each position of A */
    int64_t *restPos;              /* nnz of A: position of each entry among K's values */
    int64_t restNnz;
    int64_t *borderPos;            /* entries of B: position among K's values, */
    int32_t *borderRest;           /* their row of A */
    int32_t *borderDense;          /* and their dense row */
    int64_t borderNnz;
    int64_t *cornerPos;            /* entries of C: position among K's values, */
    int32_t *cornerA;              /* and their two dense rows */
    int32_t *cornerB;
    int64_t cornerNnz;
    double *restValues;            /* the values of A */
    double *w;                     /* r x k: A^-1 B by columns */
    double *work;                  /* r x workColumns: solves with A */
    int64_t workColumns;
    double schur[ZLV_LDLT_MAX_BORDER * ZLV_LDLT_MAX_BORDER];
    struct ZLV_ldlt rest;          /* factors of A */
    struct ZLV_ldlt corner;        /* factors of S */
    int32_t full;                  /* the factors in force are MUMPS's of the whole matrix */
    int32_t fullAnalysed;          /* the MUMPS analysis of the whole matrix is done */
};

namespace {

/* K's pattern split into A, B and C; A's pattern in compressed rows for its
 * own record. Rows of A keep the order of K's, so A's entries stay in the
 * upper triangle and grouped by row. */
int splitPattern(ZLV_context *ctx, ZLV_ldlt *L, ZLV_ldlt_border *b, ZLV_ldlt_result *res)
{
    const int32_t n = L->n;
    allocIntArray(ctx, &b->restOf, static_cast<uint64_t>(n));
    allocIntArray(ctx, &b->restRow, static_cast<uint64_t>(b->r));
    for (int32_t i = 0, d = 0, q = 0; i < n; i++) {
        if (d < b->k && b->dense[d] == i) {
            b->restOf[i] = -1 - d++;
        } else {
            b->restRow[q] = i;
            b->restOf[i] = q++;
        }
    }
    int64_t counts[3] = {0, 0, 0}; /* A, B, C */
    for (int64_t p = 0; p < L->nnz; p++) {
        const bool di = b->restOf[L->rowOf[p] - 1] < 0, dj = b->restOf[L->colOf[p] - 1] < 0;
        counts[(di ? 1 : 0) + (dj ? 1 : 0)]++;
    }
    b->restNnz = counts[0];
    b->borderNnz = counts[1];
    b->cornerNnz = counts[2];
    allocInt64Array(ctx, &b->restPos, static_cast<uint64_t>(counts[0]));
    allocInt64Array(ctx, &b->borderPos, static_cast<uint64_t>(counts[1]));
    allocIntArray(ctx, &b->borderRest, static_cast<uint64_t>(counts[1]));
    allocIntArray(ctx, &b->borderDense, static_cast<uint64_t>(counts[1]));
    allocInt64Array(ctx, &b->cornerPos, static_cast<uint64_t>(counts[2]));
    allocIntArray(ctx, &b->cornerA, static_cast<uint64_t>(counts[2]));
    allocIntArray(ctx, &b->cornerB, static_cast<uint64_t>(counts[2]));
    allocDoubleArray(ctx, &b->restValues, static_cast<uint64_t>(counts[0]));
    allocDoubleArray(ctx, &b->w, static_cast<uint64_t>(b->r) * static_cast<uint64_t>(b->k));

    /* A's compressed rows are built in the work array's place: it is not
     * needed before the first solve. */
    int64_t *starts = nullptr;
    int32_t *cols = nullptr;
    allocInt64Array(ctx, &starts, static_cast<uint64_t>(b->r) + 1);
    try {
        allocIntArray(ctx, &cols, static_cast<uint64_t>(counts[0]));
    } catch (...) {
        freeInt64Array(&starts);
        throw;
    }
    int64_t qa = 0, qb = 0, qc = 0;
    for (int64_t p = 0; p < L->nnz; p++) {
        const int32_t i = b->restOf[L->rowOf[p] - 1], j = b->restOf[L->colOf[p] - 1];
        if (i >= 0 && j >= 0) {
            starts[i + 1]++;
            cols[qa] = j + 1;
            b->restPos[qa++] = p;
        } else if (i >= 0 || j >= 0) {
            b->borderRest[qb] = i >= 0 ? i : j;
            b->borderDense[qb] = i >= 0 ? -1 - j : -1 - i;
            b->borderPos[qb++] = p;
        } else {
            b->cornerA[qc] = -1 - i;
            b->cornerB[qc] = -1 - j;
            b->cornerPos[qc++] = p;
        }
    }
    starts[0] = 1;
    for (int32_t i = 0; i < b->r; i++) starts[i + 1] += starts[i];

    ZLV_ldlt_controls inner = L->controls;
    inner.border = 0;
    ldltCreate(ctx, &b->rest, &inner);
    int status;
    try {
        status = ldltAnalyse(ctx, &b->rest, b->r, b->restNnz, starts, cols, res);
    } catch (...) {
        freeInt64Array(&starts);
        freeIntArray(&cols);
        throw;
    }
    freeInt64Array(&starts);
    freeIntArray(&cols);
    if (status < 0) return status;

    /* S is dense: its whole upper triangle, factored by Bunch-Kaufman. */
    int64_t cstarts[ZLV_LDLT_MAX_BORDER + 1];
    int32_t ccols[ZLV_LDLT_MAX_BORDER * (ZLV_LDLT_MAX_BORDER + 1) / 2];
    int32_t q = 0;
    cstarts[0] = 1;
    for (int32_t a = 0; a < b->k; a++) {
        for (int32_t c = a; c < b->k; c++) ccols[q++] = c + 1;
        cstarts[a + 1] = q + 1;
    }
    ZLV_ldlt_controls cornerControls = L->controls;
    cornerControls.backend = ZLV_LDLT_DENSE;
    ldltCreate(ctx, &b->corner, &cornerControls);
    ZLV_ldlt_result cres;
    return ldltAnalyse(ctx, &b->corner, b->k, q, cstarts, ccols, &cres);
}

/* The whole matrix through MUMPS, when A is singular. */
int factorWhole(ZLV_context *ctx, ZLV_ldlt *L, ZLV_ldlt_border *b, const double *values, int64_t maxNegPivots,
                ZLV_ldlt_result *res)
{
    if (!b->fullAnalysed) {
        const int status = ldltMumpsAnalyse(ctx, L, res);
        if (status < 0) return status;
        b->fullAnalysed = 1;
    }
    b->full = 1;
    return ldltMumpsFactor(ctx, L, values, maxNegPivots, res);
}

} // namespace

int ldltBorderAnalyse(ZLV_context *ctx, ZLV_ldlt *L, const int32_t *denseRows, int32_t k, ZLV_ldlt_result *res)
{
    ldltBorderRelease(ctx, L);
    allocRecord(ctx, &L->border);
    ZLV_ldlt_border *b = L->border;
    b->k = k;
    b->r = L->n - k;
    std::copy(denseRows, denseRows + k, b->dense);
    const int status = splitPattern(ctx, L, b, res);
    res->factorEntries = b->rest.state != ZLV_LDLT_EMPTY ? res->factorEntries : 0;
    res->factorEntries += static_cast<int64_t>(b->r) * k + static_cast<int64_t>(k) * k;
    return status;
}

int ldltBorderFactor(ZLV_context *ctx, ZLV_ldlt *L, const double *values, int64_t maxNegPivots,
                     ZLV_ldlt_result *res)
{
    ZLV_ldlt_border *b = L->border;
    b->full = 0;
    for (int64_t q = 0; q < b->restNnz; q++) b->restValues[q] = values[b->restPos[q]];
    ZLV_ldlt_result rres;
    const int rst = ldltFactor(ctx, &b->rest, b->restValues, maxNegPivots, &rres);
    if (rst == ZLV_LDLT_ERR_SINGULAR || (rst >= 0 && rres.nullPivots > 0))
        return factorWhole(ctx, L, b, values, maxNegPivots, res);
    if (rst < 0) {
        res->backendInfo[0] = rres.backendInfo[0];
        res->backendInfo[1] = rres.backendInfo[1];
        return rst;
    }

    /* W = A^-1 B, column by dense row. */
    const int64_t r = b->r;
    std::fill(b->w, b->w + r * b->k, 0.0);
    for (int64_t e = 0; e < b->borderNnz; e++)
        b->w[b->borderDense[e] * r + b->borderRest[e]] += values[b->borderPos[e]];
    ZLV_ldlt_result sres;
    int st = ldltSolveMany(ctx, &b->rest, b->k, b->w, r > 0 ? r : 1, &sres);
    if (st < 0) return st;

    /* S = C - B' W, upper triangle row by row. */
    const int32_t k = b->k;
    std::fill(b->schur, b->schur + k * k, 0.0);
    for (int64_t e = 0; e < b->cornerNnz; e++) {
        const int32_t a = std::min(b->cornerA[e], b->cornerB[e]), c = std::max(b->cornerA[e], b->cornerB[e]);
        b->schur[a * k + c] += values[b->cornerPos[e]];
    }
    for (int64_t e = 0; e < b->borderNnz; e++) {
        const double v = values[b->borderPos[e]];
        const int32_t a = b->borderDense[e], i = b->borderRest[e];
        for (int32_t c = a; c < k; c++) b->schur[a * k + c] -= v * b->w[c * r + i];
    }
    double upper[ZLV_LDLT_MAX_BORDER * (ZLV_LDLT_MAX_BORDER + 1) / 2];
    int32_t q = 0;
    for (int32_t a = 0; a < k; a++)
        for (int32_t c = a; c < k; c++) upper[q++] = b->schur[a * k + c];
    ZLV_ldlt_result cres;
    st = ldltFactor(ctx, &b->corner, upper, -1, &cres);
    if (st < 0) return st == ZLV_LDLT_ERR_SINGULAR ? factorWhole(ctx, L, b, values, maxNegPivots, res) : st;

    res->negEig = rres.negEig + cres.negEig;
    res->nullPivots = cres.nullPivots;
    res->perturbedPivots = rres.perturbedPivots;
    res->factorEntries = rres.factorEntries + r * k + static_cast<int64_t>(k) * k;
    res->peakStorage = rres.peakStorage;
    if (L->controls.noPivoting && (res->nullPivots > 0 || (maxNegPivots >= 0 && res->negEig > maxNegPivots)))
        return ZLV_LDLT_ERR_SIGN;
    return (rst > 0 || st > 0 || res->nullPivots > 0) ? ZLV_LDLT_WARNING : ZLV_LDLT_OK;
}

int ldltBorderSolve(ZLV_context *ctx, ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld, ZLV_ldlt_result *res)
{
    ZLV_ldlt_border *b = L->border;
    if (b->full) return ldltMumpsSolve(ctx, L, nrhs, rhs, ld, res);
    const int64_t r = b->r;
    const int32_t k = b->k;
    if (b->workColumns < nrhs) {
        allocDoubleArray(ctx, &b->work, static_cast<uint64_t>(r > 0 ? r : 1) * static_cast<uint64_t>(nrhs));
        b->workColumns = nrhs;
    }
    for (int32_t c = 0; c < nrhs; c++)
        for (int64_t i = 0; i < r; i++) b->work[c * r + i] = rhs[c * ld + b->restRow[i]];
    int st = ldltSolveMany(ctx, &b->rest, nrhs, b->work, r > 0 ? r : 1, res);
    if (st < 0) return st;
    for (int32_t c = 0; c < nrhs; c++) {
        double *y = b->work + c * r, *x = rhs + c * ld;
        double t[ZLV_LDLT_MAX_BORDER];
        for (int32_t a = 0; a < k; a++) t[a] = x[b->dense[a]];
        /* t = b_D - B' A^-1 b_A = b_D - W' b_A (A is symmetric): the
         * record keeps W, not B's values. */
        for (int32_t a = 0; a < k; a++) {
            double s = 0.0;
            const double *wa = b->w + a * r;
            for (int64_t i = 0; i < r; i++) s += wa[i] * x[b->restRow[i]];
            t[a] -= s;
        }
        st = ldltSolve(ctx, &b->corner, t, res);
        if (st < 0) return st;
        for (int32_t a = 0; a < k; a++) {
            const double *wa = b->w + a * r;
            for (int64_t i = 0; i < r; i++) y[i] -= wa[i] * t[a];
        }
        for (int64_t i = 0; i < r; i++) x[b->restRow[i]] = y[i];
        for (int32_t a = 0; a < k; a++) x[b->dense[a]] = t[a];
    }
    return st;
}

int64_t ldltBorderNullPivotRows(const ZLV_ldlt *L, int32_t *rows, int64_t capacity)
{
    const ZLV_ldlt_border *b = L->border;
    if (b->full) return ldltMumpsNullPivotRows(L, rows, capacity);
    int32_t local[ZLV_LDLT_MAX_BORDER];
    const int64_t count = ldltNullPivotRows(&b->corner, local, ZLV_LDLT_MAX_BORDER);
    for (int64_t q = 0; q < count && q < capacity; q++) rows[q] = b->dense[local[q]];
    return count;
}

void ldltBorderRelease(ZLV_context *ctx, ZLV_ldlt *L)
{
    ZLV_ldlt_border *b = L->border;
    if (b == nullptr) return;
    ldltRelease(ctx, &b->rest);
    ldltRelease(ctx, &b->corner);
    freeIntArray(&b->restOf);
    freeIntArray(&b->restRow);
    freeInt64Array(&b->restPos);
    freeInt64Array(&b->borderPos);
    freeIntArray(&b->borderRest);
    freeIntArray(&b->borderDense);
    freeInt64Array(&b->cornerPos);
    freeIntArray(&b->cornerA);
    freeIntArray(&b->cornerB);
    freeDoubleArray(&b->restValues);
    freeDoubleArray(&b->w);
    freeDoubleArray(&b->work);
    freeRecord(&L->border);
    /* The whole-matrix fallback's MUMPS instance goes with the pattern. */
    ldltMumpsRelease(L);
}
