/*
 * slqpLpStep.cpp -- the trust-region LP step: steering of the penalty
 * parameter, the elastic fallback and the parametric LP-radius search.
 */
#include "activeset/slqpLpStep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "activeset/slqpEval.h"
#include "activeset/slqpLp.h"
#include "activeset/slqpStep.h"
#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "state/slqpState.h"

namespace {

// Finds the LP step of an iteration by repeated solves. On the first solve, slqpLpStep loops
// through solve, linearised infeasibility, steering measures and steer, which accepts the step,
// raises the penalty nu (held in ctx->stepRadius) or asks for a phase 2 solve. slqpAdjustLpRadius
// then compares the models and may set a new LP radius, its column bounds and a solve count of 2,
// which sends the next slqpLpStep call to parametricResolves. Both loops share the slot
// slqpLpXSaved and slqpBasisSaved, so its content belongs to whichever loop wrote last.
uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

int64_t lpXLength(const ZLV_context *ctx)
{
    // The cast on the first term makes the whole sum 64-bit, so two large int32 counts cannot
    // overflow.
    const ZLV_slqp_state &s = ctx->slqp;
    return static_cast<int64_t>(s.slqpNumLpCols) + s.slqpNumRows + 1;
}

int64_t basisLength(const ZLV_context *ctx)
{
    // Uses slqpNumLpRows, not the slqpNumRows of lpXLength; the two lengths must not be
    // interchanged.
    const ZLV_slqp_state &s = ctx->slqp;
    return static_cast<int64_t>(s.slqpNumLpCols) + s.slqpNumLpRows;
}

/* Copies the LP solution and statuses into (save) or out of a slot. */
void keepSolve(ZLV_context *ctx, double **x, int32_t **basis, bool save)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int64_t nx = lpXLength(ctx), nb = basisLength(ctx);
    if (save) {
        // atLeastOne keeps the requested size above zero when the LP has no columns or rows.
        allocDoubleArray(ctx, x, atLeastOne(nx));
        allocIntArray(ctx, basis, atLeastOne(nb));
        std::memcpy(*x, s.slqpLpX, sizeof(double) * static_cast<size_t>(nx));
        std::memcpy(*basis, s.slqpBasisStatus, sizeof(int32_t) * static_cast<size_t>(nb));
    } else {
        // Lengths come from the current LP, so a slot may be restored only while the LP has the
        // size it had at the save. Norms, infeasibility and model values are not part of the slot;
        // the caller resets them.
        std::memcpy(s.slqpLpX, *x, sizeof(double) * static_cast<size_t>(nx));
        std::memcpy(s.slqpBasisStatus, *basis, sizeof(int32_t) * static_cast<size_t>(nb));
    }
}

bool timeLimitReached(ZLV_context *ctx)
{
    // Without timers no time limit is applied.
    if (ctx->timers == nullptr) return false;
    return elapsedCpuTime(ctx->timers, 0) >= ctx->maxtimecpu || elapsedRealTime(ctx->timers, 0) >= ctx->maxtime_real;
}

/* slqpLinConWork = c + J d_LP, slqpLpInfeas and slqpLpLinFeasible. */
void linearisedInfeasibility(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t mAS = s.slqpNumRows, mE = ctx->numEqCons;
    double *r = s.slqpLinConWork;
    for (int32_t i = 0; i < mAS; ++i) r[i] = s.slqpConValues[i];
    // Row and column indices of the Jacobian are 1-based, hence the two subtractions.
    for (int64_t k = 0; k < s.slqpJacNnz; ++k)
        r[s.slqpJacRowsOne[k] - 1] += s.slqpJacValues[k] * s.slqpLpX[s.slqpJacColsOne[k] - 1];
    double h = 0.0;
    // The first mE rows are equalities and count by |r|; the others require r >= 0 and count only
    // when negative. With mE = 1 and r = (-2, -3, 4), h = 2 + 3 + 0 = 5.
    for (int32_t i = 0; i < mAS; ++i) h += i < mE ? std::fabs(r[i]) : std::max(0.0, -r[i]);
    s.slqpLpInfeas = h;
    const double tol = s.slqpIqpStep ? 1e-6 : 1e-8;
    // The tolerance grows with the row count: 200 rows allow 2e-6 at 1e-8 each. The max with 1
    // matters for no rows, where h = 0 must pass a strict comparison.
    s.slqpLpLinFeasible = h < tol * std::max(1, mAS) ? 1 : 0;
}

