/* Limited-memory incomplete Cholesky: the exact factor (LAPACK dpotrf) when
 * memory allows every entry, the agreement of L L^T with A + alpha D on L's
 * pattern under limited memory, the shift search, the non-finite failure,
 * the selection and the sorts. Everything is 1-based like the module. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "linalg/zlvIncChol.h"
#include "linalg/zlvLapack.h"

namespace {

using I32 = std::vector<int32_t>;
using I64 = std::vector<int64_t>;
using Vec = std::vector<double>;

/* A symmetric n x n matrix (row-major, dense) in the module's storage:
 * the strict lower triangle by columns, the diagonal apart. */
struct Lower {
    int32_t n = 0;
    int64_t nnz = 0;
    Vec values, diag;
    I64 colStarts;
    I32 rowIndices;
};
Lower toLower(const Vec &a, int32_t n)
{
    Lower l;
    l.n = n;
    l.colStarts.push_back(1);
    for (int32_t j = 0; j < n; j++) {
        l.diag.push_back(a[static_cast<size_t>(j) * n + j]);
        for (int32_t i = j + 1; i < n; i++)
            if (a[static_cast<size_t>(i) * n + j] != 0.0) {
                l.rowIndices.push_back(i + 1);
                l.values.push_back(a[static_cast<size_t>(i) * n + j]);
            }
        l.colStarts.push_back(static_cast<int64_t>(l.values.size()) + 1);
    }
    l.nnz = static_cast<int64_t>(l.values.size());
    return l;
}

/* A random sparse symmetric matrix; diagonally dominant (so positive
 * definite) unless dominant is false. */
Vec randomSymmetric(std::mt19937 &rng, int32_t n, double density, bool dominant)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    Vec a(static_cast<size_t>(n) * n, 0.0);
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < i; j++)
            if (coin(rng) < density) a[static_cast<size_t>(i) * n + j] = a[static_cast<size_t>(j) * n + i] = u(rng);
    for (int32_t i = 0; i < n; i++) {
        double s = 0.0;
        for (int32_t j = 0; j < n; j++) s += std::fabs(a[static_cast<size_t>(i) * n + j]);
        a[static_cast<size_t>(i) * n + i] = dominant ? s + 0.5 + coin(rng) : u(rng);
    }
    return a;
}

/* The factor and all the arrays dicfs needs, sized for p. */
struct Factor {
    Lower L;
    int32_t p;
    double shift;
    I32 intWork;
    Vec w1, w2;
    int rc = 1;
    Factor(const Lower &a, int32_t p_, double shift_) : p(p_), shift(shift_)
    {
        const size_t room = static_cast<size_t>(a.nnz) + static_cast<size_t>(a.n) * p + 1;
        L.n = a.n;
        L.values.assign(room, -77.0);
        L.rowIndices.assign(room, -77);
        L.diag.assign(static_cast<size_t>(a.n) + 1, -77.0);
        L.colStarts.assign(static_cast<size_t>(a.n) + 1, -77);
        intWork.assign(3 * static_cast<size_t>(a.n) + 1, -77);
        w1.assign(static_cast<size_t>(a.n) + 1, -77.0);
        w2.assign(static_cast<size_t>(a.n) + 1, -77.0);
        rc = dicfs(&a.n, &a.nnz, a.values.data(), a.diag.data(), a.colStarts.data(), a.rowIndices.data(),
                   L.values.data(), L.diag.data(), L.colStarts.data(), L.rowIndices.data(), &p, &shift,
                   intWork.data(), w1.data(), w2.data());
    }
    /* Dense lower-triangular L (row-major). */
    Vec dense() const
    {
        const int32_t n = L.n;
        Vec d(static_cast<size_t>(n) * n, 0.0);
        for (int32_t j = 1; j <= n; j++) {
            d[static_cast<size_t>(j - 1) * n + (j - 1)] = L.diag[j - 1];
            for (int64_t t = L.colStarts[j - 1]; t < L.colStarts[j]; t++)
                d[static_cast<size_t>(L.rowIndices[t - 1] - 1) * n + (j - 1)] = L.values[t - 1];
        }
        return d;
    }
};

