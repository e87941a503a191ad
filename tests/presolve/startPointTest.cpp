/*
 * startPointTest.cpp -- the solve preparation hands the start point to the
 * internal problem through the variable map: once presolve removes a
 * variable, the internal point holds the kept ones only.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../api/hs71EvalSupport.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "driver/zlvSolvePrepare.h"
#include "presolve/presolveDriver.h"

namespace {

/* HS71 with x1 fixed at 4.5 by its bounds (started at 5): presolve removes
 * it, and the internal point is (x0, x2, x3). */
TEST(PresolveStartPoint, InternalPointHoldsTheKeptVariables)
{
    hs71::Knobs knobs;
    Hs71Problem p;
    p.xLo[1] = p.xUp[1] = 4.5;
    ZLV_context *ctx = ZLV_new_puts(hs71::printToMember<hs71::Knobs>, &knobs);
    ASSERT_EQ(p.load(ctx), 0);
    ASSERT_EQ(ZLV_set_func_callback(ctx, hs71::legacyFunc), 0);
    ASSERT_EQ(ZLV_set_grad_callback(ctx, hs71::legacyGrad), 0);
    ASSERT_EQ(ZLV_set_hess_callback(ctx, hs71::legacyHess), 0);
    ctx->userParams = &knobs;
    std::vector<double> x(4), lambda(6);
    double obj = 0.0;
    const ZlvSolveArgs args{x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr};
    const int rc = zlvGuard(ctx, [&] {
        startCpuTimer(ctx->timers, 0);
        startTimer(ctx->timers, 0);
        return static_cast<int>(prepareSolve(ctx, args));
    });
    ASSERT_EQ(rc, ZLV_PREPARE_GO_ON) << knobs.out.text;
    ASSERT_EQ(ctx->pre_n, 3);
    EXPECT_EQ(ctx->varRemoved[1], -1);
    const int kept[] = {0, 2, 3};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ctx->pre_x[k], ctx->app_x[kept[k]]) << k;
    ZLV_free(&ctx);
}

} // namespace