/* N and O of the current LP step. */
void steeringMeasures(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    // Negative when the step makes the linearised rows worse than they were at the build.
    s.slqpLpInfeasDecrease = s.slqpInfeasAtBuild - s.slqpLpInfeas;
    double gd = 0.0;
    for (int32_t j = 0; j < n; ++j) gd += s.slqpGrad[j] * s.slqpLpX[j];
    double O = -gd;
    // The curvature term enters only for a phase 1 step of the IQP kind; otherwise O is the linear
    // decrease -g'd alone.
    if (s.slqpIqpStep && s.slqpLpPhase == 1) {
        allocDoubleArray(ctx, &s.slqpStepWork, atLeastOne(3 * static_cast<int64_t>(n)));
        double *Hd = s.slqpStepWork;
        slqpStoredHessVec(ctx, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows, ctx->pre_hessRowStart,
                          ctx->pre_hessIndexCols, s.slqpLambda, s.slqpLpX, Hd);
        double dHd = 0.0;
        for (int32_t j = 0; j < n; ++j) dHd += s.slqpLpX[j] * Hd[j];
        O -= 0.5 * dHd;
    }
    s.slqpLpObjDecrease = O;
}

void stepNorms(ZLV_context *ctx)
{
    // Only the first pre_n entries of slqpLpX are the step. Both norms go stale when keepSolve
    // restores another solution, so this runs again after a restore in the parametric search.
    ZLV_slqp_state &s = ctx->slqp;
    double sq = 0.0, inf = 0.0;
    for (int32_t j = 0; j < ctx->pre_n; ++j) {
        sq += s.slqpLpX[j] * s.slqpLpX[j];
        inf = std::max(inf, std::fabs(s.slqpLpX[j]));
    }
    s.slqpLpStepNorm2 = std::sqrt(sq);
    s.slqpLpStepNorm = inf;
}

void stepScale(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    // A zero step would divide by zero below, so it gets scale 1.
    if (!(s.slqpLpStepNorm2 > 0.0)) {
        s.slqpLpStepScale = 1.0;
    } else {
        const double ratio = s.slqpTrustRadius / s.slqpLpStepNorm2;
        // An IQP step may also be stretched to the trust radius. With radius 2, a norm of 4 gives
        // 0.5 in both cases, while a norm of 0.5 gives 4 for IQP and 1 otherwise.
        s.slqpLpStepScale = s.slqpIqpStep ? ratio : std::min(1.0, ratio);
    }
}

void raisePenalty(ZLV_context *ctx)
{
    // Once nu reaches slqpPenaltyMax, the first test in steer ends the loop at the next pass,
    // which bounds the number of rises.
    ctx->stepRadius = std::min(10.0 * ctx->stepRadius, ctx->slqp.slqpPenaltyMax);
}

/* One pass of the steering decision after a solve in mode 1 or 2; false
 * stops the loop. */
