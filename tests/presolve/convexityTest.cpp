/*
 * convexityTest.cpp -- convexity by inertia of the shifted LDL^T
 * factorisation: the table of known matrices (empty, diagonal, singular
 * semidefinite, indefinite, negated, reduced rows, not a number), a
 * randomized comparison with LAPACK dsyev's eigenvalues of the same dense
 * matrices (spectra kept clear of the shift margin), and the check of a
 * whole model through the solve path: the flags isConvex, consConvex,
 * objQuadConvex and conQuadConvex that presolve's classification sets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "presolve/presolveConvexity.h"
#include "../activeset/slqpTestSupport.h"

extern "C" void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w,
                       double *work, const int *lwork, int *info, size_t jobzLen, size_t uploLen);

namespace {

using Vec = std::vector<double>;
using Ints = std::vector<int32_t>;

/* One triangle as triplets (0-based). */
struct Triplets {
    int32_t n;
    Ints rows, cols;
    Vec vals;
};

struct Bare {
    CapturedOutput out;
    ZLV_context *ctx;
    explicit Bare(int isQP) : ctx(newCapturingContext(&out)) { ctx->isQP = isQP; }
    ~Bare() { ZLV_free(&ctx); }
    int test(const Triplets &t, int negative)
    {
        Ints w1(static_cast<size_t>(t.n) + 1), w2(static_cast<size_t>(t.n) + 1);
        return detectConvexity(ctx, negative, t.n, static_cast<int64_t>(t.vals.size()), t.vals.data(), nullptr,
                               t.rows.data(), t.cols.data(), w1.data(), w2.data());
    }
};

} // namespace

TEST(Convexity, KnownMatrices)
{
    struct Case {
        const char *what;
        int isQP;
        Triplets m;
        int positive, negative; /* results of the two tests */
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"empty", 1, {3, {}, {}, {}}, 1, 1},
        {"diagonal with a zero", 1, {3, {0, 2}, {0, 2}, {2, 0}}, 1, 0},
        {"(x - y)^2, singular but semidefinite", 1, {2, {0, 1, 0}, {0, 1, 1}, {2, 2, -2}}, 1, 0},
        {"x y alone", 1, {2, {0}, {1}, {1}}, 0, 0},
        {"-x^2 - y^2", 1, {2, {0, 1}, {0, 1}, {-2, -2}}, 0, 1},
        {"eigenvalue -1e-4 below the shift", 1, {2, {0, 1}, {0, 1}, {1, -1e-4}}, 0, 0},
        {"indefinite 3 x 3", 1, {3, {0, 0, 1, 2}, {0, 1, 1, 2}, {1, 2, 1, 5}}, 0, 0},
        {"a variable the matrix does not hold", 1, {3, {0, 2, 0}, {0, 2, 2}, {2, 2, 1}}, 1, 0},
        /* One row's terms: variables 5 and 9 of ten, reduced to order 2. */
        {"row of two far variables", 0, {10, {5, 9, 5}, {5, 9, 9}, {2, 2, -2}}, 1, 0},
        {"row with a product only", 0, {10, {3}, {7}, {-1}}, 0, 0},
        /* A value that is not a number is never convex. */
        {"not a number on the diagonal", 1, {2, {0, 1}, {0, 1}, {1, nan}}, 0, 0},
        {"not a number off the diagonal", 1, {2, {0, 0, 1}, {0, 1, 1}, {1, nan, 1}}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bare b(c.isQP);
        const Triplets before = c.m;
        EXPECT_EQ(b.test(c.m, 0), c.positive);
        EXPECT_EQ(b.test(c.m, 1), c.negative);
        /* The caller's arrays are left as they were. */
        EXPECT_EQ(c.m.rows, before.rows);
        EXPECT_EQ(c.m.cols, before.cols);
        const bool failed = std::string(c.what).find("not a number") != std::string::npos;
        EXPECT_EQ(b.out.text.find("WARNING: Error in automatic convexity detection.") != std::string::npos, failed);
        if (failed) {
            EXPECT_NE(b.out.text.find("         The model will be treated as non-convex.\n"), std::string::npos);
            EXPECT_NE(b.out.text.find("         If your model is convex, set option 'convex=1'.\n"), std::string::npos);
        }
    }
}

