/*
 * barrierPenalty.h -- penalised and relaxed constraints of the barrier
 * problem (their set-up at each run and the start values of their
 * variables), and the start values of the slacks.
 *
 * A penalised constraint gets penalty variables p >= 0 in its row: c + p
 * for a lower side (bound classes 1 and 3), c - p for an upper side (2 and
 * 6), c - p+ + p- for an equality; the objective pays penaltyParam for
 * each. A relaxed equality row gets one variable in [-relaxSlackInit,
 * relaxSlackInit] that it subtracts.
 */
#ifndef BARRIER_PENALTY_H
#define BARRIER_PENALTY_H

#include "context/zlvContext.h"

/* Chooses the penalised constraints (barPenalisedCons and the counts) and
 * sets ctx->barPenaltyActive. */
void setupPenaltyCons(ZLV_context *ctx);
/* Every penalty variable of x := 0.1. */
void initPenaltyVars(ZLV_context *ctx, double *x);
/* barRelaxOn and barNumRelaxVars. */
void setupRelaxation(ZLV_context *ctx);
/* Every barrier variable after the penalty variables := 0. */
void initRelaxVars(ZLV_context *ctx, double *x);

/* max(0, largest penalty variable of x). */
double maxPenaltyVar(const ZLV_context *ctx, const double *x);
/* After an accepted iteration (or on a request): raises rho while the
 * point stays infeasible, then lowers sigma down to machine epsilon, where
 * the run is in feasibility mode (barObjDropped); raises sigma back at a
 * feasible point. */
void updatePenaltyParameter(ZLV_context *ctx, const double *x, double *rho, double *sigma);
/* Start values of the penalty variables of a feasibility run from the
 * constraint values c: each penalised inequality k takes its row slack
 * from savedSlacks[k] (its slack in the optimality problem; nullptr: the
 * residual itself) and writes the slack it keeps to rowSlacks[k] (nullptr:
 * not wanted); an equality splits its residual between p+ and p-, centred
 * by mu. */
void updatePenaltyVars(ZLV_context *ctx, const double *c, const double *cLo, const double *cUp, double *x,
                       const double *savedSlacks, double *rowSlacks, double mu);

/* Start values of every slack entry of x from the internal constraint
 * values c and the bound rows; margin is the smallest start value. */
void initSlacks(ZLV_context *ctx, const double *c, const double *cLo, const double *cUp,
                const int32_t *conType, const int32_t *boundVar, double margin,
                const int32_t *boundSide, const double *boundValue, double *x);

#endif /* BARRIER_PENALTY_H */
