/*
 * minlpZeroHalf.cpp -- zero-half cuts: the separation round over the
 * candidate rows of a pass and the root derivation into the store.
 */
#include "minlp/minlpZeroHalf.h"

#include <cmath>
#include <initializer_list>

#include "context/zlvMemory.h"
#include "linalg/zlvVector.h"
#include "minlp/minlpMir.h"
#include "minlp/minlpZeroHalfSep.h"

namespace {

// Turns rows with integer data into cuts by halving, in two separate ways. At the root,
// CUTSderiveZeroHalf gathers constraints from the Jacobian triplets and passes each finite side to
// CUTSderiveHalfRow, which appends the halved row to the store. During separation, CUTSaddZeroHalf
// screens the candidate rows, copies the survivors into 32-bit arrays, calls ZHALFseparate and
// converts the result into a buffer of doubles for the pool. screenRows has to run before
// buildIntBuffer, which no longer checks whether a coefficient converts. Both ways share the
// integrality tests and the zero-half entry of ctx->cutStats.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kIntegerTol = 1e-15;
/* Bounds and coefficients at or beyond this count as absent resp. too large
 * for the separator's 32-bit arithmetic. */
constexpr double kLarge = 1e9;
// Integer twin of kLarge, written where a column bound is absent; it and its negative both fit
// into int32_t.
constexpr int32_t kLargeInt = 1000000000;
// Of the rows from app_m on, at most this many, the last ones, can reach the separator.
constexpr int32_t kPositionWindow = 2000;
// Caps the root derivation at the qualifying constraints with the lowest indices; later ones are
// dropped.
constexpr int32_t kMaxRootRows = 10000;

bool isIntegerColumn(const ZLV_context *ctx, int32_t j) { return ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2; }

/* The integer value of a coefficient within 1e-15 of one (and small
 * enough for 32 bits), else false. */
bool integerCoefficient(double a, int32_t *value)
{
    // The negated comparison refuses NaN as well, and it comes first so that the conversion sees
    // no value beyond 32 bits.
    if (!(std::fabs(a) < kLarge)) return false;
    return isNearInteger(value, kIntegerTol, a) != 0;
}

/* Marks the rows to hand to the separator: bounds of integer form, integer
 * coefficients on integer columns, usable at x, satisfied in integers. */
int32_t screenRows(ZLV_context *ctx, const MINLP_candidate_rows *rows, const double *x, int32_t *mark)
{
    const int32_t R = rows->numRows, m = ctx->app_m;
    for (int32_t r = 0; r < R; ++r) {
        // In this loop mark counts the accepted coefficients; the second loop turns it into a 0 or
        // 1 flag. A row without coefficients stays at 0 and drops out.
        mark[r] = 0;
        const double up = rows->rowUpper[r], lo = rows->rowLower[r];
        const bool hasUp = up < kLarge, hasLo = lo > -kLarge;
        if (!hasUp && !hasLo) continue;
        /* A bound beyond the 32-bit range on its finite side (an upper
         * bound far below zero) has no integer form either. */
        if ((hasUp && up <= -kLarge) || (hasLo && lo >= kLarge)) continue;
        // With lo <= up, ceil(up) equals floor(lo) only if both bounds are the same integer.
        // Bounds 4 and 4 pass; 1 and 5 fail, and so do 3.5 and 3.5 (4 against 3). buildIntBuffer
        // relies on this when it writes sense 'E'.
        if (hasUp && hasLo && static_cast<int32_t>(std::ceil(up)) != static_cast<int32_t>(std::floor(lo))) continue;
        for (int32_t e = 0; e < rows->rowLength[r]; ++e) {
            int32_t v = 0;
            if (!integerCoefficient(rows->coefs[r][e], &v) || !isIntegerColumn(ctx, rows->colIndices[r][e])) {
                mark[r] = 0;
                break;
            }
            mark[r]++;
        }
    }
    int32_t kept = 0;
    for (int32_t r = 0; r < R; ++r) {
        if (mark[r] <= 0) continue;
        mark[r] = 0;
        // Keeps the first m rows and the last 2000. With m = 10 and R = 3010, rows 10 to 1009 are
        // skipped and 1010 to 3009 stay.
        if (R - m > kPositionWindow && r >= m && r <= R - kPositionWindow - 1) continue;
        if (!CUTSrowIsUsable(ctx, rows, x, r)) continue;
        double activity = 0.0;
        bool unbounded = false;
        for (int32_t e = 0; e < rows->rowLength[r]; ++e) {
            const int32_t j = rows->colIndices[r][e];
            // Weakening an odd coefficient adds a bound of its column. If neither bound lies
            // within 1e9 there is no real one to add, so a single such column rules out the row.
            unbounded = unbounded || (std::fabs(ctx->app_xLoBnds[j]) > kLarge && std::fabs(ctx->app_xUpBnds[j]) > kLarge);
            int32_t v = 0;
            integerCoefficient(rows->coefs[r][e], &v);
            activity += v * x[j];
        }
        if (unbounded) continue;
        // One violated row can make ZHALFseparate give up on the whole system with -1, so such
        // rows leave here. The activity uses the converted coefficients, the same ones the
        // separator will see.
        if (activity < rows->rowLower[r] - kEps || activity > rows->rowUpper[r] + kEps) continue;
        mark[r] = 1;
        ++kept;
    }
    return kept;
}

void buildIntBuffer(ZLV_context *ctx, ZLV_context *nodeCtx, const MINLP_candidate_rows *rows, const int32_t *mark,
                    int32_t kept, MINLP_int_cut_buffer *b)
{
    int32_t elements = 0;
    for (int32_t r = 0; r < rows->numRows; ++r)
        if (mark[r]) elements += rows->rowLength[r];
    const int32_t n = ctx->app_n;
    CUTSallocIntCutBuffer(nodeCtx, b, kept, elements > 0 ? elements : 1, n > 0 ? n : 1);
    b->numElements = elements;
    int32_t i = 0, pos = 0;
    for (int32_t r = 0; r < rows->numRows; ++r) {
        if (!mark[r]) continue;
        b->starts[i] = pos;
        b->lengths[i] = rows->rowLength[r];
        for (int32_t e = 0; e < rows->rowLength[r]; ++e, ++pos) {
            b->colIndices[pos] = rows->colIndices[r][e];
            // The result can be ignored: screenRows kept only rows whose coefficients all convert,
            // and the call stores the value directly in its slot.
            integerCoefficient(rows->coefs[r][e], &b->coefs[pos]);
        }
        const bool hasUp = rows->rowUpper[r] < kLarge, hasLo = rows->rowLower[r] > -kLarge;
        // Rounding goes outwards, so no point of the original row is cut off: an upper bound of
        // 3.5 becomes 'L' with 4, a lower bound of 1.5 becomes 'G' with 1.
        if (hasUp && !hasLo) b->senses[i] = 'L', b->rhs[i] = static_cast<int32_t>(std::ceil(rows->rowUpper[r]));
        else if (!hasUp) b->senses[i] = 'G', b->rhs[i] = static_cast<int32_t>(std::floor(rows->rowLower[r]));
        else b->senses[i] = 'E', b->rhs[i] = static_cast<int32_t>(std::ceil(rows->rowUpper[r]));
        ++i;
    }
    for (int32_t j = 0; j < n; ++j) {
        const double lo = ctx->app_xLoBnds[j], up = ctx->app_xUpBnds[j];
        // Column bounds are also rounded outwards, which keeps each bound valid when the separator
        // adds it to a row.
        b->colLower[j] = std::fabs(lo) > kLarge ? -kLargeInt : static_cast<int32_t>(std::floor(lo));
        b->colUpper[j] = std::fabs(up) > kLarge ? kLargeInt : static_cast<int32_t>(std::ceil(up));
    }
}

// Owns the arrays ZHALFseparate allocates. The null and zero start values matter, because the
// destructor also runs when the separator was not called or found no cut.
struct SeparatorOutput {
    int32_t cnum = 0, cnzcnt = 0;
    int32_t *cbeg = nullptr, *ccnt = nullptr, *cind = nullptr, *cval = nullptr, *crhs = nullptr;
    char *csense = nullptr;
    ~SeparatorOutput()
    {
        for (int32_t **p : {&cbeg, &ccnt, &cind, &cval, &crhs}) freeIntArray(p);
        freeCharArray(&csense);
    }
};

} // namespace

