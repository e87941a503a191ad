/* variablesTest.cpp -- adding variables, their setters and getters. */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "zvTableSupport.h"

namespace {

// This is the largest finite double. The model stores it, negated for a lower bound, where a
// variable has no bound. The tests compare it with EXPECT_EQ, so the constant must match the
// stored value bit for bit. It differs from kInf, which the bound setters refuse.
constexpr double kBig = 1.7976931348623157e308;
// NaN compares unequal to everything, itself included. A reader can therefore return it to make an
// equality check fail, as the dual start value reader below does.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The function is void because ASSERT_EQ leaves the enclosing function by a plain return. A failed
// assertion thus ends just this helper and not the calling test, which goes on with an instance
// that lacks its three variables.
void addThree(ZLV_context *ctx)
{
    int idx[3];
    ASSERT_EQ(ZV_add_vars(ctx, 3, idx), 0);
}

/* The rows every variable setter shares: instance, call order, count,
 * arrays and indices. */
std::vector<ZvCaseRow> commonSetterRows(const std::string &name, const std::string &valueParam)
{
    // Row positions matter: the scaling test overwrites the NULL-values row as rows[5], counted
    // from 0, so a row inserted before it would make that test replace the wrong one. The two bad
    // indices, -1 and 3, lie just outside the range 0 to 2 that addThree creates.
    return {
        {ZV_CASE_NULL_INSTANCE, -516, "Fatal: " + name + "() passed NULL for zelvio context pointer.", false},
        {ZV_CASE_DEAD, -515, "", true},
        {ZV_CASE_BEFORE_ADD, -515, "ERROR: ZV_add_var*() must be called before " + name + "().", true},
        {ZV_CASE_NEGATIVE_COUNT, -526,
         "ERROR: The number of variables passed to " + name + "() must be non-negative.", true},
        {ZV_CASE_NULL_INDEX, -517, "ERROR: Parameter indexVars passed to " + name + "() is NULL.", true},
        {ZV_CASE_NULL_VALUES, -517, "ERROR: Parameter " + valueParam + " passed to " + name + "() is NULL.", true},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index -1 outside of range.", true, true, 2, -1},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index 3 outside of range.", true, true, 1, 3},
        {ZV_CASE_ACCEPTED, 0, "", false},
    };
}

// The rows come in by value, so the caller's table is not changed. The extra row goes at the end,
// which leaves the positions of the shared rows as they were.
std::vector<ZvCaseRow> with(std::vector<ZvCaseRow> rows, const ZvCaseRow &extra)
{
    rows.push_back(extra);
    return rows;
}

// Optional arrays of the context stay NULL until something creates them, and the fallback states
// what a missing array means for the variable. Just the pointer is tested; j must already be in
// range.
template <class T>
T readOr(const T *array, int j, T fallback)
{
    return array != nullptr ? array[j] : fallback;
}

} // namespace

/* ---- Entry rules of every setter family, as a table -------------------------------- */

TEST(ZvVariableSetters, BoundSettersFollowTheEntryRules)
{
    // The last two values are the bad input that the NONFINITE row places in the array and the
    // value the reader gives for a variable nobody has set. For a lower bound that untouched value
    // is -kBig.
    const ZvArrayFunction<double> lobnds{
        "ZV_set_var_lobnds", addThree, ZV_set_var_lobnds,
        [](ZLV_context *ctx, int j) { return ctx->app_xLoBnds[j]; }, {1.0, -2.0, 3.5}, kNaN, -kBig};
    runZvCases(lobnds, with(commonSetterRows("ZV_set_var_lobnds", "xLoBnds"),
                            {ZV_CASE_NONFINITE_AT_K, -514,
                             "ERROR: The lower bound specified for variable index 2 is undefined.", true, true, 2}));

    // The three bound setters use different undefined values on purpose: NaN for the lower bound,
    // positive infinity here and negative infinity for the fixed bound. Together they show that
    // "undefined" covers more than NaN.
    const ZvArrayFunction<double> upbnds{
        "ZV_set_var_upbnds", addThree, ZV_set_var_upbnds,
        [](ZLV_context *ctx, int j) { return ctx->app_xUpBnds[j]; }, {1.0, -2.0, 3.5}, kInf, kBig};
    runZvCases(upbnds, with(commonSetterRows("ZV_set_var_upbnds", "xUpBnds"),
                            {ZV_CASE_NONFINITE_AT_K, -514,
                             "ERROR: The upper bound specified for variable index 1 is undefined.", true, true, 1}));

    /* Both bounds move; the lower one is read here, the upper one below. */
    const ZvArrayFunction<double> fxbnds{
        "ZV_set_var_fxbnds", addThree, ZV_set_var_fxbnds,
        [](ZLV_context *ctx, int j) { return ctx->app_xUpBnds[j] == ctx->app_xLoBnds[j] ? ctx->app_xLoBnds[j] : -7.0; },
        {4.0, 5.0, 6.0}, -kInf, -7.0};
    // An untouched variable has the bounds -kBig and kBig, which differ, so the reader gives -7.0.
    // It would also give -7.0 if the setter moved one bound and left the other, because 4.0 would
    // then be compared with kBig or -kBig, and the accepted row would fail.
    runZvCases(fxbnds, {{ZV_CASE_NULL_VALUES, -517, "ERROR: Parameter xFxBnds passed to ZV_set_var_fxbnds() is NULL.", true},
                        {ZV_CASE_ACCEPTED, 0, "", false}});
    ZvTestInstance inst;
    addThree(inst.ctx);
    const int idx[3] = {0, 1, 2};
    // The undefined value stands last, so variables 0 and 1 are handled before the refusal. The
    // checks below show that the setter works in order and does not roll back: variable 1 keeps
    // 5.0 in both bounds, while variable 2 still has its defaults.
    const double fx[3] = {4.0, 5.0, -kInf};
    EXPECT_EQ(ZV_set_var_fxbnds(inst.ctx, 3, idx, fx), -514);
    EXPECT_EQ(inst.firstLine(), "ERROR: The fixed bound specified for variable index 2 is undefined.");
    EXPECT_EQ(inst.ctx->app_xLoBnds[1], 5.0);
    EXPECT_EQ(inst.ctx->app_xUpBnds[1], 5.0);
    EXPECT_EQ(inst.ctx->app_xLoBnds[2], -kBig);
    EXPECT_EQ(inst.ctx->app_xUpBnds[2], kBig);
}

