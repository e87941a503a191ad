/* barrierKKTpattern.cpp -- the KKT system's order, entry count and pattern
 * per formulation, its re-set and its release. */
#include <algorithm>

#include "barrier/barrierKKTwalk.h"
#include "context/zlvMemory.h"
#include "linalg/zlvQuasiNewton.h"
#include "linalg/zlvSparseSupport.h"

namespace {

/* Formulations 1 and 2: which variable rows need a diagonal of their own.
 * With the limited-memory Hessian every variable row gets one; otherwise
 * the rows that the Hessian's pattern leaves without a diagonal (the
 * bound-row gains of formulation 2 and the perturbation land there). */
void markAddedDiagonals(ZLV_context *ctx, BarrierLinearSystem *sys)
{
    const int32_t nV = ctx->bar.barNumVars;
    const bool all = ctx->hessoptInUse == 6;
    std::fill(sys->addedDiag, sys->addedDiag + nV, 1);
    if (all) return;
    for (int64_t e = 0; e < ctx->pre_nnzH; e++) {
        const int32_t r = ctx->pre_hessIndexRows[e];
        // Clearing only on a true diagonal entry leaves no variable row without one. The bound-row
        // gains of formulation 2 rely on this, as they use diagPos unchecked.
        if (r == ctx->pre_hessIndexCols[e] && r >= 0 && r < nV) sys->addedDiag[r] = 0;
    }
}

// Rows left after elimination. With 10 variables and 8 rows, formulation 1 has order 18;
// formulation 2 drops the bound rows, so barFirstFixedRow = 5 and 1 fixed row give 16; formulation
// 3 with 4 eliminated rows gives 14. An unknown formulation gives 0, which sizes, setup and
// assembly take as no system.
int32_t kktOrder(const ZLV_context *ctx, int32_t formulation)
{
    const ZLV_barrier_state *b = &ctx->bar;
    /* The low-rank cone form adds two rows per cone. */
    const int32_t extra = b->cone.coneLowRank ? 2 * ctx->numCones : 0;
    switch (formulation) {
    case 1: return b->barNumVars + b->barNumRows + extra;
    case 2: return b->barNumVars + b->barFirstFixedRow + b->barNumFixedRows + extra;
    case 3: return b->barNumVars + b->barNumRows - b->elimRowCount;
    default: return 0;
    }
}

void allocLbfgsCorrection(ZLV_context *ctx, const BarrierLinearSystem *sys)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    const int32_t ld = 2 * std::max(ctx->lmsize, 1);
    // Length of a vector over all primal variables and rows, independent of how many rows the
    // formulation eliminates.
    const int64_t N = static_cast<int64_t>(ctx->barNumPrimal) + ctx->bar.barNumRows;
    ls->lbfgsLd = ld;
    ls->lbfgsN = static_cast<int32_t>(N);
    allocDoubleArray(ctx, &ls->lbfgsF, static_cast<uint64_t>(ld) * static_cast<uint64_t>(ld));
    allocDoubleArray(ctx, &ls->lbfgsZt, static_cast<uint64_t>(ld) * static_cast<uint64_t>(N));
    allocDoubleArray(ctx, &ls->lbfgsV, static_cast<uint64_t>(ld) * static_cast<uint64_t>(N));
    allocDoubleArray(ctx, &ls->lbfgsRhs, static_cast<uint64_t>(N));
    // Three vectors of length max(dim, 1), which kktLbfgsSolve splits at the same offsets; both
    // places have to agree.
    allocDoubleArray(ctx, &ls->lbfgsWork, 3 * static_cast<uint64_t>(std::max(sys->dim, 1)));
    allocIntArray(ctx, &ls->lbfgsPivots, static_cast<uint64_t>(ld));
}

} // namespace

