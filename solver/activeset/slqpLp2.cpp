/*
 * slqpLp2.cpp -- two auxiliary LPs built from scratch at each use:
 *
 * the multiplier LP: constraint and bound multipliers s that satisfy the
 * stationarity rows  sum_i J(i,j) s_i +- s_(m+j) + p_j - q_j = g_j  as
 * closely as possible in the L1 norm, with inactive inequality rows and
 * bounds penalised by their slack (complementarity); the multipliers are
 * taken only from an optimal solve, so a failed LP leaves the method's
 * multipliers and bound sides as they were;
 *
 * the LP projection: the step d closest in the L1 norm to a target step
 * that keeps the working-set bounds and does not increase the violation
 * of the linearised rows.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "activeset/slqpLp.h"
#include "activeset/slqpLpOutside.h"
#include "activeset/slqpLpSupport.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "lpsolver/clpBridge.h"
#include "state/slqpState.h"

using namespace zlvclp;

namespace {

// Both uses of this result, building the bound's column and reading its multiplier back, must see
// the same side, because the side fixes the sign of the column's matrix entry.
struct BoundSide {
    int32_t side;     /* -2 fixed, -1 lower, 1 upper, 0 none */
    double distance;  /* objective of the bound's column */
};

/* The bound of variable j the multiplier LP prices: the nearer finite one. */
BoundSide boundSide(const ZLV_context *ctx, int32_t j, double x)
{
    // A bound at or beyond bndrange counts as absent.
    const double lo = ctx->pre_xLoBnds[j], up = ctx->pre_xUpBnds[j];
    const bool hasLo = lo > -ctx->bndrange, hasUp = up < ctx->bndrange;
    if (hasLo && hasUp) {
        if (ctx->pre_xBndClass[j] == 4) return {-2, 0.0};
        // A tie goes to the lower bound. With lo = 0, up = 10 and x = 3 the distances are 3 and 7,
        // so the result is {-1, 3}. The clip at zero matters when x lies outside its bound: a
        // negative cost would reward a larger multiplier, and below -1 it would outweigh the unit
        // cost of the residual column that can cancel it, leaving the LP unbounded.
        if (x - lo <= up - x) return {-1, std::max(x - lo, 0.0)};
        return {1, std::max(up - x, 0.0)};
    }
    if (hasLo) return {-1, std::max(x - lo, 0.0)};
    if (hasUp) return {1, std::max(up - x, 0.0)};
    return {0, 0.0};
}

/* Entries of constraint column i: the row's entries of the row-form
 * Jacobian; a complementarity row's two entries are not in the row counts. */
int64_t constraintColumnCount(const ZLV_context *ctx, int32_t i)
{
    const ZLV_slqp_state &s = ctx->slqp;
    // The complementarity rows are the last numCompCons rows: with 7 rows and 2 of them, rows 5
    // and 6. The count must equal the entries stored for the row, since the fill pass would
    // otherwise run into the next column.
    return i >= s.slqpNumRows - ctx->numCompCons ? 2 : s.slqpJacRowCounts[i];
}