TEST(ZvVariableSetters, TypeAndPropertySettersFollowTheEntryRules)
{
    /* A bad type is refused like an undefined bound. */
    const ZvArrayFunction<int> types{
        "ZV_set_var_types", addThree, ZV_set_var_types,
        [](ZLV_context *ctx, int j) { return ctx->app_xType[j]; }, {1, 2, 1}, 3, 0};
    // The NONFINITE row serves for any bad value, not just for doubles. Types 0, 1 and 2 are
    // accepted elsewhere in these tests, so 3 is the first value past the range.
    runZvCases(types, with(commonSetterRows("ZV_set_var_types", "xTypes"),
                           {ZV_CASE_NONFINITE_AT_K, -527, "ERROR: Bad value 3 for variable type (x[2]).", true, true, 2}));

    /* A bad property is replaced by 0 with a message: no refusal. */
    const ZvArrayFunction<int> properties{
        "ZV_set_var_properties", addThree, ZV_set_var_properties,
        [](ZLV_context *ctx, int j) { return readOr(ctx->linearVars, j, 0); }, {1, 0, 1}, 5, 0};
    // The expected code is 0 although the message starts with ERROR. A caller that looks at the
    // return code alone does not learn that its value 5 was replaced.
    runZvCases(properties,
               with(commonSetterRows("ZV_set_var_properties", "varProperties"),
                    {ZV_CASE_NONFINITE_AT_K, 0, "ERROR: A bad varProperties value was specified for variable 2.", false,
                     true, 2}));

    const ZvArrayFunction<int> honor{
        "ZV_set_var_honorbnds", addThree, ZV_set_var_honorbnds,
        [](ZLV_context *ctx, int j) { return readOr(ctx->honorBnds, j, 0); }, {1, 2, 1}, -1, 0};
    // The setter treats -1 as it treats a bad property: the call returns 0 and the instance stays
    // alive. The reader goes through readOr because honorBnds may not exist before the first call.
    runZvCases(honor, with(commonSetterRows("ZV_set_var_honorbnds", "honorBnds"),
                           {ZV_CASE_NONFINITE_AT_K, 0,
                            "ERROR: A bad honorbnds value was specified for honorBnds[2] corresponding to variable 2.",
                            false, true, 2}));
}

TEST(ZvVariableSetters, StartValueToleranceAndScalingSettersFollowTheEntryRules)
{
    /* An undefined start value is skipped with a warning; the call succeeds. */
    const ZvArrayFunction<double> primal{
        "ZV_set_var_primal_init_values", addThree, ZV_set_var_primal_init_values,
        [](ZLV_context *ctx, int j) { return ctx->app_xInitFlags[j] ? ctx->app_x[j] : -99.0; }, {1.5, 0.0, -3.0},
        kNaN, -99.0};
    // The value alone cannot show whether a start value was given, since an untouched app_x entry
    // is 0.0 and 0.0 is also one of the valid inputs here. The reader therefore asks
    // app_xInitFlags first and returns -99.0 when the flag is clear.
    runZvCases(primal, with(commonSetterRows("ZV_set_var_primal_init_values", "xInitVals"),
                            {ZV_CASE_NONFINITE_AT_K, 0, "WARNING: Initial primal value x[2] is undefined.", false, true, 2}));

    const ZvArrayFunction<double> dual{
        "ZV_set_var_dual_init_values", addThree, ZV_set_var_dual_init_values,
        [](ZLV_context *ctx, int j) {
            // A dual start value is kept twice: in app_xLambdaInit[j], and in app_lambda behind
            // the app_m constraint multipliers. If the two copies differ, the reader returns NaN,
            // which matches no expected value, so a setter that updates just one of them fails the
            // table.
            return ctx->app_lambda[ctx->app_m + j] == ctx->app_xLambdaInit[j] ? ctx->app_xLambdaInit[j] : kNaN;
        },
        {2.0, -1.0, 0.5}, kInf, 0.0};
    runZvCases(dual, with(commonSetterRows("ZV_set_var_dual_init_values", "lambdaInitVals"),
                          {ZV_CASE_NONFINITE_AT_K, 0,
                           "WARNING: Initial dual value corresponding to variable x[2] is undefined.", false, true, 2}));

    const ZvArrayFunction<double> feastols{
        "ZV_set_var_feastols", addThree, ZV_set_var_feastols,
        [](ZLV_context *ctx, int j) { return readOr(ctx->app_xFeasTols, j, 0.0); }, {1e-3, 1e-6, 2.0}, 0.0, 0.0};
    // No NONFINITE row is added, so this table sets no rule for a bad tolerance. The final 0.0 is
    // what a variable without its own tolerance reads as, whether the array is missing or has just
    // been grown.
    runZvCases(feastols, commonSetterRows("ZV_set_var_feastols", "xFeasTols"));

    /* Factors only; a non-positive factor becomes 1.0 with a warning. */
    const ZvArrayFunction<double> factors{
        "ZV_set_var_scalings", addThree,
        [](ZLV_context *ctx, int n, const int *i, const double *v) { return ZV_set_var_scalings(ctx, n, i, v, nullptr); },
        [](ZLV_context *ctx, int j) { return readOr(ctx->xScaleFactors, j, 1.0); }, {2.0, 0.5, 8.0}, -2.0, 1.0};
    // The table is kept in a variable because one shared row has to be changed, which with()
    // cannot do. The setter takes two value arrays and accepts either one as NULL. As the wrapper
    // passes NULL centres, NULL values here mean that both are missing, and that case has its own
    // message.
    std::vector<ZvCaseRow> rows = commonSetterRows("ZV_set_var_scalings", "xScaleFactors");
    rows[5] = {ZV_CASE_NULL_VALUES, -517,
               "ERROR: Both parameters xScaleFactors and xScaleCenters passed to ZV_set_var_scalings() are NULL.", true};
    rows.push_back({ZV_CASE_NONFINITE_AT_K, 0, "WARNING: xScaleFactors[2] corresponding to variable 2", false, true, 2});
    runZvCases(factors, rows);
}

