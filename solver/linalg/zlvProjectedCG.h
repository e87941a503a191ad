/*
 * zlvProjectedCG.h -- projected preconditioned conjugate gradients for the
 * trust-region subproblem
 *
 *     minimise g^T d + 1/2 d^T H d  subject to  A d = 0,  ||d||_2 <= Delta,
 *
 * by a CG iteration that stays in the null space of A. H is reached only
 * through the calling method's Hessian-vector product; every residual is
 * projected by solving the augmented system [I A^T; A 0] that the method
 * has factorised (or with the dense QR of A^T), refined until A z vanishes
 * to rounding accuracy; on the interior-point preconditioned path the
 * incomplete-Cholesky preconditioner is applied instead.
 *
 * Modes, read from the instance at every call: interior-point mode for
 * algorithmInUse 1 or 2 (A's indices count from 0), active-set mode for 3
 * or 4 (from 1); the preconditioned path for cg_precond 1 in interior-point
 * mode while barObjDropped is 0; start-point mode while barStartPointStep
 * is set and barInitptInUse is 1; the QR projection for linsolverInUse 3.
 * The run's scalars live in the instance: cgRho, cgRhoPrev, cgTrouble (set
 * to 1 on numerical trouble, never cleared here); cgSingleIteration is set
 * by the interior-point tangential step.
 *
 * The calling method lends what belongs to it through ZLV_cg_hooks: its
 * Hessian-vector product and its augmented-system solve (with the data
 * they work on: the Hessian, the solve's work arrays), its QR factors, its
 * pivot threshold, its iterate and the preconditioner it builds. Nothing is
 * allocated here.
 */
#ifndef ZLV_PROJECTED_CG_H
#define ZLV_PROJECTED_CG_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZLV_qr_factors;

/* Termination codes of projectedCG. */
enum {
    ZLV_CG_SINGLE_STEP = 0,     /* single-iteration return: d is the first step */
    ZLV_CG_NEGLIGIBLE_START = 1,/* start residual negligible, negative or huge: d = 0 */
    ZLV_CG_CONVERGED = 2,
    ZLV_CG_NEGATIVE_CURVATURE = 3,
    ZLV_CG_TRUST_REGION = 4,    /* stopped on the trust-region boundary */
    ZLV_CG_ITERATION_LIMIT = 5,
    ZLV_CG_HUGE_RESIDUAL = 6,   /* r^T z >= 1e20: d reset to the first step */
    ZLV_CG_RESUME = 7,          /* input only: continue the previous run */
    ZLV_CG_TIME_LIMIT = 8
};

/* The incomplete-Cholesky preconditioner of the interior-point method:
 * x-part of order pre_n, slack rows B coupling the slacks to the
 * variables, and an optional correction for dense rows of A. */
struct ZLV_cg_preconditioner {
    int32_t cgPrecSlackRows;           /* rows mB of B (B has pre_n columns) */
    int64_t cgPrecSlackNnz;
    double *cgPrecSlackValues;         /* B in coordinate form, 0-based */
    int32_t *cgPrecSlackRowIndices;
    int32_t *cgPrecSlackColIndices;
    double *cgPrecFactorValues;        /* the factor L of order pre_n as dicfs returns it */
    double *cgPrecFactorDiag;
    int64_t *cgPrecFactorColStarts;
    int32_t *cgPrecFactorRowIndices;
    int32_t cgPrecDenseRows;           /* mD dense rows handled apart */
    int64_t cgPrecDenseNnz;            /* length of the dense-row index arrays */
    int32_t *cgPrecDenseRowIndices;    /* per value of A: its dense row (others skipped) */
    int32_t *cgPrecDenseColIndices;    /* per value of A: its column */
    double *cgPrecDenseMatrix;         /* E, mD x pre_n by rows: L^-1 applied to each dense row */
    double *cgPrecDenseWork;           /* mD */
    double *cgPrecSavedSolve;          /* pre_n */
};

