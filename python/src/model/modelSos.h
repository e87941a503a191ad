/*
 * modelSos.h -- quarvo.sos: a special ordered set of type 1 or 2, holding
 * the caller's own lists of members (variables, indices or names) and
 * weights; a problem reads them when the set is added.
 */
#ifndef QUARVO_MODEL_SOS_H
#define QUARVO_MODEL_SOS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct sos_s {
    PyObject_HEAD
    int64_t id;
    PyObject *name;
    int32_t type;
    PyObject *indices; /* the caller's list, not a copy */
    PyObject *weights; /* the caller's list, not a copy */
};

extern PyTypeObject quarvo_sosType;

/* A new set of the given type with a fresh id, type 1, no name and no
 * lists; sets read from the optimizer are made with it. */
PyObject *sos_new(PyTypeObject *type, PyObject *args = nullptr, PyObject *kwds = nullptr);

#endif
