/* zvAssembly.cpp -- the Jacobian, residual-Jacobian, Hessian and
 * objective-gradient structures built from the model's entry lists. */
#include "api/zvAssembly.h"

#include <algorithm>

#include "api/zvCallbacks.h"
#include "api/zvGrow.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvSort.h"

namespace {

/* Work arrays of one build, released however the build ends. */
struct BuildWork {
    int32_t *ints = nullptr;
    int32_t *ints2 = nullptr;
    int32_t *ints3 = nullptr;
    int64_t *longs = nullptr;
    int64_t *longs2 = nullptr;
    ~BuildWork()
    {
        freeIntArray(&ints);
        freeIntArray(&ints2);
        freeIntArray(&ints3);
        freeLongArray(&longs);
        freeLongArray(&longs2);
    }
};

inline uint64_t atLeastOne(int64_t count) { return static_cast<uint64_t>(count > 0 ? count : 1); }

/* Sorts a coordinate list into row-major order without merging and leaves
 * in pos[k] the new index of the entry that was at k. */
void sortList(ZLV_context *ctx, int32_t numRows, int32_t numCols, int64_t count, int32_t *rows,
              int32_t *cols, double *values, int64_t *pos)
{
    int64_t nnz = count;
    if (count == 1) pos[0] = 0;
    sortTripletsByRow(ctx, 0, numRows, numCols, &nnz, rows, cols, values, pos);
}

/* Moves an int array along a permutation given as new positions. */
void permuteInts(ZLV_context *ctx, int32_t *values, const int64_t *pos, int64_t count)
{
    BuildWork tmp;
    allocIntArray(ctx, &tmp.ints, atLeastOne(count));
    for (int64_t k = 0; k < count; k++) tmp.ints[pos[k]] = values[k];
    std::copy(tmp.ints, tmp.ints + count, values);
}

/* The merging rule: walks a sorted list and turns pos (sorted index ->
 * anything) into sorted index -> assembled index, a new slot whenever the
 * pair differs from the last distinct one. Returns the number of slots and
 * reports whether any pair repeated. */
int64_t mergeSorted(const int32_t *rows, const int32_t *cols, int64_t count, int64_t *pos,
                    bool *hadDuplicate)
{
    int64_t slots = 0;
    *hadDuplicate = false;
    for (int64_t s = 0; s < count; s++) {
        if (s > 0 && rows[s] == rows[s - 1] && cols[s] == cols[s - 1]) {
            pos[s] = slots - 1;
            *hadDuplicate = true;
        } else {
            pos[s] = slots++;
        }
    }
    return slots;
}

/* Stable order of a list by source code (keys 0..3): work.longs2[t] is the
 * list index of the entry that goes to t. The list must hold exactly
 * `linear` linear and `quad` quadratic entries besides callback entries;
 * anything else means a broken list, which must not be assembled. */
void orderBySource(ZLV_context *ctx, const int32_t *source, int64_t count, int64_t linear,
                   int64_t quad, BuildWork &work)
{
    allocIntArray(ctx, &work.ints3, atLeastOne(count));
    allocLongArray(ctx, &work.longs2, atLeastOne(count));
    for (int64_t e = 0; e < count; e++)
        if (source[e] < ZV_SOURCE_LINEAR || source[e] > ZV_SOURCE_CALLBACK) zlvFail(ctx, ZLV_RC_INTERNAL_ERROR);
    int64_t below[4];
    countingSortIntLong(source, work.ints3, work.longs2, below, 4, count);
    /* below[v] is the number of entries whose source is under v. */
    if (below[2] - below[1] != linear || below[3] - below[2] != quad) zlvFail(ctx, ZLV_RC_INTERNAL_ERROR);
}

/* Gathers the first `keep` entries of an array along perm. */
template <class T>
void gather(ZLV_context *ctx, T *values, const int64_t *perm, int64_t keep)
{
    ZvGrown<T> tmp;
    tmp.build(ctx, nullptr, keep, 0);
    for (int64_t t = 0; t < keep; t++) tmp.data()[t] = values[perm[t]];
    std::copy(tmp.data(), tmp.data() + keep, values);
}

/* The callback records of the model, each with its Jacobian pattern. */
inline ZV_callback_record *callbackAt(const ZV_model_record *model, int32_t c)
{
    return model->callbacks[c];
}

} // namespace

