/* Processor record, thread set-up rules, evaluation-callback test and the
 * fatal exits of the linear-system layers. */
#include <gtest/gtest.h>

#include <fstream>
#include <omp.h>
#include <set>
#include <sstream>
#include <string>

#include "api/zlvContextLife.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvThreads.h"
#include "linalg/zlvVendorShim.h"
#include "testSupport.h"

namespace {

// Only spaces and tabs are stripped. A blank string returns early, because substr with b equal to
// npos would throw. Both b and e index kept characters, hence the + 1 in the length.
std::string trim(const std::string &s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

/* First value of `key` in /proc/cpuinfo ("" when absent). */
std::string cpuinfoField(const std::string &key)
{
    // If the file can't be opened, the first getline fails and the result is "", the same as for
    // an absent key.
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        // The blank lines between processor blocks hold no colon and are skipped.
        if (colon == std::string::npos) continue;
        // The split is at the first colon, so a value may itself contain colons. The trimmed key
        // must match in full: "model" does not find "model name". The first hit returns, so the
        // answer describes the first processor listed.
        if (trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
    }
    return "";
}

// The callback test stores this address to mark a callback as present.
void dummyCallback() {}

/* Each case starts from the option defaults relevant to threading, a fresh
 * shim record and OpenMP at 2 threads. */
class Threading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context captures its output into `out`, which must therefore outlive it. TearDown
        // frees the context while the fixture, and `out` with it, still exists.
        ctx = newCapturingContext(&out);
        ASSERT_NE(ctx, nullptr);
        ctx->numthreads = -1;
        ctx->mip_numthreads = 0;
        ctx->blas_numthreads = 0;
        ctx->linsolver_numthreads = 0;
        ctx->ms_numthreads = 0;
        ctx->conic_numthreads = 0;
        ctx->cpuplatform = -1;
        ctx->tuner = 0;
        ctx->algorithm = 0;
        ctx->ms_enable = 0;
        ctx->mip_method = 0;
        ctx->mip_relaxable = 1;
        ctx->blasoption = 1;
        ctx->linsolver = 4;
        ctx->bar_conic_enable = -1;
        ctx->isMip = 0;
        ctx->app_n = 100;
        ctx->app_m = 50;
        // The shim record, both overrides and OpenMP's thread count live outside the context, so a
        // new context alone would not undo what an earlier test did to them.
        zlvVendorShimReset();
        zlvVendorInjectAutoBranch(-1);
        zlvVendorOverrideProcessorCount(0);
        // Two differs from the one thread that automatic set-up chooses for the default 100 + 50
        // problem, so a test expecting 1 shows that set-up really changed the count.
        omp_set_num_threads(2);
    }
    void TearDown() override
    {
        // The overrides are dropped here too, so that tests which do not use this fixture see the
        // real processor count and branch.
        zlvVendorOverrideProcessorCount(0);
        zlvVendorInjectAutoBranch(-1);
        ZLV_free(&ctx);
    }
    // Set-up runs only while the flag passed here is 0 and leaves it at 1. A test that wants a
    // second set-up on the same context must clear threadsInitialized first.
    void init() { initThreading(ctx, &ctx->threadsInitialized); }

    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

} // namespace

