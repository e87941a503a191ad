/*
 * zlvSolvePrepare.cpp -- everything ZLV_solve does before it chooses a way
 * to solve: counters, bound checks, threads, BLAS, start point, derivative
 * check, first evaluation, presolve and the start point rebuilt on the
 * presolved bounds.
 *
 * Every accepted call repeats all of it; what an instance keeps from one
 * solve to the next is only its open files, the BLAS library, the random
 * state and firstSolveState.
 */
#include "driver/zlvSolvePrepare.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "api/zlvSetters.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "driver/zlvSolve.h"
#include "eval/zlvDerivCheck.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvGaussNewton.h"
#include "linalg/zlvThreads.h"
#include "presolve/presolveDriver.h"
#include "report/zlvCsv.h"
#include "report/zlvFinalReport.h"
#include "report/zlvReport.h"

namespace {

/* Wall-clock slot around presolve while debug is 1. */
constexpr int kPresolveWallTimer = 39;
/* Weight of the feasibility error when two start points are compared. */
constexpr double kStartPointFeasWeight = 1e6;

/* Ends the solve during preparation (the caller clears `solving`). */
ZlvPrepareOutcome endSolve(ZLV_context *ctx)
{
    ctx->solveState = ZLV_STATE_FINISHED;
    return ZLV_PREPARE_ENDED;
}

} // namespace

bool checkSolveApi(ZLV_context *ctx, int32_t *numCallbacks, int32_t *fdKinds)
{
    if (ctx->isNewApi) {
        if (ctx->model != nullptr) {
            *numCallbacks = ctx->model->numCallbacks;
            *fdKinds = ctx->model->fdKinds;
        }
        return true;
    }
    printMessage(ctx, "WARNING: The Zelvio 10.x and earlier ZLV API has been deprecated and will be\n");
    printMessage(ctx, "         dropped in the next major release. Please upgrade to the latest Zelvio\n");
    printMessage(ctx, "         callable library API.\n\n");
    if (hasEvalCallbacks(ctx)) return true;
    printMessage(ctx, "ERROR: The reverse communication API for Zelvio has been deprecated.\n");
    printMessage(ctx, "       Please provide all necessary callbacks for evaluations.\n\n");
    ctx->dead = 1;
    return false;
}

void zeroSolveCounters(ZLV_context *ctx)
{
    ctx->numIters = 0;
    ctx->numMinorIters = 0;
    ctx->numCGiters = 0;
    ctx->numFCevals = 0;
    ctx->numGAevals = 0;
    ctx->numHevals = 0;
    ctx->numHVevals = 0;
    ctx->algFCevals = 0;
    ctx->gnHessEvals = 0;
    ctx->augAnalyzeCount = 0;
    ctx->augFactorCount = 0;
    ctx->kktAnalyzeCount = 0;
    ctx->kktFactorCount = 0;
    ctx->mipNumNodes = 0;
}

