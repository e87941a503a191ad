/*
 * barrierObjective.h -- the objective part of the barrier function and its
 * gradient, shared by the value, gradient and refresh operations.
 *
 * While constraints are penalised the internal objective is weighted by
 * ctx->barObjWeight; in the feasibility problem it is dropped, or replaced
 * by the proximal term of switch state 3 (option bar_switchobj 1: a scaled
 * distance to switchRefX, 2: a diagonally weighted one).
 */
#ifndef BARRIER_OBJECTIVE_H
#define BARRIER_OBJECTIVE_H

#include "context/zlvContext.h"

/* The objective value f as the barrier problem sees it at x. */
double barrierObjectiveValue(ZLV_context *ctx, const double *x, double f);
/* The same treatment of the first pre_n entries of g, which hold the
 * internal objective gradient on entry. */
void barrierObjectiveGradient(ZLV_context *ctx, const double *x, double *g);

#endif /* BARRIER_OBJECTIVE_H */
