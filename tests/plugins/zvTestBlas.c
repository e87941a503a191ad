/*
 * zvTestBlas.c -- a BLAS library for the run-time loading tests.
 *
 * Exports the ZV_ entry points that the solver looks up when blasoption is 2,
 * each a thin wrapper over the Fortran routines of the reference BLAS. The
 * reference library is opened privately and its routines are taken from its
 * own handle, so that they are not replaced by the optimized BLAS that the
 * test program itself links: the tests compare three independent
 * implementations. Built three times: complete, without ZV_dgemm, and
 * without ZV_idamax. Column-major layout throughout, except that ZV_dgemv
 * also takes row-major matrices.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

/* Keeps a symbol in the dynamic table even when the library is compiled with hidden visibility, so
   that a lookup by name can still find it. */
#define ZV_EXPORT __attribute__((visibility("default")))

/* Fortran takes its arguments by reference, so lengths, increments and scalar factors are pointers
   too. Integers are plain int, so the library opened must use integers of that size. */
typedef double (*ref_dasum)(const int *, const double *, const int *);
typedef void (*ref_daxpy)(const int *, const double *, const double *, const int *, double *,
                          const int *);
typedef void (*ref_dcopy)(const int *, const double *, const int *, double *, const int *);
typedef double (*ref_ddot)(const int *, const double *, const int *, const double *,
                           const int *);
typedef double (*ref_dnrm2)(const int *, const double *, const int *);
typedef void (*ref_dscal)(const int *, const double *, double *, const int *);
typedef void (*ref_dswap)(const int *, double *, const int *, double *, const int *);
/* The result counts from 1, unlike that of the C interface; ZV_idamax makes up the difference. */
typedef int (*ref_idamax)(const int *, const double *, const int *);
/* Character arguments carry their hidden lengths at the end. */
typedef void (*ref_dgemv)(const char *, const int *, const int *, const double *,
                          const double *, const int *, const double *, const int *,
                          const double *, double *, const int *, size_t);
/* Three letters, hence three lengths at the end, in the same order as the letters. */
typedef void (*ref_dtpsv)(const char *, const char *, const char *, const int *, const double *,
                          double *, const int *, size_t, size_t, size_t);
typedef void (*ref_dtrmv)(const char *, const char *, const char *, const int *, const double *,
                          const int *, double *, const int *, size_t, size_t, size_t);
typedef void (*ref_dger)(const int *, const int *, const double *, const double *, const int *,
                         const double *, const int *, double *, const int *);
typedef void (*ref_dspmv)(const char *, const int *, const double *, const double *,
                          const double *, const int *, const double *, double *, const int *,
                          size_t);
typedef void (*ref_dsbmv)(const char *, const int *, const int *, const double *,
                          const double *, const int *, const double *, const int *,
                          const double *, double *, const int *, size_t);
typedef void (*ref_dgemm)(const char *, const char *, const int *, const int *, const int *,
                          const double *, const double *, const int *, const double *,
                          const int *, const double *, double *, const int *, size_t, size_t);
/* One type serves both dtrmm and dtrsm, whose argument lists are the same: four letters and so
   four lengths. */
typedef void (*ref_dtrxm)(const char *, const char *, const char *, const char *, const int *,
                          const int *, const double *, const double *, const int *, double *,
                          const int *, size_t, size_t, size_t, size_t);
typedef void (*ref_dsyrk)(const char *, const char *, const int *, const int *, const double *,
                          const double *, const int *, const double *, double *, const int *,
                          size_t, size_t);

/* Filled once while the library loads and only read by the wrappers. A null member means that the
   routine was not found, and the wrapper using it must check that through counted() before the
   call. */
static struct {
    void *handle;
    ref_dasum dasum;
    ref_daxpy daxpy;
    ref_dcopy dcopy;
    ref_ddot ddot;
    ref_dnrm2 dnrm2;
    ref_dscal dscal;
    ref_dswap dswap;
    ref_idamax idamax;
    ref_dgemv dgemv;
    ref_dtpsv dtpsv;
    ref_dtrmv dtrmv;
    ref_dger dger;
    ref_dspmv dspmv;
    ref_dsbmv dsbmv;
    ref_dgemm dgemm;
    ref_dtrxm dtrmm;
    ref_dtrxm dtrsm;
    ref_dsyrk dsyrk;
} ref;

