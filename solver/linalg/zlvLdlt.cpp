/* zlvLdlt.cpp -- the LDL^T layer's front end: controls, the state of the
 * record, the checks of pattern and values, the choice of back-end and the
 * flags every result derives from its status. */
#include "linalg/zlvLdltBackend.h"

#include <cinttypes>
#include <cmath>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

/* Flags follow from the status alone, so that every path of every back-end
 * reports a failure the same way; above all, no failed call leaves a count
 * that an inertia test could accept. */
int finish(ZLV_ldlt_result *res, int status)
{
    res->status = status;
    res->outOfMemory = status == ZLV_LDLT_ERR_MEMORY;
    res->fatal = status == ZLV_LDLT_ERR_INPUT || status == ZLV_LDLT_ERR_STORAGE ||
                 status == ZLV_LDLT_ERR_FATAL;
    res->singular = status == ZLV_LDLT_ERR_SINGULAR;
    res->signFailure = status == ZLV_LDLT_ERR_SIGN;
    res->rankDeficient = status >= 0 && res->nullPivots > 0;
    if (status < 0) res->negEig = ZLV_LDLT_NEG_UNKNOWN;
    return status;
}

int inputError(ZLV_context *ctx, ZLV_ldlt_result *res, const char *what, int64_t where, int64_t value)
{
    if (ctx->debug == 1)
        printMessage(ctx, "*** LDL^T analysis: %s (at %" PRId64 ": %" PRId64 ")\n", what, where, value);
    return finish(res, ZLV_LDLT_ERR_INPUT);
}

/* The pattern must be the upper triangle in 1-based compressed rows; MUMPS
 * would drop entries out of range silently and the dense back-end would
 * write outside its matrix. */
int checkPattern(ZLV_context *ctx, int32_t n, int64_t nnz, const int64_t *rowStarts,
                 const int32_t *colIndex, ZLV_ldlt_result *res)
{
    if (n < 0) return inputError(ctx, res, "negative order", 0, n);
    if (nnz < 0) return inputError(ctx, res, "negative number of entries", 0, nnz);
    if (n == 0 && nnz == 0 && rowStarts == nullptr) return ZLV_LDLT_OK;
    if (rowStarts == nullptr) return inputError(ctx, res, "no row starts", 0, 0);
    if (nnz > 0 && colIndex == nullptr) return inputError(ctx, res, "no column indices", 0, 0);
    if (rowStarts[0] != 1) return inputError(ctx, res, "first row start is not 1", 0, rowStarts[0]);
    for (int32_t i = 0; i < n; i++) {
        const int64_t lo = rowStarts[i], hi = rowStarts[i + 1];
        if (hi < lo || hi > nnz + 1) return inputError(ctx, res, "row starts out of order", i + 1, hi);
        for (int64_t p = lo; p < hi; p++) {
            const int32_t c = colIndex[p - 1];
            if (c <= i || c > n) return inputError(ctx, res, "column outside the upper triangle", p, c);
        }
    }
    if (rowStarts[n] != nnz + 1)
        return inputError(ctx, res, "last row start is not nnz + 1", n, rowStarts[n]);
    return ZLV_LDLT_OK;
}

int resolveBackend(const ZLV_ldlt_controls *c, int32_t n)
{
    if (c->backend == ZLV_LDLT_MUMPS || c->backend == ZLV_LDLT_DENSE) return c->backend;
    return n <= c->denseMaxDim ? ZLV_LDLT_DENSE : ZLV_LDLT_MUMPS;
}

void debugFailure(ZLV_context *ctx, const char *phase, const ZLV_ldlt_result *res)
{
    if (ctx->debug == 1 && res->status < 0)
        printMessage(ctx, "*** LDL^T %s failed with status %d (back-end %" PRId64 ", %" PRId64 ")\n",
                     phase, res->status, res->backendInfo[0], res->backendInfo[1]);
}

