/*
 * barrierConeAlgebra.cpp -- second-order cone algebra on stacked cone
 * vectors, one loop over the cones per step.
 *
 * The per-cone dot products and norms are plain loops over the short
 * slices rather than calls of the BLAS facade: the facade's debug
 * profiling writes to the instance, which a parallel cone loop must not
 * do, and one code path for both the serial and the parallel loop keeps
 * the results independent of the thread count.
 */
#include "barrier/barrierConeAlgebra.h"

#include <algorithm>
#include <cmath>

#include "context/zlvMemory.h"

namespace {

constexpr double kTinyTail = 2.220446049250313e-16;

double dot(const double *x, const double *y, int32_t n)
{
    double s = 0.0;
    for (int32_t k = 0; k < n; ++k) s += x[k] * y[k];
    return s;
}

double tailNorm(const double *x, int32_t d) { return std::sqrt(dot(x + 1, x + 1, d - 1)); }

double det(const double *x, int32_t d) { return x[0] * x[0] - dot(x + 1, x + 1, d - 1); }

/* One loop over the cones: in parallel when the cone set-up decided so
 * (static schedule, one contiguous block of cones per thread), else on
 * the calling thread. The bodies write only their own cone's slice and
 * never throw. */
template <class Body>
void coneLoop(const ZLV_context *ctx, Body &&body)
{
    const ZLV_cone_data &cd = ctx->bar.cone;
    const int32_t n = ctx->numCones;
    if (cd.coneParallel != 0 && cd.coneThreads > 1) {
#pragma omp parallel for schedule(static) num_threads(cd.coneThreads)
        for (int32_t i = 0; i < n; ++i) body(i, cd.coneStart[i], cd.coneDim[i]);
    } else {
        for (int32_t i = 0; i < n; ++i) body(i, cd.coneStart[i], cd.coneDim[i]);
    }
}

int32_t totalDim(const ZLV_context *ctx) { return ctx->bar.conesTotalDim; }

/* y = 2 (v'x) v + delta x - 2 delta x0 e on one cone: Q(v) x when delta is
 * det(v). */
void quadRep(const double *v, double delta, const double *x, double *y, int32_t d)
{
    const double vx = 2.0 * dot(v, x, d);
    for (int32_t k = 0; k < d; ++k) y[k] = vx * v[k] + delta * x[k];
    y[0] -= 2.0 * delta * x[0];
}

/* Square root (inverse 0) or inverse square root of one interior cone
 * vector into y; u is scratch of the cone's length. */
void sqrtOne(const double *x, double *y, double *u, int32_t d, int inverse)
{
    const double t = tailNorm(x, d);
    double a = std::sqrt(x[0] + t), b = std::sqrt(x[0] - t);
    if (inverse != 0) {
        a = 1.0 / a;
        b = 1.0 / b;
    }
    u[0] = 0.5 * a;
    y[0] = 0.5 * b;
    if (t > kTinyTail) {
        for (int32_t k = 1; k < d; ++k) {
            u[k] = a / (2.0 * t) * x[k];
            y[k] = -b / (2.0 * t) * x[k];
        }
    } else {
        /* No tail direction: any unit vector serves; take the first tail
         * coordinate. */
        for (int32_t k = 1; k < d; ++k) u[k] = y[k] = 0.0;
        if (d > 1) {
            u[1] = 0.5 * a;
            y[1] = -0.5 * b;
        }
    }
}

/* Scoped temporary of the cone length (the instance's allocator, so an
 * allocation failure takes the out-of-memory path). */
struct Temp {
    double *p = nullptr;
    Temp(ZLV_context *ctx, int64_t n) { allocDoubleArray(ctx, &p, static_cast<uint64_t>(std::max<int64_t>(n, 1))); }
    ~Temp() { freeDoubleArray(&p); }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
};

/* y = Q(v_i) x per cone with v_i = J u_i / det(u_i) (the inverse of u):
 * the products with Q(w^-1) and Q(w^(-1/2)). */
void multiplyByInverse(ZLV_context *ctx, const double *u, const double *x, double *y)
{
    const int32_t total = totalDim(ctx);
    Temp dets(ctx, ctx->numCones), inv(ctx, total);
    double *dv = dets.p, *iv = inv.p;
    coneLoop(ctx, [&](int32_t i, int32_t s, int32_t d) { dv[i] = det(u + s, d); });
    coneLoop(ctx, [&](int32_t i, int32_t s, int32_t d) {
        iv[s] = u[s] / dv[i];
        for (int32_t k = 1; k < d; ++k) iv[s + k] = -u[s + k] / dv[i];
    });
    std::fill(y, y + total, 0.0);
    coneLoop(ctx, [&](int32_t i, int32_t s, int32_t d) { quadRep(iv + s, 1.0 / dv[i], x + s, y + s, d); });
}

} // namespace

