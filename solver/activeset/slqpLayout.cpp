/*
 * slqpLayout.cpp -- the row layout of the active-set form, the sizes that
 * follow from it, and the arrays of ctx->slqp sized for them.
 *
 * Arrays only grow in capacity as the allocation helpers allow: each run
 * asks for the lengths of its own problem; contents are not carried from
 * one run to the next except where a Part says so.
 */
#include "activeset/slqpInit.h"
#include "activeset/slqpLp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "activeset/slqpLinsys.h"
#include "context/zlvDebugRows.h"
#include "context/zlvMemory.h"
#include "report/zlvDebugFiles.h"
#include "state/slqpState.h"

namespace {

uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

/* Constant rows count with the linear ones, as the classification of the
 * internal problem counts them (numLinEqCons, numNonlinIneqCons, ...). */
bool linearRow(const ZLV_context *ctx, int32_t con)
{
    const int32_t type = ctx->pre_conType != nullptr ? ctx->pre_conType[con] : 1;
    return type == 1 || type == -1;
}

/* Inequality rows of nonlinear constraints: two for a range. */
int32_t nonlinearIneqRows(const ZLV_context *ctx)
{
    int32_t rows = 0;
    for (int32_t k = 0; k < ctx->pre_m; ++k) {
        const int32_t type = ctx->conType[k];
        if (linearRow(ctx, k)) continue;
        if (type == 1 || type == 2) rows += 1;
        else if (type == 3) rows += 2;
    }
    return rows;
}

/* The sparse solver of the active set: the solvers the method has no use
 * for become ma57 on large problems and ma27 on small ones. */
void resolveLinsolver(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t chosen = ctx->linsolverInUse;
    s.slqpLinsolver = chosen;
    if (chosen == 2 || chosen == 7 || chosen == 8) s.slqpLinsolver = ctx->pre_n > 9999 ? 5 : 4;
    if (chosen == 7 || chosen == 8) ctx->linsolverInUse = 2;
}

/* SQP variant with a Hessian matrix: variables without a diagonal entry. */
void markMissingDiagonal(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t n = ctx->pre_n;
    const int32_t mode = ctx->hessoptInUse;
    s.slqpNumMissingDiag = 0;
    if (ctx->algorithmInUse != 4 || (mode != 1 && mode != 6 && mode != 7)) return;
    allocIntArray(ctx, &s.slqpMissingDiag, atLeastOne(n));
    std::fill(s.slqpMissingDiag, s.slqpMissingDiag + n, 1);
    for (int64_t k = 0; k < ctx->pre_nnzH; ++k) {
        const int32_t r = ctx->pre_hessIndexRows[k];
        if (r == ctx->pre_hessIndexCols[k] && r >= 0 && r < n) s.slqpMissingDiag[r] = 0;
    }
    for (int32_t j = 0; j < n; ++j) s.slqpNumMissingDiag += s.slqpMissingDiag[j];
}

void linearSystemSizes(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int64_t n = ctx->pre_n;
    const int64_t P = static_cast<int64_t>(s.slqpNumRows) + 2 * n;
    s.slqpKktDim = P;
    s.slqpAugNnz = s.slqpJacNnz + n;
    s.slqpAugNnzAlloc = s.slqpJacNnz + 3 * n;
    s.slqpKktNnzAlloc = s.slqpJacNnz + s.slqpNumMissingDiag + ctx->pre_nnzH + 2 * n;
    s.slqpDenseDim = std::max(ctx->pre_n, s.slqpNumRows);
    s.slqpDenseWorkLen = 66 * static_cast<int64_t>(s.slqpDenseDim) + 64;
    if (s.slqpLinsolver == 5) {
        s.slqpAugKeepLen = 2 * s.slqpAugNnzAlloc + 6 * P + 42;
        s.slqpKktKeepLen = 4 * s.slqpKktNnzAlloc + 6 * P + 42;
        s.slqpIworkLen = 5 * P;
    } else {
        s.slqpAugKeepLen = s.slqpKktKeepLen = 3 * P;
        s.slqpIworkLen = 2 * P;
    }
    const int64_t A = 3 * P + 2 * s.slqpAugNnzAlloc + 1;
    const int64_t K = 3 * P + 4 * s.slqpKktNnzAlloc + 1;
    s.slqpAugFactLen = std::max<int64_t>(A, 100000);
    s.slqpKktFactLen = std::max<int64_t>(K, 100000);
    s.slqpAugIfactLen = std::max<int64_t>(A + A / 2, 100000);
    s.slqpKktIfactLen = std::max<int64_t>(K + K / 2, 100000);
}

} // namespace

