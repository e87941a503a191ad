/* presolveBounds.cpp -- the tightest known variable bounds that presolve
 * starts from. */
#include <cstring>

#include "api/zvL2norm.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "presolve/presolveDriver.h"

void initPresolveBounds(ZLV_context *ctx)
{
    const int32_t n = ctx->app_n;
    if (n <= 0) return;
    allocDoubleArray(ctx, &ctx->app_xLoTight, static_cast<uint64_t>(n));
    allocDoubleArray(ctx, &ctx->app_xUpTight, static_cast<uint64_t>(n));
    std::memcpy(ctx->app_xLoTight, ctx->app_xLoBnds, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ctx->app_xUpTight, ctx->app_xUpBnds, sizeof(double) * static_cast<size_t>(n));
}

/* In an L2-norm row the sign of a variable's linear term decides the side
 * on which the variable is bounded by 0: a negative coefficient raises a
 * negative lower bound to 0, a positive one lowers a positive upper bound
 * to 0; a zero coefficient says nothing. */
void tightenConicVarBounds(ZLV_context *ctx)
{
    const ZV_model_record *model = ctx->isNewApi ? ctx->model : nullptr;
    if (model == nullptr || model->linStruct == nullptr || ctx->app_xLoTight == nullptr) return;
    const ZV_linear_structure *lin = model->linStruct;
    for (int64_t k = 0; k < lin->conTermCount; ++k) {
        const int32_t i = lin->conCons[k];
        const int32_t j = lin->conVars[k];
        if (i < 0 || i >= ctx->app_m || j < 0 || j >= ctx->app_n) continue;
        if (ctx->app_conType[i] != ZV_CONTYPE_CONIC) continue;
        const double a = lin->conCoefs[k];
        if (a < 0.0 && ctx->app_xLoTight[j] < 0.0) ctx->app_xLoTight[j] = 0.0;
        else if (a > 0.0 && ctx->app_xUpTight[j] > 0.0) ctx->app_xUpTight[j] = 0.0;
    }
}
