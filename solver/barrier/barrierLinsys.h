/*
 * barrierLinsys.h -- the two sparse symmetric indefinite systems of the
 * interior-point method and their operations.
 *
 *   AUG  [I A'; A -D]: projections, normal steps and multiplier estimates of
 *        the CG step (linear-system identifier 0);
 *   KKT  the primal-dual Newton system of the direct step (identifier 1),
 *        factored with inertia control.
 *
 * Both are instances of struct BarrierLinearSystem (barrierLinsysState.h,
 * embedded in the instance as ctx->lsys.kkt and ctx->lsys.aug). Every
 * sparse kind of option linsolver is served by one LDL^T layer
 * (linalg/zlvLdlt.h: MUMPS with METIS, a dense LAPACK back-end for small
 * systems); kind 3 builds no sparse system; kind -1 hands every phase to
 * the application's linear-solver routine.
 *
 * Formulations (which unknowns are eliminated before factoring): 1 slacks
 * and cone slacks, 2 also the bound rows, 3 also the rows E chosen at
 * initialisation (every bound row and the short inequality rows).
 *
 * Calling order: barrierResolveLinsolvers, then sizes and set-up of each
 * system that exists (barrier initialisation); per iteration assemble and
 * factor, then any number of solves with the same factors; re-set on a
 * formulation change; free at the end of a run (releaseBarrierWorkspace).
 *
 * Failures: fatal conditions (allocation, the user routine's failures) end
 * the solve through the instance's recovery path. An analysis or
 * factorization that fails otherwise leaves the system without factors:
 * its negative-eigenvalue count is then ZLV_LDLT_NEG_UNKNOWN (no inertia
 * test can pass on it), the factor call returns a negative status and every
 * solve on it returns a negative status with zero outputs.
 */
#ifndef BARRIER_LINSYS_H
#define BARRIER_LINSYS_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "state/barrierLinsysState.h"

/* Solver of one system: the values of option linsolver, plus -1. */
typedef int32_t LinearSolverKind;
enum {
    ZLV_LINSOLVER_CALLBACK = -1,  /* the application's linear-solver routine */
    ZLV_LINSOLVER_AUTO = 0,       /* resolved before a solve; never stored in a system */
    ZLV_LINSOLVER_INTERNAL = 1,   /* resolved before a solve; never stored in a system */
    ZLV_LINSOLVER_HYBRID = 2,     /* resolved per system by barrierResolveLinsolvers */
    ZLV_LINSOLVER_QR = 3,         /* dense QR: no sparse system, null-space KKT solve */
    ZLV_LINSOLVER_MA27 = 4,
    ZLV_LINSOLVER_MA57 = 5,       /* no pivoting first for an LP or QP */
    ZLV_LINSOLVER_MKLPARDISO = 6, /* rows sorted by column, small diagonals lifted */
    ZLV_LINSOLVER_MA97 = 7,
    ZLV_LINSOLVER_MA86 = 8
};

/* Identifiers of the systems towards the user's routine. */
enum { ZLV_LINSYS_AUG = 0, ZLV_LINSYS_KKT = 1 };

/* ---- Both systems --------------------------------------------------------- */

/* Gives each system its solver (the callback when one is registered; kind 2
 * gives the KKT system 5 and the AUG system 4 below 10000 variables plus
 * constraints, else 5; any other kind is copied). */
void barrierResolveLinsolvers(ZLV_context *ctx);

/* Clears the regularisation, inertia and accuracy bookkeeping of ctx->lsys
 * and marks both systems for a new analysis: the start of a barrier run. */
void barrierLinsysStartRun(ZLV_context *ctx);

/* Phase 4 (free) of the user's routine for each system that initialised
 * it; called after barrierAUGfree and barrierKKTfree. */
void barrierLinsysReleaseCallbacks(ZLV_context *ctx);

/* ---- KKT system ------------------------------------------------------------ */

/* dim and nnz of the formulation (0 with kind 3 or an algorithm other than
 * 1), and every array of the instance grown to them. */
void barrierKKTsizes(ZLV_context *ctx);
/* Solver controls, the pattern, and phase 0 of the user's routine. */
void barrierKKTsetup(ZLV_context *ctx);
/* Release, the new formulation, sizes and set-up; pivoting on; a new
 * analysis due; kktSolveInaccurate cleared. */
void barrierKKTreset(ZLV_context *ctx, int32_t formulation);
/* Writes every value for the current iterate; mode 1 recomputes the
 * regularisation first, mode 0 reuses the last one. The values are for the
 * AUG use while ctx->lsys.kktAssembledForAug is set. */
