/* Sparse products, sums, A^T D A, A A^T and the upper parts of stored
 * matrices against dense arithmetic on random matrices, in every form and
 * index base; the debug printing. */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "context/zlvTimers.h"
#include "linalg/zlvSparse.h"
#include "linalgTestSupport.h"

namespace {

using namespace linalgtest;
using I32 = std::vector<int32_t>;
using I64 = std::vector<int64_t>;

struct Entry {
    int32_t row, col;
    double value;
};

/* A random m x n matrix as an entry list (0-based): about density * m * n
 * entries, some positions repeated. tri = 1 keeps column >= row, -1
 * column <= row, 0 both. */
std::vector<Entry> randomEntries(std::mt19937 &rng, int32_t m, int32_t n, double density, int tri = 0)
{
    std::vector<Entry> e;
    // An empty matrix must leave here: the index distributions below would get the range 0..-1,
    // which the standard library does not allow.
    if (m <= 0 || n <= 0) return e;
    std::uniform_real_distribution<double> val(-2.0, 2.0), coin(0.0, 1.0);
    std::uniform_int_distribution<int32_t> rowOf(0, m - 1), colOf(0, n - 1);
    // The + 1 guarantees at least one entry however low the density: 37 x 23 at 0.15 gives 127.65,
    // cut to 127, so 128 draws before repeats are added.
    const int64_t count = static_cast<int64_t>(density * m * n) + 1;
    for (int64_t k = 0; k < count; k++) {
        int32_t i = rowOf(rng), j = colOf(rng);
        // Entries on the wrong side are mirrored, not dropped, so the count stays the same. This
        // needs m == n, since a swapped index could otherwise leave its range.
        if (tri > 0 && j < i) std::swap(i, j);
        if (tri < 0 && j > i) std::swap(i, j);
        e.push_back({i, j, val(rng)});
        if (coin(rng) < 0.05) e.push_back({i, j, val(rng)}); /* a repeated position */
    }
    // Shuffling moves repeated positions apart and mixes the rows, so code that reads the list
    // cannot rely on equal entries being neighbours.
    std::shuffle(e.begin(), e.end(), rng);
    return e;
}

/* Dense row-major matrix of an entry list (repeats summed). */
Vec dense(const std::vector<Entry> &e, int32_t m, int32_t n)
{
    Vec a(static_cast<size_t>(m) * n, 0.0);
    for (const Entry &x : e) a[static_cast<size_t>(x.row) * n + x.col] += x.value;
    return a;
}

/* Compressed rows of an entry list; each row keeps the list's order, so
 * its columns are not sorted. */
struct Csr {
    // Holds m + 1 offsets; row i covers rowStart[i] up to, but not including, rowStart[i + 1].
    // Both the offsets and the column indices carry the index base.
    I64 rowStart;
    // The same columns are kept in both widths, so one compressed matrix can back either the
    // 32-bit or the 64-bit structure.
    I32 col32;
    I64 col64;
    Vec values;
};
Csr compress(const std::vector<Entry> &e, int32_t m, int base)
{
    Csr c;
    c.rowStart.assign(static_cast<size_t>(m) + 1, 0);
    // Counting into slot row + 1 lets the running sum below turn counts into starts: two entries
    // in row 0 and one in row 1 give 0 2 1, then 0 2 3.
    for (const Entry &x : e) c.rowStart[x.row + 1]++;
    for (int32_t i = 0; i < m; i++) c.rowStart[i + 1] += c.rowStart[i];
    // A separate copy of the row starts advances as entries are placed, so rowStart itself stays
    // intact. The end offset is left out because no row begins there; with m = 0 the copy is
    // empty.
    I64 fill(c.rowStart.begin(), c.rowStart.end() - 1);
    c.col32.resize(e.size());
    c.col64.resize(e.size());
    c.values.resize(e.size());
    for (const Entry &x : e) {
        const int64_t p = fill[x.row]++;
        c.col32[p] = x.col + base;
        c.col64[p] = x.col + base;
        c.values[p] = x.value;
    }
    // The base is added last because the placement above uses the offsets to index zero-based
    // vectors.
    for (int64_t &s : c.rowStart) s += base;
    return c;
}

enum class Form { Csr32, Csr64, Coo32, Coo64 };
// Av and ATv use the matrix as stored. Hv and AddHv read one stored triangle as a full symmetric
// matrix; Hv overwrites y and AddHv adds to it.
enum class Op { Av, ATv, Hv, AddHv };

struct ProductCase {
    const char *name;
    Form form;
    Op op;
    int base;
    // The symmetric products ignore n and take m for both dimensions.
    int32_t m, n;
    double density;
    int tri; /* stored triangle of the symmetric products */
};

/* Test names from the case tables. */
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    // googletest appends this to the test's name, so names must be unique within a table and
    // contain no spaces or dashes.
    return info.param.name;
}

// googletest finds this overload by argument-dependent lookup and prints the case name in
// failures; without it the parameter would appear as raw bytes.
void PrintTo(const ProductCase &c, std::ostream *os) { *os << c.name; }

class SparseProduct : public ContextTest, public ::testing::WithParamInterface<ProductCase> {};

/* y = A x, A^T x or H x in one form, against the dense product. Coordinate
 * A x and A^T x also get entries in rows just outside the range, which
 * they must skip; the output starts as garbage, which every product but
 * the accumulating one must clear. */
