/*
 * modelNonlin.h -- quarvo.nonlinear: a node of an expression tree, an
 * operator code and its argument (the operand itself for one argument, a
 * (left, right) tuple for two, a list or tuple for any number). The other
 * modelling types hand every result that is neither constant, linear nor
 * quadratic to the functions below.
 */
#ifndef QUARVO_MODEL_NONLIN_H
#define QUARVO_MODEL_NONLIN_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct nonlin_s {
    PyObject_HEAD
    PyObject *args; /* owned; NULL in a fresh node */
    int32_t op;     /* -1 in a fresh node */
};

extern PyTypeObject quarvo_nonlinType;

/* Operator codes. */
enum {
    QVR_NL_SUM = 0,       /* list of terms */
    QVR_NL_MINUS = 1,     /* (left, right) */
    QVR_NL_MULTIPLY = 3,  /* list of factors */
    QVR_NL_DIVIDE = 4,    /* (numerator, denominator) */
    QVR_NL_POWER = 5,     /* (base, exponent) */
    QVR_NL_ABS = 17,
};

PyObject *nonlin_instantiate_unary(int code, PyObject *operand);
PyObject *nonlin_instantiate_binary(int code, PyObject *a, PyObject *b);
PyObject *nonlin_copy(PyObject *node, double factor);
PyObject *nonlin_add(PyObject *a, PyObject *b);
PyObject *nonlin_sub(PyObject *a, PyObject *b);
PyObject *nonlin_mul(PyObject *a, PyObject *b);
PyObject *nonlin_div(PyObject *a, PyObject *b);
PyObject *nonlin_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *nonlin_neg(PyObject *a);
PyObject *nonlin_iadd(PyObject *a, PyObject *b);
PyObject *nonlin_isub(PyObject *a, PyObject *b);
PyObject *nonlin_imul(PyObject *a, PyObject *b);
PyObject *nonlin_idiv(PyObject *a, PyObject *b);
PyObject *nonlin_ipow(PyObject *a, PyObject *b, PyObject *modulus);
/* a + factor * b as a new object. */
PyObject *nonlin_alg_sum(PyObject *a, PyObject *b, double factor);
/* a + factor * b, accumulated in a when a is a node. */
PyObject *nonlin_incremental_alg_sum(PyObject *a, PyObject *b, double factor);
PyObject *nonlin_and(PyObject *a, PyObject *b);
PyObject *nonlin_or(PyObject *a, PyObject *b);
PyObject *nonlin_iand(PyObject *a, PyObject *b);
PyObject *nonlin_ior(PyObject *a, PyObject *b);

#endif
