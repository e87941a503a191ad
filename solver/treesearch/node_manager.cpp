/* node_manager.cpp -- the depth-first node manager and its limits. */
#include "treesearch/node_manager.h"

#include <algorithm>
#include <utility>

namespace treesearch {

double AbstractNode::get_bound() const { return 0.0; }

// Recurses through the father links up to the root: child 2 of the root's child 0 gets 0,0,2.
std::string AbstractNode::get_string_id() const
{
    if (!father) return "0";
    return father->get_string_id() + "," + std::to_string(child_index);
}

DfsLocalNodeManager::DfsLocalNodeManager(std::shared_ptr<AbstractNode> root, const Parameters &parameters)
    : AbstractLocalNodeManager(std::move(root)), parameters_(parameters)
{
    push_node(root_);
}

void DfsLocalNodeManager::push_node(std::shared_ptr<AbstractNode> node)
{
    const Parameters &p = parameters_;
    // With the root at depth 5 and a limit of 2, depth 7 stays on the stack and depth 8 is
    // exported.
    if (p.max_relative_depth != -1 && node->depth > root_->depth + p.max_relative_depth) {
        exported_.push_back(std::move(node));
        return;
    }
    if (p.max_younger_siblings != -1 && node != root_ && p.max_younger_siblings < node->number_of_younger_siblings) {
        exported_.push_back(std::move(node));
        return;
    }
    // Both are read now because the move below empties node.
    const int64_t depth = node->depth;
    const double bound = node->get_bound();
    stack_.push_back(std::move(node));
    /* Sink below the equally deep or deeper nodes on top whose bound is
     * larger, so that the top holds the deepest nodes and, among those, the
     * one with the largest bound. */
    for (size_t i = stack_.size() - 1; i > 0; --i) {
        const AbstractNode &below = *stack_[i - 1];
        if (below.depth < depth) break;
        if (bound >= below.get_bound()) break;
        std::swap(stack_[i - 1], stack_[i]);
    }
    max_depth_ = std::max(max_depth_, depth);
}

// Empties the stack first, then hands out the exported nodes, which count neither as processed nor
// as backtracks.
std::shared_ptr<AbstractNode> DfsLocalNodeManager::pop_node()
{
    if (!stack_.empty()) {
        std::shared_ptr<AbstractNode> node = std::move(stack_.back());
        stack_.pop_back();
        number_processed_nodes_ += 1;
        // A pop that does not go deeper than the one before is a backtrack: depths 1, 2, 2 count
        // one.
        if (last_popped_depth_ != -1 && last_popped_depth_ >= node->depth) number_backtracks_ += 1;
        last_popped_depth_ = node->depth;
        return node;
    }
    if (exported_.empty()) return nullptr;
    std::shared_ptr<AbstractNode> node = std::move(exported_.back());
    exported_.pop_back();
    return node;
}

int64_t DfsLocalNodeManager::size() const
{
    // Exported nodes are included, so a loop on size() drains both lists.
    return static_cast<int64_t>(stack_.size() + exported_.size());
}

int64_t DfsLocalNodeManager::get_number_processed_nodes() const { return number_processed_nodes_; }

// The order of the tests sets their priority: an empty stack and max_processed_nodes win over
// min_processed_nodes, which in turn holds off the depth gap and backtrack limits.
bool DfsLocalNodeManager::is_finished() const
{
    const Parameters &p = parameters_;
    if (stack_.empty()) return true;
    if (p.max_processed_nodes != -1 && number_processed_nodes_ >= p.max_processed_nodes) return true;
    if (p.min_processed_nodes != -1 && number_processed_nodes_ < p.min_processed_nodes) return false;
    const int64_t top_depth = stack_.back()->depth;
    if (p.max_depth_gap != -1 && top_depth < max_depth_ - p.max_depth_gap) return true;
    // The next pop would be one more backtrack; with a limit of 0 the task ends where its first
    // dive ends.
    if (p.max_backtracks != -1 && last_popped_depth_ != -1 && last_popped_depth_ >= top_depth &&
        number_backtracks_ >= p.max_backtracks)
        return true;
    return false;
}

DfsLocalNodeManager::Parameters DfsLocalNodeManager::get_parameters() const { return parameters_; }

} // namespace treesearch
