/*
 * barrierValuesTest.cpp -- what the value and derivative forming reports
 * beyond the numbers: violated rows, the switch to honouring bounds after
 * an evaluation error, undefined derivatives, the single evaluation of an
 * LP's derivatives; and the new-point handling and the end of a run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "../driver/driverTestSupport.h"
#include "barrier/barrierAlg.h"
#include "barrier/barrierEval.h"
#include "barrierTestSupport.h"
#include "context/zlvRecovery.h"
#include "presolve/presolveDriver.h"

namespace {

using bartest::Instance;

// Puts the context into a known barrier state, disturbs one part of it, and checks what formfc,
// formga, barrierNewPoint and barrierFinish leave behind. The fixture sets its options, prepares
// and initialises in that order; tests change iterates, flags or fault switches only afterwards,
// so the preparation itself runs undisturbed. Barrier calls go through the recovery guard, which
// hands their result back as an integer, while details are read from the shared context and the
// captured output. The linear program builds its own context because its derivative routine is
// loaded differently.
struct Hs71Run {
    Instance inst;
    ZLV_context *ctx = nullptr;
    explicit Hs71Run(bartest::Problem p = bartest::hs71(), std::vector<std::pair<const char *, int>> options = {})
        : inst(std::move(p))
    {
        inst.intOption("algorithm", 1);
        for (const auto &[name, value] : options) inst.intOption(name, value);
        inst.prepare();
        // A constructor cannot use ASSERT, which returns from the function, so a failed
        // initialisation is recorded with the captured output and construction goes on.
        EXPECT_EQ(inst.init(), 0) << inst.out.text;
        ctx = inst.ctx;
    }
    int formfcAt(const std::vector<double> &x, double *phi, std::vector<double> &r)
    {
        // formfc receives a bare pointer without a length, so r must already have barNumRows
        // entries.
        r.assign(static_cast<size_t>(ctx->bar.barNumRows), 0.0);
        return inst.guarded([&] { return formfc(ctx, x.data(), phi, r.data()); });
    }
    int formgaAt(const std::vector<double> &x)
    {
        ZLV_barrier_state &b = ctx->bar;
        double norm = 0.0;
        // The results land in the context's own arrays, so a second call overwrites the first; a
        // test that compares two calls has to copy them in between.
        return inst.guarded([&] { return formga(ctx, x.data(), b.barGrad, &norm, b.barJac, b.jacRowSqNorms); });
    }
};

/* HS71's layout: inequality slack at entry 4 (row 1, x0 x1 x2 x3 >= 25),
 * bound slacks from entry 5 (rows 2 to 9, x_j >= 1 and x_j <= 5). */
TEST(BarrierValues, ViolatedRowsAndNonPositiveSlacks)
{
    Hs71Run run(bartest::hs71(), {{"bar_relaxcons", 0}});
    ZLV_context *ctx = run.ctx;
    std::vector<double> x(ctx->barPrimalWork, ctx->barPrimalWork + ctx->barNumPrimal);
    /* c0 = 25 exactly, x0 on its lower bound: both counted. */
    x[0] = 1.0;
    x[1] = 5.0;
    x[2] = 5.0;
    x[3] = 1.0;
    for (size_t i = 4; i < x.size(); ++i) x[i] = 1.0;
    // This is the only slack that is not positive, so the message must name entry 5 with value 0.
    x[5] = 0.0;
    ctx->debug = 1;
    double phi = 0.0;
    std::vector<double> r;
    // Output from the preparation is dropped, so the search below can only find text from this
    // call.
    run.inst.out.text.clear();
    ASSERT_EQ(run.formfcAt(x, &phi, r), 0);
    ctx->debug = 0;
    // pre_c holds scaled values: 1 * 5 * 5 * 1 = 25 is compared after multiplying by the row's
    // scale factor.
    ASSERT_DOUBLE_EQ(ctx->pre_c[0], 25.0 * ctx->pre_cScaleFactors[0]);
    /* Row 1 (value at its bound), x0 >= 1, x1 <= 5, x2 <= 5, x3 >= 1. */
    EXPECT_EQ(ctx->bar.barNumViolated, 5);
    // A plain logarithm of the zero slack would be infinite, yet phi has to stay finite.
    EXPECT_TRUE(std::isfinite(phi));
    EXPECT_NE(run.inst.out.text.find("ERROR: non-positive slack: 5, 0 <formfc>\n"), std::string::npos)
        << run.inst.out.text;
}

