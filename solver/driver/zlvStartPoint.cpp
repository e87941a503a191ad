/*
 * zlvStartPoint.cpp -- placing the start point of a single solve with
 * respect to the variable bounds.
 *
 * The active-set methods need a point inside the bounds; the interior-point
 * methods need honoured variables strictly inside them, far enough from a
 * bound that the first barrier steps are not cut short. The push works in
 * the space of the user's variable scalings, where the algorithms measure
 * distances.
 */
#include "driver/zlvStartPoint.h"

#include <algorithm>
#include <cfloat>

#include "context/zlvOutput.h"
#include "driver/zlvSetupSolve.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvErrorMeasures.h"

namespace {

bool leastSquares(const ZLV_context *ctx)
{
    return ctx->isLsq != 0 && ctx->numRsds > 0;
}

/* A variable the push must move: its bounds are honoured, or it is one side
 * of a complementarity pair. */
bool pushEligible(const ZLV_context *ctx, int j, const int *honorFlags)
{
    if (honorFlags != nullptr && (honorFlags[j] == 1 || honorFlags[j] == 2)) return true;
    return ctx->hasComplementarity && ctx->app_ccPartner != nullptr && j < ctx->app_n && ctx->app_ccPartner[j] >= 0;
}

/* The new scaled value of one variable, y on entry; l and u are scaled. */
double pushedValue(const ZLV_context *ctx, bool fixedClass, bool hasLo, bool hasUp, double l, double u, double y,
                   double x0, double lower, double upper)
{
    const bool warm = ctx->strat_warm_start == 1;
    const double tol = ctx->bar_initshifttol;
    const double shift = warm ? std::max(tol, 1e-4) : 0.99;
    const bool nearLower = y <= l + tol && (x0 <= lower || tol > 0.0);
    const bool nearUpper = y >= u - tol && (x0 >= upper || tol > 0.0);
    if (hasLo && hasUp) {
        if (fixedClass || l == u) return l;
        const double d = u - l;
        const double c = 0.5 * (l + u);
        if (nearLower) {
            if (d <= 2.0 && !warm) return c - 0.1 * (u - c);
            return d <= 2.0 * shift ? l + 0.1 * d : l + shift;
        }
        if (nearUpper) {
            if (d <= 2.0 && !warm) return c + 0.1 * (u - c);
            return d <= 2.0 * shift ? u - 0.1 * d : u - shift;
        }
        return y;
    }
    if (hasLo && nearLower) return l + shift;
    if (hasUp && nearUpper) return u - shift;
    return y;
}

void reportShift(ZLV_context *ctx, int moved, bool within)
{
    if (moved <= 0 || ctx->quietInfo) return;
    const bool presolved = ctx->presolve != 0;
    if (within) {
        if (presolved) {
            if (moved == 1)
                printMessage(ctx, "Zelvio shifted start point further inside presolved bounds (1 variable).\n");
            else
                printMessage(ctx, "Zelvio shifted start point further inside presolved bounds (%d variables).\n",
                             moved);
        } else {
            if (moved == 1) printMessage(ctx, "Zelvio shifted start point further inside bounds (1 variable).\n");
            else printMessage(ctx, "Zelvio shifted start point further inside bounds (%d variables).\n", moved);
        }
        return;
    }
    if (presolved) {
        if (moved == 1) printMessage(ctx, "Zelvio shifted start point to satisfy presolved bounds (1 variable).\n");
        else printMessage(ctx, "Zelvio shifted start point to satisfy presolved bounds (%d variables).\n", moved);
    } else {
        if (moved == 1) printMessage(ctx, "Zelvio shifted start point to satisfy bounds (1 variable).\n");
        else printMessage(ctx, "Zelvio shifted start point to satisfy bounds (%d variables).\n", moved);
    }
}

bool withinUserBounds(const ZLV_context *ctx)
{
    for (int32_t j = 0; j < ctx->app_n; ++j)
        if (ctx->app_x[j] < ctx->app_xLoBnds[j] || ctx->app_x[j] > ctx->app_xUpBnds[j]) return false;
    return true;
}

/* The active-set methods: the point is projected into the bounds. */
int projectIntoBounds(ZLV_context *ctx)
{
    const bool presolved = ctx->presolve != 0;
    const double *lo = presolved ? ctx->app_xLoTight : ctx->app_xLoBnds;
    const double *up = presolved ? ctx->app_xUpTight : ctx->app_xUpBnds;
    int moved = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (ctx->app_x[j] < lo[j]) {
            ctx->app_x[j] = lo[j];
            moved++;
        }
        if (ctx->app_x[j] > up[j]) {
            ctx->app_x[j] = up[j];
            moved++;
        }
    }
    return moved;
}

