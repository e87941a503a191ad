/*
 * barrierMu.cpp -- the barrier parameter: complementarity measures, floor,
 * fraction to the boundary, the adaptive and probing formulas, the start
 * value of a run, the value after the slack-shift phase, and the main
 * loop's update.
 */
#include "barrier/barrierMu.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierStepLength.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"

namespace {

constexpr double kMuLowest = 3e-16;
constexpr double kMuHighest = 1e16;

/* Walks the slacks of the barrier layout: f(position in the primal vector,
 * row of its multiplier). Inequality slacks first, then the bound slacks
 * (which follow the cone block). */
template <class F>
void forEachSlack(const ZLV_context *ctx, F f)
{
    // With 5 variables, 3 inequality slacks and a cone block of 4, the bound slacks start at
    // position 5 + 3 + 4 = 12. Their rows are offset separately, past the fixed rows, so position
    // and row must not be derived from each other.
    const ZLV_barrier_state &b = ctx->bar;
    for (int32_t k = 0; k < b.barNumIneqRows; ++k) f(b.barNumVars + k, b.barNumEqRows + k);
    const int32_t firstPos = b.barNumVars + b.barNumIneqRows + b.conesTotalDim;
    const int32_t firstRow = b.barFirstFixedRow + b.barNumFixedRows;
    for (int32_t j = 0; j < b.barNumBoundRows; ++j) f(firstPos + j, firstRow + j);
}

/* Keeps a new value near the previous one: within
 * [max(3e-16, min(1e-8 m0, m0^2)), min(1e16, max(sqrt(m0), 1e8 m0))], then
 * the floor and barMuMin. */
double safeguard(const ZLV_context *ctx, double mu, double m0)
{
    // For m0 = 0.1 the range is [1e-9, 1e7]. For m0 = 1e-10 the lower end is already 3e-16 and the
    // upper one 0.01. barMuMin is applied last and therefore wins even over the upper end.
    const double lo = std::max(kMuLowest, std::min(1e-8 * m0, m0 * m0));
    const double hi = std::min(kMuHighest, std::max(std::sqrt(m0), 1e8 * m0));
    mu = std::min(std::max(mu, lo), hi);
    return std::max(barrierMuFloor(ctx, mu), ctx->bar.barMuMin);
}

void setPower(ZLV_context *ctx)
{
    ctx->barMuPow04 = std::pow(ctx->bar.barMu, 0.4);
}

} // namespace

// Returns the sum of the slack-multiplier products and gives their minimum, maximum and mean
// through the pointers. Negative slacks or multipliers count as 0, so a point outside the bounds
// adds nothing rather than cancelling other products.
double complementarityMeasures(const ZLV_context *ctx, const double *x, const double *lambda, int32_t uncapped,
                               double *minOut, double *maxOut, double *avgOut)
{
    const ZLV_barrier_state &b = ctx->bar;
    double sum = 0.0, lo = DBL_MAX, hi = 0.0;
    int32_t pairs = 0;
    forEachSlack(ctx, [&](int32_t pos, int32_t row) {
        const double s = std::max(0.0, x[pos]);
        double p = s * std::max(0.0, lambda[row]);
        // Capping amounts to limiting the multiplier to 1: s = 1e-6 with multiplier 1e3 gives 1e-3
        // uncapped, but 1e-6 here.
        if (!uncapped) p = std::min(p, s);
        sum += p;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
        pairs++;
    });
    /* Each cone pair counts as one: s'z when both heads are positive. */
    const double *xc = x + b.barNumVars + b.barNumIneqRows, *zc = lambda + b.barNumEqRows + b.barNumIneqRows;
    for (int32_t i = 0; i < ctx->numCones; ++i) {
        const int32_t s0 = b.cone.coneStart[i], d = b.cone.coneDim[i];
        double p = 0.0;
        // A pair with a nonpositive head keeps p = 0, which pulls the minimum to 0 and makes the
        // point look badly centred.
        if (xc[s0] > 0.0 && zc[s0] > 0.0)
            for (int32_t k = 0; k < d; ++k) p += xc[s0 + k] * zc[s0 + k];
        if (!uncapped) p = std::min(p, std::max(0.0, xc[s0]));
        sum += p;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
        pairs++;
    }
    const int32_t count = b.barNumSlacks + ctx->numCones;
    // Without pairs lo still holds DBL_MAX, which must not reach the caller.
    if (pairs == 0) lo = 0.0;
    *minOut = std::max(lo, 0.0);
    *maxOut = std::max(hi, 0.0);
    sum = std::max(sum, 0.0);
    *avgOut = count > 0 ? sum / count : 0.0;
    return sum;
}

