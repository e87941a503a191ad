/*
 * modelClassify.cpp -- operand kinds, numbers and constants, and the
 * generic element-wise forms for arrays and sequences.
 */
#include <math.h>

#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "modelExpression.h"
#include "modelOperands.h"
#include "modelVar.h"

int isNumericScalar(PyObject *obj)
{
    if (obj == nullptr) return 0;
    /* Floats, ints and the modelling types themselves, the usual operands,
     * are answered before the tests below walk the bases of a type. */
    const PyTypeObject *type = Py_TYPE(obj);
    if (type == &PyFloat_Type || PyLong_Check(obj)) return 1;
    if (qvr_usual_type(type)) return 0; /* a modelling type: float and int have been answered */
    if (PyFloat_Check(obj)) return 1;
    /* Exactly these NumPy types: unsigned integers, long double, complex,
     * bool and the time types (signed integers to NumPy) are not numbers. */
    return PyArray_IsScalar(obj, Half) || PyArray_IsScalar(obj, Float) || PyArray_IsScalar(obj, Double) ||
                   PyArray_IsScalar(obj, Byte) || PyArray_IsScalar(obj, Short) || PyArray_IsScalar(obj, Int) ||
                   PyArray_IsScalar(obj, Long) || PyArray_IsScalar(obj, LongLong)
               ? 1
               : 0;
}

double qvr_number_value(PyObject *number)
{
    if (PyFloat_Check(number)) return PyFloat_AS_DOUBLE(number);
    if (PyLong_Check(number)) {
        const double v = PyLong_AsDouble(number);
        if (v == -1.0 && PyErr_Occurred()) {
            /* Too large for a double: an infinity, as IEEE overflow gives. */
            PyErr_Clear();
            int overflow = 0;
            PyLong_AsLongLongAndOverflow(number, &overflow);
            return overflow < 0 ? -HUGE_VAL : HUGE_VAL;
        }
        return v;
    }
    const double v = PyFloat_AsDouble(number);
    if (v == -1.0 && PyErr_Occurred()) PyErr_Clear();
    return v;
}

int qvr_kind_of(PyObject *obj)
{
    if (obj == nullptr) return -1;
    if (qvr_is_expression(obj)) return QVR_KIND_EXPRESSION;
    if (qvr_is_linterm(obj)) return QVR_KIND_LINTERM;
    if (qvr_is_var(obj)) return QVR_KIND_VAR;
    if (qvr_is_nonlin(obj)) return QVR_KIND_NONLIN;
    if (qvr_is_quadterm(obj)) return QVR_KIND_QUADTERM;
    if (isNumericScalar(obj)) return QVR_KIND_NUMBER;
    return -1;
}

int getExprType(PyObject *obj)
{
    if (obj != nullptr) {
        const int kind = qvr_kind_of(obj);
        if (kind >= 0) return kind;
        /* When str() of the object fails, its error is the one raised. */
        PyObject *text = PyObject_Str(obj);
        if (text == nullptr) return -1;
        PyErr_Format(qpy_model_exc, "Invalid object in operation: <%U>", text);
        Py_DECREF(text);
        return -1;
    }
    PyErr_SetString(qpy_model_exc, "Invalid object in operation: <NULL>");
    return -1;
}

int isObjectConst(PyObject *obj, int *kind, double *value)
{
    if (isNumericScalar(obj)) {
        if (kind != nullptr) *kind = QVR_KIND_NUMBER;
        if (value != nullptr) *value = qvr_number_value(obj);
        return 1;
    }
    if (obj != nullptr && qvr_is_expression(obj)) {
        const expression_s *e = reinterpret_cast<const expression_s *>(obj);
        if (e->lin != nullptr || e->quad != nullptr) return 0;
        if (kind != nullptr) *kind = QVR_KIND_EXPRESSION;
        if (value != nullptr) *value = e->constant;
        return 1;
    }
    return 0;
}

bool qvr_is_array_or_sequence(PyObject *o)
{
    /* The usual operands, answered before the array test walks their bases. */
    if (qvr_usual_type(Py_TYPE(o))) return false;
    return PyArray_Check(o) || PySequence_Check(o);
}

PyObject *qvr_array_add(PyObject *b, PyObject *a)
{
    return PyNumber_Add(b, a);
}

PyObject *qvr_array_sub(PyObject *b, PyObject *a)
{
    PyObject *negated = PyNumber_Negative(b);
    if (negated == nullptr) return nullptr;
    PyObject *result = PyNumber_Add(negated, a);
    Py_DECREF(negated);
    return result;
}

PyObject *qvr_array_mul(PyObject *b, PyObject *a)
{
    return PyNumber_Multiply(b, a);
}

PyObject *qvr_array_div(PyObject *b, PyObject *a)
{
    PyObject *one = PyFloat_FromDouble(1.0);
    if (one == nullptr) return nullptr;
    PyObject *inverse = PyNumber_TrueDivide(one, b);
    Py_DECREF(one);
    if (inverse == nullptr) return nullptr;
    PyObject *result = PyNumber_Multiply(inverse, a);
    Py_DECREF(inverse);
    return result;
}

PyObject *qvr_model_error(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return nullptr;
}
