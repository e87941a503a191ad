/* The nonlinear coefficients of a problem: parsed formulas stored,
 * merged, refused when malformed, evaluated at the current point, and kept
 * in step with deleted rows and columns; row status, nonlinear variables
 * and the state actions. */
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qvrxFixture.h"

namespace {

/* A formula as (type, value) pairs; the end token is added. */
struct Formula {
    std::vector<int> t;
    std::vector<double> v;
    Formula(std::initializer_list<std::pair<int, double>> tokens)
    {
        for (auto &tok : tokens) {
            t.push_back(tok.first);
            v.push_back(tok.second);
        }
        t.push_back(QSLP_TOK_EOF);
        v.push_back(0);
    }
};

constexpr int CON = QSLP_TOK_CON, COL = QSLP_TOK_COL, OP = QSLP_TOK_OP, RB = QSLP_TOK_RB, IFUN = QSLP_TOK_IFUN;

class Formulas : public QvrxProblem {
protected:
    void SetUp() override
    {
        QvrxProblem::SetUp();
        ASSERT_EQ(QSLPinit(), 0);
        ASSERT_EQ(QSLPcreateprob(&slp, &prob), 0);
        loadWyndor();
    }
    void TearDown() override
    {
        QSLPdestroyprob(slp);
        QSLPfree();
        QvrxProblem::TearDown();
    }
    int add(int row, int col, double factor, const Formula &f)
    {
        const int start = 0;
        return QSLPaddcoefs(slp, 1, &row, &col, &factor, &start, 1, f.t.data(), f.v.data());
    }
    /* (row, column) of every coefficient in stored order. */
    std::vector<std::pair<int, int>> coefs()
    {
        int n = -1;
        EXPECT_EQ(QSLPgetcoefs(slp, &n, nullptr, nullptr), 0);
        std::vector<int> r(static_cast<size_t>(n) + 1), c(static_cast<size_t>(n) + 1);
        EXPECT_EQ(QSLPgetcoefs(slp, &n, r.data(), c.data()), 0);
        std::vector<std::pair<int, int>> out;
        for (int k = 0; k < n; ++k) out.emplace_back(r[k], c[k]);
        return out;
    }
    double value(const Formula &f)
    {
        double v = NAN;
        EXPECT_EQ(QSLPevaluateformula(slp, 1, f.t.data(), f.v.data(), &v), 0) << nlError();
        return v;
    }
    std::string nlError()
    {
        int code = 0;
        char text[QVRX_MAXMESSAGELENGTH];
        EXPECT_EQ(QSLPgetlasterror(slp, &code, text), 0);
        return text;
    }
    QSLPprob slp = nullptr;
};

TEST_F(Formulas, EvaluateAtTheCurrentSolution)
{
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0); /* x = (2, 6) */
    /* sin(x) + y^2, written as the module writes it. */
    EXPECT_DOUBLE_EQ(value({{RB, 0}, {COL, 0}, {IFUN, QSLP_IFUN_SIN}, {COL, 1}, {CON, 2}, {OP, QSLP_OP_EXPONENT},
                            {OP, QSLP_OP_PLUS}}),
                     std::sin(2.0) + 36.0);
    /* Binary operators take their operands in order; max over three. */
    EXPECT_DOUBLE_EQ(value({{COL, 1}, {COL, 0}, {OP, QSLP_OP_MINUS}, {COL, 1}, {OP, QSLP_OP_DIVIDE}}), 4.0 / 6.0);
    EXPECT_DOUBLE_EQ(value({{RB, 0}, {CON, -1}, {COL, 0}, {CON, 3}, {IFUN, QSLP_IFUN_MAX}, {OP, QSLP_OP_UMINUS}}), -3.0);
    /* pwl(x; (0, 0), (4, 8), (6, 8)): arguments last first, x on top; at
     * x = 2 on the first segment, at y = 6 on the flat last one, at 10
     * beyond it. */
    auto pwl = [](int col) {
        return Formula{{RB, 0}, {CON, 8}, {CON, 6}, {CON, 8}, {CON, 4}, {CON, 0}, {CON, 0}, {COL, double(col)},
                       {IFUN, QSLP_IFUN_PWL}};
    };
    EXPECT_DOUBLE_EQ(value(pwl(0)), 4.0);
    EXPECT_DOUBLE_EQ(value(pwl(1)), 8.0);
    /* A coefficient's value is its factor times its formula. */
    ASSERT_EQ(add(2, -1, 2.5, {{COL, 0}, {COL, 1}, {OP, QSLP_OP_MULTIPLY}}), 0);
    double v = 0;
    ASSERT_EQ(QSLPevaluatecoef(slp, 2, -1, &v), 0);
    EXPECT_DOUBLE_EQ(v, 30.0);
}

