/* zvMipData.cpp -- start values, branching priorities and strategies for the mixed-integer solvers. */
#include "api/zvEntry.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

/* Creates a per-variable array on first use, every entry `fill`. */
template <class T>
void ensureMipArray(ZLV_context *ctx, T **field, T fill)
{
    // An array that already exists is kept as it is, so entries set by earlier calls survive; the
    // fill value reaches only a freshly made array.
    if (*field != nullptr) return;
    const int32_t n = ctx->app_n > 0 ? ctx->app_n : 0;
    // With no variables one slot is still requested, so the helper is never asked for zero
    // entries; the loop below then writes nothing.
    allocRecord(ctx, field, static_cast<uint64_t>(n > 0 ? n : 1));
    for (int32_t j = 0; j < n; ++j) (*field)[j] = fill;
}

/* Integer or binary at the time of the call. */
bool isIntegerVar(const ZLV_context *ctx, int j)
{
    // Only type codes 1 and 2 count. While no type array exists no variable counts as integer, so
    // a priority given at that point is stored as 0 and a strategy is ignored.
    return ctx->app_xType != nullptr && (ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2);
}

} // namespace

extern "C" {

// Values are taken by their position k in the caller's array and stored by variable index j: when
// k = 0 comes with j = 4, xInitVals[0] goes to app_xInitial[4]. Variables the caller does not list
// keep what they had.
int ZV_set_mip_var_primal_init_values(ZLV_context *ctx, int nV, const int *indexVars, const double *xInitVals)
{
    static const ZvRules rules{"ZV_set_mip_var_primal_init_values", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xInitVals", xInitVals}}, [&] {
        // The first call creates the array with 0.0 everywhere, so a variable that is never given
        // a start value has 0.0 in it.
        ensureMipArray(ctx, &ctx->app_xInitial, 0.0);
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            // A non-finite value costs only its own variable: the earlier entry stays, and the
            // result 0 is the same as for a stored value, so the call does not fail because of it.
            if (!zvIsFinite(xInitVals[k])) {
                printMessage(ctx, "WARNING: Initial primal value x[%d] is undefined.\n", j);
                printMessage(ctx, "         Skip initializing this variable.\n");
                return 0;
            }
            ctx->app_xInitial[j] = xInitVals[k];
            return 0;
        });
    });
}

int ZV_set_mip_var_primal_init_values_all(ZLV_context *ctx, const double *xInitVals)
{
    static const ZvRules rules{"ZV_set_mip_var_primal_init_values_all", ZV_NEED_VARS};
    // The index list and its length come from zvAllForm, and the array form does the checking and
    // storing. The rules for single values therefore live in one place.
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int n, const int *idx) {
        return ZV_set_mip_var_primal_init_values(ctx, n, idx, xInitVals);
    });
}

int ZV_set_mip_var_primal_init_value(ZLV_context *ctx, int indexVar, double xInitVal)
{
    // The two by-value parameters serve as arrays of length one. That works because the array form
    // stores the value itself and not the pointer.
    return ZV_set_mip_var_primal_init_values(ctx, 1, &indexVar, &xInitVal);
}

int ZV_set_mip_branching_priorities(ZLV_context *ctx, int nV, const int *indexVars, const int *xPriorities)
{
    static const ZvRules rules{"ZV_set_mip_branching_priorities", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV,
                        {{"indexVars", indexVars}, {"xPriorities", xPriorities}}, [&] {
        // Priority 0 is the neutral value, used both for variables never mentioned and for those
        // whose priority is turned down below.
        ensureMipArray(ctx, &ctx->branchPriorities, 0);
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            /* Only a priority of at least 1 on an integer variable counts. */
            if (isIntegerVar(ctx, j) && xPriorities[k] >= 1) {
                ctx->branchPriorities[j] = xPriorities[k];
                ctx->numBranchPriorities++;
            } else {
                // Storing 0 also withdraws an earlier priority. Priority 5 on an integer variable
                // is kept, while priority 5 on a continuous one, or 0 or -3 on any variable, ends
                // as 0.
                ctx->branchPriorities[j] = 0;
            }
            return 0;
        });
    });
}

int ZV_set_mip_branching_priorities_all(ZLV_context *ctx, const int *xPriorities)
{
    static const ZvRules rules{"ZV_set_mip_branching_priorities_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int n, const int *idx) {
        return ZV_set_mip_branching_priorities(ctx, n, idx, xPriorities);
    });
}

int ZV_set_mip_branching_priority(ZLV_context *ctx, int indexVar, int xPriority)
{
    return ZV_set_mip_branching_priorities(ctx, 1, &indexVar, &xPriority);
}

// Works like the priority setter but treats a non-integer variable differently: the entry is left
// untouched and a warning is printed, where the priority setter silently writes 0.
int ZV_set_mip_intvar_strategies(ZLV_context *ctx, int nV, const int *indexVars, const int *xStrategies)
{
    static const ZvRules rules{"ZV_set_mip_intvar_strategies", ZV_NEED_VARS};
    return zvArrayEntry(ctx, rules, ZV_THING_VARS, nV,
                        {{"indexVars", indexVars}, {"xStrategies", xStrategies}}, [&] {
        // The fill is -1 and not 0, so a variable without a strategy can be told from one that was
        // explicitly given strategy 0.
        ensureMipArray(ctx, &ctx->mipIntStrategies, -1);
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            if (!isIntegerVar(ctx, j)) {
                printMessage(ctx, "WARNING: Variable index %d passed to %s() does not\n", j, rules.fname);
                printMessage(ctx, "         correspond to an integer variable, ignoring.\n");
                // Returning 0 makes the mismatch a warning only, so the other variables of the
                // same call can still get their strategies.
                return 0;
            }
            const int strategy = xStrategies[k];
            // The strategy is stored whatever its value; 1 and 2 also raise a counter of their
            // own, other values raise none.
            ctx->mipIntStrategies[j] = strategy;
            if (strategy == 1) ctx->numIntStrategyRelax++;
            if (strategy == 2) ctx->numIntStrategyMpec++;
            return 0;
        });
    });
}

int ZV_set_mip_intvar_strategies_all(ZLV_context *ctx, const int *xStrategies)
{
    static const ZvRules rules{"ZV_set_mip_intvar_strategies_all", ZV_NEED_VARS};
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int n, const int *idx) {
        return ZV_set_mip_intvar_strategies(ctx, n, idx, xStrategies);
    });
}

int ZV_set_mip_intvar_strategy(ZLV_context *ctx, int indexVar, int xStrategy)
{
    return ZV_set_mip_intvar_strategies(ctx, 1, &indexVar, &xStrategy);
}

} // extern "C"
