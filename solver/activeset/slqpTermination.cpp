/*
 * slqpTermination.cpp -- termination tests and final multipliers of the
 * active-set method.
 */
#include "activeset/slqpTermination.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "activeset/slqpEval.h"
#include "activeset/slqpLinsys.h"
#include "activeset/slqpLp.h"
#include "activeset/slqpMisqp.h"
#include "activeset/slqpMultipliers.h"
#include "activeset/slqpWorkingSet.h"
#include "api/zlvComplementarity.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "eval/zlvFinDiffError.h"
#include "eval/zlvRayCone.h"
#include "eval/zlvRayProbe.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvFeasErrors.h"
#include "presolve/presolveDriver.h"
#include "state/slqpState.h"

namespace {

// Spacing of doubles just above 1; decide treats a trust radius or step norm below it as no
// movement at all.
constexpr double kEps = 2.220446049250313e-16;

// Keeps a request for workspace from ever being of length zero: a problem with n + m = 0 still
// gets one element.
uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

// The relative tolerance grows with the error scale but is capped by the absolute one: with scale
// 1e4, feastol 1e-6 and feastolabs 1e-3 the product 1e-2 is cut to 1e-3.
double feasTol(const ZLV_context *ctx)
{
    return std::min(ctx->feasErrorScale * ctx->feastol, ctx->feastolabs);
}

// Depends on optErrorScale, which measureErrors refreshes, so within a test it must be called
// after measureErrors.
double optTol(const ZLV_context *ctx)
{
    return std::min(ctx->optErrorScale * ctx->opttol, ctx->opttolabs);
}

/* The size optErrorScale refers to (before its floor of 1), for the test
 * in the user's units. */
double userOptScale(const ZLV_context *ctx)
{
    const ZLV_slqp_state &s = ctx->slqp;
    return ctx->isUnconstrained ? std::min(std::fabs(s.slqpObjCurrent), s.slqpGradMax0) : s.slqpGradMax;
}

int byFeasibility(const ZLV_context *ctx, int feasible, int infeasible)
{
    return ctx->solFeasible ? feasible : infeasible;
}

/* The complementarity pairs' residual min(|mu p|, |p|, |mu|) of
 * complementarityResidual with each pair multiplier mu in the user's
 * units (divided by the objective's factor). */
double userUnitsPairResidual(ZLV_context *ctx, const double *x, const double *lambda)
{
    // The objective's factor is stored behind the pre_m row factors; without scaling the
    // multipliers are taken as they are.
    const double wObj = ctx->scale != 0 && ctx->pre_cScaleFactors != nullptr ? ctx->pre_cScaleFactors[ctx->pre_m] : 1.0;
    double largest = 0.0;
    for (int k = 0; k < ctx->numCompCons; ++k) {
        const double p = std::fabs(x[ctx->ccIndexList1[k]] * x[ctx->ccIndexList2[k]]);
        // The pair multipliers are the last numCompCons entries of the row block: with 10
        // multipliers and 3 pairs they sit at 7, 8 and 9. slqpNumMultipliers must therefore
        // describe the array passed as lambda, which optError arranges before its call.
        const double mu = std::fabs(lambda[ctx->slqpNumMultipliers - ctx->numCompCons + k]) / wObj;
        // Any one small factor makes the pair count as settled: p = 1e-9 with mu = 1e3 gives
        // min(1e-6, 1e-9, 1e3) = 1e-9.
        largest = std::max(largest, std::min({mu * p, p, mu}));
    }
    return largest;
}

/* The optimality error of the internal problem at the iterate for the
 * internal multipliers lambda (adjusted in place); the same error in the
 * user's units to *userErr. */
double optError(ZLV_context *ctx, double *lambda, double *dual, double *compl_, double *userErr)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    // The CG work array is borrowed as scratch for the gradient, so its former contents are lost
    // on every call.
    allocDoubleArray(ctx, &s.slqpCgWork, atLeastOne(static_cast<int64_t>(n) + ctx->pre_m + 1));
    double *g = s.slqpCgWork;
    double e = computeOptError(ctx, 0, n, ctx->pre_m, ctx->pre_nnzJ, lambda, ctx->pre_jac, ctx->pre_jacIndexVars,
                               ctx->pre_jacIndexCons, s.slqpGrad, ctx->conType, ctx->pre_cLoBnds, ctx->pre_cUpBnds,
                               ctx->pre_xBndClass, ctx->pre_xLoBnds, ctx->pre_xUpBnds, s.slqpX, ctx->pre_cIterate, g,
                               dual, compl_);
    if (ctx->numCompCons > 0) {
        /* The pair rows close the row block of the active-set multipliers:
         * their estimates live there, not among the internal ones. */
        ctx->slqpNumMultipliers = s.slqpNumRows;
        *dual = updateComplementarityMultipliers(ctx, s.slqpX, s.slqpLambda, g);
        *compl_ = std::max(*compl_, complementarityResidual(ctx, s.slqpX, s.slqpLambda));
        // Rebuilt from the two parts, because the dual error has just been replaced and the
        // complementarity error may have grown.
        e = std::max(*dual, *compl_);
    }
    *userErr = userUnitsOptError(ctx, s.slqpX, ctx->pre_cIterate, lambda, g, 0.0, e);
    if (ctx->numCompCons > 0) *userErr = std::max(*userErr, userUnitsPairResidual(ctx, s.slqpX, s.slqpLambda));
    return e;
}