TEST(ZvVariableSetters, NameSetterFollowsTheEntryRules)
{
    const ZvArrayFunction<std::string> names{
        "ZV_set_var_names", addThree,
        [](ZLV_context *ctx, int n, const int *i, const std::string *v) {
            std::vector<const char *> p;
            // A negative count must not drive the loop, so it is treated as zero. The vector is
            // then empty and data() may return NULL, which means the negative-count row depends on
            // the setter checking the count before the array pointer.
            if (v != nullptr)
                for (int k = 0; k < (n > 0 ? n : 0); ++k) p.push_back(v[k].c_str());
            return ZV_set_var_names(ctx, n, i, v != nullptr ? p.data() : nullptr);
        },
        [](ZLV_context *ctx, int j) {
            // Two levels can be NULL: the whole array before any name is set, and a single entry
            // for a variable without a name. Both must be tested before a std::string is built,
            // because building one from a NULL pointer is undefined.
            return std::string(ctx->varNames != nullptr && ctx->varNames[j] != nullptr ? ctx->varNames[j] : "");
        },
        {"alpha", "b", "gamma_long_name"}, "", ""};
    runZvCases(names, commonSetterRows("ZV_set_var_names", "xNames"));
}

/* ---- Adding variables ------------------------------------------------------------------ */

TEST(ZvAddVars, WritesConsecutiveIndicesAndDefaults)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    // The arrays start at -1, which is no valid index, so an entry that the call fails to write
    // shows up in the checks.
    int idx[3] = {-1, -1, -1};
    ASSERT_EQ(ZV_add_vars(ctx, 3, idx), 0);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(idx[2], 2);
    int more[2] = {-1, -1};
    ASSERT_EQ(ZV_add_vars(ctx, 2, more), 0);
    EXPECT_EQ(more[0], 3);
    EXPECT_EQ(more[1], 4);
    int single = -1;
    ASSERT_EQ(ZV_add_var(ctx, &single), 0);
    EXPECT_EQ(single, 5);
    // The index array is optional. This call still adds a variable, which makes the total 3 + 2 +
    // 1 + 1 = 7.
    ASSERT_EQ(ZV_add_vars(ctx, 1, nullptr), 0);

    int n = 0;
    ASSERT_EQ(ZV_get_number_vars(ctx, &n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(ctx->model->numVars, 7);
    // The buffers start with values that differ from the expected defaults, so a getter that
    // returns 0 without writing anything is noticed.
    std::vector<double> lo(7, 0.0), up(7, 0.0);
    std::vector<int> types(7, -1);
    ASSERT_EQ(ZV_get_var_lobnds_all(ctx, lo.data()), 0);
    ASSERT_EQ(ZV_get_var_upbnds_all(ctx, up.data()), 0);
    ASSERT_EQ(ZV_get_var_types_all(ctx, types.data()), 0);
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(lo[j], -kBig);
        EXPECT_EQ(up[j], kBig);
        EXPECT_EQ(types[j], 0);
        EXPECT_EQ(ctx->app_x[j], 0.0);
        EXPECT_EQ(ctx->app_xInitFlags[j], 0);
        EXPECT_EQ(ctx->app_xLambdaInit[j], 0.0);
    }
    // The flag stays 1 as long as no variable has a start value. The zeros in app_x are filler and
    // do not count as a starting point.
    EXPECT_EQ(ctx->noXInit, 1);
    EXPECT_EQ(inst.out.text, "");
}

TEST(ZvAddVars, ZeroVariablesAllowTheSettersWhichThenRefuseEveryIndex)
{
    ZvTestInstance inst;
    // A count of zero is valid and sets varsAdded, which is kept apart from the number of
    // variables. The next setter therefore passes the call-order check, which would give -515, and
    // fails on the index range with -528, since no index is below 0 variables.
    ASSERT_EQ(ZV_add_vars(inst.ctx, 0, nullptr), 0);
    EXPECT_EQ(inst.ctx->model->varsAdded, 1);
    EXPECT_EQ(ZV_set_var_lobnd(inst.ctx, 0, 1.0), -528);
    EXPECT_EQ(inst.out.text,
              "ERROR: Variable index 0 outside of range.\n"
              "       The index should be less than 0 and non-negative.\n");
}

TEST(ZvAddVars, BadCountsAreRefused)
{
    {
        ZvTestInstance inst;
        EXPECT_EQ(ZV_add_vars(inst.ctx, -1, nullptr), -526);
        EXPECT_EQ(inst.out.text, "ERROR: ZV_add_vars given a bad problem size.\n");
        EXPECT_EQ(inst.ctx->dead, 1);
        // This call would be valid on a live instance. It gets -515 because the refusal before it
        // made the instance dead.
        EXPECT_EQ(ZV_add_vars(inst.ctx, 1, nullptr), -515);
    }
    {
        /* A total past the int range would wrap every index. */
        ZvTestInstance inst;
        // INT_MAX - 1 is a legal count by itself, so the check has to consider the sum. With 2
        // variables present the total would be INT_MAX + 1, one more than an int can hold. The
        // count must still be 2 afterwards.
        ASSERT_EQ(ZV_add_vars(inst.ctx, 2, nullptr), 0);
        EXPECT_EQ(ZV_add_vars(inst.ctx, INT_MAX - 1, nullptr), -526);
        EXPECT_EQ(inst.ctx->app_n, 2);
    }
    {
        // Without an instance there is no inst.out to collect the message, so it goes to stderr.
        // The capture has to start before the call.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ZV_add_vars(nullptr, 1, nullptr), -516);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal: ZV_add_vars() passed NULL for zelvio context pointer.\n");
    }
}

