/* tunerTest.cpp -- the option tuner: the combinations it explores and
 * skips, its table, final report and summary files, the rule that picks the
 * best setting, failed child solves and the time limit. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "driver/zlvTuner.h"
#include "orchestrationFixture.h"

namespace {

struct TunerRun {
    int status = 0;
    double obj = 0;
    std::string output;
    std::string csv;
    std::string log;
};

TunerRun runCamelTuner(const std::function<void(ZLV_context *, const TempDir &)> &setup, TempDir &dir,
                       bool failInChildren = false)
{
    CapturedOutput out;
    ZLV_context *ctx = orch::newCamel(&out, dir.path(), 2, failInChildren);
    ZV_set_int_param_by_name(ctx, "tuner", 1);
    ZV_set_int_param_by_name(ctx, "tuner_outsub", 1);
    if (setup) setup(ctx, dir);
    TunerRun r;
    r.status = ZV_solve(ctx);
    int st = 0;
    double x[2];
    ZV_get_solution(ctx, &st, &r.obj, x, nullptr);
    r.output = out.text;
    r.csv = readFile(dir.file("zelvio_tuner_summary.csv"));
    r.log = readFile(dir.file("zelvio_tuner_summary.log"));
    ZV_free(&ctx);
    return r;
}

/* Parses the CSV summary with Python's own csv module and prints: the
 * header fields, then per solve row "number,status,objective,last option
 * value", then the statistics rows as "name,value,runs". Every solve row must
 * have as many fields as the header (checked by Python, which exits 3). */
std::string pythonCsvDigest(const std::string &path)
{
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1], newline='')))\n"
        "assert rows[0]==['Zelvio Tuner Summary'], rows[0]\n"
        "assert rows[1]==[]\n"
        "head=rows[2]\n"
        "print('|'.join(head))\n"
        "i=3\n"
        "while i<len(rows) and rows[i]:\n"
        "    r=rows[i]\n"
        "    if len(r)!=len(head): sys.exit(3)\n"
        "    print('row',int(r[0]),int(r[1]),float(r[2]),r[-2].strip())\n"
        "    i+=1\n"
        "if i<len(rows):\n"
        "    assert rows[i+1]==['Summary Statistics'], rows[i+1]\n"
        "    for r in rows[i+3:]:\n"
        "        print('stat',r[0],r[1].strip(),int(r[2]))\n";
    const std::string scriptPath = path + ".py";
    std::ofstream(scriptPath) << script;
    const std::string command = "/usr/bin/python3 " + scriptPath + " " + path + " 2>&1";
    std::string result;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result += buffer;
    const int rc = pclose(pipe);
    if (rc != 0) result += "python exit " + std::to_string(rc);
    return result;
}

