/*
 * modelSlots.h -- what the modelling types share in their type objects:
 * the number protocol table (whose & and | are always the logical
 * operators of the nonlinear layer), the extraction of an empty quadratic
 * part, and the in-place operators of the immutable types, which return
 * the receiver for a neutral operand and otherwise the binary result.
 */
#ifndef QUARVO_MODEL_SLOTS_H
#define QUARVO_MODEL_SLOTS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <math.h>

struct qvr_arith_slots {
    binaryfunc add, sub, mul, div;
    ternaryfunc pow;
    unaryfunc neg, abs;
    binaryfunc iadd, isub, imul, idiv;
    ternaryfunc ipow;
};

PyNumberMethods qvr_number_methods(const qvr_arith_slots &slots);

/* Completes the readied modelling types (variable, terms, expression,
 * nonlinear node): NumPy scalars leave operations with them to them, as
 * Python numbers do. 0, or -1 with an exception. */
int qvr_model_types_ready(void);

/* extractQuadratic of a type without a quadratic part: ([], [], []). */
PyObject *qvr_no_quadratic(PyObject *self, PyObject *unused);

/* A number as the text forms print it: a NaN without its sign bit, which
 * says how the NaN arose (0 * inf has it) and nothing about the model. */
inline double qvr_printable(double value)
{
    return isnan(value) ? fabs(value) : value;
}

inline PyObject *qvr_same(PyObject *o)
{
    Py_INCREF(o);
    return o;
}

/* In-place forms of a type that never changes: an array or sequence b
 * goes to Python's generic operator; a neutral b gives a itself; anything
 * else is the binary operator's result. */
PyObject *qvr_inplace_add(PyObject *a, PyObject *b, binaryfunc add);
PyObject *qvr_inplace_sub(PyObject *a, PyObject *b, binaryfunc sub);
PyObject *qvr_inplace_mul(PyObject *a, PyObject *b, binaryfunc mul);
/* A constant 1 gives a; a constant 0 raises ModelError "Division by zero". */
PyObject *qvr_inplace_div(PyObject *a, PyObject *b, binaryfunc div);
/* A vector exponent is refused; 1 gives a, 0 the float 1.0. */
PyObject *qvr_inplace_pow(PyObject *a, PyObject *b, PyObject *modulus, ternaryfunc pow);

#endif
