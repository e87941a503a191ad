/*
 * zlvChildCopy.cpp -- child instances for sub-solves: newModelContext and
 * the copy of a loaded problem into a modelling-API child (from a
 * modelling-API model, or from a legacy problem whose routines the child
 * reaches through forwarders).
 *
 * A child of a parallel run is handed to ZV_solve already prepared: the
 * solve entry skips the model conversion for it, so the copy must carry the
 * assembled structures (Jacobian and Hessian patterns, bound classes, the
 * callback records with their positions) exactly as the parent's own solve
 * left them. Every array is allocated through the parent, so running out of
 * memory ends the parent's running entry with -503.
 */
#include "child/zlvChild.h"

#include <cstring>

#include "api/zelvio.h"
#include "api/zlvContextLife.h"
#include "api/zvAssembly.h"
#include "api/zvInstance.h"
#include "api/zvModel.h"
#include "api/zvVariables.h"
#include "context/zlvEvalSection.h"
#include "context/zlvMemory.h"
#include "options/zlvOptionPrint.h"

namespace {

/* Copies count entries of src into a fresh array of dst; an array the
 * parent lacks stays empty in the child. */
void copyArray(ZLV_context *src, double **dst, const double *from, int64_t count)
{
    if (from == nullptr || count <= 0) return;
    allocDoubleArray(src, dst, static_cast<uint64_t>(count));
    std::memcpy(*dst, from, static_cast<size_t>(count) * sizeof(double));
}

void copyArray(ZLV_context *src, int32_t **dst, const int32_t *from, int64_t count)
{
    if (from == nullptr || count <= 0) return;
    allocIntArray(src, dst, static_cast<uint64_t>(count));
    std::memcpy(*dst, from, static_cast<size_t>(count) * sizeof(int32_t));
}

void copyLongArray(ZLV_context *src, int64_t **dst, const int64_t *from, int64_t count)
{
    if (from == nullptr || count <= 0) return;
    allocLongArray(src, dst, static_cast<uint64_t>(count));
    std::memcpy(*dst, from, static_cast<size_t>(count) * sizeof(int64_t));
}

void copyInt64Array(ZLV_context *src, int64_t **dst, const int64_t *from, int64_t count)
{
    if (from == nullptr || count <= 0) return;
    allocInt64Array(src, dst, static_cast<uint64_t>(count));
    std::memcpy(*dst, from, static_cast<size_t>(count) * sizeof(int64_t));
}

/* An output array of the child, sized like the parent's. */
void allocLike(ZLV_context *src, double **dst, const double *like, int64_t count)
{
    if (like == nullptr || count <= 0) return;
    allocDoubleArray(src, dst, static_cast<uint64_t>(count));
}

void copyVariables(ZLV_context *src, ZLV_context *dst, int keepIntegrality)
{
    const int64_t n = src->app_n;
    if (src->app_xType != nullptr && n > 0) {
        allocIntArray(src, &dst->app_xType, static_cast<uint64_t>(n));
        if (keepIntegrality) std::memcpy(dst->app_xType, src->app_xType, static_cast<size_t>(n) * sizeof(int32_t));
    }
    copyArray(src, &dst->mipVarTypes, src->mipVarTypes, n);
    copyArray(src, &dst->app_xInitFlags, src->app_xInitFlags, n);
    copyArray(src, &dst->app_xLoBnds, src->app_xLoBnds, n);
    copyArray(src, &dst->app_xUpBnds, src->app_xUpBnds, n);
    allocLike(src, &dst->app_objGrad, src->app_objGrad, n);
    allocLike(src, &dst->app_hessVector, src->app_hessVector, n);
}

void copyConstraints(ZLV_context *src, ZLV_context *dst)
{
    const int64_t m = src->app_m;
    allocLike(src, &dst->app_c, src->app_c, m);
    copyArray(src, &dst->app_cConstants, src->app_cConstants, m);
    copyArray(src, &dst->app_conType, src->app_conType, m);
    copyArray(src, &dst->app_cFnType, src->app_cFnType, m);
    copyArray(src, &dst->app_cLoBnds, src->app_cLoBnds, m);
    copyArray(src, &dst->app_cUpBnds, src->app_cUpBnds, m);
}

void copyPatterns(ZLV_context *src, ZLV_context *dst)
{
    const int64_t m = src->app_m;
    dst->app_nnzJ = src->app_nnzJ;
    copyArray(src, &dst->app_jacIndexVars, src->app_jacIndexVars, src->app_nnzJ);
    copyArray(src, &dst->app_jacIndexCons, src->app_jacIndexCons, src->app_nnzJ);
    copyLongArray(src, &dst->app_jacRowStart, src->app_jacRowStart, m + 1);
    copyArray(src, &dst->app_jacRowCounts, src->app_jacRowCounts, m);
    allocLike(src, &dst->app_jac, src->app_jac, src->app_nnzJ);
    dst->app_nnzH = src->app_nnzH;
    copyArray(src, &dst->app_hessIndexRows, src->app_hessIndexRows, src->app_nnzH);
    copyArray(src, &dst->app_hessIndexCols, src->app_hessIndexCols, src->app_nnzH);
    allocLike(src, &dst->app_hess, src->app_hess, src->app_nnzH);
}

void copyStartAndClasses(ZLV_context *src, ZLV_context *dst)
{
    const int64_t n = src->app_n;
    const int64_t m = src->app_m;
    copyArray(src, &dst->app_x, src->app_x, n);
    dst->noXInit = src->noXInit;
    copyArray(src, &dst->app_lambda, src->app_lambda, n + m);
    copyArray(src, &dst->app_xLambdaInit, src->app_xLambdaInit, n);
    dst->noLambdaInit = src->noLambdaInit;

    copyArray(src, &dst->app_cBndClass, src->app_cBndClass, m);
    copyArray(src, &dst->app_xBndClass, src->app_xBndClass, n);
    dst->numConsLinear = src->numConsLinear;
    dst->numConsTwoSided = src->numConsTwoSided;
    dst->nnzJacTwoSided = src->nnzJacTwoSided;
    copyArray(src, &dst->app_xLoOrig, src->app_xLoOrig, n);
    copyArray(src, &dst->app_xUpOrig, src->app_xUpOrig, n);
    allocLike(src, &dst->fdConWork, src->fdConWork, m);
    if (src->fdConIndex != nullptr && m > 0) allocIntArray(src, &dst->fdConIndex, static_cast<uint64_t>(m));
    copyArray(src, &dst->conStatus, src->conStatus, m);
    copyArray(src, &dst->varStatus, src->varStatus, n);
    copyArray(src, &dst->app_xMarks, src->app_xMarks, n);
    allocLike(src, &dst->fcgaGradCache, src->fcgaGradCache, n);
    allocLike(src, &dst->fcgaJacCache, src->fcgaJacCache, src->app_nnzJ);
}

void copyMixedInteger(ZLV_context *src, ZLV_context *dst, int keepIntegrality)
{
    if (src->mip_method == 1) {
        dst->isMipNodeSolve = src->isMipNodeSolve;
    }
    if (keepIntegrality) {
        dst->isMip = src->isMip;
        dst->hasIntVars = src->hasIntVars;
        dst->mipAbsGap = src->mipAbsGap;
        dst->mipRelGap = src->mipRelGap;
        dst->mipHaveIncumbent = src->mipHaveIncumbent;
        copyArray(src, &dst->mipIncumbentX, src->mipIncumbentX, src->app_n);
        dst->parentNodeData = src->parentNodeData;
    } else {
        dst->isMip = 0;
        dst->hasIntVars = 0;
        dst->mipAbsGap = ZV_INFINITE_BOUND;
        dst->mipRelGap = ZV_INFINITE_BOUND;
        dst->mipHaveIncumbent = 0;
    }
}

void copyLeastSquares(ZLV_context *src, ZLV_context *dst)
{
    dst->isLsq = src->isLsq;
    if (!src->isLsq) return;
    const int64_t r = src->numRsds;
    dst->lsq_n = src->lsq_n;
    dst->numRsds = src->numRsds;
    dst->nnzRsdJac = src->nnzRsdJac;
    copyArray(src, &dst->rsdValues, src->rsdValues, r);
    copyArray(src, &dst->rsdEvalFlags, src->rsdEvalFlags, r);
    copyArray(src, &dst->rsdConstants, src->rsdConstants, r);
    allocLike(src, &dst->fdRsdWork, src->fdRsdWork, r);
    if (src->fdRsdIndex != nullptr && r > 0) allocIntArray(src, &dst->fdRsdIndex, static_cast<uint64_t>(r));
    copyInt64Array(src, &dst->rsdJacIndexRsds, src->rsdJacIndexRsds, src->nnzRsdJac);
    copyInt64Array(src, &dst->rsdJacIndexVars, src->rsdJacIndexVars, src->nnzRsdJac);
    allocLike(src, &dst->rsdJac, src->rsdJac, src->nnzRsdJac);
}

void copyOptionalData(ZLV_context *src, ZLV_context *dst)
{
    const int64_t n = src->app_n;
    const int64_t m = src->app_m;
    const int64_t cc = src->app_numCompCons;
    dst->app_numCompCons = src->app_numCompCons;
    dst->compConsAdded = src->compConsAdded;
    dst->threadsInitialized = src->threadsInitialized;
    copyArray(src, &dst->app_ccIndexList1, src->app_ccIndexList1, cc);
    copyArray(src, &dst->app_ccIndexList2, src->app_ccIndexList2, cc);
    copyArray(src, &dst->app_ccPartner, src->app_ccPartner, n);

    copyArray(src, &dst->linearVars, src->linearVars, n);
    dst->linearVarsSet = src->linearVarsSet;
    copyArray(src, &dst->honorBnds, src->honorBnds, n);
    dst->honorBndsSet = src->honorBndsSet;
    copyArray(src, &dst->app_xRelStepSizes, src->app_xRelStepSizes, n);
    copyArray(src, &dst->app_cFeasTols, src->app_cFeasTols, m);
    copyArray(src, &dst->app_xFeasTols, src->app_xFeasTols, n);
    copyArray(src, &dst->app_ccFeasTols, src->app_ccFeasTols, cc);
    dst->feasTolsSet = src->feasTolsSet;
    copyArray(src, &dst->xScaleFactors, src->xScaleFactors, n);
    copyArray(src, &dst->xScaleCenters, src->xScaleCenters, n);
    copyArray(src, &dst->cScaleFactors, src->cScaleFactors, m);
    copyArray(src, &dst->ccScaleFactors, src->ccScaleFactors, cc);
    dst->varScalingsSet = src->varScalingsSet;
    dst->conScalingsSet = src->conScalingsSet;
    dst->objScalingSet = src->objScalingSet;
    dst->objScaleFactor = src->objScaleFactor;
    copyArray(src, &dst->mipIntStrategies, src->mipIntStrategies, n);
    dst->numIntStrategyRelax = src->numIntStrategyRelax;
    dst->numIntStrategyMpec = src->numIntStrategyMpec;
    copyArray(src, &dst->app_xInitial, src->app_xInitial, n);
    copyArray(src, &dst->branchPriorities, src->branchPriorities, n);
    dst->numBranchPriorities = src->numBranchPriorities;
    /* Names stay with the parent. */
    dst->namesSet = 0;

    dst->newptCallback = src->newptCallback;
    dst->newptUserData = src->newptUserData;
    dst->linsolverCallback = src->linsolverCallback;
    dst->linsolverUserData = src->linsolverUserData;
    copyGuidePoints(src, dst);
}

} // namespace

