/* zvConstraintGetters.cpp -- reading constraint bounds, types and the count. */
#include <stdint.h>

#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "api/zvInstance.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"

namespace {

/* The three bound getters share one reader and report under its name; the
 * null-output message names the lower-bound array for all three. */
const ZvRules kBoundRules{"getConstraintBounds", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};

// Results follow the caller's list, not the constraint numbering: with indexCons {4, 1} and upper
// set, out[0] receives the upper bound of constraint 4 and out[1] that of constraint 1. The bounds
// are copied out, so later changes to them do not show in out.
int getBounds(ZLV_context *ctx, int nC, const int *indexCons, double *out, bool upper)
{
    const ZvRules &rules = kBoundRules;
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"cLoBnds", out}}, [&] {
        // The source is chosen inside the body, which runs after the entry checks. Reading it
        // earlier would dereference ctx before it was checked.
        const double *from = upper ? ctx->app_cUpBnds : ctx->app_cLoBnds;
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            out[k] = from[i];
            return 0;
        });
    });
}

/* The type getter answers on a dead instance too: it has no dead check,
 * only the context and call-order checks. */
int enterTypeGetter(ZLV_context *ctx, const ZvRules &rules)
{
    // The context has to pass before the call-order check uses it. Both type getters that take
    // arrays start here, and a nonzero result is returned to the application as it is.
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    if (checkVarsConsAdded(ctx, 0, 1, 0, rules.fname)) return ZLV_RC_BAD_CALL;
    return 0;
}

} // namespace

extern "C" {

int ZV_get_con_lobnds(ZLV_context *ctx, int nC, const int *indexCons, double *cLoBnds)
{
    return getBounds(ctx, nC, indexCons, cLoBnds, false);
}

int ZV_get_con_lobnds_all(ZLV_context *ctx, double *cLoBnds)
{
    static const ZvRules rules{"ZV_get_con_lobnds_all", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    // Only the call-order and context rules are reported under this function's name; a null
    // cLoBnds is found by the shared reader and reported under getConstraintBounds.
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_get_con_lobnds(ctx, count, indices, cLoBnds);
    });
}

int ZV_get_con_lobnd(ZLV_context *ctx, int indexCon, double *cLoBnd)
{
    return ZV_get_con_lobnds(ctx, 1, &indexCon, cLoBnd);
}

int ZV_get_con_upbnds(ZLV_context *ctx, int nC, const int *indexCons, double *cUpBnds)
{
    return getBounds(ctx, nC, indexCons, cUpBnds, true);
}

int ZV_get_con_upbnds_all(ZLV_context *ctx, double *cUpBnds)
{
    static const ZvRules rules{"ZV_get_con_upbnds_all", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_get_con_upbnds(ctx, count, indices, cUpBnds);
    });
}

int ZV_get_con_upbnd(ZLV_context *ctx, int indexCon, double *cUpBnd)
{
    return ZV_get_con_upbnds(ctx, 1, &indexCon, cUpBnd);
}

/* An equality bound is read as the lower bound, whatever the upper one is. */
int ZV_get_con_eqbnds(ZLV_context *ctx, int nC, const int *indexCons, double *cEqBnds)
{
    // No test is made that the two bounds agree: a constraint with bounds 2 and 5 reads as 2
    // without an error.
    return getBounds(ctx, nC, indexCons, cEqBnds, false);
}

int ZV_get_con_eqbnds_all(ZLV_context *ctx, double *cEqBnds)
{
    static const ZvRules rules{"ZV_get_con_eqbnds_all", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_get_con_eqbnds(ctx, count, indices, cEqBnds);
    });
}

int ZV_get_con_eqbnd(ZLV_context *ctx, int indexCon, double *cEqBnd)
{
    return ZV_get_con_eqbnds(ctx, 1, &indexCon, cEqBnd);
}

int ZV_get_con_types(ZLV_context *ctx, int nC, const int *indexCons, int *cTypes)
{
    static const ZvRules rules{"ZV_get_con_types", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    int rc = enterTypeGetter(ctx, rules);
    if (rc != 0) return rc;
    // Count before pointers: a call with nC = 0 succeeds even if both arrays are null, while a
    // negative or too large count is reported ahead of a null array.
    if (nC == 0) return 0;
    if (nC < 0) return zvRejectNegativeCount(ctx, rules, ZV_THING_CONS);
    if (nC > ctx->app_m) return zvRejectCountAbove(ctx, rules, ZV_THING_CONS, ctx->app_m);
    if (indexCons == nullptr) return zvRejectNull(ctx, rules, "indexCons");
    if (cTypes == nullptr) return zvRejectNull(ctx, rules, "cTypes");
    return zvUnlocked([&] {
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            cTypes[k] = ctx->app_conType[i];
            return 0;
        });
    });
}

int ZV_get_con_types_all(ZLV_context *ctx, int *cTypes)
{
    static const ZvRules rules{"ZV_get_con_types_all", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    int rc = enterTypeGetter(ctx, rules);
    if (rc != 0) return rc;
    // Written out in place of zvAllForm so that this form, like the list form, goes through
    // enterTypeGetter.
    return zlvGuard(ctx, [&]() -> int {
        const int count = ctx->app_m;
        // The range must outlive the nested call, which reads its indices through data(). With no
        // constraints the count is 0 and that call returns 0 without looking at cTypes.
        ZvIndexRange range(ctx, count);
        return ZV_get_con_types(ctx, count, range.data(), cTypes);
    });
}

int ZV_get_con_type(ZLV_context *ctx, int indexCon, int *cType)
{
    // A null cType is passed on unchanged and refused by the list form under the name cTypes.
    return ZV_get_con_types(ctx, 1, &indexCon, cType);
}

/* The count needs a live instance and somewhere to write it. */
int ZV_get_number_cons(ZLV_context *ctx, int *nC)
{
    static const ZvRules rules{"ZV_get_number_cons", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    if (nC == nullptr) return zvRejectNull(ctx, rules, "nC");
    *nC = ctx->app_m;
    return 0;
}

} // extern "C"
