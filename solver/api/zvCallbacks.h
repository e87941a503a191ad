/*
 * zvCallbacks.h -- evaluation callback records of the modelling API.
 *
 * Every ZV_add_eval_callback or ZV_add_lsq_eval_callback creates one record,
 * owned by the instance's model record (callbacks[], in creation order) and
 * handed to the application as its opaque `cb`. The application declares on
 * it which constraints or residuals the routine evaluates, the derivative
 * patterns, the derivative routines, the user data, the gradient mode and
 * per-variable finite-difference steps.
 *
 * Pattern entries are written into the model's merged entry lists at the
 * moment they are declared (source ZV_SOURCE_CALLBACK); the record keeps the
 * list index of each of its entries. The structure assembly of ZV_solve
 * later turns those indices into positions in the assembled value arrays
 * (jacPos, rsdJacPos, hessPos), which the invokers use to scatter values.
 *
 * The record life operations newCallbackRecord, copyCallbackRecord and
 * freeCallbackRecord are declared in api/zvModel.h (the model record calls
 * them) and growCallbackVarArrays in api/zvVariables.h (ZV_add_vars calls
 * it); they are defined in zvCallbacks.cpp.
 */
#ifndef ZV_CALLBACKS_H
#define ZV_CALLBACKS_H

#include <stdint.h>

#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "api/zvModel.h"
#include "api/zvVariables.h"
#include "context/zlvContext.h"

struct ZV_callback_record {
    int32_t index;               /* position in the model's callback list */
    int32_t gradopt;             /* 0 not set, 1 exact, 2 forward FD, 3 central FD,
                                    4 user forward, 5 user central */
    int32_t evalObj;             /* 1 when the routine evaluates the objective */
    int32_t gradPatternSet;      /* ZV_set_cb_grad has run (successfully or not) */
    int64_t nV;                  /* entries of the objective-gradient pattern */
    int32_t *objGradIndexVars;   /* nV variables, in the user's order */
    int32_t hasConList;          /* a constraint list was stored */
    int32_t nC;                  /* constraints evaluated */
    int32_t *indexCons;          /* nC constraints, in the user's order */
    int64_t nnzJ;                /* Jacobian entries */
    int64_t *jacListIndex;       /* nnzJ: index in the model's Jacobian entry list */
    int64_t *jacPos;             /* nnzJ: position in the assembled Jacobian (assembly) */
    int32_t hasRsdList;          /* a residual list was stored */
    int32_t nR;                  /* residuals evaluated */
    int32_t *indexRsds;          /* nR residuals, in the user's order */
    int32_t rsdJacPatternSet;    /* ZV_set_cb_rsd_jac has run (successfully or not) */
    int64_t nnzRsdJ;             /* residual-Jacobian entries */
    int64_t *rsdJacPos;          /* nnzRsdJ: list index, after assembly the position */
    int32_t hessPatternSet;      /* ZV_set_cb_hess has run (successfully or not) */
    int64_t nnzH;                /* Hessian entries */
    int64_t *hessPos;            /* nnzH: list index, after assembly the position */
    int32_t *fdVarMask;          /* n: variable occurs in the first-derivative pattern */
    double *xRelStepSizes;       /* n: relative FD step of this callback, 0 = instance's */
    ZV_eval_callback *funcCallback;
    ZV_eval_callback *gradCallback;
    ZV_eval_callback *hessCallback;
    ZV_eval_callback *rsdCallback;
    ZV_eval_callback *rsdJacCallback;
    void *userParams;
};

/* ---- Shared by the callback entry files ----------------------------------- */

/* -517 "ERROR: Callback structure cb passed to %s() is NULL." followed by the
 * hint line when one is given (the pattern setters name the function that
 * creates a record). */
int zvRejectNullCallback(ZLV_context *ctx, const ZvRules &rules, const char *hint);

#endif /* ZV_CALLBACKS_H */
