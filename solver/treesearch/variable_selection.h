/* variable_selection.h -- the variable rules of the branching dispatcher
 * (mip_branchrule 1 and 4 to 8), also the rules of the diving heuristics.
 *
 * Each rule reads the node's sub-context after its solve (app_x is the
 * relaxation solution) and returns one decision per child, in child order.
 * Only free variables are candidates: integer or binary with bounds at
 * least 0.5 apart. Candidates are visited in index order; a later one
 * replaces the best so far only if its priority is not lower and it is not
 * a general integer against a binary best, and then if its priority is
 * higher, or it is a binary against a general-integer best, or its score is
 * strictly better. Ties keep the lower index.
 *
 * Rule 1 gives two children (down, up) around a fractional value. Rules 4
 * to 8 pick an integer branching value v for every free variable, even an
 * integral one, and give up to three children: [lo, v - 1], [v + 1, up],
 * [v, v]. A rule without candidate, or a context whose bounds leave no
 * valid branching value, throws std::logic_error. */
#ifndef TREESEARCH_VARIABLE_SELECTION_H
#define TREESEARCH_VARIABLE_SELECTION_H

#include "context/zlvContext.h"
#include "treesearch/branching_decision.h"

namespace zelvio {

/* Rule 1: the largest distance to the nearest integer. */
BranchingDecisions most_fractional_branching(ZLV_context &ctx);
/* Rules 4 and 7: the value nearest to the reference (rule 4 passes app_x
 * itself, rule 7 the first of mipRefPoints); the variable nearest to it. */
BranchingDecisions guided_branching(ZLV_context &ctx, const double *reference);
/* Rule 5: rounding toward the objective's worse side, scored by the
 * objective change per Jacobian column entry. */
BranchingDecisions vectorlength_branching(ZLV_context &ctx);
/* Rule 6: rounding toward the side with the lighter constraint locks. */
BranchingDecisions coefficient_branching(ZLV_context &ctx);
/* Rule 8: rounding on away from the reference (the first of
 * mipRefPoints), scored by the relative step. */
BranchingDecisions line_search_branching(ZLV_context &ctx, const double *reference);

} // namespace zelvio

#endif /* TREESEARCH_VARIABLE_SELECTION_H */
