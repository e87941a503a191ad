/*
 * barrierTermErrors.cpp -- the error measures of the termination test: the
 * feasibility errors of the user's and the internal problem, the errors of
 * the barrier subproblem, the optimality error of the internal problem for
 * the best of up to three multiplier candidates, the subproblem test that
 * drives the barrier parameter, the optimality test and the best point.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "api/zlvComplementarity.h"
#include "barrier/barrierConeAlgebra.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierMultipliers.h"
#include "barrier/barrierSlacks.h"
#include "barrier/barrierTermination.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvFeasErrors.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvThreads.h"
#include "linalg/zlvVector.h"
#include "presolve/presolveDriver.h"

namespace {

/* The smallest relative duality gap an LP or QP is held to (see
 * dualityGapSmall). */
constexpr double kLpGapRelFloor = 1e-6;

/* The largest |v_i| over n entries from `first`. */
double maxAbs(const double *v, int32_t first, int32_t n)
{
    double largest = 0.0;
    for (int32_t i = first; i < first + n; ++i) largest = std::max(largest, std::fabs(v[i]));
    return largest;
}

bool monotoneRuleInForce(const ZLV_context *ctx)
{
    return ctx->barMuruleInUse == 1 || (ctx->barStalled && ctx->bar.barStalledCount >= 2);
}

/* The largest violation of a row beyond what the rounding of its own
 * value leaves. A row's value is known only to about eps times its terms
 * |J_ij x_j| and itself (each x_j is known to eps |x_j|, and the sum
 * rounds at that size too): on an LP whose iterates have run out along an
 * unbounded optimal face, terms of 1e8 and more that cancel leave
 * violations of 3e-8 that no step can remove, and an absolute tolerance of
 * 1e-8 would hold the run at the optimum until it breaks down. Four
 * rounding units of the terms are allowed, as in the duality gap's
 * allowance; the bounds of the variables are compared as they are. */
double feasErrorBeyondRounding(ZLV_context *ctx, int32_t n, int32_t m, const double *x, const double *xLo,
                               const double *xUp, const double *c, const double *cLo, const double *cUp,
                               int64_t nnzJ, const double *jac, const int32_t *jacVars, const int32_t *jacCons)
{
    double xErr = 0.0, cErr = 0.0;
    const double raw = computeFeasError(ctx, n, m, x, xLo, xUp, c, cLo, cUp, &xErr, &cErr);
    if (!(cErr > 0.0) || jac == nullptr || nnzJ < 1) return raw;
    ZlvScopedDoubles terms;
    allocDoubleArray(ctx, &terms.p, static_cast<uint64_t>(m));
    for (int32_t i = 0; i < m; ++i) terms.p[i] = std::fabs(c[i]);
    for (int64_t k = 0; k < nnzJ; ++k) terms.p[jacCons[k]] += std::fabs(jac[k] * x[jacVars[k]]);
    const double B = ctx->bndrange;
    double beyond = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        double v = 0.0;
        if (cUp[i] < B) v = std::max(v, c[i] - cUp[i]);
        if (cLo[i] > -B) v = std::max(v, cLo[i] - c[i]);
        beyond = std::max(beyond, v - 4.0 * DBL_EPSILON * terms.p[i]);
    }
    return std::max(xErr, beyond);
}

/* Feasibility errors of the user's problem at its point and of the
 * internal problem at the iterate. */
void feasibilityErrors(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barNumRows < 1) {
        b.barResidualNorm = 0.0;
        ctx->absFeasError = 0.0;
        b.internalFeasError = 0.0;
    } else {
        b.barResidualNorm = conNormInf(ctx, b.barC);
        b.internalFeasError = zlvUserAndInternalFeasError(ctx, ctx->barPrimalWork);
    }
    if (ctx->numCompCons > 0) {
        b.barComplMeasure = complementarityMaxMin(ctx, ctx->barPrimalWork);
        ctx->absFeasError = std::max(ctx->absFeasError, b.barComplMeasure);
        b.internalFeasError = std::max(b.internalFeasError, b.barComplMeasure);
    }
    if (ctx->barSwitchState != 3) b.minFeasError = std::min(b.minFeasError, ctx->absFeasError);
}

/* Whether a factorisation of the iterate's augmented system is there to
 * solve with. */
bool augFactorsCurrent(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    if (!b.barAugFactored && !b.barTangentialKktUsed) return false;
    if (ctx->kktServesAsAug) return ctx->lsys.kktAssembledForAug != 0;
    return true;
}

