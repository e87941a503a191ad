/*
 * zvL2norm.h -- L2-norm terms ||A x + b||_2 of constraints.
 *
 * One record per term added by ZV_add_con_L2norm with a nonempty matrix;
 * the model record keeps the pointers (l2normRecords, numL2norm) and copies
 * and frees them through the operations declared in api/zvModel.h. A
 * constraint with such a term becomes conic (type 3). The evaluation
 * dispatch adds the terms' values in closed form.
 */
#ifndef ZV_L2NORM_H
#define ZV_L2NORM_H

#include <stdint.h>

#include "api/zvModel.h"
#include "context/zlvContext.h"

struct ZV_l2norm_record {
    ZLV_context *context;          /* owning instance */
    struct ZV_model_record *model; /* owning model record */
    int32_t nCoords;               /* rows of A, entries of b */
    int64_t nnz;                   /* nonzeros of A */
    int32_t indexCon;              /* constraint carrying the term; -1 until complete */
    int32_t *indexCoords;          /* nnz: row of each nonzero */
    int32_t *indexVars;            /* nnz: variable of each nonzero */
    double *coefs;                 /* nnz: value of each nonzero */
    double *constants;             /* nCoords: b */
};

/* Constraint type of a constraint that carries an L2-norm term. */
#define ZV_CONTYPE_CONIC 3

/* c[indexCon] += ||A x + b||_2 for every complete record of the instance's
 * model. Allocates one work vector through ctx (failure goes to the armed
 * entry). */
void addL2normConValues(ZLV_context *ctx, const double *x, double *c);

#endif /* ZV_L2NORM_H */
