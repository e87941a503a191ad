/* constraintsTest.cpp -- adding constraints, their per-constraint data and getters. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "zvTableSupport.h"

namespace {

// An absent bound is stored as the largest finite double, negative for a lower bound. It is not
// the same as infinity, which the bound setters refuse.
constexpr double kBig = std::numeric_limits<double>::max();

/* Two variables and three constraints: what every per-constraint function
 * of the tables needs. */
void twoVarsThreeCons(ZLV_context *ctx)
{
    ASSERT_EQ(ZV_add_vars(ctx, 2, nullptr), 0);
    // The value -7 is no valid index, so an output entry that was not filled in shows up at once.
    // New constraints are numbered from 0.
    int idx[3] = {-7, -7, -7};
    ASSERT_EQ(ZV_add_cons(ctx, 3, idx), 0);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[2], 2);
}

/* The rows every constraint array setter shares; valueCode/valueLine add
 * the row of a refused value when the function has one. */
std::vector<ZvCaseRow> setterRows(const std::string &name, const std::string &valueName, int valueCode = 0,
                                  const std::string &valueLine = "")
{
    // These rows hold for every setter passed through this helper: the function and parameter
    // names are the only parts that vary. Index 3 is the first one past the three constraints, and
    // the texts leave out the line end that comparisons of the full output contain.
    std::vector<ZvCaseRow> rows = {
        {ZV_CASE_NULL_INSTANCE, -516, "Fatal: " + name + "() passed NULL for zelvio context pointer.", false},
        {ZV_CASE_DEAD, -515, "", true},
        {ZV_CASE_BEFORE_ADD, -515, "ERROR: ZV_add_con*() must be called before " + name + "().", true},
        {ZV_CASE_NEGATIVE_COUNT, -526, "ERROR: The number of constraints passed to " + name + "() must be non-negative.", true},
        {ZV_CASE_NULL_INDEX, -517, "ERROR: Parameter indexCons passed to " + name + "() is NULL.", true},
        {ZV_CASE_NULL_VALUES, -517, "ERROR: Parameter " + valueName + " passed to " + name + "() is NULL.", true},
        {ZV_CASE_BAD_INDEX_AT_K, -510, "ERROR: Constraint index -1 outside of range.", true, true, 2, -1},
        {ZV_CASE_BAD_INDEX_AT_K, -510, "ERROR: Constraint index 3 outside of range.", true, true, 1, 3},
        {ZV_CASE_ACCEPTED, 0, "", false},
    };
    // A code of 0 means success, so it can stand for "no such row". The setters for dual values,
    // tolerances and scale factors use it, because they do not refuse a call over a non-finite
    // value.
    if (valueCode != 0) rows.push_back({ZV_CASE_NONFINITE_AT_K, valueCode, valueLine, true, true});
    return rows;
}

// Applies the shared rows to the three bound setters. Their non-finite values differ, NaN for
// lower, plus infinity for upper and minus infinity for equality bounds, so the three kinds are
// covered between them.
TEST(ZvConstraints, BoundSettersFollowTheEntryRules)
{
    // The fields are the name, the setup, the setter, a reader for one entry, three values to
    // store, a value to refuse and what an untouched entry reads as.
    const ZvArrayFunction<double> lobnds{
        "ZV_set_con_lobnds", twoVarsThreeCons, ZV_set_con_lobnds,
        [](ZLV_context *ctx, int i) { return ctx->app_cLoBnds[i]; }, {1.0, 2.0, 3.0}, NAN, -kBig};
    // The extra row expects the text for constraint index 2, and its code -513 differs from the
    // -510 of a bad index.
    runZvCases(lobnds, setterRows("ZV_set_con_lobnds", "cLoBnds", -513,
                                  "ERROR: The lower bound specified for constraint index 2 is undefined."));

    const ZvArrayFunction<double> upbnds{
        "ZV_set_con_upbnds", twoVarsThreeCons, ZV_set_con_upbnds,
        [](ZLV_context *ctx, int i) { return ctx->app_cUpBnds[i]; }, {1.0, 2.0, 3.0}, INFINITY, kBig};
    runZvCases(upbnds, setterRows("ZV_set_con_upbnds", "cUpBnds", -513,
                                  "ERROR: The upper bound specified for constraint index 2 is undefined."));

    /* An equality bound reads back only when both bounds carry it. */
    const ZvArrayFunction<double> eqbnds{
        "ZV_set_con_eqbnds", twoVarsThreeCons, ZV_set_con_eqbnds,
        [](ZLV_context *ctx, int i) {
            // The reader folds two arrays into one number. Untouched bounds give 0.0, which is the
            // default in this descriptor, and equal bounds give their value. If just one side was
            // written the result is -1234.5, which no row expects.
            const double lo = ctx->app_cLoBnds[i], up = ctx->app_cUpBnds[i];
            if (lo == -kBig && up == kBig) return 0.0;
            return lo == up ? lo : -1234.5;
        },
        {1.0, 2.0, 3.0}, -INFINITY, 0.0};
    runZvCases(eqbnds, setterRows("ZV_set_con_eqbnds", "cEqBnds", -513,
                                  "ERROR: The equality bound specified for constraint index 2 is undefined."));
}

