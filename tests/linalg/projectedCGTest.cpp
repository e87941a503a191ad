/* Projected CG on small equality-constrained QPs: the KKT solution against
 * a dense LAPACK solve, the trust-region boundary, the termination codes,
 * the projection's refinement and the incomplete-Cholesky preconditioner.
 * The calling methods' services are small dense stand-ins. */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "context/zlvTimers.h"
#include "linalg/zlvProjectedCG.h"
#include "linalg/zlvQR.h"
#include "linalgTestSupport.h"

namespace {

using namespace linalgtest;

/* A QP  min g^T d + 1/2 d^T H d  s.t.  A d = 0, and everything projectedCG
 * needs to solve it, with dense stand-ins for the method's services. */
struct CgProblem {
    Dense H, A;
    Vec g;
    int n = 0, m = 0;

    /* Faults the stand-in solve can inject into z: scaled (from a given
     * call on) or shifted by a fixed vector (on the first call, or on all). */
    int solveCalls = 0, scaleFromCall = 0;
    double scale = 1.0;
    Vec perturbation;
    bool perturbAlways = false;
    bool failHessian = false;
    int hessCalls = 0;
    /* A's rows are orthonormal: the solve below is y = A rx - ry,
     * z = rx - A^T y, without LAPACK (whose threads make a dense solve of a
     * hundred rows take seconds on a busy machine). */
    bool orthonormalRows = false;

    /* [I A^T; A 0] (z, y) = (rx, ry). */
    void augmented(const double *rx, const double *ry, double *z, double *y)
    {
        if (orthonormalRows) {
            solveCalls++;
            for (int i = 0; i < n; i++) z[i] = rx[i];
            for (int r = 0; r < m; r++) {
                y[r] = dot(A[r], Vec(rx, rx + n)) - ry[r];
                for (int j = 0; j < n; j++) z[j] -= A[r][j] * y[r];
            }
            return;
        }
        Dense K(n + m, Vec(n + m, 0.0));
        for (int i = 0; i < n; i++) K[i][i] = 1.0;
        for (int r = 0; r < m; r++)
            for (int j = 0; j < n; j++) K[n + r][j] = K[j][n + r] = A[r][j];
        Vec rhs(rx, rx + n);
        rhs.insert(rhs.end(), ry, ry + m);
        const Vec sol = denseSolve(K, rhs);
        solveCalls++;
        for (int i = 0; i < n; i++) {
            z[i] = sol[i];
            if (scaleFromCall > 0 && solveCalls >= scaleFromCall) z[i] *= scale;
            if (!perturbation.empty() && (perturbAlways || solveCalls == 1)) z[i] += perturbation[i];
        }
        for (int r = 0; r < m; r++) y[r] = sol[n + r];
    }

    static int hessVec(ZLV_context *, void *data, double *v, double *Hv)
    {
        auto *p = static_cast<CgProblem *>(data);
        p->hessCalls++;
        if (p->failHessian) return 1;
        const Vec out = multiply(p->H, Vec(v, v + p->n));
        for (int i = 0; i < p->n; i++) Hv[i] = out[i];
        return 0;
    }
    static void barrierAug(ZLV_context *, void *data, double *z, double *y, double *rx, double *ry, double *)
    {
        static_cast<CgProblem *>(data)->augmented(rx, ry, z, y);
    }
    static void slqpAug(ZLV_context *, void *data, double *v)
    {
        auto *p = static_cast<CgProblem *>(data);
        Vec z(p->n), y(p->m);
        p->augmented(v, v + p->n, z.data(), y.data());
        for (int i = 0; i < p->n; i++) v[i] = z[i];
        for (int r = 0; r < p->m; r++) v[p->n + r] = y[r];
    }

