/*
 * barrierDirectStepCorrectors.cpp -- the right-hand sides of the direct
 * step's correctors and the quality function of its centering search.
 *
 * A corrector solves the KKT system again with a right-hand side that is
 * zero except on the slack rows, where it asks the complementarity products
 * s z to move towards the target mu: the Mehrotra term of the affine step
 * (rules 4 and 5), Gondzio's projection of the products at the enlarged
 * trial point onto [0.1 mu, 10 mu] (later correctors), or plain centering
 * (rules 3 and 6).
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierConeEval.h"
#include "barrier/barrierDirectStep.h"
#include "barrier/barrierMu.h"

void rhs2ndsystem(ZLV_context *ctx, double mu, double alphaP, double alphaD, int32_t k, int32_t forced,
                  const double *x, const double *lambda, const double *step, const double *lambdaStep, double *rhs,
                  int32_t rule, int32_t *stop)
{
    const ZLV_barrier_state &b = ctx->bar;
    const bool second = k >= 2 || forced;
    int32_t noNeed = (rule != 3 && rule != 6 && second) ? 1 : 0;
    const double aPe = second ? std::min(1.0, 1.5 * alphaP + 0.3) : 1.0;
    const double aDe = second ? std::min(1.0, 1.5 * alphaD + 0.3) : 1.0;
    const bool products = rule == 4 || rule == 5 || forced;
    std::fill(rhs, rhs + ctx->barNumPrimal + b.barNumRows, 0.0);

    /* Products outside [0.1 mu, 10 mu] are pulled back to its ends. */
    auto gondzio = [&](double p) {
        if (p <= 0.1 * mu) {
            noNeed = 0;
            return 0.1 * mu - p;
        }
        if (p >= 10.0 * mu) {
            noNeed = 0;
            return 10.0 * mu - p;
        }
        return 0.0;
    };
    auto slackEntry = [&](int32_t pos, int32_t row) {
        const double s = x[pos], z = lambda[row], d = step[pos], dz = lambdaStep[row];
        double p = 0.0;
        if (products) p = second ? (z + aDe * dz) * s * (1.0 + aPe * d) : dz * s * d;
        switch (rule) {
        case 1:
        case 4: rhs[pos] = second ? gondzio(p) : mu - alphaP * alphaD * p; break;
        case 5: rhs[pos] = second ? gondzio(p) : mu - p; break;
        case 3:
        case 6: rhs[pos] = mu; break;
        case 2: rhs[pos] = p; break;
        default: break;
        }
    };
    for (int32_t i = 0; i < b.barNumIneqRows; ++i) slackEntry(b.barNumVars + i, b.barNumEqRows + i);
    const int32_t firstPos = b.barNumVars + b.barNumIneqRows + b.conesTotalDim;
    const int32_t firstRow = b.barFirstFixedRow + b.barNumFixedRows;
    for (int32_t j = 0; j < b.barNumBoundRows; ++j) slackEntry(firstPos + j, firstRow + j);
    coneCorrectorRhs(ctx, mu, alphaP, alphaD, aPe, aDe, second, products, rule, x, lambda, step, lambdaStep, rhs,
                     &noNeed);
    *stop = noNeed;
}

double barrierQualityFunction(ZLV_context *ctx, int32_t fallback, double alphaP, double alphaD, double *feasModel,
                              double *dualModel, double *avgCompl, double *centrality)
{
    ZLV_barrier_state &b = ctx->bar;
    *feasModel = 0.0;
    *dualModel = 0.0;
    *avgCompl = 0.0;
    *centrality = 1.0;
    if (fallback) return 1.0 - std::min(alphaP, alphaD);

    /* The point the cut step reaches: slacks in ratio form and not below
     * 0; cone blocks outside their cone go onto its boundary. */
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows, nV = b.barNumVars;
    const double *x = ctx->barPrimalWork;
    double *xq = b.barWork[3];
    double *lq = b.barRowWork[2];
    for (int32_t i = 0; i < P; ++i) xq[i] = x[i] + alphaP * b.barStep[i];
    for (int32_t i = nV; i < nV + b.barNumIneqRows; ++i) xq[i] = std::max(0.0, x[i] * (1.0 + alphaP * b.barStep[i]));
    for (int32_t i = P - b.barNumBoundRows; i < P; ++i) xq[i] = std::max(0.0, x[i] * (1.0 + alphaP * b.barStep[i]));
    for (int32_t r = 0; r < R; ++r) lq[r] = b.barLambda[r] + alphaD * b.barLambdaStep[r];
    if (ctx->numCones > 0) SOConeSetInfeasibleToZero(ctx, xq + nV + b.barNumIneqRows);

    double lo = 0.0, hi = 0.0, avg = 0.0;
    complementarityMeasures(ctx, xq, lq, 1, &lo, &hi, &avg);
    const double pf = (1.0 - alphaP) * ctx->absFeasError;
    const double pd = (1.0 - alphaD) * b.optStationarityError;
    const double F = ctx->feasErrorScale, D = ctx->optErrorScale;
    *feasModel = pf;
    *dualModel = pd;
    *avgCompl = avg;
    *centrality = avg >= 1e-15 ? lo / avg : 1.0;
    return (pf / F) * (pf / F) + (pd / D) * (pd / D) + (avg / D) * (avg / D);
}
