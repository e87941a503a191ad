/* Optional problem data, bound changes between solves and start points. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/zlvLoad.h"
#include "api/zlvSetters.h"
#include "testSupport.h"

namespace {

// Every test built on this fixture starts with the four-variable Hs71Problem already loaded, each
// variable bounded by 1 and 5. The context is given the address of out, so out must live as long
// as the context. That holds because TearDown frees the context before the members are destroyed.
class SettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        ASSERT_NE(ctx, nullptr);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // problem that failed to load.
        ASSERT_EQ(p.load(ctx), 0);
        // Drops anything printed while loading, because tests compare the message list exactly or
        // expect it to be empty.
        out.messages.clear();
    }
    void TearDown() override { EXPECT_EQ(ZLV_free(&ctx), 0); }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    Hs71Problem p;
};

/* The same generator the instance uses, written out independently:
 * s <- (31415821 s + 1) mod 1e8, draw s / 1e8. */
std::vector<double> draws(int32_t seed, int count)
{
    std::vector<double> r;
    int64_t s = seed;
    for (int i = 0; i < count; ++i) {
        // The product can reach about 3.1e15, so it needs 64 bits, while the remainder stays below
        // 1e8 and fits an int32_t again. Seed 12345 gives 387828310246, whose remainder 28310246
        // becomes the first draw, 0.28310246.
        s = (31415821LL * s + 1) % 100000000LL;
        r.push_back(static_cast<double>(s) / 1e8);
    }
    return r;
}

// Pairs the name expected in the error texts with a call that needs only a context, so one loop
// can drive setters with different signatures.
struct SetterCall {
    const char *name;
    std::function<int(ZLV_context *)> call;
};

// Lists the setters that share one set of refusal messages. ZLV_chgvarbnds is absent because it
// refuses differently and has its own test.
std::vector<SetterCall> allSetters()
{
    // Static storage lets the lambdas use these arrays without capturing them and keeps them alive
    // after this function returns. Four entries match the four variables, and the values are ones
    // the setters accept, so a refusal can only come from the state of the context.
    static double d[4] = {1, 1, 1, 1};
    static int iv[4] = {0, 0, 0, 0};
    static char a[] = "a";
    static char *names[4] = {a, a, a, a};
    return {
        {"ZLV_set_feastols", [](ZLV_context *c) { return ZLV_set_feastols(c, d, d, nullptr); }},
        {"ZLV_set_var_scalings", [](ZLV_context *c) { return ZLV_set_var_scalings(c, d, nullptr); }},
        {"ZLV_set_con_scalings", [](ZLV_context *c) { return ZLV_set_con_scalings(c, d, nullptr); }},
        {"ZLV_set_obj_scaling", [](ZLV_context *c) { return ZLV_set_obj_scaling(c, 2.0); }},
        {"ZLV_set_names", [](ZLV_context *c) { return ZLV_set_names(c, a, names, nullptr); }},
        {"ZLV_set_linearvars", [](ZLV_context *c) { return ZLV_set_linearvars(c, iv); }},
        {"ZLV_set_honorbnds", [](ZLV_context *c) { return ZLV_set_honorbnds(c, iv); }},
    };
}

} // namespace

// Takes each setter through the context states in turn, with a new context per setter so that
// nothing stored by one call affects the next.
TEST(SetterRefusals, BeforeLoadWhileSolvingDeadAndBadContext)
{
    for (const SetterCall &s : allSetters()) {
        SCOPED_TRACE(s.name);
        const std::string name = s.name;
        CapturedOutput o;
        ZLV_context *ctx = newCapturingContext(&o);

        EXPECT_EQ(s.call(ctx), ZLV_RC_BAD_CALL);
        ASSERT_EQ(o.messages.size(), 1u);
        EXPECT_EQ(o.messages[0], "ERROR: Cannot call " + name + " before ZLV_init_problem/ZLV_mip_init_problem.\n");

        Hs71Problem p;
        ASSERT_EQ(p.load(ctx), 0);
        o.messages.clear();
        // The flag is raised by hand, as no solve runs here. Clearing it and repeating the same
        // call must give 0, which shows that the flag alone caused the refusal.
        ctx->solving = 1;
        EXPECT_EQ(s.call(ctx), ZLV_RC_BAD_CALL);
        ASSERT_EQ(o.messages.size(), 1u);
        EXPECT_EQ(o.messages[0], "ERROR: Cannot call " + name + " while solving.\n");
        ctx->solving = 0;
        EXPECT_EQ(s.call(ctx), 0);

        o.messages.clear();
        // A dead context still returns ZLV_RC_BAD_CALL but prints nothing, unlike the two refusals
        // above.
        ctx->dead = 1;
        EXPECT_EQ(s.call(ctx), ZLV_RC_BAD_CALL);
        EXPECT_TRUE(o.messages.empty());

        // With a NULL context there is no captured output to write to, so the text is expected on
        // stderr and has to be caught there.
        testing::internal::CaptureStderr();
        EXPECT_EQ(s.call(nullptr), ZLV_RC_BAD_CONTEXT);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Fatal: " + name + "() passed NULL"), std::string::npos);
        ZLV_free(&ctx);
    }
}

