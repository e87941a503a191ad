/* The nonlinear optimisation: published optima of small smooth problems,
 * user functions, the order of its events, multistart jobs and the stores
 * beside the formulas. */
#include <cmath>
#include <string>
#include <vector>

#include "qvrxSlpFixture.h"

namespace {

/* The gradient of (x-1)^2 + (y-2)^2 + sin(xy) vanishes at a minimum. */
void expectSinStationary(const std::vector<double> &s)
{
    const double x = s[0], y = s[1];
    EXPECT_NEAR(2 * (x - 1) + y * std::cos(x * y), 0.0, 1e-5);
    EXPECT_NEAR(2 * (y - 2) + x * std::cos(x * y), 0.0, 1e-5);
    const double f = (x - 1) * (x - 1) + (y - 2) * (y - 2) + std::sin(x * y);
    for (double dx : {-1e-3, 1e-3})
        for (double dy : {-1e-3, 1e-3})
            EXPECT_LT(f, (x + dx - 1) * (x + dx - 1) + (y + dy - 2) * (y + dy - 2) + std::sin((x + dx) * (y + dy)));
    EXPECT_NEAR(s[2], f, 1e-7); /* the transfer column carries the objective */
}

TEST_F(Slp, SmoothUnconstrainedMinimumThroughTheObjectiveTransfer)
{
    loadSinProblem();
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    expectSinStationary(x());
    /* The problem's own optimisation solves it as nonlinear too. */
    ASSERT_EQ(QSLPreinitialize(slp), 0);
    int solvestatus = -1, solstatus = -1;
    ASSERT_EQ(QVRXoptimize(prob, "", &solvestatus, &solstatus), 0);
    EXPECT_EQ(solvestatus, QVRX_SOLVESTATUS_COMPLETED);
    EXPECT_EQ(solstatus, QVRX_SOLSTATUS_OPTIMAL);
    expectSinStationary(x());
}

/* Hock-Schittkowski 71: min x1 x4 (x1 + x2 + x3) + x3 s.t. x1 x2 x3 x4 >= 25,
 * sum xi^2 = 40, 1 <= xi <= 5, from (1, 5, 5, 1); f* = 17.0140173 at
 * (1, 4.7429994, 3.8211503, 1.3794082). */
TEST_F(Slp, HockSchittkowski71)
{
    const double inf = QVRX_INFINITY;
    load({0, 0, 1, 0, 1}, {1, 1, 1, 1, -inf}, {5, 5, 5, 5, inf}, "EGE", {0, 25, 40});
    linear(0, 4, -1.0);
    /* x1 * [x4 (x1 + x2 + x3)]: the multiplying column form. */
    coef(0, 0, 1.0, F().col(3).col(0).col(1).op(QSLP_OP_PLUS).col(2).op(QSLP_OP_PLUS).op(QSLP_OP_MULTIPLY));
    coef(1, -1, 1.0, F().col(0).col(1).op(QSLP_OP_MULTIPLY).col(2).col(3).op(QSLP_OP_MULTIPLY).op(QSLP_OP_MULTIPLY));
    coef(2, -1, 1.0, F().sq(0).sq(1).op(QSLP_OP_PLUS).sq(2).sq(3).op(QSLP_OP_PLUS).op(QSLP_OP_PLUS));
    start({1, 5, 5, 1, 0});
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(objective(), 17.0140173, 1e-6);
    const std::vector<double> s = x();
    const double expected[] = {1.0, 4.7429994, 3.8211503, 1.3794082};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(s[static_cast<size_t>(j)], expected[j], 1e-5) << j;
}

/* Hock-Schittkowski 43 (Rosen-Suzuki) with a quadratic objective and
 * quadratic rows: f* = -44 at (0, 1, 2, -1). */
TEST_F(Slp, HockSchittkowski43WithQuadraticParts)
{
    const double inf = QVRX_INFINITY;
    load({-5, -5, -21, 7}, {-inf, -inf, -inf, -inf}, {inf, inf, inf, inf}, "LLL", {8, 10, 5});
    /* Objective 1/2 x'Qx: Q = diag(2, 2, 4, 2). */
    const int q[] = {0, 1, 2, 3};
    const double qv[] = {2, 2, 4, 2};
    ASSERT_EQ(QVRXchgmqobj(prob, 4, q, q, qv), 0);
    /* Rows as sums of squares plus linear parts, <= the constant. */
    const double r0[] = {1, 1, 1, 1}, r1[] = {1, 2, 1, 2}, r2[] = {2, 1, 1, 0};
    const double l0[] = {1, -1, 1, -1}, l1[] = {-1, 0, 0, -1}, l2[] = {2, -1, 0, -1};
    for (int j = 0; j < 4; ++j) {
        linear(0, j, l0[j]);
        linear(1, j, l1[j]);
        linear(2, j, l2[j]);
    }
    ASSERT_EQ(QVRXaddqmatrix64(prob, 0, 4, q, q, r0), 0);
    ASSERT_EQ(QVRXaddqmatrix64(prob, 1, 4, q, q, r1), 0);
    ASSERT_EQ(QVRXaddqmatrix64(prob, 2, 3, q, q, r2), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(objective(), -44.0, 1e-6);
    const std::vector<double> s = x();
    const double expected[] = {0, 1, 2, -1};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(s[static_cast<size_t>(j)], expected[j], 1e-4) << j;
}

/* Hock-Schittkowski 6: min (1 - x1)^2 s.t. 10 (x2 - x1^2) = 0 from
 * (-1.2, 1); f* = 0 at (1, 1). The objective is a quadratic one. */
TEST_F(Slp, HockSchittkowski6)
{
    const double inf = QVRX_INFINITY;
    load({-2, 0}, {-inf, -inf}, {inf, inf}, "E", {0});
    const int c0 = 0;
    const double two = 2;
    ASSERT_EQ(QVRXchgmqobj(prob, 1, &c0, &c0, &two), 0);
    ASSERT_EQ(QVRXchgobj(prob, 1, std::vector<int>{-1}.data(), std::vector<double>{-1.0}.data()), 0);
    linear(0, 1, 10.0);
    coef(0, -1, -10.0, F().sq(0));
    start({-1.2, 1});
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(objective(), 0.0, 1e-6);
    EXPECT_NEAR(x()[0], 1.0, 1e-3);
    EXPECT_NEAR(x()[1], 1.0, 2e-3);
}

/* min phi(x) = exp(a x) + b exp(c x) + linear x over [-10, 10] through
 * the objective transfer, from starts where phi is huge (exp(50 x) is
 * 3.7e108 at x = 5): neither the size of the objective nor a trust region
 * that the transfer column's step bound holds back makes a point optimal.
 * A solution is where phi' vanishes, within the tolerance, at the optimum
 * found here by bisection on phi'. */
struct SteepCase {
    const char *name;
    double a, b, c, linear;
    double x0;
};

double slope(const SteepCase &k, double x)
{
    return k.a * std::exp(k.a * x) + k.b * k.c * std::exp(k.c * x) + k.linear;
}

TEST_F(Slp, SteepObjectivesAreSolvedOnlyWhereTheirDerivativeVanishes)
{
    const SteepCase cases[] = {
        {"exp(50x) - x from 5", 50, 0, 0, -1, 5.0},
        {"exp(50x) - x from 0.5", 50, 0, 0, -1, 0.5},
        {"exp(20x) + exp(-20x) from 3", 20, 1, -20, 0, 3.0},
        {"exp(20x) + exp(-20x) from -3", 20, 1, -20, 0, -3.0},
    };
    for (const SteepCase &k : cases) {
        SCOPED_TRACE(k.name);
        /* Column 1 is t, row 0 is t = phi(x). */
        const double inf = QVRX_INFINITY;
        load({0, 1}, {-10, -inf}, {10, inf}, "E", {0});
        linear(0, 1, -1.0);
        linear(0, 0, k.linear);
        coef(0, -1, 1.0, F().rb().con(k.a).col(0).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_EXP));
        if (k.b != 0.0) coef(0, -1, k.b, F().rb().con(k.c).col(0).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_EXP));
        const int col = 1, row = 0;
        ASSERT_EQ(QSLPchgvar(slp, col, &row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
                  0);
        start({k.x0, 0.0});
        double lo = -10, hi = 10; /* phi' rises from negative to positive */
        for (int it = 0; it < 200; ++it) (slope(k, 0.5 * (lo + hi)) < 0 ? lo : hi) = 0.5 * (lo + hi);
        const double xstar = 0.5 * (lo + hi);
        ASSERT_EQ(solve(), QSLP_NLP_SOLUTION);
        const double xs = x()[0];
        EXPECT_NEAR(xs, xstar, 1e-6);
        /* The first-order error, relative to the terms of phi'. */
        const double size = 1 + std::fabs(k.a * std::exp(k.a * xs)) + std::fabs(k.b * k.c * std::exp(k.c * xs)) +
                            std::fabs(k.linear);
        EXPECT_LE(std::fabs(slope(k, xs)) / size, 1e-6);
        EXPECT_NEAR(objective(), std::exp(k.a * xstar) + k.b * std::exp(k.c * xstar) + k.linear * xstar, 1e-9);
    }
}

/* min exp(30 x) + y^2 s.t. x + y >= 1 from (4, 0), where the gradient is
 * 1e53: a feasible point whose linear program would rather break the row
 * than hold it is not a stationary point of the violation, nor optimal.
 * At the optimum y = 1 - x and 30 exp(30 x) = 2 y (Newton's method on it
 * here). */
TEST_F(Slp, ASteepObjectiveAgainstALinearRowReachesItsOptimum)
{
    const double inf = QVRX_INFINITY;
    load({0, 0, 1}, {-10, -10, -inf}, {10, 10, inf}, "EG", {0, 1});
    linear(0, 2, -1.0);
    coef(0, -1, 1.0, F().rb().con(30).col(0).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_EXP));
    coef(0, -1, 1.0, F().sq(1));
    linear(1, 0, 1.0);
    linear(1, 1, 1.0);
    const int col = 2, row = 0;
    ASSERT_EQ(QSLPchgvar(slp, col, &row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
              0);
    start({4, 0, 0});
    double xstar = 0;
    for (int it = 0; it < 50; ++it)
        xstar -= (30 * std::exp(30 * xstar) - 2 * (1 - xstar)) / (900 * std::exp(30 * xstar) + 2);
    ASSERT_EQ(solve(), QSLP_NLP_SOLUTION);
    const std::vector<double> s = x();
    EXPECT_NEAR(s[0], xstar, 1e-6);
    EXPECT_NEAR(s[1], 1 - xstar, 1e-6);
    EXPECT_NEAR(objective(), std::exp(30 * xstar) + (1 - xstar) * (1 - xstar), 1e-9);
}

TEST_F(Slp, MaximisationAndInfeasibility)
{
    /* max x + y s.t. x^2 + y^2 <= 2: 2 at (1, 1). */
    const double inf = QVRX_INFINITY;
    load({1, 1}, {-inf, -inf}, {inf, inf}, "L", {2});
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    coef(0, -1, 1.0, F().sq(0).sq(1).op(QSLP_OP_PLUS));
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(objective(), 2.0, 1e-6);
    /* Duals: the gradient (1, 1) is y * (2x, 2y) at (1, 1), so y = 1/2. */
    std::vector<double> duals(1);
    ASSERT_EQ(QSLPgetslpsol(slp, nullptr, nullptr, duals.data(), nullptr), 0);
    EXPECT_NEAR(std::fabs(duals[0]), 0.5, 1e-5);
    /* x^2 + y^2 <= -1 cannot hold. */
    ASSERT_EQ(QVRXchgrhs(prob, 1, std::vector<int>{0}.data(), std::vector<double>{-1}.data()), 0);
    EXPECT_EQ(solve(), QSLP_NLP_LOCALLY_INFEASIBLE);
}

/* User functions: f(x, y) = (x-1)^2 + (y-2)^2 + sin(xy), as a plain function
 * and as one that gives derivatives when asked. */
struct Calls {
    int plain = 0, withDeltas = 0, withoutDeltas = 0;
    bool failNext = false;
    QSLPprob slp = nullptr;
};

double sinObjective(const double *v)
{
    return (v[0] - 1) * (v[0] - 1) + (v[1] - 2) * (v[1] - 2) + std::sin(v[0] * v[1]);
}

double plainFunction(const double *values, void *object)
{
    Calls *calls = static_cast<Calls *>(object);
    ++calls->plain;
    if (calls->failNext) QSLPsetfunctionerror(calls->slp);
    return sinObjective(values);
}

int deltaFunction(const double *values, const double *deltas, double *p_value, double *derivs, void *object)
{
    Calls *calls = static_cast<Calls *>(object);
    *p_value = sinObjective(values);
    if (deltas == nullptr) {
        ++calls->withoutDeltas;
        return 0;
    }
    ++calls->withDeltas;
    const double x = values[0], y = values[1];
    derivs[0] = 2 * (x - 1) + y * std::cos(x * y);
    derivs[1] = 2 * (y - 2) + x * std::cos(x * y);
    return 0;
}

TEST_F(Slp, UserFunctionsOfBothTypes)
{
    for (int type : {QSLP_USERFUNC_SIMPLE, QSLP_USERFUNC_DELTA}) {
        SCOPED_TRACE(type);
        Calls calls;
        calls.slp = slp;
        int index = -1;
        const QSLPuserfunc f = type == QSLP_USERFUNC_SIMPLE ? reinterpret_cast<QSLPuserfunc>(plainFunction)
                                                            : reinterpret_cast<QSLPuserfunc>(deltaFunction);
        ASSERT_EQ(QSLPadduserfunction(slp, "f", type, 2, 1, 0, f, &calls, &index), 0);
        const double inf = QVRX_INFINITY;
        load({0, 0, 1}, {-10, -10, -inf}, {10, 10, inf}, "E", {0});
        linear(0, 2, -1.0);
        /* f(x, y): arguments written last first. */
        coef(0, -1, 1.0, F().rb().col(1).col(0).user(index));
        EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
        expectSinStationary(x());
        if (type == QSLP_USERFUNC_SIMPLE) {
            EXPECT_GT(calls.plain, 0);
            /* A function that reports an error stops the optimisation. */
            calls.failNext = true;
            EXPECT_NE(QSLPnlpoptimize(slp, ""), 0);
            EXPECT_NE(slpError().find("reported an error"), std::string::npos) << slpError();
        } else {
            EXPECT_GT(calls.withDeltas, 0);
            EXPECT_GT(calls.withoutDeltas, 0);
        }
    }
}

TEST_F(Slp, FormulasNameExistingUserFunctionsWithTheirArgumentCount)
{
    load({0}, {0}, {1}, "E", {0});
    int index = -1;
    Calls calls;
    ASSERT_EQ(QSLPadduserfunction(slp, "f", QSLP_USERFUNC_SIMPLE, 2, 1, 0,
                                  reinterpret_cast<QSLPuserfunc>(plainFunction), &calls, &index),
              0);
    EXPECT_EQ(index, 0);
    EXPECT_NE(QSLPadduserfunction(slp, "g", 3, 2, 1, 0, reinterpret_cast<QSLPuserfunc>(plainFunction), &calls, &index), 0);
    for (F f : {F().rb().col(0).user(1), F().rb().col(0).user(0)}) {
        f.tok(QSLP_TOK_EOF, 0);
        const int row = 0, col = -1, start[] = {0, static_cast<int>(f.t.size())};
        const double one = 1;
        EXPECT_NE(QSLPaddcoefs(slp, 1, &row, &col, &one, start, 1, f.t.data(), f.v.data()), 0);
    }
    int n = -1;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_USERFUNCTIONS, &n), 0);
    EXPECT_EQ(n, 1);
}

