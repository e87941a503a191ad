/* zvVariables.cpp -- adding variables and setting or reading their data. */
#include "api/zvVariables.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "api/zvEntry.h"
#include "api/zvInstance.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

/* ---- Growing the per-variable arrays ------------------------------------------ */

/* Builds every grown array as a fresh block beside the old one and swaps
 * them in only when all blocks exist. The allocator releases the block it
 * fails to grow, so growing in place would leave an instance whose count
 * says more than its arrays hold; this way an out-of-memory failure leaves
 * the instance exactly as it was and still usable. */
class StagedGrowth {
public:
    explicit StagedGrowth(ZLV_context *ctx) : ctx_(ctx) {}
    // Until commit() the staged blocks belong to this object and are released here; after it they
    // are the context's live arrays, so releasing them would leave the context pointing at freed
    // memory. The loop stops at count_, which takes in just the blocks that were fully staged.
    ~StagedGrowth()
    {
        if (committed_) return;
        for (int i = 0; i < count_; ++i) freeBytes(&entries_[i].fresh);
    }
    // Copying is ruled out because two objects holding the same fresh pointers would both release
    // them.
    StagedGrowth(const StagedGrowth &) = delete;
    StagedGrowth &operator=(const StagedGrowth &) = delete;

    /* Stages *field grown from oldCount to newCount entries, the new ones
     * set to `fill`. A NULL *field counts as oldCount entries of `fill`. */
    template <class T>
    void add(T **field, int64_t oldCount, int64_t newCount, T fill)
    {
        // The test comes before the allocation, so no block is obtained that the table could not
        // record. growVariableArrays stages at most 23 arrays, 9 fixed and 14 optional, against 32
        // places; raise kCapacity when new per-variable arrays take it past that.
        if (count_ == kCapacity) zlvFail(ctx_, ZLV_RC_INTERNAL_ERROR); /* more arrays than the table holds */
        void *fresh = nullptr;
        // The size is computed in 64 bits, so a count near the int range times 8 bytes for doubles
        // does not wrap.
        allocBytes(ctx_, &fresh, static_cast<uint64_t>(newCount) * sizeof(T));
        T *block = static_cast<T *>(fresh);
        int64_t i = 0;
        if (*field != nullptr && oldCount > 0) {
            // A raw byte copy is enough because the element types used here are double, int32_t
            // and char pointers. For varNames this copies the pointers and not the texts, so the
            // old and the fresh array point at the same strings until one of the two is released.
            std::memcpy(block, *field, static_cast<size_t>(oldCount) * sizeof(T));
            i = oldCount;
        }
        // Continues from the last copied entry. Growing from 3 to 5 copies entries 0 to 2 and
        // fills 3 and 4; with a NULL field, i is still 0 and all five get the fill value.
        for (; i < newCount; ++i) block[i] = fill;
        // The entry is recorded after the block has been allocated and filled, so count_ does not
        // include an array whose allocation failed. The live array behind field is still untouched
        // at this point.
        entries_[count_++] = Entry{field, fresh, &install<T>};
    }

    /* Replaces every staged array by its grown copy. Cannot fail. */
    void commit()
    {
        // Each step releases an old block and stores a pointer, with no allocation in between,
        // which is why the swap cannot stop halfway through the family of arrays.
        for (int i = 0; i < count_; ++i) entries_[i].install(entries_[i].field, entries_[i].fresh);
        committed_ = true;
    }

private:
    // Restores the element type that Entry dropped, then releases the old block and puts the fresh
    // one in its place. Just the array itself is released, so name texts whose pointers were
    // copied by add() live on in the new array.
    template <class T>
    static void install(void *field, void *fresh)
    {
        T **slot = static_cast<T **>(field);
        freeRecord(slot);
        *slot = static_cast<T *>(fresh);
    }

    // One staged array with its type erased, so that double, int and pointer arrays fit in one
    // table. `field` is the address of the pointer in the context, not the array it points to;
    // commit() needs it to redirect that pointer.
    struct Entry {
        void *field;
        void *fresh;
        void (*install)(void *, void *);
    };
    static constexpr int kCapacity = 32;
    ZLV_context *ctx_;
    Entry entries_[kCapacity] = {};
    int count_ = 0;
    bool committed_ = false;
};

