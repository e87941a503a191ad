/* Level-2 routines of the BLAS facade: the three back-ends against each
 * other over transposes, triangles, diagonals and increments; the argument
 * tests of the own loops; and the special cases they must honour. */
#include <functional>
#include <limits>

#include "blasTestBackends.h"

using namespace blastest;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Incs {
    int incx, incy;
};
// The mixed signs make one vector run backward while the other runs forward, once for each of the
// two.
const Incs kIncs[] = {{1, 1}, {-2, 3}, {2, -1}};
struct Scalars {
    double alpha, beta;
};
// The pairs cover the separate paths of y = alpha*A*x + beta*y: beta 0 overwrites y, alpha 0
// leaves just the scaling by beta, and beta 1 adds to y as it stands.
const Scalars kScalars[] = {{1.5, 0.0}, {0.7, -0.3}, {0.0, 2.0}, {-1.0, 1.0}};
struct Shape {
    int m, n;
};
// Tall, single-row, square and single-column matrices. With unequal m and n, mixing up the two
// dimensions changes vector lengths and results.
const Shape kShapes[] = {{5, 3}, {1, 7}, {8, 8}, {6, 1}};

/* The triangle named by uplo of an n x n column-major matrix, packed by columns. */
std::vector<double> packTriangle(const std::vector<double> &a, int n, int ld, int uplo)
{
    // For n 3 the upper triangle comes out as a00, a01, a11, a02, a12, a22 and the lower one as
    // a00, a10, a20, a11, a21, a22. Both have n*(n+1)/2 entries, and the padding rows between n
    // and ld are left out.
    std::vector<double> p;
    // Column j gives rows 0 to j when uplo is 1 and rows j to n-1 for any other value.
    for (int j = 0; j < n; j++)
        for (int i = (uplo == 1 ? 0 : j); i <= (uplo == 1 ? j : n - 1); i++)
            p.push_back(a[static_cast<size_t>(j) * ld + i]);
    return p;
}

// Builds the trace text that identifies a failing combination. The values pass through double, so
// a dimension of 5 prints as 5.000000.
std::string label(std::initializer_list<std::pair<const char *, double>> items)
{
    std::string s;
    for (const auto &it : items) s += std::string(it.first) + "=" + std::to_string(it.second) + " ";
    return s;
}

class BlasLevel2Backends : public Backends {};

TEST_F(BlasLevel2Backends, GeneralProductsAgree)
{
    // The counter runs on through all the nested loops, so each combination gets new data, yet a
    // failure can be repeated exactly.
    unsigned seed = 100;
    for (const Shape &sh : kShapes)
        for (int trans = 1; trans <= 2; trans++)
            for (const Incs &inc : kIncs)
                for (const Scalars &sc : kScalars) {
                    SCOPED_TRACE(label({{"m", sh.m}, {"n", sh.n}, {"trans", trans}, {"incx", inc.incx},
                                        {"incy", inc.incy}, {"alpha", sc.alpha}, {"beta", sc.beta}}));
                    // Without a transpose x has one entry per column and y one per row; with it
                    // they change places. For the 5 x 3 shape x has 3 entries at trans 1 and 5 at
                    // trans 2.
                    const int lenx = trans == 1 ? sh.n : sh.m, leny = trans == 1 ? sh.m : sh.n;
                    // Both steps are larger than they need to be, so a routine that steps by the
                    // matrix size instead of the leading dimension reads the wrong entries. For 5
                    // x 3 the columns lie 7 apart and the rows 4 apart.
                    const int lda = sh.m + 2, ldr = sh.n + 1;
                    const auto A = randomVector(static_cast<size_t>(lda) * sh.n, seed++);
                    // R has its own random numbers and is not A stored by rows. The two products
                    // are compared between back-ends, not with each other.
                    const auto R = randomVector(static_cast<size_t>(ldr) * sh.m, seed++);
                    const auto x = randomVector(span(lenx, inc.incx), seed++);
                    const auto y = randomVector(span(leny, inc.incy), seed++);
                    // The callback writes through yy alone, while A and x are const, so the inputs
                    // stay the same for each back-end.
                    expectAgreement(y, [&](ZLV_context *c, double *yy) {
                        zlvDgemv(c, trans, &sh.m, &sh.n, &sc.alpha, A.data(), &lda, x.data(),
                                 &inc.incx, &sc.beta, yy, &inc.incy);
                    });
                    expectAgreement(y, [&](ZLV_context *c, double *yy) {
                        // The argument after R takes m, and the distance between rows, ldr, comes
                        // later, behind beta. Both are plain ints, so swapping them would still
                        // compile.
                        zlvDgemvRowMajor(c, trans, sh.m, sh.n, R.data(), sh.m, sc.alpha, sc.beta,
                                         ldr, x.data(), inc.incx, yy, inc.incy);
                    });
                }
    expectPluginUsed();
}

