/*
 * minlpCover.cpp -- the knapsack form of a row and the root derivation of
 * knapsack fixings and dependent set covers.
 */
#include "minlp/minlpCover.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvVector.h"

namespace {

// Machine epsilon of a double, used as a relative tolerance and, times the item count, as the
// rounding allowance on capacities.
constexpr double kEps = 2.220446049250313e-16;
constexpr int32_t kMaxCandidates = 10000;

void trace(int32_t on, FILE *f, const char *text)
{
    if (on == 1 && f != nullptr) fputs(text, f);
}

/* One row of the store with its descriptor: new descriptor, the row, its hash. */
void storeRow(MINLP_linear_store *store, int32_t length, const int32_t *vars, const double *coefs, double lower,
              double upper, int32_t *rowWork)
{
    for (int32_t k = 0; k < length; k++) rowWork[k] = 0;
    int32_t d = LINCONSnewDescriptor(store, MINLP_CUT_KNAPSACK, length);
    LINCONSaddRows(1, &lower, &upper, length, rowWork, vars, coefs, store);
    LINCONSsetRowHash(store, d, length, vars, coefs);
}

/* The cover row over items from..count-1 with bound k, in the variables. */
void storeCover(MINLP_linear_store *store, int32_t from, int32_t count, const int32_t *vars, const int32_t *flags,
                int32_t k, int32_t *rowWork, int32_t *varWork, double *coefWork)
{
    // A flagged item stands for 1 - x: it enters with coefficient -1 and its constant moves to the
    // right side. Items x1, 1 - x2, x3 with k = 1 give x1 - x2 + x3 <= 0.
    int32_t len = 0, complemented = 0;
    for (int32_t i = from; i < count; i++) {
        varWork[len] = vars[i];
        coefWork[len] = flags[i] ? -1.0 : 1.0;
        complemented += flags[i] ? 1 : 0;
        len++;
    }
    storeRow(store, len, varWork, coefWork, -DBL_MAX, (double)(k - complemented), rowWork);
}

/* Work lists of the root derivation, released on every path out. */
struct RootWork {
    // All pointers start null because the derivation can return before the later allocations,
    // while the destructor visits the full list.
    int32_t *binCount = nullptr, *elemCount = nullptr, *cand = nullptr, *candStart = nullptr, *fill = nullptr;
    int32_t *rowVars = nullptr, *itemVars = nullptr, *itemFlags = nullptr, *classWork = nullptr,
            *flagWork = nullptr, *rowWork = nullptr, *varWork = nullptr;
    double *rowCoefs = nullptr, *itemWeights = nullptr, *valueWork = nullptr, *coefWork = nullptr;
    ~RootWork()
    {
        for (int32_t **p : {&binCount, &elemCount, &cand, &candStart, &fill, &rowVars, &itemVars, &itemFlags,
                            &classWork, &flagWork, &rowWork, &varWork})
            freeIntArray(p);
        for (double **p : {&rowCoefs, &itemWeights, &valueWork, &coefWork}) freeDoubleArray(p);
    }
};

} // namespace

