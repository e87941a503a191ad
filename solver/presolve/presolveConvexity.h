/*
 * presolveConvexity.h -- convexity of quadratic parts by inertia: a symmetric
 * matrix is positive semidefinite (to the test's margin) when the LDL^T
 * factorisation of the matrix plus 1e-8 on the diagonal has no negative
 * pivot; a negative semidefinite one is tested through its negation.
 *
 * The test runs on the shared sparse LDL^T layer (linalg/zlvLdlt.h). A
 * factorisation that fails never counts as convex: the test then reports
 * the matrix as not convex with a warning.
 */
#ifndef PRESOLVE_CONVEXITY_H
#define PRESOLVE_CONVEXITY_H

#include <stdint.h>

#include "context/zlvContext.h"

/* 1 when the matrix given by one triangle (nnz triplets, 0-based indices
 * below n; rowStarts optional) is semidefinite in the asked direction
 * (negative 0: positive semidefinite, 1: negative semidefinite), 0 when it
 * is not or the test failed. work1 and work2 (n entries each) are
 * overwritten; the matrix arrays are left as they were. Outside a QP the
 * matrix is reduced to the variables it holds before factoring. */
int detectConvexity(ZLV_context *ctx, int negative, int32_t n, int64_t nnz, const double *values,
                    const int64_t *rowStarts, const int32_t *rowIndex, const int32_t *colIndex, int32_t *work1,
                    int32_t *work2);

/* The convexity of a QP's Hessian, or of the objective and each one-sided
 * quadratic constraint of a modelling-API model (objQuadConvex,
 * conQuadConvex). Returns 1 when every tested part is convex, else 0;
 * *consFlag is 1 exactly when the result is 1. */
int checkQuadConvexity(ZLV_context *ctx, int32_t *consFlag);

#endif /* PRESOLVE_CONVEXITY_H */
