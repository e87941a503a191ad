/*
 * zlvTunerSetup.cpp -- the option tuner's run record: the default option
 * list, the option values of each combination, the recording of a finished
 * child solve with the best-setting rule and its statistics, and the test
 * that ends the run and copies the best result into the instance.
 */
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "api/zelvio.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "driver/zlvTuner.h"
#include "options/zlvOptionFileReader.h"

namespace {

// Keeps the run record from its creation to its end. tunerSetup fixes the list of entries and
// strides, tunerApplyCombination turns a combination number into options on a child,
// tunerUpdateBest enters the finished solve, and tunerCheckFinish decides whether to stop. They
// share the mixed-radix numbering of tunerValueIndex and the rules of tunerSkipsEntry, so options
// and statistics refer to the same value of an entry. The best result and the option set that
// produced it are replaced together.
constexpr double kHuge = 1.7976931348623157e308;
constexpr int kTunerCpuSlot = 4, kTunerWallSlot = 37;

bool sameName(const char *a, const char *b) { return strcasecmp(a, b) == 0; }
// Compares the length of the prefix only and ignores case, so a name spelled "BAR_murule" falls
// under the same rule as "bar_murule".
bool startsWith(const char *name, const char *prefix) { return strncasecmp(name, prefix, strlen(prefix)) == 0; }

/* Appends one entry of the default list; false when the combination count
 * would pass LONG_MAX (checked before multiplying, so the test itself
 * cannot overflow). */
bool appendEntry(ZLV_context *ctx, const char *name, int kind, const double *values, int count)
{
    const int k = ctx->tunerOptionCount;
    // Returning before anything is written leaves the list as it was, with count and strides still
    // consistent.
    if (ctx->tunerCombinationCount > LONG_MAX / count) return false;
    std::snprintf(ctx->tunerOptionNames[k], ZLV_TUNER_NAME_SIZE, "%s", name);
    ctx->tunerOptionKinds[k] = kind;
    // The stride is the product of the counts of all earlier entries, so it must be taken before
    // the multiplication below. Counts 2, 3 and 4 give strides 1, 2 and 6 and 24 combinations.
    ctx->tunerStrides[k] = ctx->tunerCombinationCount;
    ctx->tunerValueCounts[k] = count;
    for (int i = 0; i < count; ++i) ctx->tunerValues[k][i] = values[i];
    ctx->tunerMaxValueCount = std::max(ctx->tunerMaxValueCount, count);
    ctx->tunerCombinationCount *= count;
    ctx->tunerOptionCount = k + 1;
    return true;
}

// An option is varied only while it holds the value tested here; any other setting is left alone
// and adds no combinations. After a failed append, ok stays false and the remaining calls do
// nothing.
bool buildContinuousList(ZLV_context *ctx)
{
    const int alg = ctx->algorithm;
    const bool barrierOrAll = alg == 0 || alg == 1 || alg == 5;
    const bool barrier = alg == 1 || alg == 2;
    bool ok = true;
    auto add = [&](bool when, const char *name, std::initializer_list<double> values, int kind = ZLV_LINE_KIND_INT) {
        if (ok && when) ok = appendEntry(ctx, name, kind, values.begin(), static_cast<int>(values.size()));
    };
    add(ctx->barDirectintervalInUse == 10 && barrierOrAll, "bar_directinterval", {0, 10});
    add(ctx->bar_murule == 0 && barrierOrAll, "bar_murule", {1, 4, 5});
    // Algorithm 2 has its own shorter list. barrierOrAll excludes 2, so bar_murule cannot be
    // entered twice.
    add(ctx->bar_murule == 0 && alg == 2, "bar_murule", {1, 2});
    add(ctx->bar_feasible == 0 && barrier, "bar_feasible", {0, 1, 2});
    add(ctx->bar_penaltycons == -1 && barrier, "bar_penaltycons", {0, 2});
    add(ctx->bar_switchrule == -1 && barrier, "bar_switchrule", {0, 2});
    add(ctx->linsolver == 0 || ctx->linsolver == 1, "linsolver", {2, 4, 5, 6});
    add(ctx->honorbnds == 2 && barrier, "honorbnds", {0, 1, 2});
    // The kind must be double: tunerApplyCombination casts the values of other entries to int,
    // which would turn 0.001 into 0.
    add((ctx->gradopt == 2 || ctx->gradopt == 3) && ctx->findiff_relstepsize == 0.0, "findiff_relstepsize",
        {0, 0.001}, ZLV_LINE_KIND_DOUBLE);
    // The algorithm has to be the last entry because tunerApplyCombination reads it from index
    // count - 1. Being last it also varies slowest, so combinations with the same algorithm follow
    // one another.
    if (alg == 0 || alg == 5) {
        add(true, "algorithm", {1, 2, 3, 4});
    } else {
        // A single value leaves the number of combinations unchanged but still sets the algorithm
        // on the child; a number outside 1 to 4 becomes 1.
        add(true, "algorithm", {static_cast<double>(alg >= 1 && alg <= 4 ? alg : 1)});
    }
    if (ok) ctx->tunerAlgorithmListed = 1;
    return ok;
}

// No algorithm entry is added, so tunerAlgorithmListed stays 0 and the child's own algorithm
// decides which entries are skipped. With the first four options all open there are 3 * 2 * 2 * 3
// = 36 combinations.
bool buildMixedIntegerList(ZLV_context *ctx)
{
    bool ok = true;
    auto add = [&](bool when, const char *name, std::initializer_list<double> values, int kind = ZLV_LINE_KIND_INT) {
        if (ok && when) ok = appendEntry(ctx, name, kind, values.begin(), static_cast<int>(values.size()));
    };
    add(ctx->mip_branchrule == 0, "mip_branchrule", {1, 2, 3});
    add(ctx->mip_heuristic == -1, "mip_heuristic", {2, 3});
    add(ctx->mip_knapsack == 1, "mip_knapsack", {0, 1});
    add(ctx->mip_selectrule == 0, "mip_selectrule", {1, 2, 3});
    add(ctx->mip_method == 3 && (ctx->gradopt == 2 || ctx->gradopt == 3) && ctx->findiff_relstepsize == 0.0,
        "findiff_relstepsize", {0, 0.001}, ZLV_LINE_KIND_DOUBLE);
    return ok;
}

} // namespace

