/*
 * zvEntry.h -- the entry rules every ZV_ setter and getter follows.
 *
 * One place for: the context check, the dead instance, the call-order
 * checks, the refusal while the instance solves, the count and NULL-array
 * checks, index validation, the lock with failure recovery, and the _all
 * form. A ZV_ function states its rules in a ZvRules value and hands the
 * part that touches its own fields to zvArrayEntry() as a lambda.
 *
 * Typical array setter:
 *
 *   int ZV_set_var_lobnds(ZLV_context *ctx, int nV, const int *indexVars, const double *xLoBnds)
 *   {
 *       static const ZvRules rules{"ZV_set_var_lobnds", ZV_NEED_VARS};
 *       return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV,
 *                           {{"indexVars", indexVars}, {"xLoBnds", xLoBnds}}, [&] {
 *           return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
 *               if (!zvIsFinite(xLoBnds[k]))
 *                   return zvReject(ctx, rules, -514, "ERROR: ... %d ...\n", j);
 *               ctx->app_xLoBnds[j] = xLoBnds[k];
 *               return 0;
 *           });
 *       });
 *   }
 *   int ZV_set_var_lobnds_all(ZLV_context *ctx, const double *xLoBnds)
 *   {
 *       static const ZvRules rules{"ZV_set_var_lobnds_all", ZV_NEED_VARS};
 *       return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int count, const int *indices) {
 *           return ZV_set_var_lobnds(ctx, count, indices, xLoBnds);
 *       });
 *   }
 *   int ZV_set_var_lobnd(ZLV_context *ctx, int indexVar, double xLoBnd)
 *   {
 *       return ZV_set_var_lobnds(ctx, 1, &indexVar, &xLoBnd);
 *   }
 */
#ifndef ZV_ENTRY_H
#define ZV_ENTRY_H

#include <stdint.h>

#include <cmath>
#include <initializer_list>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"

/* Call-order requirements (bit set). */
enum : int {
    ZV_NEED_NONE = 0,
    ZV_NEED_VARS = 1, /* ZV_add_vars called */
    ZV_NEED_CONS = 2, /* ZV_add_cons called */
    ZV_NEED_RSDS = 4  /* ZV_add_rsds called */
};

/* When in the model's life a function may run. */
enum ZvSolveRule {
    ZV_ANY_TIME = 0,
    ZV_BEFORE_FIRST_SOLVE = 1, /* checkNotSolvedYet: changes the kind of the model */
    ZV_AFTER_A_SOLVE = 2       /* checkSolvedBefore: ZV_chg_ and ZV_del_ functions */
};

/* Setters lock, arm recovery and make the instance dead on a refusal;
 * getters take no lock and their argument refusals only set returnCode. */
enum ZvEntryKind { ZV_SETTER = 0, ZV_GETTER = 1 };

struct ZvRules {
    const char *fname;              /* exported name; printed through "%s" */
    int needs = ZV_NEED_NONE;
    ZvSolveRule when = ZV_ANY_TIME;
    ZvEntryKind kind = ZV_SETTER;
};

/* What an index or a count refers to: picks the count word, the
 * out-of-range code and message, and the current count. */
enum ZvThing {
    ZV_THING_VARS,     /* -528, app_n */
    ZV_THING_CONS,     /* -510, app_m */
    ZV_THING_RSDS,     /* -532, numRsds */
    ZV_THING_COMPCONS, /* -510, app_numCompCons */
    ZV_THING_NONZEROS  /* counts only ("nonzero elements") */
};

/* Returned by the prelude when the caller must go on. */
#define ZV_PROCEED 1

/* ---- Single steps --------------------------------------------------------- */

/* Context check (-516), dead instance (-515, silent), call-order checks
 * (-515, instance dead), and for setters the refusal while the instance
 * solves (-515). 0 when the call may go on. */
int zvEnter(ZLV_context *ctx, const ZvRules &rules);

/* A solve holds the instance lock and user routines run inside it, on the
 * solving thread or on worker threads of the solve; taking the lock there
 * would never return. Refuses with -515 and "ERROR: Cannot call %s while
 * solving." while `solving` is 1, without touching returnCode, solveState or
 * dead (they belong to the running solve). 0 otherwise. For ZV_solve,
 * ZLV_solve and ZLV_restart as well as every setter. */
int zvRefuseWhileSolving(ZLV_context *ctx, const char *fname);

/* Records a refusal: returnCode = code; for setters also solveState 5 and
 * dead 1. Prints the formatted message and returns code. */
