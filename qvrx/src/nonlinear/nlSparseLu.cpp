/*
 * nlSparseLu.cpp -- sparse LU of a square system by CoinUtils'
 * CoinFactorization (Markowitz ordering, threshold pivoting): the factor
 * of the simplex bases, given the whole matrix as its basis. Its
 * pivots are tested against an absolute tolerance below one, so the
 * matrix goes to it divided by a power of two that brings its largest
 * entry to [1, 2): the test is then relative to that entry, as the dense
 * elimination's is (lp/qvrxDense.h).
 */
#include "nonlinear/nlSparseLu.h"

#include "CoinFactorization.hpp"
#include "CoinIndexedVector.hpp"
#include "CoinPackedMatrix.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qvrx {

namespace {

/* A threshold well above the simplex method's 0.1: a KKT matrix is
 * factored once per step and solved a few times, and its accuracy is
 * worth more than the sparsity a looser threshold keeps. */
constexpr double kPivotThreshold = 0.5;
constexpr double kZeroPivot = 1e-13;
/* The solves drop what falls below the factor's zero tolerance: there
 * only what is near the smallest normal number, so that a right-hand side
 * of 1e-10 beside one of 1 (a row that holds but for rounding, beside the
 * objective's gradient) is not taken for zero, nor an entry of one that
 * the division by 2^369 of a matrix holding 1e111 brought to 1e-111
 * (singleton pivots are taken whatever their size). */
constexpr double kZeroInSolve = 1e-300;

/* A factor whose solve of K z = K 1 leaves a row's residual above this,
 * relative to the row's terms, is made again from the matrix with its
 * rows and columns scaled: a pivot of one beside entries of 1e111 passes
 * the tolerances it is judged by once the matrix is divided by 2^369, yet
 * loses what the rows beside it hold. */
constexpr double kStableResidual = 1e-10;

/* 2^-e for the exponent e of v, or 1 where v is zero or not finite. */
double inversePower(double v)
{
    return v > 0.0 && std::isfinite(v) ? std::ldexp(1.0, -std::ilogb(v)) : 1.0;
}

} // namespace

SparseLu::SparseLu() = default;
SparseLu::~SparseLu() = default;

bool SparseLu::factor(int n, const std::vector<int> &rows, const std::vector<int> &cols,
                      const std::vector<double> &values)
{
    n_ = n;
    lu_.reset();
    /* By columns, then rows; one entry per place, exact zeros left out. */
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return cols[a] != cols[b] ? cols[a] < cols[b] : rows[a] < rows[b];
    });
    start_.assign(static_cast<size_t>(n) + 1, 0);
    index_.clear();
    value_.clear();
    for (size_t k = 0; k < order.size();) {
        const int r = rows[order[k]], c = cols[order[k]];
        double v = 0.0;
        for (; k < order.size() && rows[order[k]] == r && cols[order[k]] == c; ++k) v += values[order[k]];
        if (v == 0.0) continue;
        if (!std::isfinite(v)) return false;
        index_.push_back(r);
        value_.push_back(v);
        ++start_[static_cast<size_t>(c) + 1];
    }
    for (int c = 0; c < n; ++c) start_[static_cast<size_t>(c) + 1] += start_[static_cast<size_t>(c)];
    double big = 0.0;
    for (double v : value_) big = std::max(big, std::fabs(v));
    rowScale_.assign(static_cast<size_t>(n), big > 1.0 ? inversePower(big) : 1.0);
    colScale_.assign(static_cast<size_t>(n), 1.0);
    if (factorScaled() && backwardStable()) return true;
    /* Rows, then columns, by their largest entries. */
    std::vector<double> rowBig(static_cast<size_t>(n), 0.0), colBig(static_cast<size_t>(n), 0.0);
    for (size_t e = 0; e < index_.size(); ++e)
        rowBig[static_cast<size_t>(index_[e])] = std::max(rowBig[static_cast<size_t>(index_[e])], std::fabs(value_[e]));
    for (int i = 0; i < n; ++i) rowScale_[static_cast<size_t>(i)] = inversePower(rowBig[static_cast<size_t>(i)]);
    for (int c = 0; c < n; ++c)
        for (int e = start_[static_cast<size_t>(c)]; e < start_[static_cast<size_t>(c) + 1]; ++e)
            colBig[static_cast<size_t>(c)] = std::max(colBig[static_cast<size_t>(c)],
                                                      std::fabs(value_[static_cast<size_t>(e)]) *
                                                          rowScale_[static_cast<size_t>(index_[static_cast<size_t>(e)])]);
    for (int c = 0; c < n; ++c) colScale_[static_cast<size_t>(c)] = inversePower(colBig[static_cast<size_t>(c)]);
    return factorScaled();
}

