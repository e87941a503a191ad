/* barrierAlgTest.cpp -- whole barrier runs through ZV_solve: the return
 * codes of the run's ends, the iteration log and the new-point handling,
 * inertia correction on a nonconvex start, the end of a run that needs the
 * CG step, out-of-memory anywhere in a solve, and the evaluation limit
 * reached on a trial point. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "barrierTestSupport.h"
#include "context/zlvMemory.h"

using bartest::Instance;
using bartest::kInf;
using bartest::Problem;

namespace {

/* ZV_solve of a fresh instance of p with the options given by name. */
struct Solved {
    Instance inst;
    int rc = 0;
    double obj = NAN;
    std::vector<double> x;
    int iterations = -1;
    Solved(Problem p, const std::vector<std::pair<const char *, const char *>> &options) : inst(std::move(p))
    {
        for (const auto &[name, value] : options)
            EXPECT_EQ(ZV_set_char_param_by_name(inst.ctx, name, value), 0) << name;
    }
    int solve()
    {
        rc = ZV_solve(inst.ctx);
        x.assign(static_cast<size_t>(inst.problem.n), NAN);
        ZV_get_var_primal_values_all(inst.ctx, x.data());
        ZV_get_obj_value(inst.ctx, &obj);
        ZV_get_number_iters(inst.ctx, &iterations);
        return rc;
    }
};

/* min -x0 - x1 subject to x0 - x1 <= 1, x >= 0: unbounded along (1, 1). */
Problem unboundedLp()
{
    Problem p;
    p.name = "unbounded";
    p.n = 2;
    p.m = 1;
    p.xLo = {0, 0};
    p.xUp = {kInf, kInf};
    p.cLo = {-kInf};
    p.cUp = {1};
    p.x0 = {1, 1};
    p.jacCons = {0, 0};
    p.jacVars = {0, 1};
    p.f = [](const double *x) { return -x[0] - x[1]; };
    p.c = [](const double *x, double *c) { c[0] = x[0] - x[1]; };
    p.grad = [](const double *, double *g) { g[0] = g[1] = -1.0; };
    p.jac = [](const double *, double *J) {
        J[0] = 1.0;
        J[1] = -1.0;
    };
    p.hess = [](const double *, double, const double *, double *) {};
    return p;
}

/* HS71 with the objective's term x2 given as linear structure, beside the
 * callback that evaluates the rest. */
Problem hs71WithoutLinearTerm()
{
    Problem p = bartest::hs71();
    p.f = [](const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]); };
    p.grad = [](const double *x, double *g) {
        g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
        g[1] = x[0] * x[3];
        g[2] = x[0] * x[3];
        g[3] = x[0] * (x[0] + x[1] + x[2]);
    };
    return p;
}

/* HS1 (Rosenbrock), x1 >= -1.5, start (-2, 1): 24 iterations or so. */
Problem rosenbrock()
{
    Problem p;
    p.name = "rosenbrock";
    p.n = 2;
    p.xLo = {-kInf, -1.5};
    p.xUp = {kInf, kInf};
    p.x0 = {-2, 1};
    p.hess1 = {0, 0, 1};
    p.hess2 = {0, 1, 1};
    p.f = [](const double *x) { return 100.0 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1.0 - x[0], 2); };
    p.c = [](const double *, double *) {};
    p.grad = [](const double *x, double *g) {
        g[0] = -400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]);
        g[1] = 200.0 * (x[1] - x[0] * x[0]);
    };
    p.jac = [](const double *, double *) {};
    p.hess = [](const double *x, double s, const double *, double *H) {
        H[0] = s * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0);
        H[1] = s * -400.0 * x[0];
        H[2] = s * 200.0;
    };
    return p;
}

/* A double well x0^4/4 - x0^2/2 + x1^2 in the box [-2, 2]^2, started where
 * the curvature in x0 is negative: minima -1/4 at x0 = +-1, x1 = 0. */
