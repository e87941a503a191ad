/*
 * presolveReduce.h -- the reductions presolve runs in its passes, the tests
 * that prove a problem infeasible or unbounded on the way, and the undo
 * steps postsolve calls for the reductions that removed rows or relaxed
 * bounds.
 *
 * Every reduction works on the presolve working state of the context (the
 * app_xLoPresolve/app_xUpPresolve bounds, the tight bounds, the removal
 * marks) and on the row-ordered Jacobian; each one appends its record to
 * the presolve record and pushes an operation on its stack. Functions
 * return 0 or a count on success and the negative return code of the solve
 * (-204, -205, -301) when they prove the problem infeasible or unbounded;
 * the message block is printed and the record's failure report is filled
 * before they return.
 */
#ifndef PRESOLVE_REDUCE_H
#define PRESOLVE_REDUCE_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "presolve/presolveRecord.h"

/* Relative tolerance of coefficients treated as zero by bound tightening. */
constexpr double kPresolveZeroCoefTol = 2.220446049250313e-16;
/* Margin of deduced bounds in bound tightening and its undo. */
constexpr double kPresolveTightenMargin = 1e-06;

/* ---- Values every reduction uses ----------------------------------------- */

/* tolFix = min(1e-06, max(presolve_tol, 4.44e-16)): the closeness under which
 * two bounds fix a variable. */
double presolveFixTolerance(const ZLV_context *ctx);
/* A value above this fixes a complementarity partner at 0. */
double presolveComplementarityThreshold(const ZLV_context *ctx);
/* The variable appears only linearly (as presolve determined, or as the
 * user declared). */
bool presolveLinearOnly(const ZLV_context *ctx, int32_t j);
bool presolveHasPartner(const ZLV_context *ctx, int32_t j);
/* Integer rounding of deduced bounds applies to the integer and binary
 * variables of a mixed-integer node subproblem only. */
bool presolveRoundsVar(const ZLV_context *ctx, int32_t j);
/* The start point may move for the variables of row i. */
bool presolveStartMayMove(const ZLV_context *ctx, int32_t i);
/* Active entries of each row: kept variable and, in a linear row, a
 * nonzero coefficient. */
void presolveCountRows(ZLV_context *ctx, int32_t *rowCount);
/* Per variable its entries in kept rows; with exactly one, its row, its
 * coefficient and its objective coefficient, else -1, 0 and 0. */
void presolveCountColumns(ZLV_context *ctx, const ZLV_presolve_record *rec, int32_t *colCount, int32_t *colRow,
                          double *colObj, double *colCoef);
/* A linear objective term c x runs off to minus infinity (plus infinity
 * when maximising) along an unbounded side of [lo, up]. */
bool presolveObjectiveRunsOff(const ZLV_context *ctx, double c, double lo, double up);
/* compRemoved = 1 for every complementarity pair with a removed variable. */
void presolveMarkRemovedPairs(ZLV_context *ctx);

/* ---- Reductions ---------------------------------------------------------- */

/* Variables whose tight bounds meet are fixed (kind 1); pass -1 before the
 * passes, else the pass number (1 after the last pass). */
int fixEqualBoundVars(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t pass, const int32_t *specialVars);
/* Records one prepared fix as fixEqualBoundVars does; nothing when only one
 * variable is left. */
void pushFixedVar(ZLV_context *ctx, ZLV_presolve_record *rec, const ZLV_presolve_fixvar *fix);
/* Singleton and empty linear rows (kind 2). */
int presolveSingletonRows(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t *rowCount,
                          const int32_t *specialVars);
/* Forcing (kind 3, types 2 and 3), redundant (4) and emptied rows (5); the
 * row activities are left in minAct/maxAct. Returns the rows recorded. */
int presolveForcingRows(ZLV_context *ctx, ZLV_presolve_record *rec, const int32_t *specialVars, int32_t *rowCount,
                        double *minAct, double *maxAct, double *effLo, double *effUp);
