/*
 * slqpEval.cpp -- evaluations of the active-set method at a new point:
 * function values, first derivatives and the Hessian of the Lagrangian.
 *
 * Every evaluation puts the internal point into pre_x, maps it to the user
 * (undoPresolve), calls the evaluation dispatch on the user's arrays, maps
 * the results back (applyPresolve, which copies only what solveState says
 * was evaluated) and rebuilds the active-set quantities. Every path that
 * called undoPresolve calls applyPresolve before it returns.
 */
#include <cmath>

#include "activeset/slqpEval.h"
#include "activeset/slqpPending.h"
#include "activeset/slqpMultipliers.h"
#include "state/slqpState.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQuasiNewton.h"
#include "presolve/presolveDriver.h"

namespace {

double *userValues(ZLV_context *ctx)
{
    return ctx->isLsq ? ctx->rsdValues : ctx->app_c;
}

double *userJacobian(ZLV_context *ctx)
{
    return ctx->isLsq ? ctx->rsdJac : ctx->app_jac;
}

void copyPoint(ZLV_context *ctx, const double *x)
{
    if (ctx->pre_n > 0 && x != ctx->pre_x) zlvDcopy(ctx, ctx->pre_n, x, 1, ctx->pre_x, 1);
}

bool haveNames(const char *const *names, int32_t k)
{
    return names != nullptr && names[k] != nullptr;
}

/* The row and column lines of an element report: names when set, indices
 * otherwise. */
void printRowColumn(ZLV_context *ctx, const char *const *rowNames, int32_t row, int32_t col)
{
    if (haveNames(rowNames, row)) printMessage(ctx, "       Row Index    %15s,", rowNames[row]);
    else printMessage(ctx, "       Row Index    %8d,", row);
    if (haveNames(ctx->varNames, col)) printMessage(ctx, " Column Index  %15s,\n", ctx->varNames[col]);
    else printMessage(ctx, " Column Index  %8d,\n", col);
}

/* The user's objective gradient and Jacobian at the evaluated point: false
 * at the first entry that is not finite (return code -502). Both are
 * checked whatever the first check found. */
bool userDerivativesFinite(ZLV_context *ctx)
{
    bool ok = true;
    for (int32_t j = 0; j < ctx->app_n && ctx->app_objGrad != nullptr; ++j) {
        if (std::isfinite(ctx->app_objGrad[j])) continue;
        ctx->returnCode = ZLV_RC_EVAL_ERR;
        if (ctx->outlev > 0) {
            printMessage(ctx, "\nERROR: Objective gradient element objGrad[%d]\n", j);
            if (haveNames(ctx->varNames, j))
                printMessage(ctx, "       (corresponding to named variable %s)\n", ctx->varNames[j]);
            printMessage(ctx, "       is undefined at the current point.\n");
            printMessage(ctx, "       No further progress can be made.\n");
        }
        ok = false;
        break;
    }
    for (int64_t k = 0; k < ctx->app_nnzJ && ctx->app_jac != nullptr; ++k) {
        if (std::isfinite(ctx->app_jac[k])) continue;
        ctx->returnCode = ZLV_RC_EVAL_ERR;
        if (ctx->outlev > 0) {
            printMessage(ctx, "\nERROR: Jacobian element jac[%lld] corresponding to\n", static_cast<long long>(k));
            printRowColumn(ctx, ctx->conNames, ctx->app_jacIndexCons[k], ctx->app_jacIndexVars[k]);
            printMessage(ctx, "       is undefined at the current point.\n");
            printMessage(ctx, "       No further progress can be made.\n");
        }
        ok = false;
        break;
    }
    return ok;
}

/* A non-finite Hessian value becomes 0; the method goes on and its
 * first-order tests decide the outcome. */
void zeroUndefinedHessian(ZLV_context *ctx, bool warn)
{
    for (int64_t k = 0; k < ctx->app_nnzH; ++k) {
        if (std::isfinite(ctx->app_hess[k])) continue;
        if (warn && ctx->outlev >= 4) {
            printMessage(ctx, "\nWARNING: Hessian element hess[%lld] corresponding to\n", static_cast<long long>(k));
            printRowColumn(ctx, ctx->varNames, ctx->app_hessIndexRows[k], ctx->app_hessIndexCols[k]);
            printMessage(ctx, "       is undefined at the current point.\n");
            printMessage(ctx, "       Setting this Hessian component to 0.\n");
        }
        ctx->app_hess[k] = 0.0;
    }
}

/* Internal multipliers of one-sided inequalities moved away from 0 before
 * the first Hessian when the user gave no dual start point. */
void pushOneSidedMultipliers(ZLV_context *ctx)
{
    for (int32_t k = 0; k < ctx->pre_m; ++k) {
        double &l = ctx->pre_lambda[k];
        if (ctx->conType[k] == 1) l = std::fmin(l, -1.0);
        else if (ctx->conType[k] == 2) l = std::fmax(l, 1.0);
    }
}

} // namespace

