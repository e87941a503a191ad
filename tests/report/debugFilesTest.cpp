/* The interior-point and active-set debug tables. */
#include <gtest/gtest.h>

#include <filesystem>

#include "context/zlvMemory.h"
#include "report/zlvDebugFiles.h"
#include "testSupport.h"

namespace {

// Opens, fills and closes the debug tables of the two algorithms on a context whose numbers are
// set by hand, then looks for expected fragments in the files. DebugFixture gives a test a fresh
// directory and a context with debugging and output switched on, and frees the context before the
// members it uses go away. A run is open, start, iterations and close, in that order; the contents
// are read after the close, when buffered text has reached the files.
struct DebugFixture {
    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx;
    DebugFixture()
    {
        ctx = newCapturingContext(&out);
        ctx->outdir = duplicateString(ctx, (dir.path() + "/").c_str());
        ctx->debug = 1;
        ctx->outlev = 2;
    }
    ~DebugFixture() { ZLV_free(&ctx); }
    bool exists(const char *name) const { return std::filesystem::exists(dir.file(name)); }
    std::string read(const char *name) const { return readFile(dir.file(name)); }
};

// zdbg_directIP.log is left out because it depends on the algorithm: it is expected with
// algorithmInUse 1 and must be absent with 2.
const char *const kIpFiles[] = {"zdbg_summIP.log", "zdbg_stepIP.log", "zdbg_barrierIP.log", "zdbg_normalIP.log",
                                "zdbg_tangIP.log", "zdbg_profileIP.log"};

} // namespace

TEST(DebugFiles, OnlyWithDebugProblemAndOutput)
{
    struct Case { int debug, outlev; bool files; };
    // Files need debug 1 together with a nonzero outlev. The last case, {1, 1}, is the smallest
    // such pair; each of the others breaks one of the two conditions.
    for (Case c : {Case{1, 0, false}, Case{2, 2, false}, Case{0, 2, false}, Case{1, 1, true}}) {
        DebugFixture fx;
        fx.ctx->debug = c.debug;
        fx.ctx->outlev = c.outlev;
        fx.ctx->algorithmInUse = 2;
        // Returns 1 even when no file is wanted; 0 reports a failed open, as the last test shows.
        EXPECT_EQ(openBarrierDebugFiles(fx.ctx), 1);
        EXPECT_EQ(fx.exists("zdbg_summIP.log"), c.files);
        EXPECT_FALSE(fx.exists("zdbg_directIP.log"));
        closeBarrierDebugFiles(fx.ctx);
        EXPECT_EQ(fx.ctx->debugIP, nullptr);
    }
}

TEST(DebugFiles, BarrierRunWritesTitlesHeadersAndLines)
{
    DebugFixture fx;
    ZLV_context *ctx = fx.ctx;
    ctx->algorithmInUse = 1;
    ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
    for (const char *name : kIpFiles) EXPECT_TRUE(fx.exists(name)) << name;
    EXPECT_TRUE(fx.exists("zdbg_directIP.log"));

    double vec[3] = {1.0, -4.0, 2.0};
    // The start line of the tangential table takes its objective from the last argument, 7.0, and
    // its feasibility from the entry of vec largest in magnitude, |-4.0| = 4.
    printBarrierDebugStart(ctx, ctx->debugIP, 3, 0, vec, 2.5, 0.125, 1.0, 2.0, 3.0, 7.0);
    ctx->numIters = 1;
    ctx->numMinorIters = 1;
    ctx->barDebug.outcome = 1;
    ctx->barDebug.objective = 2.0;
    ctx->barDebug.tangKind = 3;
    printBarrierDebugIteration(ctx, ctx->debugIP);
    // numIters stays at 1 while the minor count moves on, so the rejected try is expected with a
    // blank iteration column.
    ctx->numMinorIters = 2;
    ctx->barDebug.outcome = 2;
    printBarrierDebugIteration(ctx, ctx->debugIP);
    closeBarrierDebugFiles(ctx);

    std::string tang = fx.read("zdbg_tangIP.log");
    EXPECT_EQ(tang.rfind("Zelvio 13.1.0 (Barrier Algorithm)\nTangential subproblem information\n\n", 0), 0u);
    EXPECT_NE(tang.find("  Iter    Res   Objective    PrimFeas    CGits type\n"
                        "--------  --- ------------- --------- -------- ----\n"
                        "       0  ---   7.00000e+00  4.00e+00\n"),
              std::string::npos);
    EXPECT_NE(tang.find("       1  Acc   0.00000e+00  0.00e+00        0 NCRV\n"), std::string::npos);
    EXPECT_NE(tang.find("\n          Rej "), std::string::npos);

    std::string profile = fx.read("zdbg_profileIP.log");
    EXPECT_EQ(profile.rfind("Built ", 0), 0u);
    EXPECT_NE(profile.find("Zelvio 13.1.0 (Barrier Algorithm)\n\nCPU information\n"), std::string::npos);
    EXPECT_NE(profile.find("# Major Iterations (barrier) ...........         1\n"), std::string::npos);
}

