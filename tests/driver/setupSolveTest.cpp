/* setupSolveTest.cpp -- the set-up of a single solve: in-use options and
 * their AUTO choices, repairs, honoured bounds, the start point against the
 * bounds, and the storage the chosen Hessian and gradients need. */
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "driver/zlvAutoOptions.h"
#include "singleSolveFixture.h"

namespace {

/* ---- Small models with their legacy routines ------------------------------ */

/* min x0 x1 s.t. x0 + x1 >= 1, -10 <= x <= 10: a QP whose convexity is not known. */
Hs71Problem bilinearQp()
{
    // The start point (1, 2) gives x0 + x1 = 3, so the row holds from the outset, and the lower
    // bounds of -10 let the product become negative.
    Hs71Problem p;
    p.n = 2;
    p.objType = 2;
    p.m = 1;
    p.xLo = {-10, -10};
    p.xUp = {10, 10};
    p.cType = {1};
    p.cLo = {1};
    // 1e20 stands for no bound here, so the row is one-sided. Setting this entry to 1 instead
    // turns the row into an equality, as the barrier rule test does.
    p.cUp = {1e20};
    p.nnzJ = 2;
    p.jacVars = {0, 1};
    p.jacCons = {0, 0};
    // The product x0 x1 has only a mixed second derivative, so a single entry at row 0, column 1
    // describes the whole symmetric Hessian.
    p.nnzH = 1;
    p.hessRows = {0};
    p.hessCols = {1};
    p.x0 = {1, 2};
    return p;
}
// Writes only the objective and the row value; the gradient and the Jacobian come from qpGrad,
// which is registered as a separate callback.
int qpFunc(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
           double *, double *, void *)
{
    *obj = x[0] * x[1];
    c[0] = x[0] + x[1];
    return 0;
}
int qpGrad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g, double *jac,
           double *, double *, void *)
{
    g[0] = x[1];
    g[1] = x[0];
    // The entries follow the order of jacVars and jacCons in bilinearQp: row 0 by x0, then row 0
    // by x1. Both derivatives are 1 whatever x is.
    jac[0] = jac[1] = 1.0;
    return 0;
}

/* min x0 + x1 s.t. x0 + x1 >= 1, 0 <= x <= 10. */
Hs71Problem smallLp()
{
    // The row, its Jacobian pattern, the upper bounds and the start point carry over from the QP.
    // Only the objective type, the lower bounds and the Hessian pattern differ, and (1, 2) still
    // lies within the new bounds.
    Hs71Problem p = bilinearQp();
    p.objType = 1;
    p.xLo = {0, 0};
    // The entry count and the index arrays have to be emptied together, as the loader is given
    // both.
    p.nnzH = 0;
    p.hessRows.clear();
    p.hessCols.clear();
    return p;
}
int lpFunc(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
           double *, double *, void *)
{
    *obj = x[0] + x[1];
    c[0] = x[0] + x[1];
    return 0;
}
int lpGrad(int, int, int, int, int, const double *, const double *, double *, double *, double *g, double *jac,
           double *, double *, void *)
{
    g[0] = g[1] = 1.0;
    jac[0] = jac[1] = 1.0;
    return 0;
}

// Takes the problem by value, so the caller's copy keeps its rows. The Jacobian pattern goes too,
// since its entries refer to rows that no longer exist.
Hs71Problem withoutConstraints(Hs71Problem p)
{
    p.m = 0;
    p.cType.clear();
    p.cLo.clear();
    p.cUp.clear();
    p.nnzJ = 0;
    p.jacVars.clear();
    p.jacCons.clear();
    return p;
}

// Gives every variable the 1e20 "no bound" value on both sides. The arrays are sized from p.n, so
// n must be set before this is called.
Hs71Problem withFreeVariables(Hs71Problem p)
{
    p.xLo.assign(p.n, -1e20);
    p.xUp.assign(p.n, 1e20);
    return p;
}

// Computes the largest absolute violation over c0 >= 25, c1 = 40 and 1 <= x <= 5, independently of
// the solver's own measure. At (1, 5, 5, 1) the rows are c0 = 25 and c1 = 52, so the result is 12,
// and a feasible point gives 0.
double hs71FeasError(const double *x)
{
    double c[2];
    hs71::constraints(x, c);
    double e = std::max(0.0, 25.0 - c[0]);
    e = std::max(e, std::fabs(c[1] - 40.0));
    for (int j = 0; j < 4; ++j) e = std::max({e, 1.0 - x[j], x[j] - 5.0});
    return e;
}

} // namespace

