/*
 * slqpLpSupport.h -- what the built-in LP back-end, the multiplier LP and
 * the LP projection share: the clean-up of tiny data, the int32 copy of
 * the column starts, the failure paths and the debug files of the method.
 */
#ifndef SLQP_LP_SUPPORT_H
#define SLQP_LP_SUPPORT_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"
#include "context/zlvScopedArray.h"

/* Finite LP data on the built-in solver stay inside +-9.99e14. */
constexpr double kSlqpClpClamp = 9.99e14;

/* Entries below 5e-16 in magnitude become 0 (objective, matrix values, the
 * bounds of every column and row), then each upper bound becomes at least
 * its lower bound. */
void slqpLpCleanUp(int32_t cols, int32_t rows, double *obj, double *values, int64_t nnz, double *colLo,
                   double *colUp, double *rowLo, double *rowUp);

/* The int32 copy of cols + 1 column starts into starts.p; a start beyond
 * the int32 range ends the solve as out of memory. */
void slqpLpInt32Starts(ZLV_context *ctx, const int64_t *colStarts, int32_t cols, ZlvScopedInts &starts);

/* "Not enough memory (LP solver).", -503, solveState 5, back to the entry. */
[[noreturn]] void slqpLpOutOfMemory(ZLV_context *ctx);
/* A load or matrix change that failed with the bridge's code rc: out of
 * memory for -99; any other failure leaves no usable model: -501. */
[[noreturn]] void slqpLpLoadFailed(ZLV_context *ctx, int rc);

/* The summary and LP debug files of the method while debug is 1 (NULL
 * otherwise). */
FILE *slqpDebugSummaryFile(const ZLV_context *ctx);
FILE *slqpDebugLpFile(const ZLV_context *ctx);

#endif /* SLQP_LP_SUPPORT_H */
