/*
 * slqpLpClp.cpp -- the LP subproblem on the built-in LP solver: clean-up,
 * limits, load or update of the model by update kind, solve, and the
 * results in the solver-neutral form (status codes and simplex statuses
 * of slqpState.h).
 *
 * The model lives for the whole run so that updates restart the simplex
 * method from the last basis; only kind 0 loads the whole LP. An exception
 * inside a solve costs the model: a fresh empty one takes its place and
 * the next solve loads the whole LP again. So does every failure that ends
 * the run (a failed load or change, memory running out inside a solve), so
 * that no half-updated model outlives it.
 */
#include <algorithm>
#include <cmath>

#include "activeset/slqpLp.h"
#include "activeset/slqpLpSupport.h"
#include "context/zlvDebugRows.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "lpsolver/clpBridge.h"
#include "state/slqpState.h"

using namespace zlvclp;

namespace {

constexpr double kTiny = 5e-16;

/* Clp's basis statuses. */
enum { kClpFree = 0, kClpBasic = 1, kClpAtUpper = 2, kClpAtLower = 3, kClpSuperbasic = 4, kClpFixed = 5 };

void zeroTiny(double *v, int64_t count)
{
    for (int64_t k = 0; k < count; ++k)
        if (std::fabs(v[k]) < kTiny) v[k] = 0.0;
}

void repairBounds(double *lo, double *up, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        if (std::fabs(lo[k]) < kTiny) lo[k] = 0.0;
        if (std::fabs(up[k]) < kTiny) up[k] = 0.0;
        up[k] = std::max(lo[k], up[k]);
    }
}

/* Rows added to the model since its last solve on a warm restart: the new
 * rows' entries are the internal Jacobian's entries from the model's
 * element count on, grouped by row in increasing row order from row g. */
struct AddedRows {
    int32_t first = 0; /* g: rows already in the model */
    int32_t count = 0; /* f */
    int64_t entry = 0; /* e: first entry of the new rows */
    ZlvScopedInts starts;
};

/* false when the entries are not grouped that way: the rows cannot be
 * added and the caller loads the whole LP instead. */
bool prepareAddedRows(ZLV_context *ctx, Clp_Simplex *lp, int32_t m, AddedRows &added)
{
    const int32_t g = Clp_getNumRows(lp);
    const int64_t e = Clp_getNumElements(lp);
    if (g >= m) return true;
    const int64_t last = ctx->pre_nnzJ;
    bool grouped = e <= last;
    for (int64_t k = e; k < last && grouped; ++k) {
        const int32_t row = ctx->pre_jacIndexCons[k];
        if (row < g || row >= m || (k > e && row < ctx->pre_jacIndexCons[k - 1])) grouped = false;
    }
    if (!grouped) {
        if (ctx->debug == 1) printMessage(ctx, "ERROR: Bad row value in LP subproblem!\n");
        return false;
    }
    added.first = g;
    added.count = m - g;
    added.entry = e;
    allocIntArray(ctx, &added.starts.p, static_cast<uint64_t>(added.count) + 1);
    for (int64_t k = e; k < last; ++k) added.starts.p[ctx->pre_jacIndexCons[k] - g + 1]++;
    for (int32_t r = 0; r < added.count; ++r) added.starts.p[r + 1] += added.starts.p[r];
    return true;
}

void applySettings(ZLV_context *ctx, Clp_Simplex *lp, int32_t n)
{
    Clp_setLogLevel(lp, -1);
    Clp_setMaximumIterations(lp, slqpLpIterationLimit(ctx, n));
    Clp_setMaximumSeconds(lp, slqpLpTimeLimit(ctx));
    Clp_setPrimalTolerance(lp, slqpLpPrimalTolerance(ctx));
    Clp_setDualTolerance(lp, 1e-8);
}