int zvReject(ZLV_context *ctx, const ZvRules &rules, int code, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

/* -526 "ERROR: The number of <things> passed to %s() must be non-negative." */
int zvRejectNegativeCount(ZLV_context *ctx, const ZvRules &rules, ZvThing thing);
/* -526 "ERROR: The number of <things> passed to %s() must not exceed %d."
 * (getters of a fixed-size result, when n exceeds the current count). */
int zvRejectCountAbove(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int64_t limit);
/* -517 "ERROR: Parameter <name> passed to %s() is NULL." */
int zvRejectNull(ZLV_context *ctx, const ZvRules &rules, const char *paramName);

/* Current count of the indexed things (0 for ZV_THING_NONZEROS). */
int64_t zvThingCount(const ZLV_context *ctx, ZvThing thing);
/* 0 when 0 <= index < count; otherwise refuses with the thing's code and
 * the two lines "... index %d outside of range." / "The index should be
 * less than %d and non-negative." */
int zvCheckIndex(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int64_t index);

inline bool zvIsFinite(double v) { return std::isfinite(v); }

/* A named array argument for the NULL checks, tested in list order. */
struct ZvArrayArg {
    const char *name;
    const void *pointer;
};

/* Steps 1 to 6 of an array function: zvEnter, n == 0 returns 0 (no lock),
 * n < 0 -526, each NULL array -517 in list order. ZV_PROCEED when the body
 * must run, else the value to return. */
int zvArrayPrelude(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int64_t n,
                   std::initializer_list<ZvArrayArg> arrays);

/* ---- Bodies ------------------------------------------------------------------ */

/* Runs a setter body under the instance lock with failure recovery: an
 * out-of-memory or fatal failure inside returns its code (returnCode set,
 * lock released, instance not dead). */
template <class Body>
int zvLocked(ZLV_context *ctx, Body &&body)
{
    return zlvGuard(ctx, [&]() -> int {
        ZlvLock lock(ctx);
        return body();
    });
}

/* Runs a getter body: no lock, no recovery point (getters run inside user
 * callbacks, also on worker threads); only keeps exceptions off the C side. */
template <class Body>
int zvUnlocked(Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return ZLV_RC_INTERNAL_ERROR;
    }
}

/* The whole array entry: the prelude, then the body locked (setter) or
 * unlocked (getter). body() returns 0 or a refusal code. */
template <class Body>
int zvArrayEntry(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int64_t n,
                 std::initializer_list<ZvArrayArg> arrays, Body &&body)
{
    int rc = zvArrayPrelude(ctx, rules, thing, n, arrays);
    if (rc != ZV_PROCEED) return rc;
    if (rules.kind == ZV_GETTER) return zvUnlocked(body);
    return zvLocked(ctx, body);
}

/* Walks indices[0..n-1] in order: checks each index and calls
 * step(k, index), which returns 0 or a refusal code. Stops at the first
 * refusal; entries before it stay applied. */
template <class Step>
int zvForEachIndex(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int64_t n,
                   const int *indices, Step &&step)
{
    for (int64_t k = 0; k < n; ++k) {
        int rc = zvCheckIndex(ctx, rules, thing, indices[k]);
        if (rc != 0) return rc;
        rc = step(k, indices[k]);
        if (rc != 0) return rc;
    }
    return 0;
}

/* An index array 0, 1, ..., count-1 allocated through the instance
 * allocator (an allocation failure goes to the armed entry) and released
 * when the value goes out of scope. */
class ZvIndexRange {
public:
    ZvIndexRange(ZLV_context *ctx, int count);
    ~ZvIndexRange();
    const int *data() const { return indices_; }
    ZvIndexRange(const ZvIndexRange &) = delete;
    ZvIndexRange &operator=(const ZvIndexRange &) = delete;
private:
    int32_t *indices_ = nullptr;
};

/* The _all form: the same entry checks as the main form, then, with
 * recovery armed but without the lock, an index array 0 .. count-1 for the
 * current count of `thing`, handed to callMain(count, indices), whose result
 * is returned. callMain calls the exported main form. */
template <class Main>
int zvAllForm(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, Main &&callMain)
{
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    return zlvGuard(ctx, [&]() -> int {
        int count = static_cast<int>(zvThingCount(ctx, thing));
        ZvIndexRange range(ctx, count);
        return callMain(count, range.data());
    });
}

/* The _one forms: the main form's entry checks under the _one name, then
 * an index array of nnz copies of `index` handed to the main form. */
template <class Main>
int zvOneRowForm(ZLV_context *ctx, const ZvRules &rules, int64_t nnz, int index, Main &&callMain)
{
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    return zlvGuard(ctx, [&]() -> int {
        if (nnz == 0) return 0;
        if (nnz < 0) return zvRejectNegativeCount(ctx, rules, ZV_THING_NONZEROS);
        int32_t *rows = nullptr;
        allocIntArray(ctx, &rows, static_cast<uint64_t>(nnz));
        for (int64_t k = 0; k < nnz; k++) rows[k] = index;
        rc = callMain(rows);
        freeIntArray(&rows);
        return rc;
    });
}

#endif /* ZV_ENTRY_H */
