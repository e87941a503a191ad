/*
 * coreExceptions.h -- the module's exception classes, made when the module
 * starts and released when it goes.
 */
#ifndef QUARVO_CORE_EXCEPTIONS_H
#define QUARVO_CORE_EXCEPTIONS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

extern PyObject *qpy_model_exc;  /* quarvo.ModelError */
extern PyObject *qpy_interf_exc; /* quarvo.InterfaceError */
extern PyObject *qpy_solver_exc; /* quarvo.SolverError */

#endif
