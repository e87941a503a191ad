/*
 * problemFiles.h -- methods of quarvo.problem that read and write the
 * whole problem, copy it, find its objects by index and their indices, and
 * switch its printing: their rows of the problem's method table.
 */
#ifndef QUARVO_PY_PROBLEMFILES_H
#define QUARVO_PY_PROBLEMFILES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "problemType.h"

/* Declares the C functions behind nine methods of the problem type and gathers their table rows in
   one macro, QVR_PROBLEM_FILE_METHODS, which ends in a comma so that it can be placed among other
   rows of a PyMethodDef array. A row's flags must match its function's signature: three-argument
   functions go with METH_VARARGS | METH_KEYWORDS, two-argument ones with METH_NOARGS or METH_O.
   Only read is registered through qvr_changedWithKeywords, since it replaces the problem; the
   other rows point straight at their functions. */
PyObject *problem_read(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_write(PyObject *self, PyObject *args, PyObject *kwds);
/* Registered with METH_NOARGS, so the interpreter itself refuses a call with arguments and passes
   NULL as the second parameter. */
PyObject *problem_copy(PyObject *self, PyObject *unused);
/* As with the other keyword methods, kwds is NULL when the caller passes no keywords, so it must
   not be used unchecked. */
PyObject *problem_getVariable(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getConstraint(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getSOS(PyObject *self, PyObject *args, PyObject *kwds);
/* Registered with METH_O: obj is the one positional argument, a borrowed reference, and not a
   tuple to be parsed. */
PyObject *problem_getIndex(PyObject *self, PyObject *obj);
PyObject *problem_getOutputEnabled(PyObject *self, PyObject *unused);
/* Also METH_O, so the value has to be given by position; the interpreter refuses enabled=True as a
   keyword. */
PyObject *problem_setOutputEnabled(PyObject *self, PyObject *enabled);

/* Goes through void (*)(void) because a direct cast from a three-argument function to the
   two-argument PyCFunction draws a compiler warning. The interpreter casts back according to
   METH_KEYWORDS, so this is only for rows with that flag. An argument that contains a comma needs
   its own parentheses, as the template in the read row has, or the preprocessor splits it in two. */
#define QVR_PY_KW(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f))

/* What read names when it is refused (qvr_changed of problemType.h). */
inline constexpr char qvr_change_read[] = "read a file into";

/* The method table rows, in the order of the module's documentation. */
#define QVR_PROBLEM_FILE_METHODS                                                                               \
    {"read", QVR_PY_KW((qvr_changedWithKeywords<problem_read, qvr_change_read>)), METH_VARARGS | METH_KEYWORDS,  \
     "Purpose:\n    Reads a problem file (flags 'l' for an LP file), replacing the problem and its objects.\n\n" \
     "Synopsis:\n    p.read(filename, options='')"},                                                           \
        {"write", QVR_PY_KW(problem_write), METH_VARARGS | METH_KEYWORDS,                                      \
         "Purpose:\n    Writes the problem to a file: MPS, or LP with flag 'l'.\n\n"                             \
         "Synopsis:\n    p.write(filename, flags='')"},                                                        \
        {"copy", problem_copy, METH_NOARGS,                                                                    \
         "Purpose:\n    Returns a copy of the problem that shares its variables, constraints and SOS.\n\n"     \
         "Synopsis:\n    p2 = p.copy()"},                                                                      \
        {"getVariable", QVR_PY_KW(problem_getVariable), METH_VARARGS | METH_KEYWORDS,                          \
         "Purpose:\n    Returns the variables of the problem by column index.\n\n"                             \
         "Synopsis:\n    v = p.getVariable(index=None, first=None, last=None)"},                               \
        {"getConstraint", QVR_PY_KW(problem_getConstraint), METH_VARARGS | METH_KEYWORDS,                      \
         "Purpose:\n    Returns the constraints of the problem by row index.\n\n"                              \
         "Synopsis:\n    c = p.getConstraint(index=None, first=None, last=None)"},                             \
        {"getSOS", QVR_PY_KW(problem_getSOS), METH_VARARGS | METH_KEYWORDS,                                    \
         "Purpose:\n    Returns the SOS of the problem by set index.\n\n"                                      \
         "Synopsis:\n    s = p.getSOS(index=None, first=None, last=None)"},                                    \
        {"getIndex", problem_getIndex, METH_O,                                                                 \
         "Purpose:\n    Returns the index of a variable, constraint or SOS in the problem.\n\n"                \
         "Synopsis:\n    i = p.getIndex(obj)"},                                                                \
        {"getOutputEnabled", problem_getOutputEnabled, METH_NOARGS,                                            \
         "Purpose:\n    Whether the problem's optimizer messages are printed.\n\n"                             \
         "Synopsis:\n    on = p.getOutputEnabled()"},                                                          \
        {"setOutputEnabled", problem_setOutputEnabled, METH_O,                                                 \
         "Purpose:\n    Switches the printing of the problem's optimizer messages.\n\n"                        \
         "Synopsis:\n    p.setOutputEnabled(enabled)"},

#endif
