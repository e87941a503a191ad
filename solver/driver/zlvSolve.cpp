/*
 * zlvSolve.cpp -- ZLV_solve: the one entry that solves a continuous problem
 * loaded into an instance, with its bound-range and early-termination tests.
 *
 * The solve owns the instance for its whole length: it holds the mutex from
 * the moment it is accepted until it returns, every user routine runs inside
 * it, and a failure deep below returns here through the recovery guard with
 * the mutex released and `solving` cleared.
 */
#include "driver/zlvSolve.h"

#include <cmath>

#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "context/zlvCheck.h"
#include "api/zlvComplementarity.h"
#include "linalg/zlvErrorMeasures.h"
#include "report/zlvFinalReport.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "report/zlvReport.h"
#include "context/zlvTimers.h"
#include "driver/zlvSolvePrepare.h"
#include "driver/zlvSolveServices.h"
#include "driver/zlvSolveSingle.h"
#include "driver/zlvMultiAlg.h"
#include "driver/zlvMultistart.h"
#include "driver/zlvTuner.h"
#include "options/zlvOptionPrint.h"
#include "presolve/presolveDriver.h"

namespace {

/* Timer slots of the whole solve and of the parallel runs. */
constexpr int kSolveTimer = 0;
constexpr int kTunerCpuTimer = 4, kTunerWallTimer = 37;
constexpr int kMultiAlgCpuTimer = 3, kMultiAlgWallTimer = 33;
constexpr int kMultiStartTimer = 1;

bool isMultiStartParent(const ZLV_context *ctx) { return ctx->ms_enable == 1 && ctx->isMsSolve == 0; }

void startSolveTimers(ZLV_context *ctx)
{
    ZLV_timer_block *t = ctx->timers;
    startCpuTimer(t, kSolveTimer);
    startTimer(t, kSolveTimer);
    if (ctx->tuner == 1) {
        startCpuTimer(t, kTunerCpuTimer);
        startTimer(t, kTunerWallTimer);
    }
    if (ctx->algorithm == 5) {
        startCpuTimer(t, kMultiAlgCpuTimer);
        startTimer(t, kMultiAlgWallTimer);
    }
    if (isMultiStartParent(ctx)) {
        startCpuTimer(t, kMultiStartTimer);
        startTimer(t, kMultiStartTimer);
    }
}

/* The bound test of one variable or constraint; 1 when it fails (the
 * error is printed). */
int boundBeyondRange(ZLV_context *ctx, const char *kind, char symbol, char **names, int32_t i, double lo,
                     double up)
{
    const double range = ctx->bndrange;
    const bool badLo = lo >= range;
    if (!badLo && !(up <= -range)) return 0;
    const char *name = names != nullptr ? names[i] : nullptr;
    const double value = badLo ? lo : up;
    const char *side = badLo ? "Lower" : "Upper";
    const char *limit = badLo ? ">= bndrange" : "<= -bndrange";
    printMessage(ctx, "ERROR: Infeasible problem specification.\n");
    if (name != nullptr)
        printMessage(ctx, "       %s bound on %s %s=%e, which is %s.\n", side, kind, name, value, limit);
    else
        printMessage(ctx, "       %s bound on %s %c[%d]=%e, which is %s.\n", side, kind, symbol, i, value, limit);
    return 1;
}

/* Prints the options in effect and the problem characteristics before a
 * tuner, multi-algorithm or multistart run. */
void printRunHeader(ZLV_context *ctx)
{
    if (ctx->quietInfo != 0 || ctx->outlev <= 0) return;
    printOptions(ctx);
    printProblemCharacteristics(ctx);
}

/* Steps after a tuner, multi-algorithm or multistart run: its result and
 * the instance's solution go back to the caller. */
void finishRun(ZLV_context *ctx, const ZlvSolveArgs &args, int result)
{
    ctx->returnCode = result;
    copyToCaller(args.x, ctx->app_x, ctx->app_n);
    copyToCaller(args.lambda, ctx->app_lambda, static_cast<int64_t>(ctx->app_n) + ctx->app_m);
    if (args.obj != nullptr) *args.obj = ctx->app_obj;
}

/* The final report after a multi-algorithm or multistart run: no CSV row,
 * with the statistics of the run. */
void printRunFinal(ZLV_context *ctx)
{
    stopTimer(ctx->timers, kSolveTimer);
    stopCpuTimer(ctx->timers, kSolveTimer);
    printFinal(ctx, 0, ctx->returnCode, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_obj, ctx->absFeasError,
               ctx->feasErrorScale, ctx->absOptError, ctx->optErrorScale, ctx->app_c, ctx->app_lambda, 1);
}

void runSingleSolve(ZLV_context *ctx, const ZlvSolveArgs &args)
{
    const int result = solveSingle(ctx, args.x, args.lambda, args.evalStatus, args.obj, args.c, args.objGrad,
                                   args.jac, args.hess, args.hessVector);
    ctx->solveState = ZLV_STATE_FINISHED;
    /* A negative result is a fatal failure, not a solver status. */
    if (result < 0) ctx->dead = 1;
    if (args.obj != nullptr) *args.obj = ctx->app_obj;
    stopTimer(ctx->timers, kSolveTimer);
    stopCpuTimer(ctx->timers, kSolveTimer);
    if (ctx->isMip == 0) {
        printFinal(ctx, 1, ctx->returnCode, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_obj, ctx->absFeasError,
                   ctx->feasErrorScale, ctx->absOptError, ctx->optErrorScale, ctx->app_c, ctx->app_lambda,
                   ctx->printFinalStats);
    }
}

/* Chooses and runs one of the four ways to solve. */
void solvePrepared(ZLV_context *ctx, const ZlvSolveArgs &args)
{
    if (ctx->tuner == 1) {
        printRunHeader(ctx);
        /* The tuner prints its own final report. */
        finishRun(ctx, args, tunerSolve(ctx, args.evalStatus, args.obj));
        stopTimer(ctx->timers, kSolveTimer);
        stopCpuTimer(ctx->timers, kSolveTimer);
        return;
    }
    if (ctx->algorithm == 5) {
        ctx->algorithmInUse = 5;
        if (ctx->ms_enable == 1) {
            printMessage(ctx, "WARNING: Option mutistart not valid when algorithm=%d (multi algorithms).\n", 5);
            printMessage(ctx, "         Turning off multistart.\n");
            ctx->ms_enable = 0;
        }
        printRunHeader(ctx);
        finishRun(ctx, args, multiAlgSolve(ctx, args.evalStatus, args.obj));
        printRunFinal(ctx);
        return;
    }
    if (isMultiStartParent(ctx)) {
        printRunHeader(ctx);
        finishRun(ctx, args, parallelMultiStart(ctx, args.evalStatus, args.obj));
        printRunFinal(ctx);
        return;
    }
    runSingleSolve(ctx, args);
}

void storeChecksum(ZLV_context *ctx)
{
    if (ctx->debug == 2) ctx->checksum = computeContextChecksum(ctx);
}

/* The solve under the instance mutex. */
int solveLocked(ZLV_context *ctx, const ZlvSolveArgs &args, void *userParams)
{
    /* A warm restart that the kept presolve state cannot serve with the
     * current bounds or the rows added since (see ZV_solve) is a solve from
     * scratch. */
    if (ctx->firstSolveState == 2 && !presolveStateHolds(ctx)) ctx->firstSolveState = 1;
    if (ctx->firstSolveState == 1 && ctx->solving == 0) releaseSolveWorkspace(ctx);
    /* A point kept by an earlier solve is no iterate of this one. */
    ctx->bestPointSaved = 0;
    if (!ctx->isNewApi) {
        startSolveTimers(ctx);
        ctx->userParams = userParams;
    }
    ctx->solving = 1;

    const ZlvPrepareOutcome prepared = prepareSolve(ctx, args);
    if (prepared != ZLV_PREPARE_GO_ON) {
        ctx->solving = 0;
        if (prepared == ZLV_PREPARE_REPORTED) storeChecksum(ctx);
        return ctx->returnCode;
    }
    solvePrepared(ctx, args);
    ctx->solving = 0;
    storeChecksum(ctx);
    return ctx->returnCode;
}

} // namespace

