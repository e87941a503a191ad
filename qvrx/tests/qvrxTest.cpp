/* libqvrx through its exported functions: load, solve, results, basis,
 * changes in place, column deletion, copies, the counted initialisation,
 * and the variant without one entry. */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "qvrx.h"

namespace {

/* Each test holds one initialisation of the library. */
class Qvrx : public ::testing::Test {
protected:
    // gtest skips the test body when an ASSERT in here fails, but still runs TearDown.
    void SetUp() override
    {
        ASSERT_EQ(QVRXinit(nullptr), 0);
        ASSERT_EQ(QVRXcreateprob(&prob), 0);
    }
    // The problem goes before the library's initialisation is given back. CountsItsInitialisations
    // expects a count of zero when it starts, so an initialisation left held here would make it
    // fail in the same process.
    void TearDown() override
    {
        QVRXdestroyprob(prob);
        QVRXfree();
    }
    /* min -x - y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y >= 0:
     * optimum (1.6, 1.2), objective -2.8, duals -0.4 and -0.2. */
    int loadSmall(const char *types = "LL")
    {
        // The matrix is given by columns: entries start[j] up to start[j] + len[j] belong to
        // column j. Column 0 thus holds 1 in row 0 and 3 in row 1, column 1 holds 2 and 1. An
        // upper bound of 1e20 stands for none.
        const double rhs[] = {4, 6}, obj[] = {-1, -1}, val[] = {1, 3, 2, 1}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
        const int64_t start[] = {0, 2, 4};
        const int len[] = {2, 2}, rowind[] = {0, 1, 0, 1};
        return QVRXloadlp64(prob, "small", 2, 2, types, rhs, nullptr, obj, start, len, rowind, val, lb, ub);
    }
    // EXPECT rather than ASSERT, since a gtest ASSERT can only be used in a function returning
    // void. The -1 is what a caller sees if the read fails without writing.
    int64_t intAttr(int a)
    {
        int64_t v = -1;
        EXPECT_EQ(QVRXgetintattrib64(prob, a, &v), 0);
        return v;
    }
    double objective()
    {
        double v = 0;
        EXPECT_EQ(QVRXgetdblattrib(prob, QVRX_DATTR_LPOBJVAL, &v), 0);
        return v;
    }
    // Owned by the fixture; a test may load into it repeatedly, and destroys only the further
    // problems it creates itself.
    QVRXprob prob = nullptr;
};

TEST_F(Qvrx, SolvesAnLpWithItsDualsSlacksAndBasis)
{
    ASSERT_EQ(loadSmall(), 0);
    // The optimum is unique, so every flag string has to reach the same point and duals. Loading
    // again inside the loop gives each solve the unsolved problem.
    for (const char *flags : {"d", "p", "b", ""}) {
        ASSERT_EQ(loadSmall(), 0);
        ASSERT_EQ(QVRXlpoptimize(prob, flags), 0) << flags;
        EXPECT_EQ(intAttr(QVRX_IATTR_LPSTATUS), QVRX_LP_OPTIMAL) << flags;
        EXPECT_NEAR(objective(), -2.8, 1e-12);
        double x[2], slack[2], duals[2], dj[2];
        ASSERT_EQ(QVRXgetlpsol(prob, x, slack, duals, dj), 0);
        EXPECT_NEAR(x[0], 1.6, 1e-12);
        EXPECT_NEAR(x[1], 1.2, 1e-12);
        EXPECT_NEAR(slack[0], 0.0, 1e-12);
        EXPECT_NEAR(slack[1], 0.0, 1e-12);
        // The duals price both columns to zero: 1 (-0.4) + 3 (-0.2) = -1 and 2 (-0.4) + 1 (-0.2) =
        // -1, the two costs. With the right-hand sides they give 4 (-0.4) + 6 (-0.2) = -2.8, the
        // objective.
        EXPECT_NEAR(duals[0], -0.4, 1e-12);
        EXPECT_NEAR(duals[1], -0.2, 1e-12);
        EXPECT_NEAR(dj[0], 0.0, 1e-12);
        int rows[2], cols[2];
        ASSERT_EQ(QVRXgetbasis(prob, rows, cols), 0);
        // Two rows mean two basic variables. Both columns lie strictly between their bounds, so
        // they are the basic ones (status 1), and both tight rows are nonbasic, for which either 0
        // or 2 is accepted.
        EXPECT_EQ(cols[0], 1);
        EXPECT_EQ(cols[1], 1);
        EXPECT_TRUE(rows[0] == 0 || rows[0] == 2);
        EXPECT_TRUE(rows[1] == 0 || rows[1] == 2);
    }
    // Each output array is optional, even all four at once.
    EXPECT_EQ(QVRXgetlpsol(prob, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(Qvrx, ReportsInfeasibleUnboundedAndLimitStatuses)
{
    const double lb[] = {0}, ub[] = {1}, obj[] = {1}, val[] = {1}, rhs[] = {2};
    const int64_t start[] = {0, 1};
    const int len[] = {1}, rowind[] = {0};
    /* x >= 2 with x <= 1. */
    ASSERT_EQ(QVRXloadlp64(prob, "inf", 1, 1, "G", rhs, nullptr, obj, start, len, rowind, val, lb, ub), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "d"), 0);
    EXPECT_EQ(intAttr(QVRX_IATTR_LPSTATUS), QVRX_LP_INFEAS);
    /* min -x with x >= 0 and no upper bound. */
    const double neg[] = {-1}, free[] = {1e20};
    // The length 0 is what empties the column, as start still reads {0, 1}. With no rows at all,
    // the row index 0 would already be out of range.
    const int none[] = {0};
    ASSERT_EQ(QVRXloadlp64(prob, "unb", 1, 0, "", nullptr, nullptr, neg, start, none, rowind, val, lb, free), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "p"), 0);
    EXPECT_EQ(intAttr(QVRX_IATTR_LPSTATUS), QVRX_LP_UNBOUNDED);
    /* No iteration allowed on an LP that needs some. */
    ASSERT_EQ(loadSmall(), 0);
    // The origin meets both rows, but -x - y can still fall from there, so stopping at once must
    // not be reported as optimal.
    ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_LPITERLIMIT, 0), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "p"), 0);
    EXPECT_EQ(intAttr(QVRX_IATTR_LPSTATUS), QVRX_LP_UNFINISHED);
}

