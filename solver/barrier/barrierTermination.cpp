/*
 * barrierTermination.cpp -- the termination test of a barrier run: the
 * error evaluation first, then the stopping tests in a fixed order, the
 * time limits last (they replace any code set before them).
 */
#include "barrier/barrierTermination.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "barrier/barrierMultipliers.h"
#include "context/zlvTimers.h"
#include "eval/zlvFinDiffError.h"
#include "eval/zlvRayProbe.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"
#include "presolve/presolveDriver.h"

namespace {

constexpr double kMachEps = 2.220446049250313e-16;
/* Beyond this magnitude a variable of a problem with data of order one has
 * no digit left below the units: an iterate out there may be running off
 * (see divergingIterate). */
constexpr double kDivergingIterate = 1e15;

/* The code of a limit: the first at a feasible point, the second otherwise. */
int32_t byFeasibility(const ZLV_context *ctx, int32_t feasible, int32_t infeasible)
{
    return ctx->solFeasible ? feasible : infeasible;
}

/* Every barrier variable moves by less than tol (1 + |x|). */
bool smallStep(const ZLV_context *ctx, double tol)
{
    const ZLV_barrier_state &b = ctx->bar;
    const double *x = ctx->barPrimalWork;
    for (int32_t i = 0; i < b.barNumVars; ++i)
        if (!(std::fabs(b.barStep[i]) < tol * (1.0 + std::fabs(x[i])))) return false;
    return true;
}

/* The infeasibility measures ||J^T c||_2 and max (1 + rowNorm_i) |c_i|,
 * and the stall count of the feasibility error. */
void infeasibilityMeasures(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t R = b.barNumRows;
    double *jtc = b.barWork[2];
    barrierJacTransTimes(ctx, b.barC, jtc);
    b.jtResidualNorm2 = zlvDnrm2(ctx, ctx->barNumPrimal, jtc, 1);
    b.weightedResidualMax = 0.0;
    for (int32_t i = 0; i < R; ++i)
        b.weightedResidualMax = std::max(b.weightedResidualMax, (b.jacRowSqNorms[i] + 1.0) * std::fabs(b.barC[i]));
    /* No progress towards feasibility: the error stays put, or grows. An
     * iterate held at a stationary point of the l1 violation (a ball and a
     * half-plane that do not meet) creeps along with steps of 1e-7 that
     * raise the error by about as much each time, which a two-sided test
     * never counts. */
    const bool stalled = ctx->absFeasError - b.prevAbsFeasError >= -ctx->infeastol * ctx->absFeasError;
    if (stalled && !ctx->solFeasible && !b.prevSolFeasible) b.infeasStallCount++;
    else b.infeasStallCount = 0;
}

/* A feasible iterate running off to infinity: some variable beyond
 * kDivergingIterate, the constraint violation bounded (within the
 * tolerance, or within what rounding leaves at that magnitude), and the
 * objective lower at each of the last three evaluations. Unbounded
 * problems get there in a few dozen iterations, while the objective needs
 * thousands more to pass objrange at the capped step. So do bounded
 * problems whose optimum lies far out (a row bound of 1e16), so this only
 * asks for the evidence of a ray at once (rayProbeDiverging). */
bool divergingIterate(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    if (ctx->numIters < 3 || ctx->app_x == nullptr) return false;
    double xmax = 0.0;
    for (int32_t j = 0; j < ctx->app_n; ++j) xmax = std::max(xmax, std::fabs(ctx->app_x[j]));
    if (!(xmax >= kDivergingIterate)) return false;
    if (!(ctx->absFeasError <= std::max(ctx->feasTolInUse, 1e-10 * xmax))) return false;
    const double *h = b.objHistory;
    return h[0] < h[1] && h[1] < h[2] && h[2] < h[3];
}

/* The counters of small steps and small objective changes after an
 * accepted step. */
void updateSmallChangeCounters(ZLV_context *ctx, double f)
{
    ZLV_barrier_state &b = ctx->bar;
    b.xtolIterCount = smallStep(ctx, ctx->xtol) ? b.xtolIterCount + 1 : 0;
    const double fPrev = mapObjToUser(ctx, b.objHistory[1]);
    const bool bothFeasible = ctx->solFeasible && b.prevSolFeasible;
    const double change = std::fabs(f - fPrev);
    b.ftolIterCount = (bothFeasible && change < ctx->ftol * (std::fabs(f) + 1.0)) ? b.ftolIterCount + 1 : 0;
    /* The same under the finite-difference tolerances, only while the
     * finite-difference termination test is in use. */
    if (ctx->gradopt != 1 && ctx->fdTermActive) {
        ctx->fdStallCount1 = smallStep(ctx, std::max(1e-10, ctx->xtol)) ? ctx->fdStallCount1 + 1 : 0;
        const bool small = change < std::max(1e-10, ctx->ftol) * (std::fabs(f) + 1.0);
        ctx->fdStallCount2 = (bothFeasible && small) ? ctx->fdStallCount2 + 1 : 0;
    } else {
        ctx->fdStallCount1 = 0;
        ctx->fdStallCount2 = 0;
    }
}

/* Restores the best point into the user's arrays. */
void restoreUserPoint(ZLV_context *ctx)
{
    restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                     ctx->app_c, ctx->app_objGrad, ctx->app_jac);
}

