/* solveSingleTest.cpp -- the single solve: output-array checks, the start
 * point that cannot be evaluated, early ends at the start point, the
 * algorithm loop with its crossover, and what is printed on the way. */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "singleSolveFixture.h"

namespace {

/* HS71 whose objective is undefined (NaN) at every point, and whose second
 * constraint is undefined too; the points it saw are logged. */
int undefinedEverywhere(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                        double *, double *, double *, void *user)
{
    static_cast<hs71::Knobs *>(user)->log(x);
    hs71::constraints(x, c);
    c[1] = NAN;
    *obj = NAN;
    return 0;
}

/* HS71 whose objective is undefined only at the given start point (1, 5, 5, 1). */
int undefinedAtStart(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                     double *, double *, double *, void *user)
{
    static_cast<hs71::Knobs *>(user)->log(x);
    hs71::constraints(x, c);
    const bool start = x[0] == 1 && x[1] == 5 && x[2] == 5 && x[3] == 1;
    *obj = start ? NAN : hs71::objective(x);
    return 0;
}

struct CallerArrays {
    double x[4] = {0, 0, 0, 0};
    double lambda[6] = {0, 0, 0, 0, 0, 0};
    double obj = 0.0;
};

} // namespace

TEST(SolveSingle, MissingOutputArrays)
{
    struct Row {
        const char *name;
        bool noX, noLambda, noObj, hessProducts, hessRoutine;
        const char *message; /* nullptr: accepted */
    } rows[] = {
        {"x", true, false, false, false, false, "ERROR: ZLV_solve given a null pointer for 'x'.\n"},
        {"x before lambda", true, true, false, false, false, "ERROR: ZLV_solve given a null pointer for 'x'.\n"},
        {"lambda", false, true, false, false, false, "ERROR: ZLV_solve given a null pointer for 'lambda'.\n"},
        {"obj", false, false, true, false, false, "ERROR: ZLV_solve given a null pointer for 'obj'.\n"},
        {"hessVector with Hessian-vector products", false, false, false, true, false,
         "ERROR: ZLV_solve given a null pointer for 'hessVector' and hessopt=5.\n"},
        {"hessVector not needed: the Hessian routine is set", false, false, false, true, true, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PreparedSolve s;
        if (row.hessProducts) s.ctx->hessoptInUse = 5;
        if (row.hessRoutine) {
            ASSERT_EQ(ZLV_set_hess_callback(s.ctx, hs71::legacyHess), 0);
        }
        s.prepare();
        s.out.text.clear();
        CallerArrays a;
        const int rc =
            s.solve(row.noX ? nullptr : a.x, row.noLambda ? nullptr : a.lambda, row.noObj ? nullptr : &a.obj);
        if (row.message != nullptr) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(s.ctx->returnCode, -517);
            EXPECT_EQ(s.ctx->solveState, ZLV_STATE_FINISHED);
            EXPECT_EQ(s.printed(), row.message);
        } else {
            /* The arrays were accepted: the algorithm ran. */
            EXPECT_EQ(rc, 0);
            EXPECT_NE(s.ctx->returnCode, -517);
            EXPECT_NE(s.printed().find("Zelvio using the"), std::string::npos);
        }
    }
}

/* Undefined everywhere: ten random points inside the bounds are tried after
 * the start point, then the solve ends with -502 naming what is undefined. */
TEST(SolveSingle, UndefinedStartPointAfterTenRandomPoints)
{
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "names, maximize" : "no names, minimize");
        Hs71Problem p;
        if (named) p.objGoal = 1;
        PreparedSolve s(p, undefinedEverywhere);
        char con0[] = "ineq", con1[] = "sphere";
        char *conNames[] = {con0, con1};
        if (named) {
            ASSERT_EQ(ZLV_set_names(s.ctx, nullptr, nullptr, conNames), 0);
        }
        s.ctx->honorbnds = 0; /* no start-point push: every evaluation below is a try */
        s.prepare();
        s.knobs.logPoints = true;
        CallerArrays a;
        EXPECT_EQ(s.solve(a.x, a.lambda, &a.obj), 0);
        EXPECT_EQ(s.ctx->returnCode, -502);
        EXPECT_EQ(s.ctx->solveState, ZLV_STATE_FINISHED);
        EXPECT_EQ(a.obj, named ? -DBL_MAX : DBL_MAX);
        EXPECT_EQ(s.ctx->absFeasError, DBL_MAX);

        ASSERT_EQ(s.knobs.points.size(), 11u);
        EXPECT_EQ(s.knobs.points[0], (std::vector<double>{1, 5, 5, 1}));
        for (size_t k = 1; k < s.knobs.points.size(); ++k) {
            for (double v : s.knobs.points[k]) {
                EXPECT_GE(v, 1.0);
                EXPECT_LE(v, 5.0);
            }
            EXPECT_NE(s.knobs.points[k], s.knobs.points[k - 1]);
        }
        for (int j = 0; j < 4; ++j) EXPECT_EQ(a.x[j], s.knobs.points.back()[j]);

        const std::string expected =
            std::string("WARNING: Could not evaluate objective or constraints at the initial point.\n"
                        "         Trying perturbed initial points.\n"
                        "ERROR: Could not evaluate objective or constraints at the initial point.\n"
                        "       Objective function undefined at the initial point.\n") +
            (named ? "       Constraint sphere is undefined at the initial point.\n"
                   : "       Constraint c[1] is undefined at the initial point.\n") +
            "       Please try a different initial point.\n";
        EXPECT_NE(s.printed().find(expected), std::string::npos) << s.printed();
        EXPECT_EQ(s.printed().find("Zelvio using the"), std::string::npos);
    }
}

