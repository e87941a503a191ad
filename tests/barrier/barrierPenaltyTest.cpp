/* barrierPenaltyTest.cpp -- penalised constraints: the sequence of the
 * penalty parameter rho and the objective weight sigma at an infeasible
 * point (rho up to its limit, then sigma down to machine epsilon, where the
 * run is in feasibility mode), sigma given back at a feasible point, and
 * whole solves with every general constraint penalised. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "barrier/barrierPenalty.h"
#include "barrierTestSupport.h"

using bartest::Instance;
using bartest::kInf;
using bartest::Problem;
using bartest::diskAndLine;

namespace {

constexpr double kMachEps = 2.220446049250313e-16;

/* Updates at an infeasible point whose penalty variables stay at 1, each
 * after a solved barrier subproblem: rho 100, 1000, ... up to 1e6, then
 * sigma divided by 10 each time down to 2^-52, where feasibility mode
 * starts and stays. A feasible point then gives sigma back
 * (min(1, rho/1e6) = 1) and ends feasibility mode. */
TEST(BarrierPenalty, SequenceRisesThenLowersTheObjectiveWeight)
{
    Instance inst(diskAndLine());
    ZLV_context *ctx = inst.ctx;
    inst.intOption("bar_penaltycons", 2);
    inst.intOption("bar_switchrule", 0);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_barrier_state &b = ctx->bar;
    ASSERT_EQ(b.barNumPenaltyVars, 2);
    ASSERT_EQ(b.penaltyParamMax, 1e6);
    double *x = ctx->barPrimalWork;
    for (int32_t j = ctx->pre_n; j < b.barPenaltyVarsEnd; ++j) x[j] = 1.0;
    ctx->solFeasible = 0;
    ctx->numIters = 5;
    b.barRunIters = 5;
    ctx->barMuruleInUse = 2;
    double rho = 10.0, sigma = 1.0;
    ctx->barObjDropped = 0;

    printf("%6s %12s %12s %s\n", "update", "rho", "sigma", "mode");
    struct Row {
        double rho, sigma;
        int mode;
    };
    std::vector<Row> rows;
    for (int k = 0; k < 40; ++k) {
        b.barSubproblemSolved = 1;
        updatePenaltyParameter(ctx, x, &rho, &sigma);
        rows.push_back({rho, sigma, ctx->barObjDropped});
        printf("%6d %12.4e %12.4e %s\n", k + 1, rho, sigma, ctx->barObjDropped ? "feasibility" : "");
    }
    /* rho rises by tens to its limit in 5 updates; the update that reaches
     * it starts lowering sigma, by tens, until 1e-16 is floored to 2^-52. */
    for (size_t k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(rows[k].rho, std::pow(10.0, static_cast<double>(k) + 2.0)) << k;
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(rows[k].sigma, 1.0) << k;
    for (size_t k = 4; k < 19; ++k) {
        const double expected = std::pow(10.0, -(static_cast<double>(k) - 3.0));
        EXPECT_NEAR(rows[k].sigma, expected, 1e-12 * expected) << k;
        EXPECT_EQ(rows[k].mode, 0) << k;
    }
    for (size_t k = 19; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].rho, 1e6) << k;
        EXPECT_EQ(rows[k].sigma, kMachEps) << k;
        EXPECT_EQ(rows[k].mode, 1) << k;
    }
    EXPECT_EQ(ctx->barMuruleInUse, 1);

    /* A feasible point outside the feasibility phase. */
    ctx->solFeasible = 1;
    updatePenaltyParameter(ctx, x, &rho, &sigma);
    EXPECT_EQ(rho, 1e6);
    EXPECT_EQ(sigma, 1.0);
    EXPECT_EQ(ctx->barObjDropped, 0);
    EXPECT_EQ(b.feasModeUpdates, 0);
}

/* A request (negligible step at a feasible point, or the start of a
 * feasibility run) takes rho to its limit and sigma to its floor at once. */
TEST(BarrierPenalty, RequestGoesStraightToFeasibilityMode)
{
    Instance inst(diskAndLine());
    ZLV_context *ctx = inst.ctx;
    inst.intOption("bar_penaltycons", 2);
    inst.intOption("bar_switchrule", 0);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_barrier_state &b = ctx->bar;
    double rho = 10.0, sigma = 1.0;
    ctx->solFeasible = 0;
    b.penaltyIncreaseRequest = 1;
    updatePenaltyParameter(ctx, ctx->barPrimalWork, &rho, &sigma);
    EXPECT_EQ(rho, 1e6);
    EXPECT_EQ(sigma, kMachEps);
    EXPECT_EQ(ctx->barObjDropped, 1);
    EXPECT_EQ(b.penaltyIncreaseRequest, 0);
}

/* Whole solves with every general constraint penalised: HS71 still reaches
 * its published optimum 17.0140173, and the infeasible problem ends with an
 * infeasibility code. */
TEST(BarrierPenalty, PenalisedSolves)
{
    {
        Instance inst(bartest::hs71());
        inst.intOption("bar_penaltycons", 2);
        EXPECT_EQ(ZV_solve(inst.ctx), 0) << inst.out.text;
        double obj = NAN;
        ZV_get_obj_value(inst.ctx, &obj);
        EXPECT_NEAR(obj, 17.0140173, 1e-6);
        EXPECT_EQ(inst.ctx->bar.barNumPenaltyVars, 3);
    }
    {
        Instance inst(diskAndLine());
        inst.intOption("bar_penaltycons", 2);
        inst.intOption("bar_switchrule", 0);
        const int rc = ZV_solve(inst.ctx);
        EXPECT_GE(rc, -205) << inst.out.text;
        EXPECT_LE(rc, -200) << inst.out.text;
    }
}

} // namespace