TEST_F(BlasLevel2Backends, TriangularRoutinesAgree)
{
    unsigned seed = 200;
    for (int n : {1, 6})
        for (int uplo = 1; uplo <= 2; uplo++)
            for (int trans = 1; trans <= 2; trans++)
                for (int diag = 1; diag <= 2; diag++)
                    for (int incx : {1, -2, 3}) {
                        SCOPED_TRACE(label({{"n", n}, {"uplo", uplo}, {"trans", trans},
                                            {"diag", diag}, {"incx", incx}}));
                        const int lda = n + 1;
                        // With diag 2 the solve divides by the stored diagonal, so this matrix
                        // comes from triangularFriendly and not from randomVector like the others.
                        const auto A = triangularFriendly(n, lda, seed++);
                        // The packed copy holds the same triangle as A, so the solve and the
                        // product work on one matrix in two storage forms. For n 6 it has 21
                        // entries.
                        const auto Ap = packTriangle(A, n, lda, uplo);
                        const auto x = randomVector(span(n, incx), seed++);
                        // The vector is both input and output: xx holds the right-hand side on
                        // entry and the solution on return.
                        expectAgreement(x, [&](ZLV_context *c, double *xx) {
                            zlvDtpsv(c, uplo, trans, diag, &n, Ap.data(), xx, &incx);
                        });
                        expectAgreement(x, [&](ZLV_context *c, double *xx) {
                            zlvDtrmv(c, uplo, trans, diag, &n, A.data(), &lda, xx, &incx);
                        });
                    }
    expectPluginUsed();
}

TEST_F(BlasLevel2Backends, RankOneAndSymmetricProductsAgree)
{
    unsigned seed = 300;
    for (const Shape &sh : kShapes)
        for (const Incs &inc : kIncs)
            for (double alpha : {1.2, -1.0}) {
                SCOPED_TRACE(label({{"m", sh.m}, {"n", sh.n}, {"incx", inc.incx},
                                    {"incy", inc.incy}, {"alpha", alpha}}));
                // For the rank-one update the matrix is the output, so A is what the back-ends
                // start from. x has one entry per row and y one per column.
                const int lda = sh.m + 1;
                const auto A = randomVector(static_cast<size_t>(lda) * sh.n, seed++);
                const auto x = randomVector(span(sh.m, inc.incx), seed++);
                const auto y = randomVector(span(sh.n, inc.incy), seed++);
                expectAgreement(A, [&](ZLV_context *c, double *aa) {
                    zlvDger(c, &sh.m, &sh.n, &alpha, x.data(), &inc.incx, y.data(), &inc.incy, aa,
                            &lda);
                });
            }
    for (int n : {1, 5, 8})
        for (int uplo = 1; uplo <= 2; uplo++)
            for (const Incs &inc : kIncs)
                for (const Scalars &sc : kScalars) {
                    SCOPED_TRACE(label({{"n", n}, {"uplo", uplo}, {"incx", inc.incx},
                                        {"incy", inc.incy}, {"alpha", sc.alpha}, {"beta", sc.beta}}));
                    // Packed storage holds one triangle without gaps, 15 entries for n 5. The same
                    // length serves both values of uplo.
                    const auto Ap = randomVector(static_cast<size_t>(n) * (n + 1) / 2, seed++);
                    const auto x = randomVector(span(n, inc.incx), seed++);
                    const auto y = randomVector(span(n, inc.incy), seed++);
                    expectAgreement(y, [&](ZLV_context *c, double *yy) {
                        zlvDspmv(c, uplo, &n, &sc.alpha, Ap.data(), x.data(), &inc.incx, &sc.beta,
                                 yy, &inc.incy);
                    });
                    // k is the number of diagonals beside the main one. The value 9 is wider than
                    // even the 8 x 8 matrix, so the routines must stop at the matrix edge and not
                    // at the band edge.
                    for (int k : {0, 1, 3, 9})
                        for (int extra : {0, 2}) {
                            // A column of band storage needs k + 1 entries. An extra of 0 tests
                            // this smallest leading dimension, and 2 leaves unused entries after
                            // each column.
                            const int lda = k + 1 + extra;
                            const auto B = randomVector(static_cast<size_t>(lda) * n, seed++);
                            expectAgreement(y, [&](ZLV_context *c, double *yy) {
                                zlvDsbmv(c, uplo, &n, &k, &sc.alpha, B.data(), &lda, x.data(),
                                         &inc.incx, &sc.beta, yy, &inc.incy);
                            });
                        }
                }
    expectPluginUsed();
}

