/*
 * slqpMultipliers.cpp -- least-squares multiplier estimates and the
 * conversion of multipliers between the row layout of the active set and
 * the internal problem's layout.
 */
#include "activeset/slqpMultipliers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "activeset/slqpLinsys.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "linalg/zlvQR.h"
#include "state/slqpState.h"

namespace {

// These codes serve both as constraint types and as bound classes. In the row layout kLower,
// kUpper and kFixed take one row each, while kBoth takes two adjacent rows, the lower side first.
// Fixed rows come before all inequality rows.
enum { kFree = 0, kLower = 1, kUpper = 2, kBoth = 3, kFixed = 4 };

} // namespace

// The solver returns the multipliers packed by working position, behind the first n entries of the
// work array. They are scattered into slqpLambda, clipped, and then searched for the largest. Rows
// and bounds outside the working set keep the 0 of the initial fill.
double slqpLsqMultipliers(ZLV_context *ctx, double tol, int32_t *index)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mAS = s.slqpNumRows, mE = ctx->numEqCons, mw = s.slqpNumWorking;
    const bool timed = ctx->debug == 1 && ctx->timers != nullptr;
    if (timed) startTimer(ctx->timers, 13);
    std::fill(s.slqpLambda, s.slqpLambda + mAS + n, 0.0);

    // The array must hold both the full system dimension and the n + mw entries used here.
    // Everything behind the gradient stays zero, because the constraint block of the right-hand
    // side is zero in the least-squares system.
    const int64_t order = std::max<int64_t>(s.slqpSysDim, static_cast<int64_t>(n) + mw);
    allocDoubleArray(ctx, &s.slqpLsqWork, static_cast<uint64_t>(std::max<int64_t>(order, 1)));
    double *w = s.slqpLsqWork;
    std::fill(w, w + order, 0.0);
    std::memcpy(w, s.slqpModelGrad, sizeof(double) * static_cast<size_t>(n));
    if (mw > 0) {
        if (ctx->linsolverInUse == 3)
            solveLeastSquaresQR(ctx, n, mw, s.slqpWorkQrRank, s.slqpWorkJacDense, n, s.slqpWorkQrPivots,
                                s.slqpWorkQrTau, s.slqpWorkQrWork, static_cast<int32_t>(s.slqpDenseWorkLen), w,
                                w + n);
        else
            slqpAUGsolve(ctx, w, 5);
    }

    /* Working positions follow row order and then the bounds in variable
     * order, so the solution scatters in that order. */
    const double *mu = w + n;
    // With mAS = 3, rows 0 and 2 and the bound of variable 1 working, mu[0], mu[1] and mu[2] go to
    // slqpLambda[0], [2] and [4]. The test k < mw keeps the reads inside the solution.
    int32_t k = 0;
    for (int32_t i = 0; i < mAS && k < mw; ++i)
        if (s.slqpWorkRows[i] > 0) s.slqpLambda[i] = mu[k++];
    for (int32_t j = 0; j < n && k < mw; ++j)
        if (s.slqpBoundWorkSet[j] != 0) s.slqpLambda[mAS + j] = mu[k++];

    // The first mE rows are equalities, whose multipliers may have either sign. Values from -tol
    // up to 0 are left as they are.
    for (int32_t i = mE; i < mAS; ++i)
        if (s.slqpLambda[i] < -tol) s.slqpLambda[i] = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t st = s.slqpBoundWorkSet[j];
        if (st != 2 && st != -2 && s.slqpLambda[mAS + j] < -tol) s.slqpLambda[mAS + j] = 0.0;
    }

    double largest = 0.0;
    int32_t at = 0;
    // The strict comparison keeps the first of equal magnitudes. The index runs over rows and then
    // bounds, so at >= mAS means the bound of variable at - mAS.
    for (int32_t i = 0; i < mAS + n; ++i)
        if (std::fabs(s.slqpLambda[i]) > largest) {
            largest = std::fabs(s.slqpLambda[i]);
            at = i;
        }
    s.slqpMultNorm = largest;
    if (index != nullptr) *index = at;
    if (timed) stopTimer(ctx->timers, 13);
    return largest;
}