TEST(Convexity, RandomMatricesAgainstLapackEigenvalues)
{
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int tested = 0, semidefinite = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + trial % 9;
        /* Q from Gram-Schmidt on a random matrix; eigenvalues in
         * [-2, -1e-3], exactly 0, or [1e-3, 2]. */
        std::vector<Vec> Q(static_cast<size_t>(n), Vec(static_cast<size_t>(n)));
        for (int i = 0; i < n; ++i) {
            Vec &q = Q[static_cast<size_t>(i)];
            for (double &v : q) v = unit(rng);
            for (int k = 0; k < i; ++k) {
                double d = 0;
                for (int j = 0; j < n; ++j) d += q[static_cast<size_t>(j)] * Q[static_cast<size_t>(k)][static_cast<size_t>(j)];
                for (int j = 0; j < n; ++j) q[static_cast<size_t>(j)] -= d * Q[static_cast<size_t>(k)][static_cast<size_t>(j)];
            }
            double norm = 0;
            for (double v : q) norm += v * v;
            for (double &v : q) v /= std::sqrt(norm);
        }
        Vec lambda(static_cast<size_t>(n));
        const int kind = trial % 3; /* 0 semidefinite, 1 definite, 2 indefinite */
        for (int i = 0; i < n; ++i) {
            double l = 1e-3 + std::fabs(unit(rng)) * 2.0;
            if (kind == 0 && i % 3 == 0) l = 0.0;
            if (kind == 2 && i == n / 2) l = -l;
            lambda[static_cast<size_t>(i)] = l;
        }
        Vec A(static_cast<size_t>(n) * n, 0.0);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                for (int k = 0; k < n; ++k)
                    A[static_cast<size_t>(r) * n + c] += Q[static_cast<size_t>(k)][static_cast<size_t>(r)] *
                                                         lambda[static_cast<size_t>(k)] *
                                                         Q[static_cast<size_t>(k)][static_cast<size_t>(c)];
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < r; ++c) A[static_cast<size_t>(r) * n + c] = A[static_cast<size_t>(c) * n + r];

        /* The oracle: dsyev on the same matrix as stored. */
        Vec a = A, w(static_cast<size_t>(n)), work(static_cast<size_t>(10 * n));
        int nn = n, lwork = 10 * n, info = 0;
        dsyev_("N", "U", &nn, a.data(), &nn, w.data(), work.data(), &lwork, &info, 1, 1);
        ASSERT_EQ(info, 0);
        const double smallest = w[0], largest = w[static_cast<size_t>(n) - 1];
        /* Clear of the margin: semidefinite within rounding, or a negative
         * eigenvalue far below the shift (and the same for -A). */
        const bool psd = smallest > -1e-12;
        const bool nsd = largest < 1e-12;
        ASSERT_TRUE(psd || smallest < -1e-4);
        ASSERT_TRUE(nsd || largest > 1e-4);

        Triplets t{n, {}, {}, {}};
        for (int r = 0; r < n; ++r)
            for (int c = r; c < n; ++c) {
                t.rows.push_back(r);
                t.cols.push_back(c);
                t.vals.push_back(A[static_cast<size_t>(r) * n + c]);
            }
        for (int isQP : {1, 0}) {
            Bare b(isQP);
            EXPECT_EQ(b.test(t, 0), psd ? 1 : 0) << "trial " << trial << " smallest " << smallest;
            EXPECT_EQ(b.test(t, 1), nsd ? 1 : 0) << "trial " << trial << " largest " << largest;
            /* The negated matrix under the opposite test gives the same. */
            Triplets neg = t;
            for (double &v : neg.vals) v = -v;
            EXPECT_EQ(b.test(neg, 1), psd ? 1 : 0);
        }
        tested++;
        semidefinite += psd ? 1 : 0;
    }
    EXPECT_EQ(tested, 300);
    EXPECT_GT(semidefinite, 150); /* both outcomes are well represented */
    EXPECT_LT(semidefinite, 250);
}

