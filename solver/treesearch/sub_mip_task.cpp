/* sub_mip_task.cpp -- the sub-MIP run shared by diving, RENS, RINS, local
 * branching and mutation, and the five tasks on it.
 *
 * The child is freed on every path, also when a restriction call or the
 * cutoff setter refuses: the error leaves the task, the instance does not
 * leak with it. */
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "treesearch/heuristic_tasks.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {
namespace {

// Runs a restricted copy of the problem as a mixed-integer solve of its own to find better
// incumbents. Each task copies the points it needs when it is constructed; its run fills a plan,
// whose restrict callback tightens the child and supplies a start point, and passes it to one
// common routine. That routine builds the child, restricts it, sets start point, options and
// cutoff in this order, solves, offers an incumbent found and publishes the outcome. The tasks
// thus differ in the restriction and the plan's settings, while ownership of the child and error
// handling stay in one place.
constexpr int kMipCutoff = 2044;

// Types 1 and 2 are the integer ones. The callers ask the main context and use the same index j in
// the child, which is why their loops stop at the smaller of the two variable counts.
bool is_integer(const ZLV_context &main, int32_t j) { return main.app_xType[j] == 1 || main.app_xType[j] == 2; }

/* Frees the child, its guide points included, when the run leaves, by
 * return or by error. */
struct ChildGuard {
    // Null until the child has been built, so a build that throws leaves nothing to free. The
    // guard must not be copied, as both copies would free the same child.
    ZLV_context *ctx = nullptr;
    ~ChildGuard()
    {
        if (ctx != nullptr) ZV_free(&ctx);
    }
};

// The plan is used within a single call of run_sub_mip. The callback may therefore capture the
// task and locals of its run by reference, and the message may be a plain pointer to a literal.
struct SubMipPlan {
    NodeNLPBB *node = nullptr;
    SubMipKind kind = SubMipKind::kRens;
    int32_t rule = 1;
    int64_t max_nodes = 0;
    std::string tag;
    int record = -1;
    const char *cutoff_message = "";
    /* Restricts the child and fills the start point (n of the child after
     * the restriction). */
    std::function<void(ZLV_context &child, std::vector<double> &start)> restrict;
};

// An error thrown on the way skips the publishing at the end: the guard frees the child and the
// exception leaves the task's run.
void run_sub_mip(ZelvioTask &task, const SubMipPlan &plan)
{
    const auto start_time = std::chrono::system_clock::now();
    MachineGlobalData &global = task.get_machine_global_data();
    const ZLV_context &main = global.get_main_context();
    treesearch::AbstractMachineGlobalData::AbstractTimeStampData &start = global.get_starting_time_stamp_data(task);
    // The incumbent comes from the time stamp at which the task started, not from the newest one,
    // so the cutoff doesn't depend on what other threads have found meanwhile. The shared pointer
    // keeps that solution alive during the solve.
    const std::shared_ptr<treesearch::AbstractSolution> best = start.solution_pool->get_best_solution();

    BuildContextUserParams params;
    params.global_data = &global;
    params.task = &task;
    ChildGuard child;
    child.ctx = build_context(params, plan.node);
    std::vector<double> start_point;
    // Must come before the start point is set, because local branching adds variables to the child
    // and the point needs one value for each variable it then has.
    plan.restrict(*child.ctx, start_point);
    ZV_set_var_primal_init_values_all(child.ctx, start_point.data());
    apply_sub_mip_options(child.ctx, plan.kind, plan.rule, plan.max_nodes);

    double cutoff = 0.0;
    // The 0.0 is a filler for the case without an incumbent; the first argument of sub_mip_cutoff
    // tells the two cases apart, so a true objective of zero is not mistaken for a missing one.
    const double best_objective = best ? static_cast<const Solution &>(*best).get_objective() : 0.0;
    if (sub_mip_cutoff(best != nullptr, best_objective, child.ctx->mip_cutoff, child.ctx->objrange,
                       child.ctx->objGoal, &cutoff)) {
        // Reached only when sub_mip_cutoff reports a value; otherwise the child keeps the cutoff
        // it has. A refused value ends the task with the plan's own message, which names the
        // heuristic.
        if (ZV_set_double_param(child.ctx, kMipCutoff, cutoff) != 0) throw std::runtime_error(plan.cutoff_message);
    }
    ZV_solve(child.ctx);
    HeuristicOutcome outcome;
    // The time includes building and restricting the child, not just the solve.
    outcome.seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - start_time).count();
    outcome.record = plan.record;
    // The child's incumbent flag decides, not the return code of the solve, so a run that ends
    // early still delivers a point it has found.
    if (child.ctx->mipHaveIncumbent != 0) {
        // Made while the child still exists, since the guard frees it on leaving this function.
        outcome.solution = std::make_shared<Solution>(main, *child.ctx, plan.tag);
        outcome.improved = offer_improvement(task, outcome.solution);
    }
    outcome.statistics = ZelvioNlpStatistics(*child.ctx);
    // Published also when no solution was found, so that the time and the solver statistics of a
    // fruitless run are counted.
    publish_heuristic(task, outcome);
}

