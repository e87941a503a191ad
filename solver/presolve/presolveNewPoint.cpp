/*
 * presolveNewPoint.cpp -- handing a new iterate to the user.
 */
#include "presolve/presolveNewPoint.h"

#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "presolve/presolveDriver.h"

int zlvHandNewPoint(ZLV_context *ctx)
{
    int stop = 0;
    undoPresolve(ctx, ctx->presolveRecord);
    if (ctx->newpoint == 3 || (ctx->isNewApi && ctx->newptCallback != nullptr)) {
        /* Anything but "go on" from the routine (a stop request, a
         * failure) ends the run, whatever newpoint says: the routine's
         * status is already the solve's code. */
        const int go = callbackForNewPoint(ctx, ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad,
                                           ctx->app_obj, ctx->app_jac, ctx->userParams);
        stop = go == 1 ? 0 : 1;
    }
    if (ctx->newpoint == 1 || ctx->newpoint == 2) writeNewPoint(ctx);
    applyPresolve(ctx, ctx->presolveRecord);
    return stop;
}
