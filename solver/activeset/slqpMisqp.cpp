/*
 * slqpMisqp.cpp -- the mixed-integer SQP mode of the SQP loop: rounding,
 * the integer step norm, the incumbent store, the MISQP iteration line,
 * the Hessian rescale, the end-of-run rules and the restore of the
 * incumbent (see slqpMisqp.h).
 *
 * The incumbent lives in two places: the MISQP store of the active-set
 * state (objective, point and constraint values in user form) and the
 * instance's best-point store, which the restore reads. Both are written
 * together, so the restore hands back exactly the point the store holds.
 */
#include "activeset/slqpMisqp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "activeset/slqpMerit.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvErrorMeasures.h"
#include "presolve/presolveDriver.h"
#include "state/slqpState.h"

namespace {

// Keeps integer variables integral while the SQP loop runs and remembers the best feasible point.
// Trial points are rounded, and iterates are mapped to user form and offered to the incumbent
// store. When a run is about to end, misqpBeforeTests says whether the incumbent is better, and
// misqpEndOfRunRules may clear the return code to try again. A restart it requests is carried out
// by misqpPrepareRestart and its flag cleared by misqpBeforeTests. misqpFinish finally puts the
// incumbent back and maps the return code.
constexpr double kBetterTol = 1e-4;    /* the incumbent beats a point by more than (|f| + 1) 1e-4 */
constexpr double kRelaxProgress = 0.01; /* a new relax-and-round needs (|f| + 1) 0.01 of progress */

bool maximising(const ZLV_context *ctx)
{
    return ctx->objGoal == 1;
}

/* a beats b by more than (|b| + 1) tol under the objective goal. */
bool beatsBy(const ZLV_context *ctx, double a, double b, double tol)
{
    // The margin scales with b: for b = 9 and tol = 1e-4 it is 1e-3, so when minimising a must be
    // below 8.999.
    const double margin = (std::fabs(b) + 1.0) * tol;
    return maximising(ctx) ? a > b + margin : a < b - margin;
}

/* The stored objective is a real point's. */
bool storeFinite(const ZLV_context *ctx, double best)
{
    // The worst possible value under the goal stands for an empty store, so its sign depends on
    // the goal.
    return maximising(ctx) ? best > -DBL_MAX : best < DBL_MAX;
}

bool isIntegerType(const int32_t *types, int32_t j)
{
    // A null type array means that no variable is integer.
    return types != nullptr && (types[j] == 1 || types[j] == 2);
}

/* The best point back into the user's and the internal problem. */
void restoreIncumbent(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                     ctx->app_c, ctx->app_objGrad, ctx->app_jac);
    // restoreBestPoint fills the user arrays; presolve must run after it, so that pre_x and
    // pre_obj, read below, belong to the same point.
    applyPresolve(ctx, ctx->presolveRecord);
    if (ctx->pre_n > 0 && s.slqpX != nullptr)
        std::memcpy(s.slqpX, ctx->pre_x, sizeof(double) * static_cast<size_t>(ctx->pre_n));
    s.slqpObjIterate = ctx->pre_obj;
    ctx->solFeasible = 1;
}

double rescaleIfDense(ZLV_context *ctx)
{
    // Stays exactly 1.0 when nothing was scaled, which misqpEndOfRunRules relies on in its
    // comparison.
    double factor = 1.0;
    slqpRescaleHessian(ctx, ctx->pre_n, ctx->pre_hess, ctx->slqp.slqpGradMax, &factor);
    return factor;
}

} // namespace

int roundIntegerVars(ZLV_context *, int apply, int32_t n, const int32_t *types, const double *lo, const double *up,
                     double *x)
{
    int changed = 0;
    for (int32_t j = 0; j < n; ++j) {
        double v = x[j];
        // Clamping comes first, so that rounding starts from a value within the bounds.
        if (v < lo[j]) {
            v = lo[j];
            changed = 1;
        } else if (v > up[j]) {
            v = up[j];
            changed = 1;
        }
        if (isIntegerType(types, j) && std::floor(v) != v) {
            const double d = std::floor(v), u = std::ceil(v);
            // Rounds to the nearest integer, ties downwards (2.5 becomes 2), unless that leaves
            // the bounds. With lo = 2.2, the value 2.4 would go to 2 and is moved up to 3 instead.
            if (u - v >= v - d) v = d < lo[j] ? u : d;
            else v = u > up[j] ? d : u;
            changed = 1;
        }
        // With apply zero, x is left alone and the result only tells whether rounding would change
        // it.
        if (apply) x[j] = v;
    }
    return changed;
}

