/*
 * zlvRecovery.h -- how a deep failure gets back to the public entry.
 *
 * A failure (out of memory, fatal linear-solver error, internal error) sets
 * the instance status and throws ZlvFailure. Every public entry runs its body
 * through zlvGuard(), which catches it (and std::bad_alloc), stores the
 * status, lets the lock guard release the instance mutex during unwinding
 * and returns the negative status. No exception ever crosses the C
 * interface. Inside an OpenMP parallel region, code must catch the failure,
 * record it, and rethrow it after the region (see ZlvParallelFailure).
 */
#ifndef ZLV_RECOVERY_H
#define ZLV_RECOVERY_H

#include <atomic>
#include <new>

#include "context/zlvContext.h"

struct ZlvFailure {
    int status;
};

/* Sets returnCode and throws; never returns. */
[[noreturn]] void zlvFail(ZLV_context *ctx, int status);

/* Holds the instance mutex for the lifetime of the guard. */
class ZlvLock {
public:
    explicit ZlvLock(ZLV_context *ctx) : ctx_(ctx) { pthread_mutex_lock(&ctx_->mutex); }
    ~ZlvLock() { if (ctx_) pthread_mutex_unlock(&ctx_->mutex); }
    void release() { if (ctx_) { pthread_mutex_unlock(&ctx_->mutex); ctx_ = nullptr; } }
    ZlvLock(const ZlvLock &) = delete;
    ZlvLock &operator=(const ZlvLock &) = delete;
private:
    ZLV_context *ctx_;
};

/* Runs body() as the armed part of a public entry and turns every failure
 * into its status. The body returns the entry's int result. */
template <class Body>
int zlvGuard(ZLV_context *ctx, Body &&body) noexcept
{
    ctx->recoveryDepth++;
    int rc;
    try {
        rc = body();
    } catch (const ZlvFailure &f) {
        rc = f.status;
        ctx->returnCode = rc;
    } catch (const std::bad_alloc &) {
        rc = ZLV_RC_OUT_OF_MEMORY;
        ctx->returnCode = rc;
        ctx->solveState = ZLV_STATE_FINISHED;
    } catch (...) {
        rc = ZLV_RC_INTERNAL_ERROR;
        ctx->returnCode = rc;
    }
    ctx->recoveryDepth--;
    return rc;
}

/* Runs body(); a failure that unwinds through it (out of memory) leaves the
 * instance dead before it travels on to the armed public entry. For stages
 * whose partial results would make the next call crash. */
template <class Body>
int zlvDeadOnFailure(ZLV_context *ctx, Body &&body)
{
    try {
        return body();
    } catch (...) {
        ctx->dead = 1;
        ctx->solveState = ZLV_STATE_FINISHED;
        throw;
    }
}

/* Collects a failure raised on a worker thread of a parallel region so that
 * the thread that armed the entry can rethrow it after the region. */
class ZlvParallelFailure {
public:
    void record(int status) { int expected = 0; status_.compare_exchange_strong(expected, status); }
    void capture() noexcept {
        try { throw; }
        catch (const ZlvFailure &f) { record(f.status); }
        catch (const std::bad_alloc &) { record(ZLV_RC_OUT_OF_MEMORY); }
        catch (...) { record(ZLV_RC_INTERNAL_ERROR); }
    }
    bool failed() const { return status_.load() != 0; }
    /* Rethrows on the calling thread when a worker failed. */
    void rethrow(ZLV_context *ctx) const { if (failed()) zlvFail(ctx, status_.load()); }
private:
    std::atomic<int> status_{0};
};

#endif /* ZLV_RECOVERY_H */
