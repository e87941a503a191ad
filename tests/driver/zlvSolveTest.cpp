/*
 * zlvSolveTest.cpp -- ZLV_solve on legacy instances: the ends that need no
 * algorithm, the refusals, the tuner, multi-algorithm and multistart runs on
 * a legacy instance, the Gauss-Newton structure of least-squares models and the mixed-integer entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "driverTestSupport.h"
#include "eval/zlvEvalDispatch.h"

using namespace drivertest;

namespace {

/* One legacy solve that ends before any algorithm runs: it differs from the
 * others only by its start point, objective goal, options and expectations. */
struct EarlyEndCase {
    const char *name;
    std::vector<double> start;
    // 0 minimizes and 1 maximizes. The goal also turns the fstopval test round: a minimizing solve
    // stops at an objective <= fstopval, a maximizing one at >= fstopval.
    int objGoal;
    // Goes to the LegacyHs71 constructor, unlike setup, which gets the finished instance. The row
    // with gradopt 2 needs it, because that option is set on the bare context.
    std::function<void(ZLV_context *)> beforeLoad;
    std::function<void(LegacyHs71 &)> setup;
    int expected;
    std::vector<std::string> lines; /* after the deprecation warning, in order */
    // True for the ends that refuse the model itself (-513, -514, -515). Such an instance rejects
    // ZLV_restart as well as ZLV_solve, whereas the limit, fstopval and derivative-check ends
    // leave it restartable.
    bool dead;
    // Extra checks on the instance after its first solve. The default is an empty function, so a
    // row may leave the field out; the test calls it only when it is set.
    std::function<void(LegacyHs71 &)> after = {};
};

// Part of the line a solve prints when it starts an algorithm. DefaultOptionsReachTheSingleSolve
// requires that line, and the early ends require its absence.
const std::string kNotAnAlgorithm = "Zelvio using the";

