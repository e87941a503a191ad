/* zvCallbacks.cpp -- callback records: their life, adding them, per-record
 * settings and sizes, and the instance-wide routines of the modelling API.
 * The derivative patterns are declared in zvCallbackPatterns.cpp. */
#include "api/zvCallbacks.h"

#include <cstring>
#include <new>

#include "api/zvStagedArray.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace {

// zvCallbackPatterns.cpp holds its own copies of most of these numbers in an unnamed namespace. A
// change to a shared code has to be made in both places, or the same kind of error gets two codes.
constexpr int kBadParam = -521;
constexpr int kBadCount = -526;
constexpr int kBadVar = -528;
constexpr int kNullArg = -517;
constexpr int kBadCon = -510;
constexpr int kBadRsd = -532;

// Creates a record without linking it into the model. Its index is the number of records before
// the append, so with three records present the new one gets 3. Without a model the index is 0.
ZV_callback_record *allocateRecord(ZLV_context *ctx, const ZV_model_record *model)
{
    ZV_callback_record *record = nullptr;
    allocRecord(ctx, &record);
    record->index = model != nullptr ? model->numCallbacks : 0;
    return record;
}

/* Grows the model's pointer array by one slot beside the live one (a failed
 * grow must not lose the records already there), then creates the record
 * and appends it. NULL when either allocation fails. */
ZV_callback_record *appendRecord(ZLV_context *ctx, ZV_model_record *model)
{
    // The record is made by a function passed to the helper, so that it is created at the point
    // the helper chooses, with numCallbacks still at its old value when the index is read.
    return appendModelRecord(ctx, &model->callbacks, &model->numCallbacks,
                             [&] { return allocateRecord(ctx, model); });
}

/* Which list a callback claims: constraints or residuals. */
struct ListKind {
    // This may differ in principle from the name in the ZvRules; the count and index messages use
    // this one, while the messages about the record and the routine use the rules' name.
    const char *fname;        /* the main function, named in its messages */
    const char *countName;    /* nC or nR */
    const char *arrayName;    /* indexCons or indexRsds */
    const char *thingWord;    /* Constraint or Residual */
    const char *routineName;  /* funcCallback or rsdCallback */
    int badIndexCode;
};

// addCallback() recognises the constraint list by the address of this object. Pass it by
// reference: a copy with equal contents would be treated as the residual list.
const ListKind kConList{"ZV_add_eval_callback", "nC", "indexCons", "Constraint", "funcCallback", kBadCon};
const ListKind kRsdList{"ZV_add_lsq_eval_callback", "nR", "indexRsds", "Residual", "rsdCallback", kBadRsd};

