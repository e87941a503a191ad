/*
 * hs71EvalSupport.h -- Hock-Schittkowski problem 71 with evaluation
 * routines, for the tests of finite differences and the derivative check.
 *
 *   minimize   x0 x3 (x0 + x1 + x2) + x2
 *   subject to x0 x1 x2 x3 >= 25,  x0^2 + x1^2 + x2^2 + x3^2 = 40,  1 <= x <= 5
 *
 * The exact derivatives are written out by hand here, so every finite
 * difference can be checked against them independently of the library.
 * Two forms: a legacy instance (Hs71Problem of testSupport.h with legacy
 * routines), and a modelling-API instance whose routines evaluate the
 * nonlinear part while the term + x2 of the objective is linear structure.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "api/zelvio.h"
#include "api/zvCallbacks.h"
#include "api/zvModel.h"
#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "eval/zlvFiniteDiff.h"
#include "testSupport.h"
#include "zvStructTestSupport.h"

namespace hs71 {

inline double objective(const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; }
inline double objectiveNonlinear(const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]); }
inline void constraints(const double *x, double *c)
{
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
}
inline void gradient(const double *x, double *g)
{
    g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1.0;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
}
/* Jacobian in the order row 0 (variables 0..3), then row 1: the legacy
 * pattern of Hs71Problem and the dense row-wise pattern of the modelling API. */
inline void jacobian(const double *x, double *J)
{
    J[0] = x[1] * x[2] * x[3];
    J[1] = x[0] * x[2] * x[3];
    J[2] = x[0] * x[1] * x[3];
    J[3] = x[0] * x[1] * x[2];
    for (int j = 0; j < 4; ++j) J[4 + j] = 2.0 * x[j];
}

/* Evaluations on several threads may all report at once, and a print
 * routine sees those calls concurrently: the tests' routines serialise. */
inline std::mutex &printLock()
{
    static std::mutex lock;
    return lock;
}
inline int lockedPrint(const char *text, void *user)
{
    std::lock_guard<std::mutex> guard(printLock());
    return CapturedOutput::callback(text, user);
}

/* Print data of a legacy instance: the legacy routines and the print
 * routine share the one userParams pointer, so a test's user data carries
 * its captured output and is printed to through this trampoline. */
template <class T>
int printToMember(const char *text, void *user)
{
    return lockedPrint(text, &static_cast<T *>(user)->out);
}

/* Faults a test can switch on, and a log of evaluated points. */
struct Knobs {
    CapturedOutput out;
    int wrongJacobianEntry = -1; /* this Jacobian entry is off by 1 */
    int wrongHessianEntry = -1;  /* this Hessian entry is off by 1 */
    double failAbove = HUGE_VAL; /* the function fails when x0 exceeds this ... */
    int failCode = 0;            /* ... with this code */
    bool wrongGradient = false;  /* d/dx1 of the objective is off by 0.5 */
    std::mutex lock;
    std::vector<std::vector<double>> points;
    bool logPoints = false;
    void log(const double *x)
    {
        if (!logPoints) return;
        std::lock_guard<std::mutex> guard(lock);
        points.emplace_back(x, x + 4);
    }
};

/* ---- Legacy routines (userParams: Knobs*) ---------------------------------- */
inline int legacyFunc(int, int, int m, int, int, const double *x, const double *, double *obj, double *c, double *,
                      double *, double *, double *, void *user)
{
    *obj = objective(x);
    if (m >= 2) constraints(x, c);
    if (user == nullptr) return 0;
    auto *k = static_cast<Knobs *>(user);
    k->log(x);
    return x[0] > k->failAbove ? k->failCode : 0;
}
/* Writes the first nnzJ entries of the full pattern (tests drop trailing
 * entries to build a pattern with a missing element). */
inline int legacyGrad(int, int, int, int nnzJ, int, const double *x, const double *, double *, double *,
                      double *objGrad, double *jac, double *, double *, void *user)
{
    double J[8];
    gradient(x, objGrad);
    jacobian(x, J);
    auto *k = static_cast<Knobs *>(user);
    if (k != nullptr && k->wrongJacobianEntry >= 0) J[k->wrongJacobianEntry] += 1.0;
    if (k != nullptr && k->wrongGradient) objGrad[1] += 0.5;
    for (int e = 0; e < nnzJ && e < 8; ++e) jac[e] = J[e];
    return 0;
}

