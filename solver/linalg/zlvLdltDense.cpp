/* zlvLdltDense.cpp -- the dense back-end of the LDL^T layer: LAPACK's
 * Bunch-Kaufman factorization (dsytrf) of the full matrix, the inertia read
 * from the 1x1 and 2x2 blocks of D, null pivots treated like the sparse
 * back-end treats them (counted, then fixed to 1 with their row cleared). */
#include <cmath>
#include <cstring>
#include <utility>

#include "context/zlvMemory.h"
#include "linalg/zlvLdltBackend.h"

extern "C" {
void dsytrf_(const char *uplo, const int *n, double *a, const int *lda, int *ipiv, double *work,
             const int *lwork, int *info, size_t uploLen);
void dsytrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda,
             const int *ipiv, double *b, const int *ldb, int *info, size_t uploLen);
}

struct ZLV_ldlt_dense {
    double *a;      /* n x n by columns: the matrix in its lower triangle, then the factors */
    int32_t *ipiv;
    double *work;
    int32_t lwork;
    int32_t *nullRows; /* n: rows of the null pivots of the last factorization */
    int64_t numNull;
};

namespace {

inline double &at(double *a, int32_t n, int32_t i, int32_t j)
{
    return a[static_cast<int64_t>(j) * n + i];
}

/* Inertia of one 1x1 pivot d whose column of L is l[0 .. len-1]. The row
 * this pivot eliminated was d * (1, l): it is null when no entry exceeds
 * the threshold, which is the sparse back-end's test. A null pivot becomes
 * 1 with a cleared column, as the sparse back-end fixes it. */
bool classifyPivot(double *d, double *l, int32_t len, double tol, int64_t *neg, int64_t *null)
{
    double lmax = 1.0;
    for (int32_t i = 0; i < len; i++) lmax = std::fmax(lmax, std::fabs(l[i]));
    if (std::fabs(*d) * lmax <= tol) {
        (*null)++;
        *d = 1.0;
        for (int32_t i = 0; i < len; i++) l[i] = 0.0;
        return true;
    }
    if (*d < 0.0) (*neg)++;
    return false;
}

/* Inertia of one 2x2 block [a11 a21; a21 a22] from its eigenvalues. A null
 * eigenvalue becomes 1 in the block's own eigenbasis; bit k of the result
 * is set when the null direction lies mostly along the block's row k. Bunch-Kaufman takes a
 * 2x2 pivot only where the off-diagonal entry dominates, so both
 * eigenvalues are of its size: null ones come only from a negligible block. */
int classifyBlock(double *a11, double *a21, double *a22, double tol, int64_t *neg, int64_t *null)
{
    const double theta = 0.5 * std::atan2(2.0 * *a21, *a11 - *a22);
    const double c = std::cos(theta), s = std::sin(theta);
    double lam[2] = {*a11 * c * c + 2.0 * *a21 * c * s + *a22 * s * s,
                     *a11 * s * s - 2.0 * *a21 * c * s + *a22 * c * c};
    /* The eigenvectors are (c, s) and (-s, c). */
    const bool alongFirst[2] = {std::fabs(c) >= std::fabs(s), std::fabs(s) >= std::fabs(c)};
    int rows = 0;
    for (int e = 0; e < 2; e++) {
        if (std::fabs(lam[e]) <= tol) {
            (*null)++;
            lam[e] = 1.0;
            rows |= alongFirst[e] ? 1 : 2;
        } else if (lam[e] < 0.0) {
            (*neg)++;
        }
    }
    if (rows != 0) {
        *a11 = lam[0] * c * c + lam[1] * s * s;
        *a22 = lam[0] * s * s + lam[1] * c * c;
        *a21 = (lam[0] - lam[1]) * c * s;
    }
    return rows;
}

} // namespace

int ldltDenseAnalyse(ZLV_context *ctx, ZLV_ldlt *L, ZLV_ldlt_result *res)
{
    if (L->dense == nullptr) allocRecord(ctx, &L->dense);
    ZLV_ldlt_dense *d = L->dense;
    const int n = L->n;
    allocDoubleArray(ctx, &d->a, static_cast<uint64_t>(n) * static_cast<uint64_t>(n));
    allocIntArray(ctx, &d->ipiv, static_cast<uint64_t>(n));
    allocIntArray(ctx, &d->nullRows, static_cast<uint64_t>(n));
    /* Workspace query: the blocked factorization wants n times its block size. */
    int query = -1, info = 0;
    double best = 0.0;
    dsytrf_("L", &n, d->a, &n, d->ipiv, &best, &query, &info, 1);
    d->lwork = static_cast<int32_t>(std::fmax(best, static_cast<double>(n)));
    allocDoubleArray(ctx, &d->work, static_cast<uint64_t>(d->lwork));
    res->factorEntries = static_cast<int64_t>(n) * (n + 1) / 2;
    res->peakStorage = static_cast<int64_t>(sizeof(double)) * (static_cast<int64_t>(n) * n + d->lwork) +
                       static_cast<int64_t>(sizeof(int32_t)) * n;
    return ZLV_LDLT_OK;
}

