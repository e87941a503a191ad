/*
 * zlvMsRepository.cpp -- the multistart's repository of distinct feasible
 * points: insertion with copy detection and replacement of the worst
 * point, and the file "zelvio_mspoints.log" rewritten after every change,
 * best point first.
 */
#include "driver/zlvMsRepository.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvVector.h"

namespace {

constexpr const char *kFileName = "zelvio_mspoints.log";

// Holds just the numbers that rank compares, so that a stored slot and a point not yet stored can
// be ranked by the same function.
struct Entry {
    double obj, feasAbs, feasRel, optAbs;
    double optRel;
};

Entry entryAt(const ZLV_ms_repository *r, int32_t k)
{
    return Entry{r->obj[k], r->feasErrAbs[k], r->feasErrRel[k], r->optErrAbs[k], r->optErrRel[k]};
}

/* +1 when a ranks ahead of b, -1 when b ranks ahead of a, 0 when neither.
 * The absolute optimality test works in one direction only: a lower error
 * of a does not by itself put a ahead. */
int rank(int32_t goal, const Entry &a, const Entry &b)
{
    // Different objectives decide alone, and the errors are looked at only on a tie. When
    // minimising, 1.0 ranks ahead of 2.0; when maximising, behind it. A NaN differs from
    // everything yet is neither smaller nor larger, so it yields 0 here. Any other goal goes
    // straight to the errors.
    if (goal == 0 && a.obj != b.obj) return a.obj < b.obj ? 1 : (a.obj > b.obj ? -1 : 0);
    if (goal == 1 && a.obj != b.obj) return a.obj > b.obj ? 1 : (a.obj < b.obj ? -1 : 0);
    if (a.feasAbs < b.feasAbs) return 1;
    if (a.feasAbs > b.feasAbs) return -1;
    if (a.feasRel < b.feasRel) return 1;
    if (a.feasRel > b.feasRel) return -1;
    if (a.optAbs > b.optAbs) return -1;
    if (a.optRel < b.optRel) return 1;
    if (a.optRel > b.optRel) return -1;
    return 0;
}

bool sameNumber(double a, double b, double t)
{
    // Tolerance 0 asks for exact equality, under which a NaN never equals itself; a point
    // containing one is then not seen as a copy.
    if (t == 0.0) return a == b;
    return closeMixed(a, b, t) != 0;
}

// Everything has to agree: equal variables with different multipliers make two distinct points.
// The objective comes first because one comparison usually saves the two loops.
bool isCopy(const ZLV_ms_repository *r, int32_t k, double obj, const double *x, const double *lambda, double t)
{
    if (!sameNumber(r->obj[k], obj, t)) return false;
    for (int32_t j = 0; j < r->numVars; ++j)
        if (!sameNumber(r->x[k][j], x[j], t)) return false;
    for (int32_t j = 0; j < r->numLambda; ++j)
        if (!sameNumber(r->lambda[k][j], lambda[j], t)) return false;
    return true;
}

/* The slot a new point goes to, or -1 when it is dropped. */
int32_t chooseSlot(ZLV_ms_repository *r, ZLV_context *ctx, const Entry &offered)
{
    // Slots fill in order without gaps, so the next free one is always at count. Its vectors are
    // allocated on first use, except for slot 0, which msRepositoryCreate provides.
    if (r->count < r->capacity) {
        const int32_t k = r->count;
        if (r->x[k] == nullptr) {
            r->x[k] = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(r->numVars)));
            // At least one element is requested even without multipliers, because malloc of zero
            // bytes may return null, which would be taken for a lack of memory below.
            r->lambda[k] =
                static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(std::max(r->numLambda, 1))));
        }
        if (r->x[k] != nullptr && r->lambda[k] != nullptr) return k;
        // One of the two allocations may have succeeded. Both are freed and nulled, so the slot
        // again looks untouched.
        std::free(r->x[k]);
        std::free(r->lambda[k]);
        r->x[k] = nullptr;
        r->lambda[k] = nullptr;
        printMessage(ctx, "WARNING: cannot allocate more memory for multi-start repository\n");
        // Lowering the capacity to count stops later insertions from trying to allocate again, so
        // the warning is not repeated and new points compete with the stored ones instead.
        r->capacity = r->count;
        if (r->count == 0) return -1;
    }
    // On equal rank the lowest slot stays the worst. With objectives 5, 10 and 7 under
    // minimisation, slot 1 is picked.
    int32_t worst = 0;
    for (int32_t i = 1; i < r->count; ++i)
        if (rank(r->objGoal, entryAt(r, i), entryAt(r, worst)) < 0) worst = i;
    // The offer is dropped only if the worst point is strictly ahead of it. Against a worst of 10
    // when minimising, 12 is dropped, while 8 takes the slot; an offer of equal rank also replaces
    // it.
    if (rank(r->objGoal, entryAt(r, worst), offered) > 0) return -1;
    return worst;
}

