/*
 * modelFunctions.cpp -- the elementary functions of the module, max and
 * min, and user-function nodes.
 */
#include <math.h>

#include "modelFunctions.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreParse.h"
#include "modelNonlin.h"
#include "modelOperands.h"

namespace {

/* The value of an elementary function at a number, from the C library:
 * outside the domain NaN or an infinity, never an exception. */
double elementaryValue(int code, double v)
{
    switch (code) {
    case QVR_NL_SIN: return sin(v);
    case QVR_NL_COS: return cos(v);
    case QVR_NL_TAN: return tan(v);
    case QVR_NL_ASIN: return asin(v);
    case QVR_NL_ACOS: return acos(v);
    case QVR_NL_ATAN: return atan(v);
    case QVR_NL_EXP: return exp(v);
    case QVR_NL_LOG: return log(v);
    // Scaled from the natural logarithm, so the last digits can differ from those of the C
    // library's log10.
    case QVR_NL_LOG10: return log(v) * 0.4342944819032518;
    case QVR_NL_ABS: return fabs(v);
    case QVR_NL_SQRT: return sqrt(v);
    // NaN fails both comparisons and gives 0.0, as do both zeros.
    case QVR_NL_SIGN: return v < 0.0 ? -1.0 : v > 0.0 ? 1.0 : 0.0;
    case QVR_NL_ERF: return erf(v);
    case QVR_NL_ERFC: return erfc(v);
    default: return NAN;
    }
}

// Numbers are evaluated at once, arrays go element by element, and what remains becomes a node of
// the expression tree. vector_compose_op calls back here for each element, so an array stored
// inside an object array is handled by recursion.
PyObject *elementary(PyObject *self, PyObject *t, int code)
{
    if (PyArray_Check(t)) return vector_compose_op(self, t, code);
    if (isNumericScalar(t)) return PyFloat_FromDouble(elementaryValue(code, qvr_number_value(t)));
    return nonlin_create(0, code, t);
}

// Releases the partly filled copy, which may be NULL, and keeps an exception that is already
// pending. The NULL result lets callers return the call itself.
PyObject *iterationFailed(PyObject *copy)
{
    Py_XDECREF(copy);
    if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, "Cannot iterate on sequence of arguments");
    return nullptr;
}

/* The element of a one-element array at index zero in every dimension, as
 * an object: a Python int or float for the numeric types NumPy's scalars
 * of which are numbers here, the stored object of an object array. */
PyObject *singleElement(PyArrayObject *array)
{
    if (PyArray_NDIM(array) > 64)
        return qvr_model_error("Array has far too many dimensions to be used in a nonlinear expression");
    npy_intp zeros[NPY_MAXDIMS] = {0};
    // PyArray_GetPtr reads one index per dimension, so the zeros reach the single element for any
    // shape, and none is read for a zero-dimensional array.
    void *p = PyArray_GetPtr(array, zeros);
    PyObject *item = PyArray_GETITEM(array, static_cast<char *>(p));
    if (item == nullptr) return nullptr;
    PyObject *value;
    // The choice goes by the array's type number, not by the item. Types not listed, such as the
    // unsigned, boolean and complex ones, end in the error.
    switch (PyArray_TYPE(array)) {
    case NPY_BYTE:
    case NPY_SHORT:
    case NPY_INT:
    case NPY_LONG:
    case NPY_LONGLONG: value = PyNumber_Long(item); break;
    case NPY_HALF:
    case NPY_FLOAT:
    case NPY_DOUBLE: value = PyNumber_Float(item); break;
    // The extra reference balances the release of item below, so value is a new reference in each
    // successful case.
    case NPY_OBJECT: value = (Py_INCREF(item), item); break;
    default: value = qvr_model_error("Incorrect argument for expression"); break;
    }
    Py_DECREF(item);
    return value;
}

int unpackArray(PyArrayObject *array, Py_ssize_t *count, PyObject **out)
{
    *count = PyArray_SIZE(array);
    // PyArray_SIZE counts over all dimensions, so a 0 by 5 array is simply empty and a 1 by 1
    // array is a single element. The dimension check further down therefore concerns two or more
    // elements: a 2 by 1 array is refused.
    if (*count == 0) return 0;
    if (*count == 1) {
        *out = singleElement(array);
        return *out != nullptr ? 0 : -1;
    }
    if (PyArray_NDIM(array) > 1) {
        qvr_model_error("Only a 1-dimensional array can be used in a nonlinear expression");
        return -1;
    }
    *out = PyArray_ToList(array);
    return *out != nullptr ? 0 : -1;
}

