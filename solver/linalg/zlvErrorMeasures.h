/*
 * zlvErrorMeasures.h -- the absolute feasibility and optimality errors that
 * decide termination, the Lagrangian gradient, multiplier sign projection,
 * the per-item feasibility test, sums by index, the best-point store and the
 * safeguarded interpolation steps of the line searches.
 *
 * Multiplier vectors hold m constraint multipliers followed by n bound
 * multipliers; the Lagrangian gradient is grad f + J^T lambda_c + lambda_x.
 * Under minimization a lower bound's multiplier is <= 0 and an upper
 * bound's >= 0. A bound is infinite when its magnitude reaches bndrange.
 * Bound classes: 0 free, 1 lower only, 2 upper only, 3 both, 4 equal;
 * constraint class arrays also mark cone rows with 5 (native) and 6
 * (reformulated).
 */
#ifndef ZLV_ERROR_MEASURES_H
#define ZLV_ERROR_MEASURES_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Largest bound violation; the variable part goes to *xErr, the
 * constraint part to *cErr, the result is the larger of the two. */
double computeFeasError(ZLV_context *ctx, int32_t n, int32_t m, const double *x,
                        const double *xLo, const double *xUp, const double *c, const double *cLo,
                        const double *cUp, double *xErr, double *cErr);
/* Summed bound violations; parts in *xErr and *cErr, the result their sum. */
double computeFeasErrorSum(ZLV_context *ctx, int32_t n, int32_t m, const double *x,
                           const double *xLo, const double *xUp, const double *c,
                           const double *cLo, const double *cUp, double *xErr, double *cErr);

/* g = grad f + J^T lambda_c + lambda_x; returns max |g_i| (0 when n < 1).
 * Neither the context nor conType is read. */
double lagrangianGradient(ZLV_context *ctx, int32_t n, int32_t m, int64_t nnzJ,
                          const int32_t *jacIndexCons, const int32_t *jacIndexVars,
                          const double *jac, const double *objGrad, const double *lambda,
                          const int32_t *conType, double *g);

/* Absolute optimality error. Adjusts the bound multipliers (lambda[m + i])
 * in place, leaves the Lagrangian gradient in g, the stationarity part in
 * *optErr and the complementarity part in *complErr. goal: 0 min, 1 max. */
double computeOptError(ZLV_context *ctx, int32_t goal, int32_t n, int32_t m, int64_t nnzJ,
                       double *lambda, const double *jac, const int32_t *jacIndexVars,
                       const int32_t *jacIndexCons, const double *objGrad,
                       const int32_t *conType, const double *cLo, const double *cUp,
                       const int32_t *varClass, const double *xLo, const double *xUp,
                       const double *x, const double *c, double *g, double *optErr,
                       double *complErr);

/* Largest complementarity term over constraints and variables not of
 * class 4; each multiplier is measured against the bound its sign names
 * under the goal (0 min, 1 max) of the multipliers' sign convention. */
double boundComplementarityError(ZLV_context *ctx, int32_t goal, int32_t n, int32_t m,
                                 const double *lambda, const int32_t *conType, const double *cLo,
                                 const double *cUp, const int32_t *varClass, const double *xLo,
                                 const double *xUp, const double *x, const double *c);

/* The optimality error that computeOptError measured on a scaled problem,
 * in the units of the unscaled one. The scaled problem multiplies row i by
 * w[i], the objective by w[m] and divides variable j by s[j] (s NULL: no
 * variable factors); g and lambda are the scaled problem's Lagrangian
 * gradient and multipliers as computeOptError left them. Stationarity is
 * g_j / (w[m] s_j); each complementarity term is taken with the unscaled
 * multiplier (lambda_i w[i] / w[m] for a row, lambda_j / (w[m] s_j) for a
 * bound) and the unscaled distance to its bound. Parts go to *optErr and
 * *complErr as in computeOptError; extraCompl, a complementarity measure
 * of products multiplier times slack of the scaled problem (the cones'),
 * enters divided by w[m]. */
double unscaledOptError(ZLV_context *ctx, int32_t goal, int32_t n, int32_t m, const double *w,
                        const double *s, const double *lambda, const double *g, const int32_t *conType,
                        const double *cLo, const double *cUp, const int32_t *varClass, const double *xLo,
                        const double *xUp, const double *x, const double *c, double extraCompl,
                        double *optErr, double *complErr);

/* Moves every multiplier onto its sign under the minimization convention. */
void projectMultipliers(ZLV_context *ctx, int32_t m, const int32_t *conType, const double *cLo,
                        const double *cUp, const double *c, int32_t n, const int32_t *varClass,
                        const double *xLo, const double *xUp, const double *x, double *lambda);

/* 1 when the point is feasible: feasErr <= tol, or with per-item
 * tolerances set (ZLV_set_feastols) every constraint, variable and
 * complementarity pair within its own tolerance (tol where none is given). */
int32_t isFeasibleWithinTols(ZLV_context *ctx, int32_t n, int32_t m, const double *x,
                             const double *xLo, const double *xUp, double feasErr, double tol,
                             const double *c, const double *cLo, const double *cUp);

/* out[i] = sum |a_k| over idx[k] = i + 1 (1-based indices); spare unread. */
void absSumsByIndex(ZLV_context *ctx, int32_t n, int64_t nnz, const double *a,
                    const int32_t *idx, const void *spare, double *out);
/* out[i] = Euclidean norm of the a_k whose index (minus 1 when oneBased)
 * is i; spare unread. */
void squareSumsByIndex(ZLV_context *ctx, int32_t oneBased, int32_t n, int64_t nnz,
                       const double *a, const int32_t *idx, const void *spare, double *out);

/* Best-point store (user problem sizes). NULL arrays are skipped. */
void saveBestPoint(ZLV_context *ctx, const double *x, const double *lambda, const double *c,
                   const double *objGrad, const double *jac, double feasErr, double optErr,
                   double obj);
void restoreBestPoint(ZLV_context *ctx, double *feasErr, double *optErr, double *obj, double *x,
                      double *lambda, double *c, double *objGrad, double *jac);
/* Frees the store's arrays; part of the instance release. */
void releaseBestPointStore(ZLV_context *ctx);

/* Next trial step of a line search from phi'(0) = g0, phi(0) = f0,
 * phi(a1) = f1 (latest step) and phi(a0) = f2 (previous step); a candidate
 * outside [0.01 a1, 0.9 a1] (or none) gives 0.5 a1. */
double cubicInterpolationStep(double g0, double f0, double f1, double a1, double f2, double a0);
double quadraticInterpolationStep(double g0, double f0, double f1, double a1);

#endif /* ZLV_ERROR_MEASURES_H */