/* Events, recorded by name. */
struct Recorder {
    std::vector<std::string> events;
    int stopAtIterend = 0; /* stop at this iterend (0: never) */
    int iterends = 0;
    int skipJob = -1; /* the job (counted from 0) whose start asks to skip it */
    int starts = 0;
    std::vector<void *> jobs;
};

Recorder *rec(void *data)
{
    return static_cast<Recorder *>(data);
}

template <int N>
int named(QSLPprob, void *data)
{
    static const char *const names[] = {"slpstart", "iterstart", "iterend", "slpend", "cascadestart", "cascadeend"};
    Recorder *r = rec(data);
    r->events.push_back(names[N]);
    if (N == 2 && ++r->iterends == r->stopAtIterend) return 1;
    return 0;
}

int itervar(QSLPprob, void *data, int col)
{
    rec(data)->events.push_back("itervar " + std::to_string(col));
    return 0;
}

int preupdate(QSLPprob, void *data, int *p_ifrepeat)
{
    rec(data)->events.push_back("preupdatelinearization " + std::to_string(*p_ifrepeat));
    *p_ifrepeat = 0;
    return 0;
}

int jobStart(QSLPprob, void *data, void *job, const char *desc, int *p_status)
{
    Recorder *r = rec(data);
    r->events.push_back(std::string("msjobstart ") + desc);
    r->jobs.push_back(job);
    if (r->starts++ == r->skipJob) *p_status = 1;
    return 0;
}

