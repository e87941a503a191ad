/*
 * slqpLpSolve.cpp -- the LP dispatcher: which update kind the back-end
 * gets, the objective of the phase, the IQP route of the SQP variant and
 * its fallback to the LP, the MPS dump, the run statistics, and the retry
 * of an infeasible LP whose linear rows are hard.
 */
#include <algorithm>
#include <cstring>

#include "activeset/slqpLp.h"
#include "activeset/slqpLpOutside.h"
#include "activeset/slqpLpSupport.h"
#include "activeset/slqpPending.h"
#include "context/zlvOutput.h"
#include "state/slqpState.h"

namespace {


int updateKind(const ZLV_slqp_state &s)
{
    if (s.slqpLpReload) return SLQP_LP_LOAD;
    /* The first LP of a run on a model kept over a warm restart: the model
     * still holds the last LP of the run before (its rows, row bounds and
     * column bounds at that run's point and bounds), so every value is
     * renewed, and rows added since go in. */
    if (s.numLpSubproblems == 0) return SLQP_LP_ALL_VALUES;
    if (s.slqpPrevIqpStep) return SLQP_LP_ALL_VALUES;
    if (s.slqpSteerSolves == 1)
        return s.slqpStepAccepted == 0 || s.slqpLpSolveInIter > 1 ? SLQP_LP_OBJ_BOUNDS : SLQP_LP_ALL_VALUES;
    if (s.slqpLpSolveInIter > 1) return SLQP_LP_OBJ_BOUNDS;
    if (s.slqpSteerSolves > 1) return SLQP_LP_OBJ;
    return SLQP_LP_ALL_VALUES;
}

void phaseObjective(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    const bool feasibility = s.slqpLpPhase == 2;
    for (int32_t j = 0; j < n; ++j) s.slqpLpObj[j] = feasibility ? 0.0 : s.slqpGrad[j];
    for (int32_t j = n; j < s.slqpNumLpCols; ++j) s.slqpLpObj[j] = feasibility ? 1.0 : ctx->stepRadius;
}

/* The QP step was no descent step: back to the LP of the iteration. */
int fallBackToLp(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpIqpStep = 0;
    s.slqpIqpActive = 0;
    ctx->stepRadius = s.slqpPenaltyAtIterStart;
    s.slqpLpResolve = 1;
    slqpBuildLp(ctx, (ctx->isLP || s.slqpQpPenalty) ? s.slqpLpPenaltyMode : 1);
    s.slqpSteerSolves = 1;
    return s.slqpLpReload ? SLQP_LP_LOAD : SLQP_LP_ALL_VALUES;
}

void solveOnce(ZLV_context *ctx, int kind)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (ctx->act_lpdumpmps == 1) slqpWriteLPmps(ctx);
    if (ctx->act_lpsolver == 2 || ctx->act_lpsolver == 3) {
        auto *solve = ctx->act_lpsolver == 2 ? slqpSolveLPcplex : slqpSolveLPquarvo;
        solve(ctx, s.slqpNumLpCols, s.slqpNumLpRows, ctx->numEqCons, &s.slqpLpStatus, &s.slqpLpObjValue, s.slqpLpX,
              s.slqpLpRowDuals, s.slqpLpRedCosts, kind, s.slqpLpRowLo, s.slqpLpObj, s.slqpLpColStarts,
              s.slqpLpColCounts, s.slqpLpRowIndex, s.slqpLpValues, s.slqpLpColLo, s.slqpLpColUp, nullptr,
              s.slqpLpNnz, s.slqpBasisStatus, &s.slqpLpIters, s.slqpLpColIndex, ctx->pre_n, s.slqpLinConWork);
        return;
    }
    if (ctx->act_lpsolver != 1) slqpLpSolverUnavailable(ctx);
    slqpSolveLPclp(ctx, s.slqpNumLpCols, s.slqpNumLpRows, ctx->numEqCons, &s.slqpLpStatus, &s.slqpLpObjValue,
                   s.slqpLpX, s.slqpLpRowDuals, s.slqpLpRedCosts, kind, s.slqpLpRowLo, s.slqpLpObj,
                   s.slqpLpColStarts, s.slqpLpRowIndex, s.slqpLpValues, s.slqpLpColLo, s.slqpLpColUp, s.slqpLpRowUp,
                   s.slqpLpNnz, s.slqpBasisStatus, &s.slqpLpIters);
}

/* An optimal answer that leans on data the clamp moved is not the answer
 * of the subproblem, and a subproblem with no answer at all can look
 * solvable after the clamp: a moved step column sits at its clamped value,
 * a moved equality row holds the clamped right-hand side, a moved
 * inequality row that is not basic holds at its clamped bound. A moved
 * inequality row that is basic had its bound raised only, so the optimum
 * stays that of the subproblem. Such an answer is reported and counts as
 * a failed solve. */
