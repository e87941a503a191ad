/* barrierKKTassemble.cpp -- the KKT system's values for the current
 * iterate: the regularisation, the Hessian block (with the perturbation,
 * the complementarity terms and the proximal term of the feasibility
 * problem), the Jacobian, the row diagonals and the eliminated rows. */
#include <algorithm>
#include <cmath>

#include "api/zlvComplementarity.h"
#include "barrier/barrierConeEval.h"
#include "barrier/barrierKKTwalk.h"
#include "linalg/zlvQuasiNewton.h"

namespace {

/* The regularisation of this assembly (the dual value delta of the
 * equality rows); sets regvalue, kktPivotPerturbation and barPertH. */
double kktRegularisation(ZLV_context *ctx, int32_t mode)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    const ZLV_barrier_state *b = &ctx->bar;
    const BarrierLinearSystem *sys = &ls->kkt;
    const bool augUse = ls->kktAssembledForAug != 0;
    // With mode 0 the stored value is reused: regvalue, kktPivotPerturbation and barPertH stay as
    // an earlier call left them.
    if (mode == 0) return augUse ? ls->barRegAug : ls->barRegKkt;

    const double errors = std::max(ctx->absFeasError, ctx->absOptError);
    double base = 0.01 * errors;
    // With slacks or cones the barrier parameter caps the base. Errors of 1e-3 and barMu = 1e-7
    // give min(1e-5, 1e-7) = 1e-7, and the pivot perturbation is then cut to 1e-8.
    if (b->barNumSlacks + b->conesTotalDim > 0) base = std::min(base, b->barMu);
    ls->kktPivotPerturbation = std::min(base, 1e-8);

    double delta = 0.0;
    if (!augUse) {
        // barRegKkt still holds the previous assembly's value here. The first retry from
        // barrierKKTfactor therefore sets only delta, and a second one, finding barRegKkt
        // positive, also raises barPertH to at least 1e-15. Unconstrained problems and long
        // singular runs get both at once. barPertH is never lowered here.
        if (ls->regularize_kkt > 2 || ls->kktSingularRun > 2 || ls->kktRegularizing) {
            if ((ls->kktRegularizing && (ls->barRegKkt > 0.0 || ctx->isUnconstrained)) || ls->kktSingularRun > 2)
                ls->barPertH = std::max(ls->barPertH, 1e-15);
            delta = std::min(base, 1e-8);
        }
    } else if (ls->regularize_aug > 2 || ls->augRegularizing) {
        // The AUG value follows the smaller of errors and barMu: 1 and 0.1 give 1e-9. While
        // numMinorIters is 0, a result of 5e-16 or less is replaced by 1e-8.
        double d = errors;
        if (b->barMu > 0.0) d = std::min(d, b->barMu);
        d *= 1e-8;
        if (ctx->numMinorIters == 0 && d <= 5e-16) d = 1e-8;
        delta = std::min(d, 1e-8);
    }
    /* Without pivoting nothing else keeps a zero pivot away. */
    if ((sys->linsolver == ZLV_LINSOLVER_MA57 && sys->noPivoting) || ctx->linsolver_pivottol <= 0.0)
        delta = std::max(delta, 1e-15);
    if (augUse)
        ls->barRegAug = delta;
    else
        ls->barRegKkt = delta;
    // In feasibility mode regvalue is zero while the returned delta is not, so the equality rows
    // stay regularised and the inequality, bound, fixed and cone diagonals do not.
    ls->regvalue = (b->barFeasModeAllowed && b->barFeasModeOn) ? 0.0 : delta;
    return delta;
}

/* The bound row's variable keeps its regularisation unless its bounds are
 * honoured (a finite bound of an internal variable) or it is a penalty
 * variable's row while penalties are active. */
bool boundRowUnregularised(const ZLV_context *ctx, int32_t var)
{
    if (var < ctx->pre_n) return linsysBoundHonoured(ctx, var) != 0;
    return ctx->barPenaltyActive && var < ctx->bar.barPenaltyVarsEnd;
}

