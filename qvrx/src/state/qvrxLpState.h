/*
 * qvrxLpState.h -- what an LP optimisation keeps on the problem beside the
 * solution Clp holds: the vectors of a solution (the barrier's before
 * crossover). Plain data, held by value in the problem record; lp/ fills
 * it.
 */
#ifndef QVRX_LP_STATE_H
#define QVRX_LP_STATE_H

#include <vector>

namespace qvrx {

/* A solution: columns x and reduced costs djs, rows slack and duals. */
struct Vectors {
    std::vector<double> x, slack, duals, djs;
    bool empty() const { return x.empty() && slack.empty(); }
};

} // namespace qvrx

#endif /* QVRX_LP_STATE_H */
