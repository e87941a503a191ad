/* barrierLinsys.cpp -- what the KKT and AUG systems share: the choice of
 * each system's solver, the dispatch of analysis, factorization and solve
 * onto the LDL^T layer or the user's linear-solver routine, the row order
 * of kind 6, the stored-triangle product and the release. */
#include "barrier/barrierLinsysInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "context/zlvDebugRows.h"
#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "eval/zlvLinsolverCallback.h"
#include "linalg/zlvLdlt.h"
#include "linalg/zlvSparseSupport.h"
#include "linalg/zlvThreads.h"

namespace {

constexpr double kEps = 2.220446049250313e-16; /* 2^-52 */

/* Storage retries of kind 5 that change its controls, and the limit after
 * which a workspace that keeps being too small counts as a failure. */
constexpr int32_t kRetryPivotTol1 = 2;
constexpr int32_t kRetryPivotTol2 = 5;
constexpr int32_t kRetryStaticPivot = 11;
// The count these four limits are compared with, sys->storageRetries, adds up over successive
// calls of linsysFactor; linsysApplyKindControls sets it back to zero.
constexpr int32_t kMaxStorageRetries = 40;

// The user's routine and the QR solver work without an LDL^T record, so linsysApplyKindControls
// creates sys->ldlt only where this returns true.
bool usesLayer(const BarrierLinearSystem *sys)
{
    return sys->linsolver != ZLV_LINSOLVER_CALLBACK && sys->linsolver != ZLV_LINSOLVER_QR;
}

/* The layer's controls from the system's: the caller's other settings of
 * the record (back-end, ordering, workspace) are kept. */
void layerControls(const BarrierLinearSystem *sys, double nullPivotTol, ZLV_ldlt_controls *c)
{
    *c = sys->ldlt->controls;
    c->noPivoting = sys->noPivoting;
    // Clamps the threshold to the range 0 to 0.5: 0.7 becomes 0.5 and a negative value becomes 0.
    c->pivotTol = sys->pivotTol > 0.0 ? std::min(sys->pivotTol, 0.5) : 0.0;
    c->staticPivot = sys->staticPivot;
    // A tolerance of zero leaves the record's own value in place. linsysAnalyse relies on this, as
    // it passes 0.0.
    if (nullPivotTol > 0.0) c->nullPivotTol = nullPivotTol;
    /* Kind 5 grows its workspace one step at a time: its retry count
     * changes the pivot controls between the steps. */
    if (sys->linsolver == ZLV_LINSOLVER_MA57) c->maxStorageRetries = 1;
}

// Runs before each analysis and factorization, so that a failed attempt cannot leave the figures
// of an earlier factor behind. The negative eigenvalue count becomes "unknown" rather than 0,
// since 0 would read as a valid inertia. analysed and factorStatus are not touched.
void clearResults(BarrierLinearSystem *sys)
{
    sys->factored = 0;
    sys->rankDeficient = 0;
    sys->singular = 0;
    sys->signFailure = 0;
    sys->negEigenvalues = ZLV_LDLT_NEG_UNKNOWN;
    sys->nullPivots = 0;
    sys->perturbedPivots = 0;
    sys->factorEntries = 0;
}

} // namespace

// The KKT record goes by the AUG id while kktServesAsAug is set, so the id can change with that
// flag. Compare with linsysCallbackInit, which stores the id it used.
int linsysId(const ZLV_context *ctx, const BarrierLinearSystem *sys)
{
    if (sys == &ctx->lsys.aug) return ZLV_LINSYS_AUG;
    return ctx->kktServesAsAug ? ZLV_LINSYS_AUG : ZLV_LINSYS_KKT;
}

void linsysStartTimer(ZLV_context *ctx, int slot)
{
    if (ctx->debug == 1 && ctx->timers != nullptr) startTimer(ctx->timers, slot);
}

void linsysStopTimer(ZLV_context *ctx, int slot)
{
    if (ctx->debug == 1 && ctx->timers != nullptr) stopTimer(ctx->timers, slot);
}