TEST_F(Formulas, StoredReadBackAndMergedPerCell)
{
    const Formula sinx{{RB, 0}, {COL, 0}, {IFUN, QSLP_IFUN_SIN}}, y{{COL, 1}};
    ASSERT_EQ(add(0, -1, 1.0, sinx), 0);
    ASSERT_EQ(add(1, 0, 3.0, y), 0);
    EXPECT_EQ(coefs(), (std::vector<std::pair<int, int>>{{0, -1}, {1, 0}}));
    int n = 0;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_COEFFICIENTS, &n), 0);
    EXPECT_EQ(n, 2);
    double factor = 0;
    int ntok = 0;
    std::vector<int> t(8);
    std::vector<double> val(8);
    ASSERT_EQ(QSLPgetcoefformula(slp, 0, -1, &factor, 1, 8, &ntok, t.data(), val.data()), 0);
    EXPECT_EQ(factor, 1.0);
    ASSERT_EQ(ntok, 4);
    EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 4), sinx.t);
    EXPECT_EQ(std::vector<double>(val.begin(), val.begin() + 4), sinx.v);
    EXPECT_EQ(QSLPgetcoefformula(slp, 0, -1, &factor, 1, 3, &ntok, t.data(), val.data()), QVRX_ERR_ARGUMENT);
    /* A second coefficient of the same cell adds to it: same factor, the
     * two formulas summed; another factor moves into the formula. */
    ASSERT_EQ(add(0, -1, 1.0, y), 0);
    ASSERT_EQ(add(1, 0, 2.0, y), 0);
    EXPECT_EQ(coefs().size(), 2u);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    double v = 0;
    ASSERT_EQ(QSLPevaluatecoef(slp, 0, -1, &v), 0);
    EXPECT_DOUBLE_EQ(v, std::sin(2.0) + 6.0);
    ASSERT_EQ(QSLPevaluatecoef(slp, 1, 0, &v), 0);
    EXPECT_DOUBLE_EQ(v, 3.0 * 6.0 + 2.0 * 6.0);
    /* Deleting a coefficient that is not there changes nothing. */
    const int rows[] = {0, 2}, cols[] = {-1, -1};
    EXPECT_EQ(QSLPdelcoefs(slp, 2, rows, cols), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(coefs().size(), 2u);
    ASSERT_EQ(QSLPdelcoefs(slp, 1, rows, cols), 0);
    EXPECT_EQ(coefs(), (std::vector<std::pair<int, int>>{{1, 0}}));
}

TEST_F(Formulas, ABatchOfCoefficientsMergesItsCellsAsOneAtATimeDoes)
{
    /* Twelve coefficients in one call, six on each of two cells, factors
     * 1 and 2 in turn on the first: stored as two cells, with the formula
     * that adding the same six one at a time to a third cell gives. */
    const Formula y{{COL, 1}};
    std::vector<int> rows, cols, start;
    std::vector<double> factors, values;
    std::vector<int> types;
    for (int k = 0; k < 12; ++k) {
        rows.push_back(k % 2);
        cols.push_back(k % 2 == 0 ? -1 : 0);
        factors.push_back(k % 2 == 0 ? 1.0 + (k / 2) % 2 : 1.0);
        start.push_back(static_cast<int>(types.size()));
        types.insert(types.end(), y.t.begin(), y.t.end());
        values.insert(values.end(), y.v.begin(), y.v.end());
    }
    ASSERT_EQ(QSLPaddcoefs(slp, 12, rows.data(), cols.data(), factors.data(), start.data(), 1, types.data(),
                           values.data()),
              0);
    for (int k = 0; k < 12; k += 2) ASSERT_EQ(add(2, -1, factors[k], y), 0);
    EXPECT_EQ(coefs(), (std::vector<std::pair<int, int>>{{0, -1}, {1, 0}, {2, -1}}));
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    double v = 0;
    ASSERT_EQ(QSLPevaluatecoef(slp, 0, -1, &v), 0);
    EXPECT_DOUBLE_EQ(v, 6.0 * (1 + 2 + 1 + 2 + 1 + 2));
    ASSERT_EQ(QSLPevaluatecoef(slp, 1, 0, &v), 0);
    EXPECT_DOUBLE_EQ(v, 6.0 * 6);
    auto formula = [&](int row) {
        double factor = 0;
        int ntok = 0;
        std::vector<int> t(256);
        std::vector<double> val(256);
        EXPECT_EQ(QSLPgetcoefformula(slp, row, -1, &factor, 1, 256, &ntok, t.data(), val.data()), 0);
        t.resize(static_cast<size_t>(ntok));
        val.resize(static_cast<size_t>(ntok));
        return std::make_tuple(factor, t, val);
    };
    EXPECT_EQ(formula(0), formula(2));
}

