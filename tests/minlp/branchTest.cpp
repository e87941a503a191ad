/*
 * branchTest.cpp -- branching of the classic tree: the bounds of two-way and
 * three-way children, the order they are pushed in, the choice of the
 * branching variable by priorities, pseudo-cost scores and fractionality,
 * GUB branching, and the guided rule with its diving scores.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "context/zlvMemory.h"
#include "minlp/minlpBranch.h"
#include "minlp/minlpGub.h"
#include "minlp/minlpPseudo.h"
#include "minlp/minlpTree.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

struct Bounds {
    double lo, up;
};

Bounds boundsOf(const MINLP_node *child)
{
    if (child == nullptr) return {NAN, NAN};
    return {NODEgetBranchLower(child), NODEgetBranchUpper(child)};
}

struct BranchFixture : ::testing::Test {
    LinearMip p;
    ZLV_context *ctx = nullptr;
    MINLP_solver_record *rec = nullptr;

    /* n variables of the given types in [0, up]. */
    void load(const std::vector<int> &types, const std::vector<double> &up)
    {
        p.n = static_cast<int>(types.size());
        p.xType = types;
        p.xLo.assign(p.n, 0.0);
        p.xUp = up;
        std::vector<std::pair<int, double>> all;
        for (int j = 0; j < p.n; ++j) all.push_back({j, 1.0});
        p.addRow(all, 0.0, 100.0);
        ctx = loadLinearMip(p, std::vector<double>(p.n, 0.0));
        rec = MINLPcreate(ctx, 1, 1);
        newTree();
    }
    void newTree()
    {
        if (rec->tree != nullptr) TREEfree(rec->tree, 1);
        rec->tree = TREEcreate(ctx, 1, 0, nullptr, 0, 0, 0, 0, 0);
    }
    MINLP_node *root() { return TREEgetRoot(rec->tree); }
    void TearDown() override
    {
        if (rec != nullptr) {
            TREEfree(rec->tree, 1);
            rec->tree = nullptr;
            PSEUDOfree(rec->pseudoCosts);
            rec->pseudoCosts = nullptr;
            MINLPfree(rec);
        }
        ZLV_free(&ctx);
    }
};

} // namespace

TEST_F(BranchFixture, TwoWayChildBounds)
{
    load({1}, {5});
    ctx->mip_branchrule = 1;
    struct Case {
        double v, lo, up, downLo, downUp, upLo, upUp;
    } cases[] = {
        {3.0, 0, 3, 0, 2, 3, 3},   /* integral at the upper bound */
        {0.0, 0, 5, 0, 0, 1, 5},   /* integral at the lower bound */
        {2.0, 0, 5, 0, 2, 3, 5},   /* integral inside */
        {2.5, 0, 5, 0, 2, 3, 5},   /* fractional */
        {4.2, 1, 4.5, 1, 4, 4.5, 4.5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.v);
        newTree();
        rec->xLo[0] = k.lo;
        rec->xUp[0] = k.up;
        MINLPcreateChildren(rec, 0, root(), k.v);
        const Bounds d = boundsOf(NODEgetChild1(root())), u = boundsOf(NODEgetChild2(root()));
        EXPECT_DOUBLE_EQ(d.lo, k.downLo);
        EXPECT_DOUBLE_EQ(d.up, k.downUp);
        EXPECT_DOUBLE_EQ(u.lo, k.upLo);
        EXPECT_DOUBLE_EQ(u.up, k.upUp);
        EXPECT_EQ(NODEgetBranchChild(NODEgetChild1(root())), 1);
        EXPECT_EQ(NODEgetBranchChild(NODEgetChild2(root())), 2);
        EXPECT_EQ(NODEgetChild3(root()), nullptr);
        EXPECT_EQ(TREEgetNumActive(rec->tree), 2);
    }
    /* A variable fixed at the node has nothing to split. */
    newTree();
    rec->xLo[0] = rec->xUp[0] = 2.0;
    MINLPcreateChildren(rec, 0, root(), 2.0);
    EXPECT_EQ(TREEgetNumActive(rec->tree), 0);
}