int ldltDenseFactor(ZLV_context *, ZLV_ldlt *L, const double *values, ZLV_ldlt_result *res)
{
    ZLV_ldlt_dense *d = L->dense;
    const int n = L->n;
    std::memset(d->a, 0, sizeof(double) * static_cast<size_t>(n) * static_cast<size_t>(n));
    /* Entry (row i, column j >= i) of the upper triangle is entry (j, i) of
     * the lower one that LAPACK reads. */
    for (int64_t p = 0; p < L->nnz; p++) at(d->a, n, L->colOf[p] - 1, L->rowOf[p] - 1) += values[p];

    int info = 0;
    dsytrf_("L", &n, d->a, &n, d->ipiv, d->work, &d->lwork, &info, 1);
    res->backendInfo[0] = info;
    /* info > 0 reports an exactly zero pivot after a completed
     * factorization; the null-pivot test below counts and fixes it. */
    if (info < 0) return ZLV_LDLT_ERR_FATAL;

    const double tol = L->controls.nullPivotTol > 0.0 ? L->controls.nullPivotTol : 0.0;
    int64_t neg = 0, null = 0;
    /* Position k of the factors eliminates the row that the interchanges so
     * far have brought there: rows[] follows them (null pivots are named by
     * the row of the matrix as given). nullRows serves as that map until the
     * end, then holds the null rows. */
    int32_t *rows = d->nullRows;
    for (int32_t k = 0; k < n; k++) rows[k] = k;
    int64_t found = 0;
    for (int32_t k = 0; k < n;) {
        if (d->ipiv[k] > 0) {
            std::swap(rows[k], rows[d->ipiv[k] - 1]);
            if (classifyPivot(&at(d->a, n, k, k), &at(d->a, n, k + 1 < n ? k + 1 : k, k), n - k - 1, tol,
                              &neg, &null))
                rows[k] = -1 - rows[k];
            k += 1;
        } else {
            std::swap(rows[k + 1], rows[-d->ipiv[k] - 1]);
            const int which = classifyBlock(&at(d->a, n, k, k), &at(d->a, n, k + 1, k),
                                            &at(d->a, n, k + 1, k + 1), tol, &neg, &null);
            if (which & 1) rows[k] = -1 - rows[k];
            if (which & 2) rows[k + 1] = -1 - rows[k + 1];
            k += 2;
        }
    }
    for (int32_t k = 0; k < n; k++)
        if (rows[k] < 0) rows[found++] = -1 - rows[k];
    d->numNull = found;
    res->negEig = neg;
    res->nullPivots = null;
    res->factorEntries = static_cast<int64_t>(n) * (n + 1) / 2;
    res->peakStorage = static_cast<int64_t>(sizeof(double)) * (static_cast<int64_t>(n) * n + d->lwork) +
                       static_cast<int64_t>(sizeof(int32_t)) * n;
    return null > 0 ? ZLV_LDLT_WARNING : ZLV_LDLT_OK;
}

int ldltDenseSolve(ZLV_context *, ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld,
                   ZLV_ldlt_result *res)
{
    if (ld > INT32_MAX) return ZLV_LDLT_ERR_INPUT;
    ZLV_ldlt_dense *d = L->dense;
    const int n = L->n, ldb = static_cast<int>(ld);
    int info = 0;
    dsytrs_("L", &n, &nrhs, d->a, &n, d->ipiv, rhs, &ldb, &info, 1);
    res->backendInfo[0] = info;
    return info < 0 ? ZLV_LDLT_ERR_FATAL : ZLV_LDLT_OK;
}

int64_t ldltDenseNullPivotRows(const ZLV_ldlt *L, int32_t *rows, int64_t capacity)
{
    const ZLV_ldlt_dense *d = L->dense;
    for (int64_t k = 0; k < d->numNull && k < capacity; k++) rows[k] = d->nullRows[k];
    return d->numNull;
}

void ldltDenseRelease(ZLV_ldlt *L)
{
    if (L->dense == nullptr) return;
    freeDoubleArray(&L->dense->a);
    freeIntArray(&L->dense->ipiv);
    freeIntArray(&L->dense->nullRows);
    freeDoubleArray(&L->dense->work);
    freeRecord(&L->dense);
}
