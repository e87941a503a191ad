/*
 * slqpLpSolve.cpp -- the LP dispatcher: which update kind the back-end
 * gets, the objective of the phase, the IQP route of the SQP variant and
 * its fallback to the LP, the MPS dump, the run statistics, and the retry
 * of an infeasible LP whose linear rows are hard.
 */
#include <algorithm>

#include "activeset/slqpLp.h"
#include "activeset/slqpPending.h"
#include "activeset/slqpState.h"

namespace {

int updateKind(const ZLV_slqp_state &s)
{
    if (s.slqpLpReload) return SLQP_LP_LOAD;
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
    if (ctx->act_lpsolver != 1) slqpLpSolverUnavailable(ctx);
    slqpSolveLPclp(ctx, s.slqpNumLpCols, s.slqpNumLpRows, ctx->numEqCons, &s.slqpLpStatus, &s.slqpLpObjValue,
                   s.slqpLpX, s.slqpLpRowDuals, s.slqpLpRedCosts, kind, s.slqpLpRowLo, s.slqpLpObj,
                   s.slqpLpColStarts, s.slqpLpRowIndex, s.slqpLpValues, s.slqpLpColLo, s.slqpLpColUp, s.slqpLpRowUp,
                   s.slqpLpNnz, s.slqpBasisStatus, &s.slqpLpIters);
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

} // namespace

int slqpSolveLp(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    int kind = updateKind(s);
    /* The model's persistent basis (lpBasisVars, lpBasisRows) would be
     * exchanged here for an LP without elastic columns once the modelling
     * layer keeps one. */
    phaseObjective(ctx);
    if (s.slqpIqpStep) {
        if (slqpSolveIqpStep(ctx, kind)) return 0;
        kind = fallBackToLp(ctx);
    }
    if (ctx->isUnconstrained) return 0;

    for (;;) {
        solveOnce(ctx, kind);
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
