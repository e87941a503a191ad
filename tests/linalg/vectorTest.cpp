/* Strided copies and fills, closeness tests, rounding and the random generator. */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "api/zlvContextLife.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVector.h"

namespace {

// Each test gets its own context, so the debug flag and the call counter set in one do not reach
// the next.
class Vectors : public ::testing::Test {
protected:
    void SetUp() override { ctx = ZLV_new(); ASSERT_NE(ctx, nullptr); }
    void TearDown() override { ZLV_free(&ctx); }
    ZLV_context *ctx = nullptr;
};

} // namespace

TEST(RandomUniform, SequenceFromZero)
{
    int32_t state = 0;
    // Each draw replaces the state by (state * 31415821 + 1) mod 10^8 and returns it divided by
    // 10^8. From 0 the state becomes 1, giving 1e-8, then 31415822, giving 0.31415822.
    const double expected[] = {1e-8, 0.31415822, 0.40519863, 0.62952524, 0.25482205};
    for (double e : expected) EXPECT_DOUBLE_EQ(randomUniform(&state), e);
    EXPECT_EQ(state, 25482205);

    /* The same recurrence computed in 64 bits, over a long run and from the
     * largest seed a loader can store. */
    for (int64_t seed : {int64_t{12345}, int64_t{99999999}, int64_t{2147483647}}) {
        int32_t s = static_cast<int32_t>(seed);
        // The reference cannot overflow: even the largest seed gives a product near 6.7e16, well
        // inside 64 bits, and after one step the state is below 10^8. The same product does not
        // fit in 32 bits.
        int64_t ref = seed;
        for (int k = 0; k < 2000; k++) {
            ref = (ref * 31415821 + 1) % 100000000;
            const double r = randomUniform(&s);
            ASSERT_EQ(s, ref);
            ASSERT_GE(r, 0.0);
            ASSERT_LT(r, 1.0);
        }
    }
}

TEST(Closeness, RelativeAndMixed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A result of 2 means the difference is within tolerance of both magnitudes, 1 of the larger
    // only, 0 of neither. For 100 and 101 with t = 0.00995 the difference 1 exceeds 0.995 but not
    // 1.00495, hence 1. The mixed test also accepts tiny absolute differences, so 0 and 1e-300
    // pass it but fail the relative one.
    struct Case { double a, b, t; int rel, mixed; };
    const Case cases[] = {
        {1.0, 1.0 + 1e-16, 0.0, 2, 2},     /* tolerance raised to 2^-52 */
        {0.0, 1e-300, 1e-10, 0, 2},
        {0.0, 0.0, 0.5, 2, 2},             /* b = 0, t < 1: exact test for a = 0 */
        {1e-200, 0.0, 0.5, 0, 2},
        {0.0, 1e-17, 0.0, 0, 2},
        {100.0, 101.0, 0.01, 2, 2},        /* 1 <= 1.00 and 1 <= 1.01 */
        {100.0, 101.0, 0.00995, 1, 1},     /* only against the larger */
        {1.0, 1.5, 0.4, 1, 1},
        {1.0, 2.0, nan, 0, 0},             /* NaN tolerance counts as 2^-52 */
        {1.0, 1.0, nan, 2, 2},
        {nan, 1.0, 0.5, 0, 0},             /* comparisons with NaN fail */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(closeRelative(c.a, c.b, c.t), c.rel) << c.a << " " << c.b << " " << c.t;
        EXPECT_EQ(closeMixed(c.a, c.b, c.t), c.mixed) << c.a << " " << c.b << " " << c.t;
    }
}

TEST(Rounding, NearIntegerAndRoundToInt)
{
    int32_t out = -1;
    // The floor 2 is 0.95 away and fails the tolerance 0.1; the ceiling 3 is 0.05 away and is
    // stored.
    EXPECT_EQ(isNearInteger(&out, 0.1, 2.95), 1);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(isNearInteger(&out, 0.5, 2.5), 1);
    EXPECT_EQ(out, 2);                       /* floor is tried first */
    EXPECT_EQ(isNearInteger(&out, 0.01, -3.005), 1);
    EXPECT_EQ(out, -3);
    // The marker 77 shows that a failed test, NaN included, leaves the output alone.
    out = 77;
    EXPECT_EQ(isNearInteger(&out, 0.1, 2.5), 0);
    EXPECT_EQ(out, 77);
    EXPECT_EQ(isNearInteger(&out, 0.1, std::nan("")), 0);
    EXPECT_EQ(out, 77);

    // Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(roundToInt(2.5), 2);
    EXPECT_EQ(roundToInt(3.5), 4);
    EXPECT_EQ(roundToInt(-2.5), -2);
    EXPECT_EQ(roundToInt(2.6), 3);
    // roundToInt obeys the current rounding mode. That mode outlives the test, so it is saved and
    // put back for whatever runs next on this thread.
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(roundToInt(2.1), 3);
    std::fesetround(saved);
    /* Beyond the 32-bit range the result saturates instead of wrapping. */
    EXPECT_EQ(roundToInt(1e12), INT32_MAX);
    EXPECT_EQ(roundToInt(-1e12), INT32_MIN);
}

