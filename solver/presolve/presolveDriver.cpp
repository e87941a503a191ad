/*
 * presolveDriver.cpp -- presolveAnalyze: once per solve, the internal
 * problem built from the user problem, presolved, completed and
 * classified.
 *
 * A cold presolve runs the reductions in passes until a pass changes
 * nothing (or presolve_passes is reached): singleton, forcing and redundant
 * rows, the tight bounds intersected with the presolved ones, column
 * singletons with doubleton equations, and fixing of variables whose
 * bounds met. After the passes come the redundancy check, bound
 * tightening and coefficient improvement when their options ask for them.
 * A proof of infeasibility or unboundedness ends presolve with its code
 * before the internal problem is built.
 */
#include <algorithm>
#include <cstring>

#include "api/zvL2norm.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveReduce.h"
#include "presolve/presolveRedundant.h"
#include "presolve/presolveSupport.h"

namespace {

bool complementarityWork(const ZLV_context *ctx)
{
    return ctx->app_numCompCons > 0 && ctx->numConsLinear > 0;
}

/* Rows without any finite bound constrain nothing and always leave. */
bool removeRowsWithoutBounds(ZLV_context *ctx)
{
    bool removed = false;
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (ctx->app_cBndClass[i] != 0 || ctx->conRemoved[i] != 0) continue;
        ctx->conRemoved[i] = 1;
        ctx->pre_m--;
        removed = true;
    }
    return removed;
}

/* Variables without a Jacobian entry, and variables with one entry that
 * appear only linearly: the columns the passes could work on. */
int32_t countCandidateColumns(ZLV_context *ctx)
{
    if (ctx->isMip) return 0;
    const int32_t n = ctx->app_n;
    ZlvScopedInts entries;
    allocIntArray(ctx, &entries.p, presolveCount(n));
    std::fill(entries.p, entries.p + n, 0);
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) entries.p[ctx->app_jacIndexVars[e]]++;
    int32_t candidates = 0;
    for (int32_t j = 0; j < n; ++j) {
        const bool linear = ctx->linearOnlyVars[j] == 1 ||
                            (ctx->linearVarsSet && ctx->linearVars != nullptr && ctx->linearVars[j] == 1);
        if (entries.p[j] == 0 || (entries.p[j] == 1 && linear)) ++candidates;
    }
    return candidates;
}

/* Constant term of each linear row of the older API: its value at the
 * start point less the linear part. */
void computeLegacyConstants(ZLV_context *ctx)
{
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        ctx->conConstant[i] = 0.0;
        if (ctx->app_conType[i] != 1) continue;
        double constant = ctx->app_c[i];
        for (int64_t p = ctx->csrJacRowStart[i]; p < ctx->csrJacRowStart[i + 1]; ++p)
            constant -= ctx->csrJacValues[p] * ctx->app_x[ctx->csrJacVars[p]];
        ctx->conConstant[i] = constant;
    }
}

void intersectTightBounds(ZLV_context *ctx)
{
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        ctx->app_xLoTight[j] = std::max(ctx->app_xLoTight[j], ctx->app_xLoPresolve[j]);
        ctx->app_xUpTight[j] = std::min(ctx->app_xUpTight[j], ctx->app_xUpPresolve[j]);
    }
}

int32_t reductionCount(const ZLV_presolve_record *record)
{
    return record->numFixedVars + record->numRowSingletons + record->numForcingRows + record->numColElims +
           record->numBoundRelaxes;
}

/* The work arrays of the passes, freed however presolve ends. */
struct PassWork {
    ZlvScopedInts specialVars, rowCount, colCount;
    ZlvScopedDoubles minAct, maxAct, effLo, effUp;
};

/* Variables of L2-norm structures are never fixed and keep every row they
 * are in from being settled on its own. */
void markSpecialVars(ZLV_context *ctx, int32_t *special)
{
    std::fill(special, special + std::max(ctx->app_n, 1), 0);
    const ZV_model_record *model = ctx->isNewApi ? ctx->model : nullptr;
    if (model == nullptr || model->l2normRecords == nullptr) return;
    for (int32_t r = 0; r < model->numL2norm; ++r) {
        const ZV_l2norm_record *rec = model->l2normRecords[r];
        if (rec == nullptr || rec->indexVars == nullptr) continue;
        for (int64_t k = 0; k < rec->nnz; ++k) {
            const int32_t j = rec->indexVars[k];
            if (j >= 0 && j < ctx->app_n) special[j] = 1;
        }
    }
}

