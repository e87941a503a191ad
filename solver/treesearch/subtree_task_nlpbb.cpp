/* subtree_task_nlpbb.cpp -- the node of the NLP branch and bound, its
 * pseudo-cost record, and the subtree task apart from node processing:
 * construction, priority, start, export of open nodes, children, bound
 * propagation and publishing. */
#include "treesearch/subtree_task_nlpbb.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "api/zelvio.h"

namespace zelvio {
namespace {

// Type codes 1 and 2 both count as integer; any other code is treated as continuous.
bool is_integer_type(const ZLV_context &ctx, int32_t j) { return ctx.app_xType[j] == 1 || ctx.app_xType[j] == 2; }

} // namespace

/* ---- Node ------------------------------------------------------------------ */

NodeNLPBB::~NodeNLPBB()
{
    // The node owns its context, so the context lives as long as the last shared pointer to the
    // node.
    if (context_ != nullptr) ZV_free(&context_);
}

// Builds the id recursively along the fathers. The root's own name is left out of the ids below
// it: decisions a and then b give "a" and then "a_b". A node without a decision contributes an
// empty part.
std::string NodeNLPBB::get_string_id() const
{
    if (!father) return "root";
    const std::string own = decision_ ? decision_->to_string() : std::string();
    if (!father->father) return own;
    return father->get_string_id() + "_" + own;
}

// Writes this node's bound into its slot in the father and returns the weakest bound over all
// slots, which is the most the father can claim from its children. Slots 4 and 6 give 4 when
// minimising and 6 when maximising. The node must have a father.
double NodeNLPBB::mirror_bound_in_father(bool minimize) const
{
    NodeNLPBB *father = father_node();
    const size_t index = static_cast<size_t>(child_index);
    // New slots are filled with this node's own bound, which cannot distort the result below:
    // index 2 on a list of one adds slots 1 and 2. It also guarantees that front() has an element.
    if (father->child_bounds_.size() <= index) father->child_bounds_.resize(index + 1, bound_);
    father->child_bounds_[index] = bound_;
    double m = father->child_bounds_.front();
    for (double b : father->child_bounds_) {
        if (minimize ? b < m : b > m) m = b;
    }
    return m;
}

/* ---- Pseudo-costs ---------------------------------------------------------- */

void VariablePseudoCostInformation::update(int direction, double before, double after, double value)
{
    // Each sum collects objective change per signed unit of movement. With value 2.25 and the
    // objective going from 10 to 11, down adds 1 / -0.25 = -4 and up adds 1 / 0.75. The value must
    // be fractional, as an integer makes the distance zero. Other directions are ignored.
    if (direction == 0) {
        down_count += 1;
        down_sum += (after - before) / (std::floor(value) - value);
    } else if (direction == 1) {
        up_count += 1;
        up_sum += (after - before) / (std::ceil(value) - value);
    }
}

/* ---- Task ------------------------------------------------------------------ */

SubtreeTaskNLPBB::SubtreeTaskNLPBB(const ZelvioTask &father,
                                   std::unique_ptr<treesearch::AbstractLocalNodeManager> node_manager,
                                   const std::vector<double> &start_point)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father),
      treesearch::AbstractSubtreeTask(std::move(node_manager)), start_point_(start_point),
      user_params_(std::make_unique<BuildContextUserParams>())
{
    // These are plain pointers back into the task, so the record must not be used by a callback
    // after the task is gone.
    user_params_->global_data = &global_data_;
    user_params_->task = this;
}

SubtreeTaskNLPBB::~SubtreeTaskNLPBB()
{
    // The task owns its solver instance; it may never have been made, for example when the task
    // ends before solving a node.
    if (kc_ != nullptr) ZV_free(&kc_);
}

std::vector<double> SubtreeTaskNLPBB::get_priority() const
{
    const treesearch::AbstractNode &root = *node_manager_->get_root();
    // The depth is negated, so of two roots equal in the other entries the deeper one has the
    // smaller vector: depth 5 gives -5, depth 3 gives -3.
    return {0.0, static_cast<double>(get_tree_index()), root.get_bound(), -static_cast<double>(root.depth)};
}

