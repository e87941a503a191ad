/* barrierLinsysElim.cpp -- the rows E that formulation 3 eliminates: their
 * variable entries as compressed rows and the pattern and values of the
 * weighted product A_E^T D A_E that their elimination adds to the variable
 * block. Both systems share the structure; each keeps its own values. */
#include <algorithm>

#include "barrier/barrierLinsysInternal.h"
#include "barrier/barrierLinsysElim.h"
#include "context/zlvMemory.h"
#include "linalg/zlvSparse.h"

namespace {

// Wraps the shared arrays in a matrix header without copying them. The header therefore dies with
// linsysFreeElimRows, and its values are whatever linsysElimProduct last gathered into elimVals.
ZLV_csr64_matrix elimMatrix(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    ZLV_csr64_matrix A{};
    A.nRows = ls->elimRows;
    A.nCols = ctx->bar.barNumVars;
    A.nnz = ls->elimEntries;
    A.rowStart = ls->elimStart;
    A.colIndex = ls->elimCols;
    A.values = ls->elimVals;
    return A;
}

} // namespace

// The slack and cone entries are stored behind the variable entries, so subtracting their counts
// gives the length of the leading part. With a budget of 20, 4 slacks and 3 cone entries,
// positions 0 to 12 belong to variables.
int64_t linsysVariableEntries(const ZLV_context *ctx)
{
    const ZLV_barrier_state *b = &ctx->bar;
    return b->barNnzBudget - b->barNumSlacks - b->conesTotalDim;
}

void linsysBuildElimRows(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    // The first caller builds and later calls return at once. A changed row selection is picked up
    // only after linsysFreeElimRows has cleared the flag.
    if (ls->elimBuilt) return;
    const ZLV_barrier_state *b = &ctx->bar;
    const int32_t nE = b->elimRowCount;
    ls->elimRows = nE;
    allocLongArray(ctx, &ls->elimStart, static_cast<uint64_t>(nE) + 1);
    allocIntArray(ctx, &ls->elimRowOf, static_cast<uint64_t>(nE) + 1);
    allocDoubleArray(ctx, &ls->elimWeights, static_cast<uint64_t>(nE) + 1);
    std::fill(ls->elimStart, ls->elimStart + nE + 1, 0);
    // Inverts the 1-based elimRowRank into a list of 0-based rows. The scan starts behind the
    // equality rows, so none of them can enter E.
    for (int32_t r = b->barNumEqRows; r < b->barNumRows; r++)
        if (b->elimRowFlag[r]) ls->elimRowOf[b->elimRowRank[r] - 1] = r;

    const int64_t nX = linsysVariableEntries(ctx);
    // The count of the row with rank k goes to elimStart[k], one place past its 0-based index,
    // which lets the prefix sums below yield row starts. Row lengths 2, 0, 3 are held as 0, 2, 0,
    // 3 and become 0, 2, 2, 5.
    for (int64_t k = 0; k < nX; k++) {
        const int32_t r = b->barJacRow[k];
        if (r >= b->barNumEqRows && b->elimRowFlag[r]) ls->elimStart[b->elimRowRank[r]]++;
    }
    for (int32_t e = 0; e < nE; e++) ls->elimStart[e + 1] += ls->elimStart[e];
    ls->elimEntries = ls->elimStart[nE];
    allocLongArray(ctx, &ls->elimCols, static_cast<uint64_t>(ls->elimEntries) + 1);
    allocLongArray(ctx, &ls->elimJacPos, static_cast<uint64_t>(ls->elimEntries) + 1);
    allocDoubleArray(ctx, &ls->elimVals, static_cast<uint64_t>(ls->elimEntries) + 1);
    /* Fill in Jacobian order; elimStart[e] walks to the start of row e + 1
     * and is moved back afterwards. */
    for (int64_t k = 0; k < nX; k++) {
        const int32_t r = b->barJacRow[k];
        if (r < b->barNumEqRows || !b->elimRowFlag[r]) continue;
        const int64_t at = ls->elimStart[b->elimRowRank[r] - 1]++;
        ls->elimCols[at] = b->barJacCol[k];
        ls->elimJacPos[at] = k;
    }
    // The fill has left each start at the end of its row: 0, 2, 2, 5 has become 2, 2, 5, 5.
    // Shifting from the top down reads each entry before it is overwritten and restores 0, 2, 2,
    // 5.
    for (int32_t e = nE; e > 0; e--) ls->elimStart[e] = ls->elimStart[e - 1];
    ls->elimStart[0] = 0;

    ZLV_csr64_matrix A = elimMatrix(ctx);
    int64_t nP = 0;
    if (countATANonzeros(ctx, &A, &nP) != 0) nP = 0;
    ls->productNnz = nP;
    allocIntArray(ctx, &ls->productRow, static_cast<uint64_t>(nP) + 1);
    allocIntArray(ctx, &ls->productCol, static_cast<uint64_t>(nP) + 1);
    if (nP > 0) {
        ZLV_coo_matrix C{nP, ls->productRow, ls->productCol, nullptr};
        // Mode 0 with neither weights nor values writes only the pattern; linsysElimProduct later
        // passes mode 1 to compute values in this same entry order.
        multiplyATDA(ctx, 0, &A, nullptr, &C);
    }
    ls->elimBuilt = 1;
}

