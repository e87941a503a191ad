/* The nonlinear optimisation with libzelvio1310 as its local solver: the
 * same answers and multipliers as the successive linear programming, the
 * events of its iterations, quadratic rows through QVRXoptimize, the
 * multistart presets that choose the local solver, and formulas changed
 * between solves. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "qvrxSlpFixture.h"

namespace {

class LocalSolver : public Slp {
protected:
    void use(int solver) { ASSERT_EQ(QSLPsetintcontrol(slp, QSLP_ICTRL_ZLV_SOLVER, solver), 0); }
    std::vector<double> duals()
    {
        std::vector<double> y(static_cast<size_t>(attr(QVRX_IATTR_ROWS)));
        EXPECT_EQ(QSLPgetslpsol(slp, nullptr, nullptr, y.data(), nullptr), 0);
        return y;
    }
    std::vector<double> slacks()
    {
        std::vector<double> s(static_cast<size_t>(attr(QVRX_IATTR_ROWS)));
        EXPECT_EQ(QSLPgetslpsol(slp, nullptr, s.data(), nullptr, nullptr), 0);
        return s;
    }
    int quiet()
    {
        return QSLPsetintcontrol(slp, QSLP_ICTRL_ZLV_OUTLEV, 0);
    }
    /* A quiet solve by libzelvio1310 from x0: its status. */
    int solveFrom(const std::vector<double> &x0)
    {
        start(x0);
        EXPECT_EQ(quiet(), 0);
        use(QSLP_LOCALSOLVER_ZELVIO);
        return solve();
    }
};

/* min or max x + y over the disc x^2 + y^2 <= 2, the disc a formula: the
 * optimum is -(1, 1) or (1, 1). With c - y grad r = 0 at the optimum,
 * (1, 1) - y (2x, 2y) = 0 gives the dual -1/2 when minimising (the row
 * holds at its upper side) and 1/2 when maximising, for both local solvers. */
TEST_F(LocalSolver, BothSolversGiveTheOptimumWithMultipliersInOneConvention)
{
    const double inf = QVRX_INFINITY;
    load({1, 1}, {-inf, -inf}, {inf, inf}, "L", {2});
    coef(0, -1, 1.0, F().sq(0).sq(1).op(QSLP_OP_PLUS));
    start({0.5, -0.25});
    ASSERT_EQ(quiet(), 0);
    for (const int solver : {QSLP_LOCALSOLVER_SLP, QSLP_LOCALSOLVER_ZELVIO}) {
        for (const int sense : {1, -1}) {
            SCOPED_TRACE("solver " + std::to_string(solver) + ", sense " + std::to_string(sense));
            use(solver);
            ASSERT_EQ(QVRXchgobjsense(prob, sense), 0);
            EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
            const std::vector<double> s = x();
            EXPECT_NEAR(s[0], -sense, 1e-6);
            EXPECT_NEAR(s[1], -sense, 1e-6);
            EXPECT_NEAR(objective(), -2.0 * sense, 1e-6);
            EXPECT_NEAR(duals()[0], -0.5 * sense, 1e-6);
            EXPECT_NEAR(slacks()[0], 0.0, 1e-6);
        }
    }
}

int countIteration(QSLPprob, void *data)
{
    static_cast<std::vector<std::string> *>(data)->push_back("iterstart");
    return 0;
}

int countColumn(QSLPprob, void *data, int col)
{
    static_cast<std::vector<std::string> *>(data)->push_back("itervar " + std::to_string(col));
    return 0;
}

int stopAtSecond(QSLPprob, void *data)
{
    auto &events = *static_cast<std::vector<std::string> *>(data);
    events.push_back("iterend");
    return std::count(events.begin(), events.end(), "iterend") >= 2 ? 1 : 0;
}

