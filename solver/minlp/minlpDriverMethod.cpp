/* minlpDriverMethod.cpp -- the set-up (state 8) and the run (state 9) of
 * the classic tree methods in MINLPrun, and the release of what they own. */
#include "context/zlvOutput.h"
#include "minlp/minlpBb.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpDriverStates.h"
#include "minlp/minlpHeuristic.h"
#include "minlp/minlpHqg.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpNode.h"
#include "minlp/minlpPseudo.h"
#include "minlp/minlpTree.h"

namespace {

// Copies the global pool's three cut counts onto the root; a root without a pool keeps the counts
// it has.
void recordRootCounts(MINLP_node *root)
{
    MINLP_cut_pool *pool = NODEgetGlobalCutPool(root);
    if (pool == nullptr) return;
    NODEsetNumGlobalCuts(root, poolGetNumGlobalCuts(pool));
    NODEsetNumPoolCuts(root, poolGetNumCuts(pool));
    NODEsetNumLocalCuts(root, poolGetNumLocalCuts(pool));
}

} // namespace

// Creates one of the two method records; MINLPrunTreeMethod later picks the method by testing
// which pointer is set.
int MINLPsetupTreeMethod(MINLP_solver_record *rec, const MINLP_run_args *a)
{
    ZLV_context *ctx = rec->ctx;
    MINLP_node *root = rec->rootNode;
    if (ctx->mip_method == 4) {
        printMessage(ctx, "Zelvio using Branch and Bound method.\n");
        rec->bb = BBcreate(ctx, rec->debugLevel, rec->debugFile, rec, rec->tree, rec->pseudoCosts, rec->rootStore,
                           rec->xLo, rec->xUp);
        // The root cut loop allocates the knapsack work space and separates by itself, so both are
        // done here only if it was skipped.
        if (!rec->rootCutLoopRan) {
            BBallocKnapsackWork(ctx);
            MINLPseparateAtRoot(rec);
        }
        recordRootCounts(root);
    } else {
        printMessage(ctx, "Zelvio using Hybrid QG method.\n");
        rec->hqg = HQGcreate(ctx, rec->debugLevel, rec->debugFile, rec, rec->tree, rec->pseudoCosts, rec->rootStore,
                             rec->xLo, rec->xUp);
    }
    MINLPprintHeader(ctx, ctx->mip_outlevel);
    *a->obj = NODEgetBound(root);
    // The start heuristics may have left their own point and objective in the caller's arrays, so
    // both go back to the root relaxation before the first node line is printed.
    NODEgetRelaxationX(root, a->x);
    MINLPprintNodeLine(rec, ctx->mip_outlevel, MINLPcountFractionalIntVars(ctx, a->x), *a->obj);
    rec->state = MINLP_STATE_RUNNING;
    return 0;
}

int MINLPrunTreeMethod(MINLP_solver_record *rec, const MINLP_run_args *a)
{
    int rc;
    if (rec->bb != nullptr) {
        rc = BBrun(rec->bb, a->x, a->lambda, a->evalStatus, a->obj, a->c, a->objGrad, a->jac, a->hess, a->hessVector,
                   a->userParams);
    } else if (rec->hqg != nullptr) {
        rc = HQGrun(rec->hqg, a->x, a->lambda, a->evalStatus, a->obj, a->c, a->objGrad, a->jac, a->hess,
                    a->hessVector, a->userParams);
    } else {
        printMessage(rec->ctx, "*** Reached unknown state %d  <MINLPrun>.\n", rec->state);
        rec->state = MINLP_STATE_FAILED;
        return ZLV_RC_INTERNAL_ERROR;
    }
    // The dump is written only for a code of zero or below; a positive code passes straight
    // through.
    if (rec->debugLevel == 1 && rec->debugFile != nullptr && rc <= 0)
        TREEdump(rec->debugFile, rec->tree, "Finished optimizing");
    return rc;
}

// bb and hqg were handed the tree and the pseudo-costs at creation, so they are released first.
// rootNode came from TREEgetRoot and is only cleared, once its tree is gone.
void MINLPfreeTreeMethods(MINLP_solver_record *rec)
{
    BBfree(rec->bb);
    rec->bb = nullptr;
    HQGfree(rec->hqg);
    rec->hqg = nullptr;
    if (rec->heuristic != nullptr) HEURfree(rec->heuristic, rec->cutsActive);
    rec->heuristic = nullptr;
    PSEUDOfree(rec->pseudoCosts);
    rec->pseudoCosts = nullptr;
    if (rec->tree != nullptr) TREEfree(rec->tree, rec->cutsActive);
    rec->tree = nullptr;
    rec->rootNode = nullptr;
}

// The bound only moves up: with xLo at 2, a value of 1 changes nothing and 3 raises it to 3.
void MINLPtightenLower(MINLP_solver_record *rec, int32_t var, double value)
{
    if (value > rec->xLo[var]) rec->xLo[var] = value;
}

// The bound only moves down: with xUp at 5, a value of 6 changes nothing and 4 lowers it to 4.
void MINLPtightenUpper(MINLP_solver_record *rec, int32_t var, double value)
{
    if (value < rec->xUp[var]) rec->xUp[var] = value;
}
