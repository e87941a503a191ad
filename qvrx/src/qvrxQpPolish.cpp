/*
 * qvrxQpPolish.cpp -- the last step of a convex QP after Clp's barrier.
 * The barrier stops near the optimum (about 1e-7 relative at its default
 * tolerances), and its point, duals and objective then disagree in the
 * seventh digit. The polish takes the active set the barrier's point and
 * multipliers show (a bound or row side is active where its gap is smaller
 * than its multiplier), solves the equality-constrained QP on that set
 * exactly, and keeps the result only when it is feasible and its
 * multipliers have the right signs: then it is the optimum itself. Problems
 * too large for the dense system keep the barrier's point.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "qvrxInternal.h"

namespace {

/* Unknowns of the dense system at most: the polish is for small QPs, where
 * n^3 / 3 operations cost less than the barrier itself. */
constexpr size_t kMaxUnknowns = 1200;

enum Side { FREE, AT_LOWER, AT_UPPER, INACTIVE = FREE };

bool fixedRange(double lo, double up)
{
    return qvrx::isFinite(lo) && qvrx::isFinite(up) && up - lo <= 1e-12 * (1.0 + std::fabs(lo));
}

/* Which side of lo..up is active for a value at v with the multiplier w of
 * a minimisation (>= 0 at an active lower side, <= 0 at an active upper
 * one): the side whose gap is smaller than the multiplier. */
Side activeSide(double v, double w, double lo, double up)
{
    if (fixedRange(lo, up)) return AT_LOWER;
    if (qvrx::isFinite(lo) && std::max(v - lo, 0.0) < w) return AT_LOWER;
    if (qvrx::isFinite(up) && std::max(up - v, 0.0) < -w) return AT_UPPER;
    return FREE;
}

/* Solves K z = b in place (K dense, row-major, n x n) by elimination with
 * partial pivoting and one step of refinement; false when K is singular
 * at the scale of its entries. */
bool solveDense(const std::vector<double> &K, std::vector<double> &b, size_t n)
{
    std::vector<double> lu = K;
    std::vector<size_t> perm(n);
    double scale = 0.0;
    for (double v : K) scale = std::max(scale, std::fabs(v));
    if (scale == 0.0) return n == 0;
    const double tiny = 1e-13 * scale;
    for (size_t k = 0; k < n; ++k) perm[k] = k;
    for (size_t k = 0; k < n; ++k) {
        size_t best = k;
        for (size_t r = k + 1; r < n; ++r)
            if (std::fabs(lu[r * n + k]) > std::fabs(lu[best * n + k])) best = r;
        if (std::fabs(lu[best * n + k]) <= tiny) return false;
        if (best != k) {
            for (size_t c = 0; c < n; ++c) std::swap(lu[k * n + c], lu[best * n + c]);
            std::swap(perm[k], perm[best]);
        }
        const double pivot = lu[k * n + k];
        for (size_t r = k + 1; r < n; ++r) {
            const double f = lu[r * n + k] / pivot;
            lu[r * n + k] = f;
            if (f == 0.0) continue;
            for (size_t c = k + 1; c < n; ++c) lu[r * n + c] -= f * lu[k * n + c];
        }
    }
    auto substitute = [&](const std::vector<double> &rhs) {
        std::vector<double> z(n);
        for (size_t r = 0; r < n; ++r) {
            double v = rhs[perm[r]];
            for (size_t c = 0; c < r; ++c) v -= lu[r * n + c] * z[c];
            z[r] = v;
        }
        for (size_t r = n; r-- > 0;) {
            double v = z[r];
            for (size_t c = r + 1; c < n; ++c) v -= lu[r * n + c] * z[c];
            z[r] = v / lu[r * n + r];
        }
        return z;
    };
    std::vector<double> z = substitute(b);
    std::vector<double> residual(n);
    for (size_t r = 0; r < n; ++r) {
        double v = b[r];
        for (size_t c = 0; c < n; ++c) v -= K[r * n + c] * z[c];
        residual[r] = v;
    }
    const std::vector<double> dz = substitute(residual);
    for (size_t r = 0; r < n; ++r) {
        z[r] += dz[r];
        if (!std::isfinite(z[r])) return false;
    }
    b = std::move(z);
    return true;
}

} // namespace

namespace qvrx {

bool polishQuadratic(const qvrx_problem &p, ClpSimplex &qp)
{
    const int n = qp.numberColumns(), m = qp.numberRows();
    /* The conditions prove an optimum only for a convex objective, which
     * convexObjective checks up to this many columns. */
    if (n > 2500) return false;
    const double s = p.objSense;
    const double *x0 = qp.getColSolution(), *y0 = qp.getRowPrice(), *a0 = qp.getRowActivity();
    const double *clo = qp.getColLower(), *cup = qp.getColUpper(), *rlo = qp.getRowLower(), *rup = qp.getRowUpper();
    const double *c = qp.getObjCoefficients();
    std::vector<double> d0(static_cast<size_t>(n));
    reducedCosts(p, y0, x0, d0.data());

    /* The active set, and the point with the active columns at their bounds. */
    std::vector<Side> colSide(static_cast<size_t>(n)), rowSide(static_cast<size_t>(m));
    std::vector<int> freeAt(static_cast<size_t>(n), -1), activeAt(static_cast<size_t>(m), -1);
    std::vector<int> freeCols, activeRows;
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        colSide[j] = activeSide(x0[j], s * d0[j], clo[j], cup[j]);
        if (colSide[j] == FREE) {
            freeAt[j] = static_cast<int>(freeCols.size());
            freeCols.push_back(j);
        } else {
            x[j] = colSide[j] == AT_LOWER ? clo[j] : cup[j];
        }
    }
    for (int i = 0; i < m; ++i) {
        rowSide[i] = activeSide(a0[i], s * y0[i], rlo[i], rup[i]);
        if (rowSide[i] != INACTIVE) {
            activeAt[i] = static_cast<int>(activeRows.size());
            activeRows.push_back(i);
        }
    }
    const size_t nf = freeCols.size(), na = activeRows.size(), size = nf + na;
    if (size > kMaxUnknowns) return false;

