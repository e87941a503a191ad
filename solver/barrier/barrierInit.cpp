/*
 * barrierInit.cpp -- the start of an interior-point run: the barrier
 * problem built from the internal problem, its arrays and linear systems
 * set up, and the first iterate formed and evaluated.
 *
 * A run is either the first of a solve or a rerun that the driver starts
 * after a restart, a switch to or from the feasibility problem, or a cone
 * fallback. A rerun finds its arrays released (the driver frees them in
 * between) and keeps the state that carries over: the trust radius, the
 * merit penalty, the feasibility-problem flag.
 */
#include "barrier/barrierInit.h"

#include <algorithm>
#include <cmath>

#include "api/zlvComplementarity.h"
#include "api/zvModel.h"
#include "barrier/barrierConeSetup.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierFeasible.h"
#include "barrier/barrierHessian.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierMu.h"
#include "barrier/barrierPenalty.h"
#include "barrier/barrierPrecond.h"
#include "barrier/barrierSwitch.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvVector.h"
#include "report/zlvDebugFiles.h"
#include "report/zlvReport.h"

namespace {

constexpr double kMachEps = 2.220446049250313e-16;

/* The user's index of internal constraint i (the first row of a split
 * range row stands for both). */
int32_t userConIndex(const ZLV_context *ctx, int32_t i)
{
    if (ctx->pre_splitPartner != nullptr && ctx->pre_splitPartner[i] >= 0 && ctx->pre_splitPartner[i] < i)
        i = ctx->pre_splitPartner[i];
    if (ctx->conUserToInternal == nullptr) return i;
    for (int32_t u = 0; u < ctx->app_m; ++u)
        if (ctx->conUserToInternal[u] == i) return u;
    return i;
}

/* The start point has an objective or constraint value that is not
 * finite: the run cannot start. */
int refuseStartPoint(ZLV_context *ctx, bool firstRun)
{
    if (!std::isfinite(ctx->pre_obj)) {
        printMessage(ctx, "ERROR: Objective function undefined at the initial point.\n");
        printMessage(ctx, "       Please choose an initial point where the objective is defined.\n");
    } else {
        int32_t i = 0;
        while (i < ctx->pre_m && std::isfinite(ctx->pre_c[i])) ++i;
        const int32_t u = userConIndex(ctx, i);
        if (ctx->conNames != nullptr && u < ctx->app_m && ctx->conNames[u] != nullptr)
            printMessage(ctx, "\nERROR: Constraint %s is undefined at the initial point.\n", ctx->conNames[u]);
        else
            printMessage(ctx, "\nERROR: Constraint c[%d] is undefined at the initial point.\n", u);
        printMessage(ctx, "       Please choose an initial point where all functions are defined.\n");
    }
    ctx->lastEvalOk = 0;
    ctx->returnCode = ZLV_RC_EVAL_ERR;
    ctx->solveState = ZLV_STATE_FINISHED;
    if (firstRun) closeBarrierDebugFiles(ctx);
    return -1;
}

bool startPointUndefined(const ZLV_context *ctx)
{
    if (!std::isfinite(ctx->pre_obj)) return true;
    for (int32_t i = 0; i < ctx->pre_m; ++i)
        if (!std::isfinite(ctx->pre_c[i])) return true;
    return false;
}

void setUpSwitching(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t rule = ctx->barSwitchruleInUse;
    if (rule == 2 || rule == 3) {
        b.switchEnabled = 1;
        b.penaltyParamMax = 1.0;
        b.penaltyParamMaxMip = 1.0;
        if (ctx->algorithmInUse == 1 && (ctx->isConvex == 1 || ctx->allConsLinear)) b.switchThreshold = 3;
        else b.switchThreshold = rule == 2 ? 2 : 1;
    } else {
        b.switchEnabled = 0;
        b.penaltyParamMax = 1e6;
        b.penaltyParamMaxMip = 1000.0;
        b.switchThreshold = 1000000;
    }
}

/* Sizes and layout of the barrier problem from the internal problem's
 * rows and bounds; penalty and relaxation counts are known. */
void computeSizes(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    int32_t nEq = 0, nIneq = 0;
    /* Rows without a finite bound never reach the barrier (presolve drops
     * them); were one to, it is laid out and counted like an inequality. */
    for (int32_t i = 0; i < ctx->pre_m; ++i) {
        if (ctx->conType[i] == 4) nEq++;
        else nIneq++;
    }
    int32_t nFixed = 0, nVarBounds = 0;
    for (int32_t j = 0; j < ctx->pre_n; ++j) {
        const int32_t cls = barrierVarBoundClass(ctx, j);
        if (cls == 4) nFixed++;
        else if (cls == 3) nVarBounds += 2;
        else if (cls != 0) nVarBounds++;
    }
    b.barNumEqRows = nEq;
    b.barNumIneqRows = nIneq - ctx->numCones;
    b.barNumFixedRows = nFixed;
    b.barNumBoundRows = nVarBounds + b.barNumPenaltyVars + ctx->numConesReformulated + 2 * b.barNumRelaxVars;
    b.barNumSlacks = b.barNumIneqRows + b.barNumBoundRows;
    b.barFirstFixedRow = nEq + b.barNumIneqRows + b.conesTotalDim + b.numReformVars;
    b.barNumVars = ctx->pre_n + b.barNumPenaltyVars + b.barNumRelaxVars + b.numReformVars;
    b.barPenaltyVarsEnd = ctx->pre_n + b.barNumPenaltyVars;
    ctx->barNumPrimal = b.barNumVars + b.barNumSlacks + b.conesTotalDim;
    b.barNumRows = b.barFirstFixedRow + b.barNumFixedRows + b.barNumBoundRows;
    b.barNumTrueRows = nEq + nIneq + nFixed + b.conesTotalDim + nVarBounds;
    if (ctx->numConesReformulated > 0) b.barNumTrueRows += b.numReformVars + ctx->numConesReformulated;
    b.barPenaltySlackStart = b.barNumSlacks - b.barNumPenaltyVars - 2 * b.barNumRelaxVars;
}

/* Internal Jacobian entries of equality rows and of the other rows that
 * keep their entries (cone rows have theirs in the cone map), then the
 * entry budget of the barrier Jacobian. */
void countJacobian(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barNnzJeq = 0;
    b.barNnzJineq = 0;
    for (int64_t k = 0; k < ctx->pre_nnzJ; ++k) {
        const int32_t type = ctx->conType[ctx->pre_jacIndexCons[k]];
        if (type == 4) b.barNnzJeq++;
        else if (type >= 0 && type <= 3) b.barNnzJineq++;
    }
    SOConeWorkSize(ctx);
    b.barNnzBudget = b.barNnzJeq + b.barNnzJineq + b.barNumFixedRows + b.barNumBoundRows + b.barNumSlacks +
                     b.barNumPenaltyVars + b.barNumRelaxVars + b.conesTotalDim + b.coneMapNnz + b.reformMapNnz +
                     2 * static_cast<int64_t>(b.numReformVars);
}

/* Which structural variables lack a diagonal entry in the internal
 * Hessian (the KKT matrix adds one for them). */
void markMissingDiagonals(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t mode = ctx->hessoptInUse;
    b.barNumNoHessDiag = 0;
    if (ctx->algorithmInUse != 1 || (mode != 1 && mode != 6 && mode != 7)) return;
    allocIntArray(ctx, &b.barNoHessDiag, static_cast<uint64_t>(std::max(b.barNumVars, 1)));
    for (int32_t j = 0; j < b.barNumVars; ++j) b.barNoHessDiag[j] = 1;
    for (int64_t k = 0; k < ctx->pre_nnzH; ++k)
        if (ctx->pre_hessIndexRows[k] == ctx->pre_hessIndexCols[k]) b.barNoHessDiag[ctx->pre_hessIndexRows[k]] = 0;
    for (int32_t j = 0; j < b.barNumVars; ++j) b.barNumNoHessDiag += b.barNoHessDiag[j];
}

void penaltyStartValues(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.penaltyParam = b.switchEnabled ? 1.0 : 10.0;
    ctx->barObjWeight = 1.0;
    const bool stateOne = ctx->barSwitchState == 1;
    if (ctx->bar_initpi_mpec > 0.0 && stateOne) {
        ctx->ccPenalty = ctx->bar_initpi_mpec;
        return;
    }
    if (ctx->bar_initpi_mpec <= 0.0 && stateOne) ctx->ccPenalty = 10.0;
    const bool pairs = ctx->numCompCons > 0;
    if (!pairs && !ctx->barPenaltyActive) return;
    double gradMax = 0.0;
    for (int32_t j = 0; j < ctx->pre_n; ++j) gradMax = std::max(gradMax, std::fabs(ctx->pre_objGrad[j]));
    double w = std::min(std::max(b.penaltyParam, 5.0 * gradMax), 1e10);
    if (b.switchEnabled && ctx->barSwitchState == 4) {
        w = b.penaltyParamMax;
        if (ctx->barObjDropped) {
            ctx->barObjWeight = kMachEps;
            if (ctx->bar_switchobj != 0) w = 1000.0;
        } else {
            ctx->barObjWeight = 1e-8;
        }
    }
    if (pairs || w <= b.penaltyParamMax) {
        b.penaltyParam = w;
    } else {
        b.penaltyParam = b.penaltyParamMax;
        ctx->barObjWeight = std::max(kMachEps, b.penaltyParamMax / w);
        w = b.penaltyParamMax;
    }
    ctx->ccPenalty = std::max(ctx->ccPenalty, w);
}

/* The linear systems of the run: sizes and patterns. */
void setUpLinearSystems(ZLV_context *ctx)
{
    if (ctx->linsolverInUse == 3) return;
    if (ctx->kktServesAsAug == 0) {
        barrierAUGsizes(ctx);
        barrierAUGsetup(ctx);
    }
    if (ctx->algorithmInUse == 1) {
        barrierKKTsizes(ctx);
        barrierKKTsetup(ctx);
    }
}

/* Start values of the unknowns the barrier adds to the internal ones. */
void startAddedUnknowns(ZLV_context *ctx, bool firstRun)
{
    ZLV_barrier_state &b = ctx->bar;
    double *x = ctx->barPrimalWork;
    initPenaltyVars(ctx, x);
    if (firstRun) initRelaxVars(ctx, x);
    if (firstRun && ctx->numCones > 0) initSOConeConsStuff(ctx);
    if (ctx->numConesReformulated > 0) initSOConeReformVars(ctx, firstRun ? 1 : 0);
    initSlacks(ctx, ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->conType, b.barBoundVar,
               ctx->barSlackboundpushInUse, b.barBoundSide, b.barBoundValue, x);
    if (firstRun) b.relaxVarsAtStart = b.barNumRelaxVars;
}

/* Cones: on the first run of a solve recognised (and installed or the
 * L2-norm constraints reformulated); on a rerun the L2-norm constraints
 * are reformulated, since the run before gave the cones up. 0, or -507 or
 * -204 with the return code set. */
int setUpCones(ZLV_context *ctx, bool firstRun)
{
    ZLV_barrier_state &b = ctx->bar;
    const ZV_model_record *model = ctx->isNewApi ? ctx->model : nullptr;
    int rc = 0;
    if (firstRun && ctx->algorithmInUse == 1 && ctx->hessoptInUse == 1 && ctx->isNewApi) {
        rc = identifySOConeCons(ctx);
        if (rc == ZLV_RC_BAD_VALUE || rc == ZLV_RC_INFEAS_CON_BOUNDS) return rc;
        if (ctx->numConesIdentified > 0) {
            bool conic = ctx->pre_objType == 1 || ctx->pre_objType == -1;
            for (int32_t i = 0; conic && i < ctx->pre_m; ++i)
                conic = ctx->pre_conType[i] == 1 || ctx->pre_conType[i] == 3;
            b.isSOCP = conic ? 1 : 0;
            if (conic) {
                ctx->isConvex = 1;
                if (!ctx->quietInfo) printMessage(ctx, "The problem is identified as a SOCP.\n");
            }
        }
        return 0;
    }
    clearSOConeRecords(ctx, nullptr, 0);
    if (model != nullptr && model->numL2norm > 0) {
        rc = reformulateSOConeCons(ctx);
        if (rc == ZLV_RC_BAD_VALUE || rc == ZLV_RC_INFEAS_CON_BOUNDS) return rc;
    }
    return 0;
}

void printDebugStart(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    double penalty = 0.0;
    if (ctx->barPenaltyActive) {
        for (int32_t j = ctx->pre_n; j < b.barPenaltyVarsEnd; ++j)
            penalty = std::max(penalty, ctx->barPrimalWork[j]);
    } else if (ctx->numCompCons > 0) {
        penalty = ctx->ccSum;
    }
    ctx->barDebug.penaltyValue = penalty;
    printBarrierDebugStart(ctx, ctx->debugIP, b.barNumRows, 0, b.barC, ctx->pre_obj, ctx->absFeasError, b.barMu,
                           b.barDelta, ctx->stepRadius, b.barObj);
}

} // namespace

