/* LP and QP optimisation: the Wyndor problem against its known solution
 * and Clp's own, the sample LPs at clp's optimum, rays checked by
 * arithmetic, basis solves against the basis matrix, pivots worked by
 * hand, ranging against the textbook and Clp's own, the barrier, loaded
 * solutions, and the calculations on given vectors. */
#include <cmath>
#include <memory>

#include "ClpSimplex.hpp"
#include "qvrxFixture.h"

namespace {

class Lp : public QvrxProblem {
protected:
    std::vector<double> lpx()
    {
        std::vector<double> x(static_cast<size_t>(attr(QVRX_IATTR_ORIGINALCOLS)));
        EXPECT_EQ(QVRXgetlpsol(prob, x.data(), nullptr, nullptr, nullptr), 0);
        return x;
    }
    /* Clp's own solve of the problem as it stands (the store's model). */
    std::unique_ptr<ClpSimplex> clpOf(const std::string &file)
    {
        auto lp = std::make_unique<ClpSimplex>();
        lp->setLogLevel(0);
        lp->messageHandler()->setLogLevel(0);
        EXPECT_EQ(lp->readMps(file.c_str(), true, false), 0);
        lp->initialSolve();
        return lp;
    }
};

void expectNear(const std::vector<double> &got, const std::vector<double> &want, double tol, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " " << k;
}

TEST_F(Lp, WyndorGivesItsOptimumDualsAndSlacksAsClpDoes)
{
    loadWyndor();
    for (const char *flags : {"", "d", "p", "b"}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(QVRXlpoptimize(prob, flags), 0);
        EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_COMPLETED);
        EXPECT_EQ(attr(QVRX_IATTR_SOLSTATUS), QVRX_SOLSTATUS_OPTIMAL);
        EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 36.0, 1e-9);
        std::vector<double> x(2), slack(3), duals(3), djs(2);
        ASSERT_EQ(QVRXgetlpsol(prob, x.data(), slack.data(), duals.data(), djs.data()), 0);
        expectNear(x, {2, 6}, 1e-9, "x");
        expectNear(slack, {2, 0, 0}, 1e-9, "slack");
        expectNear(duals, {0, 1.5, 1}, 1e-9, "duals");
        expectNear(djs, {0, 0}, 1e-9, "djs");
    }

    /* Clp on the same model gives the same duals; our slacks are rhs minus
     * Clp's row activities. */
    ClpSimplex clp;
    clp.setLogLevel(0);
    const int start[] = {0, 2, 4}, rowind[] = {0, 2, 1, 2};
    const double val[] = {1, 3, 2, 2}, lb[] = {0, 0}, ub[] = {COIN_DBL_MAX, COIN_DBL_MAX}, obj[] = {3, 5};
    const double rlo[] = {-COIN_DBL_MAX, -COIN_DBL_MAX, -COIN_DBL_MAX}, rup[] = {4, 12, 18};
    clp.loadProblem(2, 3, start, rowind, val, lb, ub, obj, rlo, rup);
    clp.setOptimizationDirection(-1);
    clp.dual();
    std::vector<double> duals(3);
    ASSERT_EQ(QVRXgetlpsol(prob, nullptr, nullptr, duals.data(), nullptr), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(duals[i], clp.getRowPrice()[i], 1e-12);

    /* Single values: a column's cells first and third, a row's second and
     * fourth. */
    double cell[4] = {-1, -1, -1, -1};
    ASSERT_EQ(QVRXgetlpsolval(prob, 1, 2, &cell[0], &cell[1], &cell[2], &cell[3]), 0);
    EXPECT_NEAR(cell[0], 6, 1e-9);
    EXPECT_NEAR(cell[1], 0, 1e-9);
    EXPECT_NEAR(cell[2], 0, 1e-9);
    EXPECT_NEAR(cell[3], 1, 1e-9);
    EXPECT_EQ(QVRXgetlpsolval(prob, 7, 0, &cell[0], nullptr, nullptr, nullptr), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(QVRXgetlpsolval(prob, 7, 0, nullptr, &cell[1], nullptr, nullptr), 0); /* the column is not wanted */

    /* The optimum has no infeasibilities, and the calculations on it give
     * back what the solve reported. */
    int counts[4] = {-1, -1, -1, -1};
    ASSERT_EQ(QVRXgetinfeas(prob, &counts[0], &counts[1], &counts[2], &counts[3], nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 0);
    const double sol[] = {2, 6}, y[] = {0, 1.5, 1};
    double objval = 0, info = -1;
    std::vector<double> calc(3);
    ASSERT_EQ(QVRXcalcobjective(prob, sol, &objval), 0);
    EXPECT_DOUBLE_EQ(objval, 36.0);
    ASSERT_EQ(QVRXcalcslacks(prob, sol, calc.data()), 0);
    expectNear(calc, {2, 0, 0}, 0.0, "calcslacks");
    calc.resize(2);
    ASSERT_EQ(QVRXcalcreducedcosts(prob, y, nullptr, calc.data()), 0);
    expectNear(calc, {0, 0}, 0.0, "calcreducedcosts");
    for (int property : {0, 1, 2, 3, 4}) {
        ASSERT_EQ(QVRXcalcsolinfo(prob, sol, y, property, &info), 0);
        EXPECT_EQ(info, 0.0) << property;
    }
}

TEST_F(Lp, InfeasibilitiesAndSolutionInformationOfGivenVectors)
{
    loadWyndor();
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    /* x = (5, 7) breaks x <= 4 by 1, 2y <= 12 by 2 and 3x + 2y <= 18 by 11;
     * duals (-1, 1.5, 1) are of the wrong sign for a <= row of a
     * maximisation on row 0, and leave the reduced cost 3 - (-1 + 3) = 1 of
     * x positive with no finite upper bound. */
    const double x[] = {5, 7}, y[] = {-1, 1.5, 1};
    double v = 0;
    ASSERT_EQ(QVRXcalcsolinfo(prob, x, y, 0, &v), 0);
    EXPECT_DOUBLE_EQ(v, 11.0);
    ASSERT_EQ(QVRXcalcsolinfo(prob, x, y, 1, &v), 0);
    EXPECT_DOUBLE_EQ(v, 11.0 / 19.0);
    ASSERT_EQ(QVRXcalcsolinfo(prob, x, y, 2, &v), 0);
    EXPECT_DOUBLE_EQ(v, 1.0);
    ASSERT_EQ(QVRXcalcsolinfo(prob, x, y, 3, &v), 0);
    EXPECT_DOUBLE_EQ(v, 1.0 / 6.0);
    EXPECT_EQ(QVRXcalcsolinfo(prob, x, y, 5, &v), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(QVRXcalcsolinfo(prob, nullptr, y, 0, &v), QVRX_ERR_ARGUMENT);

    /* The same vectors loaded as the LP solution: the lists name them. */
    int status = -1;
    ASSERT_EQ(QVRXloadlpsol(prob, x, nullptr, y, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    int n[4];
    int cols[2], rows[3], drows[3], dcols[2];
    ASSERT_EQ(QVRXgetinfeas(prob, &n[0], &n[1], &n[2], &n[3], cols, rows, drows, dcols), 0);
    EXPECT_EQ(n[0], 0);
    ASSERT_EQ(n[1], 3);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[2], 2);
    ASSERT_EQ(n[2], 1);
    EXPECT_EQ(drows[0], 0);
    ASSERT_EQ(n[3], 1);
    EXPECT_EQ(dcols[0], 0);
    std::vector<double> slack(3);
    ASSERT_EQ(QVRXgetlpsol(prob, nullptr, slack.data(), nullptr, nullptr), 0);
    expectNear(slack, {-1, -2, -11}, 1e-12, "loaded slacks");

    /* Crossover from the loaded point reaches the optimum. */
    ASSERT_EQ(QVRXcrossoverlpsol(prob, &status), 0);
    EXPECT_EQ(status, 0);
    expectNear(lpx(), {2, 6}, 1e-9, "after crossover");
}

/* The sample LPs, with the objective clp prints for each. */
struct SampleLp {
    const char *file;
    double objective;
};

TEST_F(Lp, SampleLpsReachClpsOptimumWithEveryMethod)
{
    const SampleLp samples[] = {
        {"afiro.mps", -464.7531429}, {"brandy.mps", 1518.509896}, {"e226.mps", -11.63892907}, {"finnis.mps", 172791.0656}};
    for (const SampleLp &s : samples) {
        for (const char *flags : {"d", "p", "b"}) {
            SCOPED_TRACE(std::string(s.file) + " " + flags);
            ASSERT_EQ(QVRXreadprob(prob, (kSamples + s.file).c_str(), ""), 0) << error();
            ASSERT_EQ(QVRXlpoptimize(prob, flags), 0) << error();
            EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_OPTIMAL);
            EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), s.objective, 1e-9 * (1 + std::fabs(s.objective)) + 5e-7);
            /* A warm restart from the optimal basis needs no iteration. */
            ASSERT_EQ(QVRXlpoptimize(prob, flags[0] == 'b' ? "d" : flags), 0);
            EXPECT_EQ(attr(QVRX_IATTR_SIMPLEXITER), 0);
        }
    }
}

/* min -x - y  s.t.  x - y <= 1,  x, y >= 0: unbounded along (1, 1) and
 * (0, 1). */
void loadUnbounded(QVRXprob prob)
{
    const double rhs[] = {1}, obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {QVRX_INFINITY, QVRX_INFINITY};
    const int64_t start[] = {0, 1, 2};
    const int rowind[] = {0, 0};
    const double val[] = {1, -1};
    ASSERT_EQ(QVRXloadlp64(prob, "unbounded", 2, 1, "L", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub), 0);
}

TEST_F(Lp, PrimalRayOfAnUnboundedLpIsADirectionOfImprovement)
{
    loadUnbounded(prob);
    for (const char *flags : {"p", "d"}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(QVRXlpoptimize(prob, flags), 0);
        EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_UNBOUNDED);
        EXPECT_EQ(attr(QVRX_IATTR_SOLSTATUS), QVRX_SOLSTATUS_UNBOUNDED);
        int has = -1;
        ASSERT_EQ(QVRXgetprimalray(prob, nullptr, &has), 0);
        ASSERT_EQ(has, 1);
        double r[2];
        ASSERT_EQ(QVRXgetprimalray(prob, r, &has), 0);
        /* r >= 0 (finite lower bounds), r0 - r1 <= 0 (the <= row), and the
         * objective -r0 - r1 falls. */
        EXPECT_GE(r[0], -1e-9);
        EXPECT_GE(r[1], -1e-9);
        EXPECT_LE(r[0] - r[1], 1e-9);
        EXPECT_LT(-r[0] - r[1], -1e-6);
        int seq = 99;
        ASSERT_EQ(QVRXgetunbvec(prob, &seq), 0);
        /* Only the primal simplex names the column it followed: y, variable
         * rows + 1 = 2 in the combined numbering. */
        EXPECT_EQ(seq, flags[0] == 'p' ? 2 : -1);
        ASSERT_EQ(QVRXgetdualray(prob, nullptr, &has), 0);
        EXPECT_EQ(has, 0);
    }
}

