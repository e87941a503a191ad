/*
 * zlvQR.h -- dense QR with column pivoting, M P = Q R, and the four
 * questions the algorithms answer with it: a least-squares solution, a
 * minimum-norm solution, the projection onto the null space, and a solve
 * with the normal-equations matrix.
 *
 * M has r rows and c columns, stored by columns with leading dimension
 * ld = r. The callers factor M = A^T for an a x r constraint Jacobian A
 * (c = number of constraints), so the first columns of Q span range(A^T).
 * Write R11 for the leading rank x rank block of R, Q1 for the first rank
 * columns of Q and Q2 for the others.
 *
 * Order of use: set rankTol, put M into factor, factorJacobianQR; then any
 * number of the other operations until the next factorization.
 */
#ifndef ZLV_QR_H
#define ZLV_QR_H

#include <stdint.h>

#include "context/zlvContext.h"

/* One factorization; its owner sizes the arrays. */
struct ZLV_qr_factors {
    ZLV_context *context; /* the owning instance */
    double *factor;  /* r*c: M on entry, then R and the reflectors (LAPACK layout) */
    double *q;       /* r*r: the explicit orthogonal factor */
    int32_t *jpvt;   /* c: column j of M P is column jpvt[j] - 1 of M */
    int32_t *invPerm; /* c: invPerm[jpvt[j] - 1] = j */
    double *tau;     /* min(r, c) */
    double *work;    /* lwork */
    int32_t lwork;   /* at least max(3c + 1, r) */
    int32_t rank;
    double rankTol;
};

/* A zeroed record belonging to ctx, and its release (the arrays stay the
 * owner's to free); the release leaves NULL behind. */
ZLV_qr_factors *newQRFactors(ZLV_context *ctx);
void freeQRFactors(ZLV_qr_factors **qr);

/* Factors M (in factor) with column pivoting, forms Q, and sets the rank:
 * the number of leading diagonal entries of R above rankTol in magnitude,
 * counted up to the first one that is not. Returns the info of the Q
 * formation (0 on success). */
int factorJacobianQR(ZLV_context *ctx, int32_t r, int32_t c, double *factor, double *q,
                     int32_t ld, double rankTol, int32_t *jpvt, int32_t *invPerm, double *tau,
                     int32_t *rank, double *work, int32_t lwork);

/* The rank rule on R's diagonal (factor in dgeqp3 layout, leading
 * dimension r): the index of the first diagonal entry with magnitude at
 * most rankTol, or min(r, c) when there is none. Entries after the first
 * small one are not looked at; a NaN is not small. */
int32_t qrNumericalRank(int32_t r, int32_t c, const double *factor, double rankTol);

/* x[c] = P [R11^-1 (Q^T b)(1..rank); 0], the basic least-squares solution
 * of M x ~ b[r]. Returns the info of the Q^T b step; x is untouched when
 * it is negative. */
int solveLeastSquaresQR(ZLV_context *ctx, int32_t r, int32_t c, int32_t rank,
                        const double *factor, int32_t ld, const int32_t *jpvt, const double *tau,
                        double *work, int32_t lwork, const double *b, double *x);

/* d[r] = Q1 R11^-T (P^T v)(1..rank): the minimum-norm d with A d = v[c]
 * (A = M^T) over the equations within the rank. Returns 0. */
int solveMinNormQR(ZLV_context *ctx, int32_t r, int32_t c, int32_t rank, const double *factor,
                   const double *q, int32_t ld, const int32_t *invPerm, const double *v,
                   double *d);

/* p[r] = Q2 Q2^T v: the projection of v[r] onto the null space of A. */
void projectNullSpaceQR(ZLV_context *ctx, int32_t r, int32_t rank, const double *q, int32_t ld,
                        const double *v, double *p);

/* y[c] = (R11^T R11)^-1 v over the leading rank entries, zero beyond, in
 * the pivoted order: the caller applies P itself. */
void solveNormalEquationsQR(ZLV_context *ctx, int32_t r, int32_t c, int32_t rank,
                            const double *factor, int32_t ld, const double *v, double *y);

#endif /* ZLV_QR_H */
