/* barrierRestart.cpp -- the restart test of the interior-point method. */
#include "barrier/barrierRestart.h"

#include <algorithm>

#include "barrier/barrierMu.h"
#include "context/zlvOutput.h"
#include "presolve/presolveDriver.h"

namespace {

// Quadratic constraints count as nonlinear here, equalities and inequalities alike.
bool nonlinearConstraints(const ZLV_context *ctx)
{
    return ctx->numConsQuadEq + ctx->numConsNonlinEq + ctx->numConsQuadIneq + ctx->numConsNonlinIneq > 0;
}

/* Fixes the smaller variable of every complementarity pair at zero (on a
 * tie the second one): the pairs are then gone for the rest of the solve. */
void fixComplementarityPairs(ZLV_context *ctx)
{
    double *x = ctx->barPrimalWork;
    for (int32_t i = 0; i < ctx->numCompCons; ++i) {
        const int32_t a = ctx->ccIndexList1[i], b = ctx->ccIndexList2[i];
        // Values of 0.3 and 0 pick the second variable, 0 and 0.3 the first.
        const int32_t j = ctx->pre_x[b] > ctx->pre_x[a] ? a : b;
        // The bounds and both copies of the point change together, so that the next run starts on
        // the fixed value.
        ctx->pre_xLoBnds[j] = 0.0;
        ctx->pre_xUpBnds[j] = 0.0;
        ctx->pre_x[j] = 0.0;
        if (x != nullptr) x[j] = 0.0;
        if (ctx->pre_honorBnds != nullptr) ctx->pre_honorBnds[j] = 1;
    }
    // Also keeps the heuristic from firing again, since barrierRestartTest asks for at least one
    // pair.
    ctx->numCompCons = 0;
    ctx->strat_warm_start = 1;
    classifyVarBounds(ctx);
}

// Shared by every restart rule: each use counts towards restartsInUse, and the return of 1 is
// passed straight on by barrierRestartTest.
int32_t restart(ZLV_context *ctx, bool heuristic)
{
    ZLV_barrier_state &b = ctx->bar;
    ctx->returnCode = 0;
    ctx->restartRequested = 1;
    if (heuristic) ctx->barSwitchState = 1;
    b.barRestartNow = 1;
    b.restartCount++;
    b.barRunIters = 0;
    if (ctx->outlev > 1 && ctx->debug == 1 && !heuristic)
        printMessage(ctx, "Performing restart %d of %d...\n", b.restartCount, ctx->restartsInUse);
    return 1;
}

/* The stall rule: complementarity products collapsed far below the
 * residuals for five accepted iterations in a row. */
bool stalled(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    // These defaults make the test below fail when the problem has neither slacks nor cones.
    double c = 1.0, d = 1.0, m = 0.0;
    if (b.barNumSlacks + b.conesTotalDim >= 1) {
        m = std::max(b.barResidualNorm, b.barStationarityError);
        // h is the residual over the complementarity error, or over mu when that error is not
        // positive. A residual of 1e-2 with an error of 1e-7 gives h = 1e5 and d = 1e-5. The
        // larger of c and d is tested, so the smallest product must also lie far below the
        // average.
        const double h = b.barComplError > 0.0 ? m / b.barComplError : m / b.barMu;
        d = h > 0.0 ? 1.0 / h : 1.0;
        double mn = 0.0, mx = 0.0, avg = 0.0;
        complementarityMeasures(ctx, ctx->barPrimalWork, b.barLambda, 1, &mn, &mx, &avg);
        c = avg > 0.0 ? mn / avg : 1.0;
    }
    if (std::max(c, d) < 1e-4 && m > 1e-4 && std::max(ctx->absFeasError, ctx->absOptError) > 1e-4) {
        return ++b.restartStallCount >= 5;
    }
    // One iteration that misses the test starts the count again.
    b.restartStallCount = 0;
    return false;
}

} // namespace

void barrierRestartRunStart(ZLV_context *ctx, int32_t firstRun)
{
    ZLV_barrier_state &b = ctx->bar;
    // restartCount must survive the later runs of a solve, or the limit in barrierRestartTest
    // would not bind.
    if (firstRun) b.restartCount = 0;
    b.restartStallCount = 0;
    b.barRunIters = 0;
}

int32_t barrierRestartTest(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    // The limit comes before all the rules, the complementarity heuristic included.
    if (b.restartCount >= ctx->restartsInUse) return 0;
    const int32_t rc = ctx->returnCode;
    bool w = (rc == -200 || rc == -201 || rc == -202) && ctx->absFeasError > 1e-4 &&
             (nonlinearConstraints(ctx) || ctx->app_numCompCons > 0) && ctx->isConvex != 1;
    if (ctx->barObjDropped && ctx->barItersInState3 >= 100 && b.switchStallCount >= 5 &&
        ctx->absFeasError > 1e-4 && nonlinearConstraints(ctx))
        w = true;
    // Goes ahead of the rules recorded in w, because the pairs have to be fixed before the new run
    // starts.
    if (ctx->bar_mpec_heuristic == 1 && ctx->numIters > 10 && ctx->numCompCons > 0 && ctx->absFeasError < 1e-4) {
        fixComplementarityPairs(ctx);
        return restart(ctx, true);
    }
    if (w) return restart(ctx, false);
    // stalled changes its counter, so it stands last: iterations that fail an earlier condition
    // neither raise nor reset the count.
    if (!ctx->restartRequested && ctx->restarts >= 1 && b.barIterOutcome == 1 && ctx->numIters > 0 && stalled(ctx))
        return restart(ctx, false);
    if (ctx->restarts_maxit >= 1 && b.barRunIters >= ctx->restarts_maxit) return restart(ctx, false);
    return 0;
}