/* Z2: the least-squares multipliers for the primal right-hand side rhs,
 * safeguarded: negative slack multipliers cleared when they are small,
 * else blended toward mu/s. */
void leastSquaresCandidate(ZLV_context *ctx, const double *rhs, double *z2)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    if (ctx->linsolverInUse == 3) {
        ZLV_qr_factors *qr = b.qrFactors;
        fillDoubleVector(ctx, R, 0.0, z2, 1);
        const int info = solveLeastSquaresQR(ctx, P, R, qr->rank, qr->factor, P, qr->jpvt, qr->tau, qr->work,
                                             qr->lwork, rhs, z2);
        if (info != 0) printMessage(ctx, "QR LS solve failed with status %d", info);
    } else {
        double *zeros = b.barRowWork[2];
        fillDoubleVector(ctx, R, 0.0, zeros, 1);
        barrierAUGsolve(ctx, b.barWork[2], z2, rhs, zeros, b.barFullWork[0], b.barFullWork[1], b.barFullWork[2],
                        b.barFullWork[3], 5, 3);
    }
    if (negSlackMultiplierMax(ctx, z2) < 1e-5) {
        replaceNegByZero(ctx, z2);
    } else {
        double *blend = b.barRowWork[2];
        barrierAlphaL(ctx, b.barMu, ctx->barPrimalWork, z2, blend);
        zlvDcopy(ctx, R, blend, 1, z2, 1);
    }
}

/* r = rhs - J^T z over the primal unknowns. */
void lagrangianResidual(ZLV_context *ctx, const double *rhs, const double *z, double *r)
{
    barrierJacTransTimes(ctx, z, r);
    for (int32_t j = 0; j < ctx->barNumPrimal; ++j) r[j] = rhs[j] - r[j];
}

/* The bound-row multipliers of z1 corrected toward stationarity in their
 * variables, with the gradient r of the barrier Lagrangian kept in step. */
void correctBoundMultipliers(ZLV_context *ctx, double *z1, double *r)
{
    ZLV_barrier_state &b = ctx->bar;
    const double mu = b.barMu;
    const int32_t firstRow = b.barFirstFixedRow + b.barNumFixedRows;
    const int32_t firstSlack = b.barNumVars + b.barNumIneqRows + b.conesTotalDim;
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) {
        const int32_t row = firstRow + k;
        const int32_t j = b.barBoundVar[k];
        const int32_t slack = firstSlack + k;
        const double s = ctx->barPrimalWork[slack];
        const double z = z1[row];
        const bool upper = b.barRowSide[row] == 1;
        const double g = upper ? r[j] + z : r[j] - z;
        const double c = upper ? g : -g;
        if (c <= z) continue;
        double value;
        if (mu / s > c) {
            value = c;
        } else {
            const double alternative = upper ? (g + mu) / (s + 1.0) : (mu - g) / (s + 1.0);
            if (!(alternative > z)) continue;
            value = alternative;
        }
        z1[row] = value;
        r[j] = upper ? g - value : g + value;
        r[slack] = value * s - mu;
    }
}

/* The optimality error of the internal problem for internal multipliers
 * lambda (adjusted in place); parts to *stat and *complPart, the same
 * error in the user's units to *userErr. */
double internalOptError(ZLV_context *ctx, double *lambda, const double *g, double *lagGrad, double *stat,
                        double *complPart, double *userErr)
{
    double e = computeOptError(ctx, 0, ctx->pre_n, ctx->pre_m, ctx->pre_nnzJ, lambda, ctx->pre_jac,
                               ctx->pre_jacIndexVars, ctx->pre_jacIndexCons, g, ctx->conType, ctx->pre_cLoBnds,
                               ctx->pre_cUpBnds, ctx->pre_xBndClass, ctx->pre_xLoBnds, ctx->pre_xUpBnds,
                               ctx->barPrimalWork, ctx->pre_cIterate, lagGrad, stat, complPart);
    double coneCompl = 0.0;
    if (ctx->numCones > 0) {
        /* The cone pairs' complementarity s'z, the cone multipliers sitting
         * after the internal ones. */
        const ZLV_barrier_state &b = ctx->bar;
        updateSOConeCompErr(ctx, lambda + ctx->pre_n + ctx->pre_m - b.barNumEqRows - b.barNumIneqRows, &coneCompl);
        *complPart = std::fmax(*complPart, coneCompl);
        e = std::fmax(e, *complPart);
    }
    *userErr = userUnitsOptError(ctx, ctx->barPrimalWork, ctx->pre_cIterate, lambda, lagGrad, coneCompl, e);
    return e;
}