/* Every column elimination gets the positions of all user Jacobian entries
 * of its variable, in the Jacobian's order. */
void buildColElimElemLists(ZLV_context *ctx, ZLV_presolve_record *record)
{
    const int32_t n = ctx->app_n;
    ZlvScopedInts owner, count;
    allocIntArray(ctx, &owner.p, presolveCount(n));
    allocIntArray(ctx, &count.p, presolveCount(n));
    std::fill(owner.p, owner.p + n, -1);
    std::fill(count.p, count.p + n, 0);
    for (int32_t r = 0; r < record->numColElims; ++r) owner.p[record->colElims[r].var] = r;
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) count.p[ctx->app_jacIndexVars[e]]++;
    for (int32_t r = 0; r < record->numColElims; ++r) {
        ZLV_presolve_colelim &elim = record->colElims[r];
        if (owner.p[elim.var] != r) continue;
        allocLongArray(ctx, &elim.elems, presolveCount(count.p[elim.var]));
    }
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) {
        const int32_t r = owner.p[ctx->app_jacIndexVars[e]];
        if (r < 0) continue;
        ZLV_presolve_colelim &elim = record->colElims[r];
        elim.elems[elim.numElems++] = e;
    }
}

/* Row activities narrow the tight constraint bounds. */
void tightenRowBounds(ZLV_context *ctx, const double *minAct, const double *maxAct)
{
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        ctx->app_cLoTight[i] = std::max(ctx->app_cLoTight[i], minAct[i]);
        ctx->app_cUpTight[i] = std::min(ctx->app_cUpTight[i], maxAct[i]);
    }
}

/* One pass; 0 or the negative code that ends presolve. */
int runPass(ZLV_context *ctx, ZLV_presolve_record *record, int32_t pass, PassWork &work)
{
    const bool level2 = ctx->presolveLevelInUse >= 2;
    const bool continuous = ctx->isMip == 0;
    int code = 0;
    if (level2) {
        code = presolveSingletonRows(ctx, record, work.rowCount.p, work.specialVars.p);
        if (code < 0) return code;
        if (continuous) {
            code = presolveForcingRows(ctx, record, work.specialVars.p, work.rowCount.p, work.minAct.p,
                                       work.maxAct.p, work.effLo.p, work.effUp.p);
            tightenRowBounds(ctx, work.minAct.p, work.maxAct.p);
            if (code < 0) return code;
        }
    }
    intersectTightBounds(ctx);
    if (level2 && continuous) {
        code = presolveColumnSingletons(ctx, record, pass + 1, work.specialVars.p, work.colCount.p, work.effLo.p,
                                        work.effUp.p);
        if (code < 0) return code;
    } else if (pass == 0 && continuous && complementarityWork(ctx)) {
        const uint64_t un = presolveCount(ctx->app_n);
        ZlvScopedInts colRow;
        ZlvScopedDoubles colObj, colCoef;
        allocIntArray(ctx, &colRow.p, un);
        allocDoubleArray(ctx, &colObj.p, un);
        allocDoubleArray(ctx, &colCoef.p, un);
        presolveCountColumns(ctx, record, work.colCount.p, colRow.p, colObj.p, colCoef.p);
        code = presolveDoubletons(ctx, record, 1, work.specialVars.p, ctx->conConstant, colRow.p, colObj.p, colCoef.p,
                                  work.effLo.p, work.effUp.p, work.colCount.p);
        if (code < 0) return code;
    }
    if (level2) fixEqualBoundVars(ctx, record, pass, work.specialVars.p);
    return 0;
}

int runPasses(ZLV_context *ctx, ZLV_presolve_record *record, PassWork &work)
{
    const uint64_t un = presolveCount(ctx->app_n), um = presolveCount(ctx->app_m);
    const double inf = presolveInfinity(ctx);
    allocIntArray(ctx, &work.rowCount.p, um);
    allocIntArray(ctx, &work.colCount.p, un);
    allocDoubleArray(ctx, &work.minAct.p, um);
    allocDoubleArray(ctx, &work.maxAct.p, um);
    std::fill(work.minAct.p, work.minAct.p + um, -inf);
    std::fill(work.maxAct.p, work.maxAct.p + um, inf);
    ctx->conConstantsSet = 1;
    presolveCountRows(ctx, work.rowCount.p);
    if (!ctx->isNewApi) computeLegacyConstants(ctx);
    int32_t previous = 0;
    for (int32_t pass = 0; pass < ctx->presolve_passes; ++pass) {
        const int code = runPass(ctx, record, pass, work);
        if (code < 0) return code;
        const int32_t total = reductionCount(record);
        if (total == previous || ctx->presolve == 0 || ctx->isMip) break;
        previous = total;
    }
    if (record->numColElims > 0) buildColElimElemLists(ctx, record);
    return 0;
}

