/* feasibility_pump_task.cpp -- the feasibility pump: fixing solves at a
 * rounding alternate with projections of the rounding onto the continuous
 * relaxation, until a fixing solve is feasible, the roundings cycle, or the
 * iteration limit is reached.
 *
 * The projection's objective (the distance of the binaries to the rounding)
 * is evaluated by the evaluation layer from the child's user record; the
 * general integers enter only through the linking rows the pump adds, whose
 * two extra variables stay outside the distance. */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "api/zelvio.h"
#include "state/minlpSubproblem.h"
#include "treesearch/heuristic_tasks.h"
#include "treesearch/return_code.h"
#include "treesearch/rounding.h"
#include "treesearch/subtree_task_nlpbb.h"

namespace zelvio {
namespace {

bool is_integer(const ZLV_context &main, int32_t j) { return main.app_xType[j] == 1 || main.app_xType[j] == 2; }

// Frees its context on every way out of run, including the many throws. It must not be copied,
// since both copies would free the same context.
struct ChildGuard {
    ZLV_context *ctx = nullptr;
    ~ChildGuard()
    {
        if (ctx != nullptr) ZV_free(&ctx);
    }
};

// The prefix ends with an opening quote that this function closes after the number, as in
// "variable: '4'; nRC: '-1'.'".
std::string failure(const char *prefix, long j, int rc)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%ld", j);
    return std::string(prefix) + buffer + "'; nRC: '" + std::to_string(rc) + "'.'";
}

void throw_if(int rc, const char *message)
{
    if (rc != 0) throw std::runtime_error(message);
}

} // namespace

// Copies one value per variable of the main problem, so the caller's array must hold that many and
// may go away afterwards. The node may be null; the pump then works on the whole problem.
FeasibilityPumpTask::FeasibilityPumpTask(const ZelvioTask &father, std::shared_ptr<NodeNLPBB> node,
                                         const double *point)
    : treesearch::AbstractTask(father.get_global_data()), ZelvioTask(father), search_node_(std::move(node))
{
    const int32_t n = get_machine_global_data().get_main_context().app_n;
    point_.assign(point, point + std::max(n, 0));
}

std::string FeasibilityPumpTask::get_string_id() const
{
    return search_node_ ? search_node_->get_string_id() + "_feaspump" : "feaspump";
}

