/* strong_branching.cpp -- reliability branching, the choice among
 * evaluated candidates, and the strong-branching tasks. */
#include "treesearch/strong_branching.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "api/zelvio.h"
#include "linalg/zlvBlas.h"
#include "treesearch/subtree_task_nlpbb.h"
#include "treesearch/variable_selection.h"

namespace zelvio {
namespace {

// Chooses the variable on which a node is split. Fractional integer variables are filtered and
// ranked, then judged either at once from pseudo-cost estimates or by tasks added for that
// purpose, in which case no decisions are returned to the caller. Evaluation tasks each solve the
// two relaxations of one variable and write into an array of the collector, which then applies the
// same decision routine, creates the children with their subtree tasks and publishes nodes and
// pseudo-costs. The evaluations hold plain pointers to node and collector, so both must outlive
// them. Bounds and gains keep the objective's sign, hence the mirrored comparisons for
// maximization.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The child_bound argument counts only when known is true; otherwise the collector lets the child
// start from its father's bound.
std::unique_ptr<AbstractBranchingDecision> bound_decision(int64_t j, double x, double lo, double up, bool known,
                                                          double child_bound)
{
    auto d = std::make_unique<BranchingDecisionVariable>(j, x, lo, up);
    d->child_bound_known_ = known;
    d->child_bound_ = child_bound;
    return d;
}

// Splits at x: with x = 2.4 in [0, 5] the children get [0, 2] and [3, 5]. The down child is pushed
// first and so becomes child 0.
void two_children(BranchingDecisions &out, int64_t j, double x, double lo, double up)
{
    const double f = std::floor(x), c = std::ceil(x);
    // A side that falls outside the bounds gets no child. Bounds need not be integral, so both may
    // drop out: x = 2.5 in [2.1, 2.9] leaves the list empty, which callers take as a node without
    // integer points.
    if (f >= lo) out.push_back(bound_decision(j, x, lo, f, false, 0.0));
    if (c <= up) out.push_back(bound_decision(j, x, c, up, false, 0.0));
}

} // namespace

// The counts are added per direction before the minimum is taken, so the two records can complete
// each other: one down observation in the first and two up observations in the second give min(1,
// 2) = 1, although neither record covers both directions.
double pseudo_cost_reliability(const VariablePseudoCostInformation &a, const VariablePseudoCostInformation &b)
{
    return static_cast<double>(std::min(a.down_count + b.down_count, a.up_count + b.up_count));
}

// Weights the child that moves the bound less, since it limits what the split achieves. For
// minimization gains 2 and 10 score 0.9 * 2 + 0.1 * 10 = 2.8 and lose to gains 4 and 5 with 4.1.
double strong_branching_score(const MachineGlobalData &global_data, double down_gain, double up_gain)
{
    const double lo = std::min(down_gain, up_gain), hi = std::max(down_gain, up_gain);
    if (global_data.get_main_context().objGoal == 0) return 0.9 * lo + 0.1 * hi;
    // Under maximization gains are normally negative, so the larger number is the smaller move and
    // takes the 0.9. Good scores are then the lowest ones, and the caller has to compare the other
    // way round.
    return 0.9 * hi + 0.1 * lo;
}

// Three outcomes are tried in order of strength: a candidate infeasible both ways closes the node,
// candidates infeasible one way give a single tightened child, and otherwise the best score is
// split in two. Results are indexed by variable, not by position in candidates.
BranchingDecisions strong_branching_decisions(const MachineGlobalData &global_data, const treesearch::AbstractTask &,
                                              const NodeNLPBB &, const double *lower_bounds,
                                              const double *upper_bounds, const double *x,
                                              const std::vector<int64_t> &candidates,
                                              const StrongBranchingEvaluationResult *results)
{
    BranchingDecisions decisions;
    // This pass covers all candidates before any bound is collected, because a later candidate may
    // still prove that the node has no integer point, which makes the implied bounds of earlier
    // ones pointless.
    for (int64_t j : candidates) {
        const StrongBranchingEvaluationResult &r = results[j];
        if (r.evaluated && r.down_infeasible && r.up_infeasible) return decisions;
    }
    std::vector<BranchingDecisionVariable> implied;
    for (int64_t j : candidates) {
        const StrongBranchingEvaluationResult &r = results[j];
        // Entries filled from pseudo-cost estimates carry evaluated = false. Nothing was solved
        // for them, so they can't prove infeasibility.
        if (!r.evaluated) continue;
        if (r.down_infeasible) {
            // With the down side infeasible, the variable must be at least ceil(x) in this
            // subtree, so the remaining interval is [ceil(x), upper].
            BranchingDecisionVariable d(j, x[j], std::ceil(x[j]), upper_bounds[j]);
            d.child_bound_known_ = true;
            d.child_bound_ = r.up_objective;
            implied.push_back(d);
        }
        if (r.up_infeasible) {
            BranchingDecisionVariable d(j, x[j], lower_bounds[j], std::floor(x[j]));
            d.child_bound_known_ = true;
            d.child_bound_ = r.down_objective;
            implied.push_back(d);
        }
    }
    if (!implied.empty()) {
        // All implied bounds go into one decision and hence one child, as they hold together. If
        // x1 = 2.4 fails downwards and x2 = 0.3 fails upwards, the child has x1 >= 3 and x2 <= 0,
        // and no variable is split here.
        decisions.push_back(std::make_unique<BranchingDecisionVariables>(implied));
        return decisions;
    }
    // A lone candidate needs no comparison, so its gains are not looked at.
    if (candidates.size() == 1) {
        const int64_t j = candidates.front();
        two_children(decisions, j, x[j], lower_bounds[j], upper_bounds[j]);
        return decisions;
    }
    if (candidates.empty()) throw std::logic_error("No variable found to branch on in reliability branching.");
    const int32_t goal = global_data.get_main_context().objGoal;
    // For a goal other than 0 or 1 this first candidate stays the choice.
    int64_t best = candidates.front();
    if (goal == 0 || goal == 1) {
        double best_score = strong_branching_score(global_data, results[best].down_gain, results[best].up_gain);
        for (size_t k = 1; k < candidates.size(); ++k) {
            const int64_t j = candidates[k];
            const double score = strong_branching_score(global_data, results[j].down_gain, results[j].up_gain);
            // The comparison is strict, so on equal scores the earlier candidate wins. As
            // reliability_branching sorts by fractionality, that is the more fractional one.
            if (goal == 0 ? score > best_score : score < best_score) {
                best = j;
                best_score = score;
            }
        }
    }
    two_children(decisions, best, x[best], lower_bounds[best], upper_bounds[best]);
    return decisions;
}

// An empty result has two meanings here: either strong-branching tasks were added and the
// collector will create the children, or no child is possible and the node's bound has been set to
// infinity in the losing direction. Only the second case propagates the bound.
BranchingDecisions reliability_branching(SubtreeTaskNLPBB &task, bool force_strong)
{
    MachineGlobalData &global = task.get_machine_global_data();
    ZLV_context &main = global.get_main_context();
    ZLV_context &kc = *task.get_node_context();
    const double tol = main.mip_integer_tol;
    const int32_t n = main.app_n;
    const double *x = kc.app_x;

    std::vector<int64_t> candidates;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t type = kc.app_xType[j];
        if (type != 1 && type != 2) continue;
        // A range narrower than 0.5 counts as fixed. Comparing with 0.5 instead of testing
        // equality absorbs rounding noise in the bounds.
        if (kc.app_xUpBnds[j] - kc.app_xLoBnds[j] < 0.5) continue;
        if (std::fabs(x[j] - std::round(x[j])) > tol) candidates.push_back(j);
    }
    // Priorities filter first and the type filter below works on what is left, so a type 1
    // variable of top priority beats a type 2 variable of lower priority.
    if (kc.branchPriorities != nullptr && !candidates.empty()) {
        int32_t top = kc.branchPriorities[candidates.front()];
        for (int64_t j : candidates) top = std::max(top, kc.branchPriorities[j]);
        std::vector<int64_t> kept;
        for (int64_t j : candidates)
            if (kc.branchPriorities[j] == top) kept.push_back(j);
        candidates.swap(kept);
    }
    // As soon as one remaining candidate has type 2, those of type 1 are dropped.
    if (std::any_of(candidates.begin(), candidates.end(), [&](int64_t j) { return kc.app_xType[j] == 2; })) {
        std::vector<int64_t> kept;
        for (int64_t j : candidates)
            if (kc.app_xType[j] == 2) kept.push_back(j);
        candidates.swap(kept);
    }
    // Distance to the nearest integer, at most 0.5: x = 2.5 gives 0.5 and sorts ahead of x = 2.9
    // with about 0.1.
    auto distance = [&](int64_t j) { return std::min(std::ceil(x[j]) - x[j], x[j] - std::floor(x[j])); };
    /* Ties in fractionality keep index order, so every run branches alike. */
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int64_t a, int64_t b) { return distance(a) > distance(b); });

    const std::vector<VariablePseudoCostInformation> &stamp = task.get_starting_data()->pseudo_costs;
    const std::vector<VariablePseudoCostInformation> &own = task.get_pseudo_costs();
    std::vector<int64_t> kept;
    std::vector<char> reliable;
    // Reliable candidates are kept without limit, but they do use up room for unreliable ones.
    // With a limit of 2 and the order unreliable, reliable, unreliable, reliable, the third is
    // dropped and three are kept.
    for (int64_t j : candidates) {
        const bool ok = !force_strong && pseudo_cost_reliability(stamp[j], own[j]) >= 1.0;
        if (ok) {
            kept.push_back(j);
            reliable.push_back(1);
        } else if (static_cast<int64_t>(kept.size()) < main.mip_strong_candlim) {
            kept.push_back(j);
            reliable.push_back(0);
        }
    }
    /* Strong branching with no room for a candidate: the most fractional
     * variable rather than a node without children. */
    if (force_strong && kept.empty() && !candidates.empty()) return most_fractional_branching(kc);

    // Turns the mean gain per unit into a gain for this x. If the down mean is -4 and x = 3.5, the
    // down gain is (3 - 3.5) * -4 = 2. The divisions need both counts to be nonzero, which holds
    // because estimates are made for reliable candidates only.
    auto estimate = [&](int64_t j, StrongBranchingEvaluationResult &r) {
        const VariablePseudoCostInformation &a = stamp[j], &b = own[j];
        const double d = a.down_count + b.down_count, u = a.up_count + b.up_count;
        r.evaluated = false;
        r.down_gain = (std::floor(x[j]) - x[j]) * (a.down_sum + b.down_sum) / d;
        r.up_gain = (std::ceil(x[j]) - x[j]) * (a.up_sum + b.up_sum) / u;
    };

    // One unreliable candidate is enough to hand the whole node over; the reliable ones travel
    // along with their estimates so that the collector can score all of them together.
    if (std::find(reliable.begin(), reliable.end(), 0) != reliable.end()) {
        NodeNLPBB &node = *task.get_current_node();
        auto collector = std::make_unique<StrongBranchingTask>(task, task.get_current_node_shared(), kc, kept);
        // The plain pointer is needed because ownership passes to the task system below, while the
        // evaluations still refer to the collector.
        StrongBranchingTask *collector_ptr = collector.get();
        for (size_t k = 0; k < kept.size(); ++k) {
            const int64_t j = kept[k];
            if (reliable[k]) {
                estimate(j, collector_ptr->results()[j]);
            } else {
                auto evaluation = std::make_unique<StrongBranchingEvaluationTask>(task, &node, j, collector_ptr);
                // This dependency keeps the collector from reading its results before the
                // evaluation has written its slot. It has to be set before the evaluation is moved
                // away.
                collector_ptr->add_predecessor(*evaluation);
                task.add_task(std::move(evaluation));
            }
        }
        task.add_task(std::move(collector));
        return {};
    }

    // Sized by the number of variables, since the decision routine looks results up by variable
    // index.
    std::vector<StrongBranchingEvaluationResult> results(static_cast<size_t>(std::max(n, 1)));
    for (int64_t j : kept) estimate(j, results[static_cast<size_t>(j)]);
    std::vector<double> xcopy(static_cast<size_t>(std::max(n, 1)));
    zlvDcopy(&kc, n, kc.app_x, 1, xcopy.data(), 1);
    NodeNLPBB &node = *task.get_current_node();
    BranchingDecisions decisions = strong_branching_decisions(global, task, node, kc.app_xLoBnds, kc.app_xUpBnds,
                                                              xcopy.data(), kept, results.data());
    // No entry is marked as evaluated on this path, so emptiness comes from a split whose two
    // sides both miss the bounds. The infinite bound marks the node as having nothing left to
    // find.
    if (decisions.empty()) {
        node.bound_ = kc.objGoal == 0 ? kInf : -kInf;
        task.propagate_bound(node);
    }
    return decisions;
}

