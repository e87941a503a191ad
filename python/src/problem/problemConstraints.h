/*
 * problemConstraints.h -- what the optimizer-bound methods need of
 * quarvo.constraint: fresh constraints for rows added through the low-level
 * methods, and the id by which a problem maps a constraint to its row.
 */
#ifndef QUARVO_PROBLEM_CONSTRAINTS_H
#define QUARVO_PROBLEM_CONSTRAINTS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

/* A new constraint with a fresh id, free bounds, no body, and the given
 * name (NULL: the default one); NULL with an exception. */
PyObject *qo_newRowConstraint(PyObject *name);
/* The id of a quarvo.constraint. */
uint64_t qo_constraintId(PyObject *constraint);

#endif
