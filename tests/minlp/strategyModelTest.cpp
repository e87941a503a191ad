/*
 * strategyModelTest.cpp -- the integer-variable strategy model: relaxing
 * integer variables returns the continuous relaxation's optimum (checked
 * against our continuous solve of the same relaxation, and against a
 * closed form), binaries turned into complementarity pairs end at 0 or 1,
 * per-variable strategies win over the option, the messages name the
 * numbers, and the multipliers handed back have the parent's layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvContext.h"
#include "minlp/minlpModel.h"
#include "minlpSuite.h"
#include "testSupport.h"

namespace {

/* ---- An older-API problem ---------------------------------------------------------
 * min (x0 - 0.3)^2 + (x1 - 1.6)^2 + (x2 - 0.5)^2
 * s.t. x0 + x1 + x2 <= 2.2, x0 binary, x1 integer in [0, 3], x2 in [0, 2].
 * Relaxed: the projection of (0.3, 1.6, 0.5) onto the plane sum = 2.2,
 * objective 0.2^2 / 3. With x0 in {0, 1} and x1 continuous the optimum is
 * x0 = 0, (1.6, 0.5), objective 0.09. */
const double kTarget[3] = {0.3, 1.6, 0.5};

struct Legacy : CapturedOutput {
    int fcCalls = 0;
};

int func(int, int n, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
         double *, double *, void *)
{
    *obj = 0.0;
    c[0] = 0.0;
    for (int j = 0; j < n; ++j) {
        *obj += (x[j] - kTarget[j]) * (x[j] - kTarget[j]);
        c[0] += x[j];
    }
    return 0;
}

int grad(int, int n, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
         double *jac, double *, double *, void *)
{
    for (int j = 0; j < n; ++j) {
        objGrad[j] = 2.0 * (x[j] - kTarget[j]);
        jac[j] = 1.0;
    }
    return 0;
}

int hess(int request, int n, int, int, int, const double *, const double *, double *, double *, double *, double *,
         double *h, double *, void *)
{
    const double sigma = request == 8 ? 0.0 : 1.0;
    for (int j = 0; j < n; ++j) h[j] = 2.0 * sigma;
    return 0;
}

ZLV_context *loadLegacy(Legacy &out, const std::vector<double> &x0)
{
    ZLV_context *ctx = newCapturingContext(&out);
    int xType[3] = {2, 1, 0}, cType[1] = {1}, cFn[1] = {1};
    double xLo[3] = {0, 0, 0}, xUp[3] = {1, 3, 2}, cLo[1] = {-ZLV_INFBOUND}, cUp[1] = {2.2};
    int jacVars[3] = {0, 1, 2}, jacCons[3] = {0, 0, 0}, hRows[3] = {0, 1, 2};
    std::vector<double> start = x0;
    EXPECT_EQ(ZLV_mip_init_problem(ctx, 3, 0, 2, 1, xType, xLo, xUp, 1, cType, cFn, cLo, cUp, 3, jacVars, jacCons, 3,
                                   hRows, hRows, start.data(), nullptr),
              0);
    EXPECT_EQ(ZLV_set_func_callback(ctx, func), 0);
    EXPECT_EQ(ZLV_set_grad_callback(ctx, grad), 0);
    EXPECT_EQ(ZLV_set_hess_callback(ctx, hess), 0);
    return ctx;
}

bool has(const std::string &text, const char *line)
{
    return text.find(line) != std::string::npos;
}

