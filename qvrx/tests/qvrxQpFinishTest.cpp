/* The finish of a convex QP and the check of its point, on libqvrx's own
 * sources (both are internal): the optimality check refuses the point
 * Clp's barrier stopped at on the two-asset portfolio, at every scale of
 * the objective, and accepts the optimum; the active-set finish reaches
 * the optimum, worked out by hand, from starts that show it a wrong
 * active set in each way (a row too many, a row or bound too few, a
 * vertex whose bounds and budget are dependent, a vertex with no
 * multipliers at all). */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lp/qvrxLp.h"

namespace {

/* min w'Sw  s.t.  budget: w1 + w2 = 1,  return: 0.104 w1 + 0.096 w2 >=
 * target,  0 <= w1 <= 1,  0 <= w2 <= ub2, S = [[0.03, -0.0134], [-0.0134,
 * 0.0324]] times scale; Q = 2S. */
class TwoAssets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QVRXinit(nullptr), 0);
        ASSERT_EQ(QVRXcreateprob(&prob), 0);
    }
    void TearDown() override
    {
        QVRXdestroyprob(prob);
        QVRXfree();
    }
    void load(double target, double ub2, double scale)
    {
        const double rhs[] = {1, target}, obj[] = {0, 0}, lb[] = {0, 0}, ub[] = {1, ub2};
        const double val[] = {1, 0.104, 1, 0.096}, qv[] = {0.06 * scale, -0.0268 * scale, 0.0648 * scale};
        const int64_t start[] = {0, 2, 4};
        const int rowind[] = {0, 1, 0, 1}, q1[] = {0, 0, 1}, q2[] = {0, 1, 1};
        ASSERT_EQ(QVRXloadqp64(prob, "two", 2, 2, "EG", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, 3, q1,
                               q2, qv),
                  0);
        qp = std::make_unique<ClpSimplex>(*prob->lp);
        qvrx::loadQuadraticObjective(*qp, prob->qobj);
    }
    /* Puts a point with its row multipliers and activities in the copy. */
    void place(const std::vector<double> &x, const std::vector<double> &y)
    {
        std::copy(x.begin(), x.end(), qp->primalColumnSolution());
        std::copy(y.begin(), y.end(), qp->dualRowSolution());
        qp->primalRowSolution()[0] = x[0] + x[1];
        qp->primalRowSolution()[1] = 0.104 * x[0] + 0.096 * x[1];
    }
    std::vector<double> point() const { return {qp->getColSolution()[0], qp->getColSolution()[1]}; }
    QVRXprob prob = nullptr;
    std::unique_ptr<ClpSimplex> qp;
};

/* The optimum on the budget alone: w1 = (S22 - S12) / (S11 + S22 - 2 S12),
 * with the budget's multiplier 2 w'Sw. */
const double kW1 = 0.0458 / 0.0892, kF = 0.00079244 / 0.0892;

TEST_F(TwoAssets, TheCheckRefusesTheBarriersStopAndAcceptsTheOptimumAtEveryScale)
{
    /* Clp's barrier stopped at x with a multiplier of 0.0025 on the return
     * row, whose gap is 1.1e-4: complementarity is off by 3e-5 of the
     * objective. With the objective 1e4 times smaller every multiplier is
     * too, and a check with a fixed tolerance passed that point. */
    for (double scale : {1.0, 1e-4, 1e4}) {
        SCOPED_TRACE(scale);
        load(0.10, 1.0, scale);
        place({0.513565662235, 0.486434337765}, {0.0175152 * scale, 0.00252201 * scale});
        EXPECT_FALSE(qvrx::quadraticOptimal(*prob, *qp));
        place({kW1, 1 - kW1}, {2 * kF * scale, 0.0});
        EXPECT_TRUE(qvrx::quadraticOptimal(*prob, *qp));
        /* The budget's multiplier with the wrong value breaks stationarity. */
        place({kW1, 1 - kW1}, {1.5 * kF * scale, 0.0});
        EXPECT_FALSE(qvrx::quadraticOptimal(*prob, *qp));
    }
}

TEST_F(TwoAssets, TheFinishReachesTheOptimumFromWrongActiveSets)
{
    /* target 0.1008: w1 >= 0.6 by the return row, so the optimum is
     * (0.6, 0.4), 0.03 * 0.36 - 2 * 0.0134 * 0.24 + 0.0324 * 0.16 =
     * 0.009552. ub2 = 0.45: w1 >= 0.55 by the bound, the optimum is
     * (0.55, 0.45), 0.009075 - 0.006633 + 0.006561 = 0.009003. */
    const struct {
        const char *what;
        double target, ub2;
        std::vector<double> x, y; /* the start and its row multipliers */
        double w1, f;
    } cases[] = {
        {"the barrier's stop: the return row looks active", 0.10, 1.0, {0.513565662235, 0.486434337765},
         {0.0175152, 0.00252201}, kW1, kF},
        {"the return row looks inactive", 0.1008, 1.0, {0.7, 0.3}, {0.0178, 0.0}, 0.6, 0.009552},
        {"the bound of w2 looks inactive", 0.10, 0.45, {0.56, 0.44}, {0.0178, 0.0}, 0.55, 0.009003},
        /* d = Qx - A'y = (0.06 + 2 - 2.08, -0.0268 + 2 - 1.92) = (-0.02,
         * 0.0532) shows w1 at its upper and w2 at its lower bound, and both
         * rows active: a working set with no free column, whose rows
         * depend on its bounds. */
        {"a vertex whose bounds and rows are dependent", 0.10, 1.0, {1.0, 0.0}, {-2.0, 20.0}, kW1, kF},
        /* The simplex method's vertex, where Clp's barrier gave no answer. */
        {"a vertex without multipliers", 0.1008, 0.45, {1.0, 0.0}, {0.0, 0.0}, 0.6, 0.009552},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        load(k.target, k.ub2, 1.0);
        place(k.x, k.y);
        size_t unknowns = 0;
        ASSERT_EQ(qvrx::polishQuadratic(*prob, *qp, unknowns), qvrx::QpFinish::OPTIMAL);
        const std::vector<double> w = point();
        EXPECT_NEAR(w[0], k.w1, 1e-14);
        EXPECT_NEAR(w[1], 1 - k.w1, 1e-14);
        EXPECT_NEAR(qvrx::objectiveAt(*prob, w.data()), k.f, 1e-15);
        EXPECT_TRUE(qvrx::quadraticOptimal(*prob, *qp));
    }
}

} // namespace
