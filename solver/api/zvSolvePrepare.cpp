/* zvSolvePrepare.cpp -- validation and preparation steps of ZV_solve. */
#include "api/zvSolvePrepare.h"

#include <algorithm>
#include <cstring>

#include "api/zlvLoad.h"
#include "api/zvAssembly.h"
#include "api/zvCallbacks.h"
#include "api/zvL2norm.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "api/zvVariables.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVector.h"

namespace {

// The checks below return one of these codes at the first fatal problem and 0 when the model
// passes. checkConstantCons also stores its code in ctx->returnCode; the other checks only return
// theirs, so the result is lost if the caller ignores it.
constexpr int kBadValue = -507;
constexpr int kBadParamInput = -521;
constexpr int kObjWithResiduals = -529;
constexpr int kInfeasibleConstant = -204;

/* Beyond this many variables the full quasi-Newton matrix gets too big and
 * the limited-memory form takes its place. */
constexpr int32_t kDenseQuasiNewtonLimit = 1000;

/* The constraint's own name when the application named it, else NULL. */
const char *constraintName(const ZLV_context *ctx, int32_t i)
{
    // Even with names set, the entry for a single constraint may be null. It is passed on as it
    // is, and printConstraintLine then falls back to c[i].
    if (ctx->namesSet == 0 || ctx->conNames == nullptr) return nullptr;
    return ctx->conNames[i];
}

ZV_callback_record *callbackAt(const ZV_model_record *model, int32_t k)
{
    return model->callbacks[k];
}

/* One warning of bounds treated as infinite, in its singular or plural form. */
void warnInfiniteBounds(ZLV_context *ctx, int count, const char *what)
{
    if (count == 0) return;
    if (count == 1) {
        printMessage(ctx, "WARNING: %d finite %s bound is >= bndrange in magnitude.\n", count, what);
        printMessage(ctx, "         This bound will be treated as infinite in Zelvio.\n");
        printMessage(ctx, "         To impose as a finite bound, increase bndrange user option.\n");
    } else {
        printMessage(ctx, "WARNING: %d finite %s bounds are >= bndrange in magnitude.\n", count, what);
        printMessage(ctx, "         These bounds will be treated as infinite in Zelvio.\n");
        printMessage(ctx, "         To impose as finite bounds, increase bndrange user option.\n");
    }
}

/* Finite bounds (not the stored infinity) at or beyond the range. */
int countBoundsBeyondRange(int32_t count, const double *lo, const double *up, double range)
{
    // Both arrays are needed; with either one absent the count is 0 and warnInfiniteBounds prints
    // nothing.
    if (lo == nullptr || up == nullptr) return 0;
    int beyond = 0;
    for (int32_t k = 0; k < count; ++k) {
        // Each side counts separately, so a variable bounded too widely on both sides adds 2. With
        // a range of 1e10, a lower bound of -1e10 counts and -9e9 does not. If the range reaches
        // ZV_INFINITE_BOUND, no value can meet both tests and the count stays 0.
        if (lo[k] > -ZV_INFINITE_BOUND && lo[k] <= -range) ++beyond;
        if (up[k] < ZV_INFINITE_BOUND && up[k] >= range) ++beyond;
    }
    return beyond;
}

/* Prints "<lead> <name> <rest>", the constraint named by its own name
 * when it has one, else as c[i]. */
void printConstraintLine(ZLV_context *ctx, int32_t i, const char *lead, const char *rest)
{
    const char *name = constraintName(ctx, i);
    if (name != nullptr) printMessage(ctx, "%s %s %s\n", lead, name, rest);
    else printMessage(ctx, "%s c[%d] %s\n", lead, i, rest);
}

} // namespace

/* ---- Change tracking ------------------------------------------------------ */

