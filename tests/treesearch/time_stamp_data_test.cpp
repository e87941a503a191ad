/* The solution pool, the carry of a record into the next time stamp, and
 * the default trace of a passage. */
#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>

#include "treesearch/abstract_machine_global_data.h"
#include "treesearch/node_manager.h"
#include "treesearch/subtree_task.h"
#include "treesearch_test_support.h"

namespace treesearch_test {
namespace {

using treesearch::AbstractSolution;
using treesearch::SolutionPool;

/* Ordered by value only: two solutions of equal value are equivalent, and
 * the tag tells them apart. */
class TaggedSolution : public AbstractSolution {
public:
    TaggedSolution(int value, char tag) : value(value), tag(tag) {}
    bool is_better_than(const AbstractSolution &other) const override
    {
        // The cast is unchecked, so a TaggedSolution may be compared only with its own kind. The
        // strict ">" makes equal values better in neither direction, which is how a pool finds
        // them equivalent.
        return value > static_cast<const TaggedSolution &>(other).value;
    }
    // Constant, because changing the value of a solution already in a pool would break the pool's
    // order.
    const int value;
    const char tag;
};

std::shared_ptr<AbstractSolution> sol(int value, char tag = 'a')
{
    return std::make_shared<TaggedSolution>(value, tag);
}

/* "value+tag" of each member, best first. */
std::string contents(const SolutionPool &pool)
{
    std::string s;
    for (const auto &p : pool) {
        const auto &t = static_cast<const TaggedSolution &>(*p);
        // The separator goes before every entry but the first, and the tag is appended as a
        // character, so values 9 and 3 with tag 'a' give "9a 3a".
        s += (s.empty() ? "" : " ") + std::to_string(t.value) + t.tag;
    }
    return s;
}

TEST(SolutionPool, CapacityOrderAndEquivalence)
{
    struct Case {
        const char *name;
        // Offered from left to right. The order matters for equal values, where the first one
        // offered stays, and for a full pool, where a newcomer has to beat the worst member.
        std::vector<std::shared_ptr<AbstractSolution>> offered;
        std::string expected;
    } cases[] = {
        {"best first", {sol(3), sol(9), sol(1)}, "9a 3a 1a"},
        {"11th better than the worst enters, the worst leaves",
         {sol(1), sol(2), sol(3), sol(4), sol(5), sol(6), sol(7), sol(8), sol(9), sol(10), sol(11)},
         "11a 10a 9a 8a 7a 6a 5a 4a 3a 2a"},
        {"11th not better than the worst is refused",
         {sol(1), sol(2), sol(3), sol(4), sol(5), sol(6), sol(7), sol(8), sol(9), sol(10), sol(0)},
         "10a 9a 8a 7a 6a 5a 4a 3a 2a 1a"},
        {"11th equal to the worst is refused",
         {sol(1), sol(2), sol(3), sol(4), sol(5), sol(6), sol(7), sol(8), sol(9), sol(10), sol(1, 'b')},
         "10a 9a 8a 7a 6a 5a 4a 3a 2a 1a"},
        {"equivalent refused, the first offered stays", {sol(5, 'a'), sol(5, 'b')}, "5a"},
        {"the other order keeps the other one", {sol(5, 'b'), sol(5, 'a')}, "5b"},
        {"an empty pointer is ignored", {nullptr, sol(2)}, "2a"},
    };
    TestScheduler scheduler(TestScheduler::settings(1));
    for (const Case &c : cases) {
        // A new pool for each case, so no member of an earlier case can fill places or refuse an
        // equal value.
        SolutionPool pool(scheduler);
        for (const auto &s : c.offered) pool.add_solution(s);
        EXPECT_EQ(contents(pool), c.expected) << c.name;
        // An empty pool has no first element to dereference, hence the null pointer as the
        // expected best in that case.
        EXPECT_EQ(pool.get_best_solution(), pool.size() ? *pool.begin() : nullptr) << c.name;
    }
    SolutionPool empty(scheduler);
    EXPECT_EQ(empty.get_best_solution(), nullptr);
    EXPECT_EQ(empty.get_capacity(), 10);
}

/* The passage from t to t + 1 merges the pools and adds up the counts; the
 * bookkeeping counters stay where they are. */
TEST(TimeStampData, TransferCarriesPoolsAndTotals)
{
    TestScheduler scheduler(TestScheduler::settings(1));
    // This reference is still used after the second record is made, so make_record has to leave
    // references to earlier records valid.
    auto &from = scheduler.make_record(-1);
    auto &to = scheduler.make_record(0);
    // The values interleave with those of the other pool, so the merged order has to alternate
    // between the tags and cannot come from simply appending one pool to the other.
    for (int v : {20, 18, 16, 14, 12, 10}) from.solution_pool->add_solution(sol(v, 'f'));
    for (int v : {19, 17, 15, 13, 11, 9}) to.solution_pool->add_solution(sol(v, 't'));
    to.solution_pool->add_solution(sol(30, 't'));
    // Both pools now hold a 30. The target's own is already in place when the source's is offered,
    // so "30t" survives. That leaves 13 distinct values for 10 places, and 11, 10 and 9 drop out.
    from.solution_pool->add_solution(sol(30, 'f'));
    from.number_of_processed_nodes = 5;
    from.number_of_created_nodes = 8;
    from.max_depth = 4;
    from.node_processing_time = 1.5;
    // One of the bookkeeping counters: it is set in the source so that the 0 expected in the
    // target shows it was not carried over.
    from.number_of_started_tasks = 3;
    to.number_of_created_nodes = 2;
    // Counts add up, 8 + 2 = 10 created nodes, but depth takes the maximum: 4 and 2 give 4, not 6.
    to.max_depth = 2;
    scheduler.transfer_time_stamp_data();
    EXPECT_EQ(contents(*to.solution_pool), "30t 20f 19t 18f 17t 16f 15t 14f 13t 12f");
    EXPECT_EQ(to.number_of_processed_nodes, 5);
    EXPECT_EQ(to.number_of_created_nodes, 10);
    EXPECT_EQ(to.max_depth, 4);
    EXPECT_EQ(to.node_processing_time, 1.5);
    EXPECT_EQ(to.number_of_started_tasks, 0);
}

TEST(TimeStampData, TransferNeedsBothRecords)
{
    TestScheduler scheduler(TestScheduler::settings(1));
    // Only the source record exists. The transfer goes from -1 to 0, so the lookup of the target
    // fails and the message names time stamp 0.
    scheduler.make_record(-1);
    try {
        scheduler.transfer_time_stamp_data();
        FAIL();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "'get_time_stamp_data' called for time stamp '0' but doesn't contain it.");
    }
}

/* A subtree task whose root has two leaf children. */
class TwoLeaves : public treesearch::AbstractSubtreeTask {
public:
    // The root is a default node and the limits are the defaults, under which one task explores
    // its whole tree.
    explicit TwoLeaves(AbstractMachineGlobalData &g)
        : AbstractTask(g),
          AbstractSubtreeTask(std::make_unique<treesearch::DfsLocalNodeManager>(
              std::make_shared<treesearch::AbstractNode>(), treesearch::DfsLocalNodeManager::Parameters{}))
    {
    }
    int64_t get_duration() const override { return 1; }
    std::vector<std::shared_ptr<treesearch::AbstractNode>>
    process_node(std::shared_ptr<treesearch::AbstractNode> n) override
    {
        // Only the root, at depth 0, has children. Without this check each child would get
        // children of its own and the search would not end.
        if (n->depth > 0) return {};
        std::vector<std::shared_ptr<treesearch::AbstractNode>> children;
        for (int i = 0; i < 2; ++i) {
            children.push_back(std::make_shared<treesearch::AbstractNode>());
            children.back()->father = n;
            children.back()->depth = 1;
            children.back()->child_index = i;
        }
        return children;
    }
    std::unique_ptr<AbstractTask> new_subtree_task(std::shared_ptr<treesearch::AbstractNode>) override
    {
        // With the default limits no open node is exported, so the test needs no real task here.
        return nullptr;
    }
};

/* The trace after the only task's end and once more at the end of run. */
TEST(TimeStampData, DefaultTrace)
{
    TestScheduler scheduler(TestScheduler::settings(1), true);
    scheduler.add_task(nullptr, std::make_unique<TwoLeaves>(scheduler));
    std::ostringstream captured;
    // Standard output is redirected only around run(). The old buffer has to be back before
    // captured is destroyed, or std::cout would keep writing into a dead buffer, and also before
    // the test framework prints its results.
    std::streambuf *saved = std::cout.rdbuf(captured.rdbuf());
    scheduler.run();
    std::cout.rdbuf(saved);
    // Only the time varies between runs, so it alone is matched by a pattern. The root and its two
    // leaves make 3 created and 3 processed nodes, leaving 0 unprocessed.
    const std::string pass = "Pass to time stamp 1; Time: [0-9.e+-]+\\.\n"
                             "Tasks - Not yet: 0; Task manager: 0; Current: 0; Running: 0; Finished: 1\\.\n"
                             "Nodes - Created nodes: 3; Processed nodes: 3; Unprocessed nodes: 0\\.\n";
    // regex_match has to cover the whole text, so a missing block, a third one or any stray output
    // fails the test.
    EXPECT_TRUE(std::regex_match(captured.str(), std::regex(pass + pass))) << captured.str();
}

} // namespace
} // namespace treesearch_test
