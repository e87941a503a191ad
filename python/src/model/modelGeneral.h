/*
 * modelGeneral.h -- arithmetic and logic on any two operands: None,
 * numbers, modelling objects, NumPy arrays and other sequences. The one
 * entry point for code outside the number protocol (accumulations, the
 * NumPy loops): the most general modelling kind among the operands does
 * the work, so mixing kinds gives one result whichever comes first.
 *
 * A None first operand stands for "nothing yet": the result is the copy of
 * the second (negated for subtraction). Each function returns a new
 * reference or NULL with an exception; the in-place forms may return their
 * first operand changed in place, and callers keep what is returned.
 */
#ifndef QUARVO_MODEL_GENERAL_H
#define QUARVO_MODEL_GENERAL_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* factor * obj as a new object (the object itself for a number and factor
 * 1); ModelError "Invalid object being copied" for anything else. */
PyObject *general_copy(PyObject *obj, double factor);

PyObject *general_add(PyObject *a, PyObject *b);
PyObject *general_sub(PyObject *a, PyObject *b);
PyObject *general_mul(PyObject *a, PyObject *b);
PyObject *general_div(PyObject *a, PyObject *b);
PyObject *general_pow(PyObject *a, PyObject *b);
PyObject *general_sqr(PyObject *a);
PyObject *general_neg(PyObject *a);
PyObject *general_iadd(PyObject *a, PyObject *b);
PyObject *general_isub(PyObject *a, PyObject *b);
PyObject *general_imul(PyObject *a, PyObject *b);
PyObject *general_idiv(PyObject *a, PyObject *b);
PyObject *general_ipow(PyObject *a, PyObject *b);
PyObject *general_and(PyObject *a, PyObject *b);
PyObject *general_or(PyObject *a, PyObject *b);
PyObject *general_iand(PyObject *a, PyObject *b);
PyObject *general_ior(PyObject *a, PyObject *b);

#endif
