/*
 * slqpLoop.cpp -- one iteration after another of the sequential
 * linear-quadratic active-set method: the trust-region LP, the working
 * set, the normal, Cauchy and EQP steps, the trial point judged by the l1
 * merit function, the radii and the penalty parameter, termination, the
 * iteration log, restarts and the new-point step.
 *
 * A step whose LP solve did not end optimal is not built from the LP's
 * answer: the LP step is taken as zero, so only the normal and EQP steps on
 * the working set (or nothing, for an LP) can move the iterate.
 */
#include "activeset/slqpLoop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "activeset/slqpEqp.h"
#include "activeset/slqpEval.h"
#include "activeset/slqpLinsys.h"
#include "activeset/slqpLp.h"
#include "activeset/slqpLpStep.h"
#include "activeset/slqpMerit.h"
#include "activeset/slqpMisqp.h"
#include "activeset/slqpMultipliers.h"
#include "activeset/slqpPending.h"
#include "activeset/slqpStep.h"
#include "activeset/slqpTermination.h"
#include "activeset/slqpWorkingSet.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"
#include "presolve/presolveDriver.h"
#include "report/zlvDebugFiles.h"
#include "report/zlvReport.h"
#include "state/slqpState.h"

namespace {

constexpr double kTinyReduction = 2.22e-15;
constexpr int kMaxTinyAccepts = 5;
constexpr int kMaxForcedAccepts = 5;

/* kRetry: the iteration starts again on the SLQP path (the QP step of the
 * SQP variant was abandoned or rejected). */
enum Outcome { kNext, kExit, kRetry };

uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

double norm2(ZLV_context *ctx, const double *v)
{
    return ctx->pre_n > 0 ? zlvDnrm2(ctx, ctx->pre_n, v, 1) : 0.0;
}

double normInf(const ZLV_context *ctx, const double *v)
{
    double m = 0.0;
    for (int32_t j = 0; j < ctx->pre_n; ++j) m = std::max(m, std::fabs(v[j]));
    return m;
}

void zeroFinite(const ZLV_context *ctx, double *v)
{
    for (int32_t j = 0; j < ctx->pre_n; ++j)
        if (!std::isfinite(v[j])) v[j] = 0.0;
}

/* Work vectors of the loop: Hd, Jd and two of mAS for the violation count. */
struct Work {
    double *Hd, *Jd, *r, *sdir;
};

Work loopWork(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int64_t n = ctx->pre_n, mAS = s.slqpNumRows;
    allocDoubleArray(ctx, &s.slqpLoopWork, atLeastOne(n + 3 * mAS + 1));
    allocIntArray(ctx, &s.slqpNewViolFlags, atLeastOne(mAS));
    double *w = s.slqpLoopWork;
    return Work{w, w + n, w + n + mAS, w + n + 2 * mAS};
}

/* An unconstrained problem: no LP and an empty working set. */
void noLpStep(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    std::fill(s.slqpBoundWorkSet, s.slqpBoundWorkSet + ctx->pre_n, 0);
    if (s.slqpNumRows > 0) std::fill(s.slqpWorkRows, s.slqpWorkRows + s.slqpNumRows, 0);
    s.slqpNumWorking = s.slqpNumWorkingEq = s.slqpNumWorkingIneq = s.slqpNumWorkingBnds = 0;
    s.slqpWorkJacNnz = 0;
    std::fill(s.slqpLpX, s.slqpLpX + ctx->pre_n, 0.0);
    s.slqpLpStepNorm = s.slqpLpStepNorm2 = 0.0;
    s.slqpLpStepScale = 1.0;
}

/* The LP step d_LP = 0 of a skipped or failed LP. */
void zeroLpStep(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int64_t len = static_cast<int64_t>(s.slqpNumLpCols) + s.slqpNumRows + 1;
    std::fill(s.slqpLpX, s.slqpLpX + len, 0.0);
    s.slqpLpStepNorm = s.slqpLpStepNorm2 = 0.0;
    s.slqpLpStepScale = 1.0;
}

/* The trial point x + d, clipped into the bounds when they are honoured,
 * evaluated. false when the evaluation failed. */
bool evaluateTrial(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    if (s.slqpStepType != 3)
        for (int32_t j = 0; j < n; ++j) s.slqpXTrial[j] = s.slqpX[j] + s.slqpStep[j];
    if (ctx->honorbndsInUse == 1)
        for (int32_t j = 0; j < n; ++j)
            s.slqpXTrial[j] = std::min(std::max(s.slqpXTrial[j], ctx->pre_xLoBnds[j]), ctx->pre_xUpBnds[j]);
    if (s.slqpMisqpMode) misqpRoundTrial(ctx, s.slqpXTrial);
    return slqpEvalFC(ctx, s.slqpXTrial, &s.slqpObjTrial, s.slqpConValuesTrial) == 0;
}

/* The internal problem receives the last accepted iterate. */
void iterateToInternal(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, m = ctx->pre_m;
    ctx->pre_obj = s.slqpObjIterate;
    if (m > 0) std::memcpy(ctx->pre_c, ctx->pre_cIterate, sizeof(double) * static_cast<size_t>(m));
    if (n + m > 0)
        std::memcpy(ctx->pre_lambda, ctx->pre_lambdaIterate, sizeof(double) * static_cast<size_t>(n + m));
    if (n > 0) std::memcpy(ctx->pre_x, s.slqpX, sizeof(double) * static_cast<size_t>(n));
    /* The transforms after the run bring back the point and the
     * multipliers; the objective and the constraint values go here. */
    ctx->app_obj = mapObjToUser(ctx, s.slqpObjIterate);
    mapXToUser(ctx, s.slqpX, ctx->app_x);
    mapConsToUser(ctx, ctx->pre_cIterate, ctx->app_c);
}

/* The step stage: normal step, multipliers, Cauchy step, EQP step and its
 * line search into slqpStep. On the IQP path of the SQP variant the normal
 * step is the QP solution and there is no EQP step; after a QP that fell
 * back to the LP the stage takes a direct EQP step on the IQP path first.
 * kExit on a failure; kRetry when that EQP step gave nothing and the stage
 * must run again on the SLQP path. */
Outcome stageOnce(ZLV_context *ctx, bool noLp, const Work &w, bool hessianFresh)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mAS = s.slqpNumRows, mE = ctx->numEqCons;
    const double Delta = s.slqpTrustRadius, nu = ctx->stepRadius;

