/*
 * slqpQpTest.cpp -- the nested QP of the SQP variant, driven directly on a
 * parent instance: a small QP solved by the child with its multipliers in
 * the active set's signs and every status basic, the feasibility phase that
 * makes it an LP, infinite and huge bounds brought into the modelling
 * API's range, the refused solver choices, the failing child paths (which
 * must release the child: the sanitizer build checks for leaks), the
 * callbacks, and the diagonal shift of the new-point callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "activeset/slqpQp.h"
#include "api/zelvio.h"
#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "state/slqpState.h"
#include "testSupport.h"

namespace {

using Vec = std::vector<double>;
using Ints = std::vector<int32_t>;

/* A parent instance in the state the SQP loop leaves it in before a QP
 * solve: exact Hessian, the child's algorithm chosen, error measures set. */
struct Parent {
    ZLV_context *ctx = nullptr;
    Parent()
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        /* The child's time limits are what is left of the parent's solve,
         * whose clock (slot 0) runs from here. */
        startTimer(ctx->timers, 0);
        startCpuTimer(ctx->timers, 0);
        ctx->hessoptInUse = 1;
        ctx->actQpalgInUse = 1;
        ctx->absFeasError = ctx->absOptError = 1.0;
        ctx->slqp.slqpLpPhase = 1;
    }
    ~Parent()
    {
        ctx->slqp.slqpKktVals = nullptr;
        ZV_free(&ctx);
    }
    Parent(const Parent &) = delete;
    Parent &operator=(const Parent &) = delete;
};

/* min 1/2 x'Hx + g'x over two variables, H = diag(10, 10), g = (-1, -1),
 * one row x0 + x1 <= 1, bounds [0, 10]. */
struct SmallQp {
    int32_t n = 2, m = 1;
    Vec g{-1.0, -1.0}, lo{0.0, 0.0}, up{10.0, 10.0}, rowLo{-1e30}, rowUp{1.0};
    Ints aVars{0, 1}, aRows{0, 0};
    Vec aValues{1.0, 1.0};
    Ints hRows{0, 1}, hCols{0, 1};
    Vec hValues{10.0, 10.0};
    Vec x{0.0, 0.0}, rowMult{7.0}, boundMult{7.0, 7.0};
    Ints status{9, 9, 9};
    int32_t iters = -1;
    int solve(ZLV_context *ctx, int choice = SLQP_QP_CHILD)
    {
        return slqpSolveQP(ctx, choice, n, g.data(), lo.data(), up.data(), m, rowLo.data(), rowUp.data(),
                           static_cast<int64_t>(aValues.size()), aVars.data(), aRows.data(), aValues.data(),
                           static_cast<int64_t>(hValues.size()), hRows.data(), hCols.data(), hValues.data(),
                           status.data(), &iters, x.data(), rowMult.data(), boundMult.data());
    }
};

} // namespace