// Lays out the transposed problem: LP rows are variables, LP columns are the m constraint
// multipliers, then n bound multipliers, then n positive and n negative residuals. The LP is
// feasible by construction, because zero multipliers leave each gradient entry to its residual
// pair: g = -4 is met by minus = 4. No cost is negative and each column that may go below zero
// costs nothing, so the objective cannot fall below zero.
void buildMultiplierLp(ZLV_context *ctx, int32_t *cols, int64_t *nnz)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    const int32_t m = s.slqpNumRows;
    const int32_t N2 = m + 3 * n;
    // Clp takes DBL_MAX as infinity; the other solvers are given 1e20.
    const double inf = ctx->act_lpsolver == 1 ? DBL_MAX : 1e20;
    double *obj = s.slqpLpObj, *lo = s.slqpLpColLo, *up = s.slqpLpColUp;
    int64_t *start = s.slqpLpColStarts;

    /* Column starts: constraint columns by their entries, one entry each
     * for the others. */
    start[0] = 0;
    for (int32_t i = 0; i < m; ++i) {
        // With m = 2, n = 3 and row counts 2 and 1, the starts run 0, 2, 3, 4 and so on up to 12,
        // for 11 columns.
        start[i + 1] = start[i] + constraintColumnCount(ctx, i);
        s.slqpLpColCursor[i] = start[i];
    }
    for (int32_t k = m; k < N2; ++k) start[k + 1] = start[k] + 1;
    *cols = N2;
    *nnz = start[N2];

    /* Constraint columns: the Jacobian rows, placed through per-column
     * fill counters so that each column keeps the coordinate order. */
    for (int32_t i = 0; i < m; ++i) {
        s.slqpColWork[i] = 0;
        const bool eq = i < ctx->numEqCons;
        // An equality multiplier is free in sign and costs nothing. An inequality pays its current
        // slack per unit of multiplier, and a violated one pays zero instead of a negative price.
        obj[i] = eq ? 0.0 : std::max(s.slqpConValues[i], 0.0);
        lo[i] = eq ? -inf : 0.0;
        up[i] = inf;
    }
    // The Jacobian's starts and indices are one-based, so the entry count is the last start less
    // one.
    const int64_t stored = n > 0 ? s.slqpJacColStarts[n] - 1 : 0;
    for (int64_t e = 0; e < stored; ++e) {
        const int32_t i = s.slqpJacRowsOne[e] - 1;
        // A Jacobian row becomes a column here: the entry at one-based row 2, column 3 lands in LP
        // column 1, LP row 2.
        const int64_t pos = s.slqpLpColCursor[i] + s.slqpColWork[i]++;
        s.slqpLpRowIndex[pos] = s.slqpJacColsOne[e] - 1;
        s.slqpLpValues[pos] = s.slqpJacValues[e];
    }
    for (int32_t j = 0; j < n; ++j) {
        const BoundSide b = boundSide(ctx, j, s.slqpX[j]);
        const int32_t bound = m + j, plus = m + n + j, minus = m + 2 * n + j;
        obj[bound] = b.distance;
        // A fixed variable's multiplier may take either sign. For a variable without a finite
        // bound both limits are 0, which pins the column, so its matrix entry has no effect.
        lo[bound] = b.side == -2 ? -inf : 0.0;
        up[bound] = b.side == 0 ? 0.0 : inf;
        s.slqpLpRowIndex[start[bound]] = j;
        s.slqpLpValues[start[bound]] = b.side < 0 ? 1.0 : -1.0;
        obj[plus] = obj[minus] = 1.0;
        lo[plus] = lo[minus] = 0.0;
        up[plus] = up[minus] = inf;
        s.slqpLpRowIndex[start[plus]] = j;
        s.slqpLpValues[start[plus]] = 1.0;
        s.slqpLpRowIndex[start[minus]] = j;
        s.slqpLpValues[start[minus]] = -1.0;
        // Equal limits make the row an equality; whatever the multipliers cannot match goes into
        // the plus and minus columns at cost 1 per unit.
        s.slqpLpRowLo[j] = s.slqpLpRowUp[j] = ctx->pre_objGrad[j];
    }
}

} // namespace

// Splits an LP solution into slqpLambda, constraints first and bounds from m on, and records each
// variable's side in slqpBoundWorkSet. The sides are worked out again from slqpX, so x must not
// change between building the LP and this call.
void slqpLp2Multipliers(ZLV_context *ctx, const double *sol)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    const int32_t m = s.slqpNumRows;
    for (int32_t i = 0; i < m; ++i) {
        double value = sol[i];
        // Equality multipliers keep their sign. For inequalities only values below -opttol are
        // reset; a smaller negative value is stored as it is.
        if (i >= ctx->numEqCons && value < -ctx->opttol) {
            if (ctx->debug == 1) printMessage(ctx, "Negative lambda constraint!, lambdaCon[%d]=%e\n", i, value);
            value = 0.0;
        }
        s.slqpLambda[i] = value;
    }
    for (int32_t j = 0; j < n; ++j) {
        const BoundSide b = boundSide(ctx, j, s.slqpX[j]);
        s.slqpBoundWorkSet[j] = b.side;
        // The stored value of an upper bound's multiplier is not negated; its direction is found
        // in slqpBoundWorkSet.
        double value = ctx->pre_xBndClass[j] != 0 ? sol[m + j] : 0.0;
        if (b.side != 2 && b.side != -2 && value < -ctx->opttol) {
            if (ctx->debug == 1) printMessage(ctx, "Negative lambda bound!, lambdaBound[%d]=%e\n", j, value);
            value = 0.0;
        }
        s.slqpLambda[m + j] = value;
    }
}

