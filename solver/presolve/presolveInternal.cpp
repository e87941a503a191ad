/*
 * presolveInternal.cpp -- the internal problem copied from the user problem,
 * and compacted to what presolve keeps.
 *
 * The copy reserves room for every user range row twice and for their
 * Jacobian entries twice, so that splitting them later needs no new
 * storage; until then the internal problem counts the user's rows only.
 * Kept variables and constraints keep their user order; the maps
 * varUserToInternal, conUserToInternal and jacElemToInternal and the prefix
 * counts varRemovedBefore and conRemovedBefore connect the two problems.
 */
#include <algorithm>
#include <cstring>

#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "linalg/zlvErrorMeasures.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveSupport.h"

namespace {

// A null pointer on either side or a count of zero or less copies nothing and leaves the target as
// it was, so optional user arrays can be passed without a test. The ranges must not overlap.
void copyDoubles(double *to, const double *from, int64_t count)
{
    if (to != nullptr && from != nullptr && count > 0) std::memcpy(to, from, sizeof(double) * static_cast<size_t>(count));
}

void copyInts(int32_t *to, const int32_t *from, int64_t count)
{
    if (to != nullptr && from != nullptr && count > 0) std::memcpy(to, from, sizeof(int32_t) * static_cast<size_t>(count));
}

// Without a type array every row counts as type 0, a general row, which is the most cautious
// choice for the marks below.
int32_t userConType(const ZLV_context *ctx, int32_t i)
{
    return ctx->app_conType != nullptr ? ctx->app_conType[i] : 0;
}

/* Where the bounds of the kept variables come from. */
enum class VarBounds { User, Presolved, Intersection };

VarBounds varBoundSource(const ZLV_context *ctx)
{
    // This test comes first, so a state of 2 takes the intersection even with presolve off. In
    // that state setUpWorkingState keeps the presolved bounds it finds, while the user bounds are
    // read anew, so the tighter of each side is used.
    if (ctx->firstSolveState == 2) return VarBounds::Intersection;
    const bool complementarityWork = ctx->app_numCompCons > 0 && ctx->numConsLinear > 0;
    if (ctx->presolve == 0 && !complementarityWork) return VarBounds::User;
    return VarBounds::Presolved;
}

/* The user Jacobian in row order, each row keeping the Jacobian's order (a
 * modelling-API Jacobian already is in row order and comes out unchanged). */
void buildRowOrderedJacobian(ZLV_context *ctx)
{
    const int32_t m = ctx->app_m;
    const int64_t nnz = std::max<int64_t>(ctx->app_nnzJ, 0);
    // One more start than rows, so that row i always ends at start[i + 1], the last row included.
    allocLongArray(ctx, &ctx->csrJacRowStart, static_cast<uint64_t>(m) + 1);
    allocIntArray(ctx, &ctx->csrJacRowLen, presolveCount(m));
    allocDoubleArray(ctx, &ctx->csrJacValues, presolveCount(nnz));
    allocIntArray(ctx, &ctx->csrJacVars, presolveCount(nnz));
    int32_t *len = ctx->csrJacRowLen;
    int64_t *start = ctx->csrJacRowStart;
    std::fill(len, len + std::max(m, 1), 0);
    // A counting sort: count each row, turn the counts into starts, then place the entries. For
    // entries in rows 1, 0, 1 the lengths are 1 and 2 and the starts 0, 1, 3; the entries land at
    // positions 1, 0 and 2.
    for (int64_t e = 0; e < nnz; ++e) len[ctx->app_jacIndexCons[e]]++;
    start[0] = 0;
    for (int32_t i = 0; i < m; ++i) start[i + 1] = start[i] + len[i];
    // The lengths are cleared to serve as fill positions in the second walk, and end up as the row
    // lengths again.
    std::fill(len, len + std::max(m, 1), 0);
    for (int64_t e = 0; e < nnz; ++e) {
        const int32_t i = ctx->app_jacIndexCons[e];
        const int64_t p = start[i] + len[i]++;
        ctx->csrJacVars[p] = ctx->app_jacIndexVars[e];
        ctx->csrJacValues[p] = ctx->app_jac != nullptr ? ctx->app_jac[e] : 0.0;
    }
}

/* linearOnlyVars: which variables appear only linearly. Only a constant or
 * linear objective (or a quadratic one of a modelling-API model, whose terms
 * are known) lets a variable qualify at all. */
void markLinearOnlyVars(ZLV_context *ctx)
{
    const int32_t n = ctx->app_n;
    const int32_t objType = ctx->objType;
    const bool knownQuadratic = ctx->isNewApi && !ctx->isQpSubSolve && objType == 2;
    const bool qualify = objType == -1 || objType == 1 || knownQuadratic;
    // Every variable starts out qualified and is only ever cleared afterwards, so one that appears
    // in no row and no quadratic term keeps its 1.
    std::fill(ctx->linearOnlyVars, ctx->linearOnlyVars + n, qualify ? 1 : 0);
    if (!qualify) return;
    const ZV_quadratic_structure *q = ctx->isNewApi && ctx->model != nullptr ? ctx->model->quadStruct : nullptr;
    if (q != nullptr && q->termVars1 != nullptr && q->termVars2 != nullptr) {
        for (int64_t t = 0; t < q->numTerms; ++t) {
            const int32_t a = q->termVars1[t], b = q->termVars2[t];
            // A term index outside 0 to n - 1 names no variable and is passed over; the other
            // index of the term still counts.
            if (a >= 0 && a < n) ctx->linearOnlyVars[a] = 0;
            if (b >= 0 && b < n) ctx->linearOnlyVars[b] = 0;
        }
    }
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) {
        const int32_t type = userConType(ctx, ctx->app_jacIndexCons[e]);
        // A row of type 2 clears its variables here only for the older API. For a modelling-API
        // model such a row clears nothing by itself; there the quadratic terms walked above
        // decide.
        if (type == 0 || type == 3 || (!ctx->isNewApi && type == 2)) ctx->linearOnlyVars[ctx->app_jacIndexVars[e]] = 0;
    }
}