TEST(NestedQp, ChildSolvesWithTheActiveSetsSigns)
{
    struct Case {
        const char *what;
        void (*change)(ZLV_context *, SmallQp &);
        Vec x;       /* the solution */
        double row;  /* its row multiplier as returned */
        Vec bounds;  /* its bound multipliers as returned */
    };
    const Case cases[] = {
        /* Interior optimum x = 0.1: the row is inactive. */
        {"quadratic", [](ZLV_context *, SmallQp &) {}, {0.1, 0.1}, 0.0, {0.0, 0.0}},
        /* A tighter row binds at x = 0.05: g + Hx = -0.5 = -lambda (the
         * child's row multiplier is 0.5, the active set's -0.5). */
        {"row active", [](ZLV_context *, SmallQp &q) { q.rowUp[0] = 0.1; }, {0.05, 0.05}, -0.5, {0.0, 0.0}},
        /* The feasibility phase: an LP, the Hessian ignored; the row binds
         * with multiplier 1. */
        {"feasibility phase", [](ZLV_context *ctx, SmallQp &) { ctx->slqp.slqpLpPhase = 2; }, {0.5, 0.5}, -1.0,
         {0.0, 0.0}},
        /* A bound binds: x0 <= 0.02 with multiplier 1 - 0.2 = 0.8. */
        {"bound active", [](ZLV_context *, SmallQp &q) { q.up[0] = 0.02; }, {0.02, 0.1}, 0.0, {-0.8, 0.0}},
        /* Infinite and huge bounds reach the child as +-1e20, which it
         * takes as no bound: the solution is the interior one. */
        {"infinite bounds", [](ZLV_context *, SmallQp &q) {
             q.lo = {-std::numeric_limits<double>::infinity(), -1e30};
             q.up = {std::numeric_limits<double>::infinity(), 1e30};
             q.rowLo[0] = -std::numeric_limits<double>::infinity();
         }, {0.1, 0.1}, 0.0, {0.0, 0.0}},
        /* No rows at all. */
        {"no rows", [](ZLV_context *, SmallQp &q) { q.m = 0; q.aValues.clear(); }, {0.1, 0.1}, 0.0, {0.0, 0.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Parent p;
        SmallQp q;
        c.change(p.ctx, q);
        const int rc = q.solve(p.ctx);
        EXPECT_EQ(rc, 0);
        /* The LP's optimum is a face of x0 + x1 <= 1: any point of it. */
        if (std::string(c.what) == "feasibility phase") {
            EXPECT_NEAR(q.x[0] + q.x[1], 1.0, 1e-7);
        } else {
            EXPECT_NEAR(q.x[0], c.x[0], 1e-7);
            EXPECT_NEAR(q.x[1], c.x[1], 1e-7);
        }
        if (q.m > 0) {
            EXPECT_NEAR(q.rowMult[0], c.row, 1e-6);
        } else {
            EXPECT_EQ(q.rowMult[0], 7.0);
        }
        EXPECT_NEAR(q.boundMult[0], c.bounds[0], 1e-6);
        EXPECT_NEAR(q.boundMult[1], c.bounds[1], 1e-6);
        for (int k = 0; k < q.n + q.m; ++k) EXPECT_EQ(q.status[static_cast<size_t>(k)], 3);
        EXPECT_GE(q.iters, 0);
    }
}

TEST(NestedQp, RefusedChoicesAndFailingChildrenLeaveNothingBehind)
{
    /* The outside QP solver is not in this build and an unknown choice is
     * refused: neither touches the outputs nor reports success. */
    for (int choice : {static_cast<int>(SLQP_QP_OUTSIDE), 3, 0}) {
        SCOPED_TRACE(choice);
        Parent p;
        CapturedOutput out;
        ZV_set_puts_callback(p.ctx, &CapturedOutput::callback, &out);
        SmallQp q;
        const int rc = q.solve(p.ctx, choice);
        EXPECT_EQ(rc, choice == SLQP_QP_OUTSIDE ? ZLV_RC_INTERNAL_ERROR : -1);
        EXPECT_EQ(out.text, choice == SLQP_QP_OUTSIDE ? "qpOASES SOLVER not enabled.\n" : "BAD QP SOLVER!\n");
        EXPECT_EQ(q.x, (Vec{0.0, 0.0}));
        EXPECT_EQ(q.rowMult, (Vec{7.0}));
        EXPECT_EQ(q.status, (Ints{9, 9, 9}));
    }
    /* A bound the modelling API refuses (NaN): the load fails with its
     * code, the child is released. */
    {
        Parent p;
        SmallQp q;
        q.lo[1] = std::numeric_limits<double>::quiet_NaN();
        const int rc = q.solve(p.ctx);
        EXPECT_EQ(rc, ZLV_RC_BAD_VAR_BOUND);
        EXPECT_EQ(q.status, (Ints{9, 9, 9}));
    }
    /* A row index out of range: the linear structure is refused. */
    {
        Parent p;
        SmallQp q;
        q.aRows[1] = 5;
        EXPECT_LT(q.solve(p.ctx), 0);
    }
    /* A stop asked of the parent: every callback answers -504, the child's
     * solve ends with a failure code of its own, the child is released. */
    {
        Parent p;
        p.ctx->childStopRequested = 1;
        SmallQp q;
        const int rc = q.solve(p.ctx);
        EXPECT_LT(rc, 0);
        EXPECT_NE(rc, 0);
    }
}

namespace {

/* A data record over a small QP Hessian, with the KKT values it shifts
 * from, for the callbacks and the new-point rules. */
struct Callbacks {
    Parent p;
    ZLV_context *child = nullptr;
    Ints hRows{0, 0, 1, 2}, hCols{0, 1, 1, 2};
    Vec hValues{2.0, 1.0, 3.0, 1e-8}; /* entry 3: the elastic column's diagonal */
    Vec kkt{2.0, 1.0, 3.0};           /* the KKT Hessian block (base: 3 entries) */
    Vec g{1.0, -1.0, 5.0};
    ZLV_qp_subproblem r{};
    Callbacks()
    {
        EXPECT_EQ(ZV_new(&child), 0);
        EXPECT_EQ(ZV_add_vars(child, 3, nullptr), 0);
        r.parent = p.ctx;
        r.n = 3;
        r.g = g.data();
        r.nnzH = 4;
        r.hRows = hRows.data();
        r.hCols = hCols.data();
        r.hValues = hValues.data();
        ZLV_slqp_state &s = p.ctx->slqp;
        s.slqpKktVals = kkt.data();
        s.slqpQpHessBaseNnz = 3;
        s.slqpQpRegIncreases = 0;
        s.slqpQpRegDecreased = 1;
    }
    ~Callbacks() { ZV_free(&child); }
    /* One new point of the child: its algorithm, the interior point's
     * Hessian perturbation, its last CG exit. */
    int newPoint(int algorithm, double pert, int cgExit)
    {
        child->algorithmInUse = algorithm;
        child->lsys.barPertH = pert;
        child->slqp.slqpCgExit = cgExit;
        const double x[3] = {1.0, 2.0, 3.0};
        return callbackNewPoint(child, x, nullptr, &r);
    }
    double &sigma() { return p.ctx->slqp.slqpRegValue; }
};

} // namespace

TEST(NestedQp, CallbacksEvaluateTheQuadraticAndRefuseOtherRequests)
{
    Callbacks cb;
    const double x[3] = {1.0, 2.0, 3.0};
    double obj = 0.0, grad[3] = {}, hv[3] = {}, hess[4] = {};
    ZV_eval_outputs out{};
    out.obj = &obj;
    out.objGrad = grad;
    out.hess = hess;
    out.hessVec = hv;
    ZV_eval_inputs in{};
    in.x = x;
    in.vec = x;
    /* Hx = (2 + 2, 1 + 6, 3e-8) */
    const double Hx[3] = {4.0, 7.0, 3e-8};
    in.type = ZV_EVALFC;
    ASSERT_EQ(callbackEvalFC(cb.child, nullptr, &in, &out, &cb.r), 0);
    double f = 0.0;
    for (int j = 0; j < 3; ++j) f += x[j] * (0.5 * Hx[j] + cb.g[static_cast<size_t>(j)]);
    EXPECT_NEAR(obj, f, 1e-12);
    in.type = ZV_EVALGA;
    ASSERT_EQ(callbackEvalGA(cb.child, nullptr, &in, &out, &cb.r), 0);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(grad[j], Hx[j] + cb.g[static_cast<size_t>(j)], 1e-12);
    in.type = ZV_EVALH;
    ASSERT_EQ(callbackEvalH(cb.child, nullptr, &in, &out, &cb.r), 0);
    EXPECT_EQ(Vec(hess, hess + 4), cb.hValues);
    in.type = ZV_EVALH_NO_F;
    ASSERT_EQ(callbackEvalH(cb.child, nullptr, &in, &out, &cb.r), 0);
    EXPECT_EQ(Vec(hess, hess + 4), Vec(4, 0.0));
    in.type = ZV_EVALHV;
    ASSERT_EQ(callbackEvalH(cb.child, nullptr, &in, &out, &cb.r), 0);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(hv[j], Hx[j], 1e-12);

    /* The feasibility phase: every product is zero, the objective linear. */
    cb.p.ctx->slqp.slqpLpPhase = 2;
    in.type = ZV_EVALFC;
    ASSERT_EQ(callbackEvalFC(cb.child, nullptr, &in, &out, &cb.r), 0);
    EXPECT_NEAR(obj, 1.0 - 2.0 + 15.0, 1e-12);
    in.type = ZV_EVALHV;
    ASSERT_EQ(callbackEvalH(cb.child, nullptr, &in, &out, &cb.r), 0);
    EXPECT_EQ(Vec(hv, hv + 3), Vec(3, 0.0));
    cb.p.ctx->slqp.slqpLpPhase = 1;

    /* Wrong requests, a missing record, a stop in the parent. */
    in.type = ZV_EVALGA;
    EXPECT_EQ(callbackEvalFC(cb.child, nullptr, &in, &out, &cb.r), ZLV_RC_CALLBACK_ERR);
    in.type = ZV_EVALFC;
    EXPECT_EQ(callbackEvalGA(cb.child, nullptr, &in, &out, &cb.r), ZLV_RC_CALLBACK_ERR);
    EXPECT_EQ(callbackEvalH(cb.child, nullptr, &in, &out, &cb.r), ZLV_RC_CALLBACK_ERR);
    EXPECT_EQ(callbackEvalFC(cb.child, nullptr, &in, &out, nullptr), ZLV_RC_CALLBACK_ERR);
    EXPECT_EQ(callbackNewPoint(cb.child, x, nullptr, nullptr), ZLV_RC_CALLBACK_ERR);
    cb.p.ctx->childStopRequested = 1;
    EXPECT_EQ(callbackEvalFC(cb.child, nullptr, &in, &out, &cb.r), ZLV_RC_USER_TERMINATION);
    EXPECT_EQ(callbackNewPoint(cb.child, x, nullptr, &cb.r), ZLV_RC_USER_TERMINATION);
    EXPECT_EQ(callbackPuts("anything", nullptr), 0);
}

TEST(NestedQp, NewPointShiftsTheDiagonal)
{
    struct Step {
        int algorithm;
        double pert;
        int cgExit;
        double sigma;     /* after the call */
        int increases;
        int decreased;
    };
    struct Case {
        const char *what;
        double err;       /* max(absFeasError, absOptError) of the parent */
        double sigma0;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        /* Convex points with no shift leave it alone. */
        {"convex, no shift", 1.0, 0.0, {{1, 0.0, 0, 0.0, 0, 0}}},
        /* Near a solution the first signal sets the shift to the error. */
        {"first signal near a solution", 1e-5, 0.0, {{1, 0.3, 0, 1e-5, 1, 0}}},
        /* Away from it the interior point's perturbation is added. */
        {"interior-point perturbation", 1.0, 0.0, {{1, 0.3, 0, 0.3, 1, 0}, {1, 0.2, 0, 0.5, 1, 0}}},
        /* Negative curvature in the active set's CG: 1e-4, then six times. */
        {"active-set curvature", 1.0, 0.0, {{3, 0.0, 3, 1e-4, 1, 0}, {3, 0.0, 3, 6e-4, 1, 0}}},
        /* A convex point after a shift divides it by ten; a signal after a
         * decrease counts as an increase. */
        {"decrease then increase", 1.0, 1.0, {{1, 0.0, 0, 0.1, 0, 1}, {3, 0.0, 3, 0.6, 1, 0}, {1, 0.0, 0, 0.06, 1, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Callbacks cb;
        cb.p.ctx->absFeasError = c.err;
        cb.p.ctx->absOptError = 0.0;
        cb.sigma() = c.sigma0;
        for (const Step &st : c.steps) {
            EXPECT_EQ(cb.newPoint(st.algorithm, st.pert, st.cgExit), 0);
            EXPECT_NEAR(cb.sigma(), st.sigma, 1e-15);
            EXPECT_EQ(cb.p.ctx->slqp.slqpQpRegIncreases, st.increases);
            EXPECT_EQ(cb.p.ctx->slqp.slqpQpRegDecreased, st.decreased);
        }
    }
}

TEST(NestedQp, NewPointWritesTheShiftAndTheChildsObjective)
{
    Callbacks cb;
    cb.sigma() = 0.0;
    cb.p.ctx->absFeasError = 1.0;
    /* Active-set curvature: sigma 1e-4 onto the base diagonal entries only
     * (the off-diagonal entry and the elastic column's entry keep theirs). */
    ASSERT_EQ(cb.newPoint(3, 0.0, 3), 0);
    EXPECT_EQ(cb.hValues, (Vec{2.0 + 1e-4, 1.0, 3.0 + 1e-4, 1e-8}));
    /* The child's objective and gradient follow the shifted Hessian. */
    const double x[3] = {1.0, 2.0, 3.0};
    const double Hx[3] = {2.0 + 1e-4 + 2.0, 1.0 + 2.0 * (3.0 + 1e-4), 3e-8};
    double f = 0.0;
    for (int j = 0; j < 3; ++j) f += x[j] * (0.5 * Hx[j] + cb.g[static_cast<size_t>(j)]);
    EXPECT_NEAR(cb.child->app_obj, f, 1e-12);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(cb.child->app_objGrad[j], Hx[j] + cb.g[static_cast<size_t>(j)], 1e-12);
    /* The feasibility phase shifts nothing. */
    cb.p.ctx->slqp.slqpLpPhase = 2;
    ASSERT_EQ(cb.newPoint(3, 0.0, 3), 0);
    EXPECT_EQ(cb.hValues, (Vec{2.0 + 1e-4, 1.0, 3.0 + 1e-4, 1e-8}));
    /* A quasi-Newton Hessian is left alone. */
    cb.p.ctx->slqp.slqpLpPhase = 1;
    cb.p.ctx->hessoptInUse = 2;
    const double before = cb.sigma();
    ASSERT_EQ(cb.newPoint(3, 0.0, 3), 0);
    EXPECT_EQ(cb.sigma(), before);
}

TEST(NestedQp, SevenIncreasesAfterDecreasesStopTheDecrease)
{
    Callbacks cb;
    cb.p.ctx->absFeasError = 1.0;
    cb.sigma() = 1.0;
    /* Decrease, increase: each increase that follows a decrease counts. */
    for (int k = 1; k <= 7; ++k) {
        ASSERT_EQ(cb.newPoint(1, 0.0, 0), 0); /* convex: down */
        ASSERT_EQ(cb.newPoint(3, 0.0, 3), 0); /* curvature: up */
        EXPECT_EQ(cb.p.ctx->slqp.slqpQpRegIncreases, k);
    }
    const double sigma = cb.sigma();
    ASSERT_EQ(cb.newPoint(1, 0.0, 0), 0);
    EXPECT_EQ(cb.sigma(), sigma);
    EXPECT_EQ(cb.p.ctx->slqp.slqpQpRegDecreased, 0);
}

TEST(NestedQp, HessianArraysFromTheKktBlock)
{
    Parent p;
    const Ints rows{0, 0, 1}, cols{0, 1, 1};
    const Vec vals{4.0, 1.0, 5.0};
    /* Form 1: coordinates with one 1e-8 diagonal entry per extra column. */
    Ints r(5), c(10);
    Vec v(5);
    slqpQpHessian(p.ctx, 1, 2, 3, rows.data(), cols.data(), nullptr, vals.data(), 4, 5, r.data(), c.data(), nullptr,
                  v.data());
    EXPECT_EQ(r, (Ints{0, 0, 1, 2, 3}));
    EXPECT_EQ(Ints(c.begin(), c.begin() + 5), (Ints{0, 1, 1, 2, 3}));
    EXPECT_EQ(v, (Vec{4.0, 1.0, 5.0, 1e-8, 1e-8}));
    /* PARDISO keeps compressed rows: the second index comes from the low
     * 32 bits of its column array. */
    p.ctx->slqp.slqpLinsolver = 6;
    const std::vector<int64_t> csr{0, 1, 1};
    slqpQpHessian(p.ctx, 1, 2, 3, rows.data(), nullptr, csr.data(), vals.data(), 4, 5, r.data(), c.data(), nullptr,
                  v.data());
    EXPECT_EQ(Ints(c.begin(), c.begin() + 3), (Ints{0, 1, 1}));
    p.ctx->slqp.slqpLinsolver = 0;
    /* Form 2: full rows, the off-diagonal entry mirrored. */
    std::vector<int64_t> starts(5);
    Vec fullVals(10);
    slqpQpHessian(p.ctx, 2, 2, 3, rows.data(), cols.data(), nullptr, vals.data(), 4, 5, nullptr, c.data(),
                  starts.data(), fullVals.data());
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 2, 4, 5, 6}));
    EXPECT_EQ(Ints(c.begin(), c.begin() + 6), (Ints{0, 1, 0, 1, 2, 3}));
    EXPECT_EQ(Vec(fullVals.begin(), fullVals.begin() + 6), (Vec{4.0, 1.0, 1.0, 5.0, 1e-8, 1e-8}));
}

/* Out of memory at each allocation of a QP solve in turn, in the parent or
 * in the child: the solve ends with a failure code (or, when the child
 * absorbed it, with the solution), and the child is released on every path
 * (the sanitizer build checks for leaks). */
TEST(NestedQp, OutOfMemoryAnywhereReleasesTheChild)
{
    int failures = 0, streak = 0;
    for (int64_t k = 0; k < 20000 && streak < 10; ++k) {
        Parent p;
        CapturedOutput out;
        ZV_set_puts_callback(p.ctx, &CapturedOutput::callback, &out);
        SmallQp q;
        zlvTestFailAllocationAfter(k);
        const int rc = zlvGuard(p.ctx, [&] { return q.solve(p.ctx); });
        zlvTestFailAllocationAfter(-1);
        if (rc == 0) {
            ++streak;
            EXPECT_NEAR(q.x[0], 0.1, 1e-7) << "allocation " << k;
            continue;
        }
        streak = 0;
        ++failures;
        EXPECT_LT(rc, 0) << "allocation " << k;
    }
    EXPECT_EQ(streak, 10);
    EXPECT_GT(failures, 10);
    printf("%d allocations of the QP solve failed in turn\n", failures);
}
