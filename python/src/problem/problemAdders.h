/*
 * problemAdders.h -- the add operations to which the problem's
 * constructor hands its elements: variables, constraints, SOS, and an
 * objective. Each takes the problem and an argument tuple (the elements, in
 * any nesting) and returns None, or NULL with an exception.
 */
#ifndef QUARVO_PY_PROBLEMADDERS_H
#define QUARVO_PY_PROBLEMADDERS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct problem_adders_s {
    PyObject *(*addVariable)(PyObject *self, PyObject *args);
    PyObject *(*addConstraint)(PyObject *self, PyObject *args);
    PyObject *(*addSOS)(PyObject *self, PyObject *args);
    PyObject *(*addObjective)(PyObject *self, PyObject *args, PyObject *kwds);
};

extern problem_adders_s problem_adders;

#endif
