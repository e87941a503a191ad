/*
 * zvSolveTest.cpp -- ZV_solve: validation, preparation and hand-over.
 *
 * No algorithm is needed to reach the end of a solve: an objective value
 * at the start point that already meets fstopval (with |fstopval| below
 * objrange and a feasible start) ends the solve with 0 before any
 * algorithm runs. The probe callback records what the instance looked
 * like while the solve was running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvCallbacks.h"
#include "api/zvModel.h"
#include "context/zlvContext.h"
#include "testSupport.h"

namespace {

// Holds one solver instance for the length of a test and collects its printed text in out. The
// instance keeps the address of out, so the object must stay where it was built, and a copy would
// end with both destructors freeing the same ctx.
struct SolveInstance {
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    SolveInstance()
    {
        // EXPECT is used here and in the destructor because the ASSERT macros return from the
        // enclosing function, which does not compile in a constructor or destructor.
        EXPECT_EQ(ZV_new(&ctx), 0);
        ctx->putsCallback = &CapturedOutput::callback;
        ctx->putsUserData = &out;
    }
    ~SolveInstance()
    {
        if (ctx == nullptr) return;
        // The "called while solving" row sets this flag by hand and no solve resets it, so it is
        // cleared here to release the instance as an idle one.
        ctx->solving = 0;
        EXPECT_EQ(ZV_free(&ctx), 0);
    }
    void vars(int n)
    {
        // The vector gets at least one element so that data() is a real pointer even for n = 0,
        // the count the "zero variables" row needs. ZV_add_vars still receives the unmodified n.
        std::vector<int> idx(static_cast<size_t>(n > 0 ? n : 1));
        // A failed ASSERT leaves this helper, not the test that called it. The test then carries
        // on with an incomplete model, so the first failure reported is the one to look at.
        ASSERT_EQ(ZV_add_vars(ctx, n, idx.data()), 0);
    }
    void cons(int m)
    {
        std::vector<int> idx(static_cast<size_t>(m > 0 ? m : 1));
        ASSERT_EQ(ZV_add_cons(ctx, m, idx.data()), 0);
    }
    /* Ends the next solve at the start point (objective <= value there). */
    void stopAtStart(double value = 1.0) { ASSERT_EQ(ZV_set_double_param_by_name(ctx, "fstopval", value), 0); }
    void intOption(const char *name, int value) { ASSERT_EQ(ZV_set_int_param_by_name(ctx, name, value), 0); }
    // Without a newline, find returns npos and substr yields the whole text. Silent calls
    // therefore give "", which the dead-instance row expects.
    std::string firstLine() const { return out.text.substr(0, out.text.find('\n')); }
    // The added newline requires the match to run to the end of a printed line, but its beginning
    // is not anchored. Text with embedded newlines works too, so consecutive lines can be checked
    // in one call.
    bool printed(const std::string &line) const { return out.text.find(line + "\n") != std::string::npos; }
};

/* What the objective routine saw during the solve. */
struct Probe {
    // Counts calls of every request type, not just function evaluations, so tests should ask for
    // at least one call rather than an exact number.
    int calls = 0;
    int hessoptInUse = -1;
    // NAN compares unequal to everything, itself included, so an EXPECT_EQ on a scaling fails if
    // the solve did not record one.
    double scaleFactor = NAN;
    double scaleCenter = NAN;
};

// Each call overwrites the recorded values, so a Probe shows the state at the latest call. The
// fields are read here because some of them, such as the scalings, hold different values once the
// solve has returned. The routine needs user to point at a Probe; the refusal rows register it
// without one because their solves end before any evaluation.
int probeObjective(ZLV_context *ctx, ZV_callback_record *, const ZV_eval_inputs *request, ZV_eval_outputs *result,
                   void *user)
{
    Probe *probe = static_cast<Probe *>(user);
    probe->calls++;
    probe->hessoptInUse = ctx->hessoptInUse;
    // The scaling arrays are looked at only when present, and variable 0 stands for all of them.
    if (ctx->xScaleFactors != nullptr) probe->scaleFactor = ctx->xScaleFactors[0];
    if (ctx->xScaleCenters != nullptr) probe->scaleCenter = ctx->xScaleCenters[0];
    // An objective of 0 meets the default stopAtStart value of 1, which is what ends these solves
    // at the start point. Requests of other types return success without writing a result.
    if (request->type == ZV_EVALFC && result->obj != nullptr) *result->obj = 0.0;
    return 0;
}

