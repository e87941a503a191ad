/*
 * zlvEvalDispatch.h -- every evaluation an algorithm, the solve driver,
 * the finite differences, the derivative check or a child solve needs.
 *
 * The entries hide the two ways of describing a problem: a modelling-API
 * instance (isNewApi) calls its callback records through the invokers and
 * adds the closed-form parts of its model; a legacy instance calls the
 * routines stored by the legacy setters. Around the user's code they count
 * and time evaluations, enforce maxfevals, reject values that are not
 * finite, serialise user code unless concurrent_evals allows parallel calls,
 * stop the children of parallel runs, and turn failures into return codes
 * and messages.
 *
 * Two conventions: the function-value entries (callbackForFC,
 * callbackForFinDiffFC, callbackForNLSR) return 0 or the negative code; the
 * others return 1 on success and 0 on failure, with the code left in
 * returnCode. An evaluation error (-502) of a function-value entry leaves
 * returnCode and solveState alone; every other failure sets returnCode, and
 * stops and fatal failures also set solveState 5.
 *
 * Any entry may run on several threads at once for one instance. Counters,
 * timer totals, lastEvalOk, returnCode and solveState are written through
 * atomic references so that parallel evaluations neither lose updates nor
 * race.
 */
#ifndef ZLV_EVAL_DISPATCH_H
#define ZLV_EVAL_DISPATCH_H

#include <stdint.h>

#include "api/zelvio.h"
#include "context/zlvContext.h"

/* Function values (constraints, or residuals when isLsq) at x. With
 * addStructure 0 only the callbacks' share, without the closed-form parts
 * (finite differences). lambda, hess and hessVector are not read; objGrad
 * and jac go to a legacy function routine only. */
int callbackForFC(ZLV_context *ctx, int addStructure, const double *x, const double *lambda,
                  double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams);

/* The share of one callback record, for finite differences. With fullEval
 * set, or in a legacy instance, callbackForFC with addStructure 1. */
int callbackForFinDiffFC(ZLV_context *ctx, ZV_callback_record *cb, int fullEval, const double *x,
                         const double *lambda, double *obj, double *c, double *objGrad,
                         double *jac, double *hess, double *hessVector, void *userParams);

/* The legacy vector residual routine (child forwarders). */
int callbackForNLSR(ZLV_context *ctx, const double *x, double *r, double *unused, void *userParams);

/* Objective gradient and Jacobian (residual Jacobian when isLsq). 1 or 0. */
int callbackForGA(ZLV_context *ctx, const double *x, const double *lambda, double *obj, double *c,
                  double *objGrad, double *jac, double *hess, double *hessVector,
                  void *userParams);

/* The legacy vector residual-Jacobian routine (child forwarders). 1 or 0. */
int callbackForNLSJ(ZLV_context *ctx, const double *x, double *r, double *jac, void *userParams);

/* Values and first derivatives at one point. 1 or 0. */
int callbackForFCGA(ZLV_context *ctx, const double *x, const double *lambda, double *obj,
                    double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                    void *userParams);

/* Hessian of the Lagrangian (code 3, or 8 without the objective) into hess,
 * or its product (code 7, or 9) with the vector hessVector holds on entry
 * into hessVector. lambda is never changed. 1 or 0. */
int callbackForH(ZLV_context *ctx, int code, const double *x, const double *lambda, double *obj,
                 double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                 void *userParams);

/* Tells the user's new-point routine about a new iterate; handle is passed
 * to the user as the instance. 1 or 0. */
int callbackForNewPoint(ZLV_context *ctx, ZLV_context *handle, const double *x,
                        const double *lambda, const double *c, const double *objGrad, double obj,
                        const double *jac, void *userParams);

/* Adds the closed-form parts of a modelling-API model (constants, linear,
 * quadratic and L2-norm terms) to obj and c: 0, or -1 for a legacy
 * instance. */
int addModelStructValues(ZLV_context *ctx, const double *x, double *obj, double *c);

/* True when one more evaluation of the function values (or, with
 * gradients set, of the first derivatives), as long as the average of
 * those before it, would end at or past maxtime_real; the first derivative
 * evaluation is judged by the function evaluations. For the steps of a
 * solve that evaluate before its time gate is armed. */
bool evalWouldPassTimeLimit(ZLV_context *ctx, bool gradients);

/* Values and first derivatives at the start point app_x, into the
 * instance's own arrays (residuals and residual Jacobian in a least-squares
 * instance). With evalValues 0 only the first derivatives. Returns 0 (and
 * *state = 2, start point evaluated), -2 when the values hit an evaluation
 * error (returnCode untouched: the caller may move the start point), or -1
 * for any other failure (its code is in returnCode). */
int callbackEvalFCGAatX0(ZLV_context *ctx, int32_t *state, int32_t evalValues);

/* The time tests of the tuner, the multi-algorithm run and the multistart,
 * which the child gate applies to a modelling-API child of those runs. They
 * belong to the child instances on the floor above, which register them when
 * the library is loaded; with none registered the gate honours only the
 * parent's stop request. Each returns 0 while the run's limits hold, else
 * the code that ends the child's evaluation. */
struct ZLV_run_time_tests {
    int (*tuner)(ZLV_context *parent);      /* tunerCheckTimeLimit */
    int (*multiAlg)(ZLV_context *parent);   /* maCheckTimeLimit */
    int (*multiStart)(ZLV_context *parent); /* msCheckTimeLimit */
};
void registerRunTimeTests(const ZLV_run_time_tests *tests);

#endif /* ZLV_EVAL_DISPATCH_H */
