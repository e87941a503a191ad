/*
 * minlpSeparate.cpp -- root derivation, the separation pass, cut buffers,
 * the transfer of violated cuts into a pool, and the automatic frequency.
 */
#include "minlp/minlpSeparate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "context/zlvTimers.h"
#include "linalg/zlvVector.h"
#include "minlp/minlpClique.h"
#include "minlp/minlpCover.h"
#include "minlp/minlpMir.h"
#include "minlp/minlpNlpCuts.h"
#include "minlp/minlpZeroHalf.h"

namespace {

// Derives cuts from the linear rows at the root and separates violated ones at tree nodes, calling
// the cut families through one table of generators. CUTSderiveRootCuts fills the linear store
// before the tree search, while CUTSseparate builds candidate rows for a node and passes them to
// the enabled families, whose cuts go into a pool. A family round is bracketed by
// CUTSopenFamilyRound and CUTScloseFamilyRound, which update the statistics in the context shared
// by the workers. Those statistics decide how many passes are skipped, and under the automatic
// setting the frequency follows from how far the pool's cuts lie from the current point. The
// integer counting and gcd helpers at the end serve this and other code.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kViolationTol = 0.001;
constexpr int32_t kMaxFrequency = 32;
constexpr int32_t kIdleFrequency = 32;
constexpr int kMipCpuTimer = 2;
constexpr int kMipWallTimer = 23;

// The entries must stand in the member order of MINLP_cut_generators, since the initialisation is
// positional. An entry may be null; the places that call one test for it first.
MINLP_cut_generators generators{CUTSaddKnapsack, CUTSderiveClique, CUTSderiveZeroHalf, CUTSaddLiftedKnapsack,
                                 CUTSaddMir, CUTSzeroHalfRound, CUTSaddClique, CUTSaddNlpMirCutsToPool,
                                 CUTSaddLiftProjectCutsToPool};

bool oneOf(int32_t v, int32_t a, int32_t b) { return v == a || v == b; }

/* The two cut buffers differ only in the type of their values (double for
 * the generators, int32_t for the zero-half separator); one layout serves
 * both, the array routines picked by that type. */
void allocArray(ZLV_context *ctx, int32_t **p, uint64_t n) { allocIntArray(ctx, p, n); }
void allocArray(ZLV_context *ctx, double **p, uint64_t n) { allocDoubleArray(ctx, p, n); }
void freeArray(int32_t **p) { freeIntArray(p); }
void freeArray(double **p) { freeDoubleArray(p); }

// Sizes are capacities for rows, nonzeros and columns. The spare array is not allocated here
// although freeBuffer releases it, so the buffer must have gone through its init function first.
template <class Buffer>
void allocBuffer(ZLV_context *ctx, Buffer *b, int32_t numRows, int32_t numElements, int32_t numColumns)
{
    b->numRows = numRows;
    b->numElements = numElements;
    const uint64_t r = static_cast<uint64_t>(numRows), e = static_cast<uint64_t>(numElements),
                   c = static_cast<uint64_t>(numColumns);
    allocIntArray(ctx, &b->lengths, r);
    allocIntArray(ctx, &b->starts, r);
    allocArray(ctx, &b->rhs, r);
    allocCharArray(ctx, &b->senses, r);
    allocIntArray(ctx, &b->colIndices, e);
    allocArray(ctx, &b->coefs, e);
    allocArray(ctx, &b->colUpper, c);
    allocArray(ctx, &b->colLower, c);
}

template <class Buffer>
void freeBuffer(Buffer *b)
{
    freeIntArray(&b->lengths);
    freeIntArray(&b->colIndices);
    freeIntArray(&b->starts);
    freeArray(&b->coefs);
    freeArray(&b->spare);
    freeArray(&b->rhs);
    freeCharArray(&b->senses);
    freeArray(&b->colUpper);
    freeArray(&b->colLower);
}

/* Family of a cut type, or -1 for a type counted nowhere. */
int32_t familyOfType(int32_t type)
{
    switch (type) {
    case MINLP_CUT_KNAPSACK: return MINLP_FAMILY_KNAPSACK;
    case MINLP_CUT_ZEROHALF: return MINLP_FAMILY_ZEROHALF;
    case MINLP_CUT_CLIQUE: return MINLP_FAMILY_CLIQUE;
    case MINLP_CUT_MIR: return MINLP_FAMILY_MIR;
    case MINLP_CUT_LIFTPROJECT: return MINLP_FAMILY_LIFTPROJECT;
    default: return -1;
    }
}

/* Passes of several tree-search workers update the same statistics. */
void atomicIncrement(int32_t *counter) { __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED); }

