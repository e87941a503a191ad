/*
 * barrierLineSearch.cpp -- the line search on the merit function: trial
 * points along barStep, their evaluation, slack reset and merit test, and
 * the choice of the next step length (halving, safeguarded cubic
 * interpolation, or the bracketing of the weak Wolfe variant).
 */
#include "barrier/barrierLineSearch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/barrierEval.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierIterate.h"
#include "barrier/barrierMerit.h"
#include "barrier/barrierRestart.h"
#include "barrier/barrierSOC.h"
#include "barrier/barrierSlacks.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"

namespace {

constexpr double kRatioMin = 1e-8;

bool flexible(const ZLV_context *ctx)
{
    return ctx->barPenaltyruleInUse == 2;
}

/* The scaled step of the trial points: a work array of the direct step's
 * correctors and the CG step, which nothing in the line search uses. */
double *trialStepWork(ZLV_context *ctx)
{
    return ctx->bar.barWork[3];
}

/* The trial point at barAlphaLS: variables additively, slacks in ratio
 * form; the trial multipliers of a step that carries a multiplier step. */
void buildTrial(ZLV_context *ctx, double *scaled)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows, nV = b.barNumVars;
    const double a = b.barAlphaLS;
    for (int32_t i = 0; i < P; ++i) scaled[i] = a * b.barStep[i];
    std::copy(ctx->barPrimalWork, ctx->barPrimalWork + P, b.xTrial);
    barrierTrialIterate(ctx, nV, P, scaled, b.xTrial);
    if (b.barDirectStep || b.barTangentialUsesKkt)
        for (int32_t r = 0; r < R; ++r) b.barLambdaTrial[r] = b.barLambda[r] + a * b.barLambdaStep[r];
    b.stepLenXNorm2 = a * zlvDnrm2(ctx, nV, b.barStep, 1);
    ctx->solveState = 1;
}

/* The merit test of an evaluated trial (or of one the bound test refused). */
void testTrial(ZLV_context *ctx, bool evaluated)
{
    ZLV_barrier_state &b = ctx->bar;
    const bool feasibleModeOk = !b.barFeasModeAllowed || !b.barFeasModeOn || b.barFeasPointFound;
    if (!(evaluated && ctx->lastEvalOk && feasibleModeOk)) {
        b.barActRed = -1.0;
        b.barRatio = -1.0;
        b.barSmallStepAccepted = 0;
        return;
    }
    if (b.stepLenXNorm2 >= std::max(1e20, ctx->bndrange)) {
        b.barActRed = -1.0;
        b.barRatio = -1.0;
    } else {
        if (b.barNumSlacks + b.conesTotalDim > 0)
            std::copy(b.cTrial, b.cTrial + b.barNumRows, b.barRowWork[ZLV_BAR_SAVED_TRIAL_ROWS]);
        trySlackReset(ctx);
        barrierMeritRatio(ctx);
    }
    /* Tiny steps near a solution may pass without a merit decrease, a few
     * times per solve. */
    const bool nearSolution =
        b.kktErrorMeasure < 1e-4 || b.kktErrorMeasure < 1e-6 * (1.0 + ctx->optErrorScale);
    if (b.barRatio < kRatioMin && ctx->lastEvalOk && nearSolution &&
        b.barMeritTrial < b.barMerit + 1e-4 * std::fabs(b.barMerit) &&
        b.stepLenXNorm2 < 1e-4 * (1.0 + b.barXNorm2) && b.barSmallStepAccepts <= 4) {
        b.barSmallStepAccepted = 1;
        b.barSmallStepAccepts++;
    } else {
        b.barSmallStepAccepted = 0;
    }
    /* The watchdog may let a failing direct trial through (not a corrected
     * one: the correction's step array holds the watchdog's copy). */
    if (ctx->bar_watchdog != 0 && b.barWatchdog == 0 && b.barRatio < kRatioMin && !b.barSmallStepAccepted &&
        !b.barSocUsed)
        b.barWatchdog = watchdogSave(ctx);
}

bool trialAccepted(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    return b.barRatio >= kRatioMin || b.barSmallStepAccepted || b.barWatchdog == 1 ||
           (b.barWatchdog == 2 && b.barMeritTrial < b.barMerit + 1e-4 * std::fabs(b.barMerit)) ||
           (ctx->numCones > 0 && b.cone.coneLineSearchFlag == 0);
}