/* Grows everything that holds one entry per variable from oldN to newN. */
void growVariableArrays(ZLV_context *ctx, ZV_model_record *model, int32_t oldN, int32_t newN)
{
    // Held in 64 bits because app_lambda needs m + newN entries, a sum that can pass the int range
    // even when both counts fit in it. A negative constraint count is treated as 0.
    const int64_t m = ctx->app_m > 0 ? ctx->app_m : 0;
    StagedGrowth g(ctx);
    /* Always present. */
    g.add(&ctx->app_x, oldN, newN, 0.0);
    g.add(&ctx->app_xType, oldN, newN, 0);
    // Flag 0 means that no start value was given. ZV_set_var_primal_init_values sets it to 1,
    // which tells a user's start value of 0.0 from the 0.0 filled into app_x above.
    g.add(&ctx->app_xInitFlags, oldN, newN, 0);
    // A new variable starts out free: no finite bound on either side until a bound setter or the
    // binary type changes that.
    g.add(&ctx->app_xLoBnds, oldN, newN, -ZV_INFINITE_BOUND);
    g.add(&ctx->app_xUpBnds, oldN, newN, ZV_INFINITE_BOUND);
    g.add(&ctx->app_objGrad, oldN, newN, 0.0);
    g.add(&ctx->app_hessVector, oldN, newN, 0.0);
    // The multipliers of the constraints come first and those of the variables after them, so
    // variable j sits at m + j. New variables therefore extend the tail and move nothing: with m =
    // 2, going from 3 to 5 variables keeps entries 0 to 4 and adds 5 and 6.
    g.add(&ctx->app_lambda, m + oldN, m + newN, 0.0);
    g.add(&ctx->app_xLambdaInit, oldN, newN, 0.0);
    /* Present once the code that uses them created them. */
    if (ctx->mipVarTypes != nullptr) g.add(&ctx->mipVarTypes, oldN, newN, 0);
    if (ctx->app_xLoOrig != nullptr) g.add(&ctx->app_xLoOrig, oldN, newN, -ZV_INFINITE_BOUND);
    if (ctx->app_xUpOrig != nullptr) g.add(&ctx->app_xUpOrig, oldN, newN, ZV_INFINITE_BOUND);
    // For the optional arrays that setters below create, the fill value must equal the one the
    // setter uses on first use: 0 for properties and honor-bounds flags, 0.0 for tolerances, 1.0
    // and 0.0 for scale factors and centres. Otherwise a variable's default would depend on
    // whether it was added before or after that setter was called.
    if (ctx->linearVars != nullptr) g.add(&ctx->linearVars, oldN, newN, 0);
    if (ctx->app_xInitial != nullptr) g.add(&ctx->app_xInitial, oldN, newN, 0.0);
    if (ctx->branchPriorities != nullptr) g.add(&ctx->branchPriorities, oldN, newN, 0);
    if (ctx->mipIntStrategies != nullptr) g.add(&ctx->mipIntStrategies, oldN, newN, -1);
    if (ctx->app_xFeasTols != nullptr) g.add(&ctx->app_xFeasTols, oldN, newN, 0.0);
    if (ctx->xScaleFactors != nullptr) g.add(&ctx->xScaleFactors, oldN, newN, 1.0);
    if (ctx->xScaleCenters != nullptr) g.add(&ctx->xScaleCenters, oldN, newN, 0.0);
    // The cast gives the template the same type from both arguments; a bare nullptr would not
    // deduce char *. A NULL entry stands for an unnamed variable, which ZV_get_var_names reports
    // as an empty name.
    if (ctx->varNames != nullptr) g.add(&ctx->varNames, oldN, newN, static_cast<char *>(nullptr));
    if (ctx->honorBnds != nullptr) g.add(&ctx->honorBnds, oldN, newN, 0);
    if (ctx->app_xMarks != nullptr) g.add(&ctx->app_xMarks, oldN, newN, 0);
    /* Per-variable relative steps set through the older entry are read for
     * every variable by the finite differences; 0.0 means "no own step". */
    if (ctx->app_xRelStepSizes != nullptr) g.add(&ctx->app_xRelStepSizes, oldN, newN, 0.0);

    /* Callback records grow in place: a record grown further than the
     * count says is harmless if a later step fails. */
    for (int32_t i = 0; i < model->numCallbacks; ++i)
        if (model->callbacks != nullptr && model->callbacks[i] != nullptr)
            growCallbackVarArrays(ctx, model->callbacks[i], oldN, newN);
    // Comes after the callback records, whose growth may still fail. Committing earlier would put
    // the longer arrays in place while the caller's counts still showed the old size.
    g.commit();
}

/* Creates a per-variable array on first use, every entry `fill`. */
template <class T>
void ensureVarArray(ZLV_context *ctx, T **field, T fill)
{
    // An existing array is left as it is, so a second call of a setter keeps the values that
    // earlier calls stored for other variables.
    if (*field != nullptr) return;
    const int32_t n = ctx->app_n > 0 ? ctx->app_n : 0;
    // At least one entry is requested even when there are no variables. That spare entry does not
    // leak into later growth: StagedGrowth copies nothing when the old count is 0 and fills every
    // entry itself.
    allocRecord(ctx, field, static_cast<uint64_t>(n > 0 ? n : 1));
    // The fill is written out because the default is not always zero; scale factors start at 1.0.
    for (int32_t j = 0; j < n; ++j) (*field)[j] = fill;
}

