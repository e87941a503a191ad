/* subtree_task_nlpbb.h -- the task that explores one piece of the NLP
 * branch-and-bound tree.
 *
 * It processes its nodes depth first on one child solver instance (kc_),
 * reused from a node to its child, learns pseudo-costs, keeps the best
 * solution it knows, and publishes everything once, when its node loop
 * ends. The rounding, heuristic launches and the branching dispatch of a
 * node are in node_heuristics.cpp, the processing of a node and the making
 * of node contexts in node_processing.cpp and build_context.cpp. */
#ifndef TREESEARCH_SUBTREE_TASK_NLPBB_H
#define TREESEARCH_SUBTREE_TASK_NLPBB_H

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "treesearch/machine_global_data.h"
#include "treesearch/nlp_statistics.h"
#include "treesearch/nlpbb_node.h"
#include "treesearch/pseudo_cost.h"
#include "treesearch/solution.h"
#include "treesearch/subtree_task.h"
#include "treesearch/zelvio_task.h"

namespace zelvio {

/* The user data of the callbacks of a sub-solve: whose solve it is, and how
 * many times the callback ran. */
struct BuildContextUserParams {
    treesearch::AbstractMachineGlobalData *global_data = nullptr;
    treesearch::AbstractTask *task = nullptr;
    int32_t call_counter = 0;
};

/* A new child context of the main problem for `node` (none: the main
 * problem itself), with the node's decisions and cuts, the node-solve
 * options and the callbacks that move the task's time stamp. The caller
 * frees it with ZV_free. Throws std::bad_alloc when no context can be made. */
ZLV_context *build_context(BuildContextUserParams &user_params, NodeNLPBB *node, void *child_user_data = nullptr);

/* The callbacks installed by build_context. */
int newpoint_callback(ZLV_context *ctx, const double *x, const double *lambda, void *user_params);
void install_event_handler(ZLV_context *ctx, int a, int b, void *user_params);

class SubtreeTaskNLPBB : public ZelvioTask, public treesearch::AbstractSubtreeTask {
public:
    SubtreeTaskNLPBB(const ZelvioTask &father, std::unique_ptr<treesearch::AbstractLocalNodeManager> node_manager,
                     const std::vector<double> &start_point);
    ~SubtreeTaskNLPBB() override;

    std::vector<double> get_priority() const override;
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override { return AbstractSubtreeTask::get_string_id(); }
    double get_depth() const override { return AbstractSubtreeTask::get_depth(); }
    void run() override { AbstractSubtreeTask::run(); }
    void on_start() override;
    std::vector<std::shared_ptr<treesearch::AbstractNode>>
    process_node(std::shared_ptr<treesearch::AbstractNode> node) override;
    void update_time_stamp_data(treesearch::AbstractMachineGlobalData::AbstractTimeStampData &data) override;
    std::unique_ptr<treesearch::AbstractTask> new_subtree_task(std::shared_ptr<treesearch::AbstractNode> node) override;

    std::vector<std::shared_ptr<treesearch::AbstractNode>> create_children(BranchingDecisions decisions);
    void propagate_bound(NodeNLPBB &node);

    /* Node heuristics, rounding and branching dispatch. */
    void launch_heuristic_tasks();
    std::shared_ptr<Solution> apply_rounding_rule(int32_t rule);
    BranchingDecisions select_branching();

    /* For the branching rules. */
    ZLV_context *get_node_context() const { return kc_; }
    NodeNLPBB *get_current_node() const { return static_cast<NodeNLPBB *>(current_node_.get()); }
    const std::shared_ptr<treesearch::AbstractNode> &get_current_node_shared() const { return current_node_; }
    const std::vector<VariablePseudoCostInformation> &get_pseudo_costs() const { return pseudo_costs_; }
    MachineGlobalData::TimeStampData *get_starting_data() const { return starting_time_stamp_data_; }
    const std::shared_ptr<Solution> &get_best_solution() const { return best_solution_; }

private:
    NodeNLPBB *root_node() const { return static_cast<NodeNLPBB *>(node_manager_->get_root().get()); }
    /* The root above `node` (following fathers). */
    static NodeNLPBB *tree_root(NodeNLPBB *node);
    /* The relaxation passes of a node: false to go on to branching, true
     * when the node is finished without children. concluded tells whether
     * the last solve settled its relaxation. */
    bool solve_passes(NodeNLPBB &node, bool solve, bool &concluded);
    bool separate_and_add_cuts(NodeNLPBB &node);
    bool is_integral(const ZLV_context &main, const std::vector<double> &solved_lo,
                     const std::vector<double> &solved_up) const;
    void close_node(NodeNLPBB &node);

    MachineGlobalData::TimeStampData *starting_time_stamp_data_ = nullptr;
    std::vector<double> start_point_;
    std::unique_ptr<BuildContextUserParams> user_params_;
    std::shared_ptr<treesearch::AbstractNode> current_node_;
    std::shared_ptr<treesearch::AbstractNode> context_node_;
    std::vector<std::shared_ptr<treesearch::AbstractNode>> path_;
    int64_t next_sequence_number_ = 1;
    bool out_of_memory_ = false;
    int32_t search_end_code_ = 0; /* see TimeStampData::search_end_code */
    int32_t first_solve_iterations_ = -1;
    ZelvioNlpStatistics relaxation_statistics_;
    double relaxation_time_ = 0.0;
    int64_t rounding_calls_ = 0;
    int64_t rounding_successes_ = 0;
    int64_t cuts_computed_[8] = {};
    int64_t cuts_added_[8] = {};
    double rounding_time_ = 0.0;
    std::ostringstream log_;
    ZLV_context *kc_ = nullptr;
    std::shared_ptr<Solution> initial_best_solution_;
    std::shared_ptr<Solution> best_solution_;
    std::vector<VariablePseudoCostInformation> pseudo_costs_;
};

} // namespace zelvio

#endif /* TREESEARCH_SUBTREE_TASK_NLPBB_H */
