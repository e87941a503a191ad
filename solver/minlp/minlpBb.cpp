/* minlpBb.cpp -- the classic NLP branch and bound: BBcreate, BBrun, BBfree
 * and its node-log line. */
#include "minlp/minlpBb.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "minlp/minlpBranch.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpDriverStates.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpMethodLog.h"
#include "minlp/minlpPseudo.h"
#include "minlp/minlpRounding.h"
#include "minlp/minlpSeparate.h"
#include "minlp/minlpStrong.h"
#include "minlp/minlpTree.h"

namespace {

/* The node cut loop repeats while the objective moves by at least 1; a
 * badly scaled objective could keep it going for very long, so it stops
 * after as many rounds as the root loop allows. */
constexpr int kMaxNodeCutRounds = 21;
/* Internal step: branch the current node (not a stored state). */
constexpr int kBranch = 9;

// Both ends are included. The solve codes are sorted with it: -199 to 0 is a usable result and
// -299 to -200 an infeasible one.
bool inRange(int r, int lo, int hi) { return r >= lo && r <= hi; }

bool debugging(const MINLP_bb_record *bb) { return bb->debugOn == 1 && bb->debugFile != nullptr; }

void debugText(const MINLP_bb_record *bb, const char *text)
{
    if (!debugging(bb)) return;
    fputs(text, bb->debugFile);
    // Flushed after each text, so the trace is complete up to this point if the run stops
    // abruptly.
    fflush(bb->debugFile);
}

void timerOn(const MINLP_bb_record *bb, int slot)
{
    // timerOff tests the same condition, so a timer that was started is also stopped and one that
    // was skipped is not stopped by mistake.
    if (bb->debugOn == 1 && bb->ctx->timers != nullptr) startTimer(bb->ctx->timers, slot);
}
void timerOff(const MINLP_bb_record *bb, int slot)
{
    if (bb->debugOn == 1 && bb->ctx->timers != nullptr) stopTimer(bb->ctx->timers, slot);
}

bool keepsSubproblems(const MINLP_bb_record *bb) { return bb->solver->reuseSubproblems != 0; }

void releaseNode(MINLP_bb_record *bb)
{
    // With reuse on, the subproblem is left alone, because buildRelaxation attaches a saved one to
    // a later node instead of building afresh.
    if (bb->node != nullptr && !keepsSubproblems(bb)) NODEfreeSubproblem(bb->node);
}

int solveNode(MINLP_bb_record *bb, const MINLP_run_args &a, MINLP_node_solve_out *s)
{
    // The solution goes straight into the caller's arrays, so each solve overwrites x, lambda, c
    // and the objective of the one before. This is why the steps below fetch the relaxation point
    // again before they branch.
    return NODEsolveRelaxation(bb->node, a.x, a.lambda, a.evalStatus, a.obj, a.c, a.userParams, &s->lpIters,
                               &s->absFeas, &s->relFeas, &s->absOpt, &s->relOpt, &s->evalTime);
}

void copyIncumbentOut(MINLP_bb_record *bb, const MINLP_run_args &a)
{
    // Needed before a successful return, since the caller's arrays otherwise still hold the last
    // node solved and not the best point.
    MINLPgetIncumbent(bb->solver, a.obj, a.x, a.lambda, a.c);
}

/* With mip_terminate 2 the first leaf fixes the node budget. */
void leafBookkeeping(MINLP_bb_record *bb)
{
    // The count starts at -1 and is set once. If the first leaf comes at node 7, selectNode stops
    // the search when 14 nodes have been counted.
    if (bb->ctx->mip_terminate == 2 && bb->leafNodeCount < 0) bb->leafNodeCount = bb->solver->numNodes;
}

/* The node is finished as infeasible; its bound goes up the tree. */
void finishInfeasible(MINLP_bb_record *bb, int rc)
{
    // The worst bound is set before it is propagated, so the ancestors see that this node no
    // longer holds their bound back.
    NODEsetBoundWorst(bb->node);
    if (NODEpropagateBound(bb->node)) MINLPaddJsonBound(bb->solver);
    NODEsetStatus(NODE_STATUS_INFEASIBLE, bb->node, bb->freePools);
    BBprintNodeLine(bb, -1, rc, 1, 0.0);
}

/* A failed solve is branched at the middle of each integer variable's
 * node bounds. */
void midpointPoint(MINLP_bb_record *bb, double *x)
{
    const ZLV_context *ctx = bb->ctx;
    // Continuous variables keep the values the failed solve left. Integer bounds 0 and 1 give 0.5,
    // and bounds 2 and 5 give 3.5.
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (ctx->app_xType == nullptr || (ctx->app_xType[j] != 1 && ctx->app_xType[j] != 2)) continue;
        const double lo = NODEgetVarLowerBound(bb->node, bb->xLo, j);
        const double up = NODEgetVarUpperBound(bb->node, bb->xUp, j);
        x[j] = lo + (up - lo) * 0.5;
    }
}

