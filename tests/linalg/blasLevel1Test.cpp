/* Level-1 routines of the BLAS facade: the three back-ends against each
 * other, and the special values of the own loops. */
#include <limits>

#include "blasTestBackends.h"
#include "context/zlvTimers.h"

using namespace blastest;

namespace {

// Infinity and NaN are fed in on purpose below. NaN compares unequal to itself, so results that
// may hold it are checked with std::isnan instead of EXPECT_EQ.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

/* Element i of a strided vector, walked from the far end for inc < 0. */
double element(const std::vector<double> &v, int n, int inc, int i)
{
    // For a negative increment the walk begins at the highest position used and ends at position
    // 0. With n 9 and inc -3 the start is 24 and element 8 lies at 24 - 24 = 0. The cast makes the
    // product a long before it can grow past int.
    const long start = inc < 0 ? -(long)(n - 1) * inc : 0;
    return v[start + (long)i * inc];
}

struct Level1Case {
    int n, incx, incy;
};

/* Unit strides of several lengths (clean-up loop plus unrolled groups),
 * positive, negative and zero increments, and counts that return at once. */
const Level1Case kLevel1Cases[] = {
    {1, 1, 1},  {7, 1, 1},  {13, 1, 1}, {20, 1, 1}, {13, 2, 3}, {13, -1, 1}, {13, 1, -2},
    {9, -3, -2}, {6, 0, 1}, {6, 1, 0},  {6, 0, 0},  {0, 1, 1},  {-2, 1, 1},  {5, -1, -1},
};

/* Everything one back-end computes for one case. */
struct Level1Results {
    // runLevel1 assigns these scalars and idamax one by one before it returns. They have no
    // initial value, so a field added here needs an assignment there too.
    double asum, nrm2, dot;
    // Each vector is kept whole, including the positions an increment steps over, so a stray write
    // between the strided elements shows up in the comparison.
    std::vector<double> axpy, axpyOne, copy, scal, scal64, swapX, swapY;
    int idamax;
};

// The inputs are const, and each routine that writes gets a fresh copy of x or y. No result
// depends on an earlier call, and every back-end starts from the same numbers.
Level1Results runLevel1(ZLV_context *ctx, const Level1Case &c, const std::vector<double> &x,
                        const std::vector<double> &y)
{
    Level1Results r;
    r.asum = zlvDasum(ctx, c.n, x.data(), c.incx);
    r.nrm2 = zlvDnrm2(ctx, c.n, x.data(), c.incx);
    r.dot = zlvDdot(ctx, c.n, x.data(), c.incx, y.data(), c.incy);
    r.axpy = y;
    zlvDaxpy(ctx, c.n, -0.75, x.data(), c.incx, r.axpy.data(), c.incy);
    r.axpyOne = y;
    zlvDaxpy(ctx, c.n, 1.0, x.data(), c.incx, r.axpyOne.data(), c.incy);
    r.copy = y;
    zlvDcopy(ctx, c.n, x.data(), c.incx, r.copy.data(), c.incy);
    r.scal = x;
    zlvDscal(ctx, c.n, -1.3, r.scal.data(), c.incx);
    r.scal64 = x;
    zlvDscal64(ctx, c.n, 2.5, r.scal64.data(), c.incx);
    r.swapX = x;
    r.swapY = y;
    zlvDswap(ctx, c.n, r.swapX.data(), c.incx, r.swapY.data(), c.incy);
    r.idamax = zlvIdamax(ctx, c.n, x.data(), c.incx);
    return r;
}

// An empty subclass gives these tests a suite name of their own while they keep the set-up of
// Backends.
class BlasLevel1Backends : public Backends {};

TEST_F(BlasLevel1Backends, AllBackEndsAgree)
{
    unsigned seed = 1;
    for (const Level1Case &c : kLevel1Cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " incx=" + std::to_string(c.incx) +
                     " incy=" + std::to_string(c.incy));
        // The seed moves on by two per case, so the first case uses 1 and 2 and the next 3 and 4.
        // The data differ between cases but repeat from run to run.
        const std::vector<double> x = randomVector(span(c.n, c.incx), seed++);
        const std::vector<double> y = randomVector(span(c.n, c.incy), seed++);
        // The terms of a dot product can cancel, so its own size is a poor yardstick for rounding.
        // For terms 1 and -1 the result is 0, while this sum of absolute values is 2.
        double dotScale = 0.0;
        for (int i = 0; i < c.n; i++)
            dotScale += std::fabs(element(x, c.n, c.incx, i) * element(y, c.n, c.incy, i));

        // Back-end 0 serves as the reference, which is why the loop below starts at 1.
        const Level1Results ref = runLevel1(ctx[0], c, x, y);
        for (int b = 1; b < kCount; b++) {
            SCOPED_TRACE(name[b]);
            const Level1Results got = runLevel1(ctx[b], c, x, y);
            // The sum of magnitudes and the norm add up terms that are not negative, so nothing
            // cancels and the reference value itself can set the tolerance.
            EXPECT_TRUE(closeScalars(ref.asum, got.asum, ref.asum));
            EXPECT_TRUE(closeScalars(ref.nrm2, got.nrm2, ref.nrm2));
            EXPECT_TRUE(closeScalars(ref.dot, got.dot, dotScale));
            EXPECT_TRUE(closeVectors(ref.axpy, got.axpy, 1.0));
            EXPECT_TRUE(closeVectors(ref.axpyOne, got.axpyOne, 1.0));
            EXPECT_TRUE(closeVectors(ref.scal, got.scal, 1.0));
            EXPECT_TRUE(closeVectors(ref.scal64, got.scal64, 1.0));
            // Copies and swaps move values without arithmetic, so they must match exactly, as must
            // the index from zlvIdamax.
            EXPECT_EQ(ref.copy, got.copy);
            EXPECT_EQ(ref.swapX, got.swapX);
            EXPECT_EQ(ref.swapY, got.swapY);
            EXPECT_EQ(ref.idamax, got.idamax);
        }
    }
    expectPluginUsed();
}

