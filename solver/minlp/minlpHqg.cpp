/* minlpHqg.cpp -- the hybrid Quesada-Grossman method: HQGcreate, HQGrun,
 * HQGfree. */
#include "minlp/minlpHqg.h"

#include <cmath>
#include <cstdio>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"
#include "minlp/minlpBranch.h"
#include "minlp/minlpDriverStates.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpMethodLog.h"
#include "minlp/minlpRounding.h"
#include "minlp/minlpSeparate.h"
#include "minlp/minlpTree.h"

namespace {

// Solves a mixed-integer nonlinear problem by tree search over a master problem that gains
// linearizations as it goes. HQGrun steps a state machine kept in the record: a node is selected,
// its master relaxation solved, and a fractional result is rounded and branched on. An integral
// result has its integers fixed and the NLP solved, or a feasibility problem if that NLP is
// infeasible, and the solution adds linearizations to the shared master. HQGcreate comes first,
// and a finished record cannot be run again. State handlers return the next state, or the final
// code when they set done.
bool inRange(int r, int lo, int hi) { return r >= lo && r <= hi; }

// Needs both the flag and a file. The timers and some error messages test the flag alone, so they
// also work without a debug file.
bool debugging(const MINLP_hqg_record *h) { return h->debugOn == 1 && h->debugFile != nullptr; }

void debugText(const MINLP_hqg_record *h, const char *text)
{
    if (!debugging(h)) return;
    fputs(text, h->debugFile);
    fflush(h->debugFile);
}

// which tells the solves apart in the log: 1 for the master, 2 for the fixed-integer NLP, 3 and 4
// for the feasibility problem.
void debugSolveRc(const MINLP_hqg_record *h, int which, int rc)
{
    if (!debugging(h)) return;
    fprintf(h->debugFile, "%d. NODEsolveRelaxation returned rc=%d\n", which, rc);
    fflush(h->debugFile);
}

void dumpMaster(const MINLP_hqg_record *h, const char *title)
{
    if (debugging(h)) LINCONSdump(h->debugFile, h->master, title);
}

// timerOff tests the same condition, so starts and stops stay paired as long as the debug flag and
// the timers do not change in between.
void timerOn(const MINLP_hqg_record *h, int slot)
{
    if (h->debugOn == 1 && h->ctx->timers != nullptr) startTimer(h->ctx->timers, slot);
}
void timerOff(const MINLP_hqg_record *h, int slot)
{
    if (h->debugOn == 1 && h->ctx->timers != nullptr) stopTimer(h->ctx->timers, slot);
}

/* Every return ends the method. */
int finish(MINLP_hqg_record *h, int result)
{
    // HQGrun returns before it stores a next state, so this value stays and blocks later calls.
    h->state = HQG_STATE_FINISHED;
    return result;
}

// Code -502 is passed through as it is; for other failures the code recorded in the context is
// reported instead.
int evaluationFailure(MINLP_hqg_record *h, const char *message, int rc)
{
    printMessage(h->ctx, "%s", message);
    return finish(h, rc == -502 ? -502 : h->ctx->returnCode);
}

// When *failed is set, the return value is the final code of the method; otherwise it is 0 and
// carries no meaning. The results go into the caller's arrays, where the gradient and
// linearization states pick them up.
int evaluateFunctions(MINLP_hqg_record *h, const MINLP_run_args &a, const char *message, bool *failed)
{
    const int rc = callbackForFC(h->ctx, 1, a.x, a.lambda, a.obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector,
                                 a.userParams);
    *failed = rc < 0;
    return *failed ? evaluationFailure(h, message, rc) : 0;
}

// Works at the point still held in a.x, so nothing may change x between the function evaluation
// and this call.
int evaluateGradients(MINLP_hqg_record *h, const MINLP_run_args &a, bool *failed)
{
    const int rc = evaluateGA(h->ctx, a.x, a.lambda, a.obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector, nullptr,
                              nullptr, nullptr, a.userParams);
    *failed = rc < 0;
    return *failed ? evaluationFailure(h, "*** Error evaluating gradients.\n", rc) : 0;
}

/* A node solve, booked on the driver record. */
int solveNode(MINLP_hqg_record *h, const MINLP_run_args &a, MINLP_node_solve_out *s, int slot)
{
    // The time goes both to the total for all subproblems and to the slot of this kind of solve,
    // and both are stopped before the bookkeeping.
    timerOn(h, MINLP_TIMER_SUBPROBLEMS);
    timerOn(h, slot);
    const int rc = NODEsolveRelaxation(h->node, a.x, a.lambda, a.evalStatus, a.obj, a.c, a.userParams, &s->lpIters,
                                       &s->absFeas, &s->relFeas, &s->absOpt, &s->relOpt, &s->evalTime);
    timerOff(h, MINLP_TIMER_SUBPROBLEMS);
    timerOff(h, slot);
    // Booked whatever the return code, so failed solves enter the statistics too.
    MINLPbookNodeSolve(rc, h->solver, h->node, s->lpIters, *a.obj, s->evalTime);
    return rc;
}

void finishInfeasible(MINLP_hqg_record *h, int rc)
{
    // The worst bound has to be set before it is propagated; otherwise the tree above would go on
    // counting the old bound of a node that can hold no solution.
    NODEsetBoundWorst(h->node);
    NODEpropagateBound(h->node);
    NODEsetStatus(NODE_STATUS_INFEASIBLE, h->node, h->freePools);
    HQGprintNodeLine(h, -1, rc, 1, 0.0);
}

// Either tolerance is enough. A gap of 0.5 at an incumbent of 1000 is 0.0005 in relative terms;
// for incumbents below 1 in size the divisor stays 1, which avoids dividing by values near zero.
// Without an incumbent there is no gap to close.
bool gapClosed(const MINLP_hqg_record *h)
{
    const MINLP_solver_record *rec = h->solver;
    if (!rec->haveIncumbent) return false;
    const double gap = MINLPgetAbsGap(rec);
    return gap <= h->ctx->mip_opt_gap_abs ||
           gap / std::fmax(1.0, std::fabs(rec->incumbentObj)) <= h->ctx->mip_opt_gap_rel;
}

/* State 3: returns the next state, or a result through *result. */
int selectNode(MINLP_hqg_record *h, const MINLP_run_args &a, bool *done)
{
    MINLP_solver_record *rec = h->solver;
    ZLV_context *ctx = h->ctx;
    // While the count is still 1 the search stands at the root, whatever node the record held.
    if (rec->numNodes == 1) h->node = TREEgetRoot(h->tree);
    const int rc = MINLPupdateStats(rec, h->node);
    *done = true;
    if (rc < 0) return finish(h, rc);
    // Releases the subproblem of the node being left, before h->node is replaced and the reference
    // to it is lost.
    if (h->node != nullptr) NODEfreeSubproblem(h->node);
    // A limit of 0 or less means no limit. With a limit of 100 the search stops when the count has
    // reached 100, before another node is taken, and the code tells whether a feasible point was
    // found.
    if (ctx->mip_maxnodes > 0 && rec->numNodes >= ctx->mip_maxnodes)
        return finish(h, rec->haveIncumbent ? ZLV_RC_MIP_NODE_LIMIT_FEAS : ZLV_RC_MIP_NODE_LIMIT_INFEAS);
    h->node = TREEselectNode(h->node, h->tree, MINLPgetIncumbentObj(rec));
    if (debugging(h) && h->node != nullptr) {
        fprintf(h->debugFile, "Selected the next node for MINLP HQG to be (%p).\n", static_cast<void *>(h->node));
        NODEdump(h->debugFile, h->node, "Next selected node");
        fflush(h->debugFile);
    }
    if (h->node == nullptr) {
        debugText(h, "No more nodes in the tree, all done.\n");
        // x and the other arrays hold the last point worked on, which need not be the best one, so
        // the incumbent is fetched before returning.
        MINLPgetIncumbent(rec, a.obj, a.x, a.lambda, a.c);
        return finish(h, MINLPexhaustedCode(rec));
    }
    // Counted only once a node has really been selected, so an exhausted tree does not raise the
    // count.
    rec->numNodes++;
    *done = false;
    return HQG_STATE_BUILD_MASTER;
}

/* State 4. */
int buildMaster(MINLP_hqg_record *h, bool *done)
{
    ZLV_context *ctx = h->ctx;
    *done = true;
    int rc = MINLPcountSolve(h->solver, "HQG Master-R");
    if (rc < 0) return finish(h, rc);
    rc = NODEinitHQGRelaxation(ctx, h->master, h->linStore, h->xLo, h->xUp, h->node);
    // -1 marks the count as unknown until checkIntegrality has looked at this node's master
    // solution.
    h->numFractional = -1;
    *done = false;
    // These two codes close only this node, because the relaxation was found infeasible while
    // being built; other negative codes end the whole method.
    if (rc == -205 || rc == -204) {
        finishInfeasible(h, rc);
        return HQG_STATE_SELECT;
    }
    if (rc < 0) {
        if (h->debugOn == 1) printMessage(ctx, "ERROR: NODEinitHQGRelaxation failed.\n");
        *done = true;
        return finish(h, rc);
    }
    return HQG_STATE_SOLVE_MASTER;
}

/* State 5. */
int solveMaster(MINLP_hqg_record *h, const MINLP_run_args &a, bool *done)
{
    MINLP_solver_record *rec = h->solver;
    MINLP_node_solve_out s;
    const int rc = solveNode(h, a, &s, MINLP_TIMER_MASTER);
    *done = false;
    // The master relaxation has no feasible point, so the subtree is closed without branching.
    if (inRange(rc, -299, -200)) {
        finishInfeasible(h, rc);
        return HQG_STATE_SELECT;
    }
    if (rc == ZLV_RC_USER_TERMINATION || rc == ZLV_RC_OUT_OF_MEMORY || MINLPendsSearch(rc)) {
        NODEfreeSubproblem(h->node);
        *done = true;
        return finish(h, rc);
    }
    if (rc > 0) {
        *done = true;
        // Positive codes bypass finish, so the state is left as it was and a later HQGrun call
        // comes back to this solve.
        return rc;
    }
    // A solve that failed for another reason gives no usable bound, so the node is split rather
    // than discarded.
    if (!inRange(rc, -199, 0)) {
        NODEsetStatus(NODE_STATUS_BRANCHED, h->node, h->freePools);
        HQGprintNodeLine(h, -1, rc, 0, 0.0);
        debugSolveRc(h, 1, rc);
        return HQG_STATE_BRANCH;
    }
    // The bound is recorded before the incumbent test, so a node that is fathomed next has already
    // passed its bound up the tree.
    NODEsetBound(h->node, *a.obj);
    NODEpropagateBound(h->node);
    // The master objective stands for the whole subtree, so if it cannot beat the incumbent there
    // is no need to look at integrality.
    if (!MINLPisImprovement(rec, *a.obj)) {
        debugText(h, "Does not beat incumbent, fathoming the node.\n");
        NODEsetStatus(NODE_STATUS_BOUND, h->node, h->freePools);
        HQGprintNodeLine(h, -1, rc, 2, *a.obj);
        return HQG_STATE_SELECT;
    }
    return HQG_STATE_INTEGRALITY;
}

/* State 6. */
int checkIntegrality(MINLP_hqg_record *h, const MINLP_run_args &a, bool *done)
{
    ZLV_context *ctx = h->ctx;
    *done = false;
    h->numFractional = MINLPcountFractionalIntVars(ctx, a.x);
    if (h->numFractional > 0) {
        HQGprintNodeLine(h, h->numFractional, 0, 0, *a.obj);
        return HQG_STATE_ROUNDING;
    }
    // The rounded integers are kept in the record because the feasibility problem needs the same
    // assignment if the NLP turns out infeasible.
    MINLProundIntegers(ctx, a.x, h->intValues);
    *done = true;
    int rc = MINLPcountSolve(h->solver, "HQG MINLP(y_k)");
    if (rc < 0) return finish(h, rc);
    rc = NODEinitAppFixedInt(ctx, h->linStore, h->xLo, h->xUp, h->intValues, h->node);
    // Ends the method, unlike an infeasible build in buildMaster, which closes just the node.
    if (rc < 0) {
        NODEsetStatus(NODE_STATUS_ERROR, h->node, h->freePools);
        if (h->debugOn == 1) printMessage(ctx, "ERROR: NODEinitAppFixedInt failed.\n");
        return finish(h, rc);
    }
    *done = false;
    return HQG_STATE_SOLVE_FIXED;
}

/* State 7. */
int solveFixed(MINLP_hqg_record *h, const MINLP_run_args &a, bool *done)
{
    MINLP_solver_record *rec = h->solver;
    ZLV_context *ctx = h->ctx;
    MINLP_node_solve_out s;
    const int rc = solveNode(h, a, &s, MINLP_TIMER_FIXED_INT);
    *done = true;
    // The assignment cannot be completed to a feasible point. The feasibility problem then
    // supplies a point whose linearizations can steer the master away from it.
    if (inRange(rc, -299, -200)) {
        HQGprintNodeLine(h, h->numFractional, rc, 4, 0.0);
        int built = MINLPcountSolve(rec, "HQG MINLP-F(y_k)");
        if (built >= 0) {
            built = NODEinitFeasFixedInt(ctx, h->linStore, h->xLo, h->xUp, h->intValues, h->node);
            if (built < 0 && h->debugOn == 1) printMessage(ctx, "ERROR: NODEinitFeasFixedInt failed.\n");
        }
        if (built < 0) {
            NODEfreeSubproblem(h->node);
            return finish(h, built);
        }
        *done = false;
        return HQG_STATE_SOLVE_FEAS;
    }
    if (rc == ZLV_RC_USER_TERMINATION || rc == ZLV_RC_OUT_OF_MEMORY || MINLPendsSearch(rc)) return finish(h, rc);
    // As in solveMaster, a positive code leaves the state alone, so the next call solves this
    // node's fixed problem again.
    if (rc > 0) return rc;
    if (!inRange(rc, -199, 0)) {
        NODEsetStatus(NODE_STATUS_BRANCHED, h->node, h->freePools);
        HQGprintNodeLine(h, h->numFractional, rc, 0, 0.0);
        debugSolveRc(h, 2, rc);
        *done = false;
        return HQG_STATE_BRANCH;
    }
    // Has to be asked before the incumbent is updated: afterwards the comparison would be against
    // this very objective and the improvement would be lost to linearizeFixed.
    h->improvedIncumbent = MINLPisImprovement(rec, *a.obj);
    MINLPacceptIncumbent(rec, a.x, a.lambda, a.c, *a.obj, s.absFeas, s.relFeas, s.absOpt, s.relOpt);
    bool failed = false;
    // The functions are evaluated afresh at the accepted point, because the linearizations need
    // their values together with the gradients of the next state.
    const int ev = evaluateFunctions(h, a, "*** Error evaluating FC.\n", &failed);
    if (failed) return ev;
    *done = false;
    return HQG_STATE_GRAD_FIXED;
}

/* State 9. */
int linearizeFixed(MINLP_hqg_record *h, const MINLP_run_args &a, bool *done)
{
    ZLV_context *ctx = h->ctx;
    // Added whether or not the point improved the incumbent, so the master gains from each fixed
    // solve that gets this far.
    HQGaddLinearizations(ctx, h, a.x, a.lambda, a.c, *a.obj, a.objGrad, a.jac, h->master);
    if (h->improvedIncumbent || !NODEsameIntegerPoint(a.x, ctx, h->node)) {
        /* The node is solved again against the larger master. */
        HQGprintNodeLine(h, h->numFractional, 0, 3, *a.obj);
        // Remembering the assignment is what stops the loop. A first visit to integers (1, 0)
        // stores them and puts the node back; if the larger master returns (1, 0) again and the
        // NLP gives no better objective, the other branch closes the node.
        NODEstoreIntegerPoint(a.x, ctx, h->node);
        TREEaddActiveNode(h->node, h->tree);
    } else {
        debugText(h, "Integers fixed does not beat incumbent, fathoming the node.\n");
        NODEsetStatus(NODE_STATUS_INTEGER, h->node, h->freePools);
        HQGprintNodeLine(h, h->numFractional, 0, 2, *a.obj);
    }
    dumpMaster(h, "TBD updated HQG master with MINLP-R");
    *done = ctx->mip_terminate == 1;
    if (*done) return finish(h, MINLP_RC_FIRST_FEASIBLE);
    return HQG_STATE_SELECT;
}

/* State 10. */
int solveFeasibility(MINLP_hqg_record *h, const MINLP_run_args &a, bool *done)
{
    MINLP_node_solve_out s;
    const int rc = solveNode(h, a, &s, MINLP_TIMER_FEAS);
    *done = true;
    if (rc == ZLV_RC_USER_TERMINATION || rc == ZLV_RC_OUT_OF_MEMORY || MINLPendsSearch(rc)) return finish(h, rc);
    if (rc > 0) return rc;
    *done = false;
    // Even infeasibility of the feasibility problem leads to branching here, not to closing the
    // node; the debug number is 3 for that range and 4 for other failures.
    if (!inRange(rc, -199, 0)) {
        NODEsetStatus(NODE_STATUS_BRANCHED, h->node, h->freePools);
        HQGprintNodeLine(h, h->numFractional, rc, 0, 0.0);
        debugSolveRc(h, inRange(rc, -299, -200) ? 3 : 4, rc);
        return HQG_STATE_BRANCH;
    }
    bool failed = false;
    const int ev = evaluateFunctions(h, a, "*** Error evaluating FC.\n", &failed);
    if (failed) {
        *done = true;
        return ev;
    }
    return HQG_STATE_GRAD_FEAS;
}

/* State 12. */
int linearizeFeasibility(MINLP_hqg_record *h, const MINLP_run_args &a)
{
    ZLV_context *ctx = h->ctx;
    HQGprintNodeLine(h, h->numFractional, 0, 3, *a.obj);
    // Neither objective nor multipliers are passed, unlike in linearizeFixed: a.obj belongs to the
    // feasibility problem here and says nothing about the user's objective.
    HQGaddFeasLinearizations(ctx, h, a.x, a.c, a.jac, h->master);
    dumpMaster(h, "TBD updated HQG master with MINLP-FR");
    // The node is put back only while its assignments are new, so the same infeasible integers
    // cannot bring it back endlessly.
    if (!NODEsameIntegerPoint(a.x, ctx, h->node)) {
        NODEstoreIntegerPoint(a.x, ctx, h->node);
        TREEaddActiveNode(h->node, h->tree);
    } else {
        /* The same infeasible assignment again: the master cannot move away
         * from it. Finish the node so that its bound stops counting (left
         * alone, it would hold the root bound and the gap test forever). */
        NODEsetStatus(NODE_STATUS_BOUND, h->node, h->freePools);
    }
    return HQG_STATE_SELECT;
}

/* State 14. */
int roundNode(MINLP_hqg_record *h, const MINLP_run_args &a, bool *done)
{
    MINLP_solver_record *rec = h->solver;
    ZLV_context *ctx = h->ctx;
    *done = false;
    // Rounding is optional; without it a fractional node goes straight to branching.
    if (ctx->mip_rounding == 0 || h->rounding == nullptr) return HQG_STATE_BRANCH;
    double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
    timerOn(h, MINLP_TIMER_ROUNDING);
    ROUNDstart(a.x, h->rounding);
    // Set only for the duration of ROUNDrun, so code reached from there can tell that a rounding
    // is under way.
    h->roundingActive = 1;
    const int rc = ROUNDrun(h->rounding, rec, h->node, h->linStore, a.x, a.lambda, a.evalStatus, a.obj, a.c, a.objGrad,
                            a.jac, a.hess, a.hessVector, a.userParams, &absFeas, &relFeas, &absOpt, &relOpt);
    h->roundingActive = 0;
    timerOff(h, MINLP_TIMER_ROUNDING);
    if (rc == 0) {
        // The line is printed before the incumbent is replaced, since the improvement test
        // compares with the old one. Codes other than 0 are ignored: a failed rounding just means
        // no new point.
        if (MINLPisImprovement(rec, *a.obj)) MINLPprintRoundedLine(rec, h->tree, *a.obj);
        MINLPacceptIncumbent(rec, a.x, a.lambda, a.c, *a.obj, absFeas, relFeas, absOpt, relOpt);
        if (ctx->mip_terminate == 1) {
            *done = true;
            return finish(h, MINLP_RC_FIRST_FEASIBLE);
        }
    }
    // ROUNDrun works in x, while branching must see the fractional master solution, so that
    // solution is put back first.
    ROUNDrestore(h->rounding, a.x);
    return HQG_STATE_BRANCH;
}

} // namespace

