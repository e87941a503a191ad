/*
 * zlvMultiAlg.cpp -- the multi-algorithm run: algorithms 1 to 4 handed out
 * one at a time to the threads of an OpenMP team, each thread solving on
 * its own child instance from the instance's start point. A locally
 * optimal result beats a feasible one, a feasible one the least
 * infeasible; ma_terminate says when the run may stop.
 *
 * As in the multistart, a failure inside a worker is caught there, stops
 * the run and is raised again on the entry's thread after the team ends.
 */
#include "driver/zlvMultiAlg.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "api/zelvio.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "driver/zlvSolveServices.h"

namespace {

constexpr int kCpuSlot = 3, kWallSlot = 33;
// Serves both as the loop bound, where index i stands for algorithm i + 1, and as the number of
// completed solves that ends the run.
constexpr int kNumAlgorithms = 4;
// The largest finite double stands for an error not yet known. It remains in place when a stopped
// run skips reading the child's result.
constexpr double kHuge = 1.7976931348623157e308;

// One object for the whole team, passed by reference. The abort flag is read without a lock and is
// therefore atomic; the counters and the best result in state change only inside named critical
// sections while the team runs.
struct MaShared {
    ZLV_context *ctx;
    ZLV_ma_state *state;
    double startObj;
    int evalStatus;
    std::atomic<int> abort{0};
    ZlvParallelFailure failure;
};

// Private to one thread. The null defaults matter because freeThreadChild also runs after a
// creation that failed halfway.
struct MaThread {
    ZLV_run_child *record = nullptr;
    ZLV_context *child = nullptr;
    double *x = nullptr, *lambda = nullptr, *c = nullptr;
    double obj = 0;
    // Solves made on the current child. Zero means it is still at its start point and needs no
    // restart.
    int32_t solves = 0;
};

// Either limit is enough, and reaching it exactly counts.
bool timeIsUp(ZLV_context *ctx)
{
    return elapsedCpuTime(ctx->timers, kCpuSlot) >= ctx->ma_maxtime_cpu ||
           elapsedRealTime(ctx->timers, kWallSlot) >= ctx->ma_maxtime_real;
}

// The abort flag is seen only by the code here and keeps further algorithms from starting. Solves
// already running have to be told through stopChildRun.
void stopRun(MaShared &sh)
{
    stopChildRun(sh.ctx);
    sh.abort.store(1);
}

/* A child that cannot be re-armed ends the run and the instance. */
void failRun(MaShared &sh, int rc)
{
    ZLV_context *ctx = sh.ctx;
#pragma omp critical(zlvMaBest)
    {
        // Atomic in spite of the critical section, because other paths store returnCode without
        // entering it.
        std::atomic_ref<int32_t>(ctx->dead).store(1);
        std::atomic_ref<int32_t>(ctx->returnCode).store(rc);
    }
    stopRun(sh);
}

// When no child can be made, c stays null as well, and threadBody then treats the thread as not
// ready.
void createThreadChild(MaShared &sh, MaThread &th)
{
    ZLV_context *ctx = sh.ctx;
    const ZlvRunSizes sz = runSizes(ctx);
    th.child = startRunChild(ctx, &th.record, ZLV_RUN_MULTIALG, 0);
    if (th.child == nullptr) {
        std::atomic_ref<int32_t>(ctx->returnCode).store(ZLV_RC_INTERNAL_ERROR);
        sh.abort.store(1);
        return;
    }
    allocRunVectors(ctx, &th.x, &th.lambda, &th.c);
    // Each thread works on its own copy of the start point, since a solve writes its result into
    // x.
    std::memcpy(th.x, ctx->app_x, sizeof(double) * static_cast<size_t>(sz.n));
    th.obj = sh.startObj;
}

void freeThreadChild(MaThread &th) { endRunChild(&th.child, &th.record, &th.x, &th.lambda, &th.c); }

// Must be called with zlvMaBest held, after maUpdateBest has counted a solve. That is why
// ma_terminate 3 can answer true without looking at the counter.
bool stopRulesHold(ZLV_context *ctx, const ZLV_ma_state *s)
{
    if (ctx->ma_terminate == 1 && s->best.optimalFound) return true;
    if (ctx->ma_terminate == 2 && s->best.feasibleFound) return true;
    if (ctx->ma_terminate == 3) return true;
    return s->solvesCompleted >= kNumAlgorithms || timeIsUp(ctx);
}

void runAlgorithm(MaShared &sh, MaThread &th, int32_t i)
{
    ZLV_context *ctx = sh.ctx;
    ZLV_ma_state *s = sh.state;
    if (th.child->dead) {
        /* A child its last solve left dead (an algorithm that is not
         * available) refuses every further call: this thread's next
         * algorithm gets a fresh child. */
        freeRunChild(&th.child);
        // The thread's record is kept and only the child is new, so the solve count goes back to 0
        // and the restart below is skipped.
        th.child = createRunChild(ctx, th.record, ZLV_RUN_MULTIALG, 0);
        th.solves = 0;
        if (th.child == nullptr) {
            std::atomic_ref<int32_t>(ctx->returnCode).store(ZLV_RC_INTERNAL_ERROR);
            stopRun(sh);
            return;
        }
    }
    ZLV_context *child = th.child;
#pragma omp critical(zlvRunCount)
    {
        openChildLog(ctx, th.record, "zelvio_ma", i + 1, &ctx->ma_outsub, "zelvio_ma.log");
        s->solvesStarted++;
    }
    prepareChildOptions(ctx, child, ctx->ma_maxtime_cpu, kCpuSlot, ctx->ma_maxtime_real, kWallSlot);
    // Set after prepareChildOptions, so that whatever the call writes, the child runs the
    // algorithm handed out here.
    child->algorithm = i + 1;
    if (ctx->outlev > 1 && ctx->ma_outsub > 0 && th.record->logFile != nullptr) {
        printMessage(child, "\n");
        printMessage(child, "Solving with algorithm %d <multi algorithms>.\n\n", child->algorithm);
    }
    double absFeas = kHuge, relFeas = kHuge, absOpt = kHuge, relOpt = kHuge;
    // A child that has already solved stands at its last result. A thread that takes algorithm 1
    // and later 3 has to return to the common start point before the second solve.
    if (th.solves > 0) {
        if (ctx->isNewApi) {
            restoreChildStartPoint(ctx, child);
        } else {
            const int rc = ZLV_restart(child, ctx->app_x, ctx->app_lambda);
            if (rc < 0) {
                // This return bypasses the normal end of the method, so the log is closed here.
                closeChildLog(th.record);
                failRun(sh, rc);
                return;
            }
        }
    }
    int status = 0;
    // Asks again because another thread may have ended the run during the preparation. The solve
    // is then skipped, and the abort test further down keeps the untouched values from being
    // recorded.
    if (sh.abort.load() == 0) {
        if (ctx->isNewApi) {
            child->userParams = th.record;
            status = ZV_solve(child);
            // The second status is only a place for the call to write to; the return value of
            // ZV_solve is what gets ranked.
            int solStatus = 0;
            ZV_get_solution(child, &solStatus, &th.obj, th.x, th.lambda);
        } else {
            status = ZLV_solve(child, th.x, th.lambda, sh.evalStatus, &th.obj, nullptr, nullptr, nullptr, nullptr,
                               nullptr, th.record);
        }
    }
#pragma omp critical(zlvMaStats)
    {
        // Interrupted solves are counted too, so the totals cover the work of all children.
        addChildCounts(child, &s->iters, &s->minorIters, &s->cgIters, &s->fcEvals, &s->gaEvals, &s->hEvals,
                       &s->hvEvals, &s->childEvalTime);
    }
    th.solves++;
    // Once a stop is set, the solve may have been cut short; its errors are not read and no row is
    // printed.
    if (!childStopIsSet(ctx)) {
        readChildResult(ctx, child, th.c, &absFeas, &relFeas, &absOpt, &relOpt);
#pragma omp critical(zlvMaPrint)
        printMessage(ctx, "%8u  %8d  %14.6e %11.3e %11.3e %10.3f\n", static_cast<unsigned>(i + 1), status, th.obj,
                     absFeas, absOpt, static_cast<double>(elapsedRealTime(child->timers, 0)));
    }
#pragma omp critical(zlvMaBest)
    {
        // The flag is tested inside the lock that is also held when a stop rule sets it. With
        // ma_terminate 1, if algorithm 2 is optimal while 3 is just finishing, 3 waits for the
        // lock, finds the flag set, and neither counts nor replaces the result.
        if (sh.abort.load() == 0) {
            maUpdateBest(ctx, child, status, th.x, th.lambda, th.c, th.obj, absFeas, relFeas, absOpt, relOpt, s);
            if (stopRulesHold(ctx, s)) stopRun(sh);
        }
    }
    closeChildLog(th.record);
    // Frees the working memory but keeps the child for the thread's next algorithm.
    releaseSolveWorkspace(child);
}

void threadBody(MaShared &sh)
{
    ZLV_context *ctx = sh.ctx;
    // Only thread 0 prints the heading; the barrier below holds the others back, so no result row
    // can come before it.
    if (omp_get_thread_num() == 0) {
        const int team = omp_get_num_threads();
        if (team == 1) printMessage(ctx, "\nZelvio running multiple algorithms with 1 thread.\n\n");
        else printMessage(ctx, "\nZelvio running multiple algorithms in parallel with %i threads.\n\n", team);
        printMessage(ctx, "   Alg      Status    Objective      FeasError   OptError   Real Time\n");
        printMessage(ctx, "--------  --------- --------------  ----------  ---------- ----------\n");
    }
#pragma omp barrier
    MaThread th;
    // An exception may not leave an OpenMP region, so it is stored for multiAlgSolve to raise
    // after the team has ended.
    try {
        createThreadChild(sh, th);
    } catch (...) {
        sh.failure.capture();
        stopRun(sh);
    }
    // A thread without a child still has to reach the loop, because every thread of the team must
    // meet the same work-sharing construct.
    const bool ready = th.child != nullptr && th.c != nullptr;
#pragma omp for schedule(dynamic, 1)
    // Indices are handed out singly, so one slow algorithm occupies one thread while the others
    // take the rest. Leaving such a loop with break is not allowed; after an abort the remaining
    // indices are passed over.
    for (int32_t i = 0; i < kNumAlgorithms; ++i) {
        if (!ready || sh.abort.load() != 0) continue;
        if (th.child == nullptr) continue;
        try {
            runAlgorithm(sh, th, i);
        } catch (...) {
            sh.failure.capture();
            stopRun(sh);
        }
    }
    // The loop ends with an implied barrier, so every solve of the team is over before a child is
    // released.
    freeThreadChild(th);
}

} // namespace

