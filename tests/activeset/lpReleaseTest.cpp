/*
 * lpReleaseTest.cpp -- the instance's two built-in LP models go with the
 * solve workspace, and with the instance when it is freed (the sanitizer
 * build reports them as leaks otherwise).
 */
#include <gtest/gtest.h>

#include "activeset/slqpClp.h"
#include "driver/zlvSolveServices.h"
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
