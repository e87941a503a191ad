/* What the tests of the nonlinear component share: formulas written as
 * tokens, and a fixture holding a problem with its nonlinear problem. */
#ifndef QVRX_TEST_SLP_FIXTURE_H
#define QVRX_TEST_SLP_FIXTURE_H

#include <cmath>
#include <string>
#include <vector>

#include "qvrxFixture.h"

/* A formula in reverse Polish tokens. */
struct F {
    std::vector<int> t;
    std::vector<double> v;
    F &col(int j) { return tok(QSLP_TOK_COL, j); }
    F &con(double c) { return tok(QSLP_TOK_CON, c); }
    F &op(int o) { return tok(QSLP_TOK_OP, o); }
    F &rb() { return tok(QSLP_TOK_RB, 0); }
    F &fn(int f) { return tok(QSLP_TOK_IFUN, f); }
    F &user(int f) { return tok(QSLP_TOK_FUN, f); }
    F &sq(int j) { return col(j).con(2).op(QSLP_OP_EXPONENT); }
    F &tok(int type, double value)
    {
        t.push_back(type);
        v.push_back(value);
        return *this;
    }
};

class Slp : public QvrxProblem {
protected:
    void SetUp() override
    {
        QvrxProblem::SetUp();
        ASSERT_EQ(QSLPinit(), 0);
        ASSERT_EQ(QSLPcreateprob(&slp, &prob), 0);
        /* These tests describe the successive linear programming, its
         * events and its iterations; qvrxZelvioTest.cpp runs the other
         * local solver. */
        ASSERT_EQ(QSLPsetintcontrol(slp, QSLP_ICTRL_ZLV_SOLVER, QSLP_LOCALSOLVER_SLP), 0);
    }
    void TearDown() override
    {
        if (slp != nullptr) QSLPdestroyprob(slp);
        QSLPfree();
        QvrxProblem::TearDown();
    }
    /* Columns with bounds and objective, rows with types and sides, no
     * linear coefficients yet. */
    void load(const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
              const std::string &types, const std::vector<double> &rhs)
    {
        const int n = static_cast<int>(obj.size()), m = static_cast<int>(types.size());
        std::vector<int64_t> start(static_cast<size_t>(n) + 1, 0);
        ASSERT_EQ(QVRXloadlp64(prob, "nlp", n, m, types.c_str(), rhs.data(), nullptr, obj.data(), start.data(),
                               nullptr, nullptr, nullptr, lb.data(), ub.data()),
                  0);
    }
    void linear(int row, int col, double a) { ASSERT_EQ(QVRXchgcoef(prob, row, col, a), 0); }
    /* factor * formula (* column col unless it is -1) in row. */
    void coef(int row, int col, double factor, F f)
    {
        f.tok(QSLP_TOK_EOF, 0);
        const int start[] = {0, static_cast<int>(f.t.size())};
        ASSERT_EQ(QSLPaddcoefs(slp, 1, &row, &col, &factor, start, 1, f.t.data(), f.v.data()), 0) << slpError();
    }
    void start(const std::vector<double> &x0)
    {
        for (int j = 0; j < static_cast<int>(x0.size()); ++j) {
            const double v = x0[static_cast<size_t>(j)];
            ASSERT_EQ(QSLPchgvar(slp, j, nullptr, nullptr, nullptr, nullptr, nullptr, &v, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
                      0);
        }
    }
    int solve()
    {
        const int rc = QSLPnlpoptimize(slp, "");
        EXPECT_EQ(rc, 0) << slpError();
        int status = -1;
        EXPECT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_NLPSTATUS, &status), 0);
        return status;
    }
    double objective()
    {
        double v = NAN;
        EXPECT_EQ(QSLPgetdblattrib(slp, QSLP_DATTR_OBJVAL, &v), 0);
        return v;
    }
    std::vector<double> x()
    {
        std::vector<double> v(static_cast<size_t>(attr(QVRX_IATTR_COLS)));
        EXPECT_EQ(QSLPgetslpsol(slp, v.data(), nullptr, nullptr, nullptr), 0);
        return v;
    }
    std::string slpError()
    {
        char text[QVRX_MAXMESSAGELENGTH];
        int code = 0;
        QSLPgetlasterror(slp, &code, text);
        return text;
    }
    /* min (x-1)^2 + (y-2)^2 + sin(x y) through the objective transfer:
     * column 2 is t, row 0 is t = the formula. */
    void loadSinProblem()
    {
        const double inf = QVRX_INFINITY;
        load({0, 0, 1}, {-10, -10, -inf}, {10, 10, inf}, "E", {0});
        linear(0, 2, -1.0);
        coef(0, -1, 1.0, F().col(0).con(1).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT));
        coef(0, -1, 1.0, F().col(1).con(2).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT));
        coef(0, -1, 1.0, F().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_SIN));
        const int col = 2, row = 0;
        ASSERT_EQ(QSLPchgvar(slp, col, &row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
                  0);
    }
    QSLPprob slp = nullptr;
};

#endif