/* ---- Evaluation of one candidate ------------------------------------------- */

void evaluate_strong_branching_candidate(StrongBranchingEvaluationResult &result, MachineGlobalData &global_data,
                                         treesearch::AbstractTask &task, NodeNLPBB &node, const double *x, int64_t j)
{
    const ZLV_context &main = global_data.get_main_context();
    const bool minimize = main.objGoal == 0;
    const int32_t index = static_cast<int32_t>(j);
    for (int side = 0; side < 2; ++side) {
        BuildContextUserParams params;
        params.global_data = &global_data;
        params.task = &task;
        ZLV_context *ctx = build_context(params, &node);
        int rc = 0;
        try {
            // Type 0 on all variables drops integrality: the child solve is the plain relaxation
            // and not a nested branch and bound.
            for (int32_t k = 0; k < ctx->app_n; ++k) ctx->app_xType[k] = 0;
            if (side == 0) {
                if (ZV_set_var_upbnd(ctx, index, std::floor(x[j])) != 0)
                    throw std::runtime_error("Failed in strong branching (ZV_set_var_upbnd)");
            } else {
                if (ZV_set_var_lobnd(ctx, index, std::ceil(x[j])) != 0)
                    throw std::runtime_error("Failed in strong branching (ZV_set_var_lobnd)");
            }
            ctx->noXInit = 0;
            if (ZV_set_var_primal_init_values_all(ctx, x) != 0)
                throw std::runtime_error("Failed in strong branching (ZV_set_var_primal_init_values_all)");
            rc = ZV_solve(ctx);
            result.statistics += ZelvioNlpStatistics(*ctx);
        } catch (...) {
            ZV_free(&ctx);
            throw;
        }
        // Only codes from -299 to -200 count as infeasible. The objective is then replaced by
        // objrange in the losing direction, +objrange for minimization, so that it ranks behind
        // real values.
        const bool infeasible = rc <= -200 && rc >= -299;
        const double objective = infeasible ? (minimize ? main.objrange : -main.objrange) : ctx->app_obj;
        // The gain is taken from app_obj even for an infeasible side, but is not scored then: such
        // a side leads to an implied bound or a closed node first.
        const double gain = ctx->app_obj - node.bound_;
        if (side == 0) {
            result.down_infeasible = infeasible;
            result.down_objective = objective;
            result.down_gain = gain;
        } else {
            result.up_infeasible = infeasible;
            result.up_objective = objective;
            result.up_gain = gain;
        }
        if (ZV_free(&ctx) != 0) throw std::runtime_error("Failed in strong branching (ZV_free)");
    }
    // Set last, when both sides are known; the decision routine relies on the two halves being
    // filled.
    result.evaluated = true;
}

