/*
 * presolveHessProducts.h -- Hessian-vector products with the approximations
 * that do not depend on the method: the limited-memory quasi-Newton matrix
 * and the Gauss-Newton matrix in product form. They sit with the transforms
 * because the difference product moves points between the user's and the
 * internal problem.
 */
#ifndef ZLV_HESS_PRODUCTS_H
#define ZLV_HESS_PRODUCTS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Hv[n] = B v with the L-BFGS matrix of ctx (mode 6); before the first pair
 * the initial matrix is the identity. */
void zlvLbfgsProduct(ZLV_context *ctx, int32_t n, const double *v, double *Hv);

/* Mode 7 in product form: Hv[n] = J_r^T (J_r v), with the residual
 * Jacobian by rows. */
void zlvGaussNewtonProduct(ZLV_context *ctx, int32_t n, const double *v, double *Hv);

/* The first derivatives of the user's problem at the perturbed point pre_x
 * for a difference product (mode 4), presolve undone for the evaluation and
 * applied again after. Returns the status of the evaluation. */
int zlvPerturbedDerivatives(ZLV_context *ctx);

#endif /* ZLV_HESS_PRODUCTS_H */