/* app_xMaxConType: -1 for a variable in no row, 0 once it is in a general
 * row, else the largest type of the rows it is in. */
void markMaxConTypes(ZLV_context *ctx)
{
    std::fill(ctx->app_xMaxConType, ctx->app_xMaxConType + ctx->app_n, -1);
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) {
        int32_t &mark = ctx->app_xMaxConType[ctx->app_jacIndexVars[e]];
        // Once 0, the mark must stay 0. For rows of type 1, 0 and 3 it goes 1, 0, 0; without this
        // test the last maximum would lift it to 3 and hide the general row.
        if (mark == 0) continue;
        const int32_t type = userConType(ctx, ctx->app_jacIndexCons[e]);
        mark = type == 0 ? 0 : std::max(mark, type);
    }
}

bool allRowsLinear(const ZLV_context *ctx)
{
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        const int32_t type = userConType(ctx, i);
        // Types -1 and 1 are the ones that pass. A problem with no rows passes too, so a quadratic
        // objective without constraints also sets quadObjLinCons.
        if (type != -1 && type != 1) return false;
    }
    return true;
}

void copyVariables(ZLV_context *ctx)
{
    const int32_t n = ctx->app_n;
    // The arrays are sized for all user variables, so compactVariables can later write its shorter
    // list into the same storage.
    const uint64_t un = presolveCount(n);
    ctx->pre_n = n;
    ctx->pre_objType = ctx->objType;
    allocDoubleArray(ctx, &ctx->pre_x, un);
    allocIntArray(ctx, &ctx->pre_xType, un);
    allocDoubleArray(ctx, &ctx->pre_xLoBnds, un);
    allocDoubleArray(ctx, &ctx->pre_xUpBnds, un);
    allocIntArray(ctx, &ctx->pre_honorBnds, un);
    allocIntArray(ctx, &ctx->pre_linearVars, un);
    allocDoubleArray(ctx, &ctx->pre_objGrad, un);
    allocDoubleArray(ctx, &ctx->pre_hessVector, un);
    copyDoubles(ctx->pre_x, ctx->app_x, n);
    copyDoubles(ctx->pre_xLoBnds, ctx->app_xLoBnds, n);
    copyDoubles(ctx->pre_xUpBnds, ctx->app_xUpBnds, n);
    copyDoubles(ctx->pre_objGrad, ctx->app_objGrad, n);
    ctx->pre_numContVars = ctx->pre_numIntVars = ctx->pre_numBinVars = 0;
    for (int32_t j = 0; j < n; ++j) {
        // With no type array, or with a type other than 1 and 2, the variable counts as
        // continuous.
        const int32_t type = ctx->app_xType != nullptr ? ctx->app_xType[j] : 0;
        ctx->pre_xType[j] = type;
        if (type == 1) ctx->pre_numIntVars++;
        else if (type == 2) ctx->pre_numBinVars++;
        else ctx->pre_numContVars++;
        ctx->pre_honorBnds[j] = ctx->honorBnds != nullptr ? ctx->honorBnds[j] : 0;
        // The user's flags count only once linearVarsSet says they were given; otherwise no
        // variable is taken as linear.
        ctx->pre_linearVars[j] = ctx->linearVarsSet && ctx->linearVars != nullptr ? ctx->linearVars[j] : 0;
    }
}