// Moves non-binary terms and fixed binaries into the bounds L and U, then turns one side into
// positive weights under a capacity. The knapsack is implied by the row but need not be equivalent
// to it.
int CUTSknapsackFromRow(ZLV_context *ctx, int32_t n, const int32_t *vars, const double *coefs,
                        const int32_t *types, const double *lowers, double rowLower, double rowUpper,
                        const double *uppers, double *capacity, int32_t *count, int32_t *itemVars,
                        double *itemWeights, int32_t *itemFlags, int32_t *classWork, double *valueWork,
                        int32_t *flagWork)
{
    const double INF = ctx->bndrange;
    double L = rowLower, U = rowUpper;
    *count = 0;
    /* Non-binary terms go to the bounds through their variable bounds. */
    for (int32_t k = 0; k < n; k++) {
        const int32_t j = vars[k];
        if (types[j] == 2) continue;
        const double c = coefs[k], l = lowers[j], u = uppers[j];
        // The binary part is at most U minus the term's smallest value and at least L minus its
        // largest. For 3y with y in [1, 4], U = 10 becomes 7 and L = 5 becomes -7. An unbounded
        // extreme gives up that side.
        const double forUp = c > 0 ? l : u, forLo = c > 0 ? u : l;
        const bool upInf = c > 0 ? l <= -INF : u >= INF, loInf = c > 0 ? u >= INF : l <= -INF;
        if (U < INF) U = upInf ? DBL_MAX : U - c * forUp;
        if (L > -INF) L = loInf ? -DBL_MAX : L - c * forLo;
    }
    if (L <= -INF && U >= INF) return 0;
    /* Binaries: fixed ones move to the bounds (at 1) or drop (at 0). */
    int32_t m = 0;
    for (int32_t k = 0; k < n; k++) {
        const int32_t j = vars[k];
        if (types[j] != 2) continue;
        const double c = coefs[k];
        if (lowers[j] == uppers[j]) {
            if (closeRelative(lowers[j], 1.0, kEps) && closeRelative(uppers[j], 1.0, kEps)) {
                if (U < INF) U -= c;
                if (L > -INF) L -= c;
            }
            continue;
        }
        classWork[m] = j;
        valueWork[m] = c;
        m++;
    }
    for (int32_t i = 0; i < m; i++) {
        const double c = valueWork[i];
        // Substituting x = 1 - xt moves c to the bound, for negative coefficients on the upper
        // side and positive ones on the lower. 3x1 - 2x2 <= 2 becomes 3x1 + 2(1 - x2) <= 4.
        if (c < 0 && U < INF) U -= c;
        if (c > 0 && L > -INF) L -= c;
    }
    if (L <= -INF && U >= INF) return 0;
    // Nonnegative weights cannot sum to less than zero, so x1 + x2 <= -1 ends here.
    if ((L <= -INF && U < 0) || (U >= INF && L > 0) || (U < 0 && L > 0)) {
        *capacity = -1.0;
        return 1;
    }
    // With both sides usable the smaller capacity wins: U = 4 and L = -6 give 4 from the upper
    // side, L = -3 gives 3 from the lower.
    const bool upperSide = U >= 0 && (L >= 0 || std::fabs(L) >= U);
    double cap = upperSide ? U : -L;
    /* Stable order by weight: equal weights keep their order in the row. */
    int32_t out = 0;
    for (int32_t i = 0; i < m; i++) {
        const double c = valueWork[i];
        const int32_t flag = upperSide ? (c < 0) : (c > 0);
        const double w = upperSide ? (c < 0 ? -c : c) : (c > 0 ? c : -c);
        // Zero weights would also come first after the sort, where CUTSaddDependentCovers divides
        // by the first weight.
        if (w == 0.0) continue;
        flagWork[out] = out;
        itemVars[out] = classWork[i];
        itemWeights[out] = w;
        itemFlags[out] = flag;
        out++;
    }
    std::stable_sort(flagWork, flagWork + out, [&](int32_t a, int32_t b) { return itemWeights[a] < itemWeights[b]; });
    // flagWork is the sorted permutation until the flags overwrite it entry by entry. The item
    // arrays are the source of these lookups, so they are written back last.
    for (int32_t i = 0; i < out; i++) {
        classWork[i] = itemVars[flagWork[i]];
        valueWork[i] = itemWeights[flagWork[i]];
    }
    for (int32_t i = 0; i < out; i++) flagWork[i] = itemFlags[flagWork[i]];
    for (int32_t i = 0; i < out; i++) {
        itemVars[i] = classWork[i];
        itemWeights[i] = valueWork[i];
        itemFlags[i] = flagWork[i];
    }
    *count = out;
    *capacity = cap * (1.0 + out * kEps);
    return 1;
}

