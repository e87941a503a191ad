/*
 * slqpLpCplex.cpp -- the LP subproblem, the multiplier LP and the elastic
 * column deletion on the first outside LP library (act_lpsolver 2), every
 * call through the context's table. Parameter numbers: 1056 data checking,
 * 1030 presolve, 1020 iteration limit, 1016 feasibility and 1014
 * optimality tolerance, 1062 LP method (1 primal, 2 dual, 4 barrier).
 */
#include <stdio.h>

#include <algorithm>
#include <cstring>

#include "activeset/slqpLp.h"
#include "activeset/slqpLpLoad.h"
#include "activeset/slqpLpOutside.h"
#include "activeset/slqpLpSupport.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "state/slqpState.h"

// Developer diagnostics on stderr, printed only with debug set to 1 and a positive outlev. The
// format receives a single int; several callers pass text without a %d, in which case the extra
// argument is ignored.
void slqpOutsideDebugFailure(const ZLV_context *ctx, const char *format, int code)
{
    if (ctx->debug != 1 || ctx->outlev <= 0) return;
    fprintf(stderr, format, code);
}

// Unlike the debug text, this goes through printMessage whatever the debug setting. It only
// reports; marking the solve as failed is left to slqpOutsideFailedSolve.
void slqpOutsideReportFailure(ZLV_context *ctx, const char *call, int code)
{
    printMessage(ctx, "WARNING: LP library call %s failed with code %d; the LP solve counts as failed.\n", call, code);
}

// The shared check after a library call: zero means success and returns false, any other code is
// reported on both channels and returns true. The caller must then leave its sequence, because
// later calls would build on a step that did not happen.
bool slqpOutsideCallFailed(ZLV_context *ctx, int code, const char *format, const char *call)
{
    if (code == 0) return false;
    slqpOutsideDebugFailure(ctx, format, code);
    slqpOutsideReportFailure(ctx, call, code);
    return true;
}

// Converts the library's column codes in place to the solver's: 0 (at lower) stays, 1 (basic)
// becomes 3, 2 (at upper) becomes 1, 3 (free nonbasic) becomes 2. Since the codes overlap, running
// it twice on one array corrupts it: a basic column would go 1, 3, 2.
void slqpOutsideColumnBasis(int32_t *cols, int32_t n)
{
    for (int32_t j = 0; j < n; ++j) {
        switch (cols[j]) {
        case 0: cols[j] = 0; break;
        case 1: cols[j] = 3; break;
        case 2: cols[j] = 1; break;
        case 3: cols[j] = 2; break;
        default: break;
        }
    }
}

// A user cap of at least 1 wins. Otherwise the limit is twice the larger LP dimension with a floor
// of 100: 30 columns and pre_n 40 give 80, raised to 100, while 300 columns give 600.
int64_t slqpOutsideLp2IterationLimit(const ZLV_context *ctx, int32_t cols)
{
    const int64_t cap = ctx->slqp.lpMaxIters;
    return cap >= 1 ? cap : std::max<int64_t>(100, 2 * std::max(cols, ctx->pre_n));
}

// Column k spans starts[k] up to starts[k + 1], so the start array needs cols + 1 entries. Starts
// 0, 2, 5 give counts 2 and 3.
void slqpOutsideLp2ColumnCounts(const ZLV_context *ctx, int32_t cols, int32_t *counts)
{
    const int64_t *starts = ctx->slqp.slqpLpColStarts;
    for (int32_t k = 0; k < cols; ++k) counts[k] = static_cast<int32_t>(starts[k + 1] - starts[k]);
}

// Gives the caller defined outputs after a failed call: error status, zero objective, zero
// iterations and a zero point. Duals, reduced costs and basis are not touched here.
void slqpOutsideFailedSolve(ZLV_context *ctx, int32_t n, int32_t *status, double *objValue, double *x,
                            int32_t *iterations)
{
    *status = SLQP_LP_ERROR;
    *objValue = 0.0;
    *iterations = 0;
    for (int32_t j = 0; j < n; ++j) x[j] = 0.0;
    // A failed call may leave the library's model partly updated, so a full load is requested. The
    // flag drops again once CPXLcopylp succeeds in loadOrUpdate.
    ctx->slqp.slqpLpReload = 1;
}

