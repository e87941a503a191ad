/* barrierConeEval.cpp -- cone and reformulated-cone parts of the barrier
 * values, derivatives and Hessian. */
#include "barrier/barrierConeEval.h"

#include <algorithm>
#include <cmath>

#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierConeSetup.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"

namespace {

// Computes the second-order cone share of the barrier function, its derivatives and the corrector
// right-hand sides. An iterate holds the barrier variables, with the added y of reformulated cones
// at their end, then the inequality slacks, then the stacked cone slack vectors. Rows run
// equalities, inequalities, cone rows, reformulation rows. The Jacobian value writers advance a
// shared cursor and must run in the order in which the structure was laid down. Hessian products
// and corrector terms use the scaling point, so it has to be current for the iterate before they
// are called.
uint64_t atLeastOne(int64_t n) { return static_cast<uint64_t>(std::max<int64_t>(n, 1)); }

/* ||y1||^2 - y0^2 of reformulated cone q at x. */
double reformValue(const ZLV_context *ctx, const double *x, int32_t q)
{
    const ZLV_barrier_state &b = ctx->bar;
    const double *y = x + b.barNumVars - b.numReformVars + b.cone.reformStart[q];
    const int32_t d = b.cone.reformDim[q];
    double t = 0.0;
    for (int32_t j = 1; j < d; ++j) t += y[j] * y[j];
    // The result is negative inside the cone and zero on its boundary: y = (5, 3, 4) gives 9 + 16
    // - 25 = 0, and y = (6, 3, 4) gives -11.
    return t - y[0] * y[0];
}

} // namespace

void coneReformRowValues(ZLV_context *ctx, const double *x, double *r)
{
    const ZLV_barrier_state &b = ctx->bar;
    for (int32_t q = 0; q < ctx->numConesReformulated; ++q) r[b.barRowOfCon[b.cone.reformCon[q]]] = reformValue(ctx, x, q);
}

// dist receives the affine image with its constant, r the same image minus the slack vector or y.
// Reformulation rows add nothing to the returned barrier term.
double coneRowResiduals(ZLV_context *ctx, const double *x, double *r, double *dist, double mu)
{
    const ZLV_barrier_state &b = ctx->bar;
    const ZLV_cone_data &cd = b.cone;
    const int32_t first = b.barNumEqRows + b.barNumIneqRows;
    double phi = 0.0;
    if (ctx->numCones > 0) {
        const int32_t total = b.conesTotalDim;
        const double *u = x + b.barNumVars + b.barNumIneqRows;
        SOConeAffineMap(ctx, x, dist + first);
        for (int32_t k = 0; k < total; ++k) {
            // SOConeAffineMap overwrites its output with the linear part, so the constant can only
            // be added afterwards.
            dist[first + k] += cd.coneConst[k];
            r[first + k] = dist[first + k] - u[k];
        }
        ZlvScopedDoubles dets;
        allocDoubleArray(ctx, &dets.p, atLeastOne(ctx->numCones));
        SOConeDet(ctx, u, dets.p);
        // The logarithm needs a positive determinant, so u must lie strictly inside every cone.
        // With mu = 0.1 and u = (2, 0) the determinant is 4 and the term is -0.05 log 4, about
        // -0.069.
        for (int32_t i = 0; i < ctx->numCones; ++i) phi -= 0.5 * mu * std::log(dets.p[i]);
    }
    if (ctx->numConesReformulated > 0) {
        const int32_t rf = first + b.conesTotalDim, nr = b.numReformVars;
        double *block = dist + rf;
        // The loop below accumulates, so values left from an earlier call have to be cleared
        // first.
        std::fill(block, block + nr, 0.0);
        for (int64_t k = 0; k < b.reformMapNnz; ++k) block[cd.reformMapRow[k]] += cd.reformMapCoef[k] * x[cd.reformMapCol[k]];
        const double *y = x + b.barNumVars - nr;
        for (int32_t j = 0; j < nr; ++j) {
            block[j] += cd.reformConst[j];
            r[rf + j] = block[j] - y[j];
        }
    }
    return phi;
}

