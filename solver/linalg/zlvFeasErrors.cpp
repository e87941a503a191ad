/*
 * zlvFeasErrors.cpp -- the feasibility error of an iterate in both spaces.
 */
#include "linalg/zlvFeasErrors.h"

#include "linalg/zlvErrorMeasures.h"

// Runs computeFeasError on the app_ arrays first and stores that result; only with a presolve
// record does a second call measure xInternal against the pre_ arrays, so otherwise xInternal is
// not read. The separate xErr and cErr are dropped.
double zlvUserAndInternalFeasError(ZLV_context *ctx, const double *xInternal)
{
    double xErr = 0.0, cErr = 0.0;
    ctx->absFeasError = computeFeasError(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds,
                                         ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
    return ctx->presolveRecord == nullptr
               ? ctx->absFeasError
               : computeFeasError(ctx, ctx->pre_n, ctx->pre_m, xInternal, ctx->pre_xLoBnds, ctx->pre_xUpBnds,
                                  ctx->pre_cIterate, ctx->pre_cLoBnds, ctx->pre_cUpBnds, &xErr, &cErr);
}
