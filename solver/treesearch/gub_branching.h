/* gub_branching.h -- branching on a generalised upper bound (GUB): an
 * equality row over binaries summing to 1 whose relaxation spreads over at
 * least two fractional variables.
 *
 * The open variables of the chosen GUB are split into two groups with one
 * fractional variable in each; each child fixes one group to 0, so the two
 * fractional variables end up in different children. When no GUB qualifies
 * the result is empty and the dispatcher falls back to a variable rule. */
#ifndef TREESEARCH_GUB_BRANCHING_H
#define TREESEARCH_GUB_BRANCHING_H

#include "context/zlvContext.h"
#include "treesearch/branching_decision.h"

namespace zelvio {

/* The GUB table of the main context, as the search reads it: an adapter
 * over the mixed-integer driver's table (or a test's own). */
class GubTable {
public:
    virtual ~GubTable() = default;
    /* The sum of GUB g's binaries is 1 (not at most 1). */
    virtual bool is_equality(int g) const = 0;
    /* Advances cursor (start -1); the next GUB by decreasing number of
     * variables, -1 at the end. */
    virtual int next_by_size(int &cursor) const = 0;
    /* Advances cursor (start -1); the next variable of GUB g, -1 at the
     * end. */
    virtual int next_var(int g, int &cursor) const = 0;
};

/* Two BranchingDecisionGub children, or none. A variable is open when its
 * tightened bounds are at least 0.5 apart; a context without tightened
 * bounds uses its plain bounds. */
BranchingDecisions gub_branching(ZLV_context &ctx, const GubTable &table);

} // namespace zelvio

#endif /* TREESEARCH_GUB_BRANCHING_H */
