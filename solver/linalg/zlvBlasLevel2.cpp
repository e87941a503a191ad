/* zlvBlasLevel2.cpp -- matrix-vector routines of the BLAS facade.
 *
 * The own loops follow the reference algorithms of the same names. Their
 * argument tests report the number of the offending argument in the
 * reference routine's argument list and then leave every vector and matrix
 * untouched. The forms that run over the columns of A skip a column whose
 * multiplier is zero, so non-finite entries there never reach the result. */
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvBlasDispatch.h"

using namespace zlvblas;

namespace {

// The floor of one means a leading dimension of 0 is refused even when the row count is 0. The
// argument is 64 bits wide, so int32_t sizes and sums widen before the comparison.
inline int64_t maxOne(int64_t v) { return v > 1 ? v : 1; }

/* y <- beta*y; beta 0 writes zeros without reading y. */
void scaleByBeta(const Strided<double> &y, int64_t len, double beta)
{
    // A factor of one leaves y as it is. Zero needs its own branch, because multiplying would keep
    // a NaN or infinity already in y, while plain assignment lets the caller pass an uninitialised
    // y.
    if (beta == 1.0) return;
    if (beta == 0.0) {
        for (int64_t i = 0; i < len; i++) y[i] = 0.0;
    } else {
        for (int64_t i = 0; i < len; i++) y[i] *= beta;
    }
}

// Computes y <- alpha*op(A)*x + beta*y. The plain form adds one scaled column of A at a time, the
// transposed form takes one dot product per column, so both walk A down its columns. With A = [1
// 2; 3 4], x = (5, 6), alpha 1 and beta 0, the plain form takes y through (5, 15) to (17, 39); the
// transposed form gives (23, 34).
void gemvColMajor(bool transposed, int64_t m, int64_t n, double alpha, const double *Ap,
                  int64_t lda, const double *xp, int64_t incx, double beta, double *yp,
                  int64_t incy)
{
    const int64_t lenx = transposed ? m : n;
    const int64_t leny = transposed ? n : m;
    const ColMajor<const double> A{Ap, lda};
    const Strided<const double> x(xp, lenx, incx);
    const Strided<double> y(yp, leny, incy);
    // The scaling has to come first, since the loops below only add to y. As x is read after this
    // point, x and y must not overlap.
    scaleByBeta(y, leny, beta);
    if (alpha == 0.0) return;
    if (!transposed) {
        for (int64_t j = 0; j < n; j++) {
            if (x[j] == 0.0) continue;
            const double temp = alpha * x[j];
            for (int64_t i = 0; i < m; i++) y[i] += temp * A(i, j);
        }
    } else {
        for (int64_t j = 0; j < n; j++) {
            double temp = 0.0;
            for (int64_t i = 0; i < m; i++) temp += A(i, j) * x[i];
            y[j] += alpha * temp;
        }
    }
}

/* A by rows: entry (i, j) at A[i*lda + j]. */
void gemvRowMajor(bool transposed, int64_t m, int64_t n, double alpha, const double *A,
                  int64_t lda, const double *xp, int64_t incx, double beta, double *yp,
                  int64_t incy)
{
    const int64_t lenx = transposed ? m : n;
    const int64_t leny = transposed ? n : m;
    const Strided<const double> x(xp, lenx, incx);
    const Strided<double> y(yp, leny, incy);
    scaleByBeta(y, leny, beta);
    if (alpha == 0.0) return;
    // With rows contiguous the two forms swap roles compared with gemvColMajor: the plain product
    // is now a dot product per row, and the transposed one adds scaled rows to y.
    if (!transposed) {
        for (int64_t i = 0; i < m; i++) {
            // The index is formed in 64 bits, so i * lda may pass the int32_t range for a large
            // matrix.
            const double *row = A + i * lda;
            double temp = 0.0;
            for (int64_t j = 0; j < n; j++)
                if (x[j] != 0.0) temp += row[j] * x[j];
            y[i] += alpha * temp;
        }
    } else {
        for (int64_t i = 0; i < m; i++) {
            const double *row = A + i * lda;
            const double temp = alpha * x[i];
            for (int64_t j = 0; j < n; j++) y[j] += temp * row[j];
        }
    }
}

/* Packed triangle by columns: upper column j holds rows 0..j from position
 * j(j+1)/2; lower column j holds rows j..n-1. */
void tpsvLoop(bool upper, bool transposed, bool unit, int64_t n, const double *Ap,
              double *xp, int64_t incx)
{
    // Solves op(A)*x = b in place: x holds b on entry and the solution on return. The four
    // branches differ in the direction of j, which must reach an unknown only after those it
    // depends on. Unless unit is set, the diagonal must be free of zeros, as the divisions are not
    // guarded.
    const Strided<double> x(xp, n, incx);
    if (!transposed) {
        if (upper) {
            // Back substitution from the last column. For n = 3 kk takes the values 5, 2, 0. With
            // Ap = {2, 1, 4} and b = (4, 8), column 1 gives x[1] = 8/4 = 2 and x[0] = 4 - 2*1 = 2,
            // then column 0 gives x[0] = 2/2 = 1.
            int64_t kk = n * (n + 1) / 2 - 1; /* diagonal of column j */
            for (int64_t j = n - 1; j >= 0; j--) {
                // A zero unknown contributes nothing to the other rows, so the division is skipped
                // as well and the diagonal entry is not read. The step of kk stays outside the
                // test because it must happen for every column.
                if (x[j] != 0.0) {
                    if (!unit) x[j] /= Ap[kk];
                    const double temp = x[j];
                    int64_t k = kk - 1;
                    for (int64_t i = j - 1; i >= 0; i--, k--) x[i] -= temp * Ap[k];
                }
                kk -= j + 1;
            }
        } else {
            // Forward substitution; kk is the diagonal, which is the first entry of a lower
            // column. Column j holds n - j entries, so for n = 3 kk runs 0, 3, 5.
            int64_t kk = 0;
            for (int64_t j = 0; j < n; j++) {
                if (x[j] != 0.0) {
                    if (!unit) x[j] /= Ap[kk];
                    const double temp = x[j];
                    int64_t k = kk + 1;
                    for (int64_t i = j + 1; i < n; i++, k++) x[i] -= temp * Ap[k];
                }
                kk += n - j;
            }
        }
    } else {
        if (upper) {
            int64_t kk = 0; /* first entry of column j */
            for (int64_t j = 0; j < n; j++) {
                // The transposed forms gather instead of spreading: the unknown is its right-hand
                // side less the dot product with the unknowns already solved, and the division
                // comes last.
                double temp = x[j];
                int64_t k = kk;
                for (int64_t i = 0; i < j; i++, k++) temp -= Ap[k] * x[i];
                if (!unit) temp /= Ap[kk + j];
                x[j] = temp;
                kk += j + 1;
            }
        } else {
            int64_t kk = n * (n + 1) / 2 - 1; /* last entry of column j */
            for (int64_t j = n - 1; j >= 0; j--) {
                double temp = x[j];
                int64_t k = kk;
                for (int64_t i = n - 1; i > j; i--, k--) temp -= Ap[k] * x[i];
                // The diagonal lies n - 1 - j places before the last entry of the column. For n =
                // 3 and j = 1, kk is 4 and the diagonal is at 4 - 3 + 1 + 1 = 3.
                if (!unit) temp /= Ap[kk - n + j + 1];
                x[j] = temp;
                kk -= n - j;
            }
        }
    }
}

// Computes x <- op(A)*x in place. Each branch picks the order of j so that an element is still
// unmodified when others need its old value, the reverse of the order the matching solve uses.
// Reversing a loop would mix new values into the product.
void trmvLoop(bool upper, bool transposed, bool unit, int64_t n, const double *Ap, int64_t lda,
              double *xp, int64_t incx)
{
    const ColMajor<const double> A{Ap, lda};
    const Strided<double> x(xp, n, incx);
    if (!transposed) {
        if (upper) {
            for (int64_t j = 0; j < n; j++) {
                if (x[j] == 0.0) continue;
                // The old x[j] is spread to the rows above, which already hold their own diagonal
                // term. With A = [2 1; 0 4] and x = (3, 5), column 0 makes x[0] = 6, then column 1
                // makes x[0] = 6 + 5*1 = 11 and x[1] = 20.
                const double temp = x[j];
                for (int64_t i = 0; i < j; i++) x[i] += temp * A(i, j);
                if (!unit) x[j] *= A(j, j);
            }
        } else {
            for (int64_t j = n - 1; j >= 0; j--) {
                if (x[j] == 0.0) continue;
                const double temp = x[j];
                for (int64_t i = n - 1; i > j; i--) x[i] += temp * A(i, j);
                if (!unit) x[j] *= A(j, j);
            }
        }
    } else {
        if (upper) {
            // Going downwards keeps x[0..j-1] at their old values while x[j] is gathered from
            // them; the lower form below goes upwards for the same reason.
            for (int64_t j = n - 1; j >= 0; j--) {
                double temp = x[j];
                if (!unit) temp *= A(j, j);
                for (int64_t i = j - 1; i >= 0; i--) temp += A(i, j) * x[i];
                x[j] = temp;
            }
        } else {
            for (int64_t j = 0; j < n; j++) {
                double temp = x[j];
                if (!unit) temp *= A(j, j);
                for (int64_t i = j + 1; i < n; i++) temp += A(i, j) * x[i];
                x[j] = temp;
            }
        }
    }
}

// Computes A <- A + alpha*x*y' one column at a time. A is updated in place and there is no beta,
// so it must hold valid data on entry.
void gerLoop(int64_t m, int64_t n, double alpha, const double *xp, int64_t incx,
             const double *yp, int64_t incy, double *Ap, int64_t lda)
{
    const ColMajor<double> A{Ap, lda};
    const Strided<const double> x(xp, m, incx);
    const Strided<const double> y(yp, n, incy);
    for (int64_t j = 0; j < n; j++) {
        if (y[j] == 0.0) continue;
        const double temp = alpha * y[j];
        for (int64_t i = 0; i < m; i++) A(i, j) += x[i] * temp;
    }
}

void spmvLoop(bool upper, int64_t n, double alpha, const double *Ap, const double *xp,
              int64_t incx, double beta, double *yp, int64_t incy)
{
    const Strided<const double> x(xp, n, incx);
    const Strided<double> y(yp, n, incy);
    scaleByBeta(y, n, beta);
    if (alpha == 0.0) return;
    int64_t kk = 0; /* first entry of column j */
    for (int64_t j = 0; j < n; j++) {
        // Only one triangle is stored, so each off-diagonal entry is used twice: temp1 carries
        // x[j] into row i, and temp2 collects the mirrored entry's share for row j. With upper Ap
        // = {2, 1, 3}, x = (4, 5), alpha 1 and beta 0, column 0 gives y[0] = 8; column 1 raises it
        // to 13 and sets y[1] = 15 + 4 = 19.
        const double temp1 = alpha * x[j];
        double temp2 = 0.0;
        if (upper) {
            int64_t k = kk;
            for (int64_t i = 0; i < j; i++, k++) {
                y[i] += temp1 * Ap[k];
                temp2 += Ap[k] * x[i];
            }
            y[j] += temp1 * Ap[kk + j] + alpha * temp2;
            kk += j + 1;
        } else {
            // The diagonal is added once, outside the inner loop; taking it through the loop would
            // count it twice.
            y[j] += temp1 * Ap[kk];
            int64_t k = kk + 1;
            for (int64_t i = j + 1; i < n; i++, k++) {
                y[i] += temp1 * Ap[k];
                temp2 += Ap[k] * x[i];
            }
            y[j] += alpha * temp2;
            kk += n - j;
        }
    }
}

/* Band storage: upper entry (i, j) at row k+i-j of column j, lower entry
 * (i, j) at row i-j. */
void sbmvLoop(bool upper, int64_t n, int64_t k, double alpha, const double *Ap, int64_t lda,
              const double *xp, int64_t incx, double beta, double *yp, int64_t incy)
{
    const ColMajor<const double> A{Ap, lda};
    const Strided<const double> x(xp, n, incx);
    const Strided<double> y(yp, n, incy);
    scaleByBeta(y, n, beta);
    if (alpha == 0.0) return;
    for (int64_t j = 0; j < n; j++) {
        const double temp1 = alpha * x[j];
        double temp2 = 0.0;
        if (upper) {
            // The band is cut off at the matrix edge, so k may exceed n - 1. With k = 1 and j = 2
            // the loop covers only row 1, whose entry is at band row 1 + 1 - 2 = 0; the diagonal
            // is at band row k.
            const int64_t first = j - k > 0 ? j - k : 0;
            for (int64_t i = first; i < j; i++) {
                y[i] += temp1 * A(k + i - j, j);
                temp2 += A(k + i - j, j) * x[i];
            }
            y[j] += temp1 * A(k, j) + alpha * temp2;
        } else {
            y[j] += temp1 * A(0, j);
            const int64_t last = j + k < n - 1 ? j + k : n - 1;
            for (int64_t i = j + 1; i <= last; i++) {
                y[i] += temp1 * A(i - j, j);
                temp2 += A(i - j, j) * x[i];
            }
            y[j] += alpha * temp2;
        }
    }
}

/* Prints the warning of a failed argument test; true when one failed. */
bool badParameter(ZLV_context *ctx, const char *routine, int info)
{
    if (info == 0) return false;
    printMessage(ctx, "WARNING:  Bad parameter for %s: %d\n", routine, info);
    return true;
}

bool isCode12(int code) { return code == 1 || code == 2; }
// Routines that accept code 3 pass trans != 1 to their loops, so 3 takes the same transposed path
// as 2.
bool isCode123(int code) { return code >= 1 && code <= 3; }

} // namespace

