/* Pivoted QR solves against NumPy's lstsq and pinv (tests/data/linalg/
 * qrFixtures.txt, written by makeQrFixtures.py there), the rank rule, the
 * empty and rank-zero edges, and the record's constructor. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/zlvQR.h"
#include "linalgTestSupport.h"

namespace {

using namespace linalgtest;

std::string fixturePath(const std::string &name)
{
    const char *src = std::getenv("ZLV_TEST_SOURCE_DIR");
    if (src != nullptr) return std::string(src) + "/tests/data/linalg/" + name;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../data/linalg/" + name;
}

/* One case of the fixture file: key -> values. */
struct QrCase {
    std::string name;
    std::map<std::string, Vec> data;
    const Vec &operator[](const std::string &key) const { return data.at(key); }
    bool has(const std::string &key) const { return data.count(key) != 0; }
};

std::vector<QrCase> readFixtures()
{
    std::vector<QrCase> cases;
    std::ifstream in(fixturePath("qrFixtures.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "case") {
            cases.emplace_back();
            s >> cases.back().name;
            continue;
        }
        size_t count = 0;
        s >> count;
        Vec values(count);
        for (double &v : values) s >> v;
        if (!cases.empty()) cases.back().data[key] = values;
    }
    return cases;
}

double distance(const Vec &a, const Vec &b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size(); i++) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

/* One factorization with the arrays sized as an owner would, lwork at the
 * stated minimum max(3c + 1, r). */
struct Factors {
    int32_t r, c;
    Vec factor, q, tau, work;
    std::vector<int32_t> jpvt, invPerm;
    int32_t rank = -1;
    Factors(int32_t r_, int32_t c_, const Vec &M)
        : r(r_), c(c_), factor(M), q(static_cast<size_t>(r_) * r_ + 1, -5.0),
          tau(static_cast<size_t>(std::max(1, std::min(r_, c_)))),
          work(static_cast<size_t>(std::max(3 * c_ + 1, r_))), jpvt(static_cast<size_t>(c_) + 1, 9),
          invPerm(static_cast<size_t>(c_) + 1, -1)
    {
        factor.resize(std::max<size_t>(factor.size(), 1));
    }
    int run(ZLV_context *ctx, double tol)
    {
        return factorJacobianQR(ctx, r, c, factor.data(), q.data(), r, tol, jpvt.data(), invPerm.data(),
                                tau.data(), &rank, work.data(), static_cast<int32_t>(work.size()));
    }
    double R(int32_t i, int32_t j) const { return i <= j ? factor[i + static_cast<size_t>(j) * r] : 0.0; }
    double Q(int32_t i, int32_t j) const { return q[i + static_cast<size_t>(j) * r]; }
};

class QrAgainstNumPy : public ContextTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ContextTest::SetUp());
        cases = readFixtures();
        ASSERT_EQ(cases.size(), 4u) << "fixture file " << fixturePath("qrFixtures.txt");
    }
    std::vector<QrCase> cases;
};

