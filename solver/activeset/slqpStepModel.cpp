/*
 * slqpStepModel.cpp -- the penalty model, its backtracking line search and
 * the Cauchy step along the LP step.
 */
#include "activeset/slqpStep.h"

#include <algorithm>
#include <cmath>

#include "activeset/slqpEval.h"
#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"
#include "state/slqpState.h"

namespace {

// Keeps allocation requests at one entry or more when there are no variables or rows.
uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

/* Three work vectors of n entries and two of mAS entries. */
void workArrays(ZLV_context *ctx, double **vecs, double **rows)
{
    ZLV_slqp_state &s = ctx->slqp;
    // These arrays live in the state and are shared by slqpPenaltyModel and slqpModelLineSearch,
    // so nothing left in them may be relied on across calls.
    allocDoubleArray(ctx, &s.slqpStepWork, atLeastOne(3 * static_cast<int64_t>(ctx->pre_n)));
    allocDoubleArray(ctx, &s.slqpRowWork, atLeastOne(2 * static_cast<int64_t>(s.slqpNumRows)));
    *vecs = s.slqpStepWork;
    *rows = s.slqpRowWork;
}

// Both callers turn a nonzero result into a return of 1 before writing any of their output
// arguments.
int hessVec(ZLV_context *ctx, const double *v, double *Hv)
{
    const ZLV_slqp_state &s = ctx->slqp;
    return slqpHessVec(ctx, 7, ctx->pre_n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows,
                       ctx->pre_hessRowStart, ctx->pre_hessIndexCols, s.slqpX, s.slqpLambda, v, Hv);
}

/* out = base + J d over the active-set rows (base may be NULL for 0). */
void linearisedRows(const ZLV_context *ctx, const double *base, const double *d, double *out)
{
    const ZLV_slqp_state &s = ctx->slqp;
    for (int32_t i = 0; i < s.slqpNumRows; ++i) out[i] = base != nullptr ? base[i] : 0.0;
    // The Jacobian triplets carry 1-based indices. out is built up by addition, so it must not
    // overlap d.
    for (int64_t k = 0; k < s.slqpJacNnz; ++k)
        out[s.slqpJacRowsOne[k] - 1] += s.slqpJacValues[k] * d[s.slqpJacColsOne[k] - 1];
}

// The first numEqCons rows count with either sign, the others only when negative: with one
// equality, rows -2, 3, -0.5 give 2 + 0 + 0.5 = 2.5.
double linearisedInfeasibility(const ZLV_context *ctx, const double *r)
{
    const int32_t mE = ctx->numEqCons;
    double sum = 0.0;
    for (int32_t i = 0; i < mE; ++i) sum += std::fabs(r[i]);
    for (int32_t i = mE; i < ctx->slqp.slqpNumRows; ++i) sum += std::max(0.0, -r[i]);
    return sum;
}

double dot(ZLV_context *ctx, const double *a, const double *b)
{
    return ctx->pre_n > 0 ? zlvDdot(ctx, ctx->pre_n, a, 1, b, 1) : 0.0;
}

} // namespace

int slqpPenaltyModel(ZLV_context *ctx, const double *d, double *linModel, double *quadModel, double *linInfeas)
{
    const ZLV_slqp_state &s = ctx->slqp;
    double *vecs, *rows;
    workArrays(ctx, &vecs, &rows);
    if (hessVec(ctx, d, vecs) != 0) return 1;
    linearisedRows(ctx, s.slqpConValues, d, rows);
    const double theta = linearisedInfeasibility(ctx, rows);
    const double lin = dot(ctx, s.slqpGrad, d) + ctx->stepRadius * theta;
    *linInfeas = theta;
    *linModel = lin;
    *quadModel = lin + 0.5 * dot(ctx, d, vecs);
    return 0;
}