// Needs ascending positive weights: if the p lightest items fit and p + 1 do not, at most p of all
// can be taken, and tails of the list give smaller bounds. Weights 3, 4, 5, 6 with b = 10 give p =
// 2, so at most 2 of the four; the tail 5, 6 sums to 11, so at most 1 of those two.
void CUTSaddDependentCovers(ZLV_context *ctx, int32_t count, const double *a, const int32_t *vars,
                            const int32_t *flags, int32_t traceOn, double b, FILE *traceFile, int32_t *rowWork,
                            int32_t *varWork, double *coefWork, MINLP_linear_store *store)
{
    (void)ctx;
    char line[160];
    int32_t p = 0;
    double sum = 0.0;
    while (p < count && sum + a[p] <= b) sum += a[p++];
    if (p >= count || count == 0) {
        trace(traceOn, traceFile, "  -- No useful knapsack cuts exist.\n");
        return;
    }
    // When b is p times the smallest weight, the row divided by that weight already implies the
    // cover, as for weights 2, 2, 2 and b = 4. The tolerance allows for the slightly widened
    // capacity.
    const double q = b / a[0];
    if (p == std::floor(q) && q - std::floor(q) <= count * kEps * q) {
        trace(traceOn, traceFile, "  -- No useful knapsack cuts exist.\n");
        return;
    }
    storeCover(store, 0, count, vars, flags, p, rowWork, varWork, coefWork);
    snprintf(line, sizeof line, "  -- Added an extended dependent set cover inequality. NumNnz = %i\n", count);
    trace(traceOn, traceFile, line);
    int32_t added = 0, nnz = 0;
    if (p > 1) {
        // The pending triple is the latest cover found, held back until the next step shows
        // whether it is superseded.
        int32_t k = p, s = 1, pendingFrom = -1, pendingK = 0, pendingStep = -1;
        bool endByK = false;
        for (int32_t step = 0;; step++) {
            if (s >= count) break;
            double run = 0.0;
            int32_t took = 0, idx = s;
            bool over = false;
            // These are the k lightest items of the tail; if they exceed b, so do any k of its
            // items, and at most k - 1 can be chosen.
            while (took < k && idx < count) {
                run += a[idx++];
                took++;
                if (run > b) { over = true; break; }
            }
            if (!over && took < k) break;          /* the items ran out */
            if (over) {
                // A cover found in the very next step makes the pending one redundant: at most k -
                // 1 from s + 1 on, plus item s itself, is at most k from s on. After a gap that no
                // longer follows, so the pending cover is stored.
                if (pendingFrom >= 0 && pendingStep < step - 1) {
                    storeCover(store, pendingFrom, count, vars, flags, pendingK, rowWork, varWork, coefWork);
                    added++;
                    nnz += count - pendingFrom;
                }
                k--;
                pendingFrom = s;
                pendingK = k;
                pendingStep = step;
            }
            s++;
            if (k <= 1) { endByK = true; break; }
        }
        if (endByK && pendingFrom >= 0) {
            storeCover(store, pendingFrom, count, vars, flags, pendingK, rowWork, varWork, coefWork);
            added++;
            nnz += count - pendingFrom;
        }
    }
    snprintf(line, sizeof line, "  -- Added another %d dependent set covers. NumNnz = %i\n", added, nnz);
    trace(traceOn, traceFile, line);
}

