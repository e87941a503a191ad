/*
 * barrierStepLength.cpp -- the fraction-to-the-boundary rule: how far a
 * primal-dual step may go before a slack, a multiplier of a slack row, a
 * cone block or a variable with honoured bounds comes too close to its
 * boundary.
 */
#include "barrier/barrierStepLength.h"

#include <algorithm>

#include "barrier/barrierConeAlgebra.h"

void barrierStepLengths(ZLV_context *ctx, const double *x, const double *d, const double *lambda,
                        const double *lambdaStep, double *alphaMin, double tau, double *alphaP, double *alphaD,
                        double *primalPerSlack, double *dualPerSlack)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t nS = b.barNumSlacks, nI = b.barNumIneqRows;
    if (primalPerSlack != nullptr) std::fill(primalPerSlack, primalPerSlack + nS, 1.0);
    if (dualPerSlack != nullptr) std::fill(dualPerSlack, dualPerSlack + nS, 1.0);

    /* Slacks move in ratio form, s (1 + alpha d); their multipliers add. */
    double aP = 1.0, aD = 1.0;
    const int32_t firstBoundPos = b.barNumVars + nI + b.conesTotalDim;
    const int32_t firstBoundRow = b.barFirstFixedRow + b.barNumFixedRows;
    for (int32_t k = 0; k < nS; ++k) {
        const int32_t pos = k < nI ? b.barNumVars + k : firstBoundPos + (k - nI);
        const int32_t row = k < nI ? b.barNumEqRows + k : firstBoundRow + (k - nI);
        if (d[pos] < 0.0) {
            const double r = -tau / d[pos];
            aP = std::min(aP, r);
            if (primalPerSlack != nullptr) primalPerSlack[k] = std::min(1.0, r);
        }
        if (lambdaStep[row] < 0.0) {
            const double r = -tau * lambda[row] / lambdaStep[row];
            aD = std::min(aD, r);
            if (dualPerSlack != nullptr) dualPerSlack[k] = std::min(1.0, r);
        }
    }
    /* Cone blocks: the largest lengths that keep them inside by tau, then
     * the centrality cut on both. */
    if (ctx->numCones > 0) {
        const int32_t at = b.barNumVars + nI, row = b.barNumEqRows + nI;
        const double savedTau = b.barTau;
        b.barTau = tau;
        double cP = 1.0, cD = 1.0;
        SOConeMaxSteplength(ctx, x + at, d + at, &cP);
        SOConeMaxSteplength(ctx, lambda + row, lambdaStep + row, &cD);
        SOConeSteplengthCenterCut(ctx, x + at, d + at, &cP, lambda + row, lambdaStep + row, &cD);
        b.barTau = savedTau;
        aP = std::min(aP, cP);
        aD = std::min(aD, cD);
    }
    *alphaP = aP;
    *alphaD = aD;
    *alphaMin = std::min(aP, aD);

    /* Variables whose bounds are honoured (all of them in feasible mode,
     * and the penalty variables) lower the recorded lengths of the
     * iteration only. */
    const double range = ctx->bndrange;
    const double *xk = ctx->barPrimalWork;
    const bool feasibleMode = b.barFeasModeAllowed && b.barFeasModeOn;
    double beta = 1.0;
    auto limit = [&](int32_t i) {
        if (d[i] < 0.0 && b.barVarLo[i] > -range) beta = std::min(beta, -tau * (xk[i] - b.barVarLo[i]) / d[i]);
        if (d[i] > 0.0 && b.barVarUp[i] < range) beta = std::min(beta, tau * (b.barVarUp[i] - xk[i]) / d[i]);
    };
    for (int32_t i = 0; i < ctx->pre_n; ++i)
        if (feasibleMode || (ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[i] == 1)) limit(i);
    if (ctx->barPenaltyActive)
        for (int32_t i = ctx->pre_n; i < b.barPenaltyVarsEnd; ++i) limit(i);
    b.barAlphaS = std::min(b.barAlphaS, beta);
    b.barAlphaP = std::min(b.barAlphaP, beta);
}
