/* slqpAlg.cpp -- entry of an active-set run: the SLQP method (algorithm 3),
 * its SQP variant (algorithm 4, whose QP steps a child instance solves) and
 * crossover after the interior-point method all run the same loop. */
#include "activeset/slqpAlg.h"

#include "activeset/slqpInit.h"
#include "activeset/slqpLoop.h"
#include "context/zlvOutput.h"

void slqpAlg(ZLV_context *ctx)
{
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
