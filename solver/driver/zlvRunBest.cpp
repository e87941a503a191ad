/*
 * zlvRunBest.cpp -- the best result of a run over child instances: the
 * record, the verdict on a finished solve, the best-result rule and the
 * copy into the instance (zlvRunBest.h).
 */
#include "driver/zlvRunBest.h"

#include <algorithm>
#include <cstring>

#include "api/zelvio.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

// The largest finite double serves as the starting error of an empty record, so any smaller
// measured error beats it.
constexpr double kHuge = 1.7976931348623157e308;

// The ranges are inclusive: -199 and -409 count as feasible, -200 and -410 do not, nor does a
// positive status. So -401 passes and -411 fails.
bool feasibleStatus(int s) { return (s >= -199 && s <= 0) || s == -300 || (s >= -409 && s <= -400); }

// The comparison is strict, so an equal objective is no improvement. A goal other than 0 or 1
// never reports one.
bool betterObjective(int32_t goal, double obj, double best)
{
    if (goal == 0) return obj < best;
    if (goal == 1) return obj > best;
    return false;
}

void copyVector(double *to, const double *from, int64_t count)
{
    if (to != nullptr && from != nullptr && count > 0) std::memcpy(to, from, sizeof(double) * static_cast<size_t>(count));
}

// Recovers the factor between the two error measures: absolute 1e-4 with relative 1e-6 gives 100.
// A zero relative error gives 1.0 instead of a division by zero.
double errorScale(double absError, double relError) { return relError > 0 ? absError / relError : 1.0; }

/* Whether the solve beats the best so far (first is not among the cases). */
bool beatsBest(const ZLV_context *ctx, const ZLV_run_best *b, const ZlvRunOutcome &r, ZlvRunVerdict v,
               const ZlvBestRule &rule)
{
    // Child solves can finish out of order. If solve 7 is the best with objective 3.0 and solve 4
    // then also reports 3.0, solve 4 replaces it, so the result does not depend on which finished
    // first.
    const bool earlier = rule.lowerNumberWinsTies && r.solveNumber < b->solveNumber;
    if (!b->feasibleFound) {
        if (v.feasible || r.absFeasError < b->absFeasError) return true;
        return earlier && !v.feasible && r.absFeasError == b->absFeasError;
    }
    const bool better = betterObjective(ctx->objGoal, r.obj, b->obj);
    if (rule.order == ZLV_BEST_BY_OBJECTIVE) return v.feasible && (better || (earlier && r.obj == b->obj));
    // The first optimal result replaces a merely feasible one even when its objective is worse.
    // Until then feasible results compete by objective, also under the time rule.
    if (!b->optimalFound) return v.optimal || (v.feasible && better);
    if (rule.order == ZLV_BEST_OPTIMAL_THEN_OBJECTIVE) return v.optimal && better;
    return v.optimal && r.realTime < b->realTime;
}

} // namespace

void runBestInit(ZLV_context *ctx, ZLV_run_best *b, int32_t status)
{
    const ZlvRunSizes sz = runSizes(ctx);
    b->status = status;
    // With goal 1 larger is better, so the worst start is -objrange; otherwise it is +objrange.
    b->obj = ctx->objGoal == 1 ? -ctx->objrange : ctx->objrange;
    allocRunVectors(ctx, &b->x, &b->lambda, &b->c);
    allocDoubleArray(ctx, &b->objGrad, static_cast<uint64_t>(std::max(sz.n, 1)));
    b->absFeasError = kHuge;
    b->feasErrorScale = 1.0;
    b->absOptError = kHuge;
    b->optErrorScale = 1.0;
    b->solveNumber = 0;
    b->cpuTime = -1.0;
    b->realTime = -1.0;
    b->numFeasible = 0;
    b->feasibleFound = 0;
    b->optimalFound = 0;
}

void runBestFree(ZLV_run_best *b)
{
    freeDoubleArray(&b->x);
    freeDoubleArray(&b->lambda);
    freeDoubleArray(&b->c);
    freeDoubleArray(&b->objGrad);
}