/* Column norms of A, the D of A + alpha D. */
Vec columnNorms(const Vec &a, int32_t n)
{
    Vec d(n, 0.0);
    for (int32_t j = 0; j < n; j++) {
        for (int32_t i = 0; i < n; i++) d[j] += a[static_cast<size_t>(i) * n + j] * a[static_cast<size_t>(i) * n + j];
        d[j] = std::sqrt(d[j]);
    }
    return d;
}

double llt(const Vec &l, int32_t n, int32_t i, int32_t j)
{
    double s = 0.0;
    for (int32_t k = 0; k < n; k++) s += l[static_cast<size_t>(i) * n + k] * l[static_cast<size_t>(j) * n + k];
    return s;
}

TEST(IncompleteCholesky, EqualsExactCholeskyWhenMemoryAllowsEveryEntry)
{
    std::mt19937 rng(8);
    for (int32_t n : {1, 7, 30}) {
        const Vec a = randomSymmetric(rng, n, 0.15, true);
        const Lower A = toLower(a, n);
        Factor f(A, n, 0.0);
        ASSERT_EQ(f.rc, 0);
        EXPECT_EQ(f.shift, 0.0);

        Vec lapack = a; /* row-major symmetric = column-major symmetric */
        int info = -1;
        dpotrf_("L", &n, lapack.data(), &n, &info, 1);
        ASSERT_EQ(info, 0);
        const Vec l = f.dense();
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = 0; j <= i; j++) /* dpotrf's L(i,j) is column-major entry i + j n */
                EXPECT_NEAR(l[static_cast<size_t>(i) * n + j], lapack[i + static_cast<size_t>(j) * n], 1e-12)
                    << "n=" << n << " (" << i << "," << j << ")";

        /* The solves: L^T z = L^-1 r gives A z = r. */
        Vec r(n), z;
        for (int32_t i = 0; i < n; i++) r[i] = i - 2.5;
        z = r;
        int32_t task = 1;
        dstrsol(&n, f.L.values.data(), f.L.diag.data(), f.L.colStarts.data(), f.L.rowIndices.data(), z.data(), &task);
        task = 2;
        dstrsol(&n, f.L.values.data(), f.L.diag.data(), f.L.colStarts.data(), f.L.rowIndices.data(), z.data(), &task);
        for (int32_t i = 0; i < n; i++) {
            double s = 0.0;
            for (int32_t j = 0; j < n; j++) s += a[static_cast<size_t>(i) * n + j] * z[j];
            EXPECT_NEAR(s, r[i], 1e-10);
        }
        /* Any other task leaves r alone. */
        Vec keep = r;
        task = 3;
        dstrsol(&n, f.L.values.data(), f.L.diag.data(), f.L.colStarts.data(), f.L.rowIndices.data(), keep.data(), &task);
        EXPECT_EQ(keep, r);
    }
}

/* With limited memory L L^T still equals A (no shift needed for these
 * positive definite matrices) on the diagonal and on every stored
 * position: dropped entries leave the diagonal alone. Column j keeps at
 * most p entries more than A's column j, rows ascending. */
