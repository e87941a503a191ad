/*
 * zlvSolveSingle.cpp -- one continuous solve with one algorithm.
 *
 * The start point must be evaluable before any algorithm starts: when the
 * functions or their first derivatives are undefined there, random points
 * inside the bounds are tried instead, a few times. The algorithm loop then
 * brackets every run with the presolve transforms, lets an algorithm ask to
 * start over, and may follow an interior-point run by the active-set method
 * in crossover mode to sharpen its solution.
 */
#include "driver/zlvSolveSingle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "activeset/slqpAlg.h"
#include "api/zlvContextLife.h"
#include "api/zlvSetters.h"
#include "api/zvModel.h"
#include "barrier/barrierAlg.h"
#include "context/zlvCheck.h"
#include "context/zlvOutput.h"
#include "driver/zlvSetupSolve.h"
#include "driver/zlvMipEntries.h"
#include "driver/zlvSolveServices.h"
#include "driver/zlvStartPoint.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFinDiffError.h"
#include "linalg/zlvErrorMeasures.h"
#include "presolve/presolveDriver.h"
#include "report/zlvReport.h"

namespace {

constexpr int kStartPointRetries = 10;

bool activeSet(int32_t algorithm)
{
    return algorithm == 3 || algorithm == 4;
}

bool legacyHessianSet(const ZLV_context *ctx)
{
    return ctx->hessCallback != nullptr || ctx->hessCallback64 != nullptr;
}

/* Returns -1 after the error, or 0 when every output array is there. */
int checkOutputArrays(ZLV_context *ctx, double *x, double *lambda, double *obj, double *hessVector)
{
    const char *missing = nullptr;
    if (x == nullptr) missing = "ERROR: ZLV_solve given a null pointer for 'x'.\n";
    else if (lambda == nullptr) missing = "ERROR: ZLV_solve given a null pointer for 'lambda'.\n";
    else if (obj == nullptr) missing = "ERROR: ZLV_solve given a null pointer for 'obj'.\n";
    if (missing != nullptr) {
        printMessage(ctx, "%s", missing);
    } else if (hessVector == nullptr && ctx->hessoptInUse == 5 && !legacyHessianSet(ctx) && !ctx->isNewApi) {
        printMessage(ctx, "ERROR: ZLV_solve given a null pointer for 'hessVector' and hessopt=%d.\n", 5);
    } else {
        return 0;
    }
    ctx->returnCode = -517;
    ctx->solveState = ZLV_STATE_FINISHED;
    return -1;
}

bool finiteDifferencesInUse(const ZLV_context *ctx)
{
    if (ctx->gradopt != 1) return true;
    return ctx->isNewApi && ctx->model != nullptr && ctx->model->fdKinds != 0;
}

/* Evaluates the start point as far as x0EvalLevel asks, and falls back on
 * random points inside the tightened bounds when the functions or their
 * derivatives are undefined there. Returns the evaluation result. */
int evaluateStartPoint(ZLV_context *ctx)
{
    if (ctx->x0EvalLevel == 3) return 0;
    /* solveState stays 4 (an algorithm is about to run); the evaluation's own
     * "start point evaluated" mark is not needed here. */
    int32_t evaluated = 0;
    int rc = callbackEvalFCGAatX0(ctx, &evaluated, ctx->x0EvalLevel == 0 ? 1 : 0);
    if (rc == -2) {
        printMessage(ctx, "WARNING: Could not evaluate objective or constraints at the initial point.\n");
    } else if (rc != 0 && ctx->returnCode == ZLV_RC_EVAL_ERR) {
        printMessage(ctx, "WARNING: Could not evaluate first derivatives at the initial point.\n");
    } else {
        return rc;
    }
    printMessage(ctx, "         Trying perturbed initial points.\n");
    for (int attempt = 0; attempt < kStartPointRetries && rc != 0; ++attempt) {
        computeStartPoint(ctx, &ctx->randomState, 1, 0, 3, ctx->app_xLoTight, ctx->app_xUpTight, ctx->app_x);
        rc = callbackEvalFCGAatX0(ctx, &evaluated, 1);
    }
    return rc;
}

void reportUndefinedStartPoint(ZLV_context *ctx)
{
    printMessage(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
    if (!std::isfinite(ctx->app_obj)) {
        printMessage(ctx, "       Objective function undefined at the initial point.\n");
        ctx->app_obj = ctx->objGoal == 1 ? -DBL_MAX : DBL_MAX;
    }
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (ctx->app_c == nullptr || std::isfinite(ctx->app_c[i])) continue;
        if (ctx->conNames != nullptr && ctx->conNames[i] != nullptr)
            printMessage(ctx, "       Constraint %s is undefined at the initial point.\n", ctx->conNames[i]);
        else
            printMessage(ctx, "       Constraint c[%d] is undefined at the initial point.\n", i);
        ctx->absFeasError = DBL_MAX;
    }
    printMessage(ctx, "       Please try a different initial point.\n");
}

void reportReinitialized(ZLV_context *ctx, int fromComplementarity, int fromPresolve)
{
    if (ctx->quietInfo) return;
    if (fromComplementarity == 1)
        printMessage(ctx, "Zelvio reinitializing 1 variable from a complementarity constraint.\n");
    else if (fromComplementarity > 1)
        printMessage(ctx, "Zelvio reinitializing %d variables from complementarity constraints.\n",
                     fromComplementarity);
    if (fromPresolve == 1)
        printMessage(ctx, "Zelvio reinitializing 1 variable eliminated from the presolve.\n");
    else if (fromPresolve > 1)
        printMessage(ctx, "Zelvio reinitializing %d variables eliminated from the presolve.\n", fromPresolve);
}

/* 1 when the start point already meets fstopval or the evaluation limit. */
bool stopsAtStartPoint(ZLV_context *ctx)
{
    if (ctx->solFeasible && ctx->objrange > std::fabs(ctx->fstopval)) {
        const bool met = ctx->objGoal == 1 ? ctx->app_obj >= ctx->fstopval : ctx->app_obj <= ctx->fstopval;
        if (met) {
            ctx->satisfactorySolution = 1;
            ctx->satisfiedThisSolve = 1;
            ctx->solveState = ZLV_STATE_FINISHED;
            ctx->returnCode = 0;
            return true;
        }
    }
    if (ctx->maxfevals > 0 && ctx->numFCevals >= ctx->maxfevals) {
        ctx->returnCode = ctx->solFeasible ? -402 : -412;
        ctx->solveState = ZLV_STATE_FINISHED;
        return true;
    }
    return false;
}

void announceAlgorithm(ZLV_context *ctx)
{
    /* The counts of the problem's kinds of rows steer the solve (the
     * restarts from an infeasible stop read them): printing stores them,
     * and a silent solve makes them all the same. */
    if (ctx->quietInfo || ctx->outlev <= 0) {
        computeProblemStatistics(ctx);
        return;
    }
    printProblemCharacteristics(ctx);
    const char *name;
    switch (ctx->algorithmInUse) {
    case 1: name = "Interior-Point/Barrier Direct algorithm.\n"; break;
    case 2: name = "Interior-Point/Barrier Conjugate Gradient algorithm.\n"; break;
    case 3: name = "Active-Set Conjugate Gradient algorithm.\n"; break;
    case 4: name = "Sequential Quadratic Programming (SQP) algorithm.\n"; break;
    case 5: name = "Multi-Algorithm approach.\n"; break;
    default: name = "AUTO algorithm option.\n"; break;
    }
    printMessage(ctx, "\nZelvio using the %s", name);
}

void copyResults(ZLV_context *ctx, double *x, double *lambda, double *hessVector)
{
    const size_t n = static_cast<size_t>(std::max(ctx->app_n, 0));
    const size_t nm = n + static_cast<size_t>(std::max(ctx->app_m, 0));
    if (x != nullptr && x != ctx->app_x && n > 0) std::memmove(x, ctx->app_x, sizeof(double) * n);
    if (lambda != nullptr && lambda != ctx->app_lambda && ctx->app_lambda != nullptr && nm > 0)
        std::memmove(lambda, ctx->app_lambda, sizeof(double) * nm);
    if (!ctx->isNewApi && ctx->hessoptInUse == 5 && !legacyHessianSet(ctx) && hessVector != nullptr &&
        ctx->app_hessVector != nullptr && hessVector != ctx->app_hessVector && n > 0)
        std::memmove(hessVector, ctx->app_hessVector, sizeof(double) * n);
}

void warnBoundViolations(ZLV_context *ctx)
{
    if (ctx->debug != 1 || ctx->honorbndsInUse != 1 || ctx->honorBnds == nullptr) return;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (ctx->honorBnds[j] != 1) continue;
        const double v = ctx->app_x[j];
        if (v >= ctx->app_xLoBnds[j] && v <= ctx->app_xUpBnds[j]) continue;
        if (ctx->varNames != nullptr && ctx->varNames[j] != nullptr)
            printMessage(ctx, "--- WARNING: new %s=%19.11e violates bound constraint\n", ctx->varNames[j], v);
        else
            printMessage(ctx, "--- WARNING: new x[%d]=%19.11e violates bound constraint\n", j, v);
    }
}