TEST_F(Threading, ProcessorRecordMatchesProcCpuinfo)
{
    ZLV_cpu_info cpu{};
    const int procs = fillProcessorInfo(ctx, &cpu);
    EXPECT_EQ(procs, omp_get_num_procs());
    EXPECT_EQ(cpu.numProcessors, procs);

    const std::string vendor = cpuinfoField("vendor_id");
    const std::string model = cpuinfoField("model name");
    const std::string flagText = cpuinfoField("flags");
    // Processors without these entries end the test here. The count checks above have already run
    // by then.
    if (vendor.empty() || flagText.empty()) GTEST_SKIP() << "no x86 /proc/cpuinfo";
    EXPECT_EQ(std::string(cpu.vendor), vendor);
    // cpuinfoField returns trimmed text, so blanks around the recorded model name must go as well
    // before the two can be equal.
    EXPECT_EQ(trim(cpu.model), model);
    EXPECT_EQ(cpu.isIntel, vendor == "GenuineIntel" ? 1 : 0);
    EXPECT_EQ(cpu.isAMD, vendor == "AuthenticAMD" ? 1 : 0);
    EXPECT_EQ(isIntelProcessor(), cpu.isIntel);
    EXPECT_EQ(isAmdProcessor(), cpu.isAMD);

    std::set<std::string> flags;
    std::istringstream words(flagText);
    // Splitting into whole words matters: a plain text search for "sse" would also hit "sse2", and
    // "avx" would hit "avx2".
    for (std::string w; words >> w;) flags.insert(w);
    // The names are the kernel's spellings; it lists SSE3 as "pni". The values are compared with
    // exactly 0 or 1, so a nonzero mask bit in the record would fail.
    const struct { const char *name; int value; } features[] = {
        {"ht", cpu.hyperThreaded}, {"sse", cpu.sse},       {"sse2", cpu.sse2},
        {"pni", cpu.sse3},         {"sse4_1", cpu.sse41}, {"sse4_2", cpu.sse42},
        {"avx", cpu.avx},          {"avx2", cpu.avx2},
    };
    for (const auto &f : features) EXPECT_EQ(f.value, flags.count(f.name) ? 1 : 0) << f.name;

    printProcessorInfo(ctx);
    const std::string rule(39, '-');
    // rfind with start position 0 can match only at the very beginning, which makes this a prefix
    // test: nothing may be printed ahead of the rule.
    EXPECT_EQ(out.text.rfind(rule + "\nCPU Information\nvendor: " + vendor + "\n", 0), 0u) << out.text;
    EXPECT_NE(out.text.find("SSE41:  " + std::to_string(cpu.sse41) + "\n"), std::string::npos);
    EXPECT_NE(out.text.find("AVX2:   " + std::to_string(cpu.avx2) + "\n" + rule + "\n"),
              std::string::npos);
}

/* An explicit count is the team's. The solver's own BLAS calls get it from
 * vectors of 10^6 entries (n + m) on; below, one thread, and the count is
 * kept for MUMPS's large fronts. A BLAS count of the user's stays. */
