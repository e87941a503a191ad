/* heuristic_rules.cpp -- the numeric rules of the heuristic tasks. */
#include "treesearch/heuristic_rules.h"

#include <cmath>
#include <limits>

#include "api/zelvio.h"

namespace zelvio {
namespace {

// Parameter ids in the form ZV_set_int_param takes them; sub_mip_options pairs them with values.
enum OptionId {
    kMipBranchrule = 2002,
    kMipKnapsack = 2016,
    kMipRounding = 2017,
    kMipTerminate = 2020,
    kMipMaxnodes = 2021,
    kMipZerohalf = 2036,
    kMipMir = 2037,
    kMipClique = 2038,
    kMipHeurFeaspump = 2040,
    kMipHeurMpec = 2041,
    kMipHeurDiving = 2042,
    kMipHeurLns = 2045,
    kMipHeurMisqp = 2049,
    kMipRestart = 2050
};

// Types 1 and 2 both count as integer here; the rules that tell them apart treat 2 as binary and 1
// as general integer.
bool is_integer(const int32_t *types, int32_t j) { return types[j] == 1 || types[j] == 2; }

} // namespace

// The kind matters only as diving or not: RENS, RINS, local branching and mutation share the
// second list. That list does not mention kMipTerminate, kMipRounding, kMipHeurMpec or
// kMipHeurDiving, so the child keeps its own values for them.
std::vector<OptionSetting> sub_mip_options(SubMipKind kind, int32_t rule, int64_t max_nodes)
{
    if (kind == SubMipKind::kDiving) {
        return {{kMipTerminate, 2},   {kMipMaxnodes, 0},     {kMipRestart, 0},      {kMipClique, 0},
                {kMipKnapsack, 0},    {kMipMir, 0},          {kMipZerohalf, 0},     {kMipRounding, 0},
                {kMipHeurFeaspump, 0}, {kMipHeurMpec, 0},    {kMipHeurMisqp, 0},    {kMipHeurDiving, 0},
                {kMipHeurLns, 0},     {kMipBranchrule, rule}};
    }
    // The option value is an int, so a larger limit is capped: 3000000000 becomes 2147483647,
    // while 256 passes unchanged.
    const int nodes = max_nodes > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                  : static_cast<int>(max_nodes);
    return {{kMipBranchrule, 1}, {kMipRestart, 0},      {kMipClique, 0},    {kMipKnapsack, 0},
            {kMipMir, 0},        {kMipZerohalf, 0},     {kMipHeurFeaspump, 0}, {kMipHeurMisqp, 0},
            {kMipHeurLns, 0},    {kMipMaxnodes, nodes}};
}

void apply_sub_mip_options(ZLV_context *child, SubMipKind kind, int32_t rule, int64_t max_nodes)
{
    for (const OptionSetting &s : sub_mip_options(kind, rule, max_nodes)) ZV_set_int_param(child, s.id, s.value);
}

bool sub_mip_cutoff(bool have_best, double best_objective, double current, double objrange, int32_t goal,
                    double *cutoff)
{
    if (!have_best) return false;
    bool set = false;
    // Without a cutoff of its own the child takes the best objective as it is; otherwise the
    // objective must be strictly better. Minimising with current 10, a best of 7 gives cutoff 7,
    // while a best of 12 returns false and leaves *cutoff untouched.
    if (current >= objrange) set = true;
    else if (goal == 0 && best_objective < current) set = true;
    else if (goal == 1 && best_objective > current) set = true;
    if (set) *cutoff = best_objective;
    return set;
}

void rens_bounds(double point, double tol, double &lb, double &ub)
{
    // The tolerance lets a nearly integral point fix the variable. With tol 1e-6 a point of 2.4
    // gives [2, 3], but 2.9999999 gives 3 for both floor and ceil. The max and min keep bounds
    // that are already tighter.
    lb = std::max(lb, std::floor(point + tol));
    ub = std::min(ub, std::ceil(point - tol));
}

bool rins_agrees(double d, double incumbent, double tol, double *value)
{
    const double rd = std::round(d);
    // The negated comparison also rejects a d that is not a number.
    if (!(std::fabs(d - rd) <= tol)) return false;
    if (rd != std::round(incumbent)) return false;
    *value = std::round(incumbent);
    return true;
}

LocalBranchingPlan plan_local_branching(int32_t n, const int32_t *types, const double *lb, const double *ub,
                                        const double *reference, double tol, bool include_integers, int64_t radius)
{
    LocalBranchingPlan plan;
    plan.lo = 1;
    plan.up = radius;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t t = types[j];
        if (!(t == 2 || (t == 1 && include_integers))) continue;
        const double l = lb[j], u = ub[j];
        if (t == 1 && !(u - l > 0.0)) continue; /* fixed: the weight would be infinite */
        LocalBranchingEntry e;
        e.var = j;
        e.weight = t == 2 ? 1.0 : 1.0 / (u - l);
        e.value = reference[j];
        e.lb = l;
        e.ub = u;
        // The lower bound is tested first, so a binary with lb = ub equal to its reference value
        // counts as at lower and does not shift the limits.
        if (e.value <= l + tol) {
            e.kind = LocalBranchingEntry::kAtLower;
        } else if (e.value >= u - tol) {
            e.kind = LocalBranchingEntry::kAtUpper;
            // For a binary at its upper bound the distance from the reference is 1 - x; its
            // constant 1 is moved into both limits. With radius 10 and three variables at upper
            // the limits end as lo = -2 and up = 7.
            plan.lo -= 1;
            plan.up -= 1;
        } else {
            e.kind = LocalBranchingEntry::kInside;
        }
        plan.entries.push_back(e);
    }
    return plan;
}