    for (;;) {
        /* 9.1 - 9.3 */
        if (s.slqpIqpActive) {
            std::memcpy(s.slqpNormalStep, s.slqpLpX, sizeof(double) * static_cast<size_t>(n));
            zeroFinite(ctx, s.slqpNormalStep);
            s.slqpNormalStepNorm = norm2(ctx, s.slqpNormalStep);
        } else if (noLp) {
            std::fill(s.slqpNormalStep, s.slqpNormalStep + n, 0.0);
            s.slqpNormalStepNorm = 0.0;
        } else {
            slqpComputeNormalStep(ctx, s.slqpLpRadiusRatio, Delta, s.slqpNormalStep, &s.slqpNormalStepNorm,
                                  s.slqpSkipLp);
        }
        for (int32_t i = 0; i < mAS; ++i) s.slqpLinConAtNormal[i] = s.slqpConValues[i];
        for (int64_t k = 0; k < s.slqpJacNnz; ++k)
            s.slqpLinConAtNormal[s.slqpJacRowsOne[k] - 1] += s.slqpJacValues[k] * s.slqpNormalStep[s.slqpJacColsOne[k] - 1];
        if (mAS > 0) std::memcpy(s.slqpLinConWork, s.slqpLinConAtNormal, sizeof(double) * static_cast<size_t>(mAS));
        slqpComputeViolatedSet(mE, s.slqpNumIneqRows, s.slqpWorkRows, s.slqpViolated, s.slqpLinConAtNormal,
                               s.slqpActiveTol);
        allocDoubleArray(ctx, &s.slqpRowWork, atLeastOne(2 * static_cast<int64_t>(mAS)));
        slqpPenaltyModelGrad(ctx, n, mAS, s.slqpJacNnz, s.slqpJacValues, nu, s.slqpJacRowsOne, s.slqpJacColsOne,
                             s.slqpGrad, s.slqpModelGrad, s.slqpViolated, mE, s.slqpNumIneqRows, s.slqpRowWork);
        int32_t index = 0;
        slqpLsqMultipliers(ctx, ctx->opttol, &index);
        if (!hessianFresh && slqpEvalHessian(ctx, 0, 3, s.slqpX, s.slqpLambda) != 0) return kExit;
        hessianFresh = true;

        /* 9.4 - 9.5 */
        if (slqpComputeCauchyStep(ctx) != 0) return kExit;
        if (!noLp && s.slqpParametric && s.slqpLpSolveInIter == 1 && s.slqpParamActive) {
            slqpAdjustLpRadius(ctx);
            if (s.slqpParamActive) {
                if (slqpLpStep(ctx) != 0) return kExit;
                if (s.slqpLpStatus != SLQP_LP_OPTIMAL) zeroLpStep(ctx);
                slqpWorkingSetFromLp(ctx);
                slqpAUGassemble(ctx, 0, n, s.slqpNumWorking);
                slqpAUGfactor(ctx, 0);
                /* The re-solves are done: the Cauchy step of the chosen LP
                 * step follows in the next pass. */
                s.slqpParamActive = 0;
                continue;
            }
        }
        break;
    }