TEST(ZvConstraints, DataSettersFollowTheEntryRules)
{
    /* Property values read back as the bit that decided the function type. */
    const ZvArrayFunction<int> properties{
        "ZV_set_con_properties", twoVarsThreeCons, ZV_set_con_properties,
        [](ZLV_context *ctx, int i) { return ctx->app_cFnType[i] == 1 ? 1 : ctx->app_cFnType[i] == -1 ? 2 : 0; },
        {1, 2, 1}, 128, 0};
    // An int has no NaN, so 128 takes the place of the refused value. It is one above 127, which
    // the test of properties shows to be accepted.
    runZvCases(properties, setterRows("ZV_set_con_properties", "cProperties", -507,
                                      "ERROR: Bad value for parameter cProperties passed to ZV_set_con_properties()."));

    // This function adds to the stored constant. The constants start at 0.0, so a single call
    // reads back as the value passed in, and the shared rows work for it too.
    const ZvArrayFunction<double> constants{
        "ZV_add_con_constants", twoVarsThreeCons, ZV_add_con_constants,
        [](ZLV_context *ctx, int i) { return ctx->app_cConstants[i]; }, {1.5, -2.5, 3.5}, NAN, 0.0};
    runZvCases(constants, setterRows("ZV_add_con_constants", "constants", -507,
                                     "ERROR: constants[2] corresponding to constraint 2 is undefined."));

    // There is no row for a refused value here: an undefined dual value is skipped with a warning
    // and the call returns 0. A separate test covers that.
    const ZvArrayFunction<double> duals{
        "ZV_set_con_dual_init_values", twoVarsThreeCons, ZV_set_con_dual_init_values,
        [](ZLV_context *ctx, int i) { return ctx->app_lambda[i]; }, {0.5, 1.5, 2.5}, NAN, 0.0};
    runZvCases(duals, setterRows("ZV_set_con_dual_init_values", "lambdaInitVals"));

    // The tolerance array is optional and may not exist yet, so the reader gives 0.0 for a null
    // pointer, the default in the last field.
    const ZvArrayFunction<double> feastols{
        "ZV_set_con_feastols", twoVarsThreeCons, ZV_set_con_feastols,
        [](ZLV_context *ctx, int i) { return ctx->app_cFeasTols ? ctx->app_cFeasTols[i] : 0.0; }, {1e-3, 1e-4, 1e-5},
        NAN, 0.0};
    runZvCases(feastols, setterRows("ZV_set_con_feastols", "cFeasTols"));

    // The factors start from 1.0, and the three test values avoid that number so that a write can
    // be told from the default.
    const ZvArrayFunction<double> scalings{
        "ZV_set_con_scalings", twoVarsThreeCons, ZV_set_con_scalings,
        [](ZLV_context *ctx, int i) { return ctx->cScaleFactors ? ctx->cScaleFactors[i] : 1.0; }, {2.0, 3.0, 4.0},
        NAN, 1.0};
    runZvCases(scalings, setterRows("ZV_set_con_scalings", "cScaleFactors"));
}

