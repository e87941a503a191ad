/*
 * slqpLpClpTest.cpp -- the LP subproblem on the built-in LP solver: the
 * limits and tolerances the model gets, the clean-up of tiny data and
 * crossed bounds, the primal re-solve of an LP that looks dual infeasible,
 * an exception inside a solve (a fresh model, then a full load to the same
 * optimum), memory exhaustion inside a solve (no half-solved model kept),
 * and the clamp of data beyond 9.99e14 that must not make an infeasible
 * subproblem look solved.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#include <CoinTime.hpp>

#include "activeset/slqpLp.h"
#include "context/zlvRecovery.h"
#include "lpsolver/clpBridge.h"
#include "report/zlvDebugFiles.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

/* An LP handed straight to the back-end, column-major. */
struct HandLp {
    std::vector<int64_t> starts;
    std::vector<int32_t> rows;
    std::vector<double> values, obj, colLo, colUp, rowLo, rowUp;
    std::vector<double> x, duals, redCosts;
    std::vector<int32_t> basis;
    int32_t status = -1, iterations = -1;
    double objValue = NAN;

    int32_t n() const { return static_cast<int32_t>(obj.size()); }
    int32_t m() const { return static_cast<int32_t>(rowLo.size()); }

    void solve(ZLV_context *ctx, int kind)
    {
        x.assign(static_cast<size_t>(n() + m() + 1), -1.0);
        duals.assign(static_cast<size_t>(m() + 1), -1.0);
        redCosts.assign(static_cast<size_t>(n()), -1.0);
        basis.assign(static_cast<size_t>(n() + m()), -1);
        ctx->slqp.slqpNumRows = m();
        slqpSolveLPclp(ctx, n(), m(), 0, &status, &objValue, x.data(), duals.data(), redCosts.data(), kind,
                       rowLo.data(), obj.data(), starts.data(), rows.data(), values.data(), colLo.data(),
                       colUp.data(), rowUp.data(), starts.back(), basis.data(), &iterations);
    }
};

/* A context with a built-in model of its own and nothing else. */
struct BackEnd {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    BackEnd()
    {
        ctx = newCapturingContext(&out);
        ctx->act_lpsolver = 1;
        ctx->slqpClpLp = zlvclp::Clp_newModel();
    }
    ~BackEnd()
    {
        zlvclp::Clp_deleteModel(ctx->slqpClpLp);
        ctx->slqpClpLp = nullptr;
        std::memset(static_cast<void *>(&ctx->slqp), 0, sizeof ctx->slqp);
        ZLV_free(&ctx);
    }
    ClpSimplex *model() const { return ctx->slqpClpLp->model; }
    int guarded(const std::function<int()> &body) { return zlvGuard(ctx, [&] { return body(); }); }
};

/* Counts the times Clp's primal simplex method came to its end. */
class PrimalCounter : public ClpEventHandler {
public:
    explicit PrimalCounter(int *count) : count_(count) {}
    ClpEventHandler *clone() const override { return new PrimalCounter(*this); }
    int event(Event e) override
    {
        if (e == looksEndInPrimal) ++*count_;
        return -1;
    }
private:
    int *count_;
};

/* Throws from inside Clp's simplex loops, as an event handler may. */
class ThrowingHandler : public ClpEventHandler {
public:
    explicit ThrowingHandler(bool memory) : memory_(memory) {}
    ClpEventHandler *clone() const override { return new ThrowingHandler(*this); }
    int event(Event) override
    {
        if (memory_) throw std::bad_alloc();
        throw std::runtime_error("thrown by the test");
    }
private:
    bool memory_;
};

} // namespace

/* The limits and tolerances of 10.108 reach the model; tiny data become
 * exact zeros and crossed bounds are repaired in the caller's arrays. */