/* Crossover's first LP starts from the statuses of the guessed working set. */
void warmStartFromStatuses(ZLV_context *ctx, Clp_Simplex *lp, int32_t n, const int32_t *basisStatus,
                           const double *colLo, const double *colUp, double *x)
{
    for (int32_t j = 0; j < n; ++j) {
        switch (basisStatus[j]) {
        case 0:
            Clp_setColumnStatus(lp, j, kClpAtLower);
            x[j] = colLo[j];
            break;
        case 1:
            Clp_setColumnStatus(lp, j, kClpAtUpper);
            x[j] = colUp[j];
            break;
        case 3: Clp_setColumnStatus(lp, j, kClpBasic); break;
        default: break;
        }
    }
    Clp_setColSolution(lp, x);
    const int32_t rows = ctx->slqp.slqpNumRows;
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t code = basisStatus[n + i];
        if (code == 0) Clp_setRowStatus(lp, i, kClpAtLower);
        else if (code == 1) Clp_setRowStatus(lp, i, kClpAtUpper);
        else if (code == 3) Clp_setRowStatus(lp, i, kClpBasic);
    }
}

int32_t mapStatus(int clpStatus)
{
    switch (clpStatus) {
    case 0: return SLQP_LP_OPTIMAL;
    case 1: return SLQP_LP_INFEASIBLE;
    case 2: return SLQP_LP_UNBOUNDED_CLP;
    case 3: return SLQP_LP_LIMIT;
    default: return SLQP_LP_ERROR;
    }
}

int32_t mapColumnStatus(int code)
{
    switch (code) {
    case kClpFree:
    case kClpBasic: return 3;
    case kClpAtUpper: return 1;
    case kClpSuperbasic: return 2;
    default: return 0; /* at lower bound, fixed */
    }
}

int32_t mapRowStatus(int code)
{
    return code == kClpFree || code == kClpBasic || code == kClpSuperbasic ? 3 : 0;
}

/* A model that a failed load, change or solve may have left half updated
 * is never used again: a fresh empty one takes its place, and the next
 * solve (also after a warm restart, which trusts a solved model) loads the
 * whole LP into it. NULL when even the fresh model cannot be made. */
void replaceSubproblemModel(ZLV_context *ctx)
{
    Clp_deleteModel(ctx->slqpClpLp);
    ctx->slqpClpLp = Clp_newModel();
    ctx->slqp.slqpLpReload = 1;
    ctx->slqp.slqpLpModelSolved = 0;
}

/* The run ends on a failed load or change; the model goes first. */
[[noreturn]] void subproblemLoadFailed(ZLV_context *ctx, int rc)
{
    replaceSubproblemModel(ctx);
    slqpLpLoadFailed(ctx, rc);
}

} // namespace

/* ---- Shared with the multiplier LP and the projection ---------------------- */

void slqpLpCleanUp(int32_t cols, int32_t rows, double *obj, double *values, int64_t nnz, double *colLo,
                   double *colUp, double *rowLo, double *rowUp)
{
    zeroTiny(obj, cols);
    zeroTiny(values, nnz);
    repairBounds(colLo, colUp, cols);
    repairBounds(rowLo, rowUp, rows);
}

void slqpLpInt32Starts(ZLV_context *ctx, const int64_t *colStarts, int32_t cols, ZlvScopedInts &starts)
{
    allocIntArray(ctx, &starts.p, static_cast<uint64_t>(cols) + 1);
    for (int32_t j = 0; j <= cols; ++j) {
        if (colStarts[j] > INT32_MAX) slqpLpOutOfMemory(ctx);
        starts.p[j] = static_cast<int32_t>(colStarts[j]);
    }
}

void slqpLpOutOfMemory(ZLV_context *ctx)
{
    printMessage(ctx, "Not enough memory (LP solver).\n");
    ctx->solveState = ZLV_STATE_FINISHED;
    zlvFail(ctx, ZLV_RC_OUT_OF_MEMORY);
}

void slqpLpLoadFailed(ZLV_context *ctx, int rc)
{
    if (rc == kClpOutOfMemory) slqpLpOutOfMemory(ctx);
    printMessage(ctx, "ERROR: Exception in LP solve.\n");
    ctx->solveState = ZLV_STATE_FINISHED;
    zlvFail(ctx, ZLV_RC_LP_SOLVER_ERR);
}

