/* presolveReduceCommon.cpp -- values and counts shared by the reductions. */
#include <algorithm>

#include "presolve/presolveReduce.h"
#include "presolve/presolveSupport.h"

// Small queries and counts over the problem held in the context. The queries only read it and
// answer for one variable or row. The counting functions fill caller-owned arrays from the
// row-ordered Jacobian and the current removal flags, so they must be rerun after further
// removals.
double presolveFixTolerance(const ZLV_context *ctx)
{
    return std::min(1e-06, std::max(ctx->presolve_tol, kPresolveEqualTol));
}

double presolveComplementarityThreshold(const ZLV_context *ctx)
{
    // The 1e-06 floor is applied last, so it wins even over a smaller feastolabs: scale 10,
    // feastol 1e-06 and feastolabs 1e-03 give 1e-05.
    return std::max(1e-06, std::min(ctx->feasErrorScale * ctx->feastol, ctx->feastolabs));
}

bool presolveLinearOnly(const ZLV_context *ctx, int32_t j)
{
    if (ctx->linearOnlyVars != nullptr && ctx->linearOnlyVars[j] == 1) return true;
    return ctx->linearVarsSet && ctx->linearVars != nullptr && ctx->linearVars[j] == 1;
}

bool presolveHasPartner(const ZLV_context *ctx, int32_t j)
{
    return ctx->app_numCompCons > 0 && ctx->app_ccPartner != nullptr && ctx->app_ccPartner[j] >= 0;
}

/* Only the node subproblems of the mixed-integer search carry the integer
 * types that call for rounding; no such subproblem reaches presolve in this
 * build, so deduced bounds stay as computed. */
bool presolveRoundsVar(const ZLV_context *, int32_t)
{
    return false;
}

bool presolveStartMayMove(const ZLV_context *ctx, int32_t i)
{
    if (ctx->presolveInitptInUse == 2 || ctx->app_xInitFlags == nullptr) return true;
    for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
        const int32_t k = ctx->csrJacVars[p];
        if (ctx->app_xInitFlags[k] != 1) continue;
        // In mode 1 a flagged variable is tolerated only with type -1 or 1; in other modes
        // reaching here, one flagged variable blocks the row.
        if (ctx->presolveInitptInUse != 1) return false;
        const int32_t type = ctx->app_xMaxConType[k];
        if (type != -1 && type != 1) return false;
    }
    return true;
}

void presolveCountRows(ZLV_context *ctx, int32_t *rowCount)
{
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        const bool linear = ctx->app_conType[i] == 1;
        int32_t count = 0;
        for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
            if (ctx->varRemoved[ctx->csrJacVars[p]] != 0) continue;
            // Zeros are dropped only in linear rows, where coefficients are constant; a nonlinear
            // row's zero derivative may be nonzero at another point.
            if (linear && ctx->csrJacValues[p] == 0.0) continue;
            ++count;
        }
        rowCount[i] = count;
    }
}

void presolveCountColumns(ZLV_context *ctx, const ZLV_presolve_record *rec, int32_t *colCount, int32_t *colRow,
                          double *colObj, double *colCoef)
{
    const int32_t n = ctx->app_n;
    std::fill(colCount, colCount + n, 0);
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (ctx->conRemoved[i] != 0) continue;
        for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
            const int32_t j = ctx->csrJacVars[p];
            // Row and coefficient are kept from the first entry met. Stored zeros count too, so a
            // singleton's colCoef can be 0.
            if (++colCount[j] == 1) {
                colRow[j] = i;
                colCoef[j] = ctx->csrJacValues[p];
            }
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        if (colCount[j] == 1) {
            colObj[j] = rec->objCoefs[j];
        } else {
            // Undoes that first-entry guess: a column in rows 2 and 5 held 2 until here.
            colRow[j] = -1;
            colCoef[j] = 0.0;
            colObj[j] = 0.0;
        }
    }
}

void presolveMarkRemovedPairs(ZLV_context *ctx)
{
    for (int32_t p = 0; p < ctx->app_numCompCons; ++p) {
        const int32_t a = ctx->app_ccIndexList1[p], b = ctx->app_ccIndexList2[p];
        // One removed member is enough to retire the pair; marks are set here but never cleared.
        if (ctx->varRemoved[a] != 0 || ctx->varRemoved[b] != 0) ctx->compRemoved[p] = 1;
    }
}
