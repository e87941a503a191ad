/* finiteDiffTest.cpp -- finite-difference gradients, their step rules and
 * the noise estimate, checked against hand-written exact derivatives. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFinDiffError.h"
#include "eval/zlvFiniteDiff.h"
#include "hs71EvalSupport.h"
#include "testSupport.h"

namespace {

const double kStart[4] = {1, 5, 5, 1};

struct Derivatives {
    std::vector<double> grad = std::vector<double>(4, 0.0);
    std::vector<double> jac = std::vector<double>(8, 0.0);
};

std::vector<double> exactGradient(const double *x)
{
    std::vector<double> g(4);
    hs71::gradient(x, g.data());
    return g;
}

std::vector<double> exactJacobian(const double *x)
{
    std::vector<double> J(8);
    hs71::jacobian(x, J.data());
    return J;
}

/* Values at x into the instance (the base of legacy forward differences),
 * then evaluateGA. Returns its result. */
int legacyGradient(hs71::Legacy &h, const double *x0, Derivatives &d)
{
    return zlvGuard(h.ctx, [&] {
        std::vector<double> x(x0, x0 + 4);
        EXPECT_EQ(callbackForFC(h.ctx, 1, x.data(), nullptr, &h.ctx->app_obj, h.ctx->app_c, nullptr, nullptr,
                                nullptr, nullptr, h.ctx->userParams),
                  0);
        double obj = 0.0;
        return evaluateGA(h.ctx, x.data(), nullptr, &obj, h.ctx->app_c, d.grad.data(), d.jac.data(), nullptr,
                          nullptr, nullptr, nullptr, nullptr, h.ctx->userParams);
    });
}

/* evaluateGA on a modelling-API instance; the Jacobian comes back in the
 * legacy row order for comparison. */
int zvGradient(hs71::Zv &z, const double *x0, Derivatives &d)
{
    std::vector<double> assembled(static_cast<size_t>(z.ctx->app_nnzJ), 0.0);
    const int rc = zlvGuard(z.ctx, [&] {
        std::vector<double> x(x0, x0 + 4), c(2);
        double obj = 0.0;
        return evaluateGA(z.ctx, x.data(), nullptr, &obj, c.data(), d.grad.data(), assembled.data(), nullptr,
                          nullptr, nullptr, nullptr, nullptr, z.ctx->userParams);
    });
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) {
            const int64_t s = z.slot(i, j);
            d.jac[static_cast<size_t>(4 * i + j)] = s >= 0 ? assembled[static_cast<size_t>(s)] : NAN;
        }
    return rc;
}

int countOf(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

} // namespace

/* Forward differences are good to about sqrt(eps) relative, central ones to
 * about eps^(2/3); both on the legacy and the modelling-API form, at the
 * start point (two variables on their upper bound, bounds honoured) and at
 * an interior point. */
TEST(FiniteDiffGradient, Hs71MatchesExactDerivatives)
{
    struct Case {
        const char *name;
        int gradopt;
        bool zv;
        bool split;
        double tol;
    };
    const Case cases[] = {
        {"legacy forward", 2, false, false, 1e-6}, {"legacy central", 3, false, false, 1e-8},
        {"zv forward", 2, true, false, 1e-6},       {"zv central", 3, true, false, 1e-8},
        {"zv forward, two records", 2, true, true, 1e-6},
    };
    const double interior[4] = {1.3, 4.7, 3.9, 1.7};
    for (const double *x : {kStart, interior}) {
        const auto g = exactGradient(x);
        const auto J = exactJacobian(x);
        for (const Case &tc : cases) {
            SCOPED_TRACE(tc.name);
            SCOPED_TRACE(x[0]);
            Derivatives d;
            if (tc.zv) {
                hs71::Zv z(tc.gradopt, tc.split);
                z.ctx->honorbndsInUse = 1;
                ASSERT_EQ(zvGradient(z, x, d), 0);
            } else {
                hs71::Legacy h;
                h.ctx->gradopt = tc.gradopt;
                h.ctx->honorbndsInUse = 1;
                ASSERT_EQ(legacyGradient(h, x, d), 0);
            }
            EXPECT_LT(hs71::maxRelativeError(d.grad, g), tc.tol);
            EXPECT_LT(hs71::maxRelativeError(d.jac, J), tc.tol);
            /* Differences, not a copy of the exact values: off in the last digits. */
            if (x == interior) {
                EXPECT_GT(hs71::maxRelativeError(d.jac, J), 1e-14);
            }
        }
    }
}

