/* Results of the last solve as the older API hands them out. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/zlvGetters.h"
#include "testSupport.h"

namespace {

// Checks the functions that read results back out of a ZLV_context. No solve runs here: the
// fixture creates a context whose printed output is captured, and storeResults writes the result
// fields directly, so every expected value is known exactly. The tests go through a null context,
// a context with no problem loaded, a loaded one, the Hessian modes, a least-squares problem and
// the status arrays. Output buffers are often prefilled with kUntouched, a value no test stores as
// a result, so an element that still holds it was not written.
constexpr double kUntouched = -7.25;

class GettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context gets a pointer to out, so out must outlive it. It does: TearDown frees ctx
        // before the fixture's members are destroyed.
        ctx = newCapturingContext(&out);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override { EXPECT_EQ(ZLV_free(&ctx), 0); }

    /* What a finished solve of HS71 leaves behind, set directly. */
    void storeResults()
    {
        // Both callers load p first, because the loops below write through the context's arrays: 4
        // variables, 2 constraints, 6 multipliers (2 + 4), 8 Jacobian and 10 Hessian entries.
        ctx->returnCode = 0;
        ctx->app_obj = 17.0140173;
        const double x[] = {1.0, 4.743, 3.8211, 1.3794};
        for (int j = 0; j < 4; ++j) ctx->app_x[j] = x[j];
        for (int i = 0; i < 6; ++i) ctx->app_lambda[i] = 0.5 * i;
        ctx->app_c[0] = 25.0;
        ctx->app_c[1] = 40.0;
        for (int j = 0; j < 4; ++j) ctx->app_objGrad[j] = j + 1.0;
        for (int k = 0; k < 8; ++k) ctx->app_jac[k] = 10.0 + k;
        for (int k = 0; k < 10; ++k) ctx->app_hess[k] = 100.0 + k;
        // Each counter gets a different value, so a getter that reads the wrong field fails its
        // check.
        ctx->numFCevals = 9;
        ctx->numGAevals = 8;
        ctx->numHevals = 7;
        ctx->numHVevals = 6;
        ctx->numIters = 5;
        ctx->numMinorIters = 4;
        ctx->numCGiters = 3;
        ctx->absFeasError = 3e-8;
        // The scales are divisors for the relative errors: 3e-8 / 40 = 7.5e-10 for feasibility and
        // 2e-7 / 4 = 5e-8 for optimality.
        ctx->feasErrorScale = 40.0;
        ctx->absOptError = 2e-7;
        ctx->optErrorScale = 4.0;
    }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    Hs71Problem p;
};

} // namespace

