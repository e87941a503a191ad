/* problemBuild.cpp -- a Problem as a modelling-API instance: the variables,
 * bounds, start point and constraints through the ZV_ setters, and one
 * evaluation record over the objective and every constraint. */
#include <functional>
#include <numeric>

#include "problemSet.h"

namespace zvproblems {
namespace {

// Links a Problem to the solver in two phases. buildZv runs a fixed sequence of API calls that
// load the data, register three callbacks with the sparsity patterns, and attach the Problem as
// user data. During a solve the callbacks get that pointer back through problemOf and let the
// Problem's own routines write into the solver's arrays. Values carry no indices, so their order
// must match the registered patterns entry for entry.
const Problem &problemOf(void *user) { return *static_cast<const Problem *>(user); }

/* Values; with the first derivatives too when the solve asks for both. */
int evalFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    const Problem &p = problemOf(user);
    *out->obj = p.f(in->x);
    // With m = 0 a Problem may leave c unset, and calling an empty std::function throws.
    if (p.m > 0) p.c(in->x, out->c);
    if (in->type == ZV_EVALFCGA) {
        if (out->objGrad != nullptr) p.grad(in->x, out->objGrad);
        if (out->jac != nullptr && p.nnzJ() > 0) p.jac(in->x, out->jac);
    }
    return 0;
}

int evalGrad(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    const Problem &p = problemOf(user);
    p.grad(in->x, out->objGrad);
    if (p.nnzJ() > 0) p.jac(in->x, out->jac);
    return 0;
}

/* The Hessian entries, or their product with a vector (the entries are
 * formed and multiplied: the problems are small or banded). */
int evalHess(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *user)
{
    const Problem &p = problemOf(user);
    const double sigma = in->sigma != nullptr ? *in->sigma : 1.0;
    // The extra element keeps data() pointing at real storage when m is 0.
    std::vector<double> noLambda(static_cast<size_t>(p.m) + 1, 0.0);
    const double *lambda = in->lambda != nullptr ? in->lambda : noLambda.data();
    if (in->type == ZV_EVALH || in->type == ZV_EVALH_NO_F) {
        if (p.nnzH() > 0) p.hess(in->x, sigma, lambda, out->hess);
        return 0;
    }
    if (in->type != ZV_EVALHV && in->type != ZV_EVALHV_NO_F) return -500;
    std::vector<double> h(static_cast<size_t>(p.nnzH()));
    if (!h.empty()) p.hess(in->x, sigma, lambda, h.data());
    // The loop below accumulates, so old contents of the output must be cleared first.
    for (int j = 0; j < p.n; ++j) out->hessVec[j] = 0.0;
    for (size_t k = 0; k < h.size(); ++k) {
        const int a = p.hessVars1[k], b = p.hessVars2[k];
        out->hessVec[a] += h[k] * in->vec[b];
        // An off-diagonal entry is stored once but acts in two rows; a diagonal one must count
        // once. With entries (0,0) = 2, (0,1) = 3 and vec = (1, 4), the result is (2 + 12, 3) =
        // (14, 3).
        if (a != b) out->hessVec[b] += h[k] * in->vec[a];
    }
    return 0;
}

} // namespace

int buildZv(ZLV_context *ctx, const Problem &p, ZV_callback_record **record)
{
    std::vector<int> cons(static_cast<size_t>(p.m));
    std::iota(cons.begin(), cons.end(), 0);
    ZV_callback_record *cb = nullptr;
    // Order matters: variables and constraints exist before their bounds are set. The lambdas
    // capture by reference, so the later steps see the cb that the evaluation step filled in.
    const std::function<int()> steps[] = {
        [&] { return ZV_add_vars(ctx, p.n, nullptr); },
        [&] { return ZV_set_var_lobnds_all(ctx, p.xLo.data()); },
        [&] { return ZV_set_var_upbnds_all(ctx, p.xUp.data()); },
        [&] { return ZV_set_var_primal_init_values_all(ctx, p.x0.data()); },
        [&] { return p.m > 0 ? ZV_add_cons(ctx, p.m, nullptr) : 0; },
        [&] { return p.m > 0 ? ZV_set_con_lobnds_all(ctx, p.cLo.data()) : 0; },
        [&] { return p.m > 0 ? ZV_set_con_upbnds_all(ctx, p.cUp.data()) : 0; },
        [&] { return ZV_set_obj_goal(ctx, p.goal); },
        [&] { return ZV_add_eval_callback(ctx, 1, p.m, p.m > 0 ? cons.data() : nullptr, evalFunc, &cb); },
        [&] {
            // -1 without an index list declares the objective gradient dense, matching grad, which
            // writes n values.
            return ZV_set_cb_grad(ctx, cb, -1, nullptr, p.nnzJ(), p.nnzJ() > 0 ? p.jacCons.data() : nullptr,
                                  p.nnzJ() > 0 ? p.jacVars.data() : nullptr, evalGrad);
        },
        [&] {
            return ZV_set_cb_hess(ctx, cb, p.nnzH(), p.nnzH() > 0 ? p.hessVars1.data() : nullptr,
                                  p.nnzH() > 0 ? p.hessVars2.data() : nullptr, evalHess);
        },
        [&] { return ZV_set_cb_user_params(ctx, cb, const_cast<Problem *>(&p)); },
    };
    // Stops at the first nonzero code; what earlier steps added stays in ctx, and *record is not
    // written.
    for (const auto &step : steps)
        if (const int rc = step(); rc != 0) return rc;
    if (record != nullptr) *record = cb;
    return 0;
}

} // namespace zvproblems
