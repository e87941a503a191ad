/*
 * strongBranchTest.cpp -- strong branching: which candidate directions are
 * tried, the limits that end it, the pseudo-cost observations it records,
 * and the bounds an infeasible child puts on the node (two infeasible
 * children of one variable make the node infeasible); the branches of a
 * node whose relaxation was built and solved are that relaxation with one
 * bound moved.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "context/zlvTimers.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpStrong.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

/* Integers x0, x1, x2 in [0, 5]; min x0 + x1 + x2 subject to the rows the
 * test chooses. The node's relaxation point is stored by hand. */
struct StrongFixture : ::testing::Test {
    LinearMip p;
    ZLV_context *ctx = nullptr;
    MINLP_solver_record *rec = nullptr;
    MINLP_pseudo_costs *pc = nullptr;
    MINLP_strong_branching *sb = nullptr;
    MINLP_node *root = nullptr, *node = nullptr;
    MINLP_linear_store *store = nullptr;
    std::vector<double> x, lambda, c, objGrad, jac;
    double obj = 0.0;

    void load(const std::vector<double> &point, double nodeObj)
    {
        p.n = 3;
        p.xType = {1, 1, 1};
        p.xLo = {0, 0, 0};
        p.xUp = {5, 5, 5};
        ctx = loadLinearMip(p, point);
        /* The mixed-integer clocks run as in a solve: the node children's
         * time limits are what is left of the mixed-integer ones. */
        startCpuTimer(ctx->timers, 2);
        startTimer(ctx->timers, 23);
        ctx->mip_nodealg = 1;
        ctx->mip_branchrule = 3;
        rec = MINLPcreate(ctx, 1, 1);
        pc = PSEUDOcreate(ctx);
        const double g[] = {1.0, 1.0, 1.0};
        PSEUDOinit(g, pc);
        sb = SBcreate(ctx, 0, nullptr);
        root = NODEalloc(ctx, -1, 0, nullptr, 0);
        NODEinit(ctx, root, nullptr, 0, 0, 0);
        node = NODEalloc(ctx, 0, 0, nullptr, 0);
        NODEinit(ctx, node, root, 0, 0, 0);
        NODEstoreRelaxation(point.data(), node, nodeObj);
        const int m = static_cast<int>(p.cLo.size());
        store = LINCONScreate(3, m, ctx);
        x = point;
        lambda.assign(3 + m, 0.0);
        c.assign(m > 0 ? m : 1, 0.0);
        objGrad.assign(3, 0.0);
        jac.assign(p.jacValues.size() + 1, 0.0);
    }
    int step()
    {
        return SBstep(sb, rec, pc, node, store, x.data(), lambda.data(), 0, &obj, c.data(), objGrad.data(),
                      jac.data(), nullptr, nullptr, &p);
    }
    /* Steps until strong branching ends; the number of steps. */
    int run()
    {
        int steps = 0;
        while (step() == 0 && steps < 100) ++steps;
        return steps + 1;
    }
    void TearDown() override
    {
        LINCONSfree(store);
        NODEfree(node, 1, 1);
        NODEfree(root, 1, 1);
        SBfree(sb);
        PSEUDOfree(pc);
        MINLPfree(rec);
        ZLV_free(&ctx);
    }
};

} // namespace