namespace {

void warnZeroTolerances(ZLV_context *ctx)
{
    struct ZeroTol {
        double value;
        const char *line;
    };
    const ZeroTol tols[] = {
        {ctx->feastol, "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n"},
        {ctx->feastolabs, "         Setting feastol_abs=0, enforces a zero feasibility error tolerance.\n\n"},
        {ctx->opttol, "         Setting opttol=0, enforces a zero optimality error tolerance.\n\n"},
        {ctx->opttolabs, "         Setting opttol_abs=0, enforces a zero optimality error tolerance.\n\n"},
    };
    for (const ZeroTol &t : tols) {
        if (t.value != 0.0) continue;
        printMessage(ctx, "WARNING: Zelvio termination test changed in version 9.0.\n");
        printMessage(ctx, "%s", t.line);
    }
}

/* absFeasError of the current point in app_x. */
double currentFeasError(ZLV_context *ctx)
{
    double xErr = 0.0, cErr = 0.0;
    return computeFeasError(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds,
                            ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
}

/* feasErrorScale, the absolute feasibility tolerance in use and
 * solFeasible from absFeasError. */
void setFeasibilityMeasures(ZLV_context *ctx)
{
    ctx->feasErrorScale = std::max(1.0, ctx->absFeasError);
    ctx->feasTolInUse = std::min(ctx->feastol * ctx->feasErrorScale, ctx->feastolabs);
    ctx->solFeasible = isFeasibleWithinTols(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds,
                                            ctx->app_xUpBnds, ctx->absFeasError, ctx->feasTolInUse, ctx->app_c,
                                            ctx->app_cLoBnds, ctx->app_cUpBnds);
}

/* Function values at app_x into the instance's own arrays. */
int evaluateValuesAtX(ZLV_context *ctx)
{
    return callbackForFC(ctx, 1, ctx->app_x, ctx->app_lambda, &ctx->app_obj, solveValueArray(ctx),
                         ctx->app_objGrad, solveJacobianArray(ctx), nullptr, nullptr, ctx->userParams);
}

void resolvePresolveChoices(ZLV_context *ctx)
{
    const bool on = ctx->presolve != 0;
    int32_t level = ctx->presolve_level;
    if (level == -1) level = on ? 2 : 0;
    int32_t tighten = ctx->presolveop_tighten;
    if (tighten == -1) {
        if (ctx->algorithm == 3 || ctx->algorithm == 4) tighten = 0;
        else tighten = (ctx->presolve == 1 && level > 1 && ctx->mip_liftproject == 0) ? 1 : 0;
    }
    if (!on) {
        level = 0;
        tighten = 0;
    }
    ctx->presolveLevelInUse = level;
    ctx->presolveTightenInUse = tighten;
    ctx->presolveInitptInUse = ctx->presolve_initpt == -1 ? 2 : ctx->presolve_initpt;
}

bool wouldBeSingleSolve(const ZLV_context *ctx)
{
    return !(ctx->tuner == 1 || ctx->algorithm == 5 || (ctx->ms_enable == 1 && ctx->isMsSolve == 0));
}

/* The evaluation presolve needs (values and first derivatives). ENDED on
 * an evaluation limit, and in a single solve when the evaluation could not
 * end within the time limit: the solve then ends as its time gate would
 * end it, with the start point and its values. (The runs of several solves
 * hand their children limits of their own.) */
ZlvPrepareOutcome presolveEvaluation(ZLV_context *ctx)
{
    const bool needed = ctx->isMip == 0 && ((ctx->presolve != 0 && ctx->presolveLevelInUse > 1) ||
                                            (ctx->app_numCompCons > 0 && ctx->numConsLinear > 0));
    if (needed) {
        ctx->solvePhase = 2;
        /* Values already known at the start point are not evaluated again. */
        const int32_t evalValues = ctx->x0EvalLevel >= 1 ? 0 : 1;
        const bool late =
            evalWouldPassTimeLimit(ctx, true) || (evalValues != 0 && evalWouldPassTimeLimit(ctx, false));
        if (late && wouldBeSingleSolve(ctx)) {
            ctx->returnCode = ctx->solFeasible != 0 ? ZLV_RC_TIME_LIMIT_FEAS : ZLV_RC_TIME_LIMIT_INFEAS;
            return endSolve(ctx);
        }
        const int rc = callbackEvalFCGAatX0(ctx, &ctx->solveState, evalValues);
        if (rc < 0) {
            if (ctx->returnCode == -412 || ctx->returnCode == -402) return endSolve(ctx);
            printMessage(ctx, "WARNING: Evaluation error in Zelvio presolver.\n");
            printMessage(ctx, "         No presolve will be applied.\n");
            ctx->presolve = 0;
            ctx->honorbndsInUse = 1;
        } else {
            ctx->x0EvalLevel = 3;
        }
    }
    ctx->solvePhase = 4;
    return ZLV_PREPARE_GO_ON;
}

/* Presolve decided the outcome R of the solve: report it and end. */
ZlvPrepareOutcome endOnPresolveResult(ZLV_context *ctx, int result)
{
    ctx->solveState = ZLV_STATE_FINISHED;
    ctx->absFeasError = currentFeasError(ctx);
    ctx->returnCode = result;
    if (ctx->out_csvinfo != 0) {
        openCsvInfoFile(ctx);
        writeCsvHeader(ctx);
    }
    if (ctx->isMip == 0) {
        printFinal(ctx, wouldBeSingleSolve(ctx) ? 1 : 0, result, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_obj,
                   ctx->absFeasError, ctx->feasErrorScale, DBL_MAX, 1.0, ctx->app_c, ctx->app_lambda, 0);
    }
    closeCsvInfoFile(ctx);
    return ZLV_PREPARE_REPORTED;
}

bool isLpOrQp(const ZLV_context *ctx) { return ctx->isLP != 0 || ctx->isQP != 0; }
bool barrierStartRule(const ZLV_context *ctx) { return ctx->bar_initpt == 1 || ctx->bar_initpt == 2; }

/* The merit by which two start points are compared. */
double startPointMerit(const ZLV_context *ctx, double obj, double feasError)
{
    if (ctx->objGoal == 1) return kStartPointFeasWeight * feasError - obj;
    return obj + kStartPointFeasWeight * feasError;
}

/* Projects the variables whose honor-bounds flag is 1 (integer and binary
 * ones only when integersOnly) into [lo, up]. */
void projectHonoredVariables(ZLV_context *ctx, const double *lo, const double *up, bool integersOnly)
{
    if (ctx->honorBnds == nullptr || lo == nullptr || up == nullptr) return;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (ctx->honorBnds[j] != 1) continue;
        if (integersOnly && (ctx->app_xType == nullptr || (ctx->app_xType[j] != 1 && ctx->app_xType[j] != 2)))
            continue;
        ctx->app_x[j] = std::max(lo[j], std::min(up[j], ctx->app_x[j]));
    }
}

/* Steps after presolve: the start point rebuilt on the presolved bounds,
 * kept only when it is not worse than the first one. */
ZlvPrepareOutcome settleStartPoint(ZLV_context *ctx, const ZlvSolveArgs &args, bool computedStart)
{
    bool rebuilt = false;
    if (computedStart && ctx->isMip == 0) {
        ctx->randomState = std::max(ctx->ms_seed, 0);
        ctx->solvePhase = 6;
        const int mode = (isLpOrQp(ctx) || barrierStartRule(ctx)) ? 1 : 2;
        computeStartPoint(ctx, &ctx->randomState, 1, 0, mode, ctx->app_xLoTight, ctx->app_xUpTight, ctx->app_x);
        /* The values known so far belong to the abandoned point. */
        ctx->x0EvalLevel = 0;
        ctx->x0ReEvalStatus = evaluateValuesAtX(ctx);
        if (ctx->x0ReEvalStatus == 0) ctx->x0EvalLevel = 1;
        rebuilt = true;
    }

    ctx->absFeasError = currentFeasError(ctx);
    if (rebuilt && ctx->x0EvalStatus == 0 && !isLpOrQp(ctx) && !barrierStartRule(ctx)) {
        const bool failed = ctx->x0ReEvalStatus != 0;
        const bool worse = startPointMerit(ctx, ctx->app_obj, ctx->absFeasError) >
                           startPointMerit(ctx, ctx->initialObj, ctx->initialFeasError);
        if (failed || worse) {
            restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                             ctx->app_c, ctx->app_objGrad, ctx->app_jac);
            ctx->x0EvalLevel = 0;
        }
    }
    saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac, ctx->absFeasError,
                  ctx->absOptError, ctx->app_obj);
    setFeasibilityMeasures(ctx);
    copyToCaller(args.x, ctx->app_x, ctx->app_n);
    if (args.obj != nullptr) *args.obj = ctx->app_obj;
    if (checkEarlyTermination(ctx)) return ZLV_PREPARE_ENDED;
    /* Presolve may have removed variables: the internal point holds the
     * kept ones only, in internal order. */
    if (ctx->pre_x != nullptr && ctx->pre_n > 0 && ctx->varRemoved != nullptr)
        mapXToInternal(ctx, ctx->app_x, ctx->pre_x);
    return ZLV_PREPARE_GO_ON;
}

} // namespace

