/* LINPACK-style kernels against LAPACK on random, singular and edge-case matrices. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "api/zlvContextLife.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvLinpack.h"

extern "C" {
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
// A character argument's length follows the declared parameters by value, so the calls below pass
// a final 1 for trans and uplo.
void dgetrs_(const char *trans, const int *n, const int *nrhs, const double *a, const int *lda,
             const int *ipiv, double *b, const int *ldb, int *info, size_t transLen);
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info, size_t uploLen);
}

namespace {

/* A row-major n x n matrix with leading dimension lda > n, so that a kernel
 * that confuses n and lda shows up. */
struct RowMajor {
    int n, lda;
    std::vector<double> a;
    // The whole array starts at -99.0 and the fills below write only columns j < n, so the padding
    // keeps that mark. With n = 5, lda is 8 and columns 5 to 7 of a row must still read -99.0
    // after a kernel ran.
    RowMajor(int n_, int pad = 3) : n(n_), lda(n_ + pad), a(static_cast<size_t>(n_) * (n_ + pad), -99.0) {}
    double &operator()(int i, int j) { return a[static_cast<size_t>(i) * lda + j]; }
    /* Column-major copy for LAPACK. */
    std::vector<double> colMajor()
    {
        // The copy is packed without padding, so LAPACK gets n as its leading dimension.
        std::vector<double> c(static_cast<size_t>(n) * n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) c[static_cast<size_t>(j) * n + i] = (*this)(i, j);
        return c;
    }
};

// The generator is taken by reference and advances, so successive calls give different matrices,
// and an added draw changes the data of everything after it.
RowMajor randomMatrix(int n, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    RowMajor m(n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) m(i, j) = u(rng);
    return m;
}

/* Runs each test under the internal loops and under the linked BLAS, which
 * must give the same factors. */
class Linpack : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ctx = ZLV_new();
        ASSERT_NE(ctx, nullptr);
        // The option must be stored before the load, which takes its address along with the places
        // for the loaded flag and the table.
        ctx->blasoption = GetParam();
        loadBlasLibrary(ctx, &ctx->blasoption, ctx->blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);
    }
    void TearDown() override { ZLV_free(&ctx); }
    ZLV_context *ctx = nullptr;
};

} // namespace

TEST_P(Linpack, DgefaAndDgeslAgreeWithLapackOnRandomMatrices)
{
    std::mt19937 rng(20240611);
    for (int n : {1, 2, 5, 17}) {
        SCOPED_TRACE(n);
        RowMajor m = randomMatrix(n, rng);
        std::vector<double> lu = m.colMajor();
        std::vector<int> ipiv(n);
        int info = -1;
        dgetrf_(&n, &n, lu.data(), &n, ipiv.data(), &info);
        ASSERT_EQ(info, 0);

        // The kernel factors in place; m stays intact because the residual check further down
        // needs the original matrix.
        RowMajor f = m;
        std::vector<int32_t> ipvt(n, -1);
        // Starting from -1 shows up a kernel that returns without setting info, since success is
        // 0.
        int32_t finfo = -1;
        zlvDgefa(ctx, f.a.data(), f.lda, n, ipvt.data(), &finfo);
        EXPECT_EQ(finfo, 0);
        // Both pivot vectors count rows from 1 and can be compared directly.
        for (int k = 0; k < n; k++) EXPECT_EQ(ipvt[k], ipiv[k]) << "pivot " << k;
        /* U agrees as it stands. Below the diagonal LINPACK keeps the negated
         * multipliers in the row order of their own step, while LAPACK applies
         * every later interchange to them too: replay those before comparing. */
        RowMajor g = f;
        // Step k swaps only the multipliers of the earlier columns j < k. With n = 5 and ipvt[2] =
        // 4, rows 2 and 3 trade their entries in columns 0 and 1. Step 0 has no earlier columns,
        // and the last step has no row below to swap with. The order must be ascending, as later
        // interchanges act on rows already moved.
        for (int k = 1; k < n - 1; k++)
            for (int j = 0; j < k; j++) std::swap(g(k, j), g(ipvt[k] - 1, j));
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < n; j++) {
                const double lapack = lu[static_cast<size_t>(j) * n + i];
                const double expected = j >= i ? lapack : -lapack;
                EXPECT_NEAR(g(i, j), expected, 1e-12 * (1 + std::fabs(expected))) << i << "," << j;
            }
            for (int j = n; j < f.lda; j++) EXPECT_EQ(f(i, j), -99.0) << "padding touched";
        }

        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> b(n);
        for (double &v : b) v = u(rng);
        // Job 0 solves A x = b and job 1 solves A^T x = b, both from the one factorization; the
        // solution replaces the right-hand side, hence the copies of b.
        for (int job : {0, 1}) {
            std::vector<double> x = b, ref = b;
            zlvDgesl(ctx, f.a.data(), f.lda, n, ipvt.data(), x.data(), job);
            const char trans = job == 0 ? 'N' : 'T';
            int one = 1, sinfo = -1;
            dgetrs_(&trans, &n, &one, lu.data(), &n, ipiv.data(), ref.data(), &n, &sinfo, 1);
            ASSERT_EQ(sinfo, 0);
            for (int i = 0; i < n; i++) EXPECT_NEAR(x[i], ref[i], 1e-9 * (1 + std::fabs(ref[i])));
            /* And the residual against the original matrix. */
            for (int i = 0; i < n; i++) {
                double r = -b[i];
                // The sum runs over m, not the factors, so an error shared by both factorizations
                // would still show.
                for (int j = 0; j < n; j++) r += (job == 0 ? m(i, j) : m(j, i)) * x[j];
                EXPECT_NEAR(r, 0.0, 1e-9);
            }
        }
    }
}