void applyConstantChanges(ZLV_context *ctx, ZV_model_record *model)
{
    const int32_t m = ctx->app_m;
    // Deletion comes before the delta, so a constant that was deleted and then given a new value
    // keeps the new one: 5 deleted with a delta of 3 ends as 3. In the reverse order it would end
    // as 0.
    if (*model->objConstantDeleted) *model->objConstant = 0.0;
    if (model->conConstantDeleted != nullptr && ctx->app_cConstants != nullptr) {
        for (int32_t i = 0; i < m; ++i)
            if (model->conConstantDeleted[i]) ctx->app_cConstants[i] = 0.0;
    }
    *model->objConstant += *model->objConstantDelta;
    // Deltas are added, not assigned, so a second call before resetChangeTracking would add them
    // again.
    if (model->conConstantDelta != nullptr && ctx->app_cConstants != nullptr) {
        for (int32_t i = 0; i < m; ++i) ctx->app_cConstants[i] += model->conConstantDelta[i];
    }
}

// Call this only after applyConstantChanges, because it discards the deltas and deletion marks
// which that function reads and leaves in place.
void resetChangeTracking(ZLV_context *ctx, ZV_model_record *model)
{
    resetStructureChangeTracking(ctx, model);
    *model->objConstantDelta = 0.0;
    *model->objConstantDeleted = 0;
    freeDoubleArray(&model->conConstantDelta);
    freeIntArray(&model->conConstantDeleted);
}

// Handles the constraints of type -1. The first one whose constant breaks a bound ends the solve;
// those that hold are turned into type 1, so a later pass skips them and prints no second warning.
int checkConstantCons(ZLV_context *ctx)
{
    // The stricter of the two tolerances applies: with feastol 1e-6 and feastolabs 1e-3, a bound
    // may be missed by 1e-6 at most.
    const double tol = std::min(ctx->feastol, ctx->feastolabs);
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (ctx->app_conType[i] != -1) continue;
        const double constant = ctx->app_cConstants != nullptr ? ctx->app_cConstants[i] : 0.0;
        const double lo = ctx->app_cLoBnds[i];
        const double up = ctx->app_cUpBnds[i];
        const char *violated = nullptr;
        double bound = 0.0;
        // With a lower bound of 1 and a tolerance of 1e-6, a constant of 0.9999995 passes and 0.99
        // is a violation. Bounds at the stored infinity are not tested.
        if (lo > -ZV_INFINITE_BOUND && lo - tol > constant) {
            violated = "lower";
            bound = lo;
        } else if (up < ZV_INFINITE_BOUND && constant > up + tol) {
            violated = "upper";
            bound = up;
        }
        if (violated != nullptr) {
            printConstraintLine(ctx, i, "ERROR: Constraint", "is constant and");
            printMessage(ctx, "       violates the constraint %s bound = %24.14e\n", violated, bound);
            ctx->returnCode = kInfeasibleConstant;
            ctx->solveState = ZLV_STATE_FINISHED;
            return kInfeasibleConstant;
        }
        printConstraintLine(ctx, i, "WARNING: Constraint", "is constant or undefined and will be ignored.");
        // Type 1 makes the row part of numConsLinear when prepareSolveArrays counts the ones in
        // app_conType.
        ctx->app_conType[i] = 1;
    }
    return 0;
}

/* ---- Model decisions ---------------------------------------------------------- */

void decideMixedInteger(ZLV_context *ctx)
{
    int32_t isMip = 0;
    // In state 2 the variable types are not looked at and the solve counts as continuous, even if
    // some variables have type 1 or 2. The same state makes resolveHessianOption keep its earlier
    // choice.
    if (ctx->firstSolveState != 2) {
        ctx->firstSolveState = 1;
        if (ctx->app_xType != nullptr) {
            for (int32_t j = 0; j < ctx->app_n && !isMip; ++j)
                isMip = ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2;
        }
    }
    ctx->isMip = isMip;
    ctx->hasIntVars = isMip;
    // Method 3 qualifies by itself; method 0 qualifies only when mip_relaxable is 0.
    const bool msMethod = ctx->mip_method == 3 || (ctx->mip_method == 0 && ctx->mip_relaxable == 0);
    // ms_enable is only ever switched on here, so a value already set stays. A solve flagged
    // isMsSolve does not switch it on again.
    if (isMip && msMethod && ctx->mip_multistart == 1 && !ctx->isMsSolve) ctx->ms_enable = 1;
}