void linsysDebugLine(ZLV_context *ctx, const char *format, ...)
{
    if (ctx->debug != 1 || ctx->debugIP == nullptr || ctx->debugIP->summ == nullptr) return;
    va_list args;
    va_start(args, format);
    vfprintf(ctx->debugIP->summ, format, args);
    va_end(args);
}

int linsysIsLpOrQp(const ZLV_context *ctx) { return ctx->isLP || ctx->isQP; }

// The per-variable array, where there is one, overrides the global option. Indices outside 0 to
// pre_n - 1 count as not honoured, so callers may pass them without a test of their own.
int linsysBoundHonoured(const ZLV_context *ctx, int32_t var)
{
    if (var < 0 || var >= ctx->pre_n) return 0;
    if (ctx->pre_honorBnds != nullptr) return ctx->pre_honorBnds[var] == 1;
    return ctx->honorbndsInUse == 1;
}

/* ---- Both systems --------------------------------------------------------- */

void barrierResolveLinsolvers(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    // A user routine takes precedence over the linsolver option, for both systems.
    if (ctx->linsolverCallback != nullptr) {
        ls->kkt.linsolver = ls->aug.linsolver = ZLV_LINSOLVER_CALLBACK;
    } else if (ctx->linsolverInUse == ZLV_LINSOLVER_HYBRID) {
        ls->kkt.linsolver = ZLV_LINSOLVER_MA57;
        // The hybrid choice differs for the AUG system only, by problem size: pre_n + pre_m = 9999
        // still gives MA27, 10000 gives MA57.
        ls->aug.linsolver = ctx->pre_n + ctx->pre_m > 9999 ? ZLV_LINSOLVER_MA57 : ZLV_LINSOLVER_MA27;
    } else {
        ls->kkt.linsolver = ls->aug.linsolver = ctx->linsolverInUse;
    }
}

// Resets the regularization values and the state flags of both systems but frees nothing: arrays
// and LDL^T records stay allocated. Setting needsAnalysis on both asks for a new analysis before
// the old one is used again.
void barrierLinsysStartRun(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    ls->kktAssembledForAug = 0;
    ls->augSolveInaccurate = 0;
    ls->kktSolveInaccurate = 0;
    ls->regularize_kkt = 0;
    ls->regularize_aug = 0;
    ls->kktRegularizing = 0;
    ls->augRegularizing = 0;
    ls->kktSingularRun = 0;
    ls->kktNegEigenvalues = 0;
    ls->barPertH = 0.0;
    ls->barRegKkt = 0.0;
    ls->barRegAug = 0.0;
    ls->regvalue = 0.0;
    ls->kktPivotPerturbation = 0.0;
    ls->lbfgsReady = 0;
    ls->kkt.needsAnalysis = 1;
    ls->aug.needsAnalysis = 1;
}

