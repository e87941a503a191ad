/* zlvBlasLevel3.cpp -- matrix-matrix routines of the BLAS facade.
 *
 * The own loops follow the reference algorithms of the same names, on
 * matrices stored by columns. alpha 0 never reads A; beta 0 writes C without
 * reading it, so C may hold anything on entry. */
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvBlasDispatch.h"

using namespace zlvblas;

namespace {

// These helpers repeat those of the level 2 routines. The unnamed namespace gives each translation
// unit its own copy, so they do not clash at link time, but a change to the accepted codes has to
// be made in both.
inline int64_t maxOne(int64_t v) { return v > 1 ? v : 1; }
bool isCode12(int code) { return code == 1 || code == 2; }
bool isCode123(int code) { return code >= 1 && code <= 3; }

bool badParameter(ZLV_context *ctx, const char *routine, int info)
{
    if (info == 0) return false;
    printMessage(ctx, "WARNING:  Bad parameter for %s: %d\n", routine, info);
    return true;
}

/* Column j of C, rows first..last-1, times beta (0 writes zeros). */
void scaleColumn(const ColMajor<double> &C, int64_t j, int64_t first, int64_t last, double beta)
{
    // Assigning zero instead of multiplying keeps a NaN in C from surviving, and beta 1 falls
    // through both tests without touching the column.
    if (beta == 0.0) {
        for (int64_t i = first; i < last; i++) C(i, j) = 0.0;
    } else if (beta != 1.0) {
        for (int64_t i = first; i < last; i++) C(i, j) *= beta;
    }
}

// Computes C <- alpha*op(A)*op(B) + beta*C. The split is on transA, because that decides how A can
// be read down its columns: as scaled columns added to C, or as dot products. C must not overlap A
// or B, since it is written while they are still being read.
void gemmLoop(bool transA, bool transB, int64_t m, int64_t n, int64_t k, double alpha,
              const double *Ap, int64_t lda, const double *Bp, int64_t ldb, double beta,
              double *Cp, int64_t ldc)
{
    const ColMajor<const double> A{Ap, lda}, B{Bp, ldb};
    const ColMajor<double> C{Cp, ldc};
    if (alpha == 0.0) {
        for (int64_t j = 0; j < n; j++) scaleColumn(C, j, 0, m, beta);
        return;
    }
    if (!transA) {
        /* C(:,j) = beta*C(:,j) + sum_l alpha*op(B)(l,j) * A(:,l) */
        for (int64_t j = 0; j < n; j++) {
            // The column is scaled before the additions, so with k = 0 this scaling is all that
            // happens to it.
            scaleColumn(C, j, 0, m, beta);
            for (int64_t l = 0; l < k; l++) {
                // Unlike the vector routines, no test for a zero multiplier is made here, so a NaN
                // in A reaches C even where the entry of B is zero.
                const double temp = alpha * (transB ? B(j, l) : B(l, j));
                for (int64_t i = 0; i < m; i++) C(i, j) += temp * A(i, l);
            }
        }
        return;
    }
    /* C(i,j) = alpha * A(:,i)' op(B)(:,j) + beta*C(i,j) */
    for (int64_t j = 0; j < n; j++) {
        for (int64_t i = 0; i < m; i++) {
            double temp = 0.0;
            if (!transB) {
                for (int64_t l = 0; l < k; l++) temp += A(l, i) * B(l, j);
            } else {
                for (int64_t l = 0; l < k; l++) temp += A(l, i) * B(j, l);
            }
            // The zero case is split off because beta * C(i, j) would read C and could turn a
            // leftover NaN into the result.
            C(i, j) = beta == 0.0 ? alpha * temp : alpha * temp + beta * C(i, j);
        }
    }
}

// Used by the triangular routines when alpha is 0. Neither the old B nor A is read, so B may hold
// anything.
void zeroMatrix(double *Bp, int64_t ldb, int64_t m, int64_t n)
{
    const ColMajor<double> B{Bp, ldb};
    for (int64_t j = 0; j < n; j++)
        for (int64_t i = 0; i < m; i++) B(i, j) = 0.0;
}

/* B <- alpha*op(A)*B (left) or alpha*B*op(A) (right); A triangular. */
void trmmLoop(bool left, bool upper, bool transA, bool unit, int64_t m, int64_t n, double alpha,
              const double *Ap, int64_t lda, double *Bp, int64_t ldb)
{
    const ColMajor<const double> A{Ap, lda};
    const ColMajor<double> B{Bp, ldb};
    // From the left, each column of B is an independent triangular product. The row order in each
    // of the four cases makes sure a row is still unscaled when other rows need its old value.
    if (left) {
        for (int64_t j = 0; j < n; j++) {
            if (!transA && upper) {
                for (int64_t k = 0; k < m; k++) {
                    if (B(k, j) == 0.0) continue;
                    // temp is first the scaled old entry, spread to the finished rows above, and
                    // only then takes the diagonal factor. With A = [2 1; 0 4], a column (3, 5)
                    // and alpha 2, k = 0 gives 12; k = 1 makes that 12 + 10*1 = 22 and stores 10*4
                    // = 40.
                    double temp = alpha * B(k, j);
                    for (int64_t i = 0; i < k; i++) B(i, j) += temp * A(i, k);
                    if (!unit) temp *= A(k, k);
                    B(k, j) = temp;
                }
            } else if (!transA) {
                for (int64_t k = m - 1; k >= 0; k--) {
                    if (B(k, j) == 0.0) continue;
                    const double temp = alpha * B(k, j);
                    // The diagonal row can be stored before the spreading here, because temp keeps
                    // the value without the diagonal factor.
                    B(k, j) = unit ? temp : temp * A(k, k);
                    for (int64_t i = k + 1; i < m; i++) B(i, j) += temp * A(i, k);
                }
            } else if (upper) {
                for (int64_t i = m - 1; i >= 0; i--) {
                    double temp = B(i, j);
                    if (!unit) temp *= A(i, i);
                    for (int64_t k = 0; k < i; k++) temp += A(k, i) * B(k, j);
                    // alpha is applied once to the finished sum; the rows it was gathered from are
                    // still in their original state.
                    B(i, j) = alpha * temp;
                }
            } else {
                for (int64_t i = 0; i < m; i++) {
                    double temp = B(i, j);
                    if (!unit) temp *= A(i, i);
                    for (int64_t k = i + 1; k < m; k++) temp += A(k, i) * B(k, j);
                    B(i, j) = alpha * temp;
                }
            }
        }
        return;
    }
    // From the right, whole columns of B are combined instead of rows. In unit form the diagonal
    // of A is not read: the conditional passes alpha alone.
    auto scaleCol = [&](int64_t j, double s) {
        if (s != 1.0)
            for (int64_t i = 0; i < m; i++) B(i, j) *= s;
    };
    auto addCol = [&](int64_t j, double s, int64_t from) {
        for (int64_t i = 0; i < m; i++) B(i, j) += s * B(i, from);
    };
    if (!transA && upper) {
        // Column j gathers from columns k < j, so going downwards means those are still the old
        // ones. It is scaled before the additions, because their multipliers already include
        // alpha.
        for (int64_t j = n - 1; j >= 0; j--) {
            scaleCol(j, unit ? alpha : alpha * A(j, j));
            for (int64_t k = 0; k < j; k++)
                if (A(k, j) != 0.0) addCol(j, alpha * A(k, j), k);
        }
    } else if (!transA) {
        for (int64_t j = 0; j < n; j++) {
            scaleCol(j, unit ? alpha : alpha * A(j, j));
            for (int64_t k = j + 1; k < n; k++)
                if (A(k, j) != 0.0) addCol(j, alpha * A(k, j), k);
        }
    } else if (upper) {
        // In the transposed cases column k is spread to its targets first and scaled last. A
        // target j has had its own diagonal factor by then and only collects further terms.
        for (int64_t k = 0; k < n; k++) {
            for (int64_t j = 0; j < k; j++)
                if (A(j, k) != 0.0) addCol(j, alpha * A(j, k), k);
            scaleCol(k, unit ? alpha : alpha * A(k, k));
        }
    } else {
        for (int64_t k = n - 1; k >= 0; k--) {
            for (int64_t j = k + 1; j < n; j++)
                if (A(j, k) != 0.0) addCol(j, alpha * A(j, k), k);
            scaleCol(k, unit ? alpha : alpha * A(k, k));
        }
    }
}

/* B <- alpha*op(A)^-1*B (left) or alpha*B*op(A)^-1 (right). */
void trsmLoop(bool left, bool upper, bool transA, bool unit, int64_t m, int64_t n, double alpha,
              const double *Ap, int64_t lda, double *Bp, int64_t ldb)
{
    // Overwrites B with the solution X of op(A)*X = alpha*B or X*op(A) = alpha*B. In the non-unit
    // forms the diagonal of A must be free of zeros, since there is no test before dividing.
    const ColMajor<const double> A{Ap, lda};
    const ColMajor<double> B{Bp, ldb};
    auto scaleCol = [&](int64_t j, double s) {
        if (s != 1.0)
            for (int64_t i = 0; i < m; i++) B(i, j) *= s;
    };
    auto subCol = [&](int64_t j, double s, int64_t from) {
        for (int64_t i = 0; i < m; i++) B(i, j) -= s * B(i, from);
    };
    if (left) {
        for (int64_t j = 0; j < n; j++) {
            if (!transA) {
                // alpha goes onto the right-hand side before elimination starts, so the updates
                // below can use solved entries as they are.
                scaleCol(j, alpha);
                if (upper) {
                    for (int64_t k = m - 1; k >= 0; k--) {
                        // A zero entry eliminates nothing from the other rows, so its division is
                        // skipped too. The upper case runs from the last row back and the lower
                        // case from the first row on, so each row is solved before it is used.
                        if (B(k, j) == 0.0) continue;
                        if (!unit) B(k, j) /= A(k, k);
                        for (int64_t i = 0; i < k; i++) B(i, j) -= B(k, j) * A(i, k);
                    }
                } else {
                    for (int64_t k = 0; k < m; k++) {
                        if (B(k, j) == 0.0) continue;
                        if (!unit) B(k, j) /= A(k, k);
                        for (int64_t i = k + 1; i < m; i++) B(i, j) -= B(k, j) * A(i, k);
                    }
                }
            } else if (upper) {
                for (int64_t i = 0; i < m; i++) {
                    // Here alpha scales each entry just before its dot product. Scaling later
                    // would also multiply the solved entries being subtracted, which already
                    // include it.
                    double temp = alpha * B(i, j);
                    for (int64_t k = 0; k < i; k++) temp -= A(k, i) * B(k, j);
                    if (!unit) temp /= A(i, i);
                    B(i, j) = temp;
                }
            } else {
                for (int64_t i = m - 1; i >= 0; i--) {
                    double temp = alpha * B(i, j);
                    for (int64_t k = i + 1; k < m; k++) temp -= A(k, i) * B(k, j);
                    if (!unit) temp /= A(i, i);
                    B(i, j) = temp;
                }
            }
        }
        return;
    }
    if (!transA && upper) {
        for (int64_t j = 0; j < n; j++) {
            // Column j needs the solved columns before it, so j ascends for upper and descends for
            // lower. Those columns already carry alpha, which is why this one is scaled before
            // they are subtracted.
            scaleCol(j, alpha);
            for (int64_t k = 0; k < j; k++)
                if (A(k, j) != 0.0) subCol(j, A(k, j), k);
            // The division is done as one reciprocal and a multiplication per row, so rounding can
            // differ slightly from dividing each entry as the left-hand forms do.
            if (!unit) scaleCol(j, 1.0 / A(j, j));
        }
    } else if (!transA) {
        for (int64_t j = n - 1; j >= 0; j--) {
            scaleCol(j, alpha);
            for (int64_t k = j + 1; k < n; k++)
                if (A(k, j) != 0.0) subCol(j, A(k, j), k);
            if (!unit) scaleCol(j, 1.0 / A(j, j));
        }
    } else if (upper) {
        for (int64_t k = n - 1; k >= 0; k--) {
            if (!unit) scaleCol(k, 1.0 / A(k, k));
            for (int64_t j = 0; j < k; j++)
                if (A(j, k) != 0.0) subCol(j, A(j, k), k);
            // alpha comes last, as the columns updated above are still unscaled and need the
            // unscaled solution. With A = [2 1; 0 4], B = (4, 8) and alpha 3, k = 1 gives 8/4 = 2,
            // lowers column 0 to 4 - 2 = 2 and stores 6; k = 0 gives 2/2 = 1 and stores 3.
            scaleCol(k, alpha);
        }
    } else {
        for (int64_t k = 0; k < n; k++) {
            if (!unit) scaleCol(k, 1.0 / A(k, k));
            for (int64_t j = k + 1; j < n; j++)
                if (A(j, k) != 0.0) subCol(j, A(j, k), k);
            scaleCol(k, alpha);
        }
    }
}

/* Only the triangle of C named by uplo is read or written. */
void syrkLoop(bool upper, bool trans, int64_t n, int64_t k, double alpha, const double *Ap,
              int64_t lda, double beta, double *Cp, int64_t ldc)
{
    const ColMajor<const double> A{Ap, lda};
    const ColMajor<double> C{Cp, ldc};
    for (int64_t j = 0; j < n; j++) {
        // The half-open range includes the diagonal in both cases. For n = 4 and j = 1 it is rows
        // 0 and 1 for upper, rows 1 to 3 for lower.
        const int64_t first = upper ? 0 : j;
        const int64_t last = upper ? j + 1 : n;
        if (alpha == 0.0) {
            scaleColumn(C, j, first, last, beta);
        } else if (!trans) {
            scaleColumn(C, j, first, last, beta);
            for (int64_t l = 0; l < k; l++) {
                if (A(j, l) == 0.0) continue;
                const double temp = alpha * A(j, l);
                for (int64_t i = first; i < last; i++) C(i, j) += temp * A(i, l);
            }
        } else {
            for (int64_t i = first; i < last; i++) {
                double temp = 0.0;
                // Both factors come from columns of A, since the transposed form computes A'*A;
                // the plain form above computes A*A'.
                for (int64_t l = 0; l < k; l++) temp += A(l, i) * A(l, j);
                C(i, j) = beta == 0.0 ? alpha * temp : alpha * temp + beta * C(i, j);
            }
        }
    }
}

/* Argument tests shared by the two triangular routines. */
int triangularInfo(int side, int uplo, int transa, int diag, int32_t m, int32_t n, int32_t lda,
                   int32_t ldb)
{
    // The order of A follows the side it multiplies from: m on the left, n on the right. It is
    // computed before side has been tested, which does no harm because a bad side returns 1 before
    // it is used.
    const int64_t nrowa = side == 1 ? m : n;
    if (!isCode12(side)) return 1;
    if (!isCode12(uplo)) return 2;
    if (!isCode123(transa)) return 3;
    if (!isCode12(diag)) return 4;
    if (m < 0) return 5;
    if (n < 0) return 6;
    if (lda < maxOne(nrowa)) return 9;
    if (ldb < maxOne(m)) return 11;
    return 0;
}

} // namespace