/* The plan's fields every sub-MIP task sets; rule and restrict are left to
 * the task. */
SubMipPlan sub_mip_plan(NodeNLPBB *node, SubMipKind kind, int64_t max_nodes, std::string tag, int record,
                        const char *cutoff_message)
{
    SubMipPlan plan;
    plan.node = node;
    plan.kind = kind;
    plan.max_nodes = max_nodes;
    // The tag later labels a solution found by this run, as it is passed on to the Solution.
    plan.tag = std::move(tag);
    plan.record = record;
    plan.cutoff_message = cutoff_message;
    return plan;
}

/* A start point for the child: point cut or padded with zeros to the
 * child's variables. */
std::vector<double> fitted_start(const std::vector<double> &point, const ZLV_context &child)
{
    std::vector<double> start = point;
    // With a point of 3 values, a child of 5 variables gets two zeros appended and a child of 2
    // keeps the first two values. The maximum with 0 stops a negative count from turning into a
    // huge size.
    start.resize(static_cast<size_t>(std::max(child.app_n, 0)), 0.0);
    return start;
}

// Returns an owned copy, so a task doesn't depend on the context or solution it was created from.
// A count of zero or less gives an empty vector.
std::vector<double> copy_point(const double *x, int32_t n)
{
    return std::vector<double>(x, x + std::max(n, 0));
}

} // namespace

/* ---- Diving ---------------------------------------------------------------- */

DivingTask::DivingTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context &node_context,
                       int32_t rule, const double *reference_point)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(std::move(node)),
      rule_(rule)
{
    const int32_t n = get_machine_global_data().get_main_context().app_n;
    point_ = copy_point(node_context.app_x, n);
    // Without a reference point the vector stays empty, and run takes that as having no guide.
    if (reference_point != nullptr) reference_point_ = copy_point(reference_point, n);
    tag_ = diving_tag_of_rule(rule);
}

std::string DivingTask::get_string_id() const { return search_node_->get_string_id() + "_" + tag_; }

// Diving tightens no bounds itself; the rule passed along in the plan steers the child's own
// search.
void DivingTask::run()
{
    SubMipPlan plan = sub_mip_plan(search_node_.get(), SubMipKind::kDiving, 0, tag_, diving_record_of_rule(rule_),
                                   "Failed to set cutoff in Diving.");
    plan.rule = rule_;
    plan.restrict = [this](ZLV_context &child, std::vector<double> &start) {
        // Rules 7 and 8 are the ones that receive a guide point, and only if one was given at
        // construction.
        if ((rule_ == 7 || rule_ == 8) && !reference_point_.empty()) {
            /* The guide of the child's own branching rule. */
            const int32_t n = child.app_n;
            // Allocated through the child, so that it is released together with it. At least one
            // element is requested even for a child without variables.
            allocDoubleArray(&child, &child.guidePoints, static_cast<uint64_t>(std::max(n, 1)));
            for (int32_t j = 0; j < n; ++j)
                child.guidePoints[j] = static_cast<size_t>(j) < reference_point_.size() ? reference_point_[j] : 0.0;
            child.numGuidePoints = 1;
        }
        start = fitted_start(point_, child);
    };
    run_sub_mip(*this, plan);
}

/* ---- RENS and RINS ------------------------------------------------------------ */

RensTask::RensTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context &node_context)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(std::move(node))
{
    /* RENS belongs to no tree: it may run whichever tree is active. */
    set_tree_index(-1);
    get_zelvio_task_info().in_rens_slot = true;
    point_ = copy_point(node_context.app_x, get_machine_global_data().get_main_context().app_n);
}

// Works on the integer variables only: the bounds of each are handed to rens_bounds together with
// the node's relaxation value, while continuous variables keep their full range.
void RensTask::run()
{
    const ZLV_context &main = get_machine_global_data().get_main_context();
    SubMipPlan plan = sub_mip_plan(search_node_.get(), SubMipKind::kRens, max_nodes_, "RENS", kHeurRens,
                                   "Failed to set cutoff in RENS.");
    plan.restrict = [this, &main](ZLV_context &child, std::vector<double> &start) {
        const double tol = child.mip_integer_tol;
        for (int32_t j = 0; j < child.app_n && j < main.app_n; ++j) {
            if (!is_integer(main, j)) continue;
            rens_bounds(point_[static_cast<size_t>(j)], tol, child.app_xLoBnds[j], child.app_xUpBnds[j]);
        }
        start = fitted_start(point_, child);
    };
    run_sub_mip(*this, plan);
}

