/* multistartTest.cpp -- the parallel multistart end to end on the six-hump
 * camel function: the table, the points file, the published minimum,
 * determinism across team sizes, the time limit and the process callback. */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "orchestrationFixture.h"

namespace {

struct MsResult {
    int status = 0;
    double obj = 0;
    double x[2] = {0, 0};
    std::string output;
    std::string points;
};

MsResult runCamel(int threads, int deterministic, int maxSolves = 40, int toSave = 6,
                  ZV_ms_process_callback *process = nullptr)
{
    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = orch::newCamel(&out, dir.path());
    ZV_set_int_param_by_name(ctx, "ms_enable", 1);
    ZV_set_int_param_by_name(ctx, "ms_maxsolves", maxSolves);
    ZV_set_int_param_by_name(ctx, "ms_num_to_save", toSave);
    ZV_set_int_param_by_name(ctx, "ms_numthreads", threads);
    ZV_set_int_param_by_name(ctx, "ms_deterministic", deterministic);
    ZV_set_int_param_by_name(ctx, "ms_seed", 7);
    if (process != nullptr) ZV_set_ms_process_callback(ctx, process, nullptr);
    MsResult r;
    r.status = ZV_solve(ctx);
    int st = 0;
    ZV_get_solution(ctx, &st, &r.obj, r.x, nullptr);
    r.output = out.text;
    r.points = readFile(dir.file("zelvio_mspoints.log"));
    ZV_free(&ctx);
    return r;
}

std::vector<double> objectivesInFile(const std::string &text)
{
    std::vector<double> objs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("obj = ", 0) == 0) objs.push_back(std::stod(line.substr(6)));
    return objs;
}

TEST(Multistart, CamelFindsPublishedGlobalMinimumAndListsDistinctMinima)
{
    const MsResult r = runCamel(2, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_NEAR(r.obj, orch::kCamelMin, 1e-7);
    EXPECT_NEAR(std::fabs(r.x[0]), 0.0898420, 1e-5);
    EXPECT_NEAR(std::fabs(r.x[1]), 0.7126564, 1e-5);
    EXPECT_NE(r.output.find(" Solve #  ThreadID  Status     Objective     FeasError   OptError   Real Time \n"),
              std::string::npos);
    EXPECT_NE(r.output.find("Multistart stopping, reached ms_maxsolves limit.\n"), std::string::npos);

    ASSERT_EQ(r.points.rfind("// Zelvio 13.1.0 Multi-start Repository for feasible points.\n", 0), 0u);
    const std::vector<double> objs = objectivesInFile(r.points);
    ASSERT_GE(objs.size(), 3u);
    ASSERT_LE(objs.size(), 6u);
    EXPECT_NEAR(objs[0], orch::kCamelMin, 1e-7);
    for (size_t k = 1; k < objs.size(); ++k) EXPECT_LE(objs[k - 1], objs[k]);
    /* The camel's local minima values: -1.0316 (twice), -0.2155 (twice),
     * 2.1043 (twice); every stored point is one of them. */
    for (double f : objs) {
        const bool known = std::fabs(f + 1.0316284535) < 1e-6 || std::fabs(f + 0.2154638244) < 1e-6 ||
                           std::fabs(f - 2.1042503103) < 1e-6;
        EXPECT_TRUE(known) << f;
    }
}

TEST(Multistart, DeterministicRunIsTheSameWithOneAndFourThreads)
{
    const MsResult one = runCamel(1, 1, 24, 6);
    const MsResult four = runCamel(4, 1, 24, 6);
    EXPECT_EQ(one.status, four.status);
    EXPECT_EQ(one.obj, four.obj);
    EXPECT_EQ(one.x[0], four.x[0]);
    EXPECT_EQ(one.x[1], four.x[1]);
    /* The same minima in the same order; a minimum reached by different
     * solves may differ in its last digits. */
    const std::vector<double> a = objectivesInFile(one.points), b = objectivesInFile(four.points);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9);
}

/* The lines of the points file that name each stored point's solve. */
std::vector<std::string> solveNumbersInFile(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("localSolveNumber = ", 0) == 0) lines.push_back(line);
    return lines;
}

TEST(Multistart, DeterministicRepositoryWithFewerSlotsThanMinima)
{
    /* Two slots for six local minima: which points stay depends on the order
     * in which they are offered. The solves are offered by number, so the
     * file is the same whatever the team size and whichever thread finished
     * first. */
    const MsResult one = runCamel(1, 1, 30, 2);
    ASSERT_EQ(solveNumbersInFile(one.points).size(), 2u);
    for (int repeat = 0; repeat < 3; ++repeat) {
        const MsResult four = runCamel(4, 1, 30, 2);
        EXPECT_EQ(solveNumbersInFile(four.points), solveNumbersInFile(one.points));
        const std::vector<double> a = objectivesInFile(one.points), b = objectivesInFile(four.points);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9);
    }
}

