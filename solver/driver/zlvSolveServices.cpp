/* zlvSolveServices.cpp -- solve-driver services that the instance life cycle needs. */
#include "driver/zlvSolveServices.h"

#include "context/zlvContextLife.h"
#include "context/zlvOutput.h"

void resetResolvedChoices(ZLV_context *ctx)
{
    ctx->algorithmInUse = 0;
    ctx->barMuruleInUse = 0;
    ctx->barInitptInUse = 0;
    ctx->stepRadius = 10.0;
}

void releaseSolveWorkspace(ZLV_context *ctx)
{
    /* The algorithms' work arrays join this list as the algorithms arrive.
     * Files stay open while a multistart run is in progress or before the
     * first solve has finished. */
    if (ctx->firstSolveState == 1) return;
    closeCsvFile(ctx);
    closeLogFile(ctx);
}