/* Internal multipliers of the barrier multipliers z, with the objective
 * weight of penalised constraints taken out; lambda has room for the cone
 * and reformulation-row multipliers after the pre_n + pre_m internal ones
 * (a P + R work vector). */
void internalMultipliers(ZLV_context *ctx, const double *z, double *lambda)
{
    barrierLambdaToInternal(ctx, z, lambda);
    /* The multipliers of the cone rows and of the rows that define the
     * reformulation variables follow the internal ones (their Jacobian
     * terms are the cone term lists). */
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t extra = b.conesTotalDim + b.numReformVars;
    const int32_t len = ctx->pre_n + ctx->pre_m + extra;
    for (int32_t k = 0; k < extra; ++k) lambda[ctx->pre_n + ctx->pre_m + k] = z[b.barNumEqRows + b.barNumIneqRows + k];
    if (ctx->barPenaltyActive && len > 0) zlvDscal(ctx, len, 1.0 / ctx->barObjWeight, lambda, 1);
}

/* The optimality error of the internal problem: the iterate's (corrected)
 * multipliers z1, the least-squares ones z2 when the step was not direct,
 * and the best or start multipliers; the kept ones go to pre_lambdaIterate. */
void optimalityError(ZLV_context *ctx, const double *z1, const double *z2, const double *g)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t len = ctx->pre_n + ctx->pre_m;
    double *candidate = b.barFullWork[0];
    double *kept = b.barFullWork[1];
    double *lagGrad = b.barFullWork[3];
    double stat = 0.0, complPart = 0.0, userErr = 0.0;

    internalMultipliers(ctx, z1, kept);
    ctx->absOptError = internalOptError(ctx, kept, g, lagGrad, &stat, &complPart, &ctx->userOptError);
    b.barMultiplierChoice = 2;
    b.optStationarityError = stat;
    b.optComplError = complPart;

    auto consider = [&](int32_t choice, bool strictly) {
        const double e = internalOptError(ctx, candidate, g, lagGrad, &stat, &complPart, &userErr);
        if (strictly ? e < ctx->absOptError : e <= ctx->absOptError) {
            ctx->absOptError = e;
            ctx->userOptError = userErr;
            b.barMultiplierChoice = choice;
            b.optStationarityError = stat;
            b.optComplError = complPart;
            if (len > 0) zlvDcopy(ctx, len, candidate, 1, kept, 1);
        }
    };
    if (b.barNumSlacks > 0 && b.lastStepKind != 2) {
        internalMultipliers(ctx, z2, candidate);
        consider(0, false);
    }
    if (ctx->numIters == 0) {
        if (len > 0) zlvDcopy(ctx, len, ctx->pre_lambda, 1, candidate, 1);
        /* The start multipliers have none for the cone rows. */
        std::fill(candidate + len, candidate + len + b.conesTotalDim + b.numReformVars, 0.0);
        projectMultipliers(ctx, ctx->pre_m, ctx->conType, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_cIterate,
                           ctx->pre_n, ctx->pre_xBndClass, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->barPrimalWork,
                           candidate);
    } else {
        internalMultipliers(ctx, b.barLambdaBest, candidate);
    }
    consider(1, true);
    /* Whichever candidate is kept, its multipliers are the ones the run
     * returns for this iterate. */
    if (len > 0) zlvDcopy(ctx, len, kept, 1, ctx->pre_lambdaIterate, 1);
}

