/*
 * zlvVector.h -- profiled copies and fills of strided arrays, closeness
 * tests, the near-integer test, rounding and the uniform random generator.
 *
 * Copies take the argument order of the BLAS copy (ctx, n, x, incx, y, incy);
 * a negative increment walks its vector from the far end, an increment of 0
 * reuses one element. Fills take (ctx, n, value, x, incx) and write nothing
 * for a stride below 1. With option debug = 1 every copy and fill that has
 * work to do is timed in wall slot 8 and counted in numBlasCalls.
 */
#ifndef ZLV_VECTOR_H
#define ZLV_VECTOR_H

#include <stdint.h>

#include "context/zlvContext.h"

void copyIntVector(ZLV_context *ctx, int32_t n, const int32_t *x, int32_t incx, int32_t *y,
                   int32_t incy);
void copyIntVector64(ZLV_context *ctx, int64_t n, const int32_t *x, int64_t incx, int32_t *y,
                     int64_t incy);
void copyLongVector(ZLV_context *ctx, int64_t n, const int64_t *x, int64_t incx, int64_t *y,
                    int64_t incy);
void copyPtrVector(ZLV_context *ctx, int64_t n, void *const *x, int64_t incx, void **y,
                   int64_t incy);
void copyDoubleVector64(ZLV_context *ctx, int64_t n, const double *x, int64_t incx, double *y,
                        int64_t incy);

void fillDoubleVector(ZLV_context *ctx, int32_t n, double value, double *x, int32_t incx);
void fillDoubleVector64(ZLV_context *ctx, int64_t n, double value, double *x, int64_t incx);
void fillIntVector(ZLV_context *ctx, int32_t n, int32_t value, int32_t *x, int32_t incx);
void fillLongVector64(ZLV_context *ctx, int64_t n, int64_t value, int64_t *x, int64_t incx);
void zeroIntVector(ZLV_context *ctx, int32_t n, int32_t *x);
void zeroLongVector64(ZLV_context *ctx, int64_t n, int64_t *x);

/* Prints "v=" and one "%1.6f" line per entry. */
void printVector(ZLV_context *ctx, const double *v, int32_t n);

/* How many of |a| and |b| the difference |a - b| is relatively small
 * against (0, 1 or 2); closeMixed measures against max(1, |a|), max(1, |b|). */
int32_t closeRelative(double a, double b, double t);
int32_t closeMixed(double a, double b, double t);

/* 1 when x lies within tol of an integer (floor tried first), stored in *out. */
int32_t isNearInteger(int32_t *out, double tol, double x);
/* x rounded in the current rounding mode; values beyond the int32 range
 * saturate, NaN gives 0. */
int32_t roundToInt(double x);
/* Advances the state (s <- (31415821 s + 1) mod 1e8) and returns s / 1e8. */
double randomUniform(int32_t *state);

#endif /* ZLV_VECTOR_H */
