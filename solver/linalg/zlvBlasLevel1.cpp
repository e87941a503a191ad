/* zlvBlasLevel1.cpp -- vector routines of the BLAS facade.
 *
 * The own loops follow the reference algorithms: unit increments run a
 * clean-up loop and then unrolled groups (the common case in the solver),
 * any other increment a plain strided walk that starts at the far end of a
 * vector with a negative increment. Indices are 64-bit so that n*inc never
 * overflows. */
#include <cmath>

#include "linalg/zlvBlas.h"
#include "linalg/zlvBlasDispatch.h"

using namespace zlvblas;

namespace {

// Adds magnitudes for zlvDasum. On unit stride the n % 6 leading elements go first, so the
// remaining count is a multiple of 6 and the unrolled loop never reads past n: n = 14 gives m = 2
// and groups starting at 2 and 8.
double asumLoop(int64_t n, const double *x, int64_t incx)
{
    double sum = 0.0;
    if (incx == 1) {
        const int64_t m = n % 6;
        for (int64_t i = 0; i < m; i++) sum += std::fabs(x[i]);
        // The six magnitudes are added to each other before they join sum, so the last bits of the
        // result may differ from the one-by-one strided walk below.
        for (int64_t i = m; i < n; i += 6)
            sum += std::fabs(x[i]) + std::fabs(x[i + 1]) + std::fabs(x[i + 2]) +
                   std::fabs(x[i + 3]) + std::fabs(x[i + 4]) + std::fabs(x[i + 5]);
        return sum;
    }
    // No far-end start is needed here: zlvDasum returns before this loop for incx below 1.
    for (int64_t i = 0; i < n; i++) sum += std::fabs(x[i * incx]);
    return sum;
}

// Adds alpha times x into y. Both increments must be 1 for the unrolled path; one that is not
// sends both vectors through the strided walk.
void axpyLoop(int64_t n, double alpha, const double *x, int64_t incx, double *y, int64_t incy)
{
    if (incx == 1 && incy == 1) {
        const int64_t m = n % 4;
        // Multiplying by 1.0 changes nothing in the result, so this branch only saves the
        // multiplications.
        if (alpha == 1.0) {
            for (int64_t i = 0; i < m; i++) y[i] += x[i];
            for (int64_t i = m; i < n; i += 4) {
                y[i] += x[i];
                y[i + 1] += x[i + 1];
                y[i + 2] += x[i + 2];
                y[i + 3] += x[i + 3];
            }
        } else {
            for (int64_t i = 0; i < m; i++) y[i] += alpha * x[i];
            for (int64_t i = m; i < n; i += 4) {
                y[i] += alpha * x[i];
                y[i + 1] += alpha * x[i + 1];
                y[i + 2] += alpha * x[i + 2];
                y[i + 3] += alpha * x[i + 3];
            }
        }
        return;
    }
    // Each vector gets its own start, so the signs may differ: n = 4 with incx = -2 starts at 6
    // and visits 6, 4, 2, 0, while incy = 1 visits 0 to 3.
    int64_t ix = startIndex(n, incx), iy = startIndex(n, incy);
    if (alpha == 1.0) {
        for (int64_t i = 0; i < n; i++, ix += incx, iy += incy) y[iy] += x[ix];
    } else {
        for (int64_t i = 0; i < n; i++, ix += incx, iy += incy) y[iy] += alpha * x[ix];
    }
}

// Copies x into y; with n = 16 the clean-up loop takes elements 0 and 1 and the groups of seven
// start at 2 and 9.
void copyLoop(int64_t n, const double *x, int64_t incx, double *y, int64_t incy)
{
    if (incx == 1 && incy == 1) {
        const int64_t m = n % 7;
        for (int64_t i = 0; i < m; i++) y[i] = x[i];
        for (int64_t i = m; i < n; i += 7) {
            y[i] = x[i];
            y[i + 1] = x[i + 1];
            y[i + 2] = x[i + 2];
            y[i + 3] = x[i + 3];
            y[i + 4] = x[i + 4];
            y[i + 5] = x[i + 5];
            y[i + 6] = x[i + 6];
        }
        return;
    }
    int64_t ix = startIndex(n, incx), iy = startIndex(n, incy);
    // An increment of 0 keeps its index at 0, so incx = 0 spreads x[0] over the visited entries of
    // y.
    for (int64_t i = 0; i < n; i++, ix += incx, iy += incy) y[iy] = x[ix];
}

double dotLoop(int64_t n, const double *x, int64_t incx, const double *y, int64_t incy)
{
    double sum = 0.0;
    if (incx == 1 && incy == 1) {
        const int64_t m = n % 5;
        for (int64_t i = 0; i < m; i++) sum += x[i] * y[i];
        // Each group of five products is summed before it is added to sum; regrouping it would
        // change the rounding of the result.
        for (int64_t i = m; i < n; i += 5)
            sum += x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] +
                   x[i + 3] * y[i + 3] + x[i + 4] * y[i + 4];
        return sum;
    }
    int64_t ix = startIndex(n, incx), iy = startIndex(n, incy);
    for (int64_t i = 0; i < n; i++, ix += incx, iy += incy) sum += x[ix] * y[iy];
    return sum;
}