TEST_P(SparseProduct, MatchesDenseProduct)
{
    const ProductCase c = GetParam();
    // The seed comes from the case itself, so a failing case draws the same matrix and vector when
    // it is run again alone or in another order.
    std::mt19937 rng(static_cast<unsigned>(c.m * 131 + c.n * 7 + c.base + static_cast<int>(c.op) * 17));
    const bool sym = c.op == Op::Hv || c.op == Op::AddHv;
    const int32_t m = c.m, n = sym ? c.m : c.n;
    std::vector<Entry> e = randomEntries(rng, m, n, c.density, sym ? c.tri : 0);
    const Vec a = dense(e, m, n);

    const bool trans = c.op == Op::ATv;
    // The transposed product swaps the lengths: x then has one value per row and y one per column.
    const int32_t lenX = trans ? m : n, lenY = trans ? n : m;
    const Vec x = randomVector(rng, lenX);
    Vec y(static_cast<size_t>(lenY > 0 ? lenY : 0), 7.5);
    const Vec y0 = y;

    // scale sums the absolute values of the terms behind each output. Terms may cancel in ref, so
    // the rounding error allowed at the end has to follow their size and not the size of the
    // result.
    Vec ref(y.size(), 0.0), scale(y.size(), 0.0);
    for (int32_t i = 0; i < m; i++) {
        for (int32_t j = 0; j < n; j++) {
            const double v = a[static_cast<size_t>(i) * n + j];
            if (v == 0.0) continue;
            if (!sym) {
                const int32_t out = trans ? j : i, in = trans ? i : j;
                ref[out] += v * x[in];
                scale[out] += std::fabs(v * x[in]);
            } else {
                ref[i] += v * x[j];
                scale[i] += std::fabs(v * x[j]);
                // An off-diagonal entry stands for its mirror image too, while a diagonal one
                // counts once. A stored 2 at (0, 1) with x = (3, 4) adds 8 to y[0] and 6 to y[1].
                if (i != j) {
                    ref[j] += v * x[i];
                    scale[j] += std::fabs(v * x[i]);
                }
            }
        }
    }
    // The accumulating product keeps what y held, so the reference starts from the saved copy, 7.5
    // in each place.
    if (c.op == Op::AddHv)
        for (size_t i = 0; i < ref.size(); i++) ref[i] += y0[i];

    const int b = c.base;
    if (c.form == Form::Csr32 || c.form == Form::Csr64) {
        Csr s = compress(e, m, b);
        if (c.form == Form::Csr32) {
            ZLV_csr_matrix A{m, n, s.rowStart.data(), s.col32.data(), s.values.data()};
            if (c.op == Op::Av) multiplyCsrVec(ctx, b, &A, x.data(), y.data());
            if (c.op == Op::ATv) multiplyCsrTransVec(ctx, b, &A, x.data(), y.data());
            if (c.op == Op::Hv) multiplyCsrSymVec(ctx, b, &A, x.data(), y.data());
        } else {
            ZLV_csr64_matrix A{m, n, static_cast<int64_t>(e.size()), s.rowStart.data(), s.col64.data(),
                               s.values.data(), nullptr};
            if (c.op == Op::Av) multiplyCsrVec64(ctx, b, 1, &A, x.data(), y.data());
            if (c.op == Op::ATv) multiplyCsrTransVec64(ctx, b, 0, &A, x.data(), y.data());
            if (c.op == Op::Hv) multiplyCsrSymVec64(ctx, b, 1, &A, x.data(), y.data());
        }
    } else {
        I32 r32, c32;
        I64 r64, c64;
        Vec v;
        for (const Entry &x1 : e) {
            r32.push_back(x1.row + b), c32.push_back(x1.col + b), v.push_back(x1.value);
        }
        if (!sym && m > 0 && n > 0) {
            /* Rows one below and one beyond the range. */
            for (int32_t row : {-1, m}) {
                // The value 1e6 makes a row that is not skipped stand out far beyond the
                // tolerance, and column 0 is valid, so the row alone must cause the skip. With m =
                // 33 and base 1 the stored rows are 0 and 34. Column 0 has to exist, hence the
                // test for n > 0.
                r32.push_back(row + b), c32.push_back(b), v.push_back(1e6);
            }
        }
        // The wide indices are copied from the narrow ones after the extra rows went in, so both
        // forms see the same entries.
        for (size_t k = 0; k < r32.size(); k++) r64.push_back(r32[k]), c64.push_back(c32[k]);
        // The count comes from v and not from e, because v includes the two extra entries.
        ZLV_coo_matrix A{static_cast<int64_t>(v.size()), r32.data(), c32.data(), v.data()};
        ZLV_coo64_matrix A64{static_cast<int64_t>(v.size()), r64.data(), c64.data(), v.data()};
        if (c.form == Form::Coo32 && c.op == Op::Av) multiplyCooVec(ctx, b, m, &A, x.data(), y.data());
        // The coordinate structure has no dimensions, so they are arguments: y's length n comes
        // first, then m, the bound that makes rows -1 and m invalid.
        if (c.form == Form::Coo32 && c.op == Op::ATv) multiplyCooTransVec(ctx, b, n, m, &A, x.data(), y.data());
        if (c.form == Form::Coo64 && c.op == Op::ATv) multiplyCooTransVec64(ctx, b, n, m, &A64, x.data(), y.data());
        if (c.op == Op::Hv) multiplyCooSymVec(ctx, b, n, &A, x.data(), y.data());
        // No dimension is passed here: this product clears nothing and touches y just at the
        // stored positions.
        if (c.op == Op::AddHv) addCooSymVec(ctx, b, &A, x.data(), y.data());
    }

    // The tolerance grows with the summed term sizes; the + 1.0 keeps it above zero for outputs
    // that no entry reaches.
    for (size_t i = 0; i < y.size(); i++)
        EXPECT_NEAR(y[i], ref[i], 1e-13 * (scale[i] + std::fabs(ref[i]) + 1.0)) << c.name << " entry " << i;
}