void SOConeDet(ZLV_context *ctx, const double *x, double *out)
{
    if (ctx->numCones <= 0) return;
    coneLoop(ctx, [&](int32_t i, int32_t s, int32_t d) { out[i] = det(x + s, d); });
}

void SOConeProduct(ZLV_context *ctx, const double *x, const double *y, double *out)
{
    if (ctx->numCones <= 0) return;
    coneLoop(ctx, [&](int32_t, int32_t s, int32_t d) {
        out[s] = dot(x + s, y + s, d);
        for (int32_t k = 1; k < d; ++k) out[s + k] = y[s] * x[s + k] + x[s] * y[s + k];
    });
}

void SOConeInv(ZLV_context *ctx, const double *x, double *y)
{
    if (ctx->numCones <= 0) return;
    Temp dets(ctx, ctx->numCones);
    double *dv = dets.p;
    coneLoop(ctx, [&](int32_t i, int32_t s, int32_t d) { dv[i] = det(x + s, d); });
    std::fill(y, y + totalDim(ctx), 0.0);
    coneLoop(ctx, [&](int32_t i, int32_t s, int32_t d) {
        y[s] = x[s] / dv[i];
        for (int32_t k = 1; k < d; ++k) y[s + k] = -x[s + k] / dv[i];
    });
}

void SOConeSqrt(ZLV_context *ctx, const double *x, double *y, int inverse)
{
    if (ctx->numCones <= 0) return;
    Temp u(ctx, totalDim(ctx));
    double *up = u.p;
    coneLoop(ctx, [&](int32_t, int32_t s, int32_t d) { sqrtOne(x + s, y + s, up + s, d, inverse); });
    for (int32_t k = 0; k < totalDim(ctx); ++k) y[k] += up[k];
}

void SOConeScalingPoint(ZLV_context *ctx)
{
    if (ctx->numCones <= 0) return;
    ZLV_cone_data &cd = ctx->bar.cone;
    const int32_t total = totalDim(ctx);
    const double *z = cd.coneDual;
    double *sq = cd.coneSlackSqrt, *w = cd.coneScaling;
    SOConeSqrt(ctx, cd.coneSlack, sq, 0);
    coneLoop(ctx, [&](int32_t, int32_t s, int32_t d) { quadRep(sq + s, det(sq + s, d), z + s, w + s, d); });
    Temp t(ctx, total);
    SOConeSqrt(ctx, w, t.p, 1);
    const double *tp = t.p;
    coneLoop(ctx, [&](int32_t, int32_t s, int32_t d) { quadRep(sq + s, det(sq + s, d), tp + s, w + s, d); });
    SOConeDet(ctx, w, cd.coneScalingDet);
    SOConeSqrt(ctx, w, cd.coneScalingSqrt, 0);
}

void SOConeMultiplyToP2Inv(ZLV_context *ctx, const double *x, double *y)
{
    if (ctx->numCones <= 0) return;
    const ZLV_cone_data &cd = ctx->bar.cone;
    std::fill(y, y + totalDim(ctx), 0.0);
    coneLoop(ctx, [&](int32_t i, int32_t s, int32_t d) {
        quadRep(cd.coneScaling + s, cd.coneScalingDet[i], x + s, y + s, d);
    });
}

void SOConeMultiplyToP2(ZLV_context *ctx, const double *x, double *y)
{
    if (ctx->numCones <= 0) return;
    multiplyByInverse(ctx, ctx->bar.cone.coneScaling, x, y);
}

void SOConeMultiplyToPInv(ZLV_context *ctx, const double *x, double *y)
{
    if (ctx->numCones <= 0) return;
    const ZLV_cone_data &cd = ctx->bar.cone;
    std::fill(y, y + totalDim(ctx), 0.0);
    coneLoop(ctx, [&](int32_t i, int32_t s, int32_t d) {
        quadRep(cd.coneScalingSqrt + s, std::sqrt(cd.coneScalingDet[i]), x + s, y + s, d);
    });
}

void SOConeMultiplyToP(ZLV_context *ctx, const double *x, double *y)
{
    if (ctx->numCones <= 0) return;
    multiplyByInverse(ctx, ctx->bar.cone.coneScalingSqrt, x, y);
}

