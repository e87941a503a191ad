/* objectiveTest.cpp -- goal, property, constant, scaling and name of the objective. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "zvTableSupport.h"

namespace {

// Calls the objective setters on a fresh ZvTestInstance and reads back the context fields they
// should have changed. A solve is imitated by markSolved, which sets modelState to -1; that state
// decides whether an added constant goes straight into objConstant or is recorded in
// objConstantDelta. Refusals come from a table, and each row gets its own instance because a
// refusal here marks the context dead, after which even a valid call returns -515. Message texts
// are compared whole, so wording and line breaks are part of the contract.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

/* What ZV_solve leaves behind for these functions: a solved model. */
void markSolved(ZLV_context *ctx) { ctx->modelState = -1; }

// The model holds the constant and its two change records behind pointers, so these helpers need a
// context whose model exists.
double constant(ZLV_context *ctx) { return *ctx->model->objConstant; }
double delta(ZLV_context *ctx) { return *ctx->model->objConstantDelta; }
int deleted(ZLV_context *ctx) { return *ctx->model->objConstantDeleted; }

} // namespace

/* Refusals of every objective function, one row each: code, the whole
 * message and the dead instance. */
TEST(ZvObjective, RefusalsAsATable)
{
    // The call member is a plain function pointer, so the lambdas in the table must not capture;
    // they can use kNaN and kInf only because those live at namespace scope.
    struct Row {
        const char *what;
        bool solved;
        int (*call)(ZLV_context *);
        int code;
        const char *text;
    };
    // The solved flag also fixes when a check applies: a goal of -1 and an infinite constant are
    // refused with -529 on a solved model too, while del and chg on an unsolved model get the
    // call-order code -515.
    const Row rows[] = {
        {"property 128", false, [](ZLV_context *c) { return ZV_set_obj_property(c, 128); }, -529,
         "ERROR: Bad value for parameter objProperty passed to ZV_set_obj_property().\n"
         "       The value of objProperty should be less than 127 and non-negative.\n"},
        {"property -1", false, [](ZLV_context *c) { return ZV_set_obj_property(c, -1); }, -529,
         "ERROR: Bad value for parameter objProperty passed to ZV_set_obj_property().\n"
         "       The value of objProperty should be less than 127 and non-negative.\n"},
        {"property after a solve", true, [](ZLV_context *c) { return ZV_set_obj_property(c, 1); }, -515,
         "ERROR: ZV_set_obj_property() cannot be called to modify the existing problem\n"
         "       after a solve.\n"},
        {"goal 2", false, [](ZLV_context *c) { return ZV_set_obj_goal(c, 2); }, -529,
         "ERROR: Bad value for objective goal.\n"},
        {"goal -1", true, [](ZLV_context *c) { return ZV_set_obj_goal(c, -1); }, -529,
         "ERROR: Bad value for objective goal.\n"},
        {"constant NaN", false, [](ZLV_context *c) { return ZV_add_obj_constant(c, kNaN); }, -529,
         "ERROR: Objective constant passed to ZV_add_obj_constant() is undefined.\n"},
        {"constant infinite after a solve", true, [](ZLV_context *c) { return ZV_add_obj_constant(c, -kInf); }, -529,
         "ERROR: Objective constant passed to ZV_add_obj_constant() is undefined.\n"},
        {"del before a solve", false, [](ZLV_context *c) { return ZV_del_obj_constant(c); }, -515,
         "ERROR: ZV_del_obj_constant() can only be called to modify the existing problem\n"
         "       after an initial solve has been performed.\n"},
        {"chg before a solve", false, [](ZLV_context *c) { return ZV_chg_obj_constant(c, 3.0); }, -515,
         "ERROR: ZV_chg_obj_constant() can only be called to modify the existing problem\n"
         "       after an initial solve has been performed.\n"},
        {"chg infinite", true, [](ZLV_context *c) { return ZV_chg_obj_constant(c, kInf); }, -529,
         "ERROR: Objective constant passed to ZV_chg_obj_constant() is undefined.\n"},
        {"scaling NaN", false, [](ZLV_context *c) { return ZV_set_obj_scaling(c, kNaN); }, -529,
         "ERROR: objScaleFactor is undefined.\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ZvTestInstance inst;
        if (row.solved) markSolved(inst.ctx);
        EXPECT_EQ(row.call(inst.ctx), row.code);
        EXPECT_EQ(inst.out.text, row.text);
        // A refused setter is fatal for the instance: the code is kept in returnCode as well as
        // returned.
        EXPECT_EQ(inst.ctx->dead, 1);
        EXPECT_EQ(inst.ctx->returnCode, row.code);
        EXPECT_EQ(inst.ctx->solveState, 5);
        // No partial effect may remain. In the row "chg infinite", a chg that recorded the
        // deletion before it checked the new value would leave deleted at 1.
        EXPECT_EQ(constant(inst.ctx), 0.0);
        EXPECT_EQ(delta(inst.ctx), 0.0);
        EXPECT_EQ(deleted(inst.ctx), 0) << "a refused chg leaves the constant alone";
        /* Dead: every call is refused silently, even a good one. */
        inst.out.text.clear();
        EXPECT_EQ(ZV_set_obj_goal(inst.ctx, 1), -515);
        // The goal starts at 0, so a 1 here would mean that the dead instance was still written
        // to.
        EXPECT_EQ(inst.ctx->objGoal, 0);
        EXPECT_EQ(inst.out.text, "");
    }
}

TEST(ZvObjective, NullInstanceIsRefused)
{
    // Without a context there is no instance output to write to, so the message is expected on
    // stderr, and capturing has to start before the first call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZV_set_obj_name(nullptr, "f"), -516);
    EXPECT_EQ(ZV_chg_obj_constant(nullptr, 1.0), -516);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Fatal: ZV_set_obj_name() passed NULL for zelvio context pointer.\n"
              "Fatal: ZV_chg_obj_constant() passed NULL for zelvio context pointer.\n");
}

