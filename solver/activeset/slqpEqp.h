/*
 * slqpEqp.h -- the equality-constrained QP (EQP) step on the working set
 * and the line searches that follow it.
 *
 * The EQP step minimises the quadratic penalty model from the normal step
 * in the null space of the working set, inside the EQP radius: by projected
 * CG (the usual path) or, on the IQP path of the SQP variant, by a direct
 * KKT solve with the smallest Hessian shift of a fixed sequence that gives
 * the KKT matrix at most m_w negative eigenvalues.
 */
#ifndef SLQP_EQP_H
#define SLQP_EQP_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The shift sequence of the direct EQP: k = 0 .. 5 after a previous
 * sequence that ended at `last`. */
double slqpEqpShift(int k, double last);

/* The EQP step into slqpEqpStep with its norm in *norm and the multipliers
 * (slqpEqpWorkMult, slqpEqpMult). 0 when a step was computed or the direct
 * EQP gave up (slqpEqpFailed), 1 when the run must stop (time limit inside
 * CG with returnCode set, or a failed Hessian-vector product). */
int slqpSolveEQP(ZLV_context *ctx, double *norm);

/* The largest fraction tau in [0, 1] of dir from the point x + dC that
 * keeps the variables without a working-set bound within [lo, up]; 1 when
 * computed is 0. Also stored in slqpTauEqp. */
void slqpComputeTauEQP(ZLV_context *ctx, const double *dC, const double *dir, const double *x, const double *lo,
                       const double *up, double *tau, const int32_t *boundWork, int computed);

/* alphaEQP along slqpEqpDir from the Cauchy point; 1 when a Hessian-vector
 * product failed. */
int slqpEQPlineSearch(ZLV_context *ctx, double *alpha);
int slqpProjectedLineSearch(ZLV_context *ctx, double *alpha);

/* Next step length of the merit backtracking of the SQP variant
 * (linesearchInUse 2: safeguarded cubic interpolation after the first). */
void slqpBacktrackAlpha(ZLV_context *ctx, int rule, int lastStepKind, double *phiPrev, double *alphaCur,
                        double *alphaPrev, double Delta, double dNorm, double phi0, double dphi0, double phiAlpha,
                        int32_t *count, double *firstFactor, double *alpha);

#endif /* SLQP_EQP_H */
