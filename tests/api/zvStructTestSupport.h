/*
 * zvStructTestSupport.h -- a small modelling-API instance for the tests of
 * the linear and quadratic structures and their assembly, with the two
 * steps of ZV_solve that concern them done by hand: assemble() builds the
 * structures as the solve does before the hand-over, finishSolve() does the
 * post-solve bookkeeping (the model is then "solved and unchanged").
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvAssembly.h"
#include "api/zvCallbacks.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvContext.h"
#include "context/zlvRecovery.h"
#include "testSupport.h"

struct StructInstance {
    ZLV_context *ctx = nullptr;
    CapturedOutput out;

    /* n variables, m constraints (m < 0: ZV_add_cons never called). */
    StructInstance(int n, int m)
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        ctx->putsCallback = &CapturedOutput::callback;
        ctx->putsUserData = &out;
        std::vector<int> idx(static_cast<size_t>(n > 0 ? n : 1));
        EXPECT_EQ(ZV_add_vars(ctx, n, idx.data()), 0);
        if (m >= 0) {
            std::vector<int> ci(static_cast<size_t>(m > 0 ? m : 1));
            EXPECT_EQ(ZV_add_cons(ctx, m, ci.data()), 0);
        }
        ctx->hessoptInUse = 1;
    }
    ~StructInstance()
    {
        if (ctx == nullptr) return;
        freeAssembledRowArrays(ctx);
        EXPECT_EQ(ZV_free(&ctx), 0);
    }
    StructInstance(const StructInstance &) = delete;
    StructInstance &operator=(const StructInstance &) = delete;

    ZV_model_record *model() const { return ctx->model; }
    ZV_linear_structure *lin() const { return ctx->model->linStruct; }
    ZV_quadratic_structure *quad() const { return ctx->model->quadStruct; }

    /* The structure conversion of ZV_solve: on a model never solved the
     * Hessian first, then (never solved or changed) the Jacobian and the
     * residual Jacobian or the objective gradient. */
    int assemble()
    {
        return zlvGuard(ctx, [&]() -> int {
            ZlvLock lock(ctx);
            ZV_model_record *model = ctx->model;
            const bool first = ctx->modelState == 0;
            ctx->isLsq = ctx->numRsds > 0 ? 1 : 0;
            if (first) buildQuadHessianStructure(ctx, model);
            if (ctx->modelState == 0 || ctx->modelState == 1) {
                buildJacobianStructure(ctx, model, 0, first ? 1 : 0);
                if (ctx->isLsq) buildRsdJacobianStructure(ctx, model);
                else buildObjGradStructure(ctx, model);
            }
            return 0;
        });
    }
    /* What ZV_solve does after the hand-over. */
    void finishSolve()
    {
        resetStructureChangeTracking(ctx, ctx->model);
        ctx->modelState = -1;
    }
    void solve()
    {
        ASSERT_EQ(assemble(), 0);
        finishSolve();
    }

    /* Closed-form values as the evaluation adds them to the constants. */
    void values(const std::vector<double> &x, double *obj, std::vector<double> &c) const
    {
        *obj = *ctx->model->objConstant;
        c.assign(static_cast<size_t>(ctx->app_m), 0.0);
        for (int i = 0; i < ctx->app_m; i++) c[i] = ctx->app_cConstants[i];
        addLinearStructValues(lin(), x.data(), obj, c.data());
        addQuadStructValues(quad(), x.data(), obj, c.data());
    }
    /* Closed-form first derivatives into zeroed arrays (jac: app_nnzJ slots). */
    void derivs(const std::vector<double> &x, std::vector<double> &g, std::vector<double> &jac) const
    {
        g.assign(static_cast<size_t>(ctx->app_n), 0.0);
        jac.assign(static_cast<size_t>(ctx->app_nnzJ), 0.0);
        addLinearStructDerivs(lin(), x.data(), g.data(), jac.data());
        addQuadStructDerivs(quad(), x.data(), g.data(), jac.data());
    }

    /* Assembled Jacobian slot of (i, j), or -1. */
    int64_t jacSlot(int i, int j) const
    {
        for (int64_t k = ctx->app_jacRowStart[i]; k < ctx->app_jacRowStart[i + 1]; k++)
            if (ctx->app_jacIndexVars[k] == j) return k;
        return -1;
    }
    /* Everything printed so far. */
    const std::string &printed() const { return out.text; }
};

/* A function routine that is never called: the tests only declare patterns. */
inline int unusedEvalCallback(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *,
                              ZV_eval_outputs *, void *)
{
    return 0;
}
