/* residualsTest.cpp -- least-squares residuals and their constants. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "zvTableSupport.h"

namespace {

// Checks adding residuals, the running sum kept in rsdConstants, and the refusals around both.
// Most tests start from this helper, which gives an instance one variable and three residuals, so
// valid residual indices are 0 to 2; the table test passes it on as its setup step. A solve is
// imitated by setting modelState to -1. The last test makes allocations fail one after another and
// checks that the residuals already there survive.
void threeResiduals(ZLV_context *ctx)
{
    ASSERT_EQ(ZV_add_vars(ctx, 1, nullptr), 0);
    ASSERT_EQ(ZV_add_rsds(ctx, 3, nullptr), 0);
}

TEST(ZvResiduals, ConstantSetterFollowsTheEntryRules)
{
    const std::string name = "ZV_add_rsd_constants";
    // The reader lambda looks directly at rsdConstants, so the cases judge the stored value and
    // not only the return code.
    const ZvArrayFunction<double> constants{
        "ZV_add_rsd_constants", threeResiduals, ZV_add_rsd_constants,
        [](ZLV_context *ctx, int i) { return ctx->rsdConstants[i]; }, {1.5, -2.0, 0.25}, INFINITY, 0.0};
    // With three residuals, -1 and 3 are the nearest indices outside the valid range on either
    // side. The two bad-index rows place them at different positions in the index array.
    runZvCases(constants, {
        {ZV_CASE_NULL_INSTANCE, -516, "Fatal: " + name + "() passed NULL for zelvio context pointer.", false},
        {ZV_CASE_DEAD, -515, "", true},
        {ZV_CASE_BEFORE_ADD, -515, "ERROR: ZV_add_rsd*() must be called before " + name + "().", true},
        {ZV_CASE_NEGATIVE_COUNT, -526, "ERROR: The number of residuals passed to " + name + "() must be non-negative.", true},
        {ZV_CASE_NULL_INDEX, -517, "ERROR: Parameter indexRsds passed to " + name + "() is NULL.", true},
        {ZV_CASE_NULL_VALUES, -517, "ERROR: Parameter constants passed to " + name + "() is NULL.", true},
        {ZV_CASE_BAD_INDEX_AT_K, -532, "ERROR: Residual index -1 outside of range.", true, true, 2, -1},
        {ZV_CASE_BAD_INDEX_AT_K, -532, "ERROR: Residual index 3 outside of range.", true, true, 1, 3},
        {ZV_CASE_NONFINITE_AT_K, -531, "ERROR: constants[2] corresponding to residual 2 is undefined.", true, true},
        {ZV_CASE_ACCEPTED, 0, "", false},
    });
}

TEST(ZvResiduals, AddingResiduals)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    int nR = -1;
    EXPECT_EQ(ZV_get_number_rsds(ctx, &nR), 0);
    EXPECT_EQ(nR, 0);

    /* Zero residuals unlock the residual functions: the index is refused. */
    ASSERT_EQ(ZV_add_rsds(ctx, 0, nullptr), 0);
    // Adding zero residuals still counts as having called the add function, so the next refusal is
    // about the index (-532) and not the call order (-515).
    EXPECT_EQ(ctx->model->rsdsAdded, 1);
    EXPECT_EQ(ZV_add_rsd_constant(ctx, 0, 1.0), -532);
    EXPECT_EQ(inst.out.text, "ERROR: Residual index 0 outside of range.\n"
                             "       The index should be less than 0 and non-negative.\n");

    // A separate instance makes the numbering start at 0 and keeps the refusal above out of the
    // picture.
    ZvTestInstance fresh;
    ctx = fresh.ctx;
    int idx[2] = {-1, -1}, one = -1;
    ASSERT_EQ(ZV_add_rsds(ctx, 2, idx), 0);
    ASSERT_EQ(ZV_add_rsd(ctx, &one), 0);
    // Indices run on across calls: two residuals get 0 and 1, and the single one added next gets
    // 2.
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(one, 2);
    EXPECT_EQ(ZV_get_number_rsds(ctx, &nR), 0);
    EXPECT_EQ(nR, 3);
    // The model keeps its own count, which has to agree with the one the getter reports.
    EXPECT_EQ(ctx->model->numRsds, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ctx->rsdEvalFlags[i], -1);
        EXPECT_EQ(ctx->rsdConstants[i], 0.0);
    }
    /* Residuals need no variables to be added first. */
    EXPECT_EQ(ctx->model->varsAdded, 0);
}

