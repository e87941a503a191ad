/*
 * problemUserfunc.cpp -- user functions of formulas: registration with the
 * nonlinear library and the evaluation entries it calls.
 *
 * The entries take the interpreter lock themselves, as the library may
 * call them from a thread of its own while the solve method has released
 * the lock. An evaluation that fails leaves its exception set (or, on a
 * thread of the library's, kept by the problem); the next evaluation then
 * fails at once instead of calling the callable again, with an exception
 * pending, which the interpreter forbids.
 */
#include "problemUserfunc.h"

#include <stdio.h>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreStrings.h"
#include "../model/modelNonlin.h"
#include "problemCallbacks.h"
#include "problemType.h"
#include "problemUserfuncMap.h"
#include "qvrx.h"

namespace {

int modelError(const char *text)
{
    PyErr_SetString(qpy_model_exc, text);
    return -1;
}

/* The interpreter lock for the length of one evaluation. On a thread the
 * library started the Python thread state ends with the evaluation, and an
 * exception pending on it with it: the owner keeps it instead, and the
 * solving method raises it (see qo_raiseCarried). */
class Gil {
public:
    explicit Gil(problem_s *owner)
        : temporary_(PyGILState_GetThisThreadState() == nullptr), state_(PyGILState_Ensure()), owner_(owner)
    {
    }
    ~Gil()
    {
        if (temporary_ && PyErr_Occurred()) qo_carry(owner_);
        PyGILState_Release(state_);
    }
    /* An earlier evaluation failed: on this thread, or on another one of
     * the library's, for the same owner. */
    bool failedBefore() const { return PyErr_Occurred() || (owner_ != nullptr && owner_->cbexception != nullptr); }
    Gil(const Gil &) = delete;
    Gil &operator=(const Gil &) = delete;

private:
    bool temporary_;
    PyGILState_STATE state_;
    problem_s *owner_;
};

} // namespace

namespace {

/* The registration of a record with the problem's nonlinear problem, under
 * the mode its code chose: as a new function (options 0, the index out in
 * *index) or, with QSLP_USERFUNC_REPLACE, in the place of function *index.
 * 0, or -1 with SolverError. */
int registerWithLibrary(problem_s *problem, userfunc_s *record, int options, int *index)
{
    int type = QSLP_USERFUNC_SIMPLE;
    QSLPuserfunc entry = reinterpret_cast<QSLPuserfunc>(qpy_generic_user_function_no_derivative);
    if (record->code == QVR_NL_USER_DERIV) {
        type = QSLP_USERFUNC_DELTA;
        entry = reinterpret_cast<QSLPuserfunc>(qpy_generic_user_function_with_derivative);
    } else if (record->code == QVR_NL_USER_ONDEMAND) {
        type = QSLP_USERFUNC_DELTA;
        entry = reinterpret_cast<QSLPuserfunc>(qpy_generic_user_function_with_optional_derivative);
    }
    /* A plain Python function goes by its own name, anything else by its
     * address. */
    PyObject *function = record->function;
    char fallback[64];
    const char *name = nullptr;
    PyObject *holder = nullptr;
    if (PyFunction_Check(function)) {
        PyObject *own = reinterpret_cast<PyFunctionObject *>(function)->func_name;
        if (own != nullptr) name = pyStrToStr(own, nullptr, &holder);
        if (name == nullptr) PyErr_Clear();
    }
    if (name == nullptr) {
        snprintf(fallback, sizeof fallback, "Func%p", static_cast<void *>(function));
        name = fallback;
    }
    const int rc =
        QSLPadduserfunction(problem->slpprob, name, type, record->nargs, 1, options, entry, record, index);
    Py_XDECREF(holder);
    if (rc == 0) return 0;
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(problem), nullptr);
    return -1;
}

/* A new record of the problem's for function with nargs arguments. */
userfunc_s *newRecord(problem_s *problem, PyObject *function, int32_t nargs, int32_t code)
{
    userfunc_s *record = nullptr;
    if (qo_alloc(&record, 1) != 0 || record == nullptr) return nullptr;
    record->slpprob = problem->slpprob;
    record->problem = problem;
    record->function = function;
    record->nargs = nargs;
    record->index = -1;
    record->code = code;
    return record;
}

bool haveMap(problem_s *problem)
{
    if (problem->userfuncs != nullptr) return true;
    problem->userfuncs = userfuncmap_new();
    if (problem->userfuncs != nullptr) return true;
    PyErr_Clear();
    return false;
}

} // namespace

