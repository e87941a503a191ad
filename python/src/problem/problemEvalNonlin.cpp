/*
 * problemEvalNonlin.cpp -- the value of a nonlinear node: its operator
 * applied to the values of its arguments, each one level deeper. Domain
 * errors give the C library's NaN or infinities; only a zero denominator
 * and piecewise-linear functions that cannot be extended raise.
 */
#include <math.h>

#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../model/modelNonlin.h"
#include "../model/modelOperands.h"
#include "problemControls.h"
#include "problemEvaluate.h"

int qvr_evaluate_node(PyObject *node, evaluation_context *context, int depth, double *value);

namespace {

const char kInvalidUnary[] = "Invalid unary nonlinear expression";
const char kInvalidBinary[] = "Invalid binary nonlinear expression";
const char kInvalidNary[] = "Invalid n-ary nonlinear expression";

int modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return -1;
}

/* The threshold of truth of and and or: the module's value of the control
 * miptol, else 5e-6. */
double logicalTolerance()
{
    PyObject *v = nullptr;
    {
        QvrLock hold(QVR_MUTEX_CTRLVALUES);
        if (qvr_py_env.ctrl_values != nullptr) v = PyDict_GetItemString(qvr_py_env.ctrl_values, "miptol");
        Py_XINCREF(v);
    }
    ctrl_s *module = qvr_py_env.ctrl_module;
    if (v == nullptr && module != nullptr && module->dict != nullptr) {
        v = PyDict_GetItemString(module->dict, "miptol");
        Py_XINCREF(v);
    }
    double t = 5e-6;
    if (v != nullptr) {
        const double d = PyFloat_AsDouble(v);
        if (d == -1.0 && PyErr_Occurred())
            PyErr_Clear();
        else
            t = d;
        Py_DECREF(v);
    }
    return t;
}

/* The arguments of a node, with the values the node computed first. */
struct Arguments {
    PyObject *args;
    bool container; /* a list or tuple; else args is the one argument */
    bool pair;      /* a (left, right) tuple whose values a and b are known */
    double a = 0.0, b = 0.0;
};

/* f(value) for each argument in order until f returns true; 0, or -1
 * when an argument fails. */
template <class F>
int eachValue(const Arguments &g, evaluation_context *context, int depth, F f)
{
    if (!g.container) {
        f(g.a);
        return 0;
    }
    if (g.pair) {
        if (!f(g.a)) f(g.b);
        return 0;
    }
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(g.args); ++i) {
        double v;
        if (evaluate_object(PySequence_Fast_GET_ITEM(g.args, i), context, depth - 1, &v) != 0) return -1;
        if (f(v)) break;
    }
    return 0;
}

int extremum(const Arguments &g, evaluation_context *context, int depth, bool greatest, double *value)
{
    bool first = true;
    double best = 0.0;
    const int rc = eachValue(g, context, depth, [&](double v) {
        if (first || (greatest ? v > best : v < best)) best = v;
        first = false;
        return false;
    });
    if (rc != 0) return -1;
    if (first) return modelError(kInvalidNary);
    *value = best;
    return 0;
}

PyObject *floatObject(double v)
{
    return PyFloat_FromDouble(v);
}

/* A vertical first or last segment, which cannot be extended to x. */
int discontinuity(const char *which, PyObject *argument, double at, double x)
{
    PyObject *fa = floatObject(at), *fx = floatObject(x);
    if (fa != nullptr && fx != nullptr)
        PyErr_Format(qpy_interf_exc,
                     "Piecewise linear function has discontinuity at %s breakpoint %S = %S and can't be evaluated at %S",
                     which, argument, fa, fx);
    Py_XDECREF(fa);
    Py_XDECREF(fx);
    return -1;
}

/* [argument, x1, y1, ..., xn, yn]: the line through the neighbouring
 * breakpoints of x, the first or last two outside them. */
int piecewiseLinear(PyObject *args, evaluation_context *context, int depth, double *value)
{
    if (!PyList_Check(args) || PyList_GET_SIZE(args) < 1) return modelError(kInvalidNary);
    PyObject *argument = PyList_GET_ITEM(args, 0);
    double x;
    if (evaluate_object(argument, context, depth - 1, &x) != 0) return -1;
    const Py_ssize_t n = (PyList_GET_SIZE(args) - 1) / 2;
    auto at = [&](Py_ssize_t k) { return qvr_number_value(PyList_GET_ITEM(args, k)); };
    auto px = [&](Py_ssize_t i) { return at(2 * i - 1); }; /* breakpoints 1 .. n */
    auto py = [&](Py_ssize_t i) { return at(2 * i); };
    auto line = [&](Py_ssize_t i) { /* through breakpoints i - 1 and i */
        return (py(i) - py(i - 1)) / (px(i) - px(i - 1)) * (x - px(i - 1)) + py(i - 1);
    };
    Py_ssize_t i = 1;
    while (i <= n && !(px(i) > x)) ++i;
    if (n < 2) {
        PyObject *fx = floatObject(x);
        if (fx != nullptr)
            PyErr_Format(qpy_interf_exc,
                         "Not enough points to extrapolate value of piecewise linear containing fraction for %S = %S",
                         argument, fx);
        Py_XDECREF(fx);
        return -1;
    }
    if (i == 1) {
        if (px(1) == px(2)) return discontinuity("first", argument, px(1), x);
        *value = line(2);
        return 0;
    }
    if (i <= n) {
        *value = line(i);
        return 0;
    }
    /* Beyond the last breakpoint: a vertical last segment has no slope to
     * go on with; its right-hand value holds at the breakpoint itself. */
    if (px(n - 1) == px(n)) {
        if (x == px(n)) {
            *value = py(n);
            return 0;
        }
        return discontinuity("last", argument, px(n), x);
    }
    *value = line(n);
    return 0;
}