void releaseUnusedRecordArrays(ZLV_presolve_record *record)
{
    if (record->numFixedVars == 0) freeRecord(&record->fixedVars);
    if (record->numRowSingletons == 0) freeRecord(&record->rowSingletons);
    if (record->numForcingRows == 0) freeRecord(&record->forcingRows);
    if (record->numDoubletons == 0) freeRecord(&record->doubletons);
    if (record->numColElims == 0) freeRecord(&record->colElims);
    /* Two records for every variable (64 MB at 10^6 variables) and, when
     * nothing was recorded, of no use for the rest of the solve. */
    if (record->numBoundRelaxes == 0) freeRecord(&record->boundRelaxes);
    if (record->numCoefImprovements == 0) freeRecord(&record->coefImprovements);
    if (record->numLpRedundantRows == 0) freeIntArray(&record->lpRedundantRows);
    record->numOps = reductionCount(record) + record->numDoubletons;
    releaseIdlePresolveRecord(record);
}

/* What follows the passes; 0 or the negative code that ends presolve. */
int finishReductions(ZLV_context *ctx, ZLV_presolve_record *record, PassWork &work)
{
    const bool continuous = ctx->isMip == 0;
    const int32_t level = ctx->presolveLevelInUse;
    intersectTightBounds(ctx);
    if (ctx->pre_redundancylevel > 0 && level > 1 && continuous) detectRedundantConstraints(ctx, record);
    if (ctx->presolveTightenInUse == 1 && continuous) {
        const int code = tightenBoundsFromRows(ctx, record, ctx->app_cLoTight, ctx->app_cUpTight);
        if (code < 0) return code;
    }
    if (level > 1) {
        if (ctx->pre_improvecoefficients > 0 && continuous)
            improveCoefficients(ctx, record, work.effLo.p, work.effUp.p);
        fixEqualBoundVars(ctx, record, 1, work.specialVars.p);
    }
    releaseUnusedRecordArrays(record);
    return 0;
}

void printSummary(ZLV_context *ctx)
{
    const int32_t vars = ctx->app_n - ctx->pre_n;
    const int32_t cons = ctx->app_m - ctx->pre_m;
    if (vars == 1) printMessage(ctx, "Zelvio presolve eliminated 1 variable ");
    else printMessage(ctx, "Zelvio presolve eliminated %d variables ", vars);
    if (cons == 1) printMessage(ctx, "and 1 constraint.\n");
    else printMessage(ctx, "and %d constraints.\n", cons);
    printMessage(ctx, "\n");
}

/* The reductions of a cold presolve; 0 or the negative code that ends
 * presolve. */
int reduce(ZLV_context *ctx, PassWork &work)
{
    freePresolveRecord(ctx, ctx->presolveRecord);
    ctx->presolveRecord = nullptr;
    ctx->presolveRecord = newPresolveRecord(ctx);
    ZLV_presolve_record *record = ctx->presolveRecord;
    fixEqualBoundVars(ctx, record, -1, work.specialVars.p);
    if (ctx->app_m == 0) {
        const int code = checkUnboundedNoCons(ctx, record);
        if (code < 0) return code;
    }
    if (ctx->numConsLinear > 0 || countCandidateColumns(ctx) > 0) {
        const int code = runPasses(ctx, record, work);
        if (code < 0) return code;
    }
    return finishReductions(ctx, record, work);
}

/* Presolve proper, from the presolved bounds to the compacted problem; 1
 * or the negative code that ends the solve. */