// The products that are not symmetric use m different from n, so mixing up the two dimensions
// shows. In the cases without rows or columns randomEntries returns no entries; Csr32_ATv_noRows,
// for example, still has six outputs to clear.
const ProductCase kProductCases[] = {
    {"Csr32_Av_base0", Form::Csr32, Op::Av, 0, 37, 23, 0.15, 0},
    {"Csr32_Av_base1", Form::Csr32, Op::Av, 1, 37, 23, 0.15, 0},
    {"Csr32_ATv_base0", Form::Csr32, Op::ATv, 0, 29, 41, 0.1, 0},
    {"Csr32_ATv_base1", Form::Csr32, Op::ATv, 1, 29, 41, 0.1, 0},
    {"Csr32_Hv_upper_base0", Form::Csr32, Op::Hv, 0, 31, 31, 0.2, 1},
    {"Csr32_Hv_lower_base1", Form::Csr32, Op::Hv, 1, 31, 31, 0.2, -1},
    {"Csr64_Av_base0", Form::Csr64, Op::Av, 0, 50, 20, 0.2, 0},
    {"Csr64_Av_base1", Form::Csr64, Op::Av, 1, 50, 20, 0.2, 0},
    {"Csr64_ATv_base0", Form::Csr64, Op::ATv, 0, 20, 50, 0.2, 0},
    {"Csr64_ATv_base1", Form::Csr64, Op::ATv, 1, 20, 50, 0.2, 0},
    {"Csr64_Hv_upper_base0", Form::Csr64, Op::Hv, 0, 40, 40, 0.1, 1},
    {"Csr64_Hv_upper_base1", Form::Csr64, Op::Hv, 1, 40, 40, 0.1, 1},
    {"Coo32_Av_base0", Form::Coo32, Op::Av, 0, 33, 27, 0.1, 0},
    {"Coo32_Av_base1", Form::Coo32, Op::Av, 1, 33, 27, 0.1, 0},
    {"Coo32_ATv_base0", Form::Coo32, Op::ATv, 0, 27, 33, 0.1, 0},
    {"Coo32_ATv_base1", Form::Coo32, Op::ATv, 1, 27, 33, 0.1, 0},
    {"Coo64_ATv_base0", Form::Coo64, Op::ATv, 0, 45, 12, 0.2, 0},
    {"Coo64_ATv_base1", Form::Coo64, Op::ATv, 1, 45, 12, 0.2, 0},
    {"Coo32_Hv_upper_base0", Form::Coo32, Op::Hv, 0, 25, 25, 0.2, 1},
    {"Coo32_Hv_lower_base1", Form::Coo32, Op::Hv, 1, 25, 25, 0.2, -1},
    {"Coo32_AddHv_base0", Form::Coo32, Op::AddHv, 0, 25, 25, 0.2, 1},
    {"Coo32_AddHv_base1", Form::Coo32, Op::AddHv, 1, 25, 25, 0.2, -1},
    /* Zero dimensions and no entries: y = 0 (the accumulating form: y). */
    {"Csr32_Av_noCols", Form::Csr32, Op::Av, 0, 6, 0, 0.5, 0},
    {"Csr32_ATv_noRows", Form::Csr32, Op::ATv, 1, 0, 6, 0.5, 0},
    {"Csr64_Hv_empty", Form::Csr64, Op::Hv, 0, 0, 0, 0.5, 1},
    {"Csr64_ATv_noRows", Form::Csr64, Op::ATv, 0, 0, 5, 0.5, 0},
    {"Coo32_Av_noCols", Form::Coo32, Op::Av, 1, 5, 0, 0.5, 0},
    {"Coo64_ATv_noRows", Form::Coo64, Op::ATv, 0, 0, 5, 0.5, 0},
    {"Coo32_AddHv_empty", Form::Coo32, Op::AddHv, 0, 0, 0, 0.5, 1},
};
INSTANTIATE_TEST_SUITE_P(AllForms, SparseProduct, ::testing::ValuesIn(kProductCases), caseName<ProductCase>);

class SparseProducts : public ContextTest {};

TEST_F(SparseProducts, EmptyMatrixClearsTheOutputAndDebugCountsProducts)
{
    /* Rows with no entries: the products still write zeros. */
    I64 starts{0, 0, 0, 0};
    I64 cols64;
    I32 cols32;
    Vec values, x{1, 2, 3}, y(3, 9.0);
    // The column and value vectors are empty, so their data() may be null. The all-zero row starts
    // must keep the products from reading through them.
    ZLV_csr_matrix A{3, 3, starts.data(), cols32.data(), values.data()};
    multiplyCsrVec(ctx, 0, &A, x.data(), y.data());
    EXPECT_EQ(y, Vec(3, 0.0));
    ZLV_csr64_matrix A64{3, 3, 0, starts.data(), cols64.data(), values.data(), nullptr};
    // The product above left zeros in y, so it needs garbage again or the next check would pass
    // without any clearing.
    y.assign(3, 9.0);
    multiplyCsrSymVec64(ctx, 0, 0, &A64, x.data(), y.data());
    EXPECT_EQ(y, Vec(3, 0.0));
    // Both products so far ran with debug off, which must leave the counters alone.
    EXPECT_EQ(ctx->numAvProducts, 0);
    EXPECT_EQ(ctx->numHvProducts, 0);

    /* With debug 1 every product counts itself and its slot accumulates. */
    ctx->debug = 1;
    multiplyCsrVec(ctx, 0, &A, x.data(), y.data());
    multiplyCsrVec64(ctx, 0, 0, &A64, x.data(), y.data());
    multiplyCsrTransVec(ctx, 0, &A, x.data(), y.data());
    multiplyCsrSymVec64(ctx, 0, 0, &A64, x.data(), y.data());
    // The 32-bit and 64-bit forms of A x share one counter, so two calls give 2.
    EXPECT_EQ(ctx->numAvProducts, 2);
    EXPECT_EQ(ctx->numATvProducts, 1);
    EXPECT_EQ(ctx->numHvProducts, 1);
}

TEST_F(SparseProducts, LeastSquaresGradientSkipsResidualsOutOfRange)
{
    /* J = [[1, 2], [0, 3]], r = (5, 7): J^T r = (5, 31); entries for
     * residuals -1 and 2 are ignored. */
    Vec jac{1, 2, 3, 100, 100};
    I64 rsds{0, 0, 1, -1, 2}, vars{0, 1, 1, 0, 1};
    Vec r{5, 7};
    ctx->lsq_n = 2;
    ctx->numRsds = 2;
    // The count covers all five entries, including the two whose residual index is out of range;
    // those carry the value 100, so using one would spoil the gradient.
    ctx->nnzRsdJac = 5;
    ctx->rsdJac = jac.data();
    ctx->rsdJacIndexRsds = rsds.data();
    ctx->rsdJacIndexVars = vars.data();
    ctx->rsdValues = r.data();
    Vec g(2, -1.0);
    computeLsqGradient(ctx, g.data());
    EXPECT_EQ(g, (Vec{5, 31}));
    // The context only borrowed these local vectors. The pointers are taken back before the
    // vectors are destroyed, so that freeing the context later cannot reach them.
    ctx->rsdJac = nullptr;
    ctx->rsdJacIndexRsds = ctx->rsdJacIndexVars = nullptr;
    ctx->rsdValues = nullptr;
    ctx->nnzRsdJac = 0;
}