namespace {

// act_lpalg 1, 2 and 3 force primal, dual and barrier. Otherwise the choice follows the change: a
// new objective alone leaves the old basis primal feasible, which suits the primal simplex; new
// bounds or right-hand sides can break that but keep dual feasibility, so the dual is used.
int lpMethod(const ZLV_context *ctx, int kind)
{
    switch (ctx->act_lpalg) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    default: return kind == SLQP_LP_OBJ ? 1 : 2;
    }
}

// Runs only for a full load, and the values persist in the environment for the updates that
// follow. A changed limit or tolerance therefore reaches the library at the next load. A rejected
// parameter is not fatal: the solve goes on with the value already in force.
void setParameters(ZLV_context *ctx, int32_t n)
{
    const SlqpCplexFunctions &f = ctx->lpFunctions.cplex;
    SlqpCpxEnv env = ctx->slqpCplexEnv;
    int rc = f.CPXLsetintparam(env, 1056, 0);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to turn on/off data checking, error %d.\n", rc);
    rc = f.CPXLsetintparam(env, 1030, ctx->act_lppresolve == 1 ? 1 : 0);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to turn off presolve, error %d.\n", rc);
    rc = f.CPXLsetintparam(env, 1020, slqpLpIterationLimit(ctx, n));
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set simplex iteration limit: %d.\n", rc);
    // The requested tolerance is kept within 1e-9 to 1e-4, so 1e-12 is passed as 1e-9 and 1e-2 as
    // 1e-4.
    rc = f.CPXLsetdblparam(env, 1016, std::clamp(slqpLpPrimalTolerance(ctx), 1e-9, 1e-4));
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set feasibility tolerance: %d.\n", rc);
    rc = f.CPXLsetdblparam(env, 1014, 1e-8);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set optimality tolerance:  %d.\n", rc);
}

// Translates the library's solution status: 1 optimal, 2 unbounded, 3 infeasible, 10 and 11
// iteration and time limit. Of the rest, codes below 10 give SLQP_LP_UNBOUNDED_CLP and those above
// 11 give SLQP_LP_ERROR; a 4 that survives the second solve thus lands in the former group.
int mapStatus(ZLV_context *ctx, int stat)
{
    if (stat == 1) return SLQP_LP_OPTIMAL;
    if (stat == 3) return SLQP_LP_INFEASIBLE;
    if (stat == 2) {
        // The flag is raised only when the problem itself is an LP; for a nonlinear problem an
        // unbounded subproblem says nothing about the problem as a whole.
        if (ctx->isLP) ctx->slqp.slqpLpUnbounded = 1;
        return SLQP_LP_UNBOUNDED;
    }
    if (stat == 10 || stat == 11) return SLQP_LP_LIMIT;
    return stat < 10 ? SLQP_LP_UNBOUNDED_CLP : SLQP_LP_ERROR;
}