/* Slack of barrier row r (inequality or bound row) within the slack block. */
int32_t slackOfRow(const ZLV_barrier_state *b, int32_t r)
{
    // r must be an inequality or bound row, as no other row has a place in this numbering. With 2
    // equality rows, 3 inequality rows, barFirstFixedRow = 5 and 1 fixed row, bound rows start at
    // 6, so row 7 maps to 3 + 1 = 4.
    if (r < b->barNumEqRows + b->barNumIneqRows) return r - b->barNumEqRows;
    return b->barNumIneqRows + (r - b->barFirstFixedRow - b->barNumFixedRows);
}

/* The diagonal added by the proximal term of the feasibility problem. */
void addProximalTerm(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    const ZLV_barrier_state *b = &ctx->bar;
    if (ctx->bar_switchobj == 0 || !ctx->barObjDropped || ctx->barSwitchState != 3) return;
    for (int32_t v = 0; v < ctx->pre_n; v++) {
        // Variant 1 adds the same amount to each variable, for example 10 * 0.1 * 0.1 = 0.1; the
        // other variants weight each variable by its own switchProxDiag. Penalty and relaxation
        // variables, from pre_n on, get nothing.
        const double d = ctx->bar_switchobj == 1 ? b->switchProxWeight * b->switchProxScale * b->switchProxScale
                                                 : b->switchProxWeight * b->switchProxDiag[v];
        if (sys->diagPos[v] >= 0) sys->values[sys->diagPos[v]] += d;
    }
}

} // namespace

void kktCondensedProduct(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    BarrierLinearSystem *sys = &ls->kkt;
    const ZLV_barrier_state *b = &ctx->bar;
    // Indexed by row minus barNumEqRows; rows that are not eliminated keep a gain of zero.
    std::fill(sys->boundRowGain, sys->boundRowGain + (b->barNumRows - b->barNumEqRows), 0.0);
    for (int32_t e = 0; e < ls->elimRows; e++) {
        const int32_t r = ls->elimRowOf[e];
        const double ratio = b->barSlackRatio[slackOfRow(b, r)];
        // The gain is the inverse of the row's slack term, so a ratio of 0.25 gives 4. A ratio
        // that is not positive would divide by zero or flip the sign, hence the large finite
        // value.
        const double gain = ratio > 0.0 ? 1.0 / ratio : 1e20;
        sys->boundRowGain[r - b->barNumEqRows] = gain;
        ls->elimWeights[e] = gain;
    }
    linsysElimProduct(ctx, sys->elimProductValues);
}

/* A value of the cone blocks: -(Q(w) + regvalue I) per cone, densely or in
 * the expanded low-rank form; the AUG use takes w = e. */
static double coneBlockValue(const ZLV_context *ctx, KktEntryKind kind, int64_t index, bool augUse, double regvalue)
{
    const ZLV_barrier_state *b = &ctx->bar;
    const ZLV_cone_data &cd = b->cone;
    auto coneOf = [&](int32_t k) {
        // Finds the last cone that starts at or before k: with starts 0, 3 and 7, component 4
        // belongs to cone 1.
        int32_t j = 0;
        while (j + 1 < ctx->numCones && k >= cd.coneStart[j + 1]) j++;
        return j;
    };
    auto w = [&](int32_t k) { return augUse ? (cd.coneIdentity[k]) : cd.coneScaling[k]; };
    auto q = [&](int32_t j) { return augUse ? 1.0 : cd.coneScalingDet[j]; };
    switch (kind) {
    case KKT_CONE_PAIR: {
        // The index packs both components as k * conesTotalDim + k2: with a total dimension of 5,
        // index 13 is the pair (2, 3). Both must lie in one cone, which is not checked here.
        const int32_t k = static_cast<int32_t>(index / b->conesTotalDim), k2 = static_cast<int32_t>(index % b->conesTotalDim);
        if (k != k2) return -2.0 * w(k) * w(k2);
        const int32_t j = coneOf(k);
        // Q(w) is 2 w w' - q J, where J is 1 on the cone's first component and -1 on the others;
        // this is why q changes sign between the two cases.
        return k == cd.coneStart[j] ? -(2.0 * w(k) * w(k) - q(j) + regvalue) : -(2.0 * w(k) * w(k) + q(j) + regvalue);
    }
    // Without regvalue, eliminating the two extra rows gives back the dense block: -2w against the
    // pivot 2 yields -2 w w', and 2q against the pivot -2q yields +2q, which turns -q into +q on
    // the cone's first diagonal. The constants and signs of these five cases therefore have to
    // change together.
    case KKT_CONE_LR_DIAG: return -q(coneOf(static_cast<int32_t>(index))) - regvalue;
    case KKT_CONE_LR_A: return -2.0 * w(static_cast<int32_t>(index));
    case KKT_CONE_LR_B: return 2.0 * q(static_cast<int32_t>(index));
    case KKT_CONE_EXTRA_A: return 2.0 - regvalue;
    case KKT_CONE_EXTRA_B: return -2.0 * q(static_cast<int32_t>(index)) - regvalue;
    default: return 0.0;
    }
}