/* ---- A + B ----------------------------------------------------------------- */

/* Row-grouped coordinate matrix (rows increasing, random order within a
 * row) of an entry list. */
struct Grouped {
    I32 rows, cols;
    Vec values;
    // Returns a view into the vectors, valid while this object lives and its vectors do not grow.
    ZLV_coo_matrix coo() { return {static_cast<int64_t>(values.size()), rows.data(), cols.data(), values.data()}; }
};
Grouped groupByRow(std::vector<Entry> e)
{
    // The stable sort keeps the list's order within a row, so columns stay unsorted and repeats
    // need not be neighbours. The list is taken by value, which leaves the caller's copy unsorted.
    std::stable_sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) { return a.row < b.row; });
    Grouped g;
    for (const Entry &x : e) g.rows.push_back(x.row), g.cols.push_back(x.col), g.values.push_back(x.value);
    return g;
}

class SparseSums : public ContextTest {};

TEST_F(SparseSums, UnionPatternAndValuesMatchDenseSum)
{
    std::mt19937 rng(11);
    const int32_t n = 30;
    std::vector<Entry> ea = randomEntries(rng, n, n, 0.08), eb = randomEntries(rng, n, n, 0.08);
    /* A position in both, and one twice in A. */
    ea.push_back({4, 9, 1.5});
    // Position (4, 9) must yield one entry in the union, with 1.5 + 2.5 added to whatever the
    // random entries put there. The doubled (7, 7) in A must likewise collapse to one.
    eb.push_back({4, 9, 2.5});
    ea.push_back({7, 7, 1.0});
    ea.push_back({7, 7, 1.0});
    Grouped ga = groupByRow(ea), gb = groupByRow(eb);
    ZLV_coo_matrix A = ga.coo(), B = gb.coo();
    const Vec sum = [&] {
        Vec s = dense(ea, n, n), t = dense(eb, n, n);
        for (size_t i = 0; i < s.size(); i++) s[i] += t[i];
        return s;
    }();
    /* Expected pattern: per row the columns in order of first appearance,
     * A's entries before B's. */
    I32 expRows, expCols;
    for (int32_t i = 0; i < n; i++) {
        // Restarted for each row. A column is recorded the first time it appears, with A scanned
        // before B, so A's columns lead and B adds just the new ones.
        std::vector<bool> seen(n, false);
        for (const Grouped *g : {&ga, &gb})
            for (size_t k = 0; k < g->rows.size(); k++)
                if (g->rows[k] == i && !seen[g->cols[k]]) {
                    seen[g->cols[k]] = true;
                    expRows.push_back(i), expCols.push_back(g->cols[k]);
                }
    }

    int64_t nnzC = -1;
    EXPECT_EQ(countUnionNonzeros(ctx, n, &A, &B, &nnzC), 0);
    // The arrays below are sized by this count, so a wrong count has to end the test here.
    ASSERT_EQ(nnzC, static_cast<int64_t>(expRows.size()));

    I32 rows(nnzC), cols(nnzC);
    Vec vals(nnzC, 99.0);
    ZLV_coo_matrix C{nnzC, rows.data(), cols.data(), vals.data()};
    EXPECT_EQ(addSparseMatrices(ctx, 0, n, &A, &B, nnzC, &C), 0);
    EXPECT_EQ(rows, expRows);
    EXPECT_EQ(cols, expCols);
    EXPECT_EQ(vals, Vec(nnzC, 99.0)); /* pattern mode leaves values alone */
    // Mode 1 fills in values at the positions that the mode 0 call wrote, so the pattern call has
    // to come first.
    EXPECT_EQ(addSparseMatrices(ctx, 1, n, &A, &B, nnzC, &C), 0);
    for (int64_t p = 0; p < nnzC; p++)
        EXPECT_NEAR(vals[p], sum[static_cast<size_t>(rows[p]) * n + cols[p]], 1e-14);

    /* Compressed rows, both at once: the same positions and values. */
    I64 start(n + 1, -1), col64(nnzC);
    Vec vals64(nnzC);
    ZLV_csr64_matrix C64{n, n, nnzC, start.data(), col64.data(), vals64.data(), nullptr};
    // Mode 2 writes the row starts, columns and values in one call. Its values are compared
    // exactly with those of mode 1, not within a tolerance.
    EXPECT_EQ(addSparseMatrices64(ctx, 2, n, &A, &B, nnzC, &C64), 0);
    EXPECT_EQ(start[n], nnzC);
    for (int32_t i = 0; i < n; i++)
        for (int64_t p = start[i]; p < start[i + 1]; p++) {
            EXPECT_EQ(rows[p], i);
            EXPECT_EQ(col64[p], cols[p]);
            EXPECT_EQ(vals64[p], vals[p]);
        }
}

/* ---- A^T D A ---------------------------------------------------------------- */

struct AtdaCase {
    const char *name;
    int32_t m, n;
    double density;
    bool sortedRows;
    bool weights;
};

void PrintTo(const AtdaCase &c, std::ostream *os) { *os << c.name; }

class SparseAtda : public ContextTest, public ::testing::WithParamInterface<AtdaCase> {};

/* Pattern count, pattern and values of the upper triangle of A^T D A
 * against the dense product: positions row by row with ascending columns,
 * exactly the structurally nonzero positions. */
