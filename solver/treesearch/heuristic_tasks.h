/* heuristic_tasks.h -- the heuristic tasks of the NLP branch and bound.
 *
 * Each task builds its own child solver instance (build_context), solves a
 * restricted or reformulated copy of the problem through the ZV_ functions,
 * and publishes once, into its targeted time stamp: the solution it found
 * (offered to the pool), the child's statistics and its heuristic record
 * (calls, successes, seconds). A success is a solution better than the best
 * one of the task's starting time stamp; only a success starts the
 * improvement heuristics (local branching and mutation) around it.
 *
 * Sub-MIP tasks (diving, RENS, RINS, local branching, mutation) solve their
 * child as a whole mixed-integer problem: the branch and bound runs again
 * inside the child, on one thread, with most heuristics switched off. */
#ifndef TREESEARCH_HEURISTIC_TASKS_H
#define TREESEARCH_HEURISTIC_TASKS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "treesearch/heuristic_rules.h"
#include "treesearch/machine_global_data.h"
#include "treesearch/nlpbb_node.h"
#include "treesearch/solution.h"
#include "treesearch/zelvio_task.h"

namespace zelvio {

/* The heuristic records of the diving rules 4 to 8; -1 for other codes. */
int diving_record_of_rule(int32_t rule);
/* The origin tag of a diving rule; "" for other codes. */
std::string diving_tag_of_rule(int32_t rule);

/* Local branching (bit 4 of mip_heuristic_lns) and mutation (bit 8) around
 * a new solution, in this order; the caller adds them. */
std::vector<std::unique_ptr<treesearch::AbstractTask>> run_improvement_heuristics(ZelvioTask &task,
                                                                                  std::shared_ptr<Solution> solution);

/* What every heuristic publishes, under the scheduler's lock. */
struct HeuristicOutcome {
    std::shared_ptr<Solution> solution;
    ZelvioNlpStatistics statistics;
    int record = -1; /* heuristic record, -1 none (repair) */
    double seconds = 0.0;
    bool improved = false;
};
void publish_heuristic(ZelvioTask &task, const HeuristicOutcome &outcome);
/* Whether a new solution improves on the best of the starting pool; when it
 * does, the improvement heuristics are started around it. */
bool offer_improvement(ZelvioTask &task, const std::shared_ptr<Solution> &solution);

/* ---- Sub-MIP tasks --------------------------------------------------------- */

class DivingTask : public ZelvioTask {
public:
    DivingTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context &node_context,
               int32_t rule, const double *reference_point);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override;
    void run() override;

private:
    std::shared_ptr<NodeNLPBB> search_node_;
    std::string tag_;
    std::vector<double> point_;
    std::vector<double> reference_point_; /* empty: none */
    int32_t rule_;
};

class RensTask : public ZelvioTask {
public:
    RensTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context &node_context);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override { return search_node_->get_string_id() + "_rens"; }
    void run() override;

private:
    std::shared_ptr<NodeNLPBB> search_node_;
    std::vector<double> point_;
    int64_t max_nodes_ = 256;
};

class RinsTask : public ZelvioTask {
public:
    RinsTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context &node_context,
             const double *incumbent);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override { return search_node_->get_string_id() + "_rins"; }
    void run() override;

private:
    std::shared_ptr<NodeNLPBB> search_node_;
    std::vector<double> incumbent_;
    std::vector<double> point_;
    int64_t max_nodes_ = 256;
};

class LocalBranchingTask : public ZelvioTask {
public:
    LocalBranchingTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const double *reference);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override { return "_localbranching"; }
    void run() override;

private:
    std::vector<double> reference_;
    std::shared_ptr<NodeNLPBB> search_node_;
    int64_t max_nodes_ = 50;
    int64_t radius_ = 10;
    bool include_integers_ = true;
};

class MutationTask : public ZelvioTask {
public:
    MutationTask(const ZelvioTask &father, std::shared_ptr<Solution> solution);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override { return "mutation"; }
    void run() override;

private:
    std::shared_ptr<Solution> solution_;
    int64_t max_nodes_ = 256;
};

/* Adds the local-branching neighbourhood of `plan` to the child through the
 * ZV_ functions and appends a 0.0 start value to `start` for each variable
 * it adds. Throws std::runtime_error naming the call that refused. */
void apply_local_branching(ZLV_context *child, const LocalBranchingPlan &plan, std::vector<double> &start);

/* ---- Feasibility pump, MPEC, MISQP, repair ----------------------------------- */

class FeasibilityPumpTask : public ZelvioTask {
public:
    FeasibilityPumpTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const double *point);
    int64_t get_duration() const override { return 2; }
    /* The node's id and "_feaspump"; "feaspump" for a pump without node
     * (started by the repair task). */
    std::string get_string_id() const override;
    void run() override;

private:
    std::shared_ptr<NodeNLPBB> search_node_;
    int64_t max_iterations_ = 100;
    std::vector<double> point_;
};

class MpecTask : public ZelvioTask {
public:
    MpecTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context &node_context);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override { return search_node_->get_string_id() + "_mpec"; }
    void run() override;

private:
    std::shared_ptr<NodeNLPBB> search_node_;
    std::vector<double> point_;
};

class MisqpTask : public ZelvioTask {
public:
    /* context may be null: no start point (the root problem). */
    MisqpTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context *context);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override
    {
        return search_node_ ? search_node_->get_string_id() + "_misqp" : "misqp";
    }
    void run() override;

private:
    std::shared_ptr<NodeNLPBB> search_node_;
    std::vector<double> point_; /* empty: none */
};

class RepairTask : public ZelvioTask {
public:
    RepairTask(const ZelvioTask &father, const double *point);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override { return "repair"; }
    void run() override;

private:
    std::vector<double> point_;
};

/* ---- Multistart ---------------------------------------------------------- */

class MultiStartTask;

class MultiStartEvaluationTask : public ZelvioTask {
public:
    MultiStartEvaluationTask(const ZelvioTask &father, long index, const double *start_point,
                             MultiStartTask *collector);
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override { return "multistart_" + std::to_string(index_); }
    void run() override;

private:
    std::vector<double> start_point_;
    long index_;
    MultiStartTask *multi_start_task_;
};

class MultiStartTask : public ZelvioTask {
public:
    MultiStartTask(const ZelvioTask &father, long number_of_starts);
    int64_t get_duration() const override { return 1; }
    std::string get_string_id() const override { return "multi-start"; }
    void run() override;

    MultiStartEvaluationResult &result(long index) { return results_[static_cast<size_t>(index)]; }

private:
    std::vector<MultiStartEvaluationResult> results_;
};

/* ---- Launch at a node ---------------------------------------------------------- */

class SubtreeTaskNLPBB;

/* The heuristic tasks of a node whose relaxation point is fractional, after
 * its rounding: feasibility pump, MPEC, the diving rules, RENS and RINS, each
 * under its option and, below the root, only in tasks whose position is a
 * multiple of the heuristic's prime. In tree 0 only the root launches. */
void launch_node_heuristics(SubtreeTaskNLPBB &task);

/* Adds the multistart evaluations of k start points and their collector as
 * children of `father` (the initial task). */
void add_multistart_tasks(ZelvioTask &father, long k);

} // namespace zelvio

#endif /* TREESEARCH_HEURISTIC_TASKS_H */
