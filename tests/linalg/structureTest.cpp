/* Triplet conversions, symmetric expansion, the cut hash, array edits,
 * debug dumps and the integer stack. */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "api/zlvContextLife.h"
#include "linalg/zlvStructure.h"
#include "testSupport.h"

namespace {

using I64 = std::vector<int64_t>;
using I32 = std::vector<int32_t>;

// Holds one conversion result. Group k (a row or a column) owns the slots starts[k] up to but not
// including starts[k + 1]; other[p] is the index in the opposite dimension and pos[p] is the input
// position of the triplet placed in slot p.
struct Compressed {
    I64 starts;
    I32 other;
    I64 pos;
    int64_t nnzOut = -1;
};

// Runs the row conversion on buffers prefilled with -7. No valid start, index or position is
// negative, so a slot the conversion fails to write shows up in the comparisons. nnz comes from
// rows, so cols must be at least as long.
Compressed toRows(ZLV_context *ctx, int sortFlag, int dupCheck, int32_t nRows, int32_t nCols,
                  const I64 &rows, const I64 &cols)
{
    Compressed out;
    const int64_t nnz = static_cast<int64_t>(rows.size());
    out.starts.assign(nRows + 1, -7);
    out.other.assign(nnz, -7);
    out.pos.assign(nnz, -7);
    tripletsToCompressed(ctx, sortFlag, dupCheck, nRows, nCols, nnz, rows.data(), cols.data(),
                         &out.nnzOut, out.starts.data(), out.other.data(), out.pos.data());
    return out;
}

// Column counterpart of toRows: starts has nCols + 1 entries and other receives row indices. The
// callee takes the index array before the starts, the reverse of the row version, and the
// duplicate check is fixed at 0.
Compressed toCols(ZLV_context *ctx, int sortFlag, int32_t nRows, int32_t nCols, const I64 &rows,
                  const I64 &cols)
{
    Compressed out;
    const int64_t nnz = static_cast<int64_t>(rows.size());
    out.starts.assign(nCols + 1, -7);
    out.other.assign(nnz, -7);
    out.pos.assign(nnz, -7);
    tripletsToCompressedByCols(ctx, sortFlag, 0, nRows, nCols, nnz, rows.data(), cols.data(),
                               &out.nnzOut, out.other.data(), out.starts.data(), out.pos.data());
    return out;
}

/* A small fixed pseudo-random generator so the fixture is reproducible. */
struct Lcg {
    uint64_t s;
    int32_t next(int32_t bound)
    {
        // Unsigned arithmetic wraps modulo 2^64, so the overflow is well defined and the sequence
        // is the same on each platform.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the upper 31 bits because the low bits of such a generator repeat with short
        // periods. The result lies in 0 to bound - 1, so bound must be positive.
        return static_cast<int32_t>((s >> 33) % static_cast<uint64_t>(bound));
    }
};

} // namespace

TEST(Structure, TripletsToRowsExamples)
{
    ZLV_context *ctx = ZLV_new();
    /* (1,2), (0,1), (1,0) in a 2 x 3 matrix. */
    Compressed a = toRows(ctx, 1, 0, 2, 3, {1, 0, 1}, {2, 1, 0});
    // Row 0 holds only input 1. Row 1 holds inputs 0 and 2 with columns 2 and 0, which sorting
    // swaps, so pos ends in 2, 0.
    EXPECT_EQ(a.starts, (I64{0, 1, 3}));
    EXPECT_EQ(a.other, (I32{1, 0, 2}));
    EXPECT_EQ(a.pos, (I64{1, 2, 0}));
    EXPECT_EQ(a.nnzOut, 3);

    /* Without sorting each row keeps its input order. */
    Compressed u = toRows(ctx, 0, 0, 1, 6, {0, 0, 0}, {1, 5, 3});
    EXPECT_EQ(u.other, (I32{1, 5, 3}));
    Compressed s = toRows(ctx, 1, 0, 1, 6, {0, 0, 0}, {1, 5, 3});
    EXPECT_EQ(s.other, (I32{1, 3, 5}));
    EXPECT_EQ(s.pos, (I64{0, 2, 1}));

    /* No entries: every start is 0. */
    Compressed e = toRows(ctx, 1, 1, 3, 2, {}, {});
    EXPECT_EQ(e.starts, (I64{0, 0, 0, 0}));
    EXPECT_EQ(e.nnzOut, 0);
    ZLV_free(&ctx);
}