TEST_F(Threading, ExplicitCountIsUsedWithoutMessage)
{
    // `ownBlas` is the count in force for the solver's own BLAS calls, `large` the one kept in
    // blasThreadsLarge. The second row sits exactly on the limit, 999999 + 1 = 10^6, and gets 3
    // for both. The first has 150 entries and gets 1 and 3. In the third the user's 2 replaces
    // both.
    struct Case {
        const char *what;
        int n, m, blasThreads, ownBlas, large;
    } cases[] = {
        {"small problem", 100, 50, 0, 1, 3},
        {"10^6 entries", 999999, 1, 0, 3, 3},
        {"the user's BLAS count", 100, 50, 2, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zlvVendorShimReset();
        // The rows share one context, so the flag is cleared and each option that varies is
        // written again for every row.
        ctx->threadsInitialized = 0;
        ctx->numthreads = 3;
        ctx->app_n = c.n;
        ctx->app_m = c.m;
        ctx->blas_numthreads = c.blasThreads;
        init();
        EXPECT_EQ(omp_get_max_threads(), 3);
        EXPECT_EQ(getNumThreads(), 3);
        EXPECT_EQ(ctx->numThreadsInUse, 3);
        EXPECT_EQ(ctx->blasThreadsLarge, c.large);
        EXPECT_EQ(ctx->threadsInitialized, 1);
        // The text is not cleared between rows, so this covers all set-ups run so far.
        EXPECT_EQ(out.text, "");
        // With dynamic adjustment on, OpenMP could deliver a smaller team than requested. One
        // active level keeps a parallel region nested inside another from starting a further team.
        EXPECT_EQ(omp_get_dynamic(), 0);
        EXPECT_EQ(omp_get_max_active_levels(), 1);
        const ZLV_vendor_shim_record r = zlvVendorShimRecord();
        EXPECT_EQ(r.dynamic, 0);
        EXPECT_EQ(r.blasThreadsForwarded, c.ownBlas);
        // The shim record was reset at the top of the row, and -1 is what it still holds when no
        // count was forwarded for the BLAS domain.
        EXPECT_EQ(r.blasDomainThreads, c.blasThreads > 0 ? c.blasThreads : -1);
        EXPECT_NE(ctx->cpuInfo, nullptr);
    }
}

TEST_F(Threading, AutomaticOnSmallContinuousProblemUsesOneThread)
{
    init();
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(ctx->numThreadsInUse, 1);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(zlvVendorShimRecord().globalThreads, 1);
}

TEST_F(Threading, MultistartTakesAllProcessorsAndOneBlasThread)
{
    // The pretended count makes the expected message and team size independent of the machine
    // running the test.
    zlvVendorOverrideProcessorCount(8);
    ctx->ms_enable = 1;
    init();
    EXPECT_EQ(out.text, "Zelvio using up to 8 threads.\n");
    EXPECT_EQ(omp_get_max_threads(), 8);
    EXPECT_EQ(ctx->numThreadsInUse, 8);
    EXPECT_EQ(zlvVendorShimRecord().globalThreads, 1);

    /* Set up once per loaded problem: a second call changes nothing. */
    const ZLV_vendor_shim_record before = zlvVendorShimRecord();
    // Clearing the text and moving OpenMP to 2 makes a repeated set-up visible: it would print the
    // message again, bring the team back to 8 and raise the shim's call counters.
    out.text.clear();
    omp_set_num_threads(2);
    init();
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(omp_get_max_threads(), 2);
    EXPECT_EQ(zlvVendorShimRecord().setNumThreadsCalls, before.setNumThreadsCalls);
    EXPECT_EQ(zlvVendorShimRecord().cbwrSetCalls, before.cbwrSetCalls);
}

TEST_F(Threading, ParallelTreeSearchTeamIsClampedToFour)
{
    zlvVendorOverrideProcessorCount(16);
    ctx->isMip = 1;
    ctx->mip_method = 1;
    init();
    // The two counts part here: OpenMP is left with a team of four for the tree search, while
    // numThreadsInUse stays at 1.
    EXPECT_EQ(omp_get_max_threads(), 4);
    EXPECT_EQ(ctx->numThreadsInUse, 1);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(zlvVendorShimRecord().globalThreads, 1);
}

TEST_F(Threading, TreeSearchTeamRules)
{
    // `omp` is the team OpenMP must be left with and `used` the value of numThreadsInUse. Where a
    // tree-search team is formed `used` is 1 whatever the team size. In the fourth row there is
    // none, so numthreads = 5 sets both. The last row has no tree search either and falls to the
    // automatic rule, which gives one thread.
    struct Case { int mipMethod, relaxable, mipThreads, numthreads, procs, omp, used; };
    const Case cases[] = {
        {0, 1, 3, -1, 16, 3, 1},  /* mip_numthreads wins */
        {1, 0, 0, 6, 16, 6, 1},   /* else a positive numthreads */
        {1, 0, 0, -1, 2, 2, 1},   /* else the processors, at most 4 */
        {0, 0, 0, 5, 16, 5, 5},   /* method 0 without relaxation: no tree search */
        {2, 1, 0, -1, 16, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mipMethod << "/" << c.relaxable << "/" << c.mipThreads
                                        << "/" << c.numthreads);
        zlvVendorOverrideProcessorCount(c.procs);
        ctx->isMip = 1;
        ctx->mip_method = c.mipMethod;
        ctx->mip_relaxable = c.relaxable;
        ctx->mip_numthreads = c.mipThreads;
        ctx->numthreads = c.numthreads;
        ctx->threadsInitialized = 0;
        init();
        EXPECT_EQ(omp_get_max_threads(), c.omp);
        EXPECT_EQ(ctx->numThreadsInUse, c.used);
    }
}

TEST_F(Threading, AutomaticDecisionTable)
{
    // `set` is a plain function pointer, so the row lambdas must not capture anything. `all` says
    // whether the row takes all six pretended processors or just one.
    struct Case {
        const char *what;
        void (*set)(ZLV_context *);
        bool all;
    };
    // The size rule starts at n + m = 10000: 9000 + 1000 and 10000 + 0 qualify, 9999 + 0 does not.
    // It holds for solvers 6 and 8, while solver 5 stays at one thread even with 20000 + 50. A
    // count given for a domain in use cancels the automatic choice; with blasoption 0 the BLAS
    // count no longer does.
    const Case cases[] = {
        {"tuner", [](ZLV_context *c) { c->tuner = 1; }, true},
        {"multi-algorithm", [](ZLV_context *c) { c->algorithm = 5; }, true},
        {"multistart with its own count",
         [](ZLV_context *c) { c->ms_enable = 1; c->ms_numthreads = 2; }, false},
        {"tuner with a BLAS count", [](ZLV_context *c) { c->tuner = 1; c->blas_numthreads = 2; }, false},
        {"tuner with a BLAS count but no BLAS",
         [](ZLV_context *c) { c->tuner = 1; c->blas_numthreads = 2; c->blasoption = 0; }, true},
        {"tuner with a linear-solver count for solver 6",
         [](ZLV_context *c) { c->tuner = 1; c->linsolver = 6; c->linsolver_numthreads = 2; }, false},
        {"tuner with a conic count",
         [](ZLV_context *c) { c->tuner = 1; c->conic_numthreads = 2; c->bar_conic_enable = 1; }, false},
        {"large, solver 6", [](ZLV_context *c) { c->app_n = 9000; c->app_m = 1000; c->linsolver = 6; }, true},
        {"large, solver 6 with its count",
         [](ZLV_context *c) { c->app_n = 9000; c->app_m = 1000; c->linsolver = 6; c->linsolver_numthreads = 2; }, false},
        {"large, solver 8", [](ZLV_context *c) { c->app_n = 10000; c->app_m = 0; c->linsolver = 8; }, true},
        {"just below the size", [](ZLV_context *c) { c->app_n = 9999; c->linsolver = 7; c->app_m = 0; }, false},
        {"large, solver 5", [](ZLV_context *c) { c->app_n = 20000; c->linsolver = 5; }, false},
    };
    for (const Case &c : cases) {
        // A setter touches only a few options, so values from the previous row would otherwise
        // leak into the next. The first call frees the context made by the framework's own SetUp,
        // and the context of the last row is left to the framework's TearDown.
        TearDown();   /* a fresh instance and shim for every row */
        SetUp();
        zlvVendorOverrideProcessorCount(6);
        c.set(ctx);
        init();
        EXPECT_EQ(ctx->numThreadsInUse, c.all ? 6 : 1) << c.what;
        EXPECT_EQ(omp_get_max_threads(), c.all ? 6 : 1) << c.what;
        EXPECT_EQ(out.text, c.all ? "Zelvio using up to 6 threads.\n" : "") << c.what;
        // The contexts change from row to row but `out` is the same object throughout.
        out.text.clear();
    }
}

TEST_F(Threading, SingleProcessorMessageAndEnvironmentCount)
{
    zlvVendorOverrideProcessorCount(1);
    ctx->tuner = 1;
    init();
    EXPECT_EQ(out.text, "Zelvio using 1 thread.\n");
    EXPECT_EQ(ctx->numThreadsInUse, 1);

    /* numthreads 0 leaves OpenMP's count alone and adopts its team size. */
    ctx->threadsInitialized = 0;
    ctx->tuner = 0;
    ctx->numthreads = 0;
    // The processor count is still overridden to 1, so a result of 5 can come only from this
    // OpenMP setting.
    omp_set_num_threads(5);
    out.text.clear();
    init();
    EXPECT_EQ(omp_get_max_threads(), 5);
    EXPECT_EQ(ctx->numThreadsInUse, 5);
    EXPECT_EQ(out.text, "");
    /* The solver's own BLAS calls on a problem this small: one thread; the
     * team's count is for MUMPS's large fronts. */
    EXPECT_EQ(zlvVendorShimRecord().globalThreads, 1);
    EXPECT_EQ(ctx->blasThreadsLarge, 5);
}

TEST_F(Threading, DomainCountsAreForwarded)
{
    ctx->numthreads = 4;
    ctx->blas_numthreads = 2;
    ctx->linsolver_numthreads = 3;
    init();
    const ZLV_vendor_shim_record r = zlvVendorShimRecord();
    // Three counts are kept apart here: the team has 4 threads, the BLAS domain 2 and the
    // linear-solver domain 3. The problem has 150 entries, so the global count is 1.
    EXPECT_EQ(r.blasDomainThreads, 2);
    EXPECT_EQ(r.linsolverDomainThreads, 3);
    EXPECT_EQ(r.globalThreads, 1); /* a small problem's own calls */
    /* The BLAS domain's own count stays in force over the global one. */
    EXPECT_EQ(r.blasThreadsForwarded, 2);
    // The user's BLAS count also decides the large fronts: 2, not the team's 4.
    EXPECT_EQ(ctx->blasThreadsLarge, 2);
}

TEST_F(Threading, ReproducibilityBranchByPlatform)
{
    // Platforms -1, 0 and 7 follow the automatic branch, capped at 10, so 12 becomes 10 and 7
    // stays 7. Platforms 1 to 5 fix the branch at 3, 4, 9, 10 and 12 whatever was injected; the
    // cap does not apply to them.
    struct Case { int platform, autoBranch, expected; };
    const Case cases[] = {
        {-1, 7, 7}, {-1, 12, 10}, {0, 12, 10}, {0, 4, 4}, {1, 9, 3}, {2, 9, 4},
        {3, 4, 9},  {4, 4, 10},   {5, 4, 12},  {7, 9, 9},
    };
    for (const Case &c : cases) {
        ctx->threadsInitialized = 0;
        ctx->cpuplatform = c.platform;
        zlvVendorInjectAutoBranch(c.autoBranch);
        init();
        EXPECT_EQ(zlvVendorShimRecord().branch, c.expected) << c.platform << " " << c.autoBranch;
        // The record keeps the capped automatic branch even when the platform forces another: {5,
        // 4, 12} sets branch 12 but records 4.
        EXPECT_EQ(ctx->cpuInfo->mklBranch, c.autoBranch > 10 ? 10 : c.autoBranch);
    }

    /* Automatic on an AMD processor whose automatic branch is the generic 2. */
    struct Amd { int avx, avx2, expected; };
    for (const Amd &a : {Amd{1, 1, 10}, Amd{1, 0, 9}, Amd{0, 0, 4}}) {
        ctx->threadsInitialized = 0;
        ctx->cpuplatform = -1;
        // The record exists because the loop above has run set-up. Editing it works only as long
        // as a repeated set-up keeps an existing record and does not fill it again from the real
        // processor.
        ctx->cpuInfo->isAMD = 1;
        ctx->cpuInfo->avx = a.avx;
        ctx->cpuInfo->avx2 = a.avx2;
        zlvVendorInjectAutoBranch(2);
        init();
        EXPECT_EQ(zlvVendorShimRecord().branch, a.expected);
    }
    ctx->threadsInitialized = 0;
    ctx->cpuInfo->isAMD = 0;
    init();
    // Without the AMD mark the injected 2 passes through unchanged, although both AVX fields are
    // still 0 from the last row.
    EXPECT_EQ(zlvVendorShimRecord().branch, 2);

    /* Without injection the branch follows CPUID. */
    zlvVendorInjectAutoBranch(-1);
    // A fresh record is needed, since the one in the context now holds the edited AMD and AVX
    // fields.
    ZLV_cpu_info cpu{};
    fillProcessorInfo(ctx, &cpu);
    EXPECT_EQ(zlvVendorCbwrGetAutoBranch(), cpu.avx2 ? 10 : cpu.avx ? 9 : 4);
}

TEST(EvalCallbacks, RequiredCallbacksByDerivativeOptions)
{
    ZLV_context *ctx = ZLV_new();
    ASSERT_NE(ctx, nullptr);
    const ZLV_any_callback f = dummyCallback;
    // The five flags say which callbacks are registered, and `expected` whether that set is enough
    // for the options.
    struct Case {
        int newApi, gradopt, hessopt;
        bool func, grad, hess, lsqRes, lsqJac;
        int expected;
    };
    // Hessian options 1 and 5 need a Hessian callback. Option 7 asks for the residual callback in
    // place of the function callback, so having function and gradient is not enough; gradient
    // option 1 then also needs the residual Jacobian, which finite differences (2) make
    // unnecessary.
    const Case cases[] = {
        {1, 1, 1, false, false, false, false, false, 1},  /* modelling API */
        {0, 2, 2, false, false, false, false, false, 0},  /* no function callback */
        {0, 1, 2, true, false, false, false, false, 0},   /* exact gradients missing */
        {0, 4, 2, true, false, false, false, false, 0},
        {0, 2, 2, true, false, false, false, false, 1},   /* finite differences */
        {0, 1, 2, true, true, false, false, false, 1},
        {0, 1, 1, true, true, false, false, false, 0},    /* exact Hessian missing */
        {0, 1, 5, true, true, false, false, false, 0},
        {0, 1, 5, true, true, true, false, false, 1},
        {0, 1, 7, true, true, false, false, false, 0},    /* Gauss-Newton without residuals */
        {0, 1, 7, false, false, false, true, false, 0},   /* ... without residual Jacobian */
        {0, 2, 7, false, false, false, true, false, 1},
        {0, 1, 7, false, false, false, true, true, 1},
    };
    for (const Case &c : cases) {
        ctx->isNewApi = c.newApi;
        ctx->gradopt = c.gradopt;
        ctx->hessoptInUse = c.hessopt;
        ctx->funcCallback = c.func ? f : nullptr;
        ctx->gradCallback = c.grad ? f : nullptr;
        ctx->hessCallback = c.hess ? f : nullptr;
        ctx->lsqResCallback = c.lsqRes ? f : nullptr;
        ctx->lsqJacCallback = c.lsqJac ? f : nullptr;
        EXPECT_EQ(hasEvalCallbacks(ctx), c.expected)
            << c.newApi << " " << c.gradopt << " " << c.hessopt;
    }
    ctx->isNewApi = 0;
    ZLV_free(&ctx);
}

TEST(FatalExits, ReturnThroughTheArmedEntry)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    ASSERT_NE(ctx, nullptr);

    // The abort leaves the lambda before its return, so zlvGuard yields the error code. A result
    // of 0 would mean that the abort had come back.
    int rc = zlvGuard(ctx, [&] { abortOnLinsysCallback(ctx, 4); return 0; });
    EXPECT_EQ(rc, -522);
    EXPECT_EQ(ctx->returnCode, -522);
    EXPECT_EQ(ctx->solveState, 5);
    EXPECT_EQ(out.text, "ERROR: Fatal failure from linear solver callback routine (linsysID=4).\n");

    struct Case { int error, rc; const char *message; };
    // Zero, positive codes, -4 and -7 return normally and print nothing. Codes -2 and -9 both
    // count as out of memory. Of the two other failures, -11 prints no number while -3 appends its
    // own.
    const Case cases[] = {
        {0, 0, ""},
        {3, 0, ""},
        {-4, 0, ""},
        {-7, 0, ""},
        {-2, -503, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
        {-9, -503, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
        {-11, -522, "ERROR: Fatal failure from MKL PARDISO routine.\n"},
        {-3, -522, "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
    };
    for (const Case &c : cases) {
        out.text.clear();
        // An abort leaves the state at 5, so it is put back to 4 to show whether this row changed
        // it.
        ctx->solveState = 4;
        rc = zlvGuard(ctx, [&] { checkPardisoError(ctx, c.error); return 0; });
        EXPECT_EQ(rc, c.rc) << c.error;
        EXPECT_EQ(out.text, c.message) << c.error;
        EXPECT_EQ(ctx->solveState, c.rc == 0 ? 4 : 5) << c.error;
    }
    ZLV_free(&ctx);
}

TEST(ArrayTests, NoneBelowFirstAndMaxAbsEntry)
{
    // Repeating the first value is allowed, as the second 3 shows; only a smaller entry such as
    // the 2 in `b` fails. With no entries the answer is 1 and the null array must not be read.
    const int64_t a[] = {3, 5, 3, 9};
    const int64_t b[] = {3, 2};
    EXPECT_EQ(noneBelowFirst(4, a), 1);
    EXPECT_EQ(noneBelowFirst(2, b), 0);
    EXPECT_EQ(noneBelowFirst(1, b), 1);
    EXPECT_EQ(noneBelowFirst(0, nullptr), 1);

    ZLV_context *ctx = ZLV_new();
    ASSERT_NE(ctx, nullptr);
    // The largest magnitude is returned, not the signed entry: -7.5 and 7.5 tie at 7.5. An empty
    // vector gives 0.0.
    const double x[] = {1.0, -7.5, 3.0, 7.5};
    EXPECT_EQ(maxAbsEntry(ctx, 4, x), 7.5);
    EXPECT_EQ(maxAbsEntry(ctx, 1, x), 1.0);
    EXPECT_EQ(maxAbsEntry(ctx, 0, x), 0.0);
    ZLV_free(&ctx);
}
