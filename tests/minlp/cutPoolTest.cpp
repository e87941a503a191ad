/* cutPoolTest.cpp -- the hashed cut pool: growth and rehash, lookup by key,
 * the equality test's bound rules, the sort by activity, scopes, the bulk
 * arrays and the two dumps. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <vector>

#include "context/zlvMemory.h"
#include "linalg/zlvStructure.h"
#include "minlp/minlpCutPool.h"
#include "testSupport.h"

namespace {

struct PoolFixture : ::testing::Test {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        ctx->app_n = 4;
    }
    void TearDown() override
    {
        ctx->app_n = 0;
        ZLV_free(&ctx);
    }
    /* Adds the row through the hash, as the writers do; returns its index. */
    int32_t add(MINLP_cut_pool *pool, std::vector<int32_t> cols, std::vector<double> coefs, double lo, double up)
    {
        const int32_t len = static_cast<int32_t>(cols.size());
        int32_t index = -1;
        EXPECT_EQ(poolAddCutToHash(pool, &index, hashCut(ctx, len, cols.data(), coefs.data())), 0);
        poolSetCutScope(pool, index, 2);
        poolSetCutRow(pool, len, index, cols.data(), coefs.data(), lo, up);
        return index;
    }
};

bool bucketHolds(MINLP_cut_pool *pool, int64_t key, int32_t index)
{
    int32_t count = 0;
    int32_t *cuts = poolGetBucketCuts(pool, key, &count);
    const bool found = std::find(cuts, cuts + count, index) != cuts + count;
    freeIntArray(&cuts);
    return found;
}

} // namespace

TEST_F(PoolFixture, CreationSizes)
{
    struct Row {
        int32_t sizeParam, buckets, slots;
    };
    /* Size 0 would leave no bucket to take a key modulo: taken as 2. */
    for (const Row &r : {Row{1024, 100, 1000}, Row{2, 2, 20}, Row{1, 1, 10}, Row{0, 2, 20}, Row{-5, 2, 20}}) {
        MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, r.sizeParam);
        EXPECT_EQ(pool->numBuckets, r.buckets) << r.sizeParam;
        EXPECT_EQ(poolGetCapacity(pool), r.slots) << r.sizeParam;
        EXPECT_EQ(poolBucketIsUsed(pool, 12345), 0);
        poolDestroy(&pool);
    }
}

/* The 21st cut of a size-2 pool and the 1001st of a size-1024 pool grow the
 * slots by 1000 and the buckets by 100; every earlier cut is still found
 * under its own key, with its elements and bounds unchanged. */
TEST_F(PoolFixture, GrowthKeepsEveryCutFindable)
{
    struct Row {
        int32_t sizeParam, cuts, slots, buckets;
    };
    for (const Row &r : {Row{2, 21, 1020, 102}, Row{1024, 1001, 2000, 200}}) {
        MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, r.sizeParam);
        for (int32_t i = 0; i < r.cuts; ++i)
            add(pool, {i % 4, (i + 1) % 4}, {1.0, 1.0 + i}, -DBL_MAX, static_cast<double>(i));
        EXPECT_EQ(poolGetCapacity(pool), r.slots);
        EXPECT_EQ(pool->numBuckets, r.buckets);
        EXPECT_EQ(poolGetNumCuts(pool), r.cuts);
        EXPECT_EQ(poolGetNumGlobalCuts(pool), r.cuts);
        const int32_t *starts = poolGetCutStarts(pool);
        for (int32_t i = 0; i < r.cuts; ++i) {
            ASSERT_TRUE(bucketHolds(pool, poolGetCutHashKey(pool, i), i)) << "cut " << i;
            ASSERT_EQ(starts[i + 1] - starts[i], 2);
            EXPECT_EQ(poolGetColIndices(pool)[starts[i]], i % 4);
            EXPECT_EQ(poolGetColIndices(pool)[starts[i] + 1], (i + 1) % 4);
            EXPECT_EQ(poolGetCoefs(pool)[starts[i] + 1], 1.0 + i);
            EXPECT_EQ(poolGetCutUpperBound(pool, i), static_cast<double>(i));
            EXPECT_EQ(poolGetCutLowerBound(pool, i), -DBL_MAX);
        }
        poolDestroy(&pool);
    }
}

/* Cuts with one key share a bucket: the head first, the chain after it. */
TEST_F(PoolFixture, EqualRowsShareABucket)
{
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 10);
    const int32_t a = add(pool, {0, 2}, {1.0, 3.0}, -DBL_MAX, 1.0);
    add(pool, {1, 3}, {1.0, 5.0}, -DBL_MAX, 1.0);
    const int32_t c = add(pool, {0, 2}, {2.0, 6.0}, -DBL_MAX, 2.0); /* the first row times 2 */
    ASSERT_EQ(poolGetCutHashKey(pool, a), poolGetCutHashKey(pool, c));
    int32_t count = 0;
    int32_t *cuts = poolGetBucketCuts(pool, poolGetCutHashKey(pool, a), &count);
    ASSERT_GE(count, 2);
    EXPECT_EQ(cuts[0], a);
    EXPECT_EQ(cuts[count - 1], c);
    freeIntArray(&cuts);
    poolDestroy(&pool);
}

