/*
 * qvrxDense.cpp -- dense linear systems by elimination with partial
 * pivoting, refined once against the residual when asked: the small
 * systems of an active set, in the exact finish of a convex QP and in the
 * Newton steps of the successive linear programming.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/qvrxDense.h"

namespace qvrx {

// Factors a copy of K into L and U, with the row order kept in perm, so that one factorisation
// serves both the solve and its refinement. b stays the right-hand side until the end: on false it
// is unchanged.
bool solveDense(const std::vector<double> &K, std::vector<double> &b, size_t n, DenseSolve how)
{
    std::vector<double> lu = K;
    std::vector<size_t> perm(n);
    double scale = 0.0;
    for (double v : K) scale = std::max(scale, std::fabs(v));
    // An all-zero K is singular, but an empty system (n of 0) counts as solved.
    if (scale == 0.0) return n == 0;
    // With a largest entry of 1e3 and floor 0 the limit is 1e-10; a floor of 1e5 raises it to
    // 1e-8.
    const double tiny = 1e-13 * std::max(scale, how.floor);
    for (size_t k = 0; k < n; ++k) perm[k] = k;
    for (size_t k = 0; k < n; ++k) {
        size_t best = k;
        for (size_t r = k + 1; r < n; ++r)
            if (std::fabs(lu[r * n + k]) > std::fabs(lu[best * n + k])) best = r;
        // Written as a negated test so that a NaN pivot is refused too.
        if (!(std::fabs(lu[best * n + k]) > tiny)) return false;
        if (best != k) {
            // Whole rows move, including the multipliers stored left of column k, so that L still
            // matches perm.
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
    if (how.refine) {
        std::vector<double> residual(n);
        for (size_t r = 0; r < n; ++r) {
            double v = b[r];
            // The residual needs the original K, since lu now holds the factors.
            for (size_t c = 0; c < n; ++c) v -= K[r * n + c] * z[c];
            residual[r] = v;
        }
        const std::vector<double> dz = substitute(residual);
        for (size_t r = 0; r < n; ++r) z[r] += dz[r];
    }
    for (size_t r = 0; r < n; ++r)
        if (!std::isfinite(z[r])) return false;
    b = std::move(z);
    return true;
}

} // namespace qvrx
