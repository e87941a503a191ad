/*
 * zlvDerivCheck.h -- comparison of the user's derivatives with finite
 * differences of the user's function values.
 *
 * The solve driver runs runDerivativeCheck before a solve when the option
 * derivcheck asks for it; the exported ZLV_check_first_ders (zelvio.h)
 * checks first derivatives on request, through the legacy callbacks or, when
 * none are registered, by reverse communication. Every evaluation goes
 * through the dispatch, so the check sees what a solve would see.
 */
#ifndef ZLV_DERIV_CHECK_H
#define ZLV_DERIV_CHECK_H

#include <stdint.h>

#include "context/zlvContext.h"

/* x0: the start point (perturbed in place and restored) or NULL for a
 * generated one; lambda0: m + n multipliers; checkType 1 forward, else
 * central. 0 passed or nothing to check, 1 first derivatives wrong, 2 second
 * derivatives wrong, 3 both, negative when the first-derivative part could
 * not evaluate. */
int runDerivativeCheck(ZLV_context *ctx, double *x0, double *lambda0, int32_t checkType, void *userParams,
                       double absTol, double relTol);

/* The check ZLV_solve and ZLV_mip_solve run before they solve, when the
 * option derivcheck asks for it: through runDerivativeCheck at the start
 * point when the derivatives can be checked, else with the warning that
 * says why not. A modelling-API instance can be checked when its model has
 * evaluation callbacks (numCallbacks) and none of them uses finite
 * differences (fdKinds 0); an older-API one when a function and a gradient
 * routine (of either width) or a least-squares residual and Jacobian pair
 * are registered. 0 to go on, else the status the solve ends with: -523
 * when the check failed, -524 when derivcheck_terminate 2 stops the solve
 * after it. */
int checkDerivativesBeforeSolve(ZLV_context *ctx, int32_t numCallbacks, int32_t fdKinds);

/* 0 no discrepancy, 1 a discrepancy was reported, negative on failure. */
int checkFirstDerivatives(ZLV_context *ctx, double *x, int32_t checkType, int32_t useAbsTol,
                          double *maxObjRelDiff, double *maxJacRelDiff, double absTol, double relTol,
                          void *userParams);
int checkSecondDerivatives(ZLV_context *ctx, double *x, double *lambda, int32_t checkType,
                           double *maxHessRelDiff, void *userParams, double relTol);

/* Frees the check's work arrays and returns the reverse-communication state
 * to idle; part of releasing the instance. */
void releaseDerivCheckArrays(ZLV_context *ctx);

#endif /* ZLV_DERIV_CHECK_H */