void writeBlock(FILE *f, const ZLV_ms_repository *r, ZLV_context *ctx, int32_t k)
{
    std::fprintf(f, "\n// Next feasible point.\n");
    std::fprintf(f, "numVars = %d\n", r->numVars);
    std::fprintf(f, "numCons = %d\n", r->numCons);
    if (r->objGoal == 0) std::fprintf(f, "objGoal = MINIMIZE\n");
    else if (r->objGoal == 1) std::fprintf(f, "objGoal = MAXIMIZE\n");
    else std::fprintf(f, "objGoal = FEASIBLE\n");
    // Seventeen significant digits let a double be read back exactly. The error figures below are
    // rounded to three digits and do not have that property.
    std::fprintf(f, "obj = %24.16e\n", r->obj[k]);
    std::fprintf(f, "zelvioStatus = %d\n", r->status[k]);
    std::fprintf(f, "localSolveNumber = %d\n", r->localSolveNumber[k]);
    std::fprintf(f, "feasibleErrorAbsolute = %10.2e\n", r->feasErrAbs[k]);
    std::fprintf(f, "feasibleErrorRelative = %10.2e\n", r->feasErrRel[k]);
    std::fprintf(f, "optimalityErrorAbsolute = %10.2e\n", r->optErrAbs[k]);
    std::fprintf(f, "optimalityErrorRelative = %10.2e\n", r->optErrRel[k]);
    for (int32_t j = 0; j < r->numVars; ++j) {
        // The name table is indexed only below app_n, and a single name may be null; in both cases
        // the index form is printed.
        const char *name = ctx->varNames != nullptr && j < ctx->app_n ? ctx->varNames[j] : nullptr;
        if (name != nullptr) std::fprintf(f, "%15s = %24.16e\n", name, r->x[k][j]);
        else std::fprintf(f, "x[%d] = %24.16e\n", j, r->x[k][j]);
    }
    for (int32_t j = 0; j < r->numLambda; ++j) std::fprintf(f, "lambda[%d] = %24.16e\n", j, r->lambda[k][j]);
}

} // namespace

ZLV_ms_repository *msRepositoryCreate(ZLV_context *ctx, int32_t capacity, int32_t writeFile, int32_t objGoal,
                                      int32_t numVars, int32_t numCons, double tolerance, int32_t numLambda)
{
    if (capacity < 0 || numVars < 1 || numCons < 0) return nullptr;
    ZLV_ms_repository *r = nullptr;
    allocRecord(ctx, &r);
    r->capacity = capacity;
    r->tolerance = tolerance;
    r->writeFile = writeFile;
    r->objGoal = objGoal;
    r->numVars = numVars;
    r->numCons = numCons;
    r->numLambda = std::max(numLambda, 0);
    // A repository of capacity 0 is a valid record without arrays. Insertion ignores it, and the
    // release skips its arrays.
    if (capacity == 0) return r;
    const uint64_t cap = static_cast<uint64_t>(capacity);
    allocDoubleArray(ctx, &r->obj, cap);
    allocDoubleArray(ctx, &r->feasErrAbs, cap);
    allocDoubleArray(ctx, &r->feasErrRel, cap);
    allocDoubleArray(ctx, &r->optErrAbs, cap);
    allocDoubleArray(ctx, &r->optErrRel, cap);
    allocIntArray(ctx, &r->status, cap);
    allocIntArray(ctx, &r->localSolveNumber, cap);
    allocIntArray(ctx, &r->written, cap);
    allocRecord(ctx, &r->x, cap);
    allocRecord(ctx, &r->lambda, cap);
    // Slot 0 comes from the library's allocator and later slots from malloc; msRepositoryFree
    // relies on this split, so the two must change together.
    allocDoubleArray(ctx, &r->x[0], static_cast<uint64_t>(numVars));
    allocDoubleArray(ctx, &r->lambda[0], static_cast<uint64_t>(std::max(r->numLambda, 1)));
    r->count = 0;
    // With count still 0, this writes the heading lines alone.
    if (writeFile == 1) msRepositoryWrite(r, ctx);
    return r;
}

