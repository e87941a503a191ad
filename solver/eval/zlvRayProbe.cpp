/*
 * zlvRayProbe.cpp -- the run of steady steps and the probe along it (see
 * zlvRayProbe.h).
 */
#include "eval/zlvRayProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/zelvio.h"
#include "linalg/zlvErrorMeasures.h"
#include "context/zlvMemory.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvEvalSupport.h"
#include "eval/zlvRayCone.h"
#include "context/zlvScopedArray.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
/* Steps of a straight run before the first probe; each failed probe
 * doubles the length the next one waits for. */
constexpr int32_t kFirstProbe = 10;
/* Integer steps never keep to one line: a run of falling objectives of
 * any shape is probed along its chord, sooner. */
constexpr int32_t kFirstProbeAnyPath = 5;
/* Two steps go the same way when the run's end-to-end distance falls short
 * of the length walked by less than this share, and the objective falls
 * at the same rate per unit length to within this share. */
constexpr double kStraight = 1e-8;
constexpr double kSteadyRate = 1e-4;
/* A variable whose share of the run's direction is below this has only
 * drifted. */
constexpr double kDrift = 1e-6;
/* A diverging iterate is probed again once it has got this many times
 * farther out than at its last probe. */
constexpr double kDivergingGrowth = 10.0;

double norm2(int32_t n, const double *a, const double *b)
{
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
    return std::sqrt(s);
}

double normInf(int32_t n, const double *a)
{
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) s = std::max(s, std::fabs(a[j]));
    return s;
}

/* The objective under minimisation. */
double descent(const ZLV_context *ctx, double f) { return ctx->objGoal == 1 ? -f : f; }

/* The run starts afresh at the last point. */
void restartRun(ZLV_context *ctx)
{
    const int32_t n = ctx->app_n;
    std::memcpy(ctx->rayStartX, ctx->rayPrevX, sizeof(double) * static_cast<size_t>(n));
    ctx->rayStartObj = ctx->rayPrevObj;
    ctx->raySteps = 0;
    ctx->rayLength = 0.0;
    ctx->raySlope = 0.0;
}

/* Adds the step from the last point to x (objective phi) to the run, or
 * starts a new run with it when it leaves the run's line or rate (any
 * path: every step that lowers the objective extends the run). False when
 * the step did not lower the objective: no run holds it. */
bool extendRun(ZLV_context *ctx, const double *x, double phi, bool anyPath)
{
    const int32_t n = ctx->app_n;
    const double step = norm2(n, x, ctx->rayPrevX);
    const double drop = ctx->rayPrevObj - phi;
    if (!(step > 0.0) || !(drop > 0.0)) return false;
    const double rate = drop / step;
    if (ctx->raySteps > 0 && !anyPath) {
        const double xmax = std::max(normInf(n, x), normInf(n, ctx->rayStartX));
        const double walked = ctx->rayLength + step;
        const double straightSlack = kStraight * walked + 4.0 * kEps * (ctx->raySteps + 2) * xmax;
        const bool straight = norm2(n, x, ctx->rayStartX) >= walked - straightSlack;
        const double rateSlack = kSteadyRate * ctx->raySlope +
                                 4.0 * kEps * (std::fabs(phi) + std::fabs(ctx->rayPrevObj)) / step;
        const bool steady = std::fabs(rate - ctx->raySlope) <= rateSlack;
        if (!straight || !steady) restartRun(ctx);
    }
    if (ctx->raySteps == 0) ctx->raySlope = rate;
    ctx->raySteps++;
    ctx->rayLength += step;
    return true;
}

/* The probe point: far enough along the run's line that its rate takes the
 * objective twice as far beyond -objrange as the point is above it. A
 * variable that has moved by a negligible share of the run stays where it
 * is (its drift would carry it across its bounds at that distance), every
 * value is kept within its bounds and integer variables take the nearest
 * integer. How the point is chosen proves nothing: probe() judges it on its
 * own values. False when no finite point results. */