int runPresolve(ZLV_context *ctx, bool cold)
{
    const int32_t n = ctx->app_n, m = ctx->app_m;
    if (cold) {
        std::memcpy(ctx->app_xLoPresolve, ctx->app_xLoBnds, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(ctx->app_xUpPresolve, ctx->app_xUpBnds, sizeof(double) * static_cast<size_t>(n));
    }
    /* The effective row bounds: a side found redundant is dropped here. */
    PassWork work;
    allocDoubleArray(ctx, &work.effLo.p, presolveCount(m));
    allocDoubleArray(ctx, &work.effUp.p, presolveCount(m));
    if (m > 0) {
        std::memcpy(work.effLo.p, ctx->app_cLoBnds, sizeof(double) * static_cast<size_t>(m));
        std::memcpy(work.effUp.p, ctx->app_cUpBnds, sizeof(double) * static_cast<size_t>(m));
    }
    allocIntArray(ctx, &work.specialVars.p, presolveCount(n));
    if (cold) {
        markSpecialVars(ctx, work.specialVars.p);
        const int code = reduce(ctx, work);
        if (code < 0) return code;
    }
    compactInternalProblem(ctx, ctx->varRemovedBefore, ctx->conRemovedBefore, work.effLo.p, work.effUp.p);
    if (ctx->presolve != 0) printSummary(ctx);
    return 1;
}

/* Split rows, Hessian and residual structure, classes, and the arrays the
 * algorithms and the scaling fill. */
void completeInternalProblem(ZLV_context *ctx)
{
    splitRangeConstraints(ctx);
    buildInternalHessianStructure(ctx);
    if (ctx->isLsq) compactResidualJacobian(ctx);
    const int32_t n = ctx->pre_n, m = ctx->pre_m;
    allocIntArray(ctx, &ctx->pre_xBndClass, presolveCount(n));
    allocIntArray(ctx, &ctx->conType, presolveCount(m));
    classifyInternalProblem(ctx);
    if (ctx->scale != 0) allocDoubleArray(ctx, &ctx->pre_cScaleFactors, static_cast<uint64_t>(m) + 1);
    allocDoubleArray(ctx, &ctx->pre_cIterate, presolveCount(m));
    allocDoubleArray(ctx, &ctx->pre_lambdaIterate, presolveCount(static_cast<int64_t>(m) + n));
    ctx->presolveRedo = 0;
    ctx->presolveDone = 1;
}

} // namespace

int presolveAnalyze(ZLV_context *ctx)
{
    if (ctx->debug == 2) printMessage(ctx, "--- Debug: entered presolveAnalyze\n");
    const int32_t newCons = std::max(0, ctx->app_m - ctx->presolveMarkedCons);
    const bool warm = ctx->firstSolveState == 2;

    /* A warm restart of an unchanged model keeps everything but the
     * variable part (start values, bounds) of the internal problem it
     * already has. */
    if (warm && ctx->modelState < 1 && ctx->pre_xBndClass != nullptr && ctx->varUserToInternal != nullptr) {
        compactInternalVars(ctx);
        classifyInternalProblem(ctx);
        ctx->presolveDone = 1;
        return 1;
    }
    if (ctx->presolveDone == 1 && ctx->presolveRedo == 0) return 1;
    if (ctx->presolve_debug == 2) printProblemDefinition(ctx);

    const uint64_t un = presolveCount(ctx->app_n), um = presolveCount(ctx->app_m);
    allocIntArray(ctx, &ctx->varRemovedBefore, un);
    allocIntArray(ctx, &ctx->conRemovedBefore, um);
    std::fill(ctx->varRemovedBefore, ctx->varRemovedBefore + un, 0);
    std::fill(ctx->conRemovedBefore, ctx->conRemovedBefore + um, 0);
    initInternalProblem(ctx, newCons);

    if (removeRowsWithoutBounds(ctx))
        compactInternalProblem(ctx, ctx->varRemovedBefore, ctx->conRemovedBefore, ctx->app_cLoBnds, ctx->app_cUpBnds);
    if (ctx->presolve != 0 || complementarityWork(ctx)) {
        const int code = runPresolve(ctx, !warm);
        if (code < 0) return code;
    } else if (!warm) {
        /* Nothing of an earlier presolve describes this internal problem;
         * its changes must not reach the transforms. */
        freePresolveRecord(ctx, ctx->presolveRecord);
        ctx->presolveRecord = nullptr;
    }
    completeInternalProblem(ctx);
    return 1;
}

namespace {

/* Rows added since the reductions were made may hold a variable that a
 * reduction took out: a column eliminated through its row, or a variable
 * fixed by an argument over the rows it was in (an empty column at the
 * bound its cost prefers). Such a reduction says nothing about the larger
 * problem, and the new row would see the variable frozen at its old value.
 * Only a variable its own bounds fix may appear. */
bool newRowsAvoidReducedVars(const ZLV_context *ctx)
{
    if (ctx->app_m <= ctx->presolveMarkedCons || ctx->app_jacIndexCons == nullptr || ctx->app_jacIndexVars == nullptr)
        return true;
    for (int64_t e = 0; e < ctx->app_nnzJ; ++e) {
        if (ctx->app_jacIndexCons[e] < ctx->presolveMarkedCons) continue;
        const int32_t j = ctx->app_jacIndexVars[e];
        if (ctx->varRemoved[j] != 0 && ctx->app_xLoBnds[j] != ctx->app_xUpBnds[j]) return false;
    }
    return true;
}

} // namespace

