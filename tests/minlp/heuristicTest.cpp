/*
 * heuristicTest.cpp -- the integer-feasibility heuristic on a tiny convex
 * MINLP whose optimum for every integer assignment the test computes in
 * closed form, so that each point the heuristic returns is checked against
 * enumeration; and the flip that breaks cycles of rounded points.
 *
 *   min (x0 - 1.2)^2 + (x1 - 1.2)^2 + y^2
 *   L <= x0 + x1 + y <= 3.3
 *   x0, x1 integer in [0, 3]; y in [0, 5]
 *
 * For fixed (a, b) the best y is the point of [max(0, L - a - b), 3.3 - a - b]
 * nearest 0; the assignment is infeasible when that interval is empty.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "context/zlvMemory.h"
#include "minlp/minlpHeuristic.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpLinStore.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

constexpr int kN = 3;

int func(int, int, int, int64_t, int64_t, const double *x, const double *, double *obj, double *c, double *,
         double *, double *, double *, void *)
{
    *obj = (x[0] - 1.2) * (x[0] - 1.2) + (x[1] - 1.2) * (x[1] - 1.2) + x[2] * x[2];
    c[0] = x[0] + x[1] + x[2];
    return 0;
}

int grad(int, int, int, int64_t, int64_t, const double *x, const double *, double *, double *, double *objGrad,
         double *jac, double *, double *, void *)
{
    objGrad[0] = 2.0 * (x[0] - 1.2);
    objGrad[1] = 2.0 * (x[1] - 1.2);
    objGrad[2] = 2.0 * x[2];
    jac[0] = jac[1] = jac[2] = 1.0;
    return 0;
}

int hess(int code, int, int, int64_t, int64_t, const double *, const double *, double *, double *, double *,
         double *, double *h, double *hv, void *)
{
    const double sigma = code == 8 || code == 9 ? 0.0 : 2.0;
    if (code == 3 || code == 8) {
        h[0] = h[1] = h[2] = sigma;
    } else {
        for (int j = 0; j < kN; ++j) hv[j] *= sigma;
    }
    return 0;
}

/* Optimum with the integers fixed at (a, b); +inf when infeasible. */
double fixedOptimum(double L, int a, int b)
{
    const double lo = std::max(0.0, L - a - b), up = std::min(5.0, 3.3 - a - b);
    if (lo > up + 1e-12) return DBL_MAX;
    return (a - 1.2) * (a - 1.2) + (b - 1.2) * (b - 1.2) + lo * lo;
}

double enumeratedOptimum(double L)
{
    double best = DBL_MAX;
    for (int a = 0; a <= 3; ++a)
        for (int b = 0; b <= 3; ++b) best = std::min(best, fixedOptimum(L, a, b));
    return best;
}

struct HeurFixture : ::testing::Test {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    MINLP_solver_record *rec = nullptr;
    MINLP_heuristic_record *h = nullptr;
    MINLP_linear_store *store = nullptr;
    double L = 0.0;
    std::vector<double> x, lambda = std::vector<double>(kN + 1), c = std::vector<double>(1),
                           objGrad = std::vector<double>(kN), jac = std::vector<double>(kN);
    double obj = 0.0, errs[4] = {0, 0, 0, 0};

    /* The relaxation's optimum is the start point x. */
    void load(double lower, std::vector<double> relaxation)
    {
        L = lower;
        x = relaxation;
        ctx = newCapturingContext(&out);
        int xType[] = {1, 1, 0}, cType[] = {1}, fnType[] = {1};
        double xLo[] = {0, 0, 0}, xUp[] = {3, 3, 5}, cLo[] = {lower}, cUp[] = {3.3};
        int jv[] = {0, 1, 2}, jc[] = {0, 0, 0}, hr[] = {0, 1, 2}, hc[] = {0, 1, 2};
        ASSERT_EQ(ZLV_mip_init_problem64(ctx, kN, 0, 2, 1, xType, xLo, xUp, 1, cType, fnType, cLo, cUp, 3, jv, jc,
                                         3, hr, hc, x.data(), nullptr),
                  0);
        ASSERT_EQ(ZLV_set_func_callback64(ctx, func), 0);
        ASSERT_EQ(ZLV_set_grad_callback64(ctx, grad), 0);
        ASSERT_EQ(ZLV_set_hess_callback64(ctx, hess), 0);
        ctx->mip_nodealg = 1;
        ctx->mip_heuristic_feaspump = 1;
        ctx->mip_heuristic_terminate = 1;
        rec = MINLPcreate(ctx, 0, 1);
        store = LINCONScreate(kN, 1, ctx);
    }
    void create(int numInt = 2, int numBin = 0)
    {
        h = HEURcreate(ctx, 0, nullptr, 1, 0, 0, 0, numInt, numBin, 0);
    }
    int run()
    {
        return HEURrun(h, rec, HEURgetNode(h), store, x.data(), lambda.data(), 0, &obj, c.data(), objGrad.data(),
                       jac.data(), nullptr, nullptr, nullptr, &errs[0], &errs[1], &errs[2], &errs[3]);
    }
    /* The returned point is integral, feasible and optimal for its own
     * integer assignment. */
    void expectOptimalForItsIntegers()
    {
        const double a = std::round(x[0]), b = std::round(x[1]);
        EXPECT_NEAR(x[0], a, 1e-9);
        EXPECT_NEAR(x[1], b, 1e-9);
        EXPECT_NEAR(obj, fixedOptimum(L, static_cast<int>(a), static_cast<int>(b)), 1e-6);
        EXPECT_LE(errs[0], 1e-6);
        EXPECT_GE(obj, enumeratedOptimum(L) - 1e-6);
    }
    void TearDown() override
    {
        HEURfree(h, 1);
        LINCONSfree(store);
        MINLPfree(rec);
        ZLV_free(&ctx);
    }
};

} // namespace

