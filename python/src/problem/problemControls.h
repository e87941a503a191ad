/*
 * problemControls.h -- the records of quarvo.control, quarvo.attribute and
 * quarvo.objattrib, the objects through which a problem's controls and
 * attributes (and the module's control defaults) are read by name.
 */
#ifndef QUARVO_PROBLEM_CONTROLS_H
#define QUARVO_PROBLEM_CONTROLS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct problem_s;

struct ctrl_s {
    PyObject_HEAD
    problem_s *owner; /* not a counted reference; NULL for the module control object */
    PyObject *dict;   /* a problem's: the controls table; the module's: its own defaults */
};

struct attr_s {
    PyObject_HEAD
    problem_s *owner; /* not a counted reference */
    PyObject *dict;   /* the attributes table */
    int32_t objective; /* -1: the problem's attributes; i: objective i's */
};

struct objattr_s {
    PyObject_HEAD
    problem_s *owner;   /* not a counted reference */
    int32_t count;      /* cached entries */
    PyObject **cache;   /* one quarvo.attribute per objective, on the default heap */
};

extern PyTypeObject quarvo_ctrlType;
extern PyTypeObject quarvo_attrType;
extern PyTypeObject quarvo_objattrType;

/* A control object with no owner and no dictionary. */
ctrl_s *ctrl_new(void);
/* With a problem: its control object over the controls table; with NULL:
 * the module control object with a new empty dictionary. */
ctrl_s *ctrl_base(problem_s *problem);
/* The attribute object of a problem for one objective (-1: the problem's). */
attr_s *attr_base(problem_s *problem, int32_t objective);
/* An empty objective-attributes object of a problem. */
objattr_s *objattr_create(problem_s *problem);
/* New objects of the same type, owner (and objective) with a shallow copy
 * of the dictionary; NULL with an exception. */
PyObject *ctrl_copy(PyObject *control);
PyObject *attr_copy(PyObject *attribute);

/* The value of a control (is_control 1) or attribute under a name: the
 * lookup shared by the control and attribute objects. object is the
 * control or attribute object asked; a new reference, or NULL. */
PyObject *ctrl_attr_get(PyObject *name, PyObject *dict, PyObject *object, problem_s *owner, int is_control,
                        int objective);

/* Cuts a control, attribute or objective-attributes object (and the
 * attribute objects it caches) loose from its problem: a problem calls it
 * when it releases its resources, so that objects the user kept never read
 * through a problem that has gone. Reads and writes then fail. */
void ctrl_attr_disown(PyObject *object);

#endif
