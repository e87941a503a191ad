/* problemDense.cpp -- dense problem definitions made sparse. */
#include "problemDense.h"

#include <cstdint>

namespace zvproblems {
namespace {

/* Deterministic numbers in [-1, 1] (a 64-bit linear congruential walk), so
 * that the patterns do not change between runs. */
struct Walk {
    // Each Walk starts from this same state, so every probePoints call draws the same sequence.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    double next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double exactly; dividing by 2^52 gives [0, 2), and the shift gives
        // [-1, 1). The low bits of such a generator are the least random, hence the discard.
        return static_cast<double>(s >> 11) / static_cast<double>(1ull << 52) - 1.0;
    }
};

/* Pulls a point strictly inside its bounds, so that routines defined only
 * on the box (logarithms, negative powers) can be evaluated there. */
double inside(double v, double lo, double up)
{
    const bool hasLo = lo > -kInf, hasUp = up < kInf;
    // One percent of the width, at most 0.01. For [0, 0.5] the margin is 0.005, so 0.6 becomes
    // 0.495; a fixed variable has margin 0 and lands on its bound.
    const double margin = 0.01 * ((hasLo && hasUp) ? std::min(1.0, up - lo) : 1.0);
    if (hasLo && v < lo + margin) v = lo + margin;
    if (hasUp && v > up - margin) v = up - margin;
    return v;
}

/* Points near the start point, the optimum and their midpoint. */
std::vector<std::vector<double>> probePoints(const DenseDef &d, const std::vector<double> &lo,
                                             const std::vector<double> &up)
{
    // Three points per base: three in total without a known optimum, nine with one.
    std::vector<std::vector<double>> bases{d.x0};
    if (!d.xstar.empty()) {
        bases.push_back(d.xstar);
        std::vector<double> mid(d.x0);
        for (int j = 0; j < d.n; ++j) mid[j] = 0.5 * (d.x0[j] + d.xstar[j]);
        bases.push_back(mid);
    }
    Walk walk;
    std::vector<std::vector<double>> points;
    for (const auto &b : bases)
        for (int k = 0; k < 3; ++k) {
            std::vector<double> y(b);
            // The step scales with the coordinate, and the 1 keeps zeros moving: b = 0 shifts by
            // at most 0.05, b = 4 by at most 0.25, before clamping.
            for (int j = 0; j < d.n; ++j) y[j] = inside(b[j] + 0.05 * (1.0 + std::fabs(b[j])) * walk.next(), lo[j], up[j]);
            points.push_back(y);
        }
    return points;
}

} // namespace

// Finds the patterns by probing, then wraps each dense routine in a closure that evaluates a full
// matrix and picks out the pattern entries.
Problem fromDense(DenseDef d)
{
    const int n = d.n, m = d.m;
    Problem p;
    p.name = d.name;
    p.source = d.source;
    p.note = d.note;
    p.objKind = d.objKind;
    p.conKind = d.conKind;
    p.n = n;
    p.m = m;
    p.goal = d.goal;
    p.xLo = d.xLo.empty() ? minusInf(n) : d.xLo;
    p.xUp = d.xUp.empty() ? plusInf(n) : d.xUp;
    p.cLo = d.cLo;
    p.cUp = d.cUp;
    p.x0 = d.x0;
    p.fstar = d.fstar;
    p.xstar = d.xstar;
    p.localOptima = d.localOptima;
    p.degenerate = d.degenerate;

    /* Union of the nonzeros at every probe point; the Hessian of each
     * function separately, so that terms cannot cancel. */
    std::vector<char> jMask(static_cast<size_t>(m) * n, 0), hMask(static_cast<size_t>(n) * n, 0);
    std::vector<double> J(jMask.size()), H(hMask.size()), lambda(static_cast<size_t>(m));
    for (const auto &x : probePoints(d, p.xLo, p.xUp)) {
        if (m > 0) {
            std::fill(J.begin(), J.end(), 0.0);
            d.J(x.data(), DenseJac{J.data(), n});
            for (size_t k = 0; k < J.size(); ++k) jMask[k] |= J[k] != 0.0;
        }
        // Part -1 is the objective alone (sigma 1, multipliers 0); part i is constraint i alone.
        // Summed together, curvatures of 2 and -2 would vanish and the entry would be lost.
        for (int part = -1; part < m; ++part) {
            // d.H adds into its array, so leftovers from the previous part would mark false
            // entries.
            std::fill(H.begin(), H.end(), 0.0);
            std::fill(lambda.begin(), lambda.end(), 0.0);
            if (part >= 0) lambda[part] = 1.0;
            d.H(x.data(), part < 0 ? 1.0 : 0.0, lambda.data(), DenseHess{H.data(), n});
            for (size_t k = 0; k < H.size(); ++k) hMask[k] |= H[k] != 0.0;
        }
    }
    // Flat row-major positions of the kept entries, parallel to the index lists: with n = 4, entry
    // (1, 2) is stored as 6.
    std::vector<size_t> jAt, hAt;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            if (jMask[static_cast<size_t>(i) * n + j]) {
                p.jacCons.push_back(i);
                p.jacVars.push_back(j);
                jAt.push_back(static_cast<size_t>(i) * n + j);
            }
    // Starts at j = i because DenseHess::add folds both orders into the upper triangle.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j)
            if (hMask[static_cast<size_t>(i) * n + j]) {
                p.hessVars1.push_back(i);
                p.hessVars2.push_back(j);
                hAt.push_back(static_cast<size_t>(i) * n + j);
            }

    // Copies of the function pointers, since the closures outlive the parameter d.
    auto f = d.f;
    auto c = d.c;
    auto g = d.g;
    auto dJ = d.J;
    auto dH = d.H;
    p.f = [f](const double *x) { return f(x); };
    p.c = [c, m](const double *x, double *out) {
        if (m > 0) c(x, out);
    };
    p.grad = [g](const double *x, double *out) { g(x, out); };
    p.jac = [dJ, jAt, m, n](const double *x, double *out) {
        if (jAt.empty()) return;
        // A fresh zeroed matrix per call, so entries that dJ leaves unwritten read as 0 and calls
        // share no buffer. The cost is m * n however sparse the pattern is.
        std::vector<double> full(static_cast<size_t>(m) * n, 0.0);
        dJ(x, DenseJac{full.data(), n});
        for (size_t k = 0; k < jAt.size(); ++k) out[k] = full[jAt[k]];
    };
    p.hess = [dH, hAt, n](const double *x, double sigma, const double *lam, double *out) {
        if (hAt.empty()) return;
        std::vector<double> full(static_cast<size_t>(n) * n, 0.0);
        dH(x, sigma, lam, DenseHess{full.data(), n});
        // Value k belongs to (hessVars1[k], hessVars2[k]), as hAt was filled in step with them.
        for (size_t k = 0; k < hAt.size(); ++k) out[k] = full[hAt[k]];
    };
    return p;
}

} // namespace zvproblems
