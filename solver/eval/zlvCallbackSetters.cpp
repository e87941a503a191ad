/* zlvCallbackSetters.cpp -- the legacy API's routine setters. */
#include "eval/zlvCallbackSetters.h"

#include "context/zlvCheck.h"

namespace {

/* How a setter treats NULL: clearing the function, derivative and
 * least-squares slots is how an application drops a routine, while the
 * notification slots keep the routine set before. */
enum NullRule { NULL_CLEARS, NULL_IGNORED };

/* Context check, then store. No lock, no dead or solving test: the slots are
 * set before a solve and read only by it. */
template <class Fn>
int storeSlot(ZLV_context *ctx, const char *name, ZLV_any_callback ZLV_context::*slot, Fn *fn, NullRule rule)
{
    // The context is checked before the slot is touched, so a bad context comes back as
    // ZLV_RC_BAD_CONTEXT with nothing stored.
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    // An ignored NULL still returns 0, so the caller cannot tell from the result that the earlier
    // routine stayed in place.
    if (fn == nullptr && rule == NULL_IGNORED) return 0;
    // The prototype is lost in this cast. The reader in the header must cast back to the same
    // type, because calling a function through another pointer type is undefined. Under
    // NULL_CLEARS a null fn passes through here and empties the slot.
    ctx->*slot = reinterpret_cast<ZLV_any_callback>(fn);
    return 0;
}

} // namespace

extern "C" {

// The 32-bit and 64-bit forms have separate slots, and setting one does not clear the other. An
// application that changes width has to pass NULL to the setter it used before, or both slots stay
// filled.
int ZLV_set_func_callback(ZLV_context *ctx, ZLV_callback *fn)
{
    return storeSlot(ctx, "ZLV_set_func_callback", &ZLV_context::funcCallback, fn, NULL_CLEARS);
}
int ZLV_set_func_callback64(ZLV_context *ctx, ZLV_callback64 *fn)
{
    return storeSlot(ctx, "ZLV_set_func_callback64", &ZLV_context::funcCallback64, fn, NULL_CLEARS);
}
// The derivative check looks for this routine together with the function routine. Its stand-alone
// entry wants both in the same width, while the check before a solve accepts mixed widths.
int ZLV_set_grad_callback(ZLV_context *ctx, ZLV_callback *fn)
{
    return storeSlot(ctx, "ZLV_set_grad_callback", &ZLV_context::gradCallback, fn, NULL_CLEARS);
}
int ZLV_set_grad_callback64(ZLV_context *ctx, ZLV_callback64 *fn)
{
    return storeSlot(ctx, "ZLV_set_grad_callback64", &ZLV_context::gradCallback64, fn, NULL_CLEARS);
}
int ZLV_set_hess_callback(ZLV_context *ctx, ZLV_callback *fn)
{
    return storeSlot(ctx, "ZLV_set_hess_callback", &ZLV_context::hessCallback, fn, NULL_CLEARS);
}
int ZLV_set_hess_callback64(ZLV_context *ctx, ZLV_callback64 *fn)
{
    return storeSlot(ctx, "ZLV_set_hess_callback64", &ZLV_context::hessCallback64, fn, NULL_CLEARS);
}
// This fills the slot legacyNewptCallback, which the header reads through
// legacyNewpointCallback(). The reader named legacyNewptCallback() belongs to
// ZLV_set_newpt_callback below, so check the slot and not the name when changing either.
int ZLV_set_newpoint_callback(ZLV_context *ctx, ZLV_callback *fn)
{
    return storeSlot(ctx, "ZLV_set_newpoint_callback", &ZLV_context::legacyNewptCallback, fn, NULL_IGNORED);
}
int ZLV_set_newpt_callback(ZLV_context *ctx, ZLV_newpt_callback *fn)
{
    return storeSlot(ctx, "ZLV_set_newpt_callback", &ZLV_context::newptCallback32, fn, NULL_IGNORED);
}
int ZLV_set_newpt_callback64(ZLV_context *ctx, ZLV_newpt_callback64 *fn)
{
    return storeSlot(ctx, "ZLV_set_newpt_callback64", &ZLV_context::newptCallback64, fn, NULL_IGNORED);
}
// From here to the initial-point setter NULL is ignored, so a routine once set can be replaced
// through these setters but not removed.
int ZLV_set_mip_node_callback(ZLV_context *ctx, ZLV_callback *fn)
{
    return storeSlot(ctx, "ZLV_set_mip_node_callback", &ZLV_context::mipNodeCallback, fn, NULL_IGNORED);
}
int ZLV_set_mip_node_callback64(ZLV_context *ctx, ZLV_callback64 *fn)
{
    return storeSlot(ctx, "ZLV_set_mip_node_callback64", &ZLV_context::mipNodeCallback64, fn, NULL_IGNORED);
}
int ZLV_set_ms_process_callback(ZLV_context *ctx, ZLV_callback *fn)
{
    return storeSlot(ctx, "ZLV_set_ms_process_callback", &ZLV_context::msProcessCallback, fn, NULL_IGNORED);
}
int ZLV_set_ms_process_callback64(ZLV_context *ctx, ZLV_callback64 *fn)
{
    return storeSlot(ctx, "ZLV_set_ms_process_callback64", &ZLV_context::msProcessCallback64, fn, NULL_IGNORED);
}
int ZLV_set_ms_initpt_callback(ZLV_context *ctx, ZLV_ms_initpt_callback *fn)
{
    return storeSlot(ctx, "ZLV_set_ms_initpt_callback", &ZLV_context::msInitptCallback, fn, NULL_IGNORED);
}
// Residual and Jacobian routines count as a pair for the check before a solve only within one
// form: both nvec, both plain or both 64-bit.
int ZLV_lsq_set_res_callback_nvec(ZLV_context *ctx, ZLV_lsq_nvec_callback *fn)
{
    return storeSlot(ctx, "ZLV_lsq_set_res_callback_nvec", &ZLV_context::lsqResCallbackNvec, fn, NULL_CLEARS);
}
int ZLV_lsq_set_jac_callback_nvec(ZLV_context *ctx, ZLV_lsq_nvec_callback *fn)
{
    return storeSlot(ctx, "ZLV_lsq_set_jac_callback_nvec", &ZLV_context::lsqJacCallbackNvec, fn, NULL_CLEARS);
}
int ZLV_lsq_set_res_callback(ZLV_context *ctx, ZLV_lsq_callback *fn)
{
    return storeSlot(ctx, "ZLV_lsq_set_res_callback", &ZLV_context::lsqResCallback, fn, NULL_CLEARS);
}
int ZLV_lsq_set_res_callback64(ZLV_context *ctx, ZLV_lsq_callback64 *fn)
{
    return storeSlot(ctx, "ZLV_lsq_set_res_callback64", &ZLV_context::lsqResCallback64, fn, NULL_CLEARS);
}
int ZLV_lsq_set_jac_callback(ZLV_context *ctx, ZLV_lsq_callback *fn)
{
    return storeSlot(ctx, "ZLV_lsq_set_jac_callback", &ZLV_context::lsqJacCallback, fn, NULL_CLEARS);
}
int ZLV_lsq_set_jac_callback64(ZLV_context *ctx, ZLV_lsq_callback64 *fn)
{
    return storeSlot(ctx, "ZLV_lsq_set_jac_callback64", &ZLV_context::lsqJacCallback64, fn, NULL_CLEARS);
}

} // extern "C"
