/*
 * barrierLinsysInternal.h -- what the files of the interior-point linear
 * systems (barrierLinsys*.cpp, barrierKKT*.cpp, barrierAUG*.cpp) share: the
 * dispatch of one system onto the LDL^T layer or the user's routine, the
 * stored-triangle product, the kind-6 row order, timers and debug lines.
 * Callers outside these files include barrierLinsys.h only.
 */
#ifndef BARRIER_LINSYS_INTERNAL_H
#define BARRIER_LINSYS_INTERNAL_H

#include <math.h>
#include <stdint.h>

#include "barrier/barrierLinsys.h"
#include "context/zlvContext.h"

/* Layout of the full barrier vector: variables, inequality slacks, cone
 * entries, bound slacks, then the rows. */
struct LinsysLayout {
    int32_t nV, nEq, nI, nB, cD, fF, nF, R, P, firstBound;
    explicit LinsysLayout(const ZLV_context *ctx)
    {
        const ZLV_barrier_state *b = &ctx->bar;
        nV = b->barNumVars;
        nEq = b->barNumEqRows;
        nI = b->barNumIneqRows;
        nB = b->barNumBoundRows;
        cD = b->conesTotalDim;
        fF = b->barFirstFixedRow;
        nF = b->barNumFixedRows;
        R = b->barNumRows;
        P = ctx->barNumPrimal;
        firstBound = fF + nF;
    }
    int32_t boundSlack(int32_t j) const { return nV + nI + cD + j; }
};

/* Plain Euclidean norm, summed in order (the refinement tests compare it
 * against fixed thresholds, so it must not depend on the BLAS back-end). */
static inline double linsysNorm2(const double *x, int64_t n)
{
    double s = 0.0;
    for (int64_t i = 0; i < n; i++) s += x[i] * x[i];
    return sqrt(s);
}

/* Timer slots of the barrier timing table. */
enum {
    LINSYS_SLOT_AUG_ANALYSE = 14,
    LINSYS_SLOT_AUG_FACTOR = 15,
    LINSYS_SLOT_AUG_SOLVE = 16,
    LINSYS_SLOT_KKT_ANALYSE = 17,
    LINSYS_SLOT_KKT_FACTOR = 18,
    LINSYS_SLOT_KKT_SOLVE = 19,
    LINSYS_SLOT_AUG_FORM = 48,
    LINSYS_SLOT_KKT_FORM = 49
};

/* linsysAnalyse: the user's routine declined this system (its phase 1
 * returned -522); the caller moves the system to the built-in solver. */
#define LINSYS_DECLINED (-522)

/* 0 for the AUG instance and for the KKT instance while it serves as AUG,
 * 1 for a KKT instance of its own. */
int linsysId(const ZLV_context *ctx, const struct BarrierLinearSystem *sys);

/* Timers run only with option debug 1. */
void linsysStartTimer(ZLV_context *ctx, int slot);
void linsysStopTimer(ZLV_context *ctx, int slot);

/* One line into the summary debug file (option debug 1, file open). */
void linsysDebugLine(ZLV_context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Solver controls of the system's kind: pivoting mode and threshold, no
 * static pivots, the storage-retry count cleared. */
void linsysApplyKindControls(ZLV_context *ctx, struct BarrierLinearSystem *sys);
/* Phase 0 of the user's routine for a system of kind -1 (a failure ends
 * the solve). */
void linsysCallbackInit(ZLV_context *ctx, struct BarrierLinearSystem *sys);

/* Grows the pattern arrays to dim and nnz (kind 6 also its row order); of
 * a diagonal system only the values. */
void linsysAllocPattern(ZLV_context *ctx, struct BarrierLinearSystem *sys);
/* Row starts from rowCounts (prefix sums, 1-based) and rowCounts cleared
 * for the fill. */
void linsysRowStartsFromCounts(struct BarrierLinearSystem *sys);
/* Next 0-based position of row i (0-based) during a fill. */
static inline int64_t linsysNextPos(struct BarrierLinearSystem *sys, int32_t i)
{
    return sys->diagonal ? i : sys->rowStarts[i] - 1 + sys->rowCounts[i]++;
}
/* 0-based position of row i's first entry, its diagonal. */
static inline int64_t linsysRowFirstPos(const struct BarrierLinearSystem *sys, int32_t i)
{
    return sys->diagonal ? i : sys->rowStarts[i] - 1;
}
/* Kind 6: sorts each row's columns once and records the order. */
void linsysFinishPattern(ZLV_context *ctx, struct BarrierLinearSystem *sys);
/* Kind 6: puts each row's freshly written values into the sorted order. */
void linsysReorderValues(struct BarrierLinearSystem *sys);
/* Frees the factorization and every array of the system; dim and nnz 0.
 * The callback's phase-4 debt (callbackInitialised) survives. */
void linsysReleaseArrays(ZLV_context *ctx, struct BarrierLinearSystem *sys);

/* Absolute threshold below which a pivot row counts as null: relative to
 * the Hessian and Jacobian entries (the barrier diagonals, which span many
 * orders of magnitude, do not set the scale). */
/* The smallest null-pivot threshold: a pivot row with no entry above it. */
constexpr double kLeastNullPivotTol = 1e-20;

double linsysNullPivotTol(ZLV_context *ctx, const struct BarrierLinearSystem *sys, int augUse);

/* Analysis of the current pattern: the layer's, or phase 1 of the user's
 * routine. Returns 0 (or a positive warning), LINSYS_DECLINED, or a
 * negative ZLV_LDLT_* status (no analysis). */
int linsysAnalyse(ZLV_context *ctx, struct BarrierLinearSystem *sys);
/* Factorization of the current values with the system's controls; fills
 * the result fields of the record. maxNegPivots < 0: no limit. Returns the
 * status (>= 0: factors of the current values). */
int linsysFactor(ZLV_context *ctx, struct BarrierLinearSystem *sys, int64_t maxNegPivots,
                 double nullPivotTol);
/* x := K^-1 x with the current factors. Returns the status (< 0: x holds
 * no solution). */
int linsysSolveInPlace(ZLV_context *ctx, struct BarrierLinearSystem *sys, double *x);
/* The values are about to change: the factors no longer belong to them. */
void linsysMarkStale(struct BarrierLinearSystem *sys);

/* y = K x with the stored upper triangle. */
void linsysMultiply(const struct BarrierLinearSystem *sys, const double *x, double *y);

/* Flags of the problem that the systems read. */
int linsysIsLpOrQp(const ZLV_context *ctx);
/* The bound row's variable has its bounds honoured. */
int linsysBoundHonoured(const ZLV_context *ctx, int32_t var);

#endif /* BARRIER_LINSYS_INTERNAL_H */