double misqpIntStepNorm(ZLV_context *ctx, const double *d)
{
    // Stays 0 when there are no integer variables.
    double largest = 0.0;
    for (int32_t j = 0; j < ctx->pre_n; ++j)
        if (isIntegerType(ctx->pre_xType, j)) largest = std::max(largest, std::fabs(d[j]));
    return largest;
}

void misqpUpdateIncumbent(ZLV_context *ctx, const double *x, const double *c, double f)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->app_n, m = ctx->app_m;
    // The stricter of the scaled relative and the absolute tolerance applies, and the test is made
    // on the user's own bounds and rows.
    const double tauF = std::min(ctx->feasErrorScale * ctx->feastol, ctx->feastolabs);
    double xErr = 0.0, cErr = 0.0;
    const double e = computeFeasError(ctx, n, m, x, ctx->app_xLoBnds, ctx->app_xUpBnds, c, ctx->app_cLoBnds,
                                      ctx->app_cUpBnds, &xErr, &cErr);
    const bool feasible =
        isFeasibleWithinTols(ctx, n, m, x, ctx->app_xLoBnds, ctx->app_xUpBnds, e, tauF, c, ctx->app_cLoBnds,
                             ctx->app_cUpBnds) != 0;
    // A strict comparison, so a point with an equal objective does not replace the incumbent.
    const bool better = maximising(ctx) ? f > s.slqpBestObjMisqp : f < s.slqpBestObjMisqp;
    // The finite check matters: when minimising, an objective of minus infinity would otherwise
    // win and could never be beaten.
    if (feasible && better && std::isfinite(f)) {
        s.slqpBestObjMisqp = f;
        // The point offered may be the stored array itself, in which case there is nothing to
        // copy.
        if (s.slqpBestXMisqp != nullptr && n > 0 && s.slqpBestXMisqp != x)
            std::memmove(s.slqpBestXMisqp, x, sizeof(double) * static_cast<size_t>(n));
        if (s.slqpBestCMisqp != nullptr && m > 0 && s.slqpBestCMisqp != c)
            std::memmove(s.slqpBestCMisqp, c, sizeof(double) * static_cast<size_t>(m));
        saveBestPoint(ctx, x, ctx->app_lambda, c, ctx->app_objGrad, ctx->app_jac, e, ctx->absOptError, f);
    }
    // Nothing has been stored yet, so mipHaveIncumbent must not be set. Past this test the mip
    // fields are refreshed at each call, even when the point offered was no better.
    if (!storeFinite(ctx, s.slqpBestObjMisqp)) return;
    ctx->mipHaveIncumbent = 1;
    ctx->mipIncumbentObj = s.slqpBestObjMisqp;
    if (n > 0 && s.slqpBestXMisqp != nullptr) {
        allocDoubleArray(ctx, &ctx->mipIncumbentX, static_cast<uint64_t>(n));
        std::memcpy(ctx->mipIncumbentX, s.slqpBestXMisqp, sizeof(double) * static_cast<size_t>(n));
    }
}

void misqpPrintIteration(ZLV_context *ctx)
{
    const ZLV_slqp_state &s = ctx->slqp;
    if (ctx->mip_outlevel == 0 || !s.slqpStepAccepted) return;
    /* The driver resolves an interval below 1 to 10; should one reach us
     * anyway, every iteration is printed. */
    const uint32_t interval = ctx->mip_outinterval >= 1 ? static_cast<uint32_t>(ctx->mip_outinterval) : 1u;
    const uint32_t iters = static_cast<uint32_t>(ctx->numIters);
    // Feasible points and the finished state are printed whatever the interval.
    if (!(iters % interval == 0 || ctx->solFeasible || ctx->solveState == ZLV_STATE_FINISHED)) return;

    /* One line composed first, so that a print callback receives it whole. */
    char line[160];
    size_t len = 0;
    const auto room = [&]() { return len < sizeof line ? sizeof line - len : 0; };
    const auto grow = [&](int written) {
        // snprintf returns the length it wanted, which can exceed the space. At len = 150 a wanted
        // 30 gives 159, leaving room for just the terminator, so later writes stay inside the
        // buffer.
        if (written > 0) len = std::min(sizeof line - 1, len + static_cast<size_t>(written));
    };
    grow(std::snprintf(line, sizeof line, "%8u  %8u  %10.2e  %9.2e", iters, static_cast<uint32_t>(ctx->numFCevals),
                       mapObjToUser(ctx, s.slqpObjIterate), ctx->absFeasError));
    if (ctx->mipHaveIncumbent) grow(std::snprintf(line + len, room(), "  %10.2e", ctx->mipIncumbentObj));
    else grow(std::snprintf(line + len, room(), "%12s", ""));
    // No step has been taken at iteration 0, so the step norms are left out.
    if (iters == 0) grow(std::snprintf(line + len, room(), "\n"));
    else grow(std::snprintf(line + len, room(), " %9.1e %9.1e\n", s.slqpStepNorm, s.slqpIntStepNorm));
    printMessage(ctx, "%s", line);
}