/* Touched only through atomic operations, so calls from several threads lose no increments. */
static int callCount;

/* A missing routine is reported but is not fatal here: the null pointer matters only if the
   matching wrapper is called. The handle is tested first because a null handle can mean the
   default search scope to dlsym, which could return a routine of another BLAS in the process. */
static void *symbol(const char *name)
{
    void *p = ref.handle ? dlsym(ref.handle, name) : NULL;
    if (p == NULL) fprintf(stderr, "zv_testblas: reference BLAS lacks %s\n", name);
    return p;
}

/* As a constructor this runs before the dlopen that loads this library returns, so the table is
   filled before a caller can look up a wrapper. */
__attribute__((constructor)) static void openReference(void)
{
    /* RTLD_NOW makes unresolved symbols fail here instead of in the middle of a test. RTLD_LOCAL
       keeps names such as dgemm_ out of the global scope, where they could satisfy lookups by
       other libraries. */
    ref.handle = dlopen(ZV_REFERENCE_BLAS, RTLD_NOW | RTLD_LOCAL);
    if (ref.handle == NULL) {
        fprintf(stderr, "zv_testblas: cannot open %s: %s\n", ZV_REFERENCE_BLAS, dlerror());
        /* Loading still succeeds. The static table stays all null, so the first wrapper called
           aborts in counted(). */
        return;
    }
    ref.dasum = (ref_dasum)symbol("dasum_");
    ref.daxpy = (ref_daxpy)symbol("daxpy_");
    ref.dcopy = (ref_dcopy)symbol("dcopy_");
    ref.ddot = (ref_ddot)symbol("ddot_");
    ref.dnrm2 = (ref_dnrm2)symbol("dnrm2_");
    ref.dscal = (ref_dscal)symbol("dscal_");
    ref.dswap = (ref_dswap)symbol("dswap_");
    ref.idamax = (ref_idamax)symbol("idamax_");
    ref.dgemv = (ref_dgemv)symbol("dgemv_");
    ref.dtpsv = (ref_dtpsv)symbol("dtpsv_");
    ref.dtrmv = (ref_dtrmv)symbol("dtrmv_");
    ref.dger = (ref_dger)symbol("dger_");
    ref.dspmv = (ref_dspmv)symbol("dspmv_");
    ref.dsbmv = (ref_dsbmv)symbol("dsbmv_");
    ref.dgemm = (ref_dgemm)symbol("dgemm_");
    ref.dtrmm = (ref_dtrxm)symbol("dtrmm_");
    ref.dtrsm = (ref_dtrxm)symbol("dtrsm_");
    ref.dsyrk = (ref_dsyrk)symbol("dsyrk_");
}

/* Runs at unload or normal exit. The routine pointers keep their values, so no wrapper may be
   called afterwards. */
__attribute__((destructor)) static void closeReference(void)
{
    if (ref.handle != NULL) dlclose(ref.handle);
    ref.handle = NULL;
}

/* Every wrapper counts its call, so tests can see which back-end ran. */
static void counted(int available)
{
    /* The wrappers have no way to return an error, and going on would call through a null pointer,
       so the process stops with a message. */
    if (!available) {
        fprintf(stderr, "zv_testblas: reference BLAS not available\n");
        abort();
    }
    /* Relaxed order is enough because the counter guards no other data. The count rises before the
       routine runs, so calls with n = 0 are included. */
    __atomic_fetch_add(&callCount, 1, __ATOMIC_RELAXED);
}

/* The total runs from loading and is never reset; to check one solve, compare the values before
   and after it. */
ZV_EXPORT int zvtest_blas_calls(void) { return __atomic_load_n(&callCount, __ATOMIC_RELAXED); }

