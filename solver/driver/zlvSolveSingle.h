/* zlvSolveSingle.h -- one algorithm on the prepared continuous problem. */
#ifndef ZLV_SOLVE_SINGLE_H
#define ZLV_SOLVE_SINGLE_H

#include "context/zlvContext.h"

/* 0 when the solve ran to an end that returnCode describes (solver failures
 * included), -1 on a fatal failure (the caller marks the instance dead). */
int solveSingle(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj, double *c,
                double *objGrad, double *jac, double *hess, double *hessVector);
/* The algorithm loop (transforms, algorithm, restart, crossover, postsolve):
 * 1 normally, 0 when an algorithm ended out of memory or with -505. */
int runAlgorithms(ZLV_context *ctx);

#endif /* ZLV_SOLVE_SINGLE_H */
