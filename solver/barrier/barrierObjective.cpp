/* barrierObjective.cpp -- weighting of the objective while constraints are
 * penalised, and the proximal objective of the feasibility problem. */
#include "barrier/barrierObjective.h"

#include "context/zlvMemory.h"
#include "linalg/zlvBlas.h"

namespace {

// Being in switch state 3 is not enough, nor is a dropped objective alone: a dropped objective
// outside that state contributes a zero value and a zero gradient.
bool proximalPhase(const ZLV_context *ctx)
{
    return ctx->barObjDropped && ctx->barSwitchState == 3;
}

/* switchProxDiff = x - switchRefX over the internal variables. */
const double *proximalDifference(ZLV_context *ctx, const double *x)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n;
    // The buffer is obtained once and then reused, so the returned pointer is overwritten by the
    // next call; value and gradient each refill it from their own x.
    if (b.switchProxDiff == nullptr) allocDoubleArray(ctx, &b.switchProxDiff, static_cast<uint64_t>(n));
    for (int32_t i = 0; i < n; ++i) b.switchProxDiff[i] = x[i] - b.switchRefX[i];
    return b.switchProxDiff;
}

} // namespace

double barrierObjectiveValue(ZLV_context *ctx, const double *x, double f)
{
    if (!ctx->barPenaltyActive) return f;
    if (!ctx->barObjDropped) return f * ctx->barObjWeight;
    if (!proximalPhase(ctx) || ctx->bar_switchobj == 0) return 0.0;
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n;
    const double *w = proximalDifference(ctx, x);
    double phi = 0.0;
    if (ctx->bar_switchobj == 1) {
        // With weight 2, scale 3 and difference (1, 2), phi is 5 * 9 = 45 and the returned value
        // 0.5 * 2 * 45 = 45.
        phi = zlvDdot(ctx, n, w, 1, w, 1) * b.switchProxScale * b.switchProxScale;
    } else {
        for (int32_t i = 0; i < n; ++i) phi += b.switchProxDiag[i] * w[i] * w[i];
    }
    return 0.5 * b.switchProxWeight * phi;
}

void barrierObjectiveGradient(ZLV_context *ctx, const double *x, double *g)
{
    if (!ctx->barPenaltyActive) return;
    const int32_t n = ctx->pre_n;
    if (!ctx->barObjDropped) {
        zlvDscal(ctx, n, ctx->barObjWeight, g, 1);
        return;
    }
    if (!proximalPhase(ctx) || ctx->bar_switchobj == 0) {
        // Clears the first pre_n entries only; whatever g holds for later variables stays.
        for (int32_t i = 0; i < n; ++i) g[i] = 0.0;
        return;
    }
    const ZLV_barrier_state &b = ctx->bar;
    const double *w = proximalDifference(ctx, x);
    if (ctx->bar_switchobj == 1) {
        // The factor 0.5 of the value cancels on differentiation: weight 2, scale 3 and difference
        // (1, 2) give factor 18 and gradient (18, 36). Both functions must change together.
        const double factor = b.switchProxWeight * b.switchProxScale * b.switchProxScale;
        for (int32_t i = 0; i < n; ++i) g[i] = factor * w[i];
    } else {
        for (int32_t i = 0; i < n; ++i) g[i] = b.switchProxWeight * b.switchProxDiag[i] * w[i];
    }
}
