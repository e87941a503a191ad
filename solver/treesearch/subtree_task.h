/* subtree_task.h -- a task that explores one piece of a search tree.
 *
 * It processes the nodes of its local node manager until the manager says
 * the piece is done, then turns every node still open into a new task of its
 * own kind, and publishes its node counts and the derived class's results
 * into the data of its targeted time stamp. The most derived class
 * initialises the virtual AbstractTask part. */
#ifndef TREESEARCH_SUBTREE_TASK_H
#define TREESEARCH_SUBTREE_TASK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "treesearch/abstract_machine_global_data.h"
#include "treesearch/node_manager.h"
#include "treesearch/task.h"

namespace treesearch {

class AbstractSubtreeTask : public virtual AbstractTask {
public:
    explicit AbstractSubtreeTask(std::unique_ptr<AbstractLocalNodeManager> node_manager);
    ~AbstractSubtreeTask() override;

    /* The depth of the root node. */
    double get_depth() const override;
    void run() override;
    /* Prepares per-task state, typically from the starting time stamp. */
    virtual void on_start();
    /* Runs on the task's worker without the scheduler's lock; returns the
     * children with father, depth, child_index and
     * number_of_younger_siblings filled. */
    virtual std::vector<std::shared_ptr<AbstractNode>> process_node(std::shared_ptr<AbstractNode> node) = 0;
    /* Publishes the derived results; runs under the scheduler's lock, so it
     * must not call scheduler operations that take it. */
    virtual void update_time_stamp_data(AbstractMachineGlobalData::AbstractTimeStampData &data);
    /* A task of the derived kind whose node manager has `node` as root. */
    virtual std::unique_ptr<AbstractTask> new_subtree_task(std::shared_ptr<AbstractNode> node) = 0;
    /* The root node's string id. */
    std::string get_string_id() const override;

    /* Publishes the counts and calls update_time_stamp_data. */
    void update_targeted_time_stamp_data_0();

    AbstractLocalNodeManager &get_node_manager() const { return *node_manager_; }

protected:
    std::unique_ptr<AbstractLocalNodeManager> node_manager_;
    /* Set by a derived class to abandon the task: nothing is exported or
     * published. */
    bool stop_subtree_ = false;
    int64_t number_of_created_nodes = 0;
    int64_t number_of_processed_nodes = 0;
    int64_t max_depth = 0;
    double node_processing_time = 0.0;
};

} // namespace treesearch

#endif /* TREESEARCH_SUBTREE_TASK_H */
