/*
 * slqpLpQuarvo.cpp -- the LP subproblem, the multiplier LP and the elastic
 * column deletion on the second outside LP library (act_lpsolver 3), every
 * call through the context's table. Controls: 8035 output log, 8011
 * presolve, 8023 default algorithm, 8007 iteration limit, 8020 time limit,
 * 7003 feasibility and 7006 optimality tolerance. Attributes: 1010 LP
 * status (1 optimal, 2 infeasible, 4 limit, 5 unbounded), 1009 iterations,
 * 2001 objective value.
 */
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "activeset/slqpLp.h"
#include "activeset/slqpLpLoad.h"
#include "activeset/slqpLpOutside.h"
#include "activeset/slqpLpSupport.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "context/zlvTimers.h"
#include "state/slqpState.h"

namespace {

using ScopedLpLongs = ZlvScopedArray<int64_t, freeLpLongArray>;

// The flag string for QVRXlpoptimize. Values 1, 2 and 3 of act_lpalg fix it whatever changed; any
// other value leaves the choice to kind. After SLQP_LP_OBJ only the costs differ, so the last
// optimal point is still feasible and "p" is returned. The other kinds also renew bounds, the
// right-hand side or the whole problem and get "d".
const char *lpFlags(const ZLV_context *ctx, int kind)
{
    switch (ctx->act_lpalg) {
    case 1: return "p";
    case 2: return "d";
    case 3: return "b";
    default: return kind == SLQP_LP_OBJ ? "p" : "d";
    }
}

// Called only ahead of a full load, so the later update solves rely on the problem keeping these
// settings. A setting the library refuses gives a debug line and nothing more: the LP is still
// loaded and solved.
void setControls(ZLV_context *ctx, SlqpQvrxProb prob, int32_t n)
{
    const SlqpQuarvoFunctions &f = ctx->lpFunctions.quarvo;
    int rc = f.QVRXsetcheckedmode(0);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to turn off data checking, error %d.\n", rc);
    rc = f.QVRXsetintcontrol64(prob, 8035, 0);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to turn on screen indicator, error %d.\n", rc);
    // Presolve is on only for the exact value 1; every other value of act_lppresolve turns it off.
    rc = f.QVRXsetintcontrol64(prob, 8011, ctx->act_lppresolve == 1 ? 1 : 0);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to turn off presolve, error %d.\n", rc);
    rc = f.QVRXsetintcontrol64(prob, 8023, 2);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set LP algorithm %d.\n", rc);
    rc = f.QVRXsetintcontrol64(prob, 8007, slqpLpIterationLimit(ctx, n));
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set simplex iteration limit: %d.\n", rc);
    rc = f.QVRXsetdblcontrol(prob, 7003, slqpLpPrimalTolerance(ctx));
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set feasibility tolerance: %d.\n", rc);
    rc = f.QVRXsetdblcontrol(prob, 7006, 1e-8);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set optimality tolerance:  %d.\n", rc);
}

/* The whole problem, with the Hessian of the internal problem when asked;
 * the library gets its own int64 copy of the starts. */
int loadWhole(ZLV_context *ctx, int32_t n, int32_t m, const double *rowLo, const double *obj,
              const int64_t *colStarts, const int32_t *colCounts, const int32_t *rowIndex, const double *values,
              const double *colLo, const double *colUp, bool withHessian)
{
    const SlqpQuarvoFunctions &f = ctx->lpFunctions.quarvo;
    ScopedLpLongs starts;
    // One start more than there are columns, because the last one marks the end of the last
    // column: columns with 2, 1 and 4 entries have the starts 0, 2, 3, 7. The scoped array is
    // released on both returns.
    allocLpLongArray(ctx, &starts.p, static_cast<uint64_t>(n) + 1);
    std::memcpy(starts.p, colStarts, sizeof(int64_t) * (static_cast<size_t>(n) + 1));
    if (withHessian)
        return f.QVRXloadqp64(ctx->slqpQuarvoProb, "lp", n, m, ctx->slqpLpSenseWork, rowLo, nullptr, obj, starts.p,
                              colCounts, rowIndex, values, colLo, colUp, ctx->pre_nnzH, ctx->pre_hessIndexRows,
                              ctx->pre_hessIndexCols, ctx->pre_hess);
    return f.QVRXloadlp64(ctx->slqpQuarvoProb, "lp", n, m, ctx->slqpLpSenseWork, rowLo, nullptr, obj, starts.p,
                          colCounts, rowIndex, values, colLo, colUp);
}

/* Loads or updates the problem by kind; false after a failed call. */
bool loadOrUpdate(ZLV_context *ctx, int32_t n, int32_t m, int kind, const double *rowLo, const double *obj,
                  const int64_t *colStarts, const int32_t *colCounts, const int32_t *rowIndex, const double *values,
                  const double *colLo, const double *colUp, int64_t nnz, const int32_t *colIndex, int32_t preN)
{
    const SlqpQuarvoFunctions &f = ctx->lpFunctions.quarvo;
    SlqpQvrxProb prob = ctx->slqpQuarvoProb;
    // Whether the QP form is wanted is read from the state, not from kind, so an update kind can
    // arrive with it set.
    const bool qpStep = ctx->slqp.slqpUseQpStep != 0;
    if (kind == SLQP_LP_LOAD) {
        const int rc = loadWhole(ctx, n, m, rowLo, obj, colStarts, colCounts, rowIndex, values, colLo, colUp, qpStep);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to copy problem. %d\n", qpStep ? "QVRXloadqp64" : "QVRXloadlp64"))
            return false;
        // Cleared only once the library has accepted the problem. updateKind tests this flag
        // before anything else, so after a failed load the next solve asks for a full load again.
        ctx->slqp.slqpLpReload = 0;
        return true;
    }
    if (qpStep) {
        /* A change of the QP load would keep its Hessian: the LP is loaded
         * again without it. */
        const int rc = loadWhole(ctx, n, m, rowLo, obj, colStarts, colCounts, rowIndex, values, colLo, colUp, false);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to load LP problem. %d\n", "QVRXloadlp64")) return false;
        return true;
    }
    // One list 0, 1, 2, ... serves the column calls (n or preN entries) and the row call (m
    // entries) below, which is why it is filled for the larger of the two dimensions.
    slqpFillLpIndexWork(ctx, n, m);
    const int32_t *idx = ctx->slqpLpIndexWork;
    // The costs are renewed for all update kinds; for SLQP_LP_OBJ this is the only change made.
    int rc = f.QVRXchgobj(prob, n, idx, obj);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to change problem objective.\n", "QVRXchgobj")) return false;
    if (kind == SLQP_LP_ALL_VALUES) {
        // The call takes its count as an int, so 2147483648 nonzeros could not be passed on. The
        // update is refused before the cast, with -1 standing in for a library code because no
        // call was made.
        if (nnz > INT32_MAX) {
            slqpOutsideReportFailure(ctx, "QVRXchgmcoef", -1);
            return false;
        }
        // The matrix goes over as triples of row, column and value, which is why colIndex is
        // needed here while a load works from the column starts.
        rc = f.QVRXchgmcoef(prob, static_cast<int>(nnz), rowIndex, colIndex, values);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to change matrix coefficients.\n", "QVRXchgmcoef")) return false;
        rc = f.QVRXchgrhs(prob, m, idx, rowLo);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to change rhs.\n", "QVRXchgrhs")) return false;
    }
    // Only the first preN columns get new bounds; the elastic columns behind them keep the ones
    // they were loaded with.
    if (kind == SLQP_LP_OBJ_BOUNDS || kind == SLQP_LP_ALL_VALUES) {
        char *lu = ctx->slqpLpBoundWork;
        // The call reads one letter per listed column, so the lower and upper bounds take two
        // passes, and the shared buffer must be refilled between them.
        std::memset(lu, 'L', static_cast<size_t>(preN));
        rc = f.QVRXchgbounds(prob, preN, idx, lu, colLo);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to change lower bound.\n", "QVRXchgbounds")) return false;
        std::memset(lu, 'U', static_cast<size_t>(preN));
        rc = f.QVRXchgbounds(prob, preN, idx, lu, colUp);
        if (slqpOutsideCallFailed(ctx, rc, "Failed to change upper bound.\n", "QVRXchgbounds")) return false;
    }
    return true;
}

// Turns attribute 1010 into the method's LP status. A code without a case, such as 3, becomes
// SLQP_LP_ERROR, so an outcome not foreseen here is never taken for a solved LP.
int mapStatus(ZLV_context *ctx, int64_t stat)
{
    switch (stat) {
    case 1: return SLQP_LP_OPTIMAL;
    case 2: return SLQP_LP_INFEASIBLE;
    case 5:
        // An unbounded subproblem says something about the user's problem only when that problem
        // is itself an LP; otherwise it concerns just the local linear model, and the flag stays
        // as it was.
        if (ctx->isLP) ctx->slqp.slqpLpUnbounded = 1;
        return SLQP_LP_UNBOUNDED;
    case 4: return SLQP_LP_LIMIT;
    default: return SLQP_LP_ERROR;
    }
}

} // namespace

