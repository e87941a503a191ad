/*
 * zlvAutoOptions.cpp -- the AUTO choices of a solve.
 *
 * The rules run in a fixed order and each only fills what is still AUTO, so
 * an earlier rule wins over a later one. Two exits cut the list short: when
 * nothing is AUTO at all, and when the algorithm was already chosen and the
 * main interior-point choices are made (then the corrector count, the line
 * search and an INTERNAL linear solver stay as they are).
 */
#include "driver/zlvAutoOptions.h"

#include "api/zvModel.h"
#include "context/zlvOutput.h"

namespace {

// With hessopt 4 or 5 in use, an AUTO algorithm becomes 2 instead of 1. Steps 5, 6 and 8 all ask
// this one test, so whichever of them settles the algorithm gives the same answer.
bool hessianProducts(const ZLV_context *ctx)
{
    return ctx->hessoptInUse == 4 || ctx->hessoptInUse == 5;
}

// An algorithm still at 0 (AUTO) does not count as interior-point, so the blocks guarded by this
// test need the algorithm settled first. Steps 6 and 9 fill it just before they ask.
bool interiorPoint(int32_t algorithm)
{
    return algorithm == 1 || algorithm == 2;
}

/* Finite variable bounds or inequality rows: something keeps the iterate off a boundary. */
bool hasBoundsOrInequalities(const ZLV_context *ctx)
{
    return ctx->pre_numFiniteBounds > 0 || ctx->numIneqCons > 0;
}

// The AUTO marker differs by option: 0 for most, exactly -1 for bar_penaltycons, bar_switchrule
// and bar_linsys, any negative number for the counts, and zero or below for the two real values.
// An option added to the rules needs its test here too, or it can stay AUTO when everything else
// is set.
bool everythingDecided(const ZLV_context *ctx, int32_t xtolIters)
{
    return ctx->algorithmInUse != 0 && ctx->barInitptInUse != 0 && ctx->barMuruleInUse != 0 &&
           ctx->barPenaltyruleInUse != 0 && ctx->actQpalgInUse != 0 && ctx->maxitInUse != 0 &&
           ctx->linsolverInUse != 0 && ctx->linesearchInUse != 0 && xtolIters != 0 &&
           ctx->barPenaltyconsInUse != -1 && ctx->barSwitchruleInUse != -1 && ctx->barInitmuInUse > 0.0 &&
           ctx->barSlackboundpushInUse > 0.0 && ctx->barMaxcorrectorsInUse >= 0 &&
           ctx->barDirectintervalInUse >= 0 && ctx->restartsInUse >= 0 && ctx->ncvxQcqpInitInUse >= 0 &&
           ctx->barLinsysInUse != -1;
}

// Reads bar_penaltycons while it may still be -1, as step 9 settles that option later and lets the
// switch rule chosen here influence it. Moving this call behind step 9 would change both results.
void resolveSwitchRule(ZLV_context *ctx)
{
    if (ctx->barSwitchruleInUse != -1) return;
    if (ctx->isMipNodeSolve) {
        // At a node, a bar_penaltycons of -1, 0 or 1 leaves the switch rule on: 2 at the root, 3
        // below it. A value above 1 or an unconstrained problem gives 0.
        if (ctx->isUnconstrained || ctx->barPenaltyconsInUse > 1) ctx->barSwitchruleInUse = 0;
        else ctx->barSwitchruleInUse = ctx->isMipRootNode ? 2 : 3;
        return;
    }
    // The excess-equality and bar_feasible tests match the cases in which step 9 turns an AUTO
    // bar_penaltycons into 2. Rule 0 here keeps that 2 alive, because step 9 resets the penalty to
    // 0 under rule 2 or 3.
    const bool noSwitch = ctx->isUnconstrained || (ctx->pre_numFiniteBounds == 0 && ctx->numIneqCons == 0) ||
                          ctx->isBoundConstrained ||
                          (ctx->excessEqualities && ctx->barPenaltyconsInUse == -1) ||
                          ctx->barFeasibleInUse == 2 || ctx->barFeasibleInUse == 3 ||
                          ctx->barPenaltyconsInUse == 2 || ctx->barPenaltyconsInUse == 3;
    ctx->barSwitchruleInUse = noSwitch ? 0 : 2;
}

// Both 0 (AUTO) and 1 (INTERNAL) are replaced by a concrete solver; any other value is kept. The
// algorithm must be final by now, since it selects the branch.
void resolveLinearSolver(ZLV_context *ctx)
{
    if (ctx->linsolverInUse != 0 && ctx->linsolverInUse != 1) return;
    // The sum is formed in 64 bits so that two large 32-bit counts cannot overflow. With algorithm
    // 1, pre_n 1500 and pre_m 400 give 1900: solver 4 in a node solve, 2 otherwise. A size of 3000
    // gives 2 in both cases, and 5000 gives 5.
    const int64_t size = static_cast<int64_t>(ctx->pre_n) + ctx->pre_m;
    if (ctx->algorithmInUse == 1) {
        if (ctx->isMipNodeSolve && size < 2000) ctx->linsolverInUse = 4;
        else ctx->linsolverInUse = size < 5000 ? 2 : 5;
    } else if (ctx->algorithmInUse >= 2 && ctx->algorithmInUse <= 4) {
        ctx->linsolverInUse = 4;
    } else {
        ctx->linsolverInUse = 5;
    }
}

// The size limit matters only for hessopt 6 and 2. At pre_n 1999 both give 3; at 2000 the first
// gives 2 and the second 1.
void resolveQpAlgorithm(ZLV_context *ctx)
{
    if (ctx->actQpalgInUse != 0) return;
    if (ctx->hessoptInUse == 6) ctx->actQpalgInUse = ctx->pre_n < 2000 ? 3 : 2;
    else if (ctx->hessoptInUse == 2) ctx->actQpalgInUse = ctx->pre_n < 2000 ? 3 : 1;
    else ctx->actQpalgInUse = 1;
}

} // namespace

