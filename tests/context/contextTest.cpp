/* Instance creation, kinds, release, the entry check and out-of-memory recovery. */
#include <gtest/gtest.h>

#include <cstring>

#include "api/zlvContextLife.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "testSupport.h"

namespace {

// A trylock succeeds only when nobody holds the mutex, so calling this after an entry has returned
// shows whether that entry released its lock. The mutex is unlocked again at once, so the probe
// leaves it as it found it.
bool mutexIsFree(ZLV_context *ctx)
{
    if (pthread_mutex_trylock(&ctx->mutex) != 0) return false;
    pthread_mutex_unlock(&ctx->mutex);
    return true;
}

} // namespace

TEST(Context, NewInstanceHeaderAndDefaults)
{
    ZLV_context *ctx = ZLV_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->magic, ZLV_CONTEXT_MAGIC);
    EXPECT_EQ(ctx->isNewApiCreate, 1);
    // The kind flags are summed so that one comparison covers them all: any flag left at 1 would
    // make the total nonzero.
    EXPECT_EQ(ctx->isMipNodeSolve + ctx->isMsSolve + ctx->isMaSolve + ctx->isTunerSolve +
                  ctx->isQpSubSolve + ctx->isMipModelSolve + ctx->isNcvxInitSolve,
              0);
    EXPECT_DOUBLE_EQ(ctx->stepRadius, 10.0);
    EXPECT_EQ(ctx->solveState, 0);
    EXPECT_NE(ctx->timers, nullptr);
    EXPECT_DOUBLE_EQ(ctx->feastolabs, 1e-3);
    EXPECT_EQ(ZLV_free(&ctx), 0);
    // ZLV_free takes the address of the handle and sets the handle to NULL, so the caller keeps no
    // dangling pointer.
    EXPECT_EQ(ctx, nullptr);
}

TEST(Context, ChildKindsSetOneFlagAndTheirTolerance)
{
    // The flag is a pointer to member, which lets one loop look at a different field for each
    // kind. A null flag marks a kind that must set none of them.
    struct Case { int kind; int32_t ZLV_context::*flag; double feastolabs; };
    // Kinds 1 to 7 each own one flag, and 0 and 8 sit just outside that range and must act as
    // plain instances. Only kind 1 expects the tighter tolerance of 1e-6.
    const Case cases[] = {
        {1, &ZLV_context::isMipNodeSolve, 1e-6}, {2, &ZLV_context::isMsSolve, 1e-3},
        {3, &ZLV_context::isMaSolve, 1e-3},      {4, &ZLV_context::isTunerSolve, 1e-3},
        {5, &ZLV_context::isQpSubSolve, 1e-3},   {6, &ZLV_context::isMipModelSolve, 1e-3},
        {7, &ZLV_context::isNcvxInitSolve, 1e-3}, {0, nullptr, 1e-3}, {8, nullptr, 1e-3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ZLV_context *ctx = createSubContext(nullptr, nullptr, c.kind);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->isNewApiCreate, 0);
        int flags = ctx->isMipNodeSolve + ctx->isMsSolve + ctx->isMaSolve + ctx->isTunerSolve +
                    ctx->isQpSubSolve + ctx->isMipModelSolve + ctx->isNcvxInitSolve;
        // A total of 1 together with the named flag being 1 (tested next) means that the other
        // flags are 0. The total alone would also accept the wrong flag.
        EXPECT_EQ(flags, c.flag ? 1 : 0);
        if (c.flag) {
            EXPECT_EQ(ctx->*c.flag, 1);
        }
        EXPECT_DOUBLE_EQ(ctx->feastolabs, c.feastolabs);
        EXPECT_DOUBLE_EQ(ctx->stepRadius, 10.0);
        EXPECT_EQ(ZLV_free(&ctx), 0);
    }
}

TEST(Context, NewPutsKeepsUserDataAndNullCallbackWorks)
{
    int marker = 7;
    // The address of a local serves as user data because only its identity matters: the same
    // pointer must come back. A null callback is accepted and still yields a usable instance.
    ZLV_context *ctx = ZLV_new_puts(nullptr, &marker);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->putsCallback, nullptr);
    EXPECT_EQ(ctx->userParams, &marker);
    EXPECT_EQ(ZLV_free(&ctx), 0);
}