TEST_F(Lp, DualRayOfAnInfeasibleLpProvesItInfeasible)
{
    /* x + y >= 4 and x + 2y <= 3 with x <= 1, y >= 0. */
    const double rhs[] = {4, 3}, obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, QVRX_INFINITY};
    const int64_t start[] = {0, 2, 4};
    const int rowind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, 2};
    ASSERT_EQ(QVRXloadlp64(prob, "infeasible", 2, 2, "GL", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub), 0);
    for (const char *flags : {"d", "p", ""}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(QVRXlpoptimize(prob, flags), 0);
        EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_INFEAS);
        int has = -1;
        double y[2];
        ASSERT_EQ(QVRXgetdualray(prob, y, &has), 0);
        ASSERT_EQ(has, 1);
        /* The rows force y'Ax >= L, the bounds allow at most U, and L > U. */
        const double lo[] = {4, -1e300}, up[] = {1e300, 3};
        double L = 0;
        for (int i = 0; i < 2; ++i) L += y[i] > 0 ? y[i] * lo[i] : y[i] * up[i];
        const double z[] = {y[0] + y[1], y[0] + 2 * y[1]}, clo[] = {0, 0}, cup[] = {1, 1e300};
        double U = 0;
        for (int j = 0; j < 2; ++j) U += z[j] > 0 ? z[j] * cup[j] : z[j] * clo[j];
        EXPECT_GT(L - U, 1e-6) << y[0] << " " << y[1];
        EXPECT_LT(std::fabs(L), 1e299);
        EXPECT_LT(std::fabs(U), 1e299);
        ASSERT_EQ(QVRXgetprimalray(prob, nullptr, &has), 0);
        EXPECT_EQ(has, 0);
    }
    loadWyndor();
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    int has = -1;
    ASSERT_EQ(QVRXgetdualray(prob, nullptr, &has), 0);
    EXPECT_EQ(has, 0);
}