// Refreshes the error measures that decide and the later rules read. After a rejected step of a
// constrained problem the scale, the user arrays and the feasibility errors keep their earlier
// values, while the optimality error is still measured again, since the multipliers may have
// changed although the point has not.
void measureErrors(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, m = ctx->pre_m;
    const bool accepted = s.slqpStepAccepted != 0;
    if (ctx->isUnconstrained) {
        // The floor of 1 keeps the scale from tightening the tolerance: |f| = 500 with
        // slqpGradMax0 = 20 gives 20, while |f| = 0.01 gives 1.
        ctx->optErrorScale = std::max(1.0, std::min(std::fabs(s.slqpObjCurrent), s.slqpGradMax0));
    } else if (accepted) {
        ctx->optErrorScale = std::max(1.0, s.slqpGradMax);
        mapXToUser(ctx, s.slqpX, ctx->app_x);
        mapConsToUser(ctx, ctx->pre_cIterate, ctx->app_c);
        s.feasErrorInternal = zlvUserAndInternalFeasError(ctx, s.slqpX);
        // The pair violation enters both feasibility errors, so a point that meets its rows but
        // breaks a pair is not measured as feasible by them.
        if (ctx->numCompCons > 0) {
            const double cc = complementarityMaxMin(ctx, s.slqpX);
            ctx->absFeasError = std::max(ctx->absFeasError, cc);
            s.feasErrorInternal = std::max(s.feasErrorInternal, cc);
        }
    }
    // Without constraints there are no multipliers to choose: the error is the largest gradient
    // component in absolute value, and feasibility holds trivially.
    if (ctx->isUnconstrained && accepted) {
        ctx->absFeasError = s.feasErrorInternal = 0.0;
        double g = 0.0;
        for (int32_t j = 0; j < n; ++j) g = std::max(g, std::fabs(s.slqpGrad[j]));
        ctx->absOptError = g;
        ctx->userOptError = userUnitsStationarity(ctx, s.slqpGrad, n, g);
    } else {
        double dual = 0.0, compl_ = 0.0;
        ctx->absOptError = optError(ctx, ctx->pre_lambda, &dual, &compl_, &ctx->userOptError);
        s.slqpDualFeas = dual;
        s.slqpComplementarity = compl_;
        // Records which multipliers won: 0 for pre_lambda as it stood, 3 for the LP duals, 4 for
        // the estimate exported again. slqpTerminationTest sets 5 when it zeroes them.
        s.slqpMultSource = 0;
        if (ctx->numMinorIters >= 1 && !ctx->isUnconstrained) {
            /* The LP duals, then the active-set estimate exported again:
             * each that gives a smaller error becomes the multipliers. */
            const int64_t len = static_cast<int64_t>(n) + m;
            // One allocation carries three vectors of length n + m. With n = 3 and m = 2, cand
            // starts at 0, plain at 5 and lp at 10. The last two only take export results that are
            // not used here.
            allocDoubleArray(ctx, &s.slqpEqpRhs, atLeastOne(3 * len));
            double *cand = s.slqpEqpRhs, *plain = cand + len, *lp = plain + len;
            for (int k = 0; k < 2; ++k) {
                if (k == 0) {
                    // Works on a copy because optError adjusts its multipliers in place;
                    // slqpMultLp itself stays as it was.
                    std::memcpy(cand, s.slqpMultLp, sizeof(double) * static_cast<size_t>(len));
                } else {
                    // The LP output goes to scratch so that this export does not overwrite
                    // slqpMultLp; only slqpMultLsq is renewed.
                    slqpExportMultipliers(ctx, s.slqpX, 1, ctx->stepRadius, s.slqpLambda, s.slqpViolated,
                                          s.slqpBoundWorkSet, s.slqpLpRowDuals, s.slqpLpRedCosts, s.slqpMultLsq,
                                          plain, lp);
                    std::memcpy(cand, s.slqpMultLsq, sizeof(double) * static_cast<size_t>(len));
                }
                double d2 = 0.0, c2 = 0.0, user = 0.0;
                const double e = optError(ctx, cand, &d2, &c2, &user);
                // absOptError is lowered as candidates win, so the second one competes with the
                // best so far. Errors of 1e-3, 1e-5 and 1e-4 leave source 3 in place. A tie keeps
                // the earlier set.
                if (e < ctx->absOptError) {
                    ctx->absOptError = e;
                    ctx->userOptError = user;
                    s.slqpDualFeas = d2;
                    s.slqpComplementarity = c2;
                    // The multipliers must move together with the four error values above, or the
                    // reported errors would belong to another set.
                    std::memcpy(ctx->pre_lambda, cand, sizeof(double) * static_cast<size_t>(len));
                    s.slqpMultSource = k == 0 ? 3 : 4;
                }
            }
        }
        if (n + m > 0)
            std::memcpy(ctx->pre_lambdaIterate, ctx->pre_lambda, sizeof(double) * static_cast<size_t>(n + m));
    }
}