void zlvDgemv(ZLV_context *ctx, int trans, const int32_t *m, const int32_t *n,
              const double *alpha, const double *A, const int32_t *lda, const double *x,
              const int32_t *incx, const double *beta, double *y, const int32_t *incy)
{
    // This test runs before any argument check, so an empty matrix gives no warning, and y is left
    // alone even when beta is 0. Negative sizes are not caught here and go on to the chosen
    // backend.
    if (*m == 0 || *n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
    // Built after the early return, so calls with nothing to do never create it; its scope covers
    // whichever backend runs.
    Profile profile(ctx);
    // The choice is told whether the table has this routine, and the Table case then calls through
    // the pointer without another test. A new routine must pass its own member here, not that of a
    // neighbour.
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dgemv) != nullptr)) {
    case Backend::Linked:
        cblas_dgemv(cOrder(kColMajor), cTrans(transCodeRaw(trans)), *m, *n, *alpha, A, *lda, x,
                    *incx, *beta, y, *incy);
        return;
    case Backend::Table:
        ctx->blasTable->dgemv(kColMajor, transCodeRaw(trans), *m, *n, *alpha, A, *lda, x, *incx,
                              *beta, y, *incy);
        return;
    case Backend::Internal: break;
    }
    // Reached only on the internal path; the other two hand the arguments on unchecked. The chain
    // stops at the first failure, so the lowest offending number is the one reported.
    int info = 0;
    if (!isCode123(trans)) info = 1;
    else if (*m < 0) info = 2;
    else if (*n < 0) info = 3;
    else if (*lda < maxOne(*m)) info = 6;
    else if (*incx == 0) info = 8;
    else if (*incy == 0) info = 11;
    if (badParameter(ctx, "dgemv", info)) return;
    gemvColMajor(trans != 1, *m, *n, *alpha, A, *lda, x, *incx, *beta, y, *incy);
}

