/* linStoreTest.cpp -- the linear-constraint store: descriptors and their
 * growth, the counts of the descriptor list, row offsets, evaluation, the
 * dump. */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "linalg/zlvStructure.h"
#include "minlp/minlpLinStore.h"
#include "testSupport.h"

namespace {

// Checks the linear-constraint store through its own accessors and, for row numbers and capacity,
// its raw fields. Each test gets a fresh store for 10 variables, built on a capturing context,
// then appends or replaces rows and compares the stored arrays, counts, activities or printed text
// with values worked out by hand. Row numbers passed in are relative to the batch, and the store
// turns them into its own numbering. Descriptors are a separate layer that points into the row and
// element arrays by index.
struct StoreFixture : ::testing::Test {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    MINLP_linear_store *store = nullptr;
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        store = LINCONScreate(10, 3, ctx);
    }
    void TearDown() override
    {
        // The store keeps a pointer to ctx, so it is released while the context still exists.
        LINCONSfree(store);
        ZLV_free(&ctx);
    }
};

} // namespace

/* The root derivation's order: descriptor, one row, hash. The descriptor
 * array grows at the 100th and 200th; the list runs newest first. */
TEST_F(StoreFixture, DescriptorGrowthAndList)
{
    for (int32_t i = 0; i < 250; ++i) {
        // Growth comes when the array becomes full, not when it is exceeded: index 99 is the 100th
        // descriptor, so capacity reads 100 before the call and 200 after it.
        if (i == 99) {
            EXPECT_EQ(store->descCapacity, 100);
        }
        const int32_t cols[] = {i % 10, (i + 3) % 10};
        const double vals[] = {1.0, static_cast<double>(i + 1)};
        const int32_t rows[] = {0, 0};
        const double lo = -DBL_MAX, up = i;
        // The descriptor comes before its row because it refers to the next free positions: for i
        // = 4 that is row 4 and element 8, the counts before this row's two elements are appended.
        const int32_t d = LINCONSnewDescriptor(store, 2, 2);
        EXPECT_EQ(d, i);
        if (i == 99) {
            EXPECT_EQ(store->descCapacity, 200);
        }
        if (i == 199) {
            EXPECT_EQ(store->descCapacity, 300);
        }
        LINCONSaddRows(1, &lo, &up, 2, rows, cols, vals, store);
        LINCONSsetRowHash(store, d, 2, cols, vals);
    }
    EXPECT_EQ(LINCONSgetNumDescriptors(store), 250);
    int32_t visited = 0, expected = 249;
    // Links are descriptor indices rather than pointers, so they stay valid when the array grows;
    // a negative index ends the list.
    for (MINLP_row_descriptor *d = LINCONSgetFirstRow(store); d != nullptr;
         d = LINCONSrowGetNext(d) >= 0 ? LINCONSgetRow(store, LINCONSrowGetNext(d)) : nullptr) {
        // Stopping at the first mismatch also keeps a circular list from looping forever.
        ASSERT_EQ(LINCONSrowGetOwnIndex(d), expected--);
        const int32_t i = LINCONSrowGetOwnIndex(d);
        EXPECT_EQ(LINCONSrowGetIndex(d), i);
        EXPECT_EQ(LINCONSrowGetColStart(d), 2 * i);
        EXPECT_EQ(store->elemRow[LINCONSrowGetElemRowStart(d)], i);
        EXPECT_EQ(LINCONSgetDescriptors(store) + i, d);
        EXPECT_EQ(LINCONSgetColIndices(store)[LINCONSrowGetColStart(d) + 1], (i + 3) % 10);
        EXPECT_EQ(LINCONSgetCoefs(store)[LINCONSrowGetCoefStart(d) + 1], i + 1.0);
        EXPECT_EQ(LINCONSgetUpperBounds(store)[LINCONSrowGetIndex(d)], i);
        const int32_t cols[] = {i % 10, (i + 3) % 10};
        const double vals[] = {1.0, static_cast<double>(i + 1)};
        EXPECT_EQ(LINCONSrowGetHashKey(d), hashCut(ctx, 2, cols, vals));
        ++visited;
    }
    // Catches a list that ends too early, which the checks inside the loop would miss.
    EXPECT_EQ(visited, 250);
    EXPECT_EQ(LINCONSgetNumListed(store), 250);
    EXPECT_EQ(LINCONSgetNumRemoved(store), 0);
    EXPECT_EQ(LINCONSgetContext(store), ctx);
    EXPECT_EQ(LINCONSgetNumCons(store), 3);
}

/* Taking a descriptor out of the list moves it from the listed to the
 * removed count and counts the removal; putting it back keeps the removal
 * counted. Descriptors are numbered after all of them, listed or not. */
