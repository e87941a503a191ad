/*
 * zvCompcons.cpp -- complementarity pairs with their tolerances, scale
 * factors and names, and the names of ordinary constraints.
 *
 * The pairs themselves are registered by ZLV_addcompcons, which keeps the
 * per-variable partner marks that refuse a variable used twice. Names are
 * private copies owned by the instance.
 */
#include <stdint.h>

#include <cstring>

#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "api/zvModel.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

/* ---- Names ------------------------------------------------------------------ */

/* Stores names[k] for the listed items of `*table` (count entries, created
 * with null entries when absent). Every name of one call gets a buffer of
 * the length of the longest one plus the terminator. A null entry is
 * refused before any name is stored: it cannot be measured or copied. */
int storeNames(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, char ***table, int n,
               const int *indices, const char *const *names, const char *arrayName)
{
    // One flag serves both the pair names and the constraint names, so it can be 1 while the other
    // kind's table is still null. ZV_get_con_names therefore tests its table as well as the flag.
    ctx->namesSet = 1;
    // The table gets one slot per existing item, not per name in this call, because the copies
    // below are stored by item index i and not by list position k.
    if (*table == nullptr) allocRecord(ctx, table, static_cast<uint64_t>(zvThingCount(ctx, thing)));
    size_t longest = 0;
    for (int k = 0; k < n; ++k) {
        // The test must come before strlen, which cannot take a null pointer. Because this pass
        // looks at the whole list first, a null in the last entry still stops the call before a
        // single name is replaced.
        if (names[k] == nullptr)
            return zvReject(ctx, rules, -517, "ERROR: Parameter %s[%d] passed to %s() is NULL.\n", arrayName, k,
                            rules.fname);
        const size_t length = std::strlen(names[k]);
        if (length > longest) longest = length;
    }
    // Second pass: k is the place in the caller's list, i the item it refers to. With indices {3,
    // 0} and names {"a", "flow12"}, longest is 6, so items 3 and 0 each get 7 bytes; "a" fills 2
    // of them and "flow12" all 7.
    return zvForEachIndex(ctx, rules, thing, n, indices, [&](int64_t k, int i) {
        allocCharArray(ctx, &(*table)[i], longest + 1);
        // The + 1 copies the terminator along with the text. The copy fits because no name is
        // longer than the longest measured above.
        std::memcpy((*table)[i], names[k], std::strlen(names[k]) + 1);
        return 0;
    });
}

/* ---- Per-pair setters ------------------------------------------------------------ */

/* Checks of the per-pair setters before the lock, after the common ones:
 * pairs must exist and the count may not exceed them. */
int pairSetterPrelude(ZLV_context *ctx, const ZvRules &rules, int n, const int *indices, const char *valueName,
                      const void *values)
{
    // A result other than ZV_PROCEED is final: the setters hand it straight back to the
    // application without entering their locked part.
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_COMPCONS, n, {{"indexCompCons", indices}, {valueName, values}});
    if (rc != ZV_PROCEED) return rc;
    // Tested before the count comparison, so that a call made too early is told to register pairs
    // first. With no pairs and n = 3 the comparison below would also fail, but its message would
    // only speak of too many. From here on app_numCompCons is positive, which the setters rely on
    // when they size their arrays.
    if (ctx->app_numCompCons <= 0) {
        zvReject(ctx, rules, -526, "ERROR: There are currently no complementarity constraints in the model.\n");
        printMessage(ctx, "       First call ZV_set_compcons() before calling %s().\n", rules.fname);
        return -526;
    }
    // A list as long as the number of pairs is accepted. The indices in it are not looked at here;
    // they are handled later by zvForEachIndex.
    if (n > ctx->app_numCompCons) {
        zvReject(ctx, rules, -526, "ERROR: The number of complementarity constraints passed to %s()\n", rules.fname);
        printMessage(ctx, "       exceeds the number of complementarity constraints in the model.\n");
        return -526;
    }
    return ZV_PROCEED;
}

/* Step 6 of ZV_set_compcons: each pair's type and indices, before anything
 * is registered. These refusals leave the instance usable. */
