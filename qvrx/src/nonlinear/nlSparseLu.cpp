/*
 * nlSparseLu.cpp -- sparse LU of a square system by CoinUtils'
 * CoinFactorization (Markowitz ordering, threshold pivoting): the factor
 * of the simplex bases, given the whole matrix as its basis. Its
 * pivots are tested against an absolute tolerance below one, so the
 * matrix goes to it divided by a power of two that brings its largest
 * entry to [1, 2): the test is then relative to that entry, as the dense
 * elimination's is (lp/qvrxDense.h). A matrix with a few rows and columns
 * that read nearly every unknown is solved in blocks around them, their
 * Schur complement by that dense elimination.
 */
#include "nonlinear/nlSparseLu.h"

#include "lp/qvrxDense.h"

#include "CoinFactorization.hpp"
#include "CoinIndexedVector.hpp"
#include "CoinPackedMatrix.hpp"

#include <algorithm>
#include <limits>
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

/* A matrix of at least kBlocksFrom unknowns with at most kMostDense rows
 * or columns that hold more than kDenseFrom entries (and more than 16
 * times the average) is solved in blocks: those rows and columns are
 * eliminated through the factor of the rest, and their Schur complement
 * is solved dense. A factor of the whole would pivot along such a row
 * (the objective's transfer row reads every column) at the cost of its
 * length each time, the square of the unknowns in all. */
constexpr int kBlocksFrom = 200;
constexpr int kDenseFrom = 64;
constexpr size_t kMostDense = 64;

/* 2^-e for the exponent e of v, or 1 where v is zero or not finite. */
double inversePower(double v)
{
    return v > 0.0 && std::isfinite(v) ? std::ldexp(1.0, -std::ilogb(v)) : 1.0;
}

} // namespace

/* The block form: the unknowns of the long rows and columns (dense) and
 * the others (inner, numbered in their order), the factor of the inner
 * block K11, W = K11^-1 K12 by columns, the Schur complement
 * S = K22 - K21 W row-major, and K21 by its rows. */
struct SparseLu::Blocks {
    std::vector<int> dense, inner, outer;
    SparseLu lu;
    std::vector<double> w, s;
    std::vector<std::vector<std::pair<int, double>>> lower;
};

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
    blocks_.reset();
    rowScale_.assign(static_cast<size_t>(n), 1.0);
    colScale_.assign(static_cast<size_t>(n), 1.0);
    if (n >= kBlocksFrom && factorBlocks() && backwardStable()) return true;
    blocks_.reset();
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

