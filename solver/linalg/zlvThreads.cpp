/* zlvThreads.cpp -- processor description, thread set-up, fatal solver exits. */
#include "linalg/zlvThreads.h"

#include <cmath>
#include <cpuid.h>
#include <cstring>
#include <omp.h>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVendorShim.h"

namespace {

int bit(uint32_t word, int k) { return static_cast<int>((word >> k) & 1u); }

/* Vectors (n + m entries) from which the solver's own BLAS calls get the
 * thread count in force. Below it they gain nothing from threads: with 8
 * threads the Rayleigh control problem at 17,000 variables, the budget row
 * at 10^5 and chained Rosenbrock at 10^5 took the same wall time as with
 * one, and 3 to 7 times its CPU time (the workers spin between calls);
 * at 10^6 the wall times stayed within the machine's noise. */
constexpr int64_t kThreadedVectorMin = 1000000;

/* Copies the four bytes of a CPUID word in memory order. */
void putWord(char *dest, uint32_t word) { std::memcpy(dest, &word, 4); }

int vendorIs(const char *ecxText)
{
    uint32_t a, b, c, d;
    queryProcessor(nullptr, 0, 0, &a, &b, &c, &d);
    char text[5] = {0};
    putWord(text, c);
    return std::strcmp(text, ecxText) == 0 ? 1 : 0;
}

/* Fatal end of a solve: status into the instance, then back to the entry. */
[[noreturn]] void failSolve(ZLV_context *ctx, int code)
{
    ctx->returnCode = code;
    ctx->solveState = ZLV_STATE_FINISHED;
    zlvFail(ctx, code);
}

/* Branch to set for option cpuplatform, given the capped automatic branch. */
int branchForPlatform(const ZLV_cpu_info *cpu, int platform, int autoBranch)
{
    switch (platform) {
    case -1:
        /* The automatic choice falls back to a generic branch on AMD parts
         * although they have the vector units; pick the widest they report. */
        if (cpu->isAMD && autoBranch == 2) {
            if (cpu->avx2) return ZLV_VENDOR_BRANCH_AVX2;
            if (cpu->avx) return ZLV_VENDOR_BRANCH_AVX;
            return ZLV_VENDOR_BRANCH_SSE2;
        }
        return autoBranch;
    case 1: return ZLV_VENDOR_BRANCH_COMPATIBLE;
    case 2: return ZLV_VENDOR_BRANCH_SSE2;
    case 3: return ZLV_VENDOR_BRANCH_AVX;
    case 4: return ZLV_VENDOR_BRANCH_AVX2;
    case 5: return ZLV_VENDOR_BRANCH_AVX512;
    default: return autoBranch;
    }
}

} // namespace

void queryProcessor(ZLV_context *, uint32_t leaf, uint32_t subleaf, uint32_t *eax,
                    uint32_t *ebx, uint32_t *ecx, uint32_t *edx)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d)) a = b = c = d = 0;
    *eax = a;
    *ebx = b;
    *ecx = c;
    *edx = d;
}

int fillProcessorInfo(ZLV_context *ctx, ZLV_cpu_info *record)
{
    uint32_t a, b, c, d;

    queryProcessor(ctx, 0, 0, &a, &b, &c, &d);
    std::memset(record->vendor, 0, sizeof record->vendor);
    putWord(record->vendor, b);
    putWord(record->vendor + 4, d);
    putWord(record->vendor + 8, c);
    record->isIntel = std::memcmp(record->vendor + 8, "ntel", 4) == 0 ? 1 : 0;
    record->isAMD = std::memcmp(record->vendor + 8, "cAMD", 4) == 0 ? 1 : 0;

    queryProcessor(ctx, 1, 0, &a, &b, &c, &d);
    record->hyperThreaded = bit(d, 28);
    record->sse = bit(d, 25);
    record->sse2 = bit(d, 26);
    record->sse3 = bit(c, 0);
    record->sse41 = bit(c, 19);
    record->sse42 = bit(c, 20);
    record->avx = bit(c, 28);

    queryProcessor(ctx, 7, 0, &a, &b, &c, &d);
    record->avx2 = bit(b, 5);

    std::memset(record->model, 0, sizeof record->model);
    for (uint32_t k = 0; k < 3; k++) {
        queryProcessor(ctx, 0x80000002u + k, 0, &a, &b, &c, &d);
        char *p = record->model + 16 * k;
        putWord(p, a);
        putWord(p + 4, b);
        putWord(p + 8, c);
        putWord(p + 12, d);
    }

    record->numProcessors = zlvVendorNumProcessors();
    return record->numProcessors;
}