/* Errors of the barrier subproblem and of the internal problem. */
void optimalityErrors(ZLV_context *ctx, const double *g)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n, R = b.barNumRows, P = ctx->barNumPrimal, V = b.barNumVars;
    if (R < 1) {
        const double stat = maxAbs(b.barGrad, 0, n);
        b.optStationarityError = b.barStationarityError = b.barSubproblemError = ctx->absOptError = stat;
        ctx->userOptError = userUnitsStationarity(ctx, b.barGrad, n, stat);
        b.optComplError = b.barComplError = 0.0;
        if (n + ctx->pre_m > 0) fillDoubleVector(ctx, n + ctx->pre_m, 0.0, ctx->pre_lambdaIterate, 1);
        return;
    }
    double *rhs = b.barWork[1];
    double *r = b.barWork[0];
    double *z1 = b.barRowWork[0];
    double *z2 = b.barRowWork[1];
    fillDoubleVector(ctx, P, 0.0, rhs, 1);
    if (V > 0) zlvDcopy(ctx, V, b.barGrad, 1, rhs, 1);

    const bool fresh = ((b.barNumSlacks > 0 && b.lastStepKind != 2) || b.barForceErrorEval) && augFactorsCurrent(ctx);
    if (fresh) {
        zlvDcopy(ctx, R, b.barLambdaLS, 1, z1, 1);
        leastSquaresCandidate(ctx, rhs, z2);
    } else {
        zlvDcopy(ctx, R, b.barLambda, 1, z1, 1);
        zlvDcopy(ctx, R, b.barLambda, 1, z2, 1);
    }

    const int32_t firstSlack = V;
    const int32_t slackEntries = P - V;
    double feasStat = 0.0, feasSlack = 0.0;
    if (ctx->barObjDropped) {
        lagrangianResidual(ctx, rhs, z2, r);
        feasStat = maxAbs(r, 0, V);
        feasSlack = maxAbs(r, firstSlack, slackEntries);
        b.feasProblemStatError = std::max(feasStat, feasSlack);
        b.feasProblemResidual = b.barResidualNorm;
    }

    /* The subproblem's own measures use the gradient of the barrier
     * Lagrangian: on a slack its entry is z s - mu, the centrality the
     * barrier parameter asks for (the bound correction below keeps it so). */
    lagrangianResidual(ctx, b.barGrad, z1, r);
    for (int32_t k = 0; k < b.conesTotalDim; ++k) r[V + b.barNumIneqRows + k] = 0.0;
    b.barStationarityError = maxAbs(r, 0, V);
    b.barComplError = barrierComplementarityError(ctx, ctx->barPrimalWork, z1, r, b.barMu);
    if (b.barNumBoundRows > 0 && ctx->numConesIdentified == 0 && !(b.lastStepKind == 2 && ctx->isLP)) {
        correctBoundMultipliers(ctx, z1, r);
        b.barStationarityError = maxAbs(r, 0, V);
        b.barComplError = barrierComplementarityError(ctx, ctx->barPrimalWork, z1, r, b.barMu);
    }

    if (!ctx->barObjDropped) {
        optimalityError(ctx, z1, z2, g);
    } else {
        /* A work vector with room for the cone multipliers after the
         * internal ones; the internal ones are the iterate's. */
        double *lambda = b.barFullWork[0];
        internalMultipliers(ctx, z2, lambda);
        double stat = 0.0, complPart = 0.0;
        ctx->absOptError = internalOptError(ctx, lambda, g, b.barFullWork[3], &stat, &complPart, &ctx->userOptError);
        const int32_t len = ctx->pre_n + ctx->pre_m;
        if (len > 0) zlvDcopy(ctx, len, lambda, 1, ctx->pre_lambdaIterate, 1);
        b.optStationarityError = feasStat;
        b.optComplError = feasSlack;
        b.barMultiplierChoice = 0;
    }
    if (b.barMultiplierChoice == 2) zlvDcopy(ctx, R, z1, 1, b.barLambdaBest, 1);
    else if (b.barMultiplierChoice == 0) zlvDcopy(ctx, R, z2, 1, b.barLambdaBest, 1);
    b.barSubproblemError = std::max(b.barStationarityError, b.barComplError);
}

/* Whether the barrier subproblem of the current parameter counts as solved. */
void subproblemTest(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    b.barSubproblemSolved = 0;
    if (b.barIterOutcome == 3 || b.barWatchdog == 1) return;
    const double tolF = ctx->feasErrorScale * b.barMuStep;
    const double tolO = std::max(ctx->optErrorScale, maxAbs(b.barGrad, 0, b.barNumVars)) * b.barMuStep;
    const bool monotone = monotoneRuleInForce(ctx);
    if (b.barNumSlacks > 0 && ctx->barObjDropped && b.barResidualNorm <= tolF && b.barAcceptedSinceMu >= 100 &&
        b.barMu > 1e-8) {
        if (b.barMu <= b.barMuMin) b.barMuMin = 0.1 * b.barMu;
        if (monotone && b.barMu > b.barMuMin) b.barSubproblemSolved = 1;
    }
    if (b.proximalTermActive && ctx->barObjDropped && b.barResidualNorm > tolF && ctx->barItersInState3 > 99) {
        b.proximalTermActive = 0;
        b.barSubproblemSolved = 1;
    }
    if (monotone && b.barResidualNorm <= tolF && b.barSubproblemError <= tolO && b.barMu > b.barMuMin)
        b.barSubproblemSolved = 1;
}

