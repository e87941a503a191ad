/* nlpbb_legacy_api_test.cpp -- the parallel branch and bound (mip_method 1)
 * on models loaded through the older API: the node children evaluate
 * through forwarders to the user's routines, from several worker threads.
 * The team's suite reaches its enumerated optima at 1 and 4 threads, ends
 * as the same model built through the ZV_ API does, and a second run gives
 * the same result and node log; with concurrent_evals 0 the user's routines
 * never run twice at once. */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "minlpSuite.h"
#include "minlpSuiteLegacy.h"
#include "nlpbb_run.h"

namespace {

using nlpbb_test::expect_same_run;
using nlpbb_test::RunResult;

RunResult run_legacy(const minlpsuite::Model &model, int threads)
{
    RunResult r;
    minlpsuite::LegacyModel lm;
    ZLV_context *ctx = minlpsuite::loadLegacy(model, lm);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "outlev", 1), 0);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "mip_method", 1), 0);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "mip_numthreads", threads), 0);
    r.x.assign(static_cast<size_t>(model.n), 0.0);
    std::vector<double> lambda(static_cast<size_t>(model.n + model.m()), 0.0);
    r.rc = ZLV_mip_solve(ctx, r.x.data(), lambda.data(), 0, &r.obj, nullptr, nullptr, nullptr, nullptr, nullptr, &lm);
    r.have_incumbent = ctx->mipHaveIncumbent;
    r.nodes = ZLV_get_mip_num_nodes(ctx);
    r.bound = ZLV_get_mip_relaxation_bnd(ctx);
    int level = 2;
    ZLV_get_int_param_by_name(ctx, "mip_outlevel", &level);
    r.output = lm.output;
    r.node_log = nlpbb_test::node_log_lines(r.output, level >= 2);
    EXPECT_EQ(ZLV_free(&ctx), 0);
    return r;
}

TEST(NlpbbLegacyApi, SuiteReachesReferenceOptimumDeterministically)
{
    for (const minlpsuite::Model &model : minlpsuite::suite()) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(model);
        ASSERT_EQ(ref.failures, 0) << model.name;
        for (int threads : {1, 4}) {
            const std::string what = model.name + " threads " + std::to_string(threads);
            const RunResult first = run_legacy(model, threads);
            const RunResult second = run_legacy(model, threads);
            expect_same_run(first, second, what);
            EXPECT_FALSE(first.node_log.empty()) << what << "\n" << first.output;

            const RunResult modelling = nlpbb_test::run_model(model, threads);
            EXPECT_EQ(first.rc, modelling.rc) << what << "\n" << first.output;
            if (model.infeasible) {
                EXPECT_EQ(first.rc, -200) << what << "\n" << first.output;
                EXPECT_EQ(first.have_incumbent, 0) << what;
                continue;
            }
            EXPECT_EQ(first.rc, 0) << what << "\n" << first.output;
            const double tol = 1e-5 * std::max(1.0, std::fabs(ref.obj));
            EXPECT_NEAR(first.obj, ref.obj, tol) << what << "\n" << first.output;
            EXPECT_NEAR(first.obj, modelling.obj, tol) << what;
            EXPECT_LE(minlpsuite::maxViolation(model, first.x.data()), 1e-5) << what;
            for (int j = 0; j < model.n; ++j) {
                if (model.xType[j] != 0) {
                    EXPECT_NEAR(first.x[j], std::round(first.x[j]), 1e-6) << what << " x" << j;
                }
            }
        }
    }
}

/* The suite's routines, counting how many calls overlap. The record
 * starts with the LegacyModel, which the routines and the print routine
 * read through the userParams pointer. */
struct GuardedModel : minlpsuite::LegacyModel {
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    std::atomic<int> calls{0};
};

int guardedEval(int code, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                double *c, double *objGrad, double *jac, double *hess, double *hessVector, void *user)
{
    GuardedModel &g = *static_cast<GuardedModel *>(user);
    const int now = ++g.active;
    int seen = g.most.load();
    while (now > seen && !g.most.compare_exchange_weak(seen, now)) {
    }
    ++g.calls;
    const int rc = minlpsuite::legacyEval(code, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, hess, hessVector,
                                          user);
    --g.active;
    return rc;
}

TEST(NlpbbLegacyApi, SerialisedEvaluationsAtFourThreads)
{
    for (const minlpsuite::Model &model : {minlpsuite::expo(), minlpsuite::facility()}) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(model);
        GuardedModel g;
        ZLV_context *ctx = minlpsuite::loadLegacy(model, g);
        ASSERT_EQ(ZLV_set_func_callback(ctx, guardedEval), 0);
        ASSERT_EQ(ZLV_set_grad_callback(ctx, guardedEval), 0);
        ASSERT_EQ(ZLV_set_hess_callback(ctx, guardedEval), 0);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "concurrent_evals", 0), 0);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_method", 1), 0);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_numthreads", 4), 0);
        std::vector<double> x(static_cast<size_t>(model.n)), lambda(static_cast<size_t>(model.n + model.m()));
        double obj = 0.0;
        const int rc =
            ZLV_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &g);
        EXPECT_EQ(rc, 0) << model.name;
        EXPECT_NEAR(obj, ref.obj, 1e-5 * std::max(1.0, std::fabs(ref.obj))) << model.name;
        EXPECT_EQ(g.most.load(), 1) << model.name;
        /* The nodes evaluate through the user's routines: far more calls
         * than the start point's. */
        EXPECT_GT(g.calls.load(), 20) << model.name;
        EXPECT_EQ(ZLV_free(&ctx), 0);
    }
}

} // namespace
