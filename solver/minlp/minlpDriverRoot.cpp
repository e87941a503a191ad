/* minlpDriverRoot.cpp -- the root of the classic tree in MINLPrun: the tree
 * and the root subproblem (state 3), the root relaxation with the root
 * cutting-plane loop (state 4), an integral root (states 5 and 6) and the
 * start heuristics (state 7). */
#include <cfloat>
#include <cstdio>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvVector.h"
#include "minlp/minlpBb.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpDriverStates.h"
#include "minlp/minlpHeuristic.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpNode.h"
#include "minlp/minlpPseudo.h"
#include "minlp/minlpTree.h"

namespace {

// Timer slots that mipTimeIsUp compares with the CPU and wall clock limits; they are separate from
// the debug slots 24 to 32.
constexpr int kMipCpuTimer = 2;
constexpr int kMipWallTimer = 23;
// rootCutLoop tests its counter after raising it, so k reaches 22 at the end of round 21 and the
// loop stops there.
constexpr int kMaxRootCutRounds = 21;

bool oneOf(int32_t v, int32_t a, int32_t b) { return v == a || v == b; }
bool inRange(int r, int lo, int hi) { return r >= lo && r <= hi; }

// The instance may have no timers, in which case starting and stopping a slot do nothing.
void startSlot(ZLV_context *ctx, int slot)
{
    if (ctx->timers != nullptr) startTimer(ctx->timers, slot);
}
void stopSlot(ZLV_context *ctx, int slot)
{
    if (ctx->timers != nullptr) stopTimer(ctx->timers, slot);
}

// Guards the writes to debugFile. Printed messages and timers test debugLevel alone, since they
// need no file.
bool debugOn(const MINLP_solver_record *rec) { return rec->debugLevel == 1 && rec->debugFile != nullptr; }

// With subproblem reuse on, the root's child instance is kept for later solves, so it is freed
// here only when reuse is off.
void releaseRootChild(MINLP_solver_record *rec, MINLP_node *root)
{
    if (!rec->reuseSubproblems) NODEfreeSubproblem(root);
}

/* Sum of the cuts found by the five families. */
int32_t cutsFound(const ZLV_context *ctx)
{
    int32_t total = 0;
    for (int f = 0; f < MINLP_NUM_CUT_FAMILIES; ++f) total += ctx->cutStats[f].cutsAdded;
    return total;
}

// Writes to debugFile without a test, so callers must have checked debugOn first.
void writeFamilyLines(const MINLP_solver_record *rec)
{
    const MINLP_cut_stats *s = rec->ctx->cutStats;
    FILE *f = rec->debugFile;
    fprintf(f, "\t# of knapsack cuts                = %8d\n", s[MINLP_FAMILY_KNAPSACK].cutsAdded);
    fprintf(f, "\t# of zerohalf cuts                = %8d\n", s[MINLP_FAMILY_ZEROHALF].cutsAdded);
    fprintf(f, "\t# of clique cuts                  = %8d\n", s[MINLP_FAMILY_CLIQUE].cutsAdded);
    fprintf(f, "\t# of mixed integer rounding cuts  = %8d\n", s[MINLP_FAMILY_MIR].cutsAdded);
    fprintf(f, "\t# of lift and project cuts        = %8d\n", s[MINLP_FAMILY_LIFTPROJECT].cutsAdded);
    fflush(f);
}

/* The root store's rows go into the root's global pool, so that every node
 * starts from them; a row already there keeps the tighter upper bound. */
void importRootStore(MINLP_solver_record *rec, MINLP_node *root)
{
    ZLV_context *ctx = rec->ctx;
    MINLP_cut_pool *pool = NODEgetGlobalCutPool(root);
    // Without a pool there is nowhere to keep cuts, so all five cut families are switched off for
    // this instance, not just the import skipped.
    if (pool == nullptr) {
        ctx->mip_knapsack = 0;
        ctx->mip_zerohalf = 0;
        ctx->mip_mir = 0;
        ctx->mip_clique = 0;
        ctx->mip_liftproject = 0;
        return;
    }
    MINLP_linear_store *store = rec->rootStore;
    MINLP_row_descriptor *d = LINCONSgetFirstRow(store);
    while (d != nullptr) {
        // Removed rows stay linked in the store, so they are passed over here and the walk still
        // goes on through their next index.
        if (!LINCONSrowIsRemoved(d)) {
            const int64_t row = LINCONSrowGetIndex(d);
            const int32_t len = LINCONSrowGetLength(d);
            // Column indices and coefficients have separate start offsets in the store, while the
            // bounds are indexed by the row number itself.
            const int32_t *cols = LINCONSgetColIndices(store) + LINCONSrowGetColStart(d);
            const double *coefs = LINCONSgetCoefs(store) + LINCONSrowGetCoefStart(d);
            const double lo = LINCONSgetLowerBounds(store)[row], up = LINCONSgetUpperBounds(store)[row];
            const int64_t key = LINCONSrowGetHashKey(d);
            int32_t isNew = 0, isTighter = 0, index = -1;
            // The lookup compares the row with the pool through its hash key. It reports either a
            // new row or the index of the equal cut, plus whether this row's bound is tighter.
            NODEfindEqualCut(pool, ctx->app_n, &isNew, &isTighter, &index, len, lo, up, cols, coefs, key);
            if (isNew) {
                int32_t slot = -1;
                // The slot from the hash insert is needed by the calls after it, so the chain
                // stops at the first failure. A failed row is reported and left out, and the
                // import carries on with the next one.
                if (poolAddCutToHash(pool, &slot, key) != 0 || slot < 0 ||
                    poolSetCutRow(pool, len, slot, cols, coefs, lo, up) != 0) {
                    printMessage(ctx, "Error when adding linear structure to cut %d in root node pool of generated cuts.\n",
                                 slot);
                } else {
                    poolSetCutScope(pool, slot, 2);
                }
            } else if (isTighter && index >= 0) {
                poolSetCutUpperBound(pool, index, up);
            }
        }
        // A negative next index marks the end of the list.
        const int32_t next = LINCONSrowGetNext(d);
        d = next >= 0 ? LINCONSgetRow(store, next) : nullptr;
    }
}

/* An integral, feasible start point is the first incumbent; its
 * fixed-integer problem may improve it. Returns 0, or the code that ends
 * the run. */
int startPointIncumbent(MINLP_solver_record *rec, MINLP_node *root, const MINLP_run_args *a)
{
    ZLV_context *ctx = rec->ctx;
    double feasErr = 0.0;
    // A start point that is fractional or violates a bound or constraint is no error: the run
    // simply begins without an incumbent.
    if (!MINLPisIntegerFeasible(rec, a->x, a->c, &feasErr)) return 0;
    // The point is recorded before its fixed-integer problem is tried, so a failure there still
    // leaves an incumbent. No solve has measured the other three errors yet, so they are passed as
    // DBL_MAX.
    MINLPacceptIncumbent(rec, a->x, a->lambda, a->c, *a->obj, feasErr, DBL_MAX, DBL_MAX, DBL_MAX);
    NodeIntValues values(ctx);
    MINLProundIntegers(ctx, a->x, values.data);
    int rc = MINLPcountSolve(rec, "Initial point MINLP(y_k)");
    if (rc != 0) return rc;
    rc = NODEinitAppFixedInt(ctx, rec->rootStore, rec->xLo, rec->xUp, values.data, root);
    if (rc < 0) {
        if (rec->debugLevel == 1) printMessage(ctx, "ERROR: NODEinitAppFixedInt failed at initial point.\n");
        return rc;
    }
    double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
    rc = MINLPsolveBookedNode(rec, root, a->x, a->lambda, a->evalStatus, a->obj, a->c, a->userParams, &absFeas,
                              &relFeas, &absOpt, &relOpt);
    // Only codes from -199 to 0 count as a usable solution. Other results are dropped and the
    // function still returns 0, because the start point is already recorded.
    if (inRange(rc, -199, 0)) MINLPacceptIncumbent(rec, a->x, a->lambda, a->c, *a->obj, absFeas, relFeas, absOpt, relOpt);
    // The root's child instance held the fixed-integer problem; it is released so that setUpTree
    // can build the relaxation on the same node.
    NODEfreeSubproblem(root);
    return 0;
}

/* State 3. */
int setUpTree(MINLP_solver_record *rec, const MINLP_run_args *a)
{
    ZLV_context *ctx = rec->ctx;
    rec->tree = TREEcreate(ctx, ctx->mip_selectrule, rec->debugLevel, rec->debugFile, ctx->objGoal, ctx->mip_outsub,
                           rec->reuseSubproblems, rec->isLinear, rec->cutsActive);
    MINLP_node *root = TREEgetRoot(rec->tree);
    rec->rootNode = root;
    // The root store is imported only when the knapsack, zero-half or clique setting is 1 or 3;
    // the MIR and lift-and-project settings do not trigger it.
    if (oneOf(ctx->mip_knapsack, 1, 3) || oneOf(ctx->mip_zerohalf, 1, 3) || oneOf(ctx->mip_clique, 1, 3))
        importRootStore(rec, root);

    int rc = startPointIncumbent(rec, root, a);
    if (rc != 0) {
        rec->state = MINLP_STATE_FINISHED;
        return rc;
    }
    // Pseudo-costs exist only for branching rules 2 and 3, so the pointer stays as it was for the
    // others. Their values are filled in after the root is solved.
    if (oneOf(ctx->mip_branchrule, 2, 3)) rec->pseudoCosts = PSEUDOcreate(ctx);

    // The solve is counted before the subproblem is built, and a nonzero answer ends the run
    // before any work is spent on the root.
    rc = MINLPcountSolve(rec, "Root MINLP-R");
    if (rc != 0) {
        rec->state = MINLP_STATE_FINISHED;
        return rc;
    }
    rc = NODEinitAppRelaxation(ctx, rec->rootStore, rec->xLo, rec->xUp, root, rec->cutsActive);
    if (rc < 0) {
        if (rec->debugLevel == 1) printMessage(ctx, "ERROR: NODEinitAppRelaxation failed at root.\n");
        rec->state = MINLP_STATE_FAILED;
        return rc;
    }
    // This has to follow the set-up of the relaxation, since the subproblem being saved is the one
    // just built on the root.
    if (rec->reuseSubproblems) TREEsaveRootSubproblem(root, rec->tree);
    rec->numNodes++;
    printMessage(ctx, "Zelvio solving root node relaxation\n");
    // These timers are started here and stopped in solveRootRelaxation, so they cover all calls
    // that the root solve takes.
    if (rec->debugLevel == 1) {
        startSlot(ctx, MINLP_TIMER_SUBPROBLEMS);
        startSlot(ctx, MINLP_TIMER_ROOT);
    }
    rec->state = MINLP_STATE_ROOT_SOLVE;
    return 1;
}

// Result of the root solve over all cut rounds: the iterations and evaluation time add up, while
// the status and the four error measures are those of the latest solve.
struct RootSolve {
    int status = 0;
    int32_t lpIters = 0;
    float evalTime = 0.0f;
    double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
};

void solveRoot(MINLP_solver_record *rec, MINLP_node *root, const MINLP_run_args *a, RootSolve *s)
{
    int32_t iters = 0;
    float evalTime = 0.0f;
    s->status = NODEsolveRelaxation(root, a->x, a->lambda, a->evalStatus, a->obj, a->c, a->userParams, &iters,
                                    &s->absFeas, &s->relFeas, &s->absOpt, &s->relOpt, &evalTime);
    s->lpIters += iters;
    s->evalTime += evalTime;
    const int32_t n = rec->ctx->app_n;
    // rootX is overwritten after each solve, whatever its status, so it ends up with the point
    // from the last round. stopAtFirstPoint reads it once a->x holds an integer point.
    for (int32_t j = 0; j < n; ++j) rec->rootX[j] = a->x[j];
}

void recordRootCutCounts(MINLP_node *root)
{
    MINLP_cut_pool *pool = NODEgetGlobalCutPool(root);
    if (pool == nullptr) return;
    NODEsetNumGlobalCuts(root, poolGetNumGlobalCuts(pool));
    NODEsetNumPoolCuts(root, poolGetNumCuts(pool));
    NODEsetNumLocalCuts(root, poolGetNumLocalCuts(pool));
}

/* The root cutting-plane loop: re-solve the root with the cuts of each
 * round while rounds find cuts, at most 21 times. */
void rootCutLoop(MINLP_solver_record *rec, MINLP_node *root, const MINLP_run_args *a, RootSolve *s)
{
    ZLV_context *ctx = rec->ctx;
    printMessage(ctx, "Zelvio performing root node cutting plane algorithm\n");
    // The work space must exist before the first separation; MINLPsetupTreeMethod skips this
    // allocation when the loop has run.
    BBallocKnapsackWork(ctx);
    MINLPseparateAtRoot(rec);
    int32_t found = cutsFound(ctx);
    MINLP_cut_pool *pool = NODEgetGlobalCutPool(root);
    if (debugOn(rec)) {
        fprintf(rec->debugFile, "Launching root cutting plane. obj = %e\n", *a->obj);
        fprintf(rec->debugFile, "\tInitial # global cuts = %i.\n", pool != nullptr ? poolGetNumGlobalCuts(pool) : 0);
        fprintf(rec->debugFile, "\tInitial # gen cuts = %i.\n", pool != nullptr ? poolGetNumCuts(pool) : 0);
        fprintf(rec->debugFile, "\tInitial # local cuts = %i.\n", pool != nullptr ? poolGetNumLocalCuts(pool) : 0);
        writeFamilyLines(rec);
    }
    // Without a cut there is nothing to re-solve with, and after a nonzero status there is no
    // clean solution to build on. The caller then goes on with the status of the first solve.
    if (found < 1 || s->status != 0) {
        if (debugOn(rec)) {
            fprintf(rec->debugFile,
                    "Root cutting plane has not been launched. %i cuts deduced from root node relaxation (return code=%i)\n",
                    found, s->status);
            fflush(rec->debugFile);
        }
        printMessage(ctx, "Root node cutting plane deduced %i cuts in %i iterations\n", found, 0);
        return;
    }
    int32_t k = 1, foundNow = found;
    for (;;) {
        const double previous = *a->obj;
        MINLPseparateAtRoot(rec);
        /* NLP-based cuts come from the first root solve only. */
        ctx->nlpMirRequested = 0;
        ctx->liftProjectRequested = 0;
        // The relaxation is rebuilt each round so that it takes in the cuts now in the root's
        // pool. A failure here becomes the root's status, which solveRootRelaxation then sorts
        // like a solve result.
        const int rc = NODEinitAppRelaxation(ctx, rec->rootStore, rec->xLo, rec->xUp, root, rec->cutsActive);
        if (rc < 0) {
            s->status = rc;
            break;
        }
        solveRoot(rec, root, a, s);
        foundNow = cutsFound(ctx);
        if (debugOn(rec)) {
            fprintf(rec->debugFile, "Iteration %i obj = %e, improvement = %e, \n", k, *a->obj, *a->obj - previous);
            fprintf(rec->debugFile, "\t# cuts = %i.\n", foundNow);
            writeFamilyLines(rec);
        }
        k += 1;
        // Any nonzero status ends the rounds, even one from -199 to -1 that solveRootRelaxation
        // still accepts as a solution.
        if (s->status != 0) {
            if (debugOn(rec)) {
                fprintf(rec->debugFile,
                        "Root cutting plane stopped at iteration %i from non-zero return code from relaxation (%i)\n", k,
                        s->status);
                fflush(rec->debugFile);
            }
            break;
        }
        // Stops when the total did not grow. With 12 cuts before the round and 15 after, the
        // difference is 3 and another round follows; with 15 and 15 it ends.
        if (foundNow - found <= 0 || k > kMaxRootCutRounds) break;
        found = foundNow;
    }
    // k starts at 1 and rises after each solve, so k - 1 is the number of completed rounds: after
    // three solves k is 4 and 3 is printed.
    printMessage(ctx, "Root node cutting plane deduced %i cuts in %i iterations\n", foundNow, k - 1);
}

/* State 4. */
int solveRootRelaxation(MINLP_solver_record *rec, const MINLP_run_args *a)
{
    ZLV_context *ctx = rec->ctx;
    MINLP_node *root = rec->rootNode;
    RootSolve s;
    solveRoot(rec, root, a, &s);
    // The flag tells MINLPsetupTreeMethod whether separation was already done. It is set even if
    // the loop then finds no cuts.
    rec->rootCutLoopRan = 0;
    // Knapsack settings above 1 allow the loop only with method 4: a setting of 2 runs it under
    // Branch and Bound but not under the hybrid method.
    if (oneOf(ctx->mip_cutting_plane, 1, 2) && (ctx->mip_knapsack <= 1 || ctx->mip_method == 4)) {
        rec->rootCutLoopRan = 1;
        rootCutLoop(rec, root, a, &s);
    }
    const int r = s.status;
    // All rounds are booked as one node solve, with their summed iterations and time but the last
    // objective and status.
    MINLPbookNodeSolve(r, rec, root, s.lpIters, *a->obj, s.evalTime);
    // A positive code leaves the state at the root solve and the timers running, so that they are
    // stopped once, when the solve ends.
    if (rec->debugLevel == 1 && r <= 0) {
        stopSlot(ctx, MINLP_TIMER_SUBPROBLEMS);
        stopSlot(ctx, MINLP_TIMER_ROOT);
    }
    // The root still joins the tree, but neither a solution nor a bound is stored from this solve.
    // A code of -410, for example, goes on to the start heuristics.
    if (inRange(r, -499, -400)) {
        TREEaddActiveNode(root, rec->tree);
        rec->state = MINLP_STATE_HEURISTICS;
        return 1;
    }
    if (inRange(r, -299, -200)) {
        // For a convex problem an infeasible relaxation proves that no integer point exists
        // either, so the run ends with that code.
        if (rec->isConvex) {
            releaseRootChild(rec, root);
            rec->state = MINLP_STATE_FINISHED;
            return r;
        }
        /* A non-convex relaxation may be wrong about infeasibility. */
        TREEaddActiveNode(root, rec->tree);
        rec->state = MINLP_STATE_HEURISTICS;
        return 1;
    }
    if (inRange(r, -199, 0)) {
        // The solution and bound are stored before the root joins the active nodes.
        // MINLPsetupTreeMethod later reads both back from the node.
        NODEstoreRelaxation(a->x, root, *a->obj);
        NODEsetBound(root, *a->obj);
        TREEaddActiveNode(root, rec->tree);
        if (oneOf(ctx->mip_branchrule, 2, 3) && rec->pseudoCosts != nullptr) PSEUDOinit(a->objGrad, rec->pseudoCosts);
        // With no fractional integer variable the root already solves the relaxation in integers,
        // so only its fixed-integer problem remains; otherwise the search goes on to the
        // heuristics.
        rec->state = MINLPcountFractionalIntVars(ctx, a->x) == 0 ? MINLP_STATE_ROOT_FIXED_SETUP : MINLP_STATE_HEURISTICS;
        return 1;
    }
    // The state is left unchanged, so the next call comes back to the root solve.
    if (r > 0) return r;
    // What remains are codes from -399 to -300 and those below -499; they end the run without a
    // tree search.
    releaseRootChild(rec, root);
    rec->state = MINLP_STATE_FINISHED;
    return r;
}

/* States 5 and 6: the root relaxation is integral; its fixed-integer
 * problem ends the solve. */
int solveIntegralRoot(MINLP_solver_record *rec, const MINLP_run_args *a)
{
    ZLV_context *ctx = rec->ctx;
    MINLP_node *root = rec->rootNode;
    // The set-up runs once. If the solve returns a positive code, the state stays at the solve
    // step and the next call skips this block, so a->x is not rounded again.
    if (rec->state == MINLP_STATE_ROOT_FIXED_SETUP) {
        NodeIntValues values(ctx);
        // a->x still holds the relaxation's solution here. It has to be rounded before the solve
        // below, which writes its own point into the same array.
        MINLProundIntegers(ctx, a->x, values.data);
        int rc = MINLPcountSolve(rec, "Root MINLP(y_k)");
        if (rc != 0) {
            rec->state = MINLP_STATE_FINISHED;
            return rc;
        }
        if (rec->reuseSubproblems) NODEsetSubproblemReuse(root, 1);
        rc = NODEinitAppFixedInt(ctx, rec->rootStore, rec->xLo, rec->xUp, values.data, root);
        if (rc < 0) {
            if (rec->debugLevel == 1) printMessage(ctx, "ERROR: NODEinitAppFixedInt failed at root.\n");
            rec->state = MINLP_STATE_FINISHED;
            return rc;
        }
        if (rec->debugLevel == 1) {
            startSlot(ctx, MINLP_TIMER_SUBPROBLEMS);
            startSlot(ctx, MINLP_TIMER_FIXED_INT);
        }
        rec->state = MINLP_STATE_ROOT_FIXED_SOLVE;
    }
    double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
    const int rc = MINLPsolveBookedNode(rec, root, a->x, a->lambda, a->evalStatus, a->obj, a->c, a->userParams,
                                        &absFeas, &relFeas, &absOpt, &relOpt);
    if (rec->debugLevel == 1 && rc <= 0) {
        stopSlot(ctx, MINLP_TIMER_SUBPROBLEMS);
        stopSlot(ctx, MINLP_TIMER_FIXED_INT);
    }
    // Any code from -199 to 0 is reported to the caller as 0: a result of -100 still records the
    // incumbent and ends the run as solved.
    if (inRange(rc, -199, 0)) {
        MINLPacceptIncumbent(rec, a->x, a->lambda, a->c, *a->obj, absFeas, relFeas, absOpt, relOpt);
        MINLPprintHeader(ctx, ctx->mip_outlevel);
        // The bound printed beside the incumbent is the one stored from the root relaxation, not
        // the fixed-integer objective.
        MINLPprintFinalLine(rec, ctx->mip_outlevel, NODEgetBound(root));
        releaseRootChild(rec, root);
        rec->state = MINLP_STATE_FINISHED;
        return 0;
    }
    // The child instance and the state are kept so that the next call resumes this solve.
    if (rc > 0) return rc;
    releaseRootChild(rec, root);
    rec->state = MINLP_STATE_FINISHED;
    return rc;
}

/* Ends the run at the first integer feasible point (mip_terminate 1). */
int stopAtFirstPoint(MINLP_solver_record *rec, const MINLP_run_args *a)
{
    ZLV_context *ctx = rec->ctx;
    MINLPprintHeader(ctx, ctx->mip_outlevel);
    // The fractional count is taken from rootX because a->x now holds the integer point, which
    // would not describe the relaxation.
    MINLPprintNodeLine(rec, ctx->mip_outlevel, MINLPcountFractionalIntVars(ctx, rec->rootX),
                       NODEgetBound(rec->rootNode));
    (void)a;
    rec->state = MINLP_STATE_FINISHED;
    return MINLP_RC_FIRST_FEASIBLE;
}

// Called on each way out of the heuristics once they may have started; a record that was never
// created is simply skipped.
void releaseHeuristic(MINLP_solver_record *rec)
{
    if (rec->heuristic != nullptr) HEURfree(rec->heuristic, rec->cutsActive);
    rec->heuristic = nullptr;
    stopSlot(rec->ctx, MINLP_TIMER_HEURISTIC);
}

// Either limit is enough to stop, and reaching it exactly counts as over. An instance without
// timers has no time limit here.
bool mipTimeIsUp(ZLV_context *ctx)
{
    if (ctx->timers == nullptr) return false;
    return elapsedCpuTime(ctx->timers, kMipCpuTimer) >= ctx->mip_maxtimecpu ||
           elapsedRealTime(ctx->timers, kMipWallTimer) >= ctx->mip_maxtimereal;
}

/* State 7: diving and the fixing heuristic. Returns 1 to go on to the
 * method set-up, else the run's result. */
int runStartHeuristics(MINLP_solver_record *rec, const MINLP_run_args *a)
{
    ZLV_context *ctx = rec->ctx;
    MINLP_node *root = rec->rootNode;
    double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
    if (ctx->mip_heuristic_diving > 0) {
        float evalTime = 0.0f;
        // Only a return of 1 means that diving found a point; for other values the run goes on as
        // if diving had been off.
        if (NODEdive(ctx, root, a->x, a->lambda, a->obj, a->c, &absFeas, &relFeas, &absOpt, &relOpt, &evalTime) == 1) {
            MINLPacceptIncumbent(rec, a->x, a->lambda, a->c, *a->obj, absFeas, relFeas, absOpt, relOpt);
            if (ctx->mip_terminate == 1) {
                releaseHeuristic(rec);
                return stopAtFirstPoint(rec, a);
            }
        }
    }
    // The MPEC variant needs a problem whose integer variables are all binary: 5 binaries qualify,
    // but 5 binaries and 1 general integer do not. The feasibility pump has no such condition.
    const bool fixing = ctx->mip_heuristic_feaspump == 1 ||
                        (ctx->mip_heuristic_mpec == 1 && rec->numBinVars > 0 && rec->numIntVars == 0);
    if (!fixing) {
        rec->state = MINLP_STATE_METHOD_SETUP;
        return 1;
    }
    if (!rec->heuristicStarted) {
        startSlot(ctx, MINLP_TIMER_HEURISTIC);
        rec->heuristic = HEURcreate(ctx, rec->debugLevel, rec->debugFile, ctx->mip_outlevel, ctx->objGoal,
                                    ctx->mip_outsub, rec->isLinear, rec->numIntVars, rec->numBinVars, rec->cutsActive);
        rec->heuristicStarted = 1;
    }
    // The heuristic's solves run with both NLP-based cut requests off. Each exit below must put
    // the saved values back, or the tree search would lose these cuts.
    const int32_t savedMir = ctx->nlpMirRequested, savedLiftProject = ctx->liftProjectRequested;
    ctx->nlpMirRequested = 0;
    ctx->liftProjectRequested = 0;
    MINLP_heuristic_record *h = rec->heuristic;
    // By default the loop ends with the first incumbent, and is not entered if one exists already.
    // With mip_heuristic_terminate at 2 it keeps looking for better points up to the iteration
    // limit. The record keeps the count, not this loop.
    while ((!rec->haveIncumbent || ctx->mip_heuristic_terminate == 2) && HEURgetIteration(h) < ctx->mip_heuristic_maxit) {
        const int rc = HEURrun(h, rec, HEURgetNode(h), rec->rootStore, a->x, a->lambda, a->evalStatus, a->obj, a->c,
                               a->objGrad, a->jac, a->hess, a->hessVector, a->userParams, &absFeas, &relFeas, &absOpt,
                               &relOpt);
        if (rc == 0) {
            MINLPacceptIncumbent(rec, a->x, a->lambda, a->c, *a->obj, absFeas, relFeas, absOpt, relOpt);
            if (ctx->mip_terminate == 1) {
                ctx->nlpMirRequested = savedMir;
                ctx->liftProjectRequested = savedLiftProject;
                releaseHeuristic(rec);
                return stopAtFirstPoint(rec, a);
            }
        } else if (rc == -2) {
            printMessage(ctx, "Zelvio heuristic failed; terminating heuristic.\n");
            break;
        }
        // Time is checked after each heuristic run, so the first one is made even if the limit has
        // already passed. The code returned tells whether an incumbent exists.
        if (mipTimeIsUp(ctx)) {
            ctx->nlpMirRequested = savedMir;
            ctx->liftProjectRequested = savedLiftProject;
            releaseHeuristic(rec);
            rec->state = MINLP_STATE_FINISHED;
            return rec->haveIncumbent ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS;
        }
    }
    if (HEURgetIteration(h) >= ctx->mip_heuristic_maxit) printMessage(ctx, "Zelvio heuristic terminating at iteration limit.\n");
    if (ctx->mip_heuristic_terminate == 2 && rec->haveIncumbent)
        printMessage(ctx, "Zelvio heuristic found an integer feasible point.\n");
    releaseHeuristic(rec);
    ctx->nlpMirRequested = savedMir;
    ctx->liftProjectRequested = savedLiftProject;
    rec->state = MINLP_STATE_METHOD_SETUP;
    return 1;
}

} // namespace