/* Standard C-interface codes to the reference routines' letters. */
static const char *letter(int code)
{
    /* A letter depends on its group: "U" is upper for 121 but unit diagonal for 132, and "N" is no
       transpose for 111 but non-unit diagonal for 131. */
    switch (code) {
    case 111: return "N";
    case 112: return "T";
    case 121: return "U";
    case 122: return "L";
    case 131: return "N";
    case 132: return "U";
    case 141: return "L";
    case 142: return "R";
    /* No reference routine accepts this letter, so an unknown code ends in the library's own
       argument error instead of a result for the wrong option. */
    default: return "?";
    }
}

/* The pattern of all wrappers: check and count first, then pass the addresses of the by-value
   parameters, which live until the routine returns. */
ZV_EXPORT double ZV_dasum(int n, const double *x, int incx)
{
    counted(ref.dasum != NULL);
    return ref.dasum(&n, x, &incx);
}

ZV_EXPORT void ZV_daxpy(int n, double alpha, const double *x, int incx, double *y, int incy)
{
    counted(ref.daxpy != NULL);
    ref.daxpy(&n, &alpha, x, &incx, y, &incy);
}

ZV_EXPORT void ZV_dcopy(int n, const double *x, int incx, double *y, int incy)
{
    counted(ref.dcopy != NULL);
    ref.dcopy(&n, x, &incx, y, &incy);
}

ZV_EXPORT double ZV_ddot(int n, const double *x, int incx, const double *y, int incy)
{
    counted(ref.ddot != NULL);
    return ref.ddot(&n, x, &incx, y, &incy);
}

ZV_EXPORT double ZV_dnrm2(int n, const double *x, int incx)
{
    counted(ref.dnrm2 != NULL);
    return ref.dnrm2(&n, x, &incx);
}

ZV_EXPORT void ZV_dscal(int n, double alpha, double *x, int incx)
{
    counted(ref.dscal != NULL);
    ref.dscal(&n, &alpha, x, &incx);
}

ZV_EXPORT void ZV_dswap(int n, double *x, int incx, double *y, int incy)
{
    counted(ref.dswap != NULL);
    ref.dswap(&n, x, &incx, y, &incy);
}

#ifndef ZV_TESTBLAS_OMIT_IDAMAX
ZV_EXPORT int ZV_idamax(int n, const double *x, int incx)
{
    counted(ref.idamax != NULL);
    /* A largest entry in third place comes back as 3 and leaves as 2. For n below 1 the reference
       routine gives 0, so the caller sees -1. */
    return ref.idamax(&n, x, &incx) - 1;
}
#endif

ZV_EXPORT void ZV_dgemv(int layout, int trans, int m, int n, double alpha, const double *A,
                        int lda, const double *x, int incx, double beta, double *y, int incy)
{
    counted(ref.dgemv != NULL);
    /* 101 is the code for storage by rows; any other layout value is treated as storage by
       columns. */
    if (layout == 101) {
        /* A by rows is its transpose by columns. */
        const int flipped = trans == 111 ? 112 : trans == 112 ? 111 : trans;
        /* The dimensions swap along with the letter. A 2 by 3 matrix stored by rows with lda 3 is,
           by columns, a 3 by 2 matrix with the same lda, so m = 2, n = 3 is passed as 3, 2 and
           transposed, and y still gets 2 entries. */
        ref.dgemv(letter(flipped), &n, &m, &alpha, A, &lda, x, &incx, &beta, y, &incy, 1);
    } else {
        ref.dgemv(letter(trans), &m, &n, &alpha, A, &lda, x, &incx, &beta, y, &incy, 1);
    }
}

/* Solves in place: x holds the right-hand side on entry and the solution on return. The layout is
   ignored, so Ap must be packed by columns; an upper triangle with n = 3 is a11, a12, a22, a13,
   a23, a33. */
ZV_EXPORT void ZV_dtpsv(int layout, int uplo, int trans, int diag, int n, const double *Ap,
                        double *x, int incx)
{
    (void)layout;
    counted(ref.dtpsv != NULL);
    ref.dtpsv(letter(uplo), letter(trans), letter(diag), &n, Ap, x, &incx, 1, 1, 1);
}