int jobEnd(QSLPprob, void *data, void *job, const char *desc, int *)
{
    rec(data)->events.push_back(std::string("msjobend ") + desc);
    rec(data)->jobs.push_back(job);
    return 0;
}

int winner(QSLPprob, void *data, void *job, const char *desc)
{
    rec(data)->events.push_back(std::string("mswinner ") + desc);
    rec(data)->jobs.push_back(job);
    return 0;
}

/* Every kind, or only the start, end and multistart ones. */
void registerAll(QSLPprob slp, Recorder &r, bool jobsOnly = false)
{
    QSLPsetcbslpstart(slp, named<0>, &r);
    QSLPsetcbiterstart(slp, jobsOnly ? nullptr : named<1>, &r);
    QSLPsetcbiterend(slp, jobsOnly ? nullptr : named<2>, &r);
    QSLPsetcbslpend(slp, named<3>, &r);
    QSLPsetcbitervar(slp, jobsOnly ? nullptr : itervar, &r);
    QSLPsetcbpreupdatelinearization(slp, jobsOnly ? nullptr : preupdate, &r);
    QSLPsetcbmsjobstart(slp, jobStart, &r);
    QSLPsetcbmsjobend(slp, jobEnd, &r);
    QSLPsetcbmswinner(slp, winner, &r);
}

