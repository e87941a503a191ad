/*
 * problemEvaluate.h -- the value of modelling objects, and of containers and
 * NumPy arrays of them, for given values of the variables: a dictionary
 * from variables to values, or one value per column of a problem.
 *
 * Every top-level argument starts with a depth budget of 64; each level of
 * container nesting and of nonlinear argument nesting costs one.
 */
#ifndef QUARVO_PROBLEM_EVALUATE_H
#define QUARVO_PROBLEM_EVALUATE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

struct problem_s;

struct evaluation_context {
    problem_s *problem;   /* borrowed; its column map places variables in array mode */
    const double *values; /* array mode: one value per column */
    Py_ssize_t count;     /* entries of values */
    PyObject *dictionary; /* borrowed; dictionary mode: variable -> value */
    int array_mode;       /* 1: values, 0: dictionary */
};

/* Evaluation modes of scan_args_expressions and evaluate_argument. */
enum {
    QVR_EVAL_OBJECTS = 0,  /* quarvo.evaluate */
    QVR_EVAL_SOLUTION = 1, /* problem.getSolution: integers and names are columns too */
};

/* The value of the one object of args, or a new tuple of values for
 * several; NULL with an exception, and NULL without one for no object. */
PyObject *scan_args_expressions(PyObject *args, evaluation_context *context, int mode);
/* The value of one argument: a float, or a container of the argument's
 * kind holding values. */
PyObject *evaluate_argument(PyObject *obj, evaluation_context *context, int mode, int depth);
/* The value of a number or modelling object: 0, or -1 with an exception. */
int evaluate_object(PyObject *obj, evaluation_context *context, int depth, double *value);

/* The problem's number of columns (of its nonlinear problem when it has
 * nonlinear content): 0, or -1 with an exception. */
int qvr_problem_column_count(problem_s *problem, int *count);

#endif
