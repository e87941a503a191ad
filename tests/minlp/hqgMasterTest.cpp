/*
 * hqgMasterTest.cpp -- the master LP of the hybrid Quesada-Grossman method
 * on the node fixture's MINLP (nodeTestSupport.h): the model's linear rows,
 * the outer-approximation rows at a point (checked against the gradients
 * worked out by hand) and the feasibility rows of violated constraints.
 *
 * At x0 = (0.2, 0.3, 0.5, 2, 1.5): f = (1.5 - 3)^2 + 2 + 0.4 = 4.65 with
 * gradient (2, 0, 0, 1, -3); c1 = 4 + 2.25 = 6.25 with gradient 4 on x3,
 * 3 on x4; c3 = 0.45 - 0.5 = -0.05 with gradient 1.5 on x1, -1 on x2, 0.3
 * on x4.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <vector>

#include "minlp/minlpHqg.h"
#include "nodeTestSupport.h"

namespace {

using namespace nodetest;

struct Row {
    double lo, up;
    std::map<int, double> elems;
};

/* Row r of a store, elements keyed by column. */
Row storeRow(const MINLP_linear_store *s, int r)
{
    Row row{s->rowLower[r], s->rowUpper[r], {}};
    for (int64_t k = 0; k < s->numNonzeros; ++k)
        if (s->elemRow[k] == r) row.elems[s->elemCol[k]] += s->elemValue[k];
    return row;
}

class HqgMaster : public ::testing::Test {
protected:
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    MINLP_hqg_record hqg{};
    std::vector<double> x{kX0, kX0 + kN}, c = std::vector<double>(kM), g = std::vector<double>(kN),
                        jac = std::vector<double>(kNnzJ);
    double f = 0.0;
    void SetUp() override
    {
        ctx = legacyParent(&out);
        hqg.ctx = ctx;
        values(x.data(), &f, c.data());
        grad(0, kN, kM, kNnzJ, kNnzH, x.data(), nullptr, nullptr, nullptr, g.data(), jac.data(), nullptr, nullptr,
             nullptr);
    }
    void TearDown() override { ZLV_free(&ctx); }
};

/* The initial master holds the two linear rows with their bounds and
 * Jacobian values; the nonlinear objective has no row yet. */
TEST_F(HqgMaster, InitialMasterHoldsTheLinearRows)
{
    MINLP_linear_store *m = HQGbuildMaster(ctx, &hqg, x.data(), g.data(), jac.data(), f);
    ASSERT_EQ(LINCONSgetNumRows(m), 2);
    EXPECT_EQ(m->numVars, kN + 1);
    const Row r0 = storeRow(m, 0), r1 = storeRow(m, 1);
    EXPECT_EQ(r0.lo, 1.0);
    EXPECT_EQ(r0.up, 1.0);
    EXPECT_EQ(r0.elems, (std::map<int, double>{{0, 1.0}, {1, 1.0}, {2, 1.0}}));
    EXPECT_EQ(r1.lo, -1.0);
    EXPECT_EQ(r1.up, 8.0);
    EXPECT_EQ(r1.elems, (std::map<int, double>{{0, 1.0}, {3, 2.0}, {4, -1.0}}));
    EXPECT_EQ(hqg.numNonlinCons, 2);
    EXPECT_EQ(hqg.numNonlinJac, 5);
    LINCONSfree(m);
}

/* Linearisations at x0: the objective row eta >= f(x0) + g (x - x0) and
 * the row of c1 (multiplier 0.5); c3, whose multiplier is exactly 0, and
 * the linear rows get none. A maximization turns the objective row
 * around. */
TEST_F(HqgMaster, OuterApproximationRowsAtAPoint)
{
    for (int goal : {0, 1}) {
        SCOPED_TRACE(goal);
        ctx->objGoal = goal;
        MINLP_linear_store *m = HQGbuildMaster(ctx, &hqg, x.data(), g.data(), jac.data(), f);
        const std::vector<double> lambda = {0.7, 0.5, -0.2, 0.0, 0, 0, 0, 0, 0};
        HQGaddLinearizations(ctx, &hqg, x.data(), lambda.data(), c.data(), f, g.data(), jac.data(), m);
        ASSERT_EQ(LINCONSgetNumRows(m), 4);
        const Row obj = storeRow(m, 2), c1 = storeRow(m, 3);
        EXPECT_EQ(obj.elems, (std::map<int, double>{{0, 2.0}, {3, 1.0}, {4, -3.0}, {kN, -1.0}}));
        /* g x0 - f(x0) = (0.4 + 2 - 4.5) - 4.65 */
        if (goal == 0) {
            EXPECT_EQ(obj.lo, -DBL_MAX);
            EXPECT_NEAR(obj.up, -6.75, 1e-12);
        } else {
            EXPECT_NEAR(obj.lo, -6.75, 1e-12);
            EXPECT_EQ(obj.up, DBL_MAX);
        }
        /* 4 x3 + 3 x4 <= 20 - 6.25 + (8 + 4.5) */
        EXPECT_EQ(c1.elems, (std::map<int, double>{{3, 4.0}, {4, 3.0}}));
        EXPECT_EQ(c1.lo, -DBL_MAX);
        EXPECT_NEAR(c1.up, 26.25, 1e-12);
        LINCONSfree(m);
    }
}

/* A linear objective gets its row once, at creation, and none from the
 * linearisations. */
TEST_F(HqgMaster, LinearObjectiveRowOnlyAtCreation)
{
    ctx->objType = 1;
    MINLP_linear_store *m = HQGbuildMaster(ctx, &hqg, x.data(), g.data(), jac.data(), f);
    ASSERT_EQ(LINCONSgetNumRows(m), 3);
    EXPECT_EQ(storeRow(m, 0).elems.count(kN), 1u);
    const std::vector<double> lambda(kN + kM, 0.0);
    HQGaddLinearizations(ctx, &hqg, x.data(), lambda.data(), c.data(), f, g.data(), jac.data(), m);
    EXPECT_EQ(LINCONSgetNumRows(m), 3);
    LINCONSfree(m);
}

/* After a feasibility NLP: rows for the nonlinear constraints violated at
 * the point (c3 = -0.05 against 0.5), whatever their multipliers; c1 holds
 * and gets none. */
TEST_F(HqgMaster, FeasibilityRowsOfViolatedConstraints)
{
    MINLP_linear_store *m = HQGbuildMaster(ctx, &hqg, x.data(), g.data(), jac.data(), f);
    HQGaddFeasLinearizations(ctx, &hqg, x.data(), c.data(), jac.data(), m);
    ASSERT_EQ(LINCONSgetNumRows(m), 3);
    const Row c3 = storeRow(m, 2);
    EXPECT_EQ(c3.elems, (std::map<int, double>{{1, 1.5}, {2, -1.0}, {4, 0.3}}));
    /* 0.5 - (-0.05) + (0.45 - 0.5 + 0.45) */
    EXPECT_NEAR(c3.lo, 0.95, 1e-12);
    EXPECT_NEAR(c3.up, 0.95, 1e-12);
    LINCONSfree(m);
}

} // namespace