/* Steps 1 to 5 of adding a callback, under the lock. */
int addCallback(ZLV_context *ctx, const ZvRules &rules, const ListKind &kind, int evalObj, int count,
                const int *indices, ZV_eval_callback *routine, ZV_callback_record **cb)
{
    ZV_model_record *model = ctx->model;
    // The record joins the model before the arguments are checked, so a refusal further down
    // leaves it in the model's list.
    ZV_callback_record *record = appendRecord(ctx, model);
    // The handle is delivered at once, also when the call is refused later, and it is NULL if the
    // record could not be created. A caller who needs no handle may pass cb as NULL.
    if (cb != nullptr) *cb = record;
    if (record == nullptr)
        return zvReject(ctx, rules, kNullArg, "ERROR: Unable to create callback pointer in %s().\n", rules.fname);

    const bool constraints = &kind == &kConList;
    if (constraints && evalObj) {
        // Any nonzero evalObj is stored as 1, which matters because ZV_set_cb_grad() compares the
        // field with 1 exactly.
        record->evalObj = 1;
        ctx->objType = 0;
    }

    const int64_t limit = constraints ? ctx->app_m : ctx->numRsds;
    if (count < 0)
        return zvReject(ctx, rules, kBadCount, "ERROR: The number of elements %s passed to %s() must be non-negative.\n",
                        kind.countName, kind.fname);
    // Inside the block below count is positive, so together with this test the limit is at least 1
    // and seen has at least one element.
    if (count > limit)
        return zvReject(ctx, rules, kBadCount, "ERROR: The number of elements %s passed to %s() cannot be greater than %lld.\n",
                        kind.countName, kind.fname, static_cast<long long>(limit));
    // With count 0 the index array is not looked at and may be NULL. That is how a callback for
    // the objective alone is added.
    if (count > 0) {
        if (indices == nullptr)
            return zvReject(ctx, rules, kNullArg, "ERROR: Parameter %s passed to %s() is NULL.\n", kind.arrayName,
                            kind.fname);
        ZvStaged<int32_t> seen;
        // The marks last for this call only. They find an index repeated within one list; an index
        // that another record claimed earlier is not refused.
        seen.build(ctx, nullptr, 0, limit);
        int32_t **list = constraints ? &record->indexCons : &record->indexRsds;
        allocIntArray(ctx, list, static_cast<uint64_t>(count));
        // This array is subscripted by the constraint or residual index, not by the position k in
        // the user's list.
        int32_t *types = constraints ? ctx->app_conType : ctx->rsdEvalFlags;
        for (int k = 0; k < count; ++k) {
            const int index = indices[k];
            // Must come first, since index is next used as a subscript into both seen and types.
            if (index < 0 || index >= limit) {
                zvReject(ctx, rules, kind.badIndexCode, "ERROR: %s index %d outside of range.\n", kind.thingWord, index);
                printMessage(ctx, "       The index should be less than %lld and non-negative.\n",
                             static_cast<long long>(limit));
                return kind.badIndexCode;
            }
            // The test reads the mark before raising it: the list {3, 1, 3} passes at k = 0 and is
            // refused at k = 2.
            if (seen.data()[index]++ > 0) {
                zvReject(ctx, rules, kind.badIndexCode, "ERROR: %s index %d is specified more than once\n",
                         kind.thingWord, index);
                printMessage(ctx, "       in the array %s passed to %s().\n", kind.arrayName, kind.fname);
                return kind.badIndexCode;
            }
            types[index] = 0;
            (*list)[k] = index;
        }
        // The count is stored once the whole list has passed. For a refused list it stays 0, so
        // the size getters report nothing claimed although the array was already allocated.
        if (constraints) {
            record->nC = count;
            record->hasConList = 1;
        } else {
            record->nR = count;
            record->hasRsdList = 1;
        }
    }

    // Tested last, so errors in the count or the indices are reported first. When this refusal
    // comes, the record already has its list and count but no routine.
    if (routine == nullptr)
        return zvReject(ctx, rules, kNullArg, "ERROR: Function callback pointer %s passed to %s() is NULL.\n",
                        kind.routineName, rules.fname);
    if (constraints)
        record->funcCallback = routine;
    else
        record->rsdCallback = routine;
    return 0;
}

/* Per-record settings that only need the record: entry checks, NULL
 * record, then body() under the lock. */
template <class Body>
int recordSetting(ZLV_context *ctx, const ZvRules &rules, ZV_callback_record *cb, Body &&body)
{
    // The entry check comes before the test of cb, because refusing a NULL record already needs a
    // usable ctx. body() returns the status of the whole call.
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (cb == nullptr) return zvRejectNullCallback(ctx, rules, nullptr);
    return zvLocked(ctx, body);
}

/* The getters of a record's sizes: no lock, no status. */
template <class T, class V>
int recordSize(ZLV_context *ctx, const char *fname, const ZV_callback_record *cb, const char *outName, T *out,
               V value)
{
    // These messages go through printMessage() and not through zvReject(), so a bad getter
    // argument does not take the refusal path of the setters. *out is written only on success.
    if (checkContext(ctx, 0, fname)) return ZLV_RC_BAD_CONTEXT;
    if (cb == nullptr) {
        printMessage(ctx, "ERROR: Callback structure cb passed to %s() is NULL.\n", fname);
        return kNullArg;
    }
    // Both pointers are tested before value(cb) runs, so the small functions passed by the getters
    // may read the record directly.
    if (out == nullptr) {
        printMessage(ctx, "ERROR: Parameter %s passed to %s() is NULL.\n", outName, fname);
        return kNullArg;
    }
    *out = static_cast<T>(value(cb));
    return 0;
}

/* The instance-wide routines: context, dead instance, not while solving
 * (the solve holds the lock and these routines may be called from inside
 * it), then store under the lock. */