/* One trial at barAlphaLS. -1: the evaluation ended the run; 0: the
 * prediction stopped the search; 1: tested, *accepted tells the outcome. */
int runTrial(ZLV_context *ctx, double *scaled, bool *accepted)
{
    ZLV_barrier_state &b = ctx->bar;
    *accepted = false;
    barrierMeritPredict(ctx);
    if (!b.barMeritFlag) return 0;
    buildTrial(ctx, scaled);
    /* Bounds that must hold at every iterate are tested before the trial is
     * evaluated. */
    const bool allowed = !barrierBoundsMustHold(ctx) || barrierStrictlyInside(ctx, b.xTrial);
    if (allowed && formfc(ctx, b.xTrial, &b.objTrial, b.cTrial) != 0) return -1;
    testTrial(ctx, allowed);
    *accepted = trialAccepted(ctx);
    return 1;
}

/* The second-order correction of a refused trial: whether one is worth
 * trying, the corrected trial point and its test. -1: its evaluation ended
 * the run; 0: no corrected trial was tested, or it was (*accepted tells). */
int correctedTrial(ZLV_context *ctx, bool *accepted)
{
    ZLV_barrier_state &b = ctx->bar;
    *accepted = false;
    /* A trial the bound test refused was never evaluated: there are no
     * trial rows to correct. */
    if (barrierBoundsMustHold(ctx) && !barrierStrictlyInside(ctx, b.xTrial)) return 0;
    barrierSOCneeded(ctx);
    if (!b.barSocUsed) return 0;
    /* The rows of the trial before its slack reset. */
    if (b.barNumSlacks + b.conesTotalDim > 0 && b.stepLenXNorm2 < std::max(1e20, ctx->bndrange))
        std::copy(b.barRowWork[ZLV_BAR_SAVED_TRIAL_ROWS], b.barRowWork[ZLV_BAR_SAVED_TRIAL_ROWS] + b.barNumRows,
                  b.cTrial);
    barrierSOCstep(ctx);
    if (b.barSocRejected) return 0;
    b.stepLenXNorm2 = zlvDnrm2(ctx, b.barNumVars, b.barSocStep, 1);
    if (formfc(ctx, b.xTrial, &b.objTrial, b.cTrial) != 0) return -1;
    testTrial(ctx, true);
    *accepted = trialAccepted(ctx);
    return 0;
}

bool evaluationLimitReached(const ZLV_context *ctx)
{
    return ctx->maxfevals > 0 && ctx->numFCevals >= ctx->maxfevals;
}

/* Interpolation needs a merit function without constraint rows of its own:
 * unconstrained problems, and bound-constrained ones while both points lie
 * within the bounds. */
bool interpolationAllowed(const ZLV_context *ctx)
{
    if (ctx->isUnconstrained) return true;
    if (!ctx->isBoundConstrained) return false;
    const ZLV_barrier_state &b = ctx->bar;
    const double *x = ctx->barPrimalWork;
    for (int32_t i = 0; i < b.barNumVars; ++i) {
        if (x[i] < b.barVarLo[i] || x[i] > b.barVarUp[i]) return false;
        if (b.xTrial[i] < b.barVarLo[i] || b.xTrial[i] > b.barVarUp[i]) return false;
    }
    return true;
}

/* Backtrack limit of a direct step. */
int32_t backtrackLimit(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    int32_t limit = ctx->linesearch_maxtrials;
    const int32_t interval = ctx->barDirectintervalInUse;
    if (interval >= 0 && b.barCgStepRun >= interval) limit = std::max(limit, 10);
    if (ctx->isConvex == 1 || ctx->allConsLinear) limit = std::max(limit, 6);
    if (ctx->numCones > 0) limit = std::max(limit, 10);
    if (b.barRefineCount > 0) limit = std::max(limit, 10);
    if (b.barNumCorrections > 0) limit = std::max(limit, 3);
    return limit;
}

void acceptTrial(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barPhase = 12;
    b.barIterOutcome = 1;
}

/* The barrier gradient's product with barStep at the trial point (the
 * curvature test of the Wolfe variant). 0, or 1 when the evaluation failed
 * (returnCode set). */
