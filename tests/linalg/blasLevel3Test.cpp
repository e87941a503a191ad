/* Level-3 routines of the BLAS facade: the three back-ends against each
 * other over transposes, sides, triangles and diagonals; the argument tests
 * of the own loops; and their special cases. */
#include <functional>
#include <limits>

#include "blasTestBackends.h"

using namespace blastest;

namespace {

// NaN marks entries that must not be read or must be overwritten: any arithmetic with it spreads
// it into the result, where the comparison fails.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The two factors of C = alpha*A*B + beta*C and of the symmetric update. Between them the lists
// below cover beta 0, beta 1 and alpha 0.
struct Scalars {
    double alpha, beta;
};

// Names the failing combination in the trace, with whole numbers printed as decimals because the
// values are held as double.
std::string label(std::initializer_list<std::pair<const char *, double>> items)
{
    std::string s;
    for (const auto &it : items) s += std::string(it.first) + "=" + std::to_string(it.second) + " ";
    return s;
}

class BlasLevel3Backends : public Backends {};

TEST_F(BlasLevel3Backends, GeneralProductAgrees)
{
    struct Dims {
        // k is the inner dimension, shared by the two factors. The last entry has k 0, where the
        // product is empty and C is just scaled by beta.
        int m, n, k;
    } dims[] = {{4, 5, 3}, {1, 6, 2}, {7, 1, 8}, {3, 3, 1}, {5, 4, 0}};
    const Scalars scalars[] = {{1.0, 0.0}, {-0.6, 1.3}, {0.0, 0.5}, {2.0, 1.0}};
    unsigned seed = 400;
    for (const Dims &d : dims)
        for (int ta = 1; ta <= 2; ta++)
            for (int tb = 1; tb <= 2; tb++)
                for (const Scalars &sc : scalars) {
                    SCOPED_TRACE(label({{"m", d.m}, {"n", d.n}, {"k", d.k}, {"transa", ta},
                                        {"transb", tb}, {"alpha", sc.alpha}, {"beta", sc.beta}}));
                    // The leading dimension follows the matrix as stored, before any transpose.
                    // For m 4, n 5 and k 3, A is stored with 4 rows when ta is 1 and with 3 when
                    // ta is 2, so lda is 5 or 4. The surplus row separates the leading dimension
                    // from the row count.
                    const int lda = (ta == 1 ? d.m : d.k) + 1;
                    const int ldb = (tb == 1 ? d.k : d.n) + 2;
                    const int ldc = d.m + 1;
                    // The added 1 keeps the vector from being empty: with k 0 and ta 1 there are
                    // no columns, and data() of an empty vector may be null. B needs the same for
                    // tb 2.
                    const auto A = randomVector(static_cast<size_t>(lda) * (ta == 1 ? d.k : d.m) + 1, seed++);
                    const auto B = randomVector(static_cast<size_t>(ldb) * (tb == 1 ? d.n : d.k) + 1, seed++);
                    const auto C = randomVector(static_cast<size_t>(ldc) * d.n, seed++);
                    expectAgreement(C, [&](ZLV_context *c, double *cc) {
                        zlvDgemm(c, ta, tb, &d.m, &d.n, &d.k, &sc.alpha, A.data(), &lda, B.data(),
                                 &ldb, &sc.beta, cc, &ldc);
                    });
                }
    expectPluginUsed();
}

TEST_F(BlasLevel3Backends, TriangularProductAndSolveAgree)
{
    struct Dims {
        int m, n;
    } dims[] = {{4, 3}, {1, 5}, {6, 6}, {5, 1}};
    unsigned seed = 500;
    for (const Dims &d : dims)
        for (int side = 1; side <= 2; side++)
            for (int uplo = 1; uplo <= 2; uplo++)
                for (int ta = 1; ta <= 2; ta++)
                    for (int diag = 1; diag <= 2; diag++)
                        for (double alpha : {1.0, -0.5, 0.0}) {
                            SCOPED_TRACE(label({{"m", d.m}, {"n", d.n}, {"side", side}, {"uplo", uplo},
                                                {"transa", ta}, {"diag", diag}, {"alpha", alpha}}));
                            // The triangular matrix is square and multiplies B from the left for
                            // side 1 and from the right for side 2, so its order is m or n. For a
                            // 4 x 3 B that is 4 or 3.
                            const int na = side == 1 ? d.m : d.n;
                            const int lda = na + 1, ldb = d.m + 2;
                            // With diag 2 the solve below divides by the diagonal, so this matrix
                            // is made by triangularFriendly, while B is plain random data.
                            const auto A = triangularFriendly(na, lda, seed++);
                            const auto B = randomVector(static_cast<size_t>(ldb) * d.n, seed++);
                            expectAgreement(B, [&](ZLV_context *c, double *bb) {
                                zlvDtrmm(c, side, uplo, ta, diag, &d.m, &d.n, &alpha, A.data(), &lda,
                                         bb, &ldb);
                            });
                            // The solve starts again from the original B and not from the product
                            // above, so a failure in one routine does not carry over into the
                            // other.
                            expectAgreement(B, [&](ZLV_context *c, double *bb) {
                                zlvDtrsm(c, side, uplo, ta, diag, &d.m, &d.n, &alpha, A.data(), &lda,
                                         bb, &ldb);
                            });
                        }
    expectPluginUsed();
}

/* The triangle that uplo does not name is compared too: it must come back
 * untouched from every back-end. */
TEST_F(BlasLevel3Backends, SymmetricRankUpdateAgrees)
{
    struct Dims {
        int n, k;
    } dims[] = {{5, 3}, {1, 4}, {6, 1}, {4, 0}};
    const Scalars scalars[] = {{1.0, 0.0}, {-0.6, 1.3}, {0.0, 0.5}, {2.0, 1.0}};
    unsigned seed = 600;
    for (const Dims &d : dims)
        for (int uplo = 1; uplo <= 2; uplo++)
            for (int trans = 1; trans <= 2; trans++)
                for (const Scalars &sc : scalars) {
                    SCOPED_TRACE(label({{"n", d.n}, {"k", d.k}, {"uplo", uplo}, {"trans", trans},
                                        {"alpha", sc.alpha}, {"beta", sc.beta}}));
                    // A is stored as n x k for trans 1 and as k x n for trans 2. For n 5 and k 3
                    // this makes lda 6 or 4.
                    const int lda = (trans == 1 ? d.n : d.k) + 1, ldc = d.n + 2;
                    // As in the general product, one extra entry keeps the vector from being empty
                    // when k is 0.
                    const auto A = randomVector(static_cast<size_t>(lda) * (trans == 1 ? d.k : d.n) + 1, seed++);
                    // C is random in both triangles and therefore not symmetric. A back-end that
                    // copied its result across the diagonal would change the other triangle and be
                    // found out.
                    const auto C = randomVector(static_cast<size_t>(ldc) * d.n, seed++);
                    expectAgreement(C, [&](ZLV_context *c, double *cc) {
                        zlvDsyrk(c, uplo, trans, &d.n, &d.k, &sc.alpha, A.data(), &lda, &sc.beta, cc,
                                 &ldc);
                    });
                }
    expectPluginUsed();
}

/* Small products worked by hand, on every back-end. */
TEST_F(BlasLevel3Backends, HandWorkedProducts)
{
    const int two = 2;
    const double one = 1.0, zero = 0.0;
    const std::vector<double> A = {1, 3, 2, 4}; /* [1 2; 3 4] by columns */
    const std::vector<double> B = {5, 7, 6, 8}; /* [5 6; 7 8] */
    // The NaN sits below the diagonal of an upper triangle. If the solve read it, the NaN would
    // spread into X.
    const std::vector<double> U = {2, kNaN, 1, 4}; /* upper [2 1; . 4] */
    for (int b = 0; b < kCount; b++) {
        SCOPED_TRACE(name[b]);
        // C starts as NaN, so the product comes out right only if beta 0 overwrites C and does not
        // multiply it.
        std::vector<double> C(4, kNaN);
        zlvDgemm(ctx[b], 1, 2, &two, &two, &two, &one, A.data(), &two, B.data(), &two, &zero, C.data(), &two);
        // The first column is 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39, the second 1*7 + 2*8 = 23 and 3*7
        // + 4*8 = 53.
        EXPECT_EQ(C, (std::vector<double>{17, 39, 23, 53})); /* A * B' */
        std::vector<double> X = {4, 8, 9, 16};
        zlvDtrsm(ctx[b], 1, 1, 1, 2, &two, &two, &one, U.data(), &two, X.data(), &two);
        // The solve works from the last row up. In the first column 8/4 = 2 and then (4 - 2)/2 =
        // 1; in the second 16/4 = 4 and then (9 - 4)/2 = 2.5.
        EXPECT_EQ(X, (std::vector<double>{1, 2, 2.5, 4})); /* U \ [4 9; 8 16] */
        // The NaN lies in the lower triangle, which the update must overwrite. S[2] is the upper
        // entry and has to keep its 0, though the full product has 14 there.
        std::vector<double> S = {0, kNaN, 0, 0};
        zlvDsyrk(ctx[b], 2, 2, &two, &two, &one, A.data(), &two, &zero, S.data(), &two);
        EXPECT_EQ(S[0], 10.0); /* lower of A'A = [10 14; 14 20] */
        EXPECT_EQ(S[1], 14.0);
        EXPECT_EQ(S[2], 0.0);
        EXPECT_EQ(S[3], 20.0);
    }
}

class BlasLevel3 : public OwnLoops {};

TEST_F(BlasLevel3, BadArgumentsWarnAndTouchNothing)
{
    using Call = std::function<void(ZLV_context *, double *)>;
    const int two = 2, three = 3, one = 1, neg = -1;
    const double a1 = 1.0, b0 = 0.0;
    // The values are distinct and nonzero, so the comparison with the untouched original catches
    // any write by a rejected call.
    std::vector<double> in(64);
    for (size_t i = 0; i < in.size(); i++) in[i] = 1.0 + 0.5 * i;
    const double *c = in.data();
    // Builds one table entry from the arguments that vary. The inner lambda copies the codes and
    // pointers, because these parameters are gone once trmm returns. The integers they point to,
    // and a1, are locals of the test and outlive the table.
    auto trmm = [&](int side, int uplo, int ta, int diag, const int *m, const int *n, const int *lda, const int *ldb) {
        return [=, &a1](ZLV_context *x, double *d) { zlvDtrmm(x, side, uplo, ta, diag, m, n, &a1, c, lda, d, ldb); };
    };
    // The same for the solve, which takes its arguments in the same order, so the two sets of rows
    // can be read side by side.
    auto trsm = [&](int side, int uplo, int ta, int diag, const int *m, const int *n, const int *lda, const int *ldb) {
        return [=, &a1](ZLV_context *x, double *d) { zlvDtrsm(x, side, uplo, ta, diag, m, n, &a1, c, lda, d, ldb); };
    };
    // One argument is wrong in each row. The leading-dimension rows depend on the other codes:
    // "dgemm: 8" has ta 2 and k 3, so A needs 3 rows but lda is 2, and "dtrmm: 9" has side 2 and n
    // 3 with lda 2. zlvDgemm rejects transa 3, while zlvDtrmm and zlvDsyrk accept trans 3, since
    // their rows with that value complain about a later argument.
    struct Row {
        const char *expected;
        Call call;
    } rows[] = {
        {"dgemm: 1", [&](ZLV_context *x, double *d) { zlvDgemm(x, 3, 1, &two, &two, &two, &a1, c, &two, c, &two, &b0, d, &two); }},
        {"dgemm: 2", [&](ZLV_context *x, double *d) { zlvDgemm(x, 1, 0, &two, &two, &two, &a1, c, &two, c, &two, &b0, d, &two); }},
        {"dgemm: 3", [&](ZLV_context *x, double *d) { zlvDgemm(x, 1, 1, &neg, &two, &two, &a1, c, &two, c, &two, &b0, d, &two); }},
        {"dgemm: 4", [&](ZLV_context *x, double *d) { zlvDgemm(x, 1, 1, &two, &neg, &two, &a1, c, &two, c, &two, &b0, d, &two); }},
        {"dgemm: 5", [&](ZLV_context *x, double *d) { zlvDgemm(x, 1, 1, &two, &two, &neg, &a1, c, &two, c, &two, &b0, d, &two); }},
        {"dgemm: 8", [&](ZLV_context *x, double *d) { zlvDgemm(x, 2, 1, &two, &two, &three, &a1, c, &two, c, &three, &b0, d, &two); }},
        {"dgemm: 10", [&](ZLV_context *x, double *d) { zlvDgemm(x, 1, 2, &two, &three, &two, &a1, c, &two, c, &two, &b0, d, &two); }},
        {"dgemm: 13", [&](ZLV_context *x, double *d) { zlvDgemm(x, 1, 1, &two, &two, &two, &a1, c, &two, c, &two, &b0, d, &one); }},
        {"dtrmm: 1", trmm(0, 1, 1, 1, &two, &two, &two, &two)},
        {"dtrmm: 2", trmm(1, 3, 1, 1, &two, &two, &two, &two)},
        {"dtrmm: 3", trmm(1, 1, 4, 1, &two, &two, &two, &two)},
        {"dtrmm: 4", trmm(2, 2, 3, 0, &two, &two, &two, &two)},
        {"dtrmm: 5", trmm(1, 1, 1, 1, &neg, &two, &two, &two)},
        {"dtrmm: 6", trmm(1, 1, 1, 1, &two, &neg, &two, &two)},
        {"dtrmm: 9", trmm(2, 1, 1, 1, &two, &three, &two, &two)},
        {"dtrmm: 11", trmm(1, 1, 1, 1, &two, &two, &two, &one)},
        {"dtrsm: 1", trsm(3, 1, 1, 1, &two, &two, &two, &two)},
        {"dtrsm: 2", trsm(1, 0, 1, 1, &two, &two, &two, &two)},
        {"dtrsm: 3", trsm(1, 1, 0, 1, &two, &two, &two, &two)},
        {"dtrsm: 4", trsm(1, 1, 1, 5, &two, &two, &two, &two)},
        {"dtrsm: 5", trsm(2, 2, 2, 2, &neg, &two, &two, &two)},
        {"dtrsm: 6", trsm(2, 2, 2, 2, &two, &neg, &two, &two)},
        {"dtrsm: 9", trsm(1, 2, 2, 2, &three, &two, &two, &three)},
        {"dtrsm: 11", trsm(2, 2, 2, 2, &two, &two, &two, &one)},
        {"dsyrk: 1", [&](ZLV_context *x, double *d) { zlvDsyrk(x, 0, 1, &two, &two, &a1, c, &two, &b0, d, &two); }},
        {"dsyrk: 2", [&](ZLV_context *x, double *d) { zlvDsyrk(x, 1, 4, &two, &two, &a1, c, &two, &b0, d, &two); }},
        {"dsyrk: 3", [&](ZLV_context *x, double *d) { zlvDsyrk(x, 1, 1, &neg, &two, &a1, c, &two, &b0, d, &two); }},
        {"dsyrk: 4", [&](ZLV_context *x, double *d) { zlvDsyrk(x, 1, 1, &two, &neg, &a1, c, &two, &b0, d, &two); }},
        {"dsyrk: 7", [&](ZLV_context *x, double *d) { zlvDsyrk(x, 2, 3, &two, &three, &a1, c, &two, &b0, d, &two); }},
        {"dsyrk: 10", [&](ZLV_context *x, double *d) { zlvDsyrk(x, 2, 2, &two, &two, &a1, c, &two, &b0, d, &one); }},
    };
    // Needed for the count at the end of the loop, which expects each rejected call to add one.
    ctx->debug = 1;
    int calls = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.expected);
        out.text.clear();
        // A fresh copy per row keeps a write by one call from being blamed on the next.
        std::vector<double> data(in);
        r.call(ctx, data.data());
        EXPECT_EQ(out.text, std::string("WARNING:  Bad parameter for ") + r.expected + "\n");
        EXPECT_EQ(data, in);
        EXPECT_EQ(ctx->numBlasCalls, ++calls);
    }
}

