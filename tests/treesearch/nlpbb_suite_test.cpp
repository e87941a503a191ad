/* nlpbb_suite_test.cpp -- the parallel branch and bound (mip_method 1) on
 * the team's convex MINLP suite and on the mixed-integer samples shipped
 * with CoinUtils: the reference optimum at 1, 2, 4 and 8 threads, the same
 * result and node log on a second run at each thread count. */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "minlpSuite.h"
#include "nlpbb_run.h"

namespace {

using nlpbb_test::expect_same_run;
using nlpbb_test::RunResult;

const int kThreads[] = {1, 2, 4, 8};

TEST(NlpbbSuite, ReachesReferenceOptimumDeterministically)
{
    for (const minlpsuite::Model &model : minlpsuite::suite()) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(model);
        ASSERT_EQ(ref.failures, 0) << model.name;
        for (int threads : kThreads) {
            const std::string what = model.name + " threads " + std::to_string(threads);
            const RunResult first = nlpbb_test::run_model(model, threads);
            const RunResult second = nlpbb_test::run_model(model, threads);
            expect_same_run(first, second, what);
            EXPECT_FALSE(first.node_log.empty()) << what << "\n" << first.output;
            if (model.infeasible) {
                EXPECT_EQ(first.rc, -200) << what << "\n" << first.output;
                EXPECT_EQ(first.have_incumbent, 0) << what;
                continue;
            }
            EXPECT_EQ(first.rc, 0) << what << "\n" << first.output;
            EXPECT_NEAR(first.obj, ref.obj, 1e-5 * std::max(1.0, std::fabs(ref.obj))) << what << "\n" << first.output;
            EXPECT_LE(minlpsuite::maxViolation(model, first.x.data()), 1e-5) << what;
            for (int j = 0; j < model.n; ++j) {
                if (model.xType[j] != 0) {
                    EXPECT_NEAR(first.x[j], std::round(first.x[j]), 1e-6) << what << " x" << j;
                }
            }
        }
    }
}

/* Every documented branching and node-selection rule explores the whole
 * tree: the reference optimum, never a subtree dropped. mip_branchrule 3
 * (strong) must not close fractional nodes without children, and
 * mip_selectrule 1 (depth first) must not fail the search. */
TEST(NlpbbSuite, EveryBranchAndSelectRuleReachesTheOptimum)
{
    struct Rules {
        const char *what;
        std::vector<nlpbb_test::Option> options;
    };
    const Rules rules[] = {
        {"most fractional", {{"mip_branchrule", 1}}},
        {"reliability", {{"mip_branchrule", 2}}},
        {"strong", {{"mip_branchrule", 3}}},
        {"strong, one candidate", {{"mip_branchrule", 3}, {"mip_strong_candlim", 1}}},
        {"reliability, no strong candidates", {{"mip_branchrule", 2}, {"mip_strong_candlim", 0}}},
        {"depth first", {{"mip_selectrule", 1}}},
        {"depth first, strong", {{"mip_selectrule", 1}, {"mip_branchrule", 3}}},
        {"mixed selection", {{"mip_selectrule", 3}}},
        {"no restart", {{"mip_restart", 0}}},
    };
    const std::vector<minlpsuite::Model> models = {minlpsuite::sepQuad(), minlpsuite::knapsack(),
                                                   minlpsuite::choice(), minlpsuite::parity()};
    for (const minlpsuite::Model &model : models) {
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(model);
        for (const Rules &r : rules) {
            for (int threads : {1, 4}) {
                const std::string what = model.name + ", " + r.what + ", threads " + std::to_string(threads);
                const RunResult a = nlpbb_test::run_model(model, threads, r.options);
                if (model.infeasible) {
                    EXPECT_EQ(a.rc, -200) << what << "\n" << a.output;
                    continue;
                }
                EXPECT_EQ(a.rc, 0) << what << "\n" << a.output;
                EXPECT_NEAR(a.obj, ref.obj, 1e-5 * std::max(1.0, std::fabs(ref.obj))) << what;
                if (threads == 4) expect_same_run(a, nlpbb_test::run_model(model, threads, r.options), what);
            }
        }
    }
}

} // namespace
