/* barrierKKTfactor.cpp -- the KKT factorisation: analysis when due (the
 * user's routine first when one is registered), factorisation, the
 * regularised retries of a singular matrix, the switch to pivoting after a
 * breakdown without it, and the set-up of the limited-memory correction. */
#include <algorithm>
#include <cinttypes>

#include "barrier/barrierKKTsolveCore.h"
#include "barrier/barrierLinsysInternal.h"
#include "context/zlvMemory.h"
#include "linalg/zlvLdlt.h"
#include "linalg/zlvQuasiNewton.h"

namespace {

/* The system moves to another solver: same formulation, a new pattern for
 * it, values assembled anew, an analysis due. */
void kktChangeSolver(ZLV_context *ctx, LinearSolverKind kind)
{
    BarrierLinearSystem *sys = &ctx->lsys.kkt;
    linsysReleaseArrays(ctx, sys);
    sys->linsolver = kind;
    barrierKKTsizes(ctx);
    barrierKKTsetup(ctx);
    sys->needsAnalysis = 1;
    barrierKKTassemble(ctx, 1);
}

/* The built-in solver that takes over when the user's routine declines. */
LinearSolverKind builtInKind(const ZLV_context *ctx)
{
    return ctx->linsolverInUse == ZLV_LINSOLVER_HYBRID ? ZLV_LINSOLVER_MA57 : ctx->linsolverInUse;
}

/* Analysis of the current pattern; returns its status (< 0: none). */
int kktAnalyse(ZLV_context *ctx, bool *declined)
{
    BarrierLinearSystem *sys = &ctx->lsys.kkt;
    /* Every analysis offers the system to the user's routine again. */
    if (ctx->linsolverCallback != nullptr && sys->linsolver != ZLV_LINSOLVER_CALLBACK && !*declined)
        kktChangeSolver(ctx, ZLV_LINSOLVER_CALLBACK);
    linsysStartTimer(ctx, LINSYS_SLOT_KKT_ANALYSE);
    int status = linsysAnalyse(ctx, sys);
    if (status == LINSYS_DECLINED) {
        *declined = true;
        kktChangeSolver(ctx, builtInKind(ctx));
        status = linsysAnalyse(ctx, sys);
    }
    linsysStopTimer(ctx, LINSYS_SLOT_KKT_ANALYSE);
    if (ctx->debug == 1 && status >= 0) ctx->kktAnalyzeCount++;
    return status;
}

void kktLbfgsSolve(ZLV_context *ctx, void *, double *rhs)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    const int64_t d = std::max(ls->kkt.dim, 1);
    /* A failed solve leaves a zero column: the correction then only loses
     * accuracy, which the refinement of the later solves sees. */
    kktSolveCore(ctx, rhs, ls->lbfgsWork, ls->lbfgsWork + d, ls->lbfgsWork + 2 * d, 0, 1);
}

/* The Sherman-Morrison-Woodbury correction for the current factors. */
void kktSetupLbfgs(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    const ZLV_lbfgs_memory *mem = ctx->lbfgs;
    ls->lbfgsK = 0;
    ls->lbfgsReady = 1;
    if (mem == nullptr || mem->numPairs <= 0 || ls->lbfgsF == nullptr) return;
    const int status = setupLbfgsWoodbury(ctx, ctx->pre_n, ctx->lmsize, ctx->ldm, ls->lbfgsLd, ls->lbfgsN, ctx->S,
                                          ctx->Y, ctx->middleFactor, ls->lbfgsF, ls->lbfgsZt, ls->lbfgsV,
                                          ls->lbfgsRhs, mem->sigma, mem->numPairs, mem->oldestSlot,
                                          ls->lbfgsPivots, kktLbfgsSolve, nullptr);
    if (status == 0) ls->lbfgsK = mem->numPairs;
}

/* Null pivots all in variable rows of a linear program: rows whose only
 * curvature, the barrier's, has become negligible (columns of tiny cost
 * that have grown large), not dependent constraint rows. Fixing them as
 * null would replace their step by the residual and pin those variables
 * where they are. */
bool onlyVariableRowsNull(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    const int64_t count = ldltNullPivotRows(sys->ldlt, nullptr, 0);
    if (count <= 0) return false;
    allocIntArray(ctx, &sys->nullRows, static_cast<uint64_t>(count));
    ldltNullPivotRows(sys->ldlt, sys->nullRows, count);
    for (int64_t k = 0; k < count; k++)
        if (sys->nullRows[k] >= ctx->barNumPrimal) return false;
    return true;
}

} // namespace