ZlvRunVerdict runBestVerdict(const ZLV_context *child, const ZlvRunOutcome &r, const ZlvBestRule &rule)
{
    ZlvRunVerdict v;
    v.feasible = feasibleStatus(r.status);
    if (!v.feasible && !rule.statusAlone) {
        const double feasScale = errorScale(r.absFeasError, r.relFeasError);
        // The relative tolerance is scaled up to absolute terms and capped by feastolabs. With
        // feastol 1e-6, scale 100 and feastolabs 1e-3 the limit is min(1e-4, 1e-3) = 1e-4.
        v.feasible = r.absFeasError <= std::min(child->feastol * feasScale, child->feastolabs);
    }
    v.optimal = v.feasible && (r.status == 0 || rule.feasibleIsOptimal);
    return v;
}

bool runBestUpdate(ZLV_context *ctx, ZLV_context *child, ZLV_run_best *b, const ZlvRunOutcome &r, ZlvRunVerdict v,
                   bool first, const ZlvBestRule &rule)
{
    if (v.feasible) b->numFeasible++;
    // The first solve is taken even when infeasible. The comparison must run before the found
    // flags are raised below, because beatsBest reads them as the state left by earlier solves.
    const bool best = first || beatsBest(ctx, b, r, v, rule);
    if (best) {
        if (ctx->debug == 2) printMessage(ctx, "--- Debug:   %s making this the new best solution\n", rule.runName);
        const ZlvRunSizes sz = runSizes(ctx);
        b->obj = r.obj;
        copyVector(b->x, r.x, sz.n);
        copyVector(b->lambda, r.lambda, sz.numLambda);
        copyVector(b->c, r.c, sz.m);
        // The gradient comes from the child itself, not from the outcome, so the child must still
        // hold this solve when the update is called.
        ZLV_get_objgrad_values(child, b->objGrad);
        b->absFeasError = r.absFeasError;
        b->feasErrorScale = errorScale(r.absFeasError, r.relFeasError);
        b->absOptError = r.absOptError;
        b->optErrorScale = errorScale(r.absOptError, r.relOptError);
        b->status = r.status;
        b->solveNumber = r.solveNumber;
        b->cpuTime = r.cpuTime;
        b->realTime = r.realTime;
    } else if (ctx->debug == 2) {
        printMessage(ctx, "--- Debug:   %s ignoring solution because it's no better\n", rule.runName);
    }
    if (v.feasible) {
        b->feasibleFound = 1;
        setRunFlag(rule.feasibleFlag);
    }
    // Raised even when the solve did not become the best, for example an optimal one with a worse
    // objective under the objective rule.
    if (v.optimal) b->optimalFound = 1;
    return best;
}

void runBestTimeLimit(ZLV_run_best *b, const int32_t *feasibleFlag)
{
    // A best status of 0 stays, since an optimal result remains valid when time runs out.
    if (b->status != 0) b->status = runFlagIsSet(feasibleFlag) ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS;
}

void runBestToInstance(ZLV_context *ctx, const ZLV_run_best *b)
{
    const ZlvRunSizes sz = runSizes(ctx);
    ctx->returnCode = b->status;
    ctx->app_obj = b->obj;
    copyVector(ctx->app_x, b->x, sz.n);
    copyVector(ctx->app_lambda, b->lambda, sz.numLambda);
    // For least squares the record's c holds residuals, which belong in rsdValues and not among
    // the constraint values.
    copyVector(sz.lsq ? ctx->rsdValues : ctx->app_c, b->c, sz.m);
    copyVector(ctx->app_objGrad, b->objGrad, sz.n);
    ctx->absFeasError = b->absFeasError;
    ctx->feasErrorScale = b->feasErrorScale;
    ctx->absOptError = b->absOptError;
    ctx->optErrorScale = b->optErrorScale;
}
