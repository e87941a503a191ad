/*
 * presolveConvexity.cpp -- semidefiniteness by the inertia of a shifted LDL^T
 * factorisation, applied to a QP's Hessian or to the quadratic parts of a
 * modelling-API model.
 */
#include "presolve/presolveConvexity.h"

#include <algorithm>
#include <cmath>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvLdlt.h"
#include "presolve/presolveDriver.h"

namespace {

/* The shift that keeps the zero eigenvalues of a semidefinite matrix
 * (x - y)^2 from turning into negative pivots. */
constexpr double kShift = 1e-8;

/* The layer's record for one test, released however the test ends. */
struct ScopedLdlt {
    ZLV_context *ctx;
    ZLV_ldlt L{};
    explicit ScopedLdlt(ZLV_context *c) : ctx(c) {}
    ScopedLdlt(const ScopedLdlt &) = delete;
    ScopedLdlt &operator=(const ScopedLdlt &) = delete;
    ~ScopedLdlt() { ldltRelease(ctx, &L); }
};

void failedTest(ZLV_context *ctx)
{
    printMessage(ctx, "WARNING: Error in automatic convexity detection.\n");
    printMessage(ctx, "         The model will be treated as non-convex.\n");
    printMessage(ctx, "         If your model is convex, set option 'convex=1'.\n");
}

/* Negative pivots of the shifted (and for the negative test negated)
 * matrix of order N, entries (row[k], col[k]) 0-based below N; -1 when the
 * factorisation failed. Every row gets a diagonal entry: a variable that
 * is missing from the matrix has the shift alone. */
int64_t negativePivots(ZLV_context *ctx, int negative, int32_t N, int64_t nnz, const double *values,
                       const int32_t *row, const int32_t *col)
{
    ZlvScopedInts hasDiag, cols;
    ZlvScopedLongs starts;
    ZlvScopedDoubles vals;
    allocIntArray(ctx, &hasDiag.p, static_cast<uint64_t>(N));
    std::fill(hasDiag.p, hasDiag.p + N, 0);
    for (int64_t k = 0; k < nnz; ++k)
        if (row[k] == col[k]) hasDiag.p[row[k]] = 1;
    int32_t added = 0;
    for (int32_t i = 0; i < N; ++i) added += hasDiag.p[i] ? 0 : 1;
    const int64_t total = nnz + added;
    allocInt64Array(ctx, &starts.p, static_cast<uint64_t>(N) + 1);
    allocIntArray(ctx, &cols.p, static_cast<uint64_t>(total));
    allocDoubleArray(ctx, &vals.p, static_cast<uint64_t>(total));

    /* Upper triangle by rows, the smaller index as the row. */
    int64_t *start = starts.p;
    std::fill(start, start + N + 1, 0);
    for (int64_t k = 0; k < nnz; ++k) start[std::min(row[k], col[k]) + 1]++;
    for (int32_t i = 0; i < N; ++i) start[i + 1] += hasDiag.p[i] ? 0 : 1;
    for (int32_t i = 0; i < N; ++i) start[i + 1] += start[i];
    for (int32_t i = 0; i < N; ++i)
        if (!hasDiag.p[i]) {
            const int64_t slot = start[i]++;
            cols.p[slot] = i + 1;
            vals.p[slot] = kShift;
        }
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t r = std::min(row[k], col[k]), c = std::max(row[k], col[k]);
        const int64_t slot = start[r]++;
        cols.p[slot] = c + 1;
        const double v = negative ? -values[k] : values[k];
        vals.p[slot] = r == c ? v + kShift : v;
    }
    for (int32_t i = N; i > 0; --i) start[i] = start[i - 1] + 1;
    start[0] = 1;

    ScopedLdlt rec(ctx);
    ZLV_ldlt_controls c;
    ldltDefaultControls(&c);
    /* Nothing is solved with these factors, so no refinement makes up for
     * a poor pivot: the layer's own threshold stays the floor. */
    c.pivotTol = std::min(0.5, std::max(ctx->linsolver_pivottol, c.pivotTol));
    ldltCreate(ctx, &rec.L, &c);
    ZLV_ldlt_result res;
    if (ldltAnalyse(ctx, &rec.L, N, total, starts.p, cols.p, &res) < 0) {
        if (res.outOfMemory) reportOutOfMemory(ctx);
        return -1;
    }
    if (ldltFactor(ctx, &rec.L, vals.p, -1, &res) < 0) {
        if (res.outOfMemory) reportOutOfMemory(ctx);
        return -1;
    }
    return res.negEig;
}

bool finiteBound(const ZLV_context *ctx, double b)
{
    return std::fabs(b) < ctx->bndrange;
}

/* The terms [first, end) of the model's quadratic structure. */
int testTerms(ZLV_context *ctx, int negative, const ZV_quadratic_structure *q, int64_t first, int64_t end,
              int32_t *work1, int32_t *work2)
{
    return detectConvexity(ctx, negative, ctx->app_n, end - first, q->termCoefs + first, nullptr,
                           q->termVars1 + first, q->termVars2 + first, work1, work2);
}

} // namespace

