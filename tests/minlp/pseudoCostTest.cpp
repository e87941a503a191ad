/*
 * pseudoCostTest.cpp -- pseudo-costs: seeds from the root gradient, the
 * mean of the observations per direction, the average that unobserved
 * directions follow, learning from a node below a variable branch, and the
 * score.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "minlp/minlpNode.h"
#include "minlp/minlpPseudo.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

struct PseudoFixture : ::testing::Test {
    LinearMip p;
    ZLV_context *ctx = nullptr;
    MINLP_pseudo_costs *pc = nullptr;
    MINLP_node *parent = nullptr, *child = nullptr;

    void SetUp() override
    {
        p.n = 3;
        p.xType = {1, 2, 0};
        p.xLo = {0, 0, 0};
        p.xUp = {10, 1, 10};
        p.addRow({{0, 1.0}, {2, 1.0}}, 0.0, 20.0);
        ctx = loadLinearMip(p, {1, 0, 1});
        pc = PSEUDOcreate(ctx);
        parent = NODEalloc(ctx, -1, 0, nullptr, 0);
        NODEinit(ctx, parent, nullptr, 0, 0, 0);
        child = NODEalloc(ctx, 0, 0, nullptr, 0);
        NODEinit(ctx, child, parent, 0, 0, 0);
    }
    void TearDown() override
    {
        NODEfree(child, 1, 1);
        NODEfree(parent, 1, 1);
        PSEUDOfree(pc);
        ZLV_free(&ctx);
    }
    void storeRelaxations(double parentX0, double parentObj, double childObj)
    {
        const double xp[] = {parentX0, 0.5, 1.0};
        NODEstoreRelaxation(xp, parent, parentObj);
        NODEstoreRelaxation(xp, child, childObj);
    }
};

} // namespace

TEST_F(PseudoFixture, SeedsAverageAndScore)
{
    EXPECT_DOUBLE_EQ(pc->average, -1.0);
    EXPECT_EQ(pc->initialised, 0);
    const double g[] = {-3.0, 0.5, 7.0};
    PSEUDOinit(g, pc);
    EXPECT_EQ(pc->initialised, 1);
    EXPECT_DOUBLE_EQ(pc->downCost[0], 3.0);
    EXPECT_DOUBLE_EQ(pc->upCost[0], 3.0);
    EXPECT_DOUBLE_EQ(pc->upCost[1], 0.5);
    EXPECT_DOUBLE_EQ(pc->downCost[2], -1.0);
    EXPECT_DOUBLE_EQ(pc->upCost[2], -1.0);

    /* The first observation anywhere replaces every unobserved integer
     * direction, the other direction of the same variable included. */
    PSEUDOset(ctx, 0, 1, pc, 2.0);
    EXPECT_DOUBLE_EQ(pc->average, 2.0);
    EXPECT_EQ(PSEUDOgetCount(pc, 0, 1), 1);
    EXPECT_EQ(PSEUDOgetCount(pc, 0, 2), 0);
    EXPECT_DOUBLE_EQ(pc->upCost[0], 2.0);
    EXPECT_DOUBLE_EQ(pc->downCost[1], 2.0);
    EXPECT_DOUBLE_EQ(pc->upCost[1], 2.0);
    EXPECT_DOUBLE_EQ(pc->downCost[2], -1.0);

    /* A direction's cost is the mean of its observations; the average is
     * the mean over the observed directions. */
    PSEUDOset(ctx, 0, 1, pc, 4.0);
    PSEUDOset(ctx, 1, 2, pc, 9.0);
    EXPECT_DOUBLE_EQ(pc->downCost[0], 3.0);
    EXPECT_DOUBLE_EQ(pc->upCost[1], 9.0);
    EXPECT_DOUBLE_EQ(pc->average, 6.0);
    EXPECT_DOUBLE_EQ(pc->upCost[0], 6.0);
    EXPECT_DOUBLE_EQ(pc->downCost[1], 6.0);
    /* An unknown direction teaches nothing. */
    PSEUDOset(ctx, 1, 3, pc, 100.0);
    EXPECT_DOUBLE_EQ(pc->average, 6.0);

    pc->downCost[0] = pc->upCost[0] = 4.0;
    EXPECT_DOUBLE_EQ(PSEUDOscore(pc, 0, 0.75, 0.25), 5.0);
    EXPECT_DOUBLE_EQ(PSEUDOscore(pc, 0, 0.25, 0.75), 5.0);
}