Problem doubleWell()
{
    Problem p;
    p.name = "double well";
    p.n = 2;
    p.xLo = {-2, -2};
    p.xUp = {2, 2};
    p.x0 = {0.1, 0.5};
    p.hess1 = {0, 1};
    p.hess2 = {0, 1};
    p.f = [](const double *x) { return std::pow(x[0], 4) / 4.0 - x[0] * x[0] / 2.0 + x[1] * x[1]; };
    p.c = [](const double *, double *) {};
    p.grad = [](const double *x, double *g) {
        g[0] = x[0] * x[0] * x[0] - x[0];
        g[1] = 2.0 * x[1];
    };
    p.jac = [](const double *, double *) {};
    p.hess = [](const double *x, double s, const double *, double *H) {
        H[0] = s * (3.0 * x[0] * x[0] - 1.0);
        H[1] = s * 2.0;
    };
    return p;
}

/* HS29: -x0 x1 x2 subject to x0^2 + 2 x1^2 + 4 x2^2 <= 48 from (1, 1, 1),
 * whose negative curvature needs more Hessian perturbation than the direct
 * step tries: the iteration needs the CG step. */
Problem hs29()
{
    Problem p;
    p.name = "hs29";
    p.n = 3;
    p.m = 1;
    p.xLo = {-kInf, -kInf, -kInf};
    p.xUp = {kInf, kInf, kInf};
    p.cLo = {-kInf};
    p.cUp = {48};
    p.x0 = {1, 1, 1};
    p.jacCons = {0, 0, 0};
    p.jacVars = {0, 1, 2};
    p.hess1 = {0, 0, 0, 1, 1, 2};
    p.hess2 = {0, 1, 2, 1, 2, 2};
    p.f = [](const double *x) { return -x[0] * x[1] * x[2]; };
    p.c = [](const double *x, double *c) { c[0] = x[0] * x[0] + 2.0 * x[1] * x[1] + 4.0 * x[2] * x[2]; };
    p.grad = [](const double *x, double *g) {
        g[0] = -x[1] * x[2];
        g[1] = -x[0] * x[2];
        g[2] = -x[0] * x[1];
    };
    p.jac = [](const double *x, double *J) {
        J[0] = 2.0 * x[0];
        J[1] = 4.0 * x[1];
        J[2] = 8.0 * x[2];
    };
    p.hess = [](const double *x, double s, const double *l, double *H) {
        H[0] = 2.0 * l[0];
        H[1] = -s * x[2];
        H[2] = -s * x[1];
        H[3] = 4.0 * l[0];
        H[4] = -s * x[0];
        H[5] = 8.0 * l[0];
    };
    return p;
}

int countPoints(ZLV_context *, const double *, const double *, void *user)
{
    ++*static_cast<int *>(user);
    return 0;
}

/* Lines of the iteration log: the iteration numbers in the first column. */
std::vector<int> loggedIterations(const std::string &text)
{
    std::vector<int> out;
    const size_t start = text.find("-------  -------\n");
    if (start == std::string::npos) return out;
    size_t at = text.find('\n', start) + 1;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        int k = -1;
        if (std::sscanf(line.c_str(), "%d", &k) != 1 || line.size() < 20) break;
        out.push_back(k);
        at = end + 1;
    }
    return out;
}

int stopAtSecondPoint(ZLV_context *, const double *, const double *, void *user)
{
    int *calls = static_cast<int *>(user);
    return ++*calls == 2 ? -504 : 0;
}

/* Every code of the end of a run: unboundedness, the limits, the user's
 * stop, infeasibility. */
