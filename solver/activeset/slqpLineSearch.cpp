/*
 * slqpLineSearch.cpp -- the searches along the EQP direction from the
 * Cauchy point (the bound fraction tauEQP, the model line search and its
 * projected form) and the step-length rule of the SQP merit backtracking.
 */
#include "activeset/slqpEqp.h"

#include <algorithm>
#include <cmath>

#include "activeset/slqpStep.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "linalg/zlvErrorMeasures.h"
#include "state/slqpState.h"

namespace {

// Step lengths are settled in two places. For the EQP direction, slqpComputeTauEQP must run first:
// it stores slqpTauEqp, which slqpEQPlineSearch reads to choose between the projected and the
// plain model search, and the caller sets slqpEqpFraction as the first trial length.
// slqpBacktrackAlpha is separate: it shortens a rejected QP step and keeps its history in the
// caller's variables.
constexpr double kTinyAlpha = 2e-16;
// Enough to reach 1 from a tiny start: one trial lifts alpha to 1e-8 and 27 doublings follow.
constexpr int kMaxEnlargeTrials = 29;

struct Trial {
    double alpha, q, theta;
};

} // namespace

void slqpComputeTauEQP(ZLV_context *ctx, const double *dC, const double *dir, const double *x, const double *lo,
                       const double *up, double *tau, const int32_t *boundWork, int computed)
{
    double t = 1.0;
    if (computed) {
        const double tol = ctx->slqp.slqpActiveTol;
        for (int32_t j = 0; j < ctx->pre_n; ++j) {
            // Variables in the working set do not limit the fraction.
            if (boundWork[j] != 0) continue;
            const double base = x[j] + dC[j];
            // The tolerance only decides whether a bound counts as crossed; the ratio goes to the
            // bound itself. With base 0.5, dir 1 and up 1, t becomes 0.5. A base already past its
            // bound gives 0, not a negative fraction.
            if (dir[j] > 0.0 && base + dir[j] > up[j] + tol)
                t = std::min(t, std::max(0.0, (up[j] - base) / dir[j]));
            else if (dir[j] < 0.0 && base + dir[j] < lo[j] - tol)
                t = std::min(t, std::max(0.0, (lo[j] - base) / dir[j]));
        }
        if (t < 0.0) {
            t = 0.0;
            if (ctx->debug == 1) printMessage(ctx, "%s", "ERROR: Bad value for tauEQP\n");
        }
    }
    *tau = t;
    ctx->slqp.slqpTauEqp = t;
}