int unpackSequence(PyObject *arg, Py_ssize_t *count, PyObject **out)
{
    *count = PySequence_Size(arg);
    // PySequence_Size has set the exception here, so none is added.
    if (*count < 0) return -1;
    if (*count == 0) return 0;
    *out = *count == 1 ? PySequence_GetItem(arg, 0) : PySequence_List(arg);
    return *out != nullptr ? 0 : -1;
}

// Two or more arguments are used as they stand; a single one is opened as a collection. So max(x,
// y) and max([x, y]) both give a node over two operands, while max([x]) gives x itself without a
// node.
PyObject *extremum(PyObject *args, int code, const char *name)
{
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (given >= 2) return nonlin_create(1, code, args);
    Py_ssize_t count = 0;
    PyObject *object = nullptr;
    if (given == 1 && nonlin_args_unpack(PyTuple_GET_ITEM(args, 0), &count, &object) != 0) {
        // Whatever went wrong while unpacking is reported under the name of the function that was
        // called.
        PyErr_Clear();
        PyErr_Format(qpy_model_exc, "Incorrect argument for quarvo.%s function", name);
        return nullptr;
    }
    // Reached both by a call without arguments, where count keeps its initial 0, and by an empty
    // collection.
    if (count == 0) {
        Py_XDECREF(object);
        PyErr_Format(qpy_model_exc, "The function quarvo.%s must have at least one argument", name);
        return nullptr;
    }
    // The reference obtained from unpacking passes to the caller.
    if (count == 1) return object;
    PyObject *node = nonlin_create(1, code, object);
    Py_DECREF(object);
    return node;
}

} // namespace

PyObject *vector_compose_op(PyObject *self, PyObject *array, int code)
{
    if (!PyArray_Check(array)) return iterationFailed(nullptr);
    // Results are written into this copy, so the caller's array keeps its elements.
    PyObject *copy = PyArray_NewCopy(reinterpret_cast<PyArrayObject *>(array), NPY_CORDER);
    if (copy == nullptr) return iterationFailed(nullptr);
    PyArrayObject *c = reinterpret_cast<PyArrayObject *>(copy);
    PyObject *it = PyArray_IterNew(copy);
    if (it == nullptr) return iterationFailed(copy);
    PyArrayIterObject *iter = reinterpret_cast<PyArrayIterObject *>(it);
    while (PyArray_ITER_NOTDONE(iter)) {
        char *p = static_cast<char *>(PyArray_ITER_DATA(iter));
        PyObject *item = PyArray_GETITEM(c, p);
        PyObject *result = item != nullptr ? elementary(self, item, code) : nullptr;
        Py_XDECREF(item);
        // The array stores the value or takes its own reference, so item and result are released
        // in each round, whether or not the round succeeded.
        const int rc = result != nullptr ? PyArray_SETITEM(c, p, result) : -1;
        Py_XDECREF(result);
        // The exception of the failing element is left as it is, unlike the failures before the
        // loop, which go through iterationFailed.
        if (rc != 0) {
            Py_DECREF(it);
            Py_DECREF(copy);
            return nullptr;
        }
        PyArray_ITER_NEXT(iter);
    }
    Py_DECREF(it);
    return copy;
}