void advanceSwitchState(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barSwitchNow = 0;
    if (ctx->barSwitchState == 4) {
        ctx->barSwitchState = 3;
        b.switchesToFeas++;
    } else if (ctx->barSwitchState == 1 || ctx->barSwitchState == 5) {
        ctx->barSwitchState = 2;
        b.switchCount = 0;
    }
    ctx->barItersInState2 = 0;
    ctx->barItersInState3 = 0;
    b.switchStallCount = 0;
}

int barrierInitialize(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.isRerun = b.rerunPending;
    b.rerunPending = 0;
    const bool firstRun = b.isRerun == 0;

    ctx->solveState = ZLV_STATE_RUNNING;
    ctx->printFinalStats = 1;

    if (firstRun) {
        b.barRestartNow = 0;
        if (!openBarrierDebugFiles(ctx)) {
            ctx->solveState = ZLV_STATE_FINISHED;
            return -1;
        }
    }
    ctx->numConesIdentified = 0;
    b.isSOCP = 0;
    const int coneRc = setUpCones(ctx, firstRun);
    if (coneRc != 0) {
        if (firstRun) closeBarrierDebugFiles(ctx);
        return coneRc;
    }

    /* Solvers, switching, penalties and relaxation, sizes. */
    barrierResolveLinsolvers(ctx);
    setUpSwitching(ctx);
    setupPenaltyCons(ctx);
    setupRelaxation(ctx);
    computeSizes(ctx);

    /* Block forms of the linear systems. */
    barrierChooseFormulations(ctx);
    ctx->lsys.kktAssembledForAug = 0;
    ctx->kktServesAsAug = barrierKktServesAsAug(ctx);

    /* The Hessian block's missing diagonals, the complementarity terms
     * in it, the Jacobian entry counts. */
    markMissingDiagonals(ctx);
    const int32_t mode = ctx->hessoptInUse;
    if (ctx->numCompCons > 0 && (mode == 1 || mode == 2 || mode == 3 || mode == 6 || mode == 7))
        mapComplementarityPairs(ctx);
    else
        ctx->lsys.ccHessAppended = 0;
    countJacobian(ctx);

    /* Arrays. */
    /* Room for one entry per iteration and a few more, at most 100000;
     * widened before the sum so that an iteration limit near INT32_MAX
     * cannot overflow it. */
    b.progressCapacity = ctx->barMuruleInUse == 1
                             ? 1
                             : static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(ctx->maxitInUse) + 10, 100000));
    const int64_t blockA = ctx->algorithmInUse == 1 ? 2 * static_cast<int64_t>(ctx->lmsize) : 1;
    const int64_t blockB = ctx->algorithmInUse == 1 ? static_cast<int64_t>(ctx->barNumPrimal) + b.barNumRows : 1;
    b.proximalTermActive = (ctx->bar_switchobj != 0 && ctx->pre_objType != -1) ? 1 : 0;
    b.barCgArraysReady = 0;
    barrierAllocArrays(ctx, blockA * blockA, blockA * blockB);

    /* Start values of the penalties and the loop, bounds, barrier parameter. */
    penaltyStartValues(ctx);
    barrierResetState(ctx);
    barrierSetupBounds(ctx, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_cLoBnds, ctx->pre_cUpBnds);
    b.barTau = 0.995;
    barrierMuInit(ctx);

    /* Structures of the Jacobian and the eliminated rows. */
    barrierJacobianStructure(ctx, b.barJacRow, b.barJacCol);
    if (ctx->lsys.aug.formulation == 3 || ctx->lsys.kkt.formulation == 3) {
        barrierElimRowsSetup(ctx);
    } else {
        b.elimRowCount = 0;
        b.elimNnz = 0;
    }

    setUpLinearSystems(ctx);

    /* The first iterate. */
    const int32_t n = ctx->pre_n;
    const int32_t m = ctx->pre_m;
    double *x = ctx->barPrimalWork;
    b.barObjValue = ctx->pre_obj;
    if (n > 0) zlvDcopy(ctx, n, ctx->pre_x, 1, x, 1);
    if (n + m > 0 && ctx->pre_lambdaIterate != nullptr)
        zlvDcopy(ctx, n + m, ctx->pre_lambda, 1, ctx->pre_lambdaIterate, 1);
    if (m > 0 && ctx->pre_cIterate != nullptr) zlvDcopy(ctx, m, ctx->pre_c, 1, ctx->pre_cIterate, 1);
    if (startPointUndefined(ctx)) return refuseStartPoint(ctx, firstRun);

    /* The start of the feasibility problem and of the return from it come
     * with the switch; every other run starts its added unknowns here. */
    startAddedUnknowns(ctx, firstRun);
    if (ctx->barSwitchState == 4) initFeasibilityPoint(ctx);
    else if (ctx->barSwitchState == 5) mapFeasibilityPointBack(ctx);

    if (firstRun) {
        double xErr = 0.0, cErr = 0.0;
        ctx->absFeasError = computeFeasError(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds,
                                             ctx->app_xUpBnds, ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds,
                                             &xErr, &cErr);
        b.initFeasError = ctx->absFeasError;
        b.minFeasError = ctx->absFeasError;
        if (ctx->outlev >= 2) printIterationHeader(ctx, ctx->outlev, 0, ctx->pre_obj, ctx->absFeasError);
        if (ctx->debug == 1) stopTimer(ctx->timers, 10);
    }

    /* Feasible mode may start at the start point already. Values at the
     * start point. */
    feasibleModeTryStart(ctx, 1);
    formfcValues(ctx, x, ctx->pre_c, &b.barFval, &b.barObj, b.barC, b.barMu, ctx->pre_obj, b.barRowDist,
                 &b.barNumViolated);
    if (ctx->numCompCons > 0) ctx->ccSum = b.compSum;

    /* With honoured bounds, penalties or complementarity pairs the slacks
     * start from the row values; the slack reset joins here. */
    if (ctx->honorbndsInUse == 1 || ctx->barPenaltyActive || ctx->numCompCons > 0) {
        b.barAltNormalStep = 0;
        for (int32_t k = 0; k < b.barNumSlacks; ++k) b.barSlackAlphas[k] = 1.0;
    }

    const int32_t R = b.barNumRows;
    b.barResidualNorm = 0.0;
    for (int32_t r = 0; r < R; ++r) b.barResidualNorm = std::max(b.barResidualNorm, std::fabs(b.barC[r]));
    if (ctx->barPenaltyruleInUse == 2)
        b.barRowNormRef = std::min(std::max(b.barRowNormRef, 100.0 * zlvDnrm2(ctx, R, b.barC, 1)), 1e8);
    if (ctx->outlev > 1 && ctx->debug == 1 && firstRun) printDebugStart(ctx);

    /* First derivatives at the start point. */
    const int rc = formgaValues(ctx, x, ctx->pre_objGrad, ctx->pre_jac, b.barGrad, b.barJac, b.barMu, &b.objGradNorm);
    ctx->returnCode = rc;
    if (rc < 0) {
        if (firstRun) closeBarrierDebugFiles(ctx);
        return -1;
    }
    b.initObjGradNorm = b.objGradNorm;
    if (ctx->keepPrevDerivs) {
        if (n > 0 && ctx->prevObjGrad != nullptr) zlvDcopy(ctx, n, ctx->pre_objGrad, 1, ctx->prevObjGrad, 1);
        if (ctx->pre_nnzJ > 0 && ctx->prevJac != nullptr)
            copyDoubleVector64(ctx, ctx->pre_nnzJ, ctx->pre_jac, 1, ctx->prevJac, 1);
        if (ctx->numCompCons > 0 && b.compPenaltyGradPrev != nullptr)
            zlvDcopy(ctx, n, ctx->ccPenaltyGrad, 1, b.compPenaltyGradPrev, 1);
    }
    squareSumsByIndex(ctx, 0, R, b.barNnzBudget, b.barJac, b.barJacRow, nullptr, b.jacRowSqNorms);

    advanceSwitchState(ctx);
    b.barXNorm2 = zlvDnrm2(ctx, b.barNumVars, x, 1);
    b.barCNorm = zlvDnrm2(ctx, R, b.barC, 1);
    b.barCNormPrev = b.barCNorm;
    double xSum = 0.0, cSum = 0.0;
    b.feasErrorSum = computeFeasErrorSum(ctx, n, m, x, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->pre_c,
                                         ctx->pre_cLoBnds, ctx->pre_cUpBnds, &xSum, &cSum);

    /* Slack shifting of the first iterates. */
    if (ctx->barInitptInUse == 1 && ctx->numIters == 0) {
        ctx->barStartPointStep = 1;
        if (ctx->algorithmInUse == 2) b.barDelta = 1e20;
    } else {
        ctx->barStartPointStep =
            (ctx->barInitptInUse == 1 && ctx->numIters > 0 && ctx->algorithmInUse == 1 && b.barRestartNow) ? 1 : 0;
    }

    /* The CG preconditioner's patterns, once per run. */
    if (preconditionerActive(ctx)) {
        const int status = preconditionerSetup(ctx);
        if (status != 0) {
            ctx->returnCode = status > 0 ? ZLV_RC_OUT_OF_MEMORY : ZLV_RC_INTERNAL_ERROR;
            ctx->solveState = ZLV_STATE_FINISHED;
            if (firstRun) closeBarrierDebugFiles(ctx);
            return -1;
        }
    }
    return 0;
}
