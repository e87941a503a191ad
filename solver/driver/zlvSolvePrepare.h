/*
 * zlvSolvePrepare.h -- the preparation part of ZLV_solve: from the
 * Gauss-Newton set-up to the point where one of the ways to solve is chosen.
 * Internal to the solve driver.
 */
#ifndef ZLV_SOLVE_PREPARE_H
#define ZLV_SOLVE_PREPARE_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The caller's nine solve arguments after the instance. */
struct ZlvSolveArgs {
    double *x;
    double *lambda;
    int evalStatus;
    double *obj;
    double *c;
    double *objGrad;
    double *jac;
    double *hess;
    double *hessVector;
};

enum ZlvPrepareOutcome {
    ZLV_PREPARE_GO_ON = 0,   /* ready: solvePhase 7, solveState 0 */
    ZLV_PREPARE_ENDED = 1,   /* the solve ended during preparation (returnCode set) */
    ZLV_PREPARE_REPORTED = 2 /* ended, and the final report was printed */
};

/* Runs the preparation under the instance mutex; the caller arms recovery
 * and clears `solving` on every end. */
ZlvPrepareOutcome prepareSolve(ZLV_context *ctx, const ZlvSolveArgs &args);

/* Residual values and Jacobian of a least-squares instance, else the
 * constraint values and Jacobian: the arrays the evaluations fill. */
double *solveValueArray(ZLV_context *ctx);
double *solveJacobianArray(ZLV_context *ctx);

/* The callback count and finite-difference kinds of a modelling-API
 * instance's model; for the older API the deprecation warning, and when it
 * has no evaluation callbacks the reverse-communication error with the
 * instance marked dead: false then, and the caller ends the solve. */
bool checkSolveApi(ZLV_context *ctx, int32_t *numCallbacks, int32_t *fdKinds);

/* Zeroes the iteration, evaluation and factorization counters of the
 * previous solve (also used by the mixed-integer solve). */
void zeroSolveCounters(ZLV_context *ctx);

/* out[0..n-1] = from[0..n-1] unless the two are the same array or out is NULL. */
void copyToCaller(double *out, const double *from, int64_t n);

#endif /* ZLV_SOLVE_PREPARE_H */