TEST_F(Slp, EventsInTheirOrderAndAStopFromIterend)
{
    /* min x^2 - x on [0, 10] from 3: one nonlinear column. */
    load({-1}, {0}, {10}, "", {});
    const int c0 = 0;
    const double two = 2;
    ASSERT_EQ(QVRXchgmqobj(prob, 1, &c0, &c0, &two), 0);
    start({3});
    Recorder r;
    registerAll(slp, r);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(x()[0], 0.5, 1e-6);
    ASSERT_GE(r.events.size(), 6u);
    EXPECT_EQ(r.events.front(), "slpstart");
    EXPECT_EQ(r.events.back(), "slpend");
    const std::vector<std::string> first(r.events.begin() + 1, r.events.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{"iterstart", "preupdatelinearization 1", "itervar 0", "iterend"}));
    EXPECT_EQ(r.events[5], "iterstart");
    EXPECT_EQ(r.events[6], "preupdatelinearization 2");
    EXPECT_EQ(r.events.size(), 2 + 4u * static_cast<size_t>(r.iterends));
    int iterations = -1;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_ITER, &iterations), 0);
    EXPECT_EQ(iterations, r.iterends);

    /* A nonzero iterend ends the optimisation, unfinished, after it. */
    r = Recorder();
    r.stopAtIterend = 1;
    EXPECT_EQ(solve(), QSLP_NLP_UNFINISHED);
    EXPECT_EQ(r.iterends, 1);
    EXPECT_EQ(r.events.back(), "slpend");
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_USER);
}