TEST_F(QrAgainstNumPy, FactorsAndSolvesLikeLstsqAndPinv)
{
    for (const QrCase &k : cases) {
        SCOPED_TRACE(k.name);
        const int32_t r = static_cast<int32_t>(k["dims"][0]), c = static_cast<int32_t>(k["dims"][1]);
        const Vec &M = k["M"];
        Factors f(r, c, M);
        ASSERT_EQ(f.run(ctx, 1e-8), 0);
        EXPECT_EQ(f.rank, static_cast<int32_t>(k["rank"][0]));

        /* M P = Q R, Q orthogonal, |R(i,i)| non-increasing, invPerm the
         * inverse of the pivots. */
        for (int32_t j = 0; j < c; j++) {
            EXPECT_EQ(f.invPerm[f.jpvt[j] - 1], j);
            for (int32_t i = 0; i < r; i++) {
                double qr = 0.0;
                for (int32_t l = 0; l < r; l++) qr += f.Q(i, l) * (l < std::min(r, c) ? f.R(l, j) : 0.0);
                EXPECT_NEAR(qr, M[i + static_cast<size_t>(f.jpvt[j] - 1) * r], 1e-12);
            }
        }
        for (int32_t i = 0; i < r; i++)
            for (int32_t j = 0; j < r; j++) {
                double dot = 0.0;
                for (int32_t l = 0; l < r; l++) dot += f.Q(l, i) * f.Q(l, j);
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
            }
        for (int32_t i = 1; i < std::min(r, c); i++) EXPECT_LE(std::fabs(f.R(i, i)), std::fabs(f.R(i - 1, i - 1)));

        /* Least squares: with full column rank the unique solution;
         * otherwise a basic solution with NumPy's least residual. */
        Vec x(c, -1.0);
        ASSERT_EQ(solveLeastSquaresQR(ctx, r, c, f.rank, f.factor.data(), r, f.jpvt.data(), f.tau.data(),
                                      f.work.data(), static_cast<int32_t>(f.work.size()), k["b"].data(), x.data()),
                  0);
        if (f.rank == c) {
            EXPECT_LT(distance(x, k["x_lstsq"]), 1e-10);
        } else {
            double res = 0.0;
            for (int32_t i = 0; i < r; i++) {
                double mi = -k["b"][i];
                for (int32_t j = 0; j < c; j++) mi += M[i + static_cast<size_t>(j) * r] * x[j];
                res += mi * mi;
            }
            EXPECT_NEAR(std::sqrt(res), k["res_lstsq"][0], 1e-10);
            /* Basic: at most rank entries nonzero. */
            EXPECT_LE(std::count_if(x.begin(), x.end(), [](double v) { return v != 0.0; }), f.rank);
        }

        /* Minimum-norm solution of A d = v and projection onto null(A). */
        Vec d(r, -1.0), p(r, -1.0);
        EXPECT_EQ(solveMinNormQR(ctx, r, c, f.rank, f.factor.data(), f.q.data(), r, f.invPerm.data(),
                                 k["v"].data(), d.data()),
                  0);
        EXPECT_LT(distance(d, k["d_minnorm"]), 1e-10);
        projectNullSpaceQR(ctx, r, f.rank, f.q.data(), r, k["w"].data(), p.data());
        EXPECT_LT(distance(p, k["p_null"]), 1e-10);

        /* (A A^T)^-1 u: pass P^T u, apply P to the result. */
        if (k.has("y_normal")) {
            const Vec &u = k["u"];
            Vec v(c), y(c, -1.0), z(c);
            for (int32_t j = 0; j < c; j++) v[j] = u[f.jpvt[j] - 1];
            solveNormalEquationsQR(ctx, r, c, f.rank, f.factor.data(), r, v.data(), y.data());
            for (int32_t j = 0; j < c; j++) z[f.jpvt[j] - 1] = y[j];
            EXPECT_LT(distance(z, k["y_normal"]), 1e-9);
        }
    }
}

/* The rank is the first diagonal entry at most rankTol, whatever follows;
 * a NaN does not compare small. */
class QrRank : public ContextTest {};

TEST_F(QrRank, StopsAtTheFirstSmallDiagonalEntry)
{
    struct Case {
        Vec diag;
        double tol;
        int32_t rank;
    };
    const Case cases[] = {
        {{5, 1e-9, 2}, 1e-8, 1},
        {{5, NAN, 1e-9}, 1e-8, 2},
        {{5, 3, 2}, 1e-8, 3},
        {{5, 3, 2}, 3.0, 1},
        {{1e-9, 5, 2}, 1e-8, 0},
    };
    for (const Case &c : cases) {
        /* A 3 x 3 upper-triangular factor with the given diagonal. */
        Vec factor(9, 0.25);
        for (int i = 0; i < 3; i++) factor[i + 3 * i] = c.diag[i];
        EXPECT_EQ(qrNumericalRank(3, 3, factor.data(), c.tol), c.rank);
    }
    Vec one{1.0};
    EXPECT_EQ(qrNumericalRank(0, 3, one.data(), 1e-8), 0);
    EXPECT_EQ(qrNumericalRank(3, 0, one.data(), 1e-8), 0);
}

TEST_F(QrRank, RankDeficiencyIsReportedOnlyWithDebug)
{
    /* Columns (1, 2, 3), (2, 4, 6), (0, 1, 0): rank 2. */
    const Vec M{1, 2, 3, 2, 4, 6, 0, 1, 0};
    Factors f(3, 3, M);
    ASSERT_EQ(f.run(ctx, 1e-8), 0);
    EXPECT_EQ(f.rank, 2);
    EXPECT_TRUE(out.messages.empty());
    ctx->debug = 1;
    Factors g(3, 3, M);
    ASSERT_EQ(g.run(ctx, 1e-8), 0);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0],
              "Jacobian matrix is rank deficient: numRows=3, numCols=3 rank=2, rankTol=1.000000e-08\n");
}

/* Rank 0, no rows and no columns: the solves return zeros, the projection
 * keeps the whole vector. */
class QrEdges : public ContextTest {};

