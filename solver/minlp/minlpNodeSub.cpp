/*
 * minlpNodeSub.cpp -- the child instance of a node: its record, creation and
 * options, and the load of a builder's layout on either route.
 *
 * A modelling-API parent gets modelling-API children that evaluate a copy
 * of the user's model themselves; an older-API parent gets children loaded
 * through ZLV_init_problem64 whose callbacks forward to the user
 * (minlpNodeCallbacks.cpp).
 */
#include "minlp/minlpNodeSub.h"

#include <algorithm>
#include <cfloat>

#include "api/zelvio.h"
#include "api/zlvContextLife.h"
#include "api/zlvGetters.h"
#include "api/zlvSetters.h"
#include "api/zvModel.h"
#include "child/zlvChild.h"
#include "context/zlvEvalSection.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "minlp/minlpChildOutput.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpNodeCallbacks.h"
#include "options/zlvOptionPrint.h"
#include "state/minlpSubproblem.h"

namespace {

// Timer indices for the time already used by the whole search, which setChildOptions subtracts
// from the limits.
constexpr int kMipCpuTimer = 2;
constexpr int kMipWallTimer = 23;

// Array length for the allocators. An empty dimension still gets one element, and a negative count
// cannot turn into a huge unsigned one.
uint64_t atLeastOne(int64_t n) { return static_cast<uint64_t>(n > 0 ? n : 1); }

// These three accept a callback of either width, because the child registers the 64-bit forwarders
// in both cases.
bool parentHasFunction(const ZLV_context *p) { return p->funcCallback != nullptr || p->funcCallback64 != nullptr; }
bool parentHasGradient(const ZLV_context *p) { return p->gradCallback != nullptr || p->gradCallback64 != nullptr; }
bool parentHasHessian(const ZLV_context *p) { return p->hessCallback != nullptr || p->hessCallback64 != nullptr; }

// The setting counts only when it is exactly 1; otherwise the flag kept by the tree solver
// decides, if there is a solver.
bool parentIsConvex(const ZLV_context *ctx)
{
    return ctx->isConvex == 1 || (ctx->minlpSolver != nullptr && ctx->minlpSolver->isConvex);
}

/* Options of the child, in the order they override each other. */
void setChildOptions(ZLV_context *ctx, ZLV_context *child, const MINLP_node *node, int32_t subN, int32_t subM,
                     int32_t isRoot)
{
    // Two notions of root are in use. atRoot comes from the tree (no parent) and steers crossover
    // and isMipRootNode; isRoot is the caller's word and steers the algorithm, restarts and
    // output.
    const bool atRoot = node->parent == nullptr;
    // Restarts and LP dumps are passed on only for the plain nonlinear relaxation at the root, so
    // fixed-integer, pump and feasibility solves run without them.
    const bool rootRelaxation = isRoot && node->isNLP == 1 && !node->isFixedInt && !node->isFeasPump &&
                                !node->isFeasNLP;
    child->convex = parentIsConvex(ctx) ? 1 : 0;
    if (node->isFixedInt && !node->isFeasNLP) child->strat_warm_start = 1;
    child->restarts = rootRelaxation ? ctx->restarts : 0;
    child->act_lpdumpmps = rootRelaxation ? ctx->act_lpdumpmps : 0;
    // Raises the crossover limit to at least 5: a user's 0 becomes 5 and 20 stays 20.
    if (node->nodeFlag) {
        child->bar_maxcrossit = std::max(5, ctx->bar_maxcrossit);
        if (atRoot) child->mipNodeFlag = 1;
    } else if (atRoot && subN + subM < 3000) {
        // Unflagged children get the same raise only at a small root: 2000 variables with 900 rows
        // qualify, 2000 with 1000 do not.
        child->bar_maxcrossit = std::max(5, ctx->bar_maxcrossit);
    }
    // Must follow the settings above, since it takes back the convexity and the mipNodeFlag they
    // may have given.
    if (node->isMpec) {
        child->convex = 0;
        child->algorithm = 1;
        child->bar_penaltycons = 0;
        child->ms_enable = 1;
        child->ms_maxsolves = 1;
        child->ms_terminate = 2;
        child->maxit = 1000;
        child->mipNodeFlag = 0;
    }
    // The strong-branching limit goes to simplex iterations for a flagged node and to major
    // iterations otherwise. A limit of 0 or less is raised to 1.
    if (node->isSBranch) {
        if (node->nodeFlag) {
            child->simplex_maxit = std::max(1, ctx->mip_strong_maxit);
            child->maxit = 10;
        } else {
            child->simplex_maxit = 0;
            child->maxit = std::max(1, ctx->mip_strong_maxit);
        }
    } else {
        child->simplex_maxit = 0;
    }
    // Data and derivative checks are switched off even if the user asked for them, so they are not
    // repeated for each subproblem.
    child->bar_refinement = 1;
    child->datacheck = 0;
    child->derivcheck = 0;
    child->out_csvinfo = 0;
    // Clears mipNodeFlag again for pump and unflagged nodes, whatever was set earlier. A flagged
    // child that is being reused runs without presolve; the others take the user's setting.
    if (!node->nodeFlag || node->isFeasPump) {
        child->presolve = ctx->presolve;
        child->mipNodeFlag = 0;
    } else {
        child->presolve = node->reuseSubproblem ? 0 : ctx->presolve;
    }
    // The LP algorithm is taken even at the root when the node is linear, because mip_rootalg
    // applies only to isNLP == 1.
    if (isRoot && node->isNLP == 1) child->algorithm = ctx->mip_rootalg;
    else if (node->isNLP == 0) child->algorithm = ctx->mip_lpalg;
    else child->algorithm = ctx->mip_nodealg;
    // With mip_outsub 0 or 1 a child is quiet, except at the root when mip_outlevel is at least 3.
    // Level 0 also turns off its debug output, and level 2 quiets no child.
    const bool rootShows = isRoot && ctx->mip_outlevel >= 3;
    if (ctx->mip_outsub == 0) {
        if (!rootShows) child->outlev = 0;
        child->debug = 0;
        child->quietInfo = rootShows ? 0 : 1;
    } else if (ctx->mip_outsub == 1) {
        child->quietInfo = rootShows ? 0 : 1;
    } else if (ctx->mip_outsub == 2) {
        child->quietInfo = 0;
    }
    // Time used so far, or 0 without timers, in which case the full limits apply.
    const double e = ctx->timers != nullptr ? elapsedCpuTime(ctx->timers, kMipCpuTimer) : 0.0;
    const double r = ctx->timers != nullptr ? elapsedRealTime(ctx->timers, kMipWallTimer) : 0.0;
    // Each limit is the smaller of the per-solve limit and what remains of the search. With
    // mip_maxtimereal = 100, 40 seconds used and maxtime_real = 75, the child gets min(75, 60) =
    // 60.
    child->maxtimecpu = std::min(ctx->maxtimecpu, ctx->mip_maxtimecpu - e);
    child->ms_maxtime_cpu = std::min(ctx->ms_maxtime_cpu, ctx->mip_maxtimecpu - e);
    child->maxtime_real = std::min(ctx->maxtime_real, ctx->mip_maxtimereal - r);
    child->ms_maxtime_real = std::min(ctx->ms_maxtime_real, ctx->mip_maxtimereal - r);
    child->isMipRootNode = atRoot ? 1 : 0;
    // Kept last so that the pump's presolve setting wins over the one chosen above.
    if (node->isFeasPump) {
        child->honorbnds = 1;
        child->presolve = 1;
    }
}

// Opens the frame that NODEsolveRelaxation closes after the solve.
void printBanner(ZLV_context *child)
{
    printMessage(child, "\n");
    printMessage(child, "*************************************************************************\n");
    printMessage(child, "**  Beginning solve of a continuous subproblem\n");
    printMessage(child, "*************************************************************************\n");
    printMessage(child, "\n");
}

/* Failure of a builder's load: the message when debugging, then the code
 * the caller sees. */
int loadFailure(ZLV_context *ctx, const MINLP_node *node, const NodeSubLayout *L, int status)
{
    if (node->debugOn == 1)
        printMessage(ctx, "ERROR: %s: ZLV_init_problem failed with status=%d.\n", L->builderName, status);
    // Running out of memory passes through unchanged. Codes -204 and -205 do so only for a plain
    // relaxation, where the caller can tell them apart; for other kinds they become an internal
    // error.
    if (status == ZLV_RC_OUT_OF_MEMORY) return status;
    if (L->kind == NODE_SUB_RELAX && (status == -204 || status == -205)) return status;
    return ZLV_RC_INTERNAL_ERROR;
}

// Looks at bit 0 of fdKinds for a modelling-API parent and at gradopt for an older-API one.
// NODEloadLayout uses the answer to decide whether the child needs the user's original bounds.
bool parentUsesForwardDifferences(const ZLV_context *ctx)
{
    if (ctx->isNewApi) return ctx->model != nullptr && (ctx->model->fdKinds & 1) != 0;
    return ctx->gradopt == 2;
}

/* The user's optional data, widened to the child's sizes; the status of the
 * first call that fails, else 0. */
int copyLegacyExtras(ZLV_context *ctx, ZLV_context *child, int32_t subN, int32_t subM)
{
    // The user's arrays have these lengths, while the child's setters get arrays of subN and subM
    // entries. Each one is therefore copied into a longer scratch array first.
    const int32_t n = ctx->app_n, m = ctx->app_m;
    int rc = 0;
    if (ctx->app_numCompCons > 0)
        rc = ZLV_addcompcons(child, ctx->app_numCompCons, ctx->app_ccIndexList1, ctx->app_ccIndexList2);
    NodeScratch<double> a, b;
    if (rc == 0 && ctx->app_xRelStepSizes != nullptr) {
        allocDoubleArray(ctx, &a.data, atLeastOne(subN));
        std::copy(ctx->app_xRelStepSizes, ctx->app_xRelStepSizes + n, a.data);
        rc = ZLV_set_findiff_relstepsizes(child, a.data);
    }
    // Entries without a user value hold -1.0, whether they belong to added variables and rows or
    // to an array the user never gave. With n = 3 and subN = 5, xTol entries 3 and 4 stay at -1.0.
    // The complementarity tolerances go through unwidened, because loadLegacyRoute adds the
    // layout's own pairs only after this function.
    if (rc == 0 && ctx->feasTolsSet) {
        NodeScratch<double> cTol, xTol;
        allocDoubleArray(ctx, &cTol.data, atLeastOne(subM));
        allocDoubleArray(ctx, &xTol.data, atLeastOne(subN));
        std::fill(cTol.data, cTol.data + subM, -1.0);
        std::fill(xTol.data, xTol.data + subN, -1.0);
        if (ctx->app_cFeasTols != nullptr) std::copy(ctx->app_cFeasTols, ctx->app_cFeasTols + m, cTol.data);
        if (ctx->app_xFeasTols != nullptr) std::copy(ctx->app_xFeasTols, ctx->app_xFeasTols + n, xTol.data);
        rc = ZLV_set_feastols(child, cTol.data, xTol.data, ctx->app_ccFeasTols);
    }
    if (rc == 0 && ctx->varScalingsSet) {
        NodeScratch<double> f, c;
        allocDoubleArray(ctx, &f.data, atLeastOne(subN));
        allocDoubleArray(ctx, &c.data, atLeastOne(subN));
        std::fill(f.data, f.data + subN, -1.0);
        if (ctx->xScaleFactors != nullptr) std::copy(ctx->xScaleFactors, ctx->xScaleFactors + n, f.data);
        if (ctx->xScaleCenters != nullptr) std::copy(ctx->xScaleCenters, ctx->xScaleCenters + n, c.data);
        rc = ZLV_set_var_scalings(child, f.data, c.data);
    }
    // Added rows get a factor of -1.0, as do all rows when no constraint factors were given. The
    // complementarity factors again match the user's pairs alone.
    if (rc == 0 && ctx->conScalingsSet) {
        allocDoubleArray(ctx, &b.data, atLeastOne(subM));
        std::fill(b.data, b.data + subM, -1.0);
        if (ctx->cScaleFactors != nullptr) std::copy(ctx->cScaleFactors, ctx->cScaleFactors + m, b.data);
        rc = ZLV_set_con_scalings(child, b.data, ctx->ccScaleFactors);
    }
    if (rc == 0 && ctx->objScalingSet) rc = ZLV_set_obj_scaling(child, ctx->objScaleFactor);
    if (rc == 0 && ctx->linearVarsSet && ctx->linearVars != nullptr) {
        NodeScratch<int32_t> flags;
        allocIntArray(ctx, &flags.data, atLeastOne(subN));
        std::copy(ctx->linearVars, ctx->linearVars + n, flags.data);
        rc = ZLV_set_linearvars(child, flags.data);
    }
    return rc;
}

/* The modelling-API route: the copied model grows by the layout's extras. */
int loadModelRoute(ZLV_context *ctx, MINLP_node *node, NodeSubLayout *L)
{
    // Extends the child in dependency order: variables, their bounds, rows, their bounds, then
    // coefficients, objective and starting values. The first failing call stops the chain, because
    // each step tests rc.
    ZLV_context *child = node->subCtx;
    // An HQG layout counts none of the user's variables as present and adds all subN; the others
    // start from the copied model. With app_n = 10 and subN = 14 that means 14 new variables
    // against 4.
    const int32_t userVars = L->kind == NODE_SUB_HQG ? 0 : ctx->app_n;
    const int32_t addVars = L->subN - userVars;
    const int32_t addRows = L->subM - L->userRows;
    int rc = 0;
    if (addVars > 0) rc = ZV_add_vars(child, addVars, nullptr);
    // The bound arrays cover all subN variables, so the node's bounds also replace those copied
    // with the user's model.
    if (rc == 0 && L->subN > 0) rc = ZV_set_var_lobnds_all(child, L->xLo.data);
    if (rc == 0 && L->subN > 0) rc = ZV_set_var_upbnds_all(child, L->xUp.data);
    if (rc == 0 && addRows > 0) rc = ZV_add_cons(child, addRows, nullptr);
    if (rc == 0 && L->subM > 0) rc = ZV_set_con_lobnds_all(child, L->cLo.data);
    if (rc == 0 && L->subM > 0) rc = ZV_set_con_upbnds_all(child, L->cUp.data);
    // The first userElems entries describe the user's rows, which the model already has. Only the
    // tail is added, as repeating the head would enter those coefficients twice.
    const int64_t extra = L->subNnzJ - L->userElems;
    if (rc == 0 && extra > 0)
        rc = ZV_add_con_linear_struct(child, extra, L->jacRow.data + L->userElems, L->jacCol.data + L->userElems,
                                      L->jacVal.data + L->userElems);
    if (rc == 0) {
        switch (L->kind) {
        case NODE_SUB_HQG: {
            // The objective is the single variable that follows the user's, with coefficient 1:
            // for app_n = 10 it is variable 10. The goal stays the user's.
            const int idx = ctx->app_n;
            const double one = 1.0;
            rc = ZV_set_obj_goal(child, ctx->objGoal);
            if (rc == 0) rc = ZV_add_obj_linear_struct(child, 1, &idx, &one);
            break;
        }
        case NODE_SUB_FEAS:
        case NODE_SUB_PUMP:
            /* The evaluation replaces the copied objective by the distance
             * (Σ of the extra variables), which is minimized. */
            rc = ZV_set_obj_goal(child, 0);
            break;
        default: break;
        }
    }
    // Starting values can be set only now that the child has its full size. lambda0 holds subM row
    // multipliers first, so those of the variables begin at offset subM.
    if (rc == 0 && L->haveX0) rc = ZV_set_var_primal_init_values_all(child, L->x0.data);
    if (rc == 0 && L->haveLambda0 && L->subM > 0) rc = ZV_set_con_dual_init_values_all(child, L->lambda0.data);
    if (rc == 0 && L->haveLambda0) rc = ZV_set_var_dual_init_values_all(child, L->lambda0.data + L->subM);
    if (rc == 0 && L->numPairs > 0) rc = ZLV_addcompcons(child, L->numPairs, L->pairs1.data, L->pairs2.data);
    // Success is 1, not 0, as in loadLegacyRoute. Every failure is folded into one code here,
    // while the older route lets a few through in loadFailure.
    return rc == 0 ? 1 : ZLV_RC_INTERNAL_ERROR;
}

int loadLegacyRoute(ZLV_context *ctx, MINLP_node *node, NodeSubLayout *L)
{
    ZLV_context *child = node->subCtx;
    int rc;
    // These two kinds are loaded without the user's tolerances, scalings and step sizes. The
    // others go through NODEinitLegacyProblem, which adds them.
    const bool plain = L->kind == NODE_SUB_HQG || L->kind == NODE_SUB_FEAS;
    // An HQG child is given no Hessian, so its count is 0 and the index arrays are passed as null.
    const int64_t nnzH = L->kind == NODE_SUB_HQG ? 0 : ctx->app_nnzH;
    double *x0 = L->haveX0 ? L->x0.data : nullptr;
    double *lambda0 = L->haveLambda0 ? L->lambda0.data : nullptr;
    if (plain) {
        rc = ZLV_init_problem64(child, L->subN, L->objGoal, L->objType, L->xLo.data, L->xUp.data, L->subM,
                                L->cType.data, L->cLo.data, L->cUp.data, L->subNnzJ, L->jacCol.data, L->jacRow.data,
                                nnzH, nnzH > 0 ? ctx->app_hessIndexRows : nullptr,
                                nnzH > 0 ? ctx->app_hessIndexCols : nullptr, x0, lambda0);
    } else {
        rc = NODEinitLegacyProblem(ctx, child, L->subN, L->objGoal, L->objType, L->xLo.data, L->xUp.data, L->subM,
                                   L->cType.data, L->cLo.data, L->cUp.data, L->subNnzJ, L->jacCol.data,
                                   L->jacRow.data, nnzH, ctx->app_hessIndexRows, ctx->app_hessIndexCols, x0, lambda0);
    }
    // Comes after the load, which has already added the user's own pairs for the kinds that take
    // them.
    if (rc == 0 && L->numPairs > 0) rc = ZLV_addcompcons(child, L->numPairs, L->pairs1.data, L->pairs2.data);
    return rc == 0 ? 1 : loadFailure(ctx, node, L, rc);
}

} // namespace

