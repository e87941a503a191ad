/*
 * minlpSolve.cpp -- ZLV_mip_solve, the entry of mixed-integer solves.
 *
 * It does for a mixed-integer problem what ZLV_solve does for a continuous
 * one up to the choice of an algorithm (checks, lock, start point,
 * derivative check, problem analysis), resolves the automatic
 * mixed-integer options, runs the MINLP driver and maps its result to the
 * return code. A model without integer or binary variables goes to
 * ZLV_solve with all its arguments.
 *
 * The whole solve holds the instance mutex; a failure deep below (out of
 * memory, on this thread or rethrown here from a worker thread) unwinds to
 * the guard below, which releases the driver record, the lock and the
 * solving flag before it returns the status.
 */
#include <cJSON.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "api/zelvio.h"
#include "api/zlvSetters.h"
#include "api/zvEntry.h"
#include "api/zvModel.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "driver/zlvSolvePrepare.h"
#include "eval/zlvDerivCheck.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvThreads.h"
#include "minlp/minlpAutoOptions.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpModel.h"
#include "minlp/minlpReport.h"
#include "options/zlvOptionPrint.h"
#include "presolve/presolveDriver.h"
#include "report/zlvReport.h"

namespace {

constexpr int kMipCpuTimer = 2;
constexpr int kMipWallTimer = 23;
constexpr int kJsonTimer = 0;

struct MipArgs {
    double *x;
    double *lambda;
    int evalStatus;
    double *obj;
    double *hessVector;
    void *userParams;
};

void copyOut(double *out, const double *from, int64_t n)
{
    if (out == nullptr || from == nullptr || out == from) return;
    for (int64_t k = 0; k < n; ++k) out[k] = from[k];
}

/* An ending between the lock and the driver: solve state 5, the status. */
int endSolve(ZLV_context *ctx, int status)
{
    ctx->returnCode = status;
    ctx->solveState = ZLV_STATE_FINISHED;
    return status;
}

void resetCounters(ZLV_context *ctx)
{
    zeroSolveCounters(ctx);
    ctx->mipNumSolves = 0;
    ZLV_timer_block *t = ctx->timers;
    std::fill(t->cpuTotal, t->cpuTotal + ZLV_NUM_CPU_TIMERS, 0.0f);
    std::fill(t->wallTotal, t->wallTotal + ZLV_NUM_WALL_TIMERS, 0.0f);
    startCpuTimer(t, kMipCpuTimer);
    startTimer(t, kMipWallTimer);
}

void addJsonEntry(ZLV_context *ctx, const char *name, double value)
{
    if (ctx->jsonRoot == nullptr) return;
    cJSON *entry = cJSON_CreateObject();
    if (entry == nullptr) return;
    if (value >= DBL_MAX) cJSON_AddStringToObject(entry, "Value", "+inf");
    else if (value <= -DBL_MAX) cJSON_AddStringToObject(entry, "Value", "-inf");
    else cJSON_AddNumberToObject(entry, "Value", value);
    cJSON_AddNumberToObject(entry, "Time", elapsedRealTime(ctx->timers, kJsonTimer));
    cJSON_AddItemToObject(ctx->jsonRoot, name, entry);
}

/* Steps 6 to 22: everything before the driver. 1 to go on, else the
 * ending status is in *status. */
int prepareMip(ZLV_context *ctx, const MipArgs &a, int32_t *isLinear, int32_t *isConvex, int *status)
{
    ctx->solving = 1;
    if (!ctx->isNewApi) ctx->userParams = a.userParams;
    if (ctx->outlev > 0) printBanner(ctx);

    int32_t numCallbacks = 0, fdKinds = 0;
    if (!checkSolveApi(ctx, &numCallbacks, &fdKinds)) {
        *status = endSolve(ctx, ZLV_RC_BAD_CALL);
        return 0;
    }

    resetCounters(ctx);
    if (ctx->app_xType != nullptr) {
        for (int32_t j = 0; j < ctx->app_n; ++j) {
            if (ctx->app_xType[j] != 1 && ctx->app_xType[j] != 2) continue;
            /* Integer variables are never scaled. */
            if (ctx->xScaleFactors != nullptr) ctx->xScaleFactors[j] = 1.0;
            if (ctx->xScaleCenters != nullptr) ctx->xScaleCenters[j] = 0.0;
        }
    }

    ctx->mipImproveTolAbs = ctx->opttolabs;
    ctx->mipImproveTolRel = ctx->opttol;
    *isLinear = mipProblemIsLinear(ctx);
    *isConvex = mipProblemIsConvex(ctx, *isLinear);
    ctx->mipAbsGap = DBL_MAX;
    ctx->mipRelGap = DBL_MAX;
    ctx->mipIncumbentObj = DBL_MAX;

    setHonorBoundsArray(ctx);
    ctx->fdTermActive = 0;
    ctx->objNoiseBound = std::ldexp(1.0, -52);
    ctx->objNoiseScale = 1.0;
    initPresolveBounds(ctx);
    if (ctx->isNewApi && ctx->model != nullptr && ctx->model->numL2norm > 0) tightenConicVarBounds(ctx);

    if (!ctx->isNewApi && ctx->tuner == 1) {
        printMessage(ctx, "Zelvio Tuner not functional for MIP models with this API; ignoring this option.\n");
        ctx->tuner = 0;
    }
    initThreading(ctx, &ctx->threadsInitialized);
    loadBlasLibrary(ctx, &ctx->blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);

    const bool misqpStart = ctx->mip_method == 3 || ctx->mip_relaxable == 0;
    if (ctx->noXInit == 1) {
        printMessage(ctx, "No start point provided -- Zelvio computing one.\n");
        printMessage(ctx, "\n");
        const int mode = (ctx->bar_initpt == 1 || ctx->bar_initpt == 2) ? 1 : 3;
        computeStartPoint(ctx, &ctx->randomState, 1, 0, mode, ctx->app_xLoTight, ctx->app_xUpTight, ctx->app_x);
        copyOut(a.x, ctx->app_x, ctx->app_n);
    } else if (ctx->honorbndsInUse != 0) {
        shiftStartPointIntoBounds(ctx);
    }
    if (misqpStart) shiftAndRoundStartPoint(ctx);

    int rc = checkDerivativesBeforeSolve(ctx, numCallbacks, fdKinds);
    if (rc != 0) {
        *status = endSolve(ctx, rc);
        return 0;
    }

    if (misqpStart && callbackEvalFCGAatX0(ctx, &ctx->solveState, 1) < 0) {
        if (ctx->returnCode == -412 || ctx->returnCode == -402) {
            *status = endSolve(ctx, ctx->returnCode);
            return 0;
        }
        printMessage(ctx, "WARNING: Evaluation error in Zelvio presolver.\n");
        printMessage(ctx, "         No presolve will be applied.\n");
        ctx->presolve = 0;
    }

    const int64_t n = ctx->app_n, m = ctx->app_m;
    allocDoubleArray(ctx, &ctx->bestX, static_cast<uint64_t>(std::max<int64_t>(n, 1)));
    allocDoubleArray(ctx, &ctx->bestLambda, static_cast<uint64_t>(std::max<int64_t>(n + m, 1)));
    allocDoubleArray(ctx, &ctx->bestC, static_cast<uint64_t>(std::max<int64_t>(m, 1)));
    allocDoubleArray(ctx, &ctx->bestObjGrad, static_cast<uint64_t>(std::max<int64_t>(n, 1)));
    allocDoubleArray(ctx, &ctx->bestJac, static_cast<uint64_t>(std::max<int64_t>(ctx->app_nnzJ, 1)));

    const int32_t presolveSaved = ctx->presolve;
    if (ctx->mip_method != 3) ctx->presolve = 0;
    rc = presolveAnalyze(ctx);
    ctx->presolve = presolveSaved;
    if (rc != 1) {
        *status = endSolve(ctx, rc);
        return 0;
    }
    if (ctx->isConvex == 1) *isConvex = 1;
    warnMipNonConvexity(ctx);

    if (ctx->tuner == 1) {
        if (ctx->quietInfo == 0 && ctx->outlev > 0) printOptions(ctx);
        printMessage(ctx, "%s", "ERROR: The option tuner (tuner=1) is not available in this build.\n");
        *status = endSolve(ctx, ZLV_RC_INTERNAL_ERROR);
        return 0;
    }

    resolveMipAutoOptions(ctx, *isLinear, *isConvex);
    ctx->nlpMirRequested = ctx->mip_mir == 2 ? 1 : 0;
    ctx->liftProjectRequested = ctx->mip_liftproject == 1 ? 1 : 0;
    if (ctx->mip_method == 3 && ctx->mip_multistart == 1) ctx->ms_enable = 1;
    return 1;
}

/* Steps 23 to 26: the driver and the status it leaves. */
int runDriver(ZLV_context *ctx, const MipArgs &a, int32_t isLinear, int32_t isConvex)
{
    MINLP_solver_record *rec = MINLPcreate(ctx, isLinear, isConvex);
    ctx->minlpSolver = rec;
    const bool residuals = ctx->isLsq && ctx->numRsds > 0;
    int r = MINLPrun(rec, ctx->app_x, ctx->app_lambda, a.evalStatus, &ctx->app_obj,
                     residuals ? ctx->rsdValues : ctx->app_c, ctx->app_objGrad, residuals ? ctx->rsdJac : ctx->app_jac,
                     ctx->app_hess, ctx->app_hessVector, a.userParams);
    /* The JSON entries, the report and the CSV row read the results from
     * the context: the classic tree's are stored there now, not only when
     * the driver is released. */
    if (rec->tree != nullptr || rec->rootNode != nullptr) MINLPstoreStats(rec);

    const int64_t n = ctx->app_n, nm = static_cast<int64_t>(ctx->app_n) + ctx->app_m;
    if (a.obj != nullptr) *a.obj = ctx->app_obj;
    copyOut(a.x, ctx->app_x, n);
    copyOut(a.lambda, ctx->app_lambda, nm);
    if (!ctx->isNewApi && ctx->hessCallback == nullptr && ctx->hessCallback64 == nullptr && ctx->hessoptInUse == 5)
        copyOut(a.hessVector, ctx->app_hessVector, n);

    if (ctx->out_jsoninfo == 1) {
        addJsonEntry(ctx, "Bound", ctx->mipRelaxBound);
        const double none = ctx->objGoal == 1 ? -DBL_MAX : DBL_MAX;
        addJsonEntry(ctx, "Solution", ctx->mipHaveIncumbent ? ctx->mipIncumbentObj : none);
    }

    const bool misqp = ctx->mip_method == 3;
    if ((r == 0 || r == -100) && misqp && ctx->satisfactorySolution == 0)
        r = ctx->mipHaveIncumbent ? ZLV_RC_MIP_EXHAUSTED_FEAS : ZLV_RC_MIP_EXHAUSTED_INFEAS;
    ctx->returnCode = r;
    ctx->solveState = ZLV_STATE_FINISHED;
    if (r == -505 || r == ZLV_RC_OUT_OF_MEMORY) ctx->dead = 1;
    if (r != 0 && !misqp && rec->haveIncumbent) {
        double *obj = a.obj != nullptr ? a.obj : &ctx->app_obj;
        *obj = rec->incumbentObj;
        copyOut(a.x, rec->incumbentX, n);
        copyOut(a.lambda, rec->incumbentLambda, nm);
        copyOut(ctx->app_c, rec->incumbentC, ctx->app_m);
        ctx->app_obj = *obj;
        copyOut(ctx->app_x, a.x != nullptr ? a.x : rec->incumbentX, n);
        copyOut(ctx->app_lambda, a.lambda != nullptr ? a.lambda : rec->incumbentLambda, nm);
    }
    const double finalObj = a.obj != nullptr ? *a.obj : ctx->app_obj;
    /* The parallel tree search prints its own report; the CSV row of the
     * caller's solve is written here for every method alike. */
    if (ctx->mip_method != 1)
        printFinalStats(ctx, r, a.x != nullptr ? a.x : ctx->app_x, a.lambda != nullptr ? a.lambda : ctx->app_lambda,
                        ctx->app_c, finalObj);
    else
        writeMipCsvRow(ctx, r, finalObj);
    return r;
}

/* The solve under the instance mutex. */
int solveLocked(ZLV_context *ctx, const MipArgs &a)
{
    int32_t isLinear = 0, isConvex = 0;
    int status = 0;
    int r;
    if (prepareMip(ctx, a, &isLinear, &isConvex, &status)) {
        r = runDriver(ctx, a, isLinear, isConvex);
    } else {
        r = status;
        if (a.obj != nullptr) *a.obj = ctx->app_obj;
    }
    ctx->solving = 0;
    releaseMinlpWorkspace(ctx);
    if (ctx->debug == 2) ctx->checksum = computeContextChecksum(ctx);
    return r;
}

/* The integer-variable strategy model takes over the whole solve when
 * strategies are set; it is not part of this version. */
bool strategyModelWanted(ZLV_context *ctx)
{
    const bool perVariable = ctx->numIntStrategyRelax > 0 || ctx->numIntStrategyMpec > 0;
    if (!perVariable && ctx->mip_intvar_strategy == 2 && ctx->isLsq) {
        printMessage(ctx, "WARNING: Option mip_intvar_strategy=%d is not valid when solving a least-squares model.\n",
                     ctx->mip_intvar_strategy);
        printMessage(ctx, "         This option setting will be ignored.\n");
        ctx->mip_intvar_strategy = 0;
        return false;
    }
    return perVariable || ctx->mip_intvar_strategy == 1 || ctx->mip_intvar_strategy == 2;
}

} // namespace

