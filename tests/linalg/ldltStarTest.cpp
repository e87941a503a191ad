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
 * whole matrix; 10^5 is past it. Whichever ordering is asked for, the
 * forecast stays within a small multiple of the entries. */
TEST_F(LdltStarTest, ForecastFillStaysNearTheEntries)
{
    struct Case {
        int32_t n, hub, ordering;
    };
    const Case cases[] = {
        {65537, 65536, ZLV_LDLT_ORDER_AUTO},  {65537, 0, ZLV_LDLT_ORDER_AUTO},
        {100000, 99999, ZLV_LDLT_ORDER_AUTO}, {100000, 0, ZLV_LDLT_ORDER_SCOTCH},
        {65537, 65536, ZLV_LDLT_ORDER_METIS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", hub " + std::to_string(c.hub) + ", ordering " +
                     std::to_string(c.ordering));
        const Star s = star(c.n, c.hub);
        const int64_t nnz = static_cast<int64_t>(s.cols.size());
        ZLV_ldlt_controls k;
        ldltDefaultControls(&k);
        k.ordering = c.ordering;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, s.n, nnz, s.starts.data(), s.cols.data(), &res), 0);
        EXPECT_EQ(L.backend, ZLV_LDLT_MUMPS);
        EXPECT_EQ(L.denseRows, 1);
        EXPECT_LE(res.factorEntries, 3 * nnz);
        /* SCOTCH, asked for or automatic, never sees a dense row: on the
         * star with its hub first it crashes inside the library. */
        if (c.ordering != ZLV_LDLT_ORDER_METIS) {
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