void resolveHessianOption(ZLV_context *ctx)
{
    // The work is done on hessoptInUse, so the user's hessopt keeps its value. In state 2 the
    // value in use carries over from before.
    if (ctx->firstSolveState != 2) ctx->hessoptInUse = ctx->hessopt;
    const int32_t h = ctx->hessoptInUse;
    // Option 7 is legal only when the model has residuals.
    if (h > 7 || h < 0 || (h == 7 && ctx->numRsds <= 0)) {
        printMessage(ctx, "WARNING:  Detected an illegal value for a user option.\n");
        printMessage(ctx, "          Changing 'hessopt' from %d to auto.\n", h);
        ctx->hessoptInUse = 0;
    }
    // This also catches a value just reset above: with residuals, an illegal 9 first becomes 0 and
    // then 7.
    if (ctx->numRsds > 0 && (ctx->hessoptInUse == 0 || ctx->hessoptInUse == 1)) ctx->hessoptInUse = 7;
}

void matchHessianToCallbacks(ZLV_context *ctx, const ZV_model_record *model)
{
    // Reads the value settled by resolveHessianOption, so it must run after it. Only 0 and 1 are
    // still open here; other choices do not depend on the Hessian callbacks.
    const int32_t h = ctx->hessoptInUse;
    if (ctx->numRsds > 0 || (h != 0 && h != 1)) return;
    bool missing = false;
    for (int32_t k = 0; k < model->numCallbacks && !missing; ++k)
        missing = callbackAt(model, k)->hessCallback == nullptr;
    // One callback without a Hessian routine is enough to rule out option 1. With no callbacks the
    // loop finds nothing missing, and option 1 is taken.
    if (!missing) {
        ctx->hessoptInUse = 1;
        return;
    }
    const bool limited = ctx->app_n > kDenseQuasiNewtonLimit;
    // The warning is only for a user who asked for option 1; under auto (0) the switch is silent.
    if (h == 1) {
        printMessage(ctx, "WARNING: Hessian option is hessopt=ZV_HESSOPT_EXACT, but not all Hessian\n");
        if (limited)
            printMessage(ctx, "         callbacks have been set.  Switching to hessopt=ZV_HESSOPT_LBFGS.\n");
        else
            printMessage(ctx, "         callbacks have been set.  Switching to hessopt=ZV_HESSOPT_BFGS.\n");
    }
    // 1000 variables still give option 2, and 1001 give option 6.
    ctx->hessoptInUse = limited ? 6 : 2;
}

void warnBoundsBeyondRange(ZLV_context *ctx)
{
    // This only prints; the stored bounds are left as they are.
    const double range = ctx->bndrange;
    warnInfiniteBounds(ctx, countBoundsBeyondRange(ctx->app_n, ctx->app_xLoBnds, ctx->app_xUpBnds, range),
                       "variable");
    warnInfiniteBounds(ctx, countBoundsBeyondRange(ctx->app_m, ctx->app_cLoBnds, ctx->app_cUpBnds, range),
                       "constraint");
}