// The tree, solver record, pseudo-costs, linear store and bounds are borrowed and must outlive the
// record. The master is not built here but in the first state of HQGrun.
MINLP_hqg_record *HQGcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile, MINLP_solver_record *solver,
                            MINLP_tree *tree, MINLP_pseudo_costs *pseudoCosts, MINLP_linear_store *linStore,
                            double *xLo, double *xUp)
{
    MINLP_hqg_record *h = nullptr;
    allocRecord(ctx, &h);
    h->ctx = ctx;
    h->solver = solver;
    h->debugOn = debugOn;
    h->debugFile = debugFile;
    h->tree = tree;
    h->node = TREEgetRoot(tree);
    h->pseudoCosts = pseudoCosts;
    h->linStore = linStore;
    h->xLo = xLo;
    h->xUp = xUp;
    h->numFractional = -1;
    h->freePools = solver->cutsActive;
    try {
        allocIntArray(ctx, &h->intValues, static_cast<uint64_t>(ctx->app_n > 0 ? ctx->app_n : 1));
        h->rounding = ROUNDcreate(ctx, debugOn, debugFile);
    } catch (...) {
        // rounding and intValues may still be unset here; HQGfree releases what exists before the
        // exception continues.
        HQGfree(h);
        throw;
    }
    return h;
}