TEST(IncompleteCholesky, LimitedMemoryAgreesWithAOnItsPattern)
{
    std::mt19937 rng(21);
    const int32_t n = 40;
    const Vec a = randomSymmetric(rng, n, 0.12, true);
    const Lower A = toLower(a, n);
    for (int32_t p : {0, 1, 3}) {
        Factor f(A, p, 0.0);
        ASSERT_EQ(f.rc, 0);
        EXPECT_EQ(f.shift, 0.0);
        const Vec l = f.dense();
        int64_t stored = 0;
        for (int32_t j = 1; j <= n; j++) {
            const int64_t count = f.L.colStarts[j] - f.L.colStarts[j - 1];
            EXPECT_LE(count, A.colStarts[j] - A.colStarts[j - 1] + p);
            for (int64_t t = f.L.colStarts[j - 1]; t < f.L.colStarts[j]; t++) {
                const int32_t i = f.L.rowIndices[t - 1];
                EXPECT_GT(i, j);
                if (t > f.L.colStarts[j - 1]) {
                    EXPECT_GT(i, f.L.rowIndices[t - 2]);
                }
                EXPECT_NEAR(llt(l, n, i - 1, j - 1), a[static_cast<size_t>(i - 1) * n + (j - 1)], 1e-12);
            }
            stored += count;
            EXPECT_NEAR(llt(l, n, j - 1, j - 1), a[static_cast<size_t>(j - 1) * n + (j - 1)], 1e-12);
        }
        EXPECT_EQ(f.L.colStarts[0], 1);
        EXPECT_EQ(f.L.colStarts[n], stored + 1);
    }
}

/* [[1, 2], [2, 1]] is indefinite: after the unit-norm scaling the shift
 * must exceed 1/sqrt(5); starting from 1e-3 it doubles nine times. The
 * factor is exact for A + alpha D, D = diag(sqrt 5, sqrt 5). */
TEST(IncompleteCholesky, ShiftSearchOnIndefiniteMatrix)
{
    const Vec a{1, 2, 2, 1};
    const Lower A = toLower(a, 2);
    Factor f(A, 1, 0.0);
    ASSERT_EQ(f.rc, 0);
    EXPECT_DOUBLE_EQ(f.shift, 1e-3 * 512);
    const Vec l = f.dense();
    const Vec d = columnNorms(a, 2);
    for (int32_t i = 0; i < 2; i++)
        for (int32_t j = 0; j <= i; j++)
            EXPECT_NEAR(llt(l, 2, i, j), a[i * 2 + j] + (i == j ? f.shift * d[i] : 0.0), 1e-12);

    /* A larger indefinite matrix: some shift, exact on L's pattern. */
    std::mt19937 rng(4);
    const int32_t n = 25;
    const Vec b = randomSymmetric(rng, n, 0.2, false);
    const Lower B = toLower(b, n);
    Factor g(B, n, 0.0);
    ASSERT_EQ(g.rc, 0);
    EXPECT_GT(g.shift, 0.0);
    const Vec lb = g.dense();
    const Vec db = columnNorms(b, n);
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j <= i; j++)
            EXPECT_NEAR(llt(lb, n, i, j), b[static_cast<size_t>(i) * n + j] + (i == j ? g.shift * db[i] : 0.0), 1e-9);
}

/* Shifts that succeed at the lower bound: the bound is divided by 512
 * twice and the third attempt is returned. A diagonal matrix needs no
 * shift at all. */
TEST(IncompleteCholesky, ShiftBoundReductionAndDiagonalMatrix)
{
    const Lower zeroDiag = toLower(Vec{0, 0, 0, 4}, 2);
    for (double bound : {0.0, 0.5}) {
        Factor f(zeroDiag, 0, bound);
        ASSERT_EQ(f.rc, 0);
        const double start = bound > 0 ? bound : 1e-3;
        EXPECT_DOUBLE_EQ(f.shift, start / 512 / 512);
        EXPECT_DOUBLE_EQ(f.L.diag[0], std::sqrt(f.shift));
        EXPECT_DOUBLE_EQ(f.L.diag[1], 2.0 * std::sqrt(1.0 + f.shift));
    }
    const Lower diagonal = toLower(Vec{4, 0, 0, 0, 9, 0, 0, 0, 2.25}, 3);
    Factor f(diagonal, 2, 0.0);
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.shift, 0.0);
    EXPECT_EQ(f.L.diag[0], 2.0);
    EXPECT_EQ(f.L.diag[1], 3.0);
    EXPECT_EQ(f.L.diag[2], 1.5);
    EXPECT_EQ(f.L.colStarts, (I64{1, 1, 1, 1}));
}

