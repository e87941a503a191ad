/*
 * zlvLapack.h -- the Fortran LAPACK routines the linear-algebra layer calls
 * (LP64: 32-bit integers). Character arguments are followed by their hidden
 * lengths, as gfortran passes them.
 */
#ifndef ZLV_LAPACK_H
#define ZLV_LAPACK_H

#include <stddef.h>

extern "C" {
void dgeqp3_(const int *m, const int *n, double *a, const int *lda, int *jpvt, double *tau,
             double *work, const int *lwork, int *info);
void dorgqr_(const int *m, const int *n, const int *k, double *a, const int *lda,
             const double *tau, double *work, const int *lwork, int *info);
void dormqr_(const char *side, const char *trans, const int *m, const int *n, const int *k,
             const double *a, const int *lda, const double *tau, double *c, const int *ldc,
             double *work, const int *lwork, int *info, size_t sideLen, size_t transLen);
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info,
             size_t uploLen);
}

#endif /* ZLV_LAPACK_H */
