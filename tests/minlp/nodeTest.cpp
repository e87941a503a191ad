/*
 * nodeTest.cpp -- the node of the classic tree: status and bound on the
 * chain, the bounds a decision imposes, the fixings a GUB implies, the
 * dump, the diving test, the cut counts and the score order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "minlp/minlpCutPool.h"
#include "minlp/minlpGub.h"
#include "nodeTestSupport.h"

using namespace nodetest;

namespace {

class NodeTest : public ::testing::Test {
protected:
    void SetUp() override { ctx = legacyParent(&out); }
    void TearDown() override { ZLV_free(&ctx); }

    MINLP_node *make(MINLP_node *parent, int id)
    {
        MINLP_node *node = NODEalloc(ctx, id, 0, nullptr, 0);
        NODEinit(ctx, node, parent, 0, 0, 1);
        nodes.push_back(node);
        return node;
    }
    void freeAll()
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) NODEfree(*it, 1, 1);
        nodes.clear();
    }

    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    std::vector<MINLP_node *> nodes;
    std::vector<double> xLo{kXLo, kXLo + kN}, xUp{kXUp, kXUp + kN};
};

/* The GUB x0 + x1 + x2 = 1 of the test problem, by hand. */
struct OneGub {
    int32_t types[1] = {0}, cons[1] = {0}, sizes[1] = {3}, order[1] = {0}, starts[2] = {0, 3}, vars[3] = {0, 1, 2};
    MINLP_gub_record rec{1, types, cons, sizes, order, starts, vars, 1};
};

std::string dumpOf(const MINLP_node *node)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buffer, &size);
    NODEdump(f, node, "title");
    fclose(f);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

} // namespace

TEST_F(NodeTest, RootStartsWithItsIdLevelAndASmallGlobalPool)
{
    MINLP_node *root = make(nullptr, -1);
    EXPECT_EQ(NODEgetId(root), -1);
    EXPECT_EQ(NODEgetLevel(root), 0);
    EXPECT_EQ(NODEisRoot(root), 1);
    ASSERT_NE(NODEgetGlobalCutPool(root), nullptr);
    /* No linear inequality in the problem: the size parameter is 2. */
    EXPECT_EQ(NODEgetGlobalCutPool(root)->numBuckets, 2);
    /* Minimizing without a bound: the value that never prunes. */
    EXPECT_EQ(NODEgetBound(root), -DBL_MAX);
    freeAll();
}

TEST_F(NodeTest, FinalStatusUnlinksTheChildAndRecordsItsBound)
{
    MINLP_node *root = make(nullptr, -1);
    MINLP_node *a = make(root, 1), *b = make(root, 2);
    NODEsetChild1(a, root);
    NODEsetChild2(b, root);
    NODEsetStatus(NODE_STATUS_BRANCHED, a, 1);
    EXPECT_EQ(NODEgetChild1(root), a);
    EXPECT_EQ(NODEisUnused(a), 0);

    NODEsetBound(b, 7.5);
    NODEsetStatus(NODE_STATUS_INFEASIBLE, b, 1);
    EXPECT_EQ(NODEgetChild2(root), nullptr);
    EXPECT_EQ(root->childStatus2, NODE_STATUS_INFEASIBLE);
    EXPECT_EQ(root->childBound2, 7.5);
    EXPECT_EQ(NODEisUnused(b), 1);

    /* At the root a final status is only stored. */
    NODEsetStatus(NODE_STATUS_INTEGER, root, 1);
    EXPECT_EQ(NODEgetStatus(root), NODE_STATUS_INTEGER);
    EXPECT_EQ(NODEisUnused(root), 0);
    freeAll();
}

TEST_F(NodeTest, BoundsClimbToTheRootOnceBothChildrenKnowMore)
{
    MINLP_node *root = make(nullptr, -1);
    NODEsetBound(root, 1.0);
    MINLP_node *a = make(root, 1), *b = make(root, 2);
    NODEsetChild1(a, root);
    NODEsetChild2(b, root);
    NODEsetBound(a, 3.0);
    /* The other child knows nothing yet: the root keeps 1. */
    EXPECT_EQ(NODEpropagateBound(a), 0);
    EXPECT_EQ(NODEgetBound(root), 1.0);
    NODEsetBound(b, 2.0);
    NODEsetStatus(NODE_STATUS_BOUND, b, 1);
    EXPECT_EQ(NODEpropagateBound(a), 1);
    EXPECT_EQ(NODEgetBound(root), 2.0);
    freeAll();
}

