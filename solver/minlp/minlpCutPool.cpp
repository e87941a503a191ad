/* minlpCutPool.cpp -- the hashed cut pool: slots, hash chains, growth, sort. */
#include "minlp/minlpCutPool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvSort.h"
#include "linalg/zlvStructure.h"
#include "linalg/zlvVector.h"

namespace {

// Caps the buckets of a new pool only; growth adds buckets past it.
constexpr int32_t kMaxHashSize = 100;
constexpr int32_t kCutsPerBucket = 10;
// One slot step goes with one bucket step, which keeps ten slots per bucket as in a new pool.
constexpr int32_t kSlotStep = 1000;
constexpr int32_t kBucketStep = 100;
constexpr int64_t kFirstElements = 64;
constexpr double kEqualTol = 1e-16;
// Keeps the distance finite for a row with no or tiny coefficients.
constexpr double kMinNorm = 1e-6;

uint64_t bucketOf(int64_t key, int32_t numBuckets)
{
    // The unsigned casts give a valid bucket for negative keys too, such as the -1 of a new cut.
    return static_cast<uint64_t>(key) % static_cast<uint64_t>(numBuckets);
}

void allocBuckets(ZLV_context *ctx, MINLP_hash_cell **buckets, int32_t count)
{
    *buckets = nullptr;
    allocRecord(ctx, buckets, static_cast<uint64_t>(count));
    for (int32_t b = 0; b < count; ++b) {
        (*buckets)[b].cutIndex = -1;
        (*buckets)[b].next = nullptr;
    }
}

/* Releases the chained cells of every bucket and the bucket array. */
void poolFreeHashTable(MINLP_hash_cell **buckets, int32_t count)
{
    // The bucket heads live in the array itself; only cells linked behind them are separate
    // records. The null test lets poolFreeData run on a pool whose table was never built.
    if (*buckets == nullptr) return;
    for (int32_t b = 0; b < count; ++b) {
        MINLP_hash_cell *cell = (*buckets)[b].next;
        while (cell != nullptr) {
            MINLP_hash_cell *next = cell->next;
            freeRecord(&cell);
            cell = next;
        }
    }
    freeRecord(buckets);
}

/* The linking rule: an empty head takes the index, else a new cell goes at
 * the end of the chain. */
void poolAppendToChain(ZLV_context *ctx, MINLP_hash_cell *head, int32_t index)
{
    // Heads are filled first, so an unused head means an empty bucket; poolBucketIsUsed and
    // poolGetBucketCuts depend on that.
    if (head->cutIndex == -1 && head->next == nullptr) {
        head->cutIndex = index;
        return;
    }
    MINLP_hash_cell *last = head;
    while (last->next != nullptr) last = last->next;
    MINLP_hash_cell *cell = nullptr;
    allocRecord(ctx, &cell);
    cell->cutIndex = index;
    cell->next = nullptr;
    last->next = cell;
}

/* Moves every index of the table into a fresh one of newBuckets buckets,
 * bucket by bucket in chain order, keyed by the cuts' own hash keys. */
void poolRehash(MINLP_cut_pool *pool, int32_t newBuckets)
{
    // Builds the new table beside the old one, so that a failed allocation leaves the pool's table
    // as it was. Chained cells are allocated anew, not moved. A cut is filed by its stored
    // hashKey, so that key has to be set before the pool grows again.
    ZLV_context *ctx = pool->context;
    MINLP_hash_cell *fresh = nullptr;
    allocBuckets(ctx, &fresh, newBuckets);
    try {
        for (int32_t b = 0; b < pool->numBuckets; ++b) {
            for (const MINLP_hash_cell *cell = &pool->buckets[b]; cell != nullptr; cell = cell->next) {
                if (cell->cutIndex == -1) continue;
                poolAppendToChain(ctx, &fresh[bucketOf(pool->hashKey[cell->cutIndex], newBuckets)],
                                  cell->cutIndex);
            }
        }
    } catch (...) {
        poolFreeHashTable(&fresh, newBuckets);
        throw;
    }
    poolFreeHashTable(&pool->buckets, pool->numBuckets);
    pool->buckets = fresh;
    pool->numBuckets = newBuckets;
}

/* The per-cut arrays for c slots (cutStart one longer), at creation and on
 * growth alike. */
void allocSlotArrays(ZLV_context *ctx, MINLP_cut_pool *pool, uint64_t c)
{
    // On growth the live arrays are passed in again, so the pool counts on the allocators keeping
    // earlier entries. cutStart has one more entry because the end of cut i is stored as the start
    // of cut i + 1.
    allocIntArray(ctx, &pool->order, c);
    allocIntArray(ctx, &pool->position, c);
    allocIntArray(ctx, &pool->violated, c);
    allocIntArray(ctx, &pool->type, c);
    allocIntArray(ctx, &pool->scope, c);
    allocInt64Array(ctx, &pool->hashKey, c);
    allocDoubleArray(ctx, &pool->lower, c);
    allocDoubleArray(ctx, &pool->upper, c);
    allocDoubleArray(ctx, &pool->distance, c);
    allocIntArray(ctx, &pool->cutStart, c + 1);
}

void growElements(MINLP_cut_pool *pool, int64_t count)
{
    allocIntArray(pool->context, &pool->colIndices, static_cast<uint64_t>(count));
    allocDoubleArray(pool->context, &pool->coefs, static_cast<uint64_t>(count));
    pool->elemCapacity = count;
}

void growSlots(MINLP_cut_pool *pool)
{
    ZLV_context *ctx = pool->context;
    // A full pool gives q = 1: capacity 20 with 20 cuts becomes 1020, and 2 buckets become 102.
    const int32_t q = (pool->numCuts - pool->capacity + kSlotStep) / kSlotStep;
    const int32_t cap = pool->capacity + kSlotStep * q;
    const uint64_t c = static_cast<uint64_t>(cap);
    allocSlotArrays(ctx, pool, c);
    pool->capacity = cap;
    poolRehash(pool, pool->numBuckets + kBucketStep * q);
}

double poolCutNorm(ZLV_context *ctx, int32_t start, int32_t end, const double *coefs)
{
    if (end <= start) return 0.0;
    return zlvDnrm2(ctx, end - start, coefs + start, 1);
}

/* Steps 1 to 3 of the sort for the cut at position k. */
void poolClassifyCut(MINLP_cut_pool *pool, int32_t k, const double *x, double inf)
{
    // order is a permutation, so each k writes entries of a different cut, and the parallel loop
    // of poolSortCutsByActivity needs no locks. The mark is 1 for satisfied and -1 for violated;
    // 0, set by poolNewCut, means not yet judged.
    const int32_t c = pool->order[k];
    pool->violated[c] = 1;
    const int32_t start = pool->cutStart[c], end = pool->cutStart[c + 1];
    double a = 0.0;
    for (int32_t e = start; e < end; ++e) a += pool->coefs[e] * x[pool->colIndices[e]];
    const double lo = pool->lower[c], up = pool->upper[c];
    bool violated;
    double d;
    if (lo > -inf && up >= inf) {
        violated = lo > a;
        d = std::fabs(a - lo);
    } else if (lo <= -inf && up < inf) {
        violated = a > up;
        d = std::fabs(a - up);
    } else {
        violated = a > up || lo > a;
        d = std::min(std::fabs(a - up), std::fabs(a - lo));
    }
    if (violated) pool->violated[c] = -1;
    // Dividing by the norm gives the geometric distance to the bound's hyperplane: coefficients 3
    // and 4, activity 5 and upper bound 3 give 2 / 5 = 0.4.
    pool->distance[c] = d / std::max(poolCutNorm(pool->context, start, end, pool->coefs), kMinNorm);
}

} // namespace

