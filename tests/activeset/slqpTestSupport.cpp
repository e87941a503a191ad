/* slqpTestSupport.cpp -- the test problems and their instances. */
#include "slqpTestSupport.h"

#include <cmath>

#include "activeset/slqpInit.h"
#include "activeset/slqpLp.h"
#include "context/zlvRecovery.h"
#include "driver/zlvSolveServices.h"
#include "presolve/presolveDriver.h"
#include "state/slqpState.h"

namespace slqptest {

using zvproblems::kInf;
using zvproblems::Problem;

// Supplies the test problems and turns one into a live solver context for the active-set
// functions. A problem lists its sparse Jacobian and upper-triangle Hessian as index pairs, and
// its routines fill the values in that same order. An Instance is constructed, prepare() runs the
// driver up to the method, init() sets up the active-set state, and LP calls follow under the
// guard. The free functions then rebuild gradient, multipliers and Hessian products from the
// problem's own routines, reading the row maps in the context, so they need a prepared and
// initialised instance.
Problem mixedRows()
{
    Problem p;
    p.name = "mixed-rows";
    p.n = 4;
    p.m = 4;
    p.xLo = {-kInf, -3.0, 0.0, -kInf};
    p.xUp = {kInf, 3.0, kInf, 4.0};
    p.cLo = {3.0, -1.0, -kInf, -2.0};
    p.cUp = {3.0, kInf, 10.0, 5.0};
    p.x0 = {0.5, 1.2, 0.7, 1.5};
    p.jacCons = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3};
    // Entry e of jacCons and jacVars names the place of J[e] in the routine below: e = 7 is row 2,
    // variable 0, the derivative 0.2 exp(0.2 x0). Reordering one without the other breaks the
    // problem silently.
    p.jacVars = {0, 1, 2, 3, 0, 1, 2, 0, 3, 1, 2, 3};
    p.hessVars1 = {0, 0, 1, 1, 2, 3};
    p.hessVars2 = {0, 2, 1, 2, 3, 3};
    p.f = [](const double *x) {
        return (x[0] - 1.0) * (x[0] - 1.0) + 0.25 * std::pow(x[1], 4) + x[0] * x[2] + std::sin(x[3]);
    };
    p.c = [](const double *x, double *c) {
        c[0] = x[0] * x[0] + x[1] + x[2] * x[3];
        c[1] = x[0] + x[1] + x[2];
        c[2] = std::exp(0.2 * x[0]) + x[3] * x[3];
        c[3] = x[1] * x[2] + x[3];
    };
    p.grad = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0) + x[2];
        g[1] = std::pow(x[1], 3);
        g[2] = x[0];
        g[3] = std::cos(x[3]);
    };
    p.jac = [](const double *x, double *J) {
        J[0] = 2.0 * x[0];
        J[1] = 1.0;
        J[2] = x[3];
        J[3] = x[2];
        J[4] = J[5] = J[6] = 1.0;
        J[7] = 0.2 * std::exp(0.2 * x[0]);
        J[8] = 2.0 * x[3];
        J[9] = x[2];
        J[10] = x[1];
        J[11] = 1.0;
    };
    // Fills s times the Hessian of f plus the sum of l[i] times the Hessian of c[i], upper
    // triangle only. For example x2 x3 in row 0 gives the pair (2, 3) the value l[0].
    p.hess = [](const double *x, double s, const double *l, double *H) {
        H[0] = 2.0 * s + 2.0 * l[0] + 0.04 * std::exp(0.2 * x[0]) * l[2];
        H[1] = s;
        H[2] = 3.0 * s * x[1] * x[1];
        H[3] = l[3];
        H[4] = l[0];
        H[5] = -s * std::sin(x[3]) + 2.0 * l[2];
    };
    return p;
}