    /* [ sQ_FF  -A_AF' ] [x_F]   [ -(s c + s Q x_B)_F ]
     * [ A_AF     0    ] [y_A] = [   b_A - A_AB x_B    ]
     * with y the multipliers of the minimisation. */
    std::vector<double> K(size * size, 0.0), rhs(size, 0.0);
    std::vector<double> gradient(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) gradient[j] = s * c[j];
    for (const auto &e : p.qobj) {
        const int i = e.first.first, j = e.first.second;
        const double v = s * e.second;
        if (freeAt[i] >= 0 && freeAt[j] >= 0) {
            K[static_cast<size_t>(freeAt[i]) * size + static_cast<size_t>(freeAt[j])] += v;
            if (i != j) K[static_cast<size_t>(freeAt[j]) * size + static_cast<size_t>(freeAt[i])] += v;
        }
        gradient[i] += v * x[j];
        if (i != j) gradient[j] += v * x[i];
    }
    for (size_t a = 0; a < nf; ++a) rhs[a] = -gradient[freeCols[a]];
    for (size_t r = 0; r < na; ++r) {
        const int i = activeRows[r];
        rhs[nf + r] = rowSide[i] == AT_UPPER ? rup[i] : rlo[i];
    }
    const CoinPackedMatrix *A = qp.matrix();
    for (int j = 0; A != nullptr && j < std::min(A->getMajorDim(), n); ++j) {
        const CoinBigIndex start = A->getVectorStarts()[j];
        for (CoinBigIndex e = start; e < start + A->getVectorLengths()[j]; ++e) {
            const int i = A->getIndices()[e];
            const double v = A->getElements()[e];
            if (activeAt[i] < 0) continue;
            const size_t r = nf + static_cast<size_t>(activeAt[i]);
            if (freeAt[j] >= 0) {
                const size_t f = static_cast<size_t>(freeAt[j]);
                K[f * size + r] -= v;
                K[r * size + f] += v;
            } else {
                rhs[r] -= v * x[j];
            }
        }
    }
    if (!solveDense(K, rhs, size)) return false;

    std::vector<double> y(static_cast<size_t>(m), 0.0);
    for (size_t a = 0; a < nf; ++a) x[freeCols[a]] = rhs[a];
    for (size_t r = 0; r < na; ++r) y[activeRows[r]] = rhs[nf + r];

    /* The point must be feasible and the multipliers signed as their
     * sides ask; else the active set was not the optimum's. */
    std::vector<double> activity;
    rowActivities(p, x.data(), activity);
    for (double &v : y) v *= s; /* in the interface's sign */
    std::vector<double> d(static_cast<size_t>(n));
    reducedCosts(p, y.data(), x.data(), d.data());
    double cscale = 1.0;
    for (int j = 0; j < n; ++j) cscale = std::max(cscale, std::fabs(c[j]));
    const double dualTol = 1e-9 * cscale;
    auto outside = [](double v, double lo, double up) {
        const double tol = 1e-9 * (1.0 + std::fabs(v));
        return (isFinite(lo) && v < lo - tol) || (isFinite(up) && v > up + tol);
    };
    for (int j = 0; j < n; ++j) {
        if (outside(x[j], clo[j], cup[j])) return false;
        const double w = s * d[j];
        if (fixedRange(clo[j], cup[j])) continue;
        if ((colSide[j] == AT_LOWER && w < -dualTol) || (colSide[j] == AT_UPPER && w > dualTol)) return false;
    }
    for (int i = 0; i < m; ++i) {
        if (outside(activity[i], rlo[i], rup[i])) return false;
        const double w = s * y[i];
        if (fixedRange(rlo[i], rup[i])) continue;
        if ((rowSide[i] == AT_LOWER && w < -dualTol) || (rowSide[i] == AT_UPPER && w > dualTol)) return false;
    }
    /* Feasible, stationary and signed: for a convex objective that is the
     * optimum (the barrier's slightly infeasible point may even have had
     * a better objective). */
    std::copy(x.begin(), x.end(), qp.primalColumnSolution());
    std::copy(activity.begin(), activity.end(), qp.primalRowSolution());
    std::copy(y.begin(), y.end(), qp.dualRowSolution());
    std::copy(d.begin(), d.end(), qp.dualColumnSolution());
    for (int j = 0; j < n; ++j)
        qp.setColumnStatus(j, colSide[j] == AT_LOWER   ? ClpSimplex::atLowerBound
                              : colSide[j] == AT_UPPER ? ClpSimplex::atUpperBound
                                                       : ClpSimplex::basic);
    for (int i = 0; i < m; ++i)
        qp.setRowStatus(i, rowSide[i] == AT_LOWER   ? ClpSimplex::atLowerBound
                           : rowSide[i] == AT_UPPER ? ClpSimplex::atUpperBound
                                                    : ClpSimplex::basic);
    return true;
}

} // namespace qvrx