/* Hessian of sigma f + lambda0 c0 + lambda1 c1, upper triangle in the order
 * of Hs71Problem: (0,0) (0,1) (0,2) (0,3) (1,1) (1,2) (1,3) (2,2) (2,3) (3,3). */
inline void hessian(const double *x, const double *lambda, double sigma, double *H)
{
    const double l0 = lambda[0], l1 = lambda[1];
    H[0] = sigma * 2.0 * x[3] + 2.0 * l1;
    H[1] = sigma * x[3] + l0 * x[2] * x[3];
    H[2] = sigma * x[3] + l0 * x[1] * x[3];
    H[3] = sigma * (2.0 * x[0] + x[1] + x[2]) + l0 * x[1] * x[2];
    H[4] = 2.0 * l1;
    H[5] = l0 * x[0] * x[3];
    H[6] = sigma * x[0] + l0 * x[0] * x[2];
    H[7] = 2.0 * l1;
    H[8] = sigma * x[0] + l0 * x[0] * x[1];
    H[9] = 2.0 * l1;
}

/* Legacy Hessian routine: codes 3 and 8 the entries, 7 and 9 the product
 * with the vector in hessVector. */
inline int legacyHess(int code, int, int, int, int, const double *x, const double *lambda, double *, double *,
                      double *, double *, double *hessian_, double *hessVector, void *user)
{
    static const int rows[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3}, cols[10] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
    double H[10];
    hessian(x, lambda, (code == 8 || code == 9) ? 0.0 : 1.0, H);
    auto *k = static_cast<Knobs *>(user);
    if (k != nullptr && k->wrongHessianEntry >= 0) H[k->wrongHessianEntry] += 1.0;
    if (code == 3 || code == 8) {
        for (int e = 0; e < 10; ++e) hessian_[e] = H[e];
        return 0;
    }
    double v[4], p[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) v[i] = hessVector[i];
    for (int e = 0; e < 10; ++e) {
        p[rows[e]] += H[e] * v[cols[e]];
        if (rows[e] != cols[e]) p[cols[e]] += H[e] * v[rows[e]];
    }
    for (int i = 0; i < 4; ++i) hessVector[i] = p[i];
    return 0;
}

/* ---- Modelling-API routines (userParams: Knobs*) --------------------------- */
inline int zvFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    if (user != nullptr) static_cast<Knobs *>(user)->log(in->x);
    *out->obj = objectiveNonlinear(in->x);
    constraints(in->x, out->c);
    return 0;
}
inline int zvGrad(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    const double *x = in->x;
    out->objGrad[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    out->objGrad[1] = x[0] * x[3];
    out->objGrad[2] = x[0] * x[3];
    out->objGrad[3] = x[0] * (x[0] + x[1] + x[2]);
    jacobian(x, out->jac);
    auto *k = static_cast<Knobs *>(user);
    if (k != nullptr && k->wrongJacobianEntry >= 0) out->jac[k->wrongJacobianEntry] += 1.0;
    if (k != nullptr && k->wrongGradient) out->objGrad[1] += 0.5;
    return 0;
}
/* The two halves of the problem for an instance with two records. */
inline int zvObjFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    if (user != nullptr) static_cast<Knobs *>(user)->log(in->x);
    *out->obj = objectiveNonlinear(in->x);
    return 0;
}
inline int zvConFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    if (user != nullptr) static_cast<Knobs *>(user)->log(in->x);
    constraints(in->x, out->c);
    return 0;
}

/* A legacy instance with HS71 loaded and its routines registered. */
struct Legacy {
    Knobs knobs;
    CapturedOutput &out = knobs.out;
    ZLV_context *ctx = nullptr;
    explicit Legacy(bool withGrad = true)
    {
        ctx = ZLV_new_puts(printToMember<Knobs>, &knobs);
        Hs71Problem p;
        EXPECT_EQ(p.load(ctx), 0);
        EXPECT_EQ(ZLV_set_func_callback(ctx, legacyFunc), 0);
        if (withGrad) {
            EXPECT_EQ(ZLV_set_grad_callback(ctx, legacyGrad), 0);
        }
        ctx->userParams = &knobs;
    }
    ~Legacy()
    {
        releaseFinDiffRecord(ctx);
        ZLV_free(&ctx);
    }
    Legacy(const Legacy &) = delete;
    Legacy &operator=(const Legacy &) = delete;
};

