/*
 * slqpWorkingSetTest.cpp -- the working set read from LP statuses on a
 * hand-made LP of four variables (bounded below, free, boxed, fixed) and
 * three rows (one equality, two inequalities, all with elastic columns):
 * a table of status patterns with the working set, counts and matrix
 * each gives (worked by hand); the crossover start that keeps its guess;
 * the violated set and its change count; the starting basis of crossover.
 */
#include <gtest/gtest.h>

#include <string>

#include "activeset/slqpWorkingSet.h"
#include "slqpHandSystem.h"
#include "state/slqpState.h"

using namespace slqphand;

namespace {

/* LP columns: x0..x3, then p (4) and q (5) of the equality row, then t of
 * the two inequality rows (6, 7); the row statuses follow at 8..10. */
constexpr int kP = 4, kQ = 5, kTa = 6, kTb = 7, kRow = 8;

struct Lp {
    HandSystem h{4, 1, {{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}}, {0.2, 0.1, 3.0}, {0.5, 0.0, 0.0, 2.0},
                 {0.0, -kInf, -5.0, 2.0}, {kInf, kInf, 5.0, 2.0}};
    Lp()
    {
        ZLV_slqp_state &s = h.ctx->slqp;
        s.slqpLpPenaltyMode = 1;
        s.slqpNumPenalizedEq = 1;
        s.slqpNumPenalizedIneq = 2;
        s.slqpNumLpCols = 8;
        s.slqpLpTrustRadius = 1.0;
        /* The LP step: x0 lands on its lower bound, x2 moves inside. */
        const Vec d = {-0.5, -0.2, 0.3, 0.0};
        std::copy(d.begin(), d.end(), h.lpX.begin());
        const Ints status = {0, 3, 3, 0, 0, 0, 0, 3, /* rows */ 0, 0, 3};
        std::copy(status.begin(), status.end(), h.basis.begin());
    }
    int32_t &status(int k) { return h.basis[static_cast<size_t>(k)]; }
    void run() { slqpWorkingSetFromLp(h.ctx); }
};

struct Case {
    const char *what;
    void (*change)(Lp &);
    Ints workRows, bounds, atRadius;
    int32_t changes, degenerate;
};

} // namespace