void slqpExportMultipliers(ZLV_context *ctx, const double *x, int usePenalty, double nu, const double *lambdaAS,
                           const int32_t *violated, const int32_t *boundWork, const double *rowDuals,
                           const double *redCosts, double *lambdaInternal, double *lambdaPlain, double *lambdaLp)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const int32_t m = ctx->pre_m, n = ctx->pre_n, mAS = s.slqpNumRows;
    const double penalty = usePenalty ? nu : 0.0;
    std::fill(lambdaInternal, lambdaInternal + m, 0.0);
    for (int32_t i = 0; i < m; ++i) {
        const int32_t type = ctx->conType[i];
        // slqpConRow counts from 1. A type without a row gets -1, which the default branch never
        // uses as an index.
        const int32_t r = type >= kLower && type <= kFixed ? s.slqpConRow[i] - 1 : -1;
        switch (type) {
        case kFixed: {
            const int32_t v = violated[r];
            // The sign of the violated mark picks the side: with nu = 10, a mark of -1 gives -10.
            // Without usePenalty the penalty is 0, so a marked row exports 0 here and its estimate
            // only in lambdaPlain.
            lambdaInternal[i] = v == 1 ? penalty : v == -1 ? -penalty : -lambdaAS[r];
            lambdaPlain[i] = -lambdaAS[r];
            lambdaLp[i] = -rowDuals[r];
            break;
        }
        case kLower:
            lambdaInternal[i] = violated[r] == 1 ? -penalty : -lambdaAS[r];
            lambdaPlain[i] = -lambdaAS[r];
            // The LP value is clipped to the sign of a lower side: a row dual of 2 gives -2, a row
            // dual of -1 gives 0.
            lambdaLp[i] = std::min(0.0, -rowDuals[r]);
            break;
        case kUpper:
            lambdaInternal[i] = violated[r] == 1 ? penalty : lambdaAS[r];
            lambdaPlain[i] = lambdaAS[r];
            lambdaLp[i] = std::max(0.0, rowDuals[r]);
            break;
        case kBoth: {
            const bool lowerViolated = violated[r] != 0, upperViolated = violated[r + 1] != 0;
            if (lowerViolated) lambdaInternal[i] = -penalty;
            else if (upperViolated) lambdaInternal[i] = penalty;
            else lambdaInternal[i] = lambdaAS[r + 1] - lambdaAS[r];
            lambdaPlain[i] = lambdaAS[r + 1] - lambdaAS[r];
            // A range may hold at either side, so the difference is not clipped.
            lambdaLp[i] = rowDuals[r + 1] - rowDuals[r];
            break;
        }
        default:
            if (ctx->debug == 1) printMessage(ctx, "Bad value for conType\n");
            break;
        }
    }

    const double *lo = ctx->pre_xLoBnds, *up = ctx->pre_xUpBnds;
    for (int32_t j = 0; j < n; ++j) {
        const double b = lambdaAS[mAS + j], rc = redCosts[j];
        double internal = 0.0, lp = 0.0;
        // Negative states are lower bounds and positive ones upper bounds. States of magnitude 2
        // keep the reduced cost unclipped, as a fixed variable may push either way.
        switch (boundWork[j]) {
        case -1: internal = -b; lp = std::min(0.0, -rc); break;
        case -2: internal = -b; lp = -rc; break;
        case 1: internal = b; lp = std::max(0.0, -rc); break;
        case 2: internal = b; lp = -rc; break;
        default:
            // A bound outside the working set exports 0, but the LP may still have a reduced cost
            // for it, so the bound class decides which sign is allowed.
            switch (ctx->pre_xBndClass[j]) {
            case kLower: lp = std::min(0.0, -rc); break;
            case kUpper: lp = std::max(0.0, -rc); break;
            case kBoth:
                // The nearer bound decides, ties going to the lower one: x = 3 in [0, 10] counts
                // as lower.
                lp = std::fabs(x[j] - lo[j]) <= std::fabs(up[j] - x[j]) ? std::min(0.0, -rc) : std::max(0.0, -rc);
                break;
            case kFixed: lp = -rc; break;
            default: break;
            }
            break;
        }
        lambdaInternal[m + j] = internal;
        lambdaPlain[m + j] = internal;
        lambdaLp[m + j] = lp;
    }
}

void slqpImportMultipliers(ZLV_context *ctx, const double *lambdaInternal, double *lambdaAS)
{
    const int32_t m = ctx->pre_m;
    int32_t row = 0;
    // Equality rows must come first, hence two passes. Types kUpper, kFixed, kBoth with
    // multipliers 2, -5, 4 give the rows 5, 2, -2, 2.
    for (int32_t i = 0; i < m; ++i)
        if (ctx->conType[i] == kFixed) lambdaAS[row++] = -lambdaInternal[i];
    for (int32_t i = 0; i < m; ++i) {
        const int32_t type = ctx->conType[i];
        const double l = lambdaInternal[i];
        switch (type) {
        case kFixed: break;
        case kLower: lambdaAS[row++] = -l; break;
        case kUpper: lambdaAS[row++] = l; break;
        case kBoth:
            // The halves are chosen so that upper minus lower, as the export forms it, gives l
            // again: 2 - (-2) = 4.
            lambdaAS[row++] = -0.5 * l;
            lambdaAS[row++] = 0.5 * l;
            break;
        default:
            if (ctx->debug == 1) printMessage(ctx, "Bad value for kc->conType[%d]=%d\n", i, type);
            break;
        }
    }
}
