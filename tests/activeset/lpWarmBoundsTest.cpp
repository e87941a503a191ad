/*
 * lpWarmBoundsTest.cpp -- a warm restart of the LP state (restart mode 2,
 * as the tree search asks for on a node) solves with the instance's
 * current variable bounds: those changed after the last solve through the
 * ZV_ bound setters or ZLV_chgvarbnds, on the instance itself, on a copy
 * of it made the way a node context is made (a copy has no solve of its
 * own to restart from, so its first solve is prepared in full), and after
 * rows were added as a cut pass adds them (also on a column the presolve
 * of the first solve took out). Each warm answer is checked
 * against a cold solve of the same model and the optimum worked out by
 * hand, and the LP-solve hook tells whether the kept LP model was used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zlvContextLife.h"
#include "child/zlvChild.h"
#include "context/zlvContext.h"
#include "presolve/presolveDriver.h"
#include "state/slqpState.h"

namespace {

/* min -x0 - 2 x1 - 3 x2
 *  s.t. x0 +   x1 + x2 <= 4
 *       x0 + 3 x1      <= 6,   0 <= x <= 3.
 * Optimum -11 at (0, 1, 3). With x2 <= 1: -7.5 at (1.5, 1.5, 1); with
 * x0 >= 2: -8 at (2, 0, 2); with x1 = 1, x2 = 0: -5 at (3, 1, 0); with
 * x2 = 3.5 (a box beyond the old one): -11.5 at (0, 0.5, 3.5). */
constexpr int kN = 3;
constexpr int kM = 2;

ZLV_context *newLp()
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return nullptr;
    const double obj[kN] = {-1.0, -2.0, -3.0};
    const double lo[kN] = {0.0, 0.0, 0.0};
    const double up[kN] = {3.0, 3.0, 3.0};
    const double cLo[kM] = {-ZV_INFBOUND, -ZV_INFBOUND};
    const double cUp[kM] = {4.0, 6.0};
    const int rows[] = {0, 0, 0, 1, 1};
    const int cols[] = {0, 1, 2, 0, 1};
    const double coefs[] = {1.0, 1.0, 1.0, 1.0, 3.0};
    ZV_set_int_param_by_name(ctx, "outlev", 0);
    ZV_set_int_param_by_name(ctx, "algorithm", 3);
    if (ZV_load_lp(ctx, kN, obj, lo, up, kM, cLo, cUp, 5, rows, cols, coefs) != 0) ZV_free(&ctx);
    return ctx;
}

struct Outcome {
    int rc = -1;
    double obj = 0.0;
    std::vector<double> x = std::vector<double>(kN, 0.0);
    /* At the first LP solve: the restart was warm and the kept LP model
     * was updated rather than loaded afresh. */
    bool updatedKeptModel = false;
    int lpSolves = 0;
};

/* The LP-solve hook sees each LP solve of the run before it starts. */
void lookAtLpSolve(ZLV_context *ctx, int, int, void *data)
{
    Outcome &o = *static_cast<Outcome *>(data);
    if (o.lpSolves++ == 0) o.updatedKeptModel = ctx->firstSolveState == 2 && ctx->slqp.slqpLpReload == 0;
}

Outcome solve(ZLV_context *ctx)
{
    Outcome o;
    ctx->clpSolveHook = lookAtLpSolve;
    ctx->clpSolveHookData = &o;
    o.rc = ZV_solve(ctx);
    ctx->clpSolveHook = nullptr;
    ctx->clpSolveHookData = nullptr;
    ZV_get_obj_value(ctx, &o.obj);
    ZV_get_var_primal_values_all(ctx, o.x.data());
    return o;
}

/* How the new bounds reach the instance. */
enum class Setter { ZvLower, ZvUpper, ZvBoth, Chgvarbnds };

void setBounds(ZLV_context *ctx, Setter how, const std::vector<double> &lo, const std::vector<double> &up)
{
    switch (how) {
    case Setter::ZvLower: ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo.data()), 0); break;
    case Setter::ZvUpper: ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up.data()), 0); break;
    case Setter::ZvBoth:
        ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo.data()), 0);
        ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up.data()), 0);
        break;
    case Setter::Chgvarbnds: {
        std::vector<double> l = lo, u = up;
        ASSERT_EQ(ZLV_chgvarbnds(ctx, l.data(), u.data()), 0);
        break;
    }
    }
}

