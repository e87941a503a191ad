/* barrierMpecTest.cpp -- problems with complementarity constraints solved
 * by the interior-point method: a two-variable pair with a known answer,
 * and bard1 of the MacMPEC collection (a bilevel program written with its
 * lower level's KKT conditions), which ends at its published objective 17. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrierTestSupport.h"

using bartest::Instance;
using bartest::kInf;
using bartest::Problem;

namespace {

/* min (x - 1)^2 + (y - 1)^2 with 0 <= x complementary to y >= 0: the
 * minimisers are (1, 0) and (0, 1), objective 1. */
Problem pairOfSquares()
{
    Problem p;
    p.name = "pair";
    p.n = 2;
    p.m = 0;
    p.xLo = {0, 0};
    p.xUp = {kInf, kInf};
    p.x0 = {0.5, 0.4};
    p.cc1 = {0};
    p.cc2 = {1};
    p.hess1 = {0, 1};
    p.hess2 = {0, 1};
    p.f = [](const double *x) { return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 1.0) * (x[1] - 1.0); };
    p.c = [](const double *, double *) {};
    p.grad = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0);
        g[1] = 2.0 * (x[1] - 1.0);
    };
    p.jac = [](const double *, double *) {};
    p.hess = [](const double *, double s, const double *, double *H) { H[0] = H[1] = 2.0 * s; };
    return p;
}

/* MacMPEC bard1 (Bard 1998): min (x - 5)^2 + (2y + 1)^2 over x, y >= 0,
 * where y solves min (y - 1)^2 - 1.5 x y subject to 3x - y >= 3,
 * -x + y/2 >= -4, -x - y >= -7. Variables x, y, l1..l3 (the lower level's
 * multipliers) and s1..s3 (its constraint values, given by equalities):
 *   2 (y - 1) - 1.5 x + l1 - 0.5 l2 + l3 = 0
 *   s1 = 3x - y - 3,  s2 = -x + 0.5 y + 4,  s3 = -x - y + 7
 *   0 <= s_i complementary to l_i >= 0.
 * Published optimum 17 at x = 1, y = 0 (l1 = 3.5). */
