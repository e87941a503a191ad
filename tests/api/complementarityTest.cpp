/* Complementarity pairs: registration, bound check, measures and penalty. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/zlvComplementarity.h"
#include "context/zlvMemory.h"
#include "testSupport.h"

namespace {

/* A capturing instance with a loaded problem of n free variables and no
 * constraints. */
struct LoadedContext {
    // The context is handed the address of this member, so an object of this type has to stay
    // where it was built and must not be copied. The destructor body runs before the members go,
    // so the text still exists while the context is freed.
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    explicit LoadedContext(int n)
    {
        // A constructor cannot use ASSERT_*, which needs a function returning void. A failed load
        // is therefore reported by EXPECT_EQ, and the test body still runs.
        ctx = newCapturingContext(&out);
        std::vector<double> lo(n, -ZLV_INFBOUND), up(n, ZLV_INFBOUND);
        int rc = ZLV_init_problem(ctx, n, 0, 1, lo.data(), up.data(), 0, nullptr, nullptr, nullptr,
                                  0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, 0);
        // Drops whatever loading printed, so that a test can compare the whole text with what its
        // own calls wrote.
        out.text.clear();
    }
    ~LoadedContext() { ZLV_free(&ctx); }
    // Copies the partner array, which has one entry per variable: the index of the other variable
    // in its pair, or -1 when it is unpaired. Before an array exists the result is an empty
    // vector.
    std::vector<int> partners() const
    {
        if (ctx->app_ccPartner == nullptr) return {};
        return std::vector<int>(ctx->app_ccPartner, ctx->app_ccPartner + ctx->app_n);
    }
};

/* Internal pairs as presolve would leave them. */
void setInternalPairs(ZLV_context *ctx, const std::vector<int> &a, const std::vector<int> &b)
{
    // The length of a sets the number of pairs, so b must hold at least as many entries. These
    // lists are separate from the app_ lists that registration fills, and the functions that
    // measure pairs work on them.
    const int n = static_cast<int>(a.size());
    allocIntArray(ctx, &ctx->ccIndexList1, n);
    allocIntArray(ctx, &ctx->ccIndexList2, n);
    for (int k = 0; k < n; ++k) {
        ctx->ccIndexList1[k] = a[k];
        ctx->ccIndexList2[k] = b[k];
    }
    ctx->numCompCons = n;
}

// Two calls build one list of three pairs. The order of calls and the order inside a pair are both
// kept: (5,4) stays with 5 in the first list and 4 in the second.
TEST(Complementarity, RegistrationAppendsPairsAndMarksPartners)
{
    LoadedContext t(6);
    const int a1[] = {0, 2}, b1[] = {1, 3};
    ASSERT_EQ(ZLV_addcompcons(t.ctx, 2, a1, b1), 0);
    const int a2[] = {5}, b2[] = {4};
    ASSERT_EQ(ZLV_addcompcons(t.ctx, 1, a2, b2), 0);

    EXPECT_EQ(t.ctx->app_numCompCons, 3);
    EXPECT_EQ(t.ctx->compConsAdded, 1);
    EXPECT_EQ(std::vector<int>(t.ctx->app_ccIndexList1, t.ctx->app_ccIndexList1 + 3), (std::vector<int>{0, 2, 5}));
    EXPECT_EQ(std::vector<int>(t.ctx->app_ccIndexList2, t.ctx->app_ccIndexList2 + 3), (std::vector<int>{1, 3, 4}));
    // The marks run both ways: entry 5 holds 4 and entry 4 holds 5. A lookup from either side
    // finds the other variable.
    EXPECT_EQ(t.partners(), (std::vector<int>{1, 0, 3, 2, 5, 4}));
    EXPECT_EQ(t.out.text, "");
}

