/* barrierAlg.cpp -- TEMPORARY stand-in: the interior-point method is not in
 * this build yet, so a solve that chooses it ends with -600 and says so. */
#include "barrier/barrierAlg.h"

#include "context/zlvOutput.h"

void barrierAlg(ZLV_context *ctx)
{
    const char *name = ctx->algorithmInUse == 2 ? "Interior-Point/Barrier Conjugate Gradient"
                                                : "Interior-Point/Barrier Direct";
    printMessage(ctx, "ERROR: The %s algorithm is not available in this build.\n", name);
    ctx->returnCode = ZLV_RC_INTERNAL_ERROR;
    ctx->solveState = ZLV_STATE_FINISHED;
}