TEST_P(Linpack, DgefaReportsTheZeroPivotOfSingularMatrices)
{
    std::mt19937 rng(7);
    /* A zero column k: both codes report pivot k + 1 and the same pivots. */
    for (int k : {0, 2, 4}) {
        SCOPED_TRACE(k);
        const int n = 5;
        RowMajor m = randomMatrix(n, rng);
        // Elimination only subtracts multiples of zero from this column, so its pivot is exactly 0
        // without rounding, and testing info for equality is sound.
        for (int i = 0; i < n; i++) m(i, k) = 0.0;
        std::vector<double> lu = m.colMajor();
        std::vector<int> ipiv(n);
        int info = -1;
        dgetrf_(&n, &n, lu.data(), &n, ipiv.data(), &info);
        std::vector<int32_t> ipvt(n, -1);
        int32_t finfo = -1;
        zlvDgefa(ctx, m.a.data(), m.lda, n, ipvt.data(), &finfo);
        EXPECT_EQ(info, k + 1);
        EXPECT_EQ(finfo, k + 1);
        for (int i = 0; i < n; i++) EXPECT_EQ(ipvt[i], ipiv[i]);
    }

    /* Two equal rows: the last pivot vanishes exactly in both. */
    {
        const int n = 3;
        RowMajor m(n);
        // Row 2 is the first pivot, and the multiplier 0.25 turns both other rows into (0, 0.75,
        // 1.5). The tie at 0.75 goes to the upper one, so the second pivot is row 2 again, and the
        // last entry is 1.5 - 1.5 = 0. All these values are exact in binary, which gives pivots 2,
        // 2, 3 and info 3.
        const double v[3][3] = {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}};
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) m(i, j) = v[i][j];
        std::vector<double> lu = m.colMajor();
        std::vector<int> ipiv(n);
        int info = -1;
        dgetrf_(&n, &n, lu.data(), &n, ipiv.data(), &info);
        std::vector<int32_t> ipvt(n);
        int32_t finfo = -1;
        zlvDgefa(ctx, m.a.data(), m.lda, n, ipvt.data(), &finfo);
        EXPECT_EQ(info, 3);
        EXPECT_EQ(finfo, 3);
        EXPECT_EQ(ipvt, (std::vector<int32_t>{2, 2, 3}));
        for (int i = 0; i < n; i++) EXPECT_EQ(ipvt[i], ipiv[i]);
    }

    /* Zero columns 0 and 2: LAPACK names the first, this kernel the last,
     * and it still completes the elimination. */
    {
        const int n = 4;
        RowMajor m = randomMatrix(n, rng);
        for (int i = 0; i < n; i++) m(i, 0) = m(i, 2) = 0.0;
        std::vector<int32_t> ipvt(n, -1);
        int32_t finfo = -1;
        zlvDgefa(ctx, m.a.data(), m.lda, n, ipvt.data(), &finfo);
        EXPECT_EQ(finfo, 3);
        // The entries began at -1, so this proves that a pivot was recorded for every step,
        // including those with a zero column.
        for (int i = 0; i < n; i++) EXPECT_GE(ipvt[i], 1);
        EXPECT_EQ(ipvt[n - 1], n);
    }
}

TEST_P(Linpack, DpofaAgreesWithLapackCholesky)
{
    std::mt19937 rng(99);
    for (int n : {1, 3, 12}) {
        SCOPED_TRACE(n);
        RowMajor b = randomMatrix(n, rng);
        RowMajor spd(n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                double s = i == j ? n : 0.0;
                for (int k = 0; k < n; k++) s += b(k, i) * b(k, j);
                spd(i, j) = s;
            }
        /* LAPACK's lower factor of the column-major view is this kernel's
         * upper factor of the row-major matrix, entry for entry. */
        RowMajor ref = spd;
        int lda = ref.lda, info = -1;
        dpotrf_("L", &n, ref.a.data(), &lda, &info, 1);
        ASSERT_EQ(info, 0);
        int32_t pinfo = -1;
        zlvDpofa(ctx, spd.a.data(), spd.lda, n, &pinfo);
        EXPECT_EQ(pinfo, 0);
        for (int i = 0; i < n; i++)
            for (int j = i; j < n; j++)
                EXPECT_NEAR(spd(i, j), ref(i, j), 1e-12 * (1 + std::fabs(ref(i, j))));
    }
}