/* warm: the restart of the instance keeps its LP model (the new box lies
 * inside the one its presolve worked on); deeperWarm: the same for the
 * second decision on a node copy, whose own first solve presolved the
 * case's box (a variable fixed there is removed, and moving its bounds
 * again needs a solve from scratch). */
struct Case {
    const char *what;
    Setter how;
    std::vector<double> lo, up;
    double optimum;
    bool warm;
    bool deeperWarm;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"ZV upper bound tightened", Setter::ZvUpper, {0, 0, 0}, {3, 3, 1}, -7.5, true, true},
        {"ZV lower bound raised", Setter::ZvLower, {2, 0, 0}, {3, 3, 3}, -8.0, true, true},
        {"ZV variables fixed", Setter::ZvBoth, {0, 1, 0}, {3, 1, 0}, -5.0, true, false},
        {"ZV bounds past the old box", Setter::ZvBoth, {0, 0, 3.5}, {3, 3, 3.5}, -11.5, false, true},
        {"ZLV_chgvarbnds tightened", Setter::Chgvarbnds, {0, 0, 0}, {3, 3, 1}, -7.5, true, true},
        {"ZLV_chgvarbnds raised", Setter::Chgvarbnds, {2, 0, 0}, {3, 3, 3}, -8.0, true, true},
    };
    return table;
}

/* A cold solve of a fresh instance with the case's bounds. */
Outcome coldSolve(const Case &c)
{
    ZLV_context *ctx = newLp();
    EXPECT_NE(ctx, nullptr);
    if (ctx == nullptr) return {};
    setBounds(ctx, Setter::ZvBoth, c.lo, c.up);
    const Outcome o = solve(ctx);
    ZV_free(&ctx);
    return o;
}

void expectSameAnswer(const Outcome &warm, const Outcome &cold, const Case &c)
{
    EXPECT_EQ(cold.rc, 0);
    EXPECT_NEAR(cold.obj, c.optimum, 1e-7);
    EXPECT_EQ(warm.rc, 0);
    EXPECT_NEAR(warm.obj, c.optimum, 1e-7);
    for (int j = 0; j < kN; ++j) {
        EXPECT_NEAR(warm.x[j], cold.x[j], 1e-7) << "x" << j;
        EXPECT_GE(warm.x[j], c.lo[j] - 1e-9) << "x" << j;
        EXPECT_LE(warm.x[j], c.up[j] + 1e-9) << "x" << j;
    }
}

TEST(LpWarmBounds, WarmRestartOnTheInstanceSolvesWithTheNewBounds)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        ZLV_context *ctx = newLp();
        ASSERT_NE(ctx, nullptr);
        const Outcome first = solve(ctx);
        ASSERT_EQ(first.rc, 0);
        ASSERT_NEAR(first.obj, -11.0, 1e-7);
        ASSERT_NE(ctx->slqpClpLp, nullptr) << "the LP model of the first solve is kept";

        setBounds(ctx, c.how, c.lo, c.up);
        setRestartMode(ctx, 2);
        const Outcome warm = solve(ctx);
        expectSameAnswer(warm, coldSolve(c), c);
        EXPECT_EQ(warm.updatedKeptModel, c.warm);
        ZV_free(&ctx);
    }
}

/* As the tree search does it: the node context is a copy of its parent's,
 * the branching decision changes bounds through the setters, and the node
 * asks for the warm restart. Then a second decision on the same copy, as
 * for a child that reuses its father's context (and its LP model). */