int32_t poolGetMaxHashSize(void) { return kMaxHashSize; }
int32_t poolGetCutsPerBucket(void) { return kCutsPerBucket; }

// Fills a record the caller owns. On failure it releases what was allocated so far and passes the
// exception on; this works because the record was reset to null pointers first.
void poolInit(ZLV_context *ctx, MINLP_cut_pool *pool, MINLP_node *node, int32_t kind, int32_t sizeParam)
{
    // A size below 1 means 2 buckets and 20 slots; a size of 250 is cut to 100 buckets and 1000
    // slots.
    if (sizeParam < 1) sizeParam = 2;
    const int32_t buckets = std::min(sizeParam, poolGetMaxHashSize());
    *pool = MINLP_cut_pool{};
    pool->context = ctx;
    pool->node = node;
    pool->kind = kind;
    pool->capacity = buckets * poolGetCutsPerBucket();
    pool->numVars = ctx->app_n;
    pool->numBuckets = buckets;
    pool->cutsPerBucket = poolGetCutsPerBucket();
    const uint64_t c = static_cast<uint64_t>(pool->capacity);
    try {
        allocSlotArrays(ctx, pool, c);
        /* Cuts are sparse: the element arrays start small and grow with the
         * rows stored, and the dense work vector of the equality test comes
         * with the first test (every node of a tree has pools, most of them
         * nearly empty, and room for a dense row in every slot made them
         * the bulk of a node's memory). */
        growElements(pool, std::max<int64_t>(std::min<int64_t>(pool->numVars, kFirstElements), 1));
        allocBuckets(ctx, &pool->buckets, buckets);
    } catch (...) {
        poolFreeData(pool);
        throw;
    }
}