void slqpPenalizedCounts(const ZLV_context *ctx, int32_t mode, int32_t *eq, int32_t *ineq)
{
    switch (mode) {
    case 1:
        *eq = ctx->numEqCons;
        *ineq = ctx->slqp.slqpNumIneqRows;
        break;
    case 2:
        /* Rows of nonlinear constraints, and every complementarity row. */
        *eq = ctx->numNonlinEqCons;
        *ineq = nonlinearIneqRows(ctx) + ctx->numCompCons;
        break;
    default:
        *eq = *ineq = 0;
        break;
    }
}

int32_t slqpLayoutRunKind(const ZLV_context *ctx)
{
    if (ctx->crossoverActive) return 1;
    return ctx->algorithmInUse == 4 ? 4 : 3;
}

void slqpFixLayout(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int32_t m = ctx->pre_m;
    const int32_t mE = ctx->numEqCons;
    const bool sqp = ctx->algorithmInUse == 4;

    resolveLinsolver(ctx);

    s.slqpLayoutRun = slqpLayoutRunKind(ctx);
    s.slqpQpPenalty = 1;
    if (sqp && !s.slqpMisqpMode && (ctx->act_qppenalty == 0 || (ctx->act_qppenalty == -1 && m > 999)))
        s.slqpQpPenalty = 0;

    /* Rows: the equality rows, one row per finite side of an inequality,
     * one per complementarity pair. A constraint without finite bounds has
     * no row, so the count is taken from the rows that exist. */
    s.slqpNumIneqRows = ctx->numIneqCons + ctx->numRangeCons + ctx->numCompCons;
    s.slqpNumRows = mE + s.slqpNumIneqRows;
    s.slqpNumLpRows = s.slqpNumRows;

    if (ctx->crossoverActive) {
        s.slqpLpPenaltyMode = 1;
    } else if (ctx->isLP || !s.slqpQpPenalty) {
        s.slqpLpPenaltyMode = 0;
    } else {
        s.slqpLpPenaltyMode = ctx->act_lppenalty == 2 ? 2 : 1;
    }
    slqpPenalizedCounts(ctx, s.slqpLpPenaltyMode, &s.slqpNumPenalizedEq, &s.slqpNumPenalizedIneq);
    const int32_t elastic = 2 * s.slqpNumPenalizedEq + s.slqpNumPenalizedIneq;
    s.slqpNumLpCols = ctx->pre_n + elastic;

    /* Jacobian entries as the active-set form stores them: one per entry of
     * a row that exists, two for a range constraint, two per pair. */
    s.slqpRangeJacNnz = 0;
    int64_t stored = 0;
    for (int64_t k = 0; k < ctx->pre_nnzJ; ++k) {
        const int32_t type = ctx->conType[ctx->pre_jacIndexCons[k]];
        if (type == 3) {
            s.slqpRangeJacNnz++;
            stored += 2;
        } else if (type == 1 || type == 2 || type == 4) {
            stored += 1;
        }
    }
    s.slqpJacNnz = stored + 2 * static_cast<int64_t>(ctx->numCompCons);
    s.slqpLpNnz = s.slqpJacNnz + elastic;

    markMissingDiagonal(ctx);
    linearSystemSizes(ctx);
}

