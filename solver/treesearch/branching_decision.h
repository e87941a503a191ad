/* branching_decision.h -- what turns a father node's problem into one
 * child's problem.
 *
 * A branching rule returns one decision per child, in child order; each
 * child node owns its decision, and a node's context is built by applying
 * the decisions on the path from an ancestor down to the node. A decision's
 * text is the last piece of the node's string id.
 *
 * Decisions are immutable: several workers may apply or print one decision
 * at once, and apply writes only to the context it is given. Every failure
 * is an exception (std::out_of_range for a bad index, std::logic_error for an
 * impossible or useless decision, std::runtime_error for a refused setter);
 * a failed apply leaves the context partly changed, and the caller discards
 * it. */
#ifndef TREESEARCH_BRANCHING_DECISION_H
#define TREESEARCH_BRANCHING_DECISION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "context/zlvContext.h"

namespace zelvio {

class AbstractBranchingDecision {
public:
    virtual ~AbstractBranchingDecision() = default;
    virtual void apply(ZLV_context &ctx) const = 0;
    virtual std::string to_string() const = 0;
};

using BranchingDecisions = std::vector<std::unique_ptr<AbstractBranchingDecision>>;

/* New bounds [lower_, upper_] on one variable. A decision may only tighten,
 * and must tighten at least one of the plain or tightened bounds. */
class BranchingDecisionVariable : public AbstractBranchingDecision {
public:
    BranchingDecisionVariable() = default;
    BranchingDecisionVariable(int64_t variable, double value, double lower, double upper)
        : variable_(variable), value_(value), lower_(lower), upper_(upper) {}
    BranchingDecisionVariable(const BranchingDecisionVariable &) = default;
    BranchingDecisionVariable &operator=(const BranchingDecisionVariable &) = default;

    void apply(ZLV_context &ctx) const override;
    /* "(3,0,1)": the numbers as a default-formatted stream writes them. */
    std::string to_string() const override;

    int64_t variable_ = -1;
    /* The variable's value in the father's relaxation solution. */
    double value_ = 0.0;
    double lower_ = 0.0;
    double upper_ = 0.0;
    /* The child's relaxation objective is already known (strong branching). */
    bool child_bound_known_ = false;
    double child_bound_ = 0.0;
};

/* Bound changes applied together, in order; the first failure stops. */
class BranchingDecisionVariables : public AbstractBranchingDecision {
public:
    BranchingDecisionVariables() = default;
    explicit BranchingDecisionVariables(const std::vector<BranchingDecisionVariable> &decisions)
        : decisions_(decisions) {}

    void apply(ZLV_context &ctx) const override;
    /* "((3,1,1)(7,0,0))". */
    std::string to_string() const override;

    std::vector<BranchingDecisionVariable> decisions_;
};

/* Fixes a group of binary variables of a GUB constraint to 0 (upper bound
 * 0), with no check of its own: only a refusing setter reports a variable
 * that cannot be 0. */
class BranchingDecisionGub : public AbstractBranchingDecision {
public:
    BranchingDecisionGub() = default;
    explicit BranchingDecisionGub(const std::vector<int64_t> &variables) : variables_(variables) {}

    void apply(ZLV_context &ctx) const override;
    /* Always "()". */
    std::string to_string() const override;

    std::vector<int64_t> variables_;
};

} // namespace zelvio

#endif /* TREESEARCH_BRANCHING_DECISION_H */