/* Rule 6: the infeasible stall. */
bool infeasibleStall(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    // Leaves before the small-step branch, so a feasible point never requests a larger penalty
    // here.
    if (ctx->solFeasible) return false;
    const int32_t mAS = s.slqpNumRows;
    bool L = false;
    if (mAS > 0) {
        // The LP must have been solved to optimality and still miss the linearised rows while
        // promising almost no decrease. With slqpInfeasAtBuild = 10, infeastol = 1e-8 and radius
        // 1, the decrease has to be below 1e-7. The first bound grows with the rows: 100 rows need
        // an infeasibility of at least 1e-6.
        L = !s.slqpLpLinFeasible && s.slqpInfeasAtBuild >= std::max(1, mAS) * 1e-8 &&
            s.slqpMaxInfeasDecrease < std::max(1.0, s.slqpInfeasAtBuild) * ctx->infeastol * s.slqpLpTrustRadius &&
            s.slqpMaxInfeasDecrease < 0.01 && s.slqpLpStatus == SLQP_LP_OPTIMAL;
    }
    const double xn = s.slqpXNorm + 1.0;
    // A tiny step alone does not prove infeasibility. While ctx->stepRadius, which serves as the
    // penalty parameter here, is below its maximum, a larger penalty is requested instead; only at
    // the maximum can a still smaller step and a clear violation count as a stall.
    if (s.slqpStepNorm < 1e-10 * xn && !s.slqpSkipLp) {
        if (ctx->stepRadius < s.slqpPenaltyMax) s.slqpPenaltyIncrease = 1;
        else if (s.slqpLpStatus == SLQP_LP_OPTIMAL && s.slqpStepNorm < 0.01 * ctx->infeastol * xn &&
                 ctx->absFeasError >= 1e-4)
            L = true;
    }
    return s.slqpLpNoInfeasProgress || L;
}

// Counts consecutive small steps and consecutive unchanged objectives over accepted steps. A
// rejected step leaves both counts alone rather than resetting them.
void stepCounters(ZLV_context *ctx, int call, double f)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (!s.slqpStepAccepted || ctx->numIters < 1) return;
    // Only the first test of a termination step may count. A retest after new multipliers sees the
    // same step, and slqpPrevObjUser already equals f by then, so it would count a change of zero.
    if (call == 1) {
        bool small = true;
        // Each component is held against its own size: x = 99 with xtol = 1e-12 allows a step
        // below 1e-10. The scan stops at the first component that is too large.
        for (int32_t j = 0; j < ctx->pre_n && small; ++j)
            small = std::fabs(s.slqpStep[j]) < (std::fabs(s.slqpX[j]) + 1.0) * ctx->xtol;
        s.xtolCount = small ? s.xtolCount + 1 : 0;
        // Both the current and the previous test must be feasible, since an objective change says
        // little while feasibility is still being gained. With f = 9 and ftol = 1e-6 the change
        // must stay below 1e-5.
        const bool still = ctx->solFeasible && s.prevSolFeasible &&
                           (std::fabs(f) + 1.0) * ctx->ftol > std::fabs(f - s.slqpPrevObjUser);
        s.ftolCount = still ? s.ftolCount + 1 : 0;
    }
}