void copyConstraints(ZLV_context *ctx, int32_t rows)
{
    const int32_t m = ctx->app_m;
    const uint64_t um = presolveCount(rows);
    // conIsRange is indexed by user row and needs m entries, while the pre_ arrays below get the
    // larger count with the room for split rows.
    allocIntArray(ctx, &ctx->conIsRange, presolveCount(m));
    ctx->pre_m = m;
    allocDoubleArray(ctx, &ctx->pre_c, um);
    allocIntArray(ctx, &ctx->pre_conType, um);
    allocDoubleArray(ctx, &ctx->pre_cLoBnds, um);
    allocDoubleArray(ctx, &ctx->pre_cUpBnds, um);
    allocIntArray(ctx, &ctx->pre_splitPartner, um);
    copyDoubles(ctx->pre_c, ctx->app_c, m);
    copyDoubles(ctx->pre_cLoBnds, ctx->app_cLoBnds, m);
    copyDoubles(ctx->pre_cUpBnds, ctx->app_cUpBnds, m);
    for (int32_t i = 0; i < m; ++i) {
        ctx->conIsRange[i] = ctx->app_cBndClass != nullptr && ctx->app_cBndClass[i] == 3 ? 1 : 0;
        ctx->pre_conType[i] = userConType(ctx, i);
    }
    // The reserved slots get -1 as well, so no row has a partner until a split sets one.
    std::fill(ctx->pre_splitPartner, ctx->pre_splitPartner + std::max(rows, 1), -1);
    // Split rows will be appended from here on; as long as none exist this equals the row count,
    // and pre_splitJacStart equals the entry count in the same way.
    ctx->pre_splitConStart = m;
}

void copyJacobianAndMultipliers(ZLV_context *ctx, int32_t rows, int64_t entries)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const int64_t nnz = std::max<int64_t>(ctx->app_nnzJ, 0);
    ctx->pre_nnzJ = nnz;
    ctx->pre_splitJacStart = nnz;
    allocIntArray(ctx, &ctx->pre_jacIndexVars, presolveCount(entries));
    allocIntArray(ctx, &ctx->pre_jacIndexCons, presolveCount(entries));
    allocDoubleArray(ctx, &ctx->pre_jac, presolveCount(entries));
    copyInts(ctx->pre_jacIndexVars, ctx->app_jacIndexVars, nnz);
    copyInts(ctx->pre_jacIndexCons, ctx->app_jacIndexCons, nnz);
    copyDoubles(ctx->pre_jac, ctx->app_jac, nnz);

    // Constraint multipliers come first and those of the variables follow directly after the rows
    // in use, not after the reserve. With m = 3, n = 2 and rows = 4 the array has 6 entries: 0 to
    // 2 for rows, 3 and 4 for variables, and the last stays 0.
    allocDoubleArray(ctx, &ctx->pre_lambda, presolveCount(static_cast<int64_t>(rows) + n));
    std::fill(ctx->pre_lambda, ctx->pre_lambda + rows + n, 0.0);
    if (ctx->app_lambda != nullptr) {
        copyDoubles(ctx->pre_lambda, ctx->app_lambda, m);
        copyDoubles(ctx->pre_lambda + m, ctx->app_lambda + m, n);
    }
}