/* The guide points travel with the problem: a diving run's nested search
 * copies its problem into every node context, and the guided branching
 * rules of those nodes steer towards these points, not towards the node's
 * own relaxation. */
void copyGuidePoints(ZLV_context *src, ZLV_context *dst)
{
    if (src->guidePoints == nullptr || src->numGuidePoints <= 0 || src->app_n <= 0) return;
    copyArray(src, &dst->guidePoints, src->guidePoints, static_cast<int64_t>(src->numGuidePoints) * src->app_n);
    dst->numGuidePoints = src->numGuidePoints;
}

namespace {

/* A legacy problem into a modelling-API child: the variables and the
 * constraints through the ZV_ API, one evaluation record that forwards to
 * the user's routines, then the arrays as for a modelling-API source. The
 * user's routine returns whole constraint values, so the child keeps no
 * constraint constants (the legacy ones are the mixed-integer code's
 * linear parts) and every user constraint stays general, as the record
 * makes it; the objective too. */
void copyLegacyIntoModel(ZLV_context *src, ZLV_context *dst, int keepIntegrality)
{
    const int32_t n = src->app_n;
    const int32_t m = src->app_m;
    int rc = ZV_add_vars(dst, n, nullptr);
    if (rc == 0 && m > 0) rc = ZV_add_cons(dst, m, nullptr);
    if (rc == 0) rc = installLegacyEvalRecord(src, dst);
    if (rc == ZLV_RC_OUT_OF_MEMORY) reportOutOfMemory(src);
    if (rc != 0) {
        dst->returnCode = rc;
        dst->solveState = ZLV_STATE_FINISHED;
        dst->dead = 1;
        return;
    }
    /* Copies of a model carry its assembled structures, as a solve leaves
     * them; this model has not been solved, so it is assembled here, as the
     * solve entry does for a new model. */
    ZV_model_record *model = dst->model;
    buildQuadHessianStructure(dst, model);
    buildJacobianStructure(dst, model, 0, 1);
    buildObjGradStructure(dst, model);
    if (dst->dead) {
        if (dst->returnCode == ZLV_RC_OUT_OF_MEMORY) reportOutOfMemory(src);
        return;
    }
    dst->objGoal = src->objGoal;
    dst->randomState = src->randomState;
    dst->objFnType = src->objFnType;
    dst->solvedN = src->solvedN;
    dst->solvedM = src->solvedM;
    dst->solvedNnzJ = src->solvedNnzJ;
    copyVariables(src, dst, keepIntegrality);
    copyArray(src, &dst->app_cFnType, src->app_cFnType, m);
    copyArray(src, &dst->app_cLoBnds, src->app_cLoBnds, m);
    copyArray(src, &dst->app_cUpBnds, src->app_cUpBnds, m);
    copyStartAndClasses(src, dst);
    copyMixedInteger(src, dst, keepIntegrality);
    copyOptionalData(src, dst);
    /* The older routines know no combined request. */
    dst->eval_fcga = 0;
}

} // namespace