TEST_F(Qvrx, ChangesInPlaceRestartFromTheBasis)
{
    ASSERT_EQ(loadSmall(), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "d"), 0);
    const int idx[] = {0, 1};
    /* max x alone: x = 2 (3x <= 6), y = 0. */
    const double obj[] = {-1, 0};
    // Each change below builds on the ones before it. New costs leave the old vertex (1.6, 1.2)
    // feasible.
    ASSERT_EQ(QVRXchgobj(prob, 2, idx, obj), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "p"), 0);
    EXPECT_NEAR(objective(), -2.0, 1e-12);
    /* Right-hand side of row 1 to 3: x = 1. */
    const int row1[] = {1};
    const double rhs[] = {3};
    // The old point x = 2 now breaks 3x <= 3, while the reduced costs do not depend on the
    // right-hand side.
    ASSERT_EQ(QVRXchgrhs(prob, 1, row1, rhs), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "d"), 0);
    EXPECT_NEAR(objective(), -1.0, 1e-12);
    /* Coefficient of x in row 1 to 1: x = 3 (then x + 2y <= 4 holds). */
    const int col0[] = {0};
    const double one[] = {1};
    ASSERT_EQ(QVRXchgmcoef(prob, 1, row1, col0, one), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "d"), 0);
    EXPECT_NEAR(objective(), -3.0, 1e-12);
    /* Upper bound 0.5 on x. */
    const char u[] = {'U'};
    const double half[] = {0.5};
    ASSERT_EQ(QVRXchgbounds(prob, 1, col0, u, half), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, "d"), 0);
    EXPECT_NEAR(objective(), -0.5, 1e-12);
    /* Refused: an index outside the problem, an unknown bound letter. */
    const int bad[] = {2};
    // Index 2 is the first one past the end for columns and rows alike, so the same array serves
    // the row check below.
    EXPECT_EQ(QVRXchgobj(prob, 1, bad, one), 1);
    const char wrong[] = {'X'};
    EXPECT_EQ(QVRXchgbounds(prob, 1, col0, wrong, one), 1);
    EXPECT_EQ(QVRXchgmcoef64(prob, 1, bad, col0, one), 1);
}