bool timeLimit(ZLV_context *ctx)
{
    // A context without timers has no time limit; otherwise whichever of the CPU and the wall
    // clock reaches its limit first ends the run.
    if (ctx->timers == nullptr) return false;
    return elapsedCpuTime(ctx->timers, 0) >= ctx->maxtimecpu || elapsedRealTime(ctx->timers, 0) >= ctx->maxtime_real;
}

/* The user arrays receive the current iterate. */
void iterateToUser(ZLV_context *ctx)
{
    // Needed when the run ends on a rejected step, because measureErrors maps the point to the
    // user arrays only after an accepted one.
    ZLV_slqp_state &s = ctx->slqp;
    ctx->app_obj = mapObjToUser(ctx, s.slqpObjIterate);
    mapXToUser(ctx, s.slqpX, ctx->app_x);
    mapConsToUser(ctx, ctx->pre_cIterate, ctx->app_c);
}

/* The code of an LP whose subproblem is unbounded within objrange: the
 * code of the ray, rayCode, or noRayCode. The LP solver's ray holds within
 * its tolerances, and a cone that closes far out (two rows at an angle of
 * 1e-11, the optimum at 1e11) passes them too: the recession cone's own
 * test decides when it can; a cone it finds without a ray leaves a point
 * that could not be improved. */
int32_t unboundedSubproblemCode(ZLV_context *ctx, int32_t rayCode, int32_t noRayCode)
{
    // The result -1 means the cone test could not finish normally; the code then in the context is
    // handed back, so the caller's assignment leaves it unchanged.
    const int cone = rayConeHoldsDescent(ctx, ctx->app_x);
    if (cone == -1) return ctx->returnCode;
    return cone == 0 ? noRayCode : rayCode;
}

/* ray: what the probe along the iterates' path said after this step
 * (zlvRayProbe.h). */
