/*
 * slqpLpAuxTest.cpp -- the LP projection on a small problem whose L1-best
 * steps are worked by hand (an equality row with r = 0, an inequality row
 * with r = 2, working-set bounds, an infeasible projection), the sign
 * threshold of the multiplier LP's multipliers, and the built-in back-end's
 * solve hook and the model's persistent basis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "activeset/slqpLp.h"
#include "context/zlvMemory.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

using Vec = std::vector<double>;
using Ints = std::vector<int32_t>;

/* min x0 + x1 over x0 in [-1, 1], x1 in [0, 10], x2 = 2, x3 free,
 * subject to x0 + x1 = 1 (row 0) and x0 - x1 >= -5 (row 1); range rows
 * optional (x0 + x3 in [-3, 3]). */
struct Aux {
    Instance inst;
    explicit Aux(bool rangeRow = false)
        : inst([rangeRow](ZLV_context *ctx) {
              const double inf = ZV_INFBOUND;
              ASSERT_EQ(ZV_add_vars(ctx, 4, nullptr), 0);
              const double lo[4] = {-1, 0, 2, -inf}, up[4] = {1, 10, 2, inf}, x0[4] = {0, 0.5, 2, 0};
              ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
              ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
              ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, x0), 0);
              for (int j : {0, 1}) ASSERT_EQ(ZV_add_obj_linear_term(ctx, j, 1.0), 0);
              ASSERT_EQ(ZV_add_cons(ctx, rangeRow ? 3 : 2, nullptr), 0);
              ASSERT_EQ(ZV_add_con_linear_term(ctx, 0, 0, 1.0), 0);
              ASSERT_EQ(ZV_add_con_linear_term(ctx, 0, 1, 1.0), 0);
              ASSERT_EQ(ZV_add_con_linear_term(ctx, 1, 0, 1.0), 0);
              ASSERT_EQ(ZV_add_con_linear_term(ctx, 1, 1, -1.0), 0);
              ASSERT_EQ(ZV_set_con_eqbnds(ctx, 1, std::vector<int>{0}.data(), std::vector<double>{1.0}.data()), 0);
              ASSERT_EQ(ZV_set_con_lobnd(ctx, 1, -5.0), 0);
              if (rangeRow) {
                  ASSERT_EQ(ZV_add_con_linear_term(ctx, 2, 0, 1.0), 0);
                  ASSERT_EQ(ZV_add_con_linear_term(ctx, 2, 3, 1.0), 0);
                  ASSERT_EQ(ZV_set_con_lobnd(ctx, 2, -3.0), 0);
                  ASSERT_EQ(ZV_set_con_upbnd(ctx, 2, 3.0), 0);
              }
          })
    {
        inst.intOption("presolve", 0);
        inst.intOption("scale", 0);
        inst.doubleOption("opttol", 1e-6);
        inst.prepare();
        EXPECT_EQ(inst.init(), 1) << inst.out.text;
    }
    int project(const Vec &r, const Vec &t, Vec &d)
    {
        ZLV_context *ctx = inst.ctx;
        const Vec xb(ctx->slqp.slqpX, ctx->slqp.slqpX + ctx->pre_n);
        d.assign(static_cast<size_t>(ctx->pre_n), 9.0);
        return inst.guarded([&] { return slqpSolveLPprojection(ctx, xb.data(), r.data(), t.data(), d.data()); });
    }
};

double l1(const Vec &a, const Vec &b)
{
    double s = 0;
    for (size_t k = 0; k < a.size(); ++k) s += std::fabs(a[k] - b[k]);
    return s;
}

} // namespace

TEST(ActiveSetLpProjection, HandWorkedSteps)
{
    Aux a;
    ZLV_context *ctx = a.inst.ctx;
    ASSERT_EQ(ctx->pre_n, 4);
    ASSERT_EQ(ctx->slqp.slqpNumRows, 2);
    int32_t *work = ctx->slqp.slqpBoundWorkSet;
    Vec d;
    {
        /* r0 = 0 forces d0 + d1 = 0; r1 = 0 asks d0 - d1 >= 0. From t =
         * (1, 0, 0, 0.7) every d0 = -d1 in [0, 1] costs 1; x3 moves freely
         * and the fixed x2 not at all. */
        std::fill(work, work + 4, 0);
        ASSERT_EQ(a.project({0, 0}, {1, 0, 0, 0.7}, d), 0);
        EXPECT_NEAR(d[0] + d[1], 0.0, 1e-9);
        EXPECT_GE(d[0] - d[1], -1e-9);
        EXPECT_EQ(d[2], 0.0);
        EXPECT_NEAR(d[3], 0.7, 1e-9);
        EXPECT_NEAR(l1(d, {1, 0, 0, 0.7}), 1.0, 1e-9);
    }
    {
        /* r0 = 0.4: d0 + d1 in [-0.8, 0]; r1 = 2 allows d0 - d1 >= -2. From
         * t = (-1, 3): cost u + v with u = d0 + 1 >= 0, v = 3 - d1 >= u + 2:
         * the unique best is d = (-1, 1), on both limits, cost 2. */
        ASSERT_EQ(a.project({0.4, 2}, {-1, 3, 0, 0}, d), 0);
        EXPECT_NEAR(d[0], -1.0, 1e-9);
        EXPECT_NEAR(d[1], 1.0, 1e-9);
        EXPECT_NEAR(d[0] - d[1], -2.0, 1e-9);
    }
    {
        /* The working set holds x0 at its lower bound: d0 = -1, then
         * d1 = 1 from the equality row (r0 = 0). */
        work[0] = -1;
        ASSERT_EQ(a.project({0, 2}, {0, 0, 0, 0}, d), 0);
        EXPECT_NEAR(d[0], -1.0, 1e-12);
        EXPECT_NEAR(d[1], 1.0, 1e-9);
    }
    {
        /* x1 held at its upper bound as well: d0 + d1 = 8.5 cannot be 0.
         * The projection fails with a zero step. */
        work[0] = -1;
        work[1] = 1;
        EXPECT_EQ(a.project({0, 2}, {0, 0, 0, 0}, d), -1);
        EXPECT_EQ(d, (Vec{0, 0, 0, 0}));
        std::fill(work, work + 4, 0);
    }
}

