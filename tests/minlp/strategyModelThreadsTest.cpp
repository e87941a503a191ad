/*
 * strategyModelThreadsTest.cpp -- the strategy model's child evaluated by
 * parallel finite differences, with concurrent evaluations allowed and
 * serialised: every forwarded evaluation maps the child's multipliers into
 * scratch of its own, so the differences equal the exact derivatives of
 * the parent's problem plus the rows x_j + y = 1 of the transformed binary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvRecovery.h"
#include "eval/zlvFiniteDiff.h"
#include "minlp/minlpModel.h"
#include "testSupport.h"

namespace {

/* min sum_j (j + 1) x_j^3 / 3 s.t. x0 x1 + x2 <= 4, x0 + x1 + x2 >= 1;
 * x0 binary, x1 integer, x2 continuous. */
int func(int, int n, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
         double *, double *, void *)
{
    *obj = 0.0;
    for (int j = 0; j < n; ++j) *obj += (j + 1) * x[j] * x[j] * x[j] / 3.0;
    c[0] = x[0] * x[1] + x[2];
    c[1] = x[0] + x[1] + x[2];
    return 0;
}

void exact(const double *x, double *g, double *jac)
{
    for (int j = 0; j < 3; ++j) g[j] = (j + 1) * x[j] * x[j];
    const double j0[] = {x[1], x[0], 1.0, 1.0, 1.0, 1.0};
    for (int k = 0; k < 6; ++k) jac[k] = j0[k];
}

void run(int concurrent)
{
    CapturedOutput out;
    ZLV_context *parent = newCapturingContext(&out);
    int xType[3] = {2, 1, 0}, cType[2] = {0, 1}, cFn[2] = {0, 1};
    double xLo[3] = {0, 0, 0}, xUp[3] = {1, 5, 5}, cLo[2] = {-ZLV_INFBOUND, 1}, cUp[2] = {4, ZLV_INFBOUND};
    int jv[6] = {0, 1, 2, 0, 1, 2}, jc[6] = {0, 0, 0, 1, 1, 1};
    double x0[3] = {0.5, 1, 1};
    ASSERT_EQ(ZLV_mip_init_problem(parent, 3, 0, 0, 0, xType, xLo, xUp, 2, cType, cFn, cLo, cUp, 6, jv, jc, 0,
                                   nullptr, nullptr, x0, nullptr),
              0);
    ASSERT_EQ(ZLV_set_func_callback(parent, func), 0);
    ASSERT_EQ(ZLV_set_int_param_by_name(parent, "hessopt", 2), 0);
    ASSERT_EQ(ZLV_set_int_param_by_name(parent, "mip_intvar_strategy", 2), 0);
    parent->gradopt = 2;
    parent->concurrent_evals = concurrent;
    parent->findiff_numthreads = 4;

    MINLP_model_record *rec = MODELcreate(parent);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(MODELbuild(parent, rec), 0) << out.text;
    ZLV_context *child = rec->child;
    ASSERT_EQ(child->app_n, 4);
    ASSERT_EQ(child->app_m, 3);
    ASSERT_EQ(child->app_nnzJ, 8);
    EXPECT_EQ(child->findiff_numthreads, 4);
    EXPECT_EQ(rec->childX[3], 0.5) << "the partner starts at 1 - x0";

    for (int round = 0; round < 10; ++round) {
        std::vector<double> x = {0.3 + 0.05 * round, 1.5, 0.7, 0.4};
        std::vector<double> g(4, -1.0), jac(8, 0.0);
        /* The differences start from the values at x in the child's own
         * arrays, as in a solve. */
        const int rc = zlvGuard(child, [&] {
            EXPECT_EQ(modelCallbackFC(1, 4, 3, 8, 0, x.data(), nullptr, &child->app_obj, child->app_c, nullptr,
                                      nullptr, nullptr, nullptr, rec->cbData),
                      0);
            return evaluateGA(child, x.data(), nullptr, &child->app_obj, child->app_c, g.data(), jac.data(), nullptr,
                              nullptr, nullptr, nullptr, nullptr, rec->cbData);
        });
        ASSERT_GE(rc, 0);
        EXPECT_NEAR(child->app_c[2], x[0] + x[3], 1e-15);
        double ge[3], je[6];
        exact(x.data(), ge, je);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(g[j], ge[j], 1e-5) << j;
        EXPECT_NEAR(g[3], 0.0, 1e-6);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(jac[k], je[k], 1e-5) << k;
        EXPECT_NEAR(jac[6], 1.0, 1e-5);
        EXPECT_NEAR(jac[7], 1.0, 1e-5);
    }
    MODELfree(rec);
    MODELdestroy(rec);
    ZLV_free(&parent);
}

TEST(StrategyModelThreads, ConcurrentForwardedDifferencesMatchExactDerivatives) { run(1); }
TEST(StrategyModelThreads, SerialisedForwardedDifferencesMatchExactDerivatives) { run(0); }

} // namespace
