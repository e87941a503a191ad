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

/* quarvo.evaluate: its body, help text and row of the module's method table. */
PyObject *quarvomod_evaluate(PyObject *self, PyObject *args, PyObject *kwargs);
inline constexpr const char qvr_help_evaluate[] =
    "Purpose:\n    The values of modelling objects for given values of the variables.\n\n"
    "Synopsis:\n    v = quarvo.evaluate(*objects, problem=None, solution=None)\n\n"
    "Arguments:\n    objects    numbers, variables, terms, expressions and nonlinear expressions, and\n"
    "               lists, tuples, dictionaries and NumPy object arrays of them\n"
    "    problem    a quarvo.problem: its current solution gives the values\n"
    "    solution   a dictionary from variables to their values\n\n"
    "Example:\n    quarvo.evaluate(2*x + 1, solution={x: 3})                # 7.0\n"
    "    quarvo.evaluate([x, (y, {1: x})], solution={x: 1, y: 2})\n\n"
    "Further information:\n    One object gives its value, several a tuple; containers come back as\n"
    "    containers of values and arrays as float arrays of the same shape.";
#define QVR_EVALUATE_FUNCTION_ROW                                                                         \
    {"evaluate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_evaluate)),     \
     METH_VARARGS | METH_KEYWORDS, qvr_help_evaluate},

/* The problem's number of columns (of its nonlinear problem when it has
 * nonlinear content): 0, or -1 with an exception. */
int qvr_problem_column_count(problem_s *problem, int *count);

#endif