std::vector<std::string> linesStartingWith(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

TEST(Tuner, FreshInstanceExploresTheDefaultCombinations)
{
    /* Defaults with exact derivatives: bar_murule (3 values, stride 1),
     * linsolver (4, stride 3) and algorithm (4, stride 12) give 48
     * combinations. Under algorithms 3 and 4 bar_murule does not apply, so
     * only the combinations where linsolver or algorithm changes are solved
     * there: 12 + 12 + 4 + 4 = 32 solves. */
    TempDir dir;
    const TunerRun r = runCamelTuner({}, dir);
    EXPECT_NE(r.output.find("\nZelvio Tuner using default tuning options.\n"
                            "Zelvio Tuner will explore up to 48 option combinations.\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("Tuner stopping, all solves have completed.\n"), std::string::npos);
    EXPECT_EQ(r.status, 0);

    const std::string digest = pythonCsvDigest(dir.file("zelvio_tuner_summary.csv"));
    ASSERT_EQ(digest.rfind("Solve|Status|Objective|FeasError|OptError|#FuncEvals|Real Time|bar_murule|linsolver|"
                           "algorithm|\n",
                           0),
              0u)
        << digest;
    std::map<int, int> solvesPerAlgorithm;
    std::map<int, double> objectiveOfSolve;
    std::set<int> numbers;
    for (const std::string &row : linesStartingWith(digest, "row ")) {
        int number = 0, status = 0, alg = 0;
        double obj = 0;
        ASSERT_EQ(std::sscanf(row.c_str(), "row %d %d %lf %d", &number, &status, &obj, &alg), 4) << row;
        solvesPerAlgorithm[alg]++;
        objectiveOfSolve[number] = obj;
        numbers.insert(number);
    }
    EXPECT_EQ(numbers.size(), 32u);
    EXPECT_EQ(solvesPerAlgorithm[1], 12);
    EXPECT_EQ(solvesPerAlgorithm[2], 12);
    EXPECT_EQ(solvesPerAlgorithm[3], 4);
    EXPECT_EQ(solvesPerAlgorithm[4], 4);
    /* Solves with algorithm 3 or 4 skip the combinations where only
     * bar_murule changes: their numbers are 25, 28, ... 46. */
    for (int k = 25; k <= 48; ++k) EXPECT_EQ(numbers.count(k) == 1, (k - 25) % 3 == 0) << k;

    /* The best is the fastest optimal solve; its objective is the one in
     * its row, a local minimum of the camel. */
    long long best = 0;
    const size_t at = r.output.find("The fastest locally optimal solution was found by Solve ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, "The fastest locally optimal solution was found by Solve %lld", &best),
              1);
    ASSERT_EQ(objectiveOfSolve.count(static_cast<int>(best)), 1u);
    EXPECT_NEAR(r.obj, objectiveOfSolve[static_cast<int>(best)], 1e-5 * std::fabs(r.obj));
    const bool localMin = std::fabs(r.obj + 1.0316284535) < 1e-5 || std::fabs(r.obj + 0.2154638244) < 1e-5 ||
                          std::fabs(r.obj - 2.1042503103) < 1e-5;
    EXPECT_TRUE(localMin) << r.obj;

    /* The statistics count the recorded solves per value. */
    const std::vector<std::string> stats = linesStartingWith(digest, "stat ");
    const std::vector<std::string> expected = {
        "stat bar_murule 1 8", "stat bar_murule 4 8", "stat bar_murule 5 8", "stat linsolver 2 8",
        "stat linsolver 4 8",  "stat linsolver 5 8",  "stat linsolver 6 8",  "stat algorithm 1 12",
        "stat algorithm 2 12", "stat algorithm 3 4",  "stat algorithm 4 4"};
    EXPECT_EQ(stats, expected) << digest;

    /* The summary log names the options in its header. */
    EXPECT_NE(r.log.find("  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time |   "
                         "bar_murule    linsolver    algorithm \n"),
              std::string::npos)
        << r.log;
}

TEST(Tuner, TunerFileSkipsEntriesThatDoNotApplyAndEndsOnARepeat)
{
    /* 8 combinations, bar_murule fastest. Under algorithm 1 act_lpalg does
     * not apply: combinations 1-4 are solved because bar_murule changes.
     * Under algorithm 3 bar_murule does not apply: 5 is solved (algorithm
     * and act_lpalg change), 6 repeats 5 and is skipped, 7 is solved, and the
     * last, 8, repeats 7 and ends the run. */
    TempDir dir;
    const std::string file = dir.file("tune.opt");
    std::ofstream(file) << "bar_murule 1 4\nact_lpalg 1 2\nalgorithm 1 3\n";
    const TunerRun r = runCamelTuner(
        [&](ZLV_context *ctx, const TempDir &) { EXPECT_EQ(ZV_load_tuner_file(ctx, file.c_str()), 0); }, dir);
    EXPECT_NE(r.output.find("Zelvio Tuner will explore up to 8 option combinations.\n"), std::string::npos);
    const std::string digest = pythonCsvDigest(dir.file("zelvio_tuner_summary.csv"));
    std::set<int> numbers;
    for (const std::string &row : linesStartingWith(digest, "row ")) {
        int number = 0;
        ASSERT_EQ(std::sscanf(row.c_str(), "row %d", &number), 1);
        numbers.insert(number);
    }
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4, 5, 7})) << digest;
    const std::vector<std::string> expected = {"stat bar_murule 1 2", "stat bar_murule 4 2", "stat act_lpalg 1 1",
                                               "stat act_lpalg 2 1",  "stat algorithm 1 4",  "stat algorithm 3 2"};
    EXPECT_EQ(linesStartingWith(digest, "stat "), expected) << digest;
}