TEST_F(Qvrx, DeletedColumnsLeaveTheProblem)
{
    ASSERT_EQ(loadSmall(), 0);
    const int first[] = {0};
    ASSERT_EQ(QVRXdelcols(prob, 1, first), 0);
    EXPECT_EQ(intAttr(QVRX_IATTR_COLS), 1);
    EXPECT_EQ(intAttr(QVRX_IATTR_ROWS), 2);
    /* min -y with 2y <= 4 and y <= 6: y = 2. */
    ASSERT_EQ(QVRXlpoptimize(prob, "d"), 0);
    EXPECT_NEAR(objective(), -2.0, 1e-12);
}

TEST_F(Qvrx, LoadRefusesBadRowsAndIndices)
{
    EXPECT_EQ(loadSmall("LX"), 1);
    const double rhs[] = {1}, obj[] = {1}, val[] = {1};
    const int64_t start[] = {0, 1};
    const int len[] = {1}, rowind[] = {3};
    EXPECT_EQ(QVRXloadlp64(prob, "bad", 1, 1, "E", rhs, nullptr, obj, start, len, rowind, val, nullptr, nullptr), 1);
    EXPECT_EQ(QVRXloadlp64(nullptr, "bad", 0, 0, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr),
              1);
}

TEST_F(Qvrx, RangeRowsAndCopies)
{
    /* min x  s.t.  1 <= x + y <= 3 (rhs 3, range 2), y <= 0.25: x = 0.75. */
    const double rhs[] = {3}, range[] = {2}, obj[] = {1, 0}, val[] = {1, 1}, lb[] = {0, 0}, ub[] = {1e20, 0.25};
    const int64_t start[] = {0, 1, 2};
    const int len[] = {1, 1}, rowind[] = {0, 0};
    ASSERT_EQ(QVRXloadlp64(prob, "r", 2, 1, "R", rhs, range, obj, start, len, rowind, val, lb, ub), 0);
    ASSERT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_FEASTOL, 1e-9), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    // The lower side is the right-hand side less the range, 3 - 2 = 1. With y at its bound 0.25, x
    // has to supply the other 0.75.
    EXPECT_NEAR(objective(), 0.75, 1e-12);
    double slack[1];
    ASSERT_EQ(QVRXgetlpsol(prob, nullptr, slack, nullptr, nullptr), 0);
    EXPECT_NEAR(slack[0], 2.0, 1e-12); /* rhs 3 less the activity 1 */

    QVRXprob copy = nullptr;
    ASSERT_EQ(QVRXcreateprob(&copy), 0);
    ASSERT_EQ(QVRXcopyprob(copy, prob, ""), 0);
    // Controls are copied by a call of their own, apart from the problem data.
    ASSERT_EQ(QVRXcopycontrols(copy, prob), 0);
    /* The copy's row becomes 2 <= x + y <= 4. */
    const int idx[] = {0};
    const double four[] = {4};
    ASSERT_EQ(QVRXchgrhs(copy, 1, idx, four), 0);
    ASSERT_EQ(QVRXlpoptimize(copy, "d"), 0);
    double v = 0;
    ASSERT_EQ(QVRXgetdblattrib(copy, QVRX_DATTR_LPOBJVAL, &v), 0);
    // The range stays 2 when the right-hand side moves to 4, so the lower side becomes 2 and x = 2
    // - 0.25 = 1.75.
    EXPECT_NEAR(v, 1.75, 1e-12);
    /* The original is untouched by its copy. */
    ASSERT_EQ(QVRXlpoptimize(prob, "d"), 0);
    EXPECT_NEAR(objective(), 0.75, 1e-12);
    QVRXdestroyprob(copy);
}

