/*
 * barrierMerit.cpp -- the merit function phi = barrier objective + nu ||c||
 * of the line search: predicted and actual reductions, their ratio, and
 * the penalty parameter nu (one value, or the flexible interval
 * [barNuLow, barNuHigh] of penalty rule 2).
 */
#include "barrier/barrierMerit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "api/zlvComplementarity.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kRatioMin = 1e-8;

bool flexible(const ZLV_context *ctx)
{
    return ctx->barPenaltyruleInUse == 2;
}

/* The warning of a step along which phi cannot decrease, in the debug
 * summary file. */
void warnIncrease(ZLV_context *ctx, bool direct, double pred)
{
    if (ctx->debug != 1 || ctx->outlev <= 0 || ctx->debugIP == nullptr || ctx->debugIP->summ == nullptr) return;
    if (direct)
        fprintf(ctx->debugIP->summ, "WARNING: increase direction for merit! pred = %e\n", pred);
    else
        fprintf(ctx->debugIP->summ, "WARNING: negative predicted reduction! pred = %e\n", pred);
}

/* The three actual reductions for the current penalty values. */
void actualFromParts(ZLV_barrier_state &b)
{
    b.barActRed = b.barActObjRed + b.barNu * b.barActConRed;
    b.barActRedLow = b.barActObjRed + b.barNuLow * b.barActConRed;
    b.barActRedHigh = b.barActObjRed + b.barNuHigh * b.barActConRed;
}

/* Raise R: the lower penalty (and the one in force) up to the value that
 * makes the trial's reduction 1.1 times the required one. */
void raisePenalty(ZLV_context *ctx, double t, bool capped)
{
    ZLV_barrier_state &b = ctx->bar;
    double q = 1.1 * (t - b.barActObjRed) / b.barActConRed;
    if (!(q > b.barNuLow)) return;
    if (capped) q = std::min(q, 1e5 * b.barNuLow);
    q = std::min(q, 1e16);
    b.barNuLow = q;
    ctx->stepRadius = std::max(ctx->stepRadius, q);
    b.barNuHigh = std::max(b.barNu, q);
    b.barNu = std::max(b.barNu, ctx->stepRadius);
    actualFromParts(b);
}

/* Feasibility error of the user's problem at the evaluated trial point,
 * with the complementarity violation. */
double trialFeasError(ZLV_context *ctx)
{
    double xErr = 0.0, cErr = 0.0;
    double f = computeFeasError(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds,
                                ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
    if (ctx->numCompCons > 0) f = std::max(f, complementarityMaxMin(ctx, ctx->bar.xTrial));
    return f;
}

/* The ratio of an actual reduction to the predicted one (0 when nothing
 * is predicted); 1 when both are negligible and that is still allowed. */
double ratioOf(const ZLV_barrier_state &b, double actual, bool negligibleAllowed)
{
    if (negligibleAllowed && std::fabs(actual) < 10.0 * kEps && std::fabs(b.barPredRed) < 10.0 * kEps) return 1.0;
    return b.barPredRed > 0.0 ? actual / b.barPredRed : 0.0;
}

} // namespace

