/* variable_selection.cpp -- most fractional, guided, vector length,
 * coefficient and line-search branching. */
#include "treesearch/variable_selection.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvio {
namespace {

// Picks the variable to branch on and builds the bounds of the children. most_fractional_branching
// does its own scan and splits around the fractional value; the other rules pack a value choice
// and a score into a ValueRule and leave the scan, the bound checks and the children to
// branch_on_value. Both scans filter with is_free and compare through replaces, so priority and
// type rank ahead of the score. The rules' lambdas refer to local arrays, which works because
// branch_on_value is done with them before the rule returns.
std::string fixed(double v)
{
    // The largest double prints as 309 digits, a point and six decimals, plus a sign: 317
    // characters, so the text is not cut.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", v);
    return buffer;
}

bool is_free(const ZLV_context &ctx, int32_t j)
{
    const int32_t type = ctx.app_xType[j];
    return (type == 1 || type == 2) && ctx.app_xUpBnds[j] - ctx.app_xLoBnds[j] >= 0.5;
}

// Lies between 0 and 0.5: 2.7 gives 0.3. NaN stays NaN.
double fractionality(double x) { return std::fabs(x - std::round(x)); }

/* Whether candidate i replaces the best b, given whether its score is
 * strictly better. */
bool replaces(const ZLV_context &ctx, int32_t i, int32_t b, bool better_score)
{
    const int32_t *prio = ctx.branchPriorities;
    const int32_t *type = ctx.app_xType;
    if (prio != nullptr && prio[i] < prio[b]) return false;
    // Tested ahead of the higher-priority case, so a general integer of priority 5 does not
    // displace a best binary of priority 1.
    if (type[b] == 2 && type[i] == 1) return false;
    if (prio != nullptr && prio[i] > prio[b]) return true;
    if (type[b] == 1 && type[i] == 2) return true;
    return better_score;
}

std::unique_ptr<AbstractBranchingDecision> child(int64_t j, double x, double lower, double upper)
{
    return std::make_unique<BranchingDecisionVariable>(j, x, lower, upper);
}

/* The choice of a rule among f = floor(x_j) and c = ceil(x_j) when both lie
 * within the bounds, and the score of a branching value (smaller wins). */
struct ValueRule {
    const char *name;
    // Not called when a bound already forces the value.
    std::function<double(int32_t j, double f, double c)> choose;
    std::function<double(int32_t j, double v)> score;
};

BranchingDecisions branch_on_value(ZLV_context &ctx, const ValueRule &rule)
{
    int32_t best = -1;
    double best_value = 0.0;
    double best_score = 0.0;
    for (int32_t j = 0; j < ctx.app_n; j++) {
        if (!is_free(ctx, j)) continue;
        const double x = ctx.app_x[j];
        const double lo = ctx.app_xLoBnds[j];
        const double up = ctx.app_xUpBnds[j];
        const double f = std::floor(x);
        const double c = std::ceil(x);
        // Pulls a value just outside its bounds back in: with lo = 2 and x = 1.9999, f = 1 is too
        // low and c = 2 is taken. With x = 0.5, c = 1 is still below lo and the check that follows
        // throws.
        const double v = lo > f ? c : (c > up ? f : rule.choose(j, f, c));
        if (lo > v)
            throw std::logic_error("Branching value '" + fixed(v) + "' for variable '" + std::to_string(j) +
                                   "' is strictly lesser than its lower bound '" + fixed(lo) + "'.");
        if (v > up)
            throw std::logic_error("Branching value '" + fixed(v) + "' for variable '" + std::to_string(j) +
                                   "' is strictly greater than its upper bound '" + fixed(up) + "'.");
        const double score = rule.score(j, v);
        // The first candidate is taken whatever its score, even an infinite one; the test also
        // keeps replaces from indexing with -1.
        if (best < 0 || replaces(ctx, j, best, score < best_score)) {
            best = j;
            best_value = v;
            best_score = score;
        }
    }
    if (best < 0) throw std::logic_error(std::string("No variable found to branch on in ") + rule.name + " branching.");
    const double x = ctx.app_x[best];
    const double lo = ctx.app_xLoBnds[best];
    const double up = ctx.app_xUpBnds[best];
    const double v = best_value;
    BranchingDecisions children;
    // v is integral, so the children are disjoint and together hold each integer of the range:
    // bounds 0 to 5 with v = 2 give [0, 1], [3, 5] and [2, 2]. At a bound the empty side is left
    // out.
    if (lo <= v - 1) children.push_back(child(best, x, lo, v - 1));
    if (up >= v + 1) children.push_back(child(best, x, v + 1, up));
    children.push_back(child(best, x, v, v));
    return children;
}

} // namespace

