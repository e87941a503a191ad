/*
 * barrierTangentialStep.cpp -- the tangential step of the CG step:
 * projected CG in the null space of the barrier Jacobian inside the
 * remaining radius, or one KKT solve blended with the first CG iterate,
 * then the cut of the slack entries of v + t to -tau.
 */
#include "barrier/barrierTangentialStep.h"

#include <algorithm>
#include <cmath>

#include "barrier/barrierHessian.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierLoop.h"
#include "barrier/barrierMultipliers.h"
#include "barrier/barrierNormalStep.h"
#include "barrier/barrierPrecond.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvProjectedCG.h"

namespace {

enum { kDone = 0, kEndRun = 1, kUseCg = 2 };

constexpr double kNullSpaceTol = 1e-8;

/* What the hooks of projected CG work on, and what they report back. */
struct HookData {
    int32_t solveFailed = 0;
    /* The Hessian of the products: the presolved Lagrangian's and the
     * slacks' diagonal. */
    int64_t nnzH = 0;
    const double *hess = nullptr;
    const int32_t *hessRows = nullptr, *hessCols = nullptr;
    const double *slackDiag = nullptr;
    /* Work arrays of the augmented-system solve. */
    double *augWork[3] = {nullptr, nullptr, nullptr};
};

int hessVecHook(ZLV_context *ctx, void *data, double *v, double *Hv)
{
    const HookData *d = static_cast<const HookData *>(data);
    ZLV_barrier_state &b = ctx->bar;
    return barrierHessVec(ctx, ctx->pre_n, b.barNumSlacks, d->nnzH, d->hess, d->hessRows, d->hessCols, d->slackDiag,
                          ctx->barPrimalWork, b.barLambda, v, Hv);
}

void augSolveHook(ZLV_context *ctx, void *data, double *z, double *y, double *rhsX, double *rhsY, double *work)
{
    HookData *d = static_cast<HookData *>(data);
    if (barrierAUGsolve(ctx, z, y, rhsX, rhsY, work, d->augWork[0], d->augWork[1], d->augWork[2], 0, 1) < 0)
        d->solveFailed = 1;
}

void precondQrHook(ZLV_context *ctx, void *, double *v)
{
    preconditionerQRsolve(ctx, v);
}

/* One run of projected CG into barTangentialStep (first iterate in
 * barTangInner). *preconditioned tells whether the preconditioner was used.
 * Returns projectedCG's result. */
int runProjectedCg(ZLV_context *ctx, double deltaSq, bool allowPrecond, HookData *data, bool *preconditioned)
{
    ZLV_barrier_state &b = ctx->bar;
    int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    int64_t nnzJ = b.barNnzBudget;
    data->nnzH = ctx->pre_nnzH;
    data->hess = ctx->pre_hess;
    data->hessRows = ctx->pre_hessIndexRows;
    data->hessCols = ctx->pre_hessIndexCols;
    data->slackDiag = b.barSlackHessDiag;
    data->augWork[0] = b.barFullWork[1];
    data->augWork[1] = b.barFullWork[2];
    data->augWork[2] = b.barFullWork[3];

    ZLV_cg_preconditioner prec{};
    ZLV_cg_hooks hooks{};
    hooks.data = data;
    hooks.hessVec = hessVecHook;
    hooks.barrierAugSolve = augSolveHook;
    hooks.precondQRsolve = precondQrHook;
    hooks.qr = b.qrFactors;
    hooks.augPivotTol = ctx->lsys.aug.pivotTol;
    hooks.barX = ctx->barPrimalWork;
    hooks.barNumVars = b.barNumVars;
    *preconditioned = allowPrecond && b.barPrecondFactored && preconditionerRecord(ctx, &prec) != 0;
    hooks.prec = *preconditioned ? &prec : nullptr;

    /* The accuracy test of the projection measures A z row by row against
     * each row's Euclidean length. */
    double *rowNorms = b.barRowWork[4];
    for (int32_t i = 0; i < R; ++i) rowNorms[i] = std::sqrt(b.jacRowSqNorms[i]);

    ctx->cgSingleIteration = b.barTangentialKktUsed;
    b.barTangKind = 0;
    int32_t raisePivot = 0;
    const int rc = projectedCG(ctx, &P, &R, &nnzJ, b.barJac, deltaSq, b.barJacRow, b.barJacCol, rowNorms,
                               b.barHessStep, b.barTangentialStep, b.barModelGrad, &b.barTangKind, b.barLambda,
                               &ctx->cgStopTol, b.barTangInner, b.barWork[0], b.barWork[1], b.barWork[2],
                               b.barWork[3], b.barWork[4], b.barWork[5], b.barRowWork[0], b.barRowWork[1],
                               b.barRowWork[2], b.barRowWork[3], b.barFullWork[0], &raisePivot, &b.barCgIters,
                               &hooks);
    ctx->cgSingleIteration = 0;
    return rc;
}

/* The preconditioned projection has no refinement of its own: t must
 * still satisfy J t = 0, row by row relative to the row's length. */
bool inNullSpace(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    if (R < 1) return true;
    const double tNorm = zlvDnrm2(ctx, P, b.barTangentialStep, 1);
    if (!(tNorm > 0.0)) return true;
    double *Jt = b.barRowWork[3];
    barrierJacTimes(ctx, b.barTangentialStep, Jt);
    for (int32_t i = 0; i < R; ++i) {
        const double rowNorm = std::sqrt(b.jacRowSqNorms[i]);
        if (rowNorm > 0.0 && !(std::fabs(Jt[i]) <= kNullSpaceTol * rowNorm * tNorm)) return false;
    }
    return true;
}

/* Projected CG with the checks of its outcome: kDone, or kEndRun with the
 * return code set (time limit, failed solve) or left by a failed product. */
int projectedCgStep(ZLV_context *ctx, double deltaSq)
{
    HookData data;
    bool preconditioned = false;
    int rc = runProjectedCg(ctx, deltaSq, true, &data, &preconditioned);
    if (rc == 0 && preconditioned && !data.solveFailed && (ctx->bar.precond.eqFailed || !inNullSpace(ctx))) {
        /* The equality block of the preconditioner could not be solved
         * with, or its projection left the null space of J: the step would
         * spoil what the normal step gained, so the run is repeated with
         * the plain projection. */
        rc = runProjectedCg(ctx, deltaSq, false, &data, &preconditioned);
    }
    if (rc == -1) {
        ctx->returnCode = ctx->solFeasible ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS;
        return kEndRun;
    }
    if (rc != 0) return kEndRun;
    if (data.solveFailed) {
        barrierCgSolveFailure(ctx);
        return kEndRun;
    }
    return kDone;
}

double sumSquares(ZLV_context *ctx, int32_t n, const double *x)
{
    return n > 0 ? zlvDdot(ctx, n, x, 1, x, 1) : 0.0;
}

/* g'x + x'(H x)/2 with g = barModelGrad; false when the product failed. */
bool modelValue(ZLV_context *ctx, const double *x, double *value)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    double *Hx = b.barWork[0];
    if (barrierHessVec(ctx, ctx->pre_n, b.barNumSlacks, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows,
                       ctx->pre_hessIndexCols, b.barSlackHessDiag, ctx->barPrimalWork, b.barLambda, x, Hx) != 0)
        return false;
    *value = zlvDdot(ctx, P, b.barModelGrad, 1, x, 1) + 0.5 * zlvDdot(ctx, P, x, 1, Hx, 1);
    return true;
}

