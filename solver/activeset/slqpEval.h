/*
 * slqpEval.h -- the active-set form of the internal problem: row maps, row
 * values, the row-form Jacobian stored by column (indices from 1), the
 * evaluations at a new point wrapped in the presolve transforms, Hessian-
 * vector products in every Hessian mode, the gradients of the step models
 * and the dense QR of the working-set Jacobian.
 *
 * Row form of an internal constraint c with bounds cl, cu (bound class in
 * conType): 1 lower only: c - cl (gradient +grad c); 2 upper only: cu - c
 * (-grad c); 3 range: c - cl then cu - c in two adjacent rows; 4 equality:
 * c - cl. A complementarity pair (a, b) gives the row -x[a] x[b] with the
 * entries -x[b] in column a and -x[a] in column b. The Lagrangian is
 * f - sum lambda_r r(x) over the rows.
 *
 * The functions that evaluate return 0 on success and 1 on failure (the
 * evaluation dispatch or the check has set returnCode); values that are not
 * finite clear lastEvalOk instead of failing.
 */
#ifndef SLQP_EVAL_H
#define SLQP_EVAL_H

#include <stdint.h>

#include "context/zlvContext.h"

/* ---- Row form ------------------------------------------------------------ */

/* conRow[k] = first row of constraint k (from 1); rowCon[r] = constraint of
 * row r, -1 for the rows of complementarity pairs (and for none). */
void slqpSetupRowMaps(ZLV_context *ctx, int32_t m, int32_t numEq, const int32_t *conType, int32_t *conRow,
                      int32_t *rowCon);
/* Row values from constraint values c and bounds cl, cu; the pair rows use
 * the point x. Returns the last constraint whose value is not finite, or -1. */
int32_t slqpInitConValues(ZLV_context *ctx, int32_t m, int32_t numEq, const double *c, const double *cl,
                          const double *cu, const int32_t *conType, double *rowValues, const double *x);
/* Entries per column (colCounts, n) and per row (slqpJacRowCounts) and the
 * column starts (n + 1, from 1) of the row-form Jacobian. */
void slqpJacobianColumnStarts(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *jacVars,
                              const int32_t *jacCons, const int32_t *conType, int32_t *colCounts,
                              int64_t *colStarts);
/* The row-form gradient and Jacobian (values, rows, cols) from the internal
 * objective gradient and Jacobian (jac, jacVars, jacCons); fill holds one
 * counter per column. 0, or -502 (with its message when outlev > 0) for a
 * value that is not finite. */
int slqpInitGradJac(ZLV_context *ctx, int32_t n, int64_t nnz, const double *jac, const int32_t *jacVars,
                    const int32_t *jacCons, double *values, int32_t *rows, int32_t *cols, double *grad,
                    const int32_t *conType, const int64_t *colStarts, int32_t *fill, const int32_t *conRow,
                    double *gradMaxOut, int32_t outlev, const double *objGrad, const double *x);

/* ---- Evaluations at a point ---------------------------------------------- */

/* Objective and row values at the internal point x. */
int slqpEvalFC(ZLV_context *ctx, const double *x, double *objOut, double *rowValuesOut);
/* Gradient, its largest entry and the row-form Jacobian values at x. */
int slqpEvalGA(ZLV_context *ctx, const double *x, double *gradOut, double *gradMaxOut, double *jacValuesOut);
/* The Hessian of the Lagrangian at x for request 3 (with the objective) or
 * 8 (without); first 0 means within the LP-based iterations. */
int slqpEvalHessian(ZLV_context *ctx, int first, int request, const double *x, const double *lambda);

/* ---- Hessian-vector products and model gradients -------------------------- */

/* Hv = (Hessian of the Lagrangian) v in the Hessian mode in use; hess,
 * hessRows, hessRowStart (NULL: coordinate form) and hessCols describe the
 * stored internal Hessian (indices from 0). */
int slqpHessVec(ZLV_context *ctx, int request, int32_t n, int64_t nnzH, const double *hess,
                const int32_t *hessRows, const int64_t *hessRowStart, const int32_t *hessCols, const double *x,
                const double *lambda, const double *v, double *Hv);
/* The stored-matrix product plus the complementarity terms. */
void slqpStoredHessVec(ZLV_context *ctx, int32_t n, int64_t nnzH, const double *hess, const int32_t *hessRows,
                       const int64_t *hessRowStart, const int32_t *hessCols, const double *lambda, const double *v,
                       double *Hv);
/* out = grad + J^T w, w = nu violated on the mE equality rows and
 * -nu violated on the mI inequality rows (w kept in weights). */
void slqpPenaltyModelGrad(ZLV_context *ctx, int32_t n, int32_t numRows, int64_t nnz, const double *jacValues,
                          double nu, const int32_t *jacRows, const int32_t *jacCols, const double *grad, double *out,
                          const int32_t *violated, int32_t mE, int32_t mI, double *weights);
/* out = H step + modelGrad at slqpX with slqpLambda. */
int slqpModelGradAtStep(ZLV_context *ctx, int32_t n, int64_t nnzH, const double *hess, const int32_t *hessRows,
                        const int64_t *hessRowStart, const int32_t *hessCols, const double *step,
                        const double *modelGrad, double *out);
/* Dense QR of the working-set Jacobian (linear solver 3 only). */
void slqpFactorWorkingJacobian(ZLV_context *ctx);

#endif /* SLQP_EVAL_H */
