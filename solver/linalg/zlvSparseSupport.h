/*
 * zlvSparseSupport.h -- internal helpers of the sparse products: the debug
 * profile of one product call and work arrays freed on every way out.
 */
#ifndef ZLV_SPARSE_SUPPORT_H
#define ZLV_SPARSE_SUPPORT_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "context/zlvTimers.h"

/* Wall slots of the sparse products in the debug timing summary. */
enum {
    ZLV_SLOT_AV = 34,
    ZLV_SLOT_ATV = 35,
    ZLV_SLOT_HV = 36,
    ZLV_SLOT_ATA = 40,
    ZLV_SLOT_ATA_COUNT = 41
};

/* Times one product in its slot and counts it, only while debug is 1;
 * counter may be NULL (the pattern count has none). */
class ZlvSparseProfile {
public:
    ZlvSparseProfile(ZLV_context *ctx, int slot, int32_t *counter)
        : ctx_(ctx->debug == 1 ? ctx : nullptr), slot_(slot)
    {
        if (ctx_ == nullptr) return;
        if (ctx_->timers != nullptr) startTimer(ctx_->timers, slot_);
        if (counter != nullptr) __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
    }
    ~ZlvSparseProfile()
    {
        if (ctx_ != nullptr && ctx_->timers != nullptr) stopTimer(ctx_->timers, slot_);
    }
    ZlvSparseProfile(const ZlvSparseProfile &) = delete;
    ZlvSparseProfile &operator=(const ZlvSparseProfile &) = delete;

private:
    ZLV_context *ctx_;
    int slot_;
};

/* A work array of the allocate-or-grow family, freed when its scope ends,
 * also when an out-of-memory failure unwinds through it. */
template <class T, void (*Alloc)(ZLV_context *, T **, uint64_t), void (*Free)(T **)>
struct ZlvSparseWork {
    T *p = nullptr;
    ZlvSparseWork() = default;
    ZlvSparseWork(ZLV_context *ctx, uint64_t count) { Alloc(ctx, &p, count); }
    ZlvSparseWork(const ZlvSparseWork &) = delete;
    ZlvSparseWork &operator=(const ZlvSparseWork &) = delete;
    ~ZlvSparseWork() { Free(&p); }
};
using ZlvWorkInts = ZlvSparseWork<int32_t, allocIntArray, freeIntArray>;
using ZlvWorkLongs = ZlvSparseWork<int64_t, allocInt64Array, freeInt64Array>;
using ZlvWorkDoubles = ZlvSparseWork<double, allocDoubleArray, freeDoubleArray>;

#endif /* ZLV_SPARSE_SUPPORT_H */
