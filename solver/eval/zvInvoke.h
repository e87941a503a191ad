/*
 * zvInvoke.h -- calling the evaluation routines of the modelling API.
 *
 * The dispatch never calls a user routine of a callback record itself: it
 * calls one of these invokers, which build the request and result records
 * of the public callback interface, call the routine of each record the
 * request concerns, add the answers into the solver's dense or assembled
 * arrays and merge the return codes.
 *
 * All arrays belong to the caller, who clears them beforehand; the invokers
 * only add into them (a NULL array receives nothing). Each invoker returns
 * 0, -504 (some routine asked for a stop), -500 (some routine failed or was
 * missing) or -502 (some routine could not evaluate the point), in that
 * order of precedence. A failing routine does not stop the loop: the other
 * records are still called and every answer is folded.
 *
 * The invokers count, time and lock nothing: the dispatch does. They keep
 * their state in what they allocate, so several threads may run them on
 * one instance at once.
 */
#ifndef ZV_INVOKE_H
#define ZV_INVOKE_H

#include <stdint.h>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "context/zlvContext.h"

/* EVALFC for one record (finite differences of that record): obj and c (m). */
int invokeFuncCallback(ZLV_context *ctx, ZV_callback_record *cb, const double *x, double *obj,
                       double *c);
/* EVALFC for every record, or EVALFCGA for the records with user gradients
 * (gradopt 1, 4, 5) when the option eval_fcga is 1 and objGrad and jac are
 * given; objGrad has n entries, jac is the assembled Jacobian. */
int invokeFuncCallbacks(ZLV_context *ctx, ZV_model_record *model, const double *x, double *obj,
                        double *c, double *objGrad, double *jac);
/* EVALGA for the records with user gradients (gradopt 1, 4 or 5). */
int invokeGradCallbacks(ZLV_context *ctx, ZV_model_record *model, const double *x,
                        double *objGrad, double *jac);
/* code 3 or 8: Hessian entries into hess (assembled); code 7 or 9: the
 * product with vec into hessVec (n). Any other code: -500 at once. */
int invokeHessCallbacks(ZLV_context *ctx, ZV_model_record *model, int code, const double *x,
                        const double *lambda, double sigma, const double *vec, double *hess,
                        double *hessVec);
/* EVALRSD for one record; rsd has numRsds entries. */
int invokeRsdCallback(ZLV_context *ctx, ZV_callback_record *cb, const double *x, double *rsd);
/* EVALRSD for every record. */
int invokeRsdCallbacks(ZLV_context *ctx, ZV_model_record *model, const double *x, double *rsd);
/* EVALRSDJAC for the records with user gradients into the assembled
 * residual-Jacobian values. */
int invokeRsdJacCallbacks(ZLV_context *ctx, ZV_model_record *model, const double *x,
                          double *rsdJac);

#endif /* ZV_INVOKE_H */
