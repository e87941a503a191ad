/*
 * slqpInit.cpp -- the start of a run of the active-set method: layout,
 * arrays and LP models, the start values of the run, the start point in
 * active-set form, the stationarity test at the start point, and the
 * crossover start.
 *
 * The start point comes evaluated: the solve driver (or the interior-point
 * run before crossover) left the values and first derivatives in the
 * internal arrays, so the initialisation only turns them into row form.
 */
#include "activeset/slqpInit.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "lpsolver/clpBridge.h"
#include "activeset/slqpEval.h"
#include "activeset/slqpLp.h"
#include "activeset/slqpLpLoad.h"
#include "activeset/slqpLpSupport.h"
#include "activeset/slqpPending.h"
#include "activeset/slqpLinsys.h"
#include "state/slqpState.h"
#include "report/zlvDebugFiles.h"
#include "linalg/zlvErrorMeasures.h"
#include "context/zlvOutput.h"
#include "report/zlvReport.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"

namespace {

static_assert(std::is_trivially_copyable_v<ZLV_slqp_state>, "the active-set state is plain data");

/* Every scalar, counter and flag of the run area to 0. */
void clearRunArea(ZLV_slqp_state &s)
{
    const size_t offset = offsetof(ZLV_slqp_state, slqpRunAreaStart);
    std::memset(reinterpret_cast<char *>(&s) + offset, 0, sizeof s - offset);
}

/* The run ends here: the debug files go, the state says why. */
int endRun(ZLV_context *ctx, int32_t code)
{
    if (code != 0) ctx->returnCode = code;
    ctx->solveState = ZLV_STATE_FINISHED;
    closeActiveSetDebugFiles(ctx);
    if (ctx->debug == 1) stopTimer(ctx->timers, 10);
    return 0;
}

/* The two LP models of the built-in solver: the LP subproblem's (kept on
 * a warm restart) and the multiplier LP's (always new). false when one
 * cannot be made. */
bool createLpModels(ZLV_context *ctx, bool warmRestart)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (ctx->act_lpsolver == 2 || ctx->act_lpsolver == 3) return slqpCreateOutsideLpModels(ctx, warmRestart);
    if (ctx->act_lpsolver != 1) slqpLpSolverUnavailable(ctx);
    if (!(warmRestart && ctx->slqpClpLp != nullptr)) {
        zlvclp::Clp_deleteModel(ctx->slqpClpLp);
        ctx->slqpClpLp = zlvclp::Clp_newModel();
        s.slqpLpReload = 1;
        s.slqpLpModelSolved = 0;
    }
    zlvclp::Clp_deleteModel(ctx->slqpClpLp2);
    ctx->slqpClpLp2 = zlvclp::Clp_newModel();
    if (ctx->slqpClpLp != nullptr && ctx->slqpClpLp2 != nullptr) return true;
    if (FILE *f = slqpDebugSummaryFile(ctx); f != nullptr && ctx->outlev > 0) fputs("\nCould not create CLP model.\n", f);
    return false;
}

void startValues(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpPenaltyMax = 1e20;
    s.slqpActiveTol = 1e-8;
    s.slqpMaxPenaltyDecreases = 3;
    s.slqpLpSolveInIter = 1;
    s.slqpParamMaxSolves = 5;
    s.slqpParamDirection = -1;
    s.slqpLsDecreaseFactor = 0.1;
    s.slqpLpStepScale = 1.0;
    s.slqpEqpFraction = 1.0;
    s.slqpLpRadiusMin = 1e-6;
    s.slqpLastStepKind = 1;
    s.slqpPenaltyStepRatio = 0.1;
    s.slqpLpPhase = 1;
    /* The LP warm start survives only a warm restart on the built-in solver. */
    if (ctx->firstSolveState != 2 || ctx->act_lpsolver == 2) {
        s.slqpLpModelSolved = 0;
        ctx->firstSolveState = 1;
        s.slqpLpReload = 1;
    } else if (s.slqpLpModelSolved == 0) {
        ctx->firstSolveState = 1;
        s.slqpLpReload = 1;
    }

    const int32_t n = ctx->pre_n;
    s.slqpXNorm = n > 0 ? zlvDnrm2(ctx, n, ctx->pre_x, 1) : 0.0;
    /* The interior-point method keeps its step norm in its own state, so
     * crossover starts from 0 as well. */
    s.slqpStepNorm = 0.0;
    if (!ctx->crossoverActive) ctx->absFeasError = ctx->absOptError = DBL_MAX;
    s.slqpSocNorm = 0.0;
    s.slqpDualFeas = s.slqpComplementarity = DBL_MAX;
    s.slqpTryGradUpdate = s.slqpTryFinalLp = 1;

    s.slqpParametric = (ctx->act_parametric == 2 || (ctx->act_parametric == 1 && ctx->isBoundConstrained &&
                                                     !ctx->isUnconstrained))
                           ? 1
                           : 0;
    s.slqpUseQpStep = ctx->algorithmInUse == 4 && !ctx->isLP && !ctx->isQpSubSolve ? 1 : 0;
    s.slqpTauPlp = 1.0;
    s.slqpStepAccepted = 1;
    s.slqpJacNnzCurrent = s.slqpJacNnz;

    s.slqpTrustRadius = ctx->isLP ? 1e100 : std::sqrt(static_cast<double>(n)) * ctx->delta;
    s.slqpLpRadiusRatio = 0.8;
    s.slqpIntTrustRadius = s.slqpIntTrustRadiusUsed = std::floor(s.slqpTrustRadius);
    s.slqpAlphaEqp = 1.0;
    s.slqpSkipLp = 0;
}