RinsTask::RinsTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node, const ZLV_context &node_context,
                   const double *incumbent)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(std::move(node))
{
    // Marks the task as the one occupying the RINS slot, the counterpart of the RENS mark above.
    get_zelvio_task_info().in_rins_slot = true;
    const int32_t n = get_machine_global_data().get_main_context().app_n;
    // Both points are kept: the incumbent supplies the values to compare with, the node's point
    // the start of the child solve.
    incumbent_ = copy_point(incumbent, n);
    point_ = copy_point(node_context.app_x, n);
}

void RinsTask::run()
{
    const ZLV_context &main = get_machine_global_data().get_main_context();
    SubMipPlan plan = sub_mip_plan(search_node_.get(), SubMipKind::kRins, max_nodes_, "RINS", kHeurRins,
                                   "Failed to set cutoff in RINS.");
    plan.restrict = [this, &main](ZLV_context &child, std::vector<double> &start) {
        const double tol = main.mip_integer_tol;
        for (int32_t j = 0; j < child.app_n && j < main.app_n; ++j) {
            if (!is_integer(main, j)) continue;
            double value = 0.0;
            // Where the two points agree, the value reported by rins_agrees becomes both bounds
            // and fixes the variable. Variables on which they differ stay free and make up the
            // search space of the child.
            if (rins_agrees(child.app_x[j], incumbent_[static_cast<size_t>(j)], tol, &value)) {
                child.app_xLoBnds[j] = value;
                child.app_xUpBnds[j] = value;
            }
        }
        start = fitted_start(point_, child);
    };
    run_sub_mip(*this, plan);
}

/* ---- Local branching ------------------------------------------------------- */

void apply_local_branching(ZLV_context *child, const LocalBranchingPlan &plan, std::vector<double> &start)
{
    auto check = [](int rc, const char *message) {
        if (rc != 0) throw std::runtime_error(message);
    };
    const char *term_message = "Failed to add Local Branching constraint term (ZV_add_con_linear_term).";
    int con = -1;
    check(ZV_add_con(child, &con), "Failed to add Local Branching constraint (ZV_add_con).");
    for (const LocalBranchingEntry &e : plan.entries) {
        if (e.kind == LocalBranchingEntry::kAtLower) {
            // At its lower bound a variable can only go up, so its distance is x minus a constant
            // and enters with +weight.
            check(ZV_add_con_linear_term(child, con, e.var, e.weight), term_message);
        } else if (e.kind == LocalBranchingEntry::kAtUpper) {
            // At its upper bound the distance is ub - x, hence -weight. Neither constant is added
            // to the row, so both are expected to be included in plan.lo and plan.up.
            check(ZV_add_con_linear_term(child, con, e.var, -e.weight), term_message);
        } else {
            // Between its bounds a variable can move both ways, and a linear row can't hold an
            // absolute value. So p measures the way up and q the way down. With value 4 in [1,
            // 10], p lies in [0, 6] and q in [0, 3].
            int p = -1, q = -1;
            check(ZV_add_var(child, &p), "Failed to add Local Branching extra variable (ZV_add_var).");
            // Zero fits the start: at the reference point the variable equals its value, so p = q
            // = 0 satisfies the linking row. The order of the pushes follows the order in which
            // the variables are added.
            start.push_back(0.0);
            check(ZV_set_var_lobnd(child, p, 0.0), "Failed to add Local Branching extra variable (ZV_set_var_lobnd).");
            check(ZV_set_var_upbnd(child, p, e.ub - e.value),
                  "Failed to add Local Branching extra variable (ZV_set_var_upbnd).");
            check(ZV_add_var(child, &q), "Failed to add Local Branching extra variable (ZV_add_var).");
            start.push_back(0.0);
            check(ZV_set_var_lobnd(child, q, 0.0), "Failed to add Local Branching extra variable (ZV_set_var_lobnd).");
            check(ZV_set_var_upbnd(child, q, e.value - e.lb),
                  "Failed to add Local Branching extra variable (ZV_set_var_upbnd).");
            check(ZV_add_con_linear_term(child, con, p, e.weight), term_message);
            check(ZV_add_con_linear_term(child, con, q, e.weight), term_message);
            int link = -1;
            check(ZV_add_con(child, &link), "Failed to add Local Branching extra constraint (ZV_add_con).");
            const char *link_term = "Failed to add Local Branching extra constraint term (ZV_add_con_linear_term).";
            // The link reads x - p + q = value. For value 4, x = 6 gives p = 2 with q = 0, and x =
            // 2 gives q = 2 with p = 0. Raising both together also satisfies it but only uses up
            // distance, so p + q is never below the true distance.
            check(ZV_add_con_linear_term(child, link, e.var, 1.0), link_term);
            check(ZV_add_con_linear_term(child, link, p, -1.0), link_term);
            check(ZV_add_con_linear_term(child, link, q, 1.0), link_term);
            const int rc = ZV_set_con_lobnd(child, link, e.value);
            if (rc != 0) {
                throw std::runtime_error(
                    "Failed to add Local Branching extra constraint lower bound (ZV_set_con_lobnd, nRC: " +
                    std::to_string(rc) + ").");
            }
            check(ZV_set_con_upbnd(child, link, e.value),
                  "Failed to add Local Branching extra constraint upper bound (ZV_set_con_upbnd).");
        }
    }
    // The range is set last, on the row opened at the start; con still names it after the linking
    // rows have been added.
    check(ZV_set_con_lobnd(child, con, static_cast<double>(plan.lo)),
          "Failed to add Local Branching constraint lower bound (ZV_set_con_lobnd).");
    check(ZV_set_con_upbnd(child, con, static_cast<double>(plan.up)),
          "Failed to add Local Branching constraint upper bound (ZV_set_con_upbnd).");
}