TEST_F(QrEdges, RankZeroAndEmptyDimensions)
{
    {
        Factors f(3, 2, Vec(6, 0.0));
        ASSERT_EQ(f.run(ctx, 1e-8), 0);
        EXPECT_EQ(f.rank, 0);
        const Vec b{1, 2, 3}, v{4, 5};
        Vec x(2, -1.0), y(2, -1.0), d(3, -1.0), p(3, -1.0);
        EXPECT_EQ(solveLeastSquaresQR(ctx, 3, 2, 0, f.factor.data(), 3, f.jpvt.data(), f.tau.data(), f.work.data(),
                                      static_cast<int32_t>(f.work.size()), b.data(), x.data()),
                  0);
        EXPECT_EQ(x, Vec(2, 0.0));
        solveNormalEquationsQR(ctx, 3, 2, 0, f.factor.data(), 3, v.data(), y.data());
        EXPECT_EQ(y, Vec(2, 0.0));
        EXPECT_EQ(solveMinNormQR(ctx, 3, 2, 0, f.factor.data(), f.q.data(), 3, f.invPerm.data(), v.data(), d.data()),
                  0);
        EXPECT_EQ(d, Vec(3, 0.0));
        projectNullSpaceQR(ctx, 3, 0, f.q.data(), 3, b.data(), p.data());
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], b[i], 1e-15);
    }
    {
        /* No columns: Q = I, rank 0, d = 0 without a solve. */
        Factors f(3, 0, Vec());
        EXPECT_EQ(f.run(ctx, 1e-8), 0);
        EXPECT_EQ(f.rank, 0);
        for (int32_t i = 0; i < 3; i++)
            for (int32_t j = 0; j < 3; j++) EXPECT_EQ(f.Q(i, j), i == j ? 1.0 : 0.0);
        Vec d(3, -1.0);
        EXPECT_EQ(solveMinNormQR(ctx, 3, 0, 0, f.factor.data(), f.q.data(), 3, f.invPerm.data(), nullptr, d.data()),
                  0);
        EXPECT_EQ(d, Vec(3, 0.0));
    }
    {
        /* No rows: rank 0, the pivots still a permutation. */
        Factors f(0, 2, Vec());
        EXPECT_EQ(f.run(ctx, 1e-8), 0);
        EXPECT_EQ(f.rank, 0);
        EXPECT_EQ(f.invPerm[f.jpvt[0] - 1], 0);
        EXPECT_EQ(f.invPerm[f.jpvt[1] - 1], 1);
    }
    EXPECT_TRUE(out.messages.empty());
}

/* The constructor gives a zeroed record of the instance, which an owner
 * fills with its arrays and factors through; the release leaves NULL. */
TEST_F(QrEdges, RecordFromTheConstructorServesAFactorization)
{
    ZLV_qr_factors *qr = newQRFactors(ctx);
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->context, ctx);
    EXPECT_TRUE(qr->factor == nullptr && qr->q == nullptr && qr->jpvt == nullptr && qr->invPerm == nullptr &&
                qr->tau == nullptr && qr->work == nullptr);
    EXPECT_EQ(qr->lwork, 0);
    EXPECT_EQ(qr->rank, 0);
    EXPECT_EQ(qr->rankTol, 0.0);

    /* M = A^T for A = [[1, 0, 1], [0, 2, 0]]: rank 2, A d = v exactly. */
    Vec factor{1, 0, 1, 0, 2, 0}, q(9), tau(2), work(16);
    std::vector<int32_t> jpvt(2), invPerm(2);
    qr->factor = factor.data(), qr->q = q.data(), qr->tau = tau.data(), qr->work = work.data();
    qr->jpvt = jpvt.data(), qr->invPerm = invPerm.data();
    qr->lwork = static_cast<int32_t>(work.size());
    qr->rankTol = 1e-10;
    ASSERT_EQ(factorJacobianQR(qr->context, 3, 2, qr->factor, qr->q, 3, qr->rankTol, qr->jpvt, qr->invPerm,
                               qr->tau, &qr->rank, qr->work, qr->lwork),
              0);
    EXPECT_EQ(qr->rank, 2);
    const Vec v{2, 4};
    Vec d(3, -1.0);
    EXPECT_EQ(solveMinNormQR(qr->context, 3, 2, qr->rank, qr->factor, qr->q, 3, qr->invPerm, v.data(), d.data()), 0);
    EXPECT_NEAR(d[0], 1.0, 1e-14);
    EXPECT_NEAR(d[1], 2.0, 1e-14);
    EXPECT_NEAR(d[2], 1.0, 1e-14);

    freeQRFactors(&qr);
    EXPECT_EQ(qr, nullptr);
    freeQRFactors(&qr); /* a released record stays released */
}

} // namespace