/* Bounds agree when both are infinite (any spelling, any sign) or both
 * finite within 1e-16; rows must also have equal elements. */
TEST_F(PoolFixture, EqualityTestBounds)
{
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 10);
    const int32_t cols[] = {0, 3};
    const double coefs[] = {1.0, -2.0};
    const double inf = 1e20;
    struct Row {
        const char *what;
        double loA, loB, upA, upB;
        int equal;
    };
    const Row rows[] = {
        {"-DBL_MAX and -1e20 lower bounds", -DBL_MAX, -1e20, 4.0, 4.0, 1},
        {"1e20 and DBL_MAX upper bounds", 0.0, 0.0, 1e20, DBL_MAX, 1},
        {"infinite bounds of opposite sign", -DBL_MAX, 1e25, 4.0, 4.0, 1},
        {"upper 1.0 and 1.0 + 1e-12", -DBL_MAX, -DBL_MAX, 1.0, 1.0 + 1e-12, 0},
        {"a finite and an infinite lower bound", -1e19, -1e20, 4.0, 4.0, 0},
        {"identical finite bounds", -3.0, -3.0, 4.0, 4.0, 1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(poolCutsAreEqual(pool, ctx, 4, 2, 2, cols, r.upA, r.upB, r.loA, r.loB, inf, cols, coefs, coefs),
                  r.equal)
            << r.what;
    const double other[] = {1.0, -2.0 + 1e-12};
    const int32_t reordered[] = {3, 0};
    const double reorderedCoefs[] = {-2.0, 1.0};
    EXPECT_EQ(poolCutsAreEqual(pool, ctx, 4, 2, 2, cols, 4, 4, 0, 0, inf, cols, coefs, other), 0);
    EXPECT_EQ(poolCutsAreEqual(pool, ctx, 4, 2, 2, cols, 4, 4, 0, 0, inf, reordered, coefs, reorderedCoefs), 1);
    EXPECT_EQ(poolCutsAreEqual(pool, ctx, 4, 2, 1, cols, 4, 4, 0, 0, inf, cols, coefs, coefs), 0);
    poolDestroy(&pool);
}

/* Violated cuts first in their own order, then by normalised distance. */
TEST_F(PoolFixture, SortByActivity)
{
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 10);
    const double x[] = {1.0, 1.0, 0.0, 0.0};
    add(pool, {0}, {1.0}, -DBL_MAX, 0.5);       /* activity 1 > 0.5: violated */
    add(pool, {0, 1}, {3.0, 4.0}, -DBL_MAX, 9.5); /* slack 2.5, norm 5: 0.5 */
    add(pool, {1}, {1.0}, 2.0, DBL_MAX);        /* activity 1 < 2: violated */
    add(pool, {0}, {2.0}, -DBL_MAX, 2.2);       /* slack 0.2, norm 2: 0.1 */
    add(pool, {2}, {0.0}, -1.0, 3.0);           /* zero row: d 1 / 1e-6 */
    poolSortCutsByActivity(pool, 4, x, 1e20);
    const int32_t *order = poolGetCutOrder(pool);
    EXPECT_EQ(std::vector<int32_t>(order, order + 5), (std::vector<int32_t>{0, 2, 3, 1, 4}));
    EXPECT_EQ(pool->violated[0], -1);
    EXPECT_EQ(pool->violated[1], -1);
    EXPECT_EQ(pool->violated[2], 1);
    EXPECT_NEAR(pool->distance[2], 0.1, 1e-12);
    EXPECT_NEAR(pool->distance[3], 0.5, 1e-12);
    EXPECT_NEAR(pool->distance[4], 1.0 / 1e-6, 1e-3);
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(pool->position[order[k]], k);
    /* The verdict and distance of each cut, read by its index. */
    const int32_t verdicts[] = {-1, 1, -1, 1, 1};
    const double distances[] = {0.5, 0.5, 1.0, 0.1, 1.0 / 1e-6};
    for (int32_t c = 0; c < 5; ++c) {
        EXPECT_EQ(poolGetViolatedAt(pool, c), verdicts[c]) << c;
        EXPECT_NEAR(poolGetDistanceAt(pool, c), distances[c], 1e-9 * distances[c]) << c;
    }
    poolDestroy(&pool);
}

/* The bulk arrays by cut index, a hash key set by hand, the dumps of the
 * content and of the hash table (standard output), and the removal of the
 * last cut. */
