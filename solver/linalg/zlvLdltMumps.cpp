/* zlvLdltMumps.cpp -- the MUMPS back-end of the LDL^T layer: one sequential
 * MUMPS instance per record, general symmetric (LDL^T with 1x1 and 2x2
 * threshold pivots), the negative-pivot count as the inertia, null-pivot
 * detection for rank deficiency, and the workspace growth that a
 * factorization with more delayed pivots than the analysis foresaw needs. */
#include <dmumps_c.h>
#include <stdint.h>
#include <stdio.h>
#include <scotch.h>

#include <cfloat>
#include <cinttypes>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvLdltBackend.h"

struct ZLV_ldlt_mumps {
    DMUMPS_STRUC_C id;
    int32_t initialised;   /* JOB = -1 has succeeded; JOB = -2 is owed */
    int32_t defaultIcntl14; /* MUMPS's own workspace percentage */
    int32_t *permIn;        /* the user ordering, alive during an analysis */
    int64_t maxFront;       /* order of the largest front: the analysis's forecast (INFOG(5)),
                             * then what the last factorization met (INFOG(11)) */
    int32_t tried;          /* orderings analysed for the current pattern (bit per ZLV_LDLT_ORDER_*) */
    int64_t forecast;       /* factor entries the current analysis forecasts */
};

extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int numThreads);