/* ---- Getters ---------------------------------------------------------------------- */

/* The bound getters name themselves only in the call-order message; the
 * context check and the argument refusals say "getVariablesBounds". */
int getBounds(ZLV_context *ctx, const char *ownName, int nV, const int *indexVars, double *bounds,
              double *ZLV_context::*field)
{
    static const ZvRules rules{"getVariablesBounds", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    // An instance marked dead is turned away before any of its data is read, and this function
    // prints nothing of its own for it.
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    if (checkVarsConsAdded(ctx, 1, 0, 0, ownName)) return ZLV_RC_BAD_CALL;
    // A zero count succeeds before the pointers are looked at, so NULL arrays are accepted
    // together with nV = 0. The order of these tests decides which refusal the caller sees when
    // several arguments are bad.
    if (nV == 0) return 0;
    if (nV < 0) return zvRejectNegativeCount(ctx, rules, ZV_THING_VARS);
    if (indexVars == nullptr) return zvRejectNull(ctx, rules, "indexVars");
    if (bounds == nullptr) return zvRejectNull(ctx, rules, "bounds");
    return zvUnlocked([&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            // `field` picks the array, which lets one body serve lower, upper and fixed bounds.
            // Results follow the order of the caller's list: for indexVars {7, 2}, bounds[0] gets
            // the bound of variable 7 and bounds[1] that of variable 2.
            bounds[k] = (ctx->*field)[j];
            return 0;
        });
    });
}

/* Shared prelude of the getters with a fixed-size result: the getter
 * rules, then a count above the number of variables is refused. */
int fixedSizeGetterPrelude(ZLV_context *ctx, const ZvRules &rules, int nV,
                           std::initializer_list<ZvArrayArg> arrays)
{
    // ZV_PROCEED means that the getter should go on; any other value is the final result, and
    // callers must return it unchanged.
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_VARS, nV, arrays);
    if (rc != ZV_PROCEED) return rc;
    // The limit is on the length of the list, not on the indices in it: with 3 variables a list of
    // 4 is refused even if every index is valid. getBounds does not come through here and sets no
    // such limit.
    if (nV > ctx->app_n) return zvRejectCountAbove(ctx, rules, ZV_THING_VARS, ctx->app_n);
    return ZV_PROCEED;
}

} // namespace

// Releases five of the arrays that growVariableArrays extends. The bounds, types, names, scalings
// and multipliers are not touched, so this alone does not tear down the per-variable data.
void releaseVariableArrays(ZLV_context *ctx)
{
    freeDoubleArray(&ctx->app_xLambdaInit);
    freeIntArray(&ctx->mipVarTypes);
    freeDoubleArray(&ctx->app_xInitial);
    freeIntArray(&ctx->branchPriorities);
    freeIntArray(&ctx->mipIntStrategies);
}

extern "C" {

/* ---- Adding variables ------------------------------------------------------------ */

int ZV_add_vars(ZLV_context *ctx, int nV, int *indexVars)
{
    static const ZvRules rules{"ZV_add_vars", ZV_NEED_NONE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    ZV_model_record *model = ctx->model;
    // Adding zero variables still counts as having added variables, which matters to entries that
    // demand that step first. The case is settled before the model check below, so it succeeds
    // even without a model record, whereas a positive count is refused without one.
    if (nV == 0) {
        if (model != nullptr) model->varsAdded = 1;
        return 0;
    }
    /* A count that would carry the total past the int range is as bad as a
     * negative one: every index of the API is an int. */
    if (nV < 0 || model == nullptr || nV > INT32_MAX - ctx->app_n)
        return zvReject(ctx, rules, -526, "ERROR: ZV_add_vars given a bad problem size.\n");
    return zvLocked(ctx, [&] {
        model->varsAdded = 1;
        const int32_t oldN = ctx->app_n;
        // The sum cannot overflow, because the check above admits at most INT32_MAX - app_n new
        // variables. With 2147483640 present, 7 more are accepted and 8 are refused.
        const int32_t newN = oldN + nV;
        // The arrays must grow before the counts change. If growth fails, app_n and numVars still
        // describe the arrays that are in place.
        growVariableArrays(ctx, model, oldN, newN);
        // The model record and the context each hold the number of variables; both must be set
        // together, since code may read either one.
        model->numVars = newN;
        ctx->app_n = newN;
        // The caller may pass NULL when the indices are of no interest. New indices are
        // consecutive from the old count: adding 2 variables to 3 returns 3 and 4, and existing
        // indices keep their meaning.
        if (indexVars != nullptr)
            for (int32_t j = oldN; j < newN; ++j) indexVars[j - oldN] = j;
        return 0;
    });
}

int ZV_add_var(ZLV_context *ctx, int *indexVar) { return ZV_add_vars(ctx, 1, indexVar); }

/* ---- Bounds ------------------------------------------------------------------------- */

int ZV_set_var_lobnds(ZLV_context *ctx, int nV, const int *indexVars, const double *xLoBnds)
{
    static const ZvRules rules{"ZV_set_var_lobnds", ZV_NEED_VARS};
    // The pattern of the setters in this file: the pointers go in with their parameter names, and
    // the lambda does the writing, one list entry after another. There is no rollback, so entries
    // stored before a refused one keep their new value.
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xLoBnds", xLoBnds}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            // The test precedes the store, so a refused value leaves the old bound in place. The
            // value is not compared with the upper bound, which lets a caller move both bounds in
            // either order, one call after the other.
            if (!zvIsFinite(xLoBnds[k]))
                return zvReject(ctx, rules, -514,
                                "ERROR: The lower bound specified for variable index %d is undefined.\n", j);
            ctx->app_xLoBnds[j] = xLoBnds[k];
            return 0;
        });
    });
}