void zlvDgemm(ZLV_context *ctx, int transa, int transb, const int32_t *m, const int32_t *n,
              const int32_t *k, const double *alpha, const double *A, const int32_t *lda,
              const double *B, const int32_t *ldb, const double *beta, double *C,
              const int32_t *ldc)
{
    // With alpha 0 or k 0 the product vanishes, but C must still be scaled, so the early return
    // also needs beta to be 1.
    if (*m == 0 || *n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dgemm) != nullptr)) {
    case Backend::Linked:
        cblas_dgemm(cOrder(kColMajor), cTrans(transCodeRaw(transa)), cTrans(transCodeRaw(transb)),
                    *m, *n, *k, *alpha, A, *lda, B, *ldb, *beta, C, *ldc);
        return;
    case Backend::Table:
        ctx->blasTable->dgemm(kColMajor, transCodeRaw(transa), transCodeRaw(transb), *m, *n, *k,
                              *alpha, A, *lda, B, *ldb, *beta, C, *ldc);
        return;
    case Backend::Internal: break;
    }
    // These are the row counts of A and B as stored, not of op(A) and op(B). With m = 2, n = 4 and
    // k = 3, transa 2 needs lda of at least 3, while ldb must reach 3 for transb 1 and 4 for
    // transb 2.
    const int64_t nrowa = transa == 1 ? *m : *k;
    const int64_t nrowb = transb == 1 ? *k : *n;
    int info = 0;
    if (!isCode12(transa)) info = 1;
    else if (!isCode12(transb)) info = 2;
    else if (*m < 0) info = 3;
    else if (*n < 0) info = 4;
    else if (*k < 0) info = 5;
    else if (*lda < maxOne(nrowa)) info = 8;
    else if (*ldb < maxOne(nrowb)) info = 10;
    else if (*ldc < maxOne(*m)) info = 13;
    if (badParameter(ctx, "dgemm", info)) return;
    gemmLoop(transa == 2, transb == 2, *m, *n, *k, *alpha, A, *lda, B, *ldb, *beta, C, *ldc);
}

