/*
 * presolveStructure.cpp -- completing the internal problem after
 * compaction: range rows split into two one-sided rows, the Hessian
 * structure by the Hessian mode in use, the residual Jacobian by rows.
 */
#include <algorithm>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveSupport.h"

namespace {

// Sorts the user's entries by internal row with a counting sort: one pass counts, the running sum
// gives row starts, a second pass places. Both passes must skip the same entries, those whose row
// or column variable is removed, or the starts would not match what is placed. Within a row the
// user's order is kept, and duplicates stay separate entries.
void keepUserHessianEntries(ZLV_context *ctx)
{
    const int32_t n = ctx->pre_n;
    const int32_t *vrb = ctx->varRemovedBefore;
    int64_t *start = ctx->pre_hessRowStart;
    std::fill(start, start + n + 1, 0);
    for (int64_t k = 0; k < ctx->app_nnzH; ++k) {
        const int32_t r = ctx->app_hessIndexRows[k], c = ctx->app_hessIndexCols[k];
        if (ctx->varRemoved[r] != 0 || ctx->varRemoved[c] != 0) continue;
        // Counting one slot high lets the running sum turn counts into starts: rows with 2, 0 and
        // 1 entries give 0, 2, 0, 1 and then 0, 2, 2, 3.
        start[r - vrb[r] + 1]++;
    }
    for (int32_t i = 0; i < n; ++i) start[i + 1] += start[i];
    const int64_t nnz = start[n];
    ctx->pre_nnzH = nnz;
    allocIntArray(ctx, &ctx->pre_hessIndexRows, presolveCount(nnz));
    allocIntArray(ctx, &ctx->pre_hessIndexCols, presolveCount(nnz));
    allocLongArray(ctx, &ctx->pre_hessIndexCols64, presolveCount(nnz));
    ZlvScopedInts fill;
    allocIntArray(ctx, &fill.p, presolveCount(n));
    for (int64_t k = 0; k < ctx->app_nnzH; ++k) {
        const int32_t r = ctx->app_hessIndexRows[k], c = ctx->app_hessIndexCols[k];
        if (ctx->varRemoved[r] != 0 || ctx->varRemoved[c] != 0) continue;
        const int32_t ri = r - vrb[r];
        // The row starts stay untouched because they are part of the result; fill.p holds the
        // entries already placed per row and has to begin at zero.
        const int64_t p = start[ri] + fill.p[ri]++;
        ctx->pre_hessIndexRows[p] = ri;
        ctx->pre_hessIndexCols[p] = c - vrb[c];
        ctx->pre_hessIndexCols64[p] = c - vrb[c];
    }
}

/* The whole upper triangle, row by row: the dense quasi-Newton modes. */
void layOutUpperTriangle(ZLV_context *ctx)
{
    const int64_t n = ctx->pre_n;
    // The 64-bit n keeps the product from overflowing; n = 3 gives 3 + 3 = 6 entries.
    const int64_t nnz = n * (n - 1) / 2 + n;
    ctx->pre_nnzH = nnz;
    allocIntArray(ctx, &ctx->pre_hessIndexRows, presolveCount(nnz));
    allocIntArray(ctx, &ctx->pre_hessIndexCols, presolveCount(nnz));
    allocLongArray(ctx, &ctx->pre_hessIndexCols64, presolveCount(nnz));
    int64_t p = 0;
    for (int64_t j = 0; j < n; ++j) {
        ctx->pre_hessRowStart[j] = p;
        for (int64_t k = j; k < n; ++k, ++p) {
            ctx->pre_hessIndexRows[p] = static_cast<int32_t>(j);
            ctx->pre_hessIndexCols[p] = static_cast<int32_t>(k);
            ctx->pre_hessIndexCols64[p] = k;
        }
    }
    ctx->pre_hessRowStart[n] = p;
}

} // namespace