// Up to and including the reading of the solution, a failure that the answer depends on goes
// through slqpOutsideFailedSolve and returns at once. *status gets a mapped value only after x has
// been read, so the caller cannot see an optimal status with a point the library did not deliver.
void slqpSolveLPquarvo(ZLV_context *ctx, int32_t n, int32_t m, int32_t numEqCons, int32_t *status, double *objValue,
                       double *x, double *rowDuals, double *redCosts, int kind, double *rowLo, double *obj,
                       const int64_t *colStarts, const int32_t *colCounts, const int32_t *rowIndex, double *values,
                       double *colLo, double *colUp, double *, int64_t nnz, int32_t *basisStatus,
                       int32_t *iterations, const int32_t *colIndex, int32_t preN, double *rowSlack)
{
    const SlqpQuarvoFunctions &f = ctx->lpFunctions.quarvo;
    SlqpQvrxProb prob = ctx->slqpQuarvoProb;

    if (kind == SLQP_LP_LOAD) setControls(ctx, prob, n);
    // Equality rows come first: with numEqCons 2 and m 5 the senses are E E G G G. They are filled
    // for every kind, since loadOrUpdate may load the whole problem even when kind asks for an
    // update.
    for (int32_t i = 0; i < m; ++i) ctx->slqpLpSenseWork[i] = i < numEqCons ? 'E' : 'G';
    if (!loadOrUpdate(ctx, n, m, kind, rowLo, obj, colStarts, colCounts, rowIndex, values, colLo, colUp, nnz,
                      colIndex, preN)) {
        slqpOutsideFailedSolve(ctx, n, status, objValue, x, iterations);
        return;
    }

    const double used = ctx->timers != nullptr ? elapsedRealTime(ctx->timers, 0) : 0.0;
    // Adding 0.5 before truncating rounds to whole seconds: a limit of 100 with 30.2 used leaves
    // 70. The cap at 9.0e18 keeps the cast below within int64_t.
    const double left = std::trunc(std::min(ctx->maxtime_real - used + 0.5, 9.0e18));
    // Set before each solve because the time left shrinks during the run. The floor of 1 keeps the
    // value from reaching 0 or changing sign once the time is used up: with 105 of 100 seconds
    // gone, left is -4 and -1 is passed.
    int rc = f.QVRXsetintcontrol64(prob, 8020, -static_cast<int64_t>(std::max(1.0, left)));
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set max time limit, error %d.\n", rc);

    rc = f.QVRXlpoptimize(prob, lpFlags(ctx, kind));
    if (rc) {
        slqpOutsideDebugFailure(ctx, "Failed to setLP algorithm (status = %d).\n", rc);
        slqpOutsideDebugFailure(ctx, "Failed to optimize LP (status = %d).\n", rc);
        slqpOutsideReportFailure(ctx, "QVRXlpoptimize", rc);
        slqpOutsideFailedSolve(ctx, n, status, objValue, x, iterations);
        return;
    }
    int64_t stat = 0;
    rc = f.QVRXgetintattrib64(prob, 1010, &stat);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to obtain LP solution status.\n", "QVRXgetintattrib64")) {
        slqpOutsideFailedSolve(ctx, n, status, objValue, x, iterations);
        return;
    }
    stat = static_cast<int32_t>(stat); /* the low 32 bits carry the status */
    if (ctx->debug == 1 && stat != 1) printMessage(ctx, "QVRX LP/QP solution status = %d\n", static_cast<int>(stat));
    rc = f.QVRXgetdblattrib(prob, 2001, objValue);
    if (rc) slqpOutsideDebugFailure(ctx, "Failed to obtain LP objective.\n", rc);
    rc = f.QVRXgetlpsol(prob, x, rowSlack, rowDuals, redCosts);
    if (rc) {
        slqpOutsideDebugFailure(ctx, "Failed to obtain solution. (status=%d)\n", rc);
        printMessage(ctx, "Failed to obtain solution. (status=%d)\n", rc);
        slqpOutsideFailedSolve(ctx, n, status, objValue, x, iterations);
        return;
    }
    *status = mapStatus(ctx, stat);
    // Starts at 0 so that a failed read adds no iterations to the run statistics.
    int64_t iters = 0;
    rc = f.QVRXgetintattrib64(prob, 1009, &iters);
    if (rc) slqpOutsideDebugFailure(ctx, "Failed to obtain LP iteration count.\n", rc);
    *iterations = static_cast<int32_t>(iters);

    // basisStatus holds the n columns first and the rows after them, while QVRXgetbasis takes the
    // rows first.
    int32_t *cols = basisStatus, *rows = basisStatus + n;
    rc = f.QVRXgetbasis(prob, rows, cols);
    if (rc) {
        slqpOutsideDebugFailure(ctx, "Failed to obtain basis: status=%d\n", rc);
        return;
    }
    slqpOutsideColumnBasis(cols, n);
    // Rows know only two states here: the library's 1 and 3 become 3, which checkClampedAnswer
    // reads as basic, and the rest become 0. Codes 0, 1, 2, 3 thus turn into 0, 3, 0, 3.
    for (int32_t i = 0; i < ctx->slqp.slqpNumRows; ++i) rows[i] = rows[i] == 1 || rows[i] == 3 ? 3 : 0;
}