/* Products worked by hand, on every back-end. */
TEST_F(BlasLevel2Backends, HandWorkedProducts)
{
    /* A = [1 2 3; 4 5 6] by columns. */
    const std::vector<double> A = {1, 4, 2, 5, 3, 6};
    const std::vector<double> R = {1, 2, 3, 4, 5, 6}; /* the same by rows */
    // The column-major routine takes sizes, steps and factors by address, so they need named
    // variables; the row-major one takes them by value.
    const int m = 2, n = 3, lda = 2, one = 1;
    const double alpha = 2.0, beta = -1.0;
    const std::vector<double> x3 = {1, 0, -1}, x2 = {1, 1};
    for (int b = 0; b < kCount; b++) {
        SCOPED_TRACE(name[b]);
        std::vector<double> y = {10, 20};
        zlvDgemv(ctx[b], 1, &m, &n, &alpha, A.data(), &lda, x3.data(), &one, &beta, y.data(), &one);
        // A*x3 is {1 - 3, 4 - 6} = {-2, -2}. Doubled and reduced by the old y this gives -4 - 10
        // and -4 - 20.
        EXPECT_EQ(y, (std::vector<double>{-14, -24}));
        std::vector<double> z = {1, 1, 1};
        zlvDgemvRowMajor(ctx[b], 2, m, n, R.data(), m, alpha, beta, n, x2.data(), 1, z.data(), 1);
        // The transposed product with {1, 1} adds up the columns to 5, 7 and 9. Doubling and
        // subtracting the old 1 gives 9, 13 and 17.
        EXPECT_EQ(z, (std::vector<double>{9, 13, 17}));
    }
}

class BlasLevel2 : public OwnLoops {};

/* Every argument test of the own loops: the warning names the argument's
 * number in the reference routine, and nothing is touched. */
