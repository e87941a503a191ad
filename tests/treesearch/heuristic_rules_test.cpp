/* heuristic_rules_test.cpp -- the numeric rules of the heuristic tasks:
 * the options of a sub-MIP child, the cutoff, the RENS and RINS
 * restrictions, the local-branching neighbourhood, the mutation draws
 * against the standard 64-bit Mersenne Twister, the pump's flips and
 * perturbations, and the multistart duplicate test. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "treesearch/heuristic_rules.h"
#include "treesearch/heuristic_tasks.h"
#include "zelvio_test_support.h"

namespace {

using namespace zelvio;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/* ---- Sub-MIP options ---------------------------------------------------------- */

struct OptionRow {
    const char *name;
    int id;
    int diving, rens, rins, lb, mutation; /* -99: unchanged */
};

constexpr int U = -99;
const OptionRow kOptionTable[] = {
    {"mip_branchrule", 2002, 6, 1, 1, 1, 1},
    {"mip_terminate", 2020, 2, U, U, U, U},
    {"mip_maxnodes", 2021, 0, 256, 256, 50, 256},
    {"mip_restart", 2050, 0, 0, 0, 0, 0},
    {"mip_clique", 2038, 0, 0, 0, 0, 0},
    {"mip_knapsack", 2016, 0, 0, 0, 0, 0},
    {"mip_mir", 2037, 0, 0, 0, 0, 0},
    {"mip_zerohalf", 2036, 0, 0, 0, 0, 0},
    {"mip_rounding", 2017, 0, U, U, U, U},
    {"mip_heuristic_feaspump", 2040, 0, 0, 0, 0, 0},
    {"mip_heuristic_mpec", 2041, 0, U, U, U, U},
    {"mip_heuristic_misqp", 2049, 0, 0, 0, 0, 0},
    {"mip_heuristic_diving", 2042, 0, U, U, U, U},
    {"mip_heuristic_lns", 2045, 0, 0, 0, 0, 0},
};

/* Each task's options as a child reads them back: the value of the table,
 * or the parent's value where the task leaves an option unchanged. */
TEST(HeuristicRules, SubMipOptionsAsAppliedToTheChild)
{
    const struct {
        SubMipKind kind;
        int64_t max_nodes;
        int OptionRow::*column;
    } tasks[] = {
        {SubMipKind::kDiving, 0, &OptionRow::diving},     {SubMipKind::kRens, 256, &OptionRow::rens},
        {SubMipKind::kRins, 256, &OptionRow::rins},       {SubMipKind::kLocalBranching, 50, &OptionRow::lb},
        {SubMipKind::kMutation, 256, &OptionRow::mutation},
    };
    /* Values the parent had, different from every value a task sets. */
    const std::vector<std::pair<int, int>> parent = {{2020, 1}, {2017, 4}, {2041, 1}, {2042, 31}, {2021, 7},
                                                     {2050, 1}, {2038, 1}, {2016, 1}, {2037, 2}, {2036, 1},
                                                     {2040, 1}, {2049, 1}, {2045, 3}, {2002, 2}};
    for (const auto &t : tasks) {
        zelvio_test::ZvInstance child({0.0, 0.0}, {1.0, 10.0}, {2, 1});
        for (const auto &p : parent) ASSERT_EQ(ZV_set_int_param(child.ctx, p.first, p.second), 0) << p.first;
        apply_sub_mip_options(child.ctx, t.kind, 6, t.max_nodes);
        for (const OptionRow &row : kOptionTable) {
            int expected = row.*(t.column);
            if (expected == U) {
                for (const auto &p : parent)
                    if (p.first == row.id) expected = p.second;
            }
            int value = -1;
            ASSERT_EQ(ZV_get_int_param(child.ctx, row.id, &value), 0) << row.name;
            EXPECT_EQ(value, expected) << row.name << " of task " << static_cast<int>(t.kind);
        }
    }
    /* The order of setting: diving ends with the branching rule, the others
     * start with it and end with the node limit. */
    const std::vector<OptionSetting> dive = sub_mip_options(SubMipKind::kDiving, 8, 0);
    ASSERT_EQ(dive.size(), 14u);
    EXPECT_EQ(dive.front().id, 2020);
    EXPECT_EQ(dive.back().id, 2002);
    EXPECT_EQ(dive.back().value, 8);
    const std::vector<OptionSetting> rens = sub_mip_options(SubMipKind::kRens, 1, 256);
    ASSERT_EQ(rens.size(), 10u);
    EXPECT_EQ(rens.front().id, 2002);
    EXPECT_EQ(rens.back().id, 2021);
}

