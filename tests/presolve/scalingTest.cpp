/* scalingTest.cpp -- the scale factors of the internal problem, the scaled
 * data, bounds scaled exactly once, centred variables, and errors of a
 * point of the scaled problem measured where the user sees them. */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "linalg/zlvErrorMeasures.h"
#include "presolveTestSupport.h"

namespace {

/* Rows with largest |J| of 1e4, 10, none and 1e12, each x >= 0 type. */
Hs71Problem fourRows()
{
    Hs71Problem p = emptyProblem(2, 4);
    p.cLo = {0, 0, 0, 0};
    addEntry(p, 0, 0);
    addEntry(p, 0, 1);
    addEntry(p, 1, 0);
    addEntry(p, 1, 1);
    addEntry(p, 3, 0);
    addEntry(p, 3, 1);
    return p;
}

void evaluateFourRows(ZLV_context *ctx)
{
    const double jac[] = {1e4, -50, 10, -3, 1e12, 1};
    for (int k = 0; k < 6; ++k) ctx->app_jac[k] = jac[k];
    ctx->app_objGrad[0] = -1e3;
    ctx->app_objGrad[1] = 7;
    ctx->app_obj = 2;
    for (int i = 0; i < 4; ++i) ctx->app_c[i] = i + 1;
    ctx->app_x[0] = 1;
    ctx->app_x[1] = 2;
}

/* scale 3: each row whose largest entry exceeds 100 is brought down to
 * 100 (never by more than 1e-8); other rows, rows without entries and the
 * objective likewise. The data are multiplied accordingly. */
TEST(Scaling, ComputedFactorsBringRowsDownTo100)
{
    PresolveFixture f(fourRows());
    ZLV_context *ctx = f.ctx;
    ctx->scale = 3;
    ASSERT_EQ(f.analyze(), 1);
    evaluateFourRows(ctx);
    f.apply();
    const double *w = ctx->pre_cScaleFactors;
    EXPECT_DOUBLE_EQ(w[0], 0.01);
    EXPECT_EQ(w[1], 1.0);
    EXPECT_EQ(w[2], 1.0);
    EXPECT_EQ(w[3], 1e-8);
    EXPECT_DOUBLE_EQ(w[4], 0.1);
    EXPECT_DOUBLE_EQ(ctx->pre_jac[0], 100.0);
    EXPECT_DOUBLE_EQ(ctx->pre_jac[1], -0.5);
    EXPECT_EQ(ctx->pre_jac[2], 10.0);
    EXPECT_DOUBLE_EQ(ctx->pre_jac[4], 1e4);
    EXPECT_DOUBLE_EQ(ctx->pre_c[0], 0.01);
    EXPECT_DOUBLE_EQ(ctx->pre_c[3], 4e-8);
    EXPECT_DOUBLE_EQ(ctx->pre_obj, 0.2);
    EXPECT_DOUBLE_EQ(ctx->pre_objGrad[0], -100.0);
    EXPECT_EQ(ctx->scaleFactorsReady, 1);

    /* Chosen once: a later evaluation with other values keeps them. */
    ctx->app_jac[0] = 1.0;
    f.apply();
    EXPECT_DOUBLE_EQ(ctx->pre_cScaleFactors[0], 0.01);
    EXPECT_DOUBLE_EQ(ctx->pre_jac[0], 0.01);
}

/* A warm restart of an unchanged model keeps the factors of the solve
 * before; when the algorithm then turns its warm start down, the solve
 * goes on with those same factors: its bounds were scaled once with them
 * and a linear model's derivatives are not evaluated again. The data a new
 * choice would see are no longer those the factors came from (here row 0's
 * largest entry is 50, which would give it the factor 1). */
TEST(Scaling, FactorsKeptByAWarmRestartHoldWhenItIsTurnedDown)
{
    PresolveFixture f(fourRows());
    ZLV_context *ctx = f.ctx;
    ctx->scale = 3;
    ASSERT_EQ(f.analyze(), 1);
    evaluateFourRows(ctx);
    f.apply();
    ASSERT_DOUBLE_EQ(ctx->pre_cScaleFactors[0], 0.01);
    f.undo();

    /* The restart: ZV_solve clears the flag, the model is the one solved. */
    ctx->scaleFactorsReady = 0;
    ctx->firstSolveState = 2;
    ctx->modelState = -1;
    f.apply();
    EXPECT_DOUBLE_EQ(ctx->pre_cScaleFactors[0], 0.01);
    EXPECT_EQ(ctx->scaleFactorsReady, 1);
    f.undo();

    /* Turned down mid-solve: the data are scaled again for the cold run. */
    ctx->firstSolveState = 1;
    ctx->app_jac[0] = 1.0;
    f.apply();
    EXPECT_DOUBLE_EQ(ctx->pre_cScaleFactors[0], 0.01);
    EXPECT_DOUBLE_EQ(ctx->pre_jac[0], 0.01);
    EXPECT_EQ(ctx->pre_cScaleFactors[3], 1e-8);
}

/* Where the factors come from in each mode. */
TEST(Scaling, FactorsByMode)
{
    struct Row {
        const char *name;
        int scale;
        std::vector<double> userCon; /* empty: none given */
        double userObj;              /* 0: none given */
        int hessopt;                 /* in use when the factors are chosen */
        std::vector<double> expected;
    } rows[] = {
        {"user_none without user factors", 2, {}, 0, 1, {1, 1, 1, 1, 1}},
        {"user_none with user factors", 2, {0, 3, 0.5, 0}, 4, 1, {1, 3, 0.5, 1, 4}},
        {"user_internal: a zero user factor keeps the computed one", 1, {0, 3, 0, 2}, 0, 1, {0.01, 3, 1, 2, 0.1}},
        {"user_internal with an objective factor", 1, {}, 0.25, 1, {0.01, 1, 1, 1e-8, 0.25}},
        {"internal ignores user factors", 3, {5, 5, 5, 5}, 5, 1, {0.01, 1, 1, 1e-8, 0.1}},
        {"Gauss-Newton keeps the objective unscaled", 1, {}, 4, 7, {0.01, 1, 1, 1e-8, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PresolveFixture f(fourRows());
        ZLV_context *ctx = f.ctx;
        ctx->scale = row.scale;
        std::vector<double> con = row.userCon;
        if (!con.empty()) {
            ASSERT_EQ(ZLV_set_con_scalings(ctx, con.data(), nullptr), 0);
        }
        if (row.userObj != 0) {
            ASSERT_EQ(ZLV_set_obj_scaling(ctx, row.userObj), 0);
        }
        ASSERT_EQ(f.analyze(), 1);
        evaluateFourRows(ctx);
        ctx->hessoptInUse = row.hessopt;
        f.apply();
        for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(ctx->pre_cScaleFactors[i], row.expected[i]) << i;
    }
}

/* An objective factor of 1 leaves the Hessian and the multipliers as they
 * are; another one multiplies both. */
TEST(Scaling, ObjectiveFactorOneLeavesHessianAndMultipliers)
{
    Hs71Problem p = emptyProblem(2, 1);
    p.objType = 2;
    p.cLo = {0};
    addEntry(p, 0, 0);
    p.nnzH = 2;
    p.hessRows = {0, 0};
    p.hessCols = {0, 1};
    for (double objFactor : {1.0, 0.5}) {
        SCOPED_TRACE(objFactor);
        PresolveFixture f(p);
        ZLV_context *ctx = f.ctx;
        ctx->scale = 2;
        ASSERT_EQ(ZLV_set_obj_scaling(ctx, objFactor), 0);
        ASSERT_EQ(f.analyze(), 1);
        ctx->app_hess[0] = 0.1;
        ctx->app_hess[1] = 0.3;
        ctx->app_lambda[0] = 0.7;
        ctx->app_lambda[1] = -0.9;
        f.apply(8);
        EXPECT_EQ(ctx->pre_hess[0], 0.1 * objFactor);
        EXPECT_EQ(ctx->pre_hess[1], 0.3 * objFactor);
        EXPECT_EQ(ctx->pre_lambda[0], 0.7 * objFactor);
        EXPECT_EQ(ctx->pre_lambda[1], -0.9 * objFactor);
    }
}

/* Centre 5 and factor 2 turn bounds [1, 9] into [-2, 2]; a bound at
 * exactly bndrange is neither shifted nor scaled; rows take their factor.
 * The stored bounds are scaled once, also over many transfers, and again
 * once after presolve rebuilt them while the factors stayed. */
TEST(Scaling, BoundsScaledExactlyOnce)
{
    Hs71Problem p = emptyProblem(3, 1);
    p.xLo = {1, -1e20, 0};
    p.xUp = {9, 1e20, 1e20};
    p.cLo = {2};
    p.cUp = {6};
    addEntry(p, 0, 0);
    addEntry(p, 0, 2);
    PresolveFixture f(p);
    ZLV_context *ctx = f.ctx;
    ctx->scale = 2;
    double factors[] = {2, 3, 4}, centres[] = {5, 1, 1}, con[] = {0.5};
    ASSERT_EQ(ZLV_set_var_scalings(ctx, factors, centres), 0);
    ASSERT_EQ(ZLV_set_con_scalings(ctx, con, nullptr), 0);
    const std::vector<double> lo{-2, -1e20, -0.25}, up{2, 1e20, 1e20};
    const std::vector<double> cLo{1, -1e20}, cUp{1e20, 3};
    auto check = [&] {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(ctx->pre_xLoBnds[j], lo[j]) << j;
            EXPECT_EQ(ctx->pre_xUpBnds[j], up[j]) << j;
        }
        ASSERT_EQ(ctx->pre_m, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(ctx->pre_cLoBnds[i], cLo[i]) << i;
            EXPECT_EQ(ctx->pre_cUpBnds[i], cUp[i]) << i;
        }
    };
    ASSERT_EQ(f.analyze(), 1);
    for (int k = 0; k < 3; ++k) {
        f.apply();
        f.undo();
    }
    check();
    ctx->presolveDone = 0;
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(ctx->pre_xLoBnds[0], 1); /* rebuilt, not yet scaled */
    EXPECT_EQ(ctx->scaleFactorsReady, 1);
    f.apply();
    check();

    /* The kernels on their own; NULL parts are skipped. */
    double x[] = {7, 1e20}, l[] = {1, -1e20}, u[] = {9, 1e20};
    const double s[] = {2, 2}, c[] = {5, 5};
    f.run([&] {
        scaleVector(ctx, 1, s, c, x);
        EXPECT_EQ(x[0], 1.0);
        unscaleVector(ctx, 1, nullptr, c, x);
        EXPECT_EQ(x[0], 6.0);
        scaleBounds(ctx, 2, nullptr, c, l, u);
        EXPECT_EQ(l[0], -4.0);
        EXPECT_EQ(l[1], -1e20);
        EXPECT_EQ(u[1], 1e20);
        double h[] = {1, 2}, w[] = {3, 0.5};
        const int rows[] = {0, 0}, cols[] = {0, 1};
        const double v[] = {2, 10};
        scaleHessianValues(ctx, v, 1, w, 2, h, rows, cols);
        EXPECT_EQ(h[0], 2.0);
        EXPECT_EQ(h[1], 20.0);
    });
}

/* Point and multipliers come back after apply and undo, up to rounding,
 * in every mode, with factors and centres. */
TEST(Scaling, ApplyThenUndoRestoresPointAndMultipliers)
{
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        Hs71Problem p = fourRows();
        p.objGoal = mode == 2 ? 1 : 0;
        PresolveFixture f(p);
        ZLV_context *ctx = f.ctx;
        ctx->scale = mode;
        double factors[] = {3, 0.2}, centres[] = {-1, 4};
        ASSERT_EQ(ZLV_set_var_scalings(ctx, factors, centres), 0);
        ASSERT_EQ(f.analyze(), 1);
        evaluateFourRows(ctx);
        const std::vector<double> lambda{0.3, -7, 1e-3, 2e5, 0.9, -0.1};
        for (int k = 0; k < 6; ++k) ctx->app_lambda[k] = lambda[k];
        f.apply();
        EXPECT_DOUBLE_EQ(ctx->pre_x[0], 2.0 / 3.0);
        EXPECT_DOUBLE_EQ(ctx->pre_x[1], -10.0);
        f.undo();
        EXPECT_DOUBLE_EQ(ctx->app_x[0], 1.0);
        EXPECT_DOUBLE_EQ(ctx->app_x[1], 2.0);
        for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(ctx->app_lambda[k], lambda[k]) << k;
    }
}

/* min 1000 x0 + 2 x1 s.t. 500 x0 + 1e4 x1 >= 20, 0 <= x0 <= 10,
 * -5 <= x1 <= 5, with variable factors (2, 0.5) and centres (1, 0). */
struct ScaledLp {
    PresolveFixture f;
    ZLV_context *ctx;
    ScaledLp() : f(problem()), ctx(f.ctx)
    {
        ctx->scale = 3;
        double factors[] = {2, 0.5}, centres[] = {1, 0};
        EXPECT_EQ(ZLV_set_var_scalings(ctx, factors, centres), 0);
        EXPECT_EQ(f.analyze(), 1);
        /* The evaluation at the start point (3, 1). */
        ctx->app_x[0] = 3;
        ctx->app_x[1] = 1;
        ctx->app_objGrad[0] = 1000;
        ctx->app_objGrad[1] = 2;
        ctx->app_jac[0] = 500;
        ctx->app_jac[1] = 1e4;
        ctx->app_c[0] = row(3, 1);
        ctx->app_obj = 3002;
        f.apply();
    }
    static Hs71Problem problem()
    {
        Hs71Problem p = emptyProblem(2, 1);
        p.xLo = {0, -5};
        p.xUp = {10, 5};
        p.cLo = {20};
        addEntry(p, 0, 0);
        addEntry(p, 0, 1);
        return p;
    }
    static double row(double x0, double x1) { return 500 * x0 + 1e4 * x1; }
    double userFeasError()
    {
        double xErr = 0, cErr = 0;
        ctx->app_c[0] = row(ctx->app_x[0], ctx->app_x[1]);
        return computeFeasError(ctx, 2, 1, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds, ctx->app_c,
                                ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
    }
    double internalFeasError(const double *y)
    {
        double xErr = 0, cErr = 0;
        const double x0 = 2 * y[0] + 1, x1 = 0.5 * y[1];
        const double c = ctx->pre_cScaleFactors[0] * row(x0, x1);
        return computeFeasError(ctx, 2, 1, y, ctx->pre_xLoBnds, ctx->pre_xUpBnds, &c, ctx->pre_cLoBnds,
                                ctx->pre_cUpBnds, &xErr, &cErr);
    }
};

/* A point of the scaled problem, mapped back, is measured in the user's
 * terms: its feasibility error is the unscaled violation, and multipliers
 * that make the scaled problem stationary make the user problem
 * stationary too (the bound multipliers carry the variable factors). */
TEST(Scaling, ErrorsOfAScaledPointAreReportedUnscaled)
{
    ScaledLp lp;
    ZLV_context *ctx = lp.ctx;
    ASSERT_DOUBLE_EQ(ctx->pre_cScaleFactors[0], 0.01);
    ASSERT_DOUBLE_EQ(ctx->pre_cScaleFactors[1], 0.1);
    EXPECT_DOUBLE_EQ(ctx->pre_objGrad[0], 200.0);
    EXPECT_DOUBLE_EQ(ctx->pre_objGrad[1], 0.1);
    EXPECT_DOUBLE_EQ(ctx->pre_jac[0], 10.0);
    EXPECT_DOUBLE_EQ(ctx->pre_jac[1], 50.0);
    EXPECT_DOUBLE_EQ(ctx->pre_xLoBnds[0], -0.5);
    EXPECT_DOUBLE_EQ(ctx->pre_cLoBnds[0], 0.2);

    /* Infeasible: x = (0, 0.001) gives the row 10 < 20. */
    const double y1[] = {-0.5, 0.002};
    EXPECT_NEAR(lp.internalFeasError(y1), 0.1, 1e-12);
    ctx->pre_x[0] = y1[0];
    ctx->pre_x[1] = y1[1];
    lp.f.undo();
    EXPECT_DOUBLE_EQ(ctx->app_x[0], 0.0);
    EXPECT_DOUBLE_EQ(ctx->app_x[1], 0.001);
    EXPECT_NEAR(lp.userFeasError(), 10.0, 1e-9);

    /* Optimal: x = (0, 0.002), the row and x0 at their lower bounds. */
    lp.f.apply();
    const double y2[] = {-0.5, 0.004};
    const double internalLambda[] = {-0.002, -199.98, 0.0};
    ctx->pre_x[0] = y2[0];
    ctx->pre_x[1] = y2[1];
    for (int k = 0; k < 3; ++k) ctx->pre_lambda[k] = internalLambda[k];
    std::vector<double> g(2);
    double internalStationarity = 0;
    lp.f.run([&] {
        internalStationarity = lagrangianGradient(ctx, 2, 1, 2, ctx->pre_jacIndexCons, ctx->pre_jacIndexVars,
                                                  ctx->pre_jac, ctx->pre_objGrad, ctx->pre_lambda, ctx->conType,
                                                  g.data());
    });
    EXPECT_NEAR(internalStationarity, 0.0, 1e-11);
    EXPECT_NEAR(lp.internalFeasError(y2), 0.0, 1e-12);

    lp.f.undo();
    EXPECT_NEAR(ctx->app_lambda[0], -2e-4, 1e-15);
    EXPECT_NEAR(ctx->app_lambda[1], -999.9, 1e-9);
    EXPECT_EQ(ctx->app_lambda[2], 0.0);
    EXPECT_NEAR(lp.userFeasError(), 0.0, 1e-9);
    double userStationarity = 1, optErr = 1, complErr = 1;
    std::vector<double> lambda(ctx->app_lambda, ctx->app_lambda + 3);
    lp.f.run([&] {
        userStationarity = lagrangianGradient(ctx, 2, 1, 2, ctx->app_jacIndexCons, ctx->app_jacIndexVars,
                                              ctx->app_jac, ctx->app_objGrad, lambda.data(), ctx->app_cBndClass,
                                              g.data());
        computeOptError(ctx, 0, 2, 1, 2, lambda.data(), ctx->app_jac, ctx->app_jacIndexVars, ctx->app_jacIndexCons,
                        ctx->app_objGrad, ctx->app_cBndClass, ctx->app_cLoBnds, ctx->app_cUpBnds,
                        ctx->app_xBndClass, ctx->app_xLoBnds, ctx->app_xUpBnds, ctx->app_x, ctx->app_c, g.data(),
                        &optErr, &complErr);
    });
    EXPECT_NEAR(userStationarity, 0.0, 1e-9);
    EXPECT_NEAR(optErr, 0.0, 1e-9);
    EXPECT_NEAR(complErr, 0.0, 1e-9);
}

} // namespace
