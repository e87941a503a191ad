/* barrierPenaltyUpdate.cpp -- the penalty parameter rho and the objective
 * weight sigma of penalised constraints: rho rises while the iterates stay
 * infeasible, then sigma falls to machine epsilon (feasibility mode), and
 * sigma comes back at a feasible point. Also the start values of the
 * penalty variables of a feasibility run. */
#include <algorithm>
#include <cmath>
#include <iterator>

#include "barrier/barrierPenalty.h"

namespace {

constexpr double kMachEps = 2.220446049250313e-16;

// Reads h[0] unconditionally, so count must be at least 1. The newest sum is stored first, hence a
// small count looks at the latest iterations.
double historyMax(const double *h, int32_t count)
{
    double v = h[0];
    for (int32_t i = 1; i < count; ++i) v = std::max(v, h[i]);
    return v;
}

} // namespace

double maxPenaltyVar(const ZLV_context *ctx, const double *x)
{
    double v = 0.0;
    for (int32_t j = ctx->pre_n; j < ctx->bar.barPenaltyVarsEnd; ++j) v = std::max(v, x[j]);
    return v;
}

// Works in three stages: decide from the violation and its history whether to raise the penalty or
// restore the objective, change rho and sigma, then enter or leave feasibility mode by where the
// two ended up.
void updatePenaltyParameter(ZLV_context *ctx, const double *x, double *rho, double *sigma)
{
    ZLV_barrier_state &b = ctx->bar;
    const bool mipNode = ctx->isMipNodeSolve && !b.switchEnabled;
    // At a MIP node the limit follows mu: with penaltyParamMaxMip 1e5 and barMu 1e-4 it is 1e6,
    // and it never exceeds 1e20.
    const double rhoMax =
        mipNode ? std::min(1e20, std::max(b.penaltyParamMaxMip, 1e10 * b.barMu)) : b.penaltyParamMax;
    const double tolF = ctx->feasErrorScale * b.barMuStep;
    const double v = maxPenaltyVar(ctx, x);
    double S = 0.0;
    for (int32_t j = ctx->pre_n; j < b.barPenaltyVarsEnd; ++j) S += std::max(0.0, x[j]);
    const bool monotone = ctx->barMuruleInUse == 1 || (ctx->barStalled && b.barStalledCount >= 2);
    const bool feasPhase = ctx->barSwitchState == 3;
    // Sums gathered before state 3 belong to another phase and would distort the progress tests,
    // so its first iteration starts from an empty history.
    if (feasPhase && ctx->barItersInState3 == 0)
        std::fill(std::begin(b.penaltyViolHistory), std::end(b.penaltyViolHistory), 0.0);
    const int32_t iters = feasPhase ? ctx->barItersInState3 : ctx->numIters;
    const bool feasible = ctx->solFeasible != 0;

    bool increase = false, restore = false;
    if ((ctx->numIters == 0 || b.barRunIters == 0) && b.getFeasibleFirst && !feasible)
        b.penaltyIncreaseRequest = 1;
    if (!feasible && v > tolF && (*rho < rhoMax || *sigma > kMachEps) && iters >= 1) {
        if (b.barSubproblemSolved) increase = true;
        else if (iters > 3 && S > 0.9 * historyMax(b.penaltyViolHistory, 3)) increase = true;
    }
    if (feasible && !feasPhase && *sigma < 1.0 && *rho >= rhoMax && *rho > 1e6 * *sigma) restore = true;

    if (*rho > 10.0 * rhoMax) {
        // Scales sigma by the same ratio as rho, which keeps their balance unless the floor
        // applies: rho 1e12 with limit 1e10 turns sigma 1 into 0.01.
        if (*sigma > kMachEps) *sigma = std::max(kMachEps, rhoMax * *sigma / *rho);
        *rho = rhoMax;
    }

    bool historyRan = false;
    if (iters > 100 && !feasible && !ctx->barObjDropped && !increase) {
        historyRan = true;
        if (S > 0.999999 * historyMax(b.penaltyViolHistory, 100)) increase = true;
    }
    const double histMax = historyRan ? historyMax(b.penaltyViolHistory, 100) : 0.0;
    // The shift comes after the history tests, so S is compared with earlier sums only. The ranges
    // overlap towards higher indices, which is why the copy runs backward.
    std::copy_backward(b.penaltyViolHistory, b.penaltyViolHistory + 99, b.penaltyViolHistory + 100);
    b.penaltyViolHistory[0] = S;

    const bool request = b.penaltyIncreaseRequest != 0;
    if (increase || restore || request) {
        if (*rho < rhoMax || request) {
            if (request) *rho = std::max(*rho, rhoMax);
            else if (increase) *rho = 10.0 * *rho;
        }
        // Tests the rho just updated, so both can move in one call: with limit 1e8, rho 1e7
        // becomes 1e8 and sigma 1 drops to 0.1.
        if (*rho >= rhoMax || request) {
            if (restore) *sigma = std::min(1.0, *rho / 1e6);
            else if (request) *sigma = std::min(*sigma, kMachEps);
            else *sigma = 0.1 * *sigma;
            *sigma = std::max(*sigma, kMachEps);
        }
        b.barSubproblemSolved = 0;
        if (monotone) b.barMuUpdate = 0;
    }

    if (*rho >= rhoMax && *sigma <= kMachEps) {
        // Saved only on entry; later calls within the mode would otherwise overwrite the radius
        // and mu that are put back on leaving it.
        if (!ctx->barObjDropped) {
            b.feasModeSavedRadius = ctx->stepRadius;
            b.feasModeSavedMu = b.barMu;
        }
        ctx->barObjDropped = 1;
        ctx->barMuruleInUse = 1;
        b.feasModeUpdates++;
        // The update counter returns to 0 whenever the mode is left, so only an unbroken stay of
        // more than 100 updates can end a node solve here.
        if (ctx->isMipNodeSolve && !feasible && S > 0.999999 * histMax && b.feasModeUpdates > 100) {
            ctx->returnCode = -200;
            b.barIterOutcome = 3;
        }
    } else {
        if (ctx->barObjDropped && !b.switchEnabled) {
            ctx->stepRadius = b.feasModeSavedRadius;
            b.barMu = b.feasModeSavedMu;
        }
        ctx->barObjDropped = 0;
        b.feasModeUpdates = 0;
    }
    b.penaltyIncreaseRequest = 0;
}

