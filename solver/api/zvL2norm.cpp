/* zvL2norm.cpp -- L2-norm constraint terms: input checks, records, values. */
#include "api/zvL2norm.h"

#include <cmath>
#include <cstring>
#include <new>

#include "api/zvEntry.h"
#include "api/zvStagedArray.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvBlas.h"

namespace {

// Some codes serve two cases: this one reports undefined numbers and also a constraint whose type
// cannot take the term.
constexpr int kBadValue = -507;
// Used for a constraint index out of range and for a row index of the matrix out of range.
constexpr int kBadCon = -510;
constexpr int kBadCount = -526;
constexpr int kBadVar = -528;

// Releases the arrays but keeps the record, so copyL2normRecord can refill a destination that
// already exists.
void freeArrays(ZV_l2norm_record *record)
{
    freeIntArray(&record->indexCoords);
    freeIntArray(&record->indexVars);
    freeDoubleArray(&record->coefs);
    freeDoubleArray(&record->constants);
}

/* The record and its arrays; throws through the allocator. */
ZV_l2norm_record *allocateRecord(ZLV_context *ctx, ZV_model_record *model, int32_t nCoords, int64_t nnz)
{
    // Allocated before the try block: if this first step throws there is nothing to clean up yet.
    ZV_l2norm_record *record = nullptr;
    allocRecord(ctx, &record);
    // The model's own context takes precedence; ctx is used only when there is no model or it has
    // no context.
    record->context = model != nullptr && model->context != nullptr ? model->context : ctx;
    record->model = model;
    // Marks the record as incomplete until addRecord or copyL2normRecord has filled it;
    // addL2normConValues skips records with a negative index.
    record->indexCon = -1;
    try {
        // An array is requested only for a positive count, so a record without nonzeros or without
        // rows keeps the matching pointers unset.
        if (nnz > 0) {
            allocIntArray(ctx, &record->indexCoords, static_cast<uint64_t>(nnz));
            allocIntArray(ctx, &record->indexVars, static_cast<uint64_t>(nnz));
            allocDoubleArray(ctx, &record->coefs, static_cast<uint64_t>(nnz));
        }
        if (nCoords > 0) allocDoubleArray(ctx, &record->constants, static_cast<uint64_t>(nCoords));
    } catch (...) {
        // Some arrays may not have been reached yet, so this relies on allocRecord handing out a
        // record with null pointers. The exception then goes on to the caller.
        freeL2normRecord(record);
        throw;
    }
    return record;
}

/* Appends a new record for nCoords rows and nnz nonzeros. The pointer array
 * grows beside the live one, so a failure loses none of the records already
 * there. NULL when memory runs out. */
ZV_l2norm_record *appendRecord(ZLV_context *ctx, ZV_model_record *model, int32_t nCoords, int64_t nnz)
{
    return appendModelRecord(ctx, &model->l2normRecords, &model->numL2norm,
                             [&] { return allocateRecord(ctx, model, nCoords, nnz); });
}

int rejectUndefinedConstant(ZLV_context *ctx, const ZvRules &rules, int i)
{
    return zvReject(ctx, rules, kBadValue, "ERROR: L2 norm value constants[%d] is undefined.\n", i);
}

/* Steps 8 to 11, under the lock: the record, its constants and nonzeros. */
int addRecord(ZLV_context *ctx, const ZvRules &rules, int indexCon, int nCoords, int64_t nnz,
              const int *indexCoords, const int *indexVars, const double *coefs, const double *constants)
{
    // The record joins the model's list before its input is checked. A later refusal leaves it
    // there with indexCon -1, so it adds nothing to the constraint values.
    ZV_l2norm_record *record = appendRecord(ctx, ctx->model, nCoords, nnz);
    if (record == nullptr)
        return zvReject(ctx, rules, ZLV_RC_OUT_OF_MEMORY,
                        "ERROR: Unable to allocate memory to hold L2 norm structure in %s().\n", rules.fname);

    for (int i = 0; i < nCoords; ++i) {
        // A null constants array stands for b = 0, and the record still stores nCoords explicit
        // zeros.
        const double b = constants != nullptr ? constants[i] : 0.0;
        if (!zvIsFinite(b)) return rejectUndefinedConstant(ctx, rules, i);
        record->constants[i] = b;
    }
    const int32_t n = ctx->app_n;
    // Input is checked and copied in one pass, so a refusal at entry j leaves the entries before
    // it already stored in the incomplete record.
    for (int64_t j = 0; j < nnz; ++j) {
        const long long shown = static_cast<long long>(j);
        const int row = indexCoords[j];
        const int var = indexVars[j];
        // Rows are zero-based: with nCoords = 3, rows 0 to 2 pass and 3 is refused.
        if (row < 0 || row >= nCoords) {
            // The result of zvReject is not returned directly because a second message line with
            // the valid range follows; the same code is returned after it.
            zvReject(ctx, rules, kBadCon,
                     "ERROR: L2 norm matrix row/coordinate index %d in indexCoords[%lld] outside of range.\n", row,
                     shown);
            printMessage(ctx, "       The index should be less than %d and non-negative.\n", nCoords);
            return kBadCon;
        }
        if (var < 0 || var >= n) {
            zvReject(ctx, rules, kBadVar,
                     "ERROR: L2 norm matrix column/variable index %d in indexVars[%lld] outside of range.\n", var,
                     shown);
            printMessage(ctx, "       The index should be less than %d and non-negative.\n", n);
            return kBadVar;
        }
        if (!zvIsFinite(coefs[j])) {
            zvReject(ctx, rules, kBadValue, "ERROR: L2 norm matrix coefficient %lld corresponding to\n", shown);
            printMessage(ctx, "       coordinate index=%d, variable index=%d, is undefined.\n", row, var);
            return kBadValue;
        }
        record->indexCoords[j] = row;
        record->indexVars[j] = var;
        record->coefs[j] = coefs[j];
    }
    // Reached only when every constant and nonzero has passed. Setting indexCon is what makes the
    // record count in the evaluation.
    record->nCoords = nCoords;
    record->indexCon = indexCon;
    record->nnz = nnz;
    // Changed last, so a refused call leaves the constraint's type alone. Once it is 3, the type
    // test in ZV_add_con_L2norm refuses another term for the same constraint.
    ctx->app_conType[indexCon] = ZV_CONTYPE_CONIC;
    return 0;
}

} // namespace

