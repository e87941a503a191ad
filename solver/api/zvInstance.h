/*
 * zvInstance.h -- modelling-API instances and the call-order checks.
 *
 * ZV_new and ZV_free are public (zelvio.h). The checks below print their
 * message with the caller's exported name and, when they refuse, set
 * returnCode -515, solveState 5 and dead 1 and return 1; otherwise 0.
 */
#ifndef ZV_INSTANCE_H
#define ZV_INSTANCE_H

#include "api/zvModel.h"
#include "context/zlvContext.h"

/* Prepares a freshly created context for the model API: isNewApi, the model
 * record and the defaults of an empty model. 0, -1 when the model record
 * could not be created, or the code of a failure caught on the way. */
int initModelContext(ZLV_context *ctx);

/* Refuses unless the instance was prepared by ZV_new (or a model child) and,
 * as asked, ZV_add_vars / ZV_add_cons / ZV_add_rsds have been called. */
int checkVarsConsAdded(ZLV_context *ctx, int needVars, int needCons, int needRsds, const char *fname);
/* Refuses unless the instance was prepared for the model API. */
int checkModelApi(ZLV_context *ctx, const char *fname);
/* Refuses once the model has been solved (modelState not 0). */
int checkNotSolvedYet(ZLV_context *ctx, const char *fname);
/* Refuses while the model has never been solved (modelState 0). */
int checkSolvedBefore(ZLV_context *ctx, const char *fname);

/* Releases what only the model API creates and ZLV_free does not know of
 * (the complementarity pair names); ZV_free calls it before the context
 * itself is released. The per-variable arrays of the model API go with
 * ZLV_free (releaseVariableArrays). */
void releaseModelApiArrays(ZLV_context *ctx);

#endif /* ZV_INSTANCE_H */