void zlvDgemvRowMajor(ZLV_context *ctx, int trans, int32_t m, int32_t n, const double *A,
                      int32_t mRows, double alpha, double beta, int32_t lda, const double *x,
                      int32_t incx, double *y, int32_t incy)
{
    if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dgemv) != nullptr)) {
    case Backend::Linked:
        cblas_dgemv(cOrder(kRowMajor), cTrans(transCodeRaw(trans)), m, n, alpha, A, lda, x, incx,
                    beta, y, incy);
        return;
    case Backend::Table:
        ctx->blasTable->dgemv(kRowMajor, transCodeRaw(trans), m, n, alpha, A, lda, x, incx, beta,
                              y, incy);
        return;
    case Backend::Internal: break;
    }
    // The numbers are positions in the reference dgemv list, not in this function's own, where
    // alpha and beta come before lda.
    int info = 0;
    if (!isCode12(trans)) info = 1;
    else if (m < 0) info = 2;
    else if (n < 0) info = 3;
    else if (mRows < maxOne(m)) info = 6;
    else if (incx == 0) info = 8;
    else if (incy == 0) info = 11;
    if (badParameter(ctx, "dgemv", info)) return;
    gemvRowMajor(trans == 2, m, n, alpha, A, lda, x, incx, beta, y, incy);
}

