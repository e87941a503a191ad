/*
 * restartTest.cpp -- ZLV_restart and the release of the workspace a solve
 * leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "driver/zlvSolveServices.h"
#include "driverTestSupport.h"
#include "eval/zlvFiniteDiff.h"

using namespace drivertest;

// A finished instance refuses another solve until ZLV_restart re-arms it. The fstopval of 50 lets
// the solve end successfully at its start point, so the expected x and objective are known
// exactly.
TEST(Restart, SecondSolveNeedsRestart)
{
    LegacyHs71 s(kFeasibleStart);
    s.setDouble("fstopval", 50.0);
    EXPECT_EQ(s.solve(), 0);

    /* Refused: only the stored code changes, the solution stays. */
    s.run.out.text.clear();
    // Marker values: had the refused call copied the stored solution out, x would no longer be all
    // -1.
    s.x.assign(4, -1.0);
    EXPECT_EQ(s.solve(), ZLV_RC_BAD_CALL);
    EXPECT_EQ(s.run.out.text, "");
    EXPECT_EQ(s.x, std::vector<double>(4, -1.0));
    int status = 1;
    double obj = 0.0, x[4], lambda[6];
    // The status now reads as the refusal, while the objective and x still come from the first
    // solve.
    EXPECT_EQ(ZLV_get_solution(s.ctx, &status, &obj, x, lambda), 0);
    EXPECT_EQ(status, ZLV_RC_BAD_CALL);
    EXPECT_EQ(obj, kFeasibleStartObjective);
    EXPECT_EQ(std::vector<double>(x, x + 4), kFeasibleStart);

    /* Re-armed from the same point: the solve runs again in full. */
    std::vector<double> start = kFeasibleStart;
    EXPECT_EQ(ZLV_restart(s.ctx, start.data(), nullptr), 0);
    EXPECT_EQ(s.ctx->solveState, ZLV_STATE_IDLE);
    EXPECT_EQ(s.ctx->firstSolveState, 1);
    EXPECT_EQ(s.solve(), 0);
    EXPECT_EQ(s.x, kFeasibleStart);
    expectInOrder(s.text(), {deprecationWarning()[0], "EXIT: Satisfactory solution found.\n"});
}

// With maxfevals at 1 both solves end in -412, so the test can look at the starting data without
// running to an optimum.
TEST(Restart, NullArraysMeanComputedStartAndZeroMultipliers)
{
    LegacyHs71 s;
    s.setInt("maxfevals", 1);
    EXPECT_EQ(s.solve(), -412);

    // The multipliers of 7 differ from the default, so the zeros found after the second restart
    // prove that a null array resets them instead of keeping the old ones.
    std::vector<double> x0 = kFeasibleStart, lambda0(6, 7.0);
    EXPECT_EQ(ZLV_restart(s.ctx, x0.data(), lambda0.data()), 0);
    EXPECT_EQ(std::vector<double>(s.ctx->app_lambda, s.ctx->app_lambda + 6), lambda0);
    EXPECT_EQ(s.ctx->noXInit, 0);

    EXPECT_EQ(ZLV_restart(s.ctx, nullptr, nullptr), 0);
    EXPECT_EQ(s.ctx->noXInit, 1);
    EXPECT_EQ(std::vector<double>(s.ctx->app_lambda, s.ctx->app_lambda + 6), std::vector<double>(6, 0.0));

    s.run.out.text.clear();
    // Zero lies outside the bounds 1 to 5, so the range check below fails if the solve leaves x
    // unwritten.
    s.x.assign(4, 0.0);
    EXPECT_EQ(s.solve(), -412);
    expectInOrder(s.text(), {"No start point provided -- Zelvio computing one.\n\n",
                             "EXIT: Function evaluation limit reached."});
    /* The computed point lies inside the bounds and is not the old one. */
    EXPECT_NE(s.x, kFeasibleStart);
    for (double v : s.x) {
        EXPECT_GE(v, 1.0);
        EXPECT_LE(v, 5.0);
    }
    EXPECT_EQ(std::vector<double>(s.ctx->app_x, s.ctx->app_x + 4), s.x);
}

// Unlike a solve that merely finished, one that sets dead cannot be re-armed: the restart is
// refused, the state stays finished, and a further solve is refused as well.
TEST(Restart, DeadInstanceIsRefused)
{
    LegacyHs71 s;
    s.setDouble("bndrange", 1.0);
    EXPECT_EQ(s.solve(), -514);
    EXPECT_EQ(s.ctx->dead, 1);
    std::vector<double> x0 = kFeasibleStart;
    EXPECT_EQ(ZLV_restart(s.ctx, x0.data(), nullptr), ZLV_RC_BAD_CALL);
    EXPECT_EQ(s.ctx->solveState, ZLV_STATE_FINISHED);
    EXPECT_EQ(s.solve(), ZLV_RC_BAD_CALL);
}

TEST(Restart, ReleasingTwiceFreesNothingTwice)
{
    LegacyHs71 s;
    ZLV_context *ctx = s.ctx;
    zlvGuard(ctx, [&] {
        allocFinDiffRecord(ctx);
        allocDoubleArray(ctx, &ctx->barPrimalWork, 4);
        return 0;
    });
    // Without a live allocation here, the null checks after the release would prove nothing.
    ASSERT_NE(ctx->fdSteps, nullptr);
    releaseSolveWorkspace(ctx);
    EXPECT_EQ(ctx->fdSteps, nullptr);
    EXPECT_EQ(ctx->fdLagValues, nullptr);
    EXPECT_EQ(ctx->barPrimalWork, nullptr);
    // Every pointer is already null by now, so the full release and both partial ones must cope
    // with an empty workspace.
    releaseSolveWorkspace(ctx);
    releaseBarrierWorkspace(ctx);
    releaseActiveSetWorkspace(ctx);
    EXPECT_EQ(ctx->barPrimalWork, nullptr);
}

TEST(Restart, ReleaseKeepsTheLogOnlyWhileARunNeedsIt)
{
    TempDir dir;
    ZLV_context *ctx = ZLV_new();
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "outmode", 1), 0);
    ASSERT_EQ(ZLV_set_char_param_by_name(ctx, "outdir", dir.path().c_str()), 0);
    openLogFile(ctx);
    ASSERT_NE(ctx->logFile, nullptr);

    /* A re-solve follows: its log stays open. */
    ctx->firstSolveState = 1;
    releaseSolveWorkspace(ctx);
    EXPECT_NE(ctx->logFile, nullptr);

    /* A multistart parent whose run record exists keeps it open too. */
    ctx->firstSolveState = 0;
    ctx->ms_enable = 1;
    ctx->msState = reinterpret_cast<ZLV_ms_state *>(ctx); /* any non-NULL record; never read */
    releaseSolveWorkspace(ctx);
    EXPECT_NE(ctx->logFile, nullptr);
    // ms_enable stays 1, so the last release shows that the flag alone does not hold the log open.
    // Clearing the pointer also keeps the borrowed address from reaching ZLV_free.
    ctx->msState = nullptr;

    releaseSolveWorkspace(ctx);
    EXPECT_EQ(ctx->logFile, nullptr);
    EXPECT_EQ(ZLV_free(&ctx), 0);
}