TEST(ZvResiduals, ConstantsAccumulateBeforeAndAfterASolve)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    threeResiduals(ctx);
    ASSERT_EQ(ZV_add_rsd_constant(ctx, 1, 1.5), 0);
    ASSERT_EQ(ZV_add_rsd_constant(ctx, 1, 2.5), 0);
    EXPECT_EQ(ctx->rsdConstants[1], 4.0);

    ctx->modelState = -1; /* as ZV_solve leaves a solved model */
    ASSERT_EQ(ZV_add_rsd_constant(ctx, 1, 1.5), 0);
    ASSERT_EQ(ZV_add_rsd_constant(ctx, 1, 2.5), 0);
    // There is no delta as for the objective constant: 4.0 + 1.5 + 2.5 = 8.0 is in the array
    // straight away.
    EXPECT_EQ(ctx->rsdConstants[1], 8.0) << "residual constants change at once, also after a solve";
    const double all[3] = {1.0, 1.0, 1.0};
    ASSERT_EQ(ZV_add_rsd_constants_all(ctx, all), 0);
    EXPECT_EQ(ctx->rsdConstants[0], 1.0);
    // The form for all residuals adds as well, so residual 1 goes from 8 to 9 while the others go
    // from 0 to 1.
    EXPECT_EQ(ctx->rsdConstants[1], 9.0);
    EXPECT_EQ(ctx->rsdConstants[2], 1.0);
}

TEST(ZvResiduals, RefusedAdditions)
{
    ZvTestInstance inst;
    EXPECT_EQ(ZV_add_rsds(inst.ctx, -2, nullptr), -526);
    EXPECT_EQ(inst.out.text, "ERROR: ZV_add_rsds given a bad problem size.\n");
    EXPECT_EQ(inst.ctx->dead, 1);
    EXPECT_EQ(inst.ctx->returnCode, -526);

    ZvTestInstance solved;
    threeResiduals(solved.ctx);
    solved.ctx->modelState = -1;
    // The single-residual call reports its refusal under the name ZV_add_rsds, and the count must
    // stay 3.
    EXPECT_EQ(ZV_add_rsd(solved.ctx, nullptr), -515);
    EXPECT_EQ(solved.out.text, "ERROR: ZV_add_rsds() cannot be called to modify the existing problem\n"
                               "       after a solve.\n");
    EXPECT_EQ(solved.ctx->numRsds, 3);

    testing::internal::CaptureStderr();
    EXPECT_EQ(ZV_add_rsds(nullptr, 1, nullptr), -516);
    int nR = 0;
    EXPECT_EQ(ZV_get_number_rsds(nullptr, &nR), -516);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: ZV_add_rsds() passed NULL for zelvio context pointer.\n"
              "Fatal: ZV_get_number_rsds() passed NULL for zelvio context pointer.\n");
    EXPECT_EQ(ZV_get_number_rsds(solved.ctx, nullptr), -517);
}

TEST(ZvResiduals, OutOfMemoryWhileAddingLeavesTheResidualsIntact)
{
    // The loop has no end condition of its own: each pass lets one more allocation succeed, until
    // ZV_add_rsds gets through and the break is reached.
    for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(failAt);
        ZvTestInstance inst;
        ZLV_context *ctx = inst.ctx;
        threeResiduals(ctx);
        ASSERT_EQ(ZV_add_rsd_constant(ctx, 2, 6.0), 0);
        // Armed only after the setup, so that just the allocations of the tested call can fail.
        zlvTestFailAllocationAfter(failAt);
        const int rc = ZV_add_rsds(ctx, 4, nullptr);
        // Switched off again before anything else runs, or the checks and later calls could hit
        // the failure too.
        zlvTestFailAllocationAfter(-1);
        if (rc == 0) {
            // 3 + 4 = 7 residuals. The constant 6.0 must have moved along with the grown array,
            // and index 6 is the last new residual.
            EXPECT_EQ(ctx->numRsds, 7);
            EXPECT_EQ(ctx->rsdConstants[2], 6.0);
            EXPECT_EQ(ctx->rsdEvalFlags[6], -1);
            break;
        }
        EXPECT_EQ(rc, -503);
        // Running out of memory is not fatal here, unlike the negative count refused with -526, so
        // the caller may carry on.
        EXPECT_EQ(ctx->dead, 0);
        EXPECT_EQ(ctx->numRsds, 3);
        EXPECT_EQ(ctx->rsdConstants[2], 6.0);
        EXPECT_EQ(ZV_add_rsd_constant(ctx, 2, 1.0), 0) << "the instance stays usable";
        // Stops the test if the call never succeeds; without it the loop would go on forever.
        ASSERT_LT(failAt, 20);
    }
}

} // namespace