template <class Store>
int instanceSetting(ZLV_context *ctx, const char *fname, Store &&store)
{
    if (checkContext(ctx, 0, fname)) return ZLV_RC_BAD_CONTEXT;
    // Only after checkContext() has accepted ctx may its fields be read. A dead instance is turned
    // away here without a message.
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    if (zvRefuseWhileSolving(ctx, fname)) return ZLV_RC_BAD_CALL;
    return zvLocked(ctx, [&]() -> int {
        // store() returns nothing, so the surrounding function supplies the 0 that zvLocked()
        // passes on as the result.
        store();
        return 0;
    });
}

// C++ lets one function pointer type be converted to another and back without loss, but a call
// through the wrong type is undefined. Code that calls a stored routine must therefore cast it
// back to its own type first.
template <class F>
ZLV_any_callback anyCallback(F *routine)
{
    return reinterpret_cast<ZLV_any_callback>(routine);
}

} // namespace

/* ---- Record life ------------------------------------------------------------ */

ZV_callback_record *newCallbackRecord(ZLV_context *ctx, ZV_model_record *model)
{
    // Turns the two kinds of allocation failure into NULL, for callers that test a pointer instead
    // of catching. Any other exception passes through. The record is not appended to the model.
    try {
        return allocateRecord(ctx, model);
    } catch (const ZlvFailure &) {
    } catch (const std::bad_alloc &) {
    }
    return nullptr;
}

// Arrays are duplicated, while userParams and the routines are copied as pointers. Both records
// then refer to the same user data, and a change made through one is seen through the other.
void copyCallbackRecord(ZLV_context *ctx, const ZV_callback_record *src, ZV_callback_record *dst)
{
    /* Arrays first: when an allocation fails part-way, the destination's
     * counts are still zero and nobody reads past what it holds. */
    const int64_t n = ctx->app_n;
    copyModelArray(ctx, allocIntArray, &dst->objGradIndexVars, src->objGradIndexVars, src->nV);
    copyModelArray(ctx, allocIntArray, &dst->indexCons, src->indexCons, src->nC);
    // The copied values are positions in the model's merged entry list. They stay meaningful only
    // in a model whose list has the same entries in the same order.
    copyModelArray(ctx, allocInt64Array, &dst->jacListIndex, src->jacListIndex, src->nnzJ);
    copyModelArray(ctx, allocInt64Array, &dst->jacPos, src->jacPos, src->nnzJ);
    copyModelArray(ctx, allocIntArray, &dst->indexRsds, src->indexRsds, src->nR);
    copyModelArray(ctx, allocInt64Array, &dst->rsdJacPos, src->rsdJacPos, src->nnzRsdJ);
    copyModelArray(ctx, allocInt64Array, &dst->hessPos, src->hessPos, src->nnzH);
    // These two arrays hold one element per variable and not per declared entry, so their length
    // comes from ctx. The source record must have been sized for the same number of variables.
    copyModelArray(ctx, allocIntArray, &dst->fdVarMask, src->fdVarMask, n);
    copyModelArray(ctx, allocDoubleArray, &dst->xRelStepSizes, src->xRelStepSizes, n);

    // The index is taken over as it is, so the copy replaces whatever number allocateRecord() gave
    // to dst.
    dst->index = src->index;
    dst->gradopt = src->gradopt;
    dst->evalObj = src->evalObj;
    dst->gradPatternSet = src->gradPatternSet;
    dst->nV = src->nV;
    dst->hasConList = src->hasConList;
    dst->nC = src->nC;
    dst->nnzJ = src->nnzJ;
    dst->hasRsdList = src->hasRsdList;
    dst->nR = src->nR;
    dst->rsdJacPatternSet = src->rsdJacPatternSet;
    dst->nnzRsdJ = src->nnzRsdJ;
    dst->hessPatternSet = src->hessPatternSet;
    dst->nnzH = src->nnzH;
    dst->funcCallback = src->funcCallback;
    dst->gradCallback = src->gradCallback;
    dst->hessCallback = src->hessCallback;
    dst->rsdCallback = src->rsdCallback;
    dst->rsdJacCallback = src->rsdJacCallback;
    dst->userParams = src->userParams;
}