void zlvDtrmm(ZLV_context *ctx, int side, int uplo, int transa, int diag, const int32_t *m,
              const int32_t *n, const double *alpha, const double *A, const int32_t *lda,
              double *B, const int32_t *ldb)
{
    if (*m == 0 || *n == 0) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dtrmm) != nullptr)) {
    case Backend::Linked:
        cblas_dtrmm(cOrder(kColMajor), cSide(sideCode(side)), cUplo(uploCode(uplo)),
                    cTrans(transCode(transa)), cDiag(diagCode(diag)), *m, *n, *alpha, A, *lda, B,
                    *ldb);
        return;
    case Backend::Table:
        ctx->blasTable->dtrmm(kColMajor, sideCode(side), uploCode(uplo), transCode(transa),
                              diagCode(diag), *m, *n, *alpha, A, *lda, B, *ldb);
        return;
    case Backend::Internal: break;
    }
    if (badParameter(ctx, "dtrmm", triangularInfo(side, uplo, transa, diag, *m, *n, *lda, *ldb)))
        return;
    // Handled after the argument tests, so a bad leading dimension is reported before B is
    // written.
    if (*alpha == 0.0) {
        zeroMatrix(B, *ldb, *m, *n);
        return;
    }
    trmmLoop(side == 1, uplo == 1, transa != 1, diag == 1, *m, *n, *alpha, A, *lda, B, *ldb);
}

