/* zeroHalfTest.cpp -- zero-half cuts: the root halving of single
 * constraints into the store, and the separation round over candidate rows
 * into a pool, alone and through the separation driver. */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "context/zlvTimers.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpSeparate.h"
#include "minlp/minlpZeroHalf.h"
#include "minlpTestSupport.h"

using namespace minlptest;

namespace {

constexpr double kBig = 1e20;

struct ZeroHalfFixture : ::testing::Test {
    LinearMip p;
    ZLV_context *ctx = nullptr;
    /* n integer columns in [0, 3] (binary when asked); rows added before. */
    void load(int n, int type = 1, int32_t upper = 3)
    {
        p.n = n;
        p.xType.assign(n, type);
        p.xLo.assign(n, 0);
        p.xUp.assign(n, upper);
        ctx = loadLinearMip(p, std::vector<double>(n, 0.0));
        for (size_t k = 0; k < p.jacValues.size(); ++k) ctx->app_jac[k] = p.jacValues[k];
        for (size_t i = 0; i < p.constant.size(); ++i) ctx->app_cConstants[i] = p.constant[i];
        for (int f = 0; f < MINLP_NUM_CUT_FAMILIES; ++f) CUTSresetStats(ctx, &ctx->cutStats[f]);
        startCpuTimer(ctx->timers, 2);
        startTimer(ctx->timers, 23);
    }
    void TearDown() override { ZLV_free(&ctx); }
};

struct HalfRow {
    std::vector<double> coefs;
    double rhs;
};

} // namespace

