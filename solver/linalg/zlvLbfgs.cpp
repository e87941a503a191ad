/* zlvLbfgs.cpp -- the compact limited-memory BFGS matrix: the incremental
 * update of its small matrices with rollback, the solve with its middle
 * matrix K, the product B v, and the Woodbury correction of KKT solves. */
#include "linalg/zlvQuasiNewton.h"

#include <cmath>
#include <cstring>

#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvLapack.h"
#include "linalg/zlvLinpack.h"
#include "linalg/zlvVector.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kTiny = 1e-15;
constexpr int kLeft = 1, kUpper = 1, kNoTrans = 1, kTrans = 2, kNonUnit = 2;
constexpr int32_t kMaxOrder = 2 * ZLV_LBFGS_MAX_MEMORY;

/* Slot (1 .. lmsize) of the pair of age rank i. */
inline int32_t slotOf(int32_t oldestSlot, int32_t i, int32_t lmsize)
{
    return (oldestSlot - 1 + i) % lmsize + 1;
}

/* First component of the pair in slot c; the components follow with
 * stride lmsize. */
template <class T>
inline T *pairStart(T *A, int32_t c)
{
    return A + (c - 1);
}

inline int64_t at(int32_t i, int32_t j, int32_t ld) { return static_cast<int64_t>(i) + static_cast<int64_t>(j) * ld; }

bool pairsFit(int32_t lmsize, int32_t ldm, int32_t k, int32_t oldestSlot)
{
    if (lmsize < 1 || lmsize > ZLV_LBFGS_MAX_MEMORY) return false;
    if (k < 0 || k > lmsize || ldm < 2 * k) return false;
    return k == 0 || (oldestSlot >= 1 && oldestSlot <= lmsize);
}

/* a = (Y^T v, sigma S^T v) over the held pairs in age order. */
void gatherPairs(ZLV_context *ctx, int32_t n, int32_t lmsize, const double *S, const double *Y,
                 const double *v, double sigma, int32_t k, int32_t oldestSlot, double *a)
{
    for (int32_t i = 0; i < k; i++) {
        const int32_t c = slotOf(oldestSlot, i, lmsize);
        a[i] = zlvDdot(ctx, n, pairStart(Y, c), lmsize, v, 1);
        a[k + i] = sigma * zlvDdot(ctx, n, pairStart(S, c), lmsize, v, 1);
    }
}

/* Row l of W = [Y  sigma S] in age order. */
void rowOfW(int32_t l, int32_t lmsize, const double *S, const double *Y, double sigma, int32_t k,
            int32_t oldestSlot, double *a)
{
    for (int32_t i = 0; i < k; i++) {
        const int64_t pos = static_cast<int64_t>(l) * lmsize + slotOf(oldestSlot, i, lmsize) - 1;
        a[i] = Y[pos];
        a[k + i] = sigma * S[pos];
    }
}

double scaleOfInitialMatrix(const ZLV_context *ctx, int32_t counter, int32_t lmsize, double sty,
                            double yty, double sts, double sigmaOld)
{
    if (sty <= 0.0) return 1.0;
    const bool hessianRatio = ctx->bfgs_scaling == 0 || ctx->bfgs_scaling == 2;
    if (counter <= lmsize) return std::fmin(1.0, hessianRatio ? sty / sts : yty / sty);
    const double qh = std::fabs(sts) < kTiny ? 1.0 : sty / sts;
    const double qi = std::fabs(sty) < kTiny ? 1.0 : yty / sty;
    switch (ctx->bfgs_scaling) {
    case 0: {
        /* Every tenth iteration the scale may fall freely; in between a
         * drop is limited so that one odd pair does not collapse it. */
        const double m = std::fmin(qh, qi);
        if (counter % 10 == 0) return m;
        return m >= sigmaOld ? m : std::fmin(qi, sigmaOld);
    }
    case 2:
        return qh;
    default:
        return qi;
    }
}

} // namespace

