/* subtree_task.cpp -- the node loop of a subtree task. */
#include "treesearch/subtree_task.h"

#include <algorithm>
#include <chrono>

namespace treesearch {

AbstractSubtreeTask::AbstractSubtreeTask(std::unique_ptr<AbstractLocalNodeManager> node_manager)
    : node_manager_(std::move(node_manager))
{
}

AbstractSubtreeTask::~AbstractSubtreeTask() = default;

double AbstractSubtreeTask::get_depth() const
{
    return static_cast<double>(node_manager_->get_root()->depth);
}

std::string AbstractSubtreeTask::get_string_id() const { return node_manager_->get_root()->get_string_id(); }

void AbstractSubtreeTask::on_start() {}

void AbstractSubtreeTask::update_time_stamp_data(AbstractMachineGlobalData::AbstractTimeStampData &) {}

// Each pass pops one node, has process_node branch on it and pushes the children back, so the
// manager decides both the visiting order and when the piece is done. Publishing comes once, after
// the export.
void AbstractSubtreeTask::run()
{
    using Clock = std::chrono::steady_clock;
    on_start();
    while (!node_manager_->is_finished()) {
        /* Cut short: the open nodes die with the task and nothing is
         * published. */
        if (global_data_.is_stop_requested() || stop_subtree_) return;
        std::shared_ptr<AbstractNode> node = node_manager_->pop_node();
        // A node with a father was counted when it was pushed as a child, possibly in another
        // task. The tree's root was never pushed that way, so it is counted here: a root with two
        // children gives 1 + 2 = 3.
        if (!node->father) number_of_created_nodes += 1;
        const Clock::time_point start = Clock::now();
        std::vector<std::shared_ptr<AbstractNode>> children = process_node(node);
        node_processing_time += std::chrono::duration<double>(Clock::now() - start).count();
        number_of_processed_nodes += 1;
        max_depth = std::max(max_depth, node->depth);
        for (std::shared_ptr<AbstractNode> &child : children) {
            node_manager_->push_node(std::move(child));
            number_of_created_nodes += 1;
        }
    }
    // Finished does not mean empty: the manager may stop with nodes still open, and each becomes
    // the root of a new task.
    while (node_manager_->size() > 0) {
        std::shared_ptr<AbstractNode> node = node_manager_->pop_node();
        add_task(new_subtree_task(std::move(node)));
    }
    update_targeted_time_stamp_data_0();
}

void AbstractSubtreeTask::update_targeted_time_stamp_data_0()
{
    // Counts are summed and the depth is a maximum, so several tasks can add to the same stamp.
    // The derived hook runs last and sees totals that already include this task.
    global_data_.update_targeted_time_stamp_data(*this, [this](AbstractMachineGlobalData::AbstractTimeStampData &data) {
        data.max_depth = std::max(data.max_depth, max_depth);
        data.number_of_created_nodes += number_of_created_nodes;
        data.number_of_processed_nodes += number_of_processed_nodes;
        data.node_processing_time += node_processing_time;
        update_time_stamp_data(data);
    });
}

} // namespace treesearch
