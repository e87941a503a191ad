/* Loading problems through the older API: refusals, checks, copies and counts. */
#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <string>
#include <vector>

#include "api/zlvContextLife.h"
#include "api/zlvLoad.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "testSupport.h"

namespace {

// An empty string stands for no output, so a comparison with an expected message fails cleanly
// instead of reading front() of an empty vector.
std::string firstLine(const CapturedOutput &out)
{
    return out.messages.empty() ? std::string() : out.messages.front();
}

// Probes with trylock, so that a lock left behind is reported as false instead of blocking the
// test. The probe gives the mutex back at once.
bool mutexIsFree(ZLV_context *ctx)
{
    if (pthread_mutex_trylock(&ctx->mutex) != 0) return false;
    pthread_mutex_unlock(&ctx->mutex);
    return true;
}

/* A mixed-integer load as the tree-search loader makes it: armed and locked. */
int loadMip(ZLV_context *ctx, Hs71Problem &p, std::vector<int> xType, int objFnType = 0,
            const int *cFnType = nullptr)
{
    // Returns the code that zlvGuard hands back, which covers failures raised inside the lambda as
    // well as plain return values.
    return zlvGuard(ctx, [&] {
        // Lives inside the lambda, so the lock is released before zlvGuard returns, on the failing
        // paths too.
        ZlvLock lock(ctx);
        return loadProblem(ctx, 1, p.n, p.objGoal, p.objType, objFnType, xType.data(), p.xLo.data(),
                           p.xUp.data(), p.m, p.cType.data(), cFnType, p.cLo.data(), p.cUp.data(),
                           p.nnzJ, p.jacVars.data(), p.jacCons.data(), p.nnzH, p.hessRows.data(),
                           p.hessCols.data(), p.x0.data(), nullptr);
    });
}

// Gives each test a fresh context and an unmodified problem of 4 variables and 2 constraints,
// whose fields a test edits before calling load.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); ASSERT_NE(ctx, nullptr); }
    // Many tests leave the context dead, so this also demands that a dead context can still be
    // freed with code 0. It runs before out is destroyed, to which the context's messages go.
    void TearDown() override { EXPECT_EQ(ZLV_free(&ctx), 0); }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    Hs71Problem p;
};

} // namespace

