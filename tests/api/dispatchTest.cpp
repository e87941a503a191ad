/* dispatchTest.cpp -- the evaluation dispatch on Hock-Schittkowski 71 built
 * through the modelling API (a callback for the nonlinear parts, the linear
 * objective term x2 through the linear structure): values and derivatives
 * against hand-computed numbers, status paths, the evaluation limit, the
 * child gate, the feasibility subproblems, counters under parallel calls,
 * least squares, the start-point evaluation and the legacy slots.
 *
 * ZV_solve is not part of these tests: the fixture does its structure
 * assembly (zvStructTestSupport.h) and its resolution of gradopt and
 * hasExactGrads by hand. */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <omp.h>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "linalg/zlvGaussNewton.h"
#include "context/zlvTimers.h"
#include "eval/zlvCallbackSetters.h"
#include "eval/zlvEvalDispatch.h"
#include "api/zvCallbacks.h"
#include "state/minlpSubproblem.h"
#include "testSupport.h"
#include "zvStructTestSupport.h"

namespace {

/* What the HS71 routines return and what they saw. */
struct Hs71Routines {
    // Return codes the three routines hand back to the dispatch. A test sets one before it
    // evaluates; 0 means success.
    int funcRc = 0, gradRc = 0, hessRc = 0;
    // These spoil a computed value while the return code stays 0, so the dispatch has to find the
    // bad number by itself.
    bool nanC = false, infObj = false;
    std::atomic<int> funcCalls{0}, gradCalls{0}, hessCalls{0};
    // inFlight counts the calls to hs71Func running at this moment, maxInFlight keeps the highest
    // count reached. A maximum of 1 proves that no two calls overlapped.
    std::atomic<int> inFlight{0}, maxInFlight{0};
    /* Written by every call, also from concurrent calls on several threads. */
    std::atomic<int> lastType{0};
    // Whether the latest function call received both a gradient and a Jacobian array. It is
    // written on every call, so a later evaluation replaces the answer.
    std::atomic<bool> gradArraysGiven{false};
    double lambdaSeen0 = 0.0;
    // The start value -1 is neither of the two weights the tests expect (1 with the objective, 0
    // without), so a Hessian call that did not happen cannot pass for one that did.
    double sigmaSeen = -1.0;
};

/* The Hessian of sigma f + l0 c0 + l1 c1 of HS71 without the linear term. */
void hs71Hessian(const double *x, const double *l, double s, double h[4][4])
{
    // Second derivatives of x0 x3 (x0 + x1 + x2). At (1, 5, 5, 1) the corner entry is 2*1 + 5 + 5
    // = 12 and the first diagonal entry is 2*1 = 2.
    const double f[4][4] = {{2 * x[3], x[3], x[3], 2 * x[0] + x[1] + x[2]},
                            {x[3], 0, 0, x[0]},
                            {x[3], 0, 0, x[0]},
                            {2 * x[0] + x[1] + x[2], x[0], x[0], 0}};
    // Each off-diagonal entry of the product x0 x1 x2 x3 is the product of the two remaining
    // variables; the diagonal is zero because every variable occurs to the first power.
    const double c0[4][4] = {{0, x[2] * x[3], x[1] * x[3], x[1] * x[2]},
                             {x[2] * x[3], 0, x[0] * x[3], x[0] * x[2]},
                             {x[1] * x[3], x[0] * x[3], 0, x[0] * x[1]},
                             {x[1] * x[2], x[0] * x[2], x[0] * x[1], 0}};
    // The sum of squares has the constant Hessian 2 I, so its multiplier touches the diagonal
    // alone. With x = (1, 5, 5, 1), l = (2, 3) and s = 1, h[0][3] = 12 + 2*25 = 62 and h[0][0] = 2
    // + 0 + 6 = 8.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) h[i][j] = s * f[i][j] + l[0] * c0[i][j] + (i == j ? 2.0 * l[1] : 0.0);
}

// First derivatives of the nonlinear parts. The slope 1 of the linear term x2 is left out on
// purpose: the modelling API adds it from the linear structure, and legacyGrad adds it itself. g
// must be given, jac may be null.
void hs71Gradients(const double *x, double *g, double *jac)
{
    g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3];
    g[3] = x[0] * (x[0] + x[1] + x[2]);
    if (jac == nullptr) return;
    /* Rows c0 and c1, variables 0..3 (the dense row-wise pattern). */
    jac[0] = x[1] * x[2] * x[3];
    jac[1] = x[0] * x[2] * x[3];
    jac[2] = x[0] * x[1] * x[3];
    jac[3] = x[0] * x[1] * x[2];
    // Row c1 starts at slot 4, right behind the four entries of c0.
    for (int j = 0; j < 4; j++) jac[4 + j] = 2 * x[j];
}

// Registers a call as running and raises the recorded maximum if needed. hs71Func pairs it with a
// decrement at its end.
void enter(Hs71Routines *r)
{
    const int now = ++r->inFlight;
    int seen = r->maxInFlight.load();
    // A failed exchange reloads seen with the current maximum, so the loop ends either when this
    // thread has stored its count or when another thread has already stored one at least as high.
    // A plain store could overwrite a higher maximum with a lower one.
    while (now > seen && !r->maxInFlight.compare_exchange_weak(seen, now)) {}
}

// Delivers the callback's share of the values, and the gradients too when the request type asks
// for both at once. The objective lacks the term x2, so at (1, 5, 5, 1) it is 11 and not 16.
int hs71Func(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *up)
{
    auto *r = static_cast<Hs71Routines *>(up);
    enter(r);
    r->funcCalls++;
    r->lastType = in->type;
    const double *x = in->x;
    out->obj[0] = r->infObj ? INFINITY : x[0] * x[3] * (x[0] + x[1] + x[2]);
    out->c[0] = x[0] * x[1] * x[2] * x[3];
    out->c[1] = r->nanC ? NAN : x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    // Recorded before the type is examined, so a test can check that the arrays came together with
    // the combined request.
    r->gradArraysGiven = out->objGrad != nullptr && out->jac != nullptr;
    // An ordinary value request may come without gradient arrays, so they are written for the
    // combined type alone.
    if (in->type == ZV_EVALFCGA) hs71Gradients(x, out->objGrad, out->jac);
    // The decrement follows the last write to out, so that the in-flight interval covers all the
    // work of the call. Moved further up, it would hide overlapping evaluations.
    r->inFlight--;
    return r->funcRc;
}

int hs71Grad(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *up)
{
    auto *r = static_cast<Hs71Routines *>(up);
    r->gradCalls++;
    hs71Gradients(in->x, out->objGrad, out->jac);
    return r->gradRc;
}

// Serves both the Hessian matrix and the Hessian-vector product: it builds the full 4 x 4 matrix
// and then lets the presence of out->hess decide which form is delivered. It also records the
// first multiplier and sigma as the dispatch passed them.
int hs71Hess(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *up)
{
    auto *r = static_cast<Hs71Routines *>(up);
    r->hessCalls++;
    r->lastType = in->type;
    r->lambdaSeen0 = in->lambda[0];
    r->sigmaSeen = *in->sigma;
    double h[4][4];
    hs71Hessian(in->x, in->lambda, *in->sigma, h);
    if (out->hess != nullptr) {
        int k = 0;
        // The upper triangle goes out row by row: slots 0 to 3 hold row 0, slot 4 is (1,1) and
        // slot 9 is (3,3). This order has to agree with the dense pattern requested in Hs71Model.
        for (int i = 0; i < 4; i++)
            for (int j = i; j < 4; j++) out->hess[k++] = h[i][j];
    } else {
        // The product uses both triangles of the symmetric matrix. It adds to hessVec, so the
        // result equals H times vec only when the array holds zeros on entry.
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) out->hessVec[i] += h[i][j] * in->vec[j];
    }
    return r->hessRc;
}

