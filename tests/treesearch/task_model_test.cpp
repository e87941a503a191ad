/* The genealogy of tasks, their defaults, and waiting for predecessors. */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "testSupport.h"
#include "treesearch/abstract_machine_global_data.h"
#include "treesearch_test_support.h"

namespace treesearch_test {
namespace {

/* Ids, depths and string ids of a first task, its three children and the
 * first child of its third child. */
TEST(TaskModel, GenealogyGivesIdsDepthsAndStringIds)
{
    TempDir dir;
    TestScheduler scheduler(TestScheduler::settings(1, 8, dir.file("g")));
    Journal seen;
    auto record = [&seen](ScriptedTask &t) {
        const auto &n = *t.get_node();
        seen.add(t.get_string_id() + " id " + std::to_string(n.id) + " depth " + std::to_string(n.depth));
    };
    scheduler.add_task(nullptr, scripted(scheduler, 1, [&](ScriptedTask &first) {
        record(first);
        for (int i = 0; i < 3; ++i) {
            first.add_task(scripted(scheduler, 1, [&, i](ScriptedTask &child) {
                record(child);
                if (i == 2) child.add_task(scripted(scheduler, 1, record));
            }));
        }
    }));
    scheduler.run();
    for (const char *expected : {"0 id 0 depth 0", "0,0 id 1 depth 1", "0,1 id 2 depth 1", "0,2 id 3 depth 1",
                                 "0,2,0 id 4 depth 2"})
        EXPECT_TRUE(seen.contains(expected)) << expected;
    ASSERT_EQ(scheduler.rows().size(), 5u);
    const auto &grandchild = scheduler.rows().back();
    EXPECT_EQ(grandchild.node_id, "0,2,0");
    EXPECT_EQ(grandchild.father_node_id, "0,2");
    EXPECT_EQ(scheduler.rows().front().father_node_id, "");
}

class MinimalTask : public treesearch::AbstractTask {
public:
    using AbstractTask::AbstractTask;
    int64_t get_duration() const override { return 1; }
    void run() override {}
};

TEST(TaskModel, DefaultsOfATaskWithoutOverrides)
{
    TestScheduler scheduler(TestScheduler::settings(1));
    MinimalTask task(scheduler);
    EXPECT_TRUE(task.get_priority().empty());
    EXPECT_EQ(task.get_depth(), -1.0);
    EXPECT_EQ(task.get_extra_info(), "");
    EXPECT_EQ(task.get_string_id(), "");
    EXPECT_EQ(task.get_node(), nullptr);
    EXPECT_EQ(task.get_task_info(), nullptr);
    EXPECT_NE(task.make_task_info(), nullptr);
    EXPECT_EQ(task.get_number_of_unfinished_predecessors(), 0);
}

/* With two workers durations count: the first task (duration 3) targets 3,
 * so its children would start at 3. One waiter depends on a predecessor that
 * targets 7, another on predecessors targeting 4 and 8: each starts once the
 * last of its predecessors is visible. */
TEST(TaskModel, WaitingTasksStartAfterTheirLastPredecessor)
{
    TempDir dir;
    TestScheduler scheduler(TestScheduler::settings(2, 8, dir.file("g")));
    scheduler.add_task(nullptr, scripted(scheduler, 3, [&](ScriptedTask &first) {
        auto single_waiter = scripted(scheduler, 1);
        auto p = scripted(scheduler, 4);
        single_waiter->add_predecessor(*p);
        auto double_waiter = scripted(scheduler, 1);
        auto pa = scripted(scheduler, 1);
        auto pb = scripted(scheduler, 5);
        double_waiter->add_predecessor(*pa);
        double_waiter->add_predecessor(*pb);
        EXPECT_EQ(double_waiter->get_number_of_unfinished_predecessors(), 2);
        first.add_task(std::move(p));             /* 0,0 */
        first.add_task(std::move(single_waiter)); /* 0,1 */
        first.add_task(std::move(pa));            /* 0,2 */
        first.add_task(std::move(pb));            /* 0,3 */
        first.add_task(std::move(double_waiter)); /* 0,4 */
    }));
    scheduler.run();
    std::map<std::string, std::string> start;
    for (const auto &row : scheduler.rows()) start[row.task] = std::to_string(row.time_stamp) + "->" +
                                                              std::to_string(row.targeted_time_stamp);
    EXPECT_EQ(start["0,0"], "3->7");
    EXPECT_EQ(start["0,1"], "7->8");
    EXPECT_EQ(start["0,2"], "3->4");
    EXPECT_EQ(start["0,3"], "3->8");
    EXPECT_EQ(start["0,4"], "8->9");
}

/* A predecessor declared after the waiting task was added is not counted;
 * its end then finds no waiting task to update (the waiter has run and is
 * gone), and the search fails on the caller's thread. */
TEST(TaskModel, PredecessorDeclaredTooLateFailsTheSearch)
{
    TestScheduler scheduler(TestScheduler::settings(2));
    scheduler.add_task(nullptr, scripted(scheduler, 1, [&](ScriptedTask &first) {
        auto waiter = scripted(scheduler, 1);
        auto late = scripted(scheduler, 2);
        ScriptedTask &w = *waiter;
        first.add_task(std::move(waiter));
        w.add_predecessor(*late);
        first.add_task(std::move(late));
    }));
    try {
        scheduler.run();
        FAIL() << "run() should rethrow the failure";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "A successor of task with id '2' and string id '0,1' is not waiting.");
        EXPECT_EQ(treesearch::failure_status(std::current_exception()), -600);
    }
}

} // namespace
} // namespace treesearch_test
