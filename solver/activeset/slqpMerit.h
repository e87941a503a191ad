/*
 * slqpMerit.h -- the l1 merit function phi(x; nu) = f(x) + nu h(c(x)) of
 * the active-set method, its actual and predicted reductions and slope,
 * the penalty parameter update and the three trust radii.
 *
 * h(v) = sum over equality rows |v_i| + sum over inequality rows
 * max(0, -v_i) (slqpInfeasibility).
 */
#ifndef SLQP_MERIT_H
#define SLQP_MERIT_H

#include <stdint.h>

#include "context/zlvContext.h"

/* ared = nu (h(v) - h(w)) + f - fTrial; the change of h in *dh. */
double slqpActualReduction(int32_t mE, int32_t mI, const double *v, const double *w, double nu, double f,
                           double fTrial, double *dh);

/* The predicted reduction of step d at slqpX (gradient slqpGrad, the
 * row-form Jacobian, row values c) into *pred, and slqpStepLinFeasible.
 * Hd and Jd are work (n and mAS). 0, or 1 when the Hessian-vector product
 * failed. */
int slqpPredictedReduction(ZLV_context *ctx, double nu, const double *d, const double *c, double *pred, double *Hd,
                           double *Jd);

/* The one-sided directional derivative of phi at slqpX along d (Jd work). */
double slqpMeritSlope(ZLV_context *ctx, const double *d, double *Jd, double nu);

/* The penalty bookkeeping of an accepted step: a rise of nu in this
 * iteration clears the increase request and the streak; then the streak of
 * iterations with nu above 100 (multiplier norm + 1e-8) grows while
 * decreases are left, else restarts. */
void slqpPenaltyStreak(ZLV_context *ctx);

/* 1 when nu changed. */
int slqpUpdatePenalty(ZLV_context *ctx);

/* The radii after a trial: Delta, the LP radius and the MISQP integer
 * radius, in place. */
void slqpUpdateTrustRegion(ZLV_context *ctx, int stepAccept, int skipLp, double ratio, double dNorm2,
                           double dNormInf, double dCauchyNorm, double *lpRadius, double *Delta, double alphaLp,
                           double dIntNorm, double *intRadius);

/* Delta = sqrt(n) delta, the integer radius floor(Delta), the LP radius
 * slqpLpRadiusRatio Delta / sqrt(n). */
void slqpResetRadii(ZLV_context *ctx);

#endif /* SLQP_MERIT_H */
