/* barrierKKTsolveCore.h -- the KKT solve without its output vectors, for
 * the limited-memory correction's own solves. Internal to the KKT files. */
#ifndef BARRIER_KKT_SOLVE_CORE_H
#define BARRIER_KKT_SOLVE_CORE_H

#include <stdint.h>

#include "context/zlvContext.h"

/* rhs (barNumPrimal + barNumRows) := the full solution (rows not negated)
 * with the current factors: reduction, solves with refinement, expansion,
 * and unless skipLbfgs the limited-memory correction. reduced, best, x:
 * work vectors of dim entries. Returns 0, or a negative status with rhs
 * zero. */
int kktSolveCore(ZLV_context *ctx, double *rhs, double *reduced, double *best, double *x, int32_t maxRefine,
                 int32_t skipLbfgs);

#endif /* BARRIER_KKT_SOLVE_CORE_H */
