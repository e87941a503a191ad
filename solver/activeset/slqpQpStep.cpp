/*
 * slqpQpStep.cpp -- the IQP path of the LP dispatcher: the SQP variant's
 * inequality-constrained QP built from the current LP (its columns, rows,
 * bounds and objective, plus the KKT Hessian block), solved by the nested
 * QP, its answer left in the LP result fields, and the descent test that
 * decides whether the QP step is the step of the iteration.
 */
#include <algorithm>
#include <cmath>

#include "activeset/slqpMerit.h"
#include "activeset/slqpQp.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "state/slqpState.h"

namespace {

constexpr double kFeasibilityBox = 1000.0;
constexpr double kExtraDiagonal = 1e-8;

uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

/* The child's return code in the LP layer's status coding: a feasible end
 * (optimal, or short of the tolerances) is an answer; a limit, an
 * infeasible or unbounded QP, or a failure is not. */
int32_t lpStatusOfChild(int rc)
{
    if (rc == 0 || (rc <= -100 && rc >= -199)) return SLQP_LP_OPTIMAL;
    if (rc <= -200 && rc >= -299) return SLQP_LP_INFEASIBLE;
    if (rc == -300 || rc == -301) return SLQP_LP_UNBOUNDED_CLP;
    if (rc <= -400 && rc >= -499) return SLQP_LP_LIMIT;
    return SLQP_LP_ERROR;
}

} // namespace

int slqpSolveIqpStep(ZLV_context *ctx, int)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n, cols = s.slqpNumLpCols, rows = s.slqpNumLpRows;
    const bool feasibility = s.slqpLpPhase == 2;

    /* 1: the column bounds, the step columns boxed in the feasibility phase. */
    ZlvScopedDoubles bounds;
    allocDoubleArray(ctx, &bounds.p, atLeastOne(2 * static_cast<int64_t>(cols)));
    double *lo = bounds.p, *up = bounds.p + cols;
    for (int32_t j = 0; j < cols; ++j) {
        lo[j] = s.slqpLpColLo[j];
        up[j] = s.slqpLpColUp[j];
        if (feasibility && j < n) {
            lo[j] = std::clamp(lo[j], -kFeasibilityBox, kFeasibilityBox);
            up[j] = std::clamp(up[j], -kFeasibilityBox, kFeasibilityBox);
        }
    }

    /* 2: the Hessian of the Lagrangian as the main loop assembled it (the
     * KKT Hessian block, 0-based), one small diagonal entry per elastic
     * column. Without a stored Hessian the child asks for products. */
    const int mode = ctx->hessoptInUse;
    const bool matrix = !feasibility && (mode == 1 || mode == 2 || mode == 3 || mode == 7) &&
                        s.slqpKktHessOnly && s.slqpKktBase == 0 && s.slqpKktVals != nullptr;
    const int64_t base = matrix ? s.slqpKktHessNnz : 0;
    const int64_t nnzH = matrix ? base + (cols - n) : 0;
    s.slqpQpHessBaseNnz = base;
    ZlvScopedInts hIdx;
    ZlvScopedDoubles hVal;
    allocIntArray(ctx, &hIdx.p, atLeastOne(2 * nnzH));
    allocDoubleArray(ctx, &hVal.p, atLeastOne(nnzH));
    if (matrix)
        slqpQpHessian(ctx, 1, n, base, s.slqpKktRowIdx, s.slqpKktColIdx, nullptr, s.slqpKktVals, cols, nnzH, hIdx.p,
                      hIdx.p + nnzH, nullptr, hVal.p);

    /* 3: the QP from the zero step. */
    for (int32_t j = 0; j < cols; ++j) s.slqpLpX[j] = 0.0;
    int32_t iters = 0;
    const int rc = slqpSolveQP(ctx, SLQP_QP_CHILD, cols, s.slqpLpObj, lo, up, rows, s.slqpLpRowLo, s.slqpLpRowUp,
                               s.slqpLpNnz, s.slqpLpColIndex, s.slqpLpRowIndex, s.slqpLpValues, nnzH, hIdx.p,
                               hIdx.p + nnzH, hVal.p, s.slqpBasisStatus, &iters, s.slqpLpX, s.slqpLpRowDuals,
                               s.slqpLpRedCosts);
    s.slqpIqpStatus = rc;
    s.slqpLpStatus = lpStatusOfChild(rc);
    s.slqpLpIters = iters;
    double gd = 0.0;
    for (int32_t j = 0; j < cols; ++j) gd += s.slqpLpObj[j] * s.slqpLpX[j];
    s.slqpLpObjValue = gd;
    s.numIqpSubproblems++;
    s.numIqpIters += iters;
    s.slqpNumIqpSolves++;
    ctx->slqpDebug.totalIqpSubproblems = s.numIqpSubproblems;
    ctx->slqpDebug.totalIqpIters = s.numIqpIters;

    /* 4 - 5: the descent test. A QP without an answer gives no step to
     * test: the LP takes over as for an ascent direction. */
    if (s.slqpMisqpMode) return 1;
    if (s.slqpLpStatus != SLQP_LP_OPTIMAL) return 0;
    if (feasibility) return 1;
    const double slope = slqpMeritSlope(ctx, s.slqpLpX, s.slqpLinConWork, ctx->stepRadius);
    return slope < 0.0 ? 1 : 0;
}