// The three loops repeat the order of coneJacobianStructureMaps entry by entry; changing one
// without the other would put values on the wrong row or column.
void coneJacobianValuesMaps(ZLV_context *ctx, const double *x, double *jac, int64_t *pos)
{
    const ZLV_barrier_state &b = ctx->bar;
    const ZLV_cone_data &cd = b.cone;
    for (int64_t k = 0; k < b.coneMapNnz; ++k) jac[(*pos)++] = cd.coneMapCoef[k];
    const double *y = x + b.barNumVars - b.numReformVars;
    /* The replaced row is measured from its upper bound: its entries are
     * the derivatives of -(||y1||^2 - y0^2). */
    for (int32_t q = 0; q < ctx->numConesReformulated; ++q) {
        const int32_t s = cd.reformStart[q];
        // For y = (5, 3, 4) the entries are 10, -6, -8, the head first as in reformStart.
        jac[(*pos)++] = 2.0 * y[s];
        for (int32_t j = s + 1; j < cd.reformStart[q + 1]; ++j) jac[(*pos)++] = -2.0 * y[j];
    }
    for (int64_t k = 0; k < b.reformMapNnz; ++k) jac[(*pos)++] = cd.reformMapCoef[k];
}

void coneJacobianValuesReformVars(ZLV_context *ctx, double *jac, int64_t *pos)
{
    for (int32_t j = 0; j < ctx->bar.numReformVars; ++j) jac[(*pos)++] = -1.0;
}

void coneSlackDerivatives(ZLV_context *ctx, const double *x, double *grad, double *jac, int64_t *pos, double mu)
{
    if (ctx->numCones <= 0) return;
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t total = b.conesTotalDim, at = b.barNumVars + b.barNumIneqRows;
    ZlvScopedDoubles inv;
    allocDoubleArray(ctx, &inv.p, atLeastOne(total));
    SOConeInv(ctx, x + at, inv.p);
    for (int32_t k = 0; k < total; ++k) {
        // This is the derivative of the -0.5 mu log det term of coneRowResiduals, since half the
        // gradient of log det(u) is J u / det(u) = u^-1. It is assigned, not added, to the slack
        // part of grad.
        grad[at + k] = -mu * inv.p[k];
        jac[(*pos)++] = -1.0;
    }
}

void coneHessVec(ZLV_context *ctx, const double *lambda, const double *v, double *Hv)
{
    const ZLV_barrier_state &b = ctx->bar;
    if (ctx->numCones > 0) {
        const int32_t total = b.conesTotalDim, at = b.barNumVars + b.barNumIneqRows;
        ZlvScopedDoubles w;
        allocDoubleArray(ctx, &w.p, atLeastOne(total));
        SOConeMultiplyToP2(ctx, v + at, w.p);
        for (int32_t k = 0; k < total; ++k) Hv[at + k] = w.p[k];
    }
    const int32_t firstY = b.barNumVars - b.numReformVars;
    // The added variables enter the quadratic row through squares alone, so their block is
    // diagonal. Hv is overwritten here and on the cone slack block.
    for (int32_t j = firstY; j < b.barNumVars; ++j) Hv[j] = coneReformHessDiag(ctx, lambda, j) * v[j];
}

double coneReformHessDiag(const ZLV_context *ctx, const double *lambda, int32_t j)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t firstY = b.barNumVars - b.numReformVars;
    if (j < firstY || j >= b.barNumVars) return 0.0;
    const ZLV_cone_data &cd = b.cone;
    const int32_t local = j - firstY;
    // Finds the last cone whose start does not exceed local. With reformStart = 0, 3, 5, local 3
    // gives q = 1 and is a head, local 4 is a tail entry of the same cone.
    int32_t q = 0;
    while (q + 1 < ctx->numConesReformulated && local >= cd.reformStart[q + 1]) ++q;
    const double l = lambda[b.barRowOfCon[cd.reformCon[q]]];
    return local == cd.reformStart[q] ? -2.0 * l : 2.0 * l;
}

void coneInitSlacks(ZLV_context *ctx, double *x, double margin)
{
    if (ctx->numCones <= 0) return;
    const ZLV_barrier_state &b = ctx->bar;
    double *u = x + b.barNumVars + b.barNumIneqRows;
    SOConeAffineMap(ctx, x, u);
    for (int32_t k = 0; k < b.conesTotalDim; ++k) u[k] += b.cone.coneConst[k];
    // The shift comes after the constants because it must see the complete image; it leaves each
    // cone with a determinant of at least max(barMu, margin)^2, as the logarithm requires.
    SOConeShiftByMargin(ctx, u, std::max(b.barMu, margin));
}