/* Scaled sum of squares: never overflows for finite data; a NaN, or an
 * overflow of the sum itself, gives 1e+100 so that callers comparing norms
 * see a huge finite value rather than a NaN. */
double nrm2Loop(int64_t n, const double *x, int64_t incx)
{
    // A single element needs no scaling, so its magnitude is returned exactly, without a square
    // root.
    if (n == 1) return std::fabs(x[0]);
    // The loop keeps scale * scale * ssq equal to the sum of squares so far, with scale the
    // largest magnitude met. For (3, 4), the 3 gives scale 3 and ssq 1; the 4 gives ssq 1 + 0.75 *
    // 0.75 = 1.5625 and scale 4, hence 4 * 1.25 = 5.
    double scale = 0.0, ssq = 1.0;
    for (int64_t i = 0; i < n; i++) {
        const double v = x[i * incx];
        // Skipping zeros avoids 0 / 0 while scale is still 0; an all-zero vector leaves scale at 0
        // and returns 0.
        if (v != 0.0) {
            const double a = std::fabs(v);
            if (scale < a) {
                const double r = scale / a;
                // A new largest magnitude rescales the old sum to the new unit; this must use the
                // old scale, so scale is replaced only afterwards.
                ssq = 1.0 + ssq * r * r;
                scale = a;
            } else {
                const double r = a / scale;
                // A NaN also lands here, because scale < a is false for it, and it turns ssq into
                // a NaN that the check after the loop catches.
                ssq += r * r;
            }
        }
    }
    if (!std::isfinite(ssq)) return 1e100;
    return scale * std::sqrt(ssq);
}

/* Multiplies even when alpha is 0: a non-finite entry stays non-finite. */
void scalLoop(int64_t n, double alpha, double *x, int64_t incx)
{
    if (incx == 1) {
        const int64_t m = n % 5;
        for (int64_t i = 0; i < m; i++) x[i] *= alpha;
        for (int64_t i = m; i < n; i += 5) {
            x[i] *= alpha;
            x[i + 1] *= alpha;
            x[i + 2] *= alpha;
            x[i + 3] *= alpha;
            x[i + 4] *= alpha;
        }
        return;
    }
    for (int64_t i = 0; i < n; i++) x[i * incx] *= alpha;
}

// Exchanges x and y element by element through a temporary; the n % 3 leading elements go first so
// that the groups of three end exactly at n.
void swapLoop(int64_t n, double *x, int64_t incx, double *y, int64_t incy)
{
    if (incx == 1 && incy == 1) {
        const int64_t m = n % 3;
        for (int64_t i = 0; i < m; i++) {
            const double t = x[i];
            x[i] = y[i];
            y[i] = t;
        }
        for (int64_t i = m; i < n; i += 3) {
            double t = x[i];
            x[i] = y[i];
            y[i] = t;
            t = x[i + 1];
            x[i + 1] = y[i + 1];
            y[i + 1] = t;
            t = x[i + 2];
            x[i + 2] = y[i + 2];
            y[i + 2] = t;
        }
        return;
    }
    int64_t ix = startIndex(n, incx), iy = startIndex(n, incy);
    for (int64_t i = 0; i < n; i++, ix += incx, iy += incy) {
        const double t = x[ix];
        x[ix] = y[iy];
        y[iy] = t;
    }
}

} // namespace

double zlvDasum(ZLV_context *ctx, int32_t n, const double *x, int32_t incx)
{
    if (n < 1 || incx < 1) return 0.0;
    // Built after the early return, so a call with nothing to do is neither counted nor timed; it
    // lives until the function returns and so covers whichever back-end runs.
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dasum) != nullptr)) {
    case Backend::Linked: return cblas_dasum(n, x, incx);
    // The table can be dereferenced unchecked: Backend::Table is chosen only when tableEntry found
    // a non-null entry, which requires a table.
    case Backend::Table: return ctx->blasTable->dasum(n, x, incx);
    case Backend::Internal: break;
    }
    return asumLoop(n, x, incx);
}

