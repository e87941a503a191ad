/* The nonlinear events around the runs: construction and destruction, the
 * search of integer columns node by node, failed evaluations and the
 * nonlinear component's own lines. */
#include <cmath>
#include <string>
#include <vector>

#include "qvrxSlpCallbacks.h"
#include "qvrxSlpFixture.h"

namespace {

class SlpEvents : public Slp {
protected:
    /* min (x - 2.6)^2 + (y - 1.4)^2 over integers x, y in [0, 5] with
     * x + y <= 3.5, through the objective transfer t (column 2, row 0).
     * Worked by hand: the relaxation is at (2.35, 1.15); x <= 2 gives
     * (2, 1.4), then y <= 1 the integer point (2, 1) at 0.52; y >= 2 gives
     * (1.5, 2) at 1.57 and x >= 3 gives (3, 0.5) at 0.97, both above it. */
    void loadInteger(const std::string &rowtypes = "EL", double rhs = 3.5, double range = 0.0)
    {
        const double inf = QVRX_INFINITY;
        load({0, 0, 1}, {0, 0, -inf}, {5, 5, inf}, rowtypes, {0, rhs});
        linear(0, 2, -1.0);
        linear(1, 0, 1.0);
        linear(1, 1, 1.0);
        if (range > 0.0) {
            const int row = 1;
            ASSERT_EQ(QVRXchgrhsrange(prob, 1, &row, &range), 0);
        }
        coef(0, -1, 1.0, F().col(0).con(2.6).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT));
        coef(0, -1, 1.0, F().col(1).con(1.4).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT));
        const int cols[] = {0, 1};
        ASSERT_EQ(QVRXchgcoltype(prob, 2, cols, "II"), 0);
        const int col = 2, row = 0;
        ASSERT_EQ(QSLPchgvar(slp, col, &row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
                  0);
    }
    QvrxTestSlpEvents log{};
};

TEST_F(SlpEvents, TheSearchOfIntegerColumnsFiresItsNodeEventsInOrder)
{
    loadInteger();
    ASSERT_EQ(qvrxTestRegisterSlp(slp, &log), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    const std::string node = "prenode slpnode optnode ";
    EXPECT_EQ(std::string(log.seq), "construct slpstart " + node + node + node + "intsol " + node + node + "slpend ");
    const std::vector<double> s = x();
    EXPECT_NEAR(s[0], 2.0, 1e-6);
    EXPECT_NEAR(s[1], 1.0, 1e-6);
    EXPECT_NEAR(objective(), 0.52, 1e-6);
    /* intsol read the incumbent as the solution. */
    EXPECT_NEAR(log.incumbent[0], 2.0, 1e-6);
    EXPECT_NEAR(log.incumbent[1], 1.0, 1e-6);
    int status = 0;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_STATUS, &status), 0);
    EXPECT_TRUE(status & QSLP_STATUS_CONSTRUCTED);

    /* Constructed once: the next optimisation goes straight to slpstart. A
     * dropped node (the second, x <= 2) leaves (3, 0) at 0.16 + 1.96. */
    log = QvrxTestSlpEvents{};
    log.dropAtPrenode = 2;
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_EQ(std::string(log.seq).rfind("slpstart prenode slpnode optnode prenode prenode ", 0), 0) << log.seq;
    EXPECT_NEAR(x()[0], 3.0, 1e-6);
    EXPECT_NEAR(x()[1], 0.0, 1e-6);
    EXPECT_NEAR(objective(), 2.12, 1e-6);

    /* intsol returning nonzero stops the search at the first incumbent. */
    log = QvrxTestSlpEvents{};
    log.intsolResult = 1;
    EXPECT_EQ(solve(), QSLP_NLP_UNFINISHED);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_USER);
    EXPECT_NEAR(x()[0], 2.0, 1e-6);
    EXPECT_EQ(std::string(log.seq).substr(std::string(log.seq).size() - 14), "intsol slpend ");

    /* Destroying the nonlinear problem fires destroy first. */
    log = QvrxTestSlpEvents{};
    ASSERT_EQ(QSLPdestroyprob(slp), 0);
    slp = nullptr;
    EXPECT_STREQ(log.seq, "destroy ");
}

TEST_F(SlpEvents, IntegerProblemsWithoutAnIntegerPointAndWhatIsNotSolved)
{
    /* 3.2 <= x + y <= 3.5 holds no integer sum: no solution, where the
     * relaxation alone would give (2.35, 1.15). */
    loadInteger("ER", 3.5, 0.3);
    int solve = -1, sol = -1;
    ASSERT_EQ(QVRXoptimize(prob, "", &solve, &sol), 0) << slpError();
    EXPECT_EQ(solve, QVRX_SOLVESTATUS_COMPLETED);
    EXPECT_EQ(sol, QVRX_SOLSTATUS_INFEASIBLE);
    int status = -1;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_NLPSTATUS, &status), 0);
    EXPECT_EQ(status, QSLP_NLP_LOCALLY_INFEASIBLE);

    /* A semi-continuous column, and jobs beside integer columns, are refused. */
    const int col = 0;
    const double x0 = 1.0;
    ASSERT_EQ(QSLPmsaddjob(slp, "job", 1, &col, &x0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QSLPnlpoptimize(slp, ""), QVRX_ERR_NOTAVAILABLE);
    EXPECT_NE(slpError().find("multistart jobs of a problem with integer columns"), std::string::npos) << slpError();
    ASSERT_EQ(QSLPmsclear(slp), 0);
    ASSERT_EQ(QVRXchgcoltype(prob, 1, &col, "S"), 0);
    EXPECT_EQ(QSLPnlpoptimize(slp, ""), QVRX_ERR_NOTAVAILABLE);
    EXPECT_NE(slpError().find("semi-continuous"), std::string::npos) << slpError();
}