// The first row k keeps the lower side and a new row q behind the kept rows takes the upper side,
// so 2 <= row <= 5 becomes row k >= 2 and row q <= 5. The row and Jacobian arrays must already
// have room for the added rows and entries. Both split starts are set before the early returns, so
// without a split they equal the row and entry counts.
void splitRangeConstraints(ZLV_context *ctx)
{
    const int32_t m = ctx->app_m;
    const int32_t kept = ctx->pre_m;
    ctx->pre_splitConStart = kept;
    ctx->pre_splitJacStart = ctx->pre_nnzJ;
    if (ctx->numConsTwoSided == 0) return;

    /* Which kept range rows split: both internal sides must be finite. */
    int32_t rows = 0;
    // Counting comes first because the multipliers must be moved by the full number of new rows
    // before any new row is written. Clearing conIsRange here makes the second loop pick exactly
    // the rows counted.
    for (int32_t i = 0; i < m; ++i) {
        if (ctx->conRemoved[i] != 0 || ctx->app_cBndClass[i] != 3) continue;
        const int32_t k = ctx->conUserToInternal[i];
        if (presolveFiniteLower(ctx, ctx->pre_cLoBnds[k]) && presolveFiniteUpper(ctx, ctx->pre_cUpBnds[k])) ++rows;
        else ctx->conIsRange[i] = 0;
    }
    if (rows == 0) return;

    /* The bound multipliers move behind the new rows' multipliers. */
    std::memmove(ctx->pre_lambda + kept + rows, ctx->pre_lambda + kept, sizeof(double) * static_cast<size_t>(ctx->pre_n));
    const double inf = presolveInfinity(ctx);
    int32_t q = kept;
    for (int32_t i = 0; i < m; ++i) {
        if (ctx->conRemoved[i] != 0 || ctx->app_cBndClass[i] != 3 || ctx->conIsRange[i] != 1) continue;
        const int32_t k = ctx->conUserToInternal[i];
        ctx->pre_cLoBnds[q] = -inf;
        // The upper side has to be copied before row k gives it up on the next line.
        ctx->pre_cUpBnds[q] = ctx->pre_cUpBnds[k];
        ctx->pre_cUpBnds[k] = inf;
        ctx->pre_conType[q] = ctx->pre_conType[k];
        ctx->pre_c[q] = ctx->pre_c[k];
        if (ctx->pre_cUserScaleFactors != nullptr) ctx->pre_cUserScaleFactors[q] = ctx->pre_cUserScaleFactors[k];
        ctx->pre_splitPartner[k] = q;
        ctx->pre_splitPartner[q] = k;
        ctx->pre_lambda[q] = 0.0;
        ++q;
    }
    /* The second rows' entries follow the kept entries in the same order as
     * their first rows' entries, which is how applyPresolve fills them. */
    int64_t p = ctx->pre_nnzJ;
    // The bound is the old entry count, so the copies appended at p are not visited again.
    for (int64_t e = 0; e < ctx->pre_splitJacStart; ++e) {
        const int32_t k = ctx->pre_jacIndexCons[e];
        const int32_t second = ctx->pre_splitPartner[k];
        // An unsplit row must hold a partner value below the kept count; only first rows point to
        // kept or beyond.
        if (second < kept) continue;
        ctx->pre_jacIndexVars[p] = ctx->pre_jacIndexVars[e];
        ctx->pre_jacIndexCons[p] = second;
        ctx->pre_jac[p] = ctx->pre_jac[e];
        ++p;
    }
    ctx->pre_nnzJ = p;
    ctx->pre_m = q;
    // Makes the next applyScaling with scaling on multiply the row bounds by their factors, the
    // new rows included.
    ctx->pre_cBndsScaled = 0;
}

// Modes 1 and 7 need the user's index arrays; without them, as in the remaining modes, the
// structure is empty with all row starts zero.
void buildInternalHessianStructure(ZLV_context *ctx)
{
    const int32_t mode = ctx->hessoptInUse;
    allocLongArray(ctx, &ctx->pre_hessRowStart, static_cast<uint64_t>(std::max(ctx->pre_n, 0)) + 1);
    if ((mode == 1 || mode == 7) && ctx->app_hessIndexRows != nullptr && ctx->app_hessIndexCols != nullptr) {
        keepUserHessianEntries(ctx);
    } else if (mode == 2 || mode == 3) {
        layOutUpperTriangle(ctx);
    } else {
        ctx->pre_nnzH = 0;
        std::fill(ctx->pre_hessRowStart, ctx->pre_hessRowStart + ctx->pre_n + 1, 0);
    }
    // Allocated last, since each branch sets the entry count.
    allocDoubleArray(ctx, &ctx->pre_hess, presolveCount(ctx->pre_nnzH));
}

// Groups the entries by residual and drops those of removed variables; residuals keep their
// numbers, only variables are renumbered.
void compactResidualJacobian(ZLV_context *ctx)
{
    ctx->pre_numRsds = ctx->numRsds;
    if (ctx->gnByProducts == 0 || ctx->numRsds <= 0 || ctx->rsdJacIndexRsds == nullptr ||
        ctx->rsdJacIndexVars == nullptr) {
        /* Without the product form the internal residual Jacobian is the
         * user's, entry for entry. */
        freeLongArray(&ctx->pre_rsdJacRowStart);
        return;
    }
    const int32_t rows = ctx->numRsds;
    const int32_t *vrb = ctx->varRemovedBefore;
    // applyScaling reads the last of these rows + 1 starts as the number of values to scale.
    allocLongArray(ctx, &ctx->pre_rsdJacRowStart, static_cast<uint64_t>(rows) + 1);
    int64_t *start = ctx->pre_rsdJacRowStart;
    std::fill(start, start + rows + 1, 0);
    for (int64_t k = 0; k < ctx->nnzRsdJac; ++k) {
        const int64_t v = ctx->rsdJacIndexVars[k];
        if (ctx->varRemoved[v] == 0) start[ctx->rsdJacIndexRsds[k] + 1]++;
    }
    for (int32_t r = 0; r < rows; ++r) start[r + 1] += start[r];
    allocDoubleArray(ctx, &ctx->pre_rsdJac, presolveCount(start[rows]));
    allocIntArray(ctx, &ctx->pre_rsdJacVars, presolveCount(start[rows]));
    ZlvScopedInts fill;
    allocIntArray(ctx, &fill.p, presolveCount(rows));
    for (int64_t k = 0; k < ctx->nnzRsdJac; ++k) {
        const int64_t v = ctx->rsdJacIndexVars[k];
        if (ctx->varRemoved[v] != 0) continue;
        const int64_t r = ctx->rsdJacIndexRsds[k];
        const int64_t p = start[r] + fill.p[r]++;
        ctx->pre_rsdJacVars[p] = static_cast<int32_t>(v - vrb[v]);
        // Without user values the entry is still placed, with value zero, so the structure is
        // complete.
        ctx->pre_rsdJac[p] = ctx->rsdJac != nullptr ? ctx->rsdJac[k] : 0.0;
    }
}