namespace {

/* The Fortran communicator value that makes MUMPS use its (stub) world. */
constexpr MUMPS_INT kUseCommWorld = -987654;

/* 1-based control and information accessors, as MUMPS documents them. */
inline MUMPS_INT &icntl(DMUMPS_STRUC_C &id, int k) { return id.icntl[k - 1]; }
inline double &cntl(DMUMPS_STRUC_C &id, int k) { return id.cntl[k - 1]; }
inline int64_t infog(const DMUMPS_STRUC_C &id, int k) { return id.infog[k - 1]; }

/* MUMPS reports large counts as minus the count in millions. */
inline int64_t mumpsCount(int64_t v) { return v >= 0 ? v : -v * 1000000; }

/* Fronts below this order gain nothing from BLAS threads: their dense
 * kernels end before a thread team is under way, and the threads then spin
 * between the many small calls of one factorization (a 10^4-point
 * minimal-surface solve with 8 OpenBLAS threads took 25% more wall time and
 * seven times the CPU time of one thread). A front of order 1000 holds some
 * 3e8 operations; from there on the count in force is left to the BLAS. */
constexpr int64_t kThreadedFrontMin = 1000;

/* BLAS threads for a factorization or solve: the linear solver's own count
 * when the user set one (linsolver_numthreads); one thread when every front
 * is small; else the solve's count for large work (numthreads or
 * blas_numthreads, which the solver's own small calls do not get), or 0,
 * the count in force, before any solve set one. */
int blasThreadsFor(const ZLV_context *ctx, const ZLV_ldlt_mumps *m)
{
    if (ctx->linsolver_numthreads > 0) return ctx->linsolver_numthreads;
    if (m->maxFront < kThreadedFrontMin) return 1;
    return ctx->blasThreadsLarge > 0 ? ctx->blasThreadsLarge : 0;
}

/* MUMPS's megabytes are 10^6 bytes. */
constexpr int64_t kMumpsMb = 1000000;

/* SCOTCH orders on several threads unless told otherwise, and its threads
 * make the ordering depend on their timing; its random state also runs on
 * from one call to the next. Either way the same matrix would be ordered,
 * factored and solved differently from run to run. It reads its thread
 * count from the environment at each call, so one thread is asked for
 * there, once per process (a value the user set stays), and its random
 * state is reset before every analysis. Called under the library mutex. */
void scotchReproducible()
{
    static std::once_flag once;
    std::call_once(once, [] { setenv("SCOTCH_PTHREAD_NUMBER", "1", 0); });
    SCOTCH_randomReset();
}

/* One MUMPS call. blasThreads > 0: OpenBLAS runs the call's dense kernels
 * with that many threads, and the count in force before comes back after it.
 * The count is process-wide; holding the library mutex keeps two MUMPS calls
 * from changing it under each other. */
void callMumps(DMUMPS_STRUC_C &id, int job, int blasThreads = 0)
{
    std::lock_guard<std::mutex> lock(ldltLibraryMutex());
    const int before = blasThreads > 0 ? openblas_get_num_threads() : 0;
    const bool change = blasThreads > 0 && before != blasThreads;
    if (change) openblas_set_num_threads(blasThreads);
    if (job == 1 && id.icntl[7 - 1] == 3) scotchReproducible();
    id.job = job;
    dmumps_c(&id);
    if (change) openblas_set_num_threads(before);
}

/* Statuses of a failed analysis or factorization that are not about the
 * matrix: an allocation failed inside MUMPS. */
bool isMemoryStatus(int64_t st) { return st == -5 || st == -7 || st == -13; }

/* The workspace fixed at analysis (ICNTL(14) percent over the forecast) or
 * its receive/send buffers were too small for the pivots the factorization
 * actually delayed. */
bool isWorkspaceStatus(int64_t st) { return st == -8 || st == -9 || st == -17 || st == -20; }

/* Grows the workspace by at least a quarter, the growth rule of the stores
 * of the barrier systems; -19 (the ICNTL(23) cap) by what MUMPS says is
 * missing and a quarter more. Returns false when nothing can grow. */
bool growWorkspace(DMUMPS_STRUC_C &id, int64_t st)
{
    if (st == -19) {
        const int64_t cap = icntl(id, 23);
        const int64_t info2 = infog(id, 2);
        const int64_t missingMb = info2 > 0 ? (info2 * 8 + kMumpsMb - 1) / kMumpsMb : -info2 * 8;
        const int64_t grown = cap + (missingMb > cap / 4 ? missingMb + missingMb / 4 : cap / 4) + 1;
        if (cap <= 0 || grown > INT32_MAX) return false;
        icntl(id, 23) = static_cast<MUMPS_INT>(grown);
        return true;
    }
    /* Space = forecast * (100 + p) / 100; a quarter more of it needs
     * p' >= 25 + 1.25 p. */
    const int64_t p = icntl(id, 14) > 0 ? icntl(id, 14) : 0;
    const int64_t grown = 25 + p + (p + 3) / 4;
    if (grown > INT32_MAX / 2) return false;
    icntl(id, 14) = static_cast<MUMPS_INT>(grown);
    return true;
}

void setAnalysisControls(ZLV_ldlt_mumps *m, const ZLV_ldlt_controls *c)
{
    DMUMPS_STRUC_C &id = m->id;
    /* Silent: no error, diagnostic or statistics streams. */
    icntl(id, 1) = -1;
    icntl(id, 2) = -1;
    icntl(id, 3) = -1;
    icntl(id, 4) = 0;
    icntl(id, 5) = 0;   /* assembled input */
    icntl(id, 8) = 0;   /* no scaling: the barrier systems are factored as assembled */
    icntl(id, 10) = 0;  /* no refinement: the callers refine against their own matrix */
    icntl(id, 11) = 0;  /* no error analysis */
    /* The root node factored like every other front, so that the
     * negative-pivot count covers it (no ScaLAPACK root). */
    icntl(id, 13) = 1;
    icntl(id, 14) = c->workspacePercent >= 0 ? c->workspacePercent : m->defaultIcntl14;
    icntl(id, 18) = 0;  /* centralised matrix */
    icntl(id, 20) = 0;  /* dense right-hand sides */
    icntl(id, 21) = 0;  /* centralised solution, overwriting the right-hand side */
    icntl(id, 22) = 0;  /* in core */
    icntl(id, 23) = c->memoryLimitMb > 0 ? c->memoryLimitMb : 0;
    icntl(id, 24) = 1;  /* null pivots detected, counted and fixed, not fatal */
    icntl(id, 28) = 1;  /* sequential analysis */
    icntl(id, 35) = 0;  /* full rank: low-rank compression would perturb the inertia */
}

void setFactorControls(DMUMPS_STRUC_C &id, const ZLV_ldlt_controls *c)
{
    double u = c->pivotTol;
    if (!(u > 0.0)) u = 0.0;
    if (u > 0.5) u = 0.5;
    /* CNTL(1) = 0 makes MUMPS take the pivots in the analysed order. */
    cntl(id, 1) = c->noPivoting ? 0.0 : u;
    /* Negative: an absolute threshold on the pivot row (0 would select
     * MUMPS's relative default). */
    cntl(id, 3) = -(c->nullPivotTol > DBL_MIN ? c->nullPivotTol : DBL_MIN);
    cntl(id, 4) = c->staticPivot > 0.0 ? c->staticPivot : -1.0;
}


/* The first ordering of a pattern: the caller's, else nested dissection,
 * except minimum degree for a large pattern with dense rows; never SCOTCH
 * on dense rows (see zlvLdlt.h). */
int32_t orderingFor(const ZLV_ldlt *L)
{
    const ZLV_ldlt_controls *c = &L->controls;
    const bool scotchUnsafe = L->denseRows > 0;
    if (c->ordering == ZLV_LDLT_ORDER_SCOTCH || c->ordering == ZLV_LDLT_ORDER_MUMPS)
        return scotchUnsafe ? ZLV_LDLT_ORDER_QAMD : c->ordering;
    if (c->ordering != ZLV_LDLT_ORDER_AUTO) return c->ordering;
    if (L->n < ZLV_LDLT_SCOTCH_MIN_ROWS) return ZLV_LDLT_ORDER_METIS;
    return scotchUnsafe ? ZLV_LDLT_ORDER_QAMD : ZLV_LDLT_ORDER_SCOTCH;
}

const char *orderingName(int32_t ordering)
{
    switch (ordering) {
    case ZLV_LDLT_ORDER_METIS: return "METIS";
    case ZLV_LDLT_ORDER_SCOTCH: return "SCOTCH";
    case ZLV_LDLT_ORDER_QAMD: return "QAMD";
    case ZLV_LDLT_ORDER_AMD: return "AMD";
    default: return "MUMPS's choice";
    }
}

/* Physical memory of the machine in bytes (0: unknown). */
int64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

/* An analysis whose forecast is out of proportion to the matrix: more
 * factor entries than fillLimit times the matrix's, or more
 * memory than the machine has. Such forecasts come from an ordering that
 * does not suit the pattern (nested dissection on a star), and another
 * ordering is tried. */
bool forecastIsSuspect(const ZLV_ldlt *L)
{
    const DMUMPS_STRUC_C &id = L->mumps->id;
    const int64_t entries = mumpsCount(infog(id, 20));
    const int64_t memory = physicalMemory();
    const double limit = L->controls.fillLimit > 0.0 ? L->controls.fillLimit : ZLV_LDLT_FILL_LIMIT;
    return static_cast<double>(entries) > limit * static_cast<double>(L->nnz + L->n) ||
           (memory > 0 && infog(id, 17) * kMumpsMb > memory);
}

/* One analysis with the given ordering. A METIS failure (a graph too large
 * for its indices) leaves the choice to MUMPS. Returns INFOG(1). */
int64_t analyseWith(ZLV_context *ctx, ZLV_ldlt *L, int32_t ordering)
{
    ZLV_ldlt_mumps *m = L->mumps;
    DMUMPS_STRUC_C &id = m->id;
    setAnalysisControls(m, &L->controls);
    setFactorControls(id, &L->controls);
    m->tried |= 1 << ordering;
    L->orderingUsed = ZLV_LDLT_ORDER_MUMPS;
    icntl(id, 7) = 7; /* MUMPS's automatic choice */
    if (ordering == ZLV_LDLT_ORDER_METIS) {
        /* The user ordering is read by the analysis only. It lives in the
         * record so that a failure on the way leaves it to the release. */
        allocIntArray(ctx, &m->permIn, static_cast<uint64_t>(L->n));
        if (ldltMetisOrder(ctx, L->n, L->nnz, L->rowOf, L->colOf, m->permIn) == 0) {
            icntl(id, 7) = 1;
            id.perm_in = m->permIn;
            L->orderingUsed = ZLV_LDLT_ORDER_METIS;
        }
    } else if (ordering != ZLV_LDLT_ORDER_MUMPS) {
        icntl(id, 7) = ordering == ZLV_LDLT_ORDER_SCOTCH ? 3 : ordering == ZLV_LDLT_ORDER_QAMD ? 6 : 0;
        L->orderingUsed = ordering;
    }
    callMumps(id, 1);
    id.perm_in = nullptr;
    freeIntArray(&m->permIn);
    const int64_t st = infog(id, 1);
    if (st < 0) return st;
    /* A MUMPS built without SCOTCH takes another ordering (INFOG(7)). */
    if (L->orderingUsed == ZLV_LDLT_ORDER_SCOTCH && infog(id, 7) != 3) L->orderingUsed = ZLV_LDLT_ORDER_MUMPS;
    m->forecast = mumpsCount(infog(id, 20));
    m->maxFront = infog(id, 5);
    if (ctx->debug == 1)
        printMessage(ctx, "LDL^T analysis (%s): order %d, %" PRId64 " entries, %" PRId64
                     " dense rows; forecast %" PRId64 " factor entries, largest front %" PRId64 ", %" PRId64 " MB\n",
                     orderingName(L->orderingUsed), static_cast<int>(L->n), L->nnz, L->denseRows, m->forecast,
                     m->maxFront, infog(id, 17));
    return st;
}

/* The orderings tried after a suspect forecast or a factorization that ran
 * out of memory, in order of preference. */
constexpr int32_t kAlternatives[] = {ZLV_LDLT_ORDER_QAMD, ZLV_LDLT_ORDER_METIS, ZLV_LDLT_ORDER_SCOTCH,
                                     ZLV_LDLT_ORDER_AMD};

/* The next ordering not yet analysed for this pattern, or -1; on a pattern
 * with dense rows neither SCOTCH nor plain AMD, whose analysis time grows
 * with the square of a dense row (7 s on a star of 10^5 rows). */
int32_t untriedOrdering(const ZLV_ldlt_mumps *m, bool dense)
{
    for (int32_t o : kAlternatives)
        if ((m->tried & (1 << o)) == 0 && !(dense && (o == ZLV_LDLT_ORDER_SCOTCH || o == ZLV_LDLT_ORDER_AMD)))
            return o;
    return -1;
}

/* Re-analyses with the orderings not yet tried while the forecast stays
 * suspect, and ends with the analysis of the smallest forecast. Returns
 * INFOG(1) of the analysis in force, which is the first one's when no
 * other succeeds. */
int64_t reanalyseWhileSuspect(ZLV_context *ctx, ZLV_ldlt *L, int64_t st)
{
    ZLV_ldlt_mumps *m = L->mumps;
    int32_t best = st >= 0 ? L->orderingUsed : -1, current = best;
    int64_t bestForecast = st >= 0 ? m->forecast : INT64_MAX, firstSt = st;
    while ((st < 0 || forecastIsSuspect(L)) && untriedOrdering(m, L->denseRows > 0) >= 0) {
        const int32_t next = untriedOrdering(m, L->denseRows > 0);
        st = analyseWith(ctx, L, next);
        current = st >= 0 ? L->orderingUsed : -1;
        if (st >= 0 && m->forecast < bestForecast) {
            best = current;
            bestForecast = m->forecast;
        }
    }
    if (best < 0) return firstSt < 0 ? firstSt : st;
    if (current != best) st = analyseWith(ctx, L, best);
    return st;
}

} // namespace

