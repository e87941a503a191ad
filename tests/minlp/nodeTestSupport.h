/*
 * nodeTestSupport.h -- one small MINLP with a GUB constraint, loaded through
 * the older API (with function, gradient and Hessian routines) or built
 * through the modelling API from linear and quadratic structure, and a
 * chain root -> n1 (x3 in [1, 5]) -> n2 (GUB decision: x0 on the zero
 * side, x1 and x2 on the one side) on which the node children are built.
 *
 *   min (x4 - 3)^2 + x3 + 2 x0
 *   c0:        x0 + x1 + x2       = 1     (the GUB)
 *   c1:        x3^2 + x4^2       <= 20
 *   c2:  -1 <= x0 + 2 x3 - x4    <= 8
 *   c3:        x1 x4 - x2         = 0.5
 *   x0, x1, x2 binary; x3 integer in [0, 5]; x4 in [0, 10]
 */
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "api/zelvio.h"
#include "api/zvAssembly.h"
#include "context/zlvContext.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "eval/zlvEvalDispatch.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpNode.h"
#include "state/minlpSubproblem.h"
#include "testSupport.h"

namespace nodetest {

constexpr int kN = 5;
constexpr int kM = 4;
/* Jacobian pattern of the older API, row by row. */
const int kJacCons[] = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3};
const int kJacVars[] = {0, 1, 2, 3, 4, 0, 3, 4, 1, 2, 4};
constexpr int kNnzJ = 11;
/* Hessian of the Lagrangian, upper triangle. */
const int kHessRows[] = {3, 4, 1};
const int kHessCols[] = {3, 4, 4};
constexpr int kNnzH = 3;

inline void values(const double *x, double *obj, double *c)
{
    *obj = (x[4] - 3.0) * (x[4] - 3.0) + x[3] + 2.0 * x[0];
    c[0] = x[0] + x[1] + x[2];
    c[1] = x[3] * x[3] + x[4] * x[4];
    c[2] = x[0] + 2.0 * x[3] - x[4];
    c[3] = x[1] * x[4] - x[2];
}

inline int func(int, int, int, int64_t, int64_t, const double *x, const double *, double *obj, double *c, double *,
                double *, double *, double *, void *)
{
    values(x, obj, c);
    return 0;
}

inline int grad(int, int, int, int64_t, int64_t, const double *x, const double *, double *, double *,
                double *objGrad, double *jac, double *, double *, void *)
{
    objGrad[0] = 2.0;
    objGrad[1] = objGrad[2] = 0.0;
    objGrad[3] = 1.0;
    objGrad[4] = 2.0 * (x[4] - 3.0);
    const double j[] = {1, 1, 1, 2 * x[3], 2 * x[4], 1, 2, -1, x[4], -1, x[1]};
    for (int k = 0; k < kNnzJ; ++k) jac[k] = j[k];
    return 0;
}

inline int hess(int code, int, int, int64_t, int64_t, const double *, const double *lambda, double *, double *,
                double *, double *, double *h, double *hv, void *)
{
    const double sigma = code == 8 || code == 9 ? 0.0 : 1.0;
    const double h33 = 2.0 * lambda[1], h44 = 2.0 * sigma + 2.0 * lambda[1], h14 = lambda[3];
    if (code == 3 || code == 8) {
        h[0] = h33;
        h[1] = h44;
        h[2] = h14;
    } else {
        const double v1 = hv[1], v3 = hv[3], v4 = hv[4];
        for (int j = 0; j < kN; ++j) hv[j] = 0.0;
        hv[1] = h14 * v4;
        hv[3] = h33 * v3;
        hv[4] = h44 * v4 + h14 * v1;
    }
    return 0;
}

const double kXLo[] = {0, 0, 0, 0, 0};
const double kXUp[] = {1, 1, 1, 5, 10};
const int kXType[] = {2, 2, 2, 1, 0};
const double kCLo[] = {1, -DBL_MAX, -1, 0.5};
const double kCUp[] = {1, 20, 8, 0.5};
const double kX0[] = {0.2, 0.3, 0.5, 2.0, 1.5};

/* Loaded through ZLV_mip_init_problem64. gradopt 2 asks for forward
 * differences instead of the gradient routine. */
inline ZLV_context *legacyParent(CapturedOutput *out, bool withGradient = true)
{
    ZLV_context *ctx = newCapturingContext(out);
    std::vector<int> cType = {1, 2, 1, 2}, fnType = {1, 1, 1, 0};
    std::vector<double> xLo(kXLo, kXLo + kN), xUp(kXUp, kXUp + kN), cLo(kCLo, kCLo + kM), cUp(kCUp, kCUp + kM);
    std::vector<int> xType(kXType, kXType + kN), jc(kJacCons, kJacCons + kNnzJ), jv(kJacVars, kJacVars + kNnzJ);
    std::vector<int> hr(kHessRows, kHessRows + kNnzH), hc(kHessCols, kHessCols + kNnzH);
    std::vector<double> x0(kX0, kX0 + kN);
    for (double &v : cLo) v = v <= -DBL_MAX ? -1e20 : v;
    EXPECT_EQ(ZLV_mip_init_problem64(ctx, kN, 0, 2, 1, xType.data(), xLo.data(), xUp.data(), kM, cType.data(),
                                     fnType.data(), cLo.data(), cUp.data(), kNnzJ, jv.data(), jc.data(), kNnzH,
                                     hr.data(), hc.data(), x0.data(), nullptr),
              0);
    EXPECT_EQ(ZLV_set_func_callback64(ctx, func), 0);
    if (withGradient) {
        EXPECT_EQ(ZLV_set_grad_callback64(ctx, grad), 0);
    }
    EXPECT_EQ(ZLV_set_hess_callback64(ctx, hess), 0);
    return ctx;
}

