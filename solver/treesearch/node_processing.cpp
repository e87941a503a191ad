/* node_processing.cpp -- processing one node of the NLP branch and bound:
 * its context, pruning, the relaxation solve passes with their
 * classification, tightened bounds, leaves, cut passes and branching. */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "api/zelvio.h"
#include "child/zlvChild.h"
#include "linalg/zlvBlas.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpSeparate.h"
#include "treesearch/node_cut_pool.h"
#include "treesearch/return_code.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The types are read from the main context because solve_passes() sets those of kc_ to 0 while a
// relaxation is solved.
bool is_integer_type(const ZLV_context &main, int32_t j) { return main.app_xType[j] == 1 || main.app_xType[j] == 2; }

std::string printf_value(const char *format, double v)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

std::string printf_index(long j)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%ld", j);
    return buffer;
}

int stdout_printer(const char *text, void *)
{
    std::fputs(text, stdout);
    return 0;
}

} // namespace

// Tests whether each integer variable lies within the tolerance of an integer. A fractional value
// outside the bounds it was solved with throws: 2.4 under an upper bound of 2 is a solver fault,
// not a branching candidate. The caller passes those bounds in because the ones in kc_ may have
// been tightened since.
bool SubtreeTaskNLPBB::is_integral(const ZLV_context &main, const std::vector<double> &solved_lo,
                                   const std::vector<double> &solved_up) const
{
    const double tol = main.mip_integer_tol;
    bool integral = true;
    for (int32_t j = 0; j < main.app_n; ++j) {
        if (!is_integer_type(main, j)) continue;
        const double x = kc_->app_x[j];
        if (std::fabs(x - std::round(x)) <= tol) continue;
        // The loop goes on after the first fractional variable so that the range test still
        // reaches the later ones.
        integral = false;
        const double lo = solved_lo[static_cast<size_t>(j)], up = solved_up[static_cast<size_t>(j)];
        if (x < lo || x > up) {
            const bool below = x < lo;
            const double *presolve = below ? kc_->app_xLoPresolve : kc_->app_xUpPresolve;
            const double *tight = below ? kc_->app_xLoTight : kc_->app_xUpTight;
            std::string text = "j: " + printf_index(j);
            text += "; kc_orig->app_xLoBnds[j]: " + printf_value("%f", main.app_xLoBnds[j]);
            text += "; kc_orig->app_xUpBnds[j]: " + printf_value("%f", main.app_xUpBnds[j]);
            text += std::string(below ? "; kc_->app_xLoPresolve[j]: " : "; kc_->app_xUpPresolve[j]: ") +
                    printf_value("%f", presolve != nullptr ? presolve[j] : 0.0);
            text += std::string(below ? "; kc_->app_xLoTight[j]: " : "; kc_->app_xUpTight[j]: ") +
                    printf_value("%f", tight != nullptr ? tight[j] : 0.0);
            text += "; kc_->app_x[j] = " + printf_value("%f", x);
            text += std::string(below ? " < kc_->app_xLoBnds[j] = " : " > kc_->app_xUpBnds[j] = ") +
                    printf_value("%f", below ? lo : up) + ".";
            throw std::logic_error(text);
        }
    }
    return integral;
}

// Gives the node the worst bound for the goal, plus infinity when minimising, so that it no longer
// holds back the minimum over its siblings, and passes the change up the tree.
void SubtreeTaskNLPBB::close_node(NodeNLPBB &node)
{
    node.bound_ = kc_->objGoal == 0 ? kInf : -kInf;
    propagate_bound(node);
}

