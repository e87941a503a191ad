/* minlpGub.cpp -- GUB detection, its iterators and its debug dump. */
#include "minlp/minlpGub.h"

#include <utility>

#include "context/zlvMemory.h"

namespace {

// Turns suitable Jacobian rows into a compact table of GUBs and lets callers walk it. GUBdetect
// first classifies each row by its coefficients, then gubType checks the bounds and appendGub
// records the survivors, and a second pass over the Jacobian collects their variables. GUB q owns
// the slice of vars from starts[q] up to, but not including, starts[q + 1], and the two GUB
// iterators follow order, not table position. Each iterator keeps its place in a caller-held
// cursor that starts at -1. GUBfree releases the whole record.
constexpr int32_t kInitialRoom = 10;
constexpr int32_t kRoomStep = 50;
constexpr int32_t kRejected = -5;

// The three arrays grow together, so one capacity serves them all; entries already written have to
// survive the regrowth. Starting from 10, the 11th GUB raises the capacity to 60.
void appendGub(ZLV_context *ctx, MINLP_gub_record *g, int32_t type, int32_t con, int32_t size)
{
    if (g->numGubs >= g->capacity) {
        g->capacity += kRoomStep;
        allocIntArray(ctx, &g->types, static_cast<uint64_t>(g->capacity));
        allocIntArray(ctx, &g->cons, static_cast<uint64_t>(g->capacity));
        allocIntArray(ctx, &g->sizes, static_cast<uint64_t>(g->capacity));
    }
    g->types[g->numGubs] = type;
    g->cons[g->numGubs] = con;
    g->sizes[g->numGubs] = size;
    g->numGubs++;
}

/* Type of constraint i as a GUB (0 equality, 1 inequality), or -1. The
 * bounds are compared exactly, after the constant of the constraint
 * function is taken off the finite ones. */
int32_t gubType(const ZLV_context *ctx, int32_t i, int32_t sign)
{
    const double big = ctx->bndrange;
    // With a constant of 0.5, stored bounds of 0.5 and 1.5 become 0 and 1, which is an at-most-one
    // row. Infinite bounds are left alone so that they still count as infinite.
    const double k = ctx->app_cConstants != nullptr ? ctx->app_cConstants[i] : 0.0;
    double lo = ctx->app_cLoBnds[i], up = ctx->app_cUpBnds[i];
    const bool loFinite = lo > -big, upFinite = up < big;
    if (loFinite) lo -= k;
    if (upFinite) up -= k;
    if (sign == 1 && up == 1.0) {
        if (lo == 1.0) return 0;
        // A sum of binaries cannot be negative, so a lower bound of 0 says no more than a missing
        // one.
        if (lo == 0.0 || !loFinite) return 1;
    }
    // The mirrored form: all coefficients are -1, so a lower bound of -1 plays the part of the
    // upper bound of 1.
    if (sign == -1 && lo == -1.0) {
        if (up == -1.0) return 0;
        if (up == 0.0 || !upFinite) return 1;
    }
    return -1;
}

} // namespace