void resolveAutoOptions(ZLV_context *ctx, int, int32_t *xtolIters)
{
    /* 1 */
    if (everythingDecided(ctx, *xtolIters)) return;

    /* 2: conic structure is handled by the interior-point direct method only. */
    if (ctx->isNewApi && ctx->model != nullptr && ctx->model->numL2norm > 0 && ctx->algorithmInUse == 0)
        ctx->algorithmInUse = 1;

    /* 3 */
    if (*xtolIters == 0) *xtolIters = (ctx->isMip || ctx->isMipNodeSolve) ? 1 : 3;

    /* 4 */
    if (ctx->isMipNodeSolve) {
        // Nodes get a smaller iteration limit than the 10000 of other solves.
        if (ctx->maxitInUse == 0) ctx->maxitInUse = 3000;
        // Settling the algorithm before steps 5, 6 and 8 means that hessopt 4 or 5 cannot move an
        // AUTO node solve to algorithm 2.
        if (ctx->algorithmInUse == 0) ctx->algorithmInUse = 1;
    } else if (ctx->maxitInUse == 0) {
        ctx->maxitInUse = 10000;
    }
    resolveSwitchRule(ctx);

    /* 5 */
    if (ctx->isConvex == 1) {
        if (ctx->algorithmInUse == 0) ctx->algorithmInUse = hessianProducts(ctx) ? 2 : 1;
        // Convex problems on algorithm 2 skip these choices and get theirs from step 6 or 9.
        if (ctx->algorithmInUse == 1) {
            if (ctx->barInitptInUse == 0) ctx->barInitptInUse = (ctx->isLP && hasBoundsOrInequalities(ctx)) ? 1 : 3;
            if (ctx->barMuruleInUse == 0) ctx->barMuruleInUse = 4;
            // Has to precede step 7, which gives 10 to whatever is still negative.
            if (ctx->barDirectintervalInUse < 0 && ctx->isLP) ctx->barDirectintervalInUse = 0;
            // Step 10 can still replace this 5 by 0, when the user left bar_maxcorrectors negative
            // and the barrier rule in use is 1, 2 or 6. With an AUTO barrier rule, the 4 set above
            // keeps the 5.
            if (ctx->barMaxcorrectorsInUse < 0 && hasBoundsOrInequalities(ctx)) ctx->barMaxcorrectorsInUse = 5;
            if (ctx->barSwitchruleInUse == -1) ctx->barSwitchruleInUse = 3;
        }
    }

    /* 6 */
    if (ctx->isLP || ctx->isQP || ctx->hasComplementarity) {
        if (ctx->algorithmInUse == 0) ctx->algorithmInUse = hessianProducts(ctx) ? 2 : 1;
        if (interiorPoint(ctx->algorithmInUse)) {
            if (ctx->barMuruleInUse == 0) ctx->barMuruleInUse = ctx->algorithmInUse == 1 ? 4 : 1;
            if (ctx->barInitptInUse == 0) {
                const bool convexLpQp = ctx->isConvex == 1 && (ctx->isLP || ctx->isQP);
                ctx->barInitptInUse =
                    (convexLpQp && ctx->algorithmInUse == 1 && hasBoundsOrInequalities(ctx)) ? 1 : 3;
            }
        }
    }

    /* 7 */
    if (ctx->barInitmuInUse <= 0.0) ctx->barInitmuInUse = 0.1;
    if (ctx->barSlackboundpushInUse <= 0.0) ctx->barSlackboundpushInUse = 0.1;
    if (ctx->barDirectintervalInUse < 0) ctx->barDirectintervalInUse = 10;
    if (ctx->barLinsysInUse == -1) ctx->barLinsysInUse = 1;
    if (ctx->restartsInUse < 0) ctx->restartsInUse = 2;
    if (ctx->ncvxQcqpInitInUse < 0) ctx->ncvxQcqpInitInUse = 0;

    /* 8 */
    const bool algorithmWasSet = ctx->algorithmInUse != 0;
    // The flag above is taken before this line, so an algorithm filled in here does not count as
    // set and the exit below is not taken.
    if (ctx->algorithmInUse == 0) ctx->algorithmInUse = hessianProducts(ctx) ? 2 : 1;
    // No earlier step fills bar_penaltyrule, bar_penaltycons, act_qpalg or linsolver, so this exit
    // is taken only when those four arrived already decided.
    if (algorithmWasSet && ctx->barInitptInUse != 0 && ctx->barMuruleInUse != 0 && ctx->barPenaltyruleInUse != 0 &&
        ctx->actQpalgInUse != 0 && ctx->maxitInUse != 0 && ctx->linsolverInUse != 0 &&
        ctx->barPenaltyconsInUse != -1 && ctx->barSwitchruleInUse != -1 && ctx->barInitmuInUse > 0.0)
        return;

    /* 9 */
    if (interiorPoint(ctx->algorithmInUse)) {
        if (ctx->barMuruleInUse == 0) ctx->barMuruleInUse = ctx->algorithmInUse == 1 ? 4 : 1;
        if (ctx->barInitptInUse == 0) ctx->barInitptInUse = 3;
        if (ctx->barPenaltyruleInUse == 0) ctx->barPenaltyruleInUse = 2;
        if (ctx->barPenaltyconsInUse == -1) {
            const bool penalise = ctx->barFeasibleInUse == 2 || ctx->barFeasibleInUse == 3 || ctx->excessEqualities;
            ctx->barPenaltyconsInUse = penalise ? 2 : 0;
            // Switch rule 2 or 3 overrides the penalty choice. For example, bar_feasible 2 with a
            // user's switch rule 2 first gives 2 and then 0.
            if (ctx->barSwitchruleInUse == 2 || ctx->barSwitchruleInUse == 3) ctx->barPenaltyconsInUse = 0;
        }
    }

    /* 10 */
    if (ctx->bar_maxcorrectors < 0 &&
        (ctx->barMuruleInUse == 1 || ctx->barMuruleInUse == 2 || ctx->barMuruleInUse == 6))
        ctx->barMaxcorrectorsInUse = 0;
    else if (ctx->barMaxcorrectorsInUse < 0)
        ctx->barMaxcorrectorsInUse = 1;

    /* 11 */
    if (ctx->linsolverCallback != nullptr && !interiorPoint(ctx->algorithmInUse)) {
        // This only warns: the callback pointer stays set, and the solver is picked below as
        // usual.
        printMessage(ctx, "WARNING: linear solver callback option not yet available for this algorithm choice.\n");
        printMessage(ctx, "         Using internal linear solver.\n");
    }

    /* 12 to 14 */
    resolveLinearSolver(ctx);
    resolveQpAlgorithm(ctx);
    if (ctx->linesearchInUse == 0) ctx->linesearchInUse = (ctx->isUnconstrained || ctx->isBoundConstrained) ? 2 : 1;
}