/* The user's name of internal constraint k, or NULL. */
const char *constraintName(const ZLV_context *ctx, int32_t k)
{
    if (ctx->conNames == nullptr || ctx->conUserToInternal == nullptr) return nullptr;
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        const int32_t internal = ctx->conUserToInternal[i];
        const bool second = internal >= 0 && ctx->pre_splitPartner != nullptr && ctx->pre_splitPartner[internal] == k;
        if (internal == k || second) return ctx->conNames[i];
    }
    return nullptr;
}

/* Steps 10 and 11: the point, the objective and the row values. */
void startPoint(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, m = ctx->pre_m;
    if (n > 0) {
        zlvDcopy(ctx, n, ctx->pre_x, 1, s.slqpX, 1);
        zlvDcopy(ctx, n, ctx->pre_x, 1, s.slqpX0, 1);
    }
    if (m > 0 && ctx->pre_cIterate != nullptr) zlvDcopy(ctx, m, ctx->pre_c, 1, ctx->pre_cIterate, 1);
    if (m + n > 0 && ctx->pre_lambdaIterate != nullptr)
        zlvDcopy(ctx, m + n, ctx->pre_lambda, 1, ctx->pre_lambdaIterate, 1);
    s.slqpObjIterate = s.slqpObjCurrent = ctx->pre_obj;
    if (!std::isfinite(ctx->pre_obj)) {
        ctx->lastEvalOk = 0;
        printMessage(ctx, "ERROR: Objective function undefined at the initial point.\n");
        printMessage(ctx, "       Please choose an initial point where the objective is defined.\n");
    }

    slqpSetupRowMaps(ctx, m, ctx->numEqCons, ctx->conType, s.slqpConRow, s.slqpRowCon);
    const int32_t undefined = slqpInitConValues(ctx, m, ctx->numEqCons, ctx->pre_c, ctx->pre_cLoBnds,
                                                ctx->pre_cUpBnds, ctx->conType, s.slqpConValues, s.slqpX);
    if (undefined >= 0) {
        ctx->lastEvalOk = 0;
        if (const char *name = constraintName(ctx, undefined))
            printMessage(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", name);
        else
            printMessage(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n", undefined);
        printMessage(ctx, "       Please choose an initial point where all functions are defined.\n");
    }
}

void misqpIncumbent(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (ctx->absFeasError <= ctx->feastol) {
        s.slqpBestObjMisqp = ctx->app_obj;
        ctx->mipHaveIncumbent = 1;
    } else {
        s.slqpBestObjMisqp = ctx->objGoal == 1 ? -DBL_MAX : DBL_MAX;
        ctx->mipHaveIncumbent = 0;
    }
    s.slqpRelaxRefObj = s.slqpBestObjMisqp;
    if (s.slqpBestXMisqp != nullptr && ctx->app_n > 0)
        std::memcpy(s.slqpBestXMisqp, ctx->app_x, sizeof(double) * static_cast<size_t>(ctx->app_n));
    if (s.slqpBestCMisqp != nullptr && ctx->app_m > 0)
        std::memcpy(s.slqpBestCMisqp, ctx->app_c, sizeof(double) * static_cast<size_t>(ctx->app_m));
}

/* Step 17: crossover starts from the interior-point solution. */
int crossoverStart(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac, ctx->absFeasError,
                  ctx->absOptError, ctx->app_obj);
    double radius = s.slqpLpTrustRadius;
    const bool guessed = slqpGuessCrossoverStart(ctx, &radius) != 0;
    /* Without a guessed working set (or after a failed node solve) crossover
     * runs the plain active-set rules. */
    const bool plain = !guessed || (ctx->isMipNodeSolve && ctx->preCrossoverCode < -199);
    if (plain) {
        s.slqpSkipLp = 0;
        radius = std::fmax(radius, 1e-5);
    } else if (ctx->pre_n < s.slqpNumWorking) {
        s.slqpSkipLp = 0;
        if (ctx->bar_maxcrossit <= 1) {
            ctx->solveState = ZLV_STATE_FINISHED;
            s.crossoverFailed = 1;
            if (ctx->outlev > 1) printMessage(ctx, "Crossover mode unable to improve solution\n");
        }
    } else {
        s.slqpSkipLp = 1;
    }
    s.slqpLpTrustRadius = radius;
    s.slqpTrustRadius = std::sqrt(static_cast<double>(ctx->pre_n)) * radius / 0.8;
    if (ctx->debug == 1) stopTimer(ctx->timers, 10);
    return 1;
}

} // namespace