/* ---- Record life ----------------------------------------------------------- */

ZV_l2norm_record *newL2normRecord(ZLV_context *ctx, ZV_model_record *model, int32_t nCoords, int64_t nnz)
{
    // Turns the allocator's exceptions into a null result for callers that test a pointer; other
    // exception types pass through.
    try {
        return allocateRecord(ctx, model, nCoords, nnz);
    } catch (const ZlvFailure &) {
    } catch (const std::bad_alloc &) {
    }
    return nullptr;
}

// Accepts null. Only the local copy of the pointer is handed to freeRecord, so the caller must
// drop its own.
void freeL2normRecord(ZV_l2norm_record *record)
{
    if (record == nullptr) return;
    freeArrays(record);
    freeRecord(&record);
}

// Copies counts, constraint index and arrays, but leaves dst's context and model as they are,
// since the copy belongs to another owner.
void copyL2normRecord(ZLV_context *ctx, const ZV_l2norm_record *src, ZV_l2norm_record *dst)
{
    /* The destination may come with arrays sized for other counts. */
    freeArrays(dst);
    // The counts are cleared and the index set to -1 before anything is allocated. If a copy below
    // throws, dst is seen as incomplete instead of claiming arrays it lacks.
    dst->nCoords = 0;
    dst->nnz = 0;
    dst->indexCon = -1;
    copyModelArray(ctx, allocIntArray, &dst->indexCoords, src->indexCoords, src->nnz);
    copyModelArray(ctx, allocIntArray, &dst->indexVars, src->indexVars, src->nnz);
    copyModelArray(ctx, allocDoubleArray, &dst->coefs, src->coefs, src->nnz);
    copyModelArray(ctx, allocDoubleArray, &dst->constants, src->constants, src->nCoords);
    dst->nCoords = src->nCoords;
    dst->nnz = src->nnz;
    dst->indexCon = src->indexCon;
}

/* ---- Values ------------------------------------------------------------------ */

