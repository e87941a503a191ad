/*
 * slqpStepNormal.cpp -- the minimum-norm steps onto the linearised working
 * set (the normal step and the second-order correction) and the
 * combination of the Cauchy point with the EQP direction.
 *
 * Both minimum-norm steps solve the AUG system with the right-hand side
 * (0, b): its first block gives the v of least norm with J_w v = b. The
 * working-set matrix has +1 in the row of a lower bound and -1 in the row
 * of an upper bound, so b holds lo - x and x - up for them.
 */
#include "activeset/slqpStep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "activeset/slqpEval.h"
#include "activeset/slqpLinsys.h"
#include "context/zlvMemory.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQR.h"
#include "state/slqpState.h"

namespace {

/* The working-set right-hand side for the point x with row values c into
 * w[0 .. mw-1]. */
void workingRhs(const ZLV_context *ctx, const double *x, const double *c, double *w)
{
    const ZLV_slqp_state &s = ctx->slqp;
    int32_t k = 0;
    for (int32_t i = 0; i < s.slqpNumRows; ++i)
        if (s.slqpWorkRows[i] > 0) w[k++] = -c[i];
    for (int32_t j = 0; j < ctx->pre_n; ++j) {
        const int32_t b = s.slqpBoundWorkSet[j];
        if (b < 0) w[k++] = ctx->pre_xLoBnds[j] - x[j];
        else if (b > 0) w[k++] = x[j] - ctx->pre_xUpBnds[j];
    }
}

/* The system's work vector, of at least the given order. */
double *systemRhs(ZLV_context *ctx, int64_t order)
{
    ZLV_slqp_state &s = ctx->slqp;
    allocDoubleArray(ctx, &s.slqpLsqWork, static_cast<uint64_t>(std::max<int64_t>(order, 1)));
    std::fill(s.slqpLsqWork, s.slqpLsqWork + order, 0.0);
    return s.slqpLsqWork;
}

double norm2(ZLV_context *ctx, int32_t n, const double *v)
{
    return n > 0 ? zlvDnrm2(ctx, n, v, 1) : 0.0;
}

/* The minimum-norm solution through the dense QR of the working set. */
void minNormQR(ZLV_context *ctx, const double *b, double *out)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    if (s.slqpNumWorking == 0 || s.slqpWorkQrRank == 0) {
        std::fill(out, out + n, 0.0);
        return;
    }
    solveMinNormQR(ctx, n, s.slqpNumWorking, s.slqpWorkQrRank, s.slqpWorkJacDense, s.slqpWorkQrQ, n,
                   s.slqpWorkQrInvPerm, b, out);
}

} // namespace

void slqpComputeNormalStep(ZLV_context *ctx, double zeta, double Delta, double *v, double *vNorm, int cutAtBounds)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, mw = s.slqpNumWorking;
    const int64_t order = static_cast<int64_t>(n) + mw;
    double *w = systemRhs(ctx, std::max<int64_t>(order, s.slqpSysDim));
    workingRhs(ctx, s.slqpX, s.slqpConValues, w + n);
    if (ctx->linsolverInUse == 3) {
        minNormQR(ctx, w + n, v);
    } else {
        slqpAUGsolve(ctx, w, 0);
        std::memcpy(v, w, sizeof(double) * static_cast<size_t>(n));
    }

    double nv = norm2(ctx, n, v);
    if (nv > 0.0 && zeta * Delta / nv < 1.0) {
        const double scale = zeta * Delta / nv;
        for (int32_t j = 0; j < n; ++j) v[j] *= scale;
        nv = norm2(ctx, n, v);
    }
    if (cutAtBounds) {
        double beta = 1.0;
        for (int32_t j = 0; j < n; ++j) {
            const double x = s.slqpX[j];
            if (v[j] > 0.0) beta = std::min(beta, (ctx->pre_xUpBnds[j] - x) / v[j]);
            else if (v[j] < 0.0) beta = std::min(beta, (ctx->pre_xLoBnds[j] - x) / v[j]);
        }
        if (beta >= 0.0 && beta < 1.0) {
            for (int32_t j = 0; j < n; ++j) v[j] *= beta;
            nv = norm2(ctx, n, v);
        }
    }
    *vNorm = nv;
}