FILE *slqpDebugSummaryFile(const ZLV_context *ctx)
{
    return ctx->debug == 1 && ctx->debugAS != nullptr ? ctx->debugAS->summ : nullptr;
}

FILE *slqpDebugLpFile(const ZLV_context *ctx)
{
    return ctx->debug == 1 && ctx->debugAS != nullptr ? ctx->debugAS->lp : nullptr;
}

int32_t slqpLpIterationLimit(const ZLV_context *ctx, int32_t n)
{
    if (ctx->slqp.lpMaxIters >= 1) return ctx->slqp.lpMaxIters;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1000, 10 * static_cast<int64_t>(n)), INT32_MAX));
}

double slqpLpPrimalTolerance(const ZLV_context *ctx)
{
    return ctx->isMipNodeSolve ? std::min(ctx->act_lpfeastol, 1e-10) : ctx->act_lpfeastol;
}

double slqpLpTimeLimit(const ZLV_context *ctx)
{
    const double used = ctx->timers != nullptr ? elapsedCpuTime(ctx->timers, 0) : 0.0;
    return std::max(0.01, std::min(ctx->maxtimecpu, ctx->maxtime_real) - used);
}

void slqpLpSolverUnavailable(ZLV_context *ctx)
{
    printMessage(ctx, "ERROR: LP solver act_lpsolver=%d is not available in this build.\n", ctx->act_lpsolver);
    ctx->solveState = ZLV_STATE_FINISHED;
    zlvFail(ctx, ZLV_RC_LP_SOLVER_ERR);
}

/* ---- The back-end ------------------------------------------------------------ */

