/*
 * zlvMemory.h -- typed allocate-or-grow helpers and their free partners.
 *
 * allocX(ctx, &p, count): when p is NULL, allocate count zeroed elements;
 * otherwise grow or shrink p to count elements keeping the contents (a count
 * of 0 leaves an existing array alone). On failure the instance status
 * becomes -503, the out-of-memory message with its hints is printed, and the
 * failure returns to the armed public entry (zlvRecovery.h).
 * freeX(&p) frees a non-NULL p and leaves NULL behind.
 */
#ifndef ZLV_MEMORY_H
#define ZLV_MEMORY_H

#include <stdint.h>

#include "context/zlvContext.h"

struct ZLV_pair { int64_t first; int64_t second; };

void allocIntArray(ZLV_context *ctx, int32_t **p, uint64_t count);
void allocInt64Array(ZLV_context *ctx, int64_t **p, uint64_t count);
void allocLongArray(ZLV_context *ctx, int64_t **p, uint64_t count);
void allocWorkLongArray(ZLV_context *ctx, int64_t **p, uint64_t count);
void allocLpLongArray(ZLV_context *ctx, int64_t **p, uint64_t count);
void allocDoubleArray(ZLV_context *ctx, double **p, uint64_t count);
void allocCharArray(ZLV_context *ctx, char **p, uint64_t count);
void allocBytes(ZLV_context *ctx, void **p, uint64_t count);
void allocPairArray(ZLV_context *ctx, ZLV_pair **p, uint64_t count);

void freeIntArray(int32_t **p);
void freeInt64Array(int64_t **p);
void freeLongArray(int64_t **p);
void freeWorkLongArray(int64_t **p);
void freeLpLongArray(int64_t **p);
void freeDoubleArray(double **p);
void freeCharArray(char **p);
void freeBytes(void **p);
void freePairArray(ZLV_pair **p);

/* Typed convenience for records and pointer arrays held in allocBytes blocks. */
template <class T>
inline void allocRecord(ZLV_context *ctx, T **p, uint64_t count = 1)
{
    void *v = *p;
    uint64_t bytes = (count > UINT64_MAX / sizeof(T)) ? UINT64_MAX : count * sizeof(T);
    /* A failed grow frees the old block: the caller's pointer must learn it
     * before the failure travels on, or it would dangle. */
    try {
        allocBytes(ctx, &v, bytes);
    } catch (...) {
        *p = static_cast<T *>(v);
        throw;
    }
    *p = static_cast<T *>(v);
}
template <class T>
inline void freeRecord(T **p)
{
    void *v = *p;
    freeBytes(&v);
    *p = nullptr;
}

/* Duplicates a text into an instance-owned string (NULL stays NULL). */
char *duplicateString(ZLV_context *ctx, const char *text);

/* The out-of-memory failure path for failures detected elsewhere; never returns. */
[[noreturn]] void reportOutOfMemory(ZLV_context *ctx);

/* Test hook: make the allocation after `n` further successful ones fail
 * (n < 0 switches the hook off). Process-wide; for tests only. */
void zlvTestFailAllocationAfter(int64_t n);

#endif /* ZLV_MEMORY_H */