// The uncapped variant: the mu formulas need the full products, since a cap would hide large
// multipliers from the mean.
double complementarityStats(const ZLV_context *ctx, const double *x, const double *lambda, double *minOut,
                            double *maxOut, double *avgOut)
{
    return complementarityMeasures(ctx, x, lambda, 1, minOut, maxOut, avgOut);
}

double barrierMuFloor(const ZLV_context *ctx, double value)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t mode = ctx->hessoptInUse;
    const bool quasiNewtonPairs = ctx->numCompCons > 0 && (mode == 2 || mode == 3 || mode == 6);
    double floor = kMuLowest;
    // In these cases the floor is the constant 3e-16. Otherwise it follows the larger of the
    // stationarity error and residual norm: 0.005 gives 5e-9, anything above 0.01 gives 1e-8, so
    // mu cannot run far ahead of the other errors.
    if (!(ctx->barMuruleInUse == 1 || b.forcedMuDecreaseCount > 1 || quasiNewtonPairs)) {
        const double e = std::max(b.barStationarityError, b.barResidualNorm);
        floor = e > 0.01 ? 1e-8 : std::max(kMuLowest, std::min(1e-8, 1e-6 * e));
    }
    return std::max(value, floor);
}

double barrierFractionToBoundary(const ZLV_context *ctx, double mu)
{
    // With mu = 1e-4 and a KKT error of 1e-3 the result is 0.999; with mu = 0.1 it stays at 0.995.
    // The fraction approaches 1 only when both are small.
    return std::max(0.995, std::min(1.0 - mu, 1.0 - ctx->bar.kktErrorMeasure));
}

void barrierMuAdaptive(const ZLV_context *ctx, const double *x, const double *lambda, double *muOut, double muPrev)
{
    double lo = 0.0, hi = 0.0, avg = 0.0;
    complementarityStats(ctx, x, lambda, &lo, &hi, &avg);
    // xi is the smallest product over the mean, 1 when all are equal. A vanishing mean is treated
    // as centred, which avoids the division by zero.
    const double xi = std::fabs(avg) < 1e-15 ? 1.0 : lo / avg;
    // xi = 0.1 gives sigma = 0.05 * 0.9 / 0.1 = 0.45 and a raw mu of about 0.009 avg. Poor
    // centring reaches the cap 2 and 0.8 avg, while xi = 1 gives 0 and leaves the value to the
    // lower end of safeguard.
    const double sigma = std::fabs(xi) < 1e-15 ? 2.0 : std::min(2.0, 0.05 * (1.0 - xi) / xi);
    *muOut = safeguard(ctx, 0.1 * sigma * sigma * sigma * avg, muPrev);
}

