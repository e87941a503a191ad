/* rounding.cpp -- the rounding rules and their steps. */
#include "treesearch/rounding.h"

#include <cmath>
#include <functional>

#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"

namespace zelvio {
namespace {

// A zero or negative app_n gives size 0, so the cast never turns a negative count into a huge
// size_t.
size_t size_of(const ZLV_context &ctx) { return ctx.app_n > 0 ? static_cast<size_t>(ctx.app_n) : 0; }

// Without a type array every variable counts as continuous, so the snapping step keeps its value
// as it is.
bool is_integral_type(const ZLV_context &ctx, size_t j)
{
    return ctx.app_xType != nullptr && (ctx.app_xType[j] == 1 || ctx.app_xType[j] == 2);
}

double lower_integer_bound(const ZLV_context &ctx, size_t j)
{
    return std::floor(ctx.app_xLoBnds[j] + ctx.mip_integer_tol);
}

double upper_integer_bound(const ZLV_context &ctx, size_t j)
{
    return std::ceil(ctx.app_xUpBnds[j] - ctx.mip_integer_tol);
}

// With no variables the callback is not called and the result is empty, so round_down and round_up
// do not read x then.
std::vector<double> each_variable(const ZLV_context &ctx, const std::function<double(size_t)> &value)
{
    std::vector<double> result(size_of(ctx));
    for (size_t j = 0; j < result.size(); j++) result[j] = value(j);
    return result;
}

/* Trivial rounding toward t: t itself when within the integer bounds, else
 * the nearer bound. */
std::vector<double> round_trivial_to(const ZLV_context &ctx, double t)
{
    // There is no type test here, so continuous variables also receive t or an integer bound. For
    // t = 0, bounds 2 to 5 give 2 and bounds -3 to -1 give -1.
    return each_variable(ctx, [&](size_t j) {
        const double lo = lower_integer_bound(ctx, j);
        const double up = upper_integer_bound(ctx, j);
        if (lo <= t && t <= up) return t;
        return up <= t ? up : lo;
    });
}

// The bound tests come before the direction and can override it: with L = 1, x = 0.4 has floor 0
// and becomes 1 even when rounding down; with U = 4, x = 4.3 has ceil 5 and becomes 4 even when
// rounding up. Inside the bounds 2.3 gives 2 or 3 by direction.
std::vector<double> round_directed(const ZLV_context &ctx, const double *x, bool downward)
{
    const double tol = ctx.mip_integer_tol;
    return each_variable(ctx, [&](size_t j) {
        if (!is_integral_type(ctx, j)) return x[j];
        const double f = std::floor(x[j] + tol);
        if (f < lower_integer_bound(ctx, j)) return f + 1;
        const double c = std::ceil(x[j] - tol);
        if (c > upper_integer_bound(ctx, j)) return c - 1;
        return downward ? std::floor(x[j]) : std::ceil(x[j]);
    });
}

// Value and flag must change together: the steps skip fixed variables, so the first step that
// fixes a variable decides its value.
void fix(RoundingState &state, size_t j, double value)
{
    state.values[j] = value;
    state.fixed[j] = 1;
}

} // namespace

std::string rounding_rule_tag(int32_t rule)
{
    // The rule code is the index, so the order must follow RoundingRule: code 6 gives FRDG and
    // code 14 gives LFCR.
    static const char *const tags[] = {"TRV0", "TRV1", "TRVL", "TRVU", "DRDG", "URDG", "FRDG", "CRDG",
                                       "LRDG", "PRDG", "GRDG", "RRDG", "FCRD", "FRRD", "LFCR"};
    if (rule < 0 || rule > 14) return "";
    return tags[rule];
}

// The zero fill is what a variable that no step fixes reports in the end.
RoundingState::RoundingState(int32_t n)
    : values(n > 0 ? static_cast<size_t>(n) : 0, 0.0), fixed(n > 0 ? static_cast<size_t>(n) : 0, 0)
{
}

std::vector<double> round_trivial_zero(const ZLV_context &ctx) { return round_trivial_to(ctx, 0.0); }

std::vector<double> round_trivial_one(const ZLV_context &ctx) { return round_trivial_to(ctx, 1.0); }

std::vector<double> round_trivial_lower(const ZLV_context &ctx)
{
    return each_variable(ctx, [&](size_t j) { return lower_integer_bound(ctx, j); });
}

std::vector<double> round_trivial_upper(const ZLV_context &ctx)
{
    return each_variable(ctx, [&](size_t j) { return upper_integer_bound(ctx, j); });
}

std::vector<double> round_down(const ZLV_context &ctx, const double *x) { return round_directed(ctx, x, true); }

std::vector<double> round_up(const ZLV_context &ctx, const double *x) { return round_directed(ctx, x, false); }

// Runs first in the composite rules. It settles continuous variables and integral ones outside
// their bounds, so the later steps need no type or bound test and may treat whatever is open as
// integral.
void snap_to_integer_bounds(const ZLV_context &ctx, const double *x, RoundingState &state)
{
    const double tol = ctx.mip_integer_tol;
    for (size_t j = 0; j < state.values.size(); j++) {
        if (state.fixed[j]) continue;
        if (!is_integral_type(ctx, j)) {
            fix(state, j, x[j]);
            continue;
        }
        // With L = 1, x = 0.4 has floor 0 and is fixed at 1. The move is one unit from the rounded
        // value, not a jump to the bound: x = -1.5 has floor -2 and is fixed at -1.
        const double f = std::floor(x[j] + tol);
        if (f < lower_integer_bound(ctx, j)) {
            fix(state, j, f + 1);
            continue;
        }
        // With U = 4, x = 4.3 has ceil 5 and is fixed at 4. A value within tol above the bound has
        // ceil 4 and stays open.
        const double c = std::ceil(x[j] - tol);
        if (c > upper_integer_bound(ctx, j)) fix(state, j, c - 1);
    }
}

void fix_near_integers(const ZLV_context &, const double *x, RoundingState &state, double threshold)
{
    // The distance counts on both sides: with threshold 0.2, 3.15 and 2.85 are both fixed at 3,
    // while 3.3 stays open.
    for (size_t j = 0; j < state.values.size(); j++)
        if (!state.fixed[j] && std::fabs(x[j] - std::round(x[j])) <= threshold) fix(state, j, std::round(x[j]));
}

void round_open_line_search(const ZLV_context &ctx, const double *x, const double *r, RoundingState &state,
                            double threshold)
{
    const double tol = ctx.mip_integer_tol;
    for (size_t j = 0; j < state.values.size(); j++) {
        // A threshold of 0 skips nothing, since no absolute value is below 0; with 0.4 a variable
        // that differs from r by less stays open for a later step.
        if (state.fixed[j] || std::fabs(r[j] - x[j]) < threshold) continue;
        // The rounding carries on in the direction that leads from r to x: x = 2.3 with r = 2.9
        // goes down to 2, and with r = 1.8 up to 3.
        if (r[j] > x[j]) fix(state, j, std::floor(x[j] + tol));
        else if (r[j] < x[j]) fix(state, j, std::ceil(x[j] - tol));
        else fix(state, j, std::round(x[j]));
    }
}

// No random generator is involved: the choice follows from the set of open indices alone, so equal
// input gives an equal result in every run and thread.
void round_open_pseudo_random(const ZLV_context &ctx, const double *x, RoundingState &state)
{
    const double tol = ctx.mip_integer_tol;
    int64_t sum = 0;
    for (size_t j = 0; j < state.values.size(); j++)
        if (!state.fixed[j]) sum += static_cast<int64_t>(j);
    for (size_t j = 0; j < state.values.size(); j++) {
        if (state.fixed[j]) continue;
        // The parity changes after each odd index. With 1, 2 and 4 open the sum is 7, so variable
        // 1 goes down; the sum becomes 8 and variable 2 goes up; it becomes 10 and variable 4 goes
        // up.
        fix(state, j, sum % 2 == 0 ? std::ceil(x[j] - tol) : std::floor(x[j] + tol));
        sum += static_cast<int64_t>(j);
    }
}

// Scores each variable by the rows that are tight or violated at x, then rounds it in the
// direction that moves those rows inward.
int round_open_by_constraints(ZLV_context &ctx, const double *x, RoundingState &state)
{
    const size_t n = size_of(ctx);
    const size_t m = ctx.app_m > 0 ? static_cast<size_t>(ctx.app_m) : 0;
    const size_t nnz = ctx.app_nnzJ > 0 ? static_cast<size_t>(ctx.app_nnzJ) : 0;
    std::vector<double> c(m), gradient(n), jac(nnz);
    /* evaluateGA takes a writable point; the caller's stays untouched. */
    std::vector<double> point(x, x + n);
    double obj = 0.0;
    int rc = callbackForFC(&ctx, 1, point.data(), nullptr, &obj, c.data(), gradient.data(), jac.data(), nullptr,
                           nullptr, ctx.userParams);
    // Returning before any call of fix is what leaves the open variables open; the composite rules
    // then report them as 0.
    if (rc < 0) return rc;
    rc = evaluateGA(&ctx, point.data(), nullptr, &obj, c.data(), gradient.data(), jac.data(), nullptr, nullptr,
                    nullptr, nullptr, nullptr, ctx.userParams);
    /* evaluateGA leaves the status of its failure in returnCode. */
    if (rc != 0) return ctx.returnCode < 0 ? ctx.returnCode : rc;

    // Scaling by the Euclidean norm of the row keeps rows with large coefficients from outweighing
    // the others: entries 3 and 4 have norm 5 and count as 0.6 and 0.8.
    std::vector<double> row_norm(m, 0.0);
    for (size_t k = 0; k < nnz; k++) row_norm[ctx.app_jacIndexCons[k]] += jac[k] * jac[k];
    for (double &v : row_norm) v = std::sqrt(v);
    std::vector<double> score(n, 0.0);
    const double range = ctx.bndrange;
    for (size_t k = 0; k < nnz; k++) {
        const int32_t i = ctx.app_jacIndexCons[k];
        const int32_t j = ctx.app_jacIndexVars[k];
        // A norm of 0 would divide by zero, so the entry is then used unscaled.
        const double e = row_norm[i] > 0 ? jac[k] / row_norm[i] : jac[k];
        const double lo = ctx.app_cLoBnds[i];
        const double up = ctx.app_cUpBnds[i];
        /* A row at, near or beyond one of its bounds pulls its variables
         * back inside. */
        if (lo > -range && c[i] - lo <= 0.01 * std::fmax(1.0, std::fabs(lo))) score[j] += e;
        // The margin grows with the bound: 0.01 for a bound of 1 or less in size, 5 for a bound of
        // 500. A row near both its bounds adds and subtracts e, so its pulls cancel.
        if (up < range && up - c[i] <= 0.01 * std::fmax(1.0, std::fabs(up))) score[j] -= e;
    }
    const double tol = ctx.mip_integer_tol;
    for (size_t j = 0; j < n; j++) {
        if (state.fixed[j]) continue;
        // A positive score means that raising the variable helps the tight rows, so it goes up;
        // without a pull either way it goes to the nearest integer.
        if (score[j] > 0) fix(state, j, std::ceil(x[j] - tol));
        else if (score[j] < 0) fix(state, j, std::floor(x[j] + tol));
        else fix(state, j, std::round(x[j]));
    }
    return 0;
}

std::vector<double> round_nearest(const ZLV_context &ctx, const double *x)
{
    RoundingState state(ctx.app_n);
    snap_to_integer_bounds(ctx, x, state);
    // What snapping left open lies inside its integer bounds up to tol, so plain rounding finishes
    // it. RepairTask fixes its integer variables at these values.
    for (size_t j = 0; j < state.values.size(); j++)
        if (!state.fixed[j]) fix(state, j, std::round(x[j]));
    return state.values;
}

std::vector<double> round_constraint_based(ZLV_context &ctx, const double *x)
{
    RoundingState state(ctx.app_n);
    snap_to_integer_bounds(ctx, x, state);
    round_open_by_constraints(ctx, x, state);
    return state.values;
}

std::vector<double> round_line_search(const ZLV_context &ctx, const double *x, const double *r)
{
    RoundingState state(ctx.app_n);
    snap_to_integer_bounds(ctx, x, state);
    // Threshold 0 leaves no variable open, so no further step is needed.
    round_open_line_search(ctx, x, r, state, 0.0);
    return state.values;
}

std::vector<double> round_pseudo_random(const ZLV_context &ctx, const double *x)
{
    RoundingState state(ctx.app_n);
    snap_to_integer_bounds(ctx, x, state);
    round_open_pseudo_random(ctx, x, state);
    return state.values;
}

std::vector<double> round_fix_then_constraint_based(ZLV_context &ctx, const double *x)
{
    RoundingState state(ctx.app_n);
    snap_to_integer_bounds(ctx, x, state);
    // This must come before the scoring: a variable within 0.2 of an integer takes that integer
    // whatever the constraints pull, and only the doubtful ones are scored.
    fix_near_integers(ctx, x, state, 0.2);
    round_open_by_constraints(ctx, x, state);
    return state.values;
}

std::vector<double> round_fix_then_pseudo_random(const ZLV_context &ctx, const double *x)
{
    RoundingState state(ctx.app_n);
    snap_to_integer_bounds(ctx, x, state);
    // Fixing these first also takes their indices out of the parity sum, which changes the choices
    // for the variables that remain.
    fix_near_integers(ctx, x, state, 0.2);
    round_open_pseudo_random(ctx, x, state);
    return state.values;
}

std::vector<double> round_line_fix_constraint(ZLV_context &ctx, const double *x, const double *r)
{
    RoundingState state(ctx.app_n);
    snap_to_integer_bounds(ctx, x, state);
    // The order sets the priority: a shift of at least 0.4 from r decides first, then closeness to
    // an integer, and the constraints decide the rest. For x = 2.9 and r = 3.4 the first step
    // gives 2, although 3 is nearer.
    round_open_line_search(ctx, x, r, state, 0.4);
    fix_near_integers(ctx, x, state, 0.2);
    round_open_by_constraints(ctx, x, state);
    return state.values;
}

} // namespace zelvio
