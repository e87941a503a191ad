/* The Gantt files of a search. */
#include <gtest/gtest.h>

#include <regex>

#include "testSupport.h"
#include "treesearch_test_support.h"

namespace treesearch_test {
namespace {

// Start and end times differ from run to run, so the patterns accept any printed number there,
// such as 0.0012 or 1.5e-05, while ids, positions and time stamps are compared exactly.
const char *number = "[0-9.e+-]+";

TEST(Gantt, OnlyTaskGivesOneLineInEachFile)
{
    TempDir dir;
    TestScheduler scheduler(TestScheduler::settings(1, 8, dir.file("chart")));
    // The extra text has to be set while the test still owns the task; add_task takes it over.
    auto task = scripted(scheduler, 1);
    task->extra = "a;b"; /* written as it is */
    scheduler.add_task(nullptr, std::move(task));
    scheduler.run();
    const std::string tasks = readFile(dir.file("chart_tasks.csv"));
    const std::string changes = readFile(dir.file("chart_time_stamp_changes.csv"));
    const std::string n = number;
    // regex_match has to cover the whole text, so a second row or a missing last newline fails
    // too. The empty field before a;b is the father id of a task without father.
    EXPECT_TRUE(std::regex_match(tasks, std::regex("TASK;POSITION;START;END;THREAD;TIME_STAMP;TARGETED_TIME_STAMP;"
                                                   "NODE_ID;FATHER_NODE_ID;EXTRA\n0;0;" + n + ";" + n +
                                                   ";0;0;1;0;;a;b\n")))
        << tasks;
    EXPECT_TRUE(std::regex_match(changes, std::regex("TIME_STAMP;START\n1;" + n + "\n"))) << changes;
}

TEST(Gantt, NoBaseNameNoRows)
{
    TestScheduler scheduler(TestScheduler::settings(2));
    scheduler.add_task(nullptr, scripted(scheduler, 1, [&](ScriptedTask &t) { t.add_task(scripted(scheduler, 1)); }));
    scheduler.run();
    EXPECT_TRUE(scheduler.rows().empty());
    EXPECT_TRUE(scheduler.time_stamp_changes().empty());
    // Shows that both tasks did run, so the empty lists above do not come from an idle search.
    EXPECT_EQ(scheduler.finished_tasks(), 2);
}

/* Rows of a subtree of tasks: father ids, and the time stamps of each row. */
TEST(Gantt, RowsFollowTheGenealogy)
{
    TempDir dir;
    TestScheduler scheduler(TestScheduler::settings(2, 8, dir.file("g")));
    // Each child starts at the time stamp its father targets: durations 2, 3 and 1 give the pairs
    // 0 to 2, 2 to 5 and 5 to 6 in the rows below.
    scheduler.add_task(nullptr, scripted(scheduler, 2, [&](ScriptedTask &first) {
        first.add_task(scripted(scheduler, 3, [&](ScriptedTask &child) { child.add_task(scripted(scheduler, 1)); }));
    }));
    scheduler.run();
    const std::string tasks = readFile(dir.file("g_tasks.csv"));
    const std::string n = number;
    EXPECT_TRUE(std::regex_match(tasks, std::regex("[^\n]*\n"
                                                   "0;0;" + n + ";" + n + ";[01];0;2;0;;\n"
                                                   "0,0;1;" + n + ";" + n + ";[01];2;5;0,0;0;\n"
                                                   "0,0,0;2;" + n + ";" + n + ";[01];5;6;0,0,0;0,0;\n")))
        << tasks;
    EXPECT_EQ(readFile(dir.file("g_time_stamp_changes.csv")).substr(0, 17), "TIME_STAMP;START\n");
    std::vector<int64_t> stamps;
    for (const auto &change : scheduler.time_stamp_changes()) stamps.push_back(change.first);
    // Every time stamp is listed, also 1, 3 and 4, at which none of the three tasks ends.
    EXPECT_EQ(stamps, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
}

/* A file that cannot be opened fails run() with its name. */
TEST(Gantt, UnwritableFile)
{
    TempDir dir;
    // The test does not create the directory "missing", so the file has no place to be opened in.
    const std::string base = dir.file("missing/chart");
    TestScheduler scheduler(TestScheduler::settings(1, 8, base));
    scheduler.add_task(nullptr, scripted(scheduler, 1));
    try {
        scheduler.run();
        // Without this a run that throws nothing would pass the test.
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + base + "_tasks.csv\".");
    }
}

} // namespace
} // namespace treesearch_test