void printProcessorInfo(ZLV_context *ctx)
{
    ZLV_cpu_info local;
    const ZLV_cpu_info *cpu = ctx->cpuInfo;
    if (cpu == nullptr) {
        std::memset(&local, 0, sizeof local);
        fillProcessorInfo(ctx, &local);
        cpu = &local;
    }
    const char *rule = "---------------------------------------\n";
    printMessage(ctx, "%s", rule);
    printMessage(ctx, "CPU Information\n");
    printMessage(ctx, "vendor: %s\n", cpu->vendor);
    printMessage(ctx, "model:  %s\n", cpu->model);
    printMessage(ctx, "Number of processors = %d\n", cpu->numProcessors);
    printMessage(ctx, "Hyper threaded: %d\n", cpu->hyperThreaded);
    printMessage(ctx, "SSE:    %d\n", cpu->sse);
    printMessage(ctx, "SSE2:   %d\n", cpu->sse2);
    printMessage(ctx, "SSE3:   %d\n", cpu->sse3);
    printMessage(ctx, "SSE41:  %d\n", cpu->sse41);
    printMessage(ctx, "SSE42:  %d\n", cpu->sse42);
    printMessage(ctx, "AVX:    %d\n", cpu->avx);
    printMessage(ctx, "AVX2:   %d\n", cpu->avx2);
    printMessage(ctx, "%s", rule);
}

int isIntelProcessor(void) { return vendorIs("ntel"); }
int isAmdProcessor(void) { return vendorIs("cAMD"); }

int getNumThreads(void)
{
    int size = 1;
#pragma omp parallel
    {
#pragma omp master
        size = omp_get_num_threads();
    }
    return size > 0 ? size : 1;
}

void initThreading(ZLV_context *ctx, int32_t *done)
{
    if (ctx->cpuInfo == nullptr) {
        allocRecord(ctx, &ctx->cpuInfo);
        fillProcessorInfo(ctx, ctx->cpuInfo);
    }
    if (*done == 1) return;
    *done = 1;

    /* The parallel tree search runs its own threads whatever numthreads says. */
    const bool treeSearch =
        ctx->isMip && (ctx->mip_method == 1 || (ctx->mip_method == 0 && ctx->mip_relaxable != 0));
    const bool parallelRuns = ctx->tuner == 1 || ctx->algorithm == 5 || ctx->ms_enable == 1;

    bool useAll = false;
    if (ctx->numthreads < 0) {
        const bool dedicatedCounts = (ctx->blas_numthreads != 0 && ctx->blasoption != 0) ||
                                     (ctx->linsolver_numthreads != 0 && ctx->linsolver >= 6) ||
                                     (ctx->ms_numthreads != 0 && ctx->ms_enable != 0) ||
                                     (ctx->conic_numthreads != 0 && ctx->bar_conic_enable != 0);
        const bool concurrentRuns = parallelRuns && !dedicatedCounts;
        const bool largeThreadedSolver =
            static_cast<int64_t>(ctx->app_n) + ctx->app_m >= 10000 &&
            ((ctx->linsolver == 6 && ctx->linsolver_numthreads == 0) || ctx->linsolver == 7 ||
             ctx->linsolver == 8);
        useAll = treeSearch || concurrentRuns || largeThreadedSolver;
    }

    omp_set_max_active_levels(1);
    omp_set_dynamic(0);

    int used;
    if (treeSearch) {
        int team;
        if (ctx->mip_numthreads > 0) {
            team = ctx->mip_numthreads;
        } else if (ctx->numthreads > 0) {
            team = ctx->numthreads;
        } else {
            team = zlvVendorNumProcessors();
            if (team < 1) team = 1;
            if (team > 4) team = 4;
        }
        omp_set_num_threads(team);
        used = 1;
    } else if (ctx->numthreads > 0) {
        omp_set_num_threads(ctx->numthreads);
        used = ctx->numthreads;
    } else if (ctx->numthreads == 0) {
        used = getNumThreads();
    } else if (useAll) {
        int procs = zlvVendorNumProcessors();
        if (procs < 1) procs = 1;
        omp_set_num_threads(procs);
        if (procs > 1)
            printMessage(ctx, "Zelvio using up to %d threads.\n", procs);
        else
            printMessage(ctx, "Zelvio using 1 thread.\n");
        used = procs;
    } else {
        omp_set_num_threads(1);
        used = 1;
    }

    zlvVendorSetDynamic(0);
    int autoBranch = zlvVendorCbwrGetAutoBranch();
    if (autoBranch > 10) autoBranch = 10;
    ctx->cpuInfo->mklBranch = autoBranch;
    zlvVendorCbwrSet(branchForPlatform(ctx->cpuInfo, ctx->cpuplatform, autoBranch));

    if (ctx->blas_numthreads > 0)
        zlvVendorDomainSetNumThreads(ZLV_VENDOR_DOMAIN_BLAS, ctx->blas_numthreads);
    if (ctx->linsolver_numthreads > 0)
        zlvVendorDomainSetNumThreads(ZLV_VENDOR_DOMAIN_LINSOLVER, ctx->linsolver_numthreads);

    /* Concurrent runs each use one BLAS thread so they do not oversubscribe.
     * The solver's own BLAS calls work on vectors of about n + m entries and
     * small dense blocks: below kThreadedVectorMin they run on one thread,
     * and the count goes only to MUMPS's large fronts (blasThreadsLarge). */
    const int blasCount = used > 1 && parallelRuns ? 1 : used;
    const bool smallVectors = static_cast<int64_t>(ctx->app_n) + ctx->app_m < kThreadedVectorMin;
    ctx->blasThreadsLarge = ctx->blas_numthreads > 0 ? ctx->blas_numthreads : blasCount;
    zlvVendorSetNumThreads(smallVectors ? 1 : blasCount);

    ctx->numThreadsInUse = used;
}

