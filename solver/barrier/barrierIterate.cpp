/*
 * barrierIterate.cpp -- trial points: the step added to the variables and
 * applied in ratio form to the slacks; and, in the first iterates, the
 * shift of a trial point's slacks and multipliers back into the interior.
 */
#include "barrier/barrierIterate.h"

#include <algorithm>
#include <cmath>

#include "barrier/barrierConeAlgebra.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"

namespace {

/* Position in the primal vector of slack j of the slack block (the bound
 * slacks follow the cone block). */
int32_t slackPosition(const ZLV_barrier_state &b, int32_t nVars, int32_t j)
{
    return j < b.barNumIneqRows ? nVars + j : nVars + b.conesTotalDim + j;
}

/* Barrier row of slack j of the slack block. */
int32_t slackRow(const ZLV_barrier_state &b, int32_t nEqRows, int32_t firstFixedRow, int32_t nFixedRows, int32_t j)
{
    return j < b.barNumIneqRows ? nEqRows + j : firstFixedRow + nFixedRows + (j - b.barNumIneqRows);
}

/* A slack that must not move: feasible mode keeps every slack exact, an
 * honoured bound keeps its bound slack, and the slacks of the penalty
 * variables stay tied to them. */
bool slackKept(const ZLV_context *ctx, int32_t j)
{
    const ZLV_barrier_state &b = ctx->bar;
    if (b.barFeasModeAllowed && b.barFeasModeOn) return true;
    if (j >= b.barNumIneqRows) {
        const int32_t var = b.barBoundVar[j - b.barNumIneqRows];
        if (var < ctx->pre_n && ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[var] == 1) return true;
    }
    return ctx->barPenaltyActive && j >= b.barPenaltySlackStart && j < b.barPenaltySlackStart + b.barNumPenaltyVars;
}

} // namespace

void barrierTrialIterate(ZLV_context *ctx, int32_t nVars, int32_t nPrimal, const double *step, double *xTrial)
{
    const ZLV_barrier_state &b = ctx->bar;
    for (int32_t i = 0; i < nVars; ++i) xTrial[i] += step[i];
    const int32_t ineqEnd = nVars + b.barNumIneqRows;
    const int32_t boundStart = nPrimal - b.barNumBoundRows;
    auto scale = [&](int32_t i) {
        xTrial[i] *= step[i] + 1.0;
        if (ctx->debug == 1 && xTrial[i] <= 0.0)
            printMessage(ctx, "ERROR: non-positive slack! xTrial[%d]=%g\n", i, xTrial[i]);
        xTrial[i] = std::max(xTrial[i], b.slackFloor);
    };
    for (int32_t i = nVars; i < ineqEnd; ++i) scale(i);
    for (int32_t i = boundStart; i < nPrimal; ++i) scale(i);
    /* Cone blocks move additively and are kept inside by slackFloor. */
    if (ctx->numCones > 0) {
        for (int32_t i = ineqEnd; i < ineqEnd + b.conesTotalDim; ++i) xTrial[i] += step[i];
        SOConeShiftByMargin(ctx, xTrial + ineqEnd, b.slackFloor);
    }
}

namespace {

/* The largest squared tail norm over the cone blocks of v. */
double largestTailSquare(const ZLV_context *ctx, const double *v)
{
    const ZLV_cone_data &cd = ctx->bar.cone;
    double m = 0.0;
    for (int32_t i = 0; i < ctx->numCones; ++i) {
        double t = 0.0;
        for (int32_t k = cd.coneStart[i] + 1; k < cd.coneStart[i + 1]; ++k) t += v[k] * v[k];
        m = std::max(m, t);
    }
    return m;
}

/* Each head raised to sqrt(head^2 + shift^2). */
void raiseHeads(const ZLV_context *ctx, double *v, double shift)
{
    const ZLV_cone_data &cd = ctx->bar.cone;
    for (int32_t i = 0; i < ctx->numCones; ++i) {
        double &h = v[cd.coneStart[i]];
        h = std::sqrt(h * h + shift * shift);
    }
}

} // namespace

