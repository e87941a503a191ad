/* barrierUpdatefg.cpp -- the barrier objective and its gradient at the
 * iterate re-formed for the current barrier parameter from values already
 * known (after a parameter update, an accepted step, a penalty change). */
#include <cmath>

#include "api/zlvComplementarity.h"
#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierObjective.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvBlas.h"

void updatefg(ZLV_context *ctx, const int32_t *nVars, const int32_t *nPrimal, const int32_t *nRows,
              const int32_t *nSlacks, const double *mu, const double *obj, double *fval, double *barObjOut,
              double *grad, const double *x)
{
    (void)nRows;
    (void)nSlacks;
    ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n;
    const bool pairs = ctx->numCompCons > 0;

    double phi = barrierObjectiveValue(ctx, x, *obj);
    double penaltySum = 0.0;
    for (int32_t j = n; j < n + b.barNumPenaltyVars; ++j) penaltySum += x[j];
    phi += b.penaltyParam * penaltySum;
    if (pairs) {
        ctx->ccSum = complementaritySum(ctx, x);
        b.compTerm = ctx->barObjDropped ? ctx->ccSum : ctx->ccSum * ctx->ccPenalty;
        phi += b.compTerm;
    }
    *fval = phi;

    if (n > 0) zlvDcopy(ctx, n, ctx->pre_objGrad, 1, grad, 1);
    barrierObjectiveGradient(ctx, x, grad);
    for (int32_t j = n; j < *nVars; ++j) grad[j] = b.penaltyParam;
    for (int32_t j = b.barPenaltyVarsEnd; j < *nPrimal; ++j) grad[j] = 0.0;
    if (pairs) {
        const double weight = ctx->barObjDropped ? 1.0 : ctx->ccPenalty;
        double *cg = ctx->ccPenaltyGrad;
        for (int32_t k = 0; k < ctx->numCompCons; ++k) {
            const int32_t i = ctx->ccIndexList1[k];
            const int32_t j = ctx->ccIndexList2[k];
            cg[i] = x[j] * weight;
            cg[j] = x[i] * weight;
            grad[i] += cg[i];
            grad[j] += cg[j];
            if (ctx->keepPrevDerivs && b.compPenaltyGradPrev != nullptr) {
                b.compPenaltyGradPrev[i] = cg[i];
                b.compPenaltyGradPrev[j] = cg[j];
            }
            if (b.switchEnabled) {
                b.compSumGrad[i] = x[j];
                b.compSumGrad[j] = x[i];
            }
        }
    }

    /* Barrier terms of the inequality slacks and the bound slacks (the cone
     * block between them has its own terms with the cones). */
    const int32_t ineqEnd = *nVars + b.barNumIneqRows;
    const int32_t boundStart = ineqEnd + b.conesTotalDim;
    for (int32_t i = *nVars; i < *nPrimal; ++i) {
        if (i >= ineqEnd && i < boundStart) continue;
        if (x[i] > 0.0) phi -= *mu * std::log(x[i]);
        else if (ctx->debug == 1) printMessage(ctx, "ERROR: non-positive slack: %d, %g <updatefg>\n", i, x[i]);
        grad[i] = -*mu;
    }
    /* Cone blocks: -(mu/2) ln det(u) and the gradient -mu u^-1. */
    if (ctx->numCones > 0) {
        ZlvScopedDoubles dets, inv;
        allocDoubleArray(ctx, &dets.p, static_cast<uint64_t>(ctx->numCones));
        allocDoubleArray(ctx, &inv.p, static_cast<uint64_t>(b.conesTotalDim));
        SOConeDet(ctx, x + ineqEnd, dets.p);
        SOConeInv(ctx, x + ineqEnd, inv.p);
        for (int32_t k = 0; k < b.conesTotalDim; ++k) grad[ineqEnd + k] = -*mu * inv.p[k];
        for (int32_t i = 0; i < ctx->numCones; ++i) phi -= 0.5 * *mu * std::log(dets.p[i]);
    }
    *barObjOut = phi;
}