/* Only one back-end holds memory at a time. */
void useOnly(ZLV_context *ctx, ZLV_ldlt *L, int backend)
{
    if (backend != ZLV_LDLT_MUMPS && backend != ZLV_LDLT_BORDERED) ldltMumpsRelease(L);
    if (backend != ZLV_LDLT_DENSE) ldltDenseRelease(L);
    if (backend != ZLV_LDLT_DIAGONAL) ldltDiagRelease(L);
    if (backend != ZLV_LDLT_BORDERED) ldltBorderRelease(ctx, L);
    L->backend = backend;
}

/* A diagonal whose row i is position i needs no coordinates: the copy goes
 * (8 bytes an entry, on the AUG system of a problem with 10^6 bounded
 * variables 8 MB) and the back-end reads value i as row i's. */
int analyseDiagonal(ZLV_context *ctx, ZLV_ldlt *L, ZLV_ldlt_result *res)
{
    bool inOrder = L->nnz == L->n;
    for (int64_t p = 0; p < L->nnz && inOrder; p++) inOrder = L->rowOf[p] == p + 1;
    if (inOrder) {
        freeIntArray(&L->rowOf);
        freeIntArray(&L->colOf);
    }
    return ldltDiagAnalyse(ctx, L, res);
}

/* The end of every analysis: the state, and an inertia no one may read. */
int analysisDone(ZLV_context *ctx, ZLV_ldlt *L, ZLV_ldlt_result *res, int status)
{
    if (status >= 0) {
        L->state = ZLV_LDLT_ANALYSED;
        L->patternId++;
        L->analyseCount++;
    }
    finish(res, status);
    res->negEig = ZLV_LDLT_NEG_UNKNOWN; /* an analysis counts nothing */
    debugFailure(ctx, "analysis", res);
    return status;
}

} // namespace

void ldltDefaultControls(ZLV_ldlt_controls *c)
{
    c->backend = ZLV_LDLT_AUTO;
    c->denseMaxDim = ZLV_LDLT_DENSE_MAX_DIM;
    c->ordering = ZLV_LDLT_ORDER_AUTO;
    c->noPivoting = 0;
    /* MUMPS's own default: stable factors. The barrier systems pass option
     * linsolver_pivottol instead and refine their solutions. */
    c->pivotTol = 0.01;
    c->staticPivot = 0.0;
    /* Absolute, like the zero-pivot tests of the solvers this layer
     * replaces: barrier matrices mix entries of 1e-10 and 1e10, and a
     * relative test would take genuine small pivots for null ones. */
    c->nullPivotTol = 1e-20;
    c->workspacePercent = -1;
    c->memoryLimitMb = 0;
    c->maxStorageRetries = 8;
    c->fillLimit = ZLV_LDLT_FILL_LIMIT;
    c->border = 1;
}

void ldltResetResult(ZLV_ldlt_result *res)
{
    *res = ZLV_ldlt_result{};
    res->negEig = ZLV_LDLT_NEG_UNKNOWN;
}

void ldltCreate(ZLV_context *ctx, ZLV_ldlt *L, const ZLV_ldlt_controls *controls)
{
    *L = ZLV_ldlt{};
    ldltSetControls(ctx, L, controls);
}

void ldltSetControls(ZLV_context *, ZLV_ldlt *L, const ZLV_ldlt_controls *controls)
{
    if (controls != nullptr)
        L->controls = *controls;
    else
        ldltDefaultControls(&L->controls);
}

void ldltMarkStale(ZLV_ldlt *L)
{
    if (L->state == ZLV_LDLT_FACTORED) L->state = ZLV_LDLT_ANALYSED;
}

