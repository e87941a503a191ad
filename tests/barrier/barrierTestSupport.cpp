/* barrierTestSupport.cpp -- the test problems and their instances. */
#include "barrierTestSupport.h"

#include <algorithm>

#include "context/zlvMemory.h"
#include "driver/zlvSolveServices.h"

namespace bartest {

namespace {

// The one callback behind every nonlinear and least-squares instance: the request type selects
// which function of the Problem runs. The user pointer is the Problem itself, so a test may change
// its fields between evaluations. Returns 0 on success and -1 for a request type it does not
// handle.
int evaluate(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    Problem &p = *static_cast<Problem *>(user);
    const double *x = in->x;
    switch (in->type) {
    case ZV_EVALFC:
        // NaN in objectiveValueOverride means no override; a finite or infinite value replaces the
        // objective while the constraints keep their true values.
        if (out->obj != nullptr) *out->obj = std::isnan(p.objectiveValueOverride) ? p.f(x) : p.objectiveValueOverride;
        if (out->c != nullptr && p.m > 0) p.c(x, out->c);
        return 0;
    case ZV_EVALGA: {
        p.gradientCalls++;
        if (out->objGrad != nullptr) p.grad(x, out->objGrad);
        if (out->jac != nullptr && !p.jacCons.empty()) p.jac(x, out->jac);
        // Written after the true derivatives so that the NaN is not overwritten. The index is a
        // position in the output array, for the Jacobian a position in the jacCons/jacVars
        // pattern; a negative index injects nothing.
        if (p.nanGradient >= 0 && out->objGrad != nullptr) out->objGrad[p.nanGradient] = NAN;
        if (p.nanJacobian >= 0 && out->jac != nullptr) out->jac[p.nanJacobian] = NAN;
        return 0;
    }
    case ZV_EVALH:
    case ZV_EVALH_NO_F:
        // The variant without the objective passes a weight of 0 and does not read sigma, which
        // leaves only the constraint terms.
        p.hess(x, in->type == ZV_EVALH ? *in->sigma : 0.0, in->lambda, out->hess);
        return 0;
    case ZV_EVALHV:
    case ZV_EVALHV_NO_F: {
        // The product is formed from the same triangle that ZV_EVALH returns, so both Hessian
        // forms agree.
        std::vector<double> H(p.hess1.size());
        p.hess(x, in->type == ZV_EVALHV ? *in->sigma : 0.0, in->lambda, H.data());
        // Cleared first because the loop below accumulates into it.
        for (int i = 0; i < p.n; ++i) out->hessVec[i] = 0.0;
        for (size_t k = 0; k < H.size(); ++k) {
            const int i = p.hess1[k], j = p.hess2[k];
            out->hessVec[i] += H[k] * in->vec[j];
            // An off-diagonal entry is stored once but stands for two. With H(0,1) = 2 and vec =
            // (1, 3) it adds 6 to component 0 and 2 to component 1; a diagonal entry must be added
            // only once.
            if (i != j) out->hessVec[j] += H[k] * in->vec[i];
        }
        return 0;
    }
    case ZV_EVALRSD:
        p.rsd(x, out->rsd);
        return 0;
    case ZV_EVALRSDJAC:
        p.rsdJac(x, out->rsdJac);
        return 0;
    default:
        return -1;
    }
}

std::vector<int> iota(int n)
{
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
    return v;
}

} // namespace

// One inequality, the product of the variables at least 25, and one equality, the sum of squares
// equal to 40. The start point meets the first exactly (1*5*5*1 = 25) but gives 52 in the second,
// so runs begin infeasible.
Problem hs71()
{
    Problem p;
    p.name = "hs71";
    p.n = 4;
    p.m = 2;
    p.xLo = {1, 1, 1, 1};
    p.xUp = {5, 5, 5, 5};
    p.cLo = {25, 40};
    p.cUp = {kInf, 40};
    p.x0 = {1, 5, 5, 1};
    p.jacCons = {0, 0, 0, 0, 1, 1, 1, 1};
    p.jacVars = {0, 1, 2, 3, 0, 1, 2, 3};
    // Upper triangle by rows; entry k of the hess output belongs to the pair (hess1[k], hess2[k]),
    // so the pattern and the lambda must be changed together.
    p.hess1 = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
    p.hess2 = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
    p.f = [](const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; };
    p.c = [](const double *x, double *c) {
        c[0] = x[0] * x[1] * x[2] * x[3];
        c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
    };
    p.grad = [](const double *x, double *g) {
        g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
        g[1] = x[0] * x[3];
        g[2] = x[0] * x[3] + 1.0;
        g[3] = x[0] * (x[0] + x[1] + x[2]);
    };
    p.jac = [](const double *x, double *J) {
        J[0] = x[1] * x[2] * x[3];
        J[1] = x[0] * x[2] * x[3];
        J[2] = x[0] * x[1] * x[3];
        J[3] = x[0] * x[1] * x[2];
        for (int j = 0; j < 4; ++j) J[4 + j] = 2.0 * x[j];
    };
    p.hess = [](const double *x, double s, const double *l, double *H) {
        H[0] = s * 2.0 * x[3] + 2.0 * l[1];
        H[1] = s * x[3] + l[0] * x[2] * x[3];
        H[2] = s * x[3] + l[0] * x[1] * x[3];
        H[3] = s * (2.0 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2];
        H[4] = 2.0 * l[1];
        H[5] = l[0] * x[0] * x[3];
        H[6] = s * x[0] + l[0] * x[0] * x[2];
        H[7] = 2.0 * l[1];
        H[8] = s * x[0] + l[0] * x[0] * x[1];
        H[9] = 2.0 * l[1];
    };
    return p;
}

// The variables are in turn free, bounded above, bounded on both sides and fixed (both bounds
// 0.5); the rows are a range, an upper limit and an equality. At the start point the equality row
// is 0.3 + 2.4 - 0.25 = 2.45 instead of 1, while the other two rows hold.
Problem rangesAndSides()
{
    Problem p;
    p.name = "ranges";
    p.n = 4;
    p.m = 3;
    p.xLo = {-kInf, -kInf, -1.0, 0.5};
    p.xUp = {kInf, 2.0, 3.0, 0.5};
    p.cLo = {-1.0, -kInf, 1.0};
    p.cUp = {4.0, 5.0, 1.0};
    p.x0 = {0.3, 1.2, 0.5, 0.5};
    p.conNames = {"range", "upper", "equal"};
    // Row 1 does not depend on x[1], so its pattern has three entries and row 2 starts at J[7].
    p.jacCons = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
    p.jacVars = {0, 1, 2, 3, 0, 2, 3, 0, 1, 2, 3};
    // The pair (0, 1) is absent because no function couples x[0] and x[1].
    p.hess1 = {0, 0, 0, 1, 1, 1, 2, 2, 3};
    p.hess2 = {0, 2, 3, 1, 2, 3, 2, 3, 3};
    p.f = [](const double *x) {
        return (x[0] - 1.0) * (x[0] - 1.0) + 0.25 * std::pow(x[1], 4) + x[0] * x[2] + x[3] * std::cos(x[1]);
    };
    p.c = [](const double *x, double *c) {
        c[0] = x[0] * x[0] + x[1] * x[2] + x[0] * std::sin(x[3]);
        c[1] = std::exp(0.3 * x[0]) + x[2] * x[2] - x[3];
        c[2] = x[0] + 2.0 * x[1] - x[2] * x[3];
    };
    p.grad = [](const double *x, double *g) {
        g[0] = 2.0 * (x[0] - 1.0) + x[2];
        g[1] = std::pow(x[1], 3) - x[3] * std::sin(x[1]);
        g[2] = x[0];
        g[3] = std::cos(x[1]);
    };
    p.jac = [](const double *x, double *J) {
        J[0] = 2.0 * x[0] + std::sin(x[3]);
        J[1] = x[2];
        J[2] = x[1];
        J[3] = x[0] * std::cos(x[3]);
        J[4] = 0.3 * std::exp(0.3 * x[0]);
        J[5] = 2.0 * x[2];
        J[6] = -1.0;
        J[7] = 1.0;
        J[8] = 2.0;
        J[9] = -x[3];
        J[10] = -x[2];
    };
    p.hess = [](const double *x, double s, const double *l, double *H) {
        // The factor 0.09 is 0.3 squared, from differentiating exp(0.3 x[0]) twice.
        H[0] = 2.0 * s + 2.0 * l[0] + 0.09 * std::exp(0.3 * x[0]) * l[1];
        H[1] = s;
        H[2] = l[0] * std::cos(x[3]);
        H[3] = s * (3.0 * x[1] * x[1] - x[3] * std::cos(x[1]));
        H[4] = l[0];
        H[5] = -s * std::sin(x[1]);
        H[6] = 2.0 * l[1];
        H[7] = -l[2];
        H[8] = -l[0] * x[0] * std::sin(x[3]);
    };
    return p;
}

// Variables 0 and 1 form a complementarity pair: both are nonnegative and at least one must be
// zero. The start point (0.8, 0.6) violates this although it satisfies the row, 0.8 + 0.6 + 0.09 =
// 1.49 against a lower limit of 0.5.
Problem complementarityPair()
{
    Problem p;
    p.name = "mpec";
    p.n = 3;
    p.m = 1;
    p.xLo = {0.0, 0.0, -2.0};
    p.xUp = {kInf, kInf, 2.0};
    p.cLo = {0.5};
    p.cUp = {kInf};
    p.x0 = {0.8, 0.6, 0.3};
    p.cc1 = {0};
    p.cc2 = {1};
    p.jacCons = {0, 0, 0};
    p.jacVars = {0, 1, 2};
    p.hess1 = {0, 0, 1, 2};
    p.hess2 = {0, 2, 1, 2};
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

// Minimises x[0] + x[1] under x[0] + 2 x[1] >= 1 with nonnegative variables; the optimum is 0.5 at
// (0, 0.5).
Problem smallLp()
{
    Problem p;
    p.name = "lp";
    p.n = 2;
    p.m = 1;
    // Makes the Instance constructor pass the coefficients to the solver instead of registering
    // callbacks, so f and c are not called during a solve. This needs constant derivatives and
    // functions without a constant term, since only grad and jac are read.
    p.linearStructure = true;
    p.xLo = {0.0, 0.0};
    p.xUp = {kInf, kInf};
    p.cLo = {1.0};
    p.cUp = {kInf};
    p.x0 = {1.0, 1.0};
    p.jacCons = {0, 0};
    p.jacVars = {0, 1};
    p.f = [](const double *x) { return x[0] + x[1]; };
    p.c = [](const double *x, double *c) { c[0] = x[0] + 2.0 * x[1]; };
    p.grad = [](const double *, double *g) { g[0] = g[1] = 1.0; };
    p.jac = [](const double *, double *J) {
        J[0] = 1.0;
        J[1] = 2.0;
    };
    p.hess = [](const double *, double, const double *, double *) {};
    return p;
}

// The rows contradict each other: on the unit disk x[0] + x[1] is at most sqrt(2), about 1.41,
// while the second row asks for at least 3. No point is feasible, so a solve has to end with an
// infeasibility code.
Problem diskAndLine()
{
    Problem p;
    p.name = "infeasible";
    p.n = 2;
    p.m = 2;
    p.xLo = {-kInf, -kInf};
    p.xUp = {kInf, kInf};
    p.cLo = {-kInf, 3};
    p.cUp = {1, kInf};
    p.x0 = {0.5, 0.5};
    p.jacCons = {0, 0, 1, 1};
    p.jacVars = {0, 1, 0, 1};
    p.hess1 = {0, 1};
    p.hess2 = {0, 1};
    p.f = [](const double *x) { return x[0] + x[1]; };
    p.c = [](const double *x, double *c) {
        c[0] = x[0] * x[0] + x[1] * x[1];
        c[1] = x[0] + x[1];
    };
    p.grad = [](const double *, double *g) { g[0] = g[1] = 1.0; };
    p.jac = [](const double *x, double *J) {
        J[0] = 2.0 * x[0];
        J[1] = 2.0 * x[1];
        J[2] = J[3] = 1.0;
    };
    // Only the disk row is curved; the objective and the line contribute nothing.
    p.hess = [](const double *, double, const double *l, double *H) { H[0] = H[1] = 2.0 * l[0]; };
    return p;
}

// A least-squares problem with three residuals in two variables and no general constraints. A
// positive numRsds sends the constructor down its residual path, so f, grad and hess stay unset.
// At the start point (1, 2) the residuals are 4, 3 and 1.8.
Problem linearResiduals()
{
    Problem p;
    p.name = "lsq";
    p.n = 2;
    p.xLo = {0.0, 0.0};
    p.xUp = {4.0, 4.0};
    p.x0 = {1.0, 2.0};
    p.numRsds = 3;
    // Each row lists both variables, so the residual Jacobian is dense and stored by rows.
    p.rsdRows = {0, 0, 1, 1, 2, 2};
    p.rsdVars = {0, 1, 0, 1, 0, 1};
    p.rsd = [](const double *x, double *r) {
        r[0] = x[0] + 2.0 * x[1] - 1.0;
        r[1] = 3.0 * x[0] - x[1] + 2.0;
        r[2] = x[1] - 0.5 * x[0] + 0.3;
    };
    p.rsdJac = [](const double *, double *J) {
        J[0] = 1.0;
        J[1] = 2.0;
        J[2] = 3.0;
        J[3] = -1.0;
        J[4] = -0.5;
        J[5] = 1.0;
    };
    return p;
}

// A separable problem of any size whose minimiser, 1 in every component, lies strictly inside the
// box [0, 3]. The start at 2 gives the objective value n.
Problem boxedSquares(int n)
{
    Problem p;
    p.name = "squares";
    p.n = n;
    p.m = 0;
    p.xLo.assign(static_cast<size_t>(n), 0.0);
    p.xUp.assign(static_cast<size_t>(n), 3.0);
    p.x0.assign(static_cast<size_t>(n), 2.0);
    p.hess1 = iota(n);
    p.hess2 = iota(n);
    // n is captured by value because the lambdas outlive this call inside the returned Problem.
    p.f = [n](const double *x) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += (x[i] - 1.0) * (x[i] - 1.0);
        return s;
    };
    p.c = [](const double *, double *) {};
    p.grad = [n](const double *x, double *g) {
        for (int i = 0; i < n; ++i) g[i] = 2.0 * (x[i] - 1.0);
    };
    p.jac = [](const double *, double *) {};
    p.hess = [n](const double *, double s, const double *, double *H) {
        for (int i = 0; i < n; ++i) H[i] = 2.0 * s;
    };
    return p;
}

// Builds the solver instance from the Problem: variables and constraints first, since the later
// calls refer to their indices, then exactly one source of values, namely residual callbacks,
// linear coefficients or general callbacks. Failures are recorded with EXPECT, so construction
// goes on after one.
Instance::Instance(Problem p) : problem(std::move(p))
{
    EXPECT_EQ(ZV_new(&ctx), 0);
    ctx->putsCallback = &CapturedOutput::callback;
    ctx->putsUserData = &out;
    const Problem &q = problem;
    // cons keeps at least one entry even without constraints; it is passed on only when there are
    // some.
    std::vector<int> vars(static_cast<size_t>(q.n)), cons(static_cast<size_t>(std::max(q.m, 1)));
    EXPECT_EQ(ZV_add_vars(ctx, q.n, vars.data()), 0);
    EXPECT_EQ(ZV_set_var_lobnds_all(ctx, q.xLo.data()), 0);
    EXPECT_EQ(ZV_set_var_upbnds_all(ctx, q.xUp.data()), 0);
    EXPECT_EQ(ZV_set_var_primal_init_values_all(ctx, q.x0.data()), 0);
    if (q.m > 0) {
        EXPECT_EQ(ZV_add_cons(ctx, q.m, cons.data()), 0);
        EXPECT_EQ(ZV_set_con_lobnds_all(ctx, q.cLo.data()), 0);
        EXPECT_EQ(ZV_set_con_upbnds_all(ctx, q.cUp.data()), 0);
        for (int i = 0; i < static_cast<int>(q.conNames.size()); ++i)
            EXPECT_EQ(ZV_set_con_name(ctx, i, q.conNames[static_cast<size_t>(i)].c_str()), 0);
    }
    if (q.goal == 1) {
        EXPECT_EQ(ZV_set_obj_goal(ctx, 1), 0);
    }
    if (!q.cc1.empty()) {
        std::vector<int> types(q.cc1.size(), ZV_CCTYPE_VAR);
        EXPECT_EQ(ZV_set_compcons(ctx, static_cast<int>(q.cc1.size()), types.data(), q.cc1.data(), q.cc2.data()), 0);
    }
    const std::vector<int> all = iota(q.n);
    if (q.numRsds > 0) {
        std::vector<int> rsds(static_cast<size_t>(q.numRsds));
        EXPECT_EQ(ZV_add_rsds(ctx, q.numRsds, rsds.data()), 0);
        ZV_callback_record *cb = nullptr;
        EXPECT_EQ(ZV_add_lsq_eval_callback_all(ctx, evaluate, &cb), 0);
        EXPECT_EQ(ZV_set_cb_rsd_jac(ctx, cb, static_cast<int64_t>(q.rsdRows.size()), q.rsdRows.data(),
                                    q.rsdVars.data(), evaluate),
                  0);
        // The callbacks receive the address of the member, not of the constructor argument, which
        // is gone after construction. The Instance must therefore stay at its address while ctx is
        // in use, and changes made to problem later reach the next evaluation.
        EXPECT_EQ(ZV_set_cb_user_params(ctx, cb, &problem), 0);
        return;
    }
    if (q.linearStructure) {
        std::vector<double> g(static_cast<size_t>(q.n)), J(q.jacCons.size());
        // Any point would do here, because the derivatives of a linear problem are constant. For
        // smallLp this gives the objective coefficients (1, 1) and the row (1, 2).
        q.grad(q.x0.data(), g.data());
        q.jac(q.x0.data(), J.data());
        EXPECT_EQ(ZV_add_obj_linear_struct(ctx, q.n, all.data(), g.data()), 0);
        EXPECT_EQ(ZV_add_con_linear_struct(ctx, static_cast<int64_t>(J.size()), q.jacCons.data(), q.jacVars.data(),
                                           J.data()),
                  0);
        return;
    }
    ZV_callback_record *cb = nullptr;
    EXPECT_EQ(ZV_add_eval_callback_all(ctx, evaluate, &cb), 0);
    // Every variable is listed in the objective gradient, even where the derivative is zero; a
    // problem without constraints passes null patterns and a count of 0.
    EXPECT_EQ(ZV_set_cb_grad(ctx, cb, q.n, all.data(), static_cast<int64_t>(q.jacCons.size()),
                             q.jacCons.empty() ? nullptr : q.jacCons.data(),
                             q.jacVars.empty() ? nullptr : q.jacVars.data(), evaluate),
              0);
    EXPECT_EQ(ZV_set_cb_hess(ctx, cb, static_cast<int64_t>(q.hess1.size()), q.hess1.data(), q.hess2.data(), evaluate),
              0);
    EXPECT_EQ(ZV_set_cb_user_params(ctx, cb, &problem), 0);
}

// The body runs before the members are destroyed, so ctx is freed while problem and out, to which
// it holds pointers, still exist.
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

// To be called once the options are set and before init, which works on the internal problem built
// here. The returned code is that of the shortened solve.
int Instance::prepare()
{
    /* A processor-time limit that has passed before the first termination
     * test ends the barrier run right after its start: the internal problem
     * is built and the start point evaluated, and no step is taken. (The
     * wall-clock limit would stop the evaluations before they start.) The
     * run's arrays are released so that the test starts from a fresh
     * initialisation. */
    const double timeLimit = ctx->maxtimecpu;
    ctx->maxtimecpu = 1e-300;
    const int rc = ZV_solve(ctx);
    // Restored at once so that later termination tests work with the limit the instance had.
    ctx->maxtimecpu = timeLimit;
    guarded([&] {
        releaseBarrierWorkspace(ctx);
        ctx->solveState = ZLV_STATE_RUNNING;
        // Clears the code left by the shortened solve; tests that read returnCode after a
        // termination test would otherwise see the old time limit.
        ctx->returnCode = 0;
        applyPresolve(ctx, ctx->presolveRecord);
        return 0;
    });
    return rc;
}

// May be repeated on one instance as long as the workspace of the previous run is released in
// between, as the switch tests do.
int Instance::init()
{
    return guarded([&] { return barrierInitialize(ctx); });
}

// Calls into solver internals from a test go through here, and the result of body comes back as an
// int. An ASSERT cannot be used inside body, since it returns no value; return a code and check it
// outside.
int Instance::guarded(const std::function<int()> &body)
{
    return zlvGuard(ctx, [&] { return body(); });
}

// Expands the solver's triplets into a row-major matrix of barNumRows by barNumPrimal: with 4
// columns, row 1 and column 2 land at index 6. Entries sharing a position are summed, and jac must
// hold barNnzBudget values.
std::vector<double> denseJacobian(const ZLV_context *ctx, const double *jac)
{
    const ZLV_barrier_state &b = ctx->bar;
    const size_t P = static_cast<size_t>(ctx->barNumPrimal);
    std::vector<double> J(static_cast<size_t>(b.barNumRows) * P, 0.0);
    for (int64_t k = 0; k < b.barNnzBudget; ++k)
        J[static_cast<size_t>(b.barJacRow[k]) * P + static_cast<size_t>(b.barJacCol[k])] += jac[k];
    return J;
}

// A reproducible perturbation of the current iterate: the same seed and iterate give the same
// point. The slacks are moved independently of the variables, so the rows are in general not
// satisfied there; ctx itself is left unchanged.
std::vector<double> nearbyPoint(const ZLV_context *ctx, unsigned seed)
{
    const ZLV_barrier_state &b = ctx->bar;
    std::vector<double> x(ctx->barPrimalWork, ctx->barPrimalWork + ctx->barNumPrimal);
    // Unsigned arithmetic wraps around by definition, so the sequence is the same on platforms
    // with a 32-bit unsigned.
    unsigned state = seed * 2654435761u + 1u;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // Drops the lowest bits, which repeat with short periods in such a generator.
        return static_cast<double>((state >> 8) & 0xffff) / 65535.0 * 2.0 - 1.0; /* [-1, 1] */
    };
    for (int32_t j = 0; j < b.barNumVars; ++j) {
        double v = x[static_cast<size_t>(j)] + 0.05 * next();
        const double lo = b.barVarLo[j], up = b.barVarUp[j];
        // An interval this narrow, a fixed variable's included, is not clamped, and the shifted
        // value stands.
        if (up - lo > 1e-3) {
            // The margin is 1e-4 of the width, with the width capped at 1: bounds 1 and 5 keep v
            // within [1.0001, 4.9999], and a width of 0.5 gives a margin of 5e-5. An infinite
            // opposite bound also gives 1e-4.
            if (lo > -ctx->bndrange) v = std::max(v, lo + 1e-4 * (up - lo < 1.0 ? up - lo : 1.0));
            if (up < ctx->bndrange) v = std::min(v, up - 1e-4 * (up - lo < 1.0 ? up - lo : 1.0));
        }
        x[static_cast<size_t>(j)] = v;
    }
    // Slacks must stay positive, so they are scaled by a factor between 0.7 and 1.3 rather than
    // shifted, and held at 1e-3 or more. A slack of 2 ends between 1.4 and 2.6; a slack of 0
    // becomes 1e-3.
    for (int32_t i = b.barNumVars; i < ctx->barNumPrimal; ++i)
        x[static_cast<size_t>(i)] = std::max(1e-3, x[static_cast<size_t>(i)] * (1.0 + 0.3 * next()));
    return x;
}

} // namespace bartest
