/*
 * reductionDetailsTest.cpp -- the finer rules of the reductions:
 * complementarity doubletons, deduced bounds that cross by less than the
 * tolerance, the undo of a relaxed bound (which must keep the Lagrangian
 * gradient as it was), and the coefficient improvement rule.
 */
#include <string>
#include <vector>

#include "linearModelSupport.h"
#include "presolve/presolveReduce.h"

namespace {

/* x0 and x1 are a complementarity pair, 2 x0 + x2 = 4 decides x0 through
 * x2's bounds. With presolve off the pair still gets its doubleton: when
 * x2's range closes, x0 is fixed and its partner goes to 0; the row stays. */
TEST(PresolveReductions, ComplementarityDoubleton)
{
    struct Row {
        const char *name;
        double x2Up;
        int removed;
        double lo, up;
    } rows[] = {
        {"range closes", 1 + 1e-9, 1, (4 - (1 + 1e-9)) / 2, 1.5},
        {"range stays open", 2, 0, 0, 10},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const LinModel model{0, {1, 1, 0}, {0, 0, 1}, {10, 10, r.x2Up}, {LinRow{{{0, 2}, {2, 1}}, 4, 4}}, {}};
        PresolveFixture f(model.problem());
        ZLV_context *ctx = f.ctx;
        const int a = 0, b = 1;
        ASSERT_EQ(ZLV_set_compcons(ctx, 1, &a, &b), 0);
        ctx->presolve = 0;
        model.evaluate(ctx);
        ASSERT_EQ(f.analyze(), 1) << f.out.text;
        EXPECT_EQ(f.out.text, "");
        const ZLV_presolve_record *rec = ctx->presolveRecord;
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(rec->numColElims, 1);
        EXPECT_EQ(rec->colElims[0].var, 0);
        EXPECT_EQ(rec->colElims[0].conCoef, 2.0);
        EXPECT_EQ(rec->ops->entries[rec->ops->top]->kind, ZLV_PRESOLVE_COMP_DOUBLETON);
        EXPECT_EQ(ctx->varRemovedReason[0], 7);
        EXPECT_EQ(ctx->conRemovedReason[0], 8);
        EXPECT_EQ(ctx->conRemoved[0], 0);
        EXPECT_EQ(ctx->varRemoved[0], r.removed);
        EXPECT_EQ(ctx->compRemoved[0], r.removed);
        EXPECT_DOUBLE_EQ(ctx->app_xLoPresolve[0], r.lo);
        EXPECT_DOUBLE_EQ(ctx->app_xUpPresolve[0], r.up);
        EXPECT_EQ(ctx->app_xUpPresolve[1], r.removed ? 0.0 : 10.0);
    }
}

/* A singleton row x0 >= t with x0 <= 3: a crossing below presolve_tol
 * fixes x0 at 3, a larger one proves the bounds infeasible. */
TEST(PresolveReductions, CrossingWithinTheToleranceIsNoFailure)
{
    struct Row {
        double t;
        int code;
    } rows[] = {{3 + 5e-7, 1}, {3 + 2e-6, -205}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.t);
        const LinModel model{
            0, {1, 1}, {0, 0}, {3, 5}, {LinRow{{{0, 1}}, r.t, kInf}, LinRow{{{0, 1}, {1, 1}}, 0, 6}}, {}};
        PresolveFixture f(model.problem());
        ZLV_context *ctx = f.ctx;
        ctx->presolveLevelInUse = 2;
        ctx->presolveInitptInUse = 2;
        model.evaluate(ctx);
        ASSERT_EQ(f.analyze(), r.code) << f.out.text;
        if (r.code == 1) {
            EXPECT_EQ(ctx->varRemoved[0], 1);
            EXPECT_EQ(ctx->app_xLoPresolve[0], 3.0);
            EXPECT_EQ(ctx->app_xUpPresolve[0], 3.0);
        } else {
            EXPECT_NEAR(ctx->presolveRecord->failAmount, 2e-6, 1e-12);
            EXPECT_EQ(ctx->presolveDone, 0);
        }
    }
}