TEST(BarrierValues, EvaluationErrorMakesInteriorVariablesHonourTheirBounds)
{
    Hs71Run run;
    ZLV_context *ctx = run.ctx;
    /* x0 within 1e-4 of its lower bound keeps its freedom. */
    double *iterate = ctx->barPrimalWork;
    // The distance to the bound is 5e-5, half the 1e-4 limit, while 2, 3 and 4 are at least 1 away
    // from both bounds. Hence the expected flags 0, 1, 1, 1.
    iterate[0] = 1.0 + 5e-5;
    iterate[1] = 2.0;
    iterate[2] = 3.0;
    iterate[3] = 4.0;
    // Flags are cleared first, so a 1 found afterwards was set by this call.
    for (int32_t j = 0; j < 4; ++j) ctx->pre_honorBnds[j] = 0;
    ctx->honorbndsInUse = 0;
    run.inst.problem.objectiveValueOverride = INFINITY;
    std::vector<double> x(iterate, iterate + ctx->barNumPrimal);
    double phi = 0.0;
    std::vector<double> r;
    // The failed evaluation is not an error of formfc: it still returns 0, and the failure shows
    // in lastEvalOk.
    ASSERT_EQ(run.formfcAt(x, &phi, r), 0);
    EXPECT_EQ(ctx->lastEvalOk, 0);
    EXPECT_EQ(ctx->honorbndsInUse, 1);
    const int32_t expected[4] = {0, 1, 1, 1};
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(ctx->pre_honorBnds[j], expected[j]) << j;
}

TEST(BarrierValues, UndefinedDerivativesAreNamedAndEndWithEvaluationError)
{
    Hs71Run run(bartest::rangesAndSides());
    ZLV_context *ctx = run.ctx;
    run.inst.problem.nanGradient = 1;
    run.inst.problem.nanJacobian = 4;
    std::vector<double> x(ctx->barPrimalWork, ctx->barPrimalWork + ctx->barNumPrimal);
    run.inst.out.text.clear();
    EXPECT_EQ(run.formgaAt(x), 1);
    EXPECT_EQ(ctx->returnCode, -502);
    // nanJacobian counts in the problem's pattern order, which need not be the order of app_jac,
    // so the position is searched for instead of taken as 4.
    int64_t bad = 0;
    while (bad < ctx->app_nnzJ && std::isfinite(ctx->app_jac[bad])) ++bad;
    ASSERT_LT(bad, ctx->app_nnzJ);
    const std::string row = ctx->conNames[ctx->app_jacIndexCons[bad]];
    char rowLine[64], colLine[64];
    snprintf(rowLine, sizeof rowLine, "       Row Index    %15s,", row.c_str());
    snprintf(colLine, sizeof colLine, " Column Index  %8d,\n", ctx->app_jacIndexVars[bad]);
    // Both faults must be reported, gradient before Jacobian: the first one found does not cut the
    // report short.
    drivertest::expectInOrder(run.inst.out.text, {"\nERROR: Objective gradient element objGrad[1]\n",
                                                  "       is undefined at the current point.\n",
                                                  "       No further progress can be made.\n",
                                                  "\nERROR: Jacobian element jac[" + std::to_string(bad) +
                                                      "] corresponding to\n",
                                                  rowLine, colLine, "       is undefined at the current point.\n",
                                                  "       No further progress can be made.\n"});
    EXPECT_EQ(run.inst.out.text.find("(corresponding to named variable"), std::string::npos);
}

/* An LP loaded through the legacy loader, so that its derivatives come
 * from a routine whose calls are counted. */
int lpFunc(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
           double *, double *, void *)
{
    *obj = x[0] + x[1];
    c[0] = x[0] + 2.0 * x[1];
    return 0;
}

int lpGrad(int, int, int, int, int, const double *, const double *, double *, double *, double *objGrad, double *jac,
           double *, double *, void *)
{
    // Constant derivatives, with jac in the order of jacVars and jacCons below: 1 for x0, 2 for
    // x1.
    objGrad[0] = objGrad[1] = 1.0;
    jac[0] = 1.0;
    jac[1] = 2.0;
    return 0;
}