TEST_F(Lp, BasisSolvesAgreeWithTheBasisMatrixAndPivotsAreWorkedByHand)
{
    loadWyndor();
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    /* Basic at the optimum: slack s0 (variable 0), x (3) and y (4). */
    int order[3];
    ASSERT_EQ(QVRXgetpivotorder(prob, order), 0);
    EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{0, 3, 4}));
    /* B = [e0, A x, A y] = [[1,1,0],[0,0,2],[0,3,2]]. */
    const double B[3][3] = {{1, 1, 0}, {0, 0, 2}, {0, 3, 2}};
    const double u[] = {1, -2, 0.5};
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = B[i][0] * u[0] + B[i][1] * u[1] + B[i][2] * u[2];
    ASSERT_EQ(QVRXftran(prob, v), 0);
    expectNear(std::vector<double>(v, v + 3), {1, -2, 0.5}, 1e-12, "ftran");
    for (int k = 0; k < 3; ++k) v[k] = B[0][k] * u[0] + B[1][k] * u[1] + B[2][k] * u[2];
    ASSERT_EQ(QVRXbtran(prob, v), 0);
    expectNear(std::vector<double>(v, v + 3), {1, -2, 0.5}, 1e-12, "btran");

    /* Slack s1 enters: x = 2 + t/3, y = 6 - t/2, s0 = 2 - t/3, so s0 stops
     * it at t = 6 with x = 4, y = 3 and objective 36 - 1.5 * 6 = 27. */
    int out[2] = {-1, -1}, npiv = -1;
    double values[5], objval = 0;
    ASSERT_EQ(QVRXgetpivots(prob, 1, out, values, &objval, &npiv, 2), 0);
    EXPECT_EQ(npiv, 1);
    EXPECT_EQ(out[0], 0);
    expectNear(std::vector<double>(values, values + 5), {0, 6, 0, 4, 3}, 1e-9, "after the pivot");
    EXPECT_NEAR(objval, 27.0, 1e-9);
    EXPECT_EQ(QVRXgetpivots(prob, 3, out, values, &objval, &npiv, 2), QVRX_ERR_ARGUMENT); /* x is basic */

    int rows[3], cols[2], rowval = -1, colval = -1;
    ASSERT_EQ(QVRXgetbasis(prob, rows, cols), 0);
    EXPECT_EQ(cols[0], QVRX_BASIS_BASIC);
    EXPECT_EQ(rows[0], QVRX_BASIS_BASIC);
    EXPECT_NE(rows[1], QVRX_BASIS_BASIC);
    ASSERT_EQ(QVRXgetbasisval(prob, -1, 1, &rowval, &colval), 0);
    EXPECT_EQ(rowval, -1);
    EXPECT_EQ(colval, QVRX_BASIS_BASIC);
    int prows[3], pcols[2], rowmap[3], colmap[2];
    ASSERT_EQ(QVRXgetpresolvebasis(prob, prows, pcols), 0);
    EXPECT_EQ(std::vector<int>(prows, prows + 3), std::vector<int>(rows, rows + 3));
    ASSERT_EQ(QVRXgetpresolvemap(prob, rowmap, colmap), 0);
    EXPECT_EQ(std::vector<int>(rowmap, rowmap + 3), (std::vector<int>{0, 1, 2}));

    /* A loaded all-slack basis is the one the next solve starts from. */
    const int slackRows[] = {1, 1, 1}, lowCols[] = {0, 0};
    ASSERT_EQ(QVRXloadpresolvebasis(prob, slackRows, lowCols), 0);
    ASSERT_EQ(QVRXgetpivotorder(prob, order), 0);
    EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(QVRXlpoptimize(prob, "p"), 0);
    EXPECT_GT(attr(QVRX_IATTR_SIMPLEXITER), 0);
    expectNear(lpx(), {2, 6}, 1e-9, "from the loaded basis");
    const int bad[] = {1, 1, 4};
    EXPECT_EQ(QVRXloadbasis(prob, bad, lowCols), QVRX_ERR_ARGUMENT);
}