// Builds the table at run time, since the rows hold vectors and std::function objects. Each row
// pairs a setup with the exact code and the output lines it must give.
std::vector<EarlyEndCase> earlyEndCases()
{
    const std::string checkFinished = "EXIT: Derivative check finished.\n";
    return {
        {"derivative check then stop", kInfeasibleStart, 0, {},
         [](LegacyHs71 &s) {
             // The gradient is right here, so only derivcheck_terminate 2 ends the solve, with
             // -524. The row with the wrong gradient leaves that option alone and still stops,
             // with -523.
             s.setInt("derivcheck", 1);
             s.setInt("derivcheck_terminate", 2);
         },
         -524, {"Zelvio Derivative Check Information\n", checkFinished}, false},
        {"derivative check skipped without a gradient routine, then stop", kInfeasibleStart, 0,
         [](ZLV_context *ctx) { EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "gradopt", 2), 0); },
         [](LegacyHs71 &s) {
             // Taking the routine away leaves the checker nothing to compare. It warns and skips
             // the check, but derivcheck_terminate 2 still ends the solve with -524, as after a
             // check that ran.
             EXPECT_EQ(ZLV_set_grad_callback(s.ctx, nullptr), 0);
             s.setInt("derivcheck", 1);
             s.setInt("derivcheck_terminate", 2);
         },
         -524,
         {"WARNING: Zelvio derivative checker enabled, but no callback routine\n",
          "         was provided for gradient (first derivative) evaluations.\n",
          "         Skipping the derivative check.\n", checkFinished},
         false},
        {"derivative check finds a wrong gradient", kInfeasibleStart, 0, {},
         [](LegacyHs71 &s) {
             s.run.wrongGradient = true;
             s.setInt("derivcheck", 1);
         },
         -523, {"Zelvio Derivative Check Information\n", "EXIT: Derivative check failed.\n"}, false},
        {"fstopval met at a feasible start (minimize)", kFeasibleStart, 0, {},
         [](LegacyHs71 &s) { s.setDouble("fstopval", 50.0); }, 0,
         {"EXIT: Satisfactory solution found.\n",
          "      The solution estimate is feasible with objective <= 5.000000e+01\n"},
         false},
        {"fstopval met at a feasible start (maximize)", kFeasibleStart, 1, {},
         [](LegacyHs71 &s) { s.setDouble("fstopval", 40.0); }, 0,
         {"EXIT: Satisfactory solution found.\n",
          "      The solution estimate is feasible with objective >= 4.000000e+01\n"},
         false},
        {"feastol=0 warns and keeps the zero tolerance", kFeasibleStart, 0, {},
         [](LegacyHs71 &s) {
             s.setDouble("feastol", 0.0);
             // Ends the solve at the start point, so the row sees the feastol warning without an
             // algorithm having to work to a zero tolerance.
             s.setDouble("fstopval", 50.0);
         },
         0,
         {"WARNING: Zelvio termination test changed in version 9.0.\n",
          "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n",
          "EXIT: Satisfactory solution found.\n"},
         false,
         [](LegacyHs71 &s) {
             // Both the option and the tolerance in force must be exactly zero: the warning may
             // not come with a small positive replacement.
             EXPECT_EQ(s.ctx->feastol, 0.0);
             EXPECT_EQ(s.ctx->feasTolInUse, 0.0);
         }},
        {"maxfevals 1 at a feasible start", kFeasibleStart, 0, {}, [](LegacyHs71 &s) { s.setInt("maxfevals", 1); },
         -402, {"EXIT: Function evaluation limit reached. Current point is feasible.\n"}, false},
        {"maxfevals 1 at an infeasible start", kInfeasibleStart, 0, {}, [](LegacyHs71 &s) { s.setInt("maxfevals", 1); },
         -412, {"EXIT: Function evaluation limit reached. Current point is infeasible.\n"}, false},
        {"variable lower bound equal to bndrange", kInfeasibleStart, 0, {},
         [](LegacyHs71 &s) { s.setDouble("bndrange", 1.0); }, -514,
         {"ERROR: Infeasible problem specification.\n",
          "       Lower bound on variable x[0]=1.000000e+00, which is >= bndrange.\n"},
         true},
        {"named variable with its upper bound at -bndrange", kInfeasibleStart, 0, {},
         [](LegacyHs71 &s) {
             // The names are writable arrays because the parameters are char **, to which string
             // literals do not convert. They go out of scope when this lambda returns, before the
             // solve prints "b", so the row relies on the instance holding its own copies.
             char n0[] = "a", n1[] = "b", n2[] = "c", n3[] = "d", c0[] = "prod", c1[] = "sumsq";
             char *vars[] = {n0, n1, n2, n3}, *cons[] = {c0, c1};
             EXPECT_EQ(ZLV_set_names(s.ctx, nullptr, vars, cons), 0);
             /* The bound arrays are the instance's own; the entry test reads them. */
             s.ctx->app_xLoBnds[1] = -40.0;
             s.ctx->app_xUpBnds[1] = -30.0;
             // Tests the equality case: the upper bound -30 is <= -bndrange = -30. The lower bound
             // was moved to -40 along with it, so the interval stays in order and the upper bound
             // is what gets reported.
             s.setDouble("bndrange", 30.0);
         },
         -514,
         {"ERROR: Infeasible problem specification.\n",
          "       Upper bound on variable b=-3.000000e+01, which is <= -bndrange.\n"},
         true},
        {"constraint lower bound beyond bndrange", kInfeasibleStart, 0, {},
         [](LegacyHs71 &s) { s.setDouble("bndrange", 20.0); }, -513,
         {"ERROR: Infeasible problem specification.\n",
          "       Lower bound on constraint c[0]=2.500000e+01, which is >= bndrange.\n"},
         true},
        {"no evaluation routines (reverse communication)", kInfeasibleStart, 0, {},
         [](LegacyHs71 &s) {
             // With all three routines gone the model can be evaluated only by the caller, which
             // is reverse communication. The row that drops the gradient alone is not refused this
             // way.
             EXPECT_EQ(ZLV_set_func_callback(s.ctx, nullptr), 0);
             EXPECT_EQ(ZLV_set_grad_callback(s.ctx, nullptr), 0);
             EXPECT_EQ(ZLV_set_hess_callback(s.ctx, nullptr), 0);
         },
         -515,
         {"ERROR: The reverse communication API for Zelvio has been deprecated.\n",
          "       Please provide all necessary callbacks for evaluations.\n\n"},
         true},
    };
}

} // namespace

