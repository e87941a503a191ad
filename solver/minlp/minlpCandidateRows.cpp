/*
 * minlpCandidateRows.cpp -- the rows a separation pass hands to the
 * generators: the model's linear rows (tightest at the point first) brought
 * to the form sum a x <= upper where they allow it, the pool's cuts, their
 * relaxation to pure-integer rows, and the row test.
 */
#include "minlp/minlpSeparate.h"

#include <algorithm>
#include <cmath>

#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "linalg/zlvSort.h"
#include "linalg/zlvVector.h"

namespace {

// Serves as the relative tolerance for comparing bounds and as the absolute slack of the row test.
constexpr double kEps = 2.220446049250313e-16;

// Without a type array every variable counts as continuous, and CUTSrelaxCandidateRows then
// eliminates every column.
bool isIntegerVar(const ZLV_context *ctx, int32_t j)
{
    return ctx->app_xType != nullptr && (ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2);
}

/* The node instance's Jacobian rows 0 .. m-1 in row order (entries of each
 * row in storage order), built from its coordinate arrays. */
struct RowView {
    ZLV_context *owner = nullptr;
    int64_t *start = nullptr; /* m + 1 */
    int32_t *cols = nullptr;
    double *vals = nullptr;
    // Also covers a build that throws halfway, since the members start out null.
    ~RowView()
    {
        freeLongArray(&start);
        freeIntArray(&cols);
        freeDoubleArray(&vals);
    }
    // A counting sort in two passes over the coordinate entries. Counts go one place to the right,
    // so the running sum turns them into row starts: entries in rows 0, 2, 0 with m = 3 give
    // counts 0, 2, 0, 1 and starts 0, 2, 2, 3. It relies on start being zero after allocation.
    void build(ZLV_context *node, int32_t m)
    {
        owner = node;
        allocLongArray(node, &start, static_cast<uint64_t>(m) + 1);
        const int64_t nnz = node->app_nnzJ;
        int64_t used = 0;
        for (int64_t k = 0; k < nnz; ++k) {
            const int32_t i = node->app_jacIndexCons[k];
            // Entries of rows outside 0 .. m-1 are skipped; the filling pass must apply the same
            // test, or it would write past the counted size.
            if (i >= 0 && i < m) {
                start[i + 1]++;
                ++used;
            }
        }
        for (int32_t i = 0; i < m; ++i) start[i + 1] += start[i];
        const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(used, 1));
        allocIntArray(node, &cols, size);
        allocDoubleArray(node, &vals, size);
        int64_t *fill = nullptr;
        allocLongArray(node, &fill, static_cast<uint64_t>(m) + 1);
        // The write positions advance in a copy, because start must still mark the row boundaries
        // for the reader.
        for (int32_t i = 0; i < m; ++i) fill[i] = start[i];
        for (int64_t k = 0; k < nnz; ++k) {
            const int32_t i = node->app_jacIndexCons[k];
            if (i < 0 || i >= m) continue;
            cols[fill[i]] = node->app_jacIndexVars[k];
            // Without Jacobian values the rows become all zero, and CUTSrowIsUsable rejects them.
            vals[fill[i]] = node->app_jac != nullptr ? node->app_jac[k] : 0.0;
            fill[i]++;
        }
        freeLongArray(&fill);
    }
};

// Copies the entries, so a row stays valid after the view or the pool changes and may be edited in
// place. The bounds are left to the caller, who must match them to the sign.
void setRow(ZLV_context *node, MINLP_candidate_rows *rows, int32_t r, int32_t len, const int32_t *cols,
            const double *vals, double sign)
{
    rows->rowLength[r] = len;
    const uint64_t size = static_cast<uint64_t>(std::max(len, 1));
    allocIntArray(node, &rows->colIndices[r], size);
    allocDoubleArray(node, &rows->coefs[r], size);
    for (int32_t e = 0; e < len; ++e) {
        rows->colIndices[r][e] = cols[e];
        rows->coefs[r][e] = sign * vals[e];
    }
}

// Flips the coefficients alone; the caller has to exchange and negate the bounds as well.
void negateRow(MINLP_candidate_rows *rows, int32_t r)
{
    for (int32_t e = 0; e < rows->rowLength[r]; ++e) rows->coefs[r][e] = -rows->coefs[r][e];
}

} // namespace

// Overwrites the pointers without freeing them, so a record that holds rows must go through
// CUTSfreeCandidateRows first.
void CUTSinitCandidateRows(MINLP_candidate_rows *rows) { *rows = MINLP_candidate_rows{}; }