TEST(StrategyModel, RelaxingEveryIntegerGivesTheRelaxationOptimum)
{
    Legacy out;
    ZLV_context *ctx = loadLegacy(out, {0, 0, 0});
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_intvar_strategy", 1), 0);
    double x[3] = {0, 0, 0}, lambda[4] = {0, 0, 0, 0}, obj = -1.0;
    const int rc = ZLV_mip_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &out);
    EXPECT_EQ(rc, 0) << out.text;
    EXPECT_NEAR(obj, 0.04 / 3.0, 1e-6);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], kTarget[j] - 0.2 / 3.0, 1e-4) << j;
    /* The row is active with multiplier 2 * 0.2 / 3 (sign as the library's
     * convention: grad f + lambda grad c = 0). */
    EXPECT_NEAR(std::fabs(lambda[0]), 0.4 / 3.0, 1e-5);
    EXPECT_TRUE(has(out.text, "\nModel with integer variables has been modified.\n")) << out.text;
    EXPECT_TRUE(has(out.text, "Option 'mip_intvar_strategy' is set to 'relax'.\n"));
    EXPECT_TRUE(has(out.text, "Relaxing 2 integer variables.\n"));
    EXPECT_FALSE(has(out.text, "Transforming"));
    /* The results stay readable in the caller's instance. */
    int status = 1;
    double x2[3], obj2 = 0.0;
    EXPECT_EQ(ZLV_get_solution(ctx, &status, &obj2, x2, nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_DOUBLE_EQ(obj2, obj);
    ZLV_free(&ctx);
}

TEST(StrategyModel, BinaryAsComplementarityPairAndPerVariableStrategies)
{
    Legacy out;
    ZLV_context *ctx = loadLegacy(out, {0.3, 1, 0});
    /* The option says mpec; x1 (integer) is relaxed by its own entry, x0
     * (binary) follows the option. */
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_intvar_strategy", 2), 0);
    ASSERT_EQ(ZLV_mip_set_intvar_strategy(ctx, 1, 1), 0);
    double x[3] = {0.3, 1, 0}, lambda[4] = {0, 0, 0, 0}, obj = -1.0;
    const int rc = ZLV_mip_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &out);
    EXPECT_GE(rc, -103) << out.text;
    EXPECT_LE(rc, 0);
    /* The pair makes x0 0 or 1 (a local solution of either branch); x1 is
     * continuous. Branch 0: (1.6, 0.5) free of the row, objective 0.09.
     * Branch 1: (x1, x2) projected onto x1 + x2 = 1.2, objective
     * 0.49 + 0.9^2 / 2. */
    const bool zero = std::fabs(x[0]) < 1e-5;
    EXPECT_TRUE(zero || std::fabs(x[0] - 1.0) < 1e-5) << x[0];
    EXPECT_NEAR(x[1], zero ? 1.6 : 1.15, 1e-4);
    EXPECT_NEAR(x[2], zero ? 0.5 : 0.05, 1e-4);
    EXPECT_NEAR(obj, zero ? 0.09 : 0.895, 1e-5);
    EXPECT_TRUE(has(out.text, "Option 'mip_intvar_strategy' is set to 'mpec'.\n"));
    EXPECT_TRUE(has(out.text, "Relaxing 1 integer variable.\n")) << out.text;
    EXPECT_TRUE(has(out.text, "Transforming 1 binary variable to a complementarity constraint.\n"));
    ZLV_free(&ctx);
}

TEST(StrategyModel, PerVariableRelaxWinsOverTheOptionForABinary)
{
    Legacy out;
    ZLV_context *ctx = loadLegacy(out, {0, 0, 0});
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_intvar_strategy", 2), 0);
    ASSERT_EQ(ZLV_mip_set_intvar_strategy(ctx, 0, 1), 0);
    ASSERT_EQ(ZLV_mip_set_intvar_strategy(ctx, 1, 1), 0);
    double x[3] = {0, 0, 0}, obj = -1.0;
    EXPECT_EQ(ZLV_mip_solve(ctx, x, nullptr, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &out), 0)
        << out.text;
    EXPECT_NEAR(obj, 0.04 / 3.0, 1e-6);
    EXPECT_TRUE(has(out.text, "Relaxing 2 integer variables.\n"));
    EXPECT_FALSE(has(out.text, "Transforming"));
    ZLV_free(&ctx);
}

/* The per-item settings of an older-API parent reach the child; the new
 * partner variable and row get neutral values, the row the scale of its
 * binary. */
TEST(StrategyModel, ChildCarriesTheParentsSettings)
{
    Legacy out;
    ZLV_context *ctx = loadLegacy(out, {0.3, 1, 0});
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_intvar_strategy", 2), 0);
    char obj[] = "cost", v0[] = "open", v1[] = "count", v2[] = "flow", c0[] = "cap";
    char *vars[] = {v0, v1, v2}, *cons[] = {c0};
    ASSERT_EQ(ZLV_set_names(ctx, obj, vars, cons), 0);
    double factors[] = {4.0, 1.0, 2.0}, centres[] = {0.0, 0.0, 0.0};
    ASSERT_EQ(ZLV_set_var_scalings(ctx, factors, centres), 0);
    int linear[] = {0, 0, 1};
    ASSERT_EQ(ZLV_set_linearvars(ctx, linear), 0);

    MINLP_model_record *rec = MODELcreate(ctx);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(MODELbuild(ctx, rec), 0) << out.text;
    const ZLV_context *child = rec->child;
    ASSERT_EQ(child->app_n, 4);
    ASSERT_EQ(child->app_m, 2);
    ASSERT_NE(child->varNames, nullptr);
    EXPECT_STREQ(child->varNames[1], "count");
    EXPECT_STREQ(child->varNames[3], "");
    EXPECT_STREQ(child->conNames[0], "cap");
    EXPECT_STREQ(child->objName, "cost");
    ASSERT_NE(child->xScaleFactors, nullptr);
    EXPECT_EQ(child->xScaleFactors[3], 4.0) << "the partner of x0 takes its factor";
    ASSERT_NE(child->cScaleFactors, nullptr);
    EXPECT_EQ(child->cScaleFactors[1], 0.25) << "the new row x0 + y = 1";
    ASSERT_NE(child->linearVars, nullptr);
    EXPECT_EQ(child->linearVars[2], 1);
    EXPECT_EQ(child->linearVars[3], 1);
    EXPECT_EQ(child->app_numCompCons, 1);
    EXPECT_TRUE(has(out.text, "Transforming 1 binary variable to a complementarity constraint.\n"));
    EXPECT_FALSE(has(out.text, "Relaxing")) << "the integer x1 keeps its integrality";
    MODELfree(rec);
    MODELdestroy(rec);
    ZLV_free(&ctx);
}