void checkClampedAnswer(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (ctx->act_lpsolver != 1 || s.slqpLpStatus != SLQP_LP_OPTIMAL) return;
    if (s.slqpLpClampedRows == 0 && s.slqpLpClampedCols == 0) return;
    bool leans = s.slqpLpClampedCols > 0;
    for (int32_t i = 0; i < s.slqpNumRows && !leans; ++i) {
        if (-s.slqpConValues[i] >= -kSlqpClpClamp) continue;
        leans = i < ctx->numEqCons || s.slqpBasisStatus[s.slqpNumLpCols + i] != 3;
    }
    if (!leans) return;
    s.slqpLpStatus = SLQP_LP_ERROR;
    printMessage(ctx, "WARNING: LP subproblem data beyond 9.99e14 were clamped for the LP solver, and the\n");
    printMessage(ctx, "         solution depends on them: the LP solve counts as failed.\n");
}

/* Run statistics, mirrored into the debug row that the profile file reads. */
void countSolve(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t iters = s.slqpLpIters;
    s.numLpSubproblems++;
    s.numLpIters += iters;
    s.slqpLpSolveCount++;
    s.slqpLpModelSolved = 1;
    if (s.slqpSteerSolves > 1) {
        s.numExtraLpPenalty++;
        s.numExtraLpPenaltyIters += iters;
    }
    if (s.slqpLpSolveInIter > 1) {
        s.numExtraLpCauchy++;
        s.numExtraLpCauchyIters += iters;
    }
    ZLV_activeset_debug_row &r = ctx->slqpDebug;
    r.totalLpSubproblems = s.numLpSubproblems;
    r.totalLpIters = s.numLpIters;
    r.extraLpSolvesPenalty = s.numExtraLpPenalty;
    r.extraLpItersPenalty = s.numExtraLpPenaltyIters;
    r.extraLpSolvesCauchy = s.numExtraLpCauchy;
    r.extraLpItersCauchy = s.numExtraLpCauchyIters;
}

/* The model keeps its simplex statuses from one solve to the next for an
 * LP without elastic columns whose rows are the user's (no range row split
 * in two), on the LP path; both arrays must be there. */
bool usesPersistentBasis(const ZLV_context *ctx)
{
    const ZLV_slqp_state &s = ctx->slqp;
    /* The arrays hold the model's variables and rows: a layout that would
     * not fit (pair rows of complementarity) keeps nothing. */
    return ctx->numConsTwoSided == 0 && s.slqpLpPenaltyMode == 0 && !s.slqpIqpStep && ctx->lpBasisVars != nullptr &&
           ctx->lpBasisRows != nullptr && s.slqpNumLpCols <= ctx->app_n && s.slqpNumRows <= ctx->app_m;
}

/* Model statuses into the LP's (toLp) or back. */
void exchangeBasis(ZLV_context *ctx, bool toLp)
{
    ZLV_slqp_state &s = ctx->slqp;
    const size_t cols = static_cast<size_t>(s.slqpNumLpCols), rows = static_cast<size_t>(s.slqpNumRows);
    int32_t *lpCols = s.slqpBasisStatus, *lpRows = s.slqpBasisStatus + cols;
    if (toLp) {
        std::memcpy(lpCols, ctx->lpBasisVars, sizeof(int32_t) * cols);
        std::memcpy(lpRows, ctx->lpBasisRows, sizeof(int32_t) * rows);
    } else {
        std::memcpy(ctx->lpBasisVars, lpCols, sizeof(int32_t) * cols);
        std::memcpy(ctx->lpBasisRows, lpRows, sizeof(int32_t) * rows);
    }
}

} // namespace

int slqpSolveLp(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    int kind = updateKind(s);
    const bool persistent = usesPersistentBasis(ctx);
    if (persistent) exchangeBasis(ctx, true);
    phaseObjective(ctx);
    if (s.slqpIqpStep) {
        if (slqpSolveIqpStep(ctx, kind)) return 0;
        kind = fallBackToLp(ctx);
    }
    if (ctx->isUnconstrained) return 0;

    for (;;) {
        solveOnce(ctx, kind);
        if (persistent) exchangeBasis(ctx, false);
        checkClampedAnswer(ctx);
        countSolve(ctx);
        /* Hard linear rows that cannot all be met inside the box: a larger
         * box, until the radius passes 1e12. */
        const bool retry = s.slqpLpPenaltyMode == 2 && s.slqpLpStatus == SLQP_LP_INFEASIBLE &&
                           ctx->numLinEqCons + ctx->numLinIneqCons >= 1 && s.slqpLpTrustRadius < 1e12;
        if (!retry) return 0;
        s.slqpLpTrustRadius = std::max(1000.0 * s.slqpLpTrustRadius, 1.0);
        slqpLpColumnBounds(ctx, ctx->pre_n, s.slqpX, s.slqpLpTrustRadius, s.slqpLpColLo, s.slqpLpColUp,
                           ctx->act_lpsolver, s.slqpLpPenaltyMode, s.slqpIqpStep);
        s.slqpLpPhase = 1;
        phaseObjective(ctx);
        kind = SLQP_LP_OBJ_BOUNDS;
    }
}