// Prepares the child instance, its record and the node's work arrays. It returns 1 when ready and
// 0 when the child or its callbacks could not be set up. A new child still needs NODEloadLayout; a
// reused one keeps its problem and takes new bounds through NODErestartChild.
int NODEinitSubproblem(ZLV_context *ctx, int32_t subN, int32_t subM, int64_t subNnzJ, int64_t subNnzH,
                       int32_t isRoot, MINLP_node *node)
{
    ZLV_context *child = nullptr;
    if (node->reuseSubproblem == 1 && node->subCtx != nullptr) {
        child = node->subCtx;
        if (node->nodeFlag) child->mipNodeFlag = 1;
    } else {
        // Clearing the flag matters when reuse was asked for but no child exists: setChildOptions
        // and the early return below read it and must treat the child as new.
        node->reuseSubproblem = 0;
        NODEfreeSubproblem(node);
        MINLP_subproblem_record *rec = nullptr;
        allocRecord(ctx, &rec);
        // Attached to the node at once, before the remaining allocations and before the child is
        // created.
        node->subRecord = rec;
        allocRecord(ctx, &rec->node);
        allocRecord(ctx, &rec->storeA);
        allocRecord(ctx, &rec->storeB);
        // The child's callbacks receive only this record, so the node's kind, the sizes and the
        // parent context are copied into it.
        rec->isNLP = node->isNLP;
        rec->isFeasNLP = node->isFeasNLP;
        rec->isFixedInt = node->isFixedInt;
        rec->isFeasPump = node->isFeasPump;
        rec->isMpec = node->isMpec;
        rec->userN = ctx->app_n;
        rec->userM = ctx->app_m;
        rec->userNnzJ = ctx->app_nnzJ;
        rec->userNnzH = ctx->app_nnzH;
        rec->subN = subN;
        rec->subM = subM;
        rec->subNnzJ = subNnzJ;
        rec->subNnzH = subNnzH;
        rec->debugOn = node->debugOn;
        rec->outSub = node->outSub;
        rec->mipOutLevel = ctx->mip_outlevel;
        rec->isRoot = isRoot;
        rec->debugFile = node->debugFile;
        rec->parentCtx = ctx;
        *rec->node = node;
        child = ctx->isNewApi ? newModelContext(minlpCallbackPuts, rec, ZLV_KIND_MIP_NODE)
                              : createSubContext(minlpCallbackPuts, rec, ZLV_KIND_MIP_NODE);
        if (child == nullptr) return 0;
        node->subCtx = child;
        if (ctx->isNewApi) {
            // Only a nonlinear node starts from a copy of the user's model; a linear one is built
            // up from an empty model by loadModelRoute.
            if (node->isNLP == 1) copyProblemToContext(ctx, child, 0, 0);
            /* The copy carries the parent's flags; the child stays what it
             * was made as, and its evaluations receive the record. */
            child->isMipNodeSolve = 1;
            child->userParams = rec;
        }
        // The parent's options form the base and must be copied before setChildOptions overrides
        // some of them.
        copyOptions(ctx, child);
        joinEvalFamily(child, ctx);
        copyThreadOptions(ctx, child);
        // Variable types are given only to ordinary relaxations, and only for the user's
        // variables, so the array has app_n entries and not subN.
        if (!node->isFeasPump && !node->isMpec && !node->isFeasNLP && ctx->app_xType != nullptr) {
            allocIntArray(child, &child->mipVarTypes, atLeastOne(ctx->app_n));
            std::copy(ctx->app_xType, ctx->app_xType + ctx->app_n, child->mipVarTypes);
        }
        // Pump and MPEC children, and those below the root, have these requests cleared.
        const bool keepRequests = node->parent == nullptr && !node->isFeasPump && !node->isMpec;
        child->nlpMirRequested = keepRequests ? ctx->nlpMirRequested : 0;
        child->liftProjectRequested = keepRequests ? ctx->liftProjectRequested : 0;
    }
    // Runs for reused children too, because the remaining time and the strong-branching limits
    // change from one solve to the next.
    setChildOptions(ctx, child, node, subN, subM, isRoot);
    printBanner(child);
    // A reused child already has its callbacks and arrays; going on would allocate the arrays a
    // second time.
    if (node->reuseSubproblem == 1) return 1;

    if (!ctx->isNewApi) {
        int rc = 0;
        // Whichever width the user registered, the child gets the 64-bit forwarder. A callback the
        // user did not give is not registered, so the child is not promised a derivative nobody
        // can compute.
        if (parentHasFunction(ctx)) rc = ZLV_set_func_callback64(child, minlpCallbackFC);
        if (rc == 0 && parentHasGradient(ctx)) rc = ZLV_set_grad_callback64(child, minlpCallbackGA);
        if (rc == 0 && parentHasHessian(ctx)) rc = ZLV_set_hess_callback64(child, minlpCallbackH);
        if (rc != 0) return 0;
    }
    allocDoubleArray(ctx, &node->subX, atLeastOne(subN));
    // Holds subM row multipliers followed by subN variable multipliers, the layout
    // NODEsolveRelaxation relies on when it copies them back.
    allocDoubleArray(ctx, &node->subLambda, atLeastOne(static_cast<int64_t>(subN) + subM));
    if (subM > 0) allocDoubleArray(ctx, &node->subC, static_cast<uint64_t>(subM));
    allocDoubleArray(ctx, &node->subObjGrad, atLeastOne(subN));
    if (subNnzJ > 0) allocDoubleArray(ctx, &node->subJac, static_cast<uint64_t>(subNnzJ));
    if (subNnzH > 0) allocDoubleArray(ctx, &node->subHess, static_cast<uint64_t>(subNnzH));
    allocDoubleArray(ctx, &node->subHessVec, atLeastOne(subN));
    // These two have the user's sizes, not the child's. NODEloadLayout hands them to the record
    // for the evaluations of every kind but HQG.
    allocDoubleArray(ctx, &node->userX, atLeastOne(ctx->app_n));
    allocDoubleArray(ctx, &node->userLambda, atLeastOne(static_cast<int64_t>(ctx->app_m) + ctx->app_n));
    if (node->isFeasPump) allocDoubleArray(ctx, &node->pumpTarget, atLeastOne(ctx->app_n));
    return 1;
}

