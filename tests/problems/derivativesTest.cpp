/* derivativesTest.cpp -- every hand-written gradient, Jacobian and Hessian
 * of the problem collection against central differences of the routines
 * one level down (f for the gradient, c for the Jacobian, the gradient of
 * the Lagrangian for its Hessian), at the start point and at the published
 * optimum. The library takes no part: a wrong derivative here would
 * mislead every solver judged on these problems. */
#include <gtest/gtest.h>

#include <set>

#include "problemSet.h"

using namespace zvproblems;

namespace {

/* Every fixed-size problem, and the scalable ones at a size where dense
 * differences stay cheap. */
std::vector<std::string> derivativeCases()
{
    std::vector<std::string> names;
    for (const Problem &p : fixedSizeProblems()) names.push_back(p.name);
    for (const std::string &kind : scalableKinds()) names.push_back(kind + "@100");
    return names;
}

Problem load(const std::string &name)
{
    Problem p;
    EXPECT_TRUE(findProblem(name, &p)) << name;
    return p;
}

/* Steps of about cbrt(eps) relative to the coordinate (at least 1e-2 in
 * scale, so that variables at or near zero are not stepped by 1e-13). */
double step(double x) { return 6e-6 * std::max(std::fabs(x), 1e-2); }

/* |fd - exact| within the truncation and rounding errors of a central
 * difference, relative to the size of the entry. */
bool close(double fd, double exact, double scale)
{
    return std::fabs(fd - exact) <= 2e-5 * std::max({1.0, std::fabs(exact), scale});
}

/* Gradient of the Lagrangian sigma f + lambda'c from the analytic routines. */
std::vector<double> lagrangianGradient(const Problem &p, const double *x, double sigma, const std::vector<double> &lambda)
{
    std::vector<double> g(p.n), jac(static_cast<size_t>(p.nnzJ()));
    p.grad(x, g.data());
    for (double &v : g) v *= sigma;
    if (!jac.empty()) p.jac(x, jac.data());
    for (size_t k = 0; k < jac.size(); ++k) g[p.jacVars[k]] += lambda[p.jacCons[k]] * jac[k];
    return g;
}

/* Central difference of a vector routine along coordinate j. */
template <class Fn>
std::vector<double> centralColumn(Fn &&eval, std::vector<double> x, int j, size_t size)
{
    const double h = step(x[j]), xj = x[j];
    std::vector<double> plus(size), minus(size);
    x[j] = xj + h;
    eval(x.data(), plus.data());
    x[j] = xj - h;
    eval(x.data(), minus.data());
    for (size_t i = 0; i < size; ++i) plus[i] = (plus[i] - minus[i]) / (2.0 * h);
    return plus;
}

void checkAt(const Problem &p, const std::vector<double> &x, const char *where)
{
    SCOPED_TRACE(p.name + " at " + where);
    const int n = p.n, m = p.m;
    const double f = p.f(x.data());
    ASSERT_TRUE(std::isfinite(f));

    /* Gradient. */
    std::vector<double> g(n);
    p.grad(x.data(), g.data());
    for (int j = 0; j < n; ++j) {
        const auto fd = centralColumn([&](const double *y, double *out) { *out = p.f(y); }, x, j, 1);
        EXPECT_TRUE(close(fd[0], g[j], std::fabs(f) * 1e-6)) << "df/dx" << j << ": " << g[j] << " vs " << fd[0];
    }

    /* Jacobian, scattered into a dense matrix: entries outside the pattern
     * must be zero. */
    std::vector<double> jac(static_cast<size_t>(p.nnzJ())), J(static_cast<size_t>(m) * n, 0.0), c(m);
    if (!jac.empty()) p.jac(x.data(), jac.data());
    for (size_t k = 0; k < jac.size(); ++k) J[static_cast<size_t>(p.jacCons[k]) * n + p.jacVars[k]] += jac[k];
    if (m > 0) p.c(x.data(), c.data());
    for (int j = 0; j < n && m > 0; ++j) {
        const auto fd = centralColumn([&](const double *y, double *out) { p.c(y, out); }, x, j, m);
        for (int i = 0; i < m; ++i)
            EXPECT_TRUE(close(fd[i], J[static_cast<size_t>(i) * n + j], std::fabs(c[i]) * 1e-6))
                << "dc" << i << "/dx" << j << ": " << J[static_cast<size_t>(i) * n + j] << " vs " << fd[i];
    }

    /* Hessian of the Lagrangian with multipliers of both signs. */
    const double sigma = 0.7;
    std::vector<double> lambda(m);
    for (int i = 0; i < m; ++i) lambda[i] = (i % 2 == 0 ? 1.0 : -1.0) * (0.5 + 0.25 * i);
    std::vector<double> hv(static_cast<size_t>(p.nnzH())), H(static_cast<size_t>(n) * n, 0.0);
    if (!hv.empty()) p.hess(x.data(), sigma, lambda.data(), hv.data());
    for (size_t k = 0; k < hv.size(); ++k) {
        const int a = p.hessVars1[k], b = p.hessVars2[k];
        H[static_cast<size_t>(a) * n + b] += hv[k];
        if (a != b) H[static_cast<size_t>(b) * n + a] += hv[k];
    }
    const auto gl = lagrangianGradient(p, x.data(), sigma, lambda);
    double gScale = 0.0;
    for (double v : gl) gScale = std::max(gScale, std::fabs(v));
    for (int j = 0; j < n; ++j) {
        const auto fd = centralColumn(
            [&](const double *y, double *out) {
                const auto v = lagrangianGradient(p, y, sigma, lambda);
                std::copy(v.begin(), v.end(), out);
            },
            x, j, n);
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(close(fd[i], H[static_cast<size_t>(i) * n + j], gScale * 1e-6))
                << "d2L/dx" << i << "dx" << j << ": " << H[static_cast<size_t>(i) * n + j] << " vs " << fd[i];
    }
}

class Derivatives : public ::testing::TestWithParam<std::string> {};

TEST_P(Derivatives, MatchCentralDifferencesAtStartAndOptimum)
{
    const Problem p = load(GetParam());
    checkAt(p, p.x0, "x0");
    if (!p.xstar.empty()) checkAt(p, p.xstar, "x*");
}

/* The patterns the solvers are given: in range, the Hessian in the upper
 * triangle, no entry twice (the modelling API refuses repeated entries). */
TEST_P(Derivatives, PatternsAreInRangeUpperAndUnique)
{
    const Problem p = load(GetParam());
    ASSERT_EQ(p.jacCons.size(), p.jacVars.size());
    ASSERT_EQ(p.hessVars1.size(), p.hessVars2.size());
    std::set<std::pair<int, int>> seen;
    for (size_t k = 0; k < p.jacCons.size(); ++k) {
        ASSERT_TRUE(p.jacCons[k] >= 0 && p.jacCons[k] < p.m && p.jacVars[k] >= 0 && p.jacVars[k] < p.n) << k;
        EXPECT_TRUE(seen.insert({p.jacCons[k], p.jacVars[k]}).second) << "Jacobian entry " << k << " repeated";
    }
    seen.clear();
    for (size_t k = 0; k < p.hessVars1.size(); ++k) {
        ASSERT_TRUE(p.hessVars1[k] >= 0 && p.hessVars2[k] < p.n) << k;
        EXPECT_LE(p.hessVars1[k], p.hessVars2[k]) << "Hessian entry " << k << " below the diagonal";
        EXPECT_TRUE(seen.insert({p.hessVars1[k], p.hessVars2[k]}).second) << "Hessian entry " << k << " repeated";
    }
}

/* The published solution is feasible and has the published objective:
 * this catches a mistyped constant in a fixture, the usual fault, without
 * any solver. The literature prints x* to about 7 digits, so a value may
 * be off by what a relative change of 1e-6 in each coordinate makes of it
 * (sum_j |d/dx_j| |x_j| 1e-6); the objective also by 2e-5 relative, the
 * gap of the two printed optima known to be short of convergence. */
TEST_P(Derivatives, PublishedSolutionIsFeasibleWithPublishedObjective)
{
    const Problem p = load(GetParam());
    if (p.xstar.empty() || std::isnan(p.fstar)) GTEST_SKIP() << "no published solution";
    const double digits = 1e-6;
    const double *x = p.xstar.data();
    std::vector<double> g(p.n), c(p.m), jac(static_cast<size_t>(p.nnzJ())), rounding(p.m, 0.0);
    p.grad(x, g.data());
    double fRounding = 0.0;
    for (int j = 0; j < p.n; ++j) fRounding += std::fabs(g[j] * x[j]) * digits;
    EXPECT_LE(std::fabs(p.f(x) - p.fstar), fRounding + 2e-5 * std::max(1.0, std::fabs(p.fstar)))
        << p.f(x) << " vs " << p.fstar;
    if (p.m > 0) {
        p.c(x, c.data());
        p.jac(x, jac.data());
    }
    for (size_t k = 0; k < jac.size(); ++k) rounding[p.jacCons[k]] += std::fabs(jac[k] * x[p.jacVars[k]]) * digits;
    for (int i = 0; i < p.m; ++i) {
        const double slack = rounding[i] + 1e-9 * std::max(1.0, std::fabs(c[i]));
        EXPECT_GE(c[i], p.cLo[i] - slack) << "constraint " << i;
        EXPECT_LE(c[i], p.cUp[i] + slack) << "constraint " << i;
    }
    for (int j = 0; j < p.n; ++j) {
        EXPECT_GE(x[j], p.xLo[j] - digits * std::fabs(x[j])) << "variable " << j;
        EXPECT_LE(x[j], p.xUp[j] + digits * std::fabs(x[j])) << "variable " << j;
    }
}

std::string caseName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string s = info.param;
    for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Collection, Derivatives, ::testing::ValuesIn(derivativeCases()), caseName);

} // namespace
