/*
 * barrierSocTest.cpp -- the second-order correction: when a correction is
 * worth trying (the rules on the rejected trial), and what it buys on a
 * problem prone to the Maratos effect.
 *
 * Hock-Schittkowski 7, min log(1 + x0^2) - x1 subject to
 * (1 + x0^2)^2 + x1^2 = 4, optimum -sqrt(3) at (0, sqrt(3)). Started on the
 * constraint near its other KKT point (0, -sqrt(3)), every step follows the
 * curved constraint by its tangent: the objective falls, the violation the
 * curvature adds makes the merit function rise, and full steps are refused
 * although they are good ones. The correction projects such a trial back
 * onto the linearised constraint, and the step passes.
 *
 * From a start far off the constraint (HS7's own (2, 2), or (-12, 10)) the
 * rejected trials are not of this kind: the objective rises too, the normal
 * step is as long as the tangential one, and the rules rightly try no
 * correction; soc 1 then changes nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "barrier/barrierSOC.h"
#include "barrierTestSupport.h"
#include "context/zlvMemory.h"
#include "testSupport.h"

namespace {

using bartest::kInf;

bartest::Problem hs7(double x0, double x1)
{
    bartest::Problem p;
    p.name = "hs7";
    p.n = 2;
    p.m = 1;
    p.xLo.assign(2, -kInf);
    p.xUp.assign(2, kInf);
    p.cLo = {0};
    p.cUp = {0};
    p.x0 = {x0, x1};
    p.jacCons = {0, 0};
    p.jacVars = {0, 1};
    p.hess1 = {0, 1};
    p.hess2 = {0, 1};
    p.f = [](const double *x) { return std::log(1 + x[0] * x[0]) - x[1]; };
    p.c = [](const double *x, double *c) {
        const double q = 1 + x[0] * x[0];
        c[0] = q * q + x[1] * x[1] - 4;
    };
    p.grad = [](const double *x, double *g) {
        g[0] = 2 * x[0] / (1 + x[0] * x[0]);
        g[1] = -1;
    };
    p.jac = [](const double *x, double *J) {
        J[0] = 4 * x[0] * (1 + x[0] * x[0]);
        J[1] = 2 * x[1];
    };
    p.hess = [](const double *x, double s, const double *l, double *H) {
        const double q = 1 + x[0] * x[0];
        H[0] = s * 2 * (1 - x[0] * x[0]) / (q * q) + l[0] * (4 + 12 * x[0] * x[0]);
        H[1] = 2 * l[0];
    };
    return p;
}

/* (0.5, -sqrt(4 - 1.25^2)): on the constraint, near the maximiser. */
const double kOnCurve[2] = {0.5, -std::sqrt(4.0 - 1.5625)};

struct SocRun {
    int rc = 0, rejected = 0, iters = 0;
    double obj = NAN;
};

/* A solve with debug files: the rejected steps are the "Rej" lines of the
 * debug summary, the solver's own record of each iteration's outcome. */
SocRun solveHs7(const char *algorithm, int soc, double x0, double x1)
{
    const TempDir dir;
    SocRun r;
    int notMoved = -1;
    {
        bartest::Instance inst(hs7(x0, x1));
        ZLV_context *ctx = inst.ctx;
        EXPECT_EQ(ZV_set_char_param_by_name(ctx, "algorithm", algorithm), 0);
        inst.intOption("soc", soc);
        inst.intOption("debug", 1);
        inst.intOption("outlev", 3); /* a debug line for every iteration */
        EXPECT_EQ(ZV_set_char_param_by_name(ctx, "outdir", dir.path().c_str()), 0);
        r.rc = ZV_solve(ctx);
        ZV_get_obj_value(ctx, &r.obj);
        ZV_get_number_iters(ctx, &r.iters);
        notMoved = ctx->numMinorIters - ctx->numIters;
    } /* the debug files are complete once the instance is gone */
    const std::string summ = readFile(dir.file("zdbg_summIP.log"));
    EXPECT_FALSE(summ.empty());
    for (size_t at = summ.find(" Rej "); at != std::string::npos; at = summ.find(" Rej ", at + 1)) r.rejected++;
    /* Every rejected step is an iteration that did not move. */
    EXPECT_EQ(r.rejected, notMoved) << summ;
    return r;
}

