/* barrierAUGsystem.cpp -- the augmented system [I A'; A -D]: its order,
 * pattern and values per formulation, its re-set and its release. */
#include <algorithm>

#include "barrier/barrierKKTwalk.h"
#include "context/zlvMemory.h"

namespace {

// Builds the sparse matrix of the augmented system in one of three formulations: 1 keeps all rows,
// 2 eliminates the bound rows, 3 the flagged rows, and eliminated rows return as 1/s^2 terms among
// the variables. One walk lists the entries, and three passes use it: barrierAUGsizes counts them,
// barrierAUGsetup records their columns and barrierAUGassemble writes their values. The passes
// depend on the same order, so they run in that sequence after a change of formulation or solver.
// An order of zero makes set-up and assembly do nothing.
enum AugEntryKind { AUG_VAR_DIAG, AUG_PRODUCT, AUG_JAC, AUG_ROW_DIAG };

/* The AUG system's pattern order: each variable row's diagonal, then
 * (formulation 3) the product's off-diagonal entries, then its Jacobian
 * entries of kept rows; then the diagonals of the rows that have one. */
template <class Emit>
void augWalk(const ZLV_context *ctx, const BarrierLinearSystem *sys, Emit emit)
{
    const ZLV_barrier_state *b = &ctx->bar;
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const int32_t f = sys->formulation;
    for (int32_t v = 0; v < b->barNumVars; v++) emit(AUG_VAR_DIAG, v, v, v);
    if (f == 3)
        for (int64_t q = 0; q < ls->productNnz; q++)
            if (ls->productRow[q] != ls->productCol[q]) emit(AUG_PRODUCT, q, ls->productRow[q], ls->productCol[q]);
    const int64_t nX = linsysVariableEntries(ctx);
    for (int64_t k = 0; k < nX; k++) {
        const int32_t row = kktRowOf(ctx, f, b->barJacRow[k]);
        // Each Jacobian entry is emitted once, in its variable's row and without a mirrored copy.
        // A negative row number means the formulation has no such row.
        if (row >= 0) emit(AUG_JAC, k, b->barJacCol[k], row);
    }
    const int32_t reformEnd = b->barFirstFixedRow, reformStart = reformEnd - b->numReformVars;
    for (int32_t r = 0; r < b->barNumRows; r++) {
        if (r >= reformStart && r < reformEnd) continue; /* reformulation rows have no diagonal */
        const int32_t row = kktRowOf(ctx, f, r);
        if (row >= 0) emit(AUG_ROW_DIAG, r, row, row);
    }
}

// With 10 variables, 8 rows, barFirstFixedRow 5 and one fixed row, formulation 1 gives 18 and
// formulation 2 gives 10 + 1 + 5 = 16; formulation 3 with three eliminated rows gives 15.
int32_t augOrder(const ZLV_context *ctx, int32_t formulation)
{
    const ZLV_barrier_state *b = &ctx->bar;
    switch (formulation) {
    case 1: return b->barNumVars + b->barNumRows;
    case 2: return b->barNumVars + b->barNumFixedRows + b->barFirstFixedRow;
    case 3: return b->barNumVars + b->barNumRows - b->elimRowCount;
    default: return 0;
    }
}

/* Slack entry of row r in barJac (inequality, cone and bound rows). */
double slackEntry(const ZLV_context *ctx, int32_t r)
{
    const ZLV_barrier_state *b = &ctx->bar;
    const int64_t nX = linsysVariableEntries(ctx);
    const int32_t firstBound = b->barFirstFixedRow + b->barNumFixedRows;
    // Fixed rows lie before the bound rows but have no slack entry, so bound rows are counted from
    // firstBound. With nX = 20, 3 inequalities and a cone dimension of 2, the second bound row is
    // at 20 + 3 + 2 + 1 = 26.
    if (r >= firstBound) return b->barJac[nX + b->barNumIneqRows + b->conesTotalDim + (r - firstBound)];
    return b->barJac[nX + (r - b->barNumEqRows)];
}

/* Slack value of an eliminated row (inequality or bound row). */
double slackValue(const ZLV_context *ctx, int32_t r)
{
    const ZLV_barrier_state *b = &ctx->bar;
    const int32_t firstBound = b->barFirstFixedRow + b->barNumFixedRows;
    const int32_t at = r >= firstBound ? b->barNumVars + b->barNumIneqRows + b->conesTotalDim + (r - firstBound)
                                       : b->barNumVars + (r - b->barNumEqRows);
    return ctx->barPrimalWork[at];
}

// A slack of 2 gives 0.25; one whose square underflows to zero, such as 1e-200, gives 1e20 rather
// than a division by zero.
double inverseSquare(double e) { return e * e > 0.0 ? 1.0 / (e * e) : 1e20; }

} // namespace

