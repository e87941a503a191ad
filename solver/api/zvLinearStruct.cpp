/* zvLinearStruct.cpp -- the linear-structure record, the application of
 * recorded deletions and the closed-form evaluation of the linear terms. */
#include "api/zvLinearStruct.h"

#include "api/zvAssembly.h"
#include "api/zvCallbacks.h"
#include "api/zvGrow.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvSort.h"

/* ---- Record life ---------------------------------------------------------- */

ZV_linear_structure *newLinearStruct(ZLV_context *ctx, ZV_model_record *model)
{
    // Null until allocRecord succeeds, so the handler can pass it to freeLinearStruct whichever
    // allocation failed.
    ZV_linear_structure *s = nullptr;
    try {
        allocRecord(ctx, &s);
        s->context = ctx;
        s->model = model;
        // A single flag, allocated with the record so that the objective's state can be stored
        // before any term exists.
        allocIntArray(ctx, &s->objHasTerms, 1);
    } catch (...) {
        /* The model record creation reports the failure itself. */
        freeLinearStruct(s);
        return nullptr;
    }
    return s;
}

// Frees only what the structure owns. conCoefs, conCons, conVars, conPos and their rsd
// counterparts are left out because they point into the model's entry lists; freeing them here
// would release those lists twice.
void freeLinearStruct(ZV_linear_structure *s)
{
    if (s == nullptr) return;
    freeDoubleArray(&s->objCoefs);
    freeIntArray(&s->objTermMarks);
    freeIntArray(&s->objVars);
    freeIntArray(&s->objHasTerms);
    freeIntArray(&s->objDelMarks);
    freeIntArray(&s->objDelVars);
    freeIntArray(&s->conHasTerms);
    freeIntArray(&s->conDelCons);
    freeIntArray(&s->conDelVars);
    freeLongArray(&s->objAux64);
    freeIntArray(&s->objAux32);
    freeLongArray(&s->conAux64);
    freeIntArray(&s->conAux32);
    freeLongArray(&s->rsdAux64);
    freeIntArray(&s->rsdAux32);
    freeRecord(&s);
}

namespace {

// A count of zero or less copies nothing, so the pointers may then be null.
template <class T>
void copyArray(const T *src, T *dst, int64_t count)
{
    for (int64_t k = 0; k < count; k++) dst[k] = src[k];
}

} // namespace

// Objective terms are copied in full, while constraint and residual terms are only linked to
// dstModel's lists. Those lists must therefore be in place before this call, or dst would keep
// outdated pointers. Allocation failures leave through the allocator.
void copyLinearStruct(ZLV_context *ctx, ZV_model_record *dstModel, const ZV_linear_structure *src,
                      ZV_linear_structure *dst)
{
    if (src == nullptr || dst == nullptr) return;
    dst->objTermCount = src->objTermCount;
    dst->objCountAtSolve = src->objCountAtSolve;
    dst->conTermCount = src->conTermCount;
    dst->conCountAtSolve = src->conCountAtSolve;
    dst->rsdTermCount = src->rsdTermCount;
    dst->jacobianBuilt = src->jacobianBuilt;
    dst->rsdJacobianBuilt = src->rsdJacobianBuilt;
    /* A child solves the model as it stands: recorded deletions stay behind. */
    dst->objDelCount = 0;
    dst->conDelCount = 0;

    const int64_t nObj = src->objTermCount;
    if (nObj > 0) {
        allocDoubleArray(ctx, &dst->objCoefs, static_cast<uint64_t>(nObj));
        allocIntArray(ctx, &dst->objTermMarks, static_cast<uint64_t>(nObj));
        allocIntArray(ctx, &dst->objVars, static_cast<uint64_t>(nObj));
        copyArray(src->objCoefs, dst->objCoefs, nObj);
        copyArray(src->objVars, dst->objVars, nObj);
        // The marks start at 0 in the copy instead of being taken over from src.
        for (int64_t k = 0; k < nObj; k++) dst->objTermMarks[k] = 0;
    }
    // newLinearStruct has normally made this flag already; allocating again would lose that
    // memory.
    if (dst->objHasTerms == nullptr) allocIntArray(ctx, &dst->objHasTerms, 1);
    *dst->objHasTerms = src->objHasTerms != nullptr ? *src->objHasTerms : 0;

    // app_m of ctx sets the length read from src, so it must be set already and not exceed the
    // length of src's flags.
    const int32_t m = ctx->app_m;
    if (m > 0 && src->conHasTerms != nullptr) {
        allocIntArray(ctx, &dst->conHasTerms, static_cast<uint64_t>(m));
        copyArray(src->conHasTerms, dst->conHasTerms, m);
    }

    // Linked to dstModel, not to src, so the two models share no entry arrays and can be freed
    // independently.
    dst->conCoefs = dstModel->jacEntryValues;
    dst->conCons = dstModel->jacEntryCons;
    dst->conVars = dstModel->jacEntryVars;
    dst->conPos = dstModel->jacEntryOrder;
    // Residual lists are linked only for least-squares problems; otherwise these pointers keep
    // their values.
    if (ctx->isLsq) {
        dst->rsdCoefs = dstModel->rsdJacEntryValues;
        dst->rsdRsds = dstModel->rsdJacEntryRsds;
        dst->rsdVars = dstModel->rsdJacEntryVars;
        dst->rsdPos = dstModel->rsdJacEntryOrder;
    }
}

