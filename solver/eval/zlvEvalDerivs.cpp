/* zlvEvalDerivs.cpp -- first derivatives: callbackForGA, callbackForNLSJ and
 * callbackForFCGA. */
#include <cfloat>

#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvOutput.h"
#include "eval/zlvCallbackSetters.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvEvalSupport.h"
#include "eval/zvInvoke.h"
#include "linalg/zlvVector.h"
#include "state/minlpSubproblem.h"

namespace {

// Values of the solve status that end it when derivatives can't be had. The callbacks below follow
// one convention: they return 1 when the derivatives are in place, and 0 when the solve must not
// go on. The solver status is stored through evalSetStatus, not returned.
constexpr int kFailure = -500;
constexpr int kEvalError = -502;
constexpr int kStop = -504;

/* The derivative exit: a stop request ends the solve with -504; anything
 * else is reported and ends it with -502 or -500. Returns 0. */
int derivativeExit(ZLV_context *ctx, int rc, bool noProgressLine)
{
    // A stop request is tested first so that it ends the solve without any error text.
    if (rc == kStop) {
        evalSetStatus(ctx, kStop, true);
        return 0;
    }
    printMessage(ctx, "ERROR: User routine for grad_callback returned %d.\n", rc);
    printMessage(ctx, "       Could not evaluate first derivatives at the current point.\n");
    if (noProgressLine) printMessage(ctx, "       No further progress can be made.\n");
    // Only -502 survives as itself. A user return of -7, for example, is printed as -7 but ends
    // the solve with -500.
    evalSetStatus(ctx, rc == kEvalError ? kEvalError : kFailure, true);
    return 0;
}

// Returns 0 so that a caller can report a registration error and leave in one statement.
int legacySlotFailure(ZLV_context *ctx, const char *message)
{
    printMessage(ctx, "%s", message);
    evalSetStatus(ctx, kFailure, true);
    return 0;
}

/* Legacy gradients: slot checks, the user call timed in slot 3, counting. */
int legacyGradients(ZLV_context *ctx, const double *x, double *obj, double *c, double *objGrad,
                    double *jac, void *userParams)
{
    evalTrace(ctx, "EVALGA");
    const bool grad = ctx->gradCallback != nullptr || ctx->gradCallback64 != nullptr;
    const bool vecJac = ctx->lsqJacCallback != nullptr || ctx->lsqJacCallback64 != nullptr;
    const bool rsdJac = ctx->lsqJacCallbackNvec != nullptr || vecJac;
    // Registration errors are settled before the timer starts, so a bad setup neither runs user
    // code nor counts as an evaluation. Exactly one kind of routine, gradient or residual
    // Jacobian, has to be registered.
    if (grad && rsdJac)
        return legacySlotFailure(ctx, "ERROR: User routine for grad_callback and nonlinear least-squares "
                                      "residuals jacobian both defined.\n");
    if (!grad && !rsdJac) return legacySlotFailure(ctx, "ERROR: User routine for grad_callback undefined.\n");
    if (ctx->lsqJacCallbackNvec != nullptr && vecJac)
        return legacySlotFailure(ctx, "ERROR: User routine for nonlinear least-squares jacobian defined twice.\n");

    const int n = ctx->app_n;
    const int m = ctx->app_m;
    int rc = 0;
    EvalTimer timer(ctx, ZLV_TIMER_GA);
    if (ZLV_callback *fn = legacyGradCallback(ctx)) {
        rc = fn(ZV_EVALGA, n, m, static_cast<int>(ctx->app_nnzJ), static_cast<int>(ctx->app_nnzH), x,
                nullptr, obj, c, objGrad, jac, nullptr, nullptr, userParams);
    } else if (ZLV_callback64 *fn64 = legacyGradCallback64(ctx)) {
        rc = fn64(ZV_EVALGA, n, m, ctx->app_nnzJ, ctx->app_nnzH, x, nullptr, obj, c, objGrad, jac, nullptr,
                  nullptr, userParams);
    } else {
        // This form is called once per residual index, 0 to numRsds - 1, each call receiving the
        // whole c and jac arrays. The other two forms are called once for the full Jacobian.
        if (ZLV_lsq_nvec_callback *nvec = legacyLsqJacCallbackNvec(ctx)) {
            for (int32_t i = 0; i < ctx->numRsds; i++) {
                int flag = 0;
                const int r = nvec(2, ctx->lsq_n, ctx->numRsds, ctx->nnzRsdJac, x, c, jac, i, &flag, userParams);
                // Keeps the first negative return while the loop runs on: returns of 0, -502, -504
                // leave rc at -502. Positive returns are dropped.
                if (r < 0 && rc >= 0) rc = r;
            }
        } else if (ZLV_lsq_callback *vec = legacyLsqJacCallback(ctx)) {
            rc = vec(ctx->lsq_n, ctx->numRsds, static_cast<int>(ctx->nnzRsdJac), x, c, jac, userParams);
        } else {
            rc = legacyLsqJacCallback64(ctx)(ctx->lsq_n, ctx->numRsds, ctx->nnzRsdJac, x, c, jac, userParams);
        }
        /* Both least-squares forms leave the objective gradient to us: the
         * objective is 0.5 |r|^2, so its gradient is J^T r. */
        transposeJacTimesResidual(ctx, jac, c, objGrad);
    }
    timer.stop(true);
    // Counted before rc is examined, so a failed evaluation is included. Only a negative rc is a
    // failure; zero and positive values both succeed.
    countDerivativeEval(ctx);
    if (rc < 0) return derivativeExit(ctx, rc, false);
    return 1;
}

/* Gradient of a feasibility subproblem's objective. */
void feasibilityGradient(ZLV_context *ctx, const MINLP_subproblem_record *rec, double *objGrad)
{
    // In the pump case the objective is the distance of the binaries from their 0/1 targets. Its
    // slope is 1 for a target of 0 and -1 for a target of 1, so minimizing moves each binary
    // towards its target. Variables that aren't binary, or a missing target array, contribute 0.
    if (rec->isFeasPump == 1 && rec->isFeasNLP != 1) {
        for (int32_t i = 0; i < rec->userN; i++) {
            const bool binary = ctx->mipVarTypes != nullptr && ctx->mipVarTypes[i] == ZLV_VARTYPE_BINARY;
            if (!binary || rec->pumpTarget == nullptr) objGrad[i] = 0.0;
            else objGrad[i] = closeRelative(rec->pumpTarget[i], 0.0, DBL_EPSILON) != 0 ? 1.0 : -1.0;
        }
    } else {
        for (int32_t i = 0; i < rec->userN; i++) objGrad[i] = 0.0;
    }
    // The variables added after the user's own enter the objective with coefficient 1. With userN
    // 3 and subN 5, entries 3 and 4 are set.
    for (int32_t j = rec->userN; j < rec->subN; j++) objGrad[j] = 1.0;
}

} // namespace

