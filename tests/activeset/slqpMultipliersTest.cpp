/*
 * slqpMultipliersTest.cpp -- least-squares multipliers through the AUG
 * solve against the normal equations, the sign clipping table, and the
 * export and import tables between the row layout and the internal layout
 * (with the penalty rules of violated rows and the bound-class rules of
 * the LP duals), including the range-constraint round trip.
 */
#include <gtest/gtest.h>

#include <string>

#include "activeset/slqpMultipliers.h"
#include "slqpHandSystem.h"
#include "state/slqpState.h"

using namespace slqphand;

TEST(ActiveSetMultipliers, LeastSquaresMatchTheNormalEquations)
{
    /* Two working rows on three variables: mu = (W W^T)^-1 W g = (1, 1). */
    HandSystem h(3, 1, {{1, 2, 0}, {0, 1, -1}, {1, 0, 1}}, {0, 0, 0}, {0, 0, 0}, {-kInf, -kInf, -1},
                 {kInf, kInf, 1});
    h.setWorkingSet({0, 1}, {});
    h.modelGrad = {1, 3, -1};
    h.factorAug();
    int32_t index = -1;
    double largest = 0.0;
    ASSERT_EQ(h.guarded([&] {
                  largest = slqpLsqMultipliers(h.ctx, 1e-6, &index);
                  return 0;
              }),
              0);
    const Vec mu = leastSquaresRows(h.workingMatrix(), h.modelGrad);
    ASSERT_EQ(mu.size(), 2u);
    EXPECT_NEAR(mu[0], 1.0, 1e-14);
    EXPECT_NEAR(mu[1], 1.0, 1e-14);
    EXPECT_NEAR(h.lambda[0], 1.0, 1e-12);
    EXPECT_NEAR(h.lambda[1], 1.0, 1e-12);
    for (size_t k = 2; k < h.lambda.size(); ++k) EXPECT_EQ(h.lambda[k], 0.0);
    EXPECT_NEAR(largest, 1.0, 1e-12);
    EXPECT_EQ(h.ctx->slqp.slqpMultNorm, largest);
    EXPECT_LE(index, 1);

    /* With a bound added the system is square: W^T mu = g exactly. */
    h.setWorkingSet({0, 2}, {0, 0, 1});
    h.modelGrad = {2, 1, -2}; /* W^T (0.5, 1.5, 3.5) */
    h.factorAug();
    ASSERT_EQ(h.guarded([&] { return static_cast<int>(slqpLsqMultipliers(h.ctx, 1e-6, &index)); }), 3);
    const Vec exact = leastSquaresRows(h.workingMatrix(), h.modelGrad);
    EXPECT_NEAR(exact[2], 3.5, 1e-12);
    EXPECT_NEAR(h.lambda[0], exact[0], 1e-12);
    EXPECT_NEAR(h.lambda[2], exact[1], 1e-12);
    EXPECT_NEAR(h.lambda[3 + 2], exact[2], 1e-12);
    EXPECT_EQ(index, 3 + 2); /* the bound multiplier 3.5 is the largest */
}