BranchingDecisions most_fractional_branching(ZLV_context &ctx)
{
    const double tol = ctx.mip_integer_tol;
    int32_t best = -1;
    double best_frac = 0.0;
    for (int32_t j = 0; j < ctx.app_n; j++) {
        if (!is_free(ctx, j)) continue;
        const double frac = fractionality(ctx.app_x[j]);
        // Written as a negation so that NaN is skipped too.
        if (!(frac > tol)) continue;
        if (best < 0 || replaces(ctx, j, best, frac > best_frac)) {
            best = j;
            best_frac = frac;
        }
    }
    if (best < 0) throw std::logic_error("No variable found to branch on in most fractional branching.");
    const double x = ctx.app_x[best];
    const double lo = ctx.app_xLoBnds[best];
    const double up = ctx.app_xUpBnds[best];
    const double f = std::floor(x);
    const double c = std::ceil(x);
    const std::string head =
        "Error in Most Fractional branching; j_best: " + std::to_string(best) + "; kc->app_x[j_best]: " + fixed(x);
    // For x = 2.4 in [0, 5] the children are [0, 2] and [3, 5]. A floor below lo would give a down
    // child with crossed bounds.
    if (f < lo)
        throw std::logic_error(head + "; floor(kc->app_x[j_best]) = " + fixed(f) + " <  kc->app_xLoBnds[j_best] = " +
                               fixed(lo) + ".\n");
    BranchingDecisions children;
    children.push_back(child(best, x, lo, f));
    if (c > up)
        throw std::logic_error(head + "; ceil(kc->app_x[j_best]) = " + fixed(c) + " >  kc->app_xUpBnds[j_best] = " +
                               fixed(up) + ".\n");
    children.push_back(child(best, x, c, up));
    return children;
}

BranchingDecisions guided_branching(ZLV_context &ctx, const double *reference)
{
    const ValueRule rule{
        "guided",
        [&](int32_t j, double f, double c) {
            // Equal distances round up: x = 2.5 with reference 2.5 gives 3.
            return std::fabs(f - reference[j]) < std::fabs(c - reference[j]) ? f : c;
        },
        [&](int32_t j, double v) { return std::fabs(reference[j] - v); },
    };
    return branch_on_value(ctx, rule);
}

BranchingDecisions vectorlength_branching(ZLV_context &ctx)
{
    /* Jacobian entries per column. */
    std::vector<int64_t> entries(ctx.app_n > 0 ? static_cast<size_t>(ctx.app_n) : 0, 0);
    for (int64_t k = 0; k < ctx.app_nnzJ; k++) entries[ctx.app_jacIndexVars[k]]++;
    const double *g = ctx.app_objGrad;
    const int32_t goal = ctx.objGoal;
    const ValueRule rule{
        "vectorlength",
        [&](int32_t j, double f, double c) {
            if (goal == 0) return g[j] > 0 ? c : f;
            if (goal == 1) return g[j] < 0 ? c : f;
            return f;
        },
        [&](int32_t j, double v) {
            // The 1e-5 lets the column length decide when the objective change is zero: 1 entry
            // scores 5e-6, 9 entries 1e-6, and the longer column wins. The added 1 avoids dividing
            // by zero for a variable in no row.
            return ((v - ctx.app_x[j]) * g[j] + 1e-5) / static_cast<double>(entries[j] + 1);
        },
    };
    return branch_on_value(ctx, rule);
}

BranchingDecisions coefficient_branching(ZLV_context &ctx)
{
    const size_t n = ctx.app_n > 0 ? static_cast<size_t>(ctx.app_n) : 0;
    const size_t m = ctx.app_m > 0 ? static_cast<size_t>(ctx.app_m) : 0;
    std::vector<double> row_norm(m, 0.0);
    for (int64_t k = 0; k < ctx.app_nnzJ; k++) row_norm[ctx.app_jacIndexCons[k]] += ctx.app_jac[k] * ctx.app_jac[k];
    for (double &r : row_norm) r = std::sqrt(r);
    /* down_j weighs the rows that moving x_j down could violate, up_j those
     * that moving it up could. */
    std::vector<double> down(n, 0.0), up(n, 0.0);
    const double range = ctx.bndrange;
    for (int64_t k = 0; k < ctx.app_nnzJ; k++) {
        const int32_t r = ctx.app_jacIndexCons[k];
        const int32_t j = ctx.app_jacIndexVars[k];
        const double a = ctx.app_jac[k];
        // Dividing by the norm makes rows of different scale comparable: coefficients 3 and -4
        // have norm 5 and weigh 0.6 and 0.8. A zero norm would divide by zero, so the coefficient
        // is used as it is.
        const double w = row_norm[r] > 0 ? a / row_norm[r] : a;
        // A row bounded on both sides passes this test and the next, and adds the same weight to
        // down and up.
        if (ctx.app_cLoBnds[r] > -range) {
            if (a < 0) up[j] += std::fabs(w);
            else down[j] += w;
        }
        if (ctx.app_cUpBnds[r] < range) {
            if (a > 0) up[j] += w;
            else down[j] += std::fabs(w);
        }
    }
    const ValueRule rule{
        "coefficient",
        [&](int32_t j, double f, double c) { return down[j] > up[j] ? c : f; },
        [&](int32_t j, double) { return std::fmin(down[j], up[j]); },
    };
    return branch_on_value(ctx, rule);
}

BranchingDecisions line_search_branching(ZLV_context &ctx, const double *reference)
{
    const ValueRule rule{
        "line search",
        [&](int32_t j, double f, double c) {
            const double x = ctx.app_x[j];
            if (reference[j] > x) return f;
            if (x > reference[j]) return c;
            return std::round(x);
        },
        [&](int32_t j, double v) {
            const double x = ctx.app_x[j];
            // Moving from x = 2.5 away from reference 4 gives v = 2 and the score 0.5 / 1.5, about
            // 0.33. When x equals the reference the ratio has no divisor; infinity then ranks the
            // variable behind finite scores of equal priority and type.
            if (x != reference[j]) return std::fabs(v - x) / std::fabs(reference[j] - x);
            return std::numeric_limits<double>::infinity();
        },
    };
    return branch_on_value(ctx, rule);
}

} // namespace zelvio
