/* barrierBounds.cpp -- bounds and row numbering of the barrier problem, and
 * the start values of the loop state. */
#include <cfloat>
#include <cmath>

#include "barrier/barrierDirectStep.h"
#include "barrier/barrierInit.h"
#include "barrier/barrierLinsys.h"
#include "linalg/zlvVector.h"

namespace {

// Twice kMachEps, so bounds that differ only by rounding still count as equal.
constexpr double kFixedTol = 4.440892098500626e-16;
constexpr double kMachEps = 2.220446049250313e-16;

// The value written for an absent bound. Whether a bound counts as finite is decided against
// bndrange instead.
double infinity(const ZLV_context *ctx)
{
    return ctx->isNewApi ? DBL_MAX : 1e20;
}

/* Row of the general constraints: with both bounds finite it is measured
 * from the lower one; with only an upper bound from the upper one. */
int32_t rowSide(const ZLV_context *ctx, double lo, double up)
{
    // A row without any finite bound also gets 0. For example, [2, 5] and [2, inf) give 0, and
    // only (-inf, 5] gives 1.
    return (!(lo > -ctx->bndrange) && up < ctx->bndrange) ? 1 : 0;
}

} // namespace

// Returns 0 for a free variable, 1 for a lower bound only, 2 for an upper bound only, 3 for both
// and 4 for a fixed variable. A bound exactly at bndrange in magnitude counts as absent. Equality
// is tested only when both bounds are finite: [0, 5] is class 3 and [1, 1] is class 4.
int32_t barrierVarBoundClass(const ZLV_context *ctx, int32_t j)
{
    const double lo = ctx->pre_xLoBnds[j];
    const double up = ctx->pre_xUpBnds[j];
    const bool hasLo = lo > -ctx->bndrange;
    const bool hasUp = up < ctx->bndrange;
    if (hasLo && hasUp) return closeRelative(lo, up, kFixedTol) != 0 ? 4 : 3;
    if (hasLo) return 1;
    if (hasUp) return 2;
    return 0;
}