/* Rows a penalty rule would penalise must exist; otherwise nothing is penalised. */
TEST(SetupSolve, PenaltyConsNeedsTheRowsItPenalises)
{
    Hs71Problem inequalitiesOnly;
    // The second row is HS71's only equality, so lifting its upper bound leaves two one-sided rows
    // and nothing for option 3 to penalise.
    inequalitiesOnly.cUp[1] = 1e20;
    struct Row {
        const char *name;
        Hs71Problem problem;
        int option, expected;
    } rows[] = {
        {"equalities only, problem has one", Hs71Problem(), 3, 3},
        {"equalities only, problem has none", inequalitiesOnly, 3, 0},
        {"all constraints, problem has some", Hs71Problem(), 2, 2},
        {"all constraints, problem has none", withoutConstraints(Hs71Problem()), 2, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PreparedSolve s(row.problem);
        s.ctx->bar_penaltycons = row.option;
        // The algorithm is fixed so that the outcome depends on the penalty option and the rows
        // alone, not on an AUTO choice of algorithm.
        s.ctx->algorithm = 1;
        s.prepare();
        ASSERT_EQ(s.setup(), 0);
        EXPECT_EQ(s.ctx->barPenaltyconsInUse, row.expected);
        // Options and their in-use values are separate fields. Setup may lower the in-use value to
        // 0, but the requested one has to survive.
        EXPECT_EQ(s.ctx->bar_penaltycons, row.option); /* the option itself stays */
    }
}

/* Without a finite bound and without an inequality nothing can approach a
 * boundary, and the barrier parameter follows the monotone rule whatever
 * the option says; with them, the Interior/CG algorithm refuses the rules
 * above 2 with a warning. */
TEST(SetupSolve, BarrierRuleWithoutBoundsOrInequalities)
{
    // Both steps are needed for the first case: dropping the variable bounds still leaves the
    // inequality, and the next line closes that by making the row's upper bound equal to its lower
    // bound of 1.
    Hs71Problem equalityOnly = withFreeVariables(bilinearQp());
    equalityOnly.cUp[0] = 1; /* x0 + x1 = 1 */
    struct Row {
        const char *name;
        Hs71Problem problem;
        bool hs71;
        int algorithm, option, expected;
        bool warns;
    } rows[] = {
        {"free variables, one equality", equalityOnly, false, 1, 4, 1, false},
        {"unconstrained, AUTO", withFreeVariables(withoutConstraints(Hs71Problem())), true, 1, 0, 1, false},
        {"bounds and an inequality", Hs71Problem(), true, 1, 4, 4, false},
        {"bounds, Interior/CG", Hs71Problem(), true, 2, 4, 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // PreparedSolve cannot be copied. Both branches construct a temporary of the same type, so
        // the chosen one is built directly in s and the callback context keeps pointing at the
        // right object.
        PreparedSolve s = row.hs71 ? PreparedSolve(row.problem) : PreparedSolve(row.problem, qpFunc, qpGrad);
        s.ctx->algorithm = row.algorithm;
        s.ctx->bar_murule = row.option;
        s.prepare();
        ASSERT_EQ(s.setup(), 0);
        EXPECT_EQ(s.ctx->barMuruleInUse, row.expected);
        // The searched text contains the option value 4, so a row that expects the warning must
        // ask for bar_murule 4. Both lines are matched as one string, which also fixes their
        // order.
        const bool warned = s.printed().find("WARNING: Option bar_murule=4 not valid for Interior/CG algorithm.\n"
                                             "         Switching to bar_murule=1.\n") != std::string::npos;
        EXPECT_EQ(warned, row.warns);
    }
}

/* One variable per row, pushed alone; the bounds are the tightened ones the
 * set-up passes. */
TEST(SetupSolve, PushStartPointInside)
{
    // The expected values fit a push of the smaller of 0.99 and 0.45 times the range. A range of 1
    // gives 3 + 0.45 = 3.45, a range of 10 gives 0.99, and a one-sided bound also gives 0.99, as
    // in 2 + 0.99 = 2.99.
    const double inf = 1e20;
    struct Row {
        const char *name;
        double lo, up, x;
        // With flag 0 the bound is not honoured and the variable stays put; the rows with 1 and 2
        // are all subject to the push.
        int flag;
        bool warm;
        double factor; /* user variable scaling, 0: none */
        double expected;
    } rows[] = {
        {"on the lower bound, upper 1 above", 3, 4, 3, 1, false, 0, 3.45},
        {"on the upper bound, lower 1 below", 3, 4, 4, 1, false, 0, 3.55},
        {"on the lower bound of a wide range", 0, 10, 0, 1, false, 0, 0.99},
        {"below the lower bound", 0, 10, -5, 2, false, 0, 0.99},
        {"lower bound only", 2, inf, 2, 1, false, 0, 2.99},
        {"upper bound only", -inf, 2, 2, 1, false, 0, 1.01},
        {"fixed", 1, 1, 0.5, 1, false, 0, 1},
        {"inside, away from the bounds", 0, 10, 5, 1, false, 0, 5},
        {"bounds not honoured", 3, 4, 3, 0, false, 0, 3},
        {"warm start moves by the shift tolerance", 0, 1, 0, 1, true, 0, 1e-4},
        {"scaled: the range is 1 wide in the scaled variable", 0, 10, 0, 1, false, 10, 4.5},
    };
    // The problem only supplies a context of the right size. The bounds under test go straight to
    // pushStartPointInside, and neither prepare() nor setup() is called, so the four-variable HS71
    // routines are not asked to evaluate this one-variable point.
    Hs71Problem one = withoutConstraints(Hs71Problem());
    one.n = 1;
    one.xLo = {0};
    one.xUp = {1};
    one.x0 = {0};
    one.nnzH = 0;
    one.hessRows.clear();
    one.hessCols.clear();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PreparedSolve s(one);
        s.ctx->strat_warm_start = row.warm ? 1 : 0;
        // With factor 10 and centre 0 the user range 0 to 10 becomes 0 to 1. The push is then 0.45
        // in the scaled variable, which is 4.5 in the user's, where the unscaled row gives 0.99.
        if (row.factor != 0) {
            double f = row.factor, c = 0.0;
            ASSERT_EQ(ZLV_set_var_scalings(s.ctx, &f, &c), 0);
        }
        double x = row.x, lo = row.lo, up = row.up;
        const int flag = row.flag;
        // x is changed in place, and the return value is the number of variables moved, here 0 or
        // 1.
        const int moved = zlvGuard(s.ctx, [&] { return pushStartPointInside(s.ctx, 1, &x, &lo, &up, &flag); });
        EXPECT_NEAR(x, row.expected, 1e-12);
        // Exact comparison works because rows that should not move repeat the same literal for x
        // and expected. The fixed variable does count as moved, from 0.5 to 1.
        EXPECT_EQ(moved, row.x == row.expected ? 0 : 1);
    }
}

/* honorbnds AUTO and an infeasible start point: the point is pushed inside
 * its bounds, evaluated, and kept only when it is not noticeably less
 * feasible than before. */
TEST(SetupSolve, AutoHonorBoundsKeepsPushedPointOnlyWhenNotLessFeasible)
{
    {
        SCOPED_TRACE("push makes the point more feasible");
        PreparedSolve s; /* (1, 5, 5, 1): every variable on a bound, c1 = 52 */
        s.ctx->algorithm = 1;
        s.prepare();
        // An infeasible start is the precondition of this path. If it did not hold, the checks
        // below would be testing something else.
        ASSERT_EQ(s.ctx->solFeasible, 0);
        ASSERT_EQ(s.setup(), 0);
        // The range is 4, and 0.45 * 4 = 1.8 exceeds 0.99, so each variable moves by 0.99: 1
        // becomes 1.99 and 5 becomes 4.01.
        const double expected[4] = {1.99, 4.01, 4.01, 1.99};
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(s.ctx->app_x[j], expected[j], 1e-12);
        EXPECT_EQ(s.ctx->honorbndsInUse, 2);
        // Level 1 means the function values belong to the current app_x, so the pushed point was
        // evaluated before it was accepted.
        EXPECT_EQ(s.ctx->x0EvalLevel, 1);
        // At the pushed point c1 = 2 * 1.99^2 + 2 * 4.01^2 = 40.0804, so the error falls from 12
        // to about 0.08.
        EXPECT_NEAR(s.ctx->absFeasError, hs71FeasError(expected), 1e-12);
        EXPECT_NE(s.printed().find("Zelvio shifted start point further inside presolved bounds (4 variables).\n"),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("push makes the point less feasible");
        Hs71Problem p;
        // Here c0 is about 24.9995 and c1 about 39.9996, so the point is infeasible by less than
        // 0.001. There is very little for a push to gain and much for it to lose.
        p.x0 = {1, 4.743, 3.8211, 1.3794}; /* c0 just below 25; x0 on its lower bound */
        PreparedSolve s(p);
        s.ctx->algorithm = 1;
        s.prepare();
        ASSERT_EQ(s.ctx->solFeasible, 0);
        // Read before setup(), which may overwrite the error while it tries the pushed point.
        const double before = s.ctx->absFeasError;
        double pushed[4] = {1.99, 4.743, 3.8211, 1.3794};
        // Checks the test's own data against the threshold. Moving x0 to 1.99 raises c1 to about
        // 42.96, an error near 2.96, far beyond the allowed rise of 0.001.
        ASSERT_GE(hs71FeasError(pushed) - before, 0.001 * std::max(1.0, before));
        ASSERT_EQ(s.setup(), 0);
        // Exact equality is intended: a rejected push must bring back the old coordinates
        // themselves, not values recomputed from the pushed ones.
        for (int j = 0; j < 4; ++j) EXPECT_EQ(s.ctx->app_x[j], p.x0[j]);
        EXPECT_EQ(s.ctx->absFeasError, before);
        EXPECT_EQ(s.printed().find("Zelvio shifted start point"), std::string::npos);
    }
}

/* The active-set methods project the start point into the bounds. */
TEST(SetupSolve, ActiveSetProjectsStartPoint)
{
    Hs71Problem p;
    // One variable lies below its bound of 1 and one above its bound of 5, while the two at 3 are
    // inside. That makes the count of 2 in the message and shows that interior variables are left
    // alone.
    p.x0 = {0, 6, 3, 3};
    PreparedSolve s(p);
    s.ctx->algorithm = 3;
    s.ctx->presolve = 0;
    s.prepare();
    ASSERT_EQ(s.setup(), 0);
    const double expected[4] = {1, 5, 3, 3};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(s.ctx->app_x[j], expected[j]);
    // prepare() left the level at 1 for the old point. Projection changes x without evaluating
    // again, so the stored function values no longer match and the level must drop to 0.
    EXPECT_EQ(s.ctx->x0EvalLevel, 0);
    EXPECT_NE(s.printed().find("Zelvio shifted start point to satisfy bounds (2 variables).\n"), std::string::npos);
}

/* A QP or QCQP not known to be convex asks for the non-convex start-point
 * strategy when ncvx_qcqp_init is AUTO, with or without output. */
TEST(SetupSolve, NonConvexQuadraticStartDoesNotDependOnOutput)
{
    struct Row {
        const char *name;
        bool qp;
        // -1 is AUTO. For the QP it stays -1 in use, while the nonlinear problem resolves it to 0,
        // so the two problem classes can be told apart by this field.
        int outlev, option, expectedInUse;
    } rows[] = {
        {"QP, output off", true, 0, -1, -1},
        {"QP, output on", true, 2, -1, -1},
        {"QP, strategy turned off", true, 0, 0, 0},
        {"nonlinear problem", false, 0, -1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PreparedSolve s = row.qp ? PreparedSolve(bilinearQp(), qpFunc, qpGrad) : PreparedSolve();
        s.ctx->outlev = row.outlev;
        s.ctx->ncvx_qcqp_init = row.option;
        s.prepare();
        ASSERT_EQ(s.setup(), 0);
        EXPECT_EQ(s.ctx->ncvxQcqpInitInUse, row.expectedInUse);
        const bool named = s.printed().find("The problem is identified as a QP.\n") != std::string::npos;
        // The identification message needs output to be on, unlike the in-use value above, which
        // must be the same in both AUTO rows of the QP.
        EXPECT_EQ(named, row.qp && row.outlev > 0);
    }
}

/* An LP always runs with the exact (zero) Hessian; at outlev 4 every AUTO
 * choice is reported, at outlev 3 none. honorbnds is reported as it stands
 * when the choices are printed, before the start point decides it. */
TEST(SetupSolve, LpHessianAndReportedChoices)
{
    for (int outlev : {3, 4}) {
        SCOPED_TRACE(outlev);
        PreparedSolve s(smallLp(), lpFunc, lpGrad);
        s.ctx->outlev = outlev;
        // A quasi-Newton mode is put in use on purpose, so that the change back to 1 and its
        // message can be observed. The option hessopt itself is not touched, which is why the list
        // below reports it as coming from AUTO.
        s.ctx->hessoptInUse = 2;
        // 1 is the INTERNAL solver. It is resolved like an AUTO value, but the report names it
        // INTERNAL.
        s.ctx->linsolver = 1;
        s.prepare();
        ASSERT_EQ(s.setup(), 0);
        EXPECT_EQ(s.ctx->hessoptInUse, 1);
        const std::string &text = s.printed();
        EXPECT_NE(text.find("The problem is identified as an LP.\n"), std::string::npos);
        EXPECT_NE(text.find("Zelvio changing hessopt to exact (because the problem is an LP).\n"), std::string::npos);
        // The lines are searched as one block, so a missing, extra or reordered line in the middle
        // makes the match fail. A new reported option has to be added here at its place.
        const std::string choices = "Zelvio changing algorithm from AUTO to 1.\n"
                                    "Zelvio changing bar_initpt from AUTO to 1.\n"
                                    "Zelvio changing bar_murule from AUTO to 4.\n"
                                    "Zelvio changing bar_penaltycons from AUTO to 0.\n"
                                    "Zelvio changing bar_penaltyrule from AUTO to 2.\n"
                                    "Zelvio changing bar_switchrule from AUTO to 2.\n"
                                    "Zelvio changing hessopt from AUTO to 1.\n"
                                    "Zelvio changing honorbnds from AUTO to -1.\n"
                                    "Zelvio changing linesearch from AUTO to 1.\n"
                                    "Zelvio changing linsolver from INTERNAL to 2.\n";
        EXPECT_EQ(text.find(choices) != std::string::npos, outlev == 4) << text;
        // The block search alone would pass at outlev 3 if only some of the lines were printed;
        // this rules out even one.
        EXPECT_EQ(text.find("from AUTO") != std::string::npos, outlev == 4);
    }
}

/* Quasi-Newton modes get their history storage, a warm re-solve keeps it,
 * and forward differences with findiff_terminate arm the error test. */
TEST(SetupSolve, QuasiNewtonAndFiniteDifferenceStorage)
{
    {
        PreparedSolve s;
        s.ctx->hessoptInUse = 6;
        // The expected ldm of 10 is twice this memory length.
        s.ctx->lmsize = 5;
        s.prepare();
        ASSERT_EQ(s.setup(), 0);
        EXPECT_EQ(s.ctx->keepPrevDerivs, 1);
        EXPECT_EQ(s.ctx->numRows, 4);
        EXPECT_EQ(s.ctx->ldm, 10);
        EXPECT_NE(s.ctx->S, nullptr);
        EXPECT_NE(s.ctx->middleFactor, nullptr);
        EXPECT_NE(s.ctx->prevJac, nullptr);
        EXPECT_EQ(s.ctx->fdTermActive, 0);
        /* A warm re-solve continues with the memory it has. */
        s.ctx->firstSolveState = 2;
        // If the storage were set up afresh, ldm would become 2 * 7 = 14. It must remain 10,
        // because the stored history has the old layout.
        s.ctx->lmsize = 7;
        ASSERT_EQ(s.setup(), 0);
        EXPECT_EQ(s.ctx->ldm, 10);
    }
    {
        PreparedSolve s;
        // The full-matrix BFGS mode keeps the previous gradients but needs no limited-memory
        // arrays, so S stays null and numRows and ldm are only 1.
        s.ctx->hessoptInUse = 2;
        s.ctx->gradopt = 2;
        s.prepare();
        ASSERT_EQ(s.setup(), 0);
        EXPECT_EQ(s.ctx->keepPrevDerivs, 1);
        EXPECT_EQ(s.ctx->numRows, 1);
        EXPECT_EQ(s.ctx->ldm, 1);
        EXPECT_NE(s.ctx->gradOld, nullptr);
        EXPECT_EQ(s.ctx->S, nullptr);
        EXPECT_EQ(s.ctx->fdTermActive, 1);
        EXPECT_NE(s.ctx->fdErrorBounds, nullptr);
        EXPECT_NE(s.ctx->fdLagValues, nullptr);
    }
    {
        // With the default options no earlier derivatives are needed, so no history is allocated.
        PreparedSolve s;
        s.prepare();
        ASSERT_EQ(s.setup(), 0);
        EXPECT_EQ(s.ctx->keepPrevDerivs, 0);
        EXPECT_EQ(s.ctx->prevObjGrad, nullptr);
    }
}

/* ---- The AUTO rules, in their order ----------------------------------------- */

namespace {

/* A constrained nonlinear problem with bounds, nothing decided. */
void autoBase(ZLV_context *ctx)
{
    // For this first group 0 means undecided. The group set to -1 below needs another marker,
    // because 0 is a real choice there, for example bar_penaltycons 0.
    ctx->algorithmInUse = 0;
    ctx->barInitptInUse = 0;
    ctx->barMuruleInUse = 0;
    ctx->barPenaltyruleInUse = 0;
    ctx->actQpalgInUse = 0;
    ctx->maxitInUse = 0;
    ctx->linsolverInUse = 0;
    ctx->linesearchInUse = 0;
    ctx->barPenaltyconsInUse = -1;
    ctx->barSwitchruleInUse = -1;
    ctx->barInitmuInUse = -1;
    ctx->barSlackboundpushInUse = -1;
    ctx->barMaxcorrectorsInUse = -1;
    ctx->barDirectintervalInUse = -1;
    ctx->restartsInUse = -1;
    ctx->ncvxQcqpInitInUse = -1;
    ctx->barLinsysInUse = -1;
    ctx->barFeasibleInUse = 0;
    ctx->hessoptInUse = 1;
    ctx->xtol_iters = 0;
    ctx->isConvex = -1;
    // 10 variables and 5 rows make 15, far below the size limits that the table tests at 2000 and
    // 5000. The 2 inequalities and 3 equalities add up to pre_m, and rows that change one of these
    // must keep the others in step.
    ctx->pre_n = 10;
    ctx->pre_m = 5;
    ctx->pre_numFiniteBounds = 4;
    ctx->numIneqCons = 2;
    ctx->numEqCons = 3;
}

/* Everything decided by the user. */
void allDecided(ZLV_context *ctx)
{
    // Most of these values differ from what AUTO would pick, such as algorithm 2 instead of 1 and
    // 3 instead of 10 for the direct interval, so a rule that overwrites a decided value shows up.
    ctx->algorithmInUse = 2;
    ctx->barInitptInUse = 1;
    ctx->barMuruleInUse = 1;
    ctx->barPenaltyruleInUse = 1;
    ctx->actQpalgInUse = 2;
    ctx->maxitInUse = 50;
    ctx->linsolverInUse = 1;
    ctx->linesearchInUse = 1;
    ctx->xtol_iters = 5;
    ctx->barPenaltyconsInUse = 0;
    ctx->barSwitchruleInUse = 1;
    ctx->barInitmuInUse = 0.5;
    ctx->barSlackboundpushInUse = 0.5;
    ctx->barMaxcorrectorsInUse = 2;
    ctx->barDirectintervalInUse = 3;
    ctx->restartsInUse = 1;
    ctx->ncvxQcqpInitInUse = 1;
    ctx->barLinsysInUse = 0;
}

/* The algorithm and the main interior-point choices made, the rest AUTO. */
void mainChoicesMade(ZLV_context *ctx)
{
    // The line search, the correctors and the direct interval are left undecided, so the table can
    // show which of them are still filled in before the early exit: the direct interval becomes
    // 10, the other two do not change.
    ctx->algorithmInUse = 1;
    ctx->barInitptInUse = 3;
    ctx->barMuruleInUse = 4;
    ctx->barPenaltyruleInUse = 2;
    ctx->actQpalgInUse = 1;
    ctx->maxitInUse = 100;
    ctx->linsolverInUse = 1;
    ctx->barPenaltyconsInUse = 0;
    ctx->barSwitchruleInUse = 0;
    ctx->barInitmuInUse = 0.1;
}

} // namespace

// Each row starts from autoBase, applies its own changes and compares the resolved fields with the
// row. The rules read one another's results, so a changed rule order can alter several columns at
// once.
TEST(SetupSolve, AutoOptionRulesInOrder)
{
    struct Row {
        const char *name;
        // std::function lets a row name a shared helper or give its own lambda.
        std::function<void(ZLV_context *)> given;
        // The initialisers are positional, so the numbers in every row must follow this order. A 0
        // or -1 among them can mean that the field stayed undecided, as bar_murule does for
        // algorithm 3.
        int algorithm, murule, initpt, penaltycons, switchrule, maxcorrectors, directinterval, linsolver, linesearch,
            actQpalg, maxit, xtol;
    } rows[] = {
        {"nonlinear, all AUTO", [](ZLV_context *) {}, 1, 4, 3, 0, 2, 1, 10, 2, 1, 1, 10000, 3},
        /* Rule 10 would take the correctors to 0 (option AUTO, bar_murule 1)
         * and rule 12 the INTERNAL linear solver to 4: the first exit stops both. */
        {"nothing AUTO returns at once", allDecided, 2, 1, 1, 0, 1, 2, 3, 1, 1, 2, 50, 5},
        /* Algorithm set before rule 8 and the main choices made: the
         * correctors, the line search and INTERNAL stay as they are. */
        {"early exit of rule 8", mainChoicesMade, 1, 4, 3, 0, 0, -1, 10, 1, 0, 1, 100, 3},
        {"no early exit when rule 8 chooses the algorithm",
         [](ZLV_context *c) {
             mainChoicesMade(c);
             // Only this line differs from the previous case. Correctors, linear solver and line
             // search now become 1, 2 and 1 instead of staying at -1, 1 and 0.
             c->algorithmInUse = 0;
         },
         1, 4, 3, 0, 0, 1, 10, 2, 1, 1, 100, 3},
        {"node child below 2000 rows and columns",
         [](ZLV_context *c) {
             c->isMipNodeSolve = 1;
             // 1000 + 999 = 1999 is one below the limit and gives linear solver 4; the next case
             // reaches 2000 and gives 2.
             c->pre_n = 1000;
             c->pre_m = 999;
         },
         1, 4, 3, 0, 3, 1, 10, 4, 1, 1, 3000, 1},
        {"root node child at 2000 rows and columns",
         [](ZLV_context *c) {
             c->isMipNodeSolve = 1;
             c->isMipRootNode = 1;
             c->pre_n = 1000;
             c->pre_m = 1000;
         },
         1, 4, 3, 0, 2, 1, 10, 2, 1, 1, 3000, 1},
        {"4999 rows and columns",
         [](ZLV_context *c) {
             c->pre_n = 4000;
             // 4000 + 999 = 4999 keeps linear solver 2. One more row in the next case makes 5000
             // and switches it to 5.
             c->pre_m = 999;
         },
         1, 4, 3, 0, 2, 1, 10, 2, 1, 1, 10000, 3},
        {"5000 rows and columns",
         [](ZLV_context *c) {
             c->pre_n = 4000;
             c->pre_m = 1000;
         },
         1, 4, 3, 0, 2, 1, 10, 5, 1, 1, 10000, 3},
        {"convex LP with bounds",
         [](ZLV_context *c) {
             c->isLP = 1;
             c->isConvex = 1;
         },
         1, 4, 1, 0, 2, 5, 0, 2, 1, 1, 10000, 3},
        {"Hessian-vector products choose Interior/CG", [](ZLV_context *c) { c->hessoptInUse = 5; }, 2, 1, 3, 0, 2,
         0, 10, 4, 1, 1, 10000, 3},
        {"active set with L-BFGS, small",
         [](ZLV_context *c) {
             c->algorithmInUse = 3;
             c->hessoptInUse = 6;
             c->pre_n = 100;
         },
         3, 0, 0, -1, 2, 1, 10, 4, 1, 3, 10000, 3},
        {"active set with BFGS, large",
         [](ZLV_context *c) {
             c->algorithmInUse = 3;
             c->hessoptInUse = 2;
             c->pre_n = 3000;
         },
         3, 0, 0, -1, 2, 1, 10, 4, 1, 1, 10000, 3},
        {"equalities outnumber the variables",
         [](ZLV_context *c) { c->excessEqualities = 1; }, 1, 4, 3, 2, 0, 1, 10, 2, 1, 1, 10000, 3},
        {"switch rule 3 forbids penalising",
         [](ZLV_context *c) {
             c->barFeasibleInUse = 2;
             c->barSwitchruleInUse = 3;
         },
         1, 4, 3, 0, 3, 1, 10, 2, 1, 1, 10000, 3},
        {"bound constrained",
         [](ZLV_context *c) {
             c->isBoundConstrained = 1;
             // The row counts are cleared along with the flag so that the facts agree. The 4
             // finite bounds remain, and bar_murule still becomes 4.
             c->pre_m = 0;
             c->numIneqCons = 0;
             c->numEqCons = 0;
         },
         1, 4, 3, 0, 0, 1, 10, 2, 2, 1, 10000, 3},
        {"mixed-integer problem", [](ZLV_context *c) { c->isMip = 1; }, 1, 4, 3, 0, 2, 1, 10, 2, 1, 1, 10000, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CapturedOutput out;
        // A new context per row keeps one row's choices out of the next, since a resolved field
        // would count as decided by the user.
        ZLV_context *ctx = newCapturingContext(&out);
        autoBase(ctx);
        row.given(ctx);
        // The last argument is the context's own xtol_iters, so the result is written back there
        // and can be compared below.
        resolveAutoOptions(ctx, 0, &ctx->xtol_iters);
        EXPECT_EQ(ctx->algorithmInUse, row.algorithm);
        EXPECT_EQ(ctx->barMuruleInUse, row.murule);
        EXPECT_EQ(ctx->barInitptInUse, row.initpt);
        EXPECT_EQ(ctx->barPenaltyconsInUse, row.penaltycons);
        EXPECT_EQ(ctx->barSwitchruleInUse, row.switchrule);
        EXPECT_EQ(ctx->barMaxcorrectorsInUse, row.maxcorrectors);
        EXPECT_EQ(ctx->barDirectintervalInUse, row.directinterval);
        EXPECT_EQ(ctx->linsolverInUse, row.linsolver);
        EXPECT_EQ(ctx->linesearchInUse, row.linesearch);
        EXPECT_EQ(ctx->actQpalgInUse, row.actQpalg);
        EXPECT_EQ(ctx->maxitInUse, row.maxit);
        EXPECT_EQ(ctx->xtol_iters, row.xtol);
        EXPECT_EQ(out.text, "");
        ZLV_free(&ctx);
    }
}

/* A user linear-solver routine serves the interior-point systems only. */
TEST(SetupSolve, LinearSolverCallbackWithActiveSetWarns)
{
    for (int algorithm : {1, 3}) {
        CapturedOutput out;
        ZLV_context *ctx = newCapturingContext(&out);
        autoBase(ctx);
        ctx->algorithmInUse = algorithm;
        // The cast only provides a non-null pointer to mark the option as set. Calling qpFunc
        // through this other type would be undefined, so the test must never reach a linear solve.
        ctx->linsolverCallback = reinterpret_cast<ZLV_any_callback>(&qpFunc);
        resolveAutoOptions(ctx, 0, &ctx->xtol_iters);
        const std::string warning = "WARNING: linear solver callback option not yet available for this algorithm "
                                    "choice.\n         Using internal linear solver.\n";
        EXPECT_EQ(out.text, algorithm == 3 ? warning : "");
        ctx->linsolverCallback = nullptr;
        ZLV_free(&ctx);
    }
}

/* The linear terms of an L2-norm constraint bound their variables by sign:
 * a negative coefficient raises a lower bound below 0 to 0, a positive one
 * lowers an upper bound above 0 to 0; other rows change nothing. */
TEST(SetupSolve, ConicLinearTermsTightenBounds)
{
    // Five variables cover one case each: x0 has its lower bound raised to 0, x1 already has a
    // lower bound of 2, x2 has its upper bound lowered to 0, x3 appears only in the other row, and
    // x4 appears only inside the norm.
    StructInstance inst(5, 2);
    ZLV_context *ctx = inst.ctx;
    const double lo[5] = {-10, 2, -1, -5, -3}, up[5] = {10, 10, 7, 5, 3};
    ASSERT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
    ASSERT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
    const int coord = 0, var = 4;
    const double coef = 1.0, constant = 0.0;
    ASSERT_EQ(ZV_add_con_L2norm(ctx, 0, 1, 1, &coord, &var, &coef, &constant), 0);
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 0, 0, -1.0), 0);
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 0, 1, -2.0), 0);
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 0, 2, 1.0), 0);
    // Row 1 has no norm, so this negative coefficient must not raise the lower bound of x3 from
    // -5.
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 1, 3, -1.0), 0);
    ASSERT_EQ(inst.assemble(), 0);
    zlvGuard(ctx, [&] {
        // The tightened arrays have to be filled from the user's bounds first, because the next
        // call only adjusts them.
        initPresolveBounds(ctx);
        tightenConicVarBounds(ctx);
        return 0;
    });
    const double expectedLo[5] = {0, 2, -1, -5, -3}, expectedUp[5] = {10, 10, 0, 5, 3};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(ctx->app_xLoTight[j], expectedLo[j]) << j;
        EXPECT_EQ(ctx->app_xUpTight[j], expectedUp[j]) << j;
        EXPECT_EQ(ctx->app_xLoBnds[j], lo[j]); /* the user's bounds stay */
    }
}