/* An objective callback without derivative routines. */
ZV_callback_record *addProbe(ZLV_context *ctx, Probe *probe)
{
    // Index -1 attaches the callback to the objective; a constraint is given by its own index, as
    // in the L2 norm row that uses 0. The solver keeps the probe's address, so the Probe must
    // outlive the solves that use it.
    ZV_callback_record *cb = nullptr;
    EXPECT_EQ(ZV_add_eval_callback_one(ctx, -1, probeObjective, &cb), 0);
    EXPECT_EQ(ZV_set_cb_user_params(ctx, cb, probe), 0);
    return cb;
}

/* ---- Refusals ------------------------------------------------------------------------ */

/* Every refusal before the hand-over: code, first line printed, the dead
 * flag and the solve state it leaves. */
TEST(ZvSolve, ValidationRefusals)
{
    struct Row {
        const char *what;
        // A std::function rather than a plain function pointer, because some of the rows capture
        // local variables.
        std::function<void(SolveInstance &)> build;
        int code;
        std::string firstLine;
        bool dead;
        int solveState;
    };
    // The L2 norm rows capture these two by reference and run later, inside the loop, so they must
    // live as long as rows does.
    const int zero = 0;
    const double one = 1.0;
    const std::vector<Row> rows = {
        {"dead instance", [](SolveInstance &s) { s.vars(1); s.ctx->dead = 1; }, -515, "", true, 0},
        {"called while solving", [](SolveInstance &s) { s.vars(1); s.ctx->solving = 1; }, -515,
         "ERROR: Cannot call ZV_solve while solving.", false, 0},
        {"no variables added", [](SolveInstance &) {}, -515, "ERROR: ZV_add_var*() must be called before ZV_solve().",
         true, 5},
        {"zero variables", [](SolveInstance &s) { s.vars(0); }, -515,
         "ERROR: Specify at least 1 variable before calling ZV_solve.", true, 5},
        {"L2 norm with quadratic structure",
         [&](SolveInstance &s) {
             // Only an upper bound is set, so c[0] is one-sided and the two-sided refusal cannot
             // apply. What remains is the clash between the norm and the product of variables 0
             // and 1 in the same constraint.
             s.vars(2);
             s.cons(1);
             ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 0, 1.0), 0);
             ASSERT_EQ(ZV_add_con_L2norm(s.ctx, 0, 1, 1, &zero, &zero, &one, nullptr), 0);
             ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 0, 1, 1.0), 0);
         },
         -507, "ERROR: Constraint c[0] has L2 norm structure, but also has", true, 5},
        {"L2 norm in a callback, named",
         [&](SolveInstance &s) {
             s.vars(2);
             s.cons(1);
             ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 0, 1.0), 0);
             // Once a constraint has a name, the message prints it in place of the c[0] form that
             // the previous row expects.
             ASSERT_EQ(ZV_set_con_name(s.ctx, 0, "cone"), 0);
             ASSERT_EQ(ZV_add_con_L2norm(s.ctx, 0, 1, 1, &zero, &zero, &one, nullptr), 0);
             ZV_callback_record *cb = nullptr;
             ASSERT_EQ(ZV_add_eval_callback_one(s.ctx, 0, probeObjective, &cb), 0);
         },
         -507, "ERROR: Constraint cone has L2 norm structure, but also has", true, 5},
        {"L2 norm on a two-sided constraint",
         [&](SolveInstance &s) {
             s.vars(2);
             s.cons(1);
             ASSERT_EQ(ZV_set_con_lobnd(s.ctx, 0, -1.0), 0);
             ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 0, 1.0), 0);
             ASSERT_EQ(ZV_add_con_L2norm(s.ctx, 0, 1, 1, &zero, &zero, &one, nullptr), 0);
         },
         -507, "ERROR: Currently L2 norm structure may only be added to one-sided", true, 5},
        {"residuals with constraints",
         [](SolveInstance &s) {
             s.vars(1);
             s.cons(1);
             int r;
             ASSERT_EQ(ZV_add_rsd(s.ctx, &r), 0);
         },
         -507, "ERROR: Both residuals and constraints have been added to the model.", true, 5},
        {"residuals with an objective",
         [](SolveInstance &s) {
             s.vars(1);
             int r;
             ASSERT_EQ(ZV_add_rsd(s.ctx, &r), 0);
             ASSERT_EQ(ZV_add_obj_linear_term(s.ctx, 0, 1.0), 0);
         },
         -529, "ERROR: Both residuals and an objective function have been added to the model.", true, 5},
        {"infeasible constant constraint",
         [](SolveInstance &s) {
             s.vars(1);
             s.cons(1);
             // A constraint without terms has the value 0, and 0 >= 1 is false. Like the two
             // crossed-bound rows, this reports an infeasible problem and leaves the dead flag at
             // 0, whereas the misuse rows that record a code set it.
             ASSERT_EQ(ZV_set_con_lobnd(s.ctx, 0, 1.0), 0);
         },
         -204, "ERROR: Constraint c[0] is constant and", false, 5},
        {"gradopt 1 without gradCallback",
         [](SolveInstance &s) {
             s.vars(1);
             ZV_callback_record *cb = nullptr;
             ASSERT_EQ(ZV_add_eval_callback_one(s.ctx, -1, probeObjective, &cb), 0);
             // The probe supplies function values alone, so promising gradients through gradopt
             // contradicts what was registered. The next row does the same for residuals and their
             // Jacobian.
             ASSERT_EQ(ZV_set_cb_gradopt(s.ctx, cb, 1), 0);
         },
         -521, "ERROR: A callback was added with gradopt=1, but user routine gradCallback is undefined.", true, 5},
        {"gradopt 4 without rsdJacCallback",
         [](SolveInstance &s) {
             s.vars(1);
             int r;
             ASSERT_EQ(ZV_add_rsd(s.ctx, &r), 0);
             ZV_callback_record *cb = nullptr;
             ASSERT_EQ(ZV_add_lsq_eval_callback_one(s.ctx, 0, probeObjective, &cb), 0);
             ASSERT_EQ(ZV_set_cb_gradopt(s.ctx, cb, 4), 0);
         },
         -521, "ERROR: A callback was added with gradopt=4, but user routine rsdJacCallback is undefined.", true, 5},
        {"variable bounds crossed",
         [](SolveInstance &s) {
             s.vars(1);
             ASSERT_EQ(ZV_set_var_lobnd(s.ctx, 0, 2.0), 0);
             ASSERT_EQ(ZV_set_var_upbnd(s.ctx, 0, 1.0), 0);
         },
         -205, "ERROR: Infeasible variable bound specified.", false, 5},
        {"constraint bounds crossed",
         [](SolveInstance &s) {
             s.vars(1);
             s.cons(1);
             // The linear term keeps c[0] from being a constant constraint. That case returns -204
             // as well, so the first printed line is what tells the two refusals apart.
             ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
             ASSERT_EQ(ZV_set_con_lobnd(s.ctx, 0, 2.0), 0);
             ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 0, 1.0), 0);
         },
         -204, "ERROR: Infeasible constraint bound specified.", false, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a new instance because the dead flag and the solve state would otherwise
        // carry over into the next row.
        SolveInstance s;
        row.build(s);
        // Anything printed while the model was built is dropped, so firstLine() refers to ZV_solve
        // itself.
        s.out.text.clear();
        const int rc = ZV_solve(s.ctx);
        EXPECT_EQ(rc, row.code);
        EXPECT_EQ(s.firstLine(), row.firstLine);
        EXPECT_EQ(s.ctx->dead, row.dead ? 1 : 0);
        EXPECT_EQ(s.ctx->solveState, row.solveState);
        /* The dead instance and the call from a running solve leave the
         * stored code alone; every other refusal records its code. */
        const bool untouched = row.solveState == 0;
        // A solveState of 0 marks exactly the first two rows. They refuse before the solve starts,
        // so returnCode still has its initial 0 instead of -515.
        EXPECT_EQ(s.ctx->returnCode, untouched ? 0 : row.code);
        // -1 is the value modelState takes after a completed hand-over, as the later tests check.
        EXPECT_NE(s.ctx->modelState, -1) << "a refused model is not solved";
    }

    // With a null context there is no output callback to print through, so the message is looked
    // for on stderr and this case stays outside the table.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZV_solve(nullptr), -516);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Fatal: ZV_solve() passed NULL for zelvio context pointer.\n");
}