// The caller must hold zlvMaBest, as the counter and the best result change here. Returns 1 when
// this outcome became the best.
int maUpdateBest(ZLV_context *ctx, ZLV_context *child, int status, const double *x, const double *lambda,
                 const double *c, double obj, double absFeasError, double relFeasError, double absOptError,
                 double relOptError, ZLV_ma_state *s)
{
    // Numbers solves by completion, not by algorithm: if algorithm 3 finishes first, it is solve
    // 1.
    const int32_t k = ++s->solvesCompleted;
    const ZlvBestRule rule{"multiple algorithms", ZLV_BEST_OPTIMAL_THEN_OBJECTIVE, false, false, false,
                           &ctx->maFeasibleFound};
    ZlvRunOutcome r{};
    r.status = status;
    r.obj = obj;
    r.x = x;
    r.lambda = lambda;
    r.c = c;
    r.absFeasError = absFeasError;
    r.relFeasError = relFeasError;
    r.absOptError = absOptError;
    r.relOptError = relOptError;
    r.solveNumber = k;
    const bool best = runBestUpdate(ctx, child, &s->best, r, runBestVerdict(child, r, rule), k == 1, rule);
    return best ? 1 : 0;
}

// Called both before and after the team. The first matching reason supplies the message; 0 means
// that no reason holds and the instance was left unchanged. Before the team no solve has
// completed, so the call mainly catches a time limit that is already used up.
int maFinish(ZLV_context *ctx, ZLV_ma_state *s)
{
    const bool talk = ctx->outlev > 1;
    if (ctx->ma_terminate == 3 && s->solvesCompleted > 0) {
        if (talk) printMessage(ctx, "Multiple algorithms stopping after first completed solve.\n");
    } else if (ctx->ma_terminate == 1 && s->best.optimalFound) {
        if (talk) printMessage(ctx, "Multiple algorithms stopping, found local optimal solution.\n");
    } else if (ctx->ma_terminate == 2 && s->best.feasibleFound) {
        if (talk) printMessage(ctx, "Multiple algorithms stopping, found feasible solution estimate.\n");
    } else if (s->solvesCompleted >= kNumAlgorithms) {
        if (talk) printMessage(ctx, "Multiple algorithms stopping, all solves have completed.\n");
    } else if (timeIsUp(ctx)) {
        // Has to come before the copy below, so that the instance receives the outcome adjusted
        // for the time limit.
        runBestTimeLimit(&s->best, &ctx->maFeasibleFound);
        if (talk) printMessage(ctx, "Multiple algorithms stopping, reached time limit.\n");
    } else {
        return 0;
    }
    runBestToInstance(ctx, &s->best);
    // These are sums over all children, not the figures of the winning solve alone.
    ctx->numIters = s->iters;
    ctx->numMinorIters = s->minorIters;
    ctx->numCGiters = s->cgIters;
    ctx->numFCevals = s->fcEvals;
    ctx->numGAevals = s->gaEvals;
    ctx->numHevals = s->hEvals;
    ctx->numHVevals = s->hvEvals;
    ctx->timers->wallTotal[2] = s->childEvalTime;
    return 1;
}