// Hessian and Jacobian products are formed once before the loop, so each halving costs only one
// pass over the rows.
int slqpModelLineSearch(ZLV_context *ctx, const double *u, const double *p, double q0, double f, double alpha0,
                        double *alpha, double *q, int fromZero)
{
    ZLV_slqp_state &s = ctx->slqp;
    double *vecs, *rows;
    workArrays(ctx, &vecs, &rows);
    const int32_t n = ctx->pre_n;
    double *Hu = vecs, *Hp = vecs + n;
    double *r0 = rows, *dir = rows + s.slqpNumRows;
    const double nu = ctx->stepRadius;
    const double gp = dot(ctx, s.slqpGrad, p);

    // Expanding the quadratic at u + a p gives A a^2 + B a + C with A = 1/2 p'Hp, B = p'Hu + g.p
    // and C = 1/2 u'Hu + g.u; the cross term relies on H being symmetric. From zero, B is g.p, C
    // is 0 and u is not read, so it may be null.
    double C = 0.0, B = gp, gu = 0.0;
    if (!fromZero) {
        if (hessVec(ctx, u, Hu) != 0) return 1;
        gu = dot(ctx, s.slqpGrad, u);
        C = 0.5 * dot(ctx, u, Hu) + gu;
        B = dot(ctx, p, Hu) + gp;
    }
    if (hessVec(ctx, p, Hp) != 0) return 1;
    const double A = 0.5 * dot(ctx, p, Hp);
    if (fromZero) std::copy(s.slqpConValues, s.slqpConValues + s.slqpNumRows, r0);
    else linearisedRows(ctx, s.slqpConValues, u, r0);
    linearisedRows(ctx, nullptr, p, dir);

    double a = alpha0;
    for (;;) {
        const int32_t mE = ctx->numEqCons;
        double theta = 0.0;
        for (int32_t i = 0; i < s.slqpNumRows; ++i) {
            const double ri = r0[i] + a * dir[i];
            theta += i < mE ? std::fabs(ri) : std::max(0.0, -ri);
        }
        const double qa = (A * a + B) * a + C + nu * theta;
        const double gE = gu + a * gp;
        s.slqpLinModelLp = gE + nu * theta;
        // A descent step must earn a share f of its linear decrease: with q0 = 10, f = 0.1 and g.E
        // = -4, q must be at most 9.6. When g.E >= 0, not exceeding q0 is enough. A NaN model
        // value fails the comparison and leads to further halving.
        const bool accepted = qa <= q0 - f * std::max(0.0, -gE);
        if (accepted && a >= 2e-16) {
            *alpha = a;
            *q = qa;
            return 0;
        }
        // This bound ends the loop: starting from 1, the step 2^-53 is the first below 2e-16. Even
        // an accepted step that small is returned as 0.
        if (accepted || a < 2e-16) {
            *alpha = 0.0;
            *q = q0;
            return 0;
        }
        a *= 0.5;
    }
}

int slqpComputeCauchyStep(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    // At the zero step the gradient and curvature terms vanish, leaving only the penalty term.
    const double modelAtZero = ctx->stepRadius * s.slqpInfeasCurrent;
    int failed = 0;
    if (ctx->isUnconstrained && !s.slqpIqpStep) {
        s.slqpAlphaLp = 0.0;
        s.slqpModelAtZero = s.slqpQuadModelLp = 0.0;
    } else if (s.slqpSkipLp) {
        // A zero step length makes the Cauchy point zero, so the model stays at its zero-step
        // value.
        s.slqpAlphaLp = 0.0;
        s.slqpModelAtZero = s.slqpQuadModelLp = modelAtZero;
    } else {
        s.slqpModelAtZero = modelAtZero;
        s.slqpLsDecreaseFactor = 0.1;
        const bool timed = ctx->debug == 1 && ctx->timers != nullptr;
        if (timed) startTimer(ctx->timers, 22);
        // Only the model values of the full LP step are computed here; slqpAlphaLp keeps the value
        // it already holds, which scales the step below.
        if (s.slqpParametric && s.slqpLpSolveInIter == 1 && s.slqpParamActive) {
            double theta = 0.0;
            failed = slqpPenaltyModel(ctx, s.slqpLpX, &s.slqpLinModelLp, &s.slqpQuadModelLp, &theta);
        } else if (ctx->algorithmInUse == 4 && s.slqpIqpActive) {
            // The full step is taken without a line search, and no model value is computed.
            s.slqpAlphaLp = 1.0;
        } else {
            // The literal 0.1 is the decrease factor f, also recorded in slqpLsDecreaseFactor
            // above; change both together. The null u is allowed because the search starts from
            // zero.
            failed = slqpModelLineSearch(ctx, nullptr, s.slqpLpX, modelAtZero, 0.1, s.slqpLpStepScale,
                                         &s.slqpAlphaLp, &s.slqpQuadModelLp, 1);
        }
        if (timed) stopTimer(ctx->timers, 22);
    }
    // On failure slqpCauchyPoint and its norm keep their earlier values; the timer has already
    // been stopped.
    if (failed) return 1;
    // Only the first pre_n entries of the LP solution are step components; any elastic columns
    // behind them are left out.
    for (int32_t j = 0; j < n; ++j) s.slqpCauchyPoint[j] = s.slqpAlphaLp * s.slqpLpX[j];
    s.slqpCauchyStepNorm = s.slqpAlphaLp * s.slqpLpStepNorm;
    return 0;
}
