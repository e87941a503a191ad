/*
 * slqpLpBuild.cpp -- the LP subproblem of an iteration: its elastic form in
 * the three penalty modes, the column bounds (trust box and the shifted
 * variable bounds), the row bounds, the objective, and the column-major
 * matrix produced from the row-form Jacobian by counting, prefix sums and
 * one placement pass.
 */
#include <algorithm>
#include <cfloat>

#include "lpsolver/clpBridge.h"
#include "activeset/slqpLp.h"
#include "activeset/slqpLpOutside.h"
#include "activeset/slqpLpSupport.h"
#include "activeset/slqpPending.h"
#include "activeset/slqpWorkingSet.h"
#include "state/slqpState.h"
#include "context/zlvOutput.h"

namespace {

double lpInfinity(int32_t lpSolver)
{
    return lpSolver == 1 ? DBL_MAX : 1e20;
}

bool rowPenalized(const ZLV_context *ctx, int32_t mode, int32_t r)
{
    return mode == 1 || (mode == 2 && slqpRowPenalizedInMode2(ctx, r));
}

/* The elastic entries in column order: p (-1) of each penalised equality
 * row, q (+1) of the same rows, t (+1) of each penalised inequality row. */
template <class Visit>
void forEachElasticEntry(const ZLV_context *ctx, int32_t mode, Visit visit)
{
    if (mode != 1 && mode != 2) return;
    const int32_t mE = ctx->numEqCons;
    const int32_t rows = ctx->slqp.slqpNumRows;
    int32_t col = ctx->pre_n;
    for (int32_t i = 0; i < mE; ++i)
        if (rowPenalized(ctx, mode, i)) visit(col++, i, -1.0);
    for (int32_t i = 0; i < mE; ++i)
        if (rowPenalized(ctx, mode, i)) visit(col++, i, 1.0);
    for (int32_t i = mE; i < rows; ++i)
        if (rowPenalized(ctx, mode, i)) visit(col++, i, 1.0);
}

/* Positions of the Jacobian entries walk the same cursors in the
 * structure and in the values pass. */
template <class Place>
void forEachJacobianEntry(ZLV_context *ctx, Place place)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    for (int32_t j = 0; j < n; ++j) s.slqpLpColCursor[j] = 0;
    const int64_t stored = n > 0 ? s.slqpJacColStarts[n] - 1 : 0;
    for (int64_t e = 0; e < stored; ++e) {
        const int32_t j = s.slqpJacColsOne[e] - 1;
        const int64_t pos = s.slqpLpColStarts[j] + s.slqpLpColCursor[j]++;
        place(pos, e, j);
    }
}

void setPenalizedCounts(ZLV_context *ctx, int32_t mode)
{
    ZLV_slqp_state &s = ctx->slqp;
    slqpPenalizedCounts(ctx, mode, &s.slqpNumPenalizedEq, &s.slqpNumPenalizedIneq);
    const int32_t elastic = 2 * s.slqpNumPenalizedEq + s.slqpNumPenalizedIneq;
    s.slqpNumLpCols = ctx->pre_n + elastic;
    s.slqpLpNnz = s.slqpJacNnz + elastic;
}

void rowBounds(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const bool builtIn = ctx->act_lpsolver == 1;
    const double inf = lpInfinity(ctx->act_lpsolver);
    s.slqpLpClampedRows = 0;
    for (int32_t i = 0; i < s.slqpNumRows; ++i) {
        double lo = -s.slqpConValues[i];
        if (builtIn && lo < -kSlqpClpClamp) {
            lo = -kSlqpClpClamp;
            s.slqpLpClampedRows++;
        }
        s.slqpLpRowLo[i] = lo;
        s.slqpLpRowUp[i] = i < ctx->numEqCons ? lo : inf;
    }
}

} // namespace

