/*
 * barrierMultipliers.h -- the multipliers of the barrier rows: the
 * least-squares estimate with its safeguards, the rules that keep the
 * multipliers of the slack rows positive and consistent with the barrier
 * parameter, the improvement of the bound-row multipliers, and the
 * multipliers of the internal problem made from them.
 *
 * Slack rows are the inequality rows (from barNumEqRows) and the bound
 * rows (from barFirstFixedRow + barNumFixedRows); the k-th slack row
 * belongs to the k-th slack of the primal vector. The primal estimate of a
 * slack row's multiplier is mu / s (lambda s = mu on the central path).
 */
#ifndef BARRIER_MULTIPLIERS_H
#define BARRIER_MULTIPLIERS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* out (barNumPrimal) = J^T v (barNumRows) with the barrier Jacobian barJac. */
void barrierJacTransTimes(ZLV_context *ctx, const double *v, double *out);

/* The least-squares estimate of the iterate's multipliers, safeguarded,
 * into barLambdaTrial; barLambdaLS keeps the estimate with its negative
 * slack entries cleared. Needs the AUG factorisation of the iterate. */
void barrierLambdaEstimate(ZLV_context *ctx);

/* Slack multipliers below their threshold (direct algorithm: max(1e-15,
 * 1e-5 mu/s), else 1e-15) become mu/s; x is the barrier iterate. */
void replaceNegByPrimal(ZLV_context *ctx, double mu, const double *x, double *lambda);
/* Negative slack multipliers become 0. */
void replaceNegByZero(ZLV_context *ctx, double *lambda);
/* Bound-row multipliers raised toward the values that make the gradient of
 * the Lagrangian vanish in their variable (upper-bound rows first). */
void barrierBoundMultipliers(ZLV_context *ctx, double *lambda);
/* out = the blend w + alpha (lambda - w), w = mu/s, that keeps every slack
 * multiplier at or above 0; other rows copied. */
void barrierAlphaL(ZLV_context *ctx, double mu, const double *x, const double *lambda, double *out);

/* Internal multipliers (pre_m constraints, then pre_n bounds, under the
 * minimisation convention) from the barrier multipliers lambda. */
void barrierLambdaToInternal(ZLV_context *ctx, const double *lambda, double *out);

/* max(0, -min over the slack rows of v); 0 without slacks. */
double negSlackMultiplierMax(ZLV_context *ctx, const double *v);
/* Largest |v_i| over all rows; 0 without rows. */
double conNormInf(ZLV_context *ctx, const double *v);
/* Smallest v_i over the slack rows, from 1e99; 0 without rows or slacks. */
double minSlackBlockEntry(ZLV_context *ctx, const double *v);

#endif /* BARRIER_MULTIPLIERS_H */