/* Each constraint over integers x, y by itself; the halved rows expected. */
TEST_F(ZeroHalfFixture, RootDerivation)
{
    struct Case {
        const char *what;
        std::vector<double> a;
        double lo, up, constant;
        std::vector<HalfRow> rows;
    } cases[] = {
        {"2x + 4y <= 5", {2, 4}, -kBig, 5, 0, {{{1, 2}, 2}}},
        {"4x + 6y <= 9", {4, 6}, -kBig, 9, 0, {{{2, 3}, 4}}},
        {"2x + 4y <= 6", {2, 4}, -kBig, 6, 0, {}},
        {"3x + 4y <= 5", {3, 4}, -kBig, 5, 0, {}},
        {"2x + 2y = 3", {2, 2}, 3, 3, 0, {{{1, 1}, 1}}},
        {"2x + 4y >= -5", {2, 4}, -5, kBig, 0, {{{-1, -2}, 2}}},
        /* The constant moves to the bound: 2x + 4y - 2 <= 3 is 2x + 4y <= 5. */
        {"2x + 4y - 2 <= 3", {2, 4}, -kBig, 3, -2, {{{1, 2}, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        p = LinearMip{};
        p.addRow({{0, c.a[0]}, {1, c.a[1]}}, c.lo, c.up, c.constant);
        load(2);
        MINLP_linear_store *store = LINCONScreate(2, 1, ctx);
        int32_t examined = -1, derived = -1;
        CUTSderiveZeroHalf(ctx, ctx->app_jac, 0, nullptr, store, &examined, &derived);
        EXPECT_EQ(examined, 1);
        ASSERT_EQ(derived, static_cast<int32_t>(c.rows.size()));
        EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_ZEROHALF].derivedAtRoot, derived);
        for (int32_t r = 0; r < derived; ++r) {
            const MINLP_row_descriptor *d = LINCONSgetRow(store, r);
            EXPECT_EQ(d->type, MINLP_CUT_ZEROHALF);
            const double *v = LINCONSgetCoefs(store) + d->valueStart;
            EXPECT_EQ(std::vector<double>(v, v + d->length), c.rows[r].coefs);
            EXPECT_EQ(LINCONSgetUpperBounds(store)[r], c.rows[r].rhs);
            EXPECT_EQ(LINCONSgetLowerBounds(store)[r], -DBL_MAX);
        }
        LINCONSfree(store);
        ZLV_free(&ctx);
    }
}

/* Only linear rows of integer columns with integer coefficients qualify. */
TEST_F(ZeroHalfFixture, RootDerivationQualifies)
{
    p.addRow({{0, 2}, {1, 4}}, -kBig, 5);     /* qualifies */
    p.addRow({{0, 2}, {1, 0.5}}, -kBig, 5);   /* fractional coefficient */
    p.addRow({{0, 2}, {2, 4}}, -kBig, 5);     /* continuous column */
    p.addRow({{0, 2}, {1, 4}}, -kBig, 5, 0, 0); /* not linear */
    load(3);
    ctx->app_xType[2] = 0;
    MINLP_linear_store *store = LINCONScreate(3, 4, ctx);
    int32_t examined = -1, derived = -1;
    CUTSderiveZeroHalf(ctx, ctx->app_jac, 0, nullptr, store, &examined, &derived);
    EXPECT_EQ(examined, 1);
    EXPECT_EQ(derived, 1);
    LINCONSfree(store);
}

namespace {

/* Candidate rows owned by vectors. */
struct Rows {
    std::vector<std::vector<int32_t>> cols;
    std::vector<std::vector<double>> vals;
    std::vector<int32_t> len;
    std::vector<int32_t *> colPtr;
    std::vector<double *> valPtr;
    std::vector<double> lo, up;
    MINLP_candidate_rows rows{};
    void add(std::vector<int32_t> c, std::vector<double> v, double l, double u)
    {
        cols.push_back(c);
        vals.push_back(v);
        lo.push_back(l);
        up.push_back(u);
    }
    MINLP_candidate_rows *get()
    {
        len.clear();
        colPtr.clear();
        valPtr.clear();
        for (size_t r = 0; r < cols.size(); ++r) {
            len.push_back(static_cast<int32_t>(cols[r].size()));
            colPtr.push_back(cols[r].data());
            valPtr.push_back(vals[r].data());
        }
        rows = MINLP_candidate_rows{static_cast<int32_t>(cols.size()), len.data(), colPtr.data(), valPtr.data(),
                                    lo.data(), up.data()};
        return &rows;
    }
};

} // namespace

/* The triangle over binaries at 0.5 in the forms a pass may hold it; rows
 * the screen must refuse leave two edges and no cut. */
TEST_F(ZeroHalfFixture, SeparationRound)
{
    struct Case {
        const char *what;
        int variant;
        int32_t useLibrary;
        int cuts;
    } cases[] = {
        {"three <= rows", 0, 0, 1},
        {"one row as >= -1 of the negation", 1, 0, 1},
        {"one row with a 0.5 coefficient", 2, 0, 0},
        {"one row with bounds 0 and 1", 3, 0, 0},
        {"the library generator selected", 0, 1, 0},
    };
    const double x[] = {0.5, 0.5, 0.5};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        p = LinearMip{};
        load(3, 2, 1);
        Rows r;
        r.add({0, 1}, {1, 1}, -kBig, 1);
        r.add({1, 2}, {1, 1}, -kBig, 1);
        if (c.variant == 1) r.add({0, 2}, {-1, -1}, -1, kBig);
        else if (c.variant == 2) r.add({0, 2}, {1, 0.5}, -kBig, 1);
        else if (c.variant == 3) r.add({0, 2}, {1, 1}, 0, 1);
        else r.add({0, 2}, {1, 1}, -kBig, 1);
        MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 1024);
        EXPECT_EQ(CUTSaddZeroHalf(ctx, ctx, x, nullptr, nullptr, pool, c.useLibrary, r.get(), 1), 0);
        ASSERT_EQ(poolGetNumCuts(pool), c.cuts);
        EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_ZEROHALF].cutsAdded, c.cuts);
        EXPECT_EQ(ctx->cutStats[MINLP_FAMILY_ZEROHALF].passesRun, 1);
        if (c.cuts == 1) {
            EXPECT_EQ(poolGetCutType(pool, 0), MINLP_CUT_ZEROHALF);
            EXPECT_EQ(poolGetCutUpperBound(pool, 0), 1.0);
            const int32_t *cols = poolGetColIndices(pool);
            const double *vals = poolGetCoefs(pool);
            EXPECT_EQ(std::vector<int32_t>(cols, cols + 3), (std::vector<int32_t>{0, 1, 2}));
            EXPECT_EQ(std::vector<double>(vals, vals + 3), (std::vector<double>{1, 1, 1}));
        }
        poolDestroy(&pool);
        ZLV_free(&ctx);
    }
}

/* A row whose finite bound lies beyond the separator's 32-bit range (an
 * upper bound far below zero, a lower bound far above it) has no integer
 * form: it takes no part, and the round finds the triangle's cut alone. */
