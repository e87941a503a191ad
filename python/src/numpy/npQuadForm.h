/*
 * npQuadForm.h -- quarvo.Dot(x, Q, y) for vectors of variables and a
 * float64 matrix, made as one pass over Q's entries.
 */
#ifndef QUARVO_NP_QUAD_FORM_H
#define QUARVO_NP_QUAD_FORM_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* The product x . Q . y when the operands have the form this pass takes:
 * x and y one-dimensional arrays whose elements are variables of
 * distinct ids within each, Q a two-dimensional float64 array of the
 * machine's byte order that fits them, with two nonzero entries in its
 * first column, and no out array. Then 1, with *result the
 * zero-dimensional npexpr array the fold of Dot gives (with its
 * quadratic terms merged), or NULL with an exception; 0 for other
 * operands, when the fold computes the product. */
int qvr_dot_quadratic_form(PyObject *x, PyObject *q, PyObject *y, PyObject **result);

#endif