TEST(LpWarmBounds, WarmRestartOnACopiedContextSolvesWithTheNewBounds)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        ZLV_context *parent = newLp();
        ASSERT_NE(parent, nullptr);
        ASSERT_EQ(solve(parent).rc, 0);

        ZLV_context *node = newModelContext(nullptr, nullptr, ZLV_KIND_MIP_NODE);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(copyProblemToContext(parent, node, 1, 1), 0);
        ZV_set_int_param_by_name(node, "outlev", 0);
        ZV_set_int_param_by_name(node, "algorithm", 3);

        setBounds(node, c.how, c.lo, c.up);
        setRestartMode(node, 2);
        const Outcome first = solve(node);
        expectSameAnswer(first, coldSolve(c), c);
        EXPECT_FALSE(first.updatedKeptModel) << "a copy has nothing to restart from";
        EXPECT_EQ(node->firstSolveState, 2) << "the request holds for the next solve";

        /* A further decision on the same context: x1 <= 0.5 on top. */
        Case deeper = c;
        deeper.how = Setter::ZvUpper;
        deeper.up[1] = std::min(deeper.up[1], 0.5);
        deeper.lo[1] = std::min(deeper.lo[1], deeper.up[1]);
        const Outcome cold = coldSolve(deeper);
        deeper.optimum = cold.obj;
        setBounds(node, Setter::ZvBoth, deeper.lo, deeper.up);
        const Outcome second = solve(node);
        expectSameAnswer(second, cold, deeper);
        EXPECT_EQ(second.updatedKeptModel, c.deeperWarm);

        ZV_free(&node);
        ZV_free(&parent);
    }
}

/* The re-solve after a cut pass: rows added (and bounds moved) after a
 * solve, then the warm restart. The kept LP model, which has fewer rows,
 * takes the new rows and the new point's row and column bounds. */
struct CutCase {
    const char *what;
    std::vector<double> lo, up;
    std::vector<int> rowVars; /* the cut: sum of these variables <= rowUp */
    double rowUp;
    double optimum;
};

void addCut(ZLV_context *ctx, const CutCase &c)
{
    if (c.rowVars.empty()) return;
    int row = -1;
    ASSERT_EQ(ZV_add_con(ctx, &row), 0);
    ASSERT_EQ(ZV_set_con_upbnd(ctx, row, c.rowUp), 0);
    const std::vector<int> rows(c.rowVars.size(), row);
    const std::vector<double> ones(c.rowVars.size(), 1.0);
    ASSERT_EQ(ZV_add_con_linear_struct(ctx, static_cast<int64_t>(rows.size()), rows.data(), c.rowVars.data(),
                                       ones.data()),
              0);
}

TEST(LpWarmBounds, WarmRestartAfterACutPassSolvesTheNewLp)
{
    const std::vector<CutCase> table = {
        {"bound moved", {0, 0, 0}, {3, 3, 1}, {}, 0.0, -7.5},
        {"bound moved and a cut", {0, 0, 0}, {3, 3, 1}, {0, 1}, 2.0, -7.0},
        {"a cut through the optimum", {0, 0, 0}, {3, 3, 3}, {1, 2}, 3.0, -10.0},
    };
    for (const CutCase &c : table) {
        SCOPED_TRACE(c.what);
        ZLV_context *ctx = newLp();
        ASSERT_NE(ctx, nullptr);
        const Outcome first = solve(ctx);
        ASSERT_EQ(first.rc, 0);
        ASSERT_NEAR(first.obj, -11.0, 1e-7);
        setBounds(ctx, Setter::ZvBoth, c.lo, c.up);
        addCut(ctx, c);
        setRestartMode(ctx, 2);
        const Outcome warm = solve(ctx);

        ZLV_context *fresh = newLp();
        ASSERT_NE(fresh, nullptr);
        setBounds(fresh, Setter::ZvBoth, c.lo, c.up);
        addCut(fresh, c);
        const Outcome cold = solve(fresh);
        ZV_free(&fresh);

        const Case asCase{c.what, Setter::ZvBoth, c.lo, c.up, c.optimum, true, true};
        expectSameAnswer(warm, cold, asCase);
        EXPECT_TRUE(warm.updatedKeptModel);
        ZV_free(&ctx);
    }
}