TEST(HeuristicRules, CutoffFromTheBestSolution)
{
    const double r = 1e20;
    const struct {
        bool have_best;
        double best, current;
        int goal;
        bool set;
    } rows[] = {
        {false, 5.0, 1.7976931348623157e308, 0, false}, /* empty pool: no cutoff */
        {true, 5.0, 1.7976931348623157e308, 0, true},   /* none set yet (at or above objrange) */
        {true, 5.0, r, 1, true},                        /* exactly objrange counts as none */
        {true, 5.0, 8.0, 0, true},                      /* minimize, existing one worse */
        {true, 5.0, 3.0, 0, false},                     /* minimize, existing one better stays */
        {true, 5.0, 5.0, 0, false},                     /* equal: nothing new */
        {true, 5.0, 3.0, 1, true},                      /* maximize, existing one worse */
        {true, 5.0, 8.0, 1, false},                     /* maximize, existing one better stays */
    };
    for (const auto &row : rows) {
        double cutoff = -1.0;
        EXPECT_EQ(sub_mip_cutoff(row.have_best, row.best, row.current, r, row.goal, &cutoff), row.set)
            << row.best << " " << row.current << " goal " << row.goal;
        if (row.set) {
            EXPECT_EQ(cutoff, row.best);
        }
    }
}

/* ---- RENS and RINS ------------------------------------------------------------ */

TEST(HeuristicRules, RensBounds)
{
    const struct {
        double point, lb, ub, new_lb, new_ub;
    } rows[] = {
        {2.4, 0, 10, 2, 3}, {3.000000001, 0, 10, 3, 3}, {2.6, 0, 2, 2, 2}, {-1.5, -5, 5, -2, -1},
        {0.0, 0, 1, 0, 0},  {7.0, 0, 10, 7, 7},
    };
    for (const auto &row : rows) {
        double lb = row.lb, ub = row.ub;
        rens_bounds(row.point, 1e-8, lb, ub);
        EXPECT_EQ(lb, row.new_lb) << row.point;
        EXPECT_EQ(ub, row.new_ub) << row.point;
    }
}

TEST(HeuristicRules, RinsAgreement)
{
    const struct {
        double d, incumbent;
        bool agrees;
        double value;
    } rows[] = {
        {2.0, 2.4, true, 2.0},  /* both round to 2 */
        {1.7, 2.0, false, 0.0}, /* d not integral */
        {3.0, 1.0, false, 0.0}, /* roundings differ */
        {3.0, 2.5, true, 3.0},  /* 2.5 rounds away from zero */
        {-2.0, -2.5, false, 0.0},
        {kNaN, 1.0, false, 0.0},
    };
    for (const auto &row : rows) {
        double value = -7.0;
        EXPECT_EQ(rins_agrees(row.d, row.incumbent, 1e-8, &value), row.agrees) << row.d << " " << row.incumbent;
        if (row.agrees) {
            EXPECT_EQ(value, row.value);
        }
    }
}

/* ---- Local branching -------------------------------------------------------- */

