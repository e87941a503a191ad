/*
 * zlvBlas.h -- the BLAS facade: one routine per BLAS operation, each taking
 * the instance first, served by one of three back-ends.
 *
 *   blasoption 0 (and 3)  the facade's own loops (reference algorithms);
 *   blasoption 1 (and 4)  the system CBLAS linked into the library. It takes
 *                         32-bit integers, so a call whose sizes do not fit
 *                         runs the facade's own loops instead;
 *   blasoption 2          a library opened at run time from blasoptionlib,
 *                         reached through the ZV_ entry points of its table.
 *
 * Character arguments are integer codes: trans 1 no transpose, 2 transpose;
 * uplo 1 upper, 2 lower; diag 1 unit, 2 non-unit; side 1 left, 2 right.
 * Matrices are stored by columns except in zlvDgemvRowMajor.
 */
#ifndef ZLV_BLAS_H
#define ZLV_BLAS_H

#include <stdint.h>

#include "context/zlvContext.h"

/* Entry points of a BLAS library loaded at run time. Every integer is a
 * 32-bit int; layout and character arguments carry the codes of the standard
 * C interface to the BLAS (101/102, 111/112, 121/122, 131/132, 141/142). */
typedef double (*ZLV_blas_dasum_fn)(int n, const double *x, int incx);
typedef void (*ZLV_blas_daxpy_fn)(int n, double alpha, const double *x, int incx, double *y,
                                  int incy);
typedef void (*ZLV_blas_dcopy_fn)(int n, const double *x, int incx, double *y, int incy);
typedef double (*ZLV_blas_ddot_fn)(int n, const double *x, int incx, const double *y, int incy);
typedef double (*ZLV_blas_dnrm2_fn)(int n, const double *x, int incx);
typedef void (*ZLV_blas_dscal_fn)(int n, double alpha, double *x, int incx);
typedef void (*ZLV_blas_dswap_fn)(int n, double *x, int incx, double *y, int incy);
typedef int (*ZLV_blas_idamax_fn)(int n, const double *x, int incx);
typedef void (*ZLV_blas_dgemv_fn)(int layout, int trans, int m, int n, double alpha,
                                  const double *A, int lda, const double *x, int incx,
                                  double beta, double *y, int incy);
typedef void (*ZLV_blas_dtpsv_fn)(int layout, int uplo, int trans, int diag, int n,
                                  const double *Ap, double *x, int incx);
typedef void (*ZLV_blas_dtrmv_fn)(int layout, int uplo, int trans, int diag, int n,
                                  const double *A, int lda, double *x, int incx);
typedef void (*ZLV_blas_dger_fn)(int layout, int m, int n, double alpha, const double *x,
                                 int incx, const double *y, int incy, double *A, int lda);
typedef void (*ZLV_blas_dspmv_fn)(int layout, int uplo, int n, double alpha, const double *Ap,
                                  const double *x, int incx, double beta, double *y, int incy);
typedef void (*ZLV_blas_dsbmv_fn)(int layout, int uplo, int n, int k, double alpha,
                                  const double *A, int lda, const double *x, int incx,
                                  double beta, double *y, int incy);
typedef void (*ZLV_blas_dgemm_fn)(int layout, int transa, int transb, int m, int n, int k,
                                  double alpha, const double *A, int lda, const double *B,
                                  int ldb, double beta, double *C, int ldc);
typedef void (*ZLV_blas_dtrmm_fn)(int layout, int side, int uplo, int transa, int diag, int m,
                                  int n, double alpha, const double *A, int lda, double *B,
                                  int ldb);
typedef void (*ZLV_blas_dtrsm_fn)(int layout, int side, int uplo, int transa, int diag, int m,
                                  int n, double alpha, const double *A, int lda, double *B,
                                  int ldb);
typedef void (*ZLV_blas_dsyrk_fn)(int layout, int uplo, int trans, int n, int k, double alpha,
                                  const double *A, int lda, double beta, double *C, int ldc);

/* One loaded library: its handle and its 18 entry points (NULL when the
 * library lacks one), in a fixed order. Owned by the instance. */
struct ZLV_blas_table {
    void *handle;
    ZLV_blas_dasum_fn dasum;
    ZLV_blas_daxpy_fn daxpy;
    ZLV_blas_dcopy_fn dcopy;
    ZLV_blas_ddot_fn ddot;
    ZLV_blas_dnrm2_fn dnrm2;
    ZLV_blas_dscal_fn dscal;
    ZLV_blas_dswap_fn dswap;
    ZLV_blas_idamax_fn idamax;
    ZLV_blas_dgemv_fn dgemv;
    ZLV_blas_dtpsv_fn dtpsv;
    ZLV_blas_dtrmv_fn dtrmv;
    ZLV_blas_dger_fn dger;
    ZLV_blas_dspmv_fn dspmv;
    ZLV_blas_dsbmv_fn dsbmv;
    ZLV_blas_dgemm_fn dgemm;
    ZLV_blas_dtrmm_fn dtrmm;
    ZLV_blas_dtrsm_fn dtrsm;
    ZLV_blas_dsyrk_fn dsyrk;
};