TEST(ZvSolve, ConstantConstraintMessages)
{
    SolveInstance s;
    s.vars(1);
    s.cons(2);
    /* c0 has infinite bounds and is ignored; c1 = 0 must be <= -1. */
    ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 1, -1.0), 0);
    EXPECT_EQ(ZV_solve(s.ctx), -204);
    // The whole text is compared, which also fixes the order: the warning for c[0] comes out
    // before the error for c[1] ends the solve.
    EXPECT_EQ(s.out.text, "WARNING: Constraint c[0] is constant or undefined and will be ignored.\n"
                          "ERROR: Constraint c[1] is constant and\n"
                          "       violates the constraint upper bound =    -1.00000000000000e+00\n");
    // Starts at a value the getter is not expected to return, so a call that writes nothing fails
    // the check below.
    int type = -9;
    EXPECT_EQ(ZV_get_con_type(s.ctx, 0, &type), 0);
    EXPECT_EQ(type, 1) << "an ignored constant constraint becomes linear";
}

/* ---- Reaching the driver --------------------------------------------------------------- */

/* Variables only: no constraints, objective or callbacks. The solve is
 * handed over; the Hessian mode becomes exact and the gradients count as
 * exact. */
TEST(ZvSolve, VariablesOnlyReachTheDriver)
{
    SolveInstance s;
    s.vars(2);
    // No stop value is set, so the result is left open. The test only requires that the returned
    // code and the stored one agree.
    const int rc = ZV_solve(s.ctx);
    EXPECT_EQ(rc, s.ctx->returnCode);
    EXPECT_EQ(s.ctx->solveState, 5);
    EXPECT_EQ(s.ctx->hessoptInUse, 1);
    EXPECT_EQ(s.ctx->model->hasExactGrads, 1);
    // 0 means no finite differences are in use; a callback without a gradient routine gives 1 in
    // the quasi-Newton test below.
    EXPECT_EQ(s.ctx->model->fdKinds, 0);
    EXPECT_EQ(s.ctx->modelState, -1);
    EXPECT_EQ(s.ctx->solvedN, 2);
    EXPECT_EQ(s.ctx->isMip, 0);
    EXPECT_EQ(s.out.text.find("is constant"), std::string::npos) << "nothing to check";
}