TEST_F(Lp, RangingOfWyndorMatchesTheTextbook)
{
    loadWyndor();
    double lo[3], hi[3];
    const int cols[] = {0, 1}, rows[] = {0, 1, 2};
    EXPECT_EQ(QVRXobjsa(prob, 2, cols, lo, hi), QVRX_ERR_ARGUMENT); /* not solved yet */
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    ASSERT_EQ(QVRXobjsa(prob, 2, cols, lo, hi), 0);
    EXPECT_NEAR(lo[0], 0, 1e-9);
    EXPECT_NEAR(hi[0], 7.5, 1e-9);
    EXPECT_NEAR(lo[1], 2, 1e-9);
    EXPECT_EQ(hi[1], QVRX_INFINITY);
    ASSERT_EQ(QVRXrhssa(prob, 3, rows, lo, hi), 0);
    EXPECT_NEAR(lo[0], 2, 1e-9);
    EXPECT_EQ(hi[0], QVRX_INFINITY);
    EXPECT_NEAR(lo[1], 6, 1e-9);
    EXPECT_NEAR(hi[1], 18, 1e-9);
    EXPECT_NEAR(lo[2], 12, 1e-9);
    EXPECT_NEAR(hi[2], 24, 1e-9);
    double lbl[2], lbu[2], ubl[2], ubu[2];
    ASSERT_EQ(QVRXbndsa(prob, 2, cols, lbl, lbu, ubl, ubu), 0);
    EXPECT_EQ(lbl[0], -QVRX_INFINITY);
    EXPECT_NEAR(lbu[0], 2, 1e-9);
    EXPECT_NEAR(ubl[1], 6, 1e-9);
    EXPECT_EQ(ubu[1], QVRX_INFINITY);
}