/* Longest blasoptionlib text the set-up accepts (terminator excluded); a
 * longer name is refused like a library that cannot be opened. */
#define ZLV_BLAS_LIBNAME_MAX 1023

/* ---- Set-up and release ------------------------------------------------ */

/* Sets up the back-end of an instance once (until blasoptionlib changes);
 * may change *blasoption. */
void loadBlasLibrary(ZLV_context *ctx, int32_t *blasoption, const char *blasoptionlib,
                     int32_t *blasLoaded, struct ZLV_blas_table **blasTable);
/* Looks up the 18 ZV_ entry points in the table's open library; 1 when every
 * entry but idamax was found, else 0. */
int loadBlasFunctions(ZLV_context *ctx, int kind, const char *libraryName,
                      struct ZLV_blas_table *table);
/* Closes the table's library and frees the table; NULL is left behind. */
void freeBlasLibrary(struct ZLV_blas_table **blasTable);

/* ---- Level 1 ------------------------------------------------------------ */

double zlvDasum(ZLV_context *ctx, int32_t n, const double *x, int32_t incx);
void zlvDaxpy(ZLV_context *ctx, int32_t n, double alpha, const double *x, int32_t incx,
              double *y, int32_t incy);
void zlvDcopy(ZLV_context *ctx, int32_t n, const double *x, int32_t incx, double *y,
              int32_t incy);
double zlvDdot(ZLV_context *ctx, int32_t n, const double *x, int32_t incx, const double *y,
               int32_t incy);
/* 1e+100 when the sum of squares overflows or meets a NaN (own loops). */
double zlvDnrm2(ZLV_context *ctx, int32_t n, const double *x, int32_t incx);
void zlvDscal(ZLV_context *ctx, int32_t n, double alpha, double *x, int32_t incx);
void zlvDscal64(ZLV_context *ctx, int64_t n, double alpha, double *x, int32_t incx);
void zlvDswap(ZLV_context *ctx, int32_t n, double *x, int32_t incx, double *y, int32_t incy);
/* 0-based position of the first entry of largest magnitude; 0 for n < 2. */
int32_t zlvIdamax(ZLV_context *ctx, int32_t n, const double *x, int32_t incx);

/* ---- Level 2 ------------------------------------------------------------ */

void zlvDgemv(ZLV_context *ctx, int trans, const int32_t *m, const int32_t *n,
              const double *alpha, const double *A, const int32_t *lda, const double *x,
              const int32_t *incx, const double *beta, double *y, const int32_t *incy);
/* A stored by rows: entry (i, j) at A[i*lda + j]; mRows repeats m. */
void zlvDgemvRowMajor(ZLV_context *ctx, int trans, int32_t m, int32_t n, const double *A,
                      int32_t mRows, double alpha, double beta, int32_t lda, const double *x,
                      int32_t incx, double *y, int32_t incy);
void zlvDtpsv(ZLV_context *ctx, int uplo, int trans, int diag, const int32_t *n,
              const double *Ap, double *x, const int32_t *incx);
void zlvDtrmv(ZLV_context *ctx, int uplo, int trans, int diag, const int32_t *n,
              const double *A, const int32_t *lda, double *x, const int32_t *incx);
void zlvDger(ZLV_context *ctx, const int32_t *m, const int32_t *n, const double *alpha,
             const double *x, const int32_t *incx, const double *y, const int32_t *incy,
             double *A, const int32_t *lda);
void zlvDspmv(ZLV_context *ctx, int uplo, const int32_t *n, const double *alpha,
              const double *Ap, const double *x, const int32_t *incx, const double *beta,
              double *y, const int32_t *incy);
void zlvDsbmv(ZLV_context *ctx, int uplo, const int32_t *n, const int32_t *k,
              const double *alpha, const double *A, const int32_t *lda, const double *x,
              const int32_t *incx, const double *beta, double *y, const int32_t *incy);

/* ---- Level 3 ------------------------------------------------------------ */

void zlvDgemm(ZLV_context *ctx, int transa, int transb, const int32_t *m, const int32_t *n,
              const int32_t *k, const double *alpha, const double *A, const int32_t *lda,
              const double *B, const int32_t *ldb, const double *beta, double *C,
              const int32_t *ldc);
void zlvDtrmm(ZLV_context *ctx, int side, int uplo, int transa, int diag, const int32_t *m,
              const int32_t *n, const double *alpha, const double *A, const int32_t *lda,
              double *B, const int32_t *ldb);
void zlvDtrsm(ZLV_context *ctx, int side, int uplo, int transa, int diag, const int32_t *m,
              const int32_t *n, const double *alpha, const double *A, const int32_t *lda,
              double *B, const int32_t *ldb);
void zlvDsyrk(ZLV_context *ctx, int uplo, int trans, const int32_t *n, const int32_t *k,
              const double *alpha, const double *A, const int32_t *lda, const double *beta,
              double *C, const int32_t *ldc);

#endif /* ZLV_BLAS_H */