// Covers what adding constraints sets up before any data is given: numbering, both places where
// the count is kept, and the starting value of each array.
TEST(ZvConstraints, NewConstraintsStartEmptyAndUnbounded)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_add_vars(ctx, 1, nullptr), 0);
    ASSERT_EQ(ZV_add_cons(ctx, 0, nullptr), 0);
    EXPECT_EQ(ctx->app_m, 0);
    /* Zero constraints already unlock the functions that need them: the
     * index is refused, not the call. */
    EXPECT_EQ(ZV_set_con_lobnd(ctx, 0, 1.0), -510);

    // The refused index made the first instance dead, so the numbering has to be tested on a new
    // one.
    ZvTestInstance fresh;
    ctx = fresh.ctx;
    int first = -1, second = -1;
    // Numbering goes on from call to call: the first constraint is 0 and the second is 1, although
    // they are added separately.
    ASSERT_EQ(ZV_add_con(ctx, &first), 0);
    ASSERT_EQ(ZV_add_con(ctx, &second), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    int m = -1;
    EXPECT_EQ(ZV_get_number_cons(ctx, &m), 0);
    EXPECT_EQ(m, 2);
    // The count is held in the model record as well as in the context, and the two have to agree
    // after an addition.
    EXPECT_EQ(ctx->model->numCons, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ctx->app_conType[i], -1);
        EXPECT_EQ(ctx->app_cFnType[i], 0);
        EXPECT_EQ(ctx->app_cConstants[i], 0.0);
        // The number is written out here instead of using kBig, so the test fixes the actual value
        // that stands for an absent bound.
        EXPECT_EQ(ctx->app_cLoBnds[i], -1.7976931348623157e308);
        EXPECT_EQ(ctx->app_cUpBnds[i], 1.7976931348623157e308);
        EXPECT_EQ(ctx->app_lambda[i], 0.0);
    }
    // The getter must replace both 7s; -1 is the type of a constraint that has been given no
    // structure.
    int types[2] = {7, 7};
    EXPECT_EQ(ZV_get_con_types_all(ctx, types), 0);
    EXPECT_EQ(types[0], -1);
    EXPECT_EQ(types[1], -1);
    /* The equality getter reports the lower bound. */
    double eq = 0.0;
    EXPECT_EQ(ZV_get_con_eqbnd(ctx, 1, &eq), 0);
    EXPECT_EQ(eq, -1.7976931348623157e308);
    /* The largest finite value is a bound like any other. */
    EXPECT_EQ(ZV_set_con_upbnd(ctx, 0, 1.7976931348623157e308), 0);
}

// A negative count makes the instance dead and moves solveState to 5. After that even a valid
// addition gets -515, and a null instance is told apart by -516.
TEST(ZvConstraints, BadCountMakesTheInstanceDead)
{
    ZvTestInstance inst;
    EXPECT_EQ(ZV_add_cons(inst.ctx, -1, nullptr), -526);
    EXPECT_EQ(inst.firstLine(), "ERROR: ZV_add_cons given a bad problem size.");
    EXPECT_EQ(inst.ctx->dead, 1);
    EXPECT_EQ(inst.ctx->solveState, 5);
    EXPECT_EQ(ZV_add_cons(inst.ctx, 1, nullptr), -515);
    EXPECT_EQ(ZV_add_cons(nullptr, 1, nullptr), -516);
}

/* Multipliers are stored constraints first, then variables: constraints
 * added after variables must not shift the variables' start values onto
 * the wrong entries. Optional arrays grow with their default values. */
TEST(ZvConstraints, AddingConstraintsKeepsVariableMultipliersAndGrowsOptionalArrays)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_add_vars(ctx, 2, nullptr), 0);
    ASSERT_EQ(ZV_add_con(ctx, nullptr), 0);
    ASSERT_EQ(ZV_set_var_dual_init_value(ctx, 0, 10.0), 0);
    ASSERT_EQ(ZV_set_var_dual_init_value(ctx, 1, 20.0), 0);
    ASSERT_EQ(ZV_set_con_dual_init_value(ctx, 0, 5.0), 0);
    // The arrays for tolerances, factors and names exist only after a first value is set. Setting
    // one value of each here makes the next addition grow them too, not just the fixed arrays.
    ASSERT_EQ(ZV_set_con_feastol(ctx, 0, 1e-3), 0);
    ASSERT_EQ(ZV_set_con_scaling(ctx, 0, 4.0), 0);
    ASSERT_EQ(ZV_set_con_name(ctx, 0, "first"), 0);

    int idx[2];
    ASSERT_EQ(ZV_add_cons(ctx, 2, idx), 0);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 2);
    // Before the addition the array is {5, 10, 20}: one constraint, then two variables. Two new
    // constraints go in between, so the entries of the variables move from 1 and 2 to 3 and 4, and
    // the gap is filled with 0.
    const double lambda[5] = {5.0, 0.0, 0.0, 10.0, 20.0};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ctx->app_lambda[k], lambda[k]) << "multiplier " << k;
    EXPECT_EQ(ctx->app_cFeasTols[0], 1e-3);
    // New entries get the default of their array: 0.0 for a tolerance, 1.0 for a scale factor and
    // a null pointer for a name.
    EXPECT_EQ(ctx->app_cFeasTols[2], 0.0);
    EXPECT_EQ(ctx->cScaleFactors[0], 4.0);
    EXPECT_EQ(ctx->cScaleFactors[1], 1.0);
    EXPECT_EQ(ctx->cScaleFactors[2], 1.0);
    EXPECT_STREQ(ctx->conNames[0], "first");
    EXPECT_EQ(ctx->conNames[1], nullptr);
    EXPECT_EQ(ctx->conNames[2], nullptr);
}