void slqpSolveLPclp(ZLV_context *ctx, int32_t n, int32_t m, int32_t, int32_t *status, double *objValue,
                    double *x, double *rowDuals, double *redCosts, int kind, double *rowLo, double *obj,
                    const int64_t *colStarts, const int32_t *rowIndex, double *values, double *colLo, double *colUp,
                    double *rowUp, int64_t nnz, int32_t *basisStatus, int32_t *iterations)
{
    ZLV_slqp_state &s = ctx->slqp;
    Clp_Simplex *lp = ctx->slqpClpLp;

    slqpLpCleanUp(n, m, obj, values, nnz, colLo, colUp, rowLo, rowUp);

    /* Rows of a warm restart whose model grew: they go in with kind 3; when
     * their entries do not come grouped by row the whole LP is loaded. */
    AddedRows added;
    if (kind == SLQP_LP_ALL_VALUES && ctx->firstSolveState == 2 && ctx->modelState > 0 &&
        !prepareAddedRows(ctx, lp, m, added))
        kind = SLQP_LP_LOAD;
    /* A model kept over a warm restart may come from a run whose LP had
     * another shape (the elastic columns of crossover or of the penalty
     * form, fewer variables or rows). Changed in place it would keep that
     * shape and answer for another LP, so only a model of this LP's shape
     * is updated; any other is loaded whole. */
    if (kind != SLQP_LP_LOAD && (Clp_getNumCols(lp) != n || Clp_getNumRows(lp) + added.count != m))
        kind = SLQP_LP_LOAD;

    ZlvScopedInts starts;
    slqpLpInt32Starts(ctx, colStarts, n, starts);

    /* A node sub-solve of the tree search attaches its stop handler. */
    if (ctx->clpSolveHook != nullptr) ctx->clpSolveHook(ctx, 0, 0, ctx->clpSolveHookData);
    applySettings(ctx, lp, n);

    switch (kind) {
    case SLQP_LP_LOAD: {
        const int rc = Clp_loadProblem(lp, n, m, starts.p, rowIndex, values, colLo, colUp, obj, rowLo, rowUp);
        if (rc != 0) subproblemLoadFailed(ctx, rc);
        if (ctx->crossoverActive) warmStartFromStatuses(ctx, lp, n, basisStatus, colLo, colUp, x);
        break;
    }
    case SLQP_LP_OBJ_BOUNDS:
        Clp_chgObjCoefficients(lp, obj);
        Clp_chgColumnLower(lp, colLo);
        Clp_chgColumnUpper(lp, colUp);
        break;
    case SLQP_LP_OBJ: Clp_chgObjCoefficients(lp, obj); break;
    default: {
        if (added.count > 0) {
            const int64_t e = added.entry;
            Clp_addRows(lp, added.count, rowLo + added.first, rowUp + added.first, added.starts.p,
                        ctx->pre_jacIndexVars + e, ctx->pre_jac + e);
            if (Clp_getNumRows(lp) != m) subproblemLoadFailed(ctx, kClpException);
        }
        Clp_chgObjCoefficients(lp, obj);
        Clp_chgRowLower(lp, rowLo);
        Clp_chgRowUpper(lp, rowUp);
        Clp_chgColumnLower(lp, colLo);
        Clp_chgColumnUpper(lp, colUp);
        const int rc = Clp_replaceMatrix(lp, n, m, starts.p, rowIndex, values);
        if (rc != 0) subproblemLoadFailed(ctx, rc);
        break;
    }
    }

    int rc;
    const bool primal = ctx->act_lpalg == 1;
    if (kind == SLQP_LP_LOAD) {
        rc = primal ? Clp_initialPrimalSolve(lp) : Clp_initialDualSolve(lp);
        /* An LP whose subproblem looks dual infeasible gets one primal
         * solve before it is called unbounded: the primal simplex from the
         * basis reached. Clp's initial solve is no second opinion here: on
         * min -d0, d0 + d1 >= -2.7, d0 >= -2, d1 >= -1.7 it stops "optimal"
         * at d0 = 0, between the bounds. */
        if (rc != kClpOutOfMemory && rc != kClpException && ctx->isLP && Clp_status(lp) == 2) {
            rc = Clp_primal(lp, 0);
            if (rc != kClpOutOfMemory && rc != kClpException && Clp_status(lp) == 2) s.slqpLpUnbounded = 1;
        }
        s.slqpLpReload = 0;
    } else {
        rc = primal ? Clp_primal(lp, 0) : Clp_dual(lp, 0);
    }

    if (rc == kClpOutOfMemory) {
        /* The simplex method stopped wherever the allocation failed. */
        replaceSubproblemModel(ctx);
        slqpLpOutOfMemory(ctx);
    }
    if (rc == kClpException) {
        replaceSubproblemModel(ctx);
        if (ctx->slqpClpLp == nullptr) slqpLpOutOfMemory(ctx);
        *status = SLQP_LP_ERROR;
        *objValue = 0.0;
        *iterations = 0;
        const int64_t count = static_cast<int64_t>(n) + s.slqpNumRows + 1;
        for (int64_t k = 0; k < count; ++k) x[k] = 0.0;
        if (FILE *f = slqpDebugLpFile(ctx); f != nullptr && ctx->outlev > 0) {
            fputs("ERROR: Exception in LP solve.\n", f);
            fflush(f);
        }
        return;
    }

    const int clpStatus = Clp_status(lp);
    *status = mapStatus(clpStatus);
    if (clpStatus == 1) {
        if (FILE *f = slqpDebugSummaryFile(ctx)) fputs("***LP subproblem is infeasible!\n", f);
    }
    if (*status != SLQP_LP_OPTIMAL && ctx->outlev > 0) {
        if (FILE *f = slqpDebugLpFile(ctx)) fprintf(f, "Error in LP solve: status=%d\n", *status);
    }
    *iterations = Clp_getIterationCount(lp);
    *objValue = Clp_objectiveValue(lp);
    const double *primalValues = Clp_primalColumnSolution(lp);
    const double *reduced = Clp_dualColumnSolution(lp);
    const double *duals = Clp_dualRowSolution(lp);
    for (int32_t j = 0; j < n; ++j) {
        x[j] = primalValues[j];
        redCosts[j] = reduced[j];
    }
    for (int32_t i = 0; i < s.slqpNumRows; ++i) rowDuals[i] = duals[i];
    for (int32_t j = 0; j < n; ++j) basisStatus[j] = mapColumnStatus(Clp_getColumnStatus(lp, j) & 7);
    for (int32_t i = 0; i < m; ++i) basisStatus[n + i] = mapRowStatus(Clp_getRowStatus(lp, i) & 7);
}
