/*
 * zlvThreads.h -- processor description, thread set-up before a solve, and
 * the fatal exits of the linear-system layers.
 */
#ifndef ZLV_THREADS_H
#define ZLV_THREADS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* The processor record of one instance (ctx->cpuInfo). */
struct ZLV_cpu_info {
    char vendor[100];
    char model[100];
    int32_t mklBranch;      /* automatic reproducibility branch, capped at 10 */
    int32_t numProcessors;
    int32_t isIntel;
    int32_t isAMD;
    int32_t hyperThreaded;
    int32_t sse;
    int32_t sse2;
    int32_t sse3;
    int32_t sse41;
    int32_t sse42;
    int32_t avx;
    int32_t avx2;
};

/* Runs CPUID for (leaf, subleaf); all four words are 0 for a leaf the
 * processor does not have. */
void queryProcessor(ZLV_context *ctx, uint32_t leaf, uint32_t subleaf, uint32_t *eax,
                    uint32_t *ebx, uint32_t *ecx, uint32_t *edx);
/* Fills `record` from CPUID and the run time; returns the processor count. */
int fillProcessorInfo(ZLV_context *ctx, struct ZLV_cpu_info *record);
void printProcessorInfo(ZLV_context *ctx);
int isIntelProcessor(void);
int isAmdProcessor(void);

/* Thread set-up for the loaded problem; `done` is &ctx->threadsInitialized. */
void initThreading(ZLV_context *ctx, int32_t *done);
/* Size of an OpenMP team formed with the current settings, at least 1. */
int getNumThreads(void);
/* 1 when the instance can evaluate through its callbacks, else 0. */
int hasEvalCallbacks(ZLV_context *ctx);

/* Fatal exits: both end the solve through the armed public entry. */
[[noreturn]] void abortOnLinsysCallback(ZLV_context *ctx, int linsysID);
void checkPardisoError(ZLV_context *ctx, int error);

/* 1 when none of values[0..n-1] is below values[0] (also for n < 1). */
int noneBelowFirst(int n, const int64_t *values);
/* Largest |x[i]| over i < n; 0 when n < 1. */
double maxAbsEntry(ZLV_context *ctx, int n, const double *x);

#endif /* ZLV_THREADS_H */