void msRepositoryInsert(ZLV_ms_repository *r, ZLV_context *ctx, const double *x, const double *lambda,
                        int32_t status, int32_t solveNumber, double obj, double feasErrAbs, double feasErrRel,
                        double optErrAbs, double optErrRel)
{
    if (r == nullptr || r->capacity == 0) return;
    // A negative tolerance is treated as 0, which means exact comparison.
    const double t = std::max(0.0, r->tolerance);
    // A copy is discarded even if its errors are smaller than those of the stored point, because
    // isCopy does not look at them.
    for (int32_t k = 0; k < r->count; ++k)
        if (isCopy(r, k, obj, x, lambda, t)) return;
    const Entry offered{obj, feasErrAbs, feasErrRel, optErrAbs, optErrRel};
    const int32_t k = chooseSlot(r, ctx, offered);
    if (k < 0) return;
    r->obj[k] = obj;
    r->feasErrAbs[k] = feasErrAbs;
    r->feasErrRel[k] = feasErrRel;
    r->optErrAbs[k] = optErrAbs;
    r->optErrRel[k] = optErrRel;
    r->status[k] = status;
    r->localSolveNumber[k] = solveNumber;
    std::memcpy(r->x[k], x, sizeof(double) * static_cast<size_t>(r->numVars));
    if (r->numLambda > 0) std::memcpy(r->lambda[k], lambda, sizeof(double) * static_cast<size_t>(r->numLambda));
    // The count grows only when a fresh slot was filled. A replaced slot has an index below count
    // and leaves it unchanged.
    if (r->count < r->capacity && k == r->count) r->count++;
    if (r->writeFile == 1) msRepositoryWrite(r, ctx);
}

void msRepositoryWrite(ZLV_ms_repository *r, ZLV_context *ctx)
{
    if (r == nullptr) return;
    // If the file cannot be opened, the points remain in memory and the next insertion tries
    // again.
    FILE *f = openOutputFile(ctx, kFileName, 0, 0);
    if (f == nullptr) return;
    char release[32] = {0};
    ZLV_get_release(14, release);
    std::fprintf(f, "// %s Multi-start Repository for feasible points.\n", release);
    std::fprintf(f, "// Each point contains information about the problem and the point.\n");
    std::fprintf(f, "// Points are sorted by objective value, from best to worst.\n\n");
    for (int32_t k = 0; k < r->count; ++k) r->written[k] = 0;
    // Selects the best unwritten point on each pass, which sorts the output without moving the
    // stored vectors. The cost is quadratic in count. Fewer than count points are marked when a
    // pass begins, so a candidate is always found.
    for (int32_t done = 0; done < r->count; ++done) {
        int32_t cand = -1;
        for (int32_t i = 0; i < r->count; ++i) {
            if (r->written[i]) continue;
            // Needs a strict lead, so points of equal rank are written in slot order.
            if (cand < 0 || rank(r->objGoal, entryAt(r, i), entryAt(r, cand)) > 0) cand = i;
        }
        writeBlock(f, r, ctx, cand);
        // Flushing after each block passes complete points to the system even if the process ends
        // midway.
        std::fflush(f);
        r->written[cand] = 1;
    }
    std::fclose(f);
}

// Accepts null. The pointer is passed by value, so the caller's copy is not cleared and must not
// be used afterwards.
void msRepositoryFree(ZLV_ms_repository *r)
{
    if (r == nullptr) return;
    // The second test covers a capacity lowered to 0 after a failed allocation: the arrays exist
    // all the same and have to be freed.
    if (r->capacity > 0 || r->x != nullptr) {
        freeDoubleArray(&r->obj);
        freeDoubleArray(&r->feasErrAbs);
        freeDoubleArray(&r->feasErrRel);
        freeDoubleArray(&r->optErrAbs);
        freeDoubleArray(&r->optErrRel);
        freeIntArray(&r->status);
        freeIntArray(&r->localSolveNumber);
        freeIntArray(&r->written);
        if (r->x != nullptr) {
            freeDoubleArray(&r->x[0]);
            freeDoubleArray(&r->lambda[0]);
            /* Slots past slot 0 come from the system allocator; they are
             * allocated exactly when they are first filled. */
            for (int32_t k = 1; k < r->count; ++k) {
                std::free(r->x[k]);
                std::free(r->lambda[k]);
            }
            freeRecord(&r->x);
            freeRecord(&r->lambda);
        }
    }
    freeRecord(&r);
}