TEST_P(SparseAtda, PatternAndValuesMatchDenseProduct)
{
    const AtdaCase c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.m * 3 + c.n));
    std::vector<Entry> e = randomEntries(rng, c.m, c.n, c.density);
    // compress keeps the list's order, so sorting the list here gives ascending columns in each
    // row, with repeats side by side. Otherwise the rows keep the shuffled order.
    if (c.sortedRows)
        std::sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
    Csr s = compress(e, c.m, 0);
    ZLV_csr64_matrix A{c.m, c.n, static_cast<int64_t>(e.size()), s.rowStart.data(), s.col64.data(),
                       s.values.data(), nullptr};
    Vec d = randomVector(rng, c.m);
    for (double &w : d) w += 2.0;

    /* Dense reference and structural pattern. */
    const int32_t n = c.n;
    Vec ref(static_cast<size_t>(n) * n, 0.0);
    std::vector<char> structural(static_cast<size_t>(n) * n, 0);
    const Vec a = dense(e, c.m, n);
    std::vector<std::vector<int32_t>> rowCols(c.m);
    for (const Entry &x : e) rowCols[x.row].push_back(x.col);
    for (int32_t i = 0; i < c.m; i++) {
        // Any two columns that meet in a row mark their position, even if the values there happen
        // to cancel: the pattern depends on the structure and not on the numbers. Pairing a column
        // with itself marks the diagonal.
        for (int32_t j : rowCols[i])
            for (int32_t k : rowCols[i]) structural[static_cast<size_t>(j) * n + k] = 1;
        // Cases without weights pass a null D to the product, which must then act as the identity.
        const double w = c.weights ? d[i] : 1.0;
        for (int32_t j = 0; j < n; j++)
            for (int32_t k = j; k < n; k++)
                ref[static_cast<size_t>(j) * n + k] += a[static_cast<size_t>(i) * n + j] * w * a[static_cast<size_t>(i) * n + k];
    }
    // Scanning j and then k >= j lists the upper triangle by rows with ascending columns, the
    // order the product must write.
    I32 expRows, expCols;
    for (int32_t j = 0; j < n; j++)
        for (int32_t k = j; k < n; k++)
            if (structural[static_cast<size_t>(j) * n + k]) expRows.push_back(j), expCols.push_back(k);

    int64_t nnzC = -1;
    ASSERT_EQ(countATANonzeros(ctx, &A, &nnzC), 0);
    ASSERT_EQ(nnzC, static_cast<int64_t>(expRows.size()));
    I32 rows(nnzC, -1), cols(nnzC, -1);
    Vec vals(nnzC, 0.0);
    ZLV_coo_matrix C{nnzC, rows.data(), cols.data(), vals.data()};
    ASSERT_EQ(multiplyATDA(ctx, 0, &A, c.weights ? d.data() : nullptr, &C), 0);
    EXPECT_EQ(rows, expRows);
    EXPECT_EQ(cols, expCols);
    // The value call works on the pattern left in C by the call before it, for the same A.
    ASSERT_EQ(multiplyATDA(ctx, 1, &A, c.weights ? d.data() : nullptr, &C), 0);
    for (int64_t p = 0; p < nnzC; p++)
        EXPECT_NEAR(vals[p], ref[static_cast<size_t>(rows[p]) * n + cols[p]], 1e-12) << p;

    /* Weights all one give A^T A exactly. */
    if (!c.weights) {
        // Multiplying by 1.0 is exact, so explicit unit weights must reproduce the values with no
        // tolerance. C1 shares the row and column arrays already filled and has values of its own.
        Vec ones(static_cast<size_t>(c.m), 1.0), v1(nnzC);
        ZLV_coo_matrix C1{nnzC, rows.data(), cols.data(), v1.data()};
        ASSERT_EQ(multiplyATDA(ctx, 1, &A, ones.data(), &C1), 0);
        EXPECT_EQ(v1, vals);
    }
}

const AtdaCase kAtdaCases[] = {
    {"SortedRows_NoWeights", 60, 25, 0.12, true, false},
    {"SortedRows_Weights", 60, 25, 0.12, true, true},
    {"UnsortedRows_NoWeights", 40, 30, 0.1, false, false},
    {"UnsortedRows_Weights", 40, 30, 0.1, false, true},
    {"DenseRows", 8, 50, 0.7, true, true},
    {"WideSparse", 300, 200, 0.01, false, true},
};
INSTANTIATE_TEST_SUITE_P(Random, SparseAtda, ::testing::ValuesIn(kAtdaCases), caseName<AtdaCase>);

/* A product large enough to be gathered by the OpenMP team gives the
 * serial run's pattern and values bit for bit. */
TEST_F(SparseAtda, TeamAndSerialRunsAgreeExactly)
{
    std::mt19937 rng(17);
    const int32_t m = 70000, n = 1500;
    std::uniform_int_distribution<int32_t> colOf(0, n - 1);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    I64 start{0}, col;
    Vec values, d(m);
    for (int32_t i = 0; i < m; i++) {
        I64 row;
        // Columns are drawn independently, so a row may hold the same one twice. With 70000 rows
        // of 8 the matrix has 560000 entries.
        for (int k = 0; k < 8; k++) row.push_back(colOf(rng));
        std::sort(row.begin(), row.end());
        for (int64_t c : row) col.push_back(c), values.push_back(val(rng));
        start.push_back(static_cast<int64_t>(col.size()));
        d[i] = 1.0 + val(rng);
    }
    ZLV_csr64_matrix A{m, n, static_cast<int64_t>(col.size()), start.data(), col.data(), values.data(), nullptr};

    const int saved = omp_get_max_threads();
    // A failing ASSERT inside the lambda returns from the lambda alone, so the line that restores
    // the thread count is still reached.
    auto run = [&](int threads, I32 *rows, I32 *cols, Vec *vals) {
        omp_set_num_threads(threads);
        int64_t nnzC = 0;
        ASSERT_EQ(countATANonzeros(ctx, &A, &nnzC), 0);
        rows->assign(nnzC, -1), cols->assign(nnzC, -1), vals->assign(nnzC, 0.0);
        ZLV_coo_matrix C{nnzC, rows->data(), cols->data(), vals->data()};
        ASSERT_EQ(multiplyATDA(ctx, 0, &A, d.data(), &C), 0);
        ASSERT_EQ(multiplyATDA(ctx, 1, &A, d.data(), &C), 0);
    };
    I32 r1, c1, r4, c4;
    Vec v1, v4;
    run(1, &r1, &c1, &v1);
    run(4, &r4, &c4, &v4);
    omp_set_num_threads(saved);
    EXPECT_EQ(r4, r1);
    EXPECT_EQ(c4, c1);
    EXPECT_TRUE(v4 == v1);
    /* Spot check against the definition: C(j, k) = sum_i a_ij d_i a_ik. */
    for (size_t p = 0; p < v1.size(); p += v1.size() / 7 + 1) {
        // The step of size / 7 + 1 checks at most seven positions, since each one rescans the
        // whole matrix, and the + 1 keeps the step from being zero. Adding into aj and ak sums
        // repeated columns before the product is taken.
        double ref = 0.0;
        for (int32_t i = 0; i < m; i++) {
            double aj = 0.0, ak = 0.0;
            for (int64_t q = start[i]; q < start[i + 1]; q++) {
                if (col[q] == r1[p]) aj += values[q];
                if (col[q] == c1[p]) ak += values[q];
            }
            ref += aj * d[i] * ak;
        }
        EXPECT_NEAR(v1[p], ref, 1e-12);
    }
}