int updateLbfgsMemory(ZLV_context *ctx, int32_t n, int32_t lmsize, int32_t ldm, const double *s,
                      double sty, double yty, double sts, const double *y, double *S, double *Y,
                      double *middleFactor, int32_t counter, ZLV_lbfgs_memory *mem)
{
    if (mem == nullptr || lmsize < 1 || lmsize > ZLV_LBFGS_MAX_MEMORY || ldm < 2 * lmsize ||
        mem->capacity != lmsize || mem->n < n || mem->ldm < ldm)
        return ZLV_LBFGS_BAD_ARGS;
    const int32_t cap = mem->capacity;
    const size_t capBytes = sizeof(double) * static_cast<size_t>(cap);
    const size_t squareBytes = capBytes * static_cast<size_t>(cap);

    /* 1. What a failed factorization must put back. */
    const int32_t oldUpdates = mem->numUpdates, oldPairs = mem->numPairs;
    const int32_t oldOldest = mem->oldestSlot, oldNewest = mem->newestSlot;
    const double oldSigma = mem->sigma;
    std::memcpy(mem->savedD, mem->D, capBytes);
    std::memcpy(mem->savedSS, mem->SS, squareBytes);
    std::memcpy(mem->savedL, mem->L, squareBytes);

    /* 2. Where the new pair goes. */
    mem->numUpdates += 1;
    const bool wasFull = mem->numUpdates > lmsize;
    if (wasFull) {
        mem->numPairs = lmsize;
        mem->newestSlot = mem->newestSlot % lmsize + 1;
        mem->oldestSlot = mem->oldestSlot % lmsize + 1;
    } else {
        mem->numPairs = mem->numUpdates;
        mem->newestSlot = mem->numUpdates;
        mem->oldestSlot = 1;
    }
    const int32_t k = mem->numPairs;
    /* Only the leading 2k columns of the factor are rewritten below. */
    const size_t factorBytes = sizeof(double) * static_cast<size_t>(2 * k) * static_cast<size_t>(ldm);
    std::memcpy(mem->savedFactor, middleFactor, factorBytes);

    /* 3. The pair itself, keeping what it overwrites. */
    const int32_t c = mem->newestSlot;
    for (int32_t j = 0; j < n; j++) {
        const int64_t pos = static_cast<int64_t>(j) * lmsize + c - 1;
        mem->savedS[j] = S[pos];
        mem->savedY[j] = Y[pos];
        S[pos] = s[j];
        Y[pos] = y[j];
    }

    double *D = mem->D, *SS = mem->SS, *L = mem->L;
    auto sq = [cap](int32_t i, int32_t j) { return static_cast<int64_t>(i) * cap + j; };

    /* 4. A full memory drops its oldest pair from the small matrices. */
    if (wasFull) {
        for (int32_t i = 0; i <= k - 2; i++)
            for (int32_t j = i; j <= k - 2; j++) SS[sq(i, j)] = SS[sq(i + 1, j + 1)];
        for (int32_t j = 0; j <= k - 2; j++) D[j] = D[j + 1];
        for (int32_t i = 0; i <= k - 2; i++)
            for (int32_t j = 0; j < i; j++) L[sq(i, j)] = L[sq(i + 1, j + 1)];
    }

    /* 5. The new row and column. */
    const double thr = kEps * zlvDnrm2(ctx, n, y, 1) * zlvDnrm2(ctx, n, s, 1);
    for (int32_t i = 0; i < k; i++) {
        const int32_t ci = slotOf(mem->oldestSlot, i, lmsize);
        SS[sq(i, k - 1)] = zlvDdot(ctx, n, pairStart(S, ci), lmsize, s, 1);
        if (i < k - 1) L[sq(k - 1, i)] = zlvDdot(ctx, n, s, 1, pairStart(Y, ci), lmsize);
    }
    D[k - 1] = sty > thr ? std::fmax(kEps, sty) : std::fmax(kEps, yty);

    /* 6. The scale of the initial matrix. */
    const double sigma = scaleOfInitialMatrix(ctx, counter, lmsize, sty, yty, sts, oldSigma);
    mem->sigma = sigma;

    /* 7. sigma S^T S + L D^-1 L^T into the lower triangle of the leading
     * k x k block. */
    for (int32_t j = 0; j < 2 * k; j++)
        for (int32_t i = 0; i < 2 * k; i++) middleFactor[at(i, j, ldm)] = 0.0;
    for (int32_t i = 0; i < k; i++)
        for (int32_t j = i; j < k; j++) {
            double t = sigma * SS[sq(i, j)];
            for (int32_t r = 0; r < i; r++)
                if (std::fabs(D[r]) >= kTiny) t += L[sq(i, r)] * L[sq(j, r)] / D[r];
            middleFactor[at(j, i, ldm)] = t;
        }

    /* 8. Its Cholesky factor J. */
    int info = 0;
    const int order = k, lda = ldm;
    dpotrf_("L", &order, middleFactor, &lda, &info, 1);
    if (info != 0 && ctx->debug == 1) printMessage(ctx, "Cholesky info = %d\n", info);

    /* 9. A pair that spoils the factorization is forgotten entirely. */
    if (info != 0) {
        for (int32_t j = 0; j < n; j++) {
            const int64_t pos = static_cast<int64_t>(j) * lmsize + c - 1;
            S[pos] = mem->savedS[j];
            Y[pos] = mem->savedY[j];
        }
        std::memcpy(middleFactor, mem->savedFactor, factorBytes);
        std::memcpy(mem->D, mem->savedD, capBytes);
        std::memcpy(mem->SS, mem->savedSS, squareBytes);
        std::memcpy(mem->L, mem->savedL, squareBytes);
        mem->numUpdates = oldUpdates;
        mem->numPairs = oldPairs;
        mem->oldestSlot = oldOldest;
        mem->newestSlot = oldNewest;
        mem->sigma = oldSigma;
        return info;
    }

    /* 10. U = [D^1/2  -D^-1/2 L^T; 0  J^T], so that U^T diag(-I, I) U = K. */
    for (int32_t a = 0; a < k; a++)
        for (int32_t b = 0; b <= a; b++) {
            middleFactor[at(k + b, k + a, ldm)] = middleFactor[at(a, b, ldm)];
            middleFactor[at(a, b, ldm)] = 0.0;
        }
    for (int32_t i = 0; i < k; i++) middleFactor[at(i, i, ldm)] = D[i] > 0.0 ? std::sqrt(D[i]) : kEps;
    for (int32_t i = 0; i < k; i++)
        for (int32_t t = 0; t < i; t++) {
            const double u = middleFactor[at(t, t, ldm)];
            if (std::fabs(u) >= kTiny) middleFactor[at(t, k + i, ldm)] = -L[sq(i, t)] / u;
        }
    return 0;
}

