/*
 * problemCall.h -- the steps every optimizer-bound method body shares: the
 * optimizer call with the interpreter lock released, attribute reads, and
 * the one exit through the error bridge.
 */
#ifndef QUARVO_PROBLEM_CALL_H
#define QUARVO_PROBLEM_CALL_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

#include "../core/coreErrors.h"
#include "problemType.h"
#include "qvrx.h"

inline problem_s *qo_problem(PyObject *self)
{
    return reinterpret_cast<problem_s *>(self);
}

/* One optimizer call with the interpreter lock released. It succeeded when
 * it returned 0 and left no Python exception: a message handler the
 * optimizer called meanwhile may have raised one, which the method then
 * raises. */
template <class F>
bool qo_released(F &&call)
{
    int rc;
    {
        qo_GilReleased nogil;
        rc = call();
    }
    return rc == 0 && !PyErr_Occurred();
}

/* The same with the lock held, for the calls that keep it. */
template <class F>
bool qo_held(F &&call)
{
    return call() == 0 && !PyErr_Occurred();
}

/* An integer attribute of the problem, read with the lock released. */
inline bool qo_intattrib(problem_s *problem, int id, int64_t *value)
{
    QVRXprob prob = problem->prob;
    return qo_released([&] { return QVRXgetintattrib64(prob, id, value); });
}

/* The exit of a method body: a NULL result raises the pending exception
 * or, without one, the optimizer's last error. */
inline PyObject *qo_result(PyObject *self, PyObject *result)
{
    setQvrxErrIfNull(self, result);
    return result;
}

inline PyObject *qo_done(PyObject *self, bool ok)
{
    return qo_result(self, ok ? Py_NewRef(Py_None) : nullptr);
}

inline bool qo_none(PyObject *object)
{
    return object == nullptr || object == Py_None;
}

#endif
