/* zlvSolve.h -- the solve driver behind ZLV_solve, and its checks. */
#ifndef ZLV_SOLVE_H
#define ZLV_SOLVE_H

#include "context/zlvContext.h"

/* 1 when the bounds are usable; otherwise 0 with returnCode -514 (variables,
 * complementarity) or -513 (constraints) and the error printed. Negative
 * lower bounds of complementary variables in xLo are raised to 0 first. */
int checkBoundRanges(ZLV_context *ctx, double *xLo, const double *xUp, const double *cLo,
                     const double *cUp);
/* After a start-point evaluation: 1 when the solve must end now (fstopval
 * reached at a feasible point, or the evaluation limit), with returnCode and
 * solveState set; else 0. */
int checkEarlyTermination(ZLV_context *ctx);

#endif /* ZLV_SOLVE_H */
