/* Feasibility and optimality errors, multiplier adjustment and projection,
 * per-item feasibility, sums by index, the best-point store and the
 * interpolation steps. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/zlvContextLife.h"
#include "context/zlvMemory.h"
#include "linalg/zlvErrorMeasures.h"
#include "testSupport.h"

namespace {

constexpr double kInf = 1e20;

/* An instance with the infinite-bound limit fixed at 1e20. */
struct Instance {
    ZLV_context *ctx;
    Instance() : ctx(ZLV_new()) { ctx->bndrange = kInf; }
    ~Instance() { ZLV_free(&ctx); }
};

/* Hock-Schittkowski problem 71:
 *   min x1 x4 (x1 + x2 + x3) + x3
 *   s.t. x1 x2 x3 x4 >= 25,  x1^2 + x2^2 + x3^2 + x4^2 = 40,  1 <= x <= 5
 * at its published optimum. The multipliers are not taken from anywhere:
 * they are fitted here by least squares on the stationarity conditions
 * grad f + l1 grad c1 + l2 grad c2 + mu e1 = 0 with the active bound x1 = 1. */
struct Hs71 {
    static constexpr int n = 4, m = 2, nnzJ = 8;
    double x[n] = {1.0, 4.7429994, 3.8211503, 1.3794082};
    double xLo[n] = {1, 1, 1, 1}, xUp[n] = {5, 5, 5, 5};
    double cLo[m] = {25, 40}, cUp[m] = {kInf, 40};
    int32_t conType[m] = {1, 4}; /* bound classes: lower only, equality */
    int32_t varClass[n] = {3, 3, 3, 3};
    int32_t jacCons[nnzJ] = {0, 0, 0, 0, 1, 1, 1, 1};
    int32_t jacVars[nnzJ] = {0, 1, 2, 3, 0, 1, 2, 3};
    double f, c[m], objGrad[n], jac[nnzJ];
    double lambda[m + n] = {}; /* constraints first, then bounds */

    Hs71()
    {
        const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
        f = x1 * x4 * (x1 + x2 + x3) + x3;
        c[0] = x1 * x2 * x3 * x4;
        c[1] = x1 * x1 + x2 * x2 + x3 * x3 + x4 * x4;
        const double g[n] = {x4 * (2 * x1 + x2 + x3), x1 * x4, x1 * x4 + 1, x1 * (x1 + x2 + x3)};
        const double g1[n] = {x2 * x3 * x4, x1 * x3 * x4, x1 * x2 * x4, x1 * x2 * x3};
        for (int i = 0; i < n; i++) {
            objGrad[i] = g[i];
            jac[i] = g1[i];
            jac[4 + i] = 2 * x[i];
        }
        fitMultipliers();
    }

    /* Normal equations A^T A z = -A^T grad f, A = [grad c1, grad c2, e1]. */
    void fitMultipliers()
    {
        double A[n][3];
        for (int i = 0; i < n; i++) {
            A[i][0] = jac[i];
            A[i][1] = jac[4 + i];
            A[i][2] = i == 0 ? 1.0 : 0.0;
        }
        double M[3][4] = {};
        for (int r = 0; r < 3; r++) {
            for (int s = 0; s < 3; s++)
                for (int i = 0; i < n; i++) M[r][s] += A[i][r] * A[i][s];
            for (int i = 0; i < n; i++) M[r][3] -= A[i][r] * objGrad[i];
        }
        for (int p = 0; p < 3; p++)
            for (int r = p + 1; r < 3; r++) {
                const double q = M[r][p] / M[p][p];
                for (int s = p; s < 4; s++) M[r][s] -= q * M[p][s];
            }
        double z[3];
        for (int r = 2; r >= 0; r--) {
            z[r] = M[r][3];
            for (int s = r + 1; s < 3; s++) z[r] -= M[r][s] * z[s];
            z[r] /= M[r][r];
        }
        lambda[0] = z[0];
        lambda[1] = z[1];
        lambda[m + 0] = z[2];
    }

    double optError(ZLV_context *ctx, int goal, double *g, double *opt, double *compl_)
    {
        return computeOptError(ctx, goal, n, m, nnzJ, lambda, jac, jacVars, jacCons, objGrad,
                               conType, cLo, cUp, varClass, xLo, xUp, x, c, g, opt, compl_);
    }
};

} // namespace