/* Separation at the node's solution into its global pool. */
void separateAtNode(MINLP_bb_record *bb, int pass)
{
    MINLP_node *node = bb->node;
    double *subX = nullptr, *subLambda = nullptr;
    ZLV_context *subCtx = NODEgetSubproblem(node, nullptr, &subX, &subLambda, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    MINLP_cut_pool *pool = NODEgetGlobalCutPool(node);
    // Cuts are separated at the solution held in the node's own subproblem. Once that has been
    // freed there is nothing to work from, so the call must come before releaseNode. The node may
    // also have no global pool.
    if (subCtx == nullptr || subX == nullptr || pool == nullptr) return;
    CUTSseparate(bb->ctx, subCtx, NODEisRoot(node), pool, subX, subLambda, nullptr, pass);
}

void recordCutCounts(MINLP_node *node, bool all)
{
    MINLP_cut_pool *pool = NODEgetGlobalCutPool(node);
    if (pool == nullptr) return;
    // With all false, the global count stored earlier for this node is kept and only the pool and
    // local counts are refreshed.
    if (all) NODEsetNumGlobalCuts(node, poolGetNumGlobalCuts(pool));
    NODEsetNumPoolCuts(node, poolGetNumCuts(pool));
    NODEsetNumLocalCuts(node, poolGetNumLocalCuts(pool));
}

/* mip_cutting_plane 2: re-solve the node with its cuts while the objective
 * moves by at least 1. */
int nodeCutLoop(MINLP_bb_record *bb, const MINLP_run_args &a, int rc, MINLP_node_solve_out *s)
{
    double v = *a.obj;
    // A round needs an objective of at least 1 in size: 0.4 truncates to 0 and the loop does not
    // start.
    for (int round = 0; std::trunc(v) != 0.0 && round < kMaxNodeCutRounds; ++round) {
        const double previous = v;
        separateAtNode(bb, 1);
        recordCutCounts(bb->node, true);
        const int built = NODEinitAppRelaxation(bb->ctx, bb->linStore, bb->xLo, bb->xUp, bb->node, bb->freePools);
        // A failed build replaces the solve code. If it is an infeasibility code, solveRelaxation
        // handles it like an infeasible solve and closes the node.
        if (built < 0) return built;
        MINLP_node_solve_out again;
        rc = solveNode(bb, a, &again);
        // Iterations and time add up over the rounds because they are booked once for the node.
        // The four error measures are replaced, as only the last solution counts.
        s->lpIters += again.lpIters;
        s->evalTime += again.evalTime;
        s->absFeas = again.absFeas;
        s->relFeas = again.relFeas;
        s->absOpt = again.absOpt;
        s->relOpt = again.relOpt;
        v = *a.obj;
        // Truncation gives the limit of 1: from 12.7 to 11.4 is a move of 1.3 and the loop goes
        // on, from 11.4 to 10.9 is 0.5 and it stops.
        if (std::trunc(previous - v) == 0.0) break;
    }
    return rc;
}

/* The branching step; returns the next state. */
int branchNode(MINLP_bb_record *bb, const MINLP_run_args &a)
{
    ZLV_context *ctx = bb->ctx;
    MINLP_node *node = bb->node;
    /* Pseudo-costs initialised by strong branching try only the directions
     * nothing has been learned about, which become rare as the search goes
     * on: they are initialised at every level, and mip_strong_level bounds
     * full strong branching. */
    const bool initialising = ctx->mip_branchrule == 2 && ctx->mip_pseudoinit == 2;
    // Full strong branching is confined to the top of the tree, while initialising has no level
    // limit.
    const bool full = ctx->mip_branchrule == 3 && NODEgetLevel(node) <= ctx->mip_strong_level;
    // The strong-branching record exists only for rules 2 and 3, as BBcreate makes it for those
    // alone.
    const bool strong = (initialising || full) && bb->strongBranching != nullptr;
    if (strong) {
        if (!bb->strongActive) {
            timerOn(bb, MINLP_TIMER_STRONG);
            // A result of 0 leaves strongActive unset, so the step loop is skipped and the code
            // goes straight to restoring and judging.
            if (SBinit(bb->pseudoCosts, node, bb->strongBranching) != 0) bb->strongActive = 1;
        }
        while (bb->strongActive) {
            // Each step works in the caller's arrays; the first negative return ends the loop.
            if (SBstep(bb->strongBranching, bb->solver, bb->pseudoCosts, node, bb->linStore, a.x, a.lambda,
                       a.evalStatus, a.obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector, a.userParams) < 0)
                break;
        }
        bb->strongActive = 0;
        bb->strongDone = 1;
        // The steps used x and the node's relaxation as working space. Both must be put back
        // before MINLPbranch, or the node would be split at some trial point.
        SBrestoreX(bb->strongBranching, a.x);
        SBrestoreRelaxation(bb->strongBranching, node);
        int next = BB_STATE_AFTER_BRANCH;
        if (SBnodeInfeasible(bb->strongBranching)) {
            // No children are created, so the next state is the selection and the cut round for
            // children is left out.
            finishInfeasible(bb, -200);
            next = BB_STATE_SELECT;
        } else if (SBboundChanged(bb->strongBranching)) {
            /* Tighter bounds: the node is solved again. */
            TREEaddActiveNode(node, bb->tree);
            // The node is back among the active ones with its new bounds and must be selected
            // again, so it is neither marked as branched nor split.
            next = BB_STATE_SELECT;
        } else {
            NODEsetStatus(NODE_STATUS_BRANCHED, node, bb->freePools);
            MINLPbranch(bb->solver, a.x, node);
        }
        timerOff(bb, MINLP_TIMER_STRONG);
        return next;
    }
    NODEsetStatus(NODE_STATUS_BRANCHED, node, bb->freePools);
    MINLPbranch(bb->solver, a.x, node);
    // The node stays current after the split, so the cut round of the next state can still use its
    // solution.
    return BB_STATE_AFTER_BRANCH;
}

/* Result holder of one pass: a step either moves to a state or returns. */
struct Step {
    // While done is false the result is ignored, and the state set through next takes effect.
    bool done = false;
    int result = 0;
};

Step finish(MINLP_bb_record *bb, int result)
{
    // The state is final: a further call of BBrun with this record is refused with an internal
    // error.
    bb->state = BB_STATE_FINISHED;
    return Step{true, result};
}

/* After a node solve: a user stop, lack of memory or an unbounded
 * relaxation ends the method, and a positive code (a solve not finished
 * yet) goes back to the caller; any other code is for the state to judge
 * (done false). */
Step stopsAfterSolve(MINLP_bb_record *bb, MINLP_node *node, int rc)
{
    if (rc == ZLV_RC_USER_TERMINATION || rc == ZLV_RC_OUT_OF_MEMORY || MINLPendsSearch(rc)) {
        // Freed even when subproblems are reused, since no later node will need it.
        NODEfreeSubproblem(node);
        return finish(bb, rc);
    }
    // The stored state is not touched, so the next BBrun call enters the same state and solves the
    // same node again.
    if (rc > 0) return Step{true, rc};
    return Step{};
}

Step exhaustedOrLimit(MINLP_bb_record *bb, int withIncumbent, int without)
{
    return finish(bb, bb->solver->haveIncumbent ? withIncumbent : without);
}

/* State 1. */
Step selectNode(MINLP_bb_record *bb, const MINLP_run_args &a, int *next)
{
    MINLP_solver_record *rec = bb->solver;
    ZLV_context *ctx = bb->ctx;
    // The statistics need the node just left, so they are updated before its subproblem is
    // released and before another node takes its place.
    const int rc = MINLPupdateStats(rec, bb->node);
    if (rc < 0) return finish(bb, rc);
    releaseNode(bb);
    // The limits are tested before the next node is taken, so no node is selected beyond them. A
    // mip_maxnodes of 0 or less means no limit.
    if (ctx->mip_maxnodes > 0 && rec->numNodes >= ctx->mip_maxnodes)
        return exhaustedOrLimit(bb, ZLV_RC_MIP_NODE_LIMIT_FEAS, ZLV_RC_MIP_NODE_LIMIT_INFEAS);
    if (bb->leafNodeCount > 0 && rec->numNodes >= 2 * bb->leafNodeCount)
        return exhaustedOrLimit(bb, ZLV_RC_MIP_NODE_LIMIT_FEAS, ZLV_RC_MIP_NODE_LIMIT_INFEAS);
    bb->node = TREEselectNode(bb->node, bb->tree, MINLPgetIncumbentObj(rec));
    if (debugging(bb) && bb->node != nullptr) {
        fprintf(bb->debugFile, "Selected the next node for MINLP BB to be (%p).\n", static_cast<void *>(bb->node));
        NODEdump(bb->debugFile, bb->node, "Next selected node");
        fflush(bb->debugFile);
    }
    // An empty tree ends the search. The incumbent, if there is one, is copied out first, and the
    // code from MINLPexhaustedCode tells the outcomes apart.
    if (bb->node == nullptr) {
        debugText(bb, "No more nodes in the tree, all done.\n");
        if (rec->haveIncumbent) copyIncumbentOut(bb, a);
        return finish(bb, MINLPexhaustedCode(rec));
    }
    // Counted before the dive test, so nodes that are branched without a solve also use up the
    // node limit.
    rec->numNodes++;
    if (NODEdiveTest(ctx, bb->node) == 1) {
        /* Diving mode: branch without solving the node. */
        NODEdetachSubproblem(ctx, bb->node, bb->freePools);
        NODEgetRelaxationX(bb->node, a.x);
        *next = kBranch;
        return Step{};
    }
    *next = BB_STATE_BUILD;
    return Step{};
}

/* State 2. */
Step buildRelaxation(MINLP_bb_record *bb, int *next)
{
    MINLP_solver_record *rec = bb->solver;
    ZLV_context *ctx = bb->ctx;
    // A nonzero answer ends the whole method before anything is built, not just this node.
    int rc = MINLPcountSolve(rec, "BB MINLP-R");
    if (rc != 0) return finish(bb, rc);
    MINLP_tree *tree = bb->tree;
    // The saved subproblem is attached before the build, so that NODEinitAppRelaxation finds it on
    // the node. The root is excluded.
    if (keepsSubproblems(bb) && !NODEisRoot(bb->node) && TREEhasSavedSubproblem(tree))
        NODEattachSubproblem(TREEgetSavedSubCtx(tree), TREEgetSavedSubRecord(tree), TREEgetSavedSubX(tree),
                             TREEgetSavedSubLambda(tree), TREEgetSavedSubC(tree), TREEgetSavedSubObjGrad(tree),
                             TREEgetSavedSubJac(tree), TREEgetSavedSubHess(tree), TREEgetSavedSubHessVec(tree),
                             TREEgetSavedUserX(tree), TREEgetSavedUserLambda(tree), bb->node);
    rc = NODEinitAppRelaxation(ctx, bb->linStore, bb->xLo, bb->xUp, bb->node, bb->freePools);
    // -1 means not counted yet. The figure of the previous node must not appear in a log line for
    // this one.
    bb->numFractional = -1;
    // These two codes mean that the build itself found the node infeasible. It is closed as a leaf
    // without a solve, while other negative codes end the method.
    if (rc == -205 || rc == -204) {
        leafBookkeeping(bb);
        finishInfeasible(bb, rc);
        *next = BB_STATE_SELECT;
        return Step{};
    }
    if (rc < 0) {
        if (bb->debugOn == 1) printMessage(ctx, "ERROR: NODEinitAppRelaxation failed.\n");
        return finish(bb, rc);
    }
    *next = BB_STATE_SOLVE;
    return Step{};
}

/* State 3. */
Step solveRelaxation(MINLP_bb_record *bb, const MINLP_run_args &a, int *next, int *lastRc)
{
    MINLP_solver_record *rec = bb->solver;
    ZLV_context *ctx = bb->ctx;
    MINLP_node *node = bb->node;
    MINLP_node_solve_out s;
    timerOn(bb, MINLP_TIMER_SUBPROBLEMS);
    timerOn(bb, MINLP_TIMER_RELAXATION);
    int rc = solveNode(bb, a, &s);
    if (ctx->mip_cutting_plane == 2) rc = nodeCutLoop(bb, a, rc, &s);
    timerOff(bb, MINLP_TIMER_SUBPROBLEMS);
    timerOff(bb, MINLP_TIMER_RELAXATION);
    // Booked before the code is judged, so that failed and infeasible solves count in the
    // statistics too.
    MINLPbookNodeSolve(rc, rec, node, s.lpIters, *a.obj, s.evalTime);
    MINLP_cut_pool *local = NODEgetLocalCutPool(node);
    // The count has to be read before the pool is freed on the next line. The root keeps its local
    // pool.
    if (local != nullptr) NODEsetNumGlobalCuts(node, poolGetNumCuts(local));
    if (!NODEisRoot(node)) NODEfreeLocalCutPool(node);
    *lastRc = rc;
    if (inRange(rc, -299, -200)) {
        leafBookkeeping(bb);
        // An infeasible verdict with a violation below 1e-4 is not accepted and the node is
        // branched. Codes -204 and -205 are excluded: they are the ones the build returns for an
        // infeasible node, and they close it whatever the violation.
        if (s.absFeas < 1e-4 && rc != -204 && rc != -205) {
            /* Nearly feasible: the solver may be wrong; branch on. */
            BBprintNodeLine(bb, -1, rc, 0, 0.0);
            midpointPoint(bb, a.x);
            *next = kBranch;
        } else {
            finishInfeasible(bb, rc);
            *next = BB_STATE_SELECT;
        }
        return Step{};
    }
    // Comes after the infeasible range and before the general failure test, so a user stop or lack
    // of memory ends the search instead of being branched on.
    if (const Step stop = stopsAfterSolve(bb, node, rc); stop.done) return stop;
    // What is left here is a negative code below -299 that does not end the search. There is no
    // usable point, so the node is split at the middle of its bounds.
    if (!inRange(rc, -199, 0)) {
        BBprintNodeLine(bb, -1, rc, 0, 0.0);
        midpointPoint(bb, a.x);
        *next = kBranch;
        return Step{};
    }
    // Stored now because later steps overwrite x; solveFixed and the dive in runHeuristics read
    // this point back from the node.
    NODEstoreRelaxation(a.x, node, *a.obj);
    /* A relaxation that stopped short of a stationary point shows a point
     * at its objective, not a bound: the node keeps its parent's bound and
     * is branched on whatever its objective. */
    const bool bounds = MINLPrelaxationBoundsNode(ctx, rc, s.absOpt, s.relOpt);
    if (bounds) {
        NODEsetBound(node, *a.obj);
        if (NODEpropagateBound(node)) MINLPaddJsonBound(rec);
    }
    // Done before the bound test, so a node that is about to be pruned still adds to the
    // pseudo-costs.
    if ((ctx->mip_branchrule == 2 || ctx->mip_branchrule == 3) && bb->pseudoCosts != nullptr)
        PSEUDOupdate(ctx, node, bb->pseudoCosts);
    // Pruning needs a valid bound. Without one, a poor objective proves nothing about the subtree,
    // so the node goes on to the integrality check.
    if (bounds && !MINLPisImprovement(rec, *a.obj)) {
        NODEsetStatus(NODE_STATUS_BOUND, node, bb->freePools);
        BBprintNodeLine(bb, -1, rc, 1, *a.obj);
        *next = BB_STATE_SELECT;
    } else {
        *next = BB_STATE_INTEGRALITY;
    }
    return Step{};
}

/* State 4. */
Step checkIntegrality(MINLP_bb_record *bb, const MINLP_run_args &a, int lastRc, int *next)
{
    MINLP_solver_record *rec = bb->solver;
    ZLV_context *ctx = bb->ctx;
    // x must still hold the relaxation solution of the solve state; nothing between the two states
    // writes to it.
    bb->numFractional = MINLPcountFractionalIntVars(ctx, a.x);
    if (bb->numFractional > 0) {
        BBprintNodeLine(bb, bb->numFractional, lastRc, 0, *a.obj);
        *next = BB_STATE_HEURISTICS;
        return Step{};
    }
    leafBookkeeping(bb);
    NodeIntValues values(ctx);
    // The rounded values go into a separate buffer, which the fixed-integer problem below takes as
    // the values to hold the integer variables at.
    MINLProundIntegers(ctx, a.x, values.data);
    int rc = MINLPcountSolve(rec, "BB MINLP(y_k)");
    if (rc != 0) return finish(bb, rc);
    rc = NODEinitAppFixedInt(ctx, bb->linStore, bb->xLo, bb->xUp, values.data, bb->node);
    // Unlike the relaxation build, any negative code ends the method here, even an infeasible one.
    if (rc < 0) {
        releaseNode(bb);
        NODEsetStatus(NODE_STATUS_ERROR, bb->node, bb->freePools);
        if (bb->debugOn == 1) printMessage(ctx, "ERROR: NODEinitAppFixedInt failed.\n");
        return finish(bb, rc);
    }
    *next = BB_STATE_FIXED;
    return Step{};
}

/* State 5. */
Step solveFixed(MINLP_bb_record *bb, const MINLP_run_args &a, int *next)
{
    MINLP_solver_record *rec = bb->solver;
    ZLV_context *ctx = bb->ctx;
    MINLP_node *node = bb->node;
    MINLP_node_solve_out s;
    timerOn(bb, MINLP_TIMER_SUBPROBLEMS);
    timerOn(bb, MINLP_TIMER_FIXED_INT);
    const int rc = solveNode(bb, a, &s);
    timerOff(bb, MINLP_TIMER_SUBPROBLEMS);
    timerOff(bb, MINLP_TIMER_FIXED_INT);
    // The relaxation has usually freed the local pool already; this covers the fixed-integer
    // problem's own. The root is again left out.
    if (!NODEisRoot(node)) NODEfreeLocalCutPool(node);
    MINLPbookNodeSolve(rc, rec, node, s.lpIters, *a.obj, s.evalTime);
    if (inRange(rc, -199, 0)) {
        NODEstoreRelaxation(a.x, node, *a.obj);
        // With its integer variables fixed and solved the node is settled, so this objective
        // becomes its bound and is passed up the tree.
        NODEsetBound(node, *a.obj);
        if (NODEpropagateBound(node)) MINLPaddJsonBound(rec);
        MINLPacceptIncumbent(rec, a.x, a.lambda, a.c, *a.obj, s.absFeas, s.relFeas, s.absOpt, s.relOpt);
        BBprintNodeLine(bb, bb->numFractional, rc, 2, *a.obj);
        // An integral root leaves nothing to search. The statistics are updated here because
        // selectNode, which normally does it, is not reached again.
        if (NODEisRoot(node)) {
            MINLPupdateStats(rec, node);
            releaseNode(bb);
            copyIncumbentOut(bb, a);
            return finish(bb, 0);
        }
        NODEsetStatus(NODE_STATUS_INTEGER, node, bb->freePools);
        // The user asked for the first feasible point, so the search stops with its own return
        // code instead of 0.
        if (ctx->mip_terminate == 1) {
            MINLPupdateStats(rec, node);
            releaseNode(bb);
            return finish(bb, MINLP_RC_FIRST_FEASIBLE);
        }
        *next = BB_STATE_AFTER_BRANCH;
        return Step{};
    }
    if (const Step stop = stopsAfterSolve(bb, node, rc); stop.done) return stop;
    /* The relaxation was integral but its fixed-integer problem failed:
     * branch at the relaxation point. */
    BBprintNodeLine(bb, inRange(rc, -299, -200) ? -1 : bb->numFractional, rc, 0, 0.0);
    // The failed solve has overwritten x, so the branching point is fetched from the node, where
    // solveRelaxation stored it.
    NODEgetRelaxationX(node, a.x);
    *next = kBranch;
    return Step{};
}

/* State 6. */
Step runHeuristics(MINLP_bb_record *bb, const MINLP_run_args &a, int *next)
{
    MINLP_solver_record *rec = bb->solver;
    ZLV_context *ctx = bb->ctx;
    MINLP_node *node = bb->node;
    double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
    // Diving is tried only until a first incumbent exists, and then only when the node count is
    // 999, 1999 and so on.
    if (ctx->mip_heuristic_diving > 0 && !rec->haveIncumbent && (rec->numNodes + 1) % 1000 == 0) {
        float evalTime = 0.0f;
        if (NODEdive(ctx, node, a.x, a.lambda, a.obj, a.c, &absFeas, &relFeas, &absOpt, &relOpt, &evalTime) == 1) {
            MINLPacceptIncumbent(rec, a.x, a.lambda, a.c, *a.obj, absFeas, relFeas, absOpt, relOpt);
            if (ctx->mip_terminate == 1) {
                MINLPupdateStats(rec, node);
                releaseNode(bb);
                return finish(bb, MINLP_RC_FIRST_FEASIBLE);
            }
        }
        // The dive worked in x, whether it succeeded or not. Without this line the rounding below
        // would start from the dive's last point.
        NODEgetRelaxationX(node, a.x);
    }
    if (ctx->mip_rounding != 0 && bb->rounding != nullptr) {
        timerOn(bb, MINLP_TIMER_ROUNDING);
        // Started from the relaxation point before ROUNDrun begins to write into x; ROUNDrestore
        // below brings the point back for branching.
        ROUNDstart(a.x, bb->rounding);
        bb->roundingActive = 1;
        const int rc = ROUNDrun(bb->rounding, rec, node, bb->linStore, a.x, a.lambda, a.evalStatus, a.obj, a.c,
                                a.objGrad, a.jac, a.hess, a.hessVector, a.userParams, &absFeas, &relFeas, &absOpt,
                                &relOpt);
        bb->roundingActive = 0;
        timerOff(bb, MINLP_TIMER_ROUNDING);
        if (rc == 0) {
            // The test and the log line come before the acceptance, because afterwards the same
            // objective would no longer improve on the incumbent.
            if (MINLPisImprovement(rec, *a.obj)) MINLPprintRoundedLine(rec, bb->tree, *a.obj);
            MINLPacceptIncumbent(rec, a.x, a.lambda, a.c, *a.obj, absFeas, relFeas, absOpt, relOpt);
            if (ctx->mip_terminate == 1) {
                MINLPupdateStats(rec, node);
                releaseNode(bb);
                return finish(bb, MINLP_RC_FIRST_FEASIBLE);
            }
        }
        ROUNDrestore(bb->rounding, a.x);
    }
    *next = kBranch;
    // A fractional node is branched even when a heuristic found a point. Such a point changes the
    // incumbent, not the node.
    return Step{};
}

/* State 8: the node's cut round, for its children. */
void cutRound(MINLP_bb_record *bb)
{
    if (bb->node == nullptr) return;
    separateAtNode(bb, 0);
    // The root's counts are left as they were; only nodes below it are refreshed.
    if (!NODEisRoot(bb->node)) recordCutCounts(bb->node, false);
}

bool gapClosed(const MINLP_bb_record *bb)
{
    const MINLP_solver_record *rec = bb->solver;
    // Without an incumbent there is no gap to measure, so the search cannot end here.
    if (!rec->haveIncumbent) return false;
    const double gap = MINLPgetAbsGap(rec);
    // Either tolerance is enough. The relative gap divides by at least 1: an incumbent of 200 with
    // a gap of 1 gives 0.005, while one of 0.1 with a gap of 0.05 gives 0.05 and not 0.5.
    return gap <= bb->ctx->mip_opt_gap_abs ||
           gap / std::fmax(1.0, std::fabs(rec->incumbentObj)) <= bb->ctx->mip_opt_gap_rel;
}

} // namespace