// Merges Hessian and product entries into one list of distinct columns per variable row. With fill
// = 0 only rowCounts is set; with fill = 1 rowStarts must already exist, and columns and positions
// are written. Both passes take the entries in the same order and so reach the same counts.
void kktBuildUnion(ZLV_context *ctx, BarrierLinearSystem *sys, int fill)
{
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const int32_t nV = ctx->bar.barNumVars;
    const int64_t nH = ctx->pre_nnzH, nP = ls->productNnz;
    const uint64_t rows = static_cast<uint64_t>(nV) + 1;
    /* The entries of each variable row: Hessian entries (row min(r, c)) in
     * their order, then the product's. */
    ZlvWorkLongs hStartW(ctx, rows), pStartW(ctx, rows), hOfW(ctx, static_cast<uint64_t>(nH) + 1),
        pOfW(ctx, static_cast<uint64_t>(nP) + 1), atW(ctx, rows), slotOfW(ctx, rows);
    ZlvWorkInts colsW(ctx, rows);
    int64_t *hStart = hStartW.p, *pStart = pStartW.p, *hOf = hOfW.p, *pOf = pOfW.p, *at = atW.p;
    int64_t *slotOf = slotOfW.p; /* slot of a column in the current row, or -1 */
    int32_t *colsOfRow = colsW.p;
    // The smaller index is the row, so an entry given in either triangle lands in the upper one.
    auto hRow = [ctx](int64_t e) { return std::min(ctx->pre_hessIndexRows[e], ctx->pre_hessIndexCols[e]); };
    std::fill(hStart, hStart + nV + 1, 0);
    std::fill(pStart, pStart + nV + 1, 0);
    // Counts are kept one place up so that the running sum turns them into starts: rows with 2, 0
    // and 3 entries give 0, 2, 2, 5.
    for (int64_t e = 0; e < nH; e++) hStart[hRow(e) + 1]++;
    for (int64_t q = 0; q < nP; q++) pStart[ls->productRow[q] + 1]++;
    for (int32_t v = 0; v < nV; v++) {
        hStart[v + 1] += hStart[v];
        pStart[v + 1] += pStart[v];
    }
    // The cursors are a copy, since hStart itself is still needed to delimit the rows below.
    std::copy(hStart, hStart + nV, at);
    for (int64_t e = 0; e < nH; e++) hOf[at[hRow(e)]++] = e;
    std::copy(pStart, pStart + nV, at);
    for (int64_t q = 0; q < nP; q++) pOf[at[ls->productRow[q]]++] = q;
    std::fill(slotOf, slotOf + nV, -1);
    for (int32_t v = 0; v < nV; v++) {
        int32_t count = 0;
        bool hasDiag = false;
        for (int64_t t = hStart[v]; t < hStart[v + 1]; t++)
            hasDiag |= ctx->pre_hessIndexRows[hOf[t]] == ctx->pre_hessIndexCols[hOf[t]];
        for (int64_t t = pStart[v]; t < pStart[v + 1]; t++) hasDiag |= ls->productCol[pOf[t]] == v;
        // A row without a diagonal gets one in slot 0, so diagPos is set for every variable row.
        // slotOf needs no entry for it, because no Hessian or product entry of this row asks for
        // column v.
        if (!hasDiag) colsOfRow[count++] = v;
        // Gives a column its slot on first sight and the same slot afterwards. Hessian columns 1
        // and 3 followed by product columns 3 and 4 take slots 0, 1, 1 and 2, a row length of 3.
        auto place = [&](int32_t col) {
            if (slotOf[col] < 0) {
                slotOf[col] = count;
                colsOfRow[count++] = col;
            }
            return slotOf[col];
        };
        // rowStarts is 1-based, while the stored positions are 0-based.
        const int64_t base = fill ? sys->rowStarts[v] - 1 : 0;
        for (int64_t t = hStart[v]; t < hStart[v + 1]; t++) {
            const int64_t e = hOf[t];
            const int64_t slot = place(std::max(ctx->pre_hessIndexRows[e], ctx->pre_hessIndexCols[e]));
            if (fill) sys->hessPos[e] = base + slot;
        }
        for (int64_t t = pStart[v]; t < pStart[v + 1]; t++) {
            const int64_t q = pOf[t];
            const int64_t slot = place(ls->productCol[q]);
            if (fill) sys->productPos[q] = base + slot;
        }
        // In the counting pass the walk adds the remaining entries to this; in the filling pass it
        // makes linsysNextPos continue behind the union block.
        sys->rowCounts[v] = count;
        if (fill) {
            sys->addedDiag[v] = hasDiag ? 0 : 1;
            for (int32_t k = 0; k < count; k++) {
                sys->colIndex[base + k] = colsOfRow[k] + 1;
                if (colsOfRow[k] == v) sys->diagPos[v] = base + k;
            }
        }
        // Resets only the columns this row touched, which keeps the cost proportional to the
        // entries instead of nV for each row.
        for (int32_t k = 0; k < count; k++) slotOf[colsOfRow[k]] = -1;
    }
}