    /* The KKT solution (d, lambda) of the QP by LAPACK. */
    Vec kktSolution() const
    {
        Dense K(n + m, Vec(n + m, 0.0));
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) K[i][j] = H[i][j];
        for (int r = 0; r < m; r++)
            for (int j = 0; j < n; j++) K[n + r][j] = K[j][n + r] = A[r][j];
        Vec rhs(n + m, 0.0);
        for (int i = 0; i < n; i++) rhs[i] = -g[i];
        Vec sol = denseSolve(K, rhs);
        sol.resize(n);
        return sol;
    }
};

/* The QP of most tests: n = 5, two constraints, H positive definite. */
CgProblem standardQp()
{
    CgProblem p;
    p.n = 5;
    p.m = 2;
    p.H = {{4.0, 1.0, 0.0, 0.5, 0.0},
           {1.0, 3.0, 0.5, 0.0, 0.0},
           {0.0, 0.5, 5.0, 1.0, 0.2},
           {0.5, 0.0, 1.0, 2.0, 0.3},
           {0.0, 0.0, 0.2, 0.3, 6.0}};
    p.A = {{1.0, 1.0, 1.0, 0.0, 0.0}, {0.0, 1.0, -1.0, 2.0, 1.0}};
    p.g = {1.0, -2.0, 0.5, 1.5, -1.0};
    return p;
}

/* The arrays of one projectedCG run in coordinate form. */
struct CgRun {
    CgProblem &p;
    ZLV_cg_hooks hooks{};
    ZLV_qr_factors qr{};
    int32_t n, m, termCode = 0, raisePivot = 0, iterCount = 0;
    int64_t nnzJ = 0;
    std::vector<int32_t> cons, vars;
    Vec jac, rowNorms, lambdaShift;
    Vec Hp, d, firstStep, trial, corr, rcopy, r, z, dir, work;
    Vec multCorr, rowRes, y, zeroRhs, aug;
    double stopTol = -1.0;
    /* QR storage */
    Vec qrFactor, qrQ, qrTau, qrWork;
    std::vector<int32_t> qrJpvt, qrInv;

    explicit CgRun(CgProblem &prob, int base) : p(prob), n(prob.n), m(prob.m)
    {
        for (int r0 = 0; r0 < m; r0++) {
            double norm = 0.0;
            for (int j = 0; j < n; j++) {
                norm += p.A[r0][j] * p.A[r0][j];
                if (p.A[r0][j] == 0.0) continue;
                cons.push_back(r0 + base);
                vars.push_back(j + base);
                jac.push_back(p.A[r0][j]);
            }
            rowNorms.push_back(std::sqrt(norm));
        }
        nnzJ = static_cast<int64_t>(jac.size());
        for (Vec *v : {&Hp, &d, &firstStep, &trial, &corr, &rcopy, &r, &z, &dir}) v->assign(n, -7.0);
        for (Vec *v : {&multCorr, &rowRes, &y, &zeroRhs, &lambdaShift}) v->assign(m + 1, -7.0);
        aug.assign(n + m, -7.0);
        hooks.data = &p;
        hooks.hessVec = &CgProblem::hessVec;
        hooks.barrierAugSolve = &CgProblem::barrierAug;
        hooks.slqpAugSolve = &CgProblem::slqpAug;
        hooks.augPivotTol = 1e-8;
    }

    /* Factors A^T for the QR projection. */
    void useQr(ZLV_context *ctx)
    {
        const int32_t lwork = 64 * (n + m + 1);
        qrFactor.assign(static_cast<size_t>(n) * m, 0.0);
        for (int r0 = 0; r0 < m; r0++)
            for (int j = 0; j < n; j++) qrFactor[static_cast<size_t>(r0) * n + j] = p.A[r0][j];
        qrQ.assign(static_cast<size_t>(n) * n, 0.0);
        qrTau.assign(std::max(1, std::min(n, m)), 0.0);
        qrWork.assign(lwork, 0.0);
        qrJpvt.assign(std::max(m, 1), 0);
        qrInv.assign(std::max(m, 1), 0);
        qr.factor = qrFactor.data();
        qr.q = qrQ.data();
        qr.jpvt = qrJpvt.data();
        qr.invPerm = qrInv.data();
        qr.tau = qrTau.data();
        qr.work = qrWork.data();
        qr.lwork = lwork;
        qr.rankTol = 1e-12;
        ASSERT_EQ(factorJacobianQR(ctx, n, m, qr.factor, qr.q, n, qr.rankTol, qr.jpvt, qr.invPerm, qr.tau,
                                   &qr.rank, qr.work, qr.lwork), 0);
        hooks.qr = &qr;
    }

