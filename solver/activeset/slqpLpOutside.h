/*
 * slqpLpOutside.h -- the LP paths of the active-set method on the outside
 * LP libraries (act_lpsolver 2 and 3), called through the context's tables
 * (slqpLpTables.h): the LP subproblem back-ends, the multiplier LP, and the
 * deletion of the elastic columns of linear rows when the LP stops
 * penalising them.
 *
 * A library call that fails does not end the solve, but its answer is
 * never taken as a solved LP: the LP status becomes solver error (3), the
 * failure is reported with the library's code, and the next solve loads
 * the whole LP again.
 */
#ifndef SLQP_LP_OUTSIDE_H
#define SLQP_LP_OUTSIDE_H

#include <stdint.h>

#include "context/zlvContext.h"

void slqpSolveLPcplex(ZLV_context *ctx, int32_t n, int32_t m, int32_t numEqCons, int32_t *status, double *objValue,
                      double *x, double *rowDuals, double *redCosts, int kind, double *rowLo, double *obj,
                      const int64_t *colStarts, const int32_t *colCounts, const int32_t *rowIndex, double *values,
                      double *colLo, double *colUp, double *range, int64_t nnz, int32_t *basisStatus,
                      int32_t *iterations, const int32_t *colIndex, int32_t preN, double *rowSlack);
void slqpSolveLPquarvo(ZLV_context *ctx, int32_t n, int32_t m, int32_t numEqCons, int32_t *status, double *objValue,
                       double *x, double *rowDuals, double *redCosts, int kind, double *rowLo, double *obj,
                       const int64_t *colStarts, const int32_t *colCounts, const int32_t *rowIndex, double *values,
                       double *colLo, double *colUp, double *range, int64_t nnz, int32_t *basisStatus,
                       int32_t *iterations, const int32_t *colIndex, int32_t preN, double *rowSlack);

/* The multiplier LP held in the LP arrays (cols columns, pre_n rows) on the
 * second problem of the library; its solution goes into slqpLpObj. true
 * when the library solved it to optimality. */
bool slqpSolveLP2cplex(ZLV_context *ctx, int32_t cols, double *rangeWork);
bool slqpSolveLP2quarvo(ZLV_context *ctx, int32_t cols);

/* Deletes, from the library's LP of the mode-1 layout, the elastic columns
 * of the rows that mode 2 no longer penalises. 0, or -1 (returnCode -501)
 * when the problem does not exist or the deletion fails. */
int slqpCplexDropLinearElastics(ZLV_context *ctx);
int slqpQuarvoDropLinearElastics(ZLV_context *ctx);

/* ---- Shared by the two libraries' files ---------------------------------- */

/* "text" with the library's code on the standard error stream, when debug
 * is 1 and outlev positive (failed settings that leave the LP usable). */
void slqpOutsideDebugFailure(const ZLV_context *ctx, const char *format, int code);
/* A failed call that the LP result depends on, named with the library's
 * code through printMessage. */
void slqpOutsideReportFailure(ZLV_context *ctx, const char *call, int code);
/* A failed call, when code is not 0: the debug line of format and the
 * report naming call, both with the code; true then. */
bool slqpOutsideCallFailed(ZLV_context *ctx, int code, const char *format, const char *call);
/* The column basis codes the two libraries share (1, 2, 3) turned into the
 * method's (3, 1, 2); 0 and any other code stay as they are. */
void slqpOutsideColumnBasis(int32_t *cols, int32_t n);
/* The iteration limit of the multiplier LP of cols columns: lpMaxIters
 * when set, else twice the larger dimension, at least 100. */
int64_t slqpOutsideLp2IterationLimit(const ZLV_context *ctx, int32_t cols);
/* The entries of each of its cols columns, from slqpLpColStarts. */
void slqpOutsideLp2ColumnCounts(const ZLV_context *ctx, int32_t cols, int32_t *counts);
/* The outcome of a solve that cannot be trusted: status 3 (solver error),
 * objective and iterations 0, the primal values 0, the next solve a full
 * load. */
void slqpOutsideFailedSolve(ZLV_context *ctx, int32_t n, int32_t *status, double *objValue, double *x,
                            int32_t *iterations);

#endif /* SLQP_LP_OUTSIDE_H */