/* ---- Evaluation task --------------------------------------------------------- */

StrongBranchingEvaluationTask::StrongBranchingEvaluationTask(const ZelvioTask &father, NodeNLPBB *node,
                                                             int64_t variable, StrongBranchingTask *collector)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(node),
      variable_(variable), collector_(collector)
{
}

StrongBranchingEvaluationTask::~StrongBranchingEvaluationTask() = default;

std::string StrongBranchingEvaluationTask::get_string_id() const
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(variable_));
    return search_node_->get_string_id() + "_strong_branching_" + buffer;
}

// The result is built locally and stored in one assignment. The measured time covers both solves,
// and the count rises by one per variable, not per solve.
void StrongBranchingEvaluationTask::run()
{
    const auto start = std::chrono::steady_clock::now();
    StrongBranchingEvaluationResult result;
    MachineGlobalData &global = get_machine_global_data();
    evaluate_strong_branching_candidate(result, global, *this, *search_node_, collector_->x(), variable_);
    collector_->results()[variable_] = result;
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) / 1e9;
    const ZelvioNlpStatistics statistics = result.statistics;
    global.update_targeted_time_stamp_data(*this, [statistics, seconds](treesearch::AbstractMachineGlobalData::AbstractTimeStampData &data) {
        auto &d = static_cast<MachineGlobalData::TimeStampData &>(data);
        d.statistics += statistics;
        d.strong_branching_time += seconds;
        d.strong_branching_evaluations += 1;
    });
}

