/*
 * barrierConeSolveTest.cpp -- second-order-cone problems solved end to end
 * through the modelling API: the cones given as L2-norm constraints and
 * as quadratic constraints, with cones recognised and handled as cones
 * (bar_conic_enable 1) or not (0), against optima a reader can check by
 * hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "coneTestModels.h"
#include "testSupport.h"

namespace {

using conetest::Model;

constexpr double kInf = ZV_INFBOUND;

/* min x0 s.t. ||(x1, x2)|| <= x0, x1 + x2 = 1: x1 = x2 = 1/2, x0 = 1/sqrt 2. */
void standardCone(Model &m, bool asL2)
{
    m.vars(3);
    m.cons(2);
    ASSERT_EQ(ZV_add_obj_linear_term(m.ctx, 0, 1.0), 0);
    const int v12[] = {1, 2};
    const double ones[] = {1.0, 1.0};
    ASSERT_EQ(ZV_add_con_linear_struct_one(m.ctx, 2, 1, v12, ones), 0);
    ASSERT_EQ(ZV_set_con_eqbnd(m.ctx, 1, 1.0), 0);
    ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 0, 0.0), 0);
    if (asL2) {
        ASSERT_EQ(ZV_add_con_linear_term(m.ctx, 0, 0, -1.0), 0);
        const int coords[] = {0, 1};
        ASSERT_EQ(ZV_add_con_L2norm(m.ctx, 0, 2, 2, coords, v12, ones, nullptr), 0);
    } else {
        ASSERT_EQ(ZV_set_var_lobnd(m.ctx, 0, 0.0), 0);
        const int a[] = {1, 2, 0};
        const double q[] = {1.0, 1.0, -1.0};
        ASSERT_EQ(ZV_add_con_quadratic_struct_one(m.ctx, 3, 0, a, a, q), 0);
    }
}

/* min x0 + x1 s.t. x2^2 <= 2 x0 x1, x2 = 1, x0, x1 >= 0: x0 = x1 = 1/sqrt 2.
 * As an L2 norm: ||(sqrt 2 x2, x0 - x1)|| <= x0 + x1. x2 is fixed, so
 * presolve removes it: in the L2 form its value joins the constant of its
 * tail coordinate (the cone never reads a removed variable). */
void rotatedCone(Model &m, bool asL2)
{
    m.vars(3);
    m.cons(1);
    const int v01[] = {0, 1};
    const double ones[] = {1.0, 1.0};
    ASSERT_EQ(ZV_add_obj_linear_struct(m.ctx, 2, v01, ones), 0);
    ASSERT_EQ(ZV_set_var_fxbnd(m.ctx, 2, 1.0), 0);
    ASSERT_EQ(ZV_set_var_lobnd(m.ctx, 0, 0.0), 0);
    ASSERT_EQ(ZV_set_var_lobnd(m.ctx, 1, 0.0), 0);
    ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 0, 0.0), 0);
    if (asL2) {
        const double minus[] = {-1.0, -1.0};
        ASSERT_EQ(ZV_add_con_linear_struct_one(m.ctx, 2, 0, v01, minus), 0);
        const int coords[] = {0, 1, 1};
        const int vars[] = {2, 0, 1};
        const double coefs[] = {std::sqrt(2.0), 1.0, -1.0};
        ASSERT_EQ(ZV_add_con_L2norm(m.ctx, 0, 2, 3, coords, vars, coefs, nullptr), 0);
    } else {
        ASSERT_EQ(ZV_add_con_quadratic_term(m.ctx, 0, 2, 2, 1.0), 0);
        ASSERT_EQ(ZV_add_con_quadratic_term(m.ctx, 0, 0, 1, -2.0), 0);
    }
}

struct Case {
    const char *name;
    void (*build)(Model &, bool);
    bool asL2;
    int conic;
    double optimum;
    int presolve = 1;
};