/* ---- Jacobian ---------------------------------------------------------------- */

namespace {

/* Rebuild: grows the list back to all its entries and writes the callback
 * entries back between the quadratic entries and the terms added since the
 * last build, read from the assembled pattern at their positions. Each
 * callback's jacListIndex is pointed at its restored entries. */
void restoreJacobianList(ZLV_context *ctx, ZV_model_record *model)
{
    ZV_linear_structure *s = model->linStruct;
    ZV_quadratic_structure *q = model->quadStruct;
    const int64_t count = model->jacEntryCount;
    const uint64_t size = atLeastOne(count);
    allocIntArray(ctx, &model->jacEntryCons, size);
    allocIntArray(ctx, &model->jacEntryVars, size);
    allocDoubleArray(ctx, &model->jacEntryValues, size);
    allocIntArray(ctx, &model->jacEntrySource, size);

    const int64_t L = s->conCountAtSolve;
    const int64_t Q = q->numJacEntries;
    for (int64_t e = 0; e < L; e++) model->jacEntrySource[e] = ZV_SOURCE_LINEAR;
    for (int64_t e = L; e < L + Q; e++) {
        model->jacEntrySource[e] = ZV_SOURCE_QUADRATIC;
        model->jacEntryValues[e] = 0.0;
    }
    int64_t e = L + Q;
    for (int32_t c = 0; c < model->numCallbacks; c++) {
        ZV_callback_record *cb = callbackAt(model, c);
        if (cb->nnzJ > 0) allocLongArray(ctx, &cb->jacListIndex, static_cast<uint64_t>(cb->nnzJ));
        for (int64_t k = 0; k < cb->nnzJ; k++, e++) {
            const int64_t slot = cb->jacPos[k];
            model->jacEntryCons[e] = ctx->app_jacIndexCons[slot];
            model->jacEntryVars[e] = ctx->app_jacIndexVars[slot];
            model->jacEntryValues[e] = 0.0;
            model->jacEntrySource[e] = ZV_SOURCE_CALLBACK;
            cb->jacListIndex[k] = e;
        }
    }
    /* The list must hold exactly the old linear, quadratic and callback
     * entries before the terms added since; anything else is a broken list. */
    if (e != model->jacEntryCountSolved) zlvFail(ctx, ZLV_RC_INTERNAL_ERROR);
}

int assembleJacobianStructure(ZLV_context *ctx, ZV_model_record *model)
{
    ZV_linear_structure *s = model->linStruct;
    ZV_quadratic_structure *q = model->quadStruct;
    const int32_t m = ctx->app_m;
    const int32_t n = ctx->app_n;
    if (m == 0) {
        ctx->app_nnzJ = 0;
        return 0;
    }

    /* Whether this is the first build follows from the list itself: a model
     * solved before, a child holding a copy of built lists, and a model whose
     * last solve stopped after the assembly all rebuild. */
    const bool first = !s->jacobianBuilt;
    if (first) {
        addQuadStructJacEntries(q);
        /* Every entry carries a value slot (0 for non-linear sources). */
        allocDoubleArray(ctx, &model->jacEntryValues, atLeastOne(model->jacEntryCount));
    } else {
        restoreJacobianList(ctx, model);
        const int64_t before = model->jacEntryCount;
        applyLinearStructChanges(ctx, model);
        /* Deleted old terms moved the callback entries down. */
        const int64_t deleted = before - model->jacEntryCount;
        if (deleted > 0) {
            for (int32_t c = 0; c < model->numCallbacks; c++) {
                ZV_callback_record *cb = callbackAt(model, c);
                for (int64_t k = 0; k < cb->nnzJ; k++) cb->jacListIndex[k] -= deleted;
            }
        }
    }

    const int64_t count = model->jacEntryCount;
    int64_t nnzJ = 0;
    if (count > 0) {
        freeLongArray(&model->jacEntryOrder);
        allocLongArray(ctx, &model->jacEntryOrder, static_cast<uint64_t>(count));
        int64_t *pos = model->jacEntryOrder;
        sortList(ctx, m, n, count, model->jacEntryCons, model->jacEntryVars,
                 s->conTermCount > 0 ? model->jacEntryValues : nullptr, pos);

        /* Every build remaps the callbacks: entries added on new pairs since
         * the last build move every later slot. */
        for (int32_t c = 0; c < model->numCallbacks; c++) {
            ZV_callback_record *cb = callbackAt(model, c);
            if (cb->nnzJ <= 0) continue;
            allocLongArray(ctx, &cb->jacPos, static_cast<uint64_t>(cb->nnzJ));
            for (int64_t k = 0; k < cb->nnzJ; k++) cb->jacPos[k] = pos[cb->jacListIndex[k]];
        }
        permuteInts(ctx, model->jacEntrySource, pos, count);

        bool duplicate = false;
        nnzJ = mergeSorted(model->jacEntryCons, model->jacEntryVars, count, pos, &duplicate);
        for (int32_t c = 0; c < model->numCallbacks; c++) {
            ZV_callback_record *cb = callbackAt(model, c);
            for (int64_t k = 0; k < cb->nnzJ; k++) cb->jacPos[k] = pos[cb->jacPos[k]];
        }
    }
    ctx->app_nnzJ = nnzJ;

    /* The assembled pattern and its rows. */
    if (nnzJ > 0) {
        allocIntArray(ctx, &ctx->app_jacIndexCons, static_cast<uint64_t>(nnzJ));
        allocIntArray(ctx, &ctx->app_jacIndexVars, static_cast<uint64_t>(nnzJ));
    }
    freeIntArray(&ctx->app_jacRowCounts);
    freeLongArray(&ctx->app_jacRowStart);
    allocIntArray(ctx, &ctx->app_jacRowCounts, static_cast<uint64_t>(m));
    allocLongArray(ctx, &ctx->app_jacRowStart, static_cast<uint64_t>(m) + 1);
    for (int64_t e = 0; e < count; e++) {
        const int64_t slot = model->jacEntryOrder[e];
        if (e > 0 && model->jacEntryOrder[e - 1] == slot) continue;
        ctx->app_jacIndexCons[slot] = model->jacEntryCons[e];
        ctx->app_jacIndexVars[slot] = model->jacEntryVars[e];
        ctx->app_jacRowCounts[model->jacEntryCons[e]]++;
    }
    ctx->app_jacRowStart[0] = 0;
    for (int32_t i = 0; i < m; i++) ctx->app_jacRowStart[i + 1] = ctx->app_jacRowStart[i] + ctx->app_jacRowCounts[i];

    /* Linear entries first, then quadratic ones, each in row-major order;
     * the callback entries leave the list (they live on in jacPos). */
    const int64_t linear = s->conTermCount;
    const int64_t quad = q->numJacEntries;
    if (count > 0) {
        BuildWork work;
        orderBySource(ctx, model->jacEntrySource, count, linear, quad, work);
        const int64_t *perm = work.longs2;
        const int64_t keep = linear + quad;
        gather(ctx, model->jacEntryCons, perm, keep);
        gather(ctx, model->jacEntryVars, perm, keep);
        gather(ctx, model->jacEntryOrder, perm, keep);
        if (linear > 0) gather(ctx, model->jacEntryValues, perm, linear);
    }
    allocDoubleArray(ctx, &model->jacEntryValues, atLeastOne(linear));
    allocIntArray(ctx, &model->jacEntryCons, static_cast<uint64_t>(linear + quad + 1));
    allocIntArray(ctx, &model->jacEntryVars, static_cast<uint64_t>(linear + quad + 1));
    allocLongArray(ctx, &model->jacEntryOrder, static_cast<uint64_t>(linear + quad + 1));
    freeIntArray(&model->jacEntrySource);

    s->conCons = model->jacEntryCons;
    s->conVars = model->jacEntryVars;
    s->conCoefs = model->jacEntryValues;
    s->conPos = model->jacEntryOrder;
    q->jacViewCons = model->jacEntryCons + linear;
    q->jacViewVars = model->jacEntryVars + linear;
    q->jacViewPos = model->jacEntryOrder + linear;

    if (nnzJ > 0) {
        allocDoubleArray(ctx, &ctx->app_jac, static_cast<uint64_t>(nnzJ));
    } else {
        freeDoubleArray(&ctx->app_jac);
    }

    /* Where each constraint's quadratic entries lie. */
    freeIntArray(&q->jacCounts);
    freeLongArray(&q->jacStarts);
    allocIntArray(ctx, &q->jacCounts, static_cast<uint64_t>(m));
    allocLongArray(ctx, &q->jacStarts, static_cast<uint64_t>(m) + 1);
    for (int64_t e = 0; e < quad; e++) q->jacCounts[q->jacViewCons[e]]++;
    q->jacStarts[0] = 0;
    for (int32_t i = 0; i < m; i++) q->jacStarts[i + 1] = q->jacStarts[i] + q->jacCounts[i];

    /* The list now stands as a solve sees it: later changes count from here,
     * also when this solve fails before handing the model over. */
    s->jacobianBuilt = 1;
    s->conCountAtSolve = s->conTermCount;
    s->conDelCount = 0;
    freeIntArray(&s->conDelCons);
    freeIntArray(&s->conDelVars);
    model->jacEntryCountSolved = model->jacEntryCount;
    return 0;
}

} // namespace