/* Runs one root derivation and prints what it found ("cover" / "covers",
 * "constraint" / "constraints"). Returns the rows derived. */
int32_t runRootGenerator(ZLV_context *ctx, MINLP_root_generator *gen, const char *singular, const char *plural,
                         const double *jacValues, MINLP_linear_store *store, int32_t debug, FILE *debugFile)
{
    /* A family whose generator is not part of this version derives
     * nothing and claims nothing. */
    if (gen == nullptr) return 0;
    int32_t examined = 0, derived = 0;
    gen(ctx, jacValues, debug, debugFile, store, &examined, &derived);
    printMessage(ctx, "Zelvio derived %d %s", derived, derived == 1 ? singular : plural);
    if (examined == 1) printMessage(ctx, " after examining %d constraint\n", examined);
    else printMessage(ctx, " after examining %d constraints\n", examined);
    return derived;
}

} // namespace

// Hands out the table itself, not a copy, so a change made through the pointer affects later root
// derivations and separation passes.
MINLP_cut_generators *CUTSgetGenerators(void) { return &generators; }

// A skip factor of -1 means automatic: the frequency starts at 0, so no pass is skipped until a
// round has set a new one. Another value is used as the fixed frequency.
void CUTSresetStats(ZLV_context *ctx, MINLP_cut_stats *stats)
{
    stats->derivedAtRoot = 0;
    stats->cutsAdded = 0;
    stats->passesRun = 0;
    stats->passesSkipped = 0;
    stats->frequency = ctx->mip_skipfactor == -1 ? 0 : ctx->mip_skipfactor;
}

// Option values 1 and 3 enable a family at the root, 2 and 3 in the tree. cutsActive is only ever
// raised here, so the caller must set its starting value. Knapsack and clique raise it when they
// derive at least one row; the zero-half count is not consulted.
int CUTSderiveRootCuts(int32_t, int32_t, ZLV_context *ctx, const double *jacValues, MINLP_linear_store *store,
                       int32_t debug, FILE *debugFile, int32_t *cutsActive)
{
    const MINLP_cut_generators *g = CUTSgetGenerators();
    if (oneOf(ctx->mip_knapsack, 1, 3)) {
        if (runRootGenerator(ctx, g->addKnapsack, "knapsack cover", "knapsack covers", jacValues, store, debug,
                             debugFile) > 0)
            *cutsActive = 1;
    }
    if (oneOf(ctx->mip_clique, 1, 3)) {
        if (runRootGenerator(ctx, g->deriveClique, "clique cut", "clique cuts", jacValues, store, debug,
                             debugFile) > 0)
            *cutsActive = 1;
    }
    if (oneOf(ctx->mip_zerohalf, 1, 3))
        runRootGenerator(ctx, g->deriveZeroHalf, "zero-half cut", "zero-half cuts", jacValues, store, debug,
                         debugFile);
    const bool treeSeparator = oneOf(ctx->mip_zerohalf, 2, 3) || oneOf(ctx->mip_knapsack, 2, 3) ||
                               ctx->mip_mir == 1 || oneOf(ctx->mip_clique, 2, 3);
    // The tree separators selected here work on linear rows, so without a linear constraint they
    // do not raise the flag.
    if (treeSeparator && *cutsActive == 0 && ctx->numConsLinEq + ctx->numConsLinIneq > 0) *cutsActive = 1;
    // Cuts taken from the NLP need no linear rows, hence no test of the constraint counts.
    if (ctx->mip_mir == 2 || ctx->mip_liftproject == 1) *cutsActive = 1;
    return 0;
}