/* Running out of memory at any allocation of ZV_add_cons leaves the count
 * and every array as they were, with the instance still usable. */
TEST(ZvConstraints, OutOfMemoryWhileAddingLeavesTheModelIntact)
{
    // The loop has no end condition of its own. Each round lets one more allocation succeed, so
    // the failure moves through the call step by step until a round gets past the last one.
    for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(failAt);
        ZvTestInstance inst;
        ZLV_context *ctx = inst.ctx;
        ASSERT_EQ(ZV_add_vars(ctx, 1, nullptr), 0);
        ASSERT_EQ(ZV_add_cons(ctx, 2, nullptr), 0);
        ASSERT_EQ(ZV_set_con_lobnd(ctx, 1, -3.0), 0);
        // Setting a tolerance creates the optional array, so the failures also reach the
        // allocation that grows it. The stored -3.0 and 1e-4 are what must survive a failed call.
        ASSERT_EQ(ZV_set_con_feastol(ctx, 1, 1e-4), 0);
        zlvTestFailAllocationAfter(failAt);
        const int rc = ZV_add_cons(ctx, 3, nullptr);
        // The failure is switched off before any check, because the calls that follow allocate as
        // well.
        zlvTestFailAllocationAfter(-1);
        // A success means that the call needed no more than failAt allocations. All of them have
        // then been made to fail once, and the count is 2 + 3 = 5.
        if (rc == 0) {
            EXPECT_GT(failAt, 3) << "ZV_add_cons allocates at least its six context arrays";
            EXPECT_EQ(ctx->app_m, 5);
            break;
        }
        EXPECT_EQ(rc, -503);
        EXPECT_EQ(ctx->dead, 0);
        EXPECT_EQ(ctx->app_m, 2);
        EXPECT_EQ(ctx->model->numCons, 2);
        EXPECT_EQ(ctx->app_cLoBnds[1], -3.0);
        EXPECT_EQ(ctx->app_cFeasTols[1], 1e-4);
        EXPECT_EQ(ZV_set_con_upbnd(ctx, 1, 7.0), 0) << "the instance stays usable (the lock was released)";
        // Tries again after the failure with one constraint instead of three. Its upper bound must
        // be the default, and the count goes from 2 to 3, so nothing from the failed attempt is
        // counted.
        EXPECT_EQ(ZV_add_cons(ctx, 1, nullptr), 0);
        EXPECT_EQ(ctx->app_m, 3);
        EXPECT_EQ(ctx->app_cUpBnds[2], kBig);
        // Ends the test if the call keeps failing, which would otherwise loop for ever.
        ASSERT_LT(failAt, 100);
    }
}

