/*
 * zvSolve.cpp -- ZV_solve: the solve entry of the modelling API.
 *
 * It checks the model, settles what depends on it (mixed-integer or
 * continuous, Hessian mode, least squares, gradient modes), converts the
 * model record's entry lists into the solver's derivative structures,
 * prepares the per-solve arrays and hands the instance to ZLV_solve, or
 * to ZLV_mip_solve for a model with integer variables. Afterwards it
 * records the model as solved and writes the JSON run report.
 *
 * The preparation runs under the instance lock with failure recovery; the
 * lock is let go around the default patterns (they are set through the
 * public pattern setters, which take it themselves) and before the
 * hand-over (the solve takes it again for its whole run).
 */
#include <algorithm>
#include <optional>

#include "api/zelvio.h"
#include "api/zvAssembly.h"
#include "api/zvEntry.h"
#include "api/zvInstance.h"
#include "api/zvJsonReport.h"
#include "api/zvModel.h"
#include "api/zvSolvePrepare.h"
#include "context/zlvCheck.h"
#include "api/zlvLoad.h"
#include "api/zlvContextLife.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "api/zvCallbacks.h"
#include "driver/zlvMipEntries.h"
#include "linalg/zlvBlas.h"
#include "options/zlvOptions.h"
#include "presolve/presolveDriver.h"

namespace {

constexpr const char *kName = "ZV_solve";
/* The preparation says "hand over" with this; every other result is the
 * code of a refusal. */
constexpr int kHandOver = 1;

/* A refusal before the hand-over that ends the model's life. */
int refuseDead(ZLV_context *ctx, int code)
{
    ctx->returnCode = code;
    ctx->solveState = ZLV_STATE_FINISHED;
    ctx->dead = 1;
    return code;
}

void startTimers(ZLV_context *ctx)
{
    ZLV_timer_block *t = ctx->timers;
    std::fill(t->cpuTotal, t->cpuTotal + ZLV_NUM_CPU_TIMERS, 0.0f);
    std::fill(t->wallTotal, t->wallTotal + ZLV_NUM_WALL_TIMERS, 0.0f);
    startCpuTimer(t, 0);
    startTimer(t, 0);
    if (ctx->isMip) {
        startCpuTimer(t, 2);
        startTimer(t, 23);
    }
    if (ctx->tuner == 1) {
        startCpuTimer(t, 4);
        startTimer(t, 37);
    }
    if (ctx->algorithm == 5) {
        startCpuTimer(t, 3);
        startTimer(t, 33);
    }
    if (ctx->ms_enable == 1 && !ctx->isMsSolve) {
        startCpuTimer(t, 1);
        startTimer(t, 1);
    }
    if (ctx->debug == 1) startTimer(t, 45);
}

/* Callbacks without a declared pattern get the dense one: every residual
 * and variable pair, or every variable in the objective gradient and every
 * constraint and variable pair. */
int setDefaultPatterns(ZLV_context *ctx, ZV_model_record *model)
{
    for (int32_t k = 0; k < model->numCallbacks; ++k) {
        ZV_callback_record *cb = model->callbacks[k];
        int rc = 0;
        if (ctx->isLsq) {
            if (cb->rsdJacPatternSet == 0) rc = ZV_set_cb_rsd_jac(ctx, cb, -2, nullptr, nullptr, nullptr);
        } else if (cb->gradPatternSet == 0) {
            rc = ZV_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, nullptr);
        }
        if (rc != 0) return rc;
    }
    return 0;
}

/* The structure conversion: constant changes recorded since the last
 * solve, the quadratic Hessian once, the Jacobians and the objective
 * gradient while the model is new or its linear structure changed. */
int convertStructures(ZLV_context *ctx, ZV_model_record *model)
{
    const bool mipChild = ctx->isMipNodeSolve || ctx->isMipModelSolve;
    if (ctx->modelState != 0) applyConstantChanges(ctx, model);
    if (ctx->modelState == 0 && !mipChild) buildQuadHessianStructure(ctx, model);
    if (ctx->modelState == 0 || ctx->modelState == 1) {
        buildJacobianStructure(ctx, model, 0, ctx->modelState == 0 && !mipChild ? 1 : 0);
        if (ctx->isLsq && !mipChild) buildRsdJacobianStructure(ctx, model);
        if (ctx->numRsds <= 0) buildObjGradStructure(ctx, model);
    }
    return checkConstantCons(ctx);
}

/* Everything up to the hand-over, under the lock: kHandOver, or the code
 * of a refusal. */
