/*
 * barrierSlacks.cpp -- the slack reset of an evaluated trial point, the
 * exact reset of feasible mode, and the largest and smallest slack.
 *
 * A Newton step moves each slack by its linearisation only; once the trial
 * point is evaluated the row's actual distance d to its bound is known,
 * and moving the slack towards d removes residual for free as long as the
 * merit terms barNu ||c|| - mu ln s do not grow.
 */
#include "barrier/barrierSlacks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/barrierMerit.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"

namespace {

/* The state of one resetSlacks call. */
struct Reset {
    ZLV_context *ctx;
    double mu, nu, tau;
    double *x, *objective, *residual;
    const double *x0; /* the current iterate barX */
    double R;         /* sqrt(residualNormSq) */
    bool aggressive;
    bool enlarge;     /* enlargement allowed */
};

/* The objective follows a slack moving from s to sNew: + mu ln s - mu ln
 * sNew; a new value that is not positive gets no barrier term. */
void moveBarrierTerm(Reset &st, double s, double sNew)
{
    if (s > 0.0) *st.objective += st.mu * std::log(s);
    if (sNew > 0.0) *st.objective -= st.mu * std::log(sNew);
}

/* The slack at position pos of a row with distance d (in the direction of
 * its bound), residual slot row and slack index i; the ordinary reset:
 * up to the distance, in the aggressive pass also down to it, or an
 * enlargement of a slack that stopped the last direct step. */
void resetOne(Reset &st, int32_t pos, int32_t row, int32_t i, double d)
{
    ZLV_barrier_state &b = st.ctx->bar;
    double &s = st.x[pos];
    double &ri2 = b.residualSquares[row];
    const double alpha = b.barSlackAlphas[i];
    const double rest = std::sqrt(std::max(0.0, b.residualNormSq - ri2));

    const bool lower = st.aggressive && s > d && d >= std::max(5e-16, (1.0 - st.tau) * st.x0[pos]) && alpha >= 1.0 &&
                       st.nu * st.R - st.mu * std::log(s) >= -st.mu * std::log(d) + st.nu * rest;
    if (s < d || lower) {
        moveBarrierTerm(st, s, d);
        s = d;
        st.residual[row] = 0.0;
        b.residualNormSq = std::max(0.0, b.residualNormSq - ri2);
        ri2 = 0.0;
        st.R = std::sqrt(b.residualNormSq);
        return;
    }
    if (!(st.enlarge && s > d && alpha < 0.01)) return;
    for (double N = std::min(1e6, 1.0 / alpha); N > 1.0; N /= 10.0) {
        const double sNew = N * s;
        const double rNew = d - sNew;
        const double q = std::max(0.0, b.residualNormSq - ri2) + rNew * rNew;
        if (st.nu * st.R - st.mu * std::log(s) >= -st.mu * std::log(sNew) + st.nu * std::sqrt(q)) {
            moveBarrierTerm(st, s, sNew);
            s = sNew;
            st.residual[row] = rNew;
            b.residualNormSq = q;
            ri2 = rNew * rNew;
            st.R = std::sqrt(q);
            return;
        }
    }
}

/* The exact reset of a bound row: its distance from the variable's value
 * now, the slack equal to it, residual 0. */
void exactBoundRow(Reset &st, double *rowDist, int32_t j, int32_t pos, int32_t row)
{
    ZLV_context *ctx = st.ctx;
    const ZLV_barrier_state &b = ctx->bar;
    rowDist[row] = st.x[b.barBoundVar[j]] - b.barBoundValue[j];
    const double sNew = b.barBoundSide[j] == 1 ? rowDist[row] : -rowDist[row];
    if (sNew <= 0.0 && ctx->debug == 1)
        printMessage(ctx, "ERROR: non-positive slack! x[%d]=%e <resetSlacks>\n", pos, sNew);
    moveBarrierTerm(st, st.x[pos], sNew);
    st.x[pos] = sNew;
    st.residual[row] = 0.0;
}

} // namespace