TEST_P(Linpack, DpofaReportsTheFirstIndefiniteMinor)
{
    struct Case { std::vector<double> a; int expected; };
    // In the second case the root of 4 is 2, the entry beside it 2 / 2 = 1, and the next pivot 1 -
    // 1 * 1 = 0, hence 2. In the third, the last pivot is 1 - 2 * 2 = -3, hence 3.
    const std::vector<Case> cases = {
        {{0, 1, 0, 1, 2, 0, 0, 0, 3}, 1},   /* first diagonal entry 0 */
        {{4, 2, 0, 2, 1, 0, 0, 0, 1}, 2},   /* leading 2x2 minor singular */
        {{1, 0, 2, 0, 1, 0, 2, 0, 1}, 3},   /* indefinite only at order 3 */
    };
    for (const Case &c : cases) {
        RowMajor m(3);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) m(i, j) = c.a[i * 3 + j];
        RowMajor ref = m;
        int n = 3, lda = ref.lda, info = -1;
        dpotrf_("L", &n, ref.a.data(), &lda, &info, 1);
        int32_t pinfo = -1;
        zlvDpofa(ctx, m.a.data(), m.lda, 3, &pinfo);
        EXPECT_EQ(pinfo, c.expected);
        EXPECT_EQ(pinfo, info);
    }
}

TEST_P(Linpack, DtrslSolvesAllFourSystems)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = 6;
    RowMajor t(n);
    // Diagonal entries lie between 1 and 3, away from zero, which keeps the solves accurate enough
    // for the 1e-12 residual bound.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) t(i, j) = i == j ? 2.0 + u(rng) : u(rng);
    std::vector<double> b(n);
    for (double &v : b) v = u(rng);

    /* job 100 and 111 ignore the hundreds digit. */
    for (int job : {0, 1, 10, 11, 100, 111}) {
        SCOPED_TRACE(job);
        // The ones digit picks the upper triangle and the tens digit the transpose: 10 is lower
        // transposed, and 111 is reduced to 11, upper transposed.
        const bool upper = job % 10 != 0, trans = (job % 100) / 10 != 0;
        std::vector<double> x = b;
        int32_t info = -1;
        zlvDtrsl(ctx, t.a.data(), t.lda, n, x.data(), job, &info);
        EXPECT_EQ(info, 0);
        for (int i = 0; i < n; i++) {
            double r = -b[i];
            for (int j = 0; j < n; j++) {
                const int row = trans ? j : i, col = trans ? i : j;
                // The opposite triangle holds random nonzero values, so a kernel that read it
                // would leave a residual here.
                const bool inTriangle = upper ? col >= row : col <= row;
                if (inTriangle) r += t(row, col) * x[j];
            }
            EXPECT_NEAR(r, 0.0, 1e-12);
        }
    }

    // Job 1 solves upwards from the last row, so a zero at index 0 would be met last. That x still
    // equals b requires the diagonal to be checked before the first write.
    for (int zeroAt : {0, n - 1}) {
        RowMajor z = t;
        z(zeroAt, zeroAt) = 0.0;
        std::vector<double> x = b;
        int32_t info = -1;
        zlvDtrsl(ctx, z.a.data(), z.lda, n, x.data(), 1, &info);
        EXPECT_EQ(info, zeroAt + 1);
        EXPECT_EQ(x, b);
    }
}

TEST_P(Linpack, EmptySystemsAndProfiling)
{
    int32_t info = -1;
    // Order 0 must succeed without touching the matrix, which is null here; the solve below must
    // likewise leave b alone.
    zlvDpofa(ctx, nullptr, 1, 0, &info);
    EXPECT_EQ(info, 0);
    double b = 42.0;
    zlvDgesl(ctx, nullptr, 1, 0, nullptr, &b, 0);
    EXPECT_EQ(b, 42.0);

    /* Each kernel call counts once under debug 1, whatever it does inside. */
    ctx->debug = 1;
    ctx->numLinpackCalls = 0;
    double a[4] = {4, 1, 1, 3};
    int32_t ipvt[2];
    zlvDgefa(ctx, a, 2, 2, ipvt, &info);
    double rhs[2] = {1, 2};
    zlvDgesl(ctx, a, 2, 2, ipvt, rhs, 0);
    zlvDpofa(ctx, nullptr, 1, 0, &info);
    // The three are the factorization, the solve and the empty Cholesky call: order 0 counts as
    // well.
    EXPECT_EQ(ctx->numLinpackCalls, 3);
    ctx->debug = 0;
    zlvDgesl(ctx, a, 2, 2, ipvt, rhs, 0);
    EXPECT_EQ(ctx->numLinpackCalls, 3);
}

// The value reaches SetUp through GetParam and becomes blasoption, so every test above runs once
// with 0 and once with 1.
INSTANTIATE_TEST_SUITE_P(Backends, Linpack, ::testing::Values(0, 1));