bool tunerIsTreeRun(const ZLV_context *ctx) { return ctx->isMip != 0 && ctx->mip_method != 3; }

int64_t tunerValueIndex(const ZLV_context *ctx, int j, int64_t k)
{
    // Reads one digit of k in a number system whose bases are the value counts. With counts 2, 3,
    // 4 and strides 1, 2, 6, combination 9 gives 9 % 2 = 1, (9 / 2) % 3 = 1 and (9 / 6) % 4 = 1.
    return (k / ctx->tunerStrides[j]) % ctx->tunerValueCounts[j];
}

bool tunerSkipsEntry(const ZLV_context *ctx, int j, int algorithm, double value, bool withHessopt)
{
    const char *name = ctx->tunerOptionNames[j];
    if ((algorithm == 3 || algorithm == 4) && startsWith(name, "bar_")) return true;
    if ((algorithm == 1 || algorithm == 2) && startsWith(name, "act_")) return true;
    if (withHessopt && sameName(name, "hessopt") && (algorithm == 1 || algorithm == 4) &&
        (static_cast<int>(value) == 4 || static_cast<int>(value) == 5))
        return true;
    // This rule holds for any algorithm, unlike those above.
    return sameName(name, "linsolver") && static_cast<int>(value) == 1;
}

TunerValueStats *tunerStats(ZLV_tuner_state *state, int j, int64_t valueIndex)
{
    // The rows have a fixed length of ZLV_TUNER_MAX_VALUES, whatever the entry's own count; the
    // cast makes the product 64-bit.
    return &state->stats[static_cast<int64_t>(j) * ZLV_TUNER_MAX_VALUES + valueIndex];
}

