/*
 * treeTest.cpp -- the search tree of the classic methods: node records made
 * in batches inside blocks and recycled, the block limit, the active stack,
 * node selection under the three rules with the pruning test, and the dump.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "context/zlvRecovery.h"
#include "minlp/minlpTree.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

/* A problem of two variables; the tree only needs the instance. */
struct TreeFixture : ::testing::Test {
    LinearMip p;
    ZLV_context *ctx = nullptr;
    MINLP_tree *tree = nullptr;

    void SetUp() override
    {
        p.n = 2;
        p.xType = {1, 1};
        p.xLo = {0, 0};
        p.xUp = {5, 5};
        p.addRow({{0, 1.0}, {1, 1.0}}, 0.0, 8.0);
        ctx = loadLinearMip(p, {1, 1});
    }
    void TearDown() override
    {
        TREEfree(tree, 1);
        ZLV_free(&ctx);
    }
    void makeTree(int rule, int goal = 0)
    {
        tree = TREEcreate(ctx, rule, 0, nullptr, goal, 0, 0, 0, 1);
    }
    /* A child of parent with the given bound (none for NAN), pushed. */
    MINLP_node *push(MINLP_node *parent, double bound)
    {
        MINLP_node *node = TREEnewNode(tree, parent, 0);
        if (bound == bound) NODEsetBound(node, bound);
        TREEaddActiveNode(node, tree);
        return node;
    }
};

std::string dumpText(const MINLP_tree *tree, const char *title)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    TREEdump(f, tree, title);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

} // namespace

TEST_F(TreeFixture, RecordsAreMadeAHundredAtATimeAndRecycledOnlyInTheLastBlock)
{
    makeTree(1);
    EXPECT_EQ(NODEgetId(TREEgetRoot(tree)), -1);
    EXPECT_EQ(tree->usedInBlock, -1);
    MINLP_node *first = TREEnewNode(tree, TREEgetRoot(tree), 0);
    EXPECT_EQ(NODEgetId(first), 0);
    EXPECT_EQ(tree->numBlocks, 1);
    EXPECT_EQ(tree->usedInBlock, 100);
    EXPECT_EQ(NODEisUnused(tree->blocks[0][99]), 1);
    EXPECT_EQ(tree->blocks[0][100], nullptr);
    for (int k = 1; k < 100; ++k) ASSERT_EQ(NODEgetId(TREEnewNode(tree, first, 0)), k);
    EXPECT_EQ(tree->usedInBlock, 100);
    EXPECT_EQ(NODEgetId(TREEnewNode(tree, first, 0)), 100);
    EXPECT_EQ(tree->usedInBlock, 200);

    /* A finished node gives its record back to the next request. */
    MINLP_node *n5 = tree->blocks[0][5];
    NODEsetStatus(NODE_STATUS_INFEASIBLE, n5, 0);
    EXPECT_EQ(NODEisUnused(n5), 1);
    EXPECT_EQ(TREEnewNode(tree, first, 0), n5);
    EXPECT_EQ(NODEgetParent(n5), first);
    EXPECT_EQ(NODEgetLevel(n5), 2);

    /* Fill block 0 and start block 1: a record of block 0 that becomes
     * unused is not handed out any more. */
    for (int k = 101; k < 10000; ++k) TREEnewNode(tree, first, 0);
    EXPECT_EQ(tree->numBlocks, 1);
    MINLP_node *b1 = TREEnewNode(tree, first, 0);
    EXPECT_EQ(NODEgetId(b1), 10000);
    EXPECT_EQ(tree->numBlocks, 2);
    EXPECT_EQ(TREEgetNodeById(tree, 10000), b1);
    EXPECT_EQ(TREEgetNodeById(tree, -1), TREEgetRoot(tree));
    NODEsetStatus(NODE_STATUS_INFEASIBLE, tree->blocks[0][7], 0);
    EXPECT_EQ(NODEgetId(TREEnewNode(tree, first, 0)), 10001);
    for (int k = 10002; k < 10250; ++k) TREEnewNode(tree, first, 0);
    EXPECT_EQ(tree->usedInBlock, 300);

    const std::string dump = dumpText(tree, "Finished optimizing");
    EXPECT_TRUE(contains(dump, "--- BEGIN DUMP of MINLP tree -------------------------\nFinished optimizing\n"));
    EXPECT_TRUE(contains(dump, "  Select rule: DEPTH FIRST (1)\n  Objective: MINIMIZE.\n"));
    /* 250 records live in block 1, 300 exist there. */
    EXPECT_TRUE(contains(dump, "  Number of allocated nodes = 10300 + root\n"));
    EXPECT_TRUE(contains(dump, "    Number allocated still in use = 10249 + root\n"));
    EXPECT_TRUE(contains(dump, "  Number active nodes = 0\n  Depth-first active list:\n"
                               "    Number slots allocated = 0\n    Next free slot         = 0\n"));
}

