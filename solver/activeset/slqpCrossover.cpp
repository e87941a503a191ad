/*
 * slqpCrossover.cpp -- the crossover start: which rows and bounds of the
 * interior-point solution start in the working set, and how far the
 * iterate may move before it meets one that does not.
 *
 * A row or bound stays out only when it is clearly inactive: slack above
 * 1e-4 and multiplier at most 1e-3 in magnitude. Everything in doubt
 * enters, up to pre_n members.
 */
#include "activeset/slqpCrossover.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/slqpMultipliers.h"
#include "context/zlvMemory.h"
#include "state/slqpState.h"

namespace {

constexpr double kSlackTol = 1e-4;
constexpr double kMultTol = 0.001;

uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

bool inactive(double norm, double slack, double lambda)
{
    return norm > 0.0 && slack > kSlackTol && std::fabs(lambda) <= kMultTol;
}

/* The bound mark of variable j: -1 lower, 1 upper, 0 none. */
int32_t boundMark(const ZLV_context *ctx, int32_t j, double x, double lambda)
{
    const double lo = ctx->pre_xLoBnds[j], up = ctx->pre_xUpBnds[j];
    const bool small = std::fabs(lambda) <= kMultTol;
    switch (ctx->pre_xBndClass[j]) {
    case 1: return x - lo > kSlackTol && small ? 0 : -1;
    case 2: return up - x > kSlackTol && small ? 0 : 1;
    case 3:
        if (std::min(x - lo, up - x) > kSlackTol && small) return 0;
        return x - lo <= up - x ? -1 : 1;
    case 4: return -1;
    default: return 0;
    }
}

} // namespace

void guessActiveSet(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, m = ctx->pre_m, mAS = s.slqpNumRows, mE = ctx->numEqCons;
    allocDoubleArray(ctx, &s.slqpRowNorms, atLeastOne(mAS));
    double *norms = s.slqpRowNorms;
    for (int32_t r = 0; r < mAS; ++r) norms[r] = 0.0;
    for (int64_t k = 0; k < s.slqpJacNnz; ++k) norms[s.slqpJacRowsOne[k] - 1] += std::fabs(s.slqpJacValues[k]);

    s.slqpNumWorking = s.slqpNumWorkingEq = s.slqpNumWorkingIneq = s.slqpNumWorkingBnds = 0;
    for (int32_t r = 0; r < mAS; ++r) s.slqpWorkRows[r] = 0;
    for (int32_t j = 0; j < n; ++j) s.slqpBoundWorkSet[j] = 0;

    for (int32_t r = 0; r < mE && s.slqpNumWorking < n; ++r) {
        s.slqpWorkRows[r] = ++s.slqpNumWorkingEq;
        s.slqpNumWorking++;
    }
    const double *c = s.slqpConValues;
    for (int32_t k = 0; k < m && s.slqpNumWorking < n; ++k) {
        const int32_t type = ctx->conType[k];
        if (type != 1 && type != 2 && type != 3) continue;
        int32_t r = s.slqpConRow[k] - 1;
        /* A range constraint is examined on its side of smaller slack. */
        if (type == 3 && c[r + 1] < c[r]) r += 1;
        if (inactive(norms[r], c[r], ctx->pre_lambda[k])) continue;
        s.slqpNumWorkingIneq++;
        s.slqpNumWorking++;
        s.slqpWorkRows[r] = s.slqpNumWorkingEq + s.slqpNumWorkingIneq;
    }
    for (int32_t j = 0; j < n && s.slqpNumWorking < n; ++j) {
        const int32_t mark = boundMark(ctx, j, s.slqpX[j], ctx->pre_lambda[m + j]);
        if (mark == 0) continue;
        s.slqpBoundWorkSet[j] = mark;
        s.slqpNumWorking++;
        s.slqpNumWorkingBnds++;
    }
}

double maxStepToBounds(ZLV_context *ctx, double *distance)
{
    const ZLV_slqp_state &s = ctx->slqp;
    double b = DBL_MAX;
    for (int32_t r = 0; r < s.slqpNumRows; ++r) {
        /* A row without Jacobian entries cannot be reached by any step. */
        if (s.slqpWorkRows[r] != 0 || !(s.slqpRowNorms[r] > 0.0)) continue;
        b = std::min(b, 0.9 * s.slqpConValues[r] / s.slqpRowNorms[r]);
    }
    for (int32_t j = 0; j < ctx->pre_n; ++j) {
        if (s.slqpBoundWorkSet[j] != 0) continue;
        const double x = s.slqpX[j], lo = ctx->pre_xLoBnds[j], up = ctx->pre_xUpBnds[j];
        switch (ctx->pre_xBndClass[j]) {
        case 1: b = std::min(b, 0.9 * (x - lo)); break;
        case 2: b = std::min(b, 0.9 * (up - x)); break;
        case 3: b = std::min(b, 0.9 * std::min(x - lo, up - x)); break;
        default: break;
        }
    }
    const double d = std::max(std::min(b, 1e12), 1e-10);
    if (distance != nullptr) *distance = d;
    return std::max(1.2 * s.slqpStepNorm, d);
}

int slqpGuessCrossoverStart(ZLV_context *ctx, double *radius)
{
    /* The interior point's row multipliers are the best estimate there is:
     * the first Hessian of crossover (evaluated before any estimate of its
     * own) is that of the Lagrangian with them, not of f alone. */
    ZLV_slqp_state &s = ctx->slqp;
    slqpImportMultipliers(ctx, ctx->pre_lambda, s.slqpLambda);
    guessActiveSet(ctx);
    /* A row the guess leaves out is inactive by that guess: its multiplier
     * is zero, so that the active set the run ends with is exact. */
    for (int32_t r = 0; r < s.slqpNumRows; ++r)
        if (s.slqpWorkRows[r] == 0) s.slqpLambda[r] = 0.0;
    *radius = maxStepToBounds(ctx, nullptr);
    return 1;
}
