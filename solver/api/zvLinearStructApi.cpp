/* zvLinearStructApi.cpp -- the exported functions that add, delete and
 * change linear terms of constraints, the objective and residuals. */
#include <cstdint>

#include "api/zelvio.h"
#include "api/zvAssembly.h"
#include "api/zvEntry.h"
#include "api/zvGrow.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"

namespace {

// Takes linear terms from the application, checks them and appends them to the arrays the next
// build works from. Each array function runs its body through zvArrayEntry with a rules record
// saying what the model must have and when the call is allowed; the one-row and one-term functions
// only reshape their arguments and call the array form. Constraint and residual terms go into the
// model's merged entry lists, objective terms into the linear structure's own arrays, and
// deletions are merely recorded. Storage is grown first, entries are written past the current
// count, and the counts move only after the whole input has passed. A change is therefore a
// recorded deletion followed by an addition.
constexpr ZvRules addConRules{"ZV_add_con_linear_struct", ZV_NEED_VARS | ZV_NEED_CONS};
// Deleting needs a finished solve because the records refer to terms of the structure that solve
// was given.
constexpr ZvRules delConRules{"ZV_del_con_linear_struct", ZV_NEED_VARS | ZV_NEED_CONS,
                              ZV_AFTER_A_SOLVE};
constexpr ZvRules chgConRules{"ZV_chg_con_linear_struct", ZV_NEED_VARS | ZV_NEED_CONS,
                              ZV_AFTER_A_SOLVE};
constexpr ZvRules addObjRules{"ZV_add_obj_linear_struct", ZV_NEED_VARS};
constexpr ZvRules delObjRules{"ZV_del_obj_linear_struct", ZV_NEED_VARS, ZV_AFTER_A_SOLVE};
constexpr ZvRules chgObjRules{"ZV_chg_obj_linear_struct", ZV_NEED_VARS, ZV_AFTER_A_SOLVE};
// Residual terms have rules for adding only, and only until the first solve, so this group has no
// delete or change functions.
constexpr ZvRules addRsdRules{"ZV_add_rsd_linear_struct", ZV_NEED_VARS | ZV_NEED_RSDS,
                              ZV_BEFORE_FIRST_SOLVE};

/* A solved model whose structure changes must be rebuilt by the next solve. */
inline void markStructureChanged(ZLV_context *ctx)
{
    // Only -1 becomes 1. Any other state stays as it is, including the 0 that a solve failing
    // after the assembly leaves behind, so calling this once per entry has the same effect as
    // calling it once.
    if (ctx->modelState == -1) ctx->modelState = 1;
}

/* conHasTerms follows the constraint count; it is created here when the
 * constraints were added before the structure knew about them. */
void ensureConFlags(ZLV_context *ctx, ZV_linear_structure *s)
{
    // With no constraints the pointer stays null, and a later call creates the array once app_m is
    // positive.
    if (s->conHasTerms == nullptr && ctx->app_m > 0)
        allocIntArray(ctx, &s->conHasTerms, static_cast<uint64_t>(ctx->app_m));
}

/* Room for `add` more entries in the Jacobian entry list. After a build the
 * list holds valid entries only in its linear and quadratic head and in the
 * tail of terms added since; the callback part in between lives in the
 * callbacks' positions until the next build restores it. */
void growJacobianList(ZLV_context *ctx, ZV_model_record *model, int64_t add)
{
    // Works out which parts of each old array must survive the move. With 4 linear terms at the
    // last solve, 3 quadratic entries, 12 entries solved, 14 now and 2 to add, the new size is 16:
    // cons and vars keep 0 to 6, values keep 0 to 3, source keeps nothing at the front, and all
    // four keep the tail 12 to 13.
    const ZV_linear_structure *s = model->linStruct;
    const int64_t count = model->jacEntryCount;
    const int64_t grown = count + add;
    // Before the first build the whole list is valid, so head and tail both equal count and the
    // tail is empty.
    int64_t head = count, headValues = count, headSource = count, tail = count;
    if (s->jacobianBuilt) {
        head = s->conCountAtSolve + model->quadStruct->numJacEntries;
        // The head differs per array: row and variable indices are kept for linear and quadratic
        // entries, values for the linear ones only, and source has no head to keep at all.
        headValues = s->conCountAtSolve;
        headSource = 0;
        tail = model->jacEntryCountSolved;
    }
    ZvGrown<int32_t> cons, vars, source;
    ZvGrown<double> values;
    // All four arrays are built before the first commit, so the model's pointers start to change
    // only when each replacement exists and the arrays keep matching lengths.
    cons.build(ctx, model->jacEntryCons, grown, head, tail, count);
    vars.build(ctx, model->jacEntryVars, grown, head, tail, count);
    values.build(ctx, model->jacEntryValues, grown, headValues, tail, count);
    source.build(ctx, model->jacEntrySource, grown, headSource, tail, count);
    cons.commit(&model->jacEntryCons);
    vars.commit(&model->jacEntryVars);
    values.commit(&model->jacEntryValues);
    source.commit(&model->jacEntrySource);
}

/* Grows a pair (or triple) of plain arrays holding `count` valid entries. */
template <class A, class B>
void growPair(ZLV_context *ctx, A **a, B **b, int64_t count, int64_t grown)
{
    // The same order as for the Jacobian list: both replacements exist before either pointer is
    // switched, so the two arrays cannot end up with different capacities.
    ZvGrown<A> ga;
    ZvGrown<B> gb;
    ga.build(ctx, *a, grown, count);
    gb.build(ctx, *b, grown, count);
    ga.commit(a);
    gb.commit(b);
}


} // namespace

