/* barrierSwitch.cpp -- deciding the switch to the feasibility problem and
 * the return from it, and the plain residual both decisions measure. */
#include "barrier/barrierSwitch.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "context/zlvMemory.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvErrorMeasures.h"

namespace {

/* Rows of the plain residual: the general rows, the fixed-variable rows
 * and the variable-bound rows (the bound rows of penalty and relaxation
 * variables follow them and are left out). */
int32_t trueRowCount(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t varBoundRows =
        b.barNumBoundRows - b.barNumPenaltyVars - 2 * b.barNumRelaxVars - ctx->numConesReformulated;
    // The cap at barNumTrueRows keeps the callers inside the trueResidual array, which holds that
    // many entries.
    return std::min(b.barFirstFixedRow + b.barNumFixedRows + varBoundRows, b.barNumTrueRows);
}

double norm2(const double *v, int32_t n)
{
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

/* ||c + J d|| over every row of the barrier problem. */
double linearizedRowNorm(ZLV_context *ctx, const double *d, double *work)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t R = b.barNumRows;
    std::copy(b.barC, b.barC + R, work);
    // The Jacobian is a list of (row, column, value) entries, so the product is summed entry by
    // entry and several entries of one row simply add up.
    for (int64_t k = 0; k < b.barNnzBudget; ++k) work[b.barJacRow[k]] += b.barJac[k] * d[b.barJacCol[k]];
    return norm2(work, R);
}

bool hasCompGradient(const ZLV_context *ctx)
{
    return ctx->numCompCons > 0 && ctx->bar.compSumGrad != nullptr;
}

double compLinearized(const ZLV_context *ctx, const double *d)
{
    const ZLV_barrier_state &b = ctx->bar;
    // First-order prediction of the complementarity sum after the step: its value now plus its
    // gradient times d, slacks included.
    double w = ctx->ccSum;
    for (int32_t i = 0; i < ctx->barNumPrimal; ++i) w += b.compSumGrad[i] * d[i];
    return w;
}

void growCopy(ZLV_context *ctx, double **dst, const double *src, int32_t n)
{
    // At least one entry is requested, so an empty vector never leads to an allocation of size
    // zero.
    allocDoubleArray(ctx, dst, static_cast<uint64_t>(std::max(n, 1)));
    std::copy(src, src + n, *dst);
}

} // namespace

void barrierSwitchRunStart(ZLV_context *ctx, int32_t firstRun)
{
    ZLV_barrier_state &b = ctx->bar;
    // These live across the runs of one solve: a switch ends a run and starts another, and the
    // limit of ten switches must count over all of them.
    if (firstRun) {
        b.switchesToFeas = 0;
        b.switchCount = 0;
        b.feasModeUpdates = 0;
        b.trueResNormPrev = 0.0;
        b.trueLinResNorm = 0.0;
        std::fill(std::begin(b.penaltyViolHistory), std::end(b.penaltyViolHistory), 0.0);
        std::fill(std::begin(b.internalFeasHistory), std::end(b.internalFeasHistory), 0.0);
    }
    if (b.switchEnabled && b.trueResidual != nullptr)
        trueConstraintResidual(ctx, b.barC, ctx->barPrimalWork, b.trueResidual);
}

void barrierSwitchRelease(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    // A following run still builds its start point from the saved vectors, so they stay until no
    // rerun is pending.
    if (b.rerunPending) return;
    freeDoubleArray(&b.switchRefX);
    freeDoubleArray(&b.switchFeasX);
    freeDoubleArray(&b.switchProxDiag);
    b.switchAllocDone = 0;
    b.switchRefLen = 0;
    b.switchFeasLen = 0;
}

void barrierSwitchSolveEnd(ZLV_context *ctx)
{
    const int32_t state = ctx->barSwitchState;
    // States 3 and 4 are those in which switchToFeasibility has set bar_relaxcons to 0 and
    // switchToOptimality has not yet put it back.
    if (ctx->bar.switchAllocDone && (state == 3 || state == 4)) ctx->bar_relaxcons = ctx->bar.savedBarRelaxcons;
}

void trueConstraintResidual(ZLV_context *ctx, const double *c, const double *x, double *out)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t rows = trueRowCount(ctx);
    std::copy(c, c + rows, out);
    /* The penalty variables' part of each penalised row, taken out: they
     * add p to the residual of a one-sided row (c + p - lo - s, or
     * up - (c - p) - s), and -p+ + p- to an equality's. */
    int32_t p = ctx->pre_n;
    // p walks the penalty variables in the order of barPenalisedCons, two for an equality (conType
    // 4) and one otherwise. With pre_n = 5, an equality followed by an inequality uses x[5], x[6]
    // and then x[7]. It must advance even for a row that is left out, or every later row would
    // take the wrong variable.
    for (int32_t k = 0; k < b.barNumPenalisedCons; ++k) {
        const int32_t j = b.barPenalisedCons[k];
        const int32_t row = b.barRowOfCon[j];
        if (ctx->conType[j] == 4) {
            if (row < rows) out[row] += x[p] - x[p + 1];
            p += 2;
        } else {
            if (row < rows) out[row] -= x[p];
            p += 1;
        }
    }
}