TEST_F(PseudoFixture, NodesBelowAVariableBranchTeachTheirDirection)
{
    const double xLo[] = {0, 0, 0}, xUp[] = {10, 1, 10};
    struct Case {
        int tag;
        double lo, up, parentX0, parentObj, childObj;
        int downCount, upCount;
        double cost;
    } cases[] = {
        {1, 0, 2, 2.5, 10.0, 12.0, 1, 0, 4.0},       /* down: 2 / 0.5 */
        {2, 3, 10, 2.5, 10.0, 13.0, 0, 1, 6.0},      /* up: 3 / 0.5 */
        {1, 0, 3, 2.5, 10.0, 12.0, 0, 0, 0.0},       /* bound not below the value */
        {2, 2, 10, 2.5, 10.0, 12.0, 0, 0, 0.0},      /* bound not above the value */
        {1, 0, 1e20, 3e20, 10.0, 12.0, 0, 0, 0.0},   /* bound at the infinite-bound value: ignored */
        {2, -1e20, 10, -3e20, 10.0, 12.0, 0, 0, 0.0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.tag * 100 + k.up);
        PSEUDOfree(pc);
        pc = PSEUDOcreate(ctx);
        NODEinit(ctx, child, parent, 0, 0, 0);
        NODEsetVarBranch(child, ctx, 0, k.tag, xLo, xUp, k.lo, k.up, nullptr);
        storeRelaxations(k.parentX0, k.parentObj, k.childObj);
        PSEUDOupdate(ctx, child, pc);
        EXPECT_EQ(PSEUDOgetCount(pc, 0, 1), k.downCount);
        EXPECT_EQ(PSEUDOgetCount(pc, 0, 2), k.upCount);
        if (k.downCount + k.upCount > 0) {
            EXPECT_DOUBLE_EQ(k.tag == 1 ? pc->downCost[0] : pc->upCost[0], k.cost);
            EXPECT_DOUBLE_EQ(pc->average, k.cost);
        } else {
            EXPECT_DOUBLE_EQ(pc->average, -1.0);
        }
    }
}

TEST_F(PseudoFixture, NodesWithoutAVariableDecisionOrParentPointTeachNothing)
{
    /* No decision at all. */
    storeRelaxations(2.5, 10.0, 12.0);
    PSEUDOupdate(ctx, child, pc);
    /* A GUB decision. */
    const int zero[] = {1};
    const int one[] = {0};
    NODEsetGubBranch(child, ctx, 0, 0, 1, zero, 1, one);
    PSEUDOupdate(ctx, child, pc);
    /* The root has no parent. */
    PSEUDOupdate(ctx, parent, pc);
    /* A variable decision whose parent stores no point. */
    const double xLo[] = {0, 0, 0}, xUp[] = {10, 1, 10};
    NODEinit(ctx, child, parent, 0, 0, 0);
    NODEinit(ctx, parent, nullptr, 0, 0, 0);
    NODEsetVarBranch(child, ctx, 0, 1, xLo, xUp, 0, 2, nullptr);
    PSEUDOupdate(ctx, child, pc);
    EXPECT_EQ(PSEUDOgetCount(pc, 0, 1) + PSEUDOgetCount(pc, 0, 2), 0);
    EXPECT_DOUBLE_EQ(pc->average, -1.0);
}