void zlvDaxpy(ZLV_context *ctx, int32_t n, double alpha, const double *x, int32_t incx,
              double *y, int32_t incy)
{
    // With alpha 0 the vector x is not read at all, so a NaN in x does not reach y.
    if (n < 1 || alpha == 0.0) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::daxpy) != nullptr)) {
    case Backend::Linked: cblas_daxpy(n, alpha, x, incx, y, incy); return;
    case Backend::Table: ctx->blasTable->daxpy(n, alpha, x, incx, y, incy); return;
    case Backend::Internal: break;
    }
    axpyLoop(n, alpha, x, incx, y, incy);
}

void zlvDcopy(ZLV_context *ctx, int32_t n, const double *x, int32_t incx, double *y,
              int32_t incy)
{
    if (n < 1) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dcopy) != nullptr)) {
    case Backend::Linked: cblas_dcopy(n, x, incx, y, incy); return;
    case Backend::Table: ctx->blasTable->dcopy(n, x, incx, y, incy); return;
    case Backend::Internal: break;
    }
    copyLoop(n, x, incx, y, incy);
}

double zlvDdot(ZLV_context *ctx, int32_t n, const double *x, int32_t incx, const double *y,
               int32_t incy)
{
    if (n < 1) return 0.0;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::ddot) != nullptr)) {
    case Backend::Linked: return cblas_ddot(n, x, incx, y, incy);
    case Backend::Table: return ctx->blasTable->ddot(n, x, incx, y, incy);
    case Backend::Internal: break;
    }
    return dotLoop(n, x, incx, y, incy);
}

double zlvDnrm2(ZLV_context *ctx, int32_t n, const double *x, int32_t incx)
{
    if (n < 1 || incx < 1) return 0.0;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dnrm2) != nullptr)) {
    case Backend::Linked: return cblas_dnrm2(n, x, incx);
    case Backend::Table: return ctx->blasTable->dnrm2(n, x, incx);
    case Backend::Internal: break;
    }
    return nrm2Loop(n, x, incx);
}

void zlvDscal(ZLV_context *ctx, int32_t n, double alpha, double *x, int32_t incx)
{
    if (n < 1 || incx < 1) return;
    Profile profile(ctx);
    // The false argument keeps option 4 off the linked CBLAS: it uses the loaded table's dscal if
    // there is one, otherwise scalLoop.
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dscal) != nullptr, false)) {
    case Backend::Linked: cblas_dscal(n, alpha, x, incx); return;
    case Backend::Table: ctx->blasTable->dscal(n, alpha, x, incx); return;
    case Backend::Internal: break;
    }
    scalLoop(n, alpha, x, incx);
}

void zlvDscal64(ZLV_context *ctx, int64_t n, double alpha, double *x, int32_t incx)
{
    if (n < 1 || incx < 1) return;
    Profile profile(ctx);
    /* The linked CBLAS and the loaded library count in 32 bits: a longer
     * vector is scaled by the own loop. */
    if (fitsInt32(n)) {
        switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dscal) != nullptr, false)) {
        // The cast loses nothing because fitsInt32 has held; n = 3000000000 exceeds 2147483647 and
        // skips this switch.
        case Backend::Linked: cblas_dscal(static_cast<blasint>(n), alpha, x, incx); return;
        case Backend::Table: ctx->blasTable->dscal(static_cast<int>(n), alpha, x, incx); return;
        case Backend::Internal: break;
        }
    }
    scalLoop(n, alpha, x, incx);
}

void zlvDswap(ZLV_context *ctx, int32_t n, double *x, int32_t incx, double *y, int32_t incy)
{
    if (n < 1) return;
    Profile profile(ctx);
    switch (chooseBackend(ctx, tableEntry(ctx, &ZLV_blas_table::dswap) != nullptr)) {
    case Backend::Linked: cblas_dswap(n, x, incx, y, incy); return;
    case Backend::Table: ctx->blasTable->dswap(n, x, incx, y, incy); return;
    case Backend::Internal: break;
    }
    swapLoop(n, x, incx, y, incy);
}

/* Unlike the BLAS function it counts from 0 and always runs here: callers
 * rely on the first-of-ties rule and on NaN never winning, which libraries
 * do not all share. */
int32_t zlvIdamax(ZLV_context *ctx, int32_t n, const double *x, int32_t incx)
{
    // An empty vector also gives 0, so a caller must check n itself before using the result as an
    // index.
    if (n < 2 || incx < 1) return 0;
    Profile profile(ctx);
    double best = std::fabs(x[0]);
    int32_t result = 0;
    // The 64-bit step makes i * step a 64-bit product although i is 32-bit.
    const int64_t step = incx;
    for (int32_t i = 1; i < n; i++) {
        const double a = std::fabs(x[i * step]);
        // The strict comparison keeps the first of equal magnitudes: (1, -3, 3) gives 1. The
        // result counts elements, not array slots, so with incx = 3 a result of 2 means x[6].
        if (a > best) {
            result = i;
            best = a;
        }
    }
    return result;
}
