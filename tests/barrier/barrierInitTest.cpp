/*
 * barrierInitTest.cpp -- the start of an interior-point run: the layout of
 * the barrier problem, the formulation of the linear systems, the solver of
 * each system, refused start points, rows the barrier never sees, repeated
 * Jacobian positions, the trust radius of the first and later runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../api/hs71EvalSupport.h"
#include "../driver/driverTestSupport.h"
#include "barrier/barrierAlg.h"
#include "barrier/barrierEval.h"
#include "barrier/barrierInit.h"
#include "barrierTestSupport.h"

namespace {

using bartest::Instance;
using bartest::Problem;

/* The number of Jacobian entries the structure writes (the budget, when
 * the budget was counted right). */
int64_t entriesWritten(ZLV_context *ctx)
{
    // The arrays hold exactly the budgeted number of entries. Callers compare the returned count
    // with barNnzBudget, so a budget counted too large shows up as a difference.
    const size_t nnz = static_cast<size_t>(ctx->bar.barNnzBudget);
    std::vector<int32_t> rows(nnz), cols(nnz);
    return barrierJacobianStructure(ctx, rows.data(), cols.data());
}

/* ---- Layout ---------------------------------------------------------------- */

TEST(BarrierInit, LayoutOfRangesSidesAndFixedVariables)
{
    Instance inst(bartest::rangesAndSides());
    inst.intOption("algorithm", 1);
    // With presolve off, the fixed variable x3 stays in the problem and gets a fixed row of its
    // own; turning off scaling and relaxation as well lets the expected values below be the
    // problem's raw numbers.
    inst.intOption("presolve", 0);
    inst.intOption("bar_relaxcons", 0);
    inst.intOption("scale", 0);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    const ZLV_context *ctx = inst.ctx;
    const ZLV_barrier_state &b = ctx->bar;
    /* The range row reaches the barrier as two one-sided rows. */
    ASSERT_EQ(ctx->pre_m, 4);
    // Constraint 2 is the equality. Constraints 0, 1 and 3 are one-sided, two of them being the
    // halves of the range.
    EXPECT_EQ(b.barNumEqRows, 1);
    EXPECT_EQ(b.barNumIneqRows, 3);
    EXPECT_EQ(b.barNumFixedRows, 1);
    /* x1 <= 2, -1 <= x2 <= 3; x0 is free and x3 fixed. */
    EXPECT_EQ(b.barNumBoundRows, 3);
    EXPECT_EQ(b.barNumVars, 4);
    // The primal vector holds 4 variables, then 3 inequality slacks, then 3 bound slacks, 10 in
    // all. Equality and fixed rows have no slack, which is why there are 8 rows but only 6 slacks.
    EXPECT_EQ(ctx->barNumPrimal, 4 + 3 + 3);
    EXPECT_EQ(b.barNumRows, 1 + 3 + 1 + 3);
    /* Equality first; the inequality rows follow in constraint order. */
    EXPECT_EQ(b.barRowOfCon[2], 0);
    EXPECT_EQ(b.barRowOfCon[0], 1);
    EXPECT_EQ(b.barRowOfCon[1], 2);
    EXPECT_EQ(b.barRowOfCon[3], 3);
    // In barRowSide 0 stands for a lower and 1 for an upper bound. Rows 5 to 7 belong to x1 <= 2,
    // x2 >= -1 and x2 <= 3 and so read 1, 0, 1.
    const int32_t sides[8] = {0, 0, 1, 1, 0, 1, 0, 1};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(b.barRowSide[r], sides[r]) << "row " << r;
    EXPECT_EQ(b.barFixedVar[0], 3);
    EXPECT_DOUBLE_EQ(b.barFixedValue[0], 0.5);
    // barBoundSide is coded the other way round from barRowSide: 0 marks an upper bound and 1 a
    // lower one. A variable bounded on both sides appears twice, lower bound first.
    const int32_t boundVars[3] = {1, 2, 2}, boundSides[3] = {0, 1, 0};
    const double boundValues[3] = {2.0, -1.0, 3.0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(b.barBoundVar[k], boundVars[k]);
        EXPECT_EQ(b.barBoundSide[k], boundSides[k]);
        EXPECT_DOUBLE_EQ(b.barBoundValue[k], boundValues[k]);
    }
    /* Slacks start at their row's distance from its bound, at least the push. */
    const double *x = ctx->barPrimalWork;
    // Value of constraint 0 at the start (0.3, 1.2, 0.5, 0.5), about 0.834. Its lower bound is -1,
    // so the slack x[4] starts near 1.834. Bound slacks begin at index 7: 2 - 1.2 = 0.8 for x1,
    // then 0.5 + 1 = 1.5 for the lower bound of x2.
    const double c0 = 0.09 + 1.2 * 0.5 + 0.3 * std::sin(0.5);
    EXPECT_NEAR(x[4], c0 + 1.0, 1e-12);
    EXPECT_NEAR(x[8], 0.5 + 1.0, 1e-12);
    EXPECT_NEAR(x[7], 2.0 - 1.2, 1e-12);
    /* Every Jacobian entry lies inside the rows and columns. */
    for (int64_t k = 0; k < b.barNnzBudget; ++k) {
        EXPECT_LT(b.barJacRow[k], b.barNumRows);
        EXPECT_LT(b.barJacCol[k], ctx->barNumPrimal);
    }
    EXPECT_EQ(entriesWritten(inst.ctx), b.barNnzBudget);

    /* Columns of the equality rows for the preconditioner: the equality
     * touches every variable, the fixed row adds x3 once more. */
    std::vector<int32_t> counts(4), starts(5);
    // The starts are running sums of the counts 1, 1, 1, 2, giving 0, 1, 2, 3, 5. The last one is
    // the total number of entries, and column j occupies the positions from starts[j] up to
    // starts[j + 1].
    barrierEqJacobianColumns(inst.ctx, counts.data(), starts.data());
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 1, 2}));
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 1, 2, 3, 5}));
}