int checkPairs(ZLV_context *ctx, const char *fname, int nCC, const int *ccTypes, const int *list1, const int *list2)
{
    // Valid variable indices run from 0 to n - 1: with n = 5, index 4 passes and index 5 is
    // refused.
    const int n = ctx->app_n;
    // Pairs are examined in list order and the first fault ends the check, so one call reports one
    // problem. Within a pair the type comes first, then both signs, then both upper limits. A pair
    // that names the same variable twice passes here; partner conflicts are left to
    // ZLV_addcompcons.
    for (int i = 0; i < nCC; ++i) {
        if (ccTypes[i] != ZV_CCTYPE_VAR) {
            printMessage(ctx, "ERROR: The current version of Zelvio only supports complementarity constraints\n");
            printMessage(ctx, "       of type ZV_CCTYPE_VAR (two non-negative variables). ccTypes[%d] is\n", i);
            printMessage(ctx, "       marked as an invalid type.\n");
            return ZLV_RC_BAD_CALL;
        }
        if (list1[i] < 0) {
            printMessage(ctx, "ERROR: A negative variable index was passed to %s().\n", fname);
            printMessage(ctx, "       indexComps1[%d]=%d.\n", i, list1[i]);
            return -510;
        }
        if (list2[i] < 0) {
            printMessage(ctx, "ERROR: A negative variable index was passed to %s().\n", fname);
            printMessage(ctx, "       indexComps2[%d]=%d.\n", i, list2[i]);
            return -510;
        }
        if (list1[i] >= n) {
            printMessage(ctx, "ERROR: Variable index passed to %s() is out of bounds.\n", fname);
            printMessage(ctx, "       indexComps1[%d]=%d (must be less than %d).\n", i, list1[i], n);
            return -510;
        }
        if (list2[i] >= n) {
            printMessage(ctx, "ERROR: Variable index passed to %s() is out of bounds.\n", fname);
            printMessage(ctx, "       indexComps2[%d]=%d (must be less than %d).\n", i, list2[i], n);
            return -510;
        }
    }
    return 0;
}

} // namespace