TEST_F(Lp, RangingOfAfiroMatchesClpsOwn)
{
    const std::string file = kSamples + "afiro.mps";
    ASSERT_EQ(QVRXreadprob(prob, file.c_str(), ""), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    auto clp = clpOf(file);
    ASSERT_EQ(clp->status(), 0);
    /* Clp widens its ranges by its tolerances; the library ranges with
     * tight ones. */
    clp->setDualTolerance(1e-10);
    clp->setPrimalTolerance(1e-10);
    const int n = clp->numberColumns(), m = clp->numberRows();
    std::vector<int> which(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) which[j] = j;
    std::vector<double> up(n), down(n), lo(n), hi(n);
    std::vector<int> s1(n), s2(n);
    clp->dualRanging(n, which.data(), up.data(), s1.data(), down.data(), s2.data());
    ASSERT_EQ(QVRXobjsa(prob, n, which.data(), lo.data(), hi.data()), 0);
    for (int j = 0; j < n; ++j) {
        const double c = clp->getObjCoefficients()[j];
        if (down[j] < 1e30) EXPECT_NEAR(lo[j], c - down[j], 1e-7) << j;
        else EXPECT_EQ(lo[j], -QVRX_INFINITY) << j;
        if (up[j] < 1e30) EXPECT_NEAR(hi[j], c + up[j], 1e-7) << j;
        else EXPECT_EQ(hi[j], QVRX_INFINITY) << j;
    }
    /* Binding rows: Clp's primal ranging of the row's activity. */
    std::vector<int> rows;
    for (int i = 0; i < m; ++i)
        if (clp->getRowStatus(i) != ClpSimplex::basic) rows.push_back(i);
    ASSERT_FALSE(rows.empty());
    const int k = static_cast<int>(rows.size());
    std::vector<double> rlo(k), rhi(k), rhs(m);
    ASSERT_EQ(QVRXrhssa(prob, k, rows.data(), rlo.data(), rhi.data()), 0);
    ASSERT_EQ(QVRXgetrhs(prob, rhs.data(), 0, m - 1), 0);
    for (int r = 0; r < k; ++r) {
        int seq = n + rows[r], a = 0, b = 0;
        double inc = 0, dec = 0;
        clp->primalRanging(1, &seq, &inc, &a, &dec, &b);
        const double want = std::min(rhs[rows[r]] + inc, 1e20), wantLo = std::max(rhs[rows[r]] - dec, -1e20);
        EXPECT_NEAR(rhi[r], want, 1e-7 * (1 + std::fabs(want))) << rows[r];
        EXPECT_NEAR(rlo[r], wantLo, 1e-7 * (1 + std::fabs(wantLo))) << rows[r];
    }
}

TEST_F(Lp, BarrierKeepsItsOwnSolutionAndCrossoverIsAvailableLater)
{
    loadWyndor();
    int status = -1;
    double x[2];
    EXPECT_EQ(QVRXgetlastbarsol(prob, x, nullptr, nullptr, nullptr, &status), QVRX_ERR_ARGUMENT);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_CROSSOVER, 0), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "b"), 0);
    ASSERT_EQ(QVRXgetlastbarsol(prob, x, nullptr, nullptr, nullptr, &status), 0);
    EXPECT_EQ(status, QVRX_LP_OPTIMAL);
    EXPECT_NEAR(x[0], 2, 1e-5);
    EXPECT_NEAR(x[1], 6, 1e-5);
    ASSERT_EQ(QVRXcrossoverlpsol(prob, &status), 0);
    EXPECT_EQ(status, 0);
    expectNear(lpx(), {2, 6}, 1e-9, "after crossover");
    int order[3];
    ASSERT_EQ(QVRXgetpivotorder(prob, order), 0);
}