ZLV_context *newModelContext(ZLV_puts *printFn, void *printData, int kind)
{
    ZLV_context *child = createSubContext(printFn, printData, kind);
    if (child == nullptr) return nullptr;
    int rc = initModelContext(child);
    if (rc == 0 && printFn != nullptr) rc = ZV_set_puts_callback(child, printFn, printData);
    if (rc != 0) {
        childFreeModel(&child);
        return nullptr;
    }
    return child;
}

int copyProblemArrays(ZLV_context *src, ZLV_context *dst, int keepIntegrality, int copyInternal)
{
    /* The solver's internal state (internal problem, presolve record,
     * scale factors, LP model) is not copied: a warm restart is only valid
     * with all of it, so a copy's first solve is prepared in full (ZV_solve
     * turns a warm request on a never-solved context into a full solve)
     * and only its re-solves restart warm. */
    (void)copyInternal;
    dst->objGoal = src->objGoal;
    dst->randomState = src->randomState;
    dst->app_n = src->app_n;
    dst->app_m = src->app_m;
    dst->objType = src->objType;
    dst->objFnType = src->objFnType;
    dst->solvedN = src->solvedN;
    dst->solvedM = src->solvedM;
    dst->solvedNnzJ = src->solvedNnzJ;
    copyVariables(src, dst, keepIntegrality);
    copyConstraints(src, dst);
    copyPatterns(src, dst);
    copyStartAndClasses(src, dst);
    copyMixedInteger(src, dst, keepIntegrality);
    copyLeastSquares(src, dst);
    copyOptionalData(src, dst);
    return 0;
}

int copyProblemToContext(ZLV_context *src, ZLV_context *dst, int keepIntegrality, int copyInternal)
{
    if (!src->isNewApi && !dst->isNewApi) return copyLegacyProblemToContext(src, dst, keepIntegrality);
    ZLV_reset_params_to_defaults(dst);
    copyOptions(src, dst);
    joinEvalFamily(dst, src);
    dst->concurrent_evals = src->concurrent_evals;
    dst->gradopt = src->gradopt;
    dst->hessopt = src->hessopt;
    dst->hessoptInUse = src->hessoptInUse;
    if (!src->isNewApi) {
        copyLegacyIntoModel(src, dst, keepIntegrality);
        return 0;
    }
    copyProblemArrays(src, dst, keepIntegrality, copyInternal);
    if (src->model != nullptr && dst->model != nullptr) copyModelRecord(src, src->model, dst->model);
    return 0;
}