void zlvDtpsv(ZLV_context *ctx, int uplo, int trans, int diag, const int32_t *n,
              const double *Ap, double *x, const int32_t *incx)
{
    if (*n == 0) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dtpsv) != nullptr)) {
    case Backend::Linked:
        cblas_dtpsv(cOrder(kColMajor), cUplo(uploCode(uplo)), cTrans(transCode(trans)),
                    cDiag(diagCode(diag)), *n, Ap, x, *incx);
        return;
    case Backend::Table:
        ctx->blasTable->dtpsv(kColMajor, uploCode(uplo), transCode(trans), diagCode(diag), *n, Ap,
                              x, *incx);
        return;
    case Backend::Internal: break;
    }
    int info = 0;
    if (!isCode12(uplo)) info = 1;
    else if (!isCode123(trans)) info = 2;
    else if (!isCode12(diag)) info = 3;
    else if (*n < 0) info = 4;
    else if (*incx == 0) info = 7;
    if (badParameter(ctx, "dtpsv", info)) return;
    // The integer codes become flags here: uplo 1 is upper, trans 1 is not transposed and diag 1
    // is unit. Passing n as 64 bits matters for the packed offsets: n = 70000 gives n*(n+1)/2 =
    // 2450035000, beyond int32_t.
    tpsvLoop(uplo == 1, trans != 1, diag == 1, *n, Ap, x, *incx);
}

