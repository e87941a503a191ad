/*
 * presolveDriver.h -- presolve, the internal problem, the transforms around
 * each algorithm run, scaling and postsolve, as the solve driver and the
 * algorithms call them.
 *
 * The algorithms never see the user problem (app_ fields): they work on the
 * internal problem (pre_ fields), which presolve builds once per solve. The
 * internal problem leaves out what presolve removed, holds every range row
 * the user gave as two one-sided rows (the second ones appended from
 * pre_splitConStart), is scaled when option scale is on, and is always a
 * minimization. applyPresolve moves freshly evaluated user values into it,
 * undoPresolve moves the point and the multipliers back.
 */
#ifndef PRESOLVE_DRIVER_H
#define PRESOLVE_DRIVER_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "presolve/presolveRecord.h"

/* ---- The solve driver's calls ------------------------------------------- */

/* Allocates (or grows) app_xLoTight/app_xUpTight and copies the user's
 * variable bounds into them. */
void initPresolveBounds(ZLV_context *ctx);
/* Tightens app_xLoTight/app_xUpTight from the signs of the linear terms of
 * L2-norm constraints (modelling API instances only). */
void tightenConicVarBounds(ZLV_context *ctx);
/* Runs presolve once per solve and builds and classifies the internal
 * problem: 1 means "go on", a negative value is the final return code of
 * the solve (the internal problem is then not built). */
int presolveAnalyze(ZLV_context *ctx);
/* 1 when the presolved state an earlier solve left (removals, deduced
 * bounds) still holds for the current variable bounds and rows, so that a
 * warm restart may keep it: every kept variable's bounds inside those the
 * reductions were made for, every fixed variable's bounds inside them and
 * around its value, the bounds of a variable eliminated through a
 * constraint unchanged, and no row added since that holds a removed
 * variable its own bounds do not fix. 1 as well when nothing is kept;
 * else 0. */
int presolveStateHolds(const ZLV_context *ctx);
/* Before each algorithm run and after each evaluation: user values to
 * internal values (reductions, split rows, sign of a maximization,
 * scaling). After each run and before each evaluation: the internal point
 * and multipliers back to the user's. A NULL record skips what the
 * eliminated columns need. */
void applyPresolve(ZLV_context *ctx, struct ZLV_presolve_record *record);
void undoPresolve(ZLV_context *ctx, struct ZLV_presolve_record *record);
/* Recovers the multipliers of what presolve removed. */
void postsolve(ZLV_context *ctx, struct ZLV_presolve_record *record);
/* Gives values to variables eliminated by presolve (mode 0) or determined
 * by complementarity constraints (mode 1) in x; returns how many changed. */
int computeEliminatedVarValues(ZLV_context *ctx, struct ZLV_presolve_record *record, int mode,
                               int project, double margin, double *x);
/* Start point of a non-convex QP or QCQP by the ncvx_qcqp_init strategy:
 * 1 when x was overwritten, else 0. */
int computeNcvxQcqpStart(ZLV_context *ctx, double *x);
/* Frees the internal problem and presolve's working arrays; for the
 * instance's release. */
void releaseInternalProblem(ZLV_context *ctx);

/* ---- Construction and classification of the internal problem ------------ */

/* Copies the user problem into the internal one (storage for every range
 * row twice) with identity maps; newCons counts the constraints added since
 * the last presolve, whose removal marks start cleared on a warm restart. */
void initInternalProblem(ZLV_context *ctx, int32_t newCons);
/* Renumbers the kept variables, constraints, Jacobian entries and pairs;
 * lo/up are the user constraint bounds to take (with redundant sides
 * dropped). compactInternalVars does the variable part alone. */
void compactInternalProblem(ZLV_context *ctx, int32_t *varRemovedBefore, int32_t *conRemovedBefore,
                            const double *lo, const double *up);
void compactInternalVars(ZLV_context *ctx);
/* Appends the second row of every kept range row with two finite bounds. */
void splitRangeConstraints(ZLV_context *ctx);
/* Internal Hessian structure by the Hessian mode in use. */
void buildInternalHessianStructure(ZLV_context *ctx);
/* Residual Jacobian of the kept variables by residual rows (product form). */
void compactResidualJacobian(ZLV_context *ctx);
/* Bound classes, counts and the problem class flags; never claims
 * convexity it has not proven (or the user declared). */
void classifyInternalProblem(ZLV_context *ctx);
/* pre_xBndClass with pre_numFixedVars, pre_numFiniteBounds, pre_numFreeVars. */
void classifyVarBounds(ZLV_context *ctx);
/* The user problem through printMessage (option presolve_debug 2). */
void printProblemDefinition(ZLV_context *ctx);

/* ---- Single quantities between the two problems -------------------------- */

