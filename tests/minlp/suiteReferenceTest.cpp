/*
 * suiteReferenceTest.cpp -- the reference optima of the mixed-integer suite
 * (tests/support/minlpSuite.h): each is found by enumerating the integer
 * assignments, so the suite's own plumbing (model building, the callback of
 * the exp terms) must agree with plain evaluation before the tree methods
 * are compared with it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "minlpSuite.h"

namespace {

/* Every continuous solve of the enumeration ends cleanly, the feasible
 * models have a best point that meets every row and bound, and the
 * objective reported by the solver is the plain evaluation at that point. */
TEST(MinlpSuite, ReferenceByEnumeration)
{
    for (const minlpsuite::Model &p : minlpsuite::suite()) {
        SCOPED_TRACE(p.name);
        const minlpsuite::Reference ref = minlpsuite::referenceOptimum(p);
        EXPECT_EQ(ref.failures, 0);
        EXPECT_GT(ref.assignments, 1);
        EXPECT_EQ(ref.feasible, !p.infeasible);
        if (!ref.feasible) continue;
        EXPECT_LE(minlpsuite::maxViolation(p, ref.x.data()), 1e-5);
        std::vector<double> c(static_cast<size_t>(p.m()));
        double obj = 0.0;
        minlpsuite::evaluate(p, ref.x.data(), &obj, c.data());
        EXPECT_NEAR(obj, ref.obj, 1e-6 * (1.0 + std::fabs(obj)));
        for (int j = 0; j < p.n; ++j)
            if (p.xType[j] != 0) {
                EXPECT_EQ(ref.x[j], std::round(ref.x[j]));
            }
        printf("%-18s ref %.8f (%d assignments)\n", p.name.c_str(), ref.obj, ref.assignments);
    }
}

} // namespace