// Accepts NULL. The record is not taken out of a model's list, so the caller has to drop that
// pointer, and userParams is left alone because it belongs to the user.
void freeCallbackRecord(ZV_callback_record *record)
{
    if (record == nullptr) return;
    // The arrays go first, since their pointers are stored in the record that is released last.
    freeIntArray(&record->objGradIndexVars);
    freeIntArray(&record->indexCons);
    freeInt64Array(&record->jacListIndex);
    freeInt64Array(&record->jacPos);
    freeIntArray(&record->indexRsds);
    freeInt64Array(&record->rsdJacPos);
    freeInt64Array(&record->hessPos);
    freeIntArray(&record->fdVarMask);
    freeDoubleArray(&record->xRelStepSizes);
    // This is the address of the local parameter; the caller's own pointer is not changed and must
    // not be used afterwards.
    freeRecord(&record);
}

// Extends the per-variable arrays when variables are added. An array that was never allocated
// stays NULL, and a count that does not rise is ignored, so nothing is ever shrunk.
void growCallbackVarArrays(ZLV_context *ctx, ZV_callback_record *record, int32_t oldCount, int32_t newCount)
{
    if (record == nullptr || newCount <= oldCount) return;
    if (oldCount < 0) oldCount = 0;
    /* Both grown beside the live arrays and swapped in together. */
    ZvStaged<int32_t> mask;
    ZvStaged<double> steps;
    if (record->fdVarMask != nullptr) {
        mask.build(ctx, record->fdVarMask, oldCount, newCount);
        // Growing from 3 to 5 variables writes 1 at positions 3 and 4 and leaves the first three
        // marks as they were.
        for (int32_t j = oldCount; j < newCount; ++j) mask.data()[j] = 1;
    }
    if (record->xRelStepSizes != nullptr) steps.build(ctx, record->xRelStepSizes, oldCount, newCount);
    // By now every allocation has succeeded. If building the steps had failed, the mask would not
    // have been swapped either, and both arrays would still have the old length. built() skips an
    // array that was not there to grow.
    if (mask.built()) mask.commit(&record->fdVarMask);
    if (steps.built()) steps.commit(&record->xRelStepSizes);
}

// Shared by the setters of both files. hint may be NULL; the pattern setters pass a line that
// names the function which creates a fitting record.
int zvRejectNullCallback(ZLV_context *ctx, const ZvRules &rules, const char *hint)
{
    zvReject(ctx, rules, kNullArg, "ERROR: Callback structure cb passed to %s() is NULL.\n", rules.fname);
    // The hint is printed as data through %s, so a percent sign in its text would not be read as a
    // format.
    if (hint != nullptr) printMessage(ctx, "%s", hint);
    return kNullArg;
}

/* ---- Adding callbacks -------------------------------------------------------- */

int ZV_add_eval_callback(ZLV_context *ctx, int evalObj, int nC, const int *indexCons,
                         ZV_eval_callback *funcCallback, ZV_callback_record **cb)
{
    static const ZvRules rules{"ZV_add_eval_callback", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // The entry checks run before the lock is taken, while the argument checks and the append
    // happen under it in addCallback().
    return zvLocked(ctx, [&] { return addCallback(ctx, rules, kConList, evalObj, nC, indexCons, funcCallback, cb); });
}

// Adds one callback for the objective and all constraints: evalObj is fixed at 1, and zvAllForm()
// supplies the count and the index array.
int ZV_add_eval_callback_all(ZLV_context *ctx, ZV_eval_callback *funcCallback, ZV_callback_record **cb)
{
    static const ZvRules rules{"ZV_add_eval_callback_all", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_add_eval_callback(ctx, 1, count, indices, funcCallback, cb);
    });
}

