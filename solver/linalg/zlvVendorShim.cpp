/* zlvVendorShim.cpp -- recorded stand-in for the vendor library's service calls. */
#include "linalg/zlvVendorShim.h"

#include <cpuid.h>
#include <mutex>
#include <omp.h>

extern "C" void openblas_set_num_threads(int numThreads);

namespace {

// Guards the record and both test hooks. It is not recursive, so a helper called with it held,
// such as forwardBlasThreads, must not lock it again.
std::mutex shimMutex;

ZLV_vendor_shim_record freshRecord()
{
    // The empty braces zero the call counters; the fields set below start at -1 because 0 could be
    // a real argument.
    ZLV_vendor_shim_record r{};
    r.dynamic = -1;
    r.branch = -1;
    r.blasDomainThreads = -1;
    r.linsolverDomainThreads = -1;
    r.globalThreads = -1;
    r.blasThreadsForwarded = -1;
    return r;
}

ZLV_vendor_shim_record record = freshRecord();
int injectedBranch = -1;
int processorOverride = 0;

/* A per-domain BLAS count takes precedence over the global one, as in the
 * library we stand in for; OpenBLAS has just one count, so hand it the one
 * in force. Called with shimMutex held. */
void forwardBlasThreads()
{
    // With a BLAS count of 2 and a global count of 8 this gives 2; a BLAS count of 0 or -1 falls
    // back to 8.
    int n = record.blasDomainThreads > 0 ? record.blasDomainThreads : record.globalThreads;
    // With neither count positive, OpenBLAS keeps its current setting and blasThreadsForwarded its
    // last value.
    if (n < 1) return;
    record.blasThreadsForwarded = n;
    openblas_set_num_threads(n);
}

int branchFromCpuid()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    int avx = 0, avx2 = 0;
    // The call returns 0 when the processor lacks the leaf, so the flag then stays 0.
    if (__get_cpuid_count(1, 0, &a, &b, &c, &d)) avx = (c >> 28) & 1;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) avx2 = (b >> 5) & 1;
    // Tested before AVX, since a processor with AVX2 reports both flags.
    if (avx2) return ZLV_VENDOR_BRANCH_AVX2;
    if (avx) return ZLV_VENDOR_BRANCH_AVX;
    return ZLV_VENDOR_BRANCH_SSE2;
}

} // namespace

void zlvVendorSetDynamic(int flag)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    record.setDynamicCalls++;
    record.dynamic = flag;
}

int zlvVendorCbwrGetAutoBranch(void)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    record.autoBranchQueries++;
    // Branch 0 counts as injected; only -1 means none.
    return injectedBranch >= 0 ? injectedBranch : branchFromCpuid();
}

int zlvVendorCbwrSet(int branch)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    record.cbwrSetCalls++;
    record.branch = branch;
    return 0;
}

void zlvVendorDomainSetNumThreads(int domain, int numThreads)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    record.domainCalls++;
    if (domain == ZLV_VENDOR_DOMAIN_BLAS) {
        record.blasDomainThreads = numThreads;
        forwardBlasThreads();
    } else if (domain == ZLV_VENDOR_DOMAIN_LINSOLVER) {
        // Only remembered, never forwarded; any other domain just raises domainCalls.
        record.linsolverDomainThreads = numThreads;
    }
}

void zlvVendorSetNumThreads(int numThreads)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    record.setNumThreadsCalls++;
    record.globalThreads = numThreads;
    // A positive BLAS domain count set earlier still wins here and is forwarded again.
    forwardBlasThreads();
}

void zlvVendorFreeBuffers(void)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    record.freeBuffersCalls++;
}

int zlvVendorNumProcessors(void)
{
    {
        // The inner block releases the lock before the OpenMP query.
        std::lock_guard<std::mutex> lock(shimMutex);
        if (processorOverride > 0) return processorOverride;
    }
    return omp_get_num_procs();
}

ZLV_vendor_shim_record zlvVendorShimRecord(void)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    // The copy is made before the lock is released, so its fields belong together.
    return record;
}

void zlvVendorShimReset(void)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    // OpenBLAS keeps the thread count it was last given.
    record = freshRecord();
}

void zlvVendorInjectAutoBranch(int branch)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    injectedBranch = branch < 0 ? -1 : branch;
}

void zlvVendorOverrideProcessorCount(int count)
{
    std::lock_guard<std::mutex> lock(shimMutex);
    processorOverride = count > 0 ? count : 0;
}
