/*
 * minlpClique.cpp -- clique cuts: the root derivation and the separation
 * round, both through the Cgl bridge.
 */
#include "minlp/minlpClique.h"

#include <algorithm>
#include <cmath>

#include "context/zlvMemory.h"
#include "minlp/minlpCgl.h"
#include "minlp/minlpMir.h"

namespace {

// Finds clique cuts in linear rows by packing them into a flat buffer and making one bridge call.
// The separation round takes marked candidate rows at the given point and offers its cuts to the
// pool; the root derivation regroups the Jacobian by row, uses an artificial point and adds its
// cuts to the store. Both classify columns with the same type code and keep their scratch data in
// a CliqueWork, whose destructor also covers early returns.
constexpr double kEps = 2.220446049250313e-16;
// A round wants an x-sum above 1.001: three binaries at 0.5 (1.5) qualify, two (1.0) do not.
constexpr double kCliqueTol = 0.001;
constexpr int32_t kMaxCutsPerRound = 10;
// Eligible rows after the first 10000, in constraint order, get no index and stay out of the root
// call.
constexpr int32_t kMaxRootRows = 10000;

// Members start null or initialised because a return may come before some are allocated, while the
// destructor runs over all of them.
struct CliqueWork {
    int32_t *mark = nullptr, *types = nullptr, *state = nullptr, *length = nullptr, *rowOf = nullptr,
            *fill = nullptr;
    double *point = nullptr;
    MINLP_cut_buffer in, out;
    CliqueWork() { CUTSinitCutBuffer(&in); CUTSinitCutBuffer(&out); }
    ~CliqueWork()
    {
        for (int32_t **p : {&mark, &types, &state, &length, &rowOf, &fill}) freeIntArray(p);
        freeDoubleArray(&point);
        CUTSfreeCutBuffer(&in);
        CUTSfreeCutBuffer(&out);
    }
};

// out must come in empty, since the bridge overwrites its array pointers without freeing them. A
// return of 1 can still mean zero rows, so callers test numRows too.
int runBridge(ZLV_context *ctx, const MINLP_cut_buffer &in, const double *x, const int32_t *types, double rhsLimit,
              double cliqueTol, MINLP_cut_buffer *out)
{
    return zlvcgl::Cgl_Clique(in.numRows, ctx->app_n, in.numElements, in.starts, in.lengths, in.colIndices, kEps,
                              rhsLimit, cliqueTol, in.coefs, in.colLower, in.colUpper, in.rhs, in.senses, x, types,
                              0, &out->numRows, &out->numElements, &out->starts, &out->lengths, &out->colIndices,
                              &out->coefs, &out->rhs, &out->senses);
}

} // namespace

// An integer within [0, 1] gives 1, one within [0, 5] gives 0, and type 0 gives -1, which the
// bridge reads as continuous.
int32_t CUTScliqueColumnType(const ZLV_context *ctx, int32_t j)
{
    const int32_t t = ctx->app_xType[j];
    if (t == 2 || (t == 1 && ctx->app_xLoBnds[j] >= 0 && ctx->app_xUpBnds[j] <= 1)) return 1;
    return t - 1;
}

void CUTSaddClique(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *, void *,
                   MINLP_cut_pool *pool, MINLP_candidate_rows *rows, int32_t pass)
{
    MINLP_cut_stats *st = &ctx->cutStats[MINLP_FAMILY_CLIQUE];
    if (!CUTSopenFamilyRound(ctx, st, rows, pass)) return;
    CliqueWork w;
    const int32_t n = ctx->app_n;
    allocIntArray(nodeCtx, &w.mark, (uint64_t)rows->numRows);
    allocIntArray(nodeCtx, &w.types, (uint64_t)(n > 0 ? n : 1));
    CUTSscreenRows(ctx, rows, x, w.mark);
    // A single-element row holds no pair to conflict, and a larger bound is screened out: x + y <=
    // 1 stays, x + y <= 2 goes.
    for (int32_t r = 0; r < rows->numRows; r++)
        if (w.mark[r] && (rows->rowLength[r] < 2 || std::fabs(rows->rowUpper[r]) > 1.0)) w.mark[r] = 0;
    for (int32_t j = 0; j < n; j++) w.types[j] = CUTScliqueColumnType(ctx, j);
    if (CUTSbuildInputBuffer(ctx, nodeCtx, rows, w.mark, &w.in) == 0) {
        CUTSidleFamilyRound(ctx, st);
        return;
    }
    int rc = runBridge(ctx, w.in, x, w.types, nodeCtx->bndrange, kCliqueTol, &w.out);
    const bool found = rc == 1 && w.out.numRows > 0;
    // Keeps the first ten in the bridge's order, not the most violated ones.
    if (found) w.out.numRows = std::min(w.out.numRows, kMaxCutsPerRound);
    CUTScloseFamilyRound(ctx, nodeCtx, st, pool, MINLP_CUT_CLIQUE, &w.out, x, found);
}

