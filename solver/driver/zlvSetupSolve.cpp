/*
 * zlvSetupSolve.cpp -- turning the user's options into the choices of one
 * single solve.
 *
 * The options keep their values (apart from the repairs that say so): the
 * solve works on the in-use copies, fills their AUTO values from the
 * problem's class and size, and then fits the start point, the bounds it
 * honours and the storage of the Hessian approximation to those choices.
 */
#include "driver/zlvSetupSolve.h"

#include <algorithm>
#include <cfloat>

#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "driver/zlvAutoOptions.h"
#include "driver/zlvStartPoint.h"
#include "eval/zlvFiniteDiff.h"
#include "linalg/zlvQuasiNewton.h"
#include "options/zlvOptionPrint.h"
#include "options/zlvOptions.h"
#include "presolve/presolveDriver.h"

namespace {

// Values 1 and 2 are Interior/Direct and Interior/CG. The answer depends on the in-use copy, so
// ask only after copyOptionsInUse and the AUTO resolution have settled it.
bool interiorPoint(const ZLV_context *ctx)
{
    return ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2;
}

bool informational(const ZLV_context *ctx)
{
    return ctx->quietInfo == 0 && ctx->outlev > 0;
}

// Clears the results and counters of the previous solve. The optimality errors start at DBL_MAX so
// that an unmeasured error cannot look small. absFeasError is left alone here; the warm start in
// repairBarrierRules reads it to choose its barrier parameter.
void resetSolveStatus(ZLV_context *ctx)
{
    ctx->returnCode = 0;
    ctx->satisfactorySolution = 0;
    ctx->satisfiedThisSolve = 0;
    ctx->lastEvalOk = 1;
    ctx->absOptError = DBL_MAX;
    ctx->userOptError = DBL_MAX;
    ctx->optErrorScale = 1.0;
    ctx->numHevals = 0;
    ctx->numHVevals = 0;
    ctx->gnHessEvals = 0;
    ctx->numCGiters = 0;
    ctx->numMinorIters = 0;
    ctx->augAnalyzeCount = 0;
    ctx->augFactorCount = 0;
    ctx->kktAnalyzeCount = 0;
    ctx->kktFactorCount = 0;
    ctx->numIters = 0;
    ctx->printFinalStats = 0;
    ctx->barSwitchState = 1;
    if (ctx->debug == 1) startTimer(ctx->timers, 10);
}

// Later steps adjust these copies, so the user's settings survive for the next solve. The copy
// must precede the combination checks and the AUTO resolution, which would otherwise work on the
// previous solve's choices. hessoptInUse and honorbndsInUse are not among the values set here.
void copyOptionsInUse(ZLV_context *ctx)
{
    ctx->stepRadius = ctx->initpenalty;
    ctx->barPenaltyruleInUse = ctx->bar_penaltyrule;
    ctx->algorithmInUse = ctx->algorithm;
    ctx->barInitptInUse = ctx->bar_initpt;
    ctx->barFeasibleInUse = ctx->bar_feasible;
    ctx->barInitmuInUse = ctx->bar_initmu;
    ctx->barMuruleInUse = ctx->bar_murule;
    ctx->actQpalgInUse = ctx->act_qpalg;
    ctx->barPenaltyconsInUse = ctx->bar_penaltycons;
    ctx->linesearchInUse = ctx->linesearch;
    ctx->barLinsysInUse = ctx->bar_linsys;
    ctx->restartsInUse = ctx->restarts;
    ctx->barSwitchruleInUse = ctx->bar_switchrule;
    ctx->linsolverInUse = ctx->linsolver;
    ctx->maxitInUse = ctx->maxit;
    ctx->barMaxcorrectorsInUse = ctx->bar_maxcorrectors;
    ctx->barDirectintervalInUse = ctx->bar_directinterval;
    ctx->barSlackboundpushInUse = ctx->bar_slackboundpush;
    ctx->ncvxQcqpInitInUse = ctx->ncvx_qcqp_init;
    /* Penalising constraints that do not exist means not penalising. */
    if (ctx->barPenaltyconsInUse == 3 && ctx->numEqCons == 0) ctx->barPenaltyconsInUse = 0;
    // Value 3 depends on equality constraints alone, while value 2 is dropped only when the
    // presolved problem has no constraints at all.
    if (ctx->barPenaltyconsInUse == 2 && ctx->pre_m == 0) ctx->barPenaltyconsInUse = 0;
}

// isConvex has three states: 1 is convex, -1 is non-convex, and any other value prints the plain
// text without a claim about convexity.
void printQuadraticClass(ZLV_context *ctx, const char *convex, const char *nonConvex, const char *plain)
{
    if (ctx->isConvex == 1) printMessage(ctx, "%s", convex);
    else if (ctx->isConvex == -1) printMessage(ctx, "%s", nonConvex);
    else printMessage(ctx, "%s", plain);
}

// The classes are not exclusive, so a QP without constraints prints two lines. Within the
// least-squares cases the linear one is tested first, so the more specific text wins when both
// flags are set.
void printProblemClass(ZLV_context *ctx)
{
    if (ctx->isLP) printMessage(ctx, "The problem is identified as an LP.\n");
    if (ctx->isQP)
        printQuadraticClass(ctx, "The problem is identified as a convex QP.\n",
                            "The problem is identified as a non-convex QP.\n", "The problem is identified as a QP.\n");
    if (ctx->isQCQP)
        printQuadraticClass(ctx, "The problem is identified as a convex QCQP.\n",
                            "The problem is identified as a non-convex QCQP.\n",
                            "The problem is identified as a QCQP.\n");
    if (ctx->hasComplementarity) printMessage(ctx, "The problem is identified as an MPEC.\n");
    if (ctx->isBoundConstrained) {
        if (ctx->isLinearLsq)
            printMessage(ctx, "The problem is identified as bound constrained linear least-squares.\n");
        else if (ctx->isLsq) printMessage(ctx, "The problem is identified as bound constrained least-squares.\n");
        else printMessage(ctx, "The problem is identified as bound constrained only.\n");
    }
    if (ctx->isUnconstrained) {
        if (ctx->isLinearLsq) printMessage(ctx, "The problem is identified as unconstrained linear least-squares.\n");
        else if (ctx->isLsq) printMessage(ctx, "The problem is identified as unconstrained least-squares.\n");
        else printMessage(ctx, "The problem is identified as unconstrained.\n");
    }
}

// Runs after the AUTO resolution because its tests need the final algorithm. Most repairs touch
// the in-use copies, but bar_conic_enable is changed in the option itself.
void repairBarrierRules(ZLV_context *ctx)
{
    if (ctx->barMuruleInUse != 1) {
        // Without finite bounds or inequalities there is nothing for a barrier term to act on, so
        // rule 1 is taken silently. Otherwise Interior/CG accepts rules up to 2, and a rule such
        // as 4 falls back to 1 with a warning.
        if (ctx->pre_numFiniteBounds == 0 && ctx->numIneqCons == 0) {
            ctx->barMuruleInUse = 1;
        } else if (ctx->algorithmInUse == 2 && ctx->barMuruleInUse > 2) {
            if (!ctx->quietInfo) {
                printMessage(ctx, "WARNING: Option bar_murule=%d not valid for Interior/CG algorithm.\n",
                             ctx->barMuruleInUse);
                printMessage(ctx, "         Switching to bar_murule=%d.\n", 1);
            }
            ctx->barMuruleInUse = 1;
        }
    }
    if (ctx->linesearchInUse == 3 && !ctx->isUnconstrained) {
        printMessage(ctx, "WARNING:  The weak Wolfe linesearch option is currently only available for\n");
        printMessage(ctx, "          unconstrained models. Changing 'linesearch' from %d to AUTO.\n", ctx->linesearch);
        // Setting 0 also makes the next test fail, so a constrained problem under another
        // algorithm gets one warning and not two.
        ctx->linesearchInUse = 0;
    }
    if (ctx->linesearchInUse == 3 && ctx->algorithmInUse != 1) {
        printMessage(ctx, "WARNING:  The weak Wolfe linesearch option is currently only available for\n");
        printMessage(ctx, "          the Interior/Direct algorithm. Changing 'linesearch' from %d to AUTO.\n",
                     ctx->linesearch);
        ctx->linesearchInUse = 0;
    }
    // AUTO turns the conic treatment on only for a model with L2 norm terms under algorithm 1. The
    // warning below can therefore concern only a value of 1 that was already set.
    if (ctx->bar_conic_enable == -1) {
        const bool conic = ctx->isNewApi && ctx->model != nullptr && ctx->model->numL2norm > 0;
        ctx->bar_conic_enable = (conic && ctx->algorithmInUse == 1) ? 1 : 0;
    }
    if (ctx->bar_conic_enable == 1 && ctx->algorithmInUse != 1) {
        if (!ctx->quietInfo)
            printMessage(ctx,
                         "WARNING: Option bar_conic_enable=1 not valid for algorithm=%d.\n"
                         "         Switching to bar_conic_enable=0.\n",
                         ctx->algorithmInUse);
        ctx->bar_conic_enable = 0;
    }
    // A warm start fills only values the user left open. The barrier parameter follows the last
    // feasibility error, kept within 1e-6 and 0.1: an error of 0.002 gives 0.002, 3e-9 gives 1e-6
    // and 0.5 gives 0.1. The slack push is computed last because it reads that parameter, also
    // capped at 0.1.
    if (ctx->strat_warm_start == 1 && interiorPoint(ctx)) {
        if (ctx->bar_initpt == 0) ctx->barInitptInUse = 2;
        if (ctx->bar_initmu <= 0.0) ctx->barInitmuInUse = std::min(0.1, std::max(1e-6, ctx->absFeasError));
        if (ctx->bar_slackboundpush <= 0.0) ctx->barSlackboundpushInUse = std::min(0.1, ctx->barInitmuInUse);
    }
}

void setAllHonorFlags(ZLV_context *ctx, int32_t value)
{
    if (ctx->honorBnds == nullptr) return;
    for (int32_t j = 0; j < ctx->app_n; ++j) ctx->honorBnds[j] = value;
}

// Settles the global choice first and the per-variable entries last, since entries of -1 inherit
// it. It needs the final algorithm and penalty choice, so it follows the AUTO resolution.
void resolveHonorBounds(ZLV_context *ctx)
{
    const bool warmInterior = ctx->strat_warm_start == 1 && interiorPoint(ctx);
    if (warmInterior && ctx->honorbnds == -1) {
        // A warm interior solve with the option on AUTO does not enforce the bounds unless the
        // resolved value is already 1.
        if (ctx->honorbndsInUse != 1) ctx->honorbndsInUse = 0;
    } else {
        // Applies to MIP nodes below the root only. The per-variable flags are overwritten too, so
        // entries set individually do not survive.
        if (interiorPoint(ctx) && ctx->barPenaltyconsInUse == 4 && ctx->honorbndsInUse != 0 && ctx->isMipNodeSolve &&
            !ctx->isMipRootNode) {
            ctx->honorbndsInUse = 0;
            setAllHonorFlags(ctx, 0);
            if (!ctx->quietInfo)
                printMessage(ctx, "Zelvio changing honorbnds to %d (because bar_penaltycons=%d in MIP subproblem).\n",
                             0, 4);
        }
        // With no fixed variables, no finite bounds and no penalised constraints there is nothing
        // to honour, so the global value and all flags become 0.
        if (ctx->honorbndsInUse != 0 && ctx->pre_numFixedVars == 0 && ctx->pre_numFiniteBounds == 0 &&
            ctx->barPenaltyconsInUse == 0) {
            ctx->honorbndsInUse = 0;
            setAllHonorFlags(ctx, 0);
        }
        // A value still on AUTO becomes 0 when solFeasible is set, otherwise 2.
        if (ctx->honorbndsInUse == -1) ctx->honorbndsInUse = ctx->solFeasible ? 0 : 2;
    }
    if (ctx->honorBnds != nullptr)
        for (int32_t j = 0; j < ctx->app_n; ++j)
            if (ctx->honorBnds[j] == -1) ctx->honorBnds[j] = ctx->honorbndsInUse;
}

// Only hessopt modes 2, 3 and 6 need derivatives of the previous iterate. Other modes get the
// dimensions 1 by 1 and no storage. hessoptInUse must be final here, including the switch to exact
// for an LP.
void allocQuasiNewtonStorage(ZLV_context *ctx)
{
    const int32_t mode = ctx->hessoptInUse;
    if (mode != 2 && mode != 3 && mode != 6) {
        ctx->keepPrevDerivs = 0;
        ctx->numRows = 1;
        ctx->ldm = 1;
        return;
    }
    /* A warm re-solve continues with the approximation it has. */
    if (ctx->firstSolveState == 2) return;
    // Negative sizes are clamped to 0 before the cast, which would otherwise turn them into huge
    // unsigned counts.
    const uint64_t n = static_cast<uint64_t>(std::max(ctx->pre_n, 0));
    ctx->keepPrevDerivs = 1;
    allocDoubleArray(ctx, &ctx->prevObjGrad, n);
    allocDoubleArray(ctx, &ctx->gradNew, n);
    allocDoubleArray(ctx, &ctx->gradOld, n);
    allocDoubleArray(ctx, &ctx->prevJac, static_cast<uint64_t>(std::max<int64_t>(ctx->pre_nnzJ, 0)));
    ctx->numRows = 1;
    ctx->ldm = 1;
    // S and Y each hold lmsize vectors of length n, and the middle matrix is square with side 2 *
    // lmsize. With lmsize 10 and n 1000 that is 10000 entries for S, 10000 for Y and 400 for the
    // middle matrix, with ldm 20. An lmsize below 1 counts as 1.
    if (mode == 6) {
        const uint64_t memory = static_cast<uint64_t>(std::max(ctx->lmsize, 1));
        allocDoubleArray(ctx, &ctx->S, memory * n);
        allocDoubleArray(ctx, &ctx->Y, memory * n);
        allocDoubleArray(ctx, &ctx->middleFactor, (2 * memory) * (2 * memory));
        ctx->numRows = ctx->pre_n;
        ctx->ldm = static_cast<int32_t>(2 * memory);
    }
}

// Moves variables that the presolve removed for reasons 1 to 3 to their tightened lower bound;
// variables removed for another reason keep their value. The count includes those already at the
// bound, so the message can appear although no value changed.
void fixEliminatedVariables(ZLV_context *ctx)
{
    if (ctx->presolve == 0 || ctx->varRemoved == nullptr || ctx->varRemovedReason == nullptr) return;
    int fixed = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const int32_t reason = ctx->varRemovedReason[j];
        if (ctx->varRemoved[j] == 0 || reason < 1 || reason > 3) continue;
        fixed++;
        if (ctx->app_x[j] != ctx->app_xLoTight[j]) {
            ctx->app_x[j] = ctx->app_xLoTight[j];
            // Evaluations made at the old start point no longer match x, so they must not be
            // reused.
            ctx->x0EvalLevel = 0;
        }
    }
    if (fixed > 0 && !ctx->quietInfo) {
        if (fixed == 1) printMessage(ctx, "Zelvio fixing 1 variable eliminated from the presolve.\n");
        else printMessage(ctx, "Zelvio fixing %d variables eliminated from the presolve.\n", fixed);
    }
}

} // namespace

