/*
 * barrierNormalStep.cpp -- the normal step of the CG step: the dogleg with
 * its slack rule (standard and bordered forms), the plain dogleg of the
 * alternative step and the cut of the whole step that goes with it.
 */
#include "barrier/barrierNormalStep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "barrier/barrierMultipliers.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVector.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

/* The largest fraction in [0, 1] of d whose slack entries (from `begin`)
 * stay at or above `bound` (< 0). */
double slackFraction(const double *d, int32_t begin, int32_t end, double bound)
{
    double f = 1.0;
    for (int32_t i = begin; i < end; ++i)
        if (d[i] < bound) f = std::min(f, bound / d[i]);
    return std::max(f, 0.0);
}

/* The dogleg of one normal problem: minimise ||c~ + J~ v|| (the standard
 * rows, or the rows with the complementarity row) inside the radius with
 * the slack rule, from the descent direction p (G = ||g||^2 its slope
 * measure, A = ||image of p||^2) and the Newton step vN. */
struct Dogleg {
    int32_t P = 0, slackBegin = 0;
    double V = 0.0, Z = 0.0, radius = 0.0, tau = 0.0;
    const double *p = nullptr;
    double pNorm = 0.0, G = 0.0, A = 0.0;
    const double *vN = nullptr;
    std::function<double(const double *)> residualNorm; /* ||c~ + J~ v|| */
    double *v = nullptr, *vC = nullptr, *point = nullptr; /* point: the unclipped dogleg point, or none */
    int32_t kind = 0;
    double normSq = 0.0, linRes = 0.0, predConRed = 0.0;
};

void zeroStep(Dogleg &d, int32_t kind)
{
    std::fill(d.v, d.v + d.P, 0.0);
    d.kind = kind;
    d.normSq = 0.0;
    d.predConRed = 0.0;
    d.linRes = d.Z;
}

/* How far v reduces the violation; true when it does. */
bool measure(Dogleg &d)
{
    d.linRes = d.residualNorm(d.v);
    d.predConRed = d.Z - d.linRes;
    double s = 0.0;
    for (int32_t i = 0; i < d.P; ++i) s += d.v[i] * d.v[i];
    d.normSq = s;
    return d.predConRed > 0.0;
}

/* No decrease from the chosen candidate: the (cut) Cauchy step, unless it
 * lies on the radius, else no normal step. */
void fallBack(Dogleg &d, bool onRadius)
{
    d.kind = ZLV_NORMAL_CAUCHY_BACK;
    if (!onRadius) {
        const double rho = slackFraction(d.vC, d.slackBegin, d.P, -0.5 * d.tau);
        for (int32_t i = 0; i < d.P; ++i) d.v[i] = rho * d.vC[i];
        if (measure(d)) return;
    }
    zeroStep(d, ZLV_NORMAL_NO_DECREASE);
}

/* The dogleg point between vC and vN on the radius, moved back along the
 * segment by the slack rule; false when the rule leaves no point of the
 * segment (the cut Cauchy step is taken instead). */
bool doglegCandidate(Dogleg &d, double N, double vNsq, double vNvC, double sigma, double *model)
{
    const int32_t P = d.P;
    const double R2 = d.radius * d.radius, half = -0.5 * d.tau;
    const double D = N + vNsq - 2.0 * vNvC;
    const double e = vNvC - N;
    double theta;
    if (R2 >= vNsq) theta = 1.0;
    else if (D <= 0.0 || R2 - N <= 0.0) theta = 0.0;
    else theta = (std::sqrt((R2 - N) * D + e * e) - e) / D;
    if (d.point != nullptr)
        for (int32_t i = 0; i < P; ++i) d.point[i] = (1.0 - theta) * d.vC[i] + theta * d.vN[i];
    double hi = theta, lo = 0.0;
    for (int32_t i = d.slackBegin; i < P; ++i) {
        const double u = d.vN[i] - d.vC[i];
        if (d.vC[i] < half) {
            if (u <= 0.0) return false;
            lo = std::max(lo, -(d.vC[i] - half) / u);
        } else if (u < 0.0) {
            hi = std::min(hi, -(d.vC[i] - half) / u);
        }
    }
    if (lo > hi) return false;
    for (int32_t i = 0; i < P; ++i) d.v[i] = d.vC[i] + hi * (d.vN[i] - d.vC[i]);
    d.kind = theta <= hi ? ZLV_NORMAL_DOGLEG : ZLV_NORMAL_DOGLEG_CUT;
    *model = (d.V - d.G * sigma) * (1.0 - hi) * (1.0 - hi);
    return true;
}