void decide(ZLV_context *ctx, double f, int ray)
{
    ZLV_slqp_state &s = ctx->slqp;
    // A negative probe result ends the decision before any rule is tried and leaves returnCode as
    // it is.
    if (ray < 0) return;
    const bool first = ctx->numMinorIters >= 1; /* after the first iteration */
    const bool feasible = ctx->solFeasible != 0;
    const double tf = feasTol(ctx), to = optTol(ctx);
    const bool maximise = ctx->objGoal == 1;

    // The internal feasibility error is checked as well when a presolve record exists, because the
    // user's point and the presolved point can then differ in error. The optimality error must
    // pass in internal and in user units.
    if (feasible && (tf >= s.feasErrorInternal || ctx->presolveRecord == nullptr) && ctx->absOptError < to &&
        userOptTestPasses(ctx, userOptScale(ctx)) != 0) {
        // The flag is what separates this outcome from a run that goes on: slqpTerminate reads a
        // code of 0 without it as "continue".
        s.slqpTerminated = 1;
        ctx->returnCode = 0;
        if (!s.slqpStepAccepted) iterateToUser(ctx);
        return;
    }
    // A target of size objrange or more switches the rule off. When minimising with fstopval = 5,
    // a feasible f = 4.9 stops the run; when maximising, 5.1 does.
    if (feasible && std::fabs(ctx->fstopval) < ctx->objrange && (maximise ? f >= ctx->fstopval : f <= ctx->fstopval)) {
        ctx->satisfactorySolution = 1;
        s.slqpTerminated = 1;
        ctx->returnCode = 0;
        return;
    }
    const bool lpRule = ctx->isLP && s.numLpSubproblems > 0;
    // For an LP the status of its subproblem decides the outcome, so each branch ends in a code
    // and the iteration limits and small-step rules further down are not reached.
    if (lpRule && first) {
        // In a node solve an LP that hit its limit or failed is reported as such before its point
        // is interpreted.
        if (ctx->isMipNodeSolve && s.slqpLpStatus == SLQP_LP_LIMIT) {
            ctx->returnCode = byFeasibility(ctx, ZLV_RC_ITER_LIMIT_FEAS, ZLV_RC_ITER_LIMIT_INFEAS);
        } else if (ctx->isMipNodeSolve && s.slqpLpStatus == SLQP_LP_ERROR) {
            ctx->returnCode = ZLV_RC_LP_SOLVER_ERR;
        } else if (feasible && (maximise ? f > ctx->objrange : f < -ctx->objrange)) {
            ctx->returnCode = ZLV_RC_UNBOUNDED;
        } else if (feasible) {
            // The status SLQP_LP_UNBOUNDED_CLP counts only at a point feasible to 1e-6; the other
            // two signs need no such extra check. The cone test still has the last word.
            const bool unb = (s.slqpLpStatus == SLQP_LP_UNBOUNDED_CLP && ctx->absFeasError < 1e-6) ||
                             s.slqpLpUnbounded || s.slqpLpStatus == SLQP_LP_UNBOUNDED;
            ctx->returnCode = unb ? unboundedSubproblemCode(ctx, ZLV_RC_UNBOUNDED, ZLV_RC_FEAS_NO_PROGRESS)
                                  : ZLV_RC_FEAS_NO_PROGRESS;
        } else if (s.slqpLpStatus == SLQP_LP_UNBOUNDED) {
            ctx->returnCode = unboundedSubproblemCode(ctx, ZLV_RC_UNBOUNDED, ZLV_RC_INFEAS_NO_PROGRESS);
        } else if (s.slqpLpStatus == SLQP_LP_UNBOUNDED_CLP || s.slqpLpUnbounded) {
            /* An unbounded subproblem says nothing about infeasibility. An
             * LP's subproblem without elastic columns is the LP itself,
             * moved to the iterate, and a primal simplex that confirmed it
             * unbounded first found a feasible point of it. With elastic
             * rows the ray may only buy violations at a price below their
             * cost. */
            const bool exact = s.slqpNumLpCols == ctx->pre_n;
            ctx->returnCode = unboundedSubproblemCode(
                ctx, exact && s.slqpLpUnbounded ? ZLV_RC_UNBOUNDED : ZLV_RC_UNBOUNDED_OR_INFEAS, ZLV_RC_INFEAS_NO_PROGRESS);
        } else {
            // Infeasibility is claimed only if the LP solver itself reported it; any other ending
            // at an infeasible point is merely a lack of progress.
            ctx->returnCode = s.slqpLpStatus == SLQP_LP_INFEASIBLE ? ZLV_RC_INFEASIBLE : ZLV_RC_INFEAS_NO_PROGRESS;
        }
        return;
    }
    if (!lpRule && first) {
        // Must run before the small-step rules, as it may also set slqpPenaltyIncrease, which
        // those rules respect.
        if (infeasibleStall(ctx)) {
            ctx->returnCode = ZLV_RC_INFEASIBLE;
            return;
        }
        // Either the ray probe or an objective beyond objrange is enough, but only at a feasible
        // point just reached by an accepted step.
        if (feasible && s.slqpStepAccepted && (ray > 0 || (maximise ? f > ctx->objrange : f < -ctx->objrange))) {
            ctx->returnCode = ZLV_RC_UNBOUNDED;
            return;
        }
    }
    /* The stall test may have asked for a larger penalty: the small-step
     * rules wait for it. */
    const bool pending = s.slqpPenaltyIncrease != 0;
    // Crossover has its own iteration count and limit besides the overall one.
    if (ctx->numIters >= ctx->maxitInUse || (ctx->crossoverActive && s.crossoverIters >= ctx->bar_maxcrossit)) {
        ctx->returnCode = byFeasibility(ctx, ZLV_RC_ITER_LIMIT_FEAS, ZLV_RC_ITER_LIMIT_INFEAS);
        return;
    }
    // A limit of zero or less means that evaluations are not limited.
    if (ctx->maxfevals > 0 && ctx->numFCevals >= ctx->maxfevals) {
        ctx->returnCode = byFeasibility(ctx, ZLV_RC_FEVAL_LIMIT_FEAS, ZLV_RC_FEVAL_LIMIT_INFEAS);
        return;
    }
    if (!lpRule) {
        // Waits while a larger penalty is pending, and also when the LP was skipped, so that small
        // steps are not taken for convergence too early.
        if (first && s.xtolCount >= ctx->xtol_iters && !pending && !s.slqpSkipLp) {
            ctx->returnCode = byFeasibility(ctx, ZLV_RC_FEAS_XTOL, ZLV_RC_INFEAS_XTOL);
            return;
        }
        // No infeasible counterpart is needed, because stepCounters raises ftolCount only between
        // feasible points.
        if (s.slqpStepAccepted && s.ftolCount >= ctx->ftol_iters) {
            ctx->returnCode = ZLV_RC_FEAS_FTOL;
            return;
        }
        if (first && (s.slqpTrustRadius < kEps || s.slqpStepNorm < kEps) && !pending) {
            ctx->returnCode = byFeasibility(ctx, ZLV_RC_FEAS_NO_PROGRESS, ZLV_RC_INFEAS_NO_PROGRESS);
            return;
        }
        // A node solve gives up after 100 feasible tests in a row if the objective stays near the
        // top of its history: with objHistoryMax = 1000 any value above 999.9 stops it.
        if (ctx->isMipNodeSolve && s.feasibleStreak >= 100 && s.slqpObjIterate > 0.9999 * s.objHistoryMax) {
            ctx->returnCode = ZLV_RC_FEAS_NO_PROGRESS;
            return;
        }
    }
    // Comes last, so a more specific reason found above is reported in preference to the time
    // limit.
    if (timeLimit(ctx)) ctx->returnCode = byFeasibility(ctx, ZLV_RC_TIME_LIMIT_FEAS, ZLV_RC_TIME_LIMIT_INFEAS);
}