double largestAbs(const double *v, int64_t count)
{
    double largest = 0.0;
    if (v == nullptr) return largest;
    for (int64_t k = 0; k < count; ++k) largest = std::max(largest, std::fabs(v[k]));
    return largest;
}

/* While this lives the time gate of the evaluation dispatch watches the
 * instance's evaluations: from the start point of the single solve through
 * its algorithms, off again on every way out. */
class TimeGateScope {
public:
    explicit TimeGateScope(ZLV_context *ctx) : ctx_(ctx)
    {
        ctx_->timeGateArmed = 1;
        ctx_->timeGateStopped = 0;
    }
    ~TimeGateScope() { ctx_->timeGateArmed = 0; }
    TimeGateScope(const TimeGateScope &) = delete;
    TimeGateScope &operator=(const TimeGateScope &) = delete;

private:
    ZLV_context *ctx_;
};

/* The run ended between a trial point and its acceptance: an evaluation
 * failed or asked to stop, or the time gate refused one. The arrays may
 * then hold a trial point beside the values of another. */
bool endedInsideIteration(const ZLV_context *ctx)
{
    const int rc = ctx->returnCode;
    return ctx->timeGateStopped != 0 || rc == ZLV_RC_CALLBACK_ERR || rc == ZLV_RC_EVAL_ERR ||
           rc == ZLV_RC_USER_TERMINATION;
}

