/* ldltStarTest.cpp -- orderings of patterns with a dense row: the KKT
 * matrix of a problem with one constraint over all variables is a
 * diagonal bordered by that row, a star graph. Its factors need no fill
 * at all when the dense row is eliminated last; an ordering that eliminates
 * it early makes them dense. The analysis's forecast is checked against
 * the entries of the matrix; factor and solve then show the forecast was
 * the one used. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "linalg/zlvLdlt.h"
#include "linalgTestSupport.h"

namespace {

using namespace linalgtest;

/* The star of order n with its hub at `hub` (0-based), upper triangle in
 * 1-based compressed rows: leaves d_i = 1 + i mod 7 on the diagonal, the
 * hub's row all ones and -1 on its diagonal. By Sylvester's law the matrix
 * has one negative eigenvalue: the hub's Schur complement
 * -1 - sum 1/d_i is negative. */
struct Star {
    int32_t n;
    std::vector<int64_t> starts;
    std::vector<int32_t> cols;
    std::vector<double> vals;
    std::vector<double> diag;
    int32_t hub;
};

Star star(int32_t n, int32_t hub)
{
    Star s{n, {1}, {}, {}, std::vector<double>(n), hub};
    for (int32_t i = 0; i < n; ++i) {
        s.diag[i] = i == hub ? -1.0 : 1.0 + i % 7;
        s.cols.push_back(i + 1);
        s.vals.push_back(s.diag[i]);
        if (i == hub) {
            for (int32_t j = i + 1; j < n; ++j) {
                s.cols.push_back(j + 1);
                s.vals.push_back(1.0);
            }
        } else if (i < hub) {
            s.cols.push_back(hub + 1);
            s.vals.push_back(1.0);
        }
        s.starts.push_back(static_cast<int64_t>(s.cols.size()) + 1);
    }
    return s;
}

/* y = A x for the star. */
Vec starTimes(const Star &s, const Vec &x)
{
    Vec y(s.n);
    double hubSum = 0.0;
    for (int32_t i = 0; i < s.n; ++i) {
        y[i] = s.diag[i] * x[i];
        if (i != s.hub) {
            y[i] += x[s.hub];
            hubSum += x[i];
        }
    }
    y[s.hub] += hubSum;
    return y;
}

class LdltStarTest : public ContextTest {};

/* At 65,537 rows the hub has 65,536 neighbours, the size from which
 * SCOTCH through MUMPS has ordered the star into a front of nearly the
 * whole matrix; 10^5 is past it. Automatically the hub is taken out
 * (bordered back-end); through MUMPS, whichever ordering is asked for, the
 * forecast stays within a small multiple of the entries. */
TEST_F(LdltStarTest, ForecastFillStaysNearTheEntries)
{
    struct Case {
        int32_t n, hub, backend, ordering;
    };
    const Case cases[] = {
        {65537, 65536, ZLV_LDLT_AUTO, ZLV_LDLT_ORDER_AUTO},    {100000, 0, ZLV_LDLT_AUTO, ZLV_LDLT_ORDER_AUTO},
        {65537, 65536, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_AUTO},   {65537, 0, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_AUTO},
        {100000, 99999, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_AUTO},  {100000, 0, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_SCOTCH},
        {65537, 65536, ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_METIS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", hub " + std::to_string(c.hub) + ", backend " +
                     std::to_string(c.backend) + ", ordering " + std::to_string(c.ordering));
        const Star s = star(c.n, c.hub);
        const int64_t nnz = static_cast<int64_t>(s.cols.size());
        ZLV_ldlt_controls k;
        ldltDefaultControls(&k);
        k.backend = c.backend;
        k.ordering = c.ordering;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, s.n, nnz, s.starts.data(), s.cols.data(), &res), 0);
        EXPECT_EQ(L.backend, c.backend == ZLV_LDLT_AUTO ? ZLV_LDLT_BORDERED : ZLV_LDLT_MUMPS);
        EXPECT_EQ(L.denseRows, 1);
        EXPECT_LE(res.factorEntries, 3 * nnz);
        /* SCOTCH, asked for or automatic, never sees a dense row: on the
         * star with its hub first it crashes inside the library. */
        if (c.backend == ZLV_LDLT_MUMPS && c.ordering != ZLV_LDLT_ORDER_METIS) {
            EXPECT_EQ(L.orderingUsed, ZLV_LDLT_ORDER_QAMD);
        }

        ASSERT_GE(ldltFactor(ctx, &L, s.vals.data(), -1, &res), 0);
        EXPECT_EQ(res.negEig, 1);
        EXPECT_LE(res.factorEntries, 3 * nnz);
        Vec x(s.n);
        for (int32_t i = 0; i < s.n; ++i) x[i] = std::sin(0.1 * i);
        Vec b = starTimes(s, x);
        ASSERT_GE(ldltSolve(ctx, &L, b.data(), &res), 0);
        double err = 0.0;
        for (int32_t i = 0; i < s.n; ++i) err = std::max(err, std::fabs(b[i] - x[i]));
        EXPECT_LT(err, 1e-10);
        ldltRelease(ctx, &L);
    }
}

