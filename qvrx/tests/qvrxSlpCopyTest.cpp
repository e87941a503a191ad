/* Copies of nonlinear problems: what a copy owns, what it shares with its
 * source, and that a copy with a user function of its own solves without
 * its source. */
#include <cmath>
#include <string>
#include <vector>

#include "qvrxSlpCallbacks.h"
#include "qvrxSlpFixture.h"

namespace {

/* A second problem with its nonlinear problem. */
struct Pair {
    QVRXprob prob = nullptr;
    QSLPprob slp = nullptr;
    Pair()
    {
        EXPECT_EQ(QVRXcreateprob(&prob), 0);
        EXPECT_EQ(QSLPcreateprob(&slp, &prob), 0);
    }
    ~Pair()
    {
        QSLPdestroyprob(slp);
        QVRXdestroyprob(prob);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
};

int intAttr(QSLPprob slp, int id)
{
    int v = -1;
    EXPECT_EQ(QSLPgetintattrib(slp, id, &v), 0) << id;
    return v;
}

std::string lastError(QSLPprob slp)
{
    char text[QVRX_MAXMESSAGELENGTH];
    int code = 0;
    QSLPgetlasterror(slp, &code, text);
    return text;
}

/* The solution of a solve of slp, columns x, y and t. */
std::vector<double> solveDistance(QSLPprob slp)
{
    EXPECT_EQ(QSLPnlpoptimize(slp, ""), 0) << lastError(slp);
    EXPECT_EQ(intAttr(slp, QSLP_IATTR_NLPSTATUS), QSLP_NLP_SOLUTION);
    std::vector<double> x(3, NAN);
    EXPECT_EQ(QSLPgetslpsol(slp, x.data(), nullptr, nullptr, nullptr), 0);
    return x;
}

/* min (x-1)^2 + (y-2)^2 s.t. x + y >= 4 is the distance of (1, 2) from the
 * line: the nearest point is (1.5, 2.5), at 0.5. */
void expectNearestPoint(const std::vector<double> &x)
{
    EXPECT_NEAR(x[0], 1.5, 1e-6);
    EXPECT_NEAR(x[1], 2.5, 1e-6);
    EXPECT_NEAR(x[2], 0.5, 1e-6);
}

int countStarts(QSLPprob, void *data)
{
    ++*static_cast<int *>(data);
    return 0;
}

class SlpCopy : public Slp {
protected:
    /* Columns x, y, t: min t, row 0: t = g(x, y) through the user
     * function, row 1: x + y >= 4. One tolerance set and one job. */
    void loadDistance()
    {
        const double inf = QVRX_INFINITY;
        load({0, 0, 1}, {-10, -10, -inf}, {10, 10, inf}, "EG", {0, 4});
        linear(0, 2, -1.0);
        linear(1, 0, 1.0);
        linear(1, 1, 1.0);
        int index = -1;
        ASSERT_EQ(QSLPadduserfunction(slp, "g", QSLP_USERFUNC_SIMPLE, 2, 1, 0,
                                      reinterpret_cast<QSLPuserfunc>(qvrxTestDistance), &shared, &index),
                  0);
        ASSERT_EQ(index, 0);
        coef(0, -1, 1.0, F().rb().col(1).col(0).user(index));
        const double tols[9] = {1e-3, 2e-3, 3e-3, 4e-3, 5e-3, 6e-3, 7e-3, 8e-3, 9e-3};
        ASSERT_EQ(QSLPaddtolsets(slp, 1, tols), 0);
        const int col = 0;
        const double x0 = 3.0;
        ASSERT_EQ(QSLPmsaddjob(slp, "from three", 1, &col, &x0, 0, nullptr, nullptr, 0, nullptr, nullptr, &job), 0);
    }
    QvrxTestFunction shared{0, 0, nullptr};
    int job = 0;
};

TEST_F(SlpCopy, TheCopyOwnsItsRecordsAndSolvesWithoutItsSource)
{
    loadDistance();
    int starts = 0;
    ASSERT_EQ(QSLPsetcbslpstart(slp, countStarts, &starts), 0);
    expectNearestPoint(solveDistance(slp));
    EXPECT_EQ(starts, 1);

    Pair copy;
    ASSERT_EQ(QSLPcopyprob(copy.slp, slp, "copy"), 0) << lastError(copy.slp);
    char name[QVRX_MAXMESSAGELENGTH];
    ASSERT_EQ(QVRXgetprobname(copy.prob, name), 0);
    EXPECT_STREQ(name, "copy");
    EXPECT_EQ(intAttr(copy.slp, QSLP_IATTR_USERFUNCTIONS), 1);
    EXPECT_EQ(intAttr(copy.slp, QSLP_IATTR_COEFFICIENTS), 1);
    /* The source's last solution comes along. */
    std::vector<double> x(3, NAN);
    ASSERT_EQ(QSLPgetslpsol(copy.slp, x.data(), nullptr, nullptr, nullptr), 0);
    expectNearestPoint(x);

    /* Owned: changing the copy's tolerance set or pool leaves the source's. */
    int status = 0;
    double tols[9];
    ASSERT_EQ(QSLPgettolset(copy.slp, 1, &status, tols), 0);
    EXPECT_EQ(tols[8], 9e-3);
    const double other[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(QSLPchgtolset(copy.slp, 1, nullptr, other), 0);
    ASSERT_EQ(QSLPgettolset(slp, 1, &status, tols), 0);
    EXPECT_EQ(tols[0], 1e-3);

    /* Shared: the job's object, and the function with its object; the
     * callbacks stay with the source. */
    void *winner = nullptr;
    ASSERT_EQ(QSLPsetcbmswinner(copy.slp, [](QSLPprob, void *data, void *jobObject, const char *) {
        *static_cast<void **>(data) = jobObject;
        return 0;
    }, &winner), 0);
    const int before = shared.calls;
    expectNearestPoint(solveDistance(copy.slp));
    EXPECT_EQ(winner, &job);
    EXPECT_GT(shared.calls, before);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(intAttr(copy.slp, QSLP_IATTR_MSJOBS), 1);
    ASSERT_EQ(QSLPmsclear(copy.slp), 0);
    EXPECT_EQ(intAttr(copy.slp, QSLP_IATTR_USERFUNCTIONS), 1);

    /* A shared function may report its failure through the source's handle
     * while the copy is solved. */
    shared.report = slp;
    shared.failAt = shared.calls + 1;
    EXPECT_NE(QSLPnlpoptimize(copy.slp, ""), 0);
    EXPECT_NE(lastError(copy.slp).find("user function g reported an error"), std::string::npos) << lastError(copy.slp);
    shared.failAt = 0;

    /* Without the source the shared function is not called (its object
     * may have gone with the source), until the copy has its own. */
    QSLPdestroyprob(slp);
    slp = nullptr;
    QVRXdestroyprob(prob);
    prob = nullptr;
    const int orphaned = shared.calls;
    EXPECT_NE(QSLPnlpoptimize(copy.slp, ""), 0);
    EXPECT_NE(lastError(copy.slp).find("user function g was shared with a nonlinear problem that no longer exists"),
              std::string::npos)
        << lastError(copy.slp);
    EXPECT_EQ(shared.calls, orphaned);
    QvrxTestFunction own{0, 0, copy.slp};
    int index = 0;
    ASSERT_EQ(QSLPadduserfunction(copy.slp, "g", QSLP_USERFUNC_SIMPLE, 2, 1, QSLP_USERFUNC_REPLACE,
                                  reinterpret_cast<QSLPuserfunc>(qvrxTestDistance), &own, &index),
              0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(intAttr(copy.slp, QSLP_IATTR_USERFUNCTIONS), 1);
    expectNearestPoint(solveDistance(copy.slp));
    EXPECT_GT(own.calls, 0);
    EXPECT_EQ(shared.calls, orphaned);

    /* A replacement names a function of the same kind and argument count. */
    for (int k : {1, -1}) {
        index = k;
        EXPECT_NE(QSLPadduserfunction(copy.slp, "g", QSLP_USERFUNC_SIMPLE, 2, 1, QSLP_USERFUNC_REPLACE,
                                      reinterpret_cast<QSLPuserfunc>(qvrxTestDistance), &own, &index),
                  0);
    }
    index = 0;
    EXPECT_NE(QSLPadduserfunction(copy.slp, "g", QSLP_USERFUNC_SIMPLE, 3, 1, QSLP_USERFUNC_REPLACE,
                                  reinterpret_cast<QSLPuserfunc>(qvrxTestDistance), &own, &index),
              0);
    EXPECT_NE(lastError(copy.slp).find("is of type 2 with 2 arguments"), std::string::npos) << lastError(copy.slp);
    EXPECT_NE(QSLPadduserfunction(copy.slp, "g", QSLP_USERFUNC_SIMPLE, 2, 1, 2,
                                  reinterpret_cast<QSLPuserfunc>(qvrxTestDistance), &own, &index),
              0);
}

TEST_F(SlpCopy, ACopyMadeInTwoStepsIsSolvedAsANonlinearProblem)
{
    /* The problem first, then the nonlinear records: the copy's problem
     * keeps its own nonlinear problem, so optimising it runs the nonlinear
     * optimisation (a linear one of min t with t free is unbounded). */
    loadDistance();
    ASSERT_EQ(QSLPmsclear(slp), 0);
    Pair copy;
    ASSERT_EQ(QVRXcopyprob(copy.prob, prob, ""), 0);
    ASSERT_EQ(QSLPcopyprob(copy.slp, slp, ""), 0) << lastError(copy.slp);
    ASSERT_EQ(QVRXcopycontrols(copy.prob, prob), 0);
    ASSERT_EQ(QSLPcopycontrols(copy.slp, slp), 0);
    int solve = -1, sol = -1;
    ASSERT_EQ(QVRXoptimize(copy.prob, "", &solve, &sol), 0);
    EXPECT_EQ(solve, QVRX_SOLVESTATUS_COMPLETED);
    EXPECT_EQ(sol, QVRX_SOLSTATUS_OPTIMAL);
    std::vector<double> x(3, NAN);
    ASSERT_EQ(QSLPgetslpsol(copy.slp, x.data(), nullptr, nullptr, nullptr), 0);
    expectNearestPoint(x);
    /* A copy onto itself changes nothing. */
    EXPECT_EQ(QSLPcopyprob(slp, slp, ""), 0);
    EXPECT_EQ(intAttr(slp, QSLP_IATTR_USERFUNCTIONS), 1);
}

} // namespace
