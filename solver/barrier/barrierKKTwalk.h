/* barrierKKTwalk.h -- the one order in which the KKT matrix's entries are
 * laid down. Set-up writes the pattern and every assembly writes the values
 * by the same walk, so that a value always lands on its own column.
 * Internal to the KKT files. */
#ifndef BARRIER_KKT_WALK_H
#define BARRIER_KKT_WALK_H

#include <stdint.h>

#include "barrier/barrierLinsysElim.h"
#include "barrier/barrierLinsysInternal.h"

/* What an entry of the walk is. */
enum KktEntryKind {
    KKT_HESS,        /* internal Hessian entry `index` (formulations 1, 2) */
    KKT_ADDED_DIAG,  /* diagonal added for variable `index` */
    KKT_PAIR,        /* appended complementarity entry of pair `index` */
    KKT_JAC,         /* variable entry `index` of barJac */
    KKT_INEQ_DIAG,   /* diagonal of inequality row, slack `index` */
    KKT_BOUND_DIAG,  /* diagonal of bound row `index` (formulation 1) */
    KKT_EQ_DIAG,     /* diagonal of equality row `index` */
    KKT_FIXED_DIAG,  /* diagonal of fixed-variable row `index` */
    /* Cone blocks (formulations 1, 2). Dense: the upper triangle of each
     * cone's block, `index` = k * conesTotalDim + k2 for stacked cone
     * coordinates k <= k2. Low-rank: the diagonal of coordinate `index`,
     * its entry in the cone's first extra column, the entry of cone
     * `index`'s first row in its second extra column, and the diagonals of
     * the two extra rows of cone `index`. */
    KKT_CONE_PAIR,
    KKT_CONE_LR_DIAG,
    KKT_CONE_LR_A,
    KKT_CONE_LR_B,
    KKT_CONE_EXTRA_A,
    KKT_CONE_EXTRA_B
};

/* First of the two extra rows of cone j in the low-rank form. */
static inline int32_t kktConeExtraRow(const ZLV_context *ctx, const BarrierLinearSystem *sys, int32_t j)
{
    return sys->dim - 2 * ctx->numCones + 2 * j;
}

/* KKT row (0-based) of barrier row r, or -1 when the formulation
 * eliminates it. */
static inline int32_t kktRowOf(const ZLV_context *ctx, int32_t formulation, int32_t r)
{
    const ZLV_barrier_state *b = &ctx->bar;
    if (formulation == 2 && r >= b->barFirstFixedRow + b->barNumFixedRows) return -1;
    if (formulation == 3) {
        if (r >= b->barNumEqRows && b->elimRowFlag[r]) return -1;
        return b->barNumVars + r - (r >= b->barNumEqRows ? b->elimRowRank[r] : 0);
    }
    return b->barNumVars + r;
}

/* The complementarity pairs have entries of their own in the Hessian
 * block (modes 1, 6, 7; modes 2 and 3 hold every position already). */
static inline int kktPairsAppended(const ZLV_context *ctx)
{
    const int h = ctx->hessoptInUse;
    return ctx->hasComplementarity && ctx->numCompCons > 0 && ctx->lsys.ccHessPos != nullptr &&
           (h == 1 || h == 6 || h == 7);
}

static inline int kktPairIsAppended(const ZLV_context *ctx, int32_t k)
{
    return ctx->hessoptInUse == 6 || ctx->lsys.ccHessPos[k] >= ctx->pre_nnzH;
}

/* Calls emit(kind, index, row, column) for every entry in pattern order
 * (row <= column, 0-based). In formulation 3 the variable rows begin with
 * their union block of Hessian and product entries, which the walk only
 * reserves: emit is not called for it. */
