/*
 * presolveHessProducts.cpp -- L-BFGS and Gauss-Newton Hessian-vector products.
 */
#include "presolve/presolveHessProducts.h"

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "eval/zlvFiniteDiff.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQuasiNewton.h"
#include "linalg/zlvSparse.h"
#include "presolve/presolveDriver.h"

void zlvLbfgsProduct(ZLV_context *ctx, int32_t n, const double *v, double *Hv)
{
    // The pairs live in the context's S and Y, while sigma, the pair count and the oldest slot
    // come from mem, so both must describe the same state.
    const ZLV_lbfgs_memory *mem = ctx->lbfgs;
    if (mem == nullptr) {
        if (n > 0) zlvDcopy(ctx, n, v, 1, Hv, 1);
    } else {
        multiplyLbfgsVec(ctx, n, ctx->lmsize, ctx->ldm, v, ctx->S, ctx->Y, ctx->middleFactor, Hv, mem->sigma,
                         mem->numPairs, mem->oldestSlot);
    }
}

void zlvGaussNewtonProduct(ZLV_context *ctx, int32_t n, const double *v, double *Hv)
{
    const int32_t rows = ctx->pre_numRsds;
    /* The scratch is freed on every way out, a recovery unwind included. */
    ZlvScopedDoubles t;
    allocDoubleArray(ctx, &t.p, static_cast<uint64_t>(rows > 0 ? rows : 1));
    ZLV_csr_matrix J{};
    J.nRows = rows;
    J.nCols = n;
    J.rowStart = ctx->pre_rsdJacRowStart;
    J.colIndex = ctx->pre_rsdJacVars;
    J.values = ctx->pre_rsdJac;
    // J^T J is never formed: the first product fills one entry per residual, the second brings it
    // back to n entries. For J = [1 2] and v = (1, 1), t is 3 and Hv is (3, 6).
    multiplyCsrVec(ctx, 0, &J, v, t.p);
    multiplyCsrTransVec(ctx, 0, &J, t.p, Hv);
}

int zlvPerturbedDerivatives(ZLV_context *ctx)
{
    // The evaluation needs the user's problem in the app arrays, so presolve is undone first. It
    // is applied again even when the evaluation reports a failure, so the caller gets the internal
    // problem back along with the status.
    undoPresolve(ctx, ctx->presolveRecord);
    // A least-squares problem gets its residuals and their Jacobian evaluated in place of
    // constraints.
    double *userJac = ctx->isLsq ? ctx->rsdJac : ctx->app_jac;
    double *values = ctx->isLsq ? ctx->rsdValues : ctx->app_c;
    const int rc = evaluateGA(ctx, ctx->app_x, nullptr, &ctx->app_obj, values, ctx->app_objGrad, userJac, nullptr,
                              nullptr, nullptr, nullptr, nullptr, ctx->userParams);
    applyPresolve(ctx, ctx->presolveRecord);
    return rc;
}
