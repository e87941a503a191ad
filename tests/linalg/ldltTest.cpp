/* The sparse LDL^T layer against LAPACK on dense copies of the same
 * matrices: the negative-eigenvalue count, rank deficiency and singularity
 * against dsyev's spectrum, solutions against dgesv; then the rules of the
 * record (analysis reuse, factor validity, release), the retry paths
 * (workspace growth, no-pivoting breakdown), bad input, allocation
 * failures and several records factoring in parallel threads. */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvLdlt.h"
#include "linalgTestSupport.h"

extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int numThreads);

namespace {

using namespace linalgtest;
using I32 = std::vector<int32_t>;
using I64 = std::vector<int64_t>;

/* A dense symmetric matrix, row-major. */
struct Sym {
    int n = 0;
    Vec a;
    double &operator()(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
    double operator()(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
};
Sym zeros(int n) { return Sym{n, Vec(static_cast<size_t>(n) * n, 0.0)}; }
void setSym(Sym &s, int i, int j, double v) { s(i, j) = v, s(j, i) = v; }

/* The layer's input: upper triangle in 1-based compressed rows. Every
 * diagonal position is stored (zero or not), as most barrier rows do,
 * unless zeroDiagonal is false (rows without a diagonal entry). */
struct Upper {
    int32_t n = 0;
    I64 rowStarts;
    I32 cols;
    Vec vals;
    int64_t nnz() const { return static_cast<int64_t>(cols.size()); }
};
Upper toUpper(const Sym &s, bool zeroDiagonal = true)
{
    Upper u;
    u.n = s.n;
    u.rowStarts.push_back(1);
    for (int i = 0; i < s.n; i++) {
        for (int j = i; j < s.n; j++)
            if ((j == i && zeroDiagonal) || s(i, j) != 0.0) {
                u.cols.push_back(j + 1);
                u.vals.push_back(s(i, j));
            }
        u.rowStarts.push_back(u.nnz() + 1);
    }
    return u;
}

/* dsyev's spectrum: the oracle of every inertia in this file. */
struct Spectrum {
    int neg = 0, zero = 0, pos = 0;
    double gap = INFINITY; /* smallest |eigenvalue| among the nonzero ones */
    double largest = 0.0;
    double condition() const { return largest / gap; }
};
Vec eigenvalues(const Sym &s, Vec *vectors = nullptr)
{
    return symmetricEigenvalues(s.n, s.a, vectors); /* row-major is its own transpose */
}
Spectrum spectrum(const Sym &s)
{
    const Vec w = eigenvalues(s);
    double scale = 1.0;
    for (double x : w) scale = std::max(scale, std::fabs(x));
    Spectrum sp;
    sp.largest = scale;
    for (double x : w) {
        if (std::fabs(x) <= 1e-9 * scale) {
            sp.zero++;
            continue;
        }
        sp.gap = std::min(sp.gap, std::fabs(x));
        (x < 0 ? sp.neg : sp.pos)++;
    }
    return sp;
}

/* x = S^-1 b by LU (dgesv) on the dense copy. */
Vec denseSolve(const Sym &s, const Vec &b)
{
    return luSolve(s.n, s.a, b); /* symmetric: row-major is its own transpose */
}

double relDiff(const Vec &x, const Vec &ref)
{
    double d = 0.0, r = 0.0;
    for (size_t i = 0; i < x.size(); i++) {
        d = std::max(d, std::fabs(x[i] - ref[i]));
        r = std::max(r, std::fabs(ref[i]));
    }
    return d / std::max(r, 1e-300);
}

Vec randomVector(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    return linalgtest::randomVector(rng, n);
}

/* ---- Matrices ------------------------------------------------------------ */

/* [H A^T; A -delta I] with A (m x nv) of rank r: its first r rows random,
 * the others combinations of two of them. H = Z Dz Z^T + Y Dy Y^T with Z an
 * orthonormal basis of null(A) and Y of its complement, Dz holding q
 * negative entries: the reduced Hessian Z^T H Z then has q negative
 * eigenvalues, so for delta = 0 the matrix has q + r negative eigenvalues
 * and m - r zero ones. */
Sym kktWithInertia(int nv, int m, int r, int q, double delta, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), mag(0.5, 2.0), coin(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, r - 1);
    std::vector<Vec> A(static_cast<size_t>(m), Vec(static_cast<size_t>(nv), 0.0));
    for (int i = 0; i < r; i++) {
        for (int j = 0; j < nv; j++)
            if (coin(rng) < 0.4) A[i][j] = u(rng);
        A[i][(i * 7) % nv] += 1.0; /* never an empty row */
    }
    for (int i = r; i < m; i++) {
        const int a = pick(rng), b = pick(rng);
        const double ca = u(rng), cb = u(rng);
        for (int j = 0; j < nv; j++) A[i][j] = ca * A[a][j] + cb * A[b][j];
    }
    Sym ata = zeros(nv);
    for (int i = 0; i < nv; i++)
        for (int j = 0; j < nv; j++)
            for (int k = 0; k < m; k++) ata(i, j) += A[k][i] * A[k][j];
    Vec vec;
    const Vec w = eigenvalues(ata, &vec); /* ascending: the null space first */
    const double wmax = std::max(1.0, w.back());
    Sym K = zeros(nv + m);
    int nullSeen = 0;
    for (int k = 0; k < nv; k++) {
        const bool inNull = w[static_cast<size_t>(k)] <= 1e-10 * wmax;
        double d = mag(rng);
        if (inNull ? nullSeen++ < q : coin(rng) < 0.5) d = -d;
        for (int i = 0; i < nv; i++)
            for (int j = 0; j < nv; j++)
                K(i, j) += d * vec[static_cast<size_t>(k) * nv + i] * vec[static_cast<size_t>(k) * nv + j];
    }
    EXPECT_GE(nullSeen, q) << "fixture: the null space is too small for q";
    for (int i = 0; i < m; i++) {
        for (int j = 0; j < nv; j++) setSym(K, nv + i, j, A[i][j]);
        K(nv + i, nv + i) = -delta;
    }
    return K;
}

/* Random sparse symmetric; the diagonal random in [-1, 1]. */
Sym randomIndefinite(int n, double density, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    Sym s = zeros(n);
    for (int i = 0; i < n; i++) {
        s(i, i) = u(rng);
        for (int j = i + 1; j < n; j++)
            if (coin(rng) < density) setSym(s, i, j, u(rng));
    }
    return s;
}

/* [0 B; B^T 0] with B = I + sparse noise: zero diagonal, so every pivot is
 * a 2x2 block; inertia (k, k). */
Sym saddle(int k, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.3, 0.3), coin(0.0, 1.0);
    Sym s = zeros(2 * k);
    for (int i = 0; i < k; i++)
        for (int j = 0; j < k; j++) setSym(s, i, k + j, (i == j ? 1.0 : 0.0) + (coin(rng) < 0.2 ? u(rng) : 0.0));
    return s;
}

/* The barrier's typical pattern: H = 5-point Laplacian of a g x g grid
 * minus shift (indefinite once the shift passes its smallest eigenvalue),
 * m constraint rows of three entries each, -delta on their diagonal. */
Sym gridKkt(int g, int m, double shift, double delta, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    const int nv = g * g;
    Sym s = zeros(nv + m);
    for (int x = 0; x < g; x++)
        for (int y = 0; y < g; y++) {
            const int p = x * g + y;
            s(p, p) = 4.0 - shift;
            if (x + 1 < g) setSym(s, p, p + g, -1.0);
            if (y + 1 < g) setSym(s, p, p + 1, -1.0);
        }
    for (int r = 0; r < m; r++) {
        const int base = static_cast<int>(static_cast<int64_t>(r) * nv / m);
        for (int t = 0; t < 3; t++) setSym(s, (base + 5 * t) % nv, nv + r, u(rng));
        s(nv + r, nv + r) = -delta;
    }
    return s;
}

/* The same pattern built sparse, for orders no dense copy should reach:
 * H the plain Laplacian, constraint row r on variables b, b + 5, b + 10. */
Upper gridUpper(int g, double delta)
{
    const int nv = g * g, m = nv / 2;
    std::vector<std::vector<std::pair<int32_t, double>>> rowsOfVar(static_cast<size_t>(nv));
    for (int r = 0; r < m; r++) {
        const int base = static_cast<int>(static_cast<int64_t>(r) * nv / m);
        for (int t = 0; t < 3; t++)
            rowsOfVar[static_cast<size_t>((base + 5 * t) % nv)].push_back({nv + r + 1, 0.5 + 0.25 * ((r + t) % 5)});
    }
    Upper u;
    u.n = nv + m;
    u.rowStarts.push_back(1);
    auto add = [&](int32_t col, double v) { u.cols.push_back(col), u.vals.push_back(v); };
    for (int p = 0; p < nv; p++) {
        add(p + 1, 4.0);
        if ((p % g) + 1 < g) add(p + 2, -1.0);
        if (p + g < nv) add(p + g + 1, -1.0);
        for (const auto &e : rowsOfVar[static_cast<size_t>(p)]) add(e.first, e.second);
        u.rowStarts.push_back(u.nnz() + 1);
    }
    for (int r = 0; r < m; r++) {
        add(nv + r + 1, -delta);
        u.rowStarts.push_back(u.nnz() + 1);
    }
    return u;
}

/* ---- The layer under test ------------------------------------------------ */

struct Config {
    const char *name;
    int backend, ordering;
};
const Config kConfigs[] = {
    {"mumps+metis", ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_METIS},
    {"mumps+own", ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_MUMPS},
    {"mumps+scotch", ZLV_LDLT_MUMPS, ZLV_LDLT_ORDER_SCOTCH},
    {"dense", ZLV_LDLT_DENSE, ZLV_LDLT_ORDER_AUTO},
};

ZLV_ldlt_controls controlsFor(const Config &c)
{
    ZLV_ldlt_controls k;
    ldltDefaultControls(&k);
    k.backend = c.backend;
    k.ordering = c.ordering;
    k.nullPivotTol = 1e-10; /* the test matrices have entries of order 1 */
    return k;
}

class LdltTest : public ContextTest {};

/* ---- Inertia table ------------------------------------------------------- */

struct InertiaCase {
    const char *name;
    Sym matrix;
    int expectNeg = -1, expectZero = -1; /* from the construction; -1: dsyev only */
    bool zeroDiagonal = true;            /* store zero diagonal entries */
};

std::vector<InertiaCase> inertiaCases()
{
    std::vector<InertiaCase> c;
    /* KKT: reduced Hessian with q negative eigenvalues, Jacobian of rank r. */
    c.push_back({"kkt full rank, convex", kktWithInertia(12, 5, 5, 0, 0.0, 1), 5, 0});
    c.push_back({"kkt full rank, q=3", kktWithInertia(12, 5, 5, 3, 0.0, 2), 8, 0});
    c.push_back({"kkt full rank, q=7 (all)", kktWithInertia(12, 5, 5, 7, 0.0, 3), 12, 0});
    c.push_back({"kkt rank 3 of 5, q=2", kktWithInertia(14, 5, 3, 2, 0.0, 4), 5, 2});
    c.push_back({"kkt rank 6 of 8, q=0", kktWithInertia(20, 8, 6, 0, 0.0, 5), 6, 2});
    c.push_back({"kkt rank 6 of 8, delta 1e-4", kktWithInertia(20, 8, 6, 4, 1e-4, 6)});
    c.push_back({"kkt full rank, delta 1e-2", kktWithInertia(16, 6, 6, 5, 1e-2, 7)});
    c.push_back({"grid kkt, shifted Laplacian", gridKkt(8, 20, 2.5, 0.0, 8)});
    c.push_back({"grid kkt, delta 1e-6", gridKkt(9, 30, 3.1, 1e-6, 9)});
    /* Plain indefinite matrices. */
    c.push_back({"random indefinite", randomIndefinite(40, 0.12, 10)});
    c.push_back({"zero diagonal saddle", saddle(15, 11), 15, 0});
    c.push_back({"zero diagonal saddle, no diagonal stored", saddle(15, 11), 15, 0, false});
    c.push_back({"kkt q=3, no diagonal stored in the rows", kktWithInertia(12, 5, 5, 3, 0.0, 2), 8, 0, false});
    Sym zeroRow = randomIndefinite(20, 0.2, 12);
    for (int j = 0; j < 20; j++) setSym(zeroRow, 7, j, 0.0);
    c.push_back({"zero row and column", zeroRow});
    Sym twin = randomIndefinite(20, 0.3, 13);
    for (int j = 0; j < 20; j++) setSym(twin, 5, j, twin(3, j));
    setSym(twin, 5, 3, twin(3, 3));
    twin(5, 5) = twin(3, 3);
    c.push_back({"duplicated row and column", twin});
    Sym diag = zeros(9);
    for (int i = 0; i < 9; i++) diag(i, i) = (i % 3 == 0) ? -1.0 - i : 1.0 + i;
    c.push_back({"diagonal", diag, 3, 0});
    return c;
}

TEST_F(LdltTest, InertiaAndSolvesMatchLapackOnEveryBackend)
{
    for (const InertiaCase &tc : inertiaCases()) {
        const Spectrum sp = spectrum(tc.matrix);
        /* The fixture must be unambiguous: zero eigenvalues far from the others. */
        ASSERT_GT(sp.gap, 1e-6) << tc.name;
        ASSERT_LT(sp.condition(), 1e5) << tc.name;
        if (tc.expectNeg >= 0) {
            ASSERT_EQ(sp.neg, tc.expectNeg) << tc.name << ": construction vs dsyev";
        }
        if (tc.expectZero >= 0) {
            ASSERT_EQ(sp.zero, tc.expectZero) << tc.name << ": construction vs dsyev";
        }
        const Upper u = toUpper(tc.matrix, tc.zeroDiagonal);
        /* The weak threshold of option linsolver_pivottol's default lets
         * the factors grow, which costs accuracy (the callers refine) but
         * not the inertia; the default threshold must give both. */
        for (const double u0 : {1e-8, 0.0})
        for (const Config &cfg : kConfigs) {
            SCOPED_TRACE(std::string(tc.name) + " / " + cfg.name + (u0 > 0 ? " / u=1e-8" : ""));
            ZLV_ldlt_controls k = controlsFor(cfg);
            if (u0 > 0) k.pivotTol = u0;
            ZLV_ldlt L;
            ZLV_ldlt_result res;
            ldltCreate(ctx, &L, &k);
            ASSERT_GE(ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res), 0);
            ASSERT_GE(ldltFactor(ctx, &L, u.vals.data(), -1, &res), 0);
            EXPECT_EQ(res.negEig, sp.neg);
            EXPECT_EQ(res.nullPivots, sp.zero);
            EXPECT_EQ(res.rankDeficient != 0, sp.zero > 0);
            EXPECT_EQ(res.singular, 0);
            EXPECT_EQ(res.status, sp.zero > 0 ? ZLV_LDLT_WARNING : ZLV_LDLT_OK);
            if (sp.zero == 0 && u0 == 0.0) {
                /* Three right-hand sides at once, each against LU. */
                const int n = u.n, nrhs = 3;
                Vec b(static_cast<size_t>(n) * nrhs);
                for (int r = 0; r < nrhs; r++) {
                    const Vec v = randomVector(n, 100 + r);
                    std::copy(v.begin(), v.end(), b.begin() + static_cast<ptrdiff_t>(r) * n);
                }
                Vec x = b;
                ASSERT_GE(ldltSolveMany(ctx, &L, nrhs, x.data(), n, &res), 0);
                for (int r = 0; r < nrhs; r++) {
                    const Vec br(b.begin() + static_cast<ptrdiff_t>(r) * n, b.begin() + static_cast<ptrdiff_t>(r + 1) * n);
                    const Vec xr(x.begin() + static_cast<ptrdiff_t>(r) * n, x.begin() + static_cast<ptrdiff_t>(r + 1) * n);
                    EXPECT_LE(relDiff(xr, denseSolve(tc.matrix, br)), 1e-10) << "rhs " << r;
                }
                Vec one(b.begin(), b.begin() + n);
                ASSERT_GE(ldltSolve(ctx, &L, one.data(), &res), 0);
                EXPECT_LE(relDiff(one, denseSolve(tc.matrix, Vec(b.begin(), b.begin() + n))), 1e-10);
            }
            ldltRelease(ctx, &L);
        }
    }
}