void zlvDtrsm(ZLV_context *ctx, int side, int uplo, int transa, int diag, const int32_t *m,
              const int32_t *n, const double *alpha, const double *A, const int32_t *lda,
              double *B, const int32_t *ldb)
{
    if (*m == 0 || *n == 0) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dtrsm) != nullptr)) {
    case Backend::Linked:
        cblas_dtrsm(cOrder(kColMajor), cSide(sideCode(side)), cUplo(uploCode(uplo)),
                    cTrans(transCode(transa)), cDiag(diagCode(diag)), *m, *n, *alpha, A, *lda, B,
                    *ldb);
        return;
    case Backend::Table:
        ctx->blasTable->dtrsm(kColMajor, sideCode(side), uploCode(uplo), transCode(transa),
                              diagCode(diag), *m, *n, *alpha, A, *lda, B, *ldb);
        return;
    case Backend::Internal: break;
    }
    if (badParameter(ctx, "dtrsm", triangularInfo(side, uplo, transa, diag, *m, *n, *lda, *ldb)))
        return;
    // As in zlvDtrmm, the loop is bypassed so that no diagonal is divided by and stale contents of
    // B cannot reach the result.
    if (*alpha == 0.0) {
        zeroMatrix(B, *ldb, *m, *n);
        return;
    }
    trsmLoop(side == 1, uplo == 1, transa != 1, diag == 1, *m, *n, *alpha, A, *lda, B, *ldb);
}