// Picks mu from how far a full trial step would reduce complementarity. currentSum has to be the
// uncapped sum at x and lambda, as it is compared with an uncapped one. xWork and lambdaWork are
// overwritten and need barNumPrimal and barNumRows entries. The result goes to barMuTarget and
// targetOut; barMu itself is not changed.
void barrierMuProbe(ZLV_context *ctx, double currentSum, const double *x, const double *lambda, const double *step,
                    const double *lambdaStep, double *targetOut, double *xWork, double *lambdaWork, double muPrev,
                    double *alphaPOut, double *alphaDOut)
{
    ZLV_barrier_state &b = ctx->bar;
    double alphaMin = 1.0, aP = 1.0, aD = 1.0;
    barrierStepLengths(ctx, x, step, lambda, lambdaStep, &alphaMin, 1.0, &aP, &aD, nullptr, nullptr);
    *alphaPOut = aP;
    *alphaDOut = aD;

    /* The trial point of the affine step: slacks move in ratio form and
     * stay at or above 0; multipliers of slack rows likewise. */
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    for (int32_t i = 0; i < P; ++i) xWork[i] = x[i] + aP * step[i];
    for (int32_t r = 0; r < R; ++r) lambdaWork[r] = lambda[r] + aD * lambdaStep[r];
    forEachSlack(ctx, [&](int32_t pos, int32_t row) {
        // Replaces the additive value the loop above wrote. A slack of 0.5 with step -0.9 and aP =
        // 1 becomes 0.05, not -0.4.
        xWork[pos] = std::max(0.0, x[pos] * (1.0 + aP * step[pos]));
        lambdaWork[row] = std::max(0.0, lambdaWork[row]);
    });
    /* Cone blocks move additively; those outside their cone go onto its
     * boundary. */
    if (ctx->numCones > 0) {
        SOConeSetInfeasibleToZero(ctx, xWork + b.barNumVars + b.barNumIneqRows);
        SOConeSetInfeasibleToZero(ctx, lambdaWork + b.barNumEqRows + b.barNumIneqRows);
    }

    double target = 0.0;
    const int32_t count = b.barNumSlacks + ctx->numCones;
    if (currentSum > 0.0 && count > 0) {
        double lo = 0.0, hi = 0.0, avg = 0.0;
        const double affineSum = complementarityStats(ctx, xWork, lambdaWork, &lo, &hi, &avg);
        const double r = affineSum / currentSum;
        // The current mean times the cubed reduction: a sum of 1 over 10 pairs that falls to 0.1
        // gives 0.1 * 0.001 = 1e-4. A step that achieves little keeps the target near the current
        // mean.
        target = currentSum * r * r * r / count;
    }
    target = safeguard(ctx, target, muPrev);
    b.barMuTarget = target;
    *targetOut = target;
}

void barrierMuInit(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    // Without slacks or cones there is no barrier term, but barMuStep stays positive: at 0 the
    // test barResidualNorm < 1000 * barMuStep in barrierMeritPredict could never hold.
    if (b.barNumSlacks + b.conesTotalDim == 0) {
        b.barMu = 0.0;
        b.barMuStep = std::min(ctx->opttol, ctx->feastol);
    } else {
        b.barMu = ctx->barInitmuInUse;
        /* A rerun continues from the value the switch saved for its state. */
        if (b.isRerun) {
            if (ctx->barSwitchState == 5) b.barMu = b.savedBarMuBack;
            else if (ctx->barSwitchState == 4 && b.switchesToFeas > 0) b.barMu = b.savedBarMu;
        }
        b.barMuStep = b.barMu;
    }
    b.barMuPrev = b.barMu;
    setPower(ctx);
}

void barrierMuInitSwitch(ZLV_context *ctx, double cNormInf)
{
    ZLV_barrier_state &b = ctx->bar;
    // The constraint norm can lift the start value: a saved 1e-4 with a norm of 2 starts at 2.
    double mu = barrierMuFloor(ctx, std::max(b.savedBarMu, cNormInf));
    mu = std::min(std::max(mu, kMuLowest), kMuHighest);
    b.barMu = mu;
    b.barMuPrev = mu;
    b.barMuStep = mu;
    setPower(ctx);
}