TEST_F(LocalSolver, EachIterationFiresItsEventsAndIterendStopsIt)
{
    loadSinProblem();
    use(QSLP_LOCALSOLVER_ZELVIO);
    ASSERT_EQ(quiet(), 0);
    std::vector<std::string> events;
    ASSERT_EQ(QSLPsetcbiterstart(slp, countIteration, &events), 0);
    ASSERT_EQ(QSLPsetcbitervar(slp, countColumn, &events), 0);
    ASSERT_EQ(QSLPsetcbiterend(slp, stopAtSecond, &events), 0);
    EXPECT_EQ(solve(), QSLP_NLP_UNFINISHED);
    EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), QVRX_STOP_USER);
    /* Columns 0 and 1 enter nonlinearly; the objective's column 2 is the
     * transfer's and is declared by its row. */
    const std::vector<std::string> one = {"iterstart", "itervar 0", "itervar 1", "itervar 2", "iterend"};
    std::vector<std::string> twice(one);
    twice.insert(twice.end(), one.begin(), one.end());
    EXPECT_EQ(events, twice);

    /* Without the stop: the optimum of (x-1)^2 + (y-2)^2 + sin(x y), as the
     * successive linear programming finds it. */
    ASSERT_EQ(QSLPsetcbiterend(slp, nullptr, nullptr), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    const std::vector<double> z = x();
    const double f = objective();
    use(QSLP_LOCALSOLVER_SLP);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_NEAR(objective(), f, 1e-7);
    EXPECT_NEAR(x()[0], z[0], 1e-5);
    EXPECT_NEAR(x()[1], z[1], 1e-5);
    int iterations = 0;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_ITER, &iterations), 0);
    EXPECT_GT(iterations, 0);
}

/* max x + y s.t. x^2 + y^2 <= 1, the disc a quadratic row: QVRXoptimize
 * sends it to the nonlinear optimisation (QVRXlpoptimize still refuses
 * it). The optimum is (1, 1)/sqrt(2) with the dual 1/sqrt(2). */
TEST_F(LocalSolver, QuadraticRowsGoToTheNonlinearOptimisation)
{
    const double rhs[] = {1}, obj[] = {1, 1}, lb[] = {-QVRX_INFINITY, -QVRX_INFINITY},
                 ub[] = {QVRX_INFINITY, QVRX_INFINITY};
    const int64_t start[] = {0, 0, 0};
    ASSERT_EQ(QVRXloadlp64(prob, "disc", 2, 1, "L", rhs, nullptr, obj, start, nullptr, nullptr, nullptr, lb, ub), 0);
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    ASSERT_EQ(QVRXchgqrowcoeff(prob, 0, 0, 0, 1.0), 0);
    ASSERT_EQ(QVRXchgqrowcoeff(prob, 0, 1, 1, 1.0), 0);
    ASSERT_EQ(quiet(), 0);
    EXPECT_EQ(QVRXlpoptimize(prob, ""), QVRX_ERR_NOTAVAILABLE);
    EXPECT_NE(error().find("nonlinear component"), std::string::npos) << error();
    const double r = 1.0 / std::sqrt(2.0);
    for (const int solver : {QSLP_LOCALSOLVER_SLP, QSLP_LOCALSOLVER_ZELVIO}) {
        SCOPED_TRACE(solver);
        use(solver);
        int solve = -1, sol = -1;
        ASSERT_EQ(QVRXoptimize(prob, "", &solve, &sol), 0) << slpError();
        EXPECT_EQ(solve, QVRX_SOLVESTATUS_COMPLETED);
        EXPECT_EQ(sol, QVRX_SOLSTATUS_OPTIMAL);
        int status = -1;
        ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_NLPSTATUS, &status), 0);
        EXPECT_EQ(status, QSLP_NLP_SOLUTION);
        EXPECT_NEAR(x()[0], r, 1e-6);
        EXPECT_NEAR(x()[1], r, 1e-6);
        EXPECT_NEAR(objective(), 2.0 * r, 1e-7);
        EXPECT_NEAR(duals()[0], r, 1e-6);
    }

    /* The flag s sends a linear problem there too: max x + y over the box. */
    ASSERT_EQ(QVRXdelqmatrix(prob, 0), 0);
    const int cols[] = {0, 1};
    const char types[] = {'U', 'U'};
    const double bounds[] = {2, 3};
    ASSERT_EQ(QVRXchgbounds(prob, 2, cols, types, bounds), 0);
    ASSERT_EQ(QVRXoptimize(prob, "s", nullptr, nullptr), 0) << error();
    EXPECT_NEAR(objective(), 5.0, 1e-6);
    int status = -1;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_NLPSTATUS, &status), 0);
    EXPECT_EQ(status, QSLP_NLP_SOLUTION);
}

struct JobControls {
    std::vector<int> solver, algorithm;
};

int readJobControls(QSLPprob slp, void *data, void *, const char *, int *)
{
    auto &c = *static_cast<JobControls *>(data);
    int v = 0;
    QSLPgetintcontrol(slp, QSLP_ICTRL_ZLV_SOLVER, &v);
    c.solver.push_back(v);
    QSLPgetintcontrol(slp, QSLP_ICTRL_ZLV_ALGORITHM, &v);
    c.algorithm.push_back(v);
    return 0;
}

