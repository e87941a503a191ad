/*
 * presolveClassify.cpp -- what kind of problem the internal problem is: the
 * bound classes of its variables and rows with their counts, LP, QP, QCQP,
 * unconstrained or bound constrained, and whether it is convex.
 *
 * isConvex holds 1 only when the problem is convex for a reason known
 * here: it is an LP, the user declared it convex (option convex 1), or the
 * convexity test (presolve/presolveConvexity.h) proved a QP or a modelling-API
 * QCQP convex under convex -1. It is -1 when the user declared it
 * non-convex (convex 0) or it has complementarity pairs, and 0 (not
 * decided) otherwise; in particular a QP or QCQP whose test failed or found
 * it not convex stays at 0, so nothing downstream treats it as convex.
 */
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "linalg/zlvVector.h"
#include "presolve/presolveConvexity.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveSupport.h"

namespace {

enum { kFree = 0, kLower = 1, kUpper = 2, kBoth = 3, kEqual = 4 };

int32_t boundClass(const ZLV_context *ctx, double lo, double up)
{
    const bool hasLo = presolveFiniteLower(ctx, lo);
    const bool hasUp = presolveFiniteUpper(ctx, up);
    if (!hasLo && !hasUp) return kFree;
    if (!hasLo) return kUpper;
    if (!hasUp) return kLower;
    return closeRelative(lo, up, kPresolveEqualTol) != 0 ? kEqual : kBoth;
}

bool linearType(int32_t type)
{
    return type == -1 || type == 1;
}

void classifyRows(ZLV_context *ctx)
{
    const int32_t m = ctx->pre_m;
    ctx->numLinEqCons = ctx->numNonlinEqCons = 0;
    ctx->numLinIneqCons = ctx->numNonlinIneqCons = 0;
    ctx->numRangeCons = 0;
    ctx->allConsLinear = 1;
    for (int32_t k = 0; k < m; ++k) {
        const int32_t cls = boundClass(ctx, ctx->pre_cLoBnds[k], ctx->pre_cUpBnds[k]);
        ctx->conType[k] = cls;
        const bool linear = linearType(ctx->pre_conType[k]);
        if (!linear) ctx->allConsLinear = 0;
        if (cls == kEqual) {
            if (linear) ctx->numLinEqCons++;
            else ctx->numNonlinEqCons++;
        } else if (cls != kFree) {
            if (linear) ctx->numLinIneqCons++;
            else ctx->numNonlinIneqCons++;
            if (cls == kBoth) ctx->numRangeCons++;
        }
    }
    ctx->numEqCons = ctx->numLinEqCons + ctx->numNonlinEqCons;
    ctx->numIneqCons = ctx->numLinIneqCons + ctx->numNonlinIneqCons;
    ctx->pre_nnzJeq = ctx->pre_nnzJineq = 0;
    for (int64_t e = 0; e < ctx->pre_nnzJ; ++e) {
        const int32_t cls = ctx->conType[ctx->pre_jacIndexCons[e]];
        if (cls == kEqual) ctx->pre_nnzJeq++;
        else if (cls != kFree) ctx->pre_nnzJineq++;
    }
}

void classifyProblem(ZLV_context *ctx)
{
    const int32_t objType = ctx->pre_objType;
    const int32_t m = ctx->pre_m;
    bool linOrQuad = true;
    for (int32_t k = 0; k < m; ++k) {
        const int32_t type = ctx->pre_conType[k];
        if (!linearType(type) && type != 2) linOrQuad = false;
    }
    ctx->isLP = ctx->isQP = ctx->isQCQP = 0;
    if (ctx->allConsLinear) {
        ctx->isLP = objType == -1 || objType == 1 ? 1 : 0;
        ctx->isQP = objType == 2 ? 1 : 0;
    } else if (m > 0 && linOrQuad && (objType == -1 || objType == 1 || objType == 2)) {
        ctx->isQCQP = 1;
    }
    ctx->hasComplementarity = ctx->numCompCons > 0 ? 1 : 0;
    if (ctx->hasComplementarity) ctx->isLP = ctx->isQP = ctx->isQCQP = 0;

    ctx->isUnconstrained = ctx->isBoundConstrained = 0;
    if (m == 0 && !ctx->hasComplementarity) {
        if (ctx->pre_numFreeVars == ctx->pre_n) {
            ctx->isUnconstrained = 1;
            ctx->isLP = ctx->isQP = 0;
        } else {
            ctx->isBoundConstrained = 1;
        }
    }

    ctx->isLinearLsq = 0;
    if (ctx->isNewApi && ctx->isLsq && ctx->numRsds > 0 && ctx->rsdEvalFlags != nullptr) {
        ctx->isLinearLsq = 1;
        for (int32_t r = 0; r < ctx->numRsds; ++r)
            if (!linearType(ctx->rsdEvalFlags[r])) ctx->isLinearLsq = 0;
    }
}

/* The convexity decision; see the head of the file. */
void decideConvexity(ZLV_context *ctx)
{
    ctx->objQuadConvex = -1;
    freeIntArray(&ctx->conQuadConvex);
    ctx->consConvex = 0;
    if (ctx->hasComplementarity) ctx->isConvex = -1;
    else if (ctx->isLP || ctx->convex == 1) ctx->isConvex = 1;
    else if (ctx->convex == 0) ctx->isConvex = -1;
    else if (ctx->isQP || (ctx->isQCQP && ctx->isNewApi)) {
        if (ctx->debug == 1) printMessage(ctx, "Starting convexity check...");
        if (ctx->timers != nullptr) startTimer(ctx->timers, 47);
        ctx->isConvex = checkQuadConvexity(ctx, &ctx->consConvex) == 1 ? 1 : 0;
        if (ctx->timers != nullptr) stopTimer(ctx->timers, 47);
        if (ctx->debug == 1) printMessage(ctx, "finished.\n");
    } else ctx->isConvex = 0;
    if (ctx->isConvex == 1) ctx->consConvex = 1;
}

} // namespace

void classifyVarBounds(ZLV_context *ctx)
{
    ctx->pre_numFixedVars = ctx->pre_numFiniteBounds = ctx->pre_numFreeVars = 0;
    for (int32_t j = 0; j < ctx->pre_n; ++j) {
        const int32_t cls = boundClass(ctx, ctx->pre_xLoBnds[j], ctx->pre_xUpBnds[j]);
        ctx->pre_xBndClass[j] = cls;
        switch (cls) {
        case kFree: ctx->pre_numFreeVars++; break;
        case kLower:
        case kUpper: ctx->pre_numFiniteBounds++; break;
        case kBoth: ctx->pre_numFiniteBounds += 2; break;
        default: ctx->pre_numFixedVars++; break;
        }
    }
}

void classifyInternalProblem(ZLV_context *ctx)
{
    classifyVarBounds(ctx);
    classifyRows(ctx);
    ctx->excessEqualities = ctx->numEqCons + ctx->pre_numFixedVars > ctx->pre_n ? 1 : 0;
    classifyProblem(ctx);
    decideConvexity(ctx);
}
