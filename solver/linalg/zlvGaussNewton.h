/*
 * zlvGaussNewton.h -- the Gauss-Newton Hessian J^T J of least-squares
 * models (Hessian mode 7).
 *
 * The set-up runs once per solve: it fixes the pattern of the upper
 * triangle of J^T J in the instance's Hessian arrays (app_nnzH,
 * app_hessIndexRows, app_hessIndexCols, app_hess) and keeps J in
 * compressed rows (gnJacRowStart, gnJacCols, gnJacCols64, gnJacPerm,
 * gnJacValues), with which every Hessian evaluation refreshes the values.
 * Under algorithms 2 and 3 the matrix is only applied as products with J
 * and J^T, and nothing is formed.
 */
#ifndef ZLV_GAUSS_NEWTON_H
#define ZLV_GAUSS_NEWTON_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Sets *gnByProducts and, in mode 7 without products, builds the pattern.
 * Returns 0, or the status of the A^T A pattern operations (-1 when the
 * residual Jacobian's structure is not valid: a residual or variable index
 * out of range). A nonzero result leaves none of the work arrays behind;
 * out of memory goes through the recovery path. The values of rsdJac are
 * set to 1 (only the structure is needed until the first evaluation). */
int setupGaussNewtonHessian(ZLV_context *ctx, int32_t *gnByProducts);

/* Frees the five work arrays of the set-up; safe to call at any time. */
void freeGaussNewtonHessian(ZLV_context *ctx);

/* The value refresh of a Hessian evaluation: gathers the current residual
 * Jacobian values into compressed order and writes J^T J into hess at the
 * positions the set-up fixed. Returns the status of the product, or -1
 * when the set-up has not built the structure. */
int refreshGaussNewtonHessian(ZLV_context *ctx, double *hess);

#endif /* ZLV_GAUSS_NEWTON_H */
