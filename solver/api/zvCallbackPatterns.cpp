/* zvCallbackPatterns.cpp -- the derivative patterns of a callback record.
 *
 * Each declared entry goes straight into the model's merged entry list
 * (Jacobian, residual Jacobian or Hessian) with source ZV_SOURCE_CALLBACK and
 * value 0, and the record remembers the list index of each of its entries.
 * A pattern may be declared once per record; the record's count and the
 * list's count grow only when every entry was accepted, so a refused call
 * leaves no half pattern behind (the instance is dead after it anyway). */
#include "api/zvCallbacks.h"

#include "api/zvAssembly.h"
#include "api/zvStagedArray.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

// These codes are returned to the caller and also handed to zvReject(). kBadCon and kBadRsd keep a
// bad constraint index apart from a bad residual index, although both kinds are checked by the
// same loop in appendRowPattern().
constexpr int kBadCall = -515;
constexpr int kNullArg = -517;
constexpr int kBadCount = -526;
constexpr int kBadVar = -528;
constexpr int kBadCon = -510;
constexpr int kBadRsd = -532;

/* nnz values that stand for a dense pattern. */
constexpr int64_t kDenseByRows = -2;
// For the Jacobian and Hessian counts, a negative value other than these two, -1 included, is
// refused with kBadCount. The objective gradient has its own dense mark, -1, because row or column
// order makes no difference there.
constexpr int64_t kDenseByColumns = -3;

// The hints carry their own indentation and line end, since zvRejectNullCallback() prints them
// through a bare %s straight after its error line.
const char kAddEvalHint[] = "       First call ZV_add_eval_callback() to define a callback structure.\n";
const char kAddLsqHint[] = "       First call ZV_add_lsq_eval_callback() to define a callback structure.\n";

// The declare functions call this only after their zero-count, bad-count and NULL checks. A
// repeated call with an empty pattern is therefore not refused, and a repeated call with a
// negative count reports the count, not the repetition.
int rejectTwice(ZLV_context *ctx, const ZvRules &rules)
{
    zvReject(ctx, rules, kBadCall, "ERROR: %s() has already been called for this callback structure,\n", rules.fname);
    printMessage(ctx, "       and should only be called once.\n");
    return kBadCall;
}

/* Second line of a range refusal: the valid range. */
int rangeLine(ZLV_context *ctx, int code, int64_t limit)
{
    // int64_t is long on some platforms and long long on others, so the cast is what makes the
    // argument match %lld.
    printMessage(ctx, "       The index should be less than %lld and non-negative.\n", static_cast<long long>(limit));
    return code;
}

/* A (row, variable) pattern of a record's constraints or residuals, as the
 * user gave it or generated for the dense forms: -2 row by row (each listed
 * row in list order, variables 0 .. n-1), -3 column by column. */
class RowEntries {
public:
    // Only the pointers are kept, so the record's row list and the user's arrays must outlive the
    // object. In a dense mode rowsIn and varsIn may be NULL, because at() does not read them then.
    RowEntries(int64_t mode, const int32_t *rows, int32_t nRows, int32_t n, const int *rowsIn, const int *varsIn)
        : mode_(mode), rows_(rows), nRows_(nRows), n_(n), rowsIn_(rowsIn), varsIn_(varsIn)
    {
    }
    // The result depends on k alone, so entries could be asked for in any order, unlike
    // HessEntries::next(). In a dense mode k must stay below nRows * n, or the row list is read
    // past its end.
    void at(int64_t k, int &row, int &var) const
    {
        // With rows {4, 7} and n = 3, k = 4 gives 4 / 3 = 1 and 4 % 3 = 1, which is row 7,
        // variable 1. The quotient is a position in the record's list, not a model row, hence the
        // lookup.
        if (mode_ == kDenseByRows) {
            row = rows_[k / n_];
            var = static_cast<int>(k % n_);
        } else if (mode_ == kDenseByColumns) {
            // With the same rows {4, 7}, k = 4 gives variable 4 / 2 = 2 and list position 4 % 2 =
            // 0, which is row 4. The order is (4,0) (7,0) (4,1) (7,1) (4,2) (7,2).
            var = static_cast<int>(k / nRows_);
            row = rows_[k % nRows_];
        } else {
            row = rowsIn_[k];
            var = varsIn_[k];
        }
    }

private:
    int64_t mode_;
    const int32_t *rows_;
    int64_t nRows_;
    int64_t n_;
    const int *rowsIn_;
    const int *varsIn_;
};