TEST_F(StrongFixture, CandidatesAndTheirScores)
{
    load({2.4, 1.0, 0.5}, 3.9);
    EXPECT_EQ(SBinit(pc, node, sb), 1);
    EXPECT_DOUBLE_EQ(sb->nodeObj, 3.9);
    /* x1 is integral: never tried. x0: d = 0.4, u = 0.6, costs 1: 1.4. */
    EXPECT_DOUBLE_EQ(sb->scores[0], 2 * 0.4 + 0.6);
    EXPECT_DOUBLE_EQ(sb->scores[1], 2 * 0.4 + 0.6);
    EXPECT_DOUBLE_EQ(sb->scores[2], -1.0);
    EXPECT_DOUBLE_EQ(sb->scores[3], -1.0);
    EXPECT_DOUBLE_EQ(sb->scores[4], 1.5);
    /* The highest score comes first. */
    EXPECT_EQ(sb->candVar[sb->order[sb->position]], 2);
    EXPECT_EQ(sb->position, 5);

    /* Rule 2 tries only directions without observations. */
    ctx->mip_branchrule = 2;
    PSEUDOset(ctx, 0, 1, pc, 1.0);
    ASSERT_EQ(SBinit(pc, node, sb), 1);
    EXPECT_DOUBLE_EQ(sb->scores[0], -1.0);
    EXPECT_GT(sb->scores[1], 0.0);

    /* A variable fixed on the node's chain is not a candidate. */
    ctx->mip_branchrule = 3;
    NODEsetVarBranch(node, ctx, 0, 1, rec->xLo, rec->xUp, 2.0, 2.0, nullptr);
    ASSERT_EQ(SBinit(pc, node, sb), 1);
    EXPECT_DOUBLE_EQ(sb->scores[0], -1.0);
    EXPECT_DOUBLE_EQ(sb->scores[1], -1.0);

    /* Rule 1 does no strong branching. */
    ctx->mip_branchrule = 1;
    EXPECT_EQ(step(), -1);

    /* Nothing stored at the node: nothing to do. */
    MINLP_node *bare = NODEalloc(ctx, 1, 0, nullptr, 0);
    NODEinit(ctx, bare, root, 0, 0, 0);
    EXPECT_EQ(SBinit(pc, bare, sb), 0);
    NODEfree(bare, 1, 1);
}

TEST_F(StrongFixture, MeasuredChildrenBecomePseudoCosts)
{
    /* x0 + 2 x2 >= 3.4: the relaxation's objective is 1.7 (x2 = 1.7). With
     * x2 at 0.5 in the stored point, the down child x2 <= 0 costs x0 = 3.4
     * (change 1.7 over a distance 0.5), the up child x2 >= 1 nothing. */
    p.addRow({{0, 1.0}, {2, 2.0}}, 3.4, 100.0);
    load({2.4, 1.0, 0.5}, 1.7);
    ctx->mip_strong_candlim = 1;
    SBfree(sb);
    sb = SBcreate(ctx, 0, nullptr);
    ASSERT_EQ(SBinit(pc, node, sb), 1);
    /* At most 2 x candlim entries: x2's two directions (the higher score). */
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(sb->numTried, 2);
    EXPECT_EQ(rec->numSolves, 2);
    EXPECT_EQ(SBboundChanged(sb), 0);
    EXPECT_EQ(PSEUDOgetCount(pc, 2, 1), 1);
    EXPECT_EQ(PSEUDOgetCount(pc, 2, 2), 1);
    EXPECT_EQ(PSEUDOgetCount(pc, 0, 1), 0);
    EXPECT_NEAR(pc->downCost[2], 3.4, 1e-5);
    EXPECT_NEAR(pc->upCost[2], 0.0, 1e-5);
    SBrestoreX(sb, x.data());
    EXPECT_DOUBLE_EQ(x[0], 2.4);
    EXPECT_DOUBLE_EQ(x[2], 0.5);
}

TEST_F(StrongFixture, FourTriesWithoutABetterScoreEndIt)
{
    p.addRow({{0, 1.0}, {1, 1.0}, {2, 1.0}}, 3.9, 100.0);
    load({2.4, 1.3, 0.2}, 3.9);
    for (int j = 0; j < 3; ++j) {
        PSEUDOset(ctx, j, 1, pc, 1.0);
        PSEUDOset(ctx, j, 2, pc, 1.0);
    }
    ASSERT_EQ(SBinit(pc, node, sb), 1);
    /* Nothing can beat this: every try counts as no improvement. */
    sb->bestScore = 1e30;
    run();
    EXPECT_EQ(sb->numTried, 4);
    EXPECT_EQ(sb->noImprove, 4);
}

TEST_F(StrongFixture, AnInfeasibleDownChildTightensTheNode)
{
    /* x0 >= 2.2: below 3 only x0 <= 2 is cut off. */
    p.addRow({{0, 1.0}}, 2.2, 5.0);
    load({2.4, 1.0, 1.0}, 4.4);
    ASSERT_EQ(SBinit(pc, node, sb), 1);
    run();
    EXPECT_EQ(SBboundChanged(sb), 1);
    EXPECT_EQ(SBnodeInfeasible(sb), 0);
    EXPECT_DOUBLE_EQ(NODEgetVarLowerBound(node, rec->xLo, 0), 3.0);
    EXPECT_DOUBLE_EQ(NODEgetVarUpperBound(node, rec->xUp, 0), 5.0);
    EXPECT_EQ(node->nBranchDecType, 3);
    /* The up child was solved: an up observation for x0. */
    EXPECT_EQ(PSEUDOgetCount(pc, 0, 2), 1);
    EXPECT_EQ(PSEUDOgetCount(pc, 0, 1), 0);
}