/* One point with its own values: the last iterate the run accepted (kept
 * by saveBestPoint), its feasibility error measured anew, since the store
 * may hold the error of the moment it was saved. */
void backToLastAcceptedIterate(ZLV_context *ctx)
{
    if (!ctx->bestPointSaved) return;
    restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                     ctx->app_c, ctx->app_objGrad, ctx->app_jac);
    double xErr = 0.0, cErr = 0.0;
    ctx->absFeasError = computeFeasError(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds,
                                         ctx->app_xUpBnds, ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr,
                                         &cErr);
}

/* Interior point finished: does crossover follow? */
bool crossoverFollows(const ZLV_context *ctx)
{
    return ctx->bar_maxcrossit > 0 && ctx->solveState == ZLV_STATE_FINISHED &&
           (ctx->returnCode == 0 || ctx->isMipNodeSolve) && ctx->pre_m > 0;
}

void startCrossover(ZLV_context *ctx)
{
    if (ctx->newpoint == 1 || ctx->newpoint == 2) writeNewPoint(ctx);
    ctx->preCrossoverCode = ctx->returnCode;
    ctx->crossoverPrimalNorm =
        largestAbs(ctx->barPrimalWork != nullptr ? ctx->barPrimalWork : ctx->pre_x, ctx->pre_n);
    releaseBarrierWorkspace(ctx);
    ctx->algorithmInUse = 3;
    ctx->solveState = ZLV_STATE_RUNNING;
    /* Crossover starts from the interior-point multipliers: a penalty below
     * ten times the largest of them could not keep the active set exact. */
    const double p = 10.0 * largestAbs(ctx->pre_lambda, static_cast<int64_t>(ctx->pre_n) + ctx->pre_m);
    ctx->stepRadius = std::min(std::max(ctx->stepRadius, p), 1e10);
    ctx->crossoverActive = 1;
    ctx->satisfiedThisSolve = 0;
    if (ctx->outlev > 1) printMessage(ctx, "Starting crossover mode...\n");
}

} // namespace

int runAlgorithms(ZLV_context *ctx)
{
    /* Crossover belongs to the interior-point run that started it. A later
     * solve of this instance (a restart, possibly with the active-set
     * method, as the tree's LP nodes do on the root's child) must not run
     * as crossover: it would end "optimal" after one iteration at points
     * that violate rows. */
    ctx->crossoverActive = 0;
    for (;;) {
        applyPresolve(ctx, ctx->presolveRecord);
        const int32_t algorithm = ctx->algorithmInUse;
        if (activeSet(algorithm)) {
            if (ctx->debug == 2)
                printMessage(ctx, "--- Debug: start active-set/SQP alg (status=%d)\n", ctx->solveState);
            slqpAlg(ctx);
        } else {
            if (ctx->debug == 2) printMessage(ctx, "--- Debug: start barrier alg (status=%d)\n", ctx->solveState);
            barrierAlg(ctx);
        }
        if (ctx->solveState == ZLV_STATE_FINISHED &&
            (ctx->returnCode == -505 || ctx->returnCode == ZLV_RC_OUT_OF_MEMORY))
            return 0;
        undoPresolve(ctx, ctx->presolveRecord);

        if (ctx->restartRequested) {
            ctx->restartRequested = 0;
            releaseBarrierWorkspace(ctx);
            ctx->solveState = ZLV_STATE_RUNNING;
            ctx->numMinorIters = 0;
            ctx->algFCevals = 0;
            continue;
        }

        /* Cuts from a node relaxation read the final interior-point state,
         * which crossover releases. */
        deriveNodeRelaxationCuts(ctx);

        /* A node child double-checks an infeasibility the interior point
         * found close to feasible by crossover. */
        if (ctx->isMipNodeSolve && (algorithm == 1 || algorithm == 2) && ctx->solveState == ZLV_STATE_FINISHED &&
            ctx->returnCode >= -299 && ctx->returnCode <= -200 && ctx->absFeasError <= 0.01)
            ctx->bar_maxcrossit = std::max(ctx->bar_maxcrossit, 5);

        if (activeSet(algorithm) || !crossoverFollows(ctx)) break;
        startCrossover(ctx);
    }
    if (ctx->solveState == ZLV_STATE_FINISHED && ctx->presolve != 0) postsolve(ctx, ctx->presolveRecord);
    return 1;
}