void barrierKKTassemble(ZLV_context *ctx, int32_t mode);
/* Formulation 3: lambda/s of the eliminated rows into boundRowGain and the
 * values of A_E^T diag(lambda/s) A_E. */
void kktCondensedProduct(ZLV_context *ctx);
/* Analysis when due, factorisation, the singularity retries with
 * regularisation and the pivoting retry. maxNeg is the largest acceptable
 * number of negative eigenvalues (dim + 1: no limit). Leaves the count in
 * ctx->lsys.kktNegEigenvalues (ZLV_LDLT_NEG_UNKNOWN when the matrix has no
 * factors). Returns 0 when the current matrix is factored (rank deficient
 * included), a negative ZLV_LDLT_* status otherwise. */
int barrierKKTfactor(ZLV_context *ctx, int32_t maxNeg);
/* Solves the full barrier system for rhs (barNumPrimal primal entries, then
 * barNumRows rows), overwritten by the solution (rows not negated); the
 * primal step goes to outPrimal, the negated row part to outDual. reduced,
 * best and x: work vectors of at least dim entries. skipLbfgs 1 leaves out
 * the limited-memory correction. Returns 0, or a negative status when no
 * factors of the current matrix exist or a solve failed (outputs zero). */
int barrierKKTsolve(ZLV_context *ctx, double *outPrimal, double *outDual, double *rhs,
                    double *reduced, double *best, double *x, int32_t maxRefine,
                    int32_t skipLbfgs);
/* The full right-hand side rhs reduced to the formulation's unknowns. */
void kktReduceRhs(ZLV_context *ctx, const double *rhs, double *reduced);
/* The reduced solution turned into the full one; out may be rhs itself
 * (each entry of rhs is read before out's entry of the same place is
 * written). */
void kktExpandSolution(ZLV_context *ctx, const double *solution, const double *rhs, double *out);
/* r = b - K s with the assembled matrix; returns ||r||_2. */
double kktResidual(ZLV_context *ctx, const double *b, const double *s, double *r);
/* Dense null-space solve (kind 3) from the barrier's QR factors of the
 * Jacobian and the Cholesky factor of the reduced Hessian. Returns 0, or
 * the nonzero status of a failed Cholesky solve (outputs zero). */
int kktNullSpaceSolve(ZLV_context *ctx, double *outPrimal, double *outDual, double *rhs,
                      int32_t skipLbfgs);
/* Releases the factorization and every array of the KKT instance. */
void barrierKKTfree(ZLV_context *ctx);

/* ---- AUG system ------------------------------------------------------------ */

void barrierAUGsizes(ZLV_context *ctx);
void barrierAUGsetup(ZLV_context *ctx);
void barrierAUGreset(ZLV_context *ctx, int32_t formulation);
/* The regularisation and the values for the current iterate; the second
 * argument is accepted and not used. */
void barrierAUGassemble(ZLV_context *ctx, int32_t unused);
/* Makes the AUG factorisation current (formulation switch, assembly,
 * analysis, factorisation, singularity and pivoting retries). Returns 0
 * when it is (also when there is nothing to factor: no rows, kind 3, or
 * the KKT instance serves as AUG), a negative status when the AUG system
 * holds no factors of its current matrix. */
int factoraug(ZLV_context *ctx);
/* Solves [I A'; A -D](u, v) = (rhsPrimal, rhsDual); u to outPrimal
 * (barNumPrimal), v to outDual (barNumRows). work, rhsCopy, best, resid:
 * work vectors of barNumPrimal + barNumRows entries. callerTag is not used.
 * Returns 0, or a negative status when no current factors exist or a solve
 * failed (outputs zero). */
int barrierAUGsolve(ZLV_context *ctx, double *outPrimal, double *outDual, const double *rhsPrimal,
                    const double *rhsDual, double *work, double *rhsCopy, double *best,
                    double *resid, int32_t maxRefine, int32_t callerTag);
void barrierAUGreduceRhs(ZLV_context *ctx, const double *rhsPrimal, const double *rhsDual,
                         double *reduced);
/* outPrimal and outDual may be rhsPrimal and rhsDual themselves. */
void barrierAUGexpandSolution(ZLV_context *ctx, const double *reduced, const double *rhsPrimal,
                              const double *rhsDual, double *outPrimal, double *outDual);
/* Releases the factorization and every array of the AUG instance. */
void barrierAUGfree(ZLV_context *ctx);

#endif /* BARRIER_LINSYS_H */
