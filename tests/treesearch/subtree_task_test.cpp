/* The node loop of a subtree task: processing, export of open nodes as new
 * tasks, publishing, and the two ways to cut a task short. */
#include <gtest/gtest.h>

#include "testSupport.h"
#include "treesearch/subtree_task.h"
#include "treesearch_test_support.h"

namespace treesearch_test {
namespace {

using treesearch::AbstractNode;
using treesearch::DfsLocalNodeManager;

// The two cuts act at different points: stop_request asks the scheduler to stop from on_start,
// before any node is processed, while stop_subtree sets the task's own flag during process_node.
enum class Cut { none, stop_request, stop_subtree };

struct TreeShape {
    // Depth 2 therefore means 1 + 2 + 4 = 7 nodes, and depth 1 means 3.
    int64_t depth = 2; /* every node above it has two children */
    DfsLocalNodeManager::Parameters root_limits;
    // Used for every exported task, including those exported by other exported tasks; root_limits
    // applies to the first task alone.
    DfsLocalNodeManager::Parameters child_limits;
    Cut cut = Cut::none;
};

/* Explores a binary tree; what each task publishes goes to the journal as
 * "<string id> processed <p> created <c> depth <d>". */
class BinaryTreeTask : public treesearch::AbstractSubtreeTask {
public:
    // AbstractTask is a virtual base, so this most derived class has to construct it itself; an
    // initializer for it in AbstractSubtreeTask is ignored here.
    BinaryTreeTask(TestScheduler &g, const TreeShape &shape, Journal &journal, std::shared_ptr<AbstractNode> root,
                   const DfsLocalNodeManager::Parameters &limits)
        : AbstractTask(g), AbstractSubtreeTask(std::make_unique<DfsLocalNodeManager>(std::move(root), limits)),
          scheduler_(g), shape_(shape), journal_(journal)
    {
    }
    int64_t get_duration() const override { return 1; }
    void on_start() override
    {
        if (shape_.cut == Cut::stop_request) scheduler_.request_stop();
    }
    std::vector<std::shared_ptr<AbstractNode>> process_node(std::shared_ptr<AbstractNode> n) override
    {
        // Set while the node is being processed, so the children are still returned and the caller
        // has to notice the flag afterwards.
        if (shape_.cut == Cut::stop_subtree) stop_subtree_ = true;
        std::vector<std::shared_ptr<AbstractNode>> children;
        // The test is for equality, which works because depths rise by one from a root at or above
        // shape_.depth. A root that started deeper would never reach a leaf.
        if (n->depth == shape_.depth) return children;
        for (int64_t i = 0; i < 2; ++i) {
            auto c = std::make_shared<AbstractNode>();
            // The shared pointer to the father keeps the whole chain of ancestors alive for as
            // long as the child exists.
            c->father = n;
            c->depth = n->depth + 1;
            c->child_index = i;
            // The first child has one younger sibling, the second has none.
            c->number_of_younger_siblings = 1 - i;
            children.push_back(c);
        }
        return children;
    }
    void update_time_stamp_data(AbstractMachineGlobalData::AbstractTimeStampData &) override
    {
        // The counters belong to this task alone, so a split search leaves one entry per
        // publishing task, and the totals are checked separately through Outcome.
        journal_.add(get_string_id() + " processed " + std::to_string(number_of_processed_nodes) + " created " +
                     std::to_string(number_of_created_nodes) + " depth " + std::to_string(max_depth));
    }
    std::unique_ptr<AbstractTask> new_subtree_task(std::shared_ptr<AbstractNode> node) override
    {
        // The new task shares the scheduler, shape and journal, so its entries land in the same
        // list as those of the first task.
        return std::make_unique<BinaryTreeTask>(scheduler_, shape_, journal_, std::move(node), shape_.child_limits);
    }

private:
    TestScheduler &scheduler_;
    // Held by reference, like the journal, so both have to outlive every task that may still use
    // them.
    const TreeShape &shape_;
    Journal &journal_;
};

struct Outcome {
    std::vector<std::string> published;
    std::vector<std::string> tasks; /* TASK;NODE_ID of each started task */
    int64_t processed = 0, created = 0, depth = 0;
};

Outcome search(const TreeShape &shape)
{
    // Declared before the scheduler and so destroyed after it: the directory still exists while
    // the scheduler, which was given a path inside it, is torn down.
    TempDir dir;
    // A single worker keeps the order of tasks and journal entries fixed, so they can be compared
    // as plain lists.
    TestScheduler scheduler(TestScheduler::settings(1, 8, dir.file("g")));
    Journal journal;
    scheduler.add_task(nullptr, std::make_unique<BinaryTreeTask>(scheduler, shape, journal,
                                                                 std::make_shared<AbstractNode>(), shape.root_limits));
    scheduler.run();
    Outcome o;
    o.published = journal.entries();
    for (const auto &row : scheduler.rows()) o.tasks.push_back(row.task + ";" + row.node_id);
    // After a requested stop the totals are not read and keep their 0, which is what the stop case
    // expects.
    if (!scheduler.is_stop_requested()) {
        const auto &d = scheduler.get_time_stamp_data();
        o.processed = d.number_of_processed_nodes;
        o.created = d.number_of_created_nodes;
        o.depth = d.max_depth;
    }
    return o;
}

DfsLocalNodeManager::Parameters only_depth(int64_t d)
{
    DfsLocalNodeManager::Parameters p;
    // The limit counts from the root of the task, not of the tree: with 0 a task processes its own
    // root and hands on the children.
    p.max_relative_depth = d;
    return p;
}

TEST(SubtreeTask, Loop)
{
    using V = std::vector<std::string>;
    DfsLocalNodeManager::Parameters none, no_node;
    no_node.max_processed_nodes = 0;
    struct Case {
        const char *name;
        TreeShape shape;
        // In the relative depth 0 case the second child is exported first. Search node 0,1 thus
        // runs as task node 0,0, giving "0,1;0,0", and publishes before node 0,0. The first task
        // created 3 nodes, the root and both children, so the child tasks report 0 created and the
        // total stays 3.
        V published, tasks;
        int64_t processed, created, depth;
    } cases[] = {
        {"one task explores the whole tree", {2, none, none, Cut::none},
         V{"0 processed 7 created 7 depth 2"}, V{"0;0"}, 7, 7, 2},
        /* The string id of a subtree task is its root node's, not its
         * task node's. */
        {"no node allowed: the root goes out as one task", {1, no_node, none, Cut::none},
         V{"0 processed 0 created 0 depth 0", "0 processed 3 created 3 depth 1"}, V{"0;0", "0;0,0"}, 3, 3, 1},
        {"relative depth 0: the root, then one task per child", {1, only_depth(0), none, Cut::none},
         V{"0 processed 1 created 3 depth 0", "0,1 processed 1 created 0 depth 1", "0,0 processed 1 created 0 depth 1"},
         V{"0;0", "0,1;0,0", "0,0;0,1"}, 3, 3, 1},
        {"a stop request before the first node: nothing exported or published", {2, none, none, Cut::stop_request},
         V{}, V{"0;0"}, 0, 0, 0},
        {"stop_subtree_ during the first node: the same", {2, none, none, Cut::stop_subtree}, V{}, V{"0;0"}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const Outcome o = search(c.shape);
        EXPECT_EQ(o.published, c.published) << c.name;
        EXPECT_EQ(o.tasks, c.tasks) << c.name;
        EXPECT_EQ(o.processed, c.processed) << c.name;
        EXPECT_EQ(o.created, c.created) << c.name;
        EXPECT_EQ(o.depth, c.depth) << c.name;
    }
}

TEST(SubtreeTask, DepthIsTheRootsDepth)
{
    TestScheduler scheduler(TestScheduler::settings(1));
    Journal journal;
    // A named object, because the task keeps a reference to the shape and not a copy.
    TreeShape shape;
    auto root = std::make_shared<AbstractNode>();
    root->depth = 4;
    BinaryTreeTask task(scheduler, shape, journal, root, shape.root_limits);
    // The task is never run, so the 4 can only come from the root node it was built with.
    EXPECT_EQ(task.get_depth(), 4.0);
}

} // namespace
} // namespace treesearch_test