TEST(ZvAddVars, GrowsEveryOptionalArrayThatExists)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_add_vars(ctx, 2, nullptr), 0);
    // Each setter below creates one or more of the optional arrays. Growth has to extend every
    // array that exists, or an index valid for the model would run past the end of a shorter one.
    const int idx[2] = {0, 1};
    const double f[2] = {3.0, 4.0}, c[2] = {0.5, 0.25}, tol[2] = {1e-4, 1e-5};
    const int honor[2] = {1, 2}, prop[2] = {1, 1}, types[2] = {1, 1}, prio[2] = {7, 8}, strat[2] = {1, 2};
    const char *names[2] = {"x0", "x1"};
    ASSERT_EQ(ZV_set_var_scalings(ctx, 2, idx, f, c), 0);
    ASSERT_EQ(ZV_set_var_feastols(ctx, 2, idx, tol), 0);
    ASSERT_EQ(ZV_set_var_honorbnds(ctx, 2, idx, honor), 0);
    ASSERT_EQ(ZV_set_var_properties(ctx, 2, idx, prop), 0);
    ASSERT_EQ(ZV_set_var_names(ctx, 2, idx, names), 0);
    // Type 1 is chosen because type 2 would force the bounds to 0 and 1, and the last check of
    // this test expects the lower bound to be untouched.
    ASSERT_EQ(ZV_set_var_types(ctx, 2, idx, types), 0);
    ASSERT_EQ(ZV_set_mip_var_primal_init_values(ctx, 2, idx, f), 0);
    ASSERT_EQ(ZV_set_mip_branching_priorities(ctx, 2, idx, prio), 0);
    ASSERT_EQ(ZV_set_mip_intvar_strategies(ctx, 2, idx, strat), 0);
    /* Arrays a solve or the older entries create. */
    allocDoubleArray(ctx, &ctx->app_xLoOrig, 2);
    allocDoubleArray(ctx, &ctx->app_xUpOrig, 2);
    allocIntArray(ctx, &ctx->app_xMarks, 2);
    allocIntArray(ctx, &ctx->mipVarTypes, 2);
    allocDoubleArray(ctx, &ctx->app_xRelStepSizes, 2);
    // These two entries get values other than the growth defaults, so that the checks at the end
    // can tell a preserved entry from a refilled one.
    ctx->app_xRelStepSizes[1] = 1e-3;
    ctx->mipVarTypes[1] = 2;

    int added[3];
    ASSERT_EQ(ZV_add_vars(ctx, 3, added), 0);
    EXPECT_EQ(added[0], 2);
    // Two variables existed and three were added, so the new entries are 2 to 4. The defaults are
    // not all zero: a factor is 1.0, an integer strategy is -1 and the original bounds are -kBig
    // and kBig. Filling the new part with zeros would be wrong for those arrays.
    for (int j = 2; j < 5; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(ctx->xScaleFactors[j], 1.0);
        EXPECT_EQ(ctx->xScaleCenters[j], 0.0);
        EXPECT_EQ(ctx->app_xFeasTols[j], 0.0);
        EXPECT_EQ(ctx->honorBnds[j], 0);
        EXPECT_EQ(ctx->linearVars[j], 0);
        EXPECT_EQ(ctx->varNames[j], nullptr);
        EXPECT_EQ(ctx->app_xInitial[j], 0.0);
        EXPECT_EQ(ctx->branchPriorities[j], 0);
        EXPECT_EQ(ctx->mipIntStrategies[j], -1);
        EXPECT_EQ(ctx->app_xLoOrig[j], -kBig);
        EXPECT_EQ(ctx->app_xUpOrig[j], kBig);
        EXPECT_EQ(ctx->app_xMarks[j], 0);
        EXPECT_EQ(ctx->mipVarTypes[j], 0);
        EXPECT_EQ(ctx->app_xRelStepSizes[j], 0.0);
        EXPECT_EQ(ctx->app_xType[j], 0);
    }
    /* The old entries survive the growth. */
    EXPECT_EQ(ctx->xScaleFactors[1], 4.0);
    EXPECT_EQ(ctx->xScaleCenters[0], 0.5);
    EXPECT_EQ(ctx->app_xFeasTols[1], 1e-5);
    EXPECT_EQ(ctx->honorBnds[1], 2);
    EXPECT_STREQ(ctx->varNames[1], "x1");
    EXPECT_EQ(ctx->branchPriorities[1], 8);
    EXPECT_EQ(ctx->mipIntStrategies[0], 1);
    EXPECT_EQ(ctx->mipVarTypes[1], 2);
    EXPECT_EQ(ctx->app_xRelStepSizes[1], 1e-3);
    EXPECT_EQ(ctx->app_xLoBnds[0], -kBig) << "the integer type leaves the bounds alone";
}

TEST(ZvAddVars, VariablesAddedAfterConstraintsKeepTheMultiplierLayout)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    // With two constraints in front, the multiplier of variable 0 sits at app_lambda[2 + 0].
    // Adding two more variables must leave 5.0 there and put zeros at 3 and 4. Code that used the
    // variable index alone would write into the constraint part.
    ASSERT_EQ(ZV_add_cons(ctx, 2, nullptr), 0);
    ASSERT_EQ(ZV_add_vars(ctx, 1, nullptr), 0);
    ASSERT_EQ(ZV_set_var_dual_init_value(ctx, 0, 5.0), 0);
    ASSERT_EQ(ZV_add_vars(ctx, 2, nullptr), 0);
    /* Constraints first, then variables. */
    EXPECT_EQ(ctx->app_lambda[2], 5.0);
    EXPECT_EQ(ctx->app_lambda[3], 0.0);
    EXPECT_EQ(ctx->app_lambda[4], 0.0);
    EXPECT_EQ(ctx->app_xLambdaInit[0], 5.0);
    // The dual start value given before the growth still counts, so adding variables must not set
    // this flag back to 1.
    EXPECT_EQ(ctx->noLambdaInit, 0);
}