// Each row makes one edit to a fresh problem and expects a code, a first message and sometimes a
// second. After any failure the instance must be dead but unlocked, and must refuse further calls
// silently.
TEST_F(LoadTest, FailureTable)
{
    struct Case {
        const char *what;
        // Also receives the context, so that a row can change an option such as datacheck before
        // the load.
        std::function<void(Hs71Problem &, ZLV_context *)> edit;
        int code;
        std::string first;
        std::string second; /* "" when not checked */
    };
    const std::string size = "ERROR: ZLV_init_problem given a bad problem size.\n";
    const std::string null = "ERROR: ZLV_init_problem given a NULL pointer.\n";
    const std::string varMag = "ERROR: Variable bound magnitude too large.\n";
    const std::string conMag = "ERROR: Constraint bound magnitude too large.\n";
    // With several bad sizes the last one checked sets the code: n = 0 together with nnzH = -1
    // gives -509, not -506. Rows that clear a vector expect the NULL pointer message. Repeated
    // pairs are named as [constraint, variable] for the Jacobian, so moving entry 7 to variable 2
    // reports [1, 2].
    const Case cases[] = {
        {"n = 0", [](Hs71Problem &q, ZLV_context *) { q.n = 0; }, -506, size, ""},
        {"m < 0", [](Hs71Problem &q, ZLV_context *) { q.m = -1; }, -507, size, ""},
        {"nnzJ < 0 with exact gradients", [](Hs71Problem &q, ZLV_context *) { q.nnzJ = -1; }, -508, size, ""},
        {"nnzH < 0", [](Hs71Problem &q, ZLV_context *) { q.nnzH = -1; }, -509, size, ""},
        {"several sizes: the last decides", [](Hs71Problem &q, ZLV_context *) { q.n = 0; q.nnzH = -1; }, -509, size, ""},
        {"objective goal 2", [](Hs71Problem &q, ZLV_context *) { q.objGoal = 2; }, -506,
         "ERROR: Bad value for objective type or goal.\n", ""},
        {"objective type 3", [](Hs71Problem &q, ZLV_context *) { q.objType = 3; }, -506,
         "ERROR: Bad value for objective type or goal.\n", ""},
        {"no constraint types", [](Hs71Problem &q, ZLV_context *) { q.cType.clear(); }, -507, null, ""},
        {"no constraint upper bounds", [](Hs71Problem &q, ZLV_context *) { q.cUp.clear(); }, -507, null, ""},
        {"no Jacobian variables", [](Hs71Problem &q, ZLV_context *) { q.jacVars.clear(); }, -508, null, ""},
        {"no Hessian rows", [](Hs71Problem &q, ZLV_context *) { q.hessRows.clear(); }, -509, null, ""},
        {"constraint type 3", [](Hs71Problem &q, ZLV_context *) { q.cType[1] = 3; }, -507,
         "ERROR: Bad value 3 for constraint type [1].\n", ""},
        {"variable lower bound -1e30", [](Hs71Problem &q, ZLV_context *) { q.xLo[2] = -1e30; }, -514, varMag,
         "       Variable: x[2]\n"},
        {"variable upper bound 1e21", [](Hs71Problem &q, ZLV_context *) { q.xUp[0] = 1e21; }, -514, varMag,
         "       Variable: x[0]\n"},
        {"variable lower bound +1e20", [](Hs71Problem &q, ZLV_context *) { q.xLo[3] = 1e20; q.xUp[3] = 1e20; },
         -514, varMag, "       Variable: x[3]\n"},
        {"variable upper bound -1e20", [](Hs71Problem &q, ZLV_context *) { q.xLo[1] = -1e20; q.xUp[1] = -1e20; },
         -514, "ERROR: Variable bound magnitude too large and negative.\n", "       Variable: x[1]\n"},
        /* NaN passes every comparison: refused by name, as the modelling API does. */
        {"variable lower bound NaN", [](Hs71Problem &q, ZLV_context *) { q.xLo[2] = std::nan(""); }, -514,
         "ERROR: The lower bound specified for variable index 2 is undefined.\n", ""},
        {"variable upper bound NaN", [](Hs71Problem &q, ZLV_context *) { q.xUp[0] = std::nan(""); }, -514,
         "ERROR: The upper bound specified for variable index 0 is undefined.\n", ""},
        {"constraint upper bound NaN", [](Hs71Problem &q, ZLV_context *) { q.cUp[1] = std::nan(""); }, -513,
         "ERROR: The upper bound specified for constraint index 1 is undefined.\n", ""},
        {"variable lower above upper", [](Hs71Problem &q, ZLV_context *) { q.xLo[1] = 6; }, -205,
         "ERROR: Infeasible variable bound specified.\n", "       Variable: x[1]\n"},
        {"constraint lower above upper", [](Hs71Problem &q, ZLV_context *) { q.cLo[1] = 41; }, -204,
         "ERROR: Infeasible constraint bound specified.\n", "       Constraint: c[1]\n"},
        {"constraint without finite bound", [](Hs71Problem &q, ZLV_context *) { q.cLo[0] = -1e20; }, -513,
         "ERROR: Unbounded constraint specification.\n",
         "       Constraint c[0] has infinite upper and lower bounds.\n"},
        {"constraint lower bound -1e25", [](Hs71Problem &q, ZLV_context *) { q.cLo[1] = -1e25; }, -513, conMag,
         "       Constraint: c[1]\n"},
        {"Jacobian variable out of range", [](Hs71Problem &q, ZLV_context *) { q.jacVars[3] = 4; }, -511,
         "ERROR: Illegal value for Jacobian index.\n", "       jacIndexVars[3] = 4 is out of range.\n"},
        {"Jacobian constraint out of range", [](Hs71Problem &q, ZLV_context *) { q.jacCons[5] = -1; }, -511,
         "ERROR: Illegal value for Jacobian index.\n", "       jacIndexCons[5] = -1 is out of range.\n"},
        {"Jacobian pair twice", [](Hs71Problem &q, ZLV_context *) { q.jacVars[7] = 2; }, -508,
         "ERROR: Jacobian index [1, 2] defined multiple times.\n", ""},
        {"Hessian column out of range", [](Hs71Problem &q, ZLV_context *) { q.hessCols[9] = 4; }, -512,
         "ERROR: Illegal value for Hessian index.\n", "       hessIndexCols[9] = 4 is out of range.\n"},
        {"Hessian entry below the diagonal", [](Hs71Problem &q, ZLV_context *) { q.hessRows[1] = 3; }, -512,
         "ERROR: Illegal value for Hessian index.\n",
         "       hessIndexCols,Rows[1] = (1,3) is in the lower triangle.\n"},
        {"Hessian pair twice", [](Hs71Problem &q, ZLV_context *) { q.hessCols[6] = 2; }, -509,
         "ERROR: Hessian index [1, 2] defined multiple times.\n", ""},
        /* Without datacheck repeated pairs pass, but indices out of range never do. */
        {"datacheck 0: Jacobian variable out of range",
         [](Hs71Problem &q, ZLV_context *c) { c->datacheck = 0; q.jacVars[0] = 7; }, -511,
         "ERROR: Illegal value for Jacobian index.\n", "       jacIndexVars[0] = 7 is out of range.\n"},
        {"datacheck 0: Hessian row out of range",
         [](Hs71Problem &q, ZLV_context *c) { c->datacheck = 0; q.hessRows[4] = -2; }, -512,
         "ERROR: Illegal value for Hessian index.\n", "       hessIndexRows[4] = -2 is out of range.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Separate from the fixture's output, so that messages from one row cannot satisfy the
        // next.
        CapturedOutput caseOut;
        ZLV_context *inst = newCapturingContext(&caseOut);
        ASSERT_NE(inst, nullptr);
        Hs71Problem q;
        // Must come before the load, since it may change both the problem and the context.
        c.edit(q, inst);
        EXPECT_EQ(q.load(inst), c.code);
        EXPECT_EQ(firstLine(caseOut), c.first);
        if (!c.second.empty()) {
            // Fatal on purpose: the next line indexes the second message.
            ASSERT_GE(caseOut.messages.size(), 2u);
            EXPECT_EQ(caseOut.messages[1], c.second);
        }
        EXPECT_EQ(inst->dead, 1);
        // The code stays readable on the context after the failing call has returned it.
        EXPECT_EQ(inst->returnCode, c.code);
        EXPECT_EQ(inst->solveState, ZLV_STATE_FINISHED);
        // The load fails while it holds the lock, so the failing path has to release it.
        EXPECT_TRUE(mutexIsFree(inst));
        /* Dead: every later call is refused without a word. */
        caseOut.messages.clear();
        EXPECT_EQ(ZLV_set_obj_scaling(inst, 2.0), ZLV_RC_BAD_CALL);
        // The problem is still the faulty one, but the answer is now the general refusal instead
        // of c.code: the dead state is tested before the data.
        EXPECT_EQ(q.load(inst), ZLV_RC_BAD_CALL);
        EXPECT_TRUE(caseOut.messages.empty());
        EXPECT_EQ(ZLV_free(&inst), 0);
    }
}

/* A NaN bound gets the same code and message from every loader, from the
 * bound changer and from the modelling API's setter. */
TEST_F(LoadTest, NanBoundsAreRefusedAsTheModellingApiRefusesThem)
{
    const double nan = std::nan("");
    const std::string message = "ERROR: The lower bound specified for variable index 1 is undefined.\n";
    // Runs one call on a context of its own and returns its code with all the text it printed. The
    // text is copied into the pair, so the local capture may go out of scope.
    auto refusal = [&](const std::function<int(ZLV_context *)> &call) {
        CapturedOutput o;
        ZLV_context *c = newCapturingContext(&o);
        const int rc = call(c);
        ZLV_free(&c);
        return std::make_pair(rc, o.text);
    };
    // Only the lower bound of variable 1 is undefined; everything else is valid, so no other check
    // can explain the refusal.
    double lo[2] = {0.0, nan}, up[2] = {1.0, 1.0};
    {
        ZLV_context *m = nullptr;
        CapturedOutput mo;
        ASSERT_EQ(ZV_new(&m), 0);
        ASSERT_EQ(ZV_set_puts_callback(m, &CapturedOutput::callback, &mo), 0);
        ASSERT_EQ(ZV_add_vars(m, 2, nullptr), 0);
        // The modelling API sets the standard that the four calls below are compared with.
        EXPECT_EQ(ZV_set_var_lobnd(m, 1, nan), -514);
        // Searches instead of comparing, so other text around the message is allowed.
        EXPECT_NE(mo.text.find(message), std::string::npos) << mo.text;
        ZV_free(&m);
    }
    const auto plain = refusal([&](ZLV_context *c) {
        return ZLV_init_problem(c, 2, 0, 1, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, nullptr, nullptr);
    });
    const auto lsq = refusal([&](ZLV_context *c) {
        int vars[2] = {0, 1}, rsds[2] = {0, 0};
        return ZLV_lsq_init_problem(c, 2, lo, up, 1, nullptr, 2, vars, rsds, nullptr, nullptr);
    });
    // Variable 0 is an integer and variable 1, which has the NaN, is continuous.
    const auto mip = refusal([&](ZLV_context *c) {
        int types[2] = {1, 0};
        return ZLV_mip_init_problem(c, 2, 0, 1, 0, types, lo, up, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                    nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    });
    // The bound changer needs a loaded problem, so a load with finite lower bounds must succeed
    // first. Only then do the NaN bounds come in.
    const auto change = refusal([&](ZLV_context *c) {
        double freeLo[2] = {0.0, 0.0};
        EXPECT_EQ(ZLV_init_problem(c, 2, 0, 1, freeLo, up, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                   nullptr, nullptr, nullptr, nullptr),
                  0);
        return ZLV_chgvarbnds(c, lo, up);
    });
    for (const auto &r : {plain, lsq, mip, change}) {
        EXPECT_EQ(r.first, -514);
        EXPECT_NE(r.second.find(message), std::string::npos) << r.second;
    }
}

// The failure table checks at most two lines per case; this test checks the later lines, which
// print the offending value and the limit.
TEST_F(LoadTest, FullBoundMessagesNameTheValues)
{
    p.xLo[2] = -1e30;
    EXPECT_EQ(p.load(ctx), -514);
    // Three messages: the error, the variable and its value.
    ASSERT_EQ(out.messages.size(), 3u);
    EXPECT_EQ(out.messages[2], "       lower bound =    -1.00000000000000e+30\n");

    CapturedOutput out2;
    ZLV_context *c2 = newCapturingContext(&out2);
    Hs71Problem q;
    // An infinite value on the lower side leaves no room for a constraint. The upper bound is set
    // to the same value, so the lower bound does not exceed it and the magnitude check is the one
    // that answers.
    q.cLo[0] = 1e20;
    q.cUp[0] = 1e20;
    EXPECT_EQ(q.load(c2), -513);
    ASSERT_EQ(out2.messages.size(), 4u);
    // The limit itself is already refused: a constraint lower bound of exactly 1e20 is too large.
    EXPECT_EQ(out2.messages[3], "       must be strictly less than     1.00000000000000e+20 (ZLV_INFBOUND)\n");
    ZLV_free(&c2);
}

// The same two edits fail with -508 and -512 in the failure table, where datacheck is left at its
// default.
TEST_F(LoadTest, DatacheckOffLetsRepeatedPairsAndLowerTriangleThrough)
{
    // Has to be set before the load, which is when the pairs are examined.
    ctx->datacheck = 0;
    p.jacVars[7] = 2;  /* (1, 2) twice */
    p.hessRows[1] = 3; /* (3, 1): lower triangle */
    EXPECT_EQ(p.load(ctx), 0);
    EXPECT_EQ(ctx->dead, 0);
    EXPECT_TRUE(out.messages.empty());
}

// The refused second load costs the instance its life, so even a harmless scaling call fails
// afterwards.
TEST_F(LoadTest, SecondLoadKillsTheInstance)
{
    ASSERT_EQ(p.load(ctx), 0);
    EXPECT_EQ(p.load(ctx), ZLV_RC_BAD_CALL);
    // This is the first message of all, which also shows that the successful load printed nothing.
    EXPECT_EQ(firstLine(out), "ERROR: ZLV_init_problem has already been called.\n");
    EXPECT_EQ(ctx->dead, 1);
    // Same code as the second load, but now because the instance is dead.
    EXPECT_EQ(p.load(ctx), ZLV_RC_BAD_CALL);
    EXPECT_EQ(ZLV_set_obj_scaling(ctx, 1.0), ZLV_RC_BAD_CALL);
}

// Without a context there is no output callback to use, so the message goes to stderr and is
// captured there.
TEST_F(LoadTest, BadContextIsRefused)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.load(nullptr), ZLV_RC_BAD_CONTEXT);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Fatal: ZLV_init_problem() passed NULL for zelvio context pointer."), std::string::npos);
    // Fetching the captured text ended the first capture, so the second call needs a new one.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZLV_lsq_init_problem(nullptr, 1, nullptr, nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr,
                                   nullptr),
              ZLV_RC_BAD_CONTEXT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ZLV_lsq_init_problem()"), std::string::npos);
}