// The property bits are reduced to one function type per constraint: 1, -1 or 0. The calls that
// are refused each make their instance dead, so the part after a solve needs another one.
TEST(ZvConstraints, PropertiesSetTheFunctionTypeBeforeTheFirstSolveOnly)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    twoVarsThreeCons(ctx);
    const int idx[3] = {0, 1, 2};
    const int props[3] = {127, 2, 4}; /* both bits: convex; concave; neither: unchanged */
    ASSERT_EQ(ZV_set_con_properties(ctx, 3, idx, props), 0);
    EXPECT_EQ(ctx->app_cFnType[0], 1);
    EXPECT_EQ(ctx->app_cFnType[1], -1);
    EXPECT_EQ(ctx->app_cFnType[2], 0);

    inst.out.text.clear();
    // The message says cProperties[0] although constraint 2 was meant: the number is the position
    // in the array of the call, and the single setter passes an array of one.
    EXPECT_EQ(ZV_set_con_property(ctx, 2, -1), -507);
    EXPECT_EQ(inst.out.text, "ERROR: Bad value for parameter cProperties passed to ZV_set_con_properties().\n"
                             "       The value of cProperties[0] should be less than 127 and non-negative.\n");

    ZvTestInstance solved;
    ctx = solved.ctx;
    twoVarsThreeCons(ctx);
    // Marks the model as solved without running a solver. From then on properties are refused,
    // even when the values themselves are valid.
    ctx->modelState = -1;
    EXPECT_EQ(ZV_set_con_properties_all(ctx, props), -515);
    EXPECT_EQ(solved.out.text, "ERROR: ZV_set_con_properties_all() cannot be called to modify the existing problem\n"
                               "       after a solve.\n");
    EXPECT_EQ(ctx->dead, 1);
}

// Start values are only hints, so a NaN or infinite one costs a warning and not the call. The
// entry keeps its 0.0 and the values after it are still stored.
TEST(ZvConstraints, UndefinedDualValueIsSkippedWithAWarning)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    twoVarsThreeCons(ctx);
    const int idx[3] = {0, 1, 2};
    const double vals[3] = {NAN, 2.0, INFINITY};
    EXPECT_EQ(ZV_set_con_dual_init_values(ctx, 3, idx, vals), 0);
    EXPECT_EQ(inst.out.text, "WARNING: Initial dual value corresponding to constraint c[0] is undefined.\n"
                             "         Skip initializing this dual variable.\n"
                             "WARNING: Initial dual value corresponding to constraint c[2] is undefined.\n"
                             "         Skip initializing this dual variable.\n");
    EXPECT_EQ(ctx->app_lambda[0], 0.0);
    EXPECT_EQ(ctx->app_lambda[1], 2.0);
    EXPECT_EQ(ctx->app_lambda[2], 0.0);
    // One of the three values was usable, and that is enough for the instance to count as having
    // start values.
    EXPECT_EQ(ctx->noLambdaInit, 0);
    EXPECT_EQ(ctx->dead, 0);

    // A second instance is needed, since the first has already stored a value. Here the only value
    // is undefined, so noLambdaInit keeps its 1.
    ZvTestInstance onlyBad;
    twoVarsThreeCons(onlyBad.ctx);
    EXPECT_EQ(ZV_set_con_dual_init_value(onlyBad.ctx, 1, NAN), 0);
    EXPECT_EQ(onlyBad.ctx->noLambdaInit, 1) << "nothing was stored";
}

// A factor must be above 0. Any other value is passed over with a warning, the call returns 0 and
// the entry keeps what it had, which is 1.0 if nothing was stored before.
TEST(ZvConstraints, NonPositiveScaleFactorKeepsThePreviousOne)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    twoVarsThreeCons(ctx);
    // The warning uses two numbers: 0 is the position in the array of this call and 1 is the
    // constraint. The call still sets conScalingsSet, although no factor was accepted.
    ASSERT_EQ(ZV_set_con_scaling(ctx, 1, 0.0), 0);
    EXPECT_EQ(inst.out.text, "WARNING: cScaleFactors[0] corresponding to constraint 1\n"
                             "         is non-positive.  The default scaling will be used.\n");
    EXPECT_EQ(ctx->conScalingsSet, 1);
    EXPECT_EQ(ctx->cScaleFactors[1], 1.0);
    const double all[3] = {2.0, 3.0, 4.0};
    ASSERT_EQ(ZV_set_con_scalings_all(ctx, all), 0);
    const int idx[2] = {2, 0};
    // The -1.0 is meant for constraint 2 and the NaN for constraint 0, so they keep 4.0 and 2.0
    // from the call before. NaN compares false with every number, so a plain test for "0 or less"
    // would let it through.
    const double again[2] = {-1.0, NAN};
    ASSERT_EQ(ZV_set_con_scalings(ctx, 2, idx, again), 0);
    EXPECT_EQ(ctx->cScaleFactors[0], 2.0);
    EXPECT_EQ(ctx->cScaleFactors[2], 4.0);
    EXPECT_EQ(ctx->dead, 0);

    /* Tolerances: any value is stored; unset entries stay 0 (global tolerance). */
    ASSERT_EQ(ZV_set_con_feastol(ctx, 2, -5.0), 0);
    EXPECT_EQ(ctx->feasTolsSet, 1);
    EXPECT_EQ(ctx->app_cFeasTols[0], 0.0);
    EXPECT_EQ(ctx->app_cFeasTols[2], -5.0);
}

