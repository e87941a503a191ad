/* zvInstance.cpp -- model-API preparation and call-order checks (ZV_new and
 * ZV_free sit with ZLV_free in driver/zlvInstanceLife.cpp). */
#include "api/zvInstance.h"

#include <cstdio>

#include "api/zlvContextLife.h"
#include "api/zvEntry.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace {

/* Common end of every call-order refusal. */
int refuseCall(ZLV_context *ctx)
{
    // The three fields are set together, so a refused call leaves the instance with a final state
    // and dead at 1, not just an error code.
    ctx->returnCode = ZLV_RC_BAD_CALL;
    ctx->solveState = ZLV_STATE_FINISHED;
    ctx->dead = 1;
    // Returning 1 lets every check print its own message and then end with return refuseCall(ctx).
    return 1;
}

// Frees the strings first and the pointer array last. count must still be the length the array was
// filled with, so callers run this before they reset the matching counter.
void freeNames(char ***names, int32_t count)
{
    if (*names == nullptr) return;
    for (int32_t i = 0; i < count; ++i) freeCharArray(&(*names)[i]);
    freeRecord(names);
}

/* Step 2 of initModelContext: the state of an empty model. Only releases,
 * so nothing here can fail. */
void setEmptyModelDefaults(ZLV_context *ctx)
{
    ctx->objScaleFactor = 1.0;
    ctx->noXInit = 1;
    ctx->noLambdaInit = 1;
    ctx->objGoal = 0;
    ctx->objType = -1;
    ctx->objFnType = 0;
    // With 0 here checkNotSolvedYet lets model changes through and checkSolvedBefore refuses.
    ctx->modelState = 0;
    ctx->threadsInitialized = 0;
    ctx->problemLoaded = 1;

    // Must precede the reset of app_numCompCons: with 3 named pairs and the count already 0, the
    // array would go but its 3 strings would leak.
    freeNames(&ctx->ccNames, ctx->app_numCompCons);
    ctx->app_numCompCons = 0;
    freeIntArray(&ctx->linearVars);
    ctx->linearVarsSet = 0;
    freeIntArray(&ctx->honorBnds);
    ctx->honorBndsSet = 0;
    freeDoubleArray(&ctx->app_xRelStepSizes);
    freeDoubleArray(&ctx->app_cFeasTols);
    freeDoubleArray(&ctx->app_xFeasTols);
    freeDoubleArray(&ctx->app_ccFeasTols);
    ctx->feasTolsSet = 0;
    freeCharArray(&ctx->objName);
    // app_n and app_m are read as the name counts and not changed here, so they must still match
    // the arrays.
    freeNames(&ctx->varNames, ctx->app_n);
    freeNames(&ctx->conNames, ctx->app_m);
    ctx->namesSet = 0;
    freeDoubleArray(&ctx->xScaleFactors);
    freeDoubleArray(&ctx->xScaleCenters);
    ctx->varScalingsSet = 0;
    freeDoubleArray(&ctx->cScaleFactors);
    freeDoubleArray(&ctx->ccScaleFactors);
    ctx->conScalingsSet = 0;
    ctx->objScalingSet = 0;
    freeDoubleArray(&ctx->app_xInitial);
    freeIntArray(&ctx->branchPriorities);
    ctx->numBranchPriorities = 0;
    freeIntArray(&ctx->mipIntStrategies);
    ctx->numIntStrategyRelax = 0;
    ctx->numIntStrategyMpec = 0;
    freeIntArray(&ctx->app_xMarks);
    freeDoubleArray(&ctx->mipIncumbentX);
    // The pointer is only dropped; what it refers to is not released here.
    ctx->parentNodeData = nullptr;

    // Each callback is cleared together with its user data, so no pointer from an earlier setup is
    // left beside an empty slot.
    ctx->putsCallback = nullptr;
    ctx->putsUserData = nullptr;
    ctx->newptCallback = nullptr;
    ctx->newptUserData = nullptr;
    ctx->zvMipNodeCallback = nullptr;
    ctx->mipNodeUserData = nullptr;
    ctx->zvMsProcessCallback = nullptr;
    ctx->msProcessUserData = nullptr;
    ctx->zvMsInitptCallback = nullptr;
    ctx->msInitptUserData = nullptr;
    ctx->linsolverCallback = nullptr;
    ctx->linsolverUserData = nullptr;
}

} // namespace