/* The rows of the null pivots, as the matrix numbers them: two zero rows
 * in an indefinite matrix (the dense back-end's interchanges move them). */
TEST_F(LdltTest, NullPivotRowsAreTheZeroRows)
{
    Sym m = randomIndefinite(20, 0.3, 21);
    for (int j = 0; j < 20; j++) {
        setSym(m, 4, j, 0.0);
        setSym(m, 13, j, 0.0);
    }
    const Upper u = toUpper(m, true);
    for (const Config &cfg : kConfigs) {
        SCOPED_TRACE(cfg.name);
        ZLV_ldlt_controls k = controlsFor(cfg);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        EXPECT_EQ(ldltNullPivotRows(&L, nullptr, 0), 0);
        ASSERT_GE(ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res), 0);
        ASSERT_GE(ldltFactor(ctx, &L, u.vals.data(), -1, &res), 0);
        ASSERT_EQ(res.nullPivots, 2);
        EXPECT_EQ(ldltNullPivotRows(&L, nullptr, 0), 2);
        std::vector<int32_t> rows(2, -1);
        ASSERT_EQ(ldltNullPivotRows(&L, rows.data(), 2), 2);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<int32_t>{4, 13}));
        ldltMarkStale(&L);
        EXPECT_EQ(ldltNullPivotRows(&L, rows.data(), 2), 0);
        ldltRelease(ctx, &L);
    }
}