TEST_F(BranchFixture, SelectDirDecidesWhichChildDepthFirstTakesNext)
{
    load({1}, {5});
    ctx->mip_branchrule = 1;
    for (int dir : {0, 1}) {
        newTree();
        ctx->mip_selectdir = dir;
        MINLPcreateChildren(rec, 0, root(), 2.5);
        MINLP_node *next = TREEselectNode(nullptr, rec->tree, DBL_MAX);
        EXPECT_EQ(next, dir == 0 ? NODEgetChild1(root()) : NODEgetChild2(root())) << dir;
        EXPECT_EQ(NODEgetLevel(next), 1);
    }
}

TEST_F(BranchFixture, ChoiceOfTheBranchingVariable)
{
    load({1, 1, 1, 0}, {5, 5, 5, 5});
    ctx->mip_branchrule = 1;
    auto branchedVar = [&](const std::vector<double> &x, MINLP_node *node) {
        MINLPbranch(rec, x.data(), node);
        const MINLP_node *c = NODEgetChild1(node);
        return c == nullptr ? -1 : NODEgetBranchVar(c);
    };
    /* Most fractional, lowest index on ties; the continuous x3 never. */
    EXPECT_EQ(branchedVar({2.0, 1.3, 0.5, 0.5}, root()), 2);
    newTree();
    EXPECT_EQ(branchedVar({2.5, 1.5, 0.5, 0.5}, root()), 0);
    /* Every value integral: the first free variable still branches. */
    newTree();
    EXPECT_EQ(branchedVar({2.0, 1.0, 0.0, 0.5}, root()), 0);
    EXPECT_EQ(TREEgetNumActive(rec->tree), 2);

    /* A variable fixed on the chain is not free. */
    newTree();
    MINLP_node *fixedHere = TREEnewNode(rec->tree, root(), 0);
    NODEsetVarBranch(fixedHere, ctx, 2, 1, rec->xLo, rec->xUp, 0.0, 0.0, nullptr);
    EXPECT_EQ(branchedVar({2.0, 1.3, 0.5, 0.5}, fixedHere), 1);

    /* Priorities: the integral x0 of the highest priority is passed over
     * for the fractional x1 of a lower one. */
    int prios[] = {9, 2, 1, 0};
    ASSERT_EQ(ZLV_mip_set_branching_priorities(ctx, prios), 0);
    newTree();
    EXPECT_EQ(branchedVar({2.0, 1.1, 0.5, 0.5}, root()), 1);
    ASSERT_EQ(ZLV_mip_set_branching_priorities(ctx, nullptr), 0);

    /* Pseudo-cost scores under rules 2 and 3. */
    rec->pseudoCosts = PSEUDOcreate(ctx);
    const double g[] = {1.0, 10.0, 1.0, 0.0};
    PSEUDOinit(g, rec->pseudoCosts);
    for (int rule : {2, 3}) {
        ctx->mip_branchrule = rule;
        newTree();
        EXPECT_EQ(branchedVar({2.0, 1.2, 0.5, 0.5}, root()), 1) << rule;
        /* Every value within 1e-4 of an integer: most fractional. */
        newTree();
        EXPECT_EQ(branchedVar({2.00001, 1.0, 0.00005, 0.5}, root()), 2) << rule;
    }
}