void resetSlacks(ZLV_context *ctx, double mu, double *x, double *objective, double *residual, double *rowDist,
                 int32_t feasModeAllowed, int32_t feasModeOn, int32_t pass)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barNumSlacks + b.conesTotalDim == 0) return;
    const bool exact = feasModeAllowed && feasModeOn;
    Reset st{ctx, mu, b.barNu, b.barTau, x, objective, residual, ctx->barPrimalWork,
             std::sqrt(std::max(0.0, b.residualNormSq)), pass == 1,
             !ctx->solFeasible && !ctx->barObjDropped && b.switchesToFeas == 0};
    const double range = ctx->bndrange;
    const int32_t nV = b.barNumVars, nI = b.barNumIneqRows, nEq = b.barNumEqRows;

    /* Inequality rows. */
    for (int32_t i = 0; i < nI; ++i) {
        const int32_t row = nEq + i, pos = nV + i;
        const bool hasLower = b.barRowLo[row] > -range;
        const bool hasUpper = !hasLower && b.barRowUp[row] < range;
        const double d = hasLower ? rowDist[row] : -rowDist[row];
        if (exact) {
            if (hasLower || hasUpper) {
                if (d <= 0.0 && ctx->debug == 1) printMessage(ctx, "ERROR: non-positive slack! %e <resetSlacks>\n", d);
                moveBarrierTerm(st, x[pos], d);
                x[pos] = d;
            }
            residual[row] = 0.0;
        } else if (hasLower || hasUpper) {
            resetOne(st, pos, row, i, d);
        }
    }

    /* Cone blocks move to their row image when the image lies strictly
     * inside the cone and deeper than the block. */
    for (int32_t c = 0; c < ctx->numCones; ++c) {
        const int32_t s0 = b.cone.coneStart[c], d = b.cone.coneDim[c];
        const int32_t row = nEq + nI + s0, pos = nV + nI + s0;
        double t = 0.0, ss = 0.0;
        for (int32_t k = 1; k < d; ++k) {
            t += rowDist[row + k] * rowDist[row + k];
            ss += x[pos + k] * x[pos + k];
        }
        const double h = rowDist[row], sh = x[pos];
        t = std::sqrt(t);
        const double detImage = h * h - t * t, detSlack = sh * sh - ss;
        if (!(t < h) || !(detImage > detSlack)) continue;
        *objective += 0.5 * mu * std::log(detSlack) - 0.5 * mu * std::log(detImage);
        for (int32_t k = 0; k < d; ++k) {
            x[pos + k] = rowDist[row + k];
            residual[row + k] = 0.0;
            b.residualNormSq -= b.residualSquares[row + k];
            b.residualSquares[row + k] = 0.0;
        }
        b.residualNormSq = std::max(0.0, b.residualNormSq);
        st.R = std::sqrt(b.residualNormSq);
    }

    /* Bound rows: the ordinary ones, then those of the penalty variables
     * (always exact); the relaxation and reformulated-cone rows keep their
     * slacks. */
    const int32_t firstRow = b.barFirstFixedRow + b.barNumFixedRows;
    const int32_t firstPos = nV + nI + b.conesTotalDim;
    const int32_t ordinary =
        b.barNumBoundRows - b.barNumPenaltyVars - 2 * b.barNumRelaxVars - ctx->numConesReformulated;
    for (int32_t j = 0; j < ordinary + b.barNumPenaltyVars; ++j) {
        const int32_t row = firstRow + j, pos = firstPos + j;
        const int32_t var = b.barBoundVar[j];
        const bool honoured = var < ctx->pre_n && ctx->pre_honorBnds != nullptr && ctx->pre_honorBnds[var] == 1;
        if (exact || honoured || j >= ordinary) {
            exactBoundRow(st, rowDist, j, pos, row);
        } else {
            const double d = b.barBoundSide[j] == 1 ? rowDist[row] : -rowDist[row];
            resetOne(st, pos, row, nI + j, d);
        }
    }
}

