/*
 * zlvLdltBackend.h -- what the files of the LDL^T layer (zlvLdlt*.cpp) share
 * among themselves: the result reset, the lock of the outside libraries, the
 * METIS ordering and the entry points of the back-ends. Callers of the
 * layer include zlvLdlt.h only.
 */
#ifndef ZLV_LDLT_BACKEND_H
#define ZLV_LDLT_BACKEND_H

#include <stdint.h>

#include <mutex>

#include "linalg/zlvLdlt.h"

/* A fresh result: no flags, negEig unknown. */
void ldltResetResult(struct ZLV_ldlt_result *res);

/* The process-wide mutex held around every call into MUMPS or METIS. */
std::mutex &ldltLibraryMutex(void);

/* METIS nested dissection of the pattern's graph. perm[i] (1-based) is the
 * position of variable i + 1 in the elimination order. Returns 0, or -1 when
 * METIS cannot order this graph (too many edges for its 32-bit indices, an
 * internal failure); perm is then undefined. */
int ldltMetisOrder(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *rowOf,
                   const int32_t *colOf, int32_t *perm);

/* Rows of the pattern's graph with more than max(16, 10 sqrt(n)) distinct
 * neighbours: returns their count and writes the first `capacity` of them
 * (0-based, increasing) to rows. */
int64_t ldltDenseRows(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *rowOf, const int32_t *colOf,
                      int32_t *rows, int64_t capacity);

/* Back-end entry points; the front end has checked the state and the input,
 * and fills res->status and the flags from what they set. */
int ldltMumpsAnalyse(ZLV_context *ctx, struct ZLV_ldlt *L, struct ZLV_ldlt_result *res);
int ldltMumpsFactor(ZLV_context *ctx, struct ZLV_ldlt *L, const double *values,
                    int64_t maxNegPivots, struct ZLV_ldlt_result *res);
int ldltMumpsSolve(ZLV_context *ctx, struct ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld,
                   struct ZLV_ldlt_result *res);
void ldltMumpsRelease(struct ZLV_ldlt *L);
int64_t ldltMumpsNullPivotRows(const struct ZLV_ldlt *L, int32_t *rows, int64_t capacity);

int ldltDenseAnalyse(ZLV_context *ctx, struct ZLV_ldlt *L, struct ZLV_ldlt_result *res);
int ldltDenseFactor(ZLV_context *ctx, struct ZLV_ldlt *L, const double *values,
                    struct ZLV_ldlt_result *res);
int ldltDenseSolve(ZLV_context *ctx, struct ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld,
                   struct ZLV_ldlt_result *res);
void ldltDenseRelease(struct ZLV_ldlt *L);
int64_t ldltDenseNullPivotRows(const struct ZLV_ldlt *L, int32_t *rows, int64_t capacity);

bool ldltPatternIsDiagonal(int64_t nnz, const int32_t *rowOf, const int32_t *colOf);
int ldltDiagAnalyse(ZLV_context *ctx, struct ZLV_ldlt *L, struct ZLV_ldlt_result *res);
int ldltDiagFactor(ZLV_context *ctx, struct ZLV_ldlt *L, const double *values, int64_t maxNegPivots,
                   struct ZLV_ldlt_result *res);
int ldltDiagSolve(ZLV_context *ctx, struct ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld,
                  struct ZLV_ldlt_result *res);
void ldltDiagRelease(struct ZLV_ldlt *L);
int64_t ldltDiagNullPivotRows(const struct ZLV_ldlt *L, int32_t *rows, int64_t capacity);

/* The bordered back-end: the few dense rows taken out, the rest factored by
 * an inner record, the dense rows through their Schur complement. */
int ldltBorderAnalyse(ZLV_context *ctx, struct ZLV_ldlt *L, const int32_t *denseRows, int32_t k,
                      struct ZLV_ldlt_result *res);
int ldltBorderFactor(ZLV_context *ctx, struct ZLV_ldlt *L, const double *values, int64_t maxNegPivots,
                     struct ZLV_ldlt_result *res);
int ldltBorderSolve(ZLV_context *ctx, struct ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld,
                    struct ZLV_ldlt_result *res);
void ldltBorderRelease(ZLV_context *ctx, struct ZLV_ldlt *L);
int64_t ldltBorderNullPivotRows(const struct ZLV_ldlt *L, int32_t *rows, int64_t capacity);

#endif /* ZLV_LDLT_BACKEND_H */