/* A pattern without off-diagonal entries is its own factorization, chosen
 * automatically at any order: repeated positions summed, the inertia, a
 * null pivot fixed to 1 and named, the solve against the division, and
 * the sign failure without pivoting as the other back-ends give it; the
 * same from a diagonal given without a pattern. */
TEST_F(LdltTest, DiagonalPatternIsItsOwnFactorization)
{
    const int32_t n = 5;
    /* Row 1 holds its diagonal twice (2 + 1), row 3 sums to zero. */
    const std::vector<int64_t> rowStarts = {1, 2, 4, 5, 7, 8};
    const std::vector<int32_t> cols = {1, 2, 2, 3, 4, 4, 5};
    const std::vector<double> vals = {4.0, 2.0, 1.0, -0.5, 1e-3, -1e-3, -8.0};
    /* The same diagonal given without a pattern, row i at position i. */
    const std::vector<double> summed = {4.0, 3.0, -0.5, 0.0, -8.0};
    for (int run = 0; run < 4; run++) {
        const int withoutPattern = run / 2, noPivoting = run % 2;
        SCOPED_TRACE(noPivoting ? "no pivoting" : "pivoting");
        SCOPED_TRACE(withoutPattern ? "without a pattern" : "pattern");
        ZLV_ldlt_controls k;
        ldltDefaultControls(&k);
        k.noPivoting = noPivoting;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        if (withoutPattern)
            ASSERT_EQ(ldltAnalyseDiagonal(ctx, &L, n, &res), ZLV_LDLT_OK);
        else
            ASSERT_EQ(ldltAnalyse(ctx, &L, n, 7, rowStarts.data(), cols.data(), &res), ZLV_LDLT_OK);
        EXPECT_EQ(L.backend, ZLV_LDLT_DIAGONAL);
        const int status = ldltFactor(ctx, &L, withoutPattern ? summed.data() : vals.data(), -1, &res);
        if (noPivoting) {
            EXPECT_EQ(status, ZLV_LDLT_ERR_SIGN);
            EXPECT_EQ(res.signFailure, 1);
            ldltRelease(ctx, &L);
            continue;
        }
        ASSERT_EQ(status, ZLV_LDLT_WARNING);
        EXPECT_EQ(res.negEig, 2);
        EXPECT_EQ(res.nullPivots, 1);
        int32_t row = -1;
        EXPECT_EQ(ldltNullPivotRows(&L, &row, 1), 1);
        EXPECT_EQ(row, 3);
        Vec b = {8.0, 6.0, 1.0, 7.0, 16.0};
        ASSERT_EQ(ldltSolve(ctx, &L, b.data(), &res), ZLV_LDLT_OK);
        EXPECT_EQ(b, (Vec{2.0, 2.0, -2.0, 7.0, -2.0}));
        ldltRelease(ctx, &L);
    }
    /* An identity of two million rows takes the same road. */
    const int32_t big = 2000000;
    std::vector<int64_t> starts(static_cast<size_t>(big) + 1);
    std::vector<int32_t> diag(static_cast<size_t>(big));
    for (int32_t i = 0; i <= big; i++) starts[static_cast<size_t>(i)] = i + 1;
    for (int32_t i = 0; i < big; i++) diag[static_cast<size_t>(i)] = i + 1;
    const Vec ones(static_cast<size_t>(big), 1.0);
    ZLV_ldlt L;
    ZLV_ldlt_result res;
    ldltCreate(ctx, &L, nullptr);
    ASSERT_EQ(ldltAnalyse(ctx, &L, big, big, starts.data(), diag.data(), &res), ZLV_LDLT_OK);
    EXPECT_EQ(L.backend, ZLV_LDLT_DIAGONAL);
    /* Row i at position i: the layer keeps no coordinates of it. */
    EXPECT_EQ(L.rowOf, nullptr);
    EXPECT_EQ(L.colOf, nullptr);
    ASSERT_EQ(ldltFactor(ctx, &L, ones.data(), -1, &res), ZLV_LDLT_OK);
    EXPECT_EQ(res.negEig, 0);
    Vec x = ones;
    ASSERT_EQ(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_OK);
    EXPECT_EQ(x, ones);
    ldltRelease(ctx, &L);
}