/* Undefined only at the start point: the first random point is evaluated
 * and the solve goes on from it. */
TEST(SolveSingle, UndefinedStartPointReplacedByRandomPoint)
{
    PreparedSolve s(Hs71Problem(), undefinedAtStart);
    s.ctx->honorbnds = 0;
    s.ctx->algorithm = 4; /* SQP asks for a Hessian the fixture has no routine for: it stops where it starts */
    s.prepare();
    s.knobs.logPoints = true;
    CallerArrays a;
    EXPECT_EQ(s.solve(a.x, a.lambda, &a.obj), 0);
    ASSERT_EQ(s.knobs.points.size(), 2u);
    const std::vector<double> &point = s.knobs.points[1];
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(a.x[j], point[j]);
        EXPECT_GE(point[j], 1.0);
        EXPECT_LE(point[j], 5.0);
    }
    EXPECT_EQ(a.obj, hs71::objective(point.data()));
    EXPECT_NE(s.printed().find("WARNING: Could not evaluate objective or constraints at the initial point.\n"
                               "         Trying perturbed initial points.\n"),
              std::string::npos);
    EXPECT_EQ(s.printed().find("ERROR: Could not evaluate"), std::string::npos);
    EXPECT_EQ(s.ctx->returnCode, -500); /* went on to the algorithm */
}

/* A feasible start point that already meets fstopval, or the evaluation
 * limit, ends the solve before any algorithm, without a message. */
TEST(SolveSingle, EarlyEndAtStartPoint)
{
    struct Row {
        const char *name;
        int goal;
        double fstopval, objrange;
        int maxfevals;
        int expectedCode; /* -500: SQP was started and asked for the Hessian the fixture lacks */
    } rows[] = {
        {"fstopval met (minimize)", 0, 50, 1e20, -1, 0},
        {"fstopval not met (minimize)", 0, 40, 1e20, -1, -500},
        {"fstopval met (maximize)", 1, 40, 1e20, -1, 0},
        {"fstopval beyond objrange", 0, 50, 10, -1, -500},
        {"evaluation limit at a feasible point", 0, DBL_MAX, 1e20, 1, -402},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Hs71Problem p = hs71FeasibleStart();
        p.objGoal = row.goal;
        PreparedSolve s(p);
        s.ctx->algorithm = 4;
        s.ctx->fstopval = row.fstopval;
        s.ctx->objrange = row.objrange;
        s.ctx->maxfevals = row.maxfevals;
        s.prepare();
        ASSERT_EQ(s.ctx->solFeasible, 1);
        CallerArrays a;
        EXPECT_EQ(s.solve(a.x, a.lambda, &a.obj), 0);
        EXPECT_EQ(s.ctx->returnCode, row.expectedCode);
        EXPECT_EQ(s.ctx->solveState, ZLV_STATE_FINISHED);
        EXPECT_EQ(a.obj, 44.0);
        const bool ranAlgorithm = row.expectedCode == -500;
        EXPECT_EQ(s.printed().find("Zelvio using the") != std::string::npos, ranAlgorithm);
        EXPECT_EQ(s.printed().find("EXIT"), std::string::npos);
        EXPECT_EQ(s.ctx->satisfactorySolution, row.expectedCode == 0 ? 1 : 0);
    }
}

/* The SQP algorithm is announced and run: on this fixture, which has no
 * Hessian routine, its first Hessian request ends the run with -500 and
 * the start point comes back. */
TEST(SolveSingle, SqpAnnouncedAndRun)
{
    PreparedSolve s;
    s.ctx->algorithm = 4;
    s.prepare();
    CallerArrays a;
    EXPECT_EQ(s.solve(a.x, a.lambda, &a.obj), 0);
    EXPECT_EQ(s.ctx->returnCode, -500);
    EXPECT_EQ(s.ctx->solveState, ZLV_STATE_FINISHED);
    EXPECT_NE(s.printed().find("\nZelvio using the Sequential Quadratic Programming (SQP) algorithm.\n"),
              std::string::npos)
        << s.printed();
    EXPECT_EQ(countOccurrences(s.printed(), "not available in this build"), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(a.x[j], s.ctx->app_x[j]);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.lambda[k], s.ctx->app_lambda[k]);
    EXPECT_EQ(a.obj, s.ctx->app_obj);
}