TEST_F(PoolFixture, BulkArraysDumpsAndTheLastCut)
{
    EXPECT_EQ(poolGetLowerBounds(nullptr), nullptr);
    EXPECT_EQ(poolGetCutScopes(nullptr), nullptr);
    EXPECT_EQ(poolGetHashKeys(nullptr), nullptr);

    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 2);
    ASSERT_EQ(pool->numBuckets, 2);
    struct Cut {
        std::vector<int32_t> cols;
        std::vector<double> coefs;
        double lo, up;
        int32_t scope;
        int64_t key;
    };
    /* Keys 11 and 13 share bucket 1; the third cut is empty. */
    const Cut cuts[] = {{{0, 2}, {1.5, -2.0}, -1.0, 3.0, 2, 11},
                        {{3}, {0.25}, 0.0, 4.0, 1, 12},
                        {{}, {}, -2.0, 2.0, 2, 13}};
    for (const Cut &c : cuts) {
        int32_t index = -1;
        ASSERT_EQ(poolAddCutToHash(pool, &index, c.key), 0);
        poolSetCutScope(pool, index, c.scope);
        const int32_t len = static_cast<int32_t>(c.cols.size());
        ASSERT_EQ(poolSetCutRow(pool, len, index, c.cols.data(), c.coefs.data(), c.lo, c.up), 0);
        /* The row's own key until it is replaced. */
        EXPECT_EQ(poolGetHashKeys(pool)[index], hashCut(ctx, len, c.cols.data(), c.coefs.data()));
        poolSetCutHashKey(pool, index, c.key);
    }
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(poolGetLowerBounds(pool)[i], cuts[i].lo);
        EXPECT_EQ(poolGetCutScopes(pool)[i], cuts[i].scope);
        EXPECT_EQ(poolGetHashKeys(pool)[i], cuts[i].key);
        EXPECT_EQ(poolGetCutHashKey(pool, i), cuts[i].key);
    }

    testing::internal::CaptureStdout();
    poolDump(pool);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<=======================>\n===> POOL CONTENT <===\n<=======================>\n"
              "CUT 0, SCOPE 2, HASHKEY 11, hashTab id 1\nLower bound -1.000000, upper bound 3.000000\n"
              "Variable indices :\n0 2\nCoefficients :\n1.500000 -2.000000\n--------------------\n"
              "CUT 1, SCOPE 1, HASHKEY 12, hashTab id 0\nLower bound 0.000000, upper bound 4.000000\n"
              "Variable indices :\n3\nCoefficients :\n0.250000\n--------------------\n"
              "CUT 2, SCOPE 2, HASHKEY 13, hashTab id 1\nLower bound -2.000000, upper bound 2.000000\n"
              "Variable indices :\nCoefficients :\n"
              "<=======================>\n");
    testing::internal::CaptureStdout();
    poolDumpHash(pool);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<==============================================>\n"
              "===============> HASHTABLE <===================\n"
              "<==============================================>\n"
              "1 \n--------------------\n"
              "0 2 \n--------------------\n"
              "<==============================================>\n");

    poolDropLastCut(pool);
    EXPECT_EQ(poolGetNumCuts(pool), 2);
    poolDestroy(&pool);
}

TEST_F(PoolFixture, UnknownScopeIsReportedAndNotCounted)
{
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 1, 10);
    int32_t index = -1;
    ASSERT_EQ(poolNewCut(pool, &index), 0);
    poolSetCutScope(pool, index, 3);
    EXPECT_EQ(poolGetCutScope(pool, index), 3);
    EXPECT_EQ(poolGetNumLocalCuts(pool), 0);
    EXPECT_EQ(poolGetNumGlobalCuts(pool), 0);
    EXPECT_NE(out.text.find("ERROR: scope 3 of cut 0 is unknown.\n"), std::string::npos);
    EXPECT_EQ(poolNewCut(nullptr, &index), -1);
    EXPECT_EQ(poolGetNumCuts(nullptr), 0);
    poolDestroy(&pool);
}

/* A row that repeats columns outgrows capacity * n on its own. */
TEST_F(PoolFixture, ElementsGrowForRepeatedColumns)
{
    MINLP_cut_pool *pool = poolCreate(ctx, nullptr, 2, 1); /* 10 slots, 40 elements */
    std::vector<int32_t> cols(50, 1);
    std::vector<double> coefs(50, 1.0);
    const int32_t i = add(pool, cols, coefs, -DBL_MAX, 1.0);
    EXPECT_EQ(poolGetNumElements(pool), 50);
    EXPECT_GE(pool->elemCapacity, 50);
    EXPECT_EQ(poolGetCutStarts(pool)[i + 1], 50);
    poolDestroy(&pool);
}