void BBallocKnapsackWork(ZLV_context *ctx) { (void)ctx; }

// The record borrows the context, solver, tree, pseudo-costs, linear store and bound arrays, which
// must outlive it. It owns only the rounding and strong-branching records made here.
MINLP_bb_record *BBcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile, MINLP_solver_record *solver,
                          MINLP_tree *tree, MINLP_pseudo_costs *pseudoCosts, MINLP_linear_store *linStore,
                          double *xLo, double *xUp)
{
    MINLP_bb_record *bb = nullptr;
    allocRecord(ctx, &bb);
    bb->ctx = ctx;
    bb->solver = solver;
    bb->debugOn = debugOn;
    bb->debugFile = debugFile;
    bb->tree = tree;
    bb->pseudoCosts = pseudoCosts;
    bb->linStore = linStore;
    bb->xLo = xLo;
    bb->xUp = xUp;
    bb->numFractional = -1;
    bb->leafNodeCount = -1;
    bb->freePools = solver->cutsActive;
    // If either creation throws, the half-built record is freed and the exception passes on, so
    // the caller is never left with a partial one.
    try {
        bb->rounding = ROUNDcreate(ctx, debugOn, debugFile);
        if (ctx->mip_branchrule == 2 || ctx->mip_branchrule == 3)
            bb->strongBranching = SBcreate(ctx, debugOn, debugFile);
    } catch (...) {
        BBfree(bb);
        throw;
    }
    return bb;
}