TEST(Tuner, FailedChildSolvesAreRecordedAndGetTheirOwnLogs)
{
    /* algorithm 3 with linsolver 2 and exact gradients: the default list is
     * the one-value algorithm entry, one combination. Its child cannot
     * evaluate the function: a failed solve, recorded, not a failed run. */
    TempDir dir;
    const TunerRun r = runCamelTuner(
        [](ZLV_context *ctx, const TempDir &) {
            ZV_set_int_param_by_name(ctx, "algorithm", 3);
            ZV_set_int_param_by_name(ctx, "linsolver", 2);
            ZV_set_int_param_by_name(ctx, "tuner_outsub", 2);
        },
        dir, true);
    EXPECT_NE(r.output.find("Zelvio Tuner will explore up to 1 option combinations.\n"), std::string::npos);
    EXPECT_EQ(linesStartingWith(r.output, "       1    -500 ").size(), 1u) << r.output;
    EXPECT_NE(r.output.find("Tuner stopping, all solves have completed.\n"), std::string::npos);
    EXPECT_NE(r.output.find("\nTuner was unable to find a locally optimal solution.\n"
                            "\n===============================================================================\n"),
              std::string::npos);
    EXPECT_EQ(r.status, -500);
    const std::string childLog = readFile(dir.file("zelvio_tuner_1.log"));
    EXPECT_NE(childLog.find("\nSolving with Tuner option settings 1 <tuner>.\n\n"), std::string::npos);
    EXPECT_NE(childLog.find("ERROR: User routine for func_callback returned -500.\n"), std::string::npos) << childLog;
}

TEST(Tuner, TimeLimitReachedBeforeTheFirstCombination)
{
    TempDir dir;
    const TunerRun r = runCamelTuner(
        [](ZLV_context *ctx, const TempDir &) { ZV_set_double_param_by_name(ctx, "tuner_maxtime_real", 0.0); }, dir);
    EXPECT_EQ(r.status, -411);
    EXPECT_EQ(r.obj, 1e20);
    EXPECT_NE(r.output.find("Tuner stopping, reached time limit.\n"), std::string::npos);
    EXPECT_NE(r.output.find("\nTuner was unable to find a locally optimal solution.\n"), std::string::npos);
    EXPECT_EQ(r.output.find("  Solve   Status"), std::string::npos);
    /* The summary files are opened only when the combinations start. */
    EXPECT_TRUE(r.csv.empty());
}

TEST(Tuner, TerminateAnyStopsAfterTheFirstRecordedSolve)
{
    TempDir dir;
    const TunerRun r = runCamelTuner(
        [](ZLV_context *ctx, const TempDir &) { ZV_set_int_param_by_name(ctx, "tuner_terminate", 3); }, dir);
    EXPECT_NE(r.output.find("Tuner stopping after first completed solve.\n"), std::string::npos);
    EXPECT_NE(r.output.find("\nThe first completed optimization was performed by Solve "), std::string::npos);
}

