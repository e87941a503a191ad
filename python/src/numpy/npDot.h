/*
 * npDot.h -- the tensor product behind quarvo.Dot, NumPy's convention: the
 * last axis of the first array is summed against the second-to-last axis
 * of the second (its only axis when it has one). Elements may be numbers
 * of nine kinds, variables or any modelling objects; numeric pairs give a
 * numeric array, every other pair an npexpr array.
 */
#ifndef QUARVO_NP_DOT_H
#define QUARVO_NP_DOT_H

#include <stdint.h>

#include "../core/coreNumpyApi.h"

/* first . second into out (NULL, or an array the caller gives for the
 * result). A None first operand yields second itself (out unused); two
 * zero-dimensional operands give the plain product object. A new
 * reference, or NULL with an exception. */
PyObject *tensor_mult(PyObject *first, PyObject *second, PyObject *out);

/* The value of the one element of an array: numbers as a Python float,
 * objects themselves (an empty element as None). NULL without an
 * exception for an element of no known kind; NULL with ModelError for an
 * array of more than one element. */
PyObject *tensor_mult_scalar(PyObject *array);

/* The 16-bit floating-point format of the product kernels. The top
 * exponent is an ordinary exponent here, not infinity or NaN: the format
 * covers magnitudes up to 131008, and 0x7fff stands for every magnitude
 * beyond, infinities and NaNs. Rounding is half away from zero. */
float qvrx_half_to_float(uint16_t h);
uint16_t qvrx_float_to_half(float x);

/* acc += x * y: the accumulator changed in place (returned with a new
 * reference), or a new object that replaces it. acc must be the caller's
 * own. NULL with an exception. */
PyObject *expression_addProduct(PyObject *acc, PyObject *x, PyObject *y);

/* acc += a_k * b_k for the run of elements from k = 0 on, at most n, in
 * which both sides are variables or linear terms, each as
 * expression_addProduct adds it, for an accumulator of the caller's own
 * with a quadratic part: the elements taken (0 where the first is not
 * such a pair), or -1 with an exception. */
Py_ssize_t expression_addProductRun(PyObject *acc, const char *a, Py_ssize_t aStride, const char *b, Py_ssize_t bStride,
                                    Py_ssize_t n);

/* The element kinds of the kernels, in widening order for the numbers. */
enum qvr_dot_kind {
    QVR_DOT_INT8,
    QVR_DOT_INT16,
    QVR_DOT_INT32,
    QVR_DOT_INT64,
    QVR_DOT_HALF,
    QVR_DOT_FLOAT,
    QVR_DOT_DOUBLE,
    QVR_DOT_VAR,
    QVR_DOT_OBJECT,
    QVR_DOT_KINDS
};

/* The kernel of the two kinds over arrays of at least one dimension. */
PyObject *qvr_dot_kernel(int firstKind, int secondKind, PyArrayObject *first, PyArrayObject *second,
                         PyArrayObject *out);

/* f(element address) for every element of an array, in memory order; the
 * iteration writes only when write is true. 0, or -1 (f's, or the
 * iterator's with an exception). */
template <class F>
int eachElement(PyArrayObject *array, F f, bool write = true)
{
    if (PyArray_SIZE(array) == 0) return 0;
    const npy_uint32 access = write ? NPY_ITER_READWRITE : NPY_ITER_READONLY;
    NpyIter *it = NpyIter_New(array, access | NPY_ITER_REFS_OK | NPY_ITER_EXTERNAL_LOOP, NPY_KEEPORDER,
                              NPY_NO_CASTING, nullptr);
    if (it == nullptr) return -1;
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(it, nullptr);
    int rc = next != nullptr ? 0 : -1;
    if (rc == 0) {
        char **data = NpyIter_GetDataPtrArray(it);
        const npy_intp *stride = NpyIter_GetInnerStrideArray(it);
        const npy_intp *size = NpyIter_GetInnerLoopSizePtr(it);
        do {
            char *p = data[0];
            for (npy_intp k = 0; k < *size && rc == 0; ++k, p += stride[0]) rc = f(p);
        } while (rc == 0 && next(it));
    }
    NpyIter_Deallocate(it);
    return rc;
}

#endif
