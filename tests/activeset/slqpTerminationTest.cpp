/*
 * slqpTerminationTest.cpp -- the ordered decision list of the termination
 * test, on the start points of a problem with bounds only that starts
 * feasible (HS38) and of one that starts infeasible (HS71): each rule gives
 * the feasible or the infeasible form of its code, rules that need an
 * iteration are skipped before the first one, and a pending penalty
 * increase holds back the small-step rules.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "activeset/slqpTermination.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"

using namespace slqptest;

namespace {

struct Setting {
    const char *what;
    int minorIters, iters;
    int maxit;            /* maxitInUse; 0 keeps it */
    int maxfevals;        /* 0 keeps it */
    int xtolCount;
    double Delta;
    double fstopval;      /* NAN keeps it */
    int pendingIncrease;  /* the penalty increase request survives the test only via the stall rule */
    int feasibleCode, infeasibleCode;
};

int runTest(const char *problem, const Setting &c, bool *feasible)
{
    Instance inst(collectionProblem(problem));
    inst.prepare();
    EXPECT_EQ(inst.init(), 1) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    ctx->numMinorIters = c.minorIters;
    ctx->numIters = c.iters;
    if (c.maxit > 0) ctx->maxitInUse = c.maxit;
    if (c.maxfevals > 0) ctx->maxfevals = c.maxfevals;
    s.xtolCount = c.xtolCount;
    ctx->xtol_iters = 3;
    s.slqpTrustRadius = c.Delta;
    s.slqpStepNorm = 1.0;
    s.slqpXNorm = 1.0;
    if (!std::isnan(c.fstopval)) ctx->fstopval = c.fstopval;
    /* A step norm of 0 at an infeasible point asks for a larger penalty
     * (then pending for the small-step rules). */
    if (c.pendingIncrease) s.slqpStepNorm = 0.0;
    s.slqpStepAccepted = 1;
    s.slqpTerminated = 0;
    ctx->returnCode = 0;
    EXPECT_EQ(inst.guarded([&] {
                  slqpTerminationTest(ctx, 1);
                  return 0;
              }),
              0);
    *feasible = ctx->solFeasible != 0;
    return ctx->returnCode;
}

} // namespace

TEST(ActiveSetTermination, DecisionList)
{
    const Setting settings[] = {
        {"nothing met", 1, 1, 0, 0, 0, 1.0, NAN, 0, 0, 0},
        {"iteration limit", 5, 5, 5, 0, 0, 1.0, NAN, 0, -400, -410},
        {"evaluation limit", 1, 1, 0, 1, 0, 1.0, NAN, 0, -402, -412},
        {"xtol after the first iteration", 1, 1, 0, 0, 3, 1.0, NAN, 0, -101, -201},
        {"xtol is not tested before the first iteration", 0, 0, 0, 0, 3, 1.0, NAN, 0, 0, 0},
        {"radius below 2^-52", 1, 1, 0, 0, 0, 1e-17, NAN, 0, -102, -202},
        {"radius rule skipped before the first iteration", 0, 0, 0, 0, 0, 1e-17, NAN, 0, 0, 0},
        {"iteration limit before the small radius", 5, 5, 5, 0, 0, 1e-17, NAN, 0, -400, -410},
        {"fstopval met at a feasible point", 1, 1, 0, 0, 0, 1.0, 1e9, 0, 0, 0},
    };
    for (const char *problem : {"hs038", "hs071"}) {
        for (const Setting &c : settings) {
            SCOPED_TRACE(std::string(problem) + ": " + c.what);
            bool feasible = false;
            const int code = runTest(problem, c, &feasible);
            EXPECT_EQ(feasible, std::string(problem) == "hs038");
            EXPECT_EQ(code, feasible ? c.feasibleCode : c.infeasibleCode);
        }
    }
}

TEST(ActiveSetTermination, PendingPenaltyIncreaseHoldsBackTheSmallStepRules)
{
    /* HS71 starts infeasible: a zero step there asks for a larger penalty
     * instead of ending the run, even with a radius below 2^-52 and the xtol
     * count reached. */
    const Setting c = {"pending", 1, 1, 0, 0, 3, 1e-17, NAN, 1, 0, 0};
    bool feasible = true;
    EXPECT_EQ(runTest("hs071", c, &feasible), 0);
    EXPECT_FALSE(feasible);
}
