/*
 * zlvTuner.cpp -- the option tuner's run: the combinations of the option
 * list handed out one at a time to the threads of an OpenMP team, each
 * thread solving them on its own child instance from the instance's start
 * point, the best result kept by the rule of tunerUpdateBest.
 *
 * A child solve's status never aborts the run: a child that fails (an
 * algorithm that is not available, a callback error) is recorded as a
 * failed solve. A child left dead by its solve cannot solve again, so its
 * thread makes a fresh one before its next combination.
 *
 * As in the other parallel runs, a failure inside a worker (out of memory
 * through the parent's allocator) is caught there, stops the run, and is
 * raised again on the entry's thread once the team has ended and every
 * child is freed.
 */
#include "driver/zlvTuner.h"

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
#include "driver/zlvMipEntries.h"
#include "driver/zlvSolveServices.h"

namespace {

constexpr double kHuge = 1.7976931348623157e308;

struct TunerShared {
    ZLV_context *ctx;
    ZLV_tuner_state *state;
    FILE *summaryLog = nullptr;
    FILE *summaryCsv = nullptr;
    int evalStatus = 0;
    double startObj = 0.0;
    std::atomic<int> stop{0};
    ZlvParallelFailure failure;
};

struct TunerThread {
    ZLV_tuner_child *record = nullptr;
    ZLV_context *child = nullptr;
    double *x = nullptr, *lambda = nullptr, *c = nullptr;
    double obj = 0.0;
    int32_t solves = 0;
};

void stopRun(TunerShared &sh)
{
    stopChildRun(sh.ctx);
    sh.stop.store(1);
}

/* A failure that ends the run and leaves the instance dead. */
void failRun(TunerShared &sh, int rc)
{
#pragma omp critical(zlvTunerBest)
    {
        std::atomic_ref<int32_t>(sh.ctx->dead).store(1);
        std::atomic_ref<int32_t>(sh.ctx->returnCode).store(rc);
    }
    stopRun(sh);
}

/* Creates the child of a thread: 1 on success, 0 on failure. */
int tunerCreateChild(ZLV_context *parent, ZLV_tuner_child **record, ZLV_context **child)
{
    freeRunChild(child);
    if (*record != nullptr) closeChildLog(*record);
    freeRecord(record);
    *child = startRunChild(parent, record, ZLV_RUN_TUNER, parent->isMip ? 1 : 0);
    return *child != nullptr ? 1 : 0;
}

bool createThreadChild(TunerShared &sh, TunerThread &th)
{
    ZLV_context *ctx = sh.ctx;
    if (!tunerCreateChild(ctx, &th.record, &th.child)) {
        std::atomic_ref<int32_t>(ctx->returnCode).store(ZLV_RC_INTERNAL_ERROR);
        sh.stop.store(1);
        return false;
    }
    th.solves = 0;
    return true;
}

void allocThreadArrays(TunerShared &sh, TunerThread &th)
{
    ZLV_context *ctx = sh.ctx;
    const ZlvRunSizes sz = runSizes(ctx);
    allocRunVectors(ctx, &th.x, &th.lambda, &th.c);
    if (ctx->app_x != nullptr) std::memcpy(th.x, ctx->app_x, sizeof(double) * static_cast<size_t>(sz.n));
    th.obj = sh.startObj;
}

void freeThread(TunerThread &th) { endRunChild(&th.child, &th.record, &th.x, &th.lambda, &th.c); }

bool timeIsUp(ZLV_context *ctx)
{
    return elapsedCpuTime(ctx->timers, 4) >= ctx->tuner_maxtime_cpu ||
           elapsedRealTime(ctx->timers, 37) >= ctx->tuner_maxtime_real;
}

bool stopRulesHold(ZLV_context *ctx, const ZLV_tuner_state *s)
{
    if (ctx->tuner_terminate == 1 && s->best.optimalFound) return true;
    if (ctx->tuner_terminate == 2 && s->best.feasibleFound) return true;
    if (ctx->tuner_terminate == 3) return true;
    return s->numCompleted >= s->numCombinations || timeIsUp(ctx);
}

/* Puts the instance's start point back into a child that has solved
 * before; false when a legacy child cannot be re-armed (the run is over). */
bool restartChild(TunerShared &sh, TunerThread &th)
{
    ZLV_context *ctx = sh.ctx;
    if (th.solves == 0) return true;
    if (ctx->isNewApi) {
        restoreChildStartPoint(ctx, th.child);
        return true;
    }
    const int rc = ZLV_restart(th.child, ctx->app_x, ctx->app_lambda);
    if (rc >= 0) return true;
    failRun(sh, rc);
    return false;
}

int solveChild(TunerShared &sh, TunerThread &th)
{
    ZLV_context *ctx = sh.ctx;
    ZLV_context *child = th.child;
    if (ctx->isNewApi) {
        child->userParams = th.record;
        const int status = ZV_solve(child);
        int solStatus = 0;
        ZV_get_solution(child, &solStatus, &th.obj, th.x, th.lambda);
        return status;
    }
    if (ctx->isMip)
        return solveMipInstance(child, th.x, th.lambda, sh.evalStatus, &th.obj, nullptr, nullptr, nullptr,
                                nullptr, nullptr, th.record);
    return ZLV_solve(child, th.x, th.lambda, sh.evalStatus, &th.obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                     th.record);
}

/* One combination k of the run. */
void runCombination(TunerShared &sh, TunerThread &th, int64_t k)
{
    ZLV_context *ctx = sh.ctx;
    ZLV_tuner_state *s = sh.state;
    /* A child that its last solve left dead refuses every further call. */
    if (th.child->dead && !createThreadChild(sh, th)) return;

    TunerSolveResult r{};
    r.solveNumber = k + 1;
    /* Only repeats are skipped. The last combination may be applied (and,
     * as a repeat, mark the run finished) while earlier ones are still
     * waiting for a thread: they are solved all the same. */
    if (tunerApplyCombination(ctx, th.child, s, k, &r.algorithm) != 0) return;

    /* A thread whose log could not be opened turns tuner_outsub off for
     * the others: read it as the flag it has become. */
    const bool perSolveLog = std::atomic_ref<int32_t>(ctx->tuner_outsub).load() == 2 && ctx->outlev > 0;
    if (perSolveLog) {
#pragma omp critical(zlvTunerReport)
        openChildLog(ctx, th.record, "zelvio_tuner", r.solveNumber, &ctx->tuner_outsub, "zelvio_tuner.log");
        if (ctx->outlev > 1 && th.record->logFile != nullptr) {
            printMessage(th.child, "\n");
            printMessage(th.child, "Solving with Tuner option settings %lld <tuner>.\n\n",
                         static_cast<long long>(r.solveNumber));
        }
    }
    r.absFeasError = r.relFeasError = r.absOptError = r.relOptError = kHuge;
    r.cpuTime = r.realTime = kHuge;
    r.status = 0;

    ZLV_context *child = th.child;
    if (!restartChild(sh, th)) {
        closeChildLog(th.record);
        return;
    }
    if (sh.stop.load() == 0) r.status = solveChild(sh, th);

#pragma omp critical(zlvTunerCount)
    {
        addChildCounts(child, &s->totals[0], &s->totals[1], &s->totals[2], &s->totals[3], &s->totals[4],
                       &s->totals[5], &s->totals[6], &s->totalEvalTime);
    }
    th.solves++;

    if (!childStopIsSet(ctx)) {
        r.obj = th.obj;
        readChildResult(ctx, child, th.c, &r.absFeasError, &r.relFeasError, &r.absOptError, &r.relOptError);
        r.cpuTime = elapsedCpuTime(child->timers, 0);
        r.realTime = elapsedRealTime(child->timers, 0);
        r.funcEvals = ZLV_get_number_FC_evals(child);
        r.iters = ZLV_get_number_iters(child);
        if (tunerIsTreeRun(ctx)) {
            r.nodes = child->mipNumNodes;
            r.subSolves = child->mipNumSolves;
            r.relGap = child->mipRelGap;
            r.absGap = child->mipAbsGap;
            r.relaxBound = child->mipRelaxBound;
        }
#pragma omp critical(zlvTunerReport)
        tunerPrintSolveLine(ctx, k, r, sh.summaryLog, sh.summaryCsv);
    }

#pragma omp critical(zlvTunerBest)
    {
        if (sh.stop.load() == 0) {
            if (!childStopIsSet(ctx)) tunerUpdateBest(ctx, child, r, th.x, th.lambda, th.c, s);
            if (stopRulesHold(ctx, s)) stopRun(sh);
        }
    }
    closeChildLog(th.record);
    releaseSolveWorkspace(child);
}

void threadBody(TunerShared &sh)
{
    ZLV_context *ctx = sh.ctx;
    if (omp_get_thread_num() == 0) tunerPrintStart(ctx, omp_get_num_threads(), sh.summaryLog, sh.summaryCsv);
#pragma omp barrier
    TunerThread th;
    bool ready = false;
    try {
        ready = createThreadChild(sh, th);
        if (ready) allocThreadArrays(sh, th);
    } catch (...) {
        sh.failure.capture();
        stopRun(sh);
        ready = false;
    }
    const int64_t count = sh.state->numCombinations;
#pragma omp for schedule(dynamic, 1)
    for (int64_t k = 0; k < count; ++k) {
        if (!ready || sh.stop.load() != 0) continue;
        try {
            runCombination(sh, th, k);
        } catch (...) {
            sh.failure.capture();
            stopRun(sh);
        }
        ready = th.child != nullptr;
    }
    freeThread(th);
}

} // namespace