/* The largest fraction in [0, 1] of x with every slack entry of v + x at or
 * above -tau. */
double slackTheta(const ZLV_context *ctx, const double *x)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    const double tau = b.barTau, *v = b.barNormalStep;
    double theta = 1.0;
    for (int32_t i = P - b.barNumSlacks; i < P; ++i)
        if (v[i] + x[i] < -tau) theta = std::min(theta, -(v[i] + tau) / x[i]);
    return std::max(theta, 0.0);
}

/* Keeps the slack entries of v + t at or above -tau: the plain cut of t,
 * or the better (in the model) of the cut t and a point between the inner
 * iterate and t. false when a Hessian-vector product failed. */
bool slackCut(ZLV_context *ctx, bool simple)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    double *t = b.barTangentialStep, *d = b.barTangInner;
    const double thetaT = slackTheta(ctx, t);
    if (simple) {
        if (thetaT < 1.0) zlvDscal(ctx, P, thetaT, t, 1);
        return true;
    }
    if (thetaT >= 1.0) return true;

    double *cutT = b.barWork[1], *other = b.barWork[2];
    for (int32_t i = 0; i < P; ++i) cutT[i] = thetaT * t[i];
    const double thetaD = slackTheta(ctx, d);
    double mCut = 0.0, mOther = 0.0;
    if (thetaD >= 1.0) {
        /* The inner point keeps the bound: the point where the segment from
         * it to t meets the bound. */
        const double tau = b.barTau, *v = b.barNormalStep;
        double gamma = 1.0;
        for (int32_t i = P - b.barNumSlacks; i < P; ++i) {
            if (!(v[i] + t[i] < -tau)) continue;
            const double u = t[i] - d[i];
            gamma = std::min(gamma, (-tau - v[i] - d[i]) / u);
        }
        gamma = std::max(gamma, 0.0);
        for (int32_t i = 0; i < P; ++i) other[i] = d[i] + gamma * (t[i] - d[i]);
        if (!modelValue(ctx, cutT, &mCut) || !modelValue(ctx, other, &mOther)) return false;
        std::copy(mCut <= mOther ? cutT : other, (mCut <= mOther ? cutT : other) + P, t);
    } else {
        zlvDscal(ctx, P, thetaD, d, 1);
        if (!modelValue(ctx, cutT, &mCut) || !modelValue(ctx, d, &mOther)) return false;
        std::copy(mCut > mOther ? d : cutT, (mCut > mOther ? d : cutT) + P, t);
    }
    return true;
}