void solveLbfgsMiddleMatrix(ZLV_context *ctx, const double *U, int32_t ldm, double *v, int32_t k)
{
    if (k <= 0) return;
    const int32_t order = 2 * k, one = 1;
    const double alpha = 1.0;
    /* K^-1 = U^-1 diag(-I, I) U^-T. */
    zlvDtrsm(ctx, kLeft, kUpper, kTrans, kNonUnit, &order, &one, &alpha, U, &ldm, v, &order);
    for (int32_t i = 0; i < k; i++) v[i] = -v[i];
    zlvDtrsm(ctx, kLeft, kUpper, kNoTrans, kNonUnit, &order, &one, &alpha, U, &ldm, v, &order);
}

int multiplyLbfgsVec(ZLV_context *ctx, int32_t n, int32_t lmsize, int32_t ldm, const double *v,
                     const double *S, const double *Y, const double *U, double *out,
                     double sigma, int32_t k, int32_t oldestSlot)
{
    if (!pairsFit(lmsize, ldm, k, oldestSlot)) return ZLV_LBFGS_BAD_ARGS;
    if (k == 0) {
        zlvDcopy(ctx, n, v, 1, out, 1);
        return 0;
    }
    double a[kMaxOrder];
    gatherPairs(ctx, n, lmsize, S, Y, v, sigma, k, oldestSlot, a);
    solveLbfgsMiddleMatrix(ctx, U, ldm, a, k);
    zlvDcopy(ctx, n, v, 1, out, 1);
    zlvDscal(ctx, n, sigma, out, 1);
    for (int32_t i = 0; i < k; i++) {
        const int32_t c = slotOf(oldestSlot, i, lmsize);
        zlvDaxpy(ctx, n, -a[i], pairStart(Y, c), lmsize, out, 1);
        zlvDaxpy(ctx, n, -sigma * a[k + i], pairStart(S, c), lmsize, out, 1);
    }
    return 0;
}