// The problem itself holds just the bounds and the inequality. The pairing of x0 with x1 is not
// part of it and has to be passed to the Instance as cc1 = {0}, cc2 = {1}.
Problem complementarityPair()
{
    Problem p;
    p.name = "pair";
    p.n = 3;
    p.m = 1;
    p.xLo = {0.0, 0.0, -2.0};
    p.xUp = {kInf, kInf, 2.0};
    p.cLo = {0.5};
    p.cUp = {kInf};
    p.x0 = {0.8, 0.6, 0.3};
    p.jacCons = {0, 0, 0};
    p.jacVars = {0, 1, 2};
    p.hessVars1 = {0, 0, 1, 2};
    p.hessVars2 = {0, 2, 1, 2};
    p.f = [](const double *x) {
        return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 0.5) * (x[1] - 0.5) + x[2] * x[2] + x[0] * x[2];
    };
    p.c = [](const double *x, double *c) { c[0] = x[0] + x[1] + x[2] * x[2]; };
    p.grad = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0) + x[2];
        g[1] = 2.0 * (x[1] - 0.5);
        g[2] = 2.0 * x[2] + x[0];
    };
    p.jac = [](const double *x, double *J) {
        J[0] = 1.0;
        J[1] = 1.0;
        J[2] = 2.0 * x[2];
    };
    p.hess = [](const double *, double s, const double *l, double *H) {
        H[0] = 2.0 * s;
        H[1] = s;
        H[2] = 2.0 * s;
        H[3] = 2.0 * s + 2.0 * l[0];
    };
    return p;
}

Problem collectionProblem(const std::string &name)
{
    Problem p;
    // An unknown name is a non-fatal failure: the test goes on with whatever p then holds, so look
    // at this message first.
    EXPECT_TRUE(zvproblems::findProblem(name, &p)) << name;
    return p;
}

Instance::Instance(Problem p, std::vector<int> cc1, std::vector<int> cc2) : problem(std::move(p))
{
    EXPECT_EQ(ZV_new(&ctx), 0);
    ctx->putsCallback = &CapturedOutput::callback;
    ctx->putsUserData = &out;
    EXPECT_EQ(zvproblems::buildZv(ctx, problem), 0);
    if (!cc1.empty()) {
        // Every pair is declared as variable against variable. cc2 must be at least as long as
        // cc1, since the count is taken from cc1 alone.
        std::vector<int> types(cc1.size(), ZV_CCTYPE_VAR);
        EXPECT_EQ(ZV_set_compcons(ctx, static_cast<int>(cc1.size()), types.data(), cc1.data(), cc2.data()), 0);
    }
    intOption("algorithm", 3);
}

// The member named problem stays default-constructed here, so the difference helpers need their
// Problem from elsewhere.
Instance::Instance(const std::function<void(ZLV_context *)> &build)
{
    EXPECT_EQ(ZV_new(&ctx), 0);
    ctx->putsCallback = &CapturedOutput::callback;
    ctx->putsUserData = &out;
    build(ctx);
    intOption("algorithm", 3);
}

Instance::~Instance()
{
    if (ctx == nullptr) return;
    ctx->solving = 0;
    ZV_free(&ctx);
}

void Instance::intOption(const char *name, int value)
{
    EXPECT_EQ(ZV_set_int_param_by_name(ctx, name, value), 0) << name;
}

void Instance::doubleOption(const char *name, double value)
{
    EXPECT_EQ(ZV_set_double_param_by_name(ctx, name, value), 0) << name;
}

void Instance::textOption(const char *name, const char *value)
{
    EXPECT_EQ(ZV_set_char_param_by_name(ctx, name, value), 0) << name;
}

int Instance::prepare()
{
    /* A time limit already met stops the method at its start point, after
     * its first termination test: the instance stays as the driver hands it
     * to the method. */
    const double cpuLimit = ctx->maxtimecpu;
    // Positive, yet below any nonzero CPU time that can be measured. The caller's limit is put
    // back right after the solve, so that later calls do not stop on it.
    ctx->maxtimecpu = 1e-300;
    const int rc = ZV_solve(ctx);
    ctx->maxtimecpu = cpuLimit;
    // The finished solve has left its own state and return code behind; both are reset to those of
    // a run in progress before the transforms are applied again. The guard's result is dropped: rc
    // speaks for ZV_solve alone.
    guarded([&] {
        ctx->solveState = ZLV_STATE_RUNNING;
        ctx->returnCode = 0;
        applyPresolve(ctx, ctx->presolveRecord);
        return 0;
    });
    return rc;
}

int Instance::init()
{
    return guarded([&] { return slqpInitialize(ctx); });
}

int Instance::guarded(const std::function<int()> &body)
{
    return zlvGuard(ctx, [&] { return body(); });
}

int Instance::buildAndSolveLp()
{
    // Build and solve share one guard because the solve works on what the build leaves in the
    // context.
    return guarded([&] {
        slqpBuildLp(ctx, ctx->slqp.slqpLpPenaltyMode);
        return slqpSolveLp(ctx);
    });
}

