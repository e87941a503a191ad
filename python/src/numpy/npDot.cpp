/*
 * npDot.cpp -- the combining step of quarvo.Dot: checks of the operands,
 * products of zero-dimensional operands, the choice of the kernel by the
 * element kinds; and what the kernels share: the 16-bit float conversions
 * and the accumulation of a product into an expression.
 */
#include "npDot.h"

#include <math.h>
#include <string.h>

#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../model/modelExprMaps.h"
#include "../model/modelExpression.h"
#include "../model/modelGeneral.h"
#include "../model/modelLinmaps.h"
#include "../model/modelLinterm.h"
#include "../model/modelNonlin.h"
#include "../model/modelOperands.h"
#include "../model/modelPrefetch.h"
#include "../model/modelVar.h"

namespace {

PyObject *modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return nullptr;
}

/* The kind of an array's elements, by the scalar type of its dtype; -1 for
 * booleans, unsigned integers, NumPy's separate long long, long double,
 * complex, text, times and constraints. */
int elementKind(PyArrayObject *array)
{
    const PyTypeObject *t = PyArray_DESCR(array)->typeobj;
    if (t == &PyByteArrType_Type) return QVR_DOT_INT8;
    if (t == &PyShortArrType_Type) return QVR_DOT_INT16;
    if (t == &PyIntArrType_Type) return QVR_DOT_INT32;
    if (t == &PyLongArrType_Type) return QVR_DOT_INT64;
    if (t == &PyHalfArrType_Type) return QVR_DOT_HALF;
    if (t == &PyFloatArrType_Type) return QVR_DOT_FLOAT;
    if (t == &PyDoubleArrType_Type) return QVR_DOT_DOUBLE;
    if (t == &quarvo_varType) return QVR_DOT_VAR;
    if (t == &PyObjectArrType_Type || t == &quarvo_expressionType) return QVR_DOT_OBJECT;
    return -1;
}

template <class T>
T load(const char *at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

/* The value of one element of the kind at the address: a new reference,
 * or NULL without an exception for no known kind. */
PyObject *elementValue(int kind, const char *at)
{
    switch (kind) {
    case QVR_DOT_INT8: return PyFloat_FromDouble(load<int8_t>(at));
    case QVR_DOT_INT16: return PyFloat_FromDouble(load<int16_t>(at));
    case QVR_DOT_INT32: return PyFloat_FromDouble(load<int32_t>(at));
    case QVR_DOT_INT64: return PyFloat_FromDouble(static_cast<double>(load<int64_t>(at)));
    case QVR_DOT_HALF: return PyFloat_FromDouble(qvrx_half_to_float(load<uint16_t>(at)));
    case QVR_DOT_FLOAT: return PyFloat_FromDouble(load<float>(at));
    case QVR_DOT_DOUBLE: return PyFloat_FromDouble(load<double>(at));
    case QVR_DOT_VAR:
    case QVR_DOT_OBJECT: {
        PyObject *o = load<PyObject *>(at);
        return Py_NewRef(o != nullptr ? o : Py_None);
    }
    default: return nullptr;
    }
}

PyObject *scalarProduct(PyObject *first, PyObject *second)
{
    PyObject *x = tensor_mult_scalar(first);
    PyObject *y = x != nullptr ? tensor_mult_scalar(second) : nullptr;
    PyObject *result = nullptr;
    if (x == nullptr || y == nullptr) {
        if (!PyErr_Occurred()) modelError("Dot product must be between long, double, and expressions/variables");
    } else if (isNumericScalar(x) && isNumericScalar(y)) {
        result = PyFloat_FromDouble(qvr_number_value(x) * qvr_number_value(y));
    } else {
        result = general_mul(x, y);
    }
    Py_XDECREF(x);
    Py_XDECREF(y);
    return result;
}

PyObject *arrayProduct(PyArrayObject *first, PyArrayObject *second, PyObject *out)
{
    const int a = elementKind(first), b = elementKind(second);
    if (a < 0 || b < 0) return modelError("Dot product must be between long, double, and expressions/variables");
    if (out != nullptr && !PyArray_Check(out))
        return modelError("Output argument set with wrong type: must be float/int for products of floats/ints and "
                          "expression/nonlin for products of variables/expressions/nonlinear");
    return qvr_dot_kernel(a, b, first, second, reinterpret_cast<PyArrayObject *>(out));
}

/* A linear expression: a linear map and no quadratic one. */
bool isLinearExpression(PyObject *o)
{
    return qvr_is_expression(o) && qvr_expr(o)->lin != nullptr && qvr_expr(o)->quad == nullptr;
}

/* v, or k * v, as variable and coefficient. */
bool asScaledVariable(PyObject *o, PyObject **v, double *k)
{
    if (qvr_is_var(o)) {
        *v = o;
        *k = 1.0;
        return true;
    }
    if (qvr_is_linterm(o)) {
        *v = reinterpret_cast<linterm_s *>(o)->var;
        *k = reinterpret_cast<linterm_s *>(o)->coef;
        return true;
    }
    return false;
}

/* acc += (k v) * L for a linear expression L, in place. */
PyObject *addScaledLinearProduct(PyObject *acc, PyObject *v, double k, PyObject *linear)
{
    expression_s *e = qvr_expr(acc), *l = qvr_expr(linear);
    if (qvr_ensure_quad(e) != 0) return nullptr;
    const int rc = qvr_each_lin(l->lin, [&](PyObject *w, double c) { return qvr_add_quad(e, v, w, k * c); });
    if (rc != 0) return nullptr;
    if (l->constant != 0.0) { /* NaN included */
        if (qvr_ensure_lin(e) != 0 || linmap_add(e->lin, v, l->constant * k) != 0) return nullptr;
    }
    return Py_NewRef(acc);
}

} // namespace