/* (callable, arguments...): the callable at the arguments' values. */
int userFunction(PyObject *args, evaluation_context *context, int depth, double *value)
{
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 1)
        return modelError("Invalid user function, must specify at least one argument (the user function itself)");
    const Py_ssize_t m = PyTuple_GET_SIZE(args) - 1;
    PyObject *values = PyTuple_New(m);
    if (values == nullptr) return -1;
    for (Py_ssize_t i = 0; i < m; ++i) {
        double v;
        PyObject *f = evaluate_object(PyTuple_GET_ITEM(args, i + 1), context, depth - 1, &v) == 0 ? floatObject(v)
                                                                                                  : nullptr;
        if (f == nullptr) {
            Py_DECREF(values);
            return -1;
        }
        PyTuple_SET_ITEM(values, i, f);
    }
    PyObject *result = PyObject_Call(PyTuple_GET_ITEM(args, 0), values, nullptr);
    Py_DECREF(values);
    if (result == nullptr) return -1;
    PyObject *first = result;
    if (PyTuple_Check(result)) {
        first = PyTuple_GetItem(result, 0);
        if (first == nullptr) {
            Py_DECREF(result);
            return -1;
        }
    }
    *value = PyFloat_AsDouble(first);
    Py_DECREF(result);
    return *value == -1.0 && PyErr_Occurred() ? -1 : 0;
}

double unaryValue(int op, double a)
{
    switch (op) {
    case QVR_NL_UMINUS: return -a;
    case QVR_NL_EXP: return exp(a);
    case QVR_NL_LOG: return log(a);
    case QVR_NL_LOG10: return log(a) / 2.302585092994046;
    case QVR_NL_SIN: return sin(a);
    case QVR_NL_COS: return cos(a);
    case QVR_NL_TAN: return tan(a);
    case QVR_NL_ASIN: return asin(a);
    case QVR_NL_ACOS: return acos(a);
    case QVR_NL_ATAN: return atan(a);
    case QVR_NL_ABS: return fabs(a);
    case QVR_NL_SIGN: return a > 0.0 ? 1.0 : a < 0.0 ? -1.0 : 0.0;
    case QVR_NL_ERF: return erf(a);
    case QVR_NL_ERFC: return erfc(a);
    default: return sqrt(a);
    }
}

} // namespace

int qvr_evaluate_node(PyObject *node, evaluation_context *context, int depth, double *value)
{
    const nonlin_s *n = qvr_nonlin(node);
    const int op = n->op;
    if (op < 0 || op >= QVR_NL_COUNT) return modelError("Unknown nonlinear type");
    if (n->args == nullptr) return modelError(kInvalidUnary);
    Arguments g{n->args, PyList_Check(n->args) || PyTuple_Check(n->args), false};
    /* A node holds its own arguments, but a user function run below may
     * drop the last other reference to this node's argument. */
    Py_INCREF(g.args);
    int rc = 0;
    if (!g.container) {
        rc = evaluate_object(g.args, context, depth - 1, &g.a);
    } else if (PyTuple_Check(g.args) && PyTuple_GET_SIZE(g.args) == 2 && !qvr_nl_is_user(op)) {
        g.pair = true;
        rc = evaluate_object(PyTuple_GET_ITEM(g.args, 0), context, depth - 1, &g.a);
        if (rc == 0) rc = evaluate_object(PyTuple_GET_ITEM(g.args, 1), context, depth - 1, &g.b);
    }
    if (rc == 0) {
        switch (op) {
        case QVR_NL_SUM: {
            double total = 0.0;
            rc = eachValue(g, context, depth, [&](double v) { return total += v, false; });
            *value = total;
            break;
        }
        case QVR_NL_MULTIPLY: {
            double total = 1.0;
            rc = eachValue(g, context, depth, [&](double v) { return total *= v, false; });
            *value = total;
            break;
        }
        case QVR_NL_MINUS:
        case QVR_NL_DIVIDE:
        case QVR_NL_POWER:
            if (!g.pair) {
                rc = modelError(kInvalidBinary);
            } else if (op == QVR_NL_DIVIDE && g.b == 0.0) {
                PyErr_SetString(PyExc_ZeroDivisionError,
                                "Division by zero in evaluation of expression containing fraction");
                rc = -1;
            } else {
                *value = op == QVR_NL_MINUS ? g.a - g.b : op == QVR_NL_DIVIDE ? g.a / g.b : pow(g.a, g.b);
            }
            break;
        case QVR_NL_MAX:
        case QVR_NL_MIN: rc = extremum(g, context, depth, op == QVR_NL_MAX, value); break;
        case QVR_NL_AND:
        case QVR_NL_OR: {
            const double t = logicalTolerance();
            const bool conjunction = op == QVR_NL_AND;
            *value = conjunction ? 1.0 : 0.0;
            rc = eachValue(g, context, depth, [&](double v) {
                if (conjunction ? v <= t : v > 1.0 - t) *value = conjunction ? 0.0 : 1.0;
                return *value != (conjunction ? 1.0 : 0.0);
            });
            break;
        }
        case QVR_NL_PWL: rc = piecewiseLinear(g.args, context, depth, value); break;
        case QVR_NL_USER:
        case QVR_NL_USER_DERIV:
        case QVR_NL_USER_ONDEMAND: rc = userFunction(g.args, context, depth, value); break;
        default:
            if (g.container)
                rc = modelError(kInvalidUnary);
            else
                *value = unaryValue(op, g.a);
            break;
        }
    }
    Py_DECREF(g.args);
    return rc;
}
