/* zlvGetters.cpp -- results of the last solve and the active-set status arrays. */
#include "api/zlvGetters.h"

#include "context/zlvCheck.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVector.h"

namespace {

// Hands out what the last solve left in the instance record: counters, errors, the solution,
// derivative values and the active-set status arrays. Each entry point first runs checkContext and
// returns ZLV_RC_BAD_CONTEXT if that reports a problem. Array results are copied into buffers the
// caller owns and must size, because no length is passed in. Status entries are read and written
// singly, behind an index check.
constexpr int kNullArgument = -517;

// With a null source or a count of 0 nothing is written, so the caller's buffer keeps its old
// contents while the getter still returns 0.
void copyIfPresent(ZLV_context *ctx, int32_t count, const double *from, double *to)
{
    if (from != nullptr && count > 0) zlvDcopy(ctx, count, from, 1, to, 1);
}

// Same rule with a 64-bit count, used for the Jacobian and Hessian nonzeros.
void copyIfPresent64(ZLV_context *ctx, int64_t count, const double *from, double *to)
{
    if (from != nullptr && count > 0) copyDoubleVector64(ctx, count, from, 1, to, 1);
}

/* Status arrays are read by index from the tree search; an index the array
 * does not cover reads as the neutral status 0 instead of stray memory. */
bool statusSlot(const int32_t *array, int32_t size, int index)
{
    // The null test comes first, so an unallocated array rejects every index. With size 3, indices
    // 0 to 2 pass while -1 and 3 fail.
    return array != nullptr && index >= 0 && index < size;
}

} // namespace

extern "C" {

int ZLV_get_number_FC_evals(ZLV_context *ctx)
{
    return checkContext(ctx, 0, "ZLV_get_number_FC_evals") ? ZLV_RC_BAD_CONTEXT : ctx->numFCevals;
}

int ZLV_get_number_GA_evals(ZLV_context *ctx)
{
    return checkContext(ctx, 0, "ZLV_get_number_GA_evals") ? ZLV_RC_BAD_CONTEXT : ctx->numGAevals;
}

int ZLV_get_number_H_evals(ZLV_context *ctx)
{
    return checkContext(ctx, 0, "ZLV_get_number_H_evals") ? ZLV_RC_BAD_CONTEXT : ctx->numHevals;
}

int ZLV_get_number_HV_evals(ZLV_context *ctx)
{
    return checkContext(ctx, 0, "ZLV_get_number_HV_evals") ? ZLV_RC_BAD_CONTEXT : ctx->numHVevals;
}

int ZLV_get_number_iters(ZLV_context *ctx)
{
    return checkContext(ctx, 0, "ZLV_get_number_iters") ? ZLV_RC_BAD_CONTEXT : ctx->numIters;
}

int ZLV_get_number_major_iters(ZLV_context *ctx)
{
    // Major iterations share the counter behind ZLV_get_number_iters, so both calls give the same
    // number.
    return checkContext(ctx, 0, "ZLV_get_number_major_iters") ? ZLV_RC_BAD_CONTEXT : ctx->numIters;
}

int ZLV_get_number_minor_iters(ZLV_context *ctx)
{
    return checkContext(ctx, 0, "ZLV_get_number_minor_iters") ? ZLV_RC_BAD_CONTEXT : ctx->numMinorIters;
}

int ZLV_get_number_cg_iters(ZLV_context *ctx)
{
    return checkContext(ctx, 0, "ZLV_get_number_cg_iters") ? ZLV_RC_BAD_CONTEXT : ctx->numCGiters;
}

double ZLV_get_abs_feas_error(ZLV_context *ctx)
{
    // The error code is returned converted to double, through the same channel as a real result.
    if (checkContext(ctx, 0, "ZLV_get_abs_feas_error")) return ZLV_RC_BAD_CONTEXT;
    return ctx->absFeasError;
}

double ZLV_get_rel_feas_error(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_rel_feas_error")) return ZLV_RC_BAD_CONTEXT;
    // Divides the stored absolute error by the stored scale: 1e-4 with a scale of 100 gives 1e-6.
    return ctx->absFeasError / ctx->feasErrorScale;
}

double ZLV_get_abs_opt_error(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_abs_opt_error")) return ZLV_RC_BAD_CONTEXT;
    return ctx->absOptError;
}

double ZLV_get_rel_opt_error(ZLV_context *ctx)
{
    if (checkContext(ctx, 0, "ZLV_get_rel_opt_error")) return ZLV_RC_BAD_CONTEXT;
    return ctx->absOptError / ctx->optErrorScale;
}

// Every output pointer is optional, and a null one is skipped. The return value reports on the
// call itself; the outcome of the solve goes to *status.
int ZLV_get_solution(ZLV_context *ctx, int *status, double *objective, double *x, double *lambda)
{
    if (checkContext(ctx, 0, "ZLV_get_solution")) return ZLV_RC_BAD_CONTEXT;
    if (status != nullptr) *status = ctx->returnCode;
    if (objective != nullptr) *objective = ctx->app_obj;
    if (x != nullptr) copyIfPresent(ctx, ctx->app_n, ctx->app_x, x);
    // lambda needs room for one multiplier per variable and per constraint: 3 variables and 2
    // constraints take 5 entries.
    if (lambda != nullptr) copyIfPresent(ctx, ctx->app_n + ctx->app_m, ctx->app_lambda, lambda);
    return 0;
}

// Unlike in ZLV_get_solution the output is required here, and a null pointer gives -517.
int ZLV_get_constraint_values(ZLV_context *ctx, double *c)
{
    if (checkContext(ctx, 0, "ZLV_get_constraint_values")) return ZLV_RC_BAD_CONTEXT;
    if (c == nullptr) return kNullArgument;
    copyIfPresent(ctx, ctx->app_m, ctx->app_c, c);
    return 0;
}

int ZLV_get_objgrad_values(ZLV_context *ctx, double *objGrad)
{
    if (checkContext(ctx, 0, "ZLV_get_objgrad_values")) return ZLV_RC_BAD_CONTEXT;
    if (objGrad == nullptr) return kNullArgument;
    copyIfPresent(ctx, ctx->app_n, ctx->app_objGrad, objGrad);
    return 0;
}

int ZLV_get_jacobian_values(ZLV_context *ctx, double *jac)
{
    if (checkContext(ctx, 0, "ZLV_get_jacobian_values")) return ZLV_RC_BAD_CONTEXT;
    if (jac == nullptr) return kNullArgument;
    copyIfPresent64(ctx, ctx->app_nnzJ, ctx->app_jac, jac);
    return 0;
}

int ZLV_lsq_get_jacobian_values(ZLV_context *ctx, double *jac)
{
    if (checkContext(ctx, 0, "ZLV_lsq_get_jacobian_values")) return ZLV_RC_BAD_CONTEXT;
    if (jac == nullptr) return kNullArgument;
    // The length is the residual Jacobian's own nonzero count, nnzRsdJac, not app_nnzJ.
    copyIfPresent64(ctx, ctx->nnzRsdJac, ctx->rsdJac, jac);
    return 0;
}

// Returns 0, 1 when the Hessian mode in use has no values to give, or an error code. On a return
// of 1 hess is not written.
int ZLV_get_hessian_values(ZLV_context *ctx, double *hess)
{
    if (checkContext(ctx, 0, "ZLV_get_hessian_values")) return ZLV_RC_BAD_CONTEXT;
    if (hess == nullptr) return kNullArgument;
    const int32_t mode = ctx->hessoptInUse;
    /* 1: the mode keeps no Hessian values that could be handed out. */
    if (mode == 4 || mode == 5 || mode == 6) return 1;
    // Mode 7 is refused only while gnByProducts is set; otherwise it is served from app_hess
    // below.
    if (mode == 7 && ctx->gnByProducts != 0) return 1;
    // Modes 2 and 3 are served from pre_hess, and only with presolve at 0. Mode 2 with presolve 1
    // returns 1 here; with presolve 0 it goes on to the copy.
    if ((mode == 2 || mode == 3) && ctx->presolve != 0) return 1;
    if (ctx->app_hess == nullptr) return 0;
    // The source also decides the length the caller must provide: app_nnzH entries for modes 1 and
    // 7, pre_nnzH for the rest.
    if (mode == 1 || mode == 7) copyIfPresent64(ctx, ctx->app_nnzH, ctx->app_hess, hess);
    else copyIfPresent64(ctx, ctx->pre_nnzH, ctx->pre_hess, hess);
    return 0;
}

} // extern "C"