/* The best point back into the user's and the internal problem. */
void restoreBest(ZLV_context *ctx)
{
    // The order matters: the best point first returns to the user arrays, applyPresolve then
    // carries it to pre_x and pre_obj, and only then can the iterate and its objective be taken
    // from there.
    ZLV_slqp_state &s = ctx->slqp;
    restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                     ctx->app_c, ctx->app_objGrad, ctx->app_jac);
    applyPresolve(ctx, ctx->presolveRecord);
    if (ctx->pre_n > 0) std::memcpy(s.slqpX, ctx->pre_x, sizeof(double) * static_cast<size_t>(ctx->pre_n));
    s.slqpObjIterate = ctx->pre_obj;
}

// Lets a run that ends on a rejected step close with a regular iteration: the step norm becomes
// zero and the iteration counters advance by one. After an accepted step it does nothing.
void countAsAccepted(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (s.slqpStepAccepted) return;
    s.slqpStepAccepted = 1;
    s.slqpStepNorm = 0.0;
    if (s.slqpMisqpMode) s.slqpIntStepNorm = 0.0;
    ctx->numIters++;
    if (ctx->crossoverActive) s.crossoverIters++;
}

// These codes end at a feasible point that only lacks good multipliers, so better estimates can
// still turn the result into an optimal one.
bool retryCode(int code)
{
    return code == ZLV_RC_FEAS_NO_PROGRESS || code == ZLV_RC_FEAS_XTOL || code == ZLV_RC_NEAR_OPTIMAL;
}

// Returns null unless debugging, output and the debug record are all on; callers test the pointer
// before writing.
FILE *summaryFile(ZLV_context *ctx)
{
    return ctx->debug == 1 && ctx->outlev > 0 && ctx->debugAS != nullptr ? ctx->debugAS->summ : nullptr;
}

/* Internal multipliers from slqpLambda (with the penalty rules). */
void exportLambda(ZLV_context *ctx)
{
    // Renews pre_lambda and slqpMultLp together, and these are the first two candidates that
    // measureErrors compares in the next test.
    ZLV_slqp_state &s = ctx->slqp;
    slqpExportMultipliers(ctx, s.slqpX, 1, ctx->stepRadius, s.slqpLambda, s.slqpViolated, s.slqpBoundWorkSet,
                          s.slqpLpRowDuals, s.slqpLpRedCosts, ctx->pre_lambda, s.slqpMultUser, s.slqpMultLp);
}

} // namespace

