/*
 * barrierHessStruct.cpp -- the dense reduced Hessian Z^T H Z of the direct
 * step with the dense QR solver (Z spans the null space of the Jacobian).
 */
#include <algorithm>

#include "barrier/barrierHessian.h"
#include "barrier/barrierLinsys.h"
#include "context/zlvMemory.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvLapack.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvQuasiNewton.h"
#include "linalg/zlvSparse.h"
#include "linalg/zlvVector.h"

namespace {

/* The KKT solve without the limited-memory correction, for the set-up of
 * that correction. */
void solveWithoutCorrection(ZLV_context *ctx, void *, double *rhs)
{
    // The solve is given barWork[3], barRowWork[3] and barFullWork[1] to [3], so the set-up that
    // calls this must not keep its own data in them.
    ZLV_barrier_state &b = ctx->bar;
    barrierKKTsolve(ctx, b.barWork[3], b.barRowWork[3], rhs, b.barFullWork[1], b.barFullWork[2], b.barFullWork[3], 0,
                    1);
}

double initialScale(const ZLV_context *ctx)
{
    // Before any limited-memory data exists the Hessian model is the identity.
    return ctx->lbfgs != nullptr ? ctx->lbfgs->sigma : 1.0;
}

} // namespace

int barrierReducedHessian(ZLV_context *ctx, const double *Z, double *out)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t a = ctx->barNumPrimal;
    // The null space has one column per variable beyond the Jacobian's rank: 10 primal entries and
    // rank 7 give a 3 by 3 result. With none left, out is not touched.
    const int32_t cols = a - b.qrFactors->rank;
    if (cols < 1) return 0;
    if (cols > b.reducedHessCapacity) {
        // The allocation may move reducedHess, so whether out points to it has to be noted before
        // and out set again after. A caller that passed this store must read b.reducedHess
        // afterwards, not its old pointer.
        const bool intoStore = out == b.reducedHess;
        // A quarter of headroom, capped at the full dimension, avoids a new allocation each time
        // the rank drops a little: 40 columns reserve 50.
        const int32_t capacity = std::min(a, cols + cols / 4);
        const uint64_t square = static_cast<uint64_t>(capacity) * static_cast<uint64_t>(capacity);
        allocDoubleArray(ctx, &b.reducedHess, square);
        allocDoubleArray(ctx, &b.reducedHessFactor, square);
        b.reducedHessCapacity = capacity;
        if (intoStore) out = b.reducedHess;
    }
    const bool lbfgs = ctx->hessoptInUse == 6;
    ZLV_coo_matrix H{};
    H.nnz = ctx->pre_nnzH;
    H.rowIndex = ctx->pre_hessIndexRows;
    H.colIndex = ctx->pre_hessIndexCols;
    H.values = ctx->pre_hess;

    // Without rows nothing restricts the step, so Z is not used and out receives the Hessian
    // itself as a full a by a matrix.
    if (b.barNumRows < 1) {
        fillDoubleVector64(ctx, static_cast<int64_t>(a) * a, 0.0, out, 1);
        if (lbfgs) {
            for (int32_t i = 0; i < a; ++i) out[i + static_cast<int64_t>(a) * i] = initialScale(ctx);
        } else {
            for (int64_t k = 0; k < H.nnz; ++k) {
                const int32_t i = H.rowIndex[k], j = H.colIndex[k];
                out[i + static_cast<int64_t>(a) * j] += H.values[k];
                // An off-diagonal entry is stored once and stands for both triangles; the diagonal
                // must not be added twice.
                if (i != j) out[j + static_cast<int64_t>(a) * i] += H.values[k];
            }
        }
        return 0;
    }

    /* T = H Z column by column (structural part, then the slack diagonal),
     * then out = Z^T T. */
    ZlvScopedDoubles T;
    allocDoubleArray(ctx, &T.p, static_cast<uint64_t>(a) * static_cast<uint64_t>(cols));
    const int32_t nVars = b.barNumVars;
    for (int32_t c = 0; c < cols; ++c) {
        const double *z = Z + static_cast<int64_t>(a) * c;
        double *t = T.p + static_cast<int64_t>(a) * c;
        if (lbfgs) {
            const double sigma = initialScale(ctx);
            for (int32_t i = 0; i < nVars; ++i) t[i] = sigma * z[i];
        } else {
            multiplyCooSymVec(ctx, 0, nVars, &H, z, t);
        }
        for (int32_t k = 0; k < b.barNumSlacks; ++k) t[nVars + k] = b.barSlackHessDiag[k] * z[nVars + k];
    }
    const double one = 1.0, zero = 0.0;
    zlvDgemm(ctx, 2, 1, &cols, &cols, &a, &one, Z, &a, T.p, &a, &zero, out, &cols);
    return 0;
}

void addToDenseDiagonal(ZLV_context *, int32_t k, double *A, double value)
{
    // In column order the diagonal entries lie k + 1 apart: for k = 3 they are 0, 4 and 8.
    for (int32_t i = 0; i < k; ++i) A[i + static_cast<int64_t>(k) * i] += value;
}

int factorReducedHessian(ZLV_context *ctx, int32_t k, double *A)
{
    int info = 0;
    const int order = k;
    // The Cholesky factor overwrites the upper triangle of A. A positive info means the matrix is
    // not positive definite; it goes back to the caller and no correction is set up.
    dpotrf_("U", &order, A, &order, &info, 1);
    if (info != 0 || ctx->hessoptInUse != 6 || ctx->lbfgs == nullptr) return info;
    ZLV_barrier_linsys &ls = ctx->lsys;
    if (ls.lbfgsF == nullptr) return info;
    const ZLV_lbfgs_memory *mem = ctx->lbfgs;
    // The set-up solves through solveWithoutCorrection, so it has to wait until the factorisation
    // has succeeded.
    setupLbfgsWoodbury(ctx, ctx->pre_n, ctx->lmsize, ctx->ldm, ls.lbfgsLd, ls.lbfgsN, ctx->S, ctx->Y,
                       ctx->middleFactor, ls.lbfgsF, ls.lbfgsZt, ls.lbfgsV, ls.lbfgsRhs, mem->sigma, mem->numPairs,
                       mem->oldestSlot, ls.lbfgsPivots, solveWithoutCorrection, nullptr);
    // The number of pairs the correction was built from is stored with it, and lbfgsReady is
    // raised only once the set-up is done.
    ls.lbfgsK = mem->numPairs;
    ls.lbfgsReady = 1;
    return info;
}