int multiAlgSolve(ZLV_context *ctx, int evalStatus, const double *obj)
{
    if (ctx->debug == 2) printMessage(ctx, "--- Debug: MA, entered multiAlgSolve\n");
    ZLV_ma_state *s = nullptr;
    allocRecord(ctx, &s);
    ctx->maState = s;
    s->active = 1;
    runBestInit(ctx, &s->best, ZLV_RC_INFEASIBLE);
    // A stop left over from an earlier run would otherwise apply to this one as well.
    clearChildStop(ctx);
    ctx->maFeasibleFound = 0;

    // Frees the state that s points to, so maFinish has to have copied the result to the instance
    // beforehand.
    auto release = [&] {
        runBestFree(&s->best);
        freeRecord(&ctx->maState);
        ctx->solveState = ZLV_STATE_FINISHED;
    };
    if (maFinish(ctx, s)) {
        release();
        return ctx->returnCode;
    }
    MaShared sh;
    sh.ctx = ctx;
    sh.state = s;
    sh.startObj = obj != nullptr ? *obj : ctx->app_obj;
    sh.evalStatus = evalStatus;
#pragma omp parallel
    threadBody(sh);
    // The state is released first because rethrow leaves this function. The team has ended, so the
    // failure is raised on the calling thread.
    if (sh.failure.failed()) {
        release();
        sh.failure.rethrow(ctx);
    }
    // An internal error, set when a child could not be created, skips this step so that the best
    // result does not overwrite the code.
    if (ctx->returnCode != ZLV_RC_INTERNAL_ERROR) maFinish(ctx, s);
    release();
    return ctx->returnCode;
}