namespace {

void lpDebugLine(const ZLV_context *ctx, const char *text)
{
    if (ctx->outlev <= 0) return;
    if (FILE *f = slqpDebugLpFile(ctx)) {
        fputs(text, f);
        fflush(f);
    }
}

void lpDebugStatus(const ZLV_context *ctx, bool projection, int status)
{
    if (ctx->outlev <= 0) return;
    if (FILE *f = slqpDebugLpFile(ctx)) {
        if (projection) fprintf(f, "Error in LP projection solve: status=%d\n", status);
        else fprintf(f, "Error in LP2 solve: status=%d\n", status);
        fflush(f);
    }
}

// A limit set by the user wins. Otherwise it is twice the larger dimension but at least 100: 30
// columns give 100, 800 give 1600. The 64-bit arithmetic keeps the doubling from overflowing
// before the cap.
int32_t auxIterationLimit(const ZLV_context *ctx, int64_t cols, int64_t rows)
{
    if (ctx->slqp.lpMaxIters >= 1) return ctx->slqp.lpMaxIters;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(100, 2 * std::max(cols, rows)), INT32_MAX));
}

} // namespace

// slqpLpObj has two roles here: it carries the costs into the solve and the solution out of it.
// The costs are therefore gone afterwards, and each call builds the LP anew.
void slqpSolveLP2(ZLV_context *ctx, double *rangeWork)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    int32_t cols = 0;
    int64_t nnz = 0;
    if (ctx->act_lpsolver < 1 || ctx->act_lpsolver > 3) slqpLpSolverUnavailable(ctx);
    buildMultiplierLp(ctx, &cols, &nnz);
    // The row count passed is n, since this LP has one row per variable.
    slqpLpCleanUp(cols, n, s.slqpLpObj, s.slqpLpValues, nnz, s.slqpLpColLo, s.slqpLpColUp, s.slqpLpRowLo,
                  s.slqpLpRowUp);
    if (ctx->act_lpsolver == 2 || ctx->act_lpsolver == 3) {
        /* The range values serve the first library only. Only a solution the
         * library calls optimal gives multipliers. */
        const bool solved =
            ctx->act_lpsolver == 2 ? slqpSolveLP2cplex(ctx, cols, rangeWork) : slqpSolveLP2quarvo(ctx, cols);
        if (solved) slqpLp2Multipliers(ctx, s.slqpLpObj);
        return;
    }

    ZlvScopedInts starts;
    slqpLpInt32Starts(ctx, s.slqpLpColStarts, cols, starts);
    // The model object is kept in the context between calls, but the full load below replaces its
    // contents each time.
    Clp_Simplex *lp = ctx->slqpClpLp2;
    if (lp == nullptr) {
        lp = ctx->slqpClpLp2 = Clp_newModel();
        if (lp == nullptr) slqpLpOutOfMemory(ctx);
    }
    Clp_setLogLevel(lp, -1);
    Clp_setMaximumIterations(lp, auxIterationLimit(ctx, cols, n));
    Clp_setPrimalTolerance(lp, 1e-10);
    Clp_setDualTolerance(lp, 1e-10);
    Clp_setMaximumSeconds(lp, slqpLpTimeLimit(ctx));
    const int load = Clp_loadProblem(lp, cols, n, starts.p, s.slqpLpRowIndex, s.slqpLpValues, s.slqpLpColLo,
                                     s.slqpLpColUp, s.slqpLpObj, s.slqpLpRowLo, s.slqpLpRowUp);
    if (load != 0) slqpLpLoadFailed(ctx, load);
    const int rc = ctx->act_lpalg == 1 ? Clp_initialPrimalSolve(lp) : Clp_initialDualSolve(lp);
    if (rc == kClpOutOfMemory) slqpLpOutOfMemory(ctx);
    if (rc == kClpException) {
        // After an exception the model is discarded and the context gets a fresh one, so the next
        // call does not meet a deleted pointer.
        Clp_deleteModel(lp);
        ctx->slqpClpLp2 = Clp_newModel();
        if (ctx->slqpClpLp2 == nullptr) slqpLpOutOfMemory(ctx);
        // This is the flag slqpBuildLp raises when the main LP has to be loaded whole.
        s.slqpLpReload = 1;
        for (int32_t k = 0; k < cols; ++k) s.slqpLpObj[k] = 0.0;
        lpDebugLine(ctx, "ERROR: Exception in LP2 solve.\n");
        return;
    }
    const double *sol = Clp_primalColumnSolution(lp);
    // The copy comes before the status check, so slqpLpObj holds the solver's last point even when
    // the multipliers are not taken from it.
    for (int32_t k = 0; k < cols; ++k) s.slqpLpObj[k] = sol[k];
    const int status = Clp_status(lp);
    if (status != 0) {
        /* No optimal multipliers: the method keeps the ones it has. */
        lpDebugStatus(ctx, false, status);
        return;
    }
    slqpLp2Multipliers(ctx, s.slqpLpObj);
}