template <class Emit>
void kktWalk(const ZLV_context *ctx, const BarrierLinearSystem *sys, Emit emit)
{
    const ZLV_barrier_state *b = &ctx->bar;
    const int32_t f = sys->formulation;
    const int32_t nV = b->barNumVars;
    if (f != 3) {
        if (ctx->hessoptInUse != 6)
            for (int64_t e = 0; e < ctx->pre_nnzH; e++) {
                const int32_t r = ctx->pre_hessIndexRows[e], c = ctx->pre_hessIndexCols[e];
                emit(KKT_HESS, e, r < c ? r : c, r < c ? c : r);
            }
        for (int32_t v = 0; v < nV; v++)
            if (sys->addedDiag[v]) emit(KKT_ADDED_DIAG, v, v, v);
        if (kktPairsAppended(ctx))
            for (int32_t k = 0; k < ctx->numCompCons; k++)
                if (kktPairIsAppended(ctx, k)) {
                    const int32_t i = ctx->ccIndexList1[k], j = ctx->ccIndexList2[k];
                    emit(KKT_PAIR, k, i < j ? i : j, i < j ? j : i);
                }
    }
    const int64_t nX = linsysVariableEntries(ctx);
    for (int64_t k = 0; k < nX; k++) {
        const int32_t row = kktRowOf(ctx, f, b->barJacRow[k]);
        if (row >= 0) emit(KKT_JAC, k, b->barJacCol[k], row);
    }
    for (int32_t i = 0; i < b->barNumIneqRows; i++) {
        const int32_t row = kktRowOf(ctx, f, b->barNumEqRows + i);
        if (row >= 0) emit(KKT_INEQ_DIAG, i, row, row);
    }
    if (ctx->numCones > 0 && f != 3) {
        const ZLV_cone_data &cd = b->cone;
        const int32_t first = b->barNumEqRows + b->barNumIneqRows;
        const int64_t total = b->conesTotalDim;
        for (int32_t j = 0; j < ctx->numCones; j++) {
            const int32_t s = cd.coneStart[j], e = s + cd.coneDim[j];
            for (int32_t k = s; k < e; k++) {
                const int32_t row = kktRowOf(ctx, f, first + k);
                if (cd.coneLowRank) {
                    const int32_t a = kktConeExtraRow(ctx, sys, j);
                    emit(KKT_CONE_LR_DIAG, k, row, row);
                    emit(KKT_CONE_LR_A, k, row, a);
                    if (k == s) emit(KKT_CONE_LR_B, j, row, a + 1);
                } else {
                    for (int32_t k2 = k; k2 < e; k2++) emit(KKT_CONE_PAIR, k * total + k2, row, kktRowOf(ctx, f, first + k2));
                }
            }
        }
        if (cd.coneLowRank)
            for (int32_t j = 0; j < ctx->numCones; j++) {
                const int32_t a = kktConeExtraRow(ctx, sys, j);
                emit(KKT_CONE_EXTRA_A, j, a, a);
                emit(KKT_CONE_EXTRA_B, j, a + 1, a + 1);
            }
    }
    if (f == 1) {
        const int32_t first = b->barFirstFixedRow + b->barNumFixedRows;
        for (int32_t j = 0; j < b->barNumBoundRows; j++) emit(KKT_BOUND_DIAG, j, nV + first + j, nV + first + j);
    }
    for (int32_t r = 0; r < b->barNumEqRows; r++) {
        const int32_t row = kktRowOf(ctx, f, r);
        emit(KKT_EQ_DIAG, r, row, row);
    }
    for (int32_t j = 0; j < b->barNumFixedRows; j++) {
        const int32_t row = kktRowOf(ctx, f, b->barFirstFixedRow + j);
        emit(KKT_FIXED_DIAG, j, row, row);
    }
}

/* Formulation 3: the union of the Hessian and product patterns per
 * variable row (barrierKKTpattern.cpp). With fill 0 only the row counts
 * (into rowCounts) are made; with fill 1 the columns, hessPos, productPos,
 * diagPos and addedDiag are written at the reserved row heads. */
void kktBuildUnion(ZLV_context *ctx, BarrierLinearSystem *sys, int fill);

#endif /* BARRIER_KKT_WALK_H */
