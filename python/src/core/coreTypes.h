/*
 * coreTypes.h -- the record every static type of the module starts from;
 * each type object is declared by the header of its own record.
 */
#ifndef QUARVO_CORE_TYPES_H
#define QUARVO_CORE_TYPES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <string.h>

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