int buildJacobianStructure(ZLV_context *ctx, ZV_model_record *model, int, int)
{
    return zlvDeadOnFailure(ctx, [&] { return assembleJacobianStructure(ctx, model); });
}

/* ---- Residual Jacobian ------------------------------------------------------- */

namespace {

/* Rebuild of the residual list: the linear terms keep their sorted places,
 * the callback entries come back from the assembled pattern and their
 * rsdJacPos becomes a list index again. Residual terms cannot change after
 * a solve, so the rebuild reproduces the same structure. */
void restoreRsdList(ZLV_context *ctx, ZV_model_record *model)
{
    ZV_linear_structure *s = model->linStruct;
    const int64_t count = model->rsdJacEntryCount;
    const uint64_t size = atLeastOne(count);
    allocIntArray(ctx, &model->rsdJacEntryRsds, size);
    allocIntArray(ctx, &model->rsdJacEntryVars, size);
    allocDoubleArray(ctx, &model->rsdJacEntryValues, size);
    allocIntArray(ctx, &model->rsdJacEntrySource, size);
    const int64_t R = s->rsdTermCount;
    for (int64_t e = 0; e < R; e++) model->rsdJacEntrySource[e] = ZV_SOURCE_LINEAR;
    int64_t e = R;
    for (int32_t c = 0; c < model->numCallbacks; c++) {
        ZV_callback_record *cb = callbackAt(model, c);
        for (int64_t k = 0; k < cb->nnzRsdJ; k++, e++) {
            const int64_t slot = cb->rsdJacPos[k];
            model->rsdJacEntryRsds[e] = static_cast<int32_t>(ctx->rsdJacIndexRsds[slot]);
            model->rsdJacEntryVars[e] = static_cast<int32_t>(ctx->rsdJacIndexVars[slot]);
            model->rsdJacEntryValues[e] = 0.0;
            model->rsdJacEntrySource[e] = ZV_SOURCE_CALLBACK;
            cb->rsdJacPos[k] = e;
        }
    }
    if (e != count) zlvFail(ctx, ZLV_RC_INTERNAL_ERROR);
}

int assembleRsdJacobianStructure(ZLV_context *ctx, ZV_model_record *model)
{
    ZV_linear_structure *s = model->linStruct;
    const int32_t numRsds = ctx->numRsds;
    const int32_t n = ctx->app_n;
    if (numRsds == 0) {
        ctx->nnzRsdJac = 0;
        return 0;
    }
    if (s->rsdJacobianBuilt) restoreRsdList(ctx, model);

    const int64_t count = model->rsdJacEntryCount;
    int64_t nnz = 0;
    if (count > 0) {
        freeLongArray(&model->rsdJacEntryOrder);
        allocLongArray(ctx, &model->rsdJacEntryOrder, static_cast<uint64_t>(count));
        int64_t *pos = model->rsdJacEntryOrder;
        sortList(ctx, numRsds, n, count, model->rsdJacEntryRsds, model->rsdJacEntryVars,
                 model->rsdJacEntryValues, pos);
        for (int32_t c = 0; c < model->numCallbacks; c++) {
            ZV_callback_record *cb = callbackAt(model, c);
            for (int64_t k = 0; k < cb->nnzRsdJ; k++) cb->rsdJacPos[k] = pos[cb->rsdJacPos[k]];
        }
        permuteInts(ctx, model->rsdJacEntrySource, pos, count);

        bool duplicate = false;
        nnz = mergeSorted(model->rsdJacEntryRsds, model->rsdJacEntryVars, count, pos, &duplicate);
        for (int32_t c = 0; c < model->numCallbacks; c++) {
            ZV_callback_record *cb = callbackAt(model, c);
            for (int64_t k = 0; k < cb->nnzRsdJ; k++) cb->rsdJacPos[k] = pos[cb->rsdJacPos[k]];
        }
        if (nnz > 0) {
            allocInt64Array(ctx, &ctx->rsdJacIndexRsds, static_cast<uint64_t>(nnz));
            allocInt64Array(ctx, &ctx->rsdJacIndexVars, static_cast<uint64_t>(nnz));
        }
        for (int64_t e = 0; e < count; e++) {
            if (e > 0 && pos[e - 1] == pos[e]) continue;
            ctx->rsdJacIndexRsds[pos[e]] = model->rsdJacEntryRsds[e];
            ctx->rsdJacIndexVars[pos[e]] = model->rsdJacEntryVars[e];
        }

        /* Linear terms first; the callback entries leave the list. */
        BuildWork work;
        orderBySource(ctx, model->rsdJacEntrySource, count, s->rsdTermCount, 0, work);
        const int64_t *perm = work.longs2;
        gather(ctx, model->rsdJacEntryRsds, perm, count);
        gather(ctx, model->rsdJacEntryVars, perm, count);
        gather(ctx, model->rsdJacEntryOrder, perm, count);
        gather(ctx, model->rsdJacEntryValues, perm, count);
    }
    ctx->nnzRsdJac = nnz;

    const int64_t R = s->rsdTermCount;
    const uint64_t keep = atLeastOne(R);
    allocIntArray(ctx, &model->rsdJacEntryRsds, keep);
    allocIntArray(ctx, &model->rsdJacEntryVars, keep);
    allocLongArray(ctx, &model->rsdJacEntryOrder, keep);
    allocDoubleArray(ctx, &model->rsdJacEntryValues, keep);
    freeIntArray(&model->rsdJacEntrySource);
    s->rsdRsds = model->rsdJacEntryRsds;
    s->rsdVars = model->rsdJacEntryVars;
    s->rsdPos = model->rsdJacEntryOrder;
    s->rsdCoefs = model->rsdJacEntryValues;

    if (nnz > 0) {
        allocDoubleArray(ctx, &ctx->rsdJac, static_cast<uint64_t>(nnz));
        for (int64_t k = 0; k < nnz; k++) ctx->rsdJac[k] = 1.0;
    } else {
        freeDoubleArray(&ctx->rsdJac);
    }
    s->rsdJacobianBuilt = 1;
    model->rsdJacEntryCountSolved = model->rsdJacEntryCount;
    return 0;
}

} // namespace