int hasEvalCallbacks(ZLV_context *ctx)
{
    if (ctx->isNewApi) return 1;

    const bool anyFunction = ctx->funcCallback || ctx->funcCallback64 || ctx->lsqResCallbackNvec ||
                             ctx->lsqResCallback || ctx->lsqResCallback64;
    if (!anyFunction) return 0;

    const bool exactGradients = ctx->gradopt == 1 || ctx->gradopt == 4 || ctx->gradopt == 5;
    const bool anyGradient = ctx->gradCallback || ctx->gradCallback64 || ctx->lsqJacCallbackNvec ||
                             ctx->lsqJacCallback || ctx->lsqJacCallback64;
    if (exactGradients && !anyGradient) return 0;

    const int hessopt = ctx->hessoptInUse;
    /* A solve that found the problem an LP uses the exact (zero) Hessian
     * without asking for one; a re-solve of that problem still needs none. */
    if ((hessopt == 1 || hessopt == 5) && !ctx->hessCallback && !ctx->hessCallback64 && ctx->isLP != 1) return 0;

    if (hessopt == 7) {
        const bool anyResidual = ctx->lsqResCallbackNvec || ctx->lsqResCallback || ctx->lsqResCallback64;
        const bool anyResidualJacobian =
            ctx->lsqJacCallbackNvec || ctx->lsqJacCallback || ctx->lsqJacCallback64;
        if (!anyResidual) return 0;
        if (exactGradients && !anyResidualJacobian) return 0;
        return 1;
    }
    return 1;
}

void abortOnLinsysCallback(ZLV_context *ctx, int linsysID)
{
    printMessage(ctx, "ERROR: Fatal failure from linear solver callback routine (linsysID=%d).\n",
                 linsysID);
    failSolve(ctx, ZLV_RC_LINSOLVER_FATAL);
}

void checkPardisoError(ZLV_context *ctx, int error)
{
    if (error >= 0 || error == -4 || error == -7) return;
    if (error == -2 || error == -9) {
        printMessage(ctx, "ERROR: MKL PARDISO linear solver ran out of memory.\n");
        failSolve(ctx, ZLV_RC_OUT_OF_MEMORY);
    }
    if (error == -11)
        printMessage(ctx, "ERROR: Fatal failure from MKL PARDISO routine.\n");
    else
        printMessage(ctx, "ERROR: Fatal failure from MKL PARDISO routine. (%d)\n", error);
    failSolve(ctx, ZLV_RC_LINSOLVER_FATAL);
}

int noneBelowFirst(int n, const int64_t *values)
{
    for (int i = 1; i < n; i++)
        if (values[i] < values[0]) return 0;
    return 1;
}

double maxAbsEntry(ZLV_context *ctx, int n, const double *x)
{
    if (n < 1) return 0.0;
    return std::fabs(x[zlvIdamax(ctx, n, x, 1)]);
}