void zlvDtrmv(ZLV_context *ctx, int uplo, int trans, int diag, const int32_t *n,
              const double *A, const int32_t *lda, double *x, const int32_t *incx)
{
    if (*n == 0) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dtrmv) != nullptr)) {
    case Backend::Linked:
        cblas_dtrmv(cOrder(kColMajor), cUplo(uploCode(uplo)), cTrans(transCode(trans)),
                    cDiag(diagCode(diag)), *n, A, *lda, x, *incx);
        return;
    case Backend::Table:
        ctx->blasTable->dtrmv(kColMajor, uploCode(uplo), transCode(trans), diagCode(diag), *n, A,
                              *lda, x, *incx);
        return;
    case Backend::Internal: break;
    }
    int info = 0;
    if (!isCode12(uplo)) info = 1;
    else if (!isCode123(trans)) info = 2;
    else if (!isCode12(diag)) info = 3;
    else if (*n < 0) info = 4;
    else if (*lda < maxOne(*n)) info = 6;
    else if (*incx == 0) info = 8;
    if (badParameter(ctx, "dtrmv", info)) return;
    trmvLoop(uplo == 1, trans != 1, diag == 1, *n, A, *lda, x, *incx);
}

void zlvDger(ZLV_context *ctx, const int32_t *m, const int32_t *n, const double *alpha,
             const double *x, const int32_t *incx, const double *y, const int32_t *incy,
             double *A, const int32_t *lda)
{
    // There is no beta in this update, so alpha 0 alone is enough to leave A unchanged.
    if (*m == 0 || *n == 0 || *alpha == 0.0) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dger) != nullptr)) {
    case Backend::Linked:
        cblas_dger(cOrder(kColMajor), *m, *n, *alpha, x, *incx, y, *incy, A, *lda);
        return;
    case Backend::Table:
        ctx->blasTable->dger(kColMajor, *m, *n, *alpha, x, *incx, y, *incy, A, *lda);
        return;
    case Backend::Internal: break;
    }
    int info = 0;
    if (*m < 0) info = 1;
    else if (*n < 0) info = 2;
    else if (*incx == 0) info = 5;
    else if (*incy == 0) info = 7;
    else if (*lda < maxOne(*m)) info = 9;
    if (badParameter(ctx, "dger", info)) return;
    gerLoop(*m, *n, *alpha, x, *incx, y, *incy, A, *lda);
}