/* ---- Constants -------------------------------------------------------------- */

TEST(ZvConstraints, ConstantsChangeAtOnceBeforeTheFirstSolve)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    twoVarsThreeCons(ctx);
    // Constants add up: 1 and 2 give 3, and the call for all three constraints makes it 4. Before
    // the first solve the sum goes straight into the array in use.
    ASSERT_EQ(ZV_add_con_constant(ctx, 1, 1.0), 0);
    ASSERT_EQ(ZV_add_con_constant(ctx, 1, 2.0), 0);
    EXPECT_EQ(ctx->app_cConstants[1], 3.0);
    const double all[3] = {1.0, 1.0, 1.0};
    ASSERT_EQ(ZV_add_con_constants_all(ctx, all), 0);
    EXPECT_EQ(ctx->app_cConstants[0], 1.0);
    EXPECT_EQ(ctx->app_cConstants[1], 4.0);

    inst.out.text.clear();
    // Deleting is allowed only after a solve. The refusal makes the instance dead, which is why
    // the change function is tested on another one.
    EXPECT_EQ(ZV_del_con_constant(ctx, 1), -515);
    EXPECT_EQ(inst.out.text, "ERROR: ZV_del_con_constants() can only be called to modify the existing problem\n"
                             "       after an initial solve has been performed.\n");
    EXPECT_EQ(ctx->dead, 1);

    ZvTestInstance chg;
    twoVarsThreeCons(chg.ctx);
    EXPECT_EQ(ZV_chg_con_constants_all(chg.ctx, all), -515);
    // The message carries the name of the _all function that was called, not that of the version
    // with indices.
    EXPECT_EQ(chg.firstLine(), "ERROR: ZV_chg_con_constants_all() can only be called to modify the existing problem");
}

/* After a solve the constants in use stay as they are; the changes wait in
 * the model record for the next ZV_solve. */
TEST(ZvConstraints, ConstantChangesAfterASolveAreRecorded)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    twoVarsThreeCons(ctx);
    ASSERT_EQ(ZV_add_con_constant(ctx, 0, 5.0), 0);
    ctx->modelState = -1; /* as ZV_solve leaves a solved model */

    // Two additions collect in the record as 1 + 2 = 3, while the constant in use stays at 0.0.
    ASSERT_EQ(ZV_add_con_constant(ctx, 1, 1.0), 0);
    ASSERT_EQ(ZV_add_con_constant(ctx, 1, 2.0), 0);
    EXPECT_EQ(ctx->app_cConstants[1], 0.0);
    // The record arrays are not there from the start. Each is created by the first change that
    // needs it, so a reader has to test for null before indexing.
    ASSERT_NE(ctx->model->conConstantDelta, nullptr);
    EXPECT_EQ(ctx->model->conConstantDelta[1], 3.0);
    EXPECT_EQ(ctx->model->conConstantDelta[0], 0.0);

    /* A change is a deletion plus the new value. */
    ASSERT_EQ(ZV_chg_con_constant(ctx, 0, 7.0), 0);
    EXPECT_EQ(ctx->app_cConstants[0], 5.0);
    ASSERT_NE(ctx->model->conConstantDeleted, nullptr);
    EXPECT_EQ(ctx->model->conConstantDeleted[0], 1);
    EXPECT_EQ(ctx->model->conConstantDeleted[1], 0);
    EXPECT_EQ(ctx->model->conConstantDelta[0], 7.0);

    // The version without indices marks every constraint, including number 2, which had no change
    // recorded so far.
    ASSERT_EQ(ZV_del_con_constants_all(ctx), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx->model->conConstantDeleted[i], 1);

    /* Constraints added after the arrays exist are covered by them. */
    int idx[2];
    // The record arrays were made for three constraints and now have to serve indices 3 and 4.
    // Constraint 3 gets only a deletion and constraint 4 only an addition, so a mix-up of the two
    // arrays or indices would show.
    ASSERT_EQ(ZV_add_cons(ctx, 2, idx), 0);
    ASSERT_EQ(ZV_add_con_constant(ctx, idx[1], 4.0), 0);
    ASSERT_EQ(ZV_del_con_constant(ctx, idx[0]), 0);
    EXPECT_EQ(ctx->model->conConstantDelta[3], 0.0);
    EXPECT_EQ(ctx->model->conConstantDelta[4], 4.0);
    EXPECT_EQ(ctx->model->conConstantDeleted[3], 1);
    EXPECT_EQ(ctx->model->conConstantDeleted[4], 0);
    EXPECT_EQ(ctx->app_cConstants[4], 0.0);
}