void barrierAUGsizes(ZLV_context *ctx)
{
    BarrierLinearSystem *sys = &ctx->lsys.aug;
    const ZLV_barrier_state *b = &ctx->bar;
    sys->dim = 0;
    sys->nnz = 0;
    if (ctx->linsolverInUse == ZLV_LINSOLVER_QR || ctx->kktServesAsAug) return;
    const int32_t f = sys->formulation;
    // Formulation 3 reads elimRowCount here, before linsysBuildElimRows runs, so the count must
    // already be current.
    sys->dim = augOrder(ctx, f);
    if (sys->dim == 0) return;
    allocIntArray(ctx, &sys->rowCounts, static_cast<uint64_t>(sys->dim));
    if (f == 2) {
        allocDoubleArray(ctx, &sys->slackScale, static_cast<uint64_t>(b->barNumBoundRows) + 1);
    } else if (f == 3) {
        // Must come before the allocation sized by productNnz and before the walk, which reads the
        // product's pattern.
        linsysBuildElimRows(ctx);
        const uint64_t rows = static_cast<uint64_t>(b->barNumRows - b->barNumEqRows) + 1;
        allocDoubleArray(ctx, &sys->slackScale, rows);
        allocDoubleArray(ctx, &sys->savedRhs, rows);
        allocDoubleArray(ctx, &sys->elimProductValues, static_cast<uint64_t>(ctx->lsys.productNnz) + 1);
    }
    std::fill(sys->rowCounts, sys->rowCounts + sys->dim, 0);
    int64_t offDiagonal = 0;
    augWalk(ctx, sys, [sys, &offDiagonal](AugEntryKind kind, int64_t, int32_t row, int32_t) {
        sys->rowCounts[row]++;
        offDiagonal += kind == AUG_JAC || kind == AUG_PRODUCT;
    });
    int64_t nnz = 0;
    for (int32_t i = 0; i < sys->dim; i++) nnz += sys->rowCounts[i];
    sys->nnz = nnz;
    /* With the bounds eliminated and no other rows the matrix is the
     * identity plus the bounds' 1/s^2: no pattern is kept for it (the
     * user's routine gets the full form all the same). */
    sys->diagonal = offDiagonal == 0 && nnz == sys->dim && sys->linsolver != ZLV_LINSOLVER_CALLBACK &&
                    ctx->linsolverCallback == nullptr;
    if (sys->diagonal) freeIntArray(&sys->rowCounts);
    linsysAllocPattern(ctx, sys);
}

void barrierAUGsetup(ZLV_context *ctx)
{
    BarrierLinearSystem *sys = &ctx->lsys.aug;
    if (sys->dim == 0) return;
    linsysApplyKindControls(ctx, sys);
    if (!sys->diagonal) {
        // Turns the counts from barrierAUGsizes into row starts, which the walk needs to place its
        // entries.
        linsysRowStartsFromCounts(sys);
        augWalk(ctx, sys, [sys](AugEntryKind, int64_t, int32_t row, int32_t col) {
            // Column indices are stored one-based.
            sys->colIndex[linsysNextPos(sys, row)] = col + 1;
        });
        linsysFinishPattern(ctx, sys);
    }
    sys->needsAnalysis = 1;
    sys->analysed = 0;
    sys->factored = 0;
    linsysCallbackInit(ctx, sys);
}

void barrierAUGreset(ZLV_context *ctx, int32_t formulation)
{
    BarrierLinearSystem *sys = &ctx->lsys.aug;
    if (ctx->linsolverInUse != ZLV_LINSOLVER_QR && !ctx->kktServesAsAug) linsysReleaseArrays(ctx, sys);
    sys->formulation = formulation;
    barrierAUGsizes(ctx);
    barrierAUGsetup(ctx);
    // Cleared after the set-up, so the new formulation starts with pivoting whatever the set-up
    // left here.
    sys->noPivoting = 0;
    sys->needsAnalysis = 1;
    ctx->bar.barAugFactored = 0;
    ctx->lsys.augSolveInaccurate = 0;
}

void barrierAUGfree(ZLV_context *ctx)
{
    linsysReleaseArrays(ctx, &ctx->lsys.aug);
    linsysFreeElimRows(ctx);
}