// On success out is NULL for a count of 0, the element itself for 1, and a sequence of all
// elements for more; what is not NULL is a new reference. A lone element that is itself a list is
// not opened a second time.
int nonlin_args_unpack(PyObject *arg, Py_ssize_t *count, PyObject **out)
{
    *out = nullptr;
    int rc;
    // Lists and tuples come first because they need no conversion: with two or more elements the
    // argument itself is handed on.
    if (PyList_Check(arg) || PyTuple_Check(arg)) {
        *count = PySequence_Fast_GET_SIZE(arg);
        *out = *count == 1 ? PySequence_Fast_GET_ITEM(arg, 0) : *count > 1 ? arg : nullptr;
        Py_XINCREF(*out);
        rc = 0;
    } else if (PyArray_Check(arg)) {
        rc = unpackArray(reinterpret_cast<PyArrayObject *>(arg), count, out);
    } else if (PySequence_Check(arg)) {
        rc = unpackSequence(arg, count, out);
    } else {
        *count = 1;
        *out = (Py_INCREF(arg), arg);
        rc = 0;
    }
    // Only a lone operand is checked here, since extremum may return it directly without building
    // a node. Longer sequences are passed on with their elements unchecked.
    if (rc == 0 && *count == 1 && qvr_kind_of(*out) < 0) {
        Py_CLEAR(*out);
        qvr_model_error("Incorrect argument for expression");
        rc = -1;
    }
    return rc;
}

// Generates one module function per elementary function. Each gets its single argument as the
// object itself, not in a tuple, and differs from the others only in the code passed to
// elementary.
#define QVR_ELEMENTARY(name, code)                                                                                \
    PyObject *quarvomod_##name(PyObject *self, PyObject *arg)                                                   \
    {                                                                                                             \
        return elementary(self, arg, code);                                                                       \
    }

QVR_ELEMENTARY(sin, QVR_NL_SIN)
QVR_ELEMENTARY(cos, QVR_NL_COS)
QVR_ELEMENTARY(tan, QVR_NL_TAN)
QVR_ELEMENTARY(asin, QVR_NL_ASIN)
QVR_ELEMENTARY(acos, QVR_NL_ACOS)
QVR_ELEMENTARY(atan, QVR_NL_ATAN)
QVR_ELEMENTARY(exp, QVR_NL_EXP)
QVR_ELEMENTARY(log, QVR_NL_LOG)
QVR_ELEMENTARY(log10, QVR_NL_LOG10)
QVR_ELEMENTARY(abs, QVR_NL_ABS)
QVR_ELEMENTARY(sqrt, QVR_NL_SQRT)
QVR_ELEMENTARY(sign, QVR_NL_SIGN)
QVR_ELEMENTARY(erf, QVR_NL_ERF)
QVR_ELEMENTARY(erfc, QVR_NL_ERFC)

#undef QVR_ELEMENTARY

PyObject *quarvomod_max(PyObject *, PyObject *args)
{
    return extremum(args, QVR_NL_MAX, "max");
}

PyObject *quarvomod_min(PyObject *, PyObject *args)
{
    return extremum(args, QVR_NL_MIN, "min");
}

PyObject *quarvomod_user(PyObject *, PyObject *args, PyObject *kwargs)
{
    static const char *const keywords[] = {"derivatives", nullptr};
    PyObject *derivatives = nullptr;
    // The dollar sign makes derivatives keyword-only. When it is omitted the pointer stays NULL
    // and the code remains QVR_NL_USER.
    if (!parseKeywordArgs(kwargs, "|$O", keywords, &derivatives)) return nullptr;
    int code = QVR_NL_USER;
    // Strings must be handled before the truth test below, because the non-empty string never
    // would count as true there and select derivatives.
    if (derivatives != nullptr && PyUnicode_Check(derivatives)) {
        if (PyUnicode_CompareWithASCIIString(derivatives, "ondemand") == 0)
            code = QVR_NL_USER_ONDEMAND;
        else if (PyUnicode_CompareWithASCIIString(derivatives, "always") == 0)
            code = QVR_NL_USER_DERIV;
        else if (PyUnicode_GET_LENGTH(derivatives) != 0 &&
                 PyUnicode_CompareWithASCIIString(derivatives, "never") != 0) {
            PyErr_Format(qpy_interf_exc, "Unknown value for argument derivatives: %U", derivatives);
            return nullptr;
        }
    } else if (derivatives != nullptr) {
        // Other objects count by their truth value: True or 1 selects QVR_NL_USER_DERIV, False, 0
        // or None selects QVR_NL_USER. A negative result means the test itself raised, and that
        // exception stands.
        const int on = PyObject_IsTrue(derivatives);
        if (on < 0) return nullptr;
        code = on ? QVR_NL_USER_DERIV : QVR_NL_USER;
    }
    // The positional arguments go on whole and unexamined; this function interprets only the
    // keyword.
    return nonlin_create(1, code, args);
}