/* Loads or updates the problem by kind; false after a failed call. */
bool loadOrUpdate(ZLV_context *ctx, int32_t n, int32_t m, int kind, const double *rowLo, const double *obj,
                  const int64_t *colStarts, const int32_t *colCounts, const int32_t *rowIndex, const double *values,
                  const double *colLo, const double *colUp, double *range, int64_t nnz, const int32_t *colIndex,
                  int32_t preN)
{
    // A load replaces the whole model. The other kinds edit the model in the library, so a load
    // must have succeeded before them; each sends the objective, and the wider kinds add matrix
    // values, right-hand sides and bounds.
    const SlqpCplexFunctions &f = ctx->lpFunctions.cplex;
    SlqpCpxEnv env = ctx->slqpCplexEnv;
    SlqpCpxLp lp = ctx->slqpCplexLp;
    if (kind == SLQP_LP_LOAD) {
        ZlvScopedDoubles zeros;
        // Without a caller's range array a temporary one serves, which is enough because
        // CPXLcopylp copies its input. A caller's own array is overwritten with zeros.
        if (range == nullptr) {
            allocDoubleArray(ctx, &zeros.p, static_cast<uint64_t>(std::max(m, 1)));
            range = zeros.p;
        }
        for (int32_t i = 0; i < m; ++i) range[i] = 0.0;
        const int rc = f.CPXLcopylp(env, lp, n, m, 1, obj, rowLo, ctx->slqpLpSenseWork, colStarts, colCounts,
                                    rowIndex, values, colLo, colUp, range);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to copy problem. %d\n", "CPXLcopylp")) return false;
        ctx->slqp.slqpLpReload = 0;
        return true;
    }
    // The change calls address rows and columns by explicit index lists. Every entry is sent, so
    // one identity list 0, 1, 2, ... serves the objective, right-hand side and bounds alike.
    slqpFillLpIndexWork(ctx, n, m);
    const int32_t *idx = ctx->slqpLpIndexWork;
    int rc = f.CPXLchgobj(env, lp, n, idx, obj);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to change problem objective.\n", "CPXLchgobj")) return false;
    if (kind == SLQP_LP_ALL_VALUES) {
        rc = f.CPXLchgcoeflist(env, lp, nnz, rowIndex, colIndex, values);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to change matrix coefficients.\n", "CPXLchgcoeflist")) return false;
        rc = f.CPXLchgrhs(env, lp, m, idx, rowLo);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to change rhs.\n", "CPXLchgrhs")) return false;
    }
    // Only the first preN columns get new bounds; columns behind them keep those of the last load.
    // Each call handles one side, so the marker array is filled with 'L' for the lower pass and
    // then refilled with 'U' for the upper.
    if (kind == SLQP_LP_OBJ_BOUNDS || kind == SLQP_LP_ALL_VALUES) {
        char *lu = ctx->slqpLpBoundWork;
        std::memset(lu, 'L', static_cast<size_t>(preN));
        rc = f.CPXLchgbds(env, lp, preN, idx, lu, colLo);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to change lower bound.\n", "CPXLchgbds")) return false;
        std::memset(lu, 'U', static_cast<size_t>(preN));
        rc = f.CPXLchgbds(env, lp, preN, idx, lu, colUp);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to change upper bound.\n", "CPXLchgbds")) return false;
    }
    return true;
}

} // namespace