// Differs from the other setters in two ways: the call before loading prints nothing, and a raised
// solving flag does not by itself cause a refusal. The accepted call also resets that flag to 0.
TEST(SetterRefusals, ChgvarbndsRefusesQuietlyAndSkipsTheSolvingTest)
{
    CapturedOutput o;
    ZLV_context *ctx = newCapturingContext(&o);
    EXPECT_EQ(ZLV_chgvarbnds(ctx, nullptr, nullptr), ZLV_RC_BAD_CALL);
    EXPECT_TRUE(o.messages.empty());
    Hs71Problem p;
    ASSERT_EQ(p.load(ctx), 0);
    ctx->solving = 1;
    EXPECT_EQ(ZLV_chgvarbnds(ctx, p.xLo.data(), p.xUp.data()), 0);
    EXPECT_EQ(ctx->solving, 0);
    /* From inside the instance's own running solve (the mutex is held): refused, not a deadlock. */
    ctx->solving = 1;
    // The flag is raised again because the accepted call cleared it. The lock is taken by the same
    // thread that makes the call, so waiting for the mutex would hang the test; the setter has to
    // notice that it is held and return.
    pthread_mutex_lock(&ctx->mutex);
    EXPECT_EQ(ZLV_chgvarbnds(ctx, p.xLo.data(), p.xUp.data()), ZLV_RC_BAD_CALL);
    pthread_mutex_unlock(&ctx->mutex);
    EXPECT_EQ(o.messages.back(), "ERROR: Cannot call ZLV_chgvarbnds while solving.\n");
    // Clears the flag so that dead is the only unusual state left for the next refusal.
    ctx->solving = 0;
    ctx->dead = 1;
    EXPECT_EQ(ZLV_chgvarbnds(ctx, nullptr, nullptr), ZLV_RC_BAD_CALL);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZLV_chgvarbnds(nullptr, nullptr, nullptr), ZLV_RC_BAD_CONTEXT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ZLV_chgvarbnds()"), std::string::npos);
    ZLV_free(&ctx);
}

TEST_F(SettersTest, ChgvarbndsStoresBoundsClassesAndRestartState)
{
    // These three fields get values that a successful call must change, otherwise the reset checks
    // below would prove nothing.
    ctx->solveState = ZLV_STATE_FINISHED;
    ctx->boundsChanged = 1;
    ctx->quietInfo = 1;
    // The four pairs produce four different classes, with 1e20 in magnitude counting as no bound:
    // 2 to 4 is class 3, upper bound 5 alone is class 2, 3 to 3 is class 4, and lower bound 1
    // alone is class 1.
    double lo[] = {2, -1e20, 3, 1};
    double up[] = {4, 5, 3, 1e20};
    EXPECT_EQ(ZLV_chgvarbnds(ctx, lo, up), 0);
    const int classes[] = {3, 2, 4, 1};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(ctx->app_xLoBnds[j], lo[j]);
        EXPECT_EQ(ctx->app_xUpBnds[j], up[j]);
        EXPECT_EQ(ctx->app_xBndClass[j], classes[j]) << j;
        EXPECT_EQ(ctx->app_xLoOrig[j], 1.0); /* the saved bounds stay */
        EXPECT_EQ(ctx->app_xUpOrig[j], 5.0);
    }
    EXPECT_EQ(ctx->firstSolveState, 1);
    EXPECT_EQ(ctx->solveState, 0);
    EXPECT_EQ(ctx->boundsChanged, 0);
    EXPECT_EQ(ctx->quietInfo, 0);

    // NULL for both lists is a valid request that removes the bounds, not one that keeps the
    // previous ones.
    EXPECT_EQ(ZLV_chgvarbnds(ctx, nullptr, nullptr), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(ctx->app_xBndClass[j], ZLV_BNDCLASS_FREE);
    EXPECT_TRUE(out.messages.empty());
}