void copyPairsAndScalings(ZLV_context *ctx, int32_t rows)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const int32_t pairs = std::max(ctx->app_numCompCons, 0);
    ctx->numCompCons = pairs;
    allocIntArray(ctx, &ctx->ccIndexList1, presolveCount(pairs));
    allocIntArray(ctx, &ctx->ccIndexList2, presolveCount(pairs));
    copyInts(ctx->ccIndexList1, ctx->app_ccIndexList1, pairs);
    copyInts(ctx->ccIndexList2, ctx->app_ccIndexList2, pairs);

    /* Without scaling no factor may reach the transforms. */
    const bool scale = ctx->scale != 0;
    // A null pointer is how compactVariables and compactInternalProblem learn that there are no
    // factors to carry over. The else branches therefore free what an earlier call may have left.
    if (scale && ctx->varScalingsSet && ctx->xScaleFactors != nullptr) {
        allocDoubleArray(ctx, &ctx->pre_xScaleFactors, presolveCount(n));
        copyDoubles(ctx->pre_xScaleFactors, ctx->xScaleFactors, n);
    } else {
        freeDoubleArray(&ctx->pre_xScaleFactors);
    }
    if (scale && ctx->varScalingsSet && ctx->xScaleCenters != nullptr) {
        allocDoubleArray(ctx, &ctx->pre_xScaleCenters, presolveCount(n));
        copyDoubles(ctx->pre_xScaleCenters, ctx->xScaleCenters, n);
    } else {
        freeDoubleArray(&ctx->pre_xScaleCenters);
    }
    if (scale && ctx->conScalingsSet && ctx->cScaleFactors != nullptr) {
        allocDoubleArray(ctx, &ctx->pre_cUserScaleFactors, presolveCount(rows));
        // Only the m user rows have a factor to copy; the entries reserved for split rows are not
        // filled here.
        copyDoubles(ctx->pre_cUserScaleFactors, ctx->cScaleFactors, m);
    } else {
        freeDoubleArray(&ctx->pre_cUserScaleFactors);
    }
    // The bounds were just copied in the user's units, so both flags have to say that they are not
    // scaled.
    ctx->pre_xBndsScaled = 0;
    ctx->pre_cBndsScaled = 0;
}