MINLP_cut_pool *poolCreate(ZLV_context *ctx, MINLP_node *node, int32_t kind, int32_t sizeParam)
{
    MINLP_cut_pool *pool = nullptr;
    allocRecord(ctx, &pool);
    try {
        poolInit(ctx, pool, node, kind, sizeParam);
    } catch (...) {
        // poolInit has already released its arrays when it throws, so only the record is left to
        // free here.
        freeRecord(&pool);
        throw;
    }
    return pool;
}

void poolFreeData(MINLP_cut_pool *pool)
{
    if (pool == nullptr) return;
    freeIntArray(&pool->order);
    freeIntArray(&pool->position);
    freeIntArray(&pool->colIndices);
    freeIntArray(&pool->cutStart);
    freeIntArray(&pool->violated);
    freeInt64Array(&pool->hashKey);
    freeIntArray(&pool->type);
    freeIntArray(&pool->scope);
    freeDoubleArray(&pool->coefs);
    freeDoubleArray(&pool->lower);
    freeDoubleArray(&pool->upper);
    freeDoubleArray(&pool->distance);
    freeDoubleArray(&pool->work);
    poolFreeHashTable(&pool->buckets, pool->numBuckets);
    pool->elemCapacity = 0;
}

void poolDestroy(MINLP_cut_pool **pool)
{
    if (*pool == nullptr) return;
    poolFreeData(*pool);
    freeRecord(pool);
}

// Opens a slot with default values, open bounds and no row. Growth may move the per-cut arrays, so
// pointers taken from the getters earlier must be fetched again.
int poolNewCut(MINLP_cut_pool *pool, int32_t *index)
{
    if (pool == nullptr) return -1;
    if (pool->numCuts >= pool->capacity) growSlots(pool);
    const int32_t i = pool->numCuts++;
    pool->hashKey[i] = -1;
    pool->lower[i] = -DBL_MAX;
    pool->upper[i] = DBL_MAX;
    pool->distance[i] = DBL_MAX;
    pool->order[i] = i;
    pool->position[i] = i;
    // This entry is also the end of the previous cut, which stays lost until poolSetCutRow writes
    // the start of this one. A row must therefore be set right after its cut is opened, and in
    // index order.
    pool->cutStart[i] = -1;
    pool->violated[i] = 0;
    pool->type[i] = 0;
    pool->scope[i] = 0;
    *index = i;
    return 0;
}

int poolNewHashedCut(MINLP_cut_pool *pool, int32_t *index) { return poolNewCut(pool, index); }

// The key only selects the bucket; it is not stored, so the slot keeps -1 until poolSetCutRow or
// poolSetCutHashKey writes one. That key must equal hashKey, or a rehash files the cut elsewhere.
int poolAddCutToHash(MINLP_cut_pool *pool, int32_t *index, int64_t hashKey)
{
    if (pool == nullptr) return 0;
    // Must come before the bucket is looked up, since growth replaces the table and the number of
    // buckets.
    poolNewHashedCut(pool, index);
    poolAppendToChain(pool->context, &pool->buckets[bucketOf(hashKey, pool->numBuckets)], *index);
    return 0;
}