void updatePenaltyVars(ZLV_context *ctx, const double *c, const double *cLo, const double *cUp, double *x,
                       const double *savedSlacks, double *rowSlacks, double mu)
{
    const ZLV_barrier_state &b = ctx->bar;
    // p advances by two for an equality and by one otherwise; this must match the order of
    // barPenalisedCons and the count made in setupPenaltyCons.
    int32_t p = ctx->pre_n;
    for (int32_t k = 0; k < b.barNumPenalisedCons; ++k) {
        const int32_t j = b.barPenalisedCons[k];
        const int32_t type = ctx->conType[j];
        if (type == 4) {
            const double r = c[j] - cLo[j];
            // Before the floor, p+ - p- equals r, so the row c - p+ + p- meets its bound. For r =
            // 3 and mu = 4 the root is 5, p+ = 6 and p- = 3.
            const double root = std::sqrt(r * r + mu * mu);
            x[p++] = std::max(5e-16, 0.5 * (mu + r) + 0.5 * root);
            x[p++] = std::max(5e-16, 0.5 * (mu - r) + 0.5 * root);
            continue;
        }
        const double r = (type == 1 || type == 3) ? c[j] - cLo[j] : cUp[j] - c[j];
        const double s0 = savedSlacks != nullptr ? savedSlacks[k] : r;
        double slack, pen;
        // Each branch keeps slack - pen = r with pen at least about 1e-8. For r = 2, a saved slack
        // of 5 stays and gives pen 3; a saved slack of 1 is replaced by 2 + 1e-8 with pen 1e-8.
        if (s0 >= r + 1e-8) {
            slack = s0;
            pen = s0 - r;
        } else if (s0 >= r) {
            slack = s0 + 1e-8;
            pen = s0 + 1e-8 - r;
        } else {
            slack = r + 1e-8;
            pen = 1e-8;
        }
        // The floor keeps the stored slack strictly positive even when r is negative.
        if (rowSlacks != nullptr) rowSlacks[k] = std::max(5e-16, slack);
        x[p++] = std::max(5e-16, pen);
    }
}