void barrierKKTsizes(ZLV_context *ctx)
{
    BarrierLinearSystem *sys = &ctx->lsys.kkt;
    const ZLV_barrier_state *b = &ctx->bar;
    // An order of zero tells setup and assembly that there is nothing to do, and it stays so on
    // the early returns below.
    sys->dim = 0;
    sys->nnz = 0;
    if (ctx->algorithmInUse != 1) return;
    /* The dense null-space solve corrects for the limited-memory Hessian too. */
    if (ctx->linsolverInUse == ZLV_LINSOLVER_QR) {
        if (ctx->hessoptInUse == 6) allocLbfgsCorrection(ctx, sys);
        return;
    }
    const int32_t f = sys->formulation;
    sys->dim = kktOrder(ctx, f);
    if (sys->dim == 0) return;
    const uint64_t nV = static_cast<uint64_t>(b->barNumVars);
    allocIntArray(ctx, &sys->rowCounts, static_cast<uint64_t>(sys->dim));
    allocLongArray(ctx, &sys->diagPos, std::max<uint64_t>(nV, 1));
    allocIntArray(ctx, &sys->addedDiag, std::max<uint64_t>(nV, 1));
    allocDoubleArray(ctx, &sys->refineSum, static_cast<uint64_t>(sys->dim));
    if (f == 2) {
        allocDoubleArray(ctx, &sys->boundRowGain, static_cast<uint64_t>(b->barNumBoundRows) + 1);
    } else if (f == 3) {
        // Comes first because productNnz sizes the arrays below and kktBuildUnion reads the
        // product's rows and columns.
        linsysBuildElimRows(ctx);
        // One place per row that is not an equality, matching the index r - barNumEqRows in
        // kktCondensedProduct.
        const uint64_t rows = static_cast<uint64_t>(b->barNumRows - b->barNumEqRows) + 1;
        allocDoubleArray(ctx, &sys->boundRowGain, rows);
        allocDoubleArray(ctx, &sys->boundRowRhs, rows);
        allocDoubleArray(ctx, &sys->elimProductValues, static_cast<uint64_t>(ctx->lsys.productNnz) + 1);
        allocLongArray(ctx, &sys->hessPos, static_cast<uint64_t>(ctx->pre_nnzH) + 1);
        allocLongArray(ctx, &sys->productPos, static_cast<uint64_t>(ctx->lsys.productNnz) + 1);
    }
    if (ctx->hessoptInUse == 6) allocLbfgsCorrection(ctx, sys);

    /* Row lengths: the walk counts every entry once. */
    std::fill(sys->rowCounts, sys->rowCounts + sys->dim, 0);
    // Must precede the walk: kktBuildUnion assigns rowCounts, so it would wipe out counts made
    // earlier, and the other branch decides which diagonals are added.
    if (f == 3)
        kktBuildUnion(ctx, sys, 0);
    else
        markAddedDiagonals(ctx, sys);
    kktWalk(ctx, sys, [sys](KktEntryKind, int64_t, int32_t row, int32_t) { sys->rowCounts[row]++; });
    int64_t nnz = 0;
    for (int32_t i = 0; i < sys->dim; i++) nnz += sys->rowCounts[i];
    sys->nnz = nnz;
    linsysAllocPattern(ctx, sys);
}

// Turns the row lengths from barrierKKTsizes into row starts and columns, so that method must have
// run for the same formulation. No matrix values are set by the walk.
void barrierKKTsetup(ZLV_context *ctx)
{
    BarrierLinearSystem *sys = &ctx->lsys.kkt;
    if (sys->dim == 0) return;
    linsysApplyKindControls(ctx, sys);
    linsysRowStartsFromCounts(sys);
    // Cleared before kktBuildUnion, which already records the diagonals of formulation 3.
    std::fill(sys->diagPos, sys->diagPos + ctx->bar.barNumVars, -1);
    // The variable columns have to come first in their rows, since the assembly finds the end of
    // the union block at the first column beyond nV.
    if (sys->formulation == 3) kktBuildUnion(ctx, sys, 1);
    kktWalk(ctx, sys, [sys](KktEntryKind kind, int64_t, int32_t row, int32_t col) {
        const int64_t pos = linsysNextPos(sys, row);
        sys->colIndex[pos] = col + 1;
        // Keeps the first diagonal found, so a repeated Hessian diagonal does not move the
        // position that later terms are added to.
        if ((kind == KKT_HESS || kind == KKT_ADDED_DIAG) && row == col && sys->diagPos[row] < 0)
            sys->diagPos[row] = pos;
    });
    linsysFinishPattern(ctx, sys);
    sys->needsAnalysis = 1;
    sys->analysed = 0;
    sys->factored = 0;
    linsysCallbackInit(ctx, sys);
}

void barrierKKTreset(ZLV_context *ctx, int32_t formulation)
{
    BarrierLinearSystem *sys = &ctx->lsys.kkt;
    linsysReleaseArrays(ctx, sys);
    // Stored before barrierKKTsizes, which takes order and arrays from it. The new pattern has no
    // assembled values yet, so barrierKKTassemble has to follow before a factorisation.
    sys->formulation = formulation;
    barrierKKTsizes(ctx);
    barrierKKTsetup(ctx);
    // Set after the setup, so a reset system starts with pivoting whatever the setup chose.
    sys->noPivoting = 0;
    sys->needsAnalysis = 1;
    ctx->lsys.kktSolveInaccurate = 0;
    ctx->lsys.lbfgsReady = 0;
}

void barrierKKTfree(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    linsysReleaseArrays(ctx, &ls->kkt);
    freeDoubleArray(&ls->lbfgsF);
    freeDoubleArray(&ls->lbfgsZt);
    freeDoubleArray(&ls->lbfgsV);
    freeDoubleArray(&ls->lbfgsRhs);
    freeDoubleArray(&ls->lbfgsWork);
    freeIntArray(&ls->lbfgsPivots);
    // Cleared with the arrays, so that a correction is not taken as ready once its factors are
    // gone.
    ls->lbfgsReady = 0;
    freeLongArray(&ls->ccHessPos);
    freeIntArray(&ls->ccHessPair);
    ls->ccHessAppended = 0;
    linsysFreeElimRows(ctx);
    // The next assembly then forms the KKT values unless the AUG use is requested again.
    ls->kktAssembledForAug = 0;
}