// The bad pair sits at index 2, behind two valid pairs that differ from the loaded bounds. A
// setter that stored values while still checking them would leave 2 and 3 in the first entries and
// be caught.
TEST_F(SettersTest, ChgvarbndsRejectionLeavesEverythingAsItWas)
{
    struct Case { double lo2, up2; int code; std::string first; };
    // The first row has its lower bound above its upper. The other two go beyond 1e20 in
    // magnitude, a value that is itself accepted as infinite in the test above.
    const Case cases[] = {
        {6, 5, -205, "ERROR: Infeasible variable bound specified.\n"},
        {-1e30, 5, -514, "ERROR: Variable bound magnitude too large.\n"},
        {1, 1e25, -514, "ERROR: Variable bound magnitude too large.\n"},
    };
    ctx->isMip = 1; /* a successful change would clear the multipliers */
    for (int i = 0; i < 6; ++i) ctx->app_lambda[i] = 1.5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        out.messages.clear();
        // Set again for each case to the opposite of what a successful call leaves, so any reset
        // made before the rejection shows up.
        ctx->firstSolveState = 0;
        ctx->solveState = ZLV_STATE_FINISHED;
        ctx->boundsChanged = 1;
        double lo[] = {2, 2, c.lo2, 2};
        double up[] = {3, 3, c.up2, 3};
        EXPECT_EQ(ZLV_chgvarbnds(ctx, lo, up), c.code);
        ASSERT_FALSE(out.messages.empty());
        EXPECT_EQ(out.messages[0], c.first);
        EXPECT_EQ(out.messages[1], "       Variable: x[2]\n");
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(ctx->app_xLoBnds[j], 1.0);
            EXPECT_EQ(ctx->app_xUpBnds[j], 5.0);
            EXPECT_EQ(ctx->app_xBndClass[j], ZLV_BNDCLASS_RANGE);
        }
        EXPECT_EQ(ctx->firstSolveState, 0);
        EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
        EXPECT_EQ(ctx->boundsChanged, 1);
        EXPECT_EQ(ctx->app_lambda[3], 1.5);
        EXPECT_EQ(ctx->dead, 0);
    }
    // The same context now gets valid bounds. The multipliers turning to zero shows that the 1.5
    // kept above really depended on the rejection.
    double lo[] = {1, 1, 1, 1};
    double up[] = {2, 2, 2, 2};
    EXPECT_EQ(ZLV_chgvarbnds(ctx, lo, up), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ctx->app_lambda[i], 0.0);
}

