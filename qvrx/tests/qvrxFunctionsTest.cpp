/* Piecewise-linear and general constraints: the store read back, and
 * small problems whose optima are worked out by hand in the comments. */
#include <cmath>

#include "qvrxFixture.h"

namespace {

class Functions : public QvrxProblem {
public: /* the table of cases builds through them */
    /* n columns in [lo, up] with objective obj, no rows. */
    void columns(const std::vector<double> &obj, double lo, double up)
    {
        const int n = static_cast<int>(obj.size());
        std::vector<int64_t> start(static_cast<size_t>(n) + 1, 0);
        std::vector<double> lb(obj.size(), lo), ub(obj.size(), up);
        ASSERT_EQ(QVRXloadlp64(prob, "f", n, 0, nullptr, nullptr, nullptr, obj.data(), start.data(), nullptr, nullptr,
                               nullptr, lb.data(), ub.data()),
                  0);
    }
    void row(char type, double rhs, std::vector<int> cols, std::vector<double> coef)
    {
        const int64_t start[2] = {0, static_cast<int64_t>(cols.size())};
        ASSERT_EQ(QVRXaddrows64(prob, 1, static_cast<int64_t>(cols.size()), &type, &rhs, nullptr, start, cols.data(),
                                coef.data()),
                  0);
    }
    void gen(int type, int res, std::vector<int> cols, std::vector<double> vals = {})
    {
        const int64_t zero = 0;
        ASSERT_EQ(QVRXaddgencons64(prob, 1, static_cast<int64_t>(cols.size()), static_cast<int64_t>(vals.size()),
                                   &type, &res, &zero, cols.data(), vals.empty() ? nullptr : &zero,
                                   vals.empty() ? nullptr : vals.data()),
                  0)
            << error();
    }
    /* Solves and returns the MIP objective; x gets the solution. */
    double solve(std::vector<double> &x)
    {
        int solvestatus = -1, solstatus = -1;
        EXPECT_EQ(QVRXoptimize(prob, "", &solvestatus, &solstatus), 0) << error();
        EXPECT_EQ(solstatus, QVRX_SOLSTATUS_OPTIMAL);
        x.assign(static_cast<size_t>(attr(QVRX_IATTR_ORIGINALCOLS)), 0.0);
        EXPECT_EQ(QVRXgetmipsol(prob, x.data(), nullptr), 0) << error();
        return dbl(QVRX_DATTR_MIPOBJVAL);
    }
};

TEST_F(Functions, PiecewiseLinearStoreReadsBackAndFollowsDeletes)
{
    columns({0, 0, 0}, 0, 10);
    const int col[] = {0, 2}, res[] = {1, 1};
    const int64_t start[] = {0, 3};
    const double xv[] = {0, 1, 2, 0, 5}, yv[] = {0, 2, 0, 1, 1};
    ASSERT_EQ(QVRXaddpwlcons64(prob, 2, 5, col, res, start, xv, yv), 0);
    EXPECT_EQ(attr(QVRX_IATTR_PWLCONS), 2);
    int c2[2], r2[2];
    int64_t s2[3], total = -1;
    double x2[5], y2[5];
    ASSERT_EQ(QVRXgetpwlcons64(prob, c2, r2, s2, x2, y2, 5, &total, 0, 1), 0);
    EXPECT_EQ(total, 5);
    EXPECT_EQ(std::vector<int>(c2, c2 + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(std::vector<int64_t>(s2, s2 + 3), (std::vector<int64_t>{0, 3, 5}));
    EXPECT_EQ(std::vector<double>(y2, y2 + 5), (std::vector<double>{0, 2, 0, 1, 1}));
    /* No room for breakpoints: the totals and starts all the same. */
    ASSERT_EQ(QVRXgetpwlcons64(prob, nullptr, nullptr, s2, nullptr, nullptr, 0, &total, 1, 1), 0);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(s2[1], 2);
    /* Deleting column 0 takes its constraint along and renumbers the other. */
    const int zero = 0;
    ASSERT_EQ(QVRXdelcols(prob, 1, &zero), 0);
    ASSERT_EQ(QVRXgetpwlcons64(prob, c2, r2, s2, x2, y2, 5, &total, 0, 0), 0);
    EXPECT_EQ(attr(QVRX_IATTR_PWLCONS), 1);
    EXPECT_EQ(c2[0], 1);
    EXPECT_EQ(r2[0], 0);
    /* Refused: decreasing x, a column its own resultant, a bad index. */
    const double down[] = {1, 0}, ys[] = {0, 0};
    const int c0 = 0, c1 = 1;
    const int64_t s0 = 0;
    EXPECT_NE(QVRXaddpwlcons64(prob, 1, 2, &c0, &c1, &s0, down, ys), 0);
    EXPECT_NE(QVRXaddpwlcons64(prob, 1, 2, &c0, &c0, &s0, ys, ys), 0);
    EXPECT_NE(QVRXdelpwlcons(prob, 1, &c1), 0);
    ASSERT_EQ(QVRXdelpwlcons(prob, 1, &c0), 0);
    EXPECT_EQ(attr(QVRX_IATTR_PWLCONS), 0);
}

TEST_F(Functions, NonconvexPiecewiseLinearMinimumWorkedByHand)
{
    /* min y, y = f(x) through (0,1) (1,0) (2,1) (3,0), 1.5 <= x <= 2.5:
     * f is 0.5 at both ends of that interval and larger between, so the
     * optimum is 0.5. Mixing the breakpoints (1,0) and (3,0) would give
     * y = 0 at x = 2: the pieces must be followed. */
    columns({0, 1}, -100, 100);
    row('G', 1.5, {0}, {1});
    row('L', 2.5, {0}, {1});
    const int col = 0, res = 1;
    const int64_t start = 0;
    const double xv[] = {0, 1, 2, 3}, yv[] = {1, 0, 1, 0};
    ASSERT_EQ(QVRXaddpwlcons64(prob, 1, 4, &col, &res, &start, xv, yv), 0);
    std::vector<double> x;
    EXPECT_NEAR(solve(x), 0.5, 1e-6);
    EXPECT_TRUE(std::fabs(x[0] - 1.5) < 1e-6 || std::fabs(x[0] - 2.5) < 1e-6) << x[0];
    EXPECT_NE(QVRXlpoptimize(prob, ""), 0);
    EXPECT_NE(error().find("piecewise-linear or general constraints"), std::string::npos);
}

TEST_F(Functions, GeneralConstraintsWorkedByHand)
{
    struct Case {
        const char *what;
        double expect;
        void (*build)(Functions &);
    };
    const Case cases[] = {
        /* min y = max(x0, x1, 3) with x0 + x1 >= 10: both at 5, y = 5. */
        {"max", 5.0,
         [](Functions &t) {
             t.columns({0, 0, 1}, 0, 10);
             t.row('G', 10, {0, 1}, {1, 1});
             t.gen(QVRX_GENCONS_MAX, 2, {0, 1}, {3.0});
         }},
        /* min y = max(x0, 7) with x0 <= 4: the constant wins. */
        {"max of a constant", 7.0,
         [](Functions &t) {
             t.columns({0, 1}, 0, 10);
             t.row('L', 4, {0}, {1});
             t.gen(QVRX_GENCONS_MAX, 1, {0}, {7.0});
         }},
        /* max y = min(x0, x1) with x0 + x1 <= 8: y = 4 (objective -4 minimised). */
        {"min", -4.0,
         [](Functions &t) {
             t.columns({0, 0, -1}, 0, 10);
             t.row('L', 8, {0, 1}, {1, 1});
             t.gen(QVRX_GENCONS_MIN, 2, {0, 1});
         }},
        /* min y = |x| with x <= -2: y = 2. */
        {"abs", 2.0,
         [](Functions &t) {
             t.columns({0, 1}, -10, 10);
             t.row('L', -2, {0}, {1});
             t.gen(QVRX_GENCONS_ABS, 1, {0});
         }},
        /* max 3y - a - b with y = a and b: y = 1 needs both, 3 - 2 = 1. */
        {"and", -1.0,
         [](Functions &t) {
             t.columns({1, 1, -3}, 0, 1);
             t.gen(QVRX_GENCONS_AND, 2, {0, 1});
         }},
        /* min y with y = a or b and a + b >= 1: y = 1. */
        {"or", 1.0,
         [](Functions &t) {
             t.columns({0, 0, 1}, 0, 1);
             t.row('G', 1, {0, 1}, {1, 1});
             t.gen(QVRX_GENCONS_OR, 2, {0, 1});
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        k.build(*this);
        std::vector<double> x;
        EXPECT_NEAR(solve(x), k.expect, 1e-6);
    }
}

TEST_F(Functions, GeneralConstraintStoreAndRefusals)
{
    columns({0, 0, 0, 0}, 0, 10);
    gen(QVRX_GENCONS_MAX, 3, {0, 1}, {2.5, 4});
    gen(QVRX_GENCONS_ABS, 2, {0});
    EXPECT_EQ(attr(QVRX_IATTR_GENCONS), 2);
    int type[2], res[2], cols[3];
    int64_t cs[3], vs[3], ncols = -1, nvals = -1;
    double vals[2];
    ASSERT_EQ(QVRXgetgencons64(prob, type, res, cs, cols, 3, &ncols, vs, vals, 2, &nvals, 0, 1), 0);
    EXPECT_EQ(ncols, 3);
    EXPECT_EQ(nvals, 2);
    EXPECT_EQ(std::vector<int>(cols, cols + 3), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(std::vector<int64_t>(cs, cs + 3), (std::vector<int64_t>{0, 2, 3}));
    EXPECT_EQ(std::vector<int64_t>(vs, vs + 3), (std::vector<int64_t>{0, 2, 2}));
    EXPECT_EQ(std::vector<double>(vals, vals + 2), (std::vector<double>{2.5, 4}));
    ASSERT_EQ(QVRXgetgencons64(prob, nullptr, nullptr, nullptr, nullptr, 0, &ncols, nullptr, nullptr, 0, &nvals, 1, 1),
              0);
    EXPECT_EQ(ncols, 1);
    EXPECT_EQ(nvals, 0);
    const int64_t zero = 0;
    const int bad = 9, three = 3, two = QVRX_GENCONS_ABS, pair[] = {0, 1};
    EXPECT_NE(QVRXaddgencons64(prob, 1, 1, 0, &bad, &three, &zero, pair, nullptr, nullptr), 0);
    EXPECT_NE(QVRXaddgencons64(prob, 1, 2, 0, &two, &three, &zero, pair, nullptr, nullptr), 0); /* abs of two */
    EXPECT_NE(QVRXaddgencons64(prob, 1, 1, 0, &two, &pair[0], &zero, pair, nullptr, nullptr), 0); /* own input */
    const int first = 0;
    ASSERT_EQ(QVRXdelgencons(prob, 1, &first), 0);
    ASSERT_EQ(QVRXgetgencons64(prob, type, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(type[0], QVRX_GENCONS_ABS);
}

} // namespace