TEST(ZvAddVars, RunningOutOfMemoryLeavesTheModelAsItWas)
{
    /* Every allocation of the growth fails once in turn; each failure must
     * leave the old arrays and counts intact and the instance usable. */
    bool succeeded = false;
    int failures = 0;
    // Each round moves the failure one allocation further, until the growth finishes before
    // reaching it. The limit of 64 keeps the loop finite, and the check after the loop reports a
    // run that never got that far.
    for (int failAt = 0; failAt < 64 && !succeeded; ++failAt) {
        SCOPED_TRACE(failAt);
        ZvTestInstance inst;
        ZLV_context *ctx = inst.ctx;
        ASSERT_EQ(ZV_add_vars(ctx, 2, nullptr), 0);
        const int idx[2] = {0, 1};
        const double lo[2] = {-1.0, -2.0}, f[2] = {2.0, 3.0};
        const char *names[2] = {"a", "b"};
        ASSERT_EQ(ZV_set_var_lobnds(ctx, 2, idx, lo), 0);
        // Scale factors and names are set so that the growth has optional arrays to extend as well
        // as the basic ones. The failure can then also strike after some arrays have been handled.
        ASSERT_EQ(ZV_set_var_scalings(ctx, 2, idx, f, nullptr), 0);
        ASSERT_EQ(ZV_set_var_names(ctx, 2, idx, names), 0);
        inst.out.text.clear();

        // The failure is armed right before the tested call and switched off with -1 right after
        // it. Otherwise it could hit the setup or the later call that checks recovery.
        zlvTestFailAllocationAfter(failAt);
        int rc = ZV_add_vars(ctx, 3, nullptr);
        zlvTestFailAllocationAfter(-1);
        // Success means that the growth needed too few allocations to reach the failure point, so
        // the earlier rounds have already failed each of them. Setting succeeded ends the loop at
        // its next condition check.
        if (rc == 0) {
            succeeded = true;
            EXPECT_EQ(ctx->app_n, 5);
            continue;
        }
        ++failures;
        EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
        // Running out of memory does not make the instance dead, unlike a bad count. A caller may
        // free memory and try again.
        EXPECT_EQ(ctx->dead, 0);
        EXPECT_EQ(inst.firstLine(), "ERROR: Not enough memory.");
        EXPECT_EQ(ctx->app_n, 2);
        EXPECT_EQ(ctx->model->numVars, 2);
        EXPECT_EQ(ctx->app_xLoBnds[1], -2.0);
        EXPECT_EQ(ctx->xScaleFactors[1], 3.0);
        EXPECT_STREQ(ctx->varNames[1], "b");
        /* The lock was released and the instance still grows. */
        EXPECT_EQ(ZV_add_vars(ctx, 1, nullptr), 0);
        EXPECT_EQ(ctx->app_n, 3);
        // The retry has to fill entry 2 with the default factor. This shows that a failed attempt
        // leaves nothing behind that upsets the next growth.
        EXPECT_EQ(ctx->xScaleFactors[2], 1.0);
    }
    EXPECT_TRUE(succeeded);
    // This is a lower bound, so growing further arrays does not break the test, while dropping
    // below 11 allocations does.
    EXPECT_GE(failures, 11) << "one failure per grown array at least";
}

/* ---- Particular rules of the setters --------------------------------------------------- */

TEST(ZvVariableSetters, BinaryTypeForcesBoundsZeroOne)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addThree(ctx);
    // The bounds -5 and 7 lie outside 0 to 1 on both sides, so the values read back can come from
    // nothing but the change of type.
    ASSERT_EQ(ZV_set_var_lobnd(ctx, 0, -5.0), 0);
    ASSERT_EQ(ZV_set_var_upbnd(ctx, 0, 7.0), 0);
    ASSERT_EQ(ZV_set_var_type(ctx, 0, 2), 0);
    double lo = 0, up = 0;
    ASSERT_EQ(ZV_get_var_lobnd(ctx, 0, &lo), 0);
    ASSERT_EQ(ZV_get_var_upbnd(ctx, 0, &up), 0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(up, 1.0);
    /* Back to continuous: the bounds stay. */
    ASSERT_EQ(ZV_set_var_type(ctx, 0, 0), 0);
    EXPECT_EQ(ctx->app_xLoBnds[0], 0.0);
    EXPECT_EQ(ctx->app_xUpBnds[0], 1.0);
    /* Integer does not touch the bounds. */
    ASSERT_EQ(ZV_set_var_type(ctx, 1, 1), 0);
    EXPECT_EQ(ctx->app_xLoBnds[1], -kBig);
    /* The _all form applies the rule to every binary entry. */
    const int all[3] = {2, 0, 2};
    ASSERT_EQ(ZV_set_var_types_all(ctx, all), 0);
    EXPECT_EQ(ctx->app_xUpBnds[2], 1.0);
    EXPECT_EQ(ctx->app_xUpBnds[1], kBig);

    // The bad type makes the instance dead, which is why the valid type in the next call gets
    // -515. Variable 0 keeps type 2 from the _all call.
    EXPECT_EQ(ZV_set_var_type(ctx, 0, 3), -527);
    EXPECT_EQ(ZV_set_var_type(ctx, 0, 1), -515);
    EXPECT_EQ(ctx->app_xType[0], 2);
}

TEST(ZvVariableSetters, InfiniteBoundIsRefusedButTheLargestDoubleIsNot)
{
    ZvTestInstance inst;
    addThree(inst.ctx);
    // The largest double is finite and stands for "no bound", so a caller can pass it to remove a
    // bound. Infinity is not accepted for that purpose and leaves the stored bound alone.
    EXPECT_EQ(ZV_set_var_lobnd(inst.ctx, 0, -kBig), 0);
    EXPECT_EQ(ZV_set_var_upbnd(inst.ctx, 0, kBig), 0);
    EXPECT_EQ(ZV_set_var_lobnd(inst.ctx, 1, -kInf), -514);
    EXPECT_EQ(inst.ctx->app_xLoBnds[1], -kBig);
    // A refused setter also moves solveState to 5. The getter tests below check that a refused
    // getter does not.
    EXPECT_EQ(inst.ctx->solveState, 5);
}