/* A position given twice is summed, by both back-ends and by the graph
 * METIS orders. */
TEST_F(LdltTest, RepeatedPositionsAreSummed)
{
    const Sym s = gridKkt(6, 10, 2.0, 0.0, 21);
    const Upper u = toUpper(s);
    Upper split;
    split.n = u.n;
    split.rowStarts.push_back(1);
    for (int i = 0; i < u.n; i++) {
        for (int64_t p = u.rowStarts[i] - 1; p < u.rowStarts[i + 1] - 1; p++) {
            split.cols.push_back(u.cols[p]);
            split.vals.push_back(0.25 * u.vals[p]);
            split.cols.push_back(u.cols[p]);
            split.vals.push_back(0.75 * u.vals[p]);
        }
        split.rowStarts.push_back(split.nnz() + 1);
    }
    const Spectrum sp = spectrum(s);
    const Vec b = randomVector(u.n, 3), ref = denseSolve(s, b);
    for (const Config &cfg : kConfigs) {
        SCOPED_TRACE(cfg.name);
        const ZLV_ldlt_controls k = controlsFor(cfg);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, split.n, split.nnz(), split.rowStarts.data(), split.cols.data(), &res), 0);
        ASSERT_GE(ldltFactor(ctx, &L, split.vals.data(), -1, &res), 0);
        EXPECT_EQ(res.negEig, sp.neg);
        Vec x = b;
        ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);
        EXPECT_LE(relDiff(x, ref), 1e-10);
        ldltRelease(ctx, &L);
    }
}