double mapObjToUser(ZLV_context *ctx, double obj);
double mapObjToInternal(ZLV_context *ctx, double obj);
/* y (pre_n) into x (app_n); removed variables keep the values x has when
 * they were eliminated through a constraint, else get their fixed value. */
void mapXToUser(ZLV_context *ctx, const double *y, double *x);
void mapXToInternal(ZLV_context *ctx, const double *x, double *y);
/* Internal constraint values (pre_m) into user values (app_m); removed
 * constraints take their last evaluated value. */
void mapConsToUser(ZLV_context *ctx, const double *ci, double *cu);
void mapConsToInternal(ZLV_context *ctx, const double *cu, double *ci);
/* Scatters app_hess into pre_hess (Hessian modes 1, 2, 3 and 7). */
void mapHessianToInternal(ZLV_context *ctx);
/* Sign change of a maximization before a run; and of the multipliers
 * after it. A zero becomes a negative zero. */
void maximizeToMinimize(ZLV_context *ctx, int32_t m, int32_t n, double *obj, double *grad, int64_t nnzH,
                        double *hess, double *lambda, int32_t hessMode, double *hessVector);
void minimizeToMaximize(ZLV_context *ctx, int32_t m, int32_t n, double *obj, double *grad, int64_t nnzH,
                        double *hess, double *lambda, int32_t hessMode);

/* ---- Scaling ------------------------------------------------------------- */

/* Chooses the factors once per solve (w: pre_m constraint factors, then
 * the objective's) and scales the internal data in place; removeScaling
 * takes x and the multipliers back. Nothing when option scale is 0. The
 * variable indices of the Jacobian and the Hessian coordinates are the
 * internal problem's (pre_jacIndexVars, pre_hessIndexRows/Cols); the
 * stored variable bounds are pre_xLoBnds/pre_xUpBnds. Both bound sets are
 * scaled exactly once after presolve has built them. */
void applyScaling(ZLV_context *ctx, double *w, int32_t m, int32_t n, double *obj, double *x, double *c,
                  double *cLo, double *cUp, int64_t nnzJ, double *jac, const int32_t *jacIndexCons, int64_t nnzH,
                  double *hess, double *lambda, double *hessVector, int32_t hessMode, double *grad);
void removeScaling(ZLV_context *ctx, double *w, int32_t m, int32_t n, double *obj, double *x, double *c,
                   double *cLo, double *cUp, int64_t nnzJ, double *jac, const int32_t *jacIndexCons, int64_t nnzH,
                   double *hess, double *lambda, int32_t hessMode, double *grad);
/* Finite bounds (strictly inside +-bndrange) shifted by the centres, then
 * divided by the factors; either array may be NULL. */
void scaleBounds(ZLV_context *ctx, int32_t n, const double *factors, const double *centres, double *lo,
                 double *up);
/* x = (x - c) / s and x = x s + c; NULL parts are skipped. */
void scaleVector(ZLV_context *ctx, int32_t n, const double *factors, const double *centres, double *x);
void unscaleVector(ZLV_context *ctx, int32_t n, const double *factors, const double *centres, double *x);
/* H_k times v[row] v[col], then times w[m] when it differs from 1. */
void scaleHessianValues(ZLV_context *ctx, const double *varFactors, int32_t m, const double *w, int64_t nnzH,
                        double *hess, const int32_t *rows, const int32_t *cols);

/* The optimality error of the internal problem's point x (row values c)
 * in the user's units: computeOptError's Lagrangian gradient g and
 * multipliers lambda taken back through the scale factors (see
 * unscaledOptError; coneCompl is the cones' complementarity measure).
 * Without scaling it is internalErr, the error already measured. The
 * scaled test alone is not enough: a factor chosen at a start point where
 * the gradient is huge (floored at 1e-8) shrinks every later error by the
 * same factor, and the scaled test would pass far from a stationary
 * point. */
double userUnitsOptError(ZLV_context *ctx, const double *x, const double *c, const double *lambda,
                         const double *g, double coneCompl, double internalErr);
/* max |g_j| over the first n internal variables in the user's units: each
 * entry divided by the objective's factor and its variable's; without
 * scaling, internalMax (the maximum as measured). */
double userUnitsStationarity(const ZLV_context *ctx, const double *g, int32_t n, double internalMax);
/* The optimality test in the user's units: userOptError within
 * min(opttol max(1, internalScale / w_obj), opttolabs), internalScale the
 * size the relative tolerance refers to in the internal problem (before
 * the floor of 1 that optErrorScale puts under it). 1 without scaling: the
 * internal test is then the user's. */
int32_t userOptTestPasses(const ZLV_context *ctx, double internalScale);

#endif /* PRESOLVE_DRIVER_H */