TEST_F(Lp, ConvexQuadraticObjectivesAreSolvedAndOthersRefused)
{
    /* min x^2 + xy + y^2 - 3x - 3y  s.t.  x + y <= 100: the gradient
     * vanishes at (1, 1), objective -3. Q's upper triangle: 2, 1, 2. */
    const double rhs[] = {100}, obj[] = {-3, -3}, lb[] = {0, 0}, ub[] = {10, 10}, val[] = {1, 1};
    const int64_t start[] = {0, 1, 2};
    const int rowind[] = {0, 0}, q1[] = {0, 0, 1}, q2[] = {0, 1, 1};
    const double qv[] = {2, 1, 2};
    ASSERT_EQ(QVRXloadqp64(prob, "qp", 2, 1, "L", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, 3, q1, q2, qv), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_OPTIMAL);
    EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), -3.0, 1e-7);
    expectNear(lpx(), {1, 1}, 1e-5, "qp");
    double djs[2];
    ASSERT_EQ(QVRXgetlpsol(prob, nullptr, nullptr, nullptr, djs), 0);
    EXPECT_NEAR(djs[0], 0, 1e-5);
    /* Maximising the same convex function is not convex. */
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_NONCONVEX);
    EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_FAILED);
    /* Rows with quadratic terms are refused outright. */
    ASSERT_EQ(QVRXchgobjsense(prob, 1), 0);
    ASSERT_EQ(QVRXchgqrowcoeff(prob, 0, 0, 0, 1.0), 0);
    EXPECT_EQ(QVRXlpoptimize(prob, ""), QVRX_ERR_NOTAVAILABLE);
}