TEST_F(Qvrx, QuadraticLoadKeepsItsTriangle)
{
    const double rhs[] = {4, 6}, obj[] = {-1, -1}, val[] = {1, 3, 2, 1}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
    const int64_t start[] = {0, 2, 4};
    const int len[] = {2, 2}, rowind[] = {0, 1, 0, 1};
    const int qr[] = {0, 0}, qc[] = {0, 1};
    const double qv[] = {2, 0.5};
    ASSERT_EQ(QVRXloadqp64(prob, "qp", 2, 2, "LL", rhs, nullptr, obj, start, len, rowind, val, lb, ub, 2, qr, qc, qv),
              0);
    double q = 0;
    // The term was loaded as (0, 1) and is read as (1, 0): the order of the columns does not
    // matter, and the value comes back neither doubled nor halved.
    ASSERT_EQ(QVRXgetqobj(prob, 1, 0, &q), 0);
    EXPECT_EQ(q, 0.5);
    ASSERT_EQ(QVRXgetqobj(prob, 1, 1, &q), 0);
    EXPECT_EQ(q, 0.0);
    const int r[] = {1}, c[] = {0};
    const double nv[] = {1.5};
    // Setting replaces the stored term, whichever order names it: 1.5 afterwards, not 0.5 + 1.5 =
    // 2.
    ASSERT_EQ(QVRXchgmqobj64(prob, 1, r, c, nv), 0);
    ASSERT_EQ(QVRXgetqobj(prob, 0, 1, &q), 0);
    EXPECT_EQ(q, 1.5);
    const int badq[] = {5};
    EXPECT_EQ(QVRXloadqp64(prob, "qp", 2, 2, "LL", rhs, nullptr, obj, start, len, rowind, val, lb, ub, 1, badq, qc, qv),
              1);
}

// Uses no fixture, so that the count starts at zero.
TEST(QvrxLibrary, CountsItsInitialisations)
{
    QVRXprob p = nullptr;
    EXPECT_EQ(QVRXcreateprob(&p), 2);
    EXPECT_EQ(p, nullptr);
    // A free without an initialisation is refused with 2, the same code as creating a problem
    // without one.
    EXPECT_EQ(QVRXfree(), 2);
    ASSERT_EQ(QVRXinit(nullptr), 0);
    ASSERT_EQ(QVRXinit(nullptr), 0);
    EXPECT_EQ(QVRXfree(), 0);
    /* One user freed it; the other still creates problems. */
    ASSERT_EQ(QVRXcreateprob(&p), 0);
    EXPECT_EQ(QVRXdestroyprob(p), 0);
    EXPECT_EQ(QVRXfree(), 0);
    EXPECT_EQ(QVRXfree(), 2);
}

TEST(QvrxLibrary, TestVariantLacksExactlyItsOneEntry)
{
    void *h = dlopen(QVRX_VARIANT_PATH, RTLD_LAZY | RTLD_LOCAL);
    // Must stop here on failure: on Linux a null handle makes dlsym search the whole process,
    // where the full library's entries could answer.
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_EQ(dlsym(h, "QVRXloadbasis"), nullptr);
    for (const char *name : {"QVRXinit", "QVRXloadlp64", "QVRXlpoptimize", "QVRXdelcols", "QVRXgetqobj"})
        EXPECT_NE(dlsym(h, name), nullptr) << name;
    dlclose(h);
}

} // namespace
