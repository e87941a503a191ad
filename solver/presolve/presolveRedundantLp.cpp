/*
 * presolveRedundantLp.cpp -- the LP pass of the redundancy detection: a
 * side of one row is implied by another row when the two-row LP that asks
 * for that side to be violated is primal infeasible.
 */
#include <algorithm>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvScopedArray.h"
#include "lpsolver/clpBridge.h"
#include "presolve/presolveRedundantPasses.h"
#include "presolve/presolveSupport.h"

using namespace zlvclp;

namespace {

bool isRange(const ZLV_context *ctx, int32_t i) { return ctx->app_cBndClass[i] == 3; }

int32_t rowLength(const ZLV_context *ctx, int32_t i)
{
    return static_cast<int32_t>(ctx->csrJacRowStart[i + 1] - ctx->csrJacRowStart[i]);
}

bool finite(const ZLV_redundancy_scan *scan, double value)
{
    return value > -scan->infinity && value < scan->infinity;
}

/* Local column of user variable v among the first `used` local columns;
 * -1 when absent. */
int32_t localColumn(const ZLV_redundancy_lp *lp, int32_t used, int32_t v)
{
    for (int32_t k = 0; k < used; ++k)
        if (lp->localVars[k] == v) return k;
    return -1;
}

/* Appends row i's entries to the row arrays from position `pos`; g's
 * entries each get a column of their own, h's reuse g's columns.
 * Returns false when the columns run out. */
bool placeRow(const ZLV_context *ctx, ZLV_redundancy_lp *lp, int32_t i, bool first, int32_t &used, int32_t &pos)
{
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const int32_t v = ctx->csrJacVars[p];
        int32_t col = first ? -1 : localColumn(lp, used, v);
        if (col < 0) {
            if (used == lp->numColumns) return false;
            col = used++;
            lp->localVars[col] = v;
        }
        lp->rowCols[pos] = col;
        lp->rowVals[pos] = ctx->csrJacValues[p];
        pos++;
    }
    return true;
}

} /* namespace */

void openRedundancyLp(ZLV_context *ctx, ZLV_redundancy_lp *lp, int32_t numColumns, double seconds)
{
    *lp = ZLV_redundancy_lp{};
    lp->numColumns = std::max(numColumns, 0);
    lp->seconds = seconds;
    const uint64_t c = presolveCount(lp->numColumns);
    allocDoubleArray(ctx, &lp->colLo, c);
    allocDoubleArray(ctx, &lp->colUp, c);
    allocIntArray(ctx, &lp->localVars, c);
    allocIntArray(ctx, &lp->rowCols, 2 * c);
    allocDoubleArray(ctx, &lp->rowVals, 2 * c);
    ZlvScopedInts starts; /* zeros: the columns start without elements */
    allocIntArray(ctx, &starts.p, c + 1);
    lp->model = Clp_newModel();
    if (lp->model == nullptr) {
        printMessage(ctx, "Not enough memory (LP solver).\n");
        ctx->solveState = ZLV_STATE_FINISHED;
        zlvFail(ctx, ZLV_RC_OUT_OF_MEMORY);
    }
    Clp_setMaximumSeconds(lp->model, seconds);
    Clp_setObjSense(lp->model, 0.0);
    Clp_setLogLevel(lp->model, 0);
    Clp_addColumns(lp->model, lp->numColumns, ctx->app_xLoBnds, ctx->app_xUpBnds, nullptr, starts.p, nullptr,
                   nullptr);
}

void closeRedundancyLp(ZLV_redundancy_lp *lp)
{
    if (lp->model != nullptr) Clp_deleteModel(lp->model);
    lp->model = nullptr;
    freeDoubleArray(&lp->colLo);
    freeDoubleArray(&lp->colUp);
    freeIntArray(&lp->localVars);
    freeIntArray(&lp->rowCols);
    freeDoubleArray(&lp->rowVals);
}

