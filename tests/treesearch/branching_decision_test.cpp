/* Branching decisions: the checks before a bound change, in their order
 * and with their texts; lists and GUB decisions; the text of each kind. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "treesearch/branching_decision.h"
#include "zelvio_test_support.h"

namespace zelvio_test {
namespace {

using zelvio::BranchingDecisionGub;
using zelvio::BranchingDecisionVariable;
using zelvio::BranchingDecisionVariables;

// A true infinity, unlike the finite 1e20 that one row accepts as integral. The two setter rows
// need it: inf is not below the lower bound 0 and -inf is not above the upper bound 10, so neither
// comparison rejects them and the setter's own refusal shows.
constexpr double kInf = INFINITY;

/* Lends the instance tightened bounds for the life of the object. */
struct TightBounds {
    ZLV_context *ctx;
    // Own the storage that the instance points into, so the object must outlive every use of those
    // pointers.
    std::vector<double> lo, up;
    TightBounds(ZLV_context *ctx, std::vector<double> l, std::vector<double> u)
        : ctx(ctx), lo(std::move(l)), up(std::move(u))
    {
        // An empty vector becomes an explicit null pointer, which is how a row asks for no
        // tightened bounds; data() of an empty vector need not be null.
        ctx->app_xLoTight = lo.empty() ? nullptr : lo.data();
        ctx->app_xUpTight = up.empty() ? nullptr : up.data();
    }
    ~TightBounds()
    {
        // Runs before lo and up are destroyed, so the instance is never left pointing at freed
        // storage.
        ctx->app_xLoTight = nullptr;
        ctx->app_xUpTight = nullptr;
    }
};

enum class Outcome { applied, out_of_range, logic, runtime };