// Runs screen, conversion, separation and hand-over in that order. Each path returns 0, so a
// caller learns of new cuts from the pool and the statistics, not from the result.
int CUTSaddZeroHalf(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *, void *,
                    MINLP_cut_pool *pool, int32_t useLibrary, MINLP_candidate_rows *rows, int32_t forced)
{
    MINLP_cut_stats *st = &ctx->cutStats[MINLP_FAMILY_ZEROHALF];
    if (!CUTSopenFamilyRound(ctx, st, rows, forced)) return 0;

    int32_t *mark = nullptr;
    MINLP_int_cut_buffer in;
    MINLP_cut_buffer out;
    CUTSinitIntCutBuffer(&in);
    CUTSinitCutBuffer(&out);
    SeparatorOutput sep;
    // Holds addresses rather than values because mark is still null here and the buffers are
    // filled later; the release also happens when an allocation throws.
    struct Guard {
        int32_t **m;
        MINLP_int_cut_buffer *in;
        MINLP_cut_buffer *out;
        ~Guard() { freeIntArray(m); CUTSfreeIntCutBuffer(in); CUTSfreeCutBuffer(out); }
    } guard{&mark, &in, &out};
    allocIntArray(nodeCtx, &mark, static_cast<uint64_t>(rows->numRows));
    const int32_t kept = screenRows(ctx, rows, x, mark);
    if (kept == 0) {
        CUTSidleFamilyRound(ctx, st);
        return 0;
    }
    buildIntBuffer(ctx, nodeCtx, rows, mark, kept, &in);

    int rc = 0;
    if (useLibrary == 0)
        rc = ZHALFseparate(nodeCtx, in.numRows, ctx->app_n, in.numElements, in.starts, in.lengths, in.colIndices,
                           in.coefs, in.colLower, in.colUpper, in.rhs, in.senses, x, 0, &sep.cnum, &sep.cnzcnt,
                           &sep.cbeg, &sep.ccnt, &sep.cind, &sep.cval, &sep.crhs, &sep.csense);
    // A result of -1 from the separator is treated like 0: the round closes without cuts and no
    // error is passed up.
    const bool found = rc == 1 && sep.cnum > 0;
    if (found) {
        CUTSallocCutBuffer(nodeCtx, &out, sep.cnum, sep.cnzcnt > 0 ? sep.cnzcnt : 1, 1);
        out.numElements = sep.cnzcnt;
        for (int32_t k = 0; k < sep.cnum; ++k) {
            /* Every cut reads coefficients x <= right-hand side. */
            const double sign = sep.csense[k] == 'L' ? 1.0 : -1.0;
            // The separator packs its cuts back to back from offset 0, so the offsets carry over
            // and each entry keeps its index e.
            out.starts[k] = sep.cbeg[k];
            out.lengths[k] = sep.ccnt[k];
            out.senses[k] = sep.csense[k];
            out.rhs[k] = sign * sep.crhs[k];
            for (int32_t e = sep.cbeg[k]; e < sep.cbeg[k] + sep.ccnt[k]; ++e) {
                out.colIndices[e] = sep.cind[e];
                out.coefs[e] = sign * sep.cval[e];
            }
        }
    }
    // Reached without cuts too; found is then false and out is still in its initial state.
    CUTScloseFamilyRound(ctx, nodeCtx, st, pool, MINLP_CUT_ZEROHALF, &out, x, found);
    return 0;
}