// Runs every row on an instance of its own and compares the returned code, the stored state, the
// mutex and the order of the printed lines, then checks that a second solve is refused.
TEST(ZlvSolve, EndsThatNeedNoAlgorithm)
{
    for (const EarlyEndCase &c : earlyEndCases()) {
        SCOPED_TRACE(c.name);
        LegacyHs71 s(c.start, c.objGoal, c.beforeLoad);
        c.setup(s);
        // Drops whatever loading and setup printed, so the searches below see only the output of
        // the solve.
        s.run.out.text.clear();
        EXPECT_EQ(s.solve(), c.expected);
        EXPECT_EQ(s.ctx->returnCode, c.expected);
        EXPECT_EQ(s.ctx->solveState, ZLV_STATE_FINISHED);
        EXPECT_EQ(s.ctx->solving, 0);
        EXPECT_EQ(s.ctx->dead, c.dead ? 1 : 0);
        // An early end leaves by another path than a full solve and must still release the mutex.
        EXPECT_TRUE(mutexIsFree(s.ctx));
        std::vector<std::string> lines = deprecationWarning();
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        expectInOrder(s.text(), lines);
        EXPECT_EQ(s.text().find(kNotAnAlgorithm), std::string::npos);
        // Has to come before the second solve, so that it sees the state the first one left.
        if (c.after) c.after(s);
        /* A finished solve accepts no other without ZLV_restart; a dead
         * instance accepts none at all. */
        EXPECT_EQ(s.solve(), ZLV_RC_BAD_CALL);
        if (c.dead) {
            EXPECT_EQ(ZLV_restart(s.ctx, nullptr, nullptr), ZLV_RC_BAD_CALL);
        }
    }
}

/* The parallel runs solve legacy children through the forwarders; each
 * reaches the published optimum of HS71, f* = 17.0140173 (Hock and
 * Schittkowski, 1981), and prints its own table. */
struct ParallelRunCase {
    const char *name;
    std::function<void(LegacyHs71 &)> setup;
    std::vector<std::string> lines;
    std::function<void(LegacyHs71 &)> after;
};

// Starts each kind of run from the same infeasible point and asks for the same optimum. The rows
// differ in the options that choose the run and in the table it prints.
TEST(ZlvSolve, ParallelRunsOnLegacyInstance)
{
    const std::vector<ParallelRunCase> cases = {
        {"option tuner", [](LegacyHs71 &s) { s.setInt("tuner", 1); },
         {"Zelvio Tuner using default tuning options.\n", "Zelvio Tuner will explore up to 48 option combinations.\n",
          "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time\n",
          "The fastest locally optimal solution was found by Solve "},
         {}},
        {"multi-algorithm run with multistart",
         [](LegacyHs71 &s) {
             // The two options conflict on purpose. The multi-algorithm run wins, and the solve
             // itself sets ms_enable back to 0, which the row's last function checks.
             s.setInt("algorithm", 5);
             s.setInt("ms_enable", 1);
         },
         {"WARNING: Option mutistart not valid when algorithm=5 (multi algorithms).\n",
          "         Turning off multistart.\n",
          "   Alg      Status    Objective      FeasError   OptError   Real Time\n"},
         [](LegacyHs71 &s) {
             EXPECT_EQ(s.ctx->ms_enable, 0);
             EXPECT_EQ(s.ctx->algorithmInUse, 5);
         }},
        {"parallel multistart",
         [](LegacyHs71 &s) {
             s.setInt("ms_enable", 1);
             // This is the number of start points named in the expected line.
             s.setInt("ms_maxsolves", 6);
         },
         {"Multistart will generate 6 start points as follows:\n",
          " Solve #  ThreadID  Status     Objective     FeasError   OptError   Real Time \n"},
         {}},
    };
    for (const ParallelRunCase &c : cases) {
        SCOPED_TRACE(c.name);
        LegacyHs71 s(kInfeasibleStart);
        c.setup(s);
        s.run.out.text.clear();
        EXPECT_EQ(s.solve(), 0);
        EXPECT_EQ(s.ctx->returnCode, 0);
        EXPECT_EQ(s.ctx->solveState, ZLV_STATE_FINISHED);
        EXPECT_EQ(s.ctx->dead, 0);
        EXPECT_TRUE(mutexIsFree(s.ctx));
        // The runs may finish from different starts or algorithms, so objective and point are
        // compared within a tolerance. At the optimum of HS71 x[0] lies on its lower bound 1.
        EXPECT_NEAR(s.obj, 17.0140173, 1e-5);
        EXPECT_NEAR(s.x[0], 1.0, 1e-5);
        expectInOrder(s.text(), c.lines);
        if (c.after) c.after(s);
        /* The run's children print only into their own logs. */
        EXPECT_EQ(s.text().find("Zelvio using the"), std::string::npos);
    }
}