// Solves the LP subproblem in the first environment: load or update, optimize, fetch point and
// duals, translate the status, then fetch the basis. A failure up to the solution fetch ends in
// slqpOutsideFailedSolve, while a failure to get the basis does not discard the result.
void slqpSolveLPcplex(ZLV_context *ctx, int32_t n, int32_t m, int32_t numEqCons, int32_t *status, double *objValue,
                      double *x, double *rowDuals, double *redCosts, int kind, double *rowLo, double *obj,
                      const int64_t *colStarts, const int32_t *colCounts, const int32_t *rowIndex, double *values,
                      double *colLo, double *colUp, double *range, int64_t nnz, int32_t *basisStatus,
                      int32_t *iterations, const int32_t *colIndex, int32_t preN, double *rowSlack)
{
    const SlqpCplexFunctions &f = ctx->lpFunctions.cplex;
    SlqpCpxEnv env = ctx->slqpCplexEnv;
    SlqpCpxLp lp = ctx->slqpCplexLp;

    if (kind == SLQP_LP_LOAD) setParameters(ctx, n);
    // Equality rows must come first: with m = 5 and numEqCons = 2 the senses are E, E, G, G, G.
    // There are no 'L' rows, so rowLo serves as the right-hand side throughout.
    for (int32_t i = 0; i < m; ++i) ctx->slqpLpSenseWork[i] = i < numEqCons ? 'E' : 'G';
    if (!loadOrUpdate(ctx, n, m, kind, rowLo, obj, colStarts, colCounts, rowIndex, values, colLo, colUp, range, nnz,
                      colIndex, preN)) {
        slqpOutsideFailedSolve(ctx, n, status, objValue, x, iterations);
        return;
    }

    const int method = lpMethod(ctx, kind);
    int rc = f.CPXLsetintparam(env, 1062, method);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set LP algorithm %d.\n", rc);
    rc = f.CPXLlpopt(env, lp);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to optimize LP (status = %d).\n", "CPXLlpopt")) {
        slqpOutsideFailedSolve(ctx, n, status, objValue, x, iterations);
        return;
    }
    int stat = 0;
    rc = f.CPXLsolution(env, lp, &stat, objValue, x, rowDuals, rowSlack, redCosts);
    if (slqpOutsideCallFailed(ctx, rc, "CPLEX Failed to obtain solution: status=%d\n", "CPXLsolution")) {
        slqpOutsideFailedSolve(ctx, n, status, objValue, x, iterations);
        return;
    }
    stat = f.CPXLgetstat(env, lp);
    // Only a true LP needs the distinction between infeasible and unbounded, so only then is the
    // model solved again. The second solution overwrites the first in the same output arrays.
    if (ctx->isLP && stat == 4) {
        /* Infeasible or unbounded: the primal simplex tells which. */
        rc = f.CPXLsetintparam(env, 1062, 1);
        if (rc) slqpOutsideDebugFailure(ctx, "Failure to set LP algorithm %d.\n", rc);
        rc = f.CPXLlpopt(env, lp);
        if (rc == 0) rc = f.CPXLsolution(env, lp, &stat, objValue, x, rowDuals, rowSlack, redCosts);
        if (rc) {
            slqpOutsideReportFailure(ctx, "CPXLlpopt", rc);
            slqpOutsideFailedSolve(ctx, n, status, objValue, x, iterations);
            return;
        }
        stat = f.CPXLgetstat(env, lp);
    }
    *status = mapStatus(ctx, stat);
    *iterations = static_cast<int32_t>(f.CPXLgetitcnt(env, lp));

    // basisStatus holds n column codes followed by the row codes, so it needs room for both.
    int32_t *cols = basisStatus, *rows = basisStatus + n;
    rc = f.CPXLgetbase(env, lp, cols, rows);
    // Status, point and duals are already stored at this point, so the solve still counts; the
    // code conversion below is skipped.
    if (rc) {
        slqpOutsideDebugFailure(ctx, "Failed to obtain solution.\n", rc);
        return;
    }
    slqpOutsideColumnBasis(cols, n);
    // Row codes need their own mapping: basic goes from 1 to 3 as for columns, but the other codes
    // stay as they are.
    for (int32_t i = 0; i < ctx->slqp.slqpNumRows; ++i) {
        if (rows[i] == 0) rows[i] = 0;
        else if (rows[i] == 1) rows[i] = 3;
    }
}