int detectConvexity(ZLV_context *ctx, int negative, int32_t n, int64_t nnz, const double *values,
                    const int64_t *, const int32_t *rowIndex, const int32_t *colIndex, int32_t *work1, int32_t *)
{
    if (nnz <= 0) return 1;
    /* The diagonal shortcut; a value that is not a number fails it and
     * goes to the factorisation, which refuses it. */
    bool diagonal = true, signOk = true;
    for (int64_t k = 0; k < nnz && diagonal; ++k) {
        if (rowIndex[k] != colIndex[k]) diagonal = false;
        else if (negative ? !(values[k] <= 0.0) : !(values[k] >= 0.0)) signOk = false;
    }
    if (diagonal && signOk) return 1;

    /* A single row's quadratic part: only the variables it holds. */
    int32_t N = n;
    ZlvScopedInts rows, cols;
    const int32_t *r = rowIndex, *c = colIndex;
    if (!ctx->isQP) {
        std::fill(work1, work1 + n, -1);
        for (int64_t k = 0; k < nnz; ++k) work1[rowIndex[k]] = work1[colIndex[k]] = 0;
        N = 0;
        for (int32_t j = 0; j < n; ++j)
            if (work1[j] == 0) work1[j] = N++;
        allocIntArray(ctx, &rows.p, static_cast<uint64_t>(nnz));
        allocIntArray(ctx, &cols.p, static_cast<uint64_t>(nnz));
        for (int64_t k = 0; k < nnz; ++k) {
            rows.p[k] = work1[rowIndex[k]];
            cols.p[k] = work1[colIndex[k]];
        }
        r = rows.p;
        c = cols.p;
    }
    const int64_t neg = negativePivots(ctx, negative, N, nnz, values, r, c);
    if (neg < 0) {
        failedTest(ctx);
        return 0;
    }
    return neg == 0 ? 1 : 0;
}

namespace {

/* The parts of the check; 1 when every tested part is convex. */
int checkParts(ZLV_context *ctx)
{
    const int isMax = ctx->objGoal == 1 ? 1 : 0;
    ZlvScopedInts w1, w2;
    const int32_t workLen = std::max(std::max(ctx->app_n, ctx->pre_n), 1);
    allocIntArray(ctx, &w1.p, static_cast<uint64_t>(workLen));
    allocIntArray(ctx, &w2.p, static_cast<uint64_t>(workLen));

    if (ctx->isQP && ctx->hessoptInUse == 1) {
        if (!ctx->isNewApi || ctx->isQpSubSolve) {
            if (!callbackForH(ctx, ZV_EVALH, ctx->app_x, ctx->app_lambda, nullptr, nullptr, nullptr, nullptr,
                              ctx->app_hess, ctx->app_hessVector, ctx->userParams))
                return 0;
        } else {
            if (ctx->app_hess == nullptr || ctx->model == nullptr || ctx->model->quadStruct == nullptr) return 0;
            std::fill(ctx->app_hess, ctx->app_hess + ctx->app_nnzH, 0.0);
            addQuadStructHessian(ctx->model->quadStruct, ZV_EVALH, ctx->app_x, ctx->app_lambda, 1.0, nullptr,
                                 ctx->app_hess, nullptr);
        }
        mapHessianToInternal(ctx);
        if (ctx->pre_hess == nullptr) return ctx->pre_nnzH <= 0 ? 1 : 0;
        return detectConvexity(ctx, isMax, ctx->pre_n, ctx->pre_nnzH, ctx->pre_hess, ctx->pre_hessRowStart,
                               ctx->pre_hessIndexRows, ctx->pre_hessIndexCols, w1.p, w2.p);
    }

    const ZV_quadratic_structure *q = ctx->model != nullptr ? ctx->model->quadStruct : nullptr;
    if (!ctx->isNewApi || q == nullptr) return 0;

    switch (ctx->objType) {
    case -1:
    case 1: break;
    case 2:
        if (q->numObjTerms > 0) {
            ctx->objQuadConvex = testTerms(ctx, isMax, q, q->objRange[0], q->objRange[1], w1.p, w2.p);
            if (ctx->objQuadConvex == 0) return 0;
        }
        break;
    default: return 0;
    }

    const int32_t m = ctx->app_m;
    if (m <= 0) return 1;
    if (ctx->conQuadConvex == nullptr) allocIntArray(ctx, &ctx->conQuadConvex, static_cast<uint64_t>(m));
    std::fill(ctx->conQuadConvex, ctx->conQuadConvex + m, -1);
    for (int32_t i = 0; i < m; ++i) {
        if (ctx->app_conType == nullptr || ctx->app_conType[i] != 2) continue;
        const bool hasLo = finiteBound(ctx, ctx->app_cLoBnds[i]), hasUp = finiteBound(ctx, ctx->app_cUpBnds[i]);
        if (!hasLo && !hasUp) continue;
        /* A row left untested (removed, or two-sided) ends the check. */
        if ((ctx->conRemoved != nullptr && ctx->conRemoved[i] != 0) || (hasLo && hasUp)) return 0;
        const int64_t first = q->conStarts[i], end = q->conStarts[i + 1];
        if (end <= first) continue;
        ctx->conQuadConvex[i] = testTerms(ctx, hasLo ? 1 : 0, q, first, end, w1.p, w2.p);
        if (ctx->conQuadConvex[i] == 0) return 0;
    }
    return 1;
}

} // namespace

int checkQuadConvexity(ZLV_context *ctx, int32_t *consFlag)
{
    *consFlag = 1;
    const int convex = checkParts(ctx);
    /* The flag tells the cut code that every row may be linearised. It
     * stays only with a check that passed: a check that failed, stopped
     * early or could not run vouches for nothing. */
    if (convex != 1) *consFlag = 0;
    return convex;
}