void poolSetCutScope(MINLP_cut_pool *pool, int32_t index, int32_t scope)
{
    // The counters go up with each call, so a scope is to be set once per cut. An unknown scope is
    // stored and reported but counted in neither.
    pool->scope[index] = scope;
    if (scope == 1) pool->numLocalCuts++;
    else if (scope == 2) pool->numGlobalCuts++;
    else printMessage(pool->context, "ERROR: scope %d of cut %d is unknown.\n", scope, index);
}

void poolSetCutType(MINLP_cut_pool *pool, int32_t index, int32_t type) { pool->type[index] = type; }

// Appends the row at the end of the element arrays and closes it by writing the next start.
// Setting a row twice would append again rather than replace.
int poolSetCutRow(MINLP_cut_pool *pool, int32_t length, int32_t index, const int32_t *colIndices,
                  const double *coefs, double lower, double upper)
{
    // Computed in 64 bits to avoid overflow. Growth at least doubles: 60 elements in room for 64
    // plus a row of 10 need 70 and get 128.
    const int64_t need = static_cast<int64_t>(pool->numElements) + length;
    if (need > pool->elemCapacity) growElements(pool, std::max(need, 2 * pool->elemCapacity));
    const int32_t at = pool->nextElement;
    pool->cutStart[index] = at;
    pool->cutStart[index + 1] = at + length;
    pool->lower[index] = lower;
    pool->upper[index] = upper;
    for (int32_t k = 0; k < length; ++k) {
        pool->colIndices[at + k] = colIndices[k];
        pool->coefs[at + k] = coefs[k];
    }
    // The hash covers indices and coefficients but not the bounds, so equal keys still need
    // poolCutsAreEqual.
    pool->hashKey[index] = hashCut(pool->context, length, colIndices, coefs);
    pool->numElements += length;
    pool->nextElement += length;
    return 0;
}

int poolBucketIsUsed(const MINLP_cut_pool *pool, int64_t hashKey)
{
    return pool->buckets[bucketOf(hashKey, pool->numBuckets)].cutIndex != -1 ? 1 : 0;
}

// The caller owns the returned array and must free it; an empty bucket gives null and count 0.
// Different keys can share a bucket, so the indices are candidates, not matches.
int32_t *poolGetBucketCuts(MINLP_cut_pool *pool, int64_t hashKey, int32_t *count)
{
    const MINLP_hash_cell *head = &pool->buckets[bucketOf(hashKey, pool->numBuckets)];
    *count = 0;
    if (head->cutIndex == -1) return nullptr;
    int32_t total = 0;
    for (const MINLP_hash_cell *c = head; c != nullptr; c = c->next) ++total;
    int32_t *out = nullptr;
    allocIntArray(pool->context, &out, static_cast<uint64_t>(total));
    int32_t k = 0;
    for (const MINLP_hash_cell *c = head; c != nullptr; c = c->next) out[k++] = c->cutIndex;
    *count = total;
    return out;
}

int poolBoundsAgree(double a, double b, double infinity)
{
    // Two values at or beyond infinity agree whatever their size; one finite and one infinite
    // never do.
    const bool infA = std::fabs(a) >= infinity, infB = std::fabs(b) >= infinity;
    if (infA && infB) return 1;
    if (infA || infB) return 0;
    return std::fabs(a - b) < kEqualTol ? 1 : 0;
}

// Cheap tests on bounds and length come first. Then row A is spread over the dense work vector and
// row B compared against it. Checking B alone is enough because the lengths agree, given rows
// without zero coefficients or repeated indices. The vector belongs to the pool, so two tests on
// one pool must not run at once.
int poolCutsAreEqual(MINLP_cut_pool *pool, ZLV_context *ctx, int32_t n, int32_t lengthA, int32_t lengthB,
                     const int32_t *indicesA, double upperA, double upperB, double lowerA, double lowerB,
                     double infinity, const int32_t *indicesB, const double *coefsA, const double *coefsB)
{
    if (!poolBoundsAgree(lowerA, lowerB, infinity) || !poolBoundsAgree(upperA, upperB, infinity)) return 0;
    if (lengthA != lengthB) return 0;
    if (pool->work == nullptr) allocDoubleArray(ctx, &pool->work, static_cast<uint64_t>(std::max({n, pool->numVars, 1})));
    fillDoubleVector(ctx, n, 0.0, pool->work, 1);
    for (int32_t k = 0; k < lengthA; ++k) pool->work[indicesA[k]] = coefsA[k];
    for (int32_t k = 0; k < lengthB; ++k) {
        if (std::fabs(pool->work[indicesB[k]] - coefsB[k]) > kEqualTol) return 0;
    }
    return 1;
}

