/* solution.cpp -- construction, order and hand-over of solutions. */
#include "treesearch/solution.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "api/zelvio.h"

namespace zelvio {
namespace {

// Keeps a negative count from becoming a huge vector size.
size_t count(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

} // namespace

Solution::Solution(const ZLV_context &main_context, const double *x, const double *c, std::string origin,
                   double objective, double feasibility_error, double optimality_error)
    : main_context_(&main_context), x_(count(main_context.app_n)), c_(count(main_context.app_m)),
      objective_(objective), feasibility_error_(feasibility_error), optimality_error_(optimality_error),
      origin_(std::move(origin))
{
    // The test lets x be null when there are no variables; the same holds for c without
    // constraints.
    if (!x_.empty()) std::copy(x, x + x_.size(), x_.begin());
    if (!c_.empty()) std::copy(c, c + c_.size(), c_.begin());
}

// The vectors take their sizes from the child, because the getters write the child's values into
// them; main_context serves only for the objective sense later. A refused getter throws out of the
// constructor, so no half-filled solution reaches a pool.
Solution::Solution(const ZLV_context &main_context, ZLV_context &kc, std::string origin)
    : main_context_(&main_context), x_(count(kc.app_n)), c_(count(kc.app_m)), origin_(std::move(origin))
{
    auto check = [this](int rc, const char *getter) {
        if (rc != 0)
            throw std::runtime_error(std::string("Failed to construct solution (") + getter + ") (" + origin_ + ")");
    };
    check(ZV_get_obj_value(&kc, &objective_), "ZV_get_obj_value");
    check(ZV_get_var_primal_values_all(&kc, x_.data()), "ZV_get_var_primal_values_all");
    int m = 0;
    check(ZV_get_number_cons(&kc, &m), "ZV_get_number_cons");
    // A problem without constraints skips this getter, so its answer to an empty request cannot
    // fail the construction.
    if (m > 0) check(ZV_get_con_values_all(&kc, c_.data()), "ZV_get_con_values_all");
    check(ZV_get_abs_feas_error(&kc, &feasibility_error_), "ZV_get_abs_feas_error");
    check(ZV_get_abs_opt_error(&kc, &optimality_error_), "ZV_get_abs_opt_error");
}

bool Solution::is_better_than(const treesearch::AbstractSolution &other) const
{
    /* A pool holds the solutions of one search, all of this class. */
    const Solution &o = dynamic_cast<const Solution &>(other);
    // A NaN objective makes both comparisons false, so such a solution never displaces another,
    // and no other displaces it.
    if (main_context_->objGoal == 0) return objective_ < o.objective_;
    return objective_ > o.objective_;
}

// The sizes come from ctx, not from the solution, so ctx may have no more variables than x_ holds,
// and with full no more constraints than c_ holds. Its arrays must already be allocated, as
// nothing is allocated here.
void Solution::copy_to_context(ZLV_context &ctx, bool full) const
{
    const size_t n = count(ctx.app_n);
    const size_t m = count(ctx.app_m);
    ctx.mipHaveIncumbent = 1;
    ctx.mipIncumbentObj = objective_;
    std::copy(x_.begin(), x_.begin() + static_cast<std::ptrdiff_t>(n), ctx.mipIncumbentX);
    // Without full only the incumbent fields change, so the current point, objective and errors of
    // ctx stay as they were.
    if (!full) return;
    ctx.app_obj = objective_;
    std::copy(x_.begin(), x_.begin() + static_cast<std::ptrdiff_t>(n), ctx.app_x);
    if (m > 0) std::copy(c_.begin(), c_.begin() + static_cast<std::ptrdiff_t>(m), ctx.app_c);
    ctx.absFeasError = feasibility_error_;
    ctx.absOptError = optimality_error_;
}

} // namespace zelvio