int slqpRescaleHessian(ZLV_context *ctx, int32_t n, double *H, double g, double *factor)
{
    *factor = 1.0;
    if ((ctx->hessoptInUse != 2 && ctx->hessoptInUse != 3) || H == nullptr || n < 1) return 0;
    // The number of entries in one triangle of an n by n matrix, computed in 64 bits because the
    // product can exceed int32.
    const int64_t len = static_cast<int64_t>(n) * (n + 1) / 2;
    double b = 0.0;
    for (int64_t k = 0; k < len; ++k) b = std::max(b, std::fabs(H[k]));
    const double t = g / n;
    // Scales down only, and not for a tiny gradient, which would nearly erase the matrix. With g =
    // 8, n = 4 and a largest entry of 10, t is 2 and every entry is multiplied by 0.2.
    if (!(b > t && t > 1e-8)) return 0;
    const double scale = t / b;
    for (int64_t k = 0; k < len; ++k) H[k] *= scale;
    *factor = scale;
    return 1;
}

int misqpMapCode(int code, int finish)
{
    // These codes have a counterpart for a run that does return a feasible point, as with the time
    // limit -411 and -401.
    switch (code) {
    case -412: return -402;
    case -411: return -401;
    case -410: return -400;
    case -202: return -102;
    case -201: return -101;
    default: break;
    }
    // Applied at the final mapping only: -413 becomes -403 with finish set and stays -413 without
    // it. -201 and -202 lie in the range too but were handled above.
    if (finish && (code == -413 || code == -415 || code == -416 || (code <= -200 && code >= -299))) return -403;
    return code;
}

int misqpStartRun(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    roundIntegerVars(ctx, 1, ctx->pre_n, ctx->pre_xType, ctx->pre_xLoBnds, ctx->pre_xUpBnds, s.slqpX);
    misqpUpdateIncumbent(ctx, ctx->app_x, ctx->app_c, ctx->app_obj);
    misqpPrintIteration(ctx);
    // With mip_terminate at 1 a feasible starting point already ends the run; the result 1 tells
    // the caller so.
    if (ctx->mip_terminate == 1 && ctx->mipHaveIncumbent) {
        ctx->returnCode = SLQP_MISQP_FIRST_FEASIBLE;
        return 1;
    }
    return 0;
}

void misqpRoundTrial(ZLV_context *ctx, double *xTrial)
{
    ZLV_slqp_state &s = ctx->slqp;
    // Rounding must come before the norm below: from x = 2, a trial of 2.6 becomes 3 and the
    // integer step is 1, not 0.6.
    roundIntegerVars(ctx, 1, ctx->pre_n, ctx->pre_xType, ctx->pre_xLoBnds, ctx->pre_xUpBnds, xTrial);
    /* The integer part of the step actually taken. */
    double largest = 0.0;
    for (int32_t j = 0; j < ctx->pre_n; ++j)
        if (isIntegerType(ctx->pre_xType, j)) largest = std::max(largest, std::fabs(xTrial[j] - s.slqpX[j]));
    s.slqpIntStepNorm = largest;
}

int misqpAfterTermination(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    // The incumbent store holds user-form data, so objective, point and constraints are mapped
    // back before they are offered.
    ctx->app_obj = mapObjToUser(ctx, s.slqpObjIterate);
    mapXToUser(ctx, s.slqpX, ctx->app_x);
    if (ctx->pre_cIterate != nullptr) mapConsToUser(ctx, ctx->pre_cIterate, ctx->app_c);
    misqpUpdateIncumbent(ctx, ctx->app_x, ctx->app_c, ctx->app_obj);
    misqpPrintIteration(ctx);
    if (ctx->mip_terminate == 1 && ctx->mipHaveIncumbent) {
        ctx->returnCode = SLQP_MISQP_FIRST_FEASIBLE;
        ctx->solveState = ZLV_STATE_FINISHED;
        return 1;
    }
    return 0;
}

