/*
 * slqpLp2Test.cpp -- the multiplier LP: its limits and tolerances on the
 * built-in solver, and its result on a small problem whose L1-best
 * stationary multipliers are worked out by hand.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include <ClpSimplex.hpp>

#include "activeset/slqpLp.h"
#include "lpsolver/clpBridge.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

/* Linear model: objective coefficients g, rows of (variable, coefficient)
 * terms with their bounds, variable bounds and start point. */
struct LinearModel {
    std::vector<double> g, xLo, xUp, x0, cLo, cUp;
    std::vector<std::vector<std::pair<int, double>>> rows;

    void build(ZLV_context *ctx) const
    {
        const int n = static_cast<int>(g.size()), m = static_cast<int>(rows.size());
        ASSERT_EQ(ZV_add_vars(ctx, n, nullptr), 0);
        ASSERT_EQ(ZV_set_var_lobnds_all(ctx, xLo.data()), 0);
        ASSERT_EQ(ZV_set_var_upbnds_all(ctx, xUp.data()), 0);
        ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, x0.data()), 0);
        for (int j = 0; j < n; ++j) ASSERT_EQ(ZV_add_obj_linear_term(ctx, j, g[static_cast<size_t>(j)]), 0);
        ASSERT_EQ(ZV_add_cons(ctx, m, nullptr), 0);
        ASSERT_EQ(ZV_set_con_lobnds_all(ctx, cLo.data()), 0);
        ASSERT_EQ(ZV_set_con_upbnds_all(ctx, cUp.data()), 0);
        for (int i = 0; i < m; ++i)
            for (const auto &[j, a] : rows[static_cast<size_t>(i)]) ASSERT_EQ(ZV_add_con_linear_term(ctx, i, j, a), 0);
    }
};

/* An instance of the model, initialised for the active-set method with
 * the internal problem equal to the user's (no presolve, no scaling). */
struct Lp2Instance {
    Instance inst;
    explicit Lp2Instance(const LinearModel &model) : inst([&](ZLV_context *ctx) { model.build(ctx); })
    {
        inst.intOption("presolve", 0);
        inst.intOption("scale", 0);
        inst.prepare();
        EXPECT_EQ(inst.init(), 1) << inst.out.text;
    }
    int solve()
    {
        return inst.guarded([&] {
            slqpSolveLP2(inst.ctx, inst.ctx->slqp.slqpRangeWork);
            return 0;
        });
    }
};

} // namespace

/* The stationarity rows g_j = sum_i J(i,j) l_i + s_j mu_j + p_j - q_j at
 * x = (1, 0, 1, 2) of
 *     min x0 + 2 x1 - x2 - 5 x3
 *     r0: x0 + x1 = 1,  r1: x0 + x2 >= 0 (value 1 + 1 = 2, inactive),
 *     x0 free, 0 <= x1 <= 10 (at its lower bound), x2 <= 3 (distance 2),
 *     x3 = 2 (fixed).
 * Columns cost: l1 its row value 2, the bound columns their distances
 * (0, 0, 2, 0), the residuals 1. Row 2 reads l1 - mu2 + p2 - q2 = -1:
 * a unit of q2 (cost 1) beats a unit of mu2 (cost 2) and any l1 makes it
 * dearer, so l1 = 0, mu2 = 0, q2 = 1; then row 0 gives l0 = 1 (x0 has no
 * bound: its bound column is fixed at 0), row 1 mu1 = 1 and row 3
 * mu3 = -5, negative and kept because x3 is fixed. L1 residual 1. */
