/*
 * slqpLinsysFactor.cpp -- factorisation and solves of the AUG and KKT
 * systems on the shared LDL^T layer: compressed rows from the assembled
 * coordinates, a new analysis at every factorisation, the singularity test
 * with its one regularised retry, and the solve with iterative refinement.
 */
#include "activeset/slqpLinsys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "activeset/slqpEval.h"
#include "activeset/slqpLpSupport.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvLdlt.h"
#include "state/slqpState.h"

namespace {

uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

/* One of the two systems as the factorisation and the solves see it. */
struct System {
    ZLV_ldlt **ldlt;
    const int32_t *row;
    const int32_t *col;
    const double *val;
    int64_t nnz;
    int32_t order;
    int32_t base;
    int32_t *factored;
    int32_t *singular;
    bool kkt;
};

System augSystem(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    return {&s.slqpAugLdlt, s.slqpAugRowIdx, s.slqpAugColIdx, s.slqpAugVals, s.slqpAugNnzUsed, s.slqpSysDim,
            1, &s.slqpAugFactored, &s.slqpAugSingular, false};
}

System kktSystem(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    return {&s.slqpKktLdlt, s.slqpKktRowIdx, s.slqpKktColIdx, s.slqpKktVals, s.slqpKktNnzUsed, s.slqpKktOrder,
            s.slqpKktBase, &s.slqpKktFactored, &s.slqpKktSingular, true};
}

/* Threshold partial pivoting as the method sets it for every run. */
double pivotTolerance(const ZLV_context *ctx)
{
    return std::min(0.5, std::max(ctx->linsolver_pivottol, 2.220446049250313e-16));
}

ZLV_ldlt *record(ZLV_context *ctx, ZLV_ldlt **L)
{
    if (*L == nullptr) {
        allocRecord(ctx, L);
        ldltCreate(ctx, *L, nullptr);
    }
    return *L;
}

/* Compressed rows (1-based, the row of each entry its smaller index) of
 * the assembled coordinates, in list order within each row. */
void compressedRows(ZLV_context *ctx, const System &sys)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t N = sys.order;
    allocInt64Array(ctx, &s.slqpSysRowStarts, atLeastOne(static_cast<int64_t>(N) + 1));
    allocIntArray(ctx, &s.slqpSysCols, atLeastOne(sys.nnz));
    allocDoubleArray(ctx, &s.slqpSysVals, atLeastOne(sys.nnz));
    int64_t *start = s.slqpSysRowStarts;
    std::fill(start, start + N + 1, 0);
    const int32_t shift = 1 - sys.base;
    for (int64_t k = 0; k < sys.nnz; ++k) start[sys.row[k] + shift]++;
    for (int32_t i = 0; i < N; ++i) start[i + 1] += start[i];
    /* start[i] is now the first slot of row i (0-based); it advances while
     * the row fills and ends at the next row's first slot. */
    for (int64_t k = 0; k < sys.nnz; ++k) {
        const int64_t slot = start[sys.row[k] + shift - 1]++;
        s.slqpSysCols[slot] = sys.col[k] + shift;
        s.slqpSysVals[slot] = sys.val[k];
    }
    for (int32_t i = N; i > 0; --i) start[i] = start[i - 1] + 1;
    start[0] = 1;
}

/* One analysis and factorisation of the assembled matrix. */
int factorOnce(ZLV_context *ctx, const System &sys, ZLV_ldlt_result *res)
{
    ZLV_ldlt *L = record(ctx, sys.ldlt);
    compressedRows(ctx, sys);
    double scale = 1.0;
    for (int64_t k = 0; k < sys.nnz; ++k) scale = std::max(scale, std::fabs(sys.val[k]));
    ZLV_ldlt_controls c = L->controls;
    c.pivotTol = pivotTolerance(ctx);
    /* A pivot row is null when nothing in it reaches 1e-14 of the largest
     * entry: rounding leaves about 1e-16 of them where rows depend on each
     * other. */
    c.nullPivotTol = std::max(1e-14 * scale, 1e-20);
    ldltSetControls(ctx, L, &c);

    const bool timed = ctx->debug == 1 && ctx->timers != nullptr;
    if (timed) startTimer(ctx->timers, sys.kkt ? 17 : 14);
    int status = ldltAnalyse(ctx, L, sys.order, sys.nnz, ctx->slqp.slqpSysRowStarts, ctx->slqp.slqpSysCols, res);
    if (timed) stopTimer(ctx->timers, sys.kkt ? 17 : 14);
    if (ctx->debug == 1) (sys.kkt ? ctx->kktAnalyzeCount : ctx->augAnalyzeCount)++;
    if (res->outOfMemory) reportOutOfMemory(ctx);
    if (status < 0) return status;

    if (timed) startTimer(ctx->timers, sys.kkt ? 18 : 15);
    status = ldltFactor(ctx, L, ctx->slqp.slqpSysVals, static_cast<int64_t>(sys.order) + 1, res);
    if (timed) stopTimer(ctx->timers, sys.kkt ? 18 : 15);
    if (ctx->debug == 1) (sys.kkt ? ctx->kktFactorCount : ctx->augFactorCount)++;
    if (res->outOfMemory) reportOutOfMemory(ctx);
    return status;
}