int solveSingle(ZLV_context *ctx, double *x, double *lambda, int, double *obj, double *, double *, double *,
                double *, double *hessVector)
{
    if (checkOutputArrays(ctx, x, lambda, obj, hessVector) != 0) return -1;

    const int32_t feasible = ctx->solFeasible;
    const double feasError = ctx->absFeasError;
    if (ctx->firstSolveState == 0) resetSolveState(ctx);
    ctx->solFeasible = feasible;
    ctx->absFeasError = feasError;

    setupSolve(ctx);

    ctx->solveState = ZLV_STATE_RUNNING;
    const double ccMargin = activeSet(ctx->algorithmInUse) ? 0.0 : 1e-12;
    const int fromComplementarity =
        computeEliminatedVarValues(ctx, ctx->presolveRecord, 1, 1, ccMargin, ctx->app_x);
    if (fromComplementarity > 0) ctx->x0EvalLevel = 0;

    if (ctx->findiff_estnoise > 0 && finiteDifferencesInUse(ctx)) {
        int32_t evaluations = 0;
        estimateObjErrorBound(ctx, ctx->app_x, &evaluations);
    }

    /* From here on an evaluation that could not end within the time limit
     * is not started. */
    const TimeGateScope gate(ctx);
    const int rc = evaluateStartPoint(ctx);

    ctx->x0EvalLevel = 3;
    const double elimMargin = activeSet(ctx->algorithmInUse) ? 0.0 : 0.1;
    const int fromPresolve = computeEliminatedVarValues(ctx, ctx->presolveRecord, 0, 0, elimMargin, ctx->app_x);
    if (fromPresolve > 0) ctx->x0EvalLevel = 0;

    if (rc == -2) {
        reportUndefinedStartPoint(ctx);
        ctx->solveState = ZLV_STATE_FINISHED;
        ctx->returnCode = ZLV_RC_EVAL_ERR;
        copyResults(ctx, x, nullptr, nullptr);
        *obj = ctx->app_obj;
        return 0;
    }
    reportReinitialized(ctx, fromComplementarity, fromPresolve);

    ctx->absFeasError = startPointFeasError(ctx);
    ctx->feasErrorScale = std::max(1.0, ctx->absFeasError);
    ctx->feasTolInUse = std::min(ctx->feastol * ctx->feasErrorScale, ctx->feastolabs);
    ctx->solFeasible = startPointFeasible(ctx);
    copyResults(ctx, x, nullptr, nullptr);
    *obj = ctx->app_obj;

    if (stopsAtStartPoint(ctx)) return 0;
    if (rc < 0) {
        /* A routine that failed or asked to stop at the start point, or no
         * time left to evaluate it, ends the solve as it would at any later
         * point: with the start point and its values, and the instance
         * usable. */
        ctx->solveState = ZLV_STATE_FINISHED;
        const int code = ctx->returnCode;
        return code == ZLV_RC_EVAL_ERR || code == ZLV_RC_CALLBACK_ERR || code == ZLV_RC_USER_TERMINATION ||
                       code == ZLV_RC_TIME_LIMIT_FEAS || code == ZLV_RC_TIME_LIMIT_INFEAS
                   ? 0
                   : -1;
    }
    /* The start point is the run's first iterate: what a run that fails
     * before accepting a step hands back. */
    if (ctx->x0EvalLevel == 3)
        saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac,
                      ctx->absFeasError, ctx->absOptError, ctx->app_obj);
    announceAlgorithm(ctx);

    if (runAlgorithms(ctx) == 0) return -1;
    if (endedInsideIteration(ctx)) backToLastAcceptedIterate(ctx);

    int32_t before = 0;
    if (ctx->debug == 2) before = computeContextChecksum(ctx);
    copyResults(ctx, x, lambda, hessVector);
    if (ctx->debug == 2 && computeContextChecksum(ctx) != before) {
        printMessage(ctx, "---   WARNING: ZLV_context corrupted by application!\n");
        printMessage(ctx, "---            Check the allocated length of x, lambda, and hessVector.\n");
    }
    warnBoundViolations(ctx);
    return 0;
}
