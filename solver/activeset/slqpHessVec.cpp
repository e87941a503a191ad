/*
 * slqpHessVec.cpp -- products with the Hessian of the active-set Lagrangian
 * f - sum lambda_r r(x) in each Hessian mode, the gradients of the step
 * models, and the dense QR of the working-set Jacobian.
 *
 * Modes 1, 2, 3 and 7 (unless Gauss-Newton runs in product form) multiply
 * with the stored internal Hessian; 5 asks the user's routine; 4 differences
 * the Lagrangian gradient along the vector; 6 applies the limited-memory
 * BFGS matrix. The complementarity rows -x_a x_b add their curvature only
 * to the stored-matrix modes 1 and 7.
 */
#include <cmath>

#include "activeset/slqpEval.h"
#include "state/slqpState.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"
#include "presolve/presolveHessProducts.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvQuasiNewton.h"
#include "linalg/zlvSparse.h"
#include "presolve/presolveDriver.h"

namespace {

/* Mode 5: the user's product at x with the internal multipliers. */
int userProduct(ZLV_context *ctx, int request, int32_t n, const double *x, const double *v, double *Hv)
{
    ctx->solveState = request;
    if (n > 0) {
        zlvDcopy(ctx, n, v, 1, ctx->pre_hessVector, 1);
        zlvDcopy(ctx, n, x, 1, ctx->pre_x, 1);
    }
    undoPresolve(ctx, ctx->presolveRecord);
    const int ok = callbackForH(ctx, request, ctx->app_x, ctx->app_lambda, nullptr, nullptr, nullptr, nullptr,
                                ctx->app_hess, ctx->app_hessVector, ctx->userParams);
    bool failed = !ok;
    if (ok) {
        for (int32_t k = 0; k < ctx->app_n; ++k) {
            if (std::isfinite(ctx->app_hessVector[k])) continue;
            ctx->returnCode = ZLV_RC_EVAL_ERR;
            ctx->solveState = ZLV_STATE_FINISHED;
            if (ctx->outlev > 0) {
                printMessage(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", k);
                printMessage(ctx, "       No further progress can be made.\n");
            }
            failed = true;
            break;
        }
    }
    applyPresolve(ctx, ctx->presolveRecord);
    if (n > 0) zlvDcopy(ctx, n, ctx->pre_hessVector, 1, Hv, 1);
    return failed ? 1 : 0;
}

/* A perturbed derivative that is not finite ends the run. */
int undefinedAtPerturbedPoint(ZLV_context *ctx, bool gradient, long long index)
{
    if (ctx->outlev > 0) {
        if (gradient)
            printMessage(ctx, "ERROR: Objective gradient element objGrad[%lld] undefined at perturbed point.\n", index);
        else
            printMessage(ctx, "ERROR: Jacobian element jac[%lld] undefined at perturbed point.\n", index);
        printMessage(ctx, "       No further progress can be made.\n");
    }
    ctx->returnCode = ZLV_RC_EVAL_ERR;
    ctx->solveState = ZLV_STATE_FINISHED;
    return 1;
}

/* Mode 4: (grad L(x + h v) - grad L(x)) / h with the row multipliers, the
 * perturbed internal Jacobian matched against the stored row-form entries
 * of each column in the order they were stored. */
int differenceProduct(ZLV_context *ctx, int32_t n, const double *x, const double *lambda, const double *v,
                      double *Hv)
{
    ZLV_slqp_state &s = ctx->slqp;
    ctx->solveState = 2;
    if (ctx->isLP) {
        for (int32_t j = 0; j < n; ++j) Hv[j] = 0.0;
        return 0;
    }
    perturbAlongDirection(ctx, n, x, v, ctx->pre_x, &s.fdHessVecStep);
    const double h = s.fdHessVecStep;
    const int rc = zlvPerturbedDerivatives(ctx);
    if (rc != 0 && !ctx->crossoverActive) return 1;

    for (int32_t j = 0; j < n; ++j) {
        const double g = ctx->pre_objGrad[j];
        if (!std::isfinite(g)) return undefinedAtPerturbedPoint(ctx, true, j);
        Hv[j] = g - s.slqpGrad[j];
    }
    int32_t *fill = s.slqpColWork;
    for (int32_t j = 0; j < n; ++j) fill[j] = 0;
    const int64_t *start = s.slqpJacColStarts;
    const double *stored = s.slqpJacValues;
    for (int64_t k = 0; k < ctx->pre_nnzJ; ++k) {
        const int32_t con = ctx->pre_jacIndexCons[k];
        const int32_t type = ctx->conType[con];
        if (type < 1 || type > 4) continue;
        const double g = ctx->pre_jac[k];
        if (!std::isfinite(g)) return undefinedAtPerturbedPoint(ctx, false, k);
        const int32_t j = ctx->pre_jacIndexVars[k];
        const int32_t r = s.slqpConRow[con] - 1;
        const int64_t p = start[j] - 1 + fill[j];
        if (type == 3) {
            /* Lower row c - cl and upper row cu - c, each with its own
             * multiplier. */
            Hv[j] -= lambda[r] * (g - stored[p]) + lambda[r + 1] * (-g - stored[p + 1]);
            fill[j] += 2;
        } else {
            const double signedG = type == 2 ? -g : g;
            Hv[j] -= lambda[r] * (signedG - stored[p]);
            fill[j] += 1;
        }
    }
    zlvDscal(ctx, n, 1.0 / h, Hv, 1);
    ctx->returnCode = 0;
    return 0;
}

} // namespace

void slqpStoredHessVec(ZLV_context *ctx, int32_t n, int64_t nnzH, const double *hess, const int32_t *hessRows,
                       const int64_t *hessRowStart, const int32_t *hessCols, const double *lambda, const double *v,
                       double *Hv)
{
    if (hessRowStart == nullptr) {
        ZLV_coo_matrix H{};
        H.nnz = nnzH;
        H.rowIndex = const_cast<int32_t *>(hessRows);
        H.colIndex = const_cast<int32_t *>(hessCols);
        H.values = const_cast<double *>(hess);
        multiplyCooSymVec(ctx, 0, n, &H, v, Hv);
    } else {
        /* The compressed rows need no prepared handle in this library:
         * every blasoption takes the same loops. */
        ZLV_csr_matrix H{};
        H.nRows = n;
        H.nCols = n;
        H.rowStart = const_cast<int64_t *>(hessRowStart);
        H.colIndex = const_cast<int32_t *>(hessCols);
        H.values = const_cast<double *>(hess);
        multiplyCsrSymVec(ctx, 0, &H, v, Hv);
    }
    const int32_t mode = ctx->hessoptInUse;
    if (ctx->numCompCons > 0 && (mode == 1 || mode == 7)) {
        const int32_t first = ctx->slqp.slqpNumRows - ctx->numCompCons;
        for (int32_t i = 0; i < ctx->numCompCons; ++i) {
            const int32_t a = ctx->ccIndexList1[i], b = ctx->ccIndexList2[i];
            const double mu = lambda[first + i];
            Hv[a] += mu * v[b];
            Hv[b] += mu * v[a];
        }
    }
}

int slqpHessVec(ZLV_context *ctx, int request, int32_t n, int64_t nnzH, const double *hess,
                const int32_t *hessRows, const int64_t *hessRowStart, const int32_t *hessCols, const double *x,
                const double *lambda, const double *v, double *Hv)
{
    switch (ctx->hessoptInUse) {
    case 1:
    case 2:
    case 3:
        slqpStoredHessVec(ctx, n, nnzH, hess, hessRows, hessRowStart, hessCols, lambda, v, Hv);
        return 0;
    case 7:
        if (ctx->gnByProducts) zlvGaussNewtonProduct(ctx, n, v, Hv);
        else slqpStoredHessVec(ctx, n, nnzH, hess, hessRows, hessRowStart, hessCols, lambda, v, Hv);
        return 0;
    case 6: zlvLbfgsProduct(ctx, n, v, Hv); return 0;
    case 5: return userProduct(ctx, request, n, x, v, Hv);
    case 4: return differenceProduct(ctx, n, x, lambda, v, Hv);
    default: return 0;
    }
}

void slqpPenaltyModelGrad(ZLV_context *ctx, int32_t n, int32_t numRows, int64_t nnz, const double *jacValues,
                          double nu, const int32_t *jacRows, const int32_t *jacCols, const double *grad, double *out,
                          const int32_t *violated, int32_t mE, int32_t mI, double *weights)
{
    for (int32_t i = 0; i < mE; ++i) weights[i] = nu * violated[i];
    for (int32_t i = mE; i < mE + mI; ++i) weights[i] = -nu * violated[i];
    ZLV_coo_matrix J{};
    J.nnz = nnz;
    J.rowIndex = const_cast<int32_t *>(jacRows);
    J.colIndex = const_cast<int32_t *>(jacCols);
    J.values = const_cast<double *>(jacValues);
    multiplyCooTransVec(ctx, 1, n, numRows, &J, weights, out);
    zlvDaxpy(ctx, n, 1.0, grad, 1, out, 1);
}

int slqpModelGradAtStep(ZLV_context *ctx, int32_t n, int64_t nnzH, const double *hess, const int32_t *hessRows,
                        const int64_t *hessRowStart, const int32_t *hessCols, const double *step,
                        const double *modelGrad, double *out)
{
    const ZLV_slqp_state &s = ctx->slqp;
    if (slqpHessVec(ctx, 7, n, nnzH, hess, hessRows, hessRowStart, hessCols, s.slqpX, s.slqpLambda, step, out) != 0)
        return 1;
    zlvDaxpy(ctx, n, 1.0, modelGrad, 1, out, 1);
    return 0;
}

void slqpFactorWorkingJacobian(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (s.slqpNumWorking == 0) {
        s.slqpWorkQrRank = 0;
        return;
    }
    if (ctx->linsolverInUse != 3) return;
    const int32_t n = ctx->pre_n;
    const int64_t cells = static_cast<int64_t>(n) * s.slqpNumWorking;
    for (int64_t k = 0; k < cells; ++k) s.slqpWorkJacDense[k] = 0.0;
    /* Each working row becomes one column of length n: the transposed
     * working-set Jacobian, by columns. */
    for (int64_t k = 0; k < s.slqpWorkJacNnz; ++k) {
        const int64_t p = s.slqpWorkJacRows[k], j = s.slqpWorkJacCols[k];
        s.slqpWorkJacDense[(j - 1) + static_cast<int64_t>(n) * (p - 1)] = s.slqpWorkJacValues[k];
    }
    s.slqpWorkQrRankTol = std::fmin(1e-8, 1e-8 * std::fmax(ctx->absFeasError, ctx->absOptError));
    factorJacobianQR(ctx, n, s.slqpNumWorking, s.slqpWorkJacDense, s.slqpWorkQrQ, n, s.slqpWorkQrRankTol,
                     s.slqpWorkQrPivots, s.slqpWorkQrInvPerm, s.slqpWorkQrTau, &s.slqpWorkQrRank, s.slqpWorkQrWork,
                     static_cast<int32_t>(s.slqpDenseWorkLen));
}
