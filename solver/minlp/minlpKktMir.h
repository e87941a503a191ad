/*
 * minlpKktMir.h -- mixed-integer rounding cuts from the KKT system of a
 * node relaxation's final interior-point iterate (CUTScomputeNlpMir in
 * minlpNlpCuts.h is the entry).
 *
 * A tableau row of a fractional integer variable j is the row part L of the
 * KKT solution for the unit right-hand side at j, solved with the last
 * factorisation of the interior-point run (nothing is refactorised). The
 * weighted sum of the linearised rows, with slacks, is one equation over
 * the primal unknowns; rounding it gives the cut, whose slacks are then
 * replaced by their linearisations.
 */
#ifndef MINLP_KKT_MIR_H
#define MINLP_KKT_MIR_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "minlp/minlpNlpCuts.h"

/* The correction of the tableau rows when the active rows and the variables
 * in them do not match (one per run). */
struct MINLP_basis_correction {
    int32_t bCount;
    int32_t activeCount;
    int32_t numCandidates;
    int32_t remaining;
    int32_t *marks;
    char *status;        /* 'n' or 'b' per internal variable */
    int32_t *candidates;
    int32_t mode;        /* 1 square, 2 more active rows, 3 more variables */
    int32_t excess;
    int32_t prepared;
    int32_t *list;
    int32_t *pivots;
    double *gathered;
    double *columns;     /* rows x excess */
    double *matrix;      /* excess x excess, then its LU factors */
    int32_t info;
};

/* Weights L (barrier rows) of candidate j; primal (barrier primal unknowns)
 * receives the primal part of the candidate's own solve. 0, or -2 when a
 * correction matrix is singular or a KKT solve failed. */
int32_t CUTScomputeTableauRow(ZLV_context *ctx, int32_t j, MINLP_basis_correction *rec, double *L,
                              MINLP_uncertain_rows *uncertain);
/* Rows to release from the pivot sequence of the factorisation, at most
 * wanted; returns how many were listed (marks of listed rows cleared). */
int32_t CUTSselectReleasedRows(ZLV_context *ctx, int32_t *marks, int32_t *list, int32_t wanted);
/* Rounds the combined row K (all primal unknowns) with right-hand side beta
 * into a cut over the internal variables: 0 with a cut, 1 without. */
int32_t CUTSderiveMirFromRow(ZLV_context *ctx, const double *K, double beta, const int32_t *types, double *cut,
                             double *cutRhs);

#endif /* MINLP_KKT_MIR_H */