// Loads the problem first, then the user's optional data, which needs a child of known size. It
// returns the status of the first call that fails, else 0.
int NODEinitLegacyProblem(ZLV_context *ctx, ZLV_context *child, int32_t subN, int objGoal, int objType,
                          double *xLo, double *xUp, int32_t subM, int32_t *cType, double *cLo, double *cUp,
                          int64_t subNnzJ, int32_t *jacIndexVars, int32_t *jacIndexCons, int64_t subNnzH,
                          int32_t *hessIndexRows, int32_t *hessIndexCols, double *x0, double *lambda0)
{
    int rc = ZLV_init_problem64(child, subN, objGoal, objType, xLo, xUp, subM, cType, cLo, cUp, subNnzJ,
                                jacIndexVars, jacIndexCons, subNnzH, hessIndexRows, hessIndexCols, x0, lambda0);
    if (rc != 0) return rc;
    return copyLegacyExtras(ctx, child, subN, subM);
}

// subN, subM and subNnzJ must be set before this call, including the rows and elements counted by
// NODEcountGubRows.
void NODEallocLayout(ZLV_context *ctx, NodeSubLayout *L)
{
    allocDoubleArray(ctx, &L->xLo.data, atLeastOne(L->subN));
    allocDoubleArray(ctx, &L->xUp.data, atLeastOne(L->subN));
    allocIntArray(ctx, &L->cType.data, atLeastOne(L->subM));
    allocDoubleArray(ctx, &L->cLo.data, atLeastOne(L->subM));
    allocDoubleArray(ctx, &L->cUp.data, atLeastOne(L->subM));
    allocIntArray(ctx, &L->jacRow.data, atLeastOne(L->subNnzJ));
    allocIntArray(ctx, &L->jacCol.data, atLeastOne(L->subNnzJ));
    allocDoubleArray(ctx, &L->jacVal.data, atLeastOne(L->subNnzJ));
    allocDoubleArray(ctx, &L->x0.data, atLeastOne(L->subN));
    allocDoubleArray(ctx, &L->lambda0.data, atLeastOne(static_cast<int64_t>(L->subN) + L->subM));
}

