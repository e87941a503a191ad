/*
 * zvGrow.h -- growing the structures' arrays without losing them when
 * memory runs out.
 *
 * The allocate-or-grow helpers release the old block when a reallocation
 * fails, and an add function that runs out of memory returns -503 with the
 * instance still usable. So the add functions build each grown array beside
 * the live one, copy the valid parts over, and swap all of a family in only
 * once every allocation has succeeded.
 */
#ifndef ZV_GROW_H
#define ZV_GROW_H

#include <stdint.h>

#include <algorithm>

#include "context/zlvMemory.h"

inline void zvGrowAlloc(ZLV_context *ctx, int32_t **p, uint64_t n) { allocIntArray(ctx, p, n); }
inline void zvGrowAlloc(ZLV_context *ctx, int64_t **p, uint64_t n) { allocLongArray(ctx, p, n); }
inline void zvGrowAlloc(ZLV_context *ctx, double **p, uint64_t n) { allocDoubleArray(ctx, p, n); }
inline void zvGrowFree(int32_t **p) { freeIntArray(p); }
inline void zvGrowFree(int64_t **p) { freeLongArray(p); }
inline void zvGrowFree(double **p) { freeDoubleArray(p); }

template <class T>
class ZvGrown {
public:
    ZvGrown() = default;
    ~ZvGrown() { zvGrowFree(&p_); }
    ZvGrown(const ZvGrown &) = delete;
    ZvGrown &operator=(const ZvGrown &) = delete;

    /* A zero-filled block of `count` entries (at least one) holding entries
     * [0, head) and [tailFrom, tailTo) of `from`, which may be NULL. */
    void build(ZLV_context *ctx, const T *from, int64_t count, int64_t head, int64_t tailFrom = 0,
               int64_t tailTo = 0)
    {
        zvGrowAlloc(ctx, &p_, static_cast<uint64_t>(std::max<int64_t>(count, 1)));
        if (from == nullptr) return;
        std::copy(from, from + std::min(head, count), p_);
        if (tailTo > tailFrom) std::copy(from + tailFrom, from + std::min(tailTo, count), p_ + tailFrom);
    }
    T *data() { return p_; }
    /* Replaces the live array; cannot fail. */
    void commit(T **live)
    {
        zvGrowFree(live);
        *live = p_;
        p_ = nullptr;
    }

private:
    T *p_ = nullptr;
};

#endif /* ZV_GROW_H */