// Copes with a build that stopped early: numRows is set only after the outer arrays exist.
void CUTSfreeCandidateRows(MINLP_candidate_rows *rows)
{
    for (int32_t r = 0; r < rows->numRows; ++r) {
        if (rows->colIndices != nullptr) freeIntArray(&rows->colIndices[r]);
        if (rows->coefs != nullptr) freeDoubleArray(&rows->coefs[r]);
    }
    freeRecord(&rows->colIndices);
    freeRecord(&rows->coefs);
    freeIntArray(&rows->rowLength);
    freeDoubleArray(&rows->rowLower);
    freeDoubleArray(&rows->rowUpper);
    rows->numRows = 0;
}

// Mode 1 takes constraints, 2 the pool's cuts, 3 both. Returns 0 when done, also with no rows at
// all, and -1 when time runs out; the rows are then partly filled and still have to be freed.
int CUTSbuildCandidateRows(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_candidate_rows *rows,
                           const MINLP_cut_pool *pool, const double *x, int32_t mode)
{
    (void)x;
    if (ctx->debug == 2) ctx->checksum = computeContextChecksum(ctx);
    const double big = ctx->bndrange;
    const int32_t limit = ctx->mip_maxsepcons;
    const bool withCons = mode == 1 || mode == 3;
    const bool withPool = mode == 2 || mode == 3;
    const int32_t m = withCons ? std::min(ctx->app_m, nodeCtx->app_m) : 0;

    double *keys = nullptr;
    int32_t *sorted = nullptr;
    // Holds the addresses of the pointers, so it frees arrays allocated later on each way out,
    // including the early returns.
    struct Scratch {
        double **k;
        int32_t **s;
        ~Scratch() { freeDoubleArray(k); freeIntArray(s); }
    } scratch{&keys, &sorted};
    int32_t numConRows = 0;
    if (m > 0) {
        allocDoubleArray(nodeCtx, &keys, static_cast<uint64_t>(m));
        allocIntArray(nodeCtx, &sorted, static_cast<uint64_t>(m));
        for (int32_t j = 0; j < m; ++j) {
            const double c = ctx->app_c != nullptr ? ctx->app_c[j] : 0.0;
            // The key is the distance to the nearer bound: a value of 4.9 in [0, 5] gets about 0.1
            // and sorts ahead of slacker rows.
            keys[j] = std::min(std::fabs(c - nodeCtx->app_cUpBnds[j]), std::fabs(c - nodeCtx->app_cLoBnds[j]));
            sorted[j] = j;
        }
        quickSortDoubleInt(keys, sorted, 0, m - 1);
        // The limit is checked before each constraint, so a two-sided one can exceed it by one
        // row: with limit 3, two such constraints give 4 rows. The filling loop below must take
        // the same constraints in the same order.
        for (int32_t t = 0; t < m && numConRows < limit; ++t) {
            const int32_t j = sorted[t];
            if (ctx->app_conType[j] != 1) continue;
            const bool both = std::fabs(nodeCtx->app_cLoBnds[j]) < big && std::fabs(nodeCtx->app_cUpBnds[j]) < big;
            numConRows += both ? 2 : 1;
        }
    }
    const int32_t numPool = withPool ? poolGetNumCuts(pool) : 0;
    const int32_t numRows = numConRows + numPool;
    if (numRows == 0) return 0;

    allocIntArray(nodeCtx, &rows->rowLength, static_cast<uint64_t>(numRows));
    allocDoubleArray(nodeCtx, &rows->rowLower, static_cast<uint64_t>(numRows));
    allocDoubleArray(nodeCtx, &rows->rowUpper, static_cast<uint64_t>(numRows));
    allocRecord(nodeCtx, &rows->colIndices, static_cast<uint64_t>(numRows));
    allocRecord(nodeCtx, &rows->coefs, static_cast<uint64_t>(numRows));
    rows->numRows = numRows;

    if (numConRows > 0) {
        RowView view;
        view.build(nodeCtx, m);
        int32_t r = 0;
        for (int32_t t = 0; t < m && r < limit && r < numConRows; ++t) {
            const int32_t j = sorted[t];
            if (ctx->app_conType[j] != 1) continue;
            if (CUTSmipTimeIsUp(ctx)) return -1;
            /* The rows carry the constraint body only: the constant of the
             * constraint function moves to its finite bounds, as everywhere
             * else in the mixed-integer code. */
            const double k = ctx->app_cConstants != nullptr ? ctx->app_cConstants[j] : 0.0;
            // With constant 3, bounds [1, 8] on the function become [-2, 5] on the body. An
            // infinite bound is not shifted, so it is still recognized by comparison with big.
            double lo = nodeCtx->app_cLoBnds[j], up = nodeCtx->app_cUpBnds[j];
            const bool loFinite = std::fabs(lo) < big, upFinite = std::fabs(up) < big;
            if (lo > -big) lo -= k;
            if (up < big) up -= k;
            const int64_t s = view.start[j];
            const int32_t len = static_cast<int32_t>(view.start[j + 1] - s);
            setRow(nodeCtx, rows, r, len, view.cols + s, view.vals + s, 1.0);
            rows->rowLower[r] = lo;
            rows->rowUpper[r] = up;
            if (loFinite && upFinite && r + 1 < numRows) {
                ++r;
                // A two-sided constraint gets a second, negated row for its lower bound: body >=
                // -2 becomes -body <= 2.
                setRow(nodeCtx, rows, r, len, view.cols + s, view.vals + s, -1.0);
                rows->rowUpper[r] = -lo;
                rows->rowLower[r] = -big;
            }
            // A row with just a lower bound is turned around: body >= 2 becomes -body <= -2. The
            // second row of a pair has a finite upper bound and passes unchanged.
            if (rows->rowUpper[r] >= big) {
                rows->rowUpper[r] = -rows->rowLower[r];
                rows->rowLower[r] = -big;
                negateRow(rows, r);
            }
            ++r;
        }
    }
    for (int32_t q = 0; q < numPool; ++q) {
        if (CUTSmipTimeIsUp(ctx)) return -1;
        const int32_t r = numConRows + q;
        const int32_t s = pool->cutStart[q];
        // Pool cuts follow the constraint rows and keep both bounds as stored, without being
        // turned into the <= form.
        setRow(nodeCtx, rows, r, pool->cutStart[q + 1] - s, pool->colIndices + s, pool->coefs + s, 1.0);
        rows->rowLower[r] = pool->lower[q];
        rows->rowUpper[r] = pool->upper[q];
    }
    return 0;
}

