/*
 * modelUserfunc.h -- user functions of a problem: a Python callable that a
 * nonlinear formula calls, registered with the nonlinear library once per
 * problem, callable and number of arguments.
 */
#ifndef QUARVO_MODEL_USERFUNC_H
#define QUARVO_MODEL_USERFUNC_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct problem_s;

/* args is a user node's argument tuple (the callable, then its operands),
 * code the node's operator code. Writes the library's index of the
 * function: 0, or -1 with an exception. */
int createUserFunction(problem_s *problem, PyObject *args, int *index, int code);

#endif