TEST(BarrierConeSolve, KnownOptimaEveryFormAndSwitch)
{
    const double rootHalf = 1.0 / std::sqrt(2.0), root2 = std::sqrt(2.0);
    const Case cases[] = {
        {"standard, L2 norm, cones on", standardCone, true, 1, rootHalf},
        {"standard, L2 norm, cones off", standardCone, true, 0, rootHalf},
        {"standard, quadratic, cones on", standardCone, false, 1, rootHalf},
        {"standard, quadratic, cones off", standardCone, false, 0, rootHalf},
        {"rotated, L2 norm, cones on", rotatedCone, true, 1, root2},
        {"rotated, L2 norm, cones off", rotatedCone, true, 0, root2},
        /* Presolve removes the fixed x2 = 1 from the product terms, after
         * which they are no cone (a removed variable must be 0 there); the
         * constraint is then solved as a quadratic one. */
        {"rotated, quadratic, cones on", rotatedCone, false, 1, root2, 0},
        {"rotated, quadratic, cones off", rotatedCone, false, 0, root2, 0},
        {"rotated, quadratic, x2 removed", rotatedCone, false, 1, root2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        c.build(m, c.asL2);
        m.intOption("bar_conic_enable", c.conic);
        m.intOption("presolve", c.presolve);
        m.intOption("outlev", 2);
        m.tightOptimality();
        ASSERT_EQ(m.solve(), 0) << m.out.text;
        EXPECT_NEAR(m.objective(), c.optimum, 1e-7) << m.out.text;
        /* Identification is reported whichever way the cones are then
         * treated. */
        /* Cones handled as cones converge without giving them up. */
        EXPECT_EQ(m.out.text.find("Restarting (without cone identification)"), std::string::npos) << m.out.text;
        const bool removed = !c.asL2 && c.build == rotatedCone && c.presolve == 1;
        EXPECT_EQ(m.out.text.find("Zelvio identified 1 second order cone constraint (after the presolve).") !=
                      std::string::npos,
                  !removed)
            << m.out.text;
    }
}

} // namespace

extern "C" void dposv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda, double *b,
                       const int *ldb, int *info, size_t uploLen);

namespace {

/* max mu'x s.t. 1'x = 1, ||L'x|| <= sigma (risk limit, Sigma = L L'), x
 * free. With a = 1'S^-1 1, b = 1'S^-1 mu, c = mu'S^-1 mu the optimum is the
 * minimum-variance portfolio moved along S^-1 mu - (b/a) S^-1 1 until the
 * risk limit binds: return b/a + sqrt((sigma^2 - 1/a)(c - b^2/a)). The two
 * solves with S are LAPACK's Cholesky (dposv). */
TEST(BarrierConeSolve, PortfolioWithNormRiskLimit)
{
    const int n = 5;
    const std::vector<double> mu = {0.08, 0.12, 0.10, 0.15, 0.06};
    /* Lower-triangular L, row-major. */
    const double L[n][n] = {{0.20, 0, 0, 0, 0},
                            {0.05, 0.25, 0, 0, 0},
                            {0.02, 0.04, 0.18, 0, 0},
                            {0.06, 0.03, 0.05, 0.30, 0},
                            {0.01, 0.02, 0.01, 0.02, 0.10}};
    const double sigma = 0.2;

    /* Independent answer. */
    std::vector<double> S(n * n, 0.0), rhs(2 * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) S[i + j * n] += L[i][k] * L[j][k];
    for (int i = 0; i < n; ++i) {
        rhs[i] = 1.0;
        rhs[n + i] = mu[i];
    }
    int info = 0;
    const int nrhs = 2;
    dposv_("L", &n, &nrhs, S.data(), &n, rhs.data(), &n, &info, 1);
    ASSERT_EQ(info, 0);
    double a = 0, b = 0, c = 0;
    for (int i = 0; i < n; ++i) {
        a += rhs[i];
        b += rhs[n + i];
        c += mu[i] * rhs[n + i];
    }
    ASSERT_GT(sigma * sigma, 1.0 / a);
    const double best = b / a + std::sqrt((sigma * sigma - 1.0 / a) * (c - b * b / a));

    for (int conic : {1, 0}) {
        SCOPED_TRACE(conic);
        Model m;
        m.vars(n);
        m.cons(2);
        std::vector<int> vars(n);
        std::vector<double> ones(n, 1.0), negMu(n);
        for (int j = 0; j < n; ++j) {
            vars[j] = j;
            negMu[j] = -mu[j];
        }
        ASSERT_EQ(ZV_add_obj_linear_struct(m.ctx, n, vars.data(), negMu.data()), 0);
        ASSERT_EQ(ZV_add_con_linear_struct_one(m.ctx, n, 0, vars.data(), ones.data()), 0);
        ASSERT_EQ(ZV_set_con_eqbnd(m.ctx, 0, 1.0), 0);
        /* (L'x)_k = sum_i L[i][k] x_i. */
        std::vector<int> coords, cols;
        std::vector<double> coefs;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k <= i; ++k) {
                coords.push_back(k);
                cols.push_back(i);
                coefs.push_back(L[i][k]);
            }
        ASSERT_EQ(ZV_set_con_upbnd(m.ctx, 1, sigma), 0);
        ASSERT_EQ(ZV_add_con_L2norm(m.ctx, 1, n, static_cast<int64_t>(coefs.size()), coords.data(), cols.data(),
                                    coefs.data(), nullptr),
                  0);
        m.intOption("bar_conic_enable", conic);
        m.tightOptimality();
        ASSERT_EQ(m.solve(), 0) << m.out.text;
        EXPECT_NEAR(-m.objective(), best, 1e-7) << m.out.text;
        EXPECT_EQ(m.out.text.find("Restarting (without cone identification)"), std::string::npos) << m.out.text;
    }
}