void zlvDspmv(ZLV_context *ctx, int uplo, const int32_t *n, const double *alpha,
              const double *Ap, const double *x, const int32_t *incx, const double *beta,
              double *y, const int32_t *incy)
{
    if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dspmv) != nullptr)) {
    case Backend::Linked:
        cblas_dspmv(cOrder(kColMajor), cUplo(uploCode(uplo)), *n, *alpha, Ap, x, *incx, *beta, y,
                    *incy);
        return;
    case Backend::Table:
        ctx->blasTable->dspmv(kColMajor, uploCode(uplo), *n, *alpha, Ap, x, *incx, *beta, y,
                              *incy);
        return;
    case Backend::Internal: break;
    }
    int info = 0;
    if (!isCode12(uplo)) info = 1;
    else if (*n < 0) info = 2;
    else if (*incx == 0) info = 6;
    else if (*incy == 0) info = 9;
    if (badParameter(ctx, "dspmv", info)) return;
    spmvLoop(uplo == 1, *n, *alpha, Ap, x, *incx, *beta, y, *incy);
}

void zlvDsbmv(ZLV_context *ctx, int uplo, const int32_t *n, const int32_t *k,
              const double *alpha, const double *A, const int32_t *lda, const double *x,
              const int32_t *incx, const double *beta, double *y, const int32_t *incy)
{
    if (*n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dsbmv) != nullptr)) {
    case Backend::Linked:
        cblas_dsbmv(cOrder(kColMajor), cUplo(uploCode(uplo)), *n, *k, *alpha, A, *lda, x, *incx,
                    *beta, y, *incy);
        return;
    case Backend::Table:
        ctx->blasTable->dsbmv(kColMajor, uploCode(uplo), *n, *k, *alpha, A, *lda, x, *incx, *beta,
                              y, *incy);
        return;
    case Backend::Internal: break;
    }
    int info = 0;
    if (!isCode12(uplo)) info = 1;
    else if (*n < 0) info = 2;
    else if (*k < 0) info = 3;
    else if (*lda < static_cast<int64_t>(*k) + 1) info = 6;
    else if (*incx == 0) info = 8;
    else if (*incy == 0) info = 11;
    if (badParameter(ctx, "dsbmv", info)) return;
    sbmvLoop(uplo == 1, *n, *k, *alpha, A, *lda, x, *incx, *beta, y, *incy);
}