// Builds the derivatives in layers for a modelling-API instance: the callbacks' part, cached or
// freshly evaluated, then the linear and quadratic structures added on top, then the objective
// gradient replaced for a feasibility subproblem. For least squares only jac is filled from the
// model, and objGrad stays zero unless a subproblem sets it; callbackForFCGA forms it afterwards.
int callbackForGA(ZLV_context *ctx, const double *x, const double *lambda, double *obj, double *c,
                  double *objGrad, double *jac, double *hess, double *hessVector,
                  void *userParams)
{
    (void)lambda;
    (void)hess;
    (void)hessVector;
    // A nonzero gate result ends the call before any output array is written.
    if (solveTimeGate(ctx, ZLV_TIMER_GA, evalLoad(ctx->numGAevals)) != 0) return 0;
    if (!ctx->isNewApi) return legacyGradients(ctx, x, obj, c, objGrad, jac, userParams);

    const bool lsq = evalIsLeastSquares(ctx);
    const int64_t n = ctx->app_n;
    const int64_t nnz = lsq ? ctx->nnzRsdJac : ctx->app_nnzJ;
    ZV_model_record *model = ctx->model;
    // Least-squares models never use the cache, and both arrays must exist, since a gradient
    // without its Jacobian would be half an answer.
    const bool fromCache = ctx->eval_fcga != 0 && !lsq && ctx->fcgaGradCache != nullptr &&
                           ctx->fcgaJacCache != nullptr;
    if (fromCache) {
        /* The routines delivered their gradients with the last function
         * values; no routine is called. */
        for (int64_t j = 0; j < n; j++) objGrad[j] = ctx->fcgaGradCache[j];
        for (int64_t k = 0; k < nnz; k++) jac[k] = ctx->fcgaJacCache[k];
    } else {
        // Cleared because the structure routines below add to these arrays. It also gives a model
        // without callbacks a zero base, so its derivatives come from its structures alone.
        for (int64_t j = 0; j < n; j++) objGrad[j] = 0.0;
        for (int64_t k = 0; k < nnz; k++) jac[k] = 0.0;
        if (model != nullptr && model->numCallbacks > 0 && model->hasExactGrads) {
            evalTrace(ctx, "EVALGA");
            EvalTimer timer(ctx, ZLV_TIMER_GA);
            const int rc = runUserCode(ctx, [&] {
                return lsq ? invokeRsdJacCallbacks(ctx, model, x, jac) : invokeGradCallbacks(ctx, model, x, objGrad, jac);
            });
            timer.stop(true);
            countDerivativeEval(ctx);
            if (rc < 0) return derivativeExit(ctx, rc, false);
        }
    }

    // Runs after the cached path too, so the caches have to hold the callbacks' contribution only;
    // structure terms stored there would be counted twice.
    if (model != nullptr) {
        EvalTimer timer(ctx, ZLV_TIMER_STRUCT);
        if (!lsq) {
            if (model->linStruct != nullptr) addLinearStructDerivs(model->linStruct, x, objGrad, jac);
            if (model->quadStruct != nullptr) addQuadStructDerivs(model->quadStruct, x, objGrad, jac);
        } else if (model->linStruct != nullptr) {
            addLinearRsdJacobian(model->linStruct, x, jac);
        }
        timer.stop(false);
    }
    // Has to come last: it overwrites the gradient of the model's own objective, including the
    // structure terms just added. The Jacobian is left as computed.
    if (const MINLP_subproblem_record *rec = feasibilitySubproblem(ctx, userParams))
        feasibilityGradient(ctx, rec, objGrad);
    return 1;
}

