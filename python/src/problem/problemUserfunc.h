/*
 * problemUserfunc.h -- user functions: registration of a Python callable with
 * a problem's nonlinear problem, once per callable and argument count, and
 * the evaluation entries the nonlinear library calls, from any thread.
 */
#ifndef QUARVO_PROBLEM_USERFUNC_H
#define QUARVO_PROBLEM_USERFUNC_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

struct problem_s;

/* args: a node's argument tuple (the callable first); code: its operator
 * code (25 never, 26 always, 27 on demand). 0 with the library's index in
 * *index_out, or -1 with an exception set. */
int createUserFunction(problem_s *problem, PyObject *args, int *index_out, int code);
/* After the nonlinear library copied src's problem into dst's, with the
 * list of user functions whose objects are src's records: gives dst a
 * record of its own for each (same callable, argument count, mode and
 * index) and points dst's functions at them, so that the copy evaluates,
 * reports failures and keeps exceptions as a problem of its own and
 * outlives src. 0, or -1 with an exception. */
int copyUserFunctions(problem_s *dst, problem_s *src);

extern "C" {
/* The library's entries; record is the registration's userfunc_s. */
int qpy_generic_user_function_with_derivative(const double *values, const double *deltas, double *value_out,
                                              double *derivatives_out, void *record);
int qpy_generic_user_function_with_optional_derivative(const double *values, const double *deltas,
                                                       double *value_out, double *derivatives_out, void *record);
double qpy_generic_user_function_no_derivative(const double *values, void *record);
/* Their common body: 0 on success, 1 on failure (the exception stays). */
int qpy_generic_user_function(const double *values, const double *deltas, double *value_out, double *derivatives_out,
                              int pass_deltas, void *record);
}

#endif
