/*
 * zvResultGetters.cpp -- reading the results of a solve: values and
 * multipliers, violations, counters, errors, times, the objective and the
 * assembled derivative structures.
 *
 * No getter asks whether a solve has run: each returns what the instance
 * holds at the call, and a source array that does not exist yet leaves the
 * caller's arrays alone. Getters take no lock; their refusals only set
 * returnCode (the instance stays usable).
 */
#include <stdint.h>

#include <algorithm>
#include <cmath>

#include "api/zelvio.h"
#include "api/zlvGetters.h"
#include "api/zvEntry.h"
#include "api/zvInstance.h"
#include "api/zvModel.h"
#include "context/zlvCheck.h"
#include "context/zlvTimers.h"

namespace {

// Copies the results held in the instance into arrays or scalars owned by the caller. Array
// getters first validate count, indices and required pointers, then copy one item per requested
// index; their "all" and single-item forms reshape the arguments and call the indexed form. Scalar
// getters share small entry helpers that differ in whether a dead instance is refused. Derivatives
// are handed out as parallel index and value arrays, which the caller must size beforehand from
// the matching count getter where there is one. A zero return can therefore also mean that nothing
// was available and nothing was written.
constexpr int kBadCount = -526;

/* ---- Shared entry steps -------------------------------------------------------- */

/* The array-getter prelude of a result of fixed size: entry checks, n = 0,
 * a negative n, n above the current count, then the two arrays. */
int valuePrelude(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int n, const int *indices,
                 const char *indexName, const void *values, const char *valueName)
{
    // A zero count succeeds before the pointers are looked at, so null arrays are accepted with
    // it. Callers return everything except ZV_PROCEED unchanged, which makes that 0 end the
    // getter.
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (n == 0) return 0;
    if (n < 0) return zvRejectNegativeCount(ctx, rules, thing);
    // The current count is held in 64 bits and n is compared with it before any index is read.
    const int64_t count = zvThingCount(ctx, thing);
    if (n > count) return zvRejectCountAbove(ctx, rules, thing, count);
    if (indices == nullptr) return zvRejectNull(ctx, rules, indexName);
    if (values == nullptr) return zvRejectNull(ctx, rules, valueName);
    return ZV_PROCEED;
}

/* Copies source[indices[k]] for every k; the source may be missing. */
int copyIndexed(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int n, const int *indices,
                const double *source, double *out)
{
    // A missing source ends the call before the indices are examined, so a bad index goes
    // unreported in that case.
    if (source == nullptr) return 0;
    return zvUnlocked([&] {
        // Results follow the order of the request, not of the source: indices {3, 0, 3} fill out
        // with source[3], source[0], source[3]. Duplicates are simply read again.
        return zvForEachIndex(ctx, rules, thing, n, indices, [&](int64_t k, int i) {
            out[k] = source[i];
            return 0;
        });
    });
}

/* Scalar getters: the context check, the dead test where the function has
 * one, the call-order check (a modelling-API instance), and the output. */
int enterScalarGetter(ZLV_context *ctx, const ZvRules &rules, bool deadTest, const void *out,
                      const char *outName)
{
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    // Only some scalar getters ask for this test; the others still answer on a dead instance.
    if (deadTest && ctx->dead == 1) return ZLV_RC_BAD_CALL;
    // The need bits of the rule set are unpacked into the three yes/no arguments for variables,
    // constraints and residuals.
    if (checkVarsConsAdded(ctx, (rules.needs & ZV_NEED_VARS) != 0, (rules.needs & ZV_NEED_CONS) != 0,
                           (rules.needs & ZV_NEED_RSDS) != 0, rules.fname))
        return ZLV_RC_BAD_CALL;
    if (out == nullptr) return zvRejectNull(ctx, rules, outName);
    return 0;
}

/* The getters that forward to a ZLV_ getter: context check under their own
 * name and the output; no dead test and no call-order check (the ZLV_
 * getters serve every kind of instance). */
int enterForwarder(ZLV_context *ctx, const ZvRules &rules, const void *out, const char *outName)
{
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    if (out == nullptr) return zvRejectNull(ctx, rules, outName);
    return 0;
}

int forwardCount(ZLV_context *ctx, const char *fname, int (*get)(ZLV_context *), int *out, const char *outName)
{
    // Built anew at each call because the name differs between callers. A static object would keep
    // the name of the first getter that came through here and report it for all the others.
    const ZvRules rules{fname, ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = enterForwarder(ctx, rules, out, outName);
    if (rc != 0) return rc;
    const int value = get(ctx);
    // A negative count is an error code from the inner getter. It becomes the return value and the
    // caller's output keeps its old content.
    if (value < 0) return value;
    *out = value;
    return 0;
}

int forwardError(ZLV_context *ctx, const char *fname, double (*get)(ZLV_context *), double *out,
                 const char *outName)
{
    const ZvRules rules{fname, ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = enterForwarder(ctx, rules, out, outName);
    if (rc != 0) return rc;
    const double value = get(ctx);
    // The inner getter returns error codes through the same double as the measure. Values of -1 or
    // below are taken as codes, so -505.0 comes back as the int -505, while anything above -1 is
    // stored as a measure.
    if (value <= -1.0) return static_cast<int>(value);
    *out = value;
    return 0;
}

/* ---- Violations ------------------------------------------------------------------ */

struct BoundViolation {
    // Distance below the lower bound, 0 when the value is on or above it or the bound does not
    // count.
    double low;
    // Distance above the upper bound, under the same conventions.
    double up;
    // The larger of the two distances, not reduced by the tolerance.
    double viol;
    // -1 when the lower bound is violated beyond the tolerance, 1 for the upper bound, 0 for
    // neither.
    int infeas;
};

/* The violation of value against [lower, upper]: bounds at or beyond
 * bndrange do not count. tol decides which side, if any, is infeasible. */
BoundViolation boundViolation(const ZLV_context *ctx, double value, double lower, double upper, double tol)
{
    BoundViolation v{};
    // With bounds [1, 5] and tol 1e-6, the value 0.5 gives low = 0.5, up = 0 and infeas = -1,
    // while 6 gives low = 0, up = 1 and infeas = 1.
    v.low = lower > -ctx->bndrange ? std::max(0.0, lower - value) : 0.0;
    v.up = upper < ctx->bndrange ? std::max(0.0, value - upper) : 0.0;
    v.viol = std::max(0.0, std::max(v.low, v.up));
    // The comparison is strict, so a distance equal to tol still counts as feasible although viol
    // reports it. The lower side is tested first and wins if crossed bounds make both distances
    // exceed tol.
    v.infeas = v.low > tol ? -1 : (v.up > tol ? 1 : 0);
    return v;
}

/* An item's own tolerance when one was set and is positive, else the
 * tolerance the solve measured feasibility with. */
double itemTolerance(const ZLV_context *ctx, const double *tols, int index)
{
    // An entry of zero or less means that the item has no tolerance of its own and falls through
    // to the common one.
    if (ctx->feasTolsSet == 1 && tols != nullptr && tols[index] > 0.0) return tols[index];
    // With a scale of 100 and feastol 1e-6 the scaled tolerance is 1e-4; an absolute tolerance of
    // 1e-3 leaves it at that, one of 1e-5 replaces it.
    return std::min(ctx->feasErrorScale * ctx->feastol, ctx->feastolabs);
}

/* ---- Structures ------------------------------------------------------------------- */

/* The Hessian modes that keep no Hessian a caller could read. */
bool hessianWithheld(const ZLV_context *ctx)
{
    const int32_t h = ctx->hessoptInUse;
    // Modes 4, 5 and 6 withhold unconditionally. Mode 7 does so only when gnByProducts is set, and
    // modes 2 and 3 only when presolve is on.
    if (h == 4 || h == 5 || h == 6) return true;
    if (h == 7 && ctx->gnByProducts != 0) return true;
    return (h == 2 || h == 3) && ctx->presolve != 0;
}

template <class From, class To>
void copyEntries(int64_t count, const From *from, To *to)
{
    // A missing source leaves the target untouched, so each array of an index and value set is
    // skipped on its own. The cast may narrow, so a caller copying 64-bit indices to int must have
    // checked their range first.
    if (from == nullptr) return;
    for (int64_t k = 0; k < count; ++k) to[k] = static_cast<To>(from[k]);
}

} // namespace

extern "C" {

/* ---- Values and multipliers --------------------------------------------------------- */

int ZV_get_var_primal_values(ZLV_context *ctx, int nV, const int *indexVars, double *values)
{
    static const ZvRules rules{"ZV_get_var_primal_values", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    int rc = valuePrelude(ctx, rules, ZV_THING_VARS, nV, indexVars, "indexVars", values, "values");
    if (rc != ZV_PROCEED) return rc;
    // app_x may still be null at this point; copyIndexed turns that into a successful call that
    // writes nothing.
    return copyIndexed(ctx, rules, ZV_THING_VARS, nV, indexVars, ctx->app_x, values);
}

int ZV_get_var_primal_values_all(ZLV_context *ctx, double *values)
{
    static const ZvRules rules{"ZV_get_var_primal_values_all", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    // The helper supplies the count and the index list, and the indexed getter then repeats its
    // own checks on them.
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int count, const int *indices) {
        return ZV_get_var_primal_values(ctx, count, indices, values);
    });
}

int ZV_get_var_primal_value(ZLV_context *ctx, int indexVar, double *value)
{
    // The address of the by-value index serves as an array of length one, so a null value pointer
    // is caught by the indexed getter's check.
    return ZV_get_var_primal_values(ctx, 1, &indexVar, value);
}

int ZV_get_var_dual_values(ZLV_context *ctx, int nV, const int *indexVars, double *values)
{
    static const ZvRules rules{"ZV_get_var_dual_values", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    int rc = valuePrelude(ctx, rules, ZV_THING_VARS, nV, indexVars, "indexVars", values, "values");
    if (rc != ZV_PROCEED) return rc;
    /* The bound multipliers follow the m constraint multipliers. */
    const double *source = ctx->app_lambda != nullptr ? ctx->app_lambda + ctx->app_m : nullptr;
    // With m = 3, variable 2 reads app_lambda[5]. The offset is applied only to an existing array,
    // so that copyIndexed can still recognise a missing one by its null pointer.
    return copyIndexed(ctx, rules, ZV_THING_VARS, nV, indexVars, source, values);
}

int ZV_get_var_dual_values_all(ZLV_context *ctx, double *values)
{
    static const ZvRules rules{"ZV_get_var_dual_values_all", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int count, const int *indices) {
        return ZV_get_var_dual_values(ctx, count, indices, values);
    });
}

int ZV_get_var_dual_value(ZLV_context *ctx, int indexVar, double *value)
{
    return ZV_get_var_dual_values(ctx, 1, &indexVar, value);
}

int ZV_get_con_values(ZLV_context *ctx, int nC, const int *indexCons, double *c)
{
    // Unlike the "all" form below, this one does not require constraints to have been added; the
    // prelude's count test is what limits nC.
    static const ZvRules rules{"ZV_get_con_values", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = valuePrelude(ctx, rules, ZV_THING_CONS, nC, indexCons, "indexCons", c, "c");
    if (rc != ZV_PROCEED) return rc;
    return copyIndexed(ctx, rules, ZV_THING_CONS, nC, indexCons, ctx->app_c, c);
}

int ZV_get_con_values_all(ZLV_context *ctx, double *c)
{
    static const ZvRules rules{"ZV_get_con_values_all", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_get_con_values(ctx, count, indices, c);
    });
}

int ZV_get_con_value(ZLV_context *ctx, int indexCon, double *c)
{
    return ZV_get_con_values(ctx, 1, &indexCon, c);
}

int ZV_get_con_dual_values(ZLV_context *ctx, int nC, const int *indexCons, double *values)
{
    static const ZvRules rules{"ZV_get_con_dual_values", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    int rc = valuePrelude(ctx, rules, ZV_THING_CONS, nC, indexCons, "indexCons", values, "values");
    if (rc != ZV_PROCEED) return rc;
    // Constraint multipliers start at the head of app_lambda, so the constraint index is used
    // without an offset.
    return copyIndexed(ctx, rules, ZV_THING_CONS, nC, indexCons, ctx->app_lambda, values);
}

int ZV_get_con_dual_values_all(ZLV_context *ctx, double *values)
{
    static const ZvRules rules{"ZV_get_con_dual_values_all", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_get_con_dual_values(ctx, count, indices, values);
    });
}

int ZV_get_con_dual_value(ZLV_context *ctx, int indexCon, double *value)
{
    return ZV_get_con_dual_values(ctx, 1, &indexCon, value);
}

int ZV_get_rsd_values(ZLV_context *ctx, int nR, const int *indexRsds, double *r)
{
    static const ZvRules rules{"ZV_get_rsd_values", ZV_NEED_RSDS, ZV_ANY_TIME, ZV_GETTER};
    int rc = valuePrelude(ctx, rules, ZV_THING_RSDS, nR, indexRsds, "indexRsds", r, "r");
    if (rc != ZV_PROCEED) return rc;
    // Reads the residual values as they stand in the instance; nothing is evaluated here.
    return copyIndexed(ctx, rules, ZV_THING_RSDS, nR, indexRsds, ctx->rsdValues, r);
}

int ZV_get_rsd_values_all(ZLV_context *ctx, double *r)
{
    static const ZvRules rules{"ZV_get_rsd_values_all", ZV_NEED_RSDS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_RSDS, [&](int count, const int *indices) {
        return ZV_get_rsd_values(ctx, count, indices, r);
    });
}

int ZV_get_rsd_value(ZLV_context *ctx, int indexRsd, double *r)
{
    return ZV_get_rsd_values(ctx, 1, &indexRsd, r);
}

/* ---- Violations ------------------------------------------------------------------------ */

int ZV_get_var_viols(ZLV_context *ctx, int nV, const int *indexVars, int *bndInfeas, int *intInfeas,
                     double *viols)
{
    static const ZvRules rules{"ZV_get_var_viols", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    // Only the index array is required. The three outputs are left out of the check because each
    // of them may be null.
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_VARS, nV, {{"indexVars", indexVars}});
    if (rc != ZV_PROCEED) return rc;
    // A violation needs the point and both bound arrays, so without one of them the call succeeds
    // and leaves the outputs alone.
    if (ctx->app_x == nullptr || ctx->app_xLoBnds == nullptr || ctx->app_xUpBnds == nullptr) return 0;
    if (bndInfeas == nullptr && intInfeas == nullptr && viols == nullptr) return 0;
    return zvUnlocked([&] {
        return zvForEachIndex(ctx, rules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            const double x = ctx->app_x[j];
            // This tolerance decides bound feasibility only; integrality is judged below against
            // mip_integer_tol.
            const double tol = itemTolerance(ctx, ctx->app_xFeasTols, j);
            const BoundViolation b = boundViolation(ctx, x, ctx->app_xLoBnds[j], ctx->app_xUpBnds[j], tol);
            double viol = b.viol;
            int integral = 0;
            // The integrality distance is measured only for variables whose type is nonzero;
            // without a type array every variable is treated as continuous.
            if (ctx->app_xType != nullptr && ctx->app_xType[j] != 0) {
                // For x = 2.3 the distances are about 0.3 down and 0.7 up, so the violation is 0.3
                // and the flag -1. For x = 2.8 the flag is 1, and at an exact tie such as 2.5 it
                // is also 1. An integral x gives zero both ways.
                const double down = x - std::floor(x);
                const double up = std::ceil(x) - x;
                const double intViol = std::min(down, up);
                // One number reports both kinds: a bound violation of 0.1 with an integrality
                // distance of 0.3 yields 0.3. The two flags tell which kind exceeded its
                // tolerance.
                viol = std::max(viol, intViol);
                /* -1: nearer the integer below, 1: nearer the one above. */
                integral = ctx->mip_integer_tol >= intViol ? 0 : (up > down ? -1 : 1);
            }
            // Outputs are indexed by the position k in the request, not by the variable index j.
            if (bndInfeas != nullptr) bndInfeas[k] = b.infeas;
            if (intInfeas != nullptr) intInfeas[k] = integral;
            if (viols != nullptr) viols[k] = viol;
            return 0;
        });
    });
}

int ZV_get_var_viols_all(ZLV_context *ctx, int *bndInfeas, int *intInfeas, double *viols)
{
    static const ZvRules rules{"ZV_get_var_viols_all", ZV_NEED_VARS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_VARS, [&](int count, const int *indices) {
        return ZV_get_var_viols(ctx, count, indices, bndInfeas, intInfeas, viols);
    });
}

int ZV_get_var_viol(ZLV_context *ctx, int indexVar, int *bndInfeas, int *intInfeas, double *viol)
{
    // A single variable may likewise pass null for the results it does not want.
    return ZV_get_var_viols(ctx, 1, &indexVar, bndInfeas, intInfeas, viol);
}

int ZV_get_con_viols(ZLV_context *ctx, int nC, const int *indexCons, int *infeas, double *viols)
{
    static const ZvRules rules{"ZV_get_con_viols", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_CONS, nC, {{"indexCons", indexCons}});
    if (rc != ZV_PROCEED) return rc;
    // Constraint values and both bound arrays must exist before anything can be compared.
    if (ctx->app_c == nullptr || ctx->app_cLoBnds == nullptr || ctx->app_cUpBnds == nullptr) return 0;
    // With no output wanted the call ends here, before any constraint index is checked.
    if (infeas == nullptr && viols == nullptr) return 0;
    return zvUnlocked([&] {
        return zvForEachIndex(ctx, rules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            const double tol = itemTolerance(ctx, ctx->app_cFeasTols, i);
            // Constraints have no integrality part, so the bound result is handed out as it is. An
            // infeas of 0 can come with a small positive viol that lies within the tolerance.
            const BoundViolation b = boundViolation(ctx, ctx->app_c[i], ctx->app_cLoBnds[i], ctx->app_cUpBnds[i], tol);
            if (infeas != nullptr) infeas[k] = b.infeas;
            if (viols != nullptr) viols[k] = b.viol;
            return 0;
        });
    });
}

int ZV_get_con_viols_all(ZLV_context *ctx, int *infeas, double *viols)
{
    static const ZvRules rules{"ZV_get_con_viols_all", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    return zvAllForm(ctx, rules, ZV_THING_CONS, [&](int count, const int *indices) {
        return ZV_get_con_viols(ctx, count, indices, infeas, viols);
    });
}

int ZV_get_con_viol(ZLV_context *ctx, int indexCon, int *infeas, double *viol)
{
    return ZV_get_con_viols(ctx, 1, &indexCon, infeas, viol);
}

/* ---- Counters, errors, times -------------------------------------------------------------- */

int ZV_get_number_FC_evals(ZLV_context *ctx, int *numFCevals)
{
    // The inner getter is passed as a function pointer, so the counters share one path for checks
    // and error codes and differ only in names.
    return forwardCount(ctx, "ZV_get_number_FC_evals", ZLV_get_number_FC_evals, numFCevals, "numFCevals");
}

int ZV_get_number_GA_evals(ZLV_context *ctx, int *numGAevals)
{
    return forwardCount(ctx, "ZV_get_number_GA_evals", ZLV_get_number_GA_evals, numGAevals, "numGAevals");
}

int ZV_get_number_H_evals(ZLV_context *ctx, int *numHevals)
{
    return forwardCount(ctx, "ZV_get_number_H_evals", ZLV_get_number_H_evals, numHevals, "numHevals");
}

int ZV_get_number_HV_evals(ZLV_context *ctx, int *numHVevals)
{
    return forwardCount(ctx, "ZV_get_number_HV_evals", ZLV_get_number_HV_evals, numHVevals, "numHVevals");
}

int ZV_get_number_iters(ZLV_context *ctx, int *numIters)
{
    return forwardCount(ctx, "ZV_get_number_iters", ZLV_get_number_iters, numIters, "numIters");
}

int ZV_get_number_cg_iters(ZLV_context *ctx, int *numCGiters)
{
    return forwardCount(ctx, "ZV_get_number_cg_iters", ZLV_get_number_cg_iters, numCGiters, "numCGiters");
}

int ZV_get_abs_feas_error(ZLV_context *ctx, double *absFeasError)
{
    // The error measures take the double version of that path, where a code is recognised by being
    // -1 or less.
    return forwardError(ctx, "ZV_get_abs_feas_error", ZLV_get_abs_feas_error, absFeasError, "absFeasError");
}

int ZV_get_rel_feas_error(ZLV_context *ctx, double *relFeasError)
{
    return forwardError(ctx, "ZV_get_rel_feas_error", ZLV_get_rel_feas_error, relFeasError, "relFeasError");
}

int ZV_get_abs_opt_error(ZLV_context *ctx, double *absOptError)
{
    return forwardError(ctx, "ZV_get_abs_opt_error", ZLV_get_abs_opt_error, absOptError, "absOptError");
}

int ZV_get_rel_opt_error(ZLV_context *ctx, double *relOptError)
{
    return forwardError(ctx, "ZV_get_rel_opt_error", ZLV_get_rel_opt_error, relOptError, "relOptError");
}

/* A mixed-integer solve is timed on its own slots (CPU 2, wall 23). */
int ZV_get_solve_time_cpu(ZLV_context *ctx, double *time)
{
    static const ZvRules rules{"ZV_get_solve_time_cpu", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    // The forwarder entry makes no dead test, so times can still be read from a dead instance.
    // Missing timers give 0.0 rather than a refusal.
    int rc = enterForwarder(ctx, rules, time, "time");
    if (rc != 0) return rc;
    *time = ctx->timers == nullptr ? 0.0 : static_cast<double>(ctx->timers->cpuTotal[ctx->isMip ? 2 : 0]);
    return 0;
}

int ZV_get_solve_time_real(ZLV_context *ctx, double *time)
{
    static const ZvRules rules{"ZV_get_solve_time_real", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    // Wall time has the same entry and the same 0.0 fallback, but its mixed-integer slot has a
    // different number from the CPU one.
    int rc = enterForwarder(ctx, rules, time, "time");
    if (rc != 0) return rc;
    *time = ctx->timers == nullptr ? 0.0 : static_cast<double>(ctx->timers->wallTotal[ctx->isMip ? 23 : 0]);
    return 0;
}

/* ---- Solution and objective ----------------------------------------------------------------- */

int ZV_get_solution(ZLV_context *ctx, int *status, double *obj, double *x, double *lambda)
{
    // The context is checked under this function's own name first; the outputs are then passed on
    // unexamined and the inner return code comes back unchanged.
    if (checkContext(ctx, 0, "ZV_get_solution")) return ZLV_RC_BAD_CONTEXT;
    return ZLV_get_solution(ctx, status, obj, x, lambda);
}

int ZV_get_obj_value(ZLV_context *ctx, double *obj)
{
    static const ZvRules rules{"ZV_get_obj_value", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    // The dead test is on, so a dead instance does not hand out an objective value.
    int rc = enterScalarGetter(ctx, rules, true, obj, "obj");
    if (rc != 0) return rc;
    *obj = ctx->app_obj;
    return 0;
}

int ZV_get_obj_type(ZLV_context *ctx, int *objType)
{
    static const ZvRules rules{"ZV_get_obj_type", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    // The type describes the problem rather than a result, and it is read without the dead test.
    int rc = enterScalarGetter(ctx, rules, false, objType, "objType");
    if (rc != 0) return rc;
    *objType = ctx->objType;
    return 0;
}

/* ---- Objective gradient --------------------------------------------------------------------- */

int ZV_get_objgrad_nnz(ZLV_context *ctx, int *nnz)
{
    static const ZvRules rules{"ZV_get_objgrad_nnz", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // The count lives in the model record, so an instance without one is refused, and the code is
    // kept in returnCode as well.
    if (ctx->model == nullptr) return ctx->returnCode = ZLV_RC_BAD_CALL;
    if (nnz == nullptr) return zvRejectNull(ctx, rules, "nnz");
    /* At most one per variable, so it fits. */
    *nnz = static_cast<int>(ctx->model->objGradNnz);
    return 0;
}

int ZV_get_objgrad_values(ZLV_context *ctx, int *indexVars, double *objGrad)
{
    static const ZvRules rules{"ZV_get_objgrad_values", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    const ZV_model_record *model = ctx->model;
    if (model == nullptr) return ctx->returnCode = ZLV_RC_BAD_CALL;
    if (indexVars == nullptr) return zvRejectNull(ctx, rules, "indexVars");
    if (objGrad == nullptr) return zvRejectNull(ctx, rules, "objGrad");
    // The count, the mask and the gradient itself must all be present; otherwise the caller's
    // arrays keep their content.
    if (model->objGradNnz == 0 || model->objGradMask == nullptr || ctx->app_objGrad == nullptr) return 0;
    int64_t k = 0;
    // The dense gradient is packed in ascending variable order: mask {1, 0, 1} with gradient {4,
    // 0, 7} gives indexVars {0, 2} and objGrad {4, 7}. The mask decides, not the value, so a
    // masked entry that happens to be zero is still written.
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (model->objGradMask[j] == 0) continue;
        indexVars[k] = j;
        objGrad[k] = ctx->app_objGrad[j];
        ++k;
    }
    return 0;
}

int ZV_get_objgrad_values_all(ZLV_context *ctx, double *objGrad)
{
    static const ZvRules rules{"ZV_get_objgrad_values_all", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (ctx->model == nullptr) return ctx->returnCode = ZLV_RC_BAD_CALL;
    if (objGrad == nullptr) return zvRejectNull(ctx, rules, "objGrad");
    // The dense form ignores the mask and fills app_n values, one per variable, so no index array
    // is needed.
    copyEntries(ctx->app_n, ctx->app_objGrad, objGrad);
    return 0;
}

/* ---- Jacobian ---------------------------------------------------------------------------------- */

int ZV_get_jacobian_nnz(ZLV_context *ctx, int64_t *nnz)
{
    static const ZvRules rules{"ZV_get_jacobian_nnz", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    // The count is 64-bit and is passed on without narrowing.
    int rc = enterScalarGetter(ctx, rules, true, nnz, "nnz");
    if (rc != 0) return rc;
    *nnz = ctx->app_nnzJ;
    return 0;
}

int ZV_get_jacobian_values(ZLV_context *ctx, int *indexCons, int *indexVars, double *jac)
{
    static const ZvRules rules{"ZV_get_jacobian_values", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // Pointers are checked before the Jacobian is looked for, so a null array is refused even when
    // there is nothing to copy yet.
    if (indexCons == nullptr) return zvRejectNull(ctx, rules, "indexCons");
    if (indexVars == nullptr) return zvRejectNull(ctx, rules, "indexVars");
    if (jac == nullptr) return zvRejectNull(ctx, rules, "jac");
    if (ctx->app_jac == nullptr) return 0;
    // Entry k of the three arrays belongs together, in the instance's own order; each needs room
    // for app_nnzJ items.
    copyEntries(ctx->app_nnzJ, ctx->app_jacIndexCons, indexCons);
    copyEntries(ctx->app_nnzJ, ctx->app_jacIndexVars, indexVars);
    copyEntries(ctx->app_nnzJ, ctx->app_jac, jac);
    return 0;
}

int ZV_get_jacobian_nnz_one(ZLV_context *ctx, int indexCon, int *nnz)
{
    static const ZvRules rules{"ZV_get_jacobian_nnz_one", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    rc = zvCheckIndex(ctx, rules, ZV_THING_CONS, indexCon);
    // A bad constraint index still sets the count to 0 where possible, so a caller that ignores
    // the return code sees an empty row.
    if (rc != 0) {
        if (nnz != nullptr) *nnz = 0;
        return rc;
    }
    if (nnz == nullptr) return zvRejectNull(ctx, rules, "nnz");
    // Row i occupies the entries from start[i] up to but not including start[i + 1]. With starts
    // {0, 2, 5}, constraint 1 has 5 - 2 = 3 entries; without a start array the count is 0.
    const int64_t *start = ctx->app_jacRowStart;
    /* A row holds at most one entry per variable. */
    *nnz = start == nullptr ? 0 : static_cast<int>(start[indexCon + 1] - start[indexCon]);
    return 0;
}

int ZV_get_jacobian_values_one(ZLV_context *ctx, int indexCon, int *indexVars, double *jac)
{
    static const ZvRules rules{"ZV_get_jacobian_values_one", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    rc = zvCheckIndex(ctx, rules, ZV_THING_CONS, indexCon);
    if (rc != 0) return rc;
    if (indexVars == nullptr) return zvRejectNull(ctx, rules, "indexVars");
    if (jac == nullptr) return zvRejectNull(ctx, rules, "jac");
    const int64_t *start = ctx->app_jacRowStart;
    // Both the row starts and the values must exist; until then the call succeeds without writing.
    if (start == nullptr || ctx->app_jac == nullptr) return 0;
    // With starts {0, 2, 5} and constraint 1, first is 2 and count is 3, so entries 2 to 4 are
    // copied to positions 0 to 2 of the caller's arrays. This relies on the entries being grouped
    // by constraint.
    const int64_t first = start[indexCon];
    const int64_t count = start[indexCon + 1] - first;
    copyEntries(count, ctx->app_jacIndexVars + first, indexVars);
    copyEntries(count, ctx->app_jac + first, jac);
    return 0;
}

/* ---- Residual Jacobian --------------------------------------------------------------------------- */

int ZV_get_rsd_jacobian_nnz(ZLV_context *ctx, int64_t *nnz)
{
    static const ZvRules rules{"ZV_get_rsd_jacobian_nnz", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    // The count covers the whole residual Jacobian and stays 64-bit.
    int rc = enterScalarGetter(ctx, rules, true, nnz, "nnz");
    if (rc != 0) return rc;
    *nnz = ctx->nnzRsdJac;
    return 0;
}

/* The residual Jacobian keeps 64-bit indices; the caller's arrays are int.
 * An index that does not fit is refused before anything is written rather
 * than handed out cut short. */
int ZV_get_rsd_jacobian_values(ZLV_context *ctx, int *indexRsds, int *indexVars, double *rsdJac)
{
    static const ZvRules rules{"ZV_get_rsd_jacobian_values", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (indexRsds == nullptr) return zvRejectNull(ctx, rules, "indexRsds");
    if (indexVars == nullptr) return zvRejectNull(ctx, rules, "indexVars");
    if (rsdJac == nullptr) return zvRejectNull(ctx, rules, "rsdJac");
    if (ctx->rsdJac == nullptr) return 0;
    const int64_t nnz = ctx->nnzRsdJac;
    // The whole range is tested before the first copy, because stopping halfway would leave the
    // caller with a partly filled set. An index of 2147483648 is the first positive one to be
    // refused.
    for (int64_t k = 0; k < nnz; ++k) {
        // A missing index array counts as zero so that the test passes; copyEntries then skips
        // that array.
        const int64_t r = ctx->rsdJacIndexRsds != nullptr ? ctx->rsdJacIndexRsds[k] : 0;
        const int64_t v = ctx->rsdJacIndexVars != nullptr ? ctx->rsdJacIndexVars[k] : 0;
        if (r < INT32_MIN || r > INT32_MAX || v < INT32_MIN || v > INT32_MAX)
            return zvReject(ctx, rules, kBadCount,
                            "ERROR: Residual Jacobian entry %lld has an index too large for %s().\n",
                            static_cast<long long>(k), rules.fname);
    }
    // After the loop above, narrowing these indices to int loses nothing.
    copyEntries(nnz, ctx->rsdJacIndexRsds, indexRsds);
    copyEntries(nnz, ctx->rsdJacIndexVars, indexVars);
    copyEntries(nnz, ctx->rsdJac, rsdJac);
    return 0;
}

/* ---- Hessian ------------------------------------------------------------------------------------- */

int ZV_get_hessian_nnz(ZLV_context *ctx, int64_t *nnz)
{
    static const ZvRules rules{"ZV_get_hessian_nnz", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    // A withheld Hessian reports 0 entries rather than an error, in step with the values getter,
    // which then writes nothing.
    int rc = enterScalarGetter(ctx, rules, true, nnz, "nnz");
    if (rc != 0) return rc;
    *nnz = hessianWithheld(ctx) ? 0 : ctx->app_nnzH;
    return 0;
}

/* 1 (nothing written) in the modes that keep no readable Hessian; the
 * exact and Gauss-Newton modes hand out the user problem's Hessian, the
 * quasi-Newton modes without presolve the internal problem's. */
int ZV_get_hessian_values(ZLV_context *ctx, int *indexVars1, int *indexVars2, double *hess)
{
    static const ZvRules rules{"ZV_get_hessian_values", ZV_NEED_NONE, ZV_ANY_TIME, ZV_GETTER};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (indexVars1 == nullptr) return zvRejectNull(ctx, rules, "indexVars1");
    if (indexVars2 == nullptr) return zvRejectNull(ctx, rules, "indexVars2");
    if (hess == nullptr) return zvRejectNull(ctx, rules, "hess");
    // This 1 is returned directly and returnCode is not set, so callers must tell it apart from
    // both 0 and the negative codes. Null arrays have been refused before this point.
    if (hessianWithheld(ctx)) return 1;
    // A missing user Hessian ends the call for every mode, including those that would read the
    // internal arrays below.
    if (ctx->app_hess == nullptr) return 0;
    // Mode 7 reaches this branch only when gnByProducts is 0, because hessianWithheld has already
    // turned away the other case.
    if (ctx->hessoptInUse == 1 || ctx->hessoptInUse == 7) {
        copyEntries(ctx->app_nnzH, ctx->app_hessIndexRows, indexVars1);
        copyEntries(ctx->app_nnzH, ctx->app_hessIndexCols, indexVars2);
        copyEntries(ctx->app_nnzH, ctx->app_hess, hess);
    } else {
        // Modes 2 and 3 come here only with presolve off. Indices, values and count must all come
        // from the same set; mixing in the user problem's count could read past these arrays.
        copyEntries(ctx->pre_nnzH, ctx->pre_hessIndexRows, indexVars1);
        copyEntries(ctx->pre_nnzH, ctx->pre_hessIndexCols, indexVars2);
        copyEntries(ctx->pre_nnzH, ctx->pre_hess, hess);
    }
    return 0;
}

} // extern "C"
