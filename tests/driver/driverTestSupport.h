/*
 * driverTestSupport.h -- a legacy instance of Hock-Schittkowski problem 71
 * (ZLV_init_problem with function, gradient and Hessian routines) solved
 * through ZLV_solve, for the tests of the solve driver.
 *
 * Start points used by the tests: (1, 5, 5, 1) violates the equality
 * x0^2 + x1^2 + x2^2 + x3^2 = 40 by 12; (2, 4, 4, 2) satisfies every
 * constraint exactly (4 + 16 + 16 + 4 = 40, product 64 >= 25) with
 * objective 2*2*(2+4+4) + 4 = 44.
 */
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "../api/hs71EvalSupport.h"
#include "api/zelvio.h"
#include "context/zlvContext.h"
#include "testSupport.h"

namespace drivertest {

const std::vector<double> kInfeasibleStart{1, 5, 5, 1};
const std::vector<double> kFeasibleStart{2, 4, 4, 2};
constexpr double kFeasibleStartObjective = 44.0;

/* User data of the routines and the print callback. */
struct Run {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    bool wrongGradient = false;
    /* Calls ZLV_solve and ZLV_restart on the own instance from inside the
     * function routine and keeps their results. */
    bool reenter = false;
    int reentrySolve = 1;
    int reentryRestart = 1;
};

inline int func(int, int, int m, int, int, const double *x, const double *, double *obj, double *c, double *,
                double *, double *, double *, void *user)
{
    *obj = hs71::objective(x);
    if (m >= 2) hs71::constraints(x, c);
    auto *run = static_cast<Run *>(user);
    if (run != nullptr && run->reenter) {
        double xs[4], ls[6], o = 0.0;
        run->reentrySolve = ZLV_solve(run->ctx, xs, ls, 0, &o, nullptr, nullptr, nullptr, nullptr, nullptr, user);
        run->reentryRestart = ZLV_restart(run->ctx, nullptr, nullptr);
    }
    return 0;
}

inline int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                double *jac, double *, double *, void *user)
{
    hs71::gradient(x, objGrad);
    hs71::jacobian(x, jac);
    if (user != nullptr && static_cast<Run *>(user)->wrongGradient) objGrad[1] += 0.5;
    return 0;
}

inline int hess(int code, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                double *c, double *objGrad, double *jac, double *h, double *hv, void *)
{
    return hs71::legacyHess(code, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, h, hv, nullptr);
}

/* HS71 loaded into a legacy instance that prints into run.out. */
struct LegacyHs71 {
    Run run;
    ZLV_context *ctx = nullptr;
    std::vector<double> x = std::vector<double>(4, 0.0);
    std::vector<double> lambda = std::vector<double>(6, 0.0);
    double obj = 0.0;

    /* beforeLoad sets what only counts before ZLV_init_problem (gradopt, hessopt). */
    explicit LegacyHs71(const std::vector<double> &start = kInfeasibleStart, int objGoal = 0,
                        const std::function<void(ZLV_context *)> &beforeLoad = {})
    {
        ctx = ZLV_new_puts(hs71::printToMember<Run>, &run);
        run.ctx = ctx;
        if (beforeLoad) beforeLoad(ctx);
        Hs71Problem p;
        p.x0 = start;
        p.objGoal = objGoal;
        EXPECT_EQ(p.load(ctx), 0);
        EXPECT_EQ(ZLV_set_func_callback(ctx, func), 0);
        EXPECT_EQ(ZLV_set_grad_callback(ctx, grad), 0);
        EXPECT_EQ(ZLV_set_hess_callback(ctx, hess), 0);
    }
    ~LegacyHs71() { ZLV_free(&ctx); }
    LegacyHs71(const LegacyHs71 &) = delete;
    LegacyHs71 &operator=(const LegacyHs71 &) = delete;

    int solve()
    {
        return ZLV_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &run);
    }
    void setInt(const char *name, int value) { EXPECT_EQ(ZLV_set_int_param_by_name(ctx, name, value), 0) << name; }
    void setDouble(const char *name, double value)
    {
        EXPECT_EQ(ZLV_set_double_param_by_name(ctx, name, value), 0) << name;
    }
    const std::string &text() const { return run.out.text; }
};

/* True when the instance mutex can be taken (and gives it back). */
inline bool mutexIsFree(ZLV_context *ctx)
{
    if (pthread_mutex_trylock(&ctx->mutex) != 0) return false;
    pthread_mutex_unlock(&ctx->mutex);
    return true;
}

/* Checks that every line appears in text, in the given order. */
inline void expectInOrder(const std::string &text, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing (in order): " << line << "\n--- output:\n" << text;
        if (found != std::string::npos) at = found + line.size();
    }
}

inline const std::vector<std::string> &deprecationWarning()
{
    static const std::vector<std::string> lines{
        "WARNING: The Zelvio 10.x and earlier ZLV API has been deprecated and will be\n",
        "         dropped in the next major release. Please upgrade to the latest Zelvio\n",
        "         callable library API.\n\n"};
    return lines;
}

} // namespace drivertest