// Tolerances and scale factors have one entry per pair, so registering more pairs has to lengthen
// them. One pair gets its data first, and two more follow.
TEST(Complementarity, PerPairDataGrowsWithLaterPairs)
{
    LoadedContext t(6);
    const int a1[] = {0}, b1[] = {1};
    ASSERT_EQ(ZLV_addcompcons(t.ctx, 1, a1, b1), 0);
    double ccTols[] = {1e-5};
    ASSERT_EQ(ZLV_set_feastols(t.ctx, nullptr, nullptr, ccTols), 0);
    // The test makes this array by hand with a single entry, the right length for the one pair
    // present. The next registration then has to grow it to three.
    allocDoubleArray(t.ctx, &t.ctx->ccScaleFactors, 1);
    t.ctx->ccScaleFactors[0] = 4.0;
    const int a2[] = {2, 4}, b2[] = {3, 5};
    ASSERT_EQ(ZLV_addcompcons(t.ctx, 2, a2, b2), 0);
    /* Read every entry: the sanitizer build catches an array left short. */
    EXPECT_EQ(std::vector<double>(t.ctx->app_ccFeasTols, t.ctx->app_ccFeasTols + 3),
              (std::vector<double>{1e-5, 0.0, 0.0}));
    EXPECT_EQ(std::vector<double>(t.ctx->ccScaleFactors, t.ctx->ccScaleFactors + 3),
              (std::vector<double>{4.0, 1.0, 1.0}));
}

// A count of 0 is valid even with null arrays, since nothing is read from them. The call still
// sets compConsAdded, so that flag says a registration took place and not that there are pairs.
TEST(Complementarity, ZeroPairsSucceedAndMarkTheProblem)
{
    LoadedContext t(3);
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 0, nullptr, nullptr), 0);
    EXPECT_EQ(t.ctx->compConsAdded, 1);
    EXPECT_EQ(t.ctx->app_numCompCons, 0);
}

// Each row must fail with its code and exact text and leave the count at 0. With four variables
// loaded, valid indices are 0 to 3 and at most four pairs are accepted.
TEST(Complementarity, BadCountsAndIndicesAreRefusedWithTheirMessages)
{
    struct Case {
        int n;
        std::vector<int> a, b;
        int rc;
        const char *message;
    };
    const char *negative = "ERROR: A negative variable index was passed to ZLV_addcompcons.\n";
    const char *tooBig = "ERROR: Variable index passed to ZLV_addcompcons is out of bounds.\n";
    // The first row also holds index 4 and repeated variables, yet gives -507, so the count is
    // tested before the entries. In the row with -3 the first pair is valid and must not be kept.
    // The last row has 7 and 4, both too large, and the message names the first list.
    const std::vector<Case> table = {
        {5, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 0}, -507, ""}, /* n = app_n + 1 */
        {-1, {}, {}, -507, ""},
        {2, {0, -3}, {1, 2}, -510, ""},
        {1, {0}, {-1}, -510, ""},
        {1, {1}, {4}, -510, ""},
        {1, {7}, {4}, -510, ""},
    };
    // Entry i belongs to row i of the table, so the two lists must grow together. The two count
    // refusals print nothing.
    const std::vector<std::string> messages = {
        "",
        "",
        std::string(negative) + "       indexList1[1]=-3.\n",
        std::string(negative) + "       indexList2[0]=-1.\n",
        std::string(tooBig) + "       indexList2[0]=4 (must be less than 4).\n",
        std::string(tooBig) + "       indexList1[0]=7 (must be less than 4).\n",
    };
    for (size_t i = 0; i < table.size(); ++i) {
        // A new instance for each row keeps a refused call from affecting the next one.
        LoadedContext t(4);
        const Case &c = table[i];
        EXPECT_EQ(ZLV_addcompcons(t.ctx, c.n, c.a.data(), c.b.data()), c.rc) << "case " << i;
        EXPECT_EQ(t.out.text, messages[i]) << "case " << i;
        EXPECT_EQ(t.ctx->app_numCompCons, 0) << "case " << i;
    }
}

// A variable paired with itself falls under the duplicate rule. The whole text is compared, so the
// two lines must come exactly once although the variable stands on both sides.
TEST(Complementarity, SelfPairGivesBothDuplicateLinesWithThatVariable)
{
    LoadedContext t(5);
    const int a[] = {3}, b[] = {3};
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 1, a, b), -510);
    EXPECT_EQ(t.out.text,
              "ERROR: Zelvio only allows a variable to appear once in a complementarity constraint.\n"
              "Variable 3 appears more than once.  Please reformulate.\n");
}

