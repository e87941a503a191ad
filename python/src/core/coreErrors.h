/*
 * coreErrors.h -- the one bridge from a failed optimizer call to a Python
 * exception, and the scope in which the interpreter lock is released around
 * an optimizer call.
 */
#ifndef QUARVO_CORE_ERRORS_H
#define QUARVO_CORE_ERRORS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* With a NULL result makes sure an exception is set: a pending one is kept;
 * otherwise the last error of the object's optimizer object is raised (no
 * object: the global environment's, as InterfaceError; a quarvo.problem or
 * quarvo.branchobj: its own, as SolverError, through the raiser the problem
 * registers). A non-NULL result does nothing. */
void setQvrxErrIfNull(PyObject *object, PyObject *result);

/* Raises the last error of an object that holds an optimizer object and
 * returns 1; 0 for an object of no such kind, with nothing raised. */
typedef int (*qvr_object_error_raiser)(PyObject *object);
/* The problem's types register theirs when the module starts; before
 * that, and for objects it does not know, the error is an empty
 * InterfaceError. */
void registerObjectErrors(qvr_object_error_raiser raiser);

/* Raises type with the optimizer's text, whose bytes need not be UTF-8. */
void raiseOptimizerText(PyObject *type, const char *text);

/* Releases the interpreter lock for the life of the scope. Nothing in the
 * scope may touch a Python object. */
class qo_GilReleased {
public:
    qo_GilReleased() : state_(PyEval_SaveThread()) {}
    ~qo_GilReleased() { PyEval_RestoreThread(state_); }
    qo_GilReleased(const qo_GilReleased &) = delete;
    qo_GilReleased &operator=(const qo_GilReleased &) = delete;

private:
    PyThreadState *state_;
};

#endif