/* The undo of a relaxed bound moves a multiplier between the variable's
 * bound and the row; the Lagrangian gradient of every variable stays what
 * it was (a kept variable of the row compensates through its bound
 * multiplier). Row x0 + x1 <= 4. */
TEST(Postsolve, RelaxedBoundUndoKeepsTheGradient)
{
    struct Row {
        const char *name;
        double lo, up;    /* presolved bounds of x0 */
        int side;         /* of the record */
        double x0;
        std::vector<double> lambda, expected; /* row, x0, x1 */
    } rows[] = {
        /* x0 sits on the bound only the row implies: the row takes over */
        {"bound to row", 0, 4, 1, 4, {0, 1, -0.5}, {1, 0, -1.5}},
        /* x0 fixed, the row inactive: the row's multiplier goes to the bound */
        {"row to bound", 3, 3, -1, 3, {0.5, -2, -0.5}, {0, -1.5, 0}},
        /* x0 at its own lower bound: nothing moves */
        {"at the user bound", 0, 4, 1, 0, {0, -1, -0.5}, {0, -1, -0.5}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const LinModel model{0, {-1, 0.5}, {0, 0}, {10, 10}, {LinRow{{{0, 1}, {1, 1}}, -kInf, 4}}, {}};
        PresolveFixture f(model.problem());
        ZLV_context *ctx = f.ctx;
        model.evaluate(ctx);
        ASSERT_EQ(f.analyze(), 1);
        ctx->app_xLoPresolve[0] = r.lo;
        ctx->app_xUpPresolve[0] = r.up;
        ctx->app_x[0] = r.x0;
        ctx->app_x[1] = 0;
        model.evaluate(ctx);
        for (int k = 0; k < 3; ++k) ctx->app_lambda[k] = r.lambda[k];
        std::vector<double> before(2), g(2);
        lagrangianGradient(ctx, 2, 1, 2, ctx->app_jacIndexCons, ctx->app_jacIndexVars, ctx->app_jac, ctx->app_objGrad,
                           ctx->app_lambda, ctx->app_conType, before.data());
        g = before;
        const ZLV_presolve_bndrelax rec{0, r.side, 0, 1.0, r.side > 0 ? 4.0 : 3.0};
        undoBoundRelax(ctx, &rec, g.data(), ctx->app_lambda);
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(ctx->app_lambda[k], r.expected[k]) << k;
        std::vector<double> after(2);
        lagrangianGradient(ctx, 2, 1, 2, ctx->app_jacIndexCons, ctx->app_jacIndexVars, ctx->app_jac, ctx->app_objGrad,
                           ctx->app_lambda, ctx->app_conType, after.data());
        for (int j = 0; j < 2; ++j) {
            EXPECT_DOUBLE_EQ(after[j], before[j]) << j;
            EXPECT_DOUBLE_EQ(g[j], before[j]) << j;
        }
    }
}

/* The doubleton x0 + x1 = 2 with x0 in [2, 5] eliminated x0 and fixed x1
 * at 0, its own lower bound and the upper bound x0 >= 2 gives it. At the
 * optimum (2, 0) the cost of x1 decides which holds it: pushed down, its
 * own bound (the row and x0 keep no multiplier); pushed up, the row and
 * x0's lower bound. Either way the user problem is stationary with
 * multipliers of the right signs. */
TEST(Postsolve, DoubletonUndoFollowsTheKeptVariablesSign)
{
    struct Row {
        const char *name;
        double cost; /* of x1 */
        std::vector<double> expected; /* row, x0, x1 */
    } rows[] = {
        {"held by its own bound", 1, {0, 0, -1}},
        {"held through the eliminated variable", -1, {1, -1, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const LinModel model{0, {0, r.cost}, {2, 0}, {5, 10}, {LinRow{{{0, 1}, {1, 1}}, 2, 2}}, {}};
        PresolveFixture f(model.problem());
        ZLV_context *ctx = f.ctx;
        model.evaluate(ctx);
        ASSERT_EQ(f.analyze(), 1);
        /* What the doubleton leaves: x0 eliminated with the row, x1 fixed;
         * undoPresolve gave the row -c0/a0 = 0 and both bounds 0. */
        ctx->varRemoved[0] = ctx->varRemoved[1] = 1;
        ctx->varRemovedReason[0] = 5;
        ctx->varRemovedReason[1] = 2;
        ctx->conRemoved[0] = 1;
        ctx->app_x[0] = 2;
        ctx->app_x[1] = 0;
        model.evaluate(ctx);
        for (int k = 0; k < 3; ++k) ctx->app_lambda[k] = 0.0;
        std::vector<double> g(2);
        lagrangianGradient(ctx, 2, 1, 2, ctx->app_jacIndexCons, ctx->app_jacIndexVars, ctx->app_jac, ctx->app_objGrad,
                           ctx->app_lambda, ctx->app_conType, g.data());
        const ZLV_presolve_doubleton rec{0, 0, 1, 2, 0.0, 0.0};
        undoDoubletonMultipliers(ctx, &rec, g.data(), ctx->app_lambda);
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(ctx->app_lambda[k], r.expected[k]) << k;
        for (int j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(g[j], 0.0) << j;
        const UserKkt k = modelKkt(ctx, model, ctx->app_x, ctx->app_lambda);
        EXPECT_LT(k.stationarity, 1e-12);
        EXPECT_EQ(k.wrongSigns, 0);
    }
}

/* a x + rest <= rhs with x in {0, 1} (or [l, l + 1]) and rest <= maxRest:
 * the coefficient and the side shrink by d when d >= tol; the rows cut off
 * the same points of the box. */
TEST(PresolveReductions, CoefficientImprovementRule)
{
    struct Row {
        double a, lo, up, maxRest, rhs;
        int improves;
        double newA, newRhs;
    } rows[] = {
        {5, 0, 1, 2, 4, 1, 3, 2},     /* d = 4 - 0 - 2 = 2 */
        {-5, 0, 1, 2, 4, 1, 2, 4},    /* d = 4 + 5 - 2 = 7 */
        {5, 0, 1, 4, 4, 0, 5, 4},     /* d = 0: nothing to gain */
        {5, 0, INFINITY, 2, 4, 0, 5, 4}, /* no upper bound */
        {1e-7, 0, 1, 2, 4, 0, 1e-7, 4},  /* coefficient below the tolerance */
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.a);
        double a = r.a, rhs = r.rhs;
        EXPECT_EQ(improveCoefficient(r.a, r.lo, r.up, r.maxRest, r.rhs, 1e-6, &a, &rhs), r.improves);
        EXPECT_DOUBLE_EQ(a, r.newA);
        EXPECT_DOUBLE_EQ(rhs, r.newRhs);
    }
}

/* Running out of memory anywhere in presolve returns -503 and leaves
 * nothing behind (the sanitizer build checks the leaks); the model has a
 * reduction of every kind that allocates. */
TEST(PresolveReductions, RunningOutOfMemoryAnywhereReturns503)
{
    const LinModel model{0,
                         {-1, 0, 1, 2, 1, 1},
                         {0, 0, 0, -kInf, 1, 1},
                         {2, 10, 10, kInf, 5, 5},
                         {LinRow{{{0, 1}, {1, 2}}, 4, 4}, LinRow{{{1, 1}, {2, 1}}, 1.5, kInf},
                          LinRow{{{3, 1}, {2, 1}}, 3, 3}, LinRow{{{4, 1}, {5, 1}}, -kInf, 2},
                          LinRow{{{2, 2}}, 1, kInf}},
                         {}};
    int failures = 0;
    for (int after = 0;; ++after) {
        SCOPED_TRACE(after);
        PresolveFixture f(model.problem());
        ZLV_context *ctx = f.ctx;
        ctx->presolveLevelInUse = 2;
        ctx->presolveInitptInUse = 2;
        ctx->presolveTightenInUse = 1;
        model.evaluate(ctx);
        zlvTestFailAllocationAfter(after);
        const int rc = f.analyze();
        zlvTestFailAllocationAfter(-1);
        if (rc == 1) {
            EXPECT_EQ(f.out.text, "Zelvio presolve eliminated 5 variables and 5 constraints.\n\n");
            break;
        }
        ASSERT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
        ++failures;
    }
    EXPECT_GT(failures, 20);
}

} // namespace