TEST(HeuristicRules, LocalBranchingCoefficients)
{
    {
        /* Three binaries around (0, 1, 0): x0 - x1 + x2 in [0, 9]. */
        const int32_t types[] = {2, 2, 2};
        const double lb[] = {0, 0, 0}, ub[] = {1, 1, 1}, ref[] = {0, 1, 0};
        const LocalBranchingPlan plan = plan_local_branching(3, types, lb, ub, ref, 1e-8, true, 10);
        ASSERT_EQ(plan.entries.size(), 3u);
        EXPECT_EQ(plan.entries[0].kind, LocalBranchingEntry::kAtLower);
        EXPECT_EQ(plan.entries[1].kind, LocalBranchingEntry::kAtUpper);
        EXPECT_EQ(plan.entries[2].kind, LocalBranchingEntry::kAtLower);
        for (const LocalBranchingEntry &e : plan.entries) EXPECT_EQ(e.weight, 1.0);
        EXPECT_EQ(plan.lo, 0);
        EXPECT_EQ(plan.up, 9);
    }
    {
        /* General integers on [0, 10]: at 4 inside (weight 0.1, splits of 6
         * and 4), at 10 at the upper bound; a continuous variable and a fixed
         * general integer stay out. */
        const int32_t types[] = {1, 0, 1, 1};
        const double lb[] = {0, 0, 0, 3}, ub[] = {10, 5, 10, 3}, ref[] = {4, 2.5, 10, 3};
        const LocalBranchingPlan plan = plan_local_branching(4, types, lb, ub, ref, 1e-8, true, 10);
        ASSERT_EQ(plan.entries.size(), 2u);
        EXPECT_EQ(plan.entries[0].var, 0);
        EXPECT_EQ(plan.entries[0].kind, LocalBranchingEntry::kInside);
        EXPECT_DOUBLE_EQ(plan.entries[0].weight, 0.1);
        EXPECT_EQ(plan.entries[0].ub - plan.entries[0].value, 6.0);
        EXPECT_EQ(plan.entries[0].value - plan.entries[0].lb, 4.0);
        EXPECT_EQ(plan.entries[1].var, 2);
        EXPECT_EQ(plan.entries[1].kind, LocalBranchingEntry::kAtUpper);
        EXPECT_DOUBLE_EQ(plan.entries[1].weight, 0.1);
        EXPECT_EQ(plan.lo, 0);
        EXPECT_EQ(plan.up, 9);
        for (const LocalBranchingEntry &e : plan.entries) EXPECT_TRUE(std::isfinite(e.weight));
        /* Without the integers only binaries count: nothing here. */
        EXPECT_TRUE(plan_local_branching(4, types, lb, ub, ref, 1e-8, false, 10).entries.empty());
    }
}

/* The neighbourhood as the child holds it: one constraint in [lo, up], and
 * for a variable strictly inside two variables and a linking row fixed at
 * the reference value. */
TEST(HeuristicRules, LocalBranchingAppliedToAChild)
{
    zelvio_test::ZvInstance child({0.0, 0.0, 0.0}, {1.0, 10.0, 10.0}, {2, 1, 1});
    const int32_t types[] = {2, 1, 1};
    const double lb[] = {0, 0, 3}, ub[] = {1, 10, 3}, ref[] = {1, 4, 3};
    const LocalBranchingPlan plan = plan_local_branching(3, types, lb, ub, ref, 1e-8, true, 10);
    std::vector<double> start(ref, ref + 3);
    apply_local_branching(child.ctx, plan, start);
    int nv = 0, nc = 0;
    ASSERT_EQ(ZV_get_number_vars(child.ctx, &nv), 0);
    ASSERT_EQ(ZV_get_number_cons(child.ctx, &nc), 0);
    EXPECT_EQ(nv, 5);
    EXPECT_EQ(nc, 2);
    EXPECT_EQ(start, (std::vector<double>{1, 4, 3, 0, 0}));
    double v = 0;
    ZV_get_con_lobnd(child.ctx, 0, &v);
    EXPECT_EQ(v, 0.0);
    ZV_get_con_upbnd(child.ctx, 0, &v);
    EXPECT_EQ(v, 9.0);
    ZV_get_con_lobnd(child.ctx, 1, &v);
    EXPECT_EQ(v, 4.0);
    ZV_get_con_upbnd(child.ctx, 1, &v);
    EXPECT_EQ(v, 4.0);
    ZV_get_var_upbnd(child.ctx, 3, &v);
    EXPECT_EQ(v, 6.0);
    ZV_get_var_upbnd(child.ctx, 4, &v);
    EXPECT_EQ(v, 4.0);
    ZV_get_var_lobnd(child.ctx, 4, &v);
    EXPECT_EQ(v, 0.0);
}

