/*
 * modelLater.h -- operations of the expression, quadratic-term, nonlinear
 * and constraint types that the variable and the linear term hand their
 * results to. Until those types have their arithmetic, each of these
 * raises NotImplementedError "<kind> are not available yet".
 */
#ifndef QUARVO_MODEL_LATER_H
#define QUARVO_MODEL_LATER_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Operator codes of nonlinear nodes used here. */
enum {
    QVR_NL_DIVIDE = 4,
    QVR_NL_POWER = 5,
    QVR_NL_ABS = 17,
};

PyObject *expression_base(void);
int expression_setLinTerm(PyObject *expression, PyObject *var, double coef);
PyObject *expression_add(PyObject *a, PyObject *b);
PyObject *expression_sub(PyObject *a, PyObject *b);
PyObject *expression_mul(PyObject *a, PyObject *b);
PyObject *expression_div(PyObject *a, PyObject *b);
PyObject *expression_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *expression_alg_sum(PyObject *a, PyObject *b, double factor);

PyObject *quadterm_fill(PyObject *x, PyObject *y, double coef);
PyObject *quadterm_add(PyObject *a, PyObject *b);
PyObject *quadterm_sub(PyObject *a, PyObject *b);
PyObject *quadterm_mul(PyObject *a, PyObject *b);
PyObject *quadterm_div(PyObject *a, PyObject *b);
PyObject *quadterm_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *quadterm_alg_sum(PyObject *a, PyObject *b, double factor);

PyObject *nonlin_instantiate_unary(int code, PyObject *operand);
PyObject *nonlin_instantiate_binary(int code, PyObject *a, PyObject *b);
PyObject *nonlin_add(PyObject *a, PyObject *b);
PyObject *nonlin_sub(PyObject *a, PyObject *b);
PyObject *nonlin_mul(PyObject *a, PyObject *b);
PyObject *nonlin_div(PyObject *a, PyObject *b);
PyObject *nonlin_pow(PyObject *a, PyObject *b, PyObject *modulus);
PyObject *nonlin_alg_sum(PyObject *a, PyObject *b, double factor);
PyObject *nonlin_and(PyObject *a, PyObject *b);
PyObject *nonlin_or(PyObject *a, PyObject *b);
PyObject *nonlin_iand(PyObject *a, PyObject *b);
PyObject *nonlin_ior(PyObject *a, PyObject *b);

/* lhs op rhs as a quarvo.constraint; op is Python's comparison code. */
PyObject *make_constraint(PyObject *lhs, PyObject *rhs, int op);

#endif