TEST(ZvSolve, BoundsBeyondBndrangeWarn)
{
    {
        SolveInstance s;
        s.vars(2);
        s.stopAtStart();
        // The other bounds of both variables are left infinite and are not counted, hence "1
        // finite variable bound" and the singular wording.
        ASSERT_EQ(ZV_set_var_lobnd(s.ctx, 0, -1e25), 0);
        EXPECT_EQ(ZV_solve(s.ctx), 0);
        EXPECT_NE(s.out.text.find("WARNING: 1 finite variable bound is >= bndrange in magnitude.\n"
                                  "         This bound will be treated as infinite in Zelvio.\n"
                                  "         To impose as a finite bound, increase bndrange user option.\n"),
                  std::string::npos);
        EXPECT_EQ(s.out.text.find("constraint bound"), std::string::npos);
        EXPECT_EQ(s.ctx->app_xLoBnds[0], -1e25) << "nothing is changed";
    }
    {
        SolveInstance s;
        s.vars(2);
        s.cons(1);
        s.stopAtStart();
        ASSERT_EQ(ZV_set_var_lobnd(s.ctx, 0, -1e25), 0);
        // The comparison is by magnitude and includes equality, so 1e20 counts along with -1e25.
        // The total of 2 switches the message to its plural form.
        ASSERT_EQ(ZV_set_var_upbnd(s.ctx, 1, 1e20), 0);
        ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
        // Constraint bounds are counted apart from variable bounds. Here -1e30 counts and 5.0 does
        // not, so the second warning says 1.
        ASSERT_EQ(ZV_set_con_lobnd(s.ctx, 0, -1e30), 0);
        ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 0, 5.0), 0);
        EXPECT_EQ(ZV_solve(s.ctx), 0);
        EXPECT_NE(s.out.text.find("WARNING: 2 finite variable bounds are >= bndrange in magnitude.\n"
                                  "         These bounds will be treated as infinite in Zelvio.\n"
                                  "         To impose as finite bounds, increase bndrange user option.\n"),
                  std::string::npos);
        EXPECT_NE(s.out.text.find("WARNING: 1 finite constraint bound is >= bndrange in magnitude.\n"
                                  "         This bound will be treated as infinite in Zelvio.\n"),
                  std::string::npos);
    }
}

