/*
 * zlvQuasiNewton.h -- quasi-Newton approximations B of the Hessian of the
 * Lagrangian, kept up to date from the step s and the change y of the
 * Lagrangian gradient.
 *
 *   mode 2  dense BFGS, B packed (upper triangle row by row, i.e. the lower
 *           triangle column by column: the packed layout of zlvDspmv with
 *           the lower-triangle code);
 *   mode 3  dense SR1, same storage;
 *   mode 6  limited-memory BFGS in the compact form
 *             B = sigma I - W K^-1 W^T,  W = [Y  sigma S] (n x 2k),
 *             K = [-D  L^T; L  sigma S^T S],
 *           S and Y holding the k stored pairs in age order, D the diagonal
 *           of S^T Y and L its strictly lower part. K is kept as an upper
 *           triangular U of order 2k with K = U^T diag(-I, I) U.
 *
 * Pair storage of mode 6: component j of the pair in slot c (1 .. lmsize)
 * lies at position j*lmsize + c - 1 of S and Y; the held pairs are visited
 * from oldestSlot forwards, slot lmsize being followed by slot 1. The age
 * rank i (0 = oldest) indexes D, SS, L and the blocks of K and U.
 *
 * The interior-point direct method factors its KKT matrix K0 with sigma I in
 * the Hessian block and corrects each solution by the Sherman-Morrison-
 * Woodbury formula (setupLbfgsWoodbury after each factorization,
 * applyLbfgsWoodbury inside each solve).
 */
#ifndef ZLV_QUASI_NEWTON_H
#define ZLV_QUASI_NEWTON_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Largest lmsize the limited-memory code accepts; the option validation
 * keeps lmsize in 1 .. 100, and every routine here checks it again because
 * the setters store the option unchecked. */
#define ZLV_LBFGS_MAX_MEMORY 100

/* Result of the limited-memory routines for arguments that do not fit
 * together (lmsize outside 1 .. ZLV_LBFGS_MAX_MEMORY, a leading dimension
 * below 2k, k above lmsize, a slot outside 1 .. lmsize): nothing is read
 * or written. */
#define ZLV_LBFGS_BAD_ARGS (-1)

/* The counters, the scale and the small matrices of the limited-memory
 * BFGS (the pairs S, Y and the factor of K are the instance's S, Y and
 * middleFactor). Owned by the instance (ZLV_context.lbfgs); every array is
 * sized for `capacity` = lmsize pairs of n components and a middle factor
 * of leading dimension ldm. */
struct ZLV_lbfgs_memory {
    int32_t capacity;   /* lmsize the arrays are sized for */
    int32_t n;          /* components per pair */
    int32_t ldm;        /* leading dimension of the middle factor saved for rollback */
    int32_t numUpdates; /* pairs stored since the last reset */
    int32_t numPairs;   /* k = min(numUpdates, lmsize) */
    int32_t oldestSlot; /* 1 .. lmsize */
    int32_t newestSlot;
    double sigma;       /* scale of the initial matrix sigma I */
    double *D;          /* capacity: D(i) = s_i^T y_i (safeguarded, at least 2^-52) */
    double *SS;         /* capacity^2: (S^T S)(i, j) = s_i^T s_j, i <= j, at i*capacity + j */
    double *L;          /* capacity^2: L(i, j) = s_i^T y_j, i > j, at i*capacity + j */
    /* Copies taken before each update so that a failed Cholesky step can
     * put everything back. */
    double *savedFactor; /* ldm^2 */
    double *savedD;      /* capacity */
    double *savedSS;     /* capacity^2 */
    double *savedL;      /* capacity^2 */
    double *savedS;      /* n: the slot's overwritten step */
    double *savedY;      /* n: the slot's overwritten gradient change */
};

/* Makes ctx->lbfgs fit n components, lmsize pairs and a middle factor of
 * leading dimension ldm; a record that did not fit is replaced by an empty
 * memory (no pairs, sigma 1). lmsize must lie in 1 .. ZLV_LBFGS_MAX_MEMORY.
 * Allocation failures take the out-of-memory path. */
