/*
 * barrierNormalStepSolve.cpp -- the products and solves with the barrier
 * Jacobian that the parts of the CG step share: J v, the minimum-norm
 * solution J^+ w, the part of a vector orthogonal to the rows of J, and the
 * masked row image of the normal step.
 *
 * The solves use the augmented system [I J'; J -D] factored at the iterate
 * (right-hand side (0, w) gives J^+ w in the primal part, (y, 0) the
 * null-space part of y), or the dense QR of J^T under linsolver 3.
 */
#include "barrier/barrierNormalStep.h"

#include "barrier/barrierLinsys.h"
#include "barrier/barrierMultipliers.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvSparse.h"
#include "linalg/zlvVector.h"

namespace {

bool denseQr(const ZLV_context *ctx)
{
    return ctx->linsolverInUse == 3 && ctx->bar.qrFactors != nullptr;
}

/* One augmented solve without refinement; the dual part goes to a scratch
 * row vector. */
int augSolve(ZLV_context *ctx, const double *rhsPrimal, const double *rhsDual, double *outPrimal)
{
    ZLV_barrier_state &b = ctx->bar;
    return barrierAUGsolve(ctx, outPrimal, b.barRowWork[4], rhsPrimal, rhsDual, b.barFullWork[0],
                           b.barFullWork[1], b.barFullWork[2], b.barFullWork[3], 0, 1);
}

} // namespace

void barrierJacTimes(ZLV_context *ctx, const double *v, double *out)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barNumRows < 1) return;
    ZLV_coo_matrix J{b.barNnzBudget, b.barJacRow, b.barJacCol, b.barJac};
    multiplyCooVec(ctx, 0, b.barNumRows, &J, v, out);
}

int barrierMinNormSolve(ZLV_context *ctx, const double *w, double *out)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    if (R < 1) {
        fillDoubleVector(ctx, P, 0.0, out, 1);
        return 0;
    }
    if (denseQr(ctx)) {
        const ZLV_qr_factors *qr = b.qrFactors;
        return solveMinNormQR(ctx, P, R, qr->rank, qr->factor, qr->q, P, qr->invPerm, w, out);
    }
    double *zeros = b.barWork[5];
    fillDoubleVector(ctx, P, 0.0, zeros, 1);
    return augSolve(ctx, zeros, w, out);
}

int barrierNullSpacePart(ZLV_context *ctx, const double *y, double *out)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    if (R < 1) {
        zlvDcopy(ctx, P, y, 1, out, 1);
        return 0;
    }
    if (denseQr(ctx)) {
        const ZLV_qr_factors *qr = b.qrFactors;
        projectNullSpaceQR(ctx, P, qr->rank, qr->q, P, y, out);
        return 0;
    }
    double *zeros = b.barRowWork[3];
    fillDoubleVector(ctx, R, 0.0, zeros, 1);
    return augSolve(ctx, y, zeros, out);
}

void normalStepMaskedImage(ZLV_context *ctx, const double *g, double *r)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t R = b.barNumRows;
    barrierJacTimes(ctx, g, r);
    const bool feasibleMode = b.barFeasModeAllowed && b.barFeasModeOn;
    auto honoured = [&](int32_t v) {
        return v < ctx->pre_n && ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[v] == 1;
    };
    if (feasibleMode)
        for (int32_t i = b.barNumEqRows; i < b.barFirstFixedRow - b.numReformVars; ++i) r[i] = 0.0;
    for (int32_t k = 0; k < b.barNumFixedRows; ++k)
        if (honoured(b.barFixedVar[k])) r[b.barFirstFixedRow + k] = 0.0;
    const int32_t firstBoundRow = b.barFirstFixedRow + b.barNumFixedRows;
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) {
        const int32_t v = b.barBoundVar[k];
        const bool penalty = v >= ctx->pre_n && v < b.barPenaltyVarsEnd;
        if (feasibleMode || penalty || honoured(v)) r[firstBoundRow + k] = 0.0;
    }
    for (int32_t i = 0; i < R; ++i) r[i] = -r[i];
}

void normalStepRowImage(ZLV_context *ctx, const double *c, double *g, double *r)
{
    barrierJacTransTimes(ctx, c, g);
    normalStepMaskedImage(ctx, g, r);
}

void barrierCgSolveFailure(ZLV_context *ctx)
{
    ctx->bar.barCgSolveFailed = 1;
    if (ctx->returnCode >= 0) ctx->returnCode = ZLV_RC_LINSOLVER_FATAL;
}