/* A negligible step. Returns true when the test is to return at once. */
bool negligibleStep(ZLV_context *ctx, double optTol, double penaltyLimit)
{
    ZLV_barrier_state &b = ctx->bar;
    if (ctx->barPenaltyActive && ctx->solFeasible && !(b.penaltyParam >= penaltyLimit && ctx->barObjWeight <= kMachEps) &&
        !ctx->barObjDropped) {
        /* The penalty update raises the penalty instead. */
        b.penaltyIncreaseRequest = 1;
        return false;
    }
    if (b.barNumSlacks + b.conesTotalDim >= 1 && b.barMu > b.barMuMin) {
        /* Force the barrier parameter down (monotone rule from now on). */
        b.forcedMuDecreaseCount++;
        ctx->barMuruleInUse = 1;
        b.barMu = std::max(3e-16, std::min({b.barMu, 1e-8, 0.1 * b.barMuPrev}));
        b.barMuPrev = b.barMu;
        if (b.barIterOutcome != 1) {
            ctx->numIters++;
            ctx->returnCode = ctx->numIters >= ctx->maxitInUse
                                  ? byFeasibility(ctx, ZLV_RC_ITER_LIMIT_FEAS, ZLV_RC_ITER_LIMIT_INFEAS)
                                  : 0;
        }
        b.barIterOutcome = 4;
        b.barLastOutcome = 4;
        b.stepLenXNorm2 = 0.0;
        b.barMuUpdate = 1;
        b.barSubproblemSolved = 1;
        return false;
    }
    if (b.lastStepKind == 2) {
        /* A stalled direct step: the loop refactors and tests again from
         * the best point. */
        b.lastStepKind = 5;
        b.barIterOutcome = 5;
        ctx->returnCode = 0;
        b.barForceErrorEval = 1;
        restoreUserPoint(ctx);
        return b.barConverged != 0;
    }
    restoreUserPoint(ctx);
    const bool xtolReached = b.xtolIterCount >= ctx->xtol_iters;
    if (!ctx->solFeasible)
        ctx->returnCode = xtolReached ? ZLV_RC_INFEAS_XTOL : ZLV_RC_INFEAS_NO_PROGRESS;
    else if (ctx->absOptError > 100.0 * optTol)
        ctx->returnCode = xtolReached ? ZLV_RC_FEAS_XTOL : ZLV_RC_FEAS_NO_PROGRESS;
    else
        ctx->returnCode = ZLV_RC_NEAR_OPTIMAL;
    return b.barConverged != 0;
}

