/*
 * zvStagedArray.h -- growing per-item arrays without losing them on failure.
 *
 * The allocate-or-grow helpers release the old block when memory runs out.
 * The add functions grow a whole family of arrays together, and a failure
 * halfway would leave some of them released or shorter than the count says,
 * while the instance stays usable. So they build every grown array beside
 * the live one and swap them in only when all allocations have succeeded;
 * what is staged and not committed is released on the way out.
 */
#ifndef ZV_STAGED_ARRAY_H
#define ZV_STAGED_ARRAY_H

#include <stdint.h>

#include <cstring>

#include "context/zlvMemory.h"

inline void zvStageAlloc(ZLV_context *ctx, double **p, uint64_t n) { allocDoubleArray(ctx, p, n); }
inline void zvStageAlloc(ZLV_context *ctx, int32_t **p, uint64_t n) { allocIntArray(ctx, p, n); }
inline void zvStageAlloc(ZLV_context *ctx, char ***p, uint64_t n) { allocRecord(ctx, p, n); }
inline void zvStageFree(double **p) { freeDoubleArray(p); }
inline void zvStageFree(int32_t **p) { freeIntArray(p); }
/* Only the pointer array: the texts it points to move with the commit. */
inline void zvStageFree(char ***p) { freeRecord(p); }

template <class T>
class ZvStaged {
public:
    ZvStaged() = default;
    ~ZvStaged() { zvStageFree(&p_); }
    ZvStaged(const ZvStaged &) = delete;
    ZvStaged &operator=(const ZvStaged &) = delete;

    /* A zero-filled block of `count` entries holding the first `keep`
     * entries of `from` (which may be NULL when keep is 0). */
    void build(ZLV_context *ctx, const T *from, int64_t keep, int64_t count)
    {
        zvStageAlloc(ctx, &p_, static_cast<uint64_t>(count));
        if (from != nullptr && keep > 0) std::memcpy(p_, from, sizeof(T) * static_cast<size_t>(keep));
    }
    T *data() { return p_; }
    bool built() const { return p_ != nullptr; }
    /* Replaces the live array; cannot fail. */
    void commit(T **live)
    {
        zvStageFree(live);
        *live = p_;
        p_ = nullptr;
    }

private:
    T *p_ = nullptr;
};

#endif /* ZV_STAGED_ARRAY_H */