// Several rows break more than one rule, and the expected outcome fixes which check comes first.
// Index 1 with bounds 2.5 and 2 must give out_of_range although 2.5 is fractional, and [0, 5] on
// [1, 10] must fail on its lower bound although the upper one tightens.
TEST(BranchingDecision, ApplicationChecks)
{
    struct Case {
        const char *name;
        double plain_lo, plain_up;
        std::vector<double> tight_lo, tight_up; /* empty: absent */
        // Each instance has a single variable, so 0 is the one valid index.
        int64_t variable;
        double lo, up;
        Outcome outcome;
        // Stays empty for out_of_range, whose message is not compared.
        std::string text; /* for logic and runtime errors */
    } cases[] = {
        {"tightens the lower bound", 0, 10, {}, {}, 0, 1, 10, Outcome::applied, ""},
        {"tightens the upper bound only", 0, 10, {}, {}, 0, 0, 3, Outcome::applied, ""},
        {"within the integrality tolerance", 0, 10, {}, {}, 0, 2.000000001, 10, Outcome::applied, ""},
        {"1e20 is integral", 0, 1e30, {}, {}, 0, 0, 1e20, Outcome::applied, ""},
        {"tightens only against the tightened bounds", 0, 10, {0}, {9}, 0, 0, 8, Outcome::applied, ""},
        {"negative index", 0, 10, {}, {}, -1, 1, 2, Outcome::out_of_range, ""},
        {"index equal to app_n, before any bound is read", 0, 10, {}, {}, 1, 2.5, 2, Outcome::out_of_range, ""},
        {"fractional lower bound", 0, 10, {}, {}, 0, 2.5, 3, Outcome::logic,
         "New lower bound '2.500000' of variable '0' is not an integer."},
        {"fractional upper bound", 0, 10, {}, {}, 0, 2, 3.25, Outcome::logic,
         "New upper bound '3.250000' of variable '0' is not an integer."},
        {"loosens the lower bound, even with a tighter upper bound", 1, 10, {}, {}, 0, 0, 5, Outcome::logic,
         "New lower bound '0.000000' of variable '0' is strictly lesser than current xLoBnd 1.000000."},
        {"below the tightened lower bound", 0, 10, {2}, {10}, 0, 1, 10, Outcome::logic,
         "New lower bound '1.000000' of variable '0' is strictly lesser than current xLoTight 2.000000."},
        {"loosens the upper bound", 0, 10, {}, {}, 0, 1, 11, Outcome::logic,
         "New upper bound '11.000000' of variable '0' is strictly greater than current xUpBnd 10.000000."},
        {"above the tightened upper bound", 0, 10, {0}, {8}, 0, 0, 9, Outcome::logic,
         "New upper bound '9.000000' of variable '0' is strictly greater than current xUpTight 8.000000."},
        {"useless without tightened bounds", 0, 10, {}, {}, 0, 0, 10, Outcome::logic,
         "Useless branching decision on variable '0'. Bnds '[0.000000, 10.000000]'. New bounds '[0.000000, "
         "10.000000]'."},
        {"useless with tightened bounds", 2, 8, {2}, {8}, 0, 2, 8, Outcome::logic,
         "Useless branching decision on variable '0'. Bnds '[2.000000, 8.000000]'. Tight '[2.000000, "
         "8.000000]'. New bounds '[2.000000, 8.000000]'."},
        {"the lower-bound setter refuses an infinite value", 0, 10, {}, {}, 0, kInf, 10, Outcome::runtime,
         "Failed to apply variable branching decision (ZV_set_var_lobnd)"},
        {"the upper-bound setter refuses an infinite value", 0, 10, {}, {}, 0, 0, -kInf, Outcome::runtime,
         "Failed to apply variable branching decision (ZV_set_var_upbnd)"},
    };
    for (const Case &c : cases) {
        ZvInstance z({c.plain_lo}, {c.plain_up});
        // With this tolerance 2.000000001 passes, being 1e-9 away from 2, while 2.5 and 3.25 are
        // refused.
        z.ctx->mip_integer_tol = 1e-8;
        // Declared after z and therefore destroyed first, while the context it resets still
        // exists.
        TightBounds tight(z.ctx, c.tight_lo, c.tight_up);
        const BranchingDecisionVariable d(c.variable, 0.5, c.lo, c.up);
        Outcome outcome = Outcome::applied;
        std::string text;
        try {
            d.apply(*z.ctx);
        } catch (const std::out_of_range &) {
            // std::out_of_range derives from std::logic_error, so its handler has to come first or
            // these rows would be reported as logic.
            outcome = Outcome::out_of_range;
        } catch (const std::logic_error &e) {
            outcome = Outcome::logic;
            text = e.what();
        } catch (const std::runtime_error &e) {
            outcome = Outcome::runtime;
            text = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        if (c.outcome == Outcome::applied) {
            // Compared exactly: the accepted 2.000000001 must be stored as given, not rounded to
            // 2.
            EXPECT_EQ(z.ctx->app_xLoBnds[0], c.lo) << c.name;
            EXPECT_EQ(z.ctx->app_xUpBnds[0], c.up) << c.name;
        }
    }
}

TEST(BranchingDecision, ListStopsAtTheFirstFailureAndKeepsWhatWasApplied)
{
    ZvInstance z({0, 0, 0}, {5, 5, 5});
    z.ctx->mip_integer_tol = 1e-8;
    // The second decision repeats the current bounds [0, 5] of variable 1 and so tightens nothing;
    // the other two would both be accepted.
    const BranchingDecisionVariables list({BranchingDecisionVariable(0, 1.5, 2, 5),
                                           BranchingDecisionVariable(1, 1.5, 0, 5),
                                           BranchingDecisionVariable(2, 1.5, 1, 1)});
    EXPECT_THROW(list.apply(*z.ctx), std::logic_error) << "the second one is useless";
    // Raised from 0 by the first decision and not rolled back when the second throws.
    EXPECT_EQ(z.ctx->app_xLoBnds[0], 2);
    EXPECT_EQ(z.ctx->app_xLoBnds[2], 0) << "the third is never reached";

    // Copies, because the instance's arrays are changed in place. Lower bounds are {2, 0, 0} here,
    // and empty decisions must leave them so.
    const std::vector<double> lo(z.ctx->app_xLoBnds, z.ctx->app_xLoBnds + 3);
    const std::vector<double> up(z.ctx->app_xUpBnds, z.ctx->app_xUpBnds + 3);
    BranchingDecisionVariables().apply(*z.ctx);
    BranchingDecisionGub().apply(*z.ctx);
    EXPECT_EQ(std::vector<double>(z.ctx->app_xLoBnds, z.ctx->app_xLoBnds + 3), lo);
    EXPECT_EQ(std::vector<double>(z.ctx->app_xUpBnds, z.ctx->app_xUpBnds + 3), up);
}

TEST(BranchingDecision, GubFixesItsVariablesToZeroWithoutChecks)
{
    ZvInstance z({1, 0, 0}, {1, 1, 1}, {2, 2, 2});
    z.ctx->app_xLoBnds[0] = 1; /* a binary already at 1 */
    // Variable 0 ends with lower bound 1 and upper bound 0, a crossing that this kind of decision
    // lets through.
    BranchingDecisionGub({0, 2}).apply(*z.ctx);
    EXPECT_EQ(z.ctx->app_xUpBnds[0], 0) << "set even above the lower bound";
    EXPECT_EQ(z.ctx->app_xUpBnds[1], 1);
    EXPECT_EQ(z.ctx->app_xUpBnds[2], 0);
    try {
        // Index 3 is one past the last variable. The refusal comes from the setter as a
        // runtime_error, not as the out_of_range a variable decision throws.
        BranchingDecisionGub({1, 3}).apply(*z.ctx);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Failed to apply GUB branching decision (ZV_set_var_upbnd)");
    }
    // It was still 1 after the first GUB decision, so the 0 comes from the call that threw.
    EXPECT_EQ(z.ctx->app_xUpBnds[1], 0) << "the variable before the refused one stays fixed";
}

TEST(BranchingDecision, Texts)
{
    BranchingDecisionVariable copied(BranchingDecisionVariable(3, 0.5, 0, 1));
    EXPECT_EQ(copied.to_string(), "(3,0,1)");
    // Numbers are cut to six significant digits, so 1234567 prints as 1.23457e+06, and the second
    // constructor argument is left out. The error messages above use six decimals instead.
    EXPECT_EQ(BranchingDecisionVariable(7, 2.5, 1e20, 1234567).to_string(), "(7,1e+20,1.23457e+06)");
    EXPECT_EQ(BranchingDecisionVariable(7, 2.5, -2, 0.125).to_string(), "(7,-2,0.125)");
    EXPECT_EQ(BranchingDecisionVariables({BranchingDecisionVariable(3, 1, 1, 1), BranchingDecisionVariable(7, 0, 0, 0)})
                  .to_string(),
              "((3,1,1)(7,0,0))");
    EXPECT_EQ(BranchingDecisionVariables().to_string(), "()");
    // The text is the same as for an empty list: the variables 1 and 2 do not appear.
    EXPECT_EQ(BranchingDecisionGub({1, 2}).to_string(), "()");

    const BranchingDecisionVariable fresh;
    // A negative index is refused by apply, so a default decision cannot change variable 0 by
    // accident.
    EXPECT_EQ(fresh.variable_, -1);
    EXPECT_FALSE(fresh.child_bound_known_);
    EXPECT_EQ(fresh.child_bound_, 0);
}

} // namespace
} // namespace zelvio_test