int checkL2normRules(ZLV_context *ctx, const ZV_model_record *model)
{
    const ZV_quadratic_structure *q = model->quadStruct;
    for (int32_t k = 0; k < model->numL2norm; ++k) {
        const ZV_l2norm_record *rec = model->l2normRecords[k];
        const int32_t i = rec->indexCon;
        // A record whose constraint index is out of range is skipped, which also protects the
        // array reads below.
        if (i < 0 || i >= ctx->app_m) continue;
        const bool quadratic = q != nullptr && q->conHasQuad != nullptr && q->conHasQuad[i] != 0;
        if (ctx->app_conType[i] == 0 || quadratic) {
            printConstraintLine(ctx, i, "ERROR: Constraint", "has L2 norm structure, but also has");
            printMessage(ctx, "       quadratic structure or is involved in a callback. Only additional\n");
            printMessage(ctx, "       linear structure is allowed in constraints with L2 norm structure.\n");
            return kBadValue;
        }
        // The lower bound must be infinite in effect and the upper one below bndrange. With
        // bndrange 1e20, bounds of -1e20 and 5 pass, while 0 and 5 fail. The negated comparisons
        // also turn down a NaN bound.
        if (!(ctx->app_cLoBnds[i] <= -ctx->bndrange) || !(ctx->app_cUpBnds[i] < ctx->bndrange)) {
            printMessage(ctx, "ERROR: Currently L2 norm structure may only be added to one-sided\n");
            printMessage(ctx, "       inequality constraints with a finite upper bound.\n");
            return kBadValue;
        }
    }
    return 0;
}

int checkLeastSquaresModel(ZLV_context *ctx)
{
    if (ctx->numRsds <= 0) {
        ctx->isLsq = 0;
        return 0;
    }
    // Set before the checks, so it stays 1 even when one of them fails. resolveGradientModes and
    // prepareSolveArrays choose their residual branches by this flag, so they must run later.
    ctx->isLsq = 1;
    if (ctx->app_m > 0) {
        printMessage(ctx, "ERROR: Both residuals and constraints have been added to the model.\n");
        printMessage(ctx, "       The current version of Zelvio does not support this.\n");
        return kBadValue;
    }
    // An objType of -1 stands for no objective. Node and model solves of a mixed-integer run are
    // let through with objType already set, as it is after the assignment below.
    if (ctx->objType != -1 && !ctx->isMipNodeSolve && !ctx->isMipModelSolve) {
        printMessage(ctx, "ERROR: Both residuals and an objective function have been added to the model.\n");
        printMessage(ctx, "       The current version of Zelvio does not support this.\n");
        return kObjWithResiduals;
    }
    ctx->objType = 0;
    ctx->lsq_n = ctx->app_n;
    return 0;
}

int resolveGradientModes(ZLV_context *ctx, ZV_model_record *model)
{
    const bool lsq = ctx->isLsq != 0;
    /* Worked out afresh: a callback's mode may have been changed since the
     * last solve. */
    model->fdKinds = 0;
    // Both summaries are rebuilt from the callbacks; on an error return they cover only the
    // callbacks seen so far.
    model->hasExactGrads = 0;
    for (int32_t k = 0; k < model->numCallbacks; ++k) {
        ZV_callback_record *cb = callbackAt(model, k);
        // Mode 0 leaves the choice to this function, and the result is written back into the
        // callback record.
        if (cb->gradopt == 0) {
            const bool hasRoutine = lsq ? cb->rsdJacCallback != nullptr
                                        : (cb->gradCallback != nullptr ||
                                           (cb->funcCallback != nullptr && ctx->eval_fcga == 1));
            // A solver-wide gradopt of 2 or 3 wins even if the callback has a gradient routine.
            // Otherwise the routine decides: a callback with only funcCallback gets 1 when
            // eval_fcga is 1, and 2 when it is 0.
            if (ctx->gradopt == 2) cb->gradopt = 2;
            else if (ctx->gradopt == 3) cb->gradopt = 3;
            else cb->gradopt = hasRoutine ? 1 : 2;
        } else if (cb->gradopt == 1 || cb->gradopt == 4 || cb->gradopt == 5) {
            // Modes 1, 4 and 5 promise a user gradient, so a missing routine is an error here
            // instead of a quiet switch to finite differences.
            if (lsq && cb->rsdJacCallback == nullptr) {
                printMessage(ctx, "ERROR: A callback was added with gradopt=%d, but user routine rsdJacCallback is undefined.\n",
                             cb->gradopt);
                return kBadParamInput;
            }
            if (!lsq && cb->gradCallback == nullptr && ctx->eval_fcga == 0) {
                printMessage(ctx, "ERROR: A callback was added with gradopt=%d, but user routine gradCallback is undefined.\n",
                             cb->gradopt);
                return kBadParamInput;
            }
        }
        // The two bits can combine: one callback in mode 2 and another in mode 3 give fdKinds 3.
        // prepareSolveArrays allocates the difference arrays when fdKinds is nonzero.
        if (cb->gradopt == 2) model->fdKinds |= 1;
        else if (cb->gradopt == 3) model->fdKinds |= 2;
        else model->hasExactGrads = 1;
    }
    // Without callbacks no gradient has to be approximated.
    if (model->numCallbacks == 0) model->hasExactGrads = 1;
    return 0;
}