int presolveStateHolds(const ZLV_context *ctx)
{
    if (ctx->varRemoved == nullptr || ctx->varRemovedReason == nullptr || ctx->app_xLoPresolve == nullptr ||
        ctx->app_xUpPresolve == nullptr || ctx->app_xLoBnds == nullptr || ctx->app_xUpBnds == nullptr)
        return 1;
    /* Without a record nothing was reduced, and the presolved bounds are
     * the user bounds the internal problem was built from. */
    const ZLV_presolve_record *record = ctx->presolveRecord;
    const bool made = record != nullptr && record->madeXLo != nullptr && record->madeXUp != nullptr;
    const double *madeLo = made ? record->madeXLo : ctx->app_xLoPresolve;
    const double *madeUp = made ? record->madeXUp : ctx->app_xUpPresolve;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const double lo = ctx->app_xLoBnds[j], up = ctx->app_xUpBnds[j];
        const bool inside = madeLo[j] <= lo && up <= madeUp[j];
        if (ctx->varRemoved[j] == 0) {
            if (!inside) return 0;
            continue;
        }
        const int32_t reason = ctx->varRemovedReason[j];
        if (reason == 5 || reason == 6) {
            /* Its bounds went into the row's other variable. */
            if (lo != madeLo[j] || up != madeUp[j]) return 0;
            continue;
        }
        const double value = ctx->app_xLoPresolve[j];
        if (!inside || value < lo || value > up) return 0;
    }
    return newRowsAvoidReducedVars(ctx) ? 1 : 0;
}

void releaseInternalProblem(ZLV_context *ctx)
{
    double **doubles[] = {&ctx->pre_x, &ctx->pre_xLoBnds, &ctx->pre_xUpBnds, &ctx->pre_objGrad, &ctx->pre_hessVector,
                          &ctx->pre_c, &ctx->pre_cLoBnds, &ctx->pre_cUpBnds, &ctx->pre_jac, &ctx->pre_lambda,
                          &ctx->pre_hess, &ctx->pre_rsdJac, &ctx->pre_cScaleFactors, &ctx->pre_xScaleFactors,
                          &ctx->pre_xScaleCenters, &ctx->pre_cUserScaleFactors, &ctx->pre_cIterate,
                          &ctx->pre_lambdaIterate, &ctx->app_xLoPresolve, &ctx->app_xUpPresolve, &ctx->app_cLoTight,
                          &ctx->app_cUpTight, &ctx->conConstant, &ctx->csrJacValues};
    for (double **p : doubles) freeDoubleArray(p);
    int32_t **ints[] = {&ctx->pre_xType, &ctx->pre_honorBnds, &ctx->pre_linearVars, &ctx->pre_xBndClass,
                        &ctx->pre_conType, &ctx->conType, &ctx->pre_splitPartner, &ctx->pre_jacIndexVars,
                        &ctx->pre_jacIndexCons, &ctx->pre_hessIndexRows, &ctx->pre_hessIndexCols,
                        &ctx->pre_rsdJacVars, &ctx->ccIndexList1, &ctx->ccIndexList2, &ctx->conQuadConvex,
                        &ctx->varRemoved, &ctx->varRemovedReason, &ctx->conRemoved, &ctx->conRemovedReason,
                        &ctx->compRemoved, &ctx->conIsRange, &ctx->csrJacVars, &ctx->csrJacRowLen,
                        &ctx->linearOnlyVars, &ctx->app_xMaxConType, &ctx->varUserToInternal,
                        &ctx->conUserToInternal, &ctx->varRemovedBefore, &ctx->conRemovedBefore};
    for (int32_t **p : ints) freeIntArray(p);
    int64_t **longs[] = {&ctx->pre_hessRowStart, &ctx->pre_hessIndexCols64, &ctx->pre_rsdJacRowStart,
                         &ctx->csrJacRowStart, &ctx->jacElemToInternal};
    for (int64_t **p : longs) freeLongArray(p);
    ctx->presolveDone = 0;
    ctx->scaleFactorsReady = 0;
}