TEST_F(Formulas, MalformedFormulasAreRefusedWhole)
{
    const std::vector<std::pair<std::string, Formula>> bad = {
        {"lacks operands", {{COL, 0}, {OP, QSLP_OP_PLUS}}},
        {"exactly one value", {{COL, 0}, {COL, 1}}},
        {"exactly one value", {}},
        {"not closed", {{RB, 0}, {COL, 0}}},
        {"one argument", {{RB, 0}, {COL, 0}, {COL, 1}, {IFUN, QSLP_IFUN_EXP}}},
        {"not a column", {{COL, 2}}},
        {"not a column", {{COL, 0.5}}},
        {"not an operator", {{COL, 0}, {OP, 7}}},
        /* Codes that are no int at all are refused before they are read as one. */
        {"not an operator", {{COL, 0}, {COL, 0}, {OP, std::nan("")}}},
        {"not a function", {{RB, 0}, {COL, 0}, {IFUN, 1e300}}},
        {"no user function", {{RB, 0}, {COL, 0}, {QSLP_TOK_FUN, -1e300}}},
        {"not a function of this library", {{RB, 0}, {COL, 0}, {IFUN, 13}}},
        {"no user function", {{RB, 0}, {COL, 0}, {QSLP_TOK_FUN, 0}}},
        {"two points or more", {{RB, 0}, {CON, 1}, {CON, 0}, {COL, 0}, {IFUN, QSLP_IFUN_PWL}}},
        {"not a token", {{21, 0}}},
    };
    const Formula good{{COL, 0}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.first);
        /* The good first formula is not kept either. */
        const int rows[] = {0, 1}, cols[] = {0, 0}, start[] = {0, 2};
        std::vector<int> t = good.t;
        std::vector<double> v = good.v;
        t.insert(t.end(), b.second.t.begin(), b.second.t.end());
        v.insert(v.end(), b.second.v.begin(), b.second.v.end());
        EXPECT_EQ(QSLPaddcoefs(slp, 2, rows, cols, nullptr, start, 1, t.data(), v.data()), QVRX_ERR_ARGUMENT);
        EXPECT_NE(nlError().find(b.first), std::string::npos) << nlError();
        EXPECT_TRUE(coefs().empty());
    }
    EXPECT_EQ(add(3, 0, 1.0, good), QVRX_ERR_ARGUMENT);
    EXPECT_EQ(add(0, 2, 1.0, good), QVRX_ERR_ARGUMENT);
    const int row = 0, col = 0, start = 0;
    EXPECT_EQ(QSLPaddcoefs(slp, 1, &row, &col, nullptr, &start, 0, good.t.data(), good.v.data()), QVRX_ERR_ARGUMENT);
}

