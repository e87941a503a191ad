/*
 * coreExceptions.cpp -- the module's exception classes.
 */
#include "coreExceptions.h"

PyObject *qpy_model_exc = nullptr;
PyObject *qpy_interf_exc = nullptr;
PyObject *qpy_solver_exc = nullptr;