void barrierKKTassemble(ZLV_context *ctx, int32_t mode)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    BarrierLinearSystem *sys = &ls->kkt;
    ZLV_barrier_state *b = &ctx->bar;
    if (sys->dim == 0) return;
    linsysStartTimer(ctx, LINSYS_SLOT_KKT_FORM);
    const bool augUse = ls->kktAssembledForAug != 0;
    // Has to run before the next two lines, which read the regvalue and barPertH it may have
    // changed.
    const double delta = kktRegularisation(ctx, mode);
    const double regvalue = ls->regvalue;
    const double pertH = ls->barPertH;
    linsysMarkStale(sys);
    // The limited-memory correction was built from the old factors; barrierKKTfactor sets it up
    // again.
    ls->lbfgsReady = 0;
    // With one system in both roles, these values overwrite the AUG ones, so its factors no longer
    // count as present.
    if (ctx->kktServesAsAug && !augUse) b->barAugFactored = 0;

    const int32_t f = sys->formulation;
    const int32_t nV = b->barNumVars, nI = b->barNumIneqRows, nB = b->barNumBoundRows;
    // Slack coefficients follow the first nX entries of barJac in the order inequality, cone,
    // bound.
    const int64_t nX = linsysVariableEntries(ctx);
    const double *jac = b->barJac;
    const double sigma = ctx->lbfgs != nullptr ? ctx->lbfgs->sigma : 1.0;
    const int32_t firstReformVar = nV - b->numReformVars;

    // From here on rowCounts is the fill position within each row, which linsysNextPos uses.
    std::fill(sys->rowCounts, sys->rowCounts + sys->dim, 0);
    if (f == 3) {
        /* The union block: Hessian and product scattered onto their shared
         * positions, the perturbation on every diagonal. */
        kktCondensedProduct(ctx);
        for (int32_t v = 0; v < nV; v++) {
            const int64_t lo = sys->rowStarts[v] - 1;
            int64_t len = 0;
            while (lo + len < sys->rowStarts[v + 1] - 1 && len < sys->dim) {
                /* The block ends where the Jacobian columns (beyond the
                 * variables) begin. */
                if (sys->colIndex[lo + len] > nV) break;
                len++;
            }
            std::fill(sys->values + lo, sys->values + lo + len, 0.0);
            // The walk then continues behind the union block. Columns are 1-based, so with nV = 4
            // the block holds columns 1 to 4 and stops at 5.
            sys->rowCounts[v] = static_cast<int32_t>(len);
        }
        // Added rather than assigned, because several Hessian and product entries can share one
        // slot.
        for (int64_t e = 0; e < ctx->pre_nnzH; e++) sys->values[sys->hessPos[e]] += ctx->pre_hess[e];
        for (int64_t q = 0; q < ls->productNnz; q++) sys->values[sys->productPos[q]] += sys->elimProductValues[q];
        for (int32_t v = 0; v < nV; v++) sys->values[sys->diagPos[v]] += pertH;
    }

    // Values carry no position of their own: they match the pattern only because barrierKKTsetup
    // placed the columns with the same walk and the same linsysNextPos calls.
    kktWalk(ctx, sys, [&](KktEntryKind kind, int64_t index, int32_t row, int32_t col) {
        double v = 0.0;
        switch (kind) {
        case KKT_HESS:
            if (augUse)
                v = row == col ? 1.0 : 0.0;
            else
                v = ctx->pre_hess[index] + (row == col ? pertH : 0.0);
            break;
        case KKT_ADDED_DIAG:
            if (augUse)
                v = 1.0;
            else if (ctx->hessoptInUse == 6)
                v = (index < ctx->pre_n || index >= firstReformVar) ? sigma : 0.0;
            else
                v = pertH + coneReformHessDiag(ctx, b->barLambda, static_cast<int32_t>(index));
            break;
        case KKT_PAIR:
            v = 0.0;
            break;
        case KKT_JAC:
            v = jac[index];
            break;
        case KKT_INEQ_DIAG:
            // In the AUG use the slack has a unit diagonal, and eliminating it leaves minus its
            // squared coefficient. Formulation 3 keeps the slack ratio, as kktCondensedProduct
            // does for the eliminated rows.
            if (augUse && f != 3) {
                const double e = jac[nX + index];
                v = -e * e - regvalue;
            } else {
                v = -b->barSlackRatio[index] - regvalue;
            }
            break;
        case KKT_BOUND_DIAG: {
            const double reg = boundRowUnregularised(ctx, b->barBoundVar[index]) ? 0.0 : regvalue;
            if (augUse) {
                // barJac has the cone slacks between the inequality and bound slacks, whereas
                // barSlackRatio has none, so only this offset includes conesTotalDim.
                const double e = jac[nX + nI + b->conesTotalDim + index];
                v = -e * e - reg;
            } else {
                v = -b->barSlackRatio[nI + index] - reg;
            }
            break;
        }
        case KKT_EQ_DIAG:
            v = -delta;
            break;
        case KKT_FIXED_DIAG:
            v = -regvalue;
            break;
        default:
            v = coneBlockValue(ctx, kind, index, augUse, regvalue);
            break;
        }
        sys->values[linsysNextPos(sys, row)] = v;
    });

    // These terms have to follow the walk, which assigns its values and would overwrite them.
    if (!augUse) {
        const int h = ctx->hessoptInUse;
        if (ctx->hasComplementarity && (h == 1 || h == 2 || h == 3 || h == 6 || h == 7)) addComplementarityHessian(ctx);
        addProximalTerm(ctx, sys);
    }
    if (f == 2) {
        // Formulation 2 has no bound rows: each is folded into its variable's diagonal as 1 / g,
        // where g is the negated diagonal the row has in formulation 1. A g of 0.25 adds 4.
        for (int32_t j = 0; j < nB; j++) {
            const int32_t var = b->barBoundVar[j];
            double g;
            if (augUse) {
                const double e = jac[nX + nI + b->conesTotalDim + j];
                g = e * e;
            } else {
                g = b->barSlackRatio[nI + j];
            }
            if (!boundRowUnregularised(ctx, var)) g += regvalue;
            sys->boundRowGain[j] = g > 0.0 ? 1.0 / g : 1e20;
            sys->values[sys->diagPos[var]] += sys->boundRowGain[j];
        }
    }
    if (sys->linsolver == ZLV_LINSOLVER_MKLPARDISO) {
        linsysReorderValues(sys);
        /* Rows sorted by column start at their diagonal: a tiny one is
         * lifted to the pivot perturbation. */
        const double floor = ls->kktPivotPerturbation;
        // Comes after all additions, so that the final diagonal is tested. Small negative values
        // also become the positive floor, empty rows are skipped, and the reformulation variables
        // are left alone.
        for (int32_t v = 0; v < firstReformVar; v++) {
            double &d = sys->values[sys->rowStarts[v] - 1];
            if (sys->rowStarts[v + 1] > sys->rowStarts[v] && std::fabs(d) < floor) d = floor;
        }
    }
    if (ctx->debug == 1) ctx->barDebug.kktFormCount++;
    linsysStopTimer(ctx, LINSYS_SLOT_KKT_FORM);
}
