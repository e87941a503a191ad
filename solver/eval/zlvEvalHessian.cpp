/* zlvEvalHessian.cpp -- second derivatives (callbackForH, including the
 * Gauss-Newton Hessian of least-squares models) and the new-point report
 * (callbackForNewPoint). */
#include <algorithm>
#include <cstring>
#include <vector>

#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "eval/zlvCallbackSetters.h"
#include "linalg/zlvGaussNewton.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvEvalSupport.h"
#include "eval/zvInvoke.h"
#include "state/minlpSubproblem.h"

namespace {

// Only -504 and -502 keep their meaning on the Hessian path. Every other negative code from a user
// routine is stored as -500, so the routine's own value appears in the printed message alone.
constexpr int kFailure = -500;
constexpr int kEvalError = -502;
constexpr int kStop = -504;
/* Multipliers of a feasibility subproblem's nonlinear constraints are
 * scaled by this before the Hessian call, so that the user's objective
 * Hessian becomes negligible beside them; the result is scaled back. */
constexpr double kFeasibilityScale = 1e20;

/* Work arrays of one Hessian evaluation, released on every way out. */
struct HessianWork {
    // Spelled out because the deleted copy constructor below suppresses the implicit default one.
    HessianWork() = default;
    ~HessianWork()
    {
        freeDoubleArray(&vector);
        freeDoubleArray(&lambdaCopy);
    }
    // A copy would hold the same two pointers, and both destructors would free them.
    HessianWork(const HessianWork &) = delete;
    HessianWork &operator=(const HessianWork &) = delete;
    double *vector = nullptr;     /* the vector to multiply (product mode) */
    double *lambdaCopy = nullptr; /* scaled multipliers of a feasibility subproblem */
};

/* A stop request ends the solve with -504; other failures are reported and
 * end it with -502 or -500. Returns 0. */
int hessianExit(ZLV_context *ctx, int rc)
{
    // Callers return this result directly: 0 tells the solver to end, while 1 from the callbacks
    // means go on. A stop request is the user's own wish, so it prints nothing here.
    if (rc == kStop) {
        evalSetStatus(ctx, kStop, true);
        return 0;
    }
    printMessage(ctx, "ERROR: User routine for hess_callback returned %d.\n", rc);
    printMessage(ctx, "       Could not evaluate second derivatives at the current point.\n");
    printMessage(ctx, "       No further progress can be made.\n");
    evalSetStatus(ctx, rc == kEvalError ? kEvalError : kFailure, true);
    return 0;
}

// The flag decides what happens to a code that is none of the four Hessian requests: the legacy
// path passes false and counts nothing, the modelling path passes true and counts a product. The
// counters go through evalAdd because several threads may evaluate for one instance.
void countHessian(ZLV_context *ctx, int code, bool otherCodesAreProducts)
{
    if (code == ZV_EVALH || code == ZV_EVALH_NO_F) evalAdd(ctx->numHevals, 1);
    else if (otherCodesAreProducts || code == ZV_EVALHV || code == ZV_EVALHV_NO_F) evalAdd(ctx->numHVevals, 1);
}


int legacyHessian(ZLV_context *ctx, int code, const double *x, const double *lambda, double *obj,
                  double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                  void *userParams)
{
    evalTrace(ctx, hessRequestName(code));
    const bool userHessian = ctx->hessoptInUse == 1 || ctx->hessoptInUse == 5;
    ZLV_callback *fn = legacyHessCallback(ctx);
    ZLV_callback64 *fn64 = legacyHessCallback64(ctx);
    // Tested before the counting, so a missing routine ends the solve without being counted as an
    // evaluation.
    if (userHessian && fn == nullptr && fn64 == nullptr) {
        printMessage(ctx, "ERROR: User routine for hess_callback undefined.\n");
        evalSetStatus(ctx, kFailure, true);
        return 0;
    }
    countHessian(ctx, code, false);
    // With any other Hessian option the request is counted and reported as done, but no routine
    // runs and the output arrays stay as they were.
    if (!userHessian) return 1;
    EvalTimer timer(ctx, ZLV_TIMER_H);
    // The 32-bit routine wins when both are set. It receives the nonzero counts narrowed to int,
    // whereas the 64-bit routine receives them unchanged.
    const int rc = fn != nullptr
                       ? fn(code, ctx->app_n, ctx->app_m, static_cast<int>(ctx->app_nnzJ),
                            static_cast<int>(ctx->app_nnzH), x, lambda, obj, c, objGrad, jac, hess, hessVector,
                            userParams)
                       : fn64(code, ctx->app_n, ctx->app_m, ctx->app_nnzJ, ctx->app_nnzH, x, lambda, obj, c,
                              objGrad, jac, hess, hessVector, userParams);
    timer.stop(true);
    // A positive return is accepted as success; only negative codes end the solve.
    if (rc < 0) return hessianExit(ctx, rc);
    return 1;
}

/* The feasibility scaling of a node subproblem: whether it applies, and
 * whether some nonlinear constraint of the mixed-integer model carries a
 * nonzero multiplier (then the scaled copy is made in work.lambdaCopy). */
struct FeasibilityScaling {
    // Set when the objective's curvature has to be removed from the result. If scaled is then
    // false, nothing but objective curvature can be in it, and callbackForH overwrites it with
    // zeros.
    bool applies = false;
    bool scaled = false;
    const MINLP_subproblem_record *rec = nullptr;
};

// Worked example: an objective entry of 3 and a constraint entry of 2 with multiplier 0.5 give 3 +
// 0.5e20 * 2, which is 1e20 in double precision. Dividing by 1e20 afterwards leaves 1, the
// constraint part alone. The division is left to callbackForH, so the two must change together.
FeasibilityScaling scaleFeasibilityMultipliers(ZLV_context *ctx, const double *lambda, double sigma,
                                               void *userParams, HessianWork &work)
{
    FeasibilityScaling s;
    s.rec = feasibilitySubproblem(ctx, userParams);
    // With sigma zero the objective is already left out of the request, so there is nothing to
    // suppress. The same holds for a linear objective, tested next, which has no second
    // derivatives.
    if (s.rec == nullptr || s.rec->parentCtx == nullptr || sigma == 0.0) return s;
    const ZLV_context *mipModel = s.rec->parentCtx;
    if (mipModel->objType == ZLV_OBJTYPE_LINEAR) return s;
    s.applies = true;
    const int32_t mOrig = s.rec->userM;
    if (lambda == nullptr) return s;
    // Only the first userM multipliers are examined. Those of linear constraints are passed over
    // because such constraints have no curvature, whatever their multiplier; one nonzero
    // multiplier of another constraint is enough.
    for (int32_t i = 0; i < mOrig && !s.scaled; i++) {
        const bool linear = mipModel->app_conType != nullptr && mipModel->app_conType[i] == ZLV_CONTYPE_LINEAR;
        if (!linear && lambda[i] != 0.0) s.scaled = true;
    }
    if (!s.scaled) return s;
    /* The caller's multipliers are never touched: the routines see a
     * scaled copy, so nothing has to be restored on any way out. */
    const int64_t count = static_cast<int64_t>(ctx->app_m) + ctx->app_n;
    // The multiplier array has app_m + app_n entries, and all of them are copied so that the
    // routines can index it like the original. Only the first mOrig are scaled.
    allocDoubleArray(ctx, &work.lambdaCopy, static_cast<uint64_t>(count > 0 ? count : 1));
    std::memcpy(work.lambdaCopy, lambda, sizeof(double) * static_cast<size_t>(count));
    for (int32_t i = 0; i < mOrig; i++) work.lambdaCopy[i] *= kFeasibilityScale;
    return s;
}

} // namespace