// The getters without a cut index accept a null pool and answer 0 or null; those that take an
// index read straight from the arrays and need a valid pool and index.
int32_t poolGetNumCuts(const MINLP_cut_pool *p) { return p != nullptr ? p->numCuts : 0; }
int32_t poolGetNumElements(const MINLP_cut_pool *p) { return p != nullptr ? p->numElements : 0; }
int32_t poolGetCapacity(const MINLP_cut_pool *p) { return p != nullptr ? p->capacity : 0; }
int32_t poolGetNumLocalCuts(const MINLP_cut_pool *p) { return p != nullptr ? p->numLocalCuts : 0; }
int32_t poolGetNumGlobalCuts(const MINLP_cut_pool *p) { return p != nullptr ? p->numGlobalCuts : 0; }
int32_t *poolGetColIndices(const MINLP_cut_pool *p) { return p != nullptr ? p->colIndices : nullptr; }
int32_t *poolGetCutStarts(const MINLP_cut_pool *p) { return p != nullptr ? p->cutStart : nullptr; }
double *poolGetCoefs(const MINLP_cut_pool *p) { return p != nullptr ? p->coefs : nullptr; }
double *poolGetLowerBounds(const MINLP_cut_pool *p) { return p != nullptr ? p->lower : nullptr; }
double *poolGetUpperBounds(const MINLP_cut_pool *p) { return p != nullptr ? p->upper : nullptr; }
double poolGetCutLowerBound(const MINLP_cut_pool *p, int32_t i) { return p->lower[i]; }
double poolGetCutUpperBound(const MINLP_cut_pool *p, int32_t i) { return p->upper[i]; }
void poolSetCutUpperBound(MINLP_cut_pool *p, int32_t i, double value) { p->upper[i] = value; }
int32_t *poolGetCutTypes(const MINLP_cut_pool *p) { return p != nullptr ? p->type : nullptr; }
int32_t poolGetCutType(const MINLP_cut_pool *p, int32_t i) { return p->type[i]; }
int32_t *poolGetCutScopes(const MINLP_cut_pool *p) { return p != nullptr ? p->scope : nullptr; }
int32_t poolGetCutScope(const MINLP_cut_pool *p, int32_t i) { return p->scope[i]; }
int64_t *poolGetHashKeys(const MINLP_cut_pool *p) { return p != nullptr ? p->hashKey : nullptr; }
int64_t poolGetCutHashKey(const MINLP_cut_pool *p, int32_t i) { return p->hashKey[i]; }
void poolSetCutHashKey(MINLP_cut_pool *p, int32_t i, int64_t key) { p->hashKey[i] = key; }
int32_t *poolGetCutOrder(const MINLP_cut_pool *p) { return p != nullptr ? p->order : nullptr; }
double poolGetDistanceAt(const MINLP_cut_pool *p, int32_t k) { return p->distance[p->position[k]]; }
int32_t poolGetViolatedAt(const MINLP_cut_pool *p, int32_t k) { return p->violated[p->position[k]]; }
ZLV_context *poolGetContext(const MINLP_cut_pool *p) { return p != nullptr ? p->context : nullptr; }
void poolDropLastCut(MINLP_cut_pool *p) { p->numCuts--; }