bool probePoint(ZLV_context *ctx, const double *x, double phi, double *xp)
{
    const int32_t n = ctx->app_n;
    const double span = norm2(n, x, ctx->rayStartX);
    const double rate = (ctx->rayStartObj - phi) / span;
    if (!(span > 0.0) || !(rate > 0.0)) return false;
    const double t = 2.0 * (ctx->objrange + phi) / rate;
    if (!(t > 0.0) || !std::isfinite(t)) return false;
    const double B = ctx->bndrange;
    for (int32_t j = 0; j < n; ++j) {
        const double u = (x[j] - ctx->rayStartX[j]) / span;
        double v = std::fabs(u) < kDrift ? x[j] : x[j] + t * u;
        const bool integer = ctx->app_xType != nullptr && (ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2);
        if (integer) v = std::nearbyint(v);
        if (ctx->app_xUpBnds[j] < B) v = std::min(v, ctx->app_xUpBnds[j]);
        if (ctx->app_xLoBnds[j] > -B) v = std::max(v, ctx->app_xLoBnds[j]);
        if (!std::isfinite(v)) return false;
        xp[j] = v;
    }
    return true;
}

/* Evaluates at xp and judges the point. 1 feasible beyond objrange, 0 not,
 * -1 the evaluation ended the run. The evaluation caches, the instance's
 * status and the last-evaluation flag are as before unless the run ends. */
int probe(ZLV_context *ctx, const double *xp, double feasTol)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const int64_t nnzJ = ctx->app_nnzJ;
    ZlvScopedDoubles c, grad, jac, savedGrad, savedJac;
    allocDoubleArray(ctx, &c.p, static_cast<uint64_t>(std::max(m, 1)));
    allocDoubleArray(ctx, &grad.p, static_cast<uint64_t>(std::max(n, 1)));
    allocDoubleArray(ctx, &jac.p, static_cast<uint64_t>(std::max<int64_t>(nnzJ, 1)));
    /* A routine that delivers gradients with its values refills the caches
     * the next gradient request reads. */
    const bool caches = ctx->fcgaGradCache != nullptr && ctx->fcgaJacCache != nullptr;
    if (caches) {
        allocDoubleArray(ctx, &savedGrad.p, static_cast<uint64_t>(std::max(n, 1)));
        allocDoubleArray(ctx, &savedJac.p, static_cast<uint64_t>(std::max<int64_t>(nnzJ, 1)));
        std::memcpy(savedGrad.p, ctx->fcgaGradCache, sizeof(double) * static_cast<size_t>(n));
        if (nnzJ > 0) std::memcpy(savedJac.p, ctx->fcgaJacCache, sizeof(double) * static_cast<size_t>(nnzJ));
    }
    const int32_t code = evalLoad(ctx->returnCode), state = evalLoad(ctx->solveState);
    double fp = 0.0;
    const int rc = callbackForFC(ctx, 1, xp, nullptr, &fp, c.p, grad.p, jac.p, nullptr, nullptr, ctx->userParams);
    if (caches) {
        std::memcpy(ctx->fcgaGradCache, savedGrad.p, sizeof(double) * static_cast<size_t>(n));
        if (nnzJ > 0) std::memcpy(ctx->fcgaJacCache, savedJac.p, sizeof(double) * static_cast<size_t>(nnzJ));
    }
    if (rc != 0) {
        const int32_t now = evalLoad(ctx->returnCode);
        if (now == ZLV_RC_USER_TERMINATION || evalLoad(ctx->timeGateStopped) != 0) return -1;
        /* The routine could not evaluate a point the algorithm never asked
         * for: that says nothing about the run. */
        evalStore(ctx->returnCode, code);
        evalStore(ctx->solveState, state);
        evalStore(ctx->lastEvalOk, 1);
        return 0;
    }
    if (!(descent(ctx, fp) < -ctx->objrange)) return 0;
    double xErr = 0.0, cErr = 0.0;
    const double err = computeFeasError(ctx, n, m, xp, ctx->app_xLoBnds, ctx->app_xUpBnds, c.p, ctx->app_cLoBnds,
                                        ctx->app_cUpBnds, &xErr, &cErr);
    /* The algorithm's own tolerance, absolute: no allowance for the
     * rounding of large values, so a point on the wrong side of a
     * constraint never passes. */
    return isFeasibleWithinTols(ctx, n, m, xp, ctx->app_xLoBnds, ctx->app_xUpBnds, err, feasTol, c.p, ctx->app_cLoBnds,
                                ctx->app_cUpBnds) != 0
               ? 1
               : 0;
}