TEST(ErrorMeasures, Hs71OptimumIsFeasibleAndOptimal)
{
    Instance in;
    Hs71 p;
    EXPECT_NEAR(p.f, 17.0140173, 1e-6);
    /* Sign conventions under minimization: the lower-bounded constraint and
     * the active lower bound carry non-positive multipliers. */
    EXPECT_LT(p.lambda[0], 0.0);
    EXPECT_LT(p.lambda[Hs71::m], 0.0);

    double xErr = -1, cErr = -1;
    const double feas = computeFeasError(in.ctx, Hs71::n, Hs71::m, p.x, p.xLo, p.xUp, p.c, p.cLo,
                                         p.cUp, &xErr, &cErr);
    EXPECT_EQ(xErr, 0.0);
    EXPECT_LT(cErr, 1e-6);
    EXPECT_GT(cErr, 0.0); /* the published digits leave c1 a hair below 25 */
    EXPECT_EQ(feas, cErr);

    double g[Hs71::n], opt = -1, compl_ = -1;
    const double lambdaX1 = p.lambda[Hs71::m];
    const double err = p.optError(in.ctx, 0, g, &opt, &compl_);
    EXPECT_LT(err, 1e-6);
    EXPECT_LT(opt, 1e-6);
    EXPECT_LT(compl_, 1e-6);
    /* The adjustment keeps a multiplier that already balances the bound. */
    EXPECT_NEAR(p.lambda[Hs71::m], lambdaX1, 1e-9);

    /* The plain Lagrangian gradient agrees. */
    double g2[Hs71::n];
    const double lg = lagrangianGradient(in.ctx, Hs71::n, Hs71::m, Hs71::nnzJ, p.jacCons,
                                         p.jacVars, p.jac, p.objGrad, p.lambda, nullptr, g2);
    EXPECT_LT(lg, 1e-6);
    for (int i = 0; i < Hs71::n; i++) EXPECT_NEAR(g2[i], g[i], 1e-12);

    /* The multipliers already have their signs: projection keeps them. */
    double projected[Hs71::m + Hs71::n];
    std::copy(p.lambda, p.lambda + Hs71::m + Hs71::n, projected);
    projectMultipliers(in.ctx, Hs71::m, p.conType, p.cLo, p.cUp, p.c, Hs71::n, p.varClass, p.xLo,
                       p.xUp, p.x, projected);
    for (int k = 0; k < Hs71::m + Hs71::n; k++) EXPECT_EQ(projected[k], p.lambda[k]);
}

TEST(ErrorMeasures, Hs71BoundMultiplierIsRecoveredAndMaximizationMirrors)
{
    Instance in;
    Hs71 p;
    const double fitted = p.lambda[Hs71::m];
    double g[Hs71::n], opt, compl_;

    /* Starting from a zero bound multiplier, the adjustment finds it. */
    p.lambda[Hs71::m] = 0.0;
    EXPECT_LT(p.optError(in.ctx, 0, g, &opt, &compl_), 1e-6);
    EXPECT_NEAR(p.lambda[Hs71::m], fitted, 1e-9);

    /* max -f: every gradient and constraint multiplier changes sign, and the
     * lower bound's multiplier becomes non-negative. */
    Hs71 q;
    for (double &v : q.objGrad) v = -v;
    q.lambda[0] = -q.lambda[0];
    q.lambda[1] = -q.lambda[1];
    q.lambda[Hs71::m] = 0.0;
    EXPECT_LT(q.optError(in.ctx, 1, g, &opt, &compl_), 1e-6);
    EXPECT_NEAR(q.lambda[Hs71::m], -fitted, 1e-9);
}

TEST(ErrorMeasures, Hs71PerturbedMultiplierRaisesErrorByItsGradientTerm)
{
    Instance in;
    for (double delta : {1e-3, -1e-3}) {
        Hs71 p;
        p.lambda[1] += delta;
        double g[Hs71::n], opt, compl_;
        const double err = p.optError(in.ctx, 0, g, &opt, &compl_);
        /* The x1 component is absorbed by the active bound; the others move
         * by delta * 2 x_i, largest at x2 (an equality has no
         * complementarity term). */
        EXPECT_NEAR(opt, std::fabs(delta) * 2 * p.x[1], 1e-6);
        EXPECT_NEAR(err, opt, 1e-12);
        EXPECT_NEAR(g[0], 0.0, 1e-12);
        EXPECT_NEAR(g[2], delta * 2 * p.x[2], 1e-6);
        EXPECT_LT(compl_, 1e-6);
    }
    /* The inequality's multiplier: its row gradient is 25 / x_i, largest at x4. */
    Hs71 p;
    p.lambda[0] += 1e-3;
    double g[Hs71::n], opt, compl_;
    p.optError(in.ctx, 0, g, &opt, &compl_);
    EXPECT_NEAR(opt, 1e-3 * p.c[0] / p.x[3], 1e-6);
}

