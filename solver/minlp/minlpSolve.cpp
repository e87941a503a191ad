/*
 * minlpSolve.cpp -- ZLV_mip_solve, the entry of mixed-integer solves.
 *
 * A model without integer or binary variables is continuous and goes to
 * ZLV_solve with all its arguments. The mixed-integer search itself is not
 * part of this version: an integer model ends with -600 and a message.
 */
#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "context/zlvCheck.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

extern "C" int ZLV_mip_solve(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj, double *c,
                             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    if (checkContext(ctx, 0, "ZLV_mip_solve")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->hasIntVars == 0) {
        /* A solve running on this instance (the call comes from one of its
         * user routines) keeps its state; ZLV_solve then refuses the call. */
        if (ctx->solving != 1) ctx->isMip = 0;
        return ZLV_solve(ctx, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
    }
    if (zvRefuseWhileSolving(ctx, "ZLV_mip_solve")) return ZLV_RC_BAD_CALL;
    if (ctx->dead == 1 || ctx->problemLoaded == 0 || ctx->solveState != ZLV_STATE_IDLE) {
        ctx->returnCode = ZLV_RC_BAD_CALL;
        return ZLV_RC_BAD_CALL;
    }
    return zlvGuard(ctx, [&]() -> int {
        ZlvLock lock(ctx);
        printMessage(ctx, "ERROR: The mixed-integer solver is not available in this build.\n");
        ctx->returnCode = ZLV_RC_INTERNAL_ERROR;
        ctx->solveState = ZLV_STATE_FINISHED;
        if (ctx->debug == 2) ctx->checksum = computeContextChecksum(ctx);
        return ZLV_RC_INTERNAL_ERROR;
    });
}
