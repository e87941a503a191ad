/*
 * slqpWorkingSet.h -- the working set of the active-set method (the rows
 * and bounds guessed to hold with equality at the solution), read off the
 * LP statuses after every LP step, its matrix for the AUG and KKT systems,
 * the violated set, and the starting basis of the first LP of crossover.
 *
 * Working positions follow row order (equality rows first) and then the
 * bounds in variable order; the working set never holds more than n
 * entries. The working-set matrix lists the Jacobian entries of the
 * working rows in the coordinate order of the active-set Jacobian (row =
 * working position, column = variable, both from 1), then one entry per
 * bound: +1 for a lower bound, -1 for an upper bound.
 */
#ifndef SLQP_WORKING_SET_H
#define SLQP_WORKING_SET_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The working set from the LP solution held in the state (slqpLpX,
 * slqpBasisStatus, slqpLpTrustRadius at slqpX), with its counts,
 * slqpLpRowActivity, slqpBoundAtLpRadius and the working-set matrix. */
void slqpWorkingSetFromLp(ZLV_context *ctx);

/* The working-set matrix of the current working set (p working equality
 * rows, q working inequality rows) into outValues/outRows/outCols; *nnz
 * gets its entry count. */
void slqpBuildWorkJacobian(ZLV_context *ctx, int32_t n, int32_t mAS, int32_t p, int32_t q, int64_t *nnz,
                           int64_t jacNnz, const int32_t *boundWorkSet, const int32_t *workRows,
                           const double *jacValues, const int32_t *jacRows, const int32_t *jacCols,
                           double *outValues, int32_t *outRows, int32_t *outCols);

/* The violated set from linearised row values: rows in the working set 0;
 * an equality row the sign of its value when |v| > tol; an inequality row
 * 1 when v < -tol. */
void slqpComputeViolatedSet(int32_t mE, int32_t mI, const int32_t *workRows, int32_t *violated,
                            const double *values, double tol);

/* Rows outside the working set whose violated-set entry no longer matches
 * the values (tolerance slqpActiveTol). */
int slqpCountViolatedChanges(ZLV_context *ctx, const int32_t *violated, const double *values);

/* Statuses of the first LP of a crossover run (slqpBasisStatus) that match
 * the working set guessed from the interior-point solution; the LP budget
 * left over goes to the variables the negative Lagrangian gradient drives
 * first to their trust-box limit. */
void slqpWarmStartBasis(ZLV_context *ctx);

#endif /* SLQP_WORKING_SET_H */