std::mutex &ldltLibraryMutex(void)
{
    static std::mutex mutex;
    return mutex;
}

int ldltMumpsAnalyse(ZLV_context *ctx, ZLV_ldlt *L, ZLV_ldlt_result *res)
{
    if (L->mumps == nullptr) allocRecord(ctx, &L->mumps);
    ZLV_ldlt_mumps *m = L->mumps;
    DMUMPS_STRUC_C &id = m->id;
    if (!m->initialised) {
        id.par = 1;  /* the host works too: there is only the host */
        id.sym = 2;  /* general symmetric: LDL^T with pivoting */
        id.comm_fortran = kUseCommWorld;
        callMumps(id, -1);
        res->backendInfo[0] = infog(id, 1);
        res->backendInfo[1] = infog(id, 2);
        if (infog(id, 1) < 0) return isMemoryStatus(infog(id, 1)) ? ZLV_LDLT_ERR_MEMORY : ZLV_LDLT_ERR_FATAL;
        m->initialised = 1;
        m->defaultIcntl14 = icntl(id, 14);
    }
    id.n = L->n;
    id.nnz = L->nnz;
    id.nz = 0;
    id.irn = L->rowOf;
    id.jcn = L->colOf;
    id.a = nullptr;
    m->tried = 0;
    int64_t st = analyseWith(ctx, L, orderingFor(L));
    if (st >= 0 ? forecastIsSuspect(L) : isMemoryStatus(st)) st = reanalyseWhileSuspect(ctx, L, st);
    res->backendInfo[0] = st;
    res->backendInfo[1] = infog(id, 2);
    if (st < 0) return isMemoryStatus(st) ? ZLV_LDLT_ERR_MEMORY : ZLV_LDLT_ERR_FATAL;
    res->factorEntries = m->forecast;
    res->peakStorage = infog(id, 17) * kMumpsMb;
    return st > 0 ? ZLV_LDLT_WARNING : ZLV_LDLT_OK;
}