TEST(ErrorMeasures, FeasibilityErrorEdgeCases)
{
    Instance in;
    double xErr, cErr;
    /* A bound at bndrange is infinite; one just below it is not. */
    double x[1] = {2e20}, lo[1] = {-kInf}, up[1] = {kInf};
    EXPECT_EQ(computeFeasError(in.ctx, 1, 0, x, lo, up, nullptr, nullptr, nullptr, &xErr, &cErr), 0.0);
    up[0] = 9.9e19;
    EXPECT_DOUBLE_EQ(computeFeasError(in.ctx, 1, 0, x, lo, up, nullptr, nullptr, nullptr, &xErr, &cErr),
                     1.01e20);

    /* Lower bound violated by 2 (a constraint), upper by 3 (a variable). */
    double x2[2] = {0.5, 8.0}, xLo[2] = {0, 0}, xUp[2] = {1, 5};
    double c[1] = {-1.0}, cLo[1] = {1.0}, cUp[1] = {kInf};
    EXPECT_EQ(computeFeasError(in.ctx, 2, 1, x2, xLo, xUp, c, cLo, cUp, &xErr, &cErr), 3.0);
    EXPECT_EQ(xErr, 3.0);
    EXPECT_EQ(cErr, 2.0);
    EXPECT_EQ(computeFeasErrorSum(in.ctx, 2, 1, x2, xLo, xUp, c, cLo, cUp, &xErr, &cErr), 5.0);
    EXPECT_EQ(xErr, 3.0);
    EXPECT_EQ(cErr, 2.0);

    /* Inside all bounds: exactly 0, never negative. */
    double inside[2] = {0.5, 2.0};
    EXPECT_EQ(computeFeasError(in.ctx, 2, 0, inside, xLo, xUp, nullptr, nullptr, nullptr, &xErr, &cErr), 0.0);
    EXPECT_EQ(computeFeasErrorSum(in.ctx, 2, 0, inside, xLo, xUp, nullptr, nullptr, nullptr, &xErr, &cErr), 0.0);

    EXPECT_EQ(lagrangianGradient(in.ctx, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              0.0);
}

/* One variable, no constraints: the multiplier rule of a single bound. */
TEST(ErrorMeasures, BoundMultiplierAdjustmentCases)
{
    Instance in;
    struct Case {
        int goal, cls;
        double x, lo, up, h, lambda;
        double wantLambda, wantErr;
    };
    const Case cases[] = {
        /* At the lower bound, gradient pushing outwards: take it over. */
        {0, 1, 0.0, 0.0, kInf, 5.0, 0.0, -5.0, 0.0},
        /* Gradient pointing inwards, multiplier of the wrong sign: dropped. */
        {0, 1, 0.0, 0.0, kInf, -5.0, -1.0, 0.0, 5.0},
        /* Overshooting multiplier is cut back to -h. */
        {0, 1, 0.2, 0.0, kInf, 1.0, -3.0, -1.0, 0.0},
        /* Bound too far away for a small multiplier: unchanged. */
        {0, 1, 4.0, 0.0, kInf, 1.0, -0.5, -0.5, 0.5},
        /* |lambda| >= d >= |lambda| d, far from balance: damped to -h/(d+1). */
        {0, 1, 0.5, 0.0, kInf, 1.0, -0.6, -1.0 / 1.5, 1.0 - 1.0 / 1.5},
        /* Same, close to balance: unchanged. */
        {0, 1, 0.5, 0.0, kInf, 0.7, -0.6, -0.6, 0.1},
        /* Upper bound: the mirror image. */
        {0, 2, 3.0, -kInf, 3.0, -3.0, 0.0, 3.0, 0.0},
        /* Maximization flips the signs. */
        {1, 1, 0.0, 0.0, kInf, -5.0, 0.0, 5.0, 0.0},
        /* Both bounds at equal distance: unchanged, contributes |h + lambda|. */
        {0, 3, 1.0, 0.0, 2.0, 0.25, -0.5, -0.5, 0.25},
        /* Two-sided, nearer the lower bound with a non-positive multiplier. */
        {0, 3, 0.0, 0.0, 2.0, 2.0, 0.0, -2.0, 0.0},
        /* Two-sided, nearer the upper bound but a negative multiplier: kept. */
        {0, 3, 2.0, 0.0, 2.0, -2.0, -1.0, -1.0, 3.0},
        /* Free and fixed variables keep their multipliers. */
        {0, 0, 1.0, -kInf, kInf, 2.0, 1.0, 1.0, 3.0},
        {0, 4, 1.0, 1.0, 1.0, 2.0, 1.0, 1.0, 3.0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << "goal " << t.goal << " class " << t.cls << " h " << t.h
                                        << " lambda " << t.lambda);
        double lambda[1] = {t.lambda}, g[1], x[1] = {t.x}, lo[1] = {t.lo}, up[1] = {t.up};
        double grad[1] = {t.h};
        int32_t cls[1] = {t.cls};
        double opt, compl_;
        computeOptError(in.ctx, t.goal, 1, 0, 0, lambda, nullptr, nullptr, nullptr, grad, nullptr,
                        nullptr, nullptr, cls, lo, up, x, nullptr, g, &opt, &compl_);
        EXPECT_NEAR(lambda[0], t.wantLambda, 1e-15);
        EXPECT_NEAR(opt, t.wantErr, 1e-15);
        EXPECT_NEAR(g[0], t.h + t.wantLambda, 1e-15);
    }
}

TEST(ErrorMeasures, ConeRowsUseTheirOwnTerms)
{
    Instance in;
    /* Constraint 0 is a cone row (conType 5): its Jacobian entry is skipped,
     * and the cone's term enters through the term list under algorithm 1
     * only. Constraint 1 is reformulated (6): its term counts under
     * algorithms 1 and 2, and only for variables of the problem. */
    int32_t vars[1] = {0}, rvars[2] = {0, 7};
    double coefs[1] = {2.0}, rcoefs[2] = {3.0, 100.0};
    int64_t pos[1] = {0}, rpos[2] = {1, 1};
    in.ctx->numCones = 1;
    in.ctx->coneTerms = {1, vars, coefs, pos};
    in.ctx->numConesReformulated = 1;
    in.ctx->reformConeTerms = {2, rvars, rcoefs, rpos};

    int32_t conType[2] = {5, 6}, varClass[1] = {0}, jc[2] = {0, 1}, jv[2] = {0, 0};
    double jac[2] = {10.0, 10.0}, grad[1] = {1.0}, x[1] = {0}, lo[1] = {-kInf}, up[1] = {kInf};
    double cLo[2] = {0, 0}, cUp[2] = {kInf, kInf}, c[2] = {1, 1};
    /* lambda: m = 2 constraint multipliers, n = 1 bound multiplier, then the
     * two cone multipliers. */
    for (int alg : {1, 2, 3}) {
        double lambda[5] = {1.0, 1.0, 0.0, 0.5, 0.25}, g[1], opt, compl_;
        in.ctx->algorithmInUse = alg;
        computeOptError(in.ctx, 0, 1, 2, 2, lambda, jac, jv, jc, grad, conType, cLo, cUp, varClass,
                        lo, up, x, c, g, &opt, &compl_);
        double want = 1.0;
        if (alg == 1) want -= 2.0 * 0.5;
        if (alg == 1 || alg == 2) want -= 3.0 * 0.25;
        EXPECT_DOUBLE_EQ(g[0], want) << "algorithm " << alg;
    }
    in.ctx->coneTerms = {};
    in.ctx->reformConeTerms = {};
    in.ctx->numCones = in.ctx->numConesReformulated = 0;
}

TEST(ErrorMeasures, ComplementarityAndProjection)
{
    Instance in;
    /* Constraint with both bounds finite at distances 2 and 3, lambda 0.5:
     * min(1.0, 2, 0.5). An equality with a large multiplier has no term. */
    int32_t conType[2] = {3, 4};
    double c[2] = {2.0, 1.0}, cLo[2] = {0.0, 1.0}, cUp[2] = {5.0, 1.0}, lambda[2] = {0.5, 100.0};
    EXPECT_EQ(boundComplementarityError(in.ctx, 1, 0, 2, lambda, conType, cLo, cUp, nullptr,
                                        nullptr, nullptr, nullptr, c),
              0.5);
    /* One-sided variable: min(|lambda d|, d, |lambda|) = min(0.3, 3, 0.1). */
    int32_t varClass[2] = {1, 0};
    double x[2] = {3.0, 7.0}, xLo[2] = {0.0, -kInf}, xUp[2] = {kInf, kInf};
    double lam2[2] = {0.1, 9.0};
    EXPECT_NEAR(boundComplementarityError(in.ctx, 1, 2, 0, lam2, nullptr, nullptr, nullptr,
                                          varClass, xLo, xUp, x, nullptr),
                0.1, 1e-15);

    /* Projection of every class; constraints first, then variables. */
    struct Case {
        int32_t cls;
        double v, lo, up, lambda, want;
    };
    const Case cases[] = {
        {0, 0, -kInf, kInf, 3.0, 0.0},  {1, 1, 0, kInf, 2.0, 0.0},   {1, 1, 0, kInf, -2.0, -2.0},
        {2, 1, -kInf, 3, -2.0, 0.0},    {2, 1, -kInf, 3, 2.0, 2.0},  {3, 1, 0, 4, 2.0, 0.0},
        {3, 3, 0, 4, -2.0, 0.0},        {3, 3, 0, 4, 2.0, 2.0},      {3, 2, 0, 4, 2.0, 0.0},
        {4, 1, 1, 1, -7.0, -7.0},       {5, 1, 0, kInf, 7.0, 7.0},
    };
    for (const Case &t : cases) {
        double lamC[1] = {t.lambda}, lamX[1] = {t.lambda};
        double v[1] = {t.v}, lo[1] = {t.lo}, up[1] = {t.up};
        int32_t cls[1] = {t.cls};
        projectMultipliers(in.ctx, 1, cls, lo, up, v, 0, nullptr, nullptr, nullptr, nullptr, lamC);
        projectMultipliers(in.ctx, 0, nullptr, nullptr, nullptr, nullptr, 1, cls, lo, up, v, lamX);
        EXPECT_EQ(lamC[0], t.want) << "class " << t.cls << " v " << t.v;
        EXPECT_EQ(lamX[0], t.want) << "class " << t.cls << " v " << t.v;
    }
}

TEST(ErrorMeasures, AMultiplierIsMeasuredAgainstTheBoundOfItsSign)
{
    Instance in;
    /* min -117 x over 0 <= x <= 3 at x = 3.7e-5: the upper-bound multiplier
     * 117 cancels the gradient, but the upper bound is 3 away, so the point
     * is not optimal (x = 3 is). Measured against the nearer bound the term
     * was 3.7e-5 and the point passed; against the upper bound it is its
     * distance 3 - 3.7e-5. */
    {
        int32_t cls[1] = {3};
        double lambda[1] = {117.0}, grad[1] = {-117.0}, g[1], x[1] = {3.7e-5}, lo[1] = {0.0}, up[1] = {3.0};
        double opt, compl_;
        const double err = computeOptError(in.ctx, 0, 1, 0, 0, lambda, nullptr, nullptr, nullptr, grad, nullptr,
                                           nullptr, nullptr, cls, lo, up, x, nullptr, g, &opt, &compl_);
        EXPECT_EQ(opt, 0.0);
        EXPECT_DOUBLE_EQ(compl_, 3.0 - 3.7e-5);
        EXPECT_DOUBLE_EQ(err, 3.0 - 3.7e-5);
        /* The same point maximizing 117 x: the signs mirror. */
        lambda[0] = -117.0;
        grad[0] = 117.0;
        computeOptError(in.ctx, 1, 1, 0, 0, lambda, nullptr, nullptr, nullptr, grad, nullptr, nullptr, nullptr, cls,
                        lo, up, x, nullptr, g, &opt, &compl_);
        EXPECT_DOUBLE_EQ(compl_, 3.0 - 3.7e-5);
    }
    /* Rows (minimization convention): a row at its lower bound with a
     * negative multiplier is complementary; with a positive one it names an
     * upper bound the row does not have, and the whole multiplier counts; a
     * two-sided row near its upper bound with a lower-bound multiplier is
     * measured against the lower bound 5 away: min(2.5, 5, 0.5). */
    int32_t conType[3] = {1, 1, 3};
    double c[3] = {1.0, 1.0, 4.999}, cLo[3] = {1.0, 1.0, 0.0}, cUp[3] = {kInf, kInf, 5.0};
    double lambda[3] = {-2.0, 0.0, 0.0};
    EXPECT_EQ(boundComplementarityError(in.ctx, 0, 0, 3, lambda, conType, cLo, cUp, nullptr, nullptr, nullptr,
                                        nullptr, c),
              0.0);
    lambda[1] = 0.25;
    EXPECT_EQ(boundComplementarityError(in.ctx, 0, 0, 3, lambda, conType, cLo, cUp, nullptr, nullptr, nullptr,
                                        nullptr, c),
              0.25);
    lambda[2] = -0.5;
    EXPECT_NEAR(boundComplementarityError(in.ctx, 0, 0, 3, lambda, conType, cLo, cUp, nullptr, nullptr, nullptr,
                                          nullptr, c),
                0.5, 1e-12);
}

TEST(ErrorMeasures, FeasibleWithinTolerances)
{
    Instance in;
    ZLV_context *ctx = in.ctx;
    double x[3] = {0.2, 0.3, 1.05}, xLo[3] = {0, 0, 0}, xUp[3] = {kInf, kInf, 1.0};
    double c[1] = {2.0}, cLo[1] = {-kInf}, cUp[1] = {1.9};

    /* Without per-item tolerances only feasErr and tol decide. */
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, 1e-3, 1e-3, c, cLo, cUp), 1);
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, 2e-3, 1e-3, c, cLo, cUp), 0);
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, std::nan(""), 1e-3, c, cLo, cUp), 0);

    /* Per-item tolerances: feasErr is ignored; 0 or a missing array means tol. */
    double cTols[1] = {0.2}, xTols[3] = {0, 0, 0.1}, ccTols[1] = {0.0};
    int32_t list1[1] = {0}, list2[1] = {1};
    ctx->feasTolsSet = 1;
    ctx->app_cFeasTols = cTols;
    ctx->app_xFeasTols = xTols;
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, 1e9, 1e-3, c, cLo, cUp), 1);
    cTols[0] = 0.0; /* falls back to tol = 1e-3 < 0.1 */
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, 0.0, 1e-3, c, cLo, cUp), 0);
    cTols[0] = 0.2;
    ctx->app_xFeasTols = nullptr; /* x3 over its bound by 0.05 > tol */
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, 0.0, 1e-3, c, cLo, cUp), 0);
    ctx->app_xFeasTols = xTols;

    /* The pair (x1, x2) = (0.2, 0.3): min 0.2 against tol. */
    ctx->app_numCompCons = 1;
    ctx->app_ccIndexList1 = list1;
    ctx->app_ccIndexList2 = list2;
    ctx->app_ccFeasTols = ccTols;
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, 0.0, 0.1, c, cLo, cUp), 0);
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, 0.0, 0.25, c, cLo, cUp), 1);
    ccTols[0] = 0.1;
    EXPECT_EQ(isFeasibleWithinTols(ctx, 3, 1, x, xLo, xUp, 0.0, 0.25, c, cLo, cUp), 0);

    /* The arrays belong to the test; detach them before release. */
    ctx->app_numCompCons = 0;
    ctx->app_ccIndexList1 = ctx->app_ccIndexList2 = nullptr;
    ctx->app_cFeasTols = ctx->app_xFeasTols = ctx->app_ccFeasTols = nullptr;
    ctx->feasTolsSet = 0;
}