int trialSlope(ZLV_context *ctx, double *slope)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    const int64_t nJ = ctx->pre_nnzJ, nUserJ = ctx->app_nnzJ;
    const int32_t n = ctx->pre_n, nUser = ctx->app_n;
    ZlvScopedDoubles grad, jac, rows, keep;
    allocDoubleArray(ctx, &grad.p, static_cast<uint64_t>(std::max(P, 1)));
    allocDoubleArray(ctx, &jac.p, static_cast<uint64_t>(std::max<int64_t>(b.barNnzBudget, 1)));
    allocDoubleArray(ctx, &rows.p, static_cast<uint64_t>(std::max(b.barNumRows, 1)));
    allocDoubleArray(ctx, &keep.p, static_cast<uint64_t>(2 * (n + nUser) + nJ + nUserJ + 1));
    double *savedGrad = keep.p, *savedCc = savedGrad + n, *savedUserGrad = savedCc + n;
    double *savedJac = savedUserGrad + nUser, *savedUserJac = savedJac + nJ;
    const bool pairs = ctx->numCompCons > 0 && ctx->ccPenaltyGrad != nullptr;
    std::copy(ctx->pre_objGrad, ctx->pre_objGrad + n, savedGrad);
    if (pairs) std::copy(ctx->ccPenaltyGrad, ctx->ccPenaltyGrad + n, savedCc);
    std::copy(ctx->app_objGrad, ctx->app_objGrad + nUser, savedUserGrad);
    std::copy(ctx->pre_jac, ctx->pre_jac + nJ, savedJac);
    std::copy(ctx->app_jac, ctx->app_jac + nUserJ, savedUserJac);

    double norm = 0.0;
    const int rc = formga(ctx, b.xTrial, grad.p, &norm, jac.p, rows.p);
    if (rc == 0) *slope = zlvDdot(ctx, P, grad.p, 1, b.barStep, 1);

    std::copy(savedGrad, savedGrad + n, ctx->pre_objGrad);
    if (pairs) std::copy(savedCc, savedCc + n, ctx->ccPenaltyGrad);
    std::copy(savedUserGrad, savedUserGrad + nUser, ctx->app_objGrad);
    std::copy(savedJac, savedJac + nJ, ctx->pre_jac);
    std::copy(savedUserJac, savedUserJac + nUserJ, ctx->app_jac);
    /* The dense QR solver factors the Jacobian as it forms it: factor the
     * iterate's again. */
    if (rc == 0 && ctx->linsolverInUse == 3)
        formgaValues(ctx, ctx->barPrimalWork, ctx->pre_objGrad, ctx->pre_jac, b.barGrad, b.barJac, b.barMu,
                     &b.objGradNorm);
    ctx->solveState = 1;
    return rc;
}

} // namespace

int barrierLineSearch(ZLV_context *ctx)
{
    return ctx->linesearchInUse == 3 ? barrierLineSearchWolfe(ctx) : barrierLineSearchBacktrack(ctx);
}

