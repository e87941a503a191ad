/* zlvSolveServices.cpp -- solve-driver services that the instance life cycle needs. */
#include "driver/zlvSolveServices.h"

#include "context/zlvContextLife.h"
#include "context/zlvOutput.h"
#include "eval/zlvDerivCheck.h"
#include "eval/zlvFiniteDiff.h"

void resetResolvedChoices(ZLV_context *ctx)
{
    ctx->algorithmInUse = 0;
    ctx->barMuruleInUse = 0;
    ctx->barInitptInUse = 0;
    ctx->stepRadius = 10.0;
}

void releaseSolveWorkspace(ZLV_context *ctx)
{
    /* The algorithms' work arrays join this list as the algorithms arrive. */
    releaseFinDiffRecord(ctx);
    releaseDerivCheckArrays(ctx);
    /* Files stay open while a multistart run is in progress or before the
     * first solve has finished. */
    if (ctx->firstSolveState == 1 || (ctx->ms_enable == 1 && ctx->msState != nullptr)) return;
    closeCsvFile(ctx);
    closeLogFile(ctx);
}