TEST(Complementarity, RefusedCallLeavesCountAndPartnerMarksUnchanged)
{
    LoadedContext t(6);
    const int a1[] = {0}, b1[] = {1};
    ASSERT_EQ(ZLV_addcompcons(t.ctx, 1, a1, b1), 0);
    // The marks are the state most easily left half changed, since earlier pairs of a call pass
    // before a later one fails. This copy is what they must equal after each refusal.
    const std::vector<int> before = t.partners();

    /* The first two new pairs are fine; the third reuses variable 1, which
     * an earlier call already paired. Nothing of this call may stay. */
    const int a2[] = {2, 4, 1}, b2[] = {3, 5, 2};
    t.out.text.clear();
    // The third pair (1,2) breaks the rule twice: 1 was paired by the earlier call and 2 by the
    // first pair of this one. The message names 1.
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 3, a2, b2), -510);
    EXPECT_EQ(t.out.text,
              "ERROR: Zelvio only allows a variable to appear once in a complementarity constraint.\n"
              "Variable 1 appears more than once.  Please reformulate.\n");
    EXPECT_EQ(t.ctx->app_numCompCons, 1);
    EXPECT_EQ(t.partners(), before);

    /* A pair repeated inside one call is caught as well, and its variables
     * stay free for a later valid call. */
    const int a3[] = {2, 3}, b3[] = {3, 4};
    // The pairs (2,3) and (3,4) clash over variable 3, with neither of them known from before.
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 2, a3, b3), -510);
    EXPECT_EQ(t.partners(), before);
    // Variables 2 to 5 all took part in the refused calls. A mark left on one of them would make
    // this valid call fail.
    const int a4[] = {2, 4}, b4[] = {3, 5};
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 2, a4, b4), 0);
    EXPECT_EQ(t.partners(), (std::vector<int>{1, 0, 3, 2, 5, 4}));
    EXPECT_EQ(t.ctx->app_numCompCons, 3);
}

TEST(Complementarity, LaterCallReusingAVariableNamesIt)
{
    LoadedContext t(3);
    const int a1[] = {0}, b1[] = {1};
    ASSERT_EQ(ZLV_addcompcons(t.ctx, 1, a1, b1), 0);
    const int a2[] = {1}, b2[] = {2};
    t.out.text.clear();
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 1, a2, b2), -510);
    EXPECT_NE(t.out.text.find("Variable 1 appears more than once."), std::string::npos);
}

// Goes through the states in which registration is not allowed, then shows the difference between
// the two functions: ZLV_addcompcons may be called again to append, ZLV_set_compcons only once.
TEST(Complementarity, CallOrderAndStateRefusals)
{
    CapturedOutput out;
    ZLV_context *fresh = newCapturingContext(&out);
    const int a[] = {0}, b[] = {1};
    EXPECT_EQ(ZLV_addcompcons(fresh, 1, a, b), -515);
    EXPECT_EQ(out.text, "ERROR: Cannot call ZLV_addcompcons before ZLV_init_problem.\n");
    ZLV_free(&fresh);

    LoadedContext t(3);
    // The flag is set by hand, so no solve has to be interrupted. It is put back afterwards
    // because the later checks use the same instance.
    t.ctx->solving = 1;
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 1, a, b), -515);
    EXPECT_EQ(t.out.text, "ERROR: Cannot call ZLV_addcompcons while solving.\n");
    t.ctx->solving = 0;

    t.ctx->dead = 1;
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 1, a, b), -515);
    EXPECT_EQ(ZLV_set_compcons(t.ctx, 1, a, b), -515);
    t.ctx->dead = 0;

    testing::internal::CaptureStderr();
    EXPECT_EQ(ZLV_addcompcons(nullptr, 1, a, b), -516);
    EXPECT_EQ(ZLV_set_compcons(nullptr, 1, a, b), -516);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Fatal: ZLV_set_compcons() passed NULL"),
              std::string::npos);

    t.out.text.clear();
    // This call succeeds after a row of refused ones, so a refusal does not count as the one call
    // allowed.
    EXPECT_EQ(ZLV_set_compcons(t.ctx, 1, a, b), 0);
    // The pair (2,2) would give -510 by itself. The answer -515 shows that the call-once rule is
    // applied first.
    const int c[] = {2}, d[] = {2};
    EXPECT_EQ(ZLV_set_compcons(t.ctx, 1, c, d), -515);
    EXPECT_EQ(t.out.text, "ERROR: Can only call ZLV_set_compcons once to set all complementarities.\n");
}