/* ---- Per-solve arrays ----------------------------------------------------------- */

void prepareSolveArrays(ZLV_context *ctx, ZV_model_record *model)
{
    // Relies on earlier steps: fdKinds and the callback modes from resolveGradientModes, isLsq
    // from checkLeastSquaresModel, isMip from decideMixedInteger, and the final app_conType from
    // checkConstantCons.
    const int32_t n = ctx->app_n;
    const int32_t m = ctx->app_m;
    const uint64_t un = static_cast<uint64_t>(n);
    const uint64_t um = static_cast<uint64_t>(m);

    allocIntArray(ctx, &ctx->app_cBndClass, um);
    allocIntArray(ctx, &ctx->app_xBndClass, un);
    classifyBounds(ctx, n, m, ctx->app_xLoBnds, ctx->app_xUpBnds, ctx->app_cLoBnds, ctx->app_cUpBnds,
                   ctx->app_cBndClass, ctx->app_xBndClass);
    // Reads app_cBndClass, so it has to follow classifyBounds, which fills it.
    countKind3Rows(ctx, m, ctx->app_cBndClass, ctx->app_nnzJ, ctx->app_jacIndexVars, ctx->app_jacIndexCons,
                   &ctx->numConsTwoSided, &ctx->nnzJacTwoSided);
    ctx->numConsLinear = countOnes(ctx, m, ctx->app_conType);
    // Separate copies of the variable bounds, so the starting values stay available if the working
    // bounds change.
    allocDoubleArray(ctx, &ctx->app_xLoOrig, un);
    allocDoubleArray(ctx, &ctx->app_xUpOrig, un);
    zlvDcopy(ctx, n, ctx->app_xLoBnds, 1, ctx->app_xLoOrig, 1);
    zlvDcopy(ctx, n, ctx->app_xUpBnds, 1, ctx->app_xUpOrig, 1);

    if (model->fdKinds != 0) {
        const bool lsq = ctx->isLsq != 0;
        if (lsq) {
            allocDoubleArray(ctx, &ctx->fdRsdWork, static_cast<uint64_t>(ctx->numRsds));
            allocIntArray(ctx, &ctx->fdRsdIndex, static_cast<uint64_t>(ctx->numRsds));
        } else {
            allocDoubleArray(ctx, &ctx->fdConWork, um);
            allocIntArray(ctx, &ctx->fdConIndex, um);
        }
        for (int32_t k = 0; k < model->numCallbacks; ++k) {
            ZV_callback_record *cb = callbackAt(model, k);
            if (cb->gradopt != 2 && cb->gradopt != 3) continue;
            allocIntArray(ctx, &cb->fdVarMask, un);
            // The mask starts at zero and entries are only set to 1, so a variable listed twice,
            // or in both the objective and the Jacobian, does no harm.
            fillIntVector(ctx, n, 0, cb->fdVarMask, 1);
            for (int64_t e = 0; e < cb->nV; ++e) cb->fdVarMask[cb->objGradIndexVars[e]] = 1;
            if (lsq) {
                for (int64_t e = 0; e < cb->nnzRsdJ; ++e)
                    cb->fdVarMask[ctx->rsdJacIndexVars[cb->rsdJacPos[e]]] = 1;
            } else {
                // jacPos holds positions in the Jacobian arrays, not variable indices, hence the
                // double lookup. With n = 4, an objective entry for variable 2 and a position 5
                // where app_jacIndexVars[5] is 0, the mask becomes 1, 0, 1, 0.
                for (int64_t e = 0; e < cb->nnzJ; ++e)
                    cb->fdVarMask[ctx->app_jacIndexVars[cb->jacPos[e]]] = 1;
            }
        }
    }

    allocIntArray(ctx, &ctx->conStatus, um);
    allocIntArray(ctx, &ctx->varStatus, un);
    fillIntVector(ctx, m, 0, ctx->conStatus, 1);
    fillIntVector(ctx, n, 0, ctx->varStatus, 1);

    if (ctx->isMip) {
        // With no incumbent yet, both gaps start at infinity.
        ctx->mipAbsGap = ZV_INFINITE_BOUND;
        ctx->mipRelGap = ZV_INFINITE_BOUND;
        ctx->mipHaveIncumbent = 0;
        allocDoubleArray(ctx, &ctx->mipIncumbentX, un);
    }
}