// Makes an allocation fail in the middle of a load and checks that the lock and the changed
// settings are cleaned up all the same.
TEST_F(LoadTest, OutOfMemoryDuringLoadLeavesInstanceDeadAndUnlocked)
{
    zlvTestFailAllocationAfter(5);
    EXPECT_EQ(p.load(ctx), ZLV_RC_OUT_OF_MEMORY);
    // Switches the injected failure off before anything else allocates, including later tests.
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(ctx->dead, 1);
    EXPECT_EQ(ctx->returnCode, ZLV_RC_OUT_OF_MEMORY);
    EXPECT_EQ(firstLine(out), "ERROR: Not enough memory.\n");
    EXPECT_TRUE(mutexIsFree(ctx));
    EXPECT_EQ(ctx->blasoption, 1); /* the load's internal-loop switch is undone */
}

// Compares what the context holds after a load with the caller's arrays, then checks the data
// derived from them: bound classes, start flags and counts.
TEST_F(LoadTest, Hs71StructureIsCopiedAndClassified)
{
    ASSERT_EQ(p.load(ctx), 0);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(ctx->problemLoaded, 1);
    EXPECT_EQ(ctx->dead, 0);
    EXPECT_EQ(ctx->app_n, 4);
    EXPECT_EQ(ctx->app_m, 2);
    EXPECT_EQ(ctx->objGoal, 0);
    EXPECT_EQ(ctx->objType, 0);
    EXPECT_EQ(ctx->hessoptInUse, 1); /* hessopt 0 (automatic) means exact */
    EXPECT_EQ(ctx->blasoption, 1);   /* restored after the load */

    EXPECT_EQ(ctx->app_nnzJ, 8);
    EXPECT_EQ(std::vector<int>(ctx->app_jacIndexVars, ctx->app_jacIndexVars + 8), p.jacVars);
    EXPECT_EQ(std::vector<int>(ctx->app_jacIndexCons, ctx->app_jacIndexCons + 8), p.jacCons);
    EXPECT_EQ(ctx->app_nnzH, 10);
    EXPECT_EQ(std::vector<int>(ctx->app_hessIndexRows, ctx->app_hessIndexRows + 10), p.hessRows);
    EXPECT_EQ(std::vector<int>(ctx->app_hessIndexCols, ctx->app_hessIndexCols + 10), p.hessCols);
    ASSERT_NE(ctx->app_hess, nullptr);
    ASSERT_NE(ctx->app_jac, nullptr);

    for (int j = 0; j < 4; ++j) {
        // The bounds are held twice, as working and as original values; right after a plain
        // continuous load the two agree.
        EXPECT_EQ(ctx->app_xLoBnds[j], 1.0);
        EXPECT_EQ(ctx->app_xUpBnds[j], 5.0);
        EXPECT_EQ(ctx->app_xLoOrig[j], 1.0);
        EXPECT_EQ(ctx->app_xUpOrig[j], 5.0);
        EXPECT_EQ(ctx->app_x[j], p.x0[j]);
        // Set per variable when a start point was given; without one the flags are 0 and noXInit
        // is 1.
        EXPECT_EQ(ctx->app_xInitFlags[j], 1);
        // Both bounds, 1 and 5, are finite and differ.
        EXPECT_EQ(ctx->app_xBndClass[j], ZLV_BNDCLASS_RANGE);
        EXPECT_EQ(ctx->app_xType[j], 0);
        EXPECT_EQ(ctx->varStatus[j], 0);
        EXPECT_EQ(ctx->app_xMarks[j], 0);
    }
    EXPECT_EQ(ctx->noXInit, 0);
    EXPECT_EQ(ctx->noLambdaInit, 1);
    // One multiplier per constraint and one per variable, 2 + 4 = 6, all zero when the caller
    // gives none.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ctx->app_lambda[i], 0.0);
    EXPECT_EQ(ctx->app_cBndClass[0], ZLV_BNDCLASS_LOWER); /* 25 <= c0 */
    EXPECT_EQ(ctx->app_cBndClass[1], ZLV_BNDCLASS_FIXED); /* c1 = 40 */
    EXPECT_EQ(ctx->app_conType[1], 2);
    // The equality c1 has two finite bounds but is classed as fixed, so it does not count as
    // two-sided.
    EXPECT_EQ(ctx->numConsTwoSided, 0);
    EXPECT_EQ(ctx->nnzJacTwoSided, 0);
    EXPECT_EQ(ctx->numConsLinear, 0);
    EXPECT_EQ(ctx->fdConWork, nullptr); /* exact gradients */
    EXPECT_EQ(ctx->isMip, 0);
}