int misqpPrepareRestart(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    // A rescale request lasts for one pass and is cleared here whether or not a restart follows.
    s.slqpRescaleHessian = 0;
    if (!s.slqpRestartFromBetterX || s.slqpBestXMisqp == nullptr) return 0;
    if (ctx->keepPrevDerivs) rescaleIfDense(ctx);
    const int32_t n = ctx->pre_n;
    // The incumbent becomes the trial point, and step and norms are derived from it as if the loop
    // had computed that step itself.
    mapXToInternal(ctx, s.slqpBestXMisqp, s.slqpXTrial);
    double sq = 0.0, inf = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        s.slqpStep[j] = s.slqpXTrial[j] - s.slqpX[j];
        sq += s.slqpStep[j] * s.slqpStep[j];
        inf = std::max(inf, std::fabs(s.slqpStep[j]));
    }
    s.slqpStepNorm = std::sqrt(sq);
    s.slqpStepNormInf = inf;
    s.slqpIntStepNorm = misqpIntStepNorm(ctx, s.slqpStep);
    // The radii had adapted to the point being left, so they start again from delta.
    slqpResetRadii(ctx);
    return 1;
}

int misqpBeforeTests(ZLV_context *ctx, double f)
{
    ZLV_slqp_state &s = ctx->slqp;
    // The first tests after a restart store the point again with the present derivatives and
    // errors, then clear the flag so that this happens once.
    if (s.slqpRestartFromBetterX) {
        saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac,
                      ctx->absFeasError, ctx->absOptError, f);
        s.slqpRestartFromBetterX = 0;
    }
    if (ctx->mip_relaxable != 0 || s.slqpBestXMisqp == nullptr) return 0;
    const double best = s.slqpBestObjMisqp;
    // The incumbent counts as better if it wins by the margin, or if it exists at all while the
    // present point is infeasible.
    return beatsBy(ctx, best, f, kBetterTol) || (!ctx->solFeasible && storeFinite(ctx, best)) ? 1 : 0;
}

void misqpEndOfRunRules(ZLV_context *ctx, double f, int incumbentBetter)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int code = ctx->returnCode;
    // Remedies are tried in a fixed order: restart from the incumbent, rescale the Hessian, relax
    // and round. Each clears the return code so the loop goes on, and each has its own counter, so
    // the run still ends.
    if ((code <= -1 && code >= -300) || s.slqpTerminated) {
        if (incumbentBetter && s.slqpNumRestarts < SLQP_MISQP_MAX_RESTARTS) {
            ctx->returnCode = 0;
            s.slqpTerminated = 0;
            ctx->solveState = 1;
            s.slqpRestartFromBetterX = 1;
            s.slqpNumRestarts++;
            return;
        }
        // rescaleIfDense changes the Hessian, so it must stay last in the condition; the earlier
        // tests keep it from running when no rescale is allowed.
        if (ctx->keepPrevDerivs && s.slqpNumHessRescales < SLQP_MISQP_MAX_HESS_RESCALES && rescaleIfDense(ctx) != 1.0) {
            ctx->returnCode = 0;
            s.slqpTerminated = 0;
            s.slqpRescaleHessian = 1;
            s.slqpNumHessRescales++;
            return;
        }
        if (code < 0 && s.slqpNumRelaxRounds < SLQP_MISQP_MAX_RELAX_ROUNDS) {
            // The first round is free. Later ones need a feasible point with real progress:
            // minimising with a reference of 99, f must be below 98.
            const bool allowed =
                s.slqpNumRelaxRounds == 0 || (ctx->solFeasible && beatsBy(ctx, f, s.slqpRelaxRefObj, kRelaxProgress));
            if (allowed) {
                if (ctx->mipHaveIncumbent) s.slqpRelaxRefObj = ctx->mipIncumbentObj;
                rescaleIfDense(ctx);
                ctx->returnCode = 0;
                s.slqpTerminated = 0;
                s.slqpRelaxAndRound = 1;
                s.slqpNumRelaxRounds++;
                slqpResetRadii(ctx);
                return;
            }
        }
    }
    // Codes below -300 get no further attempt. The present point is kept if it is feasible and the
    // incumbent is not clearly better; otherwise the incumbent is restored and the code adjusted.
    if (ctx->returnCode < -300 && ctx->mipHaveIncumbent) {
        const bool keep = ctx->solFeasible && !beatsBy(ctx, ctx->mipIncumbentObj, f, kBetterTol);
        if (keep) return;
        printMessage(ctx, "MISQP restoring best incumbent point.\n");
        restoreIncumbent(ctx);
        ctx->returnCode = misqpMapCode(ctx->returnCode, 0);
    }
}

void misqpFinish(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (!s.slqpMisqpMode || !ctx->mipHaveIncumbent) return;
    const double f = mapObjToUser(ctx, s.slqpObjIterate);
    // Only the message depends on this test; the restore below takes place either way.
    if (!ctx->solFeasible || beatsBy(ctx, ctx->mipIncumbentObj, f, kBetterTol))
        printMessage(ctx, "MISQP restoring best incumbent point.\n");
    restoreIncumbent(ctx);
    ctx->returnCode = misqpMapCode(ctx->returnCode, 1);
}
