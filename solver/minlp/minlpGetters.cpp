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

/* A result field of ctx, or the getter's bad-context answer when ctx is not
 * a valid instance (checked before the field is touched). */
int intResult(ZLV_context *ctx, const char *name, int32_t ZLV_context::*field)
{
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    return ctx->*field;
}

double doubleResult(ZLV_context *ctx, const char *name, double ZLV_context::*field)
{
    if (checkContext(ctx, 0, name)) return kBadContext;
    return ctx->*field;
}

} // namespace

extern "C" {

int ZLV_get_mip_num_nodes(ZLV_context *ctx)
{
    return intResult(ctx, "ZLV_get_mip_num_nodes", &ZLV_context::mipNumNodes);
}

int ZLV_get_mip_num_solves(ZLV_context *ctx)
{
    return intResult(ctx, "ZLV_get_mip_num_solves", &ZLV_context::mipNumSolves);
}

double ZLV_get_mip_abs_gap(ZLV_context *ctx)
{
    return doubleResult(ctx, "ZLV_get_mip_abs_gap", &ZLV_context::mipAbsGap);
}

double ZLV_get_mip_rel_gap(ZLV_context *ctx)
{
    return doubleResult(ctx, "ZLV_get_mip_rel_gap", &ZLV_context::mipRelGap);
}

double ZLV_get_mip_incumbent_obj(ZLV_context *ctx)
{
    return doubleResult(ctx, "ZLV_get_mip_incumbent_obj", &ZLV_context::mipIncumbentObj);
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
    return doubleResult(ctx, "ZLV_get_mip_relaxation_bnd", &ZLV_context::mipRelaxBound);
}

double ZLV_get_mip_lastnode_obj(ZLV_context *ctx)
{
    return doubleResult(ctx, "ZLV_get_mip_lastnode_obj", &ZLV_context::mipLastNodeObj);
}

} // extern "C"
