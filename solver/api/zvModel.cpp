/* zvModel.cpp -- creation, release and deep copy of the model record. */
#include "api/zvModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "api/zvLinearStruct.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"

namespace {

/* Thrown inside newModelRecord when a hanging structure cannot be made. */
struct RecordIncomplete {};

// Takes the print function directly because the instance may not be usable for messages yet.
// std::puts adds its own line end, which is why only the text for printFn carries one.
void reportRecordFailure(ZLV_puts *printFn, void *printData)
{
    if (printFn != nullptr)
        printFn("ERROR: Out of memory -- cannot create Zelvio model instance.\n", printData);
    else
        std::puts("ERROR: Out of memory -- cannot create Zelvio model instance.");
}

/* Copies `count` leading entries of src into dst, which is grown to
 * `capacity` entries first. A NULL source leaves dst alone. The capacity is
 * never below the copied count, so the copy stays inside both blocks. */
template <class T, class Alloc>
void copyEntries(ZLV_context *ctx, Alloc alloc, T **dst, const T *src, int64_t count, int64_t capacity)
{
    if (src == nullptr) return;
    if (count < 0) count = 0;
    // With count 3 and capacity 10 the block gets 10 entries and the first 3 are copied; the other
    // 7 are not written here. With count -2 and capacity 0 it becomes a block of one entry and
    // nothing is copied.
    const int64_t size = std::max<int64_t>({capacity, count, 1});
    alloc(ctx, dst, static_cast<uint64_t>(size));
    if (count > 0) std::memcpy(*dst, src, static_cast<size_t>(count) * sizeof(T));
}

// This wrapper and the two after it only pair the element type with its allocator, so that the
// copy steps below cannot mix them up.
void copyInts(ZLV_context *ctx, int32_t **dst, const int32_t *src, int64_t count, int64_t capacity)
{
    copyEntries(ctx, allocIntArray, dst, src, count, capacity);
}
void copyInt64s(ZLV_context *ctx, int64_t **dst, const int64_t *src, int64_t count, int64_t capacity)
{
    copyEntries(ctx, allocInt64Array, dst, src, count, capacity);
}
void copyDoubles(ZLV_context *ctx, double **dst, const double *src, int64_t count, int64_t capacity)
{
    copyEntries(ctx, allocDoubleArray, dst, src, count, capacity);
}

/* Copies an array of owned records through its owner's new/copy pair.
 * Records that cannot be created are left out and the count says how many
 * the destination really holds, so that nobody walks into a NULL slot.
 * Returns 1 when something was left out. */
template <class R, class Make, class Copy>
int copyRecordArray(ZLV_context *ctx, R *const *src, int32_t srcCount, R ***dst, int32_t *dstCount,
                    Make make, Copy copy)
{
    *dstCount = 0;
    // The count is already 0 here, so an empty source leaves the destination with a count that
    // matches its missing array.
    if (src == nullptr || srcCount <= 0) return 0;
    try {
        allocRecord(ctx, dst, static_cast<uint64_t>(srcCount) + 1);
    } catch (const ZlvFailure &) {
        // Failure to get the pointer array is reported by the result and not by an exception; the
        // destination then holds zero records.
        return 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
    int failed = 0;
    for (int32_t i = 0; i < srcCount; ++i) {
        // Empty source slots are closed up: a source of {A, NULL, B} gives {A, B} with a count of
        // 2. Positions in the copy can therefore differ from those in the source.
        if (src[i] == nullptr) continue;
        R *record = make();
        if (record == nullptr) {
            // One record that cannot be made does not stop the loop; later ones are still tried
            // and the result turns to 1.
            failed = 1;
            continue;
        }
        (*dst)[*dstCount] = record;
        // The record is counted before its contents are copied. The copy runs outside the try
        // block, so a failure in it leaves this function, and the half-filled record must already
        // be reachable for freeModelRecord to release it.
        ++*dstCount;
        copy(src[i], record);
    }
    return failed;
}

} // namespace

// Builds the record in one try block so that every kind of failure reaches the same cleanup at the
// end. The caller gets either a complete record, with both structures and all three cells, or
// NULL.
ZV_model_record *newModelRecord(ZLV_context *ctx, ZLV_puts *printFn, void *printData)
{
    ZV_model_record *record = nullptr;
    try {
        allocRecord(ctx, &record);
        // The instance points to the record before its parts exist, so the failure path has to
        // take the pointer back before the record is freed.
        ctx->model = record;
        record->context = ctx;
        record->linStruct = newLinearStruct(ctx, record);
        // A structure that cannot be made is signalled by NULL, not by an exception. The throw
        // turns that into the same path as a failed allocation.
        if (record->linStruct == nullptr) throw RecordIncomplete{};
        record->quadStruct = newQuadStruct(ctx, record);
        if (record->quadStruct == nullptr) throw RecordIncomplete{};
        allocDoubleArray(ctx, &record->objConstant, 1);
        allocDoubleArray(ctx, &record->objConstantDelta, 1);
        allocIntArray(ctx, &record->objConstantDeleted, 1);
        record->objConstant[0] = 0.0;
        record->objConstantDelta[0] = 0.0;
        record->objConstantDeleted[0] = 0;
        return record;
    } catch (const ZlvFailure &) {
    } catch (const std::bad_alloc &) {
    } catch (const RecordIncomplete &) {
    }
    /* A half-built record would be freed twice or walked by the setters;
     * the instance keeps none. */
    if (ctx->model == record) ctx->model = nullptr;
    // When the very first allocation failed, record is still NULL and the call does nothing.
    // Otherwise the members that were created are released through their own free functions.
    freeModelRecord(record);
    reportRecordFailure(printFn, printData);
    return nullptr;
}

// Releases the owned parts first and the record last. It does not touch ctx->model, so a caller
// that frees the record of a live instance must clear that pointer itself, as newModelRecord does.
void freeModelRecord(ZV_model_record *record)
{
    if (record == nullptr) return;
    if (record->linStruct != nullptr) freeLinearStruct(record->linStruct);
    record->linStruct = nullptr;
    // The quadratic structure holds views into the entry lists freed further down. Its free
    // function leaves those views alone, so each list is released once, here.
    if (record->quadStruct != nullptr) freeQuadStruct(record->quadStruct);
    record->quadStruct = nullptr;
    if (record->l2normRecords != nullptr) {
        // The count bounds the walk, so it must never exceed the slots that were really filled.
        // copyRecordArray keeps to this by counting upward from 0.
        for (int32_t i = 0; i < record->numL2norm; ++i)
            if (record->l2normRecords[i] != nullptr) freeL2normRecord(record->l2normRecords[i]);
        freeRecord(&record->l2normRecords);
    }
    if (record->callbacks != nullptr) {
        for (int32_t i = 0; i < record->numCallbacks; ++i)
            if (record->callbacks[i] != nullptr) freeCallbackRecord(record->callbacks[i]);
        freeRecord(&record->callbacks);
    }
    freeDoubleArray(&record->objConstant);
    freeDoubleArray(&record->objConstantDelta);
    freeIntArray(&record->objConstantDeleted);
    freeDoubleArray(&record->conConstantDelta);
    freeIntArray(&record->conConstantDeleted);
    freeIntArray(&record->objGradMask);

    // The merged Jacobian, residual Jacobian and Hessian lists belong to the model record alone,
    // even where a structure points into them.
    freeIntArray(&record->jacEntryCons);
    freeIntArray(&record->jacEntryVars);
    freeDoubleArray(&record->jacEntryValues);
    freeInt64Array(&record->jacEntryOrder);
    freeIntArray(&record->jacEntrySource);

    freeIntArray(&record->rsdJacEntryRsds);
    freeIntArray(&record->rsdJacEntryVars);
    freeDoubleArray(&record->rsdJacEntryValues);
    freeInt64Array(&record->rsdJacEntryOrder);
    freeIntArray(&record->rsdJacEntrySource);

    freeIntArray(&record->hessEntryVars1);
    freeIntArray(&record->hessEntryVars2);
    freeDoubleArray(&record->hessEntryValues);
    freeInt64Array(&record->hessEntryOrder);
    freeIntArray(&record->hessEntrySource);
    freeIntArray(&record->hessEntryWork);

    // This clears only the local parameter; the pointer held by the caller still has its old value
    // afterwards.
    freeRecord(&record);
}

// Expects dst to be a finished record from newModelRecord. The order of the steps matters: the
// entry lists must exist before the structures take views of them. Allocation failures in steps 2
// to 6 leave through the entry armed on srcCtx, with dst partly filled but still fit for
// freeModelRecord.
int copyModelRecord(ZLV_context *srcCtx, const ZV_model_record *src, ZV_model_record *dst)
{
    /* 1. Flags, counters and the values of the three cells. */
    dst->varsAdded = src->varsAdded;
    dst->consAdded = src->consAdded;
    dst->rsdsAdded = src->rsdsAdded;
    dst->numVars = src->numVars;
    dst->numCons = src->numCons;
    dst->numRsds = src->numRsds;
    // These two counts are provisional. Step 7 sets them to 0 and counts again, since the copy may
    // hold fewer records; until then the array pointers are NULL in a new record, so the free
    // function walks nothing.
    dst->numL2norm = src->numL2norm;
    dst->numCallbacks = src->numCallbacks;
    dst->fdKinds = src->fdKinds;
    dst->hasExactGrads = src->hasExactGrads;
    // The value is copied into the destination's own cell. Copying the pointer would leave two
    // records owning the same storage.
    if (src->objConstant && dst->objConstant) *dst->objConstant = *src->objConstant;
    if (src->objConstantDelta && dst->objConstantDelta) *dst->objConstantDelta = *src->objConstantDelta;
    if (src->objConstantDeleted && dst->objConstantDeleted) *dst->objConstantDeleted = *src->objConstantDeleted;

    /* 2. The objective-gradient pattern. */
    dst->objGradNnz = src->objGradNnz;
    copyInts(srcCtx, &dst->objGradMask, src->objGradMask, src->numVars, src->numVars);

    /* 3. Jacobian entries of the linear and quadratic structures; callback
     * entries are rebuilt by the assembly of every solve. */
    const int64_t conTerms = src->linStruct ? src->linStruct->conTermCount : 0;
    // In the Jacobian list the linear terms come first, the quadratic entries next and the
    // callback entries after them. The sums and minima below depend on that order.
    const int64_t quadJac = src->quadStruct ? src->quadStruct->numJacEntries : 0;
    const int64_t jacCount = src->jacEntryCount;
    dst->jacEntryCountSolved = src->jacEntryCountSolved;
    dst->jacEntryCount = jacCount;
    // Only linear entries have values worth copying, because quadratic ones are stored as 0.0 and
    // computed at evaluation. With 10 linear terms, 4 quadratic entries and a list of 20, this
    // copies 10 values while the index lists copy 14; each array gets 20 entries.
    copyDoubles(srcCtx, &dst->jacEntryValues, src->jacEntryValues, std::min(conTerms, jacCount), jacCount);
    const int64_t structJac = std::min(conTerms + quadJac, jacCount);
    copyInts(srcCtx, &dst->jacEntryCons, src->jacEntryCons, structJac, jacCount);
    copyInts(srcCtx, &dst->jacEntryVars, src->jacEntryVars, structJac, jacCount);
    copyInt64s(srcCtx, &dst->jacEntryOrder, src->jacEntryOrder, structJac, jacCount);

    /* 4. Residual Jacobian entries, for least-squares models only. */
    dst->rsdJacEntryCountSolved = src->rsdJacEntryCountSolved;
    dst->rsdJacEntryCount = src->rsdJacEntryCount;
    // For other models the two counts are still copied but the arrays are left alone.
    if (srcCtx->isLsq) {
        const int64_t rsdCount = src->rsdJacEntryCount;
        // The minimum keeps the copy inside the source list should the structure count more terms
        // than the list has entries.
        const int64_t rsdTerms =
            std::min(src->linStruct ? src->linStruct->rsdTermCount : int64_t{0}, rsdCount);
        copyDoubles(srcCtx, &dst->rsdJacEntryValues, src->rsdJacEntryValues, rsdTerms, rsdCount);
        copyInts(srcCtx, &dst->rsdJacEntryRsds, src->rsdJacEntryRsds, rsdTerms, rsdCount);
        copyInts(srcCtx, &dst->rsdJacEntryVars, src->rsdJacEntryVars, rsdTerms, rsdCount);
        copyInt64s(srcCtx, &dst->rsdJacEntryOrder, src->rsdJacEntryOrder, rsdTerms, rsdCount);
    }

    /* 5. Hessian entries of the quadratic structure. */
    const int64_t hessCount = src->hessEntryCount;
    // The quadratic terms sit at the front of the Hessian list, so a leading block is all that has
    // to be copied; the capacity still covers the whole list.
    const int64_t quadTerms =
        std::min(src->quadStruct ? src->quadStruct->numTerms : int64_t{0}, hessCount);
    dst->hessEntryCount = hessCount;
    copyDoubles(srcCtx, &dst->hessEntryValues, src->hessEntryValues, quadTerms, hessCount);
    copyInts(srcCtx, &dst->hessEntryVars1, src->hessEntryVars1, quadTerms, hessCount);
    copyInts(srcCtx, &dst->hessEntryVars2, src->hessEntryVars2, quadTerms, hessCount);
    copyInt64s(srcCtx, &dst->hessEntryOrder, src->hessEntryOrder, quadTerms, hessCount);
    // The work list is copied too because the quadratic structure reads it as termCons, the array
    // that goes with its terms.
    copyInts(srcCtx, &dst->hessEntryWork, src->hessEntryWork, quadTerms, hessCount);

    /* 6. The structures, pointed at the destination's own entry lists. */
    if (src->linStruct && dst->linStruct) copyLinearStruct(srcCtx, dst, src->linStruct, dst->linStruct);
    // Runs after the linear copy because it reads conTermCount from the destination's linear
    // structure to find where its own Jacobian entries begin.
    if (src->quadStruct && dst->quadStruct) copyQuadStruct(srcCtx, dst, src->quadStruct, dst->quadStruct);

    /* 7. L2-norm and callback records, each through its owner. */
    int failed = copyRecordArray(
        srcCtx, src->l2normRecords, src->numL2norm, &dst->l2normRecords, &dst->numL2norm,
        [&] { return newL2normRecord(srcCtx, dst, 0, 0); },
        [&](const ZV_l2norm_record *from, ZV_l2norm_record *to) { copyL2normRecord(srcCtx, from, to); });
    // The bitwise or keeps a failure from the L2-norm records, and the callbacks are copied even
    // when such a failure has occurred.
    failed |= copyRecordArray(
        srcCtx, src->callbacks, src->numCallbacks, &dst->callbacks, &dst->numCallbacks,
        [&] { return newCallbackRecord(srcCtx, dst); },
        [&](const ZV_callback_record *from, ZV_callback_record *to) { copyCallbackRecord(srcCtx, from, to); });
    return failed;
}

// Keeps the recorded changes in step with the number of constraints. Going from 3 to 5
// constraints, entries 3 and 4 become zero, meaning no change, and entries 0 to 2 stay.
void growModelConArrays(ZLV_context *ctx, ZV_model_record *model, int32_t oldCount, int32_t newCount)
{
    // A count that stays equal or shrinks changes nothing, so the arrays never lose entries here.
    if (model == nullptr || newCount <= oldCount) return;
    if (oldCount < 0) oldCount = 0;
    const uint64_t count = static_cast<uint64_t>(newCount);
    // An array that does not exist is not created, since NULL already means that no such change
    // was recorded.
    if (model->conConstantDelta != nullptr) {
        allocDoubleArray(ctx, &model->conConstantDelta, count);
        for (int32_t i = oldCount; i < newCount; ++i) model->conConstantDelta[i] = 0.0;
    }
    if (model->conConstantDeleted != nullptr) {
        allocIntArray(ctx, &model->conConstantDeleted, count);
        for (int32_t i = oldCount; i < newCount; ++i) model->conConstantDeleted[i] = 0;
    }
}