TEST_F(BlasLevel2, BadArgumentsWarnAndTouchNothing)
{
    using Call = std::function<void(ZLV_context *, double *)>;
    const int two = 2, three = 3, one = 1, zero = 0, neg = -1;
    const double a1 = 1.0, b0 = 0.0;
    // All 64 entries are finite, nonzero and different, so an overwritten, cleared or moved entry
    // makes the final comparison fail.
    std::vector<double> in(64);
    for (size_t i = 0; i < in.size(); i++) in[i] = 1.0 + 0.25 * i;
    const double *c = in.data();
    // Each row spoils one argument and keeps the others valid, so the number in the warning is
    // unambiguous. Numbers count from the argument after the context. The row-major product
    // reports the numbers of dgemv and not its own positions: its incx is reported as 8. It also
    // rejects trans 3, which zlvDgemv, zlvDtpsv and zlvDtrmv accept, as the rows with trans 3 and
    // a later bad argument show.
    struct Row {
        const char *expected;
        Call call;
    } rows[] = {
        {"dgemv: 1", [&](ZLV_context *x, double *d) { zlvDgemv(x, 7, &two, &two, &a1, c, &two, c, &one, &b0, d, &one); }},
        {"dgemv: 2", [&](ZLV_context *x, double *d) { zlvDgemv(x, 1, &neg, &two, &a1, c, &two, c, &one, &b0, d, &one); }},
        {"dgemv: 3", [&](ZLV_context *x, double *d) { zlvDgemv(x, 1, &two, &neg, &a1, c, &two, c, &one, &b0, d, &one); }},
        {"dgemv: 6", [&](ZLV_context *x, double *d) { zlvDgemv(x, 2, &two, &two, &a1, c, &one, c, &one, &b0, d, &one); }},
        {"dgemv: 8", [&](ZLV_context *x, double *d) { zlvDgemv(x, 3, &two, &two, &a1, c, &two, c, &zero, &b0, d, &one); }},
        {"dgemv: 11", [&](ZLV_context *x, double *d) { zlvDgemv(x, 1, &two, &two, &a1, c, &two, c, &one, &b0, d, &zero); }},
        {"dgemv: 1", [&](ZLV_context *x, double *d) { zlvDgemvRowMajor(x, 3, 2, 2, c, 2, 1.0, 0.0, 2, c, 1, d, 1); }},
        {"dgemv: 2", [&](ZLV_context *x, double *d) { zlvDgemvRowMajor(x, 1, -1, 2, c, 2, 1.0, 0.0, 2, c, 1, d, 1); }},
        {"dgemv: 3", [&](ZLV_context *x, double *d) { zlvDgemvRowMajor(x, 1, 2, -1, c, 2, 1.0, 0.0, 2, c, 1, d, 1); }},
        {"dgemv: 6", [&](ZLV_context *x, double *d) { zlvDgemvRowMajor(x, 1, 2, 2, c, 1, 1.0, 0.0, 2, c, 1, d, 1); }},
        {"dgemv: 8", [&](ZLV_context *x, double *d) { zlvDgemvRowMajor(x, 2, 2, 2, c, 2, 1.0, 0.0, 2, c, 0, d, 1); }},
        {"dgemv: 11", [&](ZLV_context *x, double *d) { zlvDgemvRowMajor(x, 2, 2, 2, c, 2, 1.0, 0.0, 2, c, 1, d, 0); }},
        {"dtpsv: 1", [&](ZLV_context *x, double *d) { zlvDtpsv(x, 0, 1, 1, &two, c, d, &one); }},
        {"dtpsv: 2", [&](ZLV_context *x, double *d) { zlvDtpsv(x, 1, 4, 1, &two, c, d, &one); }},
        {"dtpsv: 3", [&](ZLV_context *x, double *d) { zlvDtpsv(x, 2, 3, 3, &two, c, d, &one); }},
        {"dtpsv: 4", [&](ZLV_context *x, double *d) { zlvDtpsv(x, 1, 1, 2, &neg, c, d, &one); }},
        {"dtpsv: 7", [&](ZLV_context *x, double *d) { zlvDtpsv(x, 1, 1, 2, &two, c, d, &zero); }},
        {"dtrmv: 1", [&](ZLV_context *x, double *d) { zlvDtrmv(x, 3, 1, 1, &two, c, &two, d, &one); }},
        {"dtrmv: 2", [&](ZLV_context *x, double *d) { zlvDtrmv(x, 1, 0, 1, &two, c, &two, d, &one); }},
        {"dtrmv: 3", [&](ZLV_context *x, double *d) { zlvDtrmv(x, 1, 1, 0, &two, c, &two, d, &one); }},
        {"dtrmv: 4", [&](ZLV_context *x, double *d) { zlvDtrmv(x, 1, 1, 1, &neg, c, &two, d, &one); }},
        {"dtrmv: 6", [&](ZLV_context *x, double *d) { zlvDtrmv(x, 2, 2, 2, &two, c, &one, d, &one); }},
        {"dtrmv: 8", [&](ZLV_context *x, double *d) { zlvDtrmv(x, 2, 2, 2, &two, c, &two, d, &zero); }},
        {"dger: 1", [&](ZLV_context *x, double *d) { zlvDger(x, &neg, &two, &a1, c, &one, c, &one, d, &two); }},
        {"dger: 2", [&](ZLV_context *x, double *d) { zlvDger(x, &two, &neg, &a1, c, &one, c, &one, d, &two); }},
        {"dger: 5", [&](ZLV_context *x, double *d) { zlvDger(x, &two, &two, &a1, c, &zero, c, &one, d, &two); }},
        {"dger: 7", [&](ZLV_context *x, double *d) { zlvDger(x, &two, &two, &a1, c, &one, c, &zero, d, &two); }},
        {"dger: 9", [&](ZLV_context *x, double *d) { zlvDger(x, &two, &two, &a1, c, &one, c, &one, d, &one); }},
        {"dspmv: 1", [&](ZLV_context *x, double *d) { zlvDspmv(x, 5, &two, &a1, c, c, &one, &b0, d, &one); }},
        {"dspmv: 2", [&](ZLV_context *x, double *d) { zlvDspmv(x, 1, &neg, &a1, c, c, &one, &b0, d, &one); }},
        {"dspmv: 6", [&](ZLV_context *x, double *d) { zlvDspmv(x, 1, &two, &a1, c, c, &zero, &b0, d, &one); }},
        {"dspmv: 9", [&](ZLV_context *x, double *d) { zlvDspmv(x, 2, &two, &a1, c, c, &one, &b0, d, &zero); }},
        {"dsbmv: 1", [&](ZLV_context *x, double *d) { zlvDsbmv(x, 0, &two, &one, &a1, c, &two, c, &one, &b0, d, &one); }},
        {"dsbmv: 2", [&](ZLV_context *x, double *d) { zlvDsbmv(x, 1, &neg, &one, &a1, c, &two, c, &one, &b0, d, &one); }},
        {"dsbmv: 3", [&](ZLV_context *x, double *d) { zlvDsbmv(x, 1, &two, &neg, &a1, c, &two, c, &one, &b0, d, &one); }},
        {"dsbmv: 6", [&](ZLV_context *x, double *d) { zlvDsbmv(x, 2, &two, &one, &a1, c, &one, c, &one, &b0, d, &one); }},
        {"dsbmv: 8", [&](ZLV_context *x, double *d) { zlvDsbmv(x, 2, &two, &one, &a1, c, &three, c, &zero, &b0, d, &one); }},
        {"dsbmv: 11", [&](ZLV_context *x, double *d) { zlvDsbmv(x, 2, &two, &one, &a1, c, &three, c, &one, &b0, d, &zero); }},
    };
    // Calls are counted while debug is set, and the check at the end of the loop needs that count.
    ctx->debug = 1;
    int calls = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.expected);
        // The text is cleared for each row, so the exact comparison below also proves that a call
        // prints one warning and no more.
        out.text.clear();
        std::vector<double> data(in);
        r.call(ctx, data.data());
        EXPECT_EQ(out.text, std::string("WARNING:  Bad parameter for ") + r.expected + "\n");
        EXPECT_EQ(data, in);
        EXPECT_EQ(ctx->numBlasCalls, ++calls); /* counted, and its timer stopped */
    }
}