/* Where a row pattern goes: the Jacobian of constraints or the residual
 * Jacobian, with the words of their messages. */
struct RowTarget {
    const char *rowWord;    /* "Constraint" or "Residual" */
    int rowCode;            /* code of a bad row index */
    int64_t rowLimit;       /* m or numRsds */
    const char *listName;   /* the list parameter of the creating function */
    const char *creator;    /* the function that took the list */
    // These are addresses of the model's own array pointers. Growing a list replaces its arrays,
    // so the pointers must be updated in the model, and later writes must read them again through
    // this struct.
    int32_t **listRows;
    int32_t **listVars;
    double **listValues;
    int32_t **listSource;
    int64_t *listCount;
};

/* Grows the target list by nnz entries and fills it from the pattern; the
 * list index of each entry goes to listIndex (allocated here). */
int appendRowPattern(ZLV_context *ctx, const ZvRules &rules, const RowTarget &t, const int32_t *recordRows,
                     int32_t nRows, int64_t nnz, const RowEntries &entries, int64_t **listIndex,
                     int64_t *recordCount)
{
    const int32_t n = ctx->app_n;
    // c0 is the first free slot, and entry k goes to c0 + k. With 10 entries in the list and nnz =
    // 6, the new ones take slots 10 to 15 and the count becomes 16.
    const int64_t c0 = *t.listCount;
    const int64_t grown = c0 + nnz;
    {
        ZvStaged<int32_t> rows, vars, source;
        ZvStaged<double> values;
        // All four arrays are built before the first is committed. If one build fails with an
        // exception, the model still holds its four old arrays, all of the same length.
        rows.build(ctx, *t.listRows, c0, grown);
        vars.build(ctx, *t.listVars, c0, grown);
        values.build(ctx, *t.listValues, c0, grown);
        source.build(ctx, *t.listSource, c0, grown);
        rows.commit(t.listRows);
        vars.commit(t.listVars);
        values.commit(t.listValues);
        source.commit(t.listSource);
    }
    // The callers test the record's pattern-set flag before coming here, so the index array of an
    // already accepted pattern is not overwritten.
    allocInt64Array(ctx, listIndex, static_cast<uint64_t>(nnz));

    /* Which rows the record claims. */
    ZvStaged<int32_t> listed;
    // One mark per model row turns the membership test in the loop into a single lookup. The marks
    // rely on build() delivering zeroed elements, and the length is kept at 1 or more even if the
    // model has no rows.
    listed.build(ctx, nullptr, 0, t.rowLimit > 0 ? t.rowLimit : 1);
    // The record's indices serve as subscripts without a test here, because addCallback() checked
    // their range before it set the record's count.
    for (int32_t r = 0; r < nRows; ++r) listed.data()[recordRows[r]] = 1;

    for (int64_t k = 0; k < nnz; ++k) {
        int row = 0;
        int var = 0;
        entries.at(k, row, var);
        const long long shown = static_cast<long long>(k);
        // The variable is tested before the row, so an entry with both out of range is reported
        // with kBadVar.
        if (var < 0 || var >= n) {
            zvReject(ctx, rules, kBadVar, "ERROR: Variable index %d for sparse Jacobian element %lld outside of range.\n",
                     var, shown);
            return rangeLine(ctx, kBadVar, n);
        }
        // This must come before the lookup in listed, which has just rowLimit marks.
        if (row < 0 || row >= t.rowLimit) {
            zvReject(ctx, rules, t.rowCode, "ERROR: %s index %d for sparse Jacobian element %lld outside of range.\n",
                     t.rowWord, row, shown);
            return rangeLine(ctx, t.rowCode, t.rowLimit);
        }
        // A row that exists in the model must also be one the record claimed. For a record created
        // with constraints {4, 7}, an entry for row 5 is refused here. Dense patterns pass, since
        // their rows are taken from the record's own list.
        if (!listed.data()[row]) {
            zvReject(ctx, rules, t.rowCode, "ERROR: %s index %d for sparse Jacobian element %lld was not set\n",
                     t.rowWord, row, shown);
            printMessage(ctx, "       as part of the callback through parameter %s passed to %s().\n", t.listName,
                         t.creator);
            return t.rowCode;
        }
        // Both counts are raised only after the loop. When a later entry is refused, the ones
        // already written lie past the counted end of the list, where the next append would
        // overwrite them.
        const int64_t at = c0 + k;
        (*t.listRows)[at] = row;
        (*t.listVars)[at] = var;
        (*t.listValues)[at] = 0.0;
        (*t.listSource)[at] = ZV_SOURCE_CALLBACK;
        (*listIndex)[k] = at;
    }
    *recordCount = nnz;
    *t.listCount = grown;
    return 0;
}

