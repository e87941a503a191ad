/*
 * concurrent_evals_test.cpp -- evaluation routines that are not safe to
 * call from several threads at once, the common pattern of keeping scratch
 * data in an object the calls share. With concurrent_evals 0 the parallel
 * branch and bound and the parallel multistart must call them one at a
 * time and so reach the right answers.
 *
 * The routine copies the point into shared scratch, counts the calls
 * inside it and evaluates from the scratch: a second call inside would
 * both show in the count and spoil the first call's values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

#include "minlpSuite.h"

namespace {

/* The model of minlpsuite::expo(): two binaries b0, b1, an integer y in
 * 0..3, x in [0, 5];
 *   minimise exp(0.5 x) - 2 x + 1.5 b0 + b1 + 0.3 exp(0.8 y) - 1.2 y
 *   subject to exp(0.4 y) + 0.5 x - b0 - 2 b1 <= 2,  b0 + b1 <= 1.
 * The exp terms come from the routine; the rest is linear structure. */
enum { B0, B1, Y, X };

struct SharedScratch {
    double x[4];
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<long> calls{0};
};

SharedScratch scratch;

int racyExp(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    const int now = ++scratch.inside;
    for (int seen = scratch.mostInside.load(); now > seen && !scratch.mostInside.compare_exchange_weak(seen, now);) {
    }
    ++scratch.calls;
    for (int j = 0; j < 4; ++j) scratch.x[j] = in->x[j];
    /* Give another thread time to overwrite the scratch. */
    volatile double spin = 0.0;
    for (int k = 0; k < 2000; ++k) spin = spin + 1.0;
    const double x = scratch.x[X], y = scratch.x[Y];
    int rc = 0;
    switch (in->type) {
    case ZV_EVALFC:
        *out->obj = std::exp(0.5 * x) + 0.3 * std::exp(0.8 * y);
        out->c[0] = std::exp(0.4 * y);
        break;
    case ZV_EVALGA: /* objective pattern (y, x), Jacobian pattern (row 0, y) */
        out->objGrad[0] = 0.24 * std::exp(0.8 * y);
        out->objGrad[1] = 0.5 * std::exp(0.5 * x);
        out->jac[0] = 0.4 * std::exp(0.4 * y);
        break;
    case ZV_EVALH:
    case ZV_EVALH_NO_F: { /* pattern (y, y), (x, x) */
        const double sigma = in->type == ZV_EVALH ? *in->sigma : 0.0;
        out->hess[0] = sigma * 0.192 * std::exp(0.8 * y) + in->lambda[0] * 0.16 * std::exp(0.4 * y);
        out->hess[1] = sigma * 0.25 * std::exp(0.5 * x);
        break;
    }
    default:
        rc = -1;
    }
    --scratch.inside;
    return rc;
}

