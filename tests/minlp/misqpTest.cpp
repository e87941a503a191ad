/*
 * misqpTest.cpp -- the mixed-integer SQP method (mip_method 3) end to end
 * on the team's suite of convex MINLPs, whose optima come from an
 * independent enumeration of every integer assignment: the method's line,
 * its iteration header and exit lines, integral and feasible results, the
 * reference optimum where the heuristic reaches it, the options restored
 * after the inner solve, the first-feasible stop and the constraint values
 * of the final point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "minlpSuite.h"
#include "testSupport.h"

namespace {

bool has(const std::string &text, const char *line)
{
    return text.find(line) != std::string::npos;
}

struct MisqpRun {
    int rc = 0;
    double obj = 0.0;
    std::vector<double> x;
    std::string out;
};

MisqpRun solveMisqp(const minlpsuite::Model &p, const std::map<std::string, int> &options = {})
{
    MisqpRun r;
    minlpsuite::Instance inst;
    EXPECT_EQ(minlpsuite::build(p, inst), 0);
    CapturedOutput out;
    EXPECT_EQ(ZV_set_puts_callback(inst.ctx, &CapturedOutput::callback, &out), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, "outlev", 1), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, "mip_method", 3), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, "mip_outlevel", 1), 0);
    for (const auto &o : options) EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, o.first.c_str(), o.second), 0);
    r.rc = ZV_solve(inst.ctx);
    r.x.resize(static_cast<size_t>(p.n));
    int status = 0;
    ZV_get_solution(inst.ctx, &status, &r.obj, r.x.data(), nullptr);
    r.out = out.text;
    return r;
}

bool integral(const minlpsuite::Model &p, const std::vector<double> &x)
{
    for (int j = 0; j < p.n; ++j)
        if (p.xType[j] != 0 && std::fabs(x[j] - std::round(x[j])) > 1e-9) return false;
    return true;
}

/* The heuristic reaches the enumerated optimum on these; on the others it
 * stops at a worse integer-feasible point and says that it is a heuristic. */
const char *const kReachesOptimum[] = {"sepQuad", "facility", "disk", "expo", "knapsack", "gated"};