// Collects the global root cuts and freshly separated ones in one local pool, then applies what
// the pool returns to kc_ and records it on the node. Returns false if nothing was applied, which
// tells solve_passes() that another solve would bring nothing new.
bool SubtreeTaskNLPBB::separate_and_add_cuts(NodeNLPBB &node)
{
    MachineGlobalData &global = get_machine_global_data();
    ZLV_context &main = global.get_main_context();
    CutPool local(*kc_);
    for (const std::shared_ptr<Cut> &cut : global.get_root_cuts()) local.add_cut(cut);

    MINLP_cut_pool *pool = poolCreate(kc_, nullptr, 2, 1024);
    // The separation pool is a plain C object, so it is destroyed by hand on both the normal and
    // the throwing path.
    try {
        CUTSseparate(&main, kc_, node.father ? 0 : 1, pool, kc_->app_x, kc_->app_lambda, nullptr, 1);
        const int32_t count = poolGetNumCuts(pool);
        const int32_t *starts = poolGetCutStarts(pool);
        const int32_t *columns = poolGetColIndices(pool);
        const double *coefs = poolGetCoefs(pool);
        const int32_t *types = poolGetCutTypes(pool);
        for (int32_t i = 0; i < count; ++i) {
            // Cut i owns the entries from starts[i] up to, not including, starts[i + 1]. With
            // starts 0, 3, 3, 5 the middle cut is empty and is skipped.
            const int32_t begin = starts[i], end = starts[i + 1];
            if (end <= begin) continue;
            const int32_t family = cut_family_of_type(types[i]);
            if (family == kCutNone) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%d", types[i]);
                throw std::runtime_error(std::string("Unknown cut family: '") + buffer + "'");
            }
            // Counts each nonempty separated cut, while cuts_added_ below counts what the local
            // pool returns, root cuts included, so the two totals need not match.
            cuts_computed_[family] += 1;
            std::vector<int32_t> indices(columns + begin, columns + end);
            std::vector<double> values(coefs + begin, coefs + end);
            local.add_cut(std::make_shared<Cut>(poolGetCutLowerBound(pool, i), poolGetCutUpperBound(pool, i), family,
                                                indices, values));
        }
    } catch (...) {
        poolDestroy(&pool);
        throw;
    }
    poolDestroy(&pool);

    bool added = false;
    for (const std::shared_ptr<Cut> &cut : local.get_cuts()) {
        const int32_t family = cut->get_family();
        if (family == kCutConstraint) throw std::runtime_error("Unexpected cut type: 'Constraint'.");
        if (family == kCutNone) throw std::runtime_error("Unexpected cut type: 'None'.");
        cut->apply(*kc_);
        node.cuts_.push_back(cut);
        cuts_added_[family] += 1;
        added = true;
    }
    return added;
}

// Brings kc_ to this node, prunes by bound, runs the solve passes and returns the children. An
// empty result means that nothing below this node is to be explored from here: it was pruned,
// closed, a leaf, or the task is stopping.
std::vector<std::shared_ptr<treesearch::AbstractNode>>
SubtreeTaskNLPBB::process_node(std::shared_ptr<treesearch::AbstractNode> node_ptr)
{
    MachineGlobalData &global = get_machine_global_data();
    ZLV_context &main = global.get_main_context();
    NodeNLPBB &node = static_cast<NodeNLPBB &>(*node_ptr);
    // The task was started for another tree than the active one, so its nodes are dropped
    // unprocessed.
    if (get_tree_index() != starting_time_stamp_data_->tree_index) return {};

    current_node_ = node_ptr;
    if (!node.father) node.child_bounds_.clear();
    if (global.get_debug() == 1) log_ << "\nProcess node " << node.get_string_id() << "\n";

    bool reused = false;
    if (!node.father) {
        kc_ = build_context(*user_params_, &node);
    } else if (node.father == context_node_ && kc_ != nullptr) {
        // During a dive kc_ still describes the father, so applying this node's decision is enough
        // and its last point stays available as a start. A jump to any other node needs a context
        // built anew.
        node.decision_->apply(*kc_);
        reused = true;
    } else {
        if (kc_ != nullptr) ZV_free(&kc_);
        kc_ = build_context(*user_params_, &node);
    }
    const size_t depth = static_cast<size_t>(node.depth);
    if (path_.size() < depth + 1) path_.resize(depth + 1);
    path_[depth] = node_ptr;
    // Set before the pruning returns below, since kc_ already carries this node's bounds even if
    // the node is then dropped.
    context_node_ = node_ptr;

    const int goal = kc_->objGoal;
    if (best_solution_) {
        const double best = best_solution_->get_objective();
        // A tie prunes as well: minimising with a best solution of 10, a node with bound 10 cannot
        // improve on it.
        if (goal == 0 ? best <= node.bound_ : node.bound_ <= best) return {};
    }
    // The cutoff counts only if it lies below objrange.
    if (main.mip_cutoff < main.objrange) {
        if (goal == 0 ? node.bound_ >= main.mip_cutoff : node.bound_ <= main.mip_cutoff) return {};
    }

    bool solve = true;
    // With mip_terminate 2 a child may branch straight from the father's point. k counts the
    // integer variables still free, v sums how far the point lies outside the new bounds. A value
    // of 2.05 with a new upper bound of 2 gives v = 0.05 and skips the solve; 2.4 gives 0.4 and
    // solves. With k = 0 the solve is kept, and above 1024 free variables it is skipped whatever v
    // is.
    if (main.mip_terminate == 2 && reused && kc_->app_xLoTight != nullptr && kc_->app_xUpTight != nullptr) {
        int64_t k = 0;
        double v = 0.0;
        for (int32_t j = 0; j < main.app_n; ++j) {
            if (!is_integer_type(main, j)) continue;
            if (kc_->app_xUpBnds[j] - kc_->app_xLoBnds[j] >= 0.5) k += 1;
            const double x = kc_->app_x[j];
            if (x < kc_->app_xLoBnds[j]) v += kc_->app_xLoBnds[j] - x;
            else if (x > kc_->app_xUpBnds[j]) v += x - kc_->app_xUpBnds[j];
        }
        if (k > 0) solve = v >= 0.1;
        if (k > 1024) solve = false;
    }

    bool concluded = false;
    if (solve_passes(node, solve, concluded)) return {};

    /* Branching. */
    if (!node.father && node.context_ == nullptr) {
        node.context_ = newModelContext(stdout_printer, nullptr, ZLV_KIND_MIP_NODE);
        if (node.context_ == nullptr) throw std::bad_alloc();
        copyProblemToContext(kc_, node.context_, 1, main.isLP != 0 ? 1 : 0);
    }
    // Heuristics start only if the last solve was conclusive; a skipped solve leaves concluded
    // false.
    if (concluded) launch_heuristic_tasks();
    return create_children(select_branching());
}

