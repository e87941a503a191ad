/* node_heuristics.cpp -- what a subtree task does with a node whose
 * relaxation point is fractional before it branches: rounding (rule 12 at
 * every node), the launches of the heuristic tasks (node_heuristic_launch.cpp),
 * and the branching dispatch. */
#include <chrono>
#include <cmath>
#include <vector>

#include "api/zelvio.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvErrorMeasures.h"
#include "minlp/minlpGub.h"
#include "treesearch/gub_branching.h"
#include "treesearch/heuristic_tasks.h"
#include "treesearch/return_code.h"
#include "treesearch/rounding.h"
#include "treesearch/strong_branching.h"
#include "treesearch/subtree_task_nlpbb.h"
#include "treesearch/variable_selection.h"

namespace zelvio {
namespace {

/* The driver's GUB table as the GUB rule reads it. */
class DriverGubTable : public GubTable {
public:
    // Only the pointer is kept, so the driver's table must outlive this object. select_branching
    // makes one for the length of a single call.
    explicit DriverGubTable(const MINLP_gub_record *gubs) : gubs_(gubs) {}
    bool is_equality(int g) const override { return GUBisEquality(gubs_, g) != 0; }
    // The position of the walk lives in the caller's cursor, which is passed on by address; the
    // table itself holds no iteration state.
    int next_by_size(int &cursor) const override { return GUBnextBySize(gubs_, &cursor); }
    int next_var(int g, int &cursor) const override { return GUBnextVar(gubs_, g, &cursor); }

private:
    const MINLP_gub_record *gubs_;
};


} // namespace

// Rounding runs first, so a point it finds can already be the task's best solution when the
// heuristics are launched.
void SubtreeTaskNLPBB::launch_heuristic_tasks()
{
    if (kc_->mip_rounding != 0) {
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<Solution> sol = apply_rounding_rule(kRoundFixThenConstraintBased);
        // Only a point that becomes the best solution counts as a success; a feasible but worse
        // one adds time alone.
        if (sol && (!best_solution_ || sol->is_better_than(*best_solution_))) {
            best_solution_ = sol;
            rounding_successes_ += 1;
        }
        rounding_time_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    launch_node_heuristics(*this);
}

// The option mip_rounding sets how a rounded point is used: 2 accepts it only as it stands, 3 runs
// a sub-solve only if the constraints are nearly met, and other values run it regardless. The
// result is null when the rule yields no point or the point is rejected.
std::shared_ptr<Solution> SubtreeTaskNLPBB::apply_rounding_rule(int32_t rule)
{
    MachineGlobalData &global = get_machine_global_data();
    ZLV_context &main = global.get_main_context();
    const double *x = kc_->app_x;
    NodeNLPBB *root = tree_root(get_current_node());
    // The line search rules need the root's relaxation point. Without it y stays empty and the
    // call returns null.
    const double *r = root != nullptr && root->context_ != nullptr ? root->context_->app_x : nullptr;
    std::vector<double> y;
    switch (rule) {
    case kRoundTrivialZero: y = round_trivial_zero(*kc_); break;
    case kRoundTrivialOne: y = round_trivial_one(*kc_); break;
    case kRoundTrivialLower: y = round_trivial_lower(*kc_); break;
    case kRoundTrivialUpper: y = round_trivial_upper(*kc_); break;
    case kRoundDown: y = round_down(*kc_, x); break;
    case kRoundUp: y = round_up(*kc_, x); break;
    case kRoundNearest: y = round_nearest(*kc_, x); break;
    case kRoundConstraintBased: y = round_constraint_based(*kc_, x); break;
    case kRoundLineSearch:
        if (r != nullptr) y = round_line_search(*kc_, x, r);
        break;
    case kRoundPseudoRandom: y = round_pseudo_random(*kc_, x); break;
    case kRoundFixThenConstraintBased: y = round_fix_then_constraint_based(*kc_, x); break;
    case kRoundFixThenPseudoRandom: y = round_fix_then_pseudo_random(*kc_, x); break;
    case kRoundLineFixConstraint:
        if (r != nullptr) y = round_line_fix_constraint(*kc_, x, r);
        break;
    default: break;
    }
    if (y.empty()) return nullptr;
    const std::string tag = rounding_rule_tag(rule);

    const int32_t n = kc_->app_n, m = kc_->app_m;
    // At least one element is reserved, so that data() gives a usable pointer even with no
    // constraints or no Jacobian entries.
    std::vector<double> c(static_cast<size_t>(std::max(m, 1))), gradient(static_cast<size_t>(std::max(n, 1)));
    std::vector<double> jac(static_cast<size_t>(std::max<int64_t>(kc_->app_nnzJ, 1)));
    double obj = 0.0;
    /* A failed evaluation leaves values that the tests below judge like any
     * others: an undefined point is not feasible. */
    callbackForFC(kc_, 1, y.data(), nullptr, &obj, c.data(), gradient.data(), jac.data(), nullptr, nullptr,
                  kc_->userParams);

    if (kc_->mip_rounding == 2) {
        double xe = 0.0, ce = 0.0;
        const double e = computeFeasError(kc_, n, m, y.data(), kc_->app_xLoBnds, kc_->app_xUpBnds, c.data(),
                                          kc_->app_cLoBnds, kc_->app_cUpBnds, &xe, &ce);
        // The negated comparison also rejects an error that is NaN, which a plain e > 1e-8 would
        // let through.
        if (!(e <= 1e-8) || !std::isfinite(obj)) return nullptr;
        return std::make_shared<Solution>(main, y.data(), c.data(), tag, obj, e, 0.0);
    }
    // v is the largest absolute violation of a constraint bound: a value of 5.2 over an upper
    // bound of 5 gives 0.2. Bounds at or beyond bndrange count as infinite and are skipped.
    double v = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        const double up = kc_->app_cUpBnds[i], lo = kc_->app_cLoBnds[i];
        if (up < kc_->bndrange && c[i] > up) v = std::max(v, c[i] - up);
        if (lo > -kc_->bndrange && c[i] < lo) v = std::max(v, lo - c[i]);
    }
    if (kc_->mip_rounding == 3 && !(v <= 1e-4)) return nullptr;

    // The sub-solve gets a context of its own, so the bounds and start values set below do not
    // touch kc_.
    ZLV_context *ctx = build_context(*user_params_, get_current_node());
    std::shared_ptr<Solution> result;
    try {
        // With all types cleared the sub-solve is a purely continuous one. This is why the next
        // loop has to take the integer types from the main context.
        for (int32_t j = 0; j < ctx->app_n; ++j) ctx->app_xType[j] = 0;
        for (int32_t j = 0; j < n; ++j) {
            if (main.app_xType[j] == 1 || main.app_xType[j] == 2) {
                // Equal bounds fix an integer variable at its rounded value, and the continuous
                // ones start from the relaxation point and are free to adjust.
                ZV_set_var_lobnd(ctx, j, y[j]);
                ZV_set_var_upbnd(ctx, j, y[j]);
                ZV_set_var_primal_init_value(ctx, j, y[j]);
            } else {
                ZV_set_var_primal_init_value(ctx, j, x[j]);
            }
        }
        const int rc = ZV_solve(ctx);
        // Taken before the context is freed and whatever the return code, so failed sub-solves are
        // counted too.
        relaxation_statistics_ += ZelvioNlpStatistics(*ctx);
        rounding_calls_ += 1;
        if (is_feasible_return_code(rc)) result = std::make_shared<Solution>(main, *ctx, tag);
    } catch (...) {
        // The context must be freed before the exception moves on, since the ZV_free below is then
        // not reached.
        ZV_free(&ctx);
        throw;
    }
    ZV_free(&ctx);
    return result;
}

// Tree 0 ignores the rule and branches on the most fractional variable. Rules 4 to 8 return at
// once and so bypass GUB branching, which is tried ahead of the remaining rules.
BranchingDecisions SubtreeTaskNLPBB::select_branching()
{
    MachineGlobalData &global = get_machine_global_data();
    ZLV_context &main = global.get_main_context();
    if (get_tree_index() == 0) return most_fractional_branching(*kc_);
    const int32_t rule = kc_->mip_branchrule;
    // Rules 7 and 8 measure against the guide point if there is one, else against the relaxation
    // point; rule 7 then does the same as rule 4.
    const double *reference = kc_->numGuidePoints > 0 ? kc_->guidePoints : nullptr;
    switch (rule) {
    case 4: return guided_branching(*kc_, kc_->app_x);
    case 5: return vectorlength_branching(*kc_);
    case 6: return coefficient_branching(*kc_);
    case 7: return guided_branching(*kc_, reference != nullptr ? reference : kc_->app_x);
    case 8: return line_search_branching(*kc_, reference != nullptr ? reference : kc_->app_x);
    default: break;
    }
    if (kc_->mip_gub_branch == 1 && main.gubs != nullptr) {
        DriverGubTable table(main.gubs);
        BranchingDecisions decisions = gub_branching(*kc_, table);
        // An empty result means no GUB decision was made, and the rule below takes over.
        if (!decisions.empty()) return decisions;
    }
    switch (rule) {
    case 1: return most_fractional_branching(*kc_);
    case 2: return reliability_branching(*this);
    case 3:
        /* Strong branching: reliability branching that trusts no
         * pseudo-cost, so every candidate (up to mip_strong_candlim) is
         * evaluated by its two child solves. */
        return reliability_branching(*this, true);
    default:
        /* Never close a fractional node without children: a rule value
         * with no rule of its own branches on the most fractional
         * variable. */
        return most_fractional_branching(*kc_);
    }
}

} // namespace zelvio