TEST_F(LoadTest, TwoSidedRowsAndLinearConstraintsAreCounted)
{
    p.cUp[0] = 100; /* 25 <= c0 <= 100 */
    p.cType = {1, 2};
    ASSERT_EQ(p.load(ctx), 0);
    EXPECT_EQ(ctx->app_cBndClass[0], ZLV_BNDCLASS_RANGE);
    EXPECT_EQ(ctx->numConsTwoSided, 1);
    // Counts the Jacobian entries in the two-sided rows: c0 depends on all four variables.
    EXPECT_EQ(ctx->nnzJacTwoSided, 4);
    // Only the constraint of type 1 counts as linear; type 2 does not.
    EXPECT_EQ(ctx->numConsLinear, 1);
}

// Entries run through the constraints of one variable before going on to the next, so entry 2 is
// variable 1 in constraint 0.
TEST_F(LoadTest, DenseJacobianWithFiniteDifferencesIsVariableMajor)
{
    ctx->gradopt = 2;
    // A negative count asks for a dense Jacobian here, 4 * 2 = 8 entries built by the load. With
    // exact gradients the same -1 is refused with -508.
    p.nnzJ = -1;
    p.jacVars.clear();
    p.jacCons.clear();
    ASSERT_EQ(p.load(ctx), 0);
    ASSERT_EQ(ctx->app_nnzJ, 8);
    const int vars[] = {0, 0, 1, 1, 2, 2, 3, 3};
    const int cons[] = {0, 1, 0, 1, 0, 1, 0, 1};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(ctx->app_jacIndexVars[k], vars[k]);
        EXPECT_EQ(ctx->app_jacIndexCons[k], cons[k]);
    }
    // Work space for the differences, which stays null when gradients are exact.
    EXPECT_NE(ctx->fdConWork, nullptr);
    EXPECT_NE(ctx->fdConIndex, nullptr);
}

