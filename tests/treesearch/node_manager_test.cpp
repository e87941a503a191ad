/* The depth-first node manager's limits and order, and the priority order
 * of the task heap. */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "treesearch/node_manager.h"
#include "treesearch/task_manager.h"
#include "treesearch_test_support.h"

namespace treesearch_test {
namespace {

using treesearch::AbstractNode;
using treesearch::DfsLocalNodeManager;

// A node whose bound a test sets directly. In explore it stays at 0 for every node, so bounds
// cannot influence the order the limit cases expect.
class BoundNode : public AbstractNode {
public:
    double get_bound() const override { return bound; }
    double bound = 0.0;
};

// The father must not be null, since its depth is read here. The child shares ownership of its
// father, so the chain of ancestors lives as long as the child does, and a node created below the
// root at depth 0 gets depth 1.
std::shared_ptr<BoundNode> child_of(const std::shared_ptr<AbstractNode> &father, int64_t index, int64_t younger,
                                    double bound = 0.0)
{
    auto n = std::make_shared<BoundNode>();
    n->father = father;
    n->depth = father->depth + 1;
    n->child_index = index;
    n->number_of_younger_siblings = younger;
    n->bound = bound;
    return n;
}

/* The subtree loop without a scheduler, on a tree in which every node above
 * `depth` has `branching` children: the string ids of the processed nodes and
 * of the nodes left over, in the order they are handed out. */
struct Exploration {
    std::vector<std::string> processed;
    std::vector<std::string> left;
};

// Runs the pop and push loop until the manager reports that it is finished, then drains what it
// still holds. Children are pushed from index 0 upward, so child i has branching - 1 - i younger
// siblings: with three children these are 2, 1 and 0, and the last child is the one without any.
// Nodes at `depth` get no children, which ends the tree.
Exploration explore(const DfsLocalNodeManager::Parameters &limits, int64_t branching, int64_t depth)
{
    DfsLocalNodeManager manager(std::make_shared<BoundNode>(), limits);
    Exploration e;
    while (!manager.is_finished()) {
        auto n = manager.pop_node();
        e.processed.push_back(n->get_string_id());
        if (n->depth < depth)
            for (int64_t i = 0; i < branching; ++i) manager.push_node(child_of(n, i, branching - 1 - i));
    }
    // The count is compared before the drain below, because the drain goes through the same
    // pop_node and its nodes do not belong to the processed ones.
    EXPECT_EQ(manager.get_number_processed_nodes(), static_cast<int64_t>(e.processed.size()));
    while (manager.size() > 0) e.left.push_back(manager.pop_node()->get_string_id());
    return e;
}

// The braces fill Parameters by position, so the argument order must match the order of its
// fields. A limit of -1 is switched off, whereas 0 is a real limit, as the cases with relative
// depth 0 and with at most 0 nodes show.
DfsLocalNodeManager::Parameters limits(int64_t rel_depth, int64_t younger, int64_t max_nodes, int64_t min_nodes,
                                       int64_t gap, int64_t backtracks)
{
    return {rel_depth, younger, max_nodes, min_nodes, gap, backtracks};
}

// Two cases traced. With depth gap 1, going from 0,1,1,0 at depth 3 to 0,1,0 at depth 2 is
// allowed, but the next step from 0,1,0,0 at depth 3 to 0,0 at depth 1 is a gap of 2, so 0,0 is
// left. With two backtracks, the moves to 0,1,0 and to 0,0 use both up; 0,0,1 is a descent and
// costs nothing, and 0,0,0 would be the third.
TEST(DfsLocalNodeManager, Limits)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *name;
        DfsLocalNodeManager::Parameters limits;
        int64_t branching, depth;
        V processed, left;
    } cases[] = {
        {"no limit: the whole subtree", limits(-1, -1, -1, -1, -1, -1), 2, 2,
         V{"0", "0,1", "0,1,1", "0,1,0", "0,0", "0,0,1", "0,0,0"}, V{}},
        {"relative depth 0: the root only, its children exported", limits(0, -1, -1, -1, -1, -1), 3, 2,
         V{"0"}, V{"0,2", "0,1", "0,0"}},
        {"relative depth 1", limits(1, -1, -1, -1, -1, -1), 2, 3,
         V{"0", "0,1", "0,0"}, V{"0,0,1", "0,0,0", "0,1,1", "0,1,0"}},
        {"younger siblings 0: only the last child of each branching stays", limits(-1, 0, -1, -1, -1, -1), 2, 3,
         V{"0", "0,1", "0,1,1", "0,1,1,1"}, V{"0,1,1,0", "0,1,0", "0,0"}},
        {"at most 3 nodes", limits(-1, -1, 3, -1, -1, -1), 2, 3,
         V{"0", "0,1", "0,1,1"}, V{"0,1,1,1", "0,1,1,0", "0,1,0", "0,0"}},
        {"at most 0 nodes: the root is left", limits(-1, -1, 0, -1, -1, -1), 2, 3, V{}, V{"0"}},
        {"depth gap 1", limits(-1, -1, -1, -1, 1, -1), 2, 3,
         V{"0", "0,1", "0,1,1", "0,1,1,1", "0,1,1,0", "0,1,0", "0,1,0,1", "0,1,0,0"}, V{"0,0"}},
        {"no backtrack", limits(-1, -1, -1, -1, -1, 0), 6, 1, V{"0", "0,5"}, V{"0,4", "0,3", "0,2", "0,1", "0,0"}},
        {"5 nodes at least, then no backtrack", limits(-1, -1, -1, 5, -1, 0), 6, 1,
         V{"0", "0,5", "0,4", "0,3", "0,2"}, V{"0,1", "0,0"}},
        {"two backtracks", limits(-1, -1, -1, -1, -1, 2), 2, 2,
         V{"0", "0,1", "0,1,1", "0,1,0", "0,0", "0,0,1"}, V{"0,0,0"}},
    };
    // Both lists are compared in order, not as sets. In the case with five nodes at least, leaving
    // 0,5 for 0,4 is already a backtrack, but the minimum overrides that limit until five nodes
    // are processed; only then do 0,1 and 0,0 stay behind.
    for (const Case &c : cases) {
        const Exploration e = explore(c.limits, c.branching, c.depth);
        EXPECT_EQ(e.processed, c.processed) << c.name;
        EXPECT_EQ(e.left, c.left) << c.name;
    }
    // Six different values, so that a neighbouring field read in place of the last one would show.
    const DfsLocalNodeManager manager(std::make_shared<BoundNode>(), limits(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(manager.get_parameters().max_backtracks, 6);
}

/* Among equally deep nodes the one with the larger bound leaves first,
 * whatever the order of pushing; a deeper node stays above a shallower one. */
TEST(DfsLocalNodeManager, BoundOrderAmongEquallyDeepNodes)
{
    for (bool five_first : {false, true}) {
        auto root = std::make_shared<BoundNode>();
        DfsLocalNodeManager manager(root, DfsLocalNodeManager::Parameters{});
        // The root has to leave first, so that only the two children compete below.
        manager.pop_node();
        manager.push_node(child_of(root, 0, 1, five_first ? 5 : 3));
        manager.push_node(child_of(root, 1, 0, five_first ? 3 : 5));
        auto first = std::static_pointer_cast<BoundNode>(manager.pop_node());
        // The bound -100 is far below the 3 still waiting at depth 1, yet this node at depth 2
        // must leave before it: depth is compared first and the bound only breaks ties.
        manager.push_node(child_of(first, 0, 0, -100));
        EXPECT_EQ(first->bound, 5);
        EXPECT_EQ(std::static_pointer_cast<BoundNode>(manager.pop_node())->bound, -100);
        EXPECT_EQ(std::static_pointer_cast<BoundNode>(manager.pop_node())->bound, 3);
        EXPECT_EQ(manager.size(), 0);
        // Popping from an empty manager returns null instead of throwing.
        EXPECT_EQ(manager.pop_node(), nullptr);
    }
}

/* Hand-made genealogies: one node object per path, so that tasks below the
 * same father share it, as tasks added by one running task do. */
class Genealogy {
public:
    /* The node of root `root_id` followed by the child indexes of `path`. */
    std::shared_ptr<AbstractTask::TaskNode> node(int64_t root_id, const std::vector<int64_t> &path)
    {
        // The key grows with the path, for example "0", "0,2", "0,2,1", so two paths with a common
        // beginning meet in the same node objects up to where they part.
        std::string key = std::to_string(root_id);
        std::shared_ptr<AbstractTask::TaskNode> n = lookup(key, nullptr, root_id, 0);
        for (int64_t index : path) {
            key += "," + std::to_string(index);
            // Only the root gets the id the caller asked for, because the case of two roots
            // compares ids. Other nodes get 100 plus the number of nodes so far, which keeps them
            // apart from the small root ids used here. For a known key the id is ignored and the
            // existing node returned.
            n = lookup(key, n, static_cast<int64_t>(nodes_.size()) + 100, index);
        }
        return n;
    }

    std::unique_ptr<ScriptedTask> task(AbstractMachineGlobalData &g, std::vector<double> priority, int64_t root_id,
                                       const std::vector<int64_t> &path)
    {
        auto t = scripted(g, 1);
        t->priority = std::move(priority);
        t->set_node(node(root_id, path));
        return t;
    }

private:
    // Creates the node on the first request for a key and returns the same one afterwards. A node
    // without father is a root, with depth 0 and child index 0 whatever index was passed.
    std::shared_ptr<AbstractTask::TaskNode> lookup(const std::string &key,
                                                   std::shared_ptr<AbstractTask::TaskNode> father, int64_t id,
                                                   int64_t index)
    {
        auto &n = nodes_[key];
        if (!n) {
            n = std::make_shared<AbstractTask::TaskNode>();
            n->id = id;
            n->depth = father ? father->depth + 1 : 0;
            n->child_index = father ? index : 0;
            // The father is moved last, since the two lines above still test and read it.
            n->father = std::move(father);
        }
        return n;
    }

    std::map<std::string, std::shared_ptr<AbstractTask::TaskNode>> nodes_;
};

// The comparison returns true when its first argument belongs behind the second, the sense a heap
// with the best element on top needs. In the NaN case the back task is the deeper one and would
// win a tie; the front task wins only because 1 < 2 is still reached after the NaN entries.
TEST(TaskPriority, FrontTaskOfTwo)
{
    TestScheduler g(TestScheduler::settings(1));
    Genealogy tree;
    const double nan = std::nan("");
    struct Case {
        const char *name;
        std::vector<double> front_priority;
        int64_t front_root;
        std::vector<int64_t> front_path;
        std::vector<double> back_priority;
        int64_t back_root;
        std::vector<int64_t> back_path;
    } cases[] = {
        {"smaller vector first", {1, 5}, 0, {}, {2}, 0, {}},
        {"a prefix is smaller", {1, 2}, 0, {}, {1, 2, 0}, 0, {}},
        {"equal vectors: the deeper task", {1}, 0, {0, 0, 0, 0}, {1}, 0, {0, 0, 0}},
        {"equal vectors, same father: child index 0", {1}, 0, {2, 0}, {1}, 0, {2, 1}},
        {"equal vectors, two roots: smaller id", {}, 3, {}, {}, 5, {}},
        {"equal vectors, other fathers: the fathers decide", {1}, 0, {0, 1}, {1}, 0, {1, 0}},
        {"equal vectors, other roots: the roots decide", {1}, 4, {1, 1}, {1}, 6, {0, 0}},
        {"NaN is never equal: the vectors decide", {nan, 1}, 0, {0}, {nan, 2}, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        // Both push orders are tried, so the result cannot depend on which task arrived first. The
        // tasks are made anew each time because the heap takes ownership of them.
        for (bool front_pushed_first : {true, false}) {
            auto front = tree.task(g, c.front_priority, c.front_root, c.front_path);
            auto back = tree.task(g, c.back_priority, c.back_root, c.back_path);
            EXPECT_FALSE(treesearch::compare_task_priority(*front, *back)) << c.name;
            EXPECT_TRUE(treesearch::compare_task_priority(*back, *front)) << c.name;
            treesearch::BfsMachineTaskManager heap(&g);
            // The address is kept before the moves below empty `front`.
            ScriptedTask *expected = front.get();
            heap.push(front_pushed_first ? std::move(front) : std::move(back));
            heap.push(front_pushed_first ? std::move(back) : std::move(front));
            EXPECT_EQ(heap.top(), expected) << c.name;
            EXPECT_EQ(heap.pop().get(), expected) << c.name;
            EXPECT_EQ(heap.size(), 1);
        }
    }
}

// An empty heap answers with null from both top and pop, so callers can ask without checking the
// size first.
TEST(TaskPriority, EmptyHeap)
{
    TestScheduler g(TestScheduler::settings(1));
    treesearch::BfsMachineTaskManager heap(&g);
    EXPECT_EQ(heap.size(), 0);
    EXPECT_EQ(heap.top(), nullptr);
    EXPECT_EQ(heap.pop(), nullptr);
}

} // namespace
} // namespace treesearch_test