TEST(Structure, DuplicateCheckReportsWithoutChangingTheStructure)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    // The pair (1,4) occurs at inputs 0 and 3. Both copies stay in row 1, in input order after
    // column 2, and the repeat yields a single message.
    Compressed d = toRows(ctx, 1, 1, 2, 6, {1, 1, 0, 1}, {4, 2, 3, 4});
    EXPECT_EQ(d.starts, (I64{0, 1, 4}));
    EXPECT_EQ(d.other, (I32{3, 2, 4, 4}));
    EXPECT_EQ(d.pos, (I64{2, 1, 0, 3}));
    EXPECT_EQ(out.messages, (std::vector<std::string>{"TBD: Handle Duplicate entry!\n"}));
    ZLV_free(&ctx);
}

/* Rows longer than the number of columns (repeated pairs) used to be the
 * limit of the sort's work arrays. */
TEST(Structure, SortedRowsWithManyRepeatedPairsStayInBounds)
{
    ZLV_context *ctx = ZLV_new();
    // Row 0 has seven entries but the matrix has two columns, so a work array sized by nCols would
    // be too short for this row.
    const I64 rows = {0, 0, 0, 0, 0, 0, 0, 1};
    const I64 cols = {1, 0, 1, 0, 1, 1, 0, 1};
    Compressed c = toRows(ctx, 1, 0, 2, 2, rows, cols);
    EXPECT_EQ(c.starts, (I64{0, 7, 8}));
    EXPECT_EQ(c.other, (I32{0, 0, 0, 1, 1, 1, 1, 1}));
    /* Stable: equal columns keep their input order. */
    EXPECT_EQ(c.pos, (I64{1, 3, 6, 0, 2, 4, 5, 7}));
    ZLV_free(&ctx);
}

