/* The sparse LU the Newton steps of the successive linear programming
 * solve their KKT systems with: indefinite systems with a zero block
 * solved to a residual checked here, with and without rows that read
 * every column, triplets of one place summed, a
 * singular system refused, and a system whose entries span 1e111 solved
 * through its scaling. Built from libqvrx's own sources, since the factor
 * is not exported. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "nonlinear/nlSparseLu.h"

namespace {

struct Triplets {
    std::vector<int> rows, cols;
    std::vector<double> values;
    void add(int r, int c, double v)
    {
        rows.push_back(r);
        cols.push_back(c);
        values.push_back(v);
    }
    /* The largest |K z - b| relative to the largest |K||z| + |b| of a row. */
    double residual(int n, const std::vector<double> &z, const std::vector<double> &b) const
    {
        std::vector<double> r(b), size(static_cast<size_t>(n), 0.0);
        for (size_t e = 0; e < values.size(); ++e) {
            r[static_cast<size_t>(rows[e])] -= values[e] * z[static_cast<size_t>(cols[e])];
            size[static_cast<size_t>(rows[e])] += std::fabs(values[e] * z[static_cast<size_t>(cols[e])]);
        }
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs(r[static_cast<size_t>(i)]) /
                                        (size[static_cast<size_t>(i)] + std::fabs(b[static_cast<size_t>(i)]) + 1e-300));
        return worst;
    }
};

TEST(SparseLu, KktSystemsWithAZeroBlockAreSolvedToTheirResidual)
{
    /* [H J'; J 0] with H tridiagonal of either sign on the diagonal, J
     * sparse with full row rank (row r holds column 3 r), entries of one
     * place given in two halves. */
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const int nf : {1, 12, 300}) {
        SCOPED_TRACE(nf);
        const int na = nf / 3, n = nf + na;
        Triplets k;
        for (int i = 0; i < nf; ++i) {
            const double d = (i % 2 == 0 ? 4.0 : -4.0) + u(rng);
            k.add(i, i, 0.5 * d);
            k.add(i, i, 0.5 * d);
            if (i + 1 < nf) {
                const double o = u(rng);
                k.add(i, i + 1, o);
                k.add(i + 1, i, o);
            }
        }
        for (int r = 0; r < na; ++r)
            for (const int j : {3 * r, (7 * r + 1) % nf}) {
                const double a = j == 3 * r ? 2.0 : u(rng);
                k.add(nf + r, j, a);
                k.add(j, nf + r, a);
            }
        std::vector<double> b(static_cast<size_t>(n));
        for (double &v : b) v = u(rng);
        qvrx::SparseLu lu;
        ASSERT_TRUE(lu.factor(n, k.rows, k.cols, k.values));
        std::vector<double> z(b);
        ASSERT_TRUE(lu.solve(z));
        EXPECT_LT(k.residual(n, z, b), 1e-13);
        /* The same factors serve a second right-hand side. */
        std::vector<double> b2(static_cast<size_t>(n), 0.0);
        b2[static_cast<size_t>(n - 1)] = 1.0;
        std::vector<double> z2(b2);
        ASSERT_TRUE(lu.solve(z2));
        EXPECT_LT(k.residual(n, z2, b2), 1e-13);
    }
}

TEST(SparseLu, LongRowsAreEliminatedThroughTheRest)
{
    /* 400 columns under a diagonal H of either sign, two rows reading every
     * column, and a transfer column whose one entry is in the first of
     * them: solved in blocks. Then the same with the first two columns'
     * block [1 1; 1 1] (singular), the whole still regular: solved whole. */
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const bool singularInner : {false, true}) {
        SCOPED_TRACE(singularInner);
        const int nf = 400, t = nf, n = nf + 3;
        Triplets k;
        for (int i = 0; i < nf; ++i) {
            if (singularInner && i < 2) continue;
            k.add(i, i, (i % 2 == 0 ? 3.0 : -3.0) + u(rng));
        }
        if (singularInner)
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) k.add(i, j, 1.0);
        for (int r = 0; r < 2; ++r)
            for (int j = 0; j < nf; ++j) {
                const double a = 1.0 + (r + 1) * j / static_cast<double>(nf) + 0.1 * u(rng);
                k.add(nf + 1 + r, j, a);
                k.add(j, nf + 1 + r, a);
            }
        k.add(nf + 1, t, -1.0);
        k.add(t, nf + 1, -1.0);
        std::vector<double> b(static_cast<size_t>(n));
        for (double &v : b) v = u(rng);
        qvrx::SparseLu lu;
        ASSERT_TRUE(lu.factor(n, k.rows, k.cols, k.values));
        std::vector<double> z(b);
        ASSERT_TRUE(lu.solve(z));
        EXPECT_LT(k.residual(n, z, b), 1e-12);
    }
}

TEST(SparseLu, SingularSystemsAreRefusedAndWideScalesSolved)
{
    qvrx::SparseLu lu;
    /* Two equal rows; a column with no entry. */
    Triplets twin;
    twin.add(0, 0, 1.0);
    twin.add(0, 1, 2.0);
    twin.add(1, 0, 1.0);
    twin.add(1, 1, 2.0);
    EXPECT_FALSE(lu.factor(2, twin.rows, twin.cols, twin.values));
    Triplets empty;
    empty.add(0, 0, 1.0);
    empty.add(1, 0, 1.0);
    EXPECT_FALSE(lu.factor(2, empty.rows, empty.cols, empty.values));
    /* [1e111 1; 1 0] z = (1e111, 1) and [1e111 1; 1 1] z = (1e111, 2):
     * z = (1, 0) and z = (1, 1) to rounding, though the ones are far below
     * the pivot tolerance beside 1e111. */
    for (const double corner : {0.0, 1.0}) {
        SCOPED_TRACE(corner);
        Triplets wide;
        wide.add(0, 0, 1e111);
        wide.add(0, 1, 1.0);
        wide.add(1, 0, 1.0);
        if (corner != 0.0) wide.add(1, 1, corner);
        ASSERT_TRUE(lu.factor(2, wide.rows, wide.cols, wide.values));
        std::vector<double> z = {1e111, 1.0 + corner};
        ASSERT_TRUE(lu.solve(z));
        EXPECT_NEAR(z[0], 1.0, 1e-12);
        EXPECT_NEAR(z[1], corner, 1e-12);
    }
    /* No unknowns: nothing to factor, nothing to solve. */
    ASSERT_TRUE(lu.factor(0, {}, {}, {}));
    std::vector<double> none;
    EXPECT_TRUE(lu.solve(none));
}

} // namespace