// Accepts null. The pointer is passed by value, so the caller's own copy is not cleared and must
// not be used again.
void BBfree(MINLP_bb_record *bb)
{
    if (bb == nullptr) return;
    ROUNDfree(bb->rounding);
    SBfree(bb->strongBranching);
    freeRecord(&bb);
}

// Runs the search as a loop over stored states: select, build, solve and check integrality, then
// the fixed-integer problem or the heuristics, then branching and a cut round. Each pass handles
// one state. After a positive return the method may be called again and continues where it
// stopped; after any other return the record is finished.
int BBrun(MINLP_bb_record *bb, double *x, double *lambda, int evalStatus, double *obj, double *c, double *objGrad,
          double *jac, double *hess, double *hessVector, void *userParams)
{
    ZLV_context *ctx = bb->ctx;
    MINLP_solver_record *rec = bb->solver;
    const MINLP_run_args a{{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector}, userParams};
    if (bb->state == BB_STATE_FINISHED) {
        printMessage(ctx, "*** ERROR Cannot call BBrun when state is %d\n", bb->state);
        return ZLV_RC_INTERNAL_ERROR;
    }
    if (bb->state == BB_STATE_NEW) {
        /* The driver solved the root: branch it at once. */
        bb->node = TREEselectNode(nullptr, bb->tree, MINLPgetIncumbentObj(rec));
        bb->roundingActive = 0;
        bb->strongActive = 0;
        bb->state = bb->node != nullptr ? BB_STATE_BRANCH_ROOT : BB_STATE_SELECT;
        // The root is not solved again here, so x is filled from its stored point before the
        // branching step reads it.
        if (bb->node != nullptr) NODEgetRelaxationX(bb->node, x);
    }
    // Carries the solve code from the solve state to the integrality state, which follows in the
    // next pass and needs it only for the log line.
    int lastRc = 0;
    for (;;) {
        // Tested before each state, so an incumbent or bound found in one pass can end the search
        // before more work is done.
        if (gapClosed(bb)) {
            MINLPupdateStats(rec, bb->node);
            releaseNode(bb);
            debugText(bb, "Stopping because optimality gap is small enough.\n");
            // Kind 3 passes the line filter, so the final line is printed here only when the usual
            // filter would have dropped it.
            if (ctx->mip_outlevel > 0 && MINLPskipsLogLine(rec)) BBprintNodeLine(bb, bb->numFractional, 0, 3, *obj);
            copyIncumbentOut(bb, a);
            bb->state = BB_STATE_FINISHED;
            return 0;
        }
        if (CUTSmipTimeIsUp(ctx)) {
            releaseNode(bb);
            bb->state = BB_STATE_FINISHED;
            return rec->haveIncumbent ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS;
        }
        int next = bb->state;
        Step step;
        switch (bb->state) {
        case BB_STATE_SELECT:
            step = selectNode(bb, a, &next);
            break;
        case BB_STATE_BUILD:
            step = buildRelaxation(bb, &next);
            break;
        case BB_STATE_SOLVE:
            step = solveRelaxation(bb, a, &next, &lastRc);
            break;
        case BB_STATE_INTEGRALITY:
            step = checkIntegrality(bb, a, lastRc, &next);
            break;
        case BB_STATE_FIXED:
            step = solveFixed(bb, a, &next);
            break;
        case BB_STATE_HEURISTICS:
            step = runHeuristics(bb, a, &next);
            break;
        case BB_STATE_BRANCH_ROOT:
            next = kBranch;
            break;
        case BB_STATE_AFTER_BRANCH:
            cutRound(bb);
            next = BB_STATE_SELECT;
            break;
        default:
            printMessage(ctx, "*** Reached unknown state %d  <BBrun>.\n", bb->state);
            bb->state = BB_STATE_FINISHED;
            return ZLV_RC_INTERNAL_ERROR;
        }
        // Returns before the state is replaced; steps that end the method have already set it
        // through finish.
        if (step.done) return step.result;
        // Branching happens within the same pass. The stored state therefore never holds kBranch,
        // which the switch above does not know.
        if (next == kBranch) next = branchNode(bb, a);
        bb->state = next;
    }
}