/* H v into Hv: the interior-point method's barrierHessVec or the active-set
 * methods' slqpHessVec, which own the rest of their arguments: the Hessian
 * the product is taken with comes with the hook's data. Returns 0, or
 * nonzero after an evaluation failure (the hook sets the solve status). */
typedef int (*ZLV_cg_hessvec_fn)(ZLV_context *ctx, void *data, double *v, double *Hv);
/* Interior-point form (barrierAUGsolve): solves [I A^T; A 0] (z, y) =
 * (rhsX, rhsY) with the held factorization, no iterative refinement; work
 * has n + m entries, and the solve's own work arrays come with the hook's
 * data. */
typedef void (*ZLV_cg_aug_split_fn)(ZLV_context *ctx, void *data, double *z, double *y,
                                    double *rhsX, double *rhsY, double *work);
/* Active-set form (slqpAUGsolve): the same system on v = (x-part, y-part)
 * of n + m entries in place, no iterative refinement. */
typedef void (*ZLV_cg_aug_inplace_fn)(ZLV_context *ctx, void *data, double *v);
/* v[cgPrecDenseRows] = M^-1 v with the dense-row Schur complement
 * (preconditionerQRsolve). */
typedef void (*ZLV_cg_precond_qr_fn)(ZLV_context *ctx, void *data, double *v);

struct ZLV_cg_hooks {
    void *data;                              /* handed to every hook */
    ZLV_cg_hessvec_fn hessVec;
    ZLV_cg_aug_split_fn barrierAugSolve;     /* interior-point mode */
    ZLV_cg_aug_inplace_fn slqpAugSolve;      /* active-set mode */
    ZLV_cg_precond_qr_fn precondQRsolve;     /* preconditioned path with dense rows */
    struct ZLV_qr_factors *qr;               /* QR projection: factors of A^T (n x m) */
    double augPivotTol;                      /* barAugPivotTol or slqpAugPivotTol */
    const double *barX;                      /* interior-point iterate (preconditioned path) */
    int32_t barNumVars;                      /* its variables; the slacks follow */
    const struct ZLV_cg_preconditioner *prec;/* the preconditioned path is taken only with one */
};

/* One run (or its continuation with *termCode = 7 on entry). Vectors have n
 * = *numUnknowns entries unless marked (m) or (n + m). Returns 0, 1 when
 * the Hessian-vector product failed, -1 on a time limit (code 8). */
int projectedCG(ZLV_context *ctx, int32_t *numUnknowns, int32_t *numRows, int64_t *nnzJ, double *jac,
                double deltaSq, int32_t *jacIndexCons, int32_t *jacIndexVars, double *rowNorms,
                double *hessTimesP, double *step, double *linearTerm, int32_t *termCode,
                double *shiftMultipliers, double *stopTol, double *firstStep, double *trialStep,
                double *corrResidual, double *residualCopy, double *residual, double *projResidual,
                double *direction, double *multCorrection, double *rowResidual, double *projMultipliers,
                double *zeroRhs, double *augWork, int32_t *raisePivot, int32_t *iterCount,
                const struct ZLV_cg_hooks *hooks);

/* Projects residual into projResidual (z) and, off the preconditioned
 * path, the multipliers projMultipliers (y, m entries); trialStep,
 * corrResidual, multCorrection, rowResidual (m), residualCopy, zeroRhs (m)
 * and augWork (n + m) are work. */
void projectAndPrecondition(ZLV_context *ctx, int32_t *numUnknowns, int32_t *numRows, double *residual,
                            double *projResidual, int64_t *nnzJ, double *jac, int32_t *jacIndexCons,
                            int32_t *jacIndexVars, double *rowNorms, double *trialStep, double *corrResidual,
                            double *multCorrection, double *rowResidual, double *projMultipliers,
                            double *residualCopy, double *zeroRhs, double *augWork, int32_t *raisePivot,
                            const struct ZLV_cg_hooks *hooks);

#endif /* ZLV_PROJECTED_CG_H */
