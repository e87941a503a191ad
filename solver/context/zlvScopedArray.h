/*
 * zlvScopedArray.h -- work arrays of the allocate-or-grow family (and
 * blocks of allocRecord) that are freed when their scope ends, also when a
 * failure unwinds through it.
 */
#ifndef ZLV_SCOPED_ARRAY_H
#define ZLV_SCOPED_ARRAY_H

#include <stdint.h>

#include "context/zlvMemory.h"

template <class T, void (*Free)(T **)>
struct ZlvScopedArray {
    T *p = nullptr;
    ZlvScopedArray() = default;
    ZlvScopedArray(const ZlvScopedArray &) = delete;
    ZlvScopedArray &operator=(const ZlvScopedArray &) = delete;
    ~ZlvScopedArray() { Free(&p); }
};
using ZlvScopedDoubles = ZlvScopedArray<double, freeDoubleArray>;
using ZlvScopedInts = ZlvScopedArray<int32_t, freeIntArray>;
using ZlvScopedLongs = ZlvScopedArray<int64_t, freeInt64Array>;
/* A block of allocRecord. */
template <class T>
using ZlvScopedRecord = ZlvScopedArray<T, freeRecord<T>>;

#endif /* ZLV_SCOPED_ARRAY_H */
