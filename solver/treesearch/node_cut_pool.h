/* node_cut_pool.h -- the candidate cuts of one cut pass of a node.
 *
 * The pool keeps only cuts that the node's relaxation point violates by at
 * least 0.01, groups them by their variable pattern and drops a cut when a
 * cut with the same normalised coefficients is at least as strong. What is
 * left goes into the node's problem. A pool lives for one pass on one task;
 * it is not shared between threads. */
#ifndef TREESEARCH_NODE_CUT_POOL_H
#define TREESEARCH_NODE_CUT_POOL_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "context/zlvContext.h"
#include "treesearch/cut.h"
#include "treesearch/vector_hash.h"

namespace zelvio {

class CutPool {
public:
    /* Smallest violation, in absolute value, of a cut worth adding. */
    static constexpr double kMinViolation = 0.01;

    /* ctx (not owned) is the node's context; its app_x decides violation. */
    explicit CutPool(ZLV_context &ctx);
    virtual ~CutPool() = default;

    /* -1: not violated enough; -2: a stored cut dominates it; otherwise the
     * number of stored cuts it dominated and replaced. */
    int add_cut(const std::shared_ptr<Cut> &cut);
    /* Entry by entry in the map's order, each entry in list order. */
    std::vector<std::shared_ptr<Cut>> get_cuts() const;

private:
    ZLV_context *context_;
    std::unordered_map<std::vector<int32_t>, std::vector<std::shared_ptr<Cut>>, VectorHasher> cuts_;
};

} // namespace zelvio

#endif /* TREESEARCH_NODE_CUT_POOL_H */