TEST_F(SettersTest, FeasTolsAndScalings)
{
    double c[] = {1e-4, 2e-4};
    double x[] = {1e-5, 2e-5, 3e-5, 4e-5};
    EXPECT_EQ(ZLV_set_feastols(ctx, c, x, nullptr), 0);
    EXPECT_EQ(ctx->feasTolsSet, 1);
    EXPECT_EQ(ctx->app_cFeasTols[1], 2e-4);
    EXPECT_EQ(ctx->app_xFeasTols[3], 4e-5);
    EXPECT_EQ(ctx->app_ccFeasTols, nullptr);
    // A NULL list here discards the tolerances stored earlier, whereas ZLV_set_names keeps what it
    // had.
    EXPECT_EQ(ZLV_set_feastols(ctx, nullptr, x, nullptr), 0);
    EXPECT_EQ(ctx->app_cFeasTols, nullptr);

    // Variable factors that are not positive are replaced by 1, so 2, 0, -1, 4 is stored as 2, 1,
    // 1, 4. The call still returns 0.
    double factors[] = {2, 0, -1, 4};
    double centres[] = {1, 2, 3, 4};
    EXPECT_EQ(ZLV_set_var_scalings(ctx, factors, centres), 0);
    const double stored[] = {2, 1, 1, 4};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(ctx->xScaleFactors[j], stored[j]);
    EXPECT_EQ(ctx->xScaleCenters[2], 3.0);
    EXPECT_EQ(ctx->varScalingsSet, 1);
    // With hessoptInUse at 5 and no centres given, the call succeeds but leaves both arrays null,
    // so the factors just passed are not kept either.
    ctx->hessoptInUse = 5;
    EXPECT_EQ(ZLV_set_var_scalings(ctx, factors, nullptr), 0);
    EXPECT_EQ(ctx->xScaleFactors, nullptr);
    EXPECT_EQ(ctx->xScaleCenters, nullptr);

    double cf[] = {-3, 0};
    EXPECT_EQ(ZLV_set_con_scalings(ctx, cf, nullptr), 0);
    EXPECT_EQ(ctx->cScaleFactors[0], -3.0); /* constraint factors are kept as given */
    EXPECT_EQ(ctx->conScalingsSet, 1);
    EXPECT_EQ(ZLV_set_obj_scaling(ctx, 0.5), 0);
    EXPECT_EQ(ctx->objScaleFactor, 0.5);
    EXPECT_EQ(ctx->objScalingSet, 1);
}

TEST_F(SettersTest, NamesShareTheLongestLengthAndSurviveNullEntries)
{
    char obj[] = "cost";
    char a[] = "a", bcd[] = "bcd", ef[] = "ef";
    // The lengths 1, 3, 2 and a null entry check that names shorter than the longest still end
    // correctly and that a null entry reads back as an empty string.
    char *vars[] = {a, bcd, ef, nullptr};
    char c0[] = "product", c1[] = "sphere";
    char *cons[] = {c0, c1};
    EXPECT_EQ(ZLV_set_names(ctx, obj, vars, cons), 0);
    EXPECT_STREQ(ctx->objName, "cost");
    EXPECT_STREQ(ctx->varNames[0], "a");
    EXPECT_STREQ(ctx->varNames[1], "bcd");
    EXPECT_STREQ(ctx->varNames[2], "ef");
    EXPECT_STREQ(ctx->varNames[3], "");
    EXPECT_STREQ(ctx->conNames[1], "sphere");
    EXPECT_EQ(ctx->namesSet, 1);
    /* A later call replaces the names; NULL lists are left alone. */
    char longer[] = "a_much_longer_name";
    // The new name has 18 characters where the longest before had 3, so the storage from the first
    // call cannot simply be reused.
    char *vars2[] = {longer, a, a, a};
    EXPECT_EQ(ZLV_set_names(ctx, nullptr, vars2, nullptr), 0);
    EXPECT_STREQ(ctx->varNames[0], "a_much_longer_name");
    EXPECT_STREQ(ctx->objName, "cost");
    EXPECT_STREQ(ctx->conNames[0], "product");
}

TEST_F(SettersTest, LinearVarsAndHonorBoundsRepairBadValues)
{
    // Only 0 and 1 are accepted here. The 2 at index 2 is stored as 0 and reported, yet the return
    // code stays 0, so a caller learns of the repair only from the messages.
    int lin[] = {0, 1, 2, 1};
    EXPECT_EQ(ZLV_set_linearvars(ctx, lin), 0);
    EXPECT_EQ(std::vector<int>(ctx->linearVars, ctx->linearVars + 4), (std::vector<int>{0, 1, 0, 1}));
    const std::vector<std::string> linMsg = {
        "ERROR: A bad variable type value was specified for variable 2.\n",
        "       This variable will be marked as ZLV_LINEARVAR_NO.\n"};
    EXPECT_EQ(out.messages, linMsg);
    EXPECT_EQ(ctx->linearVarsSet, 1);
    EXPECT_EQ(ZLV_set_linearvars(ctx, nullptr), 0);
    EXPECT_EQ(ctx->linearVars, nullptr);

    out.messages.clear();
    // The accepted range is -1 to 2, so only the 3 is repaired to 0. The message counts variables
    // from zero.
    int hb[] = {-1, 2, 3, 1};
    EXPECT_EQ(ZLV_set_honorbnds(ctx, hb), 0);
    EXPECT_EQ(std::vector<int>(ctx->honorBnds, ctx->honorBnds + 4), (std::vector<int>{-1, 2, 0, 1}));
    const std::vector<std::string> hbMsg = {
        "ERROR: A bad honorbnds value was specified for variable 2.\n",
        "       This variable will be marked as ZLV_HONORBNDS_NO.\n"};
    EXPECT_EQ(out.messages, hbMsg);
    EXPECT_EQ(ctx->honorBndsSet, 1);
    EXPECT_EQ(ZLV_set_honorbnds(ctx, nullptr), 0);
    EXPECT_EQ(ctx->honorBnds, nullptr);
    // Passing NULL also withdraws the flag, so the values count as not given.
    EXPECT_EQ(ctx->honorBndsSet, 0);
}