// Evaluates the residual Jacobian alone and forms no objective gradient. The lsqJacCallback form
// wins over the 64-bit one, and the per-residual form isn't considered here.
int callbackForNLSJ(ZLV_context *ctx, const double *x, double *r, double *jac, void *userParams)
{
    ZLV_lsq_callback *vec = legacyLsqJacCallback(ctx);
    ZLV_lsq_callback64 *vec64 = legacyLsqJacCallback64(ctx);
    if (vec == nullptr && vec64 == nullptr)
        return legacySlotFailure(ctx, "ERROR: User routine for nonlinear least-squares jacobian not defined.\n");
    EvalTimer timer(ctx, ZLV_TIMER_GA);
    const int rc = vec != nullptr
                       ? vec(ctx->lsq_n, ctx->numRsds, static_cast<int>(ctx->nnzRsdJac), x, r, jac, userParams)
                       : vec64(ctx->lsq_n, ctx->numRsds, ctx->nnzRsdJac, x, r, jac, userParams);
    timer.stop(true);
    countDerivativeEval(ctx);
    if (rc < 0) return derivativeExit(ctx, rc, true);
    return 1;
}

int callbackForFCGA(ZLV_context *ctx, const double *x, const double *lambda, double *obj,
                    double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                    void *userParams)
{
    (void)lambda;
    (void)hess;
    (void)hessVector;
    // Function values come first because callbackForGA may take its gradients from the caches that
    // go with them, and because c must hold the residuals at this x before the product below.
    if (callbackForFC(ctx, 1, x, nullptr, obj, c, objGrad, jac, nullptr, nullptr, userParams) < 0) return 0;
    const int ok = callbackForGA(ctx, x, nullptr, obj, c, objGrad, jac, nullptr, nullptr, userParams);
    // Gradient of 0.5 |r|^2: with one variable, J = (1, 2) and r = (3, 1), it is 1*3 + 2*1 = 5.
    // The isNewApi test leaves out the legacy path, which has already formed this product in
    // legacyGradients.
    if (ok == 1 && ctx->isNewApi && evalIsLeastSquares(ctx)) transposeJacTimesResidual(ctx, jac, c, objGrad);
    return ok;
}