bool singularResult(int status, const ZLV_ldlt_result &res)
{
    return res.rankDeficient || res.singular || status == ZLV_LDLT_ERR_SINGULAR;
}

/* The factorisation with the singularity retry. Returns the final result. */
int factorWithRetry(ZLV_context *ctx, bool kkt, int reduced, ZLV_ldlt_result *res)
{
    ZLV_slqp_state &s = ctx->slqp;
    bool firstTry = true;
    for (;;) {
        const System sys = kkt ? kktSystem(ctx) : augSystem(ctx);
        *sys.factored = 0;
        *sys.singular = 0;
        if (sys.order == 0) {
            *sys.factored = 1;
            *res = ZLV_ldlt_result{};
            return ZLV_LDLT_OK;
        }
        const int status = factorOnce(ctx, sys, res);
        const bool singular = singularResult(status, *res);
        int32_t &count = kkt ? s.regularize_kkt : s.regularize_aug;
        if (!singular || count > 2 || !firstTry) {
            *sys.singular = singular ? 1 : 0;
            return status;
        }
        /* One retry with the row block regularised. */
        firstTry = false;
        count++;
        int32_t &pending = kkt ? s.kktRegPending : s.augRegPending;
        pending = 1;
        if (ctx->debug == 1 && ctx->outlev > 0)
            if (FILE *f = slqpDebugSummaryFile(ctx))
                fprintf(f, kkt ? "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n"
                               : "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n",
                        pivotTolerance(ctx), count);
        if (kkt) slqpKKTassemble(ctx, 0, 0, s.slqpHessShift);
        else slqpAUGassemble(ctx, reduced, ctx->pre_n, s.slqpNumWorking);
        pending = 0;
    }
}

/* Factors are kept only from a call that produced them. A factorisation
 * that failed is never solved with; a failure of the layer itself ends the
 * solve. */
void settle(ZLV_context *ctx, bool kkt, int status, const ZLV_ldlt_result &res)
{
    ZLV_slqp_state &s = ctx->slqp;
    int32_t &factored = kkt ? s.slqpKktFactored : s.slqpAugFactored;
    if (status >= 0) {
        factored = 1;
        if (kkt) s.slqpKktNegEig = res.negEig;
        return;
    }
    factored = 0;
    if (kkt) s.slqpKktNegEig = ZLV_LDLT_NEG_UNKNOWN;
    if (status == ZLV_LDLT_ERR_SINGULAR || status == ZLV_LDLT_ERR_VALUES) {
        if (ctx->debug == 1 && ctx->outlev > 0)
            if (FILE *f = slqpDebugSummaryFile(ctx))
                fprintf(f, "*** %s matrix not factored (status %d): its solves give zero\n", kkt ? "KKT" : "AUG",
                        status);
        return;
    }
    printMessage(ctx, "ERROR: Fatal failure from the sparse linear solver (status %d).\n", status);
    ctx->solveState = ZLV_STATE_FINISHED;
    zlvFail(ctx, ZLV_RC_LINSOLVER_FATAL);
}

/* y = A x over the upper triangle held as coordinates. */
void symmetricProduct(const System &sys, const double *x, double *y)
{
    std::fill(y, y + sys.order, 0.0);
    for (int64_t k = 0; k < sys.nnz; ++k) {
        const int32_t r = sys.row[k] - sys.base, c = sys.col[k] - sys.base;
        y[r] += sys.val[k] * x[c];
        if (r != c) y[c] += sys.val[k] * x[r];
    }
}

