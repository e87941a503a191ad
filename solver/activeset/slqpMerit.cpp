/*
 * slqpMerit.cpp -- l1 merit function, penalty parameter and trust radii.
 */
#include "activeset/slqpMerit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/slqpEval.h"
#include "activeset/slqpPending.h"
#include "state/slqpState.h"

namespace {

// Measures steps against the l1 merit function and adapts the penalty and the radii to the
// outcome. The actual and predicted reductions use the same row convention, equalities first and
// then inequalities v >= 0, so they can be compared. slqpPenaltyStreak counts calls in which nu,
// held in ctx->stepRadius, is far above the multipliers; slqpUpdatePenalty acts on that count or
// on a request for an increase, and clears both. The trust region update works on the radii passed
// in, while slqpResetRadii writes those in the state.
constexpr double kEps = 2.220446049250313e-16;

// With mE = 1, mI = 2 and v = (-2, 3, -1) the result is 2 + 0 + 1 = 3.
double rowsInfeasibility(int32_t mE, int32_t mI, const double *v)
{
    double h = 0.0;
    for (int32_t i = 0; i < mE; ++i) h += std::fabs(v[i]);
    for (int32_t i = mE; i < mE + mI; ++i) h += std::max(0.0, -v[i]);
    return h;
}

/* out = J d over the active-set rows. */
void jacTimes(const ZLV_context *ctx, const double *d, double *out)
{
    const ZLV_slqp_state &s = ctx->slqp;
    // The products are accumulated, so out must start at zero; rows without entries then stay
    // zero.
    std::fill(out, out + s.slqpNumRows, 0.0);
    for (int64_t k = 0; k < s.slqpJacNnz; ++k)
        out[s.slqpJacRowsOne[k] - 1] += s.slqpJacValues[k] * d[s.slqpJacColsOne[k] - 1];
}

} // namespace

double slqpActualReduction(int32_t mE, int32_t mI, const double *v, const double *w, double nu, double f,
                           double fTrial, double *dh)
{
    // Positive when w is less infeasible than v. With nu = 10, h falling from 0.5 to 0.2 and f
    // rising from 4 to 5, the reduction is 3 - 1 = 2. The change handed back in dh is not
    // multiplied by nu.
    const double change = rowsInfeasibility(mE, mI, v) - rowsInfeasibility(mE, mI, w);
    if (dh != nullptr) *dh = change;
    return nu * change + f - fTrial;
}

int slqpPredictedReduction(ZLV_context *ctx, double nu, const double *d, const double *c, double *pred, double *Hd,
                           double *Jd)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mE = ctx->numEqCons, mAS = s.slqpNumRows;
    if (slqpHessVec(ctx, 7, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows, ctx->pre_hessRowStart,
                    ctx->pre_hessIndexCols, s.slqpX, s.slqpLambda, d, Hd) != 0)
        return 1;
    double gd = 0.0, dHd = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        gd += s.slqpGrad[j] * d[j];
        dHd += d[j] * Hd[j];
    }
    // Decrease of the quadratic objective model. Normally a negative dh counts as zero and the
    // prediction is held at kEps or more, so it stays positive: q = -5, nu = 10 and dh = 0.3 give
    // kEps, not -2. With slqpSkipLp the raw value -2 is returned.
    const double q = -gd - 0.5 * dHd;
    jacTimes(ctx, d, Jd);
    double dh = 0.0, after = 0.0;
    for (int32_t i = 0; i < mAS; ++i) {
        const double r = c[i] + Jd[i];
        const double before = i < mE ? std::fabs(c[i]) : std::max(0.0, -c[i]);
        const double now = i < mE ? std::fabs(r) : std::max(0.0, -r);
        dh += before - now;
        after += now;
    }
    *pred = s.slqpSkipLp ? q + nu * dh : std::max(kEps, q + nu * std::max(0.0, dh));
    // An absolute limit on the sum over the rows, not scaled by their number.
    s.slqpStepLinFeasible = after <= 1e-6 ? 1 : 0;
    return 0;
}

double slqpMeritSlope(ZLV_context *ctx, const double *d, double *Jd, double nu)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mE = ctx->numEqCons, mAS = s.slqpNumRows;
    jacTimes(ctx, d, Jd);
    double gd = 0.0;
    for (int32_t j = 0; j < n; ++j) gd += s.slqpGrad[j] * d[j];
    double sum = 0.0;
    // Each row adds the slope of its own violation, with the kink at c = 0 taken one-sided: an
    // equality adds |a|, an inequality adds only a move into violation. With mE = 1, c = (0, -1,
    // 2) and a = (-3, -4, -5) the sum is 3 + 4 + 0 = 7.
    for (int32_t i = 0; i < mAS; ++i) {
        const double c = s.slqpConValues[i], a = Jd[i];
        if (i < mE) sum += c > 0.0 ? a : (c < 0.0 ? -a : std::fabs(a));
        else if (c < 0.0) sum += -a;
        else if (c == 0.0) sum += std::max(0.0, -a);
    }
    return gd + nu * sum;
}