void runDogleg(Dogleg &d)
{
    const int32_t P = d.P;
    const double R = d.radius;
    bool onRadius = false;
    double sigma, N;
    if (d.pNorm * d.G > R * d.A) {
        sigma = R / d.pNorm;
        N = R * R;
        onRadius = true;
    } else {
        sigma = d.A > 0.0 ? d.G / d.A : 0.0;
        N = sigma * sigma * d.pNorm * d.pNorm;
    }
    for (int32_t i = 0; i < P; ++i) d.vC[i] = -sigma * d.p[i];

    double vNsq = 0.0, vNvC = 0.0;
    for (int32_t i = 0; i < P; ++i) {
        vNsq += d.vN[i] * d.vN[i];
        vNvC += d.vN[i] * d.vC[i];
    }
    const double vNnorm = std::sqrt(vNsq);

    /* The truncated Newton candidate h vN and its model value. */
    double h = 0.0, newtonModel = d.V;
    if (N > vNsq) {
        /* The Cauchy step is longer than the Newton step. */
        onRadius = true;
    } else {
        const double w = slackFraction(d.vN, d.slackBegin, P, -0.5 * d.tau);
        h = vNnorm > 0.0 ? std::min(w, R / vNnorm) : w;
        if (closeRelative(h, 1.0, 1e-15) != 0) {
            std::copy(d.vN, d.vN + P, d.v);
            d.kind = ZLV_NORMAL_NEWTON;
            if (!measure(d)) fallBack(d, onRadius);
            return;
        }
        newtonModel = d.V * (1.0 - h) * (1.0 - h);
    }

    double model = 0.0;
    if (onRadius || !doglegCandidate(d, N, vNsq, vNvC, sigma, &model)) {
        const double rho = slackFraction(d.vC, d.slackBegin, P, -0.5 * d.tau);
        for (int32_t i = 0; i < P; ++i) d.v[i] = rho * d.vC[i];
        d.kind = rho < 1.0 ? ZLV_NORMAL_CAUCHY_CUT : ZLV_NORMAL_CAUCHY;
        model = d.V - 2.0 * d.G * sigma * rho + d.A * (sigma * rho) * (sigma * rho);
    }
    if (model > newtonModel) {
        for (int32_t i = 0; i < P; ++i) d.v[i] = h * d.vN[i];
        d.kind = ZLV_NORMAL_NEWTON_SCALED;
    }
    if (!measure(d)) fallBack(d, onRadius);
}

/* The rows the normal step must not change apply. */
bool maskedCase(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    const bool feasibleMode = b.barFeasModeAllowed && b.barFeasModeOn;
    return (feasibleMode && b.barNumEqRows + b.barNumFixedRows >= 1) ||
           (ctx->honorbndsInUse == 1 && b.barFirstFixedRow >= 1) || ctx->barPenaltyActive || ctx->numCompCons > 0;
}

double norm2(ZLV_context *ctx, int32_t n, const double *x)
{
    return n > 0 ? zlvDnrm2(ctx, n, x, 1) : 0.0;
}

double dot(ZLV_context *ctx, int32_t n, const double *x, const double *y)
{
    return n > 0 ? zlvDdot(ctx, n, x, 1, y, 1) : 0.0;
}

/* ||c + J v||, with J v in the row work vector `work`. */
double linearResidual(ZLV_context *ctx, const double *v, double *work)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t R = b.barNumRows;
    barrierJacTimes(ctx, v, work);
    for (int32_t i = 0; i < R; ++i) work[i] += b.barC[i];
    return norm2(ctx, R, work);
}

/* The Newton step -J^+ c: the saved one while the iterate has not changed
 * since a rejected step, else a fresh one (and saved). */
int newtonStep(ZLV_context *ctx, bool reuse)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    if (reuse) {
        std::copy(b.barNewtonStepSaved, b.barNewtonStepSaved + P, b.barNewtonStep);
        return 0;
    }
    if (barrierMinNormSolve(ctx, b.barC, b.barNewtonStep) < 0) return -1;
    for (int32_t i = 0; i < P; ++i) b.barNewtonStep[i] = -b.barNewtonStep[i];
    std::copy(b.barNewtonStep, b.barNewtonStep + P, b.barNewtonStepSaved);
    return 0;
}