TEST(Context, FreeRefusesBadHandles)
{
    // Both streams are captured because the choice of stream is part of the check. The two refused
    // calls return the same code, but together they may print one line, on stdout, and nothing on
    // stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZLV_free(nullptr), ZLV_RC_BAD_CONTEXT);
    ZLV_context *none = nullptr;
    EXPECT_EQ(ZLV_free(&none), ZLV_RC_BAD_CONTEXT);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "WARNING: ZV_free()/ZLV_free() was passed a NULL handle (pointer to pointer).\n");
    EXPECT_EQ(err, "");

    /* A record whose magic number was overwritten is refused loudly and left alone. */
    ZLV_context *ctx = ZLV_new();
    ASSERT_NE(ctx, nullptr);
    // Any value other than ZLV_CONTEXT_MAGIC would do here. The refused release must leave both
    // the record and the handle alone, since the test then restores the number and releases the
    // same instance properly.
    ctx->magic = 0x1234;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZLV_free(&ctx), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: ZLV_free() passed zelvio context pointer with bad magic number.\n");
    ASSERT_NE(ctx, nullptr);
    ctx->magic = ZLV_CONTEXT_MAGIC;
    EXPECT_EQ(ZLV_free(&ctx), 0);
    /* Releasing the same (now NULL) handle again is silent. */
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZLV_free(&ctx), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Context, CheckContextMessages)
{
    // The two calls differ only in the second argument. Both must return 1, yet the exact
    // comparison below allows a single message for the pair.
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkContext(nullptr, 0, "ZLV_solve"), 1);
    EXPECT_EQ(checkContext(nullptr, 1, "ZLV_solve"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: ZLV_solve() passed NULL for zelvio context pointer.\n");

    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(checkContext(ctx, 0, "ZLV_get_int_param"), 0);
    EXPECT_EQ(out.text, "");
    // With the default debug level the check above printed nothing. At level 2 it announces the
    // entry, and the status in that line is solveState, hence the 4.
    ctx->debug = 2;
    ctx->solveState = 4;
    EXPECT_EQ(checkContext(ctx, 0, "ZLV_get_int_param"), 0);
    EXPECT_EQ(out.text, "--- Debug: entered ZLV_get_int_param, status=4\n");
    ZLV_free(&ctx);
}

TEST(Context, ChecksumWatchesForCorruptionDuringSolve)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    ctx->debug = 2;
    ctx->solving = 1;
    /* Nothing stored yet: no comparison. */
    checkContext(ctx, 0, "f");
    EXPECT_EQ(out.text.find("corrupted"), std::string::npos);

    // The sum is bounded to -255..255, so it can well be 0, and 0 in the checksum field means that
    // nothing is stored.
    int32_t sum = computeContextChecksum(ctx);
    EXPECT_GT(sum, -256);
    EXPECT_LT(sum, 256);
    // A sum of 0 is replaced by 1 so that the corruption check further down has something to
    // compare with. That 1 would not match the real sum, so the test for an undamaged record runs
    // only when the sum was nonzero.
    ctx->checksum = sum == 0 ? 1 : sum; /* make sure a value is stored */
    if (sum != 0) {
        checkContext(ctx, 0, "f");
        EXPECT_EQ(out.text.find("corrupted"), std::string::npos);
    }
    /* A stray write into the record changes the sum. */
    ctx->app_n += 3;
    // At debug level 2 every check also logs its entry line, so the text is cleared first and then
    // searched for the warning rather than compared whole.
    out.text.clear();
    // A mismatch is only reported: the check still returns 0 and the entry would carry on.
    EXPECT_EQ(checkContext(ctx, 0, "f"), 0);
    EXPECT_NE(out.text.find("---   WARNING: ZLV_context corrupted by application!\n"), std::string::npos);
    // The stray write is undone so that the release sees the true size again.
    ctx->app_n -= 3;
    ctx->solving = 0;
    ZLV_free(&ctx);
}