void zlvDsyrk(ZLV_context *ctx, int uplo, int trans, const int32_t *n, const int32_t *k,
              const double *alpha, const double *A, const int32_t *lda, const double *beta,
              double *C, const int32_t *ldc)
{
    if (*n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dsyrk) != nullptr)) {
    case Backend::Linked:
        cblas_dsyrk(cOrder(kColMajor), cUplo(uploCode(uplo)), cTrans(transCode(trans)), *n, *k,
                    *alpha, A, *lda, *beta, C, *ldc);
        return;
    case Backend::Table:
        ctx->blasTable->dsyrk(kColMajor, uploCode(uplo), transCode(trans), *n, *k, *alpha, A,
                              *lda, *beta, C, *ldc);
        return;
    case Backend::Internal: break;
    }
    // A is stored n by k when not transposed and k by n otherwise, so lda is tested against n or
    // k. C is n by n in either case.
    const int64_t nrowa = trans == 1 ? *n : *k;
    int info = 0;
    if (!isCode12(uplo)) info = 1;
    else if (!isCode123(trans)) info = 2;
    else if (*n < 0) info = 3;
    else if (*k < 0) info = 4;
    else if (*lda < maxOne(nrowa)) info = 7;
    else if (*ldc < maxOne(*n)) info = 10;
    if (badParameter(ctx, "dsyrk", info)) return;
    // Codes 2 and 3 both select the transposed form, whereas zlvDgemm's internal path refuses 3.
    syrkLoop(uplo == 1, trans != 1, *n, *k, *alpha, A, *lda, *beta, C, *ldc);
}