TEST(ZvConstraints, RefusedChangeRecordsNoDeletion)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    twoVarsThreeCons(ctx);
    ctx->modelState = -1;
    const int idx[2] = {0, 1};
    // A change consists of a deletion and an addition. The missing values are noticed before the
    // deletion begins, so not even the deletion array is created.
    EXPECT_EQ(ZV_chg_con_constants(ctx, 2, idx, nullptr), -517);
    EXPECT_EQ(inst.firstLine(), "ERROR: Parameter constants passed to ZV_chg_con_constants() is NULL.");
    EXPECT_EQ(ctx->model->conConstantDeleted, nullptr);

    ZvTestInstance bad;
    twoVarsThreeCons(bad.ctx);
    bad.ctx->modelState = -1;
    // The bad index stands in the middle. Constraint 0 is marked before 5 is reached, and
    // constraint 1 after it is not, so marks set before the failure stay in the record of the dead
    // instance.
    const int idx3[3] = {0, 5, 1};
    const double vals[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(ZV_chg_con_constants(bad.ctx, 3, idx3, vals), -510);
    EXPECT_EQ(bad.firstLine(), "ERROR: Constraint index 5 outside of range.");
    EXPECT_EQ(bad.ctx->model->conConstantDeleted[0], 1);
    EXPECT_EQ(bad.ctx->model->conConstantDeleted[1], 0);
    EXPECT_EQ(bad.ctx->dead, 1);
}

/* ---- Getters ------------------------------------------------------------------ */

TEST(ZvConstraints, GettersReadBackAndRefuseWithoutKillingTheInstance)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    twoVarsThreeCons(ctx);
    // Lower and upper bounds differ for each constraint, so a getter reading the wrong array is
    // found. The equality getter is expected to return -1.0 for constraint 0, its lower bound.
    const double lo[3] = {-1.0, -2.0, -3.0}, up[3] = {1.0, 2.0, 3.0};
    ASSERT_EQ(ZV_set_con_lobnds_all(ctx, lo), 0);
    ASSERT_EQ(ZV_set_con_upbnds_all(ctx, up), 0);

    double out[3] = {0, 0, 0};
    EXPECT_EQ(ZV_get_con_lobnds_all(ctx, out), 0);
    EXPECT_EQ(out[2], -3.0);
    EXPECT_EQ(ZV_get_con_upbnds_all(ctx, out), 0);
    EXPECT_EQ(out[1], 2.0);
    EXPECT_EQ(ZV_get_con_eqbnds_all(ctx, out), 0);
    EXPECT_EQ(out[0], -1.0);
    double one = 0;
    EXPECT_EQ(ZV_get_con_upbnd(ctx, 2, &one), 0);
    EXPECT_EQ(one, 3.0);

    struct Case {
        const char *what;
        int nC;
        std::vector<int> idx;
        bool nullIdx, nullOut;
        int code;
        std::string first;
    };
    // The row with count 0 passes two null pointers and succeeds, so the count is settled before
    // the pointers are tested. The last row has one valid index before the bad one.
    const Case cases[] = {
        {"zero count", 0, {}, true, true, 0, ""},
        {"negative count", -1, {0}, false, false, -526,
         "ERROR: The number of constraints passed to getConstraintBounds() must be non-negative."},
        {"null indices", 1, {0}, true, false, -517, "ERROR: Parameter indexCons passed to getConstraintBounds() is NULL."},
        {"null output", 1, {0}, false, true, -517, "ERROR: Parameter cLoBnds passed to getConstraintBounds() is NULL."},
        {"bad index at 1", 2, {2, 3}, false, false, -510, "ERROR: Constraint index 3 outside of range."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The three getters are expected to give the same texts, with getConstraintBounds() as the
        // function and cLoBnds as the output, whichever of them was called.
        for (auto get : {ZV_get_con_lobnds, ZV_get_con_upbnds, ZV_get_con_eqbnds}) {
            inst.out.text.clear();
            // Getters record their code even when the instance stays alive. Clearing it first
            // keeps a code from the round before out of this comparison.
            ctx->returnCode = 0;
            // No bound here is 99, so the value shows whether an entry was written. In the last
            // row constraint 2 is read into the first place before index 3 is refused.
            double got[2] = {99.0, 99.0};
            EXPECT_EQ(get(ctx, c.nC, c.nullIdx ? nullptr : c.idx.data(), c.nullOut ? nullptr : got), c.code);
            EXPECT_EQ(inst.firstLine(), c.first);
            EXPECT_EQ(ctx->returnCode, c.code);
            EXPECT_EQ(ctx->dead, 0);
            EXPECT_EQ(ctx->solveState, 0);
            if (c.code == -510) {
                EXPECT_NE(got[0], 99.0) << "the entry before the bad index is written";
            }
        }
    }

    /* Types: at most m entries; the count refusal leaves the instance usable. */
    int types[4];
    // The indices are valid one by one, so it is the count, 4 for a model of 3 constraints, that
    // leads to the refusal.
    const int four[4] = {0, 1, 2, 0};
    inst.out.text.clear();
    EXPECT_EQ(ZV_get_con_types(ctx, 4, four, types), -526);
    EXPECT_EQ(inst.firstLine(), "ERROR: The number of constraints passed to ZV_get_con_types() must not exceed 3.");
    EXPECT_EQ(ZV_get_con_types(ctx, 3, four, nullptr), -517);
    EXPECT_EQ(ctx->dead, 0);
    EXPECT_EQ(ZV_get_con_type(ctx, 1, types), 0);
    EXPECT_EQ(types[0], -1);
}

