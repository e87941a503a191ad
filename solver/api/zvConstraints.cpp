/* zvConstraints.cpp -- adding constraints and setting their per-constraint data. */
#include <stdint.h>

#include <limits>

#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "api/zvStagedArray.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

/* A missing bound of a modelling-API instance is the largest finite double. */
constexpr double kNoBound = std::numeric_limits<double>::max();

/* Constraint properties are a 7-bit set. */
constexpr int kMaxProperty = 127;
// Only these two bits reach app_cFnType. For example 5 (1 + 4) stores 1, 2 stores -1, 3 stores 1,
// and 0 or 4 leaves the entry as it was.
constexpr int kPropertyConvex = 1;
constexpr int kPropertyConcave = 2;

/* Grows every per-constraint array by nC new constraints. All grown arrays
 * are built first and committed together, so running out of memory leaves
 * the constraint count and every array as they were. */
int appendConstraints(ZLV_context *ctx, const ZvRules &rules, int nC, int *indexCons)
{
    ZV_model_record *model = ctx->model;
    const int32_t oldM = ctx->app_m;
    // The sum is taken in 64 bits so that the limit test sees the true count: 2,000,000,000 +
    // 200,000,000 gives 2,200,000,000, which is refused instead of wrapping around in int32_t.
    const int64_t newM64 = static_cast<int64_t>(oldM) + nC;
    if (newM64 > std::numeric_limits<int32_t>::max())
        return zvReject(ctx, rules, -526, "ERROR: ZV_add_cons given a bad problem size.\n");
    const int32_t newM = static_cast<int32_t>(newM64);
    // Widened so that newM + n, the length of the multiplier array, is also summed in 64 bits.
    const int64_t n = ctx->app_n;

    /* The structures read the old count from app_m, so they grow first. */
    growLinearStructCons(model->linStruct, nC);
    growQuadStructCons(model->quadStruct, nC);
    growModelConArrays(ctx, model, oldM, newM);

    ZvStaged<double> c, constants, lo, up, lambda, feasTols, scales;
    ZvStaged<int32_t> types, fnTypes;
    ZvStaged<char *> names;
    c.build(ctx, ctx->app_c, oldM, newM);
    constants.build(ctx, ctx->app_cConstants, oldM, newM);
    types.build(ctx, ctx->app_conType, oldM, newM);
    fnTypes.build(ctx, ctx->app_cFnType, oldM, newM);
    lo.build(ctx, ctx->app_cLoBnds, oldM, newM);
    up.build(ctx, ctx->app_cUpBnds, oldM, newM);
    /* Multipliers are laid out constraints first, then variables: the
     * variables' part moves up behind the new constraints. */
    lambda.build(ctx, ctx->app_lambda, oldM, newM + n);
    // With oldM = 2, newM = 4 and n = 3, the variables' multipliers move from slots 2..4 to slots
    // 4..6, and slots 2 and 3 stay zero for the new constraints. Without this copy the variables
    // would lose their starting multipliers.
    if (ctx->app_lambda != nullptr && n > 0)
        std::memcpy(lambda.data() + newM, ctx->app_lambda + oldM, sizeof(double) * static_cast<size_t>(n));
    // These three arrays are optional. A family that was never set stays unbuilt here, and built()
    // then keeps its null live pointer from being replaced at the commit.
    if (ctx->app_cFeasTols != nullptr) feasTols.build(ctx, ctx->app_cFeasTols, oldM, newM);
    if (ctx->cScaleFactors != nullptr) scales.build(ctx, ctx->cScaleFactors, oldM, newM);
    if (ctx->conNames != nullptr) names.build(ctx, ctx->conNames, oldM, newM);

    /* Staged blocks start zero-filled: constants, function types, new
     * multipliers, tolerances and names need nothing more. */
    for (int32_t i = oldM; i < newM; ++i) {
        // Only the new rows are written, so existing constraints keep their data. A new row starts
        // unbounded on both sides, and its scale factor is the neutral 1.0, because the zero fill
        // would wipe out the row's scaled values.
        types.data()[i] = -1;
        lo.data()[i] = -kNoBound;
        up.data()[i] = kNoBound;
        if (scales.built()) scales.data()[i] = 1.0;
    }

    // Swapping starts only after the last build. A new per-constraint array needs its build above
    // this point and its commit below it, or a failed allocation could leave arrays of different
    // lengths.
    c.commit(&ctx->app_c);
    constants.commit(&ctx->app_cConstants);
    types.commit(&ctx->app_conType);
    fnTypes.commit(&ctx->app_cFnType);
    lo.commit(&ctx->app_cLoBnds);
    up.commit(&ctx->app_cUpBnds);
    lambda.commit(&ctx->app_lambda);
    if (feasTols.built()) feasTols.commit(&ctx->app_cFeasTols);
    if (scales.built()) scales.commit(&ctx->cScaleFactors);
    if (names.built()) names.commit(&ctx->conNames);

    // The counts change last. zvCheckIndex accepts any index below app_m, so app_m must not rise
    // before the arrays are long enough for it.
    model->consAdded = 1;
    model->numCons = newM;
    ctx->app_m = newM;
    // New constraints get consecutive indices: adding 2 to a model with 3 writes 3 and 4. The
    // caller's array needs room for nC entries, or may be NULL when the indices are not wanted.
    if (indexCons != nullptr)
        for (int32_t k = 0; k < nC; ++k) indexCons[k] = oldM + k;
    return 0;
}