bool SparseLu::factorScaled()
{
    lu_.reset();
    const int nz = static_cast<int>(index_.size());
    if (n_ == 0) return true;
    if (nz == 0) return false;
    auto lu = std::make_unique<CoinFactorization>();
    lu->pivotTolerance(kPivotThreshold);
    lu->zeroTolerance(kZeroPivot);
    lu->messageLevel(0);
    std::vector<double> scaled(value_.size());
    for (int c = 0; c < n_; ++c)
        for (int e = start_[static_cast<size_t>(c)]; e < start_[static_cast<size_t>(c) + 1]; ++e)
            scaled[static_cast<size_t>(e)] = value_[static_cast<size_t>(e)] *
                                             rowScale_[static_cast<size_t>(index_[static_cast<size_t>(e)])] *
                                             colScale_[static_cast<size_t>(c)];
    std::vector<int> lengths(static_cast<size_t>(n_));
    for (int c = 0; c < n_; ++c) lengths[static_cast<size_t>(c)] = start_[static_cast<size_t>(c) + 1] - start_[static_cast<size_t>(c)];
    const CoinPackedMatrix k(true, n_, n_, nz, scaled.data(), index_.data(), start_.data(), lengths.data());
    /* Every column in the basis, no slack: the factor of K itself. The
     * triplet entry of CoinFactorization is not used, as it does not
     * survive an empty column; this one reports a singular K (status -1)
     * with the columns it could not pivot on. A factor that runs out of
     * room is made again with more. */
    double area = 0.0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<int> slacks(static_cast<size_t>(n_), -1);
        pivot_.assign(static_cast<size_t>(n_), 1);
        lu->factorize(k, slacks.data(), pivot_.data(), area);
        if (lu->status() != -99) break;
        area = std::max(2.0, 2.0 * lu->areaFactor());
    }
    if (lu->status() != 0) return false;
    for (int p : pivot_)
        if (p < 0 || p >= n_) return false;
    lu->zeroTolerance(kZeroInSolve);
    lu_ = std::move(lu);
    return true;
}

bool SparseLu::backwardStable() const
{
    if (n_ == 0) return true;
    /* K z = K 1 through the factors: the residual of each row against the
     * size of its terms. */
    std::vector<double> b(static_cast<size_t>(n_), 0.0), size(static_cast<size_t>(n_), 0.0);
    for (int c = 0; c < n_; ++c)
        for (int e = start_[static_cast<size_t>(c)]; e < start_[static_cast<size_t>(c) + 1]; ++e)
            b[static_cast<size_t>(index_[static_cast<size_t>(e)])] += value_[static_cast<size_t>(e)];
    std::vector<double> z(b);
    solveOnce(z);
    std::vector<double> r(b);
    for (int c = 0; c < n_; ++c)
        for (int e = start_[static_cast<size_t>(c)]; e < start_[static_cast<size_t>(c) + 1]; ++e) {
            const size_t i = static_cast<size_t>(index_[static_cast<size_t>(e)]);
            const double term = value_[static_cast<size_t>(e)] * z[static_cast<size_t>(c)];
            r[i] -= term;
            size[i] += std::fabs(term);
        }
    for (int i = 0; i < n_; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (!(std::fabs(r[k]) <= kStableResidual * (size[k] + std::fabs(b[k])))) return false;
    }
    return true;
}

void SparseLu::solveOnce(std::vector<double> &b) const
{
    CoinIndexedVector work(n_), rhs(n_);
    for (int i = 0; i < n_; ++i)
        if (const double v = b[static_cast<size_t>(i)] * rowScale_[static_cast<size_t>(i)]; v != 0.0) rhs.insert(i, v);
    lu_->updateColumn(&work, &rhs);
    const double *z = rhs.denseVector();
    for (int c = 0; c < n_; ++c)
        b[static_cast<size_t>(c)] = z[pivot_[static_cast<size_t>(c)]] * colScale_[static_cast<size_t>(c)];
}

bool SparseLu::solve(std::vector<double> &b) const
{
    if (n_ == 0) return true;
    if (!lu_ || b.size() != static_cast<size_t>(n_)) return false;
    const std::vector<double> given(b);
    solveOnce(b);
    for (double v : b)
        if (!std::isfinite(v)) return false;
    /* One step of refinement, kept when it lowers the residual. */
    auto residual = [&](const std::vector<double> &z, std::vector<double> &r) {
        r = given;
        for (int c = 0; c < n_; ++c)
            for (int e = start_[static_cast<size_t>(c)]; e < start_[static_cast<size_t>(c) + 1]; ++e)
                r[static_cast<size_t>(index_[static_cast<size_t>(e)])] -= value_[static_cast<size_t>(e)] * z[static_cast<size_t>(c)];
        double worst = 0.0;
        for (int i = 0; i < n_; ++i) worst = std::max(worst, std::fabs(r[static_cast<size_t>(i)]) * rowScale_[static_cast<size_t>(i)]);
        return worst;
    };
    std::vector<double> r, r2;
    const double before = residual(b, r);
    if (before == 0.0) return true;
    solveOnce(r);
    std::vector<double> refined(b);
    for (int c = 0; c < n_; ++c) refined[static_cast<size_t>(c)] += r[static_cast<size_t>(c)];
    if (residual(refined, r2) < before) {
        for (double v : refined)
            if (!std::isfinite(v)) return true;
        b = std::move(refined);
    }
    return true;
}

} // namespace qvrx