/* Objective part of ZV_set_cb_grad (only for a record that evaluates the
 * objective). */
int declareObjGradPattern(ZLV_context *ctx, const ZvRules &rules, ZV_callback_record *cb, int nV,
                          const int *objGradIndexVars)
{
    const int32_t n = ctx->app_n;
    const bool dense = nV == -1;
    // nV = -1 asks for all variables: with n = 5 the count becomes 5. Any other negative nV stays
    // negative and is refused below.
    const int64_t count = dense ? n : nV;
    // An empty pattern leaves the record's list and nV as they are, and it returns before the test
    // for a repeated declaration.
    if (count == 0) return 0;
    if (count < 0)
        return zvReject(ctx, rules, kBadCount,
                        "ERROR: The number of elements nV passed to ZV_set_cb_grad() must be non-negative.\n");
    if (count > n)
        return zvReject(ctx, rules, kBadCount,
                        "ERROR: The number of elements nV passed to ZV_set_cb_grad() cannot be greater than %d.\n", n);
    if (!dense && objGradIndexVars == nullptr)
        return zvReject(ctx, rules, kNullArg, "ERROR: Parameter objGradIndexVars passed to ZV_set_cb_grad() is NULL.\n");
    // One flag covers the gradient and the Jacobian. ZV_set_cb_grad() sets it after both parts
    // have run, so this test sees earlier calls and not the other half of the current one.
    if (cb->gradPatternSet) return rejectTwice(ctx, rules);

    ZvStaged<int32_t> seen;
    seen.build(ctx, nullptr, 0, n);
    allocIntArray(ctx, &cb->objGradIndexVars, static_cast<uint64_t>(count));
    for (int64_t k = 0; k < count; ++k) {
        const int j = dense ? static_cast<int>(k) : objGradIndexVars[k];
        // The range test has to precede the subscript into seen.
        if (j < 0 || j >= n) {
            zvReject(ctx, rules, kBadVar, "ERROR: Variable index %d outside of range.\n", j);
            return rangeLine(ctx, kBadVar, n);
        }
        // The old count is tested and then raised: the first use of a variable reads 0 and passes,
        // the second reads 1. The list {2, 0, 2} is refused at k = 2.
        if (seen.data()[j]++ > 0) {
            zvReject(ctx, rules, kBadVar, "ERROR: Variable index %d is specified more than once\n", j);
            printMessage(ctx, "       in the array objGradIndexVars passed to ZV_set_cb_grad().\n");
            return kBadVar;
        }
        // The user's order is kept, so position k of the gradient pattern belongs to this
        // variable. Gradient entries stay in the record and take no slot in a model-wide list.
        cb->objGradIndexVars[k] = j;
    }
    // Set after the loop, so that a refused list does not change the reported size.
    cb->nV = count;
    return 0;
}

/* Jacobian part of ZV_set_cb_grad (only for a record with constraints). */
int declareJacPattern(ZLV_context *ctx, const ZvRules &rules, ZV_callback_record *cb, int64_t nnzJ,
                      const int *jacIndexCons, const int *jacIndexVars)
{
    const bool dense = nnzJ == kDenseByRows || nnzJ == kDenseByColumns;
    // The cast makes the product 64-bit. With 50000 constraints and 50000 variables it is
    // 2500000000, which a 32-bit int cannot hold.
    const int64_t count = dense ? static_cast<int64_t>(cb->nC) * ctx->app_n : nnzJ;
    if (count == 0) return 0;
    if (count < 0)
        return zvReject(ctx, rules, kBadCount,
                        "ERROR: The number of nonzero elements nnzJ passed to ZV_set_cb_grad() must be non-negative.\n");
    if (!dense && jacIndexCons == nullptr)
        return zvReject(ctx, rules, kNullArg,
                        "ERROR: Parameter jacIndexCons passed to ZV_set_cb_grad() is NULL, but nnzJ is positive\n");
    if (!dense && jacIndexVars == nullptr)
        return zvReject(ctx, rules, kNullArg,
                        "ERROR: Parameter jacIndexVars passed to ZV_set_cb_grad() is NULL, but nnzJ is positive\n");
    if (cb->gradPatternSet) return rejectTwice(ctx, rules);

    ZV_model_record *model = ctx->model;
    const RowTarget target{"Constraint", kBadCon, ctx->app_m, "indexCons", "ZV_add_eval_callback",
                           &model->jacEntryCons, &model->jacEntryVars, &model->jacEntryValues,
                           &model->jacEntrySource, &model->jacEntryCount};
    // Mode 0 matches neither dense form, so at() reads the user's two arrays, which were checked
    // for NULL above.
    const RowEntries entries(dense ? nnzJ : 0, cb->indexCons, cb->nC, ctx->app_n, jacIndexCons, jacIndexVars);
    return appendRowPattern(ctx, rules, target, cb->indexCons, cb->nC, count, entries, &cb->jacListIndex, &cb->nnzJ);
}