TEST(Misqp, SuiteOfConvexMinlps)
{
    for (const minlpsuite::Model &p : minlpsuite::suite()) {
        SCOPED_TRACE(p.name);
        const MisqpRun r = solveMisqp(p);
        EXPECT_TRUE(has(r.out, "Zelvio using Mixed-Integer Sequential Quadratic Programming (MISQP) method.\n"))
            << r.out;
        EXPECT_TRUE(has(r.out, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||\n"));
        /* The line of the start point (iteration 0). */
        EXPECT_TRUE(has(r.out, "  ------  --------  ----------  ---------  ----------  --------  ---------\n"
                               "       0  ")) << r.out;
        EXPECT_TRUE(has(r.out, "\nEXIT: ")) << r.out;
        if (p.infeasible) {
            EXPECT_TRUE(r.rc == -413 || (r.rc <= -200 && r.rc >= -299)) << r.rc;
            continue;
        }
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(p);
        ASSERT_TRUE(ref.feasible);
        EXPECT_TRUE(r.rc == 0 || (r.rc <= -100 && r.rc >= -103) || r.rc == -403) << r.rc << r.out;
        EXPECT_TRUE(integral(p, r.x));
        EXPECT_LE(minlpsuite::maxViolation(p, r.x.data()), 1e-6);
        EXPECT_GE(r.obj, ref.obj - 1e-6 * (1.0 + std::fabs(ref.obj))) << "better than every assignment";
        bool pinned = false;
        for (const char *name : kReachesOptimum) pinned = pinned || p.name == name;
        if (pinned) {
            EXPECT_NEAR(r.obj, ref.obj, 1e-6 * (1.0 + std::fabs(ref.obj))) << r.out;
        } else if (std::fabs(r.obj - ref.obj) > 1e-6 * (1.0 + std::fabs(ref.obj))) {
            EXPECT_TRUE(has(r.out, "HINT: The MISQP algorithm is just a heuristic for mixed-integer problems.\n"))
                << r.out;
        }
    }
}

TEST(Misqp, OptionsOfTheInnerSolveAreRestored)
{
    const minlpsuite::Model p = minlpsuite::sepQuad();
    minlpsuite::Instance inst;
    ASSERT_EQ(minlpsuite::build(p, inst), 0);
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "mip_method", 3), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "algorithm", 1), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "datacheck", 1), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "derivcheck", 0), 0);
    ASSERT_EQ(ZV_set_int_param_by_name(ctx, "presolve", 1), 0);
    ASSERT_EQ(ZV_set_double_param_by_name(ctx, "maxtime_cpu", 5678.0), 0);
    ASSERT_EQ(ZV_set_double_param_by_name(ctx, "maxtime_real", 8765.0), 0);
    ASSERT_EQ(ZV_set_double_param_by_name(ctx, "mip_maxtime_cpu", 1234.0), 0);
    ASSERT_EQ(ZV_set_double_param_by_name(ctx, "mip_maxtime_real", 4321.0), 0);
    const int rc = ZV_solve(ctx);
    EXPECT_TRUE(rc == 0 || (rc <= -100 && rc >= -103) || rc == -403) << rc;
    int v = -1;
    double d = 0.0;
    ZV_get_int_param_by_name(ctx, "algorithm", &v);
    EXPECT_EQ(v, 1);
    ZV_get_int_param_by_name(ctx, "datacheck", &v);
    EXPECT_EQ(v, 1);
    ZV_get_int_param_by_name(ctx, "derivcheck", &v);
    EXPECT_EQ(v, 0);
    ZV_get_int_param_by_name(ctx, "presolve", &v);
    EXPECT_EQ(v, 1);
    /* The inner solve ran under the tighter mixed-integer limits; the
     * user's own come back. */
    ZV_get_double_param_by_name(ctx, "maxtime_cpu", &d);
    EXPECT_EQ(d, 5678.0);
    ZV_get_double_param_by_name(ctx, "maxtime_real", &d);
    EXPECT_EQ(d, 8765.0);
    /* The constraint values are those of the final point. */
    std::vector<double> x(static_cast<size_t>(p.n)), c(static_cast<size_t>(p.m())), want(c.size());
    int status = 0;
    double obj = 0.0, fx = 0.0;
    ZV_get_solution(ctx, &status, &obj, x.data(), nullptr);
    ASSERT_EQ(ZLV_get_constraint_values(ctx, c.data()), 0);
    minlpsuite::evaluate(p, x.data(), &fx, want.data());
    for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], want[i], 1e-9) << i;
    EXPECT_NEAR(obj, fx, 1e-9);
}

TEST(Misqp, StopsAtTheFirstIntegerFeasiblePoint)
{
    /* facility starts at a feasible integral point: the start itself is the
     * first integer-feasible point. */
    const minlpsuite::Model p = minlpsuite::facility();
    const MisqpRun r = solveMisqp(p, {{"mip_terminate", 1}});
    EXPECT_EQ(r.rc, -404) << r.out;
    EXPECT_TRUE(has(r.out, "EXIT: Terminating at first integer feasible point.")) << r.out;
    EXPECT_TRUE(integral(p, r.x));
    EXPECT_LE(minlpsuite::maxViolation(p, r.x.data()), 1e-6);
}

TEST(Misqp, MultistartRunsTheSqpSolveFromSeveralPoints)
{
    const minlpsuite::Model p = minlpsuite::choice();
    const MisqpRun r = solveMisqp(p, {{"mip_multistart", 1}, {"ms_maxsolves", 4}, {"ms_numthreads", 2},
                                      {"ms_deterministic", 1}});
    EXPECT_TRUE(has(r.out, "MULTISTART: Best feasible solution estimate is returned.")) << r.out;
    EXPECT_TRUE(integral(p, r.x));
    EXPECT_LE(minlpsuite::maxViolation(p, r.x.data()), 1e-6);
}

} // namespace