/* hessopt 1 with a callback that has no Hessian routine: limited-memory
 * BFGS above 1000 variables, BFGS up to 1000. */
TEST(ZvSolve, ExactHessianFallsBackToQuasiNewton)
{
    struct Row {
        int n;
        int hessopt;
        int mode;
        const char *second; /* "" when the switch is silent */
    };
    // The first two rows sit on either side of the size limit: 1001 variables give mode 6 and 1000
    // give mode 2. The third picks mode 6 through the automatic setting, where nothing the user
    // asked for is overridden and no warning is due.
    const Row rows[] = {
        {1001, 1, 6, "         callbacks have been set.  Switching to hessopt=ZV_HESSOPT_LBFGS."},
        {1000, 1, 2, "         callbacks have been set.  Switching to hessopt=ZV_HESSOPT_BFGS."},
        {1001, 0, 6, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("n = " + std::to_string(row.n) + ", hessopt " + std::to_string(row.hessopt));
        SolveInstance s;
        s.vars(row.n);
        s.stopAtStart();
        s.intOption("hessopt", row.hessopt);
        Probe probe;
        addProbe(s.ctx, &probe);
        EXPECT_EQ(ZV_solve(s.ctx), 0);
        EXPECT_GE(probe.calls, 1);
        EXPECT_EQ(probe.hessoptInUse, row.mode);
        const std::string first = "WARNING: Hessian option is hessopt=ZV_HESSOPT_EXACT, but not all Hessian";
        if (row.second[0] != '\0') {
            EXPECT_TRUE(s.printed(first + "\n" + row.second));
        } else {
            EXPECT_FALSE(s.printed(first));
        }
        // The mode in use lives in hessoptInUse, apart from the option, so a later solve starts
        // again from what the user asked for.
        int hessopt = -1;
        EXPECT_EQ(ZV_get_int_param_by_name(s.ctx, "hessopt", &hessopt), 0);
        EXPECT_EQ(hessopt, row.hessopt) << "the option itself is not changed";
        EXPECT_EQ(s.ctx->model->fdKinds, 1) << "no gradient routine: forward differences";
        EXPECT_EQ(s.ctx->model->hasExactGrads, 0);
    }
}

TEST(ZvSolve, IllegalHessoptIsRepairedToAuto)
{
    SolveInstance s;
    s.vars(1);
    s.stopAtStart();
    s.intOption("hessopt", 7); /* Gauss-Newton without residuals */
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    // The two lines are matched as one string, so they must be printed directly after each other.
    EXPECT_TRUE(s.printed("WARNING:  Detected an illegal value for a user option.\n"
                          "          Changing 'hessopt' from 7 to auto."));
    EXPECT_EQ(s.ctx->hessoptInUse, 1) << "auto, and no callback: exact";
}

/* A least-squares model solves with the Gauss-Newton Hessian whatever the
 * automatic or exact choice said. */
TEST(ZvSolve, LeastSquaresUsesGaussNewton)
{
    for (const int hessopt : {0, 1}) {
        SCOPED_TRACE("hessopt " + std::to_string(hessopt));
        SolveInstance s;
        s.vars(1);
        int r;
        ASSERT_EQ(ZV_add_rsd(s.ctx, &r), 0);
        ASSERT_EQ(ZV_add_rsd_linear_term(s.ctx, 0, 0, 1.0), 0);
        s.stopAtStart();
        s.intOption("hessopt", hessopt);
        // The return code is not used; the test is about the fields the preparation leaves behind,
        // which do not depend on how the solve ends.
        ZV_solve(s.ctx);
        EXPECT_EQ(s.ctx->isLsq, 1);
        EXPECT_EQ(s.ctx->lsq_n, 1);
        EXPECT_EQ(s.ctx->objType, 0);
        EXPECT_EQ(s.ctx->hessoptInUse, 7);
    }
}

/* The per-solve arrays: bound classes and counts, and the variables each
 * finite-difference callback differentiates. */
TEST(ZvSolve, PerSolveArrays)
{
    SolveInstance s;
    s.vars(3);
    s.cons(2);
    s.stopAtStart(100.0);
    // c[0] is linear in variables 0 and 2 and gets both bounds; c[1] is quadratic in variable 1
    // and gets an upper bound only. The counts checked below follow from this: one two-sided
    // constraint with 2 Jacobian entries, and one linear constraint.
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 2, 1.0), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 1, 1, 1, 1.0), 0);
    ASSERT_EQ(ZV_set_con_lobnd(s.ctx, 0, -10.0), 0);
    ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 0, 10.0), 0);
    ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 1, 10.0), 0);
    ASSERT_EQ(ZV_set_var_lobnd(s.ctx, 2, -1.0), 0);
    Probe probe;
    ZV_callback_record *cb = addProbe(s.ctx, &probe);
    const int onlyX1 = 1;
    // The callback declares a gradient entry for variable 1 and passes no gradient routine, so its
    // derivative has to come from finite differences in that variable alone.
    ASSERT_EQ(ZV_set_cb_grad(s.ctx, cb, 1, &onlyX1, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZV_solve(s.ctx), 0);

    // The bound classes add up: 1 for a lower bound, 2 for an upper bound, 3 for both. c[0] has
    // both, c[1] only an upper bound, and variable 2 only a lower bound.
    EXPECT_EQ(s.ctx->app_cBndClass[0], 3);
    EXPECT_EQ(s.ctx->app_cBndClass[1], 2);
    EXPECT_EQ(s.ctx->app_xBndClass[2], 1);
    EXPECT_EQ(s.ctx->numConsTwoSided, 1);
    EXPECT_EQ(s.ctx->nnzJacTwoSided, 2);
    EXPECT_EQ(s.ctx->numConsLinear, 1);
    EXPECT_EQ(s.ctx->app_xLoOrig[2], -1.0);
    // This must be an ASSERT, since the next line reads three entries through the pointer.
    ASSERT_NE(cb->fdVarMask, nullptr);
    // One entry per variable, with 1 where this callback is differentiated: of the variables 0, 1
    // and 2, just the middle one.
    EXPECT_EQ(std::vector<int>(cb->fdVarMask, cb->fdVarMask + 3), (std::vector<int>{0, 1, 0}));
    EXPECT_NE(s.ctx->fdConWork, nullptr);
}

