/*
 * barrierMu.h -- the barrier parameter mu: its start value, the value at
 * the end of the slack-shift phase, the main loop's update (rules 1 and 2,
 * the stalled and forced cases), the adaptive and probing formulas the
 * direct step uses for rules 3 to 6, the floor every rule respects, the
 * complementarity measures the rules read, and the fraction-to-the-boundary
 * factor tau derived from mu.
 *
 * Complementarity pairs are the slacks with the multipliers of their rows
 * (inequality slacks with the inequality rows, bound slacks with the bound
 * rows); each cone block with its multiplier block counts as one pair.
 */
#ifndef BARRIER_MU_H
#define BARRIER_MU_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Sum of the complementarity products p_i = max(0, s_i) max(0, z_i) of
 * (x, lambda), with their minimum, maximum and average (sum over the pairs
 * divided by barNumSlacks + numCones). Without uncapped each product is
 * first capped by max(0, s_i). All 0 without slacks and cones. */
double complementarityMeasures(const ZLV_context *ctx, const double *x, const double *lambda,
                               int32_t uncapped, double *minOut, double *maxOut, double *avgOut);
/* The same, always uncapped. */
double complementarityStats(const ZLV_context *ctx, const double *x, const double *lambda, double *minOut,
                            double *maxOut, double *avgOut);

/* value raised to the floor of the barrier parameter (3e-16 under the
 * monotone rule, after forced decreases, or with complementarity pairs and
 * a quasi-Newton Hessian; otherwise from the barrier errors, at most 1e-8). */
double barrierMuFloor(const ZLV_context *ctx, double value);
/* tau = max(0.995, min(1 - mu, 1 - kktErrorMeasure)). */
double barrierFractionToBoundary(const ZLV_context *ctx, double mu);

/* The adaptive formula (rule 2): 0.1 sigma^3 avg from the centrality of
 * (x, lambda), kept near muPrev, floored, at least barMuMin. */
void barrierMuAdaptive(const ZLV_context *ctx, const double *x, const double *lambda, double *muOut,
                       double muPrev);
/* The probing target of rules 3 to 5 from the affine step (step,
 * lambdaStep) and the current complementarity sum: avg (S_aff / S)^3 kept
 * near muPrev, floored, at least barMuMin; also written to barMuTarget.
 * xWork (barNumPrimal) and lambdaWork (barNumRows) receive the trial point
 * of the affine step; alphaP and alphaD its step lengths with tau 1. */
void barrierMuProbe(ZLV_context *ctx, double currentSum, const double *x, const double *lambda,
                    const double *step, const double *lambdaStep, double *targetOut, double *xWork,
                    double *lambdaWork, double muPrev, double *alphaPOut, double *alphaDOut);

/* Start value of a run: barMu, barMuStep, barMuPrev, barMuPow04. */
void barrierMuInit(ZLV_context *ctx);
/* Start value of a run that enters the feasibility problem (switch state
 * 4): max(savedBarMu, cNormInf), floored, within [3e-16, 1e16]. */
void barrierMuInitSwitch(ZLV_context *ctx, double cNormInf);
/* Value at the end of the slack-shift phase (barMu, barMuStep = 0.1 barMu). */
void barrierMuAfterShift(ZLV_context *ctx);
/* The main loop's update when the subproblem for mu is solved or a
 * decrease is forced: barMu, barMuPrev, barMuStep, barMuPow04, barTau.
 * The first update after the slack-shift phase ends that phase. */
void barrierMuUpdate(ZLV_context *ctx);

#endif /* BARRIER_MU_H */
