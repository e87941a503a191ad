/*
 * singleSolveFixture.h -- a legacy instance brought to the point where the
 * solve driver hands it to the single solve: bounds honoured and tightened,
 * the start point evaluated, the best point stored, presolve's class facts
 * known (solvePhase 7, solveState 0). The driver's own preparation is not
 * run, so these tests see only the single solve and its set-up.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "../api/hs71EvalSupport.h"
#include "api/zlvContextLife.h"
#include "api/zlvSetters.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "driver/zlvSetupSolve.h"
#include "driver/zlvSolveSingle.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvErrorMeasures.h"
#include "presolve/presolveDriver.h"
#include "testSupport.h"

struct PreparedSolve {
    hs71::Knobs knobs;
    CapturedOutput &out = knobs.out;
    ZLV_context *ctx = nullptr;

    /* Loads p with the given routines (HS71's by default); the options may be
     * set on ctx before prepare(). */
    explicit PreparedSolve(Hs71Problem p = Hs71Problem(), ZLV_callback *func = hs71::legacyFunc,
                           ZLV_callback *grad = hs71::legacyGrad)
    {
        ctx = ZLV_new_puts(hs71::printToMember<hs71::Knobs>, &knobs);
        EXPECT_EQ(p.load(ctx), 0);
        EXPECT_EQ(ZLV_set_func_callback(ctx, func), 0);
        EXPECT_EQ(ZLV_set_grad_callback(ctx, grad), 0);
        ctx->userParams = &knobs;
    }
    ~PreparedSolve() { ZLV_free(&ctx); }
    PreparedSolve(const PreparedSolve &) = delete;
    PreparedSolve &operator=(const PreparedSolve &) = delete;

    /* The driver's steps before the single solve; the result of the first
     * evaluation. */
    int prepare()
    {
        return zlvGuard(ctx, [&] {
            /* The solve's clock, which the public entry starts and the
             * algorithms' time limits read. */
            startCpuTimer(ctx->timers, 0);
            startTimer(ctx->timers, 0);
            setHonorBoundsArray(ctx);
            initPresolveBounds(ctx);
            const int32_t n = ctx->app_n, m = ctx->app_m;
            const int rc = callbackForFC(ctx, 1, ctx->app_x, nullptr, &ctx->app_obj, ctx->app_c, ctx->app_objGrad,
                                         ctx->app_jac, nullptr, nullptr, ctx->userParams);
            ctx->x0EvalStatus = rc;
            ctx->x0EvalLevel = rc == 0 ? 1 : 0;
            double xErr, cErr;
            ctx->absFeasError = computeFeasError(ctx, n, m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds,
                                                 ctx->app_c, ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
            ctx->feasErrorScale = std::max(1.0, ctx->absFeasError);
            ctx->feasTolInUse = std::min(ctx->feastol * ctx->feasErrorScale, ctx->feastolabs);
            ctx->solFeasible = isFeasibleWithinTols(ctx, n, m, ctx->app_x, ctx->app_xLoBnds, ctx->app_xUpBnds,
                                                    ctx->absFeasError, ctx->feasTolInUse, ctx->app_c,
                                                    ctx->app_cLoBnds, ctx->app_cUpBnds);
            allocDoubleArray(ctx, &ctx->bestX, std::max(n, 1));
            allocDoubleArray(ctx, &ctx->bestLambda, std::max(n + m, 1));
            allocDoubleArray(ctx, &ctx->bestC, std::max(m, 1));
            allocDoubleArray(ctx, &ctx->bestObjGrad, std::max(n, 1));
            allocDoubleArray(ctx, &ctx->bestJac, std::max<int64_t>(ctx->app_nnzJ, 1));
            saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac,
                          ctx->absFeasError, DBL_MAX, ctx->app_obj);
            EXPECT_EQ(presolveAnalyze(ctx), 1);
            ctx->solvePhase = 7;
            ctx->solveState = ZLV_STATE_IDLE;
            return rc;
        });
    }

    int setup()
    {
        return zlvGuard(ctx, [&] { return setupSolve(ctx); });
    }

    /* solveSingle with the instance's own arrays as the caller's. */
    int solve(double *x, double *lambda, double *obj, double *hessVector = nullptr)
    {
        return zlvGuard(ctx, [&] {
            return solveSingle(ctx, x, lambda, 0, obj, nullptr, nullptr, nullptr, nullptr, hessVector);
        });
    }

    const std::string &printed() const { return out.text; }
};

/* HS71 started at (2, 4, 4, 2): both constraints hold exactly (c0 = 64,
 * c1 = 40) and the objective is 44. */
inline Hs71Problem hs71FeasibleStart()
{
    Hs71Problem p;
    p.x0 = {2, 4, 4, 2};
    return p;
}

inline int countOccurrences(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}