// Fills arrays that must already be allocated, with counts that agree with the loops below. The
// bound values come from the arguments, but the variable classes come from the bounds in ctx, so
// both must agree on which bounds are finite. The relaxation amounts are read from the state,
// where barrierResetState sets them.
void barrierSetupBounds(ZLV_context *ctx, const double *xLo, const double *xUp, const double *cLo,
                        const double *cUp)
{
    ZLV_barrier_state &b = ctx->bar;
    const double inf = infinity(ctx);
    const int32_t n = ctx->pre_n;
    const int32_t m = ctx->pre_m;

    /* Variables: internal, penalty, relaxation, reformulation. */
    for (int32_t j = 0; j < n; ++j) {
        b.barVarLo[j] = xLo[j];
        b.barVarUp[j] = xUp[j];
    }
    for (int32_t j = n; j < b.barPenaltyVarsEnd; ++j) {
        b.barVarLo[j] = 0.0;
        b.barVarUp[j] = inf;
    }
    for (int32_t k = 0; k < b.barNumRelaxVars; ++k) {
        b.barVarLo[b.barPenaltyVarsEnd + k] = -b.relaxSlackInit;
        b.barVarUp[b.barPenaltyVarsEnd + k] = b.relaxSlackInit;
    }
    // The reformulation variables are the last ones. They are made free first, then the first
    // variable of each reformulated cone gets the lower bound 0, so that loop has to come second.
    const int32_t firstY = b.barNumVars - b.numReformVars;
    for (int32_t j = firstY; j < b.barNumVars; ++j) {
        b.barVarLo[j] = -inf;
        b.barVarUp[j] = inf;
    }
    for (int32_t q = 0; q < ctx->numConesReformulated; ++q) b.barVarLo[firstY + b.cone.reformStart[q]] = 0.0;

    /* Rows of the general constraints, numbered equalities first, then the
     * other rows, cone rows after them; each group in constraint order. */
    for (int32_t r = 0; r < b.barFirstFixedRow; ++r) {
        // Starting with both sides open lets the cases below write only the side that exists.
        b.barRowLo[r] = -inf;
        b.barRowUp[r] = inf;
    }
    const bool scaled = ctx->scale != 0 && ctx->pre_cScaleFactors != nullptr;
    // With 2 equalities and 3 other rows, equalities use rows 0 and 1, the others rows 2 to 4, and
    // cone rows start at 5. coneRow itself never advances, because coneStart already gives each
    // cone's offset.
    int32_t eqRow = 0, ineqRow = b.barNumEqRows, coneRow = b.barNumEqRows + b.barNumIneqRows;
    for (int32_t i = 0; i < m; ++i) {
        const int32_t type = ctx->conType[i];
        int32_t row;
        if (type == 4) row = eqRow++;
        else if (type == 5) row = coneRow + b.cone.coneStart[b.cone.conToCone[i]];
        else row = ineqRow++;
        b.barRowOfCon[i] = row;
        // The relaxation follows the constraint's scale factor: an amount of 1e-10 with factor
        // 0.01 widens the bound by 1e-12.
        const double s = scaled ? b.ineqRelaxAmount * ctx->pre_cScaleFactors[i] : b.ineqRelaxAmount;
        switch (type) {
        case 1: b.barRowLo[row] = cLo[i] - s; break;
        case 2: b.barRowUp[row] = cUp[i] + s; break;
        case 3:
            b.barRowLo[row] = cLo[i] - s;
            b.barRowUp[row] = cUp[i] + s;
            break;
        // Only the first row of a cone gets a finite upper bound. Its remaining rows keep both
        // sides open and therefore get row side 0 below.
        case 5: b.barRowUp[row] = b.cone.coneConst[b.cone.coneStart[b.cone.conToCone[i]]]; break;
        // The bound is 0 plus the relaxation; cUp is not read for this type.
        case 6: b.barRowUp[row] = s; break;
        // Equalities (type 4) land here and keep their exact bounds, so the relaxation never
        // widens them.
        default:
            b.barRowLo[row] = cLo[i];
            b.barRowUp[row] = cUp[i];
            break;
        }
    }

    /* Fixed-variable rows and bound rows. */
    int32_t fixedRow = 0, boundRow = 0;
    // A variable with both bounds gets two consecutive bound rows, the lower one first: [0, 5]
    // gives side 1 with value 0, then side 0 with value 5. A fixed variable gets one fixed row and
    // no bound row.
    for (int32_t j = 0; j < n; ++j) {
        const int32_t cls = barrierVarBoundClass(ctx, j);
        if (cls == 4) {
            b.barFixedVar[fixedRow] = j;
            // The two bounds may differ within kFixedTol; the upper one is taken as the value.
            b.barFixedValue[fixedRow++] = xUp[j];
            continue;
        }
        if (cls == 1 || cls == 3) {
            b.barBoundVar[boundRow] = j;
            b.barBoundSide[boundRow] = 1;
            b.barBoundValue[boundRow++] = xLo[j];
        }
        if (cls == 2 || cls == 3) {
            b.barBoundVar[boundRow] = j;
            b.barBoundSide[boundRow] = 0;
            b.barBoundValue[boundRow++] = xUp[j];
        }
    }
    for (int32_t j = n; j < b.barPenaltyVarsEnd; ++j) {
        b.barBoundVar[boundRow] = j;
        b.barBoundSide[boundRow] = 1;
        b.barBoundValue[boundRow++] = 0.0;
    }
    for (int32_t k = 0; k < b.barNumRelaxVars; ++k) {
        const int32_t j = b.barPenaltyVarsEnd + k;
        b.barBoundVar[boundRow] = j;
        b.barBoundSide[boundRow] = 1;
        b.barBoundValue[boundRow++] = b.barVarLo[j];
        b.barBoundVar[boundRow] = j;
        b.barBoundSide[boundRow] = 0;
        b.barBoundValue[boundRow++] = b.barVarUp[j];
    }
    // Penalty, relaxation and reformulation variables follow the internal ones in this order. The
    // total number of rows written must equal barNumBoundRows, which sized the arrays.
    for (int32_t q = 0; q < ctx->numConesReformulated; ++q) {
        b.barBoundVar[boundRow] = firstY + b.cone.reformStart[q];
        b.barBoundSide[boundRow] = 1;
        b.barBoundValue[boundRow++] = 0.0;
    }

    /* Row sides: a general row with only a finite upper bound, an upper
     * bound row. */
    for (int32_t r = 0; r < b.barNumRows; ++r) b.barRowSide[r] = 0;
    // Starts after the equalities: their two finite bounds would give 0 anyway, and the
    // fixed-variable rows also keep the 0 set above.
    for (int32_t r = b.barNumEqRows; r < b.barFirstFixedRow; ++r)
        b.barRowSide[r] = rowSide(ctx, b.barRowLo[r], b.barRowUp[r]);
    const int32_t firstBoundRow = b.barFirstFixedRow + b.barNumFixedRows;
    // The two encodings are opposite: barBoundSide is 1 for a lower bound, barRowSide is 1 for an
    // upper one.
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) b.barRowSide[firstBoundRow + k] = b.barBoundSide[k] == 1 ? 0 : 1;
}