/* Shared body of the three bound setters. */
int setBounds(ZLV_context *ctx, const ZvRules &rules, const char *valueName, const char *boundWord,
              int nC, const int *indexCons, const double *values, bool lower, bool upper)
{
    // The value array goes in under the caller's own parameter name, so a NULL is reported as
    // cLoBnds, cUpBnds or cEqBnds although the three setters share this body.
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {valueName, values}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            const double v = values[k];
            // Infinities are refused as well as NaN, so an absent bound has to be given as a huge
            // finite value such as kNoBound. With values {1, NaN, 3} the first bound is already
            // stored when the second is refused, and the third is never reached.
            if (!zvIsFinite(v))
                return zvReject(ctx, rules, -513,
                                "ERROR: The %s bound specified for constraint index %d is undefined.\n",
                                boundWord, i);
            // Each side is written on its own, so setting one bound keeps the other. An equality
            // bound of 5.0 sets both flags and stores 5.0 on both sides.
            if (lower) ctx->app_cLoBnds[i] = v;
            if (upper) ctx->app_cUpBnds[i] = v;
            return 0;
        });
    });
}

} // namespace

extern "C" {

/* ---- Adding constraints ---------------------------------------------------- */

int ZV_add_cons(ZLV_context *ctx, int nC, int *indexCons)
{
    // No earlier call is required, since this function is itself what ZV_NEED_CONS asks for in the
    // setters below.
    static const ZvRules rules{"ZV_add_cons", ZV_NEED_NONE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (nC < 0) return zvReject(ctx, rules, -526, "ERROR: ZV_add_cons given a bad problem size.\n");
    return zvLocked(ctx, [&] {
        // Adding zero constraints still records that the call was made. No array is touched and
        // indexCons is not written.
        if (nC == 0) {
            ctx->model->consAdded = 1;
            return 0;
        }
        return appendConstraints(ctx, rules, nC, indexCons);
    });
}

// Refusals from this form carry the name ZV_add_cons, because the rules used are those of the main
// form.
int ZV_add_con(ZLV_context *ctx, int *indexCon)
{
    return ZV_add_cons(ctx, 1, indexCon);
}

/* ---- Bounds ----------------------------------------------------------------- */

int ZV_set_con_lobnds(ZLV_context *ctx, int nC, const int *indexCons, const double *cLoBnds)
{
    static const ZvRules rules{"ZV_set_con_lobnds", ZV_NEED_CONS};
    return setBounds(ctx, rules, "cLoBnds", "lower", nC, indexCons, cLoBnds, true, false);
}

// The array must hold one value for each current constraint, in index order. In a model without
// constraints the main form returns 0 before it looks at the pointer; otherwise a NULL is refused
// there, under the main form's name.
int ZV_set_con_lobnds_all(ZLV_context *ctx, const double *cLoBnds)
{
    static const ZvRules rules{"ZV_set_con_lobnds_all", ZV_NEED_CONS};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_set_con_lobnds(ctx, count, indices, cLoBnds);
    });
}

// The addresses of the by-value parameters act as arrays of length one. They live as long as this
// call, and setBounds has finished reading them when it returns.
int ZV_set_con_lobnd(ZLV_context *ctx, int indexCon, double cLoBnd)
{
    return ZV_set_con_lobnds(ctx, 1, &indexCon, &cLoBnd);
}