int CUTSseparate(ZLV_context *ctx, ZLV_context *nodeCtx, int32_t isRoot, MINLP_cut_pool *pool, const double *x,
                 const double *lambda, void *extra, int32_t pass)
{
    const MINLP_cut_generators *g = CUTSgetGenerators();
    MINLP_candidate_rows rows;
    CUTSinitCandidateRows(&rows);

    // Lifted knapsack runs ahead of the activity and skip tests below, so it can add cuts even in
    // a call that then returns -1. It receives the row set initialised but not yet built.
    if (oneOf(ctx->mip_knapsack, 2, 3) && g->addLiftedKnapsack != nullptr)
        g->addLiftedKnapsack(ctx, nodeCtx, x, lambda, extra, pool, &rows, pass);

    const bool zeroHalf = oneOf(ctx->mip_zerohalf, 2, 3);
    const bool mir = ctx->mip_mir == 1;
    const bool clique = oneOf(ctx->mip_clique, 2, 3);
    // For the two NLP families the status in ctx decides whether the pass is worth starting; the
    // calls further down test the node's own request flag and status.
    const bool active = zeroHalf || mir || (ctx->mip_mir == 2 && ctx->nlpMirStatus == 0) ||
                        (ctx->mip_liftproject == 1 && ctx->liftProjectStatus == 0) || clique;
    if (!active) return -1;

    MINLP_cut_stats *st = ctx->cutStats;
    // The whole pass is dropped, and the cost of building rows saved, only if all three families
    // are on and none of them is due. With a frequency of 2, a count of 0 or 1 skips and is
    // incremented, and at 2 the pass goes ahead. If one family is due, the rows are built for all.
    if (pass == 0 && zeroHalf && mir && clique &&
        st[MINLP_FAMILY_ZEROHALF].passesSkipped < st[MINLP_FAMILY_ZEROHALF].frequency &&
        st[MINLP_FAMILY_MIR].passesSkipped < st[MINLP_FAMILY_MIR].frequency &&
        st[MINLP_FAMILY_CLIQUE].passesSkipped < st[MINLP_FAMILY_CLIQUE].frequency) {
        atomicIncrement(&st[MINLP_FAMILY_ZEROHALF].passesSkipped);
        atomicIncrement(&st[MINLP_FAMILY_MIR].passesSkipped);
        atomicIncrement(&st[MINLP_FAMILY_CLIQUE].passesSkipped);
        return -1;
    }

    // Frees the rows on each exit from here on, including a failed build and an exception from a
    // generator.
    struct Release {
        MINLP_candidate_rows *r;
        ~Release() { CUTSfreeCandidateRows(r); }
    } release{&rows};

    if (CUTSbuildCandidateRows(ctx, nodeCtx, &rows, pool, x, isRoot ? 1 : 3) != 0) return -1;
    if (mir && g->addMir != nullptr) g->addMir(ctx, nodeCtx, x, lambda, extra, pool, &rows, pass);
    // MIR has to be called before this step to see the rows as built; zero-half and clique get
    // them after the relaxation.
    CUTSrelaxCandidateRows(ctx, nodeCtx, &rows, x);
    if (zeroHalf && g->addZeroHalf != nullptr) g->addZeroHalf(ctx, nodeCtx, x, lambda, extra, pool, &rows, pass);
    if (clique && g->addClique != nullptr) g->addClique(ctx, nodeCtx, x, lambda, extra, pool, &rows, pass);
    // These two generators take no candidate rows and work from the node context alone.
    if (ctx->mip_mir == 2 && nodeCtx->nlpMirRequested && nodeCtx->nlpMirStatus == 0 && g->addNlpMirCuts != nullptr)
        g->addNlpMirCuts(ctx, nodeCtx, pool);
    if (ctx->mip_liftproject == 1 && nodeCtx->liftProjectRequested && nodeCtx->liftProjectStatus == 0 &&
        g->addLiftProjectCuts != nullptr)
        g->addLiftProjectCuts(ctx, nodeCtx, pool);
    return 0;
}