int ZV_set_var_lobnds_all(ZLV_context *ctx, const double *xLoBnds)
{
    static const ZvRules rules{"ZV_set_var_lobnds_all", ZV_NEED_VARS};
    // zvAllForm supplies the count and the index list, and the indexed form does the checking and
    // storing. Rules for the values therefore belong in ZV_set_var_lobnds, where the single and
    // the all form pick them up too. The other _all functions work the same way.
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_lobnds(ctx, n, idx, xLoBnds); });
}

int ZV_set_var_lobnd(ZLV_context *ctx, int indexVar, double xLoBnd)
{
    // The by-value parameters serve as arrays of length one. Their addresses are good for this
    // call alone, so the indexed form must copy the values, as it does.
    return ZV_set_var_lobnds(ctx, 1, &indexVar, &xLoBnd);
}

int ZV_set_var_upbnds(ZLV_context *ctx, int nV, const int *indexVars, const double *xUpBnds)
{
    static const ZvRules rules{"ZV_set_var_upbnds", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xUpBnds", xUpBnds}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            if (!zvIsFinite(xUpBnds[k]))
                return zvReject(ctx, rules, -514,
                                "ERROR: The upper bound specified for variable index %d is undefined.\n", j);
            ctx->app_xUpBnds[j] = xUpBnds[k];
            return 0;
        });
    });
}

int ZV_set_var_upbnds_all(ZLV_context *ctx, const double *xUpBnds)
{
    static const ZvRules rules{"ZV_set_var_upbnds_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_upbnds(ctx, n, idx, xUpBnds); });
}

int ZV_set_var_upbnd(ZLV_context *ctx, int indexVar, double xUpBnd)
{
    return ZV_set_var_upbnds(ctx, 1, &indexVar, &xUpBnd);
}

int ZV_set_var_fxbnds(ZLV_context *ctx, int nV, const int *indexVars, const double *xFxBnds)
{
    static const ZvRules rules{"ZV_set_var_fxbnds", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xFxBnds", xFxBnds}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            if (!zvIsFinite(xFxBnds[k]))
                return zvReject(ctx, rules, -514,
                                "ERROR: The fixed bound specified for variable index %d is undefined.\n", j);
            // Fixing a variable means storing the same value on both sides. One test covers both
            // stores, so a refused value cannot change just one of them.
            ctx->app_xLoBnds[j] = xFxBnds[k];
            ctx->app_xUpBnds[j] = xFxBnds[k];
            return 0;
        });
    });
}

int ZV_set_var_fxbnds_all(ZLV_context *ctx, const double *xFxBnds)
{
    static const ZvRules rules{"ZV_set_var_fxbnds_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_fxbnds(ctx, n, idx, xFxBnds); });
}

int ZV_set_var_fxbnd(ZLV_context *ctx, int indexVar, double xFxBnd)
{
    return ZV_set_var_fxbnds(ctx, 1, &indexVar, &xFxBnd);
}

/* ---- Types and properties -------------------------------------------------------- */

int ZV_set_var_types(ZLV_context *ctx, int nV, const int *indexVars, const int *xTypes)
{
    static const ZvRules rules{"ZV_set_var_types", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xTypes", xTypes}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            const int type = xTypes[k];
            if (type < 0 || type > 2)
                return zvReject(ctx, rules, -527, "ERROR: Bad value %d for variable type (x[%d]).\n", type, j);
            // Stored after the range test, so a refused type leaves the old one in place. Types 0
            // and 1 leave the bounds alone. Changing away from 2 does not bring earlier bounds
            // back: a variable on [-5, 5] set to type 2 and then to 0 stays on [0, 1].
            ctx->app_xType[j] = type;
            /* A binary variable lives on [0, 1] whatever was set before. */
            if (type == 2) {
                ctx->app_xLoBnds[j] = 0.0;
                ctx->app_xUpBnds[j] = 1.0;
            }
            return 0;
        });
    });
}

