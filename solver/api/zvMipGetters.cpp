/*
 * zvMipGetters.cpp -- results of a mixed-integer solve and the presolve
 * error report.
 *
 * These getters answer on a dead instance too (the results of the solve
 * that went before stay readable) and serve any kind of instance: only the
 * context check and the output argument are tested.
 */
#include <stdint.h>

#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "context/zlvCheck.h"
#include "state/presolveState.h"

namespace {

int enter(ZLV_context *ctx, const char *fname, const void *out, const char *outName)
{
    if (checkContext(ctx, 0, fname)) return ZLV_RC_BAD_CONTEXT;
    if (out == nullptr) {
        const ZvRules rules{fname, ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
        return zvRejectNull(ctx, rules, outName);
    }
    return 0;
}

template <class T>
int readField(ZLV_context *ctx, const char *fname, T ZLV_context::*field, T *out, const char *outName)
{
    int rc = enter(ctx, fname, out, outName);
    if (rc != 0) return rc;
    *out = ctx->*field;
    return 0;
}

} // namespace

extern "C" {

int ZV_get_mip_number_nodes(ZLV_context *ctx, int *numNodes)
{
    return readField(ctx, "ZV_get_mip_number_nodes", &ZLV_context::mipNumNodes, numNodes, "numNodes");
}

int ZV_get_mip_number_solves(ZLV_context *ctx, int *numSolves)
{
    return readField(ctx, "ZV_get_mip_number_solves", &ZLV_context::mipNumSolves, numSolves, "numSolves");
}

int ZV_get_mip_abs_gap(ZLV_context *ctx, double *absGap)
{
    return readField(ctx, "ZV_get_mip_abs_gap", &ZLV_context::mipAbsGap, absGap, "absGap");
}

int ZV_get_mip_rel_gap(ZLV_context *ctx, double *relGap)
{
    return readField(ctx, "ZV_get_mip_rel_gap", &ZLV_context::mipRelGap, relGap, "relGap");
}

int ZV_get_mip_relaxation_bnd(ZLV_context *ctx, double *relaxBound)
{
    return readField(ctx, "ZV_get_mip_relaxation_bnd", &ZLV_context::mipRelaxBound, relaxBound, "relaxBound");
}

int ZV_get_mip_lastnode_obj(ZLV_context *ctx, double *lastNodeObj)
{
    return readField(ctx, "ZV_get_mip_lastnode_obj", &ZLV_context::mipLastNodeObj, lastNodeObj, "lastNodeObj");
}

/* The stored value is written also without an incumbent; 1 says so. */
int ZV_get_mip_incumbent_obj(ZLV_context *ctx, double *obj)
{
    int rc = readField(ctx, "ZV_get_mip_incumbent_obj", &ZLV_context::mipIncumbentObj, obj, "obj");
    if (rc != 0) return rc;
    return ctx->mipHaveIncumbent == 0 ? 1 : 0;
}

/* A NULL x is refused quietly and leaves returnCode alone. */
int ZV_get_mip_incumbent_x(ZLV_context *ctx, double *x)
{
    if (checkContext(ctx, 0, "ZV_get_mip_incumbent_x")) return ZLV_RC_BAD_CONTEXT;
    if (x == nullptr) return -517;
    if (ctx->mipHaveIncumbent == 0) return 1;
    if (ctx->mipIncumbentX != nullptr)
        for (int32_t j = 0; j < ctx->app_n; ++j) x[j] = ctx->mipIncumbentX[j];
    return 0;
}

/* 1 when the last presolve failed, with its report; else 0 and a report
 * that names nothing. */
int ZV_get_presolve_error(ZLV_context *ctx, int *component, int *index, int *error, double *viol)
{
    static const ZvRules rules{"ZV_get_presolve_error", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    if (component == nullptr) return zvRejectNull(ctx, rules, "component");
    if (index == nullptr) return zvRejectNull(ctx, rules, "index");
    if (error == nullptr) return zvRejectNull(ctx, rules, "error");
    if (viol == nullptr) return zvRejectNull(ctx, rules, "viol");
    *component = 0;
    *index = -1;
    *error = 0;
    *viol = 0.0;
    const ZLV_presolve_record *record = ctx->presolveRecord;
    if (record != nullptr) {
        *component = record->failKind;
        *index = record->failIndex;
        *error = record->failCode;
        *viol = record->failAmount;
    }
    return *error < 0 ? 1 : 0;
}

} // extern "C"