int slqpRowPenalizedInMode2(const ZLV_context *ctx, int32_t r)
{
    const int32_t con = ctx->slqp.slqpRowCon[r];
    if (con < 0) return 1; /* complementarity rows are always penalised */
    const int32_t type = ctx->pre_conType != nullptr ? ctx->pre_conType[con] : 1;
    return type == 1 || type == -1 ? 0 : 1;
}

void slqpResetLpStart(ZLV_context *ctx, int32_t rows, int32_t cols, int32_t *status, double *rowDuals)
{
    const int64_t count = static_cast<int64_t>(cols) + ctx->slqp.slqpNumRows;
    for (int64_t k = 0; k < count; ++k) status[k] = 0;
    for (int32_t i = 0; i <= rows; ++i) rowDuals[i] = 0.0;
}

void slqpLpColumnBounds(ZLV_context *ctx, int32_t n, const double *x, double r, double *lo, double *up,
                        int32_t lpSolver, int32_t mode, int32_t iqpFlag)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpLpClampedCols = 0;
    const double inf = lpInfinity(lpSolver);
    const bool misqp = s.slqpMisqpMode != 0;
    const bool noBox = ctx->isLP || (iqpFlag && !misqp);
    for (int32_t j = 0; j < n; ++j) {
        const double l = ctx->pre_xLoBnds[j] - x[j];
        const double u = ctx->pre_xUpBnds[j] - x[j];
        double a, b;
        if (noBox) {
            const int32_t cls = ctx->pre_xBndClass[j];
            a = (cls == 1 || cls == 3 || cls == 4) ? l : -inf;
            b = (cls == 2 || cls == 3 || cls == 4) ? u : inf;
        } else {
            double rho = r;
            if (iqpFlag && misqp) {
                const int32_t type = ctx->pre_xType != nullptr ? ctx->pre_xType[j] : 0;
                rho = (type == 1 || type == 2) ? s.slqpIntTrustRadius : s.slqpTrustRadius;
            }
            a = std::max(-rho, l);
            b = std::min(rho, u);
            if (lpSolver == 1) {
                /* The column the method meant: the box of the clamped radius
                 * met with the shifted bounds as they are. When the clamp
                 * gives another column, a variable bound beyond 9.99e14 was
                 * moved, and the LP no longer says what the problem says. */
                const double box = std::min(rho, kSlqpClpClamp);
                const double meantLo = std::max(-box, l);
                const double meantUp = std::max(meantLo, std::min(box, u));
                a = std::clamp(a, -kSlqpClpClamp, kSlqpClpClamp);
                b = std::clamp(b, -kSlqpClpClamp, kSlqpClpClamp);
                if (a != meantLo || std::max(a, b) != meantUp) s.slqpLpClampedCols++;
            }
        }
        lo[j] = a;
        up[j] = std::max(a, b);
    }
    if (mode == 1 || mode == 2) {
        for (int32_t j = n; j < s.slqpNumLpCols; ++j) {
            lo[j] = 0.0;
            up[j] = inf;
        }
    }
}

void slqpLpMatrixStructure(ZLV_context *ctx, int32_t mode)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    const int32_t cols = s.slqpNumLpCols;
    for (int32_t j = 0; j < cols; ++j) s.slqpLpColCounts[j] = j < n ? s.slqpJacColCounts[j] : 1;
    s.slqpLpColStarts[0] = 0;
    for (int32_t j = 0; j < cols; ++j) s.slqpLpColStarts[j + 1] = s.slqpLpColStarts[j] + s.slqpLpColCounts[j];
    forEachJacobianEntry(ctx, [&](int64_t pos, int64_t e, int32_t j) {
        s.slqpLpRowIndex[pos] = s.slqpJacRowsOne[e] - 1;
        s.slqpLpColIndex[pos] = j;
    });
    forEachElasticEntry(ctx, mode, [&](int32_t col, int32_t row, double) {
        s.slqpLpColCursor[col] = 1;
        s.slqpLpRowIndex[s.slqpLpColStarts[col]] = row;
        s.slqpLpColIndex[s.slqpLpColStarts[col]] = col;
    });
}