void saveCurrentPoint(ZLV_context *ctx)
{
    saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac, ctx->absFeasError,
                  ctx->absOptError, ctx->app_obj);
}

void restoreUserPoint(ZLV_context *ctx)
{
    restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                     ctx->app_c, ctx->app_objGrad, ctx->app_jac);
}

/* The best point back into the user's and the internal problem, and the
 * run ends with it. */
void restoreAndEnd(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (!ctx->isQpSubSolve) {
        if (ctx->debug == 1) printMessage(ctx, "Restore Solution...\n");
        restoreUserPoint(ctx);
        applyPresolve(ctx, ctx->presolveRecord);
        const int32_t n = ctx->pre_n, m = ctx->pre_m;
        b.barObjValue = ctx->pre_obj;
        if (m > 0) zlvDcopy(ctx, m, ctx->pre_c, 1, ctx->pre_cIterate, 1);
        if (n + m > 0) zlvDcopy(ctx, n + m, ctx->pre_lambda, 1, ctx->pre_lambdaIterate, 1);
        if (n > 0) zlvDcopy(ctx, n, ctx->pre_x, 1, ctx->barPrimalWork, 1);
        b.stepLenXNorm2 = 0.0;
    }
    b.barConverged = 1;
    saveCurrentPoint(ctx);
}

/* The duality gap of a linear or quadratic program at the iterate and the
 * multipliers z: the Lagrangian gradient times the variables plus the slack
 * products s z. At a feasible point it is the distance between the primal
 * objective and the dual one (for a QP, with g = Qx + c, it is
 * x'Qx + c'x - b'z, the distance to the Wolfe dual; on a non-convex QP it
 * is still the objective change, to first order, that the products leave
 * between the iterate and the complementary point). `allowance` gets the
 * part of it that says nothing about the objective:
 * - what rounding alone puts into a Lagrangian gradient that cancels, times
 *   the variable's value;
 * - the rows relaxed by their small margin (bar_relaxcons): a row active at
 *   the optimum keeps its slack at the margin, and its product, the margin
 *   times the row's multiplier, is the distance between the relaxed optimum
 *   and the real one, within the feasibility tolerance by design. */
double dualityGap(ZLV_context *ctx, const double *z, double *allowance)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, V = b.barNumVars;
    ZlvScopedDoubles jtz, size;
    allocDoubleArray(ctx, &jtz.p, static_cast<uint64_t>(std::max(P, 1)));
    allocDoubleArray(ctx, &size.p, static_cast<uint64_t>(std::max(P, 1)));
    barrierJacTransTimes(ctx, z, jtz.p);
    std::fill(size.p, size.p + P, 0.0);
    for (int64_t e = 0; e < b.barNnzBudget; ++e) size.p[b.barJacCol[e]] += std::fabs(b.barJac[e] * z[b.barJacRow[e]]);
    const double *x = ctx->barPrimalWork;
    double gap = 0.0, terms = 0.0;
    for (int32_t j = 0; j < V; ++j) {
        gap += (b.barGrad[j] - jtz.p[j]) * x[j];
        terms += (std::fabs(b.barGrad[j]) + size.p[j]) * std::fabs(x[j]);
    }
    /* A slack's Jacobian entry is -s, so -(J'z) there is s z. */
    for (int32_t j = V; j < P; ++j) {
        gap -= jtz.p[j];
        terms += size.p[j];
    }
    double relaxed = 0.0;
    if (b.ineqRelaxAmount > 0.0) {
        const bool scaled = ctx->scale != 0 && ctx->pre_cScaleFactors != nullptr;
        for (int32_t i = 0; i < ctx->pre_m; ++i) {
            const int32_t type = ctx->conType[i];
            if (type < 1 || type > 3) continue;
            const int32_t k = V + b.barRowOfCon[i] - b.barNumEqRows;
            if (k < V || k >= P || !(x[k] > 0.0)) continue;
            const double margin = scaled ? b.ineqRelaxAmount * ctx->pre_cScaleFactors[i] : b.ineqRelaxAmount;
            relaxed += margin * std::fabs(jtz.p[k]) / x[k];
        }
    }
    *allowance = 4.0 * DBL_EPSILON * terms + relaxed;
    return gap;
}

