/* rounding.h -- the rounding rules: from a point of a node sub-problem to a
 * candidate whose integer and binary variables carry integer values.
 *
 * Every rule reads the problem data of the context it is given and returns
 * a new vector of app_n values; it changes nothing in the context apart from
 * the evaluation counters that the constraint-based completion advances.
 *
 * Bounds are used as integer bounds L = floor(lb + tol), U = ceil(ub - tol)
 * (tol = mip_integer_tol): a fractional bound is rounded outward, one within
 * tol of an integer counts as that integer. round() halves away from zero.
 *
 * The composite rules (6 to 14) start by snapping: continuous variables keep
 * their value, an integral variable outside its integer bounds moves one unit
 * toward them, the others stay open for the following steps. A variable
 * still open at the end gets 0. */
#ifndef TREESEARCH_ROUNDING_H
#define TREESEARCH_ROUNDING_H

#include <cstdint>
#include <string>
#include <vector>

#include "context/zlvContext.h"

namespace zelvio {

enum RoundingRule : int32_t {
    kRoundTrivialZero = 0,
    kRoundTrivialOne = 1,
    kRoundTrivialLower = 2,
    kRoundTrivialUpper = 3,
    kRoundDown = 4,
    kRoundUp = 5,
    kRoundNearest = 6,
    kRoundConstraintBased = 7,
    kRoundLineSearch = 8,
    kRoundPrdg = 9,  /* a tag without a rule */
    kRoundGrdg = 10, /* a tag without a rule */
    kRoundPseudoRandom = 11,
    kRoundFixThenConstraintBased = 12,
    kRoundFixThenPseudoRandom = 13,
    kRoundLineFixConstraint = 14
};

/* The four-letter tag stored with a rounded solution; "" for a code outside
 * 0 to 14. */
std::string rounding_rule_tag(int32_t rule);

/* The working record of the composite rules. */
struct RoundingState {
    explicit RoundingState(int32_t n);
    std::vector<double> values;
    std::vector<uint8_t> fixed; /* 1 once the variable has its value */
};

std::vector<double> round_trivial_zero(const ZLV_context &ctx);
std::vector<double> round_trivial_one(const ZLV_context &ctx);
std::vector<double> round_trivial_lower(const ZLV_context &ctx);
std::vector<double> round_trivial_upper(const ZLV_context &ctx);
std::vector<double> round_down(const ZLV_context &ctx, const double *x);
std::vector<double> round_up(const ZLV_context &ctx, const double *x);
std::vector<double> round_nearest(const ZLV_context &ctx, const double *x);
std::vector<double> round_constraint_based(ZLV_context &ctx, const double *x);
std::vector<double> round_line_search(const ZLV_context &ctx, const double *x, const double *r);
std::vector<double> round_pseudo_random(const ZLV_context &ctx, const double *x);
std::vector<double> round_fix_then_constraint_based(ZLV_context &ctx, const double *x);
std::vector<double> round_fix_then_pseudo_random(const ZLV_context &ctx, const double *x);
std::vector<double> round_line_fix_constraint(ZLV_context &ctx, const double *x, const double *r);

/* The steps of the composite rules; each gives values to open variables
 * only. */
void snap_to_integer_bounds(const ZLV_context &ctx, const double *x, RoundingState &state);
void fix_near_integers(const ZLV_context &ctx, const double *x, RoundingState &state, double threshold);
void round_open_line_search(const ZLV_context &ctx, const double *x, const double *r, RoundingState &state,
                            double threshold);
void round_open_pseudo_random(const ZLV_context &ctx, const double *x, RoundingState &state);
/* Evaluates the functions and first derivatives at x; 0, or the failure
 * code of the evaluation, in which case the open variables stay open. */
int round_open_by_constraints(ZLV_context &ctx, const double *x, RoundingState &state);

} // namespace zelvio

#endif /* TREESEARCH_ROUNDING_H */