TEST(ZvVariableSetters, StartValuesSkipUndefinedEntries)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addThree(ctx);
    // Both calls succeed, but neither stores a value. The flags noXInit and noLambdaInit must
    // follow what was stored and not the mere fact that a setter was called.
    const double allNaN[3] = {kNaN, kNaN, kInf};
    ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, allNaN), 0);
    EXPECT_EQ(ctx->noXInit, 1);
    ASSERT_EQ(ZV_set_var_dual_init_values_all(ctx, allNaN), 0);
    EXPECT_EQ(ctx->noLambdaInit, 1);

    const double mixed[3] = {1.0, kNaN, 3.0};
    ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, mixed), 0);
    // One usable entry is enough to clear the flag. Variable 1 stays without a start value, which
    // app_xInitFlags[1] records.
    EXPECT_EQ(ctx->noXInit, 0);
    EXPECT_EQ(ctx->app_x[0], 1.0);
    EXPECT_EQ(ctx->app_x[2], 3.0);
    EXPECT_EQ(ctx->app_xInitFlags[1], 0);
    EXPECT_EQ(ctx->app_xInitFlags[2], 1);
    EXPECT_EQ(ctx->dead, 0);
}

TEST(ZvVariableSetters, ScalingsProcessFactorsThenCentres)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addThree(ctx);
    /* Only centres: no factor array appears. */
    const int idx[2] = {0, 2};
    const double centres[2] = {10.0, -4.0};
    // The list leaves out variable 1, so its centre shows what a newly created array holds for
    // variables the call did not name: 0.0.
    ASSERT_EQ(ZV_set_var_scalings(ctx, 2, idx, nullptr, centres), 0);
    EXPECT_EQ(ctx->xScaleFactors, nullptr);
    EXPECT_EQ(ctx->xScaleCenters[0], 10.0);
    EXPECT_EQ(ctx->xScaleCenters[1], 0.0);
    EXPECT_EQ(ctx->xScaleCenters[2], -4.0);
    EXPECT_EQ(ctx->varScalingsSet, 1);

    /* NaN counts as not positive. */
    ASSERT_EQ(ZV_set_var_scaling(ctx, 1, kNaN, 2.0), 0);
    // Every ordered comparison with NaN is false, so a check written as factor <= 0 would let it
    // through. The check has to ask whether the factor is greater than 0. The centre in the same
    // call is still stored.
    EXPECT_EQ(ctx->xScaleFactors[1], 1.0);
    EXPECT_EQ(ctx->xScaleCenters[1], 2.0);

    /* A bad index at position 1: the factor at position 0 is stored, no centre is. */
    const int bad[2] = {0, 9};
    const double f[2] = {6.0, 7.0}, c[2] = {1.0, 1.0};
    // The setter runs through all factors before it starts on the centres. Variable 0 therefore
    // gets the factor 6.0 but keeps the centre 10.0 from the first call. A single loop handling
    // both per variable would have changed that centre to 1.0 before meeting index 9.
    EXPECT_EQ(ZV_set_var_scalings(ctx, 2, bad, f, c), -528);
    EXPECT_EQ(ctx->xScaleFactors[0], 6.0);
    EXPECT_EQ(ctx->xScaleCenters[0], 10.0);
}

TEST(ZvVariableSetters, PropertiesAreRefusedAfterASolveAndBoundsAreNot)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addThree(ctx);
    ctx->modelState = -1; /* as ZV_solve leaves it */
    // The bound call must come first, because the refused property call makes the instance dead
    // and any later setter would fail for that reason alone.
    EXPECT_EQ(ZV_set_var_lobnd(ctx, 0, 1.0), 0);
    EXPECT_EQ(ZV_set_var_property(ctx, 0, 1), -515);
    // The message names ZV_set_var_properties() although the single-variable form was called. A
    // change to the plural name in the message thus affects both forms.
    EXPECT_EQ(inst.out.text,
              "ERROR: ZV_set_var_properties() cannot be called to modify the existing problem\n"
              "       after a solve.\n");
    EXPECT_EQ(ctx->dead, 1);
}

TEST(ZvVariableSetters, NullNameIsRefusedWithEarlierNamesKept)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addThree(ctx);
    const char *names[3] = {"first", nullptr, "third"};
    // Names are stored in order until the NULL entry, so "third" is never reached. The _all form
    // reports itself as ZV_set_var_names().
    EXPECT_EQ(ZV_set_var_names_all(ctx, names), -517);
    EXPECT_EQ(inst.firstLine(), "ERROR: Parameter xNames[1] passed to ZV_set_var_names() is NULL.");
    EXPECT_STREQ(ctx->varNames[0], "first");
    EXPECT_EQ(ctx->varNames[1], nullptr);
    EXPECT_EQ(ctx->varNames[2], nullptr);
    EXPECT_EQ(ctx->dead, 1);

    // A second instance is needed because the first one is dead and would answer -515 before
    // looking at the name.
    ZvTestInstance other;
    addThree(other.ctx);
    EXPECT_EQ(ZV_set_var_name(other.ctx, 0, nullptr), -517);
}

/* ---- Getters ------------------------------------------------------------------------------ */

