/* zlvCheck.cpp -- entry check and context checksum. */
#include "context/zlvCheck.h"

#include <cstddef>
#include <cstdio>

#include "context/zlvOutput.h"

namespace {

/* Remainder with the sign of the dividend, as C's % gives it. */
inline int32_t fold(int32_t s) { return s % 65536; }

/* Truncation toward zero that stays defined for huge, infinite and NaN
 * entries (an infinite bound is common in pre_xLoBnds). */
inline int32_t truncated(double v)
{
    // NaN is the only value unequal to itself. The range tests must also come before the cast,
    // which is undefined for values that do not fit; 2.9 gives 2 and -2.9 gives -2.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

/* Adds without signed overflow: the running sum is below 65536 in size. */
inline int32_t addFolded(int32_t s, int32_t v)
{
    // The sum is formed in 64 bits: 65000 + 1000 = 66000 folds to 464.
    return fold(static_cast<int32_t>((static_cast<int64_t>(s) + v) % 65536));
}

} // namespace

// Sums the record's bytes as signed values, then the entries of two arrays, of which the record
// itself holds only the pointers. The result lies between -255 and 255.
int32_t computeContextChecksum(const ZLV_context *ctx)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(ctx);
    const size_t mutexBegin = offsetof(ZLV_context, mutex);
    const size_t mutexEnd = mutexBegin + sizeof(ctx->mutex);
    const size_t sumBegin = offsetof(ZLV_context, checksum);
    const size_t sumEnd = sumBegin + sizeof(ctx->checksum);
    int32_t s = 0;
    for (size_t i = 0; i < sizeof(ZLV_context); ++i) {
        // Locking changes the mutex bytes, and storing the sum would change the next sum, so both
        // fields are left out.
        if ((i >= mutexBegin && i < mutexEnd) || (i >= sumBegin && i < sumEnd)) continue;
        s = fold(s + static_cast<int32_t>(static_cast<signed char>(bytes[i])));
    }
    if (ctx->pre_xLoBnds != nullptr) {
        for (int32_t i = 0; i < ctx->pre_n; ++i) s = addFolded(s, truncated(ctx->pre_xLoBnds[i]));
    }
    if (ctx->barPrimalWork != nullptr) {
        for (int32_t i = 0; i < ctx->barNumPrimal; ++i) s = addFolded(s, truncated(ctx->barPrimalWork[i]));
    }
    return s % 256;
}

int refuseWhileSolving(ZLV_context *ctx, const char *functionName)
{
    if (ctx->solving != 1) return 0;
    printMessage(ctx, "ERROR: Cannot call %s while solving.\n", functionName);
    return ZLV_RC_BAD_CALL;
}

int checkContext(ZLV_context *ctx, int quiet, const char *functionName)
{
    if (ctx == nullptr) {
        if (!quiet) fprintf(stderr, "Fatal: %s() passed NULL for zelvio context pointer.\n", functionName);
        return 1;
    }
    // Printed even when quiet is set, and to stderr, because printMessage would need a valid
    // context.
    if (ctx->magic != ZLV_CONTEXT_MAGIC) {
        fprintf(stderr, "Fatal: %s() passed zelvio context pointer with bad magic number.\n", functionName);
        return 1;
    }
    if (ctx->debug == 2) {
        printMessage(ctx, "--- Debug: entered %s, status=%d\n", functionName, ctx->solveState);
        // A stored checksum of 0 skips the comparison. A mismatch only warns; the call still
        // returns 0.
        if (ctx->solving == 1 && ctx->checksum != 0 && ctx->checksum != computeContextChecksum(ctx))
            printMessage(ctx, "---   WARNING: ZLV_context corrupted by application!\n");
    }
    return 0;
}