// Solves the relaxation, tightens bounds and adds cuts in turns. Returns true if the node needs no
// branching or the subtree must stop, and false if the caller should branch on the point now in
// kc_. The value of concluded tells whether the last solve reached a definite answer.
bool SubtreeTaskNLPBB::solve_passes(NodeNLPBB &node, bool solve, bool &concluded)
{
    MachineGlobalData &global = get_machine_global_data();
    ZLV_context &main = global.get_main_context();
    const double tol = main.mip_integer_tol;
    const int32_t n = kc_->app_n;
    concluded = false;
    int resolves = 0;
    std::vector<double> solved_lo, solved_up;
    for (int p = 0;; ++p) {
        if (!solve) return false;
        // Type 0 for every variable makes this a continuous relaxation; the real types come back
        // from mipVarTypes right after the solve.
        for (int32_t j = 0; j < n; ++j) kc_->app_xType[j] = 0;
        if (!node.father && p == 0) {
            if (!start_point_.empty()) ZV_set_var_primal_init_values_all(kc_, start_point_.data());
            else if (main.noXInit == 0) ZV_set_var_primal_init_values_all(kc_, main.app_x);
        } else {
            // Later passes and child nodes start from the last point, copied out first so that the
            // call does not receive the context's own array.
            std::vector<double> start(static_cast<size_t>(std::max(n, 1)));
            zlvDcopy(kc_, n, kc_->app_x, 1, start.data(), 1);
            ZV_set_var_primal_init_values_all(kc_, start.data());
        }
        kc_->liftProjectRequested = (main.mip_liftproject != 0 && !node.father && p == 0) ? 1 : 0;
        if (main.mip_mir == 2 && !node.father && p == 0) kc_->nlpMirRequested = 1;

        const int rc = ZV_solve(kc_);
        const ZelvioNlpStatistics s(*kc_);
        relaxation_statistics_ += s;
        relaxation_time_ += s.solve_time;
        // Recorded once per task, from a first pass only; -1 marks that no count is there yet.
        if (p == 0 && starting_time_stamp_data_->iterations_per_time_stamp == -1 && first_solve_iterations_ == -1 &&
            !(main.isLP == 1 && kc_->algorithmInUse == 3))
            first_solve_iterations_ = static_cast<int32_t>(s.nlp_iterations);
        for (int32_t j = 0; j < n; ++j) kc_->app_xType[j] = kc_->mipVarTypes[j];

        /* The bounds the point was solved with, for the test that the
         * solver kept to them. */
        solved_lo.assign(kc_->app_xLoBnds, kc_->app_xLoBnds + n);
        solved_up.assign(kc_->app_xUpBnds, kc_->app_xUpBnds + n);
        bool moved_outside = false;
        bool no_integer_point = false;
        if (kc_->app_xLoTight != nullptr && kc_->app_xUpTight != nullptr) {
            for (int32_t j = 0; j < n && j < main.app_n; ++j) {
                const double lt = kc_->app_xLoTight[j], ut = kc_->app_xUpTight[j];
                if (is_integer_type(main, j)) {
                    /* The relaxation was solved with every variable
                     * continuous, so its tightened bounds may be fractional;
                     * an integer variable can only take the integers inside
                     * them, so they are rounded inward. A bound that is not
                     * a number is a fault of the solve. */
                    if (std::isnan(lt))
                        throw std::logic_error("Variable '" + printf_index(j) + "' has non integral xLoTight '" +
                                               printf_value("%f", lt) + "'.");
                    if (std::isnan(ut))
                        throw std::logic_error("Variable '" + printf_index(j) + "' has non integral xUpTight '" +
                                               printf_value("%f", ut) + "'.");
                    // The tolerance absorbs rounding noise: with a tolerance of 1e-6 a lower bound
                    // of 1.0000001 becomes 1 rather than 2, while an upper bound of 3.7 becomes 3.
                    // The max and min keep a bound from ever loosening.
                    kc_->app_xLoBnds[j] = std::max(std::ceil(lt - tol), kc_->app_xLoBnds[j]);
                    kc_->app_xUpBnds[j] = std::min(std::floor(ut + tol), kc_->app_xUpBnds[j]);
                    const double x = kc_->app_x[j];
                    // Tightened bounds of 2.3 and 2.8 round to 3 and 2 and cross, so the variable
                    // has no value left.
                    if (kc_->app_xLoBnds[j] > kc_->app_xUpBnds[j]) no_integer_point = true;
                    else if (x < kc_->app_xLoBnds[j] - tol || x > kc_->app_xUpBnds[j] + tol) moved_outside = true;
                } else {
                    kc_->app_xLoBnds[j] = std::max(lt, kc_->app_xLoBnds[j]);
                    kc_->app_xUpBnds[j] = std::min(ut, kc_->app_xUpBnds[j]);
                }
            }
        }

        if (rc == -503) {
            out_of_memory_ = true;
            stop_subtree_ = true;
            return true;
        }
        /* An unbounded relaxation, or one whose integer values leave the
         * range the search keeps them in, ends the whole search; it is no
         * infeasible node to close. */
        int ends = rc == -300 || rc == -301 ? rc : 0;
        // The integer range is checked only for a feasible point, or for an inconclusive one whose
        // code is above -500.
        if (ends == 0 && (is_feasible_return_code(rc) || (!is_conclusive_return_code(rc) && rc > -500)))
            ends = MINLPintegerRangeStatus(&main, kc_->app_x, false);
        if (ends != 0) {
            // The lowest code wins if several nodes report one, so -301 replaces -300.
            search_end_code_ = std::min(search_end_code_, ends);
            stop_subtree_ = true;
            return true;
        }
        // These codes stop the subtree without closing the node, so its bound stays as it was and
        // nothing is claimed about what lies below it.
        if (rc == -504 || rc == -411 || rc == -401) {
            stop_subtree_ = true;
            return true;
        }
        /* Rounding tightened bounds of integer variables cut the point off:
         * the node's problem is smaller than the one solved, so solve it
         * again (a few times at most; a bound is only ever tightened). */
        if (no_integer_point && rc != -503 && rc != -504 && rc != -411 && rc != -401) {
            /* No integer lies between some variable's tightened bounds. The
             * bounds stay crossed only in this context, which the node
             * closes. */
            close_node(node);
            return true;
        }
        if (moved_outside && is_feasible_return_code(rc) && resolves < 3) {
            resolves += 1;
            // Cancels the loop's increment, so the repeat keeps its pass number and with it the
            // settings tied to pass 0.
            --p;
            continue;
        }
        concluded = is_conclusive_return_code(rc);
        const bool feasible = is_feasible_return_code(rc);
        if (concluded && !feasible) {
            close_node(node);
            return true;
        }
        // No usable answer: the point is pulled back to its bounds, widened by the tolerance, so
        // that a branching variable can be chosen from it. If no variable is fractional there is
        // nothing to branch on, and the node is closed.
        if (!concluded && !feasible) {
            for (int32_t j = 0; j < main.app_n; ++j) {
                if (!is_integer_type(main, j)) continue;
                kc_->app_x[j] = std::min(std::max(kc_->app_x[j], kc_->app_xLoBnds[j] - tol), kc_->app_xUpBnds[j] + tol);
            }
            if (is_integral(main, solved_lo, solved_up)) {
                close_node(node);
                return true;
            }
            return false;
        }
        // The point is feasible but not proven optimal, so its objective is not taken as a bound.
        // An integral point still becomes a solution; a fractional one only guides the branching.
        if (!concluded && feasible) {
            if (is_integral(main, solved_lo, solved_up)) {
                auto leaf = std::make_shared<Solution>(main, *kc_, "LEAF");
                if (!best_solution_ || leaf->is_better_than(*best_solution_)) best_solution_ = leaf;
                close_node(node);
                return true;
            }
            return false;
        }

        const bool integral = is_integral(main, solved_lo, solved_up);
        double obj = 0.0;
        ZV_get_obj_value(kc_, &obj);
        // From here on the relaxation is solved conclusively, so its objective bounds the subtree.
        // The bound only tightens: minimising, 5 stays 5 if the objective is 4.8.
        if (main.objGoal == 0 ? node.bound_ < obj : obj < node.bound_) {
            node.bound_ = obj;
            propagate_bound(node);
        }
        // Only the first pass feeds the pseudo costs, since in later passes the objective also
        // reflects the cuts and not the branching alone.
        if (p == 0 && node.decision_) {
            if (auto *v = dynamic_cast<BranchingDecisionVariable *>(node.decision_.get())) {
                // Tells the child's side: with value_ 2.4, the child with upper bound 2 gives 0
                // for down, and the one with upper bound 10 gives 1 for up.
                const int direction = v->value_ <= v->upper_ ? 1 : 0;
                pseudo_costs_[static_cast<size_t>(v->variable_)].update(direction, node.father_bound_,
                                                                        kc_->app_obj, v->value_);
            }
        }
        if (best_solution_) {
            const double best = best_solution_->get_objective();
            if (main.objGoal == 0 ? best <= obj : obj <= best) {
                if (global.get_debug() == 1)
                    log_ << "The relaxation objective value is worse then the current best known solution value ("
                         << best << ").\n";
                return true;
            }
        }
        // Repeats the test of process_node(), since the bound may have tightened in this pass.
        if (main.mip_cutoff < main.objrange) {
            if (main.objGoal == 0 ? node.bound_ >= main.mip_cutoff : node.bound_ <= main.mip_cutoff) {
                return true;
            }
        }
        if (integral) {
            // The leaf's node is not closed: it keeps the relaxation objective as its bound.
            auto leaf = std::make_shared<Solution>(main, *kc_, "LEAF");
            if (!best_solution_ || leaf->is_better_than(*best_solution_)) best_solution_ = leaf;
            return true;
        }

        /* Cut pass at depths 0, 1, 2, 4, 8, ... */
        const int64_t depth = node.depth;
        // A power of two has a single bit set: 4 & 3 is 0 and goes on to the cuts, 6 & 5 is 4 and
        // goes to branching.
        if (depth != 0 && (depth & (depth - 1)) != 0) return false;
        // With mip_cutting_plane 0, or 1 below the root, the second pass ends here, so cuts are
        // separated only once. Other values repeat until no cut is applied or an earlier test ends
        // the loop.
        if (p == 1 && main.mip_cutting_plane == 0) return false;
        if (p == 1 && main.mip_cutting_plane == 1 && node.father) return false;
        if (main.isLP != 0 && (main.act_lpsolver == 2 || main.act_lpsolver == 3)) return false;
        if (!separate_and_add_cuts(node)) return false;
        // Sets the algorithm parameter for the next pass, which solves the problem with the new
        // cuts from the current point.
        if (main.isLP != 0) {
            ZV_set_int_param(kc_, 1003, main.mip_lpalg);
            kc_->firstSolveState = 2;
        } else {
            ZV_set_int_param(kc_, 1003, main.mip_nodealg);
        }
    }
}

} // namespace zelvio