TEST(ActiveSetWorkingSet, StatusesToWorkingSet)
{
    const std::vector<Case> cases = {
        {"baseline", [](Lp &) {}, {1, 2, 0}, {-1, 0, 0, -2}, {0, 0, 0, 0}, 4, 0},
        /* The LP relaxed the equality row: its p column is basic. */
        {"elastic column basic", [](Lp &l) { l.status(kP) = 3; }, {0, 1, 0}, {-1, 0, 0, -2}, {0, 0, 0, 0}, 3, 0},
        /* Nonbasic at its upper bound is not "at its bound" for a >= row. */
        {"inequality row at upper", [](Lp &l) { l.status(kRow + 1) = 1; }, {1, 0, 0}, {-1, 0, 0, -2},
         {0, 0, 0, 0}, 3, 0},
        /* x2 ends on the trust box, far from its own bounds. */
        {"step column on the trust box",
         [](Lp &l) {
             l.h.lpX[2] = 1.0;
             l.status(2) = 1;
         },
         {1, 2, 0}, {-1, 0, 0, -2}, {0, 0, 1, 0}, 4, 0},
        /* Every row is a candidate: the rows take three places, x0 the
         * last, and the fixed variable finds no room. */
        {"more candidates than n",
         [](Lp &l) {
             l.status(kTb) = 0;
             l.status(kRow + 2) = 0;
         },
         {1, 2, 3}, {-1, 0, 0, 0}, {0, 0, 0, -1}, 4, 1},
        /* The QP path takes rows by their linearised values: only the
         * equality row has r = 0 (c changed to 0.7). */
        {"IQP path",
         [](Lp &l) {
             l.h.ctx->slqp.slqpIqpStep = 1;
             l.h.c[0] = 0.7;
         },
         {1, 0, 0}, {-1, 0, 0, -2}, {0, 0, 0, 0}, 3, 0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Lp lp;
        t.change(lp);
        lp.run();
        const ZLV_slqp_state &s = lp.h.ctx->slqp;
        EXPECT_EQ(Ints(lp.h.workRows.begin(), lp.h.workRows.begin() + 3), t.workRows);
        EXPECT_EQ(lp.h.boundWork, t.bounds);
        EXPECT_EQ(lp.h.atRadius, t.atRadius);
        EXPECT_EQ(s.slqpWorkSetChanges, t.changes);
        EXPECT_EQ(s.slqpNumDegenerate, t.degenerate);
        int32_t p = 0, q = 0, b = 0;
        for (int i = 0; i < 3; ++i)
            if (t.workRows[static_cast<size_t>(i)] != 0) (i == 0 ? p : q)++;
        for (int32_t e : t.bounds) b += e != 0;
        EXPECT_EQ(s.slqpNumWorkingEq, p);
        EXPECT_EQ(s.slqpNumWorkingIneq, q);
        EXPECT_EQ(s.slqpNumWorkingBnds, b);
        EXPECT_EQ(s.slqpNumWorking, p + q + b);
        EXPECT_LE(s.slqpNumWorking, 4);

        /* The matrix: the working rows of J in working order, then +1 for
         * each lower bound (the fixed one included) in variable order. */
        Dense expected;
        for (int pos = 1; pos <= p + q; ++pos)
            for (int i = 0; i < 3; ++i)
                if (t.workRows[static_cast<size_t>(i)] == pos) expected.push_back(lp.h.J[static_cast<size_t>(i)]);
        for (int j = 0; j < 4; ++j)
            if (t.bounds[static_cast<size_t>(j)] != 0) {
                Vec row(4, 0.0);
                row[static_cast<size_t>(j)] = t.bounds[static_cast<size_t>(j)] < 0 ? 1.0 : -1.0;
                expected.push_back(row);
            }
        EXPECT_EQ(lp.h.workingMatrix(), expected);
    }
}

TEST(ActiveSetWorkingSet, RowActivityAndRepeatedUpdate)
{
    Lp lp;
    lp.run();
    /* r = c + J d: 0.2 - 0.7, 0.1 + 0.1, 3.0 - 0.5. */
    EXPECT_NEAR(lp.h.rowActivity[0], -0.5, 1e-15);
    EXPECT_NEAR(lp.h.rowActivity[1], 0.2, 1e-15);
    EXPECT_NEAR(lp.h.rowActivity[2], 2.5, 1e-15);
    /* The same LP again changes nothing. */
    lp.run();
    EXPECT_EQ(lp.h.ctx->slqp.slqpWorkSetChanges, 0);
    /* An upper bound entry of a boxed variable: x2 lands on 5 with status 1. */
    lp.h.lpX[2] = 5.0;
    lp.status(2) = 1;
    lp.run();
    EXPECT_EQ(lp.h.boundWork, (Ints{-1, 0, 1, 0}));
    EXPECT_EQ(lp.h.ctx->slqp.slqpWorkSetChanges, 2); /* x2 in, the fixed x3 out for lack of room */
    const Dense W = lp.h.workingMatrix();
    EXPECT_EQ(W.back(), (Vec{0, 0, -1, 0}));
}

TEST(ActiveSetWorkingSet, CrossoverStartKeepsTheGuess)
{
    Lp lp;
    ZLV_slqp_state &s = lp.h.ctx->slqp;
    lp.h.ctx->crossoverActive = 1;
    s.slqpSkipLp = 1;
    lp.h.setWorkingSet({2}, {0, 0, 1, 0});
    s.slqpWorkJacNnz = 0;
    lp.run();
    EXPECT_EQ(lp.h.workRows[2], 1);
    EXPECT_EQ(lp.h.boundWork, (Ints{0, 0, 1, 0}));
    EXPECT_EQ(s.slqpNumWorking, 2);
    EXPECT_EQ(lp.h.workingMatrix(), (Dense{{1, 0, 0, 1}, {0, 0, -1, 0}}));
    /* After the first crossover iteration the LP decides again. */
    s.crossoverIters = 1;
    lp.run();
    EXPECT_EQ(lp.h.workRows[0], 1);
}

TEST(ActiveSetWorkingSet, ViolatedSetAndItsChanges)
{
    Lp lp;
    const double tol = 1e-8;
    Ints work = {0, 0, 1}, violated(3, 9);
    const Vec v = {-0.3, -2e-8, -5.0};
    slqpComputeViolatedSet(1, 2, work.data(), violated.data(), v.data(), tol);
    EXPECT_EQ(violated, (Ints{-1, 1, 0}));
    const Vec small = {5e-9, -5e-9, -1.0};
    slqpComputeViolatedSet(1, 2, work.data(), violated.data(), small.data(), tol);
    EXPECT_EQ(violated, (Ints{0, 0, 0}));

    /* Changes are counted over the rows outside the working set. */
    std::copy(work.begin(), work.end(), lp.h.workRows.begin());
    struct Change {
        Ints entries;
        Vec values;
        int count;
    };
    const Change changes[] = {
        {{0, 0, 0}, {0.1, -0.1, -9.0}, 2},    /* both free rows now violated; row 2 is working */
        {{-1, 1, 0}, {-0.1, -0.1, 0.0}, 0},   /* unchanged */
        {{-1, 1, 0}, {0.0, 0.0, 0.0}, 2},     /* both satisfied now */
        {{1, 0, 0}, {-1e-9, -1e-9, 0.0}, 1},  /* +1 with v <= tol */
        {{0, 0, 0}, {2e-8, -2e-8, 0.0}, 2},
    };
    for (const Change &c : changes)
        EXPECT_EQ(slqpCountViolatedChanges(lp.h.ctx, c.entries.data(), c.values.data()), c.count);
}

TEST(ActiveSetWorkingSet, CrossoverStartingBasis)
{
    Lp lp;
    ZLV_context *ctx = lp.h.ctx;
    ZLV_slqp_state &s = ctx->slqp;
    /* Without elastic columns: four LP columns, three rows. */
    s.slqpLpPenaltyMode = 0;
    s.slqpNumPenalizedEq = s.slqpNumPenalizedIneq = 0;
    s.slqpNumLpCols = 4;
    lp.h.setWorkingSet({}, {-1, 0, 0, 0});
    /* The internal problem without constraints: g_L = grad f + bound
     * multipliers = (0, -2, 1, 0). */
    Vec objGrad = {0.0, -2.0, 1.0, 0.0}, lambda(4, 0.0), colLo = {-1, -1, -0.25, -1}, colUp = {1, 1, 1, 1};
    ctx->pre_m = 0;
    ctx->pre_objGrad = objGrad.data();
    ctx->pre_lambda = lambda.data();
    s.slqpLpColLo = colLo.data();
    s.slqpLpColUp = colUp.data();
    slqpWarmStartBasis(ctx);
    /* Nonbasic so far: x0's bound and the equality row: a budget of two.
     * Keys: x1 1/2, x2 1/4: x2 first (to its lower limit), then x1 (upper). */
    EXPECT_EQ(Ints(lp.h.basis.begin(), lp.h.basis.begin() + 7), (Ints{0, 1, 0, 3, 0, 3, 3}));

    /* A working inequality row takes one unit of the budget: only x2. */
    lp.h.setWorkingSet({1}, {-1, 0, 0, 0});
    slqpWarmStartBasis(ctx);
    EXPECT_EQ(Ints(lp.h.basis.begin(), lp.h.basis.begin() + 7), (Ints{0, 3, 0, 3, 0, 0, 3}));

    /* An LP gets no extra statuses. */
    ctx->isLP = 1;
    lp.h.setWorkingSet({}, {-1, 0, 0, 0});
    slqpWarmStartBasis(ctx);
    EXPECT_EQ(Ints(lp.h.basis.begin(), lp.h.basis.begin() + 7), (Ints{0, 3, 3, 3, 0, 3, 3}));
    s.slqpLpColLo = s.slqpLpColUp = nullptr;
}