/* HS71 through the modelling API: bounds 1 <= x <= 5, c0 = x0 x1 x2 x3 >= 25,
 * c1 = sum x^2 = 40; the objective's nonlinear part x0 x3 (x0 + x1 + x2) and
 * both constraints in one callback, the term x2 as linear structure. */
struct Hs71Model : StructInstance {
    // The callback gets the address of this member as its user pointer, so the record must stay
    // where it is for as long as the model evaluates. Its atomics also keep the struct from being
    // copied.
    Hs71Routines routines;
    ZV_callback_record *cb = nullptr;

    Hs71Model() : StructInstance(4, 2)
    {
        const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5};
        EXPECT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
        EXPECT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
        EXPECT_EQ(ZV_set_con_lobnd(ctx, 0, 25.0), 0);
        EXPECT_EQ(ZV_set_con_eqbnd(ctx, 1, 40.0), 0);
        EXPECT_EQ(ZV_add_obj_linear_term(ctx, 2, 1.0), 0);
        // The callback covers the objective and both constraints, so one call of hs71Func fills
        // obj[0], c[0] and c[1].
        const int cons[2] = {0, 1};
        EXPECT_EQ(ZV_add_eval_callback(ctx, 1, 2, cons, hs71Func, &cb), 0);
        // No index arrays are given: the derivatives are dense, four gradient entries and then two
        // Jacobian rows of four, in the order hs71Gradients writes them.
        EXPECT_EQ(ZV_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, hs71Grad), 0);
        EXPECT_EQ(ZV_set_cb_hess(ctx, cb, -2, nullptr, nullptr, hs71Hess), 0);
        EXPECT_EQ(ZV_set_cb_user_params(ctx, cb, &routines), 0);
        EXPECT_EQ(ZV_set_cb_gradopt(ctx, cb, 1), 0);
        // The patterns are built here, after the linear term and the callback with its derivative
        // routines are registered. ga and hessAt size and search their arrays by the resulting
        // app_nnzJ and app_nnzH.
        EXPECT_EQ(assemble(), 0);
        model()->hasExactGrads = 1; /* resolved by ZV_solve */
        ctx->returnCode = 12345;   /* sentinel: must stay where a path leaves it alone */
    }

    // Evaluates objective and constraints and returns 0 on success. The constraints start at -1 so
    // that an entry left unwritten shows up. Passing ctx->userParams on is what lets a test turn
    // the model into a child or a node by setting that pointer.
    int fc(const std::vector<double> &x, double *obj, std::vector<double> &c, int addStructure = 1)
    {
        c.assign(2, -1.0);
        return callbackForFC(ctx, addStructure, x.data(), nullptr, obj, c.data(), nullptr, nullptr, nullptr,
                             nullptr, ctx->userParams);
    }
    // Evaluates the first derivatives. Success is 1 and failure 0 here, the reverse of fc; the
    // detailed code is then found in ctx->returnCode. The Jacobian comes back in the assembled
    // pattern, so entries are looked up through jacSlot.
    int ga(const std::vector<double> &x, std::vector<double> &g, std::vector<double> &jac)
    {
        g.assign(4, -1.0);
        jac.assign(static_cast<size_t>(ctx->app_nnzJ), -1.0);
        return callbackForGA(ctx, x.data(), nullptr, nullptr, nullptr, g.data(), jac.data(), nullptr, nullptr,
                             ctx->userParams);
    }
    /* Hessian values by (row, column) of the assembled pattern. */
    double hessAt(const std::vector<double> &hess, int i, int j) const
    {
        for (int64_t k = 0; k < ctx->app_nnzH; k++) {
            const int r = ctx->app_hessIndexRows[k], c = ctx->app_hessIndexCols[k];
            // Either orientation is accepted, so callers need not know which triangle the
            // assembled pattern stores.
            if ((r == i && c == j) || (r == j && c == i)) return hess[static_cast<size_t>(k)];
        }
        // A missing slot fails the test here, and the NaN makes the caller's comparison fail as
        // well, since NaN equals nothing.
        ADD_FAILURE() << "no Hessian slot for (" << i << ", " << j << ")";
        return NAN;
    }
};

// At this point f = 1*1*11 + 5 = 16, c0 = 25 and c1 = 1 + 25 + 25 + 1 = 52. The bound on c0 is met
// exactly and the equation c1 = 40 is violated.
const std::vector<double> kStart{1, 5, 5, 1};

} // namespace

/* ---- Values and derivatives against hand-computed numbers ------------------ */

TEST(Hs71Dispatch, ValuesAndFirstDerivativesMatchHandComputed)
{
    struct Case {
        std::vector<double> x;
        double f;
        double c0, c1;
        std::vector<double> g;       /* including the linear term's 1 on x2 */
        std::vector<double> jac0, jac1;
    };
    // The first point has x0 = x3 and x1 = x2, which would hide some swapped indices; the second
    // separates them. There f = 2*1*(2 + 1 + 3) + 3 = 15, and the c0 row is (1*3*1, 2*3*1, 2*1*1,
    // 2*1*3) = (3, 6, 2, 6).
    const Case cases[] = {
        {{1, 5, 5, 1}, 16, 25, 52, {12, 1, 2, 11}, {25, 5, 5, 25}, {2, 10, 10, 2}},
        {{2, 1, 3, 1}, 15, 6, 15, {8, 2, 3, 12}, {3, 6, 2, 6}, {4, 2, 6, 2}},
    };
    Hs71Model m;
    // Two dense rows of four. The linear term sits in the objective and adds no Jacobian entry.
    ASSERT_EQ(m.ctx->app_nnzJ, 8);
    for (const Case &k : cases) {
        double obj = 0;
        std::vector<double> c, g, jac;
        ASSERT_EQ(m.fc(k.x, &obj, c), 0);
        EXPECT_DOUBLE_EQ(obj, k.f);
        EXPECT_DOUBLE_EQ(c[0], k.c0);
        EXPECT_DOUBLE_EQ(c[1], k.c1);
        ASSERT_EQ(m.ga(k.x, g, jac), 1);
        for (int j = 0; j < 4; j++) {
            EXPECT_DOUBLE_EQ(g[j], k.g[j]) << "objGrad " << j;
            EXPECT_DOUBLE_EQ(jac[m.jacSlot(0, j)], k.jac0[j]) << "c0 / x" << j;
            EXPECT_DOUBLE_EQ(jac[m.jacSlot(1, j)], k.jac1[j]) << "c1 / x" << j;
        }
    }
    /* Without the closed-form parts only the callback's share: no x2. */
    double obj = 0;
    std::vector<double> c;
    ASSERT_EQ(m.fc(kStart, &obj, c, 0), 0);
    EXPECT_DOUBLE_EQ(obj, 11.0);
    // Two table points plus the call without structure: leaving out the closed-form parts does not
    // exempt an evaluation from the counters.
    EXPECT_EQ(m.ctx->numFCevals, 3);
    EXPECT_EQ(m.ctx->algFCevals, 3);
    EXPECT_EQ(m.ctx->numGAevals, 2);
    // Successful evaluations leave the sentinel alone, so a caller may not read returnCode as the
    // outcome of the latest evaluation.
    EXPECT_EQ(m.ctx->returnCode, 12345);
    EXPECT_EQ(m.ctx->lastEvalOk, 1);
}

