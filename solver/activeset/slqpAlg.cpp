/* slqpAlg.cpp -- entry of an active-set run. The SLQP method (algorithm
 * 3) runs here; its SQP variant (algorithm 4) and crossover after the
 * interior point are not in this build yet and end the solve with -600. */
#include "activeset/slqpAlg.h"

#include "activeset/slqpInit.h"
#include "activeset/slqpLoop.h"
#include "context/zlvOutput.h"

void slqpAlg(ZLV_context *ctx)
{
    if (ctx->algorithmInUse != 3 || ctx->crossoverActive) {
        const char *name = ctx->algorithmInUse == 4 ? "Sequential Quadratic Programming (SQP)" : "Active-Set";
        printMessage(ctx, "ERROR: The %s algorithm is not available in this build.\n", name);
        ctx->returnCode = ZLV_RC_INTERNAL_ERROR;
        ctx->solveState = ZLV_STATE_FINISHED;
        return;
    }
    if (slqpInitialize(ctx) == 0 || ctx->solveState == ZLV_STATE_FINISHED) {
        /* Stationary start point: the internal problem keeps it. */
        return;
    }
    /* The test at the start point may already end the run (a limit met):
     * the start point is the result. */
    if (ctx->returnCode < 0) {
        slqpFinish(ctx);
        return;
    }
    slqpMainLoop(ctx);
}