int tunerSetup(ZLV_context *ctx, ZLV_tuner_state **state)
{
    ZLV_tuner_state *s = nullptr;
    allocRecord(ctx, &s);
    *state = s;
    if (!ctx->tunerFileLoaded) {
        // appendEntry uses these fields as next index and next stride, so they are reset for each
        // run. The combination count starts at 1, the neutral value of a product.
        ctx->tunerOptionCount = 0;
        ctx->tunerMaxValueCount = 0;
        ctx->tunerCombinationCount = 1;
        ctx->tunerAlgorithmListed = 0;
        const bool ok = ctx->isMip ? buildMixedIntegerList(ctx) : buildContinuousList(ctx);
        if (!ok) {
            printMessage(ctx, "\nERROR: The number of tuner option combinations exceeds LONG_MAX=%lld.\n",
                         static_cast<long long>(LONG_MAX));
            printMessage(ctx, "       Please decrease the number of options for tuning.\n\n");
            ctx->returnCode = ZLV_RC_TUNER_TOO_MANY;
            return -1;
        }
    }
    s->status = 1;
    s->numCombinations = std::max<int64_t>(ctx->tunerCombinationCount, 1);
    runBestInit(ctx, &s->best, ZLV_RC_INFEASIBLE);
    s->bestOptions = newTunerOptionSet(ctx);
    // Storing the instance's own options first gives the report a set to print even before a child
    // solve has been accepted as best.
    storeTunerOptionSet(ctx, s->bestOptions);
    s->bestRelaxBound = kHuge;
    s->bestAbsGap = kHuge;
    s->bestRelGap = kHuge;
    allocRecord(ctx, &s->stats, static_cast<uint64_t>(std::max(ctx->tunerOptionCount, 1)) * ZLV_TUNER_MAX_VALUES);
    // Just the value is filled in; the counters and sums beside it rely on allocRecord handing out
    // zeroed memory.
    for (int j = 0; j < ctx->tunerOptionCount; ++j)
        for (int64_t v = 0; v < ctx->tunerValueCounts[j]; ++v) tunerStats(s, j, v)->value = ctx->tunerValues[j][v];
    return 0;
}

void tunerFreeState(ZLV_tuner_state **state)
{
    // Accepts a run that has no record. The parts are reached through the record, so it is
    // released last.
    ZLV_tuner_state *s = *state;
    if (s == nullptr) return;
    runBestFree(&s->best);
    freeTunerOptionSet(&s->bestOptions);
    freeRecord(&s->stats);
    freeRecord(state);
}

int tunerApplyCombination(ZLV_context *parent, ZLV_context *child, ZLV_tuner_state *state, int64_t k,
                          int *algorithm)
{
    prepareChildOptions(parent, child, parent->tuner_maxtime_cpu, kTunerCpuSlot, parent->tuner_maxtime_real,
                        kTunerWallSlot);
    child->tuner = 0;
    child->tuner_outsub = 0;
    child->solving = 0;

    const int count = parent->tunerOptionCount;
    int alg = child->algorithm;
    // The algorithm must be known before the loop, since the skip rules for the earlier entries
    // depend on it.
    if (parent->tunerAlgorithmListed && count > 0)
        alg = static_cast<int>(parent->tunerValues[count - 1][tunerValueIndex(parent, count - 1, k)]);
    *algorithm = alg;

    bool changed = false;
    for (int j = 0; j < count; ++j) {
        const int64_t index = tunerValueIndex(parent, j, k);
        const double v = parent->tunerValues[j][index];
        if (tunerSkipsEntry(parent, j, alg, v, true)) continue;
        const char *name = parent->tunerOptionNames[j];
        if (parent->tunerOptionKinds[j] == ZLV_LINE_KIND_DOUBLE) ZLV_set_double_param_by_name(child, name, v);
        else ZLV_set_int_param_by_name(child, name, static_cast<int>(v));
        // Records whether an entry that applies differs from combination k - 1. With bar_murule (3
        // values), linsolver (4) and algorithm (4), algorithm 3 starts at k = 24; k = 25 and 26
        // change only bar_murule and are skipped, while k = 27 moves linsolver and is solved.
        if (k > 0 && index != tunerValueIndex(parent, j, k - 1)) changed = true;
    }
    if (k == 0 || changed) return 0;
    // Skipped combinations are not added to numCompleted, so the count alone cannot reach
    // numCombinations. Status 2 lets tunerCheckFinish end the run; the access is atomic because
    // children run in parallel.
    if (k == state->numCombinations - 1) std::atomic_ref<int32_t>(state->status).store(2);
    return 1;
}