extern "C" {

/* ---- Constraint terms ------------------------------------------------------- */

int ZV_add_con_linear_struct(ZLV_context *ctx, int64_t nnz, const int *indexCons,
                             const int *indexVars, const double *coefs)
{
    const ZvRules &rules = addConRules;
    return zvArrayEntry(ctx, rules, ZV_THING_NONZEROS, nnz,
                        {{"indexCons", indexCons}, {"indexVars", indexVars}, {"coefs", coefs}},
                        [&]() -> int {
        /* NaN compares unequal to 0 and is counted, so that it is refused. */
        int64_t count = 0;
        // Nonzeros are counted before anything is allocated, because the list grows by exactly the
        // number of entries the second loop will write.
        for (int64_t k = 0; k < nnz; k++)
            if (coefs[k] != 0.0) count++;
        // When every coefficient is zero the call succeeds here, before the lists are grown and
        // before an index is looked at.
        if (count == 0) return 0;

        ZV_model_record *model = ctx->model;
        ZV_linear_structure *s = model->linStruct;
        ensureConFlags(ctx, s);
        growJacobianList(ctx, model, count);

        // The write position runs separately from k because zeros are skipped. With 10 entries in
        // the list and coefs {2, 0, 3}, k = 0 goes to slot 10, k = 2 goes to slot 11, and both
        // counts below rise by 2.
        int64_t at = model->jacEntryCount;
        for (int64_t k = 0; k < nnz; k++) {
            const int j = indexVars[k];
            const int i = indexCons[k];
            // The variable is checked first, so when both indices are bad the variable is the one
            // reported. The checks come before the zero test, so a zero coefficient with a bad
            // index is still refused here.
            int rc = zvCheckIndex(ctx, rules, ZV_THING_VARS, j);
            if (rc == 0) rc = zvCheckIndex(ctx, rules, ZV_THING_CONS, i);
            if (rc != 0) return rc;
            // Catches the NaN counted above as well as infinities, before the value can reach the
            // list.
            if (!zvIsFinite(coefs[k]))
                return zvReject(ctx, rules, -507,
                                "ERROR: Coefficient %lld corresponding to constraint %d and variable %d.\n"
                                "       is undefined.\n",
                                static_cast<long long>(k), i, j);
            if (coefs[k] == 0.0) continue;
            model->jacEntryCons[at] = i;
            model->jacEntryVars[at] = j;
            model->jacEntryValues[at] = coefs[k];
            // The list mixes entries of several origins; this mark is what identifies the entry as
            // a linear term.
            model->jacEntrySource[at] = ZV_SOURCE_LINEAR;
            at++;
            s->conHasTerms[i] = 1;
            // Only a type of -1 is replaced, so a type that was already set is never lowered to 1
            // by a linear term.
            if (ctx->app_conType != nullptr && ctx->app_conType[i] == -1) ctx->app_conType[i] = 1;
            markStructureChanged(ctx);
        }
        // Two counts move together: conTermCount covers linear terms alone, jacEntryCount the
        // whole merged list. An early return above skips both, so entries written before it stay
        // outside the counted range.
        s->conTermCount += count;
        model->jacEntryCount += count;
        return 0;
    });
}

int ZV_add_con_linear_struct_one(ZLV_context *ctx, int64_t nnz, int indexCon, const int *indexVars,
                                 const double *coefs)
{
    // Takes its needs and timing from the array form and differs in the name alone, so the two
    // forms cannot drift apart. It is static, so it is set up once, on the first call.
    static const ZvRules rules{"ZV_add_con_linear_struct_one", addConRules.needs, addConRules.when};
    // The array form reads one row index per nonzero, so rows has to supply indexCon nnz times.
    return zvOneRowForm(ctx, rules, nnz, indexCon, [&](const int *rows) {
        return ZV_add_con_linear_struct(ctx, nnz, rows, indexVars, coefs);
    });
}

int ZV_add_con_linear_term(ZLV_context *ctx, int indexCon, int indexVar, double coef)
{
    // The parameters serve as arrays of length one. A coef of 0 adds no entry, as in the array
    // form.
    return ZV_add_con_linear_struct(ctx, 1, &indexCon, &indexVar, &coef);
}

// Records (constraint, variable) pairs for the next build and leaves the entry list itself alone.
// Whether a pair matches an existing term is not looked at here, and a pair given twice is
// recorded twice.
int ZV_del_con_linear_struct(ZLV_context *ctx, int64_t nnz, const int *indexCons,
                             const int *indexVars)
{
    const ZvRules &rules = delConRules;
    return zvArrayEntry(ctx, rules, ZV_THING_NONZEROS, nnz,
                        {{"indexCons", indexCons}, {"indexVars", indexVars}}, [&]() -> int {
        ZV_linear_structure *s = ctx->model->linStruct;
        // Makes room behind the records of earlier calls. With 3 recorded and nnz = 2, the new
        // pairs go to slots 3 and 4 and the count becomes 5.
        growPair(ctx, &s->conDelCons, &s->conDelVars, s->conDelCount, s->conDelCount + nnz);
        for (int64_t k = 0; k < nnz; k++) {
            int rc = zvCheckIndex(ctx, rules, ZV_THING_VARS, indexVars[k]);
            if (rc == 0) rc = zvCheckIndex(ctx, rules, ZV_THING_CONS, indexCons[k]);
            if (rc != 0) return rc;
            s->conDelCons[s->conDelCount + k] = indexCons[k];
            s->conDelVars[s->conDelCount + k] = indexVars[k];
        }
        // Raised only after the loop, so a bad index partway through leaves the number of recorded
        // deletions as it was.
        s->conDelCount += nnz;
        markStructureChanged(ctx);
        return 0;
    });
}

int ZV_del_con_linear_struct_one(ZLV_context *ctx, int64_t nnz, int indexCon, const int *indexVars)
{
    static const ZvRules rules{"ZV_del_con_linear_struct_one", delConRules.needs, delConRules.when};
    return zvOneRowForm(ctx, rules, nnz, indexCon, [&](const int *rows) {
        return ZV_del_con_linear_struct(ctx, nnz, rows, indexVars);
    });
}

int ZV_del_con_linear_term(ZLV_context *ctx, int indexCon, int indexVar)
{
    return ZV_del_con_linear_struct(ctx, 1, &indexCon, &indexVar);
}

// Replaces terms by recording their deletion and adding the new values as fresh entries. As the
// addition skips zeros, a new value of 0 simply removes the term: coefs {0, 5} records two
// deletions and adds one entry.
int ZV_chg_con_linear_struct(ZLV_context *ctx, int64_t nnz, const int *indexCons,
                             const int *indexVars, const double *coefs)
{
    // Checks the call under this function's own name before the deletion runs. Any result other
    // than ZV_PROCEED ends the call and is returned unchanged.
    int rc = zvArrayPrelude(ctx, chgConRules, ZV_THING_NONZEROS, nnz,
                            {{"indexCons", indexCons}, {"indexVars", indexVars}, {"coefs", coefs}});
    if (rc != ZV_PROCEED) return rc;
    // Index errors found from here on are raised under the rules of the delete or add function,
    // since each applies its own.
    rc = ZV_del_con_linear_struct(ctx, nnz, indexCons, indexVars);
    if (rc != 0) return rc;
    return ZV_add_con_linear_struct(ctx, nnz, indexCons, indexVars, coefs);
}

int ZV_chg_con_linear_struct_one(ZLV_context *ctx, int64_t nnz, int indexCon, const int *indexVars,
                                 const double *coefs)
{
    static const ZvRules rules{"ZV_chg_con_linear_struct_one", chgConRules.needs, chgConRules.when};
    return zvOneRowForm(ctx, rules, nnz, indexCon, [&](const int *rows) {
        return ZV_chg_con_linear_struct(ctx, nnz, rows, indexVars, coefs);
    });
}

int ZV_chg_con_linear_term(ZLV_context *ctx, int indexCon, int indexVar, double coef)
{
    return ZV_chg_con_linear_struct(ctx, 1, &indexCon, &indexVar, &coef);
}

/* ---- Objective terms -------------------------------------------------------- */

int ZV_add_obj_linear_struct(ZLV_context *ctx, int nnz, const int *indexVars, const double *coefs)
{
    const ZvRules &rules = addObjRules;
    return zvArrayEntry(ctx, rules, ZV_THING_NONZEROS, nnz,
                        {{"indexVars", indexVars}, {"coefs", coefs}}, [&]() -> int {
        ZV_linear_structure *s = ctx->model->linStruct;
        const int64_t base = s->objTermCount;
        {
            // The inner coefs hides the caller's array of the same name. The enclosing block ends
            // its scope, so the loop below reads the caller's values again.
            ZvGrown<int32_t> marks, vars;
            ZvGrown<double> coefs;
            marks.build(ctx, s->objTermMarks, base + nnz, base);
            vars.build(ctx, s->objVars, base + nnz, base);
            coefs.build(ctx, s->objCoefs, base + nnz, base);
            marks.commit(&s->objTermMarks);
            vars.commit(&s->objVars);
            coefs.commit(&s->objCoefs);
        }
        for (int k = 0; k < nnz; k++) {
            int rc = zvCheckIndex(ctx, rules, ZV_THING_VARS, indexVars[k]);
            if (rc != 0) return rc;
            if (!zvIsFinite(coefs[k]))
                return zvReject(ctx, rules, -529,
                                "ERROR: Objective coefficient %d corresponding to variable %d.\n"
                                "       is undefined.\n",
                                k, indexVars[k]);
            s->objTermMarks[base + k] = 0;
            s->objVars[base + k] = indexVars[k];
            s->objCoefs[base + k] = coefs[k];
        }
        s->objTermCount += nnz;
        // Only an objective type of -1 is replaced; a type set earlier, for instance by other
        // kinds of terms, is kept.
        if (ctx->objType == -1) ctx->objType = 1;
        markStructureChanged(ctx);
        return 0;
    });
}

int ZV_add_obj_linear_term(ZLV_context *ctx, int indexVar, double coef)
{
    return ZV_add_obj_linear_struct(ctx, 1, &indexVar, &coef);
}

// Appends variables to the objective's deletion records; the term arrays are not touched before
// the next build.
int ZV_del_obj_linear_struct(ZLV_context *ctx, int nnz, const int *indexVars)
{
    const ZvRules &rules = delObjRules;
    return zvArrayEntry(ctx, rules, ZV_THING_NONZEROS, nnz, {{"indexVars", indexVars}}, [&]() -> int {
        ZV_linear_structure *s = ctx->model->linStruct;
        const int64_t base = s->objDelCount;
        growPair(ctx, &s->objDelMarks, &s->objDelVars, base, base + nnz);
        for (int k = 0; k < nnz; k++) {
            int rc = zvCheckIndex(ctx, rules, ZV_THING_VARS, indexVars[k]);
            if (rc != 0) return rc;
            s->objDelMarks[base + k] = 0;
            s->objDelVars[base + k] = indexVars[k];
        }
        s->objDelCount += nnz;
        markStructureChanged(ctx);
        return 0;
    });
}

int ZV_del_obj_linear_term(ZLV_context *ctx, int indexVar)
{
    return ZV_del_obj_linear_struct(ctx, 1, &indexVar);
}

// Deletion record first, then addition. Since the objective keeps zeros, changing a coefficient to
// 0 leaves a stored term with value 0, where the constraint form would leave none.
int ZV_chg_obj_linear_struct(ZLV_context *ctx, int nnz, const int *indexVars, const double *coefs)
{
    int rc = zvArrayPrelude(ctx, chgObjRules, ZV_THING_NONZEROS, nnz,
                            {{"indexVars", indexVars}, {"coefs", coefs}});
    if (rc != ZV_PROCEED) return rc;
    rc = ZV_del_obj_linear_struct(ctx, nnz, indexVars);
    if (rc != 0) return rc;
    return ZV_add_obj_linear_struct(ctx, nnz, indexVars, coefs);
}

int ZV_chg_obj_linear_term(ZLV_context *ctx, int indexVar, double coef)
{
    return ZV_chg_obj_linear_struct(ctx, 1, &indexVar, &coef);
}

/* ---- Residual terms --------------------------------------------------------- */

int ZV_add_rsd_linear_struct(ZLV_context *ctx, int64_t nnz, const int *indexRsds,
                             const int *indexVars, const double *coefs)
{
    const ZvRules &rules = addRsdRules;
    return zvArrayEntry(ctx, rules, ZV_THING_NONZEROS, nnz,
                        {{"indexRsds", indexRsds}, {"indexVars", indexVars}, {"coefs", coefs}},
                        [&]() -> int {
        ZV_model_record *model = ctx->model;
        // Entry k goes to slot base + k with no gaps, because zeros are stored too: base 5 and nnz
        // 3 fill slots 5 to 7.
        const int64_t base = model->rsdJacEntryCount;
        {
            /* Residual terms come only before the first solve: every entry is valid. */
            ZvGrown<int32_t> rsds, vars, source;
            ZvGrown<double> values;
            rsds.build(ctx, model->rsdJacEntryRsds, base + nnz, base);
            vars.build(ctx, model->rsdJacEntryVars, base + nnz, base);
            values.build(ctx, model->rsdJacEntryValues, base + nnz, base);
            source.build(ctx, model->rsdJacEntrySource, base + nnz, base);
            rsds.commit(&model->rsdJacEntryRsds);
            vars.commit(&model->rsdJacEntryVars);
            values.commit(&model->rsdJacEntryValues);
            source.commit(&model->rsdJacEntrySource);
        }
        for (int64_t k = 0; k < nnz; k++) {
            const int j = indexVars[k];
            const int r = indexRsds[k];
            int rc = zvCheckIndex(ctx, rules, ZV_THING_VARS, j);
            if (rc == 0) rc = zvCheckIndex(ctx, rules, ZV_THING_RSDS, r);
            if (rc != 0) return rc;
            if (!zvIsFinite(coefs[k]))
                return zvReject(ctx, rules, -531,
                                "ERROR: Coefficient %lld corresponding to residual %d and variable %d.\n"
                                "       is undefined.\n",
                                static_cast<long long>(k), r, j);
            model->rsdJacEntryRsds[base + k] = r;
            model->rsdJacEntryVars[base + k] = j;
            model->rsdJacEntryValues[base + k] = coefs[k];
            model->rsdJacEntrySource[base + k] = ZV_SOURCE_LINEAR;
            // As with constraint types, only -1 turns into 1, and nothing happens while the flags
            // array does not exist.
            if (ctx->rsdEvalFlags != nullptr && ctx->rsdEvalFlags[r] == -1) ctx->rsdEvalFlags[r] = 1;
        }
        model->rsdJacEntryCount += nnz;
        // The linear count grows along with the merged list's count; the modelState mark is not
        // needed, as no solve has taken place yet.
        model->linStruct->rsdTermCount += nnz;
        return 0;
    });
}

int ZV_add_rsd_linear_struct_one(ZLV_context *ctx, int64_t nnz, int indexRsd, const int *indexVars,
                                 const double *coefs)
{
    static const ZvRules rules{"ZV_add_rsd_linear_struct_one", addRsdRules.needs, addRsdRules.when};
    return zvOneRowForm(ctx, rules, nnz, indexRsd, [&](const int *rows) {
        return ZV_add_rsd_linear_struct(ctx, nnz, rows, indexVars, coefs);
    });
}

int ZV_add_rsd_linear_term(ZLV_context *ctx, int indexRsd, int indexVar, double coef)
{
    return ZV_add_rsd_linear_struct(ctx, 1, &indexRsd, &indexVar, &coef);
}

} // extern "C"
