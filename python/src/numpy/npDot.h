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

#endif