int ZV_set_var_types_all(ZLV_context *ctx, const int *xTypes)
{
    static const ZvRules rules{"ZV_set_var_types_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_types(ctx, n, idx, xTypes); });
}

int ZV_set_var_type(ZLV_context *ctx, int indexVar, int xType)
{
    return ZV_set_var_types(ctx, 1, &indexVar, &xType);
}

int ZV_set_var_properties(ZLV_context *ctx, int nV, const int *indexVars, const int *varProperties)
{
    static const ZvRules rules{"ZV_set_var_properties", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV,
                        {{"indexVars", indexVars}, {"varProperties", varProperties}}, [&] {
        // The array must exist before the loop writes into it. Variables that are not in the list
        // keep their earlier property, or 0 when the array is created here.
        ensureVarArray(ctx, &ctx->linearVars, 0);
        ctx->linearVarsSet = 1;
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            int value = varProperties[k];
            // Unlike a bad type, a bad property does not end the call: a value of 3 is reported,
            // stored as 0, and the remaining variables are still processed. The return code alone
            // does not tell the caller that a value was replaced.
            if (value != 0 && value != 1) {
                printMessage(ctx, "ERROR: A bad varProperties value was specified for variable %d.\n", j);
                printMessage(ctx, "       This variable will use default properties.\n");
                value = 0;
            }
            ctx->linearVars[j] = value;
            return 0;
        });
    });
}

int ZV_set_var_properties_all(ZLV_context *ctx, const int *varProperties)
{
    static const ZvRules rules{"ZV_set_var_properties_all", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_properties(ctx, n, idx, varProperties); });
}

int ZV_set_var_property(ZLV_context *ctx, int indexVar, int varProperty)
{
    return ZV_set_var_properties(ctx, 1, &indexVar, &varProperty);
}

/* ---- Start values ------------------------------------------------------------------- */

int ZV_set_var_primal_init_values(ZLV_context *ctx, int nV, const int *indexVars, const double *xInitVals)
{
    static const ZvRules rules{"ZV_set_var_primal_init_values", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xInitVals", xInitVals}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            // An undefined value skips just this variable. Its previous start value and its flag
            // stay as they were, and the rest of the list is still applied.
            if (!zvIsFinite(xInitVals[k])) {
                printMessage(ctx, "WARNING: Initial primal value x[%d] is undefined.\n", j);
                printMessage(ctx, "         Skip initializing this variable.\n");
                return 0;
            }
            ctx->app_x[j] = xInitVals[k];
            ctx->app_xInitFlags[j] = 1;
            // Cleared at the first usable value and not once per call, so a list made up entirely
            // of undefined values leaves the model marked as having no start point.
            ctx->noXInit = 0;
            return 0;
        });
    });
}

int ZV_set_var_primal_init_values_all(ZLV_context *ctx, const double *xInitVals)
{
    static const ZvRules rules{"ZV_set_var_primal_init_values_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_primal_init_values(ctx, n, idx, xInitVals); });
}

int ZV_set_var_primal_init_value(ZLV_context *ctx, int indexVar, double xInitVal)
{
    return ZV_set_var_primal_init_values(ctx, 1, &indexVar, &xInitVal);
}

int ZV_set_var_dual_init_values(ZLV_context *ctx, int nV, const int *indexVars, const double *lambdaInitVals)
{
    static const ZvRules rules{"ZV_set_var_dual_init_values", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV,
                        {{"indexVars", indexVars}, {"lambdaInitVals", lambdaInitVals}}, [&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            if (!zvIsFinite(lambdaInitVals[k])) {
                printMessage(ctx, "WARNING: Initial dual value corresponding to variable x[%d] is undefined.\n", j);
                printMessage(ctx, "         Skip initializing this dual variable.\n");
                return 0;
            }
            // Variable multipliers lie behind those of the constraints, hence the offset: with 2
            // constraints, variable 0 is entry 2. Without it the value would overwrite a
            // constraint's multiplier.
            ctx->app_lambda[ctx->app_m + j] = lambdaInitVals[k];
            // The same value is kept a second time in an array indexed by variable alone, without
            // the constraint offset. Both stores must stay together, or the two copies disagree.
            ctx->app_xLambdaInit[j] = lambdaInitVals[k];
            ctx->noLambdaInit = 0;
            return 0;
        });
    });
}

int ZV_set_var_dual_init_values_all(ZLV_context *ctx, const double *lambdaInitVals)
{
    static const ZvRules rules{"ZV_set_var_dual_init_values_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int n, const int *idx) {
        return ZV_set_var_dual_init_values(ctx, n, idx, lambdaInitVals);
    });
}

