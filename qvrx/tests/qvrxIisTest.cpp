/* Infeasibility analysis and repair: subsystems known by construction,
 * multipliers checked as certificates by arithmetic, the repairs against
 * an elastic LP the test solves with Clp itself. */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "ClpSimplex.hpp"
#include "qvrxFixture.h"

namespace {

/* Ten rows over x0..x4 >= 0; r0, r1, r2 contradict each other
 * (x0 + x1 >= 10 with x0 <= 3 and x1 <= 4), the other seven do not. */
struct Row {
    char type;
    double rhs;
    std::vector<double> a; /* dense over the five columns */
};
const std::vector<Row> kTen = {
    {'G', 10, {1, 1, 0, 0, 0}}, {'L', 3, {1, 0, 0, 0, 0}},  {'L', 4, {0, 1, 0, 0, 0}},
    {'L', 8, {0, 0, 1, 1, 0}},  {'G', -2, {0, 0, 1, 0, -1}}, {'L', 20, {1, 0, 1, 0, 0}},
    {'E', 5, {0, 0, 0, 1, 1}},  {'G', 1, {0, 0, 1, 0, 0}},  {'L', 30, {0, 1, 0, 1, 1}},
    {'L', 6, {0, 0, 0, 0, 1}},
};

class Iis : public QvrxProblem {
protected:
    void load(const std::vector<Row> &rows, int ncols, std::vector<double> lb = {}, std::vector<double> ub = {})
    {
        if (lb.empty()) lb.assign(static_cast<size_t>(ncols), 0.0);
        if (ub.empty()) ub.assign(static_cast<size_t>(ncols), QVRX_INFINITY);
        std::vector<char> type;
        std::vector<double> rhs, obj(static_cast<size_t>(ncols), 1.0), val;
        std::vector<int64_t> start(1, 0);
        std::vector<int> ind;
        for (const Row &r : rows) {
            type.push_back(r.type);
            rhs.push_back(r.rhs);
        }
        for (int j = 0; j < ncols; ++j) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].a[static_cast<size_t>(j)] != 0.0) {
                    ind.push_back(static_cast<int>(i));
                    val.push_back(rows[i].a[static_cast<size_t>(j)]);
                }
            start.push_back(static_cast<int64_t>(ind.size()));
        }
        ASSERT_EQ(QVRXloadlp64(prob, "iis", ncols, static_cast<int>(rows.size()), type.data(), rhs.data(), nullptr,
                               obj.data(), start.data(), nullptr, ind.data(), val.data(), lb.data(), ub.data()),
                  0);
    }
    int count()
    {
        int n = -1;
        EXPECT_EQ(QVRXiisstatus(prob, &n, nullptr, nullptr, nullptr, nullptr), 0);
        return n;
    }
    struct Data {
        std::vector<int> rows, cols;
        std::string contype, bndtype;
        std::vector<double> duals, djs;
        std::vector<char> isoRows, isoCols;
    };
    Data data(int iis)
    {
        int nr = 0, nc = 0;
        EXPECT_EQ(QVRXgetiisdata(prob, iis, &nr, &nc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
                  0);
        Data d;
        d.rows.resize(static_cast<size_t>(nr));
        d.cols.resize(static_cast<size_t>(nc));
        d.contype.resize(static_cast<size_t>(nr));
        d.bndtype.resize(static_cast<size_t>(nc));
        d.duals.resize(static_cast<size_t>(nr));
        d.djs.resize(static_cast<size_t>(nc));
        d.isoRows.resize(static_cast<size_t>(nr));
        d.isoCols.resize(static_cast<size_t>(nc));
        EXPECT_EQ(QVRXgetiisdata(prob, iis, &nr, &nc, d.rows.data(), d.cols.data(), &d.contype[0], &d.bndtype[0],
                                 d.duals.data(), d.djs.data(), d.isoRows.data(), d.isoCols.data()),
                  0);
        return d;
    }
    std::vector<double> x()
    {
        std::vector<double> v(static_cast<size_t>(attr(QVRX_IATTR_ORIGINALCOLS)));
        EXPECT_EQ(QVRXgetlpsol(prob, v.data(), nullptr, nullptr, nullptr), 0);
        return v;
    }
};