int setupLbfgsWoodbury(ZLV_context *ctx, int32_t n, int32_t lmsize, int32_t ldm, int32_t ld,
                       int32_t N, const double *S, const double *Y, const double *U, double *F,
                       double *Zt, double *V, double *rhs, double sigma, int32_t k,
                       int32_t oldestSlot, int32_t *pivots, ZLV_kkt_solve_fn kktSolve,
                       void *kktData)
{
    if (k == 0) return 0;
    const bool sigmaI = ctx->isUnconstrained && !ctx->hasComplementarity;
    if (!pairsFit(lmsize, ldm, k, oldestSlot) || ld < 2 * k || N < n || (!sigmaI && kktSolve == nullptr))
        return ZLV_LBFGS_BAD_ARGS;
    const int32_t order = 2 * k;
    const int64_t wide = static_cast<int64_t>(ld) * N;
    fillDoubleVector(ctx, N, 0.0, rhs, 1);
    fillDoubleVector64(ctx, wide, 0.0, Zt, 1);
    fillDoubleVector64(ctx, wide, 0.0, V, 1);

    /* Z = K0^-1 W^, one column per KKT solve; Zt keeps it transposed. */
    for (int32_t j = 0; j < order; j++) {
        const bool yColumn = j < k;
        const int32_t c = slotOf(oldestSlot, yColumn ? j : j - k, lmsize);
        const double *pair = yColumn ? pairStart(Y, c) : pairStart(S, c);
        if (sigmaI) {
            const double scale = yColumn ? 1.0 / sigma : 1.0;
            for (int32_t l = 0; l < n; l++) Zt[at(j, l, ld)] = scale * pair[static_cast<int64_t>(l) * lmsize];
            continue;
        }
        const double scale = yColumn ? 1.0 : sigma;
        fillDoubleVector(ctx, N, 0.0, rhs, 1);
        for (int32_t l = 0; l < n; l++) rhs[l] = scale * pair[static_cast<int64_t>(l) * lmsize];
        kktSolve(ctx, kktData, rhs);
        for (int32_t l = 0; l < N; l++) Zt[at(j, l, ld)] = rhs[l];
    }

    /* V = -K^-1 W^T, one variable (column) at a time. */
    double a[kMaxOrder];
    for (int32_t l = 0; l < n; l++) {
        rowOfW(l, lmsize, S, Y, sigma, k, oldestSlot, a);
        solveLbfgsMiddleMatrix(ctx, U, ldm, a, k);
        for (int32_t i = 0; i < order; i++) V[at(i, l, ld)] = -a[i];
    }

    /* F = I + V Z, by rows. With few pairs the dot products over the
     * variable part are cheaper than a product over all N columns. */
    if (4 * k >= lmsize) {
        const double one = 1.0, zero = 0.0;
        zlvDgemm(ctx, kNoTrans, kTrans, &order, &order, &N, &one, Zt, &ld, V, &ld, &zero, F, &ld);
    } else {
        for (int32_t i = 0; i < order; i++)
            for (int32_t j = 0; j < order; j++)
                F[static_cast<int64_t>(i) * ld + j] = zlvDdot(ctx, n, V + i, ld, Zt + j, ld);
    }
    for (int32_t i = 0; i < order; i++) F[static_cast<int64_t>(i) * ld + i] += 1.0;

    /* A singular F shows up as a poor correction in the solves, which the
     * iterative refinement of the KKT solve then has to make up for. */
    int32_t info = 0;
    zlvDgefa(ctx, F, ld, order, pivots, &info);
    return 0;
}

int applyLbfgsWoodbury(ZLV_context *ctx, int32_t ld, int32_t N, const double *F,
                       const double *Zt, const double *V, double *x, int32_t k,
                       const int32_t *pivots)
{
    if (k == 0) return 0;
    if (k < 0 || k > ZLV_LBFGS_MAX_MEMORY || ld < 2 * k) return ZLV_LBFGS_BAD_ARGS;
    const int32_t order = 2 * k, inc = 1;
    double t[kMaxOrder] = {};
    const double one = 1.0, minusOne = -1.0, zero = 0.0;
    zlvDgemv(ctx, kNoTrans, &order, &N, &one, V, &ld, x, &inc, &zero, t, &inc);
    zlvDgesl(ctx, F, ld, order, pivots, t, 0);
    /* Rows of Zt beyond 2k are zero, so the product stops at row 2k. */
    zlvDgemv(ctx, kTrans, &order, &N, &minusOne, Zt, &ld, t, &inc, &one, x, &inc);
    return 0;
}