int checkBoundRanges(ZLV_context *ctx, double *xLo, const double *xUp, const double *cLo, const double *cUp)
{
    if (!checkComplementarityBounds(ctx, xLo)) {
        ctx->returnCode = -514;
        return 0;
    }
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (boundBeyondRange(ctx, "variable", 'x', ctx->varNames, j, xLo[j], xUp[j])) {
            ctx->returnCode = -514;
            return 0;
        }
    }
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (boundBeyondRange(ctx, "constraint", 'c', ctx->conNames, i, cLo[i], cUp[i])) {
            ctx->returnCode = -513;
            return 0;
        }
    }
    return 1;
}

int checkEarlyTermination(ZLV_context *ctx)
{
    if (ctx->solFeasible && ctx->objrange > std::fabs(ctx->fstopval)) {
        const bool maximize = ctx->objGoal == 1;
        const bool met = maximize ? ctx->app_obj >= ctx->fstopval : ctx->fstopval >= ctx->app_obj;
        if (met) {
            ctx->satisfactorySolution = 1;
            ctx->satisfiedThisSolve = 1;
            ctx->solveState = ZLV_STATE_FINISHED;
            ctx->returnCode = 0;
            printMessage(ctx, "EXIT: Satisfactory solution found.\n");
            if (maximize)
                printMessage(ctx, "      The solution estimate is feasible with objective >= %e\n", ctx->fstopval);
            else
                printMessage(ctx, "      The solution estimate is feasible with objective <= %e\n", ctx->fstopval);
            return 1;
        }
    }
    if (ctx->maxfevals > 0 && ctx->numFCevals >= ctx->maxfevals) {
        if (ctx->solFeasible) {
            ctx->returnCode = -402;
            printMessage(ctx, "EXIT: Function evaluation limit reached. Current point is feasible.\n");
        } else {
            ctx->returnCode = -412;
            printMessage(ctx, "EXIT: Function evaluation limit reached. Current point is infeasible.\n");
        }
        ctx->solveState = ZLV_STATE_FINISHED;
        return 1;
    }
    return 0;
}

extern "C" int ZLV_solve(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj, double *c,
                         double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    if (checkContext(ctx, 0, "ZLV_solve")) return ZLV_RC_BAD_CONTEXT;
    /* Called from a user routine of this instance's own running solve: the
     * solve holds the mutex, which is not recursive, so waiting for it would
     * never return. The running solve's status stays untouched. */
    if (zvRefuseWhileSolving(ctx, "ZLV_solve")) return ZLV_RC_BAD_CALL;
    if (ctx->dead == 1 || ctx->problemLoaded == 0 || ctx->solveState != ZLV_STATE_IDLE) {
        ctx->returnCode = ZLV_RC_BAD_CALL;
        return ZLV_RC_BAD_CALL;
    }
    const ZlvSolveArgs args{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector};
    return zlvGuard(ctx, [&]() -> int {
        ZlvLock lock(ctx);
        try {
            return solveLocked(ctx, args, userParams);
        } catch (...) {
            /* Back from a failure deep below: the solve is over. */
            ctx->solving = 0;
            if (obj != nullptr) *obj = ctx->app_obj;
            throw;
        }
    });
}