/* The structure conversion of ZV_solve, so that the instance holds its
 * assembled Jacobian. */
inline void assemble(ZLV_context *ctx)
{
    zlvGuard(ctx, [&]() -> int {
        ZlvLock lock(ctx);
        ctx->isLsq = 0;
        if (ctx->hessoptInUse == 0) ctx->hessoptInUse = 1;
        buildQuadHessianStructure(ctx, ctx->model);
        buildJacobianStructure(ctx, ctx->model, 0, 1);
        buildObjGradStructure(ctx, ctx->model);
        return 0;
    });
}

inline ZLV_context *modelParent()
{
    ZLV_context *ctx = nullptr;
    EXPECT_EQ(ZV_new(&ctx), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(ctx, "outlev", 0), 0);
    EXPECT_EQ(ZV_add_vars(ctx, kN, nullptr), 0);
    EXPECT_EQ(ZV_set_var_lobnds_all(ctx, kXLo), 0);
    EXPECT_EQ(ZV_set_var_upbnds_all(ctx, kXUp), 0);
    EXPECT_EQ(ZV_set_var_types_all(ctx, kXType), 0);
    EXPECT_EQ(ZV_add_cons(ctx, kM, nullptr), 0);
    const double cLo[] = {1, -1e20, -1, 0.5};
    EXPECT_EQ(ZV_set_con_lobnds_all(ctx, cLo), 0);
    EXPECT_EQ(ZV_set_con_upbnds_all(ctx, kCUp), 0);
    const int lc[] = {0, 0, 0, 2, 2, 2, 3};
    const int lv[] = {0, 1, 2, 0, 3, 4, 2};
    const double la[] = {1, 1, 1, 1, 2, -1, -1};
    EXPECT_EQ(ZV_add_con_linear_struct(ctx, 7, lc, lv, la), 0);
    const int qc[] = {1, 1, 3};
    const int q1[] = {3, 4, 1};
    const int q2[] = {3, 4, 4};
    const double qa[] = {1, 1, 1};
    EXPECT_EQ(ZV_add_con_quadratic_struct(ctx, 3, qc, q1, q2, qa), 0);
    const int ov[] = {0, 3, 4};
    const double oa[] = {2, 1, -6};
    EXPECT_EQ(ZV_add_obj_linear_struct(ctx, 3, ov, oa), 0);
    EXPECT_EQ(ZV_add_obj_quadratic_term(ctx, 4, 4, 1.0), 0);
    EXPECT_EQ(ZV_add_obj_constant(ctx, 9.0), 0);
    EXPECT_EQ(ZV_set_var_primal_init_values_all(ctx, kX0), 0);
    assemble(ctx);
    return ctx;
}

/* The chain root -> n1 -> n2 of the header comment. */
struct Chain {
    ZLV_context *ctx = nullptr;
    MINLP_node *root = nullptr, *n1 = nullptr, *n2 = nullptr;
    std::vector<double> xLo{kXLo, kXLo + kN}, xUp{kXUp, kXUp + kN};

    explicit Chain(ZLV_context *parent) : ctx(parent)
    {
        /* The mixed-integer clocks run as in a solve: the node children's
         * time limits are what is left of the mixed-integer ones. */
        startCpuTimer(ctx->timers, 2);
        startTimer(ctx->timers, 23);
        root = NODEalloc(ctx, -1, 0, nullptr, 0);
        NODEinit(ctx, root, nullptr, 0, 0, 1);
        n1 = NODEalloc(ctx, 1, 0, nullptr, 0);
        NODEinit(ctx, n1, root, 0, 0, 1);
        NODEsetChild1(n1, root);
        NODEsetVarBranch(n1, ctx, 3, 2, xLo.data(), xUp.data(), 1.0, 5.0, nullptr);
        n2 = NODEalloc(ctx, 2, 0, nullptr, 0);
        NODEinit(ctx, n2, n1, 0, 0, 1);
        NODEsetChild1(n2, n1);
        const int zero[] = {0};
        const int one[] = {1, 2};
        NODEsetGubBranch(n2, ctx, 0, 0, 1, zero, 2, one);
    }
    ~Chain()
    {
        NODEfree(n2, 1, 1);
        NODEfree(n1, 1, 1);
        NODEfree(root, 1, 1);
    }
    Chain(const Chain &) = delete;
    Chain &operator=(const Chain &) = delete;
};

} // namespace nodetest