/* The bordered back-end against LAPACK: k dense rows over a tridiagonal
 * rest with diagonal entries of both signs, so that both the rest and the
 * Schur complement of the dense rows carry negative eigenvalues; and a
 * rest that is singular (a zero row but for the dense row), which goes to
 * MUMPS on the whole matrix. Inertia from dsyev, solutions from dgesv. */
TEST_F(LdltStarTest, BorderedInertiaAndSolvesMatchLapack)
{
    struct Case {
        int32_t k;
        bool singularRest;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{1, true}, Case{2, true}}) {
        SCOPED_TRACE("dense rows " + std::to_string(c.k) + (c.singularRest ? ", singular rest" : ""));
        const int32_t n = 300;
        std::mt19937 rng(17 + c.k);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        Dense A(n, Vec(n, 0.0));
        /* Dense rows at spread positions. */
        std::vector<bool> isDense(n, false);
        for (int32_t d = 0; d < c.k; ++d) isDense[d * 131 + 7] = true;
        for (int32_t i = 0; i < n; ++i) {
            if (isDense[i]) continue;
            A[i][i] = (i % 3 == 0 ? -1.0 : 1.0) * (2.0 + u(rng));
            if (i + 1 < n && !isDense[i + 1]) A[i][i + 1] = A[i + 1][i] = 0.3 * u(rng);
        }
        if (c.singularRest) {
            /* Row 50 of the rest is empty: only the dense rows hold it. */
            A[50][50] = A[50][51] = A[51][50] = A[49][50] = A[50][49] = 0.0;
        }
        for (int32_t i = 0; i < n; ++i)
            if (isDense[i])
                for (int32_t j = 0; j < n; ++j) {
                    const double v = i == j ? -0.5 : 0.5 + 0.5 * u(rng);
                    A[i][j] = A[j][i] = isDense[j] && j != i ? 0.1 * v : v;
                }
        std::vector<int64_t> starts{1};
        std::vector<int32_t> cols;
        std::vector<double> vals;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = i; j < n; ++j)
                if (A[i][j] != 0.0 || j == i) {
                    cols.push_back(j + 1);
                    vals.push_back(A[i][j]);
                }
            starts.push_back(static_cast<int64_t>(cols.size()) + 1);
        }
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, nullptr);
        ASSERT_GE(ldltAnalyse(ctx, &L, n, static_cast<int64_t>(cols.size()), starts.data(), cols.data(), &res), 0);
        EXPECT_EQ(L.backend, ZLV_LDLT_BORDERED);
        EXPECT_EQ(L.denseRows, c.k);
        ASSERT_GE(ldltFactor(ctx, &L, vals.data(), -1, &res), 0);
        EXPECT_EQ(res.nullPivots, 0);
        int64_t negative = 0;
        for (double e : symmetricEigenvalues(n, columnMajor(A)))
            if (e < -1e-12) ++negative;
        EXPECT_EQ(res.negEig, negative);
        Vec b(n);
        for (int32_t i = 0; i < n; ++i) b[i] = std::cos(0.3 * i);
        const Vec ref = denseSolve(A, b);
        Vec x = b;
        ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);
        double err = 0.0, scale = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            err = std::max(err, std::fabs(x[i] - ref[i]));
            scale = std::max(scale, std::fabs(ref[i]));
        }
        EXPECT_LT(err, 1e-10 * scale);
        ldltRelease(ctx, &L);
    }
}