void allocLbfgsMemory(ZLV_context *ctx, int32_t n, int32_t lmsize, int32_t ldm);
/* Frees ctx->lbfgs and every array it owns; NULL is left behind. */
void releaseLbfgsMemory(ZLV_context *ctx);

/* One update per iteration of the calling method.
 *   counter  the caller's major-iteration count (numIters): positive forms
 *            gradNew and gradOld from the internal problem (pre_objGrad,
 *            prevObjGrad, pre_jac, prevJac, pre_lambda); 0 resets B (or the
 *            memory) instead of updating;
 *   B        the packed dense matrix (modes 2 and 3);
 *   y        out: the gradient change; Bs and r: work of n entries;
 *   lmsize, S, Y, middleFactor, numRows, ldm: the limited-memory storage
 *            (mode 6; its counters and scale are ctx->lbfgs, allocated here
 *            when missing).
 * A skipped update leaves B or the memory exactly as it was. */
void updateQuasiNewton(ZLV_context *ctx, int32_t n, double *gradNew, double *gradOld,
                       const double *s, double *B, int32_t counter, double *y, double *Bs,
                       double *r, int32_t lmsize, double *S, double *Y, double *middleFactor,
                       int32_t numRows, int32_t ldm, int32_t mode);

/* Adds the pair (s, y) to the limited-memory storage and refactors K.
 * counter: the caller's major-iteration count, which the scaling rule of
 * bfgs_scaling reads. Returns 0, the positive code of the failed Cholesky
 * factorization (everything restored), or ZLV_LBFGS_BAD_ARGS. */
int updateLbfgsMemory(ZLV_context *ctx, int32_t n, int32_t lmsize, int32_t ldm, const double *s,
                      double sty, double yty, double sts, const double *y, double *S, double *Y,
                      double *middleFactor, int32_t counter, struct ZLV_lbfgs_memory *mem);

/* v[2k] = K^-1 v with K = U^T diag(-I, I) U (U of order 2k, leading
 * dimension ldm). */
void solveLbfgsMiddleMatrix(ZLV_context *ctx, const double *U, int32_t ldm, double *v, int32_t k);

/* out[n] = B v. With k = 0, out = v. Returns 0 or ZLV_LBFGS_BAD_ARGS. */
int multiplyLbfgsVec(ZLV_context *ctx, int32_t n, int32_t lmsize, int32_t ldm, const double *v,
                     const double *S, const double *Y, const double *U, double *out,
                     double sigma, int32_t k, int32_t oldestSlot);

/* Solves K0 z = rhs in place (rhs has the KKT order N) with the current
 * factorization of the KKT matrix that holds sigma I in its Hessian block,
 * without the limited-memory correction and with no minimum number of
 * refinement steps: the interior-point linear systems' barrierKKTsolve. */
typedef void (*ZLV_kkt_solve_fn)(ZLV_context *ctx, void *data, double *rhs);

/* Prepares the correction after a factorization of K0 (order N, its first
 * n unknowns the variables). F (ld x ld, by rows), Zt and V (ld x N each,
 * by columns) and rhs (N) belong to the KKT system; pivots (ld entries)
 * receive the pivots of F. ld >= 2k. When the internal problem is
 * unconstrained without complementarity pairs, K0 = sigma I and kktSolve
 * is not called. Returns 0 or ZLV_LBFGS_BAD_ARGS. */
int setupLbfgsWoodbury(ZLV_context *ctx, int32_t n, int32_t lmsize, int32_t ldm, int32_t ld,
                       int32_t N, const double *S, const double *Y, const double *U, double *F,
                       double *Zt, double *V, double *rhs, double sigma, int32_t k,
                       int32_t oldestSlot, int32_t *pivots, ZLV_kkt_solve_fn kktSolve,
                       void *kktData);

/* x[N] holds K0^-1 b on entry and (K0 - W^ K^-1 W^^T)^-1 b on exit: the
 * solution of the KKT system with B in place of sigma I. Returns 0 or
 * ZLV_LBFGS_BAD_ARGS (x unchanged). */
int applyLbfgsWoodbury(ZLV_context *ctx, int32_t ld, int32_t N, const double *F,
                       const double *Zt, const double *V, double *x, int32_t k,
                       const int32_t *pivots);

#endif /* ZLV_QUASI_NEWTON_H */