TEST(ZvObjective, NoVariablesAreNeeded)
{
    // ZV_add_vars is deliberately not called: these setters must work on a model that has no
    // variables yet.
    ZvTestInstance inst;
    EXPECT_EQ(ZV_set_obj_goal(inst.ctx, 1), 0);
    EXPECT_EQ(ZV_add_obj_constant(inst.ctx, 1.0), 0);
    EXPECT_EQ(ZV_set_obj_property(inst.ctx, 2), 0);
    EXPECT_EQ(inst.ctx->objGoal, 1);
    EXPECT_EQ(inst.ctx->objFnType, -1);
}

TEST(ZvObjective, PropertyBitsChooseTheConvexityClass)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    // The class starts at 0. Bit 2 gives -1 and bit 1 gives 1; the value 3 carries both bits and
    // ends at 1.
    EXPECT_EQ(ctx->objFnType, 0);
    ASSERT_EQ(ZV_set_obj_property(ctx, 2), 0);
    EXPECT_EQ(ctx->objFnType, -1);
    ASSERT_EQ(ZV_set_obj_property(ctx, 3), 0);
    EXPECT_EQ(ctx->objFnType, 1) << "convex wins over concave";
    ASSERT_EQ(ZV_set_obj_property(ctx, 4), 0);
    EXPECT_EQ(ctx->objFnType, 1) << "other bits leave the class as it is";
    ASSERT_EQ(ZV_set_obj_property(ctx, 0), 0);
    // Property 0 holds neither class bit, so the 1 left by property 3 stays; passing 0 does not
    // bring back the starting class.
    EXPECT_EQ(ctx->objFnType, 1);
    ASSERT_EQ(ZV_set_obj_property(ctx, 127), 0);
    EXPECT_EQ(ctx->dead, 0);
}

TEST(ZvObjective, ConstantAddsUpBeforeASolve)
{
    ZvTestInstance inst;
    ASSERT_EQ(ZV_add_obj_constant(inst.ctx, 2.5), 0);
    ASSERT_EQ(ZV_add_obj_constant(inst.ctx, 2.5), 0);
    // 2.5 + 2.5 is exact in binary, so equality is fine here; a setter that overwrote would leave
    // 2.5.
    EXPECT_EQ(constant(inst.ctx), 5.0);
    EXPECT_EQ(delta(inst.ctx), 0.0);
}

TEST(ZvObjective, ConstantChangesAfterASolveWaitForTheNextSolve)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_add_obj_constant(ctx, 4.0), 0);
    // The order matters: 4.0 was added before this mark and sits in objConstant, while the 1.0
    // added after it must land in the delta.
    markSolved(ctx);
    ASSERT_EQ(ZV_add_obj_constant(ctx, 1.0), 0);
    EXPECT_EQ(constant(ctx), 4.0);
    EXPECT_EQ(delta(ctx), 1.0);

    /* del records the deletion and keeps what was added since. */
    ASSERT_EQ(ZV_del_obj_constant(ctx), 0);
    EXPECT_EQ(deleted(ctx), 1);
    EXPECT_EQ(delta(ctx), 1.0);
    // Deletion is only a flag, so the old 4.0 stays readable; the next solve would use 0 + 1 = 1.
    EXPECT_EQ(constant(ctx), 4.0);
}