int ZV_set_con_upbnds(ZLV_context *ctx, int nC, const int *indexCons, const double *cUpBnds)
{
    static const ZvRules rules{"ZV_set_con_upbnds", ZV_NEED_CONS};
    return setBounds(ctx, rules, "cUpBnds", "upper", nC, indexCons, cUpBnds, false, true);
}

// The entry checks run twice, first under this name and then in the main form. zvAllForm does not
// hold the instance lock while it calls the main form, which takes the lock itself.
int ZV_set_con_upbnds_all(ZLV_context *ctx, const double *cUpBnds)
{
    static const ZvRules rules{"ZV_set_con_upbnds_all", ZV_NEED_CONS};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_set_con_upbnds(ctx, count, indices, cUpBnds);
    });
}

int ZV_set_con_upbnd(ZLV_context *ctx, int indexCon, double cUpBnd)
{
    return ZV_set_con_upbnds(ctx, 1, &indexCon, &cUpBnd);
}

// A later call to the lower or upper setter for the same constraint overwrites just that side, so
// the equality lasts only until then.
int ZV_set_con_eqbnds(ZLV_context *ctx, int nC, const int *indexCons, const double *cEqBnds)
{
    static const ZvRules rules{"ZV_set_con_eqbnds", ZV_NEED_CONS};
    return setBounds(ctx, rules, "cEqBnds", "equality", nC, indexCons, cEqBnds, true, true);
}

int ZV_set_con_eqbnds_all(ZLV_context *ctx, const double *cEqBnds)
{
    static const ZvRules rules{"ZV_set_con_eqbnds_all", ZV_NEED_CONS};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_set_con_eqbnds(ctx, count, indices, cEqBnds);
    });
}

int ZV_set_con_eqbnd(ZLV_context *ctx, int indexCon, double cEqBnd)
{
    return ZV_set_con_eqbnds(ctx, 1, &indexCon, &cEqBnd);
}

/* ---- Properties ------------------------------------------------------------- */

int ZV_set_con_properties(ZLV_context *ctx, int nC, const int *indexCons, const int *cProperties)
{
    // Properties may be set only before the first solve. The _all form repeats this rule so that a
    // late call is refused under the name the user called.
    static const ZvRules rules{"ZV_set_con_properties", ZV_NEED_CONS, ZV_BEFORE_FIRST_SOLVE};
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"cProperties", cProperties}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            const int p = cProperties[k];
            // Both ends are accepted: 0 and 127 pass, while -1 and 128 are refused.
            if (p < 0 || p > kMaxProperty) {
                // zvReject records the refusal and prints the first line; the second line adds the
                // position in the caller's array, not the constraint index. With indexCons {7, 4}
                // and cProperties {1, 200} it reports cProperties[1].
                zvReject(ctx, rules, -507, "ERROR: Bad value for parameter cProperties passed to %s().\n", rules.fname);
                printMessage(ctx, "       The value of cProperties[%d] should be less than 127 and non-negative.\n",
                             static_cast<int>(k));
                return -507;
            }
            /* Convex wins when both bits are given; the other bits carry
             * nothing this solver uses. */
            if (p & kPropertyConvex) ctx->app_cFnType[i] = 1;
            else if (p & kPropertyConcave) ctx->app_cFnType[i] = -1;
            return 0;
        });
    });
}

int ZV_set_con_properties_all(ZLV_context *ctx, const int *cProperties)
{
    static const ZvRules rules{"ZV_set_con_properties_all", ZV_NEED_CONS, ZV_BEFORE_FIRST_SOLVE};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_set_con_properties(ctx, count, indices, cProperties);
    });
}

int ZV_set_con_property(ZLV_context *ctx, int indexCon, int cProperty)
{
    return ZV_set_con_properties(ctx, 1, &indexCon, &cProperty);
}

/* ---- Initial multipliers ------------------------------------------------------ */

int ZV_set_con_dual_init_values(ZLV_context *ctx, int nC, const int *indexCons, const double *lambdaInitVals)
{
    static const ZvRules rules{"ZV_set_con_dual_init_values", ZV_NEED_CONS};
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"lambdaInitVals", lambdaInitVals}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            const double v = lambdaInitVals[k];
            // Unlike a bound, an undefined multiplier is no refusal. Returning 0 lets the walk go
            // on, so {1.0, NaN, 2.0} sets the first and third entries and leaves the second as it
            // was.
            if (!zvIsFinite(v)) {
                printMessage(ctx, "WARNING: Initial dual value corresponding to constraint c[%d] is undefined.\n", i);
                printMessage(ctx, "         Skip initializing this dual variable.\n");
                return 0;
            }
            // The constraints' multipliers come first in app_lambda, so the constraint index needs
            // no offset.
            ctx->app_lambda[i] = v;
            // Cleared only once a value has really been stored; a call whose values are all
            // skipped leaves the flag alone.
            ctx->noLambdaInit = 0;
            return 0;
        });
    });
}