    /* 9.6 - 9.7 */
    for (int32_t i = 0; i < mAS; ++i) s.slqpLinConAtCauchy[i] = s.slqpConValues[i];
    if (!ctx->isUnconstrained)
        for (int64_t k = 0; k < s.slqpJacNnz; ++k)
            s.slqpLinConAtCauchy[s.slqpJacRowsOne[k] - 1] +=
                s.slqpJacValues[k] * s.slqpCauchyPoint[s.slqpJacColsOne[k] - 1];
    if (ctx->isUnconstrained) std::memcpy(s.slqpModelGrad, s.slqpGrad, sizeof(double) * static_cast<size_t>(n));
    if (slqpModelGradAtStep(ctx, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows, ctx->pre_hessRowStart,
                            ctx->pre_hessIndexCols, s.slqpNormalStep, s.slqpModelGrad, s.slqpModelGradNormal) != 0)
        return kExit;

    /* 9.8 - 9.11 */
    if (!s.slqpIqpActive) {
        if (Delta >= s.slqpNormalStepNorm) {
            s.slqpEqpTrustRadius = std::sqrt(Delta * Delta - s.slqpNormalStepNorm * s.slqpNormalStepNorm);
        } else if (ctx->debug == 1) {
            printMessage(ctx, "Error: normdN > Delta. normdN=%e, Delta=%e\n", s.slqpNormalStepNorm, Delta);
        }
    }
    s.slqpNumEqpSolves++;
    s.cgIllConditioned = 0;
    if (!s.slqpIqpStep) {
        s.slqpEqpComputed = 1;
        if (slqpSolveEQP(ctx, &s.slqpEqpStepNorm) != 0) return kExit;
        zeroFinite(ctx, s.slqpEqpStep);
        /* The QP fell back to the LP and its direct EQP step gave nothing:
         * the stage runs once more on the SLQP path. */
        if (s.slqpIqpActive && (s.slqpEqpFailed || s.slqpEqpStepNorm < 1e-6)) {
            s.slqpEqpComputed = 0;
            s.slqpIqpActive = 0;
            return kRetry;
        }
    } else {
        s.slqpEqpComputed = 0;
        s.slqpEqpFailed = 0;
        s.slqpCgItersIter = 0;
        std::fill(s.slqpEqpStep, s.slqpEqpStep + n, 0.0);
        s.slqpEqpStepNorm = 0.0;
    }
    if (s.slqpIqpActive) {
        /* The direct EQP of the IQP path has no CG to judge. */
    } else if (s.cgIllConditioned) {
        s.regularize_aug++;
        if (ctx->debug == 1 && ctx->outlev > 0 && ctx->debugAS != nullptr && ctx->debugAS->summ != nullptr)
            fprintf(ctx->debugAS->summ, "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n",
                    std::min(0.5, std::max(ctx->linsolver_pivottol, 2.220446049250313e-16)), s.regularize_aug);
    } else {
        s.regularize_aug = 0;
    }
    ctx->numCGiters += s.slqpCgItersIter;
    s.slqpCgItersRun += s.slqpCgItersIter;
    s.slqpCgItersSinceAccept += s.slqpCgItersIter;