// Must run while app_m still holds the old count, since m is taken from it as the number of
// entries to keep. All larger arrays are built before any is put in place, so a failed allocation
// leaves the old ones in use.
void growLinearStructCons(ZV_linear_structure *s, int32_t nC)
{
    if (s == nullptr || nC <= 0) return;
    ZLV_context *ctx = s->context;
    const int64_t m = ctx->app_m;
    ZvGrown<int32_t> flags;
    flags.build(ctx, s->conHasTerms, m + nC, m);
    /* Constraints added after a solve have no terms yet, and an unchanged
     * model is not reassembled: its row arrays get the new rows, empty, so
     * that they always cover every constraint. */
    ZvGrown<int32_t> rowCounts;
    ZvGrown<int64_t> rowStart;
    const bool assembled = ctx->app_jacRowCounts != nullptr && ctx->app_jacRowStart != nullptr;
    if (assembled) {
        rowCounts.build(ctx, ctx->app_jacRowCounts, m + nC, m);
        // Row starts have one entry more than there are rows, hence m + nC + 1 entries of which m
        // + 1 are kept.
        rowStart.build(ctx, ctx->app_jacRowStart, m + nC + 1, m + 1);
        // Each new row starts where the last old one ends and so is empty: starts 0, 3, 5 with two
        // added rows become 0, 3, 5, 5, 5.
        for (int64_t i = m + 1; i <= m + nC; i++) rowStart.data()[i] = ctx->app_jacRowStart[m];
    }
    // The commits come only after the last build, so flags and row arrays change length together.
    flags.commit(&s->conHasTerms);
    if (assembled) {
        rowCounts.commit(&ctx->app_jacRowCounts);
        rowStart.commit(&ctx->app_jacRowStart);
    }
}

int64_t linearStructConTermCount(const ZV_linear_structure *s)
{
    return s != nullptr ? s->conTermCount : 0;
}

int64_t linearStructRsdTermCount(const ZV_linear_structure *s)
{
    return s != nullptr ? s->rsdTermCount : 0;
}

/* ---- Recorded constraint deletions ------------------------------------------ */