int interruptAtStart(QSLPprob slp, void *)
{
    QSLPinterrupt(slp, QVRX_STOP_USER);
    return 0;
}

TEST_F(Slp, InterruptFromACallbackLeavesTheStartPoint)
{
    loadSinProblem();
    ASSERT_EQ(QSLPsetcbiterstart(slp, interruptAtStart, nullptr), 0);
    EXPECT_EQ(solve(), QSLP_NLP_UNFINISHED);
    EXPECT_EQ(x()[0], 0.0);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_USER);
    /* Removing the callback lets the next optimisation run. */
    ASSERT_EQ(QSLPsetcbiterstart(slp, nullptr, nullptr), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
}

TEST_F(Slp, MultistartKeepsTheBestJobAndHandsBackItsObjects)
{
    /* min (x^2 - 1)^2 + 0.3 x on [-3, 3]: local minima near 0.96 and
     * -1.04; the lower one is near -1.04. */
    const double inf = QVRX_INFINITY;
    load({0.3, 1}, {-3, -inf}, {3, inf}, "E", {0});
    linear(0, 1, -1.0);
    coef(0, -1, 1.0, F().sq(0).con(1).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT));
    int objects[3];
    const int col = 0;
    const double right = 2.0, left = -2.0;
    const int iterlimit = QSLP_ICTRL_ITERLIMIT, limit = 500;
    ASSERT_EQ(QSLPmsaddjob(slp, "right", 1, &col, &right, 1, &iterlimit, &limit, 0, nullptr, nullptr, &objects[0]), 0);
    ASSERT_EQ(QSLPmsaddjob(slp, "left", 1, &col, &left, 0, nullptr, nullptr, 0, nullptr, nullptr, &objects[1]), 0);
    ASSERT_EQ(QSLPmsaddjob(slp, "skipped", 1, &col, &left, 0, nullptr, nullptr, 0, nullptr, nullptr, &objects[2]), 0);
    const int badControl = 4711;
    EXPECT_NE(QSLPmsaddjob(slp, "bad", 0, nullptr, nullptr, 1, &badControl, &limit, 0, nullptr, nullptr, nullptr), 0);
    Recorder r;
    r.skipJob = 2;
    registerAll(slp, r, true);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    const double s = x()[0];
    EXPECT_NEAR(4 * s * (s * s - 1) + 0.3, 0.0, 1e-6);
    EXPECT_LT(s, 0.0);
    EXPECT_EQ(r.events, (std::vector<std::string>{"slpstart", "msjobstart right", "msjobend right", "msjobstart left",
                                                  "msjobend left", "msjobstart skipped", "mswinner left", "slpend"}));
    EXPECT_EQ(r.jobs, (std::vector<void *>{&objects[0], &objects[0], &objects[1], &objects[1], &objects[2],
                                           &objects[1]}));
    int jobs = -1, value = -1;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_MSJOBS, &jobs), 0);
    EXPECT_EQ(jobs, 2);
    /* A job's settings last for the job only. */
    ASSERT_EQ(QSLPgetintcontrol(slp, QSLP_ICTRL_ITERLIMIT, &value), 0);
    EXPECT_EQ(value, 1000);

    /* A preset draws its own start points; cleared, the pool is empty. */
    ASSERT_EQ(QSLPmsclear(slp), 0);
    ASSERT_EQ(QSLPmsaddpreset(slp, "preset", QSLP_MSSET_INITIALVALUES, 6, &objects[2]), 0);
    r = Recorder();
    registerAll(slp, r, true);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_MSJOBS, &jobs), 0);
    EXPECT_EQ(jobs, 6);
    EXPECT_EQ(r.jobs.back(), &objects[2]);
    EXPECT_LT(x()[0], 0.0);
}