/* The upper triangle for the dense Hessian forms: -2 row by row, -3 column
 * by column; otherwise the user's pairs. */
class HessEntries {
public:
    // The walk position is kept in i_ and j_ between calls, so one object serves one pass; another
    // pass needs a new object.
    HessEntries(int64_t mode, int32_t n, const int *vars1, const int *vars2)
        : mode_(mode), n_(n), vars1_(vars1), vars2_(vars2)
    {
    }
    /* Entries are taken in order k = 0, 1, ...; the dense forms walk the
     * triangle without dividing. */
    void next(int64_t k, int &a, int &b)
    {
        // For n = 3 this yields (0,0) (0,1) (0,2) (1,1) (1,2) (2,2). After (0,2) j_ reaches 3, so
        // i_ becomes 1 and j_ restarts on the diagonal.
        if (mode_ == kDenseByRows) {
            a = i_;
            b = j_;
            if (++j_ >= n_) j_ = ++i_;
        } else if (mode_ == kDenseByColumns) {
            // For n = 3 this yields (0,0) (0,1) (1,1) (0,2) (1,2) (2,2). A column ends when i_
            // passes the diagonal. Nothing stops j_ at n; the caller ends the walk by its entry
            // count.
            a = i_;
            b = j_;
            if (++i_ > j_) {
                i_ = 0;
                ++j_;
            }
        } else {
            a = vars1_[k];
            b = vars2_[k];
        }
    }

private:
    int64_t mode_;
    int32_t n_;
    const int *vars1_;
    const int *vars2_;
    int i_ = 0;
    int j_ = 0;
};