// Works in place and zeroes eliminated coefficients instead of removing them, so rowLength does
// not change and a row may end up with no nonzero entry.
void CUTSrelaxCandidateRows(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_candidate_rows *rows, const double *x)
{
    const double big = ctx->bndrange;
    for (int32_t r = 0; r < rows->numRows; ++r) {
        if (rows->rowLength[r] < 1) continue;
        double &lo = rows->rowLower[r];
        double &up = rows->rowUpper[r];
        if (!(up < big || lo > -big)) continue;
        for (int32_t e = 0; e < rows->rowLength[r]; ++e) {
            const int32_t j = rows->colIndices[r][e];
            double &a = rows->coefs[r][e];
            if (isIntegerVar(ctx, j)) {
                const double nodeUp = nodeCtx->app_xUpBnds[j];
                // An integer variable that the node fixes, with x at that value, moves into the
                // bounds as a constant: 2 x <= 10 with x = 3 leaves 4 for the rest of the row.
                if (closeRelative(nodeUp, nodeCtx->app_xLoBnds[j], kEps) != 0 &&
                    closeRelative(nodeUp, x[j], kEps) != 0) {
                    if (lo > -big) lo -= a * x[j];
                    if (up < big) up -= a * x[j];
                    a = 0.0;
                }
                continue;
            }
            const double xLo = ctx->app_xLoBnds[j], xUp = ctx->app_xUpBnds[j];
            const bool loInf = xLo <= -big, upInf = xUp >= big;
            // A continuous term is replaced by its smallest contribution, which weakens the row
            // but keeps it valid: for y in [1, 4], upper bound 10 becomes 8 with 2 y and 18 with
            // -2 y. If the needed bound is infinite, the upper side is lost and stays lost for
            // later columns.
            if (up < big) {
                if (a > 0.0) up = loInf ? big : up - a * xLo;
                else up = upInf ? big : up - a * xUp;
            }
            // The lower side subtracts the largest contribution instead: 2 y with y in [1, 4]
            // turns lower bound 3 into -5.
            if (lo > -big) {
                if (a > 0.0) lo = upInf ? -big : lo - a * xUp;
                else lo = loInf ? -big : lo - a * xLo;
            }
            a = 0.0;
        }
    }
}

// Rejects empty rows, rows whose coefficients are all zero, as relaxation can leave them, and rows
// that x itself violates.
int CUTSrowIsUsable(ZLV_context *ctx, const MINLP_candidate_rows *rows, const double *x, int32_t r)
{
    const int32_t len = rows->rowLength[r];
    if (len < 1) return 0;
    bool allZero = true;
    double s = 0.0;
    for (int32_t e = 0; e < len; ++e) {
        const double a = rows->coefs[r][e];
        allZero = allZero && a == 0.0;
        s += a * x[rows->colIndices[r][e]];
    }
    if (allZero) return 0;
    if (s < rows->rowLower[r] - kEps || s > rows->rowUpper[r] + kEps) return 0;
    const int32_t j = rows->colIndices[r][0];
    const double a0 = rows->coefs[r][0];
    // Looks at the first entry alone: the row is dropped when that coefficient is practically
    // zero, its variable is confined to zero and the upper bound is not negative.
    if (a0 >= 0.0 && a0 <= kEps && ctx->app_xLoBnds[j] >= 0.0 && ctx->app_xUpBnds[j] <= kEps &&
        rows->rowUpper[r] >= -kEps)
        return 0;
    return 1;
}