TEST_F(LocalSolver, PresetsChooseTheLocalSolverOfTheirJobs)
{
    loadSinProblem();
    ASSERT_EQ(quiet(), 0);
    JobControls seen;
    ASSERT_EQ(QSLPsetcbmsjobstart(slp, readJobControls, &seen), 0);
    /* solvers: one job each, however many are allowed. */
    ASSERT_EQ(QSLPmsaddpreset(slp, "solvers", QSLP_MSSET_SOLVERS, 5, nullptr), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_EQ(seen.solver, (std::vector<int>{QSLP_LOCALSOLVER_SLP, QSLP_LOCALSOLVER_ZELVIO}));
    ASSERT_EQ(QSLPmsclear(slp), 0);

    seen = JobControls();
    ASSERT_EQ(QSLPmsaddpreset(slp, "basic", QSLP_MSSET_ZELVIO_BASIC, 2, nullptr), 0);
    ASSERT_EQ(QSLPmsaddpreset(slp, "extended", QSLP_MSSET_ZELVIO_EXTENDED, 5, nullptr), 0);
    ASSERT_EQ(QSLPmsaddpreset(slp, "slp", QSLP_MSSET_SLP_BASIC, 1, nullptr), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_EQ(seen.solver, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(seen.algorithm, (std::vector<int>{0, 0, 1, 2, 3, 4, 1, 0}));
    int jobs = 0, solver = -2;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_MSJOBS, &jobs), 0);
    EXPECT_EQ(jobs, 8);
    /* The settings were the jobs'. */
    ASSERT_EQ(QSLPgetintcontrol(slp, QSLP_ICTRL_ZLV_SOLVER, &solver), 0);
    EXPECT_EQ(solver, QSLP_LOCALSOLVER_SLP);
    EXPECT_NE(QSLPsetintcontrol(slp, QSLP_ICTRL_ZLV_SOLVER, 2), 0);
}

void collectLine(QSLPprob, void *data, const char *msg, int, int)
{
    if (msg != nullptr) static_cast<std::vector<std::string> *>(data)->push_back(msg);
}

/* Architecture consistency: the library's own BLAS loops, which its log
 * names among the options in effect; the figures of memory and evaluation
 * of the nonlinear problem. */
TEST_F(LocalSolver, ArchitectureConsistencyAndWhatTheNonlinearProblemHolds)
{
    loadSinProblem();
    use(QSLP_LOCALSOLVER_ZELVIO);
    std::vector<std::string> lines;
    ASSERT_EQ(QSLPsetcbmessage(slp, collectLine, &lines), 0);
    auto mentions = [&](const char *what) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(what, 0) == 0; });
    };
    ASSERT_EQ(QVRX_ge_setarchconsistency(1), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_TRUE(mentions("blasoption"));
    const double f = objective();
    ASSERT_EQ(QVRX_ge_setarchconsistency(0), 0);
    lines.clear();
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_FALSE(mentions("blasoption"));
    EXPECT_NEAR(objective(), f, 1e-9);

    lines.clear();
    ASSERT_EQ(QSLPprintevalinfo(slp), 0);
    ASSERT_EQ(QSLPprintmemory(slp), 0);
    ASSERT_GE(lines.size(), 3u);
    unsigned long long values = 0, gradients = 0, hessians = 0, calls = 1;
    ASSERT_EQ(std::sscanf(lines[0].c_str(),
                          "Evaluations of the last nonlinear optimisation: %llu formula values, %llu formula gradients, "
                          "%llu formula Hessians, %llu calls",
                          &values, &gradients, &hessians, &calls),
              4)
        << lines[0];
    /* The cell's one coefficient (its three formulas stored as one, see
     * below), evaluated at the start and at each point the library asked
     * for: a gradient is taken with its value, and the point the library
     * returns is not evaluated again. */
    EXPECT_GT(gradients, 0u);
    EXPECT_GT(values, gradients);
    EXPECT_GT(hessians, 0u);
    EXPECT_EQ(calls, 0u);
    size_t bytes = 0, coefficients = 0, tokens = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "Memory of the nonlinear problem: %zu bytes", &bytes), 1) << lines[1];
    ASSERT_EQ(std::sscanf(lines[2].c_str(), " formulas %*u bytes (%zu coefficients, %zu tokens)", &coefficients, &tokens), 2)
        << lines[2];
    /* The three formulas of the cell are stored as one, their sum: three
     * bodies of five tokens, two pluses and one end. */
    EXPECT_EQ(coefficients, 1u);
    EXPECT_EQ(tokens, 5u + 5u + 5u + 2u + 1u);
    EXPECT_GT(bytes, tokens * (sizeof(int) + sizeof(double)));
}