// Works like appendRowPattern() but with its own loop: both indices are variables, there are no
// claimed rows to test against, and a fifth array, hessEntryWork, has to grow along with the
// others.
int declareHessPattern(ZLV_context *ctx, const ZvRules &rules, ZV_callback_record *cb, int64_t nnzH,
                       const int *hessIndexVars1, const int *hessIndexVars2)
{
    const int64_t n = ctx->app_n;
    const bool dense = nnzH == kDenseByRows || nnzH == kDenseByColumns;
    // This is the size of the upper triangle with its diagonal: n = 4 gives 4 + 4 * 3 / 2 = 10. n
    // is 64-bit here, so the product does not overflow for large models.
    const int64_t count = dense ? n + n * (n - 1) / 2 : nnzH;
    if (count == 0) return 0;
    if (count < 0)
        return zvReject(ctx, rules, kBadCount,
                        "ERROR: The number of nonzero elements nnzH passed to ZV_set_cb_hess() must be non-negative.\n");
    if (!dense && hessIndexVars1 == nullptr)
        return zvReject(ctx, rules, kNullArg,
                        "ERROR: Parameter hessIndexVars1 passed to ZV_set_cb_hess() is NULL, but nnzH is positive.\n");
    if (!dense && hessIndexVars2 == nullptr)
        return zvReject(ctx, rules, kNullArg,
                        "ERROR: Parameter hessIndexVars2 passed to ZV_set_cb_hess() is NULL, but nnzH is positive.\n");
    if (cb->hessPatternSet) return rejectTwice(ctx, rules);

    ZV_model_record *model = ctx->model;
    const int64_t c0 = model->hessEntryCount;
    const int64_t grown = c0 + count;
    {
        ZvStaged<int32_t> vars1, vars2, source, work;
        ZvStaged<double> values;
        // The commits wait until all five builds are done, so that a failed build cannot leave the
        // parallel arrays with different lengths.
        vars1.build(ctx, model->hessEntryVars1, c0, grown);
        vars2.build(ctx, model->hessEntryVars2, c0, grown);
        values.build(ctx, model->hessEntryValues, c0, grown);
        source.build(ctx, model->hessEntrySource, c0, grown);
        work.build(ctx, model->hessEntryWork, c0, grown);
        vars1.commit(&model->hessEntryVars1);
        vars2.commit(&model->hessEntryVars2);
        values.commit(&model->hessEntryValues);
        source.commit(&model->hessEntrySource);
        work.commit(&model->hessEntryWork);
    }
    allocInt64Array(ctx, &cb->hessPos, static_cast<uint64_t>(count));

    HessEntries entries(dense ? nnzH : 0, static_cast<int32_t>(n), hessIndexVars1, hessIndexVars2);
    for (int64_t k = 0; k < count; ++k) {
        int a = 0;
        int b = 0;
        entries.next(k, a, b);
        // Each index has its own test so that the message can name the user's array and position.
        // The dense forms cannot fail here, as their walk stays within 0 to n - 1.
        if (a < 0 || a >= n) {
            zvReject(ctx, rules, kBadVar, "ERROR: Variable index %d in hessIndexVars1[%lld] outside of range.\n", a,
                     static_cast<long long>(k));
            return rangeLine(ctx, kBadVar, n);
        }
        if (b < 0 || b >= n) {
            zvReject(ctx, rules, kBadVar, "ERROR: Variable index %d in hessIndexVars2[%lld] outside of range.\n", b,
                     static_cast<long long>(k));
            return rangeLine(ctx, kBadVar, n);
        }
        const int64_t at = c0 + k;
        // The smaller index goes first, so a user's pair (5, 2) is stored as (2, 5) and every
        // callback entry lies in the upper triangle. A diagonal pair is unchanged.
        model->hessEntryVars1[at] = a < b ? a : b;
        model->hessEntryVars2[at] = a < b ? b : a;
        model->hessEntryValues[at] = 0.0;
        model->hessEntrySource[at] = ZV_SOURCE_CALLBACK;
        /* Callback entries belong to no constraint; the assembly sets the
         * final owner mark, this keeps the list's arrays parallel. */
        model->hessEntryWork[at] = ctx->app_m;
        // Position k follows the order in which the pairs were declared, even where the two
        // indices of a pair were swapped.
        cb->hessPos[k] = at;
    }
    cb->nnzH = count;
    // Until this store the new entries are outside the list, which is why the early returns above
    // need no cleanup of the model's arrays.
    model->hessEntryCount = grown;
    return 0;
}

// The residual twin of declareJacPattern(): the same helper fills the residual lists, with numRsds
// as the row limit. It has its own flag, so declaring a gradient pattern does not block a residual
// one.
int declareRsdJacPattern(ZLV_context *ctx, const ZvRules &rules, ZV_callback_record *cb, int64_t nnzJ,
                         const int *jacIndexRsds, const int *jacIndexVars)
{
    const bool dense = nnzJ == kDenseByRows || nnzJ == kDenseByColumns;
    const int64_t count = dense ? static_cast<int64_t>(cb->nR) * ctx->app_n : nnzJ;
    if (count == 0) return 0;
    if (count < 0)
        return zvReject(ctx, rules, kBadCount,
                        "ERROR: The number of nonzero Jacobian elements passed to ZV_set_cb_rsd_jac() must be non-negative.\n");
    if (!dense && jacIndexRsds == nullptr)
        return zvReject(ctx, rules, kNullArg,
                        "ERROR: Parameter jacIndexRsds passed to ZV_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n");
    if (!dense && jacIndexVars == nullptr)
        return zvReject(ctx, rules, kNullArg,
                        "ERROR: Parameter jacIndexVars passed to ZV_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n");
    if (cb->rsdJacPatternSet) return rejectTwice(ctx, rules);

    ZV_model_record *model = ctx->model;
    const RowTarget target{"Residual", kBadRsd, ctx->numRsds, "indexRsds", "ZV_add_lsq_eval_callback",
                           &model->rsdJacEntryRsds, &model->rsdJacEntryVars, &model->rsdJacEntryValues,
                           &model->rsdJacEntrySource, &model->rsdJacEntryCount};
    const RowEntries entries(dense ? nnzJ : 0, cb->indexRsds, cb->nR, ctx->app_n, jacIndexRsds, jacIndexVars);
    return appendRowPattern(ctx, rules, target, cb->indexRsds, cb->nR, count, entries, &cb->rsdJacPos,
                            &cb->nnzRsdJ);
}

} // namespace

