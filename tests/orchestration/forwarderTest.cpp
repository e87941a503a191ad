/* forwarderTest.cpp -- the forwarders that stand between a legacy child and
 * its parent: which are installed, the stop request, the time limits, and
 * how the parent's results reach the child. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "child/zlvChild.h"
#include "context/zlvTimers.h"
#include "orchestrationFixture.h"

namespace {

/* A legacy HS71 parent with its run timers started and a child record. */
struct Parent {
    // Declared before hs because members are initialised in this order and hs needs the
    // directory's path.
    TempDir dir;
    orch::LegacyHs71 hs{dir.path()};
    ZLV_run_child record{};
    double x[4] = {1, 5, 5, 1};
    double obj = 0, c[2] = {0, 0}, g[4], jac[8], lambda[6] = {0}, hess[10];
    Parent()
    {
        // The forwarders get no parent context of their own; they find it through this record,
        // passed as their user pointer.
        record.parent = hs.ctx;
        hs.ctx->userParams = &hs.knobs;
        /* The runs' clocks: CPU slots 4, 3, 1 and wall slots 37, 33, 1. */
        for (int slot : {4, 3, 1}) startCpuTimer(hs.ctx->timers, slot);
        for (int slot : {37, 33, 1}) startTimer(hs.ctx->timers, slot);
    }
    // Calls a forwarder as a child solver would, with request code 1 for function values and the
    // HS71 sizes: 4 variables, 2 constraints, 8 Jacobian and 10 Hessian entries. The call below
    // uses code 2 for gradients.
    int fc(ZLV_callback64 *fn, void *user) { return fn(1, 4, 2, 8, 10, x, nullptr, &obj, c, g, jac, nullptr, nullptr, user); }
    int ga(ZLV_callback64 *fn, void *user) { return fn(2, 4, 2, 8, 10, x, nullptr, &obj, c, g, jac, nullptr, nullptr, user); }
};

// One row gives the state before a single function call and what the child must get back, together
// with the state of the shared stop flag afterwards.
struct FcCase {
    const char *name;
    ZLV_callback64 *forwarder;
    int userCode;    /* what the user's function routine returns */
    bool stopBefore; /* childStopRequested already set */
    double wallLimit;
    bool feasibleKnown;
    int expected;
    bool stopAfter;
};

TEST(Forwarders, FunctionForwarderTable)
{
    // Far longer than a test can run, so the clock plays no part in rows that use it.
    constexpr double kNoLimit = 1e8;
    const std::vector<FcCase> cases = {
        {"a positive user result reaches the child as 0", tunerCallbackFC, 1, false, kNoLimit, false, 0, false},
        {"serialising turns a positive result into 0", tunerCallbackFCcrit, 1, false, kNoLimit, false, 0, false},
        {"evaluation error passes", maCallbackFC, -502, false, kNoLimit, false, -502, false},
        {"other failure becomes -500", msCallbackFC, -503, false, kNoLimit, false, -500, false},
        {"stop request wins", msCallbackFCcrit, 0, true, kNoLimit, false, -504, true},
        {"time limit 0, nothing feasible yet", tunerCallbackFC, 0, false, 0.0, false, -411, true},
        {"time limit 0, a feasible solve known", maCallbackFCcrit, 0, false, 0.0, true, -401, true},
    };
    for (const FcCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        Parent p;
        ZLV_context *ctx = p.hs.ctx;
        // Every finite value lies above minus infinity, so the row's failCode decides what the
        // user routine returns.
        p.hs.knobs.failAbove = -HUGE_VAL;
        p.hs.knobs.failCode = tc.userCode;
        ctx->childStopRequested = tc.stopBefore ? 1 : 0;
        // The three forwarder families have separate limits and feasible flags. Setting them
        // together lets a row name any forwarder without saying which family it belongs to.
        ctx->tuner_maxtime_real = ctx->ma_maxtime_real = ctx->ms_maxtime_real = tc.wallLimit;
        ctx->tunerFeasibleFound = ctx->maFeasibleFound = ctx->msFeasibleFound = tc.feasibleKnown ? 1 : 0;
        EXPECT_EQ(p.fc(tc.forwarder, &p.record), tc.expected);
        // Running into the time limit raises the stop flag too, so other children of this parent
        // see it at their next function call.
        EXPECT_EQ(ctx->childStopRequested, tc.stopAfter ? 1 : 0);
        if (tc.expected >= 0) {
            // At the start point (1, 5, 5, 1) this is 11 + 5 = 16. Failed calls are not checked,
            // since their objective has no meaning.
            EXPECT_DOUBLE_EQ(p.obj, 1 * 1 * (1 + 5 + 5) + 5);
        }
    }
}

