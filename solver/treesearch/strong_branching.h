/* strong_branching.h -- reliability branching (mip_branchrule 2) and the
 * strong-branching tasks it starts.
 *
 * A candidate whose pseudo-costs rest on at least one observation in each
 * direction is reliable and is judged by its pseudo-cost estimates. For the
 * unreliable ones the rule hands the node over to strong branching: one
 * evaluation task per candidate solves both children's relaxations, and a
 * collector task, which waits for all of them, chooses, creates the children
 * and their subtree tasks, and publishes the pseudo-costs learned. The
 * evaluations write disjoint slots of the collector's result array; the
 * collector reads it only after all of them have finished. */
#ifndef TREESEARCH_STRONG_BRANCHING_H
#define TREESEARCH_STRONG_BRANCHING_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "treesearch/branching_decision.h"
#include "treesearch/machine_global_data.h"
#include "treesearch/nlp_statistics.h"
#include "treesearch/nlpbb_node.h"
#include "treesearch/pseudo_cost.h"
#include "treesearch/zelvio_task.h"

namespace zelvio {

class SubtreeTaskNLPBB;

struct StrongBranchingEvaluationResult {
    bool evaluated = false;
    double down_objective = 0.0;
    double down_gain = 0.0;
    bool down_infeasible = false;
    double up_objective = 0.0;
    double up_gain = 0.0;
    bool up_infeasible = false;
    ZelvioNlpStatistics statistics;
};

/* min(down count, up count) over both records. */
double pseudo_cost_reliability(const VariablePseudoCostInformation &time_stamp_record,
                               const VariablePseudoCostInformation &task_record);
/* 0.9 of the worse gain and 0.1 of the better, in the objective's sense. */
double strong_branching_score(const MachineGlobalData &global_data, double down_gain, double up_gain);
/* The decisions of a node from evaluated or estimated candidates; empty
 * when some candidate is infeasible both ways. Throws std::logic_error when
 * there is no candidate. */
BranchingDecisions strong_branching_decisions(const MachineGlobalData &global_data, const treesearch::AbstractTask &task,
                                              const NodeNLPBB &node, const double *lower_bounds,
                                              const double *upper_bounds, const double *x,
                                              const std::vector<int64_t> &candidates,
                                              const StrongBranchingEvaluationResult *results);
/* Rule 2. With force_strong every candidate counts as unreliable (rule 3,
 * strong branching). */
BranchingDecisions reliability_branching(SubtreeTaskNLPBB &task, bool force_strong = false);

void evaluate_strong_branching_candidate(StrongBranchingEvaluationResult &result, MachineGlobalData &global_data,
                                         treesearch::AbstractTask &task, NodeNLPBB &node, const double *x,
                                         int64_t j);

class StrongBranchingTask : public ZelvioTask {
public:
    StrongBranchingTask(const ZelvioTask &father, std::shared_ptr<treesearch::AbstractNode> node,
                        const ZLV_context &context, const std::vector<int64_t> &candidates);
    ~StrongBranchingTask() override;
    int64_t get_duration() const override { return 1; }
    std::string get_string_id() const override;
    void run() override;

    StrongBranchingEvaluationResult *results() { return results_.get(); }
    const double *x() const { return x_.get(); }

private:
    std::shared_ptr<treesearch::AbstractNode> search_node_;
    std::vector<int64_t> candidates_;
    std::vector<double> lower_bounds_;
    std::vector<double> upper_bounds_;
    std::unique_ptr<double[]> x_;
    std::unique_ptr<StrongBranchingEvaluationResult[]> results_;
};

class StrongBranchingEvaluationTask : public ZelvioTask {
public:
    StrongBranchingEvaluationTask(const ZelvioTask &father, NodeNLPBB *node, int64_t variable,
                                  StrongBranchingTask *collector);
    ~StrongBranchingEvaluationTask() override;
    int64_t get_duration() const override { return 2; }
    std::string get_string_id() const override;
    void run() override;

private:
    NodeNLPBB *search_node_;
    int64_t variable_;
    StrongBranchingTask *collector_;
};

} // namespace zelvio

#endif /* TREESEARCH_STRONG_BRANCHING_H */