int failingProcess(ZLV_context *, const double *, const double *, void *) { return -7; }

TEST(Multistart, NonDeterministicRunRedrawsFailedStartPoints)
{
    /* HS71's function fails wherever x0 > 3, so about every other drawn
     * start point is redrawn; after a run of failures the draw moves near
     * the best point found so far, which the other threads may be
     * replacing at the same moment. */
    TempDir dir;
    orch::LegacyHs71 s(dir.path(), 0);
    s.knobs.failAbove = 3.0;
    s.knobs.failCode = -7;
    ZLV_set_int_param_by_name(s.ctx, "ms_enable", 1);
    ZLV_set_int_param_by_name(s.ctx, "ms_maxsolves", 40);
    ZLV_set_int_param_by_name(s.ctx, "ms_numthreads", 4);
    ZLV_set_int_param_by_name(s.ctx, "ms_deterministic", 0);
    EXPECT_EQ(s.solve(), 0);
    EXPECT_NEAR(s.obj, orch::kHs71Min, 1e-5);
}

/* The legacy form of the multistart-process routine gets request code 11
 * with the solve's objective and constraint values. */
int stoppingLegacyProcess(int code, int n, int m, int, int, const double *x, const double *, double *obj,
                          double *c, double *objGrad, double *, double *, double *, void *)
{
    if (code != 11 || n != 4 || m != 2 || objGrad != nullptr) return -7;
    if (std::fabs(*obj - hs71::objective(x)) > 1e-9 * std::fabs(*obj)) return -7;
    double cx[2];
    hs71::constraints(x, cx);
    if (std::fabs(c[1] - cx[1]) > 1e-9 * std::fabs(cx[1])) return -7;
    return -504;
}

TEST(Multistart, LegacyInstanceRunsItsChildrenThroughForwarders)
{
    TempDir dir;
    orch::LegacyHs71 s(dir.path());
    ZLV_set_int_param_by_name(s.ctx, "ms_enable", 1);
    ZLV_set_int_param_by_name(s.ctx, "ms_maxsolves", 8);
    ZLV_set_int_param_by_name(s.ctx, "ms_numthreads", 2);
    ZLV_set_int_param_by_name(s.ctx, "concurrent_evals", 0);
    EXPECT_EQ(s.solve(), 0);
    EXPECT_NEAR(s.obj, orch::kHs71Min, 1e-6);
    EXPECT_NE(s.text().find("Multistart stopping, reached ms_maxsolves limit.\n"), std::string::npos);

    /* A process routine asking to stop ends the run after the first solve
     * with the best result so far. */
    orch::LegacyHs71 t(dir.path());
    ZLV_set_int_param_by_name(t.ctx, "ms_enable", 1);
    ZLV_set_int_param_by_name(t.ctx, "ms_maxsolves", 8);
    ZLV_set_int_param_by_name(t.ctx, "ms_numthreads", 1);
    ZLV_set_ms_process_callback(t.ctx, stoppingLegacyProcess);
    EXPECT_EQ(t.solve(), 0);
    EXPECT_NE(t.text().find("\nEXIT: User routine for ms_process_callback returned -504.\n"), std::string::npos)
        << t.text();
    EXPECT_NE(t.text().find("Multistart stopping, user callback termination.\n"), std::string::npos);
    EXPECT_NEAR(t.obj, orch::kHs71Min, 1e-6);
}

TEST(Multistart, ProcessCallbackFailureOnLastSolveIsNotReportedAsSuccess)
{
    /* The callback fails after the first (and last) solve, which also ends
     * the run by its solve count: the run reports the failure. */
    const MsResult r = runCamel(1, 1, 1, 0, failingProcess);
    EXPECT_EQ(r.status, -500);
    EXPECT_NE(r.output.find("ERROR: User routine for ms_process_callback returned -7.\n"), std::string::npos);
}

TEST(Multistart, TimeLimitZeroStopsAtFirstRequestWithLimitCode)
{
    TempDir dir;
    CapturedOutput out;
    ZLV_context *ctx = orch::newCamel(&out, dir.path());
    ZV_set_int_param_by_name(ctx, "ms_enable", 1);
    ZV_set_int_param_by_name(ctx, "ms_maxsolves", 10);
    ZV_set_double_param_by_name(ctx, "ms_maxtime_real", 0.0);
    EXPECT_EQ(ZV_solve(ctx), -411);
    ZV_free(&ctx);
}

TEST(Multistart, MaxSolvesDefaultsToTenPerVariable)
{
    TempDir dir;
    ZLV_context *ctx = orch::newCamel(nullptr, dir.path(), 0);
    ZV_set_int_param_by_name(ctx, "ms_enable", 1);
    EXPECT_EQ(ZV_solve(ctx), 0);
    int v = 0;
    ZV_get_int_param_by_name(ctx, "ms_maxsolves", &v);
    EXPECT_EQ(v, 20);
    ZV_free(&ctx);
}

} // namespace