namespace {

/* Two variables in [-5, 5], a linear objective x0 + x1 (or a quadratic one)
 * and quadratic constraints built by `rows`. */
slqptest::Instance quadraticModel(const std::function<void(ZLV_context *)> &rows)
{
    return slqptest::Instance([&](ZLV_context *ctx) {
        int idx[2];
        ASSERT_EQ(ZV_add_vars(ctx, 2, idx), 0);
        const double lo[2] = {-5, -5}, up[2] = {5, 5}, x0[2] = {0.5, 0.25};
        ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
        ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
        ASSERT_EQ(ZV_set_var_primal_init_values_all(ctx, x0), 0);
        rows(ctx);
    });
}

void linearObjective(ZLV_context *ctx)
{
    const int v[2] = {0, 1};
    const double c[2] = {1, 1};
    ASSERT_EQ(ZV_add_obj_linear_struct(ctx, 2, v, c), 0);
}

/* x0^2 + x1^2 in constraint k with the given bounds. */
void circleRow(ZLV_context *ctx, double lo, double up)
{
    int k;
    ASSERT_EQ(ZV_add_con(ctx, &k), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(ctx, k, 0, 0, 1.0), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(ctx, k, 1, 1, 1.0), 0);
    ASSERT_EQ(ZV_set_con_lobnd(ctx, k, lo), 0);
    ASSERT_EQ(ZV_set_con_upbnd(ctx, k, up), 0);
}

struct ModelCase {
    const char *what;
    std::function<void(ZLV_context *)> build;
    int isConvex, consConvex, objQuadConvex;
    Ints conQuadConvex;
};

} // namespace

TEST(Convexity, ModelFlagsThroughTheSolvePath)
{
    const double inf = ZV_INFBOUND;
    const std::vector<ModelCase> cases = {
        {"x^2 + y^2 <= 1", [&](ZLV_context *c) { linearObjective(c); circleRow(c, -inf, 1); }, 1, 1, -1, {1}},
        {"x^2 + y^2 >= 1", [&](ZLV_context *c) { linearObjective(c); circleRow(c, 1, inf); }, 0, 0, -1, {0}},
        {"1 <= x^2 + y^2 <= 2", [&](ZLV_context *c) { linearObjective(c); circleRow(c, 1, 2); }, 0, 0, -1, {-1}},
        /* Both bounds at or beyond bndrange: no row to test. */
        {"x^2 + y^2 within +-1e30, then <= 1",
         [&](ZLV_context *c) {
             linearObjective(c);
             circleRow(c, -1e30, 1e30);
             circleRow(c, -inf, 1);
         },
         1, 1, -1, {-1, 1}},
        /* The first failing row ends the check: later rows stay untested. */
        {"a failing row first",
         [&](ZLV_context *c) {
             linearObjective(c);
             circleRow(c, 1, inf);
             circleRow(c, -inf, 1);
         },
         0, 0, -1, {0, -1}},
        {"maximised -x^2 - y^2 with a convex row",
         [&](ZLV_context *c) {
             ASSERT_EQ(ZV_set_obj_goal(c, ZLV_OBJGOAL_MAXIMIZE), 0);
             ASSERT_EQ(ZV_add_obj_quadratic_term(c, 0, 0, -1.0), 0);
             ASSERT_EQ(ZV_add_obj_quadratic_term(c, 1, 1, -1.0), 0);
             circleRow(c, -inf, 1);
         },
         1, 1, 1, {1}},
        {"minimised -x^2 - y^2 with a convex row",
         [&](ZLV_context *c) {
             ASSERT_EQ(ZV_add_obj_quadratic_term(c, 0, 0, -1.0), 0);
             ASSERT_EQ(ZV_add_obj_quadratic_term(c, 1, 1, -1.0), 0);
             circleRow(c, -inf, 1);
         },
         0, 0, 0, {}},
    };
    for (const ModelCase &t : cases) {
        SCOPED_TRACE(t.what);
        slqptest::Instance in = quadraticModel(t.build);
        /* The flags as the classification leaves them: the start point of a
         * non-convex model would complete them (ncvxStartTest). */
        in.intOption("ncvx_qcqp_init", 0);
        in.prepare();
        ZLV_context *ctx = in.ctx;
        ASSERT_EQ(ctx->isQCQP, 1);
        EXPECT_EQ(ctx->isConvex, t.isConvex);
        EXPECT_EQ(ctx->consConvex, t.consConvex);
        EXPECT_EQ(ctx->objQuadConvex, t.objQuadConvex);
        if (t.conQuadConvex.empty()) {
            EXPECT_EQ(ctx->conQuadConvex, nullptr);
        } else {
            ASSERT_NE(ctx->conQuadConvex, nullptr);
            EXPECT_EQ(Ints(ctx->conQuadConvex, ctx->conQuadConvex + t.conQuadConvex.size()), t.conQuadConvex);
        }
    }
}