MINLP_gub_record *GUBdetect(ZLV_context *ctx)
{
    const int32_t m = ctx->app_m;
    const bool residuals = ctx->isLsq != 0 && ctx->numRsds > 0;
    const double *jac = residuals ? ctx->rsdJac : ctx->app_jac;
    const int64_t nnz = ctx->app_nnzJ;

    MINLP_gub_record *g = nullptr;
    allocRecord(ctx, &g);
    try {
        g->capacity = kInitialRoom;
        allocIntArray(ctx, &g->types, kInitialRoom);
        allocIntArray(ctx, &g->cons, kInitialRoom);
        allocIntArray(ctx, &g->sizes, kInitialRoom);

        int32_t *sign = nullptr, *count = nullptr;
        // Holds the addresses of the pointers, not their values, because the arrays are allocated
        // after it. If the second allocation throws, the first array is still released.
        struct Scratch {
            int32_t **a, **b;
            ~Scratch() { freeIntArray(a); freeIntArray(b); }
        } scratch{&sign, &count};
        if (m > 0) {
            allocIntArray(ctx, &sign, static_cast<uint64_t>(m));
            allocIntArray(ctx, &count, static_cast<uint64_t>(m));
        }
        // sign[i] starts at 0 (no entry seen), becomes 1 or -1 with the first accepted entry, and
        // stays kRejected once any entry disqualifies the row. This depends on both arrays
        // starting out zeroed.
        for (int64_t k = 0; k < nnz && jac != nullptr; ++k) {
            const int32_t i = ctx->app_jacIndexCons[k];
            if (ctx->app_conType[i] != 1 || sign[i] == kRejected) continue;
            const int32_t j = ctx->app_jacIndexVars[k];
            const double a = jac[k];
            const bool binary = ctx->app_xType != nullptr && ctx->app_xType[j] == 2;
            // An explicitly stored zero coefficient also rejects the row.
            if (!binary || (a != 1.0 && a != -1.0)) {
                sign[i] = kRejected;
                continue;
            }
            const int32_t s = a > 0.0 ? 1 : -1;
            // Mixed signs disqualify a row: for x1 - x2 the first entry sets sign to 1, the second
            // gives s = -1, and the row is dropped.
            if (sign[i] == -s) {
                sign[i] = kRejected;
                continue;
            }
            sign[i] = s;
            count[i]++;
        }
        for (int32_t i = 0; i < m; ++i) {
            if (sign[i] != 1 && sign[i] != -1) continue;
            const int32_t type = gubType(ctx, i, sign[i]);
            // count holds Jacobian entries; a row with a single entry offers no choice between
            // variables and is left out.
            if (type >= 0 && count[i] > 1) appendGub(ctx, g, type, i, count[i]);
        }

        const int32_t num = g->numGubs;
        // Allocated even without GUBs, so starts[0] exists. Sizes 3 and 2 give starts 0, 3, 5, and
        // the last value is the length of vars.
        allocIntArray(ctx, &g->starts, static_cast<uint64_t>(num) + 1);
        for (int32_t q = 0; q < num; ++q) g->starts[q + 1] = g->starts[q] + g->sizes[q];
        if (num > 0) {
            allocIntArray(ctx, &g->vars, static_cast<uint64_t>(g->starts[num]));
            int32_t *fill = nullptr, *gubOfCon = nullptr;
            struct Scratch2 {
                int32_t **a, **b;
                ~Scratch2() { freeIntArray(a); freeIntArray(b); }
            } scratch2{&fill, &gubOfCon};
            allocIntArray(ctx, &fill, static_cast<uint64_t>(num));
            allocIntArray(ctx, &gubOfCon, static_cast<uint64_t>(m));
            for (int32_t i = 0; i < m; ++i) gubOfCon[i] = -1;
            for (int32_t q = num - 1; q >= 0; --q) gubOfCon[g->cons[q]] = q; /* first match wins */
            for (int64_t k = 0; k < nnz; ++k) {
                const int32_t q = gubOfCon[ctx->app_jacIndexCons[k]];
                if (q < 0) continue;
                // fill[q] counts the variables already placed for that GUB. With starts 0 and 3,
                // the second variable of GUB 1 lands in vars[4]. The slice fills exactly, because
                // an accepted row had each of its entries counted in the first pass.
                g->vars[g->starts[q] + fill[q]++] = ctx->app_jacIndexVars[k];
            }
            allocIntArray(ctx, &g->order, static_cast<uint64_t>(num));
            for (int32_t q = 0; q < num; ++q) g->order[q] = q;
            // Exchange sort on indices, quadratic in the number of GUBs. Sizes 2, 4, 3 give order
            // 1, 2, 0. GUBs of equal size may end up in either order.
            for (int32_t k = 0; k < num; ++k) {
                for (int32_t j = k + 1; j < num; ++j) {
                    if (g->sizes[g->order[j]] > g->sizes[g->order[k]]) std::swap(g->order[j], g->order[k]);
                }
            }
        }
    } catch (...) {
        // The record may be only partly built here, with later arrays not yet allocated.
        GUBfree(g);
        throw;
    }
    return g;
}