TEST(ZvObjective, ChangedConstantIsExactlyTheNewValue)
{
    /* What the next solve will use: 0 when deleted, else the constant, plus
     * the recorded change. */
    auto nextConstant = [](ZLV_context *ctx) { return (deleted(ctx) ? 0.0 : constant(ctx)) + delta(ctx); };
    {
        ZvTestInstance inst;
        ASSERT_EQ(ZV_add_obj_constant(inst.ctx, 4.0), 0);
        markSolved(inst.ctx);
        ASSERT_EQ(ZV_chg_obj_constant(inst.ctx, 3.0), 0);
        // Only the sum is fixed, not how chg records it: deleted with a delta of 3, or kept with a
        // delta of -1, would both give 3.
        EXPECT_EQ(nextConstant(inst.ctx), 3.0);
        EXPECT_EQ(inst.out.text, "");
    }
    {
        /* A change added before chg must not be counted on top. */
        ZvTestInstance inst;
        ASSERT_EQ(ZV_add_obj_constant(inst.ctx, 4.0), 0);
        markSolved(inst.ctx);
        ASSERT_EQ(ZV_add_obj_constant(inst.ctx, 1.0), 0);
        ASSERT_EQ(ZV_chg_obj_constant(inst.ctx, 3.0), 0);
        // A delta of 1 is pending when chg runs. If chg deleted the 4 and merely added its 3 to
        // the delta, the result would be 4.
        EXPECT_EQ(nextConstant(inst.ctx), 3.0);
        ASSERT_EQ(ZV_chg_obj_constant(inst.ctx, -2.0), 0);
        EXPECT_EQ(nextConstant(inst.ctx), -2.0);
        /* Adding after a change adds to the changed value. */
        ASSERT_EQ(ZV_add_obj_constant(inst.ctx, 0.5), 0);
        // -2.0 + 0.5 = -1.5: an add after chg builds on the recorded change.
        EXPECT_EQ(nextConstant(inst.ctx), -1.5);
    }
}

TEST(ZvObjective, GoalAndScaling)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    // The goal is first moved off its starting value 0, so that setting 0 after the solve is a
    // visible change.
    ASSERT_EQ(ZV_set_obj_goal(ctx, 1), 0);
    markSolved(ctx);
    ASSERT_EQ(ZV_set_obj_goal(ctx, 0), 0) << "the goal may change after a solve";
    EXPECT_EQ(ctx->objGoal, 0);

    EXPECT_EQ(ctx->objScaleFactor, 1.0);
    // A non-positive factor is only a warning: the call returns 0, the factor stays 1.0 and
    // objScalingSet stays 0. Only a NaN factor is a refusal in these tests.
    ASSERT_EQ(ZV_set_obj_scaling(ctx, -2.0), 0);
    EXPECT_EQ(inst.out.text, "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n");
    EXPECT_EQ(ctx->objScaleFactor, 1.0);
    EXPECT_EQ(ctx->objScalingSet, 0);
    // Zero counts as non-positive and must not raise the flag either.
    ASSERT_EQ(ZV_set_obj_scaling(ctx, 0.0), 0);
    EXPECT_EQ(ctx->objScalingSet, 0);
    ASSERT_EQ(ZV_set_obj_scaling(ctx, 1e-3), 0);
    EXPECT_EQ(ctx->objScaleFactor, 1e-3);
    EXPECT_EQ(ctx->objScalingSet, 1);
    EXPECT_EQ(ctx->dead, 0);
}

TEST(ZvObjective, NameIsCopiedAndNullChangesNothing)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_set_obj_name(ctx, nullptr), 0);
    // A null name is accepted but must not claim that names were given.
    EXPECT_EQ(ctx->namesSet, 0);
    EXPECT_EQ(ctx->objName, nullptr);

    std::string name = "total_cost_over_the_whole_horizon";
    ASSERT_EQ(ZV_set_obj_name(ctx, name.c_str()), 0);
    name[0] = 'X'; /* the instance keeps its own copy */
    EXPECT_STREQ(ctx->objName, "total_cost_over_the_whole_horizon");
    EXPECT_EQ(ctx->namesSet, 1);
    // A shorter name replaces the long one completely, with no tail left over.
    ASSERT_EQ(ZV_set_obj_name(ctx, "f"), 0);
    EXPECT_STREQ(ctx->objName, "f");
    // Null after a real name keeps that name; it is not a way to clear it.
    ASSERT_EQ(ZV_set_obj_name(ctx, nullptr), 0);
    EXPECT_STREQ(ctx->objName, "f");
}