// Copies into the pool the rows of the buffer that x violates, as rows with only an upper side.
// Memory comes from the node context, but the counters are those of ctx, which is why they are
// incremented atomically.
void CUTSaddViolatedCuts(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_cut_pool *pool, int32_t type,
                         const MINLP_cut_buffer *buffer, const double *x)
{
    int32_t longest = 0;
    for (int32_t k = 0; k < buffer->numRows; ++k) longest = std::max(longest, buffer->lengths[k]);
    // Keeps the scratch arrays at one element or more when the buffer is empty.
    if (longest < 1) longest = 1;
    ZlvScopedInts colsBuf;
    ZlvScopedDoubles valsBuf;
    // References to the guards' own pointers: the allocator fills them in place, and the guards
    // release the arrays if a later call throws.
    int32_t *&cols = colsBuf.p;
    double *&vals = valsBuf.p;
    allocIntArray(nodeCtx, &cols, static_cast<uint64_t>(longest));
    allocDoubleArray(nodeCtx, &vals, static_cast<uint64_t>(longest));

    const int32_t family = familyOfType(type);
    for (int32_t k = 0; k < buffer->numRows; ++k) {
        const int32_t len = buffer->lengths[k], start = buffer->starts[k];
        double s = 0.0;
        for (int32_t e = 0; e < len; ++e) {
            cols[e] = buffer->colIndices[start + e];
            vals[e] = buffer->coefs[start + e];
            s += vals[e] * x[cols[e]];
        }
        // The tolerance is absolute. With rhs = 4, an activity of 4.0005 is passed over and one of
        // 4.002 is added.
        if (buffer->rhs[k] - s >= -kViolationTol) continue;
        if (family >= 0) atomicIncrement(&ctx->cutStats[family].cutsAdded);
        int32_t index = 0;
        poolNewCut(pool, &index);
        poolSetCutScope(pool, index, 1);
        poolSetCutType(pool, index, type);
        poolSetCutRow(pool, len, index, cols, vals, -DBL_MAX, buffer->rhs[k]);
    }
}

// Appends one row, coefs * x <= rhs, to the store without testing it against a point. A row of
// length zero or with only zero coefficients is dropped, whatever its rhs.
void CUTSaddRowToStore(ZLV_context *, MINLP_linear_store *store, int32_t type, int32_t length,
                       int32_t rowIdxValue, const int32_t *colIndices, double rhs, const double *coefs)
{
    bool allZero = true;
    for (int32_t k = 0; k < length; ++k) allZero = allZero && coefs[k] == 0.0;
    if (allZero) return;
    ZlvScopedInts rowIdxBuf;
    int32_t *&rowIdx = rowIdxBuf.p;
    allocIntArray(store->context, &rowIdx, static_cast<uint64_t>(length));
    // The elements go in as triplets, so each one needs the index of the single row they belong
    // to.
    for (int32_t k = 0; k < length; ++k) rowIdx[k] = rowIdxValue;
    const double lower = -DBL_MAX;
    // The descriptor comes first because its index is needed to attach the hash once the row is
    // in.
    const int32_t d = LINCONSnewDescriptor(store, type, length);
    LINCONSaddRows(1, &lower, &rhs, length, rowIdx, colIndices, coefs, store);
    LINCONSsetRowHash(store, d, length, colIndices, coefs);
}

void CUTSaddBufferToStore(ZLV_context *ctx, MINLP_linear_store *store, int32_t type, const MINLP_cut_buffer *buffer)
{
    for (int32_t k = 0; k < buffer->numRows; ++k) {
        const int32_t start = buffer->starts[k];
        CUTSaddRowToStore(ctx, store, type, buffer->lengths[k], 0, buffer->colIndices + start, buffer->rhs[k],
                          buffer->coefs + start);
    }
}

// Must run before the buffer is allocated or freed, as it clears the pointers that allocation
// leaves untouched.
void CUTSinitCutBuffer(MINLP_cut_buffer *b) { *b = MINLP_cut_buffer{}; }
void CUTSinitIntCutBuffer(MINLP_int_cut_buffer *b) { *b = MINLP_int_cut_buffer{}; }

void CUTSallocCutBuffer(ZLV_context *ctx, MINLP_cut_buffer *b, int32_t numRows, int32_t numElements,
                        int32_t numColumns)
{
    allocBuffer(ctx, b, numRows, numElements, numColumns);
}

void CUTSallocIntCutBuffer(ZLV_context *ctx, MINLP_int_cut_buffer *b, int32_t numRows, int32_t numElements,
                           int32_t numColumns)
{
    allocBuffer(ctx, b, numRows, numElements, numColumns);
}