double *solveValueArray(ZLV_context *ctx)
{
    return (ctx->isLsq != 0 && ctx->numRsds > 0) ? ctx->rsdValues : ctx->app_c;
}

double *solveJacobianArray(ZLV_context *ctx)
{
    return (ctx->isLsq != 0 && ctx->numRsds > 0) ? ctx->rsdJac : ctx->app_jac;
}

void copyToCaller(double *out, const double *from, int64_t n)
{
    if (out == nullptr || from == nullptr || out == from || n <= 0) return;
    std::memcpy(out, from, sizeof(double) * static_cast<size_t>(n));
}

ZlvPrepareOutcome prepareSolve(ZLV_context *ctx, const ZlvSolveArgs &args)
{
    /* Least squares: the residuals take the place of the constraints below,
     * and the Gauss-Newton Hessian gets its structure (running out of memory
     * there returns -503 through the recovery path). */
    if (ctx->isLsq && setupGaussNewtonHessian(ctx, &ctx->gnByProducts) != 0) {
        ctx->returnCode = ZLV_RC_INTERNAL_ERROR;
        return endSolve(ctx);
    }

    if (ctx->outlev > 0 && ctx->isMip == 0 && ctx->isMipNodeSolve == 0) printBanner(ctx);

    int32_t numCallbacks = 0, fdKinds = 0;
    if (!checkSolveApi(ctx, &numCallbacks, &fdKinds)) {
        ctx->returnCode = ZLV_RC_BAD_CALL;
        return endSolve(ctx);
    }

    zeroSolveCounters(ctx);

    if (!checkBoundRanges(ctx, ctx->app_xLoBnds, ctx->app_xUpBnds, ctx->app_cLoBnds, ctx->app_cUpBnds)) {
        /* A node of the mixed-integer search may simply be infeasible; any
         * other instance was given bounds it can never solve with. */
        if (ctx->isMipNodeSolve) ctx->returnCode = -200;
        else ctx->dead = 1;
        return endSolve(ctx);
    }

    warnZeroTolerances(ctx);
    if (!ctx->isNewApi && ctx->gradopt != 1 && ctx->app_nnzJ == 0 && ctx->app_m > 0) {
        printMessage(ctx, "WARNING: Using finite-difference gradient option %d, but nnzJ=0 (i.e. no\n", ctx->gradopt);
        printMessage(ctx, "         sparsity structure given). Note that a sparsity pattern must be\n");
        printMessage(ctx, "         provided even for finite-difference gradients. To automatically use\n");
        printMessage(ctx, "         a full/dense sparsity pattern set nnzJ<0.\n\n");
    }

    setHonorBoundsArray(ctx);
    ctx->fdTermActive = 0;
    ctx->objNoiseBound = std::ldexp(1.0, -52);
    ctx->objNoiseScale = 1.0;
    initPresolveBounds(ctx);
    if (ctx->isNewApi && ctx->model != nullptr && ctx->model->numL2norm > 0) tightenConicVarBounds(ctx);

    initThreading(ctx, &ctx->threadsInitialized);
    loadBlasLibrary(ctx, &ctx->blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);

    bool computedStart = false;
    if (ctx->noXInit == 1 && ctx->isMip == 0) {
        if (ctx->outlev > 1) {
            printMessage(ctx, "No start point provided -- Zelvio computing one.\n");
            printMessage(ctx, "\n");
        }
        computeStartPoint(ctx, &ctx->randomState, 1, 0, barrierStartRule(ctx) ? 1 : 3, ctx->app_xLoTight,
                          ctx->app_xUpTight, ctx->app_x);
        projectHonoredVariables(ctx, ctx->app_xLoTight, ctx->app_xUpTight, false);
        computedStart = true;
    }

    if (const int rc = checkDerivativesBeforeSolve(ctx, numCallbacks, fdKinds); rc != 0) {
        ctx->returnCode = rc;
        return endSolve(ctx);
    }

    /* First evaluation at the start point. */
    ctx->x0EvalLevel = 0;
    ctx->x0EvalStatus = evaluateValuesAtX(ctx);
    if (ctx->x0EvalStatus == 0) ctx->x0EvalLevel = 1;
    ctx->initialObj = ctx->app_obj;
    ctx->absFeasError = currentFeasError(ctx);
    if (args.obj != nullptr) *args.obj = ctx->app_obj;
    setFeasibilityMeasures(ctx);
    /* A solve that ends here returns this point as its solution, as the test
     * after presolve does; without the copy the caller's x would hold
     * nothing of it (and nothing at all of a computed start point). */
    copyToCaller(args.x, ctx->app_x, ctx->app_n);
    if (checkEarlyTermination(ctx)) return ZLV_PREPARE_ENDED;

    ctx->initialFeasError = ctx->absFeasError;
    resolvePresolveChoices(ctx);
    if (presolveEvaluation(ctx) != ZLV_PREPARE_GO_ON) return ZLV_PREPARE_ENDED;

    /* The best-point store starts from the start point. */
    const int64_t n = ctx->app_n, m = ctx->app_m;
    allocDoubleArray(ctx, &ctx->bestX, static_cast<uint64_t>(std::max<int64_t>(n, 1)));
    allocDoubleArray(ctx, &ctx->bestLambda, static_cast<uint64_t>(std::max<int64_t>(n + m, 1)));
    allocDoubleArray(ctx, &ctx->bestC, static_cast<uint64_t>(std::max<int64_t>(m, 1)));
    allocDoubleArray(ctx, &ctx->bestObjGrad, static_cast<uint64_t>(std::max<int64_t>(n, 1)));
    allocDoubleArray(ctx, &ctx->bestJac, static_cast<uint64_t>(std::max<int64_t>(ctx->app_nnzJ, 1)));
    saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac, ctx->absFeasError,
                  ctx->absOptError, ctx->app_obj);

    if (ctx->debug == 1) startTimer(ctx->timers, kPresolveWallTimer);
    const int presolveResult = presolveAnalyze(ctx);
    if (ctx->debug == 1) stopTimer(ctx->timers, kPresolveWallTimer);
    if (ctx->isMip) projectHonoredVariables(ctx, ctx->app_xLoTight, ctx->app_xUpTight, true);
    if (presolveResult != 1) return endOnPresolveResult(ctx, presolveResult);
    ctx->solvePhase = 5;

    if (settleStartPoint(ctx, args, computedStart) != ZLV_PREPARE_GO_ON) return ZLV_PREPARE_ENDED;

    ctx->solvePhase = 7;
    ctx->solveState = ZLV_STATE_IDLE;
    if (ctx->out_csvinfo != 0) {
        openCsvInfoFile(ctx);
        writeCsvHeader(ctx);
    }
    return ZLV_PREPARE_GO_ON;
}
