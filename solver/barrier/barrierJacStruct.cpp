/*
 * barrierJacStruct.cpp -- the fixed structure of the barrier Jacobian (row
 * and column of every entry, in the order the values are written), the
 * equality columns the CG preconditioner needs, and the rows eliminated
 * by linear-system formulation 3 with the pattern of A_E^T A_E.
 *
 * Entry order: internal entries of equality rows; internal entries of the
 * other rows; cone and reformulation coefficients; penalty columns;
 * relaxation columns; fixed-variable rows; bound rows; inequality and cone
 * slacks; bound slacks.
 *
 * The eliminated rows are chosen here; the linear systems, which own the
 * products, copy those rows into compressed form and lay out A_E^T A_E.
 */
#include <algorithm>

#include "barrier/barrierConeEval.h"
#include "barrier/barrierEval.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"

int64_t barrierJacobianStructure(ZLV_context *ctx, int32_t *rows, int32_t *cols)
{
    const ZLV_barrier_state &b = ctx->bar;
    int64_t pos = 0, written = 0;
    auto place = [&](int64_t at, int32_t row, int32_t col) {
        rows[at] = row;
        cols[at] = col;
        written++;
    };

    int64_t other = b.barNnzJeq;
    for (int64_t k = 0; k < ctx->pre_nnzJ; ++k) {
        const int32_t con = ctx->pre_jacIndexCons[k];
        const int32_t type = ctx->conType[con];
        if (type == 4) place(pos++, b.barRowOfCon[con], ctx->pre_jacIndexVars[k]);
        else if (type >= 0 && type <= 3) place(other++, b.barRowOfCon[con], ctx->pre_jacIndexVars[k]);
    }
    pos = b.barNnzJeq + b.barNnzJineq;
    coneJacobianStructureMaps(ctx, &pos, place);

    int32_t p = ctx->pre_n;
    for (int32_t k = 0; k < b.barNumPenalisedCons; ++k) {
        const int32_t con = b.barPenalisedCons[k];
        const int32_t row = b.barRowOfCon[con];
        if (ctx->conType[con] == 4) {
            place(pos++, row, p++);
            place(pos++, row, p++);
        } else {
            place(pos++, row, p++);
        }
    }
    if (b.barRelaxOn)
        for (int32_t i = 0; i < b.barNumEqRows; ++i) place(pos++, i, b.barPenaltyVarsEnd + i);
    coneJacobianStructureReformVars(ctx, &pos, place);
    for (int32_t k = 0; k < b.barNumFixedRows; ++k) place(pos++, b.barFirstFixedRow + k, b.barFixedVar[k]);
    const int32_t firstBoundRow = b.barFirstFixedRow + b.barNumFixedRows;
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) place(pos++, firstBoundRow + k, b.barBoundVar[k]);
    for (int32_t l = b.barNumEqRows; l < b.barFirstFixedRow - b.numReformVars; ++l)
        place(pos++, l, b.barNumVars + l - b.barNumEqRows);
    const int32_t firstBoundSlack = b.barNumVars + b.barNumIneqRows + b.conesTotalDim;
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) place(pos++, firstBoundRow + k, firstBoundSlack + k);
    return written;
}

void barrierEqJacobianColumns(ZLV_context *ctx, int32_t *colCount, int32_t *colStart)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t V = b.barNumVars;
    for (int32_t j = 0; j < V; ++j) colCount[j] = 0;
    for (int64_t k = 0; k < ctx->pre_nnzJ; ++k)
        if (ctx->conType[ctx->pre_jacIndexCons[k]] == 4) colCount[ctx->pre_jacIndexVars[k]]++;
    int32_t p = ctx->pre_n;
    for (int32_t k = 0; k < b.barNumPenalisedCons; ++k) {
        if (ctx->conType[b.barPenalisedCons[k]] == 4) {
            colCount[p++]++;
            colCount[p++]++;
        } else {
            p++;
        }
    }
    if (b.barRelaxOn)
        for (int32_t i = 0; i < b.barNumEqRows; ++i) colCount[b.barPenaltyVarsEnd + i]++;
    for (int32_t k = 0; k < b.barNumFixedRows; ++k) colCount[b.barFixedVar[k]]++;
    colStart[0] = 0;
    for (int32_t j = 0; j < V; ++j) colStart[j + 1] = colStart[j] + colCount[j];
}

void barrierElimRowsSetup(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t R = b.barNumRows;
    const int32_t nEq = b.barNumEqRows;
    const int32_t nIneq = b.barNumIneqRows;
    allocIntArray(ctx, &b.elimRowFlag, static_cast<uint64_t>(R));
    allocIntArray(ctx, &b.elimRowRank, static_cast<uint64_t>(R));
    for (int32_t r = 0; r < R; ++r) b.elimRowFlag[r] = 0;

    /* Entries per inequality row; the short rows are eliminated. */
    ZlvScopedInts entries;
    allocIntArray(ctx, &entries.p, static_cast<uint64_t>(nIneq > 0 ? nIneq : 1));
    for (int32_t l = 0; l < nIneq; ++l) entries.p[l] = 0;
    for (int64_t k = b.barNnzJeq; k < b.barNnzJeq + b.barNnzJineq; ++k) entries.p[b.barJacRow[k] - nEq]++;
    const double average = (b.barNnzJineq > 0 && nIneq > 0) ? static_cast<double>(b.barNnzJineq) / nIneq : 0.0;
    const double limit = std::max(100.1, std::min(0.1 * b.barNumVars, 1.2 * average));

    int32_t count = b.barNumBoundRows;
    int64_t nnz = b.barNumBoundRows;
    for (int32_t l = 0; l < nIneq; ++l) {
        if (entries.p[l] > limit) continue;
        b.elimRowFlag[nEq + l] = 1;
        count++;
        nnz += entries.p[l];
    }
    for (int32_t k = 0; k < b.barNumBoundRows; ++k) b.elimRowFlag[nEq + nIneq + k] = 1;
    b.elimRowCount = count;
    b.elimNnz = nnz;
    int32_t rank = 0;
    for (int32_t r = 0; r < R; ++r) {
        rank += b.elimRowFlag[r];
        b.elimRowRank[r] = rank;
    }
}