/* The LP above with a fourth column x3 in [0, 5] at cost 0.5 that no row
 * holds: the first solve's presolve fixes it at 0, the bound its cost
 * prefers. A cut x0 + x3 >= 1 then makes x3 worth its cost: optimum -10.5
 * at (0, 1, 3, 1), where a solve that still saw x3 frozen at 0 would give
 * -10 at (1, 0, 3, 0). A cut on the other columns keeps the reductions. */
ZLV_context *newLpWithEmptyColumn()
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return nullptr;
    const double obj[] = {-1.0, -2.0, -3.0, 0.5};
    const double lo[] = {0.0, 0.0, 0.0, 0.0};
    const double up[] = {3.0, 3.0, 3.0, 5.0};
    const double cLo[kM] = {-ZV_INFBOUND, -ZV_INFBOUND};
    const double cUp[kM] = {4.0, 6.0};
    const int rows[] = {0, 0, 0, 1, 1};
    const int cols[] = {0, 1, 2, 0, 1};
    const double coefs[] = {1.0, 1.0, 1.0, 1.0, 3.0};
    ZV_set_int_param_by_name(ctx, "outlev", 0);
    ZV_set_int_param_by_name(ctx, "algorithm", 3);
    if (ZV_load_lp(ctx, 4, obj, lo, up, kM, cLo, cUp, 5, rows, cols, coefs) != 0) ZV_free(&ctx);
    return ctx;
}

void addRow(ZLV_context *ctx, const std::vector<int> &vars, double lo, double up)
{
    int row = -1;
    ASSERT_EQ(ZV_add_con(ctx, &row), 0);
    ASSERT_EQ(ZV_set_con_lobnd(ctx, row, lo), 0);
    ASSERT_EQ(ZV_set_con_upbnd(ctx, row, up), 0);
    const std::vector<int> rows(vars.size(), row);
    const std::vector<double> ones(vars.size(), 1.0);
    ASSERT_EQ(ZV_add_con_linear_struct(ctx, static_cast<int64_t>(vars.size()), rows.data(), vars.data(), ones.data()),
              0);
}

TEST(LpWarmBounds, RowAddedOnAColumnPresolveTookOutDropsTheReductions)
{
    struct RowCase {
        const char *what;
        std::vector<int> vars;
        double lo, up;
        bool keeps;
        double optimum;
        std::vector<double> x;
    };
    const std::vector<RowCase> table = {
        {"cut on the removed column", {0, 3}, 1.0, ZV_INFBOUND, false, -10.5, {0, 1, 3, 1}},
        {"cut on kept columns", {1, 2}, -ZV_INFBOUND, 3.5, true, -10.5, {0.5, 0.5, 3, 0}},
    };
    for (const RowCase &c : table) {
        SCOPED_TRACE(c.what);
        ZLV_context *ctx = newLpWithEmptyColumn();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(ZV_solve(ctx), 0);
        double obj = 0.0;
        ZV_get_obj_value(ctx, &obj);
        ASSERT_NEAR(obj, -11.0, 1e-7);
        ASSERT_NE(ctx->varRemoved, nullptr);
        ASSERT_NE(ctx->varRemoved[3], 0) << "the empty column was presolved away";
        EXPECT_EQ(presolveStateHolds(ctx), 1) << "nothing changed yet";

        addRow(ctx, c.vars, c.lo, c.up);
        setRestartMode(ctx, 2);
        Outcome o;
        ctx->clpSolveHook = lookAtLpSolve;
        ctx->clpSolveHookData = &o;
        EXPECT_EQ(ZV_solve(ctx), 0);
        ctx->clpSolveHook = nullptr;
        ctx->clpSolveHookData = nullptr;
        /* The restart keeps the first solve's state (and its LP model)
         * only when the reductions still hold for the rows. */
        EXPECT_EQ(o.updatedKeptModel, c.keeps);
        std::vector<double> x(4, 0.0);
        ZV_get_obj_value(ctx, &obj);
        ZV_get_var_primal_values_all(ctx, x.data());
        EXPECT_NEAR(obj, c.optimum, 1e-7);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], c.x[j], 1e-7) << "x" << j;
        ZV_free(&ctx);
    }
}

} // namespace
