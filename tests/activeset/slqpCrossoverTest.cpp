/*
 * slqpCrossoverTest.cpp -- the crossover start on hand-made interior-point
 * solutions: which rows and bounds enter the first working set (a table of
 * slacks and multipliers around the 1e-4 and 1e-3 thresholds, a range
 * constraint examined on its tighter side, a fixed variable, a full
 * working set), and the first radius with its clamp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "activeset/slqpCrossover.h"
#include "context/zlvMemory.h"
#include "slqpHandSystem.h"

using namespace slqphand;

namespace {

/* A hand system with the constraint view crossover reads: the constraint
 * types (4 equality, 1 or 2 one-sided, 3 range), their first rows, and the
 * interior-point multipliers (constraints, then bounds). */
struct Crossover {
    HandSystem h;
    Ints types, firstRow;
    Vec mult;
    Crossover(int32_t n, int32_t mE, const Dense &rows, const Vec &c, const Vec &x, const Vec &lo, const Vec &up,
              const Ints &conTypes, const Vec &lambda)
        : h(n, mE, rows, c, x, lo, up), types(conTypes), mult(lambda)
    {
        int32_t r = 1;
        for (int32_t t : types) {
            firstRow.push_back(r);
            r += t == 3 ? 2 : 1;
        }
        ZLV_context *ctx = h.ctx;
        ctx->pre_m = static_cast<int32_t>(types.size());
        ctx->conType = types.data();
        ctx->slqp.slqpConRow = firstRow.data();
        ctx->pre_lambda = mult.data();
    }
    ~Crossover()
    {
        freeDoubleArray(&h.ctx->slqp.slqpRowNorms);
        h.ctx->slqp.slqpConRow = nullptr;
    }
    double run(double stepNorm = 0.0)
    {
        h.ctx->slqp.slqpStepNorm = stepNorm;
        double radius = 0.0;
        EXPECT_EQ(h.guarded([&] { return slqpGuessCrossoverStart(h.ctx, &radius); }), 1);
        return radius;
    }
    int32_t count() const { return h.ctx->slqp.slqpNumWorking; }
};

/* Four variables (lower-bounded, boxed, free, fixed); an equality row, a
 * lower-bounded row and a range constraint (rows 2 and 3). */
Crossover fourByThree(double slack1, double lambda1, double lower2, double upper2, double lambda2)
{
    const Dense J = {{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {-1, 0, 0, -1}};
    return Crossover(4, 1, J, {0.0, slack1, lower2, upper2}, {5.0, 0.0, 0.3, 2.0}, {0.0, -1.0, -kInf, 2.0},
                     {kInf, 1.0, kInf, 2.0}, {4, 1, 3}, {0.7, lambda1, lambda2, 0, 0, 0, 0});
}

} // namespace

