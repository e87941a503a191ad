/*
 * minlpLiftProject.h -- lift-and-project cuts from a cut-generating LP on
 * the built-in LP solver (CUTScomputeLiftProject in minlpNlpCuts.h is the
 * entry).
 *
 * For each fractional integer variable x_j the LP decides whether the
 * relaxation's point x* lies in the convex hull of the two terms x_j <= pi0
 * and x_j >= pi0 + 1 over a polyhedron of active linear rows, variable
 * bounds and, in later rounds, outer approximations of the convex nonlinear
 * rows; its row duals give the cut, strengthened for the other integers.
 */
#ifndef MINLP_LIFT_PROJECT_H
#define MINLP_LIFT_PROJECT_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Variable flags: 1 candidate, 2 interior, 0 held at a bound. Constraint
 * flags: 0 unused, 1 active linear row, 2 convex nonlinear row. */
int32_t CUTSsolveLiftProjectLP(ZLV_context *ctx, int32_t j, double pi0, const double *xStar, const double *cStar,
                               const int32_t *types, const int32_t *varFlags, int32_t *warmStatuses,
                               const int32_t *conFlags);

/* The two term points x0 = y / lambda and x1 = (x* - y) / (1 - lambda)
 * (n entries each); 0, with nothing written, when lambda lies within 1e-9
 * of 0 or 1 and one of them is undefined. */
int32_t CUTSliftProjectTermPoints(int32_t n, const double *xStar, const double *y, double lambda, double *x0,
                                  double *x1);

/* Largest number of rows of the initial LP of any candidate (for the
 * warm-start statuses). */
int32_t CUTSliftProjectInitialRows(ZLV_context *ctx, const int32_t *varFlags, const int32_t *conFlags);

#endif /* MINLP_LIFT_PROJECT_H */
