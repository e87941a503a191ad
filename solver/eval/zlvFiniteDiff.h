/*
 * zlvFiniteDiff.h -- first derivatives for the algorithms: exact ones from
 * the callbacks, completed by forward or central finite differences.
 *
 * A modelling-API instance differences every callback record whose gradient
 * mode is 2 (forward) or 3 (central), one record at a time and only over the
 * variables of its pattern, so that each perturbed point costs one user
 * call. A legacy instance differences the whole problem when the option
 * gradopt is 2 or 3. The variables are shared out over an OpenMP team; each
 * thread perturbs its own copy of x.
 *
 * Steps: forward steps are sqrt(noise) and central steps noise^0.333333
 * relative to max(1, |x_j|), unless findiff_relstepsize or a per-variable
 * relative step says otherwise. One-sided steps keep the perturbed point
 * inside the variable's saved bounds where honorbnds asks for it. Integer
 * variables of a non-relaxable mixed-integer problem move by whole units.
 */
#ifndef ZLV_FINITE_DIFF_H
#define ZLV_FINITE_DIFF_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZV_callback_record;

/* The first derivatives at x into objGrad and jac (lambda, hess and
 * hessVector are not read). bestX, bestObj and bestC are the caller's
 * mixed-integer incumbent store, or NULL. 0, or -1 with the status in
 * returnCode. */
int evaluateGA(ZLV_context *ctx, double *x, double *lambda, double *obj, double *c,
               double *objGrad, double *jac, double *hess, double *hessVector, double *bestX,
               double *bestObj, double *bestC, void *userParams);

/* Finite differences of one callback record (cb NULL: the whole legacy
 * problem) added into objGrad and jac (least squares: the residual
 * Jacobian rsdJac). 1 success, 0 failure (solveState 5). */
int computeFinDiffGACallback(ZLV_context *ctx, struct ZV_callback_record *cb, double *x,
                             double *objGrad, double *jac, double *bestX, double *bestObj,
                             double *bestC, void *userParams);

/* The signed step of variable j at x: direction 1 forward, 2 backward;
 * oneSided 1 applies the bound rules. */
double computeFinDiffStep(ZLV_context *ctx, const struct ZV_callback_record *cb, int32_t j,
                          const double *x, int32_t direction, int32_t oneSided);

/* xOut = x + h d with h = (1 + ||x||_2) 1e-7, also stored in *hOut. */
double perturbAlongDirection(ZLV_context *ctx, int32_t n, const double *x, const double *d,
                             double *xOut, double *hOut);

/* Creates the arrays of the finite-difference termination record that are
 * still missing (fdLagValues, fdSteps, fdPointX, fdPointLambda,
 * fdErrorBounds), sized for the current problem and callback count. */
void allocFinDiffRecord(ZLV_context *ctx);
/* Frees them; part of releasing the solve workspace and the instance. */
void releaseFinDiffRecord(ZLV_context *ctx);

/* Number of Lagrangian blocks of the record: callback records of a
 * modelling-API instance, 1 for a legacy one. */
int32_t finDiffBlockCount(const ZLV_context *ctx);

#endif /* ZLV_FINITE_DIFF_H */