TEST_F(Iis, FindsExactlyTheThreeContradictingRowsAmongTen)
{
    load(kTen, 5);
    ASSERT_EQ(QVRXiisall(prob), 0);
    EXPECT_EQ(count(), 1);
    /* Room for the whole problem and the subsystem: the cell says how many
     * entries were written. */
    int n = 2;
    int nrows[2] = {-1, -1}, ncols[2] = {-1, -1}, numinf[2] = {-1, -1};
    double suminf[2] = {-1, -1};
    ASSERT_EQ(QVRXiisstatus(prob, &n, nrows, ncols, suminf, numinf), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(nrows[0], 10);
    EXPECT_EQ(ncols[0], 5);
    EXPECT_EQ(nrows[1], 3);
    EXPECT_EQ(ncols[1], 0);
    /* 10 - 3 - 4: the least total violation of the three rows. */
    EXPECT_NEAR(suminf[1], 3.0, 1e-9);
    EXPECT_GE(numinf[1], 1);
    const Data d = data(1);
    EXPECT_EQ(d.rows, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(d.contype, "GLL");
    /* The multipliers are a certificate: y'A vanishes on the free columns
     * of the subsystem and y'b is positive for the sides as given. */
    for (int j = 0; j < 5; ++j) {
        double s = 0;
        for (size_t k = 0; k < 3; ++k) s += d.duals[k] * kTen[static_cast<size_t>(d.rows[k])].a[static_cast<size_t>(j)];
        EXPECT_NEAR(s, 0.0, 1e-9) << j;
    }
    EXPECT_GT(std::fabs(d.duals[0]), 0.5);
    EXPECT_NEAR(d.duals[1], -d.duals[0], 1e-9);
    EXPECT_NEAR(d.duals[2], -d.duals[0], 1e-9);
    for (char s : d.isoRows) EXPECT_EQ(s, -1); /* not computed yet */
    int status = -1;
    ASSERT_EQ(QVRXiisnext(prob, &status), 0);
    EXPECT_EQ(status, 1);
}

TEST_F(Iis, TwoSubsystemsSharingARowAndTheirIsolations)
{
    /* x0 >= 5 contradicts both x0 <= 2 and x0 <= 3. */
    load({{'G', 5, {1}}, {'L', 2, {1}}, {'L', 3, {1}}}, 1, {-QVRX_INFINITY}, {QVRX_INFINITY});
    int status = -1;
    ASSERT_EQ(QVRXiisfirst(prob, 0, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(QVRXiisnext(prob, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(QVRXiisnext(prob, &status), 0);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(count(), 2);
    std::vector<std::vector<int>> found{data(1).rows, data(2).rows};
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::vector<int>>{{0, 1}, {0, 2}}));
    /* The shared row takes part in the other subsystem; the other row is
     * isolated: the rest of the problem is feasible with it. */
    ASSERT_EQ(QVRXiisisolations(prob, 1), 0);
    const Data d = data(1);
    for (size_t k = 0; k < d.rows.size(); ++k) EXPECT_EQ(d.isoRows[k], d.rows[k] == 0 ? 0 : 1) << d.rows[k];
    /* iisall finds the same two again. */
    ASSERT_EQ(QVRXiisall(prob), 0);
    EXPECT_EQ(count(), 2);
}

TEST_F(Iis, BoundsAreMembersAndAFeasibleProblemHasNone)
{
    load({{'L', 2, {1, 0}}, {'L', 9, {1, 1}}}, 2, {5, 0}, {QVRX_INFINITY, QVRX_INFINITY});
    int status = -1;
    ASSERT_EQ(QVRXiisfirst(prob, 0, &status), 0);
    EXPECT_EQ(status, 0);
    const Data d = data(1);
    EXPECT_EQ(d.rows, std::vector<int>{0});
    EXPECT_EQ(d.cols, std::vector<int>{0});
    EXPECT_EQ(d.bndtype, "L");
    EXPECT_NEAR(d.djs[0], -d.duals[0], 1e-9);

    const double two = 6;
    const int row = 0;
    ASSERT_EQ(QVRXchgrhs(prob, 1, &row, &two), 0);
    ASSERT_EQ(QVRXiisfirst(prob, 0, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(count(), 0);
    EXPECT_NE(QVRXgetiisdata(prob, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              0);
    EXPECT_NE(QVRXiisfirst(prob, 7, &status), 0);
}

TEST_F(Iis, WritesTheSubsystemAsAProblemFileAndAsATable)
{
    load(kTen, 5);
    const char names[] = "supply\0cap,a\0cap\"b\0r3\0r4\0r5\0r6\0r7\0r8\0r9";
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_ROWS, names, 0, 9), 0);
    ASSERT_EQ(QVRXiisall(prob), 0);
    char dir[] = "/tmp/qvrxIisXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string mps = std::string(dir) + "/iis.mps", csv = std::string(dir) + "/iis.csv";
    ASSERT_EQ(QVRXiiswrite(prob, 1, mps.c_str(), 0, ""), 0) << error();
    QVRXprob back = nullptr;
    ASSERT_EQ(QVRXcreateprob(&back), 0);
    ASSERT_EQ(QVRXreadprob(back, mps.c_str(), ""), 0);
    int rows = 0, cols = 0;
    EXPECT_EQ(QVRXgetintattrib(back, QVRX_IATTR_ORIGINALROWS, &rows), 0);
    EXPECT_EQ(QVRXgetintattrib(back, QVRX_IATTR_ORIGINALCOLS, &cols), 0);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 2);
    /* The subsystem alone is infeasible. */
    int status = -1;
    ASSERT_EQ(QVRXiisfirst(back, 0, &status), 0);
    EXPECT_EQ(status, 0);
    QVRXdestroyprob(back);

    ASSERT_EQ(QVRXiiswrite(prob, 1, csv.c_str(), 1, ""), 0);
    std::ifstream f(csv);
    std::stringstream text;
    text << f.rdbuf();
    const std::string s = text.str();
    EXPECT_EQ(s.substr(0, s.find('\n')), "kind,index,name,type,multiplier,isolated");
    EXPECT_NE(s.find("row,0,supply,G,"), std::string::npos) << s;
    EXPECT_NE(s.find("row,1,\"cap,a\",L,"), std::string::npos) << s;
    EXPECT_NE(s.find("row,2,\"cap\"\"b\",L,"), std::string::npos) << s;
    EXPECT_NE(QVRXiiswrite(prob, 2, csv.c_str(), 1, ""), 0);
    EXPECT_NE(QVRXiiswrite(prob, 1, csv.c_str(), 9, ""), 0);
    std::remove(mps.c_str());
    std::remove(csv.c_str());
    rmdir(dir);
}

/* The least weighted violation of the ten rows (x >= 0 kept), solved by
 * Clp: rows may move by s at a cost s / preference on the sides given; a
 * cap bounds s. */
double ownElasticLp(const std::vector<double> &lepref, const std::vector<double> &gepref,
                    const std::vector<double> &lecap = {})
{
    ClpSimplex lp;
    lp.setLogLevel(0);
    const int n = 5;
    std::vector<double> lo(n, 0.0), up(n, COIN_DBL_MAX), obj(n, 0.0);
    CoinPackedMatrix m(true, 0, 0);
    m.setDimensions(0, n);
    lp.loadProblem(m, lo.data(), up.data(), obj.data(), nullptr, nullptr);
    for (const Row &r : kTen) {
        std::vector<int> idx;
        std::vector<double> val;
        for (int j = 0; j < n; ++j)
            if (r.a[static_cast<size_t>(j)] != 0.0) {
                idx.push_back(j);
                val.push_back(r.a[static_cast<size_t>(j)]);
            }
        lp.addRow(static_cast<int>(idx.size()), idx.data(), val.data(), r.type == 'L' ? -COIN_DBL_MAX : r.rhs,
                  r.type == 'G' ? COIN_DBL_MAX : r.rhs);
    }
    for (int i = 0; i < 10; ++i) {
        const double up1 = -1.0, down1 = 1.0;
        if (lepref[static_cast<size_t>(i)] > 0)
            lp.addColumn(1, &i, &up1, 0.0,
                         lecap.empty() || lecap[static_cast<size_t>(i)] < 0 ? COIN_DBL_MAX : lecap[static_cast<size_t>(i)],
                         1.0 / lepref[static_cast<size_t>(i)]);
        if (gepref[static_cast<size_t>(i)] > 0) lp.addColumn(1, &i, &down1, 0.0, COIN_DBL_MAX, 1.0 / gepref[static_cast<size_t>(i)]);
    }
    lp.primal();
    EXPECT_EQ(lp.status(), 0);
    return lp.objectiveValue();
}

/* The weighted violation of x against the ten rows. */
double violationCost(const std::vector<double> &x, const std::vector<double> &lepref, const std::vector<double> &gepref)
{
    double cost = 0;
    for (size_t i = 0; i < kTen.size(); ++i) {
        double ax = 0;
        for (size_t j = 0; j < 5; ++j) ax += kTen[i].a[j] * x[j];
        const double over = std::max(0.0, ax - kTen[i].rhs), under = std::max(0.0, kTen[i].rhs - ax);
        if (kTen[i].type != 'G' && over > 1e-9) cost += over / lepref[i];
        if (kTen[i].type != 'L' && under > 1e-9) cost += under / gepref[i];
    }
    return cost;
}

TEST_F(Iis, WeightedRepairReachesTheLeastWeightedViolation)
{
    load(kTen, 5);
    const std::vector<double> le{0, 1, 2, 1, 1, 1, 1, 1, 1, 1}, ge{0.5, 0, 0, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<double> lb(5, 0.0), ub(5, 0.0);
    int status = -1;
    ASSERT_EQ(QVRXrepairweightedinfeas(prob, &status, le.data(), ge.data(), lb.data(), ub.data(), 'n', 0.0, ""), 0)
        << error();
    EXPECT_EQ(status, 0);
    const double best = ownElasticLp(le, ge);
    EXPECT_NEAR(best, 1.5, 1e-9); /* three units on x1 <= 4 at 1/2 each */
    EXPECT_NEAR(violationCost(x(), le, ge), best, 1e-7);
    for (double v : x()) EXPECT_GE(v, -1e-9);

    /* A cap of one unit on that row: one unit there, two on x0 <= 3. */
    std::vector<double> cap(10, -1.0);
    cap[2] = 1.0;
    ASSERT_EQ(QVRXrepairweightedinfeasbounds(prob, &status, le.data(), ge.data(), lb.data(), ub.data(), cap.data(),
                                             nullptr, nullptr, nullptr, 'n', 0.0, ""),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(ownElasticLp(le, ge, cap), 2.5, 1e-9);
    EXPECT_NEAR(violationCost(x(), le, ge), 2.5, 1e-7);

    /* Nothing may move: the relaxed problem is infeasible too. */
    const std::vector<double> none(10, 0.0);
    ASSERT_EQ(QVRXrepairweightedinfeas(prob, &status, none.data(), none.data(), lb.data(), ub.data(), 'n', 0.0, ""), 0);
    EXPECT_EQ(status, 1);
    EXPECT_NE(QVRXrepairweightedinfeas(prob, &status, le.data(), ge.data(), lb.data(), ub.data(), 'x', 0.0, ""), 0);
}

TEST_F(Iis, SecondPhaseOptimisesTheObjectiveWithinTheViolationBudget)
{
    load(kTen, 5);
    const std::vector<double> le(10, 1.0), ge(10, 1.0);
    int status = -1;
    ASSERT_EQ(QVRXrepairweightedinfeas(prob, &status, le.data(), ge.data(), nullptr, nullptr, 'o', 0.0, ""), 0);
    EXPECT_EQ(status, 0);
    std::vector<double> v = x();
    EXPECT_NEAR(violationCost(v, le, ge), 3.0, 1e-7);
    /* Among the points of least violation the sum of x is smallest: x0 + x1
     * is 10 - s0 with s0 part of the 3 units, so x0 + x1 = 7 at best; the
     * other rows need x2 >= 1 and x3 + x4 = 5. */
    double sum = 0;
    for (double e : v) sum += e;
    EXPECT_NEAR(sum, 7.0 + 1.0 + 5.0, 1e-7);
    /* A budget half again as large buys a smaller objective. */
    ASSERT_EQ(QVRXrepairweightedinfeas(prob, &status, le.data(), ge.data(), nullptr, nullptr, 'o', 0.5, ""), 0);
    v = x();
    sum = 0;
    for (double e : v) sum += e;
    EXPECT_NEAR(violationCost(v, le, ge), 4.5, 1e-7);
    EXPECT_NEAR(sum, 13.0 - 1.5, 1e-7);
}

TEST_F(Iis, ScalarRepairGivesEveryRowAndBoundOnePreference)
{
    load(kTen, 5);
    int status = -1;
    ASSERT_EQ(QVRXrepairinfeas(prob, &status, 'a', 'n', ' ', 1.0, 1.0, 1.0, 1.0, 0.0), 0) << error();
    EXPECT_EQ(status, 0);
    const std::vector<double> ones(10, 1.0);
    EXPECT_NEAR(violationCost(x(), ones, ones), 3.0, 1e-7);
    EXPECT_NE(QVRXrepairinfeas(prob, &status, 'q', 'n', ' ', 1.0, 1.0, 1.0, 1.0, 0.0), 0);
}

} // namespace