/* ---- Analysis reuse and the state of the record -------------------------- */

TEST_F(LdltTest, RefactoringWithNewValuesReusesTheAnalysis)
{
    for (const Config &cfg : kConfigs) {
        SCOPED_TRACE(cfg.name);
        const ZLV_ldlt_controls k = controlsFor(cfg);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        const Upper pattern = toUpper(gridKkt(10, 30, 0.0, 0.0, 31));
        ASSERT_GE(ldltAnalyse(ctx, &L, pattern.n, pattern.nnz(), pattern.rowStarts.data(), pattern.cols.data(), &res), 0);
        const uint64_t id = L.patternId;
        int distinctCounts = 0;
        int64_t last = -1;
        /* The shift moves eigenvalues of H through zero: the count changes
         * from one factorization to the next on the same analysis. */
        for (double shift : {0.0, 1.0, 2.5, 3.3, 4.5, 7.9}) {
            const Sym s = gridKkt(10, 30, shift, 0.0, 31);
            const Upper u = toUpper(s);
            ASSERT_EQ(u.cols, pattern.cols);
            ASSERT_GE(ldltFactor(ctx, &L, u.vals.data(), -1, &res), 0);
            EXPECT_EQ(res.negEig, spectrum(s).neg) << "shift " << shift;
            distinctCounts += res.negEig != last;
            last = res.negEig;
            Vec x = randomVector(u.n, 5);
            const Vec ref = denseSolve(s, x);
            ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);
            EXPECT_LE(relDiff(x, ref), 1e-10) << "shift " << shift;
        }
        EXPECT_GE(distinctCounts, 4);
        EXPECT_EQ(L.analyseCount, 1);
        EXPECT_EQ(L.factorCount, 6);
        EXPECT_EQ(L.patternId, id);
        ldltRelease(ctx, &L);
    }
}

TEST_F(LdltTest, NoSolveRunsOnMissingOrStaleFactors)
{
    const Sym s1 = kktWithInertia(10, 4, 4, 2, 0.0, 41);
    const Sym s2 = gridKkt(5, 8, 1.0, 0.0, 42); /* another pattern and order */
    const Upper u1 = toUpper(s1), u2 = toUpper(s2);
    for (const Config &cfg : kConfigs) {
        SCOPED_TRACE(cfg.name);
        const ZLV_ldlt_controls k = controlsFor(cfg);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        const Vec b = randomVector(u1.n, 1);
        Vec x = b;

        /* Nothing analysed: neither factor nor solve. */
        EXPECT_EQ(ldltFactor(ctx, &L, u1.vals.data(), -1, &res), ZLV_LDLT_ERR_STATE);
        EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);
        EXPECT_EQ(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_ERR_STATE);

        /* Analysed, not factored. */
        ASSERT_GE(ldltAnalyse(ctx, &L, u1.n, u1.nnz(), u1.rowStarts.data(), u1.cols.data(), &res), 0);
        EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);
        EXPECT_EQ(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_ERR_STATE);
        EXPECT_EQ(x, b) << "a refused solve leaves the right-hand side alone";

        ASSERT_GE(ldltFactor(ctx, &L, u1.vals.data(), -1, &res), 0);
        EXPECT_EQ(res.negEig, spectrum(s1).neg);
        ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);

        /* The caller changes the values: the factors are stale. */
        ldltMarkStale(&L);
        x = b;
        EXPECT_EQ(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_ERR_STATE);
        ASSERT_GE(ldltFactor(ctx, &L, u1.vals.data(), -1, &res), 0);
        ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);

        /* A failed factorization leaves no factors, not the previous ones,
         * and no count. */
        Vec bad = u1.vals;
        bad[3] = NAN;
        EXPECT_EQ(ldltFactor(ctx, &L, bad.data(), -1, &res), ZLV_LDLT_ERR_VALUES);
        EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);
        bad[3] = INFINITY;
        EXPECT_EQ(ldltFactor(ctx, &L, bad.data(), -1, &res), ZLV_LDLT_ERR_VALUES);
        x = b;
        EXPECT_EQ(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_ERR_STATE);

        /* A new pattern discards the factors of the old one. */
        ASSERT_GE(ldltFactor(ctx, &L, u1.vals.data(), -1, &res), 0);
        ASSERT_GE(ldltAnalyse(ctx, &L, u2.n, u2.nnz(), u2.rowStarts.data(), u2.cols.data(), &res), 0);
        Vec x2 = randomVector(u2.n, 2);
        EXPECT_EQ(ldltSolve(ctx, &L, x2.data(), &res), ZLV_LDLT_ERR_STATE);
        ASSERT_GE(ldltFactor(ctx, &L, u2.vals.data(), -1, &res), 0);
        EXPECT_EQ(res.negEig, spectrum(s2).neg);

        /* A failed analysis leaves nothing behind: no factor, no solve, no count. */
        I32 badCols = u2.cols;
        badCols[2] = 0;
        EXPECT_EQ(ldltAnalyse(ctx, &L, u2.n, u2.nnz(), u2.rowStarts.data(), badCols.data(), &res), ZLV_LDLT_ERR_INPUT);
        EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);
        EXPECT_EQ(L.state, ZLV_LDLT_EMPTY);
        EXPECT_EQ(ldltSolve(ctx, &L, x2.data(), &res), ZLV_LDLT_ERR_STATE);
        EXPECT_EQ(ldltFactor(ctx, &L, u2.vals.data(), -1, &res), ZLV_LDLT_ERR_STATE);
        EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);

        /* Release is idempotent and the record can start over. */
        ldltRelease(ctx, &L);
        ldltRelease(ctx, &L);
        EXPECT_EQ(ldltSolve(ctx, &L, x2.data(), &res), ZLV_LDLT_ERR_STATE);
        ASSERT_GE(ldltAnalyse(ctx, &L, u1.n, u1.nnz(), u1.rowStarts.data(), u1.cols.data(), &res), 0);
        ASSERT_GE(ldltFactor(ctx, &L, u1.vals.data(), -1, &res), 0);
        EXPECT_EQ(res.negEig, spectrum(s1).neg);
        ldltRelease(ctx, &L);
        ldltRelease(ctx, &L);
    }
    /* A record that never held anything releases too. */
    ZLV_ldlt fresh;
    ldltCreate(ctx, &fresh, nullptr);
    ldltRelease(ctx, &fresh);
    ldltRelease(ctx, &fresh);
}