TEST(Tuner, LegacyInstanceTunesThroughForwarders)
{
    TempDir dir;
    orch::LegacyHs71 s(dir.path());
    ZLV_set_int_param_by_name(s.ctx, "tuner", 1);
    ZLV_set_int_param_by_name(s.ctx, "concurrent_evals", 0);
    EXPECT_EQ(s.solve(), 0);
    EXPECT_NEAR(s.obj, orch::kHs71Min, 1e-5); /* the fastest optimal solve, within its tolerances */
    EXPECT_NE(s.text().find("The fastest locally optimal solution was found by Solve "), std::string::npos) << s.text();
    /* Every evaluation of the children went through the parent's dispatch
     * with the parent's userParams. */
    EXPECT_GT(s.ctx->numFCevals, 0);
}

/* The best-setting rule on hand-made results, recorded in order: the first
 * is best; while nothing is feasible the lower feasibility error wins; a
 * feasible result beats an infeasible one; an optimal one beats a merely
 * feasible one; among feasible ones the better objective; among optimal
 * ones the faster (ties keep the earlier). */
struct BestCase {
    const char *name;
    int goal;
    std::vector<std::tuple<int, double, double, double>> solves; /* status, objective, abs feas error, seconds */
    int bestSolve;                                               /* 1-based */
};

TEST(Tuner, BestSettingRuleTable)
{
    const std::vector<BestCase> cases = {
        {"first recorded is best", 0, {{-600, 9.0, 1e300, 1.0}}, 1},
        {"lower infeasibility wins", 0, {{-200, 1.0, 0.5, 1.0}, {-200, 9.0, 0.1, 1.0}, {-202, 0.0, 0.3, 1.0}}, 2},
        {"feasible beats infeasible", 0, {{-200, 1.0, 0.5, 1.0}, {-100, 9.0, 1e-9, 1.0}}, 2},
        {"optimal beats feasible with better objective", 0, {{-100, 1.0, 0, 1.0}, {0, 5.0, 0, 9.0}}, 2},
        {"feasible with better objective", 0, {{-100, 3.0, 0, 1.0}, {-400, 2.0, 0, 1.0}}, 2},
        {"maximise keeps the largest feasible", 1, {{-100, 3.0, 0, 1.0}, {-100, 2.0, 0, 1.0}, {-101, 4.0, 0, 1.0}}, 3},
        {"faster optimal wins", 0, {{0, 1.0, 0, 2.0}, {0, 5.0, 0, 1.0}}, 2},
        {"optimal ties keep the earlier", 0, {{0, 1.0, 0, 1.0}, {0, 0.5, 0, 1.0}}, 1},
        {"feasible never replaces optimal", 0, {{0, 1.0, 0, 1.0}, {-100, 0.0, 0, 0.1}}, 1},
        {"small feasibility error with a failure status is feasible", 0, {{-200, 1.0, 0.5, 1.0}, {-600, 3.0, 1e-9, 1.0}}, 2},
    };
    for (const BestCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        ZLV_context *ctx = orch::newCamel(nullptr, "", 0);
        ctx->objGoal = tc.goal;
        ZLV_tuner_state *s = nullptr;
        ASSERT_EQ(tunerSetup(ctx, &s), 0);
        for (size_t k = 0; k < tc.solves.size(); ++k) {
            const auto &[status, obj, feas, seconds] = tc.solves[k];
            TunerSolveResult r{};
            r.solveNumber = static_cast<int64_t>(k) + 1;
            r.algorithm = 1;
            r.status = status;
            r.obj = obj;
            r.absFeasError = r.relFeasError = feas;
            r.absOptError = r.relOptError = 0;
            r.realTime = r.cpuTime = seconds;
            const double x[2] = {static_cast<double>(k), 0}, lambda[2] = {0, 0};
            tunerUpdateBest(ctx, ctx, r, x, lambda, nullptr, s);
        }
        EXPECT_EQ(s->best.solveNumber, tc.bestSolve);
        EXPECT_EQ(s->best.x[0], tc.bestSolve - 1);
        EXPECT_EQ(s->numCompleted, static_cast<int64_t>(tc.solves.size()));
        tunerFreeState(&s);
        ZV_free(&ctx);
    }
}

} // namespace