void zeroUndefined(ZLV_context *ctx, double *v, int32_t n, const char *warning)
{
    for (int32_t i = 0; i < n; ++i) {
        if (std::isfinite(v[i])) continue;
        v[i] = 0.0;
        if (warning != nullptr && ctx->debug == 1) printMessage(ctx, warning, i);
    }
}

/* The tangential step from the KKT system of the direct step. kDone,
 * kEndRun, or kUseCg when the KKT system cannot give it. *hessFailed
 * reports a failed product of the slack cut. */
int kktTangentialStep(ZLV_context *ctx, double deltaSq, bool *hessFailed)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_barrier_linsys &ls = ctx->lsys;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    double *t = b.barTangentialStep, *inner = b.barTangInner;
    b.barTangentialKktUsed = 1;
    b.barCgIters = 0;
    *hessFailed = false;

    if (b.barReuseNormalStep) {
        const double innerSq = sumSquares(ctx, P, inner);
        if (innerSq > deltaSq) zlvDscal(ctx, P, std::min(1.0, std::sqrt(deltaSq / innerSq)), inner, 1);
        std::copy(b.barTangSaved, b.barTangSaved + P, t);
    } else {
        const int rc = projectedCgStep(ctx, deltaSq);
        if (rc != kDone) return rc;
        if (b.barTangKind == ZLV_CG_NEGLIGIBLE_START) {
            std::fill(t, t + P, 0.0);
            std::fill(b.barLambdaStep, b.barLambdaStep + R, 0.0);
        } else {
            if (ls.kktAssembledForAug) {
                ls.kktAssembledForAug = 0;
                barrierKKTassemble(ctx, 0);
                if (barrierKKTfactor(ctx, ls.kkt.dim + 1) < 0) return kUseCg;
            }
            /* K (t, -dlambda) = (-(g - J' lambda), 0). */
            double *rhs = b.barFullWork[0], *jtl = b.barWork[0];
            barrierJacTransTimes(ctx, b.barLambda, jtl);
            for (int32_t i = 0; i < P; ++i) rhs[i] = -(b.barModelGrad[i] - jtl[i]);
            std::fill(rhs + P, rhs + P + R, 0.0);
            if (barrierKKTsolve(ctx, t, b.barLambdaStep, rhs, b.barFullWork[1], b.barFullWork[2], b.barFullWork[3],
                                0, 0) < 0)
                return kUseCg;
            std::copy(t, t + P, b.barTangSaved);
            zeroUndefined(ctx, t, P, nullptr);
            zeroUndefined(ctx, inner, P, nullptr);
            zeroUndefined(ctx, b.barLambdaStep, R, nullptr);
        }
    }

    /* Blend: the point of the segment from the inner iterate to t on the
     * boundary of the region. */
    if (sumSquares(ctx, P, t) > deltaSq) {
        double A = 0.0, B = 0.0, C = 0.0;
        for (int32_t i = 0; i < P; ++i) {
            const double u = t[i] - inner[i];
            A += u * u;
            B += inner[i] * inner[i];
            C += inner[i] * u;
        }
        double gamma = 0.0;
        if (A > 0.0) {
            gamma = (std::sqrt(std::max(0.0, (deltaSq - B) * A + C * C)) - C) / A;
            if (!std::isfinite(gamma)) gamma = 0.0;
        }
        if (gamma < 1.0)
            for (int32_t i = 0; i < P; ++i) t[i] = inner[i] + gamma * (t[i] - inner[i]);
    }

    zeroUndefined(ctx, t, P, "WARNING: Zustep[%d] undefined\n");
    if (b.barAltNormalStep || b.barNumSlacks < 1) return kDone;
    if (b.barTangKind != ZLV_CG_NEGLIGIBLE_START) *hessFailed = !slackCut(ctx, false);

    /* A regularised KKT matrix may not keep J t = 0: the step must still
     * reduce the linearised violation, or projected CG takes over. */
    if (ls.barRegKkt > 1e-15) {
        double *o = b.barWork[3], *r = b.barRowWork[0];
        for (int32_t i = 0; i < P; ++i) o[i] = b.barNormalStep[i] + t[i];
        barrierJacTimes(ctx, o, r);
        for (int32_t i = 0; i < R; ++i) r[i] += b.barC[i];
        const double rNorm = R > 0 ? zlvDnrm2(ctx, R, r, 1) : 0.0;
        if (ctx->numCompCons > 0 && b.switchEnabled && !ctx->barObjDropped) {
            const double w = zlvDdot(ctx, P, b.compSumGrad, 1, o, 1) + ctx->ccSum;
            b.barPredConRed = b.barBorderedResNorm0 - std::sqrt(rNorm * rNorm + w * w);
        } else {
            b.barPredConRed = b.barCNorm - rNorm;
        }
        if (b.barPredConRed < 0.0) return kUseCg;
    }
    if (*hessFailed) return kEndRun;

    /* The multiplier step keeps the slack rows' multipliers positive. */
    if (!b.barReuseNormalStep) {
        zeroUndefined(ctx, b.barLambdaStep, R, "WARNING: dlambda[%d] undefined\n");
        const double tau = b.barTau;
        double sigma = 1.0;
        auto limit = [&](int32_t row) {
            const double dl = b.barLambdaStep[row];
            if (dl < 0.0) sigma = std::min(sigma, -tau * b.barLambda[row] / dl);
        };
        for (int32_t k = 0; k < b.barNumIneqRows; ++k) limit(b.barNumEqRows + k);
        const int32_t firstBoundRow = b.barFirstFixedRow + b.barNumFixedRows;
        for (int32_t k = 0; k < b.barNumBoundRows; ++k) limit(firstBoundRow + k);
        if (sigma < 1.0) zlvDscal(ctx, R, sigma, b.barLambdaStep, 1);
    }
    return kDone;
}