void setUpWorkingState(ZLV_context *ctx, int32_t newCons)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const int64_t nnz = std::max<int64_t>(ctx->app_nnzJ, 0);
    const uint64_t un = presolveCount(n), um = presolveCount(m);
    // In state 2 the removals and presolved bounds of the earlier solve stay in force, and only
    // the added rows start afresh.
    const bool cold = ctx->firstSolveState != 2;

    allocIntArray(ctx, &ctx->linearOnlyVars, un);
    allocIntArray(ctx, &ctx->app_xMaxConType, un);
    markLinearOnlyVars(ctx);
    markMaxConTypes(ctx);
    // markLinearOnlyVars works per variable; this flag needs every row to be linear.
    ctx->quadObjLinCons = ctx->objType == 2 && allRowsLinear(ctx) ? 1 : 0;

    allocIntArray(ctx, &ctx->varUserToInternal, un);
    allocIntArray(ctx, &ctx->conUserToInternal, um);
    allocLongArray(ctx, &ctx->jacElemToInternal, presolveCount(nnz));
    // Nothing is removed yet, so all three maps start as the identity; compactInternalProblem
    // overwrites them.
    for (int32_t j = 0; j < n; ++j) ctx->varUserToInternal[j] = j;
    for (int32_t i = 0; i < m; ++i) ctx->conUserToInternal[i] = i;
    for (int64_t e = 0; e < nnz; ++e) ctx->jacElemToInternal[e] = e;
    buildRowOrderedJacobian(ctx);

    const int32_t pairs = std::max(ctx->app_numCompCons, 0);
    allocIntArray(ctx, &ctx->varRemoved, un);
    allocIntArray(ctx, &ctx->varRemovedReason, un);
    allocIntArray(ctx, &ctx->conRemoved, um);
    allocIntArray(ctx, &ctx->conRemovedReason, um);
    allocIntArray(ctx, &ctx->compRemoved, presolveCount(pairs));
    if (cold) {
        std::fill(ctx->varRemoved, ctx->varRemoved + n, 0);
        std::fill(ctx->varRemovedReason, ctx->varRemovedReason + n, 0);
        std::fill(ctx->conRemoved, ctx->conRemoved + m, 0);
        std::fill(ctx->conRemovedReason, ctx->conRemovedReason + m, 0);
        std::fill(ctx->compRemoved, ctx->compRemoved + pairs, 0);
    } else {
        // New rows are the last ones: with m = 10 and newCons = 3, rows 7 to 9 are cleared and
        // rows 0 to 6 keep their marks. This relies on the arrays keeping their contents through
        // the allocation calls above.
        const int32_t first = std::max(0, m - std::max(newCons, 0));
        std::fill(ctx->conRemoved + first, ctx->conRemoved + m, 0);
        std::fill(ctx->conRemovedReason + first, ctx->conRemovedReason + m, 0);
    }
    ctx->presolveMarkedCons = m;

    allocDoubleArray(ctx, &ctx->app_cLoTight, um);
    allocDoubleArray(ctx, &ctx->app_cUpTight, um);
    // The tight row bounds restart from the user's in either state, unlike the presolved variable
    // bounds below.
    copyDoubles(ctx->app_cLoTight, ctx->app_cLoBnds, m);
    copyDoubles(ctx->app_cUpTight, ctx->app_cUpBnds, m);
    // This has to be tested before the allocations, after which the pointers no longer tell
    // whether earlier bounds exist.
    const bool firstTime = ctx->app_xLoPresolve == nullptr || ctx->app_xUpPresolve == nullptr;
    allocDoubleArray(ctx, &ctx->app_xLoPresolve, un);
    allocDoubleArray(ctx, &ctx->app_xUpPresolve, un);
    // Otherwise the bounds found by the earlier solve are kept, and varBoundSource has them
    // intersected with the user's.
    if (cold || firstTime) {
        copyDoubles(ctx->app_xLoPresolve, ctx->app_xLoBnds, n);
        copyDoubles(ctx->app_xUpPresolve, ctx->app_xUpBnds, n);
    }

    /* The constants of a modelling-API model are known; the older API's are
     * worked out from the evaluated values when the passes start. */
    allocDoubleArray(ctx, &ctx->conConstant, um);
    std::fill(ctx->conConstant, ctx->conConstant + m, 0.0);
    if (ctx->isNewApi) copyDoubles(ctx->conConstant, ctx->app_cConstants, m);
    // Cleared on each setup, for the modelling API as well, so constants worked out for an earlier
    // problem are not taken as current.
    ctx->conConstantsSet = 0;
}

