/* mipDataTest.cpp -- start values, branching priorities and strategies of the mixed-integer solvers. */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "zvTableSupport.h"

namespace {

// Checks the setters that attach start values, branching priorities and strategies to the
// variables of a mixed-integer model. A table of shared misuse cases from commonRows() is run
// against the list form of each setter, and the tests after it pin what the table does not show:
// counters, skipped variables and partly applied lists. addIntegerVars() prepares the same four
// variables throughout, so index 3 is the continuous case and index 4 the first one out of range.
// Results are read straight from the context's arrays.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* Three integer variables and a fourth, continuous one. */
void addIntegerVars(ZLV_context *ctx)
{
    ASSERT_EQ(ZV_add_vars(ctx, 4, nullptr), 0);
    const int idx[3] = {0, 1, 2};
    // Types 1 and 2 both count as integer for these setters: variable 1, of type 2, accepts
    // priorities and strategies below. Variable 3 is left out and stays continuous.
    const int types[3] = {1, 2, 1};
    ASSERT_EQ(ZV_set_var_types(ctx, 3, idx, types), 0);
}

// Builds the expected messages from the setter's name and the name of its value parameter, the two
// parts that vary between setters. The bad index rows cover both ends of the range: 4 equals the
// variable count, and -3 is negative.
std::vector<ZvCaseRow> commonRows(const std::string &name, const std::string &valueParam)
{
    return {
        {ZV_CASE_NULL_INSTANCE, -516, "Fatal: " + name + "() passed NULL for zelvio context pointer.", false},
        {ZV_CASE_DEAD, -515, "", true},
        {ZV_CASE_BEFORE_ADD, -515, "ERROR: ZV_add_var*() must be called before " + name + "().", true},
        {ZV_CASE_NEGATIVE_COUNT, -526,
         "ERROR: The number of variables passed to " + name + "() must be non-negative.", true},
        {ZV_CASE_NULL_INDEX, -517, "ERROR: Parameter indexVars passed to " + name + "() is NULL.", true},
        {ZV_CASE_NULL_VALUES, -517, "ERROR: Parameter " + valueParam + " passed to " + name + "() is NULL.", true},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index 4 outside of range.", true, true, 2, 4},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index -3 outside of range.", true, true, 1, -3},
        {ZV_CASE_ACCEPTED, 0, "", false},
    };
}

} // namespace

TEST(ZvMipData, SettersFollowTheEntryRules)
{
    // The reader returns 0.0 while the array is still null, the same value as the last member, so
    // an untouched entry reads alike whether or not the array exists.
    const ZvArrayFunction<double> initial{
        "ZV_set_mip_var_primal_init_values", addIntegerVars, ZV_set_mip_var_primal_init_values,
        [](ZLV_context *ctx, int j) { return ctx->app_xInitial != nullptr ? ctx->app_xInitial[j] : 0.0; },
        {1.0, 0.0, 3.0}, kNaN, 0.0};
    std::vector<ZvCaseRow> rows = commonRows("ZV_set_mip_var_primal_init_values", "xInitVals");
    // An undefined value is a warning, not an error: the call still returns 0.
    rows.push_back({ZV_CASE_NONFINITE_AT_K, 0, "WARNING: Initial primal value x[2] is undefined.", false, true, 2});
    runZvCases(initial, rows);

    /* A priority below 1 is stored as "none", silently. */
    const ZvArrayFunction<int> priorities{
        "ZV_set_mip_branching_priorities", addIntegerVars, ZV_set_mip_branching_priorities,
        [](ZLV_context *ctx, int j) { return ctx->branchPriorities != nullptr ? ctx->branchPriorities[j] : 0; },
        {3, 1, 9}, -4, 0};
    rows = commonRows("ZV_set_mip_branching_priorities", "xPriorities");
    rows.push_back({ZV_CASE_NONFINITE_AT_K, 0, "", false, true, 2});
    runZvCases(priorities, rows);

    // Untouched entries read as -1 here, because 0 is a value that can be stored. No row for a bad
    // value is added, since any strategy value is accepted.
    const ZvArrayFunction<int> strategies{
        "ZV_set_mip_intvar_strategies", addIntegerVars, ZV_set_mip_intvar_strategies,
        [](ZLV_context *ctx, int j) { return ctx->mipIntStrategies != nullptr ? ctx->mipIntStrategies[j] : -1; },
        {1, 2, 0}, 0, -1};
    runZvCases(strategies, commonRows("ZV_set_mip_intvar_strategies", "xStrategies"));
}

TEST(ZvMipData, PrioritiesCountOnlyIntegerVariablesWithAPriority)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addIntegerVars(ctx);
    const int idx[4] = {0, 1, 2, 3};
    const int prio[4] = {0, -1, 4, 6}; /* variable 3 is continuous */
    ASSERT_EQ(ZV_set_mip_branching_priorities(ctx, 4, idx, prio), 0);
    // Of the four entries only variable 2 counts: 0 and -1 are not priorities, and the 6 belongs
    // to the continuous variable, which is skipped without a message.
    EXPECT_EQ(ctx->numBranchPriorities, 1);
    EXPECT_EQ(ctx->branchPriorities[2], 4);
    EXPECT_EQ(ctx->branchPriorities[3], 0);
    EXPECT_EQ(inst.out.text, "");

    /* The same variable twice: the last value stays and both count. */
    ASSERT_EQ(ZV_set_mip_branching_priority(ctx, 1, 3), 0);
    ASSERT_EQ(ZV_set_mip_branching_priority(ctx, 1, 5), 0);
    EXPECT_EQ(ctx->branchPriorities[1], 5);
    // One from the list call plus two for variable 1, so the counter records accepted calls, not
    // distinct variables.
    EXPECT_EQ(ctx->numBranchPriorities, 3);

    /* A later non-positive priority clears the entry but not the count. */
    ASSERT_EQ(ZV_set_mip_branching_priority(ctx, 1, 0), 0);
    EXPECT_EQ(ctx->branchPriorities[1], 0);
    // Variable 2 alone still has a priority, yet the count is 3. It must not be taken as the
    // number of nonzero entries.
    EXPECT_EQ(ctx->numBranchPriorities, 3);
}