TEST_F(SparseAtda, EmptyAndInvalidStructures)
{
    // Row 0 holds column 0 and row 1 holds column 3, so the same arrays are valid for n = 4 and
    // out of range for n = 3, as used further down.
    I64 start{0, 1, 2}, col{0, 3};
    Vec v{1.0, 2.0};
    I32 r(4, -7), c(4, -7);
    Vec cv(4, -7.0);
    ZLV_coo_matrix C{4, r.data(), c.data(), cv.data()};

    /* A zero dimension or no entries: count 0, nothing written. */
    for (ZLV_csr64_matrix A : {ZLV_csr64_matrix{0, 4, 2, start.data(), col.data(), v.data(), nullptr},
                               ZLV_csr64_matrix{2, 0, 2, start.data(), col.data(), v.data(), nullptr},
                               ZLV_csr64_matrix{2, 4, 0, start.data(), col.data(), v.data(), nullptr}}) {
        // The count starts at 5 so that the 0 has to be written. In the last of the three matrices
        // the row starts still describe two entries; its entry count of 0 alone makes it empty.
        int64_t nnzC = 5;
        EXPECT_EQ(countATANonzeros(ctx, &A, &nnzC), 0);
        EXPECT_EQ(nnzC, 0);
        EXPECT_EQ(multiplyATDA(ctx, 0, &A, nullptr, &C), 0);
    }
    EXPECT_EQ(r, I32(4, -7));

    /* A column outside [0, n) or decreasing row starts: -1, nothing written,
     * the message only with debug 1. */
    ZLV_csr64_matrix bad{2, 3, 2, start.data(), col.data(), v.data(), nullptr};
    int64_t nnzC = 5;
    EXPECT_EQ(countATANonzeros(ctx, &bad, &nnzC), -1);
    // Unlike the empty case, a rejected structure leaves the caller's count as it was.
    EXPECT_EQ(nnzC, 5);
    EXPECT_TRUE(out.messages.empty());
    ctx->debug = 1;
    EXPECT_EQ(multiplyATDA(ctx, 0, &bad, nullptr, &C), -1);
    EXPECT_EQ(r, I32(4, -7));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0], " ERROR: mkl_sparse_d_create_csr A (multiply)\n");
    I64 backwards{0, 2, 1};
    ZLV_csr64_matrix bad2{2, 4, 2, backwards.data(), col.data(), v.data(), nullptr};
    EXPECT_EQ(countATANonzeros(ctx, &bad2, &nnzC), -1);
    // Of the two failing calls made since debug became 1, the product and the count, just one is
    // counted.
    EXPECT_EQ(ctx->numATAProducts, 1);
}

/* ---- A A^T ------------------------------------------------------------------ */

struct AatCase {
    const char *name;
    int32_t m, n;
    double density;
    bool sortedRows; /* columns ascending within each row */
    bool emptyRows;  /* every third row without entries */
};

void PrintTo(const AatCase &c, std::ostream *os) { *os << c.name; }

class SparseAat : public ContextTest, public ::testing::WithParamInterface<AatCase> {};

/* The upper triangle of A A^T against dense arithmetic: its size, its
 * sorted pattern, and the product's pattern (each row the diagonal, then
 * the rows met walking the row's entries and each column's rows upwards)
 * with the values at those positions. */
TEST_P(SparseAat, PatternAndValuesMatchDenseProduct)
{
    const AatCase c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.m * 5 + c.n * 3 + 1));
    std::vector<Entry> e = randomEntries(rng, c.m, c.n, c.density);
    // Drops rows 1, 4, 7 and so on. Their diagonal positions remain in the pattern, with value
    // zero.
    if (c.emptyRows)
        e.erase(std::remove_if(e.begin(), e.end(), [](const Entry &x) { return x.row % 3 == 1; }), e.end());
    if (c.sortedRows)
        std::sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
    Csr s = compress(e, c.m, 0);
    ZLV_csr_matrix A{c.m, c.n, s.rowStart.data(), s.col32.data(), s.values.data()};

    /* Dense reference and the structure: which rows hold which column. */
    const int32_t m = c.m;
    const Vec a = dense(e, m, c.n);
    std::vector<std::vector<char>> holds(m, std::vector<char>(c.n, 0));
    for (const Entry &x : e) holds[x.row][x.col] = 1;
    // Two rows give a structural nonzero when they hold a common column, whatever the values are.
    auto shares = [&](int32_t i, int32_t j) {
        for (int32_t k = 0; k < c.n; k++)
            if (holds[i][k] && holds[j][k]) return true;
        return false;
    };
    I32 sortedRows, sortedCols, walkRows, walkCols;
    for (int32_t i = 0; i < m; i++) {
        for (int32_t j = i; j < m; j++)
            if (j == i || shares(i, j)) sortedRows.push_back(i), sortedCols.push_back(j);
        std::vector<char> met(m, 0);
        // Marking the diagonal first puts it at the head of the row and keeps the walk from adding
        // it again.
        met[i] = 1;
        walkRows.push_back(i), walkCols.push_back(i);
        // The walk order depends on how the row is stored. If row 0 stores column 5 before column
        // 2, with column 5 also in row 3 and column 2 in rows 1 and 3, the result is 0 3 1, while
        // the sorted pattern has 0 1 3.
        for (int64_t p = s.rowStart[i]; p < s.rowStart[i + 1]; p++)
            for (int32_t j = i + 1; j < m; j++)
                if (!met[j] && holds[j][s.col32[p]]) {
                    met[j] = 1;
                    walkRows.push_back(i), walkCols.push_back(j);
                }
    }
    // Both orders list the same positions, so this one count sizes the arrays for either.
    const int64_t count = static_cast<int64_t>(sortedRows.size());

    // The counting and pattern routines are exercised just on rows with ascending columns;
    // multiplyAAT below runs on unsorted rows as well.
    if (c.sortedRows) {
        EXPECT_EQ(countAATNonzeros(ctx, &A), count);
        I32 rows(count, -1), cols(count, -1);
        EXPECT_EQ(formAATPattern(ctx, &A, rows.data(), cols.data()), count);
        EXPECT_EQ(rows, sortedRows);
        EXPECT_EQ(cols, sortedCols);
    }

    I32 rows(count, -1), cols(count, -1);
    Vec vals(count, 99.0);
    ZLV_coo_matrix C{count, rows.data(), cols.data(), vals.data()};
    multiplyAAT(ctx, 0, &A, &C);
    EXPECT_EQ(rows, walkRows);
    EXPECT_EQ(cols, walkCols);
    EXPECT_EQ(vals, Vec(count, 99.0)); /* the pattern leaves values alone */
    // The value call must leave the pattern in place, so the rows are compared again before they
    // are used to look up the reference.
    multiplyAAT(ctx, 1, &A, &C);
    EXPECT_EQ(rows, walkRows);
    for (int64_t p = 0; p < count; p++) {
        double ref = 0.0;
        for (int32_t k = 0; k < c.n; k++)
            ref += a[static_cast<size_t>(rows[p]) * c.n + k] * a[static_cast<size_t>(cols[p]) * c.n + k];
        EXPECT_NEAR(vals[p], ref, 1e-13) << "(" << rows[p] << ", " << cols[p] << ")";
    }
}

