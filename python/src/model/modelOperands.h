/*
 * modelOperands.h -- what every modelling type asks of its operands: their
 * kind, whether they are numbers and constants, and Python's generic
 * element-wise forms for an array or sequence operand.
 */
#ifndef QUARVO_MODEL_OPERANDS_H
#define QUARVO_MODEL_OPERANDS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Operand kinds, as getExprType returns them. */
enum qvr_expr_kind {
    QVR_KIND_NUMBER = 0,
    QVR_KIND_VAR = 1,
    QVR_KIND_LINTERM = 2,
    QVR_KIND_QUADTERM = 3,
    QVR_KIND_EXPRESSION = 4,
    QVR_KIND_NONLIN = 5,
};

extern PyTypeObject quarvo_varType;
extern PyTypeObject quarvo_lintermType;
extern PyTypeObject quarvo_quadtermType;
extern PyTypeObject quarvo_expressionType;
extern PyTypeObject quarvo_nonlinType;

/* Exactly one of the usual operands' types: the five modelling types and
 * Python's float and int. They derive from none of one another (nor from
 * an array or sequence type), so an operand of one of them needs no walk
 * of its bases. */
inline bool qvr_usual_type(const PyTypeObject *type)
{
    return type == &quarvo_varType || type == &quarvo_lintermType || type == &quarvo_quadtermType ||
           type == &quarvo_expressionType || type == &quarvo_nonlinType || type == &PyFloat_Type ||
           type == &PyLong_Type;
}

/* Whether o is of the type t or a subtype. The modelling types and
 * Python's float and int derive from none of one another, so an operand of
 * exactly one of them is answered at once; only other types have their
 * bases walked, which every operator would otherwise do for each kind it
 * tries. */
inline bool qvr_type_is(PyObject *o, PyTypeObject *t)
{
    PyTypeObject *type = Py_TYPE(o);
    if (type == t) return true;
    if (qvr_usual_type(type)) return false;
    return PyType_IsSubtype(type, t) != 0;
}

inline bool qvr_is_linterm(PyObject *o)
{
    return qvr_type_is(o, &quarvo_lintermType);
}
inline bool qvr_is_quadterm(PyObject *o)
{
    return qvr_type_is(o, &quarvo_quadtermType);
}
inline bool qvr_is_expression(PyObject *o)
{
    return qvr_type_is(o, &quarvo_expressionType);
}
inline bool qvr_is_nonlin(PyObject *o)
{
    return qvr_type_is(o, &quarvo_nonlinType);
}

/* The kind of a modelling operand, or -1 with ModelError
 * "Invalid object in operation: <str of the object>". */
int getExprType(PyObject *obj);
/* The same kind without an exception: -1 for anything else. */
int qvr_kind_of(PyObject *obj);
/* 1 for a Python float or int (subclasses and bool included) or a NumPy
 * float16, float32, float64, int8, int16, int32 or int64 scalar; else 0.
 * Raises nothing. */
int isNumericScalar(PyObject *obj);
/* The value of a number as a double; an int beyond the double range reads
 * as an infinity of its sign. Raises nothing. */
double qvr_number_value(PyObject *number);
/* 1 for a number (kind 0) and for an expression without linear and
 * quadratic maps (kind 4, its constant); 0 otherwise with the cells
 * untouched. Either cell may be NULL. Raises nothing. */
int isObjectConst(PyObject *obj, int *kind, double *value);

/* A NumPy array (or subclass) or any object that passes the sequence
 * check: Python's generic operators work on it element by element. */
bool qvr_is_array_or_sequence(PyObject *o);
/* The generic forms with the array in front: b + a, (-b) + a, b * a and
 * (1.0 / b) * a. */
PyObject *qvr_array_add(PyObject *b, PyObject *a);
PyObject *qvr_array_sub(PyObject *b, PyObject *a);
PyObject *qvr_array_mul(PyObject *b, PyObject *a);
PyObject *qvr_array_div(PyObject *b, PyObject *a);

/* The modelling error with a fixed message; returns NULL. */
PyObject *qvr_model_error(const char *message);

#endif
