/*
 * problemBranchobj.h -- the record of quarvo.branchobj, a branching object of
 * the optimizer.
 */
#ifndef QUARVO_PROBLEM_BRANCHOBJ_H
#define QUARVO_PROBLEM_BRANCHOBJ_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "qvrx.h"

struct branchobj_s {
    PyObject_HEAD
    QVRXbranchobj handle; /* NULL before creation and once the optimizer owns the object */
    PyObject *problem;    /* owned; the problem the object was created for */
    int isoriginal;       /* 1: columns of the original matrix, as variables */
};

extern PyTypeObject quarvo_branchobjType;

#endif