/* Independent check of the own loops on a case worked by hand. */
TEST_F(BlasLevel1Backends, HandWorkedStridedCase)
{
    const std::vector<double> x = {1, -2, 3, -4, 5, -6};
    for (int b = 0; b < kCount; b++) {
        SCOPED_TRACE(name[b]);
        std::vector<double> y = {10, 20, 30};
        /* incx -2 walks x from its far end: elements 5, 3, 1. */
        zlvDaxpy(ctx[b], 3, 2.0, x.data(), -2, y.data(), 1);
        // The three sums are 10 + 2*5, 20 + 2*3 and 30 + 2*1. Small whole numbers are exact in a
        // double, so no tolerance is needed.
        EXPECT_EQ(y, (std::vector<double>{20, 26, 32}));
        EXPECT_EQ(zlvDdot(ctx[b], 3, x.data(), 2, y.data(), -1), 1 * 32 + 3 * 26 + 5 * 20);
        EXPECT_EQ(zlvDasum(ctx[b], 3, x.data(), 2), 9.0);
        std::vector<double> r(3, 0.0);
        zlvDcopy(ctx[b], 3, x.data(), -1, r.data(), 1);
        // The far end depends on n and not on the length of the vector: with n 3 and increment -1
        // the walk starts at x[2] = 3, not at x[5].
        EXPECT_EQ(r, (std::vector<double>{3, -2, 1}));
    }
}

class BlasLevel1 : public OwnLoops {
protected:
    // Adds a check to every test of this fixture: the own loops must print nothing. It runs before
    // the base class takes the set-up down.
    void TearDown() override
    {
        EXPECT_EQ(out.text, "");
        OwnLoops::TearDown();
    }
};

TEST_F(BlasLevel1, Nrm2SpecialValues)
{
    // n counts the elements used: {3, 99, 4} with n 2 and incx 2 reads 3 and 4 and gives 5. A NaN,
    // or two infinities, must come back as 1e100, while a single infinity gives infinity. The
    // square of 1e300 would exceed the range of a double, so that row fails for a plain sum of
    // squares. An increment of 0 or below gives 0.
    struct Row {
        std::vector<double> x;
        int n, incx;
        double expected;
    } rows[] = {
        {{-2.0}, 1, 1, 2.0},
        {{3.0, 4.0}, 2, 1, 5.0},
        {{kNaN, 1.0}, 2, 1, 1e100},
        {{1.0, kNaN, 2.0}, 3, 1, 1e100},
        {{kInf, 1.0}, 2, 1, kInf},
        {{1.0, -kInf}, 2, 1, kInf},
        {{kInf, kInf}, 2, 1, 1e100},
        {{1e300, 1e300}, 2, 1, std::sqrt(2.0) * 1e300},
        {{3.0, 99.0, 4.0}, 2, 2, 5.0},
        {{0.0, -0.0, 0.0}, 3, 1, 0.0},
        {{3.0, 4.0}, 2, 0, 0.0},
        {{3.0, 4.0}, 2, -1, 0.0},
        {{3.0}, 0, 1, 0.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.expected);
        const double got = zlvDnrm2(ctx, r.n, r.x.data(), r.incx);
        // Infinity minus infinity is NaN, so an infinite result is compared directly. For an
        // expected 0 the tolerance is also 0, which demands an exact zero.
        if (std::isinf(r.expected)) EXPECT_EQ(got, r.expected);
        else EXPECT_NEAR(got, r.expected, 1e-15 * std::fabs(r.expected));
    }
}

