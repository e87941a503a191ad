/*
 * modelLinterm.h -- quarvo.linterm: a nonzero coefficient times one
 * variable. Terms are never changed after creation; Python code cannot
 * make one directly.
 */
#ifndef QUARVO_MODEL_LINTERM_H
#define QUARVO_MODEL_LINTERM_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct linterm_s {
    PyObject_HEAD
    double coef;
    PyObject *var; /* owned */
};

extern PyTypeObject quarvo_lintermType;

/* An empty term of the given type, for filling. */
PyObject *linterm_new(PyTypeObject *type);
PyObject *linterm_base(void);
/* coef * var; the float 0.0 when coef is 0, so no term has coefficient 0. */
PyObject *linterm_fill(PyObject *var, double coef);
/* factor * term; ModelError for anything but a linear term. */
PyObject *linterm_copy(PyObject *term, double factor);
/* a + factor * b, where a or b is a linear term. */
PyObject *linterm_alg_sum(PyObject *a, PyObject *b, double factor);
PyObject *linterm_str(PyObject *self);

PyObject *linterm_add(PyObject *a, PyObject *b);
PyObject *linterm_sub(PyObject *a, PyObject *b);
PyObject *linterm_mul(PyObject *a, PyObject *b);
PyObject *linterm_div(PyObject *a, PyObject *b);
PyObject *linterm_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *linterm_neg(PyObject *a);
PyObject *linterm_abs(PyObject *a);
PyObject *linterm_iadd(PyObject *a, PyObject *b);
PyObject *linterm_isub(PyObject *a, PyObject *b);
PyObject *linterm_imul(PyObject *a, PyObject *b);
PyObject *linterm_idiv(PyObject *a, PyObject *b);
PyObject *linterm_ipow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *linterm_cmp(PyObject *a, PyObject *b, int op);

/* A new expression constant + c1 * v1 (+ c2 * v2 when v2 is given); when a
 * term cannot be set the result is ModelError with the given message. */
PyObject *qvr_linear_expression(double constant, PyObject *v1, double c1, PyObject *v2, double c2,
                                const char *failure);

#endif