TEST_F(Slp, TolerancesDistributionFactorsAndWeights)
{
    load({0, 0}, {0, 0}, {1, 1}, "LL", {1, 1});
    const double tols[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    ASSERT_EQ(QSLPaddtolsets(slp, 2, tols), 0);
    double got[9];
    int status = 0;
    ASSERT_EQ(QSLPgettolset(slp, 2, &status, got), 0);
    EXPECT_EQ(std::vector<double>(got, got + 9), std::vector<double>(tols + 9, tols + 18));
    EXPECT_EQ(status, 0x1ff);
    const int half = 0x3;
    const double changed[9] = {0.5, 0.25, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(QSLPchgtolset(slp, 1, &half, changed), 0);
    ASSERT_EQ(QSLPgettolset(slp, 1, &status, got), 0);
    EXPECT_EQ(status, half);
    EXPECT_EQ(got[1], 0.25);
    /* Deleting set 1 moves set 2 down, and a variable that used set 2
     * follows it. */
    const int two = 2, one = 1;
    ASSERT_EQ(QSLPchgvar(slp, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &two, nullptr, nullptr,
                         nullptr),
              0);
    ASSERT_EQ(QSLPdeltolsets(slp, 1, &one), 0);
    ASSERT_EQ(QSLPgettolset(slp, 1, &status, got), 0);
    EXPECT_EQ(got[0], 11);
    EXPECT_NE(QSLPgettolset(slp, 2, &status, got), 0);
    int tolset = -1;
    ASSERT_EQ(QSLPgetvar(slp, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &tolset, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(tolset, 1);

    double df = -1, wt = -1;
    const double v = 0.75, w = 3.0;
    ASSERT_EQ(QSLPchgdf(slp, 1, 1, &v), 0);
    ASSERT_EQ(QSLPchgrowwt(slp, 1, &w), 0);
    /* Deleting row 0 renumbers both. */
    const int row0 = 0;
    ASSERT_EQ(QVRXdelrows(prob, 1, &row0), 0);
    ASSERT_EQ(QSLPgetdf(slp, 1, 0, &df), 0);
    ASSERT_EQ(QSLPgetrowwt(slp, 0, &wt), 0);
    EXPECT_EQ(df, 0.75);
    EXPECT_EQ(wt, 3.0);
    ASSERT_EQ(QSLPchgdf(slp, 1, 0, nullptr), 0);
    ASSERT_EQ(QSLPgetdf(slp, 1, 0, &df), 0);
    EXPECT_EQ(df, 0.0);
    EXPECT_NE(QSLPgetdf(slp, 1, 1, &df), 0);
    const double negative = -1;
    EXPECT_NE(QSLPchgrowwt(slp, 0, &negative), 0);
}

TEST_F(Slp, ValidationAtAGivenVector)
{
    /* min x^2 + y s.t. x y >= 1 (row 0), x + y <= 3 (row 1). */
    const double inf = QVRX_INFINITY;
    load({0, 1}, {-inf, -inf}, {inf, inf}, "GL", {1, 3});
    const int c0 = 0;
    const double two = 2;
    ASSERT_EQ(QVRXchgmqobj(prob, 1, &c0, &c0, &two), 0);
    linear(1, 0, 1);
    linear(1, 1, 1);
    coef(0, -1, 1.0, F().col(0).col(1).op(QSLP_OP_MULTIPLY));
    /* At (0.5, 3): x y = 1.5 holds, x + y = 3.5 breaks row 1 by 0.5;
     * objective 0.25 + 3. */
    const double point[] = {0.5, 3};
    double suminf = -1, scaled = -1, obj = -1;
    ASSERT_EQ(QSLPvalidatevector(slp, point, &suminf, &scaled, &obj), 0) << slpError();
    EXPECT_DOUBLE_EQ(suminf, 0.5);
    EXPECT_DOUBLE_EQ(obj, 3.25);
    /* Scaled by the row's largest coefficient at the point (3 for row 1's
     * x + y is 1): the same here. */
    EXPECT_DOUBLE_EQ(scaled, 0.5);
    EXPECT_NE(QSLPvalidaterow(slp, 5), 0);
    EXPECT_EQ(QSLPvalidaterow(slp, 0), 0);
}

} // namespace

namespace {

TEST_F(Slp, FormulasAsTextRoundTrip)
{
    load({0, 0}, {-10, -10}, {10, 10}, "E", {0});
    const char names[] = "x\0y";
    ASSERT_EQ(QVRXaddnames(prob, QVRX_NAMES_COLUMNS, names, 0, 1), 0);
    Calls calls;
    int index = -1;
    ASSERT_EQ(QSLPadduserfunction(slp, "f", QSLP_USERFUNC_SIMPLE, 2, 1, 0,
                                  reinterpret_cast<QSLPuserfunc>(plainFunction), &calls, &index),
              0);
    /* The point formulas are evaluated at: a loaded solution. */
    const double point[] = {0.5, 2.0};
    int loaded = -1;
    ASSERT_EQ(QVRXloadlpsol(prob, point, nullptr, nullptr, nullptr, &loaded), 0);
    const double factor = 2.0;
    ASSERT_EQ(QSLPchgccoef(slp, 0, -1, &factor, "sin(x * y) - 2 ^ -x / (1 + y) + f(y, x) - (x - y) - 3"), 0)
        << slpError();
    const double x = 0.5, y = 2.0;
    const double expected = std::sin(x * y) - std::pow(2.0, -x) / (1 + y) +
                            ((y - 1) * (y - 1) + (x - 2) * (x - 2) + std::sin(x * y)) - (x - y) - 3;
    char text[200];
    double f = 0.0;
    ASSERT_EQ(QSLPgetccoef(slp, 0, -1, &f, text, sizeof text), 0) << slpError();
    EXPECT_EQ(f, 2.0);
    EXPECT_STREQ(text, "sin(x * y) - 2 ^ (-x) / (1 + y) + f(y, x) - (x - y) - 3");
    /* The text read back gives the same formula. */
    ASSERT_EQ(QSLPchgccoef(slp, 0, -1, nullptr, text), 0) << slpError();
    int n = 0, types[64];
    double values[64];
    ASSERT_EQ(QSLPgetcoefformula(slp, 0, -1, nullptr, 1, 64, &n, types, values), 0);
    double value = 0.0;
    ASSERT_EQ(QSLPevaluateformula(slp, 1, types, values, &value), 0) << slpError();
    EXPECT_NEAR(value, expected, 1e-12);
    /* A buffer too small cuts the text and says so; unknown names fail. */
    EXPECT_EQ(QSLPgetccoef(slp, 0, -1, nullptr, text, 8), 1);
    EXPECT_STREQ(text, "sin(x *");
    EXPECT_LT(QSLPgetccoef(slp, 0, 0, nullptr, text, sizeof text), 0);
    EXPECT_NE(QSLPchgccoef(slp, 0, -1, nullptr, "z + 1"), 0);
    EXPECT_NE(slpError().find("\"z\" is not a column"), std::string::npos) << slpError();
    EXPECT_NE(QSLPchgccoef(slp, 0, -1, nullptr, "g(x)"), 0);
    EXPECT_NE(QSLPchgccoef(slp, 0, -1, nullptr, "(x + 1"), 0);
}

} // namespace