TEST(ZvVariableGetters, ReturnWhatTheSettersStored)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_add_vars(ctx, 4, nullptr), 0);
    const double lo[4] = {-1.0, 0.0, 2.5, -kBig};
    const double up[4] = {1.0, 10.0, 2.5, 3.0};
    const int types[4] = {0, 1, 0, 0};
    const char *names[4] = {"a", "bb", "ccc", "dddd"};
    ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
    ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
    // Variable 2 already has 2.5 as both bounds, so this call keeps lo and up valid as the
    // expected values for the loops below.
    ASSERT_EQ(ZV_set_var_fxbnd(ctx, 2, 2.5), 0);
    ASSERT_EQ(ZV_set_var_types_all(ctx, types), 0);
    ASSERT_EQ(ZV_set_var_names_all(ctx, names), 0);

    // The indices are out of order and skip variable 1, so a getter that wrote to position j
    // instead of position k would be caught. For k = 0 the upper bound must be up[3] = 3.0.
    const int pick[3] = {3, 0, 2};
    double gotLo[3], gotUp[3], gotFx[3];
    int gotTypes[3];
    ASSERT_EQ(ZV_get_var_lobnds(ctx, 3, pick, gotLo), 0);
    ASSERT_EQ(ZV_get_var_upbnds(ctx, 3, pick, gotUp), 0);
    ASSERT_EQ(ZV_get_var_fxbnds(ctx, 3, pick, gotFx), 0);
    ASSERT_EQ(ZV_get_var_types(ctx, 3, pick, gotTypes), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(gotLo[k], lo[pick[k]]);
        EXPECT_EQ(gotUp[k], up[pick[k]]);
        // The getter does not check that a variable is really fixed: variable 3 has the bounds
        // -kBig and 3.0 and still yields -kBig. A caller who needs to know has to compare both
        // bounds.
        EXPECT_EQ(gotFx[k], lo[pick[k]]) << "the fixed-bound getter returns the lower bounds";
        EXPECT_EQ(gotTypes[k], types[pick[k]]);
    }
    double fx = 0, allFx[4];
    ASSERT_EQ(ZV_get_var_fxbnds_all(ctx, allFx), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(allFx[j], lo[j]);
    ASSERT_EQ(ZV_get_var_fxbnd(ctx, 1, &fx), 0);
    EXPECT_EQ(fx, 0.0);
    int t = -1;
    ASSERT_EQ(ZV_get_var_type(ctx, 1, &t), 0);
    EXPECT_EQ(t, 1);

    char b0[8], b1[8], b2[8], b3[8];
    char *bufs[4] = {b0, b1, b2, b3};
    ASSERT_EQ(ZV_get_var_names_all(ctx, 8, bufs), 0);
    for (int j = 0; j < 4; ++j) EXPECT_STREQ(bufs[j], names[j]);
    char one[8];
    ASSERT_EQ(ZV_get_var_name(ctx, 2, 8, one), 0);
    EXPECT_STREQ(one, "ccc");
    EXPECT_EQ(inst.out.text, "");
}

TEST(ZvVariableGetters, NameBufferSizeIsRespectedExactly)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addThree(ctx);

    /* Before any name: nothing written, success. */
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    // While no name array exists, the buffer is left as it was and gets no terminator, although
    // the call returns 0. A caller that reads it as a string must initialize it first.
    ASSERT_EQ(ZV_get_var_name(ctx, 0, 16, buf), 0);
    EXPECT_EQ(buf[0], 'Z');

    ASSERT_EQ(ZV_set_var_name(ctx, 0, "speed"), 0); /* 5 characters */
    /* Room for the name and its terminator, and not one byte more used. */
    std::memset(buf, 'Z', sizeof buf);
    // The name takes 5 characters plus the terminator, so 6 bytes are exactly enough. The
    // untouched byte at index 6 shows that the write stopped there.
    ASSERT_EQ(ZV_get_var_name(ctx, 0, 6, buf), 0);
    EXPECT_STREQ(buf, "speed");
    EXPECT_EQ(buf[6], 'Z');

    /* A buffer exactly as long as the name has no room for the terminator. */
    std::memset(buf, 'Z', sizeof buf);
    inst.out.text.clear();
    // The name is not shortened to fit. The call is refused and the buffer stays unchanged, so a
    // caller never receives part of a name.
    EXPECT_EQ(ZV_get_var_name(ctx, 0, 5, buf), -526);
    EXPECT_EQ(inst.out.text, "ERROR: Length of variable name speed is greater than buffer size 5\n");
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_EQ(ctx->dead, 0) << "a getter refusal leaves the instance usable";
    EXPECT_EQ(ctx->returnCode, -526);
    // Sizes of zero and below take the same refusal as a buffer that is too short.
    EXPECT_EQ(ZV_get_var_name(ctx, 0, 0, buf), -526);
    EXPECT_EQ(ZV_get_var_name(ctx, 0, -3, buf), -526);

    /* Earlier buffers stay filled when a later name does not fit. */
    ASSERT_EQ(ZV_set_var_name(ctx, 1, "a_much_longer_name"), 0);
    char b0[8] = "", b1[8] = "";
    char *bufs[2] = {b0, b1};
    const int idx[2] = {0, 1};
    // The first name needs 6 of the 8 bytes and is copied. The second has 18 characters and is
    // refused, so a failed call can still have changed some of the caller's buffers.
    EXPECT_EQ(ZV_get_var_names(ctx, 2, idx, 8, bufs), -526);
    EXPECT_STREQ(b0, "speed");
    EXPECT_STREQ(b1, "");

    /* A variable left unnamed reads as "", with a warning. */
    char b2[4] = "xyz";
    inst.out.text.clear();
    // Names now exist for variables 0 and 1, so the array is there and the entry for variable 2 is
    // empty. This differs from the first case of this test, where no array existed and the buffer
    // was left alone.
    ASSERT_EQ(ZV_get_var_name(ctx, 2, 4, b2), 0);
    EXPECT_STREQ(b2, "");
    EXPECT_EQ(inst.out.text, "WARNING: Variable 2 has no name; an empty name is returned.\n");

    /* A NULL caller buffer is refused, never written through. */
    EXPECT_EQ(ZV_get_var_name(ctx, 0, 8, nullptr), -517);
    EXPECT_EQ(ZV_set_var_lobnd(ctx, 0, 1.0), 0) << "still usable";
}

