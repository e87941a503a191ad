/* barrierSwitchTest.cpp -- the switch to the feasibility problem and back:
 * the start point of each problem built from the other's (residuals of the
 * penalised rows vanish, shared blocks carried over exactly, the settings
 * of the optimality problem given back), and whole solves of an infeasible
 * problem that switch and end infeasible. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "barrier/barrierSwitch.h"
#include "barrierTestSupport.h"
#include "driver/zlvSolveServices.h"

using bartest::Instance;
using bartest::kInf;
using bartest::Problem;
using bartest::diskAndLine;

namespace {

/* Ends the current run the way the main loop does for a switch and starts
 * the next one (the driver's release between runs, then the set-up). */
int nextRun(Instance &inst)
{
    ZLV_context *ctx = inst.ctx;
    ctx->bar.rerunPending = 1;
    ctx->restartRequested = 0;
    inst.guarded([&] {
        releaseBarrierWorkspace(ctx);
        return 0;
    });
    return inst.init();
}

std::vector<double> primal(const ZLV_context *ctx)
{
    return std::vector<double>(ctx->barPrimalWork, ctx->barPrimalWork + ctx->barNumPrimal);
}

/* The slack block of a layout: inequality slacks and bound slacks. */
struct Blocks {
    std::vector<double> ineq, varBounds;
};

Blocks blocks(const ZLV_context *ctx, const std::vector<double> &x, int32_t numVars, int32_t varBoundRows)
{
    const ZLV_barrier_state &b = ctx->bar;
    Blocks out;
    out.ineq.assign(x.begin() + numVars, x.begin() + numVars + b.barNumIneqRows);
    const int32_t first = numVars + b.barNumIneqRows + b.conesTotalDim;
    out.varBounds.assign(x.begin() + first, x.begin() + first + varBoundRows);
    return out;
}

/* HS71 and the rows/sides problem (a range row, an upper row, an
 * equality, every kind of variable bound): a switch to the feasibility
 * problem starts with zero residual in every penalised row and the
 * variable-bound slacks of the optimality problem; the return starts the
 * optimality problem at the feasibility problem's last point, its slacks
 * carried over exactly, with the settings it had before the switch. */
TEST(BarrierSwitch, LayoutMappingBothWays)
{
    for (Problem (*make)() : {bartest::hs71, bartest::rangesAndSides}) {
        Instance inst(make());
        SCOPED_TRACE(inst.problem.name);
        ZLV_context *ctx = inst.ctx;
        inst.intOption("bar_switchrule", 3);
        inst.intOption("bar_relaxcons", 1);
        inst.prepare();
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        ZLV_barrier_state &b = ctx->bar;
        ASSERT_EQ(ctx->barSwitchState, 2);
        ASSERT_TRUE(b.switchEnabled);
        const int32_t relaxOpt = b.barNumRelaxVars;
        EXPECT_GT(relaxOpt, 0);
        const int32_t varBoundRows = b.barNumBoundRows - 2 * relaxOpt;
        const int32_t penaltyRule = ctx->barPenaltyconsInUse, feasibleRule = ctx->barFeasibleInUse;
        const int32_t muRule = ctx->barMuruleInUse;
        const std::vector<double> xOpt = primal(ctx);
        const Blocks opt = blocks(ctx, xOpt, b.barNumVars, varBoundRows);

        inst.guarded([&] {
            switchToFeasibility(ctx);
            return 0;
        });
        EXPECT_EQ(ctx->barSwitchState, 4);
        EXPECT_EQ(ctx->restartRequested, 1);
        ASSERT_EQ(nextRun(inst), 0) << inst.out.text;
        EXPECT_EQ(ctx->barSwitchState, 3);
        EXPECT_EQ(b.switchesToFeas, 1);
        EXPECT_EQ(b.barNumRelaxVars, 0);
        EXPECT_EQ(b.barNumPenalisedCons, ctx->pre_m);
        /* A range row reaches the barrier as two one-sided rows, so both of
         * its sides are penalised. */
        if (inst.problem.name == "ranges") {
            EXPECT_EQ(ctx->pre_m, 4);
        }
        EXPECT_TRUE(ctx->barObjDropped);
        const std::vector<double> xFeas = primal(ctx);
        for (int32_t j = 0; j < ctx->pre_n; ++j) EXPECT_EQ(xFeas[j], xOpt[j]) << "variable " << j;
        for (int32_t j = ctx->pre_n; j < b.barPenaltyVarsEnd; ++j) EXPECT_GT(xFeas[j], 0.0) << "penalty " << j;
        /* Every general row starts satisfied: the penalty variables absorb
         * the violation. */
        for (int32_t r = 0; r < b.barFirstFixedRow; ++r) EXPECT_NEAR(b.barC[r], 0.0, 1e-12) << "row " << r;
        const Blocks feas = blocks(ctx, xFeas, b.barNumVars, varBoundRows);
        EXPECT_EQ(feas.varBounds, opt.varBounds);
        for (int32_t k = 0; k < b.barNumPenaltyVars; ++k)
            EXPECT_EQ(xFeas[b.barNumVars + b.barNumIneqRows + varBoundRows + k], xFeas[ctx->pre_n + k]);

        /* The feasibility problem moves: a point of its own. */
        std::vector<double> moved = bartest::nearbyPoint(ctx, 7);
        std::copy(moved.begin(), moved.end(), ctx->barPrimalWork);
        std::copy(moved.begin(), moved.begin() + ctx->pre_n, ctx->pre_x);
        const Blocks feasMoved = blocks(ctx, moved, b.barNumVars, varBoundRows);
        inst.guarded([&] {
            switchToOptimality(ctx);
            return 0;
        });
        EXPECT_EQ(ctx->barSwitchState, 5);
        EXPECT_EQ(ctx->barPenaltyconsInUse, penaltyRule);
        EXPECT_EQ(ctx->barFeasibleInUse, feasibleRule);
        EXPECT_EQ(ctx->barMuruleInUse, muRule);
        EXPECT_EQ(ctx->bar_relaxcons, 1);
        /* The return run starts from the moved point. */
        ASSERT_EQ(nextRun(inst), 0) << inst.out.text;
        EXPECT_EQ(ctx->barSwitchState, 2);
        EXPECT_FALSE(ctx->barObjDropped);
        EXPECT_EQ(b.barNumPenaltyVars, 0);
        EXPECT_EQ(b.barNumRelaxVars, relaxOpt);
        const std::vector<double> xBack = primal(ctx);
        for (int32_t j = 0; j < ctx->pre_n; ++j) EXPECT_EQ(xBack[j], moved[j]) << "variable " << j;
        for (int32_t j = ctx->pre_n; j < b.barNumVars; ++j) EXPECT_EQ(xBack[j], 0.0) << "relaxation " << j;
        const Blocks back = blocks(ctx, xBack, b.barNumVars, varBoundRows);
        EXPECT_EQ(back.ineq, feasMoved.ineq);
        EXPECT_EQ(back.varBounds, feasMoved.varBounds);
        for (int32_t k = 0; k < 2 * relaxOpt; ++k)
            EXPECT_EQ(xBack[b.barNumVars + b.barNumIneqRows + varBoundRows + k], b.relaxSlackInit);
    }
}