void CUTSderiveClique(ZLV_context *ctx, const double *jacValues, int32_t, FILE *, MINLP_linear_store *store,
                      int32_t *examined, int32_t *derived)
{
    *examined = 0;
    *derived = 0;
    const int32_t m = ctx->app_m, n = ctx->app_n;
    if (m <= 0) return;
    CliqueWork w;
    allocIntArray(ctx, &w.state, (uint64_t)m);
    allocIntArray(ctx, &w.length, (uint64_t)m);
    for (int64_t e = 0; e < ctx->app_nnzJ; e++) {
        if (CUTSmipTimeIsUp(ctx)) return;
        const int32_t r = ctx->app_jacIndexCons[e], j = ctx->app_jacIndexVars[e];
        // -1 is final: after an integer entry and then a continuous one, the state goes 1, -1, and
        // later entries of that row are skipped.
        if (ctx->app_conType[r] != 1 || w.state[r] == -1) continue;
        if (ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2) {
            w.state[r]++;
            w.length[r]++;
        } else {
            w.state[r] = -1;
        }
    }
    allocIntArray(ctx, &w.rowOf, (uint64_t)m);
    int32_t numRows = 0, numElems = 0;
    for (int32_t r = 0; r < m; r++) {
        w.rowOf[r] = -1;
        if (w.state[r] <= 0 || numRows >= kMaxRootRows) continue;
        w.rowOf[r] = numRows++;
        numElems += w.length[r];
    }
    if (numRows == 0) return;
    allocIntArray(ctx, &w.types, (uint64_t)(n > 0 ? n : 1));
    allocDoubleArray(ctx, &w.point, (uint64_t)(n > 0 ? n : 1));
    for (int32_t j = 0; j < n; j++) {
        w.types[j] = CUTScliqueColumnType(ctx, j);
        // 0.5 lies strictly between the bridge's fraction limits, so no binary-like column is
        // passed over as already integral.
        w.point[j] = w.types[j] == 1 ? 0.5 : ctx->app_xUpBnds[j];
    }
    *examined = numRows;
    CUTSallocCutBuffer(ctx, &w.in, numRows, numElems > 0 ? numElems : 1, n);
    w.in.numElements = numElems;
    allocIntArray(ctx, &w.fill, (uint64_t)numRows);
    int32_t pos = 0;
    for (int32_t r = 0; r < m; r++) {
        const int32_t i = w.rowOf[r];
        if (i < 0) continue;
        w.in.starts[i] = pos;
        w.in.lengths[i] = w.length[r];
        /* The body without its constant, as in every row of the
         * mixed-integer code: the constant moves to a finite bound. */
        const double up = ctx->app_cUpBnds[r];
        const double k = ctx->app_cConstants != nullptr ? ctx->app_cConstants[r] : 0.0;
        // An upper bound of 3 with constant 2 becomes 1. An infinite one stays as it is, because
        // subtracting could bring it below bndrange and make it look finite.
        w.in.rhs[i] = up < ctx->bndrange ? up - k : up;
        // Only the upper side is handed over, so an equality enters as its <= half.
        w.in.senses[i] = 'L';
        // fill is the row's moving write position, as its entries may be scattered over the
        // Jacobian. Lengths 3 and 2 give starts 0 and 3, and the positions end at 3 and 5.
        w.fill[i] = pos;
        pos += w.length[r];
    }
    for (int64_t e = 0; e < ctx->app_nnzJ; e++) {
        // Running out of time here leaves examined set and derived at 0, with the store unchanged.
        if (CUTSmipTimeIsUp(ctx)) return;
        const int32_t i = w.rowOf[ctx->app_jacIndexCons[e]];
        if (i < 0) continue;
        w.in.colIndices[w.fill[i]] = ctx->app_jacIndexVars[e];
        w.in.coefs[w.fill[i]] = jacValues[e];
        w.fill[i]++;
    }
    for (int32_t j = 0; j < n; j++) {
        w.in.colLower[j] = ctx->app_xLoBnds[j];
        w.in.colUpper[j] = ctx->app_xUpBnds[j];
    }
    const int32_t before = LINCONSgetNumRows(store);
    // Tolerance -1 lowers the threshold to about 0, so even a pair at 0.5 is reported, though its
    // sum of 1.0 violates nothing.
    if (runBridge(ctx, w.in, w.point, w.types, ctx->bndrange, -1.0, &w.out) == 1 && w.out.numRows > 0)
        CUTSaddBufferToStore(ctx, store, MINLP_CUT_CLIQUE, &w.out);
    *derived = LINCONSgetNumRows(store) - before;
    ctx->cutStats[MINLP_FAMILY_CLIQUE].derivedAtRoot = *derived;
}