// Declares the gradient part, then the Jacobian part, each only if the record claims the objective
// or some constraints. A positive count for an unclaimed part is ignored with a warning and does
// not make the call fail.
int ZV_set_cb_grad(ZLV_context *ctx, ZV_callback_record *cb, int nV, const int *objGradIndexVars, int64_t nnzJ,
                   const int *jacIndexCons, const int *jacIndexVars, ZV_eval_callback *gradCallback)
{
    static const ZvRules rules{"ZV_set_cb_grad", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (cb == nullptr) return zvRejectNullCallback(ctx, rules, kAddEvalHint);
    return zvLocked(ctx, [&]() -> int {
        int refused = 0;
        if (cb->evalObj == 1) {
            // The dense mark -1 is not positive, so it passes without a warning when the record
            // does not evaluate the objective.
            refused = declareObjGradPattern(ctx, rules, cb, nV, objGradIndexVars);
        } else if (nV > 0) {
            printMessage(ctx, "WARNING: The objective function is not part of the callback in %s() (evalObj is FALSE),\n",
                         rules.fname);
            printMessage(ctx, "         however nV is positive.  The objective gradient sparsity pattern will be ignored.\n");
        }
        // A refused gradient pattern ends the work, so its code is not replaced by the result of
        // the Jacobian part.
        if (refused == 0) {
            if (cb->nC > 0) {
                refused = declareJacPattern(ctx, rules, cb, nnzJ, jacIndexCons, jacIndexVars);
            } else if (nnzJ > 0) {
                printMessage(ctx, "WARNING: The constraints are not part of the callback in %s() (nC <= 0),\n",
                             rules.fname);
                printMessage(ctx, "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n");
            }
        }
        // Set after a refusal and after an empty declaration too. Once a call with nV = 0 and nnzJ
        // = 0 has succeeded, a later call that brings a pattern is refused as a repetition.
        cb->gradPatternSet = 1;
        if (refused != 0) return refused;
        // Stored only after both parts were accepted, and without a NULL test. A further call with
        // empty patterns gets this far and exchanges the routine.
        cb->gradCallback = gradCallback;
        return 0;
    });
}

// There is no condition on what the record claims: a record without objective or constraints may
// also declare a Hessian pattern.
int ZV_set_cb_hess(ZLV_context *ctx, ZV_callback_record *cb, int64_t nnzH, const int *hessIndexVars1,
                   const int *hessIndexVars2, ZV_eval_callback *hessCallback)
{
    static const ZvRules rules{"ZV_set_cb_hess", ZV_NEED_VARS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (cb == nullptr) return zvRejectNullCallback(ctx, rules, kAddEvalHint);
    return zvLocked(ctx, [&]() -> int {
        const int refused = declareHessPattern(ctx, rules, cb, nnzH, hessIndexVars1, hessIndexVars2);
        // The flag goes up whatever the outcome, as in ZV_set_cb_grad(), but it is separate, so
        // gradient and Hessian may be declared in either order.
        cb->hessPatternSet = 1;
        if (refused != 0) return refused;
        cb->hessCallback = hessCallback;
        return 0;
    });
}

int ZV_set_cb_rsd_jac(ZLV_context *ctx, ZV_callback_record *cb, int64_t nnzJ, const int *jacIndexRsds,
                      const int *jacIndexVars, ZV_eval_callback *rsdJacCallback)
{
    // ZV_NEED_RSDS is asked for besides the variables, because the pattern is checked against the
    // model's residuals.
    static const ZvRules rules{"ZV_set_cb_rsd_jac", ZV_NEED_VARS | ZV_NEED_RSDS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (cb == nullptr) return zvRejectNullCallback(ctx, rules, kAddLsqHint);
    return zvLocked(ctx, [&]() -> int {
        int refused = 0;
        if (cb->nR > 0) {
            refused = declareRsdJacPattern(ctx, rules, cb, nnzJ, jacIndexRsds, jacIndexVars);
        } else if (nnzJ > 0) {
            printMessage(ctx, "WARNING: The residuals are not part of the callback in %s() (nR <= 0),\n", rules.fname);
            printMessage(ctx, "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n");
        }
        cb->rsdJacPatternSet = 1;
        if (refused != 0) return refused;
        cb->rsdJacCallback = rsdJacCallback;
        return 0;
    });
}