namespace {

/* A factorization ran out of memory: the orderings not yet tried are
 * analysed, and the first whose forecast is smaller than the current one
 * is kept. False when there is none (the analysis in force may then be
 * another one; its factors are tried no more). */
bool reanalyseSmaller(ZLV_context *ctx, ZLV_ldlt *L)
{
    ZLV_ldlt_mumps *m = L->mumps;
    const int64_t before = m->forecast;
    while (untriedOrdering(m, L->denseRows > 0) >= 0) {
        const int32_t next = untriedOrdering(m, L->denseRows > 0);
        if (ctx->debug == 1)
            printMessage(ctx, "LDL^T factorization out of memory (INFOG(1)=%" PRId64 "): analysed again with %s\n",
                         infog(m->id, 1), orderingName(next));
        if (analyseWith(ctx, L, next) >= 0 && m->forecast < before) return true;
    }
    return false;
}

} // namespace

int ldltMumpsFactor(ZLV_context *ctx, ZLV_ldlt *L, const double *values, int64_t maxNegPivots,
                    ZLV_ldlt_result *res)
{
    DMUMPS_STRUC_C &id = L->mumps->id;
    const ZLV_ldlt_controls *c = &L->controls;
    const int threads = blasThreadsFor(ctx, L->mumps);
    setFactorControls(id, c);
    /* MUMPS never writes the matrix; it reads it during this call only. */
    id.a = const_cast<double *>(values);
    int64_t st = 0;
    int32_t retries = 0, growths = 0; /* growths: of the analysis in force */
    for (;;) {
        callMumps(id, 2, threads);
        st = infog(id, 1);
        if (isMemoryStatus(st) || ((isWorkspaceStatus(st) || st == -19) && growths >= c->maxStorageRetries)) {
            /* Out of memory, or out of workspace after every growth: an
             * ordering with a smaller forecast may fit where this one does
             * not, so one is looked for before the failure is reported. */
            if (reanalyseSmaller(ctx, L)) {
                setFactorControls(id, c);
                id.a = const_cast<double *>(values);
                growths = 0;
                continue;
            }
            break;
        }
        if (!(isWorkspaceStatus(st) || st == -19)) break;
        if (growths >= c->maxStorageRetries || !growWorkspace(id, st)) break;
        retries++;
        growths++;
        if (ctx->debug == 1)
            printMessage(ctx, "LDL^T workspace too small (INFOG(1)=%" PRId64 ", INFOG(2)=%" PRId64
                         "): ICNTL(14)=%d, ICNTL(23)=%d, retry %d\n",
                         st, infog(id, 2), static_cast<int>(icntl(id, 14)),
                         static_cast<int>(icntl(id, 23)), static_cast<int>(retries));
    }
    id.a = nullptr;
    res->storageRetries = retries;
    L->storageRetries += retries;
    res->backendInfo[0] = st;
    res->backendInfo[1] = infog(id, 2);

    if (isMemoryStatus(st)) return ZLV_LDLT_ERR_MEMORY;
    if (isWorkspaceStatus(st) || st == -19) return ZLV_LDLT_ERR_STORAGE;
    /* Zero pivots: without pivoting this is the breakdown the callers answer
     * by switching pivoting on; with it, a singular matrix. */
    if (st == -10 || st == -6) return c->noPivoting ? ZLV_LDLT_ERR_SIGN : ZLV_LDLT_ERR_SINGULAR;
    if (st < 0) return ZLV_LDLT_ERR_FATAL;

    L->mumps->maxFront = infog(id, 11);
    res->negEig = infog(id, 12);
    res->nullPivots = infog(id, 28);
    res->perturbedPivots = infog(id, 25);
    res->factorEntries = mumpsCount(infog(id, 29));
    res->peakStorage = infog(id, 22) * kMumpsMb;
    /* Without pivoting nothing guards the pivots' size, so a null pivot or
     * more negative pivots than the caller can accept are not trusted: the
     * factorization with pivoting decides. */
    if (c->noPivoting && (res->nullPivots > 0 || (maxNegPivots >= 0 && res->negEig > maxNegPivots)))
        return ZLV_LDLT_ERR_SIGN;
    return (st > 0 || res->nullPivots > 0) ? ZLV_LDLT_WARNING : ZLV_LDLT_OK;
}

