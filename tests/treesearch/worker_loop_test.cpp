/* The passage of time stamps: when a task's results become visible, moving
 * a target, one worker, the cap on tasks per time stamp, the end of a
 * search and the time limit. */
#include <gtest/gtest.h>

#include <algorithm>
#include <omp.h>

#include "testSupport.h"
#include "treesearch_test_support.h"

namespace treesearch_test {
namespace {

/* What a task sees of the marker published by the slow task, at its
 * starting time stamp. */
std::string sees(TestScheduler &s, ScriptedTask &t)
{
    const auto &data = s.get_starting_time_stamp_data(t);
    return t.get_string_id() + (data.number_of_processed_nodes == 1000 ? " sees" : " does not see");
}

void publish_marker(TestScheduler &s, ScriptedTask &t)
{
    s.update_targeted_time_stamp_data(t, [](AbstractMachineGlobalData::AbstractTimeStampData &d) {
        d.number_of_processed_nodes += 1000;
    });
}

/* A task of duration 2 started at time stamp 4, with two workers, publishes
 * into 6. It waits until a task started at 5 has run: the passage to 5 does
 * not wait for it. With `move`, it moves its target to 7 first and waits for
 * a task started at 6 instead. */
void slow_task_case(bool move)
{
    if (omp_get_max_threads() < 2) GTEST_SKIP() << "needs two OpenMP threads";
    TempDir dir;
    TestScheduler scheduler(TestScheduler::settings(2, 8, dir.file("g")));
    Journal seen;
    Event later_task_ran;
    auto chain = [&](ScriptedTask &t) {
        seen.add(sees(scheduler, t));
        t.add_task(scripted(scheduler, 1, [&](ScriptedTask &u) {
            seen.add(sees(scheduler, u));
            if (!move) later_task_ran.set();
            u.add_task(scripted(scheduler, 1, [&](ScriptedTask &v) {
                seen.add(sees(scheduler, v));
                if (move) later_task_ran.set();
                v.add_task(scripted(scheduler, 1, [&](ScriptedTask &w) { seen.add(sees(scheduler, w)); }));
            }));
        }));
    };
    scheduler.add_task(nullptr, scripted(scheduler, 4, [&](ScriptedTask &first) {
        first.add_task(scripted(scheduler, 2, [&](ScriptedTask &slow) {
            if (move) scheduler.change_targeted_time_stamp(slow, 1);
            publish_marker(scheduler, slow);
            if (!later_task_ran.wait()) seen.add("the passage waited for the slow task");
        }));
        first.add_task(scripted(scheduler, 1, chain));
    }));
    scheduler.run();
    /* 0,1 starts at 4, 0,1,0 at 5, 0,1,0,0 at 6, 0,1,0,0,0 at 7. */
    const std::vector<std::string> expected =
        move ? std::vector<std::string>{"0,1 does not see", "0,1,0 does not see", "0,1,0,0 does not see",
                                        "0,1,0,0,0 sees"}
             : std::vector<std::string>{"0,1 does not see", "0,1,0 does not see", "0,1,0,0 sees", "0,1,0,0,0 sees"};
    auto entries = seen.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(timeline(scheduler)[1], move ? "0,0;4;7" : "0,0;4;6");
}

TEST(Passage, SlowTaskIsVisibleAtItsTarget) { slow_task_case(false); }

TEST(Passage, MovedTargetNoLongerHoldsThePassage) { slow_task_case(true); }

/* With one worker every task targets the next time stamp, whatever its
 * duration, and moving a target changes nothing. */
TEST(Passage, OneWorkerTargetsTheNextTimeStamp)
{
    TempDir dir;
    TestScheduler scheduler(TestScheduler::settings(1, 8, dir.file("g")));
    scheduler.add_task(nullptr, scripted(scheduler, 5, [&](ScriptedTask &first) {
        scheduler.change_targeted_time_stamp(first, 3);
        for (int i = 0; i < 3; ++i) first.add_task(scripted(scheduler, 3));
    }));
    scheduler.run();
    EXPECT_EQ(timeline(scheduler), (std::vector<std::string>{"0;0;1", "0,0;1;2", "0,1;1;2", "0,2;1;2"}));
}

/* With a cap of 2, a passage moves the two best of five available tasks into
 * the time stamp; the others wait in the task manager for later passages. */
TEST(Passage, CapOnTasksPerTimeStamp)
{
    for (int64_t threads : {1, 2}) {
        TempDir dir;
        TestScheduler scheduler(TestScheduler::settings(threads, 2, dir.file("g")));
        scheduler.add_task(nullptr, scripted(scheduler, 1, [&](ScriptedTask &first) {
            for (double p : {5.0, 3.0, 1.0, 4.0, 2.0}) {
                auto t = scripted(scheduler, 1);
                t->priority = {p};
                first.add_task(std::move(t));
            }
        }));
        scheduler.run();
        EXPECT_EQ(timeline(scheduler), (std::vector<std::string>{"0;0;1", "0,2;1;2", "0,4;1;2", "0,1;2;3", "0,3;2;3",
                                                                 "0,0;3;4"}))
            << threads << " threads";
    }
}

/* A search whose first task adds nothing ends after it. */
TEST(Passage, SearchEndsWithItsLastTask)
{
    TestScheduler scheduler(TestScheduler::settings(4));
    scheduler.add_task(nullptr, scripted(scheduler, 3));
    scheduler.run();
    EXPECT_TRUE(scheduler.is_search_finished());
    EXPECT_EQ(scheduler.get_number_of_open_tasks(), 0);
    EXPECT_EQ(scheduler.finished_tasks(), 1);
    EXPECT_EQ(scheduler.current_time_stamp(), 3);
    EXPECT_FALSE(scheduler.is_stop_requested());
    /* The passage after the task, and the one at the end of run(). */
    EXPECT_EQ(scheduler.log_calls(), 2);
    /* Records older than the current time stamp are gone. */
    EXPECT_EQ(scheduler.records(), 1u);
}

/* A time limit of 0 stops the search at the end of the first task; its
 * children are destroyed without running, and the chart is still written. */
TEST(Passage, TimeLimitZero)
{
    TempDir dir;
    TestScheduler scheduler(TestScheduler::settings(2, 8, dir.file("g"), 0.0));
    bool child_ran = false;
    scheduler.add_task(nullptr, scripted(scheduler, 1, [&](ScriptedTask &first) {
        for (int i = 0; i < 3; ++i) first.add_task(scripted(scheduler, 1, [&](ScriptedTask &) { child_ran = true; }));
    }));
    scheduler.run();
    EXPECT_FALSE(child_ran);
    EXPECT_TRUE(scheduler.is_stop_requested());
    EXPECT_EQ(scheduler.finished_tasks(), 1);
    EXPECT_EQ(scheduler.log_calls(), 0);
    EXPECT_EQ(timeline(scheduler), (std::vector<std::string>{"0;0;1"}));
    EXPECT_NE(readFile(dir.file("g_tasks.csv")).find("\n0;0;"), std::string::npos);
}

} // namespace
} // namespace treesearch_test
