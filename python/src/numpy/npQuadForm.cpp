/*
 * npQuadForm.cpp -- x . Q . y for vectors of variables x, y and a float64
 * matrix Q, in one pass over Q's entries that logs each nonzero entry as
 * the term Q[r,c] x_r y_c, without the linear expressions x . Q or any
 * term object.
 *
 * The fold of Dot would make the expressions L_c = sum_r Q[r,c] x_r, start
 * the result as L_0 * y_0 and add each further L_c * y_c term by term in
 * place. With distinct variables in x, L_c holds exactly the nonzero
 * entries of its column as coefficients, and with distinct variables in y
 * as well no pair of variables gets more than two terms, (r, c) and (c',
 * r') at most, whose sum does not depend on their order. So once the start
 * is an expression the terms can be logged in memory order: the merged
 * map is the fold's. The start itself is made as the fold makes it; the
 * pass is taken only where it is an expression for certain, Q's first
 * column holding two nonzero entries, so that the operands whose products
 * begin as a quadratic term or as 0.0 keep the fold's own result.
 */
#include "npQuadForm.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "../core/coreNumpyApi.h"
#include "../core/coreRecord.h"
#include "../maps/mapCursor.h"
#include "../model/modelExprMaps.h"
#include "../model/modelExpression.h"
#include "../model/modelGeneral.h"
#include "../model/modelLinmaps.h"
#include "../model/modelOperands.h"
#include "../model/modelVar.h"
#include "npDot.h"

namespace {

bool isVarArray(PyObject *o)
{
    if (!PyArray_Check(o)) return false;
    PyArrayObject *a = reinterpret_cast<PyArrayObject *>(o);
    return PyArray_NDIM(a) == 1 && PyArray_DESCR(a)->typeobj == &quarvo_varType;
}

/* The elements of a vector of variables, borrowed, when each is a
 * quarvo.var and no two share an id; false otherwise (or when memory
 * runs out, for the fold to report). */
bool distinctVariables(PyArrayObject *a, std::vector<PyObject *> &vars)
{
    const npy_intp n = PyArray_DIM(a, 0), stride = PyArray_STRIDE(a, 0);
    const char *p = PyArray_BYTES(a);
    std::vector<uint64_t> ids;
    try {
        vars.reserve(static_cast<size_t>(n));
        ids.reserve(static_cast<size_t>(n));
        for (npy_intp k = 0; k < n; ++k, p += stride) {
            PyObject *o;
            memcpy(&o, p, sizeof o);
            if (o == nullptr || Py_TYPE(o) != &quarvo_varType) return false;
            vars.push_back(o);
            ids.push_back(var_id(o));
        }
        std::sort(ids.begin(), ids.end());
    } catch (const std::bad_alloc &) {
        return false;
    }
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

double entry(PyArrayObject *q, npy_intp r, npy_intp c)
{
    double v;
    memcpy(&v, PyArray_BYTES(q) + r * PyArray_STRIDE(q, 0) + c * PyArray_STRIDE(q, 1), sizeof v);
    return v;
}

/* The fold's start, L_0 * y_0 with L_0 = x . Q[:, 0:1] made by the
 * product kernel: a new reference, or NULL with an exception. */
PyObject *foldStart(PyObject *x, PyObject *q, PyObject *y0)
{
    PyObject *column = nullptr, *l = nullptr, *start = nullptr;
    PyObject *zero = PyLong_FromLong(0), *one = PyLong_FromLong(1);
    PyObject *slice = zero != nullptr && one != nullptr ? PySlice_New(zero, one, nullptr) : nullptr;
    PyObject *all = slice != nullptr ? PySlice_New(nullptr, nullptr, nullptr) : nullptr;
    PyObject *key = all != nullptr ? PyTuple_Pack(2, all, slice) : nullptr;
    if (key != nullptr) column = PyObject_GetItem(q, key);
    if (column != nullptr) l = tensor_mult(x, column, nullptr);
    if (l != nullptr) {
        PyObject *l0 = tensor_mult_scalar(l);
        if (l0 != nullptr) start = general_mul(l0, y0);
        Py_XDECREF(l0);
    }
    Py_XDECREF(zero);
    Py_XDECREF(one);
    Py_XDECREF(slice);
    Py_XDECREF(all);
    Py_XDECREF(key);
    Py_XDECREF(column);
    Py_XDECREF(l);
    return start;
}

/* At least two nonzero entries (NaN included) in Q's first column: then
 * L_0 is an expression whatever the order its terms came in, and so is
 * L_0 * y_0. */
bool firstColumnHasTwo(PyArrayObject *q)
{
    int count = 0;
    for (npy_intp r = 0; r < PyArray_DIM(q, 0) && count < 2; ++r) count += entry(q, r, 0) != 0.0;
    return count >= 2;
}

/* The terms of the columns from 1 on into e's log, in Q's memory order. */
int logColumns(expression_s *acc, PyArrayObject *q, const std::vector<PyObject *> &xs,
               const std::vector<PyObject *> &ys)
{
    const npy_intp m = static_cast<npy_intp>(xs.size()), n = static_cast<npy_intp>(ys.size());
    size_t nonzero = 0;
    for (npy_intp r = 0; r < m; ++r)
        for (npy_intp c = 1; c < n; ++c) nonzero += entry(q, r, c) != 0.0;
    quadmap_reserve(acc->quad, nonzero);
    auto put = [&](npy_intp r, npy_intp c) {
        const double v = entry(q, r, c);
        return v == 0.0 ? 0 : qvr_add_quad(acc, xs[static_cast<size_t>(r)], ys[static_cast<size_t>(c)], v);
    };
    if (std::abs(PyArray_STRIDE(q, 1)) <= std::abs(PyArray_STRIDE(q, 0))) {
        for (npy_intp r = 0; r < m; ++r)
            for (npy_intp c = 1; c < n; ++c)
                if (put(r, c) != 0) return -1;
    } else {
        for (npy_intp c = 1; c < n; ++c)
            for (npy_intp r = 0; r < m; ++r)
                if (put(r, c) != 0) return -1;
    }
    return 0;
}

/* The same for x and y the same variables in the same order: each pair
 * of positions r < c gets its two terms Q[r,c] and Q[c,r] as one logged
 * term of their sum, which is what the merge would make of the two, and
 * is logged when either is nonzero, as the merge would keep the row of a
 * pair whose terms cancel. The pairs with position 0 have their term
 * Q[r,0] in the start already and log Q[0,r] alone. Pairs go in
 * ascending ids, so the log needs no sorting. */
int logPairs(expression_s *acc, PyArrayObject *q, const std::vector<PyObject *> &xs)
{
    const size_t m = xs.size();
    std::vector<size_t> order(m);
    try {
        for (size_t k = 0; k < m; ++k) order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return var_id(xs[a]) < var_id(xs[b]); });
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
    size_t pairs = 0;
    for (size_t a = 0; a < m; ++a)
        for (size_t b = a; b < m; ++b) {
            const npy_intp r = static_cast<npy_intp>(order[a]), c = static_cast<npy_intp>(order[b]);
            pairs += r == c ? r != 0 && entry(q, r, r) != 0.0 : entry(q, r, c) != 0.0 || entry(q, c, r) != 0.0;
        }
    quadmap_reserve(acc->quad, pairs);
    for (size_t a = 0; a < m; ++a) {
        const npy_intp r = static_cast<npy_intp>(order[a]);
        for (size_t b = a; b < m; ++b) {
            const npy_intp c = static_cast<npy_intp>(order[b]);
            double v;
            bool any;
            if (r == c) {
                if (r == 0) continue;
                v = entry(q, r, r);
                any = v != 0.0;
            } else if (r == 0 || c == 0) {
                v = entry(q, 0, r == 0 ? c : r);
                any = v != 0.0;
            } else {
                const double p = entry(q, r, c), t = entry(q, c, r);
                any = p != 0.0 || t != 0.0;
                v = p + t;
            }
            if (any && qvr_add_quad(acc, xs[static_cast<size_t>(r)], xs[static_cast<size_t>(c)], v) != 0) return -1;
        }
    }
    return 0;
}

} // namespace

