/*
 * pyControls.h -- the records of quarvo.control, quarvo.attribute and
 * quarvo.objattrib, the objects through which a problem's controls and
 * attributes (and the module's control defaults) are read by name.
 */
#ifndef QUARVO_PY_CONTROLS_H
#define QUARVO_PY_CONTROLS_H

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

/* A control object with no owner and no dictionary. */
ctrl_s *ctrl_new(void);
/* With a problem: its control object over the controls table; with NULL:
 * the module control object with a new empty dictionary. */
ctrl_s *ctrl_base(problem_s *problem);

#endif