// Compares with exact equality, unlike the runs that iterate: no step is taken, so the point and
// its objective must come back bit for bit.
TEST(ZlvSolve, EarlyEndsGiveTheStartPointBack)
{
    LegacyHs71 s(kFeasibleStart);
    s.setDouble("fstopval", 50.0);
    EXPECT_EQ(s.solve(), 0);
    EXPECT_EQ(s.obj, kFeasibleStartObjective);
    EXPECT_EQ(s.x, kFeasibleStart);
    EXPECT_EQ(s.ctx->satisfactorySolution, 1);
    // One evaluation at the start is enough to see that fstopval is met.
    EXPECT_EQ(s.ctx->numFCevals, 1);
    int status = 1;
    // lambda has room for 4 variables and 2 constraints. status starts at 1, so the 0 expected
    // below must have been written by the call.
    double obj = 0.0, x[4], lambda[6];
    EXPECT_EQ(ZLV_get_solution(s.ctx, &status, &obj, x, lambda), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(obj, kFeasibleStartObjective);
}

TEST(ZlvSolve, DefaultOptionsReachTheSingleSolve)
{
    /* The single solve announces the algorithm, runs it and the driver
     * reports its end; the instance stays usable for a restart. */
    LegacyHs71 s;
    const int rc = s.solve();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(s.ctx->solveState, ZLV_STATE_FINISHED);
    EXPECT_EQ(s.ctx->dead, 0);
    EXPECT_EQ(s.ctx->solving, 0);
    expectInOrder(s.text(), {deprecationWarning()[0], "\nZelvio using the ", "EXIT: Locally optimal solution found.\n"});
    // Passing no start point makes the next solve compute one, hence the first line expected from
    // it. Where that solve ends is left open: only the returned and stored codes must agree, and
    // some EXIT line must appear.
    EXPECT_EQ(ZLV_restart(s.ctx, nullptr, nullptr), 0);
    s.run.out.text.clear();
    EXPECT_EQ(s.solve(), s.ctx->returnCode);
    expectInOrder(s.text(), {"No start point provided -- Zelvio computing one.\n", "\nZelvio using the ", "EXIT: "});
}

TEST(ZlvSolve, EntryRefusals)
{
    // Without a context there is no output callback to print through, so these two messages go to
    // stderr. They are read once, after both calls, which also fixes their order.
    testing::internal::CaptureStderr();
    double x[4], lambda[6], obj = 0.0;
    EXPECT_EQ(ZLV_solve(nullptr, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(ZLV_restart(nullptr, nullptr, nullptr), ZLV_RC_BAD_CONTEXT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: ZLV_solve() passed NULL for zelvio context pointer.\n"
              "Fatal: ZLV_restart() passed NULL for zelvio context pointer.\n");

    /* Nothing loaded: refused, and only the stored code changes. */
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    EXPECT_EQ(ZLV_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZLV_RC_BAD_CALL);
    EXPECT_EQ(ctx->returnCode, ZLV_RC_BAD_CALL);
    // The refusal is not a finished solve: the state stays idle and the instance alive, and
    // nothing reaches the output callback.
    EXPECT_EQ(ctx->solveState, ZLV_STATE_IDLE);
    EXPECT_EQ(ctx->dead, 0);
    EXPECT_EQ(ZLV_restart(ctx, nullptr, nullptr), ZLV_RC_BAD_CALL);
    EXPECT_EQ(out.text, "");
    ZLV_free(&ctx);
}

TEST(ZlvSolve, CallsFromARoutineOfTheRunningSolveAreRefused)
{
    /* The solve holds the instance mutex while the routine runs; the calls
     * must come back at once and leave the running solve alone. */
    LegacyHs71 s(kFeasibleStart);
    s.setDouble("fstopval", 50.0);
    // Makes the evaluation routine call ZLV_solve and ZLV_restart on its own instance and keep
    // their codes in reentrySolve and reentryRestart.
    s.run.reenter = true;
    EXPECT_EQ(s.solve(), 0);
    EXPECT_EQ(s.run.reentrySolve, ZLV_RC_BAD_CALL);
    EXPECT_EQ(s.run.reentryRestart, ZLV_RC_BAD_CALL);
    expectInOrder(s.text(), {"ERROR: Cannot call ZLV_solve while solving.\n",
                             "ERROR: Cannot call ZLV_restart while solving.\n",
                             "EXIT: Satisfactory solution found.\n"});
    // The refused inner calls must not leave their ZLV_RC_BAD_CALL here, although a refusal on an
    // idle instance does store it.
    EXPECT_EQ(s.ctx->returnCode, 0);
    EXPECT_EQ(s.ctx->dead, 0);
    EXPECT_TRUE(mutexIsFree(s.ctx));
}

TEST(ZlvSolve, OutOfMemoryReturnsWithTheMutexFreeAndTheSolveOver)
{
    /* Fail each allocation of the solve in turn until one solve succeeds. */
    bool succeeded = false;
    int failedSolves = 0;
    // A larger k lets the solve get further before an allocation fails. The cap of 400 ends the
    // loop if no solve ever succeeds, and the check on succeeded then fails.
    for (int64_t k = 0; k < 400 && !succeeded; ++k) {
        SCOPED_TRACE(k);
        LegacyHs71 s(kFeasibleStart);
        s.setDouble("fstopval", 50.0);
        // Marks the output as unwritten. The comparison with app_obj below then shows that a
        // failed solve still hands the objective back.
        s.obj = -1.0;
        // Armed only after the instance is built and its option set, so that the failure falls
        // inside the solve.
        zlvTestFailAllocationAfter(k);
        const int rc = s.solve();
        // Disarmed before anything else runs, since the checks and the restart below may allocate
        // too.
        zlvTestFailAllocationAfter(-1);
        if (rc == 0) {
            succeeded = true;
            break;
        }
        ++failedSolves;
        EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
        EXPECT_EQ(s.ctx->returnCode, ZLV_RC_OUT_OF_MEMORY);
        EXPECT_EQ(s.ctx->solving, 0);
        EXPECT_EQ(s.ctx->dead, 0);
        EXPECT_EQ(s.obj, s.ctx->app_obj);
        EXPECT_TRUE(mutexIsFree(s.ctx));
        /* Memory back: the instance solves again after a restart. */
        EXPECT_EQ(ZLV_restart(s.ctx, nullptr, nullptr), 0);
        // The restart gave no start point, so the solve begins at a computed one instead of
        // kFeasibleStart. That point is infeasible, which is why the code is -412 and not -402.
        s.setInt("maxfevals", 1);
        EXPECT_EQ(s.solve(), -412);
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failedSolves, 3); /* the solve allocates: the hook was reached */
}

TEST(ZlvSolve, MixedIntegerEntry)
{
    /* A model without integer variables is an ordinary continuous solve. */
    LegacyHs71 s(kFeasibleStart);
    s.setDouble("fstopval", 50.0);
    // Sets the flag by hand on a model that has no integer variables. ZLV_mip_solve must clear it
    // and solve the model as a continuous one, giving the same early end as ZLV_solve.
    s.ctx->isMip = 1;
    EXPECT_EQ(ZLV_mip_solve(s.ctx, s.x.data(), s.lambda.data(), 0, &s.obj, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &s.run),
              0);
    EXPECT_EQ(s.ctx->isMip, 0);
    EXPECT_EQ(s.obj, kFeasibleStartObjective);

    /* A model with integer variables goes to the mixed-integer methods:
     * tests/minlp and tests/treesearch solve older-API models there. */
    EXPECT_EQ(ZLV_mip_solve(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
              ZLV_RC_BAD_CONTEXT);
}

namespace {

/* Least squares: r0 = x0 - 1, r1 = x0 x1, r2 = x2 - 2. J has the entries
 * (0, x0), (1, x0), (1, x1), (2, x2), so J^T J has the upper-triangle
 * pattern (0,0) (0,1) (1,1) (2,2). */
int residuals(int, int, int, const double *x, double *r, double *, void *)
{
    r[0] = x[0] - 1.0;
    r[1] = x[0] * x[1];
    r[2] = x[2] - 2.0;
    return 0;
}
int residualJacobian(int, int, int, const double *x, double *, double *jac, void *)
{
    // The entries follow the order of the index arrays in LeastSquares: jac[k] is the derivative
    // of residual rsds[k] by variable vars[k]. Entry 1 is thus d r1 / d x0 = x1 and entry 2 is d
    // r1 / d x1 = x0.
    jac[0] = 1.0;
    jac[1] = x[1];
    jac[2] = x[0];
    jac[3] = 1.0;
    return 0;
}

// A bounded least-squares instance with 3 variables and 3 residuals, loaded through the ZLV_lsq
// calls and freed at the end of the scope. It has no constraints, so lambda holds one multiplier
// per variable.
struct LeastSquares {
    CapturedOutput out;
    ZLV_context *ctx;
    double x[3] = {0, 0, 0}, lambda[3] = {0, 0, 0}, obj = 0.0;
    LeastSquares()
    {
        ctx = newCapturingContext(&out);
        // The start (3, 2, 1) lies inside the bounds, so it is feasible and a solve stopped after
        // one evaluation ends with -402.
        double lo[3] = {-10, -10, -10}, up[3] = {10, 10, 10}, x0[3] = {3, 2, 1};
        int vars[4] = {0, 0, 1, 2}, rsds[4] = {0, 1, 1, 2};
        EXPECT_EQ(ZLV_lsq_init_problem(ctx, 3, lo, up, 3, nullptr, 4, vars, rsds, x0, nullptr), 0);
        EXPECT_EQ(ZLV_lsq_set_res_callback(ctx, residuals), 0);
        EXPECT_EQ(ZLV_lsq_set_jac_callback(ctx, residualJacobian), 0);
    }
    ~LeastSquares() { ZLV_free(&ctx); }
    int solve() { return ZLV_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &out); }
};

} // namespace

TEST(ZlvSolve, LeastSquaresGetTheGaussNewtonStructure)
{
    LeastSquares ls;
    // Loading the residuals selects this Hessian option; the test has set none.
    EXPECT_EQ(ls.ctx->hessoptInUse, 7);
    EXPECT_EQ(ZLV_set_int_param_by_name(ls.ctx, "maxfevals", 1), 0);
    EXPECT_EQ(ls.solve(), -402);
    /* The objective is half the sum of squared residuals at (3, 2, 1). */
    EXPECT_EQ(ls.obj, 0.5 * (4.0 + 36.0 + 1.0));
    // An assertion, because the copies below read 4 entries from each array. Only r1 couples two
    // variables, so the pattern is the three diagonal entries and (0,1).
    ASSERT_EQ(ls.ctx->app_nnzH, 4);
    const std::vector<int> rows(ls.ctx->app_hessIndexRows, ls.ctx->app_hessIndexRows + 4);
    const std::vector<int> cols(ls.ctx->app_hessIndexCols, ls.ctx->app_hessIndexCols + 4);
    EXPECT_EQ(rows, (std::vector<int>{0, 0, 1, 2}));
    EXPECT_EQ(cols, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(ls.ctx->gnByProducts, 0);

    /* The evaluation forms J^T J on that pattern: at (3, 2, 1) J has the
     * rows (1, 0, 0), (2, 3, 0), (0, 0, 1). */
    const double xs[3] = {3, 2, 1};
    // Fills the instance's Jacobian by hand, because callbackForH builds the product from the
    // stored rsdJac: here the values 1, 2, 3, 1.
    residualJacobian(3, 3, 4, xs, nullptr, ls.ctx->rsdJac, nullptr);
    double lambda[3] = {0, 0, 0}, obj = 0.0;
    ASSERT_EQ(callbackForH(ls.ctx, 3, xs, lambda, &obj, nullptr, nullptr, nullptr, ls.ctx->app_hess, nullptr,
                           nullptr),
              1);
    const std::vector<double> h(ls.ctx->app_hess, ls.ctx->app_hess + 4);
    // (0,0) sums over two rows, 1*1 + 2*2 = 5; (0,1) is 2*3 = 6, (1,1) is 3*3 = 9 and (2,2) is 1.
    EXPECT_EQ(h, (std::vector<double>{1.0 + 4.0, 6.0, 9.0, 1.0}));

    /* With the CG or active-set algorithm the product is never formed. */
    EXPECT_EQ(ZLV_restart(ls.ctx, nullptr, nullptr), 0);
    EXPECT_EQ(ZLV_set_int_param_by_name(ls.ctx, "algorithm", 2), 0);
    // maxfevals is still 1 after the restart. With bounds as the only restrictions, the point
    // reached is feasible again, though no start was given.
    EXPECT_EQ(ls.solve(), -402);
    EXPECT_EQ(ls.ctx->gnByProducts, 1);
}

TEST(ZlvSolve, LeastSquaresDerivativeCheckUsesTheResidualPair)
{
    LeastSquares ls;
    EXPECT_EQ(ZLV_set_int_param_by_name(ls.ctx, "derivcheck", 1), 0);
    EXPECT_EQ(ZLV_set_int_param_by_name(ls.ctx, "derivcheck_terminate", 2), 0);
    EXPECT_EQ(ls.solve(), -524);
    expectInOrder(ls.out.text, {"Zelvio Derivative Check Information\n", "EXIT: Derivative check finished.\n"});
    // The model has no gradient routine, only residuals and their Jacobian. The checker must take
    // that pair as its routines instead of skipping, as it does for the HS71 row without a
    // gradient.
    EXPECT_EQ(ls.out.text.find("Skipping the derivative check"), std::string::npos);
}
