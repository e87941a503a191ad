/*
 * presolveTransforms.cpp -- user values into the internal problem and the
 * internal point and multipliers back, around every evaluation and every
 * algorithm run.
 *
 * applyPresolve rebuilds the objective value, the point, the constraint
 * values and the multipliers on every call, and the derivative values only
 * when the last evaluation made them fresh (solveState); stale internal
 * derivatives stay as they are. The structure was fixed by presolve, so
 * every call is a linear pass with index maps.
 *
 * Coefficient improvements are applied so that each takes effect exactly
 * once: the coefficient change on the freshly copied Jacobian value (only
 * when the Jacobian was copied in this call, before any scaling), the
 * matching change of the constraint value on the freshly copied value
 * (every call), and the right-hand-side changes never here: presolve wrote
 * them into the bounds it compacted.
 */
#include <algorithm>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveElim.h"
#include "presolve/presolveSupport.h"

namespace {

bool splitRow(const ZLV_context *ctx, int32_t i)
{
    return ctx->app_cBndClass[i] == 3 && ctx->conIsRange[i] == 1;
}

/* Fresh Jacobian values into the row-ordered copy and the internal
 * Jacobian, the second rows of split range rows included. */
void copyJacobian(ZLV_context *ctx)
{
    const int32_t m = ctx->app_m;
    if (ctx->csrJacRowLen != nullptr) std::fill(ctx->csrJacRowLen, ctx->csrJacRowLen + m, 0);
    int64_t p = 0, s = ctx->pre_splitJacStart;
    for (int64_t k = 0; k < ctx->app_nnzJ; ++k) {
        const int32_t v = ctx->app_jacIndexVars[k], i = ctx->app_jacIndexCons[k];
        const double value = ctx->app_jac[k];
        if (ctx->csrJacValues != nullptr) ctx->csrJacValues[ctx->csrJacRowStart[i] + ctx->csrJacRowLen[i]++] = value;
        if (ctx->varRemoved[v] != 0 || ctx->conRemoved[i] != 0) continue;
        ctx->pre_jac[p++] = value;
        if (splitRow(ctx, i)) ctx->pre_jac[s++] = value;
    }
}

/* Objective gradient with the linear objective terms of variables
 * eliminated together with their row substituted out. */
void substituteEliminatedTerms(ZLV_context *ctx, const ZLV_presolve_record *record, double *g)
{
    for (int32_t r = 0; r < record->numColElims; ++r) {
        const ZLV_presolve_colelim &elim = record->colElims[r];
        const int32_t v = elim.var;
        if (ctx->varRemoved[v] == 0 || ctx->varRemovedReason[v] != 5) continue;
        const double mu = elim.objCoef / elim.conCoef;
        const int32_t i = elim.con;
        for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p) {
            const int32_t u = ctx->csrJacVars[p];
            if (u != v) g[u] -= ctx->csrJacValues[p] * mu;
        }
    }
}

/* See the head of the file. */
void applyCoefficientImprovements(ZLV_context *ctx, bool jacobianFresh)
{
    const ZLV_presolve_record *record = ctx->presolveRecord;
    if (record == nullptr || record->coefImprovements == nullptr) return;
    for (int32_t r = 0; r < record->numCoefImprovements; ++r) {
        const ZLV_presolve_coefimp &imp = record->coefImprovements[r];
        const int32_t e = imp.elem;
        if (ctx->app_conType == nullptr || ctx->app_conType[ctx->app_jacIndexCons[e]] != 1) continue;
        const int64_t q = ctx->jacElemToInternal[e];
        if (q < 0) continue;
        const int32_t u = ctx->pre_jacIndexVars[q], c = ctx->pre_jacIndexCons[q];
        ctx->pre_c[c] -= ctx->pre_x[u] * imp.coefChange;
        if (jacobianFresh) ctx->pre_jac[q] -= imp.coefChange;
    }
}