/* The kept variables in user order; vrb gets the prefix counts. */
void compactVariables(ZLV_context *ctx, int32_t *vrb, VarBounds source)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    int32_t k = 0, removed = 0;
    // The type counts are built up again from the kept variables only, so repeated calls do not
    // add up.
    ctx->pre_numContVars = ctx->pre_numIntVars = ctx->pre_numBinVars = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (ctx->varRemoved[j] != 0) {
            ++removed;
            ctx->varUserToInternal[j] = -1;
            // The count includes the variable itself when it is removed. For removal marks 0, 1, 0
            // vrb becomes 0, 1, 1 and the internal indices 0, -1, 1. For a kept variable j -
            // vrb[j] is its internal index, which the Jacobian, the pairs and the Hessian rely on.
            vrb[j] = removed;
            continue;
        }
        vrb[j] = removed;
        ctx->varUserToInternal[j] = k;
        // The values are read from the user's arrays and not from the pre_ arrays being filled, so
        // the compaction can be run again after the removal marks change.
        ctx->pre_x[k] = ctx->app_x[j];
        const int32_t type = ctx->app_xType != nullptr ? ctx->app_xType[j] : 0;
        ctx->pre_xType[k] = type;
        if (type == 1) ctx->pre_numIntVars++;
        else if (type == 2) ctx->pre_numBinVars++;
        else ctx->pre_numContVars++;
        ctx->pre_honorBnds[k] = ctx->honorBnds != nullptr ? ctx->honorBnds[j] : 0;
        ctx->pre_linearVars[k] = ctx->linearVarsSet && ctx->linearVars != nullptr ? ctx->linearVars[j] : 0;
        if (ctx->pre_xScaleFactors != nullptr) ctx->pre_xScaleFactors[k] = ctx->xScaleFactors[j];
        if (ctx->pre_xScaleCenters != nullptr) ctx->pre_xScaleCenters[k] = ctx->xScaleCenters[j];
        if (ctx->app_objGrad != nullptr) ctx->pre_objGrad[k] = ctx->app_objGrad[j];
        double lo = ctx->app_xLoBnds[j], up = ctx->app_xUpBnds[j];
        if (source == VarBounds::Presolved) {
            lo = ctx->app_xLoPresolve[j];
            up = ctx->app_xUpPresolve[j];
        } else if (source == VarBounds::Intersection) {
            // User bounds 0 and 10 with presolved bounds 2 and 12 give 2 and 10.
            lo = std::max(lo, ctx->app_xLoPresolve[j]);
            up = std::min(up, ctx->app_xUpPresolve[j]);
        }
        ctx->pre_xLoBnds[k] = lo;
        ctx->pre_xUpBnds[k] = up;
        // The variable multipliers sit right behind the rows, so pre_m must already have its final
        // value when this runs.
        ctx->pre_lambda[ctx->pre_m + k] = ctx->app_lambda != nullptr ? ctx->app_lambda[m + j] : 0.0;
        ++k;
    }
    ctx->pre_n = k;
    ctx->pre_xBndsScaled = 0;
}

} // namespace

void initInternalProblem(ZLV_context *ctx, int32_t newCons)
{
    saveBestPoint(ctx, ctx->app_x, ctx->app_lambda, ctx->app_c, ctx->app_objGrad, ctx->app_jac, ctx->absFeasError,
                  ctx->absOptError, ctx->app_obj);
    // Five user rows of which two are ranges make room for seven. A negative count adds nothing.
    const int32_t rows = ctx->app_m + std::max(ctx->numConsTwoSided, 0);
    const int64_t entries = std::max<int64_t>(ctx->app_nnzJ, 0) + std::max<int64_t>(ctx->nnzJacTwoSided, 0);
    copyVariables(ctx);
    copyConstraints(ctx, rows);
    copyJacobianAndMultipliers(ctx, rows, entries);
    copyPairsAndScalings(ctx, rows);
    // The earlier steps fill the internal problem; this one sets up the marks, maps and bounds
    // that presolve works on, all indexed by the user's numbering.
    setUpWorkingState(ctx, newCons);
}