int tunerSolve(ZLV_context *ctx, int evalStatus, const double *obj)
{
    if (ctx->debug == 2) printMessage(ctx, "--- Debug: entered tunerSolve\n");
    ZLV_tuner_state *s = nullptr;
    auto release = [&](TunerShared *sh) {
        tunerFreeState(&s);
        ctx->tunerState = nullptr;
        ctx->solveState = ZLV_STATE_FINISHED;
        if (sh != nullptr) {
            if (sh->summaryLog != nullptr) std::fclose(sh->summaryLog);
            if (sh->summaryCsv != nullptr) std::fclose(sh->summaryCsv);
            sh->summaryLog = sh->summaryCsv = nullptr;
        }
    };
    try {
        if (tunerSetup(ctx, &s) != 0) {
            release(nullptr);
            return ctx->returnCode;
        }
    } catch (...) {
        release(nullptr);
        throw;
    }
    ctx->tunerState = s;
    clearChildStop(ctx);
    ctx->tunerFeasibleFound = 0;
    if (tunerCheckFinish(ctx, s, nullptr, nullptr)) {
        release(nullptr);
        return ctx->returnCode;
    }

    TunerShared sh;
    sh.ctx = ctx;
    sh.state = s;
    sh.evalStatus = evalStatus;
    sh.startObj = obj != nullptr ? *obj : ctx->app_obj;
    if (ctx->tuner_outsub != 0 && ctx->outlev != 0) tunerOpenSummaryFiles(ctx, &sh.summaryLog, &sh.summaryCsv);
    const int team = std::max(ctx->numThreadsInUse, 1);
#pragma omp parallel num_threads(team)
    threadBody(sh);

    if (sh.failure.failed()) {
        release(&sh);
        sh.failure.rethrow(ctx);
    }
    s->status = 2;
    if (ctx->returnCode != ZLV_RC_INTERNAL_ERROR && !ctx->dead) tunerCheckFinish(ctx, s, sh.summaryLog, sh.summaryCsv);
    release(&sh);
    return ctx->returnCode;
}