TEST_F(TreeFixture, DumpCountsAllocatedRecordsOfTwoBlocks)
{
    makeTree(2, 1);
    EXPECT_TRUE(contains(dumpText(tree, nullptr), "  Number of allocated nodes = 0 + root\n"));
    /* Records are made in batches of 100: 10250 requests leave 10300 made;
     * the count the dump reports is what exists, block by block. */
    for (int k = 0; k < 10250; ++k) TREEnewNode(tree, TREEgetRoot(tree), 0);
    tree->usedInBlock = 250; /* as if the last batch had stopped at 250 */
    const std::string dump = dumpText(tree, "");
    EXPECT_TRUE(contains(dump, "  Number of allocated nodes = 10250 + root\n"));
    EXPECT_TRUE(contains(dump, "  Select rule: BEST BOUND (2)\n  Objective: MAXIMIZE.\n"));
    EXPECT_FALSE(contains(dump, "-------------------------\n\n"));
    tree->usedInBlock = 300;
}

TEST_F(TreeFixture, TheBlockLimitEndsTheSolveAsOutOfMemory)
{
    makeTree(1);
    const int32_t savedBlocks = tree->numBlocks;
    tree->numBlocks = TREE_MAX_BLOCKS;
    tree->usedInBlock = TREE_BLOCK_SIZE;
    int status = 0;
    try {
        TREEnewNode(tree, TREEgetRoot(tree), 0);
    } catch (const ZlvFailure &f) {
        status = f.status;
    }
    EXPECT_EQ(status, -503);
    EXPECT_EQ(ctx->returnCode, -503);
    EXPECT_TRUE(contains(p.text, "ERROR: Too many nodes created, maximum number is 1000000000.\n"));
    tree->numBlocks = savedBlocks;
    tree->usedInBlock = -1;
}

TEST_F(TreeFixture, EmptyStackGivesNothingUnderEveryRule)
{
    for (int rule : {0, 1, 2, 3, 4}) {
        makeTree(rule);
        EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), nullptr) << rule;
        TREEfree(tree, 1);
        tree = nullptr;
    }
}

TEST_F(TreeFixture, DepthFirstPopsAndPrunesAgainstTheCutoff)
{
    makeTree(1);
    MINLP_node *root = TREEgetRoot(tree);
    MINLP_node *a = push(root, 5.0);
    MINLP_node *noBound = push(root, NAN);           /* root has no bound: -inf */
    MINLP_node *worst = TREEnewNode(tree, root, 0);
    NODEsetBoundWorst(worst);                        /* own and parent +inf... */
    TREEaddActiveNode(worst, tree);
    MINLP_node *b = push(root, 7.0);
    EXPECT_EQ(TREEgetNumActive(tree), 4);
    EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), b);
    /* The +inf bound falls back to the parent's -inf: it stays selectable. */
    EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), worst);
    EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), noBound);
    EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), a);
    EXPECT_EQ(TREEgetNumActive(tree), 0);

    /* A node whose own and parent bounds are both +inf is pruned even
     * without incumbent; nodes at the cutoff are popped and dropped. */
    NODEsetBoundWorst(a);
    push(a, NAN);
    MINLP_node *p4 = TREEnewNode(tree, root, 0);
    NODEsetBound(p4, 4.0);
    push(p4, 4.0);
    push(p4, 6.0);
    EXPECT_EQ(TREEgetNumActive(tree), 3);
    EXPECT_EQ(TREEselectNode(nullptr, tree, 4.0), nullptr);
    EXPECT_EQ(TREEgetNumActive(tree), 0);
    MINLP_node *f = push(p4, 3.0);
    EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), f);
}