// A result of 0 can mean a stored 0 or an index outside the array; the caller cannot tell them
// apart.
int ZLV_getConStatus(ZLV_context *ctx, int index)
{
    if (checkContext(ctx, 0, "ZLV_getConStatus")) return ZLV_RC_BAD_CONTEXT;
    return statusSlot(ctx->conStatus, ctx->app_m, index) ? ctx->conStatus[index] : 0;
}

int ZLV_getVarStatus(ZLV_context *ctx, int index)
{
    if (checkContext(ctx, 0, "ZLV_getVarStatus")) return ZLV_RC_BAD_CONTEXT;
    return statusSlot(ctx->varStatus, ctx->app_n, index) ? ctx->varStatus[index] : 0;
}

int ZLV_setConStatus(ZLV_context *ctx, int index, int value)
{
    if (checkContext(ctx, 0, "ZLV_setConStatus")) return ZLV_RC_BAD_CONTEXT;
    // An index outside the array is dropped silently, and the call still returns 0.
    if (statusSlot(ctx->conStatus, ctx->app_m, index)) ctx->conStatus[index] = value;
    return 0;
}

int ZLV_setVarStatus(ZLV_context *ctx, int index, int value)
{
    if (checkContext(ctx, 0, "ZLV_setVarStatus")) return ZLV_RC_BAD_CONTEXT;
    // Variable statuses are bounded by app_n, constraint statuses by app_m, so the same index can
    // be valid for one and ignored for the other.
    if (statusSlot(ctx->varStatus, ctx->app_n, index)) ctx->varStatus[index] = value;
    return 0;
}
