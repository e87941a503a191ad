/* Quicksorts (exact swap behaviour), counting sorts and coordinate-matrix sorts. */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "api/zlvContextLife.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvSort.h"
#include "testSupport.h"

using I32 = std::vector<int32_t>;
using I64 = std::vector<int64_t>;

/* Arrangements traced by hand through the partition steps. */
TEST(Quicksort, CarriedArrayFollowsTheExactSwaps)
{
    {
        std::vector<double> keys = {3, 1, 3, 2, 3};
        I32 carried = {0, 1, 2, 3, 4};
        // With pivot value 3 the first pass swaps positions 0 and 4, then 2 and 3, leaving keys 3
        // 1 2 3 3 and carried 4 1 3 2 0. The left part 0..2 sorts to 1 2 3 with carried 1 3 4; the
        // right pair of equal 3s is swapped once more, giving 0 2.
        quickSortDoubleInt(keys.data(), carried.data(), 0, 4);
        EXPECT_EQ(keys, (std::vector<double>{1, 2, 3, 3, 3}));
        EXPECT_EQ(carried, (I32{1, 3, 4, 0, 2}));
    }
    {
        I32 keys = {3, 1, 3, 2, 3};
        I32 carried = {0, 1, 2, 3, 4};
        quickSortIntInt(keys.data(), carried.data(), 0, 4);
        EXPECT_EQ(keys, (I32{1, 2, 3, 3, 3}));
        EXPECT_EQ(carried, (I32{1, 3, 4, 0, 2}));
    }
    /* Equal keys are swapped pairwise from both ends: not stable. */
    {
        std::vector<double> keys = {5, 5, 5, 5};
        I32 carried = {0, 1, 2, 3};
        // The scans stop on keys equal to the pivot, so the first pass swaps 0 with 3 and 1 with 2
        // (carried 3 2 1 0); each half then swaps its own pair, ending at 2 3 0 1.
        quickSortDoubleInt(keys.data(), carried.data(), 0, 3);
        EXPECT_EQ(carried, (I32{2, 3, 0, 1}));
        I32 ikeys = {5, 5, 5, 5};
        I32 icarried = {0, 1, 2, 3};
        quickSortIntInt(ikeys.data(), icarried.data(), 0, 3);
        EXPECT_EQ(icarried, (I32{2, 3, 0, 1}));
    }
}

TEST(Quicksort, PartitionStepAndRanges)
{
    I32 keys = {3, 1, 3, 2, 3};
    // The returned 2 is the last position of the left part: 0..2 hold nothing above the pivot
    // value 3 and 3..4 nothing below it. Neither part is sorted yet, and copies of the pivot value
    // may land in both.
    EXPECT_EQ(partitionInt(keys.data(), 0, 4), 2);
    EXPECT_EQ(keys, (I32{3, 1, 2, 3, 3}));

    std::vector<double> dkeys = {3, 1, 3, 2, 3};
    I32 carried = {0, 1, 2, 3, 4};
    EXPECT_EQ(partitionDoubleInt(dkeys.data(), carried.data(), 0, 4), 2);
    EXPECT_EQ(carried, (I32{4, 1, 3, 2, 0}));

    /* lo >= hi changes nothing; a sub-range leaves the rest alone. */
    I32 k2 = {9, 4, 1, 7};
    quickSortInt(k2.data(), 2, 2);
    quickSortInt(k2.data(), 3, 1);
    EXPECT_EQ(k2, (I32{9, 4, 1, 7}));
    quickSortInt(k2.data(), 1, 2);
    EXPECT_EQ(k2, (I32{9, 1, 4, 7}));
}

TEST(Quicksort, SortsRandomArraysLikeStdSort)
{
    std::mt19937 rng(3);
    for (int n : {2, 10, 1000}) {
        std::vector<double> d(n);
        I32 ints(n);
        std::uniform_int_distribution<int> u(-20, 20);
        // Halves of small integers are exact in a double, so both arrays have the same order and
        // can be compared with ==. Only 41 values are possible, which forces many duplicates at n
        // = 1000.
        for (int i = 0; i < n; i++) ints[i] = u(rng), d[i] = ints[i] * 0.5;
        std::vector<double> dSorted = d;
        I32 iSorted = ints;
        std::sort(dSorted.begin(), dSorted.end());
        std::sort(iSorted.begin(), iSorted.end());

        /* The carried array is a permutation that still matches the keys. */
        I32 carried(n);
        for (int i = 0; i < n; i++) carried[i] = i;
        std::vector<double> d2 = d;
        quickSortDoubleInt(d2.data(), carried.data(), 0, n - 1);
        EXPECT_EQ(d2, dSorted);
        // Equal keys leave several valid permutations, so the test looks each key up through
        // carried instead of expecting one fixed order. It needs d still unsorted, hence its place
        // before the in-place sort of d.
        for (int i = 0; i < n; i++) EXPECT_EQ(d[carried[i]], d2[i]);

        quickSortDouble(d.data(), 0, n - 1);
        quickSortInt(ints.data(), 0, n - 1);
        EXPECT_EQ(d, dSorted);
        EXPECT_EQ(ints, iSorted);
    }
}

