/*
 * zlvChildRun.cpp -- what ties the children of a parallel run to their
 * parent: the stop request, the run's time limits, the print forwarders
 * into each child's own log, and the per-solve set-up that the tuner, the
 * multi-algorithm run and the multistart share.
 *
 * Children run on the threads of the run's team while the parent's solve
 * holds the parent's lock, so the parent fields written here (the stop
 * request and the feasible flags) are accessed atomically: any thread may
 * set them, and every child must see a set stop request at its next
 * evaluation.
 */
#include "child/zlvChild.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "api/zelvio.h"
#include "context/zlvEvalSection.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "options/zlvOptionPrint.h"

namespace {

// Holds what differs between the three parallel runs, so that one time test and one print
// forwarder serve them all. The limits and flags are pointers to members: they name a field and
// are applied to whichever parent is passed in, while the slots index that parent's timers.
struct RunFamily {
    int cpuSlot;
    int wallSlot;
    double ZLV_context::*cpuLimit;
    double ZLV_context::*wallLimit;
    int32_t ZLV_context::*feasibleFlag;
    int32_t ZLV_context::*logOption;
};

constexpr RunFamily kTuner{4, 37, &ZLV_context::tuner_maxtime_cpu, &ZLV_context::tuner_maxtime_real,
                           &ZLV_context::tunerFeasibleFound, &ZLV_context::tuner_outsub};
constexpr RunFamily kMultiAlg{3, 33, &ZLV_context::ma_maxtime_cpu, &ZLV_context::ma_maxtime_real,
                              &ZLV_context::maFeasibleFound, &ZLV_context::ma_outsub};
constexpr RunFamily kMultiStart{1, 1, &ZLV_context::ms_maxtime_cpu, &ZLV_context::ms_maxtime_real,
                                &ZLV_context::msFeasibleFound, &ZLV_context::ms_outsub};

/* A limit is reached at equality, so a limit of 0 stops the first test. */
int checkTimeLimit(ZLV_context *parent, const RunFamily &family)
{
    // The CPU limit is tested first, and the wall clock is read only when that limit is not
    // reached. With a CPU limit of 10, an elapsed 10.0 ends the run whatever the wall clock says.
    const double cpu = elapsedCpuTime(parent->timers, family.cpuSlot);
    bool reached = cpu >= parent->*family.cpuLimit;
    if (!reached) {
        const double wall = elapsedRealTime(parent->timers, family.wallSlot);
        reached = wall >= parent->*family.wallLimit;
    }
    if (!reached) return 0;
    // One child reaching the limit stops its siblings too, since they read the same request in the
    // parent. The return code then depends on whether the run's feasible flag is set by this
    // moment.
    setChildStop(parent);
    return runFlagIsSet(&(parent->*family.feasibleFlag)) ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS;
}

// Returns 0 on every path, so a caller cannot tell from the result whether text was written. The
// record must stay allocated as long as a child can still print through it.
int childPuts(const char *text, void *childRecord, const RunFamily &family)
{
    auto *record = static_cast<ZLV_run_child *>(childRecord);
    if (record == nullptr || text == nullptr) return 0;
    ZLV_context *parent = record->parent;
    // Atomic because openChildLog can store 0 through the option pointer it is given while other
    // children print. Relaxed order is enough, as the value only gates the output and publishes no
    // other data.
    const int32_t logOption = std::atomic_ref<int32_t>(parent->*family.logOption).load(std::memory_order_relaxed);
    if (logOption == 0 || record->logFile == nullptr || parent->outlev == 0) return 0;
    /* The text is written as it stands: it is output, never a format. */
    std::fputs(text, record->logFile);
    // Flushing after each text keeps the log readable while the child is still running.
    std::fflush(record->logFile);
    return 0;
}

} // namespace

int tunerCheckTimeLimit(ZLV_context *parent) { return checkTimeLimit(parent, kTuner); }
int maCheckTimeLimit(ZLV_context *parent) { return checkTimeLimit(parent, kMultiAlg); }
int msCheckTimeLimit(ZLV_context *parent) { return checkTimeLimit(parent, kMultiStart); }

int tunerCallbackPuts(const char *text, void *childRecord) { return childPuts(text, childRecord, kTuner); }
int maCallbackPuts(const char *text, void *childRecord) { return childPuts(text, childRecord, kMultiAlg); }
int msCallbackPuts(const char *text, void *childRecord) { return childPuts(text, childRecord, kMultiStart); }