TEST(ZvMipData, StrategiesSkipContinuousVariablesAndCountRelaxAndMpec)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addIntegerVars(ctx);
    const int strat[4] = {1, 2, 7, 2};
    ASSERT_EQ(ZV_set_mip_intvar_strategies_all(ctx, strat), 0);
    // The warning names the list setter although the _all form was called.
    EXPECT_EQ(inst.out.text,
              "WARNING: Variable index 3 passed to ZV_set_mip_intvar_strategies() does not\n"
              "         correspond to an integer variable, ignoring.\n");
    EXPECT_EQ(ctx->mipIntStrategies[0], 1);
    EXPECT_EQ(ctx->mipIntStrategies[1], 2);
    EXPECT_EQ(ctx->mipIntStrategies[2], 7) << "any value is stored, only 1 and 2 are counted";
    EXPECT_EQ(ctx->mipIntStrategies[3], -1);
    // The strategies 1, 2, 7, 2 give one of each kind: 7 belongs to neither counter, and the last
    // 2 was dropped with its continuous variable.
    EXPECT_EQ(ctx->numIntStrategyRelax, 1);
    EXPECT_EQ(ctx->numIntStrategyMpec, 1);
    EXPECT_EQ(ctx->dead, 0);

    /* Whether a variable is integer is decided at the time of the call. */
    ASSERT_EQ(ZV_set_var_type(ctx, 3, 1), 0);
    // Variable 3 was refused above; after its type changes the same setter stores the value and
    // raises the counter from 1 to 2.
    ASSERT_EQ(ZV_set_mip_intvar_strategy(ctx, 3, 1), 0);
    EXPECT_EQ(ctx->mipIntStrategies[3], 1);
    EXPECT_EQ(ctx->numIntStrategyRelax, 2);
}

TEST(ZvMipData, UndefinedInitialValueLeavesTheEntryAsItWas)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addIntegerVars(ctx);
    ASSERT_EQ(ZV_set_mip_var_primal_init_value(ctx, 0, kNaN), 0);
    // The array exists after this call even though its single value was rejected, and the entry
    // holds 0.0.
    EXPECT_EQ(ctx->app_xInitial[0], 0.0);
    ASSERT_EQ(ZV_set_mip_var_primal_init_value(ctx, 0, 2.0), 0);
    // Storing 2.0 first is what tells an entry left alone from one reset to 0.0. Infinity is
    // treated like NaN.
    ASSERT_EQ(ZV_set_mip_var_primal_init_value(ctx, 0, -std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(ctx->app_xInitial[0], 2.0);
    /* The start point of the continuous solve is a different array. */
    EXPECT_EQ(ctx->app_x[0], 0.0);
    // The flag is 1 even after an accepted start value, so these setters do not mark the
    // continuous start point as given.
    EXPECT_EQ(ctx->noXInit, 1);
}

// The list is applied in order and is not checked beforehand: 5 and 6 are stored and counted,
// index 4 stops the call, and the 8 for variable 2 is not reached.
TEST(ZvMipData, BadIndexAtPositionTwoOfFourKeepsTheFirstTwo)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addIntegerVars(ctx);
    const int idx[4] = {0, 1, 4, 2};
    const int prio[4] = {5, 6, 7, 8};
    EXPECT_EQ(ZV_set_mip_branching_priorities(ctx, 4, idx, prio), -528);
    EXPECT_EQ(inst.out.text,
              "ERROR: Variable index 4 outside of range.\n"
              "       The index should be less than 4 and non-negative.\n");
    EXPECT_EQ(ctx->branchPriorities[0], 5);
    EXPECT_EQ(ctx->branchPriorities[1], 6);
    EXPECT_EQ(ctx->branchPriorities[2], 0);
    EXPECT_EQ(ctx->numBranchPriorities, 2);
    EXPECT_EQ(ctx->dead, 1);
    // Variable 2 and priority 1 are valid; the call is refused because the failed one left the
    // instance dead.
    EXPECT_EQ(ZV_set_mip_branching_priority(ctx, 2, 1), -515);
}

TEST(ZvMipData, AllowedAfterASolve)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addIntegerVars(ctx);
    // Set by hand once the variables are in, in place of a real solve. The same state makes
    // ZV_load_lp() fail and kill the instance, while these three setters accept it.
    ctx->modelState = -1;
    EXPECT_EQ(ZV_set_mip_branching_priority(ctx, 0, 2), 0);
    EXPECT_EQ(ZV_set_mip_intvar_strategy(ctx, 0, 2), 0);
    EXPECT_EQ(ZV_set_mip_var_primal_init_value(ctx, 0, 1.0), 0);
    EXPECT_EQ(ctx->dead, 0);
}