int ZV_set_var_dual_init_value(ZLV_context *ctx, int indexVar, double lambdaInitVal)
{
    return ZV_set_var_dual_init_values(ctx, 1, &indexVar, &lambdaInitVal);
}

/* ---- Feasibility tolerances and scalings ------------------------------------------ */

int ZV_set_var_feastols(ZLV_context *ctx, int nV, const int *indexVars, const double *xFeasTols)
{
    static const ZvRules rules{"ZV_set_var_feastols", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xFeasTols", xFeasTols}}, [&] {
        // Created with 0.0 for every variable on the first call; variables not listed keep that
        // value or the tolerance from an earlier call.
        ensureVarArray(ctx, &ctx->app_xFeasTols, 0.0);
        ctx->feasTolsSet = 1;
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            ctx->app_xFeasTols[j] = xFeasTols[k];
            return 0;
        });
    });
}

int ZV_set_var_feastols_all(ZLV_context *ctx, const double *xFeasTols)
{
    static const ZvRules rules{"ZV_set_var_feastols_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_feastols(ctx, n, idx, xFeasTols); });
}

int ZV_set_var_feastol(ZLV_context *ctx, int indexVar, double xFeasTol)
{
    return ZV_set_var_feastols(ctx, 1, &indexVar, &xFeasTol);
}

int ZV_set_var_scalings(ZLV_context *ctx, int nV, const int *indexVars, const double *xScaleFactors,
                        const double *xScaleCenters)
{
    static const ZvRules rules{"ZV_set_var_scalings", ZV_NEED_VARS};
    // This entry uses the prelude and the lock separately, where its siblings use zvArrayEntry,
    // because either value array may be NULL on its own. Only indexVars is mandatory; the test
    // that at least one of the other two is given has to run between the two steps.
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}});
    if (rc != ZV_PROCEED) return rc;
    if (xScaleFactors == nullptr && xScaleCenters == nullptr)
        return zvReject(ctx, rules, -517,
                        "ERROR: Both parameters xScaleFactors and xScaleCenters passed to %s() are NULL.\n",
                        rules.fname);
    return zvLocked(ctx, [&] {
        // An array is created only for the part the caller passes. Giving centres alone leaves
        // xScaleFactors NULL if it was NULL before, and growVariableArrays then skips it.
        if (xScaleFactors != nullptr) ensureVarArray(ctx, &ctx->xScaleFactors, 1.0);
        if (xScaleCenters != nullptr) ensureVarArray(ctx, &ctx->xScaleCenters, 0.0);
        ctx->varScalingsSet = 1;
        /* All factors first, then all centres. */
        if (xScaleFactors != nullptr) {
            int code = zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
                double factor = xScaleFactors[k];
                /* Written as "not above zero" so that a NaN factor is replaced too. */
                if (!(factor > 0.0)) {
                    printMessage(ctx, "WARNING: xScaleFactors[%d] corresponding to variable %d\n",
                                 static_cast<int>(k), j);
                    printMessage(ctx, "         is non-positive.  The default scaling will be used.\n");
                    // A replaced factor is a warning and not a refusal: 0.0, -2.0 and NaN all
                    // become 1.0, the value for no scaling, and the loop goes on.
                    factor = 1.0;
                }
                ctx->xScaleFactors[j] = factor;
                return 0;
            });
            // A failure among the factors ends the call before any centre is written.
            if (code != 0) return code;
        }
        if (xScaleCenters != nullptr) {
            return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
                ctx->xScaleCenters[j] = xScaleCenters[k];
                return 0;
            });
        }
        return 0;
    });
}

int ZV_set_var_scalings_all(ZLV_context *ctx, const double *xScaleFactors, const double *xScaleCenters)
{
    static const ZvRules rules{"ZV_set_var_scalings_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int n, const int *idx) {
        // NULL is passed through for either array, so the all form can also set just factors or
        // just centres.
        return ZV_set_var_scalings(ctx, n, idx, xScaleFactors, xScaleCenters);
    });
}

int ZV_set_var_scaling(ZLV_context *ctx, int indexVar, double xScaleFactor, double xScaleCenter)
{
    // Both addresses are non-NULL here, so the single form sets factor and centre together. To
    // change one and keep the other, call ZV_set_var_scalings with NULL for the part to keep.
    return ZV_set_var_scalings(ctx, 1, &indexVar, &xScaleFactor, &xScaleCenter);
}

/* ---- Names ---------------------------------------------------------------------------- */