TEST_F(StoreFixture, CountsOfTheDescriptorList)
{
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(LINCONSnewDescriptor(store, 2, 0), i);
    auto counts = [&] {
        return std::vector<int32_t>{LINCONSgetNumListed(store), LINCONSgetNumRemoved(store),
                                    LINCONSgetNumRemovals(store), LINCONSgetNumDescriptors(store)};
    };
    EXPECT_EQ(counts(), (std::vector<int32_t>{3, 0, 0, 3}));
    // The three counters are independent, so whoever unlinks a descriptor must update each of
    // them.
    LINCONSdecNumListed(store);
    LINCONSincNumRemoved(store);
    LINCONSincNumRemovals(store);
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 1, 1, 3}));
    LINCONSdecNumRemoved(store);
    LINCONSincNumListed(store);
    EXPECT_EQ(counts(), (std::vector<int32_t>{3, 0, 1, 3}));
    LINCONSsetNumListed(store, 1);
    LINCONSsetNumRemoved(store, 2);
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 2, 1, 3}));
    // The new index follows the total of 3, not the listed count, which was just set to 1 and now
    // rises to 2.
    EXPECT_EQ(LINCONSnewDescriptor(store, 2, 0), 3);
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 1, 4}));
}

TEST_F(StoreFixture, RowOffsets)
{
    std::vector<double> lo(5, 0.0), up(5, 1.0);
    LINCONSaddRows(5, lo.data(), up.data(), 0, nullptr, nullptr, nullptr, store);
    const double l = -DBL_MAX, u = 3.0;
    // Both elements name row 0 of this batch; with five rows already stored they end up in row 5.
    const int32_t rows[] = {0, 0}, cols[] = {4, 7};
    const double vals[] = {2.0, 1.0};
    LINCONSaddRows(1, &l, &u, 2, rows, cols, vals, store);
    EXPECT_EQ(LINCONSgetNumRows(store), 6);
    EXPECT_EQ(store->elemRow[0], 5);
    EXPECT_EQ(store->elemRow[1], 5);

    /* Activities: the five empty rows are 0. */
    std::vector<double> x(10, 1.0), act(6, -1.0);
    // The last row gives 2 * 2 + 1 * 1 = 5. The -1 prefill of act shows that empty rows are
    // written as 0 too.
    x[4] = 2.0;
    LINCONSevaluate(store, x.data(), act.data());
    EXPECT_EQ(act, (std::vector<double>{0, 0, 0, 0, 0, 5.0}));

    const double slo[] = {1, 2}, sup[] = {3, 4};
    const int32_t srows[] = {10, 10, 11}, scols[] = {0, 1, 2};
    const double svals[] = {1, 1, 1};
    // Replaces the contents instead of appending, so 2 rows remain rather than 8. The base 10 is
    // subtracted from the given row numbers: 10, 10, 11 become 0, 0, 1.
    LINCONSsetRows(2, 10, slo, sup, 3, srows, scols, svals, store);
    EXPECT_EQ(LINCONSgetNumRows(store), 2);
    EXPECT_EQ(LINCONSgetNumNonzeros(store), 3);
    EXPECT_EQ(std::vector<int32_t>(store->elemRow, store->elemRow + 3), (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(StoreFixture, DumpFormats)
{
    // A bound of magnitude 1e20 counts as infinite and its side is left out of the printed line.
    const double lo[] = {-1e20, 1.0, 2.0}, up[] = {5.0, 1e20, 3.0};
    const int32_t rows[] = {0, 2}, cols[] = {1, 9};
    const double vals[] = {1.5, -2.0};
    LINCONSaddRows(3, lo, up, 2, rows, cols, vals, store);
    TempDir dir;
    FILE *f = fopen(dir.file("dump.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    LINCONSdump(f, store, "root store");
    // Closing flushes the buffered text, which must be on disk before the file is read back.
    fclose(f);
    const std::string expected =
        "--- BEGIN DUMP of MINLP linear constraints -----------\n"
        "root store\n"
        "  Number of variables   = 10\n"
        "  Number of constraints = 3\n"
        "                              c[0] <=   5.0000000000000000e+00\n"
        "    1.0000000000000000e+00 <= c[1]\n"
        "    2.0000000000000000e+00 <= c[2] <=   3.0000000000000000e+00\n"
        "  Number of nonzeroes = 2\n"
        "  jac[   0,   1] =   1.5000000000000000e+00\n"
        "  jac[   2,   9] =  -2.0000000000000000e+00\n"
        "---   END DUMP of MINLP linear constraints -----------\n";
    EXPECT_EQ(readFile(dir.file("dump.txt")), expected);
}
