/* presolveRecord.cpp -- life of the presolve record and its operation stack. */
#include "presolve/presolveRecord.h"

#include <algorithm>
#include <cstring>

#include "context/zlvMemory.h"

namespace {

/* Stacks of small problems start at twice the problem size, larger ones at
 * one block; a full stack grows by one block. */
constexpr int32_t kStackBlock = 1000;

uint64_t atLeastOne(int64_t count)
{
    return static_cast<uint64_t>(std::max<int64_t>(count, 1));
}

/* Allocates entries [from, to) of a stack whose pointer array is large
 * enough; the capacity counts the entries that exist, so a failure half
 * way leaves a stack that is consistent and frees cleanly. */
void allocStackEntries(ZLV_context *ctx, ZLV_presolve_stack *stack, int32_t from, int32_t to)
{
    for (int32_t k = from; k < to; ++k) {
        allocRecord(ctx, &stack->entries[k]);
        stack->entries[k]->position = k;
        stack->capacity = k + 1;
    }
}

ZLV_presolve_stack *newPresolveStack(ZLV_context *ctx, ZLV_presolve_record *record)
{
    const int64_t size = 2 * (static_cast<int64_t>(ctx->app_n) + ctx->app_m);
    const int32_t capacity = size < 999 ? static_cast<int32_t>(std::max<int64_t>(size, 1)) : kStackBlock;
    allocRecord(ctx, &record->ops);
    ZLV_presolve_stack *stack = record->ops;
    stack->context = ctx;
    stack->top = -1;
    allocRecord(ctx, &stack->entries, static_cast<uint64_t>(capacity));
    allocStackEntries(ctx, stack, 0, capacity);
    return stack;
}

void freePresolveStack(ZLV_presolve_stack **stack)
{
    if (*stack == nullptr) return;
    if ((*stack)->entries != nullptr) {
        for (int32_t k = 0; k < (*stack)->capacity; ++k) freeRecord(&(*stack)->entries[k]);
        freeRecord(&(*stack)->entries);
    }
    freeRecord(stack);
}

void buildRecord(ZLV_context *ctx, ZLV_presolve_record *record)
{
    const int32_t n = ctx->app_n;
    const int32_t m = ctx->app_m;
    allocRecord(ctx, &record->fixedVars, atLeastOne(n));
    allocRecord(ctx, &record->rowSingletons, atLeastOne(m));
    allocRecord(ctx, &record->forcingRows, atLeastOne(m));
    allocRecord(ctx, &record->doubletons, atLeastOne(m));
    allocRecord(ctx, &record->colElims, atLeastOne(n));
    if (ctx->presolveTightenInUse == 1) allocRecord(ctx, &record->boundRelaxes, atLeastOne(2 * int64_t{n}));
    if (ctx->pre_improvecoefficients > 0) allocRecord(ctx, &record->coefImprovements, atLeastOne(ctx->app_nnzJ));
    if (ctx->pre_redundancylevel > 0) allocIntArray(ctx, &record->lpRedundantRows, atLeastOne(2 * int64_t{m}));
    newPresolveStack(ctx, record);
    record->failIndex = -1;
    allocDoubleArray(ctx, &record->objCoefs, atLeastOne(n));
    if (ctx->app_objGrad != nullptr && n > 0)
        std::memcpy(record->objCoefs, ctx->app_objGrad, sizeof(double) * static_cast<size_t>(n));
    allocDoubleArray(ctx, &record->madeXLo, atLeastOne(n));
    allocDoubleArray(ctx, &record->madeXUp, atLeastOne(n));
    if (ctx->app_xLoBnds != nullptr && n > 0)
        std::memcpy(record->madeXLo, ctx->app_xLoBnds, sizeof(double) * static_cast<size_t>(n));
    if (ctx->app_xUpBnds != nullptr && n > 0)
        std::memcpy(record->madeXUp, ctx->app_xUpBnds, sizeof(double) * static_cast<size_t>(n));
}

} // namespace

ZLV_presolve_record *newPresolveRecord(ZLV_context *ctx)
{
    ZLV_presolve_record *record = nullptr;
    allocRecord(ctx, &record);
    try {
        buildRecord(ctx, record);
    } catch (...) {
        /* The failure travels on to the public entry; nothing of the half
         * made record may stay behind. */
        freePresolveRecord(ctx, record);
        throw;
    }
    return record;
}

void freePresolveRecord(ZLV_context *, ZLV_presolve_record *record)
{
    if (record == nullptr) return;
    freePresolveStack(&record->ops);
    if (record->colElims != nullptr) {
        for (int32_t k = 0; k < record->numColElims; ++k) freeLongArray(&record->colElims[k].elems);
    }
    freeRecord(&record->fixedVars);
    freeRecord(&record->rowSingletons);
    freeRecord(&record->forcingRows);
    freeRecord(&record->doubletons);
    freeRecord(&record->colElims);
    freeRecord(&record->boundRelaxes);
    freeRecord(&record->coefImprovements);
    freeIntArray(&record->lpRedundantRows);
    freeDoubleArray(&record->objCoefs);
    freeDoubleArray(&record->madeXLo);
    freeDoubleArray(&record->madeXUp);
    freeRecord(&record);
}

void releaseIdlePresolveRecord(ZLV_presolve_record *record)
{
    const bool pushed = record->ops != nullptr && record->ops->top >= 0;
    if (pushed || record->numOps > 0 || record->numCoefImprovements > 0 || record->numLpRedundantRows > 0) return;
    /* Nothing reads them once the reductions are over: the costs serve the
     * reductions alone, and the check that a presolve still holds reads the
     * presolved bounds in place of the ones it started from, which are the
     * same when nothing was reduced. */
    freeDoubleArray(&record->objCoefs);
    freeDoubleArray(&record->madeXLo);
    freeDoubleArray(&record->madeXUp);
}

int32_t pushPresolveOp(ZLV_presolve_stack *stack, int32_t kind, int32_t index, void *record)
{
    const int32_t position = stack->top + 1;
    if (position >= stack->capacity) {
        /* A new pointer block rather than a reallocation: a failed grow
         * would free the old block and lose the entries it points to. */
        ZLV_context *ctx = stack->context;
        const int32_t old = stack->capacity;
        const int32_t grown = old + kStackBlock;
        ZLV_presolve_op **entries = nullptr;
        allocRecord(ctx, &entries, static_cast<uint64_t>(grown));
        std::memcpy(entries, stack->entries, sizeof(ZLV_presolve_op *) * static_cast<size_t>(old));
        freeRecord(&stack->entries);
        stack->entries = entries;
        allocStackEntries(ctx, stack, old, grown);
    }
    ZLV_presolve_op *op = stack->entries[position];
    op->kind = kind;
    op->index = index;
    op->record = record;
    stack->top = position;
    return position;
}

ZLV_presolve_op *popPresolveOp(ZLV_presolve_stack *stack)
{
    if (stack == nullptr || stack->top < 0) return nullptr;
    return stack->entries[stack->top--];
}