TEST_F(LdltTest, EmptyMatrixFactorsAndSolvesTrivially)
{
    for (const Config &cfg : kConfigs) {
        const ZLV_ldlt_controls k = controlsFor(cfg);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        const int64_t starts[1] = {1};
        EXPECT_EQ(ldltAnalyse(ctx, &L, 0, 0, starts, nullptr, &res), ZLV_LDLT_OK);
        EXPECT_EQ(ldltFactor(ctx, &L, nullptr, -1, &res), ZLV_LDLT_OK);
        EXPECT_EQ(res.negEig, 0);
        EXPECT_EQ(ldltSolve(ctx, &L, nullptr, &res), ZLV_LDLT_OK);
        ldltRelease(ctx, &L);
    }
}

/* Patterns the layer must refuse before a back-end sees them. */
TEST_F(LdltTest, InvalidPatternsAreRefused)
{
    struct Bad {
        const char *name;
        int32_t n;
        I64 starts;
        I32 cols;
    };
    const Bad cases[] = {
        {"negative order", -1, {1}, {}},
        {"first start not 1", 2, {0, 1, 2}, {1, 2}},
        {"starts decrease", 3, {1, 3, 2, 4}, {1, 2, 3}},
        {"last start not nnz+1", 2, {1, 2, 4}, {1, 2}},
        {"lower-triangle entry", 3, {1, 2, 4, 5}, {1, 1, 2, 3}},
        {"column beyond n", 2, {1, 3, 4}, {1, 3, 2}},
        {"column 0", 2, {1, 2, 3}, {0, 2}},
    };
    for (const Bad &c : cases) {
        for (const Config &cfg : kConfigs) {
            SCOPED_TRACE(std::string(c.name) + " / " + cfg.name);
            const ZLV_ldlt_controls k = controlsFor(cfg);
            ZLV_ldlt L;
            ZLV_ldlt_result res;
            ldltCreate(ctx, &L, &k);
            const int64_t nnz = static_cast<int64_t>(c.cols.size());
            EXPECT_EQ(ldltAnalyse(ctx, &L, c.n, nnz, c.starts.data(), c.cols.data(), &res), ZLV_LDLT_ERR_INPUT);
            EXPECT_EQ(res.fatal, 1);
            EXPECT_EQ(L.state, ZLV_LDLT_EMPTY);
            ldltRelease(ctx, &L);
        }
    }
}

TEST_F(LdltTest, AutomaticBackendFollowsTheOrder)
{
    const Sym s = gridKkt(5, 10, 1.5, 0.0, 51); /* order 35 */
    const Upper u = toUpper(s);
    for (int threshold : {34, 35}) {
        ZLV_ldlt_controls k;
        ldltDefaultControls(&k);
        k.denseMaxDim = threshold;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res), 0);
        EXPECT_EQ(L.backend, threshold >= 35 ? ZLV_LDLT_DENSE : ZLV_LDLT_MUMPS);
        if (L.backend == ZLV_LDLT_MUMPS) {
            EXPECT_EQ(L.orderingUsed, ZLV_LDLT_ORDER_METIS);
        }
        ASSERT_GE(ldltFactor(ctx, &L, u.vals.data(), -1, &res), 0);
        EXPECT_EQ(res.negEig, spectrum(s).neg);
        ldltRelease(ctx, &L);
    }
}

/* The same matrix gives the same factors in every run: the iterates of a
 * solve must not depend on the run. At this order the automatic ordering
 * is SCOTCH, which on several threads orders the same matrix differently
 * from one analysis to the next. */
TEST_F(LdltTest, AutomaticOrderingIsReproducible)
{
    const Upper u = gridUpper(90, 1e-8); /* order 12150 */
    int64_t fill[2] = {0, 0};
    Vec x[2];
    for (int run = 0; run < 2; run++) {
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, nullptr);
        ASSERT_GE(ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res), 0);
        ASSERT_GE(ldltFactor(ctx, &L, u.vals.data(), -1, &res), 0);
        EXPECT_EQ(L.orderingUsed, ZLV_LDLT_ORDER_SCOTCH);
        fill[run] = res.factorEntries;
        x[run] = randomVector(u.n, 3);
        ASSERT_GE(ldltSolve(ctx, &L, x[run].data(), &res), 0);
        ldltRelease(ctx, &L);
    }
    EXPECT_EQ(fill[0], fill[1]);
    EXPECT_EQ(x[0], x[1]);
}

/* ---- Retry paths --------------------------------------------------------- */

/* A workspace that is too small (a tiny ICNTL(14), or an ICNTL(23) cap of
 * 1 MB) grows and the factorization is retried with the same result; with
 * no retry allowed it fails and leaves no factors. */