TEST(Complementarity, AllocationFailureKeepsRegisteredPairs)
{
    LoadedContext t(4);
    const int a1[] = {0}, b1[] = {1};
    ASSERT_EQ(ZLV_addcompcons(t.ctx, 1, a1, b1), 0);
    const int a2[] = {2}, b2[] = {3};
    // With 0 the very next allocation fails, and -1 switches the failure off again. It has to be
    // off before anything else allocates, or the retry at the end would fail too.
    zlvTestFailAllocationAfter(0);
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 1, a2, b2), -503);
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(t.ctx->app_numCompCons, 1);
    ASSERT_NE(t.ctx->app_ccIndexList1, nullptr);
    EXPECT_EQ(t.ctx->app_ccIndexList1[0], 0);
    // Variables 2 and 3 are still unpaired, so the failed call left no marks behind and the same
    // pair can be registered again.
    EXPECT_EQ(t.partners(), (std::vector<int>{1, 0, -1, -1}));
    /* The lock was released: the instance still works. */
    EXPECT_EQ(ZLV_addcompcons(t.ctx, 1, a2, b2), 0);
}

// A pair can be met only if one of its variables may be 0. The check raises negative lower bounds
// to 0, returns 1 when the bounds allow a solution and returns 0 when both lower bounds of a pair
// are positive.
TEST(Complementarity, BoundCheckRaisesNegativeLowerBoundsAndFindsImpossiblePairs)
{
    LoadedContext t(4);
    const int a[] = {0, 2}, b[] = {1, 3};
    ASSERT_EQ(ZLV_addcompcons(t.ctx, 2, a, b), 0);

    // In pair 0 the bounds are -5 and 2. The first becomes 0, which leaves x[0] free to be the
    // zero member while x[1] stays at 2 or above.
    double lo[] = {-5.0, 2.0, 0.0, 0.0};
    EXPECT_EQ(checkComplementarityBounds(t.ctx, lo), 1);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(lo[1], 2.0);
    EXPECT_EQ(t.out.text, "Zelvio modified bounds for complementarity constraints.\n");

    t.out.text.clear();
    // These are the bounds the first call produced. Running the check on them changes nothing and
    // prints nothing, so repeating it does no harm.
    double ok[] = {0.0, 2.0, 0.0, 0.0};
    EXPECT_EQ(checkComplementarityBounds(t.ctx, ok), 1);
    EXPECT_EQ(t.out.text, "");

    double bad[] = {1.0, 2.0, 0.0, 0.0};
    EXPECT_EQ(checkComplementarityBounds(t.ctx, bad), 0);
    EXPECT_EQ(t.out.text,
              "ERROR: Infeasible problem specification.\n"
              "       Variables x[0] and x[1] are complementary but\n"
              "       constrained to be strictly positive.  At least one\n"
              "       of these variables must be 0 at the solution.\n");
}

// The pairs are (3, 0.5) and (-1, 4). The signed sum is 1.5 - 4 = -2.5, so pairs can offset each
// other there. The largest minimum is max(0.5, -1) = 0.5 and the largest product is max(1.5, -4) =
// 1.5.
TEST(Complementarity, MeasuresOfASmallFixture)
{
    LoadedContext t(4);
    setInternalPairs(t.ctx, {0, 2}, {1, 3});
    const double x[] = {3.0, 0.5, -1.0, 4.0};
    EXPECT_DOUBLE_EQ(complementaritySum(t.ctx, x), 3.0 * 0.5 + (-1.0) * 4.0);
    EXPECT_DOUBLE_EQ(complementarityMaxMin(t.ctx, x), 0.5);
    EXPECT_DOUBLE_EQ(complementarityMaxProduct(t.ctx, x), 1.5);

    /* Pairs that are all closed or negative measure 0, never below. */
    const double y[] = {0.0, 2.0, -1.0, 4.0};
    EXPECT_EQ(complementarityMaxMin(t.ctx, y), 0.0);
    EXPECT_EQ(complementarityMaxProduct(t.ctx, y), 0.0);

    t.ctx->numCompCons = 0;
    EXPECT_EQ(complementaritySum(t.ctx, x), 0.0);
}