bool testRowPairByLP(ZLV_redundancy_scan *scan, ZLV_redundancy_lp *lp, int32_t g, double gLo, double gUp,
                     int32_t h, double hLo, double hUp)
{
    const ZLV_context *ctx = scan->ctx;
    if (lp->broken != 0) return false;
    int32_t used = 0, pos = 0;
    if (!placeRow(ctx, lp, g, true, used, pos)) return false;
    const int32_t lengthG = pos;
    if (!placeRow(ctx, lp, h, false, used, pos)) return false;

    for (int32_t k = 0; k < used; ++k) {
        lp->colLo[k] = ctx->app_xLoBnds[lp->localVars[k]];
        lp->colUp[k] = ctx->app_xUpBnds[lp->localVars[k]];
    }
    std::fill(lp->colLo + used, lp->colLo + lp->numColumns, 0.0);
    std::fill(lp->colUp + used, lp->colUp + lp->numColumns, 0.0);
    Clp_chgColumnLower(lp->model, lp->colLo);
    Clp_chgColumnUpper(lp->model, lp->colUp);

    const double rowLo[2] = {gLo, hLo}, rowUp[2] = {gUp, hUp};
    const int rowStarts[3] = {0, lengthG, pos};
    Clp_addRows(lp->model, 2, rowLo, rowUp, rowStarts, lp->rowCols, lp->rowVals);
    bool infeasible = false;
    if (Clp_getNumRows(lp->model) == 2) {
        /* Clp's limit is a deadline counted from when it is set: set before
         * every solve, it bounds each solve rather than the whole pass. */
        Clp_setMaximumSeconds(lp->model, lp->seconds);
        const int rc = Clp_primal(lp->model, 0);
        if (rc == kClpOutOfMemory || rc == kClpException) lp->broken = 1;
        else infeasible = Clp_status(lp->model) == 1;
    } else {
        /* The rows could not be added: nothing is proven, and the model is
         * not trusted any further. */
        lp->broken = 1;
    }
    const int32_t rows = Clp_getNumRows(lp->model);
    const int which[2] = {0, 1};
    if (rows > 0) Clp_deleteRows(lp->model, std::min(rows, 2), which);
    return infeasible;
}

int32_t findImpliedBoundsByLP(ZLV_redundancy_scan *scan, const int32_t *members, int32_t count,
                              ZLV_redundancy_lp *lp)
{
    const ZLV_context *ctx = scan->ctx;
    const double inf = scan->infinity, eps = kRedundantEps;
    auto eligible = [&](int32_t i) { return !isRange(ctx, i) && rowLength(ctx, i) <= lp->numColumns; };
    int32_t found = 0;
    auto record = [&](int32_t con, int32_t side) {
        recordRedundantRow(scan, con, side);
        found++;
    };
    for (int32_t ig = 0; ig < count; ++ig) {
        const int32_t g = members[ig];
        if (!eligible(g)) continue;
        const double lg = ctx->app_cLoBnds[g], ug = ctx->app_cUpBnds[g];
        for (int32_t ih = ig + 1; ih < count && scan->marks[g] == 0; ++ih) {
            const int32_t h = members[ih];
            if (scan->marks[h] != 0 || !eligible(h)) continue;
            const double lh = ctx->app_cLoBnds[h], uh = ctx->app_cUpBnds[h];
            if (finite(scan, ug) && testRowPairByLP(scan, lp, g, ug + eps, inf, h, lh, uh)) {
                record(g, 1);
                continue;
            }
            if (scan->marks[h] == 0 && finite(scan, uh) && testRowPairByLP(scan, lp, g, lg, ug, h, uh + eps, inf))
                record(h, 1);
            if (scan->marks[h] == 0 && finite(scan, lg) && testRowPairByLP(scan, lp, g, -inf, lg - eps, h, lh, uh)) {
                record(g, -1);
                continue;
            }
            if (scan->marks[h] == 0 && finite(scan, lh) && testRowPairByLP(scan, lp, g, lg, ug, h, -inf, lh - eps))
                record(h, -1);
        }
    }
    return found;
}