int standardNormalStep(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const double *c = b.barC;
    double *g = b.barWork[0], *p = b.barWork[1], *r = b.barRowWork[0];

    Dogleg d;
    d.P = P;
    d.slackBegin = P - b.barNumSlacks;
    d.V = dot(ctx, R, c, c);
    d.Z = std::sqrt(d.V);
    d.radius = 0.8 * b.barDelta;
    d.tau = b.barTau;
    d.v = b.barNormalStep;
    d.vC = b.barCauchyStep;
    d.point = ctx->debug == 1 ? b.barDoglegPoint : nullptr;
    d.residualNorm = [ctx](const double *v) { return linearResidual(ctx, v, ctx->bar.barRowWork[1]); };

    const bool masked = maskedCase(ctx);
    if (masked) {
        normalStepRowImage(ctx, c, g, r);
        if (barrierMinNormSolve(ctx, r, p) < 0) return 1;
        for (int32_t i = 0; i < P; ++i) p[i] = -p[i];
    } else {
        barrierJacTransTimes(ctx, c, g);
        std::copy(g, g + P, p);
    }
    d.p = p;
    d.pNorm = norm2(ctx, P, p);
    if (d.pNorm < kEps) {
        zeroStep(d, ZLV_NORMAL_ZERO);
        std::fill(b.barNewtonStepSaved, b.barNewtonStepSaved + P, 0.0);
    } else {
        d.G = dot(ctx, P, g, g);
        if (!masked) barrierJacTimes(ctx, p, r);
        d.A = dot(ctx, R, r, r);
        const bool reuse = b.barLastRejected && (ctx->algorithmInUse == 2 || b.barRejectCount >= 1);
        if (newtonStep(ctx, reuse) < 0) return 1;
        d.vN = b.barNewtonStep;
        runDogleg(d);
    }
    b.barNormalStepNormSq = d.normSq;
    b.barPredConRed = d.predConRed;
    b.barNormalStepKind = d.kind;
    b.barLinResNorm = d.linRes;
    return 0;
}

/* The bordered form: the complementarity sum W as one more residual entry
 * with the row y = its gradient. Only the two residual norms survive. */
int borderedNormalStep(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const double *c = b.barC, *y = b.compSumGrad;
    const double W = ctx->ccSum;
    ZlvScopedDoubles v, vN, vC, g, p, z, x0, rows, point;
    for (ZlvScopedDoubles *a : {&v, &vN, &vC, &g, &p, &z, &x0, &point})
        allocDoubleArray(ctx, &a->p, static_cast<uint64_t>(std::max(P, 1)));
    allocDoubleArray(ctx, &rows.p, static_cast<uint64_t>(std::max(R, 1)));

    Dogleg d;
    d.P = P;
    d.slackBegin = P - b.barNumSlacks;
    d.V = dot(ctx, R, c, c) + W * W;
    d.Z = std::sqrt(d.V);
    b.barBorderedResNorm0 = d.Z;
    d.radius = 0.8 * b.barDelta;
    d.tau = b.barTau;
    d.v = v.p;
    d.vC = vC.p;
    d.point = ctx->debug == 1 ? point.p : nullptr;
    d.residualNorm = [ctx, W, y](const double *x) {
        const double r = linearResidual(ctx, x, ctx->bar.barRowWork[1]);
        const double t = W + dot(ctx, ctx->barNumPrimal, y, x);
        return std::sqrt(r * r + t * t);
    };

    /* z: the part of y orthogonal to the rows of J; its product with y is
     * the Schur value of the bordered elimination, kept away from 0. */
    if (barrierNullSpacePart(ctx, y, z.p) < 0) return 1;
    double yz = dot(ctx, P, y, z.p);
    if (std::fabs(yz) < 1e-9) {
        const ZLV_barrier_linsys &ls = ctx->lsys;
        const double delta = (ctx->kktServesAsAug && ls.barPertH > 0.0) ? ls.barPertH : 1e-8;
        yz = yz >= 0.0 ? yz + delta : yz - delta;
    }
    /* x = the minimum-norm solution of [J; y'] x = (w, omega). */
    auto bordered = [&](const double *w, double omega, double *x) -> bool {
        if (barrierMinNormSolve(ctx, w, x0.p) < 0) return false;
        const double a = (omega - dot(ctx, P, y, x0.p)) / yz;
        for (int32_t i = 0; i < P; ++i) x[i] = x0.p[i] + a * z.p[i];
        return true;
    };

    /* Descent direction: the bordered gradient g = J'c + W y, its masked
     * image q = M J g with q_W = y'g, and p the minimum-norm solution of
     * [J; y'] p = (q, q_W). */
    barrierJacTransTimes(ctx, c, g.p);
    zlvDaxpy(ctx, P, W, y, 1, g.p, 1);
    normalStepMaskedImage(ctx, g.p, rows.p);
    for (int32_t i = 0; i < R; ++i) rows.p[i] = -rows.p[i];
    double qW = dot(ctx, P, y, g.p);
    if (!bordered(rows.p, qW, p.p)) return 1;
    d.p = p.p;
    d.pNorm = norm2(ctx, P, p.p);
    if (d.pNorm < kEps) {
        zeroStep(d, ZLV_NORMAL_ZERO);
    } else {
        d.G = dot(ctx, P, g.p, g.p);
        d.A = dot(ctx, R, rows.p, rows.p) + qW * qW;
        /* Newton step: -x with [J; y'] x = (c, W), afresh at every call. */
        if (!bordered(c, W, vN.p)) return 1;
        for (int32_t i = 0; i < P; ++i) vN.p[i] = -vN.p[i];
        d.vN = vN.p;
        runDogleg(d);
    }
    b.barBorderedResNorm = d.linRes;
    return 0;
}

} // namespace