int ZV_set_var_names(ZLV_context *ctx, int nV, const int *indexVars, const char *const *xNames)
{
    static const ZvRules rules{"ZV_set_var_names", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xNames", xNames}}, [&] {
        /* Every buffer of the call gets the length of its longest name. */
        size_t maxLen = 0;
        // Missing names are passed over in this first pass, since strlen on NULL is undefined; the
        // loop below refuses them when it reaches them. Names stored before that point stay.
        for (int64_t k = 0; k < nV; ++k)
            if (xNames[k] != nullptr) maxLen = std::max(maxLen, std::strlen(xNames[k]));
        // The block comes back zero-filled, so every variable starts with a NULL name and needs no
        // fill loop.
        if (ctx->varNames == nullptr)
            allocRecord(ctx, &ctx->varNames, static_cast<uint64_t>(ctx->app_n > 0 ? ctx->app_n : 1));
        ctx->namesSet = 1;
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            /* A missing string is a caller's mistake like a missing array. */
            if (xNames[k] == nullptr)
                return zvReject(ctx, rules, -517, "ERROR: Parameter xNames[%d] passed to %s() is NULL.\n",
                                static_cast<int>(k), rules.fname);
            // The extra byte is for the terminating zero. For the names "a" and "speed" in one
            // call, maxLen is 5 and both buffers get 6 bytes.
            allocCharArray(ctx, &ctx->varNames[j], maxLen + 1);
            // Copies the text with its terminator, which fits because no name of the call is
            // longer than maxLen. The instance holds its own copy, so the caller may release or
            // reuse the strings afterwards.
            std::memcpy(ctx->varNames[j], xNames[k], std::strlen(xNames[k]) + 1);
            return 0;
        });
    });
}

int ZV_set_var_names_all(ZLV_context *ctx, const char *const *xNames)
{
    static const ZvRules rules{"ZV_set_var_names_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_names(ctx, n, idx, xNames); });
}

int ZV_set_var_name(ZLV_context *ctx, int indexVar, const char *xName)
{
    return ZV_set_var_names(ctx, 1, &indexVar, &xName);
}

/* ---- Honor-bounds flags ------------------------------------------------------------- */

int ZV_set_var_honorbnds(ZLV_context *ctx, int nV, const int *indexVars, const int *honorBnds)
{
    static const ZvRules rules{"ZV_set_var_honorbnds", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"honorBnds", honorBnds}}, [&] {
        ensureVarArray(ctx, &ctx->honorBnds, 0);
        ctx->honorBndsSet = 1;
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            int value = honorBnds[k];
            // Valid flags are 0 to 2. As with properties, a bad one is reported, stored as 0, and
            // does not stop the call or change its return code.
            if (value < 0 || value > 2) {
                printMessage(ctx,
                             "ERROR: A bad honorbnds value was specified for honorBnds[%d] corresponding to "
                             "variable %d.\n",
                             static_cast<int>(k), j);
                printMessage(ctx, "       This variable will be marked as ZV_HONORBNDS_NO.\n");
                value = 0;
            }
            ctx->honorBnds[j] = value;
            return 0;
        });
    });
}

int ZV_set_var_honorbnds_all(ZLV_context *ctx, const int *honorBnds)
{
    static const ZvRules rules{"ZV_set_var_honorbnds_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_set_var_honorbnds(ctx, n, idx, honorBnds); });
}

int ZV_set_var_honorbnd(ZLV_context *ctx, int indexVar, int honorBnd)
{
    return ZV_set_var_honorbnds(ctx, 1, &indexVar, &honorBnd);
}

/* ---- Getters -------------------------------------------------------------------------- */

/* Like its siblings for constraints and residuals: a model without variables
 * simply has 0 of them, so the count needs only a live instance. */
int ZV_get_number_vars(ZLV_context *ctx, int *nV)
{
    static const ZvRules rules{"ZV_get_number_vars", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    if (nV == nullptr) return zvRejectNull(ctx, rules, "nV");
    *nV = ctx->app_n;
    return 0;
}

int ZV_get_var_lobnds(ZLV_context *ctx, int nV, const int *indexVars, double *xLoBnds)
{
    return getBounds(ctx, "ZV_get_var_lobnds", nV, indexVars, xLoBnds, &ZLV_context::app_xLoBnds);
}

int ZV_get_var_lobnds_all(ZLV_context *ctx, double *xLoBnds)
{
    static const ZvRules rules{"ZV_get_var_lobnds_all", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_get_var_lobnds(ctx, n, idx, xLoBnds); });
}

int ZV_get_var_lobnd(ZLV_context *ctx, int indexVar, double *xLoBnd)
{
    return ZV_get_var_lobnds(ctx, 1, &indexVar, xLoBnd);
}

int ZV_get_var_upbnds(ZLV_context *ctx, int nV, const int *indexVars, double *xUpBnds)
{
    return getBounds(ctx, "ZV_get_var_upbnds", nV, indexVars, xUpBnds, &ZLV_context::app_xUpBnds);
}

int ZV_get_var_upbnds_all(ZLV_context *ctx, double *xUpBnds)
{
    static const ZvRules rules{"ZV_get_var_upbnds_all", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_get_var_upbnds(ctx, n, idx, xUpBnds); });
}

