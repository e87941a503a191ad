/*
 * barrierEval.h -- values and first derivatives of the barrier problem.
 *
 * The barrier function is the objective part (the internal objective,
 * weighted while constraints are penalised, plus the penalty and
 * complementarity terms) minus barMu ln s for every slack. Each row's
 * residual is its function minus its bound minus its slack; inequality
 * and bound rows are measured from the lower bound when it is finite, else
 * from the upper bound with the sign turned. The Jacobian holds the
 * derivatives of the residuals with respect to the variables and to the
 * slacks in ratio form (so a slack enters as -s, and the gradient of its
 * barrier term as -barMu), in one fixed entry order made once per run by
 * barrierJacobianStructure.
 */
#ifndef BARRIER_EVAL_H
#define BARRIER_EVAL_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Evaluates the user's functions at x (barNumPrimal entries) and forms the
 * barrier value *obj, the residuals r, fvalTrial, barRowDist and
 * barNumViolated. 0, or 1 when the evaluation ended the solve. After 0 the
 * caller tests ctx->lastEvalOk: 0 means the values are not to be trusted. */
int formfc(ZLV_context *ctx, const double *x, double *obj, double *r);
/* The same from values evaluated already (objective f, constraints c). */
void formfcValues(ZLV_context *ctx, const double *x, const double *c, double *fval, double *obj,
                  double *r, double mu, double f, double *dist, int32_t *numViolated);

/* Evaluates the first derivatives at x and forms the barrier gradient, the
 * Jacobian values and the row norms. 0, or 1 with returnCode set. */
int formga(ZLV_context *ctx, const double *x, double *grad, double *objGradNormOut, double *jac,
           double *rowNorms);
/* The same from an internal gradient and Jacobian; 0 or -502. */
int formgaValues(ZLV_context *ctx, const double *x, const double *objGrad, const double *intJac,
                 double *grad, double *jac, double mu, double *objGradNormOut);

/* The barrier objective and its gradient at x for the barrier parameter
 * *mu from the internal objective value already known (*obj) and
 * pre_objGrad; nothing is evaluated. */
void updatefg(ZLV_context *ctx, const int32_t *nVars, const int32_t *nPrimal, const int32_t *nRows,
              const int32_t *nSlacks, const double *mu, const double *obj, double *fval,
              double *barObjOut, double *grad, const double *x);

/* Row and column of every Jacobian entry; returns the number of entries
 * written (barNnzBudget when the budget was counted right). */
int64_t barrierJacobianStructure(ZLV_context *ctx, int32_t *rows, int32_t *cols);
/* Entries of the equality rows per structural variable, and their starts
 * (barNumVars + 1). */
void barrierEqJacobianColumns(ZLV_context *ctx, int32_t *colCount, int32_t *colStart);
/* The rows eliminated by linear-system formulation 3: elimRowFlag,
 * elimRowRank, elimRowCount and elimNnz. */
void barrierElimRowsSetup(ZLV_context *ctx);

/* The "Row Index ..., Column Index ..." lines of a message about one
 * derivative entry: each index by its name where the names are given. */
void barrierPrintEntryIndices(ZLV_context *ctx, char **rowNames, int32_t row, char **colNames, int32_t col);

#endif /* BARRIER_EVAL_H */