/* ---- Mutation ------------------------------------------------------------------ */

TEST(HeuristicRules, MutationFixingsFollowTheStandardEngine)
{
    /* The engine is the standard one: its first output from the default seed
     * 5489 and its 10000th, as published with the generator. */
    std::mt19937_64 reference(5489);
    EXPECT_EQ(reference(), 14514284786278117030ULL);
    std::mt19937_64 tenth(5489);
    tenth.discard(9999);
    EXPECT_EQ(tenth(), 9981545732273789042ULL);

    /* Task position 7 as the seed: one draw per integer or binary variable,
     * none for continuous ones. A draw is 0 (fix) exactly when the output
     * lies below 2^63 - 1 (outputs of 2^64 - 2 and above, which would be
     * drawn again, do not occur in the first outputs of this seed). */
    const int32_t types[] = {2, 0, 1, 0, 2, 1, 1, 2, 0, 2};
    const std::vector<uint8_t> fixed = mutation_fixings(7, 10, types);
    std::mt19937_64 engine(7);
    const uint64_t half = (uint64_t{1} << 63) - 1;
    int draws = 0, fixes = 0;
    for (int j = 0; j < 10; ++j) {
        if (types[j] == 0) {
            EXPECT_EQ(fixed[j], 0) << j;
            continue;
        }
        const uint64_t r = engine();
        ASSERT_LT(r, ~uint64_t{0} - 1);
        EXPECT_EQ(fixed[j], r < half ? 1 : 0) << j;
        ++draws;
        fixes += fixed[j];
    }
    EXPECT_EQ(draws, 7);
    /* The same position gives the same fixings. */
    EXPECT_EQ(mutation_fixings(7, 10, types), fixed);
    EXPECT_GT(fixes, 0);
    EXPECT_LT(fixes, draws);
}

/* ---- Feasibility pump -------------------------------------------------------- */

TEST(HeuristicRules, PumpFlipPreference)
{
    const struct {
        const char *what;
        std::vector<int32_t> types;
        std::vector<double> r, x, lo, hi;
        int32_t choice;
    } rows[] = {
        {"integer 0.45 before binary 0.2: the binary", {1, 2}, {3, 0}, {2.55, 0.2}, {0, 0}, {10, 1}, 1},
        {"two binaries at equal distance: the lower index", {2, 2}, {1, 1}, {0.7, 0.7}, {0, 0}, {1, 1}, 0},
        {"larger distance wins among binaries", {2, 2}, {1, 0}, {0.6, 0.45}, {0, 0}, {1, 1}, 1},
        {"integers only: largest distance", {1, 1}, {2, 5}, {2.3, 5.4}, {0, 0}, {10, 10}, 1},
        {"fixed by its range: never", {2, 1}, {1, 4}, {0.6, 4.2}, {1, 0}, {1, 10}, 1},
        {"step outside the range: not movable", {1}, {10}, {10.4}, {0}, {10}, -1},
        {"rounding equal to the point: not movable", {2}, {1}, {1.0}, {0}, {1}, -1},
        {"continuous variables are never flipped", {0, 0}, {1, 2}, {0.5, 2.5}, {0, 0}, {5, 5}, -1},
    };
    for (const auto &row : rows) {
        const int32_t n = static_cast<int32_t>(row.types.size());
        EXPECT_EQ(pump_flip_choice(n, row.types.data(), row.r.data(), row.x.data(), row.lo.data(), row.hi.data()),
                  row.choice)
            << row.what;
    }
    EXPECT_EQ(pump_move(3.0, 2.55), 2.0);
    EXPECT_EQ(pump_move(0.0, 0.2), 1.0);
    double lo = 0, hi = 0;
    pump_integer_range(0.5, 7.5, 0.0, 10.0, 1e-8, lo, hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 8.0);
}

