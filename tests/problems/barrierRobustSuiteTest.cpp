/* barrierRobustSuiteTest.cpp -- the Hock-Schittkowski collection under the
 * interior-point method's safeguards, one at a time: aggressive switching
 * to the feasibility problem, feasible mode, the watchdog, every general
 * constraint penalised, and up to five restarts. Each run must reach the
 * published optimum (or one of the local optima a problem records); the
 * listed exceptions end as the list says, so that the list shrinks rather
 * than hides a new failure. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "problemSet.h"
#include "suiteRun.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

struct Setting {
    const char *name;
    const char *value;
};

const Setting kSettings[] = {
    {"bar_switchrule", "3"}, {"bar_feasible", "1"}, {"bar_watchdog", "1"}, {"bar_penaltycons", "2"}, {"restarts", "5"},
};

/* Problems that end otherwise under a setting, and why. */
struct Exception {
    const char *problem;
    const char *setting; /* nullptr: under every setting */
    bool nearOptimum;    /* ends within 1e-2 of the optimum, not at it */
    const char *why;
};

const Exception kExceptions[] = {
    {"hs013", nullptr, true, "no KKT point at the optimum: the run ends within the feasibility tolerance's cube root"},
    {"hs046", "bar_switchrule", true, "degenerate solution: ends near it with -100, as without the safeguard"},
    {"hs046", "bar_feasible", true, "degenerate solution: ends near it with -100, as without the safeguard"},
    {"hs046", "bar_watchdog", true, "degenerate solution: ends near it with -103, as without the safeguard"},
    {"hs046", "restarts", true, "degenerate solution: ends near it with -100, as without the safeguard"},
};

const Exception *exception(const std::string &problem, const char *setting)
{
    for (const Exception &e : kExceptions)
        if (problem == e.problem && (e.setting == nullptr || std::string(setting) == e.setting)) return &e;
    return nullptr;
}

struct SafeguardRun : SuiteRun {
    void solve(const Setting &s) { SuiteRun::solve("direct", {{s.name, s.value}}); }
};

bool atAnOptimum(const Problem &p, double f)
{
    if (agreesWith(f, p.fstar, 1e-6)) return true;
    for (double v : p.localOptima)
        if (agreesWith(f, v, 1e-6)) return true;
    return false;
}

class RobustSetting : public ::testing::TestWithParam<Setting> {};

TEST_P(RobustSetting, HockSchittkowskiOptima)
{
    const Setting s = GetParam();
    int solved = 0, listed = 0, switches = 0, watchdogs = 0, restarts = 0;
    for (const Problem &p : hockSchittkowski()) {
        SCOPED_TRACE(p.name);
        SafeguardRun run;
        ASSERT_EQ(buildZv(run.ctx, p), 0);
        run.solve(s);
        switches += run.ctx->bar.switchesToFeas;
        watchdogs += run.ctx->bar.watchdogCount;
        restarts += run.ctx->bar.restartCount;
        const Exception *e = exception(p.name, s.name);
        if (e == nullptr) {
            EXPECT_EQ(run.rc, 0) << run.out.text;
            EXPECT_TRUE(atAnOptimum(p, run.obj)) << run.obj << " vs published " << p.fstar;
            ++solved;
        } else if (e->nearOptimum) {
            EXPECT_LT(std::fabs(run.obj - p.fstar), 1e-2) << run.obj;
            ++listed;
        }
    }
    printf("%s %s: %d problems at an optimum, %d listed exceptions; %d switches, %d watchdog steps, %d restarts\n",
           s.name, s.value, solved, listed, switches, watchdogs, restarts);
}

INSTANTIATE_TEST_SUITE_P(Safeguards, RobustSetting, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting> &info) {
                             return std::string(info.param.name) + "_" + info.param.value;
                         });


/* HS13, whose constraint qualification fails at the optimum (1, 0): no KKT
 * point exists there, so the run can only approach it as far as the
 * feasibility tolerance lets the cubic constraint (1 - x0)^3 - x1 >= 0 be
 * violated, about its cube root. With aggressive switching the run gets
 * there in a few dozen iterations, to within 3e-4 of x0 = 1. */
TEST(RobustSafeguards, Hs13ConvergesToOneZero)
{
    Problem p;
    ASSERT_TRUE(findProblem("hs013", &p));
    SafeguardRun run;
    ASSERT_EQ(buildZv(run.ctx, p), 0);
    run.solve({"bar_switchrule", "3"});
    double x[2] = {NAN, NAN};
    ZV_get_var_primal_values_all(run.ctx, x);
    int iterations = -1;
    ZV_get_number_iters(run.ctx, &iterations);
    printf("hs013, bar_switchrule 3: code %d, x = (%.8f, %.3g), objective %.8f, %d iterations\n", run.rc, x[0], x[1],
           run.obj, iterations);
    EXPECT_EQ(run.rc, 0) << run.out.text;
    EXPECT_NEAR(x[0], 1.0, 3e-4);
    EXPECT_NEAR(x[1], 0.0, 1e-7);
    EXPECT_NEAR(run.obj, p.fstar, 1e-3);
    EXPECT_LT(iterations, 200);
}

} // namespace