int barrierKKTfactor(ZLV_context *ctx, int32_t maxNeg)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    BarrierLinearSystem *sys = &ls->kkt;
    if (ctx->isUnconstrained && ctx->hessoptInUse == 6) {
        /* sigma I needs no factors. */
        ls->kktNegEigenvalues = 0;
        kktSetupLbfgs(ctx);
        return 0;
    }
    if (sys->dim == 0 || sys->linsolver == ZLV_LINSOLVER_QR) return 0;
    const bool augUse = ls->kktAssembledForAug != 0;
    bool declined = false;
    int32_t c = 0;
    int status = 0;
    ls->lbfgsReady = 0;
    for (;;) {
        if (sys->needsAnalysis) {
            status = kktAnalyse(ctx, &declined);
            if (status < 0) {
                /* No factors of this matrix: no inertia can be read. */
                linsysDebugLine(ctx, "*** KKT analyze failed with status %lld (barrierKKTfactor))\n",
                                static_cast<long long>(status));
                ls->kktNegEigenvalues = ZLV_LDLT_NEG_UNKNOWN;
                return status;
            }
            if (status > 0)
                linsysDebugLine(ctx, "*** KKT analyze warning status %lld (barrierKKTfactor)\n",
                                static_cast<long long>(status));
            sys->needsAnalysis = 0;
        }
        const bool unlimited = ctx->isLP || ctx->hessoptInUse == 2;
        ls->maxNegPivots = unlimited ? sys->dim + 1 : maxNeg;
        linsysStartTimer(ctx, LINSYS_SLOT_KKT_FACTOR);
        status = linsysFactor(ctx, sys, ls->maxNegPivots, linsysNullPivotTol(ctx, sys, augUse));
        linsysStopTimer(ctx, LINSYS_SLOT_KKT_FACTOR);
        if (ctx->debug == 1) ctx->kktFactorCount++;
        if (sys->linsolver == ZLV_LINSOLVER_CALLBACK) break;

        const bool sing = sys->rankDeficient || sys->singular;
        bool retry;
        if (!augUse)
            retry = sing && !(ls->regularize_kkt > 2 && ls->kktSingularRun > 2) &&
                    !(ls->barRegKkt > 0.0 && ls->barPertH > 0.0) && c <= 1;
        else
            retry = sing && ls->regularize_aug <= 2 && ls->barRegAug <= 0.0 && c == 0;
        if (retry) {
            if (ctx->isUnconstrained || ctx->isBoundConstrained) {
                ls->regularize_kkt++;
                c++;
            }
            if (!augUse && c > 0) {
                ls->kktSingularRun++;
                c = 0;
            } else {
                c++;
                if (augUse)
                    ls->regularize_aug++;
                else
                    ls->regularize_kkt++;
            }
            if (augUse)
                ls->augRegularizing = 1;
            else
                ls->kktRegularizing = 1;
            if (sys->pivotTol <= 0.0) sys->pivotTol = 1e-15;
            if (ctx->outlev > 0)
                linsysDebugLine(ctx, "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n", sys->pivotTol,
                                static_cast<int>(ls->regularize_kkt));
            if (sys->linsolver == ZLV_LINSOLVER_MA57 && sys->noPivoting) {
                linsysDebugLine(ctx, "Enable pivoting for WA: KKT singular\n");
                sys->pivotTol = std::max(sys->pivotTol, 1e-15);
                sys->noPivoting = 0;
                sys->needsAnalysis = 1;
            }
            barrierKKTassemble(ctx, 1);
            ls->kktRegularizing = 0;
            ls->augRegularizing = 0;
            continue;
        }
        if (sys->signFailure && sys->noPivoting) {
            /* The breakdown without pivoting: pivot and factor again (only
             * the no-pivoting mode breaks down this way, so this runs once). */
            sys->noPivoting = 0;
            sys->needsAnalysis = 1;
            sys->pivotTol = std::max(sys->pivotTol, 1e-15);
            c = 0;
            ls->kktRegularizing = 0;
            ls->augRegularizing = 0;
            linsysDebugLine(ctx, "Enable pivoting for WA: # of sign changes=%lld, status=%lld, pivot=%e\n",
                            static_cast<long long>(sys->nullPivots), static_cast<long long>(status),
                            sys->pivotTol);
            continue;
        }
        break;
    }
    if (!augUse && ctx->isLP && status >= 0 && sys->nullPivots > 0 && sys->linsolver != ZLV_LINSOLVER_CALLBACK &&
        onlyVariableRowsNull(ctx, sys)) {
        /* Only a pivot row with nothing above the smallest threshold is
         * null then. */
        linsysDebugLine(ctx, "*** KKT null pivots only in variable rows (%lld): factor again\n",
                        static_cast<long long>(sys->nullPivots));
        linsysStartTimer(ctx, LINSYS_SLOT_KKT_FACTOR);
        status = linsysFactor(ctx, sys, ls->maxNegPivots, kLeastNullPivotTol);
        linsysStopTimer(ctx, LINSYS_SLOT_KKT_FACTOR);
    }
    if (status < 0)
        linsysDebugLine(ctx, "*** KKT factorization failed with status %lld (barrierKKTfactor)\n",
                        static_cast<long long>(status));
    else if (status > 0)
        linsysDebugLine(ctx, "*** KKT factorization warning status %lld (barrierKKTfactor)\n",
                        static_cast<long long>(status));
    ls->kktNegEigenvalues = sys->factored ? sys->negEigenvalues : ZLV_LDLT_NEG_UNKNOWN;
    if (!sys->factored) return status < 0 ? status : ZLV_LDLT_ERR_STATE;
    if (ctx->hessoptInUse == 6) kktSetupLbfgs(ctx);
    return 0;
}