void trueLinearizedResidualNorm(ZLV_context *ctx, const double *d)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t rows = trueRowCount(ctx);
    double *work = b.barRowWork[0];
    std::copy(b.trueResidual, b.trueResidual + rows, work);
    for (int64_t k = 0; k < b.barNnzBudget; ++k) {
        const int32_t row = b.barJacRow[k], col = b.barJacCol[k];
        // The penalty columns are skipped because trueResidual has their part removed already; the
        // columns of slacks and other variables beyond barPenaltyVarsEnd still count.
        if (row >= rows || (col >= ctx->pre_n && col < b.barPenaltyVarsEnd)) continue;
        work[row] += b.barJac[k] * d[col];
    }
    double norm = norm2(work, rows);
    if (hasCompGradient(ctx)) {
        const double w = compLinearized(ctx, d);
        norm = std::sqrt(norm * norm + w * w);
    }
    b.trueLinResNorm = norm;
}

int32_t switchToFeasibilityTest(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (ctx->barSwitchState == 3 || b.switchesToFeas >= 10) return 0;
    const bool accepted = b.barIterOutcome == 1;
    // The history is shifted before the early returns below, so accepted steps of the first
    // iterations are recorded too. The newest error is at index 0: 3, 2, 1 with a new error 4
    // becomes 4, 3, 2.
    if (accepted) {
        double xErr = 0.0, cErr = 0.0;
        const double e = computeFeasError(ctx, ctx->pre_n, ctx->pre_m, b.xTrial, ctx->pre_xLoBnds, ctx->pre_xUpBnds,
                                          ctx->pre_c, ctx->pre_cLoBnds, ctx->pre_cUpBnds, &xErr, &cErr);
        b.internalFeasHistory[2] = b.internalFeasHistory[1];
        b.internalFeasHistory[1] = b.internalFeasHistory[0];
        b.internalFeasHistory[0] = e;
    }
    if (ctx->numIters <= 3) return 0;

    const bool pairs = hasCompGradient(ctx);
    // A is the constraint norm at the iterate, B the norm the linear model predicts after the
    // step, C the norm at the trial point.
    double A = b.barCNorm, C = b.barCNormTrial, B;
    if (!b.barDirectStep) {
        B = b.barLinResNorm;
    } else {
        // Under this rule a direct step never causes a switch, not even through the node limit at
        // the end.
        if (ctx->barSwitchruleInUse == 2) {
            if (accepted) b.switchCount = 0;
            return 0;
        }
        B = linearizedRowNorm(ctx, b.barStep, b.barRowWork[0]);
        b.barLinResNorm = B;
    }
    // The complementarity sum enters all three norms as one more component, so that they stay
    // comparable: A = 3 with W = 4 becomes 5.
    if (pairs) {
        const double W = ctx->ccSum;
        const double Wlin = compLinearized(ctx, b.barStep);
        A = std::sqrt(A * A + W * W);
        B = std::sqrt(Wlin * Wlin + B * B);
        C = std::sqrt(C * C + b.compSum * b.compSum);
    }
    if (!b.switchEnabled || ctx->pre_m <= 0 || b.barNumPenaltyVars > 0) {
        b.switchCount = 0;
        return 0;
    }
    // An error above 1e-4 counts as infeasible even when solFeasible is set; between 1e-8 and 1e-4
    // that flag decides.
    const bool infeasible = (!ctx->solFeasible && ctx->absFeasError > 1e-8) || ctx->absFeasError > 1e-4;
    const bool noProgress = C > 0.99 * A || (b.barIterOutcome == 2 && b.barActConRed < 0.0);
    // Both the model and the actual step must fail: A = 1, B = 0.95, C = 0.995 qualifies, while B
    // = 0.5 does not, because the linear model still promises a clear reduction.
    const bool qualifies = infeasible && B >= 0.9 * A && C > 1e-8 && noProgress && ctx->barItersInState2 >= 3;
    if (qualifies) {
        b.switchCount++;
        if (b.switchCount >= b.switchThreshold) return 1;
    } else {
        // Only consecutive qualifying iterations count towards the threshold.
        b.switchCount = 0;
    }
    // A node below the root that is still infeasible after 100 iterations switches without the
    // test above, but only for its first switch.
    if (ctx->isMipNodeSolve && !ctx->isMipRootNode && b.switchesToFeas == 0 && !ctx->solFeasible &&
        ctx->numIters >= 100)
        return 1;
    return 0;
}