int slqpInitialize(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, m = ctx->pre_m;
    if (ctx->debug == 1) startTimer(ctx->timers, 10);

    ctx->solveState = ZLV_STATE_RUNNING;
    /* An algorithm has started: the final report prints its statistics. */
    ctx->printFinalStats = 1;
    if (!openActiveSetDebugFiles(ctx)) {
        ctx->solveState = ZLV_STATE_FINISHED;
        return 0;
    }
    clearRunArea(s);
    s.slqpMisqpMode = ctx->isMip && ctx->algorithmInUse == 4 ? 1 : 0;

    /* A warm restart of the mixed-integer SQP method keeps the layout, the
     * arrays and the LP models of the run before, when that run was of the
     * same kind: crossover makes every row elastic and the SQP variant may
     * keep the QP penalty, so a node solved by the active-set method on the
     * child whose root ran crossover lays its own LP out. */
    const bool warmRestart = ctx->firstSolveState == 2;
    const bool keepLayout = warmRestart && ctx->mip_method == 4 && s.slqpX != nullptr &&
                            s.slqpLayoutRun == slqpLayoutRunKind(ctx);
    if (!keepLayout) {
        slqpFixLayout(ctx);
        if (!ctx->isUnconstrained && !createLpModels(ctx, warmRestart)) return endRun(ctx, ZLV_RC_LP_SOLVER_ERR);
        slqpAllocate(ctx, n, m);
    }

    startValues(ctx);
    /* The sparse solver of the AUG and KKT systems (slqpLinsolver). */
    slqpLinearSystemControls(ctx);
    if (!ctx->isUnconstrained) {
        slqpResetLpStart(ctx, s.slqpNumLpRows, s.slqpNumLpCols, s.slqpBasisStatus, s.slqpLpRowDuals);
        s.slqpLpTrustRadius = s.slqpLpRadiusRatio * s.slqpTrustRadius / std::sqrt(static_cast<double>(n));
    }

    startPoint(ctx);
    if (ctx->lastEvalOk == 0) return endRun(ctx, ZLV_RC_EVAL_ERR);
    slqpJacobianColumnStarts(ctx, n, ctx->pre_nnzJ, ctx->pre_jacIndexVars, ctx->pre_jacIndexCons, ctx->conType,
                             s.slqpJacColCounts, s.slqpJacColStarts);
    const int status = slqpInitGradJac(ctx, n, ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexVars,
                                       ctx->pre_jacIndexCons, s.slqpJacValues, s.slqpJacRowsOne, s.slqpJacColsOne,
                                       s.slqpGrad, ctx->conType, s.slqpJacColStarts, s.slqpColWork, s.slqpConRow,
                                       &s.slqpGradMax, ctx->outlev, ctx->pre_objGrad, s.slqpX);
    ctx->returnCode = status;
    if (status < 0) return endRun(ctx, status);

    s.slqpGradMax0 = s.slqpGradMax;
    if (ctx->keepPrevDerivs) {
        if (ctx->prevObjGrad != nullptr && n > 0) zlvDcopy(ctx, n, ctx->pre_objGrad, 1, ctx->prevObjGrad, 1);
        if (ctx->prevJac != nullptr && ctx->pre_nnzJ > 0)
            std::memcpy(ctx->prevJac, ctx->pre_jac, sizeof(double) * static_cast<size_t>(ctx->pre_nnzJ));
    }
    if (!ctx->isUnconstrained) slqpLpMatrixStructure(ctx, s.slqpLpPenaltyMode);
    s.slqpInfeasCurrent = slqpInfeasibility(ctx, s.slqpConValues);
    double xErr = 0.0, cErr = 0.0;
    ctx->absFeasError = computeFeasError(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds,
                                         ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
    if (!ctx->crossoverActive) ctx->feasErrorScale = std::fmax(1.0, ctx->absFeasError);
    if (s.slqpMisqpMode) misqpIncumbent(ctx);

    s.slqpMultNorm = 0.0;
    if (ctx->outlev > 1) {
        if (!ctx->crossoverActive && !s.slqpMisqpMode)
            printIterationHeader(ctx, ctx->outlev, ctx->numIters, ctx->pre_obj, ctx->absFeasError);
        if (ctx->debug == 1)
            printActiveSetDebugStart(ctx, ctx->debugAS, ctx->numIters, ctx->pre_obj, s.slqpInfeasCurrent,
                                     ctx->stepRadius);
    }

    if (ctx->crossoverActive) return crossoverStart(ctx);

    projectMultipliers(ctx, m, ctx->conType, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_c, n, ctx->pre_xBndClass,
                       ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_x, ctx->pre_lambda);
    slqpTerminationTest(ctx, 1);
    if (!s.slqpTerminated) {
        if (ctx->debug == 1) stopTimer(ctx->timers, 10);
        return 1;
    }
    if (!ctx->isLP) {
        printMessage(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
        printMessage(ctx, "         optimality conditions have been verified.\n");
    }
    s.slqpMultSource = 1;
    endRun(ctx, 0);
    return 1;
}
