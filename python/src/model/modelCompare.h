/*
 * modelCompare.h -- the step of a comparison that moves the constant part
 * of the difference lhs - rhs into the bound.
 */
#ifndef QUARVO_MODEL_COMPARE_H
#define QUARVO_MODEL_COMPARE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Takes the difference in *body and leaves there the body to store (a new
 * object where the constant part had to be removed from one that others
 * may hold) with v the bound value: body <= v for <=, and so on; mirrored
 * means the difference was k - b, so the bound is on b from the other
 * side. 0, or -1 with an exception and *body still owned by the caller. */
int qvr_split_constraint_body(PyObject **body, double *v, bool *mirrored);

#endif