// Compares the getters in states where they differ: before any constraint exists, without an
// instance, and on a dead one.
TEST(ZvConstraints, GetterCallOrderAndInstanceChecks)
{
    ZvTestInstance inst;
    double v = 0;
    EXPECT_EQ(ZV_get_con_lobnd(inst.ctx, 0, &v), -515);
    EXPECT_EQ(inst.firstLine(), "ERROR: ZV_add_con*() must be called before getConstraintBounds().");
    EXPECT_EQ(inst.ctx->dead, 1) << "a call-order refusal makes even a getter's instance dead";

    testing::internal::CaptureStderr();
    // The arrays are null as well, but -516 for the missing instance comes first. Its message goes
    // to stderr, as there is no instance to print through.
    EXPECT_EQ(ZV_get_con_lobnds(nullptr, 1, nullptr, nullptr), -516);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: getConstraintBounds() passed NULL for zelvio context pointer.\n");

    /* The type getter still answers on a dead instance; the bounds getters do not. */
    ZvTestInstance dead;
    twoVarsThreeCons(dead.ctx);
    // A setter given index 9 is used to make the instance dead, with its three constraints still
    // in place to be read.
    EXPECT_EQ(ZV_set_con_lobnd(dead.ctx, 9, 0.0), -510);
    ASSERT_EQ(dead.ctx->dead, 1);
    int types[3] = {5, 5, 5};
    EXPECT_EQ(ZV_get_con_types_all(dead.ctx, types), 0);
    EXPECT_EQ(types[2], -1);
    // The variable v has room for one value and the model has three constraints, so this call
    // relies on the dead instance being refused before anything is written.
    EXPECT_EQ(ZV_get_con_lobnds_all(dead.ctx, &v), -515);

    /* The count getter checks the instance and where to write. */
    int m = -1;
    // The count can be read from a dead instance too, so a caller can still ask for the model's
    // size after a failure.
    EXPECT_EQ(ZV_get_number_cons(dead.ctx, &m), 0);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(ZV_get_number_cons(dead.ctx, nullptr), -517);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZV_get_number_cons(nullptr, &m), -516);
    // Taking the text ends the capture and keeps it out of the test log. It is not compared here;
    // only the code matters.
    testing::internal::GetCapturedStderr();
}

} // namespace
