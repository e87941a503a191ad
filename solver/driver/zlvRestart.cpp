/*
 * zlvRestart.cpp -- ZLV_restart: re-arms a solved legacy instance for
 * another solve from a new start point.
 *
 * The next ZLV_solve then frees the previous solve's workspace first
 * (firstSolveState 1); options, problem and BLAS library stay.
 */
#include <cstring>

#include "api/zelvio.h"
#include "api/zlvContextLife.h"
#include "api/zvEntry.h"
#include "context/zlvCheck.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

extern "C" int ZLV_restart(ZLV_context *ctx, double *x0, double *lambda0)
{
    if (checkContext(ctx, 0, "ZLV_restart")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead == 1 || ctx->problemLoaded == 0) return ZLV_RC_BAD_CALL;
    /* From a user routine of this instance's own running solve the mutex
     * is held by that solve and is not recursive. */
    if (zvRefuseWhileSolving(ctx, "ZLV_restart")) return ZLV_RC_BAD_CALL;
    return zlvGuard(ctx, [&]() -> int {
        ZlvLock lock(ctx);
        /* The previous solve may have closed the log. */
        openLogFile(ctx);
        if (ctx->debug == 2) printMessage(ctx, "--- Debug: entered ZLV_restart, status=%d\n", ctx->solveState);

        const int64_t n = ctx->app_n;
        const int64_t count = n + ctx->app_m;
        if (x0 != nullptr) {
            ctx->noXInit = 0;
            if (n > 0 && ctx->app_x != nullptr) std::memcpy(ctx->app_x, x0, sizeof(double) * static_cast<size_t>(n));
        } else {
            ctx->noXInit = 1;
        }
        if (count > 0 && ctx->app_lambda != nullptr) {
            if (lambda0 != nullptr) std::memcpy(ctx->app_lambda, lambda0, sizeof(double) * static_cast<size_t>(count));
            else std::memset(ctx->app_lambda, 0, sizeof(double) * static_cast<size_t>(count));
        }

        clearSolveFlags(ctx);
        ctx->firstSolveState = 1;
        return 0;
    });
}
