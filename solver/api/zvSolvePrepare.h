/*
 * zvSolvePrepare.h -- the validation and preparation steps of ZV_solve that
 * need nothing above the modelling API.
 *
 * ZV_solve (driver/zvSolve.cpp) runs them in its fixed order under the
 * instance lock. Functions that refuse print their message and return the
 * code; the caller records the refusal (returnCode, solveState, dead) as
 * its failure table says, except where a comment says otherwise.
 */
#ifndef ZV_SOLVE_PREPARE_H
#define ZV_SOLVE_PREPARE_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZV_model_record;

/* ---- Change tracking between solves ------------------------------------- */

/* Applies the constant changes recorded since the last solve: deletions
 * first (objective, then flagged constraints), then the additions. */
void applyConstantChanges(ZLV_context *ctx, struct ZV_model_record *model);
/* After the preparation of a solve: the structure counts at this solve
 * become the current ones, recorded deletions and constant changes go. */
void resetChangeTracking(ZLV_context *ctx, struct ZV_model_record *model);

/* Constraints still without structure or callback (type -1): a constant
 * outside its bounds refuses with -204 (returnCode -204 and solveState 5
 * set here); any other is reported as ignored and becomes linear. 0 when
 * none refuses. */
int checkConstantCons(ZLV_context *ctx);

/* ---- Model decisions ----------------------------------------------------- */

/* Mixed-integer or continuous (isMip and hasIntVars), firstSolveState, and
 * multistart for the mixed-integer methods that ask for it. */
void decideMixedInteger(ZLV_context *ctx);
/* hessoptInUse from option hessopt (kept on a warm re-solve), repaired
 * when illegal, Gauss-Newton for least squares. */
void resolveHessianOption(ZLV_context *ctx);
/* Without residuals, an exact or automatic Hessian mode falls back to a
 * quasi-Newton mode when some callback has no Hessian routine. */
void matchHessianToCallbacks(ZLV_context *ctx, const struct ZV_model_record *model);

/* Counts the finite bounds at or beyond bndrange and warns about them. */
void warnBoundsBeyondRange(ZLV_context *ctx);
/* -507 when an L2-norm constraint also has quadratic or callback parts, or
 * is not a one-sided inequality with a finite upper bound; else 0. */
int checkL2normRules(ZLV_context *ctx, const struct ZV_model_record *model);
/* isLsq, and for least squares objType and lsq_n. -507 with constraints,
 * -529 with an objective (outside the mixed-integer children); else 0. */
int checkLeastSquaresModel(ZLV_context *ctx);

/* Gives every callback record a gradient mode, sets fdKinds and
 * hasExactGrads. -521 when a mode needs a derivative routine that is not
 * there; else 0. */
int resolveGradientModes(ZLV_context *ctx, struct ZV_model_record *model);

/* The per-solve arrays: bound classes and counts, the bounds as given,
 * finite-difference work arrays and variable masks, status arrays, and the
 * mixed-integer results. Allocation failures take the failure path. */
void prepareSolveArrays(ZLV_context *ctx, struct ZV_model_record *model);

/* ---- The user's variable scalings under hessopt 5 ---------------------- */

/* The Hessian-vector mode solves with unit variable scalings; the user's
 * own factors and centres are kept here and put back after the solve so
 * that a later solve in another mode uses them again. */
struct ZvSavedScalings {
    double *factors;
    double *centers;
    int32_t count;
};

/* Saves the user's factors and centres (where they exist) and writes 1 and
 * 0 in their place. */
void useUnitVarScalings(ZLV_context *ctx, ZvSavedScalings *saved);
/* Writes the saved values back and releases the copies; nothing to do
 * when nothing was saved. Never fails. */
void restoreVarScalings(ZLV_context *ctx, ZvSavedScalings *saved);

#endif /* ZV_SOLVE_PREPARE_H */