/* Fresh residual Jacobian values of the kept variables, by residual rows. */
void copyResidualJacobian(ZLV_context *ctx)
{
    const int32_t rows = ctx->pre_numRsds;
    ZlvScopedInts fill;
    allocIntArray(ctx, &fill.p, presolveCount(rows));
    for (int64_t k = 0; k < ctx->nnzRsdJac; ++k) {
        const int64_t v = ctx->rsdJacIndexVars[k];
        if (ctx->varRemoved[v] != 0) continue;
        const int64_t r = ctx->rsdJacIndexRsds[k];
        ctx->pre_rsdJac[ctx->pre_rsdJacRowStart[r] + fill.p[r]++] = ctx->rsdJac[k];
    }
}

bool residualJacobianFresh(const ZLV_context *ctx, bool gradientFresh)
{
    return ctx->isLsq && ctx->hessoptInUse == 7 && gradientFresh && ctx->rsdJac != nullptr &&
           ctx->pre_rsdJac != nullptr && ctx->pre_rsdJacRowStart != nullptr;
}

} // namespace

void applyPresolve(ZLV_context *ctx, ZLV_presolve_record *record)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const int32_t mode = ctx->hessoptInUse;
    const bool gradFresh = presolveGradientFresh(ctx);
    const bool hvFresh = presolveHessVectorFresh(ctx, mode);

    ctx->pre_obj = ctx->app_obj;
    if (gradFresh) copyJacobian(ctx);

    /* Variables eliminated through a row are moved onto the row's bound;
     * the user arrays follow. */
    const bool eliminations = record != nullptr && record->numColElims > 0 && record->colElims != nullptr;
    ZlvScopedDoubles rowValues;
    const double *cValues = ctx->app_c;
    if (eliminations) {
        allocDoubleArray(ctx, &rowValues.p, presolveCount(m));
        if (m > 0) std::memcpy(rowValues.p, ctx->app_c, sizeof(double) * static_cast<size_t>(m));
        repairEliminatedVars(ctx, record, ctx->app_x, rowValues.p);
        cValues = rowValues.p;
    }
    ctx->pre_obj = ctx->app_obj;

    /* A least-squares model of the modelling API has no objective
     * gradient array of its own. */
    ZlvScopedDoubles gradient;
    const double *g = ctx->app_objGrad;
    const bool copyGradient = gradFresh && g != nullptr;
    if (copyGradient && eliminations) {
        allocDoubleArray(ctx, &gradient.p, presolveCount(n));
        std::memcpy(gradient.p, ctx->app_objGrad, sizeof(double) * static_cast<size_t>(n));
        substituteEliminatedTerms(ctx, record, gradient.p);
        g = gradient.p;
    }

    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (ctx->varRemoved[j] != 0) continue;
        ctx->pre_x[k] = ctx->app_x[j];
        if (copyGradient) ctx->pre_objGrad[k] = g[j];
        if (hvFresh && ctx->app_hessVector != nullptr) ctx->pre_hessVector[k] = ctx->app_hessVector[j];
        ctx->pre_lambda[ctx->pre_m + k] = ctx->app_lambda[m + j];
        ++k;
    }
    k = 0;
    int32_t q = ctx->pre_splitConStart;
    for (int32_t i = 0; i < m; ++i) {
        if (ctx->conRemoved[i] != 0) continue;
        ctx->pre_c[k] = cValues[i];
        if (splitRow(ctx, i)) {
            ctx->pre_c[q] = cValues[i];
            ctx->pre_lambda[q] = 0.0;
            ++q;
        }
        ctx->pre_lambda[k] = ctx->app_lambda[i];
        ++k;
    }

    applyCoefficientImprovements(ctx, gradFresh);
    if (presolveHessianFresh(ctx, mode)) mapHessianToInternal(ctx);
    if (residualJacobianFresh(ctx, gradFresh)) copyResidualJacobian(ctx);

    if (ctx->objGoal == 1)
        maximizeToMinimize(ctx, ctx->pre_m, ctx->pre_n, &ctx->pre_obj, ctx->pre_objGrad, ctx->pre_nnzH, ctx->pre_hess,
                           ctx->pre_lambda, mode, ctx->pre_hessVector);
    if (ctx->scale != 0)
        applyScaling(ctx, ctx->pre_cScaleFactors, ctx->pre_m, ctx->pre_n, &ctx->pre_obj, ctx->pre_x, ctx->pre_c,
                     ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexCons,
                     ctx->pre_nnzH, ctx->pre_hess, ctx->pre_lambda, ctx->pre_hessVector, mode, ctx->pre_objGrad);
    /* The residual Jacobian needs no prepared product handle: the sparse
     * products of this library work on pre_rsdJac, pre_rsdJacRowStart and
     * pre_rsdJacVars as they stand. */
}

