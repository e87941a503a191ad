/* heuristic_rules.h -- the decisions of the heuristic tasks that depend on
 * numbers alone: the options a sub-MIP child runs with, the cutoff it takes
 * from the best known solution, the RENS and RINS restrictions, the
 * local-branching neighbourhood, the random fixings of the mutation
 * heuristic, the flips of the feasibility pump and the duplicate test of the
 * multistart collector.
 *
 * Kept apart from the tasks so that each rule can be checked on its own
 * against a table; the tasks (heuristic_tasks.h) only apply them to child
 * contexts. */
#ifndef TREESEARCH_HEURISTIC_RULES_H
#define TREESEARCH_HEURISTIC_RULES_H

#include <cstdint>
#include <random>
#include <vector>

#include "context/zlvContext.h"

namespace zelvio {

/* ---- Sub-MIP options ------------------------------------------------------- */

enum class SubMipKind { kDiving, kRens, kRins, kLocalBranching, kMutation };

struct OptionSetting {
    int id;
    int value;
};

/* The integer options of a sub-MIP child, in the order they are set. rule is
 * the diving rule (4 to 8; read for diving only), max_nodes the task's node
 * limit (ignored for diving, which sets none). */
std::vector<OptionSetting> sub_mip_options(SubMipKind kind, int32_t rule, int64_t max_nodes);
/* Sets them on the child with ZV_set_int_param; the results are not looked
 * at (a refused value leaves the child's own, which is still a valid run). */
void apply_sub_mip_options(ZLV_context *child, SubMipKind kind, int32_t rule, int64_t max_nodes);

/* The cutoff of a sub-MIP child: true with *cutoff set when one is to be
 * set. current is the child's mip_cutoff, objrange the child's objrange
 * (a cutoff at or above it means none), goal 0 minimize, 1 maximize. */
bool sub_mip_cutoff(bool have_best, double best_objective, double current, double objrange, int32_t goal,
                    double *cutoff);

/* ---- RENS and RINS ----------------------------------------------------------- */

/* Narrows [lb, ub] of an integer variable to the integers around its
 * relaxation value. */
void rens_bounds(double point, double tol, double &lb, double &ub);
/* Whether an integer variable with sub-problem value d agrees with the
 * incumbent value; *value is then the value it is fixed at. */
bool rins_agrees(double d, double incumbent, double tol, double *value);

/* ---- Local branching ------------------------------------------------------- */

/* One variable of the neighbourhood constraint. */
struct LocalBranchingEntry {
    enum Kind { kAtLower, kAtUpper, kInside } kind;
    int32_t var;
    double weight; /* 1 for a binary, 1/(ub - lb) for a general integer */
    double value;  /* the reference value */
    double lb, ub;
};

struct LocalBranchingPlan {
    std::vector<LocalBranchingEntry> entries; /* in variable order */
    int64_t lo = 1;
    int64_t up = 0;
};

/* The neighbourhood of `reference` over n variables with the main problem's
 * types and the child's bounds. A general integer variable whose bounds
 * coincide is left out: its weight 1/(ub - lb) would be infinite, and a
 * fixed variable cannot differ from the reference anyway. */
LocalBranchingPlan plan_local_branching(int32_t n, const int32_t *types, const double *lb, const double *ub,
                                        const double *reference, double tol, bool include_integers, int64_t radius);

/* ---- Mutation ---------------------------------------------------------------- */

/* One draw in {0, 1} of the mutation heuristic from the engine: outputs are
 * taken until one lies below 2^64 - 2, then divided by 2^63 - 1. */
int mutation_draw(std::mt19937_64 &engine);
/* Per variable 1 when the mutation fixes it (draw 0): exactly one draw per
 * integer or binary variable, in index order, from an engine seeded with
 * seed; 0 for continuous variables. */
std::vector<uint8_t> mutation_fixings(uint64_t seed, int32_t n, const int32_t *types);

/* ---- Feasibility pump -------------------------------------------------------- */

/* Two roundings agree when they are equal at every integer or binary
 * position of types; a value that is not a number never agrees. */
bool pump_roundings_agree(const std::vector<double> &a, const std::vector<double> &b, int32_t n,
                          const int32_t *types);
/* Integer range of a variable from its tightened and its own bounds. */
void pump_integer_range(double lo_tight, double up_tight, double lo, double up, double tol, double &range_lo,
                        double &range_hi);
/* Whether the rounding r can move one step towards the projection's value x
 * inside [lo, hi]. */
bool pump_movable(double r, double x, double lo, double hi);
/* r moved one step towards x. */
double pump_move(double r, double x);
/* The variable to flip: movable integer or binary variables scanned in
 * index order, binaries preferred, then the largest |r - x| (the first on
 * ties); -1 when none is movable. lo and hi are the integer ranges. */
int32_t pump_flip_choice(int32_t n, const int32_t *types, const double *r, const double *x, const double *lo,
                         const double *hi);
/* One perturbation round: for each movable variable in index order one
 * uniform draw u in [0, 1); the variable moves when
 * max(u - 0.3, 0) + |r - x| > 0.5. */
void pump_perturb(std::mt19937_64 &engine, int32_t n, const int32_t *types, std::vector<double> &r,
                  const double *x, const double *lo, const double *hi);
/* The canonical double in [0, 1) from one 64-bit output (53 random bits). */
double pump_uniform(std::mt19937_64 &engine);

/* ---- Multistart -------------------------------------------------------------- */

struct MultiStartEvaluationResult {
    int32_t return_code = 0;
    double objective = 0.0;
    std::vector<double> x;
};

/* The indices of the results kept by the collector, in index order: a
 * result is dropped when its objective and its first n coordinates all lie
 * within tol of a kept result (a difference that is not a number is not
 * greater than tol, so it agrees). */
std::vector<size_t> distinct_multistart_results(const std::vector<MultiStartEvaluationResult> &results, int32_t n,
                                                double tol);

} // namespace zelvio

#endif /* TREESEARCH_HEURISTIC_RULES_H */