TEST_F(BranchFixture, GubBranchingSplitsTheFreeMembers)
{
    load({2, 2, 2, 2, 2}, {1, 1, 1, 1, 1});
    ctx->mip_branchrule = 1;
    ctx->mip_gub_branch = 1;
    /* One equality GUB over x0..x3 (row 0), one inequality GUB over x3, x4. */
    MINLP_gub_record *g = nullptr;
    allocRecord(ctx, &g);
    g->numGubs = 2;
    allocIntArray(ctx, &g->types, 2);
    allocIntArray(ctx, &g->cons, 2);
    allocIntArray(ctx, &g->sizes, 2);
    allocIntArray(ctx, &g->order, 2);
    allocIntArray(ctx, &g->starts, 3);
    allocIntArray(ctx, &g->vars, 6);
    const int types[] = {0, 1}, sizes[] = {4, 2}, starts[] = {0, 4, 6}, vars[] = {0, 1, 2, 3, 3, 4};
    for (int q = 0; q < 2; ++q) {
        g->types[q] = types[q];
        g->cons[q] = q;
        g->sizes[q] = sizes[q];
        g->order[q] = q;
    }
    for (int k = 0; k < 3; ++k) g->starts[k] = starts[k];
    for (int k = 0; k < 6; ++k) g->vars[k] = vars[k];
    g->capacity = 2;
    ctx->gubs = g;

    const std::vector<double> x = {0.25, 0.25, 0.25, 0.25, 0.5};
    EXPECT_EQ(MINLPbranch(rec, x.data(), root()), 0);
    const MINLP_node *c1 = NODEgetChild1(root()), *c2 = NODEgetChild2(root());
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c1->nBranchDecType, 2);
    EXPECT_EQ(c1->gubIndex, 0);
    EXPECT_EQ(c1->gubCon, 0);
    /* The first fractional member goes to B, the second to A, the rest to
     * the smaller side: A = {x1, x3}, B = {x0, x2}; child 1 puts A at zero. */
    ASSERT_EQ(c1->gubNumZero, 2);
    ASSERT_EQ(c1->gubNumOne, 2);
    EXPECT_EQ(std::vector<int>(c1->gubZeroVars, c1->gubZeroVars + 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(std::vector<int>(c1->gubOneVars, c1->gubOneVars + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(std::vector<int>(c2->gubZeroVars, c2->gubZeroVars + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(std::vector<int>(c2->gubOneVars, c2->gubOneVars + 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(TREEgetNumActive(rec->tree), 2);

    /* With x3 fixed on the chain three members are free: variable branching. */
    newTree();
    MINLP_node *node = TREEnewNode(rec->tree, root(), 0);
    NODEsetVarBranch(node, ctx, 3, 1, rec->xLo, rec->xUp, 0.0, 0.0, nullptr);
    EXPECT_EQ(MINLPbranchOnGub(rec, x.data(), node), 0);
    MINLPbranch(rec, x.data(), node);
    ASSERT_NE(NODEgetChild1(node), nullptr);
    EXPECT_EQ(NODEgetChild1(node)->nBranchDecType, 1);
    EXPECT_EQ(NODEgetBranchVar(NODEgetChild1(node)), 4);

    /* Members on the zero side of an earlier decision on the GUB are not
     * counted either. */
    newTree();
    MINLP_node *gubNode = TREEnewNode(rec->tree, root(), 0);
    const int zero[] = {0};
    const int one[] = {1, 2, 3};
    NODEsetGubBranch(gubNode, ctx, 0, 0, 1, zero, 3, one);
    EXPECT_EQ(MINLPbranchOnGub(rec, x.data(), gubNode), 0);

    /* The debug file shows the counting and the new children. */
    char *buf = nullptr;
    size_t len = 0;
    rec->debugFile = open_memstream(&buf, &len);
    rec->debugLevel = 1;
    newTree();
    EXPECT_EQ(MINLPbranchOnGub(rec, x.data(), root()), 1);
    fclose(rec->debugFile);
    rec->debugFile = nullptr;
    rec->debugLevel = 0;
    const std::string text(buf, len);
    free(buf);
    EXPECT_TRUE(contains(text, "TBD counting GUB 0\nTBD   testing var 0\nTBD     yes its included (var 0)\n"));
    EXPECT_FALSE(contains(text, "TBD counting GUB 1\n"));
    EXPECT_TRUE(contains(text, "TBD considering GUB 1, num frac 0, length 2\n"));
    EXPECT_TRUE(contains(text, "Added two new child nodes using GUB rule.\n--- BEGIN DUMP of MINLP node"));
    EXPECT_TRUE(contains(text, "New child 1\n"));
    EXPECT_TRUE(contains(text, "New child 2\n"));

    /* mip_gub_branch 0 never branches on GUBs. */
    newTree();
    ctx->mip_gub_branch = 0;
    EXPECT_EQ(MINLPbranchOnGub(rec, x.data(), root()), 0);
}

TEST_F(BranchFixture, GuidedRuleMakesThreeChildrenWithDivingScores)
{
    load({2, 1}, {1, 20});
    ctx->mip_branchrule = 4;
    rec->rootX[0] = 0.3;
    rec->rootX[1] = 7.4;
    /* A binary wins over a general integer; 0 is never a candidate, so the
     * binary at [0, 1] branches at 1: [0, 0] and [1, 1], nothing above. */
    const std::vector<double> x = {0.3, 7.4};
    NODEsetDivingScore(root(), 0.5);
    MINLPbranch(rec, x.data(), root());
    const Bounds c1 = boundsOf(NODEgetChild1(root())), c3 = boundsOf(NODEgetChild3(root()));
    EXPECT_EQ(NODEgetBranchVar(NODEgetChild1(root())), 0);
    EXPECT_DOUBLE_EQ(c1.lo, 0.0);
    EXPECT_DOUBLE_EQ(c1.up, 0.0);
    EXPECT_EQ(NODEgetChild2(root()), nullptr);
    EXPECT_DOUBLE_EQ(c3.lo, 1.0);
    EXPECT_DOUBLE_EQ(c3.up, 1.0);
    EXPECT_DOUBLE_EQ(NODEgetDivingScore(NODEgetChild1(root())), 0.5 + 0.3);
    EXPECT_DOUBLE_EQ(NODEgetDivingScore(NODEgetChild3(root())), 0.5 + 0.7);
    EXPECT_EQ(TREEgetNumActive(rec->tree), 2);

    /* With the binary fixed, the integer in [0, 20] takes the candidate
     * nearest its guide points (7.4 and 7.2): 7 of {8, 7, 20}; on a tie the
     * first candidate (8, the ceiling of the first guide) would stay. */
    newTree();
    MINLP_node *node = TREEnewNode(rec->tree, root(), 0);
    NODEsetVarBranch(node, ctx, 0, 1, rec->xLo, rec->xUp, 1.0, 1.0, nullptr);
    std::vector<double> guides = {1.0, 7.4, 1.0, 7.2};
    double *saved = ctx->guidePoints;
    ctx->guidePoints = guides.data();
    ctx->numGuidePoints = 2;
    MINLPbranch(rec, x.data(), node);
    const Bounds b1 = boundsOf(NODEgetChild1(node)), b2 = boundsOf(NODEgetChild2(node)),
                 b3 = boundsOf(NODEgetChild3(node));
    EXPECT_DOUBLE_EQ(b1.lo, 0.0);
    EXPECT_DOUBLE_EQ(b1.up, 6.0);
    EXPECT_DOUBLE_EQ(b2.lo, 8.0);
    EXPECT_DOUBLE_EQ(b2.up, 20.0);
    EXPECT_DOUBLE_EQ(b3.lo, 7.0);
    EXPECT_DOUBLE_EQ(b3.up, 7.0);
    EXPECT_NEAR(NODEgetDivingScore(NODEgetChild3(node)), 0.4 + 0.2, 1e-12);
    EXPECT_NEAR(NODEgetDivingScore(NODEgetChild1(node)), 1.4 + 1.2, 1e-12);
    EXPECT_NEAR(NODEgetDivingScore(NODEgetChild2(node)), 0.6 + 0.8, 1e-12);
    ctx->guidePoints = saved;
    ctx->numGuidePoints = 0;
}