    /* 11 - 15 */
    if (s.slqpSkipLp) {
        std::memcpy(s.slqpCauchyPoint, s.slqpNormalStep, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(s.slqpEqpDir, s.slqpEqpStep, sizeof(double) * static_cast<size_t>(n));
    } else if (!s.slqpEqpComputed) {
        std::fill(s.slqpEqpDir, s.slqpEqpDir + n, 0.0);
    } else {
        for (int32_t j = 0; j < n; ++j)
            s.slqpEqpDir[j] = s.slqpNormalStep[j] + s.slqpEqpStep[j] - s.slqpCauchyPoint[j];
    }
    double tau = 1.0;
    slqpComputeTauEQP(ctx, s.slqpCauchyPoint, s.slqpEqpDir, s.slqpX, ctx->pre_xLoBnds, ctx->pre_xUpBnds, &tau,
                      s.slqpBoundWorkSet, s.slqpEqpComputed);
    if (mAS > 0 && s.slqpEqpComputed) {
        for (int32_t j = 0; j < n; ++j) s.slqpEqpPoint[j] = s.slqpNormalStep[j] + s.slqpEqpStep[j];
        s.slqpNewViol = slqpCountNewViolations(ctx, s.slqpCauchyPoint, s.slqpEqpDir, s.slqpEqpPoint,
                                               s.slqpLinConAtCauchy, w.r, w.sdir, s.slqpNewViolFlags, &s.slqpMaxViol,
                                               &s.slqpDistViol);
    } else {
        s.slqpNewViol = 0;
        s.slqpMaxViol = 0.0;
        s.slqpDistViol = 1.0;
    }
    if (s.slqpSkipLp) {
        for (int32_t j = 0; j < n; ++j) s.slqpEqpStep[j] *= tau;
        tau = 1.0;
    }
    s.slqpEqpFraction = tau;
    if (s.slqpIqpActive) s.slqpAlphaEqp = tau;
    else if (slqpEQPlineSearch(ctx, &s.slqpAlphaEqp) != 0) return kExit;
    slqpCombineSteps(ctx, s.slqpAlphaEqp, s.slqpStep, s.slqpSkipLp);
    zeroFinite(ctx, s.slqpStep);
    if (ctx->honorbndsInUse == 1)
        for (int32_t j = 0; j < n; ++j)
            s.slqpStep[j] = std::min(std::max(s.slqpStep[j], ctx->pre_xLoBnds[j] - s.slqpX[j]),
                                     ctx->pre_xUpBnds[j] - s.slqpX[j]);
    return kNext;
}

Outcome stepStage(ZLV_context *ctx, bool noLp, const Work &w, bool hessianFresh)
{
    for (;;) {
        const Outcome o = stageOnce(ctx, noLp, w, hessianFresh);
        if (o != kRetry) return o;
        hessianFresh = true;
    }
}

/* The QP step of the iteration is given up: the iteration starts again on
 * the SLQP path with the penalty parameter it started with. */
Outcome abandonQpStep(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    ctx->stepRadius = s.slqpPenaltyAtIterStart;
    s.slqpStepAccepted = 0;
    s.slqpTrialPending = 0;
    return kRetry;
}

/* A QP step predicting an increase of the merit function is not tried,
 * except where crossover takes every step. MISQP takes the QP path in every
 * iteration, so starting again would meet the same QP: there the step is
 * tried and judged like any other. */
bool qpStepAbandoned(const ZLV_context *ctx, double pred)
{
    return ctx->slqp.slqpIqpStep && !ctx->slqp.slqpMisqpMode && pred < -1e-8 &&
           !(ctx->crossoverActive && ctx->bar_maxcrossit <= 1);
}

/* Accepted or rejected by the merit function; kExit ends the run. The
 * trial point is pending and evaluated. */
Outcome judgeTrial(ZLV_context *ctx, const Work &w, double pred, bool lpWhole)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mE = ctx->numEqCons;
    /* The merit backtracking along the QP solution (the normal step of the
     * IQP path). */
    double alphaCur = 1.0, alphaPrev = 1.0, phiPrev = 0.0, firstFactor = 0.0;
    const double qpNorm = s.slqpNormalStepNorm;
    for (;;) {
        if (!evaluateTrial(ctx)) return kExit;
        const bool finite = ctx->lastEvalOk != 0;
        const double nu = ctx->stepRadius;
        double ared = -1.0, ratio = -1.0;
        s.slqpForcedAccept = 0;
        if (finite) {
            s.slqpInfeasTrial = slqpInfeasibility(ctx, s.slqpConValuesTrial);
            s.slqpMeritCurrent = nu * s.slqpInfeasCurrent + s.slqpObjCurrent;
            s.slqpMeritTrial = nu * s.slqpInfeasTrial + s.slqpObjTrial;
            ared = slqpActualReduction(mE, s.slqpNumIneqRows, s.slqpConValues, s.slqpConValuesTrial, nu,
                                       s.slqpObjCurrent, s.slqpObjTrial, nullptr);
            if (s.slqpIqpStep && s.slqpLineSearchCount == 0 && s.slqpStepType != 3) {
                s.slqpMeritSlope = slqpMeritSlope(ctx, s.slqpNormalStep, w.Jd, nu);
                s.slqpMeritAtX = s.slqpMeritCurrent;
                s.slqpMeritFirstTrial = s.slqpMeritTrial;
            }
            if (std::fabs(pred) < kTinyReduction && std::fabs(ared) < kTinyReduction &&
                s.slqpTinyStepAccepts < kMaxTinyAccepts) {
                ratio = 1.0;
                s.slqpTinyStepAccepts++;
            } else {
                ratio = pred <= 0.0 ? -1.0 : ared / pred;
            }
            const double err = std::max(ctx->absFeasError, ctx->absOptError);
            if (ratio < 1e-8 && (err < 1e-4 || err < (ctx->optErrorScale + 1.0) * 1e-6) &&
                s.slqpStepNorm < (s.slqpXNorm + 1.0) * 1e-4 &&
                s.slqpMeritTrial < s.slqpMeritCurrent + std::fabs(s.slqpMeritCurrent) * 1e-8 &&
                s.slqpSmallRatioAccepts < kMaxForcedAccepts) {
                s.slqpForcedAccept = 1;
                s.slqpSmallRatioAccepts++;
            }
        }
        s.slqpActualReduction = ared;
        s.slqpPredictedReduction = pred;
        s.slqpReductionRatio = ratio;

        const bool crossAll = ctx->crossoverActive && ctx->bar_maxcrossit <= 1;
        /* MISQP: the incumbent of a restart and the first step after a
         * relax-and-round restart are taken whatever the ratio. */
        const bool misqpTake = s.slqpMisqpMode && (s.slqpRestartFromBetterX || s.slqpRelaxAndRound);
        bool accept = finite && (ratio >= 1e-8 || s.slqpForcedAccept || s.slqpStepNorm < 4.44e-16 ||
                                 (lpWhole && !s.slqpSkipLp) || crossAll || misqpTake);
        if (accept) {
            ctx->returnCode = 0;
            const int rc = slqpEvalGA(ctx, s.slqpXTrial, s.slqpGrad, &s.slqpGradMax, s.slqpJacValues);
            if (rc != 0) {
                if (ctx->returnCode != ZLV_RC_EVAL_ERR) return kExit;
                /* An undefined derivative at the trial point rejects it; the
                 * derivatives of the iterate come back. */
                accept = false;
                ctx->lastEvalOk = 0;
                ctx->returnCode = 0;
                if (slqpEvalGA(ctx, s.slqpX, s.slqpGrad, &s.slqpGradMax, s.slqpJacValues) != 0) return kExit;
                if (slqpEvalFC(ctx, s.slqpX, &s.slqpObjCurrent, s.slqpConValues) != 0) return kExit;
                s.slqpReductionRatio = -1.0;
            } else {
                slqpAcceptStep(ctx);
                if (ctx->keepPrevDerivs) {
                    if (ctx->prevObjGrad != nullptr && s.slqpSavedGrad != nullptr && n > 0)
                        std::memcpy(ctx->prevObjGrad, s.slqpSavedGrad, sizeof(double) * static_cast<size_t>(n));
                    if (ctx->prevJac != nullptr && s.slqpSavedJac != nullptr && ctx->pre_nnzJ > 0)
                        std::memcpy(ctx->prevJac, s.slqpSavedJac, sizeof(double) * static_cast<size_t>(ctx->pre_nnzJ));
                }
                return kNext;
            }
        }
        /* Rejected. */
        if (ctx->maxfevals > 0 && ctx->numFCevals >= ctx->maxfevals) {
            ctx->returnCode = ctx->solFeasible ? ZLV_RC_FEVAL_LIMIT_FEAS : ZLV_RC_FEVAL_LIMIT_INFEAS;
            iterateToInternal(ctx);
            return kExit;
        }
        if (s.slqpTrySoc && finite && ared < 0.0 && s.slqpObjCurrent >= s.slqpObjTrial) {
            s.slqpTrySoc = 0;
            if (slqpSecondOrderCorrection(ctx, s.slqpXTrial, s.slqpConValuesTrial, s.slqpSocStep) != 0)
                return kExit;
            zeroFinite(ctx, s.slqpSocStep);
            s.slqpSocNorm = norm2(ctx, s.slqpSocStep);
            for (int32_t j = 0; j < n; ++j) s.slqpXTrial[j] += s.slqpSocStep[j];
            s.slqpStepType = 3;
            continue;
        }
        s.slqpTrySoc = 0;
        if (s.slqpIqpStep && !s.slqpMisqpMode && s.slqpLineSearchCount < ctx->linesearch_maxtrials) {
            /* A shorter piece of the QP step; values that were not finite
             * only halve it. */
            const int rule = finite ? ctx->linesearchInUse : 1;
            const double phiAlpha = finite ? s.slqpMeritTrial : s.slqpMeritAtX;
            double alpha = 1.0;
            slqpBacktrackAlpha(ctx, rule, s.slqpLastStepKind, &phiPrev, &alphaCur, &alphaPrev, s.slqpTrustRadius,
                               qpNorm, s.slqpMeritAtX, s.slqpMeritSlope, phiAlpha, &s.slqpLineSearchCount,
                               &firstFactor, &alpha);
            s.slqpAlphaLp = alpha;
            for (int32_t j = 0; j < n; ++j) s.slqpStep[j] = alpha * s.slqpNormalStep[j];
            s.slqpStepNorm = norm2(ctx, s.slqpStep);
            s.slqpStepNormInf = normInf(ctx, s.slqpStep);
            s.slqpStepType = 6;
            if (slqpPredictedReduction(ctx, ctx->stepRadius, s.slqpStep, s.slqpConValues, &pred, w.Hd, w.Jd) != 0)
                return kExit;
            if (qpStepAbandoned(ctx, pred)) return abandonQpStep(ctx);
            continue;
        }
        if (s.slqpIqpStep && !s.slqpMisqpMode) return abandonQpStep(ctx);
        ctx->stepRadius = s.slqpPenaltyAtIterStart;
        s.slqpStepAccepted = 0;
        s.slqpTrialPending = 0;
        s.slqpIqpActive = 0;
        return kNext;
    }
}