// Prepares the loop state for a first run or a rerun. On a rerun barSwitchState decides what
// survives: 4 adapts the region and penalty values, 5 restores saved penalty values, and any other
// state leaves them as the last run ended.
void barrierResetState(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const bool firstRun = b.isRerun == 0;
    const int32_t state = ctx->barSwitchState;

    if (firstRun) {
        b.barDelta = ctx->isLP ? 1e10 : std::sqrt(static_cast<double>(ctx->pre_n)) * ctx->delta;
    } else if (state == 4) {
        // Keeps the region in proportion to the square root of the dimension when variables were
        // added. With pre_n = 100 and delta = 1 the first run starts at 10; a rerun with 400
        // variables turns 10 into 10 * 20 / 10 = 20.
        b.barDelta = b.barDelta * std::sqrt(static_cast<double>(b.barNumVars)) /
                     std::sqrt(static_cast<double>(ctx->pre_n));
    }
    b.barDeltaUsed = b.barDelta;

    if (firstRun || state == 4) {
        const double init = ctx->initpenalty;
        // stepRadius starts from initpenalty, and state 4 lifts it to at least 1. Rule 2 keeps a
        // separate low value and a high value of 1, while the other rules set both to stepRadius,
        // which must therefore be assigned first.
        if (ctx->barPenaltyruleInUse == 2) {
            ctx->stepRadius = state == 4 ? std::max(ctx->stepRadius, 1.0) : init;
            b.barNuLow = state == 4 ? std::max(b.barNuLow, 1e-6) : 1e-6 * init;
            b.barNuHigh = 1.0;
        } else {
            ctx->stepRadius = state == 4 ? std::max(ctx->stepRadius, 1.0) : init;
            b.barNuLow = ctx->stepRadius;
            b.barNuHigh = ctx->stepRadius;
        }
        b.barRowNormRef = ctx->stepRadius;
    } else if (state == 5) {
        // barNuHigh and barRowNormRef are not restored here; they keep the values of the previous
        // run.
        ctx->stepRadius = b.savedStepRadius;
        b.barNuLow = b.savedBarNuLow;
    }

    b.barMuMin = 3e-16;
    b.slackFloor = 5e-16;
    // One hundredth of the tighter feasibility tolerance, at most 1e-10 and at least machine
    // precision. A tolerance of 1e-6 gives 1e-8, cut to 1e-10; a tolerance of 1e-10 gives 1e-12.
    const double amount = std::max(kMachEps, std::min(1e-10, 0.01 * std::min(ctx->feastol, ctx->feastolabs)));
    const int32_t relax = ctx->bar_relaxcons;
    const int32_t feasible = ctx->barFeasibleInUse;
    b.barFeasModeAllowed = (feasible == 1 || feasible == 3 || feasible == 4) ? 1 : 0;
    b.getFeasibleFirst = (feasible == 2 || feasible == 3) ? 1 : 0;
    b.relaxSlackInit = (relax == 1 || relax == 3) ? amount : 0.0;
    // Must follow the assignment of barFeasModeAllowed, since the inequality rows are not relaxed
    // when that mode is allowed. The relaxation variables of relaxSlackInit do not depend on it.
    b.ineqRelaxAmount = ((relax == 2 || relax == 3) && !b.barFeasModeAllowed) ? amount : 0.0;
    b.penaltyIncreaseRequest = (!firstRun && state == 4) ? 1 : 0;
    if (firstRun) ctx->barObjDropped = 0;

    b.barIterOutcome = 1;
    b.barLastOutcome = 1;
    b.lastStepKind = 1;
    b.barStepType = ctx->algorithmInUse == 1 ? 2 : 1;
    b.barAltNormalStep = ctx->algorithmInUse == 1 ? 0 : 1;
    b.barAlphaLS = 1.0;
    b.barMeritFlag = 1;
    b.barLinePending = 1;
    b.barNewPointDone = (!firstRun && (state == 4 || state == 5 || b.barRestartNow)) ? 1 : 0;
    // These are cleared only in the first run, so their values carry over into reruns.
    if (firstRun) {
        b.barRefineCount = 0;
        b.barFeasModeMsgShown = 0;
        b.watchdogCount = 0;
    }

    /* Every other flag, counter and accumulator of the loop starts at 0. */
    b.barPhase = 0;
    b.barDirectStep = 0;
    b.barDirectRetry = 0;
    b.barTangentialUsesKkt = 0;
    b.barTangentialKktUsed = 0;
    b.barNumCorrections = 0;
    b.barNumCorrectionsShown = 0;
    b.barNumBacktracks = 0;
    b.barCgIters = 0;
    // With this at 0 the first CG step of the run factors the augmented system before using it.
    b.barAugFactored = 0;
    b.barPrecondFactored = 0;
    b.barReuseNormalStep = 0;
    b.barLastRejected = 0;
    b.barRejectCount = 0;
    b.barItersSinceMu = 0;
    b.barAcceptedSinceMu = 0;
    b.barMuUpdate = 0;
    b.barForceErrorEval = 0;
    b.barSwitchNow = 0;
    b.barWatchdog = 0;
    b.barStepAccepted = 0;
    b.barSocUsed = 0;
    b.barConverged = 0;
    b.barCgStepRun = 0;
    b.barSmallAlphaRun = 0;
    b.barWatchdogRun = 0;
    b.barFeasModeOn = 0;
    b.barFeasPointFound = 0;
    b.barStalledCount = 0;
    b.barConvexWrongInertia = 0;
    b.barAdaptiveMuStep = 0;
    b.barNumViolated = 0;
    b.lastCgIters = 0;
    b.cgItersThisLine = 0;
    b.barNormalStepNormSq = 0.0;
    b.barAlphaS = 0.0;
    b.stepNorm2 = 0.0;
    b.barStepLen = 0.0;
    b.stepLenXNorm2 = 0.0;
    b.kktErrorMeasure = 0.0;
    ctx->barStalled = 0;
    ctx->barStartPointStep = 0;
    barrierStepStartRun(ctx, firstRun ? 1 : 0);

    /* Both linear systems analyse their patterns afresh; their
     * regularisation and inertia bookkeeping starts over. */
    barrierLinsysStartRun(ctx);
    // Has to come after barrierLinsysStartRun, which requests the analysis. With dense QR, or when
    // the KKT system also serves as the augmented one, that request is withdrawn.
    if (ctx->linsolverInUse == 3 || ctx->kktServesAsAug) ctx->lsys.aug.needsAnalysis = 0;
}