// The order matters: reset, check and copy the options, settle the class and the AUTO values,
// repair what conflicts, then allocate storage and fix the start point. Each step reads choices
// made by those before it.
int setupSolve(ZLV_context *ctx)
{
    resetSolveStatus(ctx);
    checkUserOptions(ctx);
    if (informational(ctx)) printOptions(ctx);
    copyOptionsInUse(ctx);
    checkOptionCombinations(ctx);

    /* The class decides the non-convex start point whether or not it is
     * printed; the auxiliary solve that builds that point never asks again. */
    if (informational(ctx)) printProblemClass(ctx);
    // Unknown convexity counts as non-convex: a QP with isConvex 0 gives 1. The auxiliary
    // start-point solve gives 0, which keeps it from starting another one.
    const int nonConvexQuadratic =
        (ctx->isQP || ctx->isQCQP) && ctx->isConvex != 1 && !ctx->isNcvxInitSolve ? 1 : 0;

    // An LP has no second derivatives, so the exact Hessian is empty and an approximation would
    // only cost storage. The switch precedes allocQuasiNewtonStorage, which then allocates
    // nothing.
    if (ctx->isLP && ctx->hessoptInUse != 1) {
        ctx->hessoptInUse = 1;
        ctx->pre_nnzH = 0;
        if (!ctx->quietInfo) printMessage(ctx, "Zelvio changing hessopt to exact (because the problem is an LP).\n");
    }

    resolveAutoOptions(ctx, nonConvexQuadratic, &ctx->xtol_iters);
    printAutoChoices(ctx);
    repairBarrierRules(ctx);
    resolveHonorBounds(ctx);

    if (ctx->cg_precond != 0 && !interiorPoint(ctx)) {
        if (!ctx->quietInfo) {
            printMessage(ctx, "WARNING: Preconditioner only available for Interior-Point algorithms.\n");
            printMessage(ctx, "         Turning off preconditioner (precond=0).\n");
        }
        ctx->cg_precond = 0;
    }
    if (ctx->newpoint == 1 || ctx->newpoint == 2) writeNewPoint(ctx);
    allocQuasiNewtonStorage(ctx);

    /* AUTO keeps its meaning for the start-point strategy, which reads it as
     * its own default; the AUTO resolution above only settles the value for
     * the problems that do not need the strategy. */
    const bool ncvxAuto = nonConvexQuadratic && ctx->ncvx_qcqp_init == -1;
    if (ncvxAuto) ctx->ncvxQcqpInitInUse = -1;
    // A positive strategy runs for any problem outside the auxiliary solve, even a convex one;
    // AUTO runs only for the non-convex quadratic class.
    if (ncvxAuto || (!ctx->isNcvxInitSolve && ctx->ncvxQcqpInitInUse > 0)) {
        // A nonzero return means that app_x received a new point, so evaluations at the old one
        // are dropped.
        if (computeNcvxQcqpStart(ctx, ctx->app_x) != 0) {
            ctx->x0EvalLevel = 0;
            if (ctx->outlev > 0)
                printMessage(ctx, "Zelvio set start point with the strategy specified by ncvx_qcqp_init.\n");
        }
    }

    placeStartPoint(ctx);
    // Comes after the start point is placed, so the eliminated variables end at their fixed values
    // whatever the earlier steps did to x.
    fixEliminatedVariables(ctx);

    if ((ctx->gradopt == 2 || ctx->gradopt == 4) && ctx->findiff_terminate == 1) {
        ctx->fdTermActive = 1;
        allocFinDiffRecord(ctx);
    }
    return 0;
}

// Frees the arrays of every mode, whatever hessoptInUse says now. Do not call it before a warm
// re-solve (firstSolveState 2): allocQuasiNewtonStorage then returns early and would not allocate
// them again.
void releaseQuasiNewtonStorage(ZLV_context *ctx)
{
    freeDoubleArray(&ctx->prevObjGrad);
    freeDoubleArray(&ctx->prevJac);
    freeDoubleArray(&ctx->gradNew);
    freeDoubleArray(&ctx->gradOld);
    freeDoubleArray(&ctx->S);
    freeDoubleArray(&ctx->Y);
    freeDoubleArray(&ctx->middleFactor);
    releaseLbfgsMemory(ctx);
    ctx->keepPrevDerivs = 0;
}