TEST(Context, ChecksumIgnoresMutexAndDefinedForInfiniteBounds)
{
    ZLV_context *ctx = ZLV_new();
    // Bounds of 1e300 fit no integer type, and converting such a value to an integer is undefined
    // in C++. The checksum must still give a repeatable value for them.
    double lo[3] = {-1e300, 1e300, -2.5};
    ctx->pre_n = 3;
    ctx->pre_xLoBnds = lo;
    int32_t before = computeContextChecksum(ctx);
    // Locking changes the bytes of the mutex inside the record. The sum must stay the same, or an
    // entry holding the lock would look like corruption.
    pthread_mutex_lock(&ctx->mutex);
    EXPECT_EQ(computeContextChecksum(ctx), before);
    pthread_mutex_unlock(&ctx->mutex);
    // The bounds live on this test's stack, so they are detached before the release, which must
    // not find a pointer to memory the instance does not own.
    ctx->pre_xLoBnds = nullptr;
    ctx->pre_n = 0;
    ZLV_free(&ctx);
}

TEST(Context, ResetSolveStateClearsOnlyThePerSolveArea)
{
    ZLV_context *ctx = ZLV_new();
    // All four fields get nonzero values, so the test can tell those that are cleared (returnCode,
    // solveState) from those that must survive (numIters, checksum).
    ctx->returnCode = -401;
    ctx->solveState = 5;
    ctx->numIters = 12;
    ctx->checksum = 9;
    resetSolveState(ctx);
    EXPECT_EQ(ctx->returnCode, 0);
    EXPECT_EQ(ctx->solveState, 0);
    EXPECT_EQ(ctx->numIters, 12);
    EXPECT_EQ(ctx->checksum, 9);
    setRestartMode(ctx, 2);
    EXPECT_EQ(ctx->firstSolveState, 2);
    EXPECT_TRUE(mutexIsFree(ctx));
    ZLV_free(&ctx);
}

TEST(Memory, GrowKeepsContentsAndFreeLeavesNull)
{
    ZLV_context *ctx = ZLV_new();
    double *d = nullptr;
    allocDoubleArray(ctx, &d, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], 0.0);
    // The values 1.5 to 4.5 are all nonzero, so after growing to 6 entries a fresh zeroed block
    // cannot pass for the kept contents.
    for (int i = 0; i < 4; ++i) d[i] = i + 1.5;
    allocDoubleArray(ctx, &d, 6);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], i + 1.5);
    int32_t *k = nullptr;
    allocIntArray(ctx, &k, 3);
    k[2] = 42;
    int32_t *before = k;
    // A count of 0 neither frees nor moves the block: the pointer and its contents stay as they
    // were.
    allocIntArray(ctx, &k, 0);
    EXPECT_EQ(k, before);
    EXPECT_EQ(k[2], 42);
    freeIntArray(&k);
    EXPECT_EQ(k, nullptr);
    // Freeing a pointer that is already NULL is allowed, so cleanup code may run twice.
    freeIntArray(&k);
    freeDoubleArray(&d);
    EXPECT_EQ(d, nullptr);
    char *s = duplicateString(ctx, "abc");
    EXPECT_STREQ(s, "abc");
    freeCharArray(&s);
    ZLV_free(&ctx);
}

/* A public entry in miniature: check, guard, lock, allocate. */
static int entryThatAllocates(ZLV_context *ctx, int arrays, uint64_t count)
{
    // The check must come first, because the guard and the lock both work on the instance.
    if (checkContext(ctx, 0, "entryThatAllocates")) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&] {
        // The lock lives inside the guarded body, so a failed allocation has to release it on the
        // way out to the guard. The caller confirms this with mutexIsFree.
        ZlvLock lock(ctx);
        for (int i = 0; i < arrays; ++i) {
            double *p = nullptr;
            allocDoubleArray(ctx, &p, count);
            freeDoubleArray(&p);
        }
        return 0;
    });
}