/* The model with integer variables (integer) or its continuous relaxation. */
ZLV_context *buildExpo(bool integer)
{
    ZLV_context *ctx = nullptr;
    EXPECT_EQ(ZV_new(&ctx), 0);
    const int types[4] = {integer ? 2 : 0, integer ? 2 : 0, integer ? 1 : 0, 0};
    const double lo[4] = {0, 0, 0, 0}, up[4] = {1, 1, 3, 5}, start[4] = {0, 0, 0, 0};
    const double cLo[2] = {-ZV_INFBOUND, -ZV_INFBOUND}, cUp[2] = {2, 1};
    int rc = ZV_add_vars(ctx, 4, nullptr);
    if (rc == 0) rc = ZV_set_var_lobnds_all(ctx, lo);
    if (rc == 0) rc = ZV_set_var_upbnds_all(ctx, up);
    if (rc == 0) rc = ZV_set_var_types_all(ctx, types);
    if (rc == 0) rc = ZV_set_var_primal_init_values_all(ctx, start);
    if (rc == 0) rc = ZV_add_cons(ctx, 2, nullptr);
    if (rc == 0) rc = ZV_set_con_lobnds_all(ctx, cLo);
    if (rc == 0) rc = ZV_set_con_upbnds_all(ctx, cUp);
    const int objVars[4] = {X, B0, B1, Y};
    const double objCoefs[4] = {-2.0, 1.5, 1.0, -1.2};
    if (rc == 0) rc = ZV_add_obj_linear_struct(ctx, 4, objVars, objCoefs);
    const int rows[5] = {0, 0, 0, 1, 1}, vars[5] = {X, B0, B1, B0, B1};
    const double coefs[5] = {0.5, -1.0, -2.0, 1.0, 1.0};
    if (rc == 0) rc = ZV_add_con_linear_struct(ctx, 5, rows, vars, coefs);
    const int expRow = 0, gradVars[2] = {Y, X}, jacRows[1] = {0}, jacVars[1] = {Y}, hessVars[2] = {Y, X};
    ZV_callback_record *cb = nullptr;
    if (rc == 0) rc = ZV_add_eval_callback(ctx, 1, 1, &expRow, racyExp, &cb);
    if (rc == 0) rc = ZV_set_cb_grad(ctx, cb, 2, gradVars, 1, jacRows, jacVars, racyExp);
    if (rc == 0) rc = ZV_set_cb_hess(ctx, cb, 2, hessVars, hessVars, racyExp);
    if (rc == 0) rc = ZV_set_int_param_by_name(ctx, "outlev", 0);
    if (rc == 0) rc = ZV_set_int_param_by_name(ctx, "concurrent_evals", 0);
    /* Tight tolerances, so that two runs agree closely at the optimum. */
    if (rc == 0) rc = ZV_set_double_param_by_name(ctx, "opttol", 1e-10);
    if (rc == 0) rc = ZV_set_double_param_by_name(ctx, "feastol", 1e-10);
    EXPECT_EQ(rc, 0);
    return ctx;
}

void resetScratch()
{
    scratch.inside = 0;
    scratch.mostInside = 0;
    scratch.calls = 0;
}

} // namespace

TEST(ConcurrentEvals, TreeSearchOnFourThreadsCallsARacyRoutineOneAtATime)
{
    /* The optimum by enumeration with the suite's own (thread-safe) routine. */
    const minlpsuite::Reference reference = minlpsuite::referenceOptimum(minlpsuite::expo());
    ASSERT_TRUE(reference.feasible);
    resetScratch();
    ZLV_context *ctx = buildExpo(true);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "mip_method", 1), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "mip_numthreads", 4), 0);
    ASSERT_EQ(ZV_solve(ctx), 0);
    double obj = 0.0;
    ASSERT_EQ(ZV_get_obj_value(ctx, &obj), 0);
    EXPECT_NEAR(obj, reference.obj, 1e-6);
    EXPECT_GT(scratch.calls.load(), 0);
    EXPECT_EQ(scratch.mostInside.load(), 1);
    ZV_free(&ctx);
}

TEST(ConcurrentEvals, MultistartOnFourThreadsCallsARacyRoutineOneAtATime)
{
    /* The relaxation is convex: one plain solve gives its optimum. */
    resetScratch();
    ZLV_context *single = buildExpo(false);
    ASSERT_EQ(ZV_solve(single), 0);
    double expected = 0.0;
    ASSERT_EQ(ZV_get_obj_value(single, &expected), 0);
    ZV_free(&single);

    resetScratch();
    ZLV_context *ctx = buildExpo(false);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "ms_enable", 1), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "ms_numthreads", 4), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "ms_maxsolves", 8), 0);
    ASSERT_EQ(ZV_solve(ctx), 0);
    double obj = 0.0;
    ASSERT_EQ(ZV_get_obj_value(ctx, &obj), 0);
    EXPECT_NEAR(obj, expected, 1e-6);
    EXPECT_GT(scratch.calls.load(), 0);
    EXPECT_EQ(scratch.mostInside.load(), 1);
    ZV_free(&ctx);
}