/* One iteration; kExit when the run must end at once (failure). */
Outcome iteration(ZLV_context *ctx, const Work &w)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    s.slqpPenaltyAtIterStart = ctx->stepRadius;
    s.slqpNumEqpSolves = 0;
    s.slqpTryFinalLp = 1;
    s.slqpStepType = 0;

    /* Path: the SQP variant takes the QP step after an accepted step (always
     * in MISQP), else one SLQP iteration. An unconstrained problem keeps the
     * SLQP path, whose EQP step is the Newton step already. The dynamic
     * switch comes first: the LP of this iteration is built in its mode. */
    if (ctx->act_lppenalty == 3 && s.slqpLpPenaltyMode == 1 && !ctx->crossoverActive &&
        ctx->numLinEqCons + ctx->numLinIneqCons > 0 && ctx->act_lpfeastol > slqpMaxLinViolation(ctx, s.slqpConValues))
        if (slqpStopPenalizingLinear(ctx) != 0) return kExit;
    int32_t buildMode = s.slqpLpPenaltyMode;
    if (s.slqpUseQpStep && !ctx->isUnconstrained && (s.slqpStepAccepted || s.slqpMisqpMode)) {
        s.slqpIqpStep = s.slqpIqpActive = 1;
        s.slqpPrevIqpStep = 0;
        if (ctx->isLP || !s.slqpQpPenalty) buildMode = 0;
    } else {
        s.slqpPrevIqpStep = s.slqpIqpStep;
        s.slqpIqpStep = s.slqpIqpActive = 0;
        if (s.slqpPrevIqpStep && (ctx->isLP || !s.slqpQpPenalty)) buildMode = 1;
    }

    const bool noLp = ctx->isUnconstrained != 0;
    bool lpWhole = false;
    bool hessianFresh = false;
    if (s.slqpIqpStep) {
        /* The QP gets the Hessian of the Lagrangian at the new point, as the
         * Hessian block of the KKT matrix (0-based, diagonal + 1e-8); the
         * diagonal shift of the QP solve starts from 0. */
        if (ctx->numIters == 0) slqpImportMultipliers(ctx, ctx->pre_lambda, s.slqpLambda);
        if (slqpEvalHessian(ctx, 1, 3, s.slqpX, s.slqpLambda) != 0) return kExit;
        hessianFresh = true;
        slqpKKTassemble(ctx, 1, 1, 1e-8);
        s.slqpRegValue = 0.0;
        slqpBuildLp(ctx, buildMode);
        /* The QP has no trust box: no search over its radius. */
        s.slqpParamActive = 0;
    } else {
        if (!noLp) slqpBuildLp(ctx, buildMode);
        /* The Hessian follows the iterate: after an accepted step it is
         * brought to the new point before the LP solves of the iteration, so
         * that re-solves of the steering loop (which make the stage below
         * keep the Hessian it has) never leave the step with the curvature
         * of an earlier iterate. A quasi-Newton Hessian is updated once per
         * step. */
        if (!ctx->isLP && ctx->numMinorIters > 0 && s.slqpStepAccepted) {
            if (slqpEvalHessian(ctx, 0, 3, s.slqpX, s.slqpLambda) != 0) return kExit;
            hessianFresh = true;
        }
    }
    if (noLp) {
        noLpStep(ctx);
    } else {
        if (s.slqpSkipLp) {
            zeroLpStep(ctx);
        } else {
            if (slqpLpStep(ctx) != 0) return kExit;
            if (s.slqpLpStatus != SLQP_LP_OPTIMAL) zeroLpStep(ctx);
        }
        slqpWorkingSetFromLp(ctx);
        lpWhole = ctx->isLP && !s.slqpSkipLp;
    }

    double pred = 1.0;
    if (lpWhole) {
        std::memcpy(s.slqpStep, s.slqpLpX, sizeof(double) * static_cast<size_t>(n));
        zeroFinite(ctx, s.slqpStep);
        s.slqpTrySoc = 0;
        s.slqpStepType = 2;
        s.slqpStepNorm = s.slqpLpStepNorm2;
        s.slqpStepNormInf = s.slqpLpStepNorm;
        s.slqpAlphaLp = 1.0;
        s.slqpCauchyStepNorm = s.slqpLpStepNorm;
        slqpExportMultipliers(ctx, s.slqpX, 1, ctx->stepRadius, s.slqpLambda, s.slqpViolated, s.slqpBoundWorkSet,
                              s.slqpLpRowDuals, s.slqpLpRedCosts, ctx->pre_lambda, s.slqpMultUser, s.slqpMultLp);
        /* The LP duals are the LP's multipliers. */
        std::memcpy(s.slqpMultUser, s.slqpMultLp, sizeof(double) * static_cast<size_t>(n + ctx->pre_m));
    } else {
        slqpAUGassemble(ctx, 0, n, s.slqpNumWorking);
        slqpAUGfactor(ctx, 0);
        if (stepStage(ctx, noLp, w, hessianFresh) == kExit) return kExit;
        s.slqpStepNorm = norm2(ctx, s.slqpStep);
        s.slqpStepNormInf = normInf(ctx, s.slqpStep);
        s.slqpTrySoc = s.slqpNumRows > 0 && !ctx->allConsLinear ? 1 : 0;
        const double a = s.slqpAlphaEqp;
        s.slqpStepType = std::fabs(a - 1.0) <= 1e-15 ? 1 : (std::fabs(a) <= 1e-15 ? 2 : 4);
        if (slqpPredictedReduction(ctx, ctx->stepRadius, s.slqpStep, s.slqpConValues, &pred, w.Hd, w.Jd) != 0)
            return kExit;
        if (qpStepAbandoned(ctx, pred)) return abandonQpStep(ctx);
    }
    s.slqpTrialPending = 1;
    s.slqpLineSearchCount = 0;
    s.slqpSocNorm = 0.0;
    if (ctx->keepPrevDerivs && s.slqpStepAccepted) {
        if (s.slqpSavedGrad != nullptr && n > 0)
            std::memcpy(s.slqpSavedGrad, ctx->pre_objGrad, sizeof(double) * static_cast<size_t>(n));
        if (s.slqpSavedJac != nullptr && ctx->pre_nnzJ > 0)
            std::memcpy(s.slqpSavedJac, ctx->pre_jac, sizeof(double) * static_cast<size_t>(ctx->pre_nnzJ));
    }
    return judgeTrial(ctx, w, pred, lpWhole);
}

