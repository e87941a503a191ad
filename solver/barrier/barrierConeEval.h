/*
 * barrierConeEval.h -- the parts of the barrier function, gradient,
 * Jacobian and Hessian that belong to installed cones (cone rows and cone
 * slack vectors) and to L2-norm constraints reformulated as quadratics
 * (the added variables y, their defining rows y = M x + c and the row
 * ||y1||^2 - y0^2 of the replaced constraint).
 *
 * Each function adds its block at the place the caller's order asks for;
 * all of them do nothing without cones and reformulations.
 */
#ifndef BARRIER_CONE_EVAL_H
#define BARRIER_CONE_EVAL_H

#include <stdint.h>

#include "context/zlvContext.h"

/* r at the row of each reformulated constraint = ||y1||^2 - y0^2. */
void coneReformRowValues(ZLV_context *ctx, const double *x, double *r);
/* Cone rows (image minus slack vector, barrier term of each cone) and
 * reformulation rows (M x + c minus y); returns the barrier terms to add
 * to the barrier function. */
double coneRowResiduals(ZLV_context *ctx, const double *x, double *r, double *dist, double mu);

/* Jacobian, in the order of the barrier Jacobian: the cone-map,
 * reformulated-row and reformulation-map entries (after the internal
 * entries), and the -1 of each reformulation variable in its row (after
 * the relaxation columns). place(at, row, col) lays down the structure;
 * the values functions write jac[pos++]. */
template <class Place>
void coneJacobianStructureMaps(const ZLV_context *ctx, int64_t *pos, Place &&place)
{
    const ZLV_barrier_state &b = ctx->bar;
    const ZLV_cone_data &cd = b.cone;
    const int32_t firstConeRow = b.barNumEqRows + b.barNumIneqRows;
    for (int64_t k = 0; k < b.coneMapNnz; ++k) place((*pos)++, firstConeRow + cd.coneMapRow[k], cd.coneMapCol[k]);
    const int32_t firstY = b.barNumVars - b.numReformVars;
    for (int32_t q = 0; q < ctx->numConesReformulated; ++q) {
        const int32_t row = b.barRowOfCon[cd.reformCon[q]];
        for (int32_t j = cd.reformStart[q]; j < cd.reformStart[q + 1]; ++j) place((*pos)++, row, firstY + j);
    }
    const int32_t firstReformRow = firstConeRow + b.conesTotalDim;
    for (int64_t k = 0; k < b.reformMapNnz; ++k) place((*pos)++, firstReformRow + cd.reformMapRow[k], cd.reformMapCol[k]);
}
template <class Place>
void coneJacobianStructureReformVars(const ZLV_context *ctx, int64_t *pos, Place &&place)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t firstRow = b.barFirstFixedRow - b.numReformVars, firstY = b.barNumVars - b.numReformVars;
    for (int32_t j = 0; j < b.numReformVars; ++j) place((*pos)++, firstRow + j, firstY + j);
}
void coneJacobianValuesMaps(ZLV_context *ctx, const double *x, double *jac, int64_t *pos);
void coneJacobianValuesReformVars(ZLV_context *ctx, double *jac, int64_t *pos);
/* Gradient -mu s^-1 and Jacobian -1 of the cone slack vectors; jac[*pos]
 * is the first cone slack entry. */
void coneSlackDerivatives(ZLV_context *ctx, const double *x, double *grad, double *jac, int64_t *pos, double mu);

/* Hv gets the cone and reformulation parts: Q(w^-1) on the cone slack
 * block, -2 lambda y0 and 2 lambda yj on the added variables. */
void coneHessVec(ZLV_context *ctx, const double *lambda, const double *v, double *Hv);
/* The Hessian diagonal of barrier variable j from the reformulated cones
 * (0 for any other variable). */
double coneReformHessDiag(const ZLV_context *ctx, const double *lambda, int32_t j);

/* Start values of the cone slack vectors (affine image pushed inside by
 * margin) and of the slacks of reformulated rows (y0^2 - ||y1||^2). */
void coneInitSlacks(ZLV_context *ctx, double *x, double margin);
double coneReformSlack(const ZLV_context *ctx, const double *x, int32_t con, double margin);

/* The cone block of a corrector's right-hand side (rhs2ndsystem): the
 * scaled products of the steps or of the enlarged trial point, their
 * targets, and the rule's form; clears *noNeed when a cone's measure lies
 * outside [0.1 mu, 10 mu]. */
void coneCorrectorRhs(ZLV_context *ctx, double mu, double alphaP, double alphaD, double aPe, double aDe, bool second,
                      bool products, int32_t rule, const double *x, const double *lambda, const double *step,
                      const double *lambdaStep, double *rhs, int32_t *noNeed);

#endif /* BARRIER_CONE_EVAL_H */
