/* zlvTimers.cpp -- wall-clock and CPU timer slots, memory readers.
 *
 * Times are kept as (seconds, microseconds) pairs and handed out in single
 * precision; the rounding steps below are deliberate, so that totals and
 * limits compare the same way everywhere they are read. */
#include "context/zlvTimers.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Each timer slot pairs a start stamp with a running float total. Starting overwrites the stamp,
// stopping adds the time since it to the total, and the elapsed readers change neither. A stop
// keeps the stamp, so a slot must be started again before its next stop or the earlier stretch is
// counted twice. The memory readers share no state with the timers.
ZLV_time_stamp wallNow()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return ZLV_time_stamp{static_cast<int64_t>(tv.tv_sec), static_cast<int64_t>(tv.tv_usec)};
}

// RUSAGE_SELF covers all threads of the process, so CPU time can run ahead of wall time.
ZLV_time_stamp cpuNow()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return cpuTimeFromUsage(usage.ru_utime.tv_sec, usage.ru_utime.tv_usec, usage.ru_stime.tv_sec,
                            usage.ru_stime.tv_usec);
}

} // namespace

float timeDifference(ZLV_time_stamp start, ZLV_time_stamp now)
{
    int64_t ds = now.sec - start.sec;
    int64_t du = now.usec - start.usec;
    // Borrows a second when the microseconds go backwards: 1.9 s to 3.2 s gives 2 and -700000,
    // which becomes 1 and 300000.
    if (now.usec < start.usec) {
        ds -= 1;
        du += 1000000;
    }
    // Microseconds up to one million are exact in a float; whole seconds can lose precision above
    // 16777216.
    const double seconds = static_cast<double>(static_cast<float>(ds));
    const double micros = static_cast<double>(static_cast<float>(du));
    return static_cast<float>(seconds + micros * 1e-6);
}

ZLV_time_stamp cpuTimeFromUsage(int64_t userSec, int64_t userUsec, int64_t systemSec, int64_t systemUsec)
{
    // Two parts below one second need at most one carry: 700000 + 600000 becomes one more second
    // and 300000. A sum of exactly 1000000 stays, and timeDifference still counts it as a full
    // second.
    ZLV_time_stamp t{userSec + systemSec, userUsec + systemUsec};
    /* Only a sum strictly above one second is carried. */
    if (t.usec > 1000000) {
        t.sec += 1;
        t.usec -= 1000000;
    }
    return t;
}

void startTimer(ZLV_timer_block *block, int k) { block->wallStart[k] = wallNow(); }

void stopTimer(ZLV_timer_block *block, int k)
{
    const float elapsed = timeDifference(block->wallStart[k], wallNow());
    // Nothing here clears the total, so it must be zero before the first stop.
    block->wallTotal[k] = elapsed + block->wallTotal[k];
}

float elapsedRealTime(ZLV_timer_block *block, int k) { return timeDifference(block->wallStart[k], wallNow()); }

void startCpuTimer(ZLV_timer_block *block, int k) { block->cpuStart[k] = cpuNow(); }

void stopCpuTimer(ZLV_timer_block *block, int k)
{
    const float elapsed = timeDifference(block->cpuStart[k], cpuNow());
    block->cpuTotal[k] = elapsed + block->cpuTotal[k];
}

float elapsedCpuTime(ZLV_timer_block *block, int k) { return timeDifference(block->cpuStart[k], cpuNow()); }

uint64_t peakMemoryBytes(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in units of 1024 bytes.
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024u;
}

uint64_t residentMemoryBytesFrom(const char *statmPath)
{
    FILE *file = fopen(statmPath, "r");
    if (file == nullptr) return 0;
    long pages = 0;
    // The first field, total program size, is skipped and not counted by fscanf, so success
    // returns 1.
    const int read = fscanf(file, "%*s%ld", &pages);
    fclose(file);
    if (read != 1) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t residentMemoryBytes(void) { return residentMemoryBytesFrom("/proc/self/statm"); }

// A megabyte is 1000000 bytes here and the fraction is dropped: 2048000 bytes give 2.
uint64_t peakMemoryMB(void) { return static_cast<uint64_t>(static_cast<double>(peakMemoryBytes()) / 1000000.0); }

uint64_t residentMemoryMB(void)
{
    return static_cast<uint64_t>(static_cast<double>(residentMemoryBytes()) / 1000000.0);
}