int prepareModel(ZLV_context *ctx, ZvSavedScalings *saved)
{
    std::optional<ZlvLock> lock;
    lock.emplace(ctx);
    ZV_model_record *model = ctx->model;

    clearSolveFlags(ctx);
    ctx->scaleFactorsReady = 0;
    /* A warm restart continues from what an earlier solve of this context
     * left behind: the internal problem, its scale factors, the presolve
     * record and the LP model. A context that never solved (a node's fresh
     * copy of its parent's problem) has none of them, and bounds changed
     * beyond what the kept presolve state allows (bounds widened, a removed
     * variable's bounds moved) would not reach the solve: such a solve is
     * prepared in full. The caller's request holds for the solves after. */
    if (ctx->firstSolveState == 2 && (ctx->modelState == 0 || !presolveStateHolds(ctx)))
        ctx->firstSolveState = 1;

    decideMixedInteger(ctx);
    startTimers(ctx);
    resolveHessianOption(ctx);

    /* Children of the parallel runs arrive prepared, and a warm re-solve of
     * an unchanged model needs nothing new. */
    const bool runChild = ctx->isMsSolve || ctx->isMaSolve || ctx->isTunerSolve;
    if (!runChild && (ctx->firstSolveState != 2 || ctx->modelState > 0)) {
        const int32_t n = ctx->app_n;
        const int32_t m = ctx->app_m;
        if ((ctx->modelState == 0 || ctx->modelState == 1) && n > 0 && ctx->app_xLambdaInit != nullptr)
            zlvDcopy(ctx, n, ctx->app_xLambdaInit, 1, ctx->app_lambda + m, 1);
        warnBoundsBeyondRange(ctx);

        int rc = checkL2normRules(ctx, model);
        if (rc == 0) rc = checkLeastSquaresModel(ctx);
        if (rc != 0) return refuseDead(ctx, rc);
        matchHessianToCallbacks(ctx, model);

        lock.reset();
        rc = setDefaultPatterns(ctx, model);
        if (rc != 0) return rc;
        lock.emplace(ctx);

        rc = convertStructures(ctx, model);
        if (rc != 0) return rc;
        rc = resolveGradientModes(ctx, model);
        if (rc != 0) return refuseDead(ctx, rc);

        if (ctx->numRsds <= 0 && ctx->eval_fcga == 1) {
            allocDoubleArray(ctx, &ctx->fcgaGradCache, static_cast<uint64_t>(n));
            allocDoubleArray(ctx, &ctx->fcgaJacCache, static_cast<uint64_t>(ctx->app_nnzJ));
        }
        checkUserOptions(ctx);
        if (ctx->hessoptInUse == 5) useUnitVarScalings(ctx, saved);

        rc = checkVariableBounds(ctx, ctx->isMip);
        if (rc != 0) {
            ctx->returnCode = rc;
            ctx->solveState = ZLV_STATE_FINISHED;
            if (rc <= -500) ctx->dead = 1;
            return rc;
        }
        prepareSolveArrays(ctx, model);
        if (ctx->debug == 1) stopTimer(ctx->timers, 45);
    }
    ctx->randomState = std::max(ctx->ms_seed, 0);
    return kHandOver;
}

} // namespace

extern "C" int ZV_solve(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, kName)) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    /* From a routine of this instance's running solve: the lock is held
     * by that solve. */
    if (zvRefuseWhileSolving(ctx, kName)) return ZLV_RC_BAD_CALL;
    if (checkVarsConsAdded(ctx, 1, 0, 0, kName)) return ZLV_RC_BAD_CALL;
    if (ctx->app_n < 1) {
        refuseDead(ctx, ZLV_RC_BAD_CALL);
        printMessage(ctx, "ERROR: Specify at least 1 variable before calling ZV_solve.\n");
        return ZLV_RC_BAD_CALL;
    }

    ZvSavedScalings saved{};
    const bool warmRequested = ctx->firstSolveState == 2;
    int rc = zlvGuard(ctx, [&] { return prepareModel(ctx, &saved); });
    if (rc != kHandOver) {
        restoreVarScalings(ctx, &saved);
        if (warmRequested) ctx->firstSolveState = 2;
        return rc;
    }

    if (ctx->out_jsoninfo == 1) createJsonRoot(ctx);
    ZV_model_record *model = ctx->model;
    resetChangeTracking(ctx, model);

    int result;
    if (ctx->isMip) {
        result = solveMipInstance(ctx, ctx->app_x, ctx->app_lambda, 0, &ctx->app_obj, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
        stopTimer(ctx->timers, 23);
        stopCpuTimer(ctx->timers, 2);
    } else {
        result = ZLV_solve(ctx, ctx->app_x, ctx->app_lambda, 0, &ctx->app_obj, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
    }
    restoreVarScalings(ctx, &saved);

    ctx->solvedN = ctx->app_n;
    ctx->solvedM = ctx->app_m;
    ctx->solvedNnzJ = ctx->app_nnzJ;
    ctx->modelState = -1;
    if (warmRequested) ctx->firstSolveState = 2;
    if (ctx->app_n > 0 && ctx->app_lambda != nullptr && ctx->app_xLambdaInit != nullptr)
        zlvDcopy(ctx, ctx->app_n, ctx->app_lambda + ctx->app_m, 1, ctx->app_xLambdaInit, 1);
    if (ctx->out_jsoninfo == 1) writeJsonSummary(ctx);
    return result;
}
