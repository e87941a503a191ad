/*
 * zlvMipLoad.cpp -- the older API's mixed-integer loaders and per-variable
 * settings: ZLV_mip_init_problem(64), ZLV_mip_set_branching_priorities and
 * ZLV_mip_set_intvar_strategy.
 */
#include "api/zelvio.h"
#include "api/zlvLoad.h"
#include "api/zvEntry.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace {

// Takes mixed-integer problems and per-variable integer settings from C callers and keeps them in
// the instance record. The 64-bit loader scans the type array for an integer variable and passes
// the answer to loadProblem, which does the real load; the 32-bit entry only forwards to it. The
// two setters need a loaded problem, because they size their arrays by app_n and ask isIntegerType
// about each variable, where a missing type array makes every variable continuous. Refusals come
// first, then the work runs under the instance lock inside zlvGuard.
bool isIntegerType(const ZLV_context *ctx, int32_t j)
{
    return ctx->app_xType != nullptr && (ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2);
}

/* The refusals shared by the two setters: -515, or 0 to go on. */
int refuseSetter(ZLV_context *ctx, const char *name)
{
    // A dead instance is refused without a message; the other two refusals say which call was
    // wrong. The solving test has to come before the setters take ZlvLock, since a running solve
    // holds that mutex and the call would block instead of returning.
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    if (ctx->problemLoaded == 0) {
        printMessage(ctx, "ERROR: Cannot call %s before ZLV_mip_init_problem.\n", name);
        return ZLV_RC_BAD_CALL;
    }
    if (zvRefuseWhileSolving(ctx, name)) return ZLV_RC_BAD_CALL;
    return 0;
}

} // namespace