TEST_F(BlasLevel3, QuickReturnsAndSpecialCases)
{
    const int zero = 0, two = 2, one = 1;
    const double a1 = 1.0, a0 = 0.0, b1 = 1.0, half = 0.5;
    // Serves as input and output for the calls that must do nothing, and later as a matrix that
    // must not be read.
    std::vector<double> nan4(4, kNaN);

    /* Bad codes with a zero dimension, or nothing to add: no warning, no count. */
    ctx->debug = 1;
    zlvDgemm(ctx, 7, 7, &zero, &two, &two, &a1, nan4.data(), &one, nan4.data(), &one, &b1, nan4.data(), &one);
    // The codes are valid here. With k 0 there is nothing to add, and beta 1 leaves C as it is, so
    // the call still returns early.
    zlvDgemm(ctx, 1, 1, &two, &two, &zero, &a1, nan4.data(), &two, nan4.data(), &two, &b1, nan4.data(), &two);
    zlvDtrmm(ctx, 9, 9, 9, 9, &two, &zero, &a1, nan4.data(), &zero, nan4.data(), &zero);
    zlvDtrsm(ctx, 9, 9, 9, 9, &zero, &two, &a1, nan4.data(), &zero, nan4.data(), &zero);
    // For the symmetric update alpha 0 is not enough by itself: with another beta the triangle
    // would still have to be scaled.
    zlvDsyrk(ctx, 9, 9, &two, &two, &a0, nan4.data(), &zero, &b1, nan4.data(), &zero);
    EXPECT_EQ(ctx->numBlasCalls, 0);
    ctx->debug = 0;

    /* k 0 with beta 0.5 scales C. */
    std::vector<double> C = {2, 4, 6, 8};
    // The call differs from the quick return above in its beta alone, which now leaves work to do.
    // Both factors are NaN, so halved values in C prove that they were not used.
    zlvDgemm(ctx, 1, 1, &two, &two, &zero, &a1, nan4.data(), &two, nan4.data(), &two, &half, C.data(), &two);
    EXPECT_EQ(C, (std::vector<double>{1, 2, 3, 4}));

    /* alpha 0: B becomes zero and A is not read. */
    std::vector<double> B = {kNaN, 1, 2, 3};
    // At alpha 0 the solve does not divide at all. The first entry of B is NaN, so a zero there
    // shows an assignment and not a multiplication.
    zlvDtrsm(ctx, 1, 1, 1, 2, &two, &two, &a0, nan4.data(), &two, B.data(), &two);
    EXPECT_EQ(B, (std::vector<double>{0, 0, 0, 0}));
    B = {kNaN, 1, 2, 3};
    // The product follows the same rule, tried with the opposite side, triangle and transpose.
    zlvDtrmm(ctx, 2, 2, 2, 2, &two, &two, &a0, nan4.data(), &two, B.data(), &two);
    EXPECT_EQ(B, (std::vector<double>{0, 0, 0, 0}));

    /* transa 3 reads as 2. */
    const std::vector<double> L = {2, 3, kNaN, 5}; /* lower [2 .; 3 5] */
    // Both copies start as [1 2; 1 -1], so the two calls differ in the transa code alone.
    std::vector<double> T2 = {1, 1, 2, -1}, T3 = T2;
    zlvDtrmm(ctx, 1, 2, 2, 2, &two, &two, &a1, L.data(), &two, T2.data(), &two);
    zlvDtrmm(ctx, 1, 2, 3, 2, &two, &two, &a1, L.data(), &two, T3.data(), &two);
    // L' is [2 3; 0 5]. The first column gives 2 + 3 and 5, the second 4 - 3 and -5. The NaN above
    // the diagonal of L is not read.
    EXPECT_EQ(T2, (std::vector<double>{5, 5, 1, -5})); /* L' * [1 2; 1 -1] */
    EXPECT_EQ(T3, T2);

    /* beta 0 writes C's triangle without reading it; the other stays. */
    std::vector<double> S = {kNaN, kNaN, -7, kNaN};
    // With k 1 just the first column of L, {2, 3}, is used, so the full product is [4 6; 6 9].
    // Uplo 1 writes the entries 4, 6 and 9, replacing two NaNs and the -7, and S[1] below the
    // diagonal stays NaN.
    zlvDsyrk(ctx, 1, 1, &two, &one, &a1, L.data(), &two, &a0, S.data(), &two);
    EXPECT_EQ(S[0], 4.0);
    EXPECT_TRUE(std::isnan(S[1]));
    EXPECT_EQ(S[2], 6.0);
    EXPECT_EQ(S[3], 9.0);
    // The text is not cleared within this test, so this one check covers the early returns at the
    // top as well.
    EXPECT_EQ(out.text, "");
}

} // namespace