extern "C" int ZLV_mip_solve(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj, double *c,
                             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    if (checkContext(ctx, 0, "ZLV_mip_solve")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead == 1 || ctx->problemLoaded == 0) return ZLV_RC_BAD_CALL;
    /* From a routine of this instance's own running solve: that solve holds
     * the (non-recursive) mutex and keeps its state. */
    if (zvRefuseWhileSolving(ctx, "ZLV_mip_solve")) return ZLV_RC_BAD_CALL;
    /* The strategy model solves a transformed copy in a second instance;
     * it takes no lock here (the copy's own solve locks the copy). */
    if (ctx->hasIntVars != 0 && strategyModelWanted(ctx))
        return MODELrunStrategySolve(ctx, x, lambda, obj, userParams);
    if (ctx->hasIntVars == 0) {
        ctx->isMip = 0;
        return ZLV_solve(ctx, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
    }
    /* A finished solve not reset since is refused like a second ZLV_solve:
     * a positive code would read as success to callers that test < 0. */
    if (ctx->isMip == 0 || ctx->solveState != ZLV_STATE_IDLE) {
        ctx->returnCode = ZLV_RC_BAD_CALL;
        return ZLV_RC_BAD_CALL;
    }
    const MipArgs args{x, lambda, evalStatus, obj, hessVector, userParams};
    return zlvGuard(ctx, [&]() -> int {
        ZlvLock lock(ctx);
        try {
            return solveLocked(ctx, args);
        } catch (...) {
            /* Back from a failure deep below: the solve is over. */
            ctx->solving = 0;
            releaseMinlpWorkspace(ctx);
            if (obj != nullptr) *obj = ctx->app_obj;
            throw;
        }
    });
}