int ldltAnalyse(ZLV_context *ctx, ZLV_ldlt *L, int32_t n, int64_t nnz, const int64_t *rowStarts,
                const int32_t *colIndex, ZLV_ldlt_result *res)
{
    ldltResetResult(res);
    /* Whatever happens below, the old pattern, analysis and factors are gone. */
    L->state = ZLV_LDLT_EMPTY;
    L->factorPatternId = 0;
    int status = checkPattern(ctx, n, nnz, rowStarts, colIndex, res);
    if (status < 0) return status;

    L->n = n;
    L->nnz = nnz;
    /* Every back-end reads the pattern as coordinates; MUMPS keeps reading
     * it at every factorization, so the layer owns its copy. */
    allocIntArray(ctx, &L->rowOf, static_cast<uint64_t>(nnz));
    allocIntArray(ctx, &L->colOf, static_cast<uint64_t>(nnz));
    for (int32_t i = 0; i < n; i++)
        for (int64_t p = rowStarts[i]; p < rowStarts[i + 1]; p++) {
            L->rowOf[p - 1] = i + 1;
            L->colOf[p - 1] = colIndex[p - 1];
        }

    int backend = resolveBackend(&L->controls, n);
    const bool automatic = L->controls.backend == ZLV_LDLT_AUTO;
    if (automatic && n > 0 && ldltPatternIsDiagonal(nnz, L->rowOf, L->colOf)) backend = ZLV_LDLT_DIAGONAL;
    if (backend == ZLV_LDLT_DENSE && n > ZLV_LDLT_DENSE_LIMIT)
        return inputError(ctx, res, "order too large for the dense back-end", 0, n);
    /* Dense rows steer the sparse back-ends: the bordered one takes a few
     * of them out, MUMPS orders them last (zlvLdlt.h). */
    int32_t dense[ZLV_LDLT_MAX_BORDER];
    L->denseRows = 0;
    if (backend == ZLV_LDLT_MUMPS)
        L->denseRows = ldltDenseRows(ctx, n, nnz, L->rowOf, L->colOf, dense, ZLV_LDLT_MAX_BORDER);
    if (automatic && backend == ZLV_LDLT_MUMPS && L->controls.border && L->denseRows > 0 &&
        L->denseRows <= ZLV_LDLT_MAX_BORDER)
        backend = ZLV_LDLT_BORDERED;
    useOnly(ctx, L, backend);

    if (n == 0)
        status = ZLV_LDLT_OK;
    else if (backend == ZLV_LDLT_BORDERED)
        status = ldltBorderAnalyse(ctx, L, dense, static_cast<int32_t>(L->denseRows), res);
    else if (backend == ZLV_LDLT_MUMPS)
        status = ldltMumpsAnalyse(ctx, L, res);
    else if (backend == ZLV_LDLT_DIAGONAL)
        status = analyseDiagonal(ctx, L, res);
    else
        status = ldltDenseAnalyse(ctx, L, res);
    return analysisDone(ctx, L, res, status);
}

int ldltAnalyseDiagonal(ZLV_context *ctx, ZLV_ldlt *L, int32_t n, ZLV_ldlt_result *res)
{
    ldltResetResult(res);
    L->state = ZLV_LDLT_EMPTY;
    L->factorPatternId = 0;
    if (n < 0) return inputError(ctx, res, "negative order", 0, n);
    L->n = n;
    L->nnz = n;
    L->denseRows = 0;
    freeIntArray(&L->rowOf);
    freeIntArray(&L->colOf);
    useOnly(ctx, L, ZLV_LDLT_DIAGONAL);
    return analysisDone(ctx, L, res, n == 0 ? ZLV_LDLT_OK : ldltDiagAnalyse(ctx, L, res));
}