// Counts what the GUB branchings from this node up to the root will add. Two such branchings with
// 3 + 2 and 1 + 4 variables give 4 rows and 10 elements. The walk and its test must match
// NODEappendGubRows, or the arrays sized from these counts will not fit.
void NODEcountGubRows(const MINLP_node *node, int32_t *rows, int64_t *elems)
{
    *rows = 0;
    *elems = 0;
    for (const MINLP_node *p = node; p != nullptr; p = p->parent) {
        if (p->nBranchDecType != 2) continue;
        *rows += 2;
        *elems += p->gubNumZero + p->gubNumOne;
    }
}

// Writes two equality rows per GUB branching on the path to the root: the variables of the zero
// set sum to 0, those of the one set sum to 1. The caller must have allocated the layout and
// filled the user's rows already, since their bounds may be changed below.
void NODEappendGubRows(const MINLP_node *node, int32_t rowOffset, int64_t elemOffset, NodeSubLayout *L)
{
    int32_t row = rowOffset;
    int64_t at = elemOffset;
    for (const MINLP_node *p = node; p != nullptr; p = p->parent) {
        if (p->nBranchDecType != 2) continue;
        const int32_t *sides[2] = {p->gubZeroVars, p->gubOneVars};
        const int32_t counts[2] = {p->gubNumZero, p->gubNumOne};
        // Row and element positions run on across branchings. From row 6 and element 20, a zero
        // set of 2 and a one set of 3 fill row 6 with elements 20-21 and row 7 with 22-24; the
        // next branching starts at row 8 and element 25. An empty set still takes its row.
        for (int s = 0; s < 2; ++s, ++row) {
            L->cType[row] = 1;
            L->cLo[row] = s == 0 ? 0.0 : 1.0;
            L->cUp[row] = s == 0 ? 0.0 : 1.0;
            for (int32_t k = 0; k < counts[s]; ++k, ++at) {
                L->jacRow[at] = row;
                L->jacCol[at] = sides[s][k];
                L->jacVal[at] = 1.0;
            }
        }
        /* The two rows take the place of the GUB's own constraint. Its row
         * stays in the child, free, with the user's value: both routes can
         * then report it alike, and no dependent equality is left behind. */
        if (node->isNLP == 1 && p->gubCon >= 0 && p->gubCon < L->userRows) {
            // Infinite bounds free the row without removing it, so row numbers and Jacobian
            // entries already written stay valid.
            L->cLo[p->gubCon] = -DBL_MAX;
            L->cUp[p->gubCon] = DBL_MAX;
        }
    }
}