// Adds up the triplets directly into a dense matrix, then does the same through each compressed
// form and expects identical results. Exact comparison of doubles works here because the values
// are the integers 1 to 60, whose sums are exact in whatever order they are added.
TEST(Structure, CompressedFormsRebuildTheDenseMatrix)
{
    ZLV_context *ctx = ZLV_new();
    const int32_t nRows = 7, nCols = 5;
    Lcg rng{12345};
    I64 rows, cols;
    std::vector<double> values;
    for (int k = 0; k < 60; k++) { /* 60 entries in 35 slots: many repeats */
        rows.push_back(rng.next(nRows));
        cols.push_back(rng.next(nCols));
        values.push_back(1.0 + k);
    }
    std::vector<double> dense(nRows * nCols, 0.0);
    for (size_t k = 0; k < rows.size(); k++) dense[rows[k] * nCols + cols[k]] += values[k];

    for (int sortFlag : {0, 1}) {
        SCOPED_TRACE(sortFlag);
        // The duplicate check is off, since 60 entries in 35 slots must repeat some pairs.
        Compressed r = toRows(ctx, sortFlag, 0, nRows, nCols, rows, cols);
        std::vector<double> fromRows(nRows * nCols, 0.0);
        for (int32_t i = 0; i < nRows; i++) {
            for (int64_t p = r.starts[i]; p < r.starts[i + 1]; p++) {
                EXPECT_EQ(rows[r.pos[p]], i);
                EXPECT_EQ(cols[r.pos[p]], r.other[p]);
                fromRows[i * nCols + r.other[p]] += values[r.pos[p]];
                // Columns may be equal but must not decrease. Among equal columns the input
                // positions must rise, which is what makes the sort stable.
                if (sortFlag && p > r.starts[i]) {
                    EXPECT_LE(r.other[p - 1], r.other[p]);
                    if (r.other[p - 1] == r.other[p]) {
                        EXPECT_LT(r.pos[p - 1], r.pos[p]);
                    }
                }
            }
        }
        EXPECT_EQ(fromRows, dense);
        // Sorting pos must give 0 to 59, which proves that each triplet landed in exactly one
        // slot. The dense comparison alone could not show that.
        I64 sortedPos = r.pos;
        std::sort(sortedPos.begin(), sortedPos.end());
        I64 identity(rows.size());
        std::iota(identity.begin(), identity.end(), 0);
        EXPECT_EQ(sortedPos, identity);

        Compressed c = toCols(ctx, sortFlag, nRows, nCols, rows, cols);
        std::vector<double> fromCols(nRows * nCols, 0.0);
        for (int32_t j = 0; j < nCols; j++)
            for (int64_t p = c.starts[j]; p < c.starts[j + 1]; p++) {
                EXPECT_EQ(cols[c.pos[p]], j);
                EXPECT_EQ(rows[c.pos[p]], c.other[p]);
                fromCols[c.other[p] * nCols + j] += values[c.pos[p]];
                if (sortFlag && p > c.starts[j]) {
                    EXPECT_LE(c.other[p - 1], c.other[p]);
                }
            }
        EXPECT_EQ(fromCols, dense);
    }

    /* The sorted conversions: dstPos maps input entries to their slots. */
    I32 rows32(rows.begin(), rows.end()), cols32(cols.begin(), cols.end());
    const int64_t nnz = static_cast<int64_t>(rows.size());
    // dst runs in the opposite direction to pos: pos[p] names the input held in slot p, while
    // dst[k] names the slot that received input k. These conversions also take 32-bit indices,
    // hence the copies.
    I64 starts(nRows + 1), dst(nnz), cstarts(nCols + 1), cdst(nnz);
    I32 other(nnz), cother(nnz);
    int64_t nnzOut = -1;
    tripletsToCompressedSorted(ctx, 0, 0, nRows, nCols, nnz, rows32.data(), cols32.data(), &nnzOut,
                               starts.data(), other.data(), dst.data());
    EXPECT_EQ(nnzOut, nnz);
    tripletsToCompressedSortedByCols(ctx, 0, 0, nRows, nCols, nnz, rows32.data(), cols32.data(),
                                     &nnzOut, cother.data(), cstarts.data(), cdst.data());
    std::vector<double> fromSorted(nRows * nCols, 0.0), fromSortedCols(nRows * nCols, 0.0);
    for (int64_t k = 0; k < nnz; k++) {
        EXPECT_EQ(other[dst[k]], cols[k]);
        // A matching column is not enough, because another row may hold the same column. The slot
        // must also fall inside the range of the entry's own row.
        EXPECT_GE(dst[k], starts[rows[k]]);
        EXPECT_LT(dst[k], starts[rows[k] + 1]);
        fromSorted[rows[k] * nCols + other[dst[k]]] += values[k];
        EXPECT_EQ(cother[cdst[k]], rows[k]);
        EXPECT_GE(cdst[k], cstarts[cols[k]]);
        EXPECT_LT(cdst[k], cstarts[cols[k] + 1]);
    }
    EXPECT_EQ(fromSorted, dense);
    // Starting one past the row start keeps p - 1 inside the row, and the loop body is skipped for
    // rows with no entry or just one.
    for (int32_t i = 0; i < nRows; i++)
        for (int64_t p = starts[i] + 1; p < starts[i + 1]; p++) EXPECT_LE(other[p - 1], other[p]);
    ZLV_free(&ctx);
}