/* A modelling-API instance of HS71 after the structure assembly of a solve.
 * split: one record for the objective, one for the constraints. gradopt of
 * every record: 1 exact (routine given), 2 forward, 3 central. */
struct Zv {
    StructInstance inst{4, 2};
    ZLV_context *ctx;
    Knobs knobs;
    std::vector<ZV_callback_record *> records;
    Zv(int gradopt, bool split) : ctx(inst.ctx)
    {
        ctx->putsCallback = lockedPrint;
        const double lo[4] = {1, 1, 1, 1}, up[4] = {5, 5, 5, 5};
        EXPECT_EQ(ZV_set_var_lobnds_all(ctx, lo), 0);
        EXPECT_EQ(ZV_set_var_upbnds_all(ctx, up), 0);
        EXPECT_EQ(ZV_set_con_lobnd(ctx, 0, 25.0), 0);
        EXPECT_EQ(ZV_set_con_eqbnd(ctx, 1, 40.0), 0);
        EXPECT_EQ(ZV_add_obj_linear_term(ctx, 2, 1.0), 0);
        ZV_eval_callback *grad = gradopt == 1 ? zvGrad : nullptr;
        if (split) {
            ZV_callback_record *a = nullptr, *b = nullptr;
            const int cons[2] = {0, 1};
            EXPECT_EQ(ZV_add_eval_callback(ctx, 1, 0, nullptr, zvObjFunc, &a), 0);
            EXPECT_EQ(ZV_add_eval_callback(ctx, 0, 2, cons, zvConFunc, &b), 0);
            EXPECT_EQ(ZV_set_cb_grad(ctx, a, -1, nullptr, 0, nullptr, nullptr, nullptr), 0);
            EXPECT_EQ(ZV_set_cb_grad(ctx, b, 0, nullptr, -2, nullptr, nullptr, nullptr), 0);
            records = {a, b};
        } else {
            ZV_callback_record *cb = nullptr;
            EXPECT_EQ(ZV_add_eval_callback_all(ctx, zvFunc, &cb), 0);
            EXPECT_EQ(ZV_set_cb_grad(ctx, cb, -1, nullptr, -2, nullptr, nullptr, grad), 0);
            records = {cb};
        }
        for (ZV_callback_record *cb : records) {
            EXPECT_EQ(ZV_set_cb_gradopt(ctx, cb, gradopt), 0);
            EXPECT_EQ(ZV_set_cb_user_params(ctx, cb, &knobs), 0);
        }
        EXPECT_EQ(inst.assemble(), 0);
        /* What the solve hand-over records about the gradient modes. */
        ctx->model->fdKinds = gradopt == 2 ? 1 : gradopt == 3 ? 2 : 0;
        ctx->model->hasExactGrads = gradopt == 1 ? 1 : 0;
        ctx->hessoptInUse = 2;
        zlvGuard(ctx, [&] {
            allocDoubleArray(ctx, &ctx->app_c, 2);
            return 0;
        });
    }
    ~Zv() { releaseFinDiffRecord(ctx); }
    Zv(const Zv &) = delete;
    Zv &operator=(const Zv &) = delete;
    /* Assembled Jacobian slot of (constraint i, variable j). */
    int64_t slot(int i, int j) const { return inst.jacSlot(i, j); }
};

/* Largest |fd - exact| / max(1, |exact|) over a vector. */
inline double maxRelativeError(const std::vector<double> &fd, const std::vector<double> &exact)
{
    double worst = 0.0;
    for (size_t i = 0; i < fd.size(); ++i)
        worst = std::max(worst, std::fabs(fd[i] - exact[i]) / std::max(1.0, std::fabs(exact[i])));
    return worst;
}

} // namespace hs71