TEST_F(Vectors, CopiesFollowTheReferenceStrides)
{
    const int32_t x[3] = {1, 2, 3};
    int32_t y[3] = {0, 0, 0};
    // A negative increment starts at the far end, at index (1 - n) * inc. For y that is (1 - 3) *
    // -1 = 2, so x[0] lands in y[2] and the order is reversed.
    copyIntVector(ctx, 3, x, 1, y, -1);
    EXPECT_EQ(std::vector<int32_t>(y, y + 3), (std::vector<int32_t>{3, 2, 1}));

    int32_t z[3] = {0, 0, 0};
    copyIntVector64(ctx, 3, x, 0, z, 1);          /* increment 0 reads x[0] three times */
    EXPECT_EQ(std::vector<int32_t>(z, z + 3), (std::vector<int32_t>{1, 1, 1}));

    const int64_t lx[6] = {1, 2, 3, 4, 5, 6};
    int64_t ly[3] = {0, 0, 0};
    copyLongVector(ctx, 3, lx, -2, ly, 1);         /* from the far end: 5, 3, 1 */
    EXPECT_EQ(std::vector<int64_t>(ly, ly + 3), (std::vector<int64_t>{5, 3, 1}));

    int a = 0, b = 0, c = 0;
    void *px[3] = {&a, &b, &c};
    void *py[3] = {nullptr, nullptr, nullptr};
    copyPtrVector(ctx, 3, px, 1, py, 1);
    EXPECT_EQ(py[0], &a);
    EXPECT_EQ(py[2], &c);

    const double dx[4] = {1.5, 2.5, 3.5, 4.5};
    double dy[4] = {0, 0, 0, 0};
    // The count is of entries copied, not of array length: two entries at stride 2 read dx[0] and
    // dx[2], and dy[2] stays untouched.
    copyDoubleVector64(ctx, 2, dx, 2, dy, 1);
    EXPECT_EQ(dy[0], 1.5);
    EXPECT_EQ(dy[1], 3.5);
    EXPECT_EQ(dy[2], 0.0);
}

TEST_F(Vectors, FillsWriteOnlyPositiveStrides)
{
    // The nines mark entries no fill has written. Unlike the copies, fills with stride 0 or -1 do
    // nothing. Stride 2 with three entries writes indices 0, 2 and 4, the last one in the array.
    double d[5] = {9, 9, 9, 9, 9};
    fillDoubleVector(ctx, 3, 1.25, d, -1);
    EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{9, 9, 9, 9, 9}));
    fillDoubleVector(ctx, 3, 1.25, d, 0);
    EXPECT_EQ(d[0], 9.0);
    fillDoubleVector(ctx, 3, 1.25, d, 2);
    EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{1.25, 9, 1.25, 9, 1.25}));
    fillDoubleVector64(ctx, 4, -0.0, d, 1);
    // Negative zero compares equal to 0, so this checks the magnitude and the untouched last
    // entry, not the sign.
    EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{0, 0, 0, 0, 1.25}));

    int32_t iv[4] = {7, 7, 7, 7};
    fillIntVector(ctx, 2, 5, iv, 3);
    EXPECT_EQ(std::vector<int32_t>(iv, iv + 4), (std::vector<int32_t>{5, 7, 7, 5}));
    zeroIntVector(ctx, 3, iv);
    EXPECT_EQ(std::vector<int32_t>(iv, iv + 4), (std::vector<int32_t>{0, 0, 0, 5}));

    int64_t lv[3] = {4, 4, 4};
    fillLongVector64(ctx, 3, -8, lv, 1);
    EXPECT_EQ(std::vector<int64_t>(lv, lv + 3), (std::vector<int64_t>{-8, -8, -8}));
    zeroLongVector64(ctx, 2, lv);
    EXPECT_EQ(std::vector<int64_t>(lv, lv + 3), (std::vector<int64_t>{0, 0, -8}));
}

TEST_F(Vectors, DebugCountsEveryCallWithWork)
{
    int32_t ix[2] = {1, 2}, iy[2];
    int64_t lx[2] = {1, 2}, ly[2];
    double dx[2] = {1, 2}, dy[2];

    ctx->numBlasCalls = 0;
    copyIntVector(ctx, 2, ix, 1, iy, 1);
    EXPECT_EQ(ctx->numBlasCalls, 0);          /* debug off: not counted */

    ctx->debug = 1;
    copyIntVector(ctx, 0, ix, 1, iy, 1);      /* n = 0: no work, not counted */
    fillDoubleVector(ctx, 0, 1.0, dy, 1);
    EXPECT_EQ(ctx->numBlasCalls, 0);

    copyIntVector(ctx, 2, ix, 1, iy, 1);
    copyIntVector64(ctx, 2, ix, 1, iy, 1);
    copyLongVector(ctx, 2, lx, 1, ly, 1);
    fillDoubleVector(ctx, 2, 0.0, dy, 1);      /* zero fills count too */
    fillDoubleVector64(ctx, 2, 3.0, dy, 1);
    fillIntVector(ctx, 2, 0, iy, 1);
    fillLongVector64(ctx, 2, 1, ly, 1);
    zeroIntVector(ctx, 2, iy);
    zeroLongVector64(ctx, 2, ly);
    copyDoubleVector64(ctx, 2, dx, 1, dy, 1);
    // Ten calls with work, ten counts: a wrapper that passed its work to another counting one
    // would push the total higher.
    EXPECT_EQ(ctx->numBlasCalls, 10);
}

TEST_F(Vectors, DoubleCopyThroughTheLinkedBlasCountsOnce)
{
    ctx->blasoption = 1;
    loadBlasLibrary(ctx, &ctx->blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);
    ASSERT_NE(ctx->blasLoaded, 0);
    ctx->debug = 1;
    // The counter is zeroed after loading, so only the copy below can add to it.
    ctx->numBlasCalls = 0;
    const double x[3] = {1, 2, 3};
    double y[3] = {0, 0, 0};
    // The stride -1 reads x from its last entry, so the reversal must also hold when the linked
    // library does the copy.
    copyDoubleVector64(ctx, 3, x, -1, y, 1);
    EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(ctx->numBlasCalls, 1);
}
