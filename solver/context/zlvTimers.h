/* zlvTimers.h -- wall-clock and CPU timer slots, memory readers.
 *
 * The timer operations take the block, not the context (callers pass
 * ctx->timers). Slot numbers are not range-tested: 0..5 for CPU slots and
 * 0..49 for wall-clock slots. All times handed out are single-precision
 * seconds. */
#ifndef ZLV_TIMERS_H
#define ZLV_TIMERS_H

#include <stdint.h>

#define ZLV_NUM_CPU_TIMERS 6
#define ZLV_NUM_WALL_TIMERS 50

struct ZLV_time_stamp {
    int64_t sec;
    int64_t usec;
};

struct ZLV_timer_block {
    struct ZLV_time_stamp cpuStart[ZLV_NUM_CPU_TIMERS];
    struct ZLV_time_stamp wallStart[ZLV_NUM_WALL_TIMERS];
    float cpuTotal[ZLV_NUM_CPU_TIMERS];
    float wallTotal[ZLV_NUM_WALL_TIMERS];
};

void startTimer(struct ZLV_timer_block *block, int k);
void stopTimer(struct ZLV_timer_block *block, int k);
float elapsedRealTime(struct ZLV_timer_block *block, int k);
void startCpuTimer(struct ZLV_timer_block *block, int k);
void stopCpuTimer(struct ZLV_timer_block *block, int k);
float elapsedCpuTime(struct ZLV_timer_block *block, int k);

uint64_t peakMemoryBytes(void);
uint64_t residentMemoryBytes(void);
uint64_t peakMemoryMB(void);
uint64_t residentMemoryMB(void);

/* The arithmetic behind the operations above, kept separate so it can be
 * checked against fixed clock readings. */
float timeDifference(struct ZLV_time_stamp start, struct ZLV_time_stamp now);
struct ZLV_time_stamp cpuTimeFromUsage(int64_t userSec, int64_t userUsec, int64_t systemSec,
                                       int64_t systemUsec);
uint64_t residentMemoryBytesFrom(const char *statmPath);

#endif /* ZLV_TIMERS_H */