void slqpLpMatrixValues(ZLV_context *ctx, int32_t mode)
{
    ZLV_slqp_state &s = ctx->slqp;
    forEachJacobianEntry(ctx, [&](int64_t pos, int64_t e, int32_t) { s.slqpLpValues[pos] = s.slqpJacValues[e]; });
    forEachElasticEntry(ctx, mode,
                        [&](int32_t col, int32_t, double value) { s.slqpLpValues[s.slqpLpColStarts[col]] = value; });
}

void slqpBuildLp(ZLV_context *ctx, int32_t mode)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    /* Another mode is another column layout: the model must be loaded
     * whole, not updated. */
    if (mode != s.slqpLpPenaltyMode) s.slqpLpReload = 1;
    s.slqpLpPenaltyMode = mode;
    setPenalizedCounts(ctx, mode);

    s.slqpSteerSolves = 0;
    s.slqpLpSolveCount = 0;
    s.slqpNumIqpSolves = 0;
    s.slqpLpSolveInIter = 1;
    s.slqpTauPlp = 1.0;
    s.slqpMaxInfeasDecrease = 1e20;
    s.slqpSteerCase = 0;
    s.slqpLpPhase = 1;
    s.slqpLpNoInfeasProgress = 0;
    s.slqpIqpStatus = 0;
    s.slqpInfeasAtBuild = s.slqpInfeasCurrent;
    if (s.slqpSkipLp) return;

    slqpLpColumnBounds(ctx, n, s.slqpX, s.slqpLpTrustRadius, s.slqpLpColLo, s.slqpLpColUp, ctx->act_lpsolver, mode,
                       s.slqpIqpStep);
    rowBounds(ctx);
    for (int32_t j = 0; j < n; ++j) s.slqpLpObj[j] = s.slqpGrad[j];
    if (mode == 1 || mode == 2)
        for (int32_t j = n; j < s.slqpNumLpCols; ++j) s.slqpLpObj[j] = ctx->stepRadius;
    slqpLpMatrixStructure(ctx, mode);
    slqpLpMatrixValues(ctx, mode);
    if (ctx->crossoverActive && s.numLpSubproblems == 0) slqpWarmStartBasis(ctx);
    s.slqpParamActive = s.slqpParametric ? 1 : 0;
}

int slqpStopPenalizingLinear(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    s.slqpLpPenaltyMode = 2;
    if (FILE *f = slqpDebugSummaryFile(ctx)) fputs("Switch to no longer penalize linear constraints!\n", f);
    setPenalizedCounts(ctx, 2);
    slqpLpMatrixStructure(ctx, 2);
    if (s.slqpLpReload) return 0;
    if (ctx->act_lpsolver == 1) {
        s.slqpLpReload = 1;
        zlvclp::Clp_deleteModel(ctx->slqpClpLp);
        ctx->slqpClpLp = zlvclp::Clp_newModel();
        if (ctx->slqpClpLp != nullptr) return 0;
        if (FILE *f = slqpDebugSummaryFile(ctx); f != nullptr && ctx->outlev > 0)
            fputs("\nCould not create CLP model.\n", f);
    } else if (ctx->act_lpsolver == 2 || ctx->act_lpsolver == 3) {
        /* The outside model loses the elastic columns of the linear rows in
         * place; the next solve updates the rest by its kind. */
        const int rc = ctx->act_lpsolver == 2 ? slqpCplexDropLinearElastics(ctx) : slqpQuarvoDropLinearElastics(ctx);
        if (rc == 0) return 0;
    } else {
        return 0;
    }
    ctx->returnCode = ZLV_RC_LP_SOLVER_ERR;
    ctx->solveState = ZLV_STATE_FINISHED;
    return -1;
}
