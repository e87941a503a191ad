/* crossoverTest.cpp -- crossover after the interior-point method
 * (bar_maxcrossit): on Hock-Schittkowski problems with inequality rows
 * and bounds, the run says it starts crossover, hands back the point the
 * interior point found (to its accuracy) at the published optimum, and an
 * exact active set: every multiplier of a constraint or bound that is not
 * at its bound is zero, read from the returned point and multipliers. A
 * crossover of one iteration that cannot get there hands back the interior
 * point's solution and code unchanged. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "problemSet.h"
#include "suiteRun.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

struct Solution {
    int rc = 0;
    std::string text;
    std::vector<double> x, lambda, c;
    double obj = NAN;
};

Solution solveDirect(const Problem &p, int crossIters)
{
    SuiteRun run;
    EXPECT_EQ(buildZv(run.ctx, p), 0);
    run.solve("direct", {{"bar_maxcrossit", std::to_string(crossIters)}, {"outlev", "2"}});
    Solution s;
    s.rc = run.rc;
    s.text = run.out.text;
    s.obj = run.obj;
    s.x.resize(static_cast<size_t>(p.n));
    s.lambda.resize(static_cast<size_t>(p.n + p.m));
    s.c.resize(static_cast<size_t>(std::max(p.m, 1)));
    int status = 0;
    double obj = 0;
    EXPECT_EQ(ZV_get_solution(run.ctx, &status, &obj, s.x.data(), s.lambda.data()), 0);
    if (p.m > 0) {
        EXPECT_EQ(ZV_get_con_values_all(run.ctx, s.c.data()), 0);
    }
    return s;
}

/* Away from both bounds by more than tol (relative to the bound). */
bool offBounds(double v, double lo, double up, double tol)
{
    const bool offLo = lo <= -1e20 || v - lo > tol * std::max(1.0, std::fabs(lo));
    const bool offUp = up >= 1e20 || up - v > tol * std::max(1.0, std::fabs(up));
    return offLo && offUp;
}

} // namespace

TEST(Crossover, ExactActiveSetAtTheInteriorPointsSolution)
{
    /* Inequality rows (HS43, HS71, HS100, HS106, HS113), bounds with a
     * linear row (HS21, HS35, HS76), equality rows and bounds (HS71,
     * HS118), and a degenerate optimum (HS44). */
    const char *names[] = {"hs021", "hs035", "hs043", "hs044", "hs071", "hs076", "hs100", "hs106", "hs113",
                           "hs118"};
    for (const char *name : names) {
        for (int crossIters : {1, 5}) {
            SCOPED_TRACE(std::string(name) + " bar_maxcrossit " + std::to_string(crossIters));
            Problem p;
            ASSERT_TRUE(findProblem(name, &p));
            const Solution ip = solveDirect(p, 0);
            const Solution cross = solveDirect(p, crossIters);
            ASSERT_EQ(ip.rc, 0);
            EXPECT_EQ(cross.rc, 0) << cross.text;
            EXPECT_EQ(ip.text.find("Starting crossover mode..."), std::string::npos);
            EXPECT_NE(cross.text.find("Starting crossover mode...\n"), std::string::npos);
            EXPECT_TRUE(agreesWith(cross.obj, p.fstar, 1e-6)) << cross.obj << " vs " << p.fstar;
            double dx = 0.0;
            for (int j = 0; j < p.n; ++j)
                dx = std::max(dx, std::fabs(cross.x[static_cast<size_t>(j)] - ip.x[static_cast<size_t>(j)]) /
                                      std::max(1.0, std::fabs(ip.x[static_cast<size_t>(j)])));
            EXPECT_LT(dx, 1e-5);
            /* Multipliers that are not zero off the active set. */
            int zeroRows = 0, zeroBounds = 0, inexact = 0;
            for (int i = 0; i < p.m; ++i)
                if (offBounds(cross.c[static_cast<size_t>(i)], p.cLo[static_cast<size_t>(i)],
                              p.cUp[static_cast<size_t>(i)], 1e-7)) {
                    inexact += cross.lambda[static_cast<size_t>(i)] != 0.0;
                    ++zeroRows;
                }
            for (int j = 0; j < p.n; ++j)
                if (offBounds(cross.x[static_cast<size_t>(j)], p.xLo[static_cast<size_t>(j)],
                              p.xUp[static_cast<size_t>(j)], 1e-7)) {
                    inexact += cross.lambda[static_cast<size_t>(p.m + j)] != 0.0;
                    ++zeroBounds;
                }
            /* A single crossover iteration may not reach the exact active
             * set; crossover then hands back the interior point's own
             * solution and code, never a worse point. */
            const bool fellBack = cross.x == ip.x && cross.lambda == ip.lambda && cross.rc == ip.rc;
            if (crossIters > 1 || !fellBack) {
                EXPECT_EQ(inexact, 0);
            }
            printf("%s crossit %d: obj %.12g, |dx| %.2e, %d rows and %d bounds off their bounds%s\n", name,
                   crossIters, cross.obj, dx, zeroRows, zeroBounds,
                   inexact > 0 ? ", the interior point's solution handed back" : "");
        }
    }
}