/* The tangential step by projected CG. kDone or kEndRun. */
int cgTangentialStep(ZLV_context *ctx, double deltaSq)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    if (!b.barAugFactored) {
        if (!barrierFactorAugmented(ctx)) return kEndRun;
        b.barAugFactored = 1;
    }
    const int rc = projectedCgStep(ctx, deltaSq);
    if (rc != kDone) return rc;
    if (ctx->barStartPointStep && ctx->barInitptInUse == 1) {
        /* The start point's multipliers: the projection's multipliers of
         * the model gradient. */
        const double *w = b.barRowWork[2];
        for (int32_t i = 0; i < R; ++i) b.barLambdaStep[i] = -(b.barLambda[i] + w[i]);
    }
    zeroUndefined(ctx, b.barTangentialStep, P, "WARNING: Zustep[%d] undefined\n");
    if (b.barAltNormalStep || b.barNumSlacks < 1 || b.barTangKind == ZLV_CG_NEGLIGIBLE_START) return kDone;
    const bool simple = b.barCgIters == 1 || b.barTangKind == ZLV_CG_HUGE_RESIDUAL;
    return slackCut(ctx, simple) ? kDone : kEndRun;
}

} // namespace

const char *barrierTangentialKindLabel(int32_t kind)
{
    switch (kind) {
    case ZLV_CG_NEGLIGIBLE_START: return "ZERO";
    case ZLV_CG_CONVERGED: return "EXCT";
    case ZLV_CG_NEGATIVE_CURVATURE: return "NCRV";
    case ZLV_CG_TRUST_REGION: return "TRGN";
    case ZLV_CG_ITERATION_LIMIT: return "MXIT";
    case ZLV_CG_HUGE_RESIDUAL: return "ILCD";
    case ZLV_CG_TIME_LIMIT: return "MXTM";
    default: return "UNKN";
    }
}

int barrierTangentialStep(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const bool timed = ctx->debug == 1 && ctx->timers != nullptr;
    if (timed) startTimer(ctx->timers, 12);
    double deltaSq = b.barDelta * b.barDelta - b.barNormalStepNormSq;
    if (deltaSq < 0.0) {
        if (ctx->debug == 1) printMessage(ctx, "ERROR: negative trust region radius for tangential step!\n");
        deltaSq = 0.0;
    }
    int rc = kUseCg;
    bool hessFailed = false;
    if (b.barTangentialUsesKkt) {
        rc = kktTangentialStep(ctx, deltaSq, &hessFailed);
        if (rc == kUseCg) {
            b.barTangentialUsesKkt = 0;
            b.barTangentialKktUsed = 0;
            hessFailed = false;
        }
    }
    if (rc == kUseCg) rc = cgTangentialStep(ctx, deltaSq);
    if (timed) stopTimer(ctx->timers, 12);
    return rc == kDone ? 0 : 1;
}