void slqpCombineSteps(ZLV_context *ctx, double alpha, double *s, int plain)
{
    const ZLV_slqp_state &st = ctx->slqp;
    const int32_t n = ctx->pre_n;
    if (plain) {
        for (int32_t j = 0; j < n; ++j) s[j] = alpha * (st.slqpEqpStep[j] + st.slqpNormalStep[j]);
        return;
    }
    for (int32_t j = 0; j < n; ++j) {
        const double dc = st.slqpCauchyPoint[j], x = st.slqpX[j];
        const double lo = ctx->pre_xLoBnds[j] - x - dc, up = ctx->pre_xUpBnds[j] - x - dc;
        s[j] = dc + std::max(std::min(alpha * st.slqpEqpDir[j], up), lo);
    }
}

int slqpSecondOrderCorrection(ZLV_context *ctx, const double *xTrial, const double *cTrial, double *s)
{
    ZLV_slqp_state &st = ctx->slqp;
    const int32_t n = ctx->pre_n, mw = st.slqpNumWorking;
    const bool qr = ctx->linsolverInUse == 3;
    const bool kkt = !qr && st.slqpIqpActive && st.slqpEqpComputed;
    /* The reduced mixed-integer layout serves the AUG solve only: the KKT
     * system and the dense QR always hold every variable, so on those paths
     * the correction keeps the full layout. */
    const bool reduced = !qr && !kkt && st.slqpMisqpMode && ctx->pre_numBinVars + ctx->pre_numIntVars > 0 &&
                         ctx->pre_xType != nullptr;
    int32_t k = n;
    if (reduced) {
        slqpAUGassemble(ctx, 1, n, mw);
        slqpAUGfactor(ctx, 1);
        k = st.slqpSysDim - mw;
    }
    const int64_t order = static_cast<int64_t>(k) + mw;
    double *w = systemRhs(ctx, std::max<int64_t>(order, std::max<int64_t>(st.slqpSysDim, st.slqpKktOrder)));
    workingRhs(ctx, xTrial, cTrial, w + k);

    if (qr) {
        minNormQR(ctx, w + n, s);
    } else {
        if (kkt) {
            if (slqpHessVec(ctx, 7, n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessIndexRows, ctx->pre_hessRowStart,
                            ctx->pre_hessIndexCols, st.slqpX, st.slqpLambda, st.slqpEqpStep, w) != 0)
                return 1;
            for (int32_t j = 0; j < n; ++j) w[j] = -(st.slqpModelGradNormal[j] + w[j]);
            slqpKKTsolve(ctx, st.slqpKktOrder, w, 0);
        } else {
            slqpAUGsolve(ctx, w, 0);
        }
        if (reduced) {
            int32_t next = 0;
            for (int32_t j = 0; j < n; ++j) {
                const bool discrete = ctx->pre_xType[j] == 1 || ctx->pre_xType[j] == 2;
                s[j] = discrete ? 0.0 : w[next++];
            }
        } else {
            std::memcpy(s, w, sizeof(double) * static_cast<size_t>(n));
        }
    }

    double gamma = 1.0;
    for (int32_t j = 0; j < n; ++j) {
        if (s[j] > 0.0) gamma = std::min(gamma, std::max(0.0, (ctx->pre_xUpBnds[j] - xTrial[j]) / s[j]));
        else if (s[j] < 0.0) gamma = std::min(gamma, std::max(0.0, (ctx->pre_xLoBnds[j] - xTrial[j]) / s[j]));
    }
    for (int32_t j = 0; j < n; ++j) s[j] *= gamma;

    if (reduced) {
        slqpAUGassemble(ctx, 0, n, mw);
        slqpAUGfactor(ctx, 0);
    }
    return 0;
}