void barrierMuAfterShift(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows, nV = b.barNumVars;

    /* r = gradient on the variables (0 on slacks and cones) - J' lambda. */
    ZlvScopedDoubles r;
    // At least one entry is requested so that an empty problem does not ask for a zero-length
    // array.
    allocDoubleArray(ctx, &r.p, static_cast<uint64_t>(std::max(P, 1)));
    for (int32_t i = 0; i < P; ++i) r.p[i] = i < nV ? b.barGrad[i] : 0.0;
    for (int64_t k = 0; k < b.barNnzBudget; ++k) {
        // Entries whose row or column lies outside the problem are skipped, so unused places in
        // the triplet arrays may carry such indices.
        const int32_t row = b.barJacRow[k], col = b.barJacCol[k];
        if (row >= 0 && row < R && col >= 0 && col < P) r.p[col] -= b.barJac[k] * b.barLambda[row];
    }
    double g = 0.0;
    for (int32_t j = 0; j < nV; ++j) g = std::max(g, std::fabs(r.p[j]));
    double a = 0.0;
    const int32_t count = b.barNumSlacks + ctx->numCones;
    if (count > 0) {
        double sum = 0.0;
        // Slack entries of r are taken as they are, whereas each cone block below is first
        // multiplied with its cone slack and counts once.
        forEachSlack(ctx, [&](int32_t pos, int32_t) { sum += std::fabs(r.p[pos]); });
        const double *xc = ctx->barPrimalWork + b.barNumVars + b.barNumIneqRows;
        const double *rc = r.p + b.barNumVars + b.barNumIneqRows;
        for (int32_t i = 0; i < ctx->numCones; ++i) {
            double dot = 0.0;
            for (int32_t k = b.cone.coneStart[i]; k < b.cone.coneStart[i + 1]; ++k) dot += rc[k] * xc[k];
            sum += std::fabs(dot);
        }
        a = sum / count;
    }
    // With a = 0.2, g = 3 and a residual of 1, barMu becomes 3 and barMuStep 0.3. If
    // barrierStepDirect gave up the shift and set barInitptInUse to 2, the old barMu is kept and
    // only the floors apply.
    if (ctx->barInitptInUse == 1) b.barMu = std::max(std::max(a, g), b.barResidualNorm);
    b.barMu = std::max(barrierMuFloor(ctx, b.barMu), b.barMuMin);
    b.barMuStep = 0.1 * b.barMu;
}

void barrierMuUpdate(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (ctx->barStartPointStep) {
        barrierMuAfterShift(ctx);
        // Cleared so that the slack shift happens once: later calls use the regular rules, and
        // barrierStepDirect no longer returns Shift.
        ctx->barStartPointStep = 0;
        b.barMuPrev = b.barMu;
        return;
    }
    double mu = b.barMu;
    if (b.forcedMuDecreaseCount > 1 || b.barRefineCount > 0) {
        b.barMuPrev = b.barMu;
        // This value survives the floor below because barrierMuFloor also drops to 3e-16 after
        // repeated forced decreases and under rule 1, which startRefinement selects. barMuMin may
        // still raise it.
        mu = kMuLowest;
    } else if (ctx->barMuruleInUse == 1 || (ctx->barStalled && b.barStalledCount > 1)) {
        b.barMuPrev = b.barMu;
        // From 0.1 this goes to 0.02 if the subproblem took more than two iterations and to 0.001
        // otherwise, so easy subproblems are followed by a bolder cut.
        mu = b.barItersSinceMu > 2 ? 0.2 * b.barMu : 0.01 * b.barMu;
    } else if (ctx->barStalled && b.barStalledCount == 1) {
        double lo = 0.0, hi = 0.0, avg = 0.0;
        complementarityStats(ctx, ctx->barPrimalWork, b.barLambda, &lo, &hi, &avg);
        // The first stall resets mu from the point itself instead of scaling the old value, so mu
        // may also rise: a mean of 1e-3 and an error of 5e-4 give 4e-4.
        mu = std::min(std::max(0.8 * std::min(avg, b.optComplError), kMuLowest), kMuHighest);
    } else if (ctx->barMuruleInUse == 2) {
        b.barMuPrev = b.barMu;
        barrierMuAdaptive(ctx, ctx->barPrimalWork, b.barLambda, &mu, b.barMuPrev);
    }
    /* Rules 3 to 6 leave mu to the direct step. */
    mu = std::max(barrierMuFloor(ctx, mu), b.barMuMin);
    b.barMu = mu;
    b.barMuStep = mu;
    setPower(ctx);
    // Needs the final mu, after the floors, since the fraction is derived from it.
    b.barTau = barrierFractionToBoundary(ctx, mu);
}