void slqpTerminationTest(ZLV_context *ctx, int call)
{
    ZLV_slqp_state &s = ctx->slqp;
    const double f = mapObjToUser(ctx, s.slqpObjIterate);
    // A penalty request is valid for one test only; infeasibleStall may raise it again below.
    s.slqpPenaltyIncrease = 0;
    // Has to precede the feasibility decision and the rules, which use the absFeasError,
    // absOptError and scales it sets.
    measureErrors(ctx);

    if (s.slqpStepAccepted) {
        const int len = std::min(s.slqpObjHistoryLen, 99);
        s.objHistoryMax = -DBL_MAX;
        if (ctx->numIters > 100)
            for (int k = 0; k < s.slqpObjHistoryLen; ++k) s.objHistoryMax = std::max(s.objHistoryMax, std::fabs(s.objHistory[k]));
        // The newest value goes to the front and at most 100 are kept. A history of 5 shifts five
        // values and becomes 6; a full one of 100 shifts 99 and drops the oldest. The ranges
        // overlap, hence memmove.
        std::memmove(s.objHistory + 1, s.objHistory, sizeof(double) * static_cast<size_t>(len));
        s.objHistory[0] = s.slqpObjIterate;
        s.slqpObjHistoryLen = len + 1;
    }

    // Saved before the flag is renewed, since stepCounters compares the two.
    s.prevSolFeasible = ctx->solFeasible;
    if (s.slqpStepAccepted)
        ctx->solFeasible = isFeasibleWithinTols(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds,
                                                ctx->app_xUpBnds, ctx->absFeasError, feasTol(ctx), ctx->app_c,
                                                ctx->app_cLoBnds, ctx->app_cUpBnds);
    // An optimal node LP is accepted as feasible up to 1e-4, even if the stricter test above said
    // otherwise.
    if (ctx->isMipNodeSolve && ctx->isLP && s.slqpLpStatus == SLQP_LP_OPTIMAL && ctx->absFeasError < 1e-4)
        ctx->solFeasible = 1;
    s.feasibleStreak = ctx->solFeasible ? s.feasibleStreak + 1 : 0;

    // With both objective types at -1 a feasible point is all that is asked for: multipliers and
    // optimality errors are set to zero, so the optimality rule in decide can pass at once.
    if (ctx->objType == -1 && ctx->pre_objType == -1 && ctx->solFeasible && !ctx->isQpSubSolve &&
        !ctx->isMipNodeSolve) {
        const int32_t len = ctx->pre_n + ctx->pre_m;
        if (len > 0) std::fill(ctx->pre_lambdaIterate, ctx->pre_lambdaIterate + len, 0.0);
        ctx->absOptError = ctx->userOptError = s.slqpDualFeas = s.slqpComplementarity = 0.0;
        s.slqpMultSource = 5;
    }

    // Runs before the counters and decide; its result is kept for misqpEndOfRunRules at the end of
    // the same test.
    const int incumbentBetter = s.slqpMisqpMode ? misqpBeforeTests(ctx, f) : 0;
    stepCounters(ctx, call, f);
    /* An LP's own subproblem sees an unbounded ray. */
    const bool watch = call == 1 && s.slqpStepAccepted && ctx->numIters >= 1 && !(ctx->isLP && s.numLpSubproblems > 0);
    decide(ctx, f, watch ? rayProbeAfterStep(ctx, ctx->app_x, f, ctx->solFeasible, feasTol(ctx), s.slqpMisqpMode)
                       : 0);

    // Comes after decide and can replace a stopping code already set there by 0, because the error
    // of the finite differences then explains the remaining optimality error.
    if (!s.slqpTerminated && !s.slqpMisqpMode && ctx->findiff_terminate == 1 && ctx->gradopt != 1 &&
        ctx->numMinorIters >= 1 && ctx->fdTermActive && ctx->solFeasible &&
        terminateOnFDError(ctx, optTol(ctx), s.slqpComplementarity) != 0) {
        ctx->returnCode = 0;
        s.slqpTerminated = 1;
    }
    // Upgrades a stalled feasible point whose error is within 100 times the tolerance: with optTol
    // = 1e-6 an error of 5e-5 becomes near optimal.
    if ((ctx->returnCode == ZLV_RC_FEAS_NO_PROGRESS || ctx->returnCode == ZLV_RC_FEAS_XTOL) &&
        ctx->absOptError < 100.0 * optTol(ctx))
        ctx->returnCode = ZLV_RC_NEAR_OPTIMAL;
    if (s.slqpMisqpMode) misqpEndOfRunRules(ctx, f, incumbentBetter);
    // Updated last, since stepCounters and the rules above still need the objective of the
    // previous accepted step.
    if (s.slqpStepAccepted) s.slqpPrevObjUser = f;
}