/* Whether the duality gap of an LP or QP is within the optimality
 * tolerance relative to the objective. The stationarity and
 * complementarity tests bound each product alone; the objective's distance
 * from the optimum is their sum over every variable and row (on an LP whose
 * iterates have run far out, variables of 1e7 with a cost of 1e-5, a
 * Lagrangian gradient within the tolerance still leaves the objective
 * percents away; share2qp, 96 rows, ended with a relative optimality error
 * of 6e-7 and its objective 1.2e-6 away, products of 6e-6 added up). The
 * QP of an SQP step is left to the outer method's tests. The multipliers
 * the error test kept and the iterate's own are both tried. The relative
 * tolerance is opttol but never below 1e-6: on degenerate LPs the rows held
 * at their relaxed bound keep multipliers of 1e4 and more, whose products
 * leave a gap near 1e-7 of the objective while the objective is right to
 * 1e-9, and a tighter test would only keep such a run going. Other
 * problems, and an LP or QP without rows, are not tested here. */
bool dualityGapSmall(ZLV_context *ctx, double optTol)
{
    const ZLV_barrier_state &b = ctx->bar;
    /* The QP of an SQP step is solved to what the outer method asks of it;
     * its objective is a model's, not an optimum the user reads. */
    const bool qp = ctx->isQP && !ctx->isQpSubSolve;
    if (!(ctx->isLP || qp) || b.barNumRows < 1 || b.barMultiplierChoice == 5) return true;
    const double relative = std::max(ctx->opttol, kLpGapRelFloor);
    const double tol = std::max(optTol, relative * std::max(1.0, std::fabs(b.barObjValue)));
    for (const double *z : {static_cast<const double *>(b.barLambdaBest), static_cast<const double *>(b.barLambda)}) {
        double allowance = 0.0;
        const double gap = dualityGap(ctx, z, &allowance);
        if (std::fabs(gap) <= tol + allowance) return true;
    }
    return false;
}

/* The optimality test in the user's units: the scaled problem's test
 * passes far from a stationary point when the objective's factor was
 * chosen where the gradient was far larger than it is now. The tolerance's
 * scale is optErrorScale's, unscaled. */
bool userOptimal(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    const double scale = b.barNumRows > 0 ? b.objGradNorm : std::min(std::fabs(b.barObjValue), b.initObjGradNorm);
    return userOptTestPasses(ctx, scale) != 0;
}

/* The optimality test and the best point (eOpt: the optimality error the
 * test uses). */
void optimalityTest(ZLV_context *ctx, double feasTol, double optTol, double eOpt)
{
    ZLV_barrier_state &b = ctx->bar;
    bool ends = false;
    if (!ctx->barObjDropped && ctx->solFeasible && eOpt <= optTol && userOptimal(ctx) &&
        (ctx->presolveRecord == nullptr || b.internalFeasBeyondRounding <= feasTol) &&
        dualityGapSmall(ctx, optTol)) {
        b.barConverged = 1;
        ends = true;
    } else if (ctx->solFeasible && !ctx->barObjDropped && std::fabs(ctx->fstopval) < ctx->objrange) {
        const double f = mapObjToUser(ctx, b.barObjValue);
        if (ctx->objGoal == 1 ? f >= ctx->fstopval : f <= ctx->fstopval) {
            b.barConverged = 1;
            ctx->satisfactorySolution = 1;
            ctx->satisfiedThisSolve = 1;
            ends = true;
        }
    }
    if (ends) {
        if (b.barRefineCount > 0 && b.kktErrorMeasure > b.kktErrorMeasurePrev) restoreAndEnd(ctx);
        else saveCurrentPoint(ctx);
        return;
    }
    if (b.barRefineCount > 0) {
        restoreAndEnd(ctx);
        return;
    }
    if (b.barConverged || (!b.barForceErrorEval && (ctx->numIters < 1 || b.barItersSinceMu != 0)))
        saveCurrentPoint(ctx);
    else if (ctx->absOptError > b.prevAbsOptError)
        restoreUserPoint(ctx);
    else
        saveCurrentPoint(ctx);
}

/* Requests for the next iteration: the barrier-parameter update. */
void nextIterationFlags(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barConverged) {
        b.barSubproblemSolved = 1;
        b.barMuUpdate = 1;
        ctx->returnCode = 0;
        return;
    }
    const bool noSlacks = b.barNumSlacks + b.conesTotalDim == 0;
    const bool hold = b.barIterOutcome == 3 || b.barItersSinceMu == 0 || noSlacks || b.barWatchdog != 0 ||
                      (!b.barSubproblemSolved && monotoneRuleInForce(ctx));
    b.barMuUpdate = hold ? 0 : 1;
    if (ctx->barStartPointStep) {
        if (ctx->numIters == 0 || b.barRestartNow) {
            if (b.barSubproblemSolved) ctx->barStartPointStep = 0;
            else b.barMuUpdate = 0;
        } else {
            b.barMuUpdate = 1;
        }
    }
}

} // namespace

