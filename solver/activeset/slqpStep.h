/*
 * slqpStep.h -- the pieces of one active-set iteration that work on the
 * l1 penalty model of the problem at the iterate x (slqpX):
 *
 *   r(d)   = c + J d                          linearised rows
 *   th(d)  = sum_eq |r_i| + sum_ineq max(0, -r_i)
 *   l(d)   = g.d + nu th(d)                   linear model
 *   q(d)   = l(d) + 1/2 d'H d                 quadratic model
 *
 * with g the objective gradient (slqpGrad), H the Hessian of the
 * Lagrangian at slqpX and slqpLambda (Hessian-vector products), nu the
 * penalty parameter (stepRadius). On it: a backtracking line search, the
 * Cauchy step along the LP step, the minimum-norm normal step onto the
 * linearised working set, the box-clipped combination with the EQP
 * direction, and the second-order correction of a rejected trial point.
 *
 * Functions returning int give 1 when a Hessian-vector product failed (its
 * status is then in returnCode) and 0 otherwise.
 */
#ifndef SLQP_STEP_H
#define SLQP_STEP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The three model values of step d. */
int slqpPenaltyModel(ZLV_context *ctx, const double *d, double *linModel, double *quadModel, double *linInfeas);

/* Backtracking along u + alpha p (alpha p when fromZero) from alpha0,
 * halving until q(alpha) <= q0 - f max(0, -g.E) with E the trial step;
 * below 2e-16 it gives alpha 0 and q0. slqpLinModelLp keeps the linear
 * model of the last trial. */
int slqpModelLineSearch(ZLV_context *ctx, const double *u, const double *p, double q0, double f, double alpha0,
                        double *alpha, double *q, int fromZero);

/* The Cauchy step slqpCauchyPoint = alphaLp d_LP of the iteration. */
int slqpComputeCauchyStep(ZLV_context *ctx);

/* The minimum-norm step v (n entries) onto the linearised working set,
 * scaled into zeta Delta, and with cutAtBounds shortened to stay within
 * the variable bounds; its 2-norm in *vNorm. */
void slqpComputeNormalStep(ZLV_context *ctx, double zeta, double Delta, double *v, double *vNorm, int cutAtBounds);

/* The trial step s from the Cauchy point and alpha times the EQP direction,
 * each component clipped to the bounds (plain: alpha (EQP + normal step)). */
void slqpCombineSteps(ZLV_context *ctx, double alpha, double *s, int plain);

/* The correction s (n entries) for the rejected trial point xTrial with
 * active-set row values cTrial, shortened to stay within the bounds. */
int slqpSecondOrderCorrection(ZLV_context *ctx, const double *xTrial, const double *cTrial, double *s);

#endif /* SLQP_STEP_H */
