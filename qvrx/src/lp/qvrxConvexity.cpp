/*
 * qvrxConvexity.cpp -- whether a problem's quadratic objective is convex
 * in its sense: the test the QP and MIP optimisations make before Clp's
 * barrier, on which the exact finish of a convex QP (lp/qvrxQpPolish.cpp)
 * rests.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/qvrxLp.h"

namespace qvrx {

bool convexObjective(const qvrx_problem &p)
{
    /* sense * Q must be positive semidefinite on the columns it involves:
     * a Cholesky factorisation with diagonal pivoting either finishes or
     * meets a negative pivot, or a zero pivot with a nonzero row. Past a
     * few thousand columns the dense test would cost more than the solve;
     * Clp's method then has the last word. */
    std::vector<int> cols;
    for (const auto &e : p.qobj) {
        cols.push_back(e.first.first);
        cols.push_back(e.first.second);
    }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    const size_t n = cols.size();
    if (n == 0 || n > static_cast<size_t>(kQpFinishColumns)) return true;
    std::vector<double> a(n * n, 0.0);
    double scale = 0.0;
    for (const auto &e : p.qobj) {
        const size_t i = static_cast<size_t>(std::lower_bound(cols.begin(), cols.end(), e.first.first) - cols.begin());
        const size_t j = static_cast<size_t>(std::lower_bound(cols.begin(), cols.end(), e.first.second) - cols.begin());
        a[i * n + j] = a[j * n + i] = p.objSense * e.second;
        scale = std::max(scale, std::fabs(e.second));
    }
    const double tol = 1e-9 * scale * static_cast<double>(n);
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    for (size_t k = 0; k < n; ++k) {
        size_t best = k;
        for (size_t r = k + 1; r < n; ++r)
            if (a[order[r] * n + order[r]] > a[order[best] * n + order[best]]) best = r;
        std::swap(order[k], order[best]);
        const size_t pk = order[k];
        const double d = a[pk * n + pk];
        if (d < -tol) return false;
        if (d <= tol) {
            /* Every remaining diagonal is ~0: the rest must vanish too. */
            for (size_t r = k; r < n; ++r)
                for (size_t s = k; s < n; ++s)
                    if (std::fabs(a[order[r] * n + order[s]]) > std::sqrt(tol * scale + tol * tol)) return false;
            return true;
        }
        for (size_t r = k + 1; r < n; ++r) {
            const size_t pr = order[r];
            const double f = a[pr * n + pk] / d;
            if (f == 0.0) continue;
            for (size_t s = k + 1; s < n; ++s) a[pr * n + order[s]] -= f * a[pk * n + order[s]];
        }
    }
    return true;
}

} // namespace qvrx
