/*
 * pyTypes.h -- the fifteen object types of the module, in the order module
 * initialisation readies them.
 */
#ifndef QUARVO_PY_TYPES_H
#define QUARVO_PY_TYPES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <string.h>

extern PyTypeObject quarvo_varType;
extern PyTypeObject quarvo_sosType;
extern PyTypeObject quarvo_expressionType;
extern PyTypeObject quarvo_constraintType;
extern PyTypeObject quarvo_ctrlType;
extern PyTypeObject quarvo_attrType;
extern PyTypeObject quarvo_objattrType;
extern PyTypeObject quarvo_problemType;
extern PyTypeObject quarvo_branchobjType;
extern PyTypeObject quarvo_poolcutType;
extern PyTypeObject quarvo_qvrxobjectType;
extern PyTypeObject quarvo_voidstarType;
extern PyTypeObject quarvo_lintermType;
extern PyTypeObject quarvo_quadtermType;
extern PyTypeObject quarvo_nonlinType;

/* A static type record with its name, instance size and documentation and
 * default flags; the rest is filled by its module before it is readied. */
inline PyTypeObject qvr_type_record(const char *name, Py_ssize_t basicsize, const char *doc)
{
    PyTypeObject t;
    memset(&t, 0, sizeof t);
    Py_SET_REFCNT(reinterpret_cast<PyObject *>(&t), 1);
    t.tp_name = name;
    t.tp_basicsize = basicsize;
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_doc = doc;
    return t;
}

#endif