int buildRsdJacobianStructure(ZLV_context *ctx, ZV_model_record *model)
{
    return zlvDeadOnFailure(ctx, [&] { return assembleRsdJacobianStructure(ctx, model); });
}

/* ---- Hessian of the quadratic terms and callback patterns --------------------- */

namespace {

int assembleQuadHessianStructure(ZLV_context *ctx, ZV_model_record *model)
{
    ZV_quadratic_structure *q = model->quadStruct;
    if (q->hessianBuilt) return 0;
    q->hessianBuilt = 1;
    const int32_t m = ctx->app_m;
    const int32_t n = ctx->app_n;
    const int64_t count = model->hessEntryCount;
    if (count == 0) {
        ctx->app_nnzH = 0;
        return 0;
    }
    const int64_t T = q->numTerms;

    /* Callback entries belong to no row: they sort after every term. */
    allocIntArray(ctx, &model->hessEntryWork, static_cast<uint64_t>(count));
    for (int64_t e = 0; e < count; e++)
        if (model->hessEntrySource[e] == ZV_SOURCE_CALLBACK) model->hessEntryWork[e] = m;

    freeLongArray(&model->hessEntryOrder);
    allocLongArray(ctx, &model->hessEntryOrder, static_cast<uint64_t>(count));
    int64_t *pos = model->hessEntryOrder;
    sortList(ctx, n, n, count, model->hessEntryVars1, model->hessEntryVars2,
             T > 0 ? model->hessEntryValues : nullptr, pos);
    for (int32_t c = 0; c < model->numCallbacks; c++) {
        ZV_callback_record *cb = callbackAt(model, c);
        for (int64_t k = 0; k < cb->nnzH; k++) cb->hessPos[k] = pos[cb->hessPos[k]];
    }
    permuteInts(ctx, model->hessEntryWork, pos, count);
    permuteInts(ctx, model->hessEntrySource, pos, count);

    bool duplicate = false;
    if (ctx->hessoptInUse == 1) {
        const int64_t nnzH = mergeSorted(model->hessEntryVars1, model->hessEntryVars2, count, pos, &duplicate);
        ctx->app_nnzH = nnzH;
        allocIntArray(ctx, &ctx->app_hessIndexRows, atLeastOne(nnzH));
        allocIntArray(ctx, &ctx->app_hessIndexCols, atLeastOne(nnzH));
        for (int64_t e = 0; e < count; e++) {
            if (e > 0 && pos[e - 1] == pos[e]) continue;
            ctx->app_hessIndexRows[pos[e]] = model->hessEntryVars1[e];
            ctx->app_hessIndexCols[pos[e]] = model->hessEntryVars2[e];
        }
        for (int32_t c = 0; c < model->numCallbacks; c++) {
            ZV_callback_record *cb = callbackAt(model, c);
            for (int64_t k = 0; k < cb->nnzH; k++) cb->hessPos[k] = pos[cb->hessPos[k]];
        }
    } else {
        ctx->app_nnzH = 0;
        if (ctx->hessoptInUse == 2 || ctx->hessoptInUse == 3 || ctx->hessoptInUse == 7) {
            freeIntArray(&ctx->app_hessIndexRows);
            freeIntArray(&ctx->app_hessIndexCols);
        }
    }
    freeIntArray(&model->hessEntrySource);

    if (T > 0) {
        /* Objective terms first, then constraint 0, 1, ...; callback entries
         * last. Stable, so each group stays in (a, b) order. */
        BuildWork work;
        allocIntArray(ctx, &work.ints, static_cast<uint64_t>(count));
        allocIntArray(ctx, &work.ints2, static_cast<uint64_t>(count));
        allocLongArray(ctx, &work.longs, static_cast<uint64_t>(count));
        allocLongArray(ctx, &work.longs2, static_cast<uint64_t>(m) + 2);
        for (int64_t e = 0; e < count; e++) work.ints[e] = model->hessEntryWork[e] + 1;
        countingSortIntLong(work.ints, work.ints2, work.longs, work.longs2, m + 2, count);
        const int64_t *perm = work.longs;
        gather(ctx, model->hessEntryVars1, perm, T);
        gather(ctx, model->hessEntryVars2, perm, T);
        gather(ctx, model->hessEntryOrder, perm, T);
        gather(ctx, model->hessEntryValues, perm, T);
        gather(ctx, model->hessEntryWork, perm, T);

        if (duplicate) {
            /* Equal (row, a, b) terms are adjacent now; the first takes the sum. */
            int64_t last = 0;
            for (int64_t t = 1; t < T; t++) {
                if (model->hessEntryWork[t] == model->hessEntryWork[last] &&
                    model->hessEntryVars1[t] == model->hessEntryVars1[last] &&
                    model->hessEntryVars2[t] == model->hessEntryVars2[last]) {
                    model->hessEntryValues[last] += model->hessEntryValues[t];
                } else {
                    last++;
                    model->hessEntryVars1[last] = model->hessEntryVars1[t];
                    model->hessEntryVars2[last] = model->hessEntryVars2[t];
                    model->hessEntryOrder[last] = model->hessEntryOrder[t];
                    model->hessEntryValues[last] = model->hessEntryValues[t];
                    model->hessEntryWork[last] = model->hessEntryWork[t];
                }
            }
            int64_t objTerms = 0;
            for (int64_t t = 0; t <= last; t++)
                if (model->hessEntryWork[t] < 0) objTerms++;
            q->numTerms = last + 1;
            q->numObjTerms = objTerms;
            q->numConTerms = q->numTerms - objTerms;
        }
    }

    const int64_t terms = q->numTerms;
    const uint64_t keep = atLeastOne(terms);
    allocIntArray(ctx, &model->hessEntryVars1, keep);
    allocIntArray(ctx, &model->hessEntryVars2, keep);
    allocLongArray(ctx, &model->hessEntryOrder, keep);
    allocDoubleArray(ctx, &model->hessEntryValues, keep);
    allocIntArray(ctx, &model->hessEntryWork, keep);
    q->termCoefs = model->hessEntryValues;
    q->termVars1 = model->hessEntryVars1;
    q->termVars2 = model->hessEntryVars2;
    q->termPos = model->hessEntryOrder;
    q->termCons = model->hessEntryWork;

    if (!q->ignoreTerms) {
        q->objRange[0] = 0;
        q->objRange[1] = q->numObjTerms;
        allocLongArray(ctx, &q->conStarts, static_cast<uint64_t>(m) + 1);
        for (int32_t i = 0; i <= m; i++) q->conStarts[i] = 0;
        for (int64_t t = 0; t < terms; t++)
            if (q->termCons[t] >= 0) q->conStarts[q->termCons[t] + 1]++;
        q->conStarts[0] = q->numObjTerms;
        for (int32_t i = 0; i < m; i++) q->conStarts[i + 1] += q->conStarts[i];
    }

    if (ctx->app_nnzH > 0) {
        allocDoubleArray(ctx, &ctx->app_hess, static_cast<uint64_t>(ctx->app_nnzH));
    } else {
        freeDoubleArray(&ctx->app_hess);
    }
    return 0;
}

} // namespace