/* Problems the probe is not for: residuals (their objective is bounded
 * below), complementarity pairs (their feasibility is more than bounds),
 * and an evaluation limit the probe could use up. */
bool probeApplies(const ZLV_context *ctx)
{
    if (ctx->isLsq || ctx->app_numCompCons > 0 || ctx->app_n < 1) return false;
    if (ctx->maxfevals > 0 && ctx->numFCevals + 1 >= ctx->maxfevals) return false;
    return ctx->app_xLoBnds != nullptr && ctx->app_xUpBnds != nullptr;
}

/* The evidence at the end of the run at x (objective phi under
 * minimisation): the probe, and once per run of the algorithm the search
 * of a linear problem's recession cone. 1 unbounded, 0 no evidence, -1 an
 * evaluation ended the run. */
int runEvidence(ZLV_context *ctx, const double *x, double phi, double feasTol)
{
    ZlvScopedDoubles xp;
    allocDoubleArray(ctx, &xp.p, static_cast<uint64_t>(ctx->app_n));
    int verdict = probePoint(ctx, x, phi, xp.p) ? probe(ctx, xp.p, feasTol) : 0;
    if (verdict == 0 && !ctx->rayConeSearched) {
        ctx->rayConeSearched = 1;
        const int cone = rayConeHoldsDescent(ctx, x);
        verdict = cone == kRayConeUnsettled ? 0 : cone;
    }
    if (verdict > 0) ctx->rayFoundUnbounded = 1;
    return verdict;
}

} // namespace

void rayProbeReset(ZLV_context *ctx)
{
    ctx->rayHavePrev = 0;
    ctx->raySteps = 0;
    ctx->rayLength = 0.0;
    ctx->raySlope = 0.0;
    ctx->rayNextProbe = 0;
    ctx->rayNextDiverging = 0.0;
    ctx->rayConeSearched = 0;
    ctx->rayFoundUnbounded = 0;
}

int rayProbeAfterStep(ZLV_context *ctx, const double *x, double f, int feasible, double feasTol, int anyPath)
{
    if (x == nullptr || !probeApplies(ctx)) return 0;
    const int32_t n = ctx->app_n;
    const double phi = descent(ctx, f);
    if (!feasible || !std::isfinite(phi)) {
        ctx->rayHavePrev = 0;
        return 0;
    }
    if (!ctx->rayHavePrev) {
        allocDoubleArray(ctx, &ctx->rayStartX, static_cast<uint64_t>(n));
        allocDoubleArray(ctx, &ctx->rayPrevX, static_cast<uint64_t>(n));
        std::memcpy(ctx->rayPrevX, x, sizeof(double) * static_cast<size_t>(n));
        ctx->rayPrevObj = phi;
        ctx->rayHavePrev = 1;
        restartRun(ctx);
        return 0;
    }
    /* A repeated test of the same iterate. */
    if (phi == ctx->rayPrevObj && std::memcmp(x, ctx->rayPrevX, sizeof(double) * static_cast<size_t>(n)) == 0)
        return 0;
    const bool grew = extendRun(ctx, x, phi, anyPath != 0);
    std::memcpy(ctx->rayPrevX, x, sizeof(double) * static_cast<size_t>(n));
    ctx->rayPrevObj = phi;
    if (!grew) restartRun(ctx);
    const int32_t due = ctx->rayNextProbe > 0 ? ctx->rayNextProbe : anyPath ? kFirstProbeAnyPath : kFirstProbe;
    if (!grew || ctx->raySteps < due) return 0;
    ctx->rayNextProbe = 2 * ctx->raySteps;
    return runEvidence(ctx, x, phi, feasTol);
}

int rayProbeDiverging(ZLV_context *ctx, const double *x, double f, double feasTol)
{
    if (x == nullptr || !probeApplies(ctx) || !ctx->rayHavePrev || ctx->raySteps < 1) return 0;
    const double xmax = normInf(ctx->app_n, x);
    if (!(xmax >= ctx->rayNextDiverging)) return 0;
    ctx->rayNextDiverging = kDivergingGrowth * xmax;
    return runEvidence(ctx, x, descent(ctx, f), feasTol);
}