void computeTerminationErrors(ZLV_context *ctx, double feasTol, double optTol)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n;

    /* The internal objective gradient with the complementarity terms. */
    ZlvScopedDoubles g;
    allocDoubleArray(ctx, &g.p, static_cast<uint64_t>(std::max(n, 1)));
    if (n > 0) zlvDcopy(ctx, n, ctx->pre_objGrad, 1, g.p, 1);
    for (int32_t k = 0; k < ctx->numCompCons; ++k) {
        const int32_t i = ctx->ccIndexList1[k], j = ctx->ccIndexList2[k];
        g.p[i] += ctx->ccPenaltyGrad[i];
        g.p[j] += ctx->ccPenaltyGrad[j];
    }

    b.barMultiplierChoice = 2;
    b.feasProblemStatError = DBL_MAX;
    b.feasProblemResidual = DBL_MAX;
    b.prevAbsFeasError = ctx->absFeasError;
    b.prevAbsOptError = ctx->absOptError;
    b.barSubproblemSolved = 0;

    feasibilityErrors(ctx);
    optimalityErrors(ctx, g.p);

    if (ctx->barMuruleInUse != 1 && b.barNumSlacks + b.conesTotalDim > 0 && b.barWatchdog == 0)
        updateProgressFilter(ctx);
    subproblemTest(ctx);

    /* Objective history, newest first. */
    b.objHistoryMax = ctx->numIters > 100 ? maxAbsEntry(ctx, 100, b.objHistory) : -DBL_MAX;
    std::copy_backward(b.objHistory, b.objHistory + 99, b.objHistory + 100);
    b.objHistory[0] = b.barObjValue;

    /* Feasibility of the user's point: a violation within the rounding of
     * its row's value counts as none (the error reported stays the
     * violation itself). */
    b.prevSolFeasible = ctx->solFeasible;
    double userFeasError = ctx->absFeasError;
    if (userFeasError > feasTol) {
        userFeasError = feasErrorBeyondRounding(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds,
                                                ctx->app_xUpBnds, ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds,
                                                ctx->app_nnzJ, ctx->app_jac, ctx->app_jacIndexVars,
                                                ctx->app_jacIndexCons);
        /* The complementarity pairs' measure is no row value. */
        if (ctx->numCompCons > 0) userFeasError = std::max(userFeasError, b.barComplMeasure);
    }
    ctx->solFeasible = isFeasibleWithinTols(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds,
                                            ctx->app_xUpBnds, userFeasError, feasTol, ctx->app_c,
                                            ctx->app_cLoBnds, ctx->app_cUpBnds);
    b.internalFeasBeyondRounding = b.internalFeasError;
    if (ctx->presolveRecord != nullptr && b.internalFeasError > feasTol) {
        b.internalFeasBeyondRounding =
            feasErrorBeyondRounding(ctx, ctx->pre_n, ctx->pre_m, ctx->barPrimalWork, ctx->pre_xLoBnds,
                                    ctx->pre_xUpBnds, ctx->pre_cIterate, ctx->pre_cLoBnds, ctx->pre_cUpBnds,
                                    ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexVars, ctx->pre_jacIndexCons);
        if (ctx->numCompCons > 0)
            b.internalFeasBeyondRounding = std::max(b.internalFeasBeyondRounding, b.barComplMeasure);
    }
    if (ctx->solFeasible) {
        b.feasIterCount++;
        b.feasibleFound = 1;
        if (ctx->barFeasibleInUse == 4) b.switchEnabled = 0;
    } else {
        b.feasIterCount = 0;
    }

    /* The smallest slack a trial may take: lowered when the parameter is
     * tiny and the slacks already touch the floor at an infeasible point
     * that solves its subproblem. */
    const double tolF = ctx->feasErrorScale * b.barMuStep;
    const double tolO = std::max(ctx->optErrorScale, maxAbs(b.barGrad, 0, b.barNumVars)) * b.barMuStep;
    if (b.barMuStep >= 1e-8) {
        b.slackFloor = 5e-16;
    } else if (!ctx->solFeasible && b.barResidualNorm <= tolF && b.barSubproblemError <= tolO &&
               b.slackFloor >= 5e-16 && minSlackEntry(ctx, ctx->barPrimalWork + b.barNumVars) <= 5e-16) {
        b.slackFloor = 1e-20;
    }

    /* A problem without objective is solved by any feasible point. */
    double eOpt = ctx->absOptError;
    if (ctx->objType == -1 && ctx->pre_objType == -1 && ctx->solFeasible && !ctx->isQpSubSolve &&
        !ctx->isMipNodeSolve) {
        const int32_t len = n + ctx->pre_m;
        if (len > 0) fillDoubleVector(ctx, len, 0.0, ctx->pre_lambdaIterate, 1);
        ctx->absOptError = ctx->userOptError = b.optStationarityError = b.optComplError = 0.0;
        b.barMultiplierChoice = 5;
        eOpt = 0.0;
    }

    if (ctx->numIters > 0) b.kktErrorMeasurePrev = b.kktErrorMeasure;
    b.kktErrorMeasure = std::max(ctx->absFeasError, eOpt);

    optimalityTest(ctx, feasTol, optTol, eOpt);
    nextIterationFlags(ctx);
}