/* Doubleton equations, then dual fixing of empty columns and free column
 * singletons (kind 5). */
int presolveColumnSingletons(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t pass, const int32_t *specialVars,
                             int32_t *colCount, double *effLo, double *effUp);
/* Doubleton equations: complementarity doubletons (kind 7, first pass only)
 * and eliminated columns with a doubleton record (kind 5). */
int presolveDoubletons(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t pass, const int32_t *specialVars,
                       const double *conConstant, const int32_t *colRow, const double *colObj,
                       const double *colCoef, double *effLo, double *effUp, int32_t *colCount);
/* Bound tightening from the linear rows (kind 9); the presolved bound of a
 * tightened side is relaxed. Returns the number of changes. */
int tightenBoundsFromRows(ZLV_context *ctx, ZLV_presolve_record *rec, const double *cLoTight,
                          const double *cUpTight);
/* The rule of bound tightening for one entry: the new bound t of variable j
 * from a side of a row; returns 1 when the upper bound was lowered, -1 when
 * the lower bound was raised, 0 when nothing changed. */
int tightenBoundFromRow(ZLV_context *ctx, int32_t j, double a, double t, bool upper);
/* Coefficient improvement of integer variables in one-sided linear rows;
 * returns the records added. */
int improveCoefficients(ZLV_context *ctx, ZLV_presolve_record *rec, double *effLo, double *effUp);
/* The rule for one coefficient of a row a x + rest <= rhs with
 * maxRest = max(rest): returns 1 and the new coefficient and rhs when it
 * improves (x has upper bound up for a > 0, lower bound lo for a < 0). */
int improveCoefficient(double a, double lo, double up, double maxRest, double rhs, double tol, double *newA,
                       double *newRhs);
void pushCoefImprovement(ZLV_presolve_record *rec, int32_t elem, double coefChange, double upChange,
                         double loChange);
/* Implied bounds of variable j (coefficient a) from row w, with the other
 * variables at their presolved bounds; -bndrange / +bndrange when the row
 * implies nothing. */
void impliedLowerFromRow(ZLV_context *ctx, int32_t j, int32_t w, double a, double *result);
void impliedUpperFromRow(ZLV_context *ctx, int32_t j, int32_t w, double a, double *result);

/* ---- Infeasible and unbounded problems ------------------------------------ */

/* A problem without constraints whose objective runs off along a variable
 * (-300, or -301 with complementarity pairs). */
int checkUnboundedNoCons(ZLV_context *ctx, ZLV_presolve_record *rec);
/* The message blocks and failure reports; each returns its code. */
int reportUnboundedVar(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j, bool ifFeasible);
int reportInfeasibleRowValue(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t i, double value);
int reportUnsatisfiableRow(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t i, double amount);
int reportCrossingBounds(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j, double lower, double upper);
int reportFixedOutsideBounds(ZLV_context *ctx, ZLV_presolve_record *rec, int32_t j, double lower,
                             double upper);

/* ---- Undo steps of postsolve ---------------------------------------------- */

/* g is the Lagrangian gradient of the user problem (app_n), lambda the user
 * multipliers (app_m constraints, then app_n bounds); both are kept
 * consistent: g = grad f + J^T lambda_c + lambda_x. */
void undoSingletonRow(ZLV_context *ctx, const ZLV_presolve_singleton *rec, double *g, double *lambda);
void undoForcingRow(ZLV_context *ctx, const ZLV_presolve_forcing *rec, double *g, double *lambda);
void undoBoundRelax(ZLV_context *ctx, const ZLV_presolve_bndrelax *rec, double *g, double *lambda);
/* Moves the bound multiplier of a doubleton's kept variable onto the row
 * and the eliminated variable when the kept variable sits at a bound the
 * doubleton changed. */
void undoDoubletonMultipliers(ZLV_context *ctx, const ZLV_presolve_doubleton *rec, double *g, double *lambda);

#endif /* PRESOLVE_REDUCE_H */