/* An infeasible problem under aggressive switching: the run switches to
 * the feasibility problem, the solve ends with an infeasibility code, the
 * debug summary marks the feasibility-phase iterations ("F") and the
 * profile counts them, and the user's bar_relaxcons is as it was. */
TEST(BarrierSwitch, InfeasibleProblemSwitchesAndEndsInfeasible)
{
    const TempDir dir;
    Instance inst(diskAndLine());
    ZLV_context *ctx = inst.ctx;
    inst.intOption("bar_switchrule", 3);
    inst.intOption("bar_relaxcons", 3);
    inst.intOption("debug", 1);
    inst.intOption("outlev", 3);
    ASSERT_EQ(ZV_set_char_param_by_name(ctx, "outdir", dir.path().c_str()), 0);
    const int rc = ZV_solve(ctx);
    EXPECT_GE(rc, -205) << inst.out.text;
    EXPECT_LE(rc, -200) << inst.out.text;
    EXPECT_GE(ctx->bar.switchesToFeas, 1);
    int relax = -1;
    ASSERT_EQ(ZV_get_int_param_by_name(ctx, "bar_relaxcons", &relax), 0);
    EXPECT_EQ(relax, 3);
    const std::string profile = readFile(dir.file("zdbg_profileIP.log"));
    const size_t at = profile.find("# Restoration Iterations (barrier) .....");
    ASSERT_NE(at, std::string::npos) << profile;
    EXPECT_GT(std::atoi(profile.c_str() + at + 40), 0) << profile.substr(at, 60);
    const std::string summ = readFile(dir.file("zdbg_summIP.log"));
    /* An iteration line ends with its three markers: test counter, "F"
     * in the feasibility phase, watchdog. */
    EXPECT_TRUE(summ.find(" F  \n") != std::string::npos || summ.find(" F W\n") != std::string::npos) << summ;
    printf("disk and line, bar_switchrule 3: code %d after %d switches, %d feasibility-phase iterations\n", rc,
           ctx->bar.switchesToFeas, std::atoi(profile.c_str() + at + 40));
}

/* Switching off (bar_switchrule 0): the same problem never switches. */
TEST(BarrierSwitch, NeverWithoutTheRule)
{
    Instance inst(diskAndLine());
    inst.intOption("bar_switchrule", 0);
    const int rc = ZV_solve(inst.ctx);
    EXPECT_GE(rc, -205);
    EXPECT_LE(rc, -200);
    EXPECT_EQ(inst.ctx->bar.switchesToFeas, 0);
    EXPECT_EQ(inst.ctx->bar.switchThreshold, 1000000);
}

} // namespace
