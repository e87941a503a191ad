/* sqpAlgSuiteTest.cpp -- the SQP variant of the active-set method
 * (algorithm 4: inequality-constrained QP steps solved by a child
 * instance) on the Hock-Schittkowski collection, each run held to the
 * published optimum.
 *
 * The listed gaps end as the list says, so that the list shrinks rather
 * than hides a new failure. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "problemSet.h"
#include "suiteRun.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

enum class Gap {
    /* Ends optimal (0) at another KKT point of the problem: HS2 and HS16
     * at the other local minimisers the active-set method also finds
     * (4.941229, 23.144661); HS37 at a stationary point where a factor of
     * the product x1 x2 x3 is zero (objective 0), where the first QP step,
     * taken on a nonconvex QP without a trust region, sends it. */
    OtherKktPoint,
    /* No KKT point at the optimum (HS13): ends near it. */
    NoKktPoint,
};

struct KnownGap {
    const char *problem;
    Gap gap;
    double value; /* OtherKktPoint: the objective */
};

const KnownGap kGaps[] = {
    {"hs002", Gap::OtherKktPoint, 4.941229351},
    {"hs013", Gap::NoKktPoint, 0},
    {"hs016", Gap::OtherKktPoint, 23.14466094},
    {"hs037", Gap::OtherKktPoint, 0.0},
};

const KnownGap *knownGap(const std::string &problem)
{
    for (const KnownGap &g : kGaps)
        if (problem == g.problem) return &g;
    return nullptr;
}

TEST(SqpHockSchittkowski, PublishedOptimum)
{
    int solved = 0, gaps = 0;
    for (const Problem &p : hockSchittkowski()) {
        SCOPED_TRACE(p.name);
        SuiteRun run;
        ASSERT_EQ(buildZv(run.ctx, p), 0);
        run.solve("sqp", {{"hessopt", "1"}});
        const KnownGap *gap = knownGap(p.name);
        if (gap == nullptr) {
            expectPublishedOptimum(run, p.fstar);
            ++solved;
            continue;
        }
        ++gaps;
        switch (gap->gap) {
        case Gap::OtherKktPoint:
            expectOptimumAt(run, gap->value);
            break;
        case Gap::NoKktPoint:
            EXPECT_LT(std::fabs(run.obj - p.fstar), 2e-2) << run.obj;
            break;
        }
    }
    printf("sqp: %d problems at the published optimum, %d listed gaps\n", solved, gaps);
}

} // namespace