// The caller must have set elimWeights first and must provide room for productNnz values, ordered
// as productRow and productCol. The entries of A_E are gathered again on each call because barJac
// changes with the iterate while elimJacPos stays valid.
void linsysElimProduct(ZLV_context *ctx, double *productValues)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    const double *jac = ctx->bar.barJac;
    for (int64_t t = 0; t < ls->elimEntries; t++) ls->elimVals[t] = jac[ls->elimJacPos[t]];
    std::fill(productValues, productValues + ls->productNnz, 0.0);
    if (ls->productNnz == 0) return;
    ZLV_csr64_matrix A = elimMatrix(ctx);
    ZLV_coo_matrix C{ls->productNnz, ls->productRow, ls->productCol, productValues};
    multiplyATDA(ctx, 1, &A, ls->elimWeights, &C);
}

// Reads barJac through elimJacPos rather than elimVals, so the result follows the current Jacobian
// even if no product was formed for it. The caller initialises y, since this only adds to it.
void linsysElimTransMultiply(ZLV_context *ctx, const double *v, double *y)
{
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const double *jac = ctx->bar.barJac;
    for (int32_t e = 0; e < ls->elimRows; e++)
        for (int64_t t = ls->elimStart[e]; t < ls->elimStart[e + 1]; t++)
            y[ls->elimCols[t]] += jac[ls->elimJacPos[t]] * v[e];
}

// A row without variable entries gives 0.
double linsysElimRowProduct(const ZLV_context *ctx, int32_t e, const double *x)
{
    const ZLV_barrier_linsys *ls = &ctx->lsys;
    const double *jac = ctx->bar.barJac;
    double sum = 0.0;
    for (int64_t t = ls->elimStart[e]; t < ls->elimStart[e + 1]; t++) sum += jac[ls->elimJacPos[t]] * x[ls->elimCols[t]];
    return sum;
}

// Clearing elimBuilt lets the next linsysBuildElimRows start afresh, and the zero counts turn
// loops over E into no-ops.
void linsysFreeElimRows(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    freeLongArray(&ls->elimStart);
    freeLongArray(&ls->elimCols);
    freeLongArray(&ls->elimJacPos);
    freeIntArray(&ls->elimRowOf);
    freeDoubleArray(&ls->elimVals);
    freeDoubleArray(&ls->elimWeights);
    freeIntArray(&ls->productRow);
    freeIntArray(&ls->productCol);
    ls->elimRows = 0;
    ls->elimEntries = 0;
    ls->productNnz = 0;
    ls->elimBuilt = 0;
}
