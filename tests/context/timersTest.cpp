/* Timer slots and memory readers. No test here depends on how long anything
 * takes: clock readings are bracketed by readings taken in the test. */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

#include "context/zlvTimers.h"
#include "testSupport.h"

namespace {

ZLV_time_stamp wallReading()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return {tv.tv_sec, tv.tv_usec};
}

ZLV_time_stamp cpuReading()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return cpuTimeFromUsage(usage.ru_utime.tv_sec, usage.ru_utime.tv_usec, usage.ru_stime.tv_sec,
                            usage.ru_stime.tv_usec);
}

/* The elapsed time written out independently: borrow, each part to single
 * precision, the sum in double, the result rounded to single precision. */
float expectedElapsed(ZLV_time_stamp start, ZLV_time_stamp now)
{
    long long ds = now.sec - start.sec, du = now.usec - start.usec;
    if (du < 0) {
        ds -= 1;
        du += 1000000;
    }
    volatile float fs = static_cast<float>(ds), fu = static_cast<float>(du);
    return static_cast<float>(static_cast<double>(fs) + static_cast<double>(fu) * 1e-6);
}

} // namespace

TEST(Timers, DifferenceBorrowsAndRoundsToSinglePrecision)
{
    struct {
        ZLV_time_stamp start, now;
        float expected;
    } cases[] = {
        {{5, 900000}, {7, 100000}, 1.2f},                       /* borrow: 1 s and 200,000 us */
        {{5, 100000}, {7, 900000}, 2.8f},
        {{0, 0}, {3, 999999}, static_cast<float>(3.999999)},
        {{10, 0}, {10, 0}, 0.0f},
        {{0, 0}, {20000001, 0}, 20000000.0f},                   /* whole seconds lost beyond 2^24 */
        {{0, 0}, {1700000000, 123456}, 1700000000.0f},          /* a slot never started */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.now.sec) + "." + std::to_string(c.now.usec));
        EXPECT_EQ(timeDifference(c.start, c.now), c.expected);
        EXPECT_EQ(timeDifference(c.start, c.now), expectedElapsed(c.start, c.now));
    }
}

TEST(Timers, CpuUsageCarriesOnlyAboveOneSecond)
{
    ZLV_time_stamp carried = cpuTimeFromUsage(1, 700000, 2, 800000); /* 1,500,000 us */
    EXPECT_EQ(carried.sec, 4);
    EXPECT_EQ(carried.usec, 500000);
    ZLV_time_stamp exact = cpuTimeFromUsage(1, 400000, 2, 600000); /* exactly 1,000,000 us */
    EXPECT_EQ(exact.sec, 3);
    EXPECT_EQ(exact.usec, 1000000);
    ZLV_time_stamp small = cpuTimeFromUsage(0, 10, 0, 20);
    EXPECT_EQ(small.sec, 0);
    EXPECT_EQ(small.usec, 30);
}

TEST(Timers, WallSlotsMeasureFromTheirStoredStart)
{
    ZLV_timer_block block = {};
    const int k = 17;
    block.wallStart[k] = {wallReading().sec - 100, 999999};
    block.wallTotal[k] = 0.25f;

    const ZLV_time_stamp before = wallReading();
    const float elapsed = elapsedRealTime(&block, k);
    stopTimer(&block, k);
    const float first = block.wallTotal[k];
    stopTimer(&block, k); /* a second stop adds the time since the start again */
    const ZLV_time_stamp after = wallReading();

    const float lo = expectedElapsed(block.wallStart[k], before);
    const float hi = expectedElapsed(block.wallStart[k], after);
    EXPECT_GE(elapsed, lo);
    EXPECT_LE(elapsed, hi);
    EXPECT_GE(first, lo + 0.25f);
    EXPECT_LE(first, hi + 0.25f);
    EXPECT_GE(block.wallTotal[k], first + lo);
    EXPECT_LE(block.wallTotal[k], first + hi);
    EXPECT_EQ(block.wallStart[k].usec, 999999); /* stopping leaves the start alone */

    /* A slot never started measures the whole time of day. */
    const float all = elapsedRealTime(&block, 3);
    EXPECT_GE(all, expectedElapsed({0, 0}, before));
    EXPECT_LE(all, expectedElapsed({0, 0}, wallReading()));

    /* Starting stores a reading between two of ours; other slots stay zero. */
    const ZLV_time_stamp s0 = wallReading();
    startTimer(&block, 49);
    const ZLV_time_stamp s1 = wallReading();
    const double t = block.wallStart[49].sec + block.wallStart[49].usec * 1e-6;
    EXPECT_GE(t, s0.sec + s0.usec * 1e-6);
    EXPECT_LE(t, s1.sec + s1.usec * 1e-6);
    EXPECT_EQ(block.wallStart[48].sec, 0);
    EXPECT_EQ(block.wallTotal[48], 0.0f);
}

TEST(Timers, CpuSlotsMeasureFromTheirStoredStart)
{
    ZLV_timer_block block = {};
    const int k = 4;
    startCpuTimer(&block, k);
    const ZLV_time_stamp stored = block.cpuStart[k];
    const ZLV_time_stamp now = cpuReading();
    EXPECT_LE(stored.sec * 1000000 + stored.usec, now.sec * 1000000 + now.usec);

    /* Pretend the slot started 2.5 s of CPU time before now. */
    block.cpuStart[k] = {stored.sec - 3, stored.usec};
    block.cpuStart[k].usec += 500000;
    block.cpuTotal[k] = 1.0f;
    const ZLV_time_stamp before = cpuReading();
    const float elapsed = elapsedCpuTime(&block, k);
    stopCpuTimer(&block, k);
    const ZLV_time_stamp after = cpuReading();
    const float lo = expectedElapsed(block.cpuStart[k], before);
    const float hi = expectedElapsed(block.cpuStart[k], after);
    EXPECT_GE(lo, 2.5f);
    EXPECT_GE(elapsed, lo);
    EXPECT_LE(elapsed, hi);
    EXPECT_GE(block.cpuTotal[k], lo + 1.0f);
    EXPECT_LE(block.cpuTotal[k], hi + 1.0f);
}

TEST(Timers, MemoryReaders)
{
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t resident = residentMemoryBytes();
    const uint64_t peak = peakMemoryBytes();
    EXPECT_GT(resident, 0u);
    EXPECT_EQ(resident % page, 0u);
    EXPECT_GT(peak, 0u);
    EXPECT_EQ(peak % 1024, 0u);

    const uint64_t peakMB = peakMemoryMB();
    EXPECT_GE(peakMB, peak / 1000000);
    EXPECT_LE(peakMB, peakMemoryBytes() / 1000000);
    /* The resident size moves a little between readings; the unit must be 10^6 bytes. */
    EXPECT_NEAR(static_cast<double>(residentMemoryMB()), static_cast<double>(resident) / 1e6, 1.0);

    TempDir dir;
    struct {
        const char *contents; /* nullptr: no file */
        uint64_t expected;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"1234\n", 0},
        {"1234 7 3 1 0 5 0\n", 7 * page},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents ? c.contents : "(missing)");
        const std::string path = dir.file("statm");
        std::remove(path.c_str());
        if (c.contents) {
            FILE *f = fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(c.contents, f);
            fclose(f);
        }
        EXPECT_EQ(residentMemoryBytesFrom(path.c_str()), c.expected);
    }
}