TEST(ActiveSetLpProjection, MultiplierThreshold)
{
    Aux a;
    ZLV_context *ctx = a.inst.ctx;
    ctx->debug = 1;
    const ZLV_slqp_state &s = ctx->slqp;
    /* Rows: equality, inequality; bounds: x0 boxed, x1 lower (x at 0.5:
     * nearer 0), x2 fixed, x3 free. */
    struct Case {
        double ineq, kept;
    };
    for (const Case &c : {Case{-1e-7, -1e-7}, Case{-1e-5, 0.0}, Case{3.0, 3.0}}) {
        SCOPED_TRACE(c.ineq);
        const Vec sol = {-1e-5, c.ineq, -1e-5, -1e-7, -1e-5, 4.0};
        slqpLp2Multipliers(ctx, sol.data());
        EXPECT_EQ(Vec(s.slqpLambda, s.slqpLambda + 6), (Vec{-1e-5, c.kept, 0.0, -1e-7, -1e-5, 0.0}));
        EXPECT_EQ(Ints(s.slqpBoundWorkSet, s.slqpBoundWorkSet + 4), (Ints{-1, -1, -2, 0}));
    }
    EXPECT_NE(a.inst.out.text.find("Negative lambda constraint!, lambdaCon[1]=-1.000000e-05\n"), std::string::npos);
    EXPECT_NE(a.inst.out.text.find("Negative lambda bound!, lambdaBound[0]=-1.000000e-05\n"), std::string::npos);
    EXPECT_EQ(a.inst.out.text.find("lambdaCon[0]"), std::string::npos);
    EXPECT_EQ(a.inst.out.text.find("lambdaBound[2]"), std::string::npos);
}

namespace {

struct HookLog {
    int calls = 0;
    bool argsOk = true;
};

void countingHook(ZLV_context *, int a, int b, void *data)
{
    HookLog *log = static_cast<HookLog *>(data);
    log->calls++;
    log->argsOk = log->argsOk && a == 0 && b == 0;
}

} // namespace

TEST(ActiveSetLpBackEnd, SolveHookAndPersistentBasis)
{
    for (bool rangeRow : {false, true}) {
        SCOPED_TRACE(rangeRow ? "with a range row" : "without range rows");
        Aux a(rangeRow);
        ZLV_context *ctx = a.inst.ctx;
        ZLV_slqp_state &s = ctx->slqp;
        ASSERT_EQ(ctx->isLP, 1);
        ASSERT_EQ(s.slqpLpPenaltyMode, 0);
        HookLog log;
        ctx->clpSolveHook = countingHook;
        ctx->clpSolveHookData = &log;
        ASSERT_EQ(a.inst.guarded([&] {
                      allocIntArray(ctx, &ctx->lpBasisVars, static_cast<uint64_t>(ctx->app_n));
                      allocIntArray(ctx, &ctx->lpBasisRows, static_cast<uint64_t>(ctx->app_m));
                      return 0;
                  }),
                  0);
        std::fill(ctx->lpBasisVars, ctx->lpBasisVars + ctx->app_n, 7);
        std::fill(ctx->lpBasisRows, ctx->lpBasisRows + ctx->app_m, 7);
        ASSERT_EQ(a.inst.buildAndSolveLp(), 0);
        EXPECT_EQ(s.slqpLpStatus, SLQP_LP_OPTIMAL);
        EXPECT_EQ(log.calls, 1);
        EXPECT_TRUE(log.argsOk);
        ASSERT_EQ(s.slqpNumLpCols, ctx->app_n);
        const Ints vars(ctx->lpBasisVars, ctx->lpBasisVars + ctx->app_n);
        const Ints rows(ctx->lpBasisRows, ctx->lpBasisRows + ctx->app_m);
        if (!rangeRow) {
            /* The LP's statuses are the model's after the solve. */
            ASSERT_EQ(s.slqpNumRows, ctx->app_m);
            EXPECT_EQ(vars, Ints(s.slqpBasisStatus, s.slqpBasisStatus + s.slqpNumLpCols));
            EXPECT_EQ(rows, Ints(s.slqpBasisStatus + s.slqpNumLpCols,
                                 s.slqpBasisStatus + s.slqpNumLpCols + s.slqpNumRows));
        } else {
            /* The rows of a split range constraint are not the model's:
             * nothing is exchanged. */
            EXPECT_EQ(s.slqpNumRows, ctx->app_m + 1);
            EXPECT_EQ(vars, Ints(static_cast<size_t>(ctx->app_n), 7));
            EXPECT_EQ(rows, Ints(static_cast<size_t>(ctx->app_m), 7));
        }
        ctx->clpSolveHook = nullptr;
        ctx->clpSolveHookData = nullptr;
        freeIntArray(&ctx->lpBasisVars);
        freeIntArray(&ctx->lpBasisRows);
    }
}