TEST(Memory, OutOfMemoryReturnsToTheEntryAtAnyDepth)
{
    // The depth is the number of allocations that succeed before one fails: 0 fails the first, 3
    // the fourth. Five arrays are therefore enough to reach the failure each time.
    for (int depth : {0, 1, 3}) {
        SCOPED_TRACE(depth);
        CapturedOutput out;
        ZLV_context *ctx = newCapturingContext(&out);
        zlvTestFailAllocationAfter(depth);
        EXPECT_EQ(entryThatAllocates(ctx, 5, 10), ZLV_RC_OUT_OF_MEMORY);
        // The failure switch takes no instance, so it must be turned off with -1 before anything
        // else allocates.
        zlvTestFailAllocationAfter(-1);
        EXPECT_EQ(ctx->returnCode, ZLV_RC_OUT_OF_MEMORY);
        EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
        // Only the first message is compared, since memory hints may follow it.
        EXPECT_EQ(out.messages.at(0), "ERROR: Not enough memory.\n");
        EXPECT_TRUE(mutexIsFree(ctx));
        /* The instance keeps working. */
        EXPECT_EQ(entryThatAllocates(ctx, 2, 10), 0);
        ZLV_free(&ctx);
    }
}

TEST(Memory, ImpossibleCountFailsAsOutOfMemoryAndGrowFailureFreesOld)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    /* A negative size widened to an unsigned count. */
    EXPECT_EQ(entryThatAllocates(ctx, 1, static_cast<uint64_t>(int64_t{-1})), ZLV_RC_OUT_OF_MEMORY);

    // The pointer is declared outside the guarded body so that its state can be inspected after
    // the failure.
    double *held = nullptr;
    int rc = zlvGuard(ctx, [&] {
        allocDoubleArray(ctx, &held, 8);
        // Arming the failure between the two calls lets the 8 entries succeed and makes the growth
        // to 16 fail.
        zlvTestFailAllocationAfter(0);
        allocDoubleArray(ctx, &held, 16);
        return 0;
    });
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
    // A failed growth frees the old block and clears the pointer, so the contents are lost and the
    // caller has nothing left to free.
    EXPECT_EQ(held, nullptr);
    ZLV_free(&ctx);
}

TEST(Memory, HintsFollowTheSolveChoices)
{
    struct Case {
        int algorithmInUse, kktServesAsAug, isLP, hessoptInUse, algorithm, linsolver, cgPrecond, outlev;
        std::vector<std::string> lines;
    };
    // The first two rows show which settings bring which hint, for instance linsolver 3 and
    // cg_precond 1 in the second. The third row leaves no hint to give, and the last, with outlev
    // 0, prints not even the error.
    const Case cases[] = {
        {1, 0, 0, 1, 0, 0, 0, 2,
         {"ERROR: Not enough memory.\n", "HINT: Setting bar_linsys_storage=1 may use much less memory.\n",
          "HINT: Setting hessopt=6 may use much less memory.\n",
          "HINT: Using algorithm=2 may use much less memory.\n"}},
        {3, 0, 0, 2, 0, 3, 1, 2,
         {"ERROR: Not enough memory.\n", "HINT: Setting hessopt=4 or hessopt=6 may use much less memory.\n",
          "HINT: Setting something other than linsolver=3 may use much less memory.\n",
          "HINT: Setting cg_precond=0 may use much less memory.\n"}},
        {2, 1, 1, 1, 0, 0, 0, 2, {"ERROR: Not enough memory.\n"}},
        {1, 0, 0, 1, 0, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        CapturedOutput out;
        ZLV_context *ctx = newCapturingContext(&out);
        ctx->algorithmInUse = c.algorithmInUse;
        ctx->kktServesAsAug = c.kktServesAsAug;
        ctx->isLP = c.isLP;
        ctx->hessoptInUse = c.hessoptInUse;
        ctx->algorithm = c.algorithm;
        ctx->linsolver = c.linsolver;
        ctx->cg_precond = c.cgPrecond;
        ctx->outlev = c.outlev;
        // The return type is spelled out because the body has no return statement:
        // reportOutOfMemory does not come back, and the guard supplies the result.
        int rc = zlvGuard(ctx, [&]() -> int { reportOutOfMemory(ctx); });
        EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
        EXPECT_EQ(out.messages, c.lines);
        ZLV_free(&ctx);
    }
}