// Accepts null. The pointer comes in by value, so the caller's own copy is not reset.
void GUBfree(MINLP_gub_record *g)
{
    if (g == nullptr) return;
    freeIntArray(&g->types);
    freeIntArray(&g->cons);
    freeIntArray(&g->sizes);
    freeIntArray(&g->order);
    freeIntArray(&g->starts);
    freeIntArray(&g->vars);
    freeRecord(&g);
}

int32_t GUBgetCount(const MINLP_gub_record *g) { return g->numGubs; }
int32_t GUBisEquality(const MINLP_gub_record *g, int32_t q) { return g->types[q] == 0 ? 1 : 0; }
int32_t GUBgetCon(const MINLP_gub_record *g, int32_t q) { return g->cons[q]; }

int32_t GUBfindByCon(const MINLP_gub_record *g, int32_t con)
{
    for (int32_t q = 0; q < g->numGubs; ++q) {
        if (g->cons[q] == con) return q;
    }
    return -1;
}

// Start with *cursor at -1. The count is tested before order is read, which matters because order
// does not exist when there are no GUBs.
int32_t GUBnextBySize(const MINLP_gub_record *g, int32_t *cursor)
{
    ++*cursor;
    if (*cursor >= g->numGubs) return -1;
    return g->order[*cursor];
}

// The cursor is a position in order, not a GUB index, so larger GUBs come first. At the end it is
// parked at numGubs, and further calls return -1 until the caller resets it to -1.
int32_t GUBnextContaining(const MINLP_gub_record *g, int32_t var, int32_t *cursor)
{
    for (int32_t p = *cursor + 1; p < g->numGubs; ++p) {
        const int32_t q = g->order[p];
        for (int32_t k = g->starts[q]; k < g->starts[q + 1]; ++k) {
            if (g->vars[k] == var) {
                *cursor = p;
                return q;
            }
        }
    }
    *cursor = g->numGubs;
    return -1;
}

// The cursor counts within GUB q only and has to go back to -1 before another GUB is walked.
int32_t GUBnextVar(const MINLP_gub_record *g, int32_t q, int32_t *cursor)
{
    ++*cursor;
    if (*cursor >= g->sizes[q]) return -1;
    return g->vars[g->starts[q] + *cursor];
}

void GUBdump(FILE *file, const MINLP_gub_record *g, const char *title)
{
    if (file == nullptr || g == nullptr) return;
    fprintf(file, "--- BEGIN DUMP of MINLP GUB -------------------------\n");
    if (title != nullptr && title[0] != '\0') fprintf(file, "%s\n", title);
    fprintf(file, "  Number of GUB constraints = %d\n", g->numGubs);
    int32_t running = 0;
    for (int32_t i = 0; i < g->numGubs; ++i) {
        const char *kind = g->types[i] == 0 ? ", EQ" : g->types[i] == 1 ? ", INEQ" : ", unknown type!";
        fprintf(file, "  [%2d] (ordered as [%2d]) is constraint %d%s\n", i, g->order[i], g->cons[i], kind);
        fprintf(file, "    num vars = %d, stored internally from %d thru %d\n", g->sizes[i], g->starts[i],
                g->starts[i + 1] - 1);
        // running is not reset between GUBs, so the printed index is the position in vars.
        for (int32_t k = g->starts[i]; k < g->starts[i + 1]; ++k)
            fprintf(file, "    [%2d] contains var %4d\n", running++, g->vars[k]);
    }
    fprintf(file, "---   END DUMP of MINLP GUB -------------------------\n");
    fflush(file);
}