int ldltMumpsSolve(ZLV_context *ctx, ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld,
                   ZLV_ldlt_result *res)
{
    if (ld > INT32_MAX) return ZLV_LDLT_ERR_INPUT;
    DMUMPS_STRUC_C &id = L->mumps->id;
    id.rhs = rhs;
    id.nrhs = nrhs;
    id.lrhs = static_cast<MUMPS_INT>(ld);
    callMumps(id, 3, blasThreadsFor(ctx, L->mumps));
    id.rhs = nullptr;
    const int64_t st = infog(id, 1);
    res->backendInfo[0] = st;
    res->backendInfo[1] = infog(id, 2);
    if (st < 0) return isMemoryStatus(st) ? ZLV_LDLT_ERR_MEMORY : ZLV_LDLT_ERR_FATAL;
    return st > 0 ? ZLV_LDLT_WARNING : ZLV_LDLT_OK;
}

int64_t ldltMumpsNullPivotRows(const ZLV_ldlt *L, int32_t *rows, int64_t capacity)
{
    /* With null-pivot detection on, MUMPS lists the rows (1-based) in
     * PIVNUL_LIST, which it allocates with n entries. */
    const DMUMPS_STRUC_C &id = L->mumps->id;
    const int64_t count = infog(id, 28);
    if (count <= 0 || id.pivnul_list == nullptr) return 0;
    for (int64_t k = 0; k < count && k < capacity; k++) rows[k] = id.pivnul_list[k] - 1;
    return count;
}

void ldltMumpsRelease(ZLV_ldlt *L)
{
    if (L->mumps == nullptr) return;
    if (L->mumps->initialised) {
        L->mumps->id.irn = nullptr;
        L->mumps->id.jcn = nullptr;
        callMumps(L->mumps->id, -2);
    }
    freeIntArray(&L->mumps->permIn);
    freeRecord(&L->mumps);
}