const char *barrierNormalStepLabel(int32_t kind)
{
    switch (kind) {
    case ZLV_NORMAL_ZERO: return "ZERO";
    case ZLV_NORMAL_NO_DECREASE: return "Z-  ";
    case ZLV_NORMAL_CAUCHY: return "C   ";
    case ZLV_NORMAL_CAUCHY_CUT: return "Ccut";
    case ZLV_NORMAL_CAUCHY_BACK: return "C-  ";
    case ZLV_NORMAL_DOGLEG: return "I   ";
    case ZLV_NORMAL_DOGLEG_CUT: return "Icut";
    case ZLV_NORMAL_NEWTON: return "N   ";
    case ZLV_NORMAL_NEWTON_SCALED: return "Ntr ";
    default: return "UNKN";
    }
}

namespace {

/* The normal step's line of the debug files: its norm, those of the
 * Cauchy step, the dogleg point and the Newton step, the decrease it
 * predicts, ||c||, ||c + J v|| and its kind. */
void recordNormalStepDebug(ZLV_context *ctx)
{
    if (ctx->debug != 1) return;
    ZLV_barrier_state &b = ctx->bar;
    ZLV_barrier_debug_row &r = ctx->barDebug;
    const int32_t P = ctx->barNumPrimal;
    r.vNorm = std::sqrt(b.barNormalStepNormSq);
    r.vCNorm = norm2(ctx, P, b.barCauchyStep);
    r.vINorm = norm2(ctx, P, b.barDoglegPoint);
    r.vNNorm = norm2(ctx, P, b.barNewtonStep);
    r.cred = b.barPredConRed;
    r.cNorm = norm2(ctx, b.barNumRows, b.barC);
    r.cAvNorm = b.barLinResNorm;
    r.normalKind = b.barNormalStepKind;
}

} // namespace

int barrierNormalStep(ZLV_context *ctx, int32_t bordered)
{
    const int rc = bordered ? borderedNormalStep(ctx) : standardNormalStep(ctx);
    if (rc != 0) barrierCgSolveFailure(ctx);
    else if (!bordered) recordNormalStepDebug(ctx);
    return rc;
}

