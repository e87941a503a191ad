/* zlvSolveServices.cpp -- release of the workspace a solve leaves behind. */
#include "driver/zlvSolveServices.h"

#include "activeset/slqpInit.h"
#include "activeset/slqpLpLoad.h"
#include "api/zlvContextLife.h"
#include "barrier/barrierInit.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "driver/zlvSetupSolve.h"
#include "eval/zlvDerivCheck.h"
#include "eval/zlvFiniteDiff.h"
#include "lpsolver/clpBridge.h"

void releaseSolveWorkspace(ZLV_context *ctx)
{
    /* Quasi-Newton histories (previous point, gradient and Jacobian values,
     * and the limited-memory BFGS pairs of hessopt 6), whatever the Hessian
     * mode is now. */
    releaseQuasiNewtonStorage(ctx);

    /* The finite-difference termination record goes whatever gradopt and
     * findiff_terminate say now: the options may have changed since the
     * solve that made it, and a solve that needs it makes it again. */
    releaseFinDiffRecord(ctx);
    releaseDerivCheckArrays(ctx);

    /* The interior-point objective, constraint and switching-objective work
     * arrays join releaseBarrierWorkspace with the interior-point method. */
    releaseBarrierWorkspace(ctx);
    releaseActiveSetWorkspace(ctx);

    /* A multistart parent keeps its files open across the release of a
     * child's workspace, and a re-solve (firstSolveState 1) keeps writing to
     * the files its predecessor opened. */
    if (ctx->ms_enable == 1 && ctx->msState != nullptr) return;
    if (ctx->firstSolveState == 1) return;
    closeCsvFile(ctx);
    closeLogFile(ctx);
}

void releaseBarrierWorkspace(ZLV_context *ctx)
{
    /* The interior-point primal work vector (also folded into the checksum
     * of the debug watch while it exists). */
    freeDoubleArray(&ctx->barPrimalWork);
    freeBarrierMemory(ctx);
    /* Iterates, slacks, multipliers, steps, scaling and history arrays, the
     * augmented and KKT systems with their factorizations (and phase 4 of
     * the user's linear-solver routine for the systems that used it), the
     * incomplete-Cholesky preconditioner, the watchdog arrays and the cone
     * data are released here as the interior-point method and its linear
     * systems arrive; until then a solve makes none of them. */
}

void releaseActiveSetWorkspace(ZLV_context *ctx)
{
    /* The two models of the built-in LP solver. */
    zlvclp::Clp_Simplex **lpModels[] = {&ctx->slqpClpLp, &ctx->slqpClpLp2};
    for (zlvclp::Clp_Simplex **lp : lpModels) {
        if (*lp != nullptr) zlvclp::Clp_deleteModel(*lp);
        *lp = nullptr;
    }
    /* The LP objects of the outside LP libraries, then the arrays of the
     * active-set method. */
    slqpReleaseOutsideLpModels(ctx);
    slqpReleaseArrays(ctx);
}
