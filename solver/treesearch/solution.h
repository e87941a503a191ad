/* solution.h -- a point found by some task of the NLP branch and bound.
 *
 * A solution carries the primal values, the constraint values, the objective
 * and the errors of the point, and a short tag naming where it came from
 * ("INIT" for the initial candidates, the node and heuristic tags for the
 * others). Once made it is only read, so pools of several time stamps and
 * the tasks that read them share it across threads.
 *
 * The order is the objective alone, in the sense of the main problem: no
 * tolerance and no tie-break, so two solutions of equal objective are
 * equivalent and a pool keeps the one offered first. */
#ifndef TREESEARCH_SOLUTION_H
#define TREESEARCH_SOLUTION_H

#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "treesearch/solution_pool.h"

namespace zelvio {

class Solution : public treesearch::AbstractSolution {
public:
    /* Copies app_n values of x and app_m values of c, the sizes of the main
     * context. main_context must outlive the solution; its objGoal gives
     * the order. */
    Solution(const ZLV_context &main_context, const double *x, const double *c, std::string origin,
             double objective, double feasibility_error, double optimality_error);
    /* Reads the result of the solved child kc through the ZV_ getters;
     * throws std::runtime_error naming the getter that refused. */
    Solution(const ZLV_context &main_context, ZLV_context &kc, std::string origin);

    /* Minimize (objGoal 0): strictly smaller; any other sense: strictly
     * larger. */
    bool is_better_than(const treesearch::AbstractSolution &other) const override;

    /* Makes the solution the incumbent of ctx; with full also its result
     * (objective, point, constraint values, errors). */
    void copy_to_context(ZLV_context &ctx, bool full) const;

    const std::vector<double> &get_x() const { return x_; }
    const std::vector<double> &get_c() const { return c_; }
    double get_objective() const { return objective_; }
    double get_feasibility_error() const { return feasibility_error_; }
    double get_optimality_error() const { return optimality_error_; }
    const std::string &get_origin() const { return origin_; }

private:
    /* The main context of the search: the scheduler's own, which gives the
     * objective sense and the sizes. */
    const ZLV_context *main_context_;
    std::vector<double> x_;
    std::vector<double> c_;
    double objective_ = 0.0;
    double feasibility_error_ = 0.0;
    double optimality_error_ = 0.0;
    std::string origin_;
};

} // namespace zelvio

#endif /* TREESEARCH_SOLUTION_H */