namespace {

/* Work arrays of one application, released however it ends. */
struct DeletionWork {
    // Both pointers start null so that the destructor works even if only the first array could be
    // allocated.
    int64_t *sortPos = nullptr;
    int64_t *shift = nullptr;
    ~DeletionWork()
    {
        freeLongArray(&sortPos);
        freeLongArray(&shift);
    }
};

/* (c1, v1) before (c2, v2) in row-major order. */
inline bool pairBefore(int32_t c1, int32_t v1, int32_t c2, int32_t v2)
{
    // A strict order: equal pairs give false both ways, which is how the merge walk stops on a
    // match. (1, 5) comes before (2, 0) because the constraint decides first.
    return c1 < c2 || (c1 == c2 && v1 < v2);
}

} // namespace

// Removes the recorded deletions from the model's entry lists in place and tags the linear terms
// added since the last solve. The lists hold the L old linear terms first, then other entries up
// to solved, then the new terms up to count.
void applyLinearStructChanges(ZLV_context *ctx, ZV_model_record *model)
{
    ZV_linear_structure *s = model->linStruct;
    const int32_t m = ctx->app_m;
    if (m > 0 && s->conHasTerms == nullptr) allocIntArray(ctx, &s->conHasTerms, static_cast<uint64_t>(m));

    /* The list arrays may have moved since the last build. */
    s->conCons = model->jacEntryCons;
    s->conVars = model->jacEntryVars;
    s->conCoefs = model->jacEntryValues;

    int32_t *cons = model->jacEntryCons;
    int32_t *vars = model->jacEntryVars;
    double *vals = model->jacEntryValues;
    int32_t *src = model->jacEntrySource;
    const int64_t count = model->jacEntryCount;
    const int64_t solved = model->jacEntryCountSolved;

    // Without deletions no entry moves and the old flags still hold, so only the new terms need a
    // tag and a flag.
    if (s->conDelCount == 0) {
        for (int64_t e = solved; e < count; e++) {
            src[e] = ZV_SOURCE_LINEAR;
            if (m > 0) s->conHasTerms[cons[e]] = 1;
        }
        return;
    }

    DeletionWork work;
    int64_t numPairs = s->conDelCount;
    allocLongArray(ctx, &work.sortPos, static_cast<uint64_t>(numPairs));
    // Sorts the deletion pairs in place; the merge below works only on sorted pairs. numPairs goes
    // in by address, and the walk uses its value after the call.
    sortTripletsByRow(ctx, 0, m, ctx->app_n, &numPairs, s->conDelCons, s->conDelVars, nullptr,
                      work.sortPos);

    /* Both the old terms and the pairs are in row-major order: one merge
     * walk decides every term. A pair matches all terms with its (i, j). */
    const int64_t L = s->conCountAtSolve;
    allocLongArray(ctx, &work.shift, static_cast<uint64_t>(L > 0 ? L : 1));
    int64_t deleted = 0;
    int64_t p = 0;
    // shift[t] becomes -1 for a deleted term, else the number of deletions before it. Terms (0,1),
    // (0,1), (1,2), (2,0) with pairs (0,1), (2,0) give -1, -1, 2, -1, so the third term moves to
    // position 0. p stays on a matching pair, which lets it delete duplicates; a pair that matches
    // no term is passed over.
    for (int64_t t = 0; t < L; t++) {
        while (p < numPairs &&
               pairBefore(s->conDelCons[p], s->conDelVars[p], cons[t], vars[t]))
            p++;
        if (p < numPairs && s->conDelCons[p] == cons[t] && s->conDelVars[p] == vars[t]) {
            work.shift[t] = -1;
            deleted++;
        } else {
            work.shift[t] = deleted;
        }
    }

    // Flags are rebuilt from nothing, because a constraint may have just lost its last term.
    for (int32_t i = 0; i < m; i++) s->conHasTerms[i] = 0;
    for (int64_t t = 0; t < L; t++) {
        if (work.shift[t] < 0) continue;
        // to never exceeds t and t rises, so no entry is overwritten before it has been read.
        const int64_t to = t - work.shift[t];
        cons[to] = cons[t];
        vars[to] = vars[t];
        vals[to] = vals[t];
        src[to] = ZV_SOURCE_LINEAR;
        s->conHasTerms[cons[to]] = 1;
    }

    /* Everything after the old linear terms (quadratic entries, callback
     * entries, terms added since the solve) closes the gap in order. */
    if (deleted > 0) {
        // All these entries move by the same distance, and ascending order keeps the overlapping
        // copy correct. Their source tags move along, so quadratic and callback entries keep
        // theirs.
        for (int64_t e = L; e < count; e++) {
            cons[e - deleted] = cons[e];
            vars[e - deleted] = vars[e];
            vals[e - deleted] = vals[e];
            src[e - deleted] = src[e];
        }
    }
    // Runs even when nothing was deleted, since the new terms still need their tag and flag.
    // Positions are the ones after the move.
    for (int64_t e = solved; e < count; e++) {
        src[e - deleted] = ZV_SOURCE_LINEAR;
        s->conHasTerms[cons[e - deleted]] = 1;
    }
    // conDelCount, conCountAtSolve and jacEntryCountSolved are not updated here. They must be
    // renewed before another call, or entries that have moved would be taken for old linear terms.
    s->conTermCount -= deleted;
    model->jacEntryCount -= deleted;

    /* A linear constraint left without terms is constant from now on; the
     * solve checks it against its bounds. */
    if (ctx->app_conType != nullptr) {
        // Only type 1 is lowered to -1; constraints of other types keep theirs, as they do not
        // rest on linear terms alone.
        for (int32_t i = 0; i < m; i++)
            if (ctx->app_conType[i] == 1 && s->conHasTerms[i] == 0) ctx->app_conType[i] = -1;
    }
}