void undoPresolve(ZLV_context *ctx, ZLV_presolve_record *record)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const int32_t mode = ctx->hessoptInUse;
    const bool hvFresh = presolveHessVectorFresh(ctx, mode);

    if (ctx->scale != 0)
        removeScaling(ctx, ctx->pre_cScaleFactors, ctx->pre_m, ctx->pre_n, &ctx->pre_obj, ctx->pre_x, ctx->pre_c,
                      ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_nnzJ, ctx->pre_jac, ctx->pre_jacIndexCons,
                      ctx->pre_nnzH, ctx->pre_hess, ctx->pre_lambda, mode, ctx->pre_objGrad);
    if (ctx->objGoal == 1)
        minimizeToMaximize(ctx, ctx->pre_m, ctx->pre_n, &ctx->pre_obj, ctx->pre_objGrad, ctx->pre_nnzH, ctx->pre_hess,
                           ctx->pre_lambda, mode);

    /* A variable eliminated together with its row: the row's multiplier
     * makes the eliminated column stationary. */
    if (record != nullptr && record->colElims != nullptr) {
        const bool noObjective = presolveHessianWithoutObjective(ctx);
        for (int32_t r = record->numColElims - 1; r >= 0; --r) {
            const ZLV_presolve_colelim &elim = record->colElims[r];
            const int32_t v = elim.var;
            if (ctx->varRemoved[v] == 0 || ctx->varRemovedReason[v] != 5) continue;
            ctx->app_lambda[m + v] = 0.0;
            ctx->app_lambda[elim.con] = noObjective ? 0.0 : -(elim.objCoef / elim.conCoef);
            if (hvFresh && ctx->app_hessVector != nullptr) ctx->app_hessVector[v] = 0.0;
        }
    }

    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (ctx->varRemoved[j] == 0) {
            ctx->app_x[j] = ctx->pre_x[k];
            ctx->app_lambda[m + j] = ctx->pre_lambda[ctx->pre_m + k];
            if (hvFresh && ctx->app_hessVector != nullptr) ctx->app_hessVector[j] = ctx->pre_hessVector[k];
            ++k;
            continue;
        }
        const int32_t reason = ctx->varRemovedReason[j];
        if (reason == 5) continue;
        ctx->app_lambda[m + j] = 0.0;
        if (reason == 6) continue;
        ctx->app_x[j] = ctx->app_xLoPresolve[j];
        if (hvFresh && ctx->app_hessVector != nullptr) ctx->app_hessVector[j] = 0.0;
    }

    k = 0;
    int32_t q = ctx->pre_splitConStart;
    for (int32_t i = 0; i < m; ++i) {
        if (ctx->conRemoved[i] == 0) {
            double lambda = ctx->pre_lambda[k++];
            if (splitRow(ctx, i)) lambda += ctx->pre_lambda[q++];
            ctx->app_lambda[i] = lambda;
        } else if (ctx->conRemovedReason[i] != 6) {
            ctx->app_lambda[i] = 0.0;
        }
    }
}
