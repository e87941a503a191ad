/* legacyCallbacksTest.cpp -- the legacy routine setters. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "eval/zlvCallbackSetters.h"
#include "testSupport.h"

namespace {

// The dummy routines never touch their arguments and each returns a different number. A test that
// calls one through a stored pointer can thus tell from the result which one it got, and may pass
// NULL for every pointer.
int evalA(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *,
          double *, double *, void *) { return 1; }
int evalB(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *,
          double *, double *, void *) { return 2; }
// The 64-bit kinds differ from the plain ones in their int64_t counts, which makes them distinct
// function types that need their own dummies.
int eval64A(int, int, int, int64_t, int64_t, const double *, const double *, double *, double *, double *,
            double *, double *, double *, void *) { return 3; }
int eval64B(int, int, int, int64_t, int64_t, const double *, const double *, double *, double *, double *,
            double *, double *, double *, void *) { return 4; }
// Unlike the evaluation dummies above, this kind takes the instance as its first argument, so it
// cannot be exchanged with them.
int newptA(ZLV_context *, int, int, int, const double *, const double *, double, const double *,
           const double *, const double *, void *) { return 5; }
int newptB(ZLV_context *, int, int, int, const double *, const double *, double, const double *,
           const double *, const double *, void *) { return 6; }
int newpt64A(ZLV_context *, int, int, int64_t, const double *, const double *, double, const double *,
             const double *, const double *, void *) { return 7; }
int newpt64B(ZLV_context *, int, int, int64_t, const double *, const double *, double, const double *,
             const double *, const double *, void *) { return 8; }
int initptA(int, int, int, const double *, const double *, double *, double *, void *) { return 9; }
int initptB(int, int, int, const double *, const double *, double *, double *, void *) { return 10; }
int nvecA(int, int, int, int64_t, const double *, double *, double *, int, int *, void *) { return 11; }
int nvecB(int, int, int, int64_t, const double *, double *, double *, int, int *, void *) { return 12; }
int lsqA(int, int, int, const double *, double *, double *, void *) { return 13; }
int lsqB(int, int, int, const double *, double *, double *, void *) { return 14; }
int lsq64A(int, int, int64_t, const double *, double *, double *, void *) { return 15; }
int lsq64B(int, int, int64_t, const double *, double *, double *, void *) { return 16; }

/* One setter: store a, store b, store NULL; `slot` reads what the instance holds. */
struct SetterRow {
    // Must match the setter's spelling exactly, because the bad-instance test builds the expected
    // message from it.
    const char *name;
    std::function<int(ZLV_context *, int which)> set; /* which: 0 a, 1 b, 2 NULL */
    std::function<ZLV_any_callback(ZLV_context *)> slot;
    // Both routines are held in one common pointer type, so that rows of different signatures fit
    // in one table. They are only compared in this form, never called through it.
    ZLV_any_callback a, b;
    // What NULL does to a filled slot: true empties it, false leaves the stored routine in place.
    // The setter returns 0 either way.
    bool nullClears;
};

// Fn is deduced from the setter and from both routines, so a dummy with the wrong signature does
// not compile. The slot is not covered by this, since all slots have the same type; a wrong one
// shows up only when the test runs.
template <class Fn>
SetterRow row(const char *name, int (*setter)(ZLV_context *, Fn *), ZLV_any_callback ZLV_context::*slot, Fn *a,
              Fn *b, bool nullClears)
{
    // The lambdas capture by copy because they outlive this call, whose parameters are gone once
    // the row is returned. Any value of which other than 0 and 1 stands for NULL.
    return SetterRow{name,
                     [=](ZLV_context *ctx, int which) { return setter(ctx, which == 0 ? a : which == 1 ? b : nullptr); },
                     [=](ZLV_context *ctx) { return ctx->*slot; },
                     reinterpret_cast<ZLV_any_callback>(a), reinterpret_cast<ZLV_any_callback>(b), nullClears};
}

std::vector<SetterRow> allSetters()
{
    using C = ZLV_context;
    // The last column follows the kind of routine. Function, gradient, Hessian and least-squares
    // setters clear on NULL, while new-point, MIP-node and multistart setters ignore it. A new
    // setter needs a row here and a new count in the test below.
    return {
        row("ZLV_set_func_callback", ZLV_set_func_callback, &C::funcCallback, evalA, evalB, true),
        row("ZLV_set_func_callback64", ZLV_set_func_callback64, &C::funcCallback64, eval64A, eval64B, true),
        row("ZLV_set_grad_callback", ZLV_set_grad_callback, &C::gradCallback, evalA, evalB, true),
        row("ZLV_set_grad_callback64", ZLV_set_grad_callback64, &C::gradCallback64, eval64A, eval64B, true),
        row("ZLV_set_hess_callback", ZLV_set_hess_callback, &C::hessCallback, evalA, evalB, true),
        row("ZLV_set_hess_callback64", ZLV_set_hess_callback64, &C::hessCallback64, eval64A, eval64B, true),
        row("ZLV_set_newpoint_callback", ZLV_set_newpoint_callback, &C::legacyNewptCallback, evalA, evalB, false),
        row("ZLV_set_newpt_callback", ZLV_set_newpt_callback, &C::newptCallback32, newptA, newptB, false),
        row("ZLV_set_newpt_callback64", ZLV_set_newpt_callback64, &C::newptCallback64, newpt64A, newpt64B, false),
        row("ZLV_set_mip_node_callback", ZLV_set_mip_node_callback, &C::mipNodeCallback, evalA, evalB, false),
        row("ZLV_set_mip_node_callback64", ZLV_set_mip_node_callback64, &C::mipNodeCallback64, eval64A, eval64B,
            false),
        row("ZLV_set_ms_process_callback", ZLV_set_ms_process_callback, &C::msProcessCallback, evalA, evalB, false),
        row("ZLV_set_ms_process_callback64", ZLV_set_ms_process_callback64, &C::msProcessCallback64, eval64A,
            eval64B, false),
        row("ZLV_set_ms_initpt_callback", ZLV_set_ms_initpt_callback, &C::msInitptCallback, initptA, initptB, false),
        row("ZLV_lsq_set_res_callback_nvec", ZLV_lsq_set_res_callback_nvec, &C::lsqResCallbackNvec, nvecA, nvecB,
            true),
        row("ZLV_lsq_set_jac_callback_nvec", ZLV_lsq_set_jac_callback_nvec, &C::lsqJacCallbackNvec, nvecA, nvecB,
            true),
        row("ZLV_lsq_set_res_callback", ZLV_lsq_set_res_callback, &C::lsqResCallback, lsqA, lsqB, true),
        row("ZLV_lsq_set_res_callback64", ZLV_lsq_set_res_callback64, &C::lsqResCallback64, lsq64A, lsq64B, true),
        row("ZLV_lsq_set_jac_callback", ZLV_lsq_set_jac_callback, &C::lsqJacCallback, lsqA, lsqB, true),
        row("ZLV_lsq_set_jac_callback64", ZLV_lsq_set_jac_callback64, &C::lsqJacCallback64, lsq64A, lsq64B, true),
    };
}

} // namespace