void CUTSfreeCutBuffer(MINLP_cut_buffer *b) { freeBuffer(b); }
void CUTSfreeIntCutBuffer(MINLP_int_cut_buffer *b) { freeBuffer(b); }

// Averages the Euclidean distance from x to the hyperplanes of all cuts in the pool, satisfied or
// violated. For x0 + x1 <= 1 at (1, 1) the distance is |1 - 2| / sqrt(2), about 0.707. An empty
// pool gives an average of -1, which CUTSnextFrequency takes as nothing to measure.
int32_t CUTSaverageCutDistance(const MINLP_cut_pool *pool, const double *x, double *average)
{
    const int32_t n = poolGetNumCuts(pool);
    if (n == 0) {
        *average = -1.0;
        return 0;
    }
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double a = 0.0, norm2 = 0.0;
        for (int32_t e = pool->cutStart[i]; e < pool->cutStart[i + 1]; ++e) {
            a += pool->coefs[e] * x[pool->colIndices[e]];
            norm2 += pool->coefs[e] * pool->coefs[e];
        }
        sum += std::fabs(pool->upper[i] - a) / std::sqrt(norm2);
    }
    *average = sum / n;
    return n;
}

// Deep cuts and few fractional variables give a small number, so separation runs more often. With
// 30 fractional out of 100 integer variables and an average distance of 0.5, the result is 30 /
// (0.5 * 15 * 2) = 2. Without a positive distance or an integer variable it is the maximum, 32.
int32_t CUTSnextFrequency(ZLV_context *ctx, const MINLP_cut_pool *pool, const double *x)
{
    double avg = -1.0;
    CUTSaverageCutDistance(pool, x, &avg);
    const int32_t numInt = MINLPcountIntVars(ctx);
    if (avg <= 0.0 || numInt < 1) return kMaxFrequency;
    const int32_t numFrac = MINLPcountFractionalIntVars(ctx, x);
    const double v = std::fabs(std::ceil(numFrac / (avg * 15.0 * std::log10(static_cast<double>(numInt)))));
    // With a single integer variable log10 is 0: if it is integral the quotient is 0/0 and the
    // answer 0, if it is fractional the quotient is infinite and the cap below applies.
    if (std::isnan(v)) return 0;
    // The comparison comes before the cast because converting an infinite or too large double to
    // int32_t is undefined.
    return v >= kMaxFrequency ? kMaxFrequency : static_cast<int32_t>(v);
}

// Euclid's algorithm on doubles, with anything below kEps taken as zero: 6 and 4 go through 4 and
// 2 to 2, and 1.5 and 0.5 give 0.5. A negative argument would also count as zero, so callers pass
// absolute values.
double CUTSgcdOfTwo(double a, double b)
{
    if (a < kEps && b < kEps) return 1.0;
    if (a < kEps) return b;
    if (b < kEps) return a;
    for (;;) {
        const double r = std::fmod(a, b);
        a = b;
        b = r;
        if (r < kEps) return a;
    }
}

// Folds the values into a running gcd by absolute value. {0, 6, -4} starts at 0, takes over 6,
// then reduces 4 and 6 to 2. Empty or all-zero input gives 1, so the result can serve as a
// divisor.
double CUTSgcdOfValues(const double *values, int32_t count)
{
    if (count <= 0) return 1.0;
    if (count == 1) {
        const double v = std::fabs(values[0]);
        return v < kEps ? 1.0 : v;
    }
    if (count == 2) return CUTSgcdOfTwo(std::fabs(values[0]), std::fabs(values[1]));
    double g = std::fabs(values[0]);
    for (int32_t k = 1; k < count; ++k) {
        const double u = std::fabs(values[k]);
        if (u <= kEps) continue;
        // A leading zero carries no information, so the first nonzero value replaces it.
        if (g < kEps) {
            g = u;
            continue;
        }
        double a = u, b = g;
        for (;;) {
            const double r = std::fmod(a, b);
            a = b;
            b = r;
            if (r < kEps) break;
        }
        g = a;
    }
    return g < kEps ? 1.0 : g;
}