TEST(Structure, SortedConversionReportsTheFirstRepeatedPair)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    // Both (1,3) and (1,0) occur twice, yet one message is expected. Sorted, row 1 takes inputs 2,
    // 4, 1, 3 into slots 1 to 4, which read per input gives dst = 0, 3, 1, 4, 2.
    const I32 rows = {0, 1, 1, 1, 1}, cols = {2, 3, 0, 3, 0};
    I64 starts(3), dst(5);
    I32 other(5);
    int64_t nnzOut = 0;
    tripletsToCompressedSorted(ctx, 0, 1, 2, 4, 5, rows.data(), cols.data(), &nnzOut,
                               starts.data(), other.data(), dst.data());
    EXPECT_EQ(starts, (I64{0, 1, 5}));
    EXPECT_EQ(other, (I32{2, 0, 0, 3, 3}));
    EXPECT_EQ(dst, (I64{0, 3, 1, 4, 2}));
    EXPECT_EQ(out.messages,
              (std::vector<std::string>{"TBD: Add handling for duplicate entries (1/2)\n"}));
    ZLV_free(&ctx);
}

TEST(Structure, SymmetricExpansion)
{
    ZLV_context *ctx = ZLV_new();
    /* Lower triangle of a 2 x 2 matrix: (0,0), (1,0), (1,1). */
    {
        // Only the off-diagonal entry (1,0) gains a mirror image, so three stored entries become
        // four and the output arrays must have that size.
        const I32 count = {1, 2}, cols = {0, 0, 1};
        const I64 starts = {0, 1, 3};
        I32 fullCount(2), fullCols(4);
        I64 fullStarts(3);
        expandSymmetricStructure(ctx, 2, count.data(), starts.data(), cols.data(),
                                 fullCount.data(), fullStarts.data(), fullCols.data());
        EXPECT_EQ(fullStarts, (I64{0, 2, 4}));
        EXPECT_EQ(fullCount, (I32{2, 2}));
        // Each row is sorted on its own, so the check does not depend on the order in which the
        // expansion fills a row.
        std::sort(fullCols.begin(), fullCols.begin() + 2);
        std::sort(fullCols.begin() + 2, fullCols.end());
        EXPECT_EQ(fullCols, (I32{0, 1, 0, 1}));
    }
    /* Upper triangle of a 3 x 3 matrix with values: the expansion is the
     * whole symmetric matrix. */
    const double A[3][3] = {{4, 1, 0}, {1, 5, 2}, {0, 2, 6}};
    // Five stored entries, two of them off the diagonal, expand to seven. Row 1 gets the mirror of
    // (0,1) besides its own two, hence row sizes 2, 3, 2 and starts 0, 2, 5, 7.
    const I32 count = {2, 2, 1}, cols = {0, 1, 1, 2, 2};
    const I64 starts = {0, 2, 4, 5};
    const std::vector<double> values = {4, 1, 5, 2, 6};
    I32 fullCount(3), fullCols(7);
    I64 fullStarts(4);
    std::vector<double> fullValues(7);
    expandSymmetricStructure(ctx, 3, count.data(), starts.data(), cols.data(), fullCount.data(),
                             fullStarts.data(), fullCols.data());
    // Comes after the structure call because it is given the fullStarts filled there. It does not
    // receive fullCols, so both functions must fill a row in the same order for values and columns
    // to match.
    expandSymmetricValues(ctx, 3, starts.data(), cols.data(), values.data(), fullStarts.data(),
                          fullValues.data());
    EXPECT_EQ(fullStarts, (I64{0, 2, 5, 7}));
    for (int i = 0; i < 3; i++) {
        double row[3] = {0, 0, 0};
        // Adding rather than assigning exposes an entry expanded twice, such as a diagonal value
        // counted as its own mirror.
        for (int64_t p = fullStarts[i]; p < fullStarts[i + 1]; p++) row[fullCols[p]] += fullValues[p];
        for (int j = 0; j < 3; j++) EXPECT_EQ(row[j], A[i][j]) << i << "," << j;
    }
    ZLV_free(&ctx);
}