// Tests integrality first, as it needs no constraint values, then the bounds and constraints.
// feasErr is written only if every integer variable passes, so callers should set it beforehand.
int MINLPisIntegerFeasible(const MINLP_solver_record *rec, const double *x, const double *c, double *feasErr)
{
    const ZLV_context *ctx = rec->ctx;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        // Only types 1 and 2 must be integral. Without a type array every variable counts as
        // continuous and only feasibility decides.
        if (ctx->app_xType == nullptr || (ctx->app_xType[j] != 1 && ctx->app_xType[j] != 2)) continue;
        int32_t value = 0;
        if (!isNearInteger(&value, ctx->mip_integer_tol, x[j])) return 0;
    }
    double xErr = 0.0, cErr = 0.0;
    const double err = computeFeasError(const_cast<ZLV_context *>(ctx), ctx->app_n, ctx->app_m, x, ctx->app_xLoBnds,
                                        ctx->app_xUpBnds, c, ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
    if (feasErr != nullptr) *feasErr = err;
    // The limit is fixed at 1e-8 and does not follow mip_integer_tol: an error of 5e-9 passes and
    // 2e-8 fails.
    return err <= 1e-8 ? 1 : 0;
}

int MINLPseparateAtRoot(MINLP_solver_record *rec)
{
    ZLV_context *ctx = rec->ctx;
    MINLP_node *root = rec->rootNode;
    MINLP_cut_pool *pool = root != nullptr ? NODEgetGlobalCutPool(root) : nullptr;
    double *subX = nullptr, *subLambda = nullptr;
    // Separation works on the solution held by the root's child instance, not on the caller's
    // a->x, so it must run while that instance still exists.
    ZLV_context *subCtx = root != nullptr ? NODEgetSubproblem(root, nullptr, &subX, &subLambda, nullptr, nullptr,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr)
                                          : nullptr;
    if (pool == nullptr || subCtx == nullptr || subX == nullptr) return -1;
    const int rc = CUTSseparate(ctx, subCtx, 1, pool, subX, subLambda, nullptr, 1);
    recordRootCutCounts(root);
    return rc;
}

// Runs the states as a chain, not a switch: each step that returns 1 has set the next state, which
// a test further down picks up. A fractional root goes from 3 through 4 to 7 in one call, while a
// later call enters at the state where the last one stopped.
int MINLPrunRoot(MINLP_solver_record *rec, const MINLP_run_args *a)
{
    if (rec->state == MINLP_STATE_TREE) {
        const int rc = setUpTree(rec, a);
        if (rc != 1) return rc;
    }
    if (rec->state == MINLP_STATE_ROOT_SOLVE) {
        const int rc = solveRootRelaxation(rec, a);
        if (rc != 1) return rc;
    }
    if (rec->state == MINLP_STATE_ROOT_FIXED_SETUP || rec->state == MINLP_STATE_ROOT_FIXED_SOLVE)
        return solveIntegralRoot(rec, a);
    if (rec->state == MINLP_STATE_HEURISTICS) return runStartHeuristics(rec, a);
    // Reached when the state lies outside 3 to 7, for example at the method set-up, so the caller
    // goes on without any root work.
    return 1;
}