TEST(BarrierSoc, CorrectionSavesTheStepsTheMaratosEffectRefuses)
{
    for (const char *algorithm : {"direct", "cg"}) {
        SCOPED_TRACE(algorithm);
        const SocRun off = solveHs7(algorithm, 0, kOnCurve[0], kOnCurve[1]);
        const SocRun on = solveHs7(algorithm, 1, kOnCurve[0], kOnCurve[1]);
        EXPECT_EQ(off.rc, 0);
        EXPECT_EQ(on.rc, 0);
        EXPECT_NEAR(off.obj, -std::sqrt(3.0), 1e-6 * std::sqrt(3.0));
        EXPECT_NEAR(on.obj, -std::sqrt(3.0), 1e-6 * std::sqrt(3.0));
        EXPECT_GT(off.rejected, 0);
        EXPECT_LT(on.rejected, off.rejected);
        EXPECT_LT(on.iters, off.iters);
        printf("hs7 from the constraint, algorithm %s: rejected steps %d with soc 0, %d with soc 1 "
               "(iterations %d, %d)\n",
               algorithm, off.rejected, on.rejected, off.iters, on.iters);
    }
}

/* The rules of barrierSOCneeded on a hand-made state: one row, two primal
 * entries (or one, for rows >= unknowns), ||t|| = 1. */
TEST(BarrierSoc, WhenACorrectionIsTried)
{
    struct Case {
        const char *what;
        int soc, linear, evalOk, direct, primal;
        double vNorm, delta, actRed, obj, objTrial;
        int expected;
    };
    const Case cases[] = {
        {"CG: normal step a tenth of the tangential", 1, 0, 1, 0, 2, 0.1, 10, -1, 0, 0, 1},
        {"CG: normal step longer", 1, 0, 1, 0, 2, 0.11, 10, -1, 0, 0, 0},
        {"CG, rows >= unknowns: ||v|| <= 0.64 delta", 1, 0, 1, 0, 1, 0.64, 1.0, -1, 0, 0, 1},
        {"CG, rows >= unknowns: ||v|| > 0.64 delta", 1, 0, 1, 0, 1, 0.65, 1.0, -1, 0, 0, 0},
        {"direct: merit rose, objective fell", 1, 0, 1, 1, 2, 5, 1, -1, 2, 1, 1},
        {"direct: merit rose, objective rose too", 1, 0, 1, 1, 2, 5, 1, -1, 1, 2, 0},
        {"direct: merit fell", 1, 0, 1, 1, 2, 5, 1, 1, 2, 1, 0},
        {"soc 2 tries whatever the step", 2, 0, 1, 1, 2, 5, 1, 1, 1, 2, 1},
        {"linear constraints never, even with soc 2", 2, 1, 1, 0, 2, 0, 10, -1, 0, 0, 0},
        {"failed evaluation never", 2, 0, 0, 0, 2, 0, 10, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CapturedOutput out;
        ZLV_context *ctx = newCapturingContext(&out);
        ZLV_barrier_state &b = ctx->bar;
        ctx->soc = c.soc;
        ctx->allConsLinear = c.linear;
        ctx->lastEvalOk = c.evalOk;
        ctx->barNumPrimal = c.primal;
        b.barNumRows = 1;
        b.barDirectStep = c.direct;
        allocDoubleArray(ctx, &b.barTangentialStep, 2);
        b.barTangentialStep[0] = 1.0;
        b.barNormalStepNormSq = c.vNorm * c.vNorm;
        b.barDelta = c.delta;
        b.barActRed = c.actRed;
        b.barObj = c.obj;
        b.objTrial = c.objTrial;
        barrierSOCneeded(ctx);
        EXPECT_EQ(b.barSocUsed, c.expected);
        freeDoubleArray(&b.barTangentialStep);
        ZV_free(&ctx);
    }
}

} // namespace
