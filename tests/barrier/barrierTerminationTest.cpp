/*
 * barrierTerminationTest.cpp -- parts of the termination test that a whole
 * run does not pin down: the order of the limit tests (the time limit last,
 * replacing what came before), a rejected step that keeps the errors of the
 * iterate, the complementarity error of the barrier subproblem and the
 * progress filter of the adaptive barrier-parameter rules.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "barrier/barrierTermination.h"
#include "barrierTestSupport.h"

namespace {

using bartest::Instance;

/* HS71 initialised for the direct algorithm, its errors evaluated once at
 * the (infeasible) start point as the first test of a run does. */
struct StartedRun {
    Instance inst{bartest::hs71()};
    ZLV_context *ctx = nullptr;
    StartedRun()
    {
        inst.intOption("algorithm", 1);
        inst.prepare();
        EXPECT_EQ(inst.init(), 0) << inst.out.text;
        ctx = inst.ctx;
        barrierTerminationReset(ctx);
        EXPECT_EQ(test(), 0);
        EXPECT_EQ(ctx->solFeasible, 0);
    }
    int test()
    {
        return inst.guarded([&] {
            barrierTerminationTest(ctx);
            return ctx->returnCode;
        });
    }
};

TEST(BarrierTermination, LimitsInOrderWithTheTimeLimitLast)
{
    struct Case {
        const char *name;
        int maxit, maxfevals;
        double maxtime;
        int code;
    };
    const Case cases[] = {
        {"no limit reached", 100, -1, 1e8, 0},
        {"iteration limit", 5, -1, 1e8, -410},
        {"evaluation limit", 100, 1, 1e8, -412},
        {"iteration limit before the evaluation limit", 5, 1, 1e8, -410},
        {"time limit replaces the iteration limit", 5, 1, 1e-9, -411},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartedRun run;
        ZLV_context *ctx = run.ctx;
        ctx->numMinorIters = 5;
        ctx->numIters = 5;
        ctx->bar.barIterOutcome = 1;
        ctx->bar.stepNorm2 = 1.0;
        for (int i = 0; i < 4; ++i) ctx->bar.barStep[i] = 0.5;
        ctx->maxitInUse = c.maxit;
        ctx->maxfevals = c.maxfevals;
        ctx->maxtime_real = c.maxtime;
        EXPECT_EQ(run.test(), c.code);
        EXPECT_EQ(ctx->bar.barConverged, 0);
    }
}

/* After a rejected step the iterate and its errors stand: nothing is
 * recomputed, and no barrier-parameter update is asked for. */
TEST(BarrierTermination, RejectedStepKeepsTheErrors)
{
    StartedRun run;
    ZLV_context *ctx = run.ctx;
    const double feas = ctx->absFeasError, opt = ctx->absOptError;
    ctx->numMinorIters = 1;
    ctx->bar.barIterOutcome = 2;
    ctx->bar.stepNorm2 = 1.0; /* the rejected step was not negligible */
    for (int i = 0; i < 4; ++i) ctx->bar.barStep[i] = 0.5;
    ctx->bar.barMuUpdate = 1;
    ctx->bar.barSubproblemSolved = 1;
    ctx->app_c[1] += 100.0; /* a trial's values left in the user's arrays */
    EXPECT_EQ(run.test(), 0);
    EXPECT_EQ(ctx->absFeasError, feas);
    EXPECT_EQ(ctx->absOptError, opt);
    EXPECT_EQ(ctx->bar.barMuUpdate, 0);
    EXPECT_EQ(ctx->bar.barSubproblemSolved, 0);
}

/* Above mu = 1e-3 the error is the largest slack entry of the Lagrangian
 * gradient; below it, the distance of min(z s, z, s) from mu where that is
 * smaller. */
TEST(BarrierTermination, ComplementarityErrorOfTheBarrierSubproblem)
{
    StartedRun run;
    ZLV_context *ctx = run.ctx;
    const int P = ctx->barNumPrimal;
    std::vector<double> x(static_cast<size_t>(P), 1.0), z(10, 1.0), r(static_cast<size_t>(P), 0.0);
    r[0] = 50.0; /* a variable entry: not part of the measure */
    r[4] = 0.3;  /* the inequality slack */
    r[9] = -0.7; /* a bound slack */
    EXPECT_EQ(barrierComplementarityError(ctx, x.data(), z.data(), r.data(), 0.1), 0.7);
    /* min(z s, z, s) = 1 everywhere: 1 - mu, above 0.7. */
    EXPECT_EQ(barrierComplementarityError(ctx, x.data(), z.data(), r.data(), 1e-3), 0.7);
    for (double &v : z) v = 1e-3;
    z[3] = 0.25; /* bound row 3: min(0.25, 0.25, 1) - mu */
    EXPECT_DOUBLE_EQ(barrierComplementarityError(ctx, x.data(), z.data(), r.data(), 1e-3), 0.25 - 1e-3);
}

/* The filter keeps the pairs no point dominates, counts evaluations
 * without progress against all of them, and declares a stall after five. */
TEST(BarrierTermination, ProgressFilter)
{
    StartedRun run;
    ZLV_context *ctx = run.ctx;
    ZLV_barrier_state &b = ctx->bar;
    ctx->numMinorIters = 0;
    ctx->barInitptInUse = 0;
    ctx->isConvex = 0;
    ctx->absOptError = 0.0;
    ctx->feasErrorScale = ctx->optErrorScale = 1.0;
    auto visit = [&](double f, double theta) {
        b.barObjValue = f;
        ctx->absFeasError = theta;
        updateProgressFilter(ctx);
        ctx->numMinorIters++;
    };
    visit(10.0, 1.0); /* the first evaluation starts the list */
    EXPECT_EQ(b.progressCount, 1);
    visit(12.0, 0.5); /* better feasibility: a second pair */
    EXPECT_EQ(b.progressCount, 2);
    EXPECT_EQ(b.noProgressCount, 0);
    visit(9.0, 0.4); /* dominates both */
    EXPECT_EQ(b.progressCount, 1);
    EXPECT_EQ(b.noProgressCount, 0);
    for (int k = 1; k <= 5; ++k) {
        visit(9.5, 0.45); /* dominated */
        EXPECT_EQ(b.noProgressCount, k);
        EXPECT_EQ(ctx->barStalled, 0);
    }
    visit(9.5, 0.45);
    EXPECT_EQ(ctx->barStalled, 1);
    EXPECT_EQ(b.barStalledCount, 1);
    visit(9.5, 0.45);
    EXPECT_EQ(b.barStalledCount, 2);
    visit(1.0, 0.1); /* progress again ends the stall */
    EXPECT_EQ(ctx->barStalled, 0);
    EXPECT_EQ(b.barStalledCount, 0);
    EXPECT_EQ(b.noProgressCount, 0);

    /* A full list is cut back to the new pair. */
    b.progressCapacity = 2;
    visit(2.0, 0.05);
    EXPECT_EQ(b.progressCount, 2);
    visit(3.0, 0.01);
    EXPECT_EQ(b.progressCount, 1);
    EXPECT_EQ(b.progressObjList[0], 3.0);
}

} // namespace