TEST(HeuristicRules, PumpCycleTestsAndPerturbation)
{
    const int32_t types[] = {2, 0, 1};
    /* Roundings agree on integer positions only; a NaN never agrees. */
    EXPECT_TRUE(pump_roundings_agree({1, 0.3, 4}, {1, 9.9, 4}, 3, types));
    EXPECT_FALSE(pump_roundings_agree({1, 0, 4}, {1, 0, 5}, 3, types));
    EXPECT_FALSE(pump_roundings_agree({kNaN, 0, 4}, {kNaN, 0, 4}, 3, types));
    EXPECT_TRUE(pump_roundings_agree({1, kNaN, 4}, {1, 0, 4}, 3, types));

    /* Perturbation draws only for movable variables, from the engine seeded
     * with 0 at the start of a run: u > 0.35 moves a variable at distance
     * 0.45, and a variable at distance 0.6 always moves. */
    const int32_t ptypes[] = {2, 1, 2, 2, 1};
    std::vector<double> r = {1, 3, 1, 0, 2};
    const double x[] = {0.55, 2.4, 1.0, 0.45, 2.0};
    const double lo[] = {0, 0, 0, 0, 0}, hi[] = {1, 10, 1, 1, 10};
    std::mt19937_64 engine(0);
    pump_perturb(engine, 5, ptypes, r, x, lo, hi);
    std::mt19937_64 check(0);
    const double u0 = std::ldexp(static_cast<double>(check() >> 11), -53);
    check(); /* variable 1's draw */
    const double u3 = std::ldexp(static_cast<double>(check() >> 11), -53);
    EXPECT_EQ(r[0], u0 > 0.35 ? 0.0 : 1.0);
    EXPECT_EQ(r[1], 2.0); /* distance 0.6: moves whatever the draw */
    EXPECT_EQ(r[2], 1.0); /* not movable: no draw */
    EXPECT_EQ(r[3], u3 > 0.35 ? 1.0 : 0.0);
    EXPECT_EQ(r[4], 2.0);
    /* Three draws were made (variables 0, 1 and 3). */
    std::mt19937_64 after(0);
    after.discard(3);
    EXPECT_EQ(engine(), after());
}

/* ---- Multistart -------------------------------------------------------------- */

TEST(HeuristicRules, MultistartDuplicateRemoval)
{
    auto result = [](double obj, std::vector<double> x) {
        MultiStartEvaluationResult r;
        r.objective = obj;
        r.x = std::move(x);
        return r;
    };
    const double tol = 1e-6;
    const struct {
        const char *what;
        std::vector<MultiStartEvaluationResult> results;
        std::vector<size_t> kept;
    } rows[] = {
        {"all equal: the first", {result(1, {1, 2}), result(1, {1, 2}), result(1, {1, 2})}, {0}},
        {"same point, objectives apart", {result(1, {1, 2}), result(1.1, {1, 2})}, {0, 1}},
        {"same objective, one coordinate apart", {result(1, {1, 2}), result(1, {1, 2.001})}, {0, 1}},
        {"within the tolerance", {result(1, {1, 2}), result(1 + 5e-7, {1 - 5e-7, 2})}, {0}},
        {"a NaN coordinate agrees", {result(1, {1, 2}), result(1, {kNaN, 2})}, {0}},
        {"a NaN objective agrees", {result(1, {1, 2}), result(kNaN, {1, 2})}, {0}},
        {"repeat of a later kept one", {result(1, {0, 0}), result(2, {5, 5}), result(2, {5, 5})}, {0, 1}},
        {"none", {}, {}},
    };
    for (const auto &row : rows) EXPECT_EQ(distinct_multistart_results(row.results, 2, tol), row.kept) << row.what;
}

TEST(HeuristicRules, DivingRulesTagsAndRecords)
{
    const struct {
        int32_t rule;
        const char *tag;
        int record;
    } rows[] = {{4, "FDIV", kHeurFractionalDiving}, {5, "VDIV", kHeurVectorLengthDiving},
                {6, "CDIV", kHeurCoefficientDiving}, {7, "GDIV", kHeurGuidedDiving},
                {8, "LDIV", kHeurLineSearchDiving},  {3, "", -1}};
    for (const auto &row : rows) {
        EXPECT_EQ(diving_tag_of_rule(row.rule), row.tag);
        EXPECT_EQ(diving_record_of_rule(row.rule), row.record);
    }
}

} // namespace