extern "C" {

/* ---- Complementarity pairs ------------------------------------------------------- */

int ZV_set_compcons(ZLV_context *ctx, int nCC, const int *ccTypes, const int *indexComps1, const int *indexComps2)
{
    static const ZvRules rules{"ZV_set_compcons", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_COMPCONS, nCC,
                            {{"ccTypes", ccTypes}, {"indexComps1", indexComps1}, {"indexComps2", indexComps2}});
    if (rc != ZV_PROCEED) return rc;
    // Pairs can be registered only once, and the per-pair arrays depend on it: tolerances, scale
    // factors and names are allocated at the pair count on first use and not resized by their
    // setters. A second registration that raised the count would leave them too short for the new
    // indices.
    if (ctx->app_numCompCons > 0) {
        printMessage(ctx, "ERROR: Can only call ZV_set_compcons once to set all complementarities.\n");
        return ZLV_RC_BAD_CALL;
    }
    // Has to run before ZLV_addcompcons. A refusal here leaves the pair count unchanged, so the
    // test above does not block a corrected second call.
    rc = checkPairs(ctx, rules.fname, nCC, ccTypes, indexComps1, indexComps2);
    if (rc != 0) return rc;
    return ZLV_addcompcons(ctx, nCC, indexComps1, indexComps2);
}

/* The count needs a live instance and somewhere to write it. */
int ZV_get_number_compcons(ZLV_context *ctx, int *nCC)
{
    static const ZvRules rules{"ZV_get_number_compcons", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    if (nCC == nullptr) return zvRejectNull(ctx, rules, "nCC");
    *nCC = ctx->app_numCompCons;
    return 0;
}

// Stores one tolerance per listed pair, taking ccFeasTols[k] for pair indexCompCons[k]. The values
// are stored as given, without a range test. If an index is repeated, each occurrence writes the
// same slot.
int ZV_set_compcon_feastols(ZLV_context *ctx, int nCC, const int *indexCompCons, const double *ccFeasTols)
{
    static const ZvRules rules{"ZV_set_compcon_feastols"};
    int rc = pairSetterPrelude(ctx, rules, nCC, indexCompCons, "ccFeasTols", ccFeasTols);
    if (rc != ZV_PROCEED) return rc;
    return zvLocked(ctx, [&] {
        ctx->feasTolsSet = 1;
        // Created on first use, inside the lock. Later calls keep the array, so pairs they do not
        // list retain their earlier tolerance.
        if (ctx->app_ccFeasTols == nullptr)
            allocDoubleArray(ctx, &ctx->app_ccFeasTols, static_cast<uint64_t>(ctx->app_numCompCons));
        return zvForEachIndex(ctx, rules, ZV_THING_COMPCONS, nCC, indexCompCons, [&](int64_t k, int i) {
            ctx->app_ccFeasTols[i] = ccFeasTols[k];
            return 0;
        });
    });
}

int ZV_set_compcon_feastols_all(ZLV_context *ctx, const double *ccFeasTols)
{
    static const ZvRules rules{"ZV_set_compcon_feastols_all"};
    // The callback goes through the public list form, which repeats its own checks. A null
    // ccFeasTols is therefore refused there, and the message carries the name
    // ZV_set_compcon_feastols.
    return zvAllForm(ctx, rules, ZV_THING_COMPCONS, [&](int count, const int *indices) {
        return ZV_set_compcon_feastols(ctx, count, indices, ccFeasTols);
    });
}

int ZV_set_compcon_feastol(ZLV_context *ctx, int indexCompCon, double ccFeasTol)
{
    // The two parameters serve as lists of length one. They live until the call returns, which is
    // long enough because the list form copies the value. Messages name the list form and position
    // 0.
    return ZV_set_compcon_feastols(ctx, 1, &indexCompCon, &ccFeasTol);
}

int ZV_set_compcon_scalings(ZLV_context *ctx, int nCC, const int *indexCompCons, const double *ccScaleFactors)
{
    static const ZvRules rules{"ZV_set_compcon_scalings"};
    int rc = pairSetterPrelude(ctx, rules, nCC, indexCompCons, "ccScaleFactors", ccScaleFactors);
    if (rc != ZV_PROCEED) return rc;
    return zvLocked(ctx, [&] {
        ctx->conScalingsSet = 1;
        // A new array starts at 1.0 for every pair, so setting a factor for one pair leaves the
        // others unscaled. The fill belongs inside this test: run on each call, it would wipe
        // factors stored earlier.
        if (ctx->ccScaleFactors == nullptr) {
            allocDoubleArray(ctx, &ctx->ccScaleFactors, static_cast<uint64_t>(ctx->app_numCompCons));
            for (int32_t i = 0; i < ctx->app_numCompCons; ++i) ctx->ccScaleFactors[i] = 1.0;
        }
        return zvForEachIndex(ctx, rules, ZV_THING_COMPCONS, nCC, indexCompCons, [&](int64_t k, int i) {
            // k selects the caller's value and i the pair. For indexCompCons {2, 0} and factors
            // {0.5, -1.0}, pair 2 gets 0.5 and pair 0 only causes the warning.
            const double v = ccScaleFactors[k];
            /* NaN takes the warning too, as with the constraint factors. */
            if (!(v > 0.0)) {
                printMessage(ctx, "WARNING: ccScaleFactors[%d] corresponding to complementarity constraint %d\n",
                             static_cast<int>(k), i);
                printMessage(ctx, "         is non-positive.  The default scaling will be used.\n");
                // Returns 0 just as for a stored factor: a non-positive value is a warning and not
                // an error.
                return 0;
            }
            ctx->ccScaleFactors[i] = v;
            return 0;
        });
    });
}

int ZV_set_compcon_scalings_all(ZLV_context *ctx, const double *ccScaleFactors)
{
    static const ZvRules rules{"ZV_set_compcon_scalings_all"};
    return zvAllForm(ctx, rules, ZV_THING_COMPCONS, [&](int count, const int *indices) {
        return ZV_set_compcon_scalings(ctx, count, indices, ccScaleFactors);
    });
}

int ZV_set_compcon_scaling(ZLV_context *ctx, int indexCompCon, double ccScaleFactor)
{
    return ZV_set_compcon_scalings(ctx, 1, &indexCompCon, &ccScaleFactor);
}

int ZV_set_compcon_names(ZLV_context *ctx, int nCC, const int *indexCompCons, const char *const *ccNames)
{
    static const ZvRules rules{"ZV_set_compcon_names"};
    int rc = pairSetterPrelude(ctx, rules, nCC, indexCompCons, "ccNames", ccNames);
    if (rc != ZV_PROCEED) return rc;
    // The member's address is passed because storeNames creates the table itself when it is still
    // null.
    return zvLocked(ctx, [&] {
        return storeNames(ctx, rules, ZV_THING_COMPCONS, &ctx->ccNames, nCC, indexCompCons, ccNames, "ccNames");
    });
}

int ZV_set_compcon_names_all(ZLV_context *ctx, const char *const *ccNames)
{
    static const ZvRules rules{"ZV_set_compcon_names_all"};
    return zvAllForm(ctx, rules, ZV_THING_COMPCONS, [&](int count, const int *indices) {
        return ZV_set_compcon_names(ctx, count, indices, ccNames);
    });
}

int ZV_set_compcon_name(ZLV_context *ctx, int indexCompCon, const char *ccName)
{
    // &ccName is never null, even when ccName is. A null name thus passes the array check and is
    // refused in storeNames as ccNames[0] with -517.
    return ZV_set_compcon_names(ctx, 1, &indexCompCon, &ccName);
}

/* ---- Constraint names ---------------------------------------------------------- */

int ZV_set_con_names(ZLV_context *ctx, int nC, const int *indexCons, const char *const *cNames)
{
    static const ZvRules rules{"ZV_set_con_names", ZV_NEED_CONS};
    // Constraint names need no test between the common checks and the body, so zvArrayEntry covers
    // the whole sequence that the pair setters write out in steps.
    return zvArrayEntry(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"cNames", cNames}}, [&] {
        return storeNames(ctx, rules, ZV_THING_CONS, &ctx->conNames, nC, indexCons, cNames, "cNames");
    });
}