void SubtreeTaskNLPBB::on_start()
{
    MachineGlobalData &global = get_machine_global_data();
    starting_time_stamp_data_ = &static_cast<MachineGlobalData::TimeStampData &>(global.get_starting_time_stamp_data(*this));
    best_solution_ = std::static_pointer_cast<Solution>(starting_time_stamp_data_->solution_pool->get_best_solution());
    // Both pointers start out equal. Publishing compares them by address to see whether the task
    // has replaced its best solution.
    initial_best_solution_ = best_solution_;
    // The clamp matters because a negative count cast to size_t would ask for an enormous vector.
    pseudo_costs_.resize(static_cast<size_t>(std::max(global.get_main_context().app_n, 0)));
    if (global.get_debug() == 1) log_ << "Start task " << get_string_id();
}

std::unique_ptr<treesearch::AbstractTask> SubtreeTaskNLPBB::new_subtree_task(std::shared_ptr<treesearch::AbstractNode> node)
{
    // Exporting the task's own root would only recreate the same piece of work, so it is refused.
    if (node == node_manager_->get_root())
        throw std::runtime_error("Root node should not be passed as new_subtree_task argument.");
    MachineGlobalData &global = get_machine_global_data();
    const int32_t rule = global.get_main_context().mip_selectrule;
    treesearch::DfsLocalNodeManager::Parameters p;
    switch (rule) {
    case 2:
        p.max_relative_depth = 0;
        break;
    case 3:
        /* The first tasks (one per thread) spread the tree; later ones dive.
         * "First" is counted by start position: task ids are handed out in
         * the order parallel tasks happen to add their children, positions
         * in the scheduler's deterministic order. */
        if (global.get_task_position(*this) < global.get_settings().number_of_threads) p.max_relative_depth = 0;
        else p.max_younger_siblings = 0;
        break;
    case 1:
        /* Depth first: the new task dives along the last child of every
         * branching and hands the other children back to the queue, so the
         * dive runs depth first while other workers take the siblings. */
        p.max_younger_siblings = 0;
        break;
    default: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d", rule);
        throw std::invalid_argument(std::string("Invalid value for 'mip_nSelectRule': '") + buffer + "'");
    }
    }
    auto manager = std::make_unique<treesearch::DfsLocalNodeManager>(std::move(node), p);
    // The new task takes this one as its father and gets an empty start point.
    return std::make_unique<SubtreeTaskNLPBB>(*this, std::move(manager), std::vector<double>());
}

std::vector<std::shared_ptr<treesearch::AbstractNode>> SubtreeTaskNLPBB::create_children(BranchingDecisions decisions)
{
    std::vector<std::shared_ptr<treesearch::AbstractNode>> children;
    NodeNLPBB *father = get_current_node();
    // Without a solver instance the sense defaults to minimising; with one, objGoal 0 means
    // minimise.
    const bool minimize = kc_ == nullptr || kc_->objGoal == 0;
    const size_t k = decisions.size();
    for (size_t i = 0; i < k; ++i) {
        auto child = std::make_shared<NodeNLPBB>();
        child->father = current_node_;
        child->depth = father->depth + 1;
        // Three children get 2, 1 and 0, so the last child has no younger siblings. That is the
        // child followed by a dive with max_younger_siblings set to 0.
        child->number_of_younger_siblings = static_cast<int64_t>(k - 1 - i);
        child->child_index = static_cast<int64_t>(i);
        child->bound_ = father->bound_;
        child->father_bound_ = father->bound_;
        // Only a variable decision can bring its own child bound; the cast yields null for other
        // kinds. This must be read before decisions[i] is moved from below.
        if (auto *v = dynamic_cast<BranchingDecisionVariable *>(decisions[i].get()); v && v->child_bound_known_)
            child->bound_ = v->child_bound_;
        // Negating when maximising makes smaller mean better in both senses: an upper bound of 7
        // becomes -7 and ranks ahead of 5, which becomes -5.
        child->priority_bound_ = minimize ? child->bound_ : -child->bound_;
        // mirror_bound_in_father finds this entry by child_index, so the list must be in child
        // order.
        father->child_bounds_.push_back(child->bound_);
        child->sequence_number = next_sequence_number_++;
        child->decision_ = std::move(decisions[i]);
        children.push_back(child);
        propagate_bound(*child);
    }
    return children;
}