extern "C" {

int ZLV_mip_init_problem64(ZLV_context *ctx, int n, int objGoal, int objType, int objFnType, int *xType,
                           double *xLoBnds, double *xUpBnds, int m, int *cType, int *cFnType, double *cLoBnds,
                           double *cUpBnds, int64_t nnzJ, int *jacIndexVars, int *jacIndexCons, int64_t nnzH,
                           int *hessIndexRows, int *hessIndexCols, double *xInitial, double *lambdaInitial)
{
    if (checkContext(ctx, 0, "ZLV_mip_init_problem64")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    if (refuseWhileSolving(ctx, "ZLV_mip_init_problem64")) return ZLV_RC_BAD_CALL;
    return zlvGuard(ctx, [&] {
        ZlvLock lock(ctx);
        // Cleared before the scan because the flag doubles as the loop's stop condition and as the
        // isMipLoad argument below. A missing type array therefore leaves it 0 and loads a
        // continuous problem.
        ctx->hasIntVars = 0;
        if (xType == nullptr) {
            printMessage(ctx, "xType is set to NULL.  Solving the relaxed continuous problem.\n");
        } else {
            // One integer entry settles the question, so the scan stops there: types {0, 2, 1} end
            // it at j = 1. It runs before loadProblem has looked at n; a zero or negative n just
            // skips the loop and leads to the warning.
            for (int j = 0; j < n && ctx->hasIntVars == 0; ++j) {
                if (xType[j] == 1 || xType[j] == 2) ctx->hasIntVars = 1;
            }
            if (ctx->hasIntVars == 0)
                printMessage(ctx, "WARNING: There are no integer variables.  Switching to continuous solver.\n");
        }
        return loadProblem(ctx, ctx->hasIntVars, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m, cType,
                           cFnType, cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows,
                           hessIndexCols, xInitial, lambdaInitial);
    });
}

int ZLV_mip_init_problem(ZLV_context *ctx, int n, int objGoal, int objType, int objFnType, int *xType,
                         double *xLoBnds, double *xUpBnds, int m, int *cType, int *cFnType, double *cLoBnds,
                         double *cUpBnds, int nnzJ, int *jacIndexVars, int *jacIndexCons, int nnzH,
                         int *hessIndexRows, int *hessIndexCols, double *xInitial, double *lambdaInitial)
{
    if (checkContext(ctx, 0, "ZLV_mip_init_problem")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    // The int counts widen to int64_t with their sign kept, so a negative nnzJ still reaches
    // loadProblem as the request for a dense Jacobian. The solving test is left to the 64-bit
    // entry.
    return ZLV_mip_init_problem64(ctx, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m, cType, cFnType,
                                  cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows,
                                  hessIndexCols, xInitial, lambdaInitial);
}

int ZLV_mip_set_branching_priorities(ZLV_context *ctx, int *xPriorities)
{
    static const char *const kName = "ZLV_mip_set_branching_priorities";
    if (checkContext(ctx, 0, kName)) return ZLV_RC_BAD_CONTEXT;
    const int rc = refuseSetter(ctx, kName);
    if (rc != 0) return rc;
    return zlvGuard(ctx, [&] {
        ZlvLock lock(ctx);
        // The count is rebuilt on each call, so priorities from an earlier call never add to it,
        // and passing NULL leaves both the count and the array empty.
        ctx->numBranchPriorities = 0;
        if (xPriorities == nullptr) {
            freeIntArray(&ctx->branchPriorities);
            return 0;
        }
        const int32_t n = ctx->app_n;
        allocIntArray(ctx, &ctx->branchPriorities, static_cast<uint64_t>(n));
        for (int32_t j = 0; j < n; ++j) {
            // Priorities count only for integer variables and only from 1 upwards; the rest are
            // stored as 0. With types {0, 1, 2} and priorities {5, 0, 3} the array becomes {0, 0,
            // 3} and the count 1.
            if (isIntegerType(ctx, j) && xPriorities[j] >= 1) {
                ctx->branchPriorities[j] = xPriorities[j];
                ctx->numBranchPriorities++;
            } else {
                ctx->branchPriorities[j] = 0;
            }
        }
        return 0;
    });
}

int ZLV_mip_set_intvar_strategy(ZLV_context *ctx, int xIndex, int xStrategy)
{
    static const char *const kName = "ZLV_mip_set_intvar_strategy";
    if (checkContext(ctx, 0, kName)) return ZLV_RC_BAD_CONTEXT;
    const int rc = refuseSetter(ctx, kName);
    if (rc != 0) return rc;
    return zlvGuard(ctx, [&] {
        ZlvLock lock(ctx);
        if (xIndex < 0) {
            printMessage(ctx, "ERROR: A negative variable index was passed to ZLV_mip_set_intvar_strategy.\n");
            printMessage(ctx, "       xIndex=%d.\n", xIndex);
            return ZLV_RC_BAD_CALL;
        }
        // Both index tests must pass before the array is touched, as xIndex is used directly as a
        // subscript later. With app_n = 0 every index is refused here.
        if (xIndex >= ctx->app_n) {
            printMessage(ctx, "ERROR: Variable index passed to ZLV_mip_set_intvar_strategy is out of bounds\n");
            printMessage(ctx, "       xIndex=%d (must be less than %d).\n", xIndex, ctx->app_n);
            return ZLV_RC_BAD_CALL;
        }
        if (xStrategy < 0 || xStrategy > 2) {
            printMessage(ctx, "ERROR: Invalid strategy value passed to ZLV_mip_set_intvar_strategy.\n");
            printMessage(ctx, "       xStrategy=%d.\n", xStrategy);
            return ZLV_RC_BAD_CALL;
        }
        // The array is created by the first call that passes the checks, with -1 marking variables
        // that were given no strategy. Later calls reuse it, so settings for other indices
        // survive.
        if (ctx->mipIntStrategies == nullptr) {
            allocIntArray(ctx, &ctx->mipIntStrategies, static_cast<uint64_t>(ctx->app_n));
            for (int32_t j = 0; j < ctx->app_n; ++j) ctx->mipIntStrategies[j] = -1;
        }
        // An index of a continuous variable draws a warning but is not an error: its entry stays
        // as it was and the call still returns 0.
        if (isIntegerType(ctx, xIndex)) {
            ctx->mipIntStrategies[xIndex] = xStrategy;
            if (xStrategy == 1) ctx->numIntStrategyRelax++;
            else if (xStrategy == 2) ctx->numIntStrategyMpec++;
        } else {
            printMessage(ctx, "WARNING: Index %d passed to ZLV_mip_set_intvar_strategy does not\n", xIndex);
            printMessage(ctx, "         correspond to an integer variable, ignoring.\n");
        }
        return 0;
    });
}

} // extern "C"