TEST_F(ZeroHalfFixture, RowsBeyondTheIntegerRangeTakeNoPart)
{
    const struct {
        const char *what;
        double coef, lo, up, x3Lo, x3Up, x3;
    } cases[] = {
        {"-x3 <= -3e9 + 1", -1, -kBig, -2999999999.0, 0, 4e9, 3e9},
        {"x3 >= 3e9 - 1", 1, 2999999999.0, kBig, 0, 4e9, 3e9},
        {"2 x3 <= -5e9 + 1", 2, -kBig, -4999999999.0, -4e9, 0, -3e9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        p = LinearMip{};
        load(4, 2, 1);
        /* x3 a general integer with one bound beyond 1e9, at a value that
         * satisfies the row. */
        ctx->app_xType[3] = 1;
        ctx->app_xLoBnds[3] = c.x3Lo;
        ctx->app_xUpBnds[3] = c.x3Up;
        const double x[] = {0.5, 0.5, 0.5, c.x3};
        Rows r;
        r.add({0, 1}, {1, 1}, -kBig, 1);
        r.add({3}, {c.coef}, c.lo, c.up);
        r.add({1, 2}, {1, 1}, -kBig, 1);
        r.add({0, 2}, {1, 1}, -kBig, 1);
        MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 1024);
        EXPECT_EQ(CUTSaddZeroHalf(ctx, ctx, x, nullptr, nullptr, pool, 0, r.get(), 1), 0);
        ASSERT_EQ(poolGetNumCuts(pool), 1);
        const int32_t *cols = poolGetColIndices(pool);
        EXPECT_EQ(std::vector<int32_t>(cols, cols + 3), (std::vector<int32_t>{0, 1, 2}));
        EXPECT_EQ(poolGetCutUpperBound(pool, 0), 1.0);
        poolDestroy(&pool);
        ZLV_free(&ctx);
    }
}

/* Registered in the driver: a pass with mip_zerohalf 2 over the triangle's
 * constraints puts the cut into the pool. */
TEST_F(ZeroHalfFixture, ThroughTheSeparationDriver)
{
    p.addRow({{0, 1}, {1, 1}}, -kBig, 1);
    p.addRow({{1, 1}, {2, 1}}, -kBig, 1);
    p.addRow({{0, 1}, {2, 1}}, -kBig, 1);
    load(3, 2, 1);
    const double x[] = {0.5, 0.5, 0.5};
    for (int i = 0; i < 3; ++i) ctx->app_c[i] = 1.0;
    ctx->mip_zerohalf = 2;
    ctx->mip_knapsack = ctx->mip_clique = ctx->mip_mir = ctx->mip_liftproject = 0;
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 1024);
    EXPECT_EQ(CUTSseparate(ctx, ctx, 1, pool, x, nullptr, nullptr, 1), 0);
    ASSERT_EQ(poolGetNumCuts(pool), 1);
    EXPECT_EQ(poolGetCutType(pool, 0), MINLP_CUT_ZEROHALF);
    EXPECT_EQ(poolGetCutUpperBound(pool, 0), 1.0);
    poolDestroy(&pool);
}

/* Frequency 5: a pass runs, the next five only count, the sixth runs. */
TEST_F(ZeroHalfFixture, FrequencyGate)
{
    load(3, 2, 1);
    const double x[] = {0.5, 0.5, 0.5};
    Rows r;
    r.add({0, 1}, {1, 1}, -kBig, 1);
    r.add({1, 2}, {1, 1}, -kBig, 1);
    r.add({0, 2}, {1, 1}, -kBig, 1);
    MINLP_cut_stats *st = &ctx->cutStats[MINLP_FAMILY_ZEROHALF];
    ctx->mip_skipfactor = 5;
    st->frequency = 5;
    st->passesSkipped = 5; /* as after five skipped passes */
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 1024);
    std::vector<int32_t> runs;
    for (int call = 0; call < 7; ++call) {
        CUTSaddZeroHalf(ctx, ctx, x, nullptr, nullptr, pool, 0, r.get(), 0);
        runs.push_back(st->passesRun);
    }
    EXPECT_EQ(runs, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 2}));
    EXPECT_EQ(poolGetNumCuts(pool), 2);
    poolDestroy(&pool);
}

/* Of 12000 qualifying constraints the first 10000 are looked at. */
TEST_F(ZeroHalfFixture, RootDerivationCap)
{
    for (int i = 0; i < 12000; ++i) p.addRow({{0, 2}, {1, 4}}, -kBig, 5);
    load(2);
    MINLP_linear_store *store = LINCONScreate(2, 12000, ctx);
    int32_t examined = -1, derived = -1;
    CUTSderiveZeroHalf(ctx, ctx->app_jac, 0, nullptr, store, &examined, &derived);
    EXPECT_EQ(examined, 10000);
    EXPECT_EQ(derived, 10000);
    LINCONSfree(store);
}