TEST(Structure, CutHash)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    const I32 idx = {3, 7, 11, 20};
    const std::vector<double> coef = {1.0, -0.3, 2.5, 0.125};
    const int64_t h = hashCut(ctx, 4, idx.data(), coef.data());

    /* Common positive factors and the order of the entries do not matter. */
    for (double factor : {2.0, 3.0, 0.1, 1e6}) {
        // Factors such as 3.0 and 0.1 make the products round, so the hash must also ignore
        // differences in the last bits of a coefficient.
        std::vector<double> scaled = coef;
        for (double &v : scaled) v *= factor;
        EXPECT_EQ(hashCut(ctx, 4, idx.data(), scaled.data()), h) << factor;
    }
    // Indices and coefficients are permuted together, so each index keeps its coefficient: 11
    // still goes with 2.5 and 7 with -0.3.
    const I32 idxPerm = {11, 3, 20, 7};
    const std::vector<double> coefPerm = {2.5, 1.0, 0.125, -0.3};
    EXPECT_EQ(hashCut(ctx, 4, idxPerm.data(), coefPerm.data()), h);

    /* Another coefficient, index, sign or length changes it. */
    std::vector<double> other = coef;
    other[1] = -0.31;
    EXPECT_NE(hashCut(ctx, 4, idx.data(), other.data()), h);
    const I32 idxOther = {3, 7, 12, 20};
    EXPECT_NE(hashCut(ctx, 4, idxOther.data(), coef.data()), h);
    std::vector<double> negated = coef;
    for (double &v : negated) v = -v;
    EXPECT_NE(hashCut(ctx, 4, idx.data(), negated.data()), h);
    EXPECT_NE(hashCut(ctx, 3, idx.data(), coef.data()), h);
    // Nothing has been logged up to here, so the message compared below can only come from the
    // later calls.
    EXPECT_TRUE(out.text.empty());

    /* All-negative cuts are hashed normally. */
    const std::vector<double> allNeg = {-1.0, -2.0};
    // -1 is the result for an all-zero cut, so a cut without positive coefficients must not be
    // mistaken for one.
    EXPECT_NE(hashCut(ctx, 2, idx.data(), allNeg.data()), -1);

    // A length of zero or less is returned as it is, and the null arrays are acceptable in that
    // case.
    EXPECT_EQ(hashCut(ctx, 0, nullptr, nullptr), 0);
    EXPECT_EQ(hashCut(ctx, -3, nullptr, nullptr), -3);
    const std::vector<double> zeros = {0.0, 0.0};
    EXPECT_EQ(hashCut(ctx, 2, idx.data(), zeros.data()), -1);
    EXPECT_EQ(out.text, "ERROR : Max value in cut data is 0.\n");

    /* Codes: truncated 15-bit mantissa over the exponent, both mod 2^16. */
    EXPECT_EQ(quantizeCutValue(1.0), 0x40000001u);  /* 0.5 * 2^1 */
    EXPECT_EQ(quantizeCutValue(3.0), 0x60000002u);  /* 0.75 * 2^2 */
    // Negative parts wrap modulo 2^16: -0.75 * 32768 is -24576, which becomes 40960, or 0xa000.
    EXPECT_EQ(quantizeCutValue(-0.75), 0xa0000000u); /* -0.75 * 2^0 */
    EXPECT_EQ(quantizeCutValue(0.0), 0u);
    EXPECT_EQ(quantizeCutValue(0.25), 0x4000ffffu); /* exponent -1 */
    ZLV_free(&ctx);
}