void barrierAUGassemble(ZLV_context *ctx, int32_t)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    BarrierLinearSystem *sys = &ls->aug;
    const ZLV_barrier_state *b = &ctx->bar;
    if (sys->dim == 0) return;
    linsysStartTimer(ctx, LINSYS_SLOT_AUG_FORM);
    double delta = 0.0;
    if (ls->regularize_aug >= 3 || ls->augRegularizing) {
        // The shift follows the larger error, capped by the barrier parameter: errors of 1e-2 and
        // 1e-3 with barMu = 1e-4 give 1e-4 * 1e-8 = 1e-12. It does not exceed 1e-8, the value also
        // used when it would be negligible before the first minor iteration.
        double d = std::max(ctx->absFeasError, ctx->absOptError);
        if (b->barMu > 0.0) d = std::min(d, b->barMu);
        d *= 1e-8;
        if (ctx->numMinorIters == 0 && d <= 5e-16) d = 1e-8;
        delta = std::min(d, 1e-8);
    }
    if ((sys->linsolver == ZLV_LINSOLVER_MA57 && sys->noPivoting) || ctx->linsolver_pivottol <= 0.0)
        delta = std::max(delta, 1e-15);
    ls->barRegAug = delta;
    // Feasibility mode drops the shift from inequality, cone, fixed and bound rows; equality rows
    // use delta and keep it.
    ls->regvalue = (b->barFeasModeAllowed && b->barFeasModeOn) ? 0.0 : delta;
    const double reg = ls->regvalue;
    linsysMarkStale(sys);

    const int32_t f = sys->formulation;
    const int32_t firstBound = b->barFirstFixedRow + b->barNumFixedRows;
    if (f == 3) {
        // The weights must be set before linsysElimProduct. They are stored twice: by row for the
        // right-hand side, by elimination order for the product.
        for (int32_t e = 0; e < ls->elimRows; e++) {
            const int32_t r = ls->elimRowOf[e];
            const double scale = inverseSquare(slackValue(ctx, r));
            sys->slackScale[r - b->barNumEqRows] = scale;
            ls->elimWeights[e] = scale;
        }
        linsysElimProduct(ctx, sys->elimProductValues);
    }
    // The counts now serve as fill positions per row; starting again from zero puts each value
    // where the set-up put its column.
    if (!sys->diagonal) std::fill(sys->rowCounts, sys->rowCounts + sys->dim, 0);
    augWalk(ctx, sys, [&](AugEntryKind kind, int64_t index, int32_t row, int32_t) {
        double v = 0.0;
        switch (kind) {
        case AUG_VAR_DIAG:
            v = 1.0;
            break;
        case AUG_PRODUCT:
            v = sys->elimProductValues[index];
            break;
        case AUG_JAC:
            v = b->barJac[index];
            break;
        case AUG_ROW_DIAG: {
            const int32_t r = static_cast<int32_t>(index);
            if (r < b->barNumEqRows) {
                v = -delta;
            } else if (r >= b->barFirstFixedRow && r < firstBound) {
                v = -reg;
            } else {
                const double e = slackEntry(ctx, r);
                double rowReg = reg;
                if (r >= firstBound) {
                    /* Honoured bounds and active penalty rows stay unregularised. */
                    const int32_t var = b->barBoundVar[r - firstBound];
                    if (var < ctx->pre_n ? linsysBoundHonoured(ctx, var) != 0
                                         : (ctx->barPenaltyActive && var < b->barPenaltyVarsEnd))
                        rowReg = 0.0;
                }
                // Eliminating the slack leaves minus its squared entry: an entry of -2 with rowReg
                // 1e-8 gives -4.00000001.
                v = -e * e - rowReg;
            }
            break;
        }
        }
        sys->values[linsysNextPos(sys, row)] = v;
    });
    /* The variable rows begin with their diagonal. */
    if (f == 3)
        for (int64_t q = 0; q < ls->productNnz; q++)
            if (ls->productRow[q] == ls->productCol[q])
                sys->values[linsysRowFirstPos(sys, ls->productRow[q])] += sys->elimProductValues[q];
    if (f == 2)
        for (int32_t j = 0; j < b->barNumBoundRows; j++) {
            sys->slackScale[j] = inverseSquare(slackEntry(ctx, firstBound + j));
            // Bounds on the same variable add up: slacks of 2 and 4 give 1 + 0.25 + 0.0625 =
            // 1.3125.
            sys->values[linsysRowFirstPos(sys, b->barBoundVar[j])] += sys->slackScale[j];
        }
    // Runs after the additions above, which address the values by their place in the walk's order.
    linsysReorderValues(sys);
    if (ctx->debug == 1) ctx->barDebug.augFormCount++;
    linsysStopTimer(ctx, LINSYS_SLOT_AUG_FORM);
}
