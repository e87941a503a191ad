/* minlpDriver.cpp -- MINLPcreate, MINLPrun (start point, root store and
 * dispatch; the classic tree's states are in minlpDriverRoot.cpp and
 * minlpDriverMethod.cpp), MINLPfree. */
#include "minlp/minlpDriver.h"

#include <cfloat>

#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"
#include "minlp/minlpDriverStates.h"
#include "minlp/minlpGub.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpMisqp.h"
#include "minlp/minlpSeparate.h"

namespace {

/* Constant-initialised, so it is empty before any dynamic initialisation
 * and treesearch's registration may run in any order with the others. */
constinit MINLP_tree_search registeredTreeSearch = nullptr;

// Method 3 skips the evaluations at the start point, the GUB detection and the root cuts, and is
// stepped by MISQPdriverStep.
bool isMisqp(const ZLV_context *ctx) { return ctx->mip_method == 3; }

// Allocates at least one element, so a problem without variables still gets a real array. The
// record owns the copy and MINLPfree releases it.
void copyBounds(ZLV_context *ctx, double **dst, const double *src, int32_t n)
{
    allocDoubleArray(ctx, dst, static_cast<uint64_t>(n > 0 ? n : 1));
    for (int32_t j = 0; j < n; ++j) (*dst)[j] = src[j];
}

/* States 0 to 2: evaluations at the start point. Returns 1 to go on, or
 * stores the result in *result and returns 0. */
int evaluateStartPoint(MINLP_solver_record *rec, double *x, double *lambda, int evalStatus, double *obj,
                       double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                       void *userParams, int *result)
{
    ZLV_context *ctx = rec->ctx;
    const bool evaluate = !isMisqp(ctx);
    bool derivFailed = false;
    if (rec->state == MINLP_STATE_NEW) {
        // The state moves on before the evaluation. If the call returns early, the next MINLPrun
        // does not evaluate again but goes to the check below with the evalStatus it was given.
        rec->state = MINLP_STATE_VALUES;
        if (evaluate) {
            const int rc = callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
            // Code -502 is not returned here; the next step decides from evalStatus and lastEvalOk
            // and prints the message for the user.
            if (rc < 0 && rc != -502) {
                *result = ctx->returnCode;
                return 0;
            }
        }
    }
    if (rec->state == MINLP_STATE_VALUES) {
        if (evaluate && (evalStatus != 0 || ctx->lastEvalOk == 0)) {
            printMessage(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
            printMessage(ctx, "       Please choose an initial point where all functions are defined.\n");
            rec->state = MINLP_STATE_FAILED;
            *result = -502;
            return 0;
        }
        // Advanced before the evaluation for the same reason: a resumed call skips evaluateGA and
        // only judges evalStatus.
        rec->state = MINLP_STATE_DERIVS;
        if (evaluate) {
            const int rc = evaluateGA(ctx, x, lambda, obj, c, objGrad, jac, hess, hessVector, nullptr, nullptr,
                                      nullptr, userParams);
            if (rc < 0) {
                if (ctx->returnCode != -502) {
                    *result = ctx->returnCode;
                    return 0;
                }
                // A -502 is remembered instead of returned, because a model of the newer API can
                // go on without these derivatives.
                derivFailed = true;
            }
        }
    }
    if (evaluate && (evalStatus != 0 || derivFailed)) {
        if (!ctx->isNewApi) {
            printMessage(ctx, "ERROR: Could not evaluate first derivatives at the initial point.\n");
            printMessage(ctx, "       Please choose an initial point where all first derivatives are defined.\n");
            rec->state = MINLP_STATE_FAILED;
            *result = -502;
            return 0;
        }
        /* The modelling API knows the linear parts exactly: keep at least those. */
        if (!(ctx->isLsq && ctx->numRsds > 0) && ctx->model != nullptr) {
            // The linear derivatives are added to what the arrays hold, so with eval_fcga at 0
            // both are cleared first and the nonlinear parts count as zero.
            if (ctx->eval_fcga == 0) {
                for (int32_t j = 0; j < ctx->app_n; ++j) objGrad[j] = 0.0;
                for (int64_t k = 0; k < ctx->app_nnzJ; ++k) jac[k] = 0.0;
            }
            if (ctx->model->linStruct != nullptr) addLinearStructDerivs(ctx->model->linStruct, x, objGrad, jac);
        }
    }
    return 1;
}

} // namespace

// Has to be called before a run with mip_method 1, which otherwise ends in an internal error. A
// later registration replaces the earlier one.
void MINLPregisterTreeSearch(MINLP_tree_search run) { registeredTreeSearch = run; }

// For a constraint of type 1 the constant is c minus the row's Jacobian times x. For 2x + 5 at x =
// 3, c is 11 and the product is 6, which leaves 5. Constraints of other types get 0. The values c
// and jac must belong to the same x.
void MINLPcomputeLinearConstants(ZLV_context *ctx, const double *x, const double *c, const double *jac)
{
    const int32_t m = ctx->app_m;
    if (m <= 0 || ctx->app_cConstants == nullptr) return;
    double *r = ctx->app_cConstants;
    for (int32_t i = 0; i < m; ++i) r[i] = 0.0;
    // Entries are summed by row, so they may come in any order and app_cConstants can serve as the
    // accumulator.
    for (int64_t k = 0; k < ctx->app_nnzJ; ++k) r[ctx->app_jacIndexCons[k]] += jac[k] * x[ctx->app_jacIndexVars[k]];
    for (int32_t i = 0; i < m; ++i) r[i] = ctx->app_conType[i] == 1 ? c[i] - r[i] : 0.0;
}

// The state, the counters and the unused pointers are not set here, so the code relies on
// allocRecord handing out a zeroed record. The record is returned without being stored in
// ctx->minlpSolver.
MINLP_solver_record *MINLPcreate(ZLV_context *ctx, int32_t isLinear, int32_t isConvex)
{
    MINLP_solver_record *rec = nullptr;
    allocRecord(ctx, &rec);
    try {
        rec->ctx = ctx;
        ctx->lastEvalOk = 1;
        rec->isLinear = isLinear;
        rec->isConvex = isConvex;
        /* LP nodes warm-start on the root's child instance, also when the
         * root ran another algorithm than the nodes (the interior point with
         * crossover, then the active-set method): each solve starts outside
         * crossover, and the active set lays its LP out for its own run. */
        const bool warmStartable = isLinear && ctx->mip_lpalg == 3 &&
                                   (ctx->mip_method == 1 || ctx->mip_method == 4) && ctx->mip_knapsack <= 1 &&
                                   ctx->mip_zerohalf <= 1 && ctx->mip_mir <= 0 && ctx->mip_clique <= 1 &&
                                   ctx->mip_liftproject == 0;
        rec->reuseSubproblems = warmStartable ? 1 : 0;
        // Starts at the worst value for the direction of the objective, so that the first real
        // solution improves on it: -DBL_MAX when objGoal is 1, DBL_MAX otherwise.
        rec->incumbentObj = ctx->objGoal == 1 ? -DBL_MAX : DBL_MAX;
        const int32_t n = ctx->app_n, m = ctx->app_m;
        allocDoubleArray(ctx, &rec->incumbentX, static_cast<uint64_t>(n > 0 ? n : 1));
        // Holds one multiplier for each constraint and one for each variable.
        allocDoubleArray(ctx, &rec->incumbentLambda, static_cast<uint64_t>(n + m > 0 ? n + m : 1));
        allocDoubleArray(ctx, &rec->incumbentC, static_cast<uint64_t>(m > 0 ? m : 1));
        allocDoubleArray(ctx, &rec->rootX, static_cast<uint64_t>(n > 0 ? n : 1));
        // The methods tighten these working bounds, so they are copies and the user's own bounds
        // stay unchanged.
        copyBounds(ctx, &rec->xLo, ctx->app_xLoBnds, n);
        copyBounds(ctx, &rec->xUp, ctx->app_xUpBnds, n);
        for (int32_t j = 0; j < n && ctx->app_xType != nullptr; ++j) {
            if (ctx->app_xType[j] == 1) rec->numIntVars++;
            else if (ctx->app_xType[j] == 2) rec->numBinVars++;
        }
        rec->debugLevel = ctx->mip_debug;
        if (rec->debugLevel > 0) {
            rec->debugFile = openOutputFile(ctx, "zdbg_mip.log", 0, 0);
            if (rec->debugFile == nullptr) {
                printMessage(ctx, "*** Could not open 'zdbg_mip.log' for output.\n");
                // A log that cannot be opened does not stop the solve. Level 0 keeps code that
                // tests the level from writing to a null file.
                rec->debugLevel = 0;
            }
        }
    } catch (...) {
        // MINLPfree copes with a half-built record because it tests or passes on null pointers for
        // whatever was not yet allocated.
        MINLPfree(rec);
        throw;
    }
    return rec;
}

// May be called repeatedly, and rec->state decides where a call resumes. Preparation runs up to
// MINLP_STATE_DERIVS, then the root of a classic tree, then the set-up and the run of the method.
// Except for method 3 and the tree search, which return from their own branches, one call can pass
// through all of these stages.
int MINLPrun(MINLP_solver_record *rec, double *x, double *lambda, int evalStatus, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    ZLV_context *ctx = rec->ctx;
    // A finished solve cannot be resumed; trying to do so also turns its state into failed.
    if (rec->state == MINLP_STATE_FINISHED || rec->state == MINLP_STATE_FAILED) {
        printMessage(ctx, "*** ERROR Cannot call MINLPrun when state is %d\n", rec->state);
        rec->state = MINLP_STATE_FAILED;
        return ZLV_RC_INTERNAL_ERROR;
    }
    // The two end states were handled above, so this catches values below 0 or above 11.
    if (rec->state < MINLP_STATE_NEW || rec->state > MINLP_STATE_RUNNING) {
        printMessage(ctx, "*** Reached unknown state %d  <MINLPrun>.\n", rec->state);
        rec->state = MINLP_STATE_FAILED;
        return ZLV_RC_INTERNAL_ERROR;
    }

    if (rec->state <= MINLP_STATE_DERIVS) {
        int result = 0;
        if (!evaluateStartPoint(rec, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams,
                                &result))
            return result;
        if (!ctx->isNewApi) MINLPcomputeLinearConstants(ctx, x, c, jac);
        if (!isMisqp(ctx)) {
            GUBfree(ctx->gubs);
            // Cleared before GUBdetect, so that a failure there does not leave the instance with a
            // pointer to the freed table.
            ctx->gubs = nullptr;
            ctx->gubs = GUBdetect(ctx);
            printMessage(ctx, "Zelvio detected %d GUB constraints\n", GUBgetCount(ctx->gubs));
            if (rec->debugLevel == 1) GUBdump(rec->debugFile, ctx->gubs, "GUBs in the application");
            for (int32_t f = 0; f < MINLP_NUM_CUT_FAMILIES; ++f) CUTSresetStats(ctx, &ctx->cutStats[f]);
            // The store belongs to the record until MINLPfree. CUTSderiveRootCuts fills it from
            // the Jacobian at the start point, so it must follow the evaluation.
            rec->rootStore = LINCONScreate(ctx->app_n, ctx->app_m, ctx);
            CUTSderiveRootCuts(ctx->app_n, ctx->app_m, ctx, jac, rec->rootStore, rec->debugLevel, rec->debugFile,
                               &rec->cutsActive);
        }
        switch (ctx->mip_method) {
        case 1:
            /* The parallel tree search keeps the state at 2. */
            if (registeredTreeSearch == nullptr) {
                rec->state = MINLP_STATE_FAILED;
                return ZLV_RC_INTERNAL_ERROR;
            }
            return registeredTreeSearch(ctx, rec->rootStore);
        case 3:
            rec->state = MINLP_STATE_METHOD_SETUP;
            break;
        // Methods other than 1 and 3 are handled as classic trees and process their root first.
        default:
            rec->state = MINLP_STATE_TREE;
            break;
        }
    }
    const MINLP_run_args a{{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector}, userParams};
    if (rec->state >= MINLP_STATE_TREE && rec->state <= MINLP_STATE_HEURISTICS) {
        const int rc = MINLPrunRoot(rec, &a);
        // Only 1 means that the root is done and the method may go on; any other code goes back to
        // the caller.
        if (rc != 1) return rc;
    }
    if ((rec->state == MINLP_STATE_METHOD_SETUP || rec->state == MINLP_STATE_RUNNING) && isMisqp(ctx))
        return MISQPdriverStep(rec, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
    // A call that resumes in MINLP_STATE_RUNNING skips the set-up and continues with the existing
    // tree.
    if (rec->state == MINLP_STATE_METHOD_SETUP) MINLPsetupTreeMethod(rec, &a);
    return MINLPrunTreeMethod(rec, &a);
}

// Accepts NULL and a partly built record. The statistics must be stored first, while the tree and
// the root node still exist.
void MINLPfree(MINLP_solver_record *rec)
{
    if (rec == nullptr) return;
    ZLV_context *ctx = rec->ctx;
    /* The results of a classic tree stay readable after the solve. */
    if (ctx != nullptr && (rec->tree != nullptr || rec->rootNode != nullptr)) MINLPstoreStats(rec);
    MINLPfreeTreeMethods(rec);
    LINCONSfree(rec->rootStore);
    rec->rootStore = nullptr;
    MISQPfree(rec->misqp);
    rec->misqp = nullptr;
    freeDoubleArray(&rec->incumbentX);
    freeDoubleArray(&rec->incumbentLambda);
    freeDoubleArray(&rec->incumbentC);
    freeDoubleArray(&rec->rootX);
    freeDoubleArray(&rec->xLo);
    freeDoubleArray(&rec->xUp);
    if (ctx != nullptr) {
        GUBfree(ctx->gubs);
        ctx->gubs = nullptr;
        // Cleared only if it points to this record, so that freeing one record does not detach
        // another.
        if (ctx->minlpSolver == rec) ctx->minlpSolver = nullptr;
    }
    if (rec->debugFile != nullptr) fclose(rec->debugFile);
    freeRecord(&rec);
}

// The pointer is detached before the record is freed, so the instance does not refer to a record
// that is being torn down. The GUB table is released here as well, for an instance that has a
// table but no driver record.
void releaseMinlpWorkspace(ZLV_context *ctx)
{
    MINLP_solver_record *rec = ctx->minlpSolver;
    ctx->minlpSolver = nullptr;
    if (rec != nullptr) MINLPfree(rec);
    GUBfree(ctx->gubs);
    ctx->gubs = nullptr;
}