TEST_F(Formulas, DeletedRowsAndColumnsRenumberTheStore)
{
    ASSERT_EQ(add(0, -1, 1.0, {{COL, 1}}), 0);
    ASSERT_EQ(add(1, 1, 1.0, {{CON, 2}}), 0);
    ASSERT_EQ(add(2, 0, 1.0, {{CON, 3}}), 0);
    int status = 0x800, detrow = 2;
    ASSERT_EQ(QSLPchgrowstatus(slp, 2, &status), 0);
    ASSERT_EQ(QSLPchgvar(slp, 1, &detrow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
              0);
    const int row1 = 1;
    ASSERT_EQ(QVRXdelrows(prob, 1, &row1), 0);
    EXPECT_EQ(coefs(), (std::vector<std::pair<int, int>>{{0, -1}, {1, 0}}));
    ASSERT_EQ(QSLPgetrowstatus(slp, 1, &status), 0);
    EXPECT_EQ(status, 0x800);
    ASSERT_EQ(QSLPgetvar(slp, 1, &detrow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(detrow, 1);
    /* Column 1 is read by row 0's formula: it stays. Column 0 goes, with
     * the coefficient in it; the formula's column 1 becomes column 0. */
    const int col1 = 1, col0 = 0;
    EXPECT_EQ(QVRXdelcols(prob, 1, &col1), QVRX_ERR_ARGUMENT);
    EXPECT_NE(error().find("read by the nonlinear formula of row 0"), std::string::npos) << error();
    EXPECT_EQ(attr(QVRX_IATTR_COLS), 2);
    ASSERT_EQ(QVRXdelcols(prob, 1, &col0), 0);
    EXPECT_EQ(coefs(), (std::vector<std::pair<int, int>>{{0, -1}}));
    int t[2] = {0, 0}, n = 0;
    double v[2] = {0, 0};
    ASSERT_EQ(QSLPgetcoefformula(slp, 0, -1, nullptr, 1, 2, &n, t, v), 0);
    EXPECT_EQ(v[0], 0.0);
    ASSERT_EQ(QSLPgetvar(slp, 0, &detrow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    /* A copy takes the store along; a load empties it. */
    QVRXprob copy = nullptr;
    ASSERT_EQ(QVRXcreateprob(&copy), 0);
    ASSERT_EQ(QVRXcopyprob(copy, prob, "copy"), 0);
    QSLPprob copySlp = nullptr;
    ASSERT_EQ(QSLPcreateprob(&copySlp, &copy), 0);
    int count = 0;
    ASSERT_EQ(QSLPgetintattrib(copySlp, QSLP_IATTR_COEFFICIENTS, &count), 0);
    EXPECT_EQ(count, 1);
    QSLPdestroyprob(copySlp);
    QVRXdestroyprob(copy);
    loadWyndor();
    EXPECT_TRUE(coefs().empty());
    EXPECT_EQ(QSLPdelvars(slp, 1, &col0), QVRX_ERR_ARGUMENT);
}

TEST_F(Formulas, VariablesStatusAndStateActions)
{
    const int col = 1, detrow = 2;
    const double step = 0.5;
    ASSERT_EQ(QSLPchgvar(slp, col, &detrow, nullptr, &step, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
              0);
    int d = 0;
    double s = 0;
    ASSERT_EQ(QSLPgetvar(slp, col, &d, nullptr, &s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(s, 0.5);
    const int bad = 3;
    EXPECT_EQ(QSLPchgvar(slp, col, &bad, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
              QVRX_ERR_ARGUMENT);
    ASSERT_EQ(QSLPdelvars(slp, 1, &col), 0);
    EXPECT_EQ(QSLPgetvar(slp, col, &d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr),
              QVRX_ERR_ARGUMENT);
    int status = -1;
    EXPECT_EQ(QSLPgetrowstatus(slp, 3, &status), QVRX_ERR_ARGUMENT);
    ASSERT_EQ(QSLPgetrowstatus(slp, 0, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(QSLPunconstruct(slp), 0);
    EXPECT_EQ(QSLPpostsolve(slp), 0);
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_STATUS, &status), 0);
    EXPECT_EQ(status, 0);
    /* The current point is the linear solution until a nonlinear solve. */
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    double x[2], slack[3], duals[3], djs[2];
    ASSERT_EQ(QSLPgetslpsol(slp, x, slack, duals, djs), 0);
    EXPECT_NEAR(x[0], 2.0, 1e-9);
    EXPECT_NEAR(x[1], 6.0, 1e-9);
    EXPECT_NEAR(duals[1], 1.5, 1e-9);
}

} // namespace