void barrierMeritPredict(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barWatchdog == 2) return;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const double a = b.barAlphaLS, nu0 = ctx->stepRadius, mu = b.barMuStep;
    const bool direct = b.barDirectStep != 0;
    const double cNorm = zlvDnrm2(ctx, R, b.barC, 1);

    /* Models of ||c|| and of the objective along a d. */
    if (direct) b.barPredConRed = b.barAlphaP * a * cNorm;
    const double G = a * zlvDdot(ctx, P, b.barGrad, 1, b.barStep, 1);
    const double w = a * a * zlvDdot(ctx, P, b.barStep, 1, b.barHessStep, 1);
    if (!direct) {
        b.barPredObjRed = -G - 0.5 * w;
    } else if (w < 0.0) {
        b.barPredObjRed = -G;
    } else if (G >= kEps) {
        b.barPredObjRed = -G - std::min(0.5 * w, 1000.0 * G);
    } else {
        b.barPredObjRed = -G - std::min(0.5 * w, std::max(0.0, 1000.0 * nu0 * b.barPredConRed / 1.5 - G));
    }
    const double unit = a * b.barAlphaP;
    b.barMeritRatio = unit != 0.0 ? G / unit : 0.0;

    if (R < 1) {
        b.barNu = 0.0;
        double pred = b.barPredObjRed;
        if (std::fabs(pred) < kEps) pred = pred > 0.0 ? kEps : -kEps;
        b.barPredRed = pred;
        return;
    }

    double pred;
    if (b.barPredConRed <= 0.0) {
        b.barPredConRed = 0.0;
        b.barNu = nu0;
        pred = b.barPredObjRed;
        b.barPredRed = pred;
    } else {
        double Q = -1.5 * b.barPredObjRed / b.barPredConRed;
        if (direct && b.barNumCorrections > 0 && Q >= std::max(nu0, 1e10)) b.barMeritFlag = 0;
        if (ctx->barPenaltyActive && !b.switchEnabled) Q = std::max(Q, std::min(1000.0 * Q, 0.01 * b.penaltyParam));
        if (flexible(ctx)) b.barNuHigh = std::max(b.barNuLow, Q);
        /* At the start of a subproblem the penalty may come down to the
         * reference value; a CG step may lower it only near the subproblem's
         * solution. */
        const bool lowering = b.barItersSinceMu == 0 && b.barNormalStepNormSq < 0.08 * b.barDelta &&
                              b.barResidualNorm < 1000.0 * mu && nu0 > b.barRowNormRef;
        if (direct ? b.barItersSinceMu == 0 : lowering) {
            b.barNu = std::max(b.barRowNormRef, Q);
            if (flexible(ctx)) b.barNuLow = std::min(b.barNuLow, b.barNu);
        } else {
            b.barNu = std::max(nu0, Q);
        }
        const double nuPred = flexible(ctx) ? b.barNuHigh : b.barNu;
        pred = nuPred * b.barPredConRed + b.barPredObjRed;
        b.barPredRed = std::max(kEps, pred);
    }
    b.barMeritRatio -= b.barNu * cNorm;
    if (!flexible(ctx)) b.barNuLow = b.barNu;
    if (pred < 0.0) {
        b.barMeritFlag = 0;
        warnIncrease(ctx, direct, b.barPredRed);
    }
}

void barrierMeritActual(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t R = b.barNumRows;
    b.barCNormTrial = zlvDnrm2(ctx, R, b.cTrial, 1);
    if (ctx->pre_xLoBnds != nullptr) {
        double xSum = 0.0, cSum = 0.0;
        b.feasErrorSumTrial = computeFeasErrorSum(ctx, ctx->pre_n, ctx->pre_m, b.xTrial, ctx->pre_xLoBnds,
                                                  ctx->pre_xUpBnds, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds,
                                                  &xSum, &cSum);
    }

    /* Reference point: the iterate, or the point the watchdog saved. */
    const double refObj = b.barWatchdog != 0 ? b.watchdogObj : b.barObj;
    const double refC = b.barWatchdog != 0 ? b.watchdogCNorm : b.barCNorm;
    b.barMerit = refObj + b.barNu * refC;
    b.barMeritTrial = b.objTrial + b.barNu * b.barCNormTrial;
    b.barActObjRed = refObj - b.objTrial;
    b.barActConRed = refC - b.barCNormTrial;

    if (R < 1) {
        b.barActRed = b.barActRedLow = b.barActRedHigh = b.barActObjRed;
    } else if (flexible(ctx)) {
        actualFromParts(b);
    } else {
        b.barActRed = b.barActObjRed + b.barNu * b.barActConRed;
        const double withRadius = b.barActObjRed + ctx->stepRadius * b.barActConRed;
        if (b.barActRed < 0.0 && ctx->stepRadius > b.barNu && withRadius > 0.0) {
            b.barActRed = withRadius;
            b.barNu = ctx->stepRadius;
        }
        b.barActRedLow = b.barActRedHigh = b.barActRed;
    }

    /* Penalty raises for steps that change feasibility (rows present, no
     * penalty variables). */
    const double t = kRatioMin * b.barPredRed;
    const double best = std::max(b.barActRed, b.barActRedLow);
    const bool raisable = R >= 1 && b.barNumPenaltyVars == 0;
    const bool feasProblem = ctx->barObjDropped != 0;
    const bool switchTest = ctx->barSwitchState == 2 && b.switchesToFeas > 0 && b.switchCount == 0;
    const bool improving = raisable && (flexible(ctx) || feasProblem) && best < t;
    const bool worsening = raisable && (flexible(ctx) || feasProblem || switchTest) && best >= t;
    const bool feasibleKept = raisable && ctx->barFeasibleInUse == 4 && best >= t && b.feasibleFound;
    if (!improving && !worsening && !feasibleKept) {
        if (flexible(ctx)) {
            b.barActRedRaw = b.barActRed;
            b.barActRed = std::max(b.barActRed, b.barActRedLow);
        }
        return;
    }
    const double Ft = trialFeasError(ctx);
    const double F0 = ctx->absFeasError;

    /* A failing step that improves feasibility: raise nu just enough. */
    if (improving && b.barCNorm > 10.0 * kEps && F0 > 10.0 * kEps) {
        const double e = std::min(1.0, std::max(F0 / ctx->feasErrorScale, ctx->absOptError / ctx->optErrorScale));
        if (b.barActConRed >= 1e-5 * e * (b.barCNorm + 1.0) && F0 - Ft >= 1e-5 * e * (F0 + 1.0)) {
            const double q = 1.1 * (t - b.barActObjRed) / b.barActConRed;
            if (b.barNu < q && q <= std::min(1e5 * b.barNu, 1e16)) {
                b.barNu = q;
                b.barActRed = b.barActObjRed + q * b.barActConRed;
            }
        }
    }

    /* A passing step that makes feasibility much worse. */
    if (worsening) {
        bool raise;
        const bool switchWorse = switchTest && Ft >= std::max(0.001, 1000.0 * F0);
        if (!feasProblem) {
            raise = (b.initFeasError < 0.001 && Ft >= std::max(1.0, 1e5 * b.initFeasError)) ||
                    (F0 < 0.001 && Ft >= std::max(0.001, 1e5 * F0)) || switchWorse;
        } else {
            raise = b.barCNormTrial >= std::max(1e-4, 10.0 * b.barCNorm) || switchWorse;
        }
        if (raise) raisePenalty(ctx, t, true);
    }

    /* bar_feasible 4: a trial that loses the feasibility found before. */
    if (feasibleKept &&
        !isFeasibleWithinTols(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds, Ft,
                              ctx->feasTolInUse, ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds))
        raisePenalty(ctx, t, false);

    if (flexible(ctx)) {
        b.barActRedRaw = b.barActRed;
        b.barActRed = std::max(b.barActRed, b.barActRedLow);
    }
}