const AatCase kAatCases[] = {
    {"SortedRows", 40, 25, 0.08, true, false},
    {"SortedRowsWithEmptyRows", 40, 25, 0.08, true, true},
    {"UnsortedRows", 35, 30, 0.1, false, false},
    {"UnsortedRowsWithEmptyRows", 35, 30, 0.1, false, true},
    {"DenseRows", 12, 6, 0.8, true, false},
    {"ShortAndWide", 5, 200, 0.05, true, false},
    /* No columns: only the diagonal, zero. No rows: nothing. */
    {"NoColumns", 5, 0, 0.5, true, false},
    {"NoRows", 0, 5, 0.5, true, false},
};
// The prefix Random may be reused for several fixtures, since the full suite name joins it with
// the fixture's name.
INSTANTIATE_TEST_SUITE_P(Random, SparseAat, ::testing::ValuesIn(kAatCases), caseName<AatCase>);

/* Under debug 1 the product counts itself with the A^T A products and
 * takes their slot; the pattern routines take the count's slot, uncounted. */
TEST_F(SparseAat, OnlyTheProductCountsUnderDebug)
{
    I64 start{0, 2, 3};
    I32 col{0, 1, 1};
    Vec v{1.0, 2.0, 3.0};
    ZLV_csr_matrix A{2, 2, start.data(), col.data(), v.data()};
    I32 rows(3), cols(3);
    Vec vals(3);
    ZLV_coo_matrix C{3, rows.data(), cols.data(), vals.data()};
    ctx->debug = 1;
    // The three positions are (0, 0), (0, 1) and (1, 1); the rows share column 1, which gives the
    // off-diagonal one.
    EXPECT_EQ(countAATNonzeros(ctx, &A), 3);
    EXPECT_EQ(formAATPattern(ctx, &A, rows.data(), cols.data()), 3);
    EXPECT_EQ(ctx->numATAProducts, 0);
    multiplyAAT(ctx, 0, &A, &C);
    multiplyAAT(ctx, 1, &A, &C);
    // The pattern call and the value call each count as one product.
    EXPECT_EQ(ctx->numATAProducts, 2);
    /* [[1, 2], [0, 3]] [[1, 0], [2, 3]] = [[5, 6], [6, 9]]. */
    EXPECT_EQ(vals, (Vec{5, 6, 9}));
    EXPECT_TRUE(out.messages.empty());
}

/* ---- Upper parts of stored matrices ------------------------------------------ */

struct UpperCase {
    const char *name;
    int32_t n;
    double density;
    int tri; /* as randomEntries: 1 upper, -1 lower, 0 both */
};

void PrintTo(const UpperCase &c, std::ostream *os) { *os << c.name; }

class SparseUpperParts : public ContextTest, public ::testing::WithParamInterface<UpperCase> {};

/* The strict upper part of a compressed-row matrix (1-based pattern and
 * values at its positions) and the upper part of a wide coordinate matrix:
 * their entries in stored order, and summed up they give the dense
 * matrix's upper part. */