TEST_F(LdltTest, TooSmallWorkspaceGrowsAndRetries)
{
    const Sym s = gridKkt(40, 800, 3.9, 0.0, 61);
    const Upper u = toUpper(s);
    const Vec b = randomVector(u.n, 7), ref = denseSolve(s, b);
    const int64_t neg = spectrum(s).neg;
    struct Squeeze {
        const char *name;
        int percent, capMb, retries;
    };
    for (const Squeeze &q : {Squeeze{"ICNTL(14)=0", 0, 0, 8}, Squeeze{"ICNTL(23)=1", -1, 1, 8},
                             Squeeze{"no retry allowed", -1, 1, 0}}) {
        SCOPED_TRACE(q.name);
        ZLV_ldlt_controls k = controlsFor(kConfigs[0]);
        k.workspacePercent = q.percent;
        k.memoryLimitMb = q.capMb;
        k.maxStorageRetries = q.retries;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res), 0);
        const int status = ldltFactor(ctx, &L, u.vals.data(), -1, &res);
        Vec x = b;
        if (q.retries == 0) {
            EXPECT_EQ(status, ZLV_LDLT_ERR_STORAGE);
            EXPECT_EQ(res.fatal, 1);
            EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);
            EXPECT_EQ(res.backendInfo[0], -19);
            EXPECT_EQ(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_ERR_STATE);
        } else {
            ASSERT_GE(status, 0);
            EXPECT_GE(res.storageRetries, 1);
            EXPECT_EQ(L.storageRetries, res.storageRetries);
            EXPECT_EQ(res.negEig, neg);
            ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);
            EXPECT_LE(relDiff(x, ref), 1e-9);
            /* The grown workspace stays for the next factorization. */
            ASSERT_GE(ldltFactor(ctx, &L, u.vals.data(), -1, &res), 0);
            EXPECT_EQ(res.storageRetries, 0);
        }
        ldltRelease(ctx, &L);
    }
}

/* Without pivoting a zero pivot, or more negative pivots than the caller
 * accepts, is a sign failure with no factors; switching pivoting on then
 * factors on the same analysis. */
TEST_F(LdltTest, NoPivotingFailureFallsBackWithSignFailure)
{
    ctx->debug = 1;
    /* Zero diagonal: the first pivot is zero whatever the order. */
    const Sym zeroDiag = saddle(12, 71);
    /* Quasi-definite [H+I A^T; A -delta I]: fine without pivoting, with
     * exactly m = 6 negative pivots. */
    Sym quasi = kktWithInertia(14, 6, 6, 0, 1e-3, 72);
    for (int i = 0; i < 14; i++) quasi(i, i) += 3.0;
    ASSERT_EQ(spectrum(quasi).neg, 6);
    struct Case {
        const char *name;
        const Sym *matrix;
        int64_t maxNeg;
        bool fails;
    };
    for (const Case &c : {Case{"zero pivot", &zeroDiag, -1, true}, Case{"quasi-definite", &quasi, 6, false},
                          Case{"too many negative pivots", &quasi, 5, true}}) {
        SCOPED_TRACE(c.name);
        const Upper u = toUpper(*c.matrix);
        const int64_t neg = spectrum(*c.matrix).neg;
        ZLV_ldlt_controls k = controlsFor(kConfigs[0]);
        k.noPivoting = 1;
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res), 0);
        out.text.clear();
        const int status = ldltFactor(ctx, &L, u.vals.data(), c.maxNeg, &res);
        Vec x = randomVector(u.n, 9);
        if (!c.fails) {
            EXPECT_EQ(status, ZLV_LDLT_OK);
            EXPECT_EQ(res.negEig, neg);
            ldltRelease(ctx, &L);
            continue;
        }
        EXPECT_EQ(status, ZLV_LDLT_ERR_SIGN);
        EXPECT_EQ(res.signFailure, 1);
        EXPECT_EQ(res.singular, 0);
        EXPECT_EQ(res.fatal, 0);
        EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);
        EXPECT_EQ(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_ERR_STATE);
        if (c.maxNeg < 0) { /* the 64-bit back-end status reaches the debug output */
            EXPECT_NE(out.text.find("back-end -10"), std::string::npos) << out.text;
        }

        /* The callers' retry: pivoting on, factor again, no new analysis. */
        k.noPivoting = 0;
        k.pivotTol = std::max(k.pivotTol, 1e-15);
        ldltSetControls(ctx, &L, &k);
        ASSERT_GE(ldltFactor(ctx, &L, u.vals.data(), c.maxNeg, &res), 0);
        EXPECT_EQ(res.signFailure, 0);
        EXPECT_EQ(res.negEig, neg);
        EXPECT_EQ(L.analyseCount, 1);
        const Vec b = x, ref = denseSolve(*c.matrix, b);
        ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);
        EXPECT_LE(relDiff(x, ref), 1e-10);
        ldltRelease(ctx, &L);
    }
}

/* With pivoting a matrix MUMPS cannot factor is singular, not a sign
 * failure: with pivot tolerance 0 (no threshold test) a zero pivot stops
 * the factorization. */
TEST_F(LdltTest, ZeroPivotWithZeroToleranceIsSingular)
{
    const Upper u = toUpper(saddle(6, 81));
    ZLV_ldlt_controls k = controlsFor(kConfigs[0]);
    k.pivotTol = 0.0;
    ZLV_ldlt L;
    ZLV_ldlt_result res;
    ldltCreate(ctx, &L, &k);
    ASSERT_GE(ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res), 0);
    EXPECT_EQ(ldltFactor(ctx, &L, u.vals.data(), -1, &res), ZLV_LDLT_ERR_SINGULAR);
    EXPECT_EQ(res.singular, 1);
    EXPECT_EQ(res.signFailure, 0);
    EXPECT_EQ(res.negEig, ZLV_LDLT_NEG_UNKNOWN);
    ldltRelease(ctx, &L);
}