/* With honorbnds the one-sided points stay inside [1, 5]; variables 1 and 2
 * sit on their upper bound, so they are differenced backwards. */
TEST(FiniteDiffGradient, ForwardPointsHonourBounds)
{
    hs71::Legacy h;
    h.ctx->gradopt = 2;
    h.ctx->honorbndsInUse = 1;
    h.knobs.logPoints = true;
    Derivatives d;
    ASSERT_EQ(legacyGradient(h, kStart, d), 0);
    ASSERT_EQ(h.knobs.points.size(), 5u); /* the base and one point per variable */
    for (const auto &p : h.knobs.points)
        for (double v : p) {
            EXPECT_GE(v, 1.0);
            EXPECT_LE(v, 5.0);
        }
    EXPECT_LT(h.knobs.points[2][1], 5.0);
    EXPECT_LT(h.knobs.points[3][2], 5.0);
    EXPECT_GT(h.knobs.points[1][0], 1.0);
}

/* The same gradient, bit for bit, with one thread and with four; the
 * thread count is printed for the first gradient of an instance only. */
TEST(FiniteDiffGradient, IdenticalWithOneAndFourThreads)
{
    for (int gradopt : {2, 3}) {
        SCOPED_TRACE(gradopt);
        Derivatives one, four, again;
        {
            hs71::Zv z(gradopt, true);
            z.ctx->findiff_numthreads = 1;
            ASSERT_EQ(zvGradient(z, kStart, one), 0);
            EXPECT_EQ(countOf(z.inst.printed(), "finite-difference gradient computation with 1 thread."), 1);
        }
        {
            hs71::Zv z(gradopt, true);
            z.ctx->findiff_numthreads = 4;
            ASSERT_EQ(zvGradient(z, kStart, four), 0);
            ASSERT_EQ(zvGradient(z, kStart, again), 0);
            EXPECT_EQ(countOf(z.inst.printed(),
                              "Zelvio performing finite-difference gradient computation in parallel with 4 threads.\n"),
                      1);
        }
        EXPECT_EQ(std::memcmp(one.grad.data(), four.grad.data(), 4 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(one.jac.data(), four.jac.data(), 8 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(four.grad.data(), again.grad.data(), 4 * sizeof(double)), 0);
    }
    /* The legacy form too. */
    Derivatives one, four;
    for (int threads : {1, 4}) {
        hs71::Legacy h;
        h.ctx->gradopt = 2;
        h.ctx->findiff_numthreads = threads;
        ASSERT_EQ(legacyGradient(h, kStart, threads == 1 ? one : four), 0);
    }
    EXPECT_EQ(std::memcmp(one.grad.data(), four.grad.data(), 4 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(one.jac.data(), four.jac.data(), 8 * sizeof(double)), 0);
}

/* Two records differenced separately count as one pass over the problem:
 * each makes 5 evaluations (base and four points), 5 are counted. */
TEST(FiniteDiffGradient, TwoRecordsCountAsOnePass)
{
    hs71::Zv z(2, true);
    z.knobs.logPoints = true;
    const int32_t before = z.ctx->numFCevals;
    Derivatives d;
    ASSERT_EQ(zvGradient(z, kStart, d), 0);
    EXPECT_EQ(z.knobs.points.size(), 10u);
    EXPECT_EQ(z.ctx->numFCevals - before, 5);
}

/* The step rule: automatic steps, bound stages, per-variable steps. */
TEST(FiniteDiffStep, Rules)
{
    hs71::Legacy h;
    ZLV_context *ctx = h.ctx;
    ctx->honorbndsInUse = 1;
    auto step = [&](double lo, double up, double x, int direction, int oneSided) {
        ctx->app_xLoOrig[0] = lo;
        ctx->app_xUpOrig[0] = up;
        ctx->app_xBndClass[0] = lo > -1e20 ? (up < 1e20 ? (lo == up ? 4 : 3) : 1) : (up < 1e20 ? 2 : 0);
        double p[4] = {x, 2, 2, 2};
        return computeFinDiffStep(ctx, nullptr, 0, p, direction, oneSided);
    };
    const double h1000 = 1.4901161193847656e-05;
    EXPECT_DOUBLE_EQ(step(-1e20, 1e20, 1000.0, 1, 1), h1000);
    EXPECT_NEAR(step(-1e20, 1e20, 1000.0, 1, 0), 0.006055527206397526, 1e-17);
    EXPECT_NEAR(step(-1e20, 1e20, 1000.0, 2, 0), -0.006055527206397526, 1e-17);
    EXPECT_DOUBLE_EQ(step(-1e20, 1e20, 0.25, 1, 1), 1.4901161193847656e-08);
    /* At the upper bound of a box: the full step backwards. */
    EXPECT_DOUBLE_EQ(step(0.0, 1000.0, 1000.0, 1, 1), -h1000);
    /* Upper bound only: backwards as well. */
    EXPECT_DOUBLE_EQ(step(-1e20, 1000.0, 1000.0, 1, 1), -h1000);
    /* Equal bounds keep the plain step; so does honorbnds 0. */
    EXPECT_DOUBLE_EQ(step(1000.0, 1000.0, 1000.0, 1, 1), h1000);
    ctx->honorbndsInUse = 0;
    EXPECT_DOUBLE_EQ(step(0.0, 1000.0, 1000.0, 1, 1), h1000);
    ctx->honorbndsInUse = 1;
    /* A box narrower than the step: halved until the point fits. */
    const double narrow = step(0.0, 1e-9, 0.5e-9, 1, 1);
    EXPECT_DOUBLE_EQ(narrow, 0.5e-9);
    /* A narrow box at its upper bound: backwards by the box width. */
    const double back = step(5.0 - 1e-8, 5.0, 5.0, 1, 1);
    EXPECT_LT(back, 0.0);
    EXPECT_GE(5.0 + back, 5.0 - 1e-8);
    /* Central steps ignore the bounds. */
    EXPECT_GT(step(0.0, 1000.0, 1000.0, 1, 0), 0.0);
    /* findiff_relstepsize, then a per-variable step, replace the rule. */
    ctx->findiff_relstepsize = 1e-4;
    EXPECT_DOUBLE_EQ(step(-1e20, 1e20, 2.0, 1, 1), 2e-4);
    double rel[4] = {1e-3, 0, 0, 0};
    ASSERT_EQ(ZLV_set_findiff_relstepsizes(ctx, rel), 0);
    EXPECT_DOUBLE_EQ(step(-1e20, 1e20, 2.0, 1, 1), 2e-3);
    ASSERT_EQ(ZLV_set_findiff_relstepsizes(ctx, nullptr), 0);
    EXPECT_EQ(ctx->app_xRelStepSizes, nullptr);
    EXPECT_DOUBLE_EQ(step(-1e20, 1e20, 2.0, 1, 1), 2e-4);
    /* A noise estimate scales the automatic steps. */
    ctx->findiff_relstepsize = 0.0;
    ctx->objNoiseBound = 1e-10;
    ctx->objNoiseScale = 4.0;
    EXPECT_DOUBLE_EQ(step(-1e20, 1e20, 1.0, 1, 1), std::sqrt(1e-10 / 4.0));
}

TEST(FiniteDiffStep, PerturbAlongDirection)
{
    hs71::Legacy h;
    const double x[2] = {3.0, 4.0}, d[2] = {1.0, -2.0};
    double out[2], hOut = 0.0;
    const double step = perturbAlongDirection(h.ctx, 2, x, d, out, &hOut);
    EXPECT_DOUBLE_EQ(step, 6e-7);
    EXPECT_DOUBLE_EQ(hOut, 6e-7);
    EXPECT_DOUBLE_EQ(out[0], 3.0 + 6e-7);
    EXPECT_DOUBLE_EQ(out[1], 4.0 - 1.2e-6);
}

TEST(FiniteDiffStep, RelStepSetterRefusals)
{
    EXPECT_EQ(ZLV_set_findiff_relstepsizes(nullptr, nullptr), -516);
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    double rel[1] = {1e-3};
    EXPECT_EQ(ZLV_set_findiff_relstepsizes(ctx, rel), -515);
    EXPECT_EQ(out.text,
              "ERROR: Cannot call ZLV_set_findiff_relstepsizes before ZLV_init_problem/ZLV_mip_init_problem.\n");
    Hs71Problem p;
    ASSERT_EQ(p.load(ctx), 0);
    out.text.clear();
    ctx->solving = 1;
    EXPECT_EQ(ZLV_set_findiff_relstepsizes(ctx, rel), -515);
    EXPECT_EQ(out.text, "ERROR: Cannot call ZLV_set_findiff_relstepsizes while solving.\n");
    ctx->solving = 0;
    ZLV_free(&ctx);
}

/* ---- Integer variables of a non-relaxable mixed-integer problem ------------ */

namespace {

struct CubeUser {
    CapturedOutput out;
    std::vector<double> seen;
};

/* One variable, f = x^3 (no constraints); logs the points it sees. */
int cubeFunc(int, int, int, int, int, const double *x, const double *, double *obj, double *, double *, double *,
             double *, double *, void *user)
{
    static_cast<CubeUser *>(user)->seen.push_back(x[0]);
    *obj = x[0] * x[0] * x[0];
    return 0;
}

struct CubeInstance {
    CubeUser user;
    std::vector<double> &seen = user.seen;
    ZLV_context *ctx;
    CubeInstance(double lo, double up, double x0, int xType)
    {
        ctx = ZLV_new_puts(hs71::printToMember<CubeUser>, &user);
        double xl[1] = {lo}, xu[1] = {up}, xs[1] = {x0};
        EXPECT_EQ(ZLV_init_problem(ctx, 1, 0, 0, xl, xu, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                   nullptr, nullptr, xs, nullptr),
                  0);
        EXPECT_EQ(ZLV_set_func_callback(ctx, cubeFunc), 0);
        ctx->gradopt = 3;
        ctx->mip_relaxable = 0;
        ctx->isMip = 1;
        zlvGuard(ctx, [&] {
            allocIntArray(ctx, &ctx->app_xType, 1);
            return 0;
        });
        ctx->app_xType[0] = xType;
    }
    ~CubeInstance() { ZLV_free(&ctx); }
    /* The gradient at x (the last evaluation is the base). */
    double gradient(double x, double *bestX = nullptr, double *bestObj = nullptr)
    {
        double g = -1.0, xv = x;
        ctx->app_obj = x * x * x;
        seen.clear();
        const int rc = zlvGuard(ctx, [&] {
            return evaluateGA(ctx, &xv, nullptr, &ctx->app_obj, nullptr, &g, nullptr, nullptr, nullptr, bestX,
                              bestObj, nullptr, ctx->userParams);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(xv, x) << "the caller's point is not changed";
        return g;
    }
};

} // namespace

TEST(FiniteDiffInteger, UnitSteps)
{
    {
        SCOPED_TRACE("central: 4 and 2, divisor -2");
        CubeInstance c(0, 5, 3, 1);
        EXPECT_DOUBLE_EQ(c.gradient(3), (8.0 - 64.0) / -2.0);
        EXPECT_EQ(c.seen, (std::vector<double>{4, 2}));
    }
    {
        SCOPED_TRACE("at the upper bound: one step down");
        CubeInstance c(0, 5, 5, 1);
        EXPECT_DOUBLE_EQ(c.gradient(5), (64.0 - 125.0) / -1.0);
        EXPECT_EQ(c.seen, (std::vector<double>{4}));
    }
    {
        SCOPED_TRACE("no room for a unit step: 0, no evaluation, no division by zero");
        CubeInstance c(3, 3.5, 3, 1);
        const double g = c.gradient(3);
        EXPECT_EQ(g, 0.0);
        EXPECT_TRUE(c.seen.empty());
    }
    {
        SCOPED_TRACE("continuous variables ignore the unit rule");
        CubeInstance c(0, 5, 3, 0);
        EXPECT_NEAR(c.gradient(3), 27.0, 1e-7);
    }
}

/* Every point evaluated along an integer variable is offered as the
 * incumbent: x = 3 gives f = 27, then 64 at 4 and 8 at 2 (minimizing). */
TEST(FiniteDiffInteger, OffersIncumbents)
{
    CubeInstance c(0, 5, 3, 1);
    double bestX = -1.0, bestObj = 1e300;
    c.gradient(3, &bestX, &bestObj);
    EXPECT_EQ(bestObj, 8.0);
    EXPECT_EQ(bestX, 2.0);
    /* Not tracked when the problem is relaxable. */
    c.ctx->mip_relaxable = 1;
    bestObj = 1e300;
    c.gradient(3, &bestX, &bestObj);
    EXPECT_EQ(bestObj, 1e300);
}

/* ---- Failures --------------------------------------------------------------- */

/* An evaluation error at x + h halves h until the point works ... */
TEST(FiniteDiffFailure, EvaluationErrorHalvesTheStep)
{
    hs71::Legacy h;
    h.knobs.failAbove = 1.0 + 1e-9;
    h.knobs.failCode = ZLV_RC_EVAL_ERR;
    h.ctx->gradopt = 2;
    const double x[4] = {1, 2, 3, 4};
    Derivatives d;
    ASSERT_EQ(legacyGradient(h, x, d), 0);
    EXPECT_NEAR(d.grad[0], exactGradient(x)[0], 1e-5);
}

/* ... and gives up with -502 once the step is down to 2^-52; any other
 * failure stops every thread with the dispatch's code. */
TEST(FiniteDiffFailure, GivesUpAndStops)
{
    struct Case {
        const char *name;
        int code;
        int threads;
        int expectedCode;
    };
    const Case cases[] = {{"eval error, 1 thread", ZLV_RC_EVAL_ERR, 1, -502},
                          {"eval error, 4 threads", ZLV_RC_EVAL_ERR, 4, -502},
                          {"failure, 4 threads", -7, 4, -500},
                          {"stop request, 4 threads", -504, 4, -504}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        hs71::Legacy h;
        h.knobs.failAbove = 1.0;
        h.knobs.failCode = tc.code;
        h.ctx->gradopt = 2;
        h.ctx->findiff_numthreads = tc.threads;
        const double x[4] = {1, 2, 3, 4};
        Derivatives d;
        EXPECT_EQ(legacyGradient(h, x, d), -1);
        EXPECT_EQ(h.ctx->returnCode, tc.expectedCode);
        EXPECT_EQ(h.ctx->solveState, ZLV_STATE_FINISHED);
    }
}

/* Running out of memory anywhere, also on a worker thread inside the
 * parallel loop, returns -503 to the armed entry and leaks nothing. */
TEST(FiniteDiffFailure, OutOfMemoryAnywhere)
{
    int failures = 0;
    for (int64_t k = 0; k < 400; ++k) {
        hs71::Zv z(2, true);
        z.ctx->findiff_numthreads = 4;
        z.ctx->returnCode = 0;
        Derivatives d;
        zlvTestFailAllocationAfter(k);
        const int rc = zvGradient(z, kStart, d);
        zlvTestFailAllocationAfter(-1);
        if (rc == 0) break;
        failures++;
        EXPECT_EQ(rc, -503) << "allocation " << k;
        EXPECT_EQ(z.ctx->returnCode, -503);
    }
    EXPECT_GT(failures, 10);
}

/* The termination record: Lagrangian shares at the forward points and at
 * x, the steps, and the point of the gradient. */
TEST(FiniteDiffGradient, RecordsTerminationData)
{
    hs71::Legacy h;
    ZLV_context *ctx = h.ctx;
    ctx->gradopt = 2;
    ctx->fdTermActive = 1;
    zlvGuard(ctx, [&] {
        allocDoubleArray(ctx, &ctx->app_lambda, 6);
        return 0;
    });
    ctx->app_lambda[0] = 0.5;
    ctx->app_lambda[1] = -2.0;
    const double x[4] = {1.5, 2, 3, 4};
    Derivatives d;
    ASSERT_EQ(legacyGradient(h, x, d), 0);
    auto lagrangian = [&](const double *p) {
        double c[2];
        hs71::constraints(p, c);
        return hs71::objective(p) + 0.5 * c[0] - 2.0 * c[1];
    };
    EXPECT_EQ(ctx->fdLagValues[4], lagrangian(x));
    for (int j = 0; j < 4; ++j) {
        double p[4] = {x[0], x[1], x[2], x[3]};
        EXPECT_GT(ctx->fdSteps[j], 0.0);
        p[j] += ctx->fdSteps[j];
        EXPECT_DOUBLE_EQ(ctx->fdLagValues[j], lagrangian(p)) << j;
        EXPECT_EQ(ctx->fdPointX[j], x[j]);
    }
    EXPECT_EQ(ctx->fdPointLambda[1], -2.0);
}

/* ---- Noise estimate and the termination test ------------------------------- */

namespace {

/* f = 2 + sum x_j^2 (or the constant 2) plus a deterministic noise of
 * size `noise`. */
struct NoisyQuadratic {
    double noise = 0.0;
    bool constant = false;
    int calls = 0;
    CapturedOutput out;
};

int noisyFunc(int, int, int, int, int, const double *x, const double *, double *obj, double *, double *, double *,
              double *, double *, void *user)
{
    auto *q = static_cast<NoisyQuadratic *>(user);
    q->calls++;
    double f = 2.0;
    if (!q->constant)
        for (int j = 0; j < 3; ++j) f += x[j] * x[j];
    /* Pseudo-random, reproducible, depends on the point only. */
    const double s = std::sin(1e9 * (x[0] + 3.0 * x[1] + 7.0 * x[2]));
    *obj = f + q->noise * s;
    return 0;
}

struct NoiseInstance {
    NoisyQuadratic q;
    ZLV_context *ctx;
    NoiseInstance(double noise, double lo, bool constant = false)
    {
        q.noise = noise;
        q.constant = constant;
        ctx = ZLV_new_puts(hs71::printToMember<NoisyQuadratic>, &q);
        double xl[3] = {lo, lo, lo}, xu[3] = {10, 10, 10}, xs[3] = {0.5, 0.5, 0.5};
        EXPECT_EQ(ZLV_init_problem(ctx, 3, 0, 0, xl, xu, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                   nullptr, nullptr, xs, nullptr),
                  0);
        EXPECT_EQ(ZLV_set_func_callback(ctx, noisyFunc), 0);
    }
    ~NoiseInstance()
    {
        releaseFinDiffRecord(ctx);
        ZLV_free(&ctx);
    }
    int estimate(const double *x, int32_t *evals)
    {
        return zlvGuard(ctx, [&] { return estimateObjErrorBound(ctx, x, evals); });
    }
};

} // namespace

TEST(FiniteDiffNoise, EstimatesTheNoiseLevel)
{
    NoiseInstance ni(1e-7, -10);
    const double x[3] = {0.5, 0.5, 0.5};
    int32_t evals = 0;
    ASSERT_EQ(ni.estimate(x, &evals), 1);
    EXPECT_EQ(evals, ni.q.calls);
    EXPECT_LE(evals, 20);
    /* The relative noise: about 1e-7 / f(x) = 1e-7 / 2.75 (sigma of a sine
     * is 0.71 of its amplitude, times sqrt(3)). */
    EXPECT_GT(ni.ctx->objNoiseBound, 1e-8);
    EXPECT_LT(ni.ctx->objNoiseBound, 2e-7);
    EXPECT_EQ(ni.ctx->objNoiseScale, 1.0);
}

TEST(FiniteDiffNoise, FailureCases)
{
    {
        SCOPED_TRACE("start point on a bound: fails at once");
        NoiseInstance ni(1e-7, 0.5);
        const double x[3] = {0.5, 0.5, 0.5};
        int32_t evals = -1;
        EXPECT_EQ(ni.estimate(x, &evals), 0);
        EXPECT_EQ(evals, 0);
        EXPECT_EQ(ni.q.calls, 0);
        EXPECT_EQ(ni.ctx->objNoiseBound, 2.220446049250313e-16);
    }
    {
        SCOPED_TRACE("constant objective: the step grows by 50 until it passes 1, then the estimate fails");
        NoiseInstance ni(0.0, -10, true);
        const double x[3] = {0.0, 0.0, 0.0};
        int32_t evals = -1;
        EXPECT_EQ(ni.estimate(x, &evals), 0);
        EXPECT_EQ(evals, 6); /* x, then x + h p for h = 2^-26 * 50^k, k = 0..4 */
        EXPECT_EQ(ni.ctx->objNoiseBound, 2.220446049250313e-16);
    }
}

/* Minimum of 2 + |x|^2 at 0 with forward differences: the gradient there
 * is exactly 0, the second differences vanish in rounding, so each bound is
 * 2 eps / h = 2^-52 * 2 / 2^-26 = 2^-25. */
TEST(FiniteDiffTermination, WaitsForStallsAndStopsWithinTheError)
{
    NoiseInstance ni(0.0, -10);
    ZLV_context *ctx = ni.ctx;
    ctx->gradopt = 2;
    ctx->fdTermActive = 1;
    double x[3] = {0, 0, 0};
    ctx->app_obj = 2.0;
    const int rc = zlvGuard(ctx, [&] {
        return evaluateGA(ctx, x, nullptr, &ctx->app_obj, nullptr, ctx->app_objGrad, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, ctx->userParams);
    });
    ASSERT_EQ(rc, 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(ctx->app_objGrad[j], 0.0);
    auto test = [&](double optTol) { return zlvGuard(ctx, [&] { return terminateOnFDError(ctx, optTol, 0.0); }); };
    EXPECT_EQ(test(1e-9), 0) << "no stall yet";
    EXPECT_EQ(ctx->fdBoundsReady, 0);
    ctx->fdStallCount2 = 2;
    EXPECT_EQ(test(1e-9), 1) << "the tolerance lies below the error of the differences";
    EXPECT_EQ(ctx->fdBoundsReady, 1);
    EXPECT_EQ(ctx->fdStallCount2, 0);
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(ctx->fdErrorBounds[j], std::ldexp(1.0, -25));
    EXPECT_EQ(test(1.0), 0) << "a tolerance the differences can meet is the caller's business";
    /* A nonstationary point is never accepted. */
    ctx->app_objGrad[0] = 1.0;
    EXPECT_EQ(test(1e-9), 0);
}