// Two passes over the Jacobian select linear rows and gather their elements; each row then becomes
// a knapsack whose overweight items are fixed before the covers are derived. Running out of time
// keeps the rows stored so far.
void CUTSaddKnapsack(ZLV_context *ctx, const double *jacValues, int32_t traceOn, FILE *traceFile,
                     MINLP_linear_store *store, int32_t *examined, int32_t *added)
{
    *examined = 0;
    *added = 0;
    const int32_t m = ctx->app_m, n = ctx->app_n;
    if (m <= 0) return;
    const double INF = ctx->bndrange;
    RootWork w;
    allocIntArray(ctx, &w.binCount, (uint64_t)m);
    allocIntArray(ctx, &w.elemCount, (uint64_t)m);
    // binCount counts the binaries of a linear row and turns to -1 for good once a non-binary
    // without any finite bound appears. The counters need zeroed memory from allocIntArray.
    for (int64_t e = 0; e < ctx->app_nnzJ; e++) {
        if (CUTSmipTimeIsUp(ctx)) return;
        const int32_t r = ctx->app_jacIndexCons[e], j = ctx->app_jacIndexVars[e];
        if (ctx->app_conType[r] != 1 || w.binCount[r] == -1) continue;
        if (ctx->app_xType[j] == 2) {
            w.binCount[r]++;
            w.elemCount[r]++;
        } else if (ctx->app_xLoBnds[j] > -INF || ctx->app_xUpBnds[j] < INF) {
            w.elemCount[r]++;
        } else {
            w.binCount[r] = -1;
        }
    }
    int32_t numCand = 0, longest = 0;
    for (int32_t r = 0; r < m; r++) {
        if (numCand >= kMaxCandidates) { w.binCount[r] = 0; continue; }
        if (w.binCount[r] > 0) {
            numCand++;
            longest = std::max(longest, w.elemCount[r]);
        }
    }
    if (numCand == 0) return;
    /* Candidate rows in index order, their elements in storage order. */
    allocIntArray(ctx, &w.cand, (uint64_t)numCand);
    allocIntArray(ctx, &w.candStart, (uint64_t)numCand + 1);
    allocIntArray(ctx, &w.fill, (uint64_t)m);
    int32_t c = 0, total = 0;
    // fill is the write position of each candidate row and stays -1 for all others; the extra last
    // entry of candStart makes every row length a plain difference.
    for (int32_t r = 0; r < m; r++) {
        w.fill[r] = -1;
        if (w.binCount[r] <= 0) continue;
        w.cand[c] = r;
        w.candStart[c] = total;
        w.fill[r] = total;
        total += w.elemCount[r];
        c++;
    }
    w.candStart[numCand] = total;
    const uint64_t sz = (uint64_t)std::max(total, 1), rl = (uint64_t)std::max({longest, n, 1});
    allocIntArray(ctx, &w.rowVars, sz);
    allocDoubleArray(ctx, &w.rowCoefs, sz);
    for (int64_t e = 0; e < ctx->app_nnzJ; e++) {
        if (CUTSmipTimeIsUp(ctx)) return;
        const int32_t r = ctx->app_jacIndexCons[e], j = ctx->app_jacIndexVars[e];
        if (w.fill[r] < 0) continue;
        // Has to be the same test as in the counting pass, or a row would outgrow its range.
        if (ctx->app_xType[j] != 2 && !(ctx->app_xLoBnds[j] > -INF || ctx->app_xUpBnds[j] < INF)) continue;
        w.rowVars[w.fill[r]] = j;
        w.rowCoefs[w.fill[r]] = jacValues[e];
        w.fill[r]++;
    }
    for (int32_t **p : {&w.itemVars, &w.itemFlags, &w.classWork, &w.flagWork, &w.rowWork, &w.varWork})
        allocIntArray(ctx, p, rl);
    for (double **p : {&w.itemWeights, &w.valueWork, &w.coefWork}) allocDoubleArray(ctx, p, rl);

    *examined = numCand;
    if (traceOn == 1 && traceFile != nullptr)
        fprintf(traceFile, "CUTSaddKnapsack is considering %d candidate constraints.\n", numCand);
    for (c = 0; c < numCand; c++) {
        if (CUTSmipTimeIsUp(ctx)) return;
        const int32_t r = w.cand[c];
        const double k = ctx->app_cConstants != nullptr ? ctx->app_cConstants[r] : 0.0;
        double lo = ctx->app_cLoBnds[r], up = ctx->app_cUpBnds[r];
        // Only finite bounds lose the constant, so that an infinite one is still recognised as
        // infinite.
        if (lo > -INF) lo -= k;
        if (up < INF) up -= k;
        double cap = 0.0;
        int32_t count = 0;
        const int32_t s = w.candStart[c], len = w.candStart[c + 1] - s;
        if (!CUTSknapsackFromRow(ctx, len, w.rowVars + s, w.rowCoefs + s, ctx->app_xType, ctx->app_xLoBnds, lo, up,
                                 ctx->app_xUpBnds, &cap, &count, w.itemVars, w.itemWeights, w.itemFlags,
                                 w.classWork, w.valueWork, w.flagWork)) {
            trace(traceOn, traceFile, "  -- Candidate is not a knapsack constraint.\n");
            continue;
        }
        // One contradictory row ends the whole derivation, though only with a warning; rows and
        // counts from earlier candidates stay.
        if (cap < 0) {
            printMessage(ctx, "WARNING -- constraint %d may be unsatisfiable, continuing.\n", r);
            printMessage(ctx, "  Knapsack cut analysis detected infeasibility.\n");
            return;
        }
        if (cap == 0.0) continue;
        if (count <= 1) {
            trace(traceOn, traceFile, "  -- Candidate ignored, too short.\n");
            continue;
        }
        const int32_t before = LINCONSgetNumRows(store);
        // An item heavier than the capacity must be zero, meaning x = 0, or x = 1 for a
        // complemented one. Weights ascend, so such items sit at the end: with 2, 3, 9 and
        // capacity 8 only the 9 goes, and the covers see two items.
        while (count > 0 && w.itemWeights[count - 1] > cap) {
            count--;
            const double one = 1.0, at = w.itemFlags[count] ? 1.0 : 0.0;
            storeRow(store, 1, &w.itemVars[count], &one, at, at, w.rowWork);
        }
        CUTSaddDependentCovers(ctx, count, w.itemWeights, w.itemVars, w.itemFlags, traceOn, cap, traceFile,
                               w.rowWork, w.varWork, w.coefWork, store);
        *added += LINCONSgetNumRows(store) - before;
        ctx->cutStats[MINLP_FAMILY_KNAPSACK].derivedAtRoot = *added;
    }
}