int createUserFunction(problem_s *problem, PyObject *args, int *index_out, int code)
{
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 1 || !PyCallable_Check(PyTuple_GET_ITEM(args, 0)))
        return modelError("Invalid user function, must specify at least one argument (the user function itself)");
    /* The library holds the record for as long as its problem lives: that
     * of a callback's problem would go with the call. */
    if (problem->shortlived)
        return modelError("User functions cannot be added through the problem a callback receives: it lives only for "
                          "that call");
    PyObject *function = PyTuple_GET_ITEM(args, 0);
    const int32_t nargs = static_cast<int32_t>(PyTuple_GET_SIZE(args) - 1);
    if (!haveMap(problem)) return modelError("Out of memory");
    if (userfunc_s *known = userfuncmap_get(problem->userfuncs, function, nargs)) {
        *index_out = known->index;
        return 0;
    }
    userfunc_s *record = newRecord(problem, function, nargs, code);
    if (record == nullptr) return modelError("Out of memory");
    int index = -1;
    if (registerWithLibrary(problem, record, 0, &index) != 0) {
        qo_free(&record);
        return -1;
    }
    record->index = index;
    if (userfuncmap_add(problem->userfuncs, record) != 0) {
        qo_free(&record);
        PyErr_Clear();
        return modelError("Out of memory");
    }
    *index_out = index;
    return 0;
}

int copyUserFunctions(problem_s *dst, problem_s *src)
{
    if (src->userfuncs == nullptr) return 0;
    if (!haveMap(dst)) return modelError("Out of memory");
    void *cursor = nullptr;
    userfunc_s *source = nullptr;
    int more;
    while ((more = userfuncmap_next(src->userfuncs, &source, &cursor)) == 1) {
        userfunc_s *record = newRecord(dst, source->function, source->nargs, source->code);
        /* In the map before the library holds it: a record the library
         * never got is only memory, one it holds must not be freed. */
        if (record == nullptr || userfuncmap_add(dst->userfuncs, record) != 0) {
            qo_free(&record);
            userfuncmap_iter_free(&cursor);
            PyErr_Clear();
            return modelError("Out of memory");
        }
        record->index = source->index;
        int index = source->index;
        if (registerWithLibrary(dst, record, QSLP_USERFUNC_REPLACE, &index) != 0) {
            userfuncmap_iter_free(&cursor);
            return -1;
        }
    }
    if (more < 0) PyErr_Clear();
    return more < 0 ? modelError("Out of memory") : 0;
}

extern "C" {

int qpy_generic_user_function(const double *values, const double *deltas, double *value_out, double *derivatives_out,
                              int pass_deltas, void *record)
{
    const userfunc_s *u = static_cast<const userfunc_s *>(record);
    Gil gil(u->problem);
    /* An earlier evaluation failed: its exception must reach the solve
     * method, and the callable must not run under it (nor run again). */
    if (gil.failedBefore()) return 1;
    const Py_ssize_t n = u->nargs;
    PyObject *arguments = PyTuple_New(pass_deltas ? 2 * n : n);
    if (arguments == nullptr) return 1;
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *v = PyFloat_FromDouble(values[k]);
        if (v == nullptr) {
            Py_DECREF(arguments);
            return 1;
        }
        PyTuple_SET_ITEM(arguments, k, v);
        if (!pass_deltas) continue;
        PyObject *d = PyFloat_FromDouble(deltas != nullptr ? deltas[k] : 0.0);
        if (d == nullptr) {
            Py_DECREF(arguments);
            return 1;
        }
        PyTuple_SET_ITEM(arguments, n + k, d);
    }
    PyObject *result = PyObject_Call(u->function, arguments, nullptr);
    Py_DECREF(arguments);
    if (result == nullptr) return 1;
    int failed = 0;
    if (deltas != nullptr && !(PyTuple_Check(result) && PyTuple_GET_SIZE(result) >= n + 1)) {
        PyErr_SetString(qpy_model_exc, "User function must return a tuple containing result and all derivatives");
        failed = 1;
    }
    if (!failed) {
        PyObject *first = PyTuple_Check(result) ? PyTuple_GET_ITEM(result, 0) : result;
        const double value = PyFloat_AsDouble(first);
        if (value == -1.0 && PyErr_Occurred()) failed = 1;
        else *value_out = value;
    }
    for (Py_ssize_t k = 0; !failed && deltas != nullptr && k < n; ++k) {
        /* Where the delta is 0 a placeholder (None) may stand, unless the
         * function gave a float anyway. */
        PyObject *item = PyTuple_GET_ITEM(result, k + 1);
        if (deltas[k] == 0.0 && !PyFloat_Check(item)) continue;
        const double d = PyFloat_AsDouble(item);
        if (d == -1.0 && PyErr_Occurred()) failed = 1;
        else derivatives_out[k] = d;
    }
    Py_DECREF(result);
    return failed;
}

int qpy_generic_user_function_with_derivative(const double *values, const double *deltas, double *value_out,
                                              double *derivatives_out, void *record)
{
    return qpy_generic_user_function(values, deltas, value_out, derivatives_out, 0, record);
}

int qpy_generic_user_function_with_optional_derivative(const double *values, const double *deltas,
                                                       double *value_out, double *derivatives_out, void *record)
{
    return qpy_generic_user_function(values, deltas, value_out, derivatives_out, deltas != nullptr, record);
}

double qpy_generic_user_function_no_derivative(const double *values, void *record)
{
    double value = 0.0;
    if (qpy_generic_user_function(values, nullptr, &value, nullptr, 0, record) != 0) {
        QSLPsetfunctionerror(static_cast<QSLPprob>(static_cast<userfunc_s *>(record)->slpprob));
        return 0.0;
    }
    return value;
}

} // extern "C"