void barrierMeritRatio(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barStepAccepted && b.barAlphaLS <= 0.0) {
        /* The null step after a watchdog restore passes as it is, also
         * for the update of the flexible interval that follows. */
        b.barRatio = b.barRatioRaw = b.barRatioHigh = b.barRatioLow = 1.0;
        return;
    }
    const bool negligibleAllowed = b.negligibleRatioCount < 5;
    if (negligibleAllowed && std::fabs(b.barActRed) < 10.0 * kEps && std::fabs(b.barPredRed) < 10.0 * kEps)
        b.negligibleRatioCount++;
    const double r = ratioOf(b, b.barActRed, negligibleAllowed);
    if (!flexible(ctx)) {
        b.barRatio = r;
        return;
    }
    b.barRatioRaw = ratioOf(b, b.barActRedRaw, negligibleAllowed);
    b.barRatioHigh = ratioOf(b, b.barActRedHigh, negligibleAllowed);
    b.barRatioLow = ratioOf(b, b.barActRedLow, negligibleAllowed);
    b.barRatio = r;

    /* A run of trials that pass only under barNuLow while ||c|| grows
     * lifts barNuLow and fails the trial. */
    const bool lowOnly = b.barRatioRaw < kRatioMin && b.barRatioLow >= kRatioMin && b.barActConRed < 0.0;
    if ((r >= kRatioMin || b.barSmallStepAccepted) && lowOnly) {
        b.nuLowRunLength++;
        b.nuLowConIncrease += -b.barActConRed;
        if (b.nuLowRunLength > 2 && b.nuLowConIncrease > 1000.0 * std::max(b.barCNorm, 1e-6) &&
            ctx->absFeasError > 0.001) {
            const double t = kRatioMin * b.barPredRed;
            b.barNuLow = std::min(b.barNu, std::max(b.barNuLow, (t - b.barActObjRed) / b.barActConRed));
            b.barActRedLow = b.barActObjRed + b.barNuLow * b.barActConRed;
            b.barRatioLow = ratioOf(b, b.barActRedLow, negligibleAllowed);
            b.barActRed = t;
            b.barRatio = kRatioMin;
            b.nuLowRunLength = 0;
            b.nuLowConIncrease = 0.0;
        }
        return;
    }
    b.nuLowRunLength = 0;
    b.nuLowConIncrease = 0.0;
}

void barrierFlexPenaltyUpdate(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (!flexible(ctx) || b.barRatio < kRatioMin) return;
    const double t = kRatioMin * b.barPredRed;
    b.barActRed = std::max(b.barActRedHigh, t);
    b.barRatio = std::max(b.barRatioHigh, kRatioMin);
    if (b.barRatioRaw >= kRatioMin && b.barRatioLow < kRatioMin) {
        const double nt =
            b.barActConRed == 0.0 ? b.barNu : std::min(b.barNu, (t - b.barActObjRed) / b.barActConRed);
        const double L = std::max(b.barNuLow, kEps);
        const double moved = std::pow(2.7182812, std::log(L) + 0.2 * std::log(nt / L));
        b.barNuLow = std::min(b.barNu, std::max(b.barNuLow + 1e-4, moved));
    }
}