TEST(BarrierValues, LinearProgramEvaluatesItsDerivativesOnce)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    double xLo[2] = {0, 0}, xUp[2] = {1e20, 1e20}, cLo[1] = {1}, cUp[1] = {1e20}, x0[2] = {1, 1};
    int cType[1] = {1}, jacVars[2] = {0, 1}, jacCons[2] = {0, 0};
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "hessopt", 2), 0);
    ASSERT_EQ(ZLV_init_problem(ctx, 2, 0, 1, xLo, xUp, 1, cType, cLo, cUp, 2, jacVars, jacCons, 0, nullptr, nullptr,
                               x0, nullptr),
              0);
    ASSERT_EQ(ZLV_set_func_callback(ctx, lpFunc), 0);
    ASSERT_EQ(ZLV_set_grad_callback(ctx, lpGrad), 0);
    ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "algorithm", 1), 0);
    // One multiplier for the row and two for the variables.
    std::vector<double> xs(2), lambda(3);
    double obj = 0.0;
    ZLV_solve(ctx, xs.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &out);
    ASSERT_EQ(ctx->isLP, 1) << out.text;
    ZLV_barrier_state &b = ctx->bar;
    double norm = 0.0;
    std::vector<double> x;
    // x is captured by reference, so the helper uses whatever point x holds when it is called.
    auto formgaAt = [&] {
        return zlvGuard(ctx, [&] { return formga(ctx, x.data(), b.barGrad, &norm, b.barJac, b.jacRowSqNorms); });
    };
    ASSERT_EQ(zlvGuard(ctx, [&] {
        // The solve above has left its final state and return code behind; both are reset and
        // presolve is applied again before the barrier state is built.
        ctx->solveState = ZLV_STATE_RUNNING;
        ctx->returnCode = 0;
        applyPresolve(ctx, ctx->presolveRecord);
        return barrierInitialize(ctx);
    }),
              0);
    x.assign(ctx->barPrimalWork, ctx->barPrimalWork + ctx->barNumPrimal);
    ASSERT_EQ(formgaAt(), 0);
    // Initialisation may have evaluated already, so the count is taken as a baseline and not
    // compared with 1.
    const int32_t evaluations = ctx->numGAevals;
    ASSERT_GT(evaluations, 0);
    const std::vector<double> grad(b.barGrad, b.barGrad + ctx->barNumPrimal);
    const std::vector<double> jac(b.barJac, b.barJac + b.barNnzBudget);
    // Without wiping the arrays, a second call that wrote nothing would pass the comparison too.
    for (int32_t i = 0; i < ctx->barNumPrimal; ++i) b.barGrad[i] = 0.0;
    for (int64_t k = 0; k < b.barNnzBudget; ++k) b.barJac[k] = 0.0;
    // The point moves, so an unchanged count cannot be explained by a repeated point.
    x[0] += 0.5;
    ASSERT_EQ(formgaAt(), 0);
    EXPECT_EQ(ctx->numGAevals, evaluations);
    for (int32_t i = 0; i < b.barNumVars; ++i) EXPECT_DOUBLE_EQ(b.barGrad[i], grad[static_cast<size_t>(i)]);
    for (int64_t k = 0; k < b.barNnzJeq + b.barNnzJineq; ++k) EXPECT_DOUBLE_EQ(b.barJac[k], jac[static_cast<size_t>(k)]);
    ZLV_free(&ctx);
}

struct NewPointLog {
    int calls = 0;
    int answer = 0;
    std::vector<double> x;
};

int newPoint(ZLV_context *, const double *x, const double *, void *user)
{
    auto *log = static_cast<NewPointLog *>(user);
    log->calls++;
    // Copies the four HS71 variables, so the point can be compared after the callback has
    // returned.
    log->x.assign(x, x + 4);
    return log->answer;
}

TEST(BarrierValues, NewPointCallbackSeesTheUserPoint)
{
    struct Row {
        int newpoint, answer, result, returnCode;
    };
    /* A stop request ends the run whatever newpoint says. */
    for (const Row &row : {Row{0, 0, 0, 0}, Row{0, -504, 1, -504}, Row{3, -504, 1, -504}, Row{3, 0, 0, 0}}) {
        // The four rows give distinct labels: 0, -504, 2496 and 3000.
        SCOPED_TRACE(row.newpoint * 1000 + row.answer);
        NewPointLog log;
        log.answer = row.answer;
        // A fresh run for each row, since a stop leaves its code in returnCode.
        Hs71Run run;
        ZLV_context *ctx = run.ctx;
        // Registered after the preparation, so the single call counted below comes from
        // barrierNewPoint.
        ASSERT_EQ(ZV_set_newpt_callback(ctx, newPoint, &log), 0);
        ctx->newpoint = row.newpoint;
        ctx->numIters = 1;
        const int result = run.inst.guarded([&] { return barrierNewPoint(ctx); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(ctx->returnCode, row.returnCode);
        // Must stop here on failure: without a call log.x is empty and the loop would index past
        // its end.
        ASSERT_EQ(log.calls, 1);
        for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(log.x[static_cast<size_t>(j)], ctx->app_x[j]);
    }
}

TEST(BarrierValues, FinishReturnsTheRunsPointAndMultipliers)
{
    Hs71Run run;
    ZLV_context *ctx = run.ctx;
    for (int32_t i = 0; i < ctx->pre_n + ctx->pre_m; ++i) ctx->pre_lambdaIterate[i] = 0.25 * (i + 1);
    // The values 1.5 to 4.5 lie inside the bounds 1 and 5 and differ from each other, so a
    // mixed-up order would show.
    for (int32_t j = 0; j < ctx->pre_n; ++j) ctx->barPrimalWork[j] = 1.5 + j;
    run.inst.guarded([&] {
        barrierFinish(ctx);
        return 0;
    });
    EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
    for (int32_t i = 0; i < ctx->pre_n + ctx->pre_m; ++i) EXPECT_DOUBLE_EQ(ctx->pre_lambda[i], 0.25 * (i + 1));
    for (int32_t j = 0; j < ctx->pre_n; ++j) EXPECT_DOUBLE_EQ(ctx->pre_x[j], 1.5 + j);
}

} // namespace