/* An interior-point run in a node child is followed by crossover, whose
 * penalty is raised to ten times the largest multiplier the run ends with,
 * never above 1e10; outside a node child a failed run is not. The run here
 * stops at its iteration limit. Each
 * case is run twice, without and with crossover, so that the penalty and
 * multipliers the interior point ends with are known. */
TEST(SolveSingle, CrossoverAfterInteriorPoint)
{
    struct Row {
        const char *name;
        bool nodeChild;
        double initpenalty;
    } rows[] = {
        {"small initial penalty", true, 1e-3},
        {"large initial penalty", true, 1e9},
        {"initial penalty beyond the cap", true, 1e12},
        {"not a node child: the failed run ends the solve", false, 10},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        double endPenalty = 0.0, largest = 0.0;
        int endCode = 0;
        for (int crossit : {0, 1}) {
            PreparedSolve s;
            s.ctx->algorithm = 1;
            s.ctx->hessopt = 2; /* the fixture has no Hessian routine */
            s.ctx->hessoptInUse = 2;
            s.ctx->maxit = 2;
            s.ctx->bar_maxcrossit = crossit;
            s.ctx->initpenalty = row.initpenalty;
            s.ctx->isMipNodeSolve = row.nodeChild ? 1 : 0;
            s.prepare();
            CallerArrays a;
            EXPECT_EQ(s.solve(a.x, a.lambda, &a.obj), 0);
            const std::string &text = s.printed();
            if (crossit == 0) {
                endPenalty = s.ctx->stepRadius;
                endCode = s.ctx->returnCode;
                for (int k = 0; k < s.ctx->pre_n + s.ctx->pre_m; ++k)
                    largest = std::max(largest, std::fabs(s.ctx->pre_lambda[k]));
                EXPECT_TRUE(endCode == -400 || endCode == -410) << endCode;
                EXPECT_GT(largest, 0.0);
                EXPECT_EQ(text.find("Starting crossover mode"), std::string::npos);
            } else if (row.nodeChild) {
                /* Crossover runs from the point two interior-point
                 * iterations reach and cannot improve it: the interior
                 * point's code stays, and so does the penalty it started
                 * with. */
                EXPECT_EQ(s.ctx->returnCode, endCode);
                EXPECT_EQ(s.ctx->crossoverActive, 1);
                EXPECT_EQ(s.ctx->preCrossoverCode, endCode);
                EXPECT_EQ(s.ctx->algorithmInUse, 3);
                EXPECT_EQ(s.ctx->stepRadius, std::min(std::max(endPenalty, 10.0 * largest), 1e10));
                EXPECT_NE(text.find("Starting crossover mode...\n"), std::string::npos) << text;
                EXPECT_EQ(text.find("not available in this build"), std::string::npos) << text;
            } else {
                EXPECT_EQ(s.ctx->returnCode, endCode);
                EXPECT_EQ(s.ctx->crossoverActive, 0);
                EXPECT_EQ(s.ctx->stepRadius, endPenalty);
                EXPECT_EQ(text.find("Starting crossover mode"), std::string::npos);
            }
        }
    }
}

/* At debug level 2 the loop traces the algorithm it starts (the solve is in
 * state 4 from the start-point evaluation on), and copying the results to
 * the caller's own arrays does not trip the corruption watch. */
TEST(SolveSingle, DebugTraceOfTheAlgorithmLoop)
{
    PreparedSolve s;
    s.ctx->debug = 2;
    s.prepare();
    CallerArrays a;
    EXPECT_EQ(s.solve(a.x, a.lambda, &a.obj), 0);
    EXPECT_NE(s.printed().find("--- Debug: start barrier alg (status=4)\n"), std::string::npos);
    EXPECT_EQ(s.printed().find("corrupted"), std::string::npos);
}

/* Through the public entry: a quasi-Newton solve of HS71 runs the
 * algorithm the user chose to the optimum (the sanitizer build also checks
 * that the quasi-Newton storage goes with the instance). */
TEST(SolveSingle, ThroughZlvSolve)
{
    hs71::Legacy l;
    l.ctx->hessopt = 2;
    l.ctx->hessoptInUse = 2;
    l.ctx->algorithm = 4;
    CallerArrays a;
    const int rc = ZLV_solve(l.ctx, a.x, a.lambda, 0, &a.obj, nullptr, nullptr, nullptr, nullptr, nullptr, &l.knobs);
    EXPECT_EQ(l.ctx->keepPrevDerivs, 1);
    EXPECT_NE(l.out.text.find("\nZelvio using the Sequential Quadratic Programming (SQP) algorithm.\n"),
              std::string::npos)
        << l.out.text;
    /* HS71's published optimum 17.0140173. */
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(a.obj, 17.0140173, 1e-6);
    for (int j = 0; j < 4; ++j) {
        EXPECT_GE(a.x[j], 1.0);
        EXPECT_LE(a.x[j], 5.0);
    }
}