/* Formulation 3 eliminates the bound rows and the short inequality rows. */
TEST(BarrierInit, EliminatedRowsOfTheIneqsFormulation)
{
    Instance inst(bartest::hs71());
    inst.intOption("algorithm", 1);
    inst.intOption("bar_linsys", 3);
    // Relaxation has to be off, because relaxation variables rule out formulation 3 and the solver
    // would fall back to another one.
    inst.intOption("bar_relaxcons", 0);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    const ZLV_barrier_state &b = inst.ctx->bar;
    ASSERT_EQ(inst.ctx->lsys.kkt.formulation, 3);
    /* Rows: equality 0, inequality 1 (4 entries), bound rows 2 to 9. */
    EXPECT_EQ(b.elimRowCount, 9);
    // Eight bound rows with one Jacobian entry each, plus the inequality row with four, give 12
    // entries in 9 eliminated rows.
    EXPECT_EQ(b.elimNnz, 8 + 4);
    for (int32_t r = 0; r < 10; ++r) {
        EXPECT_EQ(b.elimRowFlag[r], r == 0 ? 0 : 1) << r;
        // The rank matches the number of eliminated rows up to and including r. The equality row 0
        // is kept and has rank 0, the inequality row 1 has rank 1, and the last bound row 9 has
        // rank 9, equal to elimRowCount.
        EXPECT_EQ(b.elimRowRank[r], r) << r;
    }
}

/* A constraint without a finite bound never reaches the barrier: presolve
 * takes it out, so the barrier's rows and Jacobian budget never see it. */
TEST(BarrierInit, RowWithoutBoundsIsDroppedBeforeTheBarrier)
{
    Problem p = bartest::hs71();
    p.m = 3;
    p.cLo.push_back(-bartest::kInf);
    p.cUp.push_back(bartest::kInf);
    p.jacCons.insert(p.jacCons.end(), {2, 2});
    p.jacVars.insert(p.jacVars.end(), {0, 1});
    // The original callback is copied before p.c is replaced, and the new one calls the copy.
    // Calling through p.c itself would make the wrapper call itself without end. The Jacobian
    // below is wrapped in the same way.
    const auto c = p.c;
    p.c = [c](const double *x, double *v) {
        c(x, v);
        v[2] = x[0] + x[1];
    };
    const auto jac = p.jac;
    p.jac = [jac](const double *x, double *J) {
        jac(x, J);
        J[8] = 1.0;
        J[9] = 1.0;
    };
    // The row has to vanish at both settings, so its removal does not depend on the presolve
    // option.
    for (const int presolve : {0, 1}) {
        SCOPED_TRACE(presolve);
        Instance inst(p);
        inst.intOption("algorithm", 1);
        inst.intOption("presolve", presolve);
        inst.prepare();
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        const ZLV_barrier_state &b = inst.ctx->bar;
        EXPECT_EQ(inst.ctx->pre_m, 2);
        EXPECT_EQ(b.barNumEqRows + b.barNumIneqRows, 2);
        // The two original rows have 4 entries each. The 2 entries of the added row must be gone
        // from the counts as well as from the budget checked next.
        EXPECT_EQ(b.barNnzJeq + b.barNnzJineq, 8);
        EXPECT_EQ(entriesWritten(inst.ctx), b.barNnzBudget);
    }
}