TEST_F(NodeTest, DecisionsBoundTheChainAndOnlyTheirOwnVariables)
{
    MINLP_node *root = make(nullptr, -1);
    MINLP_node *a = make(root, 1);
    NODEsetVarBranch(a, ctx, 3, 1, xLo.data(), xUp.data(), 0.0, 2.0, nullptr);
    MINLP_node *b = make(a, 2);
    NODEsetVarBranch(b, ctx, 3, 2, xLo.data(), xUp.data(), 1.0, 2.0, nullptr);
    NODEaddVarBound(b, ctx, 4, 2, 6.0);
    EXPECT_EQ(NODEgetVarLowerBound(b, xLo.data(), 3), 1.0);
    EXPECT_EQ(NODEgetVarUpperBound(b, xUp.data(), 3), 2.0);
    EXPECT_EQ(NODEgetVarUpperBound(b, xUp.data(), 4), 6.0);
    EXPECT_EQ(NODEgetVarUpperBound(b, xUp.data(), 1), 1.0);
    EXPECT_EQ(NODEisVarFixed(b, 3), 0);

    /* A node without a decision imposes nothing, whatever its lists hold,
     * and its dump shows neither list. */
    MINLP_node *c = make(b, 3);
    NODEaddVarBound(c, ctx, 4, 2, 1.0);
    EXPECT_EQ(NODEgetVarUpperBound(c, xUp.data(), 4), 6.0);
    const std::string dump = dumpOf(c);
    EXPECT_NE(dump.find("  No branching decision defined.\n"), std::string::npos);
    EXPECT_EQ(dump.find("Additional variable bounds"), std::string::npos);
    EXPECT_NE(dump.find("    Child 1 is NULL, status =  NONE (not defined yet)\n"), std::string::npos);
    EXPECT_NE(dumpOf(b).find("  Branching on var    1.0 <= x[3] <=    2.0\n"), std::string::npos);
    freeAll();
}

TEST_F(NodeTest, GubImplicationsOfAFixedBinary)
{
    OneGub gub;
    MINLP_node *root = make(nullptr, -1);
    /* x1 = 1: the other two members go to 0. */
    MINLP_node *one = make(root, 1);
    NODEsetVarBranch(one, ctx, 1, 2, xLo.data(), xUp.data(), 1.0, 1.0, &gub.rec);
    EXPECT_EQ(one->numFixed, 2);
    EXPECT_EQ(NODEgetVarUpperBound(one, xUp.data(), 0), 0.0);
    EXPECT_EQ(NODEgetVarUpperBound(one, xUp.data(), 2), 0.0);
    EXPECT_EQ(NODEisVarFixed(one, 2), 1);

    /* x0 = 0 in the equality GUB with two members still free: nothing. */
    MINLP_node *zero = make(root, 2);
    NODEsetVarBranch(zero, ctx, 0, 1, xLo.data(), xUp.data(), 0.0, 0.0, &gub.rec);
    EXPECT_EQ(zero->numFixed, 0);

    /* Below it x2 = 0: x1 is the only member left, so it becomes 1. */
    MINLP_node *last = make(zero, 3);
    NODEsetVarBranch(last, ctx, 2, 1, xLo.data(), xUp.data(), 0.0, 0.0, &gub.rec);
    ASSERT_EQ(last->numFixed, 1);
    EXPECT_EQ(last->fixedVars[0], 1);
    EXPECT_EQ(last->fixedValues[0], 1.0);

    /* Implications off: no fixings. */
    ctx->mip_implications = 0;
    MINLP_node *off = make(root, 4);
    NODEsetVarBranch(off, ctx, 1, 2, xLo.data(), xUp.data(), 1.0, 1.0, &gub.rec);
    EXPECT_EQ(off->numFixed, 0);
    freeAll();
}