/* A bad code with a zero dimension is a quick return: no warning, no count. */
TEST_F(BlasLevel2, QuickReturnsComeBeforeTheTests)
{
    ctx->debug = 1;
    const int zero = 0, two = 2, one = 1;
    const double a0 = 0.0, b1 = 1.0, a1 = 1.0;
    // One NaN vector stands in for each matrix and vector, as input and as output. That is allowed
    // because these calls must return before they touch any data.
    std::vector<double> v(8, kNaN);
    zlvDgemv(ctx, 7, &zero, &two, &a1, v.data(), &one, v.data(), &one, &b1, v.data(), &one);
    // Alpha 0 with beta 1 leaves y as it is, so the call returns early even though both increments
    // are 0, which would otherwise be reported.
    zlvDgemv(ctx, 7, &two, &two, &a0, v.data(), &one, v.data(), &zero, &b1, v.data(), &zero);
    zlvDgemvRowMajor(ctx, 9, 2, 0, v.data(), -5, 1.0, 0.0, 0, v.data(), 0, v.data(), 0);
    zlvDtpsv(ctx, 9, 9, 9, &zero, v.data(), v.data(), &zero);
    zlvDtrmv(ctx, 9, 9, 9, &zero, v.data(), &zero, v.data(), &zero);
    // For the rank-one update alpha 0 alone is enough to return, since there is no beta that could
    // still change the matrix.
    zlvDger(ctx, &two, &two, &a0, v.data(), &zero, v.data(), &zero, v.data(), &zero);
    zlvDspmv(ctx, 9, &two, &a0, v.data(), v.data(), &zero, &b1, v.data(), &zero);
    zlvDsbmv(ctx, 9, &zero, &two, &a1, v.data(), &zero, v.data(), &zero, &b1, v.data(), &zero);
    EXPECT_EQ(out.text, "");
    // Here lies the difference from the bad-argument test: a rejected call is counted, a quick
    // return is not.
    EXPECT_EQ(ctx->numBlasCalls, 0);
}