int slqpProjectedLineSearch(ZLV_context *ctx, double *alphaOut)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    allocDoubleArray(ctx, &s.slqpEqpRhs, static_cast<uint64_t>(std::max<int64_t>(
                                              std::max<int64_t>(n, static_cast<int64_t>(n) + s.slqpNumWorking), 1)));
    double *E = s.slqpEqpRhs;
    // With f at 0 the slope term vanishes, so acceptance means q no larger than at the Cauchy
    // point.
    const double q0 = s.slqpQuadModelLp, f = 0.0;
    int k = 0;
    /* One trial at alpha: the segment from the Cauchy point projected on
     * the box; q, theta and g.E of it. */
    auto trial = [&](double alpha, Trial *t, double *gE) -> int {
        double g = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            const double dc = s.slqpCauchyPoint[j], x = s.slqpX[j];
            // Clipping componentwise keeps x + E inside the box while unblocked variables continue
            // to move, so alpha may exceed tauEQP.
            const double step = std::max(std::min(alpha * s.slqpEqpDir[j], ctx->pre_xUpBnds[j] - x - dc),
                                         ctx->pre_xLoBnds[j] - x - dc);
            E[j] = dc + step;
            g += s.slqpGrad[j] * E[j];
        }
        double lin = 0.0, q = 0.0, theta = 0.0;
        if (slqpPenaltyModel(ctx, E, &lin, &q, &theta) != 0) return 1;
        s.slqpLinModelLp = lin;
        // Overwritten by every trial, hence each successful exit below stores the q of the length
        // it returns.
        s.slqpQuadModelEqp = q;
        *t = Trial{alpha, q, theta};
        *gE = g;
        ++k;
        return 0;
    };

    Trial cur{}, best{};
    double gE = 0.0;
    double alpha = s.slqpEqpFraction;
    if (trial(alpha, &cur, &gE) != 0) return 1;
    // Enlarging is tried only when the first trial strictly improves on the Cauchy point.
    if (cur.q < q0 - f * std::max(0.0, -gE) && s.slqpTauEqp < 1.0) {
        best = cur;
        while (cur.q <= best.q && cur.alpha < 1.0 && cur.theta <= std::max(1e-8, best.theta) &&
               k <= kMaxEnlargeTrials) {
            best = cur;
            // Alpha doubles up to 1: 0.3, 0.6, 1.
            alpha = std::max(1e-8, std::min(1.0, 2.0 * cur.alpha));
            if (trial(alpha, &cur, &gE) != 0) return 1;
        }
        // The last trial may have ended the loop by raising q or theta; then the one before it is
        // returned.
        const Trial &kept = cur.q <= best.q && cur.theta <= std::max(1e-8, best.theta) ? cur : best;
        *alphaOut = kept.alpha;
        s.slqpQuadModelEqp = kept.q;
        return 0;
    }
    for (;;) {
        const bool ok = cur.q <= q0 - f * std::max(0.0, -gE);
        if (ok && cur.alpha >= kTinyAlpha) {
            *alphaOut = cur.alpha;
            s.slqpQuadModelEqp = cur.q;
            return 0;
        }
        // Halving from 1 ends after at most 53 cuts, with a zero step and the Cauchy value q0. A
        // NaN q fails every comparison and ends here too.
        if (cur.alpha < kTinyAlpha) {
            *alphaOut = 0.0;
            s.slqpQuadModelEqp = q0;
            return 0;
        }
        if (trial(0.5 * cur.alpha, &cur, &gE) != 0) return 1;
    }
}

int slqpEQPlineSearch(ZLV_context *ctx, double *alpha)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpLsDecreaseFactor = 0.0;
    const bool timed = ctx->debug == 1 && ctx->timers != nullptr;
    if (timed) startTimer(ctx->timers, 22);
    int rc;
    if (s.slqpTauEqp < 1.0) {
        rc = slqpProjectedLineSearch(ctx, alpha);
    } else {
        rc = slqpModelLineSearch(ctx, s.slqpCauchyPoint, s.slqpEqpDir, s.slqpQuadModelLp, 0.0, s.slqpEqpFraction,
                                 alpha, &s.slqpQuadModelEqp, 0);
    }
    // Both branches return through here, so the timer is stopped on failure as well.
    if (timed) stopTimer(ctx->timers, 22);
    if (rc == 0 && ctx->debug == 1 && s.slqpQuadModelLp < s.slqpQuadModelEqp)
        printMessage(ctx, "Bad EQP line search. qCauchy=%g, qd=%g\n", s.slqpQuadModelLp, s.slqpQuadModelEqp);
    return rc;
}

void slqpBacktrackAlpha(ZLV_context *ctx, int rule, int lastStepKind, double *phiPrev, double *alphaCur,
                        double *alphaPrev, double Delta, double dNorm, double phi0, double dphi0, double phiAlpha,
                        int32_t *count, double *firstFactor, double *alpha)
{
    (void)ctx;
    *count += 1;
    const double a = *alphaCur;
    double next;
    // The first cut has no earlier trial to interpolate with. After a step of kind 1 it aims at
    // the trust radius: Delta 1 and dNorm 4 give 0.25, while a longer radius still gives 0.5.
    if (*count == 1) {
        const double factor = lastStepKind == 1 && dNorm > 0.0 ? std::min(0.5, Delta / dNorm) : 0.5;
        *firstFactor = factor;
        next = factor * a;
    } else if (rule == 2) {
        // Needs the merit values of two trials, which is why phiPrev and alphaPrev are saved at
        // every call.
        next = cubicInterpolationStep(dphi0, phi0, phiAlpha, a, *phiPrev, *alphaPrev);
    } else {
        next = 0.5 * a;
    }
    *alphaPrev = a;
    *phiPrev = phiAlpha;
    *alphaCur = next;
    *alpha = next;
}
