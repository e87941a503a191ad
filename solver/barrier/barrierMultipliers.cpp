/*
 * barrierMultipliers.cpp -- least-squares multipliers of the barrier rows,
 * the safeguards of the slack multipliers, the bound-row improvement and
 * the multipliers of the internal problem.
 */
#include "barrier/barrierMultipliers.h"

#include <algorithm>
#include <cmath>

#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierLoop.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvSparse.h"
#include "linalg/zlvVector.h"

namespace {

/* The slack of slack row k (0 .. barNumSlacks - 1) in the primal vector,
 * and the row it belongs to. */
struct SlackRows {
    int32_t nIneq, nBound, firstIneqRow, firstBoundRow, firstIneqSlack, firstBoundSlack;
    explicit SlackRows(const ZLV_context *ctx)
    {
        const ZLV_barrier_state &b = ctx->bar;
        nIneq = b.barNumIneqRows;
        nBound = b.barNumBoundRows;
        firstIneqRow = b.barNumEqRows;
        firstBoundRow = b.barFirstFixedRow + b.barNumFixedRows;
        firstIneqSlack = b.barNumVars;
        firstBoundSlack = b.barNumVars + b.barNumIneqRows + b.conesTotalDim;
    }
    int32_t count() const { return nIneq + nBound; }
    int32_t row(int32_t k) const { return k < nIneq ? firstIneqRow + k : firstBoundRow + (k - nIneq); }
    int32_t slack(int32_t k) const { return k < nIneq ? firstIneqSlack + k : firstBoundSlack + (k - nIneq); }
};

} // namespace

void barrierJacTransTimes(ZLV_context *ctx, const double *v, double *out)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_coo_matrix J{b.barNnzBudget, b.barJacRow, b.barJacCol, b.barJac};
    multiplyCooTransVec(ctx, 0, ctx->barNumPrimal, b.barNumRows, &J, v, out);
}

void replaceNegByPrimal(ZLV_context *ctx, double mu, const double *x, double *lambda)
{
    const SlackRows S(ctx);
    const bool direct = ctx->algorithmInUse == 1;
    for (int32_t k = 0; k < S.count(); ++k) {
        const int32_t i = S.row(k);
        const double w = mu / x[S.slack(k)];
        const double threshold = direct ? std::max(1e-15, 1e-5 * w) : 1e-15;
        if (lambda[i] < threshold) lambda[i] = w;
        if (ctx->debug == 1 && !(lambda[i] > 0.0))
            barrierSummaryLine(ctx, "ERROR: non-positive lambda_positive[%d]=%e (replaceNegByPrimal)!\n", i, lambda[i]);
    }
    if (ctx->numCones <= 0) return;
    /* A cone multiplier block with det below mu^2 / det(s) becomes mu s^-1,
     * then every block keeps a determinant of at least max(1e-15, mu)^2. */
    const ZLV_barrier_state &b = ctx->bar;
    const ZLV_cone_data &cd = b.cone;
    const double *s = x + b.barNumVars + b.barNumIneqRows;
    double *z = lambda + b.barNumEqRows + b.barNumIneqRows;
    ZlvScopedDoubles dz, ds;
    allocDoubleArray(ctx, &dz.p, static_cast<uint64_t>(ctx->numCones));
    allocDoubleArray(ctx, &ds.p, static_cast<uint64_t>(ctx->numCones));
    SOConeDet(ctx, z, dz.p);
    SOConeDet(ctx, s, ds.p);
    for (int32_t c = 0; c < ctx->numCones; ++c) {
        if (!(dz.p[c] < mu * mu / ds.p[c])) continue;
        const double f = mu / ds.p[c];
        for (int32_t k = cd.coneStart[c]; k < cd.coneStart[c + 1]; ++k)
            z[k] = k == cd.coneStart[c] ? f * s[k] : -f * s[k];
    }
    SOConeShiftByMargin(ctx, z, std::max(1e-15, mu));
}

