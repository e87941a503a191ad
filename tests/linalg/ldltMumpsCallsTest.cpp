/* ldltMumpsCallsTest.cpp -- what the LDL^T layer hands MUMPS and how it
 * answers MUMPS's failures, seen from a dmumps_c of this program's own that
 * stands before the library's (the executable's definition binds first; the
 * library's is opened by its file name). It passes every call on
 * unchanged unless a test asks otherwise, and records, per call, the job,
 * the ordering asked for and the OpenBLAS thread count in force.
 *
 * Out of memory at factorization is faked: the call does not reach MUMPS
 * and reports -13 (an allocation failed) or -9 (the workspace fixed at
 * analysis is too small), as long as the analysis in force is the one the
 * fault was armed under, or for good. A real one would need a machine
 * without the memory. */
#include <dlfcn.h>

#include <dmumps_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "linalg/zlvLdlt.h"
#include "linalgTestSupport.h"

extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int numThreads);

namespace {

struct Call {
    int job, ordering, blasThreads;
};

/* What the stand-in does and saw. */
struct MumpsWatch {
    std::vector<Call> calls;
    int failStatus = 0;      /* 0: no fault; else INFOG(1) of every faked factorization */
    bool failForGood = false; /* false: only until the next analysis */
    int faked = 0;
} watch;

using MumpsEntry = void (*)(DMUMPS_STRUC_C *);

MumpsEntry libraryEntry()
{
    static MumpsEntry entry = nullptr;
    if (entry == nullptr) {
        void *library = dlopen(ZLV_TEST_MUMPS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) entry = reinterpret_cast<MumpsEntry>(dlsym(library, "dmumps_c"));
        if (entry == nullptr) {
            std::fprintf(stderr, "no dmumps_c in %s: %s\n", ZLV_TEST_MUMPS_LIBRARY, dlerror());
            std::abort();
        }
    }
    return entry;
}

} // namespace

extern "C" void dmumps_c(DMUMPS_STRUC_C *id)
{
    const int job = id->job;
    watch.calls.push_back({job, id->icntl[7 - 1], openblas_get_num_threads()});
    if (job == 1 && !watch.failForGood) watch.failStatus = 0;
    if (job == 2 && watch.failStatus != 0) {
        id->info[0] = id->infog[0] = watch.failStatus;
        id->info[1] = id->infog[1] = 1000;
        watch.faked++;
        return;
    }
    libraryEntry()(id);
}

namespace {

using namespace linalgtest;

/* The 5-point Laplacian of a g x g grid with `shift` taken off its
 * diagonal, upper triangle in 1-based compressed rows. Its eigenvalues are
 * 4 - shift - 2 cos(i pi / (g + 1)) - 2 cos(j pi / (g + 1)), i, j = 1..g, so
 * the negative ones can be counted by hand. */
struct Grid {
    int32_t g, n;
    double shift;
    std::vector<int64_t> starts{1};
    std::vector<int32_t> cols;
    Vec vals;

    Grid(int32_t side, double s) : g(side), n(side * side), shift(s)
    {
        for (int32_t p = 0; p < n; p++) {
            cols.push_back(p + 1), vals.push_back(4.0 - shift);
            if ((p % g) + 1 < g) cols.push_back(p + 2), vals.push_back(-1.0);
            if (p + g < n) cols.push_back(p + g + 1), vals.push_back(-1.0);
            starts.push_back(static_cast<int64_t>(cols.size()) + 1);
        }
    }
    int64_t nnz() const { return static_cast<int64_t>(cols.size()); }
    int64_t negatives() const
    {
        const double pi = std::acos(-1.0);
        int64_t count = 0;
        for (int i = 1; i <= g; i++)
            for (int j = 1; j <= g; j++)
                count += 4.0 - shift - 2.0 * std::cos(i * pi / (g + 1)) - 2.0 * std::cos(j * pi / (g + 1)) < 0.0;
        return count;
    }
    /* Largest |A x - b| after a solve that overwrote b with x. */
    double residual(const Vec &x, const Vec &b) const
    {
        Vec ax(n, 0.0);
        for (int32_t i = 0; i < n; i++)
            for (int64_t p = starts[i]; p < starts[i + 1]; p++) {
                const int32_t j = cols[p - 1] - 1;
                ax[i] += vals[p - 1] * x[j];
                if (j != i) ax[j] += vals[p - 1] * x[i];
            }
        double worst = 0.0;
        for (int32_t i = 0; i < n; i++) worst = std::max(worst, std::fabs(ax[i] - b[i]));
        return worst;
    }
};

class LdltMumpsCalls : public ContextTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ContextTest::SetUp());
        watch = MumpsWatch{};
    }
    void TearDown() override
    {
        watch = MumpsWatch{};
        ContextTest::TearDown();
    }

    ZLV_ldlt_controls controls(int ordering) const
    {
        ZLV_ldlt_controls k;
        ldltDefaultControls(&k);
        k.backend = ZLV_LDLT_MUMPS;
        k.ordering = ordering;
        k.nullPivotTol = 1e-10;
        return k;
    }

    /* The forecast of one analysis with the given ordering. */
    int64_t forecast(const Grid &m, int ordering)
    {
        const ZLV_ldlt_controls k = controls(ordering);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        EXPECT_GE(ldltAnalyse(ctx, &L, m.n, m.nnz(), m.starts.data(), m.cols.data(), &res), 0);
        ldltRelease(ctx, &L);
        return res.factorEntries;
    }
};