// Adds a callback for a single constraint, or for the objective alone when index is -1. It takes
// no lock of its own, because ZV_add_eval_callback() does that, and later messages therefore carry
// that function's name.
int ZV_add_eval_callback_one(ZLV_context *ctx, int index, ZV_eval_callback *funcCallback, ZV_callback_record **cb)
{
    static const ZvRules rules{"ZV_add_eval_callback_one", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // The lower bound is -1 and not 0. With app_m = 3 the accepted values are -1, 0, 1 and 2.
    if (index < -1 || index >= ctx->app_m) {
        zvReject(ctx, rules, kBadCon, "ERROR: Index %d passed to %s() outside of range.\n", index, rules.fname);
        printMessage(ctx, "       The index should be less than %d and greater than or equal to -1.\n", ctx->app_m);
        return kBadCon;
    }
    if (index == -1) return ZV_add_eval_callback(ctx, 1, 0, nullptr, funcCallback, cb);
    // evalObj is 0, so the objective is not claimed. The address of the parameter is good enough
    // as a one-element list, because addCallback() copies the index into the record.
    return ZV_add_eval_callback(ctx, 0, 1, &index, funcCallback, cb);
}

int ZV_add_lsq_eval_callback(ZLV_context *ctx, int nR, const int *indexRsds, ZV_eval_callback *rsdCallback,
                             ZV_callback_record **cb)
{
    static const ZvRules rules{"ZV_add_lsq_eval_callback", ZV_NEED_VARS | ZV_NEED_RSDS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // evalObj is passed as 0; addCallback() looks at it only for the constraint list, so a
    // residual callback does not touch the objective.
    return zvLocked(ctx, [&] { return addCallback(ctx, rules, kRsdList, 0, nR, indexRsds, rsdCallback, cb); });
}

int ZV_add_lsq_eval_callback_all(ZLV_context *ctx, ZV_eval_callback *rsdCallback, ZV_callback_record **cb)
{
    static const ZvRules rules{"ZV_add_lsq_eval_callback_all", ZV_NEED_VARS | ZV_NEED_RSDS, ZV_BEFORE_FIRST_SOLVE};
    // The same scheme as the constraint form, with ZV_THING_RSDS selecting the residuals as the
    // things to be listed.
    return zvAllForm(ctx, rules, ZV_THING_RSDS, [&](int count, const int *indices) {
        return ZV_add_lsq_eval_callback(ctx, count, indices, rsdCallback, cb);
    });
}

int ZV_add_lsq_eval_callback_one(ZLV_context *ctx, int index, ZV_eval_callback *rsdCallback, ZV_callback_record **cb)
{
    static const ZvRules rules{"ZV_add_lsq_eval_callback_one", ZV_NEED_VARS | ZV_NEED_RSDS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // -1 has no special meaning here, unlike in ZV_add_eval_callback_one(), and is refused as out
    // of range.
    if (index < 0 || index >= ctx->numRsds) {
        zvReject(ctx, rules, kBadRsd, "ERROR: Index %d passed to %s() outside of range.\n", index, rules.fname);
        printMessage(ctx, "       The index should be less than %d and non-negative.\n", ctx->numRsds);
        return kBadRsd;
    }
    return ZV_add_lsq_eval_callback(ctx, 1, &index, rsdCallback, cb);
}

/* ---- Per-record settings ------------------------------------------------------ */

int ZV_set_cb_user_params(ZLV_context *ctx, ZV_callback_record *cb, void *userParams)
{
    // The rules name no ZV_BEFORE_FIRST_SOLVE, in contrast to the functions that add records or
    // declare patterns. The same holds for the other settings below.
    static const ZvRules rules{"ZV_set_cb_user_params", ZV_NEED_VARS};
    return recordSetting(ctx, rules, cb, [&]() -> int {
        if (userParams == nullptr)
            printMessage(ctx, "WARNING: userParams structure passed to %s() is NULL.\n", rules.fname);
        // A NULL is stored after the warning, so this call can also clear an earlier pointer. The
        // record does not take ownership of the data.
        cb->userParams = userParams;
        return 0;
    });
}

int ZV_set_cb_gradopt(ZLV_context *ctx, ZV_callback_record *cb, int gradopt)
{
    static const ZvRules rules{"ZV_set_cb_gradopt", ZV_NEED_VARS};
    return recordSetting(ctx, rules, cb, [&]() -> int {
        // The cast covers both ends with one comparison: 0 to 5 pass, 6 is too large, and -1
        // becomes 4294967295 with a 32-bit int and fails as well.
        if (static_cast<unsigned>(gradopt) > 5u)
            return zvReject(ctx, rules, kBadParam, "ERROR: Value gradopt=%d passed to %s() is invalid.\n", gradopt,
                            rules.fname);
        cb->gradopt = gradopt;
        return 0;
    });
}

// Sets relative step sizes for listed variables. The two input arrays run in parallel:
// xRelStepSizes[k] belongs to variable indexVars[k].
int ZV_set_cb_relstepsizes(ZLV_context *ctx, ZV_callback_record *cb, int nV, const int *indexVars,
                           const double *xRelStepSizes)
{
    static const ZvRules rules{"ZV_set_cb_relstepsizes", ZV_NEED_VARS};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // An empty list succeeds before the pointers are examined, so even a NULL cb is accepted
    // together with nV = 0.
    if (nV == 0) return 0;
    const int32_t n = ctx->app_n;
    if (nV < 0)
        return zvReject(ctx, rules, kBadCount, "ERROR: The number of elements nV passed to %s() must be non-negative.\n",
                        rules.fname);
    if (nV > n)
        return zvReject(ctx, rules, kBadCount, "ERROR: The number of elements nV passed to %s() cannot be greater than %d.\n",
                        rules.fname, n);
    if (cb == nullptr) return zvRejectNullCallback(ctx, rules, nullptr);
    if (indexVars == nullptr)
        return zvReject(ctx, rules, kNullArg, "ERROR: Parameter indexVars passed to %s() is NULL.\n", rules.fname);
    if (xRelStepSizes == nullptr)
        return zvReject(ctx, rules, kNullArg, "ERROR: Parameter xRelStepSizes passed to %s() is NULL.\n", rules.fname);
    return zvLocked(ctx, [&]() -> int {
        // The array is created on first use with room for all variables, not just the listed ones.
        // Later calls write into the same array, and variables they do not list keep their values.
        if (cb->xRelStepSizes == nullptr) allocDoubleArray(ctx, &cb->xRelStepSizes, static_cast<uint64_t>(n));
        ZvStaged<int32_t> seen;
        seen.build(ctx, nullptr, 0, n);
        for (int k = 0; k < nV; ++k) {
            const int j = indexVars[k];
            // This test protects the subscript into seen and the write into the record's array.
            int refused = zvCheckIndex(ctx, rules, ZV_THING_VARS, j);
            if (refused != 0) return refused;
            // A variable may occur once per call. A later call may set it again, because seen
            // starts empty each time.
            if (seen.data()[j]++ > 0) {
                zvReject(ctx, rules, kBadVar, "ERROR: Variable index %d is specified more than once\n", j);
                printMessage(ctx, "       in the array indexVars passed to %s().\n", rules.fname);
                return kBadVar;
            }
            // NaN and infinities are refused; the sign and size of the step are not examined here.
            if (!zvIsFinite(xRelStepSizes[k])) {
                zvReject(ctx, rules, kBadParam, "ERROR: Parameter xRelStepSizes[%d] corresponding to variable %d.\n", k,
                         j);
                printMessage(ctx, "       is undefined.\n");
                return kBadParam;
            }
            // Values are written as the loop goes, so when element k is refused, the steps of the
            // elements before it are already in the record.
            cb->xRelStepSizes[j] = xRelStepSizes[k];
        }
        return 0;
    });
}

int ZV_set_cb_relstepsizes_all(ZLV_context *ctx, ZV_callback_record *cb, const double *xRelStepSizes)
{
    static const ZvRules rules{"ZV_set_cb_relstepsizes_all", ZV_NEED_VARS};
    // The index list comes from zvAllForm(), while the user's xRelStepSizes is passed on unchanged
    // and must hold one value for each listed variable.
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int count, const int *indices) {
        return ZV_set_cb_relstepsizes(ctx, cb, count, indices, xRelStepSizes);
    });
}

int ZV_set_cb_relstepsize(ZLV_context *ctx, ZV_callback_record *cb, int indexVar, double xRelStepSize)
{
    // Both parameters are passed as lists of length one. They live until the call returns, which
    // suffices since the value is copied into the record.
    return ZV_set_cb_relstepsizes(ctx, cb, 1, &indexVar, &xRelStepSize);
}

/* ---- Sizes of a record ---------------------------------------------------------- */

int ZV_get_cb_number_cons(ZLV_context *ctx, const ZV_callback_record *cb, int *nC)
{
    // Gives the length of the accepted constraint list; it remains 0 for a record that claims only
    // the objective.
    return recordSize(ctx, "ZV_get_cb_number_cons", cb, "nC", nC, [](const ZV_callback_record *r) { return r->nC; });
}

int ZV_get_cb_number_rsds(ZLV_context *ctx, const ZV_callback_record *cb, int *nR)
{
    return recordSize(ctx, "ZV_get_cb_number_rsds", cb, "nR", nR, [](const ZV_callback_record *r) { return r->nR; });
}

int ZV_get_cb_objgrad_nnz(ZLV_context *ctx, const ZV_callback_record *cb, int *nV)
{
    // For a gradient declared dense with nV = -1 this returns the actual number of variables at
    // that time, not the -1.
    return recordSize(ctx, "ZV_get_cb_objgrad_nnz", cb, "nV", nV, [](const ZV_callback_record *r) { return r->nV; });
}

int ZV_get_cb_jacobian_nnz(ZLV_context *ctx, const ZV_callback_record *cb, int64_t *nnzJ)
{
    // Here too a dense declaration is reported by its expanded size: 2 constraints and 3 variables
    // give 6.
    return recordSize(ctx, "ZV_get_cb_jacobian_nnz", cb, "nnzJ", nnzJ, [](const ZV_callback_record *r) { return r->nnzJ; });
}

int ZV_get_cb_rsd_jacobian_nnz(ZLV_context *ctx, const ZV_callback_record *cb, int64_t *nnzRsdJ)
{
    return recordSize(ctx, "ZV_get_cb_rsd_jacobian_nnz", cb, "nnzRsdJ", nnzRsdJ,
                      [](const ZV_callback_record *r) { return r->nnzRsdJ; });
}

int ZV_get_cb_hessian_nnz(ZLV_context *ctx, const ZV_callback_record *cb, int64_t *nnzH)
{
    // The count covers the declared pairs; for a dense form with n = 4 that is the 10 entries of
    // the upper triangle.
    return recordSize(ctx, "ZV_get_cb_hessian_nnz", cb, "nnzH", nnzH, [](const ZV_callback_record *r) { return r->nnzH; });
}

/* ---- Instance-wide routines ------------------------------------------------------ */

int ZV_set_newpt_callback(ZLV_context *ctx, ZV_newpt_callback *callback, void *userData)
{
    // The routine and its data are stored within one locked step, so code that reads them under
    // the same lock cannot find a new routine with old data.
    return instanceSetting(ctx, "ZV_set_newpt_callback", [&] {
        ctx->newptCallback = anyCallback(callback);
        ctx->newptUserData = userData;
    });
}

int ZV_set_mip_node_callback(ZLV_context *ctx, ZV_mip_node_callback *callback, void *userData)
{
    // userData is kept as a bare pointer. What it points to has to stay alive for as long as the
    // routine may be called with it.
    return instanceSetting(ctx, "ZV_set_mip_node_callback", [&] {
        ctx->zvMipNodeCallback = anyCallback(callback);
        ctx->mipNodeUserData = userData;
    });
}

int ZV_set_ms_process_callback(ZLV_context *ctx, ZV_ms_process_callback *callback, void *userData)
{
    return instanceSetting(ctx, "ZV_set_ms_process_callback", [&] {
        ctx->zvMsProcessCallback = anyCallback(callback);
        ctx->msProcessUserData = userData;
    });
}

int ZV_set_ms_initpt_callback(ZLV_context *ctx, ZV_ms_initpt_callback *callback, void *userData)
{
    return instanceSetting(ctx, "ZV_set_ms_initpt_callback", [&] {
        ctx->zvMsInitptCallback = anyCallback(callback);
        ctx->msInitptUserData = userData;
    });
}

int ZV_set_puts_callback(ZLV_context *ctx, ZLV_puts *callback, void *userData)
{
    // Unlike the other setters here, this one keeps the routine in its own type, so no cast
    // through anyCallback() is involved.
    return instanceSetting(ctx, "ZV_set_puts_callback", [&] {
        /* The output routine reads the pointer without the lock (other
         * instances' worker threads may print through a child); the data
         * goes first so that a reader that sees the new routine also sees
         * its data. */
        __atomic_store_n(&ctx->putsUserData, userData, __ATOMIC_RELEASE);
        __atomic_store_n(&ctx->putsCallback, callback, __ATOMIC_RELEASE);
    });
}

int ZV_set_linsolver_callback(ZLV_context *ctx, ZV_linsolver_callback *callback, void *userData)
{
    // Like its neighbours, this replaces the earlier routine and data without a NULL test, so
    // passing NULL for both clears the pair.
    return instanceSetting(ctx, "ZV_set_linsolver_callback", [&] {
        ctx->linsolverCallback = anyCallback(callback);
        ctx->linsolverUserData = userData;
    });
}