float qvrx_half_to_float(uint16_t h)
{
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    const uint32_t e = (h >> 10) & 0x1f, f = h & 0x3ff;
    uint32_t bits;
    if (e != 0) {
        bits = sign | ((e + 112) << 23) | (f << 13);
    } else if (f != 0) {
        const float magnitude = ldexpf(static_cast<float>(f), -24);
        return sign ? -magnitude : magnitude;
    } else {
        bits = sign;
    }
    float x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

uint16_t qvrx_float_to_half(float x)
{
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    const uint16_t sign = static_cast<uint16_t>((b >> 16) & 0x8000);
    /* Rounded on the magnitude, wide enough that no NaN pattern carries
     * into the sign. */
    const uint64_t r = static_cast<uint64_t>(b & 0x7fffffffu) + 0x1000;
    const uint64_t E = r >> 23, M = r & 0x7fffff;
    if (E >= 144) return sign | 0x7fff;
    if (E > 112) return sign | static_cast<uint16_t>((((E - 112) << 10) & 0x7c00) | (M >> 13));
    if (E >= 102) return sign | static_cast<uint16_t>((((M + 0x7ff000) >> (125 - E)) + 1) >> 1);
    return sign;
}

PyObject *tensor_mult_scalar(PyObject *array)
{
    if (!PyArray_Check(array)) return nullptr;
    PyArrayObject *a = reinterpret_cast<PyArrayObject *>(array);
    NpyIter *iter = NpyIter_New(a, NPY_ITER_READONLY | NPY_ITER_REFS_OK, NPY_KEEPORDER, NPY_NO_CASTING, nullptr);
    if (iter == nullptr) return nullptr;
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(iter, nullptr);
    PyObject *value = nullptr;
    if (next != nullptr) {
        value = elementValue(elementKind(a), NpyIter_GetDataPtrArray(iter)[0]);
        if (value != nullptr && next(iter)) {
            Py_CLEAR(value);
            modelError("Scalar vector apparently contains more than one element");
        }
    }
    NpyIter_Deallocate(iter);
    return value;
}

PyObject *tensor_mult(PyObject *first, PyObject *second, PyObject *out)
{
    const char *notArrays = "Dot product can only occur between NumPy arrays";
    if (first == Py_None) return PyArray_Check(second) ? Py_NewRef(second) : modelError(notArrays);
    if (!PyArray_Check(first) || !PyArray_Check(second)) return modelError(notArrays);
    const int d1 = PyArray_NDIM(reinterpret_cast<PyArrayObject *>(first));
    const int d2 = PyArray_NDIM(reinterpret_cast<PyArrayObject *>(second));
    if (d1 == 0 && d2 == 0) return scalarProduct(first, second);
    if (d1 == 0) return modelError("Dot product between incompatible objects: first one is a scalar");
    if (d2 == 0) return modelError("Dot product between incompatible objects: second one is a scalar");
    PyArrayObject *a = npInMachineOrder(first);
    PyArrayObject *b = a != nullptr ? npInMachineOrder(second) : nullptr;
    PyObject *result = b != nullptr ? arrayProduct(a, b, out == Py_None ? nullptr : out) : nullptr;
    Py_XDECREF(a);
    Py_XDECREF(b);
    return result;
}

Py_ssize_t expression_addProductRun(PyObject *acc, const char *a, Py_ssize_t aStride, const char *b, Py_ssize_t bStride,
                                    Py_ssize_t n)
{
    /* The loop does little per pair, so it asks further ahead than one
     * that makes an object per element. */
    constexpr Py_ssize_t kAhead = 32;
    Py_ssize_t k = 0;
    for (; k < n; ++k, a += aStride, b += bStride) {
        qvr_prefetch_ahead(a, aStride, k, n, kAhead);
        qvr_prefetch_ahead(b, bStride, k, n, kAhead);
        PyObject *x, *y, *v, *w;
        memcpy(&x, a, sizeof x);
        memcpy(&y, b, sizeof y);
        double c, h;
        if (x == nullptr || y == nullptr || !asScaledVariable(x, &v, &c) || !asScaledVariable(y, &w, &h)) break;
        if (expression_addToQuadTerm(acc, v, w, c * h) != 0) return -1;
    }
    return k;
}

PyObject *expression_addProduct(PyObject *acc, PyObject *x, PyObject *y)
{
    if (qvr_is_expression(acc)) {
        PyObject *v;
        double k;
        if (isLinearExpression(x) && asScaledVariable(y, &v, &k)) return addScaledLinearProduct(acc, v, k, x);
        if (isLinearExpression(y) && asScaledVariable(x, &v, &k)) return addScaledLinearProduct(acc, v, k, y);
        /* Two scaled variables: their term goes in without a product object,
         * with the coefficient the product would have. */
        PyObject *w;
        double h;
        if (asScaledVariable(x, &v, &k) && asScaledVariable(y, &w, &h)) {
            if (expression_addToQuadTerm(acc, v, w, k * h) != 0) return nullptr;
            return Py_NewRef(acc);
        }
    }
    PyObject *p = general_mul(x, y);
    if (p == nullptr) return nullptr;
    PyObject *result = nonlin_incremental_alg_sum(acc, p, 1.0);
    Py_DECREF(p);
    return result;
}
