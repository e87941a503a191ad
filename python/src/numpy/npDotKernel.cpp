/*
 * npDotKernel.cpp -- the product kernel, one instance per pair of element
 * kinds. NumPy's multi-operand iterator walks the first operand, the
 * second and the output together, the summed axes aligned and the others
 * broadcast, so the product needs no intermediate array and takes any
 * strides, views and memory orders. Numeric pairs accumulate machine
 * numbers of the wider kind; pairs with variables or objects accumulate
 * modelling objects into the output's elements.
 */
#include <stdint.h>
#include <string.h>

#include <array>
#include <utility>

#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreRecord.h"
#include "../model/modelExprMaps.h"
#include "../model/modelExpression.h"
#include "../model/modelGeneral.h"
#include "../model/modelPrefetch.h"
#include "../model/modelLinmaps.h"
#include "../model/modelNonlin.h"
#include "../model/modelOperands.h"
#include "../model/modelVar.h"
#include "npDot.h"

namespace {

template <int K>
struct Kind {
    using C = PyObject *; /* variables and objects */
};
template <>
struct Kind<QVR_DOT_INT8> {
    using C = int8_t;
    static constexpr int typenum = NPY_BYTE;
};
template <>
struct Kind<QVR_DOT_INT16> {
    using C = int16_t;
    static constexpr int typenum = NPY_SHORT;
};
template <>
struct Kind<QVR_DOT_INT32> {
    using C = int32_t;
    static constexpr int typenum = NPY_INT;
};
template <>
struct Kind<QVR_DOT_INT64> {
    using C = int64_t;
    static constexpr int typenum = NPY_LONG;
};
template <>
struct Kind<QVR_DOT_HALF> {
    using C = uint16_t;
    static constexpr int typenum = NPY_HALF;
};
template <>
struct Kind<QVR_DOT_FLOAT> {
    using C = float;
    static constexpr int typenum = NPY_FLOAT;
};
template <>
struct Kind<QVR_DOT_DOUBLE> {
    using C = double;
    static constexpr int typenum = NPY_DOUBLE;
};

constexpr bool isNumeric(int kind)
{
    return kind <= QVR_DOT_DOUBLE;
}

constexpr bool isInteger(int kind)
{
    return kind <= QVR_DOT_INT64;
}

/* Elements are read and written by copy: the iterator does not promise
 * aligned addresses. */
template <class T>
T load(const char *at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

template <class T>
void store(char *at, T v)
{
    memcpy(at, &v, sizeof v);
}

/* A factor of kind K in the arithmetic of result kind R: integers
 * sign-extended into 64-bit modular arithmetic, numbers into float or
 * double, 16-bit floats through their float value. */
template <int R, int K>
auto factor(typename Kind<K>::C v)
{
    if constexpr (isInteger(R)) {
        return static_cast<uint64_t>(static_cast<int64_t>(v));
    } else if constexpr (R == QVR_DOT_DOUBLE) {
        if constexpr (K == QVR_DOT_HALF)
            return static_cast<double>(qvrx_half_to_float(v));
        else
            return static_cast<double>(v);
    } else if constexpr (K == QVR_DOT_HALF) {
        return qvrx_half_to_float(v);
    } else {
        return static_cast<float>(v);
    }
}

/* The numeric value of an element as the coefficient of an object. */
template <int K>
double coefficient(const char *at)
{
    if constexpr (K == QVR_DOT_HALF)
        return qvrx_half_to_float(load<uint16_t>(at));
    else
        return static_cast<double>(load<typename Kind<K>::C>(at));
}

/* The object of an element; an empty one stands for None. Borrowed. */
PyObject *objectAt(const char *at)
{
    PyObject *o = load<PyObject *>(at);
    return o != nullptr ? o : Py_None;
}

/* Puts a new reference into an element and releases what it held. */
void replace(char *at, PyObject *o)
{
    PyObject *old = load<PyObject *>(at);
    store(at, o);
    Py_XDECREF(old);
}

/* The element's accumulator, made the kernel's own before it is changed in
 * place: an operation may have handed back an operand itself (0 + e is
 * e), and a user's expression must not change under a product. Borrowed;
 * NULL with an exception. */
PyObject *ownAccumulator(char *at)
{
    PyObject *e = load<PyObject *>(at);
    if (Py_REFCNT(e) > 1 && (qvr_is_expression(e) || qvr_is_nonlin(e))) {
        PyObject *copy = general_copy(e, 1.0);
        if (copy == nullptr) return nullptr;
        replace(at, copy);
        return copy;
    }
    return e;
}

/* The inner loop of a kernel: count elements, pointers advanced by the
 * strides. 0, or -1 with an exception. */
using InnerLoop = int (*)(char *const *start, const npy_intp *strides, npy_intp count);

/* e += a * b in the result kind R. */
template <int A, int B>
int numericLoop(char *const *start, const npy_intp *strides, npy_intp count)
{
    constexpr int R = A > B ? A : B;
    using RC = typename Kind<R>::C;
    const char *pa = start[0], *pb = start[1];
    char *pe = start[2];
    for (npy_intp k = 0; k < count; ++k, pa += strides[0], pb += strides[1], pe += strides[2]) {
        const auto a = factor<R, A>(load<typename Kind<A>::C>(pa));
        const auto b = factor<R, B>(load<typename Kind<B>::C>(pb));
        if constexpr (R == QVR_DOT_HALF) {
            /* Rounded to 16 bits after every addition. */
            store(pe, qvrx_float_to_half(qvrx_half_to_float(load<uint16_t>(pe)) + a * b));
        } else if constexpr (isInteger(R)) {
            const uint64_t e = static_cast<uint64_t>(static_cast<int64_t>(load<RC>(pe)));
            store(pe, static_cast<RC>(e + a * b));
        } else {
            store(pe, static_cast<RC>(load<RC>(pe) + a * b));
        }
    }
    return 0;
}

/* e += k * y for a coefficient k and an object y. */
int coefficientStep(char *pe, PyObject *y, double k)
{
    if (load<PyObject *>(pe) == nullptr) {
        PyObject *first = general_copy(y, k);
        if (first == nullptr) return -1;
        store(pe, first);
        return 0;
    }
    if (k == 0.0) return 0;
    PyObject *e = ownAccumulator(pe);
    if (e == nullptr) return -1;
    /* Only a variable goes straight into the map: an npvar array may hold
     * any object. */
    if (qvr_is_expression(e) && qvr_is_var(y)) return expression_addToLinTerm(e, y, k);
    PyObject *sum = nonlin_incremental_alg_sum(e, y, k);
    if (sum == nullptr) return -1;
    replace(pe, sum);
    return 0;
}

/* Numbers of kind K on one side (first when CoefFirst), objects on the
 * other. */
template <int K, bool CoefFirst>
int coefficientLoop(char *const *start, const npy_intp *strides, npy_intp count)
{
    const int c = CoefFirst ? 0 : 1, o = CoefFirst ? 1 : 0;
    const char *pc = start[c], *po = start[o];
    char *pe = start[2];
    for (npy_intp k = 0; k < count; ++k, pc += strides[c], po += strides[o], pe += strides[2])
        if (coefficientStep(pe, objectAt(po), coefficient<K>(pc)) != 0) return -1;
    return 0;
}

/* e += a * b for two objects. Where the loop sums into one element (its
 * stride 0), the expression's quadratic log takes room for the loop's
 * terms once the element has one, and runs of scaled variables go into it
 * without the dispatch of each product. */
int productLoop(char *const *start, const npy_intp *strides, npy_intp count)
{
    const char *pa = start[0], *pb = start[1];
    char *pe = start[2];
    const bool summing = strides[2] == 0 && count >= 2;
    bool reserved = !summing;
    for (npy_intp k = 0; k < count; ++k, pa += strides[0], pb += strides[1], pe += strides[2]) {
        qvr_prefetch_ahead(pa, strides[0], k, count);
        qvr_prefetch_ahead(pb, strides[1], k, count);
        if (summing) {
            PyObject *e = load<PyObject *>(pe);
            if (e != nullptr && qvr_is_expression(e) && qvr_expr(e)->quad != nullptr) {
                if (!reserved) {
                    quadmap_reserve(qvr_expr(e)->quad, static_cast<size_t>(count - k));
                    reserved = true;
                }
                if (Py_REFCNT(e) == 1) {
                    const npy_intp taken = expression_addProductRun(e, pa, strides[0], pb, strides[1], count - k);
                    if (taken < 0) return -1;
                    if (taken > 0) {
                        /* The loop's own step takes the last of them. */
                        k += taken - 1;
                        pa += (taken - 1) * strides[0];
                        pb += (taken - 1) * strides[1];
                        continue;
                    }
                }
            }
        }
        PyObject *result;
        if (load<PyObject *>(pe) == nullptr) {
            result = general_mul(objectAt(pa), objectAt(pb));
        } else {
            PyObject *e = ownAccumulator(pe);
            result = e != nullptr ? expression_addProduct(e, objectAt(pa), objectAt(pb)) : nullptr;
        }
        if (result == nullptr) return -1;
        replace(pe, result);
    }
    return 0;
}

struct KernelPlan {
    PyArray_Descr *result; /* borrowed */
    bool numeric;
    bool linearVector; /* coefficients times variables: a vector product is one linear expression */
    InnerLoop loop;
};

PyObject *modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return nullptr;
}

/* Every element zero, or empty (what a caller's out held is released). */
int clearOutput(PyArrayObject *out, bool numeric)
{
    const npy_intp size = PyArray_ITEMSIZE(out);
    return eachElement(out, [&](char *p) {
        if (numeric)
            memset(p, 0, size);
        else
            replace(p, nullptr);
        return 0;
    });
}

/* A new empty expression in every empty element: a product over an empty
 * axis is 0, as a sum of nothing is. */
int fillEmpty(PyArrayObject *out)
{
    return eachElement(out, [](char *p) {
        if (load<PyObject *>(p) != nullptr) return 0;
        PyObject *e = expression_base();
        if (e == nullptr) return -1;
        store(p, e);
        return 0;
    });
}

/* The single element of a zero-dimensional output as an expression with a
 * linear map, into which the coefficients of the variables go. */
int startLinearExpression(PyArrayObject *out)
{
    PyObject *e = expression_base();
    if (e == nullptr || qvr_ensure_lin(qvr_expr(e)) != 0) {
        Py_XDECREF(e);
        modelError("Out of memory when creating expression");
        return -1;
    }
    replace(PyArray_BYTES(out), e);
    return 0;
}

bool outputTypeFits(PyArrayObject *out, const KernelPlan &plan)
{
    const PyTypeObject *t = PyArray_DESCR(out)->typeobj;
    if (plan.numeric) return t == plan.result->typeobj;
    return t == &quarvo_expressionType || t == &quarvo_nonlinType;
}

/* Iterator axis maps for operands of c and b dimensions: the first's
 * leading axes, its last axis against the second's axis b-2 (0 when b is
 * 1), then the second's remaining axes; the output has all but the summed
 * one. */
void axisMaps(int c, int b, int *first, int *second, int *output)
{
    const int n = c + b - 1;
    for (int i = 0; i < c - 1; ++i) {
        first[i] = i;
        second[i] = -1;
        output[i] = i;
    }
    first[c - 1] = c - 1;
    second[c - 1] = b >= 2 ? b - 2 : 0;
    output[c - 1] = -1;
    for (int i = c; i < n - 1; ++i) {
        first[i] = -1;
        second[i] = i - c;
        output[i] = i - 1;
    }
    if (b >= 2) {
        first[n - 1] = -1;
        second[n - 1] = b - 1;
        output[n - 1] = n - 2;
    }
}

PyObject *runKernel(PyArrayObject *first, PyArrayObject *second, PyArrayObject *out, const KernelPlan &plan)
{
    if (out != nullptr && !outputTypeFits(out, plan))
        return modelError("Output argument set with wrong type: must be float/int for products of floats/ints and "
                          "expression/nonlin for products of variables/expressions/nonlinear");
    const int c = PyArray_NDIM(first), b = PyArray_NDIM(second);
    const npy_intp summed = PyArray_DIM(first, c - 1);
    if (summed != PyArray_DIM(second, b >= 2 ? b - 2 : 0))
        return modelError("Dot product must occur between NumPy vectors with matching sizes in the multiplying "
                          "dimension");
    const int n = c + b - 1;
    int maps[3][2 * NPY_MAXDIMS];
    axisMaps(c, b, maps[0], maps[1], maps[2]);
    int *opAxes[3] = {maps[0], maps[1], maps[2]};
    PyArrayObject *ops[3] = {first, second, out};
    npy_uint32 opFlags[3] = {NPY_ITER_READONLY, NPY_ITER_READONLY,
                             NPY_ITER_READWRITE | (out == nullptr ? NPY_ITER_ALLOCATE : 0u)};
    PyArray_Descr *dtypes[3] = {PyArray_DESCR(first), PyArray_DESCR(second), plan.result};
    NpyIter *iter = NpyIter_AdvancedNew(3, ops,
                                        NPY_ITER_EXTERNAL_LOOP | NPY_ITER_REFS_OK | NPY_ITER_ZEROSIZE_OK |
                                            NPY_ITER_REDUCE_OK | NPY_ITER_GROWINNER,
                                        NPY_ANYORDER, NPY_UNSAFE_CASTING, opFlags, dtypes, n, opAxes, nullptr, 0);
    if (iter == nullptr) return nullptr;
    PyArrayObject *result = reinterpret_cast<PyArrayObject *>(Py_NewRef(NpyIter_GetOperandArray(iter)[2]));
    int rc = clearOutput(result, plan.numeric);
    if (rc == 0 && plan.linearVector && c == 1 && b == 1) rc = startLinearExpression(result);
    if (rc == 0 && NpyIter_GetIterSize(iter) > 0) {
        NpyIter_IterNextFunc *next = NpyIter_GetIterNext(iter, nullptr);
        if (next == nullptr) {
            rc = -1;
        } else {
            char **data = NpyIter_GetDataPtrArray(iter);
            const npy_intp *strides = NpyIter_GetInnerStrideArray(iter);
            const npy_intp *size = NpyIter_GetInnerLoopSizePtr(iter);
            do {
                rc = plan.loop(data, strides, *size);
            } while (rc == 0 && next(iter));
        }
    }
    if (rc == 0 && !plan.numeric && summed == 0) rc = fillEmpty(result);
    NpyIter_Deallocate(iter);
    if (rc != 0) Py_CLEAR(result);
    return reinterpret_cast<PyObject *>(result);
}

template <int A, int B>
PyObject *kernel(PyArrayObject *first, PyArrayObject *second, PyArrayObject *out)
{
    KernelPlan plan{};
    PyArray_Descr *result;
    if constexpr (isNumeric(A) && isNumeric(B)) {
        result = PyArray_DescrFromType(Kind<(A > B ? A : B)>::typenum);
        plan.numeric = true;
        plan.loop = numericLoop<A, B>;
    } else {
        result = reinterpret_cast<PyArray_Descr *>(Py_NewRef(qvr_py_env.npexpr_descr));
        if constexpr (isNumeric(A)) {
            plan.loop = coefficientLoop<A, true>;
            plan.linearVector = B == QVR_DOT_VAR;
        } else if constexpr (isNumeric(B)) {
            plan.loop = coefficientLoop<B, false>;
            plan.linearVector = A == QVR_DOT_VAR;
        } else {
            plan.loop = productLoop;
        }
    }
    if (result == nullptr) return nullptr;
    plan.result = result;
    PyObject *product = runKernel(first, second, out, plan);
    Py_DECREF(result);
    return product;
}

using Kernel = PyObject *(*)(PyArrayObject *, PyArrayObject *, PyArrayObject *);

template <int A, int... B>
constexpr std::array<Kernel, QVR_DOT_KINDS> kernelRow(std::integer_sequence<int, B...>)
{
    return {kernel<A, B>...};
}

template <int... A>
constexpr std::array<std::array<Kernel, QVR_DOT_KINDS>, QVR_DOT_KINDS> kernelTable(std::integer_sequence<int, A...>)
{
    return {kernelRow<A>(std::make_integer_sequence<int, QVR_DOT_KINDS>{})...};
}

constexpr auto kKernels = kernelTable(std::make_integer_sequence<int, QVR_DOT_KINDS>{});

} // namespace

PyObject *qvr_dot_kernel(int firstKind, int secondKind, PyArrayObject *first, PyArrayObject *second,
                         PyArrayObject *out)
{
    return kKernels[firstKind][secondKind](first, second, out);
}