// The 1 entries are accepted with return code 0 but stored as 0, because a least-squares problem
// treats its variables as nonlinear whatever the caller says.
TEST(SettersLsq, LinearVarsAreAllNonlinearInLeastSquares)
{
    ZLV_context *ctx = ZLV_new();
    ASSERT_EQ(ZLV_lsq_init_problem(ctx, 3, nullptr, nullptr, 2, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
    int lin[] = {0, 1, 1};
    EXPECT_EQ(ZLV_set_linearvars(ctx, lin), 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ctx->linearVars[j], 0);
    ZLV_free(&ctx);
}

TEST_F(SettersTest, HonorBoundsInUseTakesTheStrongestValue)
{
    struct Case { int option; std::vector<int> array; int inUse; };
    // Strongest does not mean numerically largest: option 1 against an entry of 2 gives 1. The
    // order that fits these rows is -1, 0, 2, 1 from weakest to strongest, applied to the option
    // and the entries together.
    const Case cases[] = {
        {-1, {-1, 0, 2, -1}, 2},
        {-1, {0, 1, 0, 0}, 1},
        {1, {0, 0, -1, 2}, 1},
        {-1, {-1, -1, -1, -1}, -1},
        {0, {-1, -1, -1, -1}, 0},
        {5, {-1, -1, -1, -1}, 0}, /* an option value out of range counts as 0 */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inUse);
        std::vector<int> a = c.array;
        ASSERT_EQ(ZLV_set_honorbnds(ctx, a.data()), 0);
        ctx->honorbnds = c.option;
        setHonorBoundsArray(ctx);
        EXPECT_EQ(ctx->honorbndsInUse, c.inUse);
        // The combined value goes only into honorbndsInUse; the values given per variable must
        // stay as they were.
        EXPECT_EQ(std::vector<int>(ctx->honorBnds, ctx->honorBnds + 4), c.array);
    }
    /* Without per-variable values the option fills the array. */
    ASSERT_EQ(ZLV_set_honorbnds(ctx, nullptr), 0);
    ctx->honorbnds = 2;
    setHonorBoundsArray(ctx);
    EXPECT_EQ(ctx->honorbndsInUse, 2);
    EXPECT_EQ(std::vector<int>(ctx->honorBnds, ctx->honorBnds + 4), (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(SettersTest, VariableMarksAndOriginalBounds)
{
    ctx->app_xType[2] = 1; /* integer: keeps its mark */
    // A mark is stored as 0 or 1, so 7 becomes 1. Variable 2 is integer and refuses the mark,
    // which leaves its entry at 0.
    setVariableMark(ctx, 0, 7);
    setVariableMark(ctx, 2, 1);
    setVariableMark(ctx, 4, 1);  /* out of range: ignored */
    setVariableMark(ctx, -1, 1); /* likewise */
    EXPECT_EQ(std::vector<int>(ctx->app_xMarks, ctx->app_xMarks + 4), (std::vector<int>{1, 0, 0, 0}));
    setVariableMark(ctx, 0, 0);
    EXPECT_EQ(ctx->app_xMarks[0], 0);

    const double lo[] = {0, 0, 0, 0};
    // A null list leaves that side alone, so the saved upper bounds keep the 5 from loading.
    setOriginalBounds(ctx, lo, nullptr);
    EXPECT_EQ(ctx->app_xLoOrig[3], 0.0);
    EXPECT_EQ(ctx->app_xUpOrig[3], 5.0);
}

TEST_F(SettersTest, StartPointRulesFromTheBounds)
{
    const double B = 1e20;
    // One row gives the same bounds to all four variables, so their results differ only through
    // the draws. The value r passed to expected is the draw for that variable.
    struct Case {
        const char *what;
        double lo, up;
        int fresh, interiorRules, mode, algorithm;
        double x;                              /* current value when not fresh */
        std::function<double(double r)> expected;
    };
    // With the first draw 0.28310246, bounds 0 to 5 under interior rules give 2.5 + 2 * (r - 0.5)
    // = 2.06620492. A single bound in mode 2 puts the point 2 - r inside it: 8.28310246 below 10,
    // and 4.71689754 above 3. In mode 3 the range 0 to 100 starts near its middle at 50.28310246,
    // but -1 to 40000 stays near the lower bound at 0.71689754.
    const Case cases[] = {
        {"both bounds, active set, clamp", 0, 5, 1, 0, 1, 3, 0, [](double r) { return r; }},
        {"both bounds, interior", 0, 5, 1, 0, 1, 1, 0, [](double r) { return 2.5 + 2 * (r - 0.5); }},
        {"narrow bounds, interior", 0, 2, 1, 0, 1, 1, 0, [](double r) { return 1.0 + 1.5 * (r - 0.5); }},
        {"interior forced over active set", 0, 5, 1, 1, 1, 3, 0, [](double r) { return 2.5 + 2 * (r - 0.5); }},
        {"upper 10 only, interior mode 2", -B, 10, 1, 0, 2, 1, 0,
         [](double r) { return std::min(9.0, 8.0 + r); }},
        {"upper -5 only, interior mode 2", -B, -5, 1, 0, 2, 1, 0,
         [](double r) { return std::min(-5.5, -7.0 + r); }},
        {"upper only, active set, no clamp", -B, 10, 1, 0, 2, 4, 0, [](double) { return 10.0; }},
        {"lower 3 only, interior mode 2", 3, B, 1, 0, 2, 1, 0, [](double r) { return std::max(3.3, 5.0 - r); }},
        {"lower only, interior clamp", 3, B, 1, 0, 3, 1, 0, [](double r) { return std::max(r, 5.0 - r); }},
        {"lower only, active set clamp", 3, B, 1, 0, 1, 3, 0, [](double) { return 3.0; }},
        {"equal bounds", 4, 4, 1, 0, 2, 1, 0, [](double) { return 4.0; }},
        {"equal bounds, active set", 4, 4, 1, 0, 3, 3, 0, [](double) { return 4.0; }},
        {"free, fresh mode 2", -B, B, 1, 0, 2, 1, 0, [](double r) { return (r - 0.5) * 2e-6; }},
        {"free, perturbed", -B, B, 0, 1, 3, 1, 7.0, [](double r) { return 7.0 + r; }},
        {"wide bounds, mode 1", 0, 100, 1, 0, 1, 1, 0, [](double r) { return 2.0 - r; }},
        {"wide bounds, mode 3 moves to the middle", 0, 100, 1, 0, 3, 1, 0, [](double r) { return 50.0 + r; }},
        {"wide bounds, far middle kept off", -1, 40000, 1, 0, 3, 1, 0,
         [](double r) { return std::max(r, 1.0 - r); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ctx->algorithmInUse = c.algorithm;
        std::vector<double> lo(4, c.lo), up(4, c.up), x(4, c.x);
        // The generator state restarts for each row, so the draws computed independently below
        // line up with those the function makes.
        int32_t state = 12345;
        const std::vector<double> r = draws(12345, 4);
        computeStartPoint(ctx, &state, c.fresh, c.interiorRules, c.mode, lo.data(), up.data(), x.data());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], c.expected(r[i]), 1e-12) << i;
        // The state must equal the fourth draw scaled back up, so exactly one number is used per
        // variable, even in rows such as equal bounds where the result ignores it. Rounding is
        // needed because the scaled double may fall just below the integer.
        EXPECT_EQ(state, static_cast<int32_t>(std::lround(r[3] * 1e8)));
    }
}