TEST(ActiveSetLpBackEnd, LimitsToleranceAndCleanUp)
{
    BackEnd b;
    ZLV_context *ctx = b.ctx;
    /* min 1e-17 x0 + x1 subject to x0 + 4e-16 x1 in [1, -1] (crossed),
     * x0 in [3e-16, 4], x1 in [2, 1] (crossed). */
    HandLp lp;
    lp.starts = {0, 1, 2};
    lp.rows = {0, 0};
    lp.values = {1.0, 4e-16};
    lp.obj = {1e-17, 1.0};
    lp.colLo = {3e-16, 2.0};
    lp.colUp = {4.0, 1.0};
    lp.rowLo = {1.0};
    lp.rowUp = {-1.0};
    ctx->act_lpfeastol = 1e-8;
    ctx->maxtimecpu = 1e-6;
    const double before = CoinCpuTime();
    ASSERT_EQ(b.guarded([&] {
        lp.solve(ctx, SLQP_LP_LOAD);
        return 0;
    }),
              0);
    const double after = CoinCpuTime();
    EXPECT_EQ(lp.obj[0], 0.0);
    EXPECT_EQ(lp.values[1], 0.0);
    EXPECT_EQ(lp.colLo[0], 0.0);
    EXPECT_EQ(lp.colUp[1], 2.0);
    EXPECT_EQ(lp.rowUp[0], 1.0);
    EXPECT_EQ(b.model()->getColUpper()[1], 2.0);
    EXPECT_EQ(b.model()->getRowUpper()[0], 1.0);
    EXPECT_EQ(lp.status, SLQP_LP_OPTIMAL);
    EXPECT_NEAR(lp.objValue, 2.0, 1e-12);
    EXPECT_NEAR(lp.x[0], 1.0, 1e-12);
    EXPECT_EQ(lp.basis[1], 0); /* x1 fixed at 2: at its lower bound */
    EXPECT_EQ(ctx->slqp.slqpLpReload, 0);

    EXPECT_EQ(b.model()->maximumIterations(), 1000); /* max(1000, 10 n) */
    EXPECT_DOUBLE_EQ(b.model()->primalTolerance(), 1e-8);
    EXPECT_DOUBLE_EQ(b.model()->dualTolerance(), 1e-8);
    /* Never below 0.01 s; Clp keeps the limit as a time of its clock. */
    EXPECT_GE(b.model()->maximumSeconds(), before + 0.01);
    EXPECT_LE(b.model()->maximumSeconds(), after + 0.01);

    /* A node solve of the mixed-integer tree tightens the primal tolerance;
     * an explicit limit replaces the size rule. */
    ctx->isMipNodeSolve = 1;
    ctx->slqp.lpMaxIters = 7;
    ASSERT_EQ(b.guarded([&] {
        lp.solve(ctx, SLQP_LP_OBJ);
        return 0;
    }),
              0);
    EXPECT_DOUBLE_EQ(b.model()->primalTolerance(), 1e-10);
    EXPECT_EQ(b.model()->maximumIterations(), 7);

    ctx->slqp.lpMaxIters = 0;
    EXPECT_EQ(slqpLpIterationLimit(ctx, 50), 1000);
    EXPECT_EQ(slqpLpIterationLimit(ctx, 250), 2500);
}

/* A subproblem that looks dual infeasible at a full load: for an LP problem
 * the primal simplex method runs once more before the subproblem is called
 * unbounded (and slqpLpUnbounded set); for any other problem it is not. */
TEST(ActiveSetLpBackEnd, DualInfeasibleLpGetsAPrimalResolve)
{
    for (int32_t isLP : {0, 1}) {
        SCOPED_TRACE(isLP);
        BackEnd b;
        b.ctx->isLP = isLP;
        int primalChecks = 0;
        PrimalCounter counter(&primalChecks);
        b.model()->passInEventHandler(&counter);
        /* min -x0 subject to x0 - x1 >= 0, x >= 0. */
        HandLp lp;
        lp.starts = {0, 1, 2};
        lp.rows = {0, 0};
        lp.values = {1.0, -1.0};
        lp.obj = {-1.0, 0.0};
        lp.colLo = {0.0, 0.0};
        lp.colUp = {DBL_MAX, DBL_MAX};
        lp.rowLo = {0.0};
        lp.rowUp = {DBL_MAX};
        ASSERT_EQ(b.guarded([&] {
            lp.solve(b.ctx, SLQP_LP_LOAD);
            return 0;
        }),
                  0);
        EXPECT_EQ(lp.status, SLQP_LP_UNBOUNDED_CLP);
        EXPECT_EQ(b.ctx->slqp.slqpLpUnbounded, isLP);
        if (isLP) {
            EXPECT_GT(primalChecks, 0);
        } else {
            EXPECT_EQ(primalChecks, 0);
        }
    }
}

/* An exception inside a solve costs the model: status 3, objective and
 * iterations 0, the primal values zeroed, a fresh empty model, and the next
 * solve loads the whole LP into it and finds the optimum of the first. */