int slqpEvalFC(ZLV_context *ctx, const double *x, double *objOut, double *rowValuesOut)
{
    ctx->lastEvalOk = 1;
    ctx->solveState = 1;
    copyPoint(ctx, x);
    undoPresolve(ctx, ctx->presolveRecord);
    const int rc = callbackForFC(ctx, 1, ctx->app_x, nullptr, &ctx->app_obj, userValues(ctx), ctx->app_objGrad,
                                 ctx->app_jac, nullptr, nullptr, ctx->userParams);
    applyPresolve(ctx, ctx->presolveRecord);
    if (rc != 0 && rc != ZLV_RC_EVAL_ERR && rc != ZLV_RC_FEVAL_LIMIT_FEAS && rc != ZLV_RC_FEVAL_LIMIT_INFEAS)
        return 1;
    *objOut = ctx->pre_obj;
    if (!std::isfinite(ctx->pre_obj)) ctx->lastEvalOk = 0;
    if (slqpInitConValues(ctx, ctx->pre_m, ctx->numEqCons, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds,
                          ctx->conType, rowValuesOut, x) >= 0)
        ctx->lastEvalOk = 0;
    return 0;
}

int slqpEvalGA(ZLV_context *ctx, const double *x, double *gradOut, double *gradMaxOut, double *jacValuesOut)
{
    ZLV_slqp_state &s = ctx->slqp;
    ctx->solveState = 2;
    /* An LP's derivatives never change: the internal arrays still hold them. */
    if (!(ctx->isLP && ctx->numGAevals > 0)) {
        copyPoint(ctx, x);
        undoPresolve(ctx, ctx->presolveRecord);
        const bool misqp = s.slqpMisqpMode != 0;
        const int rc = evaluateGA(ctx, ctx->app_x, nullptr, &ctx->app_obj, userValues(ctx), ctx->app_objGrad,
                                  userJacobian(ctx), nullptr, nullptr, s.slqpBestXMisqp,
                                  misqp ? &s.slqpBestObjMisqp : nullptr, s.slqpBestCMisqp, ctx->userParams);
        /* In crossover a failed evaluation is judged by its values alone. */
        bool failed = rc != 0 && !ctx->crossoverActive;
        if (!failed) failed = !userDerivativesFinite(ctx);
        applyPresolve(ctx, ctx->presolveRecord);
        if (failed) return 1;
    }
    if (ctx->returnCode < 0) return 1;
    const int status = slqpInitGradJac(ctx, ctx->pre_n, ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexVars,
                                       ctx->pre_jacIndexCons, jacValuesOut, s.slqpJacRowsOne, s.slqpJacColsOne,
                                       gradOut, ctx->conType, s.slqpJacColStarts, s.slqpColWork, s.slqpConRow,
                                       gradMaxOut, ctx->outlev, ctx->pre_objGrad, x);
    if (status != 0) {
        ctx->returnCode = ZLV_RC_EVAL_ERR;
        return 1;
    }
    ctx->returnCode = 0;
    return 0;
}

int slqpEvalHessian(ZLV_context *ctx, int first, int request, const double *x, const double *lambda)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t mode = ctx->hessoptInUse;
    ctx->solveState = request;
    copyPoint(ctx, x);

    if (first == 0) {
        slqpExportMultipliers(ctx, x, 1, ctx->stepRadius, lambda, s.slqpViolated, s.slqpBoundWorkSet,
                              s.slqpLpRowDuals, s.slqpLpRedCosts, ctx->pre_lambda, s.slqpMultUser, s.slqpMultLp);
        /* The Hessian of the last iterate still serves. */
        if (ctx->isLP || (s.slqpStepAccepted == 0 && s.slqpNumRows == 0) || s.slqpLpSolveInIter > 1 ||
            s.slqpLpSolveCount > 1 || s.slqpIqpStep)
            return 0;
    } else if (ctx->numIters == 0 && ctx->noLambdaInit) {
        pushOneSidedMultipliers(ctx);
    }

    if ((request == 3 || request == 8) && (mode == 2 || mode == 3 || mode == 6)) {
        const int32_t n = ctx->pre_n;
        double *work = s.slqpQnWork;
        updateQuasiNewton(ctx, n, ctx->gradNew, ctx->gradOld, s.slqpStep, ctx->pre_hess, ctx->numIters, work,
                          work + n, work + 2 * static_cast<int64_t>(n), ctx->lmsize, ctx->S, ctx->Y,
                          ctx->middleFactor, ctx->numRows, ctx->ldm, mode);
        return 0;
    }
    if (mode != 1 && mode != 7) return 0;

    undoPresolve(ctx, ctx->presolveRecord);
    const bool full = request == 3 || request == 8;
    const bool constant =
        ((ctx->isLP || ctx->isQP) && ctx->numHevals > 0) || (ctx->isLinearLsq && ctx->gnHessEvals > 0);
    if (full && constant && !ctx->isQpSubSolve) {
        applyPresolve(ctx, ctx->presolveRecord);
        return 0;
    }
    const bool sub = ctx->isQpSubSolve != 0;
    const int ok = callbackForH(ctx, request, ctx->app_x, ctx->app_lambda, sub ? &ctx->app_obj : nullptr,
                                sub ? ctx->app_c : nullptr, sub ? ctx->app_objGrad : nullptr,
                                sub ? ctx->app_jac : nullptr, ctx->app_hess, ctx->app_hessVector, ctx->userParams);
    if (!ok) {
        applyPresolve(ctx, ctx->presolveRecord);
        return 1;
    }
    zeroUndefinedHessian(ctx, first == 0 || sub);
    applyPresolve(ctx, ctx->presolveRecord);
    return 0;
}
