/* zlvVector.cpp -- profiled strided copies and fills, closeness tests,
 * rounding and the uniform random generator. */
#include "linalg/zlvVector.h"

#include <cmath>
#include <cstring>

#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"

namespace {

/* Wall slot 8 and numBlasCalls account for every copy and fill with work to
 * do while debug is 1; with debug off the cost is one test. */
class BlasProfile {
public:
    explicit BlasProfile(ZLV_context *ctx) : ctx_(ctx->debug == 1 ? ctx : nullptr)
    {
        if (ctx_ == nullptr) return;
        if (ctx_->timers != nullptr) startTimer(ctx_->timers, 8);
        /* Atomic like the facade's own count: copies may run on several
         * threads of one instance. */
        __atomic_fetch_add(&ctx_->numBlasCalls, 1, __ATOMIC_RELAXED);
    }
    ~BlasProfile()
    {
        if (ctx_ != nullptr && ctx_->timers != nullptr) stopTimer(ctx_->timers, 8);
    }
    BlasProfile(const BlasProfile &) = delete;
    BlasProfile &operator=(const BlasProfile &) = delete;

private:
    ZLV_context *ctx_;
};

/* The reference BLAS copy: unit strides move one block, other strides walk
 * element by element, a negative stride from the far end. */
template <class T, class Count>
void stridedCopy(Count n, const T *x, Count incx, T *y, Count incy)
{
    if (incx == 1 && incy == 1) {
        std::memmove(y, x, static_cast<size_t>(n) * sizeof(T));
        return;
    }
    Count ix = incx < 0 ? (1 - n) * incx : 0;
    Count iy = incy < 0 ? (1 - n) * incy : 0;
    for (Count i = 0; i < n; i++) {
        y[iy] = x[ix];
        ix += incx;
        iy += incy;
    }
}

template <class T, class Count>
void stridedFill(Count n, T value, T *x, Count incx)
{
    if (incx == 1) {
        if (value == T(0)) {
            std::memset(x, 0, static_cast<size_t>(n) * sizeof(T));
        } else {
            for (Count i = 0; i < n; i++) x[i] = value;
        }
        return;
    }
    if (incx < 1) return;
    for (Count i = 0, k = 0; i < n; i++, k += incx) x[k] = value;
}

template <class T, class Count>
void profiledCopy(ZLV_context *ctx, Count n, const T *x, Count incx, T *y, Count incy)
{
    if (n < 1) return;
    BlasProfile profile(ctx);
    stridedCopy(n, x, incx, y, incy);
}

template <class T, class Count>
void profiledFill(ZLV_context *ctx, Count n, T value, T *x, Count incx)
{
    if (n < 1) return;
    BlasProfile profile(ctx);
    stridedFill(n, value, x, incx);
}

bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

/* Conversion that is defined for every double. */
int32_t toInt32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

constexpr double kMinTolerance = 2.220446049250313e-16;

double effectiveTolerance(double t)
{
    if (std::isnan(t) || t < kMinTolerance) return kMinTolerance;
    return t;
}

} // namespace

void copyIntVector(ZLV_context *ctx, int32_t n, const int32_t *x, int32_t incx, int32_t *y,
                   int32_t incy)
{
    profiledCopy<int32_t, int64_t>(ctx, n, x, incx, y, incy);
}

void copyIntVector64(ZLV_context *ctx, int64_t n, const int32_t *x, int64_t incx, int32_t *y,
                     int64_t incy)
{
    profiledCopy<int32_t, int64_t>(ctx, n, x, incx, y, incy);
}

void copyLongVector(ZLV_context *ctx, int64_t n, const int64_t *x, int64_t incx, int64_t *y,
                    int64_t incy)
{
    profiledCopy<int64_t, int64_t>(ctx, n, x, incx, y, incy);
}

void copyPtrVector(ZLV_context *ctx, int64_t n, void *const *x, int64_t incx, void **y,
                   int64_t incy)
{
    if (n < 1) return;
    BlasProfile profile(ctx);
    if (incx == 1 && incy == 1) {
        std::memmove(y, x, static_cast<size_t>(n) * sizeof(void *));
        return;
    }
    int64_t ix = incx < 0 ? (1 - n) * incx : 0;
    int64_t iy = incy < 0 ? (1 - n) * incy : 0;
    for (int64_t i = 0; i < n; i++) {
        y[iy] = x[ix];
        ix += incx;
        iy += incy;
    }
}