std::vector<double> lagrangianGradientOfRows(const Problem &p, const ZLV_context *ctx, const std::vector<double> &at,
                                             const std::vector<double> &rowLambda)
{
    const ZLV_slqp_state &s = ctx->slqp;
    /* grad f - sum lambda_r grad r in user numbering; the internal problem
     * of these tests is the user problem (no presolve, no scaling), with
     * split range rows appended. */
    std::vector<double> g(static_cast<size_t>(p.n)), J(p.jacCons.size());
    p.grad(at.data(), g.data());
    if (!J.empty()) p.jac(at.data(), J.data());
    for (int32_t r = 0; r < s.slqpNumRows; ++r) {
        const double l = rowLambda[static_cast<size_t>(r)];
        const int32_t k = s.slqpRowCon[r];
        if (k < 0) {
            // Complementarity rows carry a negative constraint number and are the last numCompCons
            // rows: with 5 rows and 1 pair, row 4 is pair 0.
            const int32_t pair = r - (s.slqpNumRows - ctx->numCompCons);
            const int32_t a = ctx->ccIndexList1[pair], b = ctx->ccIndexList2[pair];
            // The row stands for -xa xb, so subtracting its gradient adds. With l = 2, xa = 0.8
            // and xb = 0.6, g[a] grows by 1.2 and g[b] by 1.6.
            g[static_cast<size_t>(a)] += l * at[static_cast<size_t>(b)];
            g[static_cast<size_t>(b)] += l * at[static_cast<size_t>(a)];
            continue;
        }
        const int32_t user = k < ctx->pre_splitConStart ? k : ctx->pre_splitPartner[k];
        const int32_t type = ctx->conType[k];
        // slqpConRow is one-based and names the first row of a range, its lower side; another row
        // with the same k is the upper side.
        const bool secondOfRange = type == 3 && s.slqpConRow[k] - 1 != r;
        // Upper sides are held as bound minus c, which flips the gradient: l = 0.5 and J = 2 add 1
        // to g instead of taking 1 away.
        const double sign = (type == 2 || secondOfRange) ? -1.0 : 1.0;
        for (size_t e = 0; e < J.size(); ++e)
            if (p.jacCons[e] == user) g[static_cast<size_t>(p.jacVars[e])] -= l * sign * J[e];
    }
    return g;
}

std::vector<double> internalMultipliers(const ZLV_context *ctx, const std::vector<double> &rowLambda)
{
    const ZLV_slqp_state &s = ctx->slqp;
    // Zero-filled for constraints and bounds together; the rows write to the constraint part, and
    // complementarity rows have no entry here.
    std::vector<double> lambda(static_cast<size_t>(ctx->pre_m + ctx->pre_n), 0.0);
    for (int32_t r = 0; r < s.slqpNumRows; ++r) {
        const int32_t k = s.slqpRowCon[r];
        if (k < 0) continue;
        const int32_t type = ctx->conType[k];
        const bool upper = type == 2 || (type == 3 && s.slqpConRow[k] - 1 != r);
        // Accumulates because both rows of a range share k: 0.3 on the lower side and 0.1 on the
        // upper give -0.2.
        lambda[static_cast<size_t>(k)] += upper ? rowLambda[static_cast<size_t>(r)] : -rowLambda[static_cast<size_t>(r)];
    }
    return lambda;
}

std::vector<double> lagrangianHessVecByDifferences(const Problem &p, const ZLV_context *ctx,
                                                   const std::vector<double> &x, const std::vector<double> &rowLambda,
                                                   const std::vector<double> &v)
{
    auto gradient = [&](const std::vector<double> &at) { return lagrangianGradientOfRows(p, ctx, at, rowLambda); };
    // Central differences leave a truncation error of order h squared and a rounding error of
    // order 1e-16 / h, so compare with a tolerance well above 1e-10. The multipliers stay fixed
    // while x moves, and v is not normalised.
    const double h = 1e-5;
    std::vector<double> plus(x), minus(x);
    for (size_t j = 0; j < x.size(); ++j) {
        plus[j] += h * v[j];
        minus[j] -= h * v[j];
    }
    const std::vector<double> gp = gradient(plus), gm = gradient(minus);
    std::vector<double> Hv(x.size());
    for (size_t j = 0; j < x.size(); ++j) Hv[j] = (gp[j] - gm[j]) / (2.0 * h);
    return Hv;
}

} // namespace slqptest