void replaceNegByZero(ZLV_context *ctx, double *lambda)
{
    const SlackRows S(ctx);
    for (int32_t k = 0; k < S.count(); ++k) {
        const int32_t i = S.row(k);
        if (lambda[i] < 0.0) lambda[i] = 0.0;
    }
    if (ctx->numCones > 0) SOConeSetInfeasibleToZero(ctx, lambda + ctx->bar.barNumEqRows + ctx->bar.barNumIneqRows);
}

void barrierBoundMultipliers(ZLV_context *ctx, double *lambda)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barNumBoundRows < 1) return;
    /* r: the gradient of the Lagrangian over the primal unknowns. */
    double *r = b.barWork[5];
    barrierJacTransTimes(ctx, lambda, r);
    for (int32_t j = 0; j < ctx->barNumPrimal; ++j) r[j] = b.barGrad[j] - r[j];

    const SlackRows S(ctx);
    const double mu = b.barMu;
    const bool first = ctx->numIters == 0;
    /* Upper-bound rows first, then lower-bound rows: a variable with both
     * bounds has its lower row see the gradient its upper row left. */
    for (int32_t side = 1; side >= 0; --side) {
        for (int32_t k = 0; k < S.nBound; ++k) {
            const int32_t i = S.firstBoundRow + k;
            if (b.barRowSide[i] != side) continue;
            const int32_t v = b.barBoundVar[k];
            const double s = ctx->barPrimalWork[S.firstBoundSlack + k];
            const double rho = mu / s;
            const double c = side == 1 ? lambda[i] - r[v] : lambda[i] + r[v];
            double value = lambda[i];
            if (first) {
                const double candidate = std::min(c, 1e6 * rho);
                if (candidate > lambda[i]) value = candidate;
            } else if (c > lambda[i] && c > 1e-15) {
                if (rho > c) value = c;
                else if (rho > lambda[i]) value = rho;
            }
            if (value != lambda[i]) {
                /* The row's Jacobian entry in its variable is +1 for a
                 * lower bound and -1 for an upper one. */
                const double change = value - lambda[i];
                r[v] += side == 1 ? change : -change;
                lambda[i] = value;
            }
        }
    }
}

void barrierAlphaL(ZLV_context *ctx, double mu, const double *x, const double *lambda, double *out)
{
    const ZLV_barrier_state &b = ctx->bar;
    const SlackRows S(ctx);
    double alpha = 1.0;
    for (int32_t k = 0; k < S.count(); ++k) {
        const double w = mu / x[S.slack(k)];
        const double l = lambda[S.row(k)];
        if (l < w) alpha = std::min(alpha, w / (w - l));
    }
    if (alpha < 0.0) {
        if (ctx->debug == 1) printMessage(ctx, "ERROR: negative alphaL=%e\n", alpha);
        alpha = 0.0;
    }
    if (b.barNumRows > 0) zlvDcopy(ctx, b.barNumRows, lambda, 1, out, 1);
    for (int32_t k = 0; k < S.count(); ++k) {
        const int32_t i = S.row(k);
        if (alpha < 1.0) {
            const double w = mu / x[S.slack(k)];
            out[i] = w + alpha * (lambda[i] - w);
        }
        out[i] = std::max(out[i], 0.0);
    }
    if (ctx->numCones > 0) SOConeShiftByMargin(ctx, out + b.barNumEqRows + b.barNumIneqRows, mu);
}