/* The Fermat-Weber point of five sites: min sum_i t_i s.t. ||x - p_i|| <=
 * t_i, one cone per site. Independently: Weiszfeld's iteration. */
TEST(BarrierConeSolve, LeastDistanceToSites)
{
    const std::vector<std::array<double, 2>> sites = {{0, 0}, {4, 0}, {1, 3}, {5, 4}, {-1, 2}};
    const int N = static_cast<int>(sites.size());
    double px = 1.0, py = 1.0;
    for (int it = 0; it < 100000; ++it) {
        double wx = 0, wy = 0, w = 0;
        for (const auto &s : sites) {
            const double d = std::hypot(px - s[0], py - s[1]);
            wx += s[0] / d;
            wy += s[1] / d;
            w += 1.0 / d;
        }
        px = wx / w;
        py = wy / w;
    }
    double best = 0;
    for (const auto &s : sites) best += std::hypot(px - s[0], py - s[1]);

    std::vector<double> results;
    for (int conic : {1, 0}) {
        for (int threads : {1, 4}) {
            if (conic == 0 && threads == 4) continue;
            SCOPED_TRACE(conic * 10 + threads);
            Model m;
            m.vars(2 + N);
            m.cons(N);
            for (int i = 0; i < N; ++i) {
                ASSERT_EQ(ZV_add_obj_linear_term(m.ctx, 2 + i, 1.0), 0);
                ASSERT_EQ(ZV_add_con_linear_term(m.ctx, i, 2 + i, -1.0), 0);
                ASSERT_EQ(ZV_set_con_upbnd(m.ctx, i, 0.0), 0);
                const int coords[] = {0, 1}, cols[] = {0, 1};
                const double ones[] = {1.0, 1.0}, shift[] = {-sites[i][0], -sites[i][1]};
                ASSERT_EQ(ZV_add_con_L2norm(m.ctx, i, 2, 2, coords, cols, ones, shift), 0);
            }
            m.intOption("bar_conic_enable", conic);
            m.intOption("conic_numthreads", threads);
            m.tightOptimality();
            ASSERT_EQ(m.solve(), 0) << m.out.text;
            EXPECT_NEAR(m.objective(), best, 1e-6) << m.out.text;
            const std::vector<double> x = m.x();
            EXPECT_NEAR(x[0], px, 1e-4);
            EXPECT_NEAR(x[1], py, 1e-4);
            results.push_back(m.objective());
            for (double v : x) results.push_back(v);
        }
    }
    /* Four threads on the cone loops change nothing, to the last bit. */
    const size_t len = results.size() / 3;
    for (size_t k = 0; k < len; ++k) EXPECT_EQ(results[k], results[len + k]) << k;
}

} // namespace