void SOConeMaxSteplength(ZLV_context *ctx, const double *x, const double *dx, double *alpha)
{
    *alpha = 1.0;
    if (ctx->numCones <= 0) return;
    const ZLV_cone_data &cd = ctx->bar.cone;
    const int32_t total = totalDim(ctx);
    const double tau = ctx->bar.barTau;
    Temp t(ctx, total), r(ctx, total);
    SOConeSqrt(ctx, x, t.p, 1);
    const double *tp = t.p;
    double *rp = r.p;
    coneLoop(ctx, [&](int32_t, int32_t s, int32_t d) { quadRep(tp + s, det(tp + s, d), dx + s, rp + s, d); });
    /* In cone order, serially: x + a dx stays in the cone while
     * 1 - a (||r1|| - r0) >= 0. */
    double a = 1.0;
    for (int32_t i = 0; i < ctx->numCones; ++i) {
        const int32_t s = cd.coneStart[i], d = cd.coneDim[i];
        if (dx[s] < 0.0) a = std::min(a, -tau * x[s] / dx[s]);
        const double g = tailNorm(rp + s, d) - rp[s];
        if (g > 0.0) a = std::min(a, std::min(tau / g, 1.0));
    }
    *alpha = a;
}

void SOConeSteplengthCenterCut(ZLV_context *ctx, const double *s, const double *ds, double *alphaP,
                               const double *z, const double *dz, double *alphaD)
{
    if (ctx->numCones <= 0) return;
    const int32_t total = totalDim(ctx), n = ctx->numCones;
    const double margin = 0.01 * ctx->bar.barMu * (1.0 - std::min(*alphaP, *alphaD));
    Temp st(ctx, total), zt(ctx, total), sd(ctx, n), zd(ctx, n);
    double f = 1.0;
    for (int trial = 0; trial < 2; ++trial) {
        const double aP = f * *alphaP, aD = f * *alphaD;
        for (int32_t k = 0; k < total; ++k) {
            st.p[k] = s[k] + aP * ds[k];
            zt.p[k] = z[k] + aD * dz[k];
        }
        SOConeDet(ctx, st.p, sd.p);
        SOConeDet(ctx, zt.p, zd.p);
        bool violated = false;
        for (int32_t i = 0; i < n; ++i) {
            /* A root that is not a number does not count. */
            const double m = std::sqrt(sd.p[i] * zd.p[i]);
            if (margin > m) violated = true;
        }
        if (!violated) break;
        f *= 0.5;
    }
    *alphaP *= f;
    *alphaD *= f;
}

void SOConeSetInfeasibleToZero(ZLV_context *ctx, double *x)
{
    if (ctx->numCones <= 0) return;
    coneLoop(ctx, [&](int32_t, int32_t s, int32_t d) {
        const double dv = det(x + s, d);
        if (x[s] < 0.0 || dv < 0.0) x[s] = std::sqrt(x[s] * x[s] - dv);
    });
}

void SOConeShiftByMargin(ZLV_context *ctx, double *x, double margin)
{
    if (ctx->numCones <= 0) return;
    const double m2 = margin * margin;
    coneLoop(ctx, [&](int32_t, int32_t s, int32_t d) {
        const double dv = det(x + s, d);
        if (m2 > dv) x[s] = std::sqrt(m2 - dv + x[s] * x[s]);
    });
}

void SOConeMaxCompErr(ZLV_context *ctx, const double *lambda, const double *x, double *err, double mu)
{
    if (ctx->numCones <= 0) return;
    const ZLV_barrier_state &b = ctx->bar;
    const double *s = x + b.barNumVars + b.barNumIneqRows;
    const double *z = lambda + b.barNumEqRows + b.barNumIneqRows;
    double e = 0.0;
    for (int32_t i = 0; i < ctx->numCones; ++i) {
        const int32_t st = b.cone.coneStart[i];
        e = std::max(e, std::fabs(dot(s + st, z + st, b.cone.coneDim[i]) - mu));
    }
    *err = std::max(*err, e);
}

void updateSOConeCompErr(ZLV_context *ctx, const double *lambda, double *err)
{
    if (ctx->numCones <= 0) return;
    const ZLV_barrier_state &b = ctx->bar;
    const double *z = lambda + b.barNumEqRows + b.barNumIneqRows;
    const double *s = b.cone.coneSlack;
    for (int32_t i = 0; i < ctx->numCones; ++i) {
        const int32_t st = b.cone.coneStart[i];
        *err = std::max(*err, std::fabs(dot(s + st, z + st, b.cone.coneDim[i])));
    }
}
