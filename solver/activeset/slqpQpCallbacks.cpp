/*
 * slqpQpCallbacks.cpp -- what the child instance of the nested QP calls:
 * the objective 1/2 x'Hx + g'x with its gradient and Hessian, the
 * new-point callback that shifts the Hessian's diagonal while the child
 * iterates, and the print function that drops the child's messages.
 *
 * The callbacks run on the parent's thread inside the parent's solve and
 * read the parent's context without locks. Their work arrays are charged
 * to the child, so that a failed allocation ends the child's solve and not
 * the parent's.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "activeset/slqpQp.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvSparse.h"
#include "presolve/presolveHessProducts.h"
#include "state/slqpState.h"

namespace {

uint64_t atLeastOne(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 1u;
}

/* A stop asked of the parent, or of the run the parent is a child of. */
bool stopRequested(ZLV_context *parent)
{
    if (childStopIsSet(parent)) return true;
    if ((parent->isMsSolve || parent->isMaSolve || parent->isTunerSolve) && parent->putsUserData != nullptr) {
        const ZLV_run_child *run = static_cast<const ZLV_run_child *>(parent->putsUserData);
        if (run->parent != nullptr && childStopIsSet(run->parent)) return true;
    }
    return false;
}

bool storedHessian(int mode)
{
    return mode == 1 || mode == 2 || mode == 3 || mode == 7;
}

/* Hx of the QP at x into Hx (n entries); false for a Hessian mode the SQP
 * variant does not run with. */
bool qpHessVec(ZLV_context *child, const ZLV_qp_subproblem *r, const double *x, double *Hx)
{
    ZLV_context *parent = r->parent;
    for (int32_t j = 0; j < r->n; ++j) Hx[j] = 0.0;
    if (parent->slqp.slqpLpPhase == 2) return true;
    const int mode = parent->hessoptInUse;
    if (mode == 6) {
        zlvLbfgsProduct(parent, std::min(parent->pre_n, r->n), x, Hx);
        return true;
    }
    if (!storedHessian(mode)) {
        printMessage(parent, "ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n");
        return false;
    }
    ZLV_coo_matrix H{};
    H.nnz = r->nnzH;
    H.rowIndex = const_cast<int32_t *>(r->hRows);
    H.colIndex = const_cast<int32_t *>(r->hCols);
    H.values = r->hValues;
    multiplyCooSymVec(child, 0, r->n, &H, x, Hx);
    return true;
}

/* 1/2 x'Hx + g'x and, when grad is given, Hx + g. */
bool qpObjective(ZLV_context *child, const ZLV_qp_subproblem *r, const double *x, double *obj, double *grad)
{
    ZlvScopedDoubles work;
    allocDoubleArray(child, &work.p, atLeastOne(r->n));
    if (!qpHessVec(child, r, x, work.p)) return false;
    double f = 0.0;
    for (int32_t j = 0; j < r->n; ++j) f += x[j] * (0.5 * work.p[j] + r->g[j]);
    if (obj != nullptr) *obj = f;
    if (grad != nullptr)
        for (int32_t j = 0; j < r->n; ++j) grad[j] = work.p[j] + r->g[j];
    return true;
}

} // namespace

int callbackPuts(const char *, void *)
{
    return 0;
}

int callbackEvalFC(ZLV_context *ctx, ZV_callback_record *, const ZV_eval_inputs *request, ZV_eval_outputs *result,
                   void *userParams)
{
    if (request->type != ZV_EVALFC) {
        printf("*** callbackEvalFC incorrectly called with eval type %d\n", request->type);
        return ZLV_RC_CALLBACK_ERR;
    }
    const auto *r = static_cast<const ZLV_qp_subproblem *>(userParams);
    if (r == nullptr) return ZLV_RC_CALLBACK_ERR;
    if (stopRequested(r->parent)) return ZLV_RC_USER_TERMINATION;
    r->parent->lastEvalOk = 1;
    return qpObjective(ctx, r, request->x, result->obj, nullptr) ? 0 : ZLV_RC_CALLBACK_ERR;
}

int callbackEvalGA(ZLV_context *ctx, ZV_callback_record *, const ZV_eval_inputs *request, ZV_eval_outputs *result,
                   void *userParams)
{
    if (request->type != ZV_EVALGA) {
        printf("*** callbackEvalGA incorrectly called with eval type %d\n", request->type);
        return ZLV_RC_CALLBACK_ERR;
    }
    const auto *r = static_cast<const ZLV_qp_subproblem *>(userParams);
    if (r == nullptr) return ZLV_RC_CALLBACK_ERR;
    if (stopRequested(r->parent)) return ZLV_RC_USER_TERMINATION;
    return qpObjective(ctx, r, request->x, nullptr, result->objGrad) ? 0 : ZLV_RC_CALLBACK_ERR;
}

