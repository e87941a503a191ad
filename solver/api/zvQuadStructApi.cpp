/* zvQuadStructApi.cpp -- the exported functions that add quadratic terms to
 * the objective and to constraints. */
#include <cstdint>
#include <optional>

#include "api/zelvio.h"
#include "api/zvAssembly.h"
#include "api/zvEntry.h"
#include "api/zvGrow.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"

namespace {

// Appends quadratic terms given by the caller to the model's Hessian entry list. The array
// functions check their arguments, then under the instance lock make two passes: the first counts
// the terms to store so that the list grows once, the second validates each term and fills the new
// slots. Both passes must use the same test for what is stored, because the totals advance by the
// first pass's count. A negative second variable index marks a linear term, which goes to the
// public linear functions instead. The single-term and single-row forms only reshape their
// arguments and call the array functions.
constexpr ZvRules addObjRules{"ZV_add_obj_quadratic_struct", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
constexpr ZvRules addConRules{"ZV_add_con_quadratic_struct", ZV_NEED_VARS | ZV_NEED_CONS,
                              ZV_BEFORE_FIRST_SOLVE};

/* Grows the five arrays of the model's Hessian entry list by count. Terms
 * come only before the first solve, so every entry of the list is valid. */
void growHessianList(ZLV_context *ctx, ZV_model_record *model, int64_t count)
{
    // With nothing to store, for instance when every term of a call is linear, the five arrays
    // stay as they are.
    if (count == 0) return;
    const int64_t have = model->hessEntryCount;
    const int64_t grown = have + count;
    ZvGrown<int32_t> vars1, vars2, source, work;
    ZvGrown<double> values;
    // All five builds come before the first commit, so that a failure while building leaves the
    // model with its old arrays, still equal in length. Committing each array right after its
    // build could leave them with different lengths.
    vars1.build(ctx, model->hessEntryVars1, grown, have);
    vars2.build(ctx, model->hessEntryVars2, grown, have);
    values.build(ctx, model->hessEntryValues, grown, have);
    source.build(ctx, model->hessEntrySource, grown, have);
    work.build(ctx, model->hessEntryWork, grown, have);
    vars1.commit(&model->hessEntryVars1);
    vars2.commit(&model->hessEntryVars2);
    values.commit(&model->hessEntryValues);
    source.commit(&model->hessEntrySource);
    work.commit(&model->hessEntryWork);
}

/* Stores the term (i, j, c) of row `row` at list index `at` in its stored
 * form: a <= b, and h = 2c on the diagonal so that the row reads 0.5 x'Hx. */
void storeTerm(ZV_model_record *model, int64_t at, int32_t row, int32_t i, int32_t j, double c)
{
    // The term (5, 2, 3.0) is stored as a = 2, b = 5, h = 3, and (4, 4, 3.0) as a = b = 4, h = 6,
    // since 0.5 * 6 * x4 * x4 gives back 3 * x4 * x4. The caller must have checked both indices
    // and made room at this slot.
    model->hessEntryVars1[at] = i < j ? i : j;
    model->hessEntryVars2[at] = i < j ? j : i;
    model->hessEntryValues[at] = i == j ? 2.0 * c : c;
    model->hessEntrySource[at] = ZV_SOURCE_QUADRATIC;
    model->hessEntryWork[at] = row;
}

/* The two variable checks shared by both add functions. */
int checkTermVars(ZLV_context *ctx, const ZvRules &rules, int64_t k, int v1, int v2)
{
    const int n = ctx->app_n;
    // The first index must name a variable even in a linear term, because it is then the variable
    // of that term.
    if (v1 < 0 || v1 >= n)
        return zvReject(ctx, rules, -528,
                        "ERROR: Variable index %d in indexVars1[%lld] outside of range.\n"
                        "       The index should be less than %d and non-negative.\n",
                        v1, static_cast<long long>(k), n);
    // Only the upper end is tested here: a negative second index is a valid input that the callers
    // read as "linear term".
    if (v2 >= n)
        return zvReject(ctx, rules, -528,
                        "ERROR: Variable index %d in indexVars2[%lld] outside of range.\n"
                        "       The index should be less than %d.\n",
                        v2, static_cast<long long>(k), n);
    return 0;
}

} // namespace

extern "C" {

int ZV_add_obj_quadratic_struct(ZLV_context *ctx, int64_t nnz, const int *indexVars1,
                                const int *indexVars2, const double *coefs)
{
    const ZvRules &rules = addObjRules;
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_NONZEROS, nnz,
                            {{"indexVars1", indexVars1}, {"indexVars2", indexVars2}, {"coefs", coefs}});
    // Anything but ZV_PROCEED is the final answer and is returned before the lock is taken.
    if (rc != ZV_PROCEED) return rc;
    return zlvGuard(ctx, [&]() -> int {
        // The lock sits in an optional so that it can be dropped and taken again inside the loop;
        // on every return the optional's destructor releases it if it is held.
        std::optional<ZlvLock> lock(std::in_place, ctx);
        ZV_model_record *model = ctx->model;
        ZV_quadratic_structure *q = model->quadStruct;
        int64_t count = 0;
        // With indexVars2 = {2, -1, 0} the count is 2: the first and third terms get list slots,
        // the second becomes linear. Zero coefficients count here, unlike in the constraint
        // version, and are stored.
        for (int64_t k = 0; k < nnz; k++)
            if (indexVars2[k] >= 0) count++;
        growHessianList(ctx, model, count);

        // Writing starts just past the valid entries. The entry count itself moves only after the
        // loop, so terms written before a rejected one lie beyond the valid part of the list.
        int64_t at = model->hessEntryCount;
        for (int64_t k = 0; k < nnz; k++) {
            int step = checkTermVars(ctx, rules, k, indexVars1[k], indexVars2[k]);
            if (step != 0) return step;
            if (!zvIsFinite(coefs[k]))
                return zvReject(ctx, rules, -529,
                                "ERROR: Objective quadratic coefficient %lld corresponding to\n"
                                "       variable1 index=%d, variable2 index=%d is undefined.\n",
                                static_cast<long long>(k), indexVars1[k], indexVars2[k]);
            if (indexVars2[k] < 0) {
                /* A linear term: handed to the public linear entry, which
                 * takes the lock itself. */
                lock.reset();
                step = ZV_add_obj_linear_struct(ctx, 1, &indexVars1[k], &coefs[k]);
                lock.emplace(ctx);
                if (step != 0) return step;
                continue;
            }
            *q->objHasQuad = 1;
            storeTerm(model, at++, -1, indexVars1[k], indexVars2[k], coefs[k]);
        }
        // A call with only linear terms leaves the quadratic totals and the objective type to the
        // linear function. Types other than -1 and 1 are kept as they are.
        if (count > 0) {
            q->numTerms += count;
            q->numObjTerms += count;
            model->hessEntryCount += count;
            if (ctx->objType == -1 || ctx->objType == 1) ctx->objType = 2;
        }
        return 0;
    });
}

int ZV_add_obj_quadratic_term(ZLV_context *ctx, int indexVar1, int indexVar2, double coef)
{
    const int64_t one = 1;
    // The by-value parameters serve as arrays of length one, so a negative indexVar2 makes a
    // linear term here too.
    return ZV_add_obj_quadratic_struct(ctx, one, &indexVar1, &indexVar2, &coef);
}

int ZV_add_con_quadratic_struct(ZLV_context *ctx, int64_t nnz, const int *indexCons,
                                const int *indexVars1, const int *indexVars2, const double *coefs)
{
    const ZvRules &rules = addConRules;
    int rc = zvArrayPrelude(ctx, rules, ZV_THING_NONZEROS, nnz,
                            {{"indexCons", indexCons}, {"indexVars1", indexVars1},
                             {"indexVars2", indexVars2}, {"coefs", coefs}});
    if (rc != ZV_PROCEED) return rc;
    return zlvGuard(ctx, [&]() -> int {
        std::optional<ZlvLock> lock(std::in_place, ctx);
        ZV_model_record *model = ctx->model;
        ZV_quadratic_structure *q = model->quadStruct;
        const int m = ctx->app_m;
        // The flag array is made on the first call that needs it, before any constraint is marked
        // below.
        if (q->conHasQuad == nullptr && m > 0) allocIntArray(ctx, &q->conHasQuad, static_cast<uint64_t>(m));
        int64_t count = 0;
        // Zero coefficients are left out, matching the skip in the second loop. A NaN differs from
        // 0.0 and is counted, but the finiteness check below then ends the call.
        for (int64_t k = 0; k < nnz; k++)
            if (indexVars2[k] >= 0 && coefs[k] != 0.0) count++;
        growHessianList(ctx, model, count);

        int64_t at = model->hessEntryCount;
        for (int64_t k = 0; k < nnz; k++) {
            const int i = indexCons[k];
            if (i < 0 || i >= m)
                return zvReject(ctx, rules, -510,
                                "ERROR: Constraint index %d in indexCons[%lld] outside of range.\n"
                                "       The index should be less than %d and non-negative.\n",
                                i, static_cast<long long>(k), m);
            int step = checkTermVars(ctx, rules, k, indexVars1[k], indexVars2[k]);
            if (step != 0) return step;
            if (!zvIsFinite(coefs[k]))
                return zvReject(ctx, rules, -507,
                                "ERROR: Constraint quadratic coefficient %lld corresponding to\n"
                                "       constraint index=%d, variable1 index=%d, variable2 index=%d is undefined.\n",
                                static_cast<long long>(k), i, indexVars1[k], indexVars2[k]);
            // The skip comes after the index and finiteness checks, so a zero term with a bad
            // index is still refused. It also comes before the linear branch, so zero linear terms
            // are not passed on.
            if (coefs[k] == 0.0) continue;
            if (indexVars2[k] < 0) {
                // The linear function locks for itself, so the lock is given up for the call and
                // taken back before the loop goes on.
                lock.reset();
                step = ZV_add_con_linear_struct(ctx, 1, &indexCons[k], &indexVars1[k], &coefs[k]);
                lock.emplace(ctx);
                if (step != 0) return step;
                continue;
            }
            q->conHasQuad[i] = 1;
            storeTerm(model, at++, i, indexVars1[k], indexVars2[k], coefs[k]);
            if (ctx->app_conType != nullptr && (ctx->app_conType[i] == -1 || ctx->app_conType[i] == 1))
                ctx->app_conType[i] = 2;
        }
        // By now exactly count terms have been stored, so the totals and the list agree. The
        // constraint flags and types were already set term by term.
        if (count > 0) {
            q->numTerms += count;
            q->numConTerms += count;
            model->hessEntryCount += count;
        }
        return 0;
    });
}

int ZV_add_con_quadratic_struct_one(ZLV_context *ctx, int64_t nnz, int indexCon,
                                    const int *indexVars1, const int *indexVars2, const double *coefs)
{
    // The rule set copies the needs and timing of the array function but carries this function's
    // own name for its messages.
    static const ZvRules rules{"ZV_add_con_quadratic_struct_one", addConRules.needs, addConRules.when};
    // The rows array stands in for indexCons and gives the array function one constraint index per
    // term.
    return zvOneRowForm(ctx, rules, nnz, indexCon, [&](const int32_t *rows) {
        return ZV_add_con_quadratic_struct(ctx, nnz, rows, indexVars1, indexVars2, coefs);
    });
}

int ZV_add_con_quadratic_term(ZLV_context *ctx, int indexCon, int indexVar1, int indexVar2, double coef)
{
    const int64_t one = 1;
    return ZV_add_con_quadratic_struct(ctx, one, &indexCon, &indexVar1, &indexVar2, &coef);
}

} // extern "C"