/* ---- Solving again ---------------------------------------------------------------------- */

TEST(ZvSolve, ResolveKeepsOrRebuildsTheModel)
{
    SolveInstance s;
    s.vars(2);
    s.cons(1);
    s.stopAtStart();
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(ZV_set_con_lobnd(s.ctx, 0, -10.0), 0);
    ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 0, 10.0), 0);
    // The first solve builds the Jacobian and sets modelState to -1, the starting point for the
    // two repeat solves that follow.
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    EXPECT_EQ(s.ctx->modelState, -1);
    int64_t nnz = 0;
    EXPECT_EQ(ZV_get_jacobian_nnz(s.ctx, &nnz), 0);
    EXPECT_EQ(nnz, 1);

    /* Unchanged: the same result, the model stays solved and unchanged. */
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    EXPECT_EQ(s.ctx->modelState, -1);
    EXPECT_EQ(s.ctx->app_nnzJ, 1);

    /* A linear term added after a solve: state 1, the Jacobian is rebuilt. */
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 1, 2.0), 0);
    EXPECT_EQ(s.ctx->modelState, 1);
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    EXPECT_EQ(s.ctx->modelState, -1);
    EXPECT_EQ(ZV_get_jacobian_nnz(s.ctx, &nnz), 0);
    EXPECT_EQ(nnz, 2);
    // The arrays hold exactly the two entries just counted; ZV_get_jacobian_values is given no
    // size, so a larger count would need larger arrays.
    int vars[2];
    double jac[2];
    int cons[2];
    EXPECT_EQ(ZV_get_jacobian_values(s.ctx, cons, vars, jac), 0);
    EXPECT_EQ(vars[0], 0);
    EXPECT_EQ(vars[1], 1);
}