/* ---- Memory and threads -------------------------------------------------- */

/* An allocation failure anywhere in analysis or factorization returns
 * through the recovery path with -503 and leaves a record that releases
 * cleanly (the sanitizer build checks for leaks). */
TEST_F(LdltTest, AllocationFailuresLeaveAReleasableRecord)
{
    const Upper u = toUpper(gridKkt(6, 12, 2.0, 0.0, 91));
    for (const Config &cfg : kConfigs) {
        SCOPED_TRACE(cfg.name);
        const ZLV_ldlt_controls k = controlsFor(cfg);
        bool succeeded = false;
        for (int64_t after = 0; after < 40 && !succeeded; after++) {
            ZLV_ldlt L;
            ZLV_ldlt_result res;
            ldltCreate(ctx, &L, &k);
            zlvTestFailAllocationAfter(after);
            const int rc = zlvGuard(ctx, [&] {
                if (ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res) < 0) return -1;
                return ldltFactor(ctx, &L, u.vals.data(), -1, &res);
            });
            zlvTestFailAllocationAfter(-1);
            if (rc == ZLV_RC_OUT_OF_MEMORY) {
                Vec x(static_cast<size_t>(u.n), 1.0);
                EXPECT_NE(ldltSolve(ctx, &L, x.data(), &res), ZLV_LDLT_OK);
            } else {
                ASSERT_GE(rc, 0) << "after " << after;
                succeeded = true;
            }
            ldltRelease(ctx, &L);
        }
        EXPECT_TRUE(succeeded);
    }
}

/* The MUMPS calls run their dense kernels with a BLAS thread count of their
 * own (one thread on small fronts, or linsolver_numthreads); whatever it
 * was, the caller's OpenBLAS count is back after every factorization and
 * solve, and the results are those of the dense back-end. */
TEST_F(LdltTest, BlasThreadCountIsRestoredAroundMumpsCalls)
{
    const Sym s = gridKkt(8, 20, 2.5, 0.0, 71);
    const Upper u = toUpper(s);
    const int before = openblas_get_num_threads();
    for (int solverThreads : {0, 2}) {
        SCOPED_TRACE(solverThreads);
        ctx->linsolver_numthreads = solverThreads;
        openblas_set_num_threads(3);
        const ZLV_ldlt_controls k = controlsFor(kConfigs[0]);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(ctx, &L, &k);
        ASSERT_GE(ldltAnalyse(ctx, &L, u.n, u.nnz(), u.rowStarts.data(), u.cols.data(), &res), 0);
        ASSERT_GE(ldltFactor(ctx, &L, u.vals.data(), -1, &res), 0);
        EXPECT_EQ(openblas_get_num_threads(), 3);
        EXPECT_EQ(res.negEig, spectrum(s).neg);
        Vec x = randomVector(u.n, 5);
        const Vec ref = denseSolve(s, x);
        ASSERT_GE(ldltSolve(ctx, &L, x.data(), &res), 0);
        EXPECT_EQ(openblas_get_num_threads(), 3);
        EXPECT_LE(relDiff(x, ref), 1e-9);
        ldltRelease(ctx, &L);
    }
    ctx->linsolver_numthreads = 0;
    openblas_set_num_threads(before);
}

/* Several records factoring at once in an OpenMP team: every result equals
 * the one computed alone. MUMPS instances corrupt each other when they run
 * concurrently, so this is the test of the layer's serialisation. */
TEST_F(LdltTest, ParallelRecordsGiveTheSerialResults)
{
    struct Job {
        Upper u;
        Config cfg;
        int64_t neg = 0;
        Vec x;
    };
    std::vector<Job> jobs;
    for (int j = 0; j < 12; j++) {
        Job job;
        job.u = toUpper(gridKkt(8 + j, 20 + 9 * j, 1.0 + 0.25 * j, j % 2 ? 1e-8 : 0.0, 200 + j));
        job.cfg = kConfigs[j % 3];
        jobs.push_back(job);
    }
    auto run = [](ZLV_context *c, const Job &job, int64_t *neg, Vec *x) {
        const ZLV_ldlt_controls k = controlsFor(job.cfg);
        ZLV_ldlt L;
        ZLV_ldlt_result res;
        ldltCreate(c, &L, &k);
        int ok = ldltAnalyse(c, &L, job.u.n, job.u.nnz(), job.u.rowStarts.data(), job.u.cols.data(), &res) >= 0;
        ok = ok && ldltFactor(c, &L, job.u.vals.data(), -1, &res) >= 0;
        *neg = res.negEig;
        *x = randomVector(job.u.n, 17);
        ok = ok && ldltSolve(c, &L, x->data(), &res) >= 0;
        ldltRelease(c, &L);
        return ok;
    };
    for (Job &job : jobs) ASSERT_TRUE(run(ctx, job, &job.neg, &job.x));

    const int threads = 8, repeats = 12;
    std::vector<ZLV_context *> ctxs(threads);
    for (auto &c : ctxs) c = ZLV_new();
    int mismatches = 0, runs = 0;
#pragma omp parallel for num_threads(threads) schedule(static, 1) reduction(+ : mismatches, runs)
    for (int t = 0; t < threads; t++) {
        for (int r = 0; r < repeats; r++) {
            const Job &job = jobs[static_cast<size_t>((t * 5 + r) % static_cast<int>(jobs.size()))];
            int64_t neg = -1;
            Vec x;
            const bool ok = run(ctxs[static_cast<size_t>(t)], job, &neg, &x);
            runs++;
            mismatches += !ok || neg != job.neg || relDiff(x, job.x) > 1e-12;
        }
    }
    for (auto &c : ctxs) ZLV_free(&c);
    EXPECT_EQ(runs, threads * repeats);
    EXPECT_EQ(mismatches, 0);
}

} // namespace