void copyDoubleVector64(ZLV_context *ctx, int64_t n, const double *x, int64_t incx, double *y,
                        int64_t incy)
{
    if (n < 1) return;
    /* Counts that fit the 32-bit BLAS interface go to the chosen back-end;
     * the facade times and counts the call itself. */
    if (n < INT32_MAX && ctx->blasoption != 0 && ctx->blasLoaded != 0 && fitsInt32(incx) &&
        fitsInt32(incy)) {
        zlvDcopy(ctx, static_cast<int32_t>(n), x, static_cast<int32_t>(incx), y,
                 static_cast<int32_t>(incy));
        return;
    }
    profiledCopy<double, int64_t>(ctx, n, x, incx, y, incy);
}

void fillDoubleVector(ZLV_context *ctx, int32_t n, double value, double *x, int32_t incx)
{
    profiledFill<double, int64_t>(ctx, n, value, x, incx);
}

void fillDoubleVector64(ZLV_context *ctx, int64_t n, double value, double *x, int64_t incx)
{
    profiledFill<double, int64_t>(ctx, n, value, x, incx);
}

void fillIntVector(ZLV_context *ctx, int32_t n, int32_t value, int32_t *x, int32_t incx)
{
    profiledFill<int32_t, int64_t>(ctx, n, value, x, incx);
}

void fillLongVector64(ZLV_context *ctx, int64_t n, int64_t value, int64_t *x, int64_t incx)
{
    profiledFill<int64_t, int64_t>(ctx, n, value, x, incx);
}

void zeroIntVector(ZLV_context *ctx, int32_t n, int32_t *x)
{
    profiledFill<int32_t, int64_t>(ctx, n, 0, x, 1);
}

void zeroLongVector64(ZLV_context *ctx, int64_t n, int64_t *x)
{
    profiledFill<int64_t, int64_t>(ctx, n, 0, x, 1);
}

void printVector(ZLV_context *ctx, const double *v, int32_t n)
{
    printMessage(ctx, "v=\n");
    for (int32_t i = 0; i < n; i++) printMessage(ctx, "%1.6f\n", v[i]);
}

int32_t closeRelative(double a, double b, double t)
{
    const double r = 1.0 / effectiveTolerance(t);
    const double d = std::fabs(a - b);
    /* The bound is |a| / (1/t), not |a| * t: the two can differ in the last
     * bit, and results near the bound must not change between releases. */
    return (d <= std::fabs(a) / r ? 1 : 0) + (d <= std::fabs(b) / r ? 1 : 0);
}

int32_t closeMixed(double a, double b, double t)
{
    const double r = 1.0 / effectiveTolerance(t);
    const double d = std::fabs(a - b);
    const double sa = std::fmax(1.0, std::fabs(a));
    const double sb = std::fmax(1.0, std::fabs(b));
    return (d <= sa / r ? 1 : 0) + (d <= sb / r ? 1 : 0);
}

int32_t isNearInteger(int32_t *out, double tol, double x)
{
    const double f = std::floor(x);
    if (tol >= x - f) {
        *out = toInt32(f);
        return 1;
    }
    const double c = std::ceil(x);
    if (tol >= c - x) {
        *out = toInt32(c);
        return 1;
    }
    return 0;
}

int32_t roundToInt(double x) { return toInt32(std::nearbyint(x)); }

double randomUniform(int32_t *state)
{
    const int32_t modulus = 100000000;
    int32_t s = *state;
    int32_t p1 = s / 10000;
    int32_t p0 = s % 10000;
    int32_t t = (p1 * 5821 + p0 * 3141) % 10000;
    s = ((p0 * 5821 + t * 10000) % modulus + 1) % modulus;
    /* A negative seed would leave a negative remainder; fold it back so the
     * state always lies in 0 .. 99,999,999 and the result in [0, 1). */
    if (s < 0) s += modulus;
    *state = s;
    return s / 1.0e8;
}