// Hands the pass number on unchanged as the forced argument; the 0 before rows selects the
// built-in separator.
void CUTSzeroHalfRound(ZLV_context *ctx, ZLV_context *nodeCtx, const double *x, const double *lambda, void *extra,
                       MINLP_cut_pool *pool, MINLP_candidate_rows *rows, int32_t pass)
{
    CUTSaddZeroHalf(ctx, nodeCtx, x, lambda, extra, pool, 0, rows, pass);
}

// Works on a <= row with integer coefficients: divide by the common divisor, then halve if the
// coefficients are even and the right-hand side is odd. For 6x + 12y <= 9 the divisor 3 gives 2x +
// 4y <= 3, and halving gives x + 2y <= 1, where plain division would only give 1.5.
void CUTSderiveHalfRow(ZLV_context *ctx, MINLP_linear_store *store, const int32_t *cols, const double *vals,
                       int32_t length, double bound, int32_t side, int32_t)
{
    double *a = nullptr;
    struct Guard {
        double **a;
        ~Guard() { freeDoubleArray(a); }
    } guard{&a};
    allocDoubleArray(ctx, &a, length > 0 ? length : 1);
    const double sign = side == 1 ? -1.0 : 1.0;
    // Scaling happens on a copy, since CUTSderiveZeroHalf passes the same vals again for the other
    // side.
    for (int32_t k = 0; k < length; ++k) a[k] = sign * vals[k];
    // Rounding up only relaxes the row, so it stays valid for a fractional bound.
    double t = std::ceil(sign * bound);
    double g = CUTSgcdOfValues(a, length);
    if (t >= kEps) g = CUTSgcdOfTwo(g, t);
    if (g > 1.0) {
        for (int32_t k = 0; k < length; ++k) a[k] /= g;
        t /= g;
    }
    // With an even right-hand side, t/2 is already an integer and the floor would gain nothing.
    if (std::fabs(std::fmod(t, 2.0)) <= kEps) return;
    for (int32_t k = 0; k < length; ++k)
        if (!(std::fabs(std::fmod(a[k], 2.0)) < kEps)) return;
    for (int32_t k = 0; k < length; ++k) a[k] /= 2.0;
    // The left side now takes integer values only, which is what allows the right-hand side to be
    // rounded down: 3/2 becomes 1.
    CUTSaddRowToStore(ctx, store, MINLP_CUT_ZEROHALF, length, 0, cols, std::floor(t / 2.0), a);
}