// For each pair a multiplier is estimated from the gradient entry of the smaller variable, and its
// effect is then added to both gradient entries. The arrays x and g have one entry per variable.
TEST(Complementarity, MultiplierEstimatesAndGradientTerms)
{
    LoadedContext t(4);
    setInternalPairs(t.ctx, {0, 2}, {1, 3});
    t.ctx->pre_n = 4;
    // The pair multipliers stand at the end of the array: 5 multipliers less 2 pairs puts them at
    // index 3 and 4. The 9.0 entries in front belong to others and must not be written.
    t.ctx->slqpNumMultipliers = 5; /* three others, then the two pair multipliers */
    const double x[] = {2.0, 0.0, 1.0, 3.0};
    double g[] = {0.5, -3.0, 6.0, 1.0};
    double lambda[] = {9.0, 9.0, 9.0, 0.7, 0.7};

    const double largest = updateComplementarityMultipliers(t.ctx, x, lambda, g);
    /* Pair 0: x0 > x1, so mu = -g1/x0 = 1.5; g1 gains x0 * 1.5 = 3. */
    EXPECT_DOUBLE_EQ(lambda[3], 1.5);
    // The gain of g0 is x1 * 1.5, and x1 is 0, so this entry keeps its value.
    EXPECT_DOUBLE_EQ(g[0], 0.5);
    EXPECT_DOUBLE_EQ(g[1], 0.0);
    /* Pair 1: x2 < x3, so mu = -g2/x3 = -2, which becomes 0. */
    EXPECT_EQ(lambda[4], 0.0);
    EXPECT_DOUBLE_EQ(g[2], 6.0);
    EXPECT_DOUBLE_EQ(g[3], 1.0);
    EXPECT_DOUBLE_EQ(largest, 6.0);
    EXPECT_EQ(lambda[0], 9.0);

    /* A tie keeps the old multiplier; a NaN estimate gives 0. */
    const double tie[] = {1.0, 1.0, 0.0, 0.0};
    double g2[] = {0.0, 0.0, 0.0, 0.0};
    // Both pairs are ties. Pair 0 keeps 0.25 and adds 0.25 * 1 to both of its gradient entries.
    // Pair 1 would keep NaN, which must turn into 0 before it can spread into the gradient.
    double lam2[] = {0.0, 0.0, 0.0, 0.25, std::numeric_limits<double>::quiet_NaN()};
    updateComplementarityMultipliers(t.ctx, tie, lam2, g2);
    EXPECT_DOUBLE_EQ(lam2[3], 0.25);
    EXPECT_EQ(lam2[4], 0.0);
    EXPECT_DOUBLE_EQ(g2[0], 0.25);
    EXPECT_DOUBLE_EQ(g2[1], 0.25);
}

// Three measures are taken for each pair: the product p of its variables times the multiplier, p
// alone and the multiplier alone. The smallest counts for the pair and the largest over the pairs
// is returned, here max(0.5, 0.1).
TEST(Complementarity, ResidualTakesTheSmallestOfThreeMeasuresPerPair)
{
    LoadedContext t(4);
    setInternalPairs(t.ctx, {0, 2}, {1, 3});
    // Two multipliers for two pairs means that the pair multipliers start at index 0, with nothing
    // in front of them.
    t.ctx->slqpNumMultipliers = 2;
    const double x[] = {2.0, 0.25, 1.0, 3.0};
    const double lambda[] = {4.0, 0.1};
    /* Pair 0: p = 0.5, mu = 4: min(2, 0.5, 4) = 0.5; pair 1: p = 3, mu = 0.1:
     * min(0.3, 3, 0.1) = 0.1. */
    EXPECT_DOUBLE_EQ(complementarityResidual(t.ctx, x, lambda), 0.5);
}

