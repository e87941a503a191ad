/*
 * slqpLp.h -- the LP subproblem of the active-set method: its elastic form,
 * bounds and column-major matrix, the dispatcher with its update kinds, the
 * built-in back-end (Clp through the bridge), the multiplier LP, the LP
 * projection and the MPS dump.
 *
 * The LP in the step d (see slqpState.h for the column order): minimise
 * g.d + nu (sum p + sum q + sum t) (feasibility phase: the elastic sum
 * alone) subject to J_i d - p_i + q_i = -c_i on equality rows and
 * J_i d + t_i >= -c_i on inequality rows, d in the trust box intersected
 * with the shifted variable bounds, elastic columns in [0, inf). A row
 * without elastic columns is a hard row.
 *
 * An LP outcome (infeasible, unbounded, limit, solver error) is a status in
 * slqp.slqpLpStatus, never a failure. Failures end the solve by returning
 * to the public entry: -503 when the LP solver ran out of memory, -501 when
 * an LP model cannot be made, loaded or changed.
 */
#ifndef SLQP_LP_H
#define SLQP_LP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* ---- Building the LP ------------------------------------------------------ */

/* Every status (cols + slqpNumRows entries) at lower bound; rows + 1 row
 * duals zeroed. */
void slqpResetLpStart(ZLV_context *ctx, int32_t rows, int32_t cols, int32_t *status, double *rowDuals);
/* Builds the LP for the current iterate with penalty mode 0, 1 or 2. */
void slqpBuildLp(ZLV_context *ctx, int32_t mode);
/* Column bounds for iterate x and radius r into lo and up (n step columns,
 * then the elastic columns of the mode). */
void slqpLpColumnBounds(ZLV_context *ctx, int32_t n, const double *x, double r, double *lo, double *up,
                        int32_t lpSolver, int32_t mode, int32_t iqpFlag);
/* The column-major structure of the LP matrix, and its values. */
void slqpLpMatrixStructure(ZLV_context *ctx, int32_t mode);
void slqpLpMatrixValues(ZLV_context *ctx, int32_t mode);
/* Rows with two (equality) and one (inequality) elastic columns in mode 0,
 * 1 or 2. */
void slqpPenalizedCounts(const ZLV_context *ctx, int32_t mode, int32_t *eq, int32_t *ineq);
/* 1 when row r of the active-set form has elastic columns in mode 2. */
int slqpRowPenalizedInMode2(const ZLV_context *ctx, int32_t r);

/* ---- Solving it ------------------------------------------------------------ */

/* One LP solve (or one IQP solve) of the current LP; returns 0. */
int slqpSolveLp(ZLV_context *ctx);
/* Mode 1 to mode 2; 0, or -1 with returnCode -501 when the LP model cannot
 * be made again. */
int slqpStopPenalizingLinear(ZLV_context *ctx);

/* The built-in back-end: load or update the first LP model by kind, solve,
 * and bring back status, objective, primal values, row duals, reduced
 * costs, the statuses of every column and row, and the iteration count.
 * Tiny entries of the arrays are set to 0 and crossed bounds repaired in
 * place. */
void slqpSolveLPclp(ZLV_context *ctx, int32_t n, int32_t m, int32_t numEqCons, int32_t *status, double *objValue,
                    double *x, double *rowDuals, double *redCosts, int kind, double *rowLo, double *obj,
                    const int64_t *colStarts, const int32_t *rowIndex, double *values, double *colLo, double *colUp,
                    double *rowUp, int64_t nnz, int32_t *basisStatus, int32_t *iterations);

/* Limits of the LP subproblem solves for n columns. */
int32_t slqpLpIterationLimit(const ZLV_context *ctx, int32_t n);
double slqpLpPrimalTolerance(const ZLV_context *ctx);
double slqpLpTimeLimit(const ZLV_context *ctx);

/* Ends the solve with -501 for an LP solver this build does not have. */
[[noreturn]] void slqpLpSolverUnavailable(ZLV_context *ctx);

/* ---- Auxiliary LPs -------------------------------------------------------- */

/* Multipliers that make the current iterate stationary as closely as
 * possible in the L1 norm, into slqpLambda and slqpBoundWorkSet; rangeWork
 * (n) serves the outside libraries. Left unchanged when the LP does not
 * end optimal. */
void slqpSolveLP2(ZLV_context *ctx, double *rangeWork);
/* The multipliers of a multiplier-LP solution sol (rows, then bounds) into
 * slqpLambda, with the bound sides in slqpBoundWorkSet: an inequality or
 * bound multiplier below -opttol becomes 0 (not that of a fixed variable);
 * a variable without finite bounds gets 0. */
void slqpLp2Multipliers(ZLV_context *ctx, const double *sol);
/* The step d closest in the L1 norm to t from the base point xb (row values
 * r there) that keeps the working-set bounds and does not increase the
 * linearised violation. 0, or -1 with d = 0 when the LP fails. */
int slqpSolveLPprojection(ZLV_context *ctx, const double *xb, const double *r, const double *t, double *d);

/* ---- MPS dump ------------------------------------------------------------- */

/* Writes the LP held in the LP arrays to LP_<iter>_<solve>_<inIter>.mps in
 * outdir. */
void slqpWriteLPmps(ZLV_context *ctx);
/* The name field of row ('C') or column ('X') index: the name and the
 * padding of the fixed fields; returns its length. Indices from 1000000 on
 * give names wider than the field (read such files in free format). */
int slqpMpsNameField(char prefix, int64_t index, char *out, int size);

#endif /* SLQP_LP_H */