/* ---- Closed-form evaluation ------------------------------------------------- */

void addLinearStructValues(const ZV_linear_structure *s, const double *x, double *obj, double *c)
{
    // Adds to the values already present, so the caller sets the starting values. From 10, with
    // coefficients 2 and 3 and x = (1, 4), the objective becomes 24. A null obj or c skips that
    // part.
    if (obj != nullptr) {
        double sum = *obj;
        for (int64_t k = 0; k < s->objTermCount; k++) sum += s->objCoefs[k] * x[s->objVars[k]];
        *obj = sum;
    }
    if (c != nullptr) {
        // Reads the first conTermCount entries of the shared lists, so the linear terms must stand
        // at their front when this runs.
        for (int64_t j = 0; j < s->conTermCount; j++)
            c[s->conCons[j]] += x[s->conVars[j]] * s->conCoefs[j];
    }
}

// Derivatives of linear terms are their coefficients, so x goes unused. Both outputs are added to
// and either may be null.
void addLinearStructDerivs(const ZV_linear_structure *s, const double *, double *objGrad,
                           double *jac)
{
    if (objGrad != nullptr) {
        for (int64_t k = 0; k < s->objTermCount; k++) objGrad[s->objVars[k]] += s->objCoefs[k];
    }
    if (jac != nullptr) {
        // conPos gives the place of each term in jac, so it must match the current entry order;
        // terms with the same place add up.
        for (int64_t j = 0; j < s->conTermCount; j++) jac[s->conPos[j]] += s->conCoefs[j];
    }
}

// The residual counterpart of the constraint part in addLinearStructValues: r is added to, not
// set.
void addLinearRsdValues(const ZV_linear_structure *s, const double *x, double *r)
{
    if (r == nullptr) return;
    for (int64_t j = 0; j < s->rsdTermCount; j++) r[s->rsdRsds[j]] += x[s->rsdVars[j]] * s->rsdCoefs[j];
}

void addLinearRsdJacobian(const ZV_linear_structure *s, const double *, double *rsdJac)
{
    if (rsdJac == nullptr) return;
    // rsdPos plays the part that conPos has for constraints, placing each coefficient in rsdJac.
    for (int64_t j = 0; j < s->rsdTermCount; j++) rsdJac[s->rsdPos[j]] += s->rsdCoefs[j];
}
