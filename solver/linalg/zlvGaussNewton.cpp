/* zlvGaussNewton.cpp -- set-up, refresh and release of the Gauss-Newton
 * Hessian of least-squares models. */
#include "linalg/zlvGaussNewton.h"

#include "context/zlvMemory.h"
#include "linalg/zlvSparse.h"
#include "linalg/zlvStructure.h"
#include "linalg/zlvVector.h"

namespace {

constexpr int kGaussNewtonMode = 7;
constexpr int kStructureInvalid = -1;

// Wraps the context's arrays without copying or owning them, so the view is valid only until
// freeGaussNewtonHessian. It takes gnJacCols64 because this matrix type has 64-bit column indices.
ZLV_csr64_matrix gaussNewtonJacobian(const ZLV_context *ctx)
{
    ZLV_csr64_matrix J;
    J.nRows = ctx->numRsds;
    J.nCols = ctx->lsq_n;
    J.nnz = ctx->nnzRsdJac;
    J.rowStart = ctx->gnJacRowStart;
    J.colIndex = ctx->gnJacCols64;
    J.values = ctx->gnJacValues;
    J.handle = nullptr;
    return J;
}

/* The residual Jacobian comes from the user unchecked; an index out of
 * range would make the compression write outside its arrays. */
bool residualJacobianInRange(const ZLV_context *ctx)
{
    const int64_t m = ctx->numRsds, n = ctx->lsq_n, nnz = ctx->nnzRsdJac;
    if (m < 0 || n < 0 || nnz < 0) return false;
    // Null arrays are acceptable only when there are no entries to read.
    if (nnz > 0 && (ctx->rsdJacIndexRsds == nullptr || ctx->rsdJacIndexVars == nullptr ||
                    ctx->rsdJac == nullptr))
        return false;
    for (int64_t k = 0; k < nnz; k++) {
        const int64_t r = ctx->rsdJacIndexRsds[k], c = ctx->rsdJacIndexVars[k];
        // Indices count from 0: with m = 3, residuals 0 to 2 pass and 3 is rejected.
        if (r < 0 || r >= m || c < 0 || c >= n) return false;
    }
    return true;
}

int buildPattern(ZLV_context *ctx)
{
    const int32_t m = ctx->numRsds, n = ctx->lsq_n;
    const int64_t nnz = ctx->nnzRsdJac;
    // With every entry 1, the first product depends on structure alone: two variables that share
    // two residuals give the value 2.
    fillDoubleVector64(ctx, nnz, 1.0, ctx->rsdJac, 1);

    const uint64_t count = static_cast<uint64_t>(nnz);
    allocInt64Array(ctx, &ctx->gnJacRowStart, static_cast<uint64_t>(m) + 1);
    allocIntArray(ctx, &ctx->gnJacCols, count);
    allocInt64Array(ctx, &ctx->gnJacCols64, count);
    allocInt64Array(ctx, &ctx->gnJacPerm, count);
    allocDoubleArray(ctx, &ctx->gnJacValues, count);

    /* Rows keep each residual's entries in their coordinate order: the A^T A
     * product needs no sorted rows, and none are asked for. */
    int64_t nnzOut = 0;
    // gnJacPerm[i] is the coordinate position of compressed entry i. Residual indices 1, 0, 1 give
    // the permutation 1, 0, 2, which refreshGaussNewtonHessian reuses to gather new values without
    // compressing again.
    tripletsToCompressed(ctx, 0, 0, m, n, nnz, ctx->rsdJacIndexRsds, ctx->rsdJacIndexVars, &nnzOut,
                         ctx->gnJacRowStart, ctx->gnJacCols, ctx->gnJacPerm);
    for (int64_t i = 0; i < nnz; i++) {
        ctx->gnJacValues[i] = ctx->rsdJac[ctx->gnJacPerm[i]];
        ctx->gnJacCols64[i] = ctx->gnJacCols[i];
    }

    ZLV_csr64_matrix J = gaussNewtonJacobian(ctx);
    int64_t nnzH = 0;
    // The count comes first because it sizes the three Hessian arrays that the product below
    // fills.
    int status = countATANonzeros(ctx, &J, &nnzH);
    if (status != 0) return status;
    ctx->app_nnzH = nnzH;
    allocIntArray(ctx, &ctx->app_hessIndexRows, static_cast<uint64_t>(nnzH));
    allocIntArray(ctx, &ctx->app_hessIndexCols, static_cast<uint64_t>(nnzH));
    allocDoubleArray(ctx, &ctx->app_hess, static_cast<uint64_t>(nnzH));

    ZLV_coo_matrix H;
    H.nnz = nnzH;
    H.rowIndex = ctx->app_hessIndexRows;
    H.colIndex = ctx->app_hessIndexCols;
    H.values = ctx->app_hess;
    return multiplyATDA(ctx, 0, &J, nullptr, &H);
}

} // namespace

void freeGaussNewtonHessian(ZLV_context *ctx)
{
    freeInt64Array(&ctx->gnJacRowStart);
    freeIntArray(&ctx->gnJacCols);
    freeInt64Array(&ctx->gnJacCols64);
    freeInt64Array(&ctx->gnJacPerm);
    freeDoubleArray(&ctx->gnJacValues);
}

int setupGaussNewtonHessian(ZLV_context *ctx, int32_t *gnByProducts)
{
    // Freeing first, whatever the mode, keeps a refresh from using the structure of an earlier
    // set-up.
    freeGaussNewtonHessian(ctx);
    *gnByProducts = 0;
    if (ctx->hessoptInUse != kGaussNewtonMode) return 0;
    if (ctx->algorithm == 2 || ctx->algorithm == 3) {
        *gnByProducts = 1;
        return 0;
    }
    // This check must precede buildPattern, which uses the indices without testing them.
    if (!residualJacobianInRange(ctx)) return kStructureInvalid;

    int status;
    // An exception part way through would leave some arrays allocated; they are released before it
    // travels on to the caller.
    try {
        status = buildPattern(ctx);
    } catch (...) {
        freeGaussNewtonHessian(ctx);
        throw;
    }
    if (status != 0) freeGaussNewtonHessian(ctx);
    return status;
}

int refreshGaussNewtonHessian(ZLV_context *ctx, double *hess)
{
    // The row starts serve as the mark of a finished set-up; they are absent under algorithms 2
    // and 3 and in other Hessian modes.
    if (ctx->gnJacRowStart == nullptr) return kStructureInvalid;
    // nnzRsdJac must still be the count used at set-up, since gnJacPerm and gnJacValues were sized
    // by it.
    const int64_t nnz = ctx->nnzRsdJac;
    for (int64_t i = 0; i < nnz; i++) ctx->gnJacValues[i] = ctx->rsdJac[ctx->gnJacPerm[i]];
    ZLV_csr64_matrix J = gaussNewtonJacobian(ctx);
    ZLV_coo_matrix H;
    H.nnz = ctx->app_nnzH;
    H.rowIndex = ctx->app_hessIndexRows;
    H.colIndex = ctx->app_hessIndexCols;
    // Values go to the caller's array, which needs room for app_nnzH entries; only the row and
    // column indices come from the context.
    H.values = hess;
    return multiplyATDA(ctx, 1, &J, nullptr, &H);
}
