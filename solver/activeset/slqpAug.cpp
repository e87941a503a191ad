/*
 * slqpAug.cpp -- assembly of the AUG and KKT systems of the active set as
 * coordinates of their upper triangle, in the entry order the solves and
 * the nested QP rely on: the variable block first, then the working-set
 * matrix transposed, then the regularisation of the row block.
 */
#include "activeset/slqpLinsys.h"

#include <algorithm>
#include <cstdio>

#include "activeset/slqpLpSupport.h"
#include "context/zlvMemory.h"
#include "state/slqpState.h"

namespace {

uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

/* Mixed-integer reduced form: only continuous variables get a position. */
bool reducedForm(const ZLV_context *ctx, int reduced)
{
    return reduced == 1 && ctx->slqp.slqpMisqpMode && ctx->pre_numBinVars + ctx->pre_numIntVars > 0 &&
           ctx->pre_xType != nullptr;
}

} // namespace

double slqpRegularisation(ZLV_context *ctx, int kkt)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t count = kkt ? s.regularize_kkt : s.regularize_aug;
    const int32_t pending = kkt ? s.kktRegPending : s.augRegPending;
    double delta = 0.0;
    if (count > 2 || pending) {
        const double product = 1e-8 * std::max(ctx->absFeasError, ctx->absOptError);
        delta = std::min(1e-8, product);
        /* Before the first minor iteration the error measures say little
         * about the scale of the problem: a tiny product would be no
         * regularisation at all. */
        if (ctx->numMinorIters == 0 && product <= 1e-15) delta = 1e-8;
        if (ctx->debug == 1 && ctx->outlev > 0)
            if (FILE *f = slqpDebugSummaryFile(ctx))
                fprintf(f, kkt ? "*** KKT regvalue = %e\n" : "*** AUG regvalue = %e\n", delta);
    }
    s.slqpRegValue = delta;
    return delta;
}

void slqpAUGassemble(ZLV_context *ctx, int reduced, int32_t n, int32_t mw)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (ctx->linsolverInUse == 3) return;
    const bool red = reducedForm(ctx, reduced);
    s.slqpAugReduced = red ? 1 : 0;
    s.slqpAugFactored = 0;

    /* Positions of the variables (from 1; 0 for none), kept in the row
     * starts of the factorisation, which are written only later. */
    allocInt64Array(ctx, &s.slqpSysRowStarts, atLeastOne(static_cast<int64_t>(n) + 1));
    int64_t *pos = s.slqpSysRowStarts;
    int32_t nPos = 0;
    for (int32_t j = 0; j < n; ++j) {
        const bool discrete = red && (ctx->pre_xType[j] == 1 || ctx->pre_xType[j] == 2);
        pos[j] = discrete ? 0 : ++nPos;
    }

    const int64_t cap = static_cast<int64_t>(nPos) + s.slqpWorkJacNnz + mw;
    allocIntArray(ctx, &s.slqpAugRowIdx, atLeastOne(cap));
    allocIntArray(ctx, &s.slqpAugColIdx, atLeastOne(cap));
    allocDoubleArray(ctx, &s.slqpAugVals, atLeastOne(cap));
    int32_t *row = s.slqpAugRowIdx, *col = s.slqpAugColIdx;
    double *val = s.slqpAugVals;

    int64_t k = 0;
    for (int32_t p = 1; p <= nPos; ++p, ++k) {
        row[k] = col[k] = p;
        val[k] = 1.0;
    }
    for (int64_t e = 0; e < s.slqpWorkJacNnz; ++e) {
        const int32_t p = static_cast<int32_t>(pos[s.slqpWorkJacCols[e] - 1]);
        if (p == 0) continue;
        row[k] = p;
        col[k] = nPos + s.slqpWorkJacRows[e];
        val[k++] = s.slqpWorkJacValues[e];
    }
    const double delta = slqpRegularisation(ctx, 0);
    for (int32_t i = 1; i <= mw; ++i, ++k) {
        row[k] = col[k] = nPos + i;
        val[k] = -delta;
    }
    s.slqpAugNnzUsed = k;
    s.slqpSysDim = nPos + mw;
}

void slqpKKTassemble(ZLV_context *ctx, int hessianOnly, int zeroBased, double sigma)
{
    ZLV_slqp_state &s = ctx->slqp;
    if (ctx->linsolverInUse == 3) {
        s.slqpKktNnzUsed = 0;
        return;
    }
    s.slqpKktFactored = 0;
    const int32_t n = ctx->pre_n;
    const int32_t mw = s.slqpNumWorking;
    const bool missing = (ctx->hessoptInUse == 1 || ctx->hessoptInUse == 7) && s.slqpMissingDiag != nullptr;
    const int64_t nnzH = ctx->pre_hess != nullptr ? ctx->pre_nnzH : 0;
    const int64_t cap = nnzH + (missing ? n : 0) + (hessianOnly ? 0 : s.slqpWorkJacNnz + mw);
    allocIntArray(ctx, &s.slqpKktRowIdx, atLeastOne(cap));
    allocIntArray(ctx, &s.slqpKktColIdx, atLeastOne(cap));
    allocDoubleArray(ctx, &s.slqpKktVals, atLeastOne(cap));
    int32_t *row = s.slqpKktRowIdx, *col = s.slqpKktColIdx;
    double *val = s.slqpKktVals;
    const int32_t base = zeroBased ? 0 : 1;

    int64_t k = 0;
    for (int64_t e = 0; e < nnzH; ++e, ++k) {
        const int32_t r = ctx->pre_hessIndexRows[e], c = ctx->pre_hessIndexCols[e];
        row[k] = std::min(r, c) + base;
        col[k] = std::max(r, c) + base;
        val[k] = ctx->pre_hess[e] + (r == c ? sigma : 0.0);
    }
    if (missing)
        for (int32_t j = 0; j < n; ++j)
            if (s.slqpMissingDiag[j] == 1) {
                row[k] = col[k] = j + base;
                val[k++] = sigma;
            }
    s.slqpKktHessNnz = k;
    const double delta = slqpRegularisation(ctx, 1);
    if (!hessianOnly) {
        for (int64_t e = 0; e < s.slqpWorkJacNnz; ++e, ++k) {
            row[k] = s.slqpWorkJacCols[e] - 1 + base;
            col[k] = n + s.slqpWorkJacRows[e] - 1 + base;
            val[k] = s.slqpWorkJacValues[e];
        }
        for (int32_t i = 0; i < mw; ++i, ++k) {
            row[k] = col[k] = n + i + base;
            val[k] = -delta;
        }
    }
    s.slqpKktNnzUsed = k;
    s.slqpKktOrder = hessianOnly ? n : n + mw;
    s.slqpKktBase = base;
    s.slqpKktHessOnly = hessianOnly ? 1 : 0;
}