void trySlackReset(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (b.barNumSlacks == 0) {
        barrierMeritActual(ctx);
        return;
    }
    const bool secondPass = !ctx->isLP;
    const int32_t nV = b.barNumVars, P = ctx->barNumPrimal, R = b.barNumRows;
    const int32_t nSlackEntries = P - nV;
    if (!b.barDirectStep) std::fill(b.barSlackAlphas, b.barSlackAlphas + b.barNumSlacks, 1.0);

    /* The trial's slacks and row distances as evaluated, for the second
     * pass: in work arrays of the direct step's correctors and the CG step,
     * which no part of the line search uses. */
    struct {
        double *p;
    } slacks{b.barWork[4]}, dist{b.barRowWork[0]};
    if (secondPass) {
        std::copy(b.xTrial + nV, b.xTrial + P, slacks.p);
        std::copy(b.barRowDist, b.barRowDist + R, dist.p);
    }
    const double objTrial = b.objTrial, nu = b.barNu, nuLow = b.barNuLow, nuHigh = b.barNuHigh;
    const double radius = ctx->stepRadius;

    auto squaresFromTrialRows = [&]() {
        b.residualNormSq = 0.0;
        for (int32_t r = 0; r < R; ++r) {
            b.residualSquares[r] = b.cTrial[r] * b.cTrial[r];
            b.residualNormSq += b.residualSquares[r];
        }
    };
    squaresFromTrialRows();

    resetSlacks(ctx, b.barMu, b.xTrial, &b.objTrial, b.cTrial, b.barRowDist, b.barFeasModeAllowed, b.barFeasModeOn, 0);
    barrierMeritActual(ctx);
    if (!secondPass || (b.barPredRed > 0.0 && b.barActRed >= 1e-8 * b.barPredRed)) return;

    /* The aggressive pass starts from the trial point as it was evaluated.
     * Its residual squares are those of the restored rows: pass 0 zeroed or
     * changed the squares of the rows it reset, and kept, they would make
     * ||c|| look smaller than it is and let the merit test of a lowering
     * pass where it must not. */
    b.objTrial = objTrial;
    std::copy(slacks.p, slacks.p + nSlackEntries, b.xTrial + nV);
    std::copy(b.barRowWork[ZLV_BAR_SAVED_TRIAL_ROWS], b.barRowWork[ZLV_BAR_SAVED_TRIAL_ROWS] + R, b.cTrial);
    std::copy(dist.p, dist.p + R, b.barRowDist);
    b.barNu = nu;
    b.barNuLow = nuLow;
    b.barNuHigh = nuHigh;
    ctx->stepRadius = radius;
    squaresFromTrialRows();

    resetSlacks(ctx, b.barMu, b.xTrial, &b.objTrial, b.cTrial, b.barRowDist, b.barFeasModeAllowed, b.barFeasModeOn, 1);
    barrierMeritActual(ctx);
}

double maxSlackEntry(const ZLV_context *ctx, const double *v)
{
    const ZLV_barrier_state &b = ctx->bar;
    double hi = 0.0;
    for (int32_t k = 0; k < b.barNumSlacks + b.conesTotalDim; ++k) hi = std::max(hi, v[k]);
    return hi;
}

double minSlackEntry(const ZLV_context *ctx, const double *v)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t nI = b.barNumIneqRows;
    if (b.barNumSlacks + b.conesTotalDim == 0) return 0.0;
    double lo = DBL_MAX;
    for (int32_t k = 0; k < nI; ++k) lo = std::min(lo, v[k]);
    for (int32_t i = 0; i < ctx->numCones; ++i) lo = std::min(lo, v[nI + b.cone.coneStart[i]]);
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) lo = std::min(lo, v[nI + b.conesTotalDim + k]);
    return lo;
}