void slqpTerminate(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    int call = 1;
    // Each pass is one test. A retry clears its own flag before it loops, so the gradient update
    // and the final LP are not repeated on the strength of the same request.
    for (;;) {
        slqpTerminationTest(ctx, call++);
        const int code = ctx->returnCode;
        if (s.slqpTerminated) {
            ctx->solveState = ZLV_STATE_FINISHED;
            // The best point is fetched only for a failing code after a rejected step; an optimal
            // outcome keeps the iterate it was proved for.
            if (!(code >= 0 || s.slqpStepAccepted || s.slqpMisqpMode || ctx->crossoverActive)) restoreBest(ctx);
            countAsAccepted(ctx);
            return;
        }
        // No rule fired, so the main loop carries on with the next iteration.
        if (code >= 0) return;
        ctx->solveState = ZLV_STATE_FINISHED;
        if (s.slqpMisqpMode) return;
        // Done before the retries, so that new multipliers are computed at the point that will be
        // reported.
        if (!s.slqpStepAccepted && !ctx->crossoverActive) restoreBest(ctx);
        if (!retryCode(code) || ctx->isUnconstrained) break;
        if (s.slqpTryGradUpdate) {
            s.slqpTryGradUpdate = 0;
            if (FILE *fp = summaryFile(ctx)) fputs("Trying updating gradients to get right multipliers...\n", fp);
            // The matrix is rebuilt from the current Jacobian values first, then assembled and
            // factored, so that the least-squares multipliers do not rest on an outdated
            // factorisation.
            slqpBuildWorkJacobian(ctx, ctx->pre_n, s.slqpNumRows, s.slqpNumWorkingEq, s.slqpNumWorkingIneq,
                                  &s.slqpWorkJacNnz, s.slqpJacNnz, s.slqpBoundWorkSet, s.slqpWorkRows,
                                  s.slqpJacValues, s.slqpJacRowsOne, s.slqpJacColsOne, s.slqpWorkJacValues,
                                  s.slqpWorkJacRows, s.slqpWorkJacCols);
            slqpAUGassemble(ctx, 0, ctx->pre_n, s.slqpNumWorking);
            slqpAUGfactor(ctx, 0);
            allocDoubleArray(ctx, &s.slqpRowWork, atLeastOne(2 * static_cast<int64_t>(s.slqpNumRows)));
            // The penalty parameter is again ctx->stepRadius; the model gradient has to match it
            // and the current violated set before multipliers are estimated.
            slqpPenaltyModelGrad(ctx, ctx->pre_n, s.slqpNumRows, s.slqpJacNnz, s.slqpJacValues, ctx->stepRadius,
                                 s.slqpJacRowsOne, s.slqpJacColsOne, s.slqpGrad, s.slqpModelGrad, s.slqpViolated,
                                 ctx->numEqCons, s.slqpNumIneqRows, s.slqpRowWork);
            int32_t index = 0;
            slqpLsqMultipliers(ctx, ctx->opttol, &index);
            exportLambda(ctx);
            // Clears the verdict, because decide leaves the code untouched when no rule fires and
            // the old one would then stop the run again.
            ctx->returnCode = 0;
            ctx->solveState = ZLV_STATE_RUNNING;
            continue;
        }
        // Node solves do without the final LP, and crossover may use it only once it has made more
        // than one iteration.
        const bool lpAllowed = !ctx->isMipNodeSolve &&
                               (!ctx->crossoverActive || s.crossoverIters > 1);
        if (s.slqpTryFinalLp && lpAllowed) {
            s.slqpTryFinalLp = 0;
            if (FILE *fp = summaryFile(ctx)) fputs("Trying final LP solve to get right multipliers...\n", fp);
            slqpSolveLP2(ctx, s.slqpRangeWork);
            exportLambda(ctx);
            ctx->returnCode = 0;
            ctx->solveState = ZLV_STATE_RUNNING;
            continue;
        }
        break;
    }
    // Reached only when the retries are used up or do not apply. A crossover that ends without an
    // optimal result must not make the earlier solution worse.
    if (ctx->crossoverActive && !s.crossoverFailed) {
        // In a node solve with a poor code from before crossover, a point feasible to 1e-6 is
        // worth keeping; otherwise the best point and the earlier code are put back.
        if (ctx->isMipNodeSolve && ctx->preCrossoverCode <= -200 && ctx->absFeasError < 1e-6) {
            ctx->returnCode = ZLV_RC_FEAS_NO_PROGRESS;
        } else {
            restoreBest(ctx);
            ctx->returnCode = ctx->preCrossoverCode;
        }
        s.crossoverFailed = 1;
    }
}
