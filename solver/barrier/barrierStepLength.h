/*
 * barrierStepLength.h -- the fraction-to-the-boundary rule on a primal-dual
 * step of the barrier problem.
 */
#ifndef BARRIER_STEP_LENGTH_H
#define BARRIER_STEP_LENGTH_H

#include "context/zlvContext.h"

/* The largest primal and dual lengths, at most 1, that keep every slack
 * (s (1 + alpha d) >= (1 - tau) s), every multiplier of a slack row
 * (lambda + alpha dlambda >= (1 - tau) lambda) and every cone block inside
 * by the factor tau: *alphaP, *alphaD and *alphaMin = their minimum.
 * primalPerSlack and dualPerSlack (barNumSlacks entries, or NULL) receive
 * each slack's own length. Afterwards barAlphaS and barAlphaP of the
 * barrier state are lowered (never raised) to the length that keeps the
 * variables with honoured bounds inside them; that ratio does not enter the
 * three results unless the caller passes those two fields as outputs. */
void barrierStepLengths(ZLV_context *ctx, const double *x, const double *d, const double *lambda,
                        const double *lambdaStep, double *alphaMin, double tau, double *alphaP,
                        double *alphaD, double *primalPerSlack, double *dualPerSlack);

#endif /* BARRIER_STEP_LENGTH_H */