// The caller passes ten Hessian entries each time. Modes 2 and 3 keep them, while 4 and 6 store
// neither pattern nor values and report a count of 0.
TEST_F(LoadTest, HessianArraysFollowTheHessianMode)
{
    struct Case { int hessopt; int64_t nnzH; bool arrays; };
    const Case cases[] = {{2, 10, true}, {3, 10, true}, {4, 0, false}, {6, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hessopt);
        // Sharing the fixture's output is harmless, since this test reads no messages.
        ZLV_context *inst = ZLV_new_puts(&CapturedOutput::callback, &out);
        inst->hessopt = c.hessopt;
        Hs71Problem q;
        ASSERT_EQ(q.load(inst), 0);
        EXPECT_EQ(inst->hessoptInUse, c.hessopt);
        EXPECT_EQ(inst->app_nnzH, c.nnzH);
        EXPECT_EQ(inst->app_hess != nullptr, c.arrays);
        ZLV_free(&inst);
    }
}

// One variable, no constraints and null for every optional array must load. Bounds of exactly
// -1e20 and 1e20 are accepted and mean infinite.
TEST_F(LoadTest, SmallestProblemAndInfiniteVariableBounds)
{
    double lo = -1e20, up = 1e20;
    EXPECT_EQ(ZLV_init_problem(ctx, 1, 1, 1, &lo, &up, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                               nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(ctx->app_xBndClass[0], ZLV_BNDCLASS_FREE);
    EXPECT_EQ(ctx->noXInit, 1);
    // Without a start point x begins at zero.
    EXPECT_EQ(ctx->app_x[0], 0.0);
    EXPECT_EQ(ctx->objGoal, 1);
}

// Absent bound arrays are filled with -1e20 and 1e20, the same values a caller would pass for a
// free variable.
TEST_F(LoadTest, MissingVariableBoundsMeanFree)
{
    p.xLo.clear();
    p.xUp.clear();
    ASSERT_EQ(p.load(ctx), 0);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(ctx->app_xLoBnds[j], -1e20);
        EXPECT_EQ(ctx->app_xUpBnds[j], 1e20);
        EXPECT_EQ(ctx->app_xBndClass[j], ZLV_BNDCLASS_FREE);
    }
}

// Bounds of integer variables move inwards to whole numbers, and the types are adjusted to fit the
// bounds.
TEST_F(LoadTest, MixedIntegerLoadRoundsBoundsAndFixesTypes)
{
    p.xLo = {0.5, 0, 0, 1};
    p.xUp = {3.7, 2, 1, 5};
    // In order: integer, binary, integer and continuous.
    ASSERT_EQ(loadMip(ctx, p, {1, 2, 1, 0}), 0);
    // 0.5 is rounded up to 1 and 3.7 below is rounded down to 3, so no integer point is lost or
    // gained.
    EXPECT_EQ(ctx->app_xLoBnds[0], 1.0);
    EXPECT_EQ(ctx->app_xUpBnds[0], 3.0);
    EXPECT_EQ(ctx->app_xType[0], 1);
    EXPECT_EQ(ctx->app_xType[1], 1); /* binary with upper bound 2 */
    // This change makes no noise: the complete message list compared below has no line about x[2],
    // while the opposite change for x[1] is a warning.
    EXPECT_EQ(ctx->app_xType[2], 2); /* integer within [0, 1] */
    EXPECT_EQ(ctx->app_xType[3], 0);
    const std::vector<std::string> expected = {
        "WARNING: Variable x[0] lower bound is not an integer.\n",
        "         Tightening from   5.0000000000000000e-01 to   1.0000000000000000e+00\n",
        "WARNING: Variable x[0] upper bound is not an integer.\n",
        "         Tightening from   3.7000000000000002e+00 to   3.0000000000000000e+00\n",
        "WARNING: Variable x[1] passed with the wrong type.\n",
        "         Changing from ZLV_VARTYPE_BINARY to ZLV_VARTYPE_INTEGER\n",
    };
    EXPECT_EQ(out.messages, expected);
    EXPECT_EQ(ctx->isMip, 1);
    // Both gaps start at 1e20, the value that also stands for infinity in bounds.
    EXPECT_EQ(ctx->mipAbsGap, 1e20);
    EXPECT_EQ(ctx->mipRelGap, 1e20);
    EXPECT_NE(ctx->mipIncumbentX, nullptr);
}

// Bad types are refused with a code of their own group: -527 for variables, -506 for the objective
// and -507 for constraints.
TEST_F(LoadTest, MixedIntegerTypeAndFunctionTypeFailures)
{
    struct Case { std::vector<int> xType; int objFnType; std::vector<int> cFnType; int code; std::string first; };
    const Case cases[] = {
        {{0, 3, 0, 0}, 0, {}, -527, "ERROR: Bad value 3 for variable type [1].\n"},
        {{0, 0, 0, 0}, 3, {}, -506, "ERROR: Bad value for objective function type.\n"},
        {{0, 0, 0, 0}, -1, {}, -506, "ERROR: Bad value for objective function type.\n"},
        {{0, 0, 0, 0}, 0, {2, -1}, -507, "ERROR: Bad value -1 for constraint function type [1].\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        CapturedOutput o;
        ZLV_context *inst = newCapturingContext(&o);
        Hs71Problem q;
        // An empty list is passed as null, which the loader accepts as no function types given.
        EXPECT_EQ(loadMip(inst, q, c.xType, c.objFnType, c.cFnType.empty() ? nullptr : c.cFnType.data()), c.code);
        EXPECT_EQ(firstLine(o), c.first);
        EXPECT_EQ(inst->dead, 1);
        ZLV_free(&inst);
    }
    /* The accepted range of function types is 0..2 for both. */
    ZLV_context *inst = ZLV_new_puts(&CapturedOutput::callback, &out);
    // Together with the objective type 2 this covers the upper end of the accepted range.
    const int cFn[] = {2, 1};
    EXPECT_EQ(loadMip(inst, p, {0, 0, 0, 0}, 2, cFn), 0);
    EXPECT_EQ(inst->objFnType, 2);
    EXPECT_EQ(inst->app_cFnType[0], 2);
    ZLV_free(&inst);
}

// A top-level context refuses a variable bound of -1e30 with -514. A tree-node child instead cuts
// values beyond 1e20 back to that limit and goes on without a message.
TEST_F(LoadTest, TreeNodeChildClampsHugeBounds)
{
    CapturedOutput o;
    ZLV_context *child = createSubContext(&CapturedOutput::callback, &o, ZLV_KIND_MIP_NODE);
    ASSERT_NE(child, nullptr);
    p.xLo[0] = -1e30;
    p.xUp[0] = 1e30;
    p.cUp[1] = 1e30;
    EXPECT_EQ(p.load(child), 0);
    EXPECT_EQ(child->app_xLoBnds[0], -1e20);
    EXPECT_EQ(child->app_xUpBnds[0], 1e20);
    EXPECT_EQ(child->app_cUpBnds[1], 1e20);
    EXPECT_TRUE(o.messages.empty());
    ZLV_free(&child);
}

// A count of 0 with null index arrays asks for a dense residual Jacobian of 3 * 2 = 6 entries.
// They run through the variables of one residual first, unlike the dense constraint Jacobian,
// which runs through the constraints of one variable.
TEST_F(LoadTest, LeastSquaresDenseJacobian)
{
    double x0[] = {0.5, 0.25};
    ASSERT_EQ(ZLV_lsq_init_problem(ctx, 2, nullptr, nullptr, 3, nullptr, 0, nullptr, nullptr, x0, nullptr), 0);
    EXPECT_EQ(ctx->isLsq, 1);
    // The mode used when the caller leaves hessopt at its default; an explicit choice of 2 is kept
    // in the sparse test below.
    EXPECT_EQ(ctx->hessoptInUse, 7);
    // Residuals are not counted as constraints.
    EXPECT_EQ(ctx->app_m, 0);
    EXPECT_EQ(ctx->lsq_n, 2);
    EXPECT_EQ(ctx->numRsds, 3);
    ASSERT_EQ(ctx->nnzRsdJac, 6);
    const int64_t vars[] = {0, 1, 0, 1, 0, 1};
    const int64_t rsds[] = {0, 0, 1, 1, 2, 2};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(ctx->rsdJacIndexVars[k], vars[k]);
        EXPECT_EQ(ctx->rsdJacIndexRsds[k], rsds[k]);
        // The values start at 1.0, before any evaluation has taken place.
        EXPECT_EQ(ctx->rsdJac[k], 1.0);
    }
    EXPECT_EQ(ctx->app_x[1], 0.25);
    EXPECT_EQ(ctx->app_nnzH, 0);
    EXPECT_EQ(ctx->app_hess, nullptr);
    ASSERT_NE(ctx->rsdValues, nullptr);
}

// Loads a valid pattern through the 64-bit entry, then runs bad patterns through the plain one.
// The checks follow the constraint Jacobian's rules: indices out of range fail even without
// datacheck, repeated pairs only with it.
TEST_F(LoadTest, LeastSquaresSparseJacobianAndItsChecks)
{
    /* Residuals r0 = x0 - 1, r1 = 10 (x1 - x0^2), r2 = x1 */
    int vars[] = {0, 0, 1, 1};
    int rsds[] = {0, 1, 1, 2};
    // Shows that a chosen Hessian mode survives a least-squares load.
    ctx->hessopt = 2;
    ASSERT_EQ(ZLV_lsq_init_problem64(ctx, 2, nullptr, nullptr, 3, nullptr, 4, vars, rsds, nullptr, nullptr), 0);
    EXPECT_EQ(ctx->hessoptInUse, 2);
    ASSERT_EQ(ctx->nnzRsdJac, 4);
    for (int k = 0; k < 4; ++k) {
        // The context keeps the pattern in the caller's order.
        EXPECT_EQ(ctx->rsdJacIndexVars[k], vars[k]);
        EXPECT_EQ(ctx->rsdJacIndexRsds[k], rsds[k]);
    }

    struct Case { std::vector<int> vars, rsds; int datacheck; int code; std::string second; };
    // In the last two cases entries 1 and 2 are both variable 1 in residual 1, so datacheck alone
    // decides between -508 and success.
    const Case cases[] = {
        {{0, 0, 2, 1}, {0, 1, 1, 2}, 1, -511, "       jacIndexVars[2] = 2 is out of range.\n"},
        {{0, 0, 1, 1}, {0, 1, 3, 2}, 1, -511, "       jacIndexCons[2] = 3 is out of range.\n"},
        {{0, 0, 1, 1}, {0, 1, 3, 2}, 0, -511, "       jacIndexCons[2] = 3 is out of range.\n"},
        {{0, 1, 1, 1}, {0, 1, 1, 2}, 1, -508, ""},
        {{0, 1, 1, 1}, {0, 1, 1, 2}, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        CapturedOutput o;
        ZLV_context *inst = newCapturingContext(&o);
        inst->datacheck = c.datacheck;
        // Copied because the case is const while the call takes the vectors' plain data pointers.
        std::vector<int> v = c.vars, r = c.rsds;
        EXPECT_EQ(ZLV_lsq_init_problem(inst, 2, nullptr, nullptr, 3, nullptr, 4, v.data(), r.data(), nullptr,
                                       nullptr),
                  c.code);
        if (c.code == -511) {
            ASSERT_EQ(o.messages.size(), 2u);
            EXPECT_EQ(o.messages[0], "ERROR: Illegal value for Jacobian index.\n");
            // Residual indices are reported under the name jacIndexCons, as constraint indices
            // are.
            EXPECT_EQ(o.messages[1], c.second);
        } else if (c.code == -508) {
            EXPECT_EQ(firstLine(o), "ERROR: Jacobian index [1, 1] defined multiple times.\n");
        }
        EXPECT_EQ(inst->dead, c.code != 0 ? 1 : 0);
        ZLV_free(&inst);
    }
}

// Calls the internal loader without its public wrapper, so the test supplies the guard and the
// lock itself. The range check must hold at this level too, here for variable 5 of a problem with
// 2.
TEST_F(LoadTest, InternalLeastSquaresLoaderRefusesIndicesOutOfRange)
{
    const int64_t vars[] = {0, 5};
    const int64_t rsds[] = {0, 0};
    int rc = zlvGuard(ctx, [&] {
        ZlvLock lock(ctx);
        return loadLsqProblem(ctx, 2, nullptr, nullptr, 1, nullptr, 2, vars, rsds, nullptr, nullptr);
    });
    // The failure inside the lambda arrives here as a code, and the guard has marked the context
    // dead by then.
    EXPECT_EQ(rc, -511);
    EXPECT_EQ(ctx->dead, 1);
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[1], "       jacIndexVars[1] = 5 is out of range.\n");
}

// The input need not be sorted. The pair (2, 1) stands at entries 0 and 2, and (0, 3) at entries 1
// and 3; the answer is (0, 3), since row 0 is looked at before row 2.
TEST(LoadHelpers, DuplicateSearchReportsTheFirstRepeatInRowOrder)
{
    ZLV_context *ctx = ZLV_new();
    /* Row 2 repeats column 1 earlier in the input, but row 0 comes first. */
    const int rows[] = {2, 0, 2, 0, 1};
    const int cols[] = {1, 3, 1, 3, 3};
    // Work space supplied by the caller; here it has one slot for each of the five entries.
    int scratch[5];
    int row = -1, col = -1;
    // The sizes are passed as 4 columns, then 3 rows. A repeat gives -1 and sets row and col.
    EXPECT_EQ(findDuplicateEntries(ctx, 4, 3, 5, rows, cols, scratch, &row, &col), -1);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 3);
    const int rows2[] = {0, 1, 0, 1};
    const int cols2[] = {0, 0, 1, 1};
    // All four cells of a 2 by 2 matrix occur once, so the result is 0.
    EXPECT_EQ(findDuplicateEntries(ctx, 2, 2, 4, rows2, cols2, scratch, &row, &col), 0);
    ZLV_free(&ctx);
}

