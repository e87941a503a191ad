/* node_heuristic_launch.cpp -- which heuristic tasks a node starts.
 *
 * Below the root a heuristic runs only in tasks whose start position is a
 * multiple of its prime, so the expensive ones stay rare and the choice
 * depends on the schedule alone (the position is the same on every run).
 * Each task is handed to the scheduler as soon as it is made, so the
 * children's indices follow the order below. */
#include <cmath>

#include "treesearch/heuristic_tasks.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {
namespace {

// Examines the relaxation point of a task's current node and adds to that task the heuristic tasks
// that the options, the start position and the point allow. One pass over the integer variables
// gathers counts, and the choices after it compare them. The choices are independent of each
// other, so one node can start several heuristics. The node's context is read throughout, so the
// call has to come before that context is freed.
bool integral(double x, double tol) { return std::fabs(x - std::round(x)) <= tol; }

// A negative option selects nothing; without the sign test, -1 would match every mask.
bool bit(int32_t option, int32_t mask) { return option > 0 && (option & mask) != 0; }

} // namespace

void launch_node_heuristics(SubtreeTaskNLPBB &task)
{
    MachineGlobalData &global = task.get_machine_global_data();
    const ZLV_context &main = global.get_main_context();
    const ZLV_context *kc = task.get_node_context();
    const std::shared_ptr<treesearch::AbstractNode> &current = task.get_current_node_shared();
    if (kc == nullptr || !current) return;
    std::shared_ptr<NodeNLPBB> node = std::static_pointer_cast<NodeNLPBB>(current);
    const bool has_father = node->father != nullptr;
    // In the tree with index 0 only the root launches heuristics.
    if (task.get_tree_index() == 0 && has_father) return;
    const int64_t pos = global.get_task_position(task);
    // A root passes for every prime. Below it, position 1060 (53 * 20) lets the MPEC heuristic run
    // but not the fractional dive, as 1060 % 101 is 50.
    auto due = [&](int64_t prime) { return !has_father || pos % prime == 0; };

    const double tol = main.mip_integer_tol;
    const std::shared_ptr<Solution> &best = task.get_best_solution();
    const int32_t n = std::min(main.app_n, kc->app_n);
    int64_t n_int = 0, n_agree_best = 0, n_free = 0, n_integral = 0;
    bool general = false;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t t = main.app_xType[j];
        if (t != 1 && t != 2) continue;
        const double x = kc->app_x[j];
        n_int += 1;
        // Agreement needs an integral relaxation value: 2.4 against a best value of 2 is not
        // counted, though both round to 2.
        if (best && integral(x, tol) && std::round(best->get_x()[static_cast<size_t>(j)]) == std::round(x))
            n_agree_best += 1;
        // Integer bounds differ by 0 or by at least 1, so 0.5 tells fixed from free variables
        // despite small rounding errors. Only a free variable of type 1 sets general and so rules
        // out the MPEC heuristic.
        if (kc->app_xUpBnds[j] - kc->app_xLoBnds[j] >= 0.5) {
            n_free += 1;
            if (t == 1) general = true;
            if (integral(x, tol)) n_integral += 1;
        }
    }

    if (main.mip_heuristic_feaspump == 1 && due(503))
        task.add_task(std::make_unique<FeasibilityPumpTask>(task, node, kc->app_x));
    if (main.mip_heuristic_mpec == 1 && !general && due(53))
        task.add_task(std::make_unique<MpecTask>(task, node, *kc));

    const int32_t diving = main.mip_heuristic_diving;
    if (bit(diving, 1) && due(101)) task.add_task(std::make_unique<DivingTask>(task, node, *kc, 4, nullptr));
    if (bit(diving, 2) && due(103)) task.add_task(std::make_unique<DivingTask>(task, node, *kc, 5, nullptr));
    if (bit(diving, 4) && due(107)) task.add_task(std::make_unique<DivingTask>(task, node, *kc, 6, nullptr));
    if (bit(diving, 8) && best && due(109))
        task.add_task(std::make_unique<DivingTask>(task, node, *kc, 7, best->get_x().data()));
    // This dive takes the root's point as its reference, so due() is not used: it would also let
    // the root itself through.
    if (bit(diving, 16) && has_father && pos % 113 == 0) {
        const NodeNLPBB *root = node.get();
        while (root->father_node() != nullptr) root = root->father_node();
        if (root->context_ != nullptr)
            task.add_task(std::make_unique<DivingTask>(task, node, *kc, 8, root->context_->app_x));
    }

    const int32_t lns = main.mip_heuristic_lns;
    // The halving drops the remainder: with 5 free variables at least 3 must be integral. With
    // none free the test fails and no task starts.
    if (bit(lns, 1) && n_integral > n_free / 2) task.add_task(std::make_unique<RensTask>(task, node, *kc));
    if (bit(lns, 2)) {
        if (best && n_agree_best > n_int / 2)
            task.add_task(std::make_unique<RinsTask>(task, node, *kc, best->get_x().data()));
        if (main.app_xInitial != nullptr) {
            int64_t agree = 0;
            for (int32_t j = 0; j < n; ++j) {
                const int32_t t = main.app_xType[j];
                if (t != 1 && t != 2) continue;
                const double x = kc->app_x[j];
                if (integral(x, tol) && std::round(main.app_xInitial[j]) == std::round(x)) agree += 1;
            }
            // The initial point is judged apart from the best solution, so one node can start two
            // RINS tasks.
            if (agree > n_int / 2) task.add_task(std::make_unique<RinsTask>(task, node, *kc, main.app_xInitial));
        }
    }
}

} // namespace zelvio
