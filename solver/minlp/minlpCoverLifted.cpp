/*
 * minlpCoverLifted.cpp -- the lifted knapsack cover separation of a pass:
 * for every linear inequality over binaries, the cover of least cost at the
 * point (an exact knapsack solve), lifted up and down, offered to the pool.
 *
 * Passes of the parallel tree search run at once on one driver instance:
 * each pass has its own work space (allocated through its node instance)
 * and judges its own success by the growth of its own pool, and the
 * family's skip counter and frequency are written atomically.
 */
#include "minlp/minlpCover.h"

#include <climits>
#include <cmath>

#include "context/zlvMemory.h"

namespace {

// Relaxed order is enough: each counter stands alone and no other data is published through it.
int32_t atomicLoad(const int32_t *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
void atomicStore(int32_t *p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

// Frees the work space on every exit, an exception included.
struct WorkOwner {
    MINLP_knapsack_work w{};
    ~WorkOwner() { KNAPfreeWork(&w); }
};

/* The node instance's linear rows in row order, built once per pass. */
struct NodeRows {
    // Row i occupies entries start[i] up to, but not including, start[i + 1] of cols and vals.
    int64_t *start = nullptr;
    int32_t *cols = nullptr;
    double *vals = nullptr;
    ~NodeRows()
    {
        freeLongArray(&start);
        freeIntArray(&cols);
        freeDoubleArray(&vals);
    }
};

// A counting sort by row: counts go one place to the right, the running sum turns them into
// starts, and a copy of the starts serves as write positions. Elements in rows 0, 2, 0 with m = 3
// give 0, 2, 0, 1 and then 0, 2, 2, 3.
void buildNodeRows(ZLV_context *node, int32_t m, NodeRows *rows)
{
    allocLongArray(node, &rows->start, (uint64_t)m + 1);
    int64_t used = 0;
    for (int64_t k = 0; k < node->app_nnzJ; k++) {
        const int32_t i = node->app_jacIndexCons[k];
        // Elements outside the first m rows are left out; the fill loop must apply the same test.
        if (i >= 0 && i < m) { rows->start[i + 1]++; used++; }
    }
    for (int32_t i = 0; i < m; i++) rows->start[i + 1] += rows->start[i];
    allocIntArray(node, &rows->cols, (uint64_t)(used > 0 ? used : 1));
    allocDoubleArray(node, &rows->vals, (uint64_t)(used > 0 ? used : 1));
    int64_t *fill = nullptr;
    allocLongArray(node, &fill, (uint64_t)m + 1);
    for (int32_t i = 0; i < m; i++) fill[i] = rows->start[i];
    for (int64_t k = 0; k < node->app_nnzJ; k++) {
        const int32_t i = node->app_jacIndexCons[k];
        if (i < 0 || i >= m) continue;
        rows->cols[fill[i]] = node->app_jacIndexVars[k];
        rows->vals[fill[i]] = node->app_jac != nullptr ? node->app_jac[k] : 0.0;
        fill[i]++;
    }
    freeLongArray(&fill);
}

/* The separation steps for one row given by its elements. */
int liftedCutFromRow(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_knapsack_work *w, int32_t r, int32_t len,
                     const int32_t *vars, const double *coefs, const double *x, MINLP_cut_pool *pool)
{
    const double INF = nodeCtx->bndrange;
    const double k = ctx->app_cConstants != nullptr ? ctx->app_cConstants[r] : 0.0;
    // Row and variable bounds come from the node, while constants and variable types come from the
    // driver instance, so a cut reflects the node's bounds.
    double lo = nodeCtx->app_cLoBnds[r], up = nodeCtx->app_cUpBnds[r];
    if (lo > -INF) lo -= k;
    if (up < INF) up -= k;
    double b = 0.0;
    int32_t count = 0;
    if (!CUTSknapsackFromRow(ctx, len, vars, coefs, ctx->app_xType, nodeCtx->app_xLoBnds, lo, up,
                             nodeCtx->app_xUpBnds, &b, &count, w->itemVars, w->itemWeights, w->itemFlags,
                             w->classWork, w->valueWork, w->flagWork))
        return -1;
    if (b < 0 || count == 0) return 0;

    const int32_t n = ctx->app_n;
    for (int32_t j = 0; j < n; j++) w->xTilde[j] = x[j];
    for (int32_t i = 0; i < count; i++)
        if (w->itemFlags[i]) w->xTilde[w->itemVars[i]] = 1.0 - x[w->itemVars[i]];

    /* A capacity beyond 32 bits cannot be a cover bound of these rows. */
    const double t = std::ceil(b);
    // Written as a negated range test so that NaN is rejected too; the cast below is defined only
    // inside this range.
    if (!(t >= (double)INT_MIN && t <= (double)INT_MAX)) return 0;
    // The solve picks the items left out of the cover. They may weigh at most the total less
    // ceil(b) and 1, so what remains weighs more than b. Weights 3, 4, 5, 6 with b = 9.5 give 18 -
    // 10 - 1 = 7: leaving out 3 and 4 keeps 5 + 6 = 11.
    double sepCap = -(double)(int32_t)t - 1.0;
    for (int32_t i = 0; i < count; i++) {
        // The profit of leaving an item out is its slack 1 - xt in millionths, cut to an integer:
        // 0.75 gives 250000. The point violates a cover inequality when the slacks of the cover
        // sum to less than 1.
        w->items[i] = {std::floor((1.0 - w->xTilde[w->itemVars[i]]) * 1000000.0), w->itemWeights[i], -1,
                       w->itemVars[i]};
        sepCap += w->itemWeights[i];
    }
    if (KNAPsolve(nodeCtx, w->items, count, 1, 1, sepCap, -1, 1e10) == -1) return 0;
    int32_t coverLen = 0;
    for (int32_t i = 0; i < count; i++) {
        if (w->items[i].flag != 0) continue;
        w->coverVars[coverLen] = w->items[i].var;
        w->coverCoefs[coverLen] = 1.0;
        coverLen++;
    }
    double upRhs = 0.0, downRhs = 0.0;
    int32_t upCount = 0, downCount = 0;
    // Starts from the plain cover inequality, at most coverLen - 1 of the cover's items; the
    // lifted result then feeds the down-lifting.
    LIFTupLift(w, nodeCtx, count, w->itemVars, w->itemWeights, coverLen, b, (double)coverLen - 1.0, w->coverVars,
               w->coverCoefs, x, &upRhs, &upCount, w->upVars, w->upCoefs);
    if (upCount <= 0) return 0;
    if (LIFTdownLift(w, nodeCtx, count, w->itemVars, w->itemWeights, upCount, b, upRhs, w->upVars, w->upCoefs, x,
                     &downRhs, &downCount, w->downVars, w->downCoefs) != 0)
        return -1;
    if (downCount <= 0) return 0;

    /* Back to the variables: xt = 1 - x for complemented items. */
    double rhs = downRhs;
    for (int32_t t2 = 0; t2 < downCount; t2++) {
        const int32_t v = w->downVars[t2];
        double alpha = w->downCoefs[t2];
        const int32_t item = LIFTfindIndex(w->itemVars, count, v);
        // alpha(1 - x) is alpha - alpha x, so x1 + 2(1 - x2) <= 2 becomes x1 - 2x2 <= 0.
        if (item >= 0 && w->itemFlags[item]) {
            rhs -= alpha;
            alpha = -alpha;
        }
        w->cutVars[t2] = v;
        w->cutCoefs[t2] = alpha;
    }
    MINLP_cut_buffer buf;
    CUTSinitCutBuffer(&buf);
    // Declared before the allocation so that the buffer is released if that or the offer to the
    // pool throws.
    struct Release {
        MINLP_cut_buffer *b;
        ~Release() { CUTSfreeCutBuffer(b); }
    } release{&buf};
    CUTSallocCutBuffer(nodeCtx, &buf, 1, downCount, n);
    buf.lengths[0] = downCount;
    buf.starts[0] = 0;
    buf.rhs[0] = rhs;
    buf.senses[0] = 'L';
    for (int32_t t2 = 0; t2 < downCount; t2++) {
        buf.colIndices[t2] = w->cutVars[t2];
        buf.coefs[t2] = w->cutCoefs[t2];
    }
    CUTSaddViolatedCuts(ctx, nodeCtx, pool, MINLP_CUT_KNAPSACK, &buf, x);
    return 0;
}

bool isInequalityRow(const ZLV_context *ctx, const ZLV_context *nodeCtx, int32_t r)
{
    // The node's bounds decide what counts as an equality, so a row can drop out at one node and
    // stay at another.
    return ctx->app_conType[r] == 1 && nodeCtx->app_cLoBnds[r] != nodeCtx->app_cUpBnds[r];
}

} // namespace

void CUTSaddLiftedKnapsack(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *, void *,
                           MINLP_cut_pool *pool, MINLP_candidate_rows *, int32_t pass)
{
    MINLP_cut_stats *st = &ctx->cutStats[MINLP_FAMILY_KNAPSACK];
    // Only pass 0 may be skipped. With a frequency of 3 and the counter at 0, three first passes
    // are skipped and the fourth runs and resets the counter.
    if (pass == 0 && atomicLoad(&st->passesSkipped) < atomicLoad(&st->frequency)) {
        __atomic_fetch_add(&st->passesSkipped, 1, __ATOMIC_RELAXED);
        return;
    }
    atomicStore(&st->passesSkipped, 0);
    const int32_t cutsBefore = poolGetNumCuts(pool);
    const int32_t m = ctx->app_m;
    if (m > 0) {
        WorkOwner owner;
        KNAPallocWork(nodeCtx, &owner.w, ctx->app_n);
        NodeRows rows;
        buildNodeRows(nodeCtx, m, &rows);
        for (int32_t r = 0; r < m; r++) {
            if (!isInequalityRow(ctx, nodeCtx, r)) continue;
            const int64_t s = rows.start[r];
            liftedCutFromRow(ctx, nodeCtx, &owner.w, r, (int32_t)(rows.start[r + 1] - s), rows.cols + s,
                             rows.vals + s, x, pool);
        }
    }
    // The frequency adapts only when mip_skipfactor is -1. Without a new cut in this pass's pool
    // it becomes 32, so the next 32 first passes are skipped.
    if (ctx->mip_skipfactor == -1)
        atomicStore(&st->frequency, poolGetNumCuts(pool) > cutsBefore ? CUTSnextFrequency(ctx, pool, x) : 32);
}

// Scans all Jacobian elements for the one row, which avoids building the row index but costs a
// full pass per call.
int CUTSaddLiftedKnapsackRow(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_knapsack_work *work, int32_t r,
                             const double *x, MINLP_cut_pool *pool)
{
    if (!isInequalityRow(ctx, nodeCtx, r)) return -1;
    int32_t len = 0;
    for (int64_t k = 0; k < nodeCtx->app_nnzJ; k++) {
        if (nodeCtx->app_jacIndexCons[k] != r) continue;
        work->rowVars[len] = nodeCtx->app_jacIndexVars[k];
        work->rowCoefs[len] = nodeCtx->app_jac != nullptr ? nodeCtx->app_jac[k] : 0.0;
        len++;
    }
    return liftedCutFromRow(ctx, nodeCtx, work, r, len, work->rowVars, work->rowCoefs, x, pool);
}