/* Rows are dense by their neighbours in the symmetric graph, wherever the
 * upper triangle stores them: a bordered band has one dense row, a band
 * alone none, a small matrix none whatever its rows. */
TEST_F(LdltStarTest, DenseRowsAreCountedFromTheGraph)
{
    const Star s = star(20000, 5000);
    ZLV_ldlt L;
    ZLV_ldlt_result res;
    ldltCreate(ctx, &L, nullptr);
    ASSERT_GE(ldltAnalyse(ctx, &L, s.n, static_cast<int64_t>(s.cols.size()), s.starts.data(), s.cols.data(), &res),
              0);
    EXPECT_EQ(L.denseRows, 1);
    ldltRelease(ctx, &L);

    /* Tridiagonal of order 20000: no dense row, nested dissection. */
    std::vector<int64_t> starts{1};
    std::vector<int32_t> cols;
    for (int32_t i = 0; i < 20000; ++i) {
        cols.push_back(i + 1);
        if (i + 1 < 20000) cols.push_back(i + 2);
        starts.push_back(static_cast<int64_t>(cols.size()) + 1);
    }
    ldltCreate(ctx, &L, nullptr);
    ASSERT_GE(ldltAnalyse(ctx, &L, 20000, static_cast<int64_t>(cols.size()), starts.data(), cols.data(), &res), 0);
    EXPECT_EQ(L.denseRows, 0);
    EXPECT_EQ(L.orderingUsed, ZLV_LDLT_ORDER_SCOTCH);
    ldltRelease(ctx, &L);
}

/* A forecast beyond the fill limit sends the analysis through the other
 * orderings, and the one kept is the one with the smallest forecast. A 2-D
 * grid's factors hold several times its entries whatever the ordering, so
 * a limit of 1 makes every forecast suspect; each ordering's own forecast
 * comes from an analysis that asks for it with no limit. */
TEST_F(LdltStarTest, SuspectForecastKeepsTheSmallestOfTheOrderings)
{
    const int32_t q = 110, n = q * q;
    std::vector<int64_t> starts{1};
    std::vector<int32_t> cols;
    for (int32_t i = 0; i < n; ++i) {
        cols.push_back(i + 1);
        if (i % q + 1 < q) cols.push_back(i + 2);
        if (i + q < n) cols.push_back(i + q + 1);
        starts.push_back(static_cast<int64_t>(cols.size()) + 1);
    }
    const int64_t nnz = static_cast<int64_t>(cols.size());
    auto analyse = [&](int32_t ordering, double fillLimit, int32_t *used) {
        ZLV_ldlt_controls k;
        ldltDefaultControls(&k);
        k.ordering = ordering;
        k.fillLimit = fillLimit;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        EXPECT_GE(ldltAnalyse(ctx, &L, n, nnz, starts.data(), cols.data(), &res), 0);
        *used = L.orderingUsed;
        ldltRelease(ctx, &L);
        return res.factorEntries;
    };
    int64_t smallest = INT64_MAX;
    int32_t used = 0, best = 0;
    for (int32_t o : {ZLV_LDLT_ORDER_METIS, ZLV_LDLT_ORDER_SCOTCH, ZLV_LDLT_ORDER_QAMD, ZLV_LDLT_ORDER_AMD}) {
        const int64_t f = analyse(o, 1e9, &used);
        EXPECT_GT(f, nnz + n);
        if (f < smallest) {
            smallest = f;
            best = o;
        }
    }
    EXPECT_EQ(analyse(ZLV_LDLT_ORDER_AMD, 1.0, &used), smallest);
    EXPECT_EQ(used, best);
}

} // namespace
