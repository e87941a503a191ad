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

/* Each object made for a problem holds that problem (holder) until the
 * object goes, so that the object of a problem nobody else keeps, as in
 * quarvo.problem().controls, still reads it. The problem keeps only a
 * borrowed pointer to the object it hands out, which the object's
 * deallocation clears: no cycle, and a problem no object holds is freed at
 * once. owner is the problem read through, NULL once the problem cut the
 * object loose on its release. */
struct ctrl_s {
    PyObject_HEAD
    problem_s *owner; /* NULL for the module control object and once cut loose */
    PyObject *holder; /* counted: the problem the object was made for; NULL for the module's */
    PyObject *dict;   /* a problem's: the controls table; the module's: its own defaults */
};

struct attr_s {
    PyObject_HEAD
    problem_s *owner;  /* NULL once cut loose */
    PyObject *holder;  /* counted: the problem the object was made for */
    PyObject *dict;    /* the attributes table */
    int32_t objective; /* -1: the problem's attributes; i: objective i's */
};

struct objattr_s {
    PyObject_HEAD
    problem_s *owner;   /* NULL once cut loose */
    PyObject *holder;   /* counted: the problem the object was made for */
    int32_t count;      /* cached entries */
    PyObject **cache;   /* one quarvo.attribute per objective, on the default heap */
};

extern PyTypeObject quarvo_ctrlType;
extern PyTypeObject quarvo_attrType;
extern PyTypeObject quarvo_objattrType;

/* A control object with no owner and no dictionary. */
ctrl_s *ctrl_new(void);
/* With a problem: a control object over the controls table that holds the
 * problem; with NULL: the module control object with a new empty
 * dictionary. */
ctrl_s *ctrl_base(problem_s *problem);
/* An attribute object of a problem for one objective (-1: the problem's),
 * holding the problem. */
attr_s *attr_base(problem_s *problem, int32_t objective);
/* An empty objective-attributes object of a problem, holding the problem. */
objattr_s *objattr_create(problem_s *problem);

/* The value of a control (is_control 1) or attribute under a name: the
 * lookup shared by the control and attribute objects. object is the
 * control or attribute object asked; a new reference, or NULL. */
PyObject *ctrl_attr_get(PyObject *name, PyObject *dict, PyObject *object, problem_s *owner, int is_control,
                        int objective);

/* Cuts a control, attribute or objective-attributes object (and the
 * attribute objects it caches) loose from its problem: a problem calls it
 * when it releases its resources, so that objects the user kept never read
 * through a problem that was released (or made anew since). Reads and
 * writes then fail. The object still holds the problem until it goes:
 * letting go here could free the problem in the middle of its release. */
void ctrl_attr_disown(PyObject *object);

#endif