TEST(Structure, ArrayEdits)
{
    I32 v = {1, 3, 5};
    // Of the three entries, 3 and 5 exceed the limit 2 and drop by one, while 1 stays.
    decrementIndicesAbove(0, 3, 2, v.data());
    EXPECT_EQ(v, (I32{1, 2, 4}));

    // The block a to b moves behind the elements b + 1 to c, all bounds inclusive. Bounds are
    // numbered from start, so index i means array slot i - start: with a = 2, c = 5 and start = 1,
    // slots 1 to 4 take part.
    struct Case {
        int32_t a, b, c, start;
        I32 want;
    };
    // The range has c - a + 1 elements and rotates left by b - a + 1. Five elements by two form
    // one cycle, since gcd(5, 2) = 1, while four by two fall apart into two, so an in-place
    // rotation must handle both.
    const Case cases[] = {
        {0, 1, 4, 0, {2, 3, 4, 0, 1, 5}},
        {0, 1, 3, 0, {2, 3, 0, 1, 4, 5}}, /* two cycles */
        {2, 2, 5, 1, {0, 2, 3, 4, 1, 5}}, /* a block of one, at start 1 */
        {0, 3, 5, 0, {4, 5, 0, 1, 2, 3}},
        {3, 2, 5, 0, {0, 1, 2, 3, 4, 5}}, /* b < a: nothing */
        {0, 4, 4, 0, {0, 1, 2, 3, 4, 5}}, /* c <= b: nothing */
    };
    for (const Case &t : cases) {
        I32 r = {0, 1, 2, 3, 4, 5};
        rotateIntRange(r.data(), t.a, t.b, t.c, t.start);
        EXPECT_EQ(r, t.want) << t.a << " " << t.b << " " << t.c << " " << t.start;

        // Only the addresses matter, so the integers are never set or read. The integer array
        // began as 0 to 5, so want[k] is also the original position of the pointer expected in
        // slot k.
        int items[6];
        void *p[6];
        for (int k = 0; k < 6; k++) p[k] = &items[k];
        rotatePtrRange(p, t.a, t.b, t.c, t.start);
        for (int k = 0; k < 6; k++) EXPECT_EQ(p[k], &items[t.want[k]]);
    }

    int items[5];
    void *p[5];
    for (int k = 0; k < 5; k++) p[k] = &items[k];
    // The pointer in slot 3 moves to slot 1, and those in slots 1 and 2 move up by one.
    shiftPtrRangeUp(1, 3, p);
    EXPECT_EQ(std::vector<void *>(p, p + 5),
              (std::vector<void *>{&items[0], &items[3], &items[1], &items[2], &items[4]}));
    for (int k = 0; k < 5; k++) p[k] = &items[k];
    // The pointers in slots 2 and 3 move down by one and the one in slot 1 lands in slot 3. Slot 4
    // is untouched, so the upper bound is exclusive here, unlike in the upward shift.
    shiftPtrRangeDown(2, 4, p);
    EXPECT_EQ(std::vector<void *>(p, p + 5),
              (std::vector<void *>{&items[0], &items[2], &items[3], &items[1], &items[4]}));
    // A range of one element and a reversed range must both leave the array alone, so slot 3 keeps
    // the pointer placed there by the previous shift.
    shiftPtrRangeUp(3, 3, p);
    shiftPtrRangeDown(4, 2, p);
    EXPECT_EQ(p[3], &items[1]);
}