double barrierComplementarityError(ZLV_context *ctx, const double *x, const double *z, const double *r, double mu)
{
    const ZLV_barrier_state &b = ctx->bar;
    if (b.barNumSlacks + b.conesTotalDim == 0) return 0.0;
    const int32_t firstIneqSlack = b.barNumVars;
    const int32_t firstBoundSlack = b.barNumVars + b.barNumIneqRows + b.conesTotalDim;
    double largest = std::max(maxAbs(r, firstIneqSlack, b.barNumIneqRows), maxAbs(r, firstBoundSlack, b.barNumBoundRows));
    if (mu > 1e-3) {
        SOConeMaxCompErr(ctx, z, x, &largest, mu);
        return largest;
    }
    double c = 0.0;
    const int32_t firstBoundRow = b.barNumRows - b.barNumBoundRows;
    for (int32_t k = 0; k < b.barNumIneqRows; ++k) {
        const double s = x[firstIneqSlack + k], zk = z[b.barNumEqRows + k];
        c = std::max(c, std::max(0.0, std::min({zk * s, zk, s}) - mu));
    }
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) {
        const double s = x[firstBoundSlack + k], zk = z[firstBoundRow + k];
        c = std::max(c, std::max(0.0, std::min({zk * s, zk, s}) - mu));
    }
    double result = std::min(largest, c);
    SOConeMaxCompErr(ctx, z, x, &result, mu);
    return result;
}

void updateProgressFilter(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t limit = (ctx->isConvex == 1 && ctx->algorithmInUse == 1) ? 10 : 5;
    const double f = b.barObjValue, theta = ctx->absFeasError;
    double *objs = b.progressObjList, *feas = b.progressFeasList;
    const bool restart = ctx->numMinorIters == 0 || (ctx->numMinorIters == 1 && ctx->barInitptInUse == 1);
    if (restart || b.progressCount < 1) {
        objs[0] = f;
        feas[0] = theta;
        b.progressCount = 1;
        b.noProgressCount = 0;
        b.barStalledCount = 0;
        ctx->barStalled = 0;
        return;
    }
    const double delta =
        1e-5 * std::min(1.0, std::max(ctx->absFeasError / ctx->feasErrorScale, ctx->absOptError / ctx->optErrorScale));
    bool progressAgainstAll = true, dominated = false;
    int32_t kept = 0;
    for (int32_t i = 0; i < b.progressCount; ++i) {
        const double o = objs[i], v = feas[i];
        if (!(f <= o - delta || theta <= v - delta)) progressAgainstAll = false;
        if (f > o - delta && f >= o && theta > v - delta && theta >= v) dominated = true;
        const bool removed = (f <= o - delta || f < o) && (theta <= v - delta || theta < v);
        if (!removed) {
            objs[kept] = o;
            feas[kept] = v;
            ++kept;
        }
    }
    b.progressCount = kept;
    if (!dominated) {
        if (b.progressCount >= b.progressCapacity) b.progressCount = 0;
        objs[b.progressCount] = f;
        feas[b.progressCount] = theta;
        b.progressCount++;
    }
    if (progressAgainstAll) {
        b.noProgressCount = 0;
        ctx->barStalled = 0;
        b.barStalledCount = 0;
        return;
    }
    b.noProgressCount++;
    if (ctx->barStalled) {
        b.barStalledCount++;
    } else if (b.noProgressCount > limit) {
        b.barStalledCount++;
        ctx->barStalled = 1;
        if (b.conesTotalDim > 0) ctx->barMuruleInUse = 1;
    } else {
        b.barStalledCount = 0;
    }
}
