/*
 * modelFunctions.h -- the module's nonlinear functions: the elementary
 * functions, which compute numbers at once, build nodes over modelling
 * objects and work element by element on NumPy arrays; max and min; the
 * piecewise-linear builder; and user-function nodes.
 */
#ifndef QUARVO_MODEL_FUNCTIONS_H
#define QUARVO_MODEL_FUNCTIONS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "modelHelp.h"

PyObject *quarvomod_sin(PyObject *self, PyObject *arg);
PyObject *quarvomod_cos(PyObject *self, PyObject *arg);
PyObject *quarvomod_tan(PyObject *self, PyObject *arg);
PyObject *quarvomod_asin(PyObject *self, PyObject *arg);
PyObject *quarvomod_acos(PyObject *self, PyObject *arg);
PyObject *quarvomod_atan(PyObject *self, PyObject *arg);
PyObject *quarvomod_exp(PyObject *self, PyObject *arg);
PyObject *quarvomod_log(PyObject *self, PyObject *arg);
PyObject *quarvomod_log10(PyObject *self, PyObject *arg);
PyObject *quarvomod_abs(PyObject *self, PyObject *arg);
PyObject *quarvomod_sqrt(PyObject *self, PyObject *arg);
PyObject *quarvomod_sign(PyObject *self, PyObject *arg);
PyObject *quarvomod_erf(PyObject *self, PyObject *arg);
PyObject *quarvomod_erfc(PyObject *self, PyObject *arg);
PyObject *quarvomod_max(PyObject *self, PyObject *args);
PyObject *quarvomod_min(PyObject *self, PyObject *args);
PyObject *quarvomod_pwl(PyObject *self, PyObject *arg);
PyObject *quarvomod_user(PyObject *self, PyObject *args, PyObject *kwargs);

/* The elementary function of operator code `code` applied to each element
 * of a C-order copy of the array, which is returned. */
PyObject *vector_compose_op(PyObject *self, PyObject *array, int code);

/* The single argument of max or min as a count and an object (a new
 * reference; NULL for a count of 0). 0, or -1 with an exception. */
int nonlin_args_unpack(PyObject *arg, Py_ssize_t *count, PyObject **out);

/* The module's method table rows of these functions. */
#define QVR_NONLINEAR_FUNCTION_ROWS                                                                               \
    {"sin", quarvomod_sin, METH_O, qvr_help_sin}, {"cos", quarvomod_cos, METH_O, qvr_help_cos},                    \
        {"tan", quarvomod_tan, METH_O, qvr_help_tan}, {"asin", quarvomod_asin, METH_O, qvr_help_asin},             \
        {"acos", quarvomod_acos, METH_O, qvr_help_acos}, {"atan", quarvomod_atan, METH_O, qvr_help_atan},          \
        {"exp", quarvomod_exp, METH_O, qvr_help_exp}, {"log", quarvomod_log, METH_O, qvr_help_log},                \
        {"log10", quarvomod_log10, METH_O, qvr_help_log10}, {"abs", quarvomod_abs, METH_O, qvr_help_abs},          \
        {"sqrt", quarvomod_sqrt, METH_O, qvr_help_sqrt}, {"sign", quarvomod_sign, METH_O, qvr_help_sign},          \
        {"erf", quarvomod_erf, METH_O, qvr_help_erf}, {"erfc", quarvomod_erfc, METH_O, qvr_help_erfc},             \
        {"max", quarvomod_max, METH_VARARGS, qvr_help_max}, {"min", quarvomod_min, METH_VARARGS, qvr_help_min},    \
        {"pwl", quarvomod_pwl, METH_O, qvr_help_pwl},                                                              \
        {"user", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_user)),                  \
         METH_VARARGS | METH_KEYWORDS, qvr_help_user},

#endif
