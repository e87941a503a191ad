/*
 * zlvKrylov.h -- two Krylov solvers for sparse symmetric, possibly
 * indefinite systems: MINRES (Paige and Saunders) for (A - shift I) x = b,
 * and the symmetric quasi-minimal-residual method (SQMR, no
 * preconditioning) for A x = b with its control record.
 */
#ifndef ZLV_KRYLOV_H
#define ZLV_KRYLOV_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Stop codes of minres. */
enum {
    ZLV_MINRES_BETA2_ZERO = -1,    /* the second Lanczos vector vanished: x solves the system */
    ZLV_MINRES_X_ZERO = 0,         /* b = 0, x = 0 */
    ZLV_MINRES_RTOL = 1,           /* residual within rtol */
    ZLV_MINRES_EPS = 2,            /* residual at rounding level */
    ZLV_MINRES_BETA1_SMALL = 3,    /* b at rounding level against A and x */
    ZLV_MINRES_ILL_CONDITIONED = 4,/* cond(A) estimate reached 0.1 / eps */
    ZLV_MINRES_ITERATION_LIMIT = 5,
    ZLV_MINRES_NEGATIVE_BETA = 6,  /* a negative squared Lanczos norm */
    ZLV_MINRES_NEGATIVE_BETA1 = 8, /* a negative b^T b */
    /* Asked for a preconditioner, which this MINRES does not have: x = 0. */
    ZLV_MINRES_NO_PRECONDITIONER = 9
};

/* Solves (A - shift I) x = b. A: n x n symmetric, one triangle in
 * coordinate form with 0-based indices (off-diagonal entries stand for
 * both triangles). Work vectors r1, r2, v, w, w1, w2 and y have n entries;
 * x (out) too. checkSymmetry is not acted on. Outputs: stop code, iteration
 * count (one more than the iterations done, as the loop counts at its top),
 * estimates of ||A|| and cond(A), the residual norm estimate and ||x||.
 * Returns 0. */
int minres(ZLV_context *ctx, const int32_t *n, const double *b, double *r1, double *r2,
           double *v, double *w, double *w1, double *w2, double *x, double *y,
           const int64_t *nnz, const double *values, const int32_t *rowIndices,
           const int32_t *colIndices, const int32_t *checkSymmetry, const int32_t *precondition,
           const double *shift, const int32_t *itnlim, const double *rtol, int32_t *istop,
           int32_t *itn, double *Anorm, double *Acond, double *rnorm, double *ynorm);

/* Control record of sqmr (defaults from setSqmrDefaults). */
struct ZLV_sqmr_control {
    int32_t printlevel;           /* 0 silent; >0 breakdowns; >1 start norm and one line per
                                     iteration; >3 the iterate; >=5 the start residual */
    int32_t max_iter;             /* iteration limit */
    double rtol;                  /* > 0: stop when the true residual norm falls below it */
    double ttol;                  /* rtol <= 0: stop when the recursive residual norm falls below it */
    double sigma_tiny;            /* breakdown threshold for |q^T A q| */
    double rho_tiny;              /* breakdown threshold for |rho| */
    int32_t max_sigma_breakdowns; /* restarts allowed after sigma breakdowns */
    int32_t max_rho_breakdowns;   /* restarts allowed after rho breakdowns */
    int32_t iter;                 /* out: iterations, counted across restarts */
    int32_t sigma_breakdowns;     /* out */
    int32_t rho_breakdowns;       /* out */
    double rnorm;                 /* out: last true residual norm (0 when rtol <= 0 and the iteration ran) */
    double tnorm;                 /* out: last recursive residual norm */
};

/* Results of sqmr. */
#define ZLV_SQMR_CONVERGED 0
#define ZLV_SQMR_ITERATION_LIMIT (-1)
#define ZLV_SQMR_SIGMA_BREAKDOWN (-10)
#define ZLV_SQMR_RHO_BREAKDOWN (-11)

void setSqmrDefaults(struct ZLV_sqmr_control *control);

/* Solves A x = b; A: n x n symmetric, all entries in compressed rows with
 * 0-based columns and n + 1 row starts. x holds the start point on entry.
 * A breakdown restarts from the current x while both breakdown counts stay
 * below their limits; the result is that of the last pass. The five work
 * vectors are allocated (out of memory takes the recovery path). */
int sqmr(ZLV_context *ctx, struct ZLV_sqmr_control *control, int32_t n, const double *values,
         const int32_t *colIndices, const int64_t *rowStarts, const double *b, double *x);

#endif /* ZLV_KRYLOV_H */