void slqpAllocate(ZLV_context *ctx, int32_t n, int32_t m)
{
    ZLV_slqp_state &s = ctx->slqp;
    const int64_t mAS = s.slqpNumRows;
    const int64_t mE = ctx->numEqCons;
    const int64_t nn = n;
    const int64_t jacNnz = s.slqpJacNnz;
    /* Columns and entries of the largest LP the arrays must hold: the
     * LP subproblem with every row penalised, or the multiplier LP. */
    const int64_t maxLpCols = nn + 2 * mE + s.slqpNumIneqRows;
    const int64_t colCap = std::max(mAS + 3 * nn + 3, maxLpCols);
    const int64_t nnzCap = std::max(jacNnz + mAS + mE, 3 * nn + jacNnz);
    const int64_t rowCap = std::max(nn, mAS);
    const int64_t lpRows = s.slqpNumLpRows;

    auto ints = [ctx](int32_t **p, int64_t count) { allocIntArray(ctx, p, atLeastOne(count)); };
    auto longs = [ctx](int64_t **p, int64_t count) { allocInt64Array(ctx, p, atLeastOne(count)); };
    auto doubles = [ctx](double **p, int64_t count) { allocDoubleArray(ctx, p, atLeastOne(count)); };

    /* Row maps and the row-form Jacobian. */
    ints(&s.slqpRowCon, mAS);
    ints(&s.slqpConRow, m);
    ints(&s.slqpJacRowsOne, jacNnz);
    ints(&s.slqpJacColsOne, jacNnz);
    doubles(&s.slqpJacValues, jacNnz);
    longs(&s.slqpJacColStarts, nn + 1);
    ints(&s.slqpJacColCounts, nn);
    ints(&s.slqpJacRowCounts, mAS);
    ints(&s.slqpColWork, std::max(nn, mAS));

    /* Iterate, model and steps. */
    double **perVariable[] = {&s.slqpX,          &s.slqpX0,        &s.slqpXTrial,         &s.slqpGrad,
                              &s.slqpStep,       &s.slqpNormalStep, &s.slqpCauchyPoint,   &s.slqpEqpStep,
                              &s.slqpEqpDir,     &s.slqpEqpPoint,  &s.slqpSocStep,        &s.slqpModelGrad,
                              &s.slqpModelGradNormal, &s.slqpRangeWork};
    for (double **p : perVariable) doubles(p, nn);
    doubles(&s.slqpQnWork, 3 * nn);
    double **perRow[] = {&s.slqpConValues, &s.slqpConValuesTrial, &s.slqpLinConAtNormal, &s.slqpLinConAtCauchy};
    for (double **p : perRow) doubles(p, mAS);
    doubles(&s.slqpLinConWork, std::max(lpRows, nn));
    doubles(&s.slqpLambda, mAS + nn);
    std::fill(s.slqpLambda, s.slqpLambda + mAS + nn, 0.0);
    doubles(&s.slqpMultUser, m + nn);
    doubles(&s.slqpMultLp, m + nn);
    doubles(&s.slqpMultLsq, m + nn);
    ints(&s.slqpWorkRows, mAS);
    ints(&s.slqpViolated, mAS);
    std::fill(s.slqpWorkRows, s.slqpWorkRows + mAS, 0);
    std::fill(s.slqpViolated, s.slqpViolated + mAS, 0);
    ints(&s.slqpBoundWorkSet, nn);
    std::fill(s.slqpBoundWorkSet, s.slqpBoundWorkSet + nn, 0);
    ints(&s.slqpBoundAtLpRadius, nn);
    std::fill(s.slqpBoundAtLpRadius, s.slqpBoundAtLpRadius + nn, 0);
    doubles(&s.slqpLpRowActivity, mAS);
    ints(&s.slqpMissingDiag, nn);
    if (s.slqpNumMissingDiag == 0) std::fill(s.slqpMissingDiag, s.slqpMissingDiag + nn, 0);
    if (ctx->keepPrevDerivs) {
        doubles(&s.slqpSavedGrad, nn);
        doubles(&s.slqpSavedJac, ctx->pre_nnzJ);
    }
    if (s.slqpMisqpMode && ctx->algorithmInUse == 4) {
        doubles(&s.slqpBestXMisqp, ctx->app_n);
        doubles(&s.slqpBestCMisqp, ctx->app_m);
    }

    /* The working-set Jacobian: at most one entry per row entry and one
     * per bound. */
    ints(&s.slqpWorkJacRows, jacNnz + nn);
    ints(&s.slqpWorkJacCols, jacNnz + nn);
    doubles(&s.slqpWorkJacValues, jacNnz + nn);
    if (ctx->linsolverInUse == 3) {
        const int64_t dim = s.slqpDenseDim;
        doubles(&s.slqpWorkJacDense, nn * dim);
        doubles(&s.slqpWorkQrQ, nn * nn);
        ints(&s.slqpWorkQrPivots, dim);
        ints(&s.slqpWorkQrInvPerm, dim);
        doubles(&s.slqpWorkQrTau, dim);
        doubles(&s.slqpWorkQrWork, s.slqpDenseWorkLen);
    }

    /* The LP subproblem, sized to hold the multiplier LP as well. */
    doubles(&s.slqpLpObj, colCap);
    doubles(&s.slqpLpColLo, colCap);
    doubles(&s.slqpLpColUp, colCap);
    doubles(&s.slqpLpRowLo, rowCap);
    doubles(&s.slqpLpRowUp, rowCap);
    ints(&s.slqpLpColCounts, colCap);
    longs(&s.slqpLpColStarts, std::max(mAS + 3 * nn + 4, maxLpCols + 1));
    ints(&s.slqpLpRowIndex, nnzCap);
    ints(&s.slqpLpColIndex, nnzCap);
    doubles(&s.slqpLpValues, nnzCap);
    longs(&s.slqpLpColCursor, std::max(3 * nn + mAS, maxLpCols));
    doubles(&s.slqpLpX, maxLpCols + mAS + 1);
    doubles(&s.slqpLpRowDuals, lpRows + 1);
    doubles(&s.slqpLpRedCosts, maxLpCols + lpRows + 1);
    ints(&s.slqpBasisStatus, maxLpCols + lpRows);

    /* The AUG and KKT systems size their arrays at each assembly (they
     * follow the working set); the largest of them stay for the run. */
}