/* Each control of the local solver is refused outside its range where it
 * is set, by its setter and in a multistart job, and keeps its value; an
 * iteration limit at the top of the range runs a solve to its end. */
TEST_F(LocalSolver, ControlsOutsideTheirRangeAreRefusedWhereTheyAreSet)
{
    const double inf = INFINITY;
    struct Case {
        int id;
        double value;
        bool accepted;
    };
    const Case cases[] = {
        {QSLP_DCTRL_ZLV_FEASTOL, inf, false},     {QSLP_DCTRL_ZLV_FEASTOL, 0.0, false},
        {QSLP_DCTRL_ZLV_FEASTOL, -1.0, false},    {QSLP_DCTRL_ZLV_FEASTOL, 1e-300, true},
        {QSLP_DCTRL_ZLV_FEASTOL, 1.5, false},     {QSLP_DCTRL_ZLV_FEASTOL, 1.0, true},
        {QSLP_DCTRL_ZLV_FEASTOL, 1e-9, true},     {QSLP_DCTRL_ZLV_OPTTOL, inf, false},
        {QSLP_DCTRL_ZLV_OPTTOL, 0.0, false},      {QSLP_DCTRL_ZLV_OPTTOL, -1e-6, false},
        {QSLP_DCTRL_ZLV_OPTTOL, 1e-8, true},      {QSLP_ICTRL_ZLV_MAXIT, -1, false},
        {QSLP_ICTRL_ZLV_MAXIT, 0, true},          {QSLP_ICTRL_ZLV_MAXIT, 2147483647, true},
        {QSLP_ICTRL_ZLV_ALGORITHM, -1, false},    {QSLP_ICTRL_ZLV_ALGORITHM, 6, false},
        {QSLP_ICTRL_ZLV_ALGORITHM, 5, true},      {QSLP_ICTRL_ZLV_OUTLEV, -1, false},
        {QSLP_ICTRL_ZLV_OUTLEV, 7, false},        {QSLP_ICTRL_ZLV_OUTLEV, 6, true},
        {QSLP_ICTRL_ZLV_SOLVER, -2, false},       {QSLP_ICTRL_ZLV_SOLVER, 2, false},
    };
    const char *names[] = {"zlv_solver", "zlv_algorithm", "zlv_maxit", "zlv_feastol", "zlv_opttol", "zlv_outlev"};
    for (const Case &c : cases) {
        const bool integer = c.id != QSLP_DCTRL_ZLV_FEASTOL && c.id != QSLP_DCTRL_ZLV_OPTTOL;
        const std::string name = names[c.id - QSLP_ICTRL_ZLV_SOLVER];
        SCOPED_TRACE(name + " " + std::to_string(c.value));
        int before = 0, after = 0;
        double dBefore = 0.0, dAfter = 0.0;
        if (integer) {
            ASSERT_EQ(QSLPgetintcontrol(slp, c.id, &before), 0);
            const int rc = QSLPsetintcontrol(slp, c.id, static_cast<int>(c.value));
            EXPECT_EQ(rc, c.accepted ? 0 : QVRX_ERR_ARGUMENT);
            ASSERT_EQ(QSLPgetintcontrol(slp, c.id, &after), 0);
            EXPECT_EQ(after, c.accepted ? static_cast<int>(c.value) : before);
        } else {
            ASSERT_EQ(QSLPgetdblcontrol(slp, c.id, &dBefore), 0);
            const int rc = QSLPsetdblcontrol(slp, c.id, c.value);
            EXPECT_EQ(rc, c.accepted ? 0 : QVRX_ERR_ARGUMENT);
            ASSERT_EQ(QSLPgetdblcontrol(slp, c.id, &dAfter), 0);
            EXPECT_EQ(dAfter, c.accepted ? c.value : dBefore);
        }
        if (!c.accepted) {
            const std::string text = slpError();
            EXPECT_NE(text.find(name), std::string::npos) << text;
            EXPECT_NE(text.find("out of its range"), std::string::npos) << text;
        }
        /* A multistart job that would set it is refused as it is added. */
        const int ival = static_cast<int>(c.value);
        const int rc = integer ? QSLPmsaddjob(slp, "job", 0, nullptr, nullptr, 1, &c.id, &ival, 0, nullptr, nullptr, nullptr)
                               : QSLPmsaddjob(slp, "job", 0, nullptr, nullptr, 0, nullptr, nullptr, 1, &c.id, &c.value, nullptr);
        EXPECT_EQ(rc, c.accepted ? 0 : QVRX_ERR_ARGUMENT);
        ASSERT_EQ(QSLPmsclear(slp), 0);
    }

    loadSinProblem();
    use(QSLP_LOCALSOLVER_ZELVIO);
    ASSERT_EQ(quiet(), 0);
    ASSERT_EQ(QSLPsetintcontrol(slp, QSLP_ICTRL_ZLV_ALGORITHM, 0), 0);
    ASSERT_EQ(QSLPsetintcontrol(slp, QSLP_ICTRL_ZLV_MAXIT, 2147483647), 0);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
}