TEST_F(StrongFixture, TwoInfeasibleChildrenMakeTheNodeInfeasible)
{
    /* 2.2 <= x0 <= 2.6 has no integer. */
    p.addRow({{0, 1.0}}, 2.2, 2.6);
    load({2.4, 1.0, 1.0}, 4.4);
    ASSERT_EQ(SBinit(pc, node, sb), 1);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(SBboundChanged(sb), 1);
    EXPECT_EQ(SBnodeInfeasible(sb), 1);
    EXPECT_GT(NODEgetVarLowerBound(node, rec->xLo, 0), NODEgetVarUpperBound(node, rec->xUp, 0));
    EXPECT_EQ(step(), -1);
}

/* min x0 + x1 + x2 with x0 + 2 x2 >= 3.4 and x1 >= 0.1 x2, and a cut of the
 * root's pool, x0 + x2 >= 2.5, that only the node's relaxation holds as a
 * row: its optimum is 2.59 at (1.6, 0.09, 0.9) (without the cut it would be
 * 1.87 at x2 = 1.7). On that relaxation x2 <= 0 costs 3.4 (a change of 0.81
 * over 0.9) and x2 >= 1 costs 2.6 (0.01 over 0.1); a branch built without
 * the cut would see 1.87 for the up side and learn 7.2 for it. After the
 * branches the child has the node's bounds and point again. */
TEST_F(StrongFixture, BranchesAreTheSolvedRelaxationWithOneBoundMoved)
{
    p.addRow({{0, 1.0}, {2, 2.0}}, 3.4, 100.0);
    p.addRow({{1, 1.0}, {2, -0.1}}, 0.0, 100.0);
    load({1.0, 1.0, 1.0}, 0.0);
    ctx->mip_branchrule = 2;
    MINLP_cut_pool *pool = NODEcreateGlobalCutPool(ctx, root, 2);
    const int32_t cols[] = {0, 2};
    const double coefs[] = {1.0, 1.0};
    int32_t index = -1;
    ASSERT_EQ(poolAddCutToHash(pool, &index, 7), 0);
    poolSetCutScope(pool, index, 2);
    ASSERT_EQ(poolSetCutRow(pool, 2, index, cols, coefs, 2.5, DBL_MAX), 0);
    ASSERT_EQ(NODEinitAppRelaxation(ctx, store, rec->xLo, rec->xUp, node, 1), 1);
    ASSERT_EQ(node->subCtx->app_m, 3);
    int32_t iters = 0;
    double e[4];
    float evalTime = 0.0f;
    ASSERT_EQ(NODEsolveRelaxation(node, x.data(), lambda.data(), 0, &obj, c.data(), &p, &iters, &e[0], &e[1], &e[2],
                                  &e[3], &evalTime),
              0);
    ASSERT_NEAR(obj, 2.59, 1e-6);
    ASSERT_NEAR(x[2], 0.9, 1e-6);
    NODEstoreRelaxation(x.data(), node, obj);
    const std::vector<double> relaxed = x;

    ASSERT_EQ(SBinit(pc, node, sb), 1);
    run();
    EXPECT_EQ(SBboundChanged(sb), 0);
    ASSERT_EQ(PSEUDOgetCount(pc, 2, 1), 1);
    ASSERT_EQ(PSEUDOgetCount(pc, 2, 2), 1);
    EXPECT_NEAR(pc->downCost[2], 0.81 / 0.9, 1e-4);
    EXPECT_NEAR(pc->upCost[2], 0.1, 1e-4);

    SBrestoreRelaxation(sb, node);
    const ZLV_context *child = node->subCtx;
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(child->app_xLoBnds[j], 0.0) << j;
        EXPECT_EQ(child->app_xUpBnds[j], 5.0) << j;
        EXPECT_DOUBLE_EQ(node->subX[j], relaxed[j]) << j;
    }
}
