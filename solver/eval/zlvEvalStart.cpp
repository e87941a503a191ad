/* zlvEvalStart.cpp -- the first evaluation at the start point, mapped so
 * that the driver can tell an evaluation error (repairable by moving the
 * start point) from a failure that ends the solve. */
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"

int callbackEvalFCGAatX0(ZLV_context *ctx, int32_t *state, int32_t evalValues)
{
    const bool lsq = ctx->isLsq != 0 && ctx->numRsds > 0;
    double *values = lsq ? ctx->rsdValues : ctx->app_c;
    double *jac = lsq ? ctx->rsdJac : ctx->app_jac;
    if (evalValues != 0) {
        /* callbackForFC has already reported the outcome and recorded its
         * code (or, for an evaluation error, only cleared lastEvalOk). */
        const int rc = callbackForFC(ctx, 1, ctx->app_x, nullptr, &ctx->app_obj, values, ctx->app_objGrad, jac,
                                     nullptr, nullptr, ctx->userParams);
        if (rc == -502) return -2;
        if (rc < 0) return -1;
    }
    if (evaluateGA(ctx, ctx->app_x, nullptr, &ctx->app_obj, values, ctx->app_objGrad, jac, nullptr, nullptr,
                   nullptr, nullptr, nullptr, ctx->userParams) != 0)
        return -1;
    *state = 2;
    return 0;
}