int buildQuadHessianStructure(ZLV_context *ctx, ZV_model_record *model)
{
    return zlvDeadOnFailure(ctx, [&] { return assembleQuadHessianStructure(ctx, model); });
}

/* ---- Objective gradient ------------------------------------------------------ */

namespace {

int assembleObjGradStructure(ZLV_context *ctx, ZV_model_record *model)
{
    ZV_linear_structure *s = model->linStruct;
    ZV_quadratic_structure *q = model->quadStruct;
    const int32_t n = ctx->app_n;

    allocIntArray(ctx, &model->objGradMask, atLeastOne(n));
    allocDoubleArray(ctx, &ctx->app_objGrad, atLeastOne(n));
    for (int32_t j = 0; j < n; j++) {
        model->objGradMask[j] = 0;
        ctx->app_objGrad[j] = 0.0;
    }

    if (s->objDelCount > 0) {
        /* Every term of a recorded variable that existed at the last solve
         * goes; terms added since stay. The survivors keep their order. */
        BuildWork work;
        allocIntArray(ctx, &work.ints, atLeastOne(n));
        for (int32_t j = 0; j < n; j++) work.ints[j] = 0;
        for (int64_t d = 0; d < s->objDelCount; d++) work.ints[s->objDelVars[d]] = 1;
        int64_t kept = 0;
        for (int64_t k = 0; k < s->objTermCount; k++) {
            if (k < s->objCountAtSolve && work.ints[s->objVars[k]]) continue;
            s->objVars[kept] = s->objVars[k];
            s->objCoefs[kept] = s->objCoefs[k];
            s->objTermMarks[kept] = s->objTermMarks[k];
            kept++;
        }
        s->objTermCount = kept;
    }
    /* Counted from here on, also when this solve fails before the hand-over. */
    s->objCountAtSolve = s->objTermCount;
    s->objDelCount = 0;
    freeIntArray(&s->objDelMarks);
    freeIntArray(&s->objDelVars);

    *s->objHasTerms = s->objTermCount > 0 ? 1 : 0;
    for (int64_t k = 0; k < s->objTermCount; k++) {
        model->objGradMask[s->objVars[k]] = 1;
        ctx->app_objGrad[s->objVars[k]] += s->objCoefs[k];
    }
    for (int64_t t = q->objRange[0]; t < q->objRange[1]; t++) {
        model->objGradMask[q->termVars1[t]] = 1;
        model->objGradMask[q->termVars2[t]] = 1;
    }
    for (int32_t c = 0; c < model->numCallbacks; c++) {
        ZV_callback_record *cb = callbackAt(model, c);
        for (int64_t k = 0; k < cb->nV; k++) model->objGradMask[cb->objGradIndexVars[k]] = 1;
    }
    int64_t marked = 0;
    for (int32_t j = 0; j < n; j++) marked += model->objGradMask[j];
    model->objGradNnz = marked;

    if (ctx->objType == 1 && s->objTermCount == 0 && !ctx->isQpSubSolve) ctx->objType = -1;
    return 0;
}

} // namespace

int buildObjGradStructure(ZLV_context *ctx, ZV_model_record *model)
{
    return zlvDeadOnFailure(ctx, [&] { return assembleObjGradStructure(ctx, model); });
}

/* ---- Bookkeeping ------------------------------------------------------------- */

void resetStructureChangeTracking(ZLV_context *, ZV_model_record *model)
{
    ZV_linear_structure *s = model->linStruct;
    s->objCountAtSolve = s->objTermCount;
    s->conCountAtSolve = s->conTermCount;
    s->objDelCount = 0;
    s->conDelCount = 0;
    freeIntArray(&s->objDelMarks);
    freeIntArray(&s->objDelVars);
    freeIntArray(&s->conDelCons);
    freeIntArray(&s->conDelVars);
    model->jacEntryCountSolved = model->jacEntryCount;
}

void freeAssembledRowArrays(ZLV_context *ctx)
{
    freeIntArray(&ctx->app_jacRowCounts);
    freeLongArray(&ctx->app_jacRowStart);
}
