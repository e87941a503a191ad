/* node_manager.h -- search-tree nodes and the open nodes of one subtree task.
 *
 * DfsLocalNodeManager explores depth first and decides, through six limits,
 * how much of its subtree one task handles before the rest goes back to the
 * scheduler as new tasks. A limit of -1 means no limit. */
#ifndef TREESEARCH_NODE_MANAGER_H
#define TREESEARCH_NODE_MANAGER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace treesearch {

/* The creator fills the fields. */
class AbstractNode {
public:
    virtual ~AbstractNode() = default;
    /* The larger the bound, the earlier a node leaves among equally deep
     * nodes on the depth-first stack. */
    virtual double get_bound() const;
    /* "0" for a root, else the father's string id, a comma and child_index. */
    virtual std::string get_string_id() const;

    std::shared_ptr<AbstractNode> father;
    int64_t depth = 0;
    int64_t sequence_number = 0;
    int64_t child_index = 0;
    int64_t number_of_younger_siblings = 0;
};

class AbstractLocalNodeManager {
public:
    explicit AbstractLocalNodeManager(std::shared_ptr<AbstractNode> root) : root_(std::move(root)) {}
    virtual ~AbstractLocalNodeManager() = default;

    virtual void push_node(std::shared_ptr<AbstractNode> node) = 0;
    /* Only called while size() is above 0. */
    virtual std::shared_ptr<AbstractNode> pop_node() = 0;
    virtual int64_t size() const = 0;
    virtual int64_t get_number_processed_nodes() const = 0;
    /* True when the task should stop processing and export what is left. */
    virtual bool is_finished() const = 0;

    const std::shared_ptr<AbstractNode> &get_root() const { return root_; }

protected:
    std::shared_ptr<AbstractNode> root_;
};

class DfsLocalNodeManager : public AbstractLocalNodeManager {
public:
    struct Parameters {
        int64_t max_relative_depth = -1;
        int64_t max_younger_siblings = -1;
        int64_t max_processed_nodes = -1;
        int64_t min_processed_nodes = -1;
        int64_t max_depth_gap = -1;
        int64_t max_backtracks = -1;
    };

    /* Pushes the root. */
    DfsLocalNodeManager(std::shared_ptr<AbstractNode> root, const Parameters &parameters);

    void push_node(std::shared_ptr<AbstractNode> node) override;
    std::shared_ptr<AbstractNode> pop_node() override;
    int64_t size() const override;
    int64_t get_number_processed_nodes() const override;
    bool is_finished() const override;
    virtual Parameters get_parameters() const;

protected:
    Parameters parameters_;
    std::vector<std::shared_ptr<AbstractNode>> stack_;    /* top at the back */
    std::vector<std::shared_ptr<AbstractNode>> exported_;
    int64_t number_processed_nodes_ = 0;
    int64_t number_backtracks_ = 0;
    int64_t last_popped_depth_ = -1;
    int64_t max_depth_ = 0;
};

} // namespace treesearch

#endif /* TREESEARCH_NODE_MANAGER_H */