// Compares the user's options with those in use, so it has to run after resolveAutoOptions; before
// it, a line could report a change from AUTO to 0.
void printAutoChoices(ZLV_context *ctx)
{
    if (ctx->quietInfo == 1 || ctx->outlev < 4) return;
    if (ctx->algorithm == 0) printMessage(ctx, "Zelvio changing algorithm from AUTO to %d.\n", ctx->algorithmInUse);
    // act_qpalg is resolved for every algorithm but reported only for 3 and 4.
    if ((ctx->algorithmInUse == 3 || ctx->algorithmInUse == 4) && ctx->act_qpalg == 0)
        printMessage(ctx, "Zelvio changing act_qpalg from AUTO to %d.\n", ctx->actQpalgInUse);
    if (interiorPoint(ctx->algorithmInUse)) {
        if (ctx->bar_initpt == 0)
            printMessage(ctx, "Zelvio changing bar_initpt from AUTO to %d.\n", ctx->barInitptInUse);
        if (ctx->bar_murule == 0)
            printMessage(ctx, "Zelvio changing bar_murule from AUTO to %d.\n", ctx->barMuruleInUse);
        if (ctx->bar_penaltycons == -1)
            printMessage(ctx, "Zelvio changing bar_penaltycons from AUTO to %d.\n", ctx->barPenaltyconsInUse);
        if (ctx->bar_penaltyrule == 0)
            printMessage(ctx, "Zelvio changing bar_penaltyrule from AUTO to %d.\n", ctx->barPenaltyruleInUse);
        if (ctx->bar_switchrule == -1)
            printMessage(ctx, "Zelvio changing bar_switchrule from AUTO to %d.\n", ctx->barSwitchruleInUse);
    }
    // resolveAutoOptions sets neither hessopt nor honorbnds; their values in use must have been
    // settled before this call.
    if (ctx->hessopt == 0) printMessage(ctx, "Zelvio changing hessopt from AUTO to %d.\n", ctx->hessoptInUse);
    if (ctx->honorbnds == -1) printMessage(ctx, "Zelvio changing honorbnds from AUTO to %d.\n", ctx->honorbndsInUse);
    if (ctx->linesearch == 0) printMessage(ctx, "Zelvio changing linesearch from AUTO to %d.\n", ctx->linesearchInUse);
    if (ctx->linsolver == 0) printMessage(ctx, "Zelvio changing linsolver from AUTO to %d.\n", ctx->linsolverInUse);
    else if (ctx->linsolver == 1)
        printMessage(ctx, "Zelvio changing linsolver from INTERNAL to %d.\n", ctx->linsolverInUse);
}