void slqpReleaseArrays(ZLV_context *ctx)
{
    ZLV_slqp_state &s = ctx->slqp;
    /* A run that left through a failure never reached its own closing of
     * the debug files: they go here, with the rest of the run's memory. */
    if (ctx->debugAS != nullptr) {
        closeActiveSetDebugFiles(ctx);
        if (fpdebugAS *files = ctx->debugAS) {
            FILE **slots[] = {&files->summ, &files->step, &files->lp, &files->eqp, &files->actset, &files->profile};
            for (FILE **f : slots)
                if (*f != nullptr) fclose(*f);
            freeRecord(&ctx->debugAS);
        }
    }
    slqpReleaseLinearSystems(ctx);
    int32_t **ints[] = {&s.slqpRowCon,       &s.slqpConRow,       &s.slqpJacRowsOne,  &s.slqpJacColsOne,
                        &s.slqpJacColCounts, &s.slqpJacRowCounts, &s.slqpColWork,     &s.slqpWorkRows,
                        &s.slqpViolated,     &s.slqpBoundWorkSet, &s.slqpMissingDiag, &s.slqpWorkJacRows,
                        &s.slqpWorkJacCols,  &s.slqpWorkQrPivots, &s.slqpWorkQrInvPerm, &s.slqpLpColCounts,
                        &s.slqpLpRowIndex,   &s.slqpLpColIndex,   &s.slqpBasisStatus, &s.slqpBoundAtLpRadius,
                        &s.slqpBasisSaved,   &s.slqpBasisInRadius, &s.slqpNewViolFlags};
    for (int32_t **p : ints) freeIntArray(p);
    int64_t **longs[] = {&s.slqpJacColStarts, &s.slqpLpColStarts, &s.slqpLpColCursor};
    for (int64_t **p : longs) freeInt64Array(p);
    double **doubles[] = {&s.slqpJacValues,      &s.slqpX,              &s.slqpX0,
                          &s.slqpXTrial,         &s.slqpConValues,      &s.slqpConValuesTrial,
                          &s.slqpGrad,           &s.slqpLambda,         &s.slqpMultUser,
                          &s.slqpMultLp,         &s.slqpMultLsq,        &s.slqpStep,
                          &s.slqpNormalStep,     &s.slqpCauchyPoint,    &s.slqpEqpStep,
                          &s.slqpEqpDir,         &s.slqpEqpPoint,       &s.slqpSocStep,
                          &s.slqpModelGrad,      &s.slqpModelGradNormal, &s.slqpLinConAtNormal,
                          &s.slqpLinConAtCauchy, &s.slqpLinConWork,     &s.slqpSavedGrad,
                          &s.slqpSavedJac,       &s.slqpBestXMisqp,     &s.slqpBestCMisqp,
                          &s.slqpRangeWork,      &s.slqpQnWork,         &s.slqpRowNorms,         &s.slqpWorkJacValues,  &s.slqpWorkJacDense,
                          &s.slqpWorkQrQ,        &s.slqpWorkQrTau,      &s.slqpWorkQrWork,
                          &s.slqpLpObj,          &s.slqpLpColLo,        &s.slqpLpColUp,
                          &s.slqpLpRowLo,        &s.slqpLpRowUp,        &s.slqpLpValues,
                          &s.slqpLpX,            &s.slqpLpRowDuals,     &s.slqpLpRedCosts,
                          &s.slqpLpRowActivity,
                          &s.slqpEqpWorkMult,    &s.slqpEqpMult,        &s.slqpEqpRhs,
                          &s.slqpCgWork,         &s.slqpLpXSaved,       &s.slqpLpXInRadius,
                          &s.slqpLoopWork};
    for (double **p : doubles) freeDoubleArray(p);
    /* Nothing is left to describe: the layout and the LP flags go too (the
     * LP models were deleted with the workspace). */
    std::memset(static_cast<void *>(&s), 0, sizeof s);
}