void compactInternalProblem(ZLV_context *ctx, int32_t *varRemovedBefore, int32_t *conRemovedBefore,
                            const double *lo, const double *up)
{
    // The steps depend on each other: rows first, since the variable multipliers are placed behind
    // pre_m, then variables, then the Jacobian entries and pairs, which need the prefix counts of
    // both. The bounds lo and up are indexed by user row.
    const int32_t n = ctx->app_n, m = ctx->app_m;

    int32_t k = 0, removed = 0;
    for (int32_t i = 0; i < m; ++i) {
        if (ctx->conRemoved[i] != 0) {
            ++removed;
            ctx->conUserToInternal[i] = -1;
        } else {
            ctx->conUserToInternal[i] = k;
            ctx->pre_conType[k] = userConType(ctx, i);
            ctx->pre_cLoBnds[k] = lo[i];
            ctx->pre_cUpBnds[k] = up[i];
            ctx->pre_c[k] = ctx->app_c[i];
            if (ctx->pre_cUserScaleFactors != nullptr) ctx->pre_cUserScaleFactors[k] = ctx->cScaleFactors[i];
            ctx->pre_lambda[k] = ctx->app_lambda != nullptr ? ctx->app_lambda[i] : 0.0;
            // Rows move to new positions, so any partner from an earlier split is dropped and
            // splitting has to start again from pre_splitConStart.
            ctx->pre_splitPartner[k] = -1;
            ++k;
        }
        // As for the variables, the count includes row i itself if it is removed; i - removed is
        // the internal index only for a kept row.
        conRemovedBefore[i] = removed;
    }
    ctx->pre_m = k;
    ctx->pre_splitConStart = k;
    ctx->pre_cBndsScaled = 0;

    /* An algorithm needs at least one variable: when presolve took them
     * all, the first one comes back. */
    bool anyKept = false;
    for (int32_t j = 0; j < n && !anyKept; ++j) anyKept = ctx->varRemoved[j] == 0;
    if (!anyKept) {
        for (int32_t j = 0; j < n; ++j) {
            if (ctx->varRemoved[j] != 0) {
                // This must happen before compactVariables, which then counts the variable in
                // pre_n and gives it index 0. Its removal reason stays in place, so a reason alone
                // does not prove that a variable is gone.
                ctx->varRemoved[j] = 0;
                break;
            }
        }
    }
    compactVariables(ctx, varRemovedBefore, varBoundSource(ctx));

    int64_t q = 0;
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) {
        const int32_t v = ctx->app_jacIndexVars[e];
        const int32_t i = ctx->app_jacIndexCons[e];
        // An entry survives only if both its row and its variable do. The -1 marks it as having no
        // internal counterpart.
        if (ctx->varRemoved[v] != 0 || ctx->conRemoved[i] != 0) {
            ctx->jacElemToInternal[e] = -1;
            continue;
        }
        ctx->jacElemToInternal[e] = q;
        // With user variable 1 removed, variable 3 has one removal before it and becomes internal
        // variable 2.
        ctx->pre_jacIndexVars[q] = v - varRemovedBefore[v];
        ctx->pre_jacIndexCons[q] = i - conRemovedBefore[i];
        ctx->pre_jac[q] = ctx->app_jac != nullptr ? ctx->app_jac[e] : 0.0;
        ++q;
    }
    ctx->pre_nnzJ = q;
    ctx->pre_splitJacStart = q;

    int32_t pairs = 0;
    for (int32_t p = 0; p < ctx->app_numCompCons; ++p) {
        const int32_t a = ctx->app_ccIndexList1[p], b = ctx->app_ccIndexList2[p];
        // A pair goes as soon as it is marked removed or either of its variables is; the remaining
        // pairs close up in user order.
        if (ctx->compRemoved[p] != 0 || ctx->varRemoved[a] != 0 || ctx->varRemoved[b] != 0) continue;
        ctx->ccIndexList1[pairs] = a - varRemovedBefore[a];
        ctx->ccIndexList2[pairs] = b - varRemovedBefore[b];
        ++pairs;
    }
    ctx->numCompCons = pairs;
}

void compactInternalVars(ZLV_context *ctx)
{
    // Only the variables are refreshed. Row and Jacobian maps stay as compactInternalProblem left
    // them, so they still fit only if the set of removed variables is unchanged. The multipliers
    // go behind the current pre_m.
    compactVariables(ctx, ctx->varRemovedBefore, varBoundSource(ctx));
}