/* The time limits, last: they replace any code set before. */
void timeTest(ZLV_context *ctx)
{
    const bool cpu = elapsedCpuTime(ctx->timers, 0) >= ctx->maxtimecpu;
    if (cpu || elapsedRealTime(ctx->timers, 0) >= ctx->maxtime_real)
        ctx->returnCode = byFeasibility(ctx, ZLV_RC_TIME_LIMIT_FEAS, ZLV_RC_TIME_LIMIT_INFEAS);
}

/* The tests between the error evaluation and the time limits. Returns true
 * when the test is to return without the time test. */
bool stoppingTests(ZLV_context *ctx, double f, double optTol, double penaltyLimit)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barIterOutcome == 3) return false;
    bool negligible = false;
    if (ctx->numMinorIters >= 1) {
        if (b.barIterOutcome == 1 || ctx->numMinorIters == 1) infeasibilityMeasures(ctx);
        negligible = smallStep(ctx, 1e-15);
        if (ctx->numIters > 0 && b.barIterOutcome == 1) updateSmallChangeCounters(ctx, f);
        if (b.barIterOutcome == 2 && ctx->numIters >= ctx->objNoiseIter + 10 && ctx->findiff_estnoise > 0 &&
            (ctx->objNoiseBound > kMachEps || ctx->findiff_estnoise == 2)) {
            int32_t evaluations = 0;
            estimateObjErrorBound(ctx, ctx->app_x, &evaluations);
        }
        if (b.barConverged) return true;
        if (ctx->findiff_terminate == 1 && ctx->gradopt != 1 && ctx->fdTermActive && !ctx->barObjDropped &&
            ctx->solFeasible && terminateOnFDError(ctx, optTol, b.optComplError) != 0) {
            ctx->stoppedOnFinDiffError = 1;
            ctx->satisfiedThisSolve = 1;
            ctx->returnCode = 0;
            b.barConverged = 1;
            return true;
        }
    }
    if (ctx->numMinorIters < 1) return false;

    /* Infeasibility. */
    if (!ctx->solFeasible) {
        if (ctx->absFeasError > 1e-4 && ctx->barObjDropped && b.feasProblemStatError < ctx->infeastol &&
            b.feasProblemResidual < ctx->infeastol) {
            ctx->returnCode = ZLV_RC_INFEASIBLE;
            return false;
        }
        if (b.jtResidualNorm2 < 1e-6 * b.weightedResidualMax && b.barCNorm > 1e-6 &&
            b.stepLenXNorm2 < 1e-6 * (1.0 + b.barXNorm2)) {
            if (++b.infeasStationaryCount >= 2) ctx->returnCode = ZLV_RC_INFEASIBLE;
            return false;
        }
        if (b.infeasStallCount >= ctx->infeastol_iters) {
            ctx->returnCode = ZLV_RC_INFEAS_NO_PROGRESS;
            return false;
        }
    }

    /* Unboundedness, after an accepted step: a feasible point beyond
     * objrange, or the evidence of a ray along the iterates (a probe beyond
     * objrange, a linear problem's recession cone), sought along a steady
     * run or at once for a diverging iterate. */
    if (b.barIterOutcome == 1) {
        const bool beyond = ctx->objGoal == 1 ? f > ctx->objrange : f < -ctx->objrange;
        if (ctx->solFeasible && beyond) {
            ctx->returnCode = ZLV_RC_UNBOUNDED;
            return false;
        }
        int ray = 0;
        if (!ctx->barObjDropped) {
            ray = rayProbeAfterStep(ctx, ctx->app_x, f, ctx->solFeasible, ctx->feasTolInUse, 0);
            if (ray == 0 && divergingIterate(ctx)) ray = rayProbeDiverging(ctx, ctx->app_x, f, ctx->feasTolInUse);
        }
        if (ray < 0) return false;
        if (ray > 0) {
            ctx->returnCode = ZLV_RC_UNBOUNDED;
            return false;
        }
    }

    /* Iteration and evaluation limits. */
    if (ctx->numIters >= ctx->maxitInUse) {
        ctx->returnCode = byFeasibility(ctx, ZLV_RC_ITER_LIMIT_FEAS, ZLV_RC_ITER_LIMIT_INFEAS);
        return false;
    }
    if (ctx->maxfevals >= 1 && ctx->numFCevals >= ctx->maxfevals) {
        ctx->returnCode = byFeasibility(ctx, ZLV_RC_FEVAL_LIMIT_FEAS, ZLV_RC_FEVAL_LIMIT_INFEAS);
        return false;
    }

    /* Stalled or small steps. */
    if (negligible || b.stepNorm2 < kMachEps) return negligibleStep(ctx, optTol, penaltyLimit);
    if (b.barIterOutcome == 1 && ctx->numIters > 0) {
        if (b.xtolIterCount >= ctx->xtol_iters) {
            ctx->returnCode = byFeasibility(ctx, ZLV_RC_FEAS_XTOL, ZLV_RC_INFEAS_XTOL);
            return false;
        }
        if (b.ftolIterCount >= ctx->ftol_iters) {
            ctx->returnCode = ZLV_RC_FEAS_FTOL;
            return false;
        }
    }
    if (ctx->isMipNodeSolve && b.feasIterCount > 99 && b.barObjValue > 0.9999 * b.objHistoryMax)
        ctx->returnCode = ZLV_RC_FEAS_NO_PROGRESS;
    return false;
}

} // namespace