TEST(BarrierAlg, ReturnCodeOfEachEnd)
{
    struct Case {
        const char *name;
        Problem (*make)();
        std::vector<std::pair<const char *, const char *>> options;
        int codeA, codeB; /* the run ends with one of a range of codes */
        bool newpointStop = false;
        /* The run may end because it needs a CG step (not in this build). */
        bool cgAllowed = false;
    };
    const Case cases[] = {
        {"unbounded", unboundedLp, {{"objrange", "1e6"}}, -300, -300},
        {"iteration limit", bartest::hs71, {{"maxit", "2"}}, -400, -410},
        {"evaluation limit", bartest::hs71, {{"maxfevals", "3"}}, -402, -412},
        {"time limit", bartest::hs71, {{"maxtime_real", "1e-9"}}, -401, -411},
        {"new-point routine stops", bartest::hs71, {}, -504, -504, true},
        {"infeasible: the feasibility error stalls", bartest::diskAndLine,
         {{"infeastol", "1e-6"}, {"infeastol_iters", "3"}, {"restarts", "0"}}, -202, -202},
        /* With the default stall test the direct steps stall first; the CG
         * step would take over. */
        {"infeasible", bartest::diskAndLine, {}, -200, -205, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Solved s(c.make(), c.options);
        int calls = 0;
        if (c.newpointStop) {
            ASSERT_EQ(ZV_set_newpt_callback(s.inst.ctx, stopAtSecondPoint, &calls), 0);
        }
        s.solve();
        EXPECT_GE(s.rc, std::min(c.codeA, c.codeB)) << s.inst.out.text;
        EXPECT_LE(s.rc, std::max(c.codeA, c.codeB)) << s.inst.out.text;
        if (c.newpointStop) {
            EXPECT_EQ(calls, 2);
            EXPECT_EQ(s.iterations, 2);
        }
        /* The run ended in the interior-point method, not for a step it
         * lacks. */
        if (!c.cgAllowed) {
            EXPECT_EQ(s.inst.out.text.find("not available in this build"), std::string::npos) << s.inst.out.text;
        }
    }
}

/* An evaluation that reaches maxfevals on a trial point still evaluates the
 * whole model: the point the run returns has the objective its functions
 * give, linear structure included. */
TEST(BarrierAlg, EvaluationLimitOnATrialKeepsWholeValues)
{
    for (int limit = 2; limit <= 12; ++limit) {
        SCOPED_TRACE(limit);
        Solved s(hs71WithoutLinearTerm(), {{"maxfevals", std::to_string(limit).c_str()}, {"outlev", "0"}});
        ASSERT_EQ(ZV_add_obj_linear_term(s.inst.ctx, 2, 1.0), 0);
        s.solve();
        ASSERT_TRUE(s.rc == -402 || s.rc == -412 || s.rc == 0) << s.rc;
        const double f = s.inst.problem.f(s.x.data()) + s.x[2];
        EXPECT_NEAR(s.obj, f, 1e-9 * std::fabs(f));
    }
}

/* The log shows iterations 0, 10, 20 and the last one at output level 2,
 * every iteration at level 3; the new-point routine sees every accepted
 * iterate once and never the start point. */
TEST(BarrierAlg, IterationLogAndNewPoints)
{
    for (const char *level : {"2", "3"}) {
        SCOPED_TRACE(level);
        Solved s(rosenbrock(), {{"outlev", level}});
        int points = 0;
        ASSERT_EQ(ZV_set_newpt_callback(s.inst.ctx, countPoints, &points), 0);
        ASSERT_EQ(s.solve(), 0) << s.inst.out.text;
        EXPECT_NEAR(s.obj, 0.0, 1e-8);
        ASSERT_GT(s.iterations, 20);
        EXPECT_EQ(points, s.iterations);
        const std::vector<int> lines = loggedIterations(s.inst.out.text);
        std::vector<int> expected{0};
        for (int k = 1; k <= s.iterations; ++k)
            if (std::string(level) == "3" || k % 10 == 0 || k == s.iterations) expected.push_back(k);
        EXPECT_EQ(lines, expected) << s.inst.out.text;
    }
}

/* Negative curvature at the start: the direct step perturbs the Hessian
 * until the inertia is right, converges, and the run's profile counts the
 * refactorisations. */
TEST(BarrierAlg, NonconvexStartIsCorrectedByHessianPerturbation)
{
    const TempDir dir;
    Solved s(doubleWell(), {{"debug", "1"}, {"outdir", dir.path().c_str()}});
    ASSERT_EQ(s.solve(), 0) << s.inst.out.text;
    EXPECT_NEAR(s.obj, -0.25, 1e-8);
    EXPECT_NEAR(std::fabs(s.x[0]), 1.0, 1e-6);
    const std::string profile = readFile(dir.file("zdbg_profileIP.log"));
    const size_t at = profile.find("# Hessian Perturbations (barrier) ......");
    ASSERT_NE(at, std::string::npos) << profile;
    EXPECT_GT(std::atoi(profile.c_str() + at + 40), 0) << profile.substr(at, 60);
}

/* With no refactorisation allowed (bar_maxrefactor 0), HS29's negative
 * curvature at the start makes the direct step give up on its inertia; the
 * CG step takes over for those iterations (the CGits column of the log, the
 * run's CG iteration count, the direct-step debug file) and the run still
 * reaches the published optimum -16 sqrt(2) at (4, 2 sqrt(2), 2). The CG
 * column adds up to the run's count at both output levels: at level 2,
 * which prints every tenth iteration, a line counts the CG iterations of
 * the iterations since the line before. */
TEST(BarrierAlg, DirectStepFallsBackToCgStepsAndConverges)
{
    for (const char *level : {"3", "2"}) {
        SCOPED_TRACE(level);
        const TempDir dir;
        Solved s(hs29(), {{"bar_maxrefactor", "0"}, {"outlev", level}, {"debug", "1"}, {"outdir", dir.path().c_str()}});
        ASSERT_EQ(s.solve(), 0) << s.inst.out.text;
        EXPECT_NEAR(s.obj, -16.0 * std::sqrt(2.0), 1e-6 * 16.0 * std::sqrt(2.0));
        EXPECT_NEAR(s.x[0], 4.0, 1e-5);
        EXPECT_NEAR(std::fabs(s.x[1]), 2.0 * std::sqrt(2.0), 1e-5);
        EXPECT_NEAR(std::fabs(s.x[2]), 2.0, 1e-5);

        int cgIters = 0;
        ASSERT_EQ(ZV_get_number_cg_iters(s.inst.ctx, &cgIters), 0);
        EXPECT_GT(cgIters, 0);
        /* Iterations whose log line has CG iterations in its last column,
         * and the column's sum. */
        int cgLines = 0, cgSum = 0;
        const std::string &text = s.inst.out.text;
        const size_t start = text.find("-------  -------\n");
        ASSERT_NE(start, std::string::npos) << text;
        for (size_t at = text.find('\n', start) + 1; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            if (line.size() < 20) break;
            const size_t last = line.find_last_of(' ');
            const int cg = std::atoi(line.c_str() + last + 1);
            if (cg > 0) ++cgLines;
            if (line.size() > 60) cgSum += cg;
            at = end + 1;
        }
        EXPECT_GT(cgLines, 0) << text;
        EXPECT_EQ(cgSum, cgIters) << text;
        if (std::string(level) == "3") {
            /* The direct step's own record says why it was not taken. */
            EXPECT_NE(readFile(dir.file("zdbg_directIP.log")).find("REJ_INERT"), std::string::npos);
        }
    }
}

/* Out of memory at every allocation of a small solve: -503 each time with
 * its message, the instance unlocked, and usable again unless the failure
 * hit a stage of the model's preparation that marks it dead; nothing leaks
 * (sanitizer build). */
TEST(BarrierAlg, OutOfMemoryAnywhereInASolve)
{
    int failures = 0, dead = 0;
    int64_t k = 0;
    for (; k < 20000; ++k) {
        Solved s(bartest::hs71(), {});
        zlvTestFailAllocationAfter(k);
        const int rc = ZV_solve(s.inst.ctx);
        zlvTestFailAllocationAfter(-1);
        if (rc == 0) break;
        ++failures;
        ASSERT_EQ(rc, -503) << "allocation " << k << "\n" << s.inst.out.text;
        EXPECT_NE(s.inst.out.text.find("ERROR: Not enough memory."), std::string::npos);
        ASSERT_EQ(pthread_mutex_trylock(&s.inst.ctx->mutex), 0) << "allocation " << k;
        pthread_mutex_unlock(&s.inst.ctx->mutex);
        if (s.inst.ctx->dead) {
            ++dead;
            continue;
        }
        EXPECT_EQ(s.solve(), 0) << "allocation " << k << "\n" << s.inst.out.text;
        EXPECT_NEAR(s.obj, 17.0140173, 1e-6);
    }
    EXPECT_LT(k, 20000);
    EXPECT_GT(failures - dead, 100);
    printf("out of memory at %d allocation points, %d of them left the instance dead; allocation %lld succeeds\n",
           failures, dead, static_cast<long long>(k));
}

} // namespace