// The calls build on each other: penalty, threshold and stall count carry over from one to the
// next, so the steps cannot be reordered. Between calls only the fields named in a step change.
TEST(Complementarity, PenaltyGrowsTenfoldUpToItsCap)
{
    LoadedContext t(2);
    setInternalPairs(t.ctx, {0}, {1});
    ZLV_context *c = t.ctx;
    const double x[] = {1.0, 1.0};
    c->pre_objType = 1;
    c->ccMaxMin = 1.0;
    c->feasErrorScale = 1.0;
    c->barMuPow04 = 0.1; /* 1 > 0.1: the pairs are still open */
    c->numIters = 3;
    c->ccSumPrev = 1.0; /* sum 1 > 0.9: too little progress */
    c->ccGradThreshold = 1e300;
    c->ccGradFloor = 1e-7;
    c->barGradMeasure = 5.0;

    // Ten times 1e19 is exactly the cap. The raise also sets the stall count to 0 and brings the
    // threshold down from 1e300 to the present gradient measure 5.
    c->ccPenalty = 1e19;
    updateComplementarityPenalty(c, x);
    EXPECT_EQ(c->ccPenalty, 1e20);
    EXPECT_EQ(c->ccStallCount, 0);
    EXPECT_EQ(c->ccGradThreshold, 5.0);
    EXPECT_EQ(c->ccSum, 1.0);
    EXPECT_EQ(c->ccSumPrev, 1.0);

    // At the cap the penalty cannot grow, so the call counts as a stall instead.
    updateComplementarityPenalty(c, x);
    EXPECT_EQ(c->ccPenalty, 1e20);
    EXPECT_EQ(c->ccStallCount, 1);

    /* A gradient measure above the threshold defers the increase. */
    c->ccPenalty = 10.0;
    // 6 is above the threshold 5 left by the first call, so the penalty stays at 10 and the stall
    // count goes from 1 to 2.
    c->barGradMeasure = 6.0;
    updateComplementarityPenalty(c, x);
    EXPECT_EQ(c->ccPenalty, 10.0);
    EXPECT_EQ(c->ccStallCount, 2);
    /* ... unless the method has stalled. */
    c->barStalled = 1;
    updateComplementarityPenalty(c, x);
    EXPECT_EQ(c->ccPenalty, 100.0);
    EXPECT_EQ(c->ccGradThreshold, 6.0);

    /* A constant objective leaves everything alone. */
    c->pre_objType = -1;
    // The value -7 could not come from x, whose pair sum is 1. Finding it unchanged shows that the
    // function left before computing anything.
    c->ccSum = -7.0;
    updateComplementarityPenalty(c, x);
    EXPECT_EQ(c->ccPenalty, 100.0);
    EXPECT_EQ(c->ccSum, -7.0);
}

// The penalty term is ccPenalty times the sum of the pair products, added to the objective and its
// gradient in place. Removing it must bring back the earlier values. Variable 1 is in no pair and
// shows that other entries are left alone.
TEST(Complementarity, PenaltyOnObjectiveIsTakenOffExactly)
{
    LoadedContext t(3);
    ZLV_context *c = t.ctx;
    setInternalPairs(c, {0}, {2});
    c->pre_n = 3;
    allocDoubleArray(c, &c->pre_x, 3);
    allocDoubleArray(c, &c->pre_objGrad, 3);
    // The pair product is 2 * 0.5 = 1, so the objective goes from 4 to 14. Each gradient entry
    // gains 10 times the partner's value: entry 0 becomes 1 + 5 = 6 and entry 2 becomes 1 + 20 =
    // 21.
    c->pre_x[0] = 2.0; c->pre_x[1] = 7.0; c->pre_x[2] = 0.5;
    c->pre_objGrad[0] = 1.0; c->pre_objGrad[1] = 1.0; c->pre_objGrad[2] = 1.0;
    c->pre_obj = 4.0;
    c->ccPenalty = 10.0;
    c->solveState = 4;

    addComplementarityPenaltyToObjective(c);
    EXPECT_DOUBLE_EQ(c->pre_obj, 4.0 + 10.0 * 1.0);
    EXPECT_DOUBLE_EQ(c->pre_objGrad[0], 1.0 + 10.0 * 0.5);
    EXPECT_DOUBLE_EQ(c->pre_objGrad[1], 1.0);
    EXPECT_DOUBLE_EQ(c->pre_objGrad[2], 1.0 + 10.0 * 2.0);

    // Neither pre_x nor ccPenalty changes between the two calls, so the amount taken off equals
    // the amount put on.
    removeComplementarityPenaltyFromObjective(c);
    EXPECT_DOUBLE_EQ(c->pre_obj, 4.0);
    EXPECT_DOUBLE_EQ(c->pre_objGrad[0], 1.0);
    EXPECT_DOUBLE_EQ(c->pre_objGrad[2], 1.0);
    // The test allocated these two arrays and releases them itself, before the context is freed at
    // the end of the scope.
    freeDoubleArray(&c->pre_x);
    freeDoubleArray(&c->pre_objGrad);
}

} // namespace
