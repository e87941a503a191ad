/* orchestrationFixture.h -- small models for the tests of the parallel
 * runs, built through the modelling API with exact derivatives. */
#pragma once

#include <cmath>
#include <string>

#include <vector>

#include "../api/hs71EvalSupport.h"
#include "api/zelvio.h"
#include "testSupport.h"

namespace orch {

/* The six-hump camel function on [-3, 3] x [-2, 2]:
 *   f(x, y) = (4 - 2.1 x^2 + x^4 / 3) x^2 + x y + (-4 + 4 y^2) y^2,
 * six local minima, the two global ones f = -1.031628453 at
 * (0.0898420, -0.7126564) and (-0.0898420, 0.7126564) (Dixon and Szego,
 * 1978). */
constexpr double kCamelMin = -1.0316284535;

inline int camelFunc(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    const double x = in->x[0], y = in->x[1];
    *out->obj = (4 - 2.1 * x * x + x * x * x * x / 3) * x * x + x * y + (-4 + 4 * y * y) * y * y;
    return 0;
}

inline int camelGrad(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    const double x = in->x[0], y = in->x[1];
    out->objGrad[0] = 8 * x - 8.4 * x * x * x + 2 * std::pow(x, 5) + y;
    out->objGrad[1] = x - 8 * y + 16 * y * y * y;
    return 0;
}

inline int camelHess(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *)
{
    const double x = in->x[0], y = in->x[1];
    const double s = *in->sigma;
    out->hess[0] = s * (8 - 25.2 * x * x + 10 * std::pow(x, 4));
    out->hess[1] = s * 1.0;
    out->hess[2] = s * (-8 + 48 * y * y);
    return 0;
}

/* The camel's function, failing (-7) in every instance but the one its
 * user data names: the children of a parallel run cannot evaluate. */
inline int camelFuncParentOnly(ZLV_context *ctx, ZV_callback_record *cb, const ZV_eval_inputs *in,
                               ZV_eval_outputs *out, void *user)
{
    if (ctx != static_cast<ZLV_context *>(user)) return -7;
    return camelFunc(ctx, cb, in, out, user);
}

/* A fresh camel model that prints into `out` (outlev as given) and writes
 * its files into `dir`. With failInChildren only the instance itself can
 * evaluate the function. */
inline ZLV_context *newCamel(CapturedOutput *out, const std::string &dir, int outlev = 2, bool failInChildren = false)
{
    ZLV_context *ctx = nullptr;
    if (ZV_new(&ctx) != 0) return nullptr;
    if (out != nullptr) ZV_set_puts_callback(ctx, CapturedOutput::callback, out);
    ZV_add_vars(ctx, 2, nullptr);
    const double lo[2] = {-3, -2}, up[2] = {3, 2}, x0[2] = {1.5, 1.0};
    ZV_set_var_lobnds_all(ctx, lo);
    ZV_set_var_upbnds_all(ctx, up);
    ZV_set_var_primal_init_values_all(ctx, x0);
    ZV_callback_record *cb = nullptr;
    ZV_add_eval_callback(ctx, 1, 0, nullptr, failInChildren ? camelFuncParentOnly : camelFunc, &cb);
    if (failInChildren) ZV_set_cb_user_params(ctx, cb, ctx);
    ZV_set_cb_grad(ctx, cb, -1, nullptr, 0, nullptr, nullptr, camelGrad);
    const int h1[3] = {0, 0, 1}, h2[3] = {0, 1, 1};
    ZV_set_cb_hess(ctx, cb, 3, h1, h2, camelHess);
    ZV_set_int_param_by_name(ctx, "outlev", outlev);
    ZV_set_char_param_by_name(ctx, "outdir", dir.c_str());
    return ctx;
}

/* HS71 loaded through the older loaders with its legacy routines; the
 * routines get the knobs as userParams. Published optimum f* = 17.0140173
 * at (1, 4.7429994, 3.8211503, 1.3794082) (Hock and Schittkowski, 1981). */
constexpr double kHs71Min = 17.0140173;

struct LegacyHs71 {
    /* The legacy print callback gets the solve's userParams: the knobs,
     * whose out collects the text. */
    hs71::Knobs knobs;
    ZLV_context *ctx = nullptr;
    std::vector<double> x = std::vector<double>(4, 0.0);
    std::vector<double> lambda = std::vector<double>(6, 0.0);
    double obj = 0.0;

    explicit LegacyHs71(const std::string &dir, int outlev = 2)
    {
        ctx = ZLV_new_puts(hs71::printToMember<hs71::Knobs>, &knobs);
        Hs71Problem p;
        p.load(ctx);
        ZLV_set_func_callback(ctx, hs71::legacyFunc);
        ZLV_set_grad_callback(ctx, hs71::legacyGrad);
        ZLV_set_hess_callback(ctx, hs71::legacyHess);
        ZLV_set_int_param_by_name(ctx, "outlev", outlev);
        ZLV_set_char_param_by_name(ctx, "outdir", dir.c_str());
    }
    ~LegacyHs71() { ZLV_free(&ctx); }
    LegacyHs71(const LegacyHs71 &) = delete;
    LegacyHs71 &operator=(const LegacyHs71 &) = delete;
    const std::string &text() const { return knobs.out.text; }
    int solve()
    {
        return ZLV_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &knobs);
    }
};

} // namespace orch