TEST_F(HeurFixture, FeasibleRoundedPointGoesStraightToTheFixedIntegerNlp)
{
    /* L = 2: the relaxation (1.2, 1.2, 0) rounds to (1, 1, 0), feasible. */
    load(2.0, {1.2, 1.2, 0.0});
    create();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(rec->numSolves, 1);
    expectOptimalForItsIntegers();
    /* Here that is the optimum of the whole problem: 0.08 at (1, 1, 0). */
    EXPECT_NEAR(obj, enumeratedOptimum(2.0), 1e-6);
    EXPECT_NEAR(obj, 0.08, 1e-6);
    EXPECT_TRUE(contains(out.text, "Zelvio searching for integer feasible point using heuristic\n"));
    EXPECT_TRUE(contains(out.text, "*  iter =      1: Iinf =      0, FeasError ="));
    EXPECT_TRUE(contains(out.text, "Zelvio found integer feasible point in 1 heuristic iteration\n"));
    /* mip_heuristic_terminate 1 finishes the heuristic. */
    EXPECT_EQ(h->state, 7);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(HEURgetIteration(h), 1);
}

TEST_F(HeurFixture, PumpLeadsToPointsThatEnumerationConfirms)
{
    /* L = 3.3: the relaxation (1.5, 1.5, 0.3) rounds (ties down) to (1, 1),
     * which misses the row by 1: the pump projects onto it (y = 1.3), then
     * the fixed-integer NLP gives 1.77. Kept going, the next rounding equals
     * the first in its integers, a flip moves one of them to 2, and the
     * second point is the optimum of the problem, 0.77. */
    load(3.3, {1.5, 1.5, 0.3});
    ctx->mip_heuristic_terminate = 2;
    create();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(rec->numSolves, 2);
    expectOptimalForItsIntegers();
    EXPECT_NEAR(obj, 1.77, 1e-6);
    EXPECT_EQ(h->state, 1);

    int rc = -1;
    for (int k = 0; k < 5 && rc != 0; ++k) rc = run();
    ASSERT_EQ(rc, 0);
    expectOptimalForItsIntegers();
    EXPECT_NEAR(obj, enumeratedOptimum(3.3), 1e-6);
    EXPECT_NEAR(obj, 0.77, 1e-6);
    /* The second rounded point differs from the first in one integer. */
    const double *first = h->ring[0], *second = h->ring[1];
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::fabs(first[0] - second[0]) + std::fabs(first[1] - second[1]), 1.0);
}

TEST_F(HeurFixture, MpecWithAGeneralIntegerFailsAtOnce)
{
    load(3.3, {1.5, 1.5, 0.3});
    ctx->mip_heuristic_feaspump = 0;
    ctx->mip_heuristic_mpec = 1;
    create();
    EXPECT_EQ(run(), -2);
    EXPECT_EQ(h->state, 7);
    EXPECT_EQ(run(), -1);
}

TEST_F(HeurFixture, FlipMovesOneIntegerTowardsItsNearestNeighbour)
{
    load(2.0, {1.2, 1.2, 0.0});
    create();
    h->ringPos = 0;
    allocDoubleArray(ctx, &h->ring[0], kN);
    double *r = h->ring[0];
    struct Case {
        double v0, v1, r0, r1, up0;
        double e0, e1;
        int next;
        const char *why;
    } cases[] = {
        /* Distances to the neighbour on the side each value leans to: x0
         * 0.6 (2.4 to 3), x1 0.55 (1.45 to 2), y 1 (continuous, never). */
        {2.4, 1.45, 2, 1, 3, 2, 2, 1, "the nearest to its neighbour moves up"},
        {1.7, 0.9, 2, 1, 3, 1, 1, 1, "leaning down, it moves down"},
        {0.3, 2.8, 0, 3, 1, 1, 3, 1, "x0 in [0, 1] at 0 can only go up"},
        {0.3, 2.8, 0, 3, 0, 0, 2, 2, "x0 in [0, 0] is passed over; x1 at its upper bound goes down"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.why);
        ctx->app_xUpBnds[0] = k.up0;
        h->current[0] = k.v0;
        h->current[1] = k.v1;
        h->current[2] = 0.0;
        r[0] = k.r0;
        r[1] = k.r1;
        r[2] = 0.0;
        const int32_t next = HEURflip(h, 0);
        EXPECT_DOUBLE_EQ(r[0], k.e0);
        EXPECT_DOUBLE_EQ(r[1], k.e1);
        EXPECT_DOUBLE_EQ(r[2], 0.0);
        EXPECT_EQ(next, k.next);
    }
    ctx->app_xUpBnds[0] = 3;
}
