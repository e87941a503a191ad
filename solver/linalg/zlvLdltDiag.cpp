/* zlvLdltDiag.cpp -- the LDL^T layer's back-end for a pattern without
 * off-diagonal entries (the identity block of an augmented system without
 * rows, for one): the factors are the diagonal itself. MUMPS would order,
 * build a tree of one node per row and walk it at every call; on a
 * diagonal of 10^6 rows that costs seconds per factorization and solve,
 * and SCOTCH takes 15 s to order the edgeless graph. */
#include <cmath>

#include "context/zlvMemory.h"
#include "linalg/zlvLdltBackend.h"

struct ZLV_ldlt_diagonal {
    double *pivots;    /* n: the summed diagonal, null pivots replaced by 1 */
    int32_t *nullRows; /* n: rows of the null pivots of the last factorization */
    int64_t numNull;
};

bool ldltPatternIsDiagonal(int64_t nnz, const int32_t *rowOf, const int32_t *colOf)
{
    for (int64_t p = 0; p < nnz; p++)
        if (rowOf[p] != colOf[p]) return false;
    return true;
}

int ldltDiagAnalyse(ZLV_context *ctx, ZLV_ldlt *L, ZLV_ldlt_result *res)
{
    if (L->diagonal == nullptr) allocRecord(ctx, &L->diagonal);
    allocDoubleArray(ctx, &L->diagonal->pivots, static_cast<uint64_t>(L->n));
    allocIntArray(ctx, &L->diagonal->nullRows, static_cast<uint64_t>(L->n));
    L->diagonal->numNull = 0;
    res->factorEntries = L->n;
    res->peakStorage = static_cast<int64_t>(sizeof(double) + sizeof(int32_t)) * L->n;
    return ZLV_LDLT_OK;
}

/* A pivot at or below the null-pivot threshold is null and becomes 1, as
 * the other back-ends fix it. Without pivoting, as there, a null pivot or
 * too many negative ones is a sign failure. */
int ldltDiagFactor(ZLV_context *, ZLV_ldlt *L, const double *values, int64_t maxNegPivots,
                   ZLV_ldlt_result *res)
{
    ZLV_ldlt_diagonal *d = L->diagonal;
    const double tol = L->controls.nullPivotTol > 0.0 ? L->controls.nullPivotTol : 0.0;
    for (int32_t i = 0; i < L->n; i++) d->pivots[i] = 0.0;
    /* Without coordinates value i is row i's (see ldltAnalyseDiagonal). */
    if (L->rowOf == nullptr)
        for (int32_t i = 0; i < L->n; i++) d->pivots[i] = values[i];
    else
        for (int64_t p = 0; p < L->nnz; p++) d->pivots[L->rowOf[p] - 1] += values[p];
    int64_t neg = 0;
    d->numNull = 0;
    for (int32_t i = 0; i < L->n; i++) {
        if (std::fabs(d->pivots[i]) <= tol) {
            d->pivots[i] = 1.0;
            d->nullRows[d->numNull++] = i;
        } else if (d->pivots[i] < 0.0) {
            neg++;
        }
    }
    res->negEig = neg;
    res->nullPivots = d->numNull;
    res->factorEntries = L->n;
    res->peakStorage = static_cast<int64_t>(sizeof(double) + sizeof(int32_t)) * L->n;
    if (L->controls.noPivoting && (d->numNull > 0 || (maxNegPivots >= 0 && neg > maxNegPivots)))
        return ZLV_LDLT_ERR_SIGN;
    return d->numNull > 0 ? ZLV_LDLT_WARNING : ZLV_LDLT_OK;
}

int ldltDiagSolve(ZLV_context *, ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld, ZLV_ldlt_result *)
{
    const double *piv = L->diagonal->pivots;
    for (int32_t r = 0; r < nrhs; r++) {
        double *b = rhs + static_cast<int64_t>(r) * ld;
        for (int32_t i = 0; i < L->n; i++) b[i] /= piv[i];
    }
    return ZLV_LDLT_OK;
}

int64_t ldltDiagNullPivotRows(const ZLV_ldlt *L, int32_t *rows, int64_t capacity)
{
    const ZLV_ldlt_diagonal *d = L->diagonal;
    for (int64_t k = 0; k < d->numNull && k < capacity; k++) rows[k] = d->nullRows[k];
    return d->numNull;
}

void ldltDiagRelease(ZLV_ldlt *L)
{
    if (L->diagonal == nullptr) return;
    freeDoubleArray(&L->diagonal->pivots);
    freeIntArray(&L->diagonal->nullRows);
    freeRecord(&L->diagonal);
}
