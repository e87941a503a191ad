/* linalgTestSupport.h -- what the linear-algebra tests share: an instance
 * per test with its output captured, dense reference arithmetic, random
 * vectors, and the LAPACK solvers that serve as oracles. */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "api/zlvContextLife.h"
#include "testSupport.h"

/* LAPACK routines only the tests call (LP64; hidden string lengths last). */
extern "C" {
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b,
            const int *ldb, int *info);
void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w,
            double *work, const int *lwork, int *info, size_t jobzLen, size_t uploLen);
void dsysv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda, int *ipiv,
            double *b, const int *ldb, double *work, const int *lwork, int *info, size_t uploLen);
}

namespace linalgtest {

using Vec = std::vector<double>;
using Dense = std::vector<Vec>; /* row-major: one vector per row */

/* A fresh instance before each test, freed after it, also when an
 * assertion ends the test early; outputLevel >= 0 sets its outlev. */
class ContextTest : public ::testing::Test {
protected:
    explicit ContextTest(int outputLevel = -1) : outputLevel_(outputLevel) {}
    void SetUp() override
    {
        ctx = newCapturingContext(&out);
        ASSERT_NE(ctx, nullptr);
        if (outputLevel_ >= 0) ctx->outlev = outputLevel_;
    }
    void TearDown() override { ZLV_free(&ctx); }
    CapturedOutput out;
    ZLV_context *ctx = nullptr;

private:
    int outputLevel_;
};

inline double dot(const Vec &a, const Vec &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
    return s;
}

/* A x for a row-major A. */
inline Vec multiply(const Dense &A, const Vec &x)
{
    Vec y(A.size(), 0.0);
    for (size_t i = 0; i < A.size(); i++)
        for (size_t j = 0; j < x.size(); j++) y[i] += A[i][j] * x[j];
    return y;
}

/* n entries uniform in [-1, 1) (none for n <= 0). */
inline Vec randomVector(std::mt19937 &rng, int n)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec v(static_cast<size_t>(n > 0 ? n : 0));
    for (double &x : v) x = u(rng);
    return v;
}

/* Column-major copy of a square row-major matrix, as LAPACK takes it. */
inline Vec columnMajor(const Dense &A)
{
    const size_t n = A.size();
    Vec a(n * n);
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) a[j * n + i] = A[i][j];
    return a;
}

/* x = A^-1 b by LU with partial pivoting (dgesv); a is column-major n x n. */
inline Vec luSolve(int n, Vec a, Vec b)
{
    const int one = 1;
    std::vector<int> ipiv(static_cast<size_t>(n > 0 ? n : 1));
    int info = 0;
    dgesv_(&n, &one, a.data(), &n, ipiv.data(), b.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return b;
}

inline Vec denseSolve(const Dense &A, const Vec &b)
{
    return luSolve(static_cast<int>(A.size()), columnMajor(A), b);
}

/* The eigenvalues, ascending, of a symmetric n x n matrix a (column-major;
 * the upper triangle is read), by dsyev; with vectors, also the
 * eigenvectors (column k by columns is eigenvector k). */
inline Vec symmetricEigenvalues(int n, Vec a, Vec *vectors = nullptr)
{
    const int lwork = std::max(1, 10 * n);
    Vec w(static_cast<size_t>(n > 0 ? n : 0)), work(static_cast<size_t>(lwork));
    int info = 0;
    dsyev_(vectors ? "V" : "N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    if (vectors) *vectors = a;
    return w;
}

} // namespace linalgtest