bool steer(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const double nu = ctx->stepRadius;
    const double J = s.slqpLpInfeas, N = s.slqpLpInfeasDecrease, O = s.slqpLpObjDecrease;
    const double h0 = s.slqpInfeasAtBuild;
    if (nu >= s.slqpPenaltyMax || s.slqpLpStatus != SLQP_LP_OPTIMAL) {
        // A feasibility solve that was not optimal is dropped for the first step saved before it.
        // The phase stays 2, which slqpLpStep reads after the loop.
        if (s.slqpLpPhase == 2 && nu < s.slqpPenaltyMax) keepSolve(ctx, &s.slqpLpXSaved, &s.slqpBasisSaved, false);
        s.slqpSteerCase = 5;
        return false;
    }
    // slqpLpStep raises the counter before it solves, so 1 marks the first solve, whose step
    // becomes the baseline for later passes.
    if (s.slqpSteerSolves == 1) {
        s.slqpFirstLpInfeas = s.slqpBestLpInfeas = J;
        keepSolve(ctx, &s.slqpLpXSaved, &s.slqpBasisSaved, true);
        if (s.slqpLpLinFeasible) {
            s.slqpSteerCase = 1;
            // The step stands when the objective model loses at most half of nu N. With nu = 10
            // and N = 2, O = -5 stops, while O = -15 raises nu to 100 and solves again. The other
            // terms stop when there is no infeasibility left to remove, no gain or loss to
            // balance, or a step that increased it.
            const bool stop = O >= -0.5 * N * nu || (std::fabs(h0) < 2.22e-14 && N >= 0.0) ||
                              (O >= -1e-15 && std::fabs(N) < 2.22e-14) || J > h0;
            if (stop) return false;
            raisePenalty(ctx);
            return true;
        }
        // The step misses the linearised rows, so the next solve, at the same nu, measures how far
        // the infeasibility can fall at all.
        s.slqpLpPhase = 2;
        return true;
    }
    if (s.slqpLpPhase == 2) {
        s.slqpFeasLpInfeas = J;
        s.slqpMaxInfeasDecrease = std::max(0.0, h0 - J);
        // The feasibility solve gained next to nothing on the first one. With a first
        // infeasibility of 1, a gain below 2e-8 keeps the first step and its penalty.
        if ((s.slqpFirstLpInfeas + 1.0) * 1e-8 > std::max(0.0, s.slqpFirstLpInfeas - J)) {
            s.slqpSteerCase = 3;
            // Read before the flag is recomputed for the restored step; it still describes the
            // feasibility solve here.
            const bool feasPoint = s.slqpLpLinFeasible != 0;
            keepSolve(ctx, &s.slqpLpXSaved, &s.slqpBasisSaved, false);
            s.slqpLpInfeas = s.slqpBestLpInfeas;
            if (!feasPoint && s.slqpMaxInfeasDecrease < (h0 + 1.0) * ctx->infeastol) s.slqpLpNoInfeasProgress = 1;
            /* The restored first step stands: its own feasibility. */
            const double tol = s.slqpIqpStep ? 1e-6 : 1e-8;
            s.slqpLpLinFeasible = s.slqpLpInfeas < tol * std::max(1, s.slqpNumRows) ? 1 : 0;
            // Back to 1, or slqpLpStep would clear the feasibility flag just set.
            s.slqpLpPhase = 1;
            return false;
        }
        // The case picks the stop test of the later passes: 2 when the rows can be met, 4 when
        // they can only be improved.
        s.slqpSteerCase = s.slqpLpLinFeasible ? 2 : 4;
        s.slqpLpPhase = 1;
        raisePenalty(ctx);
        return true;
    }
    const double B = s.slqpBestLpInfeas;
    // Raising nu no longer lowers the infeasibility by more than a relative 1e-8, so the loop
    // ends, going back to the best step if this one is worse.
    if ((1.0 + B) * 1e-8 > std::max(0.0, B - J)) {
        if (J > B) {
            keepSolve(ctx, &s.slqpLpXSaved, &s.slqpBasisSaved, false);
            s.slqpLpInfeas = B;
        }
        return false;
    }
    bool stop;
    // Case 1 weighs objective loss against infeasibility gain, case 2 also demands feasible rows,
    // and case 4 asks for a tenth of the attainable decrease. In case 4 with slqpMaxInfeasDecrease
    // = 5, N = 0.6 and nu = 10, the step stops if O >= -3.
    if (s.slqpSteerCase == 1) stop = O >= -0.5 * N * nu || J > h0;
    else if (s.slqpSteerCase == 2) stop = s.slqpLpLinFeasible && (O >= -0.5 * N * nu || J > h0);
    else stop = N >= 0.1 * s.slqpMaxInfeasDecrease && O >= -0.5 * nu * N;
    if (stop) return false;
    s.slqpBestLpInfeas = J;
    keepSolve(ctx, &s.slqpLpXSaved, &s.slqpBasisSaved, true);
    raisePenalty(ctx);
    return true;
}