// Frees only the rounding record, the master and the integer buffer; the borrowed objects stay
// with their owners. Accepts null.
void HQGfree(MINLP_hqg_record *h)
{
    if (h == nullptr) return;
    ROUNDfree(h->rounding);
    LINCONSfree(h->master);
    freeIntArray(&h->intValues);
    freeRecord(&h);
}

// Runs until a final code, or until a node solve gives a positive one, in which case calling again
// with the same record resumes at that solve.
int HQGrun(MINLP_hqg_record *h, double *x, double *lambda, int evalStatus, double *obj, double *c,
           double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    ZLV_context *ctx = h->ctx;
    MINLP_solver_record *rec = h->solver;
    const MINLP_run_args a{{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector}, userParams};
    if (h->state == HQG_STATE_FINISHED) {
        printMessage(ctx, "*** ERROR Cannot call HQGrun when state is %d\n", h->state);
        return ZLV_RC_INTERNAL_ERROR;
    }
    for (;;) {
        // The two states after a successful fixed-integer solve are exempt. That solve may just
        // have closed the gap, but its point still has to be linearized and, with mip_terminate at
        // 1, reported as the first feasible one; the gap is noticed on the following pass.
        if (h->state != HQG_STATE_GRAD_FIXED && h->state != HQG_STATE_LINEARIZE_FIXED && gapClosed(h)) {
            MINLPupdateStats(rec, h->node);
            if (h->node != nullptr) NODEfreeSubproblem(h->node);
            debugText(h, "Stopping because optimality gap is small enough.\n");
            // Prints a closing line only when regular logging would have skipped this node.
            if (ctx->mip_outlevel > 0 && MINLPskipsLogLine(rec)) HQGprintNodeLine(h, h->numFractional, 0, 5, *obj);
            MINLPgetIncumbent(rec, obj, x, lambda, c);
            return finish(h, 0);
        }
        // Checked before each state, so a single long solve can overrun the limit but no new step
        // starts after it.
        if (CUTSmipTimeIsUp(ctx)) {
            if (h->node != nullptr) NODEfreeSubproblem(h->node);
            return finish(h, rec->haveIncumbent ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS);
        }
        bool done = false, failed = false;
        int next = h->state;
        switch (h->state) {
        case HQG_STATE_NEW:
            *obj = NODEgetRelaxationObj(h->node);
            // The root relaxation must already be solved and stored in the node, since the first
            // master is built around that point.
            NODEgetRelaxationX(h->node, x);
            h->master = HQGbuildMaster(ctx, h, x, objGrad, jac, *obj);
            /* An LP needs no linearisation. */
            next = rec->isLinear ? HQG_STATE_SELECT : HQG_STATE_EVAL_ROOT;
            break;
        case HQG_STATE_EVAL_ROOT:
            next = evaluateFunctions(h, a, "*** Error evaluating functions.\n", &failed);
            if (failed) return next;
            next = HQG_STATE_GRAD_ROOT;
            break;
        case HQG_STATE_GRAD_ROOT:
            next = evaluateGradients(h, a, &failed);
            if (failed) return next;
            // These linearizations at the root point go in before any node is selected, so the
            // first master solve already sees them.
            HQGaddLinearizations(ctx, h, x, lambda, c, *obj, objGrad, jac, h->master);
            dumpMaster(h, "TBD updated HQG master with MINLP-R 0");
            next = HQG_STATE_SELECT;
            break;
        case HQG_STATE_SELECT:
            next = selectNode(h, a, &done);
            break;
        case HQG_STATE_BUILD_MASTER:
            next = buildMaster(h, &done);
            break;
        case HQG_STATE_SOLVE_MASTER:
            next = solveMaster(h, a, &done);
            break;
        case HQG_STATE_INTEGRALITY:
            next = checkIntegrality(h, a, &done);
            break;
        case HQG_STATE_SOLVE_FIXED:
            next = solveFixed(h, a, &done);
            break;
        case HQG_STATE_GRAD_FIXED:
        case HQG_STATE_GRAD_FEAS:
            next = evaluateGradients(h, a, &failed);
            if (failed) return next;
            // h->state still names the current state, because it is only replaced at the end of
            // the loop, so it tells which of the two gradient cases this was.
            next = h->state == HQG_STATE_GRAD_FIXED ? HQG_STATE_LINEARIZE_FIXED : HQG_STATE_LINEARIZE_FEAS;
            break;
        case HQG_STATE_LINEARIZE_FIXED:
            next = linearizeFixed(h, a, &done);
            break;
        case HQG_STATE_SOLVE_FEAS:
            next = solveFeasibility(h, a, &done);
            break;
        case HQG_STATE_LINEARIZE_FEAS:
            next = linearizeFeasibility(h, a);
            break;
        case HQG_STATE_ROUNDING:
            next = roundNode(h, a, &done);
            break;
        case HQG_STATE_BRANCH:
            // solveMaster, solveFixed and solveFeasibility may have set this status already; nodes
            // coming from roundNode get it here, before their children are made.
            NODEsetStatus(NODE_STATUS_BRANCHED, h->node, h->freePools);
            MINLPbranch(rec, x, h->node);
            next = HQG_STATE_SELECT;
            break;
        case HQG_STATE_IDLE:
            next = HQG_STATE_SELECT;
            break;
        default:
            printMessage(ctx, "*** Reached unknown state %d  <HQGrun>.\n", h->state);
            return finish(h, ZLV_RC_INTERNAL_ERROR);
        }
        // Returning before the assignment keeps what finish stored, and keeps the unfinished state
        // when a positive code is handed back.
        if (done) return next;
        h->state = next;
    }
}