TEST_F(NodeTest, GubSideOfTheNearestDecision)
{
    MINLP_node *root = make(nullptr, -1);
    MINLP_node *g = make(root, 1);
    const int zero[] = {0}, one[] = {1, 2};
    NODEsetGubBranch(g, ctx, 0, 0, 1, zero, 2, one);
    MINLP_node *below = make(g, 2);
    EXPECT_EQ(NODEgetGubSide(below, 0, 0), 0);
    EXPECT_EQ(NODEgetGubSide(below, 0, 2), 1);
    EXPECT_EQ(NODEgetGubSide(below, 0, 4), -1);
    EXPECT_EQ(NODEgetGubSide(below, 1, 0), -1);
    EXPECT_EQ(NODEcountGubDecisions(below), 1);
    freeAll();
}

/* The diving test answers only inside a diving run (mip_terminate 2). */
TEST_F(NodeTest, DivingTestByStrategyAndScore)
{
    MINLP_node *root = make(nullptr, -1);
    NODEsetDivingScore(root, 2.0);
    ctx->mip_heuristic_strategy = 2;
    ctx->mip_terminate = 0;
    EXPECT_EQ(NODEdiveTest(ctx, root), 0);
    EXPECT_EQ(NODEgetDivingScore(root), 2.0);
    ctx->mip_terminate = 2;
    EXPECT_EQ(NODEdiveTest(ctx, root), 0);
    EXPECT_EQ(NODEgetDivingScore(root), 0.0);
    EXPECT_EQ(NODEdiveTest(ctx, root), 1);
    ctx->mip_heuristic_strategy = 3;
    NODEsetDivingScore(root, 0.33);
    EXPECT_EQ(NODEdiveTest(ctx, root), 0);
    ctx->mip_heuristic_strategy = 1;
    EXPECT_EQ(NODEdiveTest(ctx, root), 1);
    freeAll();
}

/* The cuts of a node's pools (0 for a pool it does not have), the three
 * counts the search records for its children, and the instance's variable
 * types and user constraints, which the node does not copy. */
TEST_F(NodeTest, CutCountsAndTheInstanceData)
{
    MINLP_node *root = make(nullptr, -1);
    EXPECT_EQ(NODEgetLocalCutPool(root), nullptr);
    EXPECT_EQ(NODEcountLocalPoolCuts(root), 0);
    EXPECT_EQ(NODEcountGlobalPoolCuts(root), 0);
    MINLP_cut_pool *pool = NODEgetGlobalCutPool(root);
    const int32_t cols[] = {3, 4};
    const double coefs[] = {1.0, 1.0};
    for (int32_t scope : {2, 1, 2}) {
        int32_t index = -1;
        ASSERT_EQ(poolAddCutToHash(pool, &index, 7 + scope), 0);
        poolSetCutScope(pool, index, scope);
        ASSERT_EQ(poolSetCutRow(pool, 2, index, cols, coefs, -DBL_MAX, 5.0 + index), 0);
    }
    EXPECT_EQ(NODEcountGlobalPoolCuts(root), 3);
    NODEsetNumGlobalCuts(root, poolGetNumGlobalCuts(pool));
    NODEsetNumPoolCuts(root, poolGetNumCuts(pool));
    NODEsetNumLocalCuts(root, poolGetNumLocalCuts(pool));
    EXPECT_EQ(NODEgetNumGlobalCuts(root), 2);
    EXPECT_EQ(NODEgetNumPoolCuts(root), 3);
    EXPECT_EQ(NODEgetNumLocalCuts(root), 1);

    const int32_t *types = NODEgetVarTypes(root);
    EXPECT_EQ(types, ctx->app_xType);
    EXPECT_EQ(std::vector<int32_t>(types, types + kN), std::vector<int32_t>(kXType, kXType + kN));
    EXPECT_EQ(NODEgetNumUserCons(root), kM);
    freeAll();
}

/* The order of scored entries (an index, then a double): larger scores
 * first, equal scores compare equal. */
TEST(NodeScores, LargerScoresFirst)
{
    struct Scored {
        int32_t index;
        double score;
    };
    Scored entries[] = {{0, 1.5}, {1, 3.0}, {2, -2.0}, {3, 0.0}};
    std::qsort(entries, 4, sizeof(Scored), NODEcompareScores);
    std::vector<int32_t> order;
    for (const Scored &e : entries) order.push_back(e.index);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 0, 3, 2}));
    const Scored a{5, 2.0}, b{6, 2.0}, c{7, -1.0};
    EXPECT_EQ(NODEcompareScores(&a, &b), 0);
    EXPECT_EQ(NODEcompareScores(&a, &c), -1);
    EXPECT_EQ(NODEcompareScores(&c, &a), 1);
}