// Makes two sweeps over the triplets, the first to qualify and count rows, the second to pack
// their entries, and then derives from each row. The time limit may end any stage; rows already
// added stay in the store.
void CUTSderiveZeroHalf(ZLV_context *ctx, const double *jacValues, int32_t, FILE *, MINLP_linear_store *store,
                        int32_t *examined, int32_t *derived)
{
    *examined = 0;
    *derived = 0;
    const int32_t m = ctx->app_m;
    if (m <= 0) return;
    int32_t *state = nullptr, *length = nullptr, *start = nullptr, *fill = nullptr, *cols = nullptr;
    double *vals = nullptr;
    // Stays -1 until the derivation begins, so Count reports 0 after an earlier return or
    // exception.
    int32_t before = -1;
    struct Guard {
        int32_t **s, **l, **st, **f, **c;
        double **v;
        ~Guard() { for (int32_t **p : {s, l, st, f, c}) freeIntArray(p); freeDoubleArray(v); }
    } guard{&state, &length, &start, &fill, &cols, &vals};
    /* Whatever the time limit leaves, the count of rows added is reported. */
    struct Count {
        ZLV_context *ctx;
        MINLP_linear_store *store;
        int32_t *before, *derived;
        ~Count()
        {
            *derived = *before < 0 ? 0 : LINCONSgetNumRows(store) - *before;
            ctx->cutStats[MINLP_FAMILY_ZEROHALF].derivedAtRoot = *derived;
        }
    } count{ctx, store, &before, derived};

    // state and length are incremented without being set first, so this code needs the arrays to
    // arrive zeroed.
    allocIntArray(ctx, &state, m);
    allocIntArray(ctx, &length, m);
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) {
        if (CUTSmipTimeIsUp(ctx)) return;
        const int32_t r = ctx->app_jacIndexCons[e], j = ctx->app_jacIndexVars[e];
        // A state of -1 is final: one entry that is not integral disqualifies the row, whatever
        // entries follow.
        if (ctx->app_conType[r] != 1 || state[r] == -1) continue;
        int32_t v = 0;
        if (isIntegerColumn(ctx, j) && integerCoefficient(jacValues[e], &v)) {
            state[r]++;
            length[r]++;
        } else {
            state[r] = -1;
        }
    }
    allocIntArray(ctx, &start, m);
    allocIntArray(ctx, &fill, m);
    int32_t qualified = 0, elements = 0;
    for (int32_t r = 0; r < m; ++r) {
        if (state[r] > 0 && qualified < kMaxRootRows) {
            ++qualified;
            // start keeps the beginning of the row's block while fill moves on through it during
            // the second sweep.
            start[r] = fill[r] = elements;
            elements += length[r];
        } else {
            state[r] = 0;
        }
    }
    *examined = qualified;
    if (qualified == 0) return;
    allocIntArray(ctx, &cols, elements);
    allocDoubleArray(ctx, &vals, elements);
    // Triplets may come in any row order; the fill positions sort them into contiguous blocks.
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) {
        if (CUTSmipTimeIsUp(ctx)) return;
        const int32_t r = ctx->app_jacIndexCons[e];
        if (state[r] <= 0) continue;
        cols[fill[r]] = ctx->app_jacIndexVars[e];
        vals[fill[r]++] = jacValues[e];
    }
    before = LINCONSgetNumRows(store);
    for (int32_t r = 0; r < m; ++r) {
        if (state[r] <= 0) continue;
        if (CUTSmipTimeIsUp(ctx)) return;
        /* The rows are bodies without their constant: it moves to the bounds. */
        const double k = ctx->app_cConstants != nullptr ? ctx->app_cConstants[r] : 0.0;
        const double lo = ctx->app_cLoBnds[r], up = ctx->app_cUpBnds[r];
        // A constraint with two finite sides is tried twice. Its constant is subtracted first: 2x
        // + 4y + 1 <= 4 is passed with bound 3.
        if (lo > -ctx->bndrange)
            CUTSderiveHalfRow(ctx, store, cols + start[r], vals + start[r], length[r], lo - k, 1, r);
        if (up < ctx->bndrange)
            CUTSderiveHalfRow(ctx, store, cols + start[r], vals + start[r], length[r], up - k, 2, r);
    }
}
