/*
 * problemNlCall.h -- what the nonlinear methods share: the nonlinear handle
 * of a problem, the exit that raises the nonlinear layer's own last error,
 * and the references the problem keeps to the multistart job objects.
 */
#ifndef QUARVO_PROBLEM_NL_CALL_H
#define QUARVO_PROBLEM_NL_CALL_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "problemType.h"
#include "qvrx.h"

/* The problem's nonlinear handle, or NULL with InterfaceError when it has
 * none. */
QSLPprob qo_nlHandle(problem_s *p);
/* None, or NULL with the pending exception or else SolverError with the
 * nonlinear layer's last error text. */
PyObject *qo_nlDone(problem_s *p, bool ok);
void qo_raiseNonlinear(problem_s *p);
/* Keeps a reference to a job object the library now holds; 0 or -1. */
int qo_keepJob(problem_s *p, PyObject *job);

#endif
