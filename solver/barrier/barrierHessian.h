/*
 * barrierHessian.h -- second-order information of the barrier problem in
 * every Hessian mode: the Hessian of the internal Lagrangian (evaluated,
 * or updated by a quasi-Newton rule) with the slack diagonal z s, products
 * of the whole barrier Hessian with a vector, the column counts of the
 * Hessian block of the KKT matrix, and the dense reduced Hessian of the
 * dense QR solver.
 */
#ifndef BARRIER_HESSIAN_H
#define BARRIER_HESSIAN_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Request kind 3 (Hessian) or 8 (without the objective). 0, or 1 when the
 * user's routine failed (returnCode and solveState set). */
int barrierHessEval(ZLV_context *ctx, int32_t kind, const double *x, const double *lambda,
                    double *slackDiag);
/* Hv (barNumPrimal) = H v. 0, or 1 when an evaluation failed. */
int barrierHessVec(ZLV_context *ctx, int32_t n, int32_t nSlacks, int64_t nnzH, const double *hess,
                   const int32_t *hessRows, const int32_t *hessCols, const double *slackDiag,
                   const double *x, const double *lambda, const double *v, double *Hv);

/* out (b x b) = Z^T H Z for the null-space basis Z (barNumPrimal x b,
 * leading dimension barNumPrimal) of the barrier QR factors. 0. */
int barrierReducedHessian(ZLV_context *ctx, const double *Z, double *out);
void addToDenseDiagonal(ZLV_context *ctx, int32_t k, double *A, double value);
/* Cholesky factorisation of the upper triangle; the LAPACK info. */
int factorReducedHessian(ZLV_context *ctx, int32_t k, double *A);

#endif /* BARRIER_HESSIAN_H */