void switchToFeasibility(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t n = ctx->pre_n, P = ctx->barNumPrimal;
    // The whole primal vector is kept, slacks included; switchRefNumVars marks where its slacks
    // begin, since the next problem has another layout.
    growCopy(ctx, &b.switchRefX, ctx->barPrimalWork, P);
    b.switchRefLen = P;
    b.switchRefNumVars = b.barNumVars;
    if (ctx->bar_switchobj == 2) allocDoubleArray(ctx, &b.switchProxDiag, static_cast<uint64_t>(std::max(n, 1)));
    b.switchAllocDone = 1;

    // The settings must be saved before the assignments below overwrite them; switchToOptimality
    // reads them back.
    b.savedAugFormulation = ctx->lsys.aug.formulation;
    b.savedKktFormulation = ctx->lsys.kkt.formulation;
    b.savedBarFeasibleInUse = ctx->barFeasibleInUse;
    b.savedBarPenaltyconsInUse = ctx->barPenaltyconsInUse;
    b.savedBarRelaxcons = ctx->bar_relaxcons;
    b.savedBarMuruleInUse = ctx->barMuruleInUse;
    b.switchFeasErrorAtSwitch = ctx->absFeasError;
    b.savedStepRadius = ctx->stepRadius;
    b.savedBarNuLow = b.barNuLow;
    b.savedBarMu = b.barMu;

    ctx->barPenaltyconsInUse = 2;
    ctx->barFeasibleInUse = 2;
    ctx->bar_relaxcons = 0;
    b.barIterOutcome = 2;
    ctx->restartRequested = 1;
    ctx->barSwitchState = 4;
    b.switchStallCount = 0;
    ctx->barObjDropped = 1;
    b.penaltyIncreaseRequest = 1;
    ctx->solveState = ZLV_STATE_FINISHED;

    if (ctx->bar_switchobj != 0) {
        // The weight follows sqrt(mu), capped at 0.01 once mu exceeds 1e-4, and is spread over the
        // variables: mu = 1e-6 and n = 100 give 1e-5.
        b.switchProxWeight = b.proximalTermActive ? std::min(std::sqrt(b.barMu), 0.01) / std::max(n, 1) : 0.0;
        const double *x0 = b.switchRefX;
        if (ctx->bar_switchobj == 1) {
            double big = 0.0;
            for (int32_t i = 0; i < n; ++i) big = std::max(big, std::fabs(x0[i]));
            // One scale for all variables, at most 1: a largest entry of 50 gives 0.02, and a
            // point near zero gives 1 instead of a huge factor.
            b.switchProxScale = 1.0 / std::max(1.0, big);
        } else {
            // Here each variable has its own scale: x0 = 10 gives 0.01, x0 = 0.5 gives 1.
            for (int32_t i = 0; i < n; ++i) b.switchProxDiag[i] = 1.0 / std::max(1.0, x0[i] * x0[i]);
        }
    }
}

int32_t switchBackTest(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (ctx->barSwitchState != 3 || b.trueResidual == nullptr) return 0;
    double a = norm2(b.trueResidual, trueRowCount(ctx));
    const double lin = b.trueLinResNorm;
    if (ctx->numCompCons > 0) a = std::sqrt(a * a + ctx->ccSum * ctx->ccSum);
    int32_t answer = 0;
    const double e = ctx->absFeasError;
    // The first condition needs both a model that removes nine tenths of the residual and an error
    // down to a tenth of that at the switch; each of the others suffices alone.
    if ((lin <= 0.1 * a && e <= 0.1 * b.switchFeasErrorAtSwitch) || ctx->solFeasible || a <= 1e-8 || e <= 1e-8 ||
        e <= 0.1 * b.minFeasError) {
        answer = 1;
    } else if (ctx->barItersInState3 > 1) {
        // A stall means that neither measure fell by more than about one part in a million since
        // the last call. Four in a row are tolerated; from the fifth on, the subproblem is
        // declared solved to force a barrier update, provided mu is above its floor and barFval
        // differs from barObj by more than its own size.
        if (a >= 0.999999 * b.trueResNormPrev && e >= 0.999999 * b.prevAbsFeasError) {
            if (++b.switchStallCount > 4 && b.barMu > std::max(1e-12, b.barMuMin) &&
                std::fabs(b.barFval - b.barObj) > std::fabs(b.barFval)) {
                b.barSubproblemSolved = 1;
                b.barMuUpdate = 1;
            }
        } else {
            b.switchStallCount = 0;
        }
    }
    b.trueResNormPrev = a;
    return answer;
}

void switchToOptimality(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    // The point is copied with its length and variable count before the restart, because the
    // optimality problem lays out its vector differently.
    growCopy(ctx, &b.switchFeasX, ctx->barPrimalWork, ctx->barNumPrimal);
    b.switchFeasLen = ctx->barNumPrimal;
    b.switchFeasNumVars = b.barNumVars;
    b.savedBarMuBack = b.barMu;
    b.relaxVarsAtSwitchBack = b.barNumRelaxVars;
    ctx->restartRequested = 1;
    ctx->barSwitchState = 5;
    ctx->barPenaltyconsInUse = b.savedBarPenaltyconsInUse;
    ctx->barFeasibleInUse = b.savedBarFeasibleInUse;
    ctx->barMuruleInUse = b.savedBarMuruleInUse;
    ctx->bar_relaxcons = b.savedBarRelaxcons;
    ctx->barObjWeight = 1.0;
    b.penaltyParam = 1.0;
    ctx->barObjDropped = 0;
    // A later switch again needs a full series of qualifying iterations.
    b.switchCount = 0;
}