int barrierLineSearchBacktrack(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const bool direct = b.barDirectStep != 0;
    const int32_t limit = direct ? backtrackLimit(ctx) : 0;
    const int32_t trialLimit = limit + (b.barStepAccepted ? 1 : 0);
    if (trialLimit < 0) return 0;

    double *scaled = trialStepWork(ctx);
    double slope = 0.0, prevAlpha = 0.0, prevMerit = 0.0;
    for (int32_t trial = 0;; ++trial) {
        if (trial > trialLimit) return 0;
        bool accepted = false;
        const int rc = runTrial(ctx, scaled, &accepted);
        if (trial == 0) slope = b.barMeritRatio;
        if (rc <= 0) return rc;
        if (accepted) {
            if (flexible(ctx) && b.barRatio >= kRatioMin) barrierFlexPenaltyUpdate(ctx);
            if (b.barSocUsed && b.barNumBacktracks == 0)
                std::copy(b.barSocStep, b.barSocStep + ctx->barNumPrimal, b.barStep);
            acceptTrial(ctx);
            return 0;
        }
        if (evaluationLimitReached(ctx)) return 0;

        /* The second-order correction, once per line search (option soc,
         * watchdog idle, no cones); its trial is tested like the first. */
        if (ctx->soc != 0 && !b.barLsIterFlag && b.barWatchdog == 0 && ctx->numCones == 0) {
            b.barLsIterFlag = 1;
            const int src = correctedTrial(ctx, &accepted);
            if (src < 0) return src;
            if (accepted) {
                if (flexible(ctx) && b.barRatio >= kRatioMin) barrierFlexPenaltyUpdate(ctx);
                if (b.barNumBacktracks == 0) std::copy(b.barSocStep, b.barSocStep + ctx->barNumPrimal, b.barStep);
                acceptTrial(ctx);
                return 0;
            }
        }

        if (!direct || b.barWatchdog != 0) continue;
        const double alpha = b.barAlphaLS;
        if (b.barMeritFlag && b.barNumBacktracks < limit) {
            b.barNumBacktracks++;
            double next;
            if (b.barNumBacktracks == 1) {
                const bool afterCg = b.barStepType == 1 || b.barStepType == 3;
                next = afterCg && b.stepNorm2 > 0.0 ? std::min(0.5, b.barDelta / b.stepNorm2) : 0.5;
            } else if (ctx->linesearchInUse == 2 && interpolationAllowed(ctx) && b.barAlphaP > 0.0) {
                const double aP = b.barAlphaP;
                next = cubicInterpolationStep(slope, b.barMerit, b.barMeritTrial, aP * alpha, prevMerit,
                                              aP * prevAlpha) / aP;
            } else {
                next = 0.5 * alpha;
            }
            prevAlpha = alpha;
            prevMerit = b.barMeritTrial;
            b.barAlphaLS = next;
        } else if (b.barStepAccepted) {
            b.barAlphaLS = std::min(b.barAlphaLS, 0.0);
        }
    }
}

int barrierLineSearchWolfe(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    b.barAlphaLS = 1.0;
    const double g = zlvDdot(ctx, P, b.barGrad, 1, b.barStep, 1);
    const int32_t limit = ctx->linesearch_maxtrials;
    if (limit < 0) return 0;
    double low = 0.0, high = DBL_MAX;

    double *scaled = trialStepWork(ctx);
    /* An accepted trial does not end the search; the point the search ends
     * on must be an accepted one, so a later trial that fails sends the
     * search back to the last accepted length (evaluated again), or, when
     * no evaluation is left, leaves the step rejected. */
    double acceptedAlpha = -1.0;
    bool lastAccepted = false;
    const int32_t entryPhase = b.barPhase, entryOutcome = b.barIterOutcome;
    auto finish = [&]() -> int {
        if (acceptedAlpha < 0.0 || lastAccepted) return 0;
        if (evaluationLimitReached(ctx)) {
            b.barPhase = entryPhase;
            b.barIterOutcome = entryOutcome;
            return 0;
        }
        /* The length was accepted with its prediction before. */
        b.barAlphaLS = acceptedAlpha;
        b.barMeritFlag = 1;
        bool again = false;
        const int rc = runTrial(ctx, scaled, &again);
        if (rc < 0) return rc;
        if (again && flexible(ctx) && b.barRatio >= kRatioMin) barrierFlexPenaltyUpdate(ctx);
        return 0;
    };

    for (int32_t trial = 0;; ++trial) {
        if (trial > limit) return finish();
        bool accepted = false;
        const int rc = runTrial(ctx, scaled, &accepted);
        if (rc < 0) return rc;
        if (rc == 0) return finish();
        lastAccepted = accepted;
        if (accepted) {
            if (flexible(ctx) && b.barRatio >= kRatioMin) barrierFlexPenaltyUpdate(ctx);
            acceptTrial(ctx);
            acceptedAlpha = b.barAlphaLS;
        }
        if (evaluationLimitReached(ctx) || b.barNumBacktracks >= limit) return finish();
        b.barNumBacktracks++;
        if (b.barMeritTrial - b.barMerit < 1e-4 * g * b.barAlphaLS) {
            /* Sufficient decrease: the curvature condition at the trial. Its
             * derivatives go to scratch arrays, and the iterate's internal
             * and user derivative values are put back afterwards, so that a
             * search that ends without this trial leaves them untouched. */
            double slopeTrial = 0.0;
            const int grc = trialSlope(ctx, &slopeTrial);
            if (grc != 0) return -1;
            if (slopeTrial > 0.5 * g) return finish();
            low = b.barAlphaLS;
        } else {
            high = b.barAlphaLS;
        }
        b.barAlphaLS = high == DBL_MAX ? 2.0 * low : 0.5 * (low + high);
    }
}
