/*
 * pyProblem.h -- the record of quarvo.problem: the optimizer handles, the
 * modelling objects added to the problem with their maps to columns, rows
 * and sets, the callback slots, and its place in the list of live problems.
 */
#ifndef QUARVO_PY_PROBLEM_H
#define QUARVO_PY_PROBLEM_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

#include "qvrx.h"

struct rowcolmap;
struct userfuncmap;

#define QVR_CALLBACK_SLOTS 42

struct problem_s {
    PyObject_HEAD
    QVRXprob prob;          /* NULL while not initialised and after release */
    QSLPprob slpprob;       /* NULL without the nonlinear component and after release */
    PyObject *varlist;      /* position i: the variable of column i */
    PyObject *conlist;      /* position i: the constraint of row i */
    PyObject *soslist;      /* position i: the SOS of set i */
    PyObject *controls;
    PyObject *attributes;
    PyObject *objattribs;
    struct rowcolmap *varmap; /* variable id -> column */
    struct rowcolmap *conmap; /* constraint id -> row */
    struct rowcolmap *sosmap; /* SOS id -> set */
    PyObject *callbacks[QVR_CALLBACK_SLOTS]; /* NULL or a list of callback entries */
    int32_t nlattrcache;
    int32_t nlcount;
    int32_t nlobjective;
    struct userfuncmap *userfuncs;
    int32_t objtransfercol;
    int32_t objtransferrow;
    int32_t outputenabled;
    struct problem_s *prev, *next; /* neighbours in the list of live problems */
};

extern PyTypeObject quarvo_problemType;

PyObject *problem_new(PyTypeObject *type, PyObject *args, PyObject *kwds);
/* Releases what ties the problem to the optimizer and to Python objects;
 * safe to call again. */
void problem_freeresources(problem_s *self);
/* 0 when the problem holds an optimizer handle, else -1 with ModelError. */
int checkProblemIsInitialized(problem_s *self);

#endif