// Climbs from start, raising each father (lowering it when maximising) to its weakest child bound.
// It stops once a father is already as tight, as nothing above would change. The task's root is
// the last node it can update; its father is left alone. Minimising, a father at 3 with children
// at 5 and 7 moves to 5.
void SubtreeTaskNLPBB::propagate_bound(NodeNLPBB &start)
{
    const bool minimize = kc_ == nullptr || kc_->objGoal == 0;
    NodeNLPBB *root = root_node();
    NodeNLPBB *node = &start;
    while (node != root && node->father) {
        NodeNLPBB *father = node->father_node();
        const double m = node->mirror_bound_in_father(minimize);
        if (minimize ? father->bound_ >= m : father->bound_ <= m) return;
        father->bound_ = m;
        node = father;
    }
}

NodeNLPBB *SubtreeTaskNLPBB::tree_root(NodeNLPBB *node)
{
    while (node != nullptr && node->father) node = node->father_node();
    return node;
}

// Merges into data that may already hold other tasks' results, hence the sums, minima, maxima and
// keyed entries. The out-of-memory flag is only ever set here, never cleared.
void SubtreeTaskNLPBB::update_time_stamp_data(treesearch::AbstractMachineGlobalData::AbstractTimeStampData &data)
{
    auto &d = static_cast<MachineGlobalData::TimeStampData &>(data);
    MachineGlobalData &global = get_machine_global_data();
    const ZLV_context &main = global.get_main_context();
    const std::string key = MachineGlobalData::publish_key(*this);
    if (out_of_memory_) d.out_of_memory = true;
    d.search_end_code = std::min(d.search_end_code, search_end_code_);
    if (best_solution_ != initial_best_solution_) d.offer_solution(key, best_solution_);

    // The tree index is reconsidered only while the starting stamp has index 0 and more than 100
    // open nodes, taken as created minus processed.
    if (starting_time_stamp_data_ != nullptr && starting_time_stamp_data_->tree_index == 0 &&
        starting_time_stamp_data_->number_of_created_nodes - starting_time_stamp_data_->number_of_processed_nodes > 100 &&
        number_of_processed_nodes > 0) {
        NodeNLPBB *root = tree_root(get_current_node());
        if (root != nullptr && root->context_ != nullptr) {
            const ZLV_context &rc = *root->context_;
            int64_t count = 0;
            for (int32_t j = 0; j < main.app_n; ++j) {
                if (!is_integer_type(main, j)) continue;
                // A range below 0.5 leaves an integer variable no second value, so it counts as
                // fixed and cannot be branched on.
                if (rc.app_xUpBnds[j] - rc.app_xLoBnds[j] < 0.5) continue;
                const double x = rc.app_x[j];
                if (std::fabs(x - std::round(x)) > main.mip_integer_tol) count += 1;
            }
            // With 30 fractional variables at the tree's root, the starting stamp needs at least
            // 121 processed nodes, since 4 * 30 = 120 must be strictly smaller. The maximum keeps
            // a higher index already set.
            if (4 * count < starting_time_stamp_data_->number_of_processed_nodes) d.tree_index = std::max<int64_t>(d.tree_index, 1);
        }
    }

    // Bound propagation ends at this root, so the root carries the task's resulting bound into the
    // stamp.
    d.updated_nodes.push_back(std::static_pointer_cast<NodeNLPBB>(node_manager_->get_root()));
    d.add_pseudo_costs(key, pseudo_costs_);
    d.iterations_per_time_stamp = std::max(d.iterations_per_time_stamp, first_solve_iterations_);
    // The flag tells a real objective from the 0.0 passed when no solver instance exists.
    d.set_last_node_objective(key, kc_ != nullptr, kc_ != nullptr ? kc_->app_obj : 0.0);
    d.statistics += relaxation_statistics_;
    d.node_solve_time += relaxation_time_;
    d.heuristics[kHeurRounding].count += rounding_calls_;
    d.heuristics[kHeurRounding].hits += rounding_successes_;
    d.heuristics[kHeurRounding].time += rounding_time_;
    // The family number indexes the counters directly, so slot 0 is not read. Families without a
    // statistics record return a negative index and are skipped.
    for (int32_t family = 1; family <= 7; ++family) {
        const int record = cut_record_of_family(family);
        if (record < 0) continue;
        d.cuts[record].count += cuts_computed_[family];
        d.cuts[record].hits += cuts_added_[family];
    }
    if (global.get_debug() == 1) global.write_debug_log(log_);
}

} // namespace zelvio