int solveSystem(ZLV_context *ctx, const System &sys, double *v, int refine)
{
    const int32_t N = sys.order;
    if (!*sys.factored) {
        if (N > 0) std::fill(v, v + N, 0.0);
        return -1;
    }
    if (N == 0) return 0;
    ZLV_slqp_state &s = ctx->slqp;
    allocDoubleArray(ctx, &s.slqpSysWork, atLeastOne(3 * static_cast<int64_t>(N)));
    double *b = s.slqpSysWork, *x = b + N, *best = x + N;
    double bnorm = 1.0;
    if (refine >= 1) {
        bnorm = std::max(1.0, zlvDnrm2(ctx, N, v, 1));
        std::memcpy(b, v, sizeof(double) * static_cast<size_t>(N));
    }
    double bestResidual = 1e20;
    for (int k = 0;; ++k) {
        ZLV_ldlt_result res;
        const int status = ldltSolve(ctx, *sys.ldlt, v, &res);
        if (res.outOfMemory) reportOutOfMemory(ctx);
        if (status < 0) {
            *sys.factored = 0;
            std::fill(v, v + N, 0.0);
            return -1;
        }
        for (int32_t i = 0; i < N; ++i)
            if (!std::isfinite(v[i])) v[i] = 0.0;
        if (refine < 1) return 0;
        if (k == 0) std::memcpy(x, v, sizeof(double) * static_cast<size_t>(N));
        else
            for (int32_t i = 0; i < N; ++i) x[i] += v[i];
        symmetricProduct(sys, x, v);
        for (int32_t i = 0; i < N; ++i) v[i] = b[i] - v[i];
        const double rho = zlvDnrm2(ctx, N, v, 1) / bnorm;
        if (rho <= 1e-6) {
            std::memcpy(v, x, sizeof(double) * static_cast<size_t>(N));
            return 0;
        }
        if (k == 0 || rho < bestResidual) {
            std::memcpy(best, x, sizeof(double) * static_cast<size_t>(N));
            bestResidual = rho;
        }
        if (k + 1 > refine) {
            std::memcpy(v, best, sizeof(double) * static_cast<size_t>(N));
            return 0;
        }
    }
}

} // namespace

void slqpAUGfactor(ZLV_context *ctx, int reduced)
{
    if (ctx->linsolverInUse != 3) {
        ZLV_ldlt_result res{};
        const int status = factorWithRetry(ctx, false, reduced, &res);
        settle(ctx, false, status, res);
    }
    slqpFactorWorkingJacobian(ctx);
}

void slqpKKTfactor(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (ctx->linsolverInUse != 3) {
        /* Only the full system with indices from 1 is factored. */
        if (s.slqpKktHessOnly || s.slqpKktBase != 1) slqpKKTassemble(ctx, 0, 0, s.slqpHessShift);
        ZLV_ldlt_result res{};
        const int status = factorWithRetry(ctx, true, 0, &res);
        settle(ctx, true, status, res);
    }
    slqpFactorWorkingJacobian(ctx);
}

int slqpAUGsolve(ZLV_context *ctx, double *v, int refine)
{
    return solveSystem(ctx, augSystem(ctx), v, refine);
}

int slqpKKTsolve(ZLV_context *ctx, int32_t N, double *v, int refine)
{
    System sys = kktSystem(ctx);
    if (N != sys.order) {
        if (N > 0) std::fill(v, v + N, 0.0);
        return -1;
    }
    return solveSystem(ctx, sys, v, refine);
}

void slqpLinearSystemControls(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.regularize_aug = 0;
    s.augRegPending = 0;
    s.cgIllConditioned = 0;
    s.slqpAugFactored = s.slqpKktFactored = 0;
    s.slqpKktNegEig = ZLV_LDLT_NEG_UNKNOWN;
}

void slqpReleaseLinearSystems(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    ZLV_ldlt **records[] = {&s.slqpAugLdlt, &s.slqpKktLdlt};
    for (ZLV_ldlt **L : records) {
        if (*L == nullptr) continue;
        ldltRelease(ctx, *L);
        freeRecord(L);
    }
    int32_t **ints[] = {&s.slqpAugRowIdx, &s.slqpAugColIdx, &s.slqpKktRowIdx, &s.slqpKktColIdx, &s.slqpSysCols};
    for (int32_t **p : ints) freeIntArray(p);
    freeInt64Array(&s.slqpSysRowStarts);
    double **doubles[] = {&s.slqpAugVals, &s.slqpKktVals, &s.slqpSysVals, &s.slqpSysWork,
                          &s.slqpLsqWork, &s.slqpStepWork, &s.slqpRowWork};
    for (double **p : doubles) freeDoubleArray(p);
    s.slqpAugFactored = s.slqpKktFactored = 0;
}