TEST(CrossoverStart, WorkingSetFromSlacksAndMultipliers)
{
    struct Case {
        const char *what;
        double slack1, lambda1, lower2, upper2, lambda2;
        Ints workRows, bounds;
        double radius;
    };
    /* Row norms are 2 each; outside rows give 0.9 slack / 2, the boxed x1
     * gives 0.9 and the lower-bounded x0 4.5. */
    const Case cases[] = {
        {"small slack, multiplier above 1e-3: in", 2e-4, 0.002, 0.5, 0.5, 0.0, {1, 2, 0, 0}, {0, 0, 0, -1}, 0.225},
        {"small slack, multiplier below 1e-3: out", 2e-4, 0.0005, 0.5, 0.5, 0.0, {1, 0, 0, 0}, {0, 0, 0, -1},
         0.9 * 2e-4 / 2},
        {"range with equal slacks: the lower side", 2e-4, 0.0005, 0.5, 0.5, 0.01, {1, 0, 2, 0}, {0, 0, 0, -1},
         0.9 * 2e-4 / 2},
        {"range tighter above: the upper side", 1.0, 0.0, 0.6, 0.4, 0.01, {1, 0, 0, 2}, {0, 0, 0, -1}, 0.27},
        {"range slack below 1e-4: in whatever its multiplier", 1.0, 0.0, 5e-5, 3.0, 0.0, {1, 0, 2, 0},
         {0, 0, 0, -1}, 0.45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Crossover x = fourByThree(c.slack1, c.lambda1, c.lower2, c.upper2, c.lambda2);
        const double radius = x.run();
        for (int r = 0; r < 4; ++r) EXPECT_EQ(x.h.workRows[static_cast<size_t>(r)], c.workRows[static_cast<size_t>(r)]);
        EXPECT_EQ(x.h.boundWork, c.bounds);
        const ZLV_slqp_state &s = x.h.ctx->slqp;
        int32_t rowsIn = 0;
        for (int r = 1; r < 4; ++r) rowsIn += c.workRows[static_cast<size_t>(r)] != 0;
        EXPECT_EQ(s.slqpNumWorkingEq, 1);
        EXPECT_EQ(s.slqpNumWorkingIneq, rowsIn);
        EXPECT_EQ(s.slqpNumWorkingBnds, 1);
        EXPECT_EQ(s.slqpNumWorking, 2 + rowsIn);
        EXPECT_NEAR(radius, c.radius, 1e-15 + 1e-12 * c.radius);
        EXPECT_DOUBLE_EQ(s.slqpRowNorms[2], 2.0);
    }
}

TEST(CrossoverStart, BoundsByClass)
{
    /* No rows: each variable by its class, distance and multiplier. */
    struct Case {
        double x, lo, up, lambda;
        int32_t mark;
    };
    const Case cases[] = {
        {0.5, 0.0, kInf, 0.0, 0},      {5e-5, 0.0, kInf, 0.0, -1},   {0.5, 0.0, kInf, 0.01, -1},
        {0.5, -kInf, 1.0, 0.0, 0},     {0.99995, -kInf, 1.0, 0.0, 1}, {0.5, 0.0, 1.0, 0.0, 0},
        {0.4, 0.0, 1.0, 0.01, -1},     {0.6, 0.0, 1.0, 0.01, 1},      {0.5, 0.0, 1.0, 0.01, -1},
        {3.0, 3.0, 3.0, 0.0, -1},      {7.0, -kInf, kInf, 5.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " in [" + std::to_string(c.lo) + ", " + std::to_string(c.up) +
                     "], lambda " + std::to_string(c.lambda));
        Crossover x(1, 0, {}, {}, {c.x}, {c.lo}, {c.up}, {}, {c.lambda});
        x.run();
        EXPECT_EQ(x.h.boundWork[0], c.mark);
        EXPECT_EQ(x.count(), c.mark != 0 ? 1 : 0);
    }
}

TEST(CrossoverStart, FullWorkingSetStopsTheExamination)
{
    /* Two variables, three equality rows and a tight inequality: only the
     * first two equalities enter; the rest, and the bounds at their
     * limits, are not examined. */
    const Dense J = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    Crossover x(2, 3, J, {0, 0, 0, 0.0}, {0.0, 1.0}, {0.0, 1.0}, {1.0, 1.0}, {4, 4, 4, 1}, {1, 1, 1, 5, 9, 9});
    const double radius = x.run();
    EXPECT_EQ(x.h.workRows, (Ints{1, 2, 0, 0, 0}));
    EXPECT_EQ(x.h.boundWork, (Ints{0, 0}));
    EXPECT_EQ(x.count(), 2);
    /* Outside: the third equality and the inequality with slack 0, and x1
     * (fixed: no distance): the distance is 0, clamped to 1e-10. */
    EXPECT_DOUBLE_EQ(radius, 1e-10);
    EXPECT_DOUBLE_EQ(x.run(1e-9), 1.2e-9);
}

TEST(CrossoverStart, RadiusClampAndRowsWithoutEntries)
{
    /* One variable: the equality fills the working set; with nothing else
     * outside but a fixed bound the radius is the upper clamp. */
    {
        Crossover x(1, 1, {{2.0}}, {0.0}, {3.0}, {3.0}, {3.0}, {4}, {0.5, 0.0});
        EXPECT_DOUBLE_EQ(x.run(), 1e12);
        EXPECT_DOUBLE_EQ(x.run(1e13), 1.2e13);
    }
    /* A row outside the working set without Jacobian entries (the working
     * set was full before it was examined) cannot be reached by a step: it
     * leaves the radius finite rather than slack / 0. */
    {
        Crossover x(1, 1, {{2.0}, {0.0}}, {0.0, 0.0}, {3.0}, {-kInf}, {kInf}, {4, 1}, {0.5, 0.0, 0.0});
        const double radius = x.run();
        EXPECT_TRUE(std::isfinite(radius));
        EXPECT_DOUBLE_EQ(radius, 1e12);
    }
}
