/*
 * zvLinearStruct.h -- linear terms of the objective, the constraints and the
 * least-squares residuals of a modelling-API instance.
 *
 * Objective terms live in the structure itself, in the order they were added.
 * Constraint and residual terms live in the model record's merged Jacobian and
 * residual-Jacobian entry lists; the con* and rsd* pointers below are views
 * into those lists that the structure assembly (zvAssembly.h) points at the
 * sorted linear part after every build. The views are only meaningful between
 * a build and the next change of the lists, which is exactly the time a solve
 * evaluates the model.
 *
 * Deletions made after a solve are only recorded; the next build applies them
 * (applyLinearStructChanges for constraints, buildObjGradStructure for the
 * objective) and resetChangeTracking clears the records.
 */
#ifndef ZV_LINEAR_STRUCT_H
#define ZV_LINEAR_STRUCT_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZV_model_record;

struct ZV_linear_structure {
    ZLV_context *context;
    struct ZV_model_record *model;

    /* Objective terms (owned). */
    int64_t objTermCount;
    double *objCoefs;
    int32_t *objTermMarks;    /* one per term, always 0 */
    int64_t *objAux64;        /* always empty */
    int32_t *objAux32;        /* always empty */
    int32_t *objVars;
    int32_t *objHasTerms;     /* one cell: the objective had a linear term at the last build */
    int64_t objDelCount;      /* variables recorded for deletion since the last solve */
    int64_t objCountAtSolve;  /* objTermCount when the last solve started */
    int32_t *objDelMarks;     /* one per recorded deletion, always 0 */
    int32_t *objDelVars;

    /* Constraint terms: views into the model's Jacobian entry list. */
    int64_t conTermCount;
    int64_t conCountAtSolve;
    double *conCoefs;         /* view of jacEntryValues */
    int32_t *conCons;         /* view of jacEntryCons */
    int64_t *conAux64;        /* always empty */
    int32_t *conAux32;        /* always empty */
    int32_t *conVars;         /* view of jacEntryVars */
    int64_t *conPos;          /* view of jacEntryOrder: slot in app_jac */
    int32_t *conHasTerms;     /* one per constraint (owned) */
    int64_t conDelCount;
    int32_t *conDelCons;
    int32_t *conDelVars;

    /* Residual terms: views into the model's residual-Jacobian entry list. */
    int64_t rsdTermCount;
    double *rsdCoefs;         /* view of rsdJacEntryValues */
    int64_t *rsdAux64;        /* always empty */
    int32_t *rsdAux32;        /* always empty */
    int32_t *rsdRsds;         /* view of rsdJacEntryRsds */
    int32_t *rsdVars;         /* view of rsdJacEntryVars */
    int64_t *rsdPos;          /* view of rsdJacEntryOrder: slot in rsdJac */

    /* Bookkeeping: the Jacobian and residual-Jacobian lists have been built
     * once, so their callback entries now live only in the callbacks'
     * positions. A solve that fails after the assembly leaves modelState at
     * 0; the next build must then take the rebuild path. */
    int32_t jacobianBuilt;
    int32_t rsdJacobianBuilt;
};

/* Record life. newLinearStruct returns NULL when memory runs out (it does
 * not take the failure path, so the model record creation can report it). */
ZV_linear_structure *newLinearStruct(ZLV_context *ctx, struct ZV_model_record *model);
void freeLinearStruct(ZV_linear_structure *s);
/* Deep copy for a child instance: counts (not the recorded deletions), the
 * objective arrays, the flags; the views point at dstModel's lists. */
void copyLinearStruct(ZLV_context *ctx, struct ZV_model_record *dstModel,
                      const ZV_linear_structure *src, ZV_linear_structure *dst);
/* Called before the constraint count m grows by nC: conHasTerms follows. */
void growLinearStructCons(ZV_linear_structure *s, int32_t nC);

/* Applies the constraint deletions recorded since the last solve to the
 * restored Jacobian entry list (see buildJacobianStructure). */
void applyLinearStructChanges(ZLV_context *ctx, struct ZV_model_record *model);

/* Closed-form evaluation; each adds to what the arrays already hold. The
 * derivative functions do not read x. Any output pointer may be NULL. */
void addLinearStructValues(const ZV_linear_structure *s, const double *x, double *obj, double *c);
void addLinearStructDerivs(const ZV_linear_structure *s, const double *x, double *objGrad,
                           double *jac);
void addLinearRsdValues(const ZV_linear_structure *s, const double *x, double *r);
void addLinearRsdJacobian(const ZV_linear_structure *s, const double *x, double *rsdJac);

#endif /* ZV_LINEAR_STRUCT_H */
