/*
 * problemForward.h -- the shape shared by every optimizer-bound method of
 * quarvo.problem. A method body QVRX_PY_<name>(self, args, kwds) parses its
 * arguments (current and older keyword names), converts them, calls the
 * optimizer with the interpreter lock released, frees its temporary arrays
 * and leaves through setQvrxErrIfNull. Its forwarder QVRX_PY_wrapper_<name>
 * is what the method table registers: it refuses a problem without an
 * optimizer handle before any argument is looked at, and, for a body that
 * changes the problem's structure, a change that may not start now.
 */
#ifndef QUARVO_PROBLEM_FORWARD_H
#define QUARVO_PROBLEM_FORWARD_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "problemType.h"

typedef PyObject *(*qo_MethodBody)(PyObject *self, PyObject *args, PyObject *kwds);

/* The action a body that changes the problem's structure names when it is
 * refused (ProblemChange); nullptr for a body that only uses the problem.
 * problemForwarders.cpp sets it for the change methods. */
template <qo_MethodBody Body>
inline constexpr const char *qo_changeAction = nullptr;

template <qo_MethodBody Body>
PyObject *qo_forward(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *problem = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(problem) != 0) return nullptr;
    /* A change another thread has under way is brought along in several
     * optimizer calls: this one must not land between two of them. */
    const ProblemUse use(problem);
    if (!use) return nullptr;
    if constexpr (qo_changeAction<Body> != nullptr) {
        const ProblemChange change(problem, qo_changeAction<Body>);
        if (!change) return nullptr;
        return Body(self, args, kwds);
    } else {
        return Body(self, args, kwds);
    }
}

/* Defines QVRX_PY_wrapper_<name> over the body QVRX_PY_<name>. */
#define QVRX_PY_FORWARDER(name)                                                                  \
    PyObject *QVRX_PY_wrapper_##name(PyObject *self, PyObject *args, PyObject *kwds)             \
    {                                                                                            \
        return qo_forward<QVRX_PY_##name>(self, args, kwds);                                     \
    }

/* The method table row of a forwarder, registered under the Python name. */
#define QVRX_PY_METHOD(pyname, name, doc)                                                        \
    {                                                                                            \
        pyname, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(QVRX_PY_wrapper_##name)), \
            METH_VARARGS | METH_KEYWORDS, doc                                                    \
    }

#endif
