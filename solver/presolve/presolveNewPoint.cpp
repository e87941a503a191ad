/*
 * presolveNewPoint.cpp -- handing a new iterate to the user.
 */
#include "presolve/presolveNewPoint.h"

#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "presolve/presolveDriver.h"

int zlvHandNewPoint(ZLV_context *ctx, int otherwise)
{
    int result = otherwise;
    undoPresolve(ctx, ctx->presolveRecord);
    if (ctx->newpoint == 3 || (ctx->isNewApi && ctx->newptCallback != nullptr)) {
        const int go = callbackForNewPoint(ctx, ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad,
                                           ctx->app_obj, ctx->app_jac, ctx->userParams);
        result = go == 1 ? 0 : 1;
    }
    if (ctx->newpoint == 0) {
        result = 0;
    } else if (ctx->newpoint == 1 || ctx->newpoint == 2) {
        writeNewPoint(ctx);
        result = 0;
    }
    applyPresolve(ctx, ctx->presolveRecord);
    return result;
}