// Classifies the cuts in parallel, gathers violated ones in front, sorts the rest by distance and
// rebuilds position.
void poolSortCutsByActivity(MINLP_cut_pool *pool, int32_t, const double *x, double infinity)
{
    const int32_t numCuts = pool->numCuts;
    const int threads = std::max(pool->context->numThreadsInUse, 1);
    /* Each iteration writes only its own cut; nothing in it allocates, but a
     * failure must still not leave the region (it is rethrown after it). */
    ZlvParallelFailure failure;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int32_t k = 0; k < numCuts; ++k) {
        try {
            poolClassifyCut(pool, k, x, infinity);
        } catch (...) {
            failure.capture();
        }
    }
    failure.rethrow(pool->context);

    int32_t i = 0;
    // The three arrays are swapped together so that a slot stays consistent. Starting from order
    // 0, 1, 2, 3 with cuts 1 and 3 violated, the order becomes 1, 3, 2, 0 and i ends at 2.
    for (int32_t j = 0; j < numCuts; ++j) {
        if (pool->violated[j] != -1) continue;
        std::swap(pool->violated[i], pool->violated[j]);
        std::swap(pool->distance[i], pool->distance[j]);
        std::swap(pool->order[i], pool->order[j]);
        ++i;
    }
    // Only the slots from i on are sorted; the violated cuts keep the order the loop above left
    // them in.
    quickSortDoubleInt(pool->distance, pool->order, i, numCuts - 1);
    // position becomes the inverse of order.
    for (int32_t k = 0; k < numCuts; ++k) pool->position[pool->order[k]] = k;
}

void poolCopyCutStructure(const MINLP_cut_pool *pool, int32_t i, int32_t rowNumber, int32_t destRow,
                          int64_t elemOffset, int32_t *conType, double *cLo, double *cUp, int32_t *jacRow,
                          int32_t *jacCol)
{
    // rowNumber is what goes into the Jacobian row indices, while destRow only addresses the bound
    // and type arrays, so the two may differ. Type 1 is the mark by which the cover derivation
    // recognises linear rows.
    cLo[destRow] = pool->lower[i];
    cUp[destRow] = pool->upper[i];
    conType[destRow] = 1;
    const int32_t start = pool->cutStart[i], len = pool->cutStart[i + 1] - start;
    for (int32_t k = 0; k < len; ++k) {
        jacRow[elemOffset + k] = rowNumber;
        jacCol[elemOffset + k] = pool->colIndices[start + k];
    }
}

void poolCopyCutCoefs(const MINLP_cut_pool *pool, int32_t i, int64_t offset, double *jacValues)
{
    // Keeps the element order of poolCopyCutStructure, so with the same offset each value meets
    // its indices.
    const int32_t start = pool->cutStart[i];
    zlvDcopy(pool->context, pool->cutStart[i + 1] - start, pool->coefs + start, 1, jacValues + offset, 1);
}

void poolDump(const MINLP_cut_pool *pool)
{
    printf("<=======================>\n===> POOL CONTENT <===\n<=======================>\n");
    for (int32_t i = 0; i < pool->numCuts; ++i) {
        const uint64_t key = static_cast<uint64_t>(pool->hashKey[i]);
        printf("CUT %d, SCOPE %d, HASHKEY %lu, hashTab id %lu\n", i, pool->scope[i], static_cast<unsigned long>(key),
               static_cast<unsigned long>(key % static_cast<uint64_t>(pool->numBuckets)));
        printf("Lower bound %1.6f, upper bound %1.6f\n", pool->lower[i], pool->upper[i]);
        const int32_t start = pool->cutStart[i], end = pool->cutStart[i + 1];
        printf("Variable indices :\n");
        for (int32_t e = start; e < end; ++e) printf(e + 1 < end ? "%d " : "%d\n", pool->colIndices[e]);
        printf("Coefficients :\n");
        for (int32_t e = start; e < end; ++e) printf(e + 1 < end ? "%1.6f " : "%1.6f\n", pool->coefs[e]);
        if (end > start) printf("--------------------\n");
    }
    printf("<=======================>\n");
}

void poolDumpHash(const MINLP_cut_pool *pool)
{
    printf("<==============================================>\n");
    printf("===============> HASHTABLE <===================\n");
    printf("<==============================================>\n");
    for (int32_t b = 0; b < pool->numBuckets; ++b) {
        // Each bucket gets one line, in chain order; an empty one prints a blank line.
        for (const MINLP_hash_cell *c = &pool->buckets[b]; c != nullptr; c = c->next) {
            if (c->cutIndex != -1) printf("%d ", c->cutIndex);
        }
        printf("\n--------------------\n");
    }
    printf("<==============================================>\n");
}
