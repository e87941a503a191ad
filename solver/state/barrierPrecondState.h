/*
 * barrierPrecondState.h -- the CG preconditioner's data kept in the
 * instance (ctx->bar.precond): the pattern and values of the matrix it
 * factors, its incomplete Cholesky factor, and the dense block of the
 * equality rows.
 *
 * The preconditioner works on the variables of the internal problem: x is
 * the first pre_n entries of a primal vector and the slacks follow at once.
 * A_I holds the variable entries of the inequality rows and the bound rows
 * (row k: the k-th slack), the equality block E the variable entries of the
 * equality rows and the fixed-variable rows (both are equations on x).
 *
 * Plain data: the arrays are grown and freed with the instance's allocation
 * helpers; preconditionerFree (barrierPrecond.h) releases them.
 */
#ifndef BARRIER_PRECOND_STATE_H
#define BARRIER_PRECOND_STATE_H

#include <stdint.h>

struct ZLV_qr_factors;

struct CgPreconditioner {
    int32_t built;          /* the patterns of this run exist */
    int32_t usable;         /* the factors belong to the current iterate */
    int32_t n;              /* order: pre_n */

    /* A_I in barJac order, and compressed by rows. */
    int32_t ineqRows;       /* barNumSlacks */
    int64_t ineqNnz;
    int32_t *ineqRow;       /* row of A_I of each entry */
    int32_t *ineqVar;       /* variable of each entry */
    int64_t *ineqPos;       /* its position in barJac */
    double *ineqScaled;     /* entry / slack of its row (the coupling B of projected CG) */
    int64_t *ineqRowStarts; /* ineqRows + 1, 0-based */
    int64_t *ineqCol;       /* column of each compressed entry */
    int64_t *ineqOrder;     /* entry (barJac order) of each compressed entry */
    double *ineqWeighted;   /* sqrt(lambda / s) times the entry, compressed order */

    /* Upper triangle of A_I' Sigma A_I (its pattern is fixed for the run). */
    int64_t prodNnz;
    int32_t *prodRow;
    int32_t *prodCol;
    double *prodVal;

    /* M = H + A_I' Sigma A_I: diagonal apart, strict lower triangle by
     * columns (1-based starts and rows, ascending within a column), and
     * where each entry of H and of the product lands (position >= 0 in the
     * lower part, -1 - j on the diagonal j, or -2^62 when not used). */
    int64_t lowerNnz;
    int64_t *lowerColStarts; /* n + 1 */
    int32_t *lowerRow;
    double *lowerVal;
    double *diag;            /* n */
    int64_t hessNnz;         /* pre_nnzH entries mapped */
    int64_t *hessPos;
    int64_t *prodPos;

    /* The incomplete factor L and its work space. */
    int32_t icfsMem;         /* extra entries per column (option cg_pmem) */
    double icfsShift;        /* shift of the last factorization */
    double *icfsL;           /* lowerNnz + n icfsMem */
    int32_t *icfsLrow;
    int64_t *icfsLcolStarts; /* n + 1 */
    double *icfsLdiag;       /* n */
    int32_t *icfsIntWork;    /* 3 n */
    double *icfsWork1;       /* n */
    double *icfsWork2;       /* n */

    /* Equality block: the rows of E, W = L^-1 E' (one block of n per row),
     * G = W' W with its QR factors, and the scratch of the application. */
    int32_t eqRows;
    int64_t eqNnz;           /* entries of E */
    int64_t denseNnz;        /* barJac positions covered by the two index arrays */
    int32_t *denseRow;       /* per barJac position: its row of E, or -1 */
    int32_t *denseCol;       /* per barJac position: its variable */
    double *eqDense;         /* eqRows x n */
    double *eqSchur;         /* eqRows x eqRows: G, then its QR factors */
    struct ZLV_qr_factors *eqQr;
    double *eqRhs;           /* eqRows */
    double *eqSolution;      /* eqRows */
    double *eqSaved;         /* n */
    int32_t eqFailed;        /* the QR factorization or a solve with it failed */
};

#endif /* BARRIER_PRECOND_STATE_H */
