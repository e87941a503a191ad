/*
 * minlpMir.cpp -- MIR cuts from the candidate rows of a pass, through the
 * Cgl bridge.
 */
#include "minlp/minlpMir.h"

#include "context/zlvMemory.h"
#include "minlp/minlpCgl.h"

namespace {

// Feeds a pass's candidate rows to Cgl's mixed-integer rounding generator and passes the cuts on
// towards the pool. CUTSaddMir opens the family's round, screens the rows into a mark array, packs
// the marked rows into an input buffer and calls the generator. Screening comes before packing
// because the packing reads the marks. A round that was opened ends in one of two ways: idle when
// no row survives, closed with the generator's result otherwise.
constexpr int32_t kPositionWindow = 2000;

// Both buffers are initialised on construction, so the destructor can release them on the early
// return too, where the output buffer was never filled.
struct MirWork {
    int32_t *mark = nullptr;
    int32_t *types = nullptr;
    MINLP_cut_buffer in, out;
    MirWork() { CUTSinitCutBuffer(&in); CUTSinitCutBuffer(&out); }
    ~MirWork()
    {
        freeIntArray(&mark);
        freeIntArray(&types);
        CUTSfreeCutBuffer(&in);
        CUTSfreeCutBuffer(&out);
    }
};

} // namespace

int CUTSfamilyRoundRuns(MINLP_cut_stats *st, int32_t pass)
{
    // With frequency 2, two calls at pass 0 are skipped (counter 0 to 1, then 1 to 2) and the
    // third runs. A later pass runs whatever the counter says and also restarts it.
    if (pass == 0 &&
        __atomic_load_n(&st->passesSkipped, __ATOMIC_RELAXED) < __atomic_load_n(&st->frequency, __ATOMIC_RELAXED)) {
        __atomic_fetch_add(&st->passesSkipped, 1, __ATOMIC_RELAXED);
        return 0;
    }
    __atomic_store_n(&st->passesSkipped, 0, __ATOMIC_RELAXED);
    return 1;
}

void CUTSsetFamilyFrequency(MINLP_cut_stats *st, int32_t frequency)
{
    __atomic_store_n(&st->frequency, frequency, __ATOMIC_RELAXED);
}

void CUTSscreenRows(ZLV_context *ctx, const MINLP_candidate_rows *rows, const double *x, int32_t *mark)
{
    const int32_t R = rows->numRows, m = ctx->app_m;
    for (int32_t r = 0; r < R; r++) {
        mark[r] = rows->rowUpper[r] < ctx->bndrange ? 1 : 0;
        if (!mark[r]) continue;
        // With m = 100 and R = 2500, rows 100 to 499 drop out; the first 100 and the last 2000 go
        // on to the row test.
        if (R - m > kPositionWindow && r >= m && r <= R - kPositionWindow - 1) mark[r] = 0;
        else if (!CUTSrowIsUsable(ctx, rows, x, r)) mark[r] = 0;
    }
}

int32_t CUTSbuildInputBuffer(ZLV_context *ctx, ZLV_context *nodeCtx, const MINLP_candidate_rows *rows,
                             const int32_t *mark, MINLP_cut_buffer *in)
{
    int32_t nr = 0, ne = 0;
    for (int32_t r = 0; r < rows->numRows; r++) {
        if (!mark[r]) continue;
        nr++;
        // Must count by the same nonzero test as the filling loop below, or the allocated size and
        // the final pos would differ.
        for (int32_t k = 0; k < rows->rowLength[r]; k++) ne += rows->coefs[r][k] != 0.0;
    }
    if (nr == 0) return 0;
    const int32_t n = ctx->app_n;
    CUTSallocCutBuffer(nodeCtx, in, nr, ne > 0 ? ne : 1, n);
    in->numElements = ne;
    int32_t row = 0, pos = 0;
    for (int32_t r = 0; r < rows->numRows; r++) {
        if (!mark[r]) continue;
        in->starts[row] = pos;
        for (int32_t k = 0; k < rows->rowLength[r]; k++) {
            if (rows->coefs[r][k] == 0.0) continue;
            in->colIndices[pos] = rows->colIndices[r][k];
            in->coefs[pos] = rows->coefs[r][k];
            pos++;
        }
        in->lengths[row] = pos - in->starts[row];
        in->rhs[row] = rows->rowUpper[r];
        in->senses[row] = 'L';
        row++;
    }
    for (int32_t j = 0; j < n; j++) {
        in->colLower[j] = ctx->app_xLoBnds[j];
        in->colUpper[j] = ctx->app_xUpBnds[j];
    }
    return nr;
}

void CUTSaddMir(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *, void *,
                MINLP_cut_pool *pool, MINLP_candidate_rows *rows, int32_t pass)
{
    MINLP_cut_stats *st = &ctx->cutStats[MINLP_FAMILY_MIR];
    if (!CUTSopenFamilyRound(ctx, st, rows, pass)) return;
    MirWork w;
    const int32_t n = ctx->app_n;
    allocIntArray(nodeCtx, &w.mark, (uint64_t)rows->numRows);
    allocIntArray(nodeCtx, &w.types, (uint64_t)(n > 0 ? n : 1));
    CUTSscreenRows(ctx, rows, x, w.mark);
    // Shifts the type codes by one: continuous 0 becomes -1, integer 1 becomes 0, binary 2 becomes
    // 1.
    for (int32_t j = 0; j < n; j++) w.types[j] = ctx->app_xType[j] - 1;
    if (CUTSbuildInputBuffer(ctx, nodeCtx, rows, w.mark, &w.in) == 0) {
        CUTSidleFamilyRound(ctx, st);
        return;
    }
    int rc = zlvcgl::Cgl_MixedIntegerRounding(
        w.in.numRows, n, w.in.numElements, w.in.starts, w.in.lengths, w.in.colIndices, ctx->bndrange, w.in.coefs,
        w.in.colLower, w.in.colUpper, w.in.rhs, w.in.senses, x, w.types, 0, &w.out.numRows, &w.out.numElements,
        &w.out.starts, &w.out.lengths, &w.out.colIndices, &w.out.coefs, &w.out.rhs, &w.out.senses);
    CUTScloseFamilyRound(ctx, nodeCtx, st, pool, MINLP_CUT_MIR, &w.out, x, rc == 1 && w.out.numRows > 0);
}