TEST(Structure, DebugDumps)
{
    TempDir dir;
    // An assertion rather than an expectation, because the dumps below have nowhere to go without
    // the directory.
    ASSERT_FALSE(dir.path().empty());
    /* [[1, 0, 2], [0, 0, 0], [0, 3, 0]] by rows, 0-based and 1-based. */
    const double values[3] = {1.0, 2.0, 3.0};
    const int64_t starts0[4] = {0, 2, 2, 3}, starts1[4] = {1, 3, 3, 4};
    const int32_t cols0[3] = {0, 2, 1}, cols1[3] = {1, 3, 2};
    // The pair in each header is the row's start and end offset. The empty row 1 gets a header
    // with equal offsets and no entry line.
    const std::string want = "Row 0, (0, 2), \n"
                             " (0, 1.000000000000) ; (2, 2.000000000000)\n"
                             "Row 1, (2, 2), \n"
                             "Row 2, (2, 3), \n"
                             "(1, 3.000000000000)\n";
    writeCsrMatrix(nullptr, 0, 3, 0, values, starts0, cols0, dir.file("a.txt").c_str(), 0);
    EXPECT_EQ(readFile(dir.file("a.txt")), want);
    // The last argument is the index base of the input. Output is 0-based either way, so both
    // files must match.
    writeCsrMatrix(nullptr, 0, 3, 0, values, starts1, cols1, dir.file("b.txt").c_str(), 1);
    EXPECT_EQ(readFile(dir.file("b.txt")), want);
    writeCsrMatrix(nullptr, 0, 3, 0, values, starts0, cols0, dir.file("c.txt").c_str(), 2);
    EXPECT_EQ(readFile(dir.file("c.txt")), "");

    /* The same numbers read as columns. */
    writeCscMatrix(nullptr, 0, 0, 3, values, cols0, starts0, dir.file("d.txt").c_str(), 0);
    std::string wantCols = want;
    // The loop ends because the replacement text does not contain "Row", so each pass removes one
    // occurrence.
    for (size_t at; (at = wantCols.find("Row")) != std::string::npos;) wantCols.replace(at, 3, "Column");
    EXPECT_EQ(readFile(dir.file("d.txt")), wantCols);

    // The 1-based pairs (1,2) and (3,1) are printed 0-based, as 0 ; 1 and 2 ; 0.
    const int32_t rows1[2] = {1, 3}, tcols1[2] = {2, 1};
    writeTriplets(nullptr, 2, 0, 0, values, rows1, tcols1, dir.file("e.txt").c_str(), 1);
    EXPECT_EQ(readFile(dir.file("e.txt")), "0 ; 1 ; 1.000000000000\n2 ; 0 ; 2.000000000000\n");
    writeVector(nullptr, 2, values, dir.file("f.txt").c_str());
    EXPECT_EQ(readFile(dir.file("f.txt")), "0 ; 1.000000000000\n1 ; 2.000000000000\n");
    /* A path that cannot be opened is skipped. */
    writeVector(nullptr, 2, values, dir.file("missing/f.txt").c_str());
}

TEST(Structure, IntStack)
{
    ZLV_context *ctx = ZLV_new();
    ZLV_int_stack *s = newIntStack(ctx, 2);
    EXPECT_EQ(intStackSize(s), 0);
    EXPECT_EQ(popIntStack(s), -1);
    EXPECT_EQ(pushIntStack(10, s), 0);
    EXPECT_EQ(pushIntStack(20, s), 0);
    // The stack holds two values, so a third push returns -1 and changes nothing: the size stays 2
    // and the next pop still gives 20.
    EXPECT_EQ(pushIntStack(30, s), -1);
    EXPECT_EQ(intStackSize(s), 2);
    EXPECT_EQ(popIntStack(s), 20);
    EXPECT_EQ(popIntStack(s), 10);
    EXPECT_EQ(popIntStack(s), -1);
    // A null stack has its own code, -2, distinct from the -1 for a full or empty one.
    EXPECT_EQ(pushIntStack(1, nullptr), -2);
    EXPECT_EQ(popIntStack(nullptr), -2);
    freeIntStack(s);

    // With capacity 0 the stack is full and empty at once, so both operations fail with -1.
    ZLV_int_stack *empty = newIntStack(ctx, 0);
    EXPECT_EQ(pushIntStack(1, empty), -1);
    EXPECT_EQ(popIntStack(empty), -1);
    freeIntStack(empty);
    ZLV_free(&ctx);
}
