/*
 * minlpMisqp.h -- the mixed-integer SQP method (mip_method 3): the whole
 * mixed-integer problem goes to the continuous solve with the SQP
 * algorithm, whose loop keeps the integer variables integral itself and
 * records the incumbent in the instance. This layer switches the options
 * of that inner solve and restores them afterwards.
 */
#ifndef MINLP_MISQP_H
#define MINLP_MISQP_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"

struct MINLP_solver_record;

struct MINLP_misqp_record {
    ZLV_context *ctx;
    MINLP_solver_record *minlp;
    int32_t debugLevel;
    FILE *debugFile;     /* the driver's, not owned */
    double *xLo;         /* the driver's working bounds, not owned */
    double *xUp;
};

MINLP_misqp_record *MISQPcreate(ZLV_context *ctx, int32_t debugLevel, FILE *debugFile, MINLP_solver_record *minlp,
                                double *xLo, double *xUp);

/* Runs the inner solve on the same instance with the instance mutex held
 * on entry (released around the inner solve, held again on return). The
 * evaluation status is not used; the final constraint values go to c (m
 * values, may be NULL). Returns the inner solve's status. */
int MISQPrun(MINLP_misqp_record *rec, double *x, double *lambda, int evalStatus, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);

/* NULL is allowed. */
void MISQPfree(MINLP_misqp_record *rec);

/* States 8 and 9 of MINLPrun for mip_method 3: in state 8 the method's
 * line, the record and the iteration header; in state 9 the run, after
 * which the driver takes the incumbent flag from the instance. Returns the
 * run's status. */
int MISQPdriverStep(MINLP_solver_record *minlp, double *x, double *lambda, int evalStatus, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);

#endif /* MINLP_MISQP_H */