int childStopIsSet(const ZLV_context *parent)
{
    // The const_cast is needed because std::atomic_ref<int32_t> binds only to a non-const object;
    // the field is only loaded here.
    return std::atomic_ref<int32_t>(const_cast<ZLV_context *>(parent)->childStopRequested).load() != 0;
}

void setChildStop(ZLV_context *parent) { std::atomic_ref<int32_t>(parent->childStopRequested).store(1); }
void clearChildStop(ZLV_context *parent) { std::atomic_ref<int32_t>(parent->childStopRequested).store(0); }
void setRunFlag(int32_t *flag) { std::atomic_ref<int32_t>(*flag).store(1); }
int runFlagIsSet(const int32_t *flag) { return std::atomic_ref<int32_t>(*const_cast<int32_t *>(flag)).load() != 0; }

// Order matters: defaults first, then the parent's options, then the child's own settings, so that
// the copy cannot bring back a value that is overridden below.
void prepareChildOptions(ZLV_context *parent, ZLV_context *child, double runCpuLimit, int cpuSlot,
                         double runWallLimit, int wallSlot)
{
    ZLV_reset_params_to_defaults(child);
    copyOptions(parent, child);
    child->linsolver_numthreads = parent->linsolver_numthreads;
    if (parent->isNewApi) child->concurrent_evals = parent->concurrent_evals;
    /* The child calls the parent's routines: one section serialises them all. */
    joinEvalFamily(child, parent);
    // The child gets the smaller of the parent's own limit and what is left of the run. With a run
    // limit of 100, 30 elapsed and maxtimecpu 50, it gets min(50, 70) = 50. With 120 elapsed the
    // rest is -20, which is raised to 0.
    const double cpuLeft = runCpuLimit - elapsedCpuTime(parent->timers, cpuSlot);
    const double wallLeft = runWallLimit - elapsedRealTime(parent->timers, wallSlot);
    child->maxtimecpu = std::max(0.0, std::min(parent->maxtimecpu, cpuLeft));
    child->maxtime_real = std::max(0.0, std::min(parent->maxtime_real, wallLeft));
    child->ms_enable = 0;
    child->datacheck = 0;
    child->derivcheck = 0;
    child->out_csvinfo = 0;
    /* The JSON report belongs to the parent's solve; children would all
     * write the same file. */
    child->out_jsoninfo = 0;
}

// Lengths come from the parent, so the child's arrays must be at least as long. An array that is
// NULL on either side is skipped, but the two noInit flags are copied regardless.
void restoreChildStartPoint(ZLV_context *parent, ZLV_context *child)
{
    const int64_t n = parent->app_n;
    const int64_t m = parent->app_m;
    if (parent->app_x != nullptr && child->app_x != nullptr)
        std::memcpy(child->app_x, parent->app_x, static_cast<size_t>(n) * sizeof(double));
    if (parent->app_xInitFlags != nullptr && child->app_xInitFlags != nullptr)
        std::memcpy(child->app_xInitFlags, parent->app_xInitFlags, static_cast<size_t>(n) * sizeof(int32_t));
    // One multiplier per constraint and one per variable: n = 3 and m = 2 copy 5 doubles.
    if (parent->app_lambda != nullptr && child->app_lambda != nullptr)
        std::memcpy(child->app_lambda, parent->app_lambda, static_cast<size_t>(n + m) * sizeof(double));
    if (parent->app_xLambdaInit != nullptr && child->app_xLambdaInit != nullptr)
        std::memcpy(child->app_xLambdaInit, parent->app_xLambdaInit, static_cast<size_t>(n) * sizeof(double));
    child->noXInit = parent->noXInit;
    child->noLambdaInit = parent->noLambdaInit;
}

// Leaves logFile NULL unless a file was opened, and childPuts and closeChildLog both accept that.
void openChildLog(ZLV_context *parent, ZLV_run_child *record, const char *prefix, long long number,
                  int32_t *logOption, const char *fallbackName)
{
    record->logFile = nullptr;
    std::atomic_ref<int32_t> option(*logOption);
    if (option.load() <= 0 || parent->outlev <= 0) return;
    char name[64];
    // Prefix "run" and number 3 give "run_3.log". A longer name is cut to 63 characters and its
    // terminator.
    std::snprintf(name, sizeof name, "%s_%lld.log", prefix, number);
    record->logFile = openOutputFile(parent, name, 0, parent->outappend == 1);
    if (record->logFile == nullptr) {
        printMessage(parent, "*** Could not open '%s' for output.\n", fallbackName);
        record->debugCopy = 0;
        // Switching the option off after a failed open keeps later calls with the same option from
        // trying, and reporting, again.
        option.store(0);
    }
}