    int run(ZLV_context *ctx, double delta)
    {
        return projectedCG(ctx, &n, &m, &nnzJ, jac.data(), delta * delta, cons.data(), vars.data(),
                           rowNorms.data(), Hp.data(), d.data(), p.g.data(), &termCode, lambdaShift.data(),
                           &stopTol, firstStep.data(), trial.data(), corr.data(), rcopy.data(), r.data(),
                           z.data(), dir.data(), multCorr.data(), rowRes.data(), y.data(), zeroRhs.data(),
                           aug.data(), &raisePivot, &iterCount, &hooks);
    }

    /* One projection of v into z and y. */
    void project(ZLV_context *ctx, Vec v)
    {
        projectAndPrecondition(ctx, &n, &m, v.data(), z.data(), &nnzJ, jac.data(), cons.data(), vars.data(),
                               rowNorms.data(), trial.data(), corr.data(), multCorr.data(), rowRes.data(), y.data(),
                               rcopy.data(), zeroRhs.data(), aug.data(), &raisePivot, &hooks);
    }

    double largestRowResidual() const
    {
        double worst = 0.0;
        for (int r0 = 0; r0 < m; r0++) worst = std::max(worst, std::fabs(dot(p.A[r0], Vec(d.begin(), d.end()))));
        return worst;
    }
};

class ProjectedCG : public ContextTest {
protected:
    ProjectedCG() : ContextTest(2) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ContextTest::SetUp());
        /* The time limits are measured from slot 0, which the solve starts. */
        startTimer(ctx->timers, 0);
        startCpuTimer(ctx->timers, 0);
        ctx->algorithmInUse = 1;
        ctx->cg_stoptol = 1e-10;
    }
};

