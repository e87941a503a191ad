/*
 * lpRestartAcrossAlgTest.cpp -- a warm restart with another algorithm than
 * the solve before, as the classic mixed-integer branch and bound does when
 * its LP nodes re-solve the root's child: the root by the interior point
 * with crossover, each node by the active-set method with the node's
 * bounds (restart mode 2, mip_method 4). Every restarted answer must be the
 * one a cold active-set solve gives, feasible for every row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/zelvio.h"
#include "api/zlvContextLife.h"
#include "context/zlvContext.h"
#include "state/slqpState.h"

namespace {

/* max 10 x0 + 8 x1 + 6 x2 + x3, as min of the negation,
 *  s.t. 2 x0 + 2 x1 + x2 + x3 <= 6,  x0 + x1 - x2 >= 0,  0 <= x <= 2.
 * Per unit of row 0, x2 gains 6, x0 5, x1 4 and x3 1; x2 needs x0 + x1.
 * Root optimum -32 at (2, 0, 2, 0). Node bounds (each optimum unique):
 *   x2 <= 1:            (2, 0.5, 1, 0), -30.
 *   x0 <= 1:            (1, 1, 2, 0), -30.
 *   x0 = 0:             (0, 2, 2, 0), -28.
 *   x0 <= 1, x1 = 0:    (1, 0, 1, 2), -18 (x2 limited by row 1).
 * Violating row 0 or row 1 would gain, so an answer that stops short of
 * the optimum at an infeasible point shows in the rows as well. */
constexpr int kN = 4;
constexpr int kM = 2;

ZLV_context *newLp(int algorithm)
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return nullptr;
    const double obj[kN] = {-10.0, -8.0, -6.0, -1.0};
    const double lo[kN] = {0.0, 0.0, 0.0, 0.0};
    const double up[kN] = {2.0, 2.0, 2.0, 2.0};
    const double cLo[kM] = {-ZV_INFBOUND, 0.0};
    const double cUp[kM] = {6.0, ZV_INFBOUND};
    const int rows[] = {0, 0, 0, 0, 1, 1, 1};
    const int cols[] = {0, 1, 2, 3, 0, 1, 2};
    const double coefs[] = {2.0, 2.0, 1.0, 1.0, 1.0, 1.0, -1.0};
    ZV_set_int_param_by_name(ctx, "outlev", 0);
    ZV_set_int_param_by_name(ctx, "algorithm", algorithm);
    ZV_set_int_param_by_name(ctx, "bar_maxcrossit", 5);
    ZV_set_int_param_by_name(ctx, "mip_method", 4);
    if (ZV_load_lp(ctx, kN, obj, lo, up, kM, cLo, cUp, 7, rows, cols, coefs) != 0) ZV_free(&ctx);
    return ctx;
}

struct Answer {
    int rc = -1;
    double obj = 0.0;
    std::vector<double> x = std::vector<double>(kN, 0.0);
};

Answer solve(ZLV_context *ctx)
{
    Answer a;
    a.rc = ZV_solve(ctx);
    ZV_get_obj_value(ctx, &a.obj);
    ZV_get_var_primal_values_all(ctx, a.x.data());
    return a;
}

void setBounds(ZLV_context *ctx, const std::vector<double> &lo, const std::vector<double> &up)
{
    ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo.data()), 0);
    ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up.data()), 0);
}

/* Bounds and rows checked on the answer itself. */
void expectFeasible(const Answer &a, const std::vector<double> &lo, const std::vector<double> &up)
{
    const std::vector<double> &x = a.x;
    for (int j = 0; j < kN; ++j) {
        EXPECT_GE(x[j], lo[j] - 1e-7) << "x" << j;
        EXPECT_LE(x[j], up[j] + 1e-7) << "x" << j;
    }
    EXPECT_LE(2 * x[0] + 2 * x[1] + x[2] + x[3], 6.0 + 1e-7) << "row 0";
    EXPECT_GE(x[0] + x[1] - x[2], -1e-7) << "row 1";
}

struct Node {
    const char *what;
    std::vector<double> lo, up;
    double optimum;
};

const std::vector<Node> &nodes()
{
    static const std::vector<Node> table = {
        {"x2 <= 1", {0, 0, 0, 0}, {2, 2, 1, 2}, -30.0},
        {"x0 <= 1", {0, 0, 0, 0}, {1, 2, 2, 2}, -30.0},
        {"x0 = 0", {0, 0, 0, 0}, {0, 2, 2, 2}, -28.0},
        {"x0 <= 1, x1 = 0", {0, 0, 0, 0}, {1, 0, 2, 2}, -18.0},
    };
    return table;
}

/* Each node alone, right after the interior-point root, and the nodes one
 * after the other on the same instance, as a dive re-solves the child. */
TEST(LpRestartAcrossAlgorithms, ActiveSetRestartAfterInteriorPointRootSolvesTheNode)
{
    for (const bool sequence : {false, true}) {
        SCOPED_TRACE(sequence ? "nodes in sequence" : "each node after the root");
        ZLV_context *ctx = nullptr;
        for (const Node &node : nodes()) {
            SCOPED_TRACE(node.what);
            if (ctx == nullptr) {
                ctx = newLp(1);
                ASSERT_NE(ctx, nullptr);
                const Answer root = solve(ctx);
                ASSERT_EQ(root.rc, 0);
                ASSERT_NEAR(root.obj, -32.0, 1e-6);
                ASSERT_NE(ctx->slqp.slqpX, nullptr) << "crossover ran the active set at the root";
                ZV_set_int_param_by_name(ctx, "algorithm", 3);
            }
            setBounds(ctx, node.lo, node.up);
            setRestartMode(ctx, 2);
            const Answer warm = solve(ctx);

            ZLV_context *cold = newLp(3);
            ASSERT_NE(cold, nullptr);
            setBounds(cold, node.lo, node.up);
            const Answer ref = solve(cold);
            ZV_free(&cold);

            EXPECT_EQ(ref.rc, 0);
            EXPECT_NEAR(ref.obj, node.optimum, 1e-7);
            EXPECT_EQ(warm.rc, 0);
            EXPECT_NEAR(warm.obj, node.optimum, 1e-7);
            expectFeasible(warm, node.lo, node.up);
            for (int j = 0; j < kN; ++j) EXPECT_NEAR(warm.x[j], ref.x[j], 1e-6) << "x" << j;
            /* The node's LP is the active-set method's own, without the
             * elastic columns crossover laid out at the root. */
            EXPECT_EQ(ctx->slqp.slqpLpPenaltyMode, 0);
            if (!sequence) ZV_free(&ctx);
        }
        if (ctx != nullptr) ZV_free(&ctx);
    }
}

} // namespace