void FeasibilityPumpTask::run()
{
    const auto start_time = std::chrono::system_clock::now();
    MachineGlobalData &global = get_machine_global_data();
    ZLV_context &main = global.get_main_context();
    const int32_t n = main.app_n;
    const size_t un = static_cast<size_t>(std::max(n, 0));
    ZelvioNlpStatistics statistics;
    // The fixed seed makes every run of this task draw the same sequence of random numbers.
    std::mt19937_64 engine(0);

    // The record below keeps a raw pointer to this buffer, so the vector must not be resized while
    // the projection context lives. It has at least one entry, so the pointer is not null even
    // without variables.
    std::vector<double> target(std::max<size_t>(un, 1), 0.0);
    MINLP_subproblem_record record{};
    record.isNLP = 1;
    record.isFeasPump = 1;
    record.userN = n;
    record.userM = main.app_m;
    record.userNnzJ = main.app_nnzJ;
    record.userNnzH = main.app_nnzH;
    record.subN = n;
    record.subM = main.app_m;
    record.subNnzJ = main.app_nnzJ;
    record.subNnzH = main.app_nnzH;
    record.parentCtx = &main;
    record.pumpTarget = target.data();
    record.userParams = main.userParams;

    // Both child contexts share these parameters, so their callbacks advance one common call
    // counter.
    BuildContextUserParams params;
    params.global_data = &global;
    params.task = this;

    // Declared after the target, the record and the parameters, so that both contexts are freed
    // before the data they point to.
    ChildGuard projection, fixing;
    projection.ctx = build_context(params, search_node_.get(), &record);
    ZLV_context *P = projection.ctx;
    // Dropping the types makes the projection a continuous solve. This has to follow
    // build_context, which sets them; the copy it puts in mipVarTypes stays and still tells the
    // pump which variables are integer.
    for (int32_t j = 0; j < P->app_n; ++j) P->app_xType[j] = 0;
    // Replaces the warm restart that build_context requests for an LP node below the root.
    P->firstSolveState = 1;
    int rc = ZV_set_obj_goal(P, 0);
    if (rc != 0) {
        throw std::runtime_error("Failed to set Feasibility Pump objective goal; function: 'ZV_set_obj_goal'; nRC: '" +
                                 std::to_string(rc) + "'.'");
    }
    // Each variable of type 1 gets the row x - u + w = 0, an equality because both bounds are 0.
    // With u = 5 and w = 2, for example, x is 3. The projection now has more than n variables, so
    // later loops over the user's variables must stop at n, not at its app_n.
    for (int32_t j = 0; j < n; ++j) {
        if (main.app_xType[j] != 1) continue;
        int u = -1, w = -1, row = -1;
        const char *vars = "Failed to add Feasibility Pump extra variable; function: 'ZV_add_vars'; variable: '";
        if ((rc = ZV_add_vars(P, 1, &u)) != 0) throw std::runtime_error(failure(vars, j, rc));
        if ((rc = ZV_add_vars(P, 1, &w)) != 0) throw std::runtime_error(failure(vars, j, rc));
        if ((rc = ZV_add_con(P, &row)) != 0)
            throw std::runtime_error(failure(
                "Failed to add Feasibility Pump extra constraint; function: 'ZV_add_con'; variable: '", j, rc));
        if ((rc = ZV_set_con_lobnd(P, row, 0.0)) != 0)
            throw std::runtime_error(failure("Failed to add Feasibility Pump extra constraint lower bound; function: "
                                             "'ZV_set_con_lobnd'; variable: '",
                                             j, rc));
        if ((rc = ZV_set_con_upbnd(P, row, 0.0)) != 0)
            throw std::runtime_error(failure("Failed to add Feasibility Pump extra constraint upper bound; function: "
                                             "'ZV_set_con_upbnd'; variable: '",
                                             j, rc));
        const char *term =
            "Failed to add Feasibility Pump extra constraint term; function: 'ZV_add_con_linear_term'; variable: '";
        if ((rc = ZV_add_con_linear_term(P, row, j, 1.0)) != 0) throw std::runtime_error(failure(term, j, rc));
        if ((rc = ZV_add_con_linear_term(P, row, u, -1.0)) != 0) throw std::runtime_error(failure(term, j, rc));
        if ((rc = ZV_add_con_linear_term(P, row, w, 1.0)) != 0) throw std::runtime_error(failure(term, j, rc));
    }
    const int32_t *types = P->mipVarTypes != nullptr ? P->mipVarTypes : main.app_xType;

    std::vector<double> R = round_nearest(main, point_.data());
    // The starting rounding is the first entry, so coming back to it later counts as a cycle.
    std::vector<std::vector<double>> history{R};
    // This context gets no pump record, so it does not use the distance objective. Its types can
    // be dropped as well, because the loop below fixes each integer variable through its bounds.
    fixing.ctx = build_context(params, search_node_.get());
    ZLV_context *F = fixing.ctx;
    for (int32_t j = 0; j < F->app_n; ++j) F->app_xType[j] = 0;
    F->firstSolveState = 1;

    bool found = false;
    bool improved = false;
    const bool has_father = search_node_ && search_node_->father;
    std::vector<double> lo(un), hi(un), x(un);
    for (int64_t iteration = 0; iteration < max_iterations_;) {
        // Equal bounds pin each integer variable to the current rounding, and the solve looks for
        // values of the continuous ones. All are set again on each pass, since any entry of R may
        // have changed.
        for (int32_t i = 0; i < n; ++i) {
            if (!is_integer(main, i)) continue;
            throw_if(ZV_set_var_lobnd(F, i, R[static_cast<size_t>(i)]), "Failed in feasibility pump (ZV_set_var_lobnd)");
            throw_if(ZV_set_var_upbnd(F, i, R[static_cast<size_t>(i)]), "Failed in feasibility pump (ZV_set_var_upbnd)");
        }
        // Each pass starts from the task's original point, not from the previous solution.
        throw_if(ZV_set_var_primal_init_values_all(F, point_.data()),
                 "Failed in feasibility pump (ZV_set_var_primal_init_values_all)");
        rc = ZV_solve(F);
        statistics += ZelvioNlpStatistics(*F);
        if (is_feasible_return_code(rc)) {
            found = true;
            break;
        }
        // Other failures are the normal case of a rounding that cannot be completed, and lead on
        // to the projection.
        if (global.is_stop_requested() || rc == -401 || rc == -411) break;
        // Must happen before the projection is solved, because its objective reads the target
        // through the record.
        for (size_t i = 0; i < un; ++i) target[i] = R[i];
        // Set one by one because the projection may have extra variables for which point_ holds no
        // value.
        for (int32_t i = 0; i < n; ++i)
            throw_if(ZV_set_var_primal_init_value(P, i, point_[static_cast<size_t>(i)]),
                     "Failed in feasibility pump (ZV_set_var_primal_init_value)");
        const int rc2 = ZV_solve(P);
        statistics += ZelvioNlpStatistics(*P);
        if (global.is_stop_requested() || rc2 == -401 || rc2 == -411) break;
        for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = P->app_x[i];
        R = round_nearest(main, x.data());

        // The first projection's rounding goes straight into the history; comparisons start with
        // the second pass.
        if (iteration >= 1) {
            for (int32_t i = 0; i < n; ++i) {
                // Each side uses its tightened bound where that array exists, else the plain one.
                // The ranges limit the flip and the perturbation below.
                const double lt = P->app_xLoTight != nullptr ? P->app_xLoTight[i] : P->app_xLoBnds[i];
                const double ut = P->app_xUpTight != nullptr ? P->app_xUpTight[i] : P->app_xUpBnds[i];
                pump_integer_range(lt, ut, P->app_xLoBnds[i], P->app_xUpBnds[i], main.mip_integer_tol,
                                   lo[static_cast<size_t>(i)], hi[static_cast<size_t>(i)]);
            }
            // The same rounding twice in a row would only repeat the last fixing solve, so one
            // chosen entry is moved. A negative choice leaves R as it is, and the scan below then
            // finds the repeat.
            if (pump_roundings_agree(R, history.back(), n, types)) {
                const int32_t flip = pump_flip_choice(n, types, R.data(), x.data(), lo.data(), hi.data());
                if (flip >= 0) R[static_cast<size_t>(flip)] = pump_move(R[static_cast<size_t>(flip)], x[static_cast<size_t>(flip)]);
            }
            bool give_up = false;
            // Scanning the whole history also catches longer cycles such as A, B, A. Below the
            // root a repeat ends the pump at once. Otherwise R is perturbed and scanned again; the
            // 100th perturbation gives up without another scan.
            for (int p = 0;;) {
                bool repeated = false;
                for (const std::vector<double> &h : history) {
                    if (pump_roundings_agree(R, h, n, types)) {
                        repeated = true;
                        break;
                    }
                }
                if (!repeated) break;
                if (has_father) {
                    give_up = true;
                    break;
                }
                pump_perturb(engine, n, types, R, x.data(), lo.data(), hi.data());
                if (++p >= 100) {
                    give_up = true;
                    break;
                }
            }
            if (give_up) break;
        }
        // Stored after any flip or perturbation, so the history holds the roundings that go to the
        // fixing solve.
        history.push_back(R);
        iteration += 1;
    }

    // Reached after every normal end of the loop, so time and statistics are published even when
    // no solution was found.
    HeuristicOutcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - start_time).count();
    outcome.record = kHeurFeasibilityPump;
    outcome.statistics = statistics;
    if (found) {
        // The solution is built while the fixing context still exists; the guard frees it on
        // return.
        outcome.solution = std::make_shared<Solution>(main, *F, search_node_ ? "FP" : "RFP");
        improved = offer_improvement(*this, outcome.solution);
    }
    outcome.improved = improved;
    publish_heuristic(*this, outcome);
}

} // namespace zelvio
