/*
 * zvQuadStruct.h -- quadratic terms of the objective and the constraints of
 * a modelling-API instance.
 *
 * A term given as (i, j, c) is stored as a = min(i, j), b = max(i, j) with
 * h = 2c on the diagonal and h = c elsewhere, so that a row's quadratic part
 * is 0.5 x'Hx with H symmetric and h in its upper triangle: its gradient is
 * Hx and its Hessian H.
 *
 * Until the first solve the terms sit in the model record's Hessian entry
 * list; buildQuadHessianStructure sorts them (objective first, then by
 * constraint, each group by (a, b)) and from then on the term arrays below
 * are views of that list. The Jacobian views point at the quadratic part of
 * the model's Jacobian entry list, after its linear part.
 */
#ifndef ZV_QUAD_STRUCT_H
#define ZV_QUAD_STRUCT_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZV_model_record;

struct ZV_quadratic_structure {
    ZLV_context *context;
    struct ZV_model_record *model;
    int32_t ignoreTerms;      /* no second derivatives, term starts left alone */
    int64_t numTerms;
    int64_t numObjTerms;
    int64_t numConTerms;
    double *termCoefs;        /* stored coefficient h of each term */
    int64_t *termAux64;       /* always empty */
    int32_t *termAux32;       /* always empty */
    int32_t *termCons;        /* constraint of each term, -1 for the objective */
    int32_t *termVars1;       /* a */
    int32_t *termVars2;       /* b >= a */
    int64_t *termPos;         /* slot of the term's pair in app_hess (exact Hessian mode) */
    int64_t objRange[2];      /* first and end index of the objective terms */
    int64_t *conStarts;       /* m + 1 starts of each constraint's terms */
    int64_t numJacEntries;    /* Jacobian entries of the quadratic terms */
    int64_t auxCount1;        /* always 0 */
    int64_t *jacStarts;       /* m + 1 starts of each constraint's quadratic Jacobian entries */
    int32_t *jacCounts;       /* m counts of the same */
    int32_t *jacViewCons;     /* views into the model's Jacobian entry list */
    int32_t *jacViewVars;
    int64_t *jacViewPos;
    int64_t auxCount2;        /* always 0 */
    int32_t *objHasQuad;      /* one cell */
    int32_t *conHasQuad;      /* m flags */
    /* Bookkeeping: the Hessian list has been sorted into the term arrays.
     * A solve that fails after the assembly leaves modelState at 0, and the
     * next one must not sort the already sorted list a second time. */
    int32_t hessianBuilt;
};

/* Record life. newQuadStruct returns NULL when memory runs out. */
ZV_quadratic_structure *newQuadStruct(ZLV_context *ctx, struct ZV_model_record *model);
void freeQuadStruct(ZV_quadratic_structure *q);
/* Deep copy for a child instance whose model lists dstModel already holds. */
void copyQuadStruct(ZLV_context *ctx, struct ZV_model_record *dstModel,
                    const ZV_quadratic_structure *src, ZV_quadratic_structure *dst);
/* Called before the constraint count m grows by count. */
void growQuadStructCons(ZV_quadratic_structure *q, int32_t count);

/* First Jacobian build: one Jacobian entry (source 2) per distinct variable
 * of each constraint's quadratic terms, in order of first occurrence. */
void addQuadStructJacEntries(ZV_quadratic_structure *q);

/* Closed-form evaluation; each adds to what the arrays already hold. */
void addQuadStructValues(const ZV_quadratic_structure *q, const double *x, double *obj, double *c);
void addQuadStructDerivs(const ZV_quadratic_structure *q, const double *x, double *objGrad,
                         double *jac);
/* code 3 Hessian, 8 Hessian without objective, 7 Hessian-vector product,
 * 9 product without objective. x and sigma are not read. */
void addQuadStructHessian(const ZV_quadratic_structure *q, int code, const double *x,
                          const double *lambda, double sigma, const double *v, double *hess,
                          double *hessVector);

#endif /* ZV_QUAD_STRUCT_H */