LocalBranchingTask::LocalBranchingTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node,
                                       const double *reference)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(std::move(node))
{
    reference_ = copy_point(reference, get_machine_global_data().get_main_context().app_n);
}

void LocalBranchingTask::run()
{
    const ZLV_context &main = get_machine_global_data().get_main_context();
    /* No node: the root problem. */
    SubMipPlan plan = sub_mip_plan(nullptr, SubMipKind::kLocalBranching, max_nodes_, "LB", kHeurLocalBranching,
                                   "Failed to set cutoff in Local Branching.");
    plan.restrict = [this, &main](ZLV_context &child, std::vector<double> &start) {
        const int32_t n = std::min(child.app_n, main.app_n);
        // This inner plan lists the terms of the distance row and is not the sub-MIP plan around
        // it. Bounds come from the child, types from the main problem.
        const LocalBranchingPlan plan =
            plan_local_branching(n, main.app_xType, child.app_xLoBnds, child.app_xUpBnds, reference_.data(),
                                 main.mip_integer_tol, include_integers_, radius_);
        // Extends the task's own copy of the reference by a zero for each auxiliary variable. It
        // must follow the planning step, which reads the unextended point, and precede the
        // assignment to start.
        apply_local_branching(&child, plan, reference_);
        start = reference_;
    };
    run_sub_mip(*this, plan);
}

/* ---- Mutation ---------------------------------------------------------------- */

MutationTask::MutationTask(const ZelvioTask &father, std::shared_ptr<Solution> solution)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), solution_(std::move(solution))
{
}

void MutationTask::run()
{
    const ZLV_context &main = get_machine_global_data().get_main_context();
    // The task's position is the number from which the fixings are derived, so the choice doesn't
    // hang on a clock or a thread number.
    const int64_t position = get_machine_global_data().get_task_position(*this);
    SubMipPlan plan = sub_mip_plan(nullptr, SubMipKind::kMutation, max_nodes_, "MUT", kHeurMutation,
                                   "Failed to set cutoff in Mutation.");
    plan.restrict = [this, &main, position](ZLV_context &child, std::vector<double> &start) {
        const int32_t n = std::min(child.app_n, main.app_n);
        const std::vector<double> &s = solution_->get_x();
        const std::vector<uint8_t> fixed = mutation_fixings(static_cast<uint64_t>(position), n, main.app_xType);
        for (int32_t j = 0; j < n; ++j) {
            if (!fixed[static_cast<size_t>(j)]) continue;
            // Rounded because a solution meets integrality only within a tolerance: 2.9999999
            // becomes 3, and the fixed bounds are exact integers.
            const double v = std::round(s[static_cast<size_t>(j)]);
            child.app_xLoBnds[j] = v;
            child.app_xUpBnds[j] = v;
        }
        // The solution itself serves as the start. It agrees with the fixings up to the rounding
        // above, so the child begins close to a known integer point.
        start = fitted_start(s, child);
    };
    run_sub_mip(*this, plan);
}

} // namespace zelvio