/* MISQP: the incumbent, prepared as the trial point by the end-of-run
 * rules, is evaluated and accepted like a step. */
Outcome misqpRestartTrial(ZLV_context *ctx, const Work &w)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpPenaltyAtIterStart = ctx->stepRadius;
    s.slqpStepType = 0;
    s.slqpIqpStep = s.slqpIqpActive = 0;
    s.slqpTrySoc = 0;
    s.slqpTrialPending = 1;
    s.slqpLineSearchCount = 0;
    return judgeTrial(ctx, w, 1.0, false);
}

void iterationLine(ZLV_context *ctx, bool force)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (ctx->outlev < 2) return;
    if (!force && ctx->outlev == 2 && ctx->numIters % 10 != 0) {
        s.slqpLinePending = 1;
        return;
    }
    const uint32_t counters[2] = {static_cast<uint32_t>(ctx->numIters), static_cast<uint32_t>(ctx->numFCevals)};
    printIterationLine(ctx, ctx->outlev, counters, s.slqpCgItersSinceAccept, s.slqpStepAccepted, s.slqpObjIterate,
                       ctx->absFeasError, ctx->absOptError, s.slqpStepNorm);
    s.slqpLinePending = 0;
}

} // namespace

void slqpMainLoop(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    const Work w = loopWork(ctx);
    ctx->slqpNumMultipliers = s.slqpNumRows;
    /* The Hessian of the start point, before the first step needs it. */
    if (!ctx->isLP && slqpEvalHessian(ctx, 1, 3, s.slqpX, s.slqpLambda) != 0) {
        slqpFinish(ctx);
        return;
    }

    if (s.slqpMisqpMode && misqpStartRun(ctx)) {
        slqpFinish(ctx);
        return;
    }
    bool misqpRestart = false;
    while (ctx->solveState != ZLV_STATE_FINISHED) {
        Outcome outcome = misqpRestart ? misqpRestartTrial(ctx, w) : iteration(ctx, w);
        misqpRestart = false;
        while (outcome == kRetry) outcome = iteration(ctx, w);
        if (outcome == kExit) {
            slqpFinish(ctx);
            return;
        }
        /* 21 - 22 */
        s.slqpLpTrustRadiusUsed = s.slqpLpTrustRadius;
        s.slqpEqpTrustRadiusUsed = s.slqpEqpTrustRadius;
        s.slqpTrustRadiusUsed = s.slqpTrustRadius;
        slqpUpdateTrustRegion(ctx, s.slqpStepAccepted, s.slqpSkipLp, s.slqpReductionRatio, s.slqpStepNorm,
                              s.slqpStepNormInf, s.slqpCauchyStepNorm, &s.slqpLpTrustRadius, &s.slqpTrustRadius,
                              s.slqpAlphaLp, s.slqpIntStepNorm, &s.slqpIntTrustRadius);
        if (s.slqpStepAccepted) {
            ctx->numIters++;
            s.slqpItersSinceRestart++;
            if (ctx->crossoverActive) s.crossoverIters++;
            s.slqpRelaxAndRound = 0;
        }
        ctx->numMinorIters++;
        if (n + ctx->pre_m > 0)
            std::memcpy(ctx->pre_lambda, s.slqpMultUser, sizeof(double) * static_cast<size_t>(n + ctx->pre_m));

        /* 23 - 26 */
        slqpTerminate(ctx);
        if (s.slqpMisqpMode) misqpAfterTermination(ctx);
        else iterationLine(ctx, false);
        if (ctx->debug == 1) printActiveSetDebugIteration(ctx, ctx->debugAS);
        if (s.slqpStepAccepted) {
            s.slqpCgItersSinceAccept = 0;
            if (!ctx->crossoverActive && !s.slqpMisqpMode) {
                ctx->app_obj = mapObjToUser(ctx, s.slqpObjIterate);
                saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac,
                              ctx->absFeasError, ctx->absOptError, ctx->app_obj);
            }
            if (ctx->newpoint != 0 || (ctx->isNewApi && ctx->newptCallback != nullptr)) {
                const int32_t saved = ctx->solveState;
                ctx->solveState = 6;
                iterateToInternal(ctx);
                const int stop = slqpNewPoint(ctx);
                ctx->solveState = saved;
                if (stop) {
                    slqpFinish(ctx);
                    return;
                }
            }
        }

        /* 28: restarts from an infeasible stop. */
        if (ctx->solveState == ZLV_STATE_FINISHED) {
            if (!s.slqpMisqpMode && s.slqpNumRestarts < ctx->restartsInUse) {
                s.slqpRestartFromBetterX = 0;
                const int rc = ctx->returnCode;
                if (rc <= ZLV_RC_INFEASIBLE && rc >= ZLV_RC_INFEAS_NO_PROGRESS && ctx->absFeasError > 1e-4 &&
                    ctx->numConsNonlinEq + ctx->numConsNonlinIneq > 0 && ctx->isConvex != 1) {
                    ctx->returnCode = 0;
                    s.slqpTerminated = 0;
                    ctx->solveState = 1;
                    slqpRestart(ctx);
                    continue;
                }
            }
            break;
        }
        /* 29 - 31 */
        if (slqpUpdatePenalty(ctx)) {
            s.slqpTrustRadius = 1.0;
            s.slqpLpTrustRadius = 0.8 / std::sqrt(static_cast<double>(std::max(n, 1)));
            s.slqpPenaltyIncrease = 0;
        }
        /* 27: MISQP restarts from the incumbent when the end-of-run rules
         * asked for it; the heuristic restarts below are not its own. */
        if (s.slqpMisqpMode) misqpRestart = misqpPrepareRestart(ctx) != 0;
        if (s.slqpStepAccepted && !s.slqpMisqpMode && s.slqpNumRestarts < ctx->restartsInUse) {
            const bool stuck = !ctx->solFeasible && !s.slqpLpLinFeasible && ctx->absFeasError > 0.1 &&
                               ctx->numConsNonlinEq + ctx->numConsNonlinIneq > 0 &&
                               (s.slqpMaxInfeasDecrease < (s.slqpInfeasAtBuild + 1.0) * 1e-5 ||
                                s.slqpLpTrustRadius < 1e-5);
            if (stuck || (ctx->restarts_maxit > 0 && s.slqpItersSinceRestart >= ctx->restarts_maxit))
                slqpRestart(ctx);
        }
        slqpEndIterationLp(ctx);
    }

    if (ctx->numIters > 0 && s.slqpLinePending) iterationLine(ctx, true);
    if (!s.crossoverFailed) iterateToInternal(ctx);
    slqpFinish(ctx);
}