int qvr_dot_quadratic_form(PyObject *x, PyObject *q, PyObject *y, PyObject **result)
{
    *result = nullptr;
    if (!isVarArray(x) || !isVarArray(y) || !PyArray_Check(q)) return 0;
    PyArrayObject *qa = reinterpret_cast<PyArrayObject *>(q);
    if (PyArray_NDIM(qa) != 2 || PyArray_DESCR(qa)->typeobj != &PyDoubleArrType_Type || PyArray_ISBYTESWAPPED(qa))
        return 0;
    const npy_intp m = PyArray_DIM(qa, 0), n = PyArray_DIM(qa, 1);
    PyArrayObject *xa = reinterpret_cast<PyArrayObject *>(x), *ya = reinterpret_cast<PyArrayObject *>(y);
    if (m == 0 || n == 0 || PyArray_DIM(xa, 0) != m || PyArray_DIM(ya, 0) != n || !firstColumnHasTwo(qa)) return 0;
    std::vector<PyObject *> xs, ys;
    if (!distinctVariables(xa, xs) || !distinctVariables(ya, ys)) return 0;
    /* The variables stay alive through the arrays, which the call holds,
     * and nothing below runs Python code once the start is made. */
    PyObject *start = foldStart(x, q, ys[0]);
    if (start == nullptr) return 1;
    if (!qvr_is_expression(start) || Py_REFCNT(start) != 1) {
        Py_DECREF(start);
        return 0;
    }
    expression_s *acc = qvr_expr(start);
    const int rc = qvr_ensure_quad(acc) != 0 ? -1 : xs == ys ? logPairs(acc, qa, xs) : logColumns(acc, qa, xs, ys);
    if (rc != 0 || quadmap_settle(acc->quad) != 0) {
        Py_DECREF(start);
        qvr_amend_failed("Error amending expression");
        return 1;
    }
    PyArray_Descr *descr = reinterpret_cast<PyArray_Descr *>(qvr_py_env.npexpr_descr);
    Py_INCREF(descr);
    PyObject *out = PyArray_NewFromDescr(&PyArray_Type, descr, 0, nullptr, nullptr, nullptr, 0, nullptr);
    if (out == nullptr) {
        Py_DECREF(start);
        return 1;
    }
    PyObject *old;
    memcpy(&old, PyArray_BYTES(reinterpret_cast<PyArrayObject *>(out)), sizeof old);
    memcpy(PyArray_BYTES(reinterpret_cast<PyArrayObject *>(out)), &start, sizeof start);
    Py_XDECREF(old);
    *result = out;
    return 1;
}