TEST_F(ProjectedCG, ReturnsTheKktSolutionOfAnEqualityConstrainedQp)
{
    struct Case {
        const char *what;
        int algorithm, linsolver;
    } cases[] = {
        {"interior point, augmented system (indices from 0)", 1, 0},
        {"active set, augmented system (indices from 1)", 3, 0},
        {"interior point, QR projection", 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CgProblem p = standardQp();
        ctx->algorithmInUse = c.algorithm;
        ctx->linsolverInUse = c.linsolver;
        CgRun run(p, c.algorithm >= 3 ? 1 : 0);
        if (c.linsolver == 3) run.useQr(ctx);
        /* Multipliers of the start-residual shift only move r within
         * range(A^T), which the projection removes again. */
        run.lambdaShift = {0.5, -2.0, 0.0};
        EXPECT_EQ(run.run(ctx, 1e6), 0);
        EXPECT_EQ(run.termCode, ZLV_CG_CONVERGED);
        const Vec expected = p.kktSolution();
        for (int i = 0; i < p.n; i++) EXPECT_NEAR(run.d[i], expected[i], 1e-9) << i;
        EXPECT_LT(run.largestRowResidual(), 1e-13);
        EXPECT_LE(run.iterCount, 4);
        EXPECT_EQ(ctx->cgTrouble, 0);
        EXPECT_EQ(run.raisePivot, 0);
    }
}

TEST_F(ProjectedCG, StopsOnTheTrustRegionBoundary)
{
    CgProblem p = standardQp();
    const Vec unconstrained = p.kktSolution();
    const double delta = 0.5 * std::sqrt(dot(unconstrained, unconstrained));
    CgRun run(p, 0);
    EXPECT_EQ(run.run(ctx, delta), 0);
    EXPECT_EQ(run.termCode, ZLV_CG_TRUST_REGION);
    EXPECT_NEAR(std::sqrt(dot(run.d, run.d)), delta, 1e-12 * delta);
    EXPECT_LT(run.largestRowResidual(), 1e-13);
    /* The boundary point still lowers the model. */
    const Vec Hd = multiply(p.H, run.d);
    EXPECT_LT(dot(p.g, run.d) + 0.5 * dot(run.d, Hd), 0.0);
}

TEST_F(ProjectedCG, ZeroGradientEndsWithCode1AndAZeroStep)
{
    CgProblem p = standardQp();
    p.g.assign(p.n, 0.0);
    CgRun run(p, 0);
    run.lambdaShift.assign(p.m + 1, 0.0);
    EXPECT_EQ(run.run(ctx, 1.0), 0);
    EXPECT_EQ(run.termCode, ZLV_CG_NEGLIGIBLE_START);
    EXPECT_EQ(run.d, Vec(p.n, 0.0));
    EXPECT_EQ(run.firstStep, Vec(p.n, 0.0));
    EXPECT_EQ(run.iterCount, 0);
    EXPECT_EQ(p.hessCalls, 0);
}

TEST_F(ProjectedCG, NegativeCurvatureMovesToTheBoundaryOutsideStartPointMode)
{
    /* No constraints: plain trust-region CG. p = -g = (-1, -1) has
     * curvature -2 + 1 < 0 in the first iteration. */
    for (bool startPoint : {false, true}) {
        SCOPED_TRACE(startPoint);
        CgProblem p;
        p.n = 2;
        p.m = 0;
        p.H = {{-2.0, 0.0}, {0.0, 1.0}};
        p.g = {1.0, 1.0};
        ctx->barStartPointStep = startPoint ? 1 : 0;
        ctx->barInitptInUse = 1;
        CgRun run(p, 0);
        EXPECT_EQ(run.run(ctx, 3.0), 0);
        EXPECT_EQ(run.termCode, ZLV_CG_NEGATIVE_CURVATURE);
        EXPECT_EQ(run.iterCount, 1);
        const double t = startPoint ? 0.0 : 3.0 / std::sqrt(2.0);
        EXPECT_NEAR(run.d[0], -t, 1e-15);
        EXPECT_NEAR(run.d[1], -t, 1e-15);
        EXPECT_EQ(run.firstStep, run.d);
        /* Start-point mode stops at a tighter absolute tolerance. */
        EXPECT_DOUBLE_EQ(run.stopTol, startPoint ? std::max(1e-10, 1e-6 * std::sqrt(2.0)) : 1e-10 * std::sqrt(2.0));
    }
    ctx->barStartPointStep = 0;
}

TEST_F(ProjectedCG, IterationLimitEndsWithCode5AndFlagsTroubleBeyondTheNullSpaceDimension)
{
    /* cg_maxit = 1 allows one iteration. */
    {
        CgProblem p = standardQp();
        ctx->cg_maxit = 1;
        CgRun run(p, 0);
        EXPECT_EQ(run.run(ctx, 1e6), 0);
        EXPECT_EQ(run.termCode, ZLV_CG_ITERATION_LIMIT);
        EXPECT_EQ(run.iterCount, 1);
        EXPECT_EQ(run.firstStep, run.d);
        EXPECT_EQ(ctx->cgTrouble, 0);
        EXPECT_LT(run.largestRowResidual(), 1e-13);
    }
    /* With a zero tolerance CG cannot converge; the size-based limit of
     * algorithm 1 allows n - m + 1 iterations and flags the excess. */
    {
        CgProblem p;
        p.n = 3;
        p.m = 0;
        p.H = {{1.0, 0.0, 0.0}, {0.0, 10.0, 0.0}, {0.0, 0.0, 100.0}};
        p.g = {1.0, 1.0, 1.0};
        ctx->cg_maxit = -1;
        ctx->cg_stoptol = 0.0;
        CgRun run(p, 0);
        EXPECT_EQ(run.run(ctx, 1e6), 0);
        EXPECT_EQ(run.termCode, ZLV_CG_ITERATION_LIMIT);
        EXPECT_EQ(run.iterCount, 4);
        EXPECT_EQ(ctx->cgTrouble, 1);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(run.d[i], -1.0 / p.H[i][i], 1e-12);
    }
}

/* The direct method's fallback step stops after 100 iterations however
 * large the null space, and still lowers the model; a limit the user set
 * and the CG method's own limit (twice the null-space dimension) are not
 * capped. H has 110 distinct eigenvalues and the tolerance is zero, so no
 * run converges before its limit. */
TEST_F(ProjectedCG, FallbackStepOfTheDirectMethodStopsAfterAHundredIterations)
{
    const int n = 110;
    struct Case {
        const char *what;
        int algorithm, cgMaxit, iterations, trouble;
    } cases[] = {
        {"direct method's fallback", 1, -1, 101, 0},
        {"the user's limit", 1, 105, 105, 0},
        /* Past the null-space dimension: flagged. */
        {"CG method", 2, -1, 2 * (n - 1) + 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CgProblem p;
        p.n = n;
        p.m = 1;
        p.H.assign(n, Vec(n, 0.0));
        for (int i = 0; i < n; i++) p.H[i][i] = 1.0 + i;
        p.A = {Vec(n, 0.0)};
        p.A[0][0] = 1.0;
        p.orthonormalRows = true;
        p.g.assign(n, 1.0);
        ctx->algorithmInUse = c.algorithm;
        ctx->cg_maxit = c.cgMaxit;
        ctx->cg_stoptol = 0.0;
        ctx->cgTrouble = 0;
        CgRun run(p, 0);
        EXPECT_EQ(run.run(ctx, 1e6), 0);
        EXPECT_EQ(run.termCode, ZLV_CG_ITERATION_LIMIT);
        EXPECT_EQ(run.iterCount, c.iterations);
        EXPECT_EQ(p.hessCalls, c.iterations);
        EXPECT_EQ(ctx->cgTrouble, c.trouble);
        EXPECT_LT(run.largestRowResidual(), 1e-13);
        EXPECT_LT(dot(p.g, run.d) + 0.5 * dot(run.d, multiply(p.H, run.d)), 0.0);
    }
    ctx->algorithmInUse = 1;
    ctx->cg_maxit = -1;
}

TEST_F(ProjectedCG, FailuresOfTheCallerStopTheRun)
{
    /* A failed Hessian-vector product returns 1 at once. */
    {
        CgProblem p = standardQp();
        p.failHessian = true;
        CgRun run(p, 0);
        EXPECT_EQ(run.run(ctx, 1e6), 1);
        EXPECT_EQ(run.d, Vec(p.n, 0.0));
    }
    /* A time limit stops the first unconverged iteration with code 8. */
    {
        CgProblem p = standardQp();
        ctx->maxtimecpu = 0.0;
        CgRun run(p, 0);
        EXPECT_EQ(run.run(ctx, 1e6), -1);
        EXPECT_EQ(run.termCode, ZLV_CG_TIME_LIMIT);
        EXPECT_EQ(run.iterCount, 1);
        ctx->maxtimecpu = 1e8;
    }
    /* r^T z >= 1e20 after an update: back to the first step, code 6. */
    {
        CgProblem p = standardQp();
        p.scaleFromCall = 2;
        p.scale = 1e12;
        CgRun run(p, 0);
        EXPECT_EQ(run.run(ctx, 1e6), 0);
        EXPECT_EQ(run.termCode, ZLV_CG_HUGE_RESIDUAL);
        EXPECT_EQ(run.d, run.firstStep);
        EXPECT_EQ(ctx->cgTrouble, 1);
    }
}

TEST_F(ProjectedCG, SingleIterationReturnsAfterTheFirstInteriorStep)
{
    CgProblem p = standardQp();
    ctx->cgSingleIteration = 1;
    CgRun run(p, 0);
    EXPECT_EQ(run.run(ctx, 1e6), 0);
    EXPECT_EQ(run.termCode, ZLV_CG_SINGLE_STEP);
    EXPECT_EQ(run.iterCount, 1);
    EXPECT_EQ(run.firstStep, run.d);
    EXPECT_NE(run.d, Vec(p.n, 0.0));
    EXPECT_LT(run.largestRowResidual(), 1e-13);
    ctx->cgSingleIteration = 0;
}

TEST_F(ProjectedCG, ResumeContinuesFromTheStateAsItStands)
{
    CgProblem p = standardQp();
    auto model = [&](const Vec &d) { return dot(p.g, d) + 0.5 * dot(d, multiply(p.H, d)); };
    ctx->cg_maxit = 1;
    CgRun run(p, 0);
    EXPECT_EQ(run.run(ctx, 1e6), 0);
    ASSERT_EQ(run.termCode, ZLV_CG_ITERATION_LIMIT);
    const Vec first = run.firstStep;
    const double tol = run.stopTol, before = model(run.d);

    /* Code 7: no fresh start; the count goes on, the first step and the
     * tolerance stay, and the iterate keeps improving within the null space. */
    ctx->cg_maxit = 3;
    run.termCode = ZLV_CG_RESUME;
    EXPECT_EQ(run.run(ctx, 1e6), 0);
    EXPECT_EQ(run.iterCount, 3);
    EXPECT_EQ(run.termCode, ZLV_CG_ITERATION_LIMIT);
    EXPECT_EQ(run.firstStep, first);
    EXPECT_EQ(run.stopTol, tol);
    EXPECT_EQ(p.hessCalls, 3);
    EXPECT_LT(model(run.d), before);
    EXPECT_LT(run.largestRowResidual(), 1e-13);
}

TEST_F(ProjectedCG, RefinementRepairsAProjectionOffTheNullSpaceInEitherDirection)
{
    /* A = [e1; e2]. The stand-in solve errs by -1e-6 e1 on its first call:
     * A z = (-1e-6, 0). A violation of either sign must be refined away. */
    CgProblem p;
    p.n = 3;
    p.m = 2;
    p.H = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    p.A = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    p.g = {0.0, 0.0, 0.0};
    p.perturbation = {-1e-6, 0.0, 0.0};
    CgRun run(p, 0);
    run.project(ctx, {1.0, 2.0, 3.0});
    EXPECT_GT(p.solveCalls, 1);
    EXPECT_NEAR(run.z[0], 0.0, 1e-15);
    EXPECT_NEAR(run.z[1], 0.0, 1e-15);
    EXPECT_NEAR(run.z[2], 3.0, 1e-15);
    EXPECT_NEAR(run.y[0], 1.0, 1e-12);
    EXPECT_NEAR(run.y[1], 2.0, 1e-12);
    EXPECT_EQ(ctx->cgTrouble, 0);
    EXPECT_EQ(run.raisePivot, 0);
}

TEST_F(ProjectedCG, AProjectionThatStaysInaccurateAsksForALargerPivotThreshold)
{
    struct Case {
        int algorithm;
        double pivotTol;
        int trouble, raise;
    } cases[] = {{1, 1e-8, 1, 1}, {1, 0.6, 1, 0}, {3, 0.1, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.algorithm << " " << c.pivotTol);
        ctx->algorithmInUse = c.algorithm;
        ctx->cgTrouble = 0;
        CgProblem p = standardQp();
        p.perturbation = {1e-2, 0.0, 0.0, 0.0, 0.0};
        p.perturbAlways = true;
        CgRun run(p, c.algorithm >= 3 ? 1 : 0);
        run.hooks.augPivotTol = c.pivotTol;
        run.project(ctx, {1.0, 2.0, 3.0, 4.0, 5.0});
        EXPECT_EQ(p.solveCalls, 8); /* the solve and seven refinement passes */
        EXPECT_EQ(ctx->cgTrouble, c.trouble);
        EXPECT_EQ(run.raisePivot, c.raise);
    }
}

TEST_F(ProjectedCG, AZeroRowOfAIsNotMistakenForAnInaccurateProjection)
{
    /* The standard QP with a third, empty constraint row; the QR
     * projection copes with the rank deficiency. The answer is that of the
     * two real rows, and nothing asks for refactorization. */
    CgProblem p = standardQp();
    const Vec expected = p.kktSolution();
    p.A.push_back(Vec(p.n, 0.0));
    p.m = 3;
    ctx->linsolverInUse = 3;
    CgRun run(p, 0);
    run.useQr(ctx);
    EXPECT_EQ(run.qr.rank, 2);
    run.lambdaShift.assign(p.m, 0.0);
    EXPECT_EQ(run.run(ctx, 1e6), 0);
    EXPECT_EQ(run.termCode, ZLV_CG_CONVERGED);
    for (int i = 0; i < p.n; i++) EXPECT_NEAR(run.d[i], expected[i], 1e-9);
    EXPECT_EQ(ctx->cgTrouble, 0);
    EXPECT_EQ(run.raisePivot, 0);
}

/* ---- Incomplete-Cholesky preconditioner ---------------------------------- */

/* A lower-triangular L of order 3 in the factor storage (strict lower part
 * by columns, 1-based, the diagonal apart) and its dense form. */
struct Factor {
    Vec values = {0.5, -0.25, 0.75};
    Vec diag = {2.0, 1.5, 1.25};
    std::vector<int64_t> colStarts = {1, 3, 4, 4};
    std::vector<int32_t> rowIndices = {2, 3, 3};
    Dense dense() const
    {
        return {{2.0, 0.0, 0.0}, {0.5, 1.5, 0.0}, {-0.25, 0.75, 1.25}};
    }
    Dense LLt() const
    {
        const Dense L = dense();
        Dense M(3, Vec(3, 0.0));
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                for (int k = 0; k < 3; k++) M[i][j] += L[i][k] * L[j][k];
        return M;
    }
};

void denseRowSolve(ZLV_context *, void *data, double *v)
{
    /* M = E E^T for the single dense row: a scalar. */
    const double m = *static_cast<double *>(data);
    v[0] /= m;
}

TEST_F(ProjectedCG, PreconditionerAppliesTheFactorSlackRowsAndDenseRowCorrection)
{
    /* pre_n = 3 variables and one slack row B = (1, 0, 2); the x-part is
     * (L L^T)^-1 (r_x + B^T r_s), the slack part B z_x. With a dense row a
     * (a value of the Jacobian at every column), E = L^-1 a and
     * M = E E^T, the x-part becomes L^-T (L^-1 e - E^T M^-1 a^T (L L^T)^-1 e). */
    Factor L;
    ctx->pre_n = 3;
    ctx->cg_precond = 1;
    std::vector<int32_t> bRows = {0, 0}, bCols = {0, 2};
    Vec bValues = {1.0, 2.0};
    Vec jac = {1.0, -1.0, 0.5}; /* the dense row a */
    std::vector<int32_t> denseRows = {0, 0, 0}, denseCols = {0, 1, 2};
    const Dense Ld = L.dense();
    const Vec E = denseSolve(Ld, jac); /* L^-1 a */
    double schur = dot(E, E);
    Vec denseWork(1), saved(3);
    for (bool dense : {false, true}) {
        SCOPED_TRACE(dense);
        ZLV_cg_preconditioner prec{};
        prec.cgPrecSlackRows = 1;
        prec.cgPrecSlackNnz = 2;
        prec.cgPrecSlackValues = bValues.data();
        prec.cgPrecSlackRowIndices = bRows.data();
        prec.cgPrecSlackColIndices = bCols.data();
        prec.cgPrecFactorValues = L.values.data();
        prec.cgPrecFactorDiag = L.diag.data();
        prec.cgPrecFactorColStarts = L.colStarts.data();
        prec.cgPrecFactorRowIndices = L.rowIndices.data();
        Vec Erow = E;
        if (dense) {
            prec.cgPrecDenseRows = 1;
            prec.cgPrecDenseNnz = 3;
            prec.cgPrecDenseRowIndices = denseRows.data();
            prec.cgPrecDenseColIndices = denseCols.data();
            prec.cgPrecDenseMatrix = Erow.data();
            prec.cgPrecDenseWork = denseWork.data();
            prec.cgPrecSavedSolve = saved.data();
        }
        CgProblem p;
        p.n = 4;
        p.m = 1;
        p.A = {{1.0, -1.0, 0.5, 0.0}};
        CgRun run(p, 0);
        run.jac = jac;
        run.hooks.prec = &prec;
        run.hooks.precondQRsolve = &denseRowSolve;
        run.hooks.data = &schur;
        const Vec r = {1.0, -2.0, 0.5, 3.0};
        run.project(ctx, r);

        const Vec e = {r[0] + 1.0 * r[3], r[1], r[2] + 2.0 * r[3]};
        Vec zx = denseSolve(L.LLt(), e);
        if (dense) {
            const double t = dot(jac, zx) / schur;
            Vec inner = denseSolve(Ld, e);
            for (int i = 0; i < 3; i++) inner[i] -= E[i] * t;
            Dense Lt(3, Vec(3, 0.0));
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) Lt[i][j] = Ld[j][i];
            zx = denseSolve(Lt, inner);
            /* The correction makes the dense row's residual vanish. */
            EXPECT_NEAR(dot(jac, zx), 0.0, 1e-14);
        }
        for (int i = 0; i < 3; i++) EXPECT_NEAR(run.z[i], zx[i], 1e-14) << i;
        EXPECT_NEAR(run.z[3], zx[0] + 2.0 * zx[2], 1e-14);
    }
    ctx->cg_precond = 0;
}

TEST_F(ProjectedCG, PreconditionedRunSolvesTheUnconstrainedModel)
{
    /* m = 0, no slacks: preconditioned CG with M = L L^T reaches -H^-1 g. */
    Factor L;
    ctx->pre_n = 3;
    ctx->cg_precond = 1;
    ZLV_cg_preconditioner prec{};
    prec.cgPrecFactorValues = L.values.data();
    prec.cgPrecFactorDiag = L.diag.data();
    prec.cgPrecFactorColStarts = L.colStarts.data();
    prec.cgPrecFactorRowIndices = L.rowIndices.data();
    CgProblem p;
    p.n = 3;
    p.m = 0;
    p.H = {{3.0, 1.0, 0.0}, {1.0, 4.0, 1.0}, {0.0, 1.0, 5.0}};
    p.g = {1.0, -1.0, 2.0};
    CgRun run(p, 0);
    run.hooks.prec = &prec;
    EXPECT_EQ(run.run(ctx, 1e6), 0);
    EXPECT_EQ(run.termCode, ZLV_CG_CONVERGED);
    const Vec expected = denseSolve(p.H, {-1.0, 1.0, -2.0});
    for (int i = 0; i < 3; i++) EXPECT_NEAR(run.d[i], expected[i], 1e-10);
    ctx->cg_precond = 0;
}

} // namespace