void addL2normConValues(ZLV_context *ctx, const double *x, double *c)
{
    const ZV_model_record *model = ctx->model;
    if (model == nullptr || model->numL2norm <= 0 || model->l2normRecords == nullptr) return;
    // One work vector serves all records, so it is sized for the longest: rows of 2, 5 and 3 give
    // a length of 5.
    int32_t largest = 0;
    for (int32_t r = 0; r < model->numL2norm; ++r) {
        const ZV_l2norm_record *record = model->l2normRecords[r];
        if (record != nullptr && record->nCoords > largest) largest = record->nCoords;
    }
    if (largest == 0) return;
    ZvStaged<double> work;
    work.build(ctx, nullptr, 0, largest);
    double *w = work.data();
    for (int32_t r = 0; r < model->numL2norm; ++r) {
        const ZV_l2norm_record *record = model->l2normRecords[r];
        /* A record left incomplete by a refused call has no constraint. */
        if (record == nullptr || record->indexCon < 0) continue;
        // Starts w from b and so also wipes what the previous record left in it.
        std::memcpy(w, record->constants, sizeof(double) * static_cast<size_t>(record->nCoords));
        // Nonzeros that repeat a row and variable add up, so the caller need not merge them.
        for (int64_t k = 0; k < record->nnz; ++k)
            w[record->indexCoords[k]] += record->coefs[k] * x[record->indexVars[k]];
        // Added to what c already holds, which keeps the constraint's linear and constant parts.
        // With b = (3, 0), one nonzero 2 in row 1 and its variable at 2, w is (3, 4) and 5 is
        // added.
        c[record->indexCon] += std::sqrt(zlvDdot(ctx, record->nCoords, w, 1, w, 1));
    }
}

/* ---- ZV_add_con_L2norm --------------------------------------------------------- */

int ZV_add_con_L2norm(ZLV_context *ctx, int indexCon, int nCoords, int64_t nnz, const int *indexCoords,
                      const int *indexVars, const double *coefs, const double *constants)
{
    static const ZvRules rules{"ZV_add_con_L2norm", ZV_NEED_VARS | ZV_NEED_CONS, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;

    // Without nonzeros the term is just ||b||, a constant. Constants (3, 4) become
    // ZV_add_con_constant with 5; no record is made and the type is not set to conic here.
    if (nnz == 0) {
        // An empty matrix without rows or without b adds nothing and counts as success.
        if (nCoords < 1 || constants == nullptr) return 0;
        printMessage(ctx, "WARNING: The matrix passed to %s() is empty.  Adding constant structure.\n", rules.fname);
        for (int i = 0; i < nCoords; ++i)
            if (!zvIsFinite(constants[i])) return rejectUndefinedConstant(ctx, rules, i);
        double norm = 0.0;
        zlvGuard(ctx, [&]() -> int {
            norm = zlvDnrm2(ctx, nCoords, constants, 1);
            return 0;
        });
        return ZV_add_con_constant(ctx, indexCon, norm);
    }
    if (nnz < 0)
        return zvReject(ctx, rules, kBadCount, "ERROR: The number of nonzero elements passed to %s() must be non-negative.\n",
                        rules.fname);
    if (nCoords < 1)
        return zvReject(ctx, rules, kBadCount, "ERROR: The number of coordinates nCoords passed to %s() must be positive.\n",
                        rules.fname);
    // Has to come before app_conType is read with this index.
    if (indexCon < 0 || indexCon >= ctx->app_m) {
        zvReject(ctx, rules, kBadCon, "ERROR: Constraint index %d passed to %s() outside of range.\n", indexCon,
                 rules.fname);
        printMessage(ctx, "       The index should be less than %d and non-negative.\n", ctx->app_m);
        return kBadCon;
    }
    // constants gets no such test because null is valid there and means b = 0.
    if (indexCoords == nullptr) return zvRejectNull(ctx, rules, "indexCoords");
    if (indexVars == nullptr) return zvRejectNull(ctx, rules, "indexVars");
    if (coefs == nullptr) return zvRejectNull(ctx, rules, "coefs");
    const int32_t type = ctx->app_conType[indexCon];
    // Type -1 is a constraint without terms and 1 a linear one; all other types are refused.
    if (type != -1 && type != 1) {
        zvReject(ctx, rules, kBadValue, "ERROR: Currently L2 norm structure may only be added to constraints\n");
        printMessage(ctx, "       with linear or constant structure.\n");
        return kBadValue;
    }
    // The arguments are settled by now; the lock covers growing the list, filling the record and
    // changing the constraint type.
    return zvLocked(ctx, [&] {
        return addRecord(ctx, rules, indexCon, nCoords, nnz, indexCoords, indexVars, coefs, constants);
    });
}