int ZV_get_var_upbnd(ZLV_context *ctx, int indexVar, double *xUpBnd)
{
    return ZV_get_var_upbnds(ctx, 1, &indexVar, xUpBnd);
}

int ZV_get_var_fxbnds(ZLV_context *ctx, int nV, const int *indexVars, double *xFxBnds)
{
    // Reads the lower bounds, because ZV_set_var_fxbnds stores the same value on both sides.
    // Nothing checks that the variable is really fixed: one on [0, 5] reports 0.
    return getBounds(ctx, "ZV_get_var_fxbnds", nV, indexVars, xFxBnds, &ZLV_context::app_xLoBnds);
}

int ZV_get_var_fxbnds_all(ZLV_context *ctx, double *xFxBnds)
{
    static const ZvRules rules{"ZV_get_var_fxbnds_all", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_get_var_fxbnds(ctx, n, idx, xFxBnds); });
}

int ZV_get_var_fxbnd(ZLV_context *ctx, int indexVar, double *xFxBnd)
{
    return ZV_get_var_fxbnds(ctx, 1, &indexVar, xFxBnd);
}

int ZV_get_var_types(ZLV_context *ctx, int nV, const int *indexVars, int *xTypes)
{
    static const ZvRules rules{"ZV_get_var_types", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    int rc = fixedSizeGetterPrelude(ctx, rules, nV, {{"indexVars", indexVars}, {"xTypes", xTypes}});
    if (rc != ZV_PROCEED) return rc;
    return zvUnlocked([&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            xTypes[k] = ctx->app_xType[j];
            return 0;
        });
    });
}

int ZV_get_var_types_all(ZLV_context *ctx, int *xTypes)
{
    static const ZvRules rules{"ZV_get_var_types_all", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_get_var_types(ctx, n, idx, xTypes); });
}

int ZV_get_var_type(ZLV_context *ctx, int indexVar, int *xType)
{
    return ZV_get_var_types(ctx, 1, &indexVar, xType);
}

int ZV_get_var_names(ZLV_context *ctx, int nV, const int *indexVars, int nBufferSize, char **xNames)
{
    static const ZvRules rules{"ZV_get_var_names", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    int rc = fixedSizeGetterPrelude(ctx, rules, nV, {{"indexVars", indexVars}, {"xNames", xNames}});
    if (rc != ZV_PROCEED) return rc;
    /* Nothing to report while no variable was ever named. */
    if (ctx->namesSet == 0 || ctx->varNames == nullptr) return 0;
    // Reached once a name setter has created the array. Before that, the return above reports
    // success and leaves the caller's buffers as they were, so a caller should not read them
    // without having initialised them.
    return zvUnlocked([&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            if (xNames[k] == nullptr)
                return zvReject(ctx, rules, -517, "ERROR: Parameter xNames[%d] passed to %s() is NULL.\n",
                                static_cast<int>(k), rules.fname);
            /* A variable left unnamed while others have names reads as "". */
            const char *name = ctx->varNames[j];
            if (name == nullptr) {
                printMessage(ctx, "WARNING: Variable %d has no name; an empty name is returned.\n", j);
                name = "";
            }
            const size_t len = std::strlen(name);
            // The buffer size includes the terminator: a name of 4 characters needs 5 bytes, and
            // even an empty name needs 1. The sign is tested first because a negative size cast to
            // size_t would become huge and pass the comparison. Buffers filled for earlier entries
            // keep their names when a later one is refused.
            if (nBufferSize <= 0 || len >= static_cast<size_t>(nBufferSize))
                return zvReject(ctx, rules, -526, "ERROR: Length of variable name %s is greater than buffer size %d\n",
                                name, nBufferSize);
            std::memcpy(xNames[k], name, len + 1);
            return 0;
        });
    });
}

int ZV_get_var_names_all(ZLV_context *ctx, int nBufferSize, char **xNames)
{
    static const ZvRules rules{"ZV_get_var_names_all", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    // One nBufferSize applies to every buffer, so each must be able to hold the longest name plus
    // its terminator.
    return zvAllForm(ctx, rules, ZV_THING_VARS,
                     [&](int n, const int *idx) { return ZV_get_var_names(ctx, n, idx, nBufferSize, xNames); });
}

int ZV_get_var_name(ZLV_context *ctx, int indexVar, int nBufferSize, char *xName)
{
    // The address of the parameter acts as a list with one buffer. A NULL xName thus passes as a
    // valid list and is refused inside the loop, where the message calls it xNames[0].
    return ZV_get_var_names(ctx, 1, &indexVar, nBufferSize, &xName);
}

} // extern "C"