void barrierLinsysReleaseCallbacks(ZLV_context *ctx)
{
    for (BarrierLinearSystem *sys : {&ctx->lsys.aug, &ctx->lsys.kkt}) {
        // callbackInitialised holds the id plus one, so 0 means that phase 0 was not run for this
        // system. It is cleared before the call, which makes a second release do nothing.
        if (!sys->callbackInitialised) continue;
        const int id = sys->callbackInitialised - 1;
        sys->callbackInitialised = 0;
        /* Phase 4 only frees the routine's own data: its answer changes
         * nothing here. */
        if (ctx->linsolverCallback != nullptr)
            callbackForLinsolver(ctx, id, 4, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

/* ---- One system ------------------------------------------------------------- */

void linsysApplyKindControls(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    sys->noPivoting = 0;
    sys->staticPivot = 0.0;
    sys->storageRetries = 0;
    sys->pivotTol = ctx->linsolver_pivottol;
    switch (sys->linsolver) {
    case ZLV_LINSOLVER_MA27:
        // Keeps the threshold above zero: an option value of 0 becomes 2^-52.
        sys->pivotTol = std::max(ctx->linsolver_pivottol, kEps);
        break;
    case ZLV_LINSOLVER_MA57:
        /* LP and QP matrices are quasi-definite often enough that pivots
         * in the analysed order are tried first. */
        sys->noPivoting = linsysIsLpOrQp(ctx) ? 1 : 0;
        break;
    default:
        break;
    }
    // The record is created once and kept, so later calls only reset the controls above.
    if (usesLayer(sys) && sys->ldlt == nullptr) {
        allocRecord(ctx, &sys->ldlt);
        ldltCreate(ctx, sys->ldlt, nullptr);
    }
}

void linsysCallbackInit(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    if (sys->linsolver != ZLV_LINSOLVER_CALLBACK) return;
    const int id = linsysId(ctx, sys);
    const int status =
        callbackForLinsolver(ctx, id, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Stored before the status is tested, so that barrierLinsysReleaseCallbacks still runs phase 4
    // for a routine whose phase 0 failed.
    sys->callbackInitialised = id + 1;
    if (status < 0) abortOnLinsysCallback(ctx, id);
}

// dim, nnz, diagonal and linsolver must be set before this call, as they decide which arrays exist
// and how long they are. A diagonal system gets its values only, with no row or column arrays.
void linsysAllocPattern(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    const uint64_t n = static_cast<uint64_t>(sys->dim), z = static_cast<uint64_t>(sys->nnz);
    if (sys->diagonal) {
        allocDoubleArray(ctx, &sys->values, n);
        return;
    }
    allocIntArray(ctx, &sys->rowCounts, n);
    allocLongArray(ctx, &sys->rowStarts, n + 1);
    allocIntArray(ctx, &sys->colIndex, z);
    allocDoubleArray(ctx, &sys->values, z);
    /* The user's routine solves into a vector of its own, and the row sort
     * of kind 6 moves values through one. */
    if (sys->linsolver == ZLV_LINSOLVER_CALLBACK || sys->linsolver == ZLV_LINSOLVER_MKLPARDISO)
        allocDoubleArray(ctx, &sys->solveWork, n);
    if (sys->linsolver == ZLV_LINSOLVER_MKLPARDISO) allocLongArray(ctx, &sys->sortOrder, z);
}

// Turns row lengths into 1-based starts: counts 3, 1, 2 give starts 1, 4, 5, 7, the last being the
// number of entries plus one. The counts are zero afterwards, so a second call without a recount
// would describe an empty matrix.
void linsysRowStartsFromCounts(BarrierLinearSystem *sys)
{
    sys->rowStarts[0] = 1;
    for (int32_t i = 0; i < sys->dim; i++) {
        sys->rowStarts[i + 1] = sys->rowStarts[i] + sys->rowCounts[i];
        sys->rowCounts[i] = 0;
    }
}

// Runs on the column pattern before linsysReorderValues is used, and records in sortOrder how each
// row was rearranged. It must not be repeated on the same pattern: a row already sorted gets the
// identity order, and the way back to the assembly order would be lost.
void linsysFinishPattern(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    if (sys->linsolver != ZLV_LINSOLVER_MKLPARDISO || sys->sortOrder == nullptr) return;
    int64_t longest = 1;
    for (int32_t i = 0; i < sys->dim; i++) longest = std::max(longest, sys->rowStarts[i + 1] - sys->rowStarts[i]);
    ZlvWorkLongs idxW(ctx, static_cast<uint64_t>(longest));
    ZlvWorkInts colsW(ctx, static_cast<uint64_t>(longest));
    int64_t *idx = idxW.p;
    int32_t *cols = colsW.p;
    for (int32_t i = 0; i < sys->dim; i++) {
        const int64_t lo = sys->rowStarts[i] - 1, len = sys->rowStarts[i + 1] - 1 - lo;
        int32_t *c = sys->colIndex + lo;
        bool ordered = true;
        for (int64_t k = 1; k < len && ordered; k++) ordered = c[k] >= c[0];
        // The identity is written first, so that sortOrder is also valid for the rows left as they
        // are.
        for (int64_t k = 0; k < len; k++) sys->sortOrder[lo + k] = k;
        if (ordered) continue;
        std::iota(idx, idx + len, 0);
        std::stable_sort(idx, idx + len, [c](int64_t a, int64_t b) { return c[a] < c[b]; });
        std::copy(c, c + len, cols);
        // sortOrder holds offsets within the row, telling where each entry came from. Columns 5,
        // 2, 9 give idx 1, 0, 2, so the row becomes 2, 5, 9 and its first value is later fetched
        // from offset 1.
        for (int64_t k = 0; k < len; k++) {
            sys->sortOrder[lo + k] = idx[k];
            c[k] = cols[idx[k]];
        }
    }
}

// Moves freshly assembled values into the column order set by linsysFinishPattern. Call it once
// per assembly: a second call would permute values that are already in place.
void linsysReorderValues(BarrierLinearSystem *sys)
{
    if (sys->linsolver != ZLV_LINSOLVER_MKLPARDISO || sys->sortOrder == nullptr) return;
    double *tmp = sys->solveWork;
    for (int32_t i = 0; i < sys->dim; i++) {
        const int64_t lo = sys->rowStarts[i] - 1, len = sys->rowStarts[i + 1] - 1 - lo;
        bool identity = true;
        for (int64_t k = 0; k < len && identity; k++) identity = sys->sortOrder[lo + k] == k;
        if (identity) continue;
        // The row is copied out first because the permutation cannot be applied in place entry by
        // entry. solveWork has dim entries, enough for a row that names no column twice.
        std::memcpy(tmp, sys->values + lo, sizeof(double) * static_cast<size_t>(len));
        for (int64_t k = 0; k < len; k++) sys->values[lo + k] = tmp[sys->sortOrder[lo + k]];
    }
}

// Leaves the system empty but reusable: the solver choice, pivot controls and callbackInitialised
// survive, and needsAnalysis is set. The contents of the LDL^T record are released before the
// record itself.
void linsysReleaseArrays(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    if (sys->ldlt != nullptr) {
        ldltRelease(ctx, sys->ldlt);
        freeRecord(&sys->ldlt);
    }
    freeIntArray(&sys->rowCounts);
    freeLongArray(&sys->rowStarts);
    freeIntArray(&sys->colIndex);
    freeLongArray(&sys->sortOrder);
    freeDoubleArray(&sys->values);
    freeLongArray(&sys->diagPos);
    freeDoubleArray(&sys->boundRowGain);
    freeDoubleArray(&sys->boundRowRhs);
    freeDoubleArray(&sys->elimProductValues);
    freeLongArray(&sys->hessPos);
    freeLongArray(&sys->productPos);
    freeIntArray(&sys->addedDiag);
    freeDoubleArray(&sys->slackScale);
    freeDoubleArray(&sys->savedRhs);
    freeDoubleArray(&sys->refineSum);
    freeDoubleArray(&sys->solveWork);
    freeIntArray(&sys->nullRows);
    sys->dim = 0;
    sys->nnz = 0;
    sys->diagonal = 0;
    sys->analysed = 0;
    sys->needsAnalysis = 1;
    clearResults(sys);
}

double linsysNullPivotTol(ZLV_context *ctx, const BarrierLinearSystem *sys, int augUse)
{
    if (sys->linsolver == ZLV_LINSOLVER_MA57 && sys == &ctx->lsys.aug) {
        /* Kind 5 takes its AUG zero-pivot threshold from the errors. */
        const double t = std::min(1e-8 * std::max(ctx->absFeasError, ctx->absOptError), 1e-12);
        return std::max(t, kLeastNullPivotTol);
    }
    const ZLV_barrier_state *b = &ctx->bar;
    double scale = 1.0;
    if (!augUse && ctx->hessoptInUse != 6 && ctx->pre_hess != nullptr) {
        // When the Hessian is scanned the scale starts from 0 instead of 1, so a problem with
        // small entries gets a smaller threshold. A largest entry of 1e3 gives 1e-11.
        scale = 0.0;
        for (int64_t k = 0; k < ctx->pre_nnzH; k++) scale = std::max(scale, std::fabs(ctx->pre_hess[k]));
    }
    // Leaves the slack and cone entries at the end of barJac out of the scale.
    const int64_t nX = b->barNnzBudget - b->barNumSlacks - b->conesTotalDim;
    for (int64_t k = 0; k < nX && b->barJac != nullptr; k++) scale = std::max(scale, std::fabs(b->barJac[k]));
    /* A pivot row is null when nothing in it reaches 1e-14 of the entries
     * the barrier problem itself brings: rounding leaves about 1e-16 of
     * them where rows depend on each other. */
    return std::max(1e-14 * scale, kLeastNullPivotTol);
}

int linsysAnalyse(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    sys->analysed = 0;
    clearResults(sys);
    if (sys->linsolver == ZLV_LINSOLVER_CALLBACK) {
        const int id = linsysId(ctx, sys);
        const int status = callbackForLinsolver(ctx, id, 1, sys->dim, ctx->bar.barNumVars, sys->colIndex,
                                                sys->rowStarts, sys->values, nullptr, nullptr, nullptr);
        // Tested before the general failure check, so that a decline goes back to the caller
        // instead of ending in the abort. The system then stays unanalysed.
        if (status == LINSYS_DECLINED) return LINSYS_DECLINED;
        if (status < 0) abortOnLinsysCallback(ctx, id);
        sys->analysed = 1;
        sys->factorStatus = 0;
        return 0;
    }
    ZLV_ldlt_controls c;
    layerControls(sys, 0.0, &c);
    ldltSetControls(ctx, sys->ldlt, &c);
    ZLV_ldlt_result res;
    const int status = sys->diagonal ? ldltAnalyseDiagonal(ctx, sys->ldlt, sys->dim, &res)
                                     : ldltAnalyse(ctx, sys->ldlt, sys->dim, sys->nnz, sys->rowStarts, sys->colIndex, &res);
    if (res.outOfMemory) reportOutOfMemory(ctx);
    sys->factorStatus = status;
    // A positive status still counts as analysed; linsysFactor refuses to run the layer without
    // this flag.
    sys->analysed = status >= 0;
    return status;
}

// Factors the current values and copies the outcome into sys. maxNegPivots and nullPivotTol reach
// the LDL^T layer only; the user's routine gets neither and reports its own negative eigenvalue
// count.
int linsysFactor(ZLV_context *ctx, BarrierLinearSystem *sys, int64_t maxNegPivots, double nullPivotTol)
{
    clearResults(sys);
    if (sys->linsolver == ZLV_LINSOLVER_CALLBACK) {
        const int id = linsysId(ctx, sys);
        int negeig = 0;
        const int status = callbackForLinsolver(ctx, id, 2, sys->dim, ctx->bar.barNumVars, sys->colIndex,
                                                sys->rowStarts, sys->values, nullptr, &negeig, nullptr);
        if (status < 0) abortOnLinsysCallback(ctx, id);
        sys->factored = 1;
        sys->negEigenvalues = negeig;
        sys->factorStatus = 0;
        return 0;
    }
    if (!sys->analysed) {
        sys->factorStatus = ZLV_LDLT_ERR_STATE;
        return sys->factorStatus;
    }
    ZLV_ldlt_result res;
    int status;
    // Only ZLV_LINSOLVER_MA57 can go round again. The controls are rebuilt on each pass, so a
    // change made below takes effect in the next attempt, and it stays in force for later
    // factorizations.
    for (;;) {
        ZLV_ldlt_controls c;
        layerControls(sys, nullPivotTol, &c);
        ldltSetControls(ctx, sys->ldlt, &c);
        status = ldltFactor(ctx, sys->ldlt, sys->values, maxNegPivots, &res);
        if (res.outOfMemory) reportOutOfMemory(ctx);
        if (sys->linsolver != ZLV_LINSOLVER_MA57) break;
        sys->storageRetries += res.storageRetries;
        /* A workspace that keeps being too small first lowers the pivot
         * threshold (fewer delayed pivots), then turns static pivoting on,
         * which delays none. */
        if (sys->storageRetries >= kRetryPivotTol1) sys->pivotTol = std::min(sys->pivotTol, 1e-10);
        if (sys->storageRetries >= kRetryPivotTol2) sys->pivotTol = std::min(sys->pivotTol, 1e-12);
        if (sys->storageRetries >= kRetryStaticPivot) sys->staticPivot = 1.1102230246251565e-16; /* 2^-53 */
        // Without the test for zero retries, a storage error that the layer did not answer with a
        // larger workspace would repeat unchanged for ever.
        if (status != ZLV_LDLT_ERR_STORAGE || res.storageRetries == 0 ||
            sys->storageRetries >= kMaxStorageRetries)
            break;
    }
    sys->factorStatus = status;
    // Updated before the status test, so failed attempts count towards the peak too.
    ctx->lsys.factorPeakStorage = std::max(ctx->lsys.factorPeakStorage, res.peakStorage);
    if (status < 0) {
        sys->singular = res.singular;
        sys->signFailure = res.signFailure;
        return status;
    }
    sys->factored = 1;
    sys->rankDeficient = res.rankDeficient;
    sys->negEigenvalues = res.negEig;
    sys->nullPivots = res.nullPivots;
    sys->perturbedPivots = res.perturbedPivots;
    sys->factorEntries = res.factorEntries;
    return status;
}

// Overwrites the right-hand side x with the solution. It needs a current factor and returns the
// state error, with x unchanged, after linsysMarkStale or a failed factorization.
int linsysSolveInPlace(ZLV_context *ctx, BarrierLinearSystem *sys, double *x)
{
    if (!sys->factored) return ZLV_LDLT_ERR_STATE;
    if (sys->linsolver == ZLV_LINSOLVER_CALLBACK) {
        const int id = linsysId(ctx, sys);
        const int status = callbackForLinsolver(ctx, id, 3, sys->dim, ctx->bar.barNumVars, sys->colIndex,
                                                sys->rowStarts, sys->values, x, nullptr, sys->solveWork);
        if (status < 0) abortOnLinsysCallback(ctx, id);
        // The user's routine writes its solution to solveWork, so it is copied back to give the
        // same in-place result as the layer.
        std::memcpy(x, sys->solveWork, sizeof(double) * static_cast<size_t>(sys->dim));
        return 0;
    }
    ZLV_ldlt_result res;
    const int status = ldltSolve(ctx, sys->ldlt, x, &res);
    if (res.outOfMemory) reportOutOfMemory(ctx);
    return status;
}

// Only the factor is invalidated. The analysis stays, so linsysFactor can follow directly while
// the pattern is unchanged.
void linsysMarkStale(BarrierLinearSystem *sys)
{
    sys->factored = 0;
    if (sys->ldlt != nullptr) ldltMarkStale(sys->ldlt);
}

// Computes y = A x from one stored triangle, using each off-diagonal entry twice. With rows (4, 1)
// and (3) stored and x = (1, 2), y[0] = 4 + 2 = 6 and y[1] = 1 + 6 = 7. x and y must not overlap,
// since y is cleared before x is read.
void linsysMultiply(const BarrierLinearSystem *sys, const double *x, double *y)
{
    if (sys->diagonal) {
        for (int32_t i = 0; i < sys->dim; i++) y[i] = sys->values[i] * x[i];
        return;
    }
    std::fill(y, y + sys->dim, 0.0);
    for (int32_t i = 0; i < sys->dim; i++) {
        double sum = 0.0;
        const double xi = x[i];
        for (int64_t p = sys->rowStarts[i] - 1; p < sys->rowStarts[i + 1] - 1; p++) {
            const int32_t j = sys->colIndex[p] - 1;
            const double v = sys->values[p];
            sum += v * x[j];
            if (j != i) y[j] += v * xi;
        }
        // Added rather than assigned, because other rows may already have put their mirrored
        // entries into y[i].
        y[i] += sum;
    }
}