/* ---- Linear systems --------------------------------------------------------- */

/* The formulation decision on a prepared instance whose facts each row
 * sets: the option bar_linsys, the problem's class and the barrier sizes. */
TEST(BarrierInit, FormulationDecisionTable)
{
    Instance inst(bartest::hs71());
    inst.intOption("algorithm", 1);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    ZLV_barrier_state &b = ctx->bar;
    // b refers to the live state and saved is a copy of it. The rows change only sizes, flags and
    // saved formulations, so assigning the copy back undoes them without touching the arrays.
    const ZLV_barrier_state saved = b;

    struct Row {
        const char *label;
        // Sets the facts that differ from the defaults the loop restores; a fact not reset there
        // would leak into the following rows.
        std::function<void(ZLV_context *)> facts;
        int aug, kkt;
    };
    // The bound row limit lies between 9999 and 10000. A refused 3 becomes 2 or 1 depending on the
    // bound rows, but not by the automatic rule alone: with complementarity it gives 1, where the
    // automatic choice gives 2.
    const std::vector<Row> rows = {
        {"automatic, plain problem", [](ZLV_context *) {}, 1, 1},
        {"automatic, bound constrained", [](ZLV_context *c) { c->isBoundConstrained = 1; }, 2, 2},
        {"automatic, complementarity", [](ZLV_context *c) { c->numCompCons = 1; }, 2, 2},
        {"automatic, 9999 bound rows", [](ZLV_context *c) { c->bar.barNumBoundRows = 9999; }, 1, 1},
        {"automatic, 10000 bound rows", [](ZLV_context *c) { c->bar.barNumBoundRows = 10000; }, 2, 2},
        {"automatic, CG algorithm", [](ZLV_context *c) { c->isBoundConstrained = 1; c->algorithmInUse = 2; }, 1, 1},
        {"automatic, bound constrained without bound rows",
         [](ZLV_context *c) { c->isBoundConstrained = 1; c->bar.barNumBoundRows = 0; }, 1, 1},
        {"automatic, rerun for the feasibility problem",
         [](ZLV_context *c) { c->bar.isRerun = 1; c->barSwitchState = 4; }, 2, 2},
        {"bounds", [](ZLV_context *c) { c->bar_linsys = 2; }, 2, 2},
        {"bounds next to reformulated cones", [](ZLV_context *c) { c->bar_linsys = 2; c->numConesReformulated = 1; },
         1, 1},
        {"slacks", [](ZLV_context *c) { c->bar_linsys = 1; }, 1, 1},
        {"ineqs", [](ZLV_context *c) { c->bar_linsys = 3; }, 3, 3},
        {"ineqs with penalty variables", [](ZLV_context *c) { c->bar_linsys = 3; c->bar.barNumPenaltyVars = 2; }, 1, 1},
        {"ineqs with penalties and 10001 bound rows",
         [](ZLV_context *c) { c->bar_linsys = 3; c->bar.barNumPenaltyVars = 2; c->bar.barNumBoundRows = 10001; }, 2, 2},
        {"ineqs with relaxation", [](ZLV_context *c) { c->bar_linsys = 3; c->bar.barNumRelaxVars = 1; }, 1, 1},
        {"ineqs with fixed rows", [](ZLV_context *c) { c->bar_linsys = 3; c->bar.barNumFixedRows = 1; }, 1, 1},
        {"ineqs with limited-memory BFGS", [](ZLV_context *c) { c->bar_linsys = 3; c->hessoptInUse = 6; }, 1, 1},
        {"ineqs with MA97", [](ZLV_context *c) { c->bar_linsys = 3; c->linsolverInUse = 7; }, 1, 1},
        {"ineqs with MA86", [](ZLV_context *c) { c->bar_linsys = 3; c->linsolverInUse = 8; }, 1, 1},
        {"ineqs with the user's solver",
         [](ZLV_context *c) { c->bar_linsys = 3; c->lsys.kkt.linsolver = -1; c->lsys.aug.linsolver = -1; }, 1, 1},
        {"ineqs with complementarity", [](ZLV_context *c) { c->bar_linsys = 3; c->numCompCons = 1; }, 1, 1},
        {"ineqs without inequality rows", [](ZLV_context *c) { c->bar_linsys = 3; c->bar.barNumIneqRows = 0; }, 2, 2},
        {"ineqs without inequality or bound rows",
         [](ZLV_context *c) { c->bar_linsys = 3; c->bar.barNumIneqRows = 0; c->bar.barNumBoundRows = 0; }, 1, 1},
        {"back from the feasibility problem", [](ZLV_context *c) {
             // On the way back the saved pair is taken over instead of being decided anew. It is
             // the one row in which the two systems differ, 2 and 1, so it also shows that each is
             // restored from its own field.
             c->bar.isRerun = 1;
             c->barSwitchState = 5;
             c->bar.savedAugFormulation = 2;
             c->bar.savedKktFormulation = 1;
         }, 2, 1},
        {"back from the feasibility problem, saved ineqs refused", [](ZLV_context *c) {
             c->bar.isRerun = 1;
             // The saved formulations are checked again against the current problem: the saved 3
             // for the augmented system does not survive a penalty variable and becomes 1.
             c->barSwitchState = 5;
             c->bar.savedAugFormulation = 3;
             c->bar.savedKktFormulation = 1;
             c->bar.barNumPenaltyVars = 1;
         }, 1, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // The order matters: first the barrier state, then the context fields outside it, then the
        // row's own facts. The rows share one context, so each has to start from the same plain
        // problem.
        b = saved;
        ctx->bar_linsys = -1;
        ctx->algorithmInUse = 1;
        ctx->isBoundConstrained = 0;
        ctx->numCompCons = 0;
        ctx->numConesReformulated = 0;
        ctx->hessoptInUse = 1;
        ctx->linsolverInUse = 2;
        // These are the hybrid solver's two choices, 5 for MA57 on the KKT system and 4 for MA27
        // on the augmented one. Rows for the user's solver replace both by -1.
        ctx->lsys.kkt.linsolver = 5;
        ctx->lsys.aug.linsolver = 4;
        ctx->barSwitchState = 2;
        row.facts(ctx);
        barrierChooseFormulations(ctx);
        EXPECT_EQ(ctx->lsys.aug.formulation, row.aug);
        EXPECT_EQ(ctx->lsys.kkt.formulation, row.kkt);
    }
    // Puts back the sizes with which the arrays were made, before the instance leaves scope.
    b = saved;
    ctx->numCompCons = 0;
}

TEST(BarrierInit, KktServesAsAugDecisionTable)
{
    Instance inst(bartest::hs71());
    inst.intOption("algorithm", 1);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0) << inst.out.text;
    ZLV_context *ctx = inst.ctx;
    struct Row {
        const char *label;
        std::function<void(ZLV_context *)> facts;
        int expected;
    };
    // bar_linsys_storage is a request at 1, a refusal at 0 and automatic at -1. A request still
    // yields 0 in five situations, and a refusal holds even for a convex problem, which the
    // automatic setting would accept.
    const std::vector<Row> rows = {
        {"asked for", [](ZLV_context *c) { c->bar_linsys_storage = 1; }, 1},
        {"asked for, CG algorithm", [](ZLV_context *c) { c->bar_linsys_storage = 1; c->algorithmInUse = 2; }, 0},
        {"asked for, complementarity", [](ZLV_context *c) { c->bar_linsys_storage = 1; c->numCompCons = 1; }, 0},
        {"asked for, limited-memory BFGS", [](ZLV_context *c) { c->bar_linsys_storage = 1; c->hessoptInUse = 6; }, 0},
        {"asked for, dense QR", [](ZLV_context *c) { c->bar_linsys_storage = 1; c->linsolverInUse = 3; }, 0},
        {"asked for, ineqs", [](ZLV_context *c) { c->bar_linsys_storage = 1; c->barLinsysInUse = 3; }, 0},
        {"automatic, convex", [](ZLV_context *c) { c->isConvex = 1; }, 1},
        {"automatic, not known convex", [](ZLV_context *) {}, 0},
        {"automatic, user's solver", [](ZLV_context *c) { c->lsys.aug.linsolver = -1; }, 1},
        {"automatic, cones handled as cones",
         [](ZLV_context *c) { c->numConesIdentified = 1; c->bar_conic_enable = 1; }, 1},
        {"refused", [](ZLV_context *c) { c->bar_linsys_storage = 0; c->isConvex = 1; }, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // All facts the rows may change are reset, for the same context serves every row. Left
        // over, isConvex from one row would turn the next automatic answer from 0 into 1.
        ctx->bar_linsys_storage = -1;
        ctx->algorithmInUse = 1;
        ctx->numCompCons = 0;
        ctx->hessoptInUse = 1;
        ctx->linsolverInUse = 2;
        ctx->barLinsysInUse = 1;
        ctx->isConvex = 0;
        ctx->numConesIdentified = 0;
        ctx->bar_conic_enable = -1;
        ctx->lsys.aug.linsolver = 4;
        ctx->lsys.kkt.linsolver = 5;
        row.facts(ctx);
        EXPECT_EQ(barrierKktServesAsAug(ctx), row.expected);
    }
}

/* The hybrid solver gives the KKT system MA57 and the augmented system
 * MA27 up to 9999 variables plus constraints, MA57 from 10000 on. */
TEST(BarrierInit, HybridSolverSplitsAtTenThousand)
{
    for (const int n : {9999, 10000}) {
        SCOPED_TRACE(n);
        Instance inst(bartest::boxedSquares(n));
        inst.intOption("algorithm", 1);
        inst.intOption("linsolver", 2);
        inst.intOption("outlev", 0);
        inst.prepare();
        ASSERT_EQ(inst.ctx->linsolverInUse, 2);
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        // The split depends on the sum of variables and constraints, so the problem must reach
        // exactly n after presolve; otherwise the two sizes would not test the boundary itself.
        EXPECT_EQ(inst.ctx->pre_n + inst.ctx->pre_m, n);
        EXPECT_EQ(inst.ctx->lsys.kkt.linsolver, 5);
        EXPECT_EQ(inst.ctx->lsys.aug.linsolver, n < 10000 ? 4 : 5);
    }
}

/* ---- Start point ------------------------------------------------------------- */

TEST(BarrierInit, UndefinedStartValuesEndTheRunWithEvaluationError)
{
    struct Row {
        const char *label;
        // Selects the problem whose constraints carry names, since the message prints the name
        // where there is one and c[index] where there is none.
        bool names;
        // Writes NaN or infinity into the application's values after prepare has evaluated the
        // start. An infinite value counts as undefined just as NaN does.
        std::function<void(ZLV_context *)> spoil;
        std::vector<std::string> message;
    };
    const std::vector<Row> rows = {
        {"objective", false, [](ZLV_context *c) { c->app_obj = NAN; },
         {"ERROR: Objective function undefined at the initial point.\n",
          "       Please choose an initial point where the objective is defined.\n"}},
        {"constraint by index", false, [](ZLV_context *c) { c->app_c[1] = INFINITY; },
         {"\nERROR: Constraint c[1] is undefined at the initial point.\n",
          "       Please choose an initial point where all functions are defined.\n"}},
        {"constraint by name", true, [](ZLV_context *c) { c->app_c[2] = NAN; },
         {"\nERROR: Constraint equal is undefined at the initial point.\n",
          "       Please choose an initial point where all functions are defined.\n"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Instance inst(row.names ? bartest::rangesAndSides() : bartest::hs71());
        inst.intOption("algorithm", 1);
        inst.intOption("presolve", 0);
        inst.prepare();
        ZLV_context *ctx = inst.ctx;
        inst.guarded([&] {
            row.spoil(ctx);
            // The spoiled values sit in the application's arrays, while the barrier starts from
            // the presolved ones. Running presolve once more carries them over; without it, init
            // would still see the good values.
            applyPresolve(ctx, ctx->presolveRecord);
            return 0;
        });
        // Drops the output of the preparation, so the expected messages can only come from the
        // initialization.
        inst.out.text.clear();
        EXPECT_EQ(inst.init(), -1);
        // The failure shows in two places: init returns -1 to its caller, and the run's own code
        // -502 is kept in the context together with the finished state.
        EXPECT_EQ(ctx->returnCode, -502);
        EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
        EXPECT_EQ(ctx->lastEvalOk, 0);
        drivertest::expectInOrder(inst.out.text, row.message);
    }
}

/* ---- Trust radius and reruns ------------------------------------------------- */

TEST(BarrierInit, TrustRadiusOfTheFirstRunAndOfARerun)
{
    struct Row {
        const char *label;
        Problem (*make)();
        int algorithm, initpt;
        double radius;
        int shift;
    };
    // The radius follows the problem class and algorithm: 2 for the nonlinear direct run, 1e10 for
    // the LP and 1e20 for CG with shifted slacks. The shift follows bar_initpt: 1 sets it and 3
    // does not, with the direct algorithm keeping radius 2 either way.
    const std::vector<Row> rows = {
        {"nonlinear problem", bartest::hs71, 1, 3, 2.0, 0},
        {"LP", bartest::smallLp, 1, 3, 1e10, 0},
        {"CG algorithm shifting the first slacks", bartest::hs71, 2, 1, 1e20, 1},
        {"direct algorithm shifting the first slacks", bartest::hs71, 1, 1, 2.0, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Instance inst(row.make());
        inst.intOption("algorithm", row.algorithm);
        inst.intOption("bar_initpt", row.initpt);
        inst.prepare();
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        EXPECT_DOUBLE_EQ(ctx->bar.barDelta, row.radius);
        EXPECT_EQ(ctx->barStartPointStep, row.shift);
        EXPECT_EQ(ctx->barSwitchState, 2);
    }

    /* A rerun keeps the radius the previous run ended with, and its arrays
     * are made afresh after the driver's release. */
    Instance inst(bartest::hs71());
    inst.intOption("algorithm", 1);
    inst.prepare();
    ASSERT_EQ(inst.init(), 0);
    ZLV_context *ctx = inst.ctx;
    // A value that differs from the 2.0 a first run would set, so finding 7.5 later proves the
    // radius was carried over.
    ctx->bar.barDelta = 7.5;
    ctx->restartRequested = 1;
    inst.guarded([&] {
        // barrierFinish must see restartRequested still set, because this is what marks the next
        // run as a rerun. The flag is cleared only afterwards.
        barrierFinish(ctx);
        ctx->restartRequested = 0;
        freeBarrierMemory(ctx);
        // The second release checks that freeing already released memory does no harm; the
        // pointers tested below are null by then.
        freeBarrierMemory(ctx);
        return 0;
    });
    EXPECT_EQ(ctx->barPrimalWork, nullptr);
    EXPECT_EQ(ctx->bar.barJac, nullptr);
    ASSERT_EQ(inst.init(), 0);
    EXPECT_EQ(ctx->bar.isRerun, 1);
    EXPECT_DOUBLE_EQ(ctx->bar.barDelta, 7.5);
    EXPECT_NE(ctx->barPrimalWork, nullptr);
    /* The next run of a new solve is a first run again. */
    inst.guarded([&] {
        // This time no restart is requested, so finishing leaves no rerun pending and a following
        // start would choose its own radius.
        barrierFinish(ctx);
        return 0;
    });
    EXPECT_EQ(ctx->bar.rerunPending, 0);
}

/* ---- Repeated Jacobian positions ------------------------------------------- */

/* The modelling API merges a position given twice; the legacy loader
 * refuses it unless datacheck is 0, and then the barrier keeps both
 * entries (their derivatives add up) but never eliminates rows. */
int legacyGradSplit(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                    double *jac, double *, double *, void *)
{
    double J[8];
    hs71::gradient(x, objGrad);
    hs71::jacobian(x, J);
    // Entry 0 is split in halves over positions 0 and 8, both at row 0 and column 0. At x = (1, 5,
    // 5, 1) the derivative 25 is delivered as 12.5 twice, so only code that adds the two gets the
    // true value.
    jac[0] = 0.5 * J[0];
    for (int e = 1; e < 8; ++e) jac[e] = J[e];
    jac[8] = 0.5 * J[0];
    return 0;
}

TEST(BarrierInit, RepeatedJacobianPositions)
{
    /* Modelling API: the repeated pair is one entry. */
    {
        // Halving J[0] before copying it to J[8] keeps the sum equal to the true derivative, so
        // the merged entry can be compared with x1 x2 x3 below. Row elimination stays available
        // because the merge leaves 8 distinct positions.
        Problem p = bartest::hs71();
        p.jacCons.push_back(0);
        p.jacVars.push_back(0);
        const auto jac = p.jac;
        p.jac = [jac](const double *x, double *J) {
            jac(x, J);
            J[0] *= 0.5;
            J[8] = J[0];
        };
        Instance inst(p);
        inst.intOption("algorithm", 1);
        inst.intOption("bar_linsys", 3);
        inst.prepare();
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        EXPECT_EQ(inst.ctx->app_nnzJ, 8);
        EXPECT_EQ(inst.ctx->lsys.kkt.formulation, 3);
        const std::vector<double> J = bartest::denseJacobian(inst.ctx, inst.ctx->bar.barJac);
        const double *x = inst.ctx->barPrimalWork;
        EXPECT_NEAR(J[static_cast<size_t>(inst.ctx->bar.barRowOfCon[0]) * static_cast<size_t>(inst.ctx->barNumPrimal)],
                    x[1] * x[2] * x[3], 1e-9);
    }

    /* Legacy loader. */
    for (const int datacheck : {1, 0}) {
        SCOPED_TRACE(datacheck);
        hs71::Knobs knobs;
        ZLV_context *ctx = ZLV_new_puts(hs71::printToMember<hs71::Knobs>, &knobs);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "datacheck", datacheck), 0);
        // The Hessian structure is emptied below, so a quasi-Newton mode is needed that asks for
        // no second derivatives.
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "hessopt", 2), 0);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "algorithm", 1), 0);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "bar_linsys", 3), 0);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "presolve", 0), 0);
        Hs71Problem p;
        p.nnzJ = 9;
        p.jacVars.push_back(0);
        p.jacCons.push_back(0);
        p.nnzH = 0;
        p.hessRows.clear();
        p.hessCols.clear();
        const int loaded = p.load(ctx);
        if (datacheck == 1) {
            // The loader refuses the problem, so there is nothing to solve. The context is a plain
            // pointer here, not an Instance, and has to be freed before moving on.
            EXPECT_EQ(loaded, -508);
            ZLV_free(&ctx);
            continue;
        }
        ASSERT_EQ(loaded, 0);
        ASSERT_EQ(ZLV_set_func_callback(ctx, hs71::legacyFunc), 0);
        ASSERT_EQ(ZLV_set_grad_callback(ctx, legacyGradSplit), 0);
        // Six multipliers: one for each of the 2 constraints and the 4 variables.
        std::vector<double> x(4), lambda(6);
        double obj = 0.0;
        ZLV_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &knobs);
        // The solve has set its own state and return code, so both are put back to those of a
        // running solve before presolve and the barrier start are repeated by hand. The checks
        // below then look at a freshly built layout.
        const int rc = zlvGuard(ctx, [&] {
            ctx->solveState = ZLV_STATE_RUNNING;
            ctx->returnCode = 0;
            applyPresolve(ctx, ctx->presolveRecord);
            return barrierInitialize(ctx);
        });
        ASSERT_EQ(rc, 0) << knobs.out.text;
        EXPECT_EQ(ctx->pre_nnzJ, 9);
        // Formulation 3 was requested, but both entries at the same position are still there, so
        // both systems fall back to 1.
        EXPECT_EQ(ctx->lsys.kkt.formulation, 1);
        EXPECT_EQ(ctx->lsys.aug.formulation, 1);
        const std::vector<double> J = bartest::denseJacobian(ctx, ctx->bar.barJac);
        const double *xb = ctx->barPrimalWork;
        // The dense matrix adds the two halves, so the full derivative comes out although the
        // sparse Jacobian still holds 9 entries.
        EXPECT_NEAR(J[static_cast<size_t>(ctx->bar.barRowOfCon[0]) * static_cast<size_t>(ctx->barNumPrimal)],
                    xb[1] * xb[2] * xb[3], 1e-9);
        EXPECT_EQ(knobs.out.text.find("TBD"), std::string::npos);
        ZLV_free(&ctx);
    }
}

} // namespace