void barrierShiftSlacks(ZLV_context *ctx, int32_t nVars, int32_t firstFixedRow, int32_t nPrimal, int32_t nRows,
                        int32_t nSlacks, int32_t nEqRows, int32_t nFixedRows, int32_t nBoundRows, double *xOut,
                        const double *d, const double *lambdaStep, double *lambdaWork, double *lambdaOut,
                        const double *x, int32_t mode)
{
    (void)nPrimal;
    (void)nBoundRows;
    ZLV_barrier_state &b = ctx->bar;
    const bool multipliers = mode == 2 || mode == 3;
    const bool slacks = mode == 1 || mode == 3;

    /* Trial multipliers, and the most negative one of a slack row. The
     * negative parts go to a scratch vector of this call, so that the
     * caller's work vector keeps the trial multipliers the shift starts
     * from. */
    double lowest = 0.0;
    if (multipliers) {
        ZlvScopedDoubles scratch;
        allocDoubleArray(ctx, &scratch.p, static_cast<uint64_t>(nRows > 0 ? nRows : 1));
        for (int32_t r = 0; r < nRows; ++r) lambdaWork[r] = b.barLambda[r] + lambdaStep[r];
        for (int32_t j = 0; j < nSlacks; ++j) {
            const int32_t r = slackRow(b, nEqRows, firstFixedRow, nFixedRows, j);
            scratch.p[r] = std::max(0.0, -lambdaWork[r]);
            lowest = std::min(lowest, lambdaWork[r]);
        }
    }

    /* Trial slacks, and the most negative one. */
    double lowestSlack = 0.0;
    if (slacks) {
        for (int32_t i = 0; i < nVars; ++i) xOut[i] = x[i];
        for (int32_t j = 0; j < nSlacks; ++j) {
            const int32_t i = slackPosition(b, nVars, j);
            xOut[i] = (1.0 + d[i]) * x[i];
            b.barWork[0][i] = std::max(0.0, -xOut[i]);
            lowestSlack = std::min(lowestSlack, xOut[i]);
        }
        const double shift = std::min(1e12, 2.0 * std::fabs(lowestSlack) + 1.0);
        for (int32_t j = 0; j < nSlacks; ++j) {
            const int32_t i = slackPosition(b, nVars, j);
            const double moved = slackKept(ctx, j) ? x[i] : xOut[i] + shift;
            xOut[i] = std::max(moved, x[i]);
            if (ctx->debug == 1 && xOut[i] <= 0.0) printMessage(ctx, "ERROR: non-positive slack: %d, %g\n", i, xOut[i]);
        }
    }

    if (multipliers) {
        const double shift = std::min(1e12, 2.0 * std::fabs(lowest) + 1.0);
        /* Rows without a slack take their trial multipliers unshifted. */
        for (int32_t r = 0; r < nRows; ++r) lambdaOut[r] = lambdaWork[r];
        for (int32_t j = 0; j < nSlacks; ++j) {
            const int32_t r = slackRow(b, nEqRows, firstFixedRow, nFixedRows, j);
            lambdaOut[r] = std::max(lambdaWork[r] + shift, b.barLambda[r]);
        }
    }

    /* Cone blocks: the trial blocks with their heads raised by the largest
     * squared tail norm among them. */
    if (ctx->numCones > 0) {
        const int32_t at = nVars + b.barNumIneqRows, row = nEqRows + b.barNumIneqRows;
        if (slacks) {
            for (int32_t k = at; k < at + b.conesTotalDim; ++k) xOut[k] = x[k] + d[k];
            const double m = largestTailSquare(ctx, xOut + at);
            raiseHeads(ctx, xOut + at, std::min(1e12, 2.0 * m + 1.0));
        }
        if (multipliers) {
            const double t = largestTailSquare(ctx, lambdaWork + row);
            for (int32_t k = row; k < row + b.conesTotalDim; ++k) lambdaOut[k] = lambdaWork[k];
            raiseHeads(ctx, lambdaOut + row, std::min(1e12, 2.0 * t + 1.0));
        }
    }
}