Problem bard1()
{
    Problem p;
    p.name = "bard1";
    p.n = 8; /* x y l1 l2 l3 s1 s2 s3 */
    p.m = 4;
    p.xLo = std::vector<double>(8, 0.0);
    p.xUp = std::vector<double>(8, kInf);
    p.cLo = {0, -3, 4, 7};
    p.cUp = {0, -3, 4, 7};
    p.x0 = {0, 0, 0, 0, 0, 0, 4, 7};
    p.cc1 = {5, 6, 7};
    p.cc2 = {2, 3, 4};
    /* c0 = 2y - 1.5x + l1 - 0.5 l2 + l3 (= 2); c1 = s1 - 3x + y (= -3);
     * c2 = s2 + x - 0.5y (= 4); c3 = s3 + x + y (= 7). */
    p.cLo[0] = p.cUp[0] = 2.0;
    p.jacCons = {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    p.jacVars = {0, 1, 2, 3, 4, 0, 1, 5, 0, 1, 6, 0, 1, 7};
    p.hess1 = {0, 1};
    p.hess2 = {0, 1};
    p.f = [](const double *x) { return (x[0] - 5.0) * (x[0] - 5.0) + (2.0 * x[1] + 1.0) * (2.0 * x[1] + 1.0); };
    p.c = [](const double *x, double *c) {
        c[0] = 2.0 * x[1] - 1.5 * x[0] + x[2] - 0.5 * x[3] + x[4];
        c[1] = x[5] - 3.0 * x[0] + x[1];
        c[2] = x[6] + x[0] - 0.5 * x[1];
        c[3] = x[7] + x[0] + x[1];
    };
    p.grad = [](const double *x, double *g) {
        for (int i = 0; i < 8; ++i) g[i] = 0.0;
        g[0] = 2.0 * (x[0] - 5.0);
        g[1] = 4.0 * (2.0 * x[1] + 1.0);
    };
    p.jac = [](const double *, double *J) {
        const double v[] = {-1.5, 2.0, 1.0, -0.5, 1.0, -3.0, 1.0, 1.0, 1.0, -0.5, 1.0, 1.0, 1.0, 1.0};
        for (int k = 0; k < 14; ++k) J[k] = v[k];
    };
    p.hess = [](const double *, double s, const double *, double *H) {
        H[0] = 2.0 * s;
        H[1] = 8.0 * s;
    };
    return p;
}

struct Outcome {
    int rc;
    double obj;
    std::vector<double> x;
};

Outcome solve(Problem p, const char *algorithm)
{
    Instance inst(std::move(p));
    EXPECT_EQ(ZV_set_char_param_by_name(inst.ctx, "algorithm", algorithm), 0);
    Outcome o{ZV_solve(inst.ctx), NAN, std::vector<double>(static_cast<size_t>(inst.problem.n), NAN)};
    ZV_get_obj_value(inst.ctx, &o.obj);
    ZV_get_var_primal_values_all(inst.ctx, o.x.data());
    if (o.rc != 0) ADD_FAILURE() << inst.out.text;
    return o;
}

TEST(BarrierMpec, PairOfSquaresEndsAtObjectiveOne)
{
    for (const char *algorithm : {"direct", "cg"}) {
        SCOPED_TRACE(algorithm);
        const Outcome o = solve(pairOfSquares(), algorithm);
        EXPECT_EQ(o.rc, 0);
        EXPECT_NEAR(o.obj, 1.0, 1e-6);
        EXPECT_LT(std::fabs(o.x[0] * o.x[1]), 1e-6) << o.x[0] << " " << o.x[1];
        EXPECT_NEAR(std::max(o.x[0], o.x[1]), 1.0, 1e-6);
    }
}

TEST(BarrierMpec, Bard1EndsAtItsPublishedObjective)
{
    for (const char *algorithm : {"direct", "cg"}) {
        SCOPED_TRACE(algorithm);
        const Outcome o = solve(bard1(), algorithm);
        EXPECT_EQ(o.rc, 0);
        EXPECT_NEAR(o.obj, 17.0, 1e-6);
        EXPECT_NEAR(o.x[0], 1.0, 1e-5);
        EXPECT_NEAR(o.x[1], 0.0, 1e-5);
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(std::fabs(o.x[static_cast<size_t>(2 + i)] * o.x[static_cast<size_t>(5 + i)]), 1e-6) << i;
    }
}

/* The legacy interface: the same pair loaded with ZLV_init_problem, its
 * pair appended with ZLV_addcompcons, solved by ZLV_solve. */
int legacySquares(int request, int, int, int, int, const double *x, const double *, double *obj, double *,
                  double *objGrad, double *, double *hessian, double *, void *)
{
    switch (request) {
    case ZV_EVALFC: *obj = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 1.0) * (x[1] - 1.0); return 0;
    case ZV_EVALGA:
        objGrad[0] = 2.0 * (x[0] - 1.0);
        objGrad[1] = 2.0 * (x[1] - 1.0);
        return 0;
    case ZV_EVALH: hessian[0] = hessian[1] = 2.0; return 0;
    default: return -1;
    }
}

TEST(BarrierMpec, LegacyInterfacePairsAppended)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    ASSERT_NE(ctx, nullptr);
    double lo[2] = {0, 0}, up[2] = {1e20, 1e20}, x0[2] = {0.5, 0.4};
    int rows[2] = {0, 1}, cols[2] = {0, 1};
    ASSERT_EQ(ZLV_init_problem(ctx, 2, 0, 0, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 2, rows, cols,
                               x0, nullptr),
              0);
    const int first[1] = {0}, second[1] = {1};
    ASSERT_EQ(ZLV_addcompcons(ctx, 1, first, second), 0);
    ASSERT_EQ(ZLV_set_func_callback(ctx, legacySquares), 0);
    ASSERT_EQ(ZLV_set_grad_callback(ctx, legacySquares), 0);
    ASSERT_EQ(ZLV_set_hess_callback(ctx, legacySquares), 0);
    double x[2] = {NAN, NAN}, lambda[2] = {0, 0}, obj = NAN;
    /* The legacy print routine gets the solve's user parameters. */
    EXPECT_EQ(ZLV_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &out), 0)
        << out.text;
    EXPECT_NEAR(obj, 1.0, 1e-6);
    EXPECT_LT(std::fabs(x[0] * x[1]), 1e-6);
    ZLV_free(&ctx);
}

} // namespace