TEST(Hs71Dispatch, HessianAndProductMatchHandComputed)
{
    /* At (1, 5, 5, 1) with multipliers (2, 3): sigma grad^2 f + 2 grad^2 c0 + 3 grad^2 c1. */
    const double full[4][4] = {{8, 11, 11, 62}, {11, 6, 2, 11}, {11, 2, 6, 11}, {62, 11, 11, 6}};
    // The same sum with sigma = 0. The corner drops from 62 to 2*25 = 50, the diagonal is 2*3 = 6
    // throughout, and entry (1,2) stays 2*x0*x3 = 2 because the objective has no curvature there.
    const double noF[4][4] = {{6, 10, 10, 50}, {10, 6, 2, 10}, {10, 2, 6, 10}, {50, 10, 10, 6}};
    Hs71Model m;
    std::vector<double> lambda{2, 3, 0, 0, 0, 0};
    // The upper triangle of a dense 4 x 4 matrix has 4*5/2 = 10 entries.
    ASSERT_EQ(m.ctx->app_nnzH, 10);
    std::vector<double> hess(10, -1.0);
    for (int code : {ZV_EVALH, ZV_EVALH_NO_F}) {
        ASSERT_EQ(callbackForH(m.ctx, code, kStart.data(), lambda.data(), nullptr, nullptr, nullptr, nullptr,
                               hess.data(), nullptr, nullptr), 1);
        const auto &want = code == ZV_EVALH ? full : noF;
        for (int i = 0; i < 4; i++)
            for (int j = i; j < 4; j++) EXPECT_DOUBLE_EQ(m.hessAt(hess, i, j), want[i][j]) << code << " " << i << j;
        // The variant without the objective reaches the same user routine; the difference is that
        // the dispatch passes sigma = 0.
        EXPECT_EQ(m.routines.sigmaSeen, code == ZV_EVALH ? 1.0 : 0.0);
    }
    EXPECT_EQ(m.ctx->numHevals, 2);

    /* Products: the vector comes in through hessVector and is replaced. */
    m.ctx->hessoptInUse = 5;
    // Expected first entry: 8*1 + 11*2 + 11*3 + 62*4 = 311. The last one is 62*1 + 11*2 + 11*3 +
    // 6*4 = 141.
    std::vector<double> v{1, 2, 3, 4};
    ASSERT_EQ(callbackForH(m.ctx, ZV_EVALHV, kStart.data(), lambda.data(), nullptr, nullptr, nullptr, nullptr,
                           nullptr, v.data(), nullptr), 1);
    EXPECT_EQ(v, (std::vector<double>{311, 73, 77, 141}));
    // A unit vector picks out column 0 of the matrix without the objective. The vector has to be
    // set again because the previous call replaced it by its product.
    v = {1, 0, 0, 0};
    ASSERT_EQ(callbackForH(m.ctx, ZV_EVALHV_NO_F, kStart.data(), lambda.data(), nullptr, nullptr, nullptr,
                           nullptr, nullptr, v.data(), nullptr), 1);
    EXPECT_EQ(v, (std::vector<double>{6, 10, 10, 50}));
    // Products have a counter of their own; the two matrix evaluations above went to numHevals.
    EXPECT_EQ(m.ctx->numHVevals, 2);
    // The multipliers are input and must come back unchanged from all four calls.
    EXPECT_EQ(lambda, (std::vector<double>{2, 3, 0, 0, 0, 0}));

    /* Any other Hessian mode asks the routines nothing. */
    m.ctx->hessoptInUse = 2;
    // The call still reports success although no routine runs, so the count of calls is what shows
    // the difference.
    const int before = m.routines.hessCalls;
    EXPECT_EQ(callbackForH(m.ctx, ZV_EVALH, kStart.data(), lambda.data(), nullptr, nullptr, nullptr, nullptr,
                           hess.data(), nullptr, nullptr), 1);
    EXPECT_EQ(m.routines.hessCalls, before);
}

/* ---- Status paths ------------------------------------------------------------- */

