/*
 * barrierNormalStep.h -- the normal step v of the CG step d = v + t: a
 * dogleg between the Cauchy step of 1/2 ||c + J v||^2 and the minimum-norm
 * Newton step of J v = -c inside the radius 0.8 barDelta, with a
 * fraction-to-the-boundary rule on the slack entries (slack entries are
 * relative changes: s becomes s (1 + v_i)).
 *
 * barrierNormalStep keeps every slack entry of v at or above -tau/2 itself
 * (tau = barTau); bordered = 1 computes only the bordered residual norms of
 * problems with complementarity pairs (the pairs' sum as one more row).
 * barrierAltNormalStep is the plain dogleg used while barAltNormalStep is
 * set; barrierAltStepCut then cuts the whole step d = v + t back to the
 * slack boundary -tau afterwards.
 *
 * Results: barNormalStep, barNormalStepNormSq, barPredConRed,
 * barNormalStepKind, barLinResNorm (the bordered form: barBorderedResNorm0
 * and barBorderedResNorm only). The augmented system (or the dense QR of
 * J^T with linsolver 3) must be factored at the iterate. Work vectors:
 * barWork[0..5], barRowWork[0..3], barFullWork.
 *
 * The two step routines return 0, or 1 when a solve with the augmented
 * system failed: no step is made from it, barCgSolveFailed is set and
 * returnCode is -522.
 */
#ifndef BARRIER_NORMAL_STEP_H
#define BARRIER_NORMAL_STEP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Kinds of normal step (barNormalStepKind). */
enum {
    ZLV_NORMAL_ZERO = 1,       /* J^T c (or its masked form) numerically zero: v = 0 */
    ZLV_NORMAL_NO_DECREASE = 2, /* no candidate decreases ||c + J v||: v = 0 */
    ZLV_NORMAL_CAUCHY = 3,
    ZLV_NORMAL_CAUCHY_CUT = 4,  /* Cauchy step cut by the slack rule */
    ZLV_NORMAL_CAUCHY_BACK = 5, /* the dogleg point gave no decrease; the (cut) Cauchy step */
    ZLV_NORMAL_DOGLEG = 6,
    ZLV_NORMAL_DOGLEG_CUT = 7,  /* dogleg point moved back by the slack rule */
    ZLV_NORMAL_NEWTON = 8,
    ZLV_NORMAL_NEWTON_SCALED = 10 /* Newton step scaled to the radius and the slack rule */
};

int barrierNormalStep(ZLV_context *ctx, int32_t bordered);
int barrierAltNormalStep(ZLV_context *ctx);
void barrierAltStepCut(ZLV_context *ctx);

/* The label of a normal-step kind in the debug files. */
const char *barrierNormalStepLabel(int32_t kind);

/* ---- Linear algebra shared by the parts of the CG step ------------------ */

/* out (barNumRows) = J v with the barrier Jacobian. */
void barrierJacTimes(ZLV_context *ctx, const double *v, double *out);
/* out (barNumPrimal) = J^+ w, the minimum-norm solution of J out = w (w:
 * barNumRows), from the augmented system or the dense QR factors. 0, or
 * the negative status of a failed solve (out is then 0). */
int barrierMinNormSolve(ZLV_context *ctx, const double *w, double *out);
/* out (barNumPrimal) = the part of y orthogonal to the rows of J. 0, or the
 * negative status of a failed solve. */
int barrierNullSpacePart(ZLV_context *ctx, const double *y, double *out);
/* g = J^T c and r = -M J g, M clearing the rows the normal step must not
 * change to first order: bound rows of the penalty variables, fixed-variable
 * and bound rows of variables whose bounds are honoured, and in feasible
 * mode the general rows after the equality rows and every bound row. */
void normalStepRowImage(ZLV_context *ctx, const double *c, double *g, double *r);
/* r = -M J g for a given primal vector g. */
void normalStepMaskedImage(ZLV_context *ctx, const double *g, double *r);
/* Marks the CG step failed after a solve failure (returnCode -522). */
void barrierCgSolveFailure(ZLV_context *ctx);

#endif /* BARRIER_NORMAL_STEP_H */