int ldltFactor(ZLV_context *ctx, ZLV_ldlt *L, const double *values, int64_t maxNegPivots,
               ZLV_ldlt_result *res)
{
    ldltResetResult(res);
    if (L->state == ZLV_LDLT_EMPTY) {
        finish(res, ZLV_LDLT_ERR_STATE);
        if (ctx->debug == 1) printMessage(ctx, "*** LDL^T factorization without an analysis\n");
        return res->status;
    }
    /* The old factors are gone from here on: a failure must not leave them
     * to be used for this matrix. */
    L->state = ZLV_LDLT_ANALYSED;
    if (L->nnz > 0 && values == nullptr) return finish(res, ZLV_LDLT_ERR_INPUT);
    for (int64_t p = 0; p < L->nnz; p++)
        if (!std::isfinite(values[p])) {
            res->backendInfo[0] = p + 1;
            finish(res, ZLV_LDLT_ERR_VALUES);
            debugFailure(ctx, "factorization", res);
            return res->status;
        }

    int status;
    if (L->n == 0) {
        res->negEig = 0;
        status = ZLV_LDLT_OK;
    } else if (L->backend == ZLV_LDLT_BORDERED) {
        status = ldltBorderFactor(ctx, L, values, maxNegPivots, res);
    } else if (L->backend == ZLV_LDLT_MUMPS) {
        status = ldltMumpsFactor(ctx, L, values, maxNegPivots, res);
    } else if (L->backend == ZLV_LDLT_DIAGONAL) {
        status = ldltDiagFactor(ctx, L, values, maxNegPivots, res);
    } else {
        status = ldltDenseFactor(ctx, L, values, res);
    }
    if (status >= 0) {
        L->state = ZLV_LDLT_FACTORED;
        L->factorPatternId = L->patternId;
        L->factorCount++;
    }
    finish(res, status);
    debugFailure(ctx, "factorization", res);
    return status;
}

int64_t ldltNullPivotRows(const ZLV_ldlt *L, int32_t *rows, int64_t capacity)
{
    if (L->state != ZLV_LDLT_FACTORED || L->n == 0) return 0;
    if (L->backend == ZLV_LDLT_BORDERED) return ldltBorderNullPivotRows(L, rows, capacity);
    if (L->backend == ZLV_LDLT_MUMPS) return ldltMumpsNullPivotRows(L, rows, capacity);
    if (L->backend == ZLV_LDLT_DIAGONAL) return ldltDiagNullPivotRows(L, rows, capacity);
    return ldltDenseNullPivotRows(L, rows, capacity);
}

int ldltSolveMany(ZLV_context *ctx, ZLV_ldlt *L, int32_t nrhs, double *rhs, int64_t ld,
                  ZLV_ldlt_result *res)
{
    ldltResetResult(res);
    if (L->state != ZLV_LDLT_FACTORED || L->factorPatternId != L->patternId) {
        finish(res, ZLV_LDLT_ERR_STATE);
        if (ctx->debug == 1) printMessage(ctx, "*** LDL^T solve without current factors\n");
        return res->status;
    }
    if (nrhs < 0 || (nrhs > 0 && L->n > 0 && (rhs == nullptr || ld < L->n)))
        return finish(res, ZLV_LDLT_ERR_INPUT);
    int status = ZLV_LDLT_OK;
    if (nrhs > 0 && L->n > 0) {
        if (L->backend == ZLV_LDLT_BORDERED)
            status = ldltBorderSolve(ctx, L, nrhs, rhs, ld, res);
        else if (L->backend == ZLV_LDLT_MUMPS)
            status = ldltMumpsSolve(ctx, L, nrhs, rhs, ld, res);
        else if (L->backend == ZLV_LDLT_DIAGONAL)
            status = ldltDiagSolve(ctx, L, nrhs, rhs, ld, res);
        else
            status = ldltDenseSolve(ctx, L, nrhs, rhs, ld, res);
    }
    if (status >= 0) L->solveCount++;
    finish(res, status);
    res->negEig = ZLV_LDLT_NEG_UNKNOWN; /* a solve counts nothing */
    debugFailure(ctx, "solve", res);
    return status;
}

int ldltSolve(ZLV_context *ctx, ZLV_ldlt *L, double *rhs, ZLV_ldlt_result *res)
{
    return ldltSolveMany(ctx, L, 1, rhs, L->n > 1 ? L->n : 1, res);
}

void ldltRelease(ZLV_context *ctx, ZLV_ldlt *L)
{
    ldltBorderRelease(ctx, L);
    ldltMumpsRelease(L);
    ldltDenseRelease(L);
    ldltDiagRelease(L);
    freeIntArray(&L->rowOf);
    freeIntArray(&L->colOf);
    L->state = ZLV_LDLT_EMPTY;
    L->backend = 0;
    L->orderingUsed = 0;
    L->denseRows = 0;
    L->n = 0;
    L->nnz = 0;
    L->factorPatternId = 0;
}