/* A NaN or infinite entry ends the search at once with a failure code,
 * before anything is written (the search would otherwise run on for ever
 * or return a factor of NaNs). */
TEST(IncompleteCholesky, NonFiniteEntriesFail)
{
    const Vec good{4, 1, 0, 1, 4, 1, 0, 1, 4};
    struct Case {
        size_t pos;
        double value;
    };
    for (Case c : {Case{3, NAN}, Case{4, INFINITY}, Case{7, -INFINITY}, Case{0, NAN}}) {
        Vec a = good;
        a[c.pos] = c.value;
        if (c.pos % 4 != 0) a[(c.pos % 3) * 3 + c.pos / 3] = c.value; /* keep it symmetric */
        const Lower A = toLower(a, 3);
        Factor f(A, 1, 0.25);
        EXPECT_EQ(f.rc, ZLV_ICF_NONFINITE) << c.pos;
        EXPECT_EQ(f.shift, 0.25);
        EXPECT_EQ(f.L.diag[0], -77.0);
        EXPECT_EQ(f.L.colStarts[0], -77);
    }
    Factor inf(toLower(good, 3), 1, INFINITY);
    EXPECT_EQ(inf.rc, ZLV_ICF_NONFINITE);
}

/* dsel2 leaves keys(k) with the k-th smallest magnitude, smaller or equal
 * ones before, larger or equal after, for every k, also with many repeated
 * magnitudes. */
TEST(IncompleteCholeskyHelpers, SelectionPartitionsByMagnitude)
{
    std::mt19937 rng(2);
    for (int32_t count : {1, 2, 5, 21, 200}) {
        for (int distinct : {3, 1000}) {
            std::uniform_int_distribution<int> u(-distinct, distinct);
            Vec x(count);
            for (double &v : x) v = u(rng) * 0.5;
            for (int32_t k = 1; k <= count; k++) {
                I32 keys(count);
                for (int32_t t = 0; t < count; t++) keys[t] = t + 1;
                std::shuffle(keys.begin(), keys.end(), rng);
                dsel2(&count, x.data(), keys.data(), &k);
                /* Still a permutation of 1..count. */
                I32 sorted = keys;
                std::sort(sorted.begin(), sorted.end());
                for (int32_t t = 0; t < count; t++) ASSERT_EQ(sorted[t], t + 1);
                const double pivot = std::fabs(x[keys[k - 1] - 1]);
                double largest = 0.0;
                for (int32_t t = 1; t <= count; t++) {
                    const double v = std::fabs(x[keys[t - 1] - 1]);
                    largest = std::max(largest, v);
                    if (t < k) {
                        EXPECT_LE(v, pivot);
                    } else if (t > k) {
                        EXPECT_GE(v, pivot);
                    }
                }
                if (k == count) {
                    EXPECT_EQ(pivot, largest);
                }
            }
        }
    }
    /* k out of range: nothing moves. */
    Vec x{3, 1, 2};
    I32 keys{1, 2, 3};
    int32_t three = 3, zero = 0, four = 4;
    dsel2(&three, x.data(), keys.data(), &zero);
    dsel2(&three, x.data(), keys.data(), &four);
    EXPECT_EQ(keys, (I32{1, 2, 3}));
}

TEST(IncompleteCholeskyHelpers, InsertionAndHeapSortAscending)
{
    std::mt19937 rng(9);
    for (int32_t count : {0, 1, 2, 3, 20, 21, 64, 257}) {
        std::uniform_int_distribution<int32_t> u(1, std::max(2, count / 4)); /* many repeats */
        I32 keys(count);
        for (int32_t &k : keys) k = u(rng);
        I32 expected = keys;
        std::sort(expected.begin(), expected.end());
        I32 a = keys, b = keys;
        EXPECT_EQ(insort(&count, a.data()), 0);
        EXPECT_EQ(ihsort(&count, b.data()), 0);
        EXPECT_EQ(a, expected) << count;
        EXPECT_EQ(b, expected) << count;
    }
}

} // namespace
