/* zlvQR.cpp -- pivoted QR of a dense matrix and the solves built on it. */
#include "linalg/zlvQR.h"

#include <cmath>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvLapack.h"
#include "linalg/zlvVector.h"

namespace {

constexpr int kLeft = 1, kUpper = 1, kNoTrans = 1, kTrans = 2, kNonUnit = 2;

/* A scratch vector freed on every way out. */
struct Scratch {
    double *p = nullptr;
    Scratch(ZLV_context *ctx, int64_t n) { allocDoubleArray(ctx, &p, static_cast<uint64_t>(n > 0 ? n : 1)); }
    ~Scratch() { freeDoubleArray(&p); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
};

inline int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

/* LAPACK wants a leading dimension of at least 1 even for an empty matrix,
 * whose entries it never touches. */
inline int lapackLd(int32_t ld) { return ld > 1 ? ld : 1; }

/* t[0 .. rank-1] = R11^-1 t or R11^-T t. */
void solveR11(ZLV_context *ctx, int trans, int32_t rank, const double *factor, int32_t ld,
              double *t, int32_t ldt)
{
    if (rank <= 0) return;
    const int32_t one = 1;
    const double alpha = 1.0;
    zlvDtrsm(ctx, kLeft, kUpper, trans, kNonUnit, &rank, &one, &alpha, factor, &ld, t, &ldt);
}

} // namespace

ZLV_qr_factors *newQRFactors(ZLV_context *ctx)
{
    ZLV_qr_factors *qr = nullptr;
    allocRecord(ctx, &qr);
    qr->context = ctx;
    return qr;
}

void freeQRFactors(ZLV_qr_factors **qr)
{
    if (qr != nullptr) freeRecord(qr);
}

int32_t qrNumericalRank(int32_t r, int32_t c, const double *factor, double rankTol)
{
    /* The pivoting orders |R(i,i)| decreasingly, so the rank ends at the
     * first small diagonal entry; a NaN does not compare small and counts. */
    const int32_t k = smaller(r, c);
    for (int32_t i = 0; i < k; i++)
        if (std::fabs(factor[i + static_cast<int64_t>(i) * r]) <= rankTol) return i;
    return k > 0 ? k : 0;
}

int factorJacobianQR(ZLV_context *ctx, int32_t r, int32_t c, double *factor, double *q,
                     int32_t ld, double rankTol, int32_t *jpvt, int32_t *invPerm, double *tau,
                     int32_t *rank, double *work, int32_t lwork)
{
    fillIntVector(ctx, c, 0, jpvt, 1);
    const int lda = lapackLd(ld);
    int info = 0;
    dgeqp3_(&r, &c, factor, &lda, jpvt, tau, work, &lwork, &info);
    if (info < 0 && ctx->debug == 1) printMessage(ctx, "*** QR Jacobian factor failed with status %d\n", info);

    const int32_t k = smaller(r, c);
    const int32_t found = qrNumericalRank(r, c, factor, rankTol);
    *rank = found;
    if (ctx->debug == 1 && found < k)
        printMessage(ctx, "Jacobian matrix is rank deficient: numRows=%d, numCols=%d rank=%d, rankTol=%e\n",
                     r, c, found, rankTol);

    /* Q from the reflectors: dorgqr also generates the columns beyond
     * min(r, c), completing Q to an r x r orthogonal matrix. */
    const int64_t copied = static_cast<int64_t>(r) * (r < c ? r : c);
    if (copied > 0) std::memcpy(q, factor, sizeof(double) * static_cast<size_t>(copied));
    const int kq = k > 0 ? k : 0;
    dorgqr_(&r, &r, &kq, q, &lda, tau, work, &lwork, &info);

    /* After an illegal-argument exit of dgeqp3 the pivots are still 0;
     * only pivots in range are inverted, so that nothing is written
     * outside invPerm. */
    for (int32_t j = 0; j < c; j++)
        if (jpvt[j] >= 1 && jpvt[j] <= c) invPerm[jpvt[j] - 1] = j;
    return info;
}

int solveLeastSquaresQR(ZLV_context *ctx, int32_t r, int32_t c, int32_t rank,
                        const double *factor, int32_t ld, const int32_t *jpvt, const double *tau,
                        double *work, int32_t lwork, const double *b, double *x)
{
    Scratch t(ctx, larger(r, c));
    if (r > 0) std::memcpy(t.p, b, sizeof(double) * static_cast<size_t>(r));
    const int lda = lapackLd(ld), ldc = lapackLd(r), one = 1;
    const int k = smaller(r, c) > 0 ? smaller(r, c) : 0;
    int info = 0;
    dormqr_("L", "T", &r, &one, &k, factor, &lda, tau, t.p, &ldc, work, &lwork, &info, 1, 1);
    if (info < 0) {
        if (ctx->debug == 1) printMessage(ctx, "QR LS solve failed with status %d\n", info);
        return info;
    }
    solveR11(ctx, kNoTrans, rank, factor, ld, t.p, lapackLd(larger(r, c)));
    for (int32_t i = rank; i < c; i++) t.p[i] = 0.0;
    for (int32_t i = 0; i < c; i++) x[jpvt[i] - 1] = t.p[i];
    return info;
}

int solveMinNormQR(ZLV_context *ctx, int32_t r, int32_t c, int32_t rank, const double *factor,
                   const double *q, int32_t ld, const int32_t *invPerm, const double *v,
                   double *d)
{
    if (c <= 0) {
        fillDoubleVector(ctx, r, 0.0, d, 1);
        return 0;
    }
    Scratch t(ctx, larger(r, c));
    for (int32_t i = 0; i < c; i++) t.p[invPerm[i]] = v[i];
    solveR11(ctx, kTrans, rank, factor, ld, t.p, lapackLd(larger(r, c)));
    for (int32_t i = rank; i < c; i++) t.p[i] = 0.0;
    /* With rank 0 the product is empty and leaves d alone: hence the clear. */
    fillDoubleVector(ctx, r, 0.0, d, 1);
    const int32_t incOne = 1;
    const double alpha = 1.0, beta = 0.0;
    zlvDgemv(ctx, kNoTrans, &r, &rank, &alpha, q, &ld, t.p, &incOne, &beta, d, &incOne);
    return 0;
}

void projectNullSpaceQR(ZLV_context *ctx, int32_t r, int32_t rank, const double *q, int32_t ld,
                        const double *v, double *p)
{
    const int32_t k = larger(r - rank, 0);
    if (k == 0) {
        fillDoubleVector(ctx, r, 0.0, p, 1);
        return;
    }
    Scratch t(ctx, r);
    const double *q2 = q + static_cast<int64_t>(rank) * r;
    const int32_t incOne = 1;
    const double alpha = 1.0, beta = 0.0;
    zlvDgemv(ctx, kTrans, &r, &k, &alpha, q2, &ld, v, &incOne, &beta, t.p, &incOne);
    zlvDgemv(ctx, kNoTrans, &r, &k, &alpha, q2, &ld, t.p, &incOne, &beta, p, &incOne);
}

void solveNormalEquationsQR(ZLV_context *ctx, int32_t r, int32_t c, int32_t rank,
                            const double *factor, int32_t ld, const double *v, double *y)
{
    const int32_t size = larger(r, c);
    Scratch t(ctx, size);
    if (c > 0) std::memcpy(t.p, v, sizeof(double) * static_cast<size_t>(c));
    solveR11(ctx, kTrans, rank, factor, ld, t.p, lapackLd(size));
    for (int32_t i = rank; i < size; i++) t.p[i] = 0.0;
    solveR11(ctx, kNoTrans, rank, factor, ld, t.p, lapackLd(size));
    for (int32_t i = 0; i < c; i++) y[i] = i < rank ? t.p[i] : 0.0;
}
