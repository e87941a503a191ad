/* nlpbb_node.h -- a node of the NLP branch-and-bound tree.
 *
 * A node owns the decision that turned its father's problem into its own
 * and the cuts its cut passes added, so that the node's problem can be
 * rebuilt from any ancestor that keeps a context. Only roots keep one.
 * bound_ is the relaxation bound of the node's open subtree in the sense of
 * the objective (lower when minimizing); child_bounds_ mirrors the children's
 * bounds so that a change can be carried upward. Bounds of a node are written
 * only by the task that owns its subtree, or by the merge of time stamps
 * under the scheduler's lock, never by both at once. */
#ifndef TREESEARCH_NLPBB_NODE_H
#define TREESEARCH_NLPBB_NODE_H

#include <memory>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "treesearch/branching_decision.h"
#include "treesearch/cut.h"
#include "treesearch/node_manager.h"

namespace zelvio {

class NodeNLPBB : public treesearch::AbstractNode {
public:
    NodeNLPBB() = default;
    NodeNLPBB(const NodeNLPBB &) = delete;
    NodeNLPBB &operator=(const NodeNLPBB &) = delete;
    /* Frees context_ with ZV_free. */
    ~NodeNLPBB() override;

    /* priority_bound_: smaller is better in both senses. */
    double get_bound() const override { return priority_bound_; }
    /* "root"; the decision's text for a child of a root; else the
     * father's id, "_" and the decision's text. */
    std::string get_string_id() const override;

    NodeNLPBB *father_node() const { return static_cast<NodeNLPBB *>(father.get()); }
    /* Writes bound_ into the father's child_bounds_ at child_index (growing
     * them with bound_ when short) and returns the best of the father's
     * child bounds in the sense of the objective. Needs a father. */
    double mirror_bound_in_father(bool minimize) const;

    double priority_bound_ = 0.0;
    std::unique_ptr<AbstractBranchingDecision> decision_;
    double bound_ = 0.0;
    /* The father's bound_ when this node was made, the "before" of the
     * node's pseudo-cost observation. The father's own field may be raised
     * meanwhile by the merge of a sibling's results, under the scheduler's
     * lock, so a task must not read it. */
    double father_bound_ = 0.0;
    std::vector<double> child_bounds_;
    std::vector<std::shared_ptr<Cut>> cuts_;
    ZLV_context *context_ = nullptr;
};

} // namespace zelvio

#endif /* TREESEARCH_NLPBB_NODE_H */
