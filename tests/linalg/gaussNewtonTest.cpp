/* Gauss-Newton Hessian: the set-up's pattern and the refreshed values
 * against a dense J^T J, the product-only modes, and the failure paths. */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvGaussNewton.h"
#include "linalgTestSupport.h"

namespace {

using namespace linalgtest;
using I32 = std::vector<int32_t>;
using I64 = std::vector<int64_t>;

/* An instance holding a least-squares model whose residual Jacobian lives
 * in the test's vectors; the teardown hands back what the set-up built. */
class GaussNewton : public ContextTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ContextTest::SetUp());
        ctx->hessoptInUse = 7;
        ctx->algorithm = 1;
    }
    void TearDown() override
    {
        freeGaussNewtonHessian(ctx);
        freeIntArray(&ctx->app_hessIndexRows);
        freeIntArray(&ctx->app_hessIndexCols);
        freeDoubleArray(&ctx->app_hess);
        ctx->rsdJac = nullptr;
        ctx->rsdJacIndexRsds = ctx->rsdJacIndexVars = nullptr;
        ctx->nnzRsdJac = 0;
        ContextTest::TearDown();
    }
    void setModel(int32_t m, int32_t n, const I64 &rsds, const I64 &vars, const Vec &values)
    {
        rows = rsds, cols = vars, jac = values;
        ctx->numRsds = m;
        ctx->lsq_n = n;
        ctx->nnzRsdJac = static_cast<int64_t>(jac.size());
        ctx->rsdJac = jac.data();
        ctx->rsdJacIndexRsds = rows.data();
        ctx->rsdJacIndexVars = cols.data();
    }
    bool noWorkArrays() const
    {
        return ctx->gnJacRowStart == nullptr && ctx->gnJacCols == nullptr && ctx->gnJacCols64 == nullptr &&
               ctx->gnJacPerm == nullptr && ctx->gnJacValues == nullptr;
    }
    /* The set-up's Hessian pattern as (row, column) pairs. */
    std::vector<std::pair<int32_t, int32_t>> pattern() const
    {
        std::vector<std::pair<int32_t, int32_t>> p;
        for (int64_t k = 0; k < ctx->app_nnzH; k++) p.push_back({ctx->app_hessIndexRows[k], ctx->app_hessIndexCols[k]});
        return p;
    }
    I64 rows, cols;
    Vec jac;
};

TEST_F(GaussNewton, PatternAndRefreshedValuesMatchDenseJtJ)
{
    std::mt19937 rng(5);
    const int32_t m = 40, n = 15;
    std::uniform_int_distribution<int32_t> rsd(0, m - 1), var(0, n - 1);
    std::uniform_real_distribution<double> val(-3.0, 3.0);
    I64 r, c;
    for (int k = 0; k < 90; k++) r.push_back(rsd(rng)), c.push_back(var(rng));
    /* A repeated (residual, variable) pair: its two entries add up. */
    r.push_back(r[0]), c.push_back(c[0]);
    setModel(m, n, r, c, Vec(r.size(), 42.0));

    int32_t byProducts = -1;
    ASSERT_EQ(setupGaussNewtonHessian(ctx, &byProducts), 0);
    EXPECT_EQ(byProducts, 0);
    EXPECT_EQ(jac, Vec(jac.size(), 1.0)); /* only the structure counts until the first evaluation */

    /* The pattern: the structural upper triangle of J^T J, row by row with
     * ascending columns. */
    std::vector<std::vector<char>> structural(n, std::vector<char>(n, 0));
    for (int32_t i = 0; i < m; i++)
        for (size_t a = 0; a < r.size(); a++)
            for (size_t b = 0; b < r.size(); b++)
                if (r[a] == i && r[b] == i) structural[c[a]][c[b]] = 1;
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t j = 0; j < n; j++)
        for (int32_t k = j; k < n; k++)
            if (structural[j][k]) expected.push_back({j, k});
    EXPECT_EQ(pattern(), expected);

    /* The compressed copy of J: rows of residuals, each entry mapped back. */
    for (int32_t i = 0; i < m; i++)
        for (int64_t p = ctx->gnJacRowStart[i]; p < ctx->gnJacRowStart[i + 1]; p++) {
            EXPECT_EQ(r[ctx->gnJacPerm[p]], i);
            EXPECT_EQ(c[ctx->gnJacPerm[p]], ctx->gnJacCols[p]);
            EXPECT_EQ(ctx->gnJacCols64[p], ctx->gnJacCols[p]);
        }

    /* New Jacobian values: the refresh writes J^T J at the fixed positions. */
    for (double &v : jac) v = val(rng);
    Vec dense(static_cast<size_t>(m) * n, 0.0);
    for (size_t k = 0; k < jac.size(); k++) dense[static_cast<size_t>(r[k]) * n + c[k]] += jac[k];
    Vec hess(static_cast<size_t>(ctx->app_nnzH), -1.0);
    ASSERT_EQ(refreshGaussNewtonHessian(ctx, hess.data()), 0);
    for (int64_t k = 0; k < ctx->app_nnzH; k++) {
        const int32_t a = ctx->app_hessIndexRows[k], b = ctx->app_hessIndexCols[k];
        double ref = 0.0;
        for (int32_t i = 0; i < m; i++) ref += dense[static_cast<size_t>(i) * n + a] * dense[static_cast<size_t>(i) * n + b];
        EXPECT_NEAR(hess[k], ref, 1e-12) << a << "," << b;
    }

    /* The same entries in another order give the same pattern. */
    const auto first = pattern();
    std::vector<size_t> order(r.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    I64 r2, c2;
    for (size_t k : order) r2.push_back(r[k]), c2.push_back(c[k]);
    setModel(m, n, r2, c2, Vec(r2.size(), 3.0));
    ASSERT_EQ(setupGaussNewtonHessian(ctx, &byProducts), 0);
    EXPECT_EQ(pattern(), first);
}

