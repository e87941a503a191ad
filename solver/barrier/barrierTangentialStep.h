/*
 * barrierTangentialStep.h -- the tangential step t of the CG step d = v + t
 * and the trust-region radius rules.
 *
 * t approximately minimises g't + 1/2 t'H t (g = barModelGrad, the barrier
 * gradient plus H v) with J t = 0 inside the remaining radius
 * sqrt(barDelta^2 - ||v||^2), by projected CG (optionally preconditioned),
 * or, right after a direct step whose KKT factorisation serves
 * (barTangentialUsesKkt), by one KKT solve blended with the first CG
 * iterate. The slack entries of v + t are then kept at or above -barTau,
 * choosing between cut candidates by their model values.
 *
 * Results: barTangentialStep, barTangInner (the first CG iterate),
 * barTangKind, barCgIters; in KKT mode also barLambdaStep, barTangSaved,
 * barTangentialKktUsed and possibly barPredConRed.
 */
#ifndef BARRIER_TANGENTIAL_STEP_H
#define BARRIER_TANGENTIAL_STEP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* 0 on success; 1 when the run must end: a Hessian-vector product failed
 * (its return code stands), the time limit was reached inside CG
 * (returnCode -401 or -411), or a solve with the augmented system failed
 * (returnCode -522, barCgSolveFailed). */
int barrierTangentialStep(ZLV_context *ctx);

/* The label of a termination kind of the tangential step in the debug files. */
const char *barrierTangentialKindLabel(int32_t kind);

/* Radius after an accepted step of length stepLen (barStepLen) with merit
 * ratio `ratio` (barRatio); a direct step sets it to 2 stepLen. */
void barrierTRenlarge(double stepLen, double ratio, double *radius, int32_t directStep);
/* Radius after a rejected CG step (stepType 1 or 3): half of
 * min(radiusUsed, stepLen), and less after the sixth consecutive rejection;
 * a rejected direct step (stepType 2) leaves it alone. */
void barrierTRreduce(double radiusUsed, double stepLen, double *radius, int32_t stepType, int32_t rejectCount);

#endif /* BARRIER_TANGENTIAL_STEP_H */
