/* zlvMemory.cpp -- typed allocate-or-grow helpers and the out-of-memory path. */
#include "context/zlvMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace {

// All allocation goes through growBlock, which callocs a null pointer and reallocs any other, so
// new blocks are zeroed but the added tail of a grown one is not. Failure frees the old block,
// marks the context finished and throws ZlvFailure, so callers never get a null array to test for.
// The typed forms carry the pointer through a void * and write it back even when a throw passes.
// The counter below is shared by all contexts and threads.
std::atomic<int64_t> failAfter{-1};

/* True when the test hook says this allocation must fail. */
bool hookSaysFail()
{
    // Starting from 2, two calls see 2 and 1 and succeed, the third sees 0 and fails, and the
    // stored -1 then turns the hook off. A lost exchange reloads n, so concurrent callers each
    // consume a different value.
    int64_t n = failAfter.load(std::memory_order_relaxed);
    while (n >= 0) {
        if (failAfter.compare_exchange_weak(n, n - 1)) return n == 0;
    }
    return false;
}

void outOfMemory(ZLV_context *ctx);

/* The one allocate-or-grow routine; the typed forms only fix the element size. */
void growBlock(ZLV_context *ctx, void **p, uint64_t count, size_t elemSize)
{
    // Tested by division because the product itself could wrap: with 8-byte elements and a 64-bit
    // size_t, a count of 2^61 would give 0 bytes. outOfMemory throws, so the multiplication below
    // sees only counts that fit.
    if (count != 0 && count > SIZE_MAX / elemSize) {
        if (*p) { std::free(*p); *p = nullptr; }
        outOfMemory(ctx);
    }
    size_t bytes = static_cast<size_t>(count) * elemSize;
    if (*p != nullptr) {
        // realloc with size 0 may free the block, so that call is never made.
        if (bytes == 0) return;
        void *q = hookSaysFail() ? nullptr : std::realloc(*p, bytes);
        if (q != nullptr) { *p = q; return; }
        // A failed realloc leaves the old block allocated, so it is released here; its contents
        // are lost to the caller.
        std::free(*p);
        *p = nullptr;
        outOfMemory(ctx);
    }
    // At least one byte is requested, so a zero count still yields a non-null pointer and null can
    // only mean failure.
    void *q = hookSaysFail() ? nullptr : std::calloc(bytes == 0 ? 1 : bytes, 1);
    *p = q;
    if (q != nullptr) return;
    outOfMemory(ctx);
}

void releaseBlock(void **p)
{
    if (*p != nullptr) { std::free(*p); *p = nullptr; }
}

[[noreturn]] void outOfMemoryNoReturn(ZLV_context *ctx)
{
    // Both fields are set here because zlvGuard stores only the return code when it catches a
    // ZlvFailure.
    ctx->returnCode = ZLV_RC_OUT_OF_MEMORY;
    ctx->solveState = ZLV_STATE_FINISHED;
    if (ctx->outlev > 0) {
        printMessage(ctx, "ERROR: Not enough memory.\n");
        if ((ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2) && ctx->kktServesAsAug == 0)
            printMessage(ctx, "HINT: Setting bar_linsys_storage=%d may use much less memory.\n", 1);
        // With hessoptInUse 2, algorithmInUse 3 suggests 4 or 6, while 1 in algorithmInUse and
        // algorithm suggests only 6.
        if (ctx->isLP == 0 && ctx->hessoptInUse >= 1 && ctx->hessoptInUse <= 3) {
            if (ctx->algorithmInUse == 2 || ctx->algorithmInUse == 3 || ctx->algorithm == 2 ||
                ctx->algorithm == 3)
                printMessage(ctx, "HINT: Setting hessopt=%d or hessopt=%d may use much less memory.\n", 4, 6);
            else
                printMessage(ctx, "HINT: Setting hessopt=%d may use much less memory.\n", 6);
        }
        if (ctx->linsolverInUse == 3 || ctx->linsolver == 3)
            printMessage(ctx, "HINT: Setting something other than linsolver=%d may use much less memory.\n", 3);
        if (ctx->cg_precond == 1)
            printMessage(ctx, "HINT: Setting cg_precond=%d may use much less memory.\n", 0);
        if (ctx->algorithmInUse == 1)
            printMessage(ctx, "HINT: Using algorithm=%d may use much less memory.\n", 2);
    }
    throw ZlvFailure{ZLV_RC_OUT_OF_MEMORY};
}

void outOfMemory(ZLV_context *ctx) { outOfMemoryNoReturn(ctx); }

template <class T>
void growTyped(ZLV_context *ctx, T **p, uint64_t count)
{
    void *v = *p;
    // growBlock may have freed the block and nulled v before throwing; without the copy in the
    // handler, *p would still point at freed memory.
    try {
        growBlock(ctx, &v, count, sizeof(T));
    } catch (...) {
        *p = static_cast<T *>(v);
        throw;
    }
    *p = static_cast<T *>(v);
}

template <class T>
void freeTyped(T **p)
{
    void *v = *p;
    releaseBlock(&v);
    *p = nullptr;
}

} // namespace

void allocIntArray(ZLV_context *ctx, int32_t **p, uint64_t count) { growTyped(ctx, p, count); }
void allocInt64Array(ZLV_context *ctx, int64_t **p, uint64_t count) { growTyped(ctx, p, count); }
void allocLongArray(ZLV_context *ctx, int64_t **p, uint64_t count) { growTyped(ctx, p, count); }
void allocWorkLongArray(ZLV_context *ctx, int64_t **p, uint64_t count) { growTyped(ctx, p, count); }
void allocLpLongArray(ZLV_context *ctx, int64_t **p, uint64_t count) { growTyped(ctx, p, count); }
void allocDoubleArray(ZLV_context *ctx, double **p, uint64_t count) { growTyped(ctx, p, count); }
void allocCharArray(ZLV_context *ctx, char **p, uint64_t count) { growTyped(ctx, p, count); }
void allocBytes(ZLV_context *ctx, void **p, uint64_t count) { growBlock(ctx, p, count, 1); }
void allocPairArray(ZLV_context *ctx, ZLV_pair **p, uint64_t count) { growTyped(ctx, p, count); }

void freeIntArray(int32_t **p) { freeTyped(p); }
void freeInt64Array(int64_t **p) { freeTyped(p); }
void freeLongArray(int64_t **p) { freeTyped(p); }
void freeWorkLongArray(int64_t **p) { freeTyped(p); }
void freeLpLongArray(int64_t **p) { freeTyped(p); }
void freeDoubleArray(double **p) { freeTyped(p); }
void freeCharArray(char **p) { freeTyped(p); }
void freeBytes(void **p) { releaseBlock(p); }
void freePairArray(ZLV_pair **p) { freeTyped(p); }

char *duplicateString(ZLV_context *ctx, const char *text)
{
    if (text == nullptr) return nullptr;
    size_t len = std::strlen(text);
    char *s = nullptr;
    // The extra element holds the terminator, which the memcpy copies too. The caller releases the
    // result with freeCharArray.
    allocCharArray(ctx, &s, static_cast<uint64_t>(len) + 1);
    std::memcpy(s, text, len + 1);
    return s;
}

void reportOutOfMemory(ZLV_context *ctx) { outOfMemoryNoReturn(ctx); }

// Unlike the out-of-memory path, this leaves solveState as it was and prints nothing.
void zlvFail(ZLV_context *ctx, int status)
{
    ctx->returnCode = status;
    throw ZlvFailure{status};
}

void zlvTestFailAllocationAfter(int64_t n) { failAfter.store(n); }