/* ---- Variable scalings under hessopt 5 ------------------------------------------- */

void useUnitVarScalings(ZLV_context *ctx, ZvSavedScalings *saved)
{
    // Saves the user's scalings and overwrites them in place, to be undone by restoreVarScalings.
    // The saved pointers must be null on entry, since below a non-null one is taken to mean that
    // the matching user array exists.
    const int32_t n = ctx->app_n;
    if (n <= 0) return;
    const size_t bytes = sizeof(double) * static_cast<size_t>(n);
    /* Both copies exist before either user array is touched. */
    if (ctx->xScaleFactors != nullptr) allocDoubleArray(ctx, &saved->factors, static_cast<uint64_t>(n));
    if (ctx->xScaleCenters != nullptr) allocDoubleArray(ctx, &saved->centers, static_cast<uint64_t>(n));
    saved->count = n;
    if (saved->factors != nullptr) {
        std::memcpy(saved->factors, ctx->xScaleFactors, bytes);
        // Factor 1 with center 0 is the identity scaling, so variables keep their own units.
        fillDoubleVector(ctx, n, 1.0, ctx->xScaleFactors, 1);
    }
    if (saved->centers != nullptr) {
        std::memcpy(saved->centers, ctx->xScaleCenters, bytes);
        fillDoubleVector(ctx, n, 0.0, ctx->xScaleCenters, 1);
    }
}

void restoreVarScalings(ZLV_context *ctx, ZvSavedScalings *saved)
{
    // The number of variables may differ from when the copy was made, so the smaller count is
    // used: 5 saved and 3 present copies 3, while 3 saved and 6 present restores only the first 3.
    const int32_t count = std::min(saved->count, ctx->app_n);
    const size_t bytes = count > 0 ? sizeof(double) * static_cast<size_t>(count) : 0;
    if (saved->factors != nullptr && ctx->xScaleFactors != nullptr && bytes > 0)
        std::memcpy(ctx->xScaleFactors, saved->factors, bytes);
    if (saved->centers != nullptr && ctx->xScaleCenters != nullptr && bytes > 0)
        std::memcpy(ctx->xScaleCenters, saved->centers, bytes);
    // The copies are released even when nothing was copied back. With the count at 0, a repeated
    // call writes nothing to the user arrays.
    freeDoubleArray(&saved->factors);
    freeDoubleArray(&saved->centers);
    saved->count = 0;
}