TEST_F(TreeFixture, BestBoundTakesTheBestEffectiveBoundAndStopsAtTheCutoff)
{
    makeTree(2);
    MINLP_node *root = TREEgetRoot(tree);
    NODEsetBound(root, 2.0);
    MINLP_node *a = push(root, 6.0);   /* parent 2 is more favourable: 2 */
    MINLP_node *b = push(root, 1.0);   /* below the parent: its own 1 */
    MINLP_node *c = push(root, 1.0);   /* equal: pushed later wins */
    MINLP_node *d = push(root, NAN);   /* no bound: the parent's 2 */
    EXPECT_DOUBLE_EQ(TREEeffectiveBound(tree, a), 2.0);
    EXPECT_DOUBLE_EQ(TREEeffectiveBound(tree, b), 1.0);
    EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), c);
    EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), b);
    /* The best left is 2: at a cutoff of 2 nothing is selected and the
     * stack is kept. */
    EXPECT_EQ(TREEselectNode(nullptr, tree, 2.0), nullptr);
    EXPECT_EQ(TREEgetNumActive(tree), 2);
    /* Removing from the middle keeps the order of the others. */
    EXPECT_EQ(TREEselectNode(nullptr, tree, 3.0), d);
    EXPECT_EQ(TREEselectNode(nullptr, tree, 3.0), a);
    EXPECT_EQ(TREEgetNumActive(tree), 0);
}

TEST_F(TreeFixture, MaximizingRanksLargerBoundsFirst)
{
    makeTree(2, 1);
    MINLP_node *root = TREEgetRoot(tree);
    NODEsetBound(root, 10.0);
    MINLP_node *a = push(root, 4.0);
    MINLP_node *b = push(root, 12.0);  /* larger than the parent's: its own 12 */
    EXPECT_DOUBLE_EQ(TREEeffectiveBound(tree, a), 10.0);
    EXPECT_DOUBLE_EQ(TREEeffectiveBound(tree, b), 12.0);
    EXPECT_EQ(TREEselectNode(nullptr, tree, -DBL_MAX), b);
    EXPECT_EQ(TREEselectNode(nullptr, tree, 10.0), nullptr);
    EXPECT_EQ(TREEselectNode(nullptr, tree, 9.0), a);
}

TEST_F(TreeFixture, CombinationUsesBestBoundOnlyBelowAFullyBranchedFamily)
{
    makeTree(3);
    MINLP_node *root = TREEgetRoot(tree);
    NODEsetBound(root, 10.0);
    MINLP_node *a = push(root, 5.0);
    MINLP_node *b = push(root, 1.0);
    MINLP_node *c = push(root, 3.0);
    /* No current node: depth first. */
    EXPECT_EQ(TREEselectNode(nullptr, tree, DBL_MAX), c);
    TREEaddActiveNode(c, tree);
    NODEsetChild1(a, root);
    NODEsetChild2(b, root);
    NODEsetChild3(c, root);
    /* A sibling still open: depth first. */
    NODEsetStatus(NODE_STATUS_BRANCHED, a, 0);
    NODEsetStatus(NODE_STATUS_BRANCHED, b, 0);
    EXPECT_EQ(TREEselectNode(a, tree, DBL_MAX), c);
    TREEaddActiveNode(c, tree);
    /* Every child of the current node's parent branched: best bound. */
    NODEsetStatus(NODE_STATUS_BRANCHED, c, 0);
    EXPECT_EQ(TREEselectNode(a, tree, DBL_MAX), b);
}

TEST_F(TreeFixture, SavedRootSubproblemHandlesAreReadBack)
{
    makeTree(1);
    MINLP_node *root = TREEgetRoot(tree);
    EXPECT_EQ(TREEhasSavedSubproblem(tree), 0);
    TREEsaveRootSubproblem(root, tree);
    EXPECT_EQ(TREEhasSavedSubproblem(tree), 1);
    EXPECT_EQ(TREEgetSavedSubCtx(tree), NODEgetSubproblemContext(root));
    EXPECT_EQ(TREEgetSavedSubX(tree), NODEgetSubproblemX(root));
    EXPECT_EQ(TREEgetSavedUserLambda(tree), root->userLambda);
}

TEST_F(TreeFixture, PruningIsTracedInTheDebugFile)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    for (int rule : {1, 2}) {
        tree = TREEcreate(ctx, rule, 1, f, 0, 0, 0, 0, 0);
        MINLP_node *root = TREEgetRoot(tree);
        NODEsetBound(root, 5.0);
        push(root, 6.0);
        EXPECT_EQ(TREEselectNode(nullptr, tree, 5.0), nullptr);
        TREEfree(tree, 1);
        tree = nullptr;
    }
    fclose(f);
    const std::string text(buf, len);
    free(buf);
    EXPECT_TRUE(contains(text, "Select is pruning node 0x"));
    EXPECT_TRUE(contains(text, ", relax bound =   5.0000000000000000e+00.\n"));
    EXPECT_TRUE(contains(text, "Select is pruning remaining nodes, best relax bound =   5.0000000000000000e+00.\n"));
}