int ZV_set_con_names_all(ZLV_context *ctx, const char *const *cNames)
{
    static const ZvRules rules{"ZV_set_con_names_all", ZV_NEED_CONS};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_set_con_names(ctx, count, indices, cNames);
    });
}

int ZV_set_con_name(ZLV_context *ctx, int indexCon, const char *cName)
{
    return ZV_set_con_names(ctx, 1, &indexCon, &cName);
}

/* Copies each listed name with its terminator into the caller's buffer of
 * nBufferSize bytes; nothing is ever written past it. A constraint without
 * a name (while others have one) reads as the empty text. */
int ZV_get_con_names(ZLV_context *ctx, int nC, const int *indexCons, int nBufferSize, char **cNames)
{
    static const ZvRules rules{"ZV_get_con_names", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // An empty request succeeds before the pointers are looked at, so both arrays may be null when
    // nC is 0.
    if (nC == 0) return 0;
    if (nC < 0)
        return zvReject(ctx, rules, -526, "ERROR: The number of contraints passed to %s() must be non-negative.\n",
                        rules.fname);
    if (nC > ctx->app_m) return zvRejectCountAbove(ctx, rules, ZV_THING_CONS, ctx->app_m);
    if (indexCons == nullptr) return zvRejectNull(ctx, rules, "indexCons");
    if (cNames == nullptr) return zvRejectNull(ctx, rules, "cNames");
    // Comes after the argument checks, so bad arguments are reported even when no names exist. On
    // this path the buffers are left untouched; no empty text is written.
    if (ctx->namesSet == 0) return 0;
    return zvUnlocked([&] {
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            const char *name = ctx->conNames != nullptr && ctx->conNames[i] != nullptr ? ctx->conNames[i] : "";
            const size_t length = std::strlen(name);
            // The sign is tested first because a cast of -1 to size_t gives the largest value and
            // would let any name through. The >= leaves room for the terminator: a name of 4
            // characters needs a buffer of 5. Size 0 is refused even for the empty text.
            if (nBufferSize < 0 || length >= static_cast<size_t>(nBufferSize))
                return zvReject(ctx, rules, -526, "ERROR: Length of constraint name %s is greater than buffer size %d\n",
                                name, nBufferSize);
            // Buffers are checked one at a time as they are reached, so names copied for earlier
            // entries stay in place when a later one is refused.
            if (cNames[k] == nullptr)
                return zvReject(ctx, rules, -517, "ERROR: Parameter cNames[%d] passed to %s() is NULL.\n",
                                static_cast<int>(k), rules.fname);
            std::memcpy(cNames[k], name, length + 1);
            return 0;
        });
    });
}

int ZV_get_con_names_all(ZLV_context *ctx, int nBufferSize, char **cNames)
{
    static const ZvRules rules{"ZV_get_con_names_all", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        // The single nBufferSize applies to every buffer, so it must not exceed the smallest of
        // them.
        return ZV_get_con_names(ctx, count, indices, nBufferSize, cNames);
    });
}

int ZV_get_con_name(ZLV_context *ctx, int indexCon, int nBufferSize, char *cName)
{
    // A null cName arrives as cNames[0] and is caught by the per-entry test, not by the array
    // test.
    return ZV_get_con_names(ctx, 1, &indexCon, nBufferSize, &cName);
}

} // extern "C"