// Puts the layout into the child by the parent's route and then completes the record its
// evaluations read. It returns 1 on success or the route's error code, in which case the record is
// left as it was.
int NODEloadLayout(ZLV_context *ctx, MINLP_node *node, NodeSubLayout *L)
{
    const int result = ctx->isNewApi ? loadModelRoute(ctx, node, L) : loadLegacyRoute(ctx, node, L);
    if (result != 1) return result;
    ZLV_context *child = node->subCtx;
    child->threadsInitialized = 1;
    // With forward differences the child is also told the bounds from before branching. A variable
    // the user bounded by [0, 10] and the node fixed at [3, 3] is passed here as [0, 10]; added
    // variables keep their layout bounds.
    if (parentUsesForwardDifferences(ctx)) {
        NodeScratch<double> lo, up;
        allocDoubleArray(ctx, &lo.data, atLeastOne(L->subN));
        allocDoubleArray(ctx, &up.data, atLeastOne(L->subN));
        std::copy(L->xLo.data, L->xLo.data + L->subN, lo.data);
        std::copy(L->xUp.data, L->xUp.data + L->subN, up.data);
        // The smaller count keeps both copies inside the scratch arrays when the child has fewer
        // variables than the user's problem.
        const int32_t n = std::min(ctx->app_n, L->subN);
        std::copy(ctx->app_xLoBnds, ctx->app_xLoBnds + n, lo.data);
        std::copy(ctx->app_xUpBnds, ctx->app_xUpBnds + n, up.data);
        setOriginalBounds(child, lo.data, up.data);
    }
    MINLP_subproblem_record *rec = node->subRecord;
    rec->numGubRows = L->numGubRows;
    rec->numGubElems = L->numGubElems;
    *rec->storeB = L->storeB;
    // An HQG child takes its data from storeA; the other kinds evaluate through the user-sized
    // work arrays of the node.
    if (L->kind == NODE_SUB_HQG) {
        *rec->storeA = L->storeA;
    } else {
        rec->parentCtx = ctx;
        rec->userX = node->userX;
        rec->userLambda = node->userLambda;
    }
    // The record shares the node's array and does not copy it, so later changes to the target are
    // seen by the evaluations.
    if (L->kind == NODE_SUB_PUMP) rec->pumpTarget = node->pumpTarget;
    return 1;
}