TEST(Convexity, QpHessianRouteAndDeclaredConvexity)
{
    /* A QP: min x0^2 + s x1^2 subject to x0 + x1 >= -1 (exact Hessian). */
    auto qp = [](double s) {
        return quadraticModel([s](ZLV_context *c) {
            ASSERT_EQ(ZV_add_obj_quadratic_term(c, 0, 0, 1.0), 0);
            ASSERT_EQ(ZV_add_obj_quadratic_term(c, 1, 1, s), 0);
            ASSERT_EQ(ZV_add_obj_quadratic_term(c, 0, 1, 0.5), 0);
            int k;
            ASSERT_EQ(ZV_add_con(c, &k), 0);
            const int v[2] = {0, 1};
            const double a[2] = {1, 1};
            const int cons[2] = {k, k};
            ASSERT_EQ(ZV_add_con_linear_struct(c, 2, cons, v, a), 0);
            ASSERT_EQ(ZV_set_con_lobnd(c, k, -1), 0);
        });
    };
    {
        slqptest::Instance in = qp(1.0);
        in.prepare();
        ASSERT_EQ(in.ctx->isQP, 1);
        ASSERT_EQ(in.ctx->hessoptInUse, 1);
        EXPECT_EQ(in.ctx->isConvex, 1);
        EXPECT_EQ(in.ctx->consConvex, 1);
    }
    {
        /* Indefinite Hessian: not convex, and the flag of the rows vouches
         * for nothing either. */
        slqptest::Instance in = qp(-1.0);
        in.prepare();
        EXPECT_EQ(in.ctx->isConvex, 0);
        EXPECT_EQ(in.ctx->consConvex, 0);
    }
    {
        /* Declared: no test runs. */
        slqptest::Instance in = qp(-1.0);
        in.intOption("convex", 1);
        in.prepare();
        EXPECT_EQ(in.ctx->isConvex, 1);
        slqptest::Instance off = qp(1.0);
        off.intOption("convex", 0);
        off.prepare();
        EXPECT_EQ(off.ctx->isConvex, -1);
        EXPECT_EQ(off.ctx->consConvex, 0);
    }
}

TEST(Convexity, RemovedQuadraticRowEndsTheCheck)
{
    slqptest::Instance in = quadraticModel([](ZLV_context *c) {
        linearObjective(c);
        circleRow(c, -ZV_INFBOUND, 1);
    });
    in.prepare();
    ZLV_context *ctx = in.ctx;
    ASSERT_EQ(ctx->isConvex, 1);
    ASSERT_NE(ctx->conRemoved, nullptr);
    ctx->conRemoved[0] = 1;
    int32_t flag = 7;
    EXPECT_EQ(in.guarded([&] { return checkQuadConvexity(ctx, &flag); }), 0);
    EXPECT_EQ(flag, 0);
    ctx->conRemoved[0] = 0;
}