// The problem is loaded in full on each call, so nothing carries over from an earlier multiplier
// LP. The solution overwrites the costs in slqpLpObj, so the caller must fill the LP arrays anew
// before every call.
bool slqpSolveLP2quarvo(ZLV_context *ctx, int32_t cols)
{
    ZLV_slqp_state &s = ctx->slqp;
    const SlqpQuarvoFunctions &f = ctx->lpFunctions.quarvo;
    SlqpQvrxProb prob = ctx->slqpQuarvoProb2;
    const int32_t rows = ctx->pre_n;
    const int64_t limit = slqpOutsideLp2IterationLimit(ctx, cols);

    int rc = f.QVRXsetcheckedmode(0);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to turn off data checking, error %d.\n", rc);
    rc = f.QVRXsetintcontrol64(prob, 8035, 0);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to turn on screen indicator, error %d.\n", rc);
    rc = f.QVRXsetintcontrol64(prob, 8023, 2);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set LP algorithm %d.\n", rc);
    rc = f.QVRXsetintcontrol64(prob, 8007, limit);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set simplex iteration limit: %d.\n", rc);
    rc = f.QVRXsetdblcontrol(prob, 7003, 1e-10);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set feasibility tolerance: %d.\n", rc);
    rc = f.QVRXsetdblcontrol(prob, 7006, 1e-10);
    if (rc) slqpOutsideDebugFailure(ctx, "Failure to set optimality tolerance:  %d.\n", rc);

    // All rows are equalities. The buffer that holds bound letters in loadOrUpdate is borrowed for
    // the row types; both uses need pre_n characters.
    char *types = ctx->slqpLpBoundWork;
    for (int32_t j = 0; j < rows; ++j) types[j] = 'E';
    ZlvScopedInts counts;
    ScopedLpLongs starts;
    allocIntArray(ctx, &counts.p, static_cast<uint64_t>(std::max(cols, 1)));
    allocLpLongArray(ctx, &starts.p, static_cast<uint64_t>(cols) + 1);
    slqpOutsideLp2ColumnCounts(ctx, cols, counts.p);
    std::memcpy(starts.p, s.slqpLpColStarts, sizeof(int64_t) * (static_cast<size_t>(cols) + 1));
    // The right-hand side is taken from slqpLpRowUp here, whereas the LP subproblem passes its row
    // lower bounds.
    rc = f.QVRXloadlp64(prob, "lp2", cols, rows, types, s.slqpLpRowUp, nullptr, s.slqpLpObj, starts.p, counts.p,
                        s.slqpLpRowIndex, s.slqpLpValues, s.slqpLpColLo, s.slqpLpColUp);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to copy problem. %d\n", "QVRXloadlp64")) return false;
    rc = f.QVRXlpoptimize(prob, "");
    if (slqpOutsideCallFailed(ctx, rc, "Failed to optimize LP.\n", "QVRXlpoptimize")) return false;
    int64_t stat = 0;
    rc = f.QVRXgetintattrib64(prob, 1010, &stat);
    // Anything but a proven optimum counts as no answer, limits included. After a failed read the
    // printed status is the initial 0 unless the call wrote one.
    if (rc || static_cast<int32_t>(stat) != 1) {
        if (ctx->outlev > 0)
            if (FILE *fp = slqpDebugLpFile(ctx))
                fprintf(fp, "Error in LP2 solve: status=%d\n", static_cast<int32_t>(stat));
        return false;
    }
    rc = f.QVRXgetlpsol(prob, s.slqpLpObj, nullptr, nullptr, nullptr);
    if (slqpOutsideCallFailed(ctx, rc, "Failed to obtain solution.\n", "QVRXgetlpsol")) return false;
    return true;
}