void barrierLambdaEstimate(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    const int32_t R = b.barNumRows;
    if (ctx->barStartPointStep && ctx->barInitptInUse == 1 && ctx->numMinorIters == 1) return;
    if (ctx->debug == 1) startTimer(ctx->timers, 13);

    /* r: the gradient, or for the CG algorithm the gradient of the
     * Lagrangian (the estimate then corrects the current multipliers). */
    double *r = b.barWork[4];
    const bool correction = ctx->algorithmInUse == 2 && R > 0;
    if (correction) {
        barrierJacTransTimes(ctx, b.barLambda, r);
        for (int32_t j = 0; j < P; ++j) r[j] = b.barGrad[j] - r[j];
    } else if (P > 0) {
        zlvDcopy(ctx, P, b.barGrad, 1, r, 1);
    }

    /* y minimises ||J^T y - r||: the row part of the augmented system with
     * right-hand side (r, 0), or the dense QR least-squares solution. */
    double *y = b.barLambdaTrial;
    if (ctx->linsolverInUse == 3) {
        ZLV_qr_factors *qr = b.qrFactors;
        if (R > 0) fillDoubleVector(ctx, R, 0.0, y, 1);
        const int info = solveLeastSquaresQR(ctx, P, R, qr->rank, qr->factor, P, qr->jpvt, qr->tau, qr->work,
                                             qr->lwork, r, y);
        if (info != 0) printMessage(ctx, "QR LS solve failed with status %d", info);
    } else {
        double *zeros = b.barRowWork[4];
        if (R > 0) fillDoubleVector(ctx, R, 0.0, zeros, 1);
        barrierAUGsolve(ctx, b.barWork[5], y, r, zeros, b.barFullWork[0], b.barFullWork[1], b.barFullWork[2],
                        b.barFullWork[3], 5, 2);
    }
    if (correction) zlvDaxpy(ctx, R, 1.0, b.barLambda, 1, y, 1);

    if (R > 0) zlvDcopy(ctx, R, y, 1, b.barLambdaLS, 1);
    replaceNegByZero(ctx, b.barLambdaLS);
    replaceNegByPrimal(ctx, b.barMu, ctx->barPrimalWork, y);

    if (ctx->numMinorIters == 0) {
        /* The first estimate: every slack multiplier within [floor, 1e10]. */
        const SlackRows S(ctx);
        const double floor = ctx->algorithmInUse == 1 ? ctx->barSlackboundpushInUse : 1e-15;
        for (int32_t k = 0; k < S.count(); ++k) {
            const int32_t i = S.row(k);
            y[i] = std::min(1e10, std::max(floor, y[i]));
        }
    }
    barrierBoundMultipliers(ctx, y);
    if (ctx->debug == 1) stopTimer(ctx->timers, 13);
}

void barrierLambdaToInternal(ZLV_context *ctx, const double *lambda, double *out)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t m = ctx->pre_m;
    /* Constraints: equality rows -lambda, other rows by the side they are
     * measured from, cone rows none of their own. */
    for (int32_t i = 0; i < m; ++i) {
        const int32_t row = b.barRowOfCon[i];
        const int32_t type = ctx->conType[i];
        if (type == 4) out[i] = -lambda[row];
        else if (type == 5) out[i] = 0.0;
        else out[i] = b.barRowSide[row] == 1 ? lambda[row] : -lambda[row];
    }
    /* Bounds: the bound rows of the internal variables come first among
     * the bound rows, in variable order, a lower row before an upper one;
     * fixed variables have their rows in the same order. */
    int32_t boundRow = b.barFirstFixedRow + b.barNumFixedRows;
    int32_t fixedRow = b.barFirstFixedRow;
    for (int32_t j = 0; j < ctx->pre_n; ++j) {
        double v = 0.0;
        switch (barrierVarBoundClass(ctx, j)) {
        case 1: v = -lambda[boundRow++]; break;
        case 2: v = lambda[boundRow++]; break;
        case 3:
            v = lambda[boundRow + 1] - lambda[boundRow];
            boundRow += 2;
            break;
        case 4: v = -lambda[fixedRow++]; break;
        default: break;
        }
        out[m + j] = v;
    }
}

double negSlackMultiplierMax(ZLV_context *ctx, const double *v)
{
    const SlackRows S(ctx);
    double lowest = 0.0;
    for (int32_t k = 0; k < S.count(); ++k) lowest = std::min(lowest, v[S.row(k)]);
    return -lowest;
}

double conNormInf(ZLV_context *ctx, const double *v)
{
    const int32_t R = ctx->bar.barNumRows;
    if (R < 1) return 0.0;
    return std::fabs(v[zlvIdamax(ctx, R, v, 1)]);
}

double minSlackBlockEntry(ZLV_context *ctx, const double *v)
{
    const SlackRows S(ctx);
    if (ctx->bar.barNumRows < 1 || S.count() < 1) return 0.0;
    double lowest = 1e99;
    for (int32_t k = 0; k < S.count(); ++k) lowest = std::min(lowest, v[S.row(k)]);
    return lowest;
}