/* ---- Collector task -------------------------------------------------------- */

StrongBranchingTask::StrongBranchingTask(const ZelvioTask &father, std::shared_ptr<treesearch::AbstractNode> node,
                                         const ZLV_context &context, const std::vector<int64_t> &candidates)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(std::move(node)),
      candidates_(candidates)
{
    const int32_t n = get_machine_global_data().get_main_context().app_n;
    const size_t count = static_cast<size_t>(std::max(n, 1));
    // Bounds and point are copied because the collector runs later and keeps no reference to the
    // node's context.
    lower_bounds_.assign(context.app_xLoBnds, context.app_xLoBnds + context.app_n);
    upper_bounds_.assign(context.app_xUpBnds, context.app_xUpBnds + context.app_n);
    x_ = std::make_unique<double[]>(count);
    zlvDcopy(const_cast<ZLV_context *>(&context), n, context.app_x, 1, x_.get(), 1);
    results_ = std::make_unique<StrongBranchingEvaluationResult[]>(count);
}

StrongBranchingTask::~StrongBranchingTask() = default;

std::string StrongBranchingTask::get_string_id() const { return search_node_->get_string_id() + "_strong_branching"; }

// The pseudo-costs must be computed before an empty decision list overwrites the node's bound with
// infinity, since they are differences to that bound.
void StrongBranchingTask::run()
{
    MachineGlobalData &global = get_machine_global_data();
    const ZLV_context &main = global.get_main_context();
    const bool minimize = main.objGoal == 0;
    NodeNLPBB &node = static_cast<NodeNLPBB &>(*search_node_);
    BranchingDecisions decisions = strong_branching_decisions(global, *this, node, lower_bounds_.data(),
                                                              upper_bounds_.data(), x_.get(), candidates_, results_.get());

    std::vector<VariablePseudoCostInformation> observed(static_cast<size_t>(std::max(main.app_n, 0)));
    for (int64_t j : candidates_) {
        const StrongBranchingEvaluationResult &r = results_[j];
        // Estimated entries are skipped so that an estimate is not fed back as an observation, and
        // infeasible sides because their objective is a substitute value.
        if (!r.evaluated || r.down_infeasible || r.up_infeasible) continue;
        VariablePseudoCostInformation &o = observed[static_cast<size_t>(j)];
        o.down_count += 1;
        // Stores the change per unit, with a negative divisor on the down side. For bound 10, x =
        // 2.25 and down objective 11 the entry is 1 / -0.25 = -4.
        o.down_sum += (r.down_objective - node.bound_) / (std::floor(x_[j]) - x_[j]);
        o.up_count += 1;
        o.up_sum += (r.up_objective - node.bound_) / (std::ceil(x_[j]) - x_[j]);
    }
    if (decisions.empty()) node.bound_ = minimize ? kInf : -kInf;

    std::vector<std::shared_ptr<NodeNLPBB>> children;
    const size_t m = decisions.size();
    for (size_t i = 0; i < m; ++i) {
        auto child = std::make_shared<NodeNLPBB>();
        child->father = search_node_;
        child->depth = node.depth + 1;
        // With two children the indices are 0 and 1, the younger siblings 1 and 0, and the
        // sequence numbers 1 and 2.
        child->child_index = static_cast<int64_t>(i);
        child->number_of_younger_siblings = static_cast<int64_t>(m - 1 - i);
        child->sequence_number = static_cast<int64_t>(i + 1);
        child->bound_ = node.bound_;
        child->father_bound_ = node.bound_;
        // This looks into the decision and so must come before it is moved into the child, after
        // which the entry is null.
        if (auto *v = dynamic_cast<BranchingDecisionVariable *>(decisions[i].get()); v && v->child_bound_known_)
            child->bound_ = v->child_bound_;
        // Negated for maximization, so that a smaller value is the more promising one in both
        // senses.
        child->priority_bound_ = minimize ? child->bound_ : -child->bound_;
        node.child_bounds_.push_back(child->bound_);
        child->decision_ = std::move(decisions[i]);
        children.push_back(child);
        treesearch::DfsLocalNodeManager::Parameters p;
        p.max_relative_depth = 0;
        auto manager = std::make_unique<treesearch::DfsLocalNodeManager>(child, p);
        add_task(std::make_unique<SubtreeTaskNLPBB>(*this, std::move(manager), std::vector<double>()));
    }

    const std::string key = MachineGlobalData::publish_key(*this);
    auto node_shared = std::static_pointer_cast<NodeNLPBB>(search_node_);
    global.update_targeted_time_stamp_data(*this, [&](treesearch::AbstractMachineGlobalData::AbstractTimeStampData &data) {
        auto &d = static_cast<MachineGlobalData::TimeStampData &>(data);
        // The node itself is published even without children; that is how its infinite bound gets
        // into the time stamp data.
        d.updated_nodes.push_back(node_shared);
        for (const auto &child : children) d.updated_nodes.push_back(child);
        d.number_of_created_nodes += static_cast<int64_t>(m);
        d.add_pseudo_costs(key, observed);
    });
}

} // namespace zelvio
