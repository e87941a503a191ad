/*
 * problemHandles.h -- quarvo.poolcut, quarvo.qvrxobject and quarvo.generic:
 * Python objects that carry an optimizer handle or any other pointer they
 * neither own nor interpret.
 */
#ifndef QUARVO_PROBLEM_HANDLES_H
#define QUARVO_PROBLEM_HANDLES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct poolcut_s {
    PyObject_HEAD
    void *cut;
};
struct qvrxobject_s {
    PyObject_HEAD
    const void *obj;
};
struct voidstar_s {
    PyObject_HEAD
    void *ptr;
};

extern PyTypeObject quarvo_poolcutType;
extern PyTypeObject quarvo_qvrxobjectType;
extern PyTypeObject quarvo_voidstarType;

/* New wrappers of a handle; NULL with MemoryError. */
PyObject *poolcut_create(void *cut);
PyObject *qvrxobject_create(const void *handle);
PyObject *voidstar_create(void *pointer);

/* The handle of a wrapper (NULL for one made by Python code): 0, or -1
 * with InterfaceError when the object is not of the wrapper's type, whose
 * memory would not hold a handle. */
int poolcut_getcut(PyObject *object, void **out);
int qvrxobject_getobj(PyObject *object, void **out);
int voidstar_getobj(PyObject *object, void **out);

#endif