// Works in two guarded stages, each taking the lock for itself. The defaults are applied only once
// the model record exists, so a failure in the first stage returns with the remaining fields
// untouched.
int initModelContext(ZLV_context *ctx)
{
    // Declared outside the lambda so that a null result can still be seen after the guard has
    // returned.
    ZV_model_record *record = nullptr;
    int rc = zlvGuard(ctx, [&]() -> int {
        ZlvLock lock(ctx);
        // Set before the record is made, so it stays 1 even if that fails. checkModelApi then
        // passes, and checkVarsConsAdded catches the missing record by its null tests.
        ctx->isNewApi = 1;
        record = newModelRecord(ctx, nullptr, nullptr);
        return 0;
    });
    if (rc != 0) return rc;
    // The guard can report 0 although no record came back; that case gets its own code, -1.
    if (record == nullptr) return -1;
    return zlvGuard(ctx, [&]() -> int {
        ZlvLock lock(ctx);
        setEmptyModelDefaults(ctx);
        return 0;
    });
}

// Needs app_numCompCons unchanged since the names were stored, as it gives the number of strings
// to free.
void releaseModelApiArrays(ZLV_context *ctx)
{
    freeNames(&ctx->ccNames, ctx->app_numCompCons);
}

int checkModelApi(ZLV_context *ctx, const char *fname)
{
    if (ctx->isNewApi != 0) return 0;
    printMessage(ctx, "ERROR: ZV_new*() must be called before calling %s().\n", fname);
    return refuseCall(ctx);
}

// Tests run in a fixed order and the first miss ends the call. With needVars and needCons both set
// and nothing added yet, only the ZV_add_var*() message appears.
int checkVarsConsAdded(ZLV_context *ctx, int needVars, int needCons, int needRsds, const char *fname)
{
    // checkModelApi has already printed and set the refusal state, so only the result is passed
    // on.
    if (checkModelApi(ctx, fname)) return 1;
    const ZV_model_record *model = ctx->model;
    // A missing model record counts as nothing added, which also keeps the flag from being read
    // through a null pointer.
    if (needVars && (model == nullptr || !model->varsAdded)) {
        printMessage(ctx, "ERROR: ZV_add_var*() must be called before %s().\n", fname);
        return refuseCall(ctx);
    }
    if (needCons && (model == nullptr || !model->consAdded)) {
        printMessage(ctx, "ERROR: ZV_add_con*() must be called before %s().\n", fname);
        return refuseCall(ctx);
    }
    if (needRsds && (model == nullptr || !model->rsdsAdded)) {
        printMessage(ctx, "ERROR: ZV_add_rsd*() must be called before %s().\n", fname);
        return refuseCall(ctx);
    }
    return 0;
}

int checkNotSolvedYet(ZLV_context *ctx, const char *fname)
{
    if (ctx->modelState == 0) return 0;
    printMessage(ctx, "ERROR: %s() cannot be called to modify the existing problem\n", fname);
    printMessage(ctx, "       after a solve.\n");
    return refuseCall(ctx);
}

// The exact opposite of checkNotSolvedYet: for a given modelState one of the two passes and the
// other refuses.
int checkSolvedBefore(ZLV_context *ctx, const char *fname)
{
    if (ctx->modelState != 0) return 0;
    printMessage(ctx, "ERROR: %s() can only be called to modify the existing problem\n", fname);
    printMessage(ctx, "       after an initial solve has been performed.\n");
    return refuseCall(ctx);
}
