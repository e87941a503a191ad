/*
 * zlvComplementarity.h -- complementarity pairs: registration, the bound
 * check before a solve, the measures the algorithms terminate on and the
 * penalty that the interior-point method adds to its objective.
 *
 * A pair (i, j) asks for x_i >= 0, x_j >= 0 and x_i * x_j = 0. The user's
 * pairs live in app_ccIndexList1/2 with app_ccPartner marking each variable's
 * partner; the internal pairs (ccIndexList1/2, numCompCons) are built from
 * them by presolve and are what the measures below walk.
 */
#ifndef ZLV_COMPLEMENTARITY_H
#define ZLV_COMPLEMENTARITY_H

#include "context/zlvContext.h"

/* 1 when every user pair can be satisfied (negative lower bounds in xLo are
 * raised to 0 first), 0 when both variables of a pair must be positive. */
int checkComplementarityBounds(ZLV_context *ctx, double *xLo);

/* Sum of x_i * x_j over the internal pairs; 0 without pairs. */
double complementaritySum(ZLV_context *ctx, const double *x);
/* Largest min(x_i, x_j) over the internal pairs, at least 0. */
double complementarityMaxMin(ZLV_context *ctx, const double *x);
/* Largest x_i * x_j over the internal pairs, at least 0. */
double complementarityMaxProduct(ZLV_context *ctx, const double *x);

/* Pair multipliers of the active-set method (the last numCompCons entries
 * of lambda, whose length is slqpNumMultipliers) and the matching gradient
 * terms added to g; returns the largest |g| over pre_n entries. */
double updateComplementarityMultipliers(ZLV_context *ctx, const double *x, double *lambda,
                                        double *g);
/* Largest min(|mu_k p|, |p|, |mu_k|) over the pairs, p = x_i x_j; at least 0. */
double complementarityResidual(ZLV_context *ctx, const double *x, const double *lambda);

/* Once per interior-point iteration: raises the penalty ccPenalty when the
 * pairs do not close fast enough. */
void updateComplementarityPenalty(ZLV_context *ctx, const double *x);

/* Add the penalty to the internal objective and gradient (pre_obj,
 * pre_objGrad) and take exactly the same amounts off again. */
void addComplementarityPenaltyToObjective(ZLV_context *ctx);
void removeComplementarityPenaltyFromObjective(ZLV_context *ctx);

/* Hessian terms of the penalty in the interior-point KKT matrix. The map
 * gives each internal pair its position in the Hessian block
 * (ctx->lsys.ccHessPos, ccHessPair, ccHessAppended; grown here): in the
 * packed triangle for modes 2 and 3, appended entries for mode 6, else the
 * pair's own Hessian entry or an appended one. Returns 0. */
int mapComplementarityPairs(ZLV_context *ctx);
/* Adds the penalty weight (1 while the objective is dropped) at the mapped
 * positions of the assembled KKT values (modes 1, 2, 3, 6, 7). */
void addComplementarityHessian(ZLV_context *ctx);
/* Hv[i] += w v[j] and Hv[j] += w v[i] for each pair (modes 1, 2, 3, 5, 6, 7). */
void complementarityHessianProduct(ZLV_context *ctx, const double *v, double *Hv);

/* Frees the pair lists and the penalty gradient; called by ZLV_free. */
void releaseComplementarityState(ZLV_context *ctx);

#endif /* ZLV_COMPLEMENTARITY_H */
