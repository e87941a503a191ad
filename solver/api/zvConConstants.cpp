/*
 * zvConConstants.cpp -- constant terms of constraints.
 *
 * Before the first solve a constant changes at once. Once the model has been
 * solved, the solver's copy of the problem must see a change only at the
 * next ZV_solve, so additions go to conConstantDelta and deletions to
 * conConstantDeleted in the model record; ZV_solve applies both (deletions
 * first) and releases them.
 */
#include <stdint.h>

#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"

namespace {

/* The recorded-change arrays cover every constraint whenever they exist:
 * ZV_add_cons grows them, and they are created here at the current count. */
void ensureDeltaArray(ZLV_context *ctx, ZV_model_record *model)
{
    if (model->conConstantDelta == nullptr)
        allocDoubleArray(ctx, &model->conConstantDelta, static_cast<uint64_t>(ctx->app_m));
}

void ensureDeletedArray(ZLV_context *ctx, ZV_model_record *model)
{
    if (model->conConstantDeleted == nullptr)
        allocIntArray(ctx, &model->conConstantDeleted, static_cast<uint64_t>(ctx->app_m));
}

/* Body of the addition, run under the lock. */
int addConstants(ZLV_context *ctx, const ZvRules &rules, int nC, const int *indexCons, const double *constants)
{
    ZV_model_record *model = ctx->model;
    ensureDeltaArray(ctx, model);
    return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
        const double v = constants[k];
        if (!zvIsFinite(v))
            return zvReject(ctx, rules, -507, "ERROR: constants[%d] corresponding to constraint %d is undefined.\n",
                            static_cast<int>(k), i);
        if (ctx->modelState == 0) ctx->app_cConstants[i] += v;
        else model->conConstantDelta[i] += v;
        return 0;
    });
}

/* Body of the deletion, run under the lock. */
int deleteConstants(ZLV_context *ctx, const ZvRules &rules, int nC, const int *indexCons)
{
    ZV_model_record *model = ctx->model;
    ensureDeletedArray(ctx, model);
    return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t, int i) {
        model->conConstantDeleted[i] = 1;
        return 0;
    });
}

} // namespace

extern "C" {

int ZV_add_con_constants(ZLV_context *ctx, int nC, const int *indexCons, const double *constants)
{
    static const ZvRules rules{"ZV_add_con_constants", ZV_NEED_CONS};
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"constants", constants}},
                        [&] { return addConstants(ctx, rules, nC, indexCons, constants); });
}

int ZV_add_con_constants_all(ZLV_context *ctx, const double *constants)
{
    static const ZvRules rules{"ZV_add_con_constants_all", ZV_NEED_CONS};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_add_con_constants(ctx, count, indices, constants);
    });
}

int ZV_add_con_constant(ZLV_context *ctx, int indexCon, double constant)
{
    return ZV_add_con_constants(ctx, 1, &indexCon, &constant);
}

int ZV_del_con_constants(ZLV_context *ctx, int nC, const int *indexCons)
{
    static const ZvRules rules{"ZV_del_con_constants", ZV_NEED_CONS, ZV_AFTER_A_SOLVE};
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}},
                        [&] { return deleteConstants(ctx, rules, nC, indexCons); });
}

int ZV_del_con_constants_all(ZLV_context *ctx)
{
    static const ZvRules rules{"ZV_del_con_constants_all", ZV_NEED_CONS, ZV_AFTER_A_SOLVE};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_del_con_constants(ctx, count, indices);
    });
}

int ZV_del_con_constant(ZLV_context *ctx, int indexCon)
{
    return ZV_del_con_constants(ctx, 1, &indexCon);
}

/* A change is a deletion followed by an addition, so the next solve uses the
 * new value (plus any other addition recorded since the last solve). Both
 * arrays are checked before anything is recorded: a NULL value array must
 * not leave the deletions behind. */
int ZV_chg_con_constants(ZLV_context *ctx, int nC, const int *indexCons, const double *constants)
{
    static const ZvRules rules{"ZV_chg_con_constants", ZV_NEED_CONS, ZV_AFTER_A_SOLVE};
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"constants", constants}});
    if (rc != ZV_PROCEED) return rc;
    rc = zvLocked(ctx, [&] { return deleteConstants(ctx, rules, nC, indexCons); });
    if (rc != 0) return rc;
    return zvLocked(ctx, [&] { return addConstants(ctx, rules, nC, indexCons, constants); });
}

int ZV_chg_con_constants_all(ZLV_context *ctx, const double *constants)
{
    static const ZvRules rules{"ZV_chg_con_constants_all", ZV_NEED_CONS, ZV_AFTER_A_SOLVE};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_chg_con_constants(ctx, count, indices, constants);
    });
}

int ZV_chg_con_constant(ZLV_context *ctx, int indexCon, double constant)
{
    return ZV_chg_con_constants(ctx, 1, &indexCon, &constant);
}

} // extern "C"