int callbackEvalH(ZLV_context *ctx, ZV_callback_record *, const ZV_eval_inputs *request, ZV_eval_outputs *result,
                  void *userParams)
{
    const int type = request->type;
    if (type != ZV_EVALH && type != ZV_EVALHV && type != ZV_EVALH_NO_F && type != ZV_EVALHV_NO_F) {
        printf("*** callbackEvalH incorrectly called with eval type %d\n", type);
        return ZLV_RC_CALLBACK_ERR;
    }
    const auto *r = static_cast<const ZLV_qp_subproblem *>(userParams);
    if (r == nullptr) return ZLV_RC_CALLBACK_ERR;
    if (stopRequested(r->parent)) return ZLV_RC_USER_TERMINATION;
    switch (type) {
    case ZV_EVALH:
        for (int64_t k = 0; k < r->nnzH; ++k) result->hess[k] = r->hValues[k];
        return 0;
    case ZV_EVALH_NO_F:
        /* The rows are linear: without the objective there is no curvature. */
        for (int64_t k = 0; k < r->nnzH; ++k) result->hess[k] = 0.0;
        return 0;
    case ZV_EVALHV:
        return qpHessVec(ctx, r, request->vec, result->hessVec) ? 0 : ZLV_RC_CALLBACK_ERR;
    default:
        for (int32_t j = 0; j < r->n; ++j) result->hessVec[j] = 0.0;
        return 0;
    }
}

int callbackNewPoint(ZLV_context *ctx, const double *x, const double *, void *userData)
{
    auto *r = static_cast<ZLV_qp_subproblem *>(userData);
    if (r == nullptr) return ZLV_RC_CALLBACK_ERR;
    ZLV_context *parent = r->parent;
    if (stopRequested(parent)) return ZLV_RC_USER_TERMINATION;
    const int32_t savedCode = parent->returnCode, savedState = parent->solveState;
    const int mode = parent->hessoptInUse;
    /* A quasi-Newton Hessian of these kinds is positive definite already. */
    if (mode == 2 || mode == 6) return 0;

    ZLV_slqp_state &s = parent->slqp;
    double &sigma = s.slqpRegValue;
    const bool nonConvex = (ctx->algorithmInUse == 1 && ctx->lsys.barPertH > 0.0) ||
                           (ctx->algorithmInUse == 3 && ctx->slqp.slqpCgExit == 3);
    if (nonConvex) {
        const double e = std::max(parent->absFeasError, parent->absOptError);
        if (e < 0.001 && s.slqpQpRegIncreases == 0) sigma = std::max(e, 1e-15);
        else if (ctx->algorithmInUse == 1 && ctx->lsys.barPertH > 0.0) sigma += ctx->lsys.barPertH;
        else sigma = sigma <= 1e-15 ? 1e-4 : 6.0 * sigma;
        if (s.slqpQpRegDecreased) s.slqpQpRegIncreases++;
        s.slqpQpRegDecreased = 0;
    } else {
        if (sigma <= 0.0 || s.slqpQpRegIncreases > 6) {
            s.slqpQpRegDecreased = 0;
            parent->returnCode = savedCode;
            parent->solveState = savedState;
            return 0;
        }
        sigma *= 0.1;
        s.slqpQpRegDecreased = 1;
    }
    if (s.slqpLpPhase != 2 && s.slqpKktVals != nullptr) {
        const int64_t base = std::min(s.slqpQpHessBaseNnz, r->nnzH);
        for (int64_t k = 0; k < base; ++k)
            if (r->hRows[k] == r->hCols[k]) r->hValues[k] = sigma + s.slqpKktVals[k];
    }
    /* The child's objective and gradient follow the shifted Hessian. */
    if (x != nullptr && ctx->app_objGrad != nullptr && ctx->app_n == r->n)
        qpObjective(ctx, r, x, &ctx->app_obj, ctx->app_objGrad);
    parent->returnCode = savedCode;
    parent->solveState = savedState;
    return savedCode == ZLV_RC_USER_TERMINATION ? ZLV_RC_USER_TERMINATION : 0;
}
