/*
 * minlpGetters.cpp -- the older API's getters of mixed-integer results.
 *
 * They read what the last mixed-integer solve left in the instance, take no
 * lock (the results stay put until the next solve) and answer on a dead
 * instance too.
 */
#include <stdint.h>

#include "api/zelvio.h"
#include "context/zlvCheck.h"

namespace {

constexpr double kBadContext = -516.0;

} // namespace

extern "C" {

int ZLV_get_mip_num_nodes(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_mip_num_nodes")) return ZLV_RC_BAD_CONTEXT;
    return ctx->mipNumNodes;
}

int ZLV_get_mip_num_solves(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_mip_num_solves")) return ZLV_RC_BAD_CONTEXT;
    return ctx->mipNumSolves;
}

double ZLV_get_mip_abs_gap(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_mip_abs_gap")) return kBadContext;
    return ctx->mipAbsGap;
}

double ZLV_get_mip_rel_gap(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_mip_rel_gap")) return kBadContext;
    return ctx->mipRelGap;
}

double ZLV_get_mip_incumbent_obj(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_mip_incumbent_obj")) return kBadContext;
    return ctx->mipIncumbentObj;
}

int ZLV_get_mip_incumbent_x(ZLV_context *ctx, double *x)
{
    if (checkContext(ctx, 0, "ZLV_get_mip_incumbent_x")) return ZLV_RC_BAD_CONTEXT;
    if (x == nullptr) return ZLV_RC_NULL_ARG;
    if (ctx->mipHaveIncumbent == 0 || ctx->mipIncumbentX == nullptr) return 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) x[j] = ctx->mipIncumbentX[j];
    return 1;
}

double ZLV_get_mip_relaxation_bnd(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_mip_relaxation_bnd")) return kBadContext;
    return ctx->mipRelaxBound;
}

double ZLV_get_mip_lastnode_obj(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_mip_lastnode_obj")) return kBadContext;
    return ctx->mipLastNodeObj;
}

} // extern "C"
