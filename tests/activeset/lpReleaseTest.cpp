/*
 * lpReleaseTest.cpp -- the instance's two built-in LP models, the active
 * set's debug files and its linear systems go with the solve workspace,
 * and with the instance when it is freed (the sanitizer build reports them
 * as leaks otherwise).
 */
#include <gtest/gtest.h>

#include <string>

#include "activeset/slqpLinsys.h"
#include "context/zlvRecovery.h"
#include "driver/zlvSolveServices.h"
#include "lpsolver/clpBridge.h"
#include "slqpTestSupport.h"
#include "state/slqpState.h"
#include "testSupport.h"

TEST(ActiveSetRelease, LpModelsAreDeletedAndForgotten)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    ASSERT_NE(ctx, nullptr);
    ctx->slqpClpLp = zlvclp::Clp_newModel();
    ctx->slqpClpLp2 = zlvclp::Clp_newModel();
    releaseActiveSetWorkspace(ctx);
    EXPECT_EQ(ctx->slqpClpLp, nullptr);
    EXPECT_EQ(ctx->slqpClpLp2, nullptr);
    releaseActiveSetWorkspace(ctx); /* nothing left: nothing happens */

    /* Only one of them made, then the instance freed. */
    ctx->slqpClpLp2 = zlvclp::Clp_newModel();
    ZLV_free(&ctx);
    EXPECT_EQ(ctx, nullptr);
}

/* A run that leaves through a failure never closes its debug files itself:
 * the workspace release closes them (with the run's totals) and frees their
 * record, also when the debug option was switched off in between; and a
 * failure inside a factorisation leaves the layer's records to the same
 * release. The sanitizer build reports anything left as a leak. */
TEST(ActiveSetRelease, DebugFilesAndSystemsOfAFailedRun)
{
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "debug switched off" : "debug on");
        TempDir dir;
        slqptest::Instance inst(slqptest::mixedRows());
        inst.intOption("debug", 1);
        inst.textOption("outdir", dir.path().c_str());
        inst.prepare();
        ASSERT_EQ(inst.init(), 1) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        ASSERT_NE(ctx->debugAS, nullptr);
        ZLV_slqp_state &s = ctx->slqp;
        /* The AUG system of an empty working set, factored, then a failure
         * jumps back to the entry. */
        EXPECT_EQ(inst.guarded([&]() -> int {
                      s.slqpNumWorking = 0;
                      s.slqpWorkJacNnz = 0;
                      slqpAUGassemble(ctx, 0, ctx->pre_n, 0);
                      slqpAUGfactor(ctx, 0);
                      zlvFail(ctx, ZLV_RC_INTERNAL_ERROR);
                  }),
                  ZLV_RC_INTERNAL_ERROR);
        EXPECT_NE(s.slqpAugLdlt, nullptr);
        if (switchedOff) ctx->debug = 0;
        releaseActiveSetWorkspace(ctx);
        EXPECT_EQ(ctx->debugAS, nullptr);
        EXPECT_EQ(ctx->slqp.slqpAugLdlt, nullptr);
        const std::string profile = readFile(dir.file("zdbg_profileAS.log"));
        EXPECT_EQ(profile.find("Timing information") != std::string::npos, !switchedOff);
    }
}
