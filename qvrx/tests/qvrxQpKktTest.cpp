/* The KKT matrix of Clp's barrier on a QP, on libqvrx's own sources: the
 * solves of Clp's own factorization with the unit vectors give the
 * columns of the inverse of the matrix it holds, and the one
 * lp/qvrxQpKkt.cpp assembles for the sparse factorization times that
 * inverse is the identity, at the barrier's own diagonals and at one where a column
 * and an activity do not move; the sparse factorization's solves are
 * compared with Clp's. The model has rows of every kind, a free, a fixed
 * and a boxed column, a Hessian with off-diagonal entries, and objective
 * coefficients large enough that the barrier scales its objective. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/qvrxQpKkt.h"

#include "ClpEventHandler.hpp"
#include "ClpSimplex.hpp"
#include "CoinPackedMatrix.hpp"

namespace {
/* Clp's own KKT factorization, checked against the assembly at the first
 * diagonals the barrier hands it. */
class Recovering : public ClpCholeskyBase {
public:
    Recovering() : ClpCholeskyBase(-1) { setKKT(true); }
    int factorize(const CoinWorkDouble *diagonal, int *rowsDropped) override
    {
        const int nd = model_->numberColumns() + model_->numberRows();
        if (checks < 4) {
            check(std::vector<double>(diagonal, diagonal + nd));
            if (checks == 1) {
                /* Column 1 and the second row's activity do not move. */
                std::vector<double> d(diagonal, diagonal + nd);
                d[1] = 0.0;
                d[model_->numberColumns() + 1] = 0.0;
                check(d);
            }
        }
        return ClpCholeskyBase::factorize(diagonal, rowsDropped);
    }
    int checks = 0;
    double worstInverse = 0.0, worstSolve = 0.0;
    bool columnScaled = false;

private:
    void check(const std::vector<double> &d)
    {
        ++checks;
        std::vector<int> dropped(static_cast<size_t>(model_->numberRows()));
        ASSERT_EQ(ClpCholeskyBase::factorize(d.data(), dropped.data()), 0);
        const int n = numberRows_;
        std::vector<double> clpInverse(static_cast<size_t>(n) * n);
        for (int k = 0; k < n; ++k) {
            std::vector<double> e(static_cast<size_t>(n), 0.0);
            e[k] = 1.0;
            ClpCholeskyBase::solve(e.data());
            for (int i = 0; i < n; ++i) clpInverse[i * n + k] = e[i];
        }
        const qvrx::KktPattern p = qvrx::kktPattern(*model_);
        ASSERT_EQ(p.order, n);
        columnScaled = columnScaled || model_->columnScale() != nullptr;
        std::vector<double> values;
        qvrx::kktValues(p, d.data(), values);
        std::vector<double> ours(static_cast<size_t>(n) * n, 0.0);
        for (size_t k = 0; k < values.size(); ++k) {
            ours[p.rows[k] * n + p.cols[k]] += values[k];
            if (p.rows[k] != p.cols[k]) ours[p.cols[k] * n + p.rows[k]] += values[k];
        }
        /* Clp's matrix times our inverse is the identity, up to rounding
         * (row by row, relative to the row's largest entry: -1e100 where d
         * is 0). */
        for (int i = 0; i < n; ++i) {
            double rowBig = 0.0;
            for (int j = 0; j < n; ++j) rowBig = std::max(rowBig, std::fabs(ours[i * n + j]));
            for (int k = 0; k < n; ++k) {
                double r = i == k ? -1.0 : 0.0, size = 1.0;
                for (int j = 0; j < n; ++j) {
                    r += ours[i * n + j] * clpInverse[j * n + k];
                    size = std::max(size, std::fabs(ours[i * n + j] * clpInverse[j * n + k]));
                }
                worstInverse = std::max(worstInverse, std::fabs(r) / size);
            }
        }
        /* The sparse factorization solves as Clp's does. */
        qvrx::MumpsKkt sparse;
        ASSERT_EQ(sparse.order(model_), 0);
        ASSERT_EQ(sparse.symbolic(), 0);
        ASSERT_EQ(sparse.factorize(d.data(), dropped.data()), 0);
        std::vector<double> b(static_cast<size_t>(n)), x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) b[i] = x[i] = std::sin(1.0 + i);
        ClpCholeskyBase::solve(b.data());
        sparse.solve(x.data());
        double big = 0.0;
        for (int i = 0; i < n; ++i) big = std::max(big, std::fabs(b[i]));
        for (int i = 0; i < n; ++i) worstSolve = std::max(worstSolve, std::fabs(b[i] - x[i]) / big);
    }
};

struct Quiet : ClpEventHandler {
    int event(Event) override { return -1; }
    ClpEventHandler *clone() const override { return new Quiet(*this); }
};

TEST(QpKkt, TheAssembledMatrixIsTheOneClpsBarrierFactors)
{
    /* min c'x + x'Qx/2 over rows  x0 + 2 x1 <= 4,  1 <= 3 x0 - x1 + x2 <= 3,
     * x2 + x3 = 1,  x3 - x0 >= -2, with x0 in [0, 4], x1 free, x2 fixed at
     * 0.5, x3 >= 0. */
    const int rows[] = {0, 0, 1, 1, 1, 2, 2, 3, 3}, cols[] = {0, 1, 0, 1, 2, 2, 3, 3, 0};
    const double els[] = {1, 2, 3, -1, 1, 1, 1, 1, -1};
    CoinPackedMatrix a(true, rows, cols, els, 9);
    const double inf = COIN_DBL_MAX;
    const double cl[] = {0, -inf, 0.5, 0}, cu[] = {4, inf, 0.5, inf}, rl[] = {-inf, 1, 1, -2}, ru[] = {4, 3, 1, inf};
    const double c[] = {-3e4, -2e4, 1e4, 5e3};
    ClpSimplex lp;
    lp.loadProblem(a, cl, cu, c, rl, ru);
    /* Upper triangle by column, as the library loads it: Q = [[2, .5, 0, .3],
     * [.5, 3, 0, 0], [0, 0, 1, 0], [.3, 0, 0, .2]] times 1e4. */
    const CoinBigIndex st[] = {0, 3, 4, 5, 6};
    const int ind[] = {0, 1, 3, 1, 2, 3};
    const double el[] = {2e4, 0.5e4, 0.3e4, 3e4, 1e4, 0.2e4};
    lp.loadQuadraticObjective(4, st, ind, el);
    lp.setLogLevel(0);
    /* Clp's default handler asserts that it belongs to the model it is
     * asked from, which a borrowed model's is not; the library's own
     * handler does not ask. */
    Quiet quiet;
    lp.passInEventHandler(&quiet);
    ClpInterior barrier;
    barrier.borrowModel(lp);
    auto *recovering = new Recovering();
    barrier.setCholesky(recovering);
    barrier.primalDual();
    EXPECT_EQ(recovering->checks, 4);
    /* The barrier scaled its columns and its objective: the check covers both. */
    EXPECT_TRUE(recovering->columnScaled);
    EXPECT_LT(recovering->worstInverse, 1e-9);
    EXPECT_LT(recovering->worstSolve, 1e-9);
    barrier.returnModel(lp);
}

} // namespace