TEST(ActiveSetMultiplierLp, HandWorkedL1BestMultipliers)
{
    const double inf = zvproblems::kInf;
    LinearModel model;
    model.g = {1.0, 2.0, -1.0, -5.0};
    model.xLo = {-inf, 0.0, -inf, 2.0};
    model.xUp = {inf, 10.0, 3.0, 2.0};
    model.x0 = {1.0, 0.0, 1.0, 2.0};
    model.rows = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {2, 1.0}}};
    model.cLo = {1.0, 0.0};
    model.cUp = {1.0, inf};
    Lp2Instance t(model);
    ZLV_context *ctx = t.inst.ctx;
    const ZLV_slqp_state &s = ctx->slqp;
    ASSERT_EQ(ctx->pre_n, 4);
    ASSERT_EQ(s.slqpNumRows, 2);
    ASSERT_EQ(t.solve(), 0);

    ASSERT_EQ(zlvclp::Clp_status(ctx->slqpClpLp2), 0);
    EXPECT_NEAR(zlvclp::Clp_objectiveValue(ctx->slqpClpLp2), 1.0, 1e-9);
    const std::vector<double> expected{1.0, 0.0, 0.0, 1.0, 0.0, -5.0};
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(s.slqpLambda[k], expected[k], 1e-9) << k;
    EXPECT_EQ(std::vector<int32_t>(s.slqpBoundWorkSet, s.slqpBoundWorkSet + 4), (std::vector<int32_t>{0, -1, 1, -2}));
    /* N2 = m + 3n columns, n rows; the free variable's bound column is
     * fixed at 0, the fixed variable's is free. */
    const ClpSimplex *lp2 = ctx->slqpClpLp2->model;
    EXPECT_EQ(lp2->numberColumns(), 2 + 3 * 4);
    EXPECT_EQ(lp2->numberRows(), 4);
    EXPECT_EQ(lp2->getColLower()[2], 0.0);
    EXPECT_EQ(lp2->getColUpper()[2], 0.0);
    EXPECT_LE(lp2->getColLower()[5], -1e30);
    EXPECT_DOUBLE_EQ(lp2->getRowLower()[2], -1.0);
    EXPECT_DOUBLE_EQ(lp2->getRowUpper()[2], -1.0);
}

/* Limit max(100, 2 max(m + 3n, n)) unless lpMaxIters is set; both
 * tolerances 1e-10. */
TEST(ActiveSetMultiplierLp, IterationLimitAndTolerances)
{
    struct Case {
        int n, m, lpMaxIters, limit;
    } cases[] = {{10, 5, 0, 100}, {100, 50, 0, 700}, {10, 5, 9, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        /* min sum x_j, x_j >= -1, rows x_i + x_(i+1) >= -2 for i < m. */
        LinearModel model;
        model.g.assign(static_cast<size_t>(c.n), 1.0);
        model.xLo.assign(static_cast<size_t>(c.n), -1.0);
        model.xUp.assign(static_cast<size_t>(c.n), zvproblems::kInf);
        model.x0.assign(static_cast<size_t>(c.n), 0.0);
        for (int i = 0; i < c.m; ++i) model.rows.push_back({{i, 1.0}, {i + 1, 1.0}});
        model.cLo.assign(static_cast<size_t>(c.m), -2.0);
        model.cUp.assign(static_cast<size_t>(c.m), zvproblems::kInf);
        Lp2Instance t(model);
        ZLV_context *ctx = t.inst.ctx;
        ASSERT_EQ(ctx->slqp.slqpNumRows, c.m);
        ctx->slqp.lpMaxIters = c.lpMaxIters;
        ASSERT_EQ(t.solve(), 0);
        const ClpSimplex *lp2 = ctx->slqpClpLp2->model;
        EXPECT_EQ(lp2->maximumIterations(), c.limit);
        EXPECT_DOUBLE_EQ(lp2->primalTolerance(), 1e-10);
        EXPECT_DOUBLE_EQ(lp2->dualTolerance(), 1e-10);
        /* Interior point, gradient 1: the bounds take it all, at cost 1
         * each (distance to -1), unless residuals are cheaper: they cost 1
         * too, so the optimum is n. */
        if (c.lpMaxIters == 0) {
            EXPECT_NEAR(zlvclp::Clp_objectiveValue(ctx->slqpClpLp2), c.n, 1e-7);
        }
    }
}
