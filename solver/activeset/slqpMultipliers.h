/*
 * slqpMultipliers.h -- multipliers of the active-set method: least-squares
 * estimates on the working set, and conversion between the method's row
 * layout (slqpNumRows row multipliers, then n bound multipliers; a working
 * inequality row or bound holding the step has a multiplier >= 0) and the
 * internal problem's layout (pre_m constraint multipliers, then n bound
 * multipliers; <= 0 at a lower bound, >= 0 at an upper bound).
 */
#ifndef SLQP_MULTIPLIERS_H
#define SLQP_MULTIPLIERS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Least-squares multipliers min ||g_model - J_w^T mu|| into slqpLambda
 * through the factored AUG system (or the dense QR with linsolver 3), with
 * inequality and bound multipliers below -tol clipped to 0 (not those of
 * fixed variables). Returns the largest |multiplier| (also in slqpMultNorm)
 * and its first position in *index (0 when all are 0). */
double slqpLsqMultipliers(ZLV_context *ctx, double tol, int32_t *index);

/* lambdaAS (row layout) and the LP duals into the internal layout:
 * lambdaInternal with the penalty rules for violated rows when usePenalty,
 * lambdaPlain without them, lambdaLp from the LP's row duals and reduced
 * costs. violated and boundWork are the violated set and the working-set
 * bounds; x the point. */
void slqpExportMultipliers(ZLV_context *ctx, const double *x, int usePenalty, double nu, const double *lambdaAS,
                           const int32_t *violated, const int32_t *boundWork, const double *rowDuals,
                           const double *redCosts, double *lambdaInternal, double *lambdaPlain, double *lambdaLp);

/* The row part of lambdaAS from the constraint part of lambdaInternal. */
void slqpImportMultipliers(ZLV_context *ctx, const double *lambdaInternal, double *lambdaAS);

#endif /* SLQP_MULTIPLIERS_H */
