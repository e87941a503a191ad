/* The interrupt signal during a search, each case in a child process: the
 * first interrupt stops the searches running at the time, not the ones
 * started after them, and the second interrupt ends the process. */
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <unistd.h>

#include "knapsack_search.h"
#include "testSupport.h"
#include "treesearch_test_support.h"

namespace treesearch_test {
namespace {

void host_handler(int) {}

/* Runs in the child; the result says which check failed. The temporary
 * directory is the child's own and is removed before the child exits. */
int first_interrupt_checks()
{
    signal(SIGINT, host_handler);
    TempDir dir;
    const KnapsackProblem problem = KnapsackProblem::random(18, 3);
    KnapsackOptions options;
    options.max_sleep_us = 20;
    const KnapsackResult full = solve_knapsack(problem, options);
    if (full.status != 0) return 2;

    /* Depth 5 lies below the first task's piece of the tree. */
    options.interrupt_at_depth = 5;
    options.gantt_base = dir.file("interrupted");
    const KnapsackResult stopped = solve_knapsack(problem, options);
    if (stopped.status != -504) return 3;
    if (readFile(options.gantt_base + "_tasks.csv").find("TASK;POSITION") == std::string::npos) return 4;
    /* Stopped at the end of a task, after some and before all the work. */
    if (stopped.finished_tasks < 2 || stopped.finished_tasks >= full.finished_tasks) return 5;
    if (stopped.processed_nodes < 1 || stopped.processed_nodes >= full.processed_nodes) return 6;
    /* The handler the host had is back once the search has ended. */
    struct sigaction now = {};
    sigaction(SIGINT, nullptr, &now);
    if (now.sa_handler != host_handler) return 7;
    /* The interrupt is spent: a later search runs to its end. */
    options.interrupt_at_depth = -1;
    const KnapsackResult later = solve_knapsack(problem, options);
    if (later.status != 0 || later.processed_nodes != full.processed_nodes) return 8;
    return 0;
}

TEST(InterruptDeathTest, FirstInterruptStopsTheSearch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(first_interrupt_checks()), ::testing::ExitedWithCode(0), "");
}

/* The second interrupt writes an end of line to the standard output and
 * ends the process with status 1. */
TEST(InterruptDeathTest, SecondInterruptEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); /* the death test reads the child's error output */
            TestScheduler scheduler(TestScheduler::settings(2));
            scheduler.add_task(nullptr, scripted(scheduler, 1, [](ScriptedTask &) {
                std::raise(SIGINT);
                std::cout << "interrupted twice" << std::flush;
                std::raise(SIGINT);
            }));
            scheduler.run();
            _exit(7);
        },
        ::testing::ExitedWithCode(1), "interrupted twice\n$");
}

} // namespace
} // namespace treesearch_test