/* Steps 8 to 14: the re-solves of the parametric search. */
int parametricResolves(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    // DBL_MAX means that no solve inside Delta has been kept yet; the final choice tests for it.
    s.slqpParamInRadiusModel = DBL_MAX;
    const double Delta = s.slqpTrustRadius;
    while (s.slqpParametric && s.slqpLpSolveInIter > 1 && s.slqpParamActive) {
        slqpSolveLp(ctx);
        s.slqpLpSolveInIter++;
        stepNorms(ctx);
        double lin = 0.0, quad = 0.0, theta = 0.0;
        if (slqpPenaltyModel(ctx, s.slqpLpX, &lin, &quad, &theta) != 0) return 1;
        s.slqpLinModelLp = lin;
        s.slqpQuadModelLp = quad;
        const bool passes = slqpLpModelTest(s.slqpModelAtZero, lin, quad);
        double &r = s.slqpLpTrustRadius;
        bool rebound = false;
        // Still failing while shrinking: halve again. Here slqpTauPlp accumulates, from the 0.5
        // set by slqpAdjustLpRadius to 0.25 and so on.
        if (!passes && s.slqpParamDirection == -1) {
            s.slqpLpRadiusHigh = r;
            r *= 0.5;
            s.slqpLpRadiusMid = r;
            s.slqpTauPlp *= 0.5;
            rebound = true;
        } else if (quad > s.slqpParamBestModel) {
            // Growth went too far, so the last saved step comes back with its figures. A shrinking
            // search has saved no step and keeps the current one.
            if (s.slqpParamDirection == 1) {
                keepSolve(ctx, &s.slqpLpXSaved, &s.slqpBasisSaved, false);
                stepNorms(ctx);
                s.slqpQuadModelLp = s.slqpParamBestModel;
                s.slqpTauPlp = s.slqpParamBestTau;
                r = s.slqpParamBestRadius;
            }
            s.slqpParamActive = 0;
        } else if (s.slqpParamDirection == -1) {
            s.slqpParamActive = 0;
        } else {
            // The LP radius does not bound the 2-norm, so a step can exceed Delta. One that fits
            // is kept apart, with tau and radius recorded before r grows.
            if (s.slqpLpStepNorm2 <= Delta) {
                keepSolve(ctx, &s.slqpLpXInRadius, &s.slqpBasisInRadius, true);
                s.slqpParamInRadiusModel = quad;
                s.slqpParamInRadiusTau = s.slqpTauPlp;
                s.slqpParamInRadiusRadius = r;
            }
            s.slqpLpRadiusLow = s.slqpLpRadiusMid;
            // Doubles up to Delta: with Delta = 3 and r = 2, next is 3, tau 1.5, and the midpoint
            // lies between the old one and 3.
            const double next = std::min(2.0 * r, Delta);
            s.slqpLpRadiusHigh = next;
            s.slqpLpRadiusMid = (s.slqpLpRadiusLow + next) / 2.0;
            s.slqpTauPlp = next / r;
            r = next;
            keepSolve(ctx, &s.slqpLpXSaved, &s.slqpBasisSaved, true);
            s.slqpParamBestModel = quad;
            s.slqpParamBestTau = s.slqpTauPlp;
            s.slqpParamBestRadius = r;
            rebound = true;
        }
        if (rebound) {
            // The radius acts through the column bounds, so they must be rebuilt before the next
            // solve.
            slqpLpColumnBounds(ctx, ctx->pre_n, s.slqpX, r, s.slqpLpColLo, s.slqpLpColUp, ctx->act_lpsolver,
                               s.slqpLpPenaltyMode, s.slqpIqpStep);
            s.slqpSteerCase = 0;
            s.slqpLpPhase = 1;
            s.slqpSteerSolves = 1;
        }
        // Tested after the radius has moved, so a radius that arrives at its limit ends the search
        // without another solve.
        if (s.slqpLpSolveInIter >= s.slqpParamMaxSolves || (s.slqpParamDirection == -1 && r <= s.slqpLpRadiusMin) ||
            (s.slqpParamDirection == 1 && r >= Delta))
            s.slqpParamActive = 0;
    }
    /* The final choice: a step longer than Delta is used scaled back to
     * Delta; the best solve inside Delta wins when that is better. */
    s.slqpLpStepScale = s.slqpLpStepNorm2 > 0.0 ? std::min(1.0, Delta / s.slqpLpStepNorm2) : 1.0;
    if (s.slqpLpStepScale < 1.0 && s.slqpParamInRadiusModel < DBL_MAX) {
        const int32_t n = ctx->pre_n;
        allocDoubleArray(ctx, &s.slqpCgWork, atLeastOne(n));
        double *scaled = s.slqpCgWork;
        // The long step is judged as it would be used, cut back to Delta, not at full length.
        for (int32_t j = 0; j < n; ++j) scaled[j] = s.slqpLpStepScale * s.slqpLpX[j];
        double lin = 0.0, quad = 0.0, theta = 0.0;
        if (slqpPenaltyModel(ctx, scaled, &lin, &quad, &theta) != 0) return 1;
        if (quad > s.slqpParamInRadiusModel) {
            keepSolve(ctx, &s.slqpLpXInRadius, &s.slqpBasisInRadius, false);
            stepNorms(ctx);
            s.slqpQuadModelLp = s.slqpParamInRadiusModel;
            s.slqpTauPlp = s.slqpParamInRadiusTau;
            s.slqpLpTrustRadius = s.slqpParamInRadiusRadius;
            // The kept step was stored only with a norm within Delta, so this gives 1.
            s.slqpLpStepScale = s.slqpLpStepNorm2 > 0.0 ? std::min(1.0, Delta / s.slqpLpStepNorm2) : 1.0;
        }
    }
    return 0;
}

} // namespace