// Uses 3n columns: the step, its excess and its shortfall against the target. Row m + j reads d_j
// - excess + shortfall = t_j, so the unit costs add up to the L1 distance. With t_j = 5 and d_j
// held to 3, the shortfall is 2. Returns 0 with the step in d, or -1 with d all zero.
int slqpSolveLPprojection(ZLV_context *ctx, const double *xb, const double *r, const double *t, double *d)
{
    const ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    const int32_t m = s.slqpNumRows;
    const int32_t cols = 3 * n;
    const int32_t rows = m + n;
    // The projection runs on Clp whatever act_lpsolver says, hence Clp's infinity.
    const double inf = DBL_MAX;
    const double range = ctx->bndrange;

    ZlvScopedLongs start;
    ZlvScopedInts rowIndex;
    ZlvScopedDoubles values, obj, colLo, colUp, rowLo, rowUp;
    allocInt64Array(ctx, &start.p, static_cast<uint64_t>(cols) + 1);
    const int64_t stored = n > 0 ? s.slqpJacColStarts[n] - 1 : 0;
    // Besides the Jacobian entries, each of the 3n columns has exactly one entry in the target
    // rows.
    const uint64_t nnz = static_cast<uint64_t>(stored + cols);
    allocIntArray(ctx, &rowIndex.p, nnz > 0 ? nnz : 1);
    allocDoubleArray(ctx, &values.p, nnz > 0 ? nnz : 1);
    allocDoubleArray(ctx, &obj.p, static_cast<uint64_t>(cols > 0 ? cols : 1));
    allocDoubleArray(ctx, &colLo.p, static_cast<uint64_t>(cols > 0 ? cols : 1));
    allocDoubleArray(ctx, &colUp.p, static_cast<uint64_t>(cols > 0 ? cols : 1));
    allocDoubleArray(ctx, &rowLo.p, static_cast<uint64_t>(rows > 0 ? rows : 1));
    allocDoubleArray(ctx, &rowUp.p, static_cast<uint64_t>(rows > 0 ? rows : 1));

    start.p[0] = 0;
    // The counts must agree with slqpJacColStarts, which drives the fill loop below; the extra 1
    // leaves room for the target row's entry.
    for (int32_t j = 0; j < n; ++j) start.p[j + 1] = start.p[j] + s.slqpJacColCounts[j] + 1;
    for (int32_t k = n; k < cols; ++k) start.p[k + 1] = start.p[k] + 1;
    for (int32_t j = 0; j < n; ++j) {
        /* The step column: its Jacobian entries, then +1 in row m + j. */
        int64_t pos = start.p[j];
        for (int64_t e = s.slqpJacColStarts[j] - 1; e < s.slqpJacColStarts[j + 1] - 1; ++e, ++pos) {
            rowIndex.p[pos] = s.slqpJacRowsOne[e] - 1;
            values.p[pos] = s.slqpJacValues[e];
        }
        rowIndex.p[pos] = m + j;
        values.p[pos] = 1.0;
        const double lo = ctx->pre_xLoBnds[j], up = ctx->pre_xUpBnds[j];
        const int32_t side = s.slqpBoundWorkSet[j];
        obj.p[j] = 0.0;
        // Equal limits force the step to land exactly on the working-set bound: lo = 0 and xb =
        // 0.4 give d = -0.4. A fixed variable, side -2, takes the lower branch.
        if (side < 0) {
            colLo.p[j] = colUp.p[j] = lo - xb[j];
        } else if (side > 0) {
            colLo.p[j] = colUp.p[j] = up - xb[j];
        } else {
            colLo.p[j] = lo <= -range ? -inf : lo - xb[j];
            colUp.p[j] = up >= range ? inf : up - xb[j];
        }
        const int32_t excess = n + j, shortfall = 2 * n + j;
        rowIndex.p[start.p[excess]] = m + j;
        values.p[start.p[excess]] = -1.0;
        rowIndex.p[start.p[shortfall]] = m + j;
        values.p[start.p[shortfall]] = 1.0;
        obj.p[excess] = obj.p[shortfall] = 1.0;
        colLo.p[excess] = colLo.p[shortfall] = 0.0;
        colUp.p[excess] = colUp.p[shortfall] = inf;
        rowLo.p[m + j] = rowUp.p[m + j] = t[j];
    }
    for (int32_t i = 0; i < m; ++i) {
        if (i < ctx->numEqCons) {
            // Keeps r + Jd within [-|r|, |r|]: r = 2 gives row limits [-4, 0], r = -3 gives [0,
            // 6]. A residual of zero must stay zero.
            rowLo.p[i] = -r[i] - std::fabs(r[i]);
            rowUp.p[i] = std::fabs(r[i]) - r[i];
        } else {
            // A satisfied inequality may use up its slack and no more, so r = 5 allows Jd down to
            // -5. A violated one, r = -3, needs Jd >= 0.
            rowLo.p[i] = std::min(r[i], 0.0) - r[i];
            rowUp.p[i] = inf;
        }
    }

    ZlvScopedInts starts;
    slqpLpInt32Starts(ctx, start.p, cols, starts);
    // Deletes the temporary model on every return below, the early ones included.
    struct ModelGuard {
        Clp_Simplex *lp;
        ~ModelGuard() { Clp_deleteModel(lp); }
    } model{Clp_newModel()};
    if (model.lp == nullptr) slqpLpOutOfMemory(ctx);
    Clp_setLogLevel(model.lp, -1);
    Clp_setMaximumIterations(model.lp, auxIterationLimit(ctx, cols, rows));
    Clp_setPrimalTolerance(model.lp, 1e-8);
    Clp_setDualTolerance(model.lp, 1e-8);
    Clp_setMaximumSeconds(model.lp, slqpLpTimeLimit(ctx));
    const int load = Clp_loadProblem(model.lp, cols, rows, starts.p, rowIndex.p, values.p, colLo.p, colUp.p, obj.p,
                                     rowLo.p, rowUp.p);
    if (load != 0) slqpLpLoadFailed(ctx, load);
    const int rc = ctx->act_lpalg == 1 ? Clp_initialPrimalSolve(model.lp) : Clp_initialDualSolve(model.lp);
    if (rc == kClpOutOfMemory) slqpLpOutOfMemory(ctx);
    // Cleared before the outcome is looked at, so both failure returns leave a zero step.
    for (int32_t j = 0; j < n; ++j) d[j] = 0.0;
    if (rc == kClpException) {
        ctx->slqp.slqpLpReload = 1;
        lpDebugLine(ctx, "ERROR: Exception in LP projection solve.\n");
        return -1;
    }
    const int status = Clp_status(model.lp);
    // Stopping at an iteration or time limit also counts as failure; the unfinished point is not
    // used.
    if (status != 0) {
        lpDebugStatus(ctx, true, status);
        return -1;
    }
    const double *sol = Clp_primalColumnSolution(model.lp);
    for (int32_t j = 0; j < n; ++j) d[j] = sol[j];
    return 0;
}
