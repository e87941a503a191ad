/*
 * presolveDriver.cpp -- TEMPORARY stand-in for presolve until the reductions
 * arrive.
 *
 * It removes nothing: the internal problem is the user problem, the
 * transforms have nothing to map and postsolve has nothing to undo. What the
 * solve set-up needs from presolve is real, though small: the tightened
 * variable bounds, and the class of the problem (LP, QP, QCQP, bound
 * classes and counts), which the classification below reads off the user
 * problem as it stands.
 */
#include "presolve/presolveDriver.h"

#include <cstring>

#include "api/zvL2norm.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "context/zlvVector.h"

void initPresolveBounds(ZLV_context *ctx)
{
    const int32_t n = ctx->app_n;
    if (n <= 0) return;
    allocDoubleArray(ctx, &ctx->app_xLoTight, static_cast<uint64_t>(n));
    allocDoubleArray(ctx, &ctx->app_xUpTight, static_cast<uint64_t>(n));
    std::memcpy(ctx->app_xLoTight, ctx->app_xLoBnds, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ctx->app_xUpTight, ctx->app_xUpBnds, sizeof(double) * static_cast<size_t>(n));
}

void tightenConicVarBounds(ZLV_context *ctx)
{
    const ZV_model_record *model = ctx->isNewApi ? ctx->model : nullptr;
    if (model == nullptr || model->linStruct == nullptr || ctx->app_xLoTight == nullptr) return;
    const ZV_linear_structure *lin = model->linStruct;
    for (int64_t k = 0; k < lin->conTermCount; ++k) {
        const int32_t i = lin->conCons[k];
        const int32_t j = lin->conVars[k];
        if (i < 0 || i >= ctx->app_m || j < 0 || j >= ctx->app_n) continue;
        if (ctx->app_conType[i] != ZV_CONTYPE_CONIC) continue;
        const double a = lin->conCoefs[k];
        if (a < 0.0 && ctx->app_xLoTight[j] < 0.0) ctx->app_xLoTight[j] = 0.0;
        else if (a > 0.0 && ctx->app_xUpTight[j] > 0.0) ctx->app_xUpTight[j] = 0.0;
    }
}

namespace {

/* Bound classes and counts of the variables (free, finite sides, fixed). */
void classifyVariables(ZLV_context *ctx, int32_t *numFree)
{
    const double B = ctx->bndrange;
    ctx->pre_numFiniteBounds = 0;
    ctx->pre_numFixedVars = 0;
    *numFree = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const double lo = ctx->app_xLoBnds[j];
        const double up = ctx->app_xUpBnds[j];
        const bool hasLo = lo > -B;
        const bool hasUp = up < B;
        if (!hasLo && !hasUp) ++*numFree;
        else if (hasLo != hasUp) ctx->pre_numFiniteBounds++;
        else if (closeRelative(lo, up, 4.440892098500626e-16)) ctx->pre_numFixedVars++;
        else ctx->pre_numFiniteBounds += 2;
    }
}

/* Equality and inequality rows; rows without a finite bound count as neither. */
void countConstraintRows(ZLV_context *ctx, bool *allLinear, bool *allLinOrQuad)
{
    const double B = ctx->bndrange;
    ctx->numEqCons = 0;
    ctx->numIneqCons = 0;
    *allLinear = true;
    *allLinOrQuad = true;
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        const double lo = ctx->app_cLoBnds[i];
        const double up = ctx->app_cUpBnds[i];
        const bool hasLo = lo > -B;
        const bool hasUp = up < B;
        if (hasLo && hasUp && closeRelative(lo, up, 4.440892098500626e-16)) ctx->numEqCons++;
        else if (hasLo || hasUp) ctx->numIneqCons++;
        const int32_t type = ctx->app_conType != nullptr ? ctx->app_conType[i] : 0;
        if (type != -1 && type != 1) *allLinear = false;
        if (type != -1 && type != 1 && type != 2) *allLinOrQuad = false;
    }
}

} // namespace

int presolveAnalyze(ZLV_context *ctx)
{
    ctx->pre_n = ctx->app_n;
    ctx->pre_m = ctx->app_m;
    ctx->pre_nnzJ = ctx->app_nnzJ;
    ctx->pre_objType = ctx->objType;

    int32_t numFree = 0;
    classifyVariables(ctx, &numFree);
    bool allLinear = true, allLinOrQuad = true;
    countConstraintRows(ctx, &allLinear, &allLinOrQuad);
    ctx->excessEqualities = ctx->numEqCons + ctx->pre_numFixedVars > ctx->pre_n ? 1 : 0;

    const int32_t objType = ctx->objType;
    const bool hasCons = ctx->app_m > 0;
    ctx->hasComplementarity = ctx->app_numCompCons > 0 ? 1 : 0;
    ctx->isLP = 0;
    ctx->isQP = 0;
    ctx->isQCQP = 0;
    if (!ctx->isLsq) {
        if (allLinear) {
            ctx->isLP = (objType == -1 || objType == 1) ? 1 : 0;
            ctx->isQP = objType == 2 ? 1 : 0;
        } else if (hasCons && allLinOrQuad && (objType == -1 || objType == 1 || objType == 2)) {
            ctx->isQCQP = 1;
        }
    }
    ctx->isUnconstrained = 0;
    ctx->isBoundConstrained = 0;
    if (!hasCons && !ctx->hasComplementarity) {
        if (numFree == ctx->app_n) {
            ctx->isUnconstrained = 1;
            ctx->isLP = 0;
            ctx->isQP = 0;
        } else {
            ctx->isBoundConstrained = 1;
        }
    }
    if (ctx->hasComplementarity) {
        ctx->isLP = 0;
        ctx->isQP = 0;
        ctx->isQCQP = 0;
    }

    ctx->isLinearLsq = 0;
    if (ctx->isNewApi && ctx->isLsq && ctx->numRsds > 0 && ctx->rsdEvalFlags != nullptr) {
        ctx->isLinearLsq = 1;
        for (int32_t r = 0; r < ctx->numRsds; ++r)
            if (ctx->rsdEvalFlags[r] != -1 && ctx->rsdEvalFlags[r] != 1) ctx->isLinearLsq = 0;
    }

    /* No convexity check exists in this build: a QP or QCQP stays undecided. */
    if (ctx->hasComplementarity) ctx->isConvex = -1;
    else if (ctx->isLP || ctx->convex == 1) ctx->isConvex = 1;
    else if ((ctx->isQP || ctx->isQCQP) && ctx->convex == -1) ctx->isConvex = 0;
    else ctx->isConvex = -1;
    return 1;
}

void applyPresolve(ZLV_context *, struct ZLV_presolve_record *) {}

void undoPresolve(ZLV_context *, struct ZLV_presolve_record *) {}

void postsolve(ZLV_context *, struct ZLV_presolve_record *) {}

int computeEliminatedVarValues(ZLV_context *, struct ZLV_presolve_record *, int, int, double, double *)
{
    return 0;
}

int computeNcvxQcqpStart(ZLV_context *, double *)
{
    return 0;
}