/* The child's node callback hands the parent's callback the parent's view
 * of the child's point: its n values, m row values and multipliers. */
struct NodeSeen {
    int request = 0, n = 0, m = 0;
    std::vector<double> x, lambda, c;
    double obj = 0.0;
};
NodeSeen nodeSeen;

int nodeCallback(int request, int n, int m, int, int, const double *x, const double *lambda, double *obj,
                 double *c, double *, double *, double *, double *, void *)
{
    nodeSeen.request = request;
    nodeSeen.n = n;
    nodeSeen.m = m;
    nodeSeen.x.assign(x, x + n);
    nodeSeen.lambda.assign(lambda, lambda + m + n);
    nodeSeen.c.assign(c, c + m);
    nodeSeen.obj = *obj;
    return 0;
}

TEST(StrategyModel, NodeCallbackSeesTheParentsLayout)
{
    Legacy out;
    ZLV_context *ctx = loadLegacy(out, {0.3, 1, 0});
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "mip_intvar_strategy", 2), 0);
    ASSERT_EQ(ZLV_set_mip_node_callback(ctx, nodeCallback), 0);
    MINLP_model_record *rec = MODELcreate(ctx);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(MODELbuild(ctx, rec), 0) << out.text;
    ASSERT_NE(rec->child->mipNodeCallback64, nullptr);
    /* Child: x0..x2, partner y; rows: the parent's row, then x0 + y = 1;
     * multipliers: 2 rows, then 4 variables. */
    const double x[4] = {1, 2, 0.5, 0}, lambda[6] = {7, 8, 10, 11, 12, 13}, c[2] = {3.5, 1};
    double obj = 4.25;
    EXPECT_EQ(modelCallbackMipNode(10, 4, 2, 5, 3, x, lambda, &obj, const_cast<double *>(c), nullptr, nullptr,
                                   nullptr, nullptr, rec->cbData),
              0);
    EXPECT_EQ(nodeSeen.request, 10);
    EXPECT_EQ(nodeSeen.n, 3);
    EXPECT_EQ(nodeSeen.m, 1);
    EXPECT_EQ(nodeSeen.x, (std::vector<double>{1, 2, 0.5}));
    EXPECT_EQ(nodeSeen.lambda, (std::vector<double>{7, 10, 11, 12}));
    EXPECT_EQ(nodeSeen.c, (std::vector<double>{3.5}));
    EXPECT_EQ(nodeSeen.obj, 4.25);
    EXPECT_EQ(modelCallbackMipNode(10, 4, 2, 5, 3, x, lambda, &obj, const_cast<double *>(c), nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
              -500);
    MODELfree(rec);
    MODELdestroy(rec);
    ZLV_free(&ctx);
}

/* ---- The team's suite through the modelling API --------------------------------------- */

TEST(StrategyModel, SuiteRelaxationsMatchOurContinuousSolve)
{
    for (const minlpsuite::Model &p : minlpsuite::suite()) {
        SCOPED_TRACE(p.name);
        int numInts = 0;
        for (int t : p.xType) numInts += t != 0;

        /* The reference: the same model with every variable continuous. */
        minlpsuite::Instance ref;
        ASSERT_EQ(minlpsuite::build(p, ref), 0);
        std::vector<int> cont(static_cast<size_t>(p.n), 0);
        ASSERT_EQ(ZV_set_var_types_all(ref.ctx, cont.data()), 0);
        const int refRc = ZV_solve(ref.ctx);
        double refObj = 0.0;
        int refStatus = 0;
        std::vector<double> refX(static_cast<size_t>(p.n));
        ZV_get_solution(ref.ctx, &refStatus, &refObj, refX.data(), nullptr);

        minlpsuite::Instance inst;
        ASSERT_EQ(minlpsuite::build(p, inst), 0);
        CapturedOutput out;
        ASSERT_EQ(ZV_set_puts_callback(inst.ctx, &CapturedOutput::callback, &out), 0);
        ASSERT_EQ(ZV_set_int_param_by_name(inst.ctx, "outlev", 1), 0);
        ASSERT_EQ(ZV_set_int_param_by_name(inst.ctx, "mip_intvar_strategy", 1), 0);
        const int rc = ZV_solve(inst.ctx);
        EXPECT_EQ(rc, refRc) << out.text;
        double obj = 0.0;
        int status = 0;
        std::vector<double> x(static_cast<size_t>(p.n));
        ZV_get_solution(inst.ctx, &status, &obj, x.data(), nullptr);
        if (refRc == 0) {
            EXPECT_NEAR(obj, refObj, 1e-6 * (1.0 + std::fabs(refObj))) << out.text;
            EXPECT_LE(minlpsuite::maxViolation(p, x.data()), 1e-6);
        }
        char line[80];
        std::snprintf(line, sizeof line, numInts == 1 ? "Relaxing %d integer variable.\n"
                                                      : "Relaxing %d integer variables.\n",
                      numInts);
        EXPECT_TRUE(has(out.text, line)) << out.text;
    }
}

} // namespace