int barrierAltNormalStep(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const double *c = b.barC;
    double *g = b.barWork[0], *r = b.barRowWork[0], *v = b.barNormalStep, *vC = b.barCauchyStep;
    const double radius = 0.8 * b.barDelta;
    const double cNorm = norm2(ctx, R, c);
    if (ctx->debug == 1) {
        std::fill(b.barCauchyStep, b.barCauchyStep + P, 0.0);
        std::fill(b.barNewtonStep, b.barNewtonStep + P, 0.0);
        std::fill(b.barDoglegPoint, b.barDoglegPoint + P, 0.0);
    }
    barrierJacTransTimes(ctx, c, g);
    const double G = dot(ctx, P, g, g);
    if (G < 7.458340731200208e-155) {
        std::fill(v, v + P, 0.0);
        b.barPredConRed = 0.0;
        b.barNormalStepKind = ZLV_NORMAL_ZERO;
        b.barLinResNorm = cNorm;
        std::fill(b.barNewtonStepSaved, b.barNewtonStepSaved + P, 0.0);
        b.barNormalStepNormSq = 0.0;
        recordNormalStepDebug(ctx);
        return 0;
    }
    barrierJacTimes(ctx, g, r);
    const double A = dot(ctx, R, r, r);
    if (A * radius <= G * std::sqrt(G) || (A < 1.0 && A * DBL_MAX < G)) {
        /* The Cauchy step reaches the radius. */
        const double f = -radius / std::sqrt(G);
        for (int32_t i = 0; i < P; ++i) vC[i] = f * g[i];
        std::copy(vC, vC + P, v);
        b.barNormalStepKind = ZLV_NORMAL_CAUCHY;
        std::fill(b.barNewtonStepSaved, b.barNewtonStepSaved + P, 0.0);
    } else {
        const double sigma = A > 0.0 ? G / A : 0.0;
        for (int32_t i = 0; i < P; ++i) vC[i] = -sigma * g[i];
        if (newtonStep(ctx, b.barLastRejected != 0) < 0) {
            barrierCgSolveFailure(ctx);
            return 1;
        }
        const double *vN = b.barNewtonStep;
        const double N = dot(ctx, P, vC, vC), vNsq = dot(ctx, P, vN, vN);
        const double vNnorm = std::sqrt(vNsq);
        if (N >= vNsq) {
            std::copy(vC, vC + P, v);
            b.barNormalStepKind = ZLV_NORMAL_CAUCHY;
        } else {
            const double K = vNnorm > 0.0 ? std::min(1.0, radius / vNnorm) : 1.0;
            if (std::fabs(K - 1.0) <= 1e-8) {
                std::copy(vN, vN + P, v);
                b.barNormalStepKind = ZLV_NORMAL_NEWTON;
            } else {
                const double R2 = radius * radius;
                const double vNvC = dot(ctx, P, vN, vC);
                const double D = N + vNsq - 2.0 * vNvC, e = vNvC - N;
                double theta;
                if (vNsq <= R2) theta = 1.0;
                else if (D <= 0.0 || R2 - N <= 0.0) theta = 0.0;
                else theta = (std::sqrt((R2 - N) * D + e * e) - e) / D;
                for (int32_t i = 0; i < P; ++i) v[i] = (1.0 - theta) * vC[i] + theta * vN[i];
                if (ctx->debug == 1) std::copy(v, v + P, b.barDoglegPoint);
                b.barNormalStepKind = ZLV_NORMAL_DOGLEG;
            }
        }
    }
    double rNorm = linearResidual(ctx, v, b.barRowWork[1]);
    b.barPredConRed = cNorm - rNorm;
    if (b.barPredConRed <= 0.0) {
        std::copy(vC, vC + P, v);
        rNorm = linearResidual(ctx, v, b.barRowWork[1]);
        b.barPredConRed = cNorm - rNorm;
        if (b.barPredConRed <= 0.0) {
            std::fill(v, v + P, 0.0);
            b.barPredConRed = 0.0;
            b.barNormalStepKind = ZLV_NORMAL_NO_DECREASE;
            rNorm = cNorm;
        } else {
            b.barNormalStepKind = ZLV_NORMAL_CAUCHY_BACK;
        }
    }
    b.barLinResNorm = rNorm;
    b.barNormalStepNormSq = dot(ctx, P, v, v);
    recordNormalStepDebug(ctx);
    return 0;
}

void barrierAltStepCut(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const double tau = b.barTau;
    double alpha = 1.0;
    for (int32_t i = b.barNumVars; i < P; ++i)
        if (b.barStep[i] < -tau) alpha = std::min(alpha, -tau / b.barStep[i]);
    b.barAlphaS = alpha;
    if (alpha >= 1.0) return;
    zlvDscal(ctx, P, alpha, b.barNormalStep, 1);
    zlvDscal(ctx, P, alpha, b.barTangentialStep, 1);
    zlvDscal(ctx, P, alpha, b.barStep, 1);
    const double rNorm = linearResidual(ctx, b.barNormalStep, b.barRowWork[1]);
    b.barLinResNorm = rNorm;
    b.barPredConRed = norm2(ctx, R, b.barC) - rNorm;
    b.barNormalStepNormSq = dot(ctx, P, b.barNormalStep, b.barNormalStep);
}