TEST(DebugFiles, HeadersRepeatEveryTwentyMinorIterationsAtHighOutput)
{
    DebugFixture fx;
    ZLV_context *ctx = fx.ctx;
    ctx->outlev = 3;
    ctx->algorithmInUse = 2;
    ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
    printBarrierDebugStart(ctx, ctx->debugIP, 0, 0, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    ctx->barDebug.outcome = 1;
    // The start call writes the first header; by the twentieth minor iteration a second one must
    // have followed.
    for (int k = 1; k <= 20; ++k) {
        ctx->numIters = ctx->numMinorIters = k;
        printBarrierDebugIteration(ctx, ctx->debugIP);
    }
    closeBarrierDebugFiles(ctx);
    std::string normal = fx.read("zdbg_normalIP.log");
    size_t first = normal.find("  Iter    Res    ||v||");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(normal.find("  Iter    Res    ||v||", first + 1), std::string::npos);
}

TEST(DebugFiles, AppendModeSeparatesRunsAndRunWithoutIterationsHasNanShares)
{
    DebugFixture fx;
    ZLV_context *ctx = fx.ctx;
    ctx->outappend = 1;
    ctx->algorithmInUse = 2;
    // Two runs without an iteration: the second is appended behind the first, with a rule of 70
    // equals signs between them, and the shares in the profile become 0 / 0.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(openBarrierDebugFiles(ctx), 1);
        closeBarrierDebugFiles(ctx);
    }
    std::string summ = fx.read("zdbg_summIP.log");
    EXPECT_NE(summ.find("\n" + std::string(70, '=') + "\n"), std::string::npos);
    std::string profile = fx.read("zdbg_profileIP.log");
    /* 0/0: glibc prints the sign of the not-a-number it got. */
    size_t line = profile.find("% Major Fixed Iterations (barrier) .....");
    ASSERT_NE(line, std::string::npos);
    // Looks at this one line, and for nan without its sign, so both nan and -nan pass.
    EXPECT_NE(profile.substr(line, profile.find('\n', line) - line).find("nan"), std::string::npos);
}

TEST(DebugFiles, ActiveSetRunAndOpenFailure)
{
    DebugFixture fx;
    ZLV_context *ctx = fx.ctx;
    ASSERT_EQ(openActiveSetDebugFiles(ctx), 1);
    printActiveSetDebugStart(ctx, ctx->debugAS, 0, 1.5, 0.0, 2.0);
    ctx->numIters = ctx->numMinorIters = 1;
    ctx->slqpDebug.accepted = 1;
    ctx->slqpDebug.stepKind = 1;
    printActiveSetDebugIteration(ctx, ctx->debugAS);
    closeActiveSetDebugFiles(ctx);
    std::string step = fx.read("zdbg_stepAS.log");
    EXPECT_NE(step.find("    Delta     ||d||   ||dSOC||   tauPLP\n"), std::string::npos);
    EXPECT_NE(step.find(" DNWT \n"), std::string::npos);
    std::string lp = fx.read("zdbg_lpAS.log");
    EXPECT_NE(lp.find("Extra LP iters  (penalty) / percent        0 /   0.00\n"), std::string::npos);

    /* A directory that does not exist: the first file fails, nothing else is tried. */
    DebugFixture bad;
    // The fixture's own string is freed before the pointer is replaced; otherwise it would leak.
    freeCharArray(&bad.ctx->outdir);
    bad.ctx->outdir = duplicateString(bad.ctx, (bad.dir.path() + "/missing/").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(openActiveSetDebugFiles(bad.ctx), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bad.ctx->returnCode, -505);
    EXPECT_NE(err.find("Error opening"), std::string::npos);
    // Closing after a failed open has to cope with tables that were not opened.
    closeActiveSetDebugFiles(bad.ctx);
}