TEST(ActiveSetMultipliers, SignClipping)
{
    struct Case {
        const char *what;
        int32_t numEq;   /* the row is an equality row (1) or an inequality row (0) */
        bool useRow;     /* the row is in the working set; else the bound of x0 */
        int32_t bound;   /* working-set entry of x0's bound */
        double g0;       /* model gradient of x0 */
        double expected; /* the multiplier kept */
    };
    const double tol = 1e-6;
    const Case cases[] = {
        {"inequality row at -tol/2 keeps it", 0, true, 0, -0.5 * tol, -0.5 * tol},
        {"inequality row at -2 tol is clipped", 0, true, 0, -2 * tol, 0.0},
        {"equality row keeps any sign", 1, true, 0, -5.0, -5.0},
        {"lower bound at -2 tol is clipped", 0, false, -1, -2 * tol, 0.0},
        {"fixed variable keeps a negative multiplier", 0, false, -2, -3.0, -3.0},
        {"upper bound: the -1 row turns the sign", 0, false, 1, -3.0, 3.0},
        {"upper bound pulling the wrong way is clipped", 0, false, 1, 3.0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem h(2, c.numEq, {{1, 0}}, {0}, {0, 0}, {-1, -kInf}, {c.bound == -2 ? -1.0 : 1.0, kInf});
        h.setWorkingSet(c.useRow ? Ints{0} : Ints{}, c.useRow ? Ints{} : Ints{c.bound, 0});
        h.modelGrad = {c.g0, 0};
        h.factorAug();
        ASSERT_EQ(h.guarded([&] {
                      slqpLsqMultipliers(h.ctx, tol, nullptr);
                      return 0;
                  }),
                  0);
        const double got = c.useRow ? h.lambda[0] : h.lambda[1];
        EXPECT_NEAR(got, c.expected, 1e-15);
    }

    /* An empty working set: every multiplier 0. */
    HandSystem h(2, 0, {{1, 0}}, {0}, {0, 0}, {-1, -kInf}, {1, kInf});
    h.setWorkingSet({}, {});
    h.modelGrad = {4, 5};
    h.lambda = {7, 7, 7};
    h.ctx->slqp.slqpLambda = h.lambda.data();
    h.factorAug();
    EXPECT_EQ(h.guarded([&] { return static_cast<int>(slqpLsqMultipliers(h.ctx, tol, nullptr)); }), 0);
    EXPECT_EQ(h.lambda, (Vec{0, 0, 0}));
    EXPECT_EQ(h.ctx->slqp.slqpMultNorm, 0.0);
}

namespace {

/* Five constraints: an equality (row 0), lower only (row 1), upper only
 * (row 2), a range (rows 3 and 4) and a free one (no row); five variables
 * with lower bounds (x0, x1), upper (x2, x3) and both (x4). */
struct Layout {
    HandSystem h{5, 1, Dense(5, Vec(5, 0.0)), Vec(5, 0.0), {0, 1, 0, 0, 0.2}, {0, 1, -kInf, -kInf, 0},
                 {kInf, 1, 0, 0, 1}};
    Ints conType = {4, 1, 2, 3, 0};
    Ints conRow = {1, 2, 3, 4, 0};
    Vec internal = Vec(10, 0.0), plain = Vec(10, 0.0), lp = Vec(10, 0.0);
    Layout()
    {
        h.ctx->pre_m = 5;
        h.ctx->conType = conType.data();
        h.ctx->slqp.slqpConRow = conRow.data();
    }
    void exportWith(const Vec &lambdaAS, const Ints &violated, const Ints &boundWork, const Vec &rowDuals,
                    const Vec &redCosts, int usePenalty, double nu = 10.0)
    {
        slqpExportMultipliers(h.ctx, h.x.data(), usePenalty, nu, lambdaAS.data(), violated.data(), boundWork.data(),
                              rowDuals.data(), redCosts.data(), internal.data(), plain.data(), lp.data());
    }
};

} // namespace

TEST(ActiveSetMultipliers, ExportTable)
{
    Layout l;
    const Vec lambdaAS = {0.5, 0.25, 0.75, 0.1, 0.4, /* bounds */ 2, 3, 4, 5, 6};
    const Vec duals = {1, -2, 3, 0.5, -0.5};
    const Vec red = {1, -1, 2, -2, 0.5};
    const Ints work = {-1, -2, 1, 2, 0};

    l.exportWith(lambdaAS, {0, 0, 0, 0, 0}, work, duals, red, 1);
    EXPECT_EQ(l.internal, (Vec{-0.5, -0.25, 0.75, 0.4 - 0.1, 0, -2, -3, 4, 5, 0}));
    EXPECT_EQ(l.plain, (Vec{-0.5, -0.25, 0.75, 0.4 - 0.1, 0, -2, -3, 4, 5, 0}));
    /* x4 is outside the working set with both bounds, nearer the lower:
     * min(0, -0.5). */
    EXPECT_EQ(l.lp, (Vec{-1, 0, 3, -0.5 - 0.5, 0, -1, 1, 0, 2, -0.5}));

    /* Violated rows take +-nu whatever their multipliers. */
    l.exportWith(lambdaAS, {1, 1, 1, 0, 1}, work, duals, red, 1);
    EXPECT_EQ(Vec(l.internal.begin(), l.internal.begin() + 5), (Vec{10, -10, 10, 10, 0}));
    EXPECT_EQ(Vec(l.plain.begin(), l.plain.begin() + 5), (Vec{-0.5, -0.25, 0.75, 0.4 - 0.1, 0}));
    l.exportWith(lambdaAS, {-1, 0, 0, 1, 1}, work, duals, red, 1);
    EXPECT_EQ(Vec(l.internal.begin(), l.internal.begin() + 5), (Vec{-10, -0.25, 0.75, -10, 0}));
    /* Without the penalty a violated row leaves 0. */
    l.exportWith(lambdaAS, {1, 1, 0, 0, 1}, work, duals, red, 0);
    EXPECT_EQ(Vec(l.internal.begin(), l.internal.begin() + 5), (Vec{0, 0, 0.75, 0, 0}));
}

TEST(ActiveSetMultipliers, LpDualsOfVariablesOutsideTheWorkingSet)
{
    /* free, lower only, upper only, both (near lower), both (near upper),
     * both (equidistant: the lower rule), fixed. */
    HandSystem h(7, 0, {}, {}, {0, 0, 0, 0.1, 0.9, 0.5, 2}, {-kInf, 0, -kInf, 0, 0, 0, 2},
                 {kInf, kInf, 0, 1, 1, 1, 2});
    h.ctx->pre_m = 0;
    const Vec lambdaAS(7, 0.0);
    const Ints violated, work(7, 0);
    Vec internal(7), plain(7), lp(7);
    for (double r : {-1.0, 1.0}) {
        SCOPED_TRACE(r);
        const Vec red(7, r);
        slqpExportMultipliers(h.ctx, h.x.data(), 1, 1.0, lambdaAS.data(), violated.data(), work.data(), nullptr,
                              red.data(), internal.data(), plain.data(), lp.data());
        const Vec expected = r < 0 ? Vec{0, 0, 1, 0, 1, 0, 1} : Vec{0, -1, 0, -1, 0, -1, -1};
        EXPECT_EQ(lp, expected);
        EXPECT_EQ(internal, Vec(7, 0.0));
    }
}

TEST(ActiveSetMultipliers, ImportThenExportRoundTrip)
{
    Layout l;
    l.h.ctx->debug = 1;
    const Vec given = {-0.5, -0.25, 0.75, 0.3, 9.0};
    Vec lambdaAS(10, 0.0);
    slqpImportMultipliers(l.h.ctx, given.data(), lambdaAS.data());
    EXPECT_EQ(Vec(lambdaAS.begin(), lambdaAS.begin() + 5), (Vec{0.5, 0.25, 0.75, -0.15, 0.15}));
    EXPECT_NE(l.h.out.text.find("Bad value for kc->conType[4]=0\n"), std::string::npos);

    const Vec zeros(5, 0.0);
    l.exportWith(lambdaAS, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, zeros, zeros, 1);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(l.internal[static_cast<size_t>(i)], given[static_cast<size_t>(i)]);
    EXPECT_EQ(l.internal[4], 0.0); /* a free constraint has no multiplier */
    EXPECT_NE(l.h.out.text.find("Bad value for conType\n"), std::string::npos);
}
