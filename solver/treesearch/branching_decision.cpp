/* branching_decision.cpp -- applying and printing branching decisions. */
#include "treesearch/branching_decision.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "api/zelvio.h"

namespace zelvio {
namespace {

/* A double as printf's "%f" writes it. */
std::string fixed(double v)
{
    // The longest "%f" text of a finite double is about 317 characters (sign, 309 digits, point,
    // six decimals), so 512 bytes hold any value without truncation.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", v);
    return buffer;
}

// The comparison is negated so that an infinite bound passes: inf - inf is NaN, and NaN > tol is
// false. With tol 1e-6, 2.9999999 passes and 2.5 does not.
bool is_integral(double v, double tol) { return !(std::fabs(v - std::round(v)) > tol); }

} // namespace

// Every check comes before the first setter call, so a decision rejected by a check leaves ctx
// unchanged. A decision may only tighten the variable's range, and must tighten at least one side.
void BranchingDecisionVariable::apply(ZLV_context &ctx) const
{
    const int64_t j = variable_;
    const double lo = lower_;
    const double up = upper_;
    const std::string var = std::to_string(j);
    // Must stay ahead of the bound reads below, which index the arrays with j.
    if (j < 0 || j >= ctx.app_n)
        throw std::out_of_range("Variable index '" + var + "' of a branching decision is outside [0, " +
                                std::to_string(ctx.app_n) + ").");
    const double tol = ctx.mip_integer_tol;
    if (!is_integral(lo, tol))
        throw std::logic_error("New lower bound '" + fixed(lo) + "' of variable '" + var + "' is not an integer.");
    if (!is_integral(up, tol))
        throw std::logic_error("New upper bound '" + fixed(up) + "' of variable '" + var + "' is not an integer.");
    const double x_lo = ctx.app_xLoBnds[j];
    const double x_up = ctx.app_xUpBnds[j];
    // Either tight array may be null; each is then left out of the checks on its side.
    const double *lo_tight = ctx.app_xLoTight;
    const double *up_tight = ctx.app_xUpTight;
    if (lo < x_lo)
        throw std::logic_error("New lower bound '" + fixed(lo) + "' of variable '" + var +
                               "' is strictly lesser than current xLoBnd " + fixed(x_lo) + ".");
    if (lo_tight != nullptr && lo < lo_tight[j])
        throw std::logic_error("New lower bound '" + fixed(lo) + "' of variable '" + var +
                               "' is strictly lesser than current xLoTight " + fixed(lo_tight[j]) + ".");
    if (up > x_up)
        throw std::logic_error("New upper bound '" + fixed(up) + "' of variable '" + var +
                               "' is strictly greater than current xUpBnd " + fixed(x_up) + ".");
    if (up_tight != nullptr && up > up_tight[j])
        throw std::logic_error("New upper bound '" + fixed(up) + "' of variable '" + var +
                               "' is strictly greater than current xUpTight " + fixed(up_tight[j]) + ".");
    // Looser bounds have already thrown, so this holds only when both sides equal the current
    // ones. With bounds [0, 5] and no tight arrays, [0, 5] is useless while [0, 4] is not.
    const bool useless = lo <= x_lo && (lo_tight == nullptr || lo <= lo_tight[j]) && up >= x_up &&
                         (up_tight == nullptr || up >= up_tight[j]);
    if (useless) {
        std::string text = "Useless branching decision on variable '" + var + "'. Bnds '[" + fixed(x_lo) + ", " +
                           fixed(x_up);
        // Each piece closes the bracket opened by the one before, so the text stays balanced when
        // the tight part is left out.
        if (lo_tight != nullptr && up_tight != nullptr)
            text += "]'. Tight '[" + fixed(lo_tight[j]) + ", " + fixed(up_tight[j]);
        text += "]'. New bounds '[" + fixed(lo) + ", " + fixed(up) + "]'.";
        throw std::logic_error(text);
    }
    if (ZV_set_var_lobnd(&ctx, static_cast<int>(j), lo) != 0)
        throw std::runtime_error("Failed to apply variable branching decision (ZV_set_var_lobnd)");
    if (ZV_set_var_upbnd(&ctx, static_cast<int>(j), up) != 0)
        throw std::runtime_error("Failed to apply variable branching decision (ZV_set_var_upbnd)");
}

std::string BranchingDecisionVariable::to_string() const
{
    std::ostringstream out;
    out << "(" << variable_ << "," << lower_ << "," << upper_ << ")";
    return out.str();
}

// Applies in list order; an exception ends the loop with the earlier decisions already in ctx.
void BranchingDecisionVariables::apply(ZLV_context &ctx) const
{
    for (const BranchingDecisionVariable &d : decisions_) d.apply(ctx);
}

// Two decisions give "((3,0,1)(5,2,2))", an empty list "()".
std::string BranchingDecisionVariables::to_string() const
{
    std::string text = "(";
    for (const BranchingDecisionVariable &d : decisions_) text += d.to_string();
    return text + ")";
}

// Fixes only the upper bounds at 0 and leaves the lower ones alone. Indices go to the setter
// without a range check here, so they must already be valid.
void BranchingDecisionGub::apply(ZLV_context &ctx) const
{
    for (int64_t j : variables_)
        if (ZV_set_var_upbnd(&ctx, static_cast<int32_t>(j), 0.0) != 0)
            throw std::runtime_error("Failed to apply GUB branching decision (ZV_set_var_upbnd)");
}

std::string BranchingDecisionGub::to_string() const { return "()"; }

} // namespace zelvio