bool SparseLu::factorBlocks()
{
    const size_t n = static_cast<size_t>(n_);
    std::vector<int> rowCount(n, 0);
    for (int r : index_) ++rowCount[static_cast<size_t>(r)];
    const size_t threshold = std::max(static_cast<size_t>(kDenseFrom), 16 * (index_.size() / n + 1));
    std::vector<char> isDense(n, 0);
    for (size_t k = 0; k < n; ++k)
        isDense[k] = static_cast<size_t>(start_[k + 1] - start_[k]) > threshold || static_cast<size_t>(rowCount[k]) > threshold;
    /* An unknown whose row or column meets only long ones would leave the
     * inner block singular (the transfer column, whose one entry is in
     * its row): it goes with them. */
    std::vector<int> innerRow(n, 0), innerCol(n, 0);
    for (size_t c = 0; c < n; ++c)
        for (int e = start_[c]; e < start_[c + 1]; ++e) {
            const size_t r = static_cast<size_t>(index_[static_cast<size_t>(e)]);
            if (isDense[c] || isDense[r]) continue;
            ++innerRow[r];
            ++innerCol[c];
        }
    auto b = std::make_unique<Blocks>();
    b->inner.assign(n, -1);
    std::vector<int> densePlace(n, -1);
    for (size_t k = 0; k < n; ++k) {
        if (isDense[k] || innerRow[k] == 0 || innerCol[k] == 0) {
            densePlace[k] = static_cast<int>(b->dense.size());
            b->dense.push_back(static_cast<int>(k));
        } else {
            b->inner[k] = static_cast<int>(b->outer.size());
            b->outer.push_back(static_cast<int>(k));
        }
    }
    const size_t nd = b->dense.size(), n1 = b->outer.size();
    if (nd == 0 || nd > kMostDense || n1 == 0) return false;
    std::vector<int> rows, cols;
    std::vector<double> values;
    b->w.assign(n1 * nd, 0.0);
    b->s.assign(nd * nd, 0.0);
    b->lower.assign(nd, {});
    for (size_t c = 0; c < n; ++c)
        for (int e = start_[c]; e < start_[c + 1]; ++e) {
            const size_t r = static_cast<size_t>(index_[static_cast<size_t>(e)]);
            const double v = value_[static_cast<size_t>(e)];
            const int dc = densePlace[c], dr = densePlace[r];
            if (dc < 0 && dr < 0) {
                rows.push_back(b->inner[r]);
                cols.push_back(b->inner[c]);
                values.push_back(v);
            } else if (dc < 0) {
                b->lower[static_cast<size_t>(dr)].emplace_back(b->inner[c], v);
            } else if (dr < 0) {
                b->w[static_cast<size_t>(dc) * n1 + static_cast<size_t>(b->inner[r])] = v;
            } else {
                b->s[static_cast<size_t>(dr) * nd + static_cast<size_t>(dc)] = v;
            }
        }
    if (!b->lu.factor(static_cast<int>(n1), rows, cols, values)) return false;
    std::vector<double> column(n1);
    for (size_t d = 0; d < nd; ++d) {
        std::copy(b->w.begin() + static_cast<long>(d * n1), b->w.begin() + static_cast<long>((d + 1) * n1), column.begin());
        if (!b->lu.solve(column)) return false;
        std::copy(column.begin(), column.end(), b->w.begin() + static_cast<long>(d * n1));
    }
    for (size_t r = 0; r < nd; ++r)
        for (const auto &e : b->lower[r])
            for (size_t d = 0; d < nd; ++d) b->s[r * nd + d] -= e.second * b->w[d * n1 + static_cast<size_t>(e.first)];
    std::vector<double> probe(nd, 1.0);
    if (!solveDense(b->s, probe, nd)) return false;
    blocks_ = std::move(b);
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
    if (blocks_) {
        /* K11 y = b1; S z2 = b2 - K21 y; z1 = y - W z2. */
        const Blocks &k = *blocks_;
        const size_t nd = k.dense.size(), n1 = k.outer.size();
        std::vector<double> y(n1), z2(nd);
        for (size_t a = 0; a < n1; ++a) y[a] = b[static_cast<size_t>(k.outer[a])];
        for (size_t d = 0; d < nd; ++d) z2[d] = b[static_cast<size_t>(k.dense[d])];
        const double failed = std::numeric_limits<double>::quiet_NaN();
        if (!k.lu.solve(y)) return std::fill(b.begin(), b.end(), failed);
        for (size_t d = 0; d < nd; ++d)
            for (const auto &e : k.lower[d]) z2[d] -= e.second * y[static_cast<size_t>(e.first)];
        if (!solveDense(k.s, z2, nd)) return std::fill(b.begin(), b.end(), failed);
        for (size_t d = 0; d < nd; ++d) {
            b[static_cast<size_t>(k.dense[d])] = z2[d];
            for (size_t a = 0; a < n1; ++a) y[a] -= k.w[d * n1 + a] * z2[d];
        }
        for (size_t a = 0; a < n1; ++a) b[static_cast<size_t>(k.outer[a])] = y[a];
        return;
    }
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
    if ((!lu_ && !blocks_) || b.size() != static_cast<size_t>(n_)) return false;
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
