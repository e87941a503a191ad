/*
 * problemQuery.h -- steps shared by the methods that read the model, its
 * solution and its basis back: a range of rows or columns given by first
 * and last, a temporary array of the optimizer's counts, and a result
 * array handed to the caller's list.
 */
#ifndef QUARVO_PROBLEM_QUERY_H
#define QUARVO_PROBLEM_QUERY_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <string.h>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "qvrx.h"

/* first and last (rows or columns as kind says) converted; *count is
 * last - first + 1. 0, or -1 with the conversion's exception. */
inline int qo_range(problem_s *p, PyObject *first, PyObject *last, int kind, int *f, int *l, int64_t *count)
{
    if (ObjInt2int(first, p, f, kind) != 0 || ObjInt2int(last, p, l, kind) != 0) return -1;
    *count = static_cast<int64_t>(*l) - *f + 1;
    return 0;
}

/* An array of count elements (at least one, so that an empty range still
 * has a place) when want is true; nothing otherwise. */
template <class T>
bool qo_allocIf(bool want, qo_TempArray<T> &array, int64_t count)
{
    if (!want) return true;
    if (qo_alloc(array.cell(), static_cast<size_t>(count > 0 ? count : 1)) == 0) return true;
    PyErr_NoMemory();
    return false;
}

/* The 32-bit count of an attribute, read with the lock released. */
inline bool qo_count32(problem_s *p, int id, int *value)
{
    QVRXprob prob = p->prob;
    return qo_released([&] { return QVRXgetintattrib(prob, id, value); });
}

/* InterfaceError with a fixed text: NULL. */
inline PyObject *qo_interfaceError(const char *text)
{
    PyErr_SetString(qpy_interf_exc, text);
    return nullptr;
}

/* A failed call of the nonlinear layer: its own last error as SolverError
 * (the problem's may hold an older text). NULL. */
inline PyObject *qo_nonlinearFailure(problem_s *p)
{
    if (PyErr_Occurred()) return nullptr;
    char text[QVRX_MAXMESSAGELENGTH + 1] = {0};
    int code = 0;
    QSLPprob slp = p->slpprob;
    {
        qo_GilReleased nogil;
        if (slp != nullptr) QSLPgetlasterror(slp, &code, text);
    }
    text[QVRX_MAXMESSAGELENGTH] = '\0';
    PyObject *message = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
    if (message == nullptr) return nullptr;
    PyErr_SetObject(qpy_solver_exc, message);
    Py_DECREF(message);
    return nullptr;
}

#endif
