/* zlvSetupSolve.h -- per-solve set-up: options in use, AUTO choices, start point against the bounds. */
#ifndef ZLV_SETUP_SOLVE_H
#define ZLV_SETUP_SOLVE_H

#include "context/zlvContext.h"

/* Returns 0; running out of memory leaves through the recovery path (-503). */
int setupSolve(ZLV_context *ctx);
/* Moves eligible variables of x inside [lower, upper]; returns how many moved. */
int pushStartPointInside(ZLV_context *ctx, int n, double *x, const double *lower, const double *upper,
                         const int *honorFlags);
/* Frees the quasi-Newton storage the set-up allocated; part of releasing
 * the solve workspace. */
void releaseQuasiNewtonStorage(ZLV_context *ctx);

#endif /* ZLV_SETUP_SOLVE_H */