double coneReformSlack(const ZLV_context *ctx, const double *x, int32_t con, double margin)
{
    const int32_t q = ctx->bar.cone.conToReform[con];
    // con must be a reformulated constraint, because conToReform is -1 elsewhere. The floor keeps
    // the slack at margin or more even when y lies outside the cone.
    return std::max(margin, -reformValue(ctx, x, q));
}

void coneCorrectorRhs(ZLV_context *ctx, double mu, double alphaP, double alphaD, double aPe, double aDe, bool second,
                      bool products, int32_t rule, const double *x, const double *lambda, const double *step,
                      const double *lambdaStep, double *rhs, int32_t *noNeed)
{
    if (ctx->numCones <= 0) return;
    const ZLV_barrier_state &b = ctx->bar;
    const ZLV_cone_data &cd = b.cone;
    const int32_t total = b.conesTotalDim, n = ctx->numCones;
    const int32_t at = b.barNumVars + b.barNumIneqRows, row = b.barNumEqRows + b.barNumIneqRows;
    const double *xc = x + at, *zc = lambda + row, *dx = step + at, *dz = lambdaStep + row;
    double *r = rhs + at;
    ZlvScopedDoubles u, v, pu, pv, target, detA, detB, inv;
    for (ZlvScopedDoubles *t : {&u, &v, &pu, &pv, &inv}) allocDoubleArray(ctx, &t->p, atLeastOne(total));
    for (ZlvScopedDoubles *t : {&target, &detA, &detB}) allocDoubleArray(ctx, &t->p, atLeastOne(n));
    // The block is rebuilt from zero. A rule other than 1, 3, 4, 5 and 6 leaves the plain products
    // in it, or zeros when products is false.
    std::fill(r, r + total, 0.0);
    for (int32_t i = 0; i < n; ++i) target.p[i] = mu;
    if (products) {
        /* Scaled steps (without the flag) or scaled enlarged trial points. */
        for (int32_t k = 0; k < total; ++k) {
            u.p[k] = second ? xc[k] + aPe * dx[k] : dx[k];
            v.p[k] = second ? zc[k] + aDe * dz[k] : dz[k];
        }
        // Since Q(w) z = s, these two scalings map the current slack and dual to one common point,
        // which makes their Jordan product meaningful.
        SOConeMultiplyToP(ctx, u.p, pu.p);
        SOConeMultiplyToPInv(ctx, v.p, pv.p);
        SOConeProduct(ctx, pu.p, pv.p, r);
        if (second) {
            SOConeDet(ctx, pu.p, detA.p);
            SOConeDet(ctx, pv.p, detB.p);
            for (int32_t i = 0; i < n; ++i) {
                // On the central path this measure equals mu. With mu = 0.01, a measure of 0.0005
                // gets target 0.001, one of 0.5 gets target 0.1, and 0.02 needs no correction.
                const double m = std::sqrt(detA.p[i] * detB.p[i]);
                if (m <= 0.1 * mu) {
                    target.p[i] = 0.1 * mu;
                    *noNeed = 0;
                } else if (m >= 10.0 * mu) {
                    target.p[i] = 10.0 * mu;
                    *noNeed = 0;
                } else {
                    // A cone within the band gets a zero target and a zero product, so rules 1, 4
                    // and 5 leave its block at zero. noNeed is only ever cleared here; the caller
                    // sets its start value.
                    target.p[i] = 0.0;
                    std::fill(r + cd.coneStart[i], r + cd.coneStart[i + 1], 0.0);
                }
            }
        }
    } else if (second) {
        for (int32_t i = 0; i < n; ++i) target.p[i] = 0.0;
    }
    SOConeInv(ctx, xc, inv.p);
    if (rule == 1 || rule == 4 || rule == 5) {
        /* r <- f P((P x)^-1 o r) + t_k x_k^-1 */
        const double f = rule == 5 ? -1.0 : -alphaP * alphaD;
        SOConeMultiplyToP(ctx, xc, pu.p);
        SOConeInv(ctx, pu.p, pv.p);
        SOConeProduct(ctx, pv.p, r, u.p);
        SOConeMultiplyToP(ctx, u.p, v.p);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t k = cd.coneStart[i]; k < cd.coneStart[i + 1]; ++k) r[k] = f * v.p[k] + target.p[i] * inv.p[k];
    } else if (rule == 3 || rule == 6) {
        // These rules discard the products and the targets, though noNeed keeps what the measures
        // decided.
        for (int32_t k = 0; k < total; ++k) r[k] = mu * inv.p[k];
    }
}
