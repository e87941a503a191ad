/* slqpAlg.cpp -- TEMPORARY stand-in: the active-set and SQP methods are not
 * in this build yet, so a solve that chooses one ends with -600 and says so. */
#include "activeset/slqpAlg.h"

#include "context/zlvOutput.h"

void slqpAlg(ZLV_context *ctx)
{
    const char *name = ctx->algorithmInUse == 4 ? "Sequential Quadratic Programming (SQP)" : "Active-Set";
    printMessage(ctx, "ERROR: The %s algorithm is not available in this build.\n", name);
    ctx->returnCode = ZLV_RC_INTERNAL_ERROR;
    ctx->solveState = ZLV_STATE_FINISHED;
}