TEST_F(Lp, TheTwoAssetPortfolioEndsAtTheOptimumOfItsActiveSetAtEveryScale)
{
    /* min w'Sw  s.t.  budget: w1 + w2 = 1,  return: 0.104 w1 + 0.096 w2 >=
     * 0.10,  0 <= w <= 1, with S = [[0.03, -0.0134], [-0.0134, 0.0324]]
     * (Q = 2S). On the budget alone 2Sw = lam (1, 1): w1 = (S22 - S12) /
     * (S11 + S22 - 2 S12) = 0.0458 / 0.0892, which meets the return row
     * (w1 >= 0.5), so that row's dual is 0; w'Sw = (S11 S22 - S12^2) /
     * 0.0892 = 0.00888385650224 and the budget's dual is 2 w'Sw. Clp's
     * barrier once stopped 1.1e-9 above it with a multiplier of 0.0025 on
     * the return row, and the solve failed. A maximisation of -w'Sw and
     * objectives 1e4 times smaller and larger end at the same point. */
    const double w1 = 0.0458 / 0.0892, f = 0.00079244 / 0.0892;
    ASSERT_NEAR(f, 0.00888385650224, 1e-14);
    const double rhs[] = {1, 0.10}, obj[] = {0, 0}, lb[] = {0, 0}, ub[] = {1, 1}, val[] = {1, 0.104, 1, 0.096};
    const int64_t start[] = {0, 2, 4};
    const int rowind[] = {0, 1, 0, 1}, q1[] = {0, 0, 1}, q2[] = {0, 1, 1};
    const struct {
        double scale;
        int sense;
    } cases[] = {{1, 1}, {1, -1}, {1e-4, 1}, {1e4, 1}};
    for (const auto &k : cases) {
        const double sign = k.sense, s = k.scale * sign;
        const double qv[] = {0.06 * s, -0.0268 * s, 0.0648 * s};
        ASSERT_EQ(QVRXloadqp64(prob, "two", 2, 2, "EG", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub, 3, q1,
                               q2, qv),
                  0);
        ASSERT_EQ(QVRXchgobjsense(prob, k.sense), 0);
        ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << " sense " << k.sense);
        EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_COMPLETED);
        EXPECT_EQ(attr(QVRX_IATTR_SOLSTATUS), QVRX_SOLSTATUS_OPTIMAL);
        EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), s * f, 1e-12 * k.scale);
        expectNear(lpx(), {w1, 1 - w1}, 1e-12, "w");
        double duals[2], djs[2];
        ASSERT_EQ(QVRXgetlpsol(prob, nullptr, nullptr, duals, djs), 0);
        EXPECT_NEAR(duals[0], 2 * s * f, 1e-12 * k.scale);
        EXPECT_NEAR(duals[1], 0, 1e-12 * k.scale);
        EXPECT_NEAR(djs[0], 0, 1e-12 * k.scale);
        EXPECT_NEAR(djs[1], 0, 1e-12 * k.scale);
    }
}

TEST_F(Lp, AnIterationLimitStopsTheSolveWithItsReason)
{
    ASSERT_EQ(QVRXreadprob(prob, (kSamples + "brandy.mps").c_str(), ""), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_LPITERLIMIT, 5), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "p"), 0);
    EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_UNFINISHED);
    EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_STOPPED);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_ITERLIMIT);
    EXPECT_LE(attr(QVRX_IATTR_SIMPLEXITER), 5);
}

} // namespace
