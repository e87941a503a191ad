/*
 * zvModelRecord.h -- the modelling API's record of one instance
 * (ctx->model); its functions are the modelling API's (api/zvModel.h).
 */
#ifndef ZV_MODEL_RECORD_H
#define ZV_MODEL_RECORD_H

#include <stdint.h>

#include "api/zelvio.h"

struct ZV_callback_record;     /* evaluation callback record */
struct ZV_l2norm_record;       /* one L2-norm constraint */
struct ZV_linear_structure;    /* linear terms of objective, constraints and residuals */
struct ZV_quadratic_structure; /* quadratic terms of objective and constraints */

struct ZV_model_record {
    ZLV_context *context;                     /* the owning instance */
    struct ZV_callback_record **callbacks;    /* numCallbacks records, in creation order */
    struct ZV_l2norm_record **l2normRecords;  /* numL2norm records */
    struct ZV_linear_structure *linStruct;
    struct ZV_quadratic_structure *quadStruct;
    int32_t varsAdded;      /* ZV_add_vars has been called (also with zero variables) */
    int32_t consAdded;      /* ZV_add_cons has been called */
    int32_t rsdsAdded;      /* ZV_add_rsds has been called */
    int32_t numVars;
    int32_t numCons;
    int32_t numRsds;
    int32_t numL2norm;
    int32_t numCallbacks;
    int32_t fdKinds;        /* finite-difference gradients in use: bit 1 forward, bit 2 central */
    int32_t hasExactGrads;  /* some callback supplies exact gradients, or there is none */
    double *objConstant;         /* one cell: the objective constant */
    double *objConstantDelta;    /* one cell: change recorded after a solve */
    int32_t *objConstantDeleted; /* one cell: 1 when deleted after a solve */
    int64_t objGradNnz;          /* variables in the objective-gradient pattern */
    int32_t *objGradMask;        /* per variable 0/1 membership in that pattern */
    double *conConstantDelta;    /* per constraint, or NULL: changes recorded after a solve */
    int32_t *conConstantDeleted; /* per constraint, or NULL: 1 where deleted after a solve */
    /* Merged Jacobian entry list. */
    int64_t jacEntryCount;
    int64_t jacEntryCountSolved; /* jacEntryCount at the last hand-over to the solver */
    int32_t *jacEntryCons;
    int32_t *jacEntryVars;
    double *jacEntryValues;      /* linear coefficient; 0 for callback entries */
    int64_t *jacEntryOrder;      /* sorted position of each entry */
    int32_t *jacEntrySource;     /* 1 linear structure, 2 quadratic structure, 3 callback */
    /* The same list for the residual Jacobian (row = residual index). */
    int64_t rsdJacEntryCount;
    int64_t rsdJacEntryCountSolved;
    int32_t *rsdJacEntryRsds;
    int32_t *rsdJacEntryVars;
    double *rsdJacEntryValues;
    int64_t *rsdJacEntryOrder;
    int32_t *rsdJacEntrySource;
    /* Merged Hessian entry list. */
    int64_t hessEntryCount;
    int32_t *hessEntryVars1;     /* smaller variable index */
    int32_t *hessEntryVars2;     /* larger variable index */
    double *hessEntryValues;
    int64_t *hessEntryOrder;
    int32_t *hessEntrySource;    /* 2 quadratic structure, 3 callback */
    int32_t *hessEntryWork;      /* -1 objective term, else the constraint index */
};

#endif /* ZV_MODEL_RECORD_H */