// The count covers constraints only, so the variables' multipliers behind them in app_lambda are
// not touched.
int ZV_set_con_dual_init_values_all(ZLV_context *ctx, const double *lambdaInitVals)
{
    static const ZvRules rules{"ZV_set_con_dual_init_values_all", ZV_NEED_CONS};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_set_con_dual_init_values(ctx, count, indices, lambdaInitVals);
    });
}

int ZV_set_con_dual_init_value(ZLV_context *ctx, int indexCon, double lambdaInitVal)
{
    return ZV_set_con_dual_init_values(ctx, 1, &indexCon, &lambdaInitVal);
}

/* ---- Feasibility tolerances and scale factors ----------------------------------- */

int ZV_set_con_feastols(ZLV_context *ctx, int nC, const int *indexCons, const double *cFeasTols)
{
    static const ZvRules rules{"ZV_set_con_feastols", ZV_NEED_CONS};
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"cFeasTols", cFeasTols}}, [&] {
        // Storage is created on the first call with a nonzero count, with app_m entries. From then
        // on appendConstraints finds the pointer set and grows the array with the others.
        ctx->feasTolsSet = 1;
        /* Zero means "the global tolerance" for constraints never given one. */
        if (ctx->app_cFeasTols == nullptr) allocDoubleArray(ctx, &ctx->app_cFeasTols, static_cast<uint64_t>(ctx->app_m));
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            ctx->app_cFeasTols[i] = cFeasTols[k];
            return 0;
        });
    });
}

int ZV_set_con_feastols_all(ZLV_context *ctx, const double *cFeasTols)
{
    static const ZvRules rules{"ZV_set_con_feastols_all", ZV_NEED_CONS};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_set_con_feastols(ctx, count, indices, cFeasTols);
    });
}

int ZV_set_con_feastol(ZLV_context *ctx, int indexCon, double cFeasTol)
{
    return ZV_set_con_feastols(ctx, 1, &indexCon, &cFeasTol);
}

int ZV_set_con_scalings(ZLV_context *ctx, int nC, const int *indexCons, const double *cScaleFactors)
{
    static const ZvRules rules{"ZV_set_con_scalings", ZV_NEED_CONS};
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"cScaleFactors", cScaleFactors}}, [&] {
        ctx->conScalingsSet = 1;
        // Every factor is set to 1.0 before the caller's values go in, so constraints not listed
        // stay unscaled. With 3 constraints, index 1 and factor 2.5, the array becomes 1.0, 2.5,
        // 1.0.
        if (ctx->cScaleFactors == nullptr) {
            allocDoubleArray(ctx, &ctx->cScaleFactors, static_cast<uint64_t>(ctx->app_m));
            for (int32_t i = 0; i < ctx->app_m; ++i) ctx->cScaleFactors[i] = 1.0;
        }
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            const double v = cScaleFactors[k];
            /* Written so that NaN takes this branch too: a NaN factor would
             * turn every scaled value of the solve into NaN. */
            if (!(v > 0.0)) {
                // The first number is the position in the caller's array and the second is the
                // constraint it refers to; they differ unless the indices run from 0 upwards.
                printMessage(ctx, "WARNING: cScaleFactors[%d] corresponding to constraint %d\n", static_cast<int>(k), i);
                printMessage(ctx, "         is non-positive.  The default scaling will be used.\n");
                return 0;
            }
            ctx->cScaleFactors[i] = v;
            return 0;
        });
    });
}

int ZV_set_con_scalings_all(ZLV_context *ctx, const double *cScaleFactors)
{
    static const ZvRules rules{"ZV_set_con_scalings_all", ZV_NEED_CONS};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_set_con_scalings(ctx, count, indices, cScaleFactors);
    });
}

// The factor passes through the same test as in the array form, so a zero or negative value gives
// a warning and a return of 0.
int ZV_set_con_scaling(ZLV_context *ctx, int indexCon, double cScaleFactor)
{
    return ZV_set_con_scalings(ctx, 1, &indexCon, &cScaleFactor);
}

} // extern "C"
