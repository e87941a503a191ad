/*
 * slqpLinsys.h -- the two sparse symmetric indefinite systems of the active
 * set, built on the current working set (n variables, m_w working rows,
 * J_w the working-set matrix, H the Hessian of the Lagrangian):
 *
 *   AUG = [ I    J_w^T ]      KKT = [ H + sigma I   J_w^T ]
 *         [ J_w  -delta I ]           [ J_w          -delta I ]
 *
 * Both are assembled as coordinates of their upper triangle, factored on
 * the shared LDL^T layer (linalg/zlvLdlt.h; a new analysis every time, the
 * pattern follows the working set) and solved with iterative refinement.
 * delta is the regularisation: 0 unless the system's count (regularize_aug,
 * regularize_kkt) is above 2 or a singular factorisation is being retried.
 *
 * A singular factorisation (null pivots, or no factors for a singular
 * matrix) is assembled again with the regularisation once per call while
 * the count is at most 2. A factorisation that leaves no valid factors is
 * never solved with: the system is marked unfactored and its solves give
 * zero. A failure of the layer itself (out of memory, a fatal back-end
 * error) ends the solve with -503 or -522.
 *
 * With linsolver 3 (dense QR) no matrix is formed: the factor calls only
 * refresh the dense QR of the working-set Jacobian.
 */
#ifndef SLQP_LINSYS_H
#define SLQP_LINSYS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The AUG matrix of the current working set; sets slqpSysDim and
 * slqpAugNnzUsed. reduced 1 gives the mixed-integer form (integer and
 * binary variables have no position) when slqpMisqpMode is set and such
 * variables exist. */
void slqpAUGassemble(ZLV_context *ctx, int reduced, int32_t n, int32_t mw);
/* Analyses and factors the assembled AUG matrix (singularity retry with the
 * same reduced form), then refreshes the dense QR (linsolver 3 only). */
void slqpAUGfactor(ZLV_context *ctx, int reduced);
/* AUG x = v in place (v of slqpSysDim entries), with up to `refine`
 * refinement corrections. 0, or -1 with v zeroed when the system holds no
 * valid factors. */
int slqpAUGsolve(ZLV_context *ctx, double *v, int refine);

/* The KKT matrix (or its Hessian block alone) with shift sigma, indices
 * from 0 when zeroBased; sets slqpKktHessNnz and slqpKktNnzUsed. */
void slqpKKTassemble(ZLV_context *ctx, int hessianOnly, int zeroBased, double sigma);
/* Analyses and factors the assembled full KKT matrix; slqpKktNegEig holds
 * its negative eigenvalues (ZLV_LDLT_NEG_UNKNOWN when it has no factors). */
void slqpKKTfactor(ZLV_context *ctx);
/* KKT x = v in place for the order N of the assembled KKT matrix. */
int slqpKKTsolve(ZLV_context *ctx, int32_t N, double *v, int refine);

/* delta for the next assembly of the AUG (kkt 0) or KKT (kkt 1) system,
 * also stored in slqpRegValue. */
double slqpRegularisation(ZLV_context *ctx, int kkt);

/* The run's start of both systems: counts and flags of the AUG system to 0
 * (the KKT count is kept). */
void slqpLinearSystemControls(ZLV_context *ctx);

/* Frees the layer's records, the arrays of both systems and the work
 * arrays of the steps. */
void slqpReleaseLinearSystems(ZLV_context *ctx);

#endif /* SLQP_LINSYS_H */
