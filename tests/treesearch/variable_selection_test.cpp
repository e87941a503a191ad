/* The variable rules of branching (most fractional, guided, vector length,
 * coefficient, line search) with priorities and binary against general
 * integer, and GUB branching with its split. */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "treesearch/gub_branching.h"
#include "treesearch/variable_selection.h"
#include "zelvio_test_support.h"

namespace zelvio_test {
namespace {

using zelvio::BranchingDecisions;
using zelvio::BranchingDecisionVariable;

// Checks branching rules by the exact text of the children they return. A test fills a
// PlainProblem, bind() points the context's arrays into its vectors, the rule picks a variable,
// and outcome() turns the children or a std::logic_error into one string to compare. A child reads
// (variable,lower,upper), so variable 0 at 1.5 in [0,10] split in two gives (0,0,1)(0,2,10). GUB
// branching is driven through ListGubTable instead, and split() prints the variable list of each
// child. The problem must outlive the rule's call, because the context points into it.
constexpr int C = 0, I = 1, B = 2;

/* The texts of the children, one after the other; the value of the father
 * is checked on the way. */
std::string texts(const BranchingDecisions &children, const ZLV_context &ctx)
{
    std::string s;
    for (const auto &child : children) {
        s += child->to_string();
        const auto *v = dynamic_cast<const BranchingDecisionVariable *>(child.get());
        // A child of another type still adds its text but has no father value to check.
        if (v == nullptr) continue;
        // An exact comparison: the child must carry the unrounded solution value, such as 1.5, and
        // not the integer it branches to.
        EXPECT_EQ(v->value_, ctx.app_x[v->variable_]);
        EXPECT_FALSE(v->child_bound_known_);
    }
    return s;
}

/* Runs a rule and gives the children's texts or the error's text. */
std::string outcome(const std::function<BranchingDecisions(ZLV_context &)> &rule, ZLV_context &ctx)
{
    try {
        return texts(rule(ctx), ctx);
    } catch (const std::logic_error &e) {
        // Catches classes derived from std::logic_error too; other exceptions escape and fail the
        // test. The prefix keeps an error apart from a children text, which opens with a
        // parenthesis.
        return std::string("error: ") + e.what();
    }
}

// One row of a rule's table. The type, x, lo and up lists need one entry per variable, since
// bind() takes the variable count from x alone. Empty priorities reach the rule as a null pointer.
struct RuleCase {
    const char *name;
    std::vector<int32_t> type;
    std::vector<double> x, lo, up;
    std::vector<int32_t> priorities;
    std::string expected;
};

void run_cases(const std::vector<RuleCase> &cases, const std::function<BranchingDecisions(ZLV_context &)> &rule)
{
    for (const RuleCase &c : cases) {
        // A fresh problem per case, so no bounds or priorities carry over from the row before.
        PlainProblem p;
        p.type = c.type;
        p.x = c.x;
        p.lo = c.lo;
        p.up = c.up;
        p.priorities = c.priorities;
        EXPECT_EQ(outcome(rule, p.bind()), c.expected) << c.name;
    }
}

TEST(MostFractional, Choices)
{
    // Fractionality is the distance to the nearest integer: 1.1 gives 0.1 and 2.4 gives 0.4, so
    // variable 1 wins. In the nearly fixed case 3.4 would beat 4.2 by 0.4 to 0.2, but its box
    // [3,3.4] rules it out. The tolerance case relies on the 1e-8 that bind() fills in, as both
    // values lie 1e-9 from an integer. In the two bound errors, rounding leaves the box: 2.3 goes
    // down to 2, below 2.5, and 7.5 goes up to 8, above 7.2.
    run_cases(
        {
            {"equal fractionality: the lower index", {I, I}, {1.5, 2.5}, {0, 0}, {10, 10}, {}, "(0,0,1)(0,2,10)"},
            {"the most fractional", {I, I}, {1.1, 2.4}, {0, 0}, {10, 10}, {}, "(1,0,2)(1,3,10)"},
            {"a binary beats a more fractional integer", {I, B}, {2.5, 0.3}, {0, 0}, {10, 1}, {},
             "(1,0,0)(1,1,1)"},
            {"an integer never replaces a binary", {B, I}, {0.3, 2.5}, {0, 0}, {1, 10}, {}, "(0,0,0)(0,1,1)"},
            {"higher priority wins over fractionality", {I, I}, {1.5, 2.1}, {0, 0}, {10, 10}, {1, 2},
             "(1,0,2)(1,3,10)"},
            {"lower priority never replaces", {I, I}, {1.1, 2.5}, {0, 0}, {10, 10}, {2, 1}, "(0,0,1)(0,2,10)"},
            {"a higher-priority integer does not replace a binary", {B, I}, {0.2, 2.5}, {0, 0}, {1, 10}, {1, 5},
             "(0,0,0)(0,1,1)"},
            {"equal priority: fractionality decides", {I, I}, {1.1, 2.4}, {0, 0}, {10, 10}, {3, 3},
             "(1,0,2)(1,3,10)"},
            {"continuous and nearly fixed variables are no candidates", {C, I, I}, {0.5, 3.4, 4.2}, {0, 3, 0},
             {1, 3.4, 10}, {}, "(2,0,4)(2,5,10)"},
            {"all within the integrality tolerance", {I, B}, {2.000000001, 1 - 1e-9}, {0, 0}, {10, 1}, {},
             "error: No variable found to branch on in most fractional branching."},
            {"floor below the lower bound", {I}, {2.3}, {2.5}, {10}, {},
             "error: Error in Most Fractional branching; j_best: 0; kc->app_x[j_best]: 2.300000; "
             "floor(kc->app_x[j_best]) = 2.000000 <  kc->app_xLoBnds[j_best] = 2.500000.\n"},
            {"ceiling above the upper bound", {I}, {7.5}, {0}, {7.2}, {},
             "error: Error in Most Fractional branching; j_best: 0; kc->app_x[j_best]: 7.500000; "
             "ceil(kc->app_x[j_best]) = 8.000000 >  kc->app_xUpBnds[j_best] = 7.200000.\n"},
        },
        zelvio::most_fractional_branching);
}

TEST(GuidedBranching, ChoicesAndChildren)
{
    // The solution serves as its own reference, so closeness to an integer decides: 2.4, 5.0 and
    // 3.1 have distances 0.4, 0 and 0.1, and variable 1 wins. Its value 5 gives a child below, one
    // above and one fixed at 5; a side without room is dropped, as for 3.2 in [3,10]. The boxes
    // [2.2,2.8] of the error cases are wide enough at 0.6 to be candidates, while [1,1.2] in the
    // last case is not.
    auto rule4 = [](ZLV_context &ctx) { return zelvio::guided_branching(ctx, ctx.app_x); };
    run_cases(
        {
            {"a binary at 0.5 rounds up: no up child", {B}, {0.5}, {0}, {1}, {}, "(0,0,0)(0,1,1)"},
            {"the variable nearest to an integer, an integral one first", {I, I, I}, {2.4, 5.0, 3.1}, {0, 0, 0},
             {10, 10, 10}, {}, "(1,0,4)(1,6,10)(1,5,5)"},
            {"at its lower bound: up and fix", {I}, {3.2}, {3}, {10}, {}, "(0,4,10)(0,3,3)"},
            {"at its upper bound: down and fix", {I}, {2.8}, {0}, {3}, {}, "(0,0,2)(0,3,3)"},
            {"a binary replaces an integral general integer", {I, B}, {5.0, 0.4}, {0, 0}, {10, 1}, {},
             "(1,1,1)(1,0,0)"},
            {"priority first", {I, I}, {5.0, 2.4}, {0, 0}, {10, 10}, {0, 1}, "(1,0,1)(1,3,10)(1,2,2)"},
            {"branching value below the lower bound", {I}, {1.5}, {2.2}, {2.8}, {},
             "error: Branching value '2.000000' for variable '0' is strictly lesser than its lower bound "
             "'2.200000'."},
            {"branching value above the upper bound", {I}, {2.5}, {2.2}, {2.8}, {},
             "error: Branching value '3.000000' for variable '0' is strictly greater than its upper bound "
             "'2.800000'."},
            {"no candidate", {C, I}, {0.5, 1}, {0, 1}, {1, 1.2}, {},
             "error: No variable found to branch on in guided branching."},
        },
        rule4);

    /* Rule 7: toward a reference point. */
    const std::vector<double> reference{1, 4};
    // The distances to the reference are 0.5 for variable 0 and 1.5 for variable 1, so variable 0
    // wins. Its 1.5 goes to 1, the side of the reference, although halves round up in the cases
    // above.
    auto rule7 = [&](ZLV_context &ctx) { return zelvio::guided_branching(ctx, reference.data()); };
    run_cases({{"nearest to the reference", {I, I}, {1.5, 2.5}, {0, 0}, {10, 10}, {}, "(0,0,0)(0,2,10)(0,1,1)"}},
              rule7);
}

TEST(VectorLengthBranching, SignedGradientForBothGoals)
{
    struct Case {
        int goal;
        std::string expected;
    } cases[] = {
        /* minimize: v0 = 2 scores (0.5 + 1e-5) / 2, v1 = 2 scores (1 + 1e-5) / 2 */
        {0, "(0,0,1)(0,3,10)(0,2,2)"},
        /* maximize: v0 = 1 scores (-0.5 + 1e-5) / 2, v1 = 3 scores (-1 + 1e-5) / 2 */
        {1, "(1,0,2)(1,4,10)(1,3,3)"},
        /* any other goal rounds down: v0 = 1 as under maximize, v1 = 2 scores (1 + 1e-5) / 2 */
        {2, "(0,0,0)(0,2,10)(0,1,1)"},
    };
    for (const Case &c : cases) {
        PlainProblem p;
        p.type = {I, I};
        p.x = {1.5, 2.5};
        p.lo = {0, 0};
        p.up = {10, 10};
        // Under minimize, variable 0 rounds up and changes the objective by 1 * 0.5 = 0.5, while
        // variable 1 rounds down and changes it by -2 * -0.5 = 1. The lowest score wins, so
        // variable 0 is taken. Maximize reverses both roundings, and -1 for variable 1 is then the
        // lowest.
        p.grad = {1, -2};
        p.c_lo = {0};
        p.c_up = {1e20};
        // The three Jacobian lists run in parallel; here row 0 holds one entry for each variable,
        // so both scores share the same divisor.
        p.jac_cons = {0, 0};
        p.jac_vars = {0, 1};
        p.jac = {1, 1};
        ZLV_context &ctx = p.bind();
        ctx.objGoal = c.goal;
        EXPECT_EQ(outcome(zelvio::vectorlength_branching, ctx), c.expected) << c.goal;
    }
    PlainProblem none;
    none.type = {C};
    none.x = {0.5};
    none.lo = {0};
    none.up = {1};
    none.grad = {1};
    EXPECT_EQ(outcome(zelvio::vectorlength_branching, none.bind()),
              "error: No variable found to branch on in vectorlength branching.");
}

TEST(CoefficientBranching, TowardTheLighterLocks)
{
    /* Row 0: x0 - 3 x1 >= 0 (norm sqrt 10); row 1: x0 + x1 <= 5 (norm
     * sqrt 2). Locks: down0 = 1/sqrt10, up0 = 1/sqrt2; down1 = 0,
     * up1 = 3/sqrt10 + 1/sqrt2. Variable 1 has the lighter side (0, down)
     * and rounds down. */
    PlainProblem p;
    p.type = {I, I};
    p.x = {1.5, 2.5};
    p.lo = {0, 0};
    p.up = {10, 10};
    // A bound of 1e20 in size equals the bndrange set by bind() and stands for a missing side, so
    // each row locks a variable in one direction only.
    p.c_lo = {0, -1e20};
    p.c_up = {1e20, 5};
    p.jac_cons = {0, 0, 1, 1};
    p.jac_vars = {0, 1, 0, 1};
    p.jac = {1, -3, 1, 1};
    EXPECT_EQ(outcome(zelvio::coefficient_branching, p.bind()), "(1,0,1)(1,3,10)(1,2,2)");
    /* Without rows every score is 0: the first candidate, rounded down. */
    PlainProblem q;
    q.type = {C, I, I};
    q.x = {0.5, 1.5, 2.5};
    q.lo = {0, 0, 0};
    q.up = {1, 10, 10};
    EXPECT_EQ(outcome(zelvio::coefficient_branching, q.bind()), "(1,0,0)(1,2,10)(1,1,1)");
    // The values stay fractional; only the types change, which shows that continuous variables are
    // passed over.
    q.type = {C, C, C};
    EXPECT_EQ(outcome(zelvio::coefficient_branching, q.bind()),
              "error: No variable found to branch on in coefficient branching.");
}

TEST(LineSearchBranching, AwayFromTheReference)
{
    PlainProblem p;
    p.type = {I, I};
    p.x = {1.5, 2.5};
    p.lo = {0, 0};
    p.up = {10, 10};
    // Both cases share this context, as only the reference differs between them.
    ZLV_context &ctx = p.bind();
    struct Case {
        const char *name;
        // Needs one entry per variable. From 0 to 1.5 the search moves on up to 2, and from 5 to
        // 2.5 on down to 2, giving scores of 0.333 and 0.2, so variable 1 is chosen.
        std::vector<double> reference;
        std::string expected;
    } cases[] = {
        /* v0 = 2 scores 0.5 / 1.5, v1 = 2 scores 0.5 / 2.5 */
        {"the smaller relative step", {0, 5}, "(1,0,1)(1,3,10)(1,2,2)"},
        /* every score infinite: the first candidate, rounded to nearest */
        {"reference equal to the solution", {1.5, 2.5}, "(0,0,1)(0,3,10)(0,2,2)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome([&](ZLV_context &k) { return zelvio::line_search_branching(k, c.reference.data()); },
                          ctx),
                  c.expected)
            << c.name;
    p.type = {C, C};
    const std::vector<double> r{0, 0};
    EXPECT_EQ(outcome([&](ZLV_context &k) { return zelvio::line_search_branching(k, r.data()); }, p.bind()),
              "error: No variable found to branch on in line search branching.");
}

/* A GUB table from a list; by size with ties in list order. */
class ListGubTable : public zelvio::GubTable {
public:
    struct Gub {
        bool equality;
        std::vector<int> vars;
    };
    // Works on gubs_ from here on, since the parameter has been moved from.
    explicit ListGubTable(std::vector<Gub> gubs) : gubs_(std::move(gubs))
    {
        for (size_t g = 0; g < gubs_.size(); g++) order_.push_back(static_cast<int>(g));
        // The sort must be stable: the case with two equal GUBs expects the earlier one to win.
        // With sizes 4 and 5 the order becomes 1, 0.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return gubs_[a].vars.size() > gubs_[b].vars.size(); });
    }
    bool is_equality(int g) const override { return gubs_[g].equality; }
    int next_by_size(int &cursor) const override
    {
        // The cursor is advanced before it is read, so a walk must start at -1 to see the first
        // entry; a result of -1 marks the end.
        return ++cursor < static_cast<int>(order_.size()) ? order_[cursor] : -1;
    }
    int next_var(int g, int &cursor) const override
    {
        // Same cursor convention as next_by_size(), but in the order in which the GUB lists its
        // variables.
        return ++cursor < static_cast<int>(gubs_[g].vars.size()) ? gubs_[g].vars[cursor] : -1;
    }

private:
    std::vector<Gub> gubs_;
    std::vector<int> order_;
};

/* "[0 1][2 3]" for two GUB children, "" for none. */
std::string split(const BranchingDecisions &children)
{
    std::string s;
    for (const auto &child : children) {
        // A cast to a reference throws std::bad_cast for a child of another type, which fails the
        // test instead of skipping the child.
        const auto &gub = dynamic_cast<const zelvio::BranchingDecisionGub &>(*child);
        s += "[";
        for (size_t k = 0; k < gub.variables_.size(); k++) s += (k ? " " : "") + std::to_string(gub.variables_[k]);
        s += "]";
    }
    return s;
}

TEST(GubBranching, ChoiceAndSplit)
{
    // The expected lists fit a walk in GUB order: the first fractional variable goes left, the
    // second right, and others join the shorter list, or the left one on a tie. For values 0, 0.5,
    // 0.5, 0 this puts 0 and 1 left, then 2 and 3 right. In the case where priority beats size,
    // the fractional variables of the first GUB reach priority 3 against 1, while the 9 sits on an
    // integral variable and is ignored.
    struct Case {
        const char *name;
        std::vector<ListGubTable::Gub> gubs;
        std::vector<double> x;
        std::vector<double> tight_up; /* 1 everywhere when empty; lower tight bounds 0 */
        std::vector<int32_t> priorities;
        std::string expected;
    } cases[] = {
        {"four open, two fractional: two each", {{true, {0, 1, 2, 3}}}, {0, 0.5, 0.5, 0}, {}, {}, "[0 1][2 3]"},
        {"a third fractional goes by the list lengths", {{true, {0, 1, 2, 3, 4}}}, {0.3, 0.3, 0.4, 0, 0}, {}, {},
         "[0 2 4][1 3]"},
        {"fixed variables in neither list", {{true, {0, 1, 2, 3, 4}}}, {0.5, 0, 0.5, 0, 0}, {1, 0, 1, 1, 1}, {},
         "[0 3][2 4]"},
        {"only inequality GUBs", {{false, {0, 1, 2, 3}}}, {0, 0.5, 0.5, 0}, {}, {}, ""},
        {"one fractional variable", {{true, {0, 1, 2, 3}}}, {0, 1, 0.5, 0}, {}, {}, ""},
        {"three open variables", {{true, {0, 1, 2, 3}}}, {0, 0.5, 0.5, 0}, {1, 1, 1, 0}, {}, ""},
        {"no GUB", {}, {0.5}, {}, {}, ""},
        {"more open variables win", {{true, {0, 1, 2, 3}}, {true, {4, 5, 6, 7, 8}}},
         {0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0}, {}, {}, "[4 6 8][5 7]"},
        {"equal open counts: more fractional ones win", {{true, {0, 1, 2, 3, 9}}, {true, {4, 5, 6, 7, 8}}},
         {0.5, 0.5, 0, 0, 0.3, 0.3, 0.4, 0, 0, 0}, {}, {}, "[4 6 8][5 7]"},
        {"all equal: the earlier GUB", {{true, {0, 1, 2, 3}}, {true, {4, 5, 6, 7}}}, {0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0},
         {}, {}, "[0 2][1 3]"},
        {"a higher priority among the fractional ones beats size", {{true, {0, 1, 2, 3}}, {true, {4, 5, 6, 7, 8}}},
         {0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0}, {}, {0, 3, 9, 0, 1, 1, 0, 0, 0}, "[0 2][1 3]"},
        {"the priority of an integral variable does not count", {{true, {0, 1, 2, 3}}, {true, {4, 5, 6, 7, 8}}},
         {0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0}, {}, {0, 0, 9, 0, 0, 0, 0, 0, 0}, "[4 6 8][5 7]"},
    };
    for (const Case &c : cases) {
        PlainProblem p;
        p.x = c.x;
        p.type.assign(c.x.size(), B);
        p.lo.assign(c.x.size(), 0);
        p.up.assign(c.x.size(), 1);
        p.lo_tight.assign(c.x.size(), 0);
        // Filled with ones when the case gives none, because an empty vector would become a null
        // pointer and send the rule to the plain bounds.
        p.up_tight = c.tight_up.empty() ? std::vector<double>(c.x.size(), 1) : c.tight_up;
        p.priorities = c.priorities;
        ZLV_context &ctx = p.bind();
        // The temporary table lives until the end of the full expression, by which time split()
        // has already made its string.
        EXPECT_EQ(split(zelvio::gub_branching(ctx, ListGubTable(c.gubs))), c.expected) << c.name;
    }
}

TEST(GubBranching, TightenedBoundsDecideAndPlainOnesStandInWhenAbsent)
{
    PlainProblem p;
    p.x = {0.5, 0.5, 0, 0};
    p.type = {B, B, B, B};
    p.lo = {0, 0, 0, 0};
    // Only variable 3 differs between plain and tight bounds: the plain ones fix it at 0, the
    // tight ones leave it open. That decides between four open variables, enough for a split, and
    // three, which are too few.
    p.up = {1, 1, 1, 0};
    p.lo_tight = {0, 0, 0, 0};
    p.up_tight = {1, 1, 1, 1};
    const ListGubTable table({{true, {0, 1, 2, 3}}});
    EXPECT_EQ(split(zelvio::gub_branching(p.bind(), table)), "[0 2][1 3]") << "the plain bound 0 is ignored";
    // Emptying both vectors takes effect only at the next bind(), which then sets the tight
    // pointers to null.
    p.lo_tight.clear();
    p.up_tight.clear();
    EXPECT_EQ(split(zelvio::gub_branching(p.bind(), table)), "") << "variable 3 is fixed by its plain bounds";
}

} // namespace
} // namespace zelvio_test