/* min x + y + z over x^2 + y^2 <= 2 and the row z^2 <= 1, then with the
 * first row's formula changed to x^2 + x y + y^2 (a Hessian term over
 * two columns), then back: each solve evaluates its own formulas, nothing
 * of the last. The optima are x = y = -1, z = -1 (-3), then x = y =
 * -sqrt(2/3) (-1 - 2 sqrt(2/3)); back on the disc the run is the first one. */
TEST_F(LocalSolver, AFormulaChangedBetweenSolvesIsTheOneEvaluated)
{
    const double inf = QVRX_INFINITY;
    load({1, 1, 1}, {-inf, -inf, -inf}, {inf, inf, inf}, "LL", {2, 1});
    const F disc = F().sq(0).sq(1).op(QSLP_OP_PLUS);
    const F tilted = F().sq(0).col(0).col(1).op(QSLP_OP_MULTIPLY).op(QSLP_OP_PLUS).sq(1).op(QSLP_OP_PLUS);
    coef(0, -1, 1.0, disc);
    coef(1, -1, 1.0, F().sq(2));
    start({0.5, -0.25, 0.1});
    use(QSLP_LOCALSOLVER_ZELVIO);
    ASSERT_EQ(quiet(), 0);
    auto change = [&](F f) {
        f.tok(QSLP_TOK_EOF, 0);
        const double one = 1.0;
        ASSERT_EQ(QSLPchgcoef(slp, 0, -1, &one, 1, f.t.data(), f.v.data()), 0) << slpError();
    };
    auto iterations = [&]() {
        int its = -1;
        EXPECT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_ITER, &its), 0);
        return its;
    };
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    const std::vector<double> first = x();
    const int firstIterations = iterations();
    EXPECT_NEAR(first[0], -1.0, 1e-6);
    EXPECT_NEAR(first[1], -1.0, 1e-6);
    EXPECT_NEAR(first[2], -1.0, 1e-6);
    EXPECT_NEAR(objective(), -3.0, 1e-6);

    change(tilted);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    const double r = std::sqrt(2.0 / 3.0);
    EXPECT_NEAR(x()[0], -r, 1e-6);
    EXPECT_NEAR(x()[1], -r, 1e-6);
    EXPECT_NEAR(x()[2], -1.0, 1e-6);
    EXPECT_NEAR(objective(), -1.0 - 2.0 * r, 1e-6);

    change(disc);
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_EQ(x(), first);
    EXPECT_EQ(iterations(), firstIterations);

    /* The disc plus a broken line that is 0 everywhere: the same numbers
     * at every point, but a formula with a call has its gradients swept
     * when they are asked for, not kept from the value request at the
     * same point. Both ways give the same run to the last bit. */
    change(F(disc).rb().con(0).con(100).con(0).con(-100).col(0).fn(QSLP_IFUN_PWL).op(QSLP_OP_PLUS));
    EXPECT_EQ(solve(), QSLP_NLP_SOLUTION);
    EXPECT_EQ(x(), first);
    EXPECT_EQ(iterations(), firstIterations);
}

/* Maximum entropy over the simplex with a moment: min w sum x_j ln x_j
 * subject to sum x_j = 1 and sum t_j x_j = m, t_j = j / n. Its solution
 * is x_j = exp(-b t_j) / Z, the b that gives the moment found here by
 * bisection. The same distribution is the least moment at its entropy H:
 * min sum t_j x_j subject to sum x_j = 1 and sum x_j ln x_j <= -H, the
 * terms then in a row. x ln x is written as the column times ln of
 * itself, as the modelling layer writes it. */