TEST(ActiveSetLpBackEnd, ExceptionLeavesAFreshModelAndAFullLoad)
{
    TempDir dir;
    Instance inst(collectionProblem("hs071"));
    inst.intOption("debug", 1);
    inst.textOption("outdir", dir.path().c_str());
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    ASSERT_EQ(inst.buildAndSolveLp(), 0);
    ASSERT_EQ(s.slqpLpStatus, SLQP_LP_OPTIMAL);
    const double optimum = s.slqpLpObjValue;
    const std::vector<double> step(s.slqpLpX, s.slqpLpX + ctx->pre_n);

    ThrowingHandler thrower(false);
    ctx->slqpClpLp->model->passInEventHandler(&thrower);
    s.slqpSteerSolves = 1;
    s.slqpStepAccepted = 0; /* kind 1: an update of the loaded model */
    ASSERT_EQ(inst.guarded([&] { return slqpSolveLp(ctx); }), 0);
    EXPECT_EQ(s.slqpLpStatus, SLQP_LP_ERROR);
    EXPECT_EQ(s.slqpLpObjValue, 0.0);
    EXPECT_EQ(s.slqpLpIters, 0);
    for (int32_t k = 0; k < s.slqpNumLpCols + s.slqpNumRows + 1; ++k) EXPECT_EQ(s.slqpLpX[k], 0.0) << k;
    EXPECT_EQ(s.slqpLpReload, 1);
    ASSERT_NE(ctx->slqpClpLp, nullptr);
    EXPECT_EQ(zlvclp::Clp_getNumRows(ctx->slqpClpLp), 0);
    EXPECT_EQ(ctx->slqpClpLp->model->eventHandler()->event(ClpEventHandler::endOfIteration), -1);
    fflush(ctx->debugAS->lp);
    EXPECT_NE(readFile(dir.file("zdbg_lpAS.log")).find("ERROR: Exception in LP solve.\n"), std::string::npos);

    ASSERT_EQ(inst.guarded([&] { return slqpSolveLp(ctx); }), 0);
    EXPECT_EQ(s.slqpLpReload, 0);
    EXPECT_EQ(zlvclp::Clp_getNumRows(ctx->slqpClpLp), s.slqpNumLpRows);
    EXPECT_EQ(s.slqpLpStatus, SLQP_LP_OPTIMAL);
    EXPECT_NEAR(s.slqpLpObjValue, optimum, 1e-12 * std::fmax(1.0, std::fabs(optimum)));
    for (int32_t j = 0; j < ctx->pre_n; ++j) EXPECT_NEAR(s.slqpLpX[j], step[static_cast<size_t>(j)], 1e-9) << j;
    /* What the end of the run does: the debug files go. */
    closeActiveSetDebugFiles(ctx);
}

/* Memory running out inside a solve ends the run with -503, and the model
 * the simplex method left half way is not kept: the next solve of the
 * context, a warm restart included, loads the whole LP afresh. */
TEST(ActiveSetLpBackEnd, OutOfMemoryInASolveKeepsNoHalfSolvedModel)
{
    Instance inst(collectionProblem("hs071"));
    inst.prepare();
    ASSERT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    ASSERT_EQ(inst.buildAndSolveLp(), 0);
    ThrowingHandler thrower(true);
    ctx->slqpClpLp->model->passInEventHandler(&thrower);
    s.slqpSteerSolves = 1;
    ASSERT_EQ(inst.guarded([&] { return slqpSolveLp(ctx); }), ZLV_RC_OUT_OF_MEMORY);
    EXPECT_EQ(ctx->returnCode, ZLV_RC_OUT_OF_MEMORY);
    EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
    EXPECT_NE(inst.out.text.find("Not enough memory (LP solver).\n"), std::string::npos);
    ASSERT_NE(ctx->slqpClpLp, nullptr);
    /* A fresh model: it no longer carries the handler that failed, nor any
     * row of the old one. (Its address may be the old one's: the allocator
     * is free to reuse it.) */
    EXPECT_EQ(dynamic_cast<ThrowingHandler *>(ctx->slqpClpLp->model->eventHandler()), nullptr);
    EXPECT_EQ(zlvclp::Clp_getNumRows(ctx->slqpClpLp), 0);
    EXPECT_EQ(s.slqpLpReload, 1);
    EXPECT_EQ(s.slqpLpModelSolved, 0);
}

namespace {

/* min x subject to the linear rows given, x in [lo, hi] from x0: an LP
 * given by its structure, no presolve. */
void oneVariableLp(ZLV_context *ctx, double lo, double hi, double x0, const std::vector<double> &cLo,
                   const std::vector<double> &cUp)
{
    const int m = static_cast<int>(cLo.size());
    ASSERT_EQ(ZV_add_vars(ctx, 1, nullptr), 0);
    ASSERT_EQ(ZV_set_var_lobnds_all(ctx, &lo), 0);
    ASSERT_EQ(ZV_set_var_upbnds_all(ctx, &hi), 0);
    ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, &x0), 0);
    ASSERT_EQ(ZV_add_cons(ctx, m, nullptr), 0);
    ASSERT_EQ(ZV_set_con_lobnds_all(ctx, cLo.data()), 0);
    ASSERT_EQ(ZV_set_con_upbnds_all(ctx, cUp.data()), 0);
    for (int i = 0; i < m; ++i) ASSERT_EQ(ZV_add_con_linear_term(ctx, i, 0, 1.0), 0);
    ASSERT_EQ(ZV_add_obj_linear_term(ctx, 0, 1.0), 0);
}

} // namespace