void BBprintNodeLine(MINLP_bb_record *bb, int32_t iinf, int rc, int32_t kind, double value)
{
    MINLP_solver_record *rec = bb->solver;
    const ZLV_context *ctx = bb->ctx;
    if (ctx->mip_outlevel == 0) return;
    // When log lines are being thinned out, nodes with no fractional variable and the closing line
    // still get through.
    if (MINLPskipsLogLine(rec) && iinf != 0 && kind != 3) return;
    MinlpLogFields f;
    MINLPformatLogFields(rec, &f);
    // The mark shows what became of the node: pr for pruned or infeasible, f for a feasible point,
    // blank for a node that goes on or the closing line.
    const char *k = kind == 0 || kind == 3 ? "  " : kind == 1 ? "pr" : kind == 2 ? " f" : "??";
    char line[320];
    // Codes -199 to -100 still come with a usable point and print like a success. Other nonzero
    // codes take the failure form, which has no objective, so callers pass 0.0 there. A negative
    // iinf means the fractional count is unknown and is left out.
    if (rc != 0 && !inRange(rc, -199, -100)) MINLPformatFailedLine(line, sizeof line, f, rc, k);
    else if (iinf < 0) MINLPformatValueLine(line, sizeof line, f, value, k);
    else MINLPformatFractionalLine(line, sizeof line, f, iinf, value, k);
    MINLPemitMethodLine(rec, line);
}