TEST(GettersBadContext, EveryGetterRefusesNullAndNamesItself)
{
    // Returning double lets integer and floating-point getters share one table; an integer -516
    // converts exactly to -516.0.
    struct Call { const char *name; std::function<double()> call; };
    double buf[4];
    int status = 0;
    double obj = 0;
    const Call calls[] = {
        {"ZLV_get_number_FC_evals", [] { return ZLV_get_number_FC_evals(nullptr); }},
        {"ZLV_get_number_GA_evals", [] { return ZLV_get_number_GA_evals(nullptr); }},
        {"ZLV_get_number_H_evals", [] { return ZLV_get_number_H_evals(nullptr); }},
        {"ZLV_get_number_HV_evals", [] { return ZLV_get_number_HV_evals(nullptr); }},
        {"ZLV_get_number_iters", [] { return ZLV_get_number_iters(nullptr); }},
        {"ZLV_get_number_major_iters", [] { return ZLV_get_number_major_iters(nullptr); }},
        {"ZLV_get_number_minor_iters", [] { return ZLV_get_number_minor_iters(nullptr); }},
        {"ZLV_get_number_cg_iters", [] { return ZLV_get_number_cg_iters(nullptr); }},
        {"ZLV_get_abs_feas_error", [] { return ZLV_get_abs_feas_error(nullptr); }},
        {"ZLV_get_rel_feas_error", [] { return ZLV_get_rel_feas_error(nullptr); }},
        {"ZLV_get_abs_opt_error", [] { return ZLV_get_abs_opt_error(nullptr); }},
        {"ZLV_get_rel_opt_error", [] { return ZLV_get_rel_opt_error(nullptr); }},
        {"ZLV_get_solution", [&] { return ZLV_get_solution(nullptr, &status, &obj, buf, buf); }},
        {"ZLV_get_constraint_values", [&] { return ZLV_get_constraint_values(nullptr, buf); }},
        {"ZLV_get_objgrad_values", [&] { return ZLV_get_objgrad_values(nullptr, buf); }},
        {"ZLV_get_jacobian_values", [&] { return ZLV_get_jacobian_values(nullptr, buf); }},
        {"ZLV_lsq_get_jacobian_values", [&] { return ZLV_lsq_get_jacobian_values(nullptr, buf); }},
        {"ZLV_get_hessian_values", [&] { return ZLV_get_hessian_values(nullptr, buf); }},
        {"ZLV_getConStatus", [] { return ZLV_getConStatus(nullptr, 0); }},
        {"ZLV_getVarStatus", [] { return ZLV_getVarStatus(nullptr, 0); }},
        {"ZLV_setConStatus", [] { return ZLV_setConStatus(nullptr, 0, 1); }},
        {"ZLV_setVarStatus", [] { return ZLV_setVarStatus(nullptr, 0, 1); }},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        // Capture has to start before the call and is ended by GetCapturedStderr, so each entry is
        // compared with its own message only.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), -516.0);
        // The expected text is built from the table's name, which must therefore match the called
        // function exactly.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Fatal: ") + c.name + "() passed NULL for zelvio context pointer.\n");
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(obj, 0.0);
}

TEST_F(GettersTest, BeforeAnyLoadNothingIsCopied)
{
    std::vector<double> x(4, kUntouched), lambda(6, kUntouched);
    // Starting from nonzero values shows that status and obj really are set to 0, while x must
    // keep its sentinel.
    int status = 99;
    double obj = 1.0;
    EXPECT_EQ(ZLV_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(obj, 0.0);
    EXPECT_EQ(x, std::vector<double>(4, kUntouched));
    EXPECT_EQ(ZLV_get_constraint_values(ctx, x.data()), 0);
    EXPECT_EQ(ZLV_get_jacobian_values(ctx, x.data()), 0);
    EXPECT_EQ(ZLV_get_hessian_values(ctx, x.data()), 0);
    EXPECT_EQ(x, std::vector<double>(4, kUntouched));
    EXPECT_EQ(ZLV_get_number_iters(ctx), 0);
    /* No status arrays: nothing is stored, the result is still 0. */
    EXPECT_EQ(ZLV_setConStatus(ctx, 0, 3), 0);
    EXPECT_EQ(ZLV_getConStatus(ctx, 0), 0);
}

TEST_F(GettersTest, ResultsOfTheLastSolve)
{
    ASSERT_EQ(p.load(ctx), 0);
    /* Straight after the load: zero values of the right sizes. */
    std::vector<double> c(2, kUntouched);
    EXPECT_EQ(ZLV_get_constraint_values(ctx, c.data()), 0);
    EXPECT_EQ(c, std::vector<double>(2, 0.0));

    storeResults();
    EXPECT_EQ(ZLV_get_number_FC_evals(ctx), 9);
    EXPECT_EQ(ZLV_get_number_GA_evals(ctx), 8);
    EXPECT_EQ(ZLV_get_number_H_evals(ctx), 7);
    EXPECT_EQ(ZLV_get_number_HV_evals(ctx), 6);
    EXPECT_EQ(ZLV_get_number_iters(ctx), 5);
    // Major iterations are expected to equal numIters, the same 5 as the plain iteration count.
    EXPECT_EQ(ZLV_get_number_major_iters(ctx), 5);
    EXPECT_EQ(ZLV_get_number_minor_iters(ctx), 4);
    EXPECT_EQ(ZLV_get_number_cg_iters(ctx), 3);
    EXPECT_DOUBLE_EQ(ZLV_get_abs_feas_error(ctx), 3e-8);
    EXPECT_DOUBLE_EQ(ZLV_get_rel_feas_error(ctx), 7.5e-10);
    EXPECT_DOUBLE_EQ(ZLV_get_abs_opt_error(ctx), 2e-7);
    EXPECT_DOUBLE_EQ(ZLV_get_rel_opt_error(ctx), 5e-8);

    int status = -1;
    double obj = 0;
    std::vector<double> x(4), lambda(6);
    // A failed solve's code arrives through status, while the getter itself still returns 0 for a
    // successful call.
    ctx->returnCode = -100;
    EXPECT_EQ(ZLV_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
    EXPECT_EQ(status, -100);
    EXPECT_EQ(obj, 17.0140173);
    EXPECT_EQ(x, (std::vector<double>{1.0, 4.743, 3.8211, 1.3794}));
    EXPECT_EQ(lambda, (std::vector<double>{0, 0.5, 1.0, 1.5, 2.0, 2.5}));
    // Null x and lambda are accepted here, unlike the single-array getters below, which answer a
    // null buffer with -517.
    EXPECT_EQ(ZLV_get_solution(ctx, &status, &obj, nullptr, nullptr), 0);

    EXPECT_EQ(ZLV_get_constraint_values(ctx, c.data()), 0);
    EXPECT_EQ(c, (std::vector<double>{25.0, 40.0}));
    std::vector<double> g(4);
    EXPECT_EQ(ZLV_get_objgrad_values(ctx, g.data()), 0);
    EXPECT_EQ(g, (std::vector<double>{1, 2, 3, 4}));
    std::vector<double> jac(8);
    EXPECT_EQ(ZLV_get_jacobian_values(ctx, jac.data()), 0);
    // Checking the last entry shows that the copy reaches the full length: 10 + 7 = 17 here, and
    // 100 + 9 = 109 for the Hessian.
    EXPECT_EQ(jac[7], 17.0);
    std::vector<double> hess(10);
    EXPECT_EQ(ZLV_get_hessian_values(ctx, hess.data()), 0);
    EXPECT_EQ(hess[9], 109.0);

    EXPECT_EQ(ZLV_get_constraint_values(ctx, nullptr), -517);
    EXPECT_EQ(ZLV_get_objgrad_values(ctx, nullptr), -517);
    EXPECT_EQ(ZLV_get_jacobian_values(ctx, nullptr), -517);
    EXPECT_EQ(ZLV_lsq_get_jacobian_values(ctx, nullptr), -517);
    EXPECT_EQ(ZLV_get_hessian_values(ctx, nullptr), -517);
}

TEST_F(GettersTest, HessianValuesDependOnTheHessianMode)
{
    ASSERT_EQ(p.load(ctx), 0);
    storeResults();
    // This array lives on the stack and the context only borrows it, so pre_hess is cleared at the
    // end, before the array goes away and TearDown frees the context. The loop uses EXPECT, not
    // ASSERT, so a failed check cannot skip that reset.
    double preHess[3] = {-1, -2, -3};
    ctx->pre_hess = preHess;
    ctx->pre_nnzH = 3;
    struct Case { int mode; int presolve; int gnByProducts; int result; double first; };
    // A first value of 100 means the values came from app_hess, -1 means they came from pre_hess,
    // and kUntouched goes with result 1, where nothing is copied. Modes 2 and 3 deliver pre_hess
    // only in the rows with presolve 0; mode 7 stops delivering once gnByProducts is set.
    const Case cases[] = {
        {1, 1, 0, 0, 100.0},       {7, 1, 0, 0, 100.0},      {7, 1, 1, 1, kUntouched},
        {4, 0, 0, 1, kUntouched},  {5, 0, 0, 1, kUntouched}, {6, 0, 0, 1, kUntouched},
        {2, 1, 0, 1, kUntouched},  {3, 1, 0, 1, kUntouched}, {2, 0, 0, 0, -1.0},
        {3, 0, 0, 0, -1.0},
    };
    for (const Case &c : cases) {
        // Mode 7 with presolve 1 is traced as 71; the two rows sharing that number differ in
        // gnByProducts.
        SCOPED_TRACE(c.mode * 10 + c.presolve);
        ctx->hessoptInUse = c.mode;
        ctx->presolve = c.presolve;
        ctx->gnByProducts = c.gnByProducts;
        std::vector<double> h(10, kUntouched);
        EXPECT_EQ(ZLV_get_hessian_values(ctx, h.data()), c.result);
        EXPECT_EQ(h[0], c.first);
        // With pre_nnzH = 3, only h[0] to h[2] are filled, so h[3] is the first element that must
        // keep the sentinel.
        if (c.first == -1.0) {
            EXPECT_EQ(h[3], kUntouched); /* pre_nnzH values only */
        }
    }
    ctx->pre_hess = nullptr;
}

TEST_F(GettersTest, LeastSquaresJacobianValues)
{
    ASSERT_EQ(ZLV_lsq_init_problem(ctx, 2, nullptr, nullptr, 3, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
    // Sizes 2 and 3 give 2 * 3 = 6 entries, each expected to be 1.0 right after initialisation,
    // with no values supplied by the test.
    std::vector<double> jac(6, kUntouched);
    EXPECT_EQ(ZLV_lsq_get_jacobian_values(ctx, jac.data()), 0);
    EXPECT_EQ(jac, std::vector<double>(6, 1.0));
}

TEST_F(GettersTest, StatusArraysGuardTheirIndex)
{
    ASSERT_EQ(p.load(ctx), 0);
    // Indices 1 and 3 are the last valid ones for 2 constraints and 4 variables.
    EXPECT_EQ(ZLV_setConStatus(ctx, 1, 3), 0);
    EXPECT_EQ(ZLV_setVarStatus(ctx, 3, -2), 0);
    EXPECT_EQ(ZLV_getConStatus(ctx, 1), 3);
    EXPECT_EQ(ZLV_getVarStatus(ctx, 3), -2);
    // Reading the field directly confirms that the setter changed the context's own array.
    EXPECT_EQ(ctx->conStatus[1], 3);
    /* Outside the arrays: nothing is written, reads give 0. */
    EXPECT_EQ(ZLV_setConStatus(ctx, 2, 9), 0);
    EXPECT_EQ(ZLV_setVarStatus(ctx, -1, 9), 0);
    // Index 2 is one past the last constraint; a read of 0 rather than 9 shows that the rejected
    // value is not handed back.
    EXPECT_EQ(ZLV_getConStatus(ctx, 2), 0);
    EXPECT_EQ(ZLV_getVarStatus(ctx, 4), 0);
    EXPECT_EQ(ZLV_getVarStatus(ctx, -1), 0);
}
