/* barrierFormulation.cpp -- which block form each linear system takes, and
 * whether the KKT system also answers the augmented-system requests. */
#include "barrier/barrierInit.h"
#include "barrier/barrierLinsys.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvStructure.h"

namespace {

/* A legacy problem loaded with datacheck 0 may list a Jacobian position
 * twice. The coordinate forms add the two entries up, but the compressed
 * copy of the eliminated rows cannot hold them, so such a problem keeps
 * its rows. */
bool jacobianHasRepeats(ZLV_context *ctx)
{
    const int64_t nnz = ctx->pre_nnzJ;
    if (nnz < 2 || ctx->pre_m < 1) return false;
    ZlvScopedLongs starts, positions;
    ZlvScopedInts cols;
    allocInt64Array(ctx, &starts.p, static_cast<uint64_t>(ctx->pre_m) + 1);
    allocInt64Array(ctx, &positions.p, static_cast<uint64_t>(nnz));
    allocIntArray(ctx, &cols.p, static_cast<uint64_t>(nnz));
    int64_t out = 0;
    tripletsToCompressedSorted(ctx, 0, 0, ctx->pre_m, ctx->pre_n, nnz, ctx->pre_jacIndexCons,
                               ctx->pre_jacIndexVars, &out, starts.p, cols.p, positions.p);
    for (int32_t r = 0; r < ctx->pre_m; ++r)
        for (int64_t p = starts.p[r] + 1; p < starts.p[r + 1]; ++p)
            if (cols.p[p] == cols.p[p - 1]) return true;
    return false;
}

bool usesCallback(const ZLV_context *ctx)
{
    return ctx->lsys.aug.linsolver == ZLV_LINSOLVER_CALLBACK || ctx->lsys.kkt.linsolver == ZLV_LINSOLVER_CALLBACK;
}

/* Formulation 2 eliminates the bound rows: only worth it when there are
 * some, and not next to reformulated cones. */
bool boundFormPossible(const ZLV_context *ctx)
{
    return ctx->numConesReformulated == 0 && ctx->bar.barNumBoundRows >= 1;
}

void setAll(ZLV_context *ctx, int32_t formulation)
{
    ctx->barLinsysInUse = formulation;
    ctx->lsys.aug.formulation = formulation;
    ctx->lsys.kkt.formulation = formulation;
}

/* Formulation 3 eliminates inequality rows next to the bound rows; it
 * needs a barrier problem made of plain inequality and bound rows, a
 * Hessian it can condense, and a solver that takes its pattern. */
bool eliminationPossible(ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    return b.barNumPenaltyVars == 0 && b.barNumRelaxVars == 0 && b.barNumFixedRows == 0 &&
           ctx->numCones == 0 && ctx->numConesReformulated == 0 && ctx->hessoptInUse != 6 &&
           ctx->numCompCons == 0 && ctx->linsolverInUse != 7 && ctx->linsolverInUse != 8 &&
           !usesCallback(ctx) && !jacobianHasRepeats(ctx);
}

void checkElimination(ZLV_context *ctx)
{
    if (eliminationPossible(ctx)) return;
    const int32_t replacement =
        (ctx->numConesReformulated == 0 && ctx->bar.barNumBoundRows > 10000) ? 2 : 1;
    if (ctx->barLinsysInUse == 3) ctx->barLinsysInUse = replacement;
    if (ctx->lsys.aug.formulation == 3) ctx->lsys.aug.formulation = replacement;
    if (ctx->lsys.kkt.formulation == 3) ctx->lsys.kkt.formulation = replacement;
}

bool pairHasElimination(const ZLV_context *ctx)
{
    return ctx->lsys.aug.formulation == 3 || ctx->lsys.kkt.formulation == 3;
}

void tryElimination(ZLV_context *ctx)
{
    if (ctx->bar.barNumIneqRows < 1) {
        if (boundFormPossible(ctx)) {
            setAll(ctx, 2);
            return;
        }
        if (pairHasElimination(ctx)) checkElimination(ctx);
        return;
    }
    setAll(ctx, 3);
    checkElimination(ctx);
}

} // namespace

void barrierChooseFormulations(ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t option = ctx->bar_linsys;
    const int32_t state = ctx->barSwitchState;

    /* Back from the feasibility problem: the pair saved by the switch. */
    if (b.isRerun && state == 5) {
        ctx->lsys.aug.formulation = b.savedAugFormulation;
        ctx->lsys.kkt.formulation = b.savedKktFormulation;
        ctx->barLinsysInUse = b.savedKktFormulation;
        if (option == 3) tryElimination(ctx);
        else if (pairHasElimination(ctx)) checkElimination(ctx);
        return;
    }

    const bool plain = !ctx->isBoundConstrained && ctx->numCompCons == 0 && b.barNumBoundRows < 10000 &&
                       !(b.isRerun && state == 4 && ctx->hessoptInUse == 1);
    if (option == 2 || (!plain && option == -1 && ctx->algorithmInUse == 1)) {
        setAll(ctx, boundFormPossible(ctx) ? 2 : 1);
        return;
    }
    setAll(ctx, 1);
    if (option == 3) tryElimination(ctx);
}

int32_t barrierKktServesAsAug(const ZLV_context *ctx)
{
    const int32_t storage = ctx->bar_linsys_storage;
    const bool candidate =
        storage == 1 ||
        (storage == -1 && (ctx->isConvex == 1 || (ctx->numConesIdentified > 0 && ctx->bar_conic_enable == 1) ||
                           usesCallback(ctx)));
    return candidate && ctx->algorithmInUse == 1 && ctx->numCompCons == 0 && ctx->hessoptInUse != 6 &&
                   ctx->linsolverInUse != 3 && ctx->barLinsysInUse != 3
               ? 1
               : 0;
}
