/*
 * zlvInstanceLife.cpp -- the public life of an instance: ZV_new, and its
 * end, ZV_free and ZLV_free. ZV_new sits here because a failed preparation
 * ends the fresh instance through ZV_free.
 *
 * The release runs through each subsystem's own release function, from the
 * top down: the solve workspace first, then the modelling API's arrays, the
 * evaluation layer's records, presolve, the BLAS library, and last the
 * record-level state of the context floor. Only this floor knows all of
 * them; context/ calls nothing above itself.
 */
#include <cstdio>

#include "api/zelvio.h"
#include "api/zlvContextLife.h"
#include "api/zvInstance.h"
#include "api/zvAssembly.h"
#include "api/zvEntry.h"
#include "api/zvVariables.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "driver/zlvMipEntries.h"
#include "driver/zlvSolveServices.h"
#include "eval/zlvDerivCheck.h"
#include "eval/zlvFiniteDiff.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvGaussNewton.h"
#include "presolve/presolveDriver.h"

namespace {

/* What presolve keeps in the instance between solves. */
void releasePresolveState(ZLV_context *ctx)
{
    if (ctx->presolveRecord != nullptr) freePresolveRecord(ctx, ctx->presolveRecord);
    ctx->presolveRecord = nullptr;
    releaseInternalProblem(ctx);
    freeDoubleArray(&ctx->app_xLoTight);
    freeDoubleArray(&ctx->app_xUpTight);
}

} // namespace

int ZLV_free(ZLV_context **handle)
{
    if (handle == nullptr) {
        puts("WARNING: ZV_free()/ZLV_free() was passed a NULL handle (pointer to pointer).");
        return ZLV_RC_BAD_CONTEXT;
    }
    ZLV_context *ctx = *handle;
    if (checkContext(ctx, 1, "ZLV_free")) return ZLV_RC_BAD_CONTEXT;
    /* The running solve holds the (non-recursive) lock: waiting for it from
     * one of the solve's own routines would never return. */
    if (zvRefuseWhileSolving(ctx, "ZLV_free")) return ZLV_RC_BAD_CALL;

    pthread_mutex_lock(&ctx->mutex);
    releaseSolveWorkspace(ctx);
    /* Not part of releaseSolveWorkspace: the mixed-integer SQP method runs
     * ZLV_solve inside the mixed-integer solve, whose records must survive. */
    releaseMipInstance(ctx);
    /* The incumbent of the last mixed-integer solve outlives the solve. */
    freeDoubleArray(&ctx->mipIncumbentX);
    /* Guide points arrive with a copied problem and live as long as it. */
    freeDoubleArray(&ctx->guidePoints);
    ctx->numGuidePoints = 0;
    closeCsvFile(ctx);
    closeLogFile(ctx);

    freeBlasLibrary(&ctx->blasTable);
    ctx->blasLoaded = 0;
    freeAssembledRowArrays(ctx);
    releaseFinDiffRecord(ctx);
    releaseDerivCheckArrays(ctx);
    releaseVariableArrays(ctx);
    releasePresolveState(ctx);
    releaseContextState(ctx);
    freeGaussNewtonHessian(ctx);

    destroyContext(ctx);
    *handle = nullptr;
    return 0;
}

extern "C" int ZV_new(ZLV_context **handle)
{
    /* There is nowhere to put an instance, and no instance to report through. */
    if (handle == nullptr) return ZLV_RC_BAD_CONTEXT;
    int status = 0;
    ZLV_context *ctx = createContext(nullptr, nullptr, 0, &status);
    *handle = ctx;
    if (ctx == nullptr) return status != 0 ? status : ZLV_RC_OUT_OF_MEMORY;
    if (initModelContext(ctx) != 0) {
        ZV_free(handle);
        *handle = nullptr;
        return ZLV_RC_OUT_OF_MEMORY;
    }
    return 0;
}

extern "C" int ZV_free(ZLV_context **handle)
{
    if (handle == nullptr) {
        std::puts("WARNING: ZV_free() was passed a NULL handle (pointer to pointer).");
        return ZLV_RC_BAD_CONTEXT;
    }
    ZLV_context *ctx = *handle;
    if (checkContext(ctx, 1, "ZV_free")) return ZLV_RC_BAD_CONTEXT;
    /* From a routine of the instance's own running solve: the solve holds
     * the lock and still reads the model; it goes on untouched. */
    if (zvRefuseWhileSolving(ctx, "ZV_free")) return ZLV_RC_BAD_CALL;
    /* The record goes first, without the lock: its release takes none and
     * ZLV_free takes the lock for the rest. */
    freeModelRecord(ctx->model);
    ctx->model = nullptr;
    releaseModelApiArrays(ctx);
    return ZLV_free(handle);
}