int callbackForH(ZLV_context *ctx, int code, const double *x, const double *lambda, double *obj,
                 double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                 void *userParams)
{
    // This test precedes the API split, so both kinds of instance share it and no user Hessian
    // routine is called. With gnByProducts set, no matrix is formed or counted here.
    if (ctx->hessoptInUse == 7) {
        if (ctx->gnByProducts != 0) return 1;
        if (refreshGaussNewtonHessian(ctx, hess) != 0) {
            printMessage(ctx, "ERROR: Could not evaluate Gauss-Newton Hessian at the current point.\n");
            printMessage(ctx, "       No further progress can be made.\n");
            evalSetStatus(ctx, kEvalError, true);
            return 0;
        }
        evalAdd(ctx->gnHessEvals, 1);
        return 1;
    }
    if (!ctx->isNewApi)
        return legacyHessian(ctx, code, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
    if (ctx->hessoptInUse != 1 && ctx->hessoptInUse != 5) return 1;

    // The two NO_F requests ask for the constraints' curvature without the objective's, which a
    // weight of zero expresses.
    const double sigma = code == ZV_EVALH_NO_F || code == ZV_EVALHV_NO_F ? 0.0 : 1.0;
    HessianWork work;
    const int32_t n = ctx->app_n;
    // hessVector carries the input vector in and the product out. The input is therefore saved
    // first, and the output starts from zero before the callbacks and the quadratic structure
    // contribute. In matrix mode work.vector stays null and hess is cleared instead.
    if (ctx->hessoptInUse == 5) {
        allocDoubleArray(ctx, &work.vector, static_cast<uint64_t>(n > 0 ? n : 1));
        for (int32_t i = 0; i < n; i++) {
            work.vector[i] = hessVector[i];
            hessVector[i] = 0.0;
        }
    } else {
        for (int64_t k = 0; k < ctx->app_nnzH; k++) hess[k] = 0.0;
    }

    const FeasibilityScaling scaling = scaleFeasibilityMultipliers(ctx, lambda, sigma, userParams, work);
    const double *lam = scaling.scaled ? work.lambdaCopy : lambda;

    ZV_model_record *model = ctx->model;
    if (model != nullptr && model->numCallbacks >= 1) {
        evalTrace(ctx, hessRequestName(code));
        // Started before runUserCode, so any wait for the serialised section is part of the
        // measured time.
        EvalTimer timer(ctx, ZLV_TIMER_H);
        const int rc = runUserCode(ctx, [&] {
            return invokeHessCallbacks(ctx, model, code, x, lam, sigma, work.vector, hess, hessVector);
        });
        timer.stop(true);
        // Counted before the return code is examined, so a failed call counts as well.
        countHessian(ctx, code, true);
        if (rc < 0) return hessianExit(ctx, rc);
        if (rc > 0) return 1;
    }

    // Structure time has its own slot, which is not part of the evaluation total; hence
    // stop(false) below, without refreshing the sum.
    EvalTimer timer(ctx, ZLV_TIMER_STRUCT);
    if (model != nullptr && model->quadStruct != nullptr)
        addQuadStructHessian(model->quadStruct, code, x, lam, sigma, work.vector, hess, hessVector);
    // This has to follow the structure's contribution, which was computed with the same scaled
    // multipliers and needs the same division.
    if (scaling.applies) {
        /* The subproblem's objective is linear: only the constraints'
         * curvature may reach it. */
        const bool product = code == ZV_EVALHV || code == ZV_EVALHV_NO_F;
        double *result = product ? hessVector : hess;
        // A product has one entry per subproblem variable, a matrix one per Hessian nonzero of the
        // subproblem.
        const int64_t count = product ? scaling.rec->subN : scaling.rec->subNnzH;
        if (result != nullptr) {
            for (int64_t k = 0; k < count; k++)
                result[k] = scaling.scaled ? result[k] / kFeasibilityScale : 0.0;
        }
    }
    timer.stop(false);
    return 1;
}

// Returns 1 to go on and 0 when the solve must end. The user routine receives handle, while
// options, counters and status are taken from ctx.
int callbackForNewPoint(ZLV_context *ctx, ZLV_context *handle, const double *x,
                        const double *lambda, const double *c, const double *objGrad, double obj,
                        const double *jac, void *userParams)
{
    int rc = 0;
    if (ctx->isNewApi) {
        ZV_newpt_callback *fn = zlvSlotAs<ZV_newpt_callback>(ctx->newptCallback);
        // In the modelling API a new-point callback is optional, so its absence is success. The
        // legacy branch treats the same case as an error.
        if (fn == nullptr) return 1;
        evalTrace(ctx, "user NEWPOINT routine");
        rc = fn(handle, x, lambda, ctx->newptUserData);
    } else {
        evalTrace(ctx, "user NEWPOINT routine");
        ZLV_newpt_callback *fn = legacyNewptCallback(ctx);
        ZLV_newpt_callback64 *fn64 = legacyNewptCallback64(ctx);
        ZLV_callback *oldest = legacyNewpointCallback(ctx);
        const int n = ctx->app_n;
        const int m = ctx->app_m;
        // The first routine set is used, in the order 32-bit, 64-bit, oldest; the others are not
        // called.
        if (fn != nullptr) {
            rc = fn(handle, n, m, static_cast<int>(ctx->app_nnzJ), x, lambda, obj, c, objGrad, jac, userParams);
        } else if (fn64 != nullptr) {
            rc = fn64(handle, n, m, ctx->app_nnzJ, x, lambda, obj, c, objGrad, jac, userParams);
        } else if (oldest != nullptr) {
            /* The oldest routine gets copies, so it cannot change the
             * solver's values. */
            double objCopy = obj;
            double *cCopy = nullptr;
            allocDoubleArray(ctx, &cCopy, static_cast<uint64_t>(m > 0 ? m : 1));
            if (c != nullptr && m > 0) std::memcpy(cCopy, c, sizeof(double) * static_cast<size_t>(m));
            rc = oldest(6, n, m, static_cast<int>(ctx->app_nnzJ), static_cast<int>(ctx->app_nnzH), x, lambda,
                        &objCopy, cCopy, nullptr, nullptr, nullptr, nullptr, userParams);
            freeDoubleArray(&cCopy);
        } else {
            printMessage(ctx, "ERROR: User routine for newpt_callback undefined.\n");
            evalSetStatus(ctx, kFailure, true);
            return 0;
        }
    }
    // As for the Hessian, zero and positive codes let the solve go on. Unlike there, -502 gets no
    // status of its own and becomes -500.
    if (rc >= 0) return 1;
    if (rc == kStop) {
        if (ctx->debug == 1) printMessage(ctx, "\nEXIT: User routine for newptCallback returned %d.\n", rc);
        evalSetStatus(ctx, kStop, true);
    } else {
        printMessage(ctx, "ERROR: User routine for newptCallback returned %d.\n", rc);
        printMessage(ctx, "       User's newpoint operation failed.\n");
        evalSetStatus(ctx, kFailure, true);
    }
    return 0;
}