TEST(CountingSort, FixtureAndEmptyInput)
{
    I32 keys = {2, 0, 2, 1}, sorted(4), perm(4), buckets(3);
    // Key counts 1, 1, 2 become the bucket starts 0, 1, 2, which are still there on return.
    // perm[t] is the input position of output t: the two 2s came from positions 0 and 2, in that
    // order.
    countingSortInt(keys.data(), sorted.data(), perm.data(), buckets.data(), 3, 4);
    EXPECT_EQ(sorted, (I32{0, 1, 2, 2}));
    EXPECT_EQ(perm, (I32{1, 3, 0, 2}));
    EXPECT_EQ(buckets, (I32{0, 1, 2}));

    /* One-based keys 1..3, in both widths. */
    I32 k1 = {3, 1, 3, 2, 1}, s1(5), p1(5), b1(3);
    // The sorted keys stay one-based while the permutation and bucket starts are zero-based: two
    // 1s and one 2 put the bucket of key 3 at position 3.
    countingSortIntOneBased(nullptr, k1.data(), s1.data(), p1.data(), b1.data(), 3, 5);
    EXPECT_EQ(s1, (I32{1, 1, 2, 3, 3}));
    EXPECT_EQ(p1, (I32{1, 4, 3, 0, 2}));
    EXPECT_EQ(b1, (I32{0, 2, 3}));
    I64 k2 = {3, 1, 3, 2, 1}, s2(5), p2(5), b2(3);
    countingSortLong(nullptr, k2.data(), s2.data(), p2.data(), b2.data(), 3, 5);
    EXPECT_EQ(s2, (I64{1, 1, 2, 3, 3}));
    EXPECT_EQ(p2, (I64{1, 4, 3, 0, 2}));
    EXPECT_EQ(b2, (I64{0, 2, 3}));

    /* Count 0: buckets cleared, nothing else written. */
    I32 none, s0 = {-7}, p0 = {-7}, b0 = {5, 5};
    countingSortInt(none.data(), s0.data(), p0.data(), b0.data(), 2, 0);
    EXPECT_EQ(b0, (I32{0, 0}));
    EXPECT_EQ(s0[0], -7);
    EXPECT_EQ(p0[0], -7);
}

TEST(CountingSort, StableOnRandomKeysWithAndWithoutPermutation)
{
    std::mt19937 rng(11);
    const int n = 500, values = 7;
    I32 keys(n);
    std::uniform_int_distribution<int> u(0, values - 1);
    for (int &k : keys) k = u(rng);

    I32 sorted(n);
    I64 perm(n), buckets(values);
    countingSortIntLong(keys.data(), sorted.data(), perm.data(), buckets.data(), values, n);
    for (int t = 0; t < n; t++) {
        EXPECT_EQ(keys[perm[t]], sorted[t]);
        if (t == 0) continue;
        EXPECT_LE(sorted[t - 1], sorted[t]);
        if (sorted[t] == sorted[t - 1]) {
            // Among equal keys the input positions must rise strictly, which is what stability
            // means here and also rules out a position listed twice.
            EXPECT_LT(perm[t - 1], perm[t]) << "not stable at " << t;
        }
    }
    for (int v = 0; v < values; v++)
        EXPECT_EQ(buckets[v], std::count_if(keys.begin(), keys.end(), [v](int k) { return k < v; }));

    I32 sortedNoPerm(n);
    I64 buckets2(values);
    // A null permutation is allowed; the sorted keys and the bucket starts must come out the same
    // without it.
    countingSortIntLong(keys.data(), sortedNoPerm.data(), nullptr, buckets2.data(), values, n);
    EXPECT_EQ(sortedNoPerm, sorted);
    EXPECT_EQ(buckets2, buckets);
}