/* Constant changes recorded after a solve reach the next one, deletions
 * before additions, and are then cleared. */
TEST(ZvSolve, ConstantChangesApplyAtTheNextSolve)
{
    SolveInstance s;
    s.vars(1);
    s.cons(1);
    s.stopAtStart(100.0);
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(ZV_add_con_constant(s.ctx, 0, 3.0), 0);
    ASSERT_EQ(ZV_add_obj_constant(s.ctx, 5.0), 0);
    // Starting at x = 0 makes the linear term vanish, so the constraint value equals its constant
    // and can be compared exactly.
    ASSERT_EQ(ZV_set_var_primal_init_value(s.ctx, 0, 0.0), 0);
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    EXPECT_EQ(s.ctx->app_obj, 5.0);

    ASSERT_EQ(ZV_chg_con_constant(s.ctx, 0, 7.0), 0);
    // The order matters for the expected 2. Deleting first turns 5 into 0 and the addition then
    // gives 2; applied the other way round, the deletion would take the new constant away as well.
    ASSERT_EQ(ZV_del_obj_constant(s.ctx), 0);
    ASSERT_EQ(ZV_add_obj_constant(s.ctx, 2.0), 0);
    EXPECT_EQ(s.ctx->app_cConstants[0], 3.0) << "recorded, not yet applied";
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    EXPECT_EQ(s.ctx->app_cConstants[0], 7.0);
    EXPECT_EQ(*s.ctx->model->objConstant, 2.0);
    EXPECT_EQ(s.ctx->app_obj, 2.0);
    // The two pending changes are cleared differently: the constraint record goes back to a null
    // pointer, while the objective record stays allocated and its value returns to 0.
    EXPECT_EQ(s.ctx->model->conConstantDelta, nullptr);
    EXPECT_EQ(*s.ctx->model->objConstantDelta, 0.0);

    double c = 0.0;
    // The value is 1 * 0 + 7, which shows that the new constant was used in the evaluation and not
    // just stored.
    EXPECT_EQ(ZV_get_con_value(s.ctx, 0, &c), 0);
    EXPECT_EQ(c, 7.0);
}

/* ---- Mixed-integer models ------------------------------------------------------------------ */

TEST(ZvSolve, MixedIntegerModelTurnsOnMultistartForItsMethod)
{
    SolveInstance s;
    s.vars(2);
    // Variable 1 becomes an integer variable and variable 0 stays continuous, so one such variable
    // is enough to make the model mixed-integer.
    ASSERT_EQ(ZV_set_var_type(s.ctx, 1, 1), 0);
    s.intOption("mip_method", 0);
    s.intOption("mip_relaxable", 0);
    s.intOption("mip_multistart", 1);
    // As in the variables-only test, no stop value is set and the code itself is left open.
    const int rc = ZV_solve(s.ctx);
    EXPECT_EQ(rc, s.ctx->returnCode);
    EXPECT_EQ(s.ctx->isMip, 1);
    EXPECT_EQ(s.ctx->hasIntVars, 1);
    EXPECT_EQ(s.ctx->ms_enable, 1);
    EXPECT_EQ(s.ctx->modelState, -1);
    // The incumbent array is allocated even though no incumbent has been found, so the flag, not
    // the pointer, tells whether the array holds a point.
    EXPECT_EQ(s.ctx->mipHaveIncumbent, 0);
    EXPECT_NE(s.ctx->mipIncumbentX, nullptr);
}