/* Rows whose -c lies below -9.99e14 reach the built-in solver clamped. An
 * answer that leans on a clamped value is reported and counts as a failed
 * solve, so that a subproblem without a solution never looks solved; a
 * clamped inequality row that stays inactive changes nothing. */
TEST(ActiveSetLpBackEnd, ClampThatChangesTheAnswerIsReported)
{
    const double inf = zvproblems::kInf;
    struct Case {
        const char *what;
        double lo, hi, x0;
        std::vector<double> cLo, cUp;
        int32_t status;
        double step; /* the subproblem's own optimum, when it has one */
    } cases[] = {
        /* x = 0 cannot hold for x >= 1e15: infeasible, but with the row's
         * -2e15 clamped to -9.99e14 the step -9.99e14 would look optimal. */
        {"equality beyond the clamp, no solution", 1e15, 2e15, 2e15, {0.0}, {0.0}, SLQP_LP_ERROR, NAN},
        /* x >= -1e15 at x = 2e15: the row's bound -3e15 is raised to
         * -9.99e14 and holds the clamped LP's optimum there, while the
         * subproblem's optimum is the column bound -2e15. */
        {"active clamped inequality", 0.0, 2e15, 2e15, {-1e15}, {inf}, SLQP_LP_ERROR, NAN},
        /* The same row, inactive: the optimum -5e14 is the subproblem's. */
        {"inactive clamped inequality", 1.5e15, 2e15, 2e15, {-1e15}, {inf}, SLQP_LP_OPTIMAL, -5e14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst([&](ZLV_context *ctx) { oneVariableLp(ctx, c.lo, c.hi, c.x0, c.cLo, c.cUp); });
        inst.intOption("presolve", 0);
        inst.prepare();
        ASSERT_EQ(inst.init(), 1) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        ZLV_slqp_state &s = ctx->slqp;
        ASSERT_EQ(ctx->isLP, 1);
        ASSERT_EQ(s.slqpLpPenaltyMode, 0);
        inst.out.text.clear();
        ASSERT_EQ(inst.guarded([&] {
            slqpBuildLp(ctx, 0);
            return slqpSolveLp(ctx);
        }),
                  0);
        EXPECT_EQ(s.slqpLpClampedRows, 1);
        EXPECT_EQ(s.slqpLpRowLo[0], -9.99e14);
        EXPECT_EQ(s.slqpLpStatus, c.status);
        const bool reported = inst.out.text.find("WARNING: LP subproblem data beyond 9.99e14 were clamped") !=
                              std::string::npos;
        EXPECT_EQ(reported, c.status != SLQP_LP_OPTIMAL) << inst.out.text;
        if (c.status == SLQP_LP_OPTIMAL) {
            EXPECT_NEAR(s.slqpLpX[0], c.step, 1.0);
        }
    }
}

/* A step column whose shifted variable bound lies beyond the clamp is
 * counted (the radius alone is not: the box stays a box). */
TEST(ActiveSetLpBackEnd, ClampedColumnsAreCounted)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    std::vector<double> lo{2e15, -1e20, -1e20}, up{3e15, 1e20, 1e20}, x{0.0, 0.0, 0.0};
    std::vector<int32_t> cls{3, 0, 0};
    std::vector<double> colLo(3), colUp(3);
    ctx->pre_n = 3;
    ctx->pre_xLoBnds = lo.data();
    ctx->pre_xUpBnds = up.data();
    ctx->pre_xBndClass = cls.data();
    struct Case {
        double r;
        int32_t solver, counted;
    } cases[] = {{0.5, 1, 1}, {1e16, 1, 1}, {0.5, 2, 0}};
    for (const Case &c : cases) {
        slqpLpColumnBounds(ctx, 3, x.data(), c.r, colLo.data(), colUp.data(), c.solver, 0, 0);
        EXPECT_EQ(ctx->slqp.slqpLpClampedCols, c.counted) << c.r << " " << c.solver;
    }
    lo[0] = -1e20;
    up[0] = 1e20;
    slqpLpColumnBounds(ctx, 3, x.data(), 1e16, colLo.data(), colUp.data(), 1, 0, 0);
    EXPECT_EQ(ctx->slqp.slqpLpClampedCols, 0);
    EXPECT_EQ(colUp[0], 9.99e14);
    ctx->pre_xLoBnds = ctx->pre_xUpBnds = nullptr;
    ctx->pre_xBndClass = nullptr;
    ctx->pre_n = 0;
    ZLV_free(&ctx);
}
