/* reliability_branching_test.cpp -- the choice among strong-branching
 * candidates: scores, implied bounds of infeasible sides, infeasible nodes,
 * the single candidate and the empty list. */
#include <gtest/gtest.h>

#include <stdexcept>

#include "treesearch/machine_global_data.h"
#include "treesearch/strong_branching.h"
#include "treesearch/zelvio_task.h"
#include "zelvio_test_support.h"

namespace {

using zelvio::BranchingDecisionVariable;
using zelvio::BranchingDecisionVariables;
using zelvio::StrongBranchingEvaluationResult;

// Three variables on [0, 3] with the fractional point 0.5, 1.5, 2.25, and one result slot per
// candidate for a test to fill. `owned` is declared last so that the task is destroyed before the
// global data it was built on, and that before the instance; `task` is only a plain pointer to it.
struct Fixture {
    zelvio_test::ZvInstance inst{{0, 0, 0}, {3, 3, 3}, {1, 1, 1}};
    std::unique_ptr<zelvio::MachineGlobalData> global;
    zelvio::InitialTask *task = nullptr;
    zelvio::NodeNLPBB node;
    std::vector<double> lo{0, 0, 0}, up{3, 3, 3}, x{0.5, 1.5, 2.25};
    StrongBranchingEvaluationResult results[3];

    explicit Fixture(int goal)
    {
        // The goal is set before the global data is constructed from this context; 0 stands for
        // minimizing and 1 for maximizing.
        inst.ctx->objGoal = goal;
        global = std::make_unique<zelvio::MachineGlobalData>(*inst.ctx, treesearch::AbstractMachineGlobalData::Settings{});
        owned = std::make_unique<zelvio::InitialTask>(*global);
        task = owned.get();
        node.bound_ = 10.0;
    }
    zelvio::BranchingDecisions decide(const std::vector<int64_t> &candidates)
    {
        return zelvio::strong_branching_decisions(*global, *task, node, lo.data(), up.data(), x.data(), candidates,
                                                  results);
    }
    std::unique_ptr<zelvio::InitialTask> owned;
};

// The cast to a reference throws if the decision is of another kind, and at() throws if it is
// missing, so a wrong result fails the test. The reference is valid only while `d` lives.
const BranchingDecisionVariable &as_variable(const zelvio::BranchingDecisions &d, size_t i)
{
    return dynamic_cast<const BranchingDecisionVariable &>(*d.at(i));
}

// The side with the smaller change counts 0.9 and the other 0.1: 0.9 * 1 + 0.1 * 10 = 1.9. When
// maximizing, the gains are negative and the weight goes to the one nearer zero, giving -1.9.
TEST(ReliabilityBranching, ScoresWeighTheWorseSide)
{
    Fixture minimize(0), maximize(1);
    EXPECT_DOUBLE_EQ(zelvio::strong_branching_score(*minimize.global, 1.0, 10.0), 1.9);
    EXPECT_DOUBLE_EQ(zelvio::strong_branching_score(*minimize.global, 4.0, 4.0), 4.0);
    EXPECT_DOUBLE_EQ(zelvio::strong_branching_score(*maximize.global, -1.0, -10.0), -1.9);
}

// The scores are 1.9 for variable 0 and 4.0 for variable 1, so variable 1 is chosen although
// variable 0 has the largest single gain. Its value 1.5 splits into an upper bound of 1 and a
// lower bound of 2.
TEST(ReliabilityBranching, ChoosesByScoreInTheObjectivesSense)
{
    Fixture f(0);
    f.results[0].down_gain = 1.0;
    f.results[0].up_gain = 10.0;
    f.results[1].down_gain = 4.0;
    f.results[1].up_gain = 4.0;
    zelvio::BranchingDecisions d = f.decide({0, 1});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(as_variable(d, 0).variable_, 1);
    EXPECT_EQ(as_variable(d, 0).upper_, 1.0);
    EXPECT_EQ(as_variable(d, 1).lower_, 2.0);
    EXPECT_FALSE(as_variable(d, 0).child_bound_known_);

    // With the signs mirrored the scores are -1.9 and -4.0, and the smaller one must win.
    Fixture g(1);
    g.results[0].down_gain = -1.0;
    g.results[0].up_gain = -10.0;
    g.results[1].down_gain = -4.0;
    g.results[1].up_gain = -4.0;
    d = g.decide({0, 1});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(as_variable(d, 0).variable_, 1);
}

// Variable 2 is at 2.25. With the down side infeasible its lower bound rises to 3, which meets the
// upper bound, so a single child remains and no score is compared. The objective 17 of the
// feasible side becomes the bound of that child.
TEST(ReliabilityBranching, InfeasibleSidesImplyBoundsOrCloseTheNode)
{
    Fixture f(0);
    f.results[2].evaluated = true;
    f.results[2].down_infeasible = true;
    f.results[2].up_objective = 17.0;
    zelvio::BranchingDecisions d = f.decide({0, 2});
    ASSERT_EQ(d.size(), 1u);
    const auto &all = dynamic_cast<const BranchingDecisionVariables &>(*d[0]);
    ASSERT_EQ(all.decisions_.size(), 1u);
    EXPECT_EQ(all.decisions_[0].variable_, 2);
    EXPECT_EQ(all.decisions_[0].lower_, 3.0);
    EXPECT_EQ(all.decisions_[0].upper_, 3.0);
    EXPECT_TRUE(all.decisions_[0].child_bound_known_);
    EXPECT_EQ(all.decisions_[0].child_bound_, 17.0);

    // With both sides infeasible no child can exist; the empty list is how the node is closed.
    f.results[2].up_infeasible = true;
    EXPECT_TRUE(f.decide({0, 2}).empty());
}

// A lone candidate is branched on without any result filled in: 1.5 splits [0, 3] into [0, 1] and
// [2, 3]. An empty candidate list is an error, unlike the empty list of decisions for a closed
// node.
TEST(ReliabilityBranching, SingleAndMissingCandidates)
{
    Fixture f(0);
    zelvio::BranchingDecisions d = f.decide({1});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(as_variable(d, 0).lower_, 0.0);
    EXPECT_EQ(as_variable(d, 0).upper_, 1.0);
    EXPECT_EQ(as_variable(d, 1).lower_, 2.0);
    EXPECT_EQ(as_variable(d, 1).upper_, 3.0);
    try {
        f.decide({});
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "No variable found to branch on in reliability branching.");
    }
}

} // namespace