bool slqpLpModelTest(double q0, double lin, double quad)
{
    // The quadratic model must realise a tenth of the decrease the linear one promises. With q0 =
    // 10 and lin = 6, quad may be at most 9.6; if lin promises nothing, quad must just not exceed
    // q0.
    return quad <= q0 - 0.1 * std::max(0.0, q0 - lin);
}

int slqpLpStep(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (s.slqpLpSolveInIter > 1) {
        s.slqpLpResolve = 0;
        return parametricResolves(ctx);
    }
    s.slqpLpResolve = 1;
    while (s.slqpLpResolve) {
        s.slqpSteerSolves++;
        const bool timed = ctx->debug == 1 && ctx->timers != nullptr;
        if (timed) startTimer(ctx->timers, 11);
        slqpSolveLp(ctx);
        if (timed) stopTimer(ctx->timers, 11);
        // Checked after each solve, so a long steering loop cannot run on past the limit.
        if (timeLimitReached(ctx)) {
            ctx->returnCode = ctx->solFeasible ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS;
            return 1;
        }
        if (s.slqpLpPenaltyMode == 0) {
            if (ctx->isLP) {
                s.slqpLpLinFeasible = 1;
                s.slqpLpInfeas = 0.0;
                break;
            }
            linearisedInfeasibility(ctx);
            if (s.slqpLpLinFeasible) break;
            /* Hard rows the step cannot meet: the elastic form, same call. */
            slqpBuildLp(ctx, 1);
            continue;
        }
        linearisedInfeasibility(ctx);
        // Relax-and-round takes the first such solve as it is and leaves nu alone.
        if (s.slqpMisqpMode && s.slqpRelaxAndRound) break;
        steeringMeasures(ctx);
        s.slqpLpResolve = steer(ctx) ? 1 : 0;
    }
    stepNorms(ctx);
    stepScale(ctx);
    // Steering stopped inside the feasibility phase, so the step must not pass as linearly
    // feasible.
    if (s.slqpLpPhase == 2) s.slqpLpLinFeasible = 0;
    return 0;
}

void slqpAdjustLpRadius(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    double &r = s.slqpLpTrustRadius;
    const double Delta = s.slqpTrustRadius;
    const bool passes = slqpLpModelTest(s.slqpModelAtZero, s.slqpLinModelLp, s.slqpQuadModelLp);
    // Nothing to search: a passing step cannot grow beyond Delta, and a failing one cannot shrink
    // below slqpLpRadiusMin.
    if ((passes && r >= Delta) || (!passes && r <= s.slqpLpRadiusMin)) {
        s.slqpParamActive = 0;
        return;
    }
    s.slqpLpRadiusLow = 0.0;
    double next;
    if (passes) {
        s.slqpParamDirection = 1;
        // With r = 1 and Delta = 1.5, next is 1.5, the midpoint 0.75 and tau 1.5. The present step
        // is saved so that a worse model after growth can fall back on it.
        next = std::min(2.0 * r, Delta);
        s.slqpLpRadiusHigh = next;
        s.slqpLpRadiusMid = next / 2.0;
        s.slqpTauPlp = next / r;
        keepSolve(ctx, &s.slqpLpXSaved, &s.slqpBasisSaved, true);
        s.slqpParamBestModel = s.slqpQuadModelLp;
        s.slqpParamBestTau = s.slqpTauPlp;
        s.slqpParamBestRadius = next;
    } else {
        s.slqpParamDirection = -1;
        // No step is saved here, since the present one failed the test.
        next = r / 2.0;
        s.slqpLpRadiusMid = next;
        s.slqpLpRadiusHigh = r;
        s.slqpTauPlp = 0.5;
    }
    r = next;
    slqpLpColumnBounds(ctx, ctx->pre_n, s.slqpX, r, s.slqpLpColLo, s.slqpLpColUp, ctx->act_lpsolver,
                       s.slqpLpPenaltyMode, s.slqpIqpStep);
    // Any value above 1 makes the next slqpLpStep skip steering and enter parametricResolves.
    s.slqpLpSolveInIter = 2;
    s.slqpSteerCase = 0;
    s.slqpLpPhase = 1;
    s.slqpSteerSolves = 0;
}

void slqpEndIterationLp(ZLV_context *ctx)
{
    // The LP is skipped only during crossover with at most one crossover iteration allowed.
    ctx->slqp.slqpSkipLp = ctx->crossoverActive && ctx->bar_maxcrossit <= 1 ? 1 : 0;
}
