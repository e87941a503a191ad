/*
 * modelQuadterm.h -- quarvo.quadterm: a coefficient times two variables,
 * the one of smaller id first (a square holds its variable twice). Terms
 * never change after creation; Python code cannot make one directly.
 */
#ifndef QUARVO_MODEL_QUADTERM_H
#define QUARVO_MODEL_QUADTERM_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct quadterm_s {
    PyObject_HEAD
    double coef;
    PyObject *var1; /* owned; id(var1) <= id(var2) */
    PyObject *var2; /* owned */
};

extern PyTypeObject quarvo_quadtermType;

/* An empty term (coefficient 0, no variables) of the type, for filling. */
PyObject *quadterm_new(PyTypeObject *type, PyObject *args = nullptr, PyObject *kwds = nullptr);
PyObject *quadterm_base(void);
/* coef * x * y, ordered by id (the first argument first for equal ids). */
PyObject *quadterm_fill(PyObject *x, PyObject *y, double coef);
/* factor * term, a quadratic term for every factor, 0 included. */
PyObject *quadterm_copy(PyObject *term, double factor);
/* a + factor * b, where a or b is a quadratic term. */
PyObject *quadterm_alg_sum(PyObject *a, PyObject *b, double factor);
PyObject *quadterm_str(PyObject *self);

PyObject *quadterm_add(PyObject *a, PyObject *b);
PyObject *quadterm_sub(PyObject *a, PyObject *b);
PyObject *quadterm_mul(PyObject *a, PyObject *b);
PyObject *quadterm_div(PyObject *a, PyObject *b);
PyObject *quadterm_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *quadterm_neg(PyObject *a);
PyObject *quadterm_abs(PyObject *a);
PyObject *quadterm_iadd(PyObject *a, PyObject *b);
PyObject *quadterm_isub(PyObject *a, PyObject *b);
PyObject *quadterm_imul(PyObject *a, PyObject *b);
PyObject *quadterm_idiv(PyObject *a, PyObject *b);
PyObject *quadterm_ipow(PyObject *a, PyObject *b, PyObject *modulus);

#endif
