/* Reproducibility of a parallel search whose tasks take random times, the
 * knapsack optimum, and failures inside tasks turned into return codes. */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "knapsack_search.h"
#include "testSupport.h"

namespace treesearch_test {
namespace {

/* Each line of a ';'-separated file without the given columns. */
std::string drop_columns(const std::string &text, const std::vector<size_t> &dropped)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        size_t column = 0;
        bool first = true;
        while (std::getline(fields, field, ';')) {
            bool keep = true;
            for (size_t d : dropped) keep = keep && d != column;
            if (keep) {
                out += (first ? "" : ";") + field;
                first = false;
            }
            ++column;
        }
        if (!line.empty() && line.back() == ';') out += ";";
        out += "\n";
    }
    return out;
}

struct SearchRun {
    KnapsackResult result;
    std::string tasks;   /* Gantt rows without START, END and THREAD */
    std::string changes; /* time stamps of the passages, without their times */
};

SearchRun run_once(const KnapsackProblem &problem, KnapsackOptions options, const TempDir &dir, int index)
{
    options.gantt_base = dir.file("run" + std::to_string(index));
    SearchRun run;
    run.result = solve_knapsack(problem, options);
    run.tasks = drop_columns(readFile(options.gantt_base + "_tasks.csv"), {2, 3, 4});
    run.changes = drop_columns(readFile(options.gantt_base + "_time_stamp_changes.csv"), {1});
    return run;
}

class Determinism : public ::testing::TestWithParam<int64_t> {};

/* Ten runs at 8 threads, each with other sleeps, agree on everything but
 * times and threads; the answer is the true optimum. */
TEST_P(Determinism, TenRunsAtEightThreadsAgree)
{
    const KnapsackProblem problem = KnapsackProblem::random(22, 7);
    KnapsackOptions options;
    options.threads = 8;
    options.tasks_per_time_stamp = GetParam();
    TempDir dir;
    std::vector<SearchRun> runs;
    for (int i = 0; i < 10; ++i) {
        options.sleep_seed = 1000 + static_cast<uint64_t>(i);
        runs.push_back(run_once(problem, options, dir, i));
    }
    const SearchRun &first = runs.front();
    ASSERT_EQ(first.result.status, 0);
    EXPECT_EQ(first.result.best_value, problem.optimum());
    EXPECT_GT(first.result.finished_tasks, 20) << "the search should spread over many tasks";
    EXPECT_EQ(first.result.pool.size(), 10u);
    /* Some tasks start while others still run: several time stamps overlap. */
    EXPECT_NE(first.tasks.find(";3;"), std::string::npos);
    for (size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        const KnapsackResult &r = runs[i].result;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.best_value, first.result.best_value);
        EXPECT_EQ(r.best_items, first.result.best_items);
        EXPECT_EQ(r.pool, first.result.pool);
        EXPECT_EQ(r.processed_nodes, first.result.processed_nodes);
        EXPECT_EQ(r.created_nodes, first.result.created_nodes);
        EXPECT_EQ(r.max_depth, first.result.max_depth);
        EXPECT_EQ(r.finished_tasks, first.result.finished_tasks);
        EXPECT_EQ(runs[i].tasks, first.tasks);
        EXPECT_EQ(runs[i].changes, first.changes);
    }
}

INSTANTIATE_TEST_SUITE_P(TasksPerTimeStamp, Determinism, ::testing::Values(8, 2));

/* Whatever the thread count and the cap, the search finds the optimum. */
TEST(KnapsackSearch, FindsTheOptimumForEveryThreadCountAndCap)
{
    const KnapsackProblem problem = KnapsackProblem::random(18, 3);
    for (int64_t threads : {1, 3}) {
        for (int64_t cap : {1, 4}) {
            KnapsackOptions options;
            options.threads = threads;
            options.tasks_per_time_stamp = cap;
            options.max_sleep_us = 20;
            const KnapsackResult r = solve_knapsack(problem, options);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.best_value, problem.optimum()) << threads << " threads, cap " << cap;
        }
    }
}

/* A failure inside a task stops the search; the host process lives on and
 * the entry returns the failure's code. */
TEST(KnapsackSearch, FailureInATaskBecomesAReturnCode)
{
    const KnapsackProblem problem = KnapsackProblem::random(18, 3);
    struct Case {
        bool bad_alloc;
        int status;
        std::string message;
    } cases[] = {{false, -600, "injected failure at node "}, {true, -503, "std::bad_alloc"}};
    for (const Case &c : cases) {
        TempDir dir;
        KnapsackOptions options;
        options.max_sleep_us = 20;
        options.fail_at_depth = 4;
        options.fail_with_bad_alloc = c.bad_alloc;
        options.gantt_base = dir.file("failed");
        const KnapsackResult r = solve_knapsack(problem, options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
        /* The chart of a failed search is still written. */
        EXPECT_NE(readFile(options.gantt_base + "_tasks.csv").find("TASK;POSITION"), std::string::npos);
    }
}

} // namespace
} // namespace treesearch_test