TEST_F(SlpEvents, ConstructionFailedEvaluationsAndTheNonlinearLines)
{
    /* The nearest point of x + y >= 4 to (1, 2) through a user function. */
    const double inf = QVRX_INFINITY;
    load({0, 0, 1}, {-10, -10, -inf}, {10, 10, inf}, "EG", {0, 4});
    linear(0, 2, -1.0);
    linear(1, 0, 1.0);
    linear(1, 1, 1.0);
    QvrxTestFunction g{0, 0, slp};
    int index = -1;
    ASSERT_EQ(QSLPadduserfunction(slp, "g", QSLP_USERFUNC_SIMPLE, 2, 1, 0,
                                  reinterpret_cast<QSLPuserfunc>(qvrxTestDistance), &g, &index),
              0);
    coef(0, -1, 1.0, F().rb().col(1).col(0).user(index));
    ASSERT_EQ(qvrxTestRegisterSlp(slp, &log), 0);

    /* A refused construction fails the call and leaves the problem as it was. */
    log.constructResult = 1;
    EXPECT_NE(QSLPconstruct(slp), 0);
    EXPECT_NE(QSLPnlpoptimize(slp, ""), 0);
    EXPECT_NE(slpError().find("the construct callback refused the construction"), std::string::npos) << slpError();
    EXPECT_STREQ(log.seq, "construct construct ");
    log = QvrxTestSlpEvents{};
    ASSERT_EQ(QSLPconstruct(slp), 0);
    EXPECT_STREQ(log.seq, "construct ");

    /* The function fails at the start point: the coefficient's cell is
     * reported and the optimisation fails. */
    g.failAt = 1;
    EXPECT_NE(QSLPnlpoptimize(slp, ""), 0);
    EXPECT_EQ(log.evalErrors, 1);
    EXPECT_EQ(log.errorRow, 0);
    EXPECT_EQ(log.errorCol, -1);
    EXPECT_NE(slpError().find("cannot be evaluated"), std::string::npos) << slpError();

    /* The nonlinear component's lines go to its own message callback,
     * not to the problem's; without one they go to the problem's. */
    QvrxTestLog own{}, problem{};
    ASSERT_EQ(QSLPsetcbmessage(slp, qvrxTestSlpMessage, &own), 0);
    ASSERT_EQ(QVRXaddcbmessage(prob, qvrxTestMessage, &problem, 0), 0);
    g.failAt = 0;
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(objective(), 0.5, 1e-6);
    EXPECT_EQ(own.lines, 2);
    EXPECT_EQ(std::string(own.last).rfind("Nonlinear optimisation converged", 0), 0) << own.last;
    EXPECT_EQ(own.flushes, 1);
    EXPECT_EQ(problem.lines, 0);
    ASSERT_EQ(QSLPsetcbmessage(slp, nullptr, nullptr), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_EQ(own.lines, 2);
    EXPECT_EQ(problem.lines, 2);
    EXPECT_EQ(std::string(problem.last).rfind("Nonlinear optimisation converged", 0), 0) << problem.last;
}

TEST_F(SlpEvents, ChangesDuringTheOptimisationAreRefusedAndItEndsAsWithout)
{
    /* A callback that adds or deletes rows, columns or formulas of the
     * problem being optimised, or destroys it, is refused: the optimisation
     * reads the problem as it stands and ends as it would have without. */
    for (int change : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(change);
        loadInteger();
        QvrxTestChange t{change, 0, ""};
        ASSERT_EQ(QSLPsetcbiterend(slp, qvrxTestChangeProblem, &t), 0);
        EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
        EXPECT_EQ(t.rc, QVRX_ERR_ARGUMENT);
        EXPECT_NE(std::string(t.error).find("being optimised"), std::string::npos) << t.error;
        EXPECT_NEAR(objective(), 0.52, 1e-6);
        int rows = 0, cols = 0;
        ASSERT_EQ(QVRXgetintattrib(prob, QVRX_IATTR_ROWS, &rows), 0);
        ASSERT_EQ(QVRXgetintattrib(prob, QVRX_IATTR_COLS, &cols), 0);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(cols, 3);
        ASSERT_EQ(QSLPsetcbiterend(slp, nullptr, nullptr), 0);
        ASSERT_EQ(QSLPdestroyprob(slp), 0);
        ASSERT_EQ(QSLPcreateprob(&slp, &prob), 0);
    }
}

} // namespace