TEST(Hs71Dispatch, FunctionOutcomesMapToCodesAndStatus)
{
    struct Case {
        const char *name;
        int funcRc;
        bool nanC, infObj;
        int result, returnCode, solveState, lastEvalOk;
        const char *firstLine;
    };
    // An evaluation error at a point is recoverable: -502 goes back to the caller, lastEvalOk
    // drops to 0, and returnCode and solveState stay as they were. NaN and infinity are treated
    // the same although the routine returned 0. A stop or any other failure is final, with
    // solveState 5 and the code stored in returnCode.
    const Case cases[] = {
        {"routine -502", -502, false, false, -502, 12345, 0, 0,
         "WARNING: Evaluation error occurred in user routine for func_callback.\n"},
        {"NaN constraint", 0, true, false, -502, 12345, 0, 0,
         "WARNING: Evaluation error occurred in user routine for func_callback.\n"},
        {"infinite objective", 0, false, true, -502, 12345, 0, 0,
         "WARNING: Evaluation error occurred in user routine for func_callback.\n"},
        {"stop", -504, false, false, -504, -504, 5, 1, nullptr},
        /* The invoker merges any other failure into -500. */
        {"failure", -7, false, false, -500, -500, 5, 1, "ERROR: User routine for func_callback returned -500.\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh model for each case, because a final failure leaves its state and its messages
        // behind in the context.
        Hs71Model m;
        m.ctx->debug = 1;
        m.routines.funcRc = k.funcRc;
        m.routines.nanC = k.nanC;
        m.routines.infObj = k.infObj;
        double obj = 0;
        std::vector<double> c;
        EXPECT_EQ(m.fc(kStart, &obj, c), k.result);
        EXPECT_EQ(m.ctx->returnCode, k.returnCode);
        EXPECT_EQ(m.ctx->solveState, k.solveState);
        EXPECT_EQ(m.ctx->lastEvalOk, k.lastEvalOk);
        // A null line stands for complete silence, not for an unchecked message: a stop asked for
        // by the user is no error to report.
        if (k.firstLine == nullptr) {
            EXPECT_EQ(m.printed(), "");
        } else {
            EXPECT_EQ(m.out.messages.at(0), k.firstLine);
        }
    }
}

TEST(Hs71Dispatch, DerivativeAndHessianFailuresEndTheSolve)
{
    struct Case {
        bool hessian;
        int rc;
        int returnCode;
        bool reported;
    };
    // Unlike in a function evaluation, -502 is final here: it lands in returnCode and sets
    // solveState to 5. The code -7 is merged into -500, and the stop code -504 passes through
    // without a message.
    const Case cases[] = {{false, -502, -502, true}, {false, -7, -500, true}, {false, -504, -504, false},
                          {true, -502, -502, true},  {true, -7, -500, true},  {true, -504, -504, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (k.hessian ? "Hessian " : "gradient ") << k.rc);
        Hs71Model m;
        std::vector<double> g, jac, hess(10), lambda{2, 3, 0, 0, 0, 0};
        // Both entry points answer 1 or 0, so the reason for a failure has to be read from
        // returnCode.
        int ok;
        if (k.hessian) {
            m.routines.hessRc = k.rc;
            ok = callbackForH(m.ctx, ZV_EVALH, kStart.data(), lambda.data(), nullptr, nullptr, nullptr, nullptr,
                              hess.data(), nullptr, nullptr);
        } else {
            m.routines.gradRc = k.rc;
            ok = m.ga(kStart, g, jac);
        }
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(m.ctx->returnCode, k.returnCode);
        EXPECT_EQ(m.ctx->solveState, 5);
        if (k.reported) {
            const std::string what = k.hessian ? "hess_callback" : "grad_callback";
            ASSERT_FALSE(m.out.messages.empty());
            /* The merged code of the invoker is what the message names. */
            const int merged = k.rc == -502 ? -502 : -500;
            EXPECT_EQ(m.out.messages[0], "ERROR: User routine for " + what + " returned " + std::to_string(merged) + ".\n");
        } else {
            EXPECT_EQ(m.printed(), "");
        }
    }
}

/* ---- Evaluation limit and child gate ------------------------------------------ */

TEST(Hs71Dispatch, EvaluationLimitStopsTheFifthEvaluation)
{
    struct Case {
        const char *name;
        int maxfevals, solFeasible, msEnable, msChild;
        int fifth;
    };
    // With a limit of 5, four evaluations pass and the fifth reaches it. The code tells whether a
    // feasible point is at hand: -402 with one, -412 without. The multistart parent is exempt
    // while its child is not, and -1 switches the limit off.
    const Case cases[] = {
        {"plain solve, infeasible", 5, 0, 0, 0, -412},
        {"plain solve, feasible", 5, 1, 0, 0, -402},
        {"multistart parent", 5, 0, 1, 0, 0},
        {"multistart child", 5, 0, 1, 1, -412},
        {"no limit", -1, 0, 0, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Hs71Model m;
        Hs71Model parent;
        /* A running multistart has started its clocks (CPU and wall slot 1). */
        startCpuTimer(parent.ctx->timers, 1);
        startTimer(parent.ctx->timers, 1);
        // A child finds its parent through userParams: the first entry of the record is the
        // parent's context. The array must outlive the evaluations, since the child keeps just a
        // pointer to it.
        ZLV_context *childRecord[1] = {parent.ctx};
        m.ctx->maxfevals = k.maxfevals;
        m.ctx->solFeasible = k.solFeasible;
        m.ctx->ms_enable = k.msEnable;
        m.ctx->isMsSolve = k.msChild;
        m.ctx->userParams = k.msChild ? static_cast<void *>(childRecord) : nullptr;
        double obj = 0;
        std::vector<double> c;
        for (int i = 0; i < 4; i++) ASSERT_EQ(m.fc(kStart, &obj, c), 0);
        EXPECT_EQ(m.fc(kStart, &obj, c), k.fifth);
        // The limit is applied after the user routine has run, so the fifth call does reach the
        // routine even when its result is the limit code.
        EXPECT_EQ(m.routines.funcCalls, 5); /* the routine itself succeeded */
        EXPECT_EQ(m.ctx->returnCode, k.fifth != 0 ? k.fifth : 12345);
    }
}

TEST(Hs71Dispatch, ModelWithoutCallbacksNeverCountsOrHitsTheLimit)
{
    StructInstance inst(2, 1);
    ASSERT_EQ(ZV_add_obj_linear_term(inst.ctx, 0, 3.0), 0);
    ASSERT_EQ(ZV_add_con_linear_term(inst.ctx, 0, 1, 2.0), 0);
    ASSERT_EQ(ZV_add_obj_constant(inst.ctx, 0.5), 0);
    ASSERT_EQ(inst.assemble(), 0);
    // A limit of 1 would end the first counted evaluation, so three successes in a row show that
    // purely closed-form evaluations are not held against it.
    inst.ctx->maxfevals = 1;
    const double x[2] = {2, 7};
    for (int i = 0; i < 3; i++) {
        double obj = -1, c = -1;
        ASSERT_EQ(callbackForFC(inst.ctx, 1, x, nullptr, &obj, &c, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        // 3*2 + 0.5 = 6.5 for the objective; the constraint is 2*7 = 14. Both come from the linear
        // structure and the constant alone.
        EXPECT_DOUBLE_EQ(obj, 6.5);
        EXPECT_DOUBLE_EQ(c, 14.0);
    }
    EXPECT_EQ(inst.ctx->numFCevals, 0);
}

TEST(Hs71Dispatch, ChildGateStopsBeforeAnyUserCall)
{
    // One parent serves all the cases, so the loop below has to set the stop request and all three
    // time limits anew each time.
    Hs71Model parent;
    /* A running parent has started the clocks of its run: the time tests of
     * the gate measure from there. */
    for (int slot : {4, 3, 1}) startCpuTimer(parent.ctx->timers, slot);
    for (int slot : {37, 33, 1}) startTimer(parent.ctx->timers, slot);
    ZLV_context *childRecord[1] = {parent.ctx};
    struct Case {
        const char *name;
        int kind; /* 0 tuner, 1 multistart, 2 multi-algorithm */
        bool withRecord, stopRequested;
        int timeUp; /* the run (a kind) whose wall-clock limit is 0; -1 none */
        int result;
    };
    /* The time tests belong to the child floor, which registers them with
     * the dispatch: each kind of child must meet its own run's limit. */
    const Case cases[] = {{"tuner child without record", 0, false, false, -1, -500},
                          {"multistart child, stop requested", 1, true, true, -1, -504},
                          {"multi-algorithm child, running", 2, true, false, -1, 0},
                          {"tuner child, the tuner's time is up", 0, true, false, 0, -411},
                          {"multistart child, the multistart's time is up", 1, true, false, 1, -411},
                          {"multi-algorithm child, its run's time is up", 2, true, false, 2, -411},
                          {"multistart child, only the tuner's time is up", 1, true, false, 0, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Hs71Model m;
        // kind sets exactly one of the three child flags, which decides whose time limit the gate
        // compares.
        m.ctx->isTunerSolve = k.kind == 0;
        m.ctx->isMsSolve = k.kind == 1;
        m.ctx->isMaSolve = k.kind == 2;
        // Without a record the child cannot reach its parent, and the gate answers -500.
        m.ctx->userParams = k.withRecord ? static_cast<void *>(childRecord) : nullptr;
        parent.ctx->childStopRequested = k.stopRequested;
        // A limit of 0 is used up whatever time has passed, and 1e8 seconds cannot be reached in a
        // test run, so the outcome does not depend on the speed of the machine.
        parent.ctx->tuner_maxtime_real = k.timeUp == 0 ? 0.0 : 1e8;
        parent.ctx->ms_maxtime_real = k.timeUp == 1 ? 0.0 : 1e8;
        parent.ctx->ma_maxtime_real = k.timeUp == 2 ? 0.0 : 1e8;
        double obj = 0;
        std::vector<double> c;
        EXPECT_EQ(m.fc(kStart, &obj, c), k.result);
        // The gate comes before the user routine: a blocked evaluation leaves the call count at 0,
        // in contrast to the evaluation limit, which lets the routine run first.
        EXPECT_EQ(m.routines.funcCalls, k.result == 0 ? 1 : 0);
        if (k.result != 0) {
            EXPECT_EQ(m.ctx->returnCode, k.result);
            EXPECT_EQ(m.ctx->solveState, 5);
        }
    }
}

/* ---- Feasibility subproblems of the mixed-integer search ---------------------- */

namespace {

/* A node child of the modelling API whose subproblem record describes an
 * NLP-F (or pump) subproblem of a mixed-integer model with 2 constraints:
 * c0 nonlinear, c1 linear there. */
struct FeasibilityNode : Hs71Model {
    StructInstance mipModel{1, 2};
    MINLP_subproblem_record rec{};
    FeasibilityNode()
    {
        mipModel.ctx->objType = ZLV_OBJTYPE_GENERAL;
        // The types decide about the scaling: a nonzero multiplier on the general c0 triggers it,
        // one on the linear c1 alone does not.
        mipModel.ctx->app_conType[0] = ZLV_CONTYPE_GENERAL;
        mipModel.ctx->app_conType[1] = ZLV_CONTYPE_LINEAR;
        rec.isFeasNLP = 1;
        // The record keeps the sizes of both models: two user variables and two constraints,
        // against four variables in the subproblem, the last two being slacks, with its 10 Hessian
        // entries.
        rec.userN = 2;
        rec.userM = 2;
        rec.subN = 4;
        rec.subNnzH = 10;
        rec.parentCtx = mipModel.ctx;
        // Flag and record belong together: the flag makes this a node solve, and the record
        // reaches the dispatch through the userParams that fc and ga pass on.
        ctx->isMipNodeSolve = 1;
        ctx->userParams = &rec;
    }
};

} // namespace

TEST(Hs71Dispatch, FeasibilityScalingNeverChangesTheCallersMultipliers)
{
    /* Scaled case: lambda0 on the nonlinear c0 is nonzero, so the routine
     * sees it times 1e20 and the result is divided back; the objective's
     * curvature disappears. lambda1 is a value that a multiply by 1e20 and
     * divide back does not reproduce bit for bit. */
    const double lambda1 = 3.510369121401977;
    // Guards the test itself: if the round trip happened to reproduce the value, the comparison of
    // the multipliers below could not tell a restored copy from a value divided back.
    ASSERT_NE(lambda1 * 1e20 / 1e20, lambda1);
    const double d = 2 * lambda1;
    // The curvature of c1, 2*lambda1 on the diagonal, has to survive the division, so its
    // multiplier is scaled along with that of c0. The objective is lost by size: in the corner, 12
    // beside 50e20 is far below the resolution of a double.
    const double constraintsOnly[4][4] = {{d, 10, 10, 50}, {10, d, 2, 10}, {10, 2, d, 10}, {50, 10, 10, d}};
    // Success, evaluation error, stop and general failure, each for matrix and product, because
    // the multipliers must be intact on every way out and not just on the successful one.
    for (int rc : {0, -502, -504, -7}) {
        for (int mode : {1, 5}) {
            SCOPED_TRACE(testing::Message() << "routine " << rc << ", hessopt " << mode);
            FeasibilityNode m;
            m.ctx->hessoptInUse = mode;
            m.routines.hessRc = rc;
            const std::vector<double> lambdaIn{2, lambda1, 0.25, 0, 0, 1.5};
            std::vector<double> lambda = lambdaIn;
            std::vector<double> hess(10, 0.0), v{1, 0, 0, 0};
            const int code = mode == 1 ? ZV_EVALH : ZV_EVALHV;
            const int ok = callbackForH(m.ctx, code, kStart.data(), lambda.data(), nullptr, nullptr, nullptr,
                                        nullptr, hess.data(), v.data(), m.ctx->userParams);
            // A comparison of bits, since a tolerance would accept the rounding error this test is
            // looking for.
            EXPECT_EQ(std::memcmp(lambda.data(), lambdaIn.data(), sizeof(double) * lambda.size()), 0);
            EXPECT_EQ(m.routines.lambdaSeen0, 2e20);
            EXPECT_EQ(ok, rc == 0 ? 1 : 0);
            // The remaining checks concern the matrix values, which exist after a successful call
            // in matrix mode only.
            if (rc != 0 || mode != 1) continue;
            for (int i = 0; i < 4; i++)
                for (int j = i; j < 4; j++)
                    EXPECT_NEAR(m.hessAt(hess, i, j), constraintsOnly[i][j], 1e-12 * std::fabs(constraintsOnly[i][j]) + 1e-18);
        }
    }
    /* No nonlinear constraint with a nonzero multiplier: the result is zero
     * and the routine saw the multipliers as they were. */
    FeasibilityNode m;
    // lambda1 = 3 would put 6 on the diagonal, but it belongs to the constraint that is linear in
    // the mixed-integer model and so does not count. The start value -1 shows that the zeros are
    // really written.
    std::vector<double> lambda{0, 3, 0, 0, 0, 0}, hess(10, -1.0);
    ASSERT_EQ(callbackForH(m.ctx, ZV_EVALH, kStart.data(), lambda.data(), nullptr, nullptr, nullptr, nullptr,
                           hess.data(), nullptr, m.ctx->userParams), 1);
    EXPECT_EQ(m.routines.lambdaSeen0, 0.0);
    EXPECT_EQ(hess, std::vector<double>(10, 0.0));
}

TEST(Hs71Dispatch, FeasibilityObjectiveAndGradientOfNodeSubproblems)
{
    /* Variables x0, x1 of the mixed-integer model are binaries rounded to
     * (0, 1); x2, x3 are the subproblem's slacks. */
    const std::vector<double> x{0.25, 0.5, 3, 4};
    const double pumpTarget[2] = {0, 1};
    // Both kinds of subproblem replace the user's objective by the sum of the slacks; the pump
    // adds the distance of the binaries from their rounded targets.
    for (bool pump : {true, false}) {
        SCOPED_TRACE(pump ? "feasibility pump" : "NLP-F");
        FeasibilityNode m;
        m.rec.isFeasNLP = pump ? 0 : 1;
        m.rec.isFeasPump = pump ? 1 : 0;
        // Set in both cases, so the NLP-F run also shows that the target has no influence when the
        // record is not a pump.
        m.rec.pumpTarget = const_cast<double *>(pumpTarget);
        allocIntArray(m.ctx, &m.ctx->mipVarTypes, 4);
        m.ctx->mipVarTypes[0] = m.ctx->mipVarTypes[1] = ZLV_VARTYPE_BINARY;
        double obj = 0;
        std::vector<double> c, g, jac;
        ASSERT_EQ(m.fc(x, &obj, c), 0);
        // For the pump 3 + 4 + |0.25 - 0| + |0.5 - 1| = 7.75, for NLP-F 3 + 4 = 7.
        EXPECT_DOUBLE_EQ(obj, pump ? 3 + 4 + 0.25 + (1 - 0.5) : 7.0);
        ASSERT_EQ(m.ga(x, g, jac), 1);
        // The sign follows the side of the target: x0 is rounded to 0 and may only lie above it,
        // giving +1, and x1 is rounded to 1 and lies below, giving -1. Both slacks have slope 1.
        EXPECT_EQ(g, pump ? (std::vector<double>{1, -1, 1, 1}) : (std::vector<double>{0, 0, 1, 1}));
    }
}

/* ---- Parallel evaluations -------------------------------------------------------- */

TEST(Hs71Dispatch, CountersStayExactUnderParallelEvaluations)
{
    constexpr int kThreads = 8, kPerThread = 50;
    // With 1 the routines may run side by side, with 0 the dispatch has to let them through one at
    // a time. The counters must be exact either way.
    for (int concurrent : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "concurrent_evals " << concurrent);
        Hs71Model m;
        m.ctx->concurrent_evals = concurrent;
        // Failures are counted instead of asserted, because an ASSERT would return out of the
        // parallel region, which OpenMP does not allow.
        std::atomic<int> failures{0};
#pragma omp parallel num_threads(kThreads)
        {
            // Declared inside the region, so each thread has its own point and result arrays and
            // shares nothing but the context and the routines' record.
            std::vector<double> x = kStart, c(2), g(4), jac(8);
            for (int i = 0; i < kPerThread; i++) {
                double obj = 0;
                // Threads evaluate at slightly different points, for example x0 = 1.007 in thread
                // 7.
                x[0] = 1.0 + 0.001 * omp_get_thread_num();
                if (callbackForFC(m.ctx, 1, x.data(), nullptr, &obj, c.data(), nullptr, nullptr, nullptr, nullptr,
                                  nullptr) != 0)
                    failures++;
                if (callbackForGA(m.ctx, x.data(), nullptr, nullptr, nullptr, g.data(), jac.data(), nullptr, nullptr,
                                  nullptr) != 1)
                    failures++;
            }
        }
        EXPECT_EQ(failures, 0);
        // Eight threads with 50 rounds each give 400; a lost update would leave the counter below
        // that.
        EXPECT_EQ(m.ctx->numFCevals, kThreads * kPerThread);
        EXPECT_EQ(m.ctx->algFCevals, kThreads * kPerThread);
        EXPECT_EQ(m.ctx->numGAevals, kThreads * kPerThread);
        // There is no counterpart for the concurrent case: overlap is permitted there, but the
        // scheduling of the threads does not guarantee it.
        if (concurrent == 0) {
            EXPECT_EQ(m.routines.maxInFlight, 1);
        }
    }
}

/* ---- First evaluations with gradients and the start point ------------------------ */

TEST(Hs71Dispatch, GradientsDeliveredWithValuesAreCopiedNotRecomputed)
{
    Hs71Model m;
    m.ctx->eval_fcga = 1;
    // Both caches must exist before the first evaluation. fc hands over no gradient arrays, so the
    // values routine writes its derivatives here and the later ga call copies from here.
    allocDoubleArray(m.ctx, &m.ctx->fcgaGradCache, 4);
    allocDoubleArray(m.ctx, &m.ctx->fcgaJacCache, static_cast<uint64_t>(m.ctx->app_nnzJ));
    double obj = 0;
    std::vector<double> c, g, jac;
    ASSERT_EQ(m.fc(kStart, &obj, c), 0);
    EXPECT_EQ(m.routines.lastType, ZV_EVALFCGA);
    EXPECT_TRUE(m.routines.gradArraysGiven);
    ASSERT_EQ(m.ga(kStart, g, jac), 1);
    // No call of the gradient routine means that g and jac below can only come from the earlier
    // combined evaluation.
    EXPECT_EQ(m.routines.gradCalls, 0);
    // The third entry is 1 + 1 = 2, so the cached gradient already includes the slope of the
    // linear term x2.
    EXPECT_EQ(g, (std::vector<double>{12, 1, 2, 11}));
    EXPECT_EQ(jac[m.jacSlot(0, 3)], 25.0);
    EXPECT_EQ(m.ctx->numGAevals, 1); /* counted with the values */
    freeDoubleArray(&m.ctx->fcgaGradCache);
    freeDoubleArray(&m.ctx->fcgaJacCache);
}

TEST(Hs71Dispatch, StartPointEvaluationMapsOutcomes)
{
    {
        Hs71Model m;
        // The start-point evaluation takes no point as argument: it reads app_x and leaves its
        // results in app_obj, app_objGrad and app_jac.
        for (int j = 0; j < 4; j++) m.ctx->app_x[j] = kStart[j];
        int32_t state = 0;
        ASSERT_EQ(callbackEvalFCGAatX0(m.ctx, &state, 1), 0);
        EXPECT_EQ(state, 2);
        EXPECT_DOUBLE_EQ(m.ctx->app_obj, 16.0);
        EXPECT_DOUBLE_EQ(m.ctx->app_objGrad[3], 11.0);
        EXPECT_DOUBLE_EQ(m.ctx->app_jac[m.jacSlot(1, 1)], 10.0);
    }
    {
        SCOPED_TRACE("NaN at the start point");
        Hs71Model m;
        m.routines.nanC = true;
        int32_t state = 0;
        // The results separate the two failures: -2 for a point that cannot be evaluated, with the
        // sentinel untouched, and -1 for a final end of the solve. The state stays 0 because no
        // values were obtained.
        EXPECT_EQ(callbackEvalFCGAatX0(m.ctx, &state, 1), -2);
        EXPECT_EQ(state, 0);
        EXPECT_EQ(m.ctx->returnCode, 12345);
        EXPECT_EQ(m.ctx->lastEvalOk, 0);
    }
    {
        SCOPED_TRACE("stop at the start point");
        Hs71Model m;
        m.routines.funcRc = -504;
        int32_t state = 0;
        EXPECT_EQ(callbackEvalFCGAatX0(m.ctx, &state, 1), -1);
        EXPECT_EQ(m.ctx->returnCode, -504);
        EXPECT_EQ(m.ctx->solveState, 5);
    }
    {
        SCOPED_TRACE("derivatives only");
        Hs71Model m;
        int32_t state = 0;
        // A last argument of 0 skips the values, so neither the routine nor the function counter
        // moves, while the gradient routine is called once.
        EXPECT_EQ(callbackEvalFCGAatX0(m.ctx, &state, 0), 0);
        EXPECT_EQ(m.routines.funcCalls, 0);
        EXPECT_EQ(m.ctx->numFCevals, 0);
        EXPECT_EQ(m.routines.gradCalls, 1);
    }
}

/* ---- Least squares ------------------------------------------------------------------ */

namespace {

/* r0 = x0 x1 (callback), r1 = 2 x1 (linear structure); constants 1 and 3. */
int rsdFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    // The nonlinear product alone; the constant 1 of this residual comes from the structure.
    out->rsd[0] = in->x[0] * in->x[1];
    return 0;
}
int rsdJacFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    // The order follows the index pairs registered in the test: first the derivative by x0, then
    // by x1.
    out->rsdJac[0] = in->x[1];
    out->rsdJac[1] = in->x[0];
    return 0;
}

} // namespace

TEST(ZvDispatchLeastSquares, ObjectiveIsHalfTheSquaredResidualsAndGradientJtr)
{
    StructInstance inst(2, -1);
    int rsds[2] = {0, 1};
    ASSERT_EQ(ZV_add_rsds(inst.ctx, 2, rsds), 0);
    ZV_callback_record *cb = nullptr;
    ASSERT_EQ(ZV_add_lsq_eval_callback_one(inst.ctx, 0, rsdFunc, &cb), 0);
    // Coordinates of the callback's two entries: residual 0 by variable 0 and residual 0 by
    // variable 1.
    const int jr[2] = {0, 0}, jv[2] = {0, 1};
    ASSERT_EQ(ZV_set_cb_rsd_jac(inst.ctx, cb, 2, jr, jv, rsdJacFunc), 0);
    ASSERT_EQ(ZV_set_cb_gradopt(inst.ctx, cb, 1), 0);
    ASSERT_EQ(ZV_add_rsd_linear_term(inst.ctx, 1, 1, 2.0), 0);
    const double constants[2] = {1, 3};
    ASSERT_EQ(ZV_add_rsd_constants_all(inst.ctx, constants), 0);
    ASSERT_EQ(inst.assemble(), 0);
    inst.model()->hasExactGrads = 1;
    // Two entries from the callback and one from the linear term 2 x1 of the second residual.
    ASSERT_EQ(inst.ctx->nnzRsdJac, 3);

    /* At (2, 3): r = (2*3 + 1, 2*3 + 3) = (7, 9), f = (49 + 81) / 2 = 65. */
    const double x[2] = {2, 3};
    double obj = -1, r[2] = {-1, -1};
    ASSERT_EQ(callbackForFC(inst.ctx, 1, x, nullptr, &obj, r, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(r[0], 7.0);
    EXPECT_DOUBLE_EQ(r[1], 9.0);
    EXPECT_DOUBLE_EQ(obj, 65.0);
    // Without the closed-form parts only the callback's residual 2*3 = 6 is left. The objective is
    // 0 and not 36/2 = 18: half the sum of squares is not formed in this mode.
    ASSERT_EQ(callbackForFC(inst.ctx, 0, x, nullptr, &obj, r, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(obj, 0.0);
    EXPECT_EQ(r[0], 6.0);
    EXPECT_EQ(r[1], 0.0);

    /* J = [[3, 2], [0, 2]]; J^T r = (3*7, 2*7 + 2*9) = (21, 32). */
    std::vector<double> jac(3, -1.0), g(2, -1.0);
    // Enters with the partial residuals (6, 0) of the previous call, so the expected gradient also
    // shows that the full residuals (7, 9) were formed again. Success is 1 here.
    ASSERT_EQ(callbackForFCGA(inst.ctx, x, nullptr, &obj, r, g.data(), jac.data(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(g, (std::vector<double>{21, 32}));
    // The sum 3 + 2 + 2 = 7 checks the values without relying on the order of the entries in the
    // assembled pattern.
    double sum = 0;
    for (double v : jac) sum += v;
    EXPECT_EQ(sum, 7.0);
}

TEST(ZvDispatchLeastSquares, GaussNewtonHessianIsJtJOnThePattern)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    ASSERT_NE(ctx, nullptr);
    /* J = [[1, 2], [3, 0], [0, 4]] by residual; J^T J = [[10, 2], [2, 20]]. */
    ctx->app_n = 2;
    ctx->lsq_n = 2;
    ctx->numRsds = 3;
    ctx->nnzRsdJac = 4;
    ctx->hessoptInUse = 7;
    std::vector<double> rsdJac(4, 0.0);
    // The entries are deliberately unsorted: residual 2 comes first, then the two entries of
    // residual 0, then residual 1. The products must therefore be matched by index and not by
    // position.
    std::vector<int64_t> rows{2, 0, 0, 1}, cols{1, 0, 1, 0};
    ctx->rsdJac = rsdJac.data();
    ctx->rsdJacIndexRsds = rows.data();
    ctx->rsdJacIndexVars = cols.data();

    /* Without the set-up there is no pattern to form the values on. */
    std::vector<double> hess(3, -1.0);
    // Point and multipliers are null in this test: the Gauss-Newton matrix is formed from the
    // residual Jacobian stored in the context.
    EXPECT_EQ(callbackForH(ctx, ZV_EVALH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, hess.data(), nullptr,
                           nullptr), 0);
    EXPECT_EQ(ctx->returnCode, -502);
    EXPECT_EQ(out.messages.at(0), "ERROR: Could not evaluate Gauss-Newton Hessian at the current point.\n");

    ASSERT_EQ(setupGaussNewtonHessian(ctx, &ctx->gnByProducts), 0);
    ASSERT_EQ(ctx->app_nnzH, 3);
    // Assigning four values to a vector of four keeps its storage, so ctx->rsdJac still points to
    // them. In the order of the index arrays they are J(2,1) = 4, J(0,0) = 1, J(0,1) = 2 and
    // J(1,0) = 3.
    rsdJac = {4, 1, 2, 3};
    EXPECT_EQ(callbackForH(ctx, ZV_EVALH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, hess.data(), nullptr,
                           nullptr), 1);
    /* Upper triangle row by row: (0,0), (0,1), (1,1). */
    EXPECT_EQ(std::vector<int>(ctx->app_hessIndexRows, ctx->app_hessIndexRows + 3), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(std::vector<int>(ctx->app_hessIndexCols, ctx->app_hessIndexCols + 3), (std::vector<int>{0, 1, 1}));
    // (0,0) is 1*1 + 3*3 = 10, (0,1) is 1*2 = 2 because only residual 0 depends on both variables,
    // and (1,1) is 2*2 + 4*4 = 20.
    EXPECT_EQ(hess, (std::vector<double>{10, 2, 20}));
    // The failed call before the set-up is not counted.
    EXPECT_EQ(ctx->gnHessEvals, 1);

    /* Applied as products: nothing to do. */
    ctx->gnByProducts = 1;
    EXPECT_EQ(callbackForH(ctx, ZV_EVALH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, hess.data(), nullptr,
                           nullptr), 1);
    // These arrays belong to local vectors, so they are detached before the context is freed.
    ctx->rsdJac = nullptr;
    ctx->rsdJacIndexRsds = ctx->rsdJacIndexVars = nullptr;
    ctx->nnzRsdJac = 0;
    /* The bare instance has no loaded problem to take the pattern with it. */
    freeIntArray(&ctx->app_hessIndexRows);
    freeIntArray(&ctx->app_hessIndexCols);
    freeDoubleArray(&ctx->app_hess);
    EXPECT_EQ(ZLV_free(&ctx), 0);
}

/* ---- New point and closed-form values ----------------------------------------------- */

namespace {
struct NewPointSeen {
    int rc = 0;
    int calls = 0;
    ZLV_context *instance = nullptr;
};
int zvNewPoint(ZLV_context *ctx, const double *, const double *, void *userData)
{
    auto *seen = static_cast<NewPointSeen *>(userData);
    seen->calls++;
    seen->instance = ctx;
    return seen->rc;
}
} // namespace

TEST(Hs71Dispatch, NewPointRoutineOutcomes)
{
    Hs71Model m;
    // Without a registered routine the new-point call is an immediate success.
    EXPECT_EQ(callbackForNewPoint(m.ctx, m.ctx, kStart.data(), nullptr, nullptr, nullptr, 0.0, nullptr, nullptr), 1);
    struct Case {
        int rc, ok, returnCode;
        const char *line;
    };
    // The message names the routine's own code -3 while returnCode holds the merged -500, unlike
    // for func_callback of the modelling API, where the message shows the merged code.
    const Case cases[] = {{0, 1, 12345, nullptr},
                          {-504, 0, -504, nullptr},
                          {-3, 0, -500, "ERROR: User routine for newptCallback returned -3.\n"}};
    for (const Case &k : cases) {
        Hs71Model n;
        NewPointSeen seen;
        seen.rc = k.rc;
        ASSERT_EQ(ZV_set_newpt_callback(n.ctx, zvNewPoint, &seen), 0);
        // The two contexts differ on purpose: the routine and the resulting status belong to n,
        // the handle passed on to the user is m.
        EXPECT_EQ(callbackForNewPoint(n.ctx, m.ctx, kStart.data(), nullptr, nullptr, nullptr, 16.0, nullptr, nullptr),
                  k.ok);
        EXPECT_EQ(seen.instance, m.ctx); /* the handle the caller passed */
        EXPECT_EQ(n.ctx->returnCode, k.returnCode);
        if (k.line != nullptr) {
            EXPECT_EQ(n.out.messages.at(0), k.line);
        }
        if (k.ok == 0) {
            EXPECT_EQ(n.ctx->solveState, 5);
        }
    }
}

TEST(Hs71Dispatch, AddModelStructValuesAddsTheClosedFormParts)
{
    Hs71Model m;
    ASSERT_EQ(ZV_add_con_constant(m.ctx, 1, -2.0), 0);
    // Starts from the callback's share at kStart. The term x2 = 5 lifts the objective from 11 to
    // 16, and the constant lowers c1 from 52 to 50.
    double obj = 11.0, c[2] = {25, 52};
    EXPECT_EQ(addModelStructValues(m.ctx, kStart.data(), &obj, c), 0);
    EXPECT_EQ(obj, 16.0);
    EXPECT_EQ(c[1], 50.0);
    CapturedOutput out;
    // This instance has no structure from the modelling API, so there is nothing to add and the
    // call answers -1.
    ZLV_context *legacy = newCapturingContext(&out);
    EXPECT_EQ(addModelStructValues(legacy, kStart.data(), &obj, c), -1);
    EXPECT_EQ(ZLV_free(&legacy), 0);
}

/* ---- Legacy instances ------------------------------------------------------------------ */

namespace {

struct LegacyState {
    int rc = 0;
    double cSeen = 0;
};

// A legacy routine must deliver the complete objective, the term x2 included, because no linear
// structure completes it afterwards.
int legacyFunc(int code, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
               double *, double *, double *, void *up)
{
    EXPECT_EQ(code, ZV_EVALFC);
    *obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    return static_cast<LegacyState *>(up)->rc;
}
int legacyGrad(int code, int, int, int, int, const double *x, const double *, double *, double *, double *g,
               double *jac, double *, double *, void *up)
{
    EXPECT_EQ(code, ZV_EVALGA);
    hs71Gradients(x, g, jac);
    // hs71Gradients leaves out the slope of x2, which legacyFunc includes in its value; without
    // this line value and gradient would disagree.
    g[2] += 1.0;
    return static_cast<LegacyState *>(up)->rc;
}
// Needed only to occupy the residual slot; the dispatch rejects the conflict of slots before
// either routine is used.
int legacyRsd(int, int, int, const double *, double *, double *, void *) { return 0; }
int legacyOldestNewPoint(int code, int, int, int, int, const double *, const double *, double *obj, double *c,
                         double *, double *, double *, double *, void *up)
{
    EXPECT_EQ(code, 6);
    // The value is recorded before c[0] is overwritten below, so the test sees what the routine
    // received.
    static_cast<LegacyState *>(up)->cSeen = c[0];
    *obj = -1; /* must not reach the solver */
    c[0] = -1;
    return 0;
}

struct LegacyHs71 {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    LegacyState state;
    LegacyHs71()
    {
        ctx = newCapturingContext(&out);
        Hs71Problem p;
        EXPECT_EQ(p.load(ctx), 0);
        /* The legacy print callback receives userParams: the routines get
         * their state through the dispatch's argument instead. */
        ctx->returnCode = 12345;
    }
    // The destructor's body runs before the members are destroyed, so the captured output still
    // exists while the context is being freed.
    ~LegacyHs71() { ZLV_free(&ctx); }
};

} // namespace

TEST(LegacyDispatch, ValuesGradientsAndReportedFailures)
{
    LegacyHs71 l;
    ASSERT_EQ(ZLV_set_func_callback(l.ctx, legacyFunc), 0);
    ASSERT_EQ(ZLV_set_grad_callback(l.ctx, legacyGrad), 0);
    double obj = 0, c[2], g[4], jac[8];
    ASSERT_EQ(callbackForFC(l.ctx, 1, kStart.data(), nullptr, &obj, c, g, jac, nullptr, nullptr, &l.state), 0);
    EXPECT_EQ(obj, 16.0);
    EXPECT_EQ(c[1], 52.0);
    ASSERT_EQ(callbackForGA(l.ctx, kStart.data(), nullptr, &obj, c, g, jac, nullptr, nullptr, &l.state), 1);
    EXPECT_EQ(g[0], 12.0);
    // Slot 7 is the last entry of the dense row for c1, 2*x3 = 2.
    EXPECT_EQ(jac[7], 2.0);

    /* A legacy routine's own failure code is returned and reported. */
    l.state.rc = -7;
    // The caller gets the raw -7 and the context the merged -500. Through the modelling API the
    // same failure comes back as -500 in both places.
    EXPECT_EQ(callbackForFC(l.ctx, 1, kStart.data(), nullptr, &obj, c, g, jac, nullptr, nullptr, &l.state), -7);
    EXPECT_EQ(l.ctx->returnCode, -500);
    EXPECT_EQ(l.out.messages.at(0), "ERROR: User routine for func_callback returned -7.\n");
    EXPECT_EQ(l.out.messages.at(1), "       Could not evaluate objective or constraints at the current point.\n");

    /* The oldest new-point routine works on copies. */
    ASSERT_EQ(ZLV_set_newpoint_callback(l.ctx, legacyOldestNewPoint), 0);
    double cKeep[2] = {25, 52};
    EXPECT_EQ(callbackForNewPoint(l.ctx, l.ctx, kStart.data(), nullptr, cKeep, nullptr, 16.0, nullptr, &l.state), 1);
    EXPECT_EQ(l.state.cSeen, 25.0);
    // The routine wrote -1 into the array it was given, so an unchanged 25 here proves that it
    // worked on a copy.
    EXPECT_EQ(cKeep[0], 25.0);
}

TEST(LegacyDispatch, ConflictingOrMissingSlotsFailWithMinus500)
{
    struct Case {
        bool func, rsd;
        const char *line;
    };
    // Exactly one of the two slots has to be filled: both at once is ambiguous and none leaves
    // nothing to evaluate. Either way the solve ends.
    const Case cases[] = {
        {true, true, "ERROR: User routine for func_callback and nlsres_callback both defined.\n"},
        {false, false, "ERROR: User routine for func_callback and nlsres_callback undefined.\n"},
    };
    for (const Case &k : cases) {
        LegacyHs71 l;
        if (k.func) ZLV_set_func_callback(l.ctx, legacyFunc);
        if (k.rsd) ZLV_lsq_set_res_callback(l.ctx, legacyRsd);
        double obj = 0, c[2];
        EXPECT_EQ(callbackForFC(l.ctx, 1, kStart.data(), nullptr, &obj, c, nullptr, nullptr, nullptr, nullptr,
                                &l.state), -500);
        EXPECT_EQ(l.ctx->returnCode, -500);
        EXPECT_EQ(l.ctx->solveState, 5);
        EXPECT_EQ(l.out.messages.at(0), k.line);
    }
    LegacyHs71 l;
    double g[4], jac[8];
    // A missing gradient routine is found when a gradient is first requested, and the answer is 0,
    // the failure value of this entry point.
    EXPECT_EQ(callbackForGA(l.ctx, kStart.data(), nullptr, nullptr, nullptr, g, jac, nullptr, nullptr, &l.state), 0);
    EXPECT_EQ(l.out.messages.at(0), "ERROR: User routine for grad_callback undefined.\n");
}