TEST(ErrorMeasures, SumsByIndex)
{
    Instance in;
    const double a[5] = {3.0, -4.0, 1.0, -2.0, 6.0};
    const int32_t oneBased[5] = {1, 1, 3, 3, 3};
    double out[3] = {9, 9, 9};
    absSumsByIndex(in.ctx, 3, 5, a, oneBased, nullptr, out);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 9.0);

    squareSumsByIndex(in.ctx, 1, 3, 5, a, oneBased, nullptr, out);
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_NEAR(out[2], std::sqrt(41.0), 1e-15);

    const int32_t zeroBased[5] = {0, 0, 2, 2, 2};
    squareSumsByIndex(in.ctx, 0, 3, 5, a, zeroBased, nullptr, out);
    EXPECT_EQ(out[0], 5.0);
    EXPECT_NEAR(out[2], std::sqrt(41.0), 1e-15);
}

TEST(ErrorMeasures, BestPointStoreRoundTrip)
{
    Instance in;
    ZLV_context *ctx = in.ctx;
    ctx->app_n = 2;
    ctx->app_m = 1;
    ctx->app_nnzJ = 2;
    allocDoubleArray(ctx, &ctx->bestX, 2);
    allocDoubleArray(ctx, &ctx->bestLambda, 3);
    allocDoubleArray(ctx, &ctx->bestC, 1);
    allocDoubleArray(ctx, &ctx->bestObjGrad, 2);
    allocDoubleArray(ctx, &ctx->bestJac, 2);

    const double x[2] = {1, 2}, lambda[3] = {3, 4, 5}, c[1] = {6}, grad[2] = {7, 8}, jac[2] = {9, 10};
    saveBestPoint(ctx, x, lambda, c, grad, jac, 0.25, 0.5, 42.0);
    /* A later save with NULL arrays keeps the stored arrays. */
    const double x2[2] = {-1, -2};
    saveBestPoint(ctx, x2, nullptr, nullptr, nullptr, nullptr, 0.125, 0.0625, 41.0);

    double feas = 0, opt = 0, obj = 0;
    restoreBestPoint(ctx, &feas, &opt, &obj, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(feas, 0.125);
    EXPECT_EQ(opt, 0.0625);
    EXPECT_EQ(obj, 41.0);

    double rx[2], rl[3], rc[1], rg[2], rj[2];
    restoreBestPoint(ctx, &feas, &opt, &obj, rx, rl, rc, rg, rj);
    EXPECT_EQ(std::vector<double>(rx, rx + 2), std::vector<double>(x2, x2 + 2));
    EXPECT_EQ(std::vector<double>(rl, rl + 3), std::vector<double>(lambda, lambda + 3));
    EXPECT_EQ(rc[0], 6.0);
    EXPECT_EQ(std::vector<double>(rg, rg + 2), std::vector<double>(grad, grad + 2));
    EXPECT_EQ(std::vector<double>(rj, rj + 2), std::vector<double>(jac, jac + 2));
    /* The store's arrays are released with the instance (leak-checked
     * under the sanitizer build). */
}

TEST(ErrorMeasures, InterpolationSteps)
{
    /* phi(a) = a^3 - 3a: phi'(0) = -3, minimiser 1, sampled at 2 and 1.5. */
    auto cubic = [](double a) { return a * a * a - 3 * a; };
    EXPECT_NEAR(cubicInterpolationStep(-3, 0, cubic(2), 2, cubic(1.5), 1.5), 1.0, 1e-12);
    /* Equal trial steps: no cubic. */
    EXPECT_EQ(cubicInterpolationStep(-3, 0, cubic(2), 2, cubic(2), 2), 1.0);
    /* a^3 + a^2 + a increases everywhere: no minimiser. */
    auto rising = [](double a) { return a * a * a + a * a + a; };
    EXPECT_EQ(cubicInterpolationStep(1, 0, rising(2), 2, rising(1), 1), 1.0);
    /* a^2 - a through the samples: the cubic term vanishes. */
    auto quad = [](double a) { return a * a - a; };
    EXPECT_EQ(cubicInterpolationStep(-1, 0, quad(2), 2, quad(1), 1), 1.0);
    /* a^3 - 3e-4 a: minimiser 0.01 = 0.005 a1 is below the safeguard. */
    auto tiny = [](double a) { return a * a * a - 3e-4 * a; };
    EXPECT_EQ(cubicInterpolationStep(-3e-4, 0, tiny(2), 2, tiny(1), 1), 1.0);
    /* Minimiser 1.9 of a 2-step exceeds 0.9 a1. */
    auto late = [](double a) { return a * a * a - 3 * 1.9 * 1.9 * a; };
    EXPECT_EQ(cubicInterpolationStep(-3 * 1.9 * 1.9, 0, late(2), 2, late(1), 1), 1.0);

    /* a^2 - a: minimiser 0.5 from the latest step alone. */
    EXPECT_DOUBLE_EQ(quadraticInterpolationStep(-1, 0, quad(2), 2), 0.5);
    /* A non-convex fit gives half the step. */
    EXPECT_EQ(quadraticInterpolationStep(-1, 0, -3, 2), 1.0);
}