TEST(Forwarders, DerivativesStillFlowAfterAStopAndNullRecordsFail)
{
    Parent p;
    p.hs.ctx->childStopRequested = 1;
    // The stop flag is acted on in function calls; a gradient call still delivers its values and
    // returns 0. Here g[2] is 1 * 1 + 1 = 2.
    EXPECT_EQ(p.ga(tunerCallbackGA, &p.record), 0);
    EXPECT_DOUBLE_EQ(p.g[2], 1.0 * 1.0 + 1.0); /* d/dx2 of x0 x3 (x0 + x1 + x2) + x2 */
    EXPECT_EQ(p.ga(msCallbackGAcrit, &p.record), 0);
    // Without a record there is no way to reach the parent, so each kind of forwarder has to
    // return -500 instead of dereferencing null.
    EXPECT_EQ(p.fc(tunerCallbackFC, nullptr), -500);
    EXPECT_EQ(p.ga(maCallbackGA, nullptr), -500);
    EXPECT_EQ(msCallbackNLSR(4, 1, 0, p.x, p.c, nullptr, nullptr), -500);
    EXPECT_EQ(tunerCallbackNewPoint(p.hs.ctx, 4, 2, 8, p.x, p.lambda, 0, p.c, p.g, p.jac, nullptr), -500);
}

// A user routine that asks for a stop at every new point.
int stoppingNewPoint(ZLV_context *, int, int, int64_t, const double *, const double *, double, const double *,
                     const double *, const double *, void *)
{
    return -504;
}

TEST(Forwarders, NewPointStopKeepsTheParentsStatus)
{
    Parent p;
    ZLV_context *ctx = p.hs.ctx;
    ZLV_set_newpt_callback64(ctx, stoppingNewPoint);
    // An arbitrary marker. The stop is meant for the child, so the parent's return code and
    // running state must come through the call unchanged.
    ctx->returnCode = 7;
    ctx->solveState = ZLV_STATE_RUNNING;
    EXPECT_EQ(msCallbackNewPoint(ctx, 4, 2, 8, p.x, p.lambda, 0, p.c, p.g, p.jac, &p.record), -504);
    EXPECT_EQ(ctx->returnCode, 7);
    EXPECT_EQ(ctx->solveState, ZLV_STATE_RUNNING);
}

TEST(Forwarders, InstalledForWhatTheParentHas)
{
    struct Install {
        int concurrent;
        int newpoint;
        ZLV_callback64 *fc;
        bool newPointForwarded;
    };
    // The first parent does not allow concurrent evaluations, so its child gets the serialising
    // forwarder, and with newpoint 0 the user's routine is not forwarded although it is set. The
    // second parent has both switched on.
    for (const Install &tc : {Install{0, 0, tunerCallbackFCcrit, false}, Install{1, 3, tunerCallbackFC, true}}) {
        Parent p;
        ZLV_context *ctx = p.hs.ctx;
        ZLV_set_newpt_callback64(ctx, stoppingNewPoint);
        ctx->concurrent_evals = tc.concurrent;
        ctx->newpoint = tc.newpoint;
        ZLV_run_child record{};
        record.parent = ctx;
        ZLV_context *child = createRunChild(ctx, &record, ZLV_RUN_TUNER, 0);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->isTunerSolve, 1);
        EXPECT_EQ(child->isNewApi, 0);
        EXPECT_EQ(child->app_n, 4);
        EXPECT_EQ(child->app_m, 2);
        // The child stores callbacks under a generic function pointer type, so the expected one is
        // cast to match.
        EXPECT_EQ(child->funcCallback64, reinterpret_cast<ZLV_any_callback>(tc.fc));
        EXPECT_NE(child->gradCallback64, nullptr);
        EXPECT_NE(child->hessCallback64, nullptr);
        // The parent has no residual routine, so the child must not be given a forwarder for one.
        EXPECT_EQ(child->lsqResCallback64, nullptr);
        EXPECT_EQ(child->newptCallback64 != nullptr, tc.newPointForwarded);
        // Takes the address of the pointer and resets it to null, so no dangling child remains.
        freeRunChild(&child);
        EXPECT_EQ(child, nullptr);
    }
}

} // namespace