// Clearing the pointer makes a second call harmless.
void closeChildLog(ZLV_run_child *record)
{
    if (record->logFile != nullptr) std::fclose(record->logFile);
    record->logFile = nullptr;
}

// The least-squares sizes need both the flag and at least one residual. With 4 variables and 10
// residuals, m is 10 and numLambda 4; a general problem with 4 variables and 3 constraints has
// numLambda 7.
ZlvRunSizes runSizes(const ZLV_context *ctx)
{
    ZlvRunSizes s{};
    s.lsq = ctx->isLsq != 0 && ctx->numRsds > 0;
    if (s.lsq) {
        s.n = ctx->lsq_n;
        s.m = ctx->numRsds;
        s.numLambda = s.n;
    } else {
        s.n = ctx->app_n;
        s.m = ctx->app_m;
        // Widened before the addition, so that n + m cannot overflow a 32-bit integer.
        s.numLambda = static_cast<int64_t>(s.n) + s.m;
    }
    return s;
}

// The record is filled before createRunChild receives it, because the print forwarders reach the
// parent through it. The caller releases child and record with endRunChild.
ZLV_context *startRunChild(ZLV_context *parent, ZLV_run_child **record, int run, int keepIntegrality)
{
    allocRecord(parent, record);
    (*record)->parent = parent;
    (*record)->debugCopy = parent->debug;
    (*record)->outlevCopy = parent->outlev;
    return createRunChild(parent, *record, run, keepIntegrality);
}

// Each length is at least 1, so a problem without constraints still requests a real array for c.
void allocRunVectors(ZLV_context *ctx, double **x, double **lambda, double **c)
{
    const ZlvRunSizes sz = runSizes(ctx);
    allocDoubleArray(ctx, x, static_cast<uint64_t>(std::max(sz.n, 1)));
    allocDoubleArray(ctx, lambda, static_cast<uint64_t>(std::max<int64_t>(sz.numLambda, 1)));
    allocDoubleArray(ctx, c, static_cast<uint64_t>(std::max(sz.m, 1)));
}

void endRunChild(ZLV_context **child, ZLV_run_child **record, double **x, double **lambda, double **c)
{
    freeDoubleArray(x);
    freeDoubleArray(lambda);
    freeDoubleArray(c);
    // The child is freed before its log and record, as its prints are forwarded through both.
    freeRunChild(child);
    if (*record != nullptr) closeChildLog(*record);
    freeRecord(record);
}

// The stop request is stored before the state, so a thread that reads the finished state also sees
// the request.
void stopChildRun(ZLV_context *parent)
{
    setChildStop(parent);
    std::atomic_ref<int32_t>(parent->solveState).store(ZLV_STATE_FINISHED);
}

// Adds to the totals, so the caller must set them to zero before the first child. The additions
// are not atomic: threads sharing the same totals must take turns.
void addChildCounts(ZLV_context *child, int32_t *iters, int32_t *minorIters, int32_t *cgIters, int32_t *fcEvals,
                    int32_t *gaEvals, int32_t *hEvals, int32_t *hvEvals, float *evalTime)
{
    *iters += ZLV_get_number_iters(child);
    *minorIters += ZLV_get_number_minor_iters(child);
    *cgIters += ZLV_get_number_cg_iters(child);
    *fcEvals += ZLV_get_number_FC_evals(child);
    *gaEvals += ZLV_get_number_GA_evals(child);
    *hEvals += ZLV_get_number_H_evals(child);
    *hvEvals += ZLV_get_number_HV_evals(child);
    *evalTime += child->timers->wallTotal[2];
}

void readChildResult(ZLV_context *parent, ZLV_context *child, double *c, double *absFeas, double *relFeas,
                     double *absOpt, double *relOpt)
{
    // Sizes come from the parent but values from the child, so both must hold the same problem,
    // and c needs room for sz.m values.
    const ZlvRunSizes sz = runSizes(parent);
    *absFeas = ZLV_get_abs_feas_error(child);
    *relFeas = ZLV_get_rel_feas_error(child);
    *absOpt = ZLV_get_abs_opt_error(child);
    *relOpt = ZLV_get_rel_opt_error(child);
    const double *cFrom = sz.lsq ? child->rsdValues : child->app_c;
    // Without a source array or rows, c keeps its old contents.
    if (cFrom != nullptr && sz.m > 0) std::memcpy(c, cFrom, sizeof(double) * static_cast<size_t>(sz.m));
}
