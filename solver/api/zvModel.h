/*
 * zvModel.h -- the model record of a modelling-API instance.
 *
 * The problem itself lives in the ZLV_context fields that the legacy loaders
 * fill as well (app_n, app_xLoBnds, ...). The record keeps only what has no
 * legacy counterpart: the callback and L2-norm records, the linear and
 * quadratic structures, the merged derivative entry lists and the changes
 * recorded between solves. Arrays are grown with the allocate-or-grow
 * helpers of zlvMemory.h; empty means NULL. The three one-element cells
 * always point to storage once the record exists. The record's layout is
 * state/zvModelRecord.h, so that floors below the API can read it.
 */
#ifndef ZV_MODEL_H
#define ZV_MODEL_H

#include <stdint.h>

#include <cstring>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "state/zvModelRecord.h"

/* ---- The record's life -------------------------------------------------- */

/* Creates the record with its two structures and three cells and stores it
 * in ctx->model at once. NULL when memory runs out: the message goes to
 * printFn(text, printData) when given, else to the standard output. Never
 * leaves a failure pending (no exception escapes). */
ZV_model_record *newModelRecord(ZLV_context *ctx, ZLV_puts *printFn, void *printData);
/* Releases a record and everything it owns; NULL is ignored. */
void freeModelRecord(ZV_model_record *record);
/* Deep copy of src into dst, the record of another instance. Allocation
 * uses srcCtx (an out-of-memory failure goes to the entry armed on it).
 * 0, or 1 when a callback or L2-norm record could not be created. */
int copyModelRecord(ZLV_context *srcCtx, const ZV_model_record *src, ZV_model_record *dst);

/* Grows conConstantDelta and conConstantDeleted, where they exist, from
 * oldCount to newCount constraints with zero entries. Called by ZV_add_cons
 * whenever the constraint count grows (allocation through ctx). */
void growModelConArrays(ZLV_context *ctx, ZV_model_record *model, int32_t oldCount, int32_t newCount);

/* ---- Operations on the records that hang off the model record ----------- */
/* The linear and quadratic structures declare theirs in zvLinearStruct.h and
 * zvQuadStruct.h. The L2-norm records (zvL2norm.cpp) and the callback
 * records (api/zvCallbacks.cpp) are declared here, once, because the model
 * record creates, copies and releases them. The copy functions size the
 * destination's arrays themselves: the model copy creates the destination
 * with newL2normRecord(ctx, model, 0, 0) or newCallbackRecord(ctx, model).
 * The new functions return NULL when memory runs out. */
struct ZV_l2norm_record *newL2normRecord(ZLV_context *ctx, ZV_model_record *model,
                                         int32_t nCoords, int64_t nnz);
void freeL2normRecord(struct ZV_l2norm_record *record);
void copyL2normRecord(ZLV_context *ctx, const struct ZV_l2norm_record *src,
                      struct ZV_l2norm_record *dst);

struct ZV_callback_record *newCallbackRecord(ZLV_context *ctx, ZV_model_record *model);
void copyCallbackRecord(ZLV_context *ctx, const struct ZV_callback_record *src,
                        struct ZV_callback_record *dst);
void freeCallbackRecord(struct ZV_callback_record *record);


/* Appends a record made by make() to one of the model's pointer arrays
 * (callbacks, L2-norm records). The array grows beside the live one, so a
 * failure loses none of the records already there. NULL when memory runs
 * out; the array and its count are then unchanged. */
template <class T, class Make>
T *appendModelRecord(ZLV_context *ctx, T ***slots, int32_t *count, Make &&make)
{
    T **grown = nullptr;
    T *record = nullptr;
    try {
        allocRecord(ctx, &grown, static_cast<uint64_t>(*count) + 1);
        for (int32_t k = 0; k < *count; ++k) grown[k] = (*slots)[k];
        record = make();
    } catch (const ZlvFailure &) {
        freeRecord(&grown);
        return nullptr;
    } catch (const std::bad_alloc &) {
        freeRecord(&grown);
        return nullptr;
    }
    freeRecord(slots);
    *slots = grown;
    (*slots)[*count] = record;
    ++*count;
    return record;
}

/* Copies `count` entries of src into a fresh array of dst (at least one
 * entry) made by alloc; a NULL source leaves dst NULL. For the deep copies
 * of the records a model owns. */
template <class T, class Alloc>
void copyModelArray(ZLV_context *ctx, Alloc alloc, T **dst, const T *src, int64_t count)
{
    if (src == nullptr) return;
    if (count < 0) count = 0;
    alloc(ctx, dst, static_cast<uint64_t>(count > 0 ? count : 1));
    if (count > 0) std::memcpy(*dst, src, sizeof(T) * static_cast<size_t>(count));
}

#endif /* ZV_MODEL_H */
