/*
 * zlvMultistart.cpp -- the parallel multistart: up to ms_maxsolves solves
 * of the problem from different start points, one child instance per thread
 * of an outer OpenMP team, each thread with its share of the instance's
 * threads for the child's own parallel work.
 *
 * A failure deep inside a worker (out of memory through the parent's
 * allocator) cannot jump to the entry armed on another thread: it is
 * caught per solve, stops the run, and is raised again on the entry's
 * thread after the team has ended and every child is freed.
 */
#include "driver/zlvMultistart.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "driver/zlvMipEntries.h"
#include "driver/zlvSolveServices.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvEvalSupport.h"

namespace {

// Solves one problem from many start points on an OpenMP team and leaves the best result in the
// parent instance. The entry builds the run state, lets the team loop over solve indices, and
// afterwards flushes the repository, copies the result and frees the state, in that order. Inside
// the loop a thread draws a point, solves its own child from it and records the outcome in the
// shared state. Named critical sections guard that state, and zlvMsBest covers both the best
// result and the user's process callback.
constexpr int kMsTimer = 1;
constexpr double kHuge = 1.7976931348623157e308;

/* What the threads of one run share. */
struct MsShared {
    ZLV_context *ctx;
    ZLV_ms_state *state;
    int evalStatus;
    double startObj;
    int requestedTeam;
    int32_t seedBase; /* the instance's random state when the team starts */
    std::atomic<int> abort{0};
    // Starts at 1 because solve 1 uses the instance's own point without a draw, so the first draw
    // gets number 2. Only deterministic runs use it.
    int32_t drawCounter = 1;
    ZlvParallelFailure failure;
};

/* What one thread owns for the whole run. */
struct MsThread {
    ZLV_run_child *record = nullptr;
    ZLV_context *child = nullptr;
    double *x = nullptr;
    double *lambda = nullptr;
    double *c = nullptr;
    double *gradWork = nullptr;
    double *jacWork = nullptr;
    double obj = 0.0;
    int32_t seed = 0;
    int32_t solves = 0;
    // Rejected draws in a row; an accepted start point sets it back to zero.
    int32_t failures = 0;
};

// Uses two signals: the child stop, which evaluateStartPoint and runOneSolve test, and then the
// abort flag, which makes the loop skip its remaining indices.
void stopRun(MsShared &sh)
{
    stopChildRun(sh.ctx);
    sh.abort.store(1);
}

void createThreadChild(MsShared &sh, MsThread &th)
{
    ZLV_context *ctx = sh.ctx;
    const ZlvRunSizes sz = runSizes(ctx);
    const int keepIntegrality = ctx->isNewApi && ctx->isMip && ctx->mip_method == 3 ? 1 : 0;
    th.child = startRunChild(ctx, &th.record, ZLV_RUN_MULTISTART, keepIntegrality);
    if (th.child == nullptr) {
        std::atomic_ref<int32_t>(ctx->returnCode).store(ZLV_RC_INTERNAL_ERROR);
        sh.abort.store(1);
        return;
    }
    allocRunVectors(ctx, &th.x, &th.lambda, &th.c);
    allocDoubleArray(ctx, &th.gradWork, static_cast<uint64_t>(std::max(sz.n, 1)));
    allocDoubleArray(ctx, &th.jacWork,
                     static_cast<uint64_t>(std::max<int64_t>(sz.lsq ? ctx->nnzRsdJac : ctx->app_nnzJ, 1)));
    std::memcpy(th.x, ctx->app_x, sizeof(double) * static_cast<size_t>(sz.n));
    th.obj = sh.startObj;
}

void freeThreadChild(MsThread &th)
{
    freeDoubleArray(&th.gradWork);
    freeDoubleArray(&th.jacWork);
    endRunChild(&th.child, &th.record, &th.x, &th.lambda, &th.c);
}

/* A drawn start point is evaluated only when there is user code to
 * evaluate it with. */
bool canEvaluateStartPoint(const ZLV_context *ctx)
{
    return ctx->isNewApi || ctx->funcCallback != nullptr || ctx->funcCallback64 != nullptr ||
           ctx->lsqResCallback != nullptr || ctx->lsqResCallback64 != nullptr || ctx->lsqResCallbackNvec != nullptr;
}

/* Evaluates a drawn start point on the instance: 0 (or -502) accepts it. */
int evaluateStartPoint(MsShared &sh, MsThread &th)
{
    ZLV_context *ctx = sh.ctx;
    int rc = msCheckTimeLimit(ctx);
    if (rc != 0) return rc;
    ZLV_timer_block timer{};
    startTimer(&timer, 6);
    auto evaluate = [&]() -> int {
        // Tested inside the lambda because the thread may have waited for its turn while another
        // one stopped the run; returning 0 then ends the redrawing.
        if (childStopIsSet(ctx)) return 0;
        int result = callbackForFC(ctx, 1, th.x, nullptr, &th.obj, th.c, th.gradWork, th.jacWork, nullptr, nullptr,
                                   ctx->userParams);
        if (result >= 0) result = msCheckTimeLimit(ctx);
        return result;
    };
    if (!ctx->isNewApi && ctx->concurrent_evals == 0) {
        /* The legacy dispatch calls the user's routine without a section of
         * its own: serialise it with the children's forwarders. */
        rc = runUserCodeSerialised(ctx, evaluate);
    } else {
        rc = evaluate();
    }
    stopTimer(&timer, 6);
    /* Only this evaluation's seconds: the slot starts from zero each time. */
#pragma omp critical(zlvMsStats)
    sh.state->startPointEvalTime += timer.wallTotal[6];
    return rc;
}

/* Draws (and with ms_deterministic 0 redraws) the start point of a solve
 * after the first; false when the run has to stop. */
bool drawStartPoint(MsShared &sh, MsThread &th, int32_t *solveNumber)
{
    ZLV_context *ctx = sh.ctx;
    ZLV_ms_state *s = sh.state;
    const bool deterministic = ctx->ms_deterministic == 1;
    while (true) {
        // A deterministic run takes the point and its number in one section, so number k gets the
        // same random values whichever thread draws it. Otherwise a thread uses its own seed and
        // locks only when the draw may read the best point: with a failure limit of 40, (40 + 1) /
        // 2 is 20, so from 21 failures in a row.
        if (deterministic) {
#pragma omp critical(zlvMsDraw)
            {
                msGenerateStartPoint(ctx, s, th.failures, &ctx->randomState, th.x);
                *solveNumber = ++sh.drawCounter;
            }
        } else if (th.failures > (s->evalFailureLimit + 1) / 2) {
            /* The draw may go near the best point: read it where it is
             * written. */
#pragma omp critical(zlvMsBest)
            msGenerateStartPoint(ctx, s, th.failures, &th.seed, th.x);
        } else {
            msGenerateStartPoint(ctx, s, th.failures, &th.seed, th.x);
        }
        if (!canEvaluateStartPoint(ctx)) return true;
        const int rc = evaluateStartPoint(sh, th);
        if (rc >= 0 || rc == ZLV_RC_EVAL_ERR) {
            th.failures = 0;
#pragma omp critical(zlvMsStats)
            {
                s->lastStartPointStatus = 0;
                s->lastStartPointObj = th.obj;
            }
            return true;
        }
        th.failures++;
#pragma omp critical(zlvMsStats)
        {
            s->lastStartPointStatus = -1;
            s->lastStartPointObj = th.obj;
        }
        if (ctx->debug == 2) printMessage(ctx, "--- Debug:   eval FC error, have failed %d consecutive times\n", th.failures);
        // evalFailures is stored only at the limit, and msFinish reads it to end the run with its
        // own message.
        if (th.failures >= s->evalFailureLimit) {
#pragma omp critical(zlvMsBest)
            s->evalFailures = th.failures;
            stopRun(sh);
            return false;
        }
        // A deterministic run solves from the point even after a failed evaluation, since another
        // draw would shift the random sequence of later solves. The failure count then carries
        // over to this thread's next draw.
        if (childStopIsSet(ctx) || deterministic) return true;
    }
}

/* The start values of a legacy child: x, no multipliers. 0 or the code of
 * a failed re-arm. */
int setLegacyChildStart(MsThread &th)
{
    return ZLV_restart(th.child, th.x, nullptr);
}

void setChildStartValues(ZLV_context *ctx, MsThread &th, int32_t solveNumber)
{
    ZLV_context *child = th.child;
    const int32_t m = ctx->app_m;
    if (ctx->app_x != nullptr) ZV_set_var_primal_init_values_all(child, th.x);
    if (ctx->app_lambda != nullptr) {
        if (m > 0) ZV_set_con_dual_init_values_all(child, ctx->app_lambda);
        ZV_set_var_dual_init_values_all(child, ctx->app_lambda + m);
    }
    // Comes after the setters so that these flags have the last word. Solve 1 takes over the
    // instance's own start flags; later solves start from a drawn point that the given multipliers
    // do not belong to, so they raise noLambdaInit.
    if (solveNumber > 1) {
        child->noLambdaInit = 1;
    } else {
        child->noXInit = ctx->noXInit;
        child->noLambdaInit = ctx->noLambdaInit;
        if (ctx->app_xInitFlags != nullptr && child->app_xInitFlags != nullptr)
            std::memcpy(child->app_xInitFlags, ctx->app_xInitFlags, sizeof(int32_t) * static_cast<size_t>(ctx->app_n));
    }
}

// Called inside zlvMsBest, so the user's routine does not run on two threads at once. Zero and
// positive returns count as success; a negative one becomes either user termination or a callback
// error, and both end the run through stopRulesHold.
int processCallback(ZLV_context *ctx, ZLV_context *child, MsThread &th)
{
    int rc = 0;
    if (ctx->isNewApi) {
        if (ctx->zvMsProcessCallback == nullptr) return 0;
        auto *fn = reinterpret_cast<ZV_ms_process_callback *>(ctx->zvMsProcessCallback);
        rc = fn(child, th.x, th.lambda, ctx->msProcessUserData);
    } else if (ctx->msProcessCallback != nullptr) {
        auto *fn = reinterpret_cast<ZLV_callback *>(ctx->msProcessCallback);
        rc = fn(11, ctx->app_n, ctx->app_m, static_cast<int>(ctx->app_nnzJ), static_cast<int>(ctx->app_nnzH), th.x,
                th.lambda, &th.obj, th.c, nullptr, nullptr, nullptr, nullptr, ctx->userParams);
    } else if (ctx->msProcessCallback64 != nullptr) {
        auto *fn = reinterpret_cast<ZLV_callback64 *>(ctx->msProcessCallback64);
        rc = fn(11, ctx->app_n, ctx->app_m, ctx->app_nnzJ, ctx->app_nnzH, th.x, th.lambda, &th.obj, th.c, nullptr,
                nullptr, nullptr, nullptr, ctx->userParams);
    } else {
        return 0;
    }
    if (rc >= 0) return 0;
    if (rc == ZLV_RC_USER_TERMINATION) {
        printMessage(ctx, "\nEXIT: User routine for ms_process_callback returned %d.\n", rc);
        return ZLV_RC_USER_TERMINATION;
    }
    printMessage(ctx, "\nERROR: User routine for ms_process_callback returned %d.\n", rc);
    printMessage(ctx, "       User's operation apparently failed.\n");
    return ZLV_RC_CALLBACK_ERR;
}

// Runs after msUpdateBest, so solvesCompleted already includes this solve: with ms_maxsolves 20,
// the 20th recorded result ends the run. With ms_terminate 3 one recorded solve is enough.
bool stopRulesHold(ZLV_context *ctx, const ZLV_ms_state *s, int code)
{
    if (ctx->ms_terminate == 1 && s->best.optimalFound) return true;
    if (ctx->ms_terminate == 2 && s->best.feasibleFound) return true;
    if (ctx->ms_terminate == 3) return true;
    return s->solvesCompleted >= ctx->ms_maxsolves || elapsedCpuTime(ctx->timers, kMsTimer) >= ctx->ms_maxtime_cpu ||
           elapsedRealTime(ctx->timers, kMsTimer) >= ctx->ms_maxtime_real || code < 0;
}

void setNonconvexStart(ZLV_context *ctx, ZLV_context *child, int32_t index)
{
    if (!(ctx->isQP || ctx->isQCQP) || ctx->isConvex == 1) return;
    // With a negative option, the solves at index 1 to 4 get settings 1 to 4 and the others get 0.
    // Otherwise only index 0 keeps the instance's choice and later solves get 0.
    if (ctx->ncvx_qcqp_init < 0) child->ncvx_qcqp_init = index <= 4 ? index : 0;
    else child->ncvx_qcqp_init = index == 0 ? ctx->ncvx_qcqp_init : 0;
}

/* One solve of the run, index i. */
void runOneSolve(MsShared &sh, MsThread &th, int32_t i)
{
    ZLV_context *ctx = sh.ctx;
    ZLV_ms_state *s = sh.state;
    int32_t solveNumber = i + 1;
    // Index 0 uses the instance's own point. In a deterministic run the draw replaces the number,
    // because threads holding indices 1 and 2 may reach the draw in either order.
    if (i > 0 && !drawStartPoint(sh, th, &solveNumber)) return;

#pragma omp critical(zlvRunCount)
    {
        openChildLog(ctx, th.record, "zelvio_ms", solveNumber, &ctx->ms_outsub, "zelvio_ms.log");
        s->solvesStarted++;
    }
    if (ctx->outlev > 1 && ctx->ms_outsub > 0 && th.record->logFile != nullptr) {
        printMessage(th.child, "\n");
        printMessage(th.child, "Solving from new start point (number %d of %d) <multistart>.\n\n", solveNumber,
                     ctx->ms_maxsolves);
    }
    // Start as bad as possible: when the run is stopped during the solve, the child's errors are
    // not read and these values stand.
    double absFeas = kHuge, relFeas = kHuge, absOpt = kHuge, relOpt = kHuge, time = 0.0;
    ZLV_context *child = th.child;
    prepareChildOptions(ctx, child, ctx->ms_maxtime_cpu, kMsTimer, ctx->ms_maxtime_real, kMsTimer);
    child->ms_maxsolves = 0;
    if (ctx->isNewApi) {
        setChildStartValues(ctx, th, solveNumber);
    } else {
        const int rc = setLegacyChildStart(th);
        if (rc < 0) {
#pragma omp critical(zlvMsBest)
            {
                std::atomic_ref<int32_t>(ctx->dead).store(1);
                std::atomic_ref<int32_t>(ctx->returnCode).store(rc);
            }
            stopRun(sh);
            closeChildLog(th.record);
            return;
        }
    }

    int status = 0;
    // Another thread may have stopped the run while this one was drawing its point or opening its
    // log.
    if (sh.abort.load() == 0) {
        if (ctx->isNewApi) {
            child->userParams = th.record;
            setNonconvexStart(ctx, child, i);
            status = ZV_solve(child);
            int solStatus = 0;
            ZV_get_solution(child, &solStatus, &th.obj, th.x, th.lambda);
            ZV_get_solve_time_real(child, &time);
        } else if (ctx->isMip) {
            status = solveMipInstance(child, th.x, th.lambda, sh.evalStatus, &th.obj, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, th.record);
            time = elapsedRealTime(child->timers, 23);
        } else {
            status = ZLV_solve(child, th.x, th.lambda, sh.evalStatus, &th.obj, nullptr, nullptr, nullptr, nullptr,
                               nullptr, th.record);
            time = elapsedRealTime(child->timers, 0);
        }
    }
#pragma omp critical(zlvMsStats)
    {
        // Added even for a solve that was stopped, so the run's totals include its work.
        addChildCounts(child, &s->iters, &s->minorIters, &s->cgIters, &s->fcEvals, &s->gaEvals, &s->hEvals,
                       &s->hvEvals, &s->childEvalTime);
    }
    // A dead child ends the whole run; the abort flag set here also keeps its result out of the
    // best-result record.
    if (child->dead) {
        std::atomic_ref<int32_t>(ctx->returnCode).store(status);
        stopRun(sh);
    }
    th.solves++;
    if (!childStopIsSet(ctx)) {
        readChildResult(ctx, child, th.c, &absFeas, &relFeas, &absOpt, &relOpt);
        const unsigned tid = static_cast<unsigned>(omp_get_thread_num());
#pragma omp critical(zlvMsPrint)
        {
            if (ctx->isMip)
                printMessage(ctx, "%8u  %8u  %6d  %14.6e %11.3e %10.3f\n", static_cast<unsigned>(solveNumber), tid,
                             status, th.obj, absFeas, time);
            else
                printMessage(ctx, "%8u  %8u  %6d  %14.6e %11.3e %11.3e %10.3f\n", static_cast<unsigned>(solveNumber),
                             tid, status, th.obj, absFeas, absOpt, time);
        }
    }
#pragma omp critical(zlvMsBest)
    {
        // Tested again inside the section: a solve that finishes after the run was stopped is
        // dropped. With ms_terminate 3 and four threads, only the first to get here is recorded.
        if (sh.abort.load() == 0) {
            msUpdateBest(ctx, child, status, th.x, th.lambda, th.c, th.obj, absFeas, relFeas, absOpt, relOpt, s,
                         solveNumber);
            const int code = processCallback(ctx, child, th);
            // Kept apart from the return code, which msFinish may replace when it copies the best
            // result.
            if (code == ZLV_RC_CALLBACK_ERR) s->processCallbackFailed = 1;
            if (stopRulesHold(ctx, s, code)) {
                // This is 0 for a normal stop, or the callback's code; msFinish looks for user
                // termination here.
                std::atomic_ref<int32_t>(ctx->returnCode).store(code);
                stopRun(sh);
            }
        }
    }
    closeChildLog(th.record);
    releaseSolveWorkspace(child);
}

void printTableHead(ZLV_context *ctx, int team)
{
    if (team == 1) printMessage(ctx, "\nZelvio multistart will run with 1 thread.\n\n");
    else printMessage(ctx, "\nZelvio parallel multistart will run with %i threads.\n\n", team);
    if (ctx->isMip) {
        printMessage(ctx, " Solve #  ThreadID  Status     Objective     FeasError   Real Time \n");
        printMessage(ctx, "--------  --------  ------  --------------  ----------  ----------\n");
    } else {
        printMessage(ctx, " Solve #  ThreadID  Status     Objective     FeasError   OptError   Real Time \n");
        printMessage(ctx, "--------  --------  ------  --------------  ----------  ---------- ----------\n");
    }
}

void threadBody(MsShared &sh)
{
    ZLV_context *ctx = sh.ctx;
    const int t = omp_get_thread_num();
    const int team = omp_get_num_threads();
    // Sets the count for this thread's own nested regions only. With 10 threads and a team of 4,
    // threads 0 and 1 get 3 and the other two get 2.
    omp_set_num_threads(msInnerThreads(std::max(ctx->numThreadsInUse, 1), sh.requestedTeam, t));
    if (t == 0) printTableHead(ctx, team);
#pragma omp barrier
    MsThread th;
    const bool shared = team == 1 || ctx->ms_deterministic == 1;
    // Distinct seeds keep threads from drawing the same points: a base of 100 gives 100, 101 and
    // 102 on three threads. A single thread continues the instance's own sequence.
    th.seed = shared ? sh.seedBase : sh.seedBase + t;
    try {
        createThreadChild(sh, th);
    } catch (...) {
        sh.failure.capture();
        stopRun(sh);
    }
    // jacWork is the last allocation of the setup, so a non-null value means that the earlier ones
    // succeeded.
    const bool ready = th.child != nullptr && th.x != nullptr && th.jacWork != nullptr;
    /* Every child copies the instance (its random state among it) before
     * any thread draws a start point from that state. */
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
    for (int32_t i = 0; i < ctx->ms_maxsolves; ++i) {
        // An OpenMP loop cannot be left early, and every thread of the team has to reach it, so a
        // thread that is not ready, or an ended run, just passes over the indices.
        if (!ready || sh.abort.load() != 0) continue;
        try {
            /* A one-thread team draws from the instance's own state. */
            if (team == 1 && ctx->ms_deterministic != 1) th.seed = ctx->randomState;
            runOneSolve(sh, th, i);
            // Written back so that the next solve, and a later run on the instance, continue the
            // sequence.
            if (team == 1 && ctx->ms_deterministic != 1) ctx->randomState = th.seed;
        } catch (...) {
            sh.failure.capture();
            stopRun(sh);
        }
    }
    // The loop ends with an implicit barrier, so no solve is still running when the children are
    // freed.
    freeThreadChild(th);
}

} // namespace