void barrierTerminationReset(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.feasIterCount = 0;
    b.xtolIterCount = 0;
    b.ftolIterCount = 0;
    b.infeasStallCount = 0;
    b.infeasStationaryCount = 0;
    b.forcedMuDecreaseCount = 0;
    b.noProgressCount = 0;
    b.progressCount = 0;
    b.barStalledCount = 0;
    b.barMultiplierChoice = 2;
    b.prevSolFeasible = 0;
    b.feasibleFound = 0;
    b.barSubproblemSolved = 0;
    b.penaltyIncreaseRequest = 0;
    b.kktErrorMeasure = 0.0;
    b.kktErrorMeasurePrev = 0.0;
    b.objHistoryMax = -DBL_MAX;
    std::fill(std::begin(b.objHistory), std::end(b.objHistory), 0.0);
    b.stalledIters = 0;
    b.stalledMinorIters = 0;
    b.feasPhaseItersStat = 0;
    ctx->fdStallCount1 = 0;
    ctx->fdStallCount2 = 0;
    ctx->stoppedOnFinDiffError = 0;
    rayProbeReset(ctx);
}

void barrierTerminationTest(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const double f = mapObjToUser(ctx, b.barObjValue);
    const double penaltyLimit = ctx->isMipNodeSolve
                                    ? std::min(1e20, std::max(b.penaltyParamMaxMip, 1e10 * b.barMu))
                                    : b.penaltyParamMax;

    ctx->feasErrorScale = std::max(1.0, b.initFeasError);
    ctx->optErrorScale = b.barNumRows > 0 ? std::max(1.0, b.objGradNorm)
                                          : std::max(1.0, std::min(std::fabs(b.barObjValue), b.initObjGradNorm));
    ctx->feasTolInUse = std::min(ctx->feasErrorScale * ctx->feastol, ctx->feastolabs);
    const double optTol = std::min(ctx->optErrorScale * ctx->opttol, ctx->opttolabs);

    /* A rejected step leaves the iterate and its errors as they were. */
    if (ctx->numMinorIters < 1 || b.barIterOutcome != 2 || b.barForceErrorEval) {
        computeTerminationErrors(ctx, ctx->feasTolInUse, optTol);
        b.barForceErrorEval = 0;
    } else {
        b.barMuUpdate = 0;
        b.barSubproblemSolved = 0;
    }
    if (b.barConverged) return;
    if (stoppingTests(ctx, f, optTol, penaltyLimit)) return;
    timeTest(ctx);
}