void tunerUpdateBest(ZLV_context *parent, ZLV_context *child, const TunerSolveResult &r, const double *x,
                     const double *lambda, const double *c, ZLV_tuner_state *s)
{
    const bool tree = tunerIsTreeRun(parent);
    // Counted before the comparison below, which recognises the first finished solve by
    // numCompleted == 1.
    s->numCompleted += 1;
    /* A tree run is feasible by its status alone; a mixed-integer SQP run
     * that is feasible counts as optimal. */
    const ZlvBestRule rule{"tuner", ZLV_BEST_OPTIMAL_THEN_TIME, false, tree, parent->isMip && parent->mip_method == 3,
                           &parent->tunerFeasibleFound};
    ZlvRunOutcome outcome{};
    outcome.status = r.status;
    outcome.obj = r.obj;
    outcome.x = x;
    outcome.lambda = lambda;
    outcome.c = c;
    outcome.absFeasError = r.absFeasError;
    outcome.relFeasError = r.relFeasError;
    outcome.absOptError = r.absOptError;
    outcome.relOptError = r.relOptError;
    outcome.solveNumber = r.solveNumber;
    outcome.cpuTime = r.cpuTime;
    outcome.realTime = r.realTime;
    const ZlvRunVerdict v = runBestVerdict(child, outcome, rule);
    const bool feasible = v.feasible, optimal = v.optimal;
    if (runBestUpdate(parent, child, &s->best, outcome, v, s->numCompleted == 1, rule)) {
        // The options are taken from the child because it holds the values of this combination;
        // the instance still has its own.
        storeTunerOptionSet(child, s->bestOptions);
        if (tree) {
            s->bestRelaxBound = r.relaxBound;
            s->bestAbsGap = r.absGap;
            s->bestRelGap = r.relGap;
            s->bestNodes = r.nodes;
            s->bestSubSolves = r.subSolves;
        }
    }

    // Runs for every finished solve, not just a new best. solveNumber - 1 is the combination
    // number, so the solve is credited to one value of each entry that applies.
    for (int j = 0; j < parent->tunerOptionCount; ++j) {
        const int64_t index = tunerValueIndex(parent, j, r.solveNumber - 1);
        if (tunerSkipsEntry(parent, j, r.algorithm, parent->tunerValues[j][index], false)) continue;
        TunerValueStats *st = tunerStats(s, j, index);
        st->numRuns += 1;
        if (!tree && optimal) {
            st->numOptimal += 1;
            st->sumTime += r.realTime;
            st->sumFuncEvals += r.funcEvals;
            st->sumIters += r.iters;
        }
        // Tree runs sum over feasible solves and the others over optimal ones; the reports divide
        // by the matching counter, so the two must change together.
        if (tree && feasible) {
            st->numFeasible += 1;
            st->sumTime += r.realTime;
            st->sumRelGap += r.relGap;
            st->sumNodes += r.nodes;
            if (optimal) st->numOptimal += 1;
        }
    }
}

int tunerCheckFinish(ZLV_context *ctx, ZLV_tuner_state *s, FILE *summaryLog, FILE *summaryCsv)
{
    int reason;
    // The order sets the priority: a run whose last solve also passes the time limit ends with
    // reason 3, not 4.
    if (ctx->tuner_terminate == 3 && s->numCompleted >= 1) {
        reason = 0;
    } else if (ctx->tuner_terminate == 1 && s->best.optimalFound) {
        reason = 1;
    } else if (ctx->tuner_terminate == 2 && s->best.feasibleFound) {
        reason = 2;
    } else if (s->numCompleted >= s->numCombinations || std::atomic_ref<int32_t>(s->status).load() == 2) {
        reason = 3;
    } else if (elapsedCpuTime(ctx->timers, kTunerCpuSlot) >= ctx->tuner_maxtime_cpu ||
               elapsedRealTime(ctx->timers, kTunerWallSlot) >= ctx->tuner_maxtime_real) {
        reason = 4;
        // Must come before runBestToInstance, so that what it changes in the best result reaches
        // the instance.
        runBestTimeLimit(&s->best, &ctx->tunerFeasibleFound);
    } else {
        return 0;
    }

    runBestToInstance(ctx, &s->best);
    // These counters cover all child solves, not just the best one, so they show the work of the
    // whole run.
    ctx->numIters = s->totals[0];
    ctx->numMinorIters = s->totals[1];
    ctx->numCGiters = s->totals[2];
    ctx->numFCevals = s->totals[3];
    ctx->numGAevals = s->totals[4];
    ctx->numHevals = s->totals[5];
    ctx->numHVevals = s->totals[6];
    ctx->timers->wallTotal[2] = s->totalEvalTime;
    if (tunerIsTreeRun(ctx)) {
        ctx->mipRelaxBound = s->bestRelaxBound;
        ctx->mipAbsGap = s->bestAbsGap;
        ctx->mipRelGap = s->bestRelGap;
        ctx->mipNumNodes = s->bestNodes;
        ctx->mipNumSolves = s->bestSubSolves;
    }
    tunerPrintFinish(ctx, s, reason, summaryLog, summaryCsv);
    return 1;
}