namespace {

// Gives each test its own context, created with the address of out. TearDown frees the context
// before the members are destroyed, so out outlives it.
class TripletSort : public ::testing::Test {
protected:
    void SetUp() override { ctx = newCapturingContext(&out); }
    void TearDown() override { ZLV_free(&ctx); }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
};

} // namespace

TEST_F(TripletSort, ByRowKeepsInputOrderOfEqualEntries)
{
    I32 rows = {1, 0, 1, 0}, cols = {0, 2, 0, 1};
    std::vector<double> vals = {10, 20, 30, 40};
    I64 newPos(4, -1);
    int64_t nnz = 4;
    // The 0 after ctx keeps repeated positions apart. newPos runs the opposite way to the counting
    // sorts' permutation: newPos[i] is where input i went, so input 3, at (0, 1), moves to the
    // front.
    sortTripletsByRow(ctx, 0, 2, 3, &nnz, rows.data(), cols.data(), vals.data(), newPos.data());
    EXPECT_EQ(nnz, 4);
    EXPECT_EQ(rows, (I32{0, 0, 1, 1}));
    EXPECT_EQ(cols, (I32{1, 2, 0, 0}));
    EXPECT_EQ(vals, (std::vector<double>{40, 20, 10, 30}));
    EXPECT_EQ(newPos, (I64{2, 1, 3, 0}));
}

TEST_F(TripletSort, ByColumnAndMerging)
{
    I32 rows = {1, 0, 1, 0}, cols = {0, 2, 0, 1};
    std::vector<double> vals = {10, 20, 30, 40};
    I64 newPos(4, -1);
    int64_t nnz = 4;
    // With merging on, the two entries at (1, 0) become 10 + 30 = 40 and nnz drops from 4 to 3.
    // newPos still refers to the sorted order before merging, which is why it holds a 3 although
    // only positions 0..2 remain.
    sortTripletsByColumn(ctx, 1, 2, 3, &nnz, rows.data(), cols.data(), vals.data(), newPos.data());
    EXPECT_EQ(newPos, (I64{0, 3, 1, 2}));
    ASSERT_EQ(nnz, 3);
    EXPECT_EQ(I32(rows.begin(), rows.begin() + 3), (I32{1, 0, 0}));
    EXPECT_EQ(I32(cols.begin(), cols.begin() + 3), (I32{0, 1, 2}));
    EXPECT_EQ(std::vector<double>(vals.begin(), vals.begin() + 3), (std::vector<double>{40, 40, 20}));

    /* Without values there is nothing to merge: only the pattern is sorted. */
    I32 r2 = {1, 0, 1}, c2 = {0, 0, 0};
    I64 p2(3);
    int64_t nnz2 = 3;
    sortTripletsByRow(ctx, 1, 2, 1, &nnz2, r2.data(), c2.data(), nullptr, p2.data());
    EXPECT_EQ(nnz2, 3);
    EXPECT_EQ(r2, (I32{0, 1, 1}));
    EXPECT_EQ(p2, (I64{1, 0, 2}));

    /* A single entry: nothing is written. */
    I32 r1 = {0}, c1 = {0};
    I64 p1 = {-5};
    int64_t one = 1;
    sortTripletsByRow(ctx, 1, 1, 1, &one, r1.data(), c1.data(), nullptr, p1.data());
    EXPECT_EQ(p1[0], -5);
}

TEST_F(TripletSort, OutOfMemoryLeavesTheTripletsUnchanged)
{
    I32 rows = {1, 0, 1, 0}, cols = {0, 2, 0, 1};
    std::vector<double> vals = {10, 20, 30, 40};
    for (int after : {0, 2, 4}) {
        SCOPED_TRACE(after);
        I64 newPos(4, -1);
        int64_t nnz = 4;
        I32 r = rows, c = cols;
        std::vector<double> v = vals;
        // The failure is armed just before the guarded call and reset with -1 right after, so it
        // stays confined to the sort. zlvGuard must then return the out-of-memory code in place of
        // the lambda's 0, with nnz and all three arrays as they were.
        zlvTestFailAllocationAfter(after);
        int rc = zlvGuard(ctx, [&] {
            sortTripletsByRow(ctx, 1, 2, 3, &nnz, r.data(), c.data(), v.data(), newPos.data());
            return 0;
        });
        zlvTestFailAllocationAfter(-1);
        EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
        EXPECT_EQ(r, rows);
        EXPECT_EQ(c, cols);
        EXPECT_EQ(v, vals);
        EXPECT_EQ(nnz, 4);
    }
}