// Solves the multiplier LP in its own environment, so its parameters never disturb those of the
// subproblem. The model is copied in full on each call, with pre_n equality rows, and true is
// returned only for an optimal solution that could be read back.
bool slqpSolveLP2cplex(ZLV_context *ctx, int32_t cols, double *rangeWork)
{
    ZLV_slqp_state &s = ctx->slqp;
    const SlqpCplexFunctions &f = ctx->lpFunctions.cplex;
    SlqpCpxEnv env = ctx->slqpCplexEnv2;
    SlqpCpxLp lp = ctx->slqpCplexLp2;
    const int32_t rows = ctx->pre_n;
    const int64_t limit = slqpOutsideLp2IterationLimit(ctx, cols);

    int rc = f.CPXLsetintparam(env, 1056, 1);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to turn on data checking, error %d.\n", rc);
    rc = f.CPXLsetintparam(env, 1062, 2);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set LP algorithm %d.\n", rc);
    // The parameter takes an int while the limit is 64-bit, so a limit of 3000000000 is passed as
    // 2147483647 instead of wrapping.
    rc = f.CPXLsetintparam(env, 1020, static_cast<int>(std::min<int64_t>(limit, INT32_MAX)));
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set simplex iteration limit: %d.\n", rc);
    rc = f.CPXLsetdblparam(env, 1016, 1e-9);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set feasibility tolerance: %d.\n", rc);
    rc = f.CPXLsetdblparam(env, 1014, 1e-9);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set optimality tolerance:  %d.\n", rc);

    // The bound work array is borrowed for the senses because it is allocated with pre_n entries,
    // the row count of this LP; slqpLpSenseWork is sized for the subproblem's rows.
    char *sense = ctx->slqpLpBoundWork;
    for (int32_t j = 0; j < rows; ++j) {
        sense[j] = 'E';
        rangeWork[j] = 0.0;
    }
    ZlvScopedInts counts;
    allocIntArray(ctx, &counts.p, static_cast<uint64_t>(std::max(cols, 1)));
    slqpOutsideLp2ColumnCounts(ctx, cols, counts.p);
    rc = f.CPXLcopylp(env, lp, cols, rows, 1, s.slqpLpObj, s.slqpLpRowUp, sense, s.slqpLpColStarts, counts.p,
                      s.slqpLpRowIndex, s.slqpLpValues, s.slqpLpColLo, s.slqpLpColUp, rangeWork);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to copy problem. %d\n", "CPXLcopylp")) return false;
    rc = f.CPXLlpopt(env, lp);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to optimize LP.\n", "CPXLlpopt")) return false;
    const int stat = f.CPXLgetstat(env, lp);
    if (stat != 1) {
        if (ctx->outlev > 0)
            if (FILE *fp = slqpDebugLpFile(ctx)) fprintf(fp, "Error in LP2 solve: status=%d\n", stat);
        return false;
    }
    // The solution is written over the objective in slqpLpObj. The caller reads the multipliers
    // there, and the objective must be filled in again before another solve.
    rc = f.CPXLgetx(env, lp, s.slqpLpObj, 0, cols - 1);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to obtain solution.\n", "CPXLgetx")) return false;
    return true;
}

// Deletes the elastic columns of rows that slqpRowPenalizedInMode2 does not select, in one call on
// the loaded subproblem. Returns 0 on success and -1 if there is no model or the deletion fails.
int slqpCplexDropLinearElastics(ZLV_context *ctx)
{
    const ZLV_slqp_state &s = ctx->slqp;
    if (ctx->slqpCplexLp == nullptr) {
        if (ctx->outlev > 0) fprintf(stderr, "Failed to create CPLEX model.\n");
        return -1;
    }
    const int32_t n = ctx->pre_n, mE = ctx->numEqCons, mI = s.slqpNumIneqRows;
    // Column order is the n variables, two blocks of mE elastics for the equalities, then one
    // elastic per inequality. With n = 4, mE = 1 and mI = 2 there are 8 columns: the equality owns
    // 4 and 5, the inequalities 6 and 7.
    const int32_t cols = n + 2 * mE + mI;
    ZlvScopedInts mark;
    allocIntArray(ctx, &mark.p, static_cast<uint64_t>(std::max(cols, 1)));
    for (int32_t i = 0; i < mE; ++i) {
        const bool linear = !slqpRowPenalizedInMode2(ctx, i);
        mark.p[n + i] = mark.p[n + mE + i] = linear ? 1 : 0;
    }
    for (int32_t k = 0; k < mI; ++k) mark.p[n + 2 * mE + k] = slqpRowPenalizedInMode2(ctx, mE + k) ? 0 : 1;
    // CPXLdelsetcols removes the columns marked 1 and closes the gaps, so later columns move to
    // lower indices in the library's model.
    const int rc = ctx->lpFunctions.cplex.CPXLdelsetcols(ctx->slqpCplexEnv, ctx->slqpCplexLp, mark.p);
    if (rc) {
        if (ctx->debug == 1 && ctx->outlev > 0) fprintf(stderr, "Failed to delete columns in CPLEX model.\n");
        return -1;
    }
    return 0;
}
