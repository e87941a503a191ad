/*
 * slqpLoopSupport.cpp -- what the main loop does around an iteration:
 * acceptance, restarts, the new-point step, the new-violation count, the
 * largest linear violation and the end of a run.
 */
#include "activeset/slqpLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "activeset/slqpMerit.h"
#include "activeset/slqpMisqp.h"
#include "state/slqpState.h"
#include "report/zlvDebugFiles.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "eval/zlvEvalDispatch.h"
#include "presolve/presolveNewPoint.h"
#include "linalg/zlvBlas.h"
#include "presolve/presolveDriver.h"

void slqpFinish(ZLV_context *ctx)
{
    misqpFinish(ctx);
    closeActiveSetDebugFiles(ctx);
    ctx->solveState = ZLV_STATE_FINISHED;
}

int slqpNewPoint(ZLV_context *ctx)
{
    return zlvHandNewPoint(ctx);
}

// Resets only the radii, the penalty and their counters. slqpX and the stored function values are
// not touched, so the run goes on from the point it has reached.
void slqpRestart(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpRestartFromBetterX = 1;
    s.slqpNumRestarts++;
    if (ctx->outlev > 1 && ctx->debug == 1)
        printMessage(ctx, "Performing restart %d of %d...\n", s.slqpNumRestarts, ctx->restartsInUse);
    s.slqpItersSinceRestart = 0;
    ctx->stepRadius = s.slqpPenaltyAtIterStart = ctx->initpenalty;
    // With 4 variables and delta 1, this radius becomes 2 and the LP radius below 0.8. The max
    // with 1 keeps the factor nonzero when pre_n is 0.
    s.slqpTrustRadius = std::sqrt(static_cast<double>(std::max(ctx->pre_n, 1))) * ctx->delta;
    s.slqpLpTrustRadius = 0.8 * ctx->delta;
    s.slqpPenaltyIncrease = 0;
    s.slqpPenaltyLowStreak = 0;
}

// Expects the trial objective, infeasibility and constraint values to belong to slqpXTrial
// already, since nothing is evaluated here. The values are copied, not swapped, so the trial
// arrays keep their contents.
void slqpAcceptStep(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mAS = s.slqpNumRows, m = ctx->pre_m;
    if (n > 0) std::memcpy(s.slqpX, s.slqpXTrial, sizeof(double) * static_cast<size_t>(n));
    if (mAS > 0) std::memcpy(s.slqpConValues, s.slqpConValuesTrial, sizeof(double) * static_cast<size_t>(mAS));
    if (m > 0) std::memcpy(ctx->pre_cIterate, ctx->pre_c, sizeof(double) * static_cast<size_t>(m));
    s.slqpObjCurrent = s.slqpObjIterate = s.slqpObjTrial;
    s.slqpInfeasCurrent = s.slqpInfeasTrial;
    s.slqpXNorm = n > 0 ? zlvDnrm2(ctx, n, s.slqpX, 1) : 0.0;
    slqpPenaltyStreak(ctx);
    // For step type 3 the move also includes slqpSocStep, so it is added to slqpStep and both
    // norms are recomputed. A step (3, 0) with correction (0, 4) gives norms 5 and 4.
    if (s.slqpStepType == 3) {
        double sq = 0.0, inf = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            s.slqpStep[j] += s.slqpSocStep[j];
            sq += s.slqpStep[j] * s.slqpStep[j];
            inf = std::max(inf, std::fabs(s.slqpStep[j]));
        }
        s.slqpStepNorm = std::sqrt(sq);
        s.slqpStepNormInf = inf;
    }
    s.slqpLastStepKind = s.slqpIqpActive ? 2 : 1;
    s.slqpStepAccepted = 1;
    s.slqpTrialPending = 0;
}

// The first numEqCons rows are equalities and count by absolute value; later rows require c >= 0,
// so -0.3 counts as 0.3 and 0.3 as 0.
double slqpMaxLinViolation(ZLV_context *ctx, const double *c)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const int32_t mE = ctx->numEqCons;
    double largest = 0.0;
    for (int32_t i = 0; i < s.slqpNumRows; ++i) {
        const int32_t k = s.slqpRowCon[i];
        // Rows without a constraint index, or whose type is not 1, are left out; without a type
        // array the result is 0.
        if (k < 0 || ctx->pre_conType == nullptr || ctx->pre_conType[k] != 1) continue;
        largest = std::max(largest, i < mE ? std::fabs(c[i]) : std::max(0.0, -c[i]));
    }
    return largest;
}

int slqpCountNewViolations(ZLV_context *ctx, const double *, const double *dir, const double *eqpPoint,
                           const double *linAtCauchy, double *r, double *sdir, int32_t *flags, double *maxViol,
                           double *distViol)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const int32_t mAS = s.slqpNumRows, mE = ctx->numEqCons;
    const double tol = s.slqpActiveTol;
    for (int32_t i = 0; i < mAS; ++i) {
        // r becomes the linearised row value c + J * eqpPoint, so eqpPoint is a displacement from
        // the iterate, not a point in x.
        r[i] = s.slqpConValues[i];
        sdir[i] = 0.0;
    }
    for (int64_t k = 0; k < s.slqpJacNnz; ++k) {
        // The Jacobian triplets are one-based.
        const int32_t i = s.slqpJacRowsOne[k] - 1, j = s.slqpJacColsOne[k] - 1;
        r[i] += s.slqpJacValues[k] * eqpPoint[j];
        sdir[i] += s.slqpJacValues[k] * dir[j];
    }
    int count = 0;
    *maxViol = 0.0;
    *distViol = 1.0;
    for (int32_t i = 0; i < mAS; ++i) {
        flags[i] = 0;
        if (s.slqpWorkRows[i] > 0 || s.slqpViolated[i] != 0) continue;
        if (i < mE) {
            if (std::fabs(r[i]) > tol) {
                flags[i] = 1;
                *maxViol = std::max(*maxViol, std::fabs(r[i]));
            }
            // This skips the sum at the loop's end, so equality flags are added separately after
            // the loop.
            continue;
        }
        if (r[i] < -tol) {
            flags[i] = 1;
            *maxViol = std::max(*maxViol, -r[i]);
            // Only a row that decreases along dir can shorten the fraction. A Cauchy value of 2
            // with slope -4 reaches zero at 0.5; a row already at or below zero there gives 0.
            if (sdir[i] < 0.0)
                *distViol = std::min(*distViol, linAtCauchy[i] > 0.0 ? -linAtCauchy[i] / sdir[i] : 0.0);
        }
        count += flags[i];
    }
    for (int32_t i = 0; i < std::min(mE, mAS); ++i) count += flags[i];
    *distViol = std::max(0.0, *distViol);
    return count;
}