// Takes each setter through the same sequence on an instance of its own: store a, replace it by b,
// pass NULL, then store a again under conditions that might be expected to block it.
TEST(LegacyCallbacks, EachSetterStoresReplacesAndTreatsNullByItsRule)
{
    const auto setters = allSetters();
    // Guards the table itself, since a row lost by mistake would otherwise just mean one setter
    // less under test.
    ASSERT_EQ(setters.size(), 20u);
    for (const SetterRow &r : setters) {
        SCOPED_TRACE(r.name);
        CapturedOutput out;
        ZLV_context *ctx = newCapturingContext(&out);
        EXPECT_EQ(r.set(ctx, 0), 0);
        EXPECT_EQ(r.slot(ctx), r.a);
        EXPECT_EQ(r.set(ctx, 1), 0);
        EXPECT_EQ(r.slot(ctx), r.b) << "setting again replaces";
        EXPECT_EQ(r.set(ctx, 2), 0);
        // For a setter that ignores NULL the slot must still hold b, the routine stored last, and
        // not a.
        EXPECT_EQ(r.slot(ctx), r.nullClears ? nullptr : r.b);
        /* Neither the dead flag nor a running solve is looked at. */
        ctx->dead = 1;
        ctx->solving = 1;
        // At this point the slot holds NULL or b, so reading a afterwards proves that this call
        // really stored something.
        EXPECT_EQ(r.set(ctx, 0), 0);
        EXPECT_EQ(r.slot(ctx), r.a);
        // The solving flag was only set for the check above, so it is taken back before the
        // instance is freed.
        ctx->solving = 0;
        // Covers the whole sequence: the accepted calls print nothing, and neither does a NULL
        // that is ignored.
        EXPECT_EQ(out.text, "");
        ZLV_free(&ctx);
    }
}

// Tries both kinds of bad instance, a NULL pointer and a wrong magic number, on each setter. Both
// give -516, and the second must also leave the slot empty.
TEST(LegacyCallbacks, BadInstanceIsRefused)
{
    for (const SetterRow &r : allSetters()) {
        SCOPED_TRACE(r.name);
        // With a NULL instance there is no output callback to print through, so the message is
        // caught on stderr.
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.set(nullptr, 0), -516);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Fatal: ") + r.name + "() passed NULL for zelvio context pointer.\n");

        ZLV_context *ctx = ZLV_new();
        // Any number other than ZLV_CONTEXT_MAGIC would do; it makes a real instance look like a
        // foreign one.
        ctx->magic = 7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.set(ctx, 0), -516);
        // The text is thrown away. This capture only keeps the message out of the test's own
        // output.
        testing::internal::GetCapturedStderr();
        // The true value goes back before the slot is read and the instance is freed, so both work
        // on a proper instance again.
        ctx->magic = ZLV_CONTEXT_MAGIC;
        EXPECT_EQ(r.slot(ctx), nullptr) << "nothing stored";
        ZLV_free(&ctx);
    }
}

// The slots hold a common pointer type, and calling a function through a type other than its own
// is undefined. The readers must hand back the true type, which is shown here by calling the
// result and checking the dummy's number.
TEST(LegacyCallbacks, TypedReadersGiveTheRoutineBack)
{
    ZLV_context *ctx = ZLV_new();
    ZLV_set_func_callback64(ctx, eval64B);
    ZLV_set_ms_initpt_callback(ctx, initptA);
    ZLV_lsq_set_jac_callback_nvec(ctx, nvecB);
    ASSERT_NE(legacyFuncCallback64(ctx), nullptr);
    // 4 is the number of eval64B, so the reader gave back the routine stored and not eval64A,
    // which would return 3.
    EXPECT_EQ(legacyFuncCallback64(ctx)(1, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr), 4);
    EXPECT_EQ(legacyMsInitptCallback(ctx)(1, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 9);
    EXPECT_EQ(legacyLsqJacCallbackNvec(ctx)(2, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 12);
    // The plain and the 64-bit function routine have separate slots, so storing the 64-bit one
    // leaves this one empty.
    EXPECT_EQ(legacyFuncCallback(ctx), nullptr);
    ZLV_free(&ctx);
}
