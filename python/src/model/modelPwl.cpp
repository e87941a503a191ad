/*
 * modelPwl.cpp -- quarvo.pwl: a piecewise-linear function of one variable
 * from a dictionary of intervals and the linear function on each. The
 * node holds the variable and the breakpoints (x, y) in increasing x: the
 * ends of each interval, a point shared where neighbours meet without a
 * gap or a jump.
 */
#include <math.h>

#include <algorithm>

#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "modelExprMaps.h"
#include "modelExpression.h"
#include "modelFunctions.h"
#include "modelLinmaps.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelVar.h"

namespace {

struct pwl_interval {
    double left, right;           /* the key's ends, an infinite end moved in */
    double leftValue, rightValue; /* the function there */
};

int pwl_interval_compare(const void *p, const void *q)
{
    const double d = static_cast<const pwl_interval *>(p)->left - static_cast<const pwl_interval *>(q)->left;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

/* The linear function of one interval: slope * variable + intercept. */
struct Piece {
    double slope = 0.0, intercept = 0.0;
    PyObject *var = nullptr; /* borrowed; NULL for a constant */
};

int readPiece(PyObject *value, Piece *piece)
{
    if (isNumericScalar(value)) {
        piece->intercept = qvr_number_value(value);
    } else if (qvr_is_var(value)) {
        piece->slope = 1.0;
        piece->var = value;
    } else if (qvr_is_linterm(value)) {
        piece->slope = reinterpret_cast<linterm_s *>(value)->coef;
        piece->var = reinterpret_cast<linterm_s *>(value)->var;
    } else if (qvr_is_expression(value)) {
        expression_s *e = qvr_expr(value);
        if (e->lin != nullptr && linmap_size(e->lin) > 1) {
            PyErr_Format(qpy_model_exc,
                         "Expression %S not suitable for a piecewise linear function; it must contain one variable only",
                         value);
            return -1;
        }
        qvr_each_lin(e->lin, [&](PyObject *v, double c) {
            piece->var = v;
            piece->slope = c;
            return 0;
        });
        piece->intercept = e->constant;
    } else {
        PyErr_Format(qpy_model_exc,
                     "Expression %S not suitable for a piecewise linear function; it must be a constant or a linear "
                     "function",
                     value);
        return -1;
    }
    return 0;
}

/* The interval of a key: a tuple of two numbers, the first not above the
 * second. */
int readKey(PyObject *key, double *a, double *b)
{
    if (!PyTuple_Check(key) || PyTuple_GET_SIZE(key) != 2) {
        PyErr_Format(qpy_model_exc, "All keys in the dictionary argument of quarvo.pwl must be two-tuples; <%S> is not",
                     key);
        return -1;
    }
    PyObject *first = PyTuple_GET_ITEM(key, 0), *second = PyTuple_GET_ITEM(key, 1);
    if (isNumericScalar(first) && isNumericScalar(second)) {
        *a = qvr_number_value(first);
        *b = qvr_number_value(second);
        if (*a <= *b) return 0;
    }
    PyErr_Format(qpy_model_exc,
                 "All keys in the dictionary argument of quarvo.pwl must be two-tuples with two constant numbers: "
                 "[a,b] such that a<b; <%S> is not",
                 key);
    return -1;
}

/* A message with floats in its %S places. */
void raiseWithFloats(const char *format, double a, double b, PyObject *object)
{
    PyObject *fa = PyFloat_FromDouble(a), *fb = PyFloat_FromDouble(b);
    if (fa != nullptr && fb != nullptr) PyErr_Format(qpy_model_exc, format, fa, fb, object);
    Py_XDECREF(fa);
    Py_XDECREF(fb);
}

void raiseOverlap(const pwl_interval &p, const pwl_interval &q)
{
    PyObject *f[4] = {PyFloat_FromDouble(p.left), PyFloat_FromDouble(p.right), PyFloat_FromDouble(q.left),
                      PyFloat_FromDouble(q.right)};
    if (f[0] != nullptr && f[1] != nullptr && f[2] != nullptr && f[3] != nullptr)
        PyErr_Format(qpy_model_exc, "Interval [%S,%S] overlaps with [%S,%S] in piecewise linear function", f[0], f[1],
                     f[2], f[3]);
    for (PyObject *o : f) Py_XDECREF(o);
}

/* An end at or beyond infinity (or a value there) is moved to 0.88 from
 * the other end, while that end is finite. */
pwl_interval interval(double a, double b, const Piece &piece)
{
    pwl_interval r = {a, b, piece.slope * a + piece.intercept, piece.slope * b + piece.intercept};
    if ((fabs(r.leftValue) >= 1e20 || a <= -1e20) && fabs(r.rightValue) < 1e20 && b < 1e20) {
        r.left = b - 0.88;
        r.leftValue = piece.slope * r.left + piece.intercept;
    }
    if ((fabs(r.rightValue) >= 1e20 || b >= 1e20) && fabs(r.leftValue) < 1e20 && a > -1e20) {
        r.right = a + 0.88;
        r.rightValue = piece.slope * r.right + piece.intercept;
    }
    return r;
}

bool isBreak(const pwl_interval &p, const pwl_interval &q)
{
    return q.left - 1e-6 > p.right || fabs(p.rightValue - q.leftValue) > 1e-6;
}

int appendPoint(PyObject *list, double x, double y)
{
    PyObject *fx = PyFloat_FromDouble(x), *fy = PyFloat_FromDouble(y);
    const int rc = fx != nullptr && fy != nullptr && PyList_Append(list, fx) == 0 && PyList_Append(list, fy) == 0 ? 0 : -1;
    Py_XDECREF(fx);
    Py_XDECREF(fy);
    return rc;
}

/* The argument list of the node: the variable, then the breakpoints. */
PyObject *breakpoints(PyObject *var, const pwl_interval *intervals, Py_ssize_t m)
{
    PyObject *list = PyList_New(0);
    if (list == nullptr || PyList_Append(list, var) != 0) {
        Py_XDECREF(list);
        return nullptr;
    }
    for (Py_ssize_t k = 0; k < m; ++k) {
        const pwl_interval &p = intervals[k];
        const bool closes = k + 1 == m || isBreak(p, intervals[k + 1]);
        if (appendPoint(list, p.left, p.leftValue) != 0 || (closes && appendPoint(list, p.right, p.rightValue) != 0)) {
            Py_DECREF(list);
            return nullptr;
        }
    }
    return list;
}

/* Reads the dictionary into intervals, the function's variable object
 * (a new reference) and the number of intervals. */
int readPieces(PyObject *d, pwl_interval *intervals, Py_ssize_t *m, PyObject **var)
{
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    bool haveId = false;
    uint64_t id = 0;
    *m = 0;
    while (PyDict_Next(d, &pos, &key, &value)) {
        if (key == Py_None) {
            if (!qvr_is_var(value)) {
                PyErr_Format(qpy_model_exc, "Tuple (None, Obj) must have an quarvo.var() object as Obj, found <%S>",
                             value);
                return -1;
            }
            Py_INCREF(value);
            Py_XSETREF(*var, value);
            continue;
        }
        double a, b;
        Piece piece;
        if (readKey(key, &a, &b) != 0 || readPiece(value, &piece) != 0) return -1;
        if (piece.var != nullptr && !haveId) {
            haveId = true;
            id = var_id(piece.var);
            Py_INCREF(piece.var);
            Py_XSETREF(*var, piece.var);
        } else if (piece.var != nullptr && var_id(piece.var) != id) {
            raiseWithFloats("Expression in [%S,%S] interval contains variable %S while another variable has been "
                            "used in the same function",
                            a, b, piece.var);
            return -1;
        }
        intervals[(*m)++] = interval(a, b, piece);
    }
    return 0;
}

} // namespace

PyObject *quarvomod_pwl(PyObject *, PyObject *d)
{
    if (!PyDict_Check(d))
        return qvr_model_error("Function quarvo.pwl only accepts a dictionary; a call must be for example "
                               "quarvo.pwl({(1,4): 2*x+1, (4,6): 4*x+5, ...})");
    qo_TempArray<pwl_interval> intervals;
    const Py_ssize_t size = PyDict_Size(d);
    if (qo_alloc(intervals.cell(), static_cast<size_t>(size > 0 ? size : 1)) != 0) return PyErr_NoMemory();
    Py_ssize_t m = 0;
    PyObject *var = nullptr;
    if (readPieces(d, intervals.get(), &m, &var) != 0) {
        Py_XDECREF(var);
        return nullptr;
    }
    if (var == nullptr) {
        PyErr_Format(qpy_model_exc,
                     "No variable specified for this piecewise linear function: %S; Are all values constant? If so, "
                     "add a key-value pair (None: x) to the dictionary with the variable associated to the piecewise "
                     "linear",
                     d);
        return nullptr;
    }
    /* A function of no interval has no breakpoint to evaluate. */
    if (m == 0) {
        Py_DECREF(var);
        PyErr_Format(qpy_model_exc, "No interval specified for this piecewise linear function: %S", d);
        return nullptr;
    }
    /* Sorted stably, so that intervals with equal left ends keep their
     * order in the dictionary. */
    std::stable_sort(intervals.get(), intervals.get() + m, [](const pwl_interval &p, const pwl_interval &q) {
        return pwl_interval_compare(&p, &q) < 0;
    });
    for (Py_ssize_t k = 0; k + 1 < m; ++k) {
        if (intervals[k].right > intervals[k + 1].left) {
            Py_DECREF(var);
            raiseOverlap(intervals[k], intervals[k + 1]);
            return nullptr;
        }
    }
    PyObject *list = breakpoints(var, intervals.get(), m);
    Py_DECREF(var);
    if (list == nullptr) return nullptr;
    PyObject *node = nonlin_instantiate_nary(QVR_NL_PWL, list);
    Py_DECREF(list);
    return node;
}