TEST(ZvVariableGetters, RefusalsFollowTheGetterRules)
{
    // Each row holds its call as a plain function pointer. Lambdas convert to one only if they
    // capture nothing, which is why the arrays they use are static.
    struct Row {
        const char *what;
        int (*call)(ZLV_context *);
        int code;
        const char *firstLine;
    };
    static const int idx3[3] = {0, 1, 2};
    static const int idxBad[3] = {0, 1, 7};
    static double out[4];
    static int outInt[4];
    static char *outNames[4];
    // The two "too many" rows ask for 4 variables while idx3 holds 3, so the getter must refuse
    // the count before it reads any index. The bound getters share one worker, hence the name
    // getVariablesBounds() in their messages.
    const Row rows[] = {
        {"negative count", [](ZLV_context *c) { return ZV_get_var_lobnds(c, -1, idx3, out); }, -526,
         "ERROR: The number of variables passed to getVariablesBounds() must be non-negative."},
        {"NULL indices", [](ZLV_context *c) { return ZV_get_var_upbnds(c, 1, nullptr, out); }, -517,
         "ERROR: Parameter indexVars passed to getVariablesBounds() is NULL."},
        {"NULL output", [](ZLV_context *c) { return ZV_get_var_fxbnds(c, 1, idx3, nullptr); }, -517,
         "ERROR: Parameter bounds passed to getVariablesBounds() is NULL."},
        {"bad index", [](ZLV_context *c) { return ZV_get_var_lobnds(c, 3, idxBad, out); }, -528,
         "ERROR: Variable index 7 outside of range."},
        {"types: too many", [](ZLV_context *c) { return ZV_get_var_types(c, 4, idx3, outInt); }, -526,
         "ERROR: The number of variables passed to ZV_get_var_types() must not exceed 3."},
        {"types: NULL output", [](ZLV_context *c) { return ZV_get_var_types(c, 1, idx3, nullptr); }, -517,
         "ERROR: Parameter xTypes passed to ZV_get_var_types() is NULL."},
        {"names: too many", [](ZLV_context *c) { return ZV_get_var_names(c, 4, idx3, 8, outNames); }, -526,
         "ERROR: The number of variables passed to ZV_get_var_names() must not exceed 3."},
        {"names: bad index", [](ZLV_context *c) { return ZV_get_var_names(c, 3, idxBad, 8, outNames); }, -528,
         "ERROR: Variable index 7 outside of range."},
        {"count: NULL", [](ZLV_context *c) { return ZV_get_number_vars(c, nullptr); }, -517,
         "ERROR: Parameter nV passed to ZV_get_number_vars() is NULL."},
    };
    // The rows store functions and call them later, so the name buffers can be attached here,
    // after the table but before the loop.
    static char n0[8], n1[8], n2[8], n3[8];
    outNames[0] = n0, outNames[1] = n1, outNames[2] = n2, outNames[3] = n3;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ZvTestInstance inst;
        addThree(inst.ctx);
        const double lo[3] = {5.0, 6.0, 7.0};
        const char *names[3] = {"p", "q", "r"};
        ASSERT_EQ(ZV_set_var_lobnds_all(inst.ctx, lo), 0);
        ASSERT_EQ(ZV_set_var_names_all(inst.ctx, names), 0);
        inst.out.text.clear();
        // The output arrays are static and keep their contents from row to row. Without this
        // reset, values left by an earlier row could satisfy the check for entries written before
        // the bad index.
        out[0] = out[1] = 0.0;
        n0[0] = n1[0] = '\0';
        EXPECT_EQ(row.call(inst.ctx), row.code);
        EXPECT_EQ(inst.firstLine(), row.firstLine);
        EXPECT_EQ(inst.ctx->returnCode, row.code);
        EXPECT_EQ(inst.ctx->dead, 0);
        EXPECT_NE(inst.ctx->solveState, 5);
        // Getters write as they go and do not undo it. With the indices 0, 1, 7 the first two
        // bounds, 5.0 and 6.0, are delivered before the refusal, so a caller must not use the
        // output after a failed call without care.
        if (std::string(row.what) == "bad index") {
            EXPECT_EQ(out[0], 5.0) << "entries before the bad index are written";
            EXPECT_EQ(out[1], 6.0);
        }
        if (std::string(row.what) == "names: bad index") {
            EXPECT_STREQ(n1, "q");
        }
        /* Still usable. */
        double lo0 = 0;
        // Reading a bound again shows that the refusal left both the instance and its data in
        // place.
        EXPECT_EQ(ZV_get_var_lobnd(inst.ctx, 0, &lo0), 0);
        EXPECT_EQ(lo0, 5.0);
    }
}

TEST(ZvVariableGetters, CallOrderAndInstanceChecksNameTheRightFunction)
{
    {
        /* The bound getters name themselves only in the call-order message. */
        ZvTestInstance inst;
        double v = 0;
        // This differs from the refusals in the table above: asking before any variable was added
        // makes the instance dead. The second call returns -515 as well, but now because the
        // instance is dead.
        EXPECT_EQ(ZV_get_var_upbnd(inst.ctx, 0, &v), -515);
        EXPECT_EQ(inst.firstLine(), "ERROR: ZV_add_var*() must be called before ZV_get_var_upbnds().");
        EXPECT_EQ(inst.ctx->dead, 1) << "a call-order refusal makes even a getter's instance dead";
        EXPECT_EQ(ZV_get_var_upbnd(inst.ctx, 0, &v), -515);
    }
    {
        double v = 0;
        testing::internal::CaptureStderr();
        // The indices are NULL as well, yet the answer is -516 and not -517, so the instance is
        // checked before the arrays.
        EXPECT_EQ(ZV_get_var_lobnds(nullptr, 1, nullptr, &v), -516);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Fatal: getVariablesBounds() passed NULL for zelvio context pointer.\n");
        int t = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ZV_get_var_types_all(nullptr, &t), -516);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Fatal: ZV_get_var_types_all() passed NULL for zelvio context pointer.\n");
    }
}

/* The three count getters answer alike: an empty model has 0 of each, and
 * asking neither refuses nor kills the instance, dead or not. */
TEST(ZvVariableGetters, CountGettersAnswerOnEmptyAndDeadInstances)
{
    // The three getters have the same signature, so one loop can hold them to the same rules.
    const struct {
        const char *what;
        int (*count)(ZLV_context *, int *);
    } getters[] = {{"vars", ZV_get_number_vars}, {"cons", ZV_get_number_cons}, {"rsds", ZV_get_number_rsds}};
    for (const auto &g : getters) {
        SCOPED_TRACE(g.what);
        ZvTestInstance empty;
        int n = -1;
        EXPECT_EQ(g.count(empty.ctx, &n), 0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(empty.ctx->dead, 0);
        EXPECT_EQ(empty.out.text, "");

        ZvTestInstance dead;
        addThree(dead.ctx);
        // The flag is set directly, so no refusal has touched anything else and the model still
        // holds its three variables. Unlike the other calls, which answer -515 on a dead instance,
        // the count getters still report.
        dead.ctx->dead = 1;
        n = -1;
        EXPECT_EQ(g.count(dead.ctx, &n), 0);
        // addThree adds variables and nothing else, so the constraint and residual counts stay 0
        // while the variable count is 3.
        EXPECT_EQ(n, std::string(g.what) == "vars" ? 3 : 0);
    }
}