TEST_F(BlasLevel2, SpecialCasesOfTheOwnLoops)
{
    const int two = 2, three = 3, one = 1;
    const double a1 = 1.0, b0 = 0.0, b1 = 1.0;

    /* trans 3 reads as 2 in the column-major product. */
    const std::vector<double> A = {1, 4, 2, 5, 3, 6};
    const std::vector<double> x2 = {1, -1};
    std::vector<double> y2(3, 0.0), y3(3, 0.0);
    zlvDgemv(ctx, 2, &two, &three, &a1, A.data(), &two, x2.data(), &one, &b0, y2.data(), &one);
    zlvDgemv(ctx, 3, &two, &three, &a1, A.data(), &two, x2.data(), &one, &b0, y3.data(), &one);
    // The transposed product subtracts the second row from the first: 1 - 4, 2 - 5 and 3 - 6.
    EXPECT_EQ(y2, (std::vector<double>{-3, -3, -3}));
    EXPECT_EQ(y3, y2);

    /* beta 0 writes zeros without reading y, even over NaN. */
    const double a0 = 0.0;
    std::vector<double> yn = {kNaN, kNaN};
    // Multiplying NaN by 0 would leave NaN, so zeros here prove that y is assigned and not scaled.
    // A also serves as x, whose values do not matter at alpha 0.
    zlvDgemv(ctx, 1, &two, &three, &a0, A.data(), &two, A.data(), &one, &b0, yn.data(), &one);
    EXPECT_EQ(yn, (std::vector<double>{0, 0}));

    /* A zero multiplier skips its column: the infinity never reaches y. */
    const std::vector<double> Ainf = {kInf, kNaN, 2, 3};
    const std::vector<double> x01 = {0, 1};
    std::vector<double> y = {0, 0};
    zlvDgemv(ctx, 1, &two, &two, &a1, Ainf.data(), &two, x01.data(), &one, &b0, y.data(), &one);
    EXPECT_EQ(y, (std::vector<double>{2, 3}));
    const std::vector<double> Rinf = {kInf, 2, kNaN, 3}; /* the same by rows */
    y = {0, 0};
    // The row-major product must give the same answer although the infinity and the NaN lie at the
    // start of its rows. Adding up whole rows would turn both results into NaN.
    zlvDgemvRowMajor(ctx, 1, 2, 2, Rinf.data(), 2, 1.0, 0.0, 2, x01.data(), 1, y.data(), 1);
    EXPECT_EQ(y, (std::vector<double>{2, 3}));
    /* The rank-1 update skips a column whose y_j is 0: no inf*0 there. */
    std::vector<double> G = {1, 2, 3, 4};
    const std::vector<double> xinf = {kInf, 1};
    zlvDger(ctx, &two, &two, &a1, xinf.data(), &one, x01.data(), &one, G.data(), &two);
    // The first column keeps 1 and 2. The second becomes 3 + inf*1 and 4 + 1*1.
    EXPECT_EQ(G, (std::vector<double>{1, 2, kInf, 5}));

    /* Band product with k 0 is a diagonal scaling. */
    const std::vector<double> diag = {2, -3, 4};
    const std::vector<double> xd = {1, 2, 3};
    std::vector<double> yd = {kNaN, kNaN, kNaN};
    const int zero = 0;
    // With k 0 a leading dimension of 1 is enough, and the three products are 2*1, -3*2 and 4*3.
    // Beta 0 again replaces the NaN in yd.
    zlvDsbmv(ctx, 2, &three, &zero, &a1, diag.data(), &one, xd.data(), &one, &b0, yd.data(), &one);
    EXPECT_EQ(yd, (std::vector<double>{2, -6, 12}));

    /* diag 1: the stored diagonal is never read. Upper packed [1 2; . 1]. */
    const std::vector<double> Ap = {kNaN, 2, kNaN};
    std::vector<double> xs = {5, 1};
    zlvDtpsv(ctx, 1, 1, 1, &two, Ap.data(), xs.data(), &one);
    // Back substitution takes x1 = 1 as it is and then x0 = 5 - 2*1 = 3. Reading either stored
    // diagonal entry would bring in NaN.
    EXPECT_EQ(xs, (std::vector<double>{3, 1}));
    std::vector<double> xt = {5, 1};
    const std::vector<double> At = {kNaN, 0, 2, kNaN};
    // Trans 3 acts as a transpose here too. The first entry stays 5 and the second becomes 2*5 + 1
    // = 11, with the diagonal taken as 1.
    zlvDtrmv(ctx, 1, 3, 1, &two, At.data(), &two, xt.data(), &one);
    EXPECT_EQ(xt, (std::vector<double>{5, 11}));

    /* alpha 0 with beta 1 computes nothing. */
    std::vector<double> keep = {kNaN, 7};
    zlvDspmv(ctx, 1, &two, &a0, Ap.data(), xd.data(), &one, &b1, keep.data(), &one);
    // The first entry is NaN and could not pass an equality check, so the second one has to show
    // that the vector is unchanged.
    EXPECT_EQ(keep[1], 7.0);
    EXPECT_EQ(out.text, "");
}

} // namespace