void slqpPenaltyStreak(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const double nu = ctx->stepRadius;
    if (nu > s.slqpPenaltyAtIterStart) {
        s.slqpPenaltyIncrease = 0;
        s.slqpPenaltyLowStreak = 0;
    }
    // The 1e-8 keeps the threshold positive for zero multipliers. With a norm of 0.5, nu must
    // exceed about 50 to count.
    if (nu > 100.0 * (s.slqpMultNorm + 1e-8) && s.slqpPenaltyDecreases < s.slqpMaxPenaltyDecreases)
        s.slqpPenaltyLowStreak++;
    else
        s.slqpPenaltyLowStreak = 0;
}

int slqpUpdatePenalty(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    // An accepted step at an infeasible point cancels a pending decrease.
    if (s.slqpStepAccepted && !ctx->solFeasible) s.slqpPenaltyLowStreak = 0;
    const bool request = s.slqpPenaltyIncrease != 0;
    const bool lower = s.slqpPenaltyLowStreak >= 5;
    if (!request && !lower) return 0;
    double value;
    // An increase wins over a decrease when both are due. A decrease sets nu just above the
    // multipliers, a norm of 0.5 giving about 0.6, and uses up one of the allowed decreases.
    if (request) {
        value = 10.0 * ctx->stepRadius;
    } else {
        value = 1.2 * (s.slqpMultNorm + 1e-8);
        s.slqpPenaltyDecreases++;
    }
    ctx->stepRadius = std::min(value, s.slqpPenaltyMax);
    s.slqpPenaltyIncrease = 0;
    // Another decrease needs five new counts in a row.
    s.slqpPenaltyLowStreak = 0;
    return 1;
}

void slqpUpdateTrustRegion(ZLV_context *ctx, int stepAccept, int skipLp, double ratio, double dNorm2,
                           double dNormInf, double dCauchyNorm, double *lpRadius, double *Delta, double alphaLp,
                           double dIntNorm, double *intRadius)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const bool misqp = s.slqpMisqpMode != 0;
    // MISQP measures the step in the infinity norm, the other modes in the 2-norm.
    const double dn = misqp ? dNormInf : dNorm2;
    const double r0 = *lpRadius;
    // A rejected step halves the smaller of radius and step length: Delta = 4 and a step of 3 give
    // 1.5. The LP radius drops to half the step's infinity norm, but not below a tenth of its old
    // value.
    if (!stepAccept) {
        *Delta = 0.5 * std::min(*Delta, dn);
        if (misqp) *intRadius = std::floor(0.5 * std::min(*intRadius, dIntNorm));
        *lpRadius = std::max(std::min(r0, 0.5 * dNormInf), 0.1 * r0);
        return;
    }
    // Here Delta follows the step length whatever the ratio, so it can shrink even after
    // acceptance.
    if (ctx->algorithmInUse == 4 && s.slqpIqpActive && !misqp) {
        *Delta = std::min(2.0 * dn, DBL_MAX);
    } else {
        // A ratio of 0.9 or more allows seven step lengths, 0.3 or more allows two, and a lower
        // one leaves Delta as it is; this branch does not shrink it.
        if (ratio >= 0.9) {
            *Delta = std::max(*Delta, 7.0 * dn);
            if (misqp) *intRadius = std::max(*intRadius, 7.0 * dIntNorm);
        } else if (ratio >= 0.3) {
            *Delta = std::max(*Delta, 2.0 * dn);
            if (misqp) *intRadius = std::max(*intRadius, 2.0 * dIntNorm);
        }
        *Delta = std::min(*Delta, DBL_MAX);
        // Kept whole and at least 1, so that an integer variable can still move by one unit.
        if (misqp) *intRadius = std::max(std::min(std::floor(*intRadius), DBL_MAX), 1.0);
    }
    double r = std::max(1.2 * std::max(dNormInf, dCauchyNorm), 0.1 * r0);
    // A shortened LP step (alphaLp below 1) forbids growth unless the LP was skipped; otherwise
    // growth is limited to sevenfold.
    r = std::min(r, alphaLp < 1.0 && !skipLp ? r0 : 7.0 * r0);
    *lpRadius = r;
}

void slqpResetRadii(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    // The max with 1 avoids dividing by zero below when no variables are left.
    const double rootN = std::sqrt(static_cast<double>(std::max(ctx->pre_n, 1)));
    s.slqpTrustRadius = rootN * ctx->delta;
    s.slqpIntTrustRadius = s.slqpIntTrustRadiusUsed = std::floor(s.slqpTrustRadius);
    // The division undoes the factor sqrt(n): with n = 16, delta = 1 and a ratio of 0.8, Delta is
    // 4 and the LP radius 0.8.
    s.slqpLpTrustRadius = s.slqpLpRadiusRatio * s.slqpTrustRadius / rootN;
}
