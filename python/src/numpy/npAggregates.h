/*
 * npAggregates.h -- the module functions that reduce a collection with one
 * operation (Sum, Prod, And, Or, Dot) and vars(), which makes many
 * variables at once over index sets.
 */
#ifndef QUARVO_NP_AGGREGATES_H
#define QUARVO_NP_AGGREGATES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Gives the interpreter what it needs to call these functions: C entry points in CPython's calling
   convention, static help texts, and macros that expand to method table rows. Each row joins a
   name, an entry point, calling flags and a help text, so a change to a signature has to be
   matched by the flags of its row. The help texts are built by the preprocessor and need no setup
   at run time. */
PyObject *quarvomod_Sum(PyObject *self, PyObject *args);
PyObject *quarvomod_Prod(PyObject *self, PyObject *args);
PyObject *quarvomod_And(PyObject *self, PyObject *args);
PyObject *quarvomod_Or(PyObject *self, PyObject *args);
/* The third parameter carries out=, which is why the table row must also set METH_KEYWORDS. kwargs
   is NULL when the caller passes no keyword. */
PyObject *quarvomod_Dot(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *quarvomod_vars(PyObject *self, PyObject *args, PyObject *kwargs);

/* Works by joining adjacent string literals, so all three arguments must be literals themselves.
   With "Prod" and "product" the text opens "The product of its arguments". */
#define QVR_AGGREGATE_HELP(name, operation, empty)                                                             \
    "Purpose:\n    The " operation " of its arguments, or of the elements of one collection.\n\n"             \
    "Synopsis:\n    r = quarvo." name "(t1, t2, ...)\n    r = quarvo." name "(collection)\n\n"                  \
    "Arguments:\n    numbers, variables, terms, expressions and nonlinear expressions; or one list,\n"         \
    "    tuple, dictionary (its values), generator or NumPy array (object, npvar, npexpr,\n"                  \
    "    float64, int32 or bool) of them. None elements are skipped.\n\n"                                      \
    "Example:\n    quarvo." name "(x, y, 2), quarvo." name "(xs[i] for i in range(10))\n\n"                     \
    "Further information:\n    With no element the result is " empty ". The first element is copied\n"       \
    "    before anything is combined with it, so no argument changes."

/* The embedded newline and four spaces keep the wrapped sentence in the help's indentation; the
   macro adds the full stop. Being inline, the array is one object across all including sources,
   and its static lifetime matters because a method table keeps the pointer without copying the
   text. */
inline constexpr const char qvr_help_Sum[] = QVR_AGGREGATE_HELP(
    "Sum", "sum", "an empty expression (constant 0); a number alone gives\n    an expression with that constant");
inline constexpr const char qvr_help_Prod[] = QVR_AGGREGATE_HELP("Prod", "product", "the float 0.0");
inline constexpr const char qvr_help_And[] = QVR_AGGREGATE_HELP("And", "logical and", "True");
inline constexpr const char qvr_help_Or[] = QVR_AGGREGATE_HELP("Or", "logical or", "True");

#undef QVR_AGGREGATE_HELP

/* The widening order matches qvr_dot_kind, where the kernel takes the larger value: int64 (3) with
   float16 (4) accumulates in float16. In Dot(xs, Q, xs) with n variables and an n by n Q, the
   first product has n elements and the second is zero-dimensional. */
inline constexpr const char qvr_help_Dot[] =
    "Purpose:\n    The tensor product of NumPy arrays of numbers, variables and expressions.\n\n"
    "Synopsis:\n    r = quarvo.Dot(a1, a2, ..., out=None)\n    r = quarvo.Dot(collection, out=None)\n\n"
    "Arguments:\n    a1, a2, ...  NumPy arrays of int8, int16, int32, int64, float16, float32 or\n"
    "                 float64 numbers, or of dtype npvar, npexpr or object\n"
    "    out          an array that receives the last product (numeric for numbers,\n"
    "                 npexpr otherwise) and is returned\n\n"
    "Example:\n    quarvo.Dot(c, xs), quarvo.Dot(xs, Q, xs)\n\n"
    "Further information:\n    As NumPy's dot, the last axis of the left factor is summed against the\n"
    "    second-to-last axis of the right one (its only axis for a vector), left to\n"
    "    right. Numbers give the wider of the two kinds (int8 < int16 < int32 < int64 <\n"
    "    float16 < float32 < float64); anything else gives an npexpr array. Two\n"
    "    zero-dimensional arrays give the plain product; no argument gives 0.0.";

/* By the rules below, vars(3, 4) makes 12 variables, and a single list among the indices turns the
   array into a dictionary. */
inline constexpr const char qvr_help_vars[] =
    "Purpose:\n    Creates many variables at once, one per combination of indices.\n\n"
    "Synopsis:\n    v = quarvo.vars(*indices, name='', lb=0, ub=infinity, threshold=-infinity,\n"
    "                    vartype=quarvo.continuous)\n\n"
    "Arguments:\n    indices    integers k (standing for range(k)), lists, other sequences or sets,\n"
    "               each of distinct elements\n"
    "    name       the prefix of the names, e.g. 'x' gives x(1,a); empty: no names\n"
    "    lb, ub, threshold, vartype   as for quarvo.var, the same for every variable\n\n"
    "Example:\n    x = quarvo.vars(3, 4)               # a 3x4 NumPy array of dtype npvar\n"
    "    y = quarvo.vars(['a', 'b'], 2, name='y')   # {('a', 0): y(a,0), ...}\n\n"
    "Further information:\n    When every index is an integer the result is a NumPy array of those\n"
    "    dimensions, else a dictionary keyed by the index (one argument) or the tuple of\n"
    "    indices. With no index a single variable is returned.";

/* Ends in a comma, so it goes straight into a PyMethodDef initializer with none added after it.
   Dot takes three parameters where PyCFunction has two; the step through void (*)(void) keeps
   compilers from warning about the mismatched cast, and METH_KEYWORDS makes the interpreter call
   it with all three. */
#define QVR_AGGREGATE_FUNCTION_ROWS                                                                             \
    {"Sum", quarvomod_Sum, METH_VARARGS, qvr_help_Sum}, {"Prod", quarvomod_Prod, METH_VARARGS, qvr_help_Prod},    \
        {"Dot", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_Dot)),                  \
         METH_VARARGS | METH_KEYWORDS, qvr_help_Dot},

#define QVR_VARS_FUNCTION_ROW                                                                                   \
    {"vars", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_vars)),                    \
     METH_VARARGS | METH_KEYWORDS, qvr_help_vars},

/* Both take only self and args, so no cast is needed, and the interpreter itself rejects keyword
   arguments with a TypeError. */
#define QVR_LOGICAL_AGGREGATE_ROWS                                                                              \
    {"And", quarvomod_And, METH_VARARGS, qvr_help_And}, {"Or", quarvomod_Or, METH_VARARGS, qvr_help_Or},

#endif