int32_t MINLPcountIntVars(const ZLV_context *ctx)
{
    if (ctx->app_xType == nullptr) return 0;
    int32_t count = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) count += ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2;
    return count;
}

// An integer variable counts as fractional when it is further from an integer than mip_integer_tol
// allows; the rounded value itself is not used.
int32_t MINLPcountFractionalIntVars(const ZLV_context *ctx, const double *x)
{
    if (ctx->app_xType == nullptr) return 0;
    int32_t count = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (ctx->app_xType[j] != 1 && ctx->app_xType[j] != 2) continue;
        int32_t rounded = 0;
        if (!isNearInteger(&rounded, ctx->mip_integer_tol, x[j])) ++count;
    }
    return count;
}

// Reports the first integer variable whose value does not fit an int32_t, the type in which
// rounded integers are held. Returns 0 if there is none, or if the types or x are null.
int MINLPintegerRangeStatus(ZLV_context *ctx, const double *x, bool report)
{
    if (ctx->app_xType == nullptr || x == nullptr) return 0;
    const double largest = static_cast<double>(INT32_MAX);
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (ctx->app_xType[j] != 1 && ctx->app_xType[j] != 2) continue;
        const double v = x[j];
        // Written so that NaN, which fails the comparison, goes on to the error.
        if (std::fabs(v) <= largest) continue;
        /* NaN counts as out of range on the upper side. */
        const bool up = !(v < 0.0);
        // The lower bound is negated so that one test serves both sides. For x = -3e9 a lower
        // bound at or beyond -bndrange gives the unbounded code, and a finite one such as -5e9,
        // within bndrange, the bad bound code.
        const double bound = up ? ctx->app_xUpBnds[j] : -ctx->app_xLoBnds[j];
        const int code = bound >= ctx->bndrange ? ZLV_RC_UNBOUNDED : ZLV_RC_BAD_VAR_BOUND;
        if (report) {
            printMessage(ctx, "ERROR: Integer variable x[%d] = %e lies beyond the integer values (+-%d) the\n", j, v,
                         INT32_MAX);
            printMessage(ctx, code == ZLV_RC_UNBOUNDED ? "       branch and bound handles; it has no bound there.\n"
                                                       : "       branch and bound handles, and so does its bound.\n");
        }
        return code;
    }
    return 0;
}

// Returns 1 only when the family is due and there are rows to work on. A due round without rows is
// not counted as run, but is treated as idle.
int CUTSopenFamilyRound(ZLV_context *ctx, MINLP_cut_stats *st, const MINLP_candidate_rows *rows, int32_t pass)
{
    if (!CUTSfamilyRoundRuns(st, pass)) return 0;
    if (rows->numRows == 0) {
        CUTSidleFamilyRound(ctx, st);
        return 0;
    }
    __atomic_fetch_add(&st->passesRun, 1, __ATOMIC_RELAXED);
    return 1;
}

// Only the automatic setting backs off after a round that found nothing; a frequency chosen by the
// user stays as it is.
void CUTSidleFamilyRound(ZLV_context *ctx, MINLP_cut_stats *st)
{
    if (ctx->mip_skipfactor == -1) CUTSsetFamilyFrequency(st, kIdleFrequency);
}

void CUTScloseFamilyRound(ZLV_context *ctx, ZLV_context *nodeCtx, MINLP_cut_stats *st, MINLP_cut_pool *pool,
                          int32_t type, const MINLP_cut_buffer *out, const double *x, bool found)
{
    if (found) {
        // The cuts go in before the frequency is computed, because the average distance is taken
        // over the pool including them.
        CUTSaddViolatedCuts(ctx, nodeCtx, pool, type, out, x);
        if (ctx->mip_skipfactor == -1) CUTSsetFamilyFrequency(st, CUTSnextFrequency(ctx, pool, x));
    } else {
        CUTSidleFamilyRound(ctx, st);
    }
}

// Reaching either limit, processor time or wall-clock time, is enough.
bool CUTSmipTimeIsUp(ZLV_context *ctx)
{
    return elapsedCpuTime(ctx->timers, kMipCpuTimer) >= ctx->mip_maxtimecpu ||
           elapsedRealTime(ctx->timers, kMipWallTimer) >= ctx->mip_maxtimereal;
}
