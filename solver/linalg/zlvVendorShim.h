/*
 * zlvVendorShim.h -- our own stand-in for the service calls of a vendor math
 * library: dynamic thread adjustment, the numerical-reproducibility branch,
 * per-domain and global thread counts, and buffer release.
 *
 * There is no vendor library on this platform; BLAS comes from OpenBLAS.
 * Thread counts meant for the BLAS are forwarded to OpenBLAS, everything else
 * is only remembered. Every call is recorded so that tests can read back what
 * the solver asked for. The state is process-wide, like the settings of the
 * library it replaces.
 */
#ifndef ZLV_VENDOR_SHIM_H
#define ZLV_VENDOR_SHIM_H

#include <stdint.h>

/* Thread domains of zlvVendorDomainSetNumThreads(). */
enum {
    ZLV_VENDOR_DOMAIN_BLAS = 1,
    ZLV_VENDOR_DOMAIN_LINSOLVER = 4
};

/* Reproducibility branch codes understood by zlvVendorCbwrSet(). */
enum {
    ZLV_VENDOR_BRANCH_COMPATIBLE = 3,
    ZLV_VENDOR_BRANCH_SSE2 = 4,
    ZLV_VENDOR_BRANCH_AVX = 9,
    ZLV_VENDOR_BRANCH_AVX2 = 10,
    ZLV_VENDOR_BRANCH_AVX512 = 12
};

/* What the solver has asked of the shim; -1 marks "never set". */
struct ZLV_vendor_shim_record {
    int32_t setDynamicCalls;
    int32_t dynamic;              /* last value passed to zlvVendorSetDynamic */
    int32_t autoBranchQueries;
    int32_t cbwrSetCalls;
    int32_t branch;               /* last branch set */
    int32_t domainCalls;
    int32_t blasDomainThreads;    /* last count for the BLAS domain */
    int32_t linsolverDomainThreads; /* last count for the linear-solver domain */
    int32_t setNumThreadsCalls;
    int32_t globalThreads;        /* last global count */
    int32_t freeBuffersCalls;
    int32_t blasThreadsForwarded; /* last count handed to OpenBLAS */
};

void zlvVendorSetDynamic(int flag);
/* The branch the vendor library would choose on this processor: derived
 * from CPUID (AVX2 -> 10, AVX -> 9, else 4) unless a test injected one. */
int zlvVendorCbwrGetAutoBranch(void);
/* Sets the branch; returns 0 (accepted). */
int zlvVendorCbwrSet(int branch);
void zlvVendorDomainSetNumThreads(int domain, int numThreads);
void zlvVendorSetNumThreads(int numThreads);
void zlvVendorFreeBuffers(void);

/* Processor count as the OpenMP run time reports it, or the test override. */
int zlvVendorNumProcessors(void);

/* ---- Test hooks --------------------------------------------------------- */
/* Copy of the record of calls made so far. */
struct ZLV_vendor_shim_record zlvVendorShimRecord(void);
/* Forgets every recorded call (hooks stay as they are). */
void zlvVendorShimReset(void);
/* Makes zlvVendorCbwrGetAutoBranch() answer `branch`; a negative value
 * restores the CPUID-derived answer. */
void zlvVendorInjectAutoBranch(int branch);
/* Makes zlvVendorNumProcessors() answer `count`; 0 or less switches the
 * override off. */
void zlvVendorOverrideProcessorCount(int count);

#endif /* ZLV_VENDOR_SHIM_H */