/* A factorization that runs out of memory is analysed again with an
 * ordering of smaller forecast and factored: -13 at once, -9 (workspace)
 * after the workspace growths allowed. The first ordering is the one of
 * largest forecast among those the layer may switch to, so that a smaller
 * one exists; the factors that come out are right. */
TEST_F(LdltMumpsCalls, FactorizationOutOfMemoryIsAnalysedAgainWithAnotherOrdering)
{
    const Grid m(40, 0.3);
    const int candidates[] = {ZLV_LDLT_ORDER_AMD, ZLV_LDLT_ORDER_QAMD, ZLV_LDLT_ORDER_METIS};
    int first = candidates[0];
    int64_t largest = -1, smallest = INT64_MAX;
    for (int o : candidates) {
        const int64_t f = forecast(m, o);
        if (f > largest) largest = f, first = o;
        smallest = std::min(smallest, f);
    }
    ASSERT_LT(smallest, largest) << "the orderings forecast the same fill: no rescue to show";

    struct Case {
        const char *what;
        int status, growths;
    } cases[] = {{"allocation failed (-13)", -13, 0}, {"workspace too small (-9)", -9, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZLV_ldlt_controls k = controls(first);
        k.maxStorageRetries = c.growths;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, m.n, m.nnz(), m.starts.data(), m.cols.data(), &res), 0);
        ASSERT_EQ(L.orderingUsed, first);
        watch = MumpsWatch{};
        watch.failStatus = c.status;
        ASSERT_GE(ldltFactor(ctx, &L, m.vals.data(), -1, &res), 0);
        EXPECT_EQ(watch.faked, 1 + c.growths);
        EXPECT_EQ(res.storageRetries, c.growths);
        EXPECT_NE(L.orderingUsed, first);
        EXPECT_EQ(res.negEig, m.negatives());
        std::mt19937 rng(3);
        Vec x = randomVector(rng, m.n);
        const Vec b = x;
        ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);
        EXPECT_LT(m.residual(x, b), 1e-9);
        /* The new analysis stays: the next factorization needs no other. */
        const size_t analysesBefore = std::count_if(watch.calls.begin(), watch.calls.end(),
                                                    [](const Call &call) { return call.job == 1; });
        ASSERT_GE(ldltFactor(ctx, &L, m.vals.data(), -1, &res), 0);
        EXPECT_EQ(std::count_if(watch.calls.begin(), watch.calls.end(), [](const Call &call) { return call.job == 1; }),
                  static_cast<std::ptrdiff_t>(analysesBefore));
        ldltRelease(ctx, &L);
    }
}

/* When every ordering runs out of memory the failure is reported, after
 * each ordering was tried once: out of memory for -13 (the caller reports
 * -503), a fatal storage failure for -9; no factors, no inertia. */