// Gives an already loaded child new bounds and, if present, a new starting point, without
// rebuilding the problem. lo and up must have entries for all the child's variables. It returns 1
// on success and a negative code otherwise.
int NODErestartChild(ZLV_context *ctx, MINLP_node *node, const double *lo, const double *up, const double *x0,
                     const double *lambda0, int32_t subN, int32_t subM, const MINLP_node *fromStatuses)
{
    (void)ctx;
    ZLV_context *child = node->subCtx;
    int rc = 0;
    if (child->isNewApi) {
        // Null starting values are skipped on this route, so the child keeps those it has. The
        // multipliers are split at subM, as in loadModelRoute.
        if (x0 != nullptr) rc = ZV_set_var_primal_init_values_all(child, x0);
        if (rc == 0 && lambda0 != nullptr && subM > 0) rc = ZV_set_con_dual_init_values_all(child, lambda0);
        if (rc == 0 && lambda0 != nullptr) rc = ZV_set_var_dual_init_values_all(child, lambda0 + subM);
        if (rc == 0) rc = ZV_set_var_lobnds_all(child, lo);
        if (rc == 0) rc = ZV_set_var_upbnds_all(child, up);
    } else {
        rc = ZLV_restart(child, const_cast<double *>(x0), const_cast<double *>(lambda0));
        if (rc == 0) rc = ZLV_chgvarbnds(child, const_cast<double *>(lo), const_cast<double *>(up));
    }
    if (rc != 0) return ZLV_RC_INTERNAL_ERROR;
    setRestartMode(child, 2);
    // Statuses are optional: without a stored relaxation the restart is already complete.
    if (fromStatuses == nullptr || !fromStatuses->hasRelaxation || fromStatuses->relaxVarStatus == nullptr) return 1;
    int last = 0;
    // Copies only the part both problems share. If the earlier relaxation had 5 rows and this
    // child has 7, rows 0-4 receive a status and the two added rows receive none.
    for (int32_t j = 0; j < std::min(subN, fromStatuses->relaxNumVars); ++j)
        last = ZLV_setVarStatus(child, j, fromStatuses->relaxVarStatus[j]);
    for (int32_t i = 0; i < std::min(subM, fromStatuses->relaxNumCons); ++i)
        last = ZLV_setConStatus(child, i, fromStatuses->relaxConStatus[i]);
    return last < 0 ? last : 1;
}
