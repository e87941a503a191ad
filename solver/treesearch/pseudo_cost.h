/* pseudo_cost.h -- what the branch and bound learns about branching on one
 * variable: how much the relaxation objective moved per unit of bound
 * change, downward and upward.
 *
 * The sums hold objective change divided by the signed distance from the
 * branching value to the rounded value, so a down observation enters with
 * the opposite sign of the objective change. */
#ifndef TREESEARCH_PSEUDO_COST_H
#define TREESEARCH_PSEUDO_COST_H

#include <cstdint>

namespace zelvio {

struct VariablePseudoCostInformation {
    int32_t down_count = 0;
    int32_t up_count = 0;
    double down_sum = 0.0;
    double up_sum = 0.0;

    /* direction 0 down, 1 up; any other direction records nothing. */
    void update(int direction, double objective_before, double objective_after, double value);
    VariablePseudoCostInformation &operator+=(const VariablePseudoCostInformation &other)
    {
        down_count += other.down_count;
        up_count += other.up_count;
        down_sum += other.down_sum;
        up_sum += other.up_sum;
        return *this;
    }
};

} // namespace zelvio

#endif /* TREESEARCH_PSEUDO_COST_H */