// The elastic columns follow the pre_n step columns in three blocks: mE, again mE, then mI. With
// pre_n 4, mE 2 and mI 1 they are 4-5, 6-7 and 8; if equality row 1 and the inequality row are no
// longer penalised, the list is 5, 7, 8. Only the library's problem is changed here, not the LP
// arrays.
int slqpQuarvoDropLinearElastics(ZLV_context *ctx)
{
    const ZLV_slqp_state &s = ctx->slqp;
    if (ctx->slqpQuarvoProb == nullptr) {
        if (ctx->outlev > 0) fprintf(stderr, "Failed to create QUARVO model.\n");
        return -1;
    }
    const int32_t n = ctx->pre_n, mE = ctx->numEqCons, mI = s.slqpNumIneqRows;
    ZlvScopedInts list;
    allocIntArray(ctx, &list.p, static_cast<uint64_t>(std::max(2 * mE + mI, 1)));
    int32_t count = 0;
    // The equality rows are walked twice, once per block, so that the list comes out in ascending
    // order; a single pass would mix the two blocks.
    for (int32_t i = 0; i < mE; ++i)
        if (!slqpRowPenalizedInMode2(ctx, i)) list.p[count++] = n + i;
    for (int32_t i = 0; i < mE; ++i)
        if (!slqpRowPenalizedInMode2(ctx, i)) list.p[count++] = n + mE + i;
    for (int32_t k = 0; k < mI; ++k)
        if (!slqpRowPenalizedInMode2(ctx, mE + k)) list.p[count++] = n + 2 * mE + k;
    const int rc = ctx->lpFunctions.quarvo.QVRXdelcols(ctx->slqpQuarvoProb, count, list.p);
    if (rc) {
        if (ctx->debug == 1 && ctx->outlev > 0) fprintf(stderr, "Failed to delete columns in QUARVO model.\n");
        return -1;
    }
    return 0;
}