// Uses the same three option values as the previous test, so the missing integer variable is what
// keeps ms_enable at 0.
TEST(ZvSolve, ContinuousModelLeavesMultistartAlone)
{
    SolveInstance s;
    s.vars(1);
    s.stopAtStart();
    s.intOption("mip_method", 0);
    s.intOption("mip_relaxable", 0);
    s.intOption("mip_multistart", 1);
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    EXPECT_EQ(s.ctx->ms_enable, 0);
    EXPECT_EQ(s.ctx->isMip, 0);
}

/* ---- The user's data survives a solve --------------------------------------------------------- */

/* hessopt 5 solves with unit variable scalings but keeps the user's own:
 * a later solve in another mode sees them again. */
TEST(ZvSolve, HessianVectorModeKeepsUserScalings)
{
    SolveInstance s;
    s.vars(2);
    s.stopAtStart();
    // The entries all differ from the unit scaling (factor 1, center 0), so the probe can tell
    // whose values are in use. Entry 0 is checked through the probe and entry 1 through the
    // context after the solve.
    const double factors[2] = {2.0, 4.0}, centers[2] = {3.0, 5.0};
    ASSERT_EQ(ZV_set_var_scalings_all(s.ctx, factors, centers), 0);
    Probe probe;
    addProbe(s.ctx, &probe);

    s.intOption("hessopt", 5);
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    EXPECT_EQ(probe.hessoptInUse, 5);
    EXPECT_EQ(probe.scaleFactor, 1.0) << "the solve works with unit scalings";
    EXPECT_EQ(probe.scaleCenter, 0.0);
    EXPECT_EQ(s.ctx->xScaleFactors[1], 4.0) << "the user's values are back";
    EXPECT_EQ(s.ctx->xScaleCenters[1], 5.0);

    // The same instance and probe are used again. Had the first solve overwritten the user's
    // arrays for good, the probe would now record 1.0 and 0.0 instead of 2.0 and 3.0.
    s.intOption("hessopt", 2);
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    EXPECT_EQ(probe.hessoptInUse, 2);
    EXPECT_EQ(probe.scaleFactor, 2.0);
    EXPECT_EQ(probe.scaleCenter, 3.0);
}

/* The bound multipliers given as start values go into the solve; its final
 * bound multipliers come back as the next start values. */
TEST(ZvSolve, BoundMultipliersTravelThroughTheSolve)
{
    SolveInstance s;
    s.vars(2);
    s.cons(1);
    s.stopAtStart();
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(ZV_set_con_upbnd(s.ctx, 0, 1.0), 0);
    const double duals[2] = {0.25, -0.5};
    ASSERT_EQ(ZV_set_var_dual_init_values_all(s.ctx, duals), 0);
    EXPECT_EQ(ZV_solve(s.ctx), 0);
    // One entry for the constraint comes first, then one for each of the two variables, so the
    // bound multiplier of variable j is lambda[1 + j].
    double lambda[3];
    int status;
    double obj;
    EXPECT_EQ(ZV_get_solution(s.ctx, &status, &obj, nullptr, lambda), 0);
    EXPECT_EQ(status, 0);
    // Compared with the stored start values rather than with 0.25 and -0.5, because what must hold
    // is that the solve's final multipliers are the ones kept for the next start.
    EXPECT_EQ(lambda[1], s.ctx->app_xLambdaInit[0]);
    EXPECT_EQ(lambda[2], s.ctx->app_xLambdaInit[1]);
}

} // namespace