/* Overwrites x with the product. Only the triangle named by uplo is read, and with a unit diagonal
   the stored diagonal is not read either. */
ZV_EXPORT void ZV_dtrmv(int layout, int uplo, int trans, int diag, int n, const double *A,
                        int lda, double *x, int incx)
{
    (void)layout;
    counted(ref.dtrmv != NULL);
    ref.dtrmv(letter(uplo), letter(trans), letter(diag), &n, A, &lda, x, &incx, 1, 1, 1);
}

ZV_EXPORT void ZV_dger(int layout, int m, int n, double alpha, const double *x, int incx,
                       const double *y, int incy, double *A, int lda)
{
    (void)layout;
    counted(ref.dger != NULL);
    /* No letters among the arguments, so no lengths follow. */
    ref.dger(&m, &n, &alpha, x, &incx, y, &incy, A, &lda);
}

ZV_EXPORT void ZV_dspmv(int layout, int uplo, int n, double alpha, const double *Ap,
                        const double *x, int incx, double beta, double *y, int incy)
{
    (void)layout;
    counted(ref.dspmv != NULL);
    ref.dspmv(letter(uplo), &n, &alpha, Ap, x, &incx, &beta, y, &incy, 1);
}

/* A holds the diagonal and k off-diagonals of one triangle as rows of a band array, so lda must be
   at least k + 1: 3 for k = 2. */
ZV_EXPORT void ZV_dsbmv(int layout, int uplo, int n, int k, double alpha, const double *A,
                        int lda, const double *x, int incx, double beta, double *y, int incy)
{
    (void)layout;
    counted(ref.dsbmv != NULL);
    ref.dsbmv(letter(uplo), &n, &k, &alpha, A, &lda, x, &incx, &beta, y, &incy, 1);
}

#ifndef ZV_TESTBLAS_OMIT_DGEMM
/* When this is compiled out, the name is absent from the library and a lookup returns null. Here k
   is the inner dimension: op(A) is m by k and op(B) is k by n. */
ZV_EXPORT void ZV_dgemm(int layout, int transa, int transb, int m, int n, int k, double alpha,
                        const double *A, int lda, const double *B, int ldb, double beta,
                        double *C, int ldc)
{
    (void)layout;
    counted(ref.dgemm != NULL);
    ref.dgemm(letter(transa), letter(transb), &m, &n, &k, &alpha, A, &lda, B, &ldb, &beta, C,
              &ldc, 1, 1);
}
#endif

/* B is overwritten with the product. A is of order m when side is left (141) and n when it is
   right (142). */
ZV_EXPORT void ZV_dtrmm(int layout, int side, int uplo, int transa, int diag, int m, int n,
                        double alpha, const double *A, int lda, double *B, int ldb)
{
    (void)layout;
    counted(ref.dtrmm != NULL);
    ref.dtrmm(letter(side), letter(uplo), letter(transa), letter(diag), &m, &n, &alpha, A, &lda,
              B, &ldb, 1, 1, 1, 1);
}

/* B enters as the right-hand sides, is scaled by alpha and leaves as the solution. The reference
   routine does not test for a singular A, so the caller must. */
ZV_EXPORT void ZV_dtrsm(int layout, int side, int uplo, int transa, int diag, int m, int n,
                        double alpha, const double *A, int lda, double *B, int ldb)
{
    (void)layout;
    counted(ref.dtrsm != NULL);
    ref.dtrsm(letter(side), letter(uplo), letter(transa), letter(diag), &m, &n, &alpha, A, &lda,
              B, &ldb, 1, 1, 1, 1);
}

/* Updates only the uplo triangle of C. With trans 111, A is n by k and the product is A times its
   transpose; with 112, A is k by n and the order is reversed. */
ZV_EXPORT void ZV_dsyrk(int layout, int uplo, int trans, int n, int k, double alpha,
                        const double *A, int lda, double beta, double *C, int ldc)
{
    (void)layout;
    counted(ref.dsyrk != NULL);
    ref.dsyrk(letter(uplo), letter(trans), &n, &k, &alpha, A, &lda, &beta, C, &ldc, 1, 1);
}
