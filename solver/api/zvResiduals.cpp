/*
 * zvResiduals.cpp -- least-squares residuals and their constant terms.
 *
 * Residual constants have no recorded-change mechanism: the least-squares
 * evaluation reads rsdConstants at every call, so a change after a solve
 * simply holds from the next evaluation on.
 */
#include <stdint.h>

#include <limits>

#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "api/zvModel.h"
#include "api/zvStagedArray.h"
#include "context/zlvCheck.h"

namespace {

/* Grows the residual arrays by nR; committed only when every allocation has
 * succeeded, so running out of memory leaves the model as it was. */
int appendResiduals(ZLV_context *ctx, const ZvRules &rules, int nR, int *indexRsds)
{
    ZV_model_record *model = ctx->model;
    const int32_t oldR = ctx->numRsds;
    const int64_t newR64 = static_cast<int64_t>(oldR) + nR;
    if (newR64 > std::numeric_limits<int32_t>::max())
        return zvReject(ctx, rules, -526, "ERROR: ZV_add_rsds given a bad problem size.\n");
    const int32_t newR = static_cast<int32_t>(newR64);

    ZvStaged<double> values, constants;
    ZvStaged<int32_t> flags;
    values.build(ctx, ctx->rsdValues, oldR, newR);
    constants.build(ctx, ctx->rsdConstants, oldR, newR);
    flags.build(ctx, ctx->rsdEvalFlags, oldR, newR);
    for (int32_t i = oldR; i < newR; ++i) flags.data()[i] = -1; /* constant: no term yet */

    values.commit(&ctx->rsdValues);
    constants.commit(&ctx->rsdConstants);
    flags.commit(&ctx->rsdEvalFlags);
    model->rsdsAdded = 1;
    model->numRsds = newR;
    ctx->numRsds = newR;
    if (indexRsds != nullptr)
        for (int32_t k = 0; k < nR; ++k) indexRsds[k] = oldR + k;
    return 0;
}

} // namespace

extern "C" {

int ZV_add_rsds(ZLV_context *ctx, int nR, int *indexRsds)
{
    static const ZvRules rules{"ZV_add_rsds", ZV_NEED_NONE, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (nR < 0) return zvReject(ctx, rules, -526, "ERROR: ZV_add_rsds given a bad problem size.\n");
    return zvLocked(ctx, [&] {
        if (nR == 0) {
            ctx->model->rsdsAdded = 1;
            return 0;
        }
        return appendResiduals(ctx, rules, nR, indexRsds);
    });
}

int ZV_add_rsd(ZLV_context *ctx, int *indexRsd)
{
    return ZV_add_rsds(ctx, 1, indexRsd);
}

int ZV_add_rsd_constants(ZLV_context *ctx, int nR, const int *indexRsds, const double *constants)
{
    static const ZvRules rules{"ZV_add_rsd_constants", ZV_NEED_RSDS};
    return zvArrayEntry(ctx, rules, ZV_THING_RSDS, nR, {{"indexRsds", indexRsds}, {"constants", constants}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_RSDS, nR, indexRsds, [&](int64_t k, int i) {
            const double v = constants[k];
            if (!zvIsFinite(v))
                return zvReject(ctx, rules, -531, "ERROR: constants[%d] corresponding to residual %d is undefined.\n",
                                static_cast<int>(k), i);
            ctx->rsdConstants[i] += v;
            return 0;
        });
    });
}

int ZV_add_rsd_constants_all(ZLV_context *ctx, const double *constants)
{
    static const ZvRules rules{"ZV_add_rsd_constants_all", ZV_NEED_RSDS};
    return zvAllForm(ctx, rules, ZV_THING_RSDS, [&](int count, const int *indices) {
        return ZV_add_rsd_constants(ctx, count, indices, constants);
    });
}

int ZV_add_rsd_constant(ZLV_context *ctx, int indexRsd, double constant)
{
    return ZV_add_rsd_constants(ctx, 1, &indexRsd, &constant);
}

/* The count needs a live instance and somewhere to write it. */
int ZV_get_number_rsds(ZLV_context *ctx, int *nR)
{
    static const ZvRules rules{"ZV_get_number_rsds", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    if (nR == nullptr) return zvRejectNull(ctx, rules, "nR");
    *nR = ctx->numRsds;
    return 0;
}

} // extern "C"