TEST_F(LocalSolver, EntropyTermsReachTheClosedFormOptimumInTheObjectiveAndInARow)
{
    const int n = 40;
    const double m = 0.3, w = 2.5;
    auto distribution = [&](double b) {
        std::vector<double> p(n);
        double z = 0.0;
        for (int j = 0; j < n; ++j) z += p[static_cast<size_t>(j)] = std::exp(-b * j / n);
        for (double &v : p) v /= z;
        return p;
    };
    auto moment = [&](const std::vector<double> &p) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += p[static_cast<size_t>(j)] * j / n;
        return s;
    };
    double lo = 0.0, hi = 100.0; /* the moment falls as b grows */
    for (int k = 0; k < 200; ++k) (moment(distribution(0.5 * (lo + hi))) > m ? lo : hi) = 0.5 * (lo + hi);
    const std::vector<double> want = distribution(0.5 * (lo + hi));
    double negEntropy = 0.0;
    for (double v : want) negEntropy += v * std::log(v);

    for (const bool inRow : {false, true}) {
        {
            SCOPED_TRACE(inRow ? "row" : "objective");
            /* The objective: column n is t, row 2 is t = w sum x_j ln x_j. */
            const double inf = QVRX_INFINITY;
            std::vector<double> obj(n + 1, 0.0), lb(n + 1, 0.0), ub(n + 1, 1.0);
            lb[n] = -inf;
            ub[n] = inf;
            if (inRow) {
                for (int j = 0; j < n; ++j) obj[static_cast<size_t>(j)] = static_cast<double>(j) / n;
                load(obj, lb, ub, "EL", {1.0, negEntropy});
            } else {
                obj[n] = 1.0;
                load(obj, lb, ub, "EEE", {1.0, m, 0.0});
                linear(2, n, -1.0);
            }
            for (int j = 0; j < n; ++j) {
                linear(0, j, 1.0);
                if (!inRow && j > 0) linear(1, j, static_cast<double>(j) / n);
                coef(inRow ? 1 : 2, j, inRow ? 1.0 : w, F().rb().col(j).fn(QSLP_IFUN_LN));
            }
            std::vector<double> x0(n + 1, 1.0 / n);
            x0[n] = 0.0;
            EXPECT_EQ(solveFrom(x0), QSLP_NLP_SOLUTION);
            const std::vector<double> s = x();
            for (int j = 0; j < n; ++j) EXPECT_NEAR(s[static_cast<size_t>(j)], want[static_cast<size_t>(j)], 1e-6) << j;
            EXPECT_NEAR(objective(), inRow ? m : w * negEntropy, 1e-7);
        }
    }
}

/* Without the simplex a shift of the gradient by a constant moves the
 * optimum: min sum w x_j ln x_j - c_j x_j over 0 <= x_j <= 1 has x_j =
 * exp(c_j / w - 1). Newton's steps on these separable terms converge in
 * a few iterations with the exact second derivative w / x_j. The objective
 * goes through the row of column t, as the modelling layer writes it. */
TEST_F(LocalSolver, EntropyTermsWithoutTheSimplexHaveTheirOwnOptimum)
{
    const int n = 30;
    const double w = 1.5;
    std::vector<double> obj(n + 1, 0.0), lb(n + 1, 0.0), ub(n + 1, 1.0);
    lb[n] = -QVRX_INFINITY;
    ub[n] = QVRX_INFINITY;
    obj[n] = 1.0;
    for (int j = 0; j < n; ++j) obj[static_cast<size_t>(j)] = -0.03 * j;
    load(obj, lb, ub, "E", {0.0});
    linear(0, n, -1.0);
    for (int j = 0; j < n; ++j) coef(0, j, w, F().rb().col(j).fn(QSLP_IFUN_LN));
    std::vector<double> x0(n + 1, 0.5);
    x0[n] = 0.0;
    EXPECT_EQ(solveFrom(x0), QSLP_NLP_SOLUTION);
    const std::vector<double> s = x();
    double want = 0.0;
    for (int j = 0; j < n; ++j) {
        const double v = std::exp(0.03 * j / w - 1.0);
        EXPECT_NEAR(s[static_cast<size_t>(j)], v, 1e-6) << j;
        want += w * v * std::log(v) - 0.03 * j * v;
    }
    EXPECT_NEAR(objective(), want, 1e-7);
    /* 6 iterations; a second derivative three times too large takes 30. */
    int its = -1;
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_ITER, &its), 0);
    EXPECT_LE(its, 10);
}

} // namespace