TEST_F(LdltMumpsCalls, OutOfMemoryWithEveryOrderingIsReported)
{
    const Grid m(20, 0.3);
    for (int status : {-13, -9}) {
        SCOPED_TRACE(status);
        ZLV_ldlt_controls k = controls(ZLV_LDLT_ORDER_METIS);
        k.maxStorageRetries = 1;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, m.n, m.nnz(), m.starts.data(), m.cols.data(), &res), 0);
        watch = MumpsWatch{};
        watch.failStatus = status;
        watch.failForGood = true;
        const int rc = ldltFactor(ctx, &L, m.vals.data(), -1, &res);
        EXPECT_EQ(rc, status == -13 ? ZLV_LDLT_ERR_MEMORY : ZLV_LDLT_ERR_STORAGE);
        EXPECT_EQ(res.outOfMemory, status == -13 ? 1 : 0);
        EXPECT_EQ(res.fatal, status == -13 ? 0 : 1);
        EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);
        EXPECT_EQ(res.backendInfo[0], status);
        std::set<int> analysed;
        for (const Call &call : watch.calls)
            if (call.job == 1) {
                EXPECT_TRUE(analysed.insert(call.ordering).second) << "ordering " << call.ordering << " twice";
            }
        /* METIS (a user ordering) was in force; QAMD, SCOTCH and AMD followed. */
        EXPECT_EQ(analysed, (std::set<int>{6, 3, 0}));
        Vec x(m.n, 1.0);
        EXPECT_EQ(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_ERR_STATE);
        watch.failStatus = 0;
        watch.failForGood = false;
        ldltRelease(ctx, &L);
    }
}

/* The BLAS threads of a factorization and of a solve follow the largest
 * front the analysis forecast (INFOG(5)) and then the one the factorization
 * met: one thread for small fronts, from a front of 1000 on (a dense block
 * of 1100 rows is one front of that order) the solve's count for large work
 * or else the count in force, the linear solver's own count when one is
 * set. The count in force is back after each call. */
TEST_F(LdltMumpsCalls, BlasThreadsFollowTheLargestFront)
{
    const int before = openblas_get_num_threads();
    const Grid small(12, 0.0);
    /* A dense block, diagonally dominant: positive definite. */
    const int32_t nb = 1100;
    std::vector<int64_t> starts{1};
    std::vector<int32_t> cols;
    Vec vals;
    for (int32_t i = 0; i < nb; i++) {
        for (int32_t j = i; j < nb; j++) cols.push_back(j + 1), vals.push_back(i == j ? 2.0 * nb : 1.0 / (1 + j - i));
        starts.push_back(static_cast<int64_t>(cols.size()) + 1);
    }
    struct Case {
        const char *what;
        bool large;
        int solverThreads, largeWork, expected;
    } cases[] = {
        {"small fronts", false, 0, 0, 1},
        {"a front of 1100", true, 0, 0, 2},
        /* The solve keeps a count for large work while its own calls run
         * on fewer threads. */
        {"a front of 1100, the solve's count", true, 0, 3, 3},
        {"the linear solver's count", false, 3, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        openblas_set_num_threads(2);
        ctx->linsolver_numthreads = c.solverThreads;
        ctx->blasThreadsLarge = c.largeWork;
        const ZLV_ldlt_controls k = controls(ZLV_LDLT_ORDER_METIS);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        const int32_t n = c.large ? nb : small.n;
        const int64_t nnz = c.large ? static_cast<int64_t>(cols.size()) : small.nnz();
        ASSERT_GE(ldltAnalyse(ctx, &L, n, nnz, c.large ? starts.data() : small.starts.data(),
                              c.large ? cols.data() : small.cols.data(), &res), 0);
        watch.calls.clear();
        ASSERT_GE(ldltFactor(ctx, &L, c.large ? vals.data() : small.vals.data(), -1, &res), 0);
        EXPECT_EQ(res.negEig, 0);
        Vec x(n, 1.0);
        ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);
        ASSERT_EQ(watch.calls.size(), 2u);
        EXPECT_EQ(watch.calls[0].job, 2);
        EXPECT_EQ(watch.calls[0].blasThreads, c.expected);
        EXPECT_EQ(watch.calls[1].job, 3);
        EXPECT_EQ(watch.calls[1].blasThreads, c.expected);
        EXPECT_EQ(openblas_get_num_threads(), 2);
        ldltRelease(ctx, &L);
    }
    ctx->linsolver_numthreads = 0;
    ctx->blasThreadsLarge = 0;
    openblas_set_num_threads(before);
}

} // namespace