int parallelMultiStart(ZLV_context *ctx, int evalStatus, const double *obj)
{
    if (ctx->debug == 2) printMessage(ctx, "--- Debug: MS, entered parallelMultiStart\n");
    msCreateState(ctx, &ctx->msState);
    ZLV_ms_state *s = ctx->msState;
    clearChildStop(ctx);
    ctx->msFeasibleFound = 0;
    const ZlvRunSizes sz = runSizes(ctx);
    // The default grows with the problem up to a cap: 5 variables give 50 solves, 20 or more give
    // 200. It is stored in the instance.
    if (ctx->ms_maxsolves == 0) ctx->ms_maxsolves = std::min(10 * sz.n, 200);
    if (ctx->outlev > 1) {
        int32_t inBox = 0;
        for (int32_t i = 0; i < sz.n; ++i) {
            const double l = ctx->app_xLoBnds[i], u = ctx->app_xUpBnds[i];
            if (l > -ctx->bndrange && u < ctx->bndrange && u - l <= ctx->ms_startptrange) inBox++;
        }
        printMessage(ctx, "\nMultistart will generate %d start points as follows:\n", ctx->ms_maxsolves);
        printMessage(ctx, "  %5d variables will vary within their upper and lower bounds\n", inBox);
        printMessage(ctx, "  %5d variables will vary over a range of %g\n", sz.n - inBox,
                     std::min(ctx->ms_maxbndrange, ctx->ms_startptrange));
    }
    // The first solve does not pass through msGenerateStartPoint, so the new-API callback gets its
    // chance here. It writes straight into app_x, and its return value is ignored.
    if (ctx->isNewApi && ctx->zvMsInitptCallback != nullptr) {
        auto *fn = reinterpret_cast<ZV_ms_initpt_callback *>(ctx->zvMsInitptCallback);
        (void)fn(ctx, s->solvesCompleted + 1, ctx->app_x, ctx->app_lambda, ctx->msInitptUserData);
    }
    // Copied again, since the callback may have changed app_x after msCreateState saved it.
    std::memcpy(s->startX, ctx->app_x, sizeof(double) * static_cast<size_t>(sz.n));
    // The run can be over before any solve, for example when its time limit is already used up.
    if (msFinish(ctx, s)) {
        msFreeState(ctx, &ctx->msState);
        ctx->solveState = ZLV_STATE_FINISHED;
        return ctx->returnCode;
    }

    MsShared sh;
    sh.ctx = ctx;
    sh.state = s;
    sh.evalStatus = evalStatus;
    sh.startObj = obj != nullptr ? *obj : ctx->app_obj;
    sh.requestedTeam = ctx->ms_numthreads > 0 ? ctx->ms_numthreads : std::max(ctx->numThreadsInUse, 1);
    sh.seedBase = ctx->randomState;
    const int savedLevels = omp_get_max_active_levels();
    // Two levels let the children's parallel regions open inside this team; the caller's setting
    // is put back afterwards.
    omp_set_max_active_levels(2);
#pragma omp parallel num_threads(sh.requestedTeam)
    threadBody(sh);
    omp_set_max_active_levels(savedLevels);

    // The state is released first because rethrow does not come back here.
    if (sh.failure.failed()) {
        msFreeState(ctx, &ctx->msState);
        ctx->solveState = ZLV_STATE_FINISHED;
        sh.failure.rethrow(ctx);
    }
    // Solves may still wait behind a number that was drawn but not recorded; they must be offered
    // before msFreeState drops them.
    msFlushRepository(ctx, s);
    // msFinish could replace the internal error code that is set when a child was not created.
    if (ctx->returnCode != ZLV_RC_INTERNAL_ERROR) msFinish(ctx, s);
    msFreeState(ctx, &ctx->msState);
    ctx->solveState = ZLV_STATE_FINISHED;
    return ctx->returnCode;
}