// Checks the helpers directly, with numbers as classes: 0 free, 1 lower only, 2 upper only, 3
// range and 4 fixed.
TEST(LoadHelpers, ClassifyBoundsUsesBndrangeAsInfinity)
{
    ZLV_context *ctx = ZLV_new();
    // Lowers the limit for infinity, so that 1e15, finite under the usual 1e20, now counts as no
    // bound.
    ctx->bndrange = 1e10;
    const double xLo[] = {-1e15, 0, -1e15, 3, 2, 1e9};
    // The last factor, 1 + 1e-16, rounds to exactly 1 in double precision. Both bounds of variable
    // 5 are therefore 1e9, and the class is fixed without any tolerance being needed.
    const double xUp[] = {1e15, 1e15, 7, 3, 4, 1e9 * (1 + 1e-16)};
    const double cLo[] = {-1e10};
    const double cUp[] = {1e10};
    int xClass[6], cClass[1];
    classifyBounds(ctx, 6, 1, xLo, xUp, cLo, cUp, cClass, xClass);
    const int expected[] = {0, 1, 2, 4, 3, 4};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(xClass[j], expected[j]) << j;
    // A bound exactly at the limit counts as infinite, on both sides.
    EXPECT_EQ(cClass[0], 0);

    // Rows 0 and 2 have class 3. Of the six entries, two lie in row 0 and two in row 2, hence 2
    // rows with 4 entries.
    const int cls[] = {3, 1, 3, 0};
    const int cons[] = {0, 1, 2, 2, 3, 0};
    int count = -1;
    int64_t rowNnz = -1;
    countKind3Rows(ctx, 4, cls, 6, nullptr, cons, &count, &rowNnz);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rowNnz, 4);
    // No row has class 3, so both outputs must be overwritten with 0; they still hold 2 and 4 from
    // the call before.
    const int none[] = {0, 1};
    countKind3Rows(ctx, 2, none, 6, nullptr, cons, &count, &rowNnz);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rowNnz, 0);
    // Only values equal to 1 are counted, so the 2 adds nothing and the result is 3.
    const int ones[] = {1, 0, 1, 2, 1};
    EXPECT_EQ(countOnes(ctx, 5, ones), 3);
    ZLV_free(&ctx);
}

// The first two multipliers belong to the constraints and the other four to the variables. The
// context keeps this order, so the copy equals the input.
TEST_F(LoadTest, StartMultipliersAreCopiedConstraintsFirst)
{
    double lambda[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(ZLV_init_problem64(ctx, p.n, p.objGoal, p.objType, p.xLo.data(), p.xUp.data(), p.m, p.cType.data(),
                                 p.cLo.data(), p.cUp.data(), 8, p.jacVars.data(), p.jacCons.data(), 10,
                                 p.hessRows.data(), p.hessCols.data(), nullptr, lambda),
              0);
    EXPECT_EQ(ctx->noLambdaInit, 0);
    // Start point and multipliers are tracked apart: null for x leaves noXInit at 1 although
    // multipliers were given.
    EXPECT_EQ(ctx->noXInit, 1);
    EXPECT_EQ(std::vector<double>(ctx->app_lambda, ctx->app_lambda + 6), std::vector<double>(lambda, lambda + 6));
    for (int j = 0; j < 4; ++j) EXPECT_EQ(ctx->app_xInitFlags[j], 0);
}