TEST_F(BlasLevel1, IdamaxSpecialValues)
{
    // The result counts from 0. An empty vector also gives 0, so a caller cannot tell it from "the
    // first element is largest" without looking at n.
    struct Row {
        std::vector<double> x;
        int n, incx;
        int expected;
    } rows[] = {
        {{7.0}, 1, 1, 0},
        {{7.0}, 0, 1, 0},
        {{1.0, -3.0, 3.0}, 3, 1, 1},                   /* ties keep the first */
        {{5.0, 9.0, 7.0, 9.0, 1.0, 9.0}, 3, 2, 1},     /* element number, not position */
        {{kNaN, 5.0, 9.0}, 3, 1, 0},                   /* a NaN first entry wins */
        {{1.0, kNaN, 2.0}, 3, 1, 2},                   /* a later NaN never does */
        {{1.0, -kInf, kInf}, 3, 1, 1},
        {{1.0, 2.0, 3.0}, 3, 0, 0},
        {{1.0, 2.0, 3.0}, 3, -1, 0},
    };
    for (const Row &r : rows) EXPECT_EQ(zlvIdamax(ctx, r.n, r.x.data(), r.incx), r.expected);
}

TEST_F(BlasLevel1, EdgeCasesOfTheOwnLoops)
{
    std::vector<double> x = {1.0, 2.0, 3.0};
    // Here a negative increment does not mean a walk from the far end, as it does for zlvDaxpy and
    // zlvDdot; the sum is simply 0.
    EXPECT_EQ(zlvDasum(ctx, 3, x.data(), 0), 0.0);
    EXPECT_EQ(zlvDasum(ctx, 3, x.data(), -1), 0.0);

    zlvDscal(ctx, 3, 5.0, x.data(), -1);
    EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 3.0}));

    /* alpha 0 multiplies: a non-finite entry stays non-finite. */
    std::vector<double> s = {1.0, kInf};
    zlvDscal(ctx, 2, 0.0, s.data(), 1);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_TRUE(std::isnan(s[1]));
    std::vector<double> s64 = {kNaN, 2.0};
    zlvDscal64(ctx, 2, 0.0, s64.data(), 1);
    EXPECT_TRUE(std::isnan(s64[0]));

    /* alpha 0 leaves y alone even where x is not finite; a NaN alpha is not 0. */
    std::vector<double> y = {1.0, 2.0};
    const std::vector<double> bad = {kNaN, kInf};
    zlvDaxpy(ctx, 2, 0.0, bad.data(), 1, y.data(), 1);
    EXPECT_EQ(y, (std::vector<double>{1.0, 2.0}));
    zlvDaxpy(ctx, 2, kNaN, x.data(), 1, y.data(), 1);
    EXPECT_TRUE(std::isnan(y[0]) && std::isnan(y[1]));

    /* Increment 0 uses the same element n times. */
    const double one = 1.5;
    std::vector<double> acc = {0.0};
    // Four additions of 2*1.5 land in the same slot, giving 12.
    zlvDaxpy(ctx, 4, 2.0, &one, 0, acc.data(), 0);
    EXPECT_EQ(acc[0], 12.0);
    // This is 1.5*(1 + 2 + 3) = 9, and it relies on x still being unchanged after the zlvDscal
    // call with increment -1.
    EXPECT_EQ(zlvDdot(ctx, 3, &one, 0, x.data(), 1), 9.0);
}

TEST_F(BlasLevel1, ProfilingCountsCallsPastTheQuickReturn)
{
    ctx->debug = 1;
    const std::vector<double> x = {1.0, -3.0, 3.0};
    std::vector<double> y = {0.0, 0.0, 0.0};
    // These five calls have nothing to compute: one element, no elements, alpha 0, increment 0 and
    // an empty copy. Each must return before the counter moves.
    zlvIdamax(ctx, 1, x.data(), 1);
    zlvIdamax(ctx, 0, x.data(), 1);
    zlvDaxpy(ctx, 3, 0.0, x.data(), 1, y.data(), 1);
    zlvDnrm2(ctx, 3, x.data(), 0);
    zlvDcopy(ctx, 0, x.data(), 1, y.data(), 1);
    EXPECT_EQ(ctx->numBlasCalls, 0);

    zlvIdamax(ctx, 3, x.data(), 1);
    zlvDaxpy(ctx, 3, 1.0, x.data(), 1, y.data(), 1);
    zlvDnrm2(ctx, 3, x.data(), 1);
    zlvDscal64(ctx, 3, 2.0, y.data(), 1);
    EXPECT_EQ(ctx->numBlasCalls, 4);
    // Three elements may take too little time for the clock to register, so the total is just
    // required not to be negative.
    EXPECT_GE(ctx->timers->wallTotal[8], 0.0f);

    ctx->debug = 0;
    // With debug back at 0 a call that does real work leaves the counter at 4.
    zlvDnrm2(ctx, 3, x.data(), 1);
    EXPECT_EQ(ctx->numBlasCalls, 4);
}

} // namespace