/* After an AUTO push: keep the pushed point only when it is not noticeably
 * less feasible than the one it replaced. Returns the moves that stand.
 * With no time left for the evaluation that judges it, the point stays
 * where it was: the evaluations that follow meet the solve's time limit. */
int judgePushedPoint(ZLV_context *ctx, int moved)
{
    const bool lsq = leastSquares(ctx);
    double *values = lsq ? ctx->rsdValues : ctx->app_c;
    double *jac = lsq ? ctx->rsdJac : ctx->app_jac;
    const double previous = ctx->absFeasError;
    const bool inTime = !evalWouldPassTimeLimit(ctx, false);
    const int rc = inTime ? callbackForFC(ctx, 1, ctx->app_x, nullptr, &ctx->app_obj, values, ctx->app_objGrad, jac,
                                          nullptr, nullptr, ctx->userParams)
                          : ZLV_RC_TIME_LIMIT_FEAS;
    const double now = rc == 0 ? startPointFeasError(ctx) : DBL_MAX;
    if (rc != 0 || now - previous >= 0.001 * std::max(1.0, previous)) {
        restoreBestPoint(ctx, &ctx->absFeasError, &ctx->absOptError, &ctx->app_obj, ctx->app_x, ctx->app_lambda,
                         ctx->app_c, ctx->app_objGrad, ctx->app_jac);
        moved = 0;
    } else {
        ctx->absFeasError = now;
        ctx->x0EvalLevel = 1;
    }
    saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac, ctx->absFeasError,
                  ctx->absOptError, ctx->app_obj);
    ctx->solFeasible = startPointFeasible(ctx);
    return moved;
}

} // namespace

double startPointFeasError(ZLV_context *ctx)
{
    double xErr = 0.0, cErr = 0.0;
    return computeFeasError(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds, ctx->app_c,
                            ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
}

int32_t startPointFeasible(ZLV_context *ctx)
{
    return isFeasibleWithinTols(ctx, ctx->app_n, ctx->app_m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds,
                                ctx->absFeasError, ctx->feasTolInUse, ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds);
}

int pushStartPointInside(ZLV_context *ctx, int n, double *x, const double *lower, const double *upper,
                         const int *honorFlags)
{
    if (n <= 0 || x == nullptr || lower == nullptr || upper == nullptr) return 0;
    const double B = ctx->bndrange;
    const bool scaled = n == ctx->app_n;
    const double *factors = scaled ? ctx->xScaleFactors : nullptr;
    const double *centres = scaled ? ctx->xScaleCenters : nullptr;
    int moved = 0;
    for (int j = 0; j < n; ++j) {
        if (!pushEligible(ctx, j, honorFlags)) continue;
        const bool hasLo = lower[j] > -B;
        const bool hasUp = upper[j] < B;
        if (!hasLo && !hasUp) continue;
        const double s = factors != nullptr ? factors[j] : 1.0;
        const double c = centres != nullptr ? centres[j] : 0.0;
        const double l = hasLo ? (lower[j] - c) / s : lower[j];
        const double u = hasUp ? (upper[j] - c) / s : upper[j];
        const double y = (x[j] - c) / s;
        const bool fixedClass = ctx->app_xBndClass != nullptr && scaled && ctx->app_xBndClass[j] == 4;
        const double pushed = pushedValue(ctx, fixedClass, hasLo, hasUp, l, u, y, x[j], lower[j], upper[j]);
        if (pushed == y) continue;
        const double value = pushed * s + c;
        if (value != x[j]) {
            x[j] = value;
            moved++;
        }
    }
    return moved;
}

void placeStartPoint(ZLV_context *ctx)
{
    const bool within = withinUserBounds(ctx);
    const int32_t algorithm = ctx->algorithmInUse;
    if (algorithm == 3 || algorithm == 4) {
        const int moved = projectIntoBounds(ctx);
        if (moved > 0) ctx->x0EvalLevel = 0;
        reportShift(ctx, moved, false);
        return;
    }
    if (algorithm != 1 && algorithm != 2) return;
    const bool mpec = ctx->hasComplementarity != 0;
    const bool autoHonor = ctx->honorbnds == -1;
    if (!((autoHonor && !ctx->solFeasible) || ctx->honorbndsInUse == 1 || ctx->honorbndsInUse == 2 || mpec)) return;
    int moved = pushStartPointInside(ctx, ctx->app_n, ctx->app_x, ctx->app_xLoTight, ctx->app_xUpTight, ctx->honorBnds);
    if (moved > 0) {
        ctx->x0EvalLevel = 0;
        if (!mpec && autoHonor && ctx->honorbndsInUse != 1) moved = judgePushedPoint(ctx, moved);
    }
    reportShift(ctx, moved, within);
}