TEST_P(SparseUpperParts, MatchTheDenseUpperPart)
{
    const UpperCase c = GetParam();
    const int32_t n = c.n;
    std::mt19937 rng(static_cast<unsigned>(n * 7 + c.tri + 2));
    const std::vector<Entry> e = randomEntries(rng, n, n, c.density, c.tri);
    const Vec a = dense(e, n, n);
    // rowOf and colOf map position k to zero-based indices, so the one-based compressed pattern
    // and the coordinate form go through the same summing code. Repeated positions add up, as in
    // dense.
    auto denseOf = [&](int64_t count, auto rowOf, auto colOf, const double *values) {
        Vec d(static_cast<size_t>(n) * n, 0.0);
        for (int64_t k = 0; k < count; k++) d[static_cast<size_t>(rowOf(k)) * n + colOf(k)] += values[k];
        return d;
    };
    auto upperOf = [&](bool strict) {
        Vec d(a.size(), 0.0);
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = strict ? i + 1 : i; j < n; j++) d[static_cast<size_t>(i) * n + j] = a[static_cast<size_t>(i) * n + j];
        return d;
    };

    /* Compressed rows (rows keep the list's order, columns unsorted). */
    Csr s = compress(e, n, 0);
    ZLV_csr_matrix A{n, n, s.rowStart.data(), s.col32.data(), s.values.data()};
    // One-based starts begin at 1 even for a matrix without rows. If row 0 keeps two entries and
    // row 1 none, the starts are 1 3 3.
    I64 expStart{1};
    I32 expCol;
    Vec expVal;
    for (int32_t i = 0; i < n; i++) {
        for (int64_t p = s.rowStart[i]; p < s.rowStart[i + 1]; p++)
            if (s.col32[p] > i) expCol.push_back(s.col32[p] + 1), expVal.push_back(s.values[p]);
        expStart.push_back(static_cast<int64_t>(expCol.size()) + 1);
    }
    I64 start(static_cast<size_t>(n) + 1, -1);
    // One spare slot past the expected end holds -1, so a write too far shows up. It also keeps
    // the arrays from being empty when no entry is kept.
    I32 col(expCol.size() + 1, -1);
    Vec val(expVal.size() + 1, -1.0);
    // The return value is the final one-based start, the number of kept entries plus one: a matrix
    // with nothing above the diagonal gives 1.
    EXPECT_EQ(buildStrictUpperPattern(ctx, &A, start.data(), col.data()), static_cast<int64_t>(expCol.size()) + 1);
    EXPECT_EQ(start, expStart);
    // Takes no pattern argument: the values must come out in the same order in which the pattern
    // call kept the entries of A.
    copyStrictUpperValues(ctx, &A, val.data());
    EXPECT_EQ(col.back(), -1);
    EXPECT_EQ(val.back(), -1.0);
    // The spare slots go once they are checked, so the vectors can be compared whole with the
    // expected ones.
    col.pop_back(), val.pop_back();
    EXPECT_EQ(col, expCol);
    EXPECT_EQ(val, expVal);
    // Lists the row of each stored position. The one-based starts do no harm here, as p just
    // counts the entries of a row and never indexes an array.
    I32 rowOfPos;
    for (int32_t i = 0; i < n; i++)
        for (int64_t p = start[i]; p < start[i + 1]; p++) rowOfPos.push_back(i);
    const Vec strict = denseOf(
        static_cast<int64_t>(val.size()), [&](int64_t k) { return rowOfPos[k]; },
        [&](int64_t k) { return col[k] - 1; }, val.data());
    const Vec strictRef = upperOf(true);
    for (size_t k = 0; k < a.size(); k++) EXPECT_NEAR(strict[k], strictRef[k], 1e-14) << k;

    /* Wide coordinates, in the list's order. */
    I64 r64, c64;
    Vec v;
    for (const Entry &x : e) r64.push_back(x.row), c64.push_back(x.col), v.push_back(x.value);
    ZLV_coo64_matrix W{static_cast<int64_t>(v.size()), r64.data(), c64.data(), v.data()};
    I32 expRows, expCols;
    Vec expVals;
    for (const Entry &x : e)
        if (x.col >= x.row) expRows.push_back(x.row), expCols.push_back(x.col), expVals.push_back(x.value);
    // Sized for the case that every entry is kept, plus one slot that must stay -1 even then.
    I32 rows(e.size() + 1, -1), cols(e.size() + 1, -1);
    Vec vals(e.size() + 1, -1.0);
    ZLV_coo_matrix U{0, rows.data(), cols.data(), vals.data()};
    // The number kept comes back as the return value; repeated positions are kept separately, not
    // summed.
    const int64_t kept = selectUpperCoo(ctx, &W, &U);
    ASSERT_EQ(kept, static_cast<int64_t>(expRows.size()));
    EXPECT_EQ(I32(rows.begin(), rows.begin() + kept), expRows);
    EXPECT_EQ(I32(cols.begin(), cols.begin() + kept), expCols);
    EXPECT_EQ(Vec(vals.begin(), vals.begin() + kept), expVals);
    EXPECT_EQ(rows[kept], -1);
    const Vec upper = denseOf(
        kept, [&](int64_t k) { return rows[k]; }, [&](int64_t k) { return cols[k]; }, vals.data());
    const Vec upperRef = upperOf(false);
    for (size_t k = 0; k < a.size(); k++) EXPECT_NEAR(upper[k], upperRef[k], 1e-14) << k;
}

// OneByOne draws at least two entries, all at (0, 0), so it tests repeats on the diagonal and an
// empty strict part. Empty checks that the one-based starts still hold their leading 1.
const UpperCase kUpperCases[] = {
    {"BothTriangles", 30, 0.15, 0},
    {"UpperStored", 25, 0.2, 1},
    {"LowerStored", 25, 0.2, -1}, /* only the diagonal is upper */
    {"OneByOne", 1, 1.0, 0},
    {"Empty", 0, 0.5, 0},
};
INSTANTIATE_TEST_SUITE_P(Random, SparseUpperParts, ::testing::ValuesIn(kUpperCases), caseName<UpperCase>);

/* ---- Printing ------------------------------------------------------------------ */

class SparsePrinting : public ContextTest {};

TEST_F(SparsePrinting, PrintsEntriesAndValueLinesBetweenRules)
{
    const std::string rule = "========================================\n";
    I32 rows{0, 3}, cols{2, 1};
    Vec values{1.5, -0.25};
    ZLV_coo_matrix A{2, rows.data(), cols.data(), values.data()};
    printCooMatrix(ctx, &A);
    EXPECT_EQ(out.text, rule + "row=0, col=2, val=1.500000\nrow=3, col=1, val=-0.250000\n" + rule);

    const Vec dense{1, 2, 3, 4, 5};
    struct Case {
        // The tables expect a space after each value, also before the line break. A last short
        // line is still ended, a full one is not followed by a blank line, and length 0 puts all
        // values on one line.
        int64_t count;
        int32_t lineLength;
        std::string lines;
    } cases[] = {
        {5, 2, "1.000000 2.000000 \n3.000000 4.000000 \n5.000000 \n"},
        {4, 2, "1.000000 2.000000 \n3.000000 4.000000 \n"},
        {3, 5, "1.000000 2.000000 3.000000 \n"},
        {3, 0, "1.000000 2.000000 3.000000 \n"},
        {0, 2, ""},
    };
    for (const Case &c : cases) {
        // Captured text accumulates, so it is emptied before each print.
        out.text.clear();
        // Prints just the first count values of the five, so the shorter cases also show that
        // count is the limit.
        printDenseMatrix(ctx, c.count, dense.data(), c.lineLength);
        EXPECT_EQ(out.text, rule + c.lines + rule) << c.count << " values, lines of " << c.lineLength;
    }

    /* The reserved entry points do nothing. */
    out.text.clear();
    sparseReservedNoop(ctx);
    EXPECT_EQ(sparseReservedStatus(ctx), 0);
    EXPECT_TRUE(out.text.empty());
}

} // namespace