int mutation_draw(std::mt19937_64 &engine)
{
    constexpr uint64_t kLimit = ~uint64_t{0} - 1;          /* 2^64 - 2 */
    constexpr uint64_t kDivisor = (uint64_t{1} << 63) - 1; /* 2^63 - 1 */
    // The limit is exactly twice the divisor, so the accepted outputs split into two halves of
    // equal size and 0 and 1 are equally likely. Without the rejection the two largest outputs
    // would divide to 2.
    uint64_t r = engine();
    while (r >= kLimit) r = engine();
    return static_cast<int>(r / kDivisor);
}

std::vector<uint8_t> mutation_fixings(uint64_t seed, int32_t n, const int32_t *types)
{
    std::mt19937_64 engine(seed);
    // A negative n is raised to 0 before the cast, which would otherwise turn it into a huge size.
    std::vector<uint8_t> fixed(static_cast<size_t>(std::max(n, 0)), 0);
    for (int32_t j = 0; j < n; ++j) {
        if (!is_integer(types, j)) continue;
        fixed[static_cast<size_t>(j)] = mutation_draw(engine) == 0 ? 1 : 0;
    }
    return fixed;
}

bool pump_roundings_agree(const std::vector<double> &a, const std::vector<double> &b, int32_t n,
                          const int32_t *types)
{
    for (int32_t j = 0; j < n; ++j) {
        if (!is_integer(types, j)) continue;
        if (!(a[static_cast<size_t>(j)] == b[static_cast<size_t>(j)])) return false;
    }
    return true;
}

void pump_integer_range(double lo_tight, double up_tight, double lo, double up, double tol, double &range_lo,
                        double &range_hi)
{
    // Intersects both pairs of bounds after rounding them outwards, with tol absorbing small
    // errors. With tol 1e-6 a tightened lower bound of 0.9999999 becomes 1 rather than 0, and an
    // upper bound of 4.0000001 becomes 4 rather than 5.
    range_lo = std::max(std::floor(lo_tight + tol), std::floor(lo + tol));
    range_hi = std::min(std::ceil(up_tight - tol), std::ceil(up - tol));
}

bool pump_movable(double r, double x, double lo, double hi)
{
    // Ranges narrower than half a unit count as fixed; the negated form also refuses bounds that
    // are not numbers.
    if (!(hi - lo >= 0.5)) return false;
    if (r == x) return false;
    if (r > x) return r - 1.0 >= lo;
    if (r < x) return r + 1.0 <= hi;
    return false; /* a value that is not a number */
}

// Expects r != x, which pump_movable has checked for the callers here; equal values would be moved
// up.
double pump_move(double r, double x) { return r > x ? r - 1.0 : r + 1.0; }

int32_t pump_flip_choice(int32_t n, const int32_t *types, const double *r, const double *x, const double *lo,
                         const double *hi)
{
    int32_t choice = -1;
    double score = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        if (!is_integer(types, j)) continue;
        const bool binary = types[j] == 2;
        if (choice >= 0 && types[choice] == 2 && !binary) continue;
        if (!pump_movable(r[j], x[j], lo[j], hi[j])) continue;
        const double s = std::fabs(r[j] - x[j]);
        // A binary replaces a general integer whatever the scores: an integer at distance 0.45
        // loses to a later binary at 0.1. Within the same class the strict comparison keeps the
        // earlier variable on ties.
        if (choice < 0 || (types[choice] != 2 && binary) || s > score) {
            choice = j;
            score = s;
        }
    }
    return choice;
}

double pump_uniform(std::mt19937_64 &engine) { return std::generate_canonical<double, 53>(engine); }

void pump_perturb(std::mt19937_64 &engine, int32_t n, const int32_t *types, std::vector<double> &r,
                  const double *x, const double *lo, const double *hi)
{
    for (int32_t j = 0; j < n; ++j) {
        if (!is_integer(types, j)) continue;
        double &rj = r[static_cast<size_t>(j)];
        // This test must stay ahead of the draw: variables that cannot move consume no random
        // number, so swapping the two would change the results for a given seed.
        if (!pump_movable(rj, x[j], lo[j], hi[j])) continue;
        const double u = pump_uniform(engine);
        // At distance 0.4 the variable moves when u exceeds 0.4, at distance 0.1 when u exceeds
        // 0.7. Draws up to 0.3 add nothing, so then the distance alone must be above 0.5.
        if (std::max(u - 0.3, 0.0) + std::fabs(rj - x[j]) > 0.5) rj = pump_move(rj, x[j]);
    }
}

std::vector<size_t> distinct_multistart_results(const std::vector<MultiStartEvaluationResult> &results, int32_t n,
                                                double tol)
{
    std::vector<size_t> kept;
    for (size_t i = 0; i < results.size(); ++i) {
        const MultiStartEvaluationResult &r = results[i];
        bool repeat = false;
        // Results are compared with kept ones, not with dropped ones, so closeness does not chain.
        // With equal points, tol 0.1 and objectives 0, 0.08 and 0.16, the second is dropped and
        // the third is kept.
        for (size_t k : kept) {
            const MultiStartEvaluationResult &q = results[k];
            bool same = !(std::fabs(q.objective - r.objective) > tol);
            for (int32_t j = 0; same && j < n; ++j) {
                // Coordinates beyond the end of a short or empty x are read as 0, so vectors of
                // different lengths can still be compared.
                const double a = static_cast<size_t>(j) < q.x.size() ? q.x[static_cast<size_t>(j)] : 0.0;
                const double b = static_cast<size_t>(j) < r.x.size() ? r.x[static_cast<size_t>(j)] : 0.0;
                if (std::fabs(a - b) > tol) same = false;
            }
            if (same) {
                repeat = true;
                break;
            }
        }
        if (!repeat) kept.push_back(i);
    }
    return kept;
}

} // namespace zelvio