TEST_F(GaussNewton, OtherModesAndProductAlgorithmsBuildNothing)
{
    setModel(2, 2, {0, 1}, {0, 1}, {1.0, 2.0});
    struct Case {
        int hessopt, algorithm, byProducts;
    };
    for (Case c : {Case{2, 1, 0}, Case{6, 0, 0}, Case{7, 2, 1}, Case{7, 3, 1}}) {
        ctx->hessoptInUse = c.hessopt;
        ctx->algorithm = c.algorithm;
        int32_t byProducts = -1;
        EXPECT_EQ(setupGaussNewtonHessian(ctx, &byProducts), 0);
        EXPECT_EQ(byProducts, c.byProducts);
        EXPECT_TRUE(noWorkArrays());
        EXPECT_EQ(ctx->app_nnzH, 0);
        EXPECT_EQ(jac, (Vec{1.0, 2.0}));
    }
    /* A later set-up in another mode drops the arrays of an earlier one. */
    ctx->hessoptInUse = 7;
    ctx->algorithm = 1;
    int32_t byProducts = -1;
    ASSERT_EQ(setupGaussNewtonHessian(ctx, &byProducts), 0);
    EXPECT_FALSE(noWorkArrays());
    ctx->hessoptInUse = 1;
    ASSERT_EQ(setupGaussNewtonHessian(ctx, &byProducts), 0);
    EXPECT_TRUE(noWorkArrays());
}

TEST_F(GaussNewton, SmallStructures)
{
    int32_t byProducts = -1;
    /* Two residuals of the same single variable: one diagonal entry. */
    setModel(2, 3, {0, 1}, {2, 2}, {1.0, 1.0});
    ASSERT_EQ(setupGaussNewtonHessian(ctx, &byProducts), 0);
    EXPECT_EQ(pattern(), (std::vector<std::pair<int32_t, int32_t>>{{2, 2}}));
    jac = {3.0, 4.0};
    Vec hess(1);
    ASSERT_EQ(refreshGaussNewtonHessian(ctx, hess.data()), 0);
    EXPECT_EQ(hess[0], 25.0);

    /* No entries: no Hessian entries. */
    setModel(3, 2, {}, {}, {});
    ASSERT_EQ(setupGaussNewtonHessian(ctx, &byProducts), 0);
    EXPECT_EQ(ctx->app_nnzH, 0);
    EXPECT_EQ(refreshGaussNewtonHessian(ctx, nullptr), 0);
}

/* The residual Jacobian reaches the set-up unchecked: an index out of range
 * ends it with -1 before anything is built or overwritten. */
TEST_F(GaussNewton, IndexOutOfRangeFailsCleanly)
{
    struct Case {
        int64_t rsd, var;
    };
    for (Case c : {Case{2, 0}, Case{-1, 0}, Case{0, 3}, Case{0, -2}}) {
        setModel(2, 3, {0, c.rsd}, {1, c.var}, {5.0, 6.0});
        ctx->app_nnzH = 17;
        int32_t byProducts = -1;
        EXPECT_EQ(setupGaussNewtonHessian(ctx, &byProducts), -1);
        EXPECT_EQ(byProducts, 0);
        EXPECT_TRUE(noWorkArrays());
        EXPECT_EQ(ctx->app_nnzH, 17);
        EXPECT_EQ(jac, (Vec{5.0, 6.0}));
    }
    /* Without a set-up there is nothing to refresh. */
    double h = 0.0;
    EXPECT_EQ(refreshGaussNewtonHessian(ctx, &h), -1);
}

/* Running out of memory part way unwinds to the armed entry with -503 and
 * leaves none of the work arrays behind. */
TEST_F(GaussNewton, OutOfMemoryLeavesNoWorkArrays)
{
    setModel(3, 3, {0, 0, 1, 2}, {0, 1, 1, 2}, {1, 1, 1, 1});
    ctx->outlev = 0;
    /* Fail the first, second, ... allocation until the set-up gets through. */
    bool succeeded = false;
    for (int after = 0; after < 40 && !succeeded; after++) {
        zlvTestFailAllocationAfter(after);
        int32_t byProducts = -1;
        const int rc = zlvGuard(ctx, [&] { return setupGaussNewtonHessian(ctx, &byProducts); });
        zlvTestFailAllocationAfter(-1);
        succeeded = rc == 0;
        if (!succeeded) {
            EXPECT_EQ(rc, -503);
            EXPECT_TRUE(noWorkArrays()) << "failing allocation " << after;
        }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(noWorkArrays());
}

} // namespace
